/*
 * Runs the button as a small state machine: mouse events set m_state, and paintEvent picks the
 * picture, bevel and offset from it. All buttons share one record of the hovered button and one
 * timer; Enter and Leave keep that record and the button's own m_mouseIn in step. A press on a
 * menu part goes to Click at once, while a plain press waits for the release, which may also latch
 * the button through SetDown. Latching spreads to siblings through TellGroup. Pictures are cut
 * from the strip on demand and cached per state, so setters that affect them empty the cache.
 */
#include "ui/widgets/toolbarbutton97.h"

#include "ui/widgets/dock97.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// Width of the arrow part, used alike for resizing, hit testing and painting; the three must agree
// or clicks land on the wrong part.
constexpr int kComboArrow = 11;

// live counts the existing buttons. The timer has no parent: the first hover creates it and the
// destructor of the last button deletes it.
struct Shared {
    QTimer *timer = nullptr;
    TToolbarButton97 *hovered = nullptr;
    int live = 0;
};
Shared &shared()
{
    static Shared s;
    return s;
}

// Draws a one-pixel bevel lit from the top left; pushed swaps the two colours so that the area
// looks sunken.
void Edge(QPainter &p, const QRect &r, bool pushed, const QPalette &pal)
{
    const QColor light = pal.color(QPalette::Light), dark = pal.color(QPalette::Dark);
    p.setPen(pushed ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pushed ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

} // namespace

QImage MakeDisabledGlyph(const QImage &up, QColor transparent, bool oldStyle, QColor highlight, QColor shadow)
{
    const QImage src = up.convertToFormat(QImage::Format_ARGB32);
    QImage out(src.width() + 1, src.height() + 1, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    auto inShape = [&](int x, int y) {
        const QRgb c = src.pixel(x, y);
        // Alpha is forced to opaque on both sides, so the comparison with the transparent colour
        // looks at red, green and blue alone.
        if (qAlpha(c) == 0 || (c | 0xFF000000u) == (transparent.rgb() | 0xFF000000u))
            return false;
        if (oldStyle)
            return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0;
        // White and silver belong to the background of a classic glyph.
        const QRgb rgb = c & 0xFFFFFFu;
        return rgb != 0xFFFFFFu && rgb != 0xC0C0C0u;
    };
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (inShape(x, y))
                out.setPixel(x + 1, y + 1, highlight.rgba());
    // This pass comes second so that the shadow wins where both colours fall on one pixel. With
    // shape pixels at (3,3) and (4,4), the highlight lands on (4,4) and (5,5), then the shadow on
    // (3,3) and (4,4), leaving the highlight visible at (5,5).
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (inShape(x, y))
                out.setPixel(x, y, shadow.rgba());
    return out;
}

TToolbarButton97::TToolbarButton97(QWidget *parent) : QWidget(parent)
{
    resize(23, 22);
    // Moves must arrive with no button held, because mouseMoveEvent uses them to call Enter.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    ++shared().live;
}

TToolbarButton97::~TToolbarButton97()
{
    Shared &s = shared();
    // The shared record must not keep pointing at a destroyed button, since the next timer tick
    // would call Leave on it.
    if (s.hovered == this) {
        s.hovered = nullptr;
        if (s.timer)
            s.timer->stop();
    }
    if (--s.live == 0) {
        delete s.timer;
        s.timer = nullptr;
    }
}

TToolbarButton97 *TToolbarButton97::Hovered() { return shared().hovered; }

void TToolbarButton97::SetGlyph(const QPixmap &strip)
{
    m_glyph = strip;
    // An 80 by 16 strip gives 5 pictures; a 96 by 16 strip would give 6, more than there are
    // states, and counts as 1. A width that is no multiple of the height, or an empty strip,
    // leaves the earlier count alone.
    if (strip.height() != 0 && strip.width() % strip.height() == 0) {
        const int n = strip.width() / strip.height();
        m_numGlyphs = n >= 1 && n <= 5 ? n : 1;
    }
    for (QPixmap &c : m_cache)
        c = QPixmap();
    update();
}

void TToolbarButton97::SetNumGlyphs(int n)
{
    // StateImage divides the strip's width by this count, so it must not become 0.
    m_numGlyphs = std::clamp(n, 1, 5);
    for (QPixmap &c : m_cache)
        c = QPixmap();
    update();
}

void TToolbarButton97::SetOldDisabledStyle(bool on)
{
    m_oldDisabledStyle = on;
    for (QPixmap &c : m_cache)
        c = QPixmap();
    update();
}

void TToolbarButton97::SetCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TToolbarButton97::SetDropdownCombo(bool on)
{
    // Without this test a repeated call would widen or narrow the button again. Switching on takes
    // a width of 23 to 34, and switching off brings it back to 23.
    if (on == m_combo)
        return;
    m_combo = on;
    resize(on ? width() + kComboArrow : (width() < 12 ? 1 : width() - kComboArrow), height());
    update();
}

void TToolbarButton97::SetGroupIndex(int index)
{
    m_groupIndex = index;
    TellGroup();
}

void TToolbarButton97::SetAllowAllUp(bool on)
{
    m_allowAllUp = on;
    TellGroup();
}

void TToolbarButton97::SetDown(bool down)
{
    // A button outside any group cannot latch, so a request to go down is turned into one to go
    // up.
    if (m_groupIndex == 0)
        down = false;
    // The latched button of a group stays down when clicked again unless m_allowAllUp is set; it
    // is otherwise released by a sibling going down.
    if (down == m_down || (m_down && !down && !m_allowAllUp))
        return;
    m_down = down;
    m_state = down ? tbsExclusive : tbsUp;
    update();
    if (down)
        TellGroup();
}

// Brings direct siblings with the same group index into line: if this button is down they go up,
// and they take over its m_allowAllUp. The fields are written directly because SetDown would
// refuse to release a latched button while m_allowAllUp is off.
void TToolbarButton97::TellGroup()
{
    if (m_groupIndex == 0 || !parentWidget())
        return;
    for (auto *b : parentWidget()->findChildren<TToolbarButton97 *>(Qt::FindDirectChildrenOnly)) {
        if (b == this || b->m_groupIndex != m_groupIndex)
            continue;
        if (b->m_down && m_down) {
            b->m_down = false;
            b->m_state = tbsUp;
            b->update();
        }
        b->m_allowAllUp = m_allowAllUp;
    }
}

QPixmap TToolbarButton97::StateImage(TToolbarButtonState state)
{
    QPixmap &cached = m_cache[state];
    if (!cached.isNull() || m_glyph.isNull())
        return cached;
    const int w = m_glyph.width() / m_numGlyphs, h = m_glyph.height();
    const QImage strip = m_glyph.toImage();
    // The bottom left pixel of the strip names the transparent colour for every picture in it.
    const QColor transparent = strip.pixelColor(0, h - 1);
    auto cell = [&](int index) {
        QImage img = strip.copy(index * w, 0, w, h).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == transparent.rgba())
                    img.setPixel(x, y, qRgba(0, 0, 0, 0));
        return img;
    };
    // The enum value is the picture's place in the strip. With 3 pictures, latched (3) and hot (4)
    // fall back to picture 0; disabled gets a generated picture when the strip has just one.
    if (state == tbsDisabled && m_numGlyphs < 2)
        cached = QPixmap::fromImage(MakeDisabledGlyph(cell(0), transparent, m_oldDisabledStyle,
                                                      palette().color(QPalette::Light), palette().color(QPalette::Dark)));
    else
        cached = QPixmap::fromImage(cell(int(state) < m_numGlyphs ? int(state) : 0));
    return cached;
}

QPoint TToolbarButton97::MenuPoint(bool *rightAligned) const
{
    *rightAligned = false;
    TDock97 *dock = nullptr;
    // The nearest tool window among the ancestors decides; with none, or with one that is not
    // docked, the menu opens below the button.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *t = qobject_cast<TCustomToolWindow97 *>(w)) {
            dock = t->DockedTo();
            break;
        }
    if (dock && dock->Position() == dpLeft)
        return mapToGlobal(QPoint(width(), 0));
    if (dock && dock->Position() == dpRight) {
        *rightAligned = true;
        return mapToGlobal(QPoint(0, 0));
    }
    return mapToGlobal(QPoint(0, height()));
}

// ---- hot tracking ----

void TToolbarButton97::CheckHovered()
{
    Shared &s = shared();
    // Timer tick: drops the highlight once the cursor is over another widget. While the button is
    // held down Leave does nothing, so the tick simply tries again.
    if (s.hovered && QApplication::widgetAt(QCursor::pos()) != s.hovered)
        s.hovered->Leave();
}

void TToolbarButton97::Enter()
{
    Shared &s = shared();
    if (s.hovered == this)
        return;
    if (s.hovered)
        s.hovered->Leave();
    // The previous button has been told to leave by now, but no new one lights up while the
    // application is inactive.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    s.hovered = this;
    if (!s.timer) {
        s.timer = new QTimer;
        s.timer->setInterval(kHoverInterval);
        QObject::connect(s.timer, &QTimer::timeout, &TToolbarButton97::CheckHovered);
    }
    s.timer->start();
    // A disabled button is recorded as hovered, yet it neither lights up nor calls OnMouseEnter. A
    // latched button keeps its state, as just tbsUp turns into tbsHot.
    if (isEnabled() && !m_mouseIn) {
        m_mouseIn = true;
        if (m_state == tbsUp)
            m_state = tbsHot;
        update();
        if (OnMouseEnter)
            OnMouseEnter(this);
    }
}

void TToolbarButton97::Leave()
{
    Shared &s = shared();
    // While the mouse button is held neither branch runs, so the button stays hovered until
    // mouseReleaseEvent settles it. The second branch gives up the shared record for a button that
    // was not lit, such as a disabled one.
    if (isEnabled() && m_mouseIn && !m_mouseIsDown) {
        if (m_state == tbsHot || (m_state == tbsDown && !m_inClick))
            m_state = tbsUp;
        m_mouseIn = false;
        update();
        if (s.hovered == this) {
            if (s.timer)
                s.timer->stop();
            s.hovered = nullptr;
        }
        if (OnMouseExit)
            OnMouseExit(this);
    } else if (s.hovered == this && !m_mouseIsDown) {
        if (s.timer)
            s.timer->stop();
        s.hovered = nullptr;
    }
}

bool TToolbarButton97::event(QEvent *e)
{
    if (e->type() == QEvent::Leave)
        Leave();
    else if (e->type() == QEvent::Enter)
        Enter();
    return QWidget::event(e);
}

void TToolbarButton97::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange) {
        m_state = isEnabled() ? (m_down ? tbsExclusive : tbsUp) : tbsDisabled;
        m_mouseIn = false;
        update();
    }
    QWidget::changeEvent(e);
}

// ---- pressing ----

bool TToolbarButton97::InsideAt(QPoint p) const
{
    // The arrow part counts as outside, so releasing there does not click. With width 34 and a
    // menu, x from 0 to 22 is inside.
    const int right = width() - (m_combo && m_menu ? kComboArrow : 0);
    return p.x() >= 0 && p.x() < right && p.y() >= 0 && p.y() < height();
}

void TToolbarButton97::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        Enter();
        return;
    }
    if (!m_mouseIn) {
        m_mouseIn = true;
        if (OnMouseEnter)
            OnMouseEnter(this);
    }
    const QPoint p = event->position().toPoint();
    // Without the combo style the whole button opens the menu; with it, just the arrow part, from
    // x = 23 at width 34. Click reads this flag to choose between menu and click.
    m_menuIsDown = m_menu && (!m_combo || p.x() >= width() - kComboArrow);
    if (!m_down)
        m_state = tbsDown;
    update();
    if (m_menuIsDown) {
        Click();
        m_menuIsDown = false;
    } else {
        m_mouseIsDown = true;
    }
}

void TToolbarButton97::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_mouseIsDown) {
        if (rect().contains(event->position().toPoint()))
            Enter();
        return;
    }
    // Dragging out of a held button lifts it and dragging back presses it again; a latched one
    // does not change.
    const TToolbarButtonState s = m_down ? tbsExclusive : InsideAt(event->position().toPoint()) ? tbsDown : tbsUp;
    if (s != m_state) {
        m_state = s;
        update();
    }
}

void TToolbarButton97::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_mouseIsDown = false;
        Leave();
        return;
    }
    if (event->button() != Qt::LeftButton || !m_mouseIsDown)
        return;
    // Cleared before the calls below, because Leave ignores a button that is still held.
    m_mouseIsDown = false;
    const bool inside = InsideAt(event->position().toPoint());
    if (m_groupIndex != 0 && inside)
        SetDown(!m_down);
    // Taken from m_down after SetDown, which may have refused the change.
    m_state = m_down ? tbsExclusive : (inside ? tbsHot : tbsUp);
    update();
    if (inside)
        Click();
    else if (m_mouseIn && !rect().contains(event->position().toPoint()))
        Leave();
}

void TToolbarButton97::Click()
{
    m_inClick = true;
    if (!m_menu || (m_combo && !m_menuIsDown)) {
        if (OnClick)
            OnClick(this);
        Q_EMIT clicked();
    } else {
        if (m_state == tbsUp || m_state == tbsHot)
            m_state = tbsDown;
        // Painted at once, since exec does not return until the menu closes.
        repaint();
        bool right = false;
        QPoint at = MenuPoint(&right);
        QPointer<TToolbarButton97> self(this);
        if (right)
            at.rx() -= m_menu->sizeHint().width();
        m_menu->exec(at);
        if (!self)
            return;
    }
    m_inClick = false;
    if (m_state == tbsDown)
        m_state = m_down ? tbsExclusive : tbsUp;
    update();
}

// ---- painting ----

void TToolbarButton97::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    TToolbarButtonState state = isEnabled() ? (m_state == tbsDisabled ? (m_down ? tbsExclusive : tbsUp) : m_state) : tbsDisabled;
    const bool pressed = state == tbsDown || state == tbsExclusive;
    // A flat button has a bevel just while pressed, latched or under the mouse.
    const bool border = !m_flat || pressed || (m_mouseIn && state != tbsDisabled);
    QRect main = rect();
    if (m_combo && m_menu) {
        const QRect arrowPart(width() - kComboArrow, 0, kComboArrow - 1, height());
        if (border)
            Edge(p, arrowPart.adjusted(0, 0, -1, -1), pressed && m_menuIsDown, pal);
        main.setRight(width() - kComboArrow - 1);
        p.setPen(pal.color(QPalette::ButtonText));
        const int x = width() - 13, y = height() / 2 - 1;
        p.setBrush(pal.color(QPalette::ButtonText));
        p.drawPolygon(QPolygon({QPoint(x + 4, y), QPoint(x + 8, y), QPoint(x + 6, y + 2)}));
    }
    if (border)
        Edge(p, main.adjusted(0, 0, -1, -1), pressed && !m_menuIsDown, pal);
    // A latched button is dithered to set it off from one that is merely pressed; the dither goes
    // while the mouse is over it.
    if (state == tbsExclusive && !m_mouseIn)
        p.fillRect(main.adjusted(1, 1, -1, -1), QBrush(pal.color(QPalette::Light), Qt::Dense4Pattern));
    const QRect content = main.adjusted(1, 1, -1, -1).translated(pressed ? QPoint(1, 1) : QPoint());
    // Glyph left, text after it, centred as one block.
    const QPixmap img = m_displayMode == dmTextOnly ? QPixmap() : StateImage(state);
    const QSize g = img.isNull() ? QSize() : QSize(m_glyph.width() / m_numGlyphs, m_glyph.height());
    const bool drawText = m_displayMode != dmGlyphOnly && !m_caption.isEmpty();
    const QSize t = drawText ? p.fontMetrics().size(Qt::TextSingleLine, m_caption) : QSize();
    const QSize a = (m_menu && !m_combo) ? QSize(9, 3) : QSize();
    const int spacing = (g.isEmpty() || t.isEmpty()) ? 0 : 4;
    const int margin = (content.width() - (g.width() + t.width() + a.width() + spacing) + 1) / 2;
    int x = content.left() + margin;
    if (!img.isNull())
        p.drawPixmap(x, content.top() + (content.height() - g.height() + 1) / 2, img);
    x += g.width() + spacing;
    if (drawText) {
        const QRect tr(x, content.top() + (content.height() - t.height() + 1) / 2, t.width(), t.height());
        if (state == tbsDisabled) {
            p.setPen(pal.color(QPalette::Light));
            p.drawText(tr.translated(1, 1), Qt::AlignCenter, m_caption);
            p.setPen(pal.color(QPalette::Dark));
        } else {
            p.setPen(pal.color(QPalette::ButtonText));
        }
        p.drawText(tr, Qt::AlignCenter, m_caption);
        x += t.width();
    }
    if (!a.isEmpty()) {
        const int ay = g.isEmpty() ? content.top() + (content.height() - 3) / 2
                                   : content.top() + (content.height() - g.height() + 1) / 2 + (g.height() - 3) / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(pal.color(state == tbsDisabled ? QPalette::Dark : QPalette::ButtonText));
        p.drawPolygon(QPolygon({QPoint(x + 4, ay), QPoint(x + 8, ay), QPoint(x + 6, ay + 2)}));
    }
}
