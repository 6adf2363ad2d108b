/*
 * Drives the image lab dialog through its own buttons, boxes and accessors, on pictures generated
 * into a temporary home folder. The conversion tests keep one order: load a source, click the
 * convert button to leave preview-only mode, set options, call RunConversion, then check the
 * result or save it. Messages are answered and recorded instead of shown, so a run can be checked
 * for the exact texts it raised, or for none. The remaining checks cover format choice by file
 * name, cropping with the mouse, page tabs and the minimum window size.
 */
#include "common/testsupport.h"
#include "imaging/gifimage.h"
#include "platform/dialogs.h"
#include "ui/imaging/imagelab.h"
#include "ui/widgets/filteringedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::Literals::StringLiterals;
using namespace kv::imaging;

namespace {

// Gives a picture with far more than 64 colours, so that colour reduction has work to do. Red
// rises with x and green with y; at a width of 100, red runs from 0 to 99 * 255 / 100 = 252.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * y) % 256));
    return image;
}

// The order of the members matters: the hook's lambda appends to boxes, so boxes is declared first
// and outlives the hook. Each test gets a new fixture, and so starts with an empty home and an
// empty list.
class ImageLabDialog : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
    QStringList boxes;
    ScopedMessageBoxHook hook{[this](const MessageBoxRequest &r) {
        boxes << r.Text;
        return idOK;
    }};
    QString picture(const QString &name, int w, int h)
    {
        const QString file = home.path() + u'/' + name;
        // The suffix is compared in lower case, so "photo.JPG" is written as JPEG; names with
        // another suffix get PNG data. EXPECT is used because ASSERT returns without a value,
        // which a function returning QString can't do.
        EXPECT_TRUE(gradient(w, h).save(file, QFileInfo(name).suffix().toLower() == u"jpg"_s ? "JPG" : "PNG"));
        return file;
    }
};

} // namespace

TEST_F(ImageLabDialog, loadingChoosesTheFormatAndSizesTheForm)
{
    TfrmImageLab lab;
    ASSERT_TRUE(lab.LoadSourceImage(picture(u"photo.JPG"_s, 100, 80), QString()));
    EXPECT_TRUE(lab.rbJpeg->isChecked());
    EXPECT_FALSE(lab.pgOptions->widget(1)->isEnabled()); // GIF Palette
    EXPECT_TRUE(lab.pgOptions->widget(5)->isEnabled());  // JPEG Compression
    EXPECT_EQ(lab.size(), QSize(320, 250));
    // -1 stands for no result yet; the list header likewise gets its "New" column only after a
    // conversion.
    EXPECT_EQ(lab.NewSize(), -1);
    EXPECT_EQ(lab.DownloadList()->item(0)->text(), u"Speed|Current"_s);
    // A PNG keeps the format that was chosen; an animation-like name in mixed case selects GIF.
    ASSERT_TRUE(lab.LoadSourceImage(picture(u"image.png"_s, 10, 10), QString()));
    EXPECT_TRUE(lab.rbJpeg->isChecked());
    // The copy holds PNG data under a .Gif name, so only the name can lead to GIF here. The load's
    // own result is left unchecked.
    QFile::copy(picture(u"x.png"_s, 10, 10), home.path() + u"/anim.Gif"_s);
    lab.LoadSourceImage(home.path() + u"/anim.Gif"_s, QString());
    EXPECT_TRUE(lab.rbGif->isChecked());

    EXPECT_FALSE(lab.LoadSourceImage(u"<IMG SRC=\"nowhere.gif\">"_s, home.path() + u"/index.htm"_s));
    // Comparing the whole list also shows that the loads before this one raised no message.
    EXPECT_EQ(boxes, QStringList{u"File does not exist."_s});
    // An empty source opens the lab with nothing in it.
    EXPECT_TRUE(lab.LoadSourceImage(QString(), QString()));
    EXPECT_EQ(lab.CurrentSize(), 0);
}

TEST_F(ImageLabDialog, gifRunShowsTheSizeItSaves)
{
    TfrmImageLab lab;
    ASSERT_TRUE(lab.LoadSourceImage(picture(u"photo.png"_s, 120, 90), QString()));
    lab.btnConvert->click();
    EXPECT_FALSE(lab.PreviewOnly());
    lab.chkLoadPalette->click();
    lab.chkReduce->click();
    lab.txtMaxColors->setText(u"64"_s);
    lab.RunConversion();
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(lab.btnSaveAs->isEnabled());
    EXPECT_TRUE(lab.btnZoom->isEnabled());
    const QString out = home.path() + u"/out.gif"_s;
    ASSERT_TRUE(lab.SaveResultAs(out));
    EXPECT_EQ(lab.NewSize(), QFileInfo(out).size());
    EXPECT_EQ(lab.CurrentFile(), out);
    EXPECT_TRUE(lab.ResultCaption()->text().startsWith(u" New File: 120 by 90 pixels, "_s));
    EXPECT_EQ(lab.DownloadList()->item(0)->text(), u"Speed|Current|New"_s);

    TGIFImage gif;
    gif.LoadFromFile(out);
    const QImage back = gif.AsBitmap();
    // Alpha is masked off below, so that pixels are counted by their red, green and blue alone.
    std::set<QRgb> colours;
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            colours.insert(back.pixel(x, y) & 0xFFFFFF);
    EXPECT_LE(colours.size(), 64u);
    // Multiples of 51 are the six levels 0, 51, 102, 153, 204 and 255. The reduction must
    // therefore choose among the 216 colours these make, not average its way to new ones.
    for (QRgb c : colours)
        EXPECT_TRUE(qRed(c) % 51 == 0 && qGreen(c) % 51 == 0 && qBlue(c) % 51 == 0);

    // Zooming changes the view, not what is saved.
    QTest::mouseClick(lab.btnZoom, Qt::LeftButton);
    // One click brings the factor to 2, so 120 by 90 is shown as 240 by 180, while the file saved
    // next is still 120 wide.
    QTest::mouseClick(lab.ResultView(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FLOAT_EQ(lab.ZoomFactor(), 2);
    EXPECT_EQ(lab.ResultView()->Picture().size(), QSize(240, 180));
    ASSERT_TRUE(lab.SaveResultAs(out));
    gif.LoadFromFile(out);
    EXPECT_EQ(gif.Width(), 120);
}

TEST_F(ImageLabDialog, jpegRunWritesTheWorkFileThatSaveAsCopies)
{
    TfrmImageLab lab;
    ASSERT_TRUE(lab.LoadSourceImage(picture(u"photo.jpg"_s, 64, 48), QString()));
    lab.btnConvert->click();
    lab.chkProgressive->click();
    lab.chkGrayscale->click();
    lab.txtQuality->setText(u"80"_s);
    lab.RunConversion();
    ASSERT_TRUE(boxes.isEmpty());
    QFile work(lab.WorkFileName());
    ASSERT_TRUE(work.open(QIODevice::ReadOnly));
    const QByteArray bytes = work.readAll();
    EXPECT_EQ(lab.NewSize(), bytes.size());
    // FF C2 is the JPEG marker that starts a progressive frame. It can't be at offset 0, where the
    // start-of-image marker stands.
    EXPECT_GT(bytes.indexOf("\xFF\xC2"), 0);
    const QString out = home.path() + u"/out.jpg"_s;
    ASSERT_TRUE(lab.SaveResultAs(out));
    QFile saved(out);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Equal bytes show that saving doesn't encode the picture a second time.
    EXPECT_EQ(saved.readAll(), bytes);
}

TEST_F(ImageLabDialog, resizeToZeroShowsTheMessageAndKeepsTheResult)
{
    TfrmImageLab lab;
    ASSERT_TRUE(lab.LoadSourceImage(picture(u"photo.png"_s, 40, 30), QString()));
    lab.btnConvert->click();
    lab.RunConversion();
    const QImage before = lab.UnzoomedResult();
    ASSERT_FALSE(before.isNull());
    lab.chkResize->click();
    EXPECT_EQ(lab.txtWidth->text(), u"40"_s); // an empty box takes the picture's size
    lab.txtWidth->setText(u"0"_s);
    lab.RunConversion();
    EXPECT_EQ(boxes, QStringList{u"Resize width must be above zero."_s});
    // The refused run must leave the earlier result as it was, pixel for pixel.
    EXPECT_EQ(lab.UnzoomedResult(), before);
    EXPECT_FALSE(lab.DownloadList()->isHidden());

    // Keep ratio follows the picture's shape.
    lab.txtWidth->setText(u"20"_s);
    lab.chkKeepRatio->setChecked(true);
    // The picture is 40 by 30, so a width of 80 gives a height of 80 * 30 / 40 = 60.
    lab.txtWidth->setText(u"80"_s);
    EXPECT_EQ(lab.txtHeight->text(), u"60"_s);
}

TEST_F(ImageLabDialog, draggingAHandleCrops)
{
    TfrmImageLab lab;
    ASSERT_TRUE(lab.LoadSourceImage(picture(u"photo.png"_s, 200, 150), QString()));
    lab.btnConvert->click();
    lab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lab));
    lab.chkCrop->click();
    EXPECT_EQ(lab.CropRect(), (kv::imagelab::TLabRect{5, 5, 45, 45}));
    TLabView *view = lab.SourceView();
    // The bottom-right handle, dragged to (120, 90).
    QTest::mouseMove(view, QPoint(43, 43));
    // The press lands two pixels inside the corner at (45, 45), yet the corner ends at exactly
    // (120, 90): it goes to the pointer. Moving it by the distance dragged would give 122 and 92.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(43, 43));
    // The event is built by hand so that it reports the left button as held during the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 90), view->mapToGlobal(QPointF(120, 90)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(120, 90));
    EXPECT_EQ(lab.CropRect(), (kv::imagelab::TLabRect{5, 5, 120, 90}));
    EXPECT_EQ(lab.lblCropWidth->text(), u"Width : 115"_s);
    lab.RunConversion();
    // Right and bottom are exclusive: 120 - 5 = 115 and 90 - 5 = 85.
    EXPECT_EQ(lab.UnzoomedResult().size(), QSize(115, 85));
    // A press and release on a handle without moving changes nothing.
    QTest::mouseMove(view, QPoint(6, 6));
    // The click is one pixel off the corner at (5, 5), so a press that already moved the corner
    // would show up as 6, 6.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(lab.CropRect(), (kv::imagelab::TLabRect{5, 5, 120, 90}));
}

// After choosing JPEG, the JPEG pages are reached from the page tabs (by the mouse and by Ctrl+Tab)
// and their options can be used; the window keeps room for its buttons and the options.
TEST_F(ImageLabDialog, theJpegPagesAreReachedAfterChoosingJpegAndTheWindowHasAMinimumSize)
{
    TfrmImageLab lab;
    lab.show();
    lab.StartWithoutImage();
    QTest::mouseClick(lab.rbJpeg, Qt::LeftButton);
    ASSERT_TRUE(lab.rbJpeg->isChecked());
    // The first JPEG page comes forward; the GIF pages are greyed in the tabs.
    EXPECT_EQ(lab.pgOptions->currentIndex(), 3);
    EXPECT_FALSE(lab.pgOptions->isTabEnabled(1));
    EXPECT_FALSE(lab.pgOptions->isTabEnabled(2));
    QTabBar *tabs = lab.pgOptions->tabBar();
    for (int page = 3; page <= 5; ++page) {
        EXPECT_TRUE(lab.pgOptions->isTabEnabled(page)) << page;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        EXPECT_EQ(lab.pgOptions->currentIndex(), page);
    }
    // From the first page, Ctrl+Tab passes over the greyed GIF pages.
    lab.pgOptions->setCurrentIndex(0);
    lab.pgOptions->setFocus();
    QTest::keyClick(lab.pgOptions, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(lab.pgOptions->currentIndex(), 3);
    QTest::mouseClick(lab.chkProgressive, Qt::LeftButton);
    // A disabled box ignores the mouse, so this also shows that the option can be used.
    EXPECT_TRUE(lab.chkProgressive->isChecked());

    // Qt holds a resize to the widget's minimum size, so the size read back is the smallest the
    // window allows.
    lab.resize(100, 100);
    EXPECT_GE(lab.height(), 480);
    EXPECT_GE(lab.width(), lab.btnOK->width() + 2 * lab.btnHelp->width());
    EXPECT_GE(lab.minimumHeight(), 480);
}
