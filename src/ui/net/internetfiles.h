#pragma once
// The Internet files browser, the contents of the Internet Files panel: the site profiles as a tree
// (a closed site with one "Dummy" child, opened by unfolding it), one open site at a time, its
// folders as tree nodes listed once (a cache per folder), the selected folder's files in a list,
// downloads and uploads of files and whole trees, the FTP conversation in a log ("PASS" lines
// masked), and the site buttons under the views.

#include "net/siteprofiles.h"
#include "ui/common/owndrops.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QPoint>
#include <QWidget>

#include <functional>

class QListView;
class QMenu;
class QStackedWidget;
class QAbstractItemView;
class QPlainTextEdit;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TTolvaneFTP;
class TFtpTransfers;

// The private formats of drags between the file panels: local paths, and the names of the remote
// files selected in the Internet Files list; one a line.
inline constexpr const char *kLocalFilesFormat = kv::ui::kLocalFilesDragFormat;
inline constexpr const char *kRemoteFilesFormat = "application/x-korvex-remote-files";
// The remote path of a folder node dragged from the Internet Files tree.
inline constexpr const char *kRemoteFolderFormat = "application/x-korvex-remote-folder";

// The warning for a name a remote file or folder can not have ("Folder names cannot contain any of
// the following characters :" ...), or an empty text. `kind` is "Folder", "Directory" or "File".
QString RemoteNameError(const QString &name, const QString &kind);
// The warning for a label the user typed over a remote folder node or file entry: besides the nine
// characters a blank is refused too ("... : * ? \" < > | or spaces"), or an empty text. `kind` is
// "Folder" or "File".
QString LabelNameError(const QString &name, const QString &kind);

// The "Modified" text of a listing date: a Windows NT server's as "dd/MM/yyyy hh:mm", any other's in
// the locale's short date and time formats; a UNIX date with a year and no time is at 12:00, and a
// date that can not be read is 1 January 1981.
QString FormatListingDate(const QString &date, bool ntServer, const QDateTime &now, const QLocale &locale);
// The size text of a listing size: whole kilobytes rounded up, with thousands separators, then
// "KB" (1500 → "2KB", 0 → "0KB"); empty for a size that is no number.
QString ListingSizeText(const QString &size, const QLocale &locale);

class TInternetFiles : public QWidget {
    Q_OBJECT
public:
    explicit TInternetFiles(QWidget *parent = nullptr);
    ~TInternetFiles() override;

    // What an entry of the file list keeps besides its labels: whether it is a folder, and its name as
    // the server has it (the label shows that name for people to read).
    enum { FolderRole = Qt::UserRole, NameRole = Qt::UserRole + 2 };

    // A file to edit: its downloaded local copy, its remote name and the site (the main window
    // opens it as a remote document).
    std::function<void(const QString &local, const QString &remote, const FTP_SITE_INFO &site)> OnEditFile;

    bool Connected() const;
    bool Busy() const { return m_busy; }
    // True while a site is being connected to.
    bool Connecting() const { return m_connecting; }
    // Reads the profiles into the tree (closing an open site).
    void ReadSiteNodes();
    // Brings the site nodes in line with the profiles on disk (a site added, changed or removed
    // elsewhere), keeping the open site open.
    void SyncSiteNodes();
    // Asks "Are you sure you want to remove the Internet Site <name>?"; on Yes closes the site when
    // it is the open one and deletes its profile and its node.
    bool RemoveSite(int index);
    // The Stop button and Esc: aborts what the FTP component is doing; the abort reports nothing.
    // While a site is being opened it also cancels the opening, and a transfer it ends as a whole
    // as Cancel in the progress window does: no further file of a tree or list is started (see
    // Cancelled).
    void Stop();
    // Set by Cancel in a progress window (cleared when the next one is shown) and by a Stop while a
    // site is being opened (cleared when the next opening starts): failures are not reported then.
    bool Cancelled() const { return m_cancelled; }
    // Opens the site of tree node index i (0-based among the sites); false when it can not. While
    // another site is open it asks first; No leaves that site open. The keep-alive timer runs while
    // the site is open when its profile's "KeepAlive" is on.
    bool OpenSite(int index);
    void CloseSite();
    // Makes the folder `name` below the remote folder `path` (checked as a directory name) and adds
    // its node to the site tree.
    bool CreateRemoteDir(const QString &path, const QString &name);
    // Lists the remote folder (from the cache when it was listed before) into the file list.
    bool ShowFolder(const QString &path, bool refresh = false);
    QString CurrentPath() const { return m_path; }
    // Downloads the listed file `name` under a name asked for in a save dialog (the documents
    // folder, the file's own name, any file, an existing file confirmed first).
    bool DownloadFileAs(const QString &name);
    // Downloads the selected file (or folder tree) into localFolder; uploads a local file or tree
    // into the current remote folder.
    bool DownloadSelected(const QString &localFolder);
    // Downloads the remote folder tree into localFolder (as localFolder/<its name>).
    bool DownloadDirTree(const QString &remotePath, const QString &localFolder);
    // Uploads a local file, or a folder as a whole tree; what a tree upload left out (a link out of
    // the folder or to nothing, a pipe) is told in a box and the log, and the answer is false then.
    bool Upload(const QString &localPath);
    // Uploads local files into the current remote folder, the last first. A name that is a remote
    // folder gives "Cannot upload <name> because a folder of this name already exists."; a name
    // that is a remote file is replaced after the question (Yes, No, Cancel, All). Answers the
    // number of files uploaded.
    int UploadFileList(const QStringList &paths);
    // Local files and folders dropped on a remote folder of the tree: that folder is shown, the
    // folders go up as whole trees and the files as UploadFileList sends them; the folder's node
    // then lists the new subfolders. Answers the number of files and folders sent.
    int UploadIntoFolder(const QString &remoteFolder, const QStringList &paths);
    // Downloads the selected files of the list into localFolder, the last selected first. For a
    // file that exists there the question (Yes, No, Cancel, All; answered as OnAskDelete) is asked
    // unless All was answered: No skips it, Cancel ends the walk. A name that is no plain name is
    // never written. Answers the number of files and folders that came down.
    int DownloadSelectedFiles(const QString &localFolder, const std::function<int(const QString &question)> &ask);
    // The site buttons: "Add New Connection", "Connect to Site", "Disconnect from Site",
    // "Delete Site" and "Properties", and "Stop" (what the FTP component is doing); enabled as the
    // selected node allows.
    QToolButton *btnAddSite = nullptr, *btnConnect = nullptr, *btnDisconnect = nullptr, *btnDeleteSite = nullptr,
                *btnSiteProperties = nullptr, *btnStop = nullptr;
    void UpdateSiteButtons();
    // The site buttons for a node pressed or expanded: a site has "Delete Site" and "Properties",
    // and "Connect to Site" or "Disconnect from Site" as it is closed or open; the root and the
    // folders have none of the four.
    void SetSiteButtons(QTreeWidgetItem *node);
    // The site of a tree node (-1: the node is no site); the open site (-1: none).
    int SiteOfNode(QTreeWidgetItem *node) const;
    int OpenSiteIndex() const { return m_open; }
    // "Add New Connection": the Internet Site wizard.
    void AddNewConnection();
    // "Properties" of the selected site.
    void EditSiteProperties();
    // The pop-up menus (the caller owns them): the file list's over a selected entry
    // ("popInternetFiles") or over empty space ("popBlankFiles"), and the tree's for a node.
    QMenu *CreateListMenu(bool overEntry);
    QMenu *CreateTreeMenu(QTreeWidgetItem *node);
    // Starts editing the label of the list's current entry; the edited name is the new name on the
    // server (a name no file can have is refused with the warning, a failure says "Couldn't rename
    // file"; folder nodes of the tree the same with "Couldn't rename folder").
    void RenameSelected();
    // Flips the tree and the list between one above the other ("horizontal") and side by side; the
    // option InternetHorizontalAlignment keeps it for the next start.
    void ToggleAlignment();
    // The list's Delete (pop-up and key): one file, one folder with its tree, or the selected files.
    void DeleteSelection();
    // The tree's remove command (pop-up, "Delete Site", Delete key): a site, or a folder below "/"
    // with its tree; nothing for the root and "/".
    void RemoveNode(QTreeWidgetItem *node);
    // The text a drag of a remote file carries (the name, or a link to it while a document is
    // open); unset: the name.
    std::function<QString(const QString &name)> OnDragText;
    // The panel's layout under "Config\Resource\Internet": the splitters ("LogSplit" the log's,
    // "FTPSplit" the tree's), "List State" and the column widths (subkey "Columns"). Read when the
    // panel is made; written when it goes while KeepPanelState is set.
    void RestorePanelState();
    void SavePanelState() const;
    bool KeepPanelState = false;
    // What a drag of the list's selection carries: the selected names in our format and the text
    // of the current entry (null without a selected current entry).
    class QMimeData *ListDragData() const;
    // What a drag of a folder node of the tree carries: its remote path (null for the root and
    // site nodes, and while busy).
    class QMimeData *TreeDragData(QTreeWidgetItem *node) const;
    // Downloads the selected file into a private copy and opens it with the desktop's viewer for its
    // type ("Couldn't find the default viewer." when there is none).
    bool ViewSelected();
    // Opens a local file with the desktop's viewer; replaceable by tests. Unset: the desktop.
    std::function<bool(const QString &local)> OnOpenViewer;
    // Sets the UNIX permissions of the selected entry (three octal digits); the list is read again.
    bool ChangePermissions(const QString &mode);
    // Shows the selected entry's details and permissions; a change is sent to the server.
    void ShowProperties();
    // Downloads the selected file into a private copy and hands it to OnEditFile.
    bool EditSelected();

    // Makes the folder `name` in the current remote folder. A name with one of \ / : * ? " < > |
    // is refused with a warning before anything is sent.
    bool NewRemoteFolder(const QString &name);
    // Renames a file of the current remote folder, or the folder at `path` (never "/"), within its
    // folder; the new name is checked as a folder name is. The views follow the new name.
    bool RenameRemoteFile(const QString &oldName, const QString &newName);
    bool RenameRemoteDir(const QString &path, const QString &newName);
    // Deletes a file of the current remote folder, after "Are you sure you want to remove the file
    // <name>?" when `ask`.
    bool DeleteRemoteFile(const QString &name, bool ask = true);
    // Deletes the selected files (folders are left), last first, each after the question with Yes,
    // No, Cancel and All; gives the number deleted.
    int DeleteSelectedFiles();
    // Removes the folder at `path` (never "/") with everything below it, after "Are you sure you
    // want to remove this directory tree?". Links are deleted, never followed.
    bool RemoveDirTree(const QString &path);
    // The question of DeleteSelectedFiles; answers TFtpTransfers::faYes, faNo, faCancel or faAll.
    // Unset: a box on screen.
    std::function<int(const QString &question)> OnAskDelete;
    // The question of UploadFileList for a file that exists on the server; answered as OnAskDelete.
    std::function<int(const QString &question)> OnAskReplace;
    // The question of a tree transfer for a folder that exists on the other side ("This folder
    // already contains a folder called ..."); answered as OnAskDelete.
    std::function<int(const QString &question)> OnAskFolder;

    // The sort direction of a list column (0 to 6): "Normal" or "Reverse", each "Normal" at first.
    // Setting one also sorts the list by that column; a click on a column's header flips it.
    QString GetSortDirection(int column) const;
    void SetSortDirection(int column, const QString &direction);
    int SortColumn() const { return m_sortColumn; }

    QTreeWidget *tvInternet, *lvInternetFiles;
    // The file list in the large-icon, small-icon and list styles: a view over lvInternetFiles'
    // items and selection, shown in its place while one of those styles is set.
    QListView *lvInternetIcons = nullptr;
    // The file list's view style: 0 large icons, 1 small icons, 2 list, 3 details. Stored as
    // "List State" with the panel's layout; another value is ignored.
    int ListState() const { return m_listState; }
    void SetListState(int state);
    QPlainTextEdit *memLog;
    TTolvaneFTP *Ftp() const { return m_ftp; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TEntry {
        QString Name, Size, Date, Permissions, Owner, Group;
        bool Folder = false, IsLink = false;
    };
    void Log(const QString &text);
    // The main window's status text.
    void Status(const QString &text);
    // One file of the folder shown into the local file `target`: the transfer mode by its extension,
    // the status texts and the sound of a download.
    bool ReceiveRemoteFile(TFtpTransfers &transfers, const QString &name, const QString &target);
    // A remote folder tree into localFolder, with the folder question and the sound of a download.
    bool ReceiveTree(TFtpTransfers &transfers, const QString &remotePath, const QString &localFolder);
    // Tells the user, in a box and the log, the items a tree download left out (TFtpTransfers::Skipped)
    // and where it stopped so that it ends (TFtpTransfers::LeftOut).
    void TellSkipped(const QStringList &skipped, const QStringList &stopped = {});
    // Tells the user, in a box and the log, what a tree upload left out (TFtpTransfers::LeftOut).
    void TellLeftOut(const QStringList &leftOut);
    int AskFolder(const QString &question);
    // "Creating Directory: x" and the like of a tree walk: the log, the status bar and the progress
    // window's caption.
    void TransferCaption(const QString &text);
    QTreeWidgetItem *FolderNode(const QString &path);
    void FillList(const QList<TEntry> &entries);
    // Sorts the list by the sort column in its direction.
    void SortList();
    int m_sortColumn = 0;
    QList<bool> m_reverse = QList<bool>(7, false);
    // Lists the server's current folder; hostile names are left out.
    bool ListCurrentFolder(QList<TEntry> &entries);
    void ForgetBelow(const QString &path);
    bool CheckName(const QString &name, const QString &kind);
    bool RemoveTree(const QString &path, const QString &name = {}, int depth = 0);
    void NodeActivated(QTreeWidgetItem *item);
    void NodeCollapsed(QTreeWidgetItem *item);
    // A closed site that is expanded is opened first; it stays folded (with its "Dummy" child) when
    // it can not be opened.
    void NodeExpanded(QTreeWidgetItem *item);
    void OpenSiteNode(int site);
    void StartListDrag();
    void LabelEdited(QTreeWidgetItem *item, bool folderNode);
    QSplitter *m_inner = nullptr;
    QSplitter *m_outer = nullptr;
    // The file list's view style; the list starts in details.
    int m_listState = 3;
    QStackedWidget *m_listStack = nullptr;
    // The entry of the shown file list under a point of its viewport.
    QTreeWidgetItem *ListItemAt(QPoint at) const;
    QAbstractItemView *ShownList() const;
    QPoint m_pressAt;
    QPoint m_treePressAt;
    bool m_treePressed = false;
    bool m_pressed = false;
    void NodeSelected(QTreeWidgetItem *item);
    void KeepAlive();
    void HandleFtpInfo(int info, const QString &text);
    void ReportFtpError(int code);
    // The server went away: the open site is closed (once the running operation is over) with
    // "The Internet Site has been disconnected. This connection has been closed.".
    void SiteLost();

    TTolvaneFTP *m_ftp;
    QList<FTP_SITE_INFO> m_sites;
    int m_open = -1;
    QString m_path;
    QHash<QString, QList<TEntry>> m_cache;
    class QTimer *m_keepAlive = nullptr;
    bool m_busy = false;
    bool m_connecting = false;
    bool m_errorShown = false;
    bool m_cancelled = false;
    // True from the start of OpenSite to its end (the connection and the initial folder).
    bool m_opening = false;
    bool m_treeTransfer = false;
    // The transfers of the command whose progress window is up (null when none).
    TFtpTransfers *m_transfers = nullptr;
    bool m_closing = false;
    bool m_lostPending = false;
    // Set while a site node is folded or unfolded by the browser itself.
    bool m_expanding = false;
    // The root or a site was selected: the list shows nothing until a folder is selected again.
    bool m_listCleared = false;
};
