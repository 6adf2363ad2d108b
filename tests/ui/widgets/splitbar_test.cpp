/*
 * Tests the splitter bar that resizes a neighbouring widget, first as plain arithmetic and then by
 * dragging. The table feeds GetNewTargetSize directly, while the drag test builds a form with a
 * panel, the bar and a filler and sends mouse events to the bar. The drag steps build on each
 * other: the width left by one is the starting width of the next.
 */
#include "ui/widgets/splitbar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(SplitBarSize, NewTargetSizeAndLimits)
{
    // Left and top targets grow with the offset, right and bottom ones shrink: 150 - (-30) = 180.
    // A limit of 0 means none. 150 + 300 = 450 exceeds the parent's 400, so the size becomes 400 -
    // 20 = 380, and this case does not count as clamped; stopping at a limit or at 0 does.
    struct Row {
        const char *name;
        TAlign align;
        int extent, splitPos;
        unsigned min, max;
        bool parentSize;
        int parentExtent;
        int want;
        bool clamped;
    } const rows[] = {
        {"left target dragged right", alLeft, 150, 30, 0, 0, false, 0, 180, false},
        {"right target dragged left", alRight, 150, -30, 0, 0, false, 0, 180, false},
        {"top target dragged up", alTop, 100, -20, 0, 0, false, 0, 80, false},
        {"bottom target dragged up", alBottom, 100, -20, 0, 0, false, 0, 120, false},
        {"below the minimum", alLeft, 60, -30, 50, 0, false, 0, 50, true},
        {"above the maximum", alLeft, 60, 100, 0, 120, false, 0, 120, true},
        {"beyond the parent", alLeft, 150, 300, 0, 0, true, 400, 380, false},
        {"past the far edge", alLeft, 60, -100, 0, 0, false, 0, 0, true},
    };
    for (const Row &r : rows) {
        bool clamped = false;
        EXPECT_EQ(GetNewTargetSize(r.align, r.extent, r.splitPos, r.min, r.max, r.parentSize, r.parentExtent, &clamped),
                  r.want) << r.name;
        EXPECT_EQ(clamped, r.clamped) << r.name;
    }
    TWinSplit bar;
    bar.SetMinTargetSize(50);
    bar.SetMaxTargetSize(30);
    // The limits cannot cross. A maximum of 30 is raised to the minimum of 50, and below, a
    // minimum of 200 is lowered to the maximum of 100.
    EXPECT_EQ(bar.MaxTargetSize(), 50u);
    bar.SetMaxTargetSize(100);
    bar.SetMinTargetSize(200);
    EXPECT_EQ(bar.MinTargetSize(), 100u);
}

void Mouse(QWidget *w, QEvent::Type type, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // During a release, Qt's button state no longer includes the button that was let go.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent ev(type, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, buttons, mods);
    // sendEvent delivers before it returns, so the bar's state can be checked on the next line.
    QApplication::sendEvent(w, &ev);
}

TEST(SplitBarDrag, ResizesTheTargetWithinItsLimits)
{
    QWidget form;
    form.resize(400, 300);
    auto *h = new QHBoxLayout(&form);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto *panel = new QWidget(&form);
    panel->setFixedWidth(60);
    auto *bar = new TWinSplit(&form);
    bar->setFixedWidth(7);
    h->addWidget(panel);
    h->addWidget(bar);
    h->addWidget(new QWidget(&form), 1);
    bar->SetTargetControl(panel, alLeft);
    bar->SetMinTargetSize(50);
    bar->SetParentSize(true);
    form.show();
    QApplication::processEvents();

    // Shift held: no drag. Press and release without a move: unchanged.
    Mouse(bar, QEvent::MouseButtonPress, QPoint(3, 50), Qt::ShiftModifier);
    EXPECT_FALSE(bar->Splitting());
    Mouse(bar, QEvent::MouseButtonPress, QPoint(3, 50));
    EXPECT_TRUE(bar->Splitting());
    Mouse(bar, QEvent::MouseButtonRelease, QPoint(3, 50));
    EXPECT_EQ(panel->width(), 60);

    // Past the minimum: the line stops at the last good place, the target takes that size.
    Mouse(bar, QEvent::MouseButtonPress, QPoint(3, 50));
    Mouse(bar, QEvent::MouseMove, QPoint(-5, 50));
    Mouse(bar, QEvent::MouseMove, QPoint(-30, 50));
    // The offset is the pointer's place in the bar's coordinates, not its distance from the press
    // at 3. At -30 the panel would be 60 - 30 = 30, under the minimum of 50, so -5 stands and the
    // width becomes 55.
    EXPECT_EQ(bar->SplitPos().x(), -5);
    Mouse(bar, QEvent::MouseButtonRelease, QPoint(-30, 50));
    QApplication::processEvents();
    EXPECT_EQ(panel->width(), 55);
    EXPECT_EQ(form.findChildren<QWidget *>().size(), 3); // no line left behind

    // Beyond the parent: its width less 20.
    Mouse(bar, QEvent::MouseButtonPress, QPoint(3, 50));
    Mouse(bar, QEvent::MouseMove, QPoint(500, 50));
    Mouse(bar, QEvent::MouseButtonRelease, QPoint(500, 50));
    // 55 + 500 is more than the form's 400, so 380 is used.
    EXPECT_EQ(panel->minimumWidth(), 380);

    // The target goes away in the middle of a drag, after it was set twice: the drag ends there.
    bar->SetTargetControl(panel, alLeft);
    Mouse(bar, QEvent::MouseButtonPress, QPoint(3, 50));
    Mouse(bar, QEvent::MouseMove, QPoint(10, 50));
    ASSERT_TRUE(bar->Splitting());
    // Deleting the panel also takes it out of the form's children, so the form will not delete it
    // again. No events run before the checks, so the bar must drop its target during the deletion
    // itself.
    delete panel;
    EXPECT_FALSE(bar->Splitting());
    EXPECT_EQ(bar->TargetControl(), nullptr);
}

} // namespace
