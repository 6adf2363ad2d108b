#pragma once
// What the automation objects need of the program: its document manager, the document window and
// the main window. The main window's side registers one implementation at start-up; tests give
// their own.

#include <QString>

class QWidget;
class TKVActiveDocument;
class TKVDocument;

class IAutomationHost {
public:
    virtual ~IAutomationHost() = default;

    // ----- the document manager -----------------------------------------------------------------
    virtual int DocumentCount() const = 0;
    // The document at the index in tab order, or nullptr.
    virtual TKVDocument *Document(int index) const = 0;
    // The facade that stands for the document the document window shows.
    virtual TKVActiveDocument *Facade() = 0;
    // Makes the document at the index the active one (its tab selected, its text in the pane).
    virtual void ActivateDocument(int index) = 0;
    // A new untitled document of the kind (1 to 6), made the active one; false when none was made.
    virtual bool NewDocument(int kind) = 0;
    // The document tab at the index is selected and its document activated.
    virtual void SelectDocumentTab(int index) = 0;
    // The tabs follow the documents' names and modified marks.
    virtual void RefreshDocuments() = 0;

    // ----- the file commands ----------------------------------------------------------------------
    // Opens the file (or activates its tab); a file that does not exist opens nothing.
    virtual bool OpenDocumentFile(const QString &fileName) = 0;
    // False when the user kept a document open.
    virtual bool CloseAllDocuments() = 0;
    // Saves every modified document (untitled ones through Save As) and selects the tab that was
    // active before.
    virtual void SaveAllDocuments() = 0;
    // A new untitled document from the normal template.
    virtual void NewNormalDocument() = 0;
    // The document window's Save of the active document (Save As for an untitled one); false when
    // it was not saved.
    virtual bool SaveActiveDocument() = 0;
    // Shows the file in the browser program (an empty browser offers to choose one).
    virtual void PreviewInBrowser(const QString &browser, const QString &fileName) = 0;

    // ----- the document window and the main window ------------------------------------------------
    virtual bool HasDocumentWindow() const = 0;
    // The document window's close request: asks to save the active document when it is modified
    // and closes it unless the user cancels.
    virtual void CloseActiveDocument() = 0;
    // Prints the document window's picture.
    virtual void PrintDocumentWindow() = 0;
    // Brings the program's foremost window to the front (a minimised program stays minimised).
    virtual void BringToFront() = 0;
    // The program folder, ending in "/".
    virtual QString AppPath() const = 0;
    // Makes the outside window with the handle a child of the main window.
    virtual void Childize(qint64 handle) = 0;
    // The window that message boxes and hidden helpers belong to.
    virtual QWidget *MainWindow() const = 0;
};
