/*
 * Checks the arithmetic behind dock rows, drop points, toolbar controls, drag resizing and tool
 * window visibility with plain numbers, without creating a widget. Bars go through LayOutBars and
 * controls through LayOutControls, while the sizing test hands MeasureSix, itself built on
 * LayOutControls, to FloatingSizeList and SizingBegin. Sizing is the part with state: SizingBegin
 * makes it and SizingTrack then updates it, so the order of the drag steps matters. A changed
 * margin or border shifts the expected numbers in several tests at once.
 */
#include "ui/widgets/dock97.h"
#include "ui/widgets/dockgeometry.h"

#include <gtest/gtest.h>

using namespace kv::dock;

namespace {

DockLayoutResult Lay(QList<DockBar> bars, int clientLength = 500, bool oneRow = false)
{
    DockLayoutInput in;
    in.clientLength = clientLength;
    in.limitToOneRow = oneRow;
    return LayOutBars(bars, in);
}

// Looks the bar up by id because the layout may reorder the list. INT_MIN marks a missing id, so a
// lost bar fails the comparison instead of passing for position 0.
int PosOf(const DockLayoutResult &r, int id)
{
    for (const DockBar &b : r.bars)
        if (b.id == id)
            return b.pos;
    return INT_MIN;
}

int RowOf(const DockLayoutResult &r, int id)
{
    for (const DockBar &b : r.bars)
        if (b.id == id)
            return b.row;
    return INT_MIN;
}

// The settings add up, since fixAlign stays on when designing is set: 0, then 1, then 9.
TEST(DockLayout, EmptyDockThickness)
{
    DockLayoutInput in;
    EXPECT_EQ(LayOutBars({}, in).clientThickness, 0);
    in.fixAlign = true;
    EXPECT_EQ(LayOutBars({}, in).clientThickness, 1);
    in.designing = true;
    EXPECT_EQ(LayOutBars({}, in).clientThickness, 9);
}

// Rows 0 and 3 close up to 0 and 1. The reported row thicknesses leave out 4 pixels that each row
// occupies on top, so 22 and 30 fill 26 and 34, and the second row starts at 26.
TEST(DockLayout, RowsCompactAndOneRowOrdersByPosition)
{
    auto r = Lay({{1, 0, 0, 50, 22, {}}, {2, 3, 0, 50, 30, {}}});
    EXPECT_EQ(RowOf(r, 1), 0);
    EXPECT_EQ(RowOf(r, 2), 1);
    EXPECT_EQ(r.rowThicknesses, (QList<int>{22, 30}));
    EXPECT_EQ(r.clientThickness, 26 + 34);
    EXPECT_EQ(r.bars[1].bounds, QRect(0, 26, 50, 34));

    // With one row allowed, the positions 200, 0 and 100 decide the order and the requested rows
    // 0, 1 and 2 do not, which gives ids 2, 3, 1.
    r = Lay({{1, 0, 200, 40, 22, {}}, {2, 1, 0, 40, 22, {}}, {3, 2, 100, 40, 22, {}}}, 500, true);
    // Fatal on a mismatch, because the next lines index three bars.
    ASSERT_EQ(r.bars.size(), 3);
    EXPECT_EQ(r.bars[0].id, 2);
    EXPECT_EQ(r.bars[1].id, 3);
    EXPECT_EQ(r.bars[2].id, 1);
    for (const DockBar &b : r.bars)
        EXPECT_EQ(b.row, 0);
    EXPECT_EQ(r.clientThickness, 26);
}

// In the third case bar 2 would end at 280 + 50 = 330 in a dock of 300, so both bars move back by
// 30. In the fourth the excess is 100, but bar 1 is already at 0 and bar 2 may not overlap it, so
// bar 2 runs on to 400. In the last the excess is 50: bar 1 stops at 0 instead of -40, and bar 2
// lands on 100, just where bar 1 ends.
TEST(DockLayout, OverlapsAndPullBack)
{
    // Negative positions are not all alike: -1 puts bar 2 behind bar 1 at 40, while -8 puts it
    // first at 0 and pushes bar 1 to 60.
    struct Row {
        const char *name;
        QList<DockBar> bars;
        int clientLength;
        QList<int> positions; // by id 1, 2, ...
    } const rows[] = {
        {"two bars 0 and 10 of 50", {{1, 0, 0, 50, 22, {}}, {2, 0, 10, 50, 22, {}}}, 500, {0, 50}},
        {"no position lands after", {{1, 0, 0, 40, 22, {}}, {2, 0, -1, 60, 22, {}}}, 500, {0, 40}},
        {"pulled back by the excess", {{1, 0, 100, 50, 22, {}}, {2, 0, 280, 50, 22, {}}}, 300, {70, 250}},
        {"never below 0, overhangs at the end", {{1, 0, 0, 200, 22, {}}, {2, 0, 200, 200, 22, {}}}, 300, {0, 200}},
        {"-8 goes in front", {{1, 0, 0, 40, 22, {}}, {2, 0, -8, 60, 22, {}}}, 500, {60, 0}},
        {"pull back then overlap", {{1, 0, 10, 100, 22, {}}, {2, 0, 150, 200, 22, {}}}, 300, {0, 100}},
    };
    for (const Row &row : rows) {
        const auto r = Lay(row.bars, row.clientLength);
        for (int id = 1; id <= row.positions.size(); ++id)
            EXPECT_EQ(PosOf(r, id), row.positions[id - 1]) << row.name << " bar " << id;
    }
}

TEST(DockLayout, VerticalDockPlacesAcross)
{
    DockLayoutInput in;
    in.orientation = Orientation::Vertical;
    in.clientLength = 400;
    // Position and length run along y here and rows stack along x. Bar 1 is 23 + 4 = 27 wide, so
    // bar 2 starts at x 27, and its 25 + 4 brings the dock to 56.
    const auto r = LayOutBars({{1, 0, 10, 80, 23, {}}, {2, 1, 0, 60, 25, {}}}, in);
    EXPECT_EQ(r.bars[0].bounds, QRect(0, 10, 27, 80));
    EXPECT_EQ(r.bars[1].bounds, QRect(27, 0, 29, 60));
    EXPECT_EQ(r.clientThickness, 56);
}

// Rows of 22 occupy 26 each, so the borders lie at 26 and 52. The flag is set in a band around a
// border that also reaches back into the row before, which is why 24 already answers row 1. Past
// the last row the band still holds at 57 and is over at 58.
TEST(DockDrop, BandsOfTwoRows)
{
    const QList<int> rows{22, 22};
    struct Case {
        int pos;
        DropRow want;
    } const cases[] = {
        {3, {0, true}}, {15, {0, false}}, {24, {1, true}}, {30, {1, true}},
        {40, {1, false}}, {60, {2, false}}, {52, {2, true}}, {57, {2, true}}, {58, {2, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RowAtDropPoint(rows, c.pos), c.want) << c.pos;
    EXPECT_EQ(RowAtDropPoint({}, 3).row, 0);
    EXPECT_EQ(RowAtDropPoint({}, 300).row, 0);

    // This lookup has no bands and switches exactly at the borders: 25 is row 0 and 26 is row 1. A
    // coordinate past both rows gives 2, the row count, which is not a valid index into rows.
    EXPECT_EQ(RowAtCoordinate(rows, 0), 0);
    EXPECT_EQ(RowAtCoordinate(rows, 25), 0);
    EXPECT_EQ(RowAtCoordinate(rows, 26), 1);
    EXPECT_EQ(RowAtCoordinate(rows, 51), 1);
    EXPECT_EQ(RowAtCoordinate(rows, 52), 2);
}

QList<BarControl> Buttons(int n)
{
    QList<BarControl> list;
    for (int i = 0; i < n; ++i)
        list.append({false, QSize(23, 22), 6, 6, false});
    return list;
}

TEST(ToolbarLayout, FloatingOneLineAndWrapped)
{
    ControlsLayoutInput in;
    // A floating bar keeps 4 pixels free on the left and right, 2 above and 1 below, so three
    // buttons need 3 * 23 + 8 = 77 by 2 + 22 + 1 = 25.
    auto r = LayOutControls(Buttons(3), in);
    EXPECT_EQ(r.clientSize, QSize(77, 25));
    EXPECT_EQ(r.placements, (QList<QRect>{{4, 2, 23, 22}, {27, 2, 23, 22}, {50, 2, 23, 22}}));

    QList<BarControl> withSep = Buttons(3);
    withSep.insert(2, BarControl{true, {}, 6, 6, false});
    // Two buttons end at 50 and a third would reach at least 73, past 60, so the line breaks at
    // the separator. The separator shrinks to width 0 and its 6 becomes the gap between the lines:
    // 2 + 22 + 6 = 30.
    in.floatingRightX = 60;
    in.widestControl = 23;
    r = LayOutControls(withSep, in);
    EXPECT_EQ(r.placements[0].topLeft(), QPoint(4, 2));
    EXPECT_EQ(r.placements[1].topLeft(), QPoint(27, 2));
    EXPECT_EQ(r.placements[2].x(), 50);
    EXPECT_EQ(r.placements[2].width(), 0);
    EXPECT_EQ(r.placements[3].topLeft(), QPoint(4, 30));
    EXPECT_EQ(r.lineBreaks, (QList<LineBreak>{{30, false}}));
    EXPECT_EQ(r.clientSize, QSize(54, 53));

    // The break keeps its place at 30 and takes over the blank flag of its separator.
    withSep[2].blank = true;
    r = LayOutControls(withSep, in);
    EXPECT_EQ(r.lineBreaks, (QList<LineBreak>{{30, true}}));

    // A wrap width below the widest control plus 8 acts as that: one button a line.
    in.floatingRightX = 10;
    r = LayOutControls(Buttons(3), in);
    EXPECT_EQ(r.clientSize, QSize(31, 2 + 22 * 3 + 1));
    EXPECT_EQ(r.placements[2].topLeft(), QPoint(4, 46));
}

TEST(ToolbarLayout, DockedAndEmpty)
{
    ControlsLayoutInput in;
    in.orientation = Orientation::Horizontal;
    in.rowSize = 26; // a row 30 pixels thick outside
    const QList<BarControl> one{{false, QSize(23, 22), 6, 6, false}};
    auto r = LayOutControls(one, in);
    // Docked controls start at 0 without the floating side margin, and the button is centred
    // across the row: (26 - 22) / 2 = 2.
    EXPECT_EQ(r.placements[0], QRect(0, 2, 23, 22));

    in.orientation = Orientation::Vertical;
    in.rowSize = -1;
    QList<BarControl> two = Buttons(2);
    // The two separator sizes differ on purpose: the vertical layout uses the 8 as height and
    // stretches the separator to the button width of 23, so the bar is 22 + 8 + 22 = 52 long.
    two.insert(1, BarControl{true, {}, 6, 8, false});
    r = LayOutControls(two, in);
    EXPECT_EQ(r.placements[1], QRect(0, 22, 23, 8));
    EXPECT_EQ(r.placements[2].topLeft(), QPoint(0, 30));
    EXPECT_EQ(r.clientSize, QSize(23, 52));

    EXPECT_EQ(LayOutControls({}, ControlsLayoutInput{}).clientSize, QSize(16, 11));
    in.orientation = Orientation::Horizontal;
    EXPECT_EQ(LayOutControls({}, in).clientSize.width(), 8);
}

// Six buttons of 23 by 22 with no separators, floating.
QSize MeasureSix(int rightX)
{
    ControlsLayoutInput in;
    in.floatingRightX = rightX;
    in.widestControl = 23;
    return LayOutControls(Buttons(6), in).clientSize;
}

TEST(ToolbarSizing, SizeListAndSnapping)
{
    const FloatingFrame frame;
    const QList<QSize> byWidth = FloatingSizeList(MeasureSix, 22, frame, SizingEdge::Right);
    // Of the two-line layouts only the narrowest (three a line) is kept.
    QList<QSize> clients;
    // Takes the frame off again, 8 in width and 15 + 8 in height, to compare client sizes. Four or
    // five buttons a line also need two lines, so the widths 100 and 123 drop out in favour of 77.
    for (QSize s : byWidth)
        clients.append(QSize(s.width() - 8, s.height() - 15 - 8));
    EXPECT_EQ(clients, (QList<QSize>{{146, 25}, {77, 47}, {54, 69}, {31, 135}}));
    const QList<QSize> byHeight = FloatingSizeList(MeasureSix, 22, frame, SizingEdge::Bottom);
    EXPECT_EQ(byHeight.first().height(), 135 + 23);
    EXPECT_EQ(byHeight.last().height(), 25 + 23);

    const QSize current = byWidth[0];
    // The drag starts from the one-line layout, 146 + 8 = 154 wide. Points are relative to the
    // window's corner, not to its place at 100, 100.
    SizingState st = SizingBegin(MeasureSix, 22, frame, SizingEdge::Right, current, 0);
    EXPECT_EQ(st.sensitivity, 12);
    const QRect start(QPoint(100, 100), current);
    // Less than the sensitivity inwards: unchanged.
    EXPECT_EQ(SizingTrack(st, QPoint(current.width() - 10, 5), start), start);
    EXPECT_EQ(st.curRightX, 0);
    // Beyond it: the next narrower layout, which wraps at its width.
    QRect r = SizingTrack(st, QPoint(current.width() - 20, 5), start);
    EXPECT_EQ(r.size(), byWidth[1]);
    EXPECT_EQ(r.topLeft(), start.topLeft());
    EXPECT_EQ(st.curRightX, 77);
    // Far inwards: the narrowest.
    r = SizingTrack(st, QPoint(10, 5), start);
    EXPECT_EQ(r.size(), byWidth.last());
    // The left edge keeps the right side fixed.
    st = SizingBegin(MeasureSix, 22, frame, SizingEdge::Left, current, 0);
    // Moving the left edge in by 60 leaves 94, which selects the layout 77 + 8 = 85 wide.
    r = SizingTrack(st, QPoint(60, 5), start);
    EXPECT_EQ(r.right(), start.right());
    EXPECT_EQ(r.size(), byWidth[1]);

    // By height from the one-line layout: dragging the bottom edge down picks taller layouts.
    st = SizingBegin(MeasureSix, 22, frame, SizingEdge::Bottom, current, 0);
    r = SizingTrack(st, QPoint(5, current.height() + 30), start);
    EXPECT_EQ(r.top(), start.top());
    // The list begins at 158 high and ends with the one-line height of 48, so the pick is counted
    // from the end.
    EXPECT_EQ(r.size(), byHeight[byHeight.size() - 3]);
}

// Neither flag is set in the docked rows, even with hideAll. For a floating window hideAll sets
// the first flag even while the application is active. Without it both stay clear until the
// application is inactive, and then hideWhenInactive chooses between the first flag and the
// second.
TEST(ToolWindowVisibilityRule, HideWhenInactiveActiveAndHideAll)
{
    struct Row {
        bool docked, hideWhenInactive, appActive, hideAll;
        ToolWindowVisibility want;
    } const rows[] = {
        {false, true, true, false, {false, false}},
        {false, true, false, false, {true, false}},
        {false, false, false, false, {false, true}},
        {false, false, true, false, {false, false}},
        {false, false, true, true, {true, false}},
        {false, true, true, true, {true, false}},
        {true, true, false, true, {false, false}},
        {true, false, false, false, {false, false}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ComputeToolWindowVisibility(r.docked, r.hideWhenInactive, r.appActive, r.hideAll), r.want)
            << r.docked << r.hideWhenInactive << r.appActive << r.hideAll;
}

} // namespace
