#pragma once
// TfrmDoc: the document window's file commands over the document manager. It opens local files
// into the manager, saves the active document (Save, Save As, the save question, the timed
// auto-save) and keeps each document's previous-version copy so that a save can leave the text of
// the save before it in the backup file beside the document.
//
// It lives with the main window because it reaches the main window's status text, recent-files
// list and document tabs; the panes it shows the documents in are the main window's editor.

#include "net/siteprofiles.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QTimer;
class TGenericTextEditor;
class QWidget;
class TKVDocument;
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

    // Remote documents (docremote.cpp). OpenRemoteFile opens the local copy of a remote file bound
    // to its remote name and site, so that Save sends it back; OpenRemote and SaveRemoteAs ask for
    // the file in the remote open and save dialog.
    bool OpenRemoteFile(const QString &localCopy, const QString &remoteName, const FTP_SITE_INFO &site);
    bool OpenRemote();
    bool SaveRemoteAs();

    // Saves the active document: Save As for an untitled one; false when the write failed or Save
    // As was cancelled. The document stays dirty unless its text reached the file.
    bool Save();
    // False only when the user cancelled the name question.
    bool SaveAs();
    // 6 (Yes and saved, or nothing to save), 7 (No) or 2 (Cancel, or the save failed).
    int CheckSave(TKVDocument *document);
    // Saves the active document when it has a file that exists (dirty or not).
    void AutoSave();
    // Re-reads the auto-save options into the timer.
    void SetDisplay();

    // The active document's state.
    bool Dirty() const;
    void SetDirty(bool dirty);
    QString FileName() const;
    QString PreviewFileName() const;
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

    // The pane whose keys the window handles before the pane does (bookmark keys, the closing
    // bracket of a tag, the non-breaking space, folding).
    void SetEditor(TGenericTextEditor *editor);
    // A bookmark of that name on the caret's line is removed, else one is set over the selection.
    void ToggleBookmark(const QString &name);
    void GoToBookmark(const QString &name);
    void CollapseSelectedText();
    void ExpandSelectedText();

    // The Save As name question; the default shows the file dialog.
    static SaveNameQuery SetSaveNameQuery(SaveNameQuery query);

Q_SIGNALS:
    // A document got its file name by Save As, or was opened from a file: for the recent files.
    void FileNamed(const QString &fileName);
    // The active document was saved (the tabs and command states follow).
    void DocumentSaved();
    // The caret has rested after moving: the views that follow it catch up.
    void SelectionRested(qint64 caret);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool SaveDocument(TKVDocument *document);
    bool SaveDocumentAs(TKVDocument *document);
    bool SaveRemote(TKVDocument *document);
    // Writes the document to the file; the document reports its own failures.
    bool WriteDocumentFile(TKVDocument *document, const QString &fileName);
    void NewBackupFor(TKVDocument *document, bool fill);
    void ForgetDocument(TKVDocument *document);

    TMDI *m_mdi;
    QWidget *m_owner;
    TGenericTextEditor *m_editor = nullptr;
    QTimer *m_timAutoSave;
    QTimer *m_timSelectionChanged;
    bool m_selectionSyncLocked = false;
    qint64 m_lastSelectionPos = 0;
    QElapsedTimer m_lastSelectionTick;
    // Each open document's previous-version copy.
    std::map<TKVDocument *, QString> m_backups;
    // The site each remote document came from, and the guard of a running upload.
    std::map<TKVDocument *, FTP_SITE_INFO> m_remoteSites;
    bool m_uploading = false;
};
