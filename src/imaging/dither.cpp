/*
 * Turns true-colour pixels into palette indices and holds a few other image operations. Both
 * palette passes bring the source to 24 bits, let prepare set up the destination and the clusters,
 * and then ask a LookupCache for the index of each pixel row by row. The dithering pass also
 * carries rounding errors from pixel to pixel, so its visiting order matters, while the plain
 * mapping treats pixels independently. The blur works on 24-bit copies too, and the scaler leaves
 * the drawing to QPainter. Destinations are replaced as a whole rather than reused.
 */
#include "imaging/dither.h"

#include "imaging/quantise.h"

#include <QPainter>

#include <cmath>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString ApplyPaletteError = u"An error occurred while applying the palette to the bitmap."_s;

// The share of each pixel's error that the dithering spreads to its neighbours.
constexpr float DiffusedShare = 0.75f;

// In Format_RGB888 a pixel is three bytes in the order red, green, blue, which the loops below
// index as p[0] to p[2]. The returned QImage shares or owns its pixels, so a caller can replace
// destination even when it is the same object as source.
QImage as24Bit(const QImage &image)
{
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

// The set-up both passes share: the palette record, the 8-bit destination over its colours and the
// clusters built from it.
TPaletteRecord prepare(const TPalette &palette, const QImage &source, QImage &destination, TPaletteCluster &clusters)
{
    TPaletteRecord record;
    // Set before the call so that the count is defined whatever ReadPaletteEntries does with the
    // record.
    record.palNumEntries = 0;
    ReadPaletteEntries(palette, record);
    destination = QImage(source.width(), source.height(), QImage::Format_Indexed8);
    // A null image is expected for a null source; for a source with pixels it means that the
    // allocation failed.
    if (destination.isNull() && !source.isNull())
        throw Exception(u"Out of memory"_s);
    destination.setColorTable(PaletteColorTable(record));
    // A new QImage has undefined pixels. A pass stopped by Esc leaves the rows it has not reached
    // at index 0.
    destination.fill(0);
    clusters.Build(record);
    EscapeKeyPressed(); // an earlier press does not stop the new pass
    return record;
}

// Remembers the last lookups by exact colour, so that the colours a picture repeats cost one
// cluster lookup each. Allocated once per pass.
class LookupCache {
public:
    // The cache has 65536 slots, and each colour has exactly one slot it can occupy. Two colours
    // that share a slot replace each other, which costs another lookup but never gives a wrong
    // index.
    explicit LookupCache(const TPaletteCluster &clusters) : m_clusters(clusters), m_slots(1 << 16) {}
    int nearestIndex(int red, int green, int blue)
    {
        const quint32 key = (quint32(red) << 16) | (quint32(green) << 8) | quint32(blue);
        // Multiplicative hashing: the product wraps at 32 bits and its upper 16 bits pick the
        // slot. Colour (0, 0, 1) has key 1 and lands in slot 0x9E37, which is 40503.
        Slot &slot = m_slots[((key * 2654435761u) >> 16) & 0xFFFF];
        // Black has key 0, so storing key + 1 keeps it apart from an empty slot. The largest key,
        // 0xFFFFFF, still leaves room for the addition.
        if (slot.key != key + 1) {
            slot.key = key + 1;
            slot.index = m_clusters.NearestIndex(red, green, blue);
        }
        return slot.index;
    }

private:
    struct Slot {
        quint32 key = 0; // colour + 1; 0 is empty
        int index = -1;
    };
    const TPaletteCluster &m_clusters;
    std::vector<Slot> m_slots;
};

void beforeRow(int row, const TImageProgressProc &progress)
{
    // The exception leaves the pass between two rows, so the destination holds complete rows up to
    // this one.
    if (EscapeKeyPressed())
        throw EAbort();
    if (row % 5 == 0)
        ReportProgress(progress, QString(), row, -1);
}

} // namespace

void MapBitmapToPalette(const TPalette &palette, const QImage &source, QImage &destination,
                        const TImageProgressProc &progress)
{
    const QImage src = as24Bit(source);
    TPaletteCluster clusters;
    prepare(palette, src, destination, clusters);
    const int width = src.width();
    const int height = src.height();
    LookupCache cache(clusters);
    ReportProgress(progress, QString(), 0, height - 1);
    for (int y = 0; y < height; ++y) {
        beforeRow(y, progress);
        const uchar *in = src.constScanLine(y);
        uchar *out = destination.scanLine(y);
        for (int x = width - 1; x >= 0; --x) {
            const uchar *p = in + 3 * x;
            const int index = cache.nearestIndex(p[0], p[1], p[2]);
            // A negative index means that no entry was found; cast to uchar it would become a
            // valid-looking index such as 255.
            if (index < 0)
                throw Exception(ApplyPaletteError);
            out[x] = uchar(index);
        }
    }
}

void DitherBitmapToPalette(const QImage &source, const TPalette &palette, QImage &destination,
                           const TImageProgressProc &progress)
{
    const QImage src = as24Bit(source);
    TPaletteCluster clusters;
    const TPaletteRecord record = prepare(palette, src, destination, clusters);
    const int width = src.width();
    const int height = src.height();
    LookupCache cache(clusters);
    ReportProgress(progress, QString(), 0, height);

    // Current and next error rows of each channel; pixel x uses cell x + 1 so that the cells at both
    // ends catch what falls beyond the edges. The errors keep their fractions from pixel to pixel.
    const size_t cells = size_t(width) + 2;
    std::array<std::vector<float>, 3> current{std::vector<float>(cells), std::vector<float>(cells), std::vector<float>(cells)};
    std::array<std::vector<float>, 3> next{std::vector<float>(cells), std::vector<float>(cells), std::vector<float>(cells)};

    bool leftToRight = true;
    for (int y = 0; y < height; ++y) {
        beforeRow(y, progress);
        // After the swap below, next holds the errors of the row already used up, which must not
        // leak into a later row.
        for (auto &row : next)
            std::fill(row.begin(), row.end(), 0.0f);
        const uchar *in = src.constScanLine(y);
        uchar *out = destination.scanLine(y);
        for (int step = 0; step < width; ++step) {
            const int x = leftToRight ? step : width - 1 - step;
            const uchar *p = in + 3 * x;
            float value[3];
            int wanted[3];
            for (int c = 0; c < 3; ++c) {
                // Errors carried in can push a channel outside 0 to 255. Clamping keeps the lookup
                // in range and stops an unreachable colour from building up an ever larger error.
                value[c] = std::clamp(float(p[c]) + current[c][x + 1], 0.0f, 255.0f);
                wanted[c] = int(value[c] + 0.5f);
            }
            // The lookup uses the rounded colour, while the error further down is taken from the
            // unrounded value, so fractions are not lost.
            const int index = cache.nearestIndex(wanted[0], wanted[1], wanted[2]);
            if (index < 0)
                throw Exception(ApplyPaletteError);
            out[x] = uchar(index);
            const TPaletteEntry &entry = record.palPalEntry[index];
            const int chosen[3] = {entry.peRed, entry.peGreen, entry.peBlue};
            for (int c = 0; c < 3; ++c) {
                // The error is what the chosen entry misses of the wanted value, so a colour that
                // the palette holds passes unchanged and no error is spread from it. Three
                // quarters of it are spread: the full error lets noise build up in smooth areas.
                const float error = (value[c] - float(chosen[c])) * DiffusedShare;
                std::vector<float> &cur = current[c];
                std::vector<float> &nxt = next[c];
                // With value 100 and chosen 116 the error is -16 * 0.75 = -12, split into -5.25
                // for the next pixel and -2.25, -3.75 and -0.75 for the row below. On a
                // right-to-left row the weights are mirrored, because the next pixel to visit is
                // then x - 1, whose cell is cur[x].
                if (leftToRight) {
                    cur[x + 2] += error * (7.0f / 16);
                    nxt[x] += error * (3.0f / 16);
                    nxt[x + 1] += error * (5.0f / 16);
                    nxt[x + 2] += error * (1.0f / 16);
                } else {
                    cur[x] += error * (7.0f / 16);
                    nxt[x + 2] += error * (3.0f / 16);
                    nxt[x + 1] += error * (5.0f / 16);
                    nxt[x] += error * (1.0f / 16);
                }
            }
        }
        // Exchanges the buffers without copying the floats: the errors gathered for the row below
        // become the current ones.
        std::swap(current, next);
        leftToRight = !leftToRight;
    }
}

// The result is gathered in a separate image, so each sum reads unblurred neighbours, and
// destination may be the same object as source.
void BlurBitmap(const QImage &source, QImage &destination, int centreWeight, const TImageProgressProc &progress)
{
    const QImage src = as24Bit(source);
    const int width = src.width();
    const int height = src.height();
    QImage out(width, height, QImage::Format_RGB888);
    if (out.isNull() && !src.isNull())
        throw Exception(u"Out of memory"_s);
    // The eight neighbours weigh 4 * 1 + 4 * 2 = 12 together. With a centreWeight of 4 the divisor
    // is 16: a flat area of 100 stays 100, and a lone 160 among zeros becomes 640 / 16 = 40.
    const int divisor = centreWeight + 12;
    ReportProgress(progress, QString(), 0, height - 1);
    for (int y = height - 1; y >= 0; --y) {
        ReportProgress(progress, QString(), height - y, -1);
        // Rows beyond the top and bottom repeat the edge row, as columns do.
        const uchar *upper = src.constScanLine(std::max(y - 1, 0));
        const uchar *middle = src.constScanLine(y);
        const uchar *lower = src.constScanLine(std::min(y + 1, height - 1));
        uchar *target = out.scanLine(y);
        for (int x = width - 1; x >= 0; --x) {
            // Byte offsets of the left, middle and right pixel within a row. At x = 0 the left
            // offset equals the middle one, which repeats the edge column.
            const int l = 3 * std::max(x - 1, 0);
            const int m = 3 * x;
            const int r = 3 * std::min(x + 1, width - 1);
            for (int c = 0; c < 3; ++c) {
                const int sum = upper[l + c] + 2 * upper[m + c] + upper[r + c] + 2 * middle[l + c] +
                                centreWeight * middle[m + c] + 2 * middle[r + c] + lower[l + c] +
                                2 * lower[m + c] + lower[r + c];
                target[m + c] = uchar(sum / divisor);
            }
        }
    }
    const QImage::Format format = source.format();
    // Palette, grey, mono and alpha-only formats can not hold the blurred colours as they are, so
    // for these the result stays 24-bit; other formats get their own format back.
    const bool direct = format != QImage::Format_Invalid && format != QImage::Format_Indexed8 &&
                        format != QImage::Format_Mono && format != QImage::Format_MonoLSB &&
                        format != QImage::Format_Alpha8 && format != QImage::Format_Grayscale8 &&
                        format != QImage::Format_Grayscale16;
    destination = (direct && format != QImage::Format_RGB888) ? out.convertToFormat(format) : out;
}

void ScaleGraphicToBitmap(const QImage &graphic, QImage &destination, float factor)
{
    // Holds a reference to the pixels, so that replacing destination does not lose them when both
    // are the same image.
    const QImage temporary = graphic;
    const auto scaled = [factor](int length) {
        const long double v = static_cast<long double>(length) * factor;
        // Written as a negation so that a NaN factor gives 0 as well as a zero or negative one.
        if (!(v > 0))
            return 0;
        // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The cap keeps the
        // conversion to int in range for huge factors.
        return int(std::min<long double>(std::nearbyint(v), 1 << 30)); // halves to even
    };
    const int width = scaled(temporary.width());
    const int height = scaled(temporary.height());
    QImage::Format format = destination.format();
    // QPainter can not draw on an 8-bit indexed image, so palette and mono destinations become
    // 32-bit; another format is kept.
    if (format == QImage::Format_Invalid || format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
        format == QImage::Format_MonoLSB)
        format = QImage::Format_RGB32;
    destination = QImage(width, height, format);
    // Null for a zero width or height as well as for a failed allocation; painting on it would not
    // work.
    if (destination.isNull())
        return;
    // The new image's pixels are undefined, and black is what shows through transparent parts of
    // the graphic.
    destination.fill(Qt::black);
    QPainter painter(&destination);
    painter.drawImage(QRect(0, 0, width, height), temporary);
}

QString DescribeImageSize(const QImage &graphic)
{
    return u"%1 by %2 pixels"_s.arg(graphic.width()).arg(graphic.height());
}

float ImageAspectRatio(const QImage &bitmap)
{
    if (bitmap.height() == 0)
        return 0.0f;
    return float(bitmap.width()) / float(bitmap.height());
}
