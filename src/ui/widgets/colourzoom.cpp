/*
 * Grabs a rectangle of the screen on a timer and on mouse drags, enlarges it and reports the
 * colour of the enlarged pixel under the cursor through a callback. Magnify turns the last client
 * point into a source rectangle and stores the picture that paintEvent draws and mouseMoveEvent
 * reads. Until a first grab succeeds, the view shows a two-picture how-to animation instead. Flags
 * carry the gesture from the drag, through the armed sample cursor, to the click that accepts the
 * dialog.
 */
#include "ui/widgets/colourzoom.h"

#include "platform/dialogs.h"
#include "platform/registry.h"
#include "ui/common/formposition.h"
#include "ui/common/glyphs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <qdrawutil.h>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kBevel = 2;

// One of the two mouse pictures of the how-to animation (62 x 87): a mouse with its buttons
// released, or with the left button pressed.
QImage mousePicture(bool pressed)
{
    QImage image(62, 87, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(230, 230, 230));
    p.drawRoundedRect(QRectF(6, 10, 50, 72), 24, 24);
    p.drawLine(QPointF(31, 10), QPointF(31, 40));
    p.drawLine(QPointF(6, 40), QPointF(56, 40));
    if (pressed) {
        p.setBrush(QColor(90, 90, 200));
        QPainterPath left;
        left.moveTo(31, 10);
        left.lineTo(31, 40);
        left.lineTo(7, 40);
        left.cubicTo(7, 20, 15, 10, 31, 10);
        p.drawPath(left);
    }
    p.drawLine(QPointF(31, 10), QPointF(31, 0));
    return image;
}

// The dotted frame shown on the screen around the magnified area.
class TScreenFrame : public QWidget {
public:
    // The drag goes on in the zoom window while this frame moves over the screen, so the frame
    // must take neither mouse input nor activation.
    TScreenFrame()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

// The point is centred first and the rectangle is then pushed back from the edges. For a 176 x 180
// view at zoom 2 on a 1920 x 1080 screen, the point (1900, 30) asks for 88 x 90 from (1856, -15)
// and gets it from (1832, 0). A zoom below 1 counts as 1, which also rules out a division by zero.
QRect MagnifierSourceRect(QPoint screenPoint, QSize view, int zoom, QSize screen)
{
    zoom = std::max(1, zoom);
    const int sw = view.width() / zoom, sh = view.height() / zoom;
    int left = std::max(0, screenPoint.x() - sw / 2);
    int top = std::max(0, screenPoint.y() - sh / 2);
    if (left + sw > screen.width())
        left = screen.width() - sw;
    if (top + sh > screen.height())
        top = screen.height() - sh;
    return {left, top, sw, sh};
}

TfrmZoom::TfrmZoom(QWidget *picker) : QDialog(picker)
{
    setObjectName(u"frmZoom"_s);
    setWindowTitle(u"Zoom"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    auto *menu = new QMenuBar(this);
    QMenu *help = menu->addMenu(u"&Help"_s);
    help->setObjectName(u"mnuHelp"_s);
    help->addAction(u"&How To Use"_s, this, [this] {
        // Changing a window flag hides the window in Qt, so each change is followed by show().
        // Stay-on-top is dropped meanwhile so that this window does not cover the message box.
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        show();
        MessageDlg(HowToText(), mtInformation, mbOK);
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        show();
    })->setObjectName(u"mnuHowToUse"_s);
    m_menuBar = menu;

    trZoom = new QSlider(Qt::Vertical, this);
    trZoom->setObjectName(u"trZoom"_s);
    trZoom->setRange(1, 16);
    // Set before valueChanged is connected, so this first value neither calls Magnify nor needs
    // tmrDelayed, which does not exist yet.
    trZoom->setValue(2);
    trZoom->setTickPosition(QSlider::TicksLeft);
    trZoom->setTickInterval(1);
    trZoom->setInvertedAppearance(true);
    trZoom->setFocusPolicy(Qt::NoFocus);
    lblHowTo = new QLabel(u"Hold the left mouse button down on this window then drag to the area you want to magnify"_s, this);
    lblHowTo->setObjectName(u"lblHowTo"_s);
    lblHowTo->setWordWrap(true);
    lblHowTo->setAlignment(Qt::AlignCenter);
    lblHowTo->resize(150, 65);
    lblHowTo->installEventFilter(this);
    lblHowTo->setMouseTracking(true);
    tmrRefresh = new QTimer(this);
    tmrRefresh->setInterval(200);
    tmrDelayed = new QTimer(this);
    tmrDelayed->setInterval(1000);
    connect(tmrRefresh, &QTimer::timeout, this, [this] { Magnify(-1, -1, false); });
    connect(tmrDelayed, &QTimer::timeout, this, [this] { delayedTick(); });
    connect(trZoom, &QSlider::valueChanged, this, [this] {
        Magnify(-1, -1, true);
        tmrDelayed->start();
    });
    GrabScreen = [](QRect area) {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage() : QImage();
    };
    resize(211, 223);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(105, 111));
    tmrRefresh->start();
    tmrDelayed->start();
}

TfrmZoom::~TfrmZoom()
{
    // The frame is created without a parent that would delete it. The pointer is null when no
    // frame was ever needed, which delete accepts.
    delete m_frame;
}

QString TfrmZoom::HowToText()
{
    return u"The Color Picker's Zoom Window allows you to magnify an area of the screen "_s
        + u"and easily select a pixel who's color you wish to use."_s + u"\r\n\r\n"_s
        + u"To magnify an area of the screen simply put the cursor over the zoom window and hold down the left mouse button "_s
        + u"and drag the cursor to the area of interest.  Make sure you keep the button "_s
        + u"held down while moving or the zoom window will not magnify the area you want."_s + u"\r\n\r\n"_s
        + u"Once you have the appropriate area visible in the zoom window let go of the mouse "_s
        + u"button and point the mouse back at the zoom window.  Find your color and click on it - that's all it takes !"_s
        + u"\r\n\r\n"_s + u"The slider bar on the side of the zoom window controls the level of magnification."_s;
}

QRect TfrmZoom::ViewArea() const
{
    // At the initial size of 211 x 223 the slider starts at x = 181, so the view is 178 - 2 = 176
    // pixels wide. This relies on resizeEvent having placed the slider and the menu bar.
    const int right = trZoom->x() - 3;
    const int top = m_menuBar->height() + kBevel;
    return {kBevel, top, right - kBevel, height() - 2 - top};
}

void TfrmZoom::Magnify(int x, int y, bool withFrame)
{
    // Hiding the window does not stop tmrRefresh, so its ticks still arrive here and must do
    // nothing.
    if (!isVisible() || !m_shown)
        return;
    if (x == -1)
        x = m_last.x();
    if (y == -1)
        y = m_last.y();
    // Kept in client coordinates, so the repeated grabs of tmrRefresh follow the window when it is
    // moved.
    m_last = {x, y};
    const QRect view = ViewArea();
    const QPoint screenPoint = mapToGlobal(QPoint(x, y));
    QScreen *screen = QGuiApplication::screenAt(screenPoint);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1, 1);
    const QRect source = MagnifierSourceRect(screenPoint, view.size(), trZoom->value(), screenSize);
    // The window never magnifies itself.
    if (source.intersects(frameGeometry()))
        return;
    // The old frame may lie inside the new area and would be grabbed with it. Hiding it also lets
    // showFrame(true) below set the new geometry, since that call returns early while the frame is
    // visible.
    if (withFrame)
        showFrame(false);
    const QImage grabbed = GrabScreen ? GrabScreen(source.adjusted(1, 1, -1, -1)) : QImage();
    if (!grabbed.isNull()) {
        // Fast scaling repeats whole source pixels. Smooth scaling would blend neighbours, and
        // mouseMoveEvent would then report colours that are not on the screen.
        m_view = grabbed.convertToFormat(QImage::Format_RGB32)
                     .scaled(view.width() - 1, view.height() - 1, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        m_drawn = true;
        lblHowTo->hide();
    }
    m_source = source;
    if (withFrame)
        showFrame(true);
    update();
}

void TfrmZoom::showFrame(bool on)
{
    if (on == (m_frame && m_frame->isVisible()))
        return;
    if (!on) {
        m_frame->hide();
        return;
    }
    if (m_source.isEmpty())
        return;
    if (!m_frame)
        m_frame = new TScreenFrame;
    // One pixel outside the source, so that a timer refresh, which leaves a visible frame up, does
    // not take it into the picture.
    m_frame->setGeometry(m_source.adjusted(-1, -1, 1, 1));
    m_frame->show();
}

// Before the first picture this flips the animation every second and keeps running. Afterwards its
// first tick hides the frame and stops the timer, so a zoom change or a resize, which restarts it,
// shows the frame for about a second.
void TfrmZoom::delayedTick()
{
    if (m_drawn) {
        showFrame(false);
        tmrDelayed->stop();
        return;
    }
    m_pressedPicture = !m_pressedPicture;
    update();
}

void TfrmZoom::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const QRect view = ViewArea();
    qDrawShadePanel(&p, view.adjusted(-kBevel, -kBevel, kBevel, kBevel), palette(), true, kBevel);
    if (m_drawn) {
        p.drawImage(view.topLeft(), m_view);
        return;
    }
    const QImage picture = mousePicture(m_pressedPicture);
    const int left = view.left() + (view.width() - picture.width()) / 2;
    p.drawImage(left, 10, picture);
    lblHowTo->move(view.left() + (view.width() - lblHowTo->width()) / 2, picture.height() + 15);
    lblHowTo->show();
}

void TfrmZoom::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_shown = true;
    tmrRefresh->start();
}

void TfrmZoom::hideEvent(QHideEvent *event)
{
    unsetCursor();
    setCursor(Qt::CrossCursor);
    m_sampleCursor = false;
    if (m_reg)
        SaveFormPosition(*m_reg, this, u"Color Picker Zoom"_s);
    releaseMouse();
    showFrame(false);
    QDialog::hideEvent(event);
}

void TfrmZoom::closeEvent(QCloseEvent *event)
{
    showFrame(false);
    QDialog::closeEvent(event);
}

void TfrmZoom::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_menuBar->setGeometry(0, 0, width() - 30, m_menuBar->sizeHint().height());
    trZoom->setGeometry(width() - 30, 0, 30, height());
    Magnify(-1, -1, true);
    tmrDelayed->start();
}

void TfrmZoom::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    grabMouse();
    tmrRefresh->stop();
    m_dragging = true;
}

void TfrmZoom::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // A press that moves counts as a drag and disarms picking, so the click that picks must be
    // made without moving.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        m_sampleCursor = false;
        m_magnifyShown = true;
        setCursor(kv::ui::ScreenCursor(kv::ui::crMagnify));
        Magnify(at.x(), at.y(), true);
        return;
    }
    if (!m_drawn)
        return;
    // The first move without the button after a drag arms picking. A drag released outside the
    // window depends on this, because mouseReleaseEvent makes no click of it.
    if (m_magnifyShown) {
        m_magnifyShown = false;
        m_sampleCursor = true;
        setCursor(kv::ui::ScreenCursor(kv::ui::crSample));
    }
    const QPoint inView = at - ViewArea().topLeft();
    if (!m_view.rect().contains(inView))
        return;
    // A pixel of red 255, green 128 and blue 0 gives 255 + 256 * 128 = 33023, which is $000080FF.
    m_colour = TColor(qRed(m_view.pixel(inView)) + 256 * qGreen(m_view.pixel(inView))
                      + 65536 * qBlue(m_view.pixel(inView)));
    if (OnColour)
        OnColour(m_colour);
}

void TfrmZoom::mouseReleaseEvent(QMouseEvent *event)
{
    releaseMouse();
    const bool wasDragging = m_dragging;
    m_dragging = false;
    tmrRefresh->start();
    showFrame(false);
    if (event->button() == Qt::LeftButton && wasDragging && rect().contains(event->position().toPoint()))
        click(event->position().toPoint());
}

// The point is not used: the colour is the one stored by the last move over the picture.
void TfrmZoom::click(QPoint)
{
    if (OnColour && m_drawn)
        OnColour(m_colour);
    if (m_sampleCursor) {
        hide();
        accept();
        return;
    }
    // The click that ends a drag arms the sample cursor; the next one picks.
    m_sampleCursor = true;
    setCursor(kv::ui::ScreenCursor(kv::ui::crSample));
}

void TfrmZoom::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QDialog::keyReleaseEvent(event);
}

bool TfrmZoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lblHowTo) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The label lies over the view, and drags may start on it. Its local position is
            // shifted into window coordinates: with the label at (15, 102), a press at (10, 5)
            // arrives as (25, 107).
            QMouseEvent moved(mouse->type(), mouse->position() + lblHowTo->pos(), mouse->globalPosition(),
                              mouse->button(), mouse->buttons(), mouse->modifiers());
            QApplication::sendEvent(this, &moved);
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
