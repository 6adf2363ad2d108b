// The gallery of every control, painted for real (under Xvfb through the X server), and checked at
// a few pixels for the colours and edges the controls promise. The screenshots are kept in
// $KORVEX_SCREENSHOT_DIR when it is set.

#include "common/testsupport.h"
#include "gallery.h"
#include "ui/widgets/colourgrid.h"
#include "ui/widgets/displaycontrols.h"
#include "ui/widgets/filteringedit.h"
#include "ui/widgets/frames.h"
#include "ui/widgets/progressbar.h"
#include "ui/widgets/ruler.h"
#include "ui/widgets/splitter.h"
#include "ui/widgets/statusgadget.h"

#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The window as the screen shows it on an X server, once the screen holds what it paints (a busy
// machine may take long to flush it); as it paints itself elsewhere.
QImage Screenshot(QWidget &w)
{
    kvtest::drainEvents();
    QImage img;
    if (QGuiApplication::platformName() == u"xcb"_s && w.screen()) {
        const auto onScreen = [&] {
            img = w.screen()->grabWindow(w.winId()).toImage();
            return !img.isNull()
                && img.convertToFormat(QImage::Format_RGB32) == w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        (void)QTest::qWaitFor(onScreen, 30000); // the checks below say what differs when it never does
    }
    if (img.isNull())
        img = w.grab().toImage();
    const QString dir = qEnvironmentVariable("KORVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        img.save(dir + u"/gallery-"_s + QGuiApplication::platformName() + u".png"_s);
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

// The pixel at a point of a child, in the window's picture.
QRgb At(const QImage &img, QWidget *child, QPoint p)
{
    const QPoint at = child->mapTo(child->window(), p);
    return img.pixel(at);
}

TEST(Gallery, EveryControlPaintsItsColoursAndEdges)
{
    WidgetGallery g;
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    const QImage img = Screenshot(g);
    ASSERT_EQ(img.size(), g.size() * g.devicePixelRatio());

    // Progress bar 3 of 8 (38%): bar colour on the left, white on the right, the sunken frame.
    EXPECT_EQ(At(img, g.Progress, {4, 4}), qRgb(0, 0, 160));
    EXPECT_EQ(At(img, g.Progress, {190, 4}), qRgb(255, 255, 255));
    EXPECT_EQ(At(img, g.Progress, {0, 12}), g.Progress->palette().color(QPalette::Dark).rgb());

    // Colour grid: each cell's own colour inside its frame (no label there).
    for (int cell : {0, 4, 13}) {
        const QRect r = g.Colours->CellRect(cell);
        EXPECT_EQ(At(img, g.Colours, r.topLeft() + QPoint(5, 5)), GridCellColour(cell).rgb()) << cell;
    }

    // The lowered light frame: shadow at the top and left, highlight at the bottom and right.
    const QPalette fp = g.Frame->palette();
    EXPECT_EQ(At(img, g.Frame, {100, 0}), fp.color(QPalette::Dark).rgb());
    EXPECT_EQ(At(img, g.Frame, {100, 23}), fp.color(QPalette::Light).rgb());

    // Splitter: pane 1 white up to the position, the bar, pane 2 light blue from position + 3.
    const int pos = g.Splitter->Position();
    EXPECT_EQ(At(img, g.Splitter, {pos / 2, 100}), qRgb(255, 255, 255));
    EXPECT_EQ(At(img, g.Splitter, {pos + 3 + 20, 100}), qRgb(224, 224, 255));
    EXPECT_EQ(At(img, g.Splitter, {pos + 1, 100}), g.Splitter->palette().color(QPalette::Window).rgb());
    EXPECT_EQ(At(img, g.Splitter, {pos / 2, 0}), g.Splitter->palette().color(QPalette::Dark).rgb());

    // Gradient: highlight on the left, shadow on the right.
    EXPECT_EQ(At(img, g.Gradient, {0, 10}), g.Gradient->Colours().first().rgb());
    EXPECT_EQ(At(img, g.Gradient, {199, 10}), g.Gradient->Colours().last().rgb());

    // Colour panel: its own bevel colours.
    EXPECT_EQ(At(img, g.Panel, {100, 0}), qRgb(255, 0, 0));
    EXPECT_EQ(At(img, g.Panel, {100, 29}), qRgb(0, 0, 255));

    // Ruler: light yellow, a long tick at 40 reaching up to row 10.
    EXPECT_EQ(At(img, g.Ruler, {57, 5}), qRgb(255, 255, 224));
    EXPECT_EQ(At(img, g.Ruler, {40, 12}), g.Ruler->palette().color(QPalette::WindowText).rgb());

    // The thumbnail's picture, and the browse button beside the edit.
    EXPECT_EQ(At(img, g.Tile->Picture(), {35, 35}), qRgb(255, 128, 0));
    ASSERT_TRUE(g.Edit->BrowseButton());
    EXPECT_EQ(g.Edit->BrowseButton()->geometry().left(), g.Edit->geometry().right() + 1);
    EXPECT_TRUE(g.Edit->BrowseButton()->isVisible());

    // Eyes: the white of the left eye beside its pupil.
    EXPECT_EQ(At(img, g.Gadget, {35 - 21 + 3, 12}), qRgb(255, 255, 255));
}

} // namespace
