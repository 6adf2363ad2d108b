#include "platform/privatefiles.h"

#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kv {

bool makeFilesPrivate(const QString &folder, const std::function<bool(const QByteArray &name)> &take)
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return errno == ENOENT;
    DIR *listing = ::fdopendir(dirFd);
    if (!listing) {
        ::close(dirFd);
        return false;
    }
    bool all = true;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || !take(name))
            continue;
        // Opened where it stands, never through a link and never waiting on a pipe; only a regular
        // file of this user's is changed.
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ELOOP && errno != ENOENT)
                all = false;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            // An ACL's entries name whom else it lets in: they go, and with them the mask the group
            // bits stand for.
            if (::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP &&
                errno != EOPNOTSUPP)
                all = false;
            if ((st.st_mode & 07077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)
                all = false;
        }
        ::close(fd);
    }
    ::closedir(listing);
    return all;
}

bool makeSettingsStorePrivate()
{
    const QFileInfo store(settingsStorePath());
    const QString folder = store.absolutePath();
    // The store's own folder is narrowed; a folder KORVEX_HOME names is the one chosen for it (and for
    // the user's files), and only the store's files in it are.
    const bool madeFolder = QDir().mkpath(folder) && (!korvexHome().isEmpty() || makePrivateFolder(folder));
    const QByteArray prefix = QFile::encodeName(store.fileName());
    const bool madeFiles =
        makeFilesPrivate(folder, [&prefix](const QByteArray &name) { return name.startsWith(prefix); });
    return madeFolder && madeFiles;
}

} // namespace kv
