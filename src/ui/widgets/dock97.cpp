/*
 * Lets tool windows move between docks on a form and free-floating windows, and saves where they
 * are. The geometry itself is computed by kv::dock functions on plain records; the widgets collect
 * sizes, call them and apply the results. A dock's list of bars and a bar's pointer to its dock
 * must agree, so docking goes through SetDockedTo, which updates both. ArrangeAndResize sizes a
 * bar and asks its dock for a layout, and LayOutBars places the bars and their controls; flags and
 * counters stop the two from calling each other without end. Changes to several bars are made
 * between BeginArrangement and EndArrangement, followed by one layout.
 */
#include "ui/widgets/dock97.h"

#include "platform/registry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

using namespace kv::dock;
using namespace Qt::Literals::StringLiterals;

namespace {

// The product is formed in 64 bits so that it cannot overflow, and the quotient is cut toward
// zero. A zero divisor gives -1; the drag code keeps its divisors at 1 or more.
int MulDiv(int a, int b, int c) { return c == 0 ? -1 : int((long long)a * b / c); }

void RaisedEdge(QPainter &p, const QRect &r, const QPalette &pal)
{
    // The dark lines are drawn second and so take the top right and bottom left corner pixels.
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

bool InsideDockOrToolWindow(QWidget *w)
{
    // The walk starts at w itself, so a dock passed in counts as inside; null gives false.
    for (; w; w = w->parentWidget())
        if (qobject_cast<TDock97 *>(w) || qobject_cast<TCustomToolWindow97 *>(w))
            return true;
    return false;
}

} // namespace

// The frame a drag shows: a top-level window shaped to the outline's ring and painted with a
// 50 per cent dither, so it reads as an outline over whatever lies under it.
class DragOutline : public QWidget {
public:
    DragOutline()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint)
    {
        // The outline lies under the cursor during a drag and must neither catch the mouse nor
        // take activation.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(u"DragOutline"_s);
    }
    void Show(const QRect &r, int thickness)
    {
        // Mouse moves often give the same rectangle again; the mask is then not rebuilt.
        if (r == m_rect && thickness == m_thickness && isVisible())
            return;
        m_rect = r;
        m_thickness = thickness;
        setGeometry(r);
        QRegion ring(QRect(QPoint(0, 0), r.size()));
        // Cutting the inside out leaves only the ring: 100 x 50 with thickness 4 loses a 92 x 42
        // hole at (4, 4). When the hole would be empty the whole rectangle stays solid.
        ring -= QRegion(QRect(QPoint(thickness, thickness), r.size() - QSize(2 * thickness, 2 * thickness)));
        setMask(ring);
        if (!isVisible())
            show();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }

private:
    QRect m_rect;
    int m_thickness = 0;
};

// ---------------------------------------------------------------------------------------------
// TDock97

TDock97::TDock97(QWidget *owner, TDockPosition position) : QWidget(owner), m_position(position)
{
    if (!owner)
        throw EInvalidOperation(u"TDock97 must be owned by a form"_s);
    // Nesting is refused here for the owner, and SetDockedTo checks the dock's parent again, since
    // a dock can be reparented later.
    if (InsideDockOrToolWindow(owner))
        throw EInvalidOperation(u"A TDock97 control cannot be placed inside a TToolbar97 or another TDock97"_s);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    LayOutBars();
}

TDock97::~TDock97()
{
    // The bars (listed, or children still pointing here) go after this part of the dock: they must
    // not read it as they go.
    for (TCustomToolWindow97 *bar : std::as_const(m_bars))
        bar->m_dockedTo = nullptr;
    // The list holds only bars wanted visible. A hidden docked bar is still a child of this dock,
    // and this loop finds it.
    for (TCustomToolWindow97 *bar : findChildren<TCustomToolWindow97 *>(Qt::FindDirectChildrenOnly))
        if (bar->m_dockedTo.data() == this)
            bar->m_dockedTo = nullptr;
}

void TDock97::SetPosition(TDockPosition position)
{
    if (position == m_position)
        return;
    // Bars are measured and laid out for one orientation, so the edge can change only while the
    // dock has no child widgets.
    if (!findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty())
        throw EInvalidOperation(u"Cannot change Position of a TDock97 if it already contains controls"_s);
    m_position = position;
    LayOutBars();
}

void TDock97::SetAllowDrag(bool on)
{
    m_allowDrag = on;
    for (TCustomToolWindow97 *bar : std::as_const(m_bars))
        bar->ArrangeAndResize();
    LayOutBars();
}

void TDock97::SetFixAlign(bool on)
{
    m_fixAlign = on;
    LayOutBars();
}

void TDock97::SetBoundLines(TDockBoundLines lines)
{
    m_boundLines = lines;
    LayOutBars();
    update();
}

void TDock97::setVisible(bool visible)
{
    // Only hiding a dock that is showing is refused; the call passes when the dock is not visible
    // anyway.
    if (!visible && isVisible())
        throw EInvalidOperation(u"Cannot hide a TDock97"_s);
    QWidget::setVisible(visible);
}

Orientation TDock97::DockOrientation() const { return Horizontal() ? Orientation::Horizontal : Orientation::Vertical; }

QRect TDock97::ClientRect() const
{
    // Each bound line takes one pixel off its side. With top and bottom lines, 300 x 30 leaves 300
    // x 28 starting at (0, 1). A dock under 2 pixels either way keeps its full rectangle, as
    // paintEvent draws no lines then.
    QRect r = rect();
    if (width() >= 2 && height() >= 2)
        r.adjust(m_boundLines & blLeft ? 1 : 0, m_boundLines & blTop ? 1 : 0, m_boundLines & blRight ? -1 : 0,
                 m_boundLines & blBottom ? -1 : 0);
    return r;
}

void TDock97::ComputeRowThicknesses()
{
    // Refreshes the thicknesses without moving anything. Ids and lengths are left at 0, since only
    // rows and thicknesses matter for this result.
    QList<DockBar> bars;
    for (TCustomToolWindow97 *b : std::as_const(m_bars))
        bars.append({0, b->m_dockRow, b->m_dockPos, 0, b->MeasureThickness(DockOrientation()), {}});
    m_rowThicknesses = kv::dock::ComputeRowThicknesses(bars);
}

int TDock97::RowThickness(int row, TCustomToolWindow97 *bar) const
{
    // A row that has not been laid out yet falls back to the bar's own thickness, at least 8, or
    // to 0 when no bar is given.
    if (row >= 0 && row < m_rowThicknesses.size())
        return m_rowThicknesses[row];
    return bar ? std::max(8, bar->MeasureThickness(DockOrientation())) : 0;
}

void TDock97::OpenRowBefore(int row)
{
    // Makes a gap in the numbering and does no layout: rows 0, 1, 2 opened before row 1 become 0,
    // 2, 3, and the caller puts its bar in row 1.
    for (TCustomToolWindow97 *b : std::as_const(m_bars))
        if (b->m_dockRow >= row)
            ++b->m_dockRow;
}

void TDock97::LayOutBars()
{
    // Setting the dock's geometry below raises resizeEvent, which calls back here; m_laying ends
    // that loop. The arrange lock holds layouts back while several values are changed.
    if (m_arrangeLock > 0 || m_laying)
        return;
    m_laying = true;
    raise();
    QList<DockBar> bars;
    for (int i = 0; i < m_bars.size(); ++i) {
        TCustomToolWindow97 *b = m_bars[i];
        // The id is the bar's index in m_bars, which finds the widget again after the layout has
        // sorted the records. m_bars must therefore stay unchanged until the new order is stored.
        bars.append({i, b->m_dockRow, b->m_dockPos, Horizontal() ? b->width() : b->height(),
                     b->MeasureThickness(DockOrientation()), {}});
    }
    DockLayoutInput in;
    in.orientation = DockOrientation();
    in.clientLength = ClientLength();
    in.limitToOneRow = m_limitToOneRow;
    in.fixAlign = m_fixAlign;
    const DockLayoutResult r = kv::dock::LayOutBars(bars, in);
    QList<TCustomToolWindow97 *> sorted;
    const QPoint origin = ClientRect().topLeft();
    for (const DockBar &d : r.bars) {
        TCustomToolWindow97 *b = m_bars[d.id];
        // The row and position that the layout settled on replace the ones asked for, so a later
        // save or layout starts from the actual places.
        b->m_dockRow = d.row;
        b->m_dockPos = d.pos;
        b->SetBoundsQuietly(d.bounds.translated(origin));
        sorted.append(b);
    }
    // The list takes over the order of the result.
    m_bars = sorted;
    m_rowThicknesses = r.rowThicknesses;
    SetClientThickness(r.clientThickness);
    // This has to follow the new thicknesses, because controls are placed by the thickness of
    // their row. m_laying is still set, so nothing called from here starts another layout.
    for (TCustomToolWindow97 *b : std::as_const(m_bars))
        b->PlacedInRow();
    m_laying = false;
}

void TDock97::SetClientThickness(int thickness)
{
    const bool sized = width() >= 2 && height() >= 2;
    // Bound lines add to the thickness only while the dock has bars and a real size, so an empty
    // dock shrinks to nothing.
    auto lines = [&](int a, int b) { return sized && thickness > 0 ? ((m_boundLines & a) ? 1 : 0) + ((m_boundLines & b) ? 1 : 0) : 0; };
    // Copied before the limits are set, since those calls can resize the widget at once and the
    // old far edge would be lost.
    QRect g = geometry();
    if (Horizontal()) {
        const int outer = thickness + lines(blTop, blBottom);
        // Equal minimum and maximum stop a surrounding layout from giving the dock another height.
        setMinimumHeight(outer);
        setMaximumHeight(outer);
        // A bottom dock grows upward with its lower edge fixed: top 270 and height 30 changing to
        // 54 gives 300 - 54 = 246.
        if (m_position == dpBottom)
            g.setTop(g.bottom() + 1 - outer);
        else
            g.setHeight(outer);
    } else {
        const int outer = thickness + lines(blLeft, blRight);
        setMinimumWidth(outer);
        setMaximumWidth(outer);
        if (m_position == dpRight)
            g.setLeft(g.right() + 1 - outer);
        else
            g.setWidth(outer);
    }
    if (g != geometry())
        setGeometry(g);
}

void TDock97::UpdateBarList(bool insert, TCustomToolWindow97 *bar, bool visible)
{
    // Removing first means a bar cannot be listed twice, and one put in again goes to the end.
    const bool had = m_bars.removeOne(bar);
    bool changed = false;
    if (insert) {
        if (visible) {
            m_bars.append(bar);
            changed = true;
        }
    } else {
        changed = had;
    }
    if (!changed)
        return;
    LayOutBars();
    // The bar's row has a thickness only after the layout above, so the bar is now sized to fit
    // it.
    if (insert)
        bar->ArrangeAndResize();
    if (OnInsertRemoveBar)
        OnInsertRemoveBar(this, insert, bar);
}

void TDock97::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (width() < 2 || height() < 2)
        return;
    const QRect r = rect();
    // The lines lie in the pixels that ClientRect keeps free, so bars do not cover them.
    if (m_boundLines & blTop) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight());
    }
    if (m_boundLines & blLeft) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.bottomLeft());
    }
    if (m_boundLines & blBottom) {
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
    }
    if (m_boundLines & blRight) {
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.topRight(), r.bottomRight());
    }
}

void TDock97::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A size set by LayOutBars itself also arrives here and is turned away by its m_laying check.
    LayOutBars();
}

// ---------------------------------------------------------------------------------------------
// TCustomToolWindow97

ToolWindowVisibility ComputeToolWindowVisibility(bool docked, bool hideWhenInactive, bool appActive, bool hideAll)
{
    // The first value forces the window hidden, the second greys its caption. Floating with the
    // application inactive and the form showing, hideWhenInactive gives {true, false}, and without
    // it {false, true}. A docked window gets neither.
    return {!docked && (hideAll || (hideWhenInactive && !appActive)), !docked && !hideWhenInactive && !appActive};
}

// The window starts out floating. m_owner keeps the form for good, while the Qt parent changes to
// a dock and back; the owner must exist, as it is used at once.
TCustomToolWindow97::TCustomToolWindow97(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_owner(owner)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setFocusPolicy(Qt::NoFocus);
    // Floating windows follow the application's activation and their form's showing.
    owner->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) { UpdateVisibility(s == Qt::ApplicationActive); });
}

void TCustomToolWindow97::SetHideWhenInactive(bool on)
{
    m_hideWhenInactive = on;
    UpdateVisibility(QGuiApplication::applicationState() == Qt::ApplicationActive);
}

void TCustomToolWindow97::UpdateVisibility(bool appActive)
{
    const QWidget *form = m_owner->window();
    // A hidden or minimised form takes its floating windows with it, whatever hideWhenInactive
    // says.
    const bool hideAll = !form->isVisible() || form->isMinimized();
    const ToolWindowVisibility v = ComputeToolWindowVisibility(Docked(), m_hideWhenInactive, appActive, hideAll);
    const bool captionChanged = v.inactiveCaption != m_inactiveCaption;
    m_inactiveCaption = v.inactiveCaption;
    if (v.forcedHidden != m_forcedHidden) {
        m_forcedHidden = v.forcedHidden;
        // m_visible is what the program asked for and m_forcedHidden only overrides it, so the
        // window comes back by itself when the reason ends.
        if (!Docked())
            setVisible(m_visible && !m_forcedHidden);
    }
    if (captionChanged)
        update();
}

bool TCustomToolWindow97::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_owner) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // Show, hide and minimise of the form all lead to one fresh computation. The event is
            // passed on, not consumed.
            UpdateVisibility(QGuiApplication::applicationState() == Qt::ApplicationActive);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TCustomToolWindow97::~TCustomToolWindow97()
{
    // The application's signals stop reaching this object as its own part goes: QWidget's destructor,
    // which runs after this one, frees the children, which can change the application's state.
    disconnect(qApp, nullptr, this, nullptr);
    // The outline has no parent, so no other widget would free it if this object goes during a
    // drag.
    delete m_outlineWindow;
    // The dock's list holds plain pointers, and this one would dangle.
    if (m_dockedTo)
        m_dockedTo->m_bars.removeOne(this);
}

QMargins TCustomToolWindow97::FrameMargins() const
{
    if (m_dockedTo) {
        // The drag handle sits at the start of the bar: left in a horizontal dock, above in a
        // vertical one. CandidateSize adds the same 4 pixels and handle, and the two must stay in
        // step.
        const int handle = m_dockedTo->AllowDrag() ? kHandle : 0;
        return m_dockedTo->Horizontal() ? QMargins(2 + handle, 2, 2, 2) : QMargins(2, 2 + handle, 2, 2);
    }
    const int b = kFloatFrame.border;
    return QMargins(b, b + kFloatFrame.caption, b, b);
}

void TCustomToolWindow97::SetBoundsQuietly(const QRect &r)
{
    // A counter rather than a flag, because SetDockedTo holds the lock while it calls functions
    // that lock again. moveEvent ignores moves made under it.
    ++m_boundsLock;
    setGeometry(r);
    --m_boundsLock;
}

void TCustomToolWindow97::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    update();
}

void TCustomToolWindow97::SetDockRow(int row)
{
    // Kept even while floating, where it serves as the row for the next docking.
    m_dockRow = row;
    if (m_dockedTo)
        m_dockedTo->LayOutBars();
}

void TCustomToolWindow97::SetDockPos(int pos)
{
    m_dockPos = pos;
    if (m_dockedTo)
        m_dockedTo->LayOutBars();
}

void TCustomToolWindow97::SetDockRowPos(int row, int pos)
{
    // Both values are stored before the one layout; a layout after the first would write its own
    // position back over the second.
    m_dockRow = row;
    m_dockPos = pos;
    if (m_dockedTo)
        m_dockedTo->LayOutBars();
}

void TCustomToolWindow97::SetFloatingPosition(QPoint p)
{
    // While docked the point is only remembered, and SetDockedTo(nullptr) moves the window there.
    m_floatPos = p;
    if (!m_dockedTo)
        SetBoundsQuietly(QRect(p, size()));
}

void TCustomToolWindow97::SetToolWindowVisible(bool visible)
{
    m_visible = visible;
    if (m_dockedTo)
        m_dockedTo->UpdateBarList(true, this, visible);
    // The forced hiding applies to floating windows only; a docked one follows the wish directly.
    setVisible(visible && (m_dockedTo || !m_forcedHidden));
}

void TCustomToolWindow97::SetDockedTo(TDock97 *dock)
{
    if (dock == m_dockedTo)
        return;
    // Tested before anything changes, so the exception leaves the window where it was.
    if (dock && InsideDockOrToolWindow(dock->parentWidget()))
        throw EInvalidOperation(u"A TDock97 control cannot be placed inside a TToolbar97 or another TDock97"_s);
    TDock97 *old = m_dockedTo;
    // The moves below belong to docking and must not be taken for a new floating position.
    ++m_boundsLock;
    if (old) {
        // Cleared first, so that the old dock's layout and its OnInsertRemoveBar handler see the
        // bar as no longer docked.
        m_dockedTo = nullptr;
        old->UpdateBarList(false, this, false);
    }
    if (dock) {
        // Changing the parent hides a widget, which is why show() is needed at the end.
        setParent(dock, Qt::Widget);
        // Set before arranging, because margins, orientation and row thickness are all chosen by
        // this pointer.
        m_dockedTo = dock;
        ArrangeAndResize();
        dock->UpdateBarList(true, this, m_visible);
    } else {
        setParent(m_owner, Qt::Tool | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
        ArrangeAndResize();
        move(m_floatPos);
    }
    --m_boundsLock;
    // Reset so that UpdateVisibility works it out afresh for the new state.
    m_forcedHidden = false;
    UpdateVisibility(QGuiApplication::applicationState() == Qt::ApplicationActive);
    if (m_visible && (m_dockedTo || !m_forcedHidden))
        show();
}

void TCustomToolWindow97::ArrangeAndResize()
{
    QSize client = LayOutControls(true, m_dockedTo);
    const QMargins m = FrameMargins();
    if (m_dockedTo) {
        // A docked bar fills its row. In a horizontal dock without a handle, a client of 100 x 24
        // in a row of 28 becomes 100 x 28, and 104 x 32 with the margins.
        const int row = m_dockedTo->RowThickness(m_dockRow, this);
        if (m_dockedTo->Horizontal())
            client.setHeight(std::max(client.height(), row));
        else
            client.setWidth(std::max(client.width(), row));
    }
    const QSize outer = client.grownBy(m);
    if (outer != size()) {
        ++m_boundsLock;
        resize(outer);
        --m_boundsLock;
    }
    // The bar's new length can shift its neighbours, so the dock lays out all its bars again.
    if (m_dockedTo)
        m_dockedTo->LayOutBars();
    update();
}

void TCustomToolWindow97::PlacedInRow()
{
    // Called from within the dock's layout, so it places the controls only and leaves the bar's
    // own size alone.
    LayOutControls(true, m_dockedTo);
    update();
}

void TCustomToolWindow97::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Only a move that came from outside, such as from the window system, sets the remembered
    // point; docked positions and locked moves are left out.
    if (!m_dockedTo && m_boundsLock == 0 && isWindow())
        m_floatPos = pos();
}

void TCustomToolWindow97::KeepOnScreen(bool wholly)
{
    if (m_dockedTo)
        return;
    const QRect r(m_floatPos, size());
    const auto screens = QGuiApplication::screens();
    for (QScreen *s : screens) {
        const QRect work = s->availableGeometry();
        if (wholly ? work.intersects(r) : work.contains(r))
            return;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    QPoint p = m_floatPos;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires; a window wider than the work area lines up with its left edge. In a work area 0 to
    // 1919, a 300 wide window at 1800 moves to 1620.
    p.setX(std::clamp(p.x(), work.left(), std::max(work.left(), work.right() + 1 - r.width())));
    p.setY(std::clamp(p.y(), work.top(), std::max(work.top(), work.bottom() + 1 - r.height())));
    SetFloatingPosition(p);
    m_floatPos = p;
}

// ---- painting ----

void TCustomToolWindow97::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    if (m_dockedTo) {
        RaisedEdge(p, rect().adjusted(0, 0, -1, -1), pal);
        if (m_dockedTo->AllowDrag()) {
            // Two raised grips across the handle.
            if (m_dockedTo->Horizontal()) {
                const int h = ClientRect().height() + 2;
                // The grips take up pixels 4 to 6 and 7 to 9, side by side inside the handle.
                for (int x : {4, 7}) {
                    const QRect g(x, 2, 3, h - 2);
                    p.fillRect(g, pal.color(QPalette::Button));
                    RaisedEdge(p, g.adjusted(0, 0, -1, -1), pal);
                }
            } else {
                const int w = ClientRect().width() + 2;
                for (int y : {4, 7}) {
                    const QRect g(2, y, w - 2, 3);
                    p.fillRect(g, pal.color(QPalette::Button));
                    RaisedEdge(p, g.adjusted(0, 0, -1, -1), pal);
                }
            }
        }
    } else {
        const int b = kFloatFrame.border;
        RaisedEdge(p, rect().adjusted(0, 0, -1, -1), pal);
        RaisedEdge(p, rect().adjusted(1, 1, -2, -2), pal);
        QRect caption(b, b, width() - 2 * b, kFloatFrame.caption - 1);
        QRect closeBox;
        if (m_closeButton) {
            // A square at the right end of the caption. mousePressEvent works out the same square
            // for its hit test, so both must change together.
            closeBox = QRect(caption.right() - caption.height() + 1, caption.top(), caption.height(), caption.height());
            caption.setRight(closeBox.left() - 1);
        }
        // Without a close button the second rectangle is null, and united then returns the caption
        // alone.
        p.fillRect(caption.united(closeBox), m_inactiveCaption ? pal.color(QPalette::Mid) : pal.color(QPalette::Highlight));
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(pal.color(QPalette::HighlightedText));
        QString text = windowTitle();
        const QRect textRect = caption.adjusted(1, 0, -1, 0);
        // Shortened with "..." while too wide, never below four characters.
        while (p.fontMetrics().horizontalAdvance(text) > textRect.width() && text.size() > 4) {
            // Each pass drops one more character before the dots: "Drawing tools" becomes "Drawing
            // tool...", then "Drawing too...".
            const qsizetype dots = text.endsWith(u"..."_s) ? text.size() - 3 : text.size();
            text = text.left(dots - 1) + u"..."_s;
        }
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        if (m_closeButton) {
            const QRect box = closeBox.adjusted(1, 1, -1, -1);
            p.fillRect(box, pal.color(QPalette::Button));
            RaisedEdge(p, box.adjusted(0, 0, -1, -1), pal);
            p.setPen(QPen(pal.color(QPalette::ButtonText), 1.5));
            const QRect x = box.adjusted(3, 3, -4, -4);
            p.drawLine(x.topLeft(), x.bottomRight());
            p.drawLine(x.topRight(), x.bottomLeft());
        }
    }
    // Drawn last, over the filled background, so that a subclass can add marks of its own.
    PaintContent(p);
}

// ---- mouse: dragging and sizing ----

std::optional<SizingEdge> TCustomToolWindow97::EdgeAt(QPoint p) const
{
    if (m_dockedTo)
        return std::nullopt;
    const int b = kFloatFrame.border;
    // The sides are tested before top and bottom, so a corner counts as left or right.
    if (p.x() < b)
        return SizingEdge::Left;
    if (p.x() >= width() - b)
        return SizingEdge::Right;
    if (p.y() < b)
        return SizingEdge::Top;
    if (p.y() >= height() - b)
        return SizingEdge::Bottom;
    return std::nullopt;
}

void TCustomToolWindow97::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_dragging)
        return;
    const QPoint p = event->position().toPoint();
    // A bar in a dock that does not allow dragging ignores the press altogether.
    if (m_dockedTo && !m_dockedTo->AllowDrag())
        return;
    if (!m_dockedTo) {
        const int b = kFloatFrame.border, c = kFloatFrame.caption - 1;
        const QRect closeBox(width() - b - c, b, c, c);
        if (m_closeButton && closeBox.contains(p)) {
            SetToolWindowVisible(false);
            return;
        }
        // A window that offers no measuring function cannot be sized, and a press on its edge
        // falls through to a normal drag.
        if (const auto edge = EdgeAt(p); edge && FloatingMeasure()) {
            m_sizing = kv::dock::SizingBegin(FloatingMeasure(), MeasureThickness(Orientation::None), kFloatFrame,
                                             *edge, size(), 0);
            // Kept in screen coordinates, since the tracking compares it with the global cursor
            // position while the window itself stays still.
            m_sizingStart = QRect(mapToGlobal(QPoint(0, 0)), size());
            m_dragging = true;
            m_track = Track::Size;
            m_lastCursor = event->globalPosition().toPoint();
            // Both grabs last until EndDrag. The window does not take focus, so Escape and Ctrl
            // would not reach it otherwise.
            grabMouse();
            grabKeyboard();
            return;
        }
    }
    BeginDrag(p);
}

void TCustomToolWindow97::BeginDrag(QPoint windowPoint)
{
    m_dragPoint = windowPoint;
    // These are divisors for the grab point's share of the window, so they are at least 1.
    m_ow = std::max(1, width() - 1);
    m_oh = std::max(1, height() - 1);
    m_dragging = true;
    m_track = Track::Move;
    // An invalid outline means the mouse has not moved yet, and EndDrag then treats the press as a
    // plain click.
    m_outline = QRect();
    m_target = nullptr;
    m_ctrlSeen = false;
    m_lastCursor = mapToGlobal(windowPoint);
    grabMouse();
    grabKeyboard();
}

QRect TCustomToolWindow97::OutlineRect() const { return m_outlineWindow && m_outlineWindow->isVisible() ? m_outline : QRect(); }

QSize TCustomToolWindow97::CandidateSize(TDock97 *dock)
{
    if (!dock) {
        const QSize client = LayOutControls(false, nullptr);
        return kFloatFrame.outer(client);
    }
    // For another dock the controls are laid out on trial, without being moved. In its present
    // dock the bar keeps the client size it has.
    QSize client = dock == m_dockedTo ? ClientRect().size() : LayOutControls(false, dock);
    const int handle = dock->AllowDrag() ? kHandle : 0;
    return dock->Horizontal() ? QSize(client.width() + 4 + handle, client.height() + 4)
                              : QSize(client.width() + 4, client.height() + 4 + handle);
}

bool TCustomToolWindow97::DockingTest(TDock97 *dock, QPoint p, const QRect &outline) const
{
    QRect r = dock->ClientRect().translated(dock->mapToGlobal(QPoint(0, 0)));
    // An empty dock has no thickness, so it is widened by a pixel on both sides; otherwise no
    // outline could meet it.
    if (r.width() <= 0 || r.height() <= 0) {
        if (dock->Horizontal())
            r.adjust(0, -1, 0, 1);
        else
            r.adjust(-1, 0, 1, 0);
    }
    // The catch zone shifts with the grab point. Held at its left end a bar has sx = 0 and docks
    // from 32 pixels left of the dock; held at its right end sx is 32, and the slack lies on the
    // right instead.
    const int sx = MulDiv(32, m_dragPoint.x(), m_ow);
    const int sy = MulDiv(20, m_dragPoint.y(), m_oh);
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    if (p.x() < r.left() - 32 + sx || p.x() > right - 1 + sx)
        return false;
    // For a vertical dock the cursor must also be within the dock's own length, without slack.
    if (!dock->Horizontal() && (p.y() < r.top() || p.y() >= bottom))
        return false;
    if (p.y() < r.top() - 20 + sy || p.y() > bottom - 1 + sy)
        return false;
    return outline.intersects(r);
}

void TCustomToolWindow97::DragMoveStep(QPoint p)
{
    m_lastCursor = p;
    if (m_track == Track::Size) {
        // Sizing only redraws the outline; the window keeps its size until the button is released.
        const QRect r = kv::dock::SizingTrack(*m_sizing, p - m_sizingStart.topLeft(), m_sizingStart);
        m_outline = r;
        if (!m_outlineWindow)
            m_outlineWindow = new DragOutline;
        m_outlineWindow->Show(r, kFloatFrame.border);
        return;
    }
    // Once a Ctrl key event has arrived during this drag, its state is used; before that the
    // keyboard is asked directly.
    const bool ctrl = m_ctrlSeen ? m_ctrlDown : bool(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    TDock97 *target = nullptr;
    auto outlineFor = [&](QSize s) {
        // The cursor keeps its relative place when the size changes: grabbed at 50 of 100, a
        // candidate 201 wide starts 100 pixels left of the cursor. p is captured by reference, so
        // the clamped point below counts too.
        return QRect(p.x() - MulDiv(s.width() - 1, m_dragPoint.x(), m_ow),
                     p.y() - MulDiv(s.height() - 1, m_dragPoint.y(), m_oh), s.width(), s.height());
    };
    if (!ctrl) {
        const auto docks = m_owner->findChildren<TDock97 *>();
        for (TDockPosition pos : {dpTop, dpBottom, dpLeft, dpRight}) {
            // m_dockableTo holds one bit for each dock position.
            if (!(m_dockableTo & (1 << pos)))
                continue;
            for (TDock97 *d : docks) {
                if (d->Position() != pos || !d->AllowDrag() || !d->isVisible())
                    continue;
                // The test uses the size the bar would have in this very dock, since that can
                // differ from one dock to the next. The break leaves only the inner loop, so a
                // match at a later position replaces an earlier one.
                if (DockingTest(d, p, outlineFor(CandidateSize(d)))) {
                    target = d;
                    break;
                }
            }
        }
    }
    QScreen *screen = QGuiApplication::screenAt(p);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect();
    if (!target && !work.isEmpty()) {
        // Only a floating outline is held to the work area; over a dock the cursor is used as it
        // is.
        p.setX(std::clamp(p.x(), work.left(), work.right()));
        p.setY(std::clamp(p.y(), work.top(), work.bottom()));
    }
    QRect outline = outlineFor(CandidateSize(target));
    if (!target && !work.isEmpty()) {
        // An outline may hang over the edge of the screen, but a strip of about this depth stays
        // inside so that it can be caught again.
        const int keep = kFloatFrame.border + 4;
        const QRect area = work.adjusted(keep, keep, -keep, -keep);
        if (outline.bottom() < area.top())
            outline.moveBottom(area.top());
        if (outline.top() > area.bottom())
            outline.moveTop(area.bottom());
        if (outline.right() < area.left())
            outline.moveRight(area.left());
        if (outline.left() > area.right())
            outline.moveLeft(area.right());
    }
    m_target = target;
    m_outline = outline;
    if (!m_outlineWindow)
        m_outlineWindow = new DragOutline;
    // A thin frame tells the user that letting go here will dock the window.
    m_outlineWindow->Show(outline, target ? 1 : kFloatFrame.border);
}

void TCustomToolWindow97::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        DragMoveStep(event->globalPosition().toPoint());
}

void TCustomToolWindow97::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button does not end the drag.
    if (m_dragging && event->button() == Qt::LeftButton)
        EndDrag(true);
}

void TCustomToolWindow97::keyPressEvent(QKeyEvent *event)
{
    if (!m_dragging)
        return QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape)
        EndDrag(false);
    else if (event->key() == Qt::Key_Control) {
        // Ctrl keeps the window floating: the outline changes at once, without a mouse move.
        m_ctrlSeen = true;
        m_ctrlDown = true;
        // Before the first move there is no outline to recompute, and a mere key press should not
        // turn a click into a drag.
        if (m_outline.isValid())
            DragMoveStep(m_lastCursor);
    }
}

void TCustomToolWindow97::keyReleaseEvent(QKeyEvent *event)
{
    if (m_dragging && event->key() == Qt::Key_Control) {
        m_ctrlSeen = true;
        m_ctrlDown = false;
        if (m_outline.isValid())
            DragMoveStep(m_lastCursor);
    } else
        QWidget::keyReleaseEvent(event);
}

void TCustomToolWindow97::EndDrag(bool accepted)
{
    const Track track = m_track;
    // The drag state is cleared before anything else, so events raised by the calls below find no
    // drag under way.
    m_dragging = false;
    m_track = Track::None;
    releaseMouse();
    releaseKeyboard();
    if (m_outlineWindow) {
        m_outlineWindow->hide();
        m_outlineWindow->deleteLater();
        m_outlineWindow = nullptr;
    }
    const QRect outline = m_outline;
    m_outline = QRect();
    if (track == Track::Size) {
        // The subclass takes its result from the sizing state, so this comes before the reset.
        // ArrangeAndResize then uses that result.
        SizingEnd(accepted && outline.isValid());
        m_sizing.reset();
        if (accepted && outline.isValid()) {
            ArrangeAndResize();
            m_floatPos = outline.topLeft();
            // The outline gives only the corner; the size is the one the controls really came to.
            SetBoundsQuietly(QRect(outline.topLeft(), size()));
        }
        return;
    }
    if (!accepted || !outline.isValid())
        return; // never moved, or cancelled: stays where it was
    if (TDock97 *d = m_target) {
        // The outline is moved into the dock's client coordinates, in which rows and positions are
        // counted.
        const QRect local = outline.translated(-d->mapToGlobal(d->ClientRect().topLeft()));
        // The middle of the outline across the dock: top 10 and height 20 give 20.
        const int mid = d->Horizontal() ? (local.top() + local.top() + local.height()) / 2
                                        : (local.left() + local.left() + local.width()) / 2;
        const DropRow drop = d->RowAtDropPoint(mid);
        bool open = drop.before;
        if (!open && drop.row < d->Bars().size()) {
            TCustomToolWindow97 *atIndex = d->Bars()[drop.row];
            open = d->Horizontal() ? atIndex->width() == d->width() : atIndex->height() == d->height();
        }
        // The rows are renumbered and this bar's place set under the lock, so no layout sees only
        // half of the change.
        d->BeginArrangement();
        if (open)
            d->OpenRowBefore(drop.row);
        m_dockRow = drop.row;
        m_dockPos = d->Horizontal() ? local.left() : local.top();
        d->EndArrangement();
        // SetDockedTo returns at once for the same dock, so the layout is asked for here.
        if (d == m_dockedTo)
            d->LayOutBars();
        else
            SetDockedTo(d);
    } else {
        // Stored first, because SetDockedTo(nullptr) moves the window to this point.
        m_floatPos = outline.topLeft();
        if (m_dockedTo)
            SetDockedTo(nullptr);
        else
            SetBoundsQuietly(QRect(m_floatPos, size()));
    }
}

void TCustomToolWindow97::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dockedTo) {
        // Undocking by double click is a kind of drag and follows the dock's setting. A floating
        // window without a default dock stays as it is.
        if (m_dockedTo->AllowDrag())
            SetDockedTo(nullptr);
    } else if (m_defaultDock) {
        m_dockRow = 0;
        m_dockPos = -8;
        SetDockedTo(m_defaultDock);
    }
}

// ---------------------------------------------------------------------------------------------
// Toolbars and separators

TToolbarSep97::TToolbarSep97(TToolbar97 *toolbar) : QWidget(toolbar)
{
    if (!toolbar)
        throw EInvalidOperation(u"TToolbarSep97 can only be placed on a TToolbar97"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void TToolbarSep97::SetSizeHorz(int n)
{
    // Sizes below 1 are raised to 1, and setting the present size again causes no new arrangement.
    n = std::max(1, n);
    if (n == m_sizeHorz)
        return;
    m_sizeHorz = n;
    if (auto *t = qobject_cast<TToolbar97 *>(parentWidget()))
        t->ArrangeAndResize();
}

void TToolbarSep97::SetSizeVert(int n)
{
    n = std::max(1, n);
    if (n == m_sizeVert)
        return;
    m_sizeVert = n;
    if (auto *t = qobject_cast<TToolbar97 *>(parentWidget()))
        t->ArrangeAndResize();
}

void TToolbarSep97::paintEvent(QPaintEvent *)
{
    if (m_blank || width() == 0 || height() == 0)
        return;
    QPainter p(this);
    const auto *t = qobject_cast<TToolbar97 *>(parentWidget());
    // In a vertical dock the controls run downward, so the separator lies across the bar;
    // everywhere else, floating included, it stands upright.
    const bool vertical = t && t->DockedTo() && !t->DockedTo()->Horizontal();
    if (vertical) {
        const int m = height() / 2;
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(0, m - 1, width(), m - 1);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, m, width(), m);
    } else {
        // The dark and light lines meet at the middle: a width of 6 puts them at 2 and 3.
        const int m = width() / 2;
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(m - 1, 0, m - 1, height());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(m, 0, m, height());
    }
}

void TToolbarSep97::mousePressEvent(QMouseEvent *event)
{
    event->ignore(); // the toolbar under it takes the press and starts its drag
}

// Arranged here and not in the base constructor, where this class's virtual functions cannot be
// reached yet.
TToolbar97::TToolbar97(QWidget *owner) : TCustomToolWindow97(owner) { ArrangeAndResize(); }

bool TToolbar97::event(QEvent *e)
{
    if (e->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(e)->child();
        // Taken out first, so that a child announced again is listed once, at the end.
        m_order.removeOne(child);
        m_order.append(child);
        // A control shown or hidden later (the New button's drop-down follows the documents) makes
        // room or gives it back.
        if (child->isWidgetType())
            child->installEventFilter(this);
        // A child reports itself while still being built, before its final type and size are
        // known, so the arrangement waits for the event loop.
        QueueArrangement();
    } else if (e->type() == QEvent::ChildRemoved) {
        // The child may be half destroyed: only its address is used.
        m_order.removeOne(static_cast<QChildEvent *>(e)->child());
        QueueArrangement();
    }
    return TCustomToolWindow97::event(e);
}

bool TToolbar97::eventFilter(QObject *watched, QEvent *e)
{
    // These two events tell of a child being shown or hidden on its own; the toolbar's own hiding
    // does not send them.
    if (watched->parent() == this && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent))
        QueueArrangement();
    return TCustomToolWindow97::eventFilter(watched, e);
}

void TToolbar97::QueueArrangement()
{
    if (m_arrangementQueued)
        return;
    // Many changes in one go lead to a single arrangement.
    m_arrangementQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before arranging, so a change made during it can queue the next one. The timer
        // is tied to this object and does not fire after its end.
        m_arrangementQueued = false;
        ArrangeAndResize();
    });
}

QList<QWidget *> TToolbar97::Controls() const
{
    QList<QWidget *> out;
    // m_order keeps the order of adding, which Qt's own child list loses when a child is raised or
    // lowered.
    for (QObject *o : m_order)
        if (o->isWidgetType() && o->parent() == this)
            out.append(static_cast<QWidget *>(o));
    return out;
}

QList<BarControl> TToolbar97::VisibleControls(QList<QWidget *> *widgets) const
{
    QList<BarControl> out;
    for (QWidget *w : Controls()) {
        // isHidden looks at the control's own state, so the controls still count while the toolbar
        // itself is not showing.
        if (w->isHidden())
            continue;
        if (auto *sep = qobject_cast<TToolbarSep97 *>(w))
            out.append({true, {}, sep->SizeHorz(), sep->SizeVert(), sep->Blank()});
        else
            out.append({false, w->size(), 6, 6, false});
        // Filled in step with the result, so index i means the same control in both lists.
        if (widgets)
            widgets->append(w);
    }
    return out;
}

int TToolbar97::MeasureThickness(Orientation orientation) const
{
    return kv::dock::MeasureThickness(VisibleControls(nullptr), orientation);
}

QSize TToolbar97::Layout(bool moveControls, Orientation orientation, int rightX, int rowSize)
{
    QList<QWidget *> widgets;
    const QList<BarControl> controls = VisibleControls(&widgets);
    ControlsLayoutInput in;
    in.orientation = orientation;
    in.floatingRightX = rightX;
    in.rowSize = rowSize;
    in.moveControls = moveControls;
    // Hidden controls count here as well, since this goes through Controls() and not the visible
    // list.
    for (QWidget *w : Controls())
        if (!qobject_cast<TToolbarSep97 *>(w))
            in.widestControl = std::max(in.widestControl, w->width());
    const ControlsLayoutResult r = kv::dock::LayOutControls(controls, in);
    if (moveControls) {
        // Placements are relative to the client area, and the frame or handle shifts them.
        const QPoint origin = ClientRect().topLeft();
        for (int i = 0; i < widgets.size(); ++i)
            widgets[i]->setGeometry(r.placements[i].translated(origin));
        // Kept only from a real layout, so a trial during a drag does not disturb the lines
        // PaintContent draws.
        m_lineBreaks = r.lineBreaks;
    }
    return r.clientSize;
}

QSize TToolbar97::LayOutControls(bool moveControls, TDock97 *dockingTo)
{
    const Orientation orientation = dockingTo ? dockingTo->DockOrientation() : Orientation::None;
    int rowSize = -1;
    // A row thickness is known only for the dock the bar is in; for another dock, or floating, -1
    // is passed.
    if (dockingTo && dockingTo == DockedTo()) {
        dockingTo->ComputeRowThicknesses();
        rowSize = dockingTo->RowThickness(DockRow(), this);
    }
    return Layout(moveControls, orientation, dockingTo ? 0 : m_floatingRightX, rowSize);
}

std::function<QSize(int)> TToolbar97::FloatingMeasure()
{
    // Tries out a wrap width and returns the client size it leads to, moving nothing. It must not
    // outlive this toolbar, which it captures by pointer.
    return [this](int rightX) { return Layout(false, Orientation::None, rightX, -1); };
}

void TToolbar97::SizingEnd(bool accepted)
{
    if (accepted && Sizing())
        m_floatingRightX = Sizing()->curRightX;
}

void TToolbar97::ReadExtraPosition(const std::function<int(const QString &, int)> &readInt)
{
    m_floatingRightX = readInt(u"FloatRightX"_s, 0);
}

void TToolbar97::WriteExtraPosition(const std::function<void(const QString &, int)> &writeInt)
{
    writeInt(u"FloatRightX"_s, m_floatingRightX);
}

void TToolbar97::PaintContent(QPainter &p)
{
    if (DockedTo())
        return;
    const QRect client = ClientRect();
    for (const LineBreak &lb : std::as_const(m_lineBreaks)) {
        if (lb.blank)
            continue;
        // The two lines lie 4 and 3 pixels above the break: client top 20 and offset 30 put them
        // at 46 and 47.
        const int y = client.top() + lb.offset;
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(client.left() + 1, y - 4, client.right() - 1, y - 4);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(client.left() + 1, y - 3, client.right() - 1, y - 3);
    }
}

// ---------------------------------------------------------------------------------------------
// Positions in the settings store

namespace {

QList<TCustomToolWindow97 *> ToolWindowsOf(QWidget *form)
{
    QList<TCustomToolWindow97 *> out;
    // The search goes down through docks and nested widgets, so the owner is compared to leave out
    // windows that belong to another form.
    for (TCustomToolWindow97 *w : form->findChildren<TCustomToolWindow97 *>())
        if (w->OwnerForm() == form)
            out.append(w);
    return out;
}

QString SectionPath(const QString &key, const QString &name)
{
    // Gives the key exactly one added leading backslash when it has none: "A\B" with "Bar" becomes
    // "\A\B\Bar". An empty name leaves a trailing backslash, which the callers cut off.
    QString k = key.startsWith(u'\\') ? key : u'\\' + key;
    return k + u'\\' + name;
}

} // namespace

void SaveToolWindowLayoutToRegistry(QWidget *form, const QString &key)
{
    TRegistry reg;
    reg.OpenKey(SectionPath(key, {}).chopped(1), true);
    for (TCustomToolWindow97 *w : ToolWindowsOf(form)) {
        // The object name is the window's subkey. An exception here leaves the windows already
        // written in the store.
        if (w->objectName().isEmpty())
            throw Exception(u"Cannot save tool window's position because Name property is not set"_s);
        // Three cases are stored: "+" for floating, a dock's name, or an empty text for a dock
        // that does not allow dragging. Loading leaves the place alone for the last.
        QString dockedTo = u"+"_s;
        if (TDock97 *d = w->DockedTo()) {
            if (d->AllowDrag() && d->objectName().isEmpty())
                throw Exception(u"Cannot save tool window's position because DockedTo's Name property not set"_s);
            dockedTo = d->AllowDrag() ? d->objectName() : QString();
        }
        if (!reg.OpenKey(SectionPath(key, w->objectName()), true))
            continue;
        auto writeInt = [&reg](const QString &name, int v) { reg.WriteString(name, QString::number(v)); };
        // Loading skips a window whose entry does not hold this same number.
        reg.WriteString(u"Rev"_s, u"2"_s);
        writeInt(u"Visible"_s, w->ToolWindowVisible() ? 1 : 0);
        reg.WriteString(u"DockedTo"_s, dockedTo);
        writeInt(u"DockRow"_s, w->DockRow());
        writeInt(u"DockPos"_s, w->DockPos());
        writeInt(u"FloatLeft"_s, w->FloatingPosition().x());
        writeInt(u"FloatTop"_s, w->FloatingPosition().y());
        w->WriteExtraPosition(writeInt);
    }
    reg.CloseKey();
}

void LoadToolWindowLayoutFromRegistry(QWidget *form, const QString &key)
{
    TRegistry reg;
    reg.OpenKey(SectionPath(key, {}).chopped(1), true);
    QList<TDock97 *> docks;
    for (TDock97 *d : form->findChildren<TDock97 *>())
        if (d->window() == form) {
            // All docks of this window are locked while bars move between them, so none is laid
            // out with only part of its bars.
            d->BeginArrangement();
            docks.append(d);
        }
    auto unlock = [&] {
        // Released in reverse order, each dock laid out as soon as its own lock has ended.
        for (qsizetype i = docks.size() - 1; i >= 0; --i) {
            docks[i]->EndArrangement();
            docks[i]->LayOutBars();
        }
    };
    try {
        for (TCustomToolWindow97 *w : ToolWindowsOf(form)) {
            if (w->objectName().isEmpty())
                throw Exception(u"Cannot save tool window's position because Name property is not set"_s);
            if (!reg.OpenKeyReadOnly(SectionPath(key, w->objectName())))
                continue;
            auto readText = [&reg](const QString &name) -> QString {
                // A value that is missing or cannot be read counts as empty, and readInt then
                // falls back to its default.
                try {
                    return reg.ValueExists(name) ? reg.ReadString(name) : QString();
                } catch (const Exception &) {
                    return {};
                }
            };
            auto readInt = [&](const QString &name, int def) {
                bool ok = false;
                // The whole text must be a number: " 12 " gives 12, while "12px" gives the
                // default.
                const int v = readText(name).trimmed().toInt(&ok);
                return ok ? v : def;
            };
            if (readInt(u"Rev"_s, 0) != 2)
                continue;
            // Comes before docking, because SetDockedTo lists the bar in the dock only when it is
            // wanted visible.
            w->SetToolWindowVisible(readInt(u"Visible"_s, w->ToolWindowVisible() ? 1 : 0) != 0);
            const QString dockedTo = readText(u"DockedTo"_s);
            auto readPlace = [&] {
                // The fields are written directly, since the setters would ask for a layout after
                // each one. This has to run before SetDockedTo, which uses them.
                w->m_dockRow = readInt(u"DockRow"_s, w->DockRow());
                w->m_dockPos = readInt(u"DockPos"_s, w->DockPos());
                w->m_floatPos = QPoint(readInt(u"FloatLeft"_s, 0), readInt(u"FloatTop"_s, 0));
                w->ReadExtraPosition(readInt);
            };
            if (dockedTo == u"+"_s) {
                readPlace();
                // Undocking arranges the window and moves it to the point just read; one already
                // floating needs both steps done here.
                if (w->DockedTo())
                    w->SetDockedTo(nullptr);
                else {
                    w->ArrangeAndResize();
                    w->SetFloatingPosition(w->m_floatPos);
                }
                w->ExtraPositionRead();
                // Checked last, when size and position are final.
                w->KeepOnScreen(true);
            } else if (!dockedTo.isEmpty()) {
                TDock97 *target = nullptr;
                // Only docks of this form are searched. For an unknown name, or a dock that does
                // not allow dragging, the window stays where it is and only its visibility has
                // been applied.
                for (TDock97 *d : std::as_const(docks))
                    if (d->objectName() == dockedTo) {
                        target = d;
                        break;
                    }
                if (target && target->AllowDrag()) {
                    readPlace();
                    // SetDockedTo would do nothing for the dock the bar is already in, so the bar
                    // is arranged directly.
                    if (w->DockedTo() == target)
                        w->ArrangeAndResize();
                    else
                        w->SetDockedTo(target);
                    w->ExtraPositionRead();
                }
            }
        }
    } catch (...) {
        // The locks must come off on this path too, or the docks would not lay out their bars
        // again.
        unlock();
        throw;
    }
    unlock();
}
