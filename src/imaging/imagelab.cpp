/*
 * Supplies the calculations and conversions behind an image tool: crop band geometry, zoom steps,
 * size and download time texts, and the making of GIF and JPEG data. For cropping, HitTestCrop
 * turns a mouse position into a mode, DragBand turns that mode and further positions into a new
 * band, and CopyCropArea cuts the band out. A band may run backwards while it is dragged, so
 * functions that need ordered edges normalise it first. For GIF, ConvertToGif reduces the colours
 * and BuildLabGif makes the file bytes from such a result, while ConvertToJpeg goes straight to
 * bytes. The functions keep no state between calls.
 */
#include "imaging/imagelab.h"

#include "core/fileutils.h"
#include "core/taghelpers.h"
#include "imaging/codec.h"
#include "imaging/dither.h"
#include "imaging/gifimage.h"
#include "imaging/quantise.h"
#include "imaging/resample.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace kv::imagelab {

namespace {
// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double value) { return int(std::nearbyint(value)); }
} // namespace

TLabRect NormaliseRect(const TLabRect &r)
{
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right), std::max(r.Top, r.Bottom)};
}

TLabRect LimitToImage(const TLabRect &r, int width, int height)
{
    // Normalised first, so that a frame drawn backwards is limited on the right side too.
    TLabRect l = NormaliseRect(r);
    // The result is not ordered again. A band wholly beyond the image comes back with crossed
    // edges: at width 100, 120 to 150 becomes Left 120 and Right 99.
    l.Left = std::max(l.Left, 0);
    l.Top = std::max(l.Top, 0);
    l.Right = std::min(l.Right, width - 1);
    l.Bottom = std::min(l.Bottom, height - 1);
    return l;
}

// Each handle is a square of 6 pixels lying inside an ordered band. Those on the right or bottom
// may be given from the outer edge inwards, such as 100 to 94 for the top right handle of a band
// ending at 100, so users of the result must normalise it. An unknown mode gives an empty
// rectangle.
TLabRect CropHandleRect(int mode, const TLabRect &c)
{
    const int mx = c.Left + (c.Right - c.Left) / 2;
    const int my = c.Top + (c.Bottom - c.Top) / 2;
    switch (mode) {
    case cmTopLeft: return {c.Left, c.Top, c.Left + 6, c.Top + 6};
    case cmTop: return {mx - 3, c.Top, mx + 3, c.Top + 6};
    case cmTopRight: return {c.Right, c.Top, c.Right - 6, c.Top + 6};
    case cmRight: return {c.Right - 6, my - 3, c.Right, my + 3};
    case cmBottomRight: return {c.Right, c.Bottom, c.Right - 6, c.Bottom - 6};
    case cmBottom: return {mx - 3, c.Bottom, mx + 3, c.Bottom - 6};
    case cmBottomLeft: return {c.Left, c.Bottom, c.Left + 6, c.Bottom - 6};
    case cmLeft: return {c.Left, my - 3, c.Left + 6, my + 3};
    default: return {};
    }
}

int HitTestCrop(const TLabRect &crop, QPoint p)
{
    const TLabRect c = NormaliseRect(crop);
    // Right and bottom edges are exclusive, both here and for the handles. A press outside the
    // band starts a new one.
    if (p.x() < c.Left || p.x() >= c.Right || p.y() < c.Top || p.y() >= c.Bottom)
        return cmNew;
    // Relies on the handle modes being numbered without gaps from cmTopLeft to cmLeft. On a band
    // so small that handles overlap, the lowest number wins.
    for (int mode = cmTopLeft; mode <= cmLeft; ++mode) {
        const TLabRect h = NormaliseRect(CropHandleRect(mode, crop));
        if (p.x() >= h.Left && p.x() < h.Right && p.y() >= h.Top && p.y() < h.Bottom)
            return mode;
    }
    return cmMove;
}

// Each mode moves only the edges its handle belongs to. The result is neither ordered nor limited
// to the image, so dragging an edge past its opposite gives a backwards band.
TLabRect DragBand(int mode, const TLabRect &c, QPoint first, QPoint press, QPoint p)
{
    const int X = p.x(), Y = p.y();
    switch (mode) {
    case cmNew: return {first.x(), first.y(), X, Y};
    case cmTopLeft: return {X, Y, c.Right, c.Bottom};
    case cmTop: return {c.Left, Y, c.Right, c.Bottom};
    case cmTopRight: return {c.Left, Y, X, c.Bottom};
    case cmRight: return {c.Left, c.Top, X, c.Bottom};
    case cmBottomRight: return {c.Left, c.Top, X, Y};
    case cmBottom: return {c.Left, c.Top, c.Right, Y};
    case cmBottomLeft: return {X, c.Top, c.Right, Y};
    case cmLeft: return {X, c.Top, c.Right, c.Bottom};
    case cmMove: {
        // The shift is counted from the press, so c must be the band as it was at that moment;
        // with an already moved band the shifts would add up. A press at (10, 10) dragged to (15,
        // 8) moves 0, 0, 20, 20 to 5, -2, 25, 18.
        const int dx = X - press.x(), dy = Y - press.y();
        return {c.Left + dx, c.Top + dy, c.Right + dx, c.Bottom + dy};
    }
    default: return c;
    }
}

QImage CopyCropArea(const QImage &source, const TLabRect &crop)
{
    const TLabRect c = NormaliseRect(crop);
    // Right and Bottom are exclusive: 10 to 60 copies 50 columns.
    return source.copy(c.Left, c.Top, c.Right - c.Left, c.Bottom - c.Top).convertToFormat(QImage::Format_RGB888);
}

// Steps through whole factors from 1 upwards and through 1/2, 1/3, 1/4 below it. The factor passed
// in must be above zero, as its reciprocal is taken.
float NextZoomFactor(float f, bool zoomIn)
{
    float next;
    if (f >= 1) {
        next = float(roundEven(f) + (zoomIn ? 1 : -1));
    } else {
        // Below 1 the divisor is what gets stepped: zooming in from 1/3 gives 1/2, and from 1/2
        // gives 1.
        const int steps = roundEven(1.0 / f) + (zoomIn ? -1 : 1);
        next = steps > 0 ? 1.0f / float(steps) : 0;
    }
    // Reached where the two scales meet: zooming out from 1 gives 0 and becomes 0.5, while zooming
    // in from 0.75 leaves a divisor of 0 and becomes 2.
    if (next <= 0)
        next = zoomIn ? 2.0f : 0.5f;
    return next;
}

// The second value is bytes per second, not bits, so 9600 stands with 1200. It is used as a
// divisor and must not be zero.
const std::array<TLineSpeed, 7> LineSpeeds = {{
    {"9600", 1200}, {"14.4k", 1750}, {"28.8k", 3500}, {"33.6k", 4200}, {"56k", 7000}, {"112k", 14000}, {"T1", 193000},
}};

QStringList DownloadTimeRows(int currentSize, int newSize, bool showNew)
{
    // A negative new size means that there is none yet, so the column is left out of the heading
    // and of each row alike. For 35000 bytes the 28.8k row reads 28.8k|(10.0).
    const bool withNew = showNew && newSize >= 0;
    QStringList rows{withNew ? u"Speed|Current|New"_s : u"Speed|Current"_s};
    for (const TLineSpeed &speed : LineSpeeds) {
        QString row = QString::fromLatin1(speed.Name) + u"|("_s +
                      QString::number(double(currentSize) / speed.BytesPerSecond, 'f', 1) + u')';
        if (withNew)
            row += u'|' + QString::number(double(newSize) / speed.BytesPerSecond, 'f', 1);
        rows << row;
    }
    return rows;
}

QString NewFileCaption(const QString &info, qint64 size, qint64 currentSize)
{
    QString caption = u" New File: "_s + info + u", "_s + QString::number(double(size) / 1024, 'f', 2) + u" K"_s;
    // The percentage needs a current size to compare with. A new file of 51200 bytes against
    // 204800 reads 50.00 K, 25.00%.
    if (currentSize > 0)
        caption += u", "_s + QString::number(double(size) / double(currentSize) * 100, 'f', 2) + u'%';
    return caption;
}

// The ratio is width over height. At 1.5 a height of 200 gives a width of 300, and a width of 300
// gives a height of 200.
int KeepRatioPartner(int value, double ratio, bool widthFromHeight)
{
    // Written as a negation so that NaN is refused too. Minus one tells the caller that no partner
    // can be worked out.
    if (!(ratio > 0) || !std::isfinite(ratio))
        return -1;
    return roundEven(widthFromHeight ? value * ratio : value * (1 / ratio));
}

// The source may be a file path or a tag. An existing file is taken as it is; otherwise the SRC
// attribute is resolved against the document, and text without one comes back unchanged.
QString ResolveLabSource(const QString &source, const QString &baseDocument)
{
    if (source.isEmpty() || QFileInfo(source).isFile())
        return source;
    QString value = GetTagAttribute(source, u"SRC"_s);
    if (value.isEmpty())
        return source;
    if (value.contains(u"file://"_s, Qt::CaseInsensitive))
        value = FileURLToPath(value);
    return MakeAbsolutePath(baseDocument, value);
}

void ResizeImage(QImage &bitmap, const TResizeOptions &options, const TImageProgressProc &progress)
{
    if (options.Width <= 0)
        throw Exception(u"Resize width must be above zero."_s);
    if (options.Height <= 0)
        throw Exception(u"Resize height must be above zero."_s);
    // The index is held to the table, so -1 picks the first filter and a number too large picks
    // the last.
    const TResizeFilter &filter = ResizeFilterTable.at(size_t(std::clamp(options.FilterIndex, 0, int(ResizeFilterTable.size()) - 1)));
    QImage scaled(options.Width, options.Height, QImage::Format_RGB888);
    ResampleStretch(bitmap, scaled, filter.Filter, filter.Support, progress);
    bitmap = scaled;
}

// With a loaded palette the colours are reduced twice: the picture is first mapped to that
// palette, then to an optimised one whose entries are drawn from it. Without one, only the second
// mapping runs.
QImage ConvertToGif(const QImage &source, const TGifRunOptions &o, const TImageProgressProc &progress)
{
    QImage work = source.convertToFormat(QImage::Format_RGB888);
    QImage result;
    if (o.Resize.Enabled) {
        ReportProgress(progress, u"Resizing"_s, 0, -1);
        ResizeImage(work, o.Resize, progress);
    }
    TPalette fixed;
    if (o.LoadPalette) {
        fixed = o.PaletteName == WebsafePaletteName ? CreateWebSafePalette() : LoadPaletteFile(o.PaletteName);
        if (o.Dither) {
            ReportProgress(progress, u"Dithering to palette"_s, 0, work.height());
            DitherBitmapToPalette(work, fixed, result, progress);
        } else {
            ReportProgress(progress, u"Mapping to palette"_s, 0, work.height());
            MapBitmapToPalette(fixed, work, result, progress);
        }
        // Back to 24 bits, so that the quantizer and the final mapping work on the colours of the
        // first mapping.
        work = result.convertToFormat(QImage::Format_RGB888);
    }
    const int colours = o.ReducePalette ? std::clamp(o.MaxColours, 2, 256) : 256;
    ReportProgress(progress, u"Quantizing"_s, 0, -1);
    TPalette optimised = CreateOptimisedPalette(work, colours, 6, false);
    if (o.LoadPalette) {
        TPaletteRecord fixedEntries = DefaultPaletteRecord();
        fixedEntries.palNumEntries = 0;
        ReadPaletteEntries(fixed, fixedEntries);
        TPaletteRecord entries = DefaultPaletteRecord();
        entries.palNumEntries = 0;
        ReadPaletteEntries(optimised, entries);
        ReportProgress(progress, u"Reducing palette colors"_s, 0, 255);
        // Replaces each optimised entry by its nearest colour in the loaded palette, so the result
        // holds no colour from outside it. Two entries may end up equal; the count is not reduced.
        for (int i = 0; i < entries.palNumEntries; ++i) {
            TPaletteEntry &e = entries.palPalEntry[size_t(i)];
            const int j = NearestPaletteEntry(fixedEntries, e.peRed, e.peGreen, e.peBlue);
            e = fixedEntries.palPalEntry[size_t(j)];
            if (i % 5 == 0)
                ReportProgress(progress, QString(), i, -1);
        }
        optimised = CreatePalette(entries);
    }
    if (o.Dither) {
        ReportProgress(progress, u"Dithering to final palette"_s, 0, work.height());
        DitherBitmapToPalette(work, optimised, result, progress);
    } else {
        ReportProgress(progress, u"Mapping to final palette"_s, 0, work.height());
        MapBitmapToPalette(optimised, work, result, progress);
    }
    return result;
}

bool BuildLabGif(const QImage &result, bool transparent, qint32 transparentColour, QByteArray &bytes, QString &error)
{
    bytes.clear();
    error.clear();
    try {
        QImage indexed = result.format() == QImage::Format_Indexed8 ? result : ConvertToBitsPerPixel(result, 8, false);
        if (indexed.format() != QImage::Format_Indexed8)
            indexed = indexed.convertToFormat(QImage::Format_Indexed8);
        TGIFImage gif;
        gif.Assign(indexed);
        if (gif.Count() > 0) {
            TGIFSubImage *frame = gif.Frames(0);
            // Sorted before transparency is set up, since GIF marks the transparent colour by its
            // position in the table.
            frame->ColorMap().SortByUse();
            if (transparent) {
                auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
                // The plain pointer is taken before the move, which leaves control empty; from
                // then on the frame owns the extension.
                TGIFGraphicControlExtension *ext = control.get();
                frame->AddExtension(std::move(control));
                ext->SetTransparent(true);
                // Only the low 24 bits are used, so -1 becomes 0xFFFFFF.
                ext->SetTransparentColor(GIFColor(quint32(transparentColour) & 0xFFFFFF));
            }
        }
        gif.RefreshColorTables();
        // Assigned only once saving has succeeded, so a failure returns false with empty bytes and
        // a message in error.
        bytes = gif.SaveToBytes();
        return true;
    } catch (const Exception &e) {
        error = e.Message();
    } catch (const std::bad_alloc &) {
        error = GIFErrorMessage(GIFError::TooLarge);
    }
    return false;
}

QByteArray ConvertToJpeg(const QImage &source, const TJpegRunOptions &o, const TImageProgressProc &progress)
{
    QImage work2 = source.convertToFormat(QImage::Format_RGB888);
    QImage work1;
    if (o.Blur) {
        ReportProgress(progress, u"Blurring"_s, 0, -1);
        // The scale is reversed for BlurBitmap: a value of 15 is passed as 5, and 0 as 20.
        // Blurring comes before resizing, so it works on the source's own pixels.
        BlurBitmap(work2, work1, 20 - std::clamp(o.BlurValue, 0, 20), progress);
    } else {
        work1 = work2;
    }
    if (o.Resize.Enabled)
        ResizeImage(work1, o.Resize, progress);
    ReportProgress(progress, u"Saving"_s, 0, 100);
    return EncodeJPEG(work1, std::clamp(o.Quality, 1, 100), o.Progressive, o.Greyscale);
}

} // namespace kv::imagelab
