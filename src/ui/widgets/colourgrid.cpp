/*
 * Shows sixteen basic colours as a grid of cells and lets mouse and keyboard choose one as
 * foreground and one as background. Stateless functions hold the rules for layout, hit testing,
 * key movement and label colour; the widget calls them with its ordering and current size. Mouse
 * and letter keys go through Choose to the index setters, which repaint and raise OnChange, while
 * OnClick is raised separately by the event handlers. The accessible classes keep no copy of the
 * state: they ask the grid each time they are queried.
 */
#include "ui/widgets/colourgrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionFocusRect>

#include <array>

QColor DefaultPaletteEntry(int entry)
{
    // Written as 0xRRGGBB. QColor's constructor from a QRgb ignores the top byte and makes the
    // colour opaque, so no alpha is needed here.
    static const QRgb kEntries[20] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
        0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    // An entry outside 0-19 gives an invalid QColor, not black; callers can tell the two apart
    // with isValid().
    return entry >= 0 && entry < 20 ? QColor(kEntries[entry]) : QColor();
}

QColor GridCellColour(int cell)
{
    if (cell < 0 || cell > 15)
        return QColor();
    // Entries 8 to 11 are skipped: cell 7 shows entry 7, cell 8 shows entry 12 and cell 15 shows
    // entry 19.
    return DefaultPaletteEntry(cell < 8 ? cell : cell + 4);
}

TColourGridFit FitColourGrid(TGridOrdering ordering, int width, int height)
{
    TColourGridFit f;
    // The enum's value is the power of two that moves from columns to rows, so their product stays
    // 16: go8x2 is 1 and gives 8 columns and 2 rows. Reordering the enum would break this.
    f.Columns = 16 >> int(ordering);
    f.Rows = 1 << int(ordering);
    // Rounded down to a whole number of cells: a width of 103 with 4 columns becomes 100, so each
    // cell is 25 wide.
    f.Width = width - width % f.Columns;
    f.Height = height - height % f.Rows;
    f.CellWidth = f.Width / f.Columns;
    f.CellHeight = f.Height / f.Rows;
    return f;
}

int ColourGridCellAt(const TColourGridFit &f, int x, int y)
{
    // A widget narrower than its columns or lower than its rows has cells of size 0, which would
    // be divided by below.
    if (f.CellWidth <= 0 || f.CellHeight <= 0)
        return 0;
    // A drag can go outside the widget; the nearest edge cell is then meant. The inner max keeps
    // the upper bound from falling below the lower one, which std::clamp requires.
    x = std::clamp(x, 0, std::max(0, f.Width - 1));
    y = std::clamp(y, 0, std::max(0, f.Height - 1));
    // With 4 columns of 25 by 25 pixels, the point (60, 30) is in row 1 and column 2, which is
    // cell 6.
    return (y / f.CellHeight) * f.Columns + x / f.CellWidth;
}

// s is the selected cell, n the number of cells and c the number of columns. Movement wraps round
// at the ends, so a valid s gives a valid result.
int ColourGridKeyMove(int key, int s, int n, int c)
{
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Right: return s + 1 >= n ? 0 : s + 1;
    case Qt::Key_Left: return s == 0 ? n - 1 : s - 1;
    case Qt::Key_Up:
        if (s >= c)
            return s - c;
        // From the top row, Up goes to the bottom of the column to the left: with 16 cells in 4
        // columns, cell 2 goes to 13, and cell 0 to the last cell.
        return s > 0 ? n - c + s - 1 : n - 1;
    case Qt::Key_Down:
        if (s + c < n)
            return s + c;
        // The reverse of Up: from the bottom row to the top of the next column, so 13 goes to 2,
        // and the last cell goes back to 0.
        return s == n - 1 ? 0 : s % c + 1;
    case Qt::Key_Home: return 0;
    case Qt::Key_End: return n - 1;
    default: return -1;
    }
}

QColor ColourGridLabelColour(const QColor &cell)
{
    // Each channel is judged alone, so the label need not be black or white: over navy (0, 0, 128)
    // it is yellow (255, 255, 0).
    return QColor(cell.red() >= 128 ? 0 : 255, cell.green() >= 128 ? 0 : 255, cell.blue() >= 128 ? 0 : 255);
}

QString ColourGridCellName(int cell)
{
    // In the order of GridCellColour's cells, not of the palette entries: name 8, "Gray", belongs
    // to entry 12. Both tables must change together.
    static const char *const kNames[16] = {"Black", "Maroon", "Green", "Olive", "Navy",    "Purple", "Teal", "Silver",
                                           "Gray",  "Red",    "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};
    if (cell < 0 || cell > 15)
        return QString();
    return QString::fromLatin1(kNames[cell]) + QStringLiteral(" (") + GridCellColour(cell).name().toUpper() + u')';
}

namespace {

// A screen reader's view of one cell: its colour's name, whether it is the chosen foreground or
// background colour, and where it is.
class TColourCellAccessible : public QAccessibleInterface {
public:
    TColourCellAccessible(TBKColorGrid *grid, int cell) : m_grid(grid), m_cell(cell) {}
    // The QPointer turns null when the grid is destroyed, so an interface still held by a client
    // reports itself invalid.
    bool isValid() const override { return m_grid; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!m_grid)
            return QString();
        if (t == QAccessible::Name)
            return ColourGridCellName(m_cell);
        if (t == QAccessible::Description)
            return m_grid->CellLabels(m_cell).join(u' ');
        return QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_grid)
            return QRect();
        const QRect r = m_grid->CellRect(m_cell);
        // Accessibility clients expect screen coordinates, while CellRect gives the grid's own.
        return QRect(m_grid->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.focusable = true;
        if (m_grid) {
            // Selected follows the keyboard's selection; checked follows the foreground and
            // background choices. The two are independent, so a cell can be checked without being
            // selected.
            state.selected = m_grid->Selection() == m_cell;
            state.focused = state.selected && m_grid->hasFocus();
            state.checked = !m_grid->CellLabels(m_cell).isEmpty();
            state.disabled = !m_grid->isEnabled();
        }
        return state;
    }

private:
    QPointer<TBKColorGrid> m_grid;
    int m_cell;
};

// The grid with its sixteen cells as children.
class TColourGridAccessible : public QAccessibleWidget {
public:
    explicit TColourGridAccessible(TBKColorGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~TColourGridAccessible() override
    {
        // The cells were registered by child(), so they are unregistered and deleted here. An id
        // of 0 belongs to a cell that was never asked for.
        for (const QAccessible::Id id : std::as_const(m_cells))
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return 16; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index > 15)
            return nullptr;
        // Made on first request and kept by id, so that repeated requests give the same interface;
        // indexOfChild compares pointers and depends on that.
        if (!m_cells[index])
            m_cells[index] = QAccessible::registerAccessibleInterface(
                new TColourCellAccessible(static_cast<TBKColorGrid *>(widget()), index));
        return QAccessible::accessibleInterface(m_cells[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < 16; ++i)
            if (m_cells[i] && QAccessible::accessibleInterface(m_cells[i]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const auto *grid = static_cast<const TBKColorGrid *>(widget());
        const QPoint at = grid->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < 16; ++i)
            if (grid->CellRect(i).contains(at))
                return child(i);
        return nullptr;
    }

private:
    // Mutable because the const child() fills it on demand; 0 means not made yet.
    mutable std::array<QAccessible::Id, 16> m_cells{};
};

QAccessibleInterface *colourGridAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("TBKColorGrid") && object && object->isWidgetType())
        return new TColourGridAccessible(static_cast<TBKColorGrid *>(object));
    // Null tells Qt that this factory does not handle the object, and other factories or the
    // default then get their turn.
    return nullptr;
}

} // namespace

TBKColorGrid::TBKColorGrid(QWidget *parent) : QWidget(parent)
{
    // Promises Qt that paintEvent covers the whole widget, so nothing is erased beforehand;
    // paintEvent keeps the promise by filling its full rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("BKColorGrid"));
    // The factory goes in before anything asks for this widget's interface (a name change does),
    // or the plain widget interface would be made and kept for it.
    static const bool installed = [] {
        QAccessible::installFactory(colourGridAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Colour grid"));
    resize(100, 100);
    Fit();
}

// Takes the layout from the current size and then shrinks the widget to whole cells. Shrinking is
// not undone: 100 pixels become 96 with 16 columns and stay 96 after a return to 4.
void TBKColorGrid::Fit()
{
    const TColourGridFit f = FitColourGrid(m_ordering, width(), height());
    m_columns = f.Columns;
    m_rows = f.Rows;
    m_cellWidth = f.CellWidth;
    m_cellHeight = f.CellHeight;
    if ((f.Width != width() || f.Height != height()) && !m_fitting) {
        // On a visible widget resize() calls resizeEvent at once; the flag keeps that call from
        // entering Fit again.
        m_fitting = true;
        resize(f.Width, f.Height);
        m_fitting = false;
    }
}

void TBKColorGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_fitting)
        Fit();
    update();
}

void TBKColorGrid::SetGridOrdering(TGridOrdering ordering)
{
    m_ordering = ordering;
    Fit();
    update();
}

void TBKColorGrid::SetForegroundIndex(int index)
{
    // A disabled side ignores new indexes and raises no OnChange, so it has to be enabled before
    // its index is set.
    if (index == m_foregroundIndex || !m_foregroundEnabled)
        return;
    m_foregroundIndex = index;
    update();
    if (OnChange)
        OnChange(this);
}

void TBKColorGrid::SetBackgroundIndex(int index)
{
    if (index == m_backgroundIndex || !m_backgroundEnabled)
        return;
    m_backgroundIndex = index;
    update();
    if (OnChange)
        OnChange(this);
}

void TBKColorGrid::SetForegroundEnabled(bool on)
{
    if (on == m_foregroundEnabled)
        return;
    // Switching a side on or off repaints its label but does not raise OnChange; only an index
    // change does.
    m_foregroundEnabled = on;
    update();
}

void TBKColorGrid::SetBackgroundEnabled(bool on)
{
    if (on == m_backgroundEnabled)
        return;
    m_backgroundEnabled = on;
    update();
}

void TBKColorGrid::SetForegroundText(const QString &text)
{
    m_foregroundText = text;
    update();
}

void TBKColorGrid::SetBackgroundText(const QString &text)
{
    m_backgroundText = text;
    update();
}

void TBKColorGrid::SetSelection(int index)
{
    if (index == m_selection)
        return;
    // Moves only the keyboard's marker; neither choice changes and no event is raised.
    m_selection = index;
    update();
}

void TBKColorGrid::SetCtl3D(bool on)
{
    m_ctl3D = on;
    update();
}

int TBKColorGrid::ColorToIndex(const QColor &colour) const
{
    // Alpha takes no part, as rgb() leaves it out. The sixteen colours differ, so at most one cell
    // can match.
    for (int i = 0; i < 16; ++i)
        if (GridCellColour(i).rgb() == colour.rgb())
            return i;
    return -1;
}

QRect TBKColorGrid::CellRect(int cell) const
{
    const TColourGridFit f = FitColourGrid(m_ordering, width(), height());
    // Computed from the live size, not from the stored cell size. In a 100 by 100 grid of 4
    // columns, cell 6 starts at (50, 25).
    return QRect((cell % f.Columns) * f.CellWidth, (cell / f.Columns) * f.CellHeight, f.CellWidth, f.CellHeight);
}

QSize TBKColorGrid::CellSize() const
{
    const TColourGridFit f = FitColourGrid(m_ordering, width(), height());
    return {f.CellWidth, f.CellHeight};
}

QStringList TBKColorGrid::CellLabels(int cell) const
{
    // One text for each enabled choice that lies on the cell. An empty list means the cell is not
    // chosen, which painting and the accessible state both rely on.
    QStringList labels;
    const bool both = m_foregroundEnabled && m_backgroundEnabled && m_foregroundIndex == m_backgroundIndex;
    if (m_foregroundEnabled && m_foregroundIndex == cell)
        labels << (both ? m_backgroundText : m_foregroundText);
    if (m_backgroundEnabled && m_backgroundIndex == cell)
        labels << (both ? m_foregroundText : m_backgroundText);
    return labels;
}

void TBKColorGrid::paintEvent(QPaintEvent *)
{
    if (!m_fitting)
        Fit(); // a size set while hidden reaches us first here
    QPainter p(this);
    p.setFont(font());
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    for (int i = 0; i < 16; ++i) {
        QRect r = CellRect(i);
        const bool selector = hasFocus() && i == m_selection;
        if (m_ctl3D) {
            p.fillRect(r, pal.color(QPalette::Button));
            // One pixel of margin and two of frame on each side leave 19 pixels of colour in a 25
            // pixel cell.
            r.adjust(1, 1, -1, -1);
            // A sunken frame of two pixels: shadow at the top and left, highlight at the bottom and right.
            for (int k = 0; k < 2; ++k) {
                const QRect e = r.adjusted(k, k, -k - 1, -k - 1);
                p.setPen(pal.color(QPalette::Dark));
                p.drawLine(e.topLeft(), e.topRight());
                p.drawLine(e.topLeft(), e.bottomLeft());
                p.setPen(pal.color(QPalette::Light));
                p.drawLine(e.bottomLeft(), e.bottomRight());
                p.drawLine(e.topRight(), e.bottomRight());
            }
            r.adjust(2, 2, -2, -2);
            p.fillRect(r, GridCellColour(i));
            if (selector) {
                QStyleOptionFocusRect o;
                o.initFrom(this);
                o.rect = r.adjusted(1, 1, -1, -1);
                o.backgroundColor = GridCellColour(i);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
            }
        } else {
            p.fillRect(r, GridCellColour(i));
            p.setPen(Qt::black);
            p.drawRect(r.adjusted(0, 0, -1, -1));
            if (selector) {
                // XOR with white turns the black outline just drawn into a white one, and a black
                // one follows inside it. The normal mode must be restored or the next cells would
                // be XORed too.
                p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                p.setPen(Qt::white);
                p.drawRect(r.adjusted(0, 0, -1, -1));
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                p.setPen(Qt::black);
                p.drawRect(r.adjusted(2, 2, -3, -3));
            }
        }
    }
    // A second pass, after all cells are filled, so that a label wider than its cell is not
    // painted over by its neighbour.
    for (int i = 0; i < 16; ++i) {
        const QStringList labels = CellLabels(i);
        if (labels.isEmpty())
            continue;
        p.setPen(ColourGridLabelColour(GridCellColour(i)));
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        if (labels.size() == 1) {
            p.drawText(CellRect(i), flags, labels.first());
        } else {
            // Both choices on one cell: both texts, one above the other.
            const QRect r = CellRect(i);
            p.drawText(QRect(r.left(), r.top(), r.width(), r.height() / 2), flags, labels[0]);
            // The lower half takes the odd pixel: a height of 25 is split into 12 and 13.
            p.drawText(QRect(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2), flags,
                       labels[1]);
        }
    }
}

// A press and the F and B keys pass enableFirst, a drag does not, so dragging cannot switch on a
// disabled side. Enabling comes first because the index setters ignore a disabled side.
void TBKColorGrid::Choose(bool foreground, int cell, bool enableFirst)
{
    if (foreground) {
        if (enableFirst && !m_foregroundEnabled && m_clickEnablesColor)
            SetForegroundEnabled(true);
        SetForegroundIndex(cell);
    } else {
        if (enableFirst && !m_backgroundEnabled && m_clickEnablesColor)
            SetBackgroundEnabled(true);
        SetBackgroundIndex(cell);
    }
}

void TBKColorGrid::mousePressEvent(QMouseEvent *event)
{
    // Kept for the drag, as a move event names no button of its own.
    m_button = event->button();
    m_buttonDown = true;
    const int cell = ColourGridCellAt(FitColourGrid(m_ordering, width(), height()), int(event->position().x()),
                                      int(event->position().y()));
    Choose(m_button == Qt::LeftButton, cell, true);
    SetSelection(cell);
    if (focusPolicy() & Qt::TabFocus)
        setFocus(Qt::MouseFocusReason);
}

void TBKColorGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_buttonDown)
        return;
    const int cell = ColourGridCellAt(FitColourGrid(m_ordering, width(), height()), int(event->position().x()),
                                      int(event->position().y()));
    // Called for each move, but the index setters drop an unchanged cell, so OnChange is raised
    // only when the drag reaches another one.
    Choose(m_button == Qt::LeftButton, cell, false);
    SetSelection(cell);
}

void TBKColorGrid::mouseReleaseEvent(QMouseEvent *event)
{
    m_buttonDown = false;
    if (event->button() == Qt::LeftButton) {
        if (OnClick)
            OnClick(this); // the left button's click, as the control raises it on release
    } else if (OnClick) {
        OnClick(this);
    }
}

void TBKColorGrid::keyPressEvent(QKeyEvent *event)
{
    // Movement keys shift the marker without choosing a colour; -1 leaves the key for the tests
    // below.
    const int moved = ColourGridKeyMove(event->key(), m_selection, 16, m_columns);
    if (moved >= 0) {
        SetSelection(moved);
        event->accept();
        return;
    }
    const QString t = event->text().toUpper();
    if (t == u"F" || t == u"B") {
        Choose(t == u"F", m_selection, true);
        // Raised even if the cell was already chosen, just as a mouse click does.
        if (OnClick)
            OnClick(this);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TBKColorGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The selection marker is drawn only with focus, so gaining or losing focus needs a repaint.
    update();
}

void TBKColorGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
