// What the real program leaves alone on its way to the first window, on a fresh settings folder
// under a private X server: it starts no session bus when none runs (no dbus-launch), it makes no
// OpenGL context (no GL driver is loaded, nor the web engine), and it loads none of the libraries
// that only a later command needs (sound, TIFF) nor Qt's network library, whether or not the
// preview panel shows from the first window on.

#include "core/korvexreg.h"
#include "programharness.h"
#include "common/testsupport.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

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
        if (!harness.ready())
            GTEST_SKIP() << harness.error().toStdString();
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

} // namespace
