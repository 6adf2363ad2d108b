// The real program's main window from outside: the running query and the close request over the
// instance socket, the recent-files list it keeps, and the fallback from the browser-control
// preview to the program's own.

#include "app/oneinstance.h"
#include "buildpaths.h"
#include "core/korvexreg.h"
#include "common/testsupport.h"
#include "programharness.h"
#include "ui/preview/browsercontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class MainWindowProgram : public kvtest::ProgramTest {
protected:
    QString writeFile(const QString &name)
    {
        QFile f(harness.home() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>" + name.toUtf8() + "</p>\n");
        return f.fileName();
    }
};

TEST_F(MainWindowProgram, AnswersTheRunningQueryAndClosesOnRequestKeepingTheRecentFiles)
{
    const QString a = writeFile(u"a.htm"_s), b = writeFile(u"b.htm"_s);
    QProcess *program = harness.start({a});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());

    // With the program's settings folder and runtime folder the test's guard finds the same socket.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", harness.environment().value(u"XDG_RUNTIME_DIR"_s).toLocal8Bit());
    TOneInstance guard;
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(guard.SendInstanceMessage(u"WM_ISKORVEXRUNNING"_s), std::optional<qintptr>(1));
    EXPECT_EQ(guard.SendInstanceMessage(u"SOME_OTHER_MESSAGE"_s), std::optional<qintptr>(0)) << "not one it answers";

    // A second file through the socket as a second copy would hand it over, then the File menu.
    ASSERT_TRUE(guard.NotifyFirstCopy({b}, true));
    ASSERT_TRUE(harness.waitForWindowNamed(u"[b.htm]"_s));
    const QSet<QString> popups = harness.popupsOf(program);
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"20"_s, u"10"_s, u"click"_s, u"1"_s});
    EXPECT_TRUE(harness.waitUntil([&] { return !(harness.popupsOf(program) - popups).isEmpty(); })) << "no File menu";
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_TRUE(harness.screenshot(shots + u"/file-menu-recent.png"_s));
    harness.xdotool({u"key"_s, u"Escape"_s});
    EXPECT_TRUE(harness.waitUntil([&] { return (harness.popupsOf(program) - popups).isEmpty(); })) << "the menu stayed";

    // WM_USER+123 closes the program as a close request does.
    EXPECT_EQ(guard.SendInstanceMessage(u"1147"_s), std::optional<qintptr>(0));
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"EarlryEnd"_s), u"0"_s);
    EXPECT_EQ(harness.storedValue(u"Options\\General"_s, u"FilesToOpen"_s), a + u',' + b + u',');
    EXPECT_EQ(harness.storedValueNames(u"RecentFiles"_s), (QStringList{b, a}));
    EXPECT_EQ(harness.storedValue(u"Main"_s, u"Version"_s), u"6.0"_s);
    EXPECT_FALSE(guard.SendInstanceMessage(u"WM_ISKORVEXRUNNING"_s).has_value()) << "nobody answers any more";
}

TEST_F(MainWindowProgram, WithoutTheBrowserControlThePreviewWindowOpensAfterOneNotice)
{
    // The program runs on an X server of its own, where OpenGL is there: the plug-in decides.
    if (kv::preview::SystemBrowserInstalled())
        GTEST_SKIP() << "this build has the system browser: the browser window opens without a notice";
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Editing"_s, true));
    KorvexReg->WriteBool(u"LowMemDoc"_s, false);
    ASSERT_TRUE(OpenProductKey(u"Options\\Pexor"_s, true));
    KorvexReg->WriteBool(u"UseIEPexor"_s, true);
    KorvexReg->CloseKey();
    kv::FreeGateway();
    const QString answers = harness.home() + u"/answers.txt"_s;
    QFile script(answers);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("OK\n");
    script.close();

    QProcess *program = harness.start({}, {{u"KORVEX_ANSWER_SCRIPT"_s, answers}});
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_TRUE(harness.screenshot(shots + u"/preview-variant.png"_s));
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
    QFile log(answers + u".log"_s);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList boxes = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u" / "_s).toStdString();
    EXPECT_TRUE(boxes[0].contains(u"Korvex can not use Qt WebEngine as Pexor at the moment"_s));
}

// A start with the web-engine preview says nothing on standard error: the engine's set-up report and
// its notes on how it was loaded stay off the terminal, as long as nothing goes wrong.
TEST_F(MainWindowProgram, AStartWithTheWebEnginePreviewPrintsNothing)
{
    if (!kv::preview::SystemBrowserInstalled())
        GTEST_SKIP() << "this build has no system browser";
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Editing"_s, true));
    KorvexReg->WriteBool(u"LowMemDoc"_s, false);
    ASSERT_TRUE(OpenProductKey(u"Options\\Pexor"_s, true));
    KorvexReg->WriteBool(u"UseIEPexor"_s, true);
    KorvexReg->CloseKey();
    kv::FreeGateway();
    // A session bus of its own, as a desktop session has one.
    KVTEST_REQUIRE_PROGRAM(u"dbus-daemon"_s, "dbus-daemon");
    QProcess bus;
    bus.setProcessEnvironment(harness.environment());
    bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    ASSERT_TRUE(bus.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (!bus.canReadLine() && waited.elapsed() < 30000)
        bus.waitForReadyRead(1000);
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    const QString errors = harness.home() + u"/stderr.txt"_s;
    QProcess *program = harness.start({}, {{u"KVTEST_STDERR"_s, errors}, {u"DBUS_SESSION_BUS_ADDRESS"_s, address}}, {},
                                      {u"sh"_s, u"-c"_s, u"exec \"$@\" 2>\"$KVTEST_STDERR\""_s, u"sh"_s});
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    // The engine has made its set-up once it runs its helper processes.
    const auto engineRuns = [pid = program->processId()] {
        for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(u"/proc/"_s + entry + u"/status"_s);
            if (!status.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = status.readAll();
            if (text.startsWith("Name:\tQtWebEngine") && text.contains("\nPPid:\t" + QByteArray::number(pid) + "\n"))
                return true;
        }
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (!engineRuns() && clock.elapsed() < 60000)
        QThread::msleep(200);
    ASSERT_TRUE(engineRuns()) << "the web engine did not start";
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(30000));
    EXPECT_EQ(program->exitCode(), 0);
    bus.terminate();
    bus.waitForFinished(10000);
    QFile log(errors);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), QString());
}

} // namespace
