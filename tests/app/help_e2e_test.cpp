// The program's help: F1 in the main window opens our help window on the welcome topic.

#include "programharness.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(HelpE2E, F1OpensTheHelpWindow)
{
    kvtest::ProgramHarness harness;
    KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
    QProcess *program = harness.start({});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
    harness.xdotool({u"key"_s, u"F1"_s});
    EXPECT_TRUE(harness.waitForWindowNamed(u"Korvex6 Help - Welcome to Korvex 6"_s));
    if (const QByteArray shots = qgetenv("KORVEX_SCREENSHOT_DIR"); !shots.isEmpty())
        harness.screenshot(QString::fromLocal8Bit(shots) + u"/help-e2e.png"_s);
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(20000));
}
