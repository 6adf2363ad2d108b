/*
 * Computes rectangles and sizes for docked bars, toolbar controls and floating toolbars from plain
 * numbers. LayOutBars sorts its own copy of the bars, closes gaps in the row numbers, measures the
 * rows and then places them one after another. LayOutControls works along and across the bar and
 * swaps the two for vertical ones. An edge drag starts with SizingBegin, which builds the size
 * list through the caller's measure function; SizingTrack then picks from that list at each step,
 * with SizingState carrying the drag between calls.
 */
#include "ui/widgets/dockgeometry.h"

#include <algorithm>
#include <climits>

namespace kv::dock {

namespace {

// Walks one row's bars in order with a cursor from 0: a bar at or before the cursor moves to it,
// one beyond it moves the cursor there; the cursor then passes the bar.
void ResolveOverlaps(QList<DockBar> &bars, qsizetype first, qsizetype last)
{
    int cursor = 0;
    for (qsizetype i = first; i < last; ++i) {
        DockBar &b = bars[i];
        // With lengths 50 and 40 at positions 0 and 30, the second bar moves to 50 and the cursor
        // ends at 90; a third bar at 120 keeps its gap.
        if (b.pos <= cursor)
            b.pos = cursor;
        else
            cursor = b.pos;
        cursor += b.length;
    }
}

// Sorted by row, then position. A bar with no position yet (-1) goes after the placed bars of its
// row, so a newly docked bar lands at the row's end; other negative positions (a bar docked "in
// front", -8) sort first.
void SortBars(QList<DockBar> &bars)
{
    auto key = [](const DockBar &b) { return b.pos == -1 ? INT_MAX : b.pos; };
    std::stable_sort(bars.begin(), bars.end(), [&](const DockBar &a, const DockBar &b) {
        return a.row != b.row ? a.row < b.row : key(a) < key(b);
    });
}

} // namespace

void CompactRows(QList<DockBar> &bars)
{
    QList<int> used;
    for (const DockBar &b : bars)
        if (!used.contains(b.row))
            used.append(b.row);
    // A row's index in the sorted list is its new number: rows 0, 3, 3, 7 become 0, 1, 1, 2.
    std::sort(used.begin(), used.end());
    for (DockBar &b : bars)
        b.row = int(used.indexOf(b.row));
}

QList<int> ComputeRowThicknesses(const QList<DockBar> &bars)
{
    int highest = -1;
    for (const DockBar &b : bars)
        highest = std::max(highest, b.row);
    // No bars give an empty list. Row numbers are used as indexes, so a negative one would be out
    // of range, and a gap would count as a row of thickness 8.
    QList<int> rows(highest + 1, 8);
    for (const DockBar &b : bars)
        rows[b.row] = std::max(rows[b.row], b.thickness);
    return rows;
}

DockLayoutResult LayOutBars(QList<DockBar> bars, const DockLayoutInput &in)
{
    DockLayoutResult out;
    if (bars.isEmpty()) {
        out.clientThickness = in.designing ? 9 : in.fixAlign ? 1 : 0;
        return out;
    }
    // Forcing one row first, so the single row keeps the bars in order of their positions.
    if (in.limitToOneRow)
        for (DockBar &b : bars)
            b.row = 0;
    SortBars(bars);
    // Must come before the measuring: the loop below reads bars[end - 1] and so relies on every
    // row having at least one bar.
    CompactRows(bars);
    out.rowThicknesses = ComputeRowThicknesses(bars);

    const bool horizontal = in.orientation != Orientation::Vertical;
    int offset = 0;
    qsizetype start = 0;
    for (int row = 0; row < out.rowThicknesses.size(); ++row) {
        qsizetype end = start;
        while (end < bars.size() && bars[end].row == row)
            ++end;
        ResolveOverlaps(bars, start, end);
        // Pull the row back so that its last bar ends inside the dock.
        const DockBar &lastBar = bars[end - 1];
        const int excess = lastBar.pos + lastBar.length - in.clientLength;
        if (excess > 0)
            for (qsizetype i = start; i < end; ++i)
                bars[i].pos -= excess;
        // In a dock 200 long, bars of length 100 at 0 and 150 have an excess of 50 and go to -50
        // and 100; this pass returns the first to 0 and leaves the second at 100. If the lengths
        // add up to more than the dock, the bars end up packed from 0 and the row still runs past
        // the end.
        ResolveOverlaps(bars, start, end); // negative positions come back to the cursor
        const int outer = out.rowThicknesses[row] + 4;
        for (qsizetype i = start; i < end; ++i) {
            DockBar &b = bars[i];
            b.bounds = horizontal ? QRect(b.pos, offset, b.length, outer) : QRect(offset, b.pos, outer, b.length);
        }
        offset += outer;
        start = end;
    }
    out.clientThickness = offset;
    out.bars = bars;
    return out;
}

DropRow RowAtDropPoint(const QList<int> &rowThicknesses, int pos)
{
    int start = 0;
    for (int row = 0;; ++row) {
        const bool endless = row >= rowThicknesses.size();
        const long long end = endless ? LLONG_MAX : (long long)start + rowThicknesses[row] + 4;
        // Thicknesses 20 and 20 give bands 0 to 24 and 24 to 48. Position 12 is row 0; 20 fails
        // the end - 5 test and on the next turn opens a new row before 1, as 29 does; 30 is row 1
        // itself.
        if (pos <= start + 5)
            return {row, true};
        if (endless || pos <= end - 5)
            return {row, false};
        start = int(end);
    }
}

int RowAtCoordinate(const QList<int> &rowThicknesses, int pos)
{
    int end = 0;
    for (int row = 0; row < rowThicknesses.size(); ++row) {
        end += rowThicknesses[row] + 4;
        // A boundary belongs to the next row: with thicknesses 20 and 20, 23 gives row 0, 24 gives
        // 1 and 48 gives 2.
        if (end > pos)
            return row;
    }
    return int(rowThicknesses.size());
}

int MeasureThickness(const QList<BarControl> &controls, Orientation orientation)
{
    int result = 8;
    for (const BarControl &c : controls)
        if (!c.separator)
            result = std::max(result, orientation == Orientation::Vertical ? c.size.width() : c.size.height());
    return result;
}

ControlsLayoutResult LayOutControls(const QList<BarControl> &controls, const ControlsLayoutInput &in)
{
    ControlsLayoutResult out;
    const bool floating = in.orientation == Orientation::None;
    const bool vertical = in.orientation == Orientation::Vertical;
    const Margins m = floating ? kFloatingMargins : kDockedMargins;
    // Docked bars and a wrap width of 0 have no limit. Otherwise the limit is at least the widest
    // control plus 8, the two floating side margins, so that control still fits on a line of its
    // own.
    const int rightX = (!floating || in.floatingRightX == 0) ? INT_MAX
                                                               : std::max(in.floatingRightX, in.widestControl + 8);
    const int maxSize = MeasureThickness(controls, in.orientation);
    // When there are controls, rowSize centres them and stretches separators, while the line step
    // and the client size use maxSize.
    const int rowSize = in.rowSize >= 0 ? in.rowSize : maxSize;
    auto lengthOf = [&](const BarControl &c) {
        if (c.separator)
            return vertical ? c.sizeVert : c.sizeHorz;
        return vertical ? c.size.height() : c.size.width();
    };
    auto fits = [&](long long x) { return x <= (long long)rightX; };

    out.placements.resize(controls.size());
    if (controls.isEmpty()) {
        const int highestX = m.left + 8;
        const int lineSize = floating ? 8 : (in.rowSize >= 0 ? in.rowSize : 8);
        const QSize s(highestX + m.right, m.top + lineSize + m.bottom);
        out.clientSize = vertical ? s.transposed() : s;
        return out;
    }

    int curX = 0, curLine = m.top, highestX = 0;
    bool firstLine = true, brokeInside = false;
    int highestBeforeLast = 0;   // HighestX before the last control placed
    qsizetype i = 0;
    while (i < controls.size()) {
        // One group: up to and including the next separator.
        qsizetype end = i;
        int gLen = 0;
        while (end < controls.size()) {
            const BarControl &c = controls[end++];
            if (c.separator)
                break;
            gLen += vertical ? c.size.height() : c.size.width();
        }
        bool continues = false;
        // After a group that had to wrap inside itself, the next group starts a new line even if
        // there is room left.
        if (!floating || !brokeInside) {
            if (firstLine)
                curX += m.left;
            if (fits((long long)curX + gLen + m.right)) {
                continues = true;
                highestX = std::max(highestX, curX);
            }
        }
        if (!continues) {
            curX = m.left;
            highestX = std::max(highestX, curX);
            if (!firstLine) {
                curLine += maxSize + 6;
                const BarControl &prev = controls[i - 1];
                if (prev.separator) {
                    // The separator before the break gives up its room, so the width goes back to
                    // what it was without it. Take floating controls 40, 40, a separator of 6 and
                    // another 40, all 20 high, with a wrap width of 100: the separator ends at 90,
                    // and 90 + 40 + 4 is too much. The new line starts at 2 + 20 + 6 = 28 and the
                    // client size is 88 by 49.
                    highestX = highestBeforeLast;
                    if (in.moveControls) {
                        QRect &r = out.placements[i - 1];
                        (vertical ? r.setHeight(0) : r.setWidth(0));
                        out.lineBreaks.append({curLine, prev.blank});
                    }
                }
            }
        }
        firstLine = false;
        brokeInside = false;
        for (; i < end; ++i) {
            const BarControl &c = controls[i];
            const int len = lengthOf(c);
            // Happens just in a group longer than a whole line: of three controls 40 wide at a
            // wrap width of 100, the third would need 84 + 40 + 4 = 128. Separators never wrap.
            if (!c.separator && !fits((long long)curX + len + m.right)) {
                curX = m.left;
                highestX = std::max(highestX, curX);
                curLine += maxSize;
                brokeInside = true;
            }
            if (in.moveControls) {
                QRect r;
                if (c.separator)
                    r = vertical ? QRect(curLine, curX, rowSize, c.sizeVert) : QRect(curX, curLine, c.sizeHorz, rowSize);
                else if (vertical)
                    r = QRect(QPoint(curLine + (rowSize - c.size.width()) / 2, curX), c.size);
                else
                    r = QRect(QPoint(curX, curLine + (rowSize - c.size.height()) / 2), c.size);
                out.placements[i] = r;
            }
            curX += len;
            highestBeforeLast = highestX;
            highestX = std::max(highestX, curX);
        }
    }
    const QSize s(highestX + m.right, curLine + maxSize + m.bottom);
    out.clientSize = vertical ? s.transposed() : s;
    return out;
}

QList<QSize> FloatingSizeList(const std::function<QSize(int rightX)> &measure, int minThickness,
                              const FloatingFrame &frame, SizingEdge edge)
{
    QList<QSize> list;
    const QSize single = measure(0);
    list.append(frame.outer(single));
    int lastHeight = single.height();
    int lastWidth = INT_MAX;
    for (int x = single.width() - 1; x >= minThickness + 8; --x) {
        if (x > lastWidth)
            continue;
        const QSize s = measure(x);
        // Widths the layout does not fill exactly are not listed. If measure(199) answers 150, the
        // walk skips 198 to 151 and measures again at 150.
        if (s.width() != x) {
            lastWidth = s.width();
            continue;
        }
        // The height has not changed, so this narrower size replaces the entry added last.
        if (s.height() == lastHeight)
            list.removeLast();
        const QSize outer = frame.outer(s);
        if (!list.contains(outer))
            list.append(outer);
        lastHeight = s.height();
    }
    const bool byHeight = edge == SizingEdge::Top || edge == SizingEdge::Bottom;
    std::stable_sort(list.begin(), list.end(), [byHeight](QSize a, QSize b) {
        return byHeight ? a.height() > b.height() : a.width() > b.width();
    });
    return list;
}

namespace {

bool ByHeight(SizingEdge e) { return e == SizingEdge::Top || e == SizingEdge::Bottom; }
int Along(SizingEdge e, QSize s) { return ByHeight(e) ? s.height() : s.width(); }

} // namespace

SizingState SizingBegin(const std::function<QSize(int rightX)> &measure, int minThickness,
                        const FloatingFrame &frame, SizingEdge edge, QSize current, int floatingRightX)
{
    SizingState st;
    st.edge = edge;
    st.current = current;
    st.curRightX = floatingRightX;
    st.border = frame.border;
    st.sizes = FloatingSizeList(measure, minThickness, frame, edge);
    const qsizetype at = st.sizes.indexOf(current);
    if (at >= 0) {
        const int here = Along(edge, current);
        // Neighbours 8 pixels away narrow the default 12 to 7, so the dead zone stops short of
        // them. Equal extents give -1, raised to 0 below, which leaves no dead zone. A current
        // size missing from the list keeps 12.
        for (qsizetype n : {at - 1, at + 1})
            if (n >= 0 && n < st.sizes.size())
                st.sensitivity = std::min(st.sensitivity, std::abs(Along(edge, st.sizes[n]) - here) - 1);
        st.sensitivity = std::max(st.sensitivity, 0);
    }
    return st;
}

QRect SizingTrack(SizingState &st, QPoint cursor, const QRect &startRect)
{
    const SizingEdge e = st.edge;
    int wanted = 0;
    switch (e) {
    case SizingEdge::Right: wanted = cursor.x(); break;
    case SizingEdge::Left: wanted = st.current.width() - cursor.x(); break;
    case SizingEdge::Bottom: wanted = cursor.y(); break;
    case SizingEdge::Top: wanted = st.current.height() - cursor.y(); break;
    }
    const int current = Along(e, st.current);
    const bool inside = wanted < current;
    // The dead zone absorbs small moves: at size 200 with sensitivity 12, 188 to 211 count as 200.
    // It goes off once a different rectangle is chosen and returns when the cursor crosses the
    // starting size or the starting rectangle is chosen again.
    if (st.checkEnabled || inside != st.lastInside) {
        st.checkEnabled = true;
        st.lastInside = inside;
        if (wanted >= current - st.sensitivity && wanted < current + st.sensitivity)
            wanted = current;
    }
    QRect rect = startRect;
    const bool shrinking = wanted <= current;
    const qsizetype n = st.sizes.size();
    // One line is the widest and lowest layout, so the descending list has it first by width and
    // last by height.
    const qsizetype singleLine = ByHeight(e) ? n - 1 : 0;
    bool first = true;
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype idx = shrinking ? n - 1 - k : k;
        const QSize s = st.sizes[idx];
        const int along = Along(e, s);
        // The last size taken wins, and the first is the fallback. With widths 200, 150, 100 and a
        // current 150, a wanted 120 walks up from 100 and keeps 100; a wanted 170 walks down from
        // 200 and keeps 200.
        const bool take = first || (shrinking ? along <= wanted : along > wanted);
        first = false;
        if (!take)
            continue;
        // 0 stands for one line; otherwise the outer width less both borders is the client width,
        // which equals the wrap width that produced it.
        st.curRightX = idx == singleLine ? 0 : s.width() - 2 * st.border;
        switch (e) {
        // QRect's right and bottom are inclusive, hence the 1. The edge opposite the dragged one
        // stays put, so a later match can overwrite an earlier one.
        case SizingEdge::Right: rect.setRight(rect.left() + s.width() - 1); rect.setBottom(rect.top() + s.height() - 1); break;
        case SizingEdge::Left: rect.setLeft(rect.right() - s.width() + 1); rect.setBottom(rect.top() + s.height() - 1); break;
        case SizingEdge::Bottom: rect.setBottom(rect.top() + s.height() - 1); rect.setRight(rect.left() + s.width() - 1); break;
        case SizingEdge::Top: rect.setTop(rect.bottom() - s.height() + 1); rect.setRight(rect.left() + s.width() - 1); break;
        }
        st.checkEnabled = rect == startRect;
    }
    return rect;
}

} // namespace kv::dock
