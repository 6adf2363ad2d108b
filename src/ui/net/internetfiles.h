#pragma once
// The Internet files browser in a tool window of its own until the Internet Files panel takes it
// over: the site profiles as a tree, one open site at a time, its folders as tree nodes listed once
// (a cache per folder), the selected folder's files in a list, downloads and uploads of files and
// whole trees, and the FTP conversation in a log ("PASS" lines masked).

#include "net/siteprofiles.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TTolvaneFTP;

// The warning for a name a remote file or folder can not have ("Folder names cannot contain any of
// the following characters :" ...), or an empty text. `kind` is "Folder", "Directory" or "File".
QString RemoteNameError(const QString &name, const QString &kind);

class TInternetFiles : public QWidget {
    Q_OBJECT
public:
    explicit TInternetFiles(QWidget *parent = nullptr);
    ~TInternetFiles() override;

    // A file to edit: its downloaded local copy, its remote name and the site (the main window
    // opens it as a remote document).
    std::function<void(const QString &local, const QString &remote, const FTP_SITE_INFO &site)> OnEditFile;

    bool Connected() const;
    bool Busy() const { return m_busy; }
    // Reads the profiles into the tree (closing an open site).
    void ReadSiteNodes();
    // Opens the site of tree node index i (0-based among the sites); false when it can not.
    bool OpenSite(int index);
    void CloseSite();
    // Lists the remote folder (from the cache when it was listed before) into the file list.
    bool ShowFolder(const QString &path, bool refresh = false);
    QString CurrentPath() const { return m_path; }
    // Downloads the selected file (or folder tree) into localFolder; uploads a local file or tree
    // into the current remote folder.
    bool DownloadSelected(const QString &localFolder);
    bool Upload(const QString &localPath);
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

    QTreeWidget *tvInternet, *lvInternetFiles;
    QPlainTextEdit *memLog;
    TTolvaneFTP *Ftp() const { return m_ftp; }

private:
    struct TEntry {
        QString Name, Size, Date, Permissions, Owner, Group;
        bool Folder = false, IsLink = false;
    };
    void Log(const QString &text);
    QTreeWidgetItem *FolderNode(const QString &path);
    void FillList(const QList<TEntry> &entries);
    // Lists the server's current folder; hostile names are left out.
    bool ListCurrentFolder(QList<TEntry> &entries);
    void ForgetBelow(const QString &path);
    bool CheckName(const QString &name, const QString &kind);
    bool RemoveTree(const QString &path, const QString &name = {}, int depth = 0);
    void NodeActivated(QTreeWidgetItem *item);
    void KeepAlive();

    TTolvaneFTP *m_ftp;
    QList<FTP_SITE_INFO> m_sites;
    int m_open = -1;
    QString m_path;
    QHash<QString, QList<TEntry>> m_cache;
    bool m_busy = false;
    bool m_errorShown = false;
};
