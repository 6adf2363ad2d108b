#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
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

} // namespace kv

QString ProgramFolder()
{
    return kv::g_programFolder.isEmpty() ? kv::userFolder() : kv::g_programFolder;
}

void SetProgramFolder(const QString &folder)
{
    kv::g_programFolder = folder.isEmpty() ? QString() : kv::withSlash(folder);
}
