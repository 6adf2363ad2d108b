// The real program's toolbar from outside: dragged out of its dock with the mouse, its place kept
// in the settings store when the program closes, and found there again after a restart.

#include "app/oneinstance.h"
#include "buildpaths.h"
#include "programharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class ToolbarProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!harness.ready())
            GTEST_SKIP() << harness.error().toStdString();
        shots = QString::fromUtf8(KORVEX_BUILD_DIR) + u"/tests/app/screenshots"_s;
        QDir().mkpath(shots);
    }
    bool waitForStarted()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (harness.storedValue(u"Config\\Main"_s, u"Loaded"_s) == u"1"_s)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    void closeProgram(QProcess *program)
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", harness.environment().value(u"XDG_RUNTIME_DIR"_s).toLocal8Bit());
        TOneInstance guard;
        qputenv("XDG_RUNTIME_DIR", runtime);
        guard.SendInstanceMessage(u"1147"_s); // WM_USER+123: close as a close request does
        ASSERT_TRUE(program->waitForFinished(20000));
    }
    QString toolbarValue(const QString &name) { return harness.storedValue(u"Config\\Toolbars\\Toolbar1"_s, name); }
    kvtest::ProgramHarness harness;
    QString shots;
};

TEST_F(ToolbarProgram, DraggedOutFloatsAndComesBackThereAfterARestart)
{
    QProcess *program = harness.start({});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForStarted());
    harness.xdotool({u"windowfocus"_s, window});
    QThread::msleep(300);

    // The handle of the File toolbar, at the left of the top dock under the menu bar; dragged down
    // into the document area, where it floats.
    const QString menuHeight = QString::number(33);
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"5"_s, menuHeight, u"mousedown"_s, u"1"_s});
    QThread::msleep(200);
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"150"_s, u"150"_s});
    QThread::msleep(200);
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"300"_s, u"300"_s});
    QThread::msleep(200);
    harness.xdotool({u"mouseup"_s, u"1"_s});
    QThread::msleep(500);
    EXPECT_TRUE(harness.screenshot(shots + u"/toolbar-floating.png"_s));
    closeProgram(program);
    EXPECT_EQ(toolbarValue(u"Rev"_s), u"2"_s);
    EXPECT_EQ(toolbarValue(u"DockedTo"_s), u"+"_s);
    const QString left = toolbarValue(u"FloatLeft"_s), top = toolbarValue(u"FloatTop"_s);
    EXPECT_GT(left.toInt(), 200);
    EXPECT_GT(top.toInt(), 200);

    // After a restart the toolbar floats at the same place, saved again unchanged.
    program = harness.start({});
    const QString again = harness.waitForWindow(program);
    ASSERT_FALSE(again.isEmpty());
    ASSERT_TRUE(waitForStarted());
    harness.xdotool({u"windowfocus"_s, again});
    QThread::msleep(500);
    EXPECT_TRUE(harness.screenshot(shots + u"/toolbar-floating-restarted.png"_s));
    closeProgram(program);
    EXPECT_EQ(toolbarValue(u"DockedTo"_s), u"+"_s);
    EXPECT_EQ(toolbarValue(u"FloatLeft"_s), left);
    EXPECT_EQ(toolbarValue(u"FloatTop"_s), top);
}

} // namespace
