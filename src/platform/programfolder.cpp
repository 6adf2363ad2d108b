#include "platform/programfolder.h"
#include "platform/batchedwrites.h"
#include "platform/localname.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buildpaths.h"

namespace kv {
namespace {

QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString g_programFolder;   // set by SetProgramFolder; empty means userFolder()
QString g_tempFolder;      // this process's private temporary folder, once made

// Makes folder (one level) with mode 0700, or accepts it when it already exists as a real folder
// owned by this user; its mode is then narrowed to 0700.
bool makePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// A folder owned by this user that no one else may enter or list.
bool isUsersAlone(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The folder $XDG_RUNTIME_DIR names, with every link on the way resolved, when that is a folder of
// the user's alone (owner the user, mode 0700), else empty: a runtime folder that another account
// made or can enter is not used. The folder is opened where the links lead (a real folder, no link
// in its place) and what was opened is checked, and is the folder at that path, so that nothing
// put at a name on the way between the look and the check is taken.
QString userRuntimeFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return {};
    char *resolved = ::realpath(QFile::encodeName(runtime).constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray path(resolved);
    std::free(resolved);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat opened {}, named {};
    const bool alone = ::fstat(fd, &opened) == 0 && isUsersAlone(opened) && ::lstat(path.constData(), &named) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    ::close(fd);
    return alone ? QFile::decodeName(path) : QString();
}

QString tempBaseFolder()
{
    const QString home = korvexHome();
    if (!home.isEmpty())
        return withSlash(home) + QStringLiteral("tmp");
    const QString runtime = userRuntimeFolder();
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/korvex6");
    return withSlash(QDir::tempPath()) + QStringLiteral("korvex6-") + QString::number(::getuid());
}

// A folder of this process's own made under a name no one can foresee, for when the usual base
// folder is taken by another account; removed at the end of the run (removePrivateTempFolder).
QString unforeseenTempFolder()
{
    QByteArray name = QFile::encodeName(withSlash(QDir::tempPath()) + QStringLiteral("korvex6-XXXXXX"));
    if (::mkdtemp(name.data()) == nullptr)
        return {};
    return QFile::decodeName(name);
}

bool processIsRunning(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

bool isPrivateFolder(const QString &folder)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && isUsersAlone(st);
}

QString korvexHome()
{
    return QString::fromLocal8Bit(qgetenv("KORVEX_HOME"));
}

QString settingsStorePath()
{
    const QString home = korvexHome();
    if (!home.isEmpty())
        return withSlash(home) + QStringLiteral("registry.db");
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        + QStringLiteral("korvex6/registry.db");
}

QString userFolder()
{
    const QString home = korvexHome();
    if (!home.isEmpty())
        return withSlash(QDir::cleanPath(home));
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        + QStringLiteral("korvex6/");
}

namespace {

// The absolute path with its symbolic links resolved, ending in "/", for a folder that need not
// exist yet: the longest part of it that exists is resolved and the rest appended.
QString resolvedFolder(const QString &folder)
{
    QString existing = QDir::cleanPath(QDir(folder).absolutePath());
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return withSlash(existing + rest);
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    return withSlash(QFileInfo(existing).canonicalFilePath() + rest);
}

} // namespace

// The shipped data is installed in <prefix>/share/korvex6-data (KORVEX_INSTALL_DATA_DIR in
// CMakeLists.txt), the program in <prefix>/bin.
namespace {

QString installedDataFolder(const QString &programDir)
{
    return QDir::cleanPath(programDir + QStringLiteral("/../share/korvex6-data"));
}

// A program in the build tree (the program itself, or a test): it reads the source tree's data.
// An installed program never does, even where the build machine's tree happens to exist.
bool runsFromBuildTree(const QString &programDir)
{
    if (programDir.isEmpty())
        return true; // no application object: a test of the lower libraries
    // The build tree's path is compared as the build wrote it down: an installed program does not
    // so much as look whether that folder exists.
    const QString build = withSlash(QDir::cleanPath(QStringLiteral(KORVEX_BUILD_DIR)));
    return withSlash(QDir::cleanPath(QDir(programDir).absolutePath())).startsWith(build)
        || resolvedFolder(programDir).startsWith(build);
}

struct TDataSearch {
    QString Folder;        // the data folder found, ending in "/"; empty when none
    QStringList LookedIn;  // the folders looked at, in order
    bool IsUserFolder = false; // the installed data was refused: it is the user's folder
};

TDataSearch findDataFolder(const QString &programDir)
{
    TDataSearch search;
    if (!programDir.isEmpty()) {
        const QString installed = installedDataFolder(programDir);
        search.LookedIn << installed;
        // Shipped data that is the user's folder would be read as the defaults and be overwritten
        // by the next install. Any other place is fine, the one inside the other too (no file of
        // one is a file of the other).
        if (QFileInfo(installed).isDir()) {
            if (resolvedFolder(installed) != resolvedFolder(userFolder())) {
                search.Folder = withSlash(installed);
                return search;
            }
            search.IsUserFolder = true;
        }
    }
    if (runsFromBuildTree(programDir)) {
        const QString source = QStringLiteral(KORVEX_SOURCE_DATA_DIR);
        search.LookedIn << source;
        if (QFileInfo(source).isDir())
            search.Folder = withSlash(source);
    }
    return search;
}

QString applicationFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

QString defaultsFolder(const QString &programDir)
{
    return findDataFolder(programDir).Folder;
}

bool runningFromBuildTree()
{
    return runsFromBuildTree(applicationFolder());
}

QString defaultsFolder()
{
    return defaultsFolder(applicationFolder());
}

QString missingDataNotice()
{
    const TDataSearch search = findDataFolder(applicationFolder());
    if (!search.Folder.isEmpty())
        return {};
    QString text = QStringLiteral("Korvex can not find its program data (syntax files, colours, help and pictures). "
                                  "It looked in:\n");
    for (const QString &folder : search.LookedIn)
        text += QStringLiteral("    ") + QDir::toNativeSeparators(folder) + QLatin1Char('\n');
    if (search.IsUserFolder)
        text += QStringLiteral("%1 is also the folder Korvex keeps your own files in (KORVEX_HOME); the program's "
                               "data must be in a folder of its own.\n")
                    .arg(QDir::toNativeSeparators(search.LookedIn.first()));
    text += QStringLiteral("Install Korvex again to bring its data back.");
    return text;
}

QString programFile(const QString &relative)
{
    const QString user = ProgramFolder() + relative;
    if (QFileInfo::exists(user))
        return user;
    const QString programDir = applicationFolder();
    if (const QString defaults = defaultsFolder(programDir); !defaults.isEmpty()) {
        const QString fallback = defaults + relative;
        if (QFileInfo::exists(fallback))
            return fallback;
    }
    // Data generated by the build (the compiled syntax file) when running from the build tree.
    const QString built = QStringLiteral(KORVEX_BUILD_DATA_DIR);
    if (!built.isEmpty() && runsFromBuildTree(programDir) && QFileInfo::exists(withSlash(built) + relative))
        return withSlash(built) + relative;
    return user;
}

bool ensureUserFolders()
{
    const bool user = QDir().mkpath(userFolder());
    const bool store = QDir().mkpath(QFileInfo(settingsStorePath()).absolutePath());
    return user && store;
}

QString privateTempFolder()
{
    if (!g_tempFolder.isEmpty() && QFileInfo(g_tempFolder).isDir())
        return g_tempFolder;
    const QString base = tempBaseFolder();
    QDir().mkpath(QFileInfo(base).absolutePath());
    QString own;
    if (makePrivateFolder(base)) {
        own = base + QStringLiteral("/p") + QString::number(QCoreApplication::applicationPid());
        if (!makePrivateFolder(own))
            return {};
    } else if (korvexHome().isEmpty() && userRuntimeFolder().isEmpty()) {
        // The shared temporary folder's name for this user is held by another account.
        own = unforeseenTempFolder();
        if (own.isEmpty())
            return {};
    } else {
        return {};
    }
    g_tempFolder = withSlash(own);
    return g_tempFolder;
}

QString privateRuntimeFolder()
{
    // The runtime folder is the user's alone already (checked): its sockets go straight into it.
    if (const QString runtime = userRuntimeFolder(); !runtime.isEmpty())
        return withSlash(runtime);
    const QString settings = QFileInfo(settingsStorePath()).absolutePath();
    QDir().mkpath(settings);
    const QString folder = settings + QStringLiteral("/run");
    if (!makePrivateFolder(folder))
        return {};
    return withSlash(folder);
}

void sweepStaleTempFolders()
{
    // Only in a base folder of the user's alone: what another account put in a folder of that name
    // (a link to a folder of the user's) is not the program's to remove.
    const QDir base(tempBaseFolder());
    if (!isPrivateFolder(base.path()))
        return;
    const QStringList entries =
        base.entryList({QStringLiteral("p*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : entries) {
        bool ok = false;
        const qint64 pid = QStringView(name).mid(1).toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid() || processIsRunning(pid))
            continue;
        QDir(base.filePath(name)).removeRecursively();
    }
}

void removePrivateTempFolder()
{
    if (g_tempFolder.isEmpty())
        return;
    QDir(g_tempFolder).removeRecursively();
    g_tempFolder.clear();
}

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of data to fd; false with errno set when a write fails.
bool writeAllTo(int fd, const char *p, qsizetype left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Copies everything from one descriptor to another; false with errno set on failure.
bool copyAll(int from, int to)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!writeAllTo(to, buffer.data(), n))
            return false;
    }
}

// The journal of writes in progress: one small file per write in the folder "journal" of the
// per-user folder, locked (flock) by the process writing while the write runs. It names the
// hidden files the write makes beside its target ("S" a new file being written, "C" the copy of
// the old text of a file written in place, "T" that file) and, once the copy is whole and flushed,
// "R": the target may hold a mix from here on and is put back from the copy when the write never
// ended. recoverInterruptedWrites finishes the entries of writers that are gone.
class WriteJournal {
public:
    WriteJournal()
    {
        const QString folder = journalFolder();
        if (folder.isEmpty())
            return;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = QFile::encodeName(folder + QStringLiteral("/w") + QString::number(::getpid()) + QLatin1Char('-')
                                       + QString::number(QRandomGenerator::global()->generate(), 36));
            m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (m_fd < 0 && errno != EEXIST)
                return;
        }
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            ::unlink(m_path.constData());
            m_fd = -1;
        }
    }
    ~WriteJournal() { finish(); }
    WriteJournal(const WriteJournal &) = delete;
    WriteJournal &operator=(const WriteJournal &) = delete;

    // Adds a line; with durable, it is on disk before this returns. False when the journal could
    // not take it (then a durable step must not go on as if it could be undone).
    bool add(char kind, const QByteArray &path, bool durable)
    {
        if (m_fd < 0)
            return false;
        const QByteArray line = QByteArray(1, kind) + ' ' + path + '\n';
        if (!writeAllTo(m_fd, line.constData(), line.size()))
            return false;
        if (durable) {
            if (::fsync(m_fd) != 0)
                return false;
            if (!m_dirSynced) {
                syncFolder(QFile::decodeName(m_path));
                m_dirSynced = true;
            }
        }
        return true;
    }
    // Empties the journal for the next write of a batch: the last one is over.
    void restart()
    {
        if (m_fd >= 0 && ::ftruncate(m_fd, 0) == 0)
            ::lseek(m_fd, 0, SEEK_SET);
    }
    void finish()
    {
        if (m_fd < 0)
            return;
        ::unlink(m_path.constData());
        ::close(m_fd);
        m_fd = -1;
    }
    // Leaves the entry for the next start to finish (the write could not be undone now).
    void leave()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    static QString journalFolder()
    {
        const QString folder = withSlash(userFolder()) + QStringLiteral("journal");
        QDir().mkpath(QFileInfo(folder).absolutePath());
        return makePrivateFolder(folder) ? folder : QString();
    }
    static void syncFolder(const QString &file)
    {
        const int dirFd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_dirSynced = false;
};

// The hidden names the writes make: "<folder>/.<name>.kvsave-<n>" and "<folder>/.<name>.kvcopy-<n>".
bool isOurHiddenFile(const QByteArray &path, const char *kind)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    return name.startsWith('.') && name.contains(kind) && !name.contains('\n');
}

// Writes all of data at offset; false with errno set when a write fails.
bool pwriteAll(int fd, const char *p, qsizetype left, off_t offset)
{
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(left), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
        offset += n;
    }
    return true;
}

// Copies the whole of one descriptor over another from its start, with pwrite, and cuts it there.
bool restoreFrom(int from, int to)
{
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!pwriteAll(to, buffer.data(), n, at))
            return false;
        at += n;
    }
    return ::ftruncate(to, at) == 0 && ::fsync(to) == 0;
}

// A file with other hard links is written in place, so that every name keeps seeing the same file:
// first a copy of the old text goes beside it and is flushed, then the file is rewritten; if that
// fails, the old text is put back from the copy, which is kept when even that fails. The file is the
// entry name of the folder open as dirFd, and only while it is still the file seen (same device and
// inode): a file put in its place meanwhile is not written.
bool writeInPlace(const QString &path, int dirFd, const QByteArray &folderName, const QByteArray &name,
                  const struct stat &seen, const FileProducer &produce, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray targetName = folderName + '/' + name;
    const int old = ::openat(dirFd, name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (old < 0)
        return fail(QStringLiteral("Cannot open %1: %2").arg(path, errnoText(errno)));
    struct stat opened {};
    if (::fstat(old, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino
        || !S_ISREG(opened.st_mode)) {
        ::close(old);
        return fail(QStringLiteral("%1 was left as it was: it changed while it was being written").arg(path));
    }
    WriteJournal journal;
    QByteArray copyName, copyLeaf;
    int copy = -1;
    for (int attempt = 0; attempt < 100 && copy < 0; ++attempt) {
        copyLeaf = '.' + name + ".kvcopy-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        copyName = folderName + '/' + copyLeaf;
        // The journal names the copy before it exists, so that a copy left by a kill is swept.
        if (!journal.add('T', targetName, false) || !journal.add('C', copyName, true)) {
            ::close(old);
            return fail(QStringLiteral("Cannot keep a journal of the write of %1").arg(path));
        }
        copy = ::openat(dirFd, copyLeaf.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (copy < 0 && errno != EEXIST)
            break;
    }
    const QString folder = DecodeLocalName(folderName);
    if (copy < 0) {
        const int saved = errno;
        ::close(old);
        return fail(QStringLiteral("Cannot create a file in %1: %2").arg(folder, errnoText(saved)));
    }
    // From "R" on, a write that never ends is undone from the copy on the next start.
    if (!copyAll(old, copy) || ::fsync(copy) != 0 || !journal.add('R', copyName, true)) {
        const int saved = errno;
        ::close(old);
        ::close(copy);
        ::unlinkat(dirFd, copyLeaf.constData(), 0);
        return fail(QStringLiteral("Cannot copy %1 before writing it: %2").arg(path, errnoText(saved)));
    }
    qsizetype total = 0;
    bool written = true;
    try {
        written = produce([&](const char *p, qsizetype n) {
            const off_t at = total;
            total += n;
            return pwriteAll(old, p, n, at);
        });
    } catch (...) {
        written = false;
        errno = EIO;
    }
    written = written && ::ftruncate(old, total) == 0 && ::fsync(old) == 0;
    const QString keptIn = DecodeLocalName(copyName);
    if (written) {
        const bool closed = ::close(old) == 0;
        const int saved = errno;
        ::close(copy);
        if (closed) {
            ::unlinkat(dirFd, copyLeaf.constData(), 0);
            if (error)
                error->clear();
            return true;
        }
        journal.finish();
        return fail(QStringLiteral("Cannot write %1: %2; the old text is kept in %3").arg(path, errnoText(saved), keptIn));
    }
    const int saved = errno;
    const bool restored = restoreFrom(copy, old);
    ::close(old);
    ::close(copy);
    if (restored) {
        ::unlinkat(dirFd, copyLeaf.constData(), 0);
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(saved)));
    }
    journal.leave();
    return fail(QStringLiteral("Cannot write %1: %2; the old text is kept in %3").arg(path, errnoText(saved), keptIn));
}

} // namespace

// The open batch of this thread: its journal (one entry, emptied before each write) and what its
// writes left to flush.
struct TBatchedWrites::TState {
    WriteJournal journal;
    // Each file by its name, with the device and inode of the file written there.
    QHash<QByteArray, std::pair<dev_t, ino_t>> files;
    QSet<QByteArray> folders;
};

namespace {
thread_local TBatchedWrites::TState *t_batch = nullptr;
} // namespace

TBatchedWrites::TBatchedWrites()
{
    if (t_batch)
        return;
    m_state = new TState;
    t_batch = m_state;
}

TBatchedWrites::~TBatchedWrites()
{
    if (!m_state)
        return;
    Finish();
    t_batch = nullptr;
    delete m_state;
}

bool TBatchedWrites::Finish(QString *error)
{
    if (!m_state)
        return true;
    QString why;
    auto failed = [&why](const QByteArray &name) {
        if (why.isEmpty())
            why = QStringLiteral("Cannot flush %1: %2").arg(QFile::decodeName(name), errnoText(errno));
    };
    // Each file is opened again by its name, which others may have given to another entry since: it
    // is opened without following a link or blocking (a pipe put there never holds the flush), and
    // flushed only when it is still the file written. Another there has nothing of the batch to flush.
    const auto openWritten = [](const QByteArray &name, const std::pair<dev_t, ino_t> &written) {
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != written.first ||
                        st.st_ino != written.second)) {
            ::close(fd);
            errno = ENOENT;
            return -1;
        }
        return fd;
    };
    // All the files' data goes to the disk together first, then each is waited for: the later
    // flushes find their data and the journal's commit already done.
    for (auto it = m_state->files.cbegin(); it != m_state->files.cend(); ++it) {
        const int fd = openWritten(it.key(), it.value());
        if (fd < 0)
            continue;
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    }
    for (auto it = m_state->files.cbegin(); it != m_state->files.cend(); ++it) {
        const int fd = openWritten(it.key(), it.value());
        if (fd < 0) {
            // A file removed or replaced since it was written has nothing to flush.
            if (errno != ENOENT && errno != ELOOP && errno != ENXIO)
                failed(it.key());
            continue;
        }
        if (::fsync(fd) != 0)
            failed(it.key());
        ::close(fd);
    }
    for (const QByteArray &name : std::as_const(m_state->folders)) {
        const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            failed(name);
        if (fd >= 0)
            ::close(fd);
    }
    m_state->files.clear();
    m_state->folders.clear();
    if (error)
        *error = why;
    return why.isEmpty();
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    return writeFileAtomically(path, [&](const FileChunkSink &sink) { return sink(data.constData(), data.size()); }, error);
}

bool writeFileAtomically(const QString &path, const FileProducer &produce, QString *error)
{
    // Follow a symbolic link so that the link stays and its target gets the new text.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        target = resolved.isEmpty() ? info.symLinkTarget() : resolved;
    }
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    const int dirFd = ::open(EncodeLocalName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (error)
            *error = QStringLiteral("Cannot create a file in %1: %2").arg(folder, errnoText(errno));
        return false;
    }
    TWriteEntry entry;
    entry.Folder = dirFd;
    entry.FolderName = EncodeLocalName(folder);
    entry.Name = EncodeLocalName(targetInfo.fileName());
    entry.Shown = path;
    const bool written = writeFileAtomicallyAt(entry, produce, error);
    ::close(dirFd);
    return written;
}

bool writeFileAtomicallyAt(const TWriteEntry &entry, const FileProducer &produce, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString &path = entry.Shown;
    const QString folder = DecodeLocalName(entry.FolderName);
    const int dirFd = entry.Folder;
    const QByteArray &name = entry.Name;
    const QByteArray targetName = entry.FolderName + '/' + name;
    // Is the entry still the file it was when it was read?
    auto unchanged = [&entry](const struct stat &now, bool there) {
        if (!entry.Expected)
            return true;
        return there && now.st_dev == entry.Expected->st_dev && now.st_ino == entry.Expected->st_ino;
    };

    mode_t mode = 0666;
    struct stat st {};
    const bool existed = ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!unchanged(st, existed))
        return fail(QStringLiteral("%1 was left as it was: it changed while it was being read").arg(path));
    if (existed && S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 is a folder").arg(path));
    if (existed && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        // A new file, or one that takes the place of what is no file (a link is replaced, not followed).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (entry.Mode >= 0)
        mode = mode_t(entry.Mode);

    if (existed && S_ISREG(st.st_mode) && st.st_nlink > 1)
        return writeInPlace(path, dirFd, entry.FolderName, name, st, produce, error);

    QByteArray tempName, tempLeaf;
    int fd = -1;
    // The new file is named in the journal first: one left by a kill is swept on the next start.
    // A batch keeps one journal entry for all its writes.
    TBatchedWrites::TState *const batch = t_batch;
    std::optional<WriteJournal> ownJournal;
    if (batch)
        batch->journal.restart();
    else
        ownJournal.emplace();
    WriteJournal &journal = batch ? batch->journal : *ownJournal;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempLeaf = '.' + name + ".kvsave-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        tempName = entry.FolderName + '/' + tempLeaf;
        journal.add('S', tempName, false);
        fd = ::openat(dirFd, tempLeaf.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(QStringLiteral("Cannot create a file in %1: %2").arg(folder, errnoText(errno)));
    }
    if (fd < 0)
        return fail(QStringLiteral("Cannot create a file in %1").arg(folder));

    auto abandon = [&](const QString &why) {
        const int saved = errno;
        ::close(fd);
        ::unlinkat(dirFd, tempLeaf.constData(), 0);
        return fail(why + QStringLiteral(": ") + errnoText(saved));
    };

    bool produced = false;
    try {
        produced = produce([&](const char *p, qsizetype n) { return writeAllTo(fd, p, n); });
    } catch (...) {
        ::close(fd);
        ::unlinkat(dirFd, tempLeaf.constData(), 0);
        throw;
    }
    if (!produced)
        return abandon(QStringLiteral("Cannot write %1").arg(path));
    if (::fchmod(fd, mode) != 0)
        return abandon(QStringLiteral("Cannot set the mode of %1").arg(path));
    if (!batch && ::fsync(fd) != 0)
        return abandon(QStringLiteral("Cannot flush %1").arg(path));
    // Looked at once more just before the rename: a file swapped in meanwhile keeps its place.
    const bool stillThere = ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const auto changed = [&] {
        ::close(fd);
        ::unlinkat(dirFd, tempLeaf.constData(), 0);
        return fail(QStringLiteral("%1 was left as it was: it changed while it was being read").arg(path));
    };
    if (!unchanged(st, stillThere))
        return changed();
    bool replaced = false;
    if (entry.Expected) {
        // The new file and the entry trade places in one step, and what came out is looked at: an
        // entry put there in the moment since the look above goes back to its place, unharmed.
        if (::renameat2(dirFd, tempLeaf.constData(), dirFd, name.constData(), RENAME_EXCHANGE) == 0) {
            struct stat out {};
            const bool there = ::fstatat(dirFd, tempLeaf.constData(), &out, AT_SYMLINK_NOFOLLOW) == 0;
            if (!unchanged(out, there)) {
                ::renameat2(dirFd, tempLeaf.constData(), dirFd, name.constData(), RENAME_EXCHANGE);
                return changed();
            }
            ::unlinkat(dirFd, tempLeaf.constData(), 0); // the old file
            replaced = true;
        } else if (errno != EINVAL && errno != ENOSYS) {
            const int saved = errno;
            ::close(fd);
            ::unlinkat(dirFd, tempLeaf.constData(), 0);
            return fail(QStringLiteral("Cannot replace %1: %2").arg(path, errnoText(saved)));
        }
        // A file system that can not trade places takes the plain rename below.
    }
    if (!replaced && ::renameat(dirFd, tempLeaf.constData(), dirFd, name.constData()) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlinkat(dirFd, tempLeaf.constData(), 0);
        return fail(QStringLiteral("Cannot replace %1: %2").arg(path, errnoText(saved)));
    }
    struct stat written {};
    ::fstat(fd, &written);
    if (entry.Written) {
        ::lseek(fd, 0, SEEK_SET);
        *entry.Written = fd;
    } else if (::close(fd) != 0) {
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(errno)));
    }
    if (batch) {
        // The batch flushes the file (while its name still holds it) and its folder at its end.
        batch->files.insert(targetName, {written.st_dev, written.st_ino});
        batch->folders.insert(entry.FolderName);
        if (error)
            error->clear();
        return true;
    }
    // Make the rename itself durable.
    ::fsync(dirFd);
    if (error)
        error->clear();
    return true;
}

void recoverInterruptedWrites()
{
    const QString folder = WriteJournal::journalFolder();
    if (folder.isEmpty())
        return;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : entries) {
        const QByteArray entryPath = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(entryPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A writer still at work holds its entry.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QByteArray text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1 << 20);)
            text.append(buffer, n);
        QByteArray target, restoreCopy;
        QList<QByteArray> made;
        for (const QByteArray &line : text.split('\n')) {
            if (line.size() < 3 || line[1] != ' ')
                continue;
            const QByteArray path = line.mid(2);
            if (line[0] == 'T')
                target = path;
            else if (line[0] == 'R' && isOurHiddenFile(path, ".kvcopy-"))
                restoreCopy = path;
            else if ((line[0] == 'C' && isOurHiddenFile(path, ".kvcopy-")) || (line[0] == 'S' && isOurHiddenFile(path, ".kvsave-")))
                made.append(path);
        }
        bool done = true;
        if (!restoreCopy.isEmpty() && !target.isEmpty()) {
            // The write in place may have stopped half way: the old text goes back.
            const int copy = ::open(restoreCopy.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (copy >= 0) {
                const int into = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
                // A target that is gone has nothing to put back.
                done = into >= 0 ? restoreFrom(copy, into) : errno == ENOENT;
                if (into >= 0)
                    ::close(into);
                ::close(copy);
            }
        }
        if (done) {
            for (const QByteArray &path : std::as_const(made))
                ::unlink(path.constData());
            ::unlink(entryPath.constData());
        }
        ::close(fd);
    }
}

} // namespace kv

QString ProgramFolder()
{
    return kv::g_programFolder.isEmpty() ? kv::userFolder() : kv::g_programFolder;
}

void SetProgramFolder(const QString &folder)
{
    kv::g_programFolder = folder.isEmpty() ? QString() : kv::withSlash(folder);
}
