/*
 * Drives the image control the way a user or a host form does, and checks its state, its events
 * and the pixels it paints. Pictures, banners and annotation files are written into a scoped home
 * folder, loaded through SetImageName or the readers, and the result is read back from a grab.
 * Loading, painting and banner steps run inside the calls made here, so results are mostly checked
 * without waiting. Settings that steer a load, such as stretching, the page or automatic sizing,
 * have to be made before the file is named. The banner and annotation tests also call the file
 * readers and the naming rule directly.
 */
#include "common/testsupport.h"
#include "imaging/codec.h"
#include "platform/dialogs.h"
#include "ui/common/glyphs.h"
#include "ui/widgets/multiimage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <tiffio.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A picture whose every pixel tells its place: red = x / 2, green = y / 2, blue 200.
QImage patterned(int w, int h)
{
    // Halving keeps the values within a byte for sizes up to 512 pixels; beyond that they wrap
    // around. Two neighbouring pixels share a value, so 60 and 61 look alike, but a shift of 10
    // pixels shows.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x / 2, y / 2, 200));
    return image;
}

class ImageControl : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so the home is set up before
    // the test's body and lasts until after it.
    kvtest::ScopedKorvexHome home;
    QString path(const QString &name) const { return home.path() + u'/' + name; }
    QString savePng(const QString &name, const QImage &image) const
    {
        const QString file = path(name);
        // The ASSERT macros return without a value, so they cannot stand in a function that
        // returns a QString; a failed save is recorded and the test goes on.
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }
};

TEST_F(ImageControl, ScrollBarsAndDragFollowThePicture)
{
    TPMultiImage control;
    control.resize(200, 200);
    control.show();
    control.SetImageName(savePng(u"big.png"_s, patterned(400, 300)));
    ASSERT_EQ(control.Picture().size(), QSize(400, 300));
    EXPECT_EQ(control.ImageWidth(), 400);
    EXPECT_EQ(control.ImageFormat(), u"PNG"_s);
    ASSERT_TRUE(control.HorizontalBar()->isVisible());
    // Each bar is 12 pixels thick and takes that from the other direction, so 188 x 188 of the
    // picture is visible: 400 - 188 = 212 and 300 - 188 = 112. The corner panel fills the 12 x 12
    // square left where the bars meet.
    EXPECT_EQ(control.HorizontalBar()->maximum(), 212);
    EXPECT_EQ(control.VerticalBar()->maximum(), 112);
    EXPECT_EQ(control.CornerPanel()->geometry(), QRect(188, 188, 12, 12));

    // The grab hand is screen cursor 5; another window registering its own 5 later (the image lab's
    // zoom glass) does not change the hand this control drags with.
    const QCursor hand = kv::ui::ScreenCursor(5);
    EXPECT_NE(hand.shape(), Qt::ArrowCursor);
    // Cursors made from pixmaps share one shape value, so the pixmap's cache key is needed to tell
    // the hand from the zoom glass.
    const auto isHand = [&hand](const QCursor &c) {
        return c.shape() == hand.shape() && c.pixmap().cacheKey() == hand.pixmap().cacheKey();
    };
    kv::ui::RegisterScreenCursor(5, kv::ui::drawnCursor(u"curzoom"_s));
    // A cursor that differs from both the default and the hand shows that the end of the drag
    // restores the earlier cursor instead of simply clearing it.
    control.setCursor(Qt::CrossCursor);

    // Dragging 10 pixels to the left moves the origin 10 picture pixels to the right, at once.
    QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(control.Dragging());
    EXPECT_TRUE(isHand(control.cursor()));
    QTest::mouseMove(&control, QPoint(90, 100));
    EXPECT_EQ(control.Origin(), QPoint(10, 0));
    const QImage shown = control.grab().toImage();
    // With the origin at (10, 0), control pixel (50, 50) shows picture pixel (60, 50).
    EXPECT_EQ(shown.pixel(50, 50), patterned(400, 300).pixel(60, 50));
    // Past the right edge the picture's right edge stops at the bar.
    QTest::mouseMove(&control, QPoint(-400, 100));
    EXPECT_EQ(control.Origin(), QPoint(400 - 188, 0));
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(-400, 100));
    EXPECT_FALSE(control.Dragging());
    EXPECT_EQ(control.cursor().shape(), Qt::CrossCursor) << "the cursor from before the drag";
    // The registration is shared by the whole program, so it is put back for the tests that run
    // later.
    kv::ui::RegisterScreenCursor(5, hand);

    // Fitted and centred: zoom 0.5, no bars, the picture 200 x 150 at a Y offset of 25.
    QList<QRect> areas;
    // The last two values of this event are a width and a height, so they go straight into QRect's
    // four-number form. The rubber band event gives a second corner instead.
    control.OnPaintArea = [&areas](TPMultiImage *, int x, int y, int xx, int yy) { areas.append({x, y, xx, yy}); };
    control.SetColor(QColor(1, 2, 3));
    control.SetCenter(true);
    control.SetStretchRatio(true);
    // The smaller ratio decides: 200 / 400 = 0.5 against 200 / 300. The height becomes 150 and the
    // 50 spare rows are split into 25 above and 25 below, which is why rows 10 and 190 show the
    // control's colour.
    EXPECT_DOUBLE_EQ(control.Zoom(), 0.5);
    const QImage fitted = control.grab().toImage();
    EXPECT_FALSE(control.HorizontalBar()->isVisible());
    ASSERT_FALSE(areas.isEmpty());
    EXPECT_EQ(areas.last(), QRect(0, 25, 200, 150));
    EXPECT_EQ(fitted.pixel(100, 10), qRgb(1, 2, 3));
    EXPECT_EQ(fitted.pixel(100, 190), qRgb(1, 2, 3));
    // Blue is 200 all over the pattern, so scaling cannot change it and the check does not depend
    // on how the pixels are blended.
    EXPECT_EQ(qBlue(fitted.pixel(100, 100)), 200);
}

TEST_F(ImageControl, RubberBandKeepsTheControlsProportions)
{
    TPMultiImage control;
    control.resize(200, 100);
    control.show();
    control.SetAllowRubberBand(true);
    QList<QRect> bands;
    control.OnRubberband = [&bands](TPMultiImage *, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y, int xx, int yy) {
        bands.append(QRect(QPoint(x, y), QPoint(xx, yy)));
    };
    // From the centre the four ends go up right, down left, up left and down right, so the 2 : 1
    // proportion is tested in each diagonal direction.
    for (const QPoint end : {QPoint(180, 20), QPoint(10, 90), QPoint(20, 10), QPoint(190, 95)}) {
        QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(100, 50));
        QTest::mouseMove(&control, end);
        QTest::mouseRelease(&control, Qt::LeftButton, {}, end);
    }
    ASSERT_EQ(bands.size(), 4);
    for (const QRect &b : bands) {
        // A band pulled left or up may report its corners in reverse order, hence the absolute
        // values. The tolerance allows for rounding to whole pixels, and max() avoids dividing by
        // a height of zero.
        const int w = std::abs(b.right() - b.left()), h = std::abs(b.bottom() - b.top());
        EXPECT_NEAR(double(w) / std::max(1, h), 2.0, 0.1) << w << "x" << h;
    }
}

TEST_F(ImageControl, SettersTilingAndAutoSize)
{
    TPMultiImage control;
    // Values out of range are not moved to the nearest limit: a quality of 0 ends as 25 and a
    // smoothing of 101 as 5.
    control.SetJPegSaveQuality(0);
    control.SetJPegSaveSmooth(101);
    EXPECT_EQ(control.JPegSaveQuality(), 25);
    EXPECT_EQ(control.JPegSaveSmooth(), 5);
    control.SetJPegSaveQuality(80);
    EXPECT_EQ(control.JPegSaveQuality(), 80);

    control.SetAutoSize(true);
    control.SetImageName(savePng(u"small.png"_s, patterned(300, 200)));
    EXPECT_EQ(control.size(), QSize(300, 200));

    TPMultiImage tiled;
    tiled.resize(100, 100);
    tiled.SetTileWindow(true);
    tiled.SetPicture(patterned(30, 30));
    int events = 0;
    tiled.OnPaint = [&events](TPMultiImage *) { ++events; };
    tiled.OnPaintArea = [&events](TPMultiImage *, int, int, int, int) { ++events; };
    const QImage shown = tiled.grab().toImage();
    EXPECT_EQ(events, 0);
    // The 30-pixel tiles repeat from the top left corner, so 65 falls on 65 - 2 * 30 = 5 within
    // the third tile. Neither paint event is sent while tiling.
    EXPECT_EQ(shown.pixel(65, 65), patterned(30, 30).pixel(5, 5));
}

TEST_F(ImageControl, ATransitionRevealsTheFittedPictureUnderItsOwnProgressText)
{
    TPMultiImage control;
    control.resize(100, 100);
    control.SetStretchRatio(true);
    control.SetFXMethod(FXHorizontal);
    control.SetFXDelay(0);
    control.show();
    // The transition paints the window while the load is still running, so the window has to be on
    // screen before the file is named.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    QStringList texts;
    // The progress text is sampled at each paint because the transition runs inside SetImageName;
    // by the time that call returns, it is over.
    control.OnPaint = [&texts](TPMultiImage *) { texts << ImageProgressText(); };
    control.SetImageName(savePng(u"wide.png"_s, patterned(200, 100)));
    EXPECT_TRUE(texts.contains(u"Transition Image "_s)) << qPrintable(texts.join(u'|'));
    ASSERT_EQ(control.Picture().size(), QSize(100, 100)) << "the picture takes the control's size";
    // The 200 x 100 picture fits as 100 x 50, so the finished picture has bands in the control's
    // colour. Row 10 lies in the upper band and row 50 in the picture itself.
    EXPECT_EQ(control.Picture().pixelColor(50, 10), control.Color()) << "above the fitted picture";
    EXPECT_NE(control.Picture().pixelColor(50, 50), control.Color());
}

TEST_F(ImageControl, FailedLoadsReportOnceAndNeverHang)
{
    TPMultiImage control;
    control.SetImageName(savePng(u"first.png"_s, patterned(40, 30)));
    ASSERT_EQ(control.ImageWidth(), 40);
    int finished = 0;
    QStringList errors;
    // The handlers are attached after the first good load, so that load does not count.
    control.OnFinishedLoadSave = [&finished](TPMultiImage *) { ++finished; };
    control.OnImageError = [&errors](TPMultiImage *, int, const QString &text) { errors.append(text); };

    // A missing file clears the picture, says nothing and keeps the information.
    control.SetImageName(path(u"missing.png"_s));
    EXPECT_FALSE(control.HasGraphic());
    // The picture is gone, but the width still describes the last file that was read, 40 pixels
    // wide.
    EXPECT_EQ(control.ImageWidth(), 40);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(errors.isEmpty());

    ASSERT_TRUE(kvtest::writeFile(path(u"corrupt.png"_s), QByteArray(200, 'x')));
    ASSERT_TRUE(kvtest::writeFile(path(u"empty.jpg"_s), QByteArray()));
    // A file of an extension no reader is chosen by, whose bytes are no known picture either.
    ASSERT_TRUE(kvtest::writeFile(path(u"notes.xyz"_s), QByteArray(200, 'x')));
    // Four bytes are the beginning of a GIF signature but not the six of a whole one, so
    // recognising the file by its contents has to cope with a file that ends early.
    ASSERT_TRUE(kvtest::writeFile(path(u"tiny.xyz"_s), QByteArray("GIF8")));
    for (const QString &name : {u"corrupt.png"_s, u"empty.jpg"_s, u"notes.xyz"_s, u"tiny.xyz"_s}) {
        // Both records are emptied for each file, so one failure must give exactly one finish and
        // one error, whichever reader took the file.
        finished = 0;
        errors.clear();
        control.SetImageName(path(name));
        EXPECT_FALSE(control.HasGraphic()) << name;
        EXPECT_EQ(finished, 1) << name;
        EXPECT_EQ(errors.size(), 1) << name;
    }

    // Without a handler the error goes to one box.
    control.OnImageError = nullptr;
    int boxes = 0;
    // The hook answers in place of a real box, which would wait for a user. It refers to the local
    // counter, so the previous hook has to be back before this test returns.
    const MessageBoxHook previous = kv::setMessageBoxHook([&boxes](const MessageBoxRequest &) { ++boxes; return idOK; });
    control.SetImageName(path(u"corrupt.png"_s));
    kv::setMessageBoxHook(previous);
    EXPECT_EQ(boxes, 1);
}

// A one-bit picture stretched to half its size: white on the left with a one-pixel black line, black
// on the right with a one-pixel white line, each line on an odd column so that dropping every other
// column loses both.
TEST_F(ImageControl, OneBitPicturesShrinkAsTheBlitModeSays)
{
    QImage mono(100, 100, QImage::Format_Mono);
    // In a one-bit image setPixel takes an index into the colour table, not a colour: 0 is black
    // and 1 is white here.
    mono.setColor(0, qRgb(0, 0, 0));
    mono.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            mono.setPixel(x, y, x == 21 ? 0 : x == 71 ? 1 : x < 50 ? 1 : 0);
    const QString file = path(u"mono.bmp"_s);
    ASSERT_TRUE(mono.save(file, "BMP"));

    TPMultiImage control;
    control.resize(50, 50);
    control.SetStretch(true);
    control.SetImageName(file);
    ASSERT_EQ(control.ImageBitsPerPixel(), 1);
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    // At half size, columns 20 and 21 become column 10, and 70 and 71 become 35. sLight drops the
    // odd column and loses both lines, sDark lets black win in a pair, and sLightest lets white
    // win. Columns 5 and 45 lie in plain areas and stay the same in all three modes.
    const struct {
        TBlitMode Mode;
        QRgb BlackLine, WhiteLine;
    } cases[] = {{sLight, white, black}, {sDark, black, black}, {sLightest, white, white}};
    for (const auto &c : cases) {
        // The file is loaded once and just the mode changes, so the mode has to act when the
        // picture is painted, not when it is read.
        control.SetBlitMode(c.Mode);
        const QImage shown = control.grab().toImage();
        EXPECT_EQ(shown.pixel(10, 25), c.BlackLine) << int(c.Mode);
        EXPECT_EQ(shown.pixel(35, 25), c.WhiteLine) << int(c.Mode);
        EXPECT_EQ(shown.pixel(5, 25), white) << int(c.Mode);
        EXPECT_EQ(shown.pixel(45, 25), black) << int(c.Mode);
    }

    // A picture of more bits is drawn the same in every mode.
    control.SetImageName(savePng(u"colour.png"_s, patterned(100, 100)));
    control.SetBlitMode(sLight);
    const QImage light = control.grab().toImage();
    control.SetBlitMode(sDark);
    EXPECT_EQ(control.grab().toImage(), light);
}

// A big JPEG fitted or stretched into a small control is decoded at a reduced scale that still
// covers what is shown; shown at its size, or sized by the picture, it is decoded whole.
TEST_F(ImageControl, JpegShownSmallerIsDecodedSmaller)
{
    const QString file = path(u"big.jpg"_s);
    ASSERT_TRUE(DllWriteJPG(file, 90, 0, 24, patterned(1600, 1200)));
    TPMultiImage control;
    control.resize(200, 200);
    control.SetStretchRatio(true);
    control.SetImageName(file);
    // Fitting 1600 x 1200 into 200 x 200 needs a scale of 1/8, which gives 200 x 150. The decoded
    // picture already has the shown size, so the zoom is 1, while ImageWidth and ImageHeight keep
    // telling the file's own size.
    EXPECT_EQ(control.Picture().size(), QSize(200, 150));
    EXPECT_EQ(control.ImageWidth(), 1600);
    EXPECT_EQ(control.ImageHeight(), 1200);
    EXPECT_DOUBLE_EQ(control.Zoom(), 1.0);

    control.SetStretchRatio(false);
    control.SetStretch(true);
    control.resize(300, 100);
    // The scale is chosen during the load, so the file has to be named again after the settings
    // change; the same name is read afresh.
    control.SetImageName(file);
    // For 300 x 100 a scale of 1/8 would be 200 pixels wide, too few. 1/4 gives 400 x 300, which
    // covers both directions.
    EXPECT_EQ(control.Picture().size(), QSize(400, 300));

    control.SetStretch(false);
    control.SetImageName(file);
    EXPECT_EQ(control.Picture().size(), QSize(1600, 1200));
}

TEST_F(ImageControl, UnknownExtensionsGoByWhatTheFileIs)
{
    TPMultiImage control;
    const QString gif = path(u"pic.xyz"_s);
    ASSERT_TRUE(DllWriteGIF(gif, 8, patterned(20, 10)));
    // The extension does not point to a reader, so the contents decide, and the reported format is
    // the real one rather than the extension.
    control.SetImageName(gif);
    EXPECT_EQ(control.Picture().size(), QSize(20, 10));
    EXPECT_EQ(control.ImageFormat(), u"GIF"_s);
}

TEST_F(ImageControl, TiffPagesBeyondTheLastReadTheLast)
{
    // Three pages told apart by their widths: 10, 20 and 30 pixels.
    const QString file = path(u"scan.tiff"_s);
    TIFF *tif = TIFFOpen(file.toLocal8Bit().constData(), "w");
    ASSERT_NE(tif, nullptr);
    for (int page = 0; page < 3; ++page) {
        // The tags are set again in each round because TIFFWriteDirectory closes the current page
        // and starts an empty one.
        const int width = 10 * (page + 1);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
        // With the three samples of a pixel stored side by side, a row takes width * 3 bytes. The
        // eight rows form a single strip.
        std::vector<unsigned char> row(size_t(width) * 3, 90);
        for (int y = 0; y < 8; ++y)
            TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);

    // Pages count from 1. Page 0 reads the first one and stays 0, while 5 is past the end, reads
    // the third and is corrected to 3, so TiffPage then names the page really shown.
    const struct { quint16 asked; int width; quint16 kept; } cases[] = {{0, 10, 0}, {2, 20, 2}, {3, 30, 3}, {5, 30, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        TPMultiImage control;
        // The page is chosen before the file is named, because the load is what uses it.
        control.SetTiffPage(c.asked);
        control.SetImageName(file);
        EXPECT_EQ(control.Picture().width(), c.width);
        EXPECT_EQ(control.TiffPage(), c.kept);
        EXPECT_EQ(control.TiffPageCount(), 3);
        EXPECT_EQ(control.ImageWidth(), c.width);
    }
}

TEST_F(ImageControl, SavesJpegAndGifAndExchangesWithTheClipboard)
{
    TPMultiImage control;
    control.SetPicture(patterned(64, 48));
    int finished = 0;
    control.OnFinishedLoadSave = [&finished](TPMultiImage *) { ++finished; };
    control.SetDefSaveFilename(path(u"default.gif"_s));
    // An empty name means the default save name, so this writes default.gif. The JPEG save that
    // follows is given its own name, which then becomes the new default.
    control.SaveAsGIF(QString());
    control.SaveAsJPG(path(u"photo.jpg"_s));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(control.DefSaveFilename(), path(u"photo.jpg"_s));
    TPMultiImage reader;
    reader.SetImageName(path(u"default.gif"_s));
    // The saved files are compared by size alone: JPEG loses detail and GIF is limited to 256
    // colours, so their pixels may differ from the pattern.
    EXPECT_EQ(reader.Picture().size(), QSize(64, 48));
    reader.SetImageName(path(u"photo.jpg"_s));
    EXPECT_EQ(reader.Picture().size(), QSize(64, 48));

    control.CopyToClipboard();
    TPMultiImage target;
    target.PasteFromClipboard();
    ASSERT_TRUE(target.HasGraphic());
    // QImage's comparison also takes the format into account, so the pasted picture is converted
    // before its pixels are compared.
    EXPECT_EQ(target.Picture().convertToFormat(QImage::Format_RGB32), patterned(64, 48));
    control.CutToClipboard();
    EXPECT_FALSE(control.HasGraphic());
}

TEST(ImageControlBanners, ScrollTextFields)
{
    kvtest::ScopedKorvexHome home;
    // The values 255, -13, 128, 1 and SYSTEM are what a file gets for fields it leaves out. A text
    // without delimiters still reads successfully, but its message is replaced by the error text,
    // spelt as the reader spells it.
    struct Row {
        QByteArray text;
        int colour, height, background, speed;
        QString font, message;
        bool bold;
    } const rows[] = {
        {"/sm|Hello/eo|", 255, -13, 128, 1, u"SYSTEM"_s, u"Hello"_s, false},
        {"/fc|16711680/fh|-20/fn|Serif/fs|/ft|1000/bc|0/sp|3/sm|Hi/eo|", 16711680, -20, 0, 3, u"Serif"_s, u"Hi"_s, true},
        {"nothing here", 255, -13, 128, 1, u"SYSTEM"_s, u" Invallid message format ! "_s, false},
        // A closing delimiter before the opening one: the field is there and empty.
        {"/eo|/sm|x", 255, -13, 128, 1, u"SYSTEM"_s, u"kept"_s, false},
    };
    for (const Row &r : rows) {
        const QString file = home.path() + u"/t.scm"_s;
        ASSERT_TRUE(kvtest::writeFile(file, r.text));
        TBannerSettings settings;
        settings.Bold = true;
        // This preset makes an untouched message visible: in the row whose closing delimiter comes
        // first, the empty field leaves it as it was.
        QString message = u"kept"_s;
        ASSERT_TRUE(ReadScrollTextFile(file, settings, message));
        EXPECT_EQ(settings.FontColour, r.colour) << r.text.constData();
        EXPECT_EQ(settings.FontHeight, r.height) << r.text.constData();
        EXPECT_EQ(settings.Background, r.background) << r.text.constData();
        EXPECT_EQ(settings.Speed, r.speed) << r.text.constData();
        EXPECT_EQ(settings.FontName, r.font) << r.text.constData();
        EXPECT_EQ(message, r.message) << r.text.constData();
        // An absent style field leaves the style; a present one sets it.
        EXPECT_EQ(settings.Bold, r.text.contains("/ft|") ? r.bold : true) << r.text.constData();
    }
    TBannerSettings settings;
    QString message;
    // A file that does not exist is the one case here where the reader returns false; badly formed
    // text still returns true.
    EXPECT_FALSE(ReadScrollTextFile(home.path() + u"/none.scm"_s, settings, message));
}

TEST(ImageControlBanners, ScrollingCreditsAndBackToAPicture)
{
    kvtest::ScopedKorvexHome home;
    TPMultiImage control;
    control.resize(120, 60);
    control.show();
    // The colour is kept from before the first banner, because loading a banner replaces it.
    const QColor before = control.Color();
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/msg.scm"_s, "/sp|0/sm|Hello/eo|"));
    control.SetImageName(home.path() + u"/msg.scm"_s);
    ASSERT_TRUE(control.ScrollTextMode());
    // The file gives no background, so 128 applies; the lowest byte of the number is red, hence
    // (128, 0, 0). The text starts just outside the right edge, at x = 120.
    EXPECT_EQ(control.Color(), QColor(128, 0, 0));
    EXPECT_EQ(control.ImageFormat(), u"SCM"_s);
    EXPECT_EQ(control.BannerPosition().x(), 120);
    // With speed 0 every message moves it; once its right end passes the left edge it starts again.
    QEvent step(TPMultiImage::ScrollTextEvent);
    // sendEvent delivers the event before it returns, so the single step from 120 to 119 can be
    // checked straight away.
    QApplication::sendEvent(&control, &step);
    EXPECT_EQ(control.BannerPosition().x(), 119);
    // The text moves left from 119 until it is out of sight and jumps back to 120, which ends the
    // loop. The limit of 2000 steps turns a text that does not come back into a failed check
    // instead of an endless loop.
    for (int i = 0; i < 2000 && control.BannerPosition().x() <= 119; ++i)
        control.ScrollTextStep();
    EXPECT_EQ(control.BannerPosition().x(), 120);

    // Eight lines: font and colours, no credits. A line of two blanks divides nothing by zero.
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/eight.cms"_s, "x\n255\n-13\nSYSTEM\n0\n0000\n65280\n0\n"));
    control.SetImageName(home.path() + u"/eight.cms"_s);
    EXPECT_FALSE(control.CreditsMode());
    // The first eight lines are settings as before; the two lines after them are the credits, so
    // this file does switch the credits on.
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/blank.cms"_s, "x\n255\n-13\nSYSTEM\n0\n0000\n65280\n0\n  \nEnd\n"));
    control.SetImageName(home.path() + u"/blank.cms"_s);
    EXPECT_TRUE(control.CreditsMode());
    // The steps are called directly, without a timer, so the blank line is worked through at once.
    // What counts is that the credits are still running afterwards.
    for (int i = 0; i < 400; ++i)
        control.CreditsStep();
    EXPECT_TRUE(control.CreditsMode());
    // Too few lines: the load ends with the picture cleared.
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/short.cms"_s, "x\n255\n"));
    int finished = 0;
    control.OnFinishedLoadSave = [&finished](TPMultiImage *) { ++finished; };
    control.SetImageName(home.path() + u"/short.cms"_s);
    // Even a credits file that is too short reports the end of the load once. It also leaves
    // credits mode and gives the control its own colour back.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(control.CreditsMode());
    EXPECT_EQ(control.Color(), before);

    // A picture after a banner gives the control its colour back.
    control.SetImageName(home.path() + u"/msg.scm"_s);
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(home.path() + u"/after.png"_s));
    control.SetImageName(home.path() + u"/after.png"_s);
    EXPECT_FALSE(control.ScrollTextMode());
    EXPECT_EQ(control.Color(), before);
}

TEST(ImageControlAnnotations, FileNamesAndRoundTrip)
{
    struct Case {
        QString annoFileName, imageName, expected;
    };
    // A given annotation name is used as it stands. Otherwise the image name decides, with both
    // kinds of slash ending a folder name: a path ending in a slash gives a bare .ant in that
    // folder, and no name at all gives default.ant.
    const Case cases[] = {
        {QString(), u"/pics/flower.gif"_s, u"/pics/flower.ant"_s},
        // cut at the first dot of the file's own name, never inside a folder name
        {QString(), u"/my.pics/flower.gif"_s, u"/my.pics/flower.ant"_s},
        {QString(), u"C:\\my.pics\\flower.gif"_s, u"C:\\my.pics\\flower.ant"_s},
        {QString(), u"/my.pics/flower.tar.gif"_s, u"/my.pics/flower.ant"_s},
        {QString(), u"/my.pics/flower"_s, u"/my.pics/flower.ant"_s},
        {QString(), u"/a.b/c.d/"_s, u"/a.b/c.d/.ant"_s},
        {QString(), u"flower.gif"_s, u"flower.ant"_s},
        {QString(), QString(), u"default.ant"_s},
        {u"/x/notes.ant"_s, u"/pics/a.gif"_s, u"/x/notes.ant"_s},
        {u"/x/notes.ant"_s, QString(), u"/x/notes.ant"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnnotationFileName(c.annoFileName, c.imageName), c.expected) << c.imageName.toStdString();

    kvtest::ScopedKorvexHome home;
    TPMultiImage control;
    control.resize(100, 100);
    control.SetPicture(patterned(50, 50));
    control.SetEditAnnotat(true);
    // No tool has been chosen, so the drag draws with the one the control starts with. In
    // annotation mode the left button adds a shape instead of moving the picture.
    QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&control, QPoint(20, 30));
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(20, 30));
    ASSERT_EQ(control.Annotations().Shapes().size(), 1);
    EXPECT_FALSE(control.Dragging());
    const QString file = home.path() + u"/a.ant"_s;
    ASSERT_TRUE(control.Annotations().Save(file));
    TAnnotations read;
    ASSERT_TRUE(read.Load(file));
    // Saving and loading must return equal shapes, so whatever the comparison looks at has to be
    // in the file.
    EXPECT_EQ(read.Shapes(), control.Annotations().Shapes());
}

// Each tool of the annotation menu draws its own kind of shape; they all survive the file, a file
// of the first format still reads, and the menu's actions remove them again.
TEST(ImageControlAnnotations, MenuToolsShapesAndTheirFile)
{
    kvtest::ScopedKorvexHome home;
    TPMultiImage control;
    control.resize(100, 100);
    control.SetPicture(patterned(50, 50));
    control.SetEditAnnotat(true);
    control.show();
    // This handler answers the note question in place of a dialog; ok tells whether the user
    // confirmed. The percent sign, spaces and angle brackets check that the file format keeps
    // characters it might use itself.
    control.AskNoteText = [](const QString &, bool &ok) {
        ok = true;
        return u"100% sure, see <b>"_s;
    };
    const struct {
        int command;
        TAnnotationKind kind;
    } tools[] = {{TAnnotations::cmRectangle, TAnnotationKind::Rectangle}, {TAnnotations::cmEllipse, TAnnotationKind::Ellipse},
                 {TAnnotations::cmHilite, TAnnotationKind::Hilite},       {TAnnotations::cmLine, TAnnotationKind::Line},
                 {TAnnotations::cmPointer, TAnnotationKind::Pointer},     {TAnnotations::cmFreehand, TAnnotationKind::Freehand},
                 {TAnnotations::cmNote, TAnnotationKind::Note}};
    for (const auto &tool : tools) {
        control.AnnotationCommand(tool.command);
        EXPECT_EQ(control.Annotations().Tool(), tool.kind);
        QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(5, 5));
        // The stop at (12, 20) lies off the straight line to the release point. A freehand stroke
        // has to keep it, while a pointer keeps just its two ends.
        QTest::mouseMove(&control, QPoint(12, 20));
        QTest::mouseMove(&control, QPoint(20, 30));
        QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(20, 30));
        ASSERT_FALSE(control.Annotations().Shapes().isEmpty());
        EXPECT_EQ(control.Annotations().Shapes().last().Kind, tool.kind) << tool.command;
    }
    // This is a reference to the control's own list, so it follows later changes; the comparison
    // with the loaded shapes comes before any are removed.
    const QList<TAnnotation> &shapes = control.Annotations().Shapes();
    ASSERT_EQ(shapes.size(), 7);
    EXPECT_EQ(shapes[0].Box, QRect(QPoint(5, 5), QPoint(20, 30)));
    EXPECT_EQ(shapes[4].Points, QPolygon({QPoint(5, 5), QPoint(20, 30)})) << "a pointer from press to release";
    EXPECT_GE(shapes[5].Points.size(), 3) << "a freehand stroke keeps the way between";
    EXPECT_EQ(shapes[6].Text, u"100% sure, see <b>"_s);

    const QString file = home.path() + u"/all.ant"_s;
    ASSERT_TRUE(control.Annotations().Save(file));
    TAnnotations read;
    ASSERT_TRUE(read.Load(file));
    EXPECT_EQ(read.Shapes(), shapes);

    // The four numbers of the first format are x, y, width and height. The unknown word stamp and
    // the rectangle with a letter for a number are skipped without failing the load, and the one
    // good line replaces the seven shapes read before.
    kvtest::writeFile(home.path() + u"/old.ant"_s, "KVANT 1\nrect 1 2 30 40\nstamp 1 2\nrect x 2 3 4\n");
    ASSERT_TRUE(read.Load(home.path() + u"/old.ant"_s));
    ASSERT_EQ(read.Shapes().size(), 1);
    EXPECT_EQ(read.Shapes()[0].Box, QRect(1, 2, 30, 40));

    // A cancelled note question keeps the tool; Remove Last and Clear All act on the shapes.
    control.AnnotationCommand(TAnnotations::cmLine);
    control.AskNoteText = [](const QString &, bool &ok) {
        ok = false;
        return QString();
    };
    // The question is asked when the command is given, not when the note is drawn, so a refusal
    // leaves the line tool chosen and adds no shape: seven minus the removed one is six.
    control.AnnotationCommand(TAnnotations::cmNote);
    EXPECT_EQ(control.Annotations().Tool(), TAnnotationKind::Line);
    control.AnnotationCommand(TAnnotations::cmRemoveLast);
    EXPECT_EQ(control.Annotations().Shapes().size(), 6);
    // A right press pops the menu up; its Clear All empties the picture's annotations.
    QTest::mousePress(&control, Qt::RightButton, {}, QPoint(30, 30));
    // The menu opens without blocking the test, so its appearance is awaited while events are
    // processed. It is then hidden, and the action is found by its command number and triggered
    // directly, which needs no click on a menu position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return control.AnnotationMenu()->isVisible(); }));
    control.AnnotationMenu()->hide();
    for (QAction *action : control.AnnotationMenu()->actions())
        if (action->data().toInt() == TAnnotations::cmClearAll)
            action->trigger();
    EXPECT_FALSE(control.Annotations().IsAnnotation());
}

} // namespace
