/*
 * Keeps the counts, colours and frame settings of a progress bar and paints them. SetPartsComplete
 * turns the count into a percentage and hands it to SetPercent, which tells OnChange and repaints;
 * a percentage set directly leaves the count alone. The total must be set before the count,
 * because the count is clamped to it and a new total starts again from zero. paintEvent takes its
 * rectangles from Layout, which only calculates. Each setter returns early when its value is
 * unchanged.
 */
#include "ui/widgets/progressbar.h"

#include "ui/widgets/rounding.h"

#include <QPainter>

namespace {

// Draws the polyline through the points with the pen colour, each segment without its end point
// (as a line-to on a canvas draws), axis-parallel segments only.
void PolyLine(QPainter &p, const QColor &colour, std::initializer_list<QPoint> points)
{
    p.setPen(colour);
    const QPoint *prev = nullptr;
    for (const QPoint &pt : points) {
        if (prev) {
            const int dx = (pt.x() > prev->x()) - (pt.x() < prev->x());
            const int dy = (pt.y() > prev->y()) - (pt.y() < prev->y());
            // q must land exactly on pt to stop, so a slanted segment with unequal sides would
            // step past it and run on. The end point is left to the next segment, which starts
            // there.
            for (QPoint q = *prev; q != pt; q += QPoint(dx, dy))
                p.drawPoint(q);
        }
        prev = &pt;
    }
}

} // namespace

int ProgressPercent(int parts, int total)
{
    if (total <= 0)
        return 0; // no total: nothing can be a share of it
    // Ties go to the even number: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
    return RoundHalfEven(double(parts) / double(total) * 100.0);
}

TRkProgressBar::TRkProgressBar(QWidget *parent) : QWidget(parent)
{
    // Qt does not clear the background first with this set, so paintEvent must cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_barColor = palette().color(QPalette::Highlight);
    m_color = palette().color(QPalette::Base);
    resize(100, 24);
    setObjectName(QStringLiteral("RkProgressBar"));
    setAccessibleName(QStringLiteral("Progress"));
}

void TRkProgressBar::SetBackColor(const QColor &c)
{
    if (c == m_backColor)
        return;
    m_backColor = c;
    update();
}

void TRkProgressBar::SetBarColor(const QColor &c)
{
    if (c == m_barColor)
        return;
    m_barColor = c;
    // The flat frame is drawn in WindowText, so it takes the new bar colour too.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c); // the font colour follows
    setPalette(pal);
    update();
}

void TRkProgressBar::SetColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    update();
}

void TRkProgressBar::SetBorderStyle(TProgressBorderStyle s)
{
    if (s == m_borderStyle)
        return;
    m_borderStyle = s;
    // The status style brings a border width of 2 when there is none, and leaving it takes a width
    // of 2 away, even one set through SetBorderWidth. Another width, such as 3, stays.
    if (s == bsStatusControl && m_borderWidth == 0)
        m_borderWidth = 2;
    else if (s != bsStatusControl && m_borderWidth == 2)
        m_borderWidth = 0;
    update();
}

void TRkProgressBar::SetBorderWidth(int n)
{
    n = std::max(0, n);
    if (n == m_borderWidth)
        return;
    m_borderWidth = n;
    update();
}

void TRkProgressBar::SetInteriorOffset(int n)
{
    n = std::clamp(n, 0, 255);
    if (n == m_interiorOffset)
        return;
    m_interiorOffset = n;
    update();
}

void TRkProgressBar::SetOrientation(TProgressOrientation o)
{
    if (o == m_orientation)
        return;
    m_orientation = o;
    update();
}

void TRkProgressBar::SetTotalParts(int n)
{
    n = std::max(0, n);
    if (n == m_totalParts)
        return;
    m_totalParts = n;
    m_partsComplete = 0;
    SetPercent(0);
    update();
}

void TRkProgressBar::SetPartsComplete(int n)
{
    n = std::clamp(n, 0, m_totalParts);
    if (n == m_partsComplete)
        return;
    m_partsComplete = n;
    // A small step may not change the percentage: 4 of 1000 is 0.4 and rounds to 0, so OnChange is
    // not called.
    SetPercent(ProgressPercent(n, m_totalParts));
    update();
}

void TRkProgressBar::SetPercent(int n)
{
    n = std::clamp(n, 0, 100);
    if (n == m_percent)
        return;
    m_percent = n;
    setAccessibleDescription(QString::number(n) + u'%');
    // The new value is stored before the handler runs, so Percent() already returns it there. The
    // repaint() that follows draws without waiting for the event loop, so the bar also moves
    // during a long loop.
    if (OnChange)
        OnChange(this, n);
    repaint();
}

void TRkProgressBar::SetShowPercent(bool on)
{
    if (on == m_showPercent)
        return;
    m_showPercent = on;
    update();
}

void TRkProgressBar::SetText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    repaint();
}

QString TRkProgressBar::Caption() const
{
    if (!m_text.isEmpty())
        return m_text;
    return m_showPercent ? QString::number(m_percent) + u'%' : QString();
}

TProgressLayout TRkProgressBar::Layout(int width, int height, int textHeight) const
{
    TProgressLayout l;
    const int bw = m_borderWidth;
    // Rectangles as left, top, right, bottom with right and bottom outside, as the frame rules count.
    const int rl = bw, rt = bw, rr = width - bw, rb = height - bw;
    l.Bounds = QRect(QPoint(rl, rt), QPoint(rr - 1, rb - 1));
    l.Edge = m_borderStyle == bsCtl3D ? 2 : 1;
    l.Offset = m_interiorOffset + l.Edge;
    const int off = l.Offset;
    int fl, ft, fr, fb;
    if (m_orientation == poHorizontal) {
        // What is left between both borders and both offsets. With width 100, no border width, no
        // interior offset and the bsCtl3D edge of 2, w is 96; at 25 percent the fill runs from 2
        // up to 26 and the rest from 26 up to 98.
        const int w = rr - 2 * off - bw;
        fl = bw + off;
        ft = bw + off;
        fr = fl + RoundHalfEven(double(w) * m_percent / 100.0);
        fb = rb - off;
        l.Rest = QRect(QPoint(fr, ft), QPoint(rr - off - 1, fb - 1));
    } else {
        // The vertical bar grows upwards, so fb stays and ft moves. With height 24 and the same
        // settings h is 20, and 25 percent fills 17 up to 22.
        const int h = rb - 2 * off - bw;
        fl = bw + off;
        fb = rb - off;
        ft = fb - RoundHalfEven(double(h) * m_percent / 100.0);
        fr = rr - off;
        l.Rest = QRect(QPoint(fl, rt + off), QPoint(fr - 1, ft - 1));
    }
    l.Filled = QRect(QPoint(fl, ft), QPoint(fr - 1, fb - 1));
    // The last term comes down to the edge less 2: 0 for bsCtl3D, 1 for the thinner frames.
    l.CaptionPoint = QPoint(rr / 2, (rb - textHeight) / 2 + std::abs(off - 2 - m_interiorOffset));
    return l;
}

void TRkProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    const QFontMetrics fm(font());
    const TProgressLayout l = Layout(width(), height(), fm.boundingRect(u'X').height());
    const QPalette &pal = palette();
    // Outside the border width the control shows its colour.
    p.fillRect(rect(), m_color);
    const int a = l.Bounds.left(), b = l.Bounds.top(), c = l.Bounds.right() + 1, d = l.Bounds.bottom() + 1;
    const QColor shadow = pal.color(QPalette::Dark), highlight = pal.color(QPalette::Light);
    switch (m_borderStyle) {
    case bsFlat: {
        const QColor frame = pal.color(QPalette::WindowText);
        // Each line leaves out its last point, which is where the other begins, so the corners are
        // painted once.
        PolyLine(p, frame, {{a, d - 1}, {a, b}, {c - 1, b}});
        PolyLine(p, frame, {{c - 1, b}, {c - 1, d - 1}, {a, d - 1}});
        break;
    }
    case bsStatusControl:
        PolyLine(p, shadow, {{a, d - 1}, {a, b}, {c - 1, b}});
        PolyLine(p, highlight, {{c - 1, b}, {c - 1, d - 1}, {a, d - 1}});
        break;
    case bsCtl3D:
        PolyLine(p, shadow, {{a, d - 1}, {a, b}, {c, b}});
        PolyLine(p, highlight, {{c - 1, b + 1}, {c - 1, d - 1}, {a, d - 1}});
        PolyLine(p, pal.color(QPalette::ButtonText), {{a + 1, d - 2}, {a + 1, b + 1}, {c - 1, b + 1}});
        PolyLine(p, pal.color(QPalette::Button), {{c - 2, b + 2}, {c - 2, d - 2}, {a + 1, d - 2}});
        break;
    }
    if (m_interiorOffset > 0) {
        const QRect ring(QPoint(a + l.Edge, b + l.Edge), QPoint(c - l.Edge - 1, d - l.Edge - 1));
        const int t = m_interiorOffset;
        p.fillRect(QRect(ring.left(), ring.top(), ring.width(), t), m_color);
        p.fillRect(QRect(ring.left(), ring.bottom() - t + 1, ring.width(), t), m_color);
        p.fillRect(QRect(ring.left(), ring.top(), t, ring.height()), m_color);
        p.fillRect(QRect(ring.right() - t + 1, ring.top(), t, ring.height()), m_color);
    }
    const QString caption = Caption();
    const int textWidth = fm.horizontalAdvance(caption);
    const QPoint at(l.CaptionPoint.x() - textWidth / 2, l.CaptionPoint.y() + fm.ascent());
    // The whole caption is drawn at the same place for both parts and clipped to each, so a
    // character across the edge shows both colours. An empty part, as at 0 percent, is skipped.
    auto part = [&](const QRect &r, const QColor &fill, const QColor &text) {
        if (r.isEmpty())
            return;
        p.save();
        p.setClipRect(r);
        p.fillRect(r, fill);
        if (!caption.isEmpty()) {
            p.setPen(text);
            p.drawText(at, caption);
        }
        p.restore();
    };
    part(l.Filled, m_barColor, m_backColor);
    part(l.Rest, m_backColor, m_barColor);
}
