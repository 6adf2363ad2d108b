#pragma once
// File and folder-tree transfers over a connected TTolvaneFTP: the operations the Internet files
// browser and WebSite publishing call.
//
//   TFtpTransfers t(ftp);
//   t.OnProgress = ...;            // per block: direction, file name, bytes of this file
//   t.OnAskFolder = ...;           // a folder that exists already: Yes, No, Cancel or All
//   t.UploadDirTree("/home/me/site");           // into the remote current folder
//   t.DownloadDirTree("/pub/site", "/home/me");  // makes /home/me/site
//
// Safety rules every operation keeps:
// - A tree walk moves every file in binary mode, so that the copies are byte for byte the same; the
//   transfer mode set before it is restored afterwards.
// - A remote name is made a local path only when it is a plain name (IsSafeRemoteName): names
//   holding "/", "\" or NUL, and "." and "..", are skipped, so a hostile listing writes nothing
//   outside the target folder. A local subfolder that is a symbolic link is never entered. A download
//   lists every name it skipped in Skipped(): a walk that skipped any has not copied the whole tree.
// - A download writes below the local folder it was given, through that folder opened once: the
//   folders on the way are made or opened without following a link (a link where a folder would go
//   is skipped), and each file goes to a hidden new file made beside its target (a name no file had)
//   and is renamed over the final name only once complete, so that a link at the name is replaced
//   and nothing is written where it leads; a failed or cancelled download removes the new file.
// - A download of a tree ends whatever the server lists: it goes no deeper than kMaxDownloadDepth
//   levels, makes no local path longer than PATH_MAX, and does not go into a folder the server names
//   (PWD) as one it is already inside; each folder or file left out so is told (LeftOut()).
// - A tree upload never replaces a file that exists on the server, and a cancelled upload removes
//   the part it stored.
// - A tree upload reads the local folder through that folder opened once: each level is listed
//   below its descriptor, and each file is opened once below it (no link followed on the way, a
//   pipe or a device refused without blocking) and sent from what was opened, so that nothing but
//   a regular file that lies inside the folder goes up, whatever is swapped in meanwhile. Links out
//   of the folder and links to nothing are not sent, links to folders are never walked into, nor
//   folders that can not be listed or entered, and a name with a line break in it (which would end
//   the FTP command that names it) is not sent; what the walk leaves out is told in LeftOut(), and
//   the walk goes on with the rest.
// - Names keep their bytes both ways: a local name that is not UTF-8 goes to the server under the
//   same bytes, and a server's name that is not UTF-8 (net/ftplist.h: DecodeServerText) is asked
//   for, and written locally, under its own bytes. Texts for people show such a byte as "\xFF".
// Cancel() (from a progress handler or any event during a call) aborts the running command; the
// tree walks end at their next check.
// Every operation runs the event loop while it waits on the server, and the window that called it
// may go meanwhile: the names an operation goes on using after a wait are taken as copies of its
// own, never as references to the caller's fields.

#include "net/tolvftp.h"

#include <QStringList>

class TFolderBeneath;
class TOpenedFile;

// Why a file received below a folder did not arrive.
enum class TReceiveFailure { None, Transfer, Local };

// Receives remote (a name in the server's current folder) into relativePath below folder: into a
// hidden new file made beside its place below the folder's descriptor (O_EXCL; the folders of
// relativePath made or opened one part at a time without following a link), renamed into place
// below that folder once it came whole. A link at the name is replaced, never followed. On failure
// the new file is removed, *failure says whether the transfer or the local side failed (a link or a
// file in the way of the folders, no new file, a name the file system refuses) and *error gives the
// local reason. *bytes: the size received.
bool ReceiveBelowFolder(TTolvaneFTP &ftp, const TFolderBeneath &folder, const QString &relativePath,
                        const QString &remote, TReceiveFailure *failure = nullptr, QString *error = nullptr,
                        qint64 *bytes = nullptr);

// How deep a download of a server's tree goes: a folder more than kMaxDownloadDepth levels below the
// folder downloaded is not gone into. No site is laid out that deep, and a server whose tree never
// ends (each folder lists one more below it) is left after that many levels.
inline constexpr int kMaxDownloadDepth = 64;

// Why a download of a server's tree does not go into one of its folders (or make one of its files).
enum class TDownloadStop {
    None,
    Depth,     // more than kMaxDownloadDepth levels below the folder downloaded
    PathLimit, // its local path would not fit in PATH_MAX bytes
    MetBefore, // the server names it as a folder the download is already inside (a link back up)
};

// Whether an entry depth levels below the folder downloaded may be made at localPath (a folder's
// depth counts, a file's is not bounded: pass 0).
TDownloadStop DownloadEntryStop(const QString &localPath, int depth);
// For people to read: "<localPath> was not downloaded: ..."; remoteFolder is the server's name of
// the folder met before.
QString DownloadStopText(TDownloadStop why, const QString &localPath, const QString &remoteFolder = QString());

class TFtpTransfers {
public:
    // The answers of the folder question.
    enum { faNone = 0, faCancel = 2, faYes = 6, faNo = 7, faAll = 8 };
    enum TTransferDirection { tdDownload, tdUpload };

    explicit TFtpTransfers(TTolvaneFTP &ftp) : m_ftp(ftp) {}

    // Asked for a folder that exists on the other side; unset means Yes.
    std::function<int(const QString &question)> OnAskFolder;
    // Status and progress caption ("Creating Directory: x", "Creating Local Directory: x").
    std::function<void(const QString &caption)> OnCaption;
    // At the start of each file (bytes 0) and after each block.
    std::function<void(TTransferDirection direction, const QString &name, qint64 bytes)> OnProgress;

    // One file; True on success. SendFile opens the local file once (a link followed, as the user
    // named it; regular files only, a pipe refused without blocking) and sends what it opened; a
    // file it can not open is reported as the component reports it (errFileOpen and its error
    // event). ReceiveFile replaces the local file only when the whole file came, through its folder
    // opened once (ReceiveBelowFolder): a link at the local name is replaced.
    bool SendFile(QString local, QString remote);
    bool ReceiveFile(QString local, QString remote);

    // Saves a document opened from the server back to it, in ASCII mode, with one STOR. With backup,
    // the server's copy is first renamed to remote + ".bak"; when the upload then fails, the backup
    // is put back under the remote name (reconnecting when the server closed the session), so that
    // the live page never disappears. A missing local copy gives "Could not find file: " + its path
    // in *error and nothing is sent.
    bool SaveRemoteFile(QString local, QString remote, bool backup, QString *error = nullptr);

    // Copies the local folder into the remote current folder (as a folder of the same name) and
    // comes back to it. Answers the last folder answer (faCancel when cancelled).
    int UploadDirTree(QString localFolder);
    // Copies the remote folder remotePath into localParent (as a folder of the same name) and comes
    // back to the remote folder it started in. Answers as UploadDirTree.
    int DownloadDirTree(QString remotePath, QString localParent);

    void Cancel();
    bool Cancelled() const { return m_cancelled; }
    // True while a file moves.
    bool Transferring() const { return m_transferring; }
    TTransferDirection Direction() const { return m_direction; }

    // What the last tree walk did: files moved, bytes moved, and the names that failed or were
    // skipped: remote names that are no plain names, as the server listed them (the folders "."
    // and ".." of a listing are no entries and are not counted), and local paths in the way (a
    // link, or a file where a folder would go). An upload's Failures() are local paths (names kept
    // as their bytes), those it left out among them; LeftOut() says for each of those why, for
    // people to read ("/home/me/site/key.htm leads out of the folder it was read in.", "... is a
    // link to nothing.", "... is not a file (a folder, a pipe, a device or a socket).").
    // A download's Failures() hold the local path of each server folder it did not go into and of
    // each file it did not make for a reason of TDownloadStop, and LeftOut() says why (see
    // DownloadStopText): a walk that stopped somewhere has not copied the whole tree.
    int FilesDone() const { return m_filesDone; }
    qint64 BytesDone() const { return m_bytesDone; }
    const QStringList &Failures() const { return m_failures; }
    const QStringList &Skipped() const { return m_skipped; }
    const QStringList &LeftOut() const { return m_leftOut; }

    // A name that is safe to join to a local folder: not empty, not "." or "..", no "/", "\" or NUL.
    static bool IsSafeRemoteName(const QString &name);

private:
    // relative: the folder called name below root ("" for root itself).
    int UploadWalk(const TFolderBeneath &root, const QString &relative, const QString &name, int &incoming);
    bool SendOpened(const TOpenedFile &file, const QString &remote, const QString &shownLocal);
    void RefuseLocalFile(const QString &shownLocal, const QString &remote);
    void LeaveOut(const QString &path, const QString &text);
    // relative: the folder called name below root, where its files go.
    int DownloadWalk(const TFolderBeneath &root, const QString &relative, const QString &name, int &incoming);
    bool Halted() const { return m_cancelled || m_lost; }
    bool ReceiveInto(const TFolderBeneath &folder, const QString &relativePath, const QString &remote);
    bool ListRemote(QStringList &dirs, QStringList &files);
    bool Stopped() const { return m_cancelled || m_ftp.LastError() == errCanceled; }
    int Ask(const QString &name, bool upload);
    void Caption(const QString &text);
    void ResetCounters();

    TTolvaneFTP &m_ftp;
    bool m_cancelled = false;
    bool m_transferring = false;
    TTransferDirection m_direction = tdDownload;
    int m_filesDone = 0;
    qint64 m_bytesDone = 0;
    QStringList m_failures, m_skipped, m_leftOut;
    // The download's server folders from the one downloaded down to the current one, as the server
    // names them (PWD; empty where it gave no name).
    QStringList m_remoteFolders;
    // The download could not get back to a folder it was walking: it stops.
    bool m_lost = false;
};
