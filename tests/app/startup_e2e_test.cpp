// What the real program leaves alone on its way to the first window, on a fresh settings folder
// under a private X server: it starts no session bus when none runs (no dbus-launch), it makes no
// OpenGL context (no GL driver is loaded, nor the web engine), and it loads none of the libraries
// that only a later command needs (sound, TIFF) nor Qt's network library, whether or not the
// preview panel shows from the first window on. And a start on settings it may not write: it keeps
// running, says so once, and leaves the settings as they were.

#include "core/korvexreg.h"
#include "platform/registrystore.h"
#include "programharness.h"
#include "buildpaths.h"
#include "common/testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The libraries a GL context or the web engine bring into the process: Mesa's drivers (the
// software one included, with its LLVM), the vendor GLX/EGL back-ends and Qt's web engine.
const QRegularExpression kGraphicsLibraries(
    u"_dri\\.so|libgallium|libLLVM|libGLX_mesa|libGLX_nvidia|libEGL_mesa|libEGL_nvidia|libQt6WebEngine|korvex_webengine"_s);

// The libraries opened when first used: the sound libraries (with the codecs libsndfile brings) and
// libtiff (with its codecs); and Qt's network library with the Kerberos and proxy libraries it
// pulls in, which the program never needs (its local sockets are its own).
const QRegularExpression kLaterLibraries(
    u"libsndfile\\.so|libasound\\.so|libFLAC|libvorbis|libopus|libmpg123|libmp3lame|libtiff\\.so|libjbig|libLerc|libdeflate"
    u"|libQt6Network|libgssapi_krb5|libkrb5|libproxy"_s);

QStringList MatchingMappings(qint64 pid, const QRegularExpression &libraries)
{
    QFile maps(u"/proc/"_s + QString::number(pid) + u"/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return {u"(no maps)"_s};
    QStringList found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line).section(u' ', -1);
        if (libraries.match(path).hasMatch() && !found.contains(path))
            found << path;
    }
    return found;
}

void SeedPreviewPanel()
{
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Editing"_s, true));
    KorvexReg->WriteBool(u"LowMemDoc"_s, false);
    KorvexReg->WriteBool(u"ShowPexor"_s, true);
    KorvexReg->CloseKey();
    kv::FreeGateway();
}

TEST(Startup, NoBusStartNoGLAndNoLaterLibrariesUpToTheStartedWindow)
{
    KVTEST_REQUIRE_PROGRAM(u"strace"_s, "strace");
    struct Case {
        const char *name;
        bool previewPanel;
    };
    for (const Case c : {Case{"plain main window", false}, Case{"preview panel shown", true}}) {
        SCOPED_TRACE(c.name);
        kvtest::ProgramHarness harness;
        KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
        if (c.previewPanel)
            SeedPreviewPanel();
        QFile page(harness.home() + u"/page.htm"_s);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>Start</title></head><body><p>Start-up page</p></body></html>\n");
        page.close();

        // No bus runs: none is named, and the runtime folder holds no bus socket.
        const QString trace = harness.home() + u"/exec.trace"_s;
        QProcess *strace = harness.start({page.fileName()}, {{u"DBUS_SESSION_BUS_ADDRESS"_s, QString()}}, {},
                                         {u"strace"_s, u"-f"_s, u"-qq"_s, u"-e"_s, u"trace=execve"_s, u"-o"_s, trace});
        ASSERT_TRUE(harness.waitForWindowNamed(u"[page.htm]"_s)) << "no window shows the page";
        ASSERT_TRUE(harness.waitForStarted()) << "the start-up's second stage did not end";
        const QStringList windows = harness.windowsNamed(u"[page.htm]"_s);
        ASSERT_FALSE(windows.isEmpty());
        const qint64 pid = harness.xdotool({u"getwindowpid"_s, windows.first()}).trimmed().toLongLong();
        ASSERT_GT(pid, 0);

        EXPECT_EQ(MatchingMappings(pid, kGraphicsLibraries), QStringList()) << "a GL driver or the web engine is loaded";
        EXPECT_EQ(MatchingMappings(pid, kLaterLibraries), QStringList()) << "a library no start-up step needs is loaded";

        // The program ends, and strace with it, which leaves the whole trace written.
        ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(strace->waitForFinished(20000));
        QFile log(trace);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        QStringList programs;
        for (const QByteArray &line : log.readAll().split('\n'))
            if (line.contains("execve(\""))
                programs << QString::fromLocal8Bit(line).section(u'"', 1, 1);
        EXPECT_FALSE(programs.isEmpty()) << "strace recorded no start";
        for (const QString &program : programs)
            EXPECT_FALSE(program.contains(u"dbus-launch"_s) || program.contains(u"dbus-daemon"_s))
                << "the start-up ran " << program.toStdString() << " (all: " << programs.join(u", "_s).toStdString()
                << ")";
    }
}

// What the folder holds, with each file's bytes (a file that cannot be read reads as empty).
QMap<QString, QByteArray> FolderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        contents[path] = it.fileInfo().isFile() && f.open(QIODevice::ReadOnly)
            ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
    }
    return contents;
}

// Gives the folder and everything in it to the user.
void GiveTo(const QString &folder, uid_t user, gid_t group)
{
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user, group), 0);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ASSERT_EQ(::chown(QFile::encodeName(it.next()).constData(), user, group), 0);
}

TEST(Startup, SettingsThatCanNotBeWrittenAreReadAndTheProgramRunsOn)
{
    struct Case {
        const char *name;
        const char *platform;
        bool folderReadOnly; // else only the settings file is
    };
    for (const Case c : {Case{"read-only settings file", "xcb", false}, Case{"read-only settings folder", "xcb", true},
                         Case{"read-only settings file, no window system", "offscreen", false}}) {
        SCOPED_TRACE(c.name);
        kvtest::ProgramHarness harness;
        KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
        const QString home = harness.home();
        const QString store = home + u"/registry.db"_s;
        // A settings file a run before wrote, a run that did not end cleanly: with settings that can
        // not be written, no run can mark its end, and the crash dialog would come at every start.
        kv::CreateGateway();
        ASSERT_TRUE(OpenProductKey(u"Config\\Main"_s, true));
        KorvexReg->WriteBool(u"Loaded"_s, true);
        KorvexReg->WriteBool(u"EarlryEnd"_s, true);
        KorvexReg->CloseKey();
        kv::FreeGateway();
        kv::RegistryStore::resetInstance();
        ASSERT_TRUE(QFile::exists(store));

        // Root writes any file whatever its mode: the program then runs as nobody, on a folder of
        // nobody's, as it would for a user on a locked-down account.
        QStringList wrapper;
        QString runtime = home + u"/run"_s;
        if (::geteuid() == 0) {
            KVTEST_REQUIRE_PROGRAM(u"setpriv"_s, "util-linux");
            runtime = home + u"/run-nobody"_s;
            ASSERT_TRUE(QDir().mkpath(runtime));
            GiveTo(home, 65534, 65534);
            wrapper = {u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s};
            // The build folder must be open to nobody (a tree below /root, mode 0700, is not): else
            // the program could not even start, and the test would tell of a box it never showed.
            int reachable = -1;
            kvtest::runProgram(wrapper.first(), wrapper.mid(1) + QStringList{u"test"_s, u"-x"_s, QString::fromUtf8(KORVEX_PROGRAM)},
                               &reachable);
            KVTEST_REQUIRE(reachable == 0, "the user nobody can not run " KORVEX_PROGRAM
                                           ": put the build folder where every user can enter it");
        }
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(store, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                                         | (c.folderReadOnly ? QFile::WriteOwner : QFile::Permissions()));
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(home, readable | (c.folderReadOnly ? QFile::Permissions() : QFile::WriteOwner));
        const auto before = FolderContents(home);

        QProcess *program = harness.start({}, {{u"QT_QPA_PLATFORM"_s, QString::fromLatin1(c.platform)},
                                               {u"XDG_RUNTIME_DIR"_s, runtime}}, {}, wrapper);
        ASSERT_EQ(program->state(), QProcess::Running);
        if (QLatin1String(c.platform) == QLatin1String("xcb")) {
            // The box says it once, over the window, and the program goes on after it.
            ASSERT_FALSE(harness.waitForWindow(program).isEmpty()) << "no window";
            ASSERT_TRUE(harness.waitForWindowNamed(u"Warning"_s)) << "no box says the settings are not kept";
            ASSERT_TRUE(harness.waitForWindowNamed(u"Untitled"_s)) << "the start-up's second stage did not end";
            // A second box would be up once the start-up has nothing left to do.
            ASSERT_TRUE(harness.waitForIdle(program));
            const QStringList boxes = harness.windowsNamed(u"Warning"_s);
            ASSERT_EQ(boxes.size(), 1);
            // Keys through the X server's input, to the focused window: a key sent to the box's own
            // window would find it gone at the release and go on repeating into the page.
            harness.xdotool({u"windowfocus"_s, u"--sync"_s, boxes.first()});
            harness.xdotool({u"key"_s, u"Return"_s});
            ASSERT_TRUE(harness.waitUntil([&] { return !harness.windowsNamed(u"Warning"_s).contains(boxes.first()); }))
                << "the box did not take the key";
            ASSERT_TRUE(harness.waitForIdle(program));
            EXPECT_TRUE(harness.windowsNamed(u"Warning"_s).isEmpty()) << "a second box";
            ASSERT_EQ(program->state(), QProcess::Running);
            const QStringList windows = harness.windowsNamed(u"Untitled"_s);
            ASSERT_FALSE(windows.isEmpty());
            harness.xdotool({u"windowfocus"_s, u"--sync"_s, windows.first()});
            harness.xdotool({u"key"_s, u"ctrl+q"_s}); // File > Exit
            ASSERT_TRUE(program->waitForFinished(20000)) << "the window did not close";
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program->exitCode(), 0);
        } else {
            // Past the splash window and the second stage, the box still waits for its answer.
            // No window to look at here: the pause outlasts the splash time and the second stage, and
            // the program is then resting in the box, not on its way out.
            QTest::qWait(6000);
            EXPECT_TRUE(harness.waitForIdle(program));
            ASSERT_EQ(program->state(), QProcess::Running) << "exit code " << program->exitCode();
            program->kill();
            program->waitForFinished(10000);
        }
        EXPECT_EQ(FolderContents(home).value(store), before.value(store)) << "the settings file changed";
        if (c.folderReadOnly) {
            EXPECT_EQ(FolderContents(home).keys(), before.keys()) << "something was written into the folder";
        }
        QFile::setPermissions(home, readable | QFile::WriteOwner);
    }
}

} // namespace
