#pragma once
// TfrmDoc: the document window's file commands over the document manager. It opens local files
// into the manager, saves the active document (Save, Save As, the save question, the timed
// auto-save) and keeps each document's previous-version copy so that a save can leave the text of
// the save before it in the backup file beside the document.
//
// It lives with the main window because it reaches the main window's status text, recent-files
// list and document tabs. The two panes it shows the documents in (TDocPanes) belong to the main
// window; the document manager says which pane is active, and the commands here work on that one.

#include "documents/kvdocument.h"
#include "net/siteprofiles.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include "net/siteprofiles.h"

#include <functional>
#include <future>
#include <map>

class QPoint;
class QTimer;
class TGenericTextEditor;
class QWidget;
class TMDI;

class TfrmDoc : public QObject {
    Q_OBJECT
public:
    // Asks for the name to save a document under: the initial folder, the default extension; an
    // empty answer is a cancel.
    using SaveNameQuery = std::function<QString(const QString &folder, const QString &defaultExt)>;

    TfrmDoc(TMDI *mdi, QWidget *owner, QObject *parent = nullptr);
    ~TfrmDoc() override;

    // Opens a local file (kind 0: by its extension). A file that does not exist is left alone
    // without a message; false when nothing was opened.
    bool OpenLocalFile(const QString &fileName, int kind = 0);
    // Korvex Express documents (docconvert.cpp): a ".kve" file is converted into an HTML page in the
    // Express edition's "HTMLFiles" folder and that page is opened; the recent list keeps the
    // ".kve" name. A file that does not convert gives a message and opens nothing.
    bool OpenConvertedFile(const QString &fileName);
    static bool IsExpressFile(const QString &fileName);
    static QString ConvertedFileName(const QString &fileName);

    // Remote documents (docremote.cpp). OpenRemoteFile opens the local copy of a remote file bound
    // to its remote name and site, so that Save sends it back; OpenRemote and SaveRemoteAs ask for
    // the file in the remote open and save dialog.
    bool OpenRemoteFile(const QString &localCopy, const QString &remoteName, const FTP_SITE_INFO &site);
    bool OpenRemote();
    bool SaveRemoteAs();
    // A new untitled document from a template file, its CREATE fields expanded. A template that does
    // not exist gives a new untitled document from the default template.
    bool NewFromTemplate(const QString &templateFile);
    // Expands the CREATE publish fields of the active document, made from the template file (one
    // undo step, only when they change the text).
    void ExpandCreateFields(const QString &templateFile = {});
    // The site of the active remote document (an empty record for a local one).
    FTP_SITE_INFO RemoteSite() const;

    // ----- text of the active document and pane (nothing, empty or 0 without a document) ----------
    QString SelText() const;
    void SetSelText(const QString &text);
    QString Text() const;
    void SetText(const QString &text);
    qsizetype DocLength() const;
    QString GetTextRange(qsizetype start, qsizetype count) const;
    void InsertTextAt(const QString &text, qsizetype offset);
    qsizetype GetSelStart() const;
    qsizetype GetSelEnd() const;
    qsizetype GetSelLength() const;
    void SetCaretPos(qsizetype offset);
    void SetSelection(qsizetype start, qsizetype length);
    void DeleteSelection();
    void SelectAll();
    // The start of the first match of text from start on, or -1.
    qsizetype FindText(const QString &text, qsizetype start, bool wholeWord, bool matchCase) const;

    // ----- text operations ----------------------------------------------------------------------------
    qsizetype FindWordEnd(qsizetype position) const;
    qsizetype FindWordStart(qsizetype position) const;
    qsizetype NextLineStart(qsizetype position) const;
    qsizetype GetCaretLine() const;
    qsizetype GetLineStart(qsizetype line) const;
    void ReplaceTextRange(qsizetype start, qsizetype length, const QString &text);
    void RepaintEditor();
    // The token at the position: its kind (-1 without a document), start and length.
    int TokenAt(qsizetype position, qsizetype &start, qsizetype &length) const;
    // The start of the next (previous) token of the kind after (before) the token at `from`, or -1.
    // Kind 5, a tag, also takes kind 6.
    qsizetype FindNextTokenOfKind(int kind, qsizetype from) const;
    qsizetype FindPrevTokenOfKind(int kind, qsizetype from) const;
    struct TagRangeOptions {
        bool CaretAfter = false;
        bool SelectIt = false;
        bool Replace = false;
        QString ReplaceText;
    };
    // The first range from openText through closeText (ASCII case ignored): its text, after which it
    // is replaced, selected or the caret put after it as the options say. Empty when there is none.
    QString FindTagRange(const QString &openText, const QString &closeText, const TagRangeOptions &options);
    // The caret goes to the start of the line after the BODY start tag, when a line break follows
    // that tag; otherwise it stays.
    void GoToBody();
    // The text for the preview: with Windows line ends every line break becomes CR LF.
    QString GetPreviewText() const;
    // The text of the tag under a screen point in the active pane, or empty.
    QString GetTagAtPoint(const QPoint &screenPoint) const;
    // The picture file of the image tag under a screen point (its SRC resolved against the
    // document's folder), when that file exists; else empty.
    QString ImageFileAtPoint(const QPoint &screenPoint) const;

    // Saves the active document: Save As for an untitled one; false when the write failed or Save
    // As was cancelled. The document stays dirty unless its text reached the file.
    bool Save();
    // False only when the user cancelled the name question.
    bool SaveAs();
    // 6 (Yes and saved, or nothing to save), 7 (No) or 2 (Cancel, or the save failed).
    int CheckSave(TKVDocument *document);
    // Saves the active document when it has changes and a file that exists, unattended: never over
    // a file changed since it was read, never one the user may not write, never asking or showing a
    // box. A document it leaves waits for the next Save, and the status bar says so once for each
    // reason. A document without changes is left as it is.
    void AutoSave();
    // Re-reads the auto-save options into the timer.
    void SetDisplay();

    // The active document's state.
    bool Dirty() const;
    void SetDirty(bool dirty);
    QString FileName() const;
    QString PreviewFileName() const;
    // The preview file of a document of that file name ("dareve" and its extension beside it; the
    // temporary preview page for an untitled one).
    static QString PreviewFileNameOf(const QString &fileName);
    // The previous-version copy of the active document, in the temporary folder.
    QString BackupFilename() const;
    // Deletes the active document's previous-version copy.
    void DeleteBackupFile();
    // The backup file beside the document that a save with backups on writes, or empty for none.
    static QString LocalBackupName(const QString &fileName);

    // Line-end type of the active document (0 Mac, 1 UNIX, 2 Windows); Cycle steps Mac, UNIX, Windows.
    void SetLineEndType(int type);
    void CycleLineEndType();

    // The active pane's caret moved: the caret position is shown at once, and SelectionRested
    // follows once the caret has rested (the selection timer, 200 ms, with 100 ms of quiet).
    void DocumentSelectionChange(qint64 caret);
    void SetSelectionSyncLock(bool locked) { m_selectionSyncLocked = locked; }

    // A pane whose keys the window handles before the pane does (bookmark keys, the closing
    // bracket of a tag, the non-breaking space, folding); the commands work on the active pane.
    void AddEditorPane(TGenericTextEditor *editor);
    // What F9 in a pane does, with the modifiers held (the main window previews the document).
    void SetPreviewCommand(std::function<void(Qt::KeyboardModifiers)> preview) { m_preview = std::move(preview); }
    // Ctrl+double-click in the active pane: the navigation view selects its element at the position
    // and reports the selected range (start, length); false when it selects none.
    using ElementAtQuery = std::function<bool(qsizetype position, qsizetype &start, qsizetype &length)>;
    void SetNavigationSync(ElementAtQuery query) { m_navigationSync = std::move(query); }
    // A press in a pane (button 1 left, 2 right, at client x, y): only the active pane's presses
    // act, and not the press that gave the pane the focus; a left press on a fold marker expands or
    // collapses its block, a right press opens the context menu (on the text, with the hourglass
    // while it is built) or the gutter's menu.
    void EditorMouseDown(TGenericTextEditor *pane, int button, int x, int y);
    using ContextMenuShow = std::function<void(TGenericTextEditor *pane, int x, int y)>;
    void SetContextMenu(ContextMenuShow menu) { m_contextMenu = std::move(menu); }
    // A right press on the gutter opens its menu at that screen point.
    void SetGutterMenu(std::function<void(const QPoint &globalPos)> menu) { m_gutterMenu = std::move(menu); }
    // A double click in a pane with the modifiers of the editor's events (2: Ctrl); handled when
    // the navigation view's element was selected in its place.
    void EditorMouseDblClk(TGenericTextEditor *pane, int shift, bool &handled);
    // The MultiLine Clipboard's slots: while `active` answers true, Alt+digit pastes the slot of the
    // digit and Alt+Shift+digit stores the selection in it (`run` with store set).
    void SetClipboardSlots(std::function<bool()> active, std::function<void(int digit, bool store)> run)
    {
        m_clipSlotsActive = std::move(active);
        m_clipSlots = std::move(run);
    }
    // The pane the editing commands act on.
    TGenericTextEditor *ActiveEditor() const;
    // A bookmark of that name on the caret's line is removed, else one is set over the selection.
    void ToggleBookmark(const QString &name);
    void GoToBookmark(const QString &name);
    // The active pane's bookmark names, each after a comma (",1,2"); empty without a document.
    QString GetBookmarkList() const;
    void CollapseSelectedText();
    void ExpandSelectedText();

    // The folder the Open dialog starts in: the folder used last, else the documents folder (made
    // when it is missing). Save As starts beside the file, or in the documents folder.
    static QString StartFolder();
    // The Save As name question; the default shows the file dialog.
    static SaveNameQuery SetSaveNameQuery(SaveNameQuery query);

Q_SIGNALS:
    // A document got its file name by Save As, or was opened from a file: for the recent files.
    void FileNamed(const QString &fileName);
    // The active document was saved (the tabs and command states follow).
    void DocumentSaved();
    // A document that had a file name was saved under another one.
    void DocumentRenamed(const QString &oldName, const QString &newName);
    // The caret has rested after moving: the views that follow it catch up.
    void SelectionRested(qint64 caret);
    // Ctrl+Enter in a pane: the property sheet takes the focus.
    void PropertySheetFocusRequested();
    // Delete in a pane (the pane still deletes): the property sheet follows the text.
    void PropertySheetRefreshRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool SaveDocument(TKVDocument *document);
    bool SaveDocumentAs(TKVDocument *document);
    bool SaveRemote(TKVDocument *document);
    // The auto-save of a local document: its file written unattended, then as after a Save.
    TKVDocument::TUnattendedSave SaveDocumentUnattended(TKVDocument *document, QString *why);
    // What a save that reached the document's file leaves: its text the next previous version (with
    // backups), the document unchanged and its tab and listeners told.
    void savedToFile(TKVDocument *document, bool backups);
    // Tells once (for each document and reason) why an auto-save left the document.
    void noteAutoSaveLeft(TKVDocument *document, TKVDocument::TUnattendedSave reason, const QString &why);
    // Writes the document to the file; the document reports its own failures.
    bool WriteDocumentFile(TKVDocument *document, const QString &fileName);
    void NewBackupFor(TKVDocument *document, bool fill);
    void ForgetDocument(TKVDocument *document);
    // Fills a document's previous-version copy from its file; a long file is copied on a thread of
    // its own, which everything that touches the copy waits for first (finishCopy).
    void copyToBackup(TKVDocument *document);
    void finishCopy(TKVDocument *document) const;

    TMDI *m_mdi;
    QWidget *m_owner;
    // The active pane.
    TGenericTextEditor *editor() const;
    QList<TGenericTextEditor *> m_panes;
    QTimer *m_timAutoSave;
    bool m_autoSaving = false; // an auto-save is running (a remote one lets events through)
    // Why auto-save last left each document it left (and told so); gone once the document is saved.
    std::map<TKVDocument *, TKVDocument::TUnattendedSave> m_autoSaveLeft;
    QTimer *m_timSelectionChanged;
    bool m_selectionSyncLocked = false;
    qint64 m_lastSelectionPos = 0;
    QElapsedTimer m_lastSelectionTick;
    // Each open document's previous-version copy.
    std::map<TKVDocument *, QString> m_backups;
    mutable std::map<TKVDocument *, std::future<void>> m_copying;
    // The site each remote document came from, and the guard of a running upload.
    std::map<TKVDocument *, FTP_SITE_INFO> m_remoteSites;
    bool m_uploading = false;
    std::function<void(Qt::KeyboardModifiers)> m_preview;
    ElementAtQuery m_navigationSync;
    ContextMenuShow m_contextMenu;
    std::function<void(const QPoint &)> m_gutterMenu;
    // The pane a mouse press has just given the focus to: that press is ignored.
    const QObject *m_ignoreNextMouseDown = nullptr;
    std::function<bool()> m_clipSlotsActive;
    std::function<void(int, bool)> m_clipSlots;
};
