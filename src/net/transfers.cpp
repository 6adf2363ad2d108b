#include "net/transfers.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "platform/localname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QChar kCRLF[] = {u'\r', u'\n'};

// Installs a progress hook on the FTP component for one transfer, keeping the handler it had.
class ProgressHook {
public:
    ProgressHook(TTolvaneFTP &ftp, const std::function<void(qint64)> &onBytes) : m_ftp(ftp), m_old(ftp.OnFtpInfo)
    {
        m_ftp.OnFtpInfo = [this, onBytes](QObject *sender, tFtpInfo info, const QString &addInfo) {
            if (info == 7 && onBytes)
                onBytes(m_ftp.GetBytesTransferred());
            if (m_old)
                m_old(sender, info, addInfo);
        };
    }
    ~ProgressHook() { m_ftp.OnFtpInfo = m_old; }
    ProgressHook(const ProgressHook &) = delete;
    ProgressHook &operator=(const ProgressHook &) = delete;

private:
    TTolvaneFTP &m_ftp;
    TTolvaneFTP::TMyFtpInfoEvent m_old;
};

QString transferErrnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

} // namespace

bool ReceiveBelowFolder(TTolvaneFTP &ftp, const TFolderBeneath &folder, const QString &relativePath,
                        const QString &remote, TReceiveFailure *failure, QString *error, qint64 *bytes)
{
    auto failed = [&](TReceiveFailure why, const QString &text) {
        if (failure)
            *failure = why;
        if (error)
            *error = text;
        return false;
    };
    if (failure)
        *failure = TReceiveFailure::None;
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const QString folderPart = slash < 0 ? QString() : relativePath.left(slash);
    const QByteArray leaf = kv::EncodeLocalName(QStringView(relativePath).mid(slash + 1));
    const QString shown = kv::ShownLocalName(JoinPath(folder.Folder(), relativePath));
    if (leaf.isEmpty() || leaf == "." || leaf == "..")
        return failed(TReceiveFailure::Local, shown + QStringLiteral(" names no file."));
    QString why;
    const int dirFd = folder.MakeFolders(folderPart, &why);
    if (dirFd < 0)
        return failed(TReceiveFailure::Local, why);
    // A hidden new file of a name no file had, made below the folder's descriptor: it never stands
    // for another file, of the listing or planted beside it.
    QByteArray part;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        part = ".~kv" + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0') + ".part";
        fd = ::openat(dirFd, part.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int saved = errno;
        ::close(dirFd);
        return failed(TReceiveFailure::Local, QStringLiteral("Cannot create a file beside %1: %2").arg(shown, transferErrnoText(saved)));
    }
    const bool received = ftp.Get(fd, remote, shown);
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd);
    if (!received) {
        ::unlinkat(dirFd, part.constData(), 0);
        ::close(dirFd);
        return failed(TReceiveFailure::Transfer, QString());
    }
    if (::renameat(dirFd, part.constData(), dirFd, leaf.constData()) != 0) {
        const int saved = errno;
        ::unlinkat(dirFd, part.constData(), 0);
        ::close(dirFd);
        return failed(TReceiveFailure::Local, transferErrnoText(saved) + QStringLiteral(" : ") + shown);
    }
    ::close(dirFd);
    if (bytes)
        *bytes = qint64(st.st_size);
    return true;
}

TDownloadStop DownloadEntryStop(const QString &localPath, int depth)
{
    if (depth > kMaxDownloadDepth)
        return TDownloadStop::Depth;
    // The path's bytes and the NUL that ends it.
    if (kv::EncodeLocalName(localPath).size() >= PATH_MAX)
        return TDownloadStop::PathLimit;
    return TDownloadStop::None;
}

QString DownloadStopText(TDownloadStop why, const QString &localPath, const QString &remoteFolder)
{
    const QString shown = kv::ShownLocalName(localPath) + QStringLiteral(" was not downloaded: ");
    switch (why) {
    case TDownloadStop::Depth:
        return shown + QStringLiteral("it lies more than %1 folders deep.").arg(kMaxDownloadDepth);
    case TDownloadStop::PathLimit:
        return shown + QStringLiteral("its path would be longer than the system allows (%1 bytes).").arg(PATH_MAX);
    case TDownloadStop::MetBefore:
        return shown + QStringLiteral("the server's folder %1 is one the download is already inside.")
                           .arg(kv::ShownLocalName(remoteFolder));
    case TDownloadStop::None:
        break;
    }
    return QString();
}

bool TFtpTransfers::IsSafeRemoteName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

void TFtpTransfers::Cancel()
{
    m_transferring = false;
    m_cancelled = true;
    m_ftp.Abort();
}

void TFtpTransfers::Caption(const QString &text)
{
    if (OnCaption)
        OnCaption(text);
}

void TFtpTransfers::ResetCounters()
{
    m_cancelled = false;
    m_filesDone = 0;
    m_bytesDone = 0;
    m_failures.clear();
    m_skipped.clear();
    m_leftOut.clear();
    m_remoteFolders.clear();
    m_lost = false;
}

bool TFtpTransfers::SendFile(QString local, QString remote)
{
    m_direction = tdUpload;
    // The file the user named, opened once (a link followed, as chosen), regular files only and
    // without blocking on a pipe; what goes up is what was opened. A name Qt handed on that may stand
    // for another file (a byte that is not UTF-8) is not opened at all.
    const TOpenedFile file = kv::NameMayBeAnotherFile(local) ? TOpenedFile() : OpenRegularFile(local);
    if (!file.IsOpen()) {
        RefuseLocalFile(kv::ShownLocalName(local), remote);
        return false;
    }
    return SendOpened(file, remote, kv::ShownLocalName(local));
}

namespace {

// Whether an FTP command could carry the name: a line break (CR or LF) would end the command.
bool IsNameSendableOverFtp(const QString &name) { return !name.contains(u'\n') && !name.contains(u'\r'); }

// "/home/me/site/new\x0Aline.htm has a line break in its name, which an FTP server can not take."
QString lineBreakText(const QString &path)
{
    QString shown = kv::ShownLocalName(path);
    shown.replace(u'\n', QStringLiteral("\\x0A")).replace(u'\r', QStringLiteral("\\x0D"));
    return shown + QStringLiteral(" has a line break in its name, which an FTP server can not take.");
}

} // namespace

bool TFtpTransfers::SendOpened(const TOpenedFile &file, const QString &remote, const QString &shownLocal)
{
    m_direction = tdUpload;
    m_transferring = true;
    if (OnProgress)
        OnProgress(tdUpload, remote, 0);
    bool ok;
    {
        ProgressHook hook(m_ftp, [&](qint64 bytes) {
            if (OnProgress)
                OnProgress(tdUpload, remote, bytes);
        });
        ok = m_ftp.Put(file.Descriptor(), remote, shownLocal);
    }
    m_transferring = false;
    if (ok) {
        ++m_filesDone;
        m_bytesDone += file.Size();
    }
    return ok;
}

void TFtpTransfers::RefuseLocalFile(const QString &shownLocal, const QString &remote)
{
    // Reported as the component reports a local file it could not open: the error is the
    // component's last one, and its error event names the file.
    m_ftp.SetLocalFile(shownLocal);
    m_ftp.SetRemoteFile(remote);
    m_ftp.Put(-1, remote, shownLocal);
    if (m_ftp.OnFtpError && m_ftp.LastError() == errFileOpen)
        m_ftp.OnFtpError(&m_ftp, errFileOpen, QStringLiteral("Error"));
}

bool TFtpTransfers::ReceiveFile(QString local, QString remote)
{
    m_direction = tdDownload;
    // The user's folder, opened once; the file is made in it below that descriptor.
    QString folder = QDir::isAbsolutePath(local) ? local : QDir::currentPath() + u'/' + local;
    const qsizetype slash = folder.lastIndexOf(u'/');
    const QString name = folder.mid(slash + 1);
    folder.truncate(qMax<qsizetype>(slash, 1));
    return ReceiveInto(TFolderBeneath(folder), name, remote);
}

bool TFtpTransfers::ReceiveInto(const TFolderBeneath &folder, const QString &relativePath, const QString &remote)
{
    m_direction = tdDownload;
    if (!folder.IsOpen())
        return false;
    m_transferring = true;
    if (OnProgress)
        OnProgress(tdDownload, remote, 0);
    bool ok;
    qint64 bytes = 0;
    {
        ProgressHook hook(m_ftp, [&](qint64 done) {
            if (OnProgress)
                OnProgress(tdDownload, remote, done);
        });
        ok = ReceiveBelowFolder(m_ftp, folder, relativePath, remote, nullptr, nullptr, &bytes);
    }
    m_transferring = false;
    if (ok) {
        ++m_filesDone;
        m_bytesDone += bytes;
    }
    return ok;
}

bool TFtpTransfers::SaveRemoteFile(QString local, QString remote, bool backup, QString *error)
{
    const QFileInfo info(local);
    if (!info.isFile()) {
        if (error)
            *error = QStringLiteral("Could not find file: ") + info.absoluteFilePath();
        return false;
    }
    const QString backupName = remote + QStringLiteral(".bak");
    // A document new on the server has nothing to back up: a failed rename is no failure.
    const bool backedUp = backup && m_ftp.Rename(remote, backupName);
    const TransferType mode = m_ftp.TransferMode();
    m_ftp.SetTransferMode(ttAsciiTransfer);
    const bool ok = SendFile(local, remote);
    m_ftp.SetTransferMode(mode);
    if (ok)
        return true;
    if (error)
        *error = m_ftp.LastErrorString();
    if (backedUp) {
        if (!m_ftp.IsConnected())
            m_ftp.Connect();
        m_ftp.DeleteFile(remote);
        m_ftp.Rename(backupName, remote);
    }
    return false;
}

bool TFtpTransfers::ListRemote(QStringList &dirs, QStringList &files)
{
    dirs.clear();
    files.clear();
    if (m_cancelled)
        return false;
    // Servers leave names that start with "." out of a plain listing; "-a" asks for them, and a
    // server that does not take it is asked again plainly.
    const QString filter = m_ftp.Filter();
    m_ftp.SetFilter(QStringLiteral("-a"));
    bool ok = m_ftp.List();
    m_ftp.SetFilter(filter);
    if (!ok && !m_cancelled)
        ok = m_ftp.List();
    if (!ok)
        return false;
    dirs = m_ftp.GetDirList();
    files = m_ftp.GetFileList();
    return true;
}

int TFtpTransfers::Ask(const QString &name, bool upload)
{
    const QString question = QStringLiteral("This folder already contains a folder called \"") + kv::ShownLocalName(name) + u'"' +
                             QString(kCRLF, 2) + QString(kCRLF, 2) +
                             QStringLiteral("If the files in the existing folder have the same names as files in the folder ") +
                             (upload ? QStringLiteral("you are uploading, do you want to replace the existing files?")
                                     : QStringLiteral("you are downloading, do you want to replace the existing files?"));
    return OnAskFolder ? OnAskFolder(question) : int(faYes);
}

namespace {
// A tree moves byte for byte: every file of a tree walk goes in binary mode, whatever mode the last
// single transfer or listing left the component in; that mode is restored afterwards.
class BinaryMode {
public:
    explicit BinaryMode(TTolvaneFTP &ftp) : m_ftp(ftp), m_old(ftp.TransferMode()) { m_ftp.SetTransferMode(ttBinaryTransfer); }
    ~BinaryMode() { m_ftp.SetTransferMode(m_old); }
    BinaryMode(const BinaryMode &) = delete;
    BinaryMode &operator=(const BinaryMode &) = delete;

private:
    TTolvaneFTP &m_ftp;
    TransferType m_old;
};
} // namespace

int TFtpTransfers::UploadDirTree(QString localFolder)
{
    ResetCounters();
    const BinaryMode binary(m_ftp);
    const QString home = m_ftp.CurrentDirectory();
    QString folder = localFolder;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const QString name = folder.mid(folder.lastIndexOf(u'/') + 1);
    int answer = faNone;
    // The folder the user chose, opened once (a link to it followed, as chosen): every level of the
    // walk is listed, and every file opened, below it. A path Qt handed on that may stand for another
    // folder (a byte that is not UTF-8) is not opened.
    const TFolderBeneath root(kv::NameMayBeAnotherFile(folder) ? QString() : folder);
    if (root.IsOpen() && IsSafeRemoteName(name) && !IsNameSendableOverFtp(name)) {
        LeaveOut(localFolder, lineBreakText(folder));
    } else if (root.IsOpen() && IsSafeRemoteName(name)) {
        int incoming = faNone;
        answer = UploadWalk(root, QString(), name, incoming);
    } else {
        m_failures.append(localFolder);
    }
    if (m_cancelled)
        answer = faCancel;
    m_cancelled = false; // the connection is usable again once the abort is through
    if (!home.isEmpty() && m_ftp.CurrentDirectory() != home)
        m_ftp.ChangeDir(home);
    return answer;
}

void TFtpTransfers::LeaveOut(const QString &path, const QString &text)
{
    m_failures.append(path);
    m_leftOut.append(text);
}

int TFtpTransfers::UploadWalk(const TFolderBeneath &root, const QString &relative, const QString &name, int &incoming)
{
    int answer = faNone;
    if (m_cancelled)
        return answer;
    // Joined as text: QDir::filePath takes a name that begins with ":" for a path of its own.
    const QString folder = relative.isEmpty() ? root.Folder() : JoinPath(root.Folder(), relative);
    // This level as it is now, below the folder's descriptor: a subfolder that became a link since
    // its parent was listed is not gone into.
    const TFolderInside entries = root.List(folder);
    if (!entries.Changed.isEmpty()) {
        LeaveOut(folder, kv::ShownLocalName(folder) + QStringLiteral(" changed while it was being read (it became a link)."));
        return answer;
    }
    // The folders this level does not go into (one that can not be listed or entered), each with
    // why; the folder itself when it is the one that can not be listed.
    for (qsizetype i = 0; i < entries.NotWalked.size(); ++i) {
        const QString path = JoinPath(root.Folder(), entries.NotWalked[i]);
        LeaveOut(path, kv::ShownLocalName(path) + QStringLiteral(" was not walked: ") + entries.NotWalkedWhy.value(i) +
                           u'.');
    }
    if (m_ftp.ChangeDir(name)) {
        if (incoming == faAll) {
            answer = faAll;
        } else {
            answer = Ask(name, true);
            if (answer == faCancel || answer == faAll)
                incoming = answer;
            if (answer == faNo)
                m_ftp.ChangeDir(QStringLiteral(".."));
            if (answer == faNo || answer == faCancel)
                return answer;
        }
    } else {
        if (m_cancelled)
            return answer;
        Caption(QStringLiteral("Creating Directory: ") + kv::ShownLocalName(name));
        if (!m_ftp.MakeDir(name) || !m_ftp.ChangeDir(name)) {
            m_failures.append(folder);
            return answer;
        }
    }
    // From here the remote current folder is the one called name: every way out goes back up.
    // Links out of the folder and links to nothing are never sent: they are told.
    for (const QString &out : entries.Outside) {
        const QString path = JoinPath(root.Folder(), out);
        LeaveOut(path, kv::ShownLocalName(path) + QStringLiteral(" leads out of the folder it was read in."));
    }
    for (const QString &nowhere : entries.Dangling) {
        const QString path = JoinPath(root.Folder(), nowhere);
        LeaveOut(path, kv::ShownLocalName(path) + QStringLiteral(" is a link to nothing."));
    }
    // A link to a file or a folder inside: what it leads to goes up at its own place, the link
    // itself is no file to send.
    for (qsizetype i = 0; i < entries.Aliases.size(); ++i) {
        const QString path = JoinPath(root.Folder(), entries.Aliases[i]);
        const QString target = entries.AliasTargets.value(i);
        LeaveOut(path, kv::ShownLocalName(path) + QStringLiteral(" is a link to ") +
                           kv::ShownLocalName(JoinPath(root.Folder(), target)) +
                           QStringLiteral(", which is sent at its own place, not under this name."));
    }
    QStringList remoteDirs, remoteFiles;
    ListRemote(remoteDirs, remoteFiles);
    auto leafOf = [](const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); };
    for (const QString &sub : entries.Folders) {
        if (m_cancelled || incoming == faCancel)
            break;
        const QString subName = leafOf(sub);
        if (remoteFiles.contains(subName))
            continue;
        if (!IsNameSendableOverFtp(subName)) {
            LeaveOut(sub, lineBreakText(sub));
            continue;
        }
        // A No for a subfolder keeps that folder as it is; it does not stop this folder's files.
        const int a = UploadWalk(root, relative.isEmpty() ? subName : relative + u'/' + subName, subName, incoming);
        if (a == faCancel || a == faAll)
            answer = a;
    }
    if (answer != faNo && answer != faCancel && incoming != faCancel && !m_cancelled) {
        for (const QString &path : entries.Files) {
            if (m_cancelled)
                break;
            const QString fileName = leafOf(path);
            if (remoteFiles.contains(fileName) || remoteDirs.contains(fileName))
                continue;
            // A line break would end the command that names it: the file is named, the rest go on.
            if (!IsNameSendableOverFtp(fileName)) {
                LeaveOut(path, lineBreakText(path));
                continue;
            }
            // Opened once below the folder: only the regular file that lies inside it is sent (a
            // link swapped in since the listing that leads out, a pipe or a device is refused
            // without blocking), under its own name's bytes.
            const TOpenedFile file = root.Open(path);
            if (!file.IsOpen()) {
                if (file.Refusal() != TOpenRefusal::Missing) // one gone since the listing is no failure
                    LeaveOut(path, file.Error());
                continue;
            }
            if (!SendOpened(file, fileName, kv::ShownLocalName(path))) {
                if (m_cancelled) {
                    // The file did not exist on the server before: take away the part that came.
                    m_ftp.DeleteFile(fileName);
                    break;
                }
                m_failures.append(path);
            }
        }
    }
    m_ftp.ChangeDir(QStringLiteral(".."));
    return answer;
}

int TFtpTransfers::DownloadDirTree(QString remotePath, QString localParent)
{
    ResetCounters();
    const BinaryMode binary(m_ftp);
    const QString home = m_ftp.CurrentDirectory();
    QString path = remotePath;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    int answer = faNone;
    // The folder the user chose, opened once: everything of the download is made below it.
    const TFolderBeneath root(localParent);
    if (IsSafeRemoteName(name) && root.IsOpen() && m_ftp.ChangeDir(path)) {
        int incoming = faNone;
        m_remoteFolders = QStringList{m_ftp.CurrentDirectory()};
        answer = DownloadWalk(root, name, name, incoming);
    } else {
        m_failures.append(remotePath);
    }
    if (m_cancelled)
        answer = faCancel;
    m_cancelled = false;
    if (!home.isEmpty())
        m_ftp.ChangeDir(home);
    return answer;
}

int TFtpTransfers::DownloadWalk(const TFolderBeneath &root, const QString &relative, const QString &name,
                                int &incoming)
{
    // The remote current folder is the folder called name; every way out goes back up.
    int answer = faNone;
    // Joined as text: QDir::filePath takes a name that begins with ":" for a path of its own.
    const QString local = JoinPath(root.Folder(), relative);
    struct stat info {};
    const bool there = root.StatEntry(relative, info);
    if (there && !S_ISDIR(info.st_mode)) {
        // A link (never gone through) or a file in the way.
        m_skipped.append(local);
        m_ftp.ChangeDir(QStringLiteral(".."));
        return answer;
    }
    if (there) {
        if (incoming == faAll) {
            answer = faAll;
        } else {
            answer = Ask(name, false);
            if (answer == faCancel || answer == faAll)
                incoming = answer;
            if (answer == faNo || answer == faCancel) {
                m_ftp.ChangeDir(QStringLiteral(".."));
                return answer;
            }
        }
    } else {
        Caption(QStringLiteral("Creating Local Directory: ") + kv::ShownLocalName(name));
        const int made = root.MakeFolders(relative);
        if (made < 0) {
            m_failures.append(local);
            m_ftp.ChangeDir(QStringLiteral(".."));
            return answer;
        }
        ::close(made);
    }
    QStringList remoteDirs, remoteFiles;
    ListRemote(remoteDirs, remoteFiles);
    // The listing's names that are no plain names never reach the lists: they are told here.
    m_skipped += m_ftp.GetRefusedList();
    for (const QString &dirName : std::as_const(remoteDirs)) {
        if (Halted() || incoming == faCancel)
            break;
        if (!IsSafeRemoteName(dirName)) {
            if (dirName != QStringLiteral(".") && dirName != QStringLiteral(".."))
                m_skipped.append(dirName);
            continue;
        }
        // Every walk ends: a folder too deep, or one whose local path the system can not name, is
        // left out before it is changed into (relative counts the downloaded folder as level 0).
        const QString sub = relative + u'/' + dirName;
        const QString subLocal = JoinPath(root.Folder(), sub);
        const TDownloadStop stop = DownloadEntryStop(subLocal, int(sub.count(u'/')));
        if (stop != TDownloadStop::None) {
            LeaveOut(subLocal, DownloadStopText(stop, subLocal));
            continue;
        }
        if (!m_ftp.ChangeDir(dirName))
            continue;
        // The server's own name of the folder changed into: one the walk is inside already (a link
        // back up) is never walked again, and the walk goes back by this level's name, since ".."
        // from there is another folder's parent.
        const QString remote = m_ftp.CurrentDirectory();
        if (!remote.isEmpty() && m_remoteFolders.contains(remote)) {
            LeaveOut(subLocal, DownloadStopText(TDownloadStop::MetBefore, subLocal, remote));
            const QString here = m_remoteFolders.constLast();
            if (here.isEmpty() || !m_ftp.ChangeDir(here)) {
                m_failures.append(local);
                m_lost = true;
            }
            continue;
        }
        m_remoteFolders.append(remote);
        const int a = DownloadWalk(root, sub, dirName, incoming);
        m_remoteFolders.removeLast();
        if (a == faCancel || a == faAll)
            answer = a;
    }
    if (answer != faNo && answer != faCancel && incoming != faCancel && !Halted()) {
        for (const QString &fileName : std::as_const(remoteFiles)) {
            if (Halted())
                break;
            if (!IsSafeRemoteName(fileName)) {
                m_skipped.append(fileName);
                continue;
            }
            // A local entry of that name, of any kind (a link to nothing too), is kept.
            const QString target = relative + u'/' + fileName;
            const QString targetLocal = JoinPath(root.Folder(), target);
            if (const TDownloadStop stop = DownloadEntryStop(targetLocal, 0); stop != TDownloadStop::None) {
                LeaveOut(targetLocal, DownloadStopText(stop, targetLocal));
                continue;
            }
            struct stat existing {};
            if (root.StatEntry(target, existing))
                continue;
            if (!ReceiveInto(root, target, fileName) && !m_cancelled)
                m_failures.append(fileName);
        }
    }
    // A cancelled or lost walk goes back no further: the tree's start changes to where it began.
    if (!Halted())
        m_ftp.ChangeDir(QStringLiteral(".."));
    return answer;
}
