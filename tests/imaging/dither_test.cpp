/*
 * Checks palette mapping, error-diffusion dithering, blur, scaling and size helpers, mostly on
 * tiny synthetic images whose results can be worked out by hand. The helpers build a source, a
 * test passes it to the function with a reusable output image, and indexed results are read back
 * through their own colour table. The Esc test sends key events to the application object, so a
 * QCoreApplication must exist before the tests run. The last test measures a photograph against
 * reductions made beforehand by two other programs.
 */
#include "common/testsupport.h"
#include "imaging/dither.h"
#include "imaging/psnr.h"
#include "imaging/quantise.h"
#include "buildpaths.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::Literals::StringLiterals;

namespace {

// The first row sets the width, so there must be at least one row and none may be longer than the
// first: {{0, 120, 240}} gives a 3 by 1 image.
QImage greyImage(const QList<QList<int>> &rows)
{
    QImage image(int(rows[0].size()), int(rows.size()), QImage::Format_RGB888);
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            image.setPixel(x, y, qRgb(rows[y][x], rows[y][x], rows[y][x]));
    return image;
}

// A fixed seed gives the same picture on every run. The inner loop counts bytes, three to a pixel,
// and leaves the padding of the scan line alone: a width of 9 fills 27 bytes of a 28-byte line.
QImage noiseImage(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x)
            image.scanLine(y)[x] = uchar(random.bounded(256));
    return image;
}

// The stored value is an index, not a level, so it has to go through the colour table. Reading red
// alone is enough as long as the entry is a grey.
int grey(const QImage &indexed, int x, int y)
{
    return qRed(indexed.color(indexed.pixelIndex(x, y)));
}

// sendEvent delivers before it returns, so the press has been handled by then and no event loop is
// needed. This lets a progress callback press Esc in the middle of a pass.
void pressEscape()
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &press);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &release);
}

TEST(PaletteMapping, WebSafeMappingGivesIndexedPixelsOfThePalette)
{
    const QImage source = noiseImage(40, 30, 9);
    QImage out;
    MapBitmapToPalette(CreateWebSafePalette(), source, out);
    ASSERT_EQ(out.format(), QImage::Format_Indexed8);
    ASSERT_EQ(out.size(), source.size());
    EXPECT_EQ(out.colorCount(), 216);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            ASSERT_LT(out.pixelIndex(x, y), 216);

    // Web-safe levels are the multiples of 51, so these six greys must map to themselves. The
    // output image still holds the 40 by 30 result, which the call has to replace.
    const QImage exact = greyImage({{0, 51, 102}, {153, 204, 255}});
    MapBitmapToPalette(CreateWebSafePalette(), exact, out);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out.color(out.pixelIndex(x, y)), exact.pixel(x, y));
}

// The expected 153, 102, 153 reads the same from both ends, so the three-pixel row cannot show the
// direction. The two-pixel rows do: 102, 153 means that the right pixel was done first. In the
// three-pixel rows the second pixel's error, 119.8 - 102 = 17.8, lifts the third to about 133.8,
// which maps to 153 again.
TEST(PaletteDithering, ErrorSpreadAndSerpentineRows)
{
    struct Case {
        const char *name;
        QList<QList<int>> rows;
        int row;
        QList<int> expected;
    };
    // 128 maps to 153 and passes 3/4 x -25 x 7/16 to the next pixel in the row's direction, which
    // starts from 119.8 and maps to 102. Rows above are exact black and pass no error.
    const Case cases[] = {
        {"row 0 runs left to right", {{128, 128, 128}}, 0, {153, 102, 153}},
        {"row 1 runs right to left", {{0, 0, 0}, {128, 128, 128}}, 1, {153, 102, 153}},
        {"row 1 from its right end", {{0, 0}, {128, 128}}, 1, {102, 153}},
        {"row 2 left to right again", {{0, 0}, {0, 0}, {128, 128}}, 2, {153, 102}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage out;
        DitherBitmapToPalette(greyImage(c.rows), CreateWebSafePalette(), out);
        QList<int> levels;
        for (int x = 0; x < out.width(); ++x)
            levels.append(grey(out, x, c.row));
        EXPECT_EQ(levels, c.expected);
    }
}

TEST(PaletteDithering, MidTonesBetweenEntriesStillMix)
{
    // Only part of each error is spread, yet a tone between two palette levels still comes out as
    // a mix of both whose mean is near the tone, in every channel.
    for (int tone : {64, 115, 128, 140}) {
        SCOPED_TRACE(tone);
        QImage flat(64, 64, QImage::Format_RGB888);
        // Blue runs against red and green, so the channels carry different errors. At tone 64,
        // green lies between 51 and 102 while blue is 191, between 153 and 204.
        flat.fill(qRgb(tone, tone, 255 - tone));
        QImage out;
        DitherBitmapToPalette(flat, CreateWebSafePalette(), out);
        const QImage rgb = out.convertToFormat(QImage::Format_RGB888);
        double green = 0, blue = 0;
        std::set<int> levels;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                green += qGreen(rgb.pixel(x, y));
                blue += qBlue(rgb.pixel(x, y));
                levels.insert(qGreen(rgb.pixel(x, y)));
            }
        // Exactly two levels means that the spread error never pushed a pixel past the two
        // neighbouring entries. Plain nearest mapping would give one level and miss the mean by 13
        // or more (64 maps to 51), well outside the tolerance of 6.
        EXPECT_EQ(levels.size(), 2u);
        EXPECT_NEAR(green / 4096, tone, 6);
        EXPECT_NEAR(blue / 4096, 255 - tone, 6);
    }
}

TEST(PaletteDithering, ColoursThePaletteHoldsPassUnchanged)
{
    // Every colour of this image is in its optimised palette, so there is nothing to spread.
    QImage image(16, 16, QImage::Format_RGB888);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, qRgb(17 * (x % 4) + 3, 40 * (y % 5) + 10, 128));
    // The image has 4 x 5 = 20 colours, far below the 256 allowed, so the palette has room for
    // them all.
    const TPalette palette = CreateOptimisedPalette(image, 256, 8, false);
    QImage out;
    DitherBitmapToPalette(image, palette, out);
    // QImage comparison includes the format, hence the conversion back from indexed pixels.
    EXPECT_EQ(out.convertToFormat(QImage::Format_RGB888), image);
}

TEST(PaletteDithering, EmptyPalettesFailAtTheFirstPixel)
{
    TPaletteRecord none;
    none.palNumEntries = 0;
    const TPalette empty = CreatePalette(none);
    QImage out;
    // Pass 0 maps and pass 1 dithers. The two functions take the bitmap and the palette in
    // opposite order.
    for (int pass = 0; pass < 2; ++pass) {
        try {
            pass ? DitherBitmapToPalette(greyImage({{1}}), empty, out) : MapBitmapToPalette(empty, greyImage({{1}}), out);
            ADD_FAILURE() << "no error in pass " << pass;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), u"An error occurred while applying the palette to the bitmap."_s);
        }
    }
}

TEST(PaletteMapping, EscStopsAPassOnlyWhenPressedDuringIt)
{
    const QImage source = greyImage(QList<QList<int>>(12, QList<int>(4, 200)));
    QImage out;
    EscapeKeyPressed();
    // This press comes before the pass starts and must not stop it.
    pressEscape();
    EXPECT_NO_THROW(MapBitmapToPalette(CreateWebSafePalette(), source, out)) << "an earlier press is forgotten";

    for (int pass = 0; pass < 2; ++pass) {
        QList<int> positions;
        const TImageProgressProc progress = [&positions](const QString &, int position, int total) {
            positions.append(position);
            if (total == -1 && position == 5)
                pressEscape();
        };
        // Starting from a null image keeps rows of the previous pass from satisfying the checks
        // below. The second round also shows that the press which ended the first one does not
        // carry over.
        out = QImage();
        if (pass)
            EXPECT_THROW(DitherBitmapToPalette(source, CreateWebSafePalette(), out, progress), EAbort);
        else
            EXPECT_THROW(MapBitmapToPalette(CreateWebSafePalette(), source, out, progress), EAbort);
        // The key goes down while row 5 is being reported, yet that row is still finished. With 12
        // rows there is work left after it, so a pass that missed the key would not throw.
        EXPECT_EQ(positions, (QList<int>{0, 0, 5})) << "start, row 0, row 5; stopped before row 6";
        EXPECT_EQ(grey(out, 0, 5), 204) << "rows done stay";
        EXPECT_EQ(out.pixelIndex(0, 6), 0) << "rows not reached stay unwritten";
    }
}

// The expected values fit a 3 by 3 kernel with 1 at the corners, 2 at the sides and the third
// argument in the middle. The divisor is therefore 12 plus that argument: 12 for 0, 20 for 8 and
// 32 for 20.
TEST(BitmapOperations, BlurWeightsAndEdges)
{
    // One row: that row stands above, at and below every pixel.
    QImage out;
    BlurBitmap(greyImage({{0, 120, 240}}), out, 0);
    EXPECT_EQ(out.pixel(1, 0), qRgb(120, 120, 120)) << "(0 + 240) x 4 / 12 - the eight neighbours alone";
    EXPECT_EQ(out.pixel(0, 0), qRgb(40, 40, 40)) << "(0 x 4 + 120 x 4) / 12 with the left column repeated";

    // The top and bottom rows do not reach across the image into each other.
    BlurBitmap(greyImage({{240, 240}, {0, 0}, {0, 0}}), out, 8);
    // If the rows wrapped round, the top row would add 240 x 4 / 20 = 48 here.
    EXPECT_EQ(out.pixel(0, 2), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(0, 1), qRgb(48, 48, 48)) << "240 x 4 / 20";
    EXPECT_EQ(out.pixel(0, 0), qRgb(192, 192, 192)) << "240 x 16 / 20";

    const QImage noise = noiseImage(9, 7, 1);
    BlurBitmap(noise.convertToFormat(QImage::Format_RGB32), out, 20);
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    // A flat image must come back unchanged, as the weights are divided out again. The output was
    // RGB32 before, so equality also needs its format to follow the source.
    QImage flat(5, 4, QImage::Format_RGB888);
    flat.fill(qRgb(77, 1, 250));
    BlurBitmap(flat, out, 20);
    EXPECT_EQ(out, flat);

    QList<int> positions;
    BlurBitmap(greyImage({{1}, {2}, {3}}), out, 4, [&positions](const QString &, int position, int) {
        positions.append(position);
    });
    // Three rows give four reports: one for each row and a last one at the full height.
    EXPECT_EQ(positions, (QList<int>{0, 1, 2, 3}));
}

TEST(BitmapOperations, ScalingAndMeasures)
{
    QImage scaled;
    ScaleGraphicToBitmap(greyImage({{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}), scaled, 0.5f);
    EXPECT_EQ(scaled.size(), QSize(2, 2)) << "2.5 and 1.5 round to even";
    ScaleGraphicToBitmap(greyImage({{9, 9}}), scaled, 3.0f);
    EXPECT_EQ(scaled.size(), QSize(6, 3));
    EXPECT_EQ(scaled.pixel(5, 2), qRgb(9, 9, 9));

    EXPECT_EQ(DescribeImageSize(greyImage({{0}})), u"1 by 1 pixels"_s);
    EXPECT_EQ(DescribeImageSize(QImage(640, 480, QImage::Format_RGB32)), u"640 by 480 pixels"_s);
    EXPECT_FLOAT_EQ(ImageAspectRatio(QImage(640, 480, QImage::Format_RGB32)), 640.0f / 480.0f);
    // A null image has height 0, so the ratio is defined as 0 instead of being divided out.
    EXPECT_EQ(ImageAspectRatio(QImage()), 0.0f);
}

TEST(PaletteDithering, PhotographAgainstPngquantAndImageMagick)
{
    KVTEST_REQUIRE_PROGRAM(u"convert"_s, "imagemagick");
    KVTEST_REQUIRE_PROGRAM(u"identify"_s, "imagemagick");
    KVTEST_REQUIRE_PROGRAM(u"pngquant"_s, "pngquant");
    // The photograph and its reductions by pngquant --nofs and ImageMagick -colors 256 are made by
    // the build (tests/imaging/make-fixtures.sh).
    const QString fixtures = QStringLiteral(KORVEX_IMAGING_FIXTURES "/dither/");
    const QString photo = fixtures + u"photo.png"_s, quant = fixtures + u"pngquant.png"_s,
                  magick = fixtures + u"magick.png"_s;
    for (const QString &file : {photo, quant, magick})
        ASSERT_TRUE(QFile::exists(file)) << file << " is missing: build the test_imaging target";
    QTemporaryDir dir;
    const QString ours = dir.filePath(u"ours.png"_s);
    int code = -1;
    const QImage source = QImage(photo).convertToFormat(QImage::Format_RGB888);
    QImage out;
    // The result is saved and measured from the file, so the indexed PNG is tested together with
    // the dithering.
    DitherBitmapToPalette(source, CreateOptimisedPalette(source, 256, 6, false), out);
    ASSERT_TRUE(out.save(ours));
    const QByteArray colours = kvtest::runProgram(u"identify"_s, {u"-format"_s, u"%k"_s, ours}, &code);
    ASSERT_EQ(code, 0);
    EXPECT_LE(colours.trimmed().toInt(), 256);

    const double oursPsnr = kvtest::psnr(source, QImage(ours));
    const double quantPsnr = kvtest::psnr(source, QImage(quant));
    const double magickPsnr = kvtest::psnr(source, QImage(magick));
    // The figures go into the test report even when the test passes, which makes a slow loss of
    // quality visible.
    RecordProperty("ours", QString::number(oursPsnr, 'f', 2).toStdString());
    RecordProperty("pngquant", QString::number(quantPsnr, 'f', 2).toStdString());
    RecordProperty("imagemagick", QString::number(magickPsnr, 'f', 2).toStdString());
    // Ours is dithered, pngquant --nofs is not: dithering costs some PSNR, and the bar allows for it.
    EXPECT_GE(oursPsnr, std::max(quantPsnr, magickPsnr) - 1.5)
        << "ours " << oursPsnr << " dB, pngquant " << quantPsnr << " dB, ImageMagick " << magickPsnr << " dB";
}

} // namespace
