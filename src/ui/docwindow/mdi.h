#pragma once
// TMDI: the document manager. It keeps the open documents in tab order, one tab per document on the
// main window's document tab bar, and shows the selected one in the active editor pane through the
// active-document facade. There are two panes, one above the other: `txtDocument`, always shown, and
// `txtDocument2`, shown on demand; each pane shows one document, and the pane that has the focus is
// the active one, the one the commands work on.

#include "core/filekey.h"
#include "editor/activedocument.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTabBar;
class TGenericTextEditor;
class TKVDocument;

class TMDI : public QObject {
    Q_OBJECT
public:
    TMDI(QTabBar *tabs, TGenericTextEditor *editor, QObject *parent = nullptr);
    ~TMDI() override;

    // ----- panes ------------------------------------------------------------------------------------
    // The second pane (`txtDocument2`); without one the manager works with the first pane alone.
    void SetSecondPane(TGenericTextEditor *editor);
    TGenericTextEditor *Pane(int index) const { return index == 0 ? m_panes[0] : m_panes[1]; }
    // The active pane: the one the commands work on.
    TGenericTextEditor *ActiveEditor() const { return m_editor; }
    bool IsFirstPaneActive() const { return m_editor == m_panes[0]; }
    bool IsSecondPaneVisible() const { return m_secondVisible; }
    // The document a pane shows (nullptr: none).
    TKVDocument *PaneDocument(int index) const { return index == 0 ? m_paneDocs[0] : m_paneDocs[1]; }
    // Makes a pane (0 or 1) the active one and shows its document in it.
    void SetActivePane(int index, bool restore = true);
    // Opens or closes the second pane; closing it makes the first pane active.
    void ShowSecondPane(bool show);
    // Shows the document at that index in the second pane, opening the pane, and makes it active.
    void ShowInSecondPane(int index);
    // The active pane's title: "Untitled", else the remote name, else the file name.
    static QString TitleOf(const TKVDocument *document);
    // A document's name in the document lists: its remote name, else its file name, else "Untitled".
    static QString ListNameOf(const TKVDocument *document);

    int DocumentCount() const { return int(m_documents.size()); }
    TKVDocument *Document(int index) const;
    // Whether the document is still open: one kept across a wait (a dialog, an upload) may have been
    // closed meanwhile, by an automation call.
    bool IsOpen(const TKVDocument *document) const;
    // The document of the selected tab, or nullptr.
    TKVDocument *ActiveDocument() const;
    int ActiveIndex() const;
    // The active-document facade over the selected document and the editor pane.
    TKVActiveDocument *Active() { return &m_active; }
    // The index of the open document of a file, or -1. Found by the file the name leads to now (its
    // device and inode), whatever name the document was opened by (a second hard link, a symbolic
    // link): the document that read that very file and whose own name still leads to it. A name that
    // leads to no file, or to a file no document holds so, is compared with the documents' names.
    int FindDocument(const QString &fileName) const;
    // The open documents of a page the program changes on disk: those that read the very file the
    // change read (read: its device and inode when the change opened it) and whose names lead now to
    // the file the page's name leads to, whatever names either was reached by. Asked before or just
    // after the page is written: a page replaced by a new file and one written in place are both
    // found. A document whose name leads elsewhere now, or that read another file than the change
    // did (its page was replaced since), is not: the change is not its to take.
    QList<TKVDocument *> DocumentsOfChangedFile(const QString &page, const TFileKey &read) const;
    // Whether the document is one of those (for a list of documents kept elsewhere).
    static bool HoldsChangedFile(const TKVDocument &document, const QString &page, const TFileKey &read);

    // Opens the file in a new tab, or switches to it when it is open already. False (the user has
    // been told why) when it can not be read. A file that does not exist is reported ("The file ...
    // could not be found") and answers true with nothing opened.
    // The kind is a document type (0: by the file's extension). A template opens as a new untitled
    // document holding the template's text; a remote document keeps its remote name.
    bool OpenDocument(const QString &fileName, int kind = 0, bool asTemplate = false,
                      const QString &remoteName = QString());
    // A new untitled document of the kind (0: HTML) holding the text, unmodified, in a new tab that
    // becomes the selected one; null (the user has been told why) when it can not be made.
    TKVDocument *NewDocument(int kind, const QString &text = QString());
    // The facade that stands for the active document.
    TKVActiveDocument *ActiveFacade() { return &m_active; }
    // Writes the validation options into the document's marker styles of valid and invalid markup
    // and applies them (every document opened or made gets them).
    static void ApplyValidationStyles(TKVDocument *document);
    // Once the program has started, opening and closing a document play their event sounds.
    void SetEventSounds(bool on) { m_eventSounds = on; }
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
    // The save questions of a close that closes every document, asked before anything closes: each
    // modified document in tab order, brought to the front and asked about as CheckSave does. False
    // at the first Cancel (or a save that failed), with that document in front and none closed. The
    // documents whose changes the user let go (No) then close without being asked again, as long as
    // they are not changed again, until ForgetSaveAnswers.
    bool AskToSaveAll();
    void ForgetSaveAnswers() { m_letGo.clear(); }
    // Closes the selected document after the save question; false when the user cancelled.
    bool CloseActiveDocument();
    // Closes the documents from the selected one on, as the close routine does; the file names of
    // those closed go to `closedFiles`. False as soon as one is cancelled (it and the ones after it
    // stay open).
    bool CloseAllDocuments(QStringList *closedFiles = nullptr);
    // Closes every document but the selected one, each after the save question, and selects it
    // again; false as soon as the user keeps one open.
    bool CloseOtherDocuments();
    // Reads the document's file again into it, as one step the user can undo; it is then clean, and
    // the caret of the shown document stays where it was (within the new text). False when the file
    // can not be read (the user was told why).
    bool ReadDocumentAgain(TKVDocument *document);

Q_SIGNALS:
    // A document was opened, closed or switched to, or its modified state changed.
    void DocumentsChanged();
    // The document is about to be closed and deleted.
    void DocumentClosing(TKVDocument *document);
    // The document is shown for the first time, in the active pane (the window puts the caret
    // after its BODY start tag).
    void FirstShown(TKVDocument *document);
    // The active pane, the second pane's visibility or a pane's document changed.
    void PanesChanged();

private:
    void AddDocument(std::unique_ptr<TKVDocument> document);
    void RemoveActiveDocument();
    // The shown document keeps the pane's folds, scroll position and bookmarks while another is
    // shown, and gets them back when it is shown again.
    void StoreViewState();
    void RestoreViewState(TKVDocument *document);
    void UpdateTab(int index);

    // After a close: the split closes, the second pane's document moving up when the first pane's
    // document was closed.
    void FixPanesAfterClose(TKVDocument *closed);
    void ShowDocumentInPane(TKVDocument *document, bool restore);

    QTabBar *m_tabs;
    TGenericTextEditor *m_editor;   // the active pane
    TGenericTextEditor *m_panes[2] = {nullptr, nullptr};
    TKVDocument *m_paneDocs[2] = {nullptr, nullptr};
    bool m_secondVisible = false;
    TKVActiveDocument m_active;
    std::vector<std::unique_ptr<TKVDocument>> m_documents;
    bool m_switching = false;
    bool m_eventSounds = false;
    std::function<bool(TKVDocument *)> m_saveHandler;
    // The documents answered No by AskToSaveAll, with the revision of their text then.
    std::vector<std::pair<const TKVDocument *, qint64>> m_letGo;
};
