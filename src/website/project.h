#pragma once
// The WebSite model: one object for the whole run that opens, closes and renames WebSite files,
// exposes the open WebSite's settings, counts the time it is open, backs its documents up, and
// shares it with the other users who have it open (the ".chk" and ".dsk" companion files).
//
// At most one WebSite is open at a time. Every property that reads the file reads it through the
// root storage at the moment of the call; nothing is cached. The model does not know the windows
// around it: what it needs of them (closing the documents, choosing a folder, the properties dialog,
// the progress window, the documents' view state, the task dialog and the task list) it asks through
// the hooks of THost, and messages go through the message-box service.
//
// The model also keeps the WebSite's tasks and desktop (projecttasks.cpp), converts older text
// WebSite files when they are opened (olderwebsite.cpp) and keeps the list of recently used WebSites.

#include "website/checkfile.h"
#include "website/linkchecker.h"
#include "website/publishing.h"
#include "website/structuredstorage.h"
#include "website/tasks.h"
#include "website/upload.h"
#include "website/websitefile.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TKorvexOptions;

// A key of the ".chk" file (a document path or a task key) and the process that holds it.
struct TCheckedFile {
    QString Key;
    QString PID;
};

enum etSnifferState { ssIdle, ssParsing, ssVerifying };
enum etControls { ccDirTree, ccFileList };

class TKorvexProject : public QObject {
    Q_OBJECT
public:
    // What the model asks of the windows and of the other subsystems. An empty hook does nothing
    // and answers the neutral value noted.
    struct THost {
        std::function<bool()> CloseAllDocuments;                 // false: a document refused (empty: true)
        std::function<std::optional<QString>()> ChooseDirectory; // the folder chooser (empty: cancelled)
        std::function<void(const QString &)> ShowStatus;         // status text; empty text clears it
        std::function<bool()> RunPropertiesDialog;               // true on OK (empty: cancelled)
        std::function<bool(const QString &)> IsDocumentOpen;     // open in this process (empty: false)
        std::function<bool(const QString &)> OpenDocumentFile;   // opens a document (empty: false)
        // The open documents' file names, in the document manager's order.
        std::function<QStringList()> OpenDocuments;
        // The saved view state and bookmarks of an open document; false when it is not open.
        std::function<bool(const QString &, QByteArray &properties, QByteArray &bookmarks)> GetDocumentDesktop;
        // Makes the open document active, gives it these blocks and has its editor load the view state.
        std::function<void(const QString &, const QByteArray &properties, const QByteArray &bookmarks)>
            SetDocumentDesktop;
        // The task dialog on a task (isNew: a new task); true on OK with the task edited in place.
        std::function<bool(TTaskDetails &task, bool isNew)> EditTask;
        // Refills the task list with these tasks, in this order.
        std::function<void(const QList<TTaskDetails> &shown)> ShowTaskRows;
        // Selects the filter box's item when the WebSite's stored filter is loaded.
        std::function<void(int index)> SelectTaskFilter;
        // Refills the history list from History.
        std::function<void()> FillHistoryList;
        // The backup's progress window: called with the total before the first file (position -1)
        // and with each file; false when Cancel was pressed.
        std::function<bool(int position, int count, const QString &text)> BackupProgress;
        std::function<void(bool enabled)> EnableMainWindow;
        // The properties dialog opened at a page ("Web Server", "Directories"); true on OK.
        std::function<bool(const QString &page)> RunPropertiesPage;
        // The Publishing Options question of an upload: 0 into a copy, 1 the documents, -1 cancelled
        // (empty: 0).
        std::function<int()> ChoosePublishing;
        // Shows the FTP progress window with this caption for a transfer run, wires the run's hooks
        // to it and disables the main window; EndTransferRun undoes it.
        std::function<void(TSiteFtpConnection &run, const QString &caption)> BeginTransferRun;
        std::function<void()> EndTransferRun;
        // The overwrite question of an upload: Yes 6, No 7, All 8 (empty: the message-box service).
        std::function<int(const QString &question)> AskOverwrite;
        // Publishing the documents in place: an open document of a page is saved before the pass,
        // and takes the published text after it (TPublishingHooks). Empty: no document is open.
        decltype(TPublishingHooks::SaveOpenDocument) SaveOpenDocument;
        decltype(TPublishingHooks::ReloadOpenDocument) ReloadOpenDocument;
    };

    explicit TKorvexProject(QObject *owner = nullptr);
    ~TKorvexProject() override;

    THost Host;

    // --- opening and closing ------------------------------------------------------------------
    bool OpenWebSite(const QString &file);
    bool CloseWebSite(bool forget);
    void CloseAtShutdown();
    void ReopenWebSite();
    QString OpenAndRememberWebSite(const QString &file);
    void RememberCurrentWebSite();
    void ReopenLastWebSite();
    // Renames the open WebSite and its companion files within their folder.
    bool RenameWebSite(const QString &newName);
    void ShowPropertiesDialog();

    // The open WebSite's file, empty when none is open; its root storage, null when none is open.
    QString FileName() const { return m_fileName; }
    std::shared_ptr<TPTStgStorage> Root() const { return m_root; }

    // --- recently used WebSites (registry "Projects\RecentFiles") ----------------------------------
    QStringList History;
    void AddToHistory(const QString &file);
    void SaveHistory();
    void LoadHistory();
    bool OpenHistoryWebSite(const QString &file);
    // Removes the entry after asking; the registry follows at the next SaveHistory.
    bool RemoveHistoryWebSite(const QString &file);

    // --- conversion of an older text-format WebSite -------------------------------------------
    bool ConvertOlderWebSite(const QString &file);

    // --- tasks ----------------------------------------------------------------------------------
    const QList<TTaskDetails> &Tasks() const { return m_tasks; }
    int TaskFilterIndex() const { return m_taskFilterIndex; }
    void SetTaskFilterIndex(int index);
    void LoadTasks();
    void ReadTasks(TPTStgStorage *storage);
    void ShowTasks();
    QList<TTaskDetails> ShownTasks() const;
    void WriteAllTasks();
    void WriteTask(const TTaskDetails &task);
    // The task dialog on the task with this key; written and announced on OK.
    void ShowTaskProperties(const QString &key);
    // The task dialog for a new task; written and announced on OK.
    void NewTask(const QString &description, const QString &fileName);
    // Stores a new task under a key of its own and announces it; returns the key (empty when
    // nothing was written).
    QString AddTask(TTaskDetails task);
    void DeleteTask(const QString &key);
    void SetTaskStatus(const QString &key, qint32 status);

    // --- desktop --------------------------------------------------------------------------------
    void SaveDesktopEntry(const QString &documentName);
    void SaveDesktop();
    void RestoreDesktopEntry(const QString &documentName);
    void RestoreDesktop();

    // --- properties ---------------------------------------------------------------------------
    bool Busy() const { return m_busy; }
    // Set while the windows fill the WebSite's tree and lists, so that they are left undisturbed.
    void SetBusy(bool busy) { m_busy = busy; }
    bool IsOpen() const { return m_isOpen; }
    bool NodeDelete() const { return m_nodeDelete; }
    bool IsReadOnly() const { return m_isReadOnly; }
    const QString &PID() const { return m_pid; }
    etSnifferState SnifferState() const { return m_snifferState; }
    // ssParsing while a check reads the documents, ssVerifying while links are verified.
    void SetSnifferState(etSnifferState state) { m_snifferState = state; }
    QString CurrentDir() const { return m_currentDir; }
    // The folder the documents list shows.
    void SetCurrentDir(const QString &folder) { m_currentDir = folder; }
    etControls CurrentControl = ccDirTree;
    bool PermissionedDenied = false;
    bool LocalUploadError = false;
    // The files the last upload run left out (outside the WebSite's folder, or links to nothing), as
    // its log and its end summary name them.
    QStringList LeftOut;

    QString HTMLDirectory() const;
    QString CreateDate() const;
    QString LastDate() const;
    QString TimeOpen() const;
    tWWWServerType ServerDetails() const;
    bool HasServer() const;
    qint32 UploadFileOption() const;
    QString HomePage() const;
    QString BackupDir() const;
    bool Publish() const;
    bool PublishCR() const;
    qint32 PublishFileFormat() const;
    bool PublishExtChar() const;
    bool PublishSlash() const;
    qint32 PublishTagCase() const;
    bool UploadToLocalDir() const;
    void SetUploadToLocalDir(bool value);
    QString LocalUploadDir() const;
    void SetLocalUploadDir(const QString &value);

    // --- settings and helpers -----------------------------------------------------------------
    void SetLastOpen(const QDateTime &date);
    void AddTimeOpen(qint32 minutes);
    int GetReplacements(QList<TReplaceDetails> &list) const;
    bool GetMakeBackup() const;
    bool GetBackupPrompt() const;
    void SetStyleSheetList(const QString &text);
    QString GetStyleSheetList() const;
    bool BackupWebSite(bool force);
    // True for a file whose extension is one of the WebSite's document extensions.
    bool IsWebSiteDocument(const QString &file) const;
    // What the publishing pass and the checker read of the open WebSite, read at the call
    // (projectpublishing.cpp). UploadTags: tag name and "ATTRIBUTE,True" in the file's order.
    QStringList GetExtensions() const;
    // The task list's sort order per column, "Normal" or "Reverse"; all "Normal" at the start.
    // Setting one makes its column the current sort column. Columns outside 0..6 read "Normal"
    // and are not stored.
    static constexpr int kTaskColumns = 7;
    QString GetTaskSortOrder(int column) const;
    void SetTaskSortOrder(int column, const QString &order);
    int TaskSortColumn() const { return m_taskSortColumn; }
    QList<QPair<QString, QString>> GetUploadTags() const;
    TPublishSettings GetPublishSettings() const;
    TCheckSettings GetCheckSettings() const;
    void MarkDocumentStatesStale() { m_statesStale = true; }
    bool DocumentStatesStale() const { return m_statesStale; }
    // The windows have shown the documents' states again.
    void DocumentStatesShown() { m_statesStale = false; }

    // --- multi-user sharing -------------------------------------------------------------------
    void RegisterProcess();
    void UnregisterProcess();
    bool IsProcessActive(const QString &pid) const;

    void CheckOutDocument(const QString &file);
    void CheckInDocument(const QString &file);
    QString GetCheckOutOwner(const QString &file) const;
    bool IsDocumentCheckedOut(const QString &file) const;
    void ReadCheckOuts(QList<TCheckedFile> &list) const;
    void ReleaseMyCheckOuts();

    void LockTask(const QString &key);
    void UnlockTask(const QString &key);
    QString GetTaskLockOwner(const QString &key) const;
    bool IsTaskLocked(const QString &key) const;
    void ReadTaskLocks(QList<TCheckedFile> &list) const;
    void ReleaseMyTaskLocks();

    void PreventUpload(const QString &file);
    void AllowUpload(const QString &file);
    bool IsUploadPrevented(const QString &file) const;
    void ToggleUploadPrevention(const QString &file);

    void TouchSharedFile();
    void SignalReload();
    void SignalTaskReload();
    bool SharedFileChanged() const;
    void PollSharedFile();
    void ReloadSharedWebSite();

    // --- publishing (projectupload.cpp) --------------------------------------------------------------
    // What the WebSite reaches now: its file, its documents folder and where its uploads go.
    TWebSiteScope Scope() const;
    // Whether the WebSite may upload and publish without a question: its documents folder lies beside
    // its file, or the user made it, changed it or agreed to it as it is now (outsidefiles.h).
    bool IsAgreedTo() const;
    // IsAgreedTo, or else the question that names the documents folder and the server; a Yes is kept.
    bool AgreeToRun();
    // The user made or changed the WebSite as it is now: kept as agreed to.
    void KeepAgreement();
    // The upload runs: selected documents, one folder of the site, the whole site. Each asks what
    // it must (missing server details or Documents folder, the agreement to a WebSite from someone
    // else, the publishing choice), shows the progress window and writes the transcript to
    // "WebSite.log" in the program folder. A No to the agreement starts nothing.
    void UploadDocuments(const QStringList &files);
    void UploadFolder(const QString &folder);
    void UploadWebSite();
    // Downloads a remote site into a local folder (a new WebSite made from an existing site).
    void DownloadWebSite(const TSiteRecord &site, const QString &remoteFolder, const QString &localFolder);
    // The upload settings as the open WebSite holds them now.
    TUploadSettings GetUploadSettings() const;
    // The run in progress (null between runs); Cancel of the progress window calls CancelTransfer.
    TSiteFtpConnection *CurrentTransfer() const { return m_transfer; }
    void CancelTransfer();
    int PublishChoice = 0;

    // Opens a document of the documents list; mark marks the document states stale afterwards.
    void OpenListDocument(const QString &file, bool mark);
    int GetDocumentStateIcon(const QString &file) const;

    // --- documents of the WebSite as the document window opens, saves and closes them ----------
    // Checks the existing file out to this process when nobody holds it.
    void CheckOutIfFree(const QString &file);
    // Checks the file in when this process holds it; true then.
    bool CheckInIfMine(const QString &file);
    // A document was closed: checked in (its desktop entry kept) when this process held it.
    void DocumentClosed(const QString &file);
    // A document was saved under a new name: the check-out follows it.
    void DocumentRenamed(const QString &oldFile, const QString &newFile);
    // Opens a task's file as a WebSite document (nothing for a file that does not exist).
    void EditTaskFile(const QString &key);
    // A new task for the file, its notes preset.
    void AddTaskForFile(const QString &file);
    // Asks for a home page when none is set; true when the home page file now exists.
    bool AskForHomePage();

    // The companion files of a WebSite file.
    static QString CheckFileName(const QString &webSiteFile);
    static QString SharedFileName(const QString &webSiteFile);
    TCheckFile *CheckFile() const { return m_checkFile.get(); }

Q_SIGNALS:
    // A WebSite was opened (or opened again), closed, or renamed; the windows that show it follow.
    void WebSiteOpened(const QString &file);
    void WebSiteClosed(const QString &file);
    // The list of recently used WebSites changed.
    void HistoryChanged();

public Q_SLOTS:
    void TimeOpenTimer();

private:
    // The entries of the check file's sections (check-outs, task locks): key -> the holder's pid.
    void Hold(const QString &section, const QString &key);
    void Release(const QString &section, const QString &key);
    QString Holder(const QString &section, const QString &key) const;
    bool IsHeld(const QString &section, const QString &key) const; // by a running copy
    void ReleaseMine(const QString &section);
    void ReadHolders(const QString &section, QList<TCheckedFile> &list) const;
    bool OpenFailed(const QString &file, const QString &reason);
    static qint64 FileTime(const QString &file);
    void Status(const QString &text);

    std::shared_ptr<TPTStgStorage> m_root;
    std::unique_ptr<TCheckFile> m_checkFile;
    TSiteFtpConnection *m_transfer = nullptr;
    bool PrepareUpload(const QString &notUploaded, bool localCounterpart);
    bool ReadyToRun(bool localCounterpart);
    QSet<QString> m_agreedScopes; // agreed to during this run of the program (the store may fail)
    void RunUpload(const std::function<void(TWebSiteUploader &)> &work);
    QString m_fileName;
    QString m_pid;
    qint64 m_sharedFileTime = -1;
    QTimer *m_timeOpenTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    QString m_currentDir;
    // The documents folder as the WebSite was opened with it (or the user chose it since): every
    // walk of it starts from that folder, and one swapped since is not walked (KeepFolderIdentity).
    QString m_keptDocuments;
    void keepDocumentsFolder(const QString &documents, bool chosen);
    bool m_busy = false;
    bool m_isOpen = false;
    bool m_nodeDelete = false;
    bool m_isReadOnly = false;
    bool m_sharedBusy = false;
    bool m_statesStale = false;
    etSnifferState m_snifferState = ssIdle;
    QStringList m_taskSortOrders = QStringList(kTaskColumns, QStringLiteral("Normal"));
    int m_taskSortColumn = 0;
    std::unique_ptr<TKorvexOptions> m_options;
    QList<TTaskDetails> m_tasks;
    int m_taskFilterIndex = 0;
    QStringList m_unwrittenTasks; // keys whose last write failed; written again at close

    TTaskDetails *FindTask(const QString &key);
    void WriteTaskValues(TPTStgStorage *tasks, const TTaskDetails &task);
    QString FindDesktopEntry(TPTStgStorage *desktop, const QString &documentName) const;
    void WithTaskLock(const std::function<void()> &work);
};
