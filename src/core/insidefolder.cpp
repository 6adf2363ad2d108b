#include "core/insidefolder.h"

#include "core/fileutils.h"
#include "core/wholefile.h"
#include "platform/localname.h"
#include "platform/readlimit.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

// The parts of a relative name, each one a name of its own ("." and empty parts dropped); false for
// a ".." part, which no walk below a folder takes.
bool splitParts(const QByteArray &relative, QList<QByteArray> &parts)
{
    for (const QByteArray &part : relative.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return false;
        parts << part;
    }
    return true;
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
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = errnoMessage(errno) + u" : "_s + kv::ShownLocalName(m_path);
            return false;
        }
        if (n == 0)
            return true;
        if (!sink(buffer.data(), n)) {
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
    if (!kv::FileFitsInMemory(kv::ShownLocalName(m_path), size, error))
        return false;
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
            *error = Error();
        return false;
    }
    int written = -1;
    kv::TWriteEntry entry;
    entry.Folder = m_folderFd;
    entry.FolderName = m_folderName;
    entry.Name = m_name;
    entry.Shown = kv::ShownLocalName(m_path);
    entry.Expected = &m_info;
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

// --- a folder walked from inside --------------------------------------------------------------------

TFolderBeneath::TFolderBeneath(const QString &folder) : m_folder(folder)
{
    if (folder.isEmpty())
        return;
    const QByteArray resolved = resolvedBytes(localBytes(folder));
    if (resolved.isEmpty())
        return;
    m_fd = ::open(resolved.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd >= 0)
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
    m_folder = std::move(other.m_folder);
    m_resolved = std::move(other.m_resolved);
    return *this;
}

TFolderBeneath::~TFolderBeneath()
{
    if (m_fd >= 0)
        ::close(m_fd);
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

int TFolderBeneath::openFolderBelow(const QByteArray &relative) const
{
    QList<QByteArray> parts;
    if (m_fd < 0 || !splitParts(relative, parts)) {
        errno = ENOENT;
        return -1;
    }
    // A descriptor of its own (not a copy of the folder's, which would share its place in a listing
    // with every later one, so that the folder listed a second time would seem empty).
    int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &part : std::as_const(parts)) {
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

TOpenedFile TFolderBeneath::Open(const QString &path) const
{
    if (m_fd < 0)
        return TOpenedFile::refused(TOpenRefusal::Missing, path);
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
    TOpenedFile file;
    file.m_fd = fd;
    file.m_folderFd = dirFd;
    file.m_folderName = slash < 0 ? m_resolved : m_resolved + '/' + folderPart;
    file.m_name = leaf;
    file.m_path = kv::DecodeLocalName(resolved);
    if (::fstat(fd, &file.m_info) != 0 || !S_ISREG(file.m_info.st_mode)) {
        file.close();
        file.m_refusal = TOpenRefusal::NotAFile;
        return file;
    }
    // Opened without blocking so that a pipe could not hold the walk; a regular file reads as ever.
    ::fcntl(fd, F_SETFL, O_RDONLY);
    return file;
}

TFolderInside TFolderBeneath::List(const QString &folder) const
{
    TFolderInside result;
    if (m_fd < 0)
        return result;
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
    const int dirFd = openFolderBelow(relative);
    if (dirFd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            result.Changed << NameBelowFolder(folder, m_folder);
        return result;
    }
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return result;
    }
    struct Entry {
        QString name;
        QByteArray bytes;
    };
    std::vector<Entry> entries;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const QByteArray bytes(e->d_name);
        entries.push_back({kv::DecodeLocalName(bytes), bytes});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    const QString root = m_folder;
    for (const Entry &entry : entries) {
        const QString path = JoinPath(folder, entry.name);
        struct stat st {};
        if (::fstatat(dirFd, entry.bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was listed
        if (S_ISDIR(st.st_mode)) {
            result.Folders << path;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            result.Files << path; // a pipe, a device or a socket too: opening it says what it is
            continue;
        }
        const QByteArray resolved = resolvedBytes(localBytes(path));
        if (resolved.isEmpty()) {
            result.Dangling << NameBelowFolder(path, root);
            continue;
        }
        struct stat target {};
        if (::stat(resolved.constData(), &target) != 0)
            continue;
        if (!isBelowBytes(resolved, m_resolved)) {
            if (S_ISREG(target.st_mode) || S_ISDIR(target.st_mode))
                result.Outside << NameBelowFolder(path, root);
            continue;
        }
        if (!S_ISDIR(target.st_mode))
            result.Files << path;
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
        return fail(kv::ShownLocalName(m_folder) + u" is not a folder."_s);
    QList<QByteArray> parts;
    if (!splitParts(kv::EncodeLocalName(relativeFolder), parts))
        return fail(kv::ShownLocalName(relativeFolder) + u" climbs out of "_s + kv::ShownLocalName(m_folder) + u'.');
    int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    QByteArray made;
    for (const QByteArray &part : std::as_const(parts)) {
        if (fd < 0)
            return fail(errnoMessage(errno) + u" : "_s + kv::ShownLocalName(m_folder));
        made += made.isEmpty() ? part : '/' + part;
        int next = openFolderPart(fd, part);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(fd, part.constData(), 0777) != 0 && errno != EEXIST) {
                const int saved = errno;
                ::close(fd);
                return fail(u"Cannot make the folder "_s + kv::ShownLocalName(kv::DecodeLocalName(made)) + u" in "_s +
                            kv::ShownLocalName(m_folder) + u": "_s + errnoMessage(saved));
            }
            next = openFolderPart(fd, part);
        }
        const int saved = errno;
        ::close(fd);
        if (next < 0) {
            const QString shown = kv::ShownLocalName(kv::DecodeLocalName(made));
            if (saved == ELOOP || saved == ENOTDIR)
                return fail(shown + u" in "_s + kv::ShownLocalName(m_folder) +
                            u" is a link or a file, not a folder: nothing is written through it."_s);
            return fail(u"Cannot open the folder "_s + shown + u" in "_s + kv::ShownLocalName(m_folder) + u": "_s +
                        errnoMessage(saved));
        }
        fd = next;
    }
    return fd;
}

bool TFolderBeneath::WriteFile(const QString &relativePath, const kv::FileProducer &produce, int mode,
                               QString *error) const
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
    const bool written = kv::writeFileAtomicallyAt(entry, produce, error);
    ::close(dirFd);
    return written;
}

bool TFolderBeneath::StatEntry(const QString &relativePath, struct stat &info) const
{
    const QByteArray relative = kv::EncodeLocalName(relativePath);
    const qsizetype slash = relative.lastIndexOf('/');
    const int dirFd = openFolderBelow(slash < 0 ? QByteArray() : relative.left(slash));
    if (dirFd < 0)
        return false;
    const bool there = ::fstatat(dirFd, relative.mid(slash + 1).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dirFd);
    return there;
}
