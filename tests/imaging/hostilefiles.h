#pragma once
// Small files that lie about their size, made byte by byte: shared by the codec tests and the
// benchmark that measures what reading them costs.

#include "imaging/codec.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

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
