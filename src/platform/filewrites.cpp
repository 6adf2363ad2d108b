#include "platform/filewrites.h"
#include "platform/localname.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace kv {

namespace {

QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A descriptor closed at the end of its scope.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : m_fd(fd) {}
    ~TDescriptor() { reset(); }
    TDescriptor(const TDescriptor &) = delete;
    TDescriptor &operator=(const TDescriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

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

// The buffer the copies of this thread go through: made once per thread and never cleared, since
// each copy only writes out what it read into it.
constexpr size_t kCopyBufferSize = 256 * 1024;
char *copyBuffer()
{
    thread_local const std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
    return buffer.get();
}

// The journal of writes in progress: one small file per write in the folder "journal" of the
// per-user folder, locked (flock) by the process writing while the write runs. It names the
// hidden files the write makes beside its target ("S" a new file being written, "C" the copy of
// the old text of a file written in place, "T" that file, "I" its device and inode, "K" the copy's,
// "Y" the key of the write's hashes, "O" the old text's size and hash) and, once the copy is whole
// and flushed, "R": the target may hold a mix from here on and is put back from the copy when the
// write never ended, while it holds what the write may have left. Before each piece of the new text
// is written, "P offset length hash block-hashes" (the hash of the new text before it and of each
// block of the piece) is in the journal, flushed every few mebibytes; "E length hash" once the
// whole new text is in; "D" once it is flushed; "H size hash" what a failed undo left.
// recoverInterruptedWrites finishes the entries of writers that are gone.
class WriteJournal {
public:
    WriteJournal()
    {
        m_folder = withSlash(userFolder()) + QStringLiteral("journal");
        const QString folder = journalFolder(&m_error);
        if (folder.isEmpty())
            return;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_path = QFile::encodeName(folder + QStringLiteral("/w") + QString::number(::getpid()) + QLatin1Char('-')
                                       + QString::number(QRandomGenerator::global()->generate(), 36));
            m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (m_fd < 0 && (m_error = errno) != EEXIST)
                return;
        }
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            m_error = errno;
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
        if (!writeAllTo(m_fd, line.constData(), line.size())) {
            m_error = errno;
            return false;
        }
        if (durable) {
            if (::fdatasync(m_fd) != 0) {
                m_error = errno;
                return false;
            }
            if (!m_dirSynced) {
                syncFolder(QFile::decodeName(m_path));
                m_dirSynced = true;
            }
        }
        return true;
    }
    // Makes room for the next write of a batch. The lines of the writes before it may stay: each
    // new file they name is renamed already, and a name that is gone is passed over when the
    // journal is finished after a kill. The journal is emptied now and then, before it grows long.
    void restart()
    {
        if (m_fd < 0 || ++m_writes < 256)
            return;
        m_writes = 0;
        if (::ftruncate(m_fd, 0) == 0)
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

    // Why the journal could not take a line, naming the write and the journal's folder.
    QString failure(const QString &path) const
    {
        return QStringLiteral("Cannot keep a journal of the write of %1 in %2: %3")
            .arg(path, m_folder, errnoText(m_error ? m_error : EIO));
    }

    static QString journalFolder(int *error = nullptr)
    {
        const QString folder = withSlash(userFolder()) + QStringLiteral("journal");
        QDir().mkpath(QFileInfo(folder).absolutePath());
        errno = 0;
        if (makePrivateFolder(folder))
            return folder;
        if (error)
            *error = errno ? errno : EACCES;
        return QString();
    }
    // Where the copy of the old text of a file written in place goes when its own folder takes no
    // new file: a private folder below the journal's (only its entries are journals).
    static QString copiesFolder()
    {
        const QString journal = journalFolder();
        if (journal.isEmpty())
            return {};
        const QString folder = journal + QStringLiteral("/copies");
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
    QString m_folder;
    QByteArray m_path;
    int m_fd = -1;
    int m_error = 0;
    int m_writes = 0;
    bool m_dirSynced = false;
};

// The hidden names the writes make: "<folder>/.<name>.kvsave-<n>" and "<folder>/.<name>.kvcopy-<n>",
// the name cut short when it is long (hiddenName).
bool isOurHiddenFile(const QByteArray &path, const char *kind)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    return name.startsWith('.') && name.contains(kind) && !name.contains('\n');
}

// The longest name the folder open as dirFd takes, asked only for a long name: every usual file
// system takes NAME_MAX bytes.
long longestName(int dirFd, const QByteArray &name)
{
    if (name.size() < 100)
        return NAME_MAX;
    const long longest = ::fpathconf(dirFd, _PC_NAME_MAX);
    return longest > 0 && longest < NAME_MAX ? longest : NAME_MAX;
}

// The hidden name of a file a write makes beside the file name: ".<name><kind><n>", kind ".kvsave-"
// or ".kvcopy-" and n random. It is never longer than longest: of a long name it keeps as much of
// the start as fits, cut before a character, so that the file is still known by its name and its
// kind (isOurHiddenFile) and n keeps two of them apart.
QByteArray hiddenName(const QByteArray &name, const char *kind, long longest)
{
    const QByteArray tail = kind + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    qsizetype keep = name.size();
    const qsizetype room = qsizetype(longest) - 1 - tail.size();
    if (keep > room) {
        keep = std::max<qsizetype>(room, 0);
        while (keep > 0 && (uchar(name.at(keep)) & 0xC0) == 0x80)
            --keep;
    }
    return '.' + name.left(keep) + tail;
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
    char *const buffer = copyBuffer();
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer, kCopyBufferSize, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!pwriteAll(to, buffer, n, at))
            return false;
        at += n;
    }
    return ::ftruncate(to, at) == 0 && ::fsync(to) == 0;
}

// The mode a file written in place of the file st describes takes: its permission bits, and its
// set-user-ID and set-group-ID bits only when the writer is its owner. Written by anyone else, such
// a file would run as its new text's writer's door for whoever may run it; the kernel drops the
// bits on a write by another account, and so does this write. The sticky bit means nothing on a
// file and is not kept.
mode_t keptMode(const struct stat &st)
{
    const mode_t mode = st.st_mode & 0777;
    return st.st_uid == ::geteuid() ? mode | (st.st_mode & (S_ISUID | S_ISGID)) : mode;
}

// Attributes never handed on to a new file: capabilities give privileges as a set-user-ID bit
// does (the kernel drops them on any write), and the integrity labels are the kernel's own.
bool isHandedOn(const char *name)
{
    return std::strcmp(name, "security.capability") != 0 && std::strcmp(name, "security.ima") != 0 &&
           std::strcmp(name, "security.evm") != 0;
}

// Reads the extended attributes of the file open as fd, any kind of descriptor (O_PATH too: the
// calls reach it through its name in /proc). False when one could not be read.
bool readAttributes(int fd, std::vector<TFileProtection::TAttribute> &attributes)
{
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray names;
    for (;;) {
        const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        if (size == 0)
            return true;
        names.resize(size);
        const ssize_t got = ::listxattr(path.constData(), names.data(), size_t(names.size()));
        if (got >= 0) {
            names.truncate(got);
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (qsizetype at = 0; at < names.size();) {
        const char *name = names.constData() + at;
        at += qsizetype(std::strlen(name)) + 1;
        if (!*name || !isHandedOn(name))
            continue;
        for (;;) {
            const ssize_t size = ::getxattr(path.constData(), name, nullptr, 0);
            if (size < 0) {
                if (errno == ENODATA)
                    break; // removed since it was listed
                return false;
            }
            QByteArray value(size, Qt::Uninitialized);
            const ssize_t got = size == 0 ? 0 : ::getxattr(path.constData(), name, value.data(), size_t(size));
            if (got >= 0) {
                value.truncate(got);
                attributes.push_back({QByteArray(name), value});
                break;
            }
            if (errno != ERANGE)
                return false;
        }
    }
    return true;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Gives the new file open as fd one extended attribute; false when it was refused. A label the file
// has already is not set again: setting it may take a right setting another one needs.
bool giveAttribute(int fd, const TFileProtection::TAttribute &attribute)
{
    const char *name = attribute.Name.constData();
    if (attribute.Name.startsWith("security.")) {
        QByteArray now(attribute.Value.size() + 1, Qt::Uninitialized);
        const ssize_t got = ::fgetxattr(fd, name, now.data(), size_t(now.size()));
        if (got == attribute.Value.size() && QByteArrayView(now.constData(), got) == attribute.Value)
            return true;
    }
    return ::fsetxattr(fd, name, attribute.Value.constData(), size_t(attribute.Value.size()), 0) == 0;
}

// Gives the new file open as fd the owner, group and extended attributes of the old file
// protection describes, as far as the system lets it: only root gives a file to another owner, a
// member of a group may give it that group, and an attribute may be refused. False when one of them
// could not be given (what could is given all the same).
bool giveKeptTo(int fd, const TFileProtection &protection)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return false;
    bool all = protection.AttributesRead;
    if (made.st_uid != protection.Owner) {
        if (::fchown(fd, protection.Owner, protection.Group) != 0) {
            all = false;
            if (made.st_gid != protection.Group)
                ::fchown(fd, uid_t(-1), protection.Group);
        }
    } else if (made.st_gid != protection.Group && ::fchown(fd, uid_t(-1), protection.Group) != 0) {
        all = false;
    }
    for (const TFileProtection::TAttribute &attribute : protection.Attributes)
        if (!giveAttribute(fd, attribute))
            all = false;
    // An ACL the new file took from its folder's default ACL lets in whom the old file did not.
    if (!protection.HasAccessAcl() && ::fgetxattr(fd, kAccessAcl, nullptr, 0) >= 0 &&
        ::fremovexattr(fd, kAccessAcl) != 0)
        all = false;
    return all;
}

// An access ACL as the kernel keeps it in its attribute: a version, then entries of tag,
// permission and id, sorted by tag and id.
struct TAclEntry {
    quint16 Tag;
    quint16 Permission;
    quint32 Id;
};
enum : quint16 { kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10, kAclOther = 0x20 };
constexpr quint32 kAclVersion = 2;
constexpr quint32 kAclNoId = 0xFFFFFFFFu;

// The entries of the ACL value, or of the plain mode when there is none; empty when the value is
// not an ACL this code knows.
std::vector<TAclEntry> aclEntries(const TFileProtection &protection)
{
    for (const TFileProtection::TAttribute &attribute : protection.Attributes) {
        if (attribute.Name != kAccessAcl)
            continue;
        const QByteArray &v = attribute.Value;
        quint32 version = 0;
        if (v.size() < 4 || (v.size() - 4) % 8 != 0)
            return {};
        std::memcpy(&version, v.constData(), 4);
        if (qFromLittleEndian(version) != kAclVersion)
            return {};
        std::vector<TAclEntry> entries;
        for (qsizetype at = 4; at < v.size(); at += 8) {
            TAclEntry e {};
            std::memcpy(&e.Tag, v.constData() + at, 2);
            std::memcpy(&e.Permission, v.constData() + at + 2, 2);
            std::memcpy(&e.Id, v.constData() + at + 4, 4);
            entries.push_back({qFromLittleEndian(e.Tag), qFromLittleEndian(e.Permission), qFromLittleEndian(e.Id)});
        }
        return entries;
    }
    const mode_t m = protection.Mode;
    return {{kAclUserObj, quint16((m >> 6) & 7), kAclNoId},
            {kAclGroupObj, quint16((m >> 3) & 7), kAclNoId},
            {kAclOther, quint16(m & 7), kAclNoId}};
}

QByteArray aclValue(std::vector<TAclEntry> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const TAclEntry &a, const TAclEntry &b) { return a.Tag != b.Tag ? a.Tag < b.Tag : a.Id < b.Id; });
    QByteArray value(4 + 8 * qsizetype(entries.size()), Qt::Uninitialized);
    const quint32 version = qToLittleEndian(kAclVersion);
    std::memcpy(value.data(), &version, 4);
    qsizetype at = 4;
    for (const TAclEntry &e : entries) {
        const quint16 tag = qToLittleEndian(e.Tag), permission = qToLittleEndian(e.Permission);
        const quint32 id = qToLittleEndian(e.Id);
        std::memcpy(value.data() + at, &tag, 2);
        std::memcpy(value.data() + at + 2, &permission, 2);
        std::memcpy(value.data() + at + 4, &id, 4);
        at += 8;
    }
    return value;
}

// The entry name of the folder open as dirFd opened to be written in place, only while it is still
// the regular file seen (same device and inode). -1 with errno set when it can not be opened; with
// *changed set when another file is there now.
int openInPlace(int dirFd, const QByteArray &name, const struct stat &seen, bool *changed)
{
    *changed = false;
    const int fd = ::openat(dirFd, name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
        !S_ISREG(opened.st_mode)) {
        ::close(fd);
        *changed = true;
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// "dev ino" of a file, as the journal records it.
QByteArray fileIdText(const struct stat &st)
{
    return QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino));
}

// "size seconds nanoseconds" of a file's length and modification time, as the journal records what
// a write in place left in its file.
QByteArray fileStateText(const struct stat &st)
{
    return QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + ' '
           + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

// The function the writes call at their steps, for tests (SetWriteStepHook).
TWriteStepHook &writeStepHook()
{
    static TWriteStepHook hook;
    return hook;
}
void writeStep(TWriteStep step, qint64 offset)
{
    if (const TWriteStepHook &hook = writeStepHook())
        hook(step, offset);
}

// Whether a file is in the state the stat seen describes: the same file (device and inode) with the
// same size and modification time when seen holds a modification time, and the same change time
// when it holds one. Of a seen that holds neither (only the file's device and inode are known), the
// file alone.
bool inSeenState(const struct stat &now, const struct stat &seen)
{
    if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
        return false;
    const bool modified = seen.st_mtim.tv_sec != 0 || seen.st_mtim.tv_nsec != 0;
    const bool changed = seen.st_ctim.tv_sec != 0 || seen.st_ctim.tv_nsec != 0;
    if ((modified || changed) && (now.st_size != seen.st_size || now.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
                                  now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec))
        return false;
    return !changed || (now.st_ctim.tv_sec == seen.st_ctim.tv_sec && now.st_ctim.tv_nsec == seen.st_ctim.tv_nsec);
}

// The blocks of a piece whose hashes the journal notes, so that the next start knows each block of
// the piece as new or old text: only the block being written at the kill is not known.
constexpr qsizetype kNotedBlock = 64 << 10;
// How much new text a write in place writes between two flushes of its journal.
constexpr qint64 kFlushedSpan = 8 << 20;

// The hash of the bytes a write in place wrote and found, as its journal keeps it for the next start
// (another run: TContentHash's values are of one run only). Keyed with a key of the write's own,
// kept in the journal (the user's alone), so that no one else can make other bytes hash the same:
// four lanes of 64-bit multiply-rotate rounds over 32-byte stripes, then the rest and the length.
class TJournalHash {
public:
    explicit TJournalHash(quint64 key)
        : m_key(key), m_lanes{key + kP1 + kP2, key + kP2, key, key - kP1}
    {
    }
    void Add(const char *data, qsizetype size)
    {
        if (size <= 0)
            return;
        m_length += quint64(size);
        if (m_pendingSize > 0) {
            const qsizetype take = std::min<qsizetype>(size, 32 - m_pendingSize);
            std::memcpy(m_pending + m_pendingSize, data, size_t(take));
            m_pendingSize += take;
            data += take;
            size -= take;
            if (m_pendingSize < 32)
                return;
            stripe(m_pending);
            m_pendingSize = 0;
        }
        for (; size >= 32; data += 32, size -= 32)
            stripe(data);
        std::memcpy(m_pending, data, size_t(size));
        m_pendingSize = size;
    }
    quint64 Result() const
    {
        quint64 h = m_length >= 32 ? rotl(m_lanes[0], 1) + rotl(m_lanes[1], 7) + rotl(m_lanes[2], 12) + rotl(m_lanes[3], 18)
                                   : m_key + kP5;
        if (m_length >= 32)
            for (const quint64 lane : m_lanes)
                h = (h ^ round(0, lane)) * kP1 + kP4;
        h += m_length;
        qsizetype at = 0;
        for (; at + 8 <= m_pendingSize; at += 8)
            h = rotl(h ^ round(0, word(m_pending + at)), 27) * kP1 + kP4;
        for (; at < m_pendingSize; ++at)
            h = rotl(h ^ (quint64(uchar(m_pending[at])) * kP5), 11) * kP1;
        h ^= h >> 33;
        h *= kP2;
        h ^= h >> 29;
        h *= kP3;
        return h ^ (h >> 32);
    }

private:
    static constexpr quint64 kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                             kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;
    static quint64 rotl(quint64 v, int n) { return (v << n) | (v >> (64 - n)); }
    static quint64 round(quint64 lane, quint64 input) { return rotl(lane + input * kP2, 31) * kP1; }
    static quint64 word(const char *p)
    {
        quint64 v = 0;
        std::memcpy(&v, p, 8);
        return qFromLittleEndian(v);
    }
    void stripe(const char *p)
    {
        for (int i = 0; i < 4; ++i)
            m_lanes[i] = round(m_lanes[i], word(p + 8 * i));
    }

    quint64 m_key;
    quint64 m_lanes[4];
    quint64 m_length = 0;
    char m_pending[32] = {};
    qsizetype m_pendingSize = 0;
};

// The hash (keyed with key) of the first length bytes of the file open as fd; nothing when they
// could not all be read.
std::optional<quint64> hashOfStart(int fd, qint64 length, quint64 key)
{
    TJournalHash hash(key);
    char *const buffer = copyBuffer();
    for (qint64 at = 0; at < length;) {
        const ssize_t n = ::pread(fd, buffer, size_t(std::min<qint64>(qint64(kCopyBufferSize), length - at)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        hash.Add(buffer, n);
        at += n;
    }
    return hash.Result();
}

// Copies everything from one descriptor to another, hashing what it copies; false with errno set on
// failure.
bool copyAllHashed(int from, int to, TJournalHash &hash)
{
    char *const buffer = copyBuffer();
    for (;;) {
        const ssize_t n = ::read(from, buffer, kCopyBufferSize);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        hash.Add(buffer, n);
        if (!writeAllTo(to, buffer, n))
            return false;
    }
}

// Writes a file in place: for a file with other hard links, so that every name keeps seeing the same
// file, and for a file whose owner, group or attributes a new file could not be given, or in a
// folder that takes no new file. First a copy of the old text is made, as readable as the file and
// by the same readers, and flushed (beside the file, else in the journal's private folder); then the
// file is looked at once more (it is still in the state expected, when that is given, and the state
// it had when the copy began) and rewritten; if that fails, the old text is put back from the copy,
// which is kept when even that fails. The journal names the file (its path, device and inode), the
// copy and the old text's size and hash, and before each piece of the new text is written, where it
// goes and the hashes of the new text before it and of its blocks; so whatever the moment of a kill, the next
// start knows what the file may hold and puts the old text back only into this very file, and only
// while it holds what this write may have left (recoverInterruptedWrites). old is the file, opened by
// openInPlace; this takes it over (it goes to *written, when given, after a write that succeeded).
bool writeInPlace(const QString &path, int dirFd, const QByteArray &folderName, const QByteArray &name, int old,
                  mode_t mode, int *written, const FileProducer &produce, QString *error, const struct stat *expected,
                  bool *changedMeanwhile)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    TDescriptor file(old);
    const QByteArray targetName = folderName + '/' + name;
    struct stat target {};
    const std::optional<TFileProtection> protection = TFileProtection::Of(file.get());
    if (!protection || ::fstat(file.get(), &target) != 0)
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(errno)));
    WriteJournal journal;
    if (!journal.add('T', targetName, false) || !journal.add('I', fileIdText(target), false))
        return fail(journal.failure(path));
    // The copy goes beside the file where its folder takes a new file, else into a folder of the
    // user's alone (never a folder others may look into with looser rights than the file's).
    TDescriptor copiesFolder;
    int copyFolder = dirFd;
    QByteArray copyFolderName = folderName;
    QByteArray copyName, copyLeaf;
    TDescriptor copy;
    const long longest = longestName(dirFd, name);
    for (int attempt = 0; attempt < 100 && copy.get() < 0; ++attempt) {
        copyLeaf = hiddenName(name, ".kvcopy-", longest);
        copyName = copyFolderName + '/' + copyLeaf;
        // The journal names the copy before it exists, so that a copy left by a kill is swept.
        if (!journal.add('C', copyName, true))
            return fail(journal.failure(path));
        copy.reset(::openat(copyFolder, copyLeaf.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (copy.get() >= 0 || errno == EEXIST)
            continue;
        if (copyFolder == dirFd && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            const QString copies = WriteJournal::copiesFolder();
            copyFolderName = QFile::encodeName(copies);
            copiesFolder.reset(copies.isEmpty() ? -1
                                                : ::open(copyFolderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (copiesFolder.get() >= 0) {
                copyFolder = copiesFolder.get();
                continue;
            }
        }
        break;
    }
    if (copy.get() < 0) {
        const int saved = errno;
        return fail(QStringLiteral("Cannot create a file in %1 to keep the old text of %2: %3")
                        .arg(DecodeLocalName(copyFolderName), path, errnoText(saved)));
    }
    // The copy is for whoever could read the file, its owner too when that is another account.
    GiveCopyProtection(copy.get(), *protection);
    // "K" tells the copy from a file put at its name since, "O" what the old text was. The hashes of
    // this write are keyed with a key of its own, kept in the journal (the user's alone) for the next
    // start: no one else knows it to make other bytes hash the same.
    const quint64 key = QRandomGenerator::system()->generate64();
    TJournalHash oldHash(key);
    struct stat copied {};
    if (!copyAllHashed(file.get(), copy.get(), oldHash) || ::fsync(copy.get()) != 0 || ::fstat(copy.get(), &copied) != 0) {
        const int saved = errno;
        ::unlinkat(copyFolder, copyLeaf.constData(), 0);
        return fail(QStringLiteral("Cannot copy %1 before writing it: %2").arg(path, errnoText(saved)));
    }
    if (!journal.add('Y', QByteArray::number(key), false) || !journal.add('K', fileIdText(copied), false) ||
        !journal.add('O', QByteArray::number(qint64(copied.st_size)) + ' ' + QByteArray::number(oldHash.Result()), false)) {
        ::unlinkat(copyFolder, copyLeaf.constData(), 0);
        return fail(journal.failure(path));
    }
    // Looked at once more before the first byte is written: a change made while the save ran (or
    // while the copy was made, which would then not be the old text) leaves the file as it is.
    writeStep(TWriteStep::Copied, 0);
    struct stat before {};
    if (::fstat(file.get(), &before) != 0 || !inSeenState(before, target) || (expected && !inSeenState(before, *expected)) ||
        before.st_size != copied.st_size) {
        ::unlinkat(copyFolder, copyLeaf.constData(), 0);
        if (changedMeanwhile)
            *changedMeanwhile = true;
        return fail(QStringLiteral("%1 was left as it was: it changed while it was being written").arg(path));
    }
    // From "R" on, a write that never ends is undone from the copy on the next start, while the file
    // holds what this write may have left.
    if (!journal.add('R', copyName, true)) {
        ::unlinkat(copyFolder, copyLeaf.constData(), 0);
        return fail(journal.failure(path));
    }
    qint64 total = 0;
    qint64 flushedAt = 0;
    TJournalHash newHash(key);
    bool journalFailed = false;
    // Each piece of the new text goes to the file as it comes: "P offset length hash block-hashes",
    // the piece about to be written, the hash of the new text before it and the hash of each block
    // of the piece, is in the journal before any of the piece is in the file, so that a kill at any
    // moment leaves a file the next start knows. The journal is flushed with a note every few
    // mebibytes rather than with each (a write in small pieces would wait for the disk at each):
    // the file's own new bytes are not flushed before the end either, so after the system itself
    // stopped the file may hold what no note says, and the next start then keeps both.
    auto writePiece = [&](const char *p, qsizetype n) {
        QByteArray line = QByteArray::number(total) + ' ' + QByteArray::number(n) + ' ' + QByteArray::number(newHash.Result()) + ' ';
        for (qsizetype at = 0; at < n; at += kNotedBlock) {
            TJournalHash block(key);
            block.Add(p + at, std::min<qsizetype>(kNotedBlock, n - at));
            line += (at ? "," : "") + QByteArray::number(block.Result());
        }
        const bool flush = total + n - flushedAt >= kFlushedSpan;
        if (!journal.add('P', line, flush)) {
            journalFailed = true;
            return false;
        }
        if (flush)
            flushedAt = total + n;
        writeStep(TWriteStep::Piece, total);
        if (!pwriteAll(file.get(), p, n, off_t(total)))
            return false;
        newHash.Add(p, n);
        total += n;
        return true;
    };
    bool done = true;
    std::exception_ptr thrown;
    try {
        done = produce([&](const char *p, qsizetype n) { return n <= 0 || writePiece(p, n); });
    } catch (...) {
        thrown = std::current_exception();
        done = false;
        errno = EIO;
    }
    // "E length hash": the whole new text is in, and what is past it is cut next.
    if (done && !journal.add('E', QByteArray::number(total) + ' ' + QByteArray::number(newHash.Result()), true)) {
        journalFailed = true;
        done = false;
    }
    done = done && ::ftruncate(file.get(), total) == 0;
    if (done) {
        // A write by anyone but root took the set-id bits off; the owner (or root) sets the mode
        // kept, and anyone else's file keeps what the kernel left.
        struct stat now {};
        if (::fstat(file.get(), &now) == 0 && (now.st_mode & 07777) != mode &&
            (now.st_uid == ::geteuid() || ::geteuid() == 0))
            ::fchmod(file.get(), mode);
    }
    // Once the new text is on the disk, the write is done: a kill from here on leaves it.
    done = done && ::fsync(file.get()) == 0;
    if (done && !journal.add('D', QByteArray(), true)) {
        journalFailed = true;
        done = false;
    }
    const QString keptIn = DecodeLocalName(copyName);
    if (done) {
        int closed = 0;
        if (written) {
            ::lseek(file.get(), 0, SEEK_SET);
            *written = file.release();
        } else {
            closed = ::close(file.release());
        }
        const int saved = errno;
        if (closed == 0) {
            ::unlinkat(copyFolder, copyLeaf.constData(), 0);
            if (error)
                error->clear();
            return true;
        }
        journal.finish();
        return fail(QStringLiteral("Cannot write %1: %2; the old text is kept in %3").arg(path, errnoText(saved), keptIn));
    }
    const int saved = errno;
    const QString why = journalFailed ? journal.failure(path) : QStringLiteral("Cannot write %1: %2").arg(path, errnoText(saved));
    const bool restored = restoreFrom(copy.get(), file.get());
    if (restored) {
        ::unlinkat(copyFolder, copyLeaf.constData(), 0);
    } else {
        // The next start tries again, while the file holds what this attempt left ("H size hash").
        struct stat now {};
        if (::fstat(file.get(), &now) == 0)
            if (const std::optional<quint64> left = hashOfStart(file.get(), qint64(now.st_size), key))
                journal.add('H', QByteArray::number(qint64(now.st_size)) + ' ' + QByteArray::number(*left), true);
        journal.leave();
    }
    if (thrown)
        std::rethrow_exception(thrown);
    if (restored)
        return fail(why);
    return fail(QStringLiteral("%1; the old text is kept in %2").arg(why, keptIn));
}

} // namespace

std::optional<TFileProtection> TFileProtection::Of(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    TFileProtection protection;
    protection.Owner = st.st_uid;
    protection.Group = st.st_gid;
    protection.Mode = st.st_mode & 07777;
    protection.AttributesRead = readAttributes(fd, protection.Attributes);
    return protection;
}

bool TFileProtection::HasAccessAcl() const
{
    return std::any_of(Attributes.begin(), Attributes.end(), [](const TAttribute &a) { return a.Name == kAccessAcl; });
}

bool GiveCopyProtection(int fd, const TFileProtection &protection)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return false;
    const mode_t ownerOnly = protection.Mode & 0700;
    auto fallBack = [&] {
        ::fremovexattr(fd, kAccessAcl);
        ::fchmod(fd, ownerOnly);
        return false;
    };
    std::vector<TAclEntry> entries = aclEntries(protection);
    if (entries.empty() || !protection.AttributesRead)
        return fallBack();
    // Room for the owner's entry and a mask, so that the entries pointed at below stay where they are.
    entries.reserve(entries.size() + 2);
    auto entry = [&entries](quint16 tag) -> TAclEntry * {
        const auto it = std::find_if(entries.begin(), entries.end(), [tag](const TAclEntry &e) { return e.Tag == tag; });
        return it == entries.end() ? nullptr : &*it;
    };
    TAclEntry *const userObj = entry(kAclUserObj), *const groupObj = entry(kAclGroupObj), *const other = entry(kAclOther);
    if (!userObj || !groupObj || !other)
        return fallBack();
    // The copy's group is the original's where the writer may give it that; otherwise the copy's
    // group gets nothing, and others no more than the original's group had (a member of that group
    // was shut out of the original even where others were let in).
    if (made.st_gid != protection.Group && ::fchown(fd, uid_t(-1), protection.Group) != 0) {
        const TAclEntry *const mask = entry(kAclMask);
        other->Permission &= groupObj->Permission & (mask ? mask->Permission : 7);
        groupObj->Permission = 0;
    }
    // A copy made by another account than the original's owner names that owner, who reads it as
    // the original (within the mask, as any named entry).
    if (made.st_uid != protection.Owner) {
        const auto named = std::find_if(entries.begin(), entries.end(), [&](const TAclEntry &e) {
            return e.Tag == kAclUser && e.Id == quint32(protection.Owner);
        });
        const quint16 ownerPermission = userObj->Permission;
        if (named != entries.end()) {
            named->Permission |= ownerPermission;
        } else {
            entries.push_back({kAclUser, ownerPermission, quint32(protection.Owner)});
            if (!entry(kAclMask)) {
                quint16 mask = 0;
                for (const TAclEntry &e : entries)
                    if (e.Tag == kAclUser || e.Tag == kAclGroupObj || e.Tag == kAclGroup)
                        mask |= e.Permission;
                entries.push_back({kAclMask, mask, kAclNoId});
            }
        }
    }
    const bool extended = entries.size() > 3;
    const TAclEntry *const mask = entry(kAclMask);
    const mode_t mode = mode_t(userObj->Permission) << 6 | mode_t(extended && mask ? mask->Permission : groupObj->Permission) << 3
                        | other->Permission;
    if (::fchmod(fd, mode) != 0)
        return fallBack();
    const QByteArray value = aclValue(entries);
    if (::fsetxattr(fd, kAccessAcl, value.constData(), size_t(value.size()), 0) != 0) {
        if (errno != ENOTSUP && errno != EOPNOTSUPP)
            return fallBack();
        // A file system without ACLs. Where the original had none, the mode says what it let whom
        // do, but for the entry of its owner: the group's bits as the original's (or none, above),
        // and the owner's bits to the writer, who made the copy of what it could read. The owner
        // reads it through the group then, as far as the owner is a member.
        if (protection.HasAccessAcl())
            return fallBack();
        const mode_t plain = mode_t(userObj->Permission) << 6 | mode_t(groupObj->Permission) << 3 | other->Permission;
        if (plain != mode && ::fchmod(fd, plain) != 0)
            return fallBack();
    }
    return true;
}

bool MayWriteFile(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        return false;
    // The system's own answer, for the effective ids, through the open file's name in /proc.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::faccessat(AT_FDCWD, self.constData(), W_OK, AT_EACCESS) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // No /proc: the mode bits alone.
    if (::geteuid() == 0)
        return true;
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IWUSR) != 0;
    bool member = st.st_gid == ::getegid();
    if (!member) {
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(size_t(std::max(count, 0)));
        if (count > 0 && ::getgroups(count, groups.data()) == count)
            member = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    }
    return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

namespace {

// Gives the new file open as fd, made by this process in the place of a page, what the page let whom
// do (protection): its owner where the writer may (root), its attributes, and through
// GiveCopyProtection its group, mode without set-id bits and ACL, with an entry for the page's owner
// when the new file has another. False when some of it could not be given.
bool givePageProtection(int fd, const TFileProtection &protection)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return false;
    bool all = protection.AttributesRead;
    if (made.st_uid != protection.Owner && ::fchown(fd, protection.Owner, uid_t(-1)) != 0 && errno != EPERM)
        all = false;
    for (const TFileProtection::TAttribute &attribute : protection.Attributes)
        if (attribute.Name != kAccessAcl && !giveAttribute(fd, attribute))
            all = false;
    return GiveCopyProtection(fd, protection) && all;
}

// The seed of the content hashes of this run, drawn once.
size_t contentSeed()
{
    static const size_t seed = size_t(QRandomGenerator::system()->generate64());
    return seed;
}

constexpr qsizetype kHashPiece = 64 * 1024;

} // namespace

void TContentHash::hashPiece(const char *data, qsizetype size)
{
    m_value = quint64(qHashBits(data, size_t(size), size_t(m_value) ^ contentSeed()));
}

void TContentHash::Add(const char *data, qsizetype size)
{
    m_length += size;
    if (!m_pending.isEmpty()) {
        const qsizetype take = std::min(size, kHashPiece - m_pending.size());
        m_pending.append(data, take);
        data += take;
        size -= take;
        if (m_pending.size() < kHashPiece)
            return;
        hashPiece(m_pending.constData(), m_pending.size());
        m_pending.clear();
    }
    for (; size >= kHashPiece; data += kHashPiece, size -= kHashPiece)
        hashPiece(data, kHashPiece);
    if (size > 0)
        m_pending.append(data, size);
}

quint64 TContentHash::Result() const
{
    TContentHash last = *this;
    if (!last.m_pending.isEmpty())
        last.hashPiece(last.m_pending.constData(), last.m_pending.size());
    const quint64 length = quint64(m_length);
    last.hashPiece(reinterpret_cast<const char *>(&length), sizeof length);
    return last.m_value;
}

std::optional<quint64> TContentHash::OfFile(int fd, qint64 *size)
{
    TContentHash hash;
    char *const buffer = copyBuffer();
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, kCopyBufferSize, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        hash.Add(buffer, n);
        at += n;
    }
    if (size)
        *size = hash.m_length;
    return hash.Result();
}

// The open batch of this thread: its journal (emptied now and then), and what its writes left to
// flush, held by descriptors (nothing is opened again by name at the end). While few files are
// written each is kept open and flushed with its folder at the end; past that, each device written
// to is flushed whole once (syncfs). The folders are kept open too, up to a bound, to tell a file
// put in the place of one written.
struct TBatchedWrites::TState {
    static constexpr size_t kKeptFiles = 64;
    static constexpr size_t kKeptFolders = 256;

    struct TFolder {
        int Fd;
        QString Shown;
    };
    struct TFile {
        qsizetype Folder;   // in folders; -1 when not kept
        QByteArray Name;
        QString Shown;
        dev_t Device;
        ino_t Inode;
        int Fd;              // -1 when not kept
    };

    WriteJournal journal;
    std::vector<TFolder> folders;
    QHash<QPair<quint64, quint64>, qsizetype> folderAt;
    std::vector<std::pair<dev_t, int>> devices;   // a descriptor on each device written to
    std::vector<TFile> files;
    QHash<QPair<qsizetype, QByteArray>, qsizetype> fileAt;
    size_t keptFiles = 0;
    bool wholeDevices = false;

    ~TState() { clear(); }

    // A file written (open as fd, taken over) as the entry name of the folder open as folderFd.
    // folderInfo: the folder's fstat when the caller has it, else null.
    void add(int folderFd, const struct stat *folderInfo, const QByteArray &folderName, const QByteArray &name,
             const QString &shown, int fd)
    {
        TDescriptor file(fd);
        struct stat folder {}, written {};
        if (folderInfo)
            folder = *folderInfo;
        if ((!folderInfo && ::fstat(folderFd, &folder) != 0) || ::fstat(fd, &written) != 0) {
            wholeDevices = true;
            return;
        }
        qsizetype slot = folderAt.value({quint64(folder.st_dev), quint64(folder.st_ino)}, -1);
        if (slot < 0 && folders.size() < kKeptFolders) {
            const int kept = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
            if (kept >= 0) {
                slot = qsizetype(folders.size());
                folders.push_back({kept, DecodeLocalName(folderName)});
                folderAt.insert({quint64(folder.st_dev), quint64(folder.st_ino)}, slot);
            }
        }
        if (std::none_of(devices.begin(), devices.end(), [&](const auto &d) { return d.first == folder.st_dev; })) {
            const int kept = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
            if (kept >= 0)
                devices.push_back({folder.st_dev, kept});
        }
        if (slot < 0) {
            // A folder that is not kept can not be flushed by itself.
            wholeDevices = true;
            return;
        }
        if (!wholeDevices && keptFiles >= kKeptFiles) {
            wholeDevices = true;
            for (TFile &f : files)
                closeFile(f);
        }
        TFile record{slot, name, shown, written.st_dev, written.st_ino, wholeDevices ? -1 : file.release()};
        keptFiles += record.Fd >= 0;
        // The same name written again in the batch: the last write is the one to look for.
        if (const qsizetype at = fileAt.value({slot, name}, -1); at >= 0) {
            closeFile(files[size_t(at)]);
            files[size_t(at)] = std::move(record);
        } else {
            fileAt.insert({slot, name}, qsizetype(files.size()));
            files.push_back(std::move(record));
        }
    }

    void closeFile(TFile &file)
    {
        if (file.Fd < 0)
            return;
        ::close(file.Fd);
        file.Fd = -1;
        --keptFiles;
    }

    // Makes what was written durable; the first failure in *why.
    void flush(QString &why)
    {
        auto failed = [&why](const QString &what) {
            if (why.isEmpty())
                why = QStringLiteral("Cannot flush %1: %2").arg(what, errnoText(errno));
        };
        if (wholeDevices) {
            for (const auto &device : devices)
                if (::syncfs(device.second) != 0)
                    failed(QStringLiteral("the files written"));
            return;
        }
        // All the files' data goes to the disk together first, then each is waited for.
        for (const TFile &file : files)
            if (file.Fd >= 0)
                ::sync_file_range(file.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        for (const TFile &file : files)
            if (file.Fd >= 0 && ::fdatasync(file.Fd) != 0)
                failed(file.Shown);
        for (const TFolder &folder : folders)
            if (::fsync(folder.Fd) != 0)
                failed(folder.Shown);
    }

    // Tells a file that is not at its name any more: something was put in its place since it was
    // written (what is no file, or another file; a file not kept open may have left its inode number
    // to what took its place, so the kind is looked at too). A file removed since has nothing to tell.
    void check(QString &why) const
    {
        for (const TFile &file : files) {
            struct stat now {};
            if (!why.isEmpty())
                return;
            if (::fstatat(folders[size_t(file.Folder)].Fd, file.Name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                (!S_ISREG(now.st_mode) || now.st_dev != file.Device || now.st_ino != file.Inode))
                why = QStringLiteral("%1 is not the file written any more: something else was put in its place").arg(file.Shown);
        }
    }

    void clear()
    {
        for (TFile &file : files)
            closeFile(file);
        for (const TFolder &folder : folders)
            ::close(folder.Fd);
        for (const auto &device : devices)
            ::close(device.second);
        files.clear();
        fileAt.clear();
        folders.clear();
        folderAt.clear();
        devices.clear();
        keptFiles = 0;
        wholeDevices = false;
    }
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
    m_state->flush(why);
    m_state->check(why);
    m_state->clear();
    if (error)
        *error = why;
    return why.isEmpty();
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    return writeFileAtomically(path, [&](const FileChunkSink &sink) { return sink(data.constData(), data.size()); }, error);
}

bool writeFileAtomically(const QString &path, const FileProducer &produce, QString *error, int mode)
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
            *error = QStringLiteral("Cannot create a file in %1 for %2: %3").arg(folder, path, errnoText(errno));
        return false;
    }
    TWriteEntry entry;
    entry.Folder = dirFd;
    entry.FolderName = EncodeLocalName(folder);
    entry.Name = EncodeLocalName(targetInfo.fileName());
    entry.Shown = path;
    entry.Mode = mode;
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
    if (entry.ReadOnly)
        *entry.ReadOnly = false;
    if (entry.Changed)
        *entry.Changed = false;
    // Is the entry still the file it was when it was read, in the state it was then?
    auto unchanged = [&entry](const struct stat &now, bool there) {
        if (!entry.Expected)
            return true;
        return there && inSeenState(now, *entry.Expected);
    };
    auto changedSince = [&](const QString &why) {
        if (entry.Changed)
            *entry.Changed = true;
        return fail(why);
    };

    // What is at the name is opened as it stands (a link or a pipe too, which O_PATH neither follows
    // nor waits on), and what follows is decided on what was opened.
    struct stat st {};
    TDescriptor at(::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (at.get() < 0 && errno != ENOENT)
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(errno)));
    const bool existed = at.get() >= 0 && ::fstat(at.get(), &st) == 0;
    if (!unchanged(st, existed))
        return changedSince(QStringLiteral("%1 was left as it was: it changed while it was being read").arg(path));
    if (existed && S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 is a folder").arg(path));
    const bool replacesFile = existed && S_ISREG(st.st_mode);
    // A file on a file system mounted read-only is not written, and the system's reason says why.
    struct statvfs fs {};
    if (replacesFile && ::fstatvfs(at.get(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(EROFS)));
    // A page written over what stands at its name as its user agreed goes into the file there as any
    // page does (keeping its owner, group, mode, ACL, attributes and hard links) when that is the page
    // itself, or the page's owner's file of one name, and the writer may write it.
    bool intoFileThere = false;
    if (entry.Protection && !entry.ReplaceEntry && !entry.CopyOf && replacesFile) {
        const bool samePage = entry.ReadInode != 0 && quint64(st.st_dev) == entry.ReadDevice && quint64(st.st_ino) == entry.ReadInode;
        const bool ownersFile = st.st_uid == entry.Protection->Owner && st.st_nlink == 1;
        intoFileThere = (samePage || ownersFile) && MayWriteFile(at.get());
    }
    // A copy, or a page given what it was when it was read, replaces the entry otherwise: nothing of
    // what stands there is written into or kept.
    const bool replaceEntry = (entry.ReplaceEntry || entry.Protection || entry.CopyOf) && !intoFileThere;
    // A file the writer may not write (another member's page it may only read, one marked read-only)
    // is left as it was, as the system would leave it to a write in place. A copy given its own mode
    // replaces what stands at its name.
    const bool rewrite = !replaceEntry && entry.Mode < 0;
    if (replacesFile && rewrite && !MayWriteFile(at.get())) {
        if (entry.ReadOnly)
            *entry.ReadOnly = true;
        return fail(QStringLiteral("%1 was left as it was: it is read-only").arg(path));
    }
    mode_t mode = 0666;
    if (entry.Mode >= 0) {
        mode = mode_t(entry.Mode) & 0777;
    } else if (replacesFile && !replaceEntry) {
        mode = keptMode(st);
    } else {
        // A new file, or one that takes the place of what is no file (a link is replaced, not followed).
        mode = 0666 & ~processUmask();
    }

    bool changed = false;
    auto inPlace = [&](int fd) {
        return writeInPlace(path, dirFd, entry.FolderName, name, fd, mode, entry.Written, produce, error, &st, entry.Changed);
    };
    if (replacesFile && st.st_nlink > 1 && !replaceEntry) {
        const int fd = openInPlace(dirFd, name, st, &changed);
        if (fd >= 0)
            return inPlace(fd);
        if (changed)
            return changedSince(QStringLiteral("%1 was left as it was: it changed while it was being written").arg(path));
        return fail(QStringLiteral("Cannot open %1: %2").arg(path, errnoText(errno)));
    }
    // What the new file is to keep of the old one besides its mode: owner, group and attributes.
    std::optional<TFileProtection> kept;
    if (replacesFile && !replaceEntry)
        kept = TFileProtection::Of(at.get());
    at.reset();

    // The new file is named in the journal first, so that one left by a kill of this process is
    // removed by the next start (recoverInterruptedWrites). A new file whose journal line had not
    // reached the disk when the system itself stopped stays, hidden, beside its file. A batch keeps
    // one journal for all its writes.
    TBatchedWrites::TState *const batch = t_batch;
    std::optional<WriteJournal> ownJournal;
    if (batch)
        batch->journal.restart();
    else
        ownJournal.emplace();
    WriteJournal &journal = batch ? batch->journal : *ownJournal;
    QByteArray tempLeaf;
    TDescriptor made;
    int madeError = EEXIST;
    const long longest = longestName(dirFd, name);
    for (int attempt = 0; attempt < 100 && made.get() < 0; ++attempt) {
        tempLeaf = hiddenName(name, ".kvsave-", longest);
        journal.add('S', entry.FolderName + '/' + tempLeaf, false);
        made.reset(::openat(dirFd, tempLeaf.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (made.get() < 0 && (madeError = errno) != EEXIST)
            break;
    }
    if (made.get() < 0) {
        // A folder the writer may not write in, holding a file the writer may write: that file is
        // written in place.
        if (replacesFile && !replaceEntry && (madeError == EACCES || madeError == EPERM || madeError == EROFS)) {
            const int fd = openInPlace(dirFd, name, st, &changed);
            if (fd >= 0)
                return inPlace(fd);
        }
        return fail(QStringLiteral("Cannot create a file in %1 for %2: %3").arg(folder, path, errnoText(madeError)));
    }
    const int fd = made.get();
    auto abandon = [&](const QString &why) {
        const int saved = errno;
        made.reset();
        ::unlinkat(dirFd, tempLeaf.constData(), 0);
        return fail(why + QStringLiteral(": ") + errnoText(saved));
    };
    if (replacesFile && !replaceEntry && (!kept || !giveKeptTo(fd, *kept))) {
        // The new file can not be what the old one is (another's file, a group the writer is not in,
        // an attribute refused): the old one is written in place, where it stays all of that. A file
        // rewritten is never replaced by a file of the writer's instead; a copy given its own mode
        // replaces one it can not be written into.
        const int old = openInPlace(dirFd, name, st, &changed);
        const int saved = errno;
        if (old >= 0 || changed || rewrite) {
            made.reset();
            ::unlinkat(dirFd, tempLeaf.constData(), 0);
            if (old >= 0)
                return inPlace(old);
            if (changed)
                return changedSince(QStringLiteral("%1 was left as it was: it changed while it was being written").arg(path));
            return fail(QStringLiteral("Cannot open %1: %2").arg(path, errnoText(saved)));
        }
    }

    bool produced = false;
    try {
        produced = produce([&](const char *p, qsizetype n) { return writeAllTo(fd, p, n); });
    } catch (...) {
        made.reset();
        ::unlinkat(dirFd, tempLeaf.constData(), 0);
        throw;
    }
    if (!produced)
        return abandon(QStringLiteral("Cannot write %1").arg(path));
    if (entry.CopyOf)
        GiveCopyProtection(fd, *entry.CopyOf);
    else if (entry.Protection)
        givePageProtection(fd, *entry.Protection);
    else if (::fchmod(fd, mode) != 0)
        return abandon(QStringLiteral("Cannot set the mode of %1").arg(path));
    if (!batch && ::fsync(fd) != 0)
        return abandon(QStringLiteral("Cannot flush %1").arg(path));
    // Looked at once more just before the rename: a file swapped in meanwhile keeps its place, and
    // so does one written meanwhile (its size, modification or change time).
    const auto changedMeanwhile = [&] {
        made.reset();
        ::unlinkat(dirFd, tempLeaf.constData(), 0);
        return changedSince(QStringLiteral("%1 was left as it was: it changed while it was being read").arg(path));
    };
    writeStep(TWriteStep::Renaming, 0);
    if (entry.Expected) {
        const bool stillThere = ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!unchanged(st, stillThere))
            return changedMeanwhile();
    }
    bool replaced = false;
    if (entry.Expected) {
        // The new file and the entry trade places in one step, and what came out is looked at: an
        // entry put there in the moment since the look above goes back to its place, unharmed (the
        // trade itself changes the change time of what came out: the file is what is looked at).
        if (::renameat2(dirFd, tempLeaf.constData(), dirFd, name.constData(), RENAME_EXCHANGE) == 0) {
            struct stat out {};
            const bool there = ::fstatat(dirFd, tempLeaf.constData(), &out, AT_SYMLINK_NOFOLLOW) == 0;
            if (!there || out.st_dev != entry.Expected->st_dev || out.st_ino != entry.Expected->st_ino) {
                ::renameat2(dirFd, tempLeaf.constData(), dirFd, name.constData(), RENAME_EXCHANGE);
                return changedMeanwhile();
            }
            ::unlinkat(dirFd, tempLeaf.constData(), 0); // the old file
            replaced = true;
        } else if (errno != EINVAL && errno != ENOSYS) {
            return abandon(QStringLiteral("Cannot replace %1").arg(path));
        }
        // A file system that can not trade places takes the plain rename below.
    }
    if (!replaced && ::renameat(dirFd, tempLeaf.constData(), dirFd, name.constData()) != 0)
        return abandon(QStringLiteral("Cannot replace %1").arg(path));
    if (entry.Written) {
        ::lseek(fd, 0, SEEK_SET);
        *entry.Written = batch ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : made.release();
    }
    if (batch) {
        // The batch flushes the file and its folder at its end.
        batch->add(dirFd, entry.FolderInfo, entry.FolderName, name, path, made.release());
        if (error)
            error->clear();
        return true;
    }
    if (made.get() >= 0 && ::close(made.release()) != 0)
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, errnoText(errno)));
    // Make the rename itself durable.
    ::fsync(dirFd);
    if (error)
        error->clear();
    return true;
}

namespace {

// An entry of a folder, named by its absolute path: the folder is opened without following a link
// at its end, and the entry as it stands (O_PATH: a link is not followed, a pipe or a device not
// opened). Entry is -1 with Error set when it can not be.
struct TEntryAtPath {
    explicit TEntryAtPath(const QByteArray &path)
    {
        const qsizetype slash = path.lastIndexOf('/');
        Leaf = path.mid(slash + 1);
        if (slash < 0 || Leaf.isEmpty() || Leaf == "." || Leaf == "..") {
            Error = EINVAL;
            return;
        }
        Folder.reset(::open(slash == 0 ? "/" : path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (Folder.get() >= 0)
            Entry.reset(::openat(Folder.get(), Leaf.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (Entry.get() < 0 || ::fstat(Entry.get(), &Info) != 0) {
            Error = errno;
            Entry.reset();
        }
    }
    // The entry opened for real, through what was opened (never its name again).
    int reopen(int flags) const
    {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(Entry.get());
        return ::open(self.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    TDescriptor Folder;
    TDescriptor Entry;
    QByteArray Leaf;
    struct stat Info {};
    int Error = 0;
};

bool sameId(const struct stat &st, const QByteArray &idText)
{
    const QList<QByteArray> parts = idText.split(' ');
    return parts.size() == 2 && parts[0] == QByteArray::number(quint64(st.st_dev)) &&
           parts[1] == QByteArray::number(quint64(st.st_ino));
}

// Removes a hidden file a write made, named in its journal: only a file of this user's, reached
// without following a link at its end.
void removeMadeFile(const QByteArray &path)
{
    const TEntryAtPath made(path);
    if (made.Entry.get() >= 0 && S_ISREG(made.Info.st_mode) && made.Info.st_uid == ::geteuid())
        ::unlinkat(made.Folder.get(), made.Leaf.constData(), 0);
}

// What the journal of a write in place says of it.
struct TInPlaceRecord {
    QByteArray Target, TargetId, CopyPath, CopyId;
    QByteArray LastState;                                          // "W": journals of older versions
    bool HasOld = false;                                           // "O": the old text's size and hash
    qint64 OldSize = -1;
    quint64 OldHash = 0;
    bool HasPart = false;                                          // the last "P": the part being written,
    qint64 PartAt = 0, PartLength = 0;                             // the hash of the new text before it
    quint64 PrefixHash = 0;                                        // and of each block of the part
    std::vector<quint64> BlockHashes;
    bool HasEnd = false;                                           // "E": the whole new text is in
    qint64 EndLength = 0;
    quint64 EndHash = 0;
    bool HasLeft = false;                                          // "H": what a failed undo left
    qint64 LeftSize = 0;
    quint64 LeftHash = 0;
    bool HasKey = false;                                           // "Y": the key of the hashes
    quint64 Key = 0;
};

// "length hash" or "offset length hash" of a journal line (offset null for the first); false when
// it is not that.
bool readNumbers(const QByteArray &text, qint64 *offset, qint64 *length, quint64 *hash)
{
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != (offset ? 3 : 2))
        return false;
    bool ok = true, each = false;
    qsizetype at = 0;
    if (offset) {
        *offset = parts[at++].toLongLong(&each);
        ok = each && *offset >= 0;
    }
    *length = parts[at++].toLongLong(&each);
    ok = ok && each && *length >= 0;
    *hash = parts[at].toULongLong(&each);
    return ok && each;
}

// Whether the bytes from to to of two open files are the same.
bool sameBytes(int a, int b, qint64 from, qint64 to)
{
    constexpr qint64 kPiece = 256 * 1024;
    QByteArray x(kPiece, Qt::Uninitialized), y(kPiece, Qt::Uninitialized);
    for (qint64 at = from; at < to;) {
        const size_t want = size_t(std::min(kPiece, to - at));
        const ssize_t n = ::pread(a, x.data(), want, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || ::pread(b, y.data(), size_t(n), off_t(at)) != n || std::memcmp(x.constData(), y.constData(), size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// Whether the page open as page (in the state now) holds what the interrupted write may have left:
// the new text before the part it was writing and the old text (the copy's) after it; the whole
// new text with the old text past it or cut; the old text untouched; or what a failed undo left.
bool holdsWhatTheWriteLeft(int page, int copy, const struct stat &now, const TInPlaceRecord &r)
{
    const qint64 size = qint64(now.st_size);
    if (r.HasLeft) {
        const std::optional<quint64> hash = hashOfStart(page, size, r.Key);
        return size == r.LeftSize && hash && *hash == r.LeftHash;
    }
    if (!r.HasOld || !r.HasKey)
        return fileStateText(now) == r.LastState;
    if (r.HasEnd) {
        if (size != r.EndLength && !(size == r.OldSize && size > r.EndLength))
            return false;
        const std::optional<quint64> hash = hashOfStart(page, r.EndLength, r.Key);
        return hash && *hash == r.EndHash && sameBytes(page, copy, r.EndLength, size);
    }
    if (!r.HasPart) {
        const std::optional<quint64> hash = hashOfStart(page, size, r.Key);
        return size == r.OldSize && hash && *hash == r.OldHash;
    }
    // The file is as long as the old text, or as far into the part as the write got; the new text
    // before the part, the old text after it.
    const qint64 partEnd = r.PartAt + r.PartLength;
    if (size < std::max(r.OldSize, r.PartAt) || size > std::max(r.OldSize, partEnd))
        return false;
    const std::optional<quint64> hash = hashOfStart(page, r.PartAt, r.Key);
    if (!hash || *hash != r.PrefixHash || !sameBytes(page, copy, std::min(partEnd, size), size))
        return false;
    // The blocks of the part: new ones, then at most one the kill came in, then old ones (or none
    // yet, past the old text's end).
    QByteArray block(kNotedBlock, Qt::Uninitialized);
    bool pastTheKill = false;
    for (size_t i = 0; i < r.BlockHashes.size(); ++i) {
        const qint64 from = r.PartAt + qint64(i) * kNotedBlock;
        const qint64 to = std::min(from + kNotedBlock, partEnd);
        const qint64 there = std::min(to, size);
        const bool old = there <= from || (there <= r.OldSize && sameBytes(page, copy, from, there));
        if (pastTheKill) {
            if (!old)
                return false;
            continue;
        }
        bool fresh = false;
        if (there == to && ::pread(page, block.data(), size_t(to - from), off_t(from)) == to - from) {
            TJournalHash blockHash(r.Key);
            blockHash.Add(block.constData(), to - from);
            fresh = blockHash.Result() == r.BlockHashes[i];
        }
        if (!fresh)
            pastTheKill = true;
    }
    return true;
}

// Puts the old text of an interrupted write in place back from its copy, into the very file the
// write was writing while it still holds what the write may have left. Answers why it did not, else
// empty.
QString restoreInterrupted(const TInPlaceRecord &r)
{
    if (r.TargetId.isEmpty() || (!(r.HasOld && r.HasKey) && r.LastState.isEmpty()) || r.CopyId.isEmpty())
        return QStringLiteral("the record of that write does not say what it left in the page");
    const TEntryAtPath page(r.Target);
    if (page.Entry.get() < 0) {
        if (page.Error == ENOENT)
            return QStringLiteral("the page is not there any more");
        return QStringLiteral("the page could not be opened: %1").arg(errnoText(page.Error));
    }
    if (S_ISLNK(page.Info.st_mode))
        return QStringLiteral("a link stands at its name now");
    if (!S_ISREG(page.Info.st_mode))
        return QStringLiteral("something that is not a file stands at its name now");
    if (!sameId(page.Info, r.TargetId))
        return QStringLiteral("another file stands at its name now");
    const TEntryAtPath kept(r.CopyPath);
    if (kept.Entry.get() < 0 || !S_ISREG(kept.Info.st_mode) || !sameId(kept.Info, r.CopyId))
        return QStringLiteral("the copy of its old text is not the one that write made");
    TDescriptor from(kept.reopen(O_RDONLY));
    TDescriptor into(page.reopen(O_RDWR));
    if (from.get() < 0 || into.get() < 0)
        return QStringLiteral("the page could not be opened: %1").arg(errnoText(errno));
    // The copy is the whole old text, and the page (through what is open now) holds what the write
    // may have left, its bytes compared and not only its size and time.
    struct stat now {}, copied {};
    if (::fstat(from.get(), &copied) != 0 || (r.HasOld && r.HasKey && (qint64(copied.st_size) != r.OldSize ||
                                                          hashOfStart(from.get(), r.OldSize, r.Key) != std::optional<quint64>(r.OldHash))))
        return QStringLiteral("the copy of its old text is not the one that write made");
    if (::fstat(into.get(), &now) != 0 || !sameId(now, r.TargetId) || !holdsWhatTheWriteLeft(into.get(), from.get(), now, r))
        return QStringLiteral("the page has been written since");
    if (!restoreFrom(from.get(), into.get()))
        return QStringLiteral("its old text could not be put back: %1").arg(errnoText(errno));
    return {};
}

} // namespace

QList<TKeptCopy> recoverInterruptedWrites()
{
    QList<TKeptCopy> keptCopies;
    const QString folder = WriteJournal::journalFolder();
    if (folder.isEmpty())
        return keptCopies;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : entries) {
        const QByteArray entryPath = QFile::encodeName(folder + QLatin1Char('/') + name);
        const TDescriptor fd(::open(entryPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat entryInfo {};
        if (fd.get() < 0 || ::fstat(fd.get(), &entryInfo) != 0 || !S_ISREG(entryInfo.st_mode))
            continue;
        // A writer still at work holds its entry.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        QByteArray text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0 && text.size() < (64 << 20);)
            text.append(buffer, n);
        TInPlaceRecord record;
        QByteArray restoreCopy;
        bool finished = false;
        QList<QByteArray> made;
        for (const QByteArray &line : text.split('\n')) {
            if (line.size() < 2 || line[1] != ' ')
                continue;
            const QByteArray value = line.mid(2);
            switch (line[0]) {
            case 'T': record.Target = value; break;
            case 'I': record.TargetId = value; break;
            case 'K': record.CopyId = value; break;
            case 'W': record.LastState = value; break;
            case 'Y': record.Key = value.toULongLong(&record.HasKey); break;
            case 'O': record.HasOld = readNumbers(value, nullptr, &record.OldSize, &record.OldHash); break;
            case 'P': {
                const qsizetype blocks = value.lastIndexOf(' ');
                record.HasPart = blocks > 0 && readNumbers(value.left(blocks), &record.PartAt, &record.PartLength, &record.PrefixHash);
                record.BlockHashes.clear();
                for (const QByteArray &hash : value.mid(blocks + 1).split(',')) {
                    bool ok = false;
                    record.BlockHashes.push_back(hash.toULongLong(&ok));
                    record.HasPart = record.HasPart && ok;
                }
                record.HasPart = record.HasPart && qint64(record.BlockHashes.size()) == (record.PartLength + kNotedBlock - 1) / kNotedBlock;
                break;
            }
            case 'E': record.HasEnd = readNumbers(value, nullptr, &record.EndLength, &record.EndHash); break;
            case 'H': record.HasLeft = readNumbers(value, nullptr, &record.LeftSize, &record.LeftHash); break;
            case 'D': finished = true; break;
            case 'R':
                if (isOurHiddenFile(value, ".kvcopy-"))
                    restoreCopy = value;
                break;
            case 'C':
                if (isOurHiddenFile(value, ".kvcopy-"))
                    made.append(value);
                break;
            case 'S':
                if (isOurHiddenFile(value, ".kvsave-"))
                    made.append(value);
                break;
            default: break;
            }
        }
        // A write in place that may have stopped half way gets its old text back, and is named as a
        // save that was interrupted; where it can not be put back safely, the copy of the old text
        // stays, and is named.
        if (!restoreCopy.isEmpty() && !record.Target.isEmpty() && !finished) {
            record.CopyPath = restoreCopy;
            const QString why = restoreInterrupted(record);
            if (!why.isEmpty()) {
                keptCopies.append({DecodeLocalName(record.Target), DecodeLocalName(restoreCopy), why});
                made.removeAll(restoreCopy);
            } else {
                keptCopies.append({DecodeLocalName(record.Target), QString(),
                                   QStringLiteral("its save was interrupted, and the text it had before that save was put back")});
            }
        }
        for (const QByteArray &path : std::as_const(made))
            removeMadeFile(path);
        ::unlink(entryPath.constData());
    }
    return keptCopies;
}

namespace {
// The mask as the process started, read before any thread could make a file while it was changed:
// setting the mask is the only other way to read it.
const mode_t g_umaskAtStart = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}();
} // namespace

void SetWriteStepHook(TWriteStepHook hook)
{
    writeStepHook() = std::move(hook);
}

mode_t processUmask()
{
    // "Umask:\t0022" in the process's status (Linux 4.7 and later).
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return g_umaskAtStart;
    char text[4096];
    size_t length = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text + length, sizeof text - 1 - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += size_t(n);
        if (length == sizeof text - 1)
            break;
    }
    ::close(fd);
    text[length] = 0;
    const char *line = std::strstr(text, "\nUmask:");
    if (!line)
        return g_umaskAtStart;
    char *end = nullptr;
    const unsigned long mask = std::strtoul(line + 8, &end, 8);
    return end != line + 8 && mask <= 0777 ? mode_t(mask) : g_umaskAtStart;
}

} // namespace kv

namespace {

// The regular file at the entry leaf of the folder open as folder, opened to be read only when it is
// the file identity names (its device and inode): looked at first as it stands (O_PATH: a pipe is
// not waited on, a device not opened, a link followed only with follow), and only then opened for
// reading through /proc. seen receives its state; -1 when it is not that file or can not be opened.
int openKnownFile(int folder, const QByteArray &leaf, bool follow, const TFileIdentity &identity, struct stat &seen)
{
    const int at = ::openat(folder, leaf.constData(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (at < 0)
        return -1;
    const bool same = ::fstat(at, &seen) == 0 && S_ISREG(seen.st_mode) && quint64(seen.st_dev) == identity.Device &&
                      quint64(seen.st_ino) == identity.Inode;
    const int fd = same ? ::open(("/proc/self/fd/" + QByteArray::number(at)).constData(),
                                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                        : -1;
    ::close(at);
    return fd;
}

bool sameState(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The hash of the whole file open as fd, whose state was seen before: nothing when it changed while
// it was read (the bytes hashed may then be of no one state of the file).
std::optional<quint64> steadyHash(int fd, const struct stat &seen, qint64 *size)
{
    const std::optional<quint64> hash = kv::TContentHash::OfFile(fd, size);
    struct stat after {};
    if (!hash || ::fstat(fd, &after) != 0 || !sameState(after, seen))
        return std::nullopt;
    return hash;
}

} // namespace

qint64 TFileIdentity::ClockNow()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void TFileIdentity::Remember(int fd, const struct stat &seen)
{
    qint64 size = -1;
    const std::optional<quint64> hash = kv::TContentHash::OfFile(fd, &size);
    // The bytes were all hashed by now: a write after that is the one the times may not show.
    RememberRead(fd, seen, ClockNow(), hash, size);
}

void TFileIdentity::RememberRead(int fd, const struct stat &seen, qint64 seenAt, std::optional<quint64> hash, qint64 size)
{
    TakeStateOf(seen);
    struct stat after {};
    Hashed = hash && size == Size && ::fstat(fd, &after) == 0 && sameState(after, seen);
    Hash = Hashed ? *hash : 0;
    Recorded = seenAt;
    Protection = kv::TFileProtection::Of(fd);
    Writable = kv::MayWriteFile(fd);
}

TFileIdentity TFileIdentity::Read(int folder, const QByteArray &leaf)
{
    TFileIdentity identity = At(folder, leaf);
    struct stat seen {};
    const int fd = identity.Reached ? openKnownFile(folder, leaf, identity.IsLink, identity, seen) : -1;
    if (fd >= 0) {
        identity.Remember(fd, seen);
        ::close(fd);
    }
    return identity;
}

TFileIdentity TFileIdentity::At(int folder, const QByteArray &leaf, struct stat *entry)
{
    TFileIdentity identity;
    struct stat st {};
    if (::fstatat(folder, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return identity;
    if (entry)
        *entry = st;
    identity.Exists = true;
    if (S_ISLNK(st.st_mode)) {
        identity.IsLink = true;
        char text[PATH_MAX + 1];
        const ssize_t n = ::readlinkat(folder, leaf.constData(), text, sizeof text);
        if (n > 0)
            identity.LinkText = QByteArray(text, qsizetype(n));
        if (::fstatat(folder, leaf.constData(), &st, 0) != 0)
            return identity;
    }
    identity.TakeStateOf(st);
    return identity;
}

void TFileIdentity::TakeStateOf(const struct stat &info)
{
    Recorded = ClockNow();
    Exists = Reached = true;
    Device = quint64(info.st_dev);
    Inode = quint64(info.st_ino);
    Size = qint64(info.st_size);
    Modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    StatusChanged = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

TFileIdentity TFileIdentity::Of(const QString &fileName)
{
    const QByteArray bytes = kv::EncodeLocalName(fileName.startsWith(u'/') ? fileName : QDir::currentPath() + u'/' + fileName);
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray folderName = slash == 0 ? QByteArray("/") : bytes.left(slash);
    const QByteArray leaf = bytes.mid(slash + 1);
    if (leaf.isEmpty() || leaf == "." || leaf == "..")
        return {};
    const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return {};
    const TFileIdentity identity = At(folder, leaf, nullptr);
    ::close(folder);
    return identity;
}

bool TFileIdentity::RacilyClean() const
{
    if (!Reached || Recorded <= 0)
        return true;
    // The granularity of the times, as far as they show it: the largest power of ten up to a second
    // that both nanosecond parts are multiples of; times on whole seconds are taken for two seconds
    // (FAT's), since a system that keeps seconds may keep even ones.
    constexpr qint64 Second = 1000000000;
    const qint64 parts[] = {Modified % Second, StatusChanged % Second};
    qint64 granularity = 2 * Second;
    if (parts[0] != 0 || parts[1] != 0) {
        granularity = 1;
        while (granularity < Second && parts[0] % (granularity * 10) == 0 && parts[1] % (granularity * 10) == 0)
            granularity *= 10;
    }
    // The system stamps a write with a clock that may lag the one read here by a tick of its timer.
    const qint64 lag = granularity >= Second / 100 ? 20000000 : 0;
    const qint64 latest = std::max(Modified, StatusChanged);
    // Times on a granule boundary count from its start: a later write in the same granule gets them.
    return Recorded < latest - latest % granularity + granularity + lag;
}

TFileSwap CompareFileIdentity(const TFileIdentity &then, const TFileIdentity &now)
{
    // Nothing at the name (any more), or nothing known of it: the file is written anew.
    if (!now.Exists || !then.Exists)
        return TFileSwap::None;
    if (now.IsLink && !then.IsLink)
        return TFileSwap::NowLink;
    if (now.IsLink && now.LinkText != then.LinkText)
        return TFileSwap::Relinked;
    if (!now.IsLink && then.IsLink)
        return TFileSwap::OtherFile;
    // The same link to nothing now: its file was deleted and is written again.
    if (!now.Reached)
        return TFileSwap::None;
    if (!then.Reached || now.Device != then.Device || now.Inode != then.Inode)
        return TFileSwap::OtherFile;
    if (then.Size >= 0 && now.Size >= 0 &&
        (now.Size != then.Size || now.Modified != then.Modified || now.StatusChanged != then.StatusChanged))
        return TFileSwap::Changed;
    return TFileSwap::None;
}

TFileSwap CompareFileAt(const TFileIdentity &then, int folder, const QByteArray &leaf, TFileIdentity &now, struct stat *entry)
{
    now = TFileIdentity::At(folder, leaf, entry);
    const TFileSwap swap = CompareFileIdentity(then, now);
    // The same state as then, taken too soon after the file's last write for its times to show a
    // write made since: the bytes say whether there was one (as git does with racily clean entries).
    const bool racy = swap == TFileSwap::None && then.Hashed && then.Reached && now.Reached && then.RacilyClean();
    if (!racy && ((swap != TFileSwap::Changed && swap != TFileSwap::OtherFile) || !then.Hashed || !now.Reached))
        return swap;
    const TFileSwap differs = racy ? TFileSwap::Changed : swap;
    // A link is followed only when it is the one the document led through, saying the same (any
    // other stands for NowLink or Relinked).
    struct stat seen {};
    const int fd = openKnownFile(folder, leaf, now.IsLink, now, seen);
    if (fd < 0)
        return differs;
    qint64 size = -1;
    const std::optional<quint64> hash = steadyHash(fd, seen, &size);
    ::close(fd);
    if (!hash || size != then.Size || *hash != then.Hash)
        return differs;
    return swap == TFileSwap::OtherFile ? TFileSwap::Copy : TFileSwap::None;
}


