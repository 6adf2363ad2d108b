// Our own readers of BMP, PCX, TGA and PCD files, and the conversion to the asked bit depth. Every size and
// count read from a file is checked against the data and against kCodecMaxPixels before it is used.

#include "imaging/codec.h"
#include "imaging/dither.h"
#include "imaging/quantise.h"

#include <QtEndian>

#include <bit>
#include <limits>

namespace {

// Reads two bytes at p, low byte first, whatever the byte order of the machine. There is no bounds
// check in u16 or u32, so the decoders compare the offset with the size of the data before they
// call them.
quint16 u16(const uchar *p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const uchar *p) { return qFromLittleEndian<quint32>(p); }

// Being noreturn, it lets the decoders use a failed check as a plain guard: the code below a call
// can rely on the condition that was tested.
[[noreturn]] void corrupt(const char *what) { throw ECodecError(ceCorrupt, QString::fromLatin1(what)); }

// Takes 64-bit sides so that a decoder can pass sums and differences of header fields before
// narrowing them to int. Negative sides are refused together with zero.
void checkSize(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        corrupt("image size is zero");
    // The sides are tested before the product, so width * height is formed only from two values
    // already within kCodecMaxSide.
    if (width > kCodecMaxSide || height > kCodecMaxSide || width * height > kCodecMaxPixels)
        throw ECodecError(ceTooLarge);
}

// The pixels of the returned image are not initialised. A decoder must either write the whole
// picture or fill it first, as DecodeBMP does for its indexed images.
QImage newImage(int width, int height, QImage::Format format)
{
    checkSize(width, height);
    QImage image(width, height, format);
    // QImage reports a failed allocation as a null image, which is turned into the same error as a
    // size over the limits.
    if (image.isNull())
        throw ECodecError(ceTooLarge);
    return image;
}

// Scales a channel of `bits` bits (1 to 8) to 8 bits.
int scaleChannel(quint32 value, int bits)
{
    // A width of zero would make max zero and divide by it below.
    if (bits <= 0)
        return 0;
    const quint32 max = (1u << bits) - 1;
    // Adding max / 2 rounds to the nearest value, and the largest input gives exactly 255. With 5
    // bits, 16 becomes (4080 + 15) / 31 = 132 and 31 becomes 255.
    return int((value * 255 + max / 2) / max);
}

// One colour channel of a 16- or 32-bit pixel, described by the bits it occupies. The mask 0x7C00
// gives shift 10 and bits 5. A mask of zero stands for an absent channel and reads as 0.
struct Mask {
    quint32 mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Mask(quint32 m = 0) : mask(m)
    {
        // The test for zero matters: countr_zero(0) is 32, and shifting a 32-bit value by 32 is
        // undefined.
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
            // scaleChannel takes at most 8 bits, so a wider channel loses its low ones. The 10-bit
            // mask 0x3FF00000 starts as shift 20 and bits 10 and ends as shift 22 and bits 8.
            if (bits > 8) { // keep the top eight bits
                shift += bits - 8;
                bits = 8;
            }
        }
    }
    // The shift binds tighter than the second &, so the value is moved down first and then cut to
    // the kept bits.
    int get(quint32 v) const { return mask ? scaleChannel((v & mask) >> shift & ((1u << bits) - 1), bits) : 0; }
};

} // namespace

// --- BMP ------------------------------------------------------------------------------------------

QImage DecodeBMP(const QByteArray &bytes)
{
    // Works in the order header, channel masks, colour table, pixels. Each stage checks its own
    // offsets against the size, and the image is allocated only after the pixel data has been
    // found long enough for the stated size.
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    // 26 bytes are the 14-byte file header and the smallest info header of 12, so the fixed fields
    // of that header can be read without further checks.
    if (size < 26 || d[0] != 'B' || d[1] != 'M')
        throw ECodecError(ceNotThisFormat);
    const quint32 pixelOffset = u32(d + 10);
    const quint32 headerSize = u32(d + 14);
    // Written as size - 14 in 64 bits, so a huge header size cannot wrap around. It also covers
    // the reads up to byte 50 in the branch for headers of 40 bytes or more.
    if (headerSize < 12 || qint64(headerSize) > size - 14)
        corrupt("BMP header");
    qint64 width, height;
    int bpp, compression = 0;
    quint32 colours = 0;
    int paletteEntrySize = 4;
    // The 12-byte header has 16-bit sides, no compression field and no colour count, and its
    // colour table has three bytes per entry instead of four.
    if (headerSize == 12) {
        width = u16(d + 18);
        height = qint16(u16(d + 20));
        bpp = u16(d + 24);
        paletteEntrySize = 3;
    } else {
        if (headerSize < 40)
            corrupt("BMP header");
        width = qint32(u32(d + 18));
        height = qint32(u32(d + 22));
        bpp = u16(d + 28);
        compression = int(u32(d + 30));
        colours = u32(d + 46);
    }
    // A negative height marks rows stored from the top. The sign is taken before qAbs removes it,
    // and rowOf uses it later.
    const bool topDown = height < 0;
    height = qAbs(height);
    checkSize(width, height);
    Mask red, green, blue, alpha;
    // These are the layouts used without bit fields: 5 bits per channel at 16 bpp and 8 bits at 32
    // bpp. Alpha stays absent, so the top byte of a plain 32-bit pixel is ignored.
    if (bpp == 16) {
        red = Mask(0x7C00); green = Mask(0x03E0); blue = Mask(0x001F);
    } else if (bpp == 32) {
        red = Mask(0xFF0000); green = Mask(0xFF00); blue = Mask(0xFF);
    }
    if (compression == 3 || compression == 6) { // bit fields
        if (bpp != 16 && bpp != 32)
            corrupt("BMP bit fields");
        // The masks start at byte 54. In headers of 52 bytes or more they are part of the header,
        // and with a 40-byte header they follow straight after it.
        const qint64 at = headerSize >= 52 ? 14 + 40 : 14 + qint64(headerSize);
        if (at + 12 > size)
            corrupt("BMP bit fields");
        red = Mask(u32(d + at)); green = Mask(u32(d + at + 4)); blue = Mask(u32(d + at + 8));
        // A header of 56 bytes or more holds the alpha mask itself, at byte 66. With a shorter
        // one, compression 6 places a fourth mask behind the other three.
        if (headerSize >= 56)
            alpha = Mask(u32(d + 14 + 52));
        else if (compression == 6 && at + 16 <= size)
            alpha = Mask(u32(d + at + 12));
    } else if (compression != 0 && !(compression == 1 && bpp == 8) && !(compression == 2 && bpp == 4)) {
        throw ECodecError(ceUnsupported, QStringLiteral("BMP compression %1").arg(compression));
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        throw ECodecError(ceUnsupported, QStringLiteral("BMP with %1 bits per pixel").arg(bpp));

    QList<QRgb> table;
    if (bpp <= 8) {
        const quint32 maxColours = 1u << bpp;
        // A count of zero means a full table, 256 entries at 8 bpp. A larger count than the depth
        // can index is cut to the same number.
        if (colours == 0 || colours > maxColours)
            colours = maxColours;
        qint64 at = 14 + qint64(headerSize) + (compression == 3 ? 12 : 0);
        for (quint32 i = 0; i < colours; ++i, at += paletteEntrySize) {
            // Three bytes are enough because the fourth byte of an entry is not read. The file
            // order is blue, green, red.
            if (at + 3 > size)
                corrupt("BMP colour table");
            table.append(qRgb(d[at + 2], d[at + 1], d[at]));
        }
        // A short table is filled up with black so that an index the pixels may hold has an entry.
        while (table.size() < int(maxColours))
            table.append(qRgb(0, 0, 0));
    }
    if (pixelOffset >= quint64(size))
        corrupt("BMP pixel offset");
    const uchar *pixels = d + pixelOffset;
    const qint64 available = size - pixelOffset;
    // Rows are padded to a multiple of four bytes. A row of 5 pixels at 24 bpp has 120 bits: (120
    // + 31) / 32 = 4 words, or 16 bytes.
    const qint64 stride = ((width * bpp + 31) / 32) * 4;
    if (compression != 1 && compression != 2 && stride * height > available)
        corrupt("BMP pixel data is short");
    // Four bytes of run-length data move down at most 255 rows: a few bytes cannot stand for a
    // large picture.
    if ((compression == 1 || compression == 2) && width * height > kCodecFreePixels && height > available * 64)
        corrupt("the file is too short for the size it states");

    QImage image;
    if (bpp <= 8) {
        image = newImage(int(width), int(height), QImage::Format_Indexed8);
        image.setColorTable(table);
        // Run-length data may skip pixels with moves and early line ends, or stop early. Those
        // pixels keep index 0.
        image.fill(0);
    } else {
        const bool hasAlpha = alpha.mask != 0;
        image = newImage(int(width), int(height), hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    }
    // Maps a row of the file to a row of the image. In a bottom-up picture of height 10, file row
    // 0 goes to image row 9.
    auto rowOf = [&](qint64 y) { return int(topDown ? y : height - 1 - y); };

    if (compression == 1 || compression == 2) { // RLE8, RLE4
        if (topDown)
            corrupt("BMP top-down RLE");
        // x and y are the drawing position in file order and i is the offset into the pixel data.
        // x may run past the width, and y may come to rest on height after the last line end.
        qint64 x = 0, y = 0, i = 0;
        bool endMet = false;
        // Runs past a row's end or the picture's, and moves or line ends beyond the picture, are
        // damage: what lies inside the picture is drawn, and the reader warns.
        // Writers fill a row up to its stored length (a multiple of four bytes): runs into that
        // padding are not damage.
        const qint64 padded = compression == 1 ? (width + 3) & ~qint64(3) : (width + 7) & ~qint64(7);
        bool damaged = false;
        // Draws one pixel at the current position and moves on. With a width of 5 the padded
        // length is 8: x from 0 to 4 is drawn, 5 to 7 is dropped silently, and 8 sets damaged.
        auto put = [&](int value) {
            if (x < width && y < height)
                image.scanLine(rowOf(y))[x] = uchar(value);
            else if (x >= padded || y >= height)
                damaged = true;
            ++x;
        };
        // After the last row only the end of the bitmap may follow.
        while (i + 1 < available && !damaged) {
            const int count = pixels[i], value = pixels[i + 1];
            i += 2;
            if (count > 0) {
                // An RLE4 run alternates between the two halves of its value byte, high half
                // first: count 5 with value 0x12 gives 1, 2, 1, 2, 1.
                for (int k = 0; k < count; ++k)
                    put(compression == 1 ? value : (k & 1 ? value & 15 : value >> 4));
            } else if (value == 0) {
                x = 0;
                ++y;
                // y equal to height is accepted, since a file may end its last row with a line end
                // before the end-of-bitmap code.
                damaged = y > height;
            } else if (value == 1) {
                endMet = true;
                break;
            } else if (value == 2) {
                if (i + 1 >= available)
                    break;
                // The two bytes are distances to the right and onward in file rows, added to the
                // current position. x is not reset.
                x += pixels[i];
                y += pixels[i + 1];
                i += 2;
                damaged = x > padded || y >= height;
            } else {
                // Codes from 3 up introduce that many literal pixels. In RLE4, 5 pixels take (5 +
                // 1) / 2 = 3 bytes.
                const qint64 bytesUsed = compression == 1 ? value : (value + 1) / 2;
                if (i + bytesUsed > available)
                    break;
                for (int k = 0; k < value; ++k)
                    put(compression == 1 ? pixels[i + k] : (k & 1 ? pixels[i + k / 2] & 15 : pixels[i + k / 2] >> 4));
                // Literal data is padded to an even length, so those 3 bytes move i by 4. Without
                // this the next pair would be read one byte off.
                i += (bytesUsed + 1) & ~qint64(1);
            }
        }
        // Data that ends before its end-of-bitmap code gives what was drawn, and a warning.
        if (damaged || (!endMet && y < height))
            SetLastImageDllWarningText(QString::fromLatin1(kCodecIncompleteWarning));
        return image;
    }

    // Uncompressed rows. The check of stride * height above covers the reads in this loop.
    for (qint64 y = 0; y < height; ++y) {
        const uchar *src = pixels + y * stride;
        uchar *dst = image.scanLine(rowOf(y));
        switch (bpp) {
        case 1:
            // The leftmost pixel is the highest bit: x = 0 takes bit 7 and x = 7 takes bit 0 of
            // the same byte.
            for (qint64 x = 0; x < width; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (qint64 x = 0; x < width; ++x)
                dst[x] = x & 1 ? src[x >> 1] & 15 : src[x >> 1] >> 4;
            break;
        case 8:
            memcpy(dst, src, size_t(width));
            break;
        case 24:
            // The file stores blue, green, red and Format_RGB888 wants red, green, blue, so the
            // outer bytes change places.
            for (qint64 x = 0; x < width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
            break;
        default: {
            // This pointer is used only when there is an alpha mask, because the image is then
            // ARGB32. Otherwise the rows are RGB888 with three bytes per pixel and are written
            // through dst.
            auto *line = reinterpret_cast<QRgb *>(dst);
            for (qint64 x = 0; x < width; ++x) {
                const quint32 v = bpp == 16 ? u16(src + 2 * x) : u32(src + 4 * x);
                if (alpha.mask)
                    line[x] = qRgba(red.get(v), green.get(v), blue.get(v), alpha.get(v));
                else {
                    dst[3 * x] = uchar(red.get(v));
                    dst[3 * x + 1] = uchar(green.get(v));
                    dst[3 * x + 2] = uchar(blue.get(v));
                }
            }
        }
        }
    }
    // Colour table entries beyond those a pixel can use are never read: every index is below 2^bpp.
    return image;
}

// --- PCX ------------------------------------------------------------------------------------------

QImage DecodePCX(const QByteArray &bytes)
{
    // Decodes a whole scan line, with its planes one after another, into a buffer, then converts
    // that buffer into an image row. The colour table comes last because for 8-bit pictures it
    // stands at the end of the file.
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < 128 || d[0] != 0x0A || d[2] > 1)
        throw ECodecError(ceNotThisFormat);
    const int bitsPerPlane = d[3];
    // The header stores the first and last column, both inclusive: 0 and 639 give 640. Reversed
    // corners give zero or less, which checkSize refuses.
    const qint64 width = qint64(u16(d + 8)) - u16(d + 4) + 1;
    const qint64 height = qint64(u16(d + 10)) - u16(d + 6) + 1;
    const int planes = d[65];
    const qint64 bytesPerLine = u16(d + 66);
    checkSize(width, height);
    const bool indexed = (bitsPerPlane == 1 && (planes == 1 || planes == 4)) || (bitsPerPlane == 8 && planes == 1);
    const bool rgb = bitsPerPlane == 8 && (planes == 3 || planes == 4);
    if (!indexed && !rgb)
        throw ECodecError(ceUnsupported, QStringLiteral("PCX with %1 planes of %2 bits").arg(planes).arg(bitsPerPlane));
    // bytesPerLine belongs to one plane and may be larger than needed. The extra bytes are decoded
    // with the line and not drawn. A width of 640 at 1 bit needs at least 80.
    if (bytesPerLine * 8 < width * bitsPerPlane)
        corrupt("PCX line length");

    // Decode the run-length data of all planes of all lines. Two bytes give at most 63, so data too
    // short for the lines is refused before anything is allocated.
    const qint64 scanBytes = bytesPerLine * planes;
    // A run pair yields 63 bytes from 2, or 31.5 per byte, so 32 is a limit that valid data cannot
    // exceed. Unencoded data yields one for one.
    if (scanBytes * height > (size - 128) * (d[2] == 1 ? 32 : 1))
        corrupt("PCX data is short");
    std::vector<uchar> line(size_t(scanBytes), 0);
    QImage image = newImage(int(width), int(height), rgb ? (planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB888)
                                                         : QImage::Format_Indexed8);
    qint64 at = 128;
    // Keeps the decoder out of the trailing colour table, a marker byte and 768 bytes of colours,
    // so that short pixel data is reported instead of palette bytes being drawn.
    const qint64 end = d[1] == 5 && bitsPerPlane == 8 && planes == 1 && size >= 128 + 769 ? size - 769 : size;
    for (qint64 y = 0; y < height; ++y) {
        qint64 n = 0;
        while (n < scanBytes) {
            if (at >= end)
                corrupt("PCX data is short");
            uchar b = d[at++];
            qint64 count = 1;
            // A byte with both top bits set is a count for the byte after it: 0xC5 0x10 stands for
            // five bytes of 0x10. A count of zero stores nothing, but the input still moves on.
            if (d[2] == 1 && (b & 0xC0) == 0xC0) {
                count = b & 0x3F;
                if (at >= end)
                    corrupt("PCX data is short");
                b = d[at++];
            }
            // A run may cross from one plane into the next, but it is cut at the end of the scan
            // line. The remainder is not carried over to the next row.
            for (; count > 0 && n < scanBytes; --count)
                line[size_t(n++)] = b;
        }
        uchar *dst = image.scanLine(int(y));
        if (rgb) {
            for (qint64 x = 0; x < width; ++x) {
                const int r = line[size_t(x)], g = line[size_t(bytesPerLine + x)], b = line[size_t(2 * bytesPerLine + x)];
                if (planes == 4)
                    reinterpret_cast<QRgb *>(dst)[x] = qRgba(r, g, b, line[size_t(3 * bytesPerLine + x)]);
                else {
                    dst[3 * x] = uchar(r);
                    dst[3 * x + 1] = uchar(g);
                    dst[3 * x + 2] = uchar(b);
                }
            }
        } else if (bitsPerPlane == 8) {
            memcpy(dst, line.data(), size_t(width));
        } else {
            for (qint64 x = 0; x < width; ++x) {
                int v = 0;
                // Plane p supplies bit p of the index. A pixel set in planes 0 and 2 gets index 1
                // + 4 = 5.
                for (int p = 0; p < planes; ++p)
                    v |= ((line[size_t(p * bytesPerLine + (x >> 3))] >> (7 - (x & 7))) & 1) << p;
                dst[x] = uchar(v);
            }
        }
    }
    if (!rgb) {
        QList<QRgb> table;
        if (bitsPerPlane == 8) {
            // The byte 0x0C right before the last 768 bytes marks a colour table. Without it the
            // values are shown as shades of grey.
            if (size < 128 + 769 || d[size - 769] != 0x0C) {
                for (int i = 0; i < 256; ++i)
                    table.append(qRgb(i, i, i));
            } else {
                const uchar *p = d + size - 768;
                for (int i = 0; i < 256; ++i)
                    table.append(qRgb(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
            }
        } else if (planes == 1) {
            table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
        } else {
            // Four planes give indices 0 to 15, and their 16 colours are in the file header, from
            // byte 16 on.
            for (int i = 0; i < 16; ++i)
                table.append(qRgb(d[16 + 3 * i], d[17 + 3 * i], d[18 + 3 * i]));
        }
        image.setColorTable(table);
    }
    return image;
}

// --- TGA ------------------------------------------------------------------------------------------

QImage DecodeTGA(const QByteArray &bytes)
{
    // The identification field, the colour map and the pixels follow the 18-byte header in that
    // order, and at walks through them. A colour map is stepped over even when the pixels are true
    // colour and do not use it.
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < 18)
        throw ECodecError(ceNotThisFormat);
    const int idLength = d[0], mapType = d[1], type = d[2];
    const int mapFirst = u16(d + 3), mapLength = u16(d + 5), mapEntryBits = d[7];
    const qint64 width = u16(d + 12), height = u16(d + 14);
    const int depth = d[16], descriptor = d[17];
    // Bit 3 of the type marks run-length data, so types 9, 10 and 11 are the packed forms of 1, 2
    // and 3.
    const int base = type & ~8;
    if (mapType > 1 || (base != 1 && base != 2 && base != 3) || (type & ~11))
        throw ECodecError(ceNotThisFormat);
    checkSize(width, height);
    if ((base == 1 && depth != 8) || (base == 3 && depth != 8)
        || (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32))
        throw ECodecError(ceUnsupported, QStringLiteral("TGA with %1 bits per pixel").arg(depth));
    qint64 at = 18 + idLength;
    QList<QRgb> table;
    if (mapType == 1) {
        const int entryBytes = (mapEntryBits + 7) / 8;
        if (entryBytes < 2 || entryBytes > 4)
            corrupt("TGA colour map");
        if (at + qint64(mapLength) * entryBytes > size)
            corrupt("TGA colour map");
        for (int i = 0; i < mapLength; ++i, at += entryBytes) {
            const uchar *p = d + at;
            if (entryBytes == 2) {
                const int v = u16(p);
                table.append(qRgb(scaleChannel(v >> 10 & 31, 5), scaleChannel(v >> 5 & 31, 5), scaleChannel(v & 31, 5)));
            } else {
                table.append(qRgb(p[2], p[1], p[0]));
            }
        }
    }
    if (at > size)
        corrupt("TGA header");
    // Rounded up to whole bytes: a depth of 15 takes 2 bytes, like 16.
    const int pixelBytes = (depth + 7) / 8;
    // A run-length packet of 1 + pixelBytes bytes gives at most 128 pixels.
    if (width * height > (size - at) * ((type & 8) ? 128 : 1) / ((type & 8) ? 1 + pixelBytes : pixelBytes))
        corrupt("TGA data is short");
    // The low four bits of the descriptor state how many alpha bits a pixel has. At zero, the
    // fourth byte of a 32-bit pixel is ignored and the image is opaque.
    const bool alpha = base == 2 && depth == 32 && (descriptor & 15) != 0;
    QImage image;
    if (base == 2)
        image = newImage(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    else {
        image = newImage(int(width), int(height), QImage::Format_Indexed8);
        if (base == 3) {
            table.clear();
            for (int i = 0; i < 256; ++i)
                table.append(qRgb(i, i, i));
        } else {
            // Indices are stored with the map's first index added; fold the table to start at 0.
            QList<QRgb> full(256, qRgb(0, 0, 0));
            // With mapFirst 16, the first colour read goes to index 16. Entries that would land
            // past 255 are dropped, as an 8-bit pixel cannot reach them.
            for (int i = 0; i < table.size() && mapFirst + i < 256; ++i)
                full[mapFirst + i] = table[i];
            table = full;
        }
        image.setColorTable(table);
    }
    const bool topDown = descriptor & 0x20;
    const bool rightToLeft = descriptor & 0x10;
    // Places the pixel with this number in file order, which must be below total. In a picture 4
    // wide and 3 high, index 5 is file row 1, column 1. With rightToLeft set, the column becomes 4
    // - 1 - 1 = 2.
    auto store = [&](qint64 index, const uchar *p) {
        const qint64 yy = index / width, xx0 = index % width;
        const int y = int(topDown ? yy : height - 1 - yy);
        const qint64 x = rightToLeft ? width - 1 - xx0 : xx0;
        uchar *dst = image.scanLine(y);
        if (base != 2) {
            dst[x] = p[0];
        } else if (pixelBytes == 2) {
            const int v = u16(p);
            dst[3 * x] = uchar(scaleChannel(v >> 10 & 31, 5));
            dst[3 * x + 1] = uchar(scaleChannel(v >> 5 & 31, 5));
            dst[3 * x + 2] = uchar(scaleChannel(v & 31, 5));
        } else if (alpha) {
            reinterpret_cast<QRgb *>(dst)[x] = qRgba(p[2], p[1], p[0], p[3]);
        } else {
            dst[3 * x] = p[2];
            dst[3 * x + 1] = p[1];
            dst[3 * x + 2] = p[0];
        }
    };
    const qint64 total = width * height;
    if (type & 8) {
        qint64 n = 0;
        while (n < total) {
            if (at >= size)
                corrupt("TGA data is short");
            const int header = d[at++];
            // The low seven bits hold the count less one, so a packet has 1 to 128 pixels and n
            // grows on each pass. 0x83 repeats one pixel four times, and 0x03 is followed by four
            // separate pixels.
            const qint64 count = (header & 0x7F) + 1;
            // A packet running past the picture is damage: its pixels inside are kept, with a warning.
            if (n + count > total)
                SetLastImageDllWarningText(QString::fromLatin1(kCodecIncompleteWarning));
            if (header & 0x80) {
                if (at + pixelBytes > size)
                    corrupt("TGA data is short");
                // The test on n keeps a packet that runs too far inside the image. Packets may
                // continue from one row into the next, since store works out the row from n.
                for (qint64 k = 0; k < count && n < total; ++k)
                    store(n++, d + at);
                at += pixelBytes;
            } else {
                // The whole packet must be present, including pixels that would fall past the end
                // of the picture.
                if (at + count * pixelBytes > size)
                    corrupt("TGA data is short");
                for (qint64 k = 0; k < count && n < total; ++k)
                    store(n++, d + at + k * pixelBytes);
                at += count * pixelBytes;
            }
        }
    } else {
        if (at + total * pixelBytes > size)
            corrupt("TGA data is short");
        for (qint64 n = 0; n < total; ++n)
            store(n, d + at + n * pixelBytes);
    }
    return image;
}

// --- depth conversion -----------------------------------------------------------------------------

QImage ConvertToBitsPerPixel(const QImage &image, int bits, bool dither)
{
    // A null image is handed back unchanged, before the requested depth is looked at.
    if (image.isNull())
        return image;
    switch (bits) {
    case 0:
        return image;
    case 1:
        return image.convertToFormat(QImage::Format_Mono, dither ? Qt::DiffuseDither : Qt::ThresholdDither);
    case 24:
        // An image with transparency keeps it: the request for 24 bits then returns 32-bit ARGB.
        if (image.hasAlphaChannel())
            return image.convertToFormat(QImage::Format_ARGB32);
        return image.convertToFormat(QImage::Format_RGB888);
    case 4:
    case 8: {
        const int limit = bits == 4 ? 16 : 256;
        // An indexed image whose table already fits is returned as it is, so its colours and
        // indices do not change. One with 256 entries passes for 8 bits but is reduced when 4 are
        // asked for.
        if (image.format() == QImage::Format_Indexed8 && image.colorCount() <= limit)
            return image;
        // The palette is built from the same opaque copy that is then mapped, so transparency is
        // lost on this path.
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        const TPalette palette = CreateOptimisedPalette(rgb, limit, 6, false);
        QImage out;
        if (dither)
            DitherBitmapToPalette(rgb, palette, out);
        else
            MapBitmapToPalette(palette, rgb, out);
        return out;
    }
    default:
        throw ECodecError(ceBadArgument, QStringLiteral("%1 bits per pixel").arg(bits));
    }
}

// --- PCD ------------------------------------------------------------------------------------------

QImage DecodePCD(const QByteArray &bytes, int resolution)
{
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = bytes.size();
    if (size < 0x800 + 7 || memcmp(d + 0x800, "PCD_IPI", 7) != 0)
        throw ECodecError(ceNotThisFormat);
    // The three uncompressed levels: 192 x 128, 384 x 256 and 768 x 512, each stored as pairs of
    // luma rows followed by one row of each chroma channel at half resolution.
    static constexpr struct { int width, height; qint64 offset; } levels[] = {
        {192, 128, 0x2000}, {384, 256, 0xB800}, {768, 512, 0x30000}};
    // resolution indexes levels directly, so this range check must come before the lookup.
    if (resolution < 0 || resolution > 2)
        throw ECodecError(ceBadArgument, QStringLiteral("PCD resolution %1").arg(resolution));
    const auto &level = levels[resolution];
    const qint64 w = level.width, h = level.height;
    // Luma takes w * h bytes and the two chroma channels together half of that. The largest level
    // needs 0x30000 + 768 * 512 * 3 / 2 = 786432 bytes.
    if (level.offset + w * h * 3 / 2 > size)
        corrupt("PCD data is short");
    QImage image = newImage(int(w), int(h), QImage::Format_RGB888);
    const uchar *p = d + level.offset;
    // Adds a half so that the cast rounds, and limits the result to a byte: 254.7 gives 255 and -3
    // gives 0.
    auto clamp = [](double v) { return uchar(qBound(0.0, v + 0.5, 255.0)); };
    // Each step handles two image rows and 3 * w bytes: two luma rows of w, then two chroma rows
    // of w / 2. The level heights are even, so y + 1 stays inside the image.
    for (qint64 y = 0; y < h; y += 2) {
        const uchar *luma0 = p, *luma1 = p + w, *c1 = p + 2 * w, *c2 = p + 2 * w + w / 2;
        for (int row = 0; row < 2; ++row) {
            const uchar *luma = row ? luma1 : luma0;
            uchar *dst = image.scanLine(int(y + row));
            for (qint64 x = 0; x < w; ++x) {
                // PhotoYCC to RGB.
                const double l = 1.3584 * luma[x];
                // One chroma sample serves a block of two by two pixels, hence x / 2 and the same
                // c1 and c2 for both rows. The subtracted 156 and 137 are the values that stand
                // for no colour.
                const double cb = 2.2179 * (c1[x / 2] - 156);
                const double cr = 1.8215 * (c2[x / 2] - 137);
                dst[3 * x] = clamp(l + cr);
                dst[3 * x + 1] = clamp(l - 0.194 * cb - 0.509 * cr);
                dst[3 * x + 2] = clamp(l + cb);
            }
        }
        p += 3 * w;
    }
    return image;
}
