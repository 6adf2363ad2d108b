#include "net/transfers.h"

#include "core/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

// Creates a new hidden file in folder, readable as the user's files are (mode 0666 less the umask),
// and answers its path; empty when none could be made.
QString NewPartFile(const QString &folder)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + QStringLiteral("/.~kv%1.part").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                             QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// A local path exists as anything at all, a dangling link included.
bool LocalEntryExists(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

} // namespace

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
}

bool TFtpTransfers::SendFile(QString local, QString remote)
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
        ok = m_ftp.Put(local, remote);
    }
    m_transferring = false;
    if (ok) {
        ++m_filesDone;
        m_bytesDone += QFileInfo(local).size();
    }
    return ok;
}

bool TFtpTransfers::ReceiveFile(QString local, QString remote)
{
    m_direction = tdDownload;
    const QString part = NewPartFile(QFileInfo(local).absolutePath());
    if (part.isEmpty())
        return false;
    m_transferring = true;
    if (OnProgress)
        OnProgress(tdDownload, remote, 0);
    bool ok;
    {
        ProgressHook hook(m_ftp, [&](qint64 bytes) {
            if (OnProgress)
                OnProgress(tdDownload, remote, bytes);
        });
        ok = m_ftp.Get(part, remote);
    }
    m_transferring = false;
    if (ok && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(local).constData()) == 0) {
        ++m_filesDone;
        m_bytesDone += QFileInfo(local).size();
        return true;
    }
    QFile::remove(part);
    return false;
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
    const QString question = QStringLiteral("This folder already contains a folder called \"") + name + u'"' +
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
    int incoming = faNone;
    if (!QFileInfo(localFolder).isDir())
        m_failures.append(localFolder);
    int answer = UploadWalk(localFolder, incoming);
    if (m_cancelled)
        answer = faCancel;
    m_cancelled = false; // the connection is usable again once the abort is through
    if (!home.isEmpty() && m_ftp.CurrentDirectory() != home)
        m_ftp.ChangeDir(home);
    return answer;
}

int TFtpTransfers::UploadWalk(const QString &localFolder, int &incoming)
{
    int answer = faNone;
    QString folder = localFolder;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink() || m_cancelled)
        return answer;
    const QString name = info.fileName();
    if (!IsSafeRemoteName(name))
        return answer;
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
        Caption(QStringLiteral("Creating Directory: ") + name);
        if (!m_ftp.MakeDir(name) || !m_ftp.ChangeDir(name)) {
            m_failures.append(folder);
            return answer;
        }
    }
    // From here the remote current folder is the one called name: every way out goes back up.
    QStringList remoteDirs, remoteFiles;
    ListRemote(remoteDirs, remoteFiles);
    QDir dir(folder);
    const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                                                       QDir::Name);
    for (const QFileInfo &sub : subfolders) {
        if (m_cancelled || incoming == faCancel)
            break;
        if (!sub.exists() || remoteFiles.contains(sub.fileName()))
            continue;
        // A No for a subfolder keeps that folder as it is; it does not stop this folder's files.
        const int a = UploadWalk(sub.absoluteFilePath(), incoming);
        if (a == faCancel || a == faAll)
            answer = a;
    }
    if (answer != faNo && answer != faCancel && incoming != faCancel && !m_cancelled) {
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &file : files) {
            if (m_cancelled)
                break;
            const QString fileName = file.fileName();
            if (!file.exists() || remoteFiles.contains(fileName) || remoteDirs.contains(fileName))
                continue;
            if (!SendFile(file.absoluteFilePath(), fileName)) {
                if (m_cancelled) {
                    // The file did not exist on the server before: take away the part that came.
                    m_ftp.DeleteFile(fileName);
                    break;
                }
                m_failures.append(file.absoluteFilePath());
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
    if (IsSafeRemoteName(name) && QFileInfo(localParent).isDir() && m_ftp.ChangeDir(path)) {
        int incoming = faNone;
        answer = DownloadWalk(name, localParent, incoming);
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

int TFtpTransfers::DownloadWalk(const QString &name, const QString &localParent, int &incoming)
{
    // The remote current folder is the folder called name; every way out goes back up.
    int answer = faNone;
    // Joined as text: QDir::filePath takes a name that begins with ":" for a path of its own.
    const QString local = JoinPath(localParent, name);
    const QFileInfo info(local);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        m_skipped.append(local);
        m_ftp.ChangeDir(QStringLiteral(".."));
        return answer;
    }
    if (info.isDir()) {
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
        Caption(QStringLiteral("Creating Local Directory: ") + name);
        if (!QDir().mkdir(local)) {
            m_failures.append(local);
            m_ftp.ChangeDir(QStringLiteral(".."));
            return answer;
        }
    }
    QStringList remoteDirs, remoteFiles;
    ListRemote(remoteDirs, remoteFiles);
    // The listing's names that are no plain names never reach the lists: they are told here.
    m_skipped += m_ftp.GetRefusedList();
    for (const QString &dirName : std::as_const(remoteDirs)) {
        if (m_cancelled || incoming == faCancel)
            break;
        if (!IsSafeRemoteName(dirName)) {
            if (dirName != QStringLiteral(".") && dirName != QStringLiteral(".."))
                m_skipped.append(dirName);
            continue;
        }
        if (m_ftp.ChangeDir(dirName)) {
            const int a = DownloadWalk(dirName, local, incoming);
            if (a == faCancel || a == faAll)
                answer = a;
        }
    }
    if (answer != faNo && answer != faCancel && incoming != faCancel && !m_cancelled) {
        for (const QString &fileName : std::as_const(remoteFiles)) {
            if (m_cancelled)
                break;
            if (!IsSafeRemoteName(fileName)) {
                m_skipped.append(fileName);
                continue;
            }
            const QString target = JoinPath(local, fileName);
            if (LocalEntryExists(target))
                continue;
            if (!ReceiveFile(target, fileName) && !m_cancelled)
                m_failures.append(fileName);
        }
    }
    m_ftp.ChangeDir(QStringLiteral(".."));
    return answer;
}
