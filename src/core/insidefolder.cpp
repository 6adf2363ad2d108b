#include "core/insidefolder.h"

#include "core/fileutils.h"
#include "core/previewfiles.h"
#include "core/wholefile.h"
#include "platform/localname.h"
#include "platform/readlimit.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The path made absolute as it stands: its ".." parts are left for the system, which takes them
// from where a link before them leads, as opening the path does.
QString absoluteAsWritten(const QString &path)
{
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
}

QByteArray localBytes(const QString &path) { return kv::EncodeLocalName(absoluteAsWritten(path)); }

bool entryStat(const QString &path, struct stat &st)
{
    return ::lstat(localBytes(path).constData(), &st) == 0;
}

// realpath on the name's bytes; empty when it does not resolve.
QByteArray resolvedBytes(const QByteArray &path)
{
    char buffer[PATH_MAX];
    if (path.isEmpty() || !::realpath(path.constData(), buffer))
        return {};
    return QByteArray(buffer);
}

bool isBelowBytes(const QByteArray &resolved, const QByteArray &folder)
{
    if (resolved.isEmpty() || folder.isEmpty())
        return false;
    if (resolved == folder)
        return true;
    return resolved.startsWith(folder == "/" ? folder : folder + '/');
}

// The part of resolved below folder ("a/b.htm"); empty for the folder itself.
QByteArray bytesBelow(const QByteArray &resolved, const QByteArray &folder)
{
    if (resolved == folder)
        return {};
    return resolved.mid(folder == "/" ? 1 : folder.size() + 1);
}

bool isBelow(const QString &resolved, const QString &resolvedFolder)
{
    return isBelowBytes(kv::EncodeLocalName(resolved), kv::EncodeLocalName(resolvedFolder));
}

QString errnoMessage(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Opens one part of a path below dirFd without following a link: a folder, or (last) the file.
int openFolderPart(int dirFd, const QByteArray &part)
{
    return ::openat(dirFd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The parts of a relative name, each one a name of its own ("." and empty parts dropped), as views
// into relative, which must outlive them: a walk that looks up many deep paths copies no part it
// already holds. False for a ".." part, which no walk below a folder takes (the parts before it are
// given).
bool splitPartViews(QByteArrayView relative, QList<QByteArrayView> &parts)
{
    parts.reserve(parts.size() + std::count(relative.begin(), relative.end(), '/') + 1);
    const char *at = relative.data();
    const char *const end = at + relative.size();
    while (at < end) {
        const char *slash = static_cast<const char *>(std::memchr(at, '/', size_t(end - at)));
        if (!slash)
            slash = end;
        const qsizetype size = slash - at;
        const bool dot = size == 1 && at[0] == '.', dotDot = size == 2 && at[0] == '.' && at[1] == '.';
        if (dotDot)
            return false;
        if (size > 0 && !dot)
            parts << QByteArrayView(at, size);
        if (slash == end)
            break;
        at = slash + 1;
    }
    return true;
}

// The same as names of their own.
bool splitParts(const QByteArray &relative, QList<QByteArray> &parts)
{
    QList<QByteArrayView> views;
    const bool below = splitPartViews(relative, views);
    for (const QByteArrayView part : std::as_const(views))
        parts << part.toByteArray();
    return below;
}

TOpenRefusal refusalOfOpenError(int code)
{
    switch (code) {
    case ENOENT:
        return TOpenRefusal::Missing;
    case ELOOP:
    case ENOTDIR:
        // O_NOFOLLOW met a link, or a folder on the way is a file now: the path changed since it
        // was resolved.
        return TOpenRefusal::Changed;
    case ENXIO:
    case ENODEV:
    case EISDIR:
        return TOpenRefusal::NotAFile; // a socket, a device without its driver, a folder
    default:
        return TOpenRefusal::Unreadable;
    }
}

constexpr int kFileOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

} // namespace

// --- paths ------------------------------------------------------------------------------------------

QString ResolvedPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QByteArray resolved = resolvedBytes(localBytes(path));
    return resolved.isEmpty() ? QString() : kv::DecodeLocalName(resolved);
}

bool IsPathInsideFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    return isBelowBytes(resolvedBytes(localBytes(path)), resolvedBytes(localBytes(folder)));
}

bool IsDanglingLink(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && entryStat(path, st) && S_ISLNK(st.st_mode) && ResolvedPath(path).isEmpty();
}

bool EntryExists(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && entryStat(path, st);
}

bool IsWriteInsideFolder(const QString &path, const QString &folder)
{
    const QString resolvedFolder = ResolvedPath(folder);
    if (resolvedFolder.isEmpty())
        return false;
    QString part = absoluteAsWritten(path);
    for (;;) {
        struct stat st {};
        if (entryStat(part, st)) {
            // The deepest part that is there: a link to nothing would be made by the write.
            return isBelow(ResolvedPath(part), resolvedFolder);
        }
        const qsizetype slash = part.lastIndexOf(u'/');
        if (slash <= 0)
            return false;
        part.truncate(slash);
    }
}

QString NameBelowFolder(const QString &path, const QString &root)
{
    const QString cleaned = QDir::cleanPath(absoluteAsWritten(path));
    const QString base = QDir::cleanPath(absoluteAsWritten(root));
    if (!base.isEmpty() && cleaned.startsWith(base == u"/"_s ? base : base + u'/'))
        return cleaned.mid(base == u"/"_s ? 1 : base.size() + 1);
    return cleaned;
}

TFolderInside ListFolderInside(const QString &folder, const QString &root)
{
    return TFolderBeneath(root).List(folder);
}

// --- an opened file ---------------------------------------------------------------------------------

TOpenedFile::TOpenedFile(TOpenedFile &&other) noexcept { *this = std::move(other); }

TOpenedFile &TOpenedFile::operator=(TOpenedFile &&other) noexcept
{
    if (this == &other)
        return *this;
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_folderFd = std::exchange(other.m_folderFd, -1);
    m_folderName = std::move(other.m_folderName);
    m_name = std::move(other.m_name);
    m_path = std::move(other.m_path);
    m_info = other.m_info;
    m_refusal = other.m_refusal;
    m_errno = other.m_errno;
    return *this;
}

TOpenedFile::~TOpenedFile() { close(); }

void TOpenedFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_fd = m_folderFd = -1;
}

TOpenedFile TOpenedFile::refused(TOpenRefusal why, const QString &path, int error)
{
    TOpenedFile file;
    file.m_refusal = why;
    file.m_path = path;
    file.m_errno = error;
    return file;
}

QString TOpenedFile::Error() const
{
    const QString name = kv::ShownLocalName(m_path);
    switch (m_refusal) {
    case TOpenRefusal::None:
        return {};
    case TOpenRefusal::Missing:
        return name + u" not found."_s;
    case TOpenRefusal::Outside:
        return name + u" leads out of the folder it was read in."_s;
    case TOpenRefusal::Dangling:
        return name + u" is a link to nothing."_s;
    case TOpenRefusal::NotAFile:
        return name + u" is not a file (a folder, a pipe, a device or a socket)."_s;
    case TOpenRefusal::Changed:
        return name + u" changed while it was being read (a part of its path became a link)."_s;
    case TOpenRefusal::Unreadable:
        break;
    }
    return errnoMessage(m_errno ? m_errno : EACCES) + u" : "_s + name;
}

bool TOpenedFile::CopyTo(const kv::FileChunkSink &sink, QString *error) const
{
    if (m_fd < 0) {
        if (error)
            *error = Error();
        return false;
    }
    // One buffer for every copy this thread makes, never cleared: a copy of many small files
    // allocates nothing.
    constexpr size_t kCopyBuffer = 1 << 20;
    thread_local const std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buffer.get(), kCopyBuffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = errnoMessage(errno) + u" : "_s + kv::ShownLocalName(m_path);
            return false;
        }
        if (n == 0)
            return true;
        if (!sink(buffer.get(), n)) {
            if (error)
                *error = u"Cannot copy "_s + kv::ShownLocalName(m_path);
            return false;
        }
        at += n;
    }
}

bool TOpenedFile::ReadAll(QByteArray &bytes, QString *error) const
{
    if (m_fd < 0) {
        if (error)
            *error = Error();
        return false;
    }
    const qint64 size = Size();
    // The file's name is made for the message only.
    if (const qint64 limit = kv::ReadableFileLimit(); size > limit)
        return kv::FileFitsInMemory(kv::ShownLocalName(m_path), size, limit, error);
    QByteArray data;
    try {
        data.resize(qsizetype(size));
    } catch (const std::bad_alloc &) {
        if (error)
            *error = kv::NoMemoryToReadText(m_path, size);
        return false;
    }
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, data.data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = errnoMessage(errno) + u" : "_s + kv::ShownLocalName(m_path);
            return false;
        }
        if (n == 0)
            break; // cut short since it was opened: what is there is read
        done += n;
    }
    data.truncate(qsizetype(done));
    bytes = std::move(data);
    if (error)
        error->clear();
    return true;
}

bool TOpenedFile::WriteBack(const QByteArray &bytes, QString *error, TOpenedFile *reopened) const
{
    if (m_fd < 0 || m_folderFd < 0) {
        if (error)
            *error = m_fd < 0 ? Error() : kv::ShownLocalName(m_path) + u" was opened to be read, not written."_s;
        return false;
    }
    int written = -1;
    kv::TWriteEntry entry;
    entry.Folder = m_folderFd;
    entry.FolderName = m_folderName;
    entry.Name = m_name;
    entry.Shown = kv::ShownLocalName(m_path);
    // Written only over the file opened, with the size and modification time it had then: a write
    // since is not written over. Its change time is not looked at: a rename of the entry (which
    // changes it) leaves its text as it was.
    struct stat expected = m_info;
    expected.st_ctim = {};
    entry.Expected = &expected;
    entry.Written = reopened ? &written : nullptr;
    if (!kv::writeFileAtomicallyAt(entry, [&](const kv::FileChunkSink &sink) { return sink(bytes.constData(), bytes.size()); },
                                   error))
        return false;
    if (reopened) {
        TOpenedFile now;
        now.m_fd = written;
        now.m_folderFd = ::fcntl(m_folderFd, F_DUPFD_CLOEXEC, 0);
        now.m_folderName = m_folderName;
        now.m_name = m_name;
        now.m_path = m_path;
        ::fstat(written, &now.m_info);
        *reopened = std::move(now);
    }
    return true;
}

TOpenedFile OpenRegularFile(const QString &path)
{
    if (path.isEmpty())
        return TOpenedFile::refused(TOpenRefusal::Missing, path);
    const QByteArray name = localBytes(path);
    // The folder first, by its own path; then the file in it, its link followed when it is one (the
    // user named it), without blocking.
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folderName = slash == 0 ? QByteArray("/") : name.left(slash);
    const QByteArray leaf = name.mid(slash + 1);
    const int dirFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return TOpenedFile::refused(errno == ENOENT ? TOpenRefusal::Missing : TOpenRefusal::Unreadable, path, errno);
    const int fd = ::openat(dirFd, leaf.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int saved = errno;
        ::close(dirFd);
        struct stat st {};
        if (saved == ENOENT && entryStat(path, st) && S_ISLNK(st.st_mode))
            return TOpenedFile::refused(TOpenRefusal::Dangling, path);
        return TOpenedFile::refused(saved == ENOENT ? TOpenRefusal::Missing
                                    : saved == ENXIO || saved == EISDIR ? TOpenRefusal::NotAFile
                                                                        : TOpenRefusal::Unreadable,
                                    path, saved);
    }
    TOpenedFile file;
    file.m_fd = fd;
    file.m_path = path;
    if (::fstat(fd, &file.m_info) != 0 || !S_ISREG(file.m_info.st_mode)) {
        ::close(dirFd);
        return TOpenedFile::refused(TOpenRefusal::NotAFile, path);
    }
    // A link is written back where it leads: the file's own folder and name.
    struct stat st {};
    if (::fstatat(dirFd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        ::close(dirFd);
        const QByteArray resolved = resolvedBytes(name);
        const qsizetype cut = resolved.lastIndexOf('/');
        const QByteArray realFolder = cut == 0 ? QByteArray("/") : resolved.left(cut);
        file.m_folderFd = ::open(realFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        file.m_folderName = realFolder;
        file.m_name = resolved.mid(cut + 1);
    } else {
        file.m_folderFd = dirFd;
        file.m_folderName = folderName;
        file.m_name = leaf;
    }
    ::fcntl(fd, F_SETFL, O_RDONLY);
    return file;
}

// --- the folders kept for walks ---------------------------------------------------------------------

namespace {

struct TFolderIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
};

std::mutex &keptLock()
{
    static std::mutex lock;
    return lock;
}

QHash<QString, TFolderIdentity> &keptFolders()
{
    static QHash<QString, TFolderIdentity> kept;
    return kept;
}

// The name a folder is kept under: as written, made absolute and cleaned (a matter of its text: the
// name is compared, never opened, in this form).
QString keptKey(const QString &folder) { return QDir::cleanPath(absoluteAsWritten(folder)); }

std::optional<TFolderIdentity> keptIdentity(const QString &folder)
{
    const std::lock_guard guard(keptLock());
    const auto kept = keptFolders().constFind(keptKey(folder));
    if (kept == keptFolders().constEnd())
        return std::nullopt;
    return *kept;
}

} // namespace

bool KeepFolderIdentity(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const int fd = ::open(localBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!known)
        return false;
    const std::lock_guard guard(keptLock());
    keptFolders().insert(keptKey(folder), {st.st_dev, st.st_ino});
    return true;
}

void ForgetFolderIdentity(const QString &folder)
{
    const std::lock_guard guard(keptLock());
    keptFolders().remove(keptKey(folder));
}

// --- a folder walked from inside --------------------------------------------------------------------

namespace {

// At most this many folders of the path walked are kept open at once: the deepest ones. One above
// them is opened again, from the nearest one still open, when the walk comes back up to it. A few
// dozen make a deep walk as cheap as a flat one and leave room below a low limit of descriptors
// (ulimit -n 256) for several walks at once and the files they hold open.
constexpr size_t kKeptFolderDescriptors = 24;

// The longest folder path a walk goes into: a file in it ("/x") must still fit the system's limit
// on a path (PATH_MAX, with its closing NUL). Folders of one-byte names reach about 2,000 levels
// within it, so that a chain of folders that keeps growing below a walk is walked to there, named,
// and left; the walk ends.
constexpr qsizetype kLongestFolderPath = PATH_MAX - 3;

QByteArray joinedBytes(const QByteArray &folder, const QByteArray &name)
{
    if (folder.isEmpty())
        return name;
    if (name.isEmpty())
        return folder;
    return folder + '/' + name;
}

// The absolute path of a place below the folder (its resolved path).
QByteArray pathBelow(const QByteArray &root, const QByteArray &relative)
{
    if (relative.isEmpty())
        return root;
    return root == "/" ? root + relative : root + '/' + relative;
}

// Opens the folder at the parts below fromFd, one part at a time, following no link; -1 with errno
// when a part is missing, no folder or a link. fromFd stays open and is never the answer.
int openPartsBelow(int fromFd, const QList<QByteArray> &parts)
{
    int fd = ::openat(fromFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &part : parts) {
        if (fd < 0)
            return -1;
        const int next = openFolderPart(fd, part);
        const int saved = errno;
        ::close(fd);
        fd = next;
        errno = saved;
    }
    return fd;
}

// Whether the path as written has a "." or ".." part: the system takes ".." from where a link before
// it leads, so such a path is resolved before it is opened.
bool hasDotParts(const QString &path)
{
    for (qsizetype start = 0; start <= path.size();) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0)
            end = path.size();
        const qsizetype size = end - start;
        if ((size == 1 || size == 2) && path[start] == u'.' && (size == 1 || path[start + 1] == u'.'))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// The folders of the path walked last below the folder, each opened from the one above it: a walk
// that goes on below them opens only what is new. Each keeps the device and inode it was opened as,
// so that a walk knows the folders on its path (a link or a mount back up the tree is not walked).
struct TFolderBeneath::TChain {
    struct Level {
        QByteArray Name;       // as walked: a link's own name
        QByteArray Resolved;   // its place below the folder, links resolved ("a/b")
        dev_t Device = 0;
        ino_t Inode = 0;
        bool ThroughLink = false; // it, or a folder above it, was reached through a link
        int Fd = -1;              // -1: closed, opened again from above when needed
    };
    struct Failure {
        qsizetype Part = -1; // the part that could not be opened or made
        bool Making = false; // making it failed
    };

    std::mutex Lock;
    std::vector<Level> Levels;

    ~TChain() { truncate(0); }

    void truncate(size_t count)
    {
        while (Levels.size() > count) {
            if (Levels.back().Fd >= 0)
                ::close(Levels.back().Fd);
            Levels.pop_back();
        }
    }

    int fdAt(int rootFd, size_t level) const { return level == 0 ? rootFd : Levels[level - 1].Fd; }

    // Opens the folder the link at name (in the folder at parentResolved) leads to, when it lies
    // inside the root: its path resolved, then opened below the root one part at a time without
    // following a link. -1 with ELOOP when it leads out (or to the root itself, or nowhere).
    static int openLinkedFolder(int rootFd, const QByteArray &root, const QByteArray &linkResolved, QByteArray &resolved)
    {
        const QByteArray target = resolvedBytes(pathBelow(root, linkResolved));
        if (!isBelowBytes(target, root) || target == root) {
            errno = ELOOP;
            return -1;
        }
        resolved = bytesBelow(target, root);
        QList<QByteArray> parts;
        splitParts(resolved, parts);
        return openPartsBelow(rootFd, parts);
    }

    // Opens level (closed) again from the one above it (open), as what it was opened as. False when
    // it is no longer there or no longer the same folder.
    bool reopen(int rootFd, size_t level)
    {
        Level &at = Levels[level];
        const QByteArray above = level == 0 ? QByteArray() : Levels[level - 1].Resolved;
        int fd = -1;
        if (at.Resolved == joinedBytes(above, at.Name)) {
            fd = openFolderPart(fdAt(rootFd, level), at.Name);
        } else {
            QList<QByteArray> parts;
            splitParts(at.Resolved, parts);
            fd = openPartsBelow(rootFd, parts);
        }
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != at.Device || st.st_ino != at.Inode)) {
            ::close(fd);
            fd = -1;
        }
        at.Fd = fd;
        return fd >= 0;
    }

    // Keeps at most kKeptFolderDescriptors open: the deepest.
    void trim()
    {
        size_t open = 0;
        for (const Level &level : Levels)
            open += level.Fd >= 0;
        for (Level &level : Levels) {
            if (open <= kKeptFolderDescriptors)
                break;
            if (level.Fd >= 0) {
                ::close(level.Fd);
                level.Fd = -1;
                --open;
            }
        }
    }

    // The descriptor (kept here: not the caller's to close) of the folder the first count parts name
    // below the root: the kept levels that match are taken as they are, the rest opened from the
    // deepest of them, one part at a time without following a link. followInside: a link to a folder
    // inside the root is gone through (opened where it resolves, as above). make: missing folders
    // are made. freshLast: the last part is opened anew even when it is kept (a folder about to be
    // listed is the one there now). -1 with errno and *failure when a part is missing, no folder, a
    // link (out of the root, or any when not followInside), or can not be made.
    template <class Parts>
    int reach(int rootFd, const QByteArray &root, const Parts &parts, size_t count, bool followInside, bool make,
              bool freshLast, Failure *failure = nullptr)
    {
        size_t same = 0;
        while (same < Levels.size() && same < count && QByteArrayView(Levels[same].Name) == QByteArrayView(parts[same]) &&
               (followInside || !Levels[same].ThroughLink))
            ++same;
        // A folder above the path kept, still open: the path stays kept for the walk to go on below.
        if (same == count && !freshLast && fdAt(rootFd, count) >= 0)
            return fdAt(rootFd, count);
        if (freshLast && same == count && count > 0)
            --same;
        truncate(same);
        // Folders closed to keep few open are opened again, from the nearest one open above them.
        size_t open = Levels.size();
        while (open > 0 && Levels[open - 1].Fd < 0)
            --open;
        for (size_t level = open; level < Levels.size(); ++level) {
            if (!reopen(rootFd, level)) {
                truncate(level);
                break;
            }
        }
        trim();
        for (size_t level = Levels.size(); level < count; ++level) {
            const int parent = fdAt(rootFd, level);
            Level next;
            next.Name = QByteArrayView(parts[level]).toByteArray();
            next.Resolved = joinedBytes(level == 0 ? QByteArray() : Levels[level - 1].Resolved, next.Name);
            next.ThroughLink = level > 0 && Levels[level - 1].ThroughLink;
            int fd = openFolderPart(parent, next.Name);
            if (fd < 0 && errno == ENOENT && make) {
                if (::mkdirat(parent, next.Name.constData(), 0777) != 0 && errno != EEXIST) {
                    if (failure)
                        *failure = {qsizetype(level), true};
                    return -1;
                }
                fd = openFolderPart(parent, next.Name);
            }
            if (fd < 0 && (errno == ELOOP || errno == ENOTDIR) && followInside) {
                const int saved = errno;
                struct stat st {};
                if (::fstatat(parent, next.Name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                    const QByteArray link = next.Resolved;
                    fd = openLinkedFolder(rootFd, root, link, next.Resolved);
                    next.ThroughLink = true;
                }
                if (fd < 0)
                    errno = saved;
            }
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) != 0) {
                ::close(fd);
                fd = -1;
            }
            if (fd < 0) {
                if (failure)
                    *failure = {qsizetype(level), false};
                return -1;
            }
            next.Device = st.st_dev;
            next.Inode = st.st_ino;
            next.Fd = fd;
            Levels.push_back(std::move(next));
            trim();
        }
        return fdAt(rootFd, count);
    }
};

TFolderBeneath::TFolderBeneath() : m_chain(std::make_unique<TChain>()) {}

TFolderBeneath::TFolderBeneath(const QString &folder) : m_folder(folder), m_chain(std::make_unique<TChain>())
{
    if (folder.isEmpty())
        return;
    const std::optional<TFolderIdentity> kept = keptIdentity(folder);
    const QString changed = kv::ShownLocalName(folder) +
                            u" is no longer the folder it was when the WebSite was opened: it was moved, removed or "
                            u"replaced since (by a link to another folder, say). Nothing in it is read or written; open "
                            u"the WebSite again to take the folder there now."_s;
    const QByteArray resolved = resolvedBytes(localBytes(folder));
    if (resolved.isEmpty()) {
        if (kept)
            m_error = changed;
        return;
    }
    const int fd = ::open(resolved.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        if (kept)
            m_error = changed;
        return;
    }
    // Decided on what was opened: the folder kept for the name, or nothing.
    if (kept && (kept->Device != st.st_dev || kept->Inode != st.st_ino)) {
        ::close(fd);
        m_error = changed;
        return;
    }
    m_fd = fd;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_resolved = resolved;
}

TFolderBeneath::TFolderBeneath(TFolderBeneath &&other) noexcept { *this = std::move(other); }

TFolderBeneath &TFolderBeneath::operator=(TFolderBeneath &&other) noexcept
{
    if (this == &other)
        return *this;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_device = other.m_device;
    m_inode = other.m_inode;
    m_folder = std::move(other.m_folder);
    m_resolved = std::move(other.m_resolved);
    m_error = std::move(other.m_error);
    m_chain = std::move(other.m_chain);
    return *this;
}

TFolderBeneath::~TFolderBeneath()
{
    m_chain.reset(); // the folders below first
    if (m_fd >= 0)
        ::close(m_fd);
}

QString TFolderBeneath::Error() const
{
    if (m_fd >= 0)
        return {};
    if (!m_error.isEmpty())
        return m_error;
    return kv::ShownLocalName(m_folder) + u" is not a folder."_s;
}

QString TFolderBeneath::ResolvedFolder() const { return m_resolved.isEmpty() ? QString() : kv::DecodeLocalName(m_resolved); }

bool TFolderBeneath::Holds(const QString &path) const
{
    return m_fd >= 0 && !path.isEmpty() && isBelowBytes(resolvedBytes(localBytes(path)), m_resolved);
}

QString TFolderBeneath::RelativeName(const QString &path) const
{
    if (m_fd < 0 || path.isEmpty())
        return {};
    const QByteArray resolved = resolvedBytes(localBytes(path));
    if (!isBelowBytes(resolved, m_resolved))
        return {};
    return kv::DecodeLocalName(bytesBelow(resolved, m_resolved));
}

QString TFolderBeneath::PlaceOf(const TOpenedFile &file, bool *inside) const
{
    const QByteArray resolved = kv::EncodeLocalName(file.Path());
    const bool isBelow = m_fd >= 0 && file.IsOpen() && isBelowBytes(resolved, m_resolved);
    if (inside)
        *inside = isBelow;
    if (!isBelow)
        return file.Path();
    const QByteArray below = bytesBelow(resolved, m_resolved);
    return below.isEmpty() ? m_folder : JoinPath(m_folder, kv::DecodeLocalName(below));
}

bool TFolderBeneath::Locate(const QString &path, TPlace &place) const
{
    place = {};
    if (path.isEmpty())
        return false;
    if (m_fd >= 0 && !hasDotParts(path)) {
        QString written = NameBelowFolder(path, m_folder);
        if (written.startsWith(u'/'))
            written = NameBelowFolder(path, ResolvedFolder());
        const QByteArray writtenBytes = written.startsWith(u'/') ? QByteArray() : kv::EncodeLocalName(written);
        QList<QByteArrayView> parts;
        if (!written.startsWith(u'/') && splitPartViews(writtenBytes, parts) && !parts.isEmpty()) {
            const QByteArray leaf = parts.last().toByteArray();
            const size_t count = size_t(parts.size() - 1);
            const std::lock_guard guard(m_chain->Lock);
            // Its folders as the walk keeps them: a link to a folder inside is taken where it leads.
            const int dirFd = m_chain->reach(m_fd, m_resolved, parts, count, true, false, false);
            struct stat st {};
            if (dirFd >= 0 && ::fstatat(dirFd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISLNK(st.st_mode)) {
                    const QByteArray folderResolved = count == 0 ? QByteArray() : m_chain->Levels[count - 1].Resolved;
                    place.Resolved = kv::DecodeLocalName(pathBelow(m_resolved, joinedBytes(folderResolved, leaf)));
                    place.Inside = true;
                    place.Info = st;
                    return true;
                }
                // A link at its end: resolved by name, below.
            } else if (errno == ENOENT) {
                return false; // nothing of that name there
            }
            // A link out of the folder on the way, a part that is a file, or a folder that may be
            // entered but not opened: the name decides, below.
        }
    }
    const QByteArray resolved = resolvedBytes(localBytes(path));
    if (resolved.isEmpty() || ::stat(resolved.constData(), &place.Info) != 0) {
        place = {};
        return false;
    }
    place.Resolved = kv::DecodeLocalName(resolved);
    place.Inside = m_fd >= 0 && isBelowBytes(resolved, m_resolved);
    return true;
}

int TFolderBeneath::openFolderBelow(const QByteArray &relative) const
{
    QList<QByteArray> parts;
    if (m_fd < 0 || !splitParts(relative, parts)) {
        errno = ENOENT;
        return -1;
    }
    // A descriptor of its own (not a copy of the folder's, which would share its place in a listing
    // with every later one, so that the folder listed a second time would seem empty).
    return openPartsBelow(m_fd, parts);
}

TOpenedFile TFolderBeneath::Open(const QString &path) const
{
    return open(path, true);
}

TOpenedFile TFolderBeneath::OpenToRead(const QString &path) const
{
    return open(path, false);
}

TOpenedFile TFolderBeneath::open(const QString &path, bool keepFolder) const
{
    // The file opened as fd in the folder open as folderFd, both taken over: a regular file only.
    // Opened without blocking so that a pipe could not hold the walk; a regular file reads as ever.
    const auto opened = [](int fd, int folderFd, QByteArray folderName, QByteArray name, QString shown) {
        TOpenedFile file;
        file.m_fd = fd;
        file.m_folderFd = folderFd;
        file.m_folderName = std::move(folderName);
        file.m_name = std::move(name);
        file.m_path = std::move(shown);
        if (::fstat(fd, &file.m_info) != 0 || !S_ISREG(file.m_info.st_mode)) {
            file.close();
            file.m_refusal = TOpenRefusal::NotAFile;
            return file;
        }
        ::fcntl(fd, F_SETFL, O_RDONLY);
        return file;
    };
    if (m_fd < 0)
        return TOpenedFile::refused(m_error.isEmpty() ? TOpenRefusal::Missing : TOpenRefusal::Changed, path);
    // The walk's own names: its folders, kept open, and the file opened in the last of them, no
    // link followed on the way. Anything else (a link, a "..", a name spelled another way) is
    // resolved first, below.
    if (!path.isEmpty() && !hasDotParts(path)) {
        QString written = NameBelowFolder(path, m_folder);
        if (written.startsWith(u'/'))
            written = NameBelowFolder(path, ResolvedFolder());
        const QByteArray writtenBytes = written.startsWith(u'/') ? QByteArray() : kv::EncodeLocalName(written);
        QList<QByteArrayView> parts;
        if (!written.startsWith(u'/') && splitPartViews(writtenBytes, parts) && !parts.isEmpty()) {
            const QByteArray leaf = parts.last().toByteArray();
            int fd = -1, folderFd = -1;
            QByteArray folderResolved;
            {
                const std::lock_guard guard(m_chain->Lock);
                const int dirFd =
                    m_chain->reach(m_fd, m_resolved, parts, size_t(parts.size() - 1), true, false, false);
                if (dirFd >= 0)
                    fd = ::openat(dirFd, leaf.constData(), kFileOpenFlags);
                if (fd >= 0) {
                    if (keepFolder)
                        folderFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
                    folderResolved = parts.size() == 1 ? QByteArray() : m_chain->Levels[size_t(parts.size() - 2)].Resolved;
                }
            }
            if (fd >= 0 && (folderFd >= 0 || !keepFolder)) {
                return opened(fd, folderFd, pathBelow(m_resolved, folderResolved), leaf,
                              kv::DecodeLocalName(pathBelow(m_resolved, joinedBytes(folderResolved, leaf))));
            }
            if (fd >= 0)
                ::close(fd);
            // Not opened so: a link on the way, gone, or refused; the resolved path says which.
        }
    }
    const QByteArray name = localBytes(path);
    const QByteArray resolved = resolvedBytes(name);
    if (resolved.isEmpty()) {
        const int saved = errno;
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return TOpenedFile::refused(TOpenRefusal::Dangling, path);
        if (saved == ELOOP)
            return TOpenedFile::refused(TOpenRefusal::Dangling, path);
        return TOpenedFile::refused(saved == ENOENT || saved == ENOTDIR ? TOpenRefusal::Missing : TOpenRefusal::Unreadable,
                                    path, saved);
    }
    if (!isBelowBytes(resolved, m_resolved))
        return TOpenedFile::refused(TOpenRefusal::Outside, path);
    const QByteArray relative = bytesBelow(resolved, m_resolved);
    if (relative.isEmpty())
        return TOpenedFile::refused(TOpenRefusal::NotAFile, path);
    const qsizetype slash = relative.lastIndexOf('/');
    const QByteArray folderPart = slash < 0 ? QByteArray() : relative.left(slash);
    const QByteArray leaf = relative.mid(slash + 1);
    const int dirFd = openFolderBelow(folderPart);
    if (dirFd < 0)
        return TOpenedFile::refused(refusalOfOpenError(errno), path, errno);
    const int fd = ::openat(dirFd, leaf.constData(), kFileOpenFlags);
    if (fd < 0) {
        const int saved = errno;
        ::close(dirFd);
        return TOpenedFile::refused(refusalOfOpenError(saved), path, saved);
    }
    return opened(fd, dirFd, slash < 0 ? m_resolved : m_resolved + '/' + folderPart, leaf, kv::DecodeLocalName(resolved));
}

TFolderInside TFolderBeneath::List(const QString &folder) const
{
    TFolderInside result;
    const auto notWalked = [&result](const QString &name, const QString &why) {
        result.NotWalked << name;
        result.NotWalkedWhy << why;
    };
    if (m_fd < 0) {
        if (!m_error.isEmpty())
            notWalked(NameBelowFolder(folder, m_folder), m_error);
        return result;
    }
    // The folder's place below this one: the walk names its folders by joining names to the folder
    // it was given, so the name as written says where it lies; a folder named another way (through a
    // link) goes by its resolved path.
    QByteArray relative;
    const QString written = NameBelowFolder(folder, m_folder);
    if (written == QDir::cleanPath(absoluteAsWritten(m_folder)) || written == u"."_s) {
        relative.clear();
    } else if (!written.startsWith(u'/')) {
        relative = kv::EncodeLocalName(written);
    } else {
        const QByteArray resolved = resolvedBytes(localBytes(folder));
        if (!isBelowBytes(resolved, m_resolved))
            return result;
        relative = bytesBelow(resolved, m_resolved);
    }
    const QString shownName = NameBelowFolder(folder, m_folder);
    QList<QByteArrayView> parts; // views of relative
    if (!splitPartViews(relative, parts))
        return result;
    // The folders on the path walked, this one last: a subfolder that is one of them is a loop.
    std::vector<TFolderIdentity> onPath{{m_device, m_inode}};
    int dirFd = -1;
    int saved = 0;
    {
        const std::lock_guard guard(m_chain->Lock);
        const int levelFd = m_chain->reach(m_fd, m_resolved, parts, size_t(parts.size()), true, false, true);
        if (levelFd >= 0) {
            // A descriptor of its own for the listing; opening "." also needs the right to enter it.
            dirFd = ::openat(levelFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (size_t i = 0; i < size_t(parts.size()); ++i)
                onPath.push_back({m_chain->Levels[i].Device, m_chain->Levels[i].Inode});
        }
        saved = errno;
    }
    if (dirFd < 0) {
        if (saved == ELOOP || saved == ENOTDIR)
            result.Changed << shownName;
        else if (saved != ENOENT)
            notWalked(shownName, errnoMessage(saved)); // gone since it was listed is no failure
        return result;
    }
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        notWalked(shownName, errnoMessage(errno));
        ::close(dirFd);
        return result;
    }
    struct Entry {
        QString name;
        QByteArray bytes;
    };
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            if (errno != 0)
                notWalked(shownName, errnoMessage(errno));
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const QByteArray bytes(e->d_name);
        entries.push_back({kv::DecodeLocalName(bytes), bytes});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    const QString root = m_folder;
    const auto isOnPath = [&onPath](const struct stat &st) {
        return std::any_of(onPath.begin(), onPath.end(),
                           [&st](const TFolderIdentity &f) { return f.Device == st.st_dev && f.Inode == st.st_ino; });
    };
    // A subfolder to walk, unless its path would pass the system's limit.
    const auto walkInto = [&](const QString &path) {
        if (localBytes(path).size() > kLongestFolderPath)
            notWalked(NameBelowFolder(path, root), u"too deep: the system's path limit"_s);
        else
            result.Folders << path;
    };
    // Where this level really is, for the links in it: what the descriptor listed, not a name.
    QByteArray levelPath;
    const auto levelResolved = [&]() -> const QByteArray & {
        if (levelPath.isEmpty()) {
            char buffer[PATH_MAX];
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(dirFd);
            const ssize_t n = ::readlink(self.constData(), buffer, sizeof buffer);
            levelPath = n > 0 && n < ssize_t(sizeof buffer) && buffer[0] == '/' ? QByteArray(buffer, n)
                                                                             : resolvedBytes(localBytes(folder));
        }
        return levelPath;
    };
    for (const Entry &entry : entries) {
        const QString path = JoinPath(folder, entry.name);
        struct stat st {};
        if (::fstatat(dirFd, entry.bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed is no entry; any other failure is for opening to name.
            if (errno != ENOENT)
                result.Files << path;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // A folder mounted below itself (a bind mount) is the same folder as one on the path.
            if (isOnPath(st))
                notWalked(NameBelowFolder(path, root), u"the same folder as one above it"_s);
            else
                walkInto(path);
            continue;
        }
        // A preview page the program wrote (marked as its own, whatever its name) is no walk's to
        // take; a file of the user's with such a name is taken like any other.
        if (S_ISREG(st.st_mode) && kv::preview::IsPreviewFileName(entry.name) &&
            kv::preview::IsOwnPreviewPageAt(dirFd, entry.bytes))
            continue;
        if (!S_ISLNK(st.st_mode)) {
            result.Files << path; // a pipe, a device or a socket too: opening it says what it is
            continue;
        }
        // Where the link leads is read from the link itself, once: a name looked up again could be
        // another entry by now (the page put back in its place), taken for a link to itself.
        char text[PATH_MAX];
        const ssize_t length = ::readlinkat(dirFd, entry.bytes.constData(), text, sizeof text);
        if (length < 0 || length >= ssize_t(sizeof text)) {
            // No longer a link (it changed since it was looked at): opening it decides and names.
            if (length >= 0 || errno != ENOENT)
                result.Files << path;
            continue;
        }
        const QByteArray linkText(text, length);
        const QByteArray resolved =
            resolvedBytes(linkText.startsWith('/') ? linkText : levelResolved() + '/' + linkText);
        struct stat target {};
        if (resolved.isEmpty() || ::stat(resolved.constData(), &target) != 0) {
            result.Dangling << NameBelowFolder(path, root);
            continue;
        }
        if (!isBelowBytes(resolved, m_resolved)) {
            // Whatever it leads to out there (a file, a folder, a device): named, never taken.
            result.Outside << NameBelowFolder(path, root);
            continue;
        }
        // A link back up the path walked is named: a walk never goes round it.
        if (S_ISDIR(target.st_mode) && isOnPath(target)) {
            notWalked(NameBelowFolder(path, root), u"a link to a folder above it"_s);
            continue;
        }
        // Another name of a file or a folder inside: the walk takes that where it really is.
        result.Aliases << NameBelowFolder(path, root);
        result.AliasTargets << kv::DecodeLocalName(bytesBelow(resolved, m_resolved));
    }
    ::closedir(dir);
    return result;
}

int TFolderBeneath::MakeFolders(const QString &relativeFolder, QString *error) const
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return -1;
    };
    if (m_fd < 0)
        return fail(Error());
    QList<QByteArray> parts;
    if (!splitParts(kv::EncodeLocalName(relativeFolder), parts))
        return fail(kv::ShownLocalName(relativeFolder) + u" climbs out of "_s + kv::ShownLocalName(m_folder) + u'.');
    TChain::Failure failure;
    int fd = -1;
    int saved = 0;
    {
        const std::lock_guard guard(m_chain->Lock);
        const int kept = m_chain->reach(m_fd, m_resolved, parts, size_t(parts.size()), false, true, false, &failure);
        fd = kept < 0 ? -1 : ::fcntl(kept, F_DUPFD_CLOEXEC, 0);
        saved = errno;
    }
    if (fd >= 0)
        return fd;
    if (failure.Part < 0)
        return fail(errnoMessage(saved) + u" : "_s + kv::ShownLocalName(m_folder));
    QByteArray made;
    for (qsizetype i = 0; i <= failure.Part; ++i)
        made = joinedBytes(made, parts[i]);
    const QString shown = kv::ShownLocalName(kv::DecodeLocalName(made));
    if (failure.Making)
        return fail(u"Cannot make the folder "_s + shown + u" in "_s + kv::ShownLocalName(m_folder) + u": "_s +
                    errnoMessage(saved));
    if (saved == ELOOP || saved == ENOTDIR)
        return fail(shown + u" in "_s + kv::ShownLocalName(m_folder) +
                    u" is a link or a file, not a folder: nothing is written through it."_s);
    return fail(u"Cannot open the folder "_s + shown + u" in "_s + kv::ShownLocalName(m_folder) + u": "_s +
                errnoMessage(saved));
}

bool TFolderBeneath::WriteFile(const QString &relativePath, const kv::FileProducer &produce, int mode,
                               QString *error, const kv::TFileProtection *copyOf) const
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const QString folderPart = slash < 0 ? QString() : relativePath.left(slash);
    const QString leaf = relativePath.mid(slash + 1);
    if (leaf.isEmpty() || leaf == u"."_s || leaf == u".."_s) {
        if (error)
            *error = kv::ShownLocalName(relativePath) + u" names no file."_s;
        return false;
    }
    const int dirFd = MakeFolders(folderPart, error);
    if (dirFd < 0)
        return false;
    kv::TWriteEntry entry;
    entry.Folder = dirFd;
    entry.FolderName = folderPart.isEmpty() ? m_resolved : m_resolved + '/' + kv::EncodeLocalName(folderPart);
    entry.Name = kv::EncodeLocalName(leaf);
    entry.Shown = kv::ShownLocalName(JoinPath(m_folder, relativePath));
    entry.Mode = mode;
    entry.CopyOf = copyOf;
    const bool written = kv::writeFileAtomicallyAt(entry, produce, error);
    ::close(dirFd);
    return written;
}

bool TFolderBeneath::MakeLink(const QString &relativePath, const QString &linkText, QString *error) const
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const QString leaf = relativePath.mid(slash + 1);
    if (leaf.isEmpty() || leaf == u"."_s || leaf == u".."_s)
        return fail(kv::ShownLocalName(relativePath) + u" is no name for a link."_s);
    // The link may lead only where a path inside the folder leads from its own place.
    QList<QByteArray> there;
    const QString from = slash < 0 ? QString() : relativePath.left(slash);
    if (linkText.isEmpty() || linkText.startsWith(u'/') ||
        !splitParts(kv::EncodeLocalName(QDir::cleanPath(from.isEmpty() ? linkText : from + u'/' + linkText)), there))
        return fail(kv::ShownLocalName(relativePath) + u" would lead out of "_s + kv::ShownLocalName(m_folder) + u'.');
    const int folder = MakeFolders(from, error);
    if (folder < 0)
        return false;
    const QByteArray name = kv::EncodeLocalName(leaf);
    const QByteArray text = kv::EncodeLocalName(linkText);
    bool made = ::symlinkat(text.constData(), folder, name.constData()) == 0;
    const int saved = errno;
    if (!made && saved == EEXIST) {
        // The same link made before is no failure; anything else of that name is left as it is.
        char was[PATH_MAX];
        const ssize_t n = ::readlinkat(folder, name.constData(), was, sizeof was);
        made = n >= 0 && QByteArray(was, n) == text;
    }
    ::close(folder);
    if (made)
        return true;
    return fail(saved == EEXIST ? kv::ShownLocalName(JoinPath(m_folder, relativePath)) + u" is there already."_s
                                : errnoMessage(saved) + u" : "_s + kv::ShownLocalName(JoinPath(m_folder, relativePath)));
}

bool TFolderBeneath::StatEntry(const QString &relativePath, struct stat &info) const
{
    QList<QByteArray> parts;
    if (m_fd < 0 || !splitParts(kv::EncodeLocalName(relativePath), parts) || parts.isEmpty())
        return false;
    const std::lock_guard guard(m_chain->Lock);
    const int dirFd = m_chain->reach(m_fd, m_resolved, parts, size_t(parts.size() - 1), false, false, false);
    return dirFd >= 0 && ::fstatat(dirFd, parts.last().constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}
