/*
 * Checks the image readers and writers against independent programs and against byte strings built
 * here. The CodecFixtures tests decode files made by the build and compare them with ImageMagick,
 * djpeg, giftext or tiffinfo: pixel by pixel where the format is lossless, by signal-to-noise
 * ratio where it is not. The Codec tests write their own small, damaged or oversized inputs. Two
 * ways of failing are covered: the Dll functions mostly return false and leave a code and text as
 * the last error, while the Decode functions throw ECodecError. Tests that look at the last error
 * therefore reset it first.
 */
#include "common/testsupport.h"
#include "imaging/codec.h"
#include "psnr.h"
#include "buildpaths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// --- fixtures made by ImageMagick (tests/imaging/make-fixtures.sh) -----------------------------------------------------------------

struct Fixture {
    const char *name;
    // A name inside the fixture folder, completed by path(); its extension also chooses the
    // reader.
    QString file;
    QString format;      // our file-information format name
    int bits;            // bits per pixel as stored
};

using Reader = bool (*)(const QString &, int, int, QImage &, QObject *, const TImageProgressCallback &);

// Matches the extension in lower case. Anything else gives nullptr, TIFF included, because
// DllReadTIF takes a page number and does not fit the Reader signature; callers must skip such
// files before calling the result.
Reader readerFor(const QString &file)
{
    const QString ext = file.section(u'.', -1);
    if (ext == u"bmp"_s) return DllReadBMP;
    if (ext == u"png"_s) return DllReadPNG;
    if (ext == u"pcx"_s) return DllReadPCX;
    if (ext == u"tga"_s) return DllReadTGA;
    if (ext == u"gif"_s) return DllReadGIF;
    if (ext == u"jpg"_s) return DllReadJPG;
    return nullptr;
}

// Built once, on the first call. The bits are what DllGetFileInfo must report, so the PNG counts
// its alpha channel (32) and palette files count the index, not the colour.
const QList<Fixture> &fixtures()
{
    static const QList<Fixture> list = {
        {"bmp1", u"mono.bmp"_s, u"BMP"_s, 1},
        {"bmp4", u"c16.bmp"_s, u"BMP"_s, 4},
        {"bmp8", u"c200.bmp"_s, u"BMP"_s, 8},
        {"bmp24", u"true.bmp"_s, u"BMP"_s, 24},
        {"pngAlpha", u"alpha.png"_s, u"PNG"_s, 32},
        {"tgaRle", u"rle.tga"_s, u"TGA"_s, 24},
        {"pcx8", u"c200.pcx"_s, u"PCX"_s, 8},
        {"pcx24", u"true.pcx"_s, u"PCX"_s, 24},
        {"gif", u"rose.gif"_s, u"GIF"_s, 8},
        {"tiffLzw", u"lzw.tif"_s, u"TIFF"_s, 24},
        {"tiffPackBits", u"packbits.tif"_s, u"TIFF"_s, 24},
        {"jpegProgressive", u"prog.jpg"_s, u"JPEG"_s, 24},
    };
    return list;
}

// One scratch folder serves the whole suite, so tests must use different file names in it. SetUp
// runs before each test and looks for every fixture, so that a build step left out is reported as
// such and not as a decoding failure.
class CodecFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_folder = new QTemporaryDir; }
    // Deleting the QTemporaryDir also removes the folder and the files the tests wrote into it.
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        KVTEST_REQUIRE_PROGRAM(u"convert"_s, "imagemagick");
        for (const Fixture &f : fixtures())
            ASSERT_TRUE(QFile::exists(path(f.file))) << path(f.file) << " is missing: build the test_imaging target";
    }
    // A fixture the build made; a file a test writes goes to scratch().
    static QString path(const QString &name) { return QStringLiteral(KORVEX_IMAGING_FIXTURES "/codec/") + name; }
    static QString scratch(const QString &name) { return s_folder->filePath(name); }

    // The file decoded by ImageMagick, as an RGB888 image. ImageMagick keeps a Targa file's rows as
    // stored and only tags their orientation; -auto-orient applies it (netpbm's tgatoppm agrees).
    static QImage reference(const QString &file, int width, int height)
    {
        // Starts as a failure, so that only a run that really reports 0 passes the check.
        int code = -1;
        const QByteArray rgb = kvtest::runProgram(u"convert"_s, {file, u"-auto-orient"_s, u"-depth"_s, u"8"_s, u"rgb:-"_s}, &code);
        EXPECT_EQ(code, 0);
        QImage image(width, height, QImage::Format_RGB888);
        // The raw output has no header, so its length is the only sign that both decoders agree on
        // the size: 69 x 45 needs 9315 bytes. A mismatch gives a null image, which callers must
        // treat as a failure.
        if (rgb.size() != qsizetype(width) * height * 3)
            return QImage();
        // Copied row by row because QImage pads each row to a multiple of four bytes: 69 pixels
        // are 207 bytes in the raw data but 208 in the image.
        for (int y = 0; y < height; ++y)
            memcpy(image.scanLine(y), rgb.constData() + qsizetype(y) * width * 3, size_t(width) * 3);
        return image;
    }
    // The first pixel where two images differ, or an empty text when they are equal.
    static std::string firstDifference(const QImage &a, const QImage &b)
    {
        // Must come first: the loops run over a's size, and pixel() may not be asked for a point
        // outside b.
        if (a.size() != b.size())
            return "sizes differ";
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return QString::asprintf("(%d,%d): %08x vs %08x", x, y, a.pixel(x, y), b.pixel(x, y)).toStdString();
        return {};
    }
    // The first step resolves indexed and mono pixels through their colour table. The step through
    // RGBX8888 then drops the alpha without multiplying the colours by it, and the last one gives
    // the format that reference() returns.
    static QImage rgbOf(const QImage &image)
    {
        // Alpha is compared apart: the reference carries the colour channels as stored.
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32)
            .convertToFormat(QImage::Format_RGBX8888)
            .convertToFormat(QImage::Format_RGB888);
    }

    // Set only between SetUpTestSuite and TearDownTestSuite, so scratch() works only inside a test
    // of this suite.
    static inline QTemporaryDir *s_folder = nullptr;
};

TEST_F(CodecFixtures, everyFixtureDecodesLikeImageMagick)
{
    for (const Fixture &f : fixtures()) {
        // readerFor has no reader for TIFF and would return nullptr here; the pages have a test of
        // their own.
        if (f.format == u"TIFF"_s)
            continue;
        SCOPED_TRACE(f.name);
        QImage image;
        ASSERT_TRUE(readerFor(f.file)(path(f.file), 0, 0, image, nullptr, {})) << LastImageDllErrorText();
        // The reference is asked for at the size our reader found, so a wrong width or height
        // comes back as a null image.
        const QImage expected = reference(path(f.file), image.width(), image.height());
        ASSERT_FALSE(expected.isNull());
        // JPEG decoders may round differently and still be right, so closeness is asked for
        // instead of equality: 45 dB against djpeg, 40 dB against ImageMagick.
        if (f.format == u"JPEG"_s) {
            // Without djpeg only this stricter comparison is left out; the one with ImageMagick
            // still runs.
            if (kvtest::programAvailable(u"djpeg"_s)) { // from libjpeg-turbo-progs
                int code = -1;
                const QByteArray ppm = kvtest::runProgram(u"djpeg"_s, {u"-ppm"_s, path(f.file)}, &code);
                EXPECT_EQ(code, 0);
                QImage djpeg;
                ASSERT_TRUE(djpeg.loadFromData(ppm, "PPM"));
                EXPECT_GE(kvtest::psnr(image, djpeg), 45.0);
            }
            EXPECT_GE(kvtest::psnr(image, expected), 40.0);
        } else {
            EXPECT_EQ(firstDifference(rgbOf(image), expected), "");
        }
        // rgbOf has dropped the alpha before the comparison, so a reader that lost the channel
        // would pass without this check.
        if (f.format == u"PNG"_s) {
            EXPECT_TRUE(image.hasAlphaChannel());
        }
    }
}

TEST_F(CodecFixtures, everyTiffPageDecodesLikeImageMagick)
{
    for (const QString &name : {u"lzw.tif"_s, u"packbits.tif"_s}) {
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(name.toStdString() + " page " + std::to_string(page));
            QImage image;
            ASSERT_TRUE(DllReadTIF(path(name), 0, 0, page, image)) << LastImageDllErrorText();
            // ImageMagick selects a page by an index in brackets, counted from 0 as ours is:
            // "lzw.tif[1]" is the second page.
            EXPECT_EQ(firstDifference(rgbOf(image), reference(path(name) + u"[%1]"_s.arg(page), 69, 45)), "");
        }
        QImage image;
        // The files have pages 0 to 2. A page past the end must fail and leave the image null, not
        // fall back to the last page.
        EXPECT_FALSE(DllReadTIF(path(name), 0, 0, 3, image));
        EXPECT_TRUE(image.isNull());
    }
}

TEST_F(CodecFixtures, fileInformationMatchesIdentifyAndTiffinfo)
{
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        TCodecFileInfo info;
        ASSERT_TRUE(DllGetFileInfo(path(f.file), info)) << LastImageDllErrorText();
        int code = -1;
        // The doubled backslash lets identify itself see \n and print one line for each page. A
        // TIFF of three pages gives three lines, of which the first is enough, as %n repeats the
        // page count in each.
        const QString identify = QString::fromUtf8(
            kvtest::runProgram(u"identify"_s, {u"-format"_s, u"%m %w %h %n\\n"_s, path(f.file)}, &code));
        const QStringList first = identify.split(u'\n').first().split(u' ');
        ASSERT_EQ(first.size(), 4);
        // ImageMagick tells BMP variants apart by names such as BMP3, while our information has
        // the one name BMP.
        EXPECT_EQ(info.Format, first[0].startsWith(u"BMP"_s) ? u"BMP"_s : first[0]);
        EXPECT_EQ(info.Width, first[1].toInt());
        EXPECT_EQ(info.Height, first[2].toInt());
        EXPECT_EQ(info.Pages, first[3].toInt());
        EXPECT_EQ(info.Bits, f.bits);
    }
}

TEST_F(CodecFixtures, tiffInformationMatchesTiffinfo)
{
    KVTEST_REQUIRE_PROGRAM(u"tiffinfo"_s, "libtiff-tools");
    // The scheme is tiffinfo's spelling and the name is ours, so "PackBits" there stands against
    // "PACKBITS" here.
    const struct { const char *file; const char *scheme; QString name; } cases[] = {
        {"lzw.tif", "LZW", u"LZW"_s},
        {"packbits.tif", "PackBits", u"PACKBITS"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = path(QString::fromLatin1(c.file));
        const QByteArray dump = kvtest::runProgram(u"tiffinfo"_s, {file});
        // tiffinfo prints this heading once for each page, which gives a page count independent of
        // our reader.
        const int pages = int(dump.count("TIFF Directory"));
        EXPECT_EQ(pages, 3);
        for (int page = 0; page < pages; ++page) {
            int width = 0, height = 0, count = 0, bits = 0;
            QString description;
            ASSERT_TRUE(DllGetTIFInfo(file, page, width, height, description, count, bits));
            EXPECT_EQ(count, pages);
            EXPECT_EQ(description, c.name);
            EXPECT_TRUE(dump.contains("Image Width: " + QByteArray::number(width) + " Image Length: " + QByteArray::number(height)));
            EXPECT_TRUE(dump.contains(QByteArray("Compression Scheme: ") + c.scheme));
            EXPECT_EQ(bits, 24);
        }
        TCodecFileInfo info;
        ASSERT_TRUE(DllGetFileInfo(file, info));
        EXPECT_EQ(info.Description, u"TIFF "_s + c.name);
    }
}

TEST_F(CodecFixtures, readersGiveTheAskedBitDepth)
{
    const QString file = path(u"true.bmp"_s);
    QImage full;
    ASSERT_TRUE(DllReadBMP(file, 24, 0, full, nullptr, {}));
    EXPECT_EQ(full.format(), QImage::Format_RGB888);
    // The fewer the colours, the lower the floor: 28 dB for 256 colours, 18 dB for 16, and none to
    // speak of for two. QImage has no format of four bits a pixel, so a 4-bit result is also
    // Indexed8 and only the length of its colour table shows the depth.
    const struct { int bits; int dither; QImage::Format format; int maxColours; double minPsnr; } cases[] = {
        {8, 0, QImage::Format_Indexed8, 256, 28},
        {8, 1, QImage::Format_Indexed8, 256, 28},
        {4, 0, QImage::Format_Indexed8, 16, 18},
        {4, 1, QImage::Format_Indexed8, 16, 18},
        {1, 0, QImage::Format_Mono, 2, 0},
        {1, 1, QImage::Format_Mono, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "/" + std::to_string(c.dither));
        QImage image;
        ASSERT_TRUE(DllReadBMP(file, c.bits, c.dither, image, nullptr, {})) << LastImageDllErrorText();
        EXPECT_EQ(image.format(), c.format);
        EXPECT_LE(image.colorCount(), c.maxColours);
        EXPECT_EQ(image.size(), full.size());
        EXPECT_GE(kvtest::psnr(image, full), c.minPsnr);
    }
    QImage image;
    // A depth that is not offered is refused as a bad argument, not moved to the nearest one.
    EXPECT_FALSE(DllReadBMP(file, 16, 0, image, nullptr, {}));
    EXPECT_EQ(LastImageDllErrorCode(), ceBadArgument);
}

TEST_F(CodecFixtures, jpegWrittenAtQuality25DecodesWithDjpeg)
{
    KVTEST_REQUIRE_PROGRAM(u"djpeg"_s, "libjpeg-turbo-progs");
    QImage source;
    ASSERT_TRUE(DllReadBMP(path(u"true.bmp"_s), 0, 0, source, nullptr, {}));
    // One bit asks for a grey JPEG, not a black and white one, which is why the type expected is
    // Grayscale and the comparison below uses a grey source.
    const struct { int bits; const char *type; } cases[] = {{24, "TrueColor"}, {1, "Grayscale"}};
    for (const auto &c : cases) {
        const QString out = scratch(u"q25-%1.jpg"_s.arg(c.bits));
        ASSERT_TRUE(DllWriteJPG(out, 25, 5, c.bits, source)) << LastImageDllErrorText();
        int code = -1;
        kvtest::runProgram(u"djpeg"_s, {out}, &code);
        EXPECT_EQ(code, 0);
        const QStringList fields = QString::fromUtf8(kvtest::runProgram(u"identify"_s, {u"-format"_s, u"%Q %[type]"_s, out}))
                                       .split(u' ');
        ASSERT_EQ(fields.size(), 2);
        // The file does not store the quality; identify estimates it from the quantization tables,
        // so 23 to 27 is accepted.
        EXPECT_NEAR(fields[0].toInt(), 25, 2);
        EXPECT_EQ(fields[1], QString::fromLatin1(c.type));
        QImage back;
        ASSERT_TRUE(DllReadJPG(out, 24, 0, back, nullptr, {}));
        EXPECT_GE(kvtest::psnr(back, c.bits == 1 ? source.convertToFormat(QImage::Format_Grayscale8) : source), 22.0);
    }
    // Quality 0 must be refused before the output file is created, so that a failed write leaves
    // nothing behind.
    EXPECT_FALSE(DllWriteJPG(scratch(u"bad.jpg"_s), 0, 5, 24, source));
    EXPECT_EQ(LastImageDllErrorCode(), ceBadArgument);
    EXPECT_FALSE(QFile::exists(scratch(u"bad.jpg"_s)));
}

// A JPEG that is to cover a smaller size is decoded at the smallest of 1/1, 1/2, 1/4 and 1/8 of its
// size that covers it both ways, and looks like the whole picture scaled down.
TEST_F(CodecFixtures, jpegDecodedToCoverASmallerSize)
{
    // Slow gradients in red and green survive both compression and scaling, so a low ratio below
    // points at wrong geometry or swapped channels rather than at lost detail.
    QImage source(800, 600, QImage::Format_RGB888);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            source.setPixel(x, y, qRgb(x * 255 / 800, y * 255 / 600, 128));
    const QString file = scratch(u"cover.jpg"_s);
    ASSERT_TRUE(DllWriteJPG(file, 90, 0, 24, source));
    QImage whole;
    ASSERT_TRUE(DllReadJPG(file, 24, 0, whole, nullptr, {}));
    // Reaching the wanted size exactly is enough: {400, 300} takes 1/2. One pixel more is not
    // covered: for a width of 401 the half size, 400, falls short and the whole picture is
    // decoded. Sizes beyond the picture, and an empty one, also give the whole picture and never
    // an enlarged one.
    const struct { QSize cover, expected; } cases[] = {
        {{100, 100}, {200, 150}}, // 1/8 would be 75 high
        {{100, 70}, {100, 75}},   {{401, 10}, {800, 600}}, {{400, 300}, {400, 300}},
        {{1600, 1200}, {800, 600}}, {{}, {800, 600}},
    };
    for (const auto &c : cases) {
        QImage image;
        ASSERT_TRUE(DllReadJPGToCover(file, c.cover, 24, 0, image, nullptr, {})) << LastImageDllErrorText();
        EXPECT_EQ(image.size(), c.expected) << c.cover.width() << 'x' << c.cover.height();
        EXPECT_GE(kvtest::psnr(image, whole.scaled(c.expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 30.0);
    }
}

TEST_F(CodecFixtures, gifWrittenAtEachDepthPassesGiftext)
{
    KVTEST_REQUIRE_PROGRAM(u"giftext"_s, "giflib-tools");
    QImage source;
    ASSERT_TRUE(DllReadPNG(path(u"alpha.png"_s), 0, 0, source, nullptr, {}));
    // Each depth writes a file that three programs judge: giftext its structure, identify its
    // colours, and ImageMagick the pixels that our own reader gives back.
    for (const int bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        const QString out = scratch(u"out%1.gif"_s.arg(bits));
        ASSERT_TRUE(DllWriteGIF(out, bits, source)) << LastImageDllErrorText();
        int code = -1;
        kvtest::runProgram(u"giftext"_s, {out}, &code);
        EXPECT_EQ(code, 0);
        const int colours = QString::fromUtf8(kvtest::runProgram(u"identify"_s, {u"-format"_s, u"%k"_s, out})).toInt();
        // The limits are 2, 16 and 256 colours; using fewer is fine.
        EXPECT_LE(colours, 1 << bits);
        QImage back;
        ASSERT_TRUE(DllReadGIF(out, 0, 0, back, nullptr, {}));
        EXPECT_EQ(back.size(), source.size());
        EXPECT_EQ(firstDifference(rgbOf(back), reference(out, back.width(), back.height())), "");
    }
}

TEST_F(CodecFixtures, progressReportsAndCancels)
{
    QList<qint16> seen;
    QObject owner;
    QObject *seenOwner = nullptr;
    QImage image;
    // A return value of 1 lets the reader go on and 0 stops it. The owner passed to the reader
    // must come back unchanged in each report.
    ASSERT_TRUE(DllReadJPG(path(u"prog.jpg"_s), 0, 0, image, &owner, [&](qint16 p, QObject *o) -> qint16 {
        seen.append(p);
        seenOwner = o;
        return 1;
    }));
    EXPECT_EQ(seenOwner, &owner);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), 100);
    EXPECT_EQ(ImageProgressText(), u"Reading "_s + path(u"prog.jpg"_s));

    for (Reader reader : {Reader(DllReadJPG), Reader(DllReadBMP)}) {
        int calls = 0;
        QImage cancelled;
        // The same loop body serves both readers, so the file has to follow the function being
        // tried.
        const QString file = path(reader == DllReadJPG ? u"prog.jpg"_s : u"true.bmp"_s);
        // The first report is answered with 1 and the second with 0, so the reader is stopped when
        // work has already begun. The image must then be null, not partly filled.
        EXPECT_FALSE(reader(file, 0, 0, cancelled, nullptr, [&](qint16, QObject *) -> qint16 { return ++calls > 1 ? 0 : 1; }));
        EXPECT_EQ(LastImageDllErrorCode(), ceCancelled);
        EXPECT_TRUE(cancelled.isNull());
    }
}

// Every prefix of a valid file either decodes or fails with the layer's error: no crash, no
// over-read (the sanitizer build shows those), never success with a half-read image of the wrong size.
TEST_F(CodecFixtures, truncatedFilesOfOurOwnReadersFailCleanly)
{
    const struct { const char *file; QImage (*decode)(const QByteArray &); } cases[] = {
        {"mono.bmp", DecodeBMP}, {"c16.bmp", DecodeBMP}, {"c200.bmp", DecodeBMP}, {"true.bmp", DecodeBMP},
        {"c200.pcx", DecodePCX}, {"true.pcx", DecodePCX}, {"rle.tga", DecodeTGA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(path(QString::fromLatin1(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        // Lengths 0 to 64 are tried one by one, where the headers are; after that the step grows
        // with the length, from 64 to 66 and by 101 at 6400. This keeps the run short without
        // leaving out the pixel data.
        for (qsizetype length = 0; length < whole.size(); length += 1 + length / 64) {
            try {
                // left() gives the decoder a buffer of its own that ends at the cut, so the
                // sanitizers can notice a read beyond it.
                const QImage image = c.decode(whole.left(length));
                EXPECT_EQ(image.size(), QSize(69, 45)) << length; // only a PCX palette tail may be cut
            } catch (const ECodecError &) {
            }
        }
    }
}

// --- failures of the frame ------------------------------------------------------------------------

TEST(Codec, shortMissingAndForeignFiles)
{
    QTemporaryDir folder;
    // The QFile closes when the lambda returns, so the bytes are on disk before a reader opens the
    // name.
    auto make = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // The zero set here is what the check after the three refused calls looks for; with an older
    // error still in place that check would say nothing.
    LoadImageDllErrorText(0);
    QImage image;
    // Too short or missing: refused before the codec runs, the last error stays as it was.
    EXPECT_FALSE(DllReadBMP(make(u"short.bmp"_s, QByteArray(29, 'B')), 0, 0, image, nullptr, {}));
    EXPECT_FALSE(DllReadJPG(folder.filePath(u"missing.jpg"_s), 0, 0, image, nullptr, {}));
    TCodecFileInfo info;
    EXPECT_FALSE(DllGetFileInfo(folder.filePath(u"missing.jpg"_s), info));
    EXPECT_EQ(LastImageDllErrorCode(), 0);
    // Thirty bytes reach the codec, which reports its own error.
    const QString junk = make(u"junk.img"_s, QByteArray(30, 'x'));
    const struct { const char *name; Reader reader; } readers[] = {
        {"jpg", DllReadJPG}, {"gif", DllReadGIF}, {"bmp", DllReadBMP}, {"png", DllReadPNG},
        {"pcx", DllReadPCX}, {"tga", DllReadTGA},
    };
    for (const auto &r : readers) {
        SCOPED_TRACE(r.name);
        // Cleared for each reader, so that an error left by the one before cannot pass for its
        // own.
        LoadImageDllErrorText(0);
        EXPECT_FALSE(r.reader(junk, 0, 0, image, nullptr, {}));
        EXPECT_LT(LastImageDllErrorCode(), 0);
        EXPECT_FALSE(LastImageDllErrorText().isEmpty());
        EXPECT_TRUE(image.isNull());
    }
    EXPECT_FALSE(DllReadTIF(junk, 0, 0, 0, image));
    int w, h, pages, bits;
    QString description;
    EXPECT_FALSE(DllGetTIFInfo(junk, 0, w, h, description, pages, bits));
    EXPECT_FALSE(DllGetFileInfo(junk, info));
    // With no format recognizing the bytes, the general information call reports that, rather than
    // the error of one particular codec.
    EXPECT_EQ(LastImageDllErrorCode(), ceNotThisFormat);
}

// Pages are read on worker threads too (the help pane's): a failure there is that thread's last
// error, and leaves the interface thread's as it was.
TEST(Codec, theLastErrorBelongsToTheThreadThatRead)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(u"junk.png"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(30, 'x'));
    file.close();
    LoadImageDllErrorText(0);
    SetLastImageDllWarningText(QString());
    // Written only by the worker and read only after join(), so no lock is needed.
    qint16 workerCode = 0;
    QString workerText;
    std::thread worker([&] {
        QImage image;
        EXPECT_FALSE(DllReadPNG(file.fileName(), 0, 0, image, nullptr, {}));
        // Must be fetched on the worker itself, because the interface thread has no access to that
        // thread's last error.
        workerCode = LastImageDllErrorCode();
        workerText = LastImageDllErrorText();
    });
    worker.join();
    EXPECT_LT(workerCode, 0);
    EXPECT_FALSE(workerText.isEmpty());
    // With one error shared by all threads, the worker's negative code would show up here.
    EXPECT_EQ(LastImageDllErrorCode(), 0);
    EXPECT_TRUE(LastImageDllErrorText().isEmpty());
}

TEST(Codec, hostileHeadersAreRefusedBeforeAllocation)
{
    // Low byte first, whatever the byte order of the machine running the test.
    auto le16 = [](int v) { return QByteArray(1, char(v & 255)) + QByteArray(1, char(v >> 8 & 255)); };
    // Takes negative numbers too, as two's complement: -5 becomes the halves 0xFFFB and 0xFFFF,
    // stored as FB FF FF FF.
    auto le32 = [&](qint64 v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16 & 0xFFFF)); };
    // The header is complete and consistent up to its size: 60000 x 60000 pixels of 24 bits would
    // need 10.8 GB, and 16 bytes follow.
    const QByteArray bmpHuge = "BM"_ba + le32(0) + le32(0) + le32(54) + le32(40) + le32(60000) + le32(60000)
                               + le16(1) + le16(24) + le32(0) + QByteArray(20, 0) + QByteArray(16, 0);
    const QByteArray bmpNegativeWidth = "BM"_ba + le32(0) + le32(0) + le32(54) + le32(40) + le32(-5) + le32(5)
                                        + le16(1) + le16(24) + le32(0) + QByteArray(20, 0) + QByteArray(16, 0);
    // Announces 256 colours but ends right after the header, so the 1024 bytes of a table with
    // four bytes a colour are not there.
    const QByteArray bmpColoursBeyondFile = "BM"_ba + le32(0) + le32(0) + le32(54) + le32(40) + le32(4) + le32(4)
                                            + le16(1) + le16(8) + le32(0) + QByteArray(12, 0) + le32(256) + le32(0);
    // The corner coordinates are inclusive, so 65534 means 65535 pixels each way. With three
    // planes that comes to more than 12 GB.
    QByteArray pcxHuge(128, 0);
    pcxHuge[0] = 0x0A; pcxHuge[1] = 5; pcxHuge[2] = 1; pcxHuge[3] = 8;
    pcxHuge.replace(8, 4, le16(65534) + le16(65534));
    pcxHuge[65] = 3;
    pcxHuge.replace(66, 2, le16(65535));
    // A map of 255 colours with 24 bits each needs 765 bytes, but the data stops after the 18
    // bytes of the header.
    QByteArray tgaShortMap(18, 0);
    tgaShortMap[1] = 1; tgaShortMap[2] = 1; tgaShortMap[5] = char(255); tgaShortMap[7] = 24;
    tgaShortMap.replace(12, 4, le16(2) + le16(2));
    tgaShortMap[16] = 8;
    const struct { const char *name; QByteArray data; QImage (*decode)(const QByteArray &); TCodecErrorCode code; } cases[] = {
        {"bmp huge", bmpHuge, DecodeBMP, ceCorrupt},
        {"bmp negative width", bmpNegativeWidth, DecodeBMP, ceCorrupt},
        {"bmp colour table beyond the file", bmpColoursBeyondFile, DecodeBMP, ceCorrupt},
        {"pcx huge", pcxHuge, DecodePCX, ceTooLarge},
        {"tga map beyond the file", tgaShortMap, DecodeTGA, ceCorrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only ECodecError is caught. Any other exception, such as std::bad_alloc from trying to
        // allocate the announced size, fails the test.
        try {
            c.decode(c.data);
            ADD_FAILURE() << "decoded";
        } catch (const ECodecError &error) {
            if (std::string(c.name) != "bmp huge")
                EXPECT_EQ(error.Code(), c.code);
            else // 60000 x 60000 passes the side cap and fails on the pixel cap or the short data
                EXPECT_TRUE(error.Code() == ceTooLarge || error.Code() == ceCorrupt);
        }
    }
}

TEST(Codec, supportTables)
{
    // The PackBits code 32773 does not fit a signed 16-bit number and turns into 32773 - 65536 =
    // -32763 there; that form and the one without its sign must be recognized as well.
    const struct { int code; const char *name; } compression[] = {
        {1, "NONE"}, {2, "CCITT3"}, {3, "FAXCCITT3"}, {4, "FAXCCITT4"}, {5, "LZW"},
        {32773, "PACKBITS"}, {-32763, "PACKBITS"}, {32763, "PACKBITS"}, {7, "UNKNOWN"}, {0, "UNKNOWN"},
    };
    for (const auto &c : compression)
        EXPECT_EQ(TiffCompressionName(c.code), QString::fromLatin1(c.name)) << c.code;

    // The pairs lie on both sides of each step: 4 and 5 bits, then 15 and 16.
    const struct { int device, depth; } displays[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {15, 8}, {16, 24}, {32, 24}};
    for (const auto &c : displays)
        EXPECT_EQ(GetDisplayColorDepth(c.device), c.depth) << c.device;

    // Rows: format, display bits, then sColorVga ... sAutoMatic.
    const struct { const char *format; int display; int bits[7]; } save[] = {
        {"jpg", 24, {24, 1, 24, 24, 24, 1, 24}},
        {"tga", 24, {8, 8, 8, 8, 24, 8, 24}},
        {"tga", 4, {8, 8, 8, 8, 24, 8, 8}},
        {"dic", 24, {8, 8, 8, 8, 8, 8, 24}},
        {"gif", 24, {0, 1, 4, 8, 8, 8, 8}},
        {"gif", 4, {0, 1, 4, 8, 8, 8, 4}},
        {"png", 15, {0, 1, 4, 8, 24, 8, 8}},
    };
    // The enumerator's value is the column index, so the values must stay within 0 to 6 and in the
    // order of the columns. The paired rows for tga and gif differ only in the last column, the
    // one that follows the display: gif gives 8 bits on a 24-bit display and 4 on a 4-bit one.
    for (const auto &row : save)
        for (int res = sColorVga; res <= sAutoMatic; ++res)
            EXPECT_EQ(GetSaveBitsPerPixel(QString::fromLatin1(row.format), TImageWriteRes(res), row.display), row.bits[res])
                << row.format << " " << row.display << " " << res;

    // Codes are looked up as unsigned 16-bit numbers: -1 is entry 65535.
    LoadImageDllErrorText(-1);
    EXPECT_EQ(LastImageDllErrorCode(), -1);
    EXPECT_EQ(LastImageDllErrorText(), ImageDllErrorText(65535));
    EXPECT_FALSE(LastImageDllErrorText().isEmpty());
    // Read as unsigned, -300 is entry 65236, which has no text; the result is an empty string and
    // not an error.
    LoadImageDllErrorText(-300);
    EXPECT_TRUE(LastImageDllErrorText().isEmpty());
}

} // namespace

namespace {

// A 40 x 30 point drawing: red on the left half, blue on the right.
const QByteArray kEps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n%%EndComments\n"
                        "1 0 0 setrgbcolor 0 0 20 30 rectfill\n0 0 1 setrgbcolor 20 0 20 30 rectfill\nshowpage\n%%EOF\n"_ba;

TEST(Codec, epsRendersThroughGhostscript)
{
    KVTEST_REQUIRE_PROGRAM(u"gs"_s, "ghostscript");
    QTemporaryDir folder;
    const QString file = folder.filePath(u"drawing.eps"_s);
    {
        // The inner scope closes the file, so that its contents are on disk before another process
        // reads them.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(kEps);
    }
    QImage image;
    ASSERT_TRUE(DllReadEPS(file, 24, 0, image, nullptr, {})) << LastImageDllErrorText();
    // One pixel for each point of the bounding box. The probes at x 5 and 35 lie well away from
    // the colour border at x 20.
    EXPECT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(image.pixel(5, 15), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(35, 15), qRgb(0, 0, 255));
    TCodecFileInfo info;
    ASSERT_TRUE(DllGetFileInfo(file, info));
    EXPECT_EQ(info.Format, u"EPS"_s);
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(40, 30));

    // Without the program the layer raises its own error, before anything is run.
    const QByteArray path = qgetenv("PATH");
    // The folder holds only the drawing, so no gs can be found in it. The variable belongs to the
    // whole process and is put back below, because later tests run programs too.
    qputenv("PATH", folder.path().toLocal8Bit());
    try {
        // This failure arrives as an ErrorInvalid exception and not as a false result, so callers
        // of the EPS reader must be ready for both.
        DllReadEPS(file, 24, 0, image, nullptr, {});
        ADD_FAILURE() << "no error";
    } catch (const ErrorInvalid &error) {
        EXPECT_EQ(error.Message(), u"Can't load gs. Make sure its located in the application's searchpath."_s);
    }
    qputenv("PATH", path);
}

} // namespace

namespace {

TEST(Codec, photoCdLevelsDecodeLikeImageMagick)
{
    KVTEST_REQUIRE_PROGRAM(u"convert"_s, "imagemagick");
    const QString file = QStringLiteral(KORVEX_IMAGING_FIXTURES "/codec/photo.pcd");
    // ImageMagick hands out the stored PhotoYCC channels as they are (photo.pcd.ycc); turn them into
    // RGB with the published PhotoYCC equations, so that the comparison checks where each level's
    // planes lie.
    QFile yccFile(file + u".ycc"_s);
    ASSERT_TRUE(yccFile.open(QIODevice::ReadOnly)) << yccFile.fileName() << ": build the test_imaging target";
    const QByteArray ycc = yccFile.readAll();
    ASSERT_EQ(ycc.size(), 768 * 512 * 3);
    QImage expected(768, 512, QImage::Format_RGB888);
    // Adds a half before the cut to whole numbers, so 135.84 becomes 136, and limits the value
    // first, because converting a number outside 0 to 255 would not give the nearest colour.
    auto clamp = [](double v) { return uchar(qBound(0.0, v + 0.5, 255.0)); };
    for (int y = 0; y < 512; ++y) {
        const auto *src = reinterpret_cast<const uchar *>(ycc.constData()) + y * 768 * 3;
        uchar *dst = expected.scanLine(y);
        for (int x = 0; x < 768; ++x) {
            // Chroma values of 156 and 137 are neutral: both differences are then 0 and all three
            // channels equal 1.3584 times the luma. A luma of 200 gives 271.68, which the clamp
            // turns into 255.
            const double l = 1.3584 * src[3 * x], c1 = 2.2179 * (src[3 * x + 1] - 156), c2 = 1.8215 * (src[3 * x + 2] - 137);
            dst[3 * x] = clamp(l + c2);
            dst[3 * x + 1] = clamp(l - 0.194 * c1 - 0.509 * c2);
            dst[3 * x + 2] = clamp(l + c1);
        }
    }

    // Indexed by the resolution; each level doubles both sides of the one before.
    const QSize sizes[] = {{192, 128}, {384, 256}, {768, 512}};
    for (int resolution = 0; resolution < 3; ++resolution) {
        SCOPED_TRACE(resolution);
        QImage image;
        ASSERT_TRUE(DllReadPCD(file, 0, 0, resolution, image)) << LastImageDllErrorText();
        EXPECT_EQ(image.size(), sizes[resolution]);
        // The smaller levels are stored pictures of their own, compared here with the largest one
        // scaled down by Qt. The two reductions differ in detail, so 25 dB is enough for them,
        // while the full size must reach 35 dB.
        EXPECT_GE(kvtest::psnr(image, expected.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                  resolution == 2 ? 35.0 : 25.0);
    }
    QImage image;
    EXPECT_FALSE(DllReadPCD(file, 0, 0, 3, image));
    TCodecFileInfo info;
    ASSERT_TRUE(DllGetFileInfo(file, info));
    EXPECT_EQ(info.Format, u"PCD"_s);
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(768, 512));

    QFile whole(file);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // The cut at 197608 bytes falls between two levels. Level 2 needs 768 * 512 = 393216 bytes for
    // its luma alone and must throw; level 1 lies wholly before the cut and must still decode, so
    // a file cut short is refused only for the levels it lacks.
    EXPECT_THROW(DecodePCD(bytes.left(0x30000 + 1000), 2), ECodecError);
    EXPECT_NO_THROW(DecodePCD(bytes.left(0x30000 + 1000), 1));
}

} // namespace

namespace {

// A 100 x 50 rectangle as a closed polyline, a red diagonal line and a blue circle of radius 10 at
// its centre.
const QByteArray kDxf = "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                        "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n0\n20\n0\n10\n100\n20\n0\n10\n100\n20\n50\n10\n0\n20\n50\n"
                        "0\nLINE\n8\n0\n62\n1\n10\n0\n20\n0\n11\n100\n21\n50\n"
                        "0\nCIRCLE\n8\n0\n62\n5\n10\n50\n20\n25\n40\n10\n"
                        "0\nTEXT\n8\n0\n1\nignored\n"
                        "0\nENDSEC\n0\nEOF\n"_ba;

TEST(Codec, dxfDrawingRendersItsEntities)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(u"plan.dxf"_s);
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The drawing is read with CRLF line ends here, and the later ones with a bare line feed,
        // so both forms have to be accepted.
        out.write(QByteArray(kDxf).replace("\n", "\r\n"));
    }
    int width = 0, height = 0, bits = 0;
    ASSERT_TRUE(DllGetDXFInfo(file, width, height, bits)) << LastImageDllErrorText();
    // The longer side is 640 pixels, with the outer coordinates on the centres of pixels 0 and
    // 639. The scale is therefore 639 / 100 = 6.39, and the height 50 * 6.39 = 319.5, rounded to
    // 320, plus 1.
    EXPECT_EQ(QSize(width, height), QSize(640, 321));
    EXPECT_EQ(bits, 24);
    QImage image;
    ASSERT_TRUE(DllReadDXF(file, 0, 0, image, nullptr, {})) << LastImageDllErrorText();
    ASSERT_EQ(image.size(), QSize(640, 321));
    // Drawing y grows upwards: the rectangle's corners are the bitmap's corners.
    const struct { int x, y; QRgb colour; } probes[] = {
        {0, 0, qRgb(0, 0, 0)}, {639, 320, qRgb(0, 0, 0)}, {320, 0, qRgb(0, 0, 0)},
        {320 + 64, 160, qRgb(0, 0, 255)},   // the circle's right edge, 10 units = 63.9 pixels
        {32, 320 - 16, qRgb(255, 0, 0)},    // on the diagonal (5, 2.5)
    };
    // Each probe looks within a pixel of its point, for rounding of the scaled coordinates.
    auto near = [&](int x, int y, QRgb colour) {
        // The rectangle test comes before pixel(), as the corner probes would otherwise look
        // outside the image.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.rect().contains(x + dx, y + dy) && image.pixel(x + dx, y + dy) == colour)
                    return true;
        return false;
    };
    for (const auto &p : probes)
        EXPECT_TRUE(near(p.x, p.y, p.colour)) << p.x << "," << p.y;
    // This point is about (15.6, 34.4) in the drawing, far from the diagonal and the circle, so it
    // shows that the outline is not filled and the background is white.
    EXPECT_EQ(image.pixel(100, 100), qRgb(255, 255, 255));

    // Entities between a POLYLINE and its vertices grow the shape list under the open polyline.
    QByteArray interleaved = "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n70\n1\n"_ba;
    // A list that grows by a hundred shapes may move its storage, after which a reference to the
    // open polyline would dangle when its vertices arrive.
    for (int i = 0; i < 100; ++i)
        interleaved += "0\nLINE\n10\n0\n20\n0\n11\n"_ba + QByteArray::number(i) + "\n21\n1\n"_ba;
    interleaved += "0\nVERTEX\n10\n0\n20\n0\n0\nVERTEX\n10\n5\n20\n200\n0\nSEQEND\n0\nENDSEC\n0\nEOF\n"_ba;
    // Here the height is the longer side: the scale is 639 / 200 = 3.195, and 99 * 3.195 = 316.3
    // gives 316 + 1 = 317 pixels across.
    EXPECT_EQ(DXFBitmapSize(interleaved), QSize(317, 640)); // the lines reach x 99, the vertex y 200

    // The last two fail in different ways: "abc" is no number at all, while 1e300 is a valid
    // double that only a limit on the coordinates can refuse.
    const struct { const char *name; QByteArray data; } bad[] = {
        {"not dxf", QByteArray(64, 'x')},
        {"no entities", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n"_ba + QByteArray(20, '\n')},
        {"bad number", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n"_ba},
        {"huge coordinate", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1e300\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n"_ba},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.data);
        out.close();
        QImage none;
        EXPECT_FALSE(DllReadDXF(file, 0, 0, none, nullptr, {}));
        EXPECT_TRUE(none.isNull());
        // The information call must refuse the same files as the reader, so that no size is
        // announced for a drawing that cannot be shown.
        EXPECT_FALSE(DllGetDXFInfo(file, width, height, bits));
    }
}

} // namespace
