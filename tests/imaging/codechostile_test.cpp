// Files from outside: colours as ImageMagick shows them, and files that lie about their size or end
// early. The lying and cut files are made here, byte by byte; the colour files by a build step.

#include "common/testsupport.h"
#include "imaging/codec.h"
#include "hostilefiles.h"
#include "psnr.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace kvhostile;

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * y) & 255));
    return image;
}

QByteArray fileBytes(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Reader = std::function<bool(const QString &, QImage &)>;

Reader byExtension(const QString &ext)
{
    if (ext == u"gif"_s) return [](const QString &f, QImage &i) { return DllReadGIF(f, 0, 0, i); };
    if (ext == u"jpg"_s) return [](const QString &f, QImage &i) { return DllReadJPG(f, 0, 0, i); };
    if (ext == u"png"_s) return [](const QString &f, QImage &i) { return DllReadPNG(f, 0, 0, i); };
    if (ext == u"bmp"_s) return [](const QString &f, QImage &i) { return DllReadBMP(f, 0, 0, i); };
    if (ext == u"tga"_s) return [](const QString &f, QImage &i) { return DllReadTGA(f, 0, 0, i); };
    if (ext == u"dxf"_s) return [](const QString &f, QImage &i) { return DllReadDXF(f, 0, 0, i); };
    return [](const QString &f, QImage &i) { return DllReadTIF(f, 0, 0, 0, i); };
}

class HostileFiles : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir m_folder;
};

// Sizes a file states beyond the caps or beyond what its data can fill: the reader answers false
// with its error, before it allocates the picture (the benchmark measures the memory and time).
TEST_F(HostileFiles, statedSizesBeyondCapsOrDataAreRefused)
{
    for (const HostileFile &c : hostileFiles()) {
        SCOPED_TRACE(c.name);
        const QString file = write(QString::fromLatin1(c.name), c.bytes);
        QImage image(3, 3, QImage::Format_RGB32);
        LoadImageDllErrorText(0);
        EXPECT_FALSE(byExtension(file.section(u'.', -1))(file, image));
        EXPECT_EQ(LastImageDllErrorCode(), c.code) << LastImageDllErrorText();
        EXPECT_EQ(image.size(), QSize(3, 3)); // the caller's bitmap is left as it was
    }

    // The file information of a GIF is read from its blocks, whatever size they state.
    TCodecFileInfo info;
    ASSERT_TRUE(DllGetFileInfo(write(u"info.gif"_s, gif(65535, 65535, 1, 1, 3)), info)) << LastImageDllErrorText();
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(65535, 65535));
    EXPECT_EQ(info.Pages, 3);
    EXPECT_EQ(info.Bits, 1);
    // A comment after the last frame is no frame.
    QByteArray commented = gif(10, 10, 1, 1, 1);
    commented.insert(commented.size() - 1, "!\xFE\x03" "abc\x00"_ba);
    ASSERT_TRUE(DllGetFileInfo(write(u"commented.gif"_s, commented), info));
    EXPECT_EQ(info.Pages, 1);
}

// A drawing is read line by line and drawn shape by shape, asking the callback to go on as it works.
TEST_F(HostileFiles, dxfDrawingReportsProgressAndCancels)
{
    QByteArray dxf = "0\nSECTION\n2\nENTITIES\n"_ba;
    for (int i = 0; i < 20000; ++i)
        dxf += "0\nLINE\n10\n"_ba + QByteArray::number(i % 100) + "\n20\n0\n11\n50\n21\n"_ba + QByteArray::number(i % 37) + "\n"_ba;
    dxf += "0\nENDSEC\n0\nEOF\n"_ba;
    const QString file = write(u"lines.dxf"_s, dxf);
    QList<qint16> seen;
    QImage image;
    ASSERT_TRUE(DllReadDXF(file, 0, 0, image, nullptr, [&](qint16 p, QObject *) -> qint16 {
        seen.append(p);
        return 1;
    })) << LastImageDllErrorText();
    EXPECT_EQ(image.size(), QSize(640, 233));
    EXPECT_GT(seen.size(), 10);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.last(), 100);
    // Cancelled while the drawing is read: false, and the caller's bitmap stays as it was.
    for (const int cancelAt : {3, 8}) {
        SCOPED_TRACE(cancelAt);
        int calls = 0;
        QImage untouched(2, 2, QImage::Format_RGB32);
        EXPECT_FALSE(DllReadDXF(file, 0, 0, untouched, nullptr, [&](qint16, QObject *) -> qint16 {
            return ++calls < cancelAt ? 1 : 0;
        }));
        EXPECT_EQ(LastImageDllErrorCode(), ceCancelled);
        EXPECT_EQ(calls, cancelAt);
        EXPECT_EQ(untouched.size(), QSize(2, 2));
    }
}

// A file cut short, or whose data ends before the size it states, gives the picture as far as it
// was read and a warning, or fails; it never passes for a whole picture.
TEST_F(HostileFiles, cutFilesAnswerWithAWarningOrFail)
{
    const QImage source = gradient(120, 90);
    ASSERT_TRUE(DllWriteJPG(m_folder.filePath(u"whole.jpg"_s), 90, 0, 24, source));
    ASSERT_TRUE(DllWriteGIF(m_folder.filePath(u"whole.gif"_s), 8, source));
    const QByteArray jpeg = fileBytes(m_folder.filePath(u"whole.jpg"_s));
    const QByteArray gifBytes = fileBytes(m_folder.filePath(u"whole.gif"_s));
    // Rows of 8 pixels as runs of 4 + 4; every row ends, the bitmap ends with 00 01.
    QByteArray rle;
    for (int y = 0; y < 8; ++y)
        rle += QByteArray::fromHex("0410" "0420" "0000");
    // A 4 x 2 run-length TGA of 24 bits, top-down, from its packets.
    const auto tgaRle = [](const QByteArray &packets) {
        return QByteArray::fromHex("00000a0000000000000000000400020018" "20") + packets;
    };
    const QByteArray red = QByteArray::fromHex("0000ff"), blue = QByteArray::fromHex("ff0000");
    QByteArray dxf = "0\nSECTION\n2\nENTITIES\n"_ba;
    for (int i = 0; i < 200; ++i)
        dxf += "0\nLINE\n10\n"_ba + QByteArray::number(i) + "\n20\n0\n11\n50\n21\n"_ba + QByteArray::number(i % 37) + "\n"_ba;
    dxf += "0\nENDSEC\n0\nEOF\n"_ba;
    const struct { const char *name; QByteArray bytes; QSize size; bool whole; } cases[] = {
        {"whole.jpg", jpeg, {120, 90}, true},
        {"cut10.jpg", jpeg.left(jpeg.size() / 10), {120, 90}, false},
        {"cut50.jpg", jpeg.left(jpeg.size() / 2), {120, 90}, false},
        {"cut90.jpg", jpeg.left(jpeg.size() * 9 / 10), {120, 90}, false},
        {"whole.gif", gifBytes, {120, 90}, true},
        {"cut.gif", gifBytes.left(gifBytes.size() * 6 / 10), {120, 90}, false},
        {"whole.bmp", bmpRle8(8, 8, rle + "\x00\x01"_ba), {8, 8}, true},
        {"no-end.bmp", bmpRle8(8, 8, rle.left(rle.size() - 6)), {8, 8}, false},
        {"cut-run.bmp", bmpRle8(8, 8, rle.left(rle.size() - 3)), {8, 8}, false},
        {"run-past-the-row.bmp", bmpRle8(8, 8, QByteArray::fromHex("0c10" "0000") + rle.mid(6) + "\x00\x01"_ba), {8, 8}, false},
        {"line-end-storm.bmp", bmpRle8(8, 8, rle + rle + "\x00\x01"_ba), {8, 8}, false},
        {"move-out.bmp", bmpRle8(8, 8, QByteArray::fromHex("00021400") + rle + "\x00\x01"_ba), {8, 8}, false},
        {"whole.dxf", dxf, {0, 0}, true},
        {"cut30.dxf", dxf.left(dxf.size() * 3 / 10), {0, 0}, false},
        {"cut90.dxf", dxf.left(dxf.size() * 9 / 10), {0, 0}, false},
        {"whole.tga", tgaRle("\x03"_ba + red.repeated(4) + "\x83"_ba + blue), {4, 2}, true},
        {"run-past.tga", tgaRle("\x03"_ba + red.repeated(4) + "\x87"_ba + blue), {4, 2}, false},
        {"whole.tif", tiffGrey(100, 100, 10000), {100, 100}, true},
        {"short.tif", tiffGrey(100, 100, 4000), {100, 100}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QString::fromLatin1(c.name), c.bytes);
        QImage image;
        SetLastImageDllWarningText(u"stale"_s);
        const bool ok = byExtension(file.section(u'.', -1))(file, image);
        if (c.whole) {
            ASSERT_TRUE(ok) << LastImageDllErrorText();
            EXPECT_EQ(LastImageDllWarningText(), QString());
        } else if (ok) {
            EXPECT_EQ(LastImageDllWarningText(), QString::fromLatin1(kCodecIncompleteWarning));
        } else {
            EXPECT_LT(LastImageDllErrorCode(), 0);
        }
        if (ok && !c.size.isEmpty()) {
            EXPECT_EQ(image.size(), c.size);
        }
    }
    // The part that was read is there: the upper rows of a JPEG cut in the middle are those of the whole.
    QImage whole, half;
    ASSERT_TRUE(DllReadJPG(m_folder.filePath(u"whole.jpg"_s), 24, 0, whole));
    ASSERT_TRUE(DllReadJPG(write(u"half.jpg"_s, jpeg.left(jpeg.size() / 2)), 24, 0, half));
    EXPECT_EQ(half.copy(0, 0, 120, 16), whole.copy(0, 0, 120, 16));
    EXPECT_NE(half, whole);
}

// A JPEG whose frame header states far more rows than its data holds costs memory for the rows the
// data reaches, not for the size it states: the picture ends with its data, with a warning.
TEST_F(HostileFiles, aJpegSizeLieCostsOnlyTheRowsItHolds)
{
    const QString real = m_folder.filePath(u"strip.jpg"_s);
    ASSERT_TRUE(DllWriteJPG(real, 75, 0, 24, gradient(8192, 32)));
    QByteArray bytes = fileBytes(real);
    const qsizetype sof = bytes.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    qToBigEndian<quint16>(8192, bytes.data() + sof + 5); // the number of rows
    QImage image;
    SetLastImageDllWarningText(u"stale"_s);
    ASSERT_TRUE(DllReadJPG(write(u"lie.jpg"_s, bytes), 0, 0, image)) << LastImageDllErrorText();
    EXPECT_EQ(LastImageDllWarningText(), QString::fromLatin1(kCodecIncompleteWarning));
    EXPECT_EQ(image.width(), 8192);
    EXPECT_GE(image.height(), 16);
    EXPECT_LT(image.sizeInBytes(), qsizetype(16) << 20);
    // The rows the data holds are those of the true file.
    QImage strip;
    ASSERT_TRUE(DllReadJPG(real, 0, 0, strip));
    EXPECT_EQ(image.copy(0, 0, 8192, 16), strip.copy(0, 0, 8192, 16));
}

// How far the memory this process holds rose at its highest while `work` ran, in KiB; -1 where the
// system keeps no such peak for us to reset.
qint64 peakGrowthKiB(const std::function<void()> &work)
{
    const auto status = [](const char *field) -> qint64 {
        QFile file(u"/proc/self/status"_s);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
        return -1;
    };
    QFile reset(u"/proc/self/clear_refs"_s);
    const bool peakReset = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
    reset.close();
    const qint64 before = status("VmRSS:");
    work();
    const qint64 peak = status("VmHWM:");
    return peakReset && before >= 0 && peak >= 0 ? peak - before : -1;
}

// Deflated TIFFs whose header states 8192 x 8192 pixels of which only the first 64 rows are in the
// file: in strips of 64 rows (the others nowhere), in one strip of them all, in one tile of them all,
// in tiles of 4096 rows, in one strip or one tile per colour plane, or in one strip of subsampled YCbCr. Read in bands that
// end where the data ends, they cost memory for the rows they hold, libtiff's buffers included, and
// those rows are the ones the same data gives under an honest size. A big picture of one strip or one
// tile per plane whose data is all there is read whole.
TEST_F(HostileFiles, aTiffSizeLieCostsOnlyTheRowsItHolds)
{
    using enum TiffLayout;
    const struct {
        const char *name;
        TiffLayout layout;
        bool tiled;
        quint32 width, height, held, rowsPerBlock;
        quint32 orientation = 1;
    } cases[] = {
        {"strips of 64", Grey, false, 8192, 8192, 64, 64},
        {"one strip", Grey, false, 8192, 8192, 64, 8192},
        {"one strip, all there", Grey, false, 4096, 2100, 2100, 2100},
        {"one tile", Grey, true, 8192, 8192, 64, 8192},
        {"one strip per plane", Planar, false, 8192, 8192, 64, 8192},
        {"one tile per plane", Planar, true, 8192, 8192, 64, 8192},
        {"one tile per plane, all there", Planar, true, 4096, 2112, 2112, 2112},
        {"one strip of YCbCr", YCbCr, false, 8192, 8192, 64, 8192},
        {"tall tiles", Grey, true, 8192, 8192, 64, 4096},
        {"tall tiles per plane", Planar, true, 8192, 8192, 64, 4096},
        {"tall tiles, all there", Grey, true, 4096, 4200, 4200, 2048},
        // Rows stored from the bottom, or from the right: the picture is turned as a small one is.
        {"one strip from the bottom", Grey, false, 8192, 8192, 64, 8192, 4},
        {"strips of 64 from the bottom right", Planar, false, 8192, 8192, 64, 64, 3},
        {"tall tiles from the right", Grey, true, 8192, 8192, 64, 4096, 2},
        {"one strip from the bottom, all there", Grey, false, 4096, 2100, 2100, 2100, 4},
        {"tiles from the bottom, transposed, all there", Planar, true, 4096, 2112, 2112, 512, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QByteArray> held = tiffNoise(c.layout, c.width, c.held);
        const auto file = [&](quint32 height, quint32 rowsPerBlock) {
            return tiffDeflated(c.layout, c.tiled, c.width, height, rowsPerBlock, held, c.orientation);
        };
        const QString lie = write(u"lie.tif"_s, file(c.height, c.rowsPerBlock));
        const QString honestFile = c.held < c.height ? write(u"honest.tif"_s, file(c.held, c.held)) : lie;
        QImage honest;
        ASSERT_TRUE(DllReadTIF(honestFile, 0, 0, 0, honest)) << LastImageDllErrorText();
        ASSERT_EQ(honest.size(), QSize(int(c.width), int(c.held)));
        QImage image;
        bool read = false;
        SetLastImageDllWarningText(u"stale"_s);
        const qint64 grown = peakGrowthKiB([&] { read = DllReadTIF(lie, 0, 0, 0, image); });
        ASSERT_TRUE(read) << LastImageDllErrorText();
        EXPECT_EQ(LastImageDllWarningText(),
                  c.held < c.height ? QString::fromLatin1(kCodecIncompleteWarning) : QString());
        ASSERT_EQ(image.size(), honest.size());
        EXPECT_TRUE(image == honest) << "the rows differ from those the data gives";
        if (c.layout != YCbCr) {
            // Orientations 2, 3, 6 and 7 store each row from the right; 3, 4, 7 and 8 the rows from the bottom.
            const bool fromRight = c.orientation == 2 || c.orientation == 3 || c.orientation == 6 || c.orientation == 7;
            const bool fromBottom = c.orientation == 3 || c.orientation == 4 || c.orientation == 7 || c.orientation == 8;
            for (int y : {0, 31, int(c.held) - 1})
                for (int x : {0, 4000, int(c.width) - 1}) {
                    const qsizetype at = qsizetype(fromBottom ? int(c.held) - 1 - y : y) * c.width
                                         + (fromRight ? int(c.width) - 1 - x : x);
                    const QRgb stored = c.layout == Grey ? qRgb(uchar(held[0][at]), uchar(held[0][at]), uchar(held[0][at]))
                                                         : qRgb(uchar(held[0][at]), uchar(held[1][at]), uchar(held[2][at]));
                    ASSERT_EQ(image.pixel(x, y), stored) << x << ',' << y;
                }
        }
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer's quarantine keeps freed buffers resident
        if (c.held < c.height && grown >= 0) {
            EXPECT_LT(grown, 32 * 1024) << "KiB at the peak";
        }
#else
        Q_UNUSED(grown);
#endif
    }
}

// A big picture of one JPEG-compressed strip (or one per colour plane), whose data is all there, is
// read whole: a JPEG strip is decoded only as the size its own header gives, so it is read as stated.
// The same file stating 8192 rows ends where its JPEG data does, with a warning, and costs memory for
// those rows.
TEST_F(HostileFiles, aBigTiffOfOneJpegStripIsReadWhole)
{
    const QImage source = gradient(4096, 2100); // past the size read at once
    for (const uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
        SCOPED_TRACE(planar == PLANARCONFIG_CONTIG ? "interleaved" : "one strip per plane");
        const QString name = m_folder.filePath(u"jpeg.tif"_s);
        {
            TIFF *tif = TIFFOpen(QFile::encodeName(name).constData(), "w");
            ASSERT_NE(tif, nullptr);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(source.width()));
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(source.height()));
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(source.height()));
            if (planar == PLANARCONFIG_CONTIG) {
                for (int y = 0; y < source.height(); ++y)
                    ASSERT_EQ(TIFFWriteScanline(tif, const_cast<uchar *>(source.constScanLine(y)), uint32_t(y), 0), 1);
            } else {
                std::vector<uchar> row(size_t(source.width()));
                for (uint16_t plane = 0; plane < 3; ++plane)
                    for (int y = 0; y < source.height(); ++y) {
                        for (int x = 0; x < source.width(); ++x)
                            row[size_t(x)] = source.constScanLine(y)[3 * x + plane];
                        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), plane), 1);
                    }
            }
            TIFFClose(tif);
        }
        QImage image;
        SetLastImageDllWarningText(u"stale"_s);
        ASSERT_TRUE(DllReadTIF(name, 0, 0, 0, image)) << LastImageDllErrorText();
        EXPECT_EQ(LastImageDllWarningText(), QString());
        ASSERT_EQ(image.size(), source.size());
        EXPECT_GT(kvtest::psnr(image, source), 35.0);

        // The image length and rows per strip (SHORT or LONG values in their entries) made 8192.
        QByteArray bytes = fileBytes(name);
        const qsizetype ifd = qFromLittleEndian<quint32>(bytes.constData() + 4);
        const int entries = qFromLittleEndian<quint16>(bytes.constData() + ifd);
        for (int i = 0; i < entries; ++i) {
            char *entry = bytes.data() + ifd + 2 + 12 * i;
            const quint16 tag = qFromLittleEndian<quint16>(entry), type = qFromLittleEndian<quint16>(entry + 2);
            if (tag == 257 || tag == 278) {
                if (type == 3)
                    qToLittleEndian<quint16>(8192, entry + 8);
                else
                    qToLittleEndian<quint32>(8192, entry + 8);
            }
        }
        QImage cut;
        bool read = false;
        SetLastImageDllWarningText(u"stale"_s);
        const qint64 grown = peakGrowthKiB([&] { read = DllReadTIF(write(u"jpeg-lie.tif"_s, bytes), 0, 0, 0, cut); });
        ASSERT_TRUE(read) << LastImageDllErrorText();
        EXPECT_EQ(LastImageDllWarningText(), QString::fromLatin1(kCodecIncompleteWarning));
        EXPECT_TRUE(cut == image) << "the rows differ from those of the honest file";
#if !defined(__SANITIZE_ADDRESS__)
        if (grown >= 0) {
            EXPECT_LT(grown, 128 * 1024) << "KiB at the peak"; // the picture itself is 34 MB, the stated one 128 MB
        }
#else
        Q_UNUSED(grown);
#endif
    }
}

// Tiled TIFFs whose JPEG tiles are cut short, state fewer rows than a tile has, or state tiles of
// 8192 rows whose data ends after 64, read whole (a small picture) or in bands (a big one). libjpeg
// makes up the rows a cut tile lacks and only warns: the reader reports the picture as incomplete, a
// big one ends where the damage starts, and the tall tiles cost memory for the rows their data
// holds, not for the tiles their header states. Tiny tiles below the first row that are all one
// damaged tile, stored once, end the picture after that row.
TEST_F(HostileFiles, aTiffOfJpegTilesCutShortIsReportedAndBounded)
{
    enum Damage { Cut, FewerRows, Stretched, AllBelowCut };
    const struct {
        const char *name;
        bool ycbcr;
        quint32 width, height, tileWidth, tileLength;
        Damage damage;
        int tile;      // the tile cut or stating fewer rows (-1: the last)
        double kept;   // Cut: what is kept of its data
        int rows;      // FewerRows: the rows its frame states; Stretched: the rows every tile states
        int keptRows;  // the rows above the damage, as the honest picture has them (a YCbCr tile whose
                       // frame ends early shades its last rows from the chroma above: left out)
    } cases[] = {
        {"small, a tile in the middle cut", false, 1024, 768, 256, 256, Cut, 5, 0.4, 0, 256},
        {"small, a tile's frame states 100 rows", true, 1024, 768, 256, 256, FewerRows, 6, 0, 100, 352},
        {"big, the last tile cut", true, 4096, 2304, 512, 512, Cut, -1, 0.4, 0, 2048},
        {"big, a tile's frame states 100 rows", false, 4096, 2304, 512, 512, FewerRows, 17, 0, 100, 1124},
        {"tiles of 8192 rows holding 64", true, 2048, 64, 512, 64, Stretched, 0, 0, 8192, 32},
        {"tiny tiles, all below the first row one cut tile", false, 4096, 2304, 16, 16, AllBelowCut, 0, 0.9, 0, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = gradient(int(c.width), int(c.height));
        QList<QByteArray> tiles = jpegTiles(m_folder.filePath(u"source.tif"_s), source, c.tileWidth, c.tileLength, c.ycbcr);
        ASSERT_FALSE(tiles.isEmpty());
        QImage honest;
        ASSERT_TRUE(DllReadTIF(write(u"honest.tif"_s, jpegTiled(c.width, c.height, c.tileWidth, c.tileLength, c.ycbcr, tiles)),
                               0, 0, 0, honest))
            << LastImageDllErrorText();
        EXPECT_EQ(LastImageDllWarningText(), QString());
        ASSERT_EQ(honest.size(), source.size());
        EXPECT_GT(kvtest::psnr(honest, source), 15.0); // the blue channel is noise

        quint32 height = c.height, tileLength = c.tileLength;
        QByteArray &damaged = tiles[c.tile < 0 ? tiles.size() - 1 : c.tile];
        const qsizetype sof = damaged.indexOf("\xFF\xC0");
        ASSERT_GT(sof, 0);
        switch (c.damage) {
        case Cut: damaged.truncate(qsizetype(double(damaged.size()) * c.kept)); break;
        case FewerRows: qToBigEndian<quint16>(quint16(c.rows), damaged.data() + sof + 5); break;
        case Stretched:
            tiles = jpegTilesStretched(tiles, quint16(c.rows));
            height = tileLength = quint32(c.rows);
            break;
        case AllBelowCut: {
            // A comment after the frame header makes the tile longer than a look at its first
            // kilobytes; then half its scan is cut off.
            QByteArray below = damaged;
            const int segment = qFromBigEndian<quint16>(below.constData() + sof + 2);
            below.insert(sof + 2 + segment, "\xFF\xFE\x0F\xA2"_ba + QByteArray(4000, 'c'));
            const qsizetype sos = below.indexOf("\xFF\xDA");
            ASSERT_GT(sos, sof);
            below.truncate(sos + (below.size() - sos) / 2);
            const qsizetype across = (c.width + c.tileWidth - 1) / c.tileWidth;
            for (qsizetype t = across; t < tiles.size(); ++t)
                tiles[t] = below;
            break;
        }
        }
        QImage image;
        bool read = false;
        SetLastImageDllWarningText(u"stale"_s);
        const QString file = write(u"damaged.tif"_s, jpegTiled(c.width, height, c.tileWidth, tileLength, c.ycbcr, tiles));
        const qint64 grown = peakGrowthKiB([&] { read = DllReadTIF(file, 0, 0, 0, image); });
        ASSERT_TRUE(read) << LastImageDllErrorText();
        EXPECT_EQ(LastImageDllWarningText(), QString::fromLatin1(kCodecIncompleteWarning));
        ASSERT_EQ(image.width(), int(c.width));
        ASSERT_GE(image.height(), c.keptRows);
        EXPECT_LE(image.height(), int(c.height));
        EXPECT_TRUE(image.copy(0, 0, int(c.width), c.keptRows) == honest.copy(0, 0, int(c.width), c.keptRows))
            << "the rows above the damage differ from the honest picture's";
#if !defined(__SANITIZE_ADDRESS__)
        if (c.damage == Stretched && grown >= 0) {
            EXPECT_LT(grown, 16 * 1024) << "KiB at the peak"; // a stated tile is 12 MB, the picture 64 MB
        }
#else
        Q_UNUSED(grown);
#endif
    }
}

// The progressive twin: its coefficients are kept for the whole stated picture, so a size its data
// cannot fill is refused as damaged before they are allocated; the true file still reads.
TEST_F(HostileFiles, aProgressiveJpegSizeLieIsRefused)
{
    const QString real = m_folder.filePath(u"strip-progressive.jpg"_s);
    {
        QImageWriter writer(real, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(gradient(8192, 32))) << writer.errorString().toStdString();
    }
    QImage strip;
    ASSERT_TRUE(DllReadJPG(real, 0, 0, strip)) << LastImageDllErrorText();
    EXPECT_EQ(strip.size(), QSize(8192, 32));
    QByteArray bytes = fileBytes(real);
    const qsizetype sof = bytes.indexOf("\xFF\xC2");
    ASSERT_GT(sof, 0) << "not progressive";
    // Enough data that the stated size passes the check of the header against the data.
    ASSERT_GT(qint64(bytes.size()) * kCodecMaxPixelsPerByte, qint64(8192) * 8192);
    qToBigEndian<quint16>(8192, bytes.data() + sof + 5); // the number of rows
    QImage image;
    if (DllReadJPG(write(u"lie-progressive.jpg"_s, bytes), 0, 0, image)) {
        EXPECT_EQ(LastImageDllWarningText(), QString::fromLatin1(kCodecIncompleteWarning));
        EXPECT_LT(image.sizeInBytes(), qsizetype(64) << 20);
    } else {
        EXPECT_EQ(LastImageDllErrorCode(), ceCorrupt) << LastImageDllErrorText();
    }
}

// --- colours as ImageMagick shows them -------------------------------------------------------------

// The files a build step made with ImageMagick, beside ImageMagick's decoding of each as RGBA.
QString colourFixture(const QString &name)
{
    return QCoreApplication::applicationDirPath() + u"/colour-fixtures/"_s + name;
}

TEST(CodecColours, decodeLikeImageMagick)
{
    if (!QFile::exists(colourFixture(u"stamp"_s))) {
        KVTEST_REQUIRE_PROGRAM(u"convert"_s, "imagemagick");
        FAIL() << "the colour fixtures were not built: " << colourFixture(QString());
    }
    // tolerance: ImageMagick rounds its 16-bit quantum to 8 bits, and un-premultiplies in floating point.
    const struct { const char *file; int tolerance; } cases[] = {
        {"png16.png", 1},               // 16-bit samples without gAMA are sRGB, not linear
        {"tiff-associated.tif", 1},     // premultiplied colours are un-premultiplied
        {"tiff-unassociated.tif", 0},
        {"cmyk.jpg", 1},                // Adobe CMYK, inks stored inverted
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = colourFixture(QString::fromLatin1(c.file));
        QImage image;
        ASSERT_TRUE(byExtension(file.section(u'.', -1))(file, image)) << LastImageDllErrorText();
        const QByteArray rgba = fileBytes(file + u".rgba"_s);
        ASSERT_EQ(rgba.size(), qsizetype(image.width()) * image.height() * 4);
        const QImage ours = image.convertToFormat(QImage::Format_RGBA8888);
        int worst = 0;
        QString where;
        for (int y = 0; y < ours.height(); ++y) {
            const uchar *p = ours.constScanLine(y);
            const auto *q = reinterpret_cast<const uchar *>(rgba.constData()) + qsizetype(y) * ours.width() * 4;
            for (int x = 0; x < ours.width(); ++x, p += 4, q += 4) {
                // The colour of a fully transparent pixel is not seen.
                const int channels = q[3] == 0 && p[3] == 0 ? 0 : 3;
                int d = qAbs(p[3] - q[3]);
                for (int k = 0; k < channels; ++k)
                    d = qMax(d, qAbs(p[k] - q[k]));
                if (d > worst) {
                    worst = d;
                    where = u"(%1,%2): ours %3,%4,%5,%6 theirs %7,%8,%9,%10"_s.arg(x).arg(y).arg(p[0]).arg(p[1]).arg(p[2])
                                .arg(p[3]).arg(q[0]).arg(q[1]).arg(q[2]).arg(q[3]);
                }
            }
        }
        EXPECT_LE(worst, c.tolerance) << where;
    }
}

} // namespace
