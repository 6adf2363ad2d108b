/*
 * Paints a ruler along the top or left edge of its parent, with ticks worked out by RulerTicks
 * from the offset and the ruler's length. ApplyAlign sets the geometry; it runs at construction,
 * when the orientation is set and, through an event filter on the parent, when the parent is
 * resized.
 */
#include "ui/widgets/ruler.h"

#include <QEvent>
#include <QPainter>

QList<TRulerTick> RulerTicks(int offset, int length)
{
    QList<TRulerTick> ticks;
    for (int i = 0;; ++i) {
        const int at = offset + 5 * i;
        if (at >= length)
            break;
        // Ticks stand 5 pixels apart; every fourth is long and every eighth carries its distance
        // from the offset, where 0 means no label. Offset 10 gives a long tick at 30 and the label
        // 40 at 50.
        ticks << TRulerTick{at, i % 4 == 0, (i > 0 && i % 8 == 0) ? i * 5 : 0};
    }
    return ticks;
}

TTolvRuler::TTolvRuler(QWidget *parent) : QWidget(parent)
{
    m_color = palette().color(QPalette::Button);
    resize(20, 20);
    setObjectName(QStringLiteral("TolvRuler"));
    setAccessibleName(QStringLiteral("Ruler"));
    if (parent)
        parent->installEventFilter(this);
    ApplyAlign();
}

void TTolvRuler::SetOrientation(int orientation)
{
    if (orientation != orVertical && orientation != orHorizontal)
        return;
    if (orientation != m_orientation) {
        // The ruler keeps its thickness along the new edge.
        const int thickness = m_orientation == orHorizontal ? height() : width();
        // ApplyAlign keeps the side that lies across the edge, so the ruler is made square first:
        // 300 x 20 becomes 20 x 20, otherwise it would stand 300 wide on the left.
        resize(thickness, thickness);
    }
    m_orientation = TOrientation(orientation);
    m_align = m_orientation == orHorizontal ? Qt::TopEdge : Qt::LeftEdge;
    ApplyAlign();
    update();
}

void TTolvRuler::SetOffset(int offset)
{
    m_offset = offset;
    update();
}

void TTolvRuler::SetShowBorder(bool on)
{
    m_showBorder = on;
    update();
}

void TTolvRuler::SetColor(const QColor &c)
{
    m_color = c;
    update();
}

void TTolvRuler::ApplyAlign()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    if (m_align == Qt::TopEdge)
        setGeometry(0, 0, parent->width(), height());
    else
        setGeometry(0, 0, width(), parent->height());
}

bool TTolvRuler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        ApplyAlign();
    return QWidget::eventFilter(watched, event);
}

void TTolvRuler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QFont f(QStringLiteral("Arial"), 7);
    f.setStyleHint(QFont::SansSerif);
    p.setFont(f);
    p.fillRect(rect(), m_color);
    p.setPen(palette().color(QPalette::WindowText));
    if (m_showBorder)
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int ascent = p.fontMetrics().ascent();
    const bool horizontal = m_orientation == orHorizontal;
    for (const TRulerTick &t : RulerTicks(m_offset, horizontal ? width() : height())) {
        // Lines run from the far edge back to this coordinate, so the smaller number makes the
        // longer tick.
        const int reach = t.Long ? 10 : 15;
        if (horizontal)
            p.drawLine(t.Position, height() - 1, t.Position, reach);
        else
            p.drawLine(width() - 1, t.Position, reach, t.Position);
        if (t.Label) {
            const QString label = QString::number(t.Label);
            if (horizontal)
                p.drawText(t.Position - 6, 1 + ascent, label);
            else
                p.drawText(2, t.Position - 6 + ascent, label);
        }
    }
}
