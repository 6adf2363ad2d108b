/*
 * Checks crop geometry, zoom steps, captions, source paths, resizing and GIF or JPEG conversion
 * against values worked out by hand. The crop, zoom and caption tests pass plain values to small
 * functions and need no files. The conversion tests make a picture in memory, convert it, then
 * read the produced bytes back, so that an option is proved in the file itself. The tests share no
 * state, and the one that touches the disk makes its own temporary folder.
 */
#include "imaging/imagelab.h"

#include "imaging/gifimage.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace kv::imagelab;

namespace {

// A smooth picture with noise: many colours, as a photograph has.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    // The fixed seed gives the same noise in each run, so a failing colour count can be
    // reproduced.
    QRandomGenerator random(7);
    // Red grows to the right with noise of 0 to 19 added, green grows downwards and blue along the
    // diagonal. The modulo wraps red near the right edge: at width 160, x 159 gives 253, and noise
    // of 19 makes 272, stored as 16.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255 / width + int(random.bounded(20))) % 256, (y * 255 / height) % 256,
                                      (x + y) * 255 / (width + height)));
    return image;
}

} // namespace

TEST(ImageLabCrop, handleTableAndHitTesting)
{
    const TLabRect crop{10, 20, 50, 80}; // mx 30, my 50
    // Handles are 6 pixels wide and lie inside the crop; those in the middle of a side reach 3
    // pixels either way from mx or my. Those at the right corners and along the bottom start at
    // the crop's outer edge and run inwards, so their left exceeds their right or their top their
    // bottom. The comparison is exact, so a normalised rectangle would fail here.
    const std::vector<std::pair<int, TLabRect>> handles = {
        {cmTopLeft, {10, 20, 16, 26}},     {cmTop, {27, 20, 33, 26}},      {cmTopRight, {50, 20, 44, 26}},
        {cmRight, {44, 47, 50, 53}},       {cmBottomRight, {50, 80, 44, 74}}, {cmBottom, {27, 80, 33, 74}},
        {cmBottomLeft, {10, 80, 16, 74}},  {cmLeft, {10, 47, 16, 53}},
    };
    for (const auto &[mode, rect] : handles)
        EXPECT_EQ(CropHandleRect(mode, crop), rect) << mode;

    EXPECT_EQ(HitTestCrop(crop, {10, 20}), cmTopLeft);
    // The crop ends at 50 and 80 exclusive, so 49, 79 is its last pixel and still belongs to the
    // corner handle.
    EXPECT_EQ(HitTestCrop(crop, {49, 79}), cmBottomRight);
    EXPECT_EQ(HitTestCrop(crop, {30, 22}), cmTop);
    EXPECT_EQ(HitTestCrop(crop, {11, 50}), cmLeft);
    // The centre lies in no handle but inside the frame, which means moving it.
    EXPECT_EQ(HitTestCrop(crop, {30, 50}), cmMove);
    // Right and bottom edges are outside.
    EXPECT_EQ(HitTestCrop(crop, {50, 50}), cmNew);
    EXPECT_EQ(HitTestCrop(crop, {30, 80}), cmNew);
    EXPECT_EQ(HitTestCrop(crop, {0, 0}), cmNew);
    // A frame stored the wrong way round hits the same way.
    EXPECT_EQ(HitTestCrop({50, 80, 10, 20}, {30, 50}), cmMove);
}

TEST(ImageLabCrop, bandsAreNormalisedAndLimited)
{
    const TLabRect crop{10, 10, 40, 40};
    // A new band keeps the anchor first and the pointer second, even when the pointer is above and
    // to the left; putting the sides in order is left to NormaliseRect.
    EXPECT_EQ(DragBand(cmNew, crop, {30, 30}, {}, {5, 8}), (TLabRect{30, 30, 5, 8}));
    EXPECT_EQ(NormaliseRect(DragBand(cmNew, crop, {30, 30}, {}, {5, 8})), (TLabRect{5, 8, 30, 30}));
    EXPECT_EQ(DragBand(cmBottomRight, crop, {}, {}, {60, 70}), (TLabRect{10, 10, 60, 70}));
    // Dragging the left side takes only the pointer's x; the y of 99 is ignored.
    EXPECT_EQ(DragBand(cmLeft, crop, {}, {}, {2, 99}), (TLabRect{2, 10, 40, 40}));
    // A move shifts the frame by the pointer's way from its start: 25 - 20 = 5 across and 18 - 20
    // = -2 down, with the size kept.
    EXPECT_EQ(DragBand(cmMove, crop, {}, {20, 20}, {25, 18}), (TLabRect{15, 8, 45, 38}));
    // A crop dragged past the edge stops at the last column and row.
    EXPECT_EQ(LimitToImage({-5, 90, 120, 20}, 100, 80), (TLabRect{0, 20, 99, 79}));

    QImage source(100, 80, QImage::Format_RGB888);
    source.fill(Qt::white);
    // The one red pixel marks the place where the copy has to begin.
    source.setPixel(10, 10, qRgb(255, 0, 0));
    // The crop is given from its bottom right to its top left corner, yet the copy has to start at
    // 10, 10 and measure 30 x 20.
    const QImage copy = CopyCropArea(source, {40, 30, 10, 10});
    EXPECT_EQ(copy.size(), QSize(30, 20));
    EXPECT_EQ(copy.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(ImageLab, zoomSteps)
{
    // Above 1 the factor moves by whole numbers (1, 2, 3, 4), below 1 through their reciprocals
    // (1/2, 1/3). Four steps down from 4 therefore pass 3, 2 and 1 and end at 1/2.
    float f = 1;
    for (int i = 0; i < 3; ++i)
        f = NextZoomFactor(f, true);
    EXPECT_FLOAT_EQ(f, 4);
    for (int i = 0; i < 4; ++i)
        f = NextZoomFactor(f, false);
    EXPECT_FLOAT_EQ(f, 0.5f);
    f = NextZoomFactor(f, false);
    EXPECT_FLOAT_EQ(f, 1.0f / 3);
    EXPECT_FLOAT_EQ(NextZoomFactor(1.0f / 3, true), 0.5f);
    EXPECT_FLOAT_EQ(NextZoomFactor(0.5f, true), 1.0f);
}

TEST(ImageLab, downloadTimesAndCaptions)
{
    // A new size of -1 leaves out the New column. The eight rows are the heading and seven speeds.
    // At 9600 the time is 35000 / 1200 = 29.2 seconds, while the 10.0 at 28.8k stands for about
    // 3500 bytes a second, not 28800 / 8 = 3600, which would give 9.7.
    const QStringList rows = DownloadTimeRows(35000, -1, true);
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0], u"Speed|Current"_s);
    EXPECT_EQ(rows[1], u"9600|(29.2)"_s);
    EXPECT_EQ(rows[3], u"28.8k|(10.0)"_s);
    EXPECT_EQ(rows[7], u"T1|(0.2)"_s);
    const QStringList withNew = DownloadTimeRows(35000, 7000, true);
    EXPECT_EQ(withNew[0], u"Speed|Current|New"_s);
    EXPECT_EQ(withNew[1], u"9600|(29.2)|5.8"_s);
    // With the last argument false the new size is left out although one is given.
    EXPECT_EQ(DownloadTimeRows(35000, 7000, false)[1], u"9600|(29.2)"_s);

    EXPECT_EQ(NewFileCaption(u"10 by 10 pixels"_s, 2048, 4096), u" New File: 10 by 10 pixels, 2.00 K, 50.00%"_s);
    // No source file: no share, and no division by zero.
    EXPECT_EQ(NewFileCaption(u"x"_s, 1024, 0), u" New File: x, 1.00 K"_s);
}

TEST(ImageLab, keepRatio)
{
    // With true the length is multiplied by the ratio (100 * 4 / 3 = 133.3, so 133), with false it
    // is divided by it (640 / (4 / 3) = 480).
    EXPECT_EQ(KeepRatioPartner(100, 4.0 / 3, true), 133);
    EXPECT_EQ(KeepRatioPartner(640, 4.0 / 3, false), 480);
    EXPECT_EQ(KeepRatioPartner(5, 0.5, true), 2); // 2.5 rounds to even
    // A ratio of zero has no partner and answers -1 instead of dividing by it.
    EXPECT_EQ(KeepRatioPartner(100, 0, false), -1);
}

TEST(ImageLab, sourceResolution)
{
    QTemporaryDir dir;
    const QString site = dir.path() + u"/site"_s;
    ASSERT_TRUE(QDir().mkpath(site + u"/images"_s));
    // The file stays empty, since only its path matters to the lookups below.
    QFile logo(site + u"/images/logo.gif"_s);
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    logo.close();

    const QString doc = site + u"/index.htm"_s;
    // A relative SRC is taken from the folder of the document, not from the current directory.
    EXPECT_EQ(ResolveLabSource(u"<IMG SRC=\"images/logo.gif\" WIDTH=4>"_s, doc), site + u"/images/logo.gif"_s);
    EXPECT_EQ(ResolveLabSource(u"SRC=\"file://"_s + site + u"/images/logo.gif\""_s, QString()), site + u"/images/logo.gif"_s);
    EXPECT_EQ(ResolveLabSource(site + u"/images/logo.gif"_s, u"/elsewhere/x.htm"_s), site + u"/images/logo.gif"_s);
    EXPECT_EQ(ResolveLabSource(QString(), doc), QString());
    // A tag without SRC stays as it is (and names no file).
    EXPECT_EQ(ResolveLabSource(u"<B>"_s, doc), u"<B>"_s);
}

TEST(ImageLab, resizeWithZeroSideKeepsThePicture)
{
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(Qt::red);
    for (const auto &[w, h, message] : std::vector<std::tuple<int, int, QString>>{
             {0, 10, u"Resize width must be above zero."_s}, {10, 0, u"Resize height must be above zero."_s}}) {
        // The exception is caught by hand, as EXPECT_THROW would check its type but not which side
        // the message names.
        try {
            ResizeImage(picture, {true, w, h, 5});
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), message);
        }
        // ResizeImage works on the picture it is given, so a refused size has to leave that
        // picture as it was.
        EXPECT_EQ(picture.size(), QSize(40, 30));
    }
    ResizeImage(picture, {true, 20, 15, 5});
    EXPECT_EQ(picture.size(), QSize(20, 15));
}

TEST(ImageLabRuns, websafeReducedGifKeepsToThePalette)
{
    const QImage photo = photoLike(160, 120);
    TGifRunOptions options;
    options.LoadPalette = true;
    options.ReducePalette = true;
    options.MaxColours = 64;
    for (bool dither : {false, true}) {
        options.Dither = dither;
        const QImage result = ConvertToGif(photo, options);
        ASSERT_EQ(result.format(), QImage::Format_Indexed8);
        std::set<QRgb> used;
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x)
                used.insert(result.pixel(x, y));
        EXPECT_LE(used.size(), 64u) << dither;
        // The web-safe levels are 0, 51, 102, 153, 204 and 255, so a channel that is no multiple
        // of 51 shows a colour from outside the palette.
        for (QRgb c : used)
            EXPECT_TRUE(qRed(c) % 51 == 0 && qGreen(c) % 51 == 0 && qBlue(c) % 51 == 0) << std::hex << c;

        // The GIF file holds the same picture.
        TGIFImage gif;
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(BuildLabGif(result, false, 0, bytes, error)) << error.toStdString();
        gif.LoadFromBytes(bytes);
        ASSERT_EQ(gif.Count(), 1);
        const QImage back = gif.AsBitmap().convertToFormat(QImage::Format_RGB32);
        // Both values are compared as opaque, since RGB32 pixels read back with an alpha of 255.
        EXPECT_EQ(back.pixel(17, 33), result.pixel(17, 33) | 0xFF000000);
    }
}

TEST(ImageLabRuns, transparentColourIsMarked)
{
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::white);
    for (int x = 0; x < 8; ++x)
        picture.setPixel(x, 0, qRgb(255, 0, 0));
    const QImage result = ConvertToGif(picture, {});
    TGIFImage gif;
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(BuildLabGif(result, true, 0x0000FF, bytes, error)); // $00BBGGRR red
    gif.LoadFromBytes(bytes);
    ASSERT_EQ(gif.Count(), 1);
    TGIFGraphicControlExtension *control = gif.Frames(0)->GraphicControl();
    // The test stops here without a control block, because the next lines go through the pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->Transparent());
    // The transparent index counts within the table that is active for this frame, so it is looked
    // up there and has to lead back to red.
    EXPECT_EQ(gif.Frames(0)->ActiveColorTable().Colors(control->TransparentIndex()), GIFColor(0x0000FF));
}

TEST(ImageLabRuns, jpegOptionsReachTheFile)
{
    const QImage photo = photoLike(64, 48);
    TJpegRunOptions options;
    options.Quality = 80;
    options.Progressive = true;
    options.Greyscale = true;
    const QByteArray jpeg = ConvertToJpeg(photo, options);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const qsizetype sof = jpeg.indexOf("\xFF\xC2"); // progressive frame header
    ASSERT_GT(sof, 0);
    // The component count is nine bytes from the marker: two for the marker, two for the length,
    // one for the precision and two each for height and width.
    EXPECT_EQ(uchar(jpeg[sof + 9]), 1); // one component: greyscale
    EXPECT_EQ(jpeg.indexOf("\xFF\xC0"), -1);
    // The quality reaches the quantisation: the first luminance step of the standard table (16)
    // scaled as quality q gives it (q 80: 16 * 40 / 100, rounded: 6).
    for (const auto &[quality, step] : {std::pair{80, 6}, std::pair{50, 16}, std::pair{95, 2}}) {
        // A quality above 50 scales the steps by 200 - 2q percent: 95 gives 10 percent of 16, or
        // 1.6, rounded to 2, and 50 leaves 16 unchanged.
        options.Quality = quality;
        const QByteArray file = ConvertToJpeg(photo, options);
        // After the marker and length, four bytes in all, comes a byte whose high half gives the
        // step width and whose low half the table number; the first step follows it.
        const qsizetype dqt = file.indexOf("\xFF\xDB");
        ASSERT_GT(dqt, 0) << quality;
        EXPECT_EQ(uchar(file[dqt + 4]) & 0xF0, 0) << quality; // 8-bit steps
        EXPECT_EQ(uchar(file[dqt + 5]), step) << quality;
    }
    // The loop leaves the quality at 95.
    options.Quality = 80;

    options.Progressive = options.Greyscale = false;
    options.Resize = {true, 32, 24, 5};
    options.Blur = true;
    options.BlurValue = 10;
    const QImage back = QImage::fromData(ConvertToJpeg(photo, options));
    EXPECT_EQ(back.size(), QSize(32, 24));
    // Guards against the greyscale setting of the earlier conversions still having an effect once
    // it is off.
    EXPECT_FALSE(back.isGrayscale());
}
