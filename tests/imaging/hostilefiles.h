#pragma once
// Small files that lie about their size, made byte by byte: shared by the codec tests and the
// benchmark that measures what reading them costs.

#include "imaging/codec.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QtEndian>

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace kvhostile {

using namespace Qt::Literals::StringLiterals;

inline QByteArray le16(int v) { return QByteArray(1, char(v & 255)) + QByteArray(1, char(v >> 8 & 255)); }
inline QByteArray le32(qint64 v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16 & 0xFFFF)); }
inline QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &body)
{
    return be32(quint32(body.size())) + type + body + be32(crc32(type + body));
}

// A GIF with the given logical screen and 1 x 1 frames of the given size (each with two bytes of data).
inline QByteArray gif(int screenWidth, int screenHeight, int frameWidth, int frameHeight, int frames)
{
    QByteArray bytes = "GIF89a"_ba + le16(screenWidth) + le16(screenHeight) + "\x80\x00\x00"_ba + QByteArray(6, 0);
    bytes[16] = char(255); // the second colour is white
    bytes[17] = char(255);
    bytes[18] = char(255);
    for (int i = 0; i < frames; ++i)
        bytes += ","_ba + le16(0) + le16(0) + le16(frameWidth) + le16(frameHeight) + "\x00\x02\x02\x4C\x01\x00"_ba;
    return bytes + ";";
}

// A 256-colour RLE8 bitmap whose data is `rle`.
inline QByteArray bmpRle8(int width, int height, const QByteArray &rle)
{
    QByteArray palette;
    for (int i = 0; i < 256; ++i)
        palette += QByteArray(1, char(i)) + QByteArray(1, char(i)) + QByteArray(1, char(i)) + QByteArray(1, 0);
    const int offset = 14 + 40 + palette.size();
    return "BM"_ba + le32(offset + rle.size()) + le32(0) + le32(offset) + le32(40) + le32(width) + le32(height) + le16(1)
           + le16(8) + le32(1) + le32(rle.size()) + le32(0) + le32(0) + le32(256) + le32(0) + palette + rle;
}

// An uncompressed 8-bit grey TIFF of one strip holding `stored` bytes of a width x height picture.
inline QByteArray tiffGrey(quint32 width, quint32 height, int stored)
{
    struct Entry { quint16 tag, type; quint32 value; };
    const quint32 dataAt = 8 + 2 + 10 * 12 + 4;
    const Entry entries[] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
        {273, 4, dataAt}, {277, 3, 1}, {278, 4, height}, {279, 4, width * height}, {284, 3, 1},
    };
    QByteArray bytes = "II*\0"_ba + le32(8) + le16(10);
    for (const Entry &e : entries)
        bytes += le16(e.tag) + le16(e.type) + le32(1) + (e.type == 3 ? le16(int(e.value)) + le16(0) : le32(e.value));
    bytes += le32(0);
    for (int i = 0; i < stored; ++i)
        bytes += char(i * 7);
    return bytes;
}

// A little-endian TIFF of one page from its tags (in ascending order) and its blocks of data: the
// offsets tag (273 or 324) points at the blocks and the byte counts tag (279 or 325) gives their
// sizes, whatever values the caller put there; an empty block is stated with no bytes. Blocks that
// share one buffer (copies of one QByteArray) are stored once and pointed at by each.
struct TiffTag {
    quint16 tag, type; // type 3 SHORT, 4 LONG
    QList<quint32> values;
};

inline QByteArray tiffFile(QList<TiffTag> tags, const QList<QByteArray> &blocks)
{
    for (TiffTag &t : tags)
        if (t.tag == 273 || t.tag == 279 || t.tag == 324 || t.tag == 325)
            t.values = QList<quint32>(blocks.size(), 0);
    const auto bytesOf = [](const TiffTag &t) { return qsizetype(t.values.size()) * (t.type == 3 ? 2 : 4); };
    qint64 at = 8 + 2 + 12 * tags.size() + 4;
    QList<qint64> valuesAt;
    for (const TiffTag &t : tags) {
        valuesAt.append(bytesOf(t) > 4 ? at : -1);
        if (bytesOf(t) > 4)
            at += bytesOf(t);
    }
    QList<qint64> blockAt(blocks.size());
    QHash<const char *, qint64> stored;
    QList<bool> written(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const auto known = stored.constFind(blocks[i].constData());
        written[i] = known == stored.constEnd();
        blockAt[i] = written[i] ? at : *known;
        if (written[i]) {
            stored.insert(blocks[i].constData(), at);
            at += blocks[i].size();
        }
    }
    for (TiffTag &t : tags)
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            if (t.tag == 273 || t.tag == 324)
                t.values[i] = quint32(blocks[i].isEmpty() ? 8 : blockAt[i]);
            else if (t.tag == 279 || t.tag == 325)
                t.values[i] = quint32(blocks[i].size());
        }
    const auto valueBytes = [](const TiffTag &t) {
        QByteArray b;
        for (const quint32 v : t.values)
            b += t.type == 3 ? le16(int(v)) : le32(v);
        return b;
    };
    QByteArray bytes = "II*\0"_ba + le32(8) + le16(int(tags.size()));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const TiffTag &t = tags[i];
        bytes += le16(t.tag) + le16(t.type) + le32(t.values.size());
        bytes += valuesAt[i] >= 0 ? le32(valuesAt[i]) : valueBytes(t).leftJustified(4, '\0');
    }
    bytes += le32(0);
    for (const TiffTag &t : tags)
        if (bytesOf(t) > 4)
            bytes += valueBytes(t);
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (written[i])
            bytes += blocks[i];
    return bytes;
}

enum class TiffLayout { Grey, Planar, YCbCr }; // YCbCr: subsampled 2 x 2

// The stored bytes of `rows` rows of one plane (YCbCr: 2 x 2 blocks of four Y, Cb and Cr).
inline qsizetype tiffPlaneBytes(TiffLayout layout, quint32 width, quint32 rows)
{
    return qsizetype(width) * rows * (layout == TiffLayout::YCbCr ? 3 : 2) / 2;
}

// The stored bytes of `rows` rows, one entry per plane, with no run for deflate to squeeze.
inline QList<QByteArray> tiffNoise(TiffLayout layout, quint32 width, quint32 rows)
{
    QList<QByteArray> planes;
    quint32 seed = 1;
    for (int p = 0; p < (layout == TiffLayout::Planar ? 3 : 1); ++p) {
        QByteArray bytes(tiffPlaneBytes(layout, width, rows), Qt::Uninitialized);
        for (char &ch : bytes)
            ch = char((seed = seed * 1103515245u + 12345u) >> 24);
        planes.append(bytes);
    }
    return planes;
}

// A deflated 8-bit TIFF stating width x height pixels in strips, or tiles as wide as the picture, of
// `rowsPerBlock` rows each; the data holds the rows of `held` (one entry per plane), the blocks past
// them are empty. An orientation other than 1 (rows from the top, each from the left) is stated.
inline QByteArray tiffDeflated(TiffLayout layout, bool tiled, quint32 width, quint32 height, quint32 rowsPerBlock,
                               const QList<QByteArray> &held, quint32 orientation = 1)
{
    const QList<quint32> depth = QList<quint32>(layout == TiffLayout::Grey ? 1 : 3, 8);
    const quint32 photometric = layout == TiffLayout::Grey ? 1 : layout == TiffLayout::Planar ? 2 : 6;
    QList<TiffTag> tags = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, depth}, {259, 3, {8}}, {262, 3, {photometric}}};
    if (!tiled)
        tags.append({273, 4, {}});
    if (orientation != 1)
        tags.append({274, 3, {orientation}});
    tags.append({277, 3, {quint32(depth.size())}});
    if (!tiled)
        tags += {{278, 4, {rowsPerBlock}}, {279, 4, {}}};
    tags.append({284, 3, {layout == TiffLayout::Planar ? 2u : 1u}});
    if (tiled)
        tags += {{322, 4, {width}}, {323, 4, {rowsPerBlock}}, {324, 4, {}}, {325, 4, {}}};
    if (layout == TiffLayout::YCbCr)
        tags.append({530, 3, {2, 2}});
    const quint32 perPlane = (height + rowsPerBlock - 1) / rowsPerBlock;
    QList<QByteArray> blocks;
    for (const QByteArray &plane : held)
        for (quint32 b = 0; b < perPlane; ++b) {
            const QByteArray rows = plane.mid(tiffPlaneBytes(layout, width, b * rowsPerBlock),
                                              tiffPlaneBytes(layout, width, rowsPerBlock));
            blocks.append(rows.isEmpty() ? QByteArray() : qCompress(rows, 1).mid(4)); // zlib, without Qt's length
        }
    return tiffFile(tags, blocks);
}

// The tiles of `source` as libtiff compresses them in JPEG, each a whole JPEG stream with its own
// tables, in the order of their numbers. Rows past the source are black.
inline QList<QByteArray> jpegTiles(const QString &scratch, const QImage &source, quint32 tileWidth, quint32 tileLength,
                            bool ycbcr)
{
    QList<QByteArray> tiles;
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    TIFF *tif = TIFFOpen(QFile::encodeName(scratch).constData(), "w");
    if (!tif)
        return tiles;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
    if (ycbcr)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileWidth);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tileLength);
    std::vector<uchar> buffer(size_t(tileWidth) * tileLength * 3);
    for (quint32 top = 0; top < quint32(rgb.height()); top += tileLength)
        for (quint32 left = 0; left < quint32(rgb.width()); left += tileWidth) {
            std::fill(buffer.begin(), buffer.end(), 0);
            for (quint32 y = 0; y < tileLength && top + y < quint32(rgb.height()); ++y)
                std::copy_n(rgb.constScanLine(int(top + y)) + left * 3, std::min(tileWidth, quint32(rgb.width()) - left) * 3,
                            buffer.begin() + qsizetype(y) * tileWidth * 3);
            TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, 0), buffer.data(), tmsize_t(buffer.size()));
        }
    TIFFClose(tif);
    tif = TIFFOpen(QFile::encodeName(scratch).constData(), "r");
    if (!tif)
        return tiles;
    for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
        QByteArray tile(qsizetype(TIFFTileSize(tif)) * 2 + 4096, 0); // beyond what JPEG makes of a tile
        const tmsize_t got = TIFFReadRawTile(tif, t, tile.data(), tmsize_t(tile.size()));
        tile.resize(got > 0 ? qsizetype(got) : 0);
        tiles.append(tile);
    }
    TIFFClose(tif);
    return tiles;
}

// A TIFF of width x height pixels in JPEG tiles: RGB or subsampled YCbCr.
inline QByteArray jpegTiled(quint32 width, quint32 height, quint32 tileWidth, quint32 tileLength, bool ycbcr,
                     const QList<QByteArray> &tiles)
{
    QList<TiffTag> tags = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8, 8, 8}}, {259, 3, {7}},
                           {262, 3, {ycbcr ? 6u : 2u}}, {277, 3, {3}}, {284, 3, {1}}, {322, 4, {tileWidth}},
                           {323, 4, {tileLength}}, {324, 4, {}}, {325, 4, {}}};
    if (ycbcr)
        tags.append({530, 3, {2, 2}});
    return tiffFile(tags, tiles);
}

// JPEG tiles made to state `rows` rows, with the end of their data dropped: tiles whose data ends
// where the rows they were made from do.
inline QList<QByteArray> jpegTilesStretched(QList<QByteArray> tiles, quint16 rows)
{
    for (QByteArray &tile : tiles) {
        const qsizetype sof = tile.indexOf("\xFF\xC0");
        if (sof > 0)
            qToBigEndian<quint16>(rows, tile.data() + sof + 5);
        if (tile.endsWith("\xFF\xD9"))
            tile.chop(2);
    }
    return tiles;
}

// A 16 x 16 baseline JPEG (304 bytes) whose frame header states 30000 x 2000.
inline QByteArray jpegHuge()
{
    static const QByteArray bytes = QByteArray::fromBase64(
        "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19i"
        "Z2hnPk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2Nj"
        "Y2NjY2NjY2P/wAARCAfQdTADAREAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAQF/8QAFRABAQAAAAAAAAAAAAAAAAAAABP/"
        "xAAWAQEBAQAAAAAAAAAAAAAAAAAABgL/xAAVEQEBAAAAAAAAAAAAAAAAAAAAFP/aAAwDAQACEQMRAD8AwKsxqyoqRlSKqrkTVRUk"
        "Kn//2Q==");
    return bytes;
}

inline QByteArray pngHuge()
{
    return "\x89PNG\r\n\x1a\n"_ba + pngChunk("IHDR", be32(8000) + be32(8000) + "\x08\x02\x00\x00\x00"_ba)
           + pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
}

struct HostileFile {
    const char *name;
    QByteArray bytes;
    TCodecErrorCode code; // what the reader answers
};

inline QList<HostileFile> hostileFiles()
{
    return {
        {"screen.gif", gif(16000, 16000, 1, 1, 1), ceTooLarge},    // a 256 Mi pixel screen in 36 bytes
        {"widest.gif", gif(65535, 65535, 1, 1, 1), ceTooLarge},
        {"screen8000.gif", gif(8000, 8000, 1, 1, 1), ceCorrupt},   // within the caps, not within the data
        {"frames.gif", gif(8192, 8192, 8192, 8192, 4), ceCorrupt}, // four 8192 x 8192 frames in 84 bytes
        {"huge.jpg", jpegHuge(), ceCorrupt},
        {"huge.png", pngHuge(), ceCorrupt},
        {"huge.tif", tiffGrey(8000, 8000, 64), ceCorrupt},
        {"huge.bmp", bmpRle8(8000, 8000, "\x00\x01"_ba), ceCorrupt},
    };
}

} // namespace kvhostile
