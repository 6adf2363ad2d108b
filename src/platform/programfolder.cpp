#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KORVEX_SOURCE_DATA_DIR
#define KORVEX_SOURCE_DATA_DIR ""
#endif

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

QString tempBaseFolder()
{
    const QString home = korvexHome();
    if (!home.isEmpty())
        return withSlash(home) + QStringLiteral("tmp");
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return withSlash(runtime) + QStringLiteral("korvex6");
    return withSlash(QDir::tempPath()) + QStringLiteral("korvex6-") + QString::number(::getuid());
}

bool processIsRunning(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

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

QString defaultsFolder()
{
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!appDir.isEmpty()) {
        const QString installed = QDir::cleanPath(appDir + QStringLiteral("/../share/korvex6"));
        if (QFileInfo(installed).isDir())
            return withSlash(installed);
    }
    return withSlash(QStringLiteral(KORVEX_SOURCE_DATA_DIR));
}

QString programFile(const QString &relative)
{
    const QString user = ProgramFolder() + relative;
    if (QFileInfo::exists(user))
        return user;
    const QString fallback = defaultsFolder() + relative;
    if (QFileInfo::exists(fallback))
        return fallback;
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
    if (!makePrivateFolder(base))
        return {};
    const QString own = base + QStringLiteral("/p") + QString::number(QCoreApplication::applicationPid());
    if (!makePrivateFolder(own))
        return {};
    g_tempFolder = withSlash(own);
    return g_tempFolder;
}

void sweepStaleTempFolders()
{
    const QDir base(tempBaseFolder());
    if (!base.exists())
        return;
    const QStringList entries = base.entryList({QStringLiteral("p*")}, QDir::Dirs | QDir::NoDotAndDotDot);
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

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };

    // Follow a symbolic link so that the link stays and its target gets the new text.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        target = resolved.isEmpty() ? info.symLinkTarget() : resolved;
    }
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();

    mode_t mode = 0666;
    struct stat st {};
    const QByteArray targetName = QFile::encodeName(targetInfo.absoluteFilePath());
    const bool existed = ::stat(targetName.constData(), &st) == 0;
    if (existed) {
        if (S_ISDIR(st.st_mode))
            return fail(QStringLiteral("%1 is a folder").arg(path));
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = QFile::encodeName(folder + QStringLiteral("/.") + targetInfo.fileName()
                                     + QStringLiteral(".kvsave-")
                                     + QString::number(QRandomGenerator::global()->generate(), 36));
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(QStringLiteral("Cannot create a file in %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (fd < 0)
        return fail(QStringLiteral("Cannot create a file in %1").arg(folder));

    auto abandon = [&](const QString &why) {
        const int saved = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        return fail(why + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(saved)));
    };

    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(QStringLiteral("Cannot write %1").arg(path));
        }
        p += n;
        left -= n;
    }
    if (::fchmod(fd, mode) != 0)
        return abandon(QStringLiteral("Cannot set the mode of %1").arg(path));
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("Cannot flush %1").arg(path));
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(tempName.constData());
        errno = saved;
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(saved))));
    }
    if (::rename(tempName.constData(), targetName.constData()) != 0) {
        const int saved = errno;
        ::unlink(tempName.constData());
        return fail(QStringLiteral("Cannot replace %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(saved))));
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    if (error)
        error->clear();
    return true;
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
