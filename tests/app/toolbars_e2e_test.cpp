// The real program's toolbar from outside: dragged out of its dock with the mouse, its place kept
// in the settings store when the program closes, and found there again after a restart.

#include "app/oneinstance.h"
#include "buildpaths.h"
#include "core/korvexreg.h"
#include "programharness.h"

#include <QImage>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class ToolbarProgram : public kvtest::ProgramTest {
protected:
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
    // Starts the program, waits for the end of its start-up and focuses its window.
    QString startProgram(QProcess **program)
    {
        *program = harness.start({});
        const QString window = harness.waitForWindow(*program);
        if (window.isEmpty() || !harness.waitForStarted())
            return {};
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
        EXPECT_TRUE(harness.waitForIdle(*program));
        return window;
    }
    // Writes a value below the product key while the program is not running.
    static void seed(const QString &key, const QString &name, const QString &text)
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, key, true));
        reg.WriteString(name, text);
        CloseProductKey(reg);
    }
};

TEST_F(ToolbarProgram, DraggedOutFloatsAndComesBackThereAfterARestart)
{
    QProcess *program = harness.start({});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
    ASSERT_TRUE(harness.waitForIdle(program));

    // The handle of the File toolbar, at the left of the top dock under the menu bar; dragged down
    // into the document area, where it floats.
    const QString menuHeight = QString::number(33);
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"5"_s, menuHeight, u"mousedown"_s, u"1"_s});
    // Each step of the drag handled before the next.
    ASSERT_TRUE(harness.waitForIdle(program));
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"150"_s, u"150"_s});
    ASSERT_TRUE(harness.waitForIdle(program));
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"300"_s, u"300"_s});
    ASSERT_TRUE(harness.waitForIdle(program));
    harness.xdotool({u"mouseup"_s, u"1"_s});
    // The close request comes through another channel than the pointer: the drag is handled first.
    EXPECT_TRUE(harness.waitForIdle(program));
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
    ASSERT_TRUE(harness.waitForStarted());
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, again});
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_TRUE(harness.screenshot(shots + u"/toolbar-floating-restarted.png"_s));
    closeProgram(program);
    EXPECT_EQ(toolbarValue(u"DockedTo"_s), u"+"_s);
    EXPECT_EQ(toolbarValue(u"FloatLeft"_s), left);
    EXPECT_EQ(toolbarValue(u"FloatTop"_s), top);
}

TEST_F(ToolbarProgram, AFreshStoreShowsTheDefaultToolbarsAndAUserToolbarComesFromItsDefinition)
{
    QProcess *program = nullptr;
    QString window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(harness.screenshot(shots + u"/toolbars-default.png"_s));
    closeProgram(program);
    // The nine definitions with their button counts, and their places saved at close.
    EXPECT_EQ(harness.storedValue(u"Config\\Toolbars"_s, u"TotalToolbars"_s), u"9"_s);
    const int counts[] = {21, 16, 14, 19, 14, 4, 5, 4, 13};
    const char16_t *docks[] = {u"d97Top", u"d97Top", u"dockToolbar", u"dockToolbar", u"dockToolbar", u"d97Top",
                               u"dockToolbar", u"dockToolbar", u"dockToolbar"};
    for (int n = 1; n <= 9; ++n) {
        const QString key = u"Config\\Toolbars\\Toolbar"_s + QString::number(n);
        EXPECT_EQ(harness.storedValue(key, u"TotalButtons"_s), QString::number(counts[n - 1])) << n;
        EXPECT_EQ(harness.storedValue(key, u"DockedTo"_s), QString::fromUtf16(docks[n - 1])) << n;
        EXPECT_EQ(harness.storedValue(key, u"Rev"_s), u"2"_s) << n;
    }
    EXPECT_EQ(harness.storedValue(u"Config\\Toolbars\\Toolbar2"_s, u"DockRow"_s), u"1"_s);
    EXPECT_EQ(harness.storedValue(u"Config\\Toolbars"_s, u"TabToolbarCount"_s), u"7"_s);
    EXPECT_EQ(harness.storedValue(u"Config\\ClipColors"_s, u"9"_s), u"255"_s);

    // A tenth definition with a tag button and a macro button, docked in the top dock's third row.
    seed(u"Config\\Toolbars"_s, u"TotalToolbars"_s, u"10"_s);
    const QString mine = u"Config\\Toolbars\\Toolbar10"_s;
    seed(mine, u"Caption"_s, u"Mine"_s);
    seed(mine, u"DockedTo"_s, u"d97Top"_s);
    seed(mine, u"DockRow"_s, u"2"_s);
    seed(mine, u"DockPos"_s, u"0"_s);
    seed(mine, u"TotalButtons"_s, u"2"_s);
    seed(mine + u"\\Button0"_s, u"Type"_s, u"TAGS"_s);
    seed(mine + u"\\Button0"_s, u"Caption"_s, u"STRONG"_s);
    seed(mine + u"\\Button1"_s, u"Type"_s, u"Macro"_s);
    seed(mine + u"\\Button1"_s, u"Caption"_s, u"{Header}"_s);
    window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(harness.screenshot(shots + u"/toolbars-user.png"_s));
    closeProgram(program);
    EXPECT_EQ(harness.storedValue(mine, u"Rev"_s), u"2"_s);
    EXPECT_EQ(harness.storedValue(mine, u"DockedTo"_s), u"d97Top"_s);
    EXPECT_EQ(harness.storedValue(mine, u"DockRow"_s), u"2"_s);
}

TEST_F(ToolbarProgram, TheViewToolbarDraggedBelowTheSecondRowStartsAThirdAndKeepsItAfterARestart)
{
    QProcess *program = nullptr;
    QString window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    closeProgram(program);
    const QString view = u"Config\\Toolbars\\Toolbar6"_s;
    ASSERT_EQ(harness.storedValue(view, u"DockRow"_s), u"1"_s);
    const int pos = harness.storedValue(view, u"DockPos"_s).toInt();
    ASSERT_GT(pos, 0);

    // The View toolbar sits in the second row of the top dock, after the Edit toolbar: its drag
    // handle is dragged down below that row.
    window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    const int row1 = 33 + 26;
    const QString x = QString::number(pos + 4);
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, x, QString::number(row1), u"mousedown"_s, u"1"_s});
    ASSERT_TRUE(harness.waitForIdle(program));
    for (int y = row1 + 5; y <= row1 + 20; y += 5) {
        harness.xdotool({u"mousemove"_s, u"--window"_s, window, x, QString::number(y)});
        ASSERT_TRUE(harness.waitForIdle(program));
    }
    harness.xdotool({u"mouseup"_s, u"1"_s});
    // The pointer leaves the toolbars, so that no button shows its hover border.
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"600"_s, u"450"_s});
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_TRUE(harness.screenshot(shots + u"/toolbars-three-rows.png"_s));
    closeProgram(program);
    EXPECT_EQ(harness.storedValue(view, u"DockedTo"_s), u"d97Top"_s);
    EXPECT_EQ(harness.storedValue(view, u"DockRow"_s), u"2"_s);
    EXPECT_EQ(harness.storedValue(view, u"Rev"_s), u"2"_s);

    // After a restart the same arrangement, pixel for pixel in the toolbar area.
    window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    harness.xdotool({u"mousemove"_s, u"--window"_s, window, u"600"_s, u"450"_s});
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_TRUE(harness.screenshot(shots + u"/toolbars-three-rows-restarted.png"_s));
    closeProgram(program);
    const QImage a(shots + u"/toolbars-three-rows.png"_s), b(shots + u"/toolbars-three-rows-restarted.png"_s);
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    const QRect toolbars(0, 0, 380, 110);
    EXPECT_EQ(a.copy(toolbars), b.copy(toolbars));
    EXPECT_EQ(harness.storedValue(view, u"DockRow"_s), u"2"_s);
}

TEST_F(ToolbarProgram, AFloatingToolbarSavedOffTheScreenComesBackIntoView)
{
    QProcess *program = nullptr;
    QString window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    closeProgram(program);
    // The View toolbar floats far beyond the 1280 x 1024 screen.
    const QString view = u"Config\\Toolbars\\Toolbar6"_s;
    seed(view, u"DockedTo"_s, u"+"_s);
    seed(view, u"FloatLeft"_s, u"5000"_s);
    seed(view, u"FloatTop"_s, u"4000"_s);
    window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    // The floating View toolbar's window, once it is mapped on the screen and painted.
    const QRect screen(0, 0, 1280, 1024);
    QRect floating;
    QElapsedTimer timer;
    timer.start();
    while (floating.isEmpty() && timer.elapsed() < 30000) {
        for (const QString &id : harness.windowsOf(program->processId())) {
            if (harness.xdotool({u"getwindowname"_s, id}).trimmed() != "View")
                continue;
            const QRect r = harness.windowGeometry(id);
            if (screen.contains(r) && !r.isEmpty())
                floating = r;
        }
        if (floating.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(floating.isEmpty());
    EXPECT_TRUE(harness.screenshotWhenPainted(shots + u"/toolbar-kept-on-screen.png"_s, floating));
    closeProgram(program);
    EXPECT_EQ(harness.storedValue(view, u"DockedTo"_s), u"+"_s);
    const int left = harness.storedValue(view, u"FloatLeft"_s).toInt();
    const int top = harness.storedValue(view, u"FloatTop"_s).toInt();
    EXPECT_GE(left, 0);
    EXPECT_LT(left, 1280);
    EXPECT_GE(top, 0);
    EXPECT_LT(top, 1024);
}

TEST_F(ToolbarProgram, AToolPanelDraggedFromTheLeftDockToTheRightStaysThereAfterARestart)
{
    // A store of an earlier run, and the screen without any tool panel.
    QProcess *program = nullptr;
    QString window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    closeProgram(program);
    // The first start showed the default panels; the user hid them.
    seed(u"Config\\Resource\\Files\\tpnlFiles"_s, u"Visible"_s, u"0"_s);
    seed(u"Config\\Resource\\Pexor\\tpnlPSheet"_s, u"Visible"_s, u"0"_s);
    window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    const QRect frame = harness.windowGeometry(window);
    harness.xdotool({u"mousemove"_s, u"0"_s, u"1000"_s});
    ASSERT_TRUE(harness.screenshotWhenPainted(shots + u"/panel-none.png"_s, frame));
    closeProgram(program);

    // The Internet Files panel was shown when the program last closed: it comes in the left dock.
    const QString panel = u"Config\\Resource\\Internet\\tpnlInternet"_s;
    seed(panel, u"Visible"_s, u"1"_s);
    window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    harness.xdotool({u"mousemove"_s, u"0"_s, u"1000"_s});
    ASSERT_TRUE(harness.screenshotWhenPainted(shots + u"/panel-left.png"_s, frame));
    // The dock's tab strip is where the left edge of the window first differs from the screen
    // without it: below the toolbars, at the top of the left dock; the caption bar is under it.
    // Rows are compared across a stretch of the dock's width, not in one column: the document tabs
    // start at the same left edge in the screen without the dock, and a single column meets pixels
    // of the same colour in both on some rows (the drag then began on a panel button instead).
    const QImage none(shots + u"/panel-none.png"_s), left(shots + u"/panel-left.png"_s);
    ASSERT_EQ(none.size(), left.size());
    auto rowDiffers = [&](int y) {
        for (int x = frame.left() + 10; x <= frame.left() + 150; ++x)
            if (none.pixel(x, y) != left.pixel(x, y))
                return true;
        return false;
    };
    int barTop = -1;
    for (int y = frame.top() + 30; y < frame.bottom() - 30 && barTop < 0; ++y) {
        bool differs = true;
        for (int k = 0; k < 15 && differs; ++k)
            differs = rowDiffers(y + k);
        if (differs)
            barTop = y;
    }
    ASSERT_GT(barTop, 0);
    barTop += 22; // the tab strip's height

    // Dragged by its caption to the right edge of the document area, where the right dock appears.
    const QString x = QString::number(frame.left() + 60), y = QString::number(barTop + 10);
    harness.xdotool({u"mousemove"_s, x, y, u"mousedown"_s, u"1"_s});
    ASSERT_TRUE(harness.waitForIdle(program));
    for (int step = 1; step <= 8; ++step) {
        harness.xdotool({u"mousemove"_s, QString::number(frame.left() + 60 + (frame.width() - 160) * step / 8),
                         QString::number(barTop + 10 + 200 * step / 8)});
        ASSERT_TRUE(harness.waitForIdle(program));
    }
    harness.xdotool({u"mouseup"_s, u"1"_s});
    harness.xdotool({u"mousemove"_s, u"0"_s, u"1000"_s});
    // The right dock shows the panel: the right edge of the window now differs from the screen
    // without it, the left edge no longer does.
    const QRect rightStrip(frame.right() - 60, barTop + 3, 20, 16);
    const QRect leftStrip(frame.left() + 30, barTop + 3, 20, 16);
    auto differsIn = [&](const QImage &shot, const QRect &r) {
        for (int yy = r.top(); yy <= r.bottom(); ++yy)
            for (int xx = r.left(); xx <= r.right(); ++xx)
                if (shot.pixel(xx, yy) != none.pixel(xx, yy))
                    return true;
        return false;
    };
    QImage moved;
    QElapsedTimer timer;
    timer.start();
    do {
        ASSERT_TRUE(harness.screenshot(shots + u"/panel-right.png"_s));
        moved = QImage(shots + u"/panel-right.png"_s);
    } while (!(differsIn(moved, rightStrip) && !differsIn(moved, leftStrip)) && timer.elapsed() < 60000);
    EXPECT_TRUE(differsIn(moved, rightStrip));
    EXPECT_FALSE(differsIn(moved, leftStrip));
    closeProgram(program);
    EXPECT_EQ(harness.storedValue(panel, u"Docked"_s), u"1"_s);
    EXPECT_EQ(harness.storedValue(panel, u"DockedTo"_s), u"dockRight"_s);
    EXPECT_EQ(harness.storedValue(u"Config\\Resource\\Right"_s, u"PanelCount"_s), u"1"_s);
    EXPECT_EQ(harness.storedValue(u"Config\\Resource\\Left"_s, u"PanelCount"_s), u"0"_s);

    // After a restart the panel is in the right dock again, as it was left.
    window = startProgram(&program);
    ASSERT_FALSE(window.isEmpty());
    harness.xdotool({u"mousemove"_s, u"0"_s, u"1000"_s});
    QImage again;
    timer.restart();
    do {
        ASSERT_TRUE(harness.screenshot(shots + u"/panel-right-restarted.png"_s));
        again = QImage(shots + u"/panel-right-restarted.png"_s);
    } while (!differsIn(again, rightStrip) && timer.elapsed() < 60000);
    EXPECT_TRUE(differsIn(again, rightStrip));
    EXPECT_FALSE(differsIn(again, leftStrip));
    closeProgram(program);
    EXPECT_EQ(harness.storedValue(panel, u"DockedTo"_s), u"dockRight"_s);
}

} // namespace
