#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/messages.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "buildpaths.h"

#include <csignal>
#include <iostream>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(MessageBoxService, HookAnswersAndSeesTheRequest)
{
    std::vector<MessageBoxRequest> seen;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        seen.push_back(r);
        return r.Buttons == mbYesNoCancel ? idCancel : idYes;
    });
    EXPECT_EQ(MessageDlg(u"Save changes?"_s, mtConfirmation, mbYesNoCancel), idCancel);
    EXPECT_EQ(MessageDlg(u"Overwrite?"_s, mtWarning, mbYesNo), idYes);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Text, u"Save changes?"_s);
    EXPECT_EQ(seen[0].Caption, u"Confirm"_s);
    EXPECT_EQ(seen[1].Caption, u"Warning"_s);
    EXPECT_EQ(kv::messageBoxCaption(mtError), u"Error"_s);
    EXPECT_EQ(kv::messageBoxCaption(mtInformation), u"Information"_s);
}

TEST(MessageBoxService, WithoutAHookTheRegisteredWindowAnswersElseTheCloseAnswer)
{
    ScopedMessageBoxHook noHook(nullptr);
    static std::vector<MessageBoxRequest> shown;
    shown.clear();
    const MessageBoxWindow previous = kv::setMessageBoxWindow(nullptr);
    // No window (tools, tests): the box is answered as if closed.
    const struct {
        TMsgDlgButtons buttons;
        int answer;
    } closes[] = {{mbOK, idOK}, {mbOKCancel, idCancel}, {mbYesNo, idNo}, {mbYesNoCancel, idCancel}};
    for (const auto &c : closes)
        EXPECT_EQ(MessageDlg(u"Nobody sees this"_s, mtWarning, c.buttons), c.answer) << int(c.buttons);

    kv::setMessageBoxWindow([](const MessageBoxRequest &r) {
        shown.push_back(r);
        return idYes;
    });
    EXPECT_EQ(MessageBoxWithCaption(u"Replace?"_s, u"Find"_s, mtConfirmation, mbYesNo), idYes);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, u"Find"_s);
    EXPECT_EQ(shown[0].Buttons, mbYesNo);
    kv::setMessageBoxWindow(previous);
}

TEST(MessageBoxService, AlreadyExecutingGuard)
{
    bool running = false;
    {
        TExecutingGuard first(running, u"TfrmSpell"_s);
        EXPECT_TRUE(running);
        try {
            TExecutingGuard second(running, u"TfrmSpell"_s);
            ADD_FAILURE() << "a second run was allowed";
        } catch (const EAlreadyExecuting &e) {
            EXPECT_EQ(e.Message(), u"TfrmSpell already executing"_s);
        }
        EXPECT_TRUE(running) << "the failed second run must not clear the first one's flag";
    }
    EXPECT_FALSE(running);
}

TEST(Messages, PostSendAndRegisteredNumbers)
{
    QObject target;
    std::vector<unsigned> got;
    InstallMessageHandler(&target, [&](unsigned msg, quintptr w, qintptr l, qintptr &result) {
        got.push_back(msg);
        result = static_cast<qintptr>(w) + l;
        return msg != WM_USER + 2;
    });
    EXPECT_EQ(SendMessage(&target, WM_USER + 1, 40, 2), 42);
    EXPECT_EQ(SendMessage(&target, WM_USER + 2, 1, 1), 0) << "an unhandled message answers 0";
    PostMessage(&target, WM_USER + 123);
    EXPECT_EQ(got.size(), 2u) << "a posted message waits for the event loop";
    ProcessMessages();
    EXPECT_EQ(got.back(), WM_USER + 123);

    const unsigned a = RegisterWindowMessage(u"WM_ISKORVEXRUNNING"_s);
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(u"wm_iskorvexrunning"_s), a);
    EXPECT_NE(RegisterWindowMessage(u"Korvex Professional 6"_s), a);

    auto *doomed = new QObject;
    PostMessage(doomed, WM_USER + 5);
    delete doomed;
    ProcessMessages(); // a message to a destroyed object is dropped, not delivered
}

TEST(ProgramFolder, FollowsKorvexHomeAndOverlaysTheDefaults)
{
    kvtest::ScopedKorvexHome home;
    SetProgramFolder(QString());
    EXPECT_EQ(kv::userFolder(), home.path() + u"/"_s);
    EXPECT_EQ(ProgramFolder(), home.path() + u"/"_s);
    EXPECT_EQ(kv::settingsStorePath(), home.path() + u"/registry.db"_s);
    EXPECT_FALSE(QFileInfo::exists(home.path() + u"/Template"_s)) << "asking for folders creates nothing";

    QDir().mkpath(kv::defaultsFolder() + u"Syntax"_s); // the source tree's data folder
    const QString rel = u"Syntax/kvtest-overlay.txt"_s;
    const QString shipped = kv::defaultsFolder() + rel;
    ASSERT_TRUE(kv::writeFileAtomically(shipped, "default"));
    EXPECT_EQ(kv::programFile(rel), shipped);
    QDir().mkpath(home.path() + u"/Syntax"_s);
    ASSERT_TRUE(kv::writeFileAtomically(home.path() + u"/"_s + rel, "user"));
    EXPECT_EQ(kv::programFile(rel), home.path() + u"/"_s + rel);
    QFile::remove(shipped);
}

// An install to ~/.local puts the program in ~/.local/bin and its data in ~/.local/share/korvex6-data,
// beside the user's folder ~/.local/share/korvex6 and never in it: a reinstall would replace the
// user's files, and the user's files would be read as the program's data.
TEST(ProgramFolder, AnInstallUnderTheHomeKeepsItsDataApartFromTheUsersFolder)
{
    QTemporaryDir home;
    const QString local = home.path() + u"/.local"_s;
    const QString bin = local + u"/bin"_s;
    const QString data = local + u"/share/korvex6-data/"_s;
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(data));
    kvtest::ScopedEnv env; // puts the variables back; unset below where the test needs them unset
    env.set("HOME", home.path());
    env.set("KORVEX_HOME", QString());
    env.set("XDG_DATA_HOME", QString());
    qunsetenv("KORVEX_HOME");
    const auto setDataHome = [](const QString &folder) {
        if (folder.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    };

    const struct {
        const char *what;
        QString dataHome;
        QString user;
    } layouts[] = {
        {"XDG_DATA_HOME unset", QString(), local + u"/share/korvex6/"_s},
        {"XDG_DATA_HOME the usual folder", local + u"/share"_s, local + u"/share/korvex6/"_s},
        {"XDG_DATA_HOME elsewhere", home.path() + u"/xdg"_s, home.path() + u"/xdg/korvex6/"_s},
    };
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.what);
        setDataHome(layout.dataHome);
        EXPECT_EQ(kv::userFolder(), layout.user);
        EXPECT_EQ(kv::defaultsFolder(bin), data) << "before the user's folder is made";
        ASSERT_TRUE(QDir().mkpath(layout.user));
        EXPECT_EQ(kv::defaultsFolder(bin), data);
        EXPECT_NE(kv::userFolder(), kv::defaultsFolder(bin));
    }

    // Data that is the user's folder itself (links followed) is refused; one inside the other is
    // fine (KORVEX_HOME at the install's prefix, or the home holding ~/.local). An installed program
    // without data has none: it never falls back to the build machine's source tree.
    const QString other = home.path() + u"/other"_s;
    ASSERT_TRUE(QDir().mkpath(other + u"/bin"_s));
    ASSERT_TRUE(QDir().mkpath(other + u"/share"_s));
    ASSERT_TRUE(QFile::link(local + u"/share/korvex6"_s, other + u"/share/korvex6-data"_s));
    ASSERT_TRUE(QDir().mkpath(home.path() + u"/linked"_s));
    ASSERT_TRUE(QFile::link(data, home.path() + u"/linked/korvex6"_s));
    const QString none;
    const struct {
        const char *what;
        QString korvexHome;
        QString dataHome;
        QString programDir;
        QString expected;
    } cases[] = {
        {"KORVEX_HOME is the data folder", data, QString(), bin, none},
        {"KORVEX_HOME is the data folder written otherwise", local + u"/bin/../share//korvex6-data"_s, QString(), bin, none},
        {"the data folder a link to the user's folder", QString(), QString(), other + u"/bin"_s, none},
        {"the user's folder a link to the data folder", QString(), home.path() + u"/linked"_s, bin, none},
        {"KORVEX_HOME at the install's prefix", local, QString(), bin, data},
        {"KORVEX_HOME the home of an install to ~/.local", home.path(), QString(), bin, data},
        {"KORVEX_HOME inside the data folder", data + u"mine"_s, QString(), bin, data},
        {"an installed program without its data", home.path() + u"/user"_s, QString(), home.path() + u"/bare/bin"_s, none},
        {"the program in the build tree", home.path() + u"/user"_s, QString(), QStringLiteral(KORVEX_BUILD_DIR),
         QStringLiteral(KORVEX_SOURCE_DATA_DIR "/")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.korvexHome.isEmpty())
            qunsetenv("KORVEX_HOME");
        else
            qputenv("KORVEX_HOME", QFile::encodeName(c.korvexHome));
        setDataHome(c.dataHome);
        EXPECT_EQ(kv::defaultsFolder(c.programDir), c.expected);
    }
}

TEST(ProgramFolder, PrivateTempFolderIsOwnedAndSwept)
{
    kvtest::ScopedKorvexHome home;
    const QString temp = kv::privateTempFolder();
    ASSERT_FALSE(temp.isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder left by a copy of the program that is gone is swept; this process's stays.
    const QString stale = home.path() + u"/tmp/p999999999"_s;
    ASSERT_TRUE(QDir().mkpath(stale));
    kv::sweepStaleTempFolders();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(temp));
    kv::removePrivateTempFolder();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

// The folder of the program's sockets and locks is the user's alone: the runtime folder only when it
// is the user's with mode 0700, else a folder in the settings folder; one another account holds is
// refused, never used.
TEST(ProgramFolder, SocketsAndLocksLiveInAFolderOfTheUsersAlone)
{
    kvtest::ScopedKorvexHome home;
    kvtest::ScopedEnv env;
    QTemporaryDir runtime;
    const QString inSettings = home.path() + u"/run/"_s;
    auto mode = [](const QString &folder) {
        struct stat st {};
        return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    env.set("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(kv::privateRuntimeFolder(), runtime.path() + u"/"_s);
    EXPECT_FALSE(QFileInfo::exists(inSettings)) << "a folder was made where none is needed";
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(kv::privateRuntimeFolder(), inSettings);
    EXPECT_EQ(mode(inSettings), 0700u);
    // A runtime folder others may enter is not the user's alone.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    env.set("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(kv::privateRuntimeFolder(), inSettings);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    // Given through a link, the runtime folder is the one the link leads to, on the same terms.
    QTemporaryDir links;
    ASSERT_TRUE(QFile::link(runtime.path(), links.filePath(u"runtime"_s)));
    env.set("XDG_RUNTIME_DIR", links.filePath(u"runtime"_s));
    EXPECT_EQ(kv::privateRuntimeFolder(), QFileInfo(runtime.path()).canonicalFilePath() + u"/"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    EXPECT_EQ(kv::privateRuntimeFolder(), inSettings);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    // A link in place of the folder is refused.
    QDir(inSettings).removeRecursively();
    ASSERT_TRUE(QFile::link(runtime.path(), home.path() + u"/run"_s));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(kv::privateRuntimeFolder(), QString());
    QFile::remove(home.path() + u"/run"_s);
    if (::geteuid() == 0) {
        // Another account's runtime folder (Qt's fallback made first by someone else), and another
        // account's folder in the settings folder.
        ASSERT_EQ(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534), 0);
        env.set("XDG_RUNTIME_DIR", runtime.path());
        EXPECT_EQ(kv::privateRuntimeFolder(), inSettings);
        env.set("XDG_RUNTIME_DIR", links.filePath(u"runtime"_s));
        EXPECT_EQ(kv::privateRuntimeFolder(), inSettings);
        ASSERT_EQ(::chown(QFile::encodeName(inSettings).constData(), 65534, 65534), 0);
        EXPECT_EQ(kv::privateRuntimeFolder(), QString());
        ASSERT_EQ(::chown(QFile::encodeName(runtime.path()).constData(), 0, 0), 0);
    }
}

// The shared temporary folder's name for the user's temporary files, made first by another account:
// the program neither sweeps what is in it (a link there to a folder of the user's) nor uses it.
TEST(ProgramFolder, ATemporaryFolderNameTakenByAnotherAccountIsNeitherSweptNorUsed)
{
    KVTEST_REQUIRE(::geteuid() == 0, "only root can make a folder of another account");
    kvtest::ScopedEnv env;
    QTemporaryDir shared, mine;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    env.set("TMPDIR", shared.path());
    env.set("KORVEX_HOME", QString());
    qunsetenv("KORVEX_HOME");
    env.set("XDG_RUNTIME_DIR", QString());
    qunsetenv("XDG_RUNTIME_DIR");
    kv::removePrivateTempFolder();
    const QString planted = shared.path() + u"/korvex6-"_s + QString::number(::getuid());
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_TRUE(kvtest::writeFile(mine.path() + u"/keep.htm"_s, "mine"));
    ASSERT_TRUE(QFile::link(mine.path(), planted + u"/p999999999"_s));
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);

    kv::sweepStaleTempFolders();
    EXPECT_TRUE(QFileInfo::exists(mine.path() + u"/keep.htm"_s)) << "a file of the user's was swept";
    const QString temp = kv::privateTempFolder();
    ASSERT_FALSE(temp.isEmpty()) << "no temporary folder at all";
    // (A folder of an unforeseen name may begin with the same characters: "korvex6-0aB3xZ".)
    EXPECT_FALSE(QDir::cleanPath(temp) == planted || temp.startsWith(planted + u'/')) << temp.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    kv::removePrivateTempFolder();
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST(AtomicWrite, KeepsModeFollowsLinksAndLeavesTheOldFileOnFailure)
{
    kvtest::ScopedKorvexHome home;
    const QString file = home.path() + u"/doc.html"_s;
    ASSERT_TRUE(kv::writeFileAtomically(file, "one"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_TRUE(kv::writeFileAtomically(file, "two"));
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const QString link = home.path() + u"/link.html"_s;
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(kv::writeFileAtomically(link, "three"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "three");
    f.close();

    QString error;
    EXPECT_FALSE(kv::writeFileAtomically(home.path() + u"/no/such/folder/x"_s, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    if (::geteuid() != 0) { // root writes into read-only folders
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0500), 0);
        EXPECT_FALSE(kv::writeFileAtomically(file, "four", &error));
        ::chmod(QFile::encodeName(home.path()).constData(), 0700);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "three");
    }
    EXPECT_TRUE(QDir(home.path()).entryList({u".*kvsave*"_s}, QDir::Hidden | QDir::Files).isEmpty())
        << "no temporary file is left behind";
}

TEST(AtomicWrite, HardLinkedFilesAreWrittenInPlaceAndRestoredOnFailure)
{
    kvtest::ScopedKorvexHome home;
    const QString file = home.path() + u"/page.html"_s, other = home.path() + u"/other-name.html"_s;
    ASSERT_TRUE(kv::writeFileAtomically(file, "old text"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    auto stats = [](const QString &path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    };
    auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const ino_t inode = stats(file).st_ino;

    ASSERT_TRUE(kv::writeFileAtomically(file, "new"));
    EXPECT_EQ(read(other), "new") << "the other name sees the new text";
    EXPECT_EQ(stats(file).st_ino, inode);
    EXPECT_EQ(stats(file).st_nlink, 2u);
    EXPECT_EQ(stats(file).st_mode & 0777, 0640u);

    // A write that fails half-way (the file-size limit) puts the old text back.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = kv::writeFileAtomically(file, QByteArray(100000, 'x'), &error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(other), "new");
    EXPECT_EQ(stats(other).st_ino, inode);
    EXPECT_TRUE(QDir(home.path()).entryList({u".*kv*"_s}, QDir::Hidden | QDir::Files).isEmpty())
        << "no copy is left behind";
}

// Runs the platform helper with its own per-user folder; strace (with its arguments) in front when
// given. Answers the helper's exit code, -1 when it was killed.
int runHelper(const QString &home, const QStringList &arguments, const QStringList &strace = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KORVEX_HOME"_s, home);
    p.setProcessEnvironment(env);
    if (strace.isEmpty())
        p.start(QStringLiteral(KORVEX_COMPOUNDTOOL), arguments);
    else
        p.start(u"strace"_s, QStringList{u"-f"_s, u"-qq"_s, u"-o"_s, u"/dev/null"_s} + strace +
                                 QStringList{QStringLiteral(KORVEX_COMPOUNDTOOL)} + arguments);
    if (!p.waitForFinished(60000))
        return -2;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() < 128 ? p.exitCode() : -1;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets or clears the immutable flag of a folder: no entry can then be made in it, by root either.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// A write killed at any step is the old text or the new one once the program has started again,
// and leaves no hidden file behind: a file with a second hard link, or in a folder that takes no
// new file, is written in place (a kill at its write or its cut leaves a mix until the next start
// puts the old text back from its copy, beside it or in the journal's folder), any other file
// through a new file renamed over it (a kill before the rename leaves the new file, which the next
// start sweeps, a name at the system's limit too).
TEST(AtomicWrite, AKilledWriteIsWholeAfterTheNextStart)
{
    KVTEST_REQUIRE_PROGRAM(u"strace"_s, "strace");
    enum Kind { Renamed, HardLink, FolderTakesNoFile };
    const struct {
        const char *step;
        Kind kind;
        const char *inject;
        QString name;
    } cases[] = {
        {"write in place", HardLink, "inject=pwrite64:signal=SIGKILL:when=2", u"shared.chk"_s},
        {"cut in place", HardLink, "inject=ftruncate:signal=SIGKILL", u"shared.chk"_s},
        {"rename", Renamed, "inject=rename,renameat,renameat2:signal=SIGKILL", u"shared.chk"_s},
        {"rename of a name at the limit", Renamed, "inject=rename,renameat,renameat2:signal=SIGKILL", QString(251, u'n') + u".chk"_s},
        {"write in place in a folder that takes no file", FolderTakesNoFile, "inject=pwrite64:signal=SIGKILL:when=2",
         QString(251, u'm') + u".chk"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        if (c.kind == FolderTakesNoFile && ::geteuid() != 0) {
            std::cout << "[ skipped  ] " << c.step << ": only root makes a folder immutable\n";
            continue;
        }
        QTemporaryDir home, dir;
        const QString file = dir.filePath(c.name);
        const QByteArray old(300000, 'o');
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        if (c.kind == HardLink) {
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath(u"other.chk"_s)).constData()), 0);
        }
        if (c.kind == FolderTakesNoFile && !setImmutable(dir.path(), true)) {
            std::cout << "[ skipped  ] " << c.step << ": this file system has no immutable folders\n";
            continue;
        }
        const auto mutableAgain = qScopeGuard([&] {
            if (c.kind == FolderTakesNoFile)
                setImmutable(dir.path(), false);
        });
        EXPECT_EQ(runHelper(home.path(), {u"write"_s, file, u"200000"_s, u"n"_s}, {u"-e"_s, QString::fromLatin1(c.inject)}), -1)
            << "the helper was killed";
        const QByteArray killed = fileBytes(file);
        if (c.kind != Renamed) {
            EXPECT_NE(killed, old) << "the kill came in the middle of the write";
        }
        EXPECT_EQ(runHelper(home.path(), {u"recover"_s}), 0);
        EXPECT_EQ(fileBytes(file), old);
        if (c.kind == HardLink) {
            EXPECT_EQ(fileBytes(dir.filePath(u"other.chk"_s)), old);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  c.kind == HardLink ? (QStringList{u"other.chk"_s, c.name}) : QStringList{c.name});
        EXPECT_TRUE(QDir(home.filePath(u"journal"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir(home.filePath(u"journal/copies"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());

        // Undisturbed, the same write gives the new text to every name.
        ASSERT_EQ(runHelper(home.path(), {u"write"_s, file, u"200000"_s, u"n"_s}), 0);
        EXPECT_EQ(fileBytes(file), QByteArray(200000, 'n'));
        if (c.kind == HardLink) {
            EXPECT_EQ(fileBytes(dir.filePath(u"other.chk"_s)), QByteArray(200000, 'n'));
        }
        EXPECT_TRUE(QDir(home.filePath(u"journal"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A batch of writes: every file is still replaced whole by a rename, but no flush comes before the
// last rename; then each file and each folder once. A kill in the middle leaves each file old or
// new, and the next start sweeps what the batch left.
TEST(AtomicWrite, ABatchFlushesAtItsEndAndAKilledBatchLeavesWholeFiles)
{
    KVTEST_REQUIRE_PROGRAM(u"strace"_s, "strace");
    constexpr int count = 30;
    QTemporaryDir home, dir;
    auto makeOld = [&] {
        for (int i = 0; i < count; ++i) {
            QDir().mkpath(dir.filePath(u"d%1"_s.arg(i % 3)));
            QFile f(dir.filePath(u"d%1/f%2"_s.arg(i % 3).arg(i)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'o'));
        }
    };
    auto hiddenLeft = [&] {
        QStringList left;
        for (int d = 0; d < 3; ++d)
            left += QDir(dir.filePath(u"d%1"_s.arg(d))).entryList({u".*"_s}, QDir::Files | QDir::Hidden);
        return left;
    };
    makeOld();
    const QString trace = dir.filePath(u"trace"_s);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KORVEX_HOME"_s, home.path());
    p.setProcessEnvironment(env);
    p.start(u"strace"_s, {u"-f"_s, u"-qq"_s, u"-o"_s, trace, u"-e"_s, u"trace=fsync,fdatasync,rename,renameat,renameat2"_s,
                          QStringLiteral(KORVEX_COMPOUNDTOOL), u"batch"_s, dir.path(), QString::number(count), u"n"_s});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    int renames = 0, syncs = 0, syncBeforeLastRename = 0, syncsSoFar = 0;
    for (const QByteArray &line : fileBytes(trace).split('\n')) {
        if (line.contains("rename")) {
            ++renames;
            syncBeforeLastRename = syncsSoFar;
        } else if (line.contains("sync(")) {
            ++syncs;
            ++syncsSoFar;
        }
    }
    EXPECT_EQ(renames, count);
    EXPECT_EQ(syncBeforeLastRename, 0) << "no flush comes before the last rename";
    EXPECT_LE(syncs, count + 3) << "each file and each folder flushed once";
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(fileBytes(dir.filePath(u"d%1/f%2"_s.arg(i % 3).arg(i))), QByteArray(1000, 'n'));
    EXPECT_TRUE(hiddenLeft().isEmpty());
    EXPECT_TRUE(QDir(home.filePath(u"journal"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());

    makeOld();
    EXPECT_EQ(runHelper(home.path(), {u"batch"_s, dir.path(), QString::number(count), u"n"_s},
                        {u"-e"_s, u"inject=rename,renameat,renameat2:signal=SIGKILL:when=16"_s}),
              -1)
        << "the helper was killed";
    EXPECT_EQ(runHelper(home.path(), {u"recover"_s}), 0);
    int renewed = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray now = fileBytes(dir.filePath(u"d%1/f%2"_s.arg(i % 3).arg(i)));
        EXPECT_TRUE(now == QByteArray(1000, 'o') || now == QByteArray(1000, 'n')) << i;
        renewed += now == QByteArray(1000, 'n');
    }
    EXPECT_EQ(renewed, 15);
    EXPECT_TRUE(hiddenLeft().isEmpty());
    EXPECT_TRUE(QDir(home.filePath(u"journal"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
