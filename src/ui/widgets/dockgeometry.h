#pragma once
// The geometry of docks and toolbars as plain functions over numbers: how a dock lays out its bars
// in rows, which row a drop falls into, how a toolbar lays out its controls (one line when docked,
// wrapped lines when floating), and the list of wrapped floating sizes that an edge drag snaps
// between. The widgets in dock97.h call these; tests feed them numbers.

#include <QList>
#include <QRect>
#include <QSize>

#include <functional>

namespace kv::dock {

enum class Orientation { None, Horizontal, Vertical };

// ---- Docks ----

// One docked bar as the dock sees it: its row and position along the dock, its outer length
// along the dock, and the thickness it measures for the dock's orientation (before the frame).
struct DockBar {
    int id = 0;        // the caller's handle; kept through the layout
    int row = 0;
    int pos = -1;      // -1: no position yet
    int length = 0;    // outer length along the dock
    int thickness = 8; // what the bar measures across the dock (never taken below 8)
    QRect bounds;      // result: outer bounds in dock client coordinates
};

struct DockLayoutInput {
    Orientation orientation = Orientation::Horizontal;
    int clientLength = 0; // ClientWidth of a horizontal dock, ClientHeight of a vertical one
    bool limitToOneRow = false;
    bool fixAlign = false;
    bool designing = false;
};

struct DockLayoutResult {
    QList<DockBar> bars;       // sorted by row, then position; rows compacted; bounds set
    QList<int> rowThicknesses; // one entry per row (without the 4-pixel frame)
    int clientThickness = 0;   // the dock's new client thickness
};

// The dock's layout of its bars (rows sorted, compacted, overlaps resolved, rows pulled back into
// the dock, bars placed row by row).
DockLayoutResult LayOutBars(QList<DockBar> bars, const DockLayoutInput &in);

// The thickness of every row: the largest thickness measured by its bars, at least 8. Rows must
// be compacted (0 .. n-1).
QList<int> ComputeRowThicknesses(const QList<DockBar> &bars);

// Renumbers rows so that the rows in use are 0, 1, 2 ... without gaps.
void CompactRows(QList<DockBar> &bars);

struct DropRow {
    int row = 0;
    bool before = false; // a new row is to be opened before `row`
    bool operator==(const DropRow &) const = default;
};

// Where a bar dropped with its middle at `pos` (client coordinate across the dock) goes. Each row
// is a band of its thickness plus 4; the 5 pixels on each side of a band boundary open a new row
// there, and an endless band after the last row makes a new row at the end.
DropRow RowAtDropPoint(const QList<int> &rowThicknesses, int pos);
// The row whose band holds `pos`; beyond the last row, the row after it.
int RowAtCoordinate(const QList<int> &rowThicknesses, int pos);

// ---- Toolbars ----

// Client margins of a toolbar.
struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
};
inline constexpr Margins kFloatingMargins{4, 2, 4, 1};
inline constexpr Margins kDockedMargins{0, 0, 0, 0};

// One visible child of a toolbar, in toolbar order.
struct BarControl {
    bool separator = false;
    QSize size;        // a control's own size (ignored for separators)
    int sizeHorz = 6;  // separators: width in horizontal and floating layouts
    int sizeVert = 6;  // separators: height in vertical layouts
    bool blank = false;
};

struct LineBreak {
    int offset = 0; // the new line's offset across the toolbar
    bool blank = false;
    bool operator==(const LineBreak &) const = default;
};

struct ControlsLayoutInput {
    Orientation orientation = Orientation::None; // None: floating
    int floatingRightX = 0;     // wrap width when floating; 0: one line
    int widestControl = 0;      // widest non-separator child, visible or not
    int rowSize = -1;           // thickness of the bar's dock row when docked there; -1: its own
    bool moveControls = true;
};

struct ControlsLayoutResult {
    QList<QRect> placements;   // one per control, in client coordinates (separators included)
    QList<LineBreak> lineBreaks;
    QSize clientSize;
};

// The thickness a toolbar measures: 8, or its tallest (widest when vertical) visible non-separator
// control when larger.
int MeasureThickness(const QList<BarControl> &controls, Orientation orientation);

// Lays the controls out in lines: one line when docked, wrapped at the wrap width when floating.
ControlsLayoutResult LayOutControls(const QList<BarControl> &controls, const ControlsLayoutInput &in);

// ---- Floating size list and edge snapping ----

enum class SizingEdge { Left, Top, Right, Bottom };

// The non-client frame of a floating tool window.
struct FloatingFrame {
    int border = 4;  // on every side
    int caption = 15;
    QSize outer(QSize client) const { return {client.width() + 2 * border, client.height() + caption + 2 * border}; }
};

// The wrapped layouts a floating toolbar can take, as window sizes, sorted descending by height
// when sizing by the top or bottom edge, else by width. `measure` answers the client size for a
// wrap width (0: one line); `minThickness` is the toolbar's floating thickness.
QList<QSize> FloatingSizeList(const std::function<QSize(int rightX)> &measure, int minThickness,
                              const FloatingFrame &frame, SizingEdge edge);

// The state of one edge drag.
struct SizingState {
    SizingEdge edge = SizingEdge::Right;
    QList<QSize> sizes;
    QSize current;         // the window size when the drag began
    int sensitivity = 12;
    bool checkEnabled = true;
    bool lastInside = false;
    int curRightX = 0;     // the wrap width the drag has chosen so far
    int border = 4;
};

// Starts an edge drag: builds the size list and narrows the sensitivity to the distance to the
// neighbouring layouts.
SizingState SizingBegin(const std::function<QSize(int rightX)> &measure, int minThickness,
                        const FloatingFrame &frame, SizingEdge edge, QSize current, int floatingRightX);

// One step of the drag: `cursor` relative to the window's top-left corner at the start; returns
// the window rectangle for the layout chosen (starting from `startRect`).
QRect SizingTrack(SizingState &state, QPoint cursor, const QRect &startRect);

} // namespace kv::dock
