// Rendering GIF frames into bitmaps: plain through the colour table, or dithered into the web
// palette, with the transparency mask built in the same pass; placing and drawing frames; the
// image's own bitmap and palette.

#include "imaging/gifimage.h"
#include "imaging/gifpainter.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// The provider lives in a function-local static, so it is built on first use and can be set even
// while other statics are still being constructed. It stays empty until one is set.
std::function<int()> &depthProvider()
{
    static std::function<int()> provider;
    return provider;
}

// The colours a frame's pixel values stand for: the active table, padded with black so that any
// byte value has a colour. A file with no colour table at all is shown in grey levels.
QList<QRgb> frameColours(const TGIFSubImage &frame)
{
    const TGIFColorMap &table = frame.ActiveColorTable();
    QList<QRgb> colours = table.ToRgbList();
    if (colours.isEmpty()) {
        colours.resize(256);
        for (int i = 0; i < 256; ++i)
            colours[i] = qRgb(i, i, i);
        return colours;
    }
    // The resize only adds black at the end: a table of 16 colours keeps them at 0 to 15 and gets
    // 240 black entries. The renderers index this list with raw pixel bytes and do no range check
    // of their own.
    colours.resize(256, qRgb(0, 0, 0));
    return colours;
}

QList<QRgb> greyPalette()
{
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[i] = qRgb(i, i, i);
    return colours;
}

// Nearest whole number, halves to the even neighbour.
int nearestEven(double v) { return int(std::nearbyint(v)); }

// Turns a channel value into one of the six cube levels, 51 apart: 130 / 51 is 2.55, so level 3,
// shown as 153. The bounds matter because diffused errors push values outside 0 to 255; 290 would
// round to level 6 and is held to 5.
int webLevel(int value) { return qBound(0, nearestEven(value / 51.0), 5); }

// The product is formed in double, so large coordinates can not overflow an int. Halves round away
// from zero (5 * 3 / 2 gives 8), unlike nearestEven, and a zero divisor gives -1.
int muldiv(int a, int b, int c) { return c == 0 ? -1 : int(std::lround(double(a) * b / c)); }

} // namespace

void SetGIFDisplayDepthProvider(std::function<int()> provider) { depthProvider() = std::move(provider); }

// A provider set by the program decides first, then the primary screen's depth. The cast guards
// programs that run without a GUI application; these count as not paletted.
bool GIFDisplayIsPaletted()
{
    if (depthProvider())
        return depthProvider()() <= 8;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        return QGuiApplication::primaryScreen()->depth() <= 8;
    return false;
}

// The loop order fixes the index of each colour as r * 36 + g * 6 + b, and RenderDithered writes
// its pixels by that same formula. Levels 5, 2, 0 (255, 102, 0) sit at index 192. Changing one
// side alone would scramble the colours.
QList<QRgb> GIFWebPalette()
{
    QList<QRgb> colours;
    colours.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                colours.append(qRgb(r * 51, g * 51, b * 51));
    return colours;
}

// Dithering alone selects the web palette everywhere; with gpDitherOnPaletteDisplay set as well,
// it does so only when the display is paletted.
bool TGIFImage::UsesWebPalette() const
{
    return (m_paintFlags & gpDither) && (!(m_paintFlags & gpDitherOnPaletteDisplay) || GIFDisplayIsPaletted());
}

// Renders on first demand and keeps the result; an empty frame yields a null image. The caller
// gets a reference to the member itself, so a later render through HasMask changes what it refers
// to.
const QImage &TGIFSubImage::Bitmap()
{
    if (m_bitmap.isNull() && !Empty()) {
        m_image->Progress(this, GIFProgressStage::Starting, 0, false, u"Rendering..."_s);
        try {
            if (m_image->UsesWebPalette())
                RenderDithered();
            else
                RenderPlain();
        } catch (...) {
            // A failed rendering leaves no half-made bitmap behind, so the next call tries again.
            // Ending is still reported, at 0 percent, to close the Starting report before the
            // exception goes on.
            m_bitmap = QImage();
            m_image->Progress(this, GIFProgressStage::Ending, 0, m_image->PaletteModified, u"Rendering..."_s);
            throw;
        }
        m_image->Progress(this, GIFProgressStage::Ending, 100, m_image->PaletteModified, u"Rendering..."_s);
    }
    return m_bitmap;
}

// The mask is only made during a render. If one is still pending although a bitmap exists, that
// bitmap is dropped to force another pass; the renderers clear m_maskPending, so this does not
// repeat on each call.
bool TGIFSubImage::HasMask()
{
    if (m_maskPending && m_transparent) {
        m_bitmap = QImage();
        Bitmap();
    }
    return !m_mask.isNull();
}

namespace {

// Collects the mask bits of one rendering; a set bit is a transparent pixel.
struct MaskBuilder {
    QImage bits;
    // Minus one means that no mask is being collected. The render loops test for it before
    // comparing pixels.
    int index = -1;
    bool any = false;

    void begin(int width, int height, int transparentIndex)
    {
        index = transparentIndex;
        bits = QImage(width, height, QImage::Format_Mono);
        bits.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        bits.fill(0);
    }
    void set(int x, int y)
    {
        // Format_Mono keeps the leftmost pixel in the highest bit: x = 10 lands in byte 1 with bit
        // 0x20.
        bits.scanLine(y)[x >> 3] |= uchar(0x80 >> (x & 7));
        any = true;
    }
};

} // namespace

// Pixel values are copied unchanged, and the colour table gives them their meaning. Rows are
// copied one by one because m_pixels is packed at m_width bytes a row, while QImage pads its scan
// lines to four bytes.
void TGIFSubImage::RenderPlain()
{
    QImage bitmap(m_width, m_height, QImage::Format_Indexed8);
    bitmap.setColorTable(frameColours(*this));
    MaskBuilder mask;
    if (m_maskPending && m_transparent && m_graphicControl)
        mask.begin(m_width, m_height, m_graphicControl->TransparentIndex());
    m_maskPending = false;
    for (int y = 0; y < m_height; ++y) {
        const uchar *row = m_pixels.data() + size_t(y) * m_width;
        std::memcpy(bitmap.scanLine(y), row, m_width);
        if (mask.index >= 0)
            for (int x = 0; x < m_width; ++x)
                if (row[x] == mask.index)
                    mask.set(x, y);
        if (y % 32 == 0)
            m_image->Progress(this, GIFProgressStage::Running, y * 100 / m_height, false, u"Rendering..."_s);
    }
    m_bitmap = bitmap;
    // There are three outcomes: transparent pixels were found and the new mask is stored; a mask
    // was collected but stayed blank, so an old one is dropped; or none was collected, and the
    // mask of an earlier rendering stays valid.
    if (mask.any)
        m_mask = mask.bits;
    else if (mask.index >= 0)
        m_mask = QImage();
}

// Floyd-Steinberg error diffusion into the 6 × 6 × 6 web cube, serpentine, in integers: errors are
// held scaled by 1024 and spread in sixteenths.
void TGIFSubImage::RenderDithered()
{
    QImage bitmap(m_width, m_height, QImage::Format_Indexed8);
    bitmap.setColorTable(GIFWebPalette());
    MaskBuilder mask;
    if (m_maskPending && m_transparent && m_graphicControl)
        mask.begin(m_width, m_height, m_graphicControl->TransparentIndex());
    m_maskPending = false;
    const QList<QRgb> colours = frameColours(*this);
    const int w = m_width;
    // One row of errors per channel for the current line and one for the line below. The two extra
    // cells take the errors that spill past the left and right edges, so column x is kept at x + 1
    // and the inner loop needs no edge tests.
    std::vector<int> current[3], next[3];
    for (int c = 0; c < 3; ++c) {
        current[c].assign(size_t(w) + 2, 0);
        next[c].assign(size_t(w) + 2, 0);
    }
    for (int y = 0; y < m_height; ++y) {
        // After the swap at the end of a row, next holds errors already used, so it is cleared
        // before new ones are added.
        for (int c = 0; c < 3; ++c)
            std::fill(next[c].begin(), next[c].end(), 0);
        // Even rows run left to right and odd rows right to left; dir turns the diffusion pattern
        // round with them, so "ahead" is always a pixel not yet visited.
        const bool forward = y % 2 == 0;
        const int dir = forward ? 1 : -1;
        const uchar *row = m_pixels.data() + size_t(y) * w;
        uchar *outRow = bitmap.scanLine(y);
        for (int i = 0; i < w; ++i) {
            const int x = forward ? i : w - 1 - i;
            const QRgb rgb = colours[row[x]];
            const int value[3] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
            // A transparent pixel gets its nearest web colour, but takes in no error and passes
            // none on. Otherwise a colour that is not seen would tint the visible pixels around
            // it.
            if (mask.index >= 0 && row[x] == mask.index) {
                mask.set(x, y);
                outRow[x] = uchar(webLevel(value[0]) * 36 + webLevel(value[1]) * 6 + webLevel(value[2]));
                continue;
            }
            int level[3];
            const size_t at = size_t(x) + 1;
            for (int c = 0; c < 3; ++c) {
                // With no error waiting, a value of 100 becomes level 2 (102) and leaves an error
                // of -2, held as -2048. It splits into -896 ahead, -384 below behind, -640 below
                // and -128 below ahead. The scale keeps these fractions, which would be lost in
                // whole colour steps, until they add up.
                const int v = value[c] + current[c][at] / 1024;
                level[c] = webLevel(v);
                const int error = (v - level[c] * 51) * 1024;
                current[c][size_t(int(at) + dir)] += error * 7 / 16;
                next[c][size_t(int(at) - dir)] += error * 3 / 16;
                next[c][at] += error * 5 / 16;
                next[c][size_t(int(at) + dir)] += error * 1 / 16;
            }
            outRow[x] = uchar(level[0] * 36 + level[1] * 6 + level[2]);
        }
        // The errors gathered for the line below become the current ones; swapping the vectors
        // avoids a copy.
        for (int c = 0; c < 3; ++c)
            std::swap(current[c], next[c]);
        if (y % 32 == 0)
            m_image->Progress(this, GIFProgressStage::Running, y * 100 / m_height, false, u"Rendering..."_s);
    }
    m_bitmap = bitmap;
    if (mask.any)
        m_mask = mask.bits;
    else if (mask.index >= 0)
        m_mask = QImage();
}

// The table of a rendered bitmap comes first, as it is what the pixels really index. After that
// come a palette already held, the web palette and the frame's own table.
QList<QRgb> TGIFSubImage::Palette()
{
    if (!m_bitmap.isNull() && !m_bitmap.colorTable().isEmpty())
        return m_bitmap.colorTable();
    if (m_paletteSet)
        return m_palette;
    if (m_image->UsesWebPalette()) {
        m_palette = GIFWebPalette();
        m_paletteSet = true;
        return m_palette;
    }
    // A palette taken from the image is not stored in the frame, so the next call asks the image
    // again and follows its changes.
    if (m_localColorTable.Count() == 0)
        return m_image->GetPalette();
    m_palette = m_localColorTable.ToRgbList();
    m_paletteSet = true;
    return m_palette;
}

void TGIFSubImage::SetPalette(const QList<QRgb> &palette)
{
    // Setting the palette already held returns before the image is marked as modified and before
    // Changed is sent.
    if (m_paletteSet && palette == m_palette)
        return;
    if (!m_bitmap.isNull() && m_bitmap.colorTable() != palette)
        m_bitmap = QImage();
    m_palette = palette;
    m_paletteSet = true;
    m_image->PaletteModified = true;
    Q_EMIT m_image->Changed();
}

// Scales both edges rather than position and size, so frames that touch still touch after
// rounding. On a screen 100 wide drawn 50 wide, a frame at 11 with width 10 covers 6 to 10, and
// one starting at 21 begins at 11. The minus one is for QRect's inclusive corners. A screen of
// zero size puts both edges at -1, which gives an empty rectangle.
QRect TGIFSubImage::FrameRect(const QRect &rect) const
{
    const int W = m_image->Width(), H = m_image->Height();
    const int rw = rect.width(), rh = rect.height();
    const int left = rect.left() + muldiv(m_left, rw, W);
    const int top = rect.top() + muldiv(m_top, rh, H);
    const int right = rect.left() + muldiv(m_left + m_width, rw, W);
    const int bottom = rect.top() + muldiv(m_top + m_height, rh, H);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TGIFSubImage::Draw(QPainter &canvas, const QRect &rect, bool transparent)
{
    const QRect target = FrameRect(rect);
    const QImage &bitmap = Bitmap();
    if (bitmap.isNull() || target.isEmpty())
        return;
    // HasMask is asked before the conversion because it may render the frame again to build the
    // mask; the pixels are then fetched afresh.
    if (transparent && m_transparent && HasMask()) {
        // Transparent pixels leave the destination as it was.
        QImage argb = Bitmap().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            // The mask is read with the same bit order in which MaskBuilder wrote it.
            const uchar *maskRow = m_mask.constScanLine(y);
            QRgb *row = reinterpret_cast<QRgb *>(argb.scanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (maskRow[x >> 3] & (0x80 >> (x & 7)))
                    row[x] = 0;
        }
        // The caller's painter gets its composition mode back afterwards.
        canvas.save();
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
        canvas.drawImage(target, argb);
        canvas.restore();
    } else {
        canvas.drawImage(target, bitmap);
    }
}

QList<QRgb> TGIFImage::GetPalette()
{
    // A frame with no table of its own asks the image, and the image may ask its first frame. The
    // flag turns such a circle into an exception instead of endless recursion.
    if (m_paletteBusy)
        throw GIFException(GIFError::NoColorTable);
    m_paletteBusy = true;
    // The destructor clears the flag on each return and also when an exception passes through.
    struct Release {
        bool &flag;
        ~Release() { flag = false; }
    } release{m_paletteBusy};
    if (m_cachedBitmap && !m_cachedBitmap->colorTable().isEmpty())
        return m_cachedBitmap->colorTable();
    if (m_paletteSet)
        return m_palette;
    if (UsesWebPalette()) {
        m_palette = GIFWebPalette();
        m_paletteSet = true;
        return m_palette;
    }
    if (GlobalColorTable().Count() > 0) {
        m_palette = GlobalColorTable().ToRgbList();
        m_paletteSet = true;
        return m_palette;
    }
    if (m_frames.empty())
        return {};
    // GIF allows a file with no colour table at all; it is shown in grey levels.
    if (m_frames[0]->ColorMap().Count() == 0)
        return greyPalette();
    return m_frames[0]->Palette();
}

void TGIFImage::SetPalette(const QList<QRgb> &palette)
{
    if (m_paletteSet && palette == m_palette)
        return;
    // Only a cached bitmap with a different table counts as a change. Without one the palette is
    // just stored, with no modified mark and no signal.
    const bool differs = m_cachedBitmap && m_cachedBitmap->colorTable() != palette;
    if (differs)
        FreeCachedBitmap();
    m_palette = palette;
    m_paletteSet = true;
    if (differs) {
        PaletteModified = true;
        Q_EMIT Changed();
    }
}

QImage TGIFImage::AsBitmap()
{
    if (m_frames.empty())
        return QImage();
    if (m_cachedBitmap)
        return *m_cachedBitmap;
    TGIFSubImage &first = *m_frames[0];
    // A first frame that fills the logical screen is converted directly. One that is smaller or
    // shifted is composed onto a bitmap of the screen's size.
    if (first.Width() == Width() && first.Height() == Height() && first.Left() == 0 && first.Top() == 0) {
        m_cachedBitmap = std::make_unique<QImage>(first.Bitmap().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    } else {
        // The logical screen is the file's own claim: it is held to the cap of a frame.
        if (qint64(Width()) * Height() > kGIFMaxFramePixels)
            throw GIFException(GIFError::TooLarge);
        const QList<QRgb> palette = GetPalette();
        // A zero width or height is raised to 1, as QImage would otherwise be null and be taken
        // for a failed allocation below.
        auto bitmap = std::make_unique<QImage>(qMax(1, Width()), qMax(1, Height()), QImage::Format_ARGB32_Premultiplied);
        if (bitmap->isNull())
            throw GIFException(GIFError::TooLarge);
        // The area around the frame shows the first palette colour, or black without a palette.
        // Since the frame is drawn with transparency off, its transparent pixels appear in their
        // table colour.
        bitmap->fill(palette.isEmpty() ? qRgb(0, 0, 0) : palette[0]);
        QPainter painter(bitmap.get());
        first.Draw(painter, bitmap->rect(), false);
        painter.end();
        m_cachedBitmap = std::move(bitmap);
    }
    return *m_cachedBitmap;
}

namespace {

// Runs a conversion of the image; a GIF error, or a bitmap the memory can not hold, becomes the
// image's last error and false.
template <typename F>
bool caughtInto(GIFError &lastError, F &&body)
{
    // Other exception types are not caught and reach the caller.
    try {
        body();
        return true;
    } catch (const GIFException &error) {
        lastError = error.Code();
    } catch (const std::bad_alloc &) {
        lastError = GIFError::TooLarge;
    }
    return false;
}

} // namespace

bool TGIFSubImage::AssignTo(QImage &bitmap)
{
    // Cleared first, so a failure hands back a null image and not the caller's old one. True does
    // not promise pixels: an empty frame also succeeds with a null image.
    bitmap = QImage();
    return caughtInto(m_image->m_lastError, [&] { bitmap = Bitmap(); });
}

bool TGIFImage::AssignTo(QImage &bitmap)
{
    bitmap = QImage();
    return caughtInto(m_lastError, [&] { bitmap = AsBitmap(); });
}

void TGIFImage::Draw(QPainter &canvas, const QRect &rect)
{
    // Rendering reports progress to outside code, which might ask for another draw; a nested call
    // returns without painting.
    if (m_drawing || m_frames.empty())
        return;
    m_drawing = true;
    struct Release {
        bool &flag;
        ~Release() { flag = false; }
    } release{m_drawing};
    caughtInto(m_lastError, [&] {
        if (m_frames.size() == 1 || !(m_paintFlags & gpAnimate))
            m_frames[0]->Draw(canvas, rect, m_paintFlags & gpTransparent);
        else
            DrawAnimated(canvas, rect);
    });
}
