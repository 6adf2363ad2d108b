#pragma once
// A WebSite folder that someone else can write in, for the tests of the passes that read and write
// it: a private folder beside it whose files must never be read through the site nor written, and
// the ways a second account changes the site under a pass (a page swapped for a link in one step, a
// pipe, a sparse page of 100 GB, a name that is not UTF-8). Paths are handled as their bytes
// (platform/localname.h), never through Qt's file functions, which would reach another file for such
// a name.

#include "common/testsupport.h"
#include "platform/localname.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kvtest {

inline std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(kv::EncodeLocalName(path).toStdString());
}

// "bad<0xFF>.htm" as a walk names it: the byte kept as U+DCFF.
inline QString nameWithByteFF(const QString &stem = QStringLiteral("bad"), const QString &suffix = QStringLiteral(".htm"))
{
    return stem + QChar(char16_t(0xDCFF)) + suffix;
}

// Writes the file under its own bytes, its folders made.
inline bool makeParentFolders(const QString &path);

inline bool writeBytesAt(const QString &path, const QByteArray &bytes)
{
    makeParentFolders(path);
    const int fd = ::open(kv::EncodeLocalName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// The file's bytes, read by its own name without following a link at its end: "<link>" for a link,
// "<missing>" when nothing is there, "<no file>" for anything else that is no regular file.
inline QByteArray bytesAt(const QString &path)
{
    const QByteArray name = kv::EncodeLocalName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return "<missing>";
    if (S_ISLNK(st.st_mode))
        return "<link>";
    if (!S_ISREG(st.st_mode))
        return "<no file>";
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// Puts a symbolic link to target where the entry at was (removed first, when there).
inline bool plantLink(const QString &target, const QString &at)
{
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(at), ignored);
    makeParentFolders(at);
    return ::symlink(kv::EncodeLocalName(target).constData(), kv::EncodeLocalName(at).constData()) == 0;
}

// The two entries trade places in one step (renameat2 RENAME_EXCHANGE), as a second account swapping
// a page and a link would.
inline bool exchangeEntries(const QByteArray &a, const QByteArray &b)
{
    return ::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), 2 /* RENAME_EXCHANGE */) == 0;
}

inline bool makeParentFolders(const QString &path)
{
    std::error_code ignored;
    std::filesystem::create_directories(fsPath(path).parent_path(), ignored);
    return !ignored;
}

inline bool makePipe(const QString &path)
{
    return makeParentFolders(path) && ::mkfifo(kv::EncodeLocalName(path).constData(), 0600) == 0;
}

// A file of that size that takes no disk space.
inline bool makeSparseFile(const QString &path, qint64 size)
{
    makeParentFolders(path);
    const int fd = ::open(kv::EncodeLocalName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool sized = fd >= 0 && ::ftruncate(fd, off_t(size)) == 0;
    if (fd >= 0)
        ::close(fd);
    return sized;
}

// Every entry below root (links not followed), relative to it and sorted; a link shows as
// "name -> target", a name that is not UTF-8 with its bytes escaped.
inline QStringList entriesBelow(const QString &root)
{
    QStringList entries;
    std::error_code error;
    const std::filesystem::path base = fsPath(root);
    for (auto it = std::filesystem::recursive_directory_iterator(base, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const QString name = kv::ShownLocalName(kv::DecodeLocalName(
            QByteArray::fromStdString(std::filesystem::relative(it->path(), base).string())));
        std::error_code ignored;
        entries << (it->is_symlink(ignored)
                        ? name + QStringLiteral(" -> ") +
                              QString::fromStdString(std::filesystem::read_symlink(it->path(), ignored).string())
                        : name);
    }
    entries.sort();
    return entries;
}

// The regular files below root (links not followed) whose bytes hold needle, relative to root.
inline QStringList filesHolding(const QString &root, const QByteArray &needle)
{
    QStringList found;
    std::error_code error;
    const std::filesystem::path base = fsPath(root);
    for (auto it = std::filesystem::recursive_directory_iterator(base, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored))
            continue;
        const QString path = kv::DecodeLocalName(QByteArray::fromStdString(it->path().string()));
        if (bytesAt(path).contains(needle))
            found << kv::ShownLocalName(path.mid(root.size() + 1));
    }
    found.sort();
    return found;
}

// Whether a left-out line names the file: by its name in the site, or by a path ending in it.
inline bool namesLeftOut(const QStringList &leftOut, const QString &name)
{
    for (const QString &line : leftOut)
        if (line.startsWith(name + QStringLiteral(" (")) || line.contains(u'/' + name + QStringLiteral(" (")))
            return true;
    return false;
}

// <root>/private holds what must never be read through the site nor written; <root>/site is the
// WebSite's Documents folder, which others can write in. Removed, names of any bytes too, when it goes.
struct SharedSite {
    QTemporaryDir dir;
    QString root = dir.path(), site = root + QStringLiteral("/site"), privateFolder = root + QStringLiteral("/private"),
            secret = privateFolder + QStringLiteral("/secret.htm");
    static constexpr const char *SecretText =
        "<html><head><title>PRIVATE</title></head><body bgcolor=\"PRIVATE\">MARK PRIVATE "
        "<img src=\"PRIVATE-SHOT.png\"><a name=\"private\">x</a></body></html>";

    SharedSite() { writeBytesAt(secret, SecretText); }
    ~SharedSite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(fsPath(root), ignored);
    }
    SharedSite(const SharedSite &) = delete;
    SharedSite &operator=(const SharedSite &) = delete;

    QString page(const QString &name) const { return site + u'/' + name; }
    // The private folder exactly as it was made.
    bool privateUntouched() const
    {
        return entriesBelow(privateFolder) == QStringList{QStringLiteral("secret.htm")} &&
               bytesAt(secret) == QByteArray(SecretText);
    }
};

} // namespace kvtest
