// The splash window and the About box on a real X server: their window takes the shape of the
// background picture, so that its blue parts show what lies behind.

#include "common/testsupport.h"
#include "programharness.h"

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Shown {
    QString id;
    QPoint origin;
};

// Starts the helper that shows one of the windows; its window id and place once it is shown.
Shown ShowForm(kvtest::ProgramHarness &harness, QProcess &tool, const QStringList &arguments)
{
    tool.setProcessEnvironment(harness.environment());
    tool.start(QCoreApplication::applicationDirPath() + u"/korvex_splashtool"_s, arguments);
    if (!tool.waitForReadyRead(20000))
        return {};
    const QStringList parts = QString::fromLatin1(tool.readLine()).trimmed().split(u' ');
    if (parts.size() != 3)
        return {};
    return {parts[0], QPoint(parts[1].toInt(), parts[2].toInt())};
}

TEST(SplashWindow, ShapedByTheBluePartsOfItsPicture)
{
    kvtest::ProgramHarness harness;
    KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
    for (const QString &form : {u"splash"_s, u"about"_s}) {
        QProcess tool;
        const Shown shown = ShowForm(harness, tool, {form, u"Loading Toolbars..."_s});
        ASSERT_FALSE(shown.id.isEmpty()) << form.toStdString() << ": no window";

        // The X server holds a bounding shape for the window, smaller than the window.
        const QString info = QString::fromLocal8Bit(harness.runTool(u"xwininfo"_s, {u"-shape"_s, u"-id"_s, shown.id}));
        const auto size = QRegularExpression(u"Width: (\\d+)\\s+Height: (\\d+)"_s).match(info);
        const auto extents = QRegularExpression(u"Window shape extents:\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"_s).match(info);
        ASSERT_TRUE(size.hasMatch() && extents.hasMatch()) << info;
        EXPECT_EQ(size.captured(1).toInt(), 484);
        EXPECT_EQ(size.captured(2).toInt(), 308);
        EXPECT_LT(extents.captured(1).toInt() * extents.captured(2).toInt(), 484 * 308) << info;

        // Where the picture is blue the screen shows the root window behind; elsewhere the picture.
        const QString shot = harness.home() + u"/"_s + form + u".png"_s;
        ASSERT_TRUE(harness.screenshot(shot));
        const QImage screen(shot);
        ASSERT_FALSE(screen.isNull());
        const QRgb root = screen.pixel(2, 2);
        const auto at = [&](int x, int y) { return screen.pixel(shown.origin + QPoint(x, y)) & RGB_MASK; };
        for (const QPoint p : {QPoint(300, 3), QPoint(480, 150), QPoint(1, 306), QPoint(482, 1)}) {
            EXPECT_NE(at(p.x(), p.y()), qRgb(0, 0, 255) & RGB_MASK) << form.toStdString() << " at " << p.x() << "," << p.y();
            EXPECT_EQ(at(p.x(), p.y()), root & RGB_MASK) << form.toStdString() << " at " << p.x() << "," << p.y();
        }
        // Inside the shape, away from any text: the picture's ground.
        EXPECT_EQ(at(440, 60), qRgb(16, 36, 60) & RGB_MASK) << form.toStdString();
        EXPECT_EQ(at(70, 150), qRgb(16, 36, 60) & RGB_MASK) << form.toStdString();
        tool.kill();
        tool.waitForFinished();
    }
}

TEST(SplashWindow, GoesWhenTheSecondStageStarts)
{
    kvtest::ProgramHarness harness;
    KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
    QProcess *program = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty());
    QElapsedTimer timer;
    timer.start();
    while (harness.storedValue(u"Config\\Main"_s, u"Loaded"_s) != u"1"_s && timer.elapsed() < 20000)
        QThread::msleep(100);
    ASSERT_EQ(harness.storedValue(u"Config\\Main"_s, u"Loaded"_s), u"1"_s);
    EXPECT_TRUE(harness.windowsNamed(u"Korvex Splash"_s).isEmpty());
    EXPECT_EQ(harness.windowsOf(program->processId()).size(), 1);
}

} // namespace
