/*
 * Draws a small picture preview window, a gradient strip, a two-colour bevelled panel and a
 * thumbnail tile built on that panel. Placement is worked out by free functions that touch no
 * widget, and the painting code applies the results. The panel setters store a value and ask for a
 * repaint, so all drawing happens in paintEvent. The tile shows a still pixmap or plays a GIF onto
 * a canvas it owns; each path that replaces the picture stops the running painter first, because
 * that painter holds pointers into the tile.
 */
#include "ui/widgets/displaycontrols.h"

#include "ui/widgets/multiimage.h"
#include "imaging/codec.h"
#include "imaging/gifimage.h"
#include "imaging/gifpainter.h"
#include "ui/widgets/rounding.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

// --- tooltip preview -----------------------------------------------------------------------------

QRect TooltipPreviewRect(int w, int h)
{
    // An empty or negative size gets the whole box, which also keeps zero out of the divisions
    // below.
    if (w <= 0 || h <= 0)
        return QRect(0, 0, 65, 65);
    if (w > 65 || h > 65) {
        const double sx = 65.0 / w, sy = 65.0 / h;
        if (sx > sy) {
            // The smaller scale wins, so the height limits here. For 100 x 200, sy is 0.325, the
            // scaled width 32.5 and the margin 16, giving columns 16 to 48. QRect's two-point form
            // includes both corners, hence the -1.
            const int margin = RoundHalfEven((65.0 - w * sy) / 2.0);
            return QRect(QPoint(margin, 0), QPoint(65 - margin - 1, 64));
        }
        const int margin = RoundHalfEven((65.0 - h * sx) / 2.0);
        return QRect(QPoint(0, margin), QPoint(64, 65 - margin - 1));
    }
    // Integer halves centre the picture on pixel 32: 10 x 20 starts at (27, 22), and a full 65 x
    // 65 starts at (0, 0).
    return QRect(32 - w / 2, 32 - h / 2, w, h);
}

QPoint TooltipPosition(const QPoint &point, const QSize &size, const QRect &screen)
{
    // QRect::right() is the last pixel inside, so the edge is right() + 1: on a 1920 wide screen a
    // 67 wide window asked for at 1900 moves to 1853. The clamp to zero comes last, so a window
    // larger than the screen shows its top left part.
    QPoint at = point;
    if (at.x() + size.width() > screen.right() + 1)
        at.setX(screen.right() + 1 - size.width());
    if (at.y() + size.height() > screen.bottom() + 1)
        at.setY(screen.bottom() + 1 - size.height());
    return {std::max(0, at.x()), std::max(0, at.y())};
}

TfrmTooltip::TfrmTooltip(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmTooltip"));
    // Showing the preview must not take the keyboard focus from the window being worked in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    pmimgPreview = new TPMultiImage(this);
    pmimgPreview->setObjectName(QStringLiteral("pmimgPreview"));
    pmimgPreview->setAccessibleName(QStringLiteral("Picture preview"));
    pmimgPreview->setFocusPolicy(Qt::NoFocus);
    // A picture that cannot be read shows no box over the editor: the preview stays as it was.
    pmimgPreview->OnImageError = [](TPMultiImage *, int, const QString &) {};
    pmimgPreview->hide();
}

void TfrmTooltip::ShowImagePreview(const QString &fileName, const QPoint &screenPoint)
{
    // SetImageName below replaces the control's picture, so picture, kind and size are kept to put
    // back when the file gives no image.
    const QImage before = pmimgPreview->Picture();
    const TGraphicKind kindBefore = pmimgPreview->GraphicKind();
    const QSize sizeBefore = pmimgPreview->size();
    pmimgPreview->SetAutoSize(true);
    pmimgPreview->SetStretch(false);
    pmimgPreview->SetImageName(fileName);
    const QImage picture = pmimgPreview->Picture();
    if (picture.isNull()) {
        pmimgPreview->SetPicture(before, kindBefore);
        pmimgPreview->resize(sizeBefore);
        return;
    }
    QImage composed(65, 65, QImage::Format_RGB32);
    // The fill shows in the margins and through transparent parts of the picture, since the
    // composed image itself carries no alpha.
    composed.fill(palette().color(QPalette::Button));
    {
        QPainter p(&composed);
        p.drawImage(TooltipPreviewRect(picture.width(), picture.height()), picture);
    }
    pmimgPreview->SetBorderStyle(bsSingle);
    pmimgPreview->move(0, 0);
    pmimgPreview->SetPicture(composed);
    pmimgPreview->show();
    pmimgPreview->raise();
    // The window takes its size from the control only after border and composed picture are set;
    // TooltipPosition below needs this final size.
    resize(pmimgPreview->size());
    // screenAt gives null for a point outside every screen. The primary screen then sets the
    // limits, and with no screen at all a 65536 pixel square does.
    QScreen *screen = QGuiApplication::screenAt(screenPoint);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    move(TooltipPosition(screenPoint, size(), screen ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16)));
    show();
}

// --- gradient panel ------------------------------------------------------------------------------

QList<QColor> GradientColours(const QColor &l, const QColor &s)
{
    QList<QColor> out;
    for (int i = 0; i < 64; ++i) {
        // Weights i and 63 - i add up to 63, so both ends are exact. With light 255 and dark 160,
        // step 21 gives 53.33 + 170 = 223.
        auto mix = [i](int sc, int lc) { return int(std::lround(i * sc / 63.0 + (63 - i) * lc / 63.0)); };
        out << QColor(mix(s.red(), l.red()), mix(s.green(), l.green()), mix(s.blue(), l.blue()));
    }
    return out;
}

TGradPanel::TGradPanel(QWidget *parent) : QWidget(parent)
{
    ScreenDepth = [this] { return screen() ? screen()->depth() : 24; };
    // Painting reads the first colour and indexes all 64, so the list must be filled before the
    // first paint.
    BuildGradient();
}

void TGradPanel::BuildGradient()
{
    // The palette is read only here; after a palette change the strip keeps its old colours until
    // this runs again.
    m_colours = GradientColours(palette().color(QPalette::Light), palette().color(QPalette::Dark));
}

void TGradPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (ScreenDepth() <= 8) {
        p.fillRect(rect(), m_colours.first());
        return;
    }
    // One pixel per colour, stretched over the widget by drawImage: at 640 pixels wide each colour
    // covers about 10.
    QImage strip(64, 1, QImage::Format_RGB32);
    for (int i = 0; i < 64; ++i)
        strip.setPixel(i, 0, m_colours[i].rgb());
    p.drawImage(rect(), strip);
}

// --- colour panel --------------------------------------------------------------------------------

TColorPanel::TColorPanel(QWidget *parent) : QWidget(parent)
{
    // The colours are copied from the palette once, so later palette changes do not reach them.
    m_highlight = palette().color(QPalette::Light);
    m_shadow = palette().color(QPalette::Dark);
    m_color = palette().color(QPalette::Button);
}

void TColorPanel::SetHighlightColor(const QColor &c)
{
    m_highlight = c;
    update();
}

void TColorPanel::SetShadowColor(const QColor &c)
{
    m_shadow = c;
    update();
}

void TColorPanel::SetBevelOuter(TPanelBevel b)
{
    m_outer = b;
    update();
}

void TColorPanel::SetBevelInner(TPanelBevel b)
{
    m_inner = b;
    update();
}

void TColorPanel::SetBevelWidth(int n)
{
    m_bevelWidth = n;
    update();
}

void TColorPanel::SetBorderWidth(int n)
{
    m_borderWidth = n;
    update();
}

void TColorPanel::SetCaption(const QString &caption)
{
    m_caption = caption;
    setAccessibleName(caption);
    update();
}

void TColorPanel::SetAlignment(Qt::Alignment a)
{
    m_alignment = a;
    update();
}

void TColorPanel::SetColor(const QColor &c)
{
    m_color = c;
    update();
}

void TColorPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    // Each pass draws a one pixel frame and shrinks the shared rectangle r, so whatever is painted
    // next lands inside it. A tile of 97 x 108 with a bevel width of 2 is left with 93 x 104.
    auto bevel = [&](TPanelBevel b) {
        if (b == bvNone)
            return;
        const QColor tl = b == bvLowered ? m_shadow : m_highlight;
        const QColor br = b == bvLowered ? m_highlight : m_shadow;
        for (int k = 0; k < m_bevelWidth; ++k) {
            p.setPen(tl);
            // The top and left lines stop one pixel short, which leaves the top right and bottom
            // left corners to the other colour.
            p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
            p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
            p.setPen(br);
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            r.adjust(1, 1, -1, -1);
        }
    };
    bevel(m_outer);
    // The border is filled before the inner bevel is drawn, because that bevel starts inside it.
    if (m_borderWidth > 0) {
        p.fillRect(r, m_color);
        r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    }
    bevel(m_inner);
    p.fillRect(r, m_color);
    if (!m_caption.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        const int h = p.fontMetrics().height(); // the height of a line (the letter "W")
        // Only the horizontal part of the alignment is used. The line is centred by hand: a height
        // of 14 in a face of 20 starts 3 pixels down.
        const QRect line(r.left(), r.top() + (r.height() - h) / 2, r.width(), h);
        p.drawText(line, int((m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextExpandTabs),
                   m_caption);
    }
}

// --- thumbnail tile ------------------------------------------------------------------------------

namespace {

// A sunken one pixel frame, dark above and left, light below and right. It leaves its inside
// unpainted for the picture label that lies over it.
class TileBevel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
};

} // namespace

TThumbNailButton::TThumbNailButton(QWidget *parent) : TColorPanel(parent)
{
    setGeometry(112, 8, 97, 108);
    SetBevelWidth(2);
    // Created before the picture so that it stacks below it. The 70 x 70 picture at (14, 8) leaves
    // one pixel of this 72 x 72 frame showing on each side.
    m_bevel = new TileBevel(this);
    m_bevel->setGeometry(13, 7, 72, 72);
    m_picture = new QLabel(this);
    m_picture->setGeometry(14, 8, 70, 70);
    m_picture->setAlignment(Qt::AlignCenter);
    m_label = new QLabel(QStringLiteral("lblFileName"), this);
    m_label->setGeometry(5, 85, 88, 13);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // These children cover most of the tile and receive the mouse there, so their releases are
    // watched through eventFilter.
    for (QWidget *w : {m_bevel, static_cast<QWidget *>(m_picture), static_cast<QWidget *>(m_label)})
        w->installEventFilter(this);
    setAccessibleName(QStringLiteral("Thumbnail"));
}

void TThumbNailButton::SetFileName(const QString &fileName)
{
    m_fileName = fileName;
    m_label->setText(QFileInfo(fileName).fileName());
    m_label->setToolTip(fileName);
    m_bevel->setToolTip(fileName);
    setAccessibleName(QFileInfo(fileName).fileName());
}

QPixmap TThumbNailButton::ThumbNail() const { return m_picture->pixmap(); }

// The painter was given the addresses of m_painter and m_canvas, so it is stopped while both still
// exist.
TThumbNailButton::~TThumbNailButton() { StopAnimation(); }

void TThumbNailButton::SetThumbNail(const QPixmap &bitmap)
{
    // Without this the next frame of a playing GIF would overwrite the new bitmap.
    StopAnimation();
    m_picture->setPixmap(bitmap);
}

void TThumbNailButton::StopAnimation()
{
    // The painters stop before the image that runs them is freed. Clearing m_painter is what makes
    // Animating() false.
    if (m_gif)
        m_gif->StopAllPainters();
    m_painter = nullptr;
    m_gif.reset();
}

// Returns false when no picture could be read. The animation has stopped by then, but the label
// keeps the pixmap it had.
bool TThumbNailButton::LoadImageFromFile(const QString &fileName)
{
    StopAnimation();
    // The suffix alone picks the GIF path, in upper or lower case; the file's content is not
    // looked at.
    if (QFileInfo(fileName).suffix().compare(QLatin1StringView("gif"), Qt::CaseInsensitive) == 0) {
        auto gif = std::make_unique<TGIFImage>();
        try {
            gif->LoadFromFile(fileName);
        } catch (const Exception &) {
            return false;
        }
        // The frames are played onto a picture of the logical screen, which the tile shows stretched;
        // one frame is shown as it is, and of a screen too large to play on the first frame.
        int frames = 0;
        for (int i = 0; i < gif->Count(); ++i)
            frames += gif->Frames(i)->Empty() ? 0 : 1;
        // The product is taken in 64 bits: 65535 x 65535 is more than an int can hold.
        const bool fits = gif->Width() > 0 && gif->Height() > 0 && qint64(gif->Width()) * gif->Height() <= kCodecFreePixels;
        if (frames <= 1 || !fits) {
            QImage still;
            try {
                // No usable frame leaves the image null, as does an exception while building it,
                // and both end in the false below.
                still = frames == 0 ? QImage() : fits ? gif->AsBitmap() : gif->Frames(0)->Bitmap();
            } catch (const Exception &) {
            }
            if (still.isNull())
                return false;
            m_picture->setScaledContents(true);
            m_picture->setPixmap(QPixmap::fromImage(still));
            return true;
        }
        // The image and canvas become members because the painter keeps using them after this call
        // returns. The canvas gets its final size before its address is handed over.
        m_gif = std::move(gif);
        m_canvas = QImage(m_gif->Width(), m_gif->Height(), QImage::Format_RGB32);
        m_canvas.fill(palette().color(QPalette::Window));
        m_picture->setScaledContents(true);
        TGIFPainter *painter = m_gif->StartPainter(&m_painter, &m_canvas, TGIFPaintFlags(kGIFDefaultPaintFlags | gpRepeatForever),
                                                   m_canvas.rect());
        if (painter) {
            // Connected before Start so that no painted frame is missed. Each one copies the
            // canvas into the label.
            connect(painter, &TGIFPainter::Painted, this, [this] { m_picture->setPixmap(QPixmap::fromImage(m_canvas)); });
            painter->Start();
        }
        // Shows the canvas at once, which also covers the case where no painter was returned.
        m_picture->setPixmap(QPixmap::fromImage(m_canvas));
        return true;
    }
    QImageReader reader(fileName);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    m_picture->setScaledContents(true);
    m_picture->setPixmap(QPixmap::fromImage(image));
    return true;
}

bool TThumbNailButton::eventFilter(QObject *watched, QEvent *event)
{
    // The point passed on is relative to the child that was hit, not to the tile. The event is not
    // consumed here; the base class decides.
    if (event->type() == QEvent::MouseButtonRelease && OnMouseUp) {
        auto *me = static_cast<QMouseEvent *>(event);
        OnMouseUp(this, me->button(), me->modifiers(), me->position().toPoint());
    }
    return TColorPanel::eventFilter(watched, event);
}

void TThumbNailButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), event->position().toPoint());
    TColorPanel::mouseReleaseEvent(event);
}
