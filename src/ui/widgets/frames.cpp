/*
 * Paints etched and bevelled frames and drives the two widgets built on them. A setter stores its
 * value and schedules a repaint; the paint handler then fills the background, has PaintFrame draw
 * the frame in palette colours, and adds the caption on top. PaintFrame draws the ptfsGroup
 * caption itself, because that text interrupts the etched line. TPTCustomGroup also keeps its
 * contents margins in step with style, caption and font through UpdateInset, so child layouts
 * follow the frame. TPTCustomFrame sets no margins and uses the inset only to narrow repaints.
 */
#include "ui/widgets/frames.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace {

// Depends on the font alone, not on the caption's letters, so the top margin set by UpdateInset
// and the caption band in PaintFrame get the same height from the same font.
int ZeroHeight(const QFont &font) { return QFontMetrics(font).boundingRect(QStringLiteral("0")).height(); }

// Caption text flags: one line, vertically centred, the alignment given.
int CaptionFlags(Qt::Alignment a) { return int((a & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine); }

// Draws in the pen the caller has set. A caption wider than the box is cut with an ellipsis at its
// right end, whatever the alignment.
void DrawCaption(QPainter &p, const QRect &box, const QString &caption, Qt::Alignment alignment)
{
    const QString shown = p.fontMetrics().elidedText(caption, Qt::ElideRight, box.width());
    p.drawText(box, CaptionFlags(alignment), shown);
}

// Both end points are painted. The pen stays changed afterwards; PaintFrame undoes that with its
// save and restore.
void HLine(QPainter &p, int x1, int x2, int y, const QColor &c)
{
    p.setPen(c);
    p.drawLine(x1, y, x2, y);
}

void VLine(QPainter &p, int x, int y1, int y2, const QColor &c)
{
    p.setPen(c);
    p.drawLine(x, y1, x, y2);
}

// A one-pixel frame of rectangle r (inclusive corners): top and left in tl, bottom and right in br.
void Edge(QPainter &p, const QRect &r, const QColor &tl, const QColor &br)
{
    // The top and left lines stop one pixel short, so the top-right and bottom-left corners belong
    // to br. For corners 0,0 and 9,9 the top line covers x 0 to 8, and the right line takes x 9
    // from y 0 to 9.
    HLine(p, r.left(), r.right() - 1, r.top(), tl);
    VLine(p, r.left(), r.top(), r.bottom() - 1, tl);
    VLine(p, r.right(), r.top(), r.bottom(), br);
    HLine(p, r.left(), r.right(), r.bottom(), br);
}

} // namespace

// Margins are in the order left, top, right, bottom. Outside ptfsGroup they equal the number of
// pixel lines PaintFrame draws on each side, so a change to one needs the same change in the
// other; otherwise children cover the frame or leave a gap.
QMargins FrameInset(TPTFrameStyle style, int groupTextHeight, bool container)
{
    switch (style) {
    case ptfsLowered:
    case ptfsRaised: return {2, 2, 2, 2};
    case ptfsDint:
    case ptfsBump:
    case ptfsSingle: return {1, 1, 1, 1};
    case ptfsHorzLine: return {0, 2, 0, 0};
    case ptfsHorzEdge: return {0, 2, 0, 2};
    case ptfsVertLine: return {2, 0, 0, 0};
    case ptfsVertEdge: return {2, 0, 2, 0};
    // On a plain frame the empty margins make UpdateInside repaint the whole rectangle, which the
    // caption needs because it lies on the frame line.
    case ptfsGroup: return container ? QMargins(2, groupTextHeight, 2, 2) : QMargins();
    case ptfsNone: break;
    }
    return {};
}

TFrameColours TFrameColours::FromPalette(const QPalette &pal)
{
    TFrameColours c;
    c.Shadow = pal.color(QPalette::Dark);
    c.Highlight = pal.color(QPalette::Light);
    c.DarkShadow = pal.color(QPalette::Shadow);
    c.Face = pal.color(QPalette::Button);
    c.WindowFrame = pal.color(QPalette::WindowText);
    // Only a starting value: both paint handlers replace it with the widget's own colour, or with
    // transparent when no background is painted.
    c.Control = pal.color(QPalette::Window);
    return c;
}

void PaintFrame(QPainter &p, const QRect &bounds, TPTFrameStyle style, const TFrameColours &c,
                const QString &caption, bool enabled)
{
    // R: the control's rectangle with its right and bottom edges moved in by one pixel, that is the
    // last column and row of pixels the control covers (inclusive corners, as QRect keeps them).
    const QRect r = bounds;
    p.save();
    switch (style) {
    case ptfsNone: break;
    case ptfsGroup: {
        // Alpha 0 stands for no background, and both fills of this style are then skipped.
        if (c.Control.alpha() > 0)
            p.fillRect(r, c.Control);
        const int t = caption.isEmpty() ? 2 : ZeroHeight(p.font());
        // The line runs at half the caption height, so it meets the middle of the text: with t =
        // 16 it lies 8 pixels below the top. Right and bottom give up one pixel for the shifted
        // highlight; in a 64 by 48 widget the shadow ends at 62,46 and the highlight at 63,47.
        const QRect etch(QPoint(r.left(), r.top() + t / 2), QPoint(r.right() - 1, r.bottom() - 1));
        // The highlight goes first so that the shadow wins at the two pixels where the rectangles
        // cross, near the top-right and bottom-left corners.
        Edge(p, etch.translated(1, 1), c.Highlight, c.Highlight);
        Edge(p, etch, c.Shadow, c.Shadow);
        if (!caption.isEmpty()) {
            const QRect band(QPoint(r.left() + 8, r.top()), QPoint(r.right() - 8, r.top() + t - 1));
            const QString shown = p.fontMetrics().elidedText(caption, Qt::ElideRight, band.width());
            const QRect textBox = p.fontMetrics().boundingRect(band, CaptionFlags(Qt::AlignLeft), shown);
            // Erases the etched line behind the text, so it must come after the Edge calls and
            // before the text. Without a background colour the line stays visible through the
            // caption.
            if (c.Control.alpha() > 0)
                p.fillRect(textBox, c.Control);
            // A disabled caption looks engraved: a highlight copy one pixel down and right, then
            // the shadow copy over it from the common drawText below.
            if (!enabled) {
                p.setPen(c.Highlight);
                p.drawText(band.translated(1, 1), CaptionFlags(Qt::AlignLeft), shown);
                p.setPen(c.Shadow);
            } else {
                p.setPen(c.WindowFrame);
            }
            p.drawText(band, CaptionFlags(Qt::AlignLeft), shown);
        }
        break;
    }
    case ptfsLowered:
        // Two nested one-pixel rings fill the two pixels that FrameInset reserves for this style
        // and for ptfsRaised.
        Edge(p, r, c.Shadow, c.Highlight);
        Edge(p, r.adjusted(1, 1, -1, -1), c.DarkShadow, c.Face);
        break;
    case ptfsRaised:
        Edge(p, r, c.Highlight, c.DarkShadow);
        Edge(p, r.adjusted(1, 1, -1, -1), c.Face, c.Shadow);
        break;
    case ptfsDint: Edge(p, r, c.Shadow, c.Highlight); break;
    case ptfsBump: Edge(p, r, c.Highlight, c.Shadow); break;
    case ptfsSingle: Edge(p, r, c.WindowFrame, c.WindowFrame); break;
    case ptfsHorzLine:
        HLine(p, r.left(), r.right(), r.top(), c.Shadow);
        HLine(p, r.left(), r.right(), r.top() + 1, c.Highlight);
        break;
    case ptfsHorzEdge:
        HLine(p, r.left(), r.right(), r.top(), c.Shadow);
        HLine(p, r.left(), r.right(), r.top() + 1, c.Highlight);
        // The lower pair takes the last two rows, shadow above highlight: rows 46 and 47 at a
        // height of 48.
        HLine(p, r.left(), r.right(), r.bottom() - 1, c.Shadow);
        HLine(p, r.left(), r.right(), r.bottom(), c.Highlight);
        break;
    case ptfsVertLine:
        VLine(p, r.left(), r.top(), r.bottom(), c.Shadow);
        VLine(p, r.left() + 1, r.top(), r.bottom(), c.Highlight);
        break;
    case ptfsVertEdge:
        VLine(p, r.left(), r.top(), r.bottom(), c.Shadow);
        VLine(p, r.left() + 1, r.top(), r.bottom(), c.Highlight);
        VLine(p, r.right() - 1, r.top(), r.bottom(), c.Shadow);
        VLine(p, r.right(), r.top(), r.bottom(), c.Highlight);
        break;
    }
    p.restore();
}

// --- group ---------------------------------------------------------------------------------------

TPTCustomGroup::TPTCustomGroup(QWidget *parent) : QWidget(parent)
{
    resize(64, 48);
    // Taken once. A later palette change reaches the frame colours, which are read at each paint,
    // but not this background.
    m_color = palette().color(QPalette::Window);
    // Sets the first margins; with the default ptfsGroup style and no caption they are 2 on each
    // side.
    UpdateInset();
}

void TPTCustomGroup::UpdateInset()
{
    const int t = m_caption.isEmpty() ? 2 : ZeroHeight(font());
    setContentsMargins(FrameInset(m_frameStyle, t, true));
    update();
}

void TPTCustomGroup::SetAlignment(Qt::Alignment a)
{
    m_alignment = a;
    update();
}

void TPTCustomGroup::SetDefaultDrawing(bool on)
{
    m_defaultDrawing = on;
    update();
}

void TPTCustomGroup::SetFrameSpace(int n)
{
    m_frameSpace = n;
    update();
}

void TPTCustomGroup::SetFrameStyle(TPTFrameStyle style)
{
    if (style == m_frameStyle)
        return;
    m_frameStyle = style;
    ++m_frameRebuilds;
    UpdateInset();
}

void TPTCustomGroup::SetCaption(const QString &caption)
{
    m_caption = caption;
    setAccessibleName(caption);
    // Only in ptfsGroup does the caption affect the margins: the top one switches between 2 and
    // the text height when the caption appears or goes.
    if (m_frameStyle == ptfsGroup)
        UpdateInset();
    else
        update();
}

void TPTCustomGroup::SetColor(const QColor &colour)
{
    m_color = colour;
    update();
}

void TPTCustomGroup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    TFrameColours colours = TFrameColours::FromPalette(palette());
    // An invalid colour or switched-off default drawing leaves the background alone, and the
    // transparent Control below keeps PaintFrame from filling it as well.
    const bool paintBackground = m_defaultDrawing && m_color.isValid();
    if (paintBackground)
        p.fillRect(rect(), m_color);
    colours.Control = paintBackground ? m_color : QColor(Qt::transparent);
    PaintFrame(p, rect(), m_frameStyle, colours, m_caption, isEnabled());
    if (m_defaultDrawing && m_frameStyle != ptfsGroup && !m_caption.isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // Uses the area inside the frame less the space on both sides: a 64 pixel wide lowered
        // group has 60 inside and, with a space of 2, leaves 56 for the text.
        DrawCaption(p, contentsRect().adjusted(m_frameSpace, 0, -m_frameSpace, 0), m_caption, m_alignment);
    }
    if (OnPaint)
        OnPaint(this, p);
}

void TPTCustomGroup::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Disabling a child through setEnabled marks it as explicitly disabled, and Qt does not bring
    // such a child back together with its parent. The same loop must therefore run when the group
    // is enabled again.
    if (event->type() == QEvent::EnabledChange) {
        // Every child follows the group, also one that was switched off on its own before.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setEnabled(isEnabled());
        update();
    } else if (event->type() == QEvent::FontChange) {
        // The text height may differ in the new font, and with it the top margin of a captioned
        // ptfsGroup.
        UpdateInset();
    }
}

// --- light frame ---------------------------------------------------------------------------------

TPTCustomFrame::TPTCustomFrame(QWidget *parent) : QWidget(parent)
{
    resize(64, 48);
    m_color = palette().color(QPalette::Window);
}

void TPTCustomFrame::SetAlignment(Qt::Alignment a)
{
    m_alignment = a;
    update();
}

void TPTCustomFrame::SetDefaultDrawing(bool on)
{
    m_defaultDrawing = on;
    update();
}

void TPTCustomFrame::SetFrameSpace(int n)
{
    m_frameSpace = n;
    update();
}

void TPTCustomFrame::SetFrameStyle(TPTFrameStyle style)
{
    // The frame itself changes, so the whole widget is repainted rather than the inside alone.
    m_frameStyle = style;
    update();
}

// Leaves the frame's pixels out of the update, since caption and colour changes do not alter them.
void TPTCustomFrame::UpdateInside() { update(rect().marginsRemoved(FrameInset(m_frameStyle, 0, false))); }

void TPTCustomFrame::SetCaption(const QString &caption)
{
    m_caption = caption;
    setAccessibleName(caption);
    UpdateInside();
}

void TPTCustomFrame::SetColor(const QColor &colour)
{
    m_color = colour;
    UpdateInside();
}

void TPTCustomFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateInside();
}

void TPTCustomFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    TFrameColours colours = TFrameColours::FromPalette(palette());
    if (m_color.isValid() && m_defaultDrawing)
        p.fillRect(rect(), m_color);
    colours.Control = (m_color.isValid() && m_defaultDrawing) ? m_color : QColor(Qt::transparent);
    PaintFrame(p, rect(), m_frameStyle, colours, m_caption, isEnabled());
    // PaintFrame has already drawn this style's caption in its band; going on would draw it a
    // second time, centred in the widget.
    if (m_frameStyle == ptfsGroup)
        return;
    if (m_defaultDrawing && !m_caption.isEmpty()) {
        const QRect r = rect();
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // The space counts from the widget's edge, not from the inside of the frame: at a width of
        // 64 and a space of 2 the text may use x 2 to 61.
        DrawCaption(p, r.adjusted(m_frameSpace, 0, -m_frameSpace, 0), m_caption, m_alignment);
    }
    if (OnPaint)
        OnPaint(this, p);
}
