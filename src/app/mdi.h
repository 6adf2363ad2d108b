#pragma once
// TMDI: the document manager. It keeps the open documents in tab order, one tab per document on the
// main window's document tab bar, and shows the selected one in the editor pane through the
// active-document facade. This is the part the main window needs to open, switch, track and close
// documents; the document windows take it over when they arrive.

#include "editor/activedocument.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTabBar;
class TGenericTextEditor;
class TKVDocument;

class TMDI : public QObject {
    Q_OBJECT
public:
    TMDI(QTabBar *tabs, TGenericTextEditor *editor, QObject *parent = nullptr);
    ~TMDI() override;

    int DocumentCount() const { return int(m_documents.size()); }
    TKVDocument *Document(int index) const;
    // The document of the selected tab, or nullptr.
    TKVDocument *ActiveDocument() const;
    int ActiveIndex() const;
    // The active-document facade over the selected document and the editor pane.
    TKVActiveDocument *Active() { return &m_active; }
    // The index of the open document with the file name, or -1.
    int FindDocument(const QString &fileName) const;

    // Opens the file in a new tab, or switches to it when it is open already. False (the user has
    // been told why) when it can not be read.
    // The kind is a document type (0: by the file's extension).
    bool OpenDocument(const QString &fileName, int kind = 0);
    // A new untitled document of the kind (0: HTML) holding the text, unmodified, in a new tab that
    // becomes the selected one; null (the user has been told why) when it can not be made.
    TKVDocument *NewDocument(int kind, const QString &text = QString());
    // The facade that stands for the active document.
    TKVActiveDocument *ActiveFacade() { return &m_active; }
    // Re-labels every tab from its document (name and modified mark).
    void RefreshTabs();
    // Saves a document for the save question; without one the document's own file is written.
    void SetSaveHandler(std::function<bool(TKVDocument *)> handler) { m_saveHandler = std::move(handler); }
    void SwitchToDocument(int index);
    // The next (previous) tab, wrapping around; nothing without a document.
    void CycleDocumentTab(bool forward);

    // Asks "Save changes to <name>?" for a modified document and saves on Yes: 6 (Yes, saved, or
    // nothing to save), 7 (No) or 2 (Cancel, or Yes and the save failed).
    int CheckSave(TKVDocument *document);
    // Closes the selected document after the save question; false when the user cancelled.
    bool CloseActiveDocument();
    // Closes the documents from the selected one on, as the close routine does; the file names of
    // those closed go to `closedFiles`. False as soon as one is cancelled (it and the ones after it
    // stay open).
    bool CloseAllDocuments(QStringList *closedFiles = nullptr);

Q_SIGNALS:
    // A document was opened, closed or switched to, or its modified state changed.
    void DocumentsChanged();
    // The document is about to be closed and deleted.
    void DocumentClosing(TKVDocument *document);

private:
    void AddDocument(std::unique_ptr<TKVDocument> document);
    void RemoveActiveDocument();
    // The shown document keeps the pane's folds, scroll position and bookmarks while another is
    // shown, and gets them back when it is shown again.
    void StoreViewState();
    void RestoreViewState(TKVDocument *document);
    void UpdateTab(int index);

    QTabBar *m_tabs;
    TGenericTextEditor *m_editor;
    TKVActiveDocument m_active;
    std::vector<std::unique_ptr<TKVDocument>> m_documents;
    bool m_switching = false;
    std::function<bool(TKVDocument *)> m_saveHandler;
};
