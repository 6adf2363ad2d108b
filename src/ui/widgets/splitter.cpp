/*
 * Keeps two panes on either side of a draggable gap, with m_position as the far edge of the first
 * pane and LayoutPanes deriving both rectangles from it. The gap is the splitter's own surface, so
 * presses there reach its mouse handlers. A drag either moves the panes live through SetPosition
 * or moves only the overlay bar until release. m_ratio remembers the split as a share of the size,
 * so that resizing can restore it.
 */
#include "ui/widgets/splitter.h"

#include <QMouseEvent>
#include <QPainter>


namespace {

// The inverted drag bar of a drag that is applied on release: a checkerboard over the bar's place.
class DragBar : public QWidget {
public:
    explicit DragBar(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The pattern brush paints only its black dots, so the white goes down first to hide the
        // panes beneath.
        p.fillRect(rect(), Qt::white);
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

} // namespace

TPTPane::TPTPane(QWidget *parent) : TPTGroup(parent)
{
    SetFrameStyle(ptfsLowered);
    SetColor(palette().color(QPalette::Button));
}

TPTSplitter::TPTSplitter(QWidget *parent) : QWidget(parent)
{
    // This width agrees with the initial position and ratio: 65 of 200.
    resize(200, 140);
    m_pane1 = new TPTPane(this);
    m_pane1->SetIndex(0);
    m_pane2 = new TPTPane(this);
    m_pane2->SetIndex(1);
    m_dragBar = new DragBar(this);
    // Must follow the creation of both panes, which SetName uses without a check.
    SetName(QStringLiteral("PTSplitter"));
    LayoutPanes();
    UpdateCursor();
    setMouseTracking(false);
}

void TPTSplitter::SetName(const QString &name)
{
    setObjectName(name);
    m_pane1->setObjectName(name + QStringLiteral("_pane1"));
    m_pane2->setObjectName(name + QStringLiteral("_pane2"));
    m_pane1->setAccessibleName(name + QStringLiteral(" pane 1"));
    m_pane2->setAccessibleName(name + QStringLiteral(" pane 2"));
}

void TPTSplitter::SetStyle(TPTSplitterStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    UpdateCursor();
    LayoutPanes();
}

void TPTSplitter::SetSplitterWidth(int n)
{
    if (n == m_splitterWidth)
        return;
    m_splitterWidth = n;
    LayoutPanes();
}

void TPTSplitter::UpdateCursor() { setCursor(m_style == ptstVertical ? Qt::SplitHCursor : Qt::SplitVCursor); }

void TPTSplitter::LayoutPanes()
{
    if (!m_pane1 || !m_pane2)
        return;
    const int w = width(), h = height();
    if (m_style == ptstVertical) {
        m_pane1->setGeometry(0, 0, m_position, h);
        // The second pane takes what is left: width 200, position 65 and a bar of 3 give it 132.
        m_pane2->setGeometry(m_position + m_splitterWidth, 0, w - m_position - m_splitterWidth, h);
    } else {
        m_pane1->setGeometry(0, 0, w, m_position);
        m_pane2->setGeometry(0, m_position + m_splitterWidth, w, h - m_position - m_splitterWidth);
    }
}

void TPTSplitter::SetPosition(int value, bool updateRatio)
{
    if (m_pane1 && m_pane2) {
        if (value < m_pane1->MinSize())
            value = m_pane1->MinSize();
        else if (value > Size() - m_pane2->MinSize())
            value = Size() - m_pane2->MinSize();
    }
    if (value == m_position)
        return;
    m_position = value;
    LayoutPanes();
    // A resize leaves the ratio alone, so rounding and minimum sizes do not wear it away. At ratio
    // 0.325, shrinking from 200 to 40 asks for 13 and is held at 20 by the default minimum;
    // growing back to 200 still gives 65.
    if (updateRatio)
        m_ratio = Size() == 0 ? 0.5f : float(m_position) / float(Size());
    if (OnChange)
        OnChange(this);
}

void TPTSplitter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_proportional)
        SetPosition(RoundHalfEven(double(Size()) * double(m_ratio)), false);
    if (OnResize)
        OnResize(this);
    // Needed even after SetPosition, which returns early when the position is unchanged, while the
    // panes must still take the new size.
    LayoutPanes();
}

void TPTSplitter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void TPTSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

// The second pane's minimum is tested last and wins when both cannot fit: at size 30 with minimums
// of 20, an edge of 5 becomes 20 and then 10.
int TPTSplitter::ClampEdge(int edge) const
{
    if (edge < m_pane1->MinSize())
        edge = m_pane1->MinSize();
    if (edge > Size() - m_pane2->MinSize())
        edge = Size() - m_pane2->MinSize();
    return edge;
}

// Takes the pointer's coordinate, not the pane edge; the two differ by m_grabOffset. Listeners
// receive the pointer's coordinate as well.
void TPTSplitter::MoveDragLine(int p)
{
    if (FullDragNow()) {
        m_dragLine = p;
        SetPosition(p - m_grabOffset);
    } else {
        m_dragLine = p;
        const int edge = p - m_grabOffset;
        if (m_style == ptstVertical)
            m_dragBar->setGeometry(edge, 0, m_splitterWidth, height());
        else
            m_dragBar->setGeometry(0, edge, width(), m_splitterWidth);
        m_dragBar->show();
        m_dragBar->raise();
    }
    if (OnSplitterDrag)
        OnSplitterDrag(this, p);
}

void TPTSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A left press during a running drag ends that drag and starts no new one.
    if (m_dragging) {
        EndDrag();
        return;
    }
    m_dragButton = event->button();
    const int c = Coordinate(event->position().toPoint());
    // Keeps the bar from jumping to the pointer: a press at 67 with the position at 65 gives an
    // offset of 2, which later moves subtract.
    m_grabOffset = c - m_position; // pane 1's far edge is the position
    m_dragging = true;
    MoveDragLine(ClampEdge(c - m_grabOffset) + m_grabOffset);
}

void TPTSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const int edge = ClampEdge(Coordinate(event->position().toPoint()) - m_grabOffset);
    // Past a limit the clamped edge stays the same, so further movement there raises no more drag
    // events.
    if (edge + m_grabOffset != m_dragLine)
        MoveDragLine(edge + m_grabOffset);
}

void TPTSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != m_dragButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int edge = ClampEdge(Coordinate(event->position().toPoint()) - m_grabOffset);
    if (edge + m_grabOffset != m_dragLine)
        MoveDragLine(edge + m_grabOffset);
    const int before = m_position; // full drag has moved it already
    // Read before EndDrag, which resets m_dragLine to -1.
    m_position = m_dragLine - m_grabOffset;
    EndDrag();
    LayoutPanes();
    m_ratio = Size() == 0 ? 0.5f : float(m_position) / float(Size());
    if (OnSplitterDrop)
        OnSplitterDrop(this, m_position);
    // With full drag SetPosition has already reported the changes; otherwise the drop reports the
    // move once, here.
    if (m_position != before && OnChange)
        OnChange(this);
}

// Called without a release, it leaves m_position as it is: a drag with the overlay bar is dropped,
// while a full drag keeps the place it has reached. Listeners get -1 as the end mark while
// Dragging() is still true.
void TPTSplitter::EndDrag()
{
    if (!m_dragging)
        return;
    m_dragBar->hide();
    m_dragLine = -1;
    if (OnSplitterDrag)
        OnSplitterDrag(this, -1);
    m_dragging = false;
    m_dragButton = Qt::NoButton;
}
