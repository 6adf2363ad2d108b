/*
 * Resizes a neighbouring widget by dragging a bar, and applies the new size only on release. A
 * press starts BeginSplit, which grabs the mouse and creates the line; moves store the pointer's
 * offset from the bar in m_splitPos, and EndSplit turns that offset into a fixed width or height.
 * Both steps go through the free GetNewTargetSize, so a move is tested by the same rule that the
 * release applies.
 */
#include "ui/widgets/splitbar.h"

#include <QMouseEvent>
#include <QPainter>

int GetNewTargetSize(TAlign align, int extent, int splitPos, unsigned minSize, unsigned maxSize, bool parentSize,
                     int parentExtent, bool *clamped)
{
    *clamped = false;
    // A left or top target grows with the offset, a right or bottom one shrinks: extent 100 and
    // offset 30 give 130 or 70. The wider signed type keeps a negative result negative beside the
    // unsigned limits: 10 - 30 stays -20 and falls below a minimum of 0.
    const long long wanted = (align == alLeft || align == alTop) ? (long long)extent + splitPos
                                                                  : (long long)extent - splitPos;
    if (wanted < (long long)minSize) {
        *clamped = true;
        return int(minSize);
    }
    if (maxSize != 0 && wanted > (long long)maxSize) {
        *clamped = true;
        return int(maxSize);
    }
    if (parentSize && wanted > parentExtent)
        return parentExtent - 20;
    return int(wanted);
}

namespace {

// The line that shows where the edge will go: a dithered strip over the bar's parent.
class SplitLine : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
    }
};

} // namespace

TWinSplit::TWinSplit(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    resize(100, 3);
    setFocusPolicy(Qt::NoFocus);
}

// The line is a child of the bar's parent, so a bar deleted in mid-drag would otherwise leave it
// behind.
TWinSplit::~TWinSplit() { delete m_line; }

void TWinSplit::SetTargetControl(QWidget *target, TAlign align)
{
    if (!target || target == this || align == alNone || align == alClient) {
        m_target = nullptr;
        m_align = alNone;
        unsetCursor();
        return;
    }
    m_target = target;
    m_align = align;
    m_vertical = !(align == alTop || align == alBottom);
    setCursor(m_vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
    // One watch at a time (a lambda cannot be made a unique connection: Qt refuses it).
    disconnect(m_targetGone);
    // Qt clears QPointers before it emits destroyed, so EndSplit finds no target here: it skips
    // the resizing but still removes the line and releases the mouse.
    m_targetGone = connect(target, &QObject::destroyed, this, [this] {
        if (m_splitting)
            EndSplit();
        m_target = nullptr;
    });
}

void TWinSplit::SetMinTargetSize(unsigned n)
{
    // A maximum of 0 means no limit. With a maximum of 200, asking for 250 stores 200, so the
    // minimum cannot pass the maximum.
    m_min = (m_max != 0 && n >= m_max) ? m_max : n;
}

void TWinSplit::SetMaxTargetSize(unsigned n)
{
    m_max = (n != 0 && n <= m_min) ? m_min : n;
}

int TWinSplit::TargetExtent() const { return !m_target ? 0 : m_vertical ? m_target->width() : m_target->height(); }

int TWinSplit::ParentExtent() const
{
    return !parentWidget() ? 0 : m_vertical ? parentWidget()->width() : parentWidget()->height();
}

int TWinSplit::GetNewTargetSize(bool *clamped) const
{
    return ::GetNewTargetSize(m_align, TargetExtent(), m_vertical ? m_splitPos.x() : m_splitPos.y(), m_min, m_max,
                              m_parentSize, ParentExtent(), clamped);
}

void TWinSplit::ClampTargetSize()
{
    if (!m_parentSize || !m_target)
        return;
    if (m_vertical) {
        // Only a left or top target is raised to 20. One wider or taller than the parent is cut on
        // any edge: 350 in a parent of 300 becomes 280.
        if (m_align == alLeft && m_target->width() < 20)
            m_target->setFixedWidth(20);
        else if (m_target->width() > ParentExtent())
            m_target->setFixedWidth(ParentExtent() - 20);
    } else {
        if (m_align == alTop && m_target->height() < 20)
            m_target->setFixedHeight(20);
        else if (m_target->height() > ParentExtent())
            m_target->setFixedHeight(ParentExtent() - 20);
    }
}

void TWinSplit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton &&
        event->modifiers() == Qt::NoModifier)
        BeginSplit();
}

void TWinSplit::mouseMoveEvent(QMouseEvent *event)
{
    if (m_splitting)
        MoveSplit(event->position().toPoint().x(), event->position().toPoint().y());
}

void TWinSplit::mouseReleaseEvent(QMouseEvent *)
{
    if (m_splitting)
        EndSplit();
}

void TWinSplit::BeginSplit()
{
    if (!m_target || !window())
        return;
    if (OnBeginSplit)
        OnBeginSplit(this);
    m_splitting = true;
    grabMouse();
    m_splitPos = QPoint(0, 0);
    if (parentWidget()) {
        m_line = new SplitLine(parentWidget());
        m_line->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ShowLine();
}

void TWinSplit::ShowLine()
{
    if (!m_line)
        return;
    const QPoint at = mapToParent(m_splitPos);
    // The line moves along one axis and keeps the bar's own place and size on the other.
    m_line->setGeometry(m_vertical ? QRect(at.x(), y(), width(), height()) : QRect(x(), at.y(), width(), height()));
    m_line->show();
    m_line->raise();
}

void TWinSplit::MoveSplit(int x, int y)
{
    if (OnMoveSplit)
        OnMoveSplit(this);
    const QPoint last = m_splitPos;
    if (m_vertical)
        m_splitPos.setX(x);
    else
        m_splitPos.setY(y);
    bool clamped = false;
    GetNewTargetSize(&clamped);
    // A refused move restores the previous offset, so a release afterwards works from the last
    // accepted position.
    if (clamped)
        m_splitPos = last; // the line stops at the limit
    ShowLine();
}

void TWinSplit::EndSplit()
{
    m_splitting = false;
    if (OnEndSplit)
        OnEndSplit(this);
    delete m_line;
    // ShowLine and the destructor rely on this pointer being null when no drag runs.
    m_line = nullptr;
    releaseMouse();
    if (m_target) {
        bool clamped = false;
        const int size = GetNewTargetSize(&clamped);
        if (m_vertical)
            m_target->setFixedWidth(size);
        else
            m_target->setFixedHeight(size);
    }
    if (OnResizedTarget)
        OnResizedTarget(this);
    // Cleared last, because GetNewTargetSize needs the offset above and the handlers can still
    // read it through SplitPos.
    m_splitPos = QPoint(0, 0);
}
