/*
 * Tests the colour picker from the palette readers and colour arithmetic up to the whole dialog
 * and its magnifier. Palette files are written into a scoped home, read into a 256-entry palette,
 * sorted or searched, and then shown in the dialog's grid; custom colours and settings are
 * followed into the registry and back into a new picker. A second fixture paints a window in a
 * known colour and samples it from the real screen, so its tests wait for the X server before they
 * compare. Message boxes are caught wherever a failure is expected to report itself.
 */
#include "common/testsupport.h"
#include "core/colourhelpers.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "ui/widgets/colourpicker.h"
#include "ui/widgets/colourzoom.h"
#include "ui/widgets/filteringedit.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::colour;

namespace {

constexpr TColor kWhite = MakeColour(255, 255, 255);

// Collects the message boxes shown while it lives, answering each with OK (or Yes).
struct BoxCatcher {
    QStringList texts;
    MessageBoxHook previous;
    // The hook keeps a pointer to this object, so a catcher must not be moved while it is
    // installed. The hook it replaced is put back at the end, which lets catchers nest.
    BoxCatcher()
    {
        previous = kv::setMessageBoxHook([this](const MessageBoxRequest &r) {
            texts.append(r.Text);
            return r.Buttons == mbYesNo ? idYes : idOK;
        });
    }
    ~BoxCatcher() { kv::setMessageBoxHook(previous); }
};

// Builds the text form of a palette: signature, version, number of colours, then one line of red,
// green and blue for each. Red is the low byte, so MakeColour(1, 2, 3) comes out as "1 2 3". The
// caller picks the line end because the reader has to accept both kinds.
QByteArray jascPalette(const QList<TColor> &colours, const char *lineEnd)
{
    QByteArray text = "JASC-PAL";
    text += lineEnd;
    text += "0100";
    text += lineEnd;
    text += QByteArray::number(colours.size()) + lineEnd;
    for (TColor c : colours)
        text += QByteArray::number(c & 0xFF) + ' ' + QByteArray::number((c >> 8) & 0xFF) + ' '
            + QByteArray::number((c >> 16) & 0xFF) + lineEnd;
    return text;
}

class ColourPicker : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
    QString folder() const { return home.path() + u"/palettes"_s; }
};

TEST_F(ColourPicker, PaletteListOrderAndFiles)
{
    // The lengths are given because the data holds zero bytes, and a plain C string would end at
    // the first of them.
    const QByteArray gif = QByteArray("GIF89a\x02\0\x02\0\x80\0\0", 13) + QByteArray("\xff\0\0\0\0\xff", 6) + "\x3b";
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/b.pal"_s, jascPalette({MakeColour(1, 2, 3)}, "\n")));
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/a.gif"_s, gif));
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/c.act"_s, QByteArray(768, '\x10')));
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/notes.txt"_s, "x"));
    // The web-safe palette is listed although no such file was written to the folder, and the text
    // file is left out.
    EXPECT_EQ(PaletteListItems(folder()), (QStringList{u"a.gif"_s, u"b.pal"_s, u"c.act"_s, u"websafe.pal"_s}));

    struct Row {
        QString file;
        bool ok;
        int counted;
        TColor first;
    } const rows[] = {
        {u"a.gif"_s, true, 256, MakeColour(255, 0, 0)},
        {u"b.pal"_s, true, 1, MakeColour(1, 2, 3)}, // LF line ends are read too
        {u"c.act"_s, true, 256, MakeColour(16, 16, 16)},
        {u"notes.txt"_s, true, 0, 0},
    };
    for (const Row &r : rows) {
        TPickerPalette palette;
        EXPECT_EQ(ReadPickerPalette(folder() + u'/' + r.file, palette), r.ok) << r.file;
        EXPECT_EQ(palette.Counted, r.counted) << r.file;
        EXPECT_EQ(palette.Colours[0], r.first) << r.file;
    }

    // A GIF without a global table and a JASC text short of its count fail with a message.
    BoxCatcher boxes;
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/local.gif"_s, QByteArray("GIF89a\x02\0\x02\0\0\0\0;", 14)));
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/short.pal"_s, "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n"));
    TPickerPalette palette;
    EXPECT_FALSE(ReadPickerPalette(folder() + u"/local.gif"_s, palette));
    EXPECT_FALSE(ReadPickerPalette(folder() + u"/short.pal"_s, palette));
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_EQ(boxes.texts[0], u"An error occurred while reading this file.  It is either not a valid GIF file or it has no Global Palette."_s);
}

TEST_F(ColourPicker, LightnessSortFadeAndNearestCell)
{
    // Halves go to the even neighbour.
    EXPECT_EQ(LightnessKey(MakeColour(1, 0, 0)), 0);
    // The key is half the sum of the largest and smallest channel: 3 / 2 = 1.5 goes up to 2, and
    // 255 / 2 = 127.5 goes up to 128, while 0.5 above goes down to 0.
    EXPECT_EQ(LightnessKey(MakeColour(3, 0, 0)), 2);
    EXPECT_EQ(LightnessKey(MakeColour(255, 0, 255)), 128);

    QList<TColor> colours;
    for (int i = 0; i < 16; ++i)
        colours.append(MakeColour((i * 37) % 256, (i * 91) % 256, (i * 13) % 256));
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/sixteen.pal"_s, jascPalette(colours, "\r\n")));
    TPickerPalette palette;
    ASSERT_TRUE(ReadPickerPalette(folder() + u"/sixteen.pal"_s, palette));
    SortByLightness(palette);
    for (int i = 1; i < 16; ++i)
        EXPECT_LE(LightnessKey(palette.Colours[i - 1]), LightnessKey(palette.Colours[i]));
    // Only the counted entries are sorted. The unused ones have a key of 0 and would otherwise
    // move to the front and push the real colours back.
    for (int i = 16; i < 256; ++i)
        EXPECT_EQ(palette.Colours[i], 0);

    EXPECT_EQ(FadeStep(MakeColour(0, 255, 100), MakeColour(150, 0, 100), 0), MakeColour(0, 255, 100));
    // A fade has fifteen steps from one colour to the other, taken per channel: 150 * 13 / 15 =
    // 130, and 255 - 255 * 13 / 15 = 34. Equal channels stay as they are.
    EXPECT_EQ(FadeStep(MakeColour(0, 255, 100), MakeColour(150, 0, 100), 13), MakeColour(130, 34, 100));

    // Black on the web-safe palette: column 0 is searched first and entries 215-255 are black.
    TPickerPalette websafe;
    ASSERT_TRUE(ReadPickerPalette(WebSafePaletteFile(), websafe));
    EXPECT_EQ(websafe.Colours[0], kWhite);
    // Cells are numbered along rows of 16, so column 0 holds the multiples of 16. The first of
    // these inside the black run is 224, since 208 lies before it; hence the answer is not 215.
    EXPECT_EQ(FindNearestCell(websafe.Colours, 0), 224);
    EXPECT_EQ(FindNearestCell(websafe.Colours, MakeColour(250, 250, 250)), 0);
}

TEST_F(ColourPicker, SpectrumPictureAndSearch)
{
    const QImage spectrum = SpectrumPicture();
    ASSERT_EQ(spectrum.size(), QSize(91, 369));
    EXPECT_EQ(spectrum.pixel(89, 184), qRgb(255, 255, 255));
    EXPECT_EQ(spectrum.pixel(0, 184), qRgb(0, 0, 0));
    EXPECT_EQ(spectrum.pixel(45, 1), qRgb(255, 0, 0));
    EXPECT_EQ(FindOnSpectrum(spectrum, kWhite, true), QPoint(89, 184));
    EXPECT_EQ(FindOnSpectrum(spectrum, 0, true), QPoint(0, 184));
    // The colour is taken from the picture, so an exact match must exist. It may occur at more
    // than one point, which is why the colour found is compared and not the position.
    const TColor some = FromQColor(QColor(spectrum.pixel(30, 100)));
    const QPoint found = FindOnSpectrum(spectrum, some, false);
    ASSERT_GE(found.x(), 0);
    EXPECT_EQ(FromQColor(QColor(spectrum.pixel(found))), some);
    // A colour that is not there: nothing without the fallback, the nearest with it.
    EXPECT_EQ(FindOnSpectrum(spectrum, MakeColour(128, 128, 129), false), QPoint(-1, -1));
    EXPECT_GE(FindOnSpectrum(spectrum, MakeColour(128, 128, 129), true).x(), 0);
}

TEST_F(ColourPicker, OkWritesCustomColoursCancelDoesNot)
{
    {
        TfrmColorPicker picker;
        picker.CustomPanel(3)->SetColour(MakeColour(10, 20, 30));
        picker.reject();
        EXPECT_EQ(picker.result(), QDialog::Rejected);
    }
    // The rejected picker must have left no values behind, or the count of sixteen further down
    // would prove nothing.
    QStringList names;
    TRegIniFile reg(PickerKeyPath());
    reg.ReadSection(u"Custom Colours"_s, names);
    EXPECT_TRUE(names.isEmpty());
    {
        TfrmColorPicker picker;
        picker.show();
        picker.CustomPanel(3)->SetColour(MakeColour(10, 20, 30));
        // "Delete Color" on panel 5 after giving it a colour.
        picker.CustomPanel(5)->SetColour(MakeColour(1, 1, 1));
        // Raising the signal directly tells the picker which panel the menu is for, so the Delete
        // action that follows acts on panel 5.
        QMetaObject::invokeMethod(picker.CustomPanel(5), "customContextMenuRequested", Q_ARG(QPoint, QPoint(1, 1)));
        picker.mnuPop->findChild<QAction *>(u"mnuDelete"_s)->trigger();
        picker.mnuPop->hide();
        // Without an initial colour OK returns white.
        picker.accept();
        EXPECT_EQ(picker.ChosenColor(), kWhite);
    }
    TRegIniFile after(PickerKeyPath());
    after.ReadSection(u"Custom Colours"_s, names);
    // OK writes all sixteen panels, not just the changed ones. The deleted one is stored as white,
    // 16777215 or 0xFFFFFF.
    EXPECT_EQ(names.size(), 16);
    EXPECT_EQ(after.ReadString(u"Custom Colours"_s, u"3"_s, QString()), QString::number(MakeColour(10, 20, 30)));
    EXPECT_EQ(after.ReadString(u"Custom Colours"_s, u"5"_s, QString()), u"16777215"_s);
    EXPECT_EQ(after.ReadString(QString(), u"Last File"_s, QString()), u"websafe.pal"_s);
    // The next picker starts with them.
    TfrmColorPicker next;
    EXPECT_EQ(next.CustomPanel(3)->Colour(), MakeColour(10, 20, 30));
}

// The window that owns the picker can go while the picker waits (a panel rebuilt, a window closed
// by an automation call): the picker goes with it, the caller hears that nothing was picked, and
// nothing is freed twice.
TEST_F(ColourPicker, OwnerFreedWhileThePickerWaits)
{
    // Allocated on the heap because the timer deletes it; a local widget would be destroyed a
    // second time at the end of the test.
    auto *owner = new QWidget;
    owner->show();
    bool pickerWasUp = false;
    // PickColour does not return until the picker closes, so the deletion has to be queued
    // beforehand and runs from the picker's own event loop.
    QTimer::singleShot(50, [owner, &pickerWasUp] {
        pickerWasUp = qobject_cast<TfrmColorPicker *>(QApplication::activeModalWidget()) != nullptr;
        delete owner;
    });
    TColor colour = kWhite;
    EXPECT_FALSE(PickColour(owner, &colour, true));
    EXPECT_TRUE(pickerWasUp);
    EXPECT_EQ(colour, kWhite);
}

TEST_F(ColourPicker, EditsFollowEachOtherAndTheSwatch)
{
    TfrmColorPicker picker;
    picker.show();
    EXPECT_EQ(picker.txtHexGreen->text(), u"FF"_s); // white at creation, in both forms
    picker.SetInitialColor(MakeColour(1, 2, 3));
    EXPECT_EQ(picker.txtHexBlue->text(), u"03"_s);
    // Emptied first so that the typed digits are the whole text. Lower-case input is turned to
    // upper case, and the decimal field and the current colour follow.
    picker.txtHexRed->clear();
    picker.txtHexRed->setFocus();
    QTest::keyClicks(picker.txtHexRed, u"ff"_s);
    EXPECT_EQ(picker.txtHexRed->text(), u"FF"_s);
    EXPECT_EQ(picker.txtRed->text(), u"255"_s);
    EXPECT_EQ(picker.CurrentColor(), MakeColour(255, 2, 3));
    picker.txtGreen->setText(u"16"_s);
    EXPECT_EQ(picker.txtHexGreen->text(), u"10"_s);
    picker.accept();
    EXPECT_EQ(picker.ChosenColor(), MakeColour(255, 16, 3));
}

TEST_F(ColourPicker, PaletteChoiceFallsBackAndFindSelectsTheCell)
{
    ASSERT_TRUE(kvtest::writeFile(folder() + u"/gone.pal"_s, jascPalette({MakeColour(9, 9, 9)}, "\n")));
    TfrmColorPicker picker;
    picker.FillPaletteList(folder());
    // Deleted only after the list was filled, so the name can still be chosen while its file is
    // gone.
    QFile::remove(folder() + u"/gone.pal"_s);
    BoxCatcher boxes;
    picker.ChoosePalette(u"gone.pal"_s);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].endsWith(u"/gone.pal\" does not exist.  The default websafe palette will be displayed instead."_s));
    EXPECT_EQ(picker.cmbPal->currentText(), u"websafe.pal"_s);
    EXPECT_EQ(picker.grid1->CellTextAt(0, 0), u"255,255,255"_s);

    picker.SetCurrentColor(0);
    // Finding moves the grid selection to the nearest cell but keeps the current colour, even
    // where the two differ.
    picker.FindNearest();
    EXPECT_EQ(picker.grid1->Selected(), 224);
    EXPECT_EQ(picker.CurrentColor(), 0);
}

TEST_F(ColourPicker, SpectrumShowsAndKeysMoveTheCrossHair)
{
    TfrmColorPicker picker;
    picker.show();
    picker.SetCurrentColor(kWhite);
    picker.btnMoreColor->click();
    // The spectrum widens the dialog from 240 to 367 and the cross hair starts on the current
    // colour. The choice is stored on each click, not when the dialog closes.
    EXPECT_EQ(picker.width(), 367);
    EXPECT_EQ(picker.pnlSpectrum->CrossHair(), QPoint(89, 184));
    EXPECT_EQ(picker.CurrentColor(), kWhite);
    EXPECT_EQ(picker.btnFind->toolTip(), u"Find nearest color in palette and spectrum"_s);
    EXPECT_EQ(TRegIniFile(PickerKeyPath()).ReadString(QString(), u"Show Spectrum"_s, QString()), u"true"_s);

    picker.pnlSpectrum->MoveCrossHair({85, 100});
    // With Ctrl a key moves ten pixels instead of one. The picture is 91 wide, so x ends at 90,
    // and a step that would pass it is refused whole, not shortened: the cross hair stays at 85.
    QTest::keyClick(picker.grid1, Qt::Key_Right, Qt::ControlModifier); // 95 lies beyond the picture
    EXPECT_EQ(picker.pnlSpectrum->CrossHair(), QPoint(85, 100));
    QTest::keyClick(picker.grid1, Qt::Key_Right);
    EXPECT_EQ(picker.pnlSpectrum->CrossHair(), QPoint(86, 100));
    QTest::keyClick(picker.grid1, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(picker.pnlSpectrum->CrossHair(), QPoint(86, 90));
    // A key move also makes the pixel under the cross hair the current colour.
    EXPECT_EQ(picker.CurrentColor(), FromQColor(QColor(picker.pnlSpectrum->Picture().pixel(86, 90))));

    picker.btnMoreColor->click();
    EXPECT_EQ(picker.width(), 240);
    EXPECT_EQ(TRegIniFile(PickerKeyPath()).ReadString(QString(), u"Show Spectrum"_s, QString()), u"false"_s);
}

} // namespace

namespace {

// Screen sampling reads real pixels: these run on the X server (Xvfb), not on the offscreen platform.
class ColourPickerScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == u"offscreen"_s)
            GTEST_SKIP() << "screen sampling needs an X server";
        // Without a frame, the geometry set below is exactly the painted area. The background must
        // fill itself, or the palette colour would not be drawn.
        painted.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        painted.setAutoFillBackground(true);
        QPalette pal = painted.palette();
        pal.setColor(QPalette::Window, QColor(0x12, 0xAB, 0x34));
        painted.setPalette(pal);
        painted.setGeometry(900, 700, 200, 200);
        painted.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&painted));
        // Exposed is not yet drawn: the X server holds the colour only once the backing store has
        // been flushed, which a busy machine may take long to do.
        ASSERT_TRUE(QTest::qWaitFor([this] { return ScreenPixel(painted.mapToGlobal(QPoint(100, 100))) == paintedColour; },
                                    kScreenDeadlineMs))
            << "the painted window never reached the screen";
    }
    // The pixel the X server holds at a point of the screen.
    static TColor ScreenPixel(QPoint global)
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QImage image = screen ? screen->grabWindow(0, global.x(), global.y(), 1, 1).toImage() : QImage();
        if (image.isNull())
            return -1;
        const QRgb rgb = image.pixel(0, 0);
        return MakeColour(qRed(rgb), qGreen(rgb), qBlue(rgb));
    }
    static constexpr int kScreenDeadlineMs = 30000;
    kvtest::ScopedKorvexHome home;
    QWidget painted;
    const TColor paintedColour = MakeColour(0x12, 0xAB, 0x34);
};

TEST_F(ColourPickerScreen, SampleButtonReadsThePixelUnderThePointer)
{
    TfrmColorPicker picker;
    picker.move(50, 50);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.btnSample->click();
    EXPECT_TRUE(picker.Sampling());
    // The sampled point lies outside the picker, but the events are sent to the picker, so the
    // point is expressed in its coordinates.
    const QPoint over = picker.mapFromGlobal(painted.mapToGlobal(QPoint(100, 100)));
    QTest::mouseMove(&picker, over);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, over);
    EXPECT_FALSE(picker.Sampling());
    EXPECT_EQ(picker.CurrentColor(), paintedColour);
}

TEST_F(ColourPickerScreen, MagnifierPicksAnEnlargedPixel)
{
    TfrmColorPicker picker;
    picker.show();
    TfrmZoom zoom(&picker);
    TColor picked = -1;
    zoom.OnColour = [&picked](TColor c) { picked = c; };
    zoom.move(100, 100);
    zoom.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&zoom));
    // Hold the button down on the window and drag to the painted area.
    const QPoint start = zoom.ViewArea().center();
    QTest::mousePress(&zoom, Qt::LeftButton, {}, start);
    const QPoint target = zoom.mapFromGlobal(painted.mapToGlobal(QPoint(100, 100)));
    // Built by hand so that the move carries the left button as held, which makes it a drag. The
    // point is given both in window and in screen coordinates.
    QMouseEvent move(QEvent::MouseMove, target, zoom.mapToGlobal(target), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&zoom, &move);
    ASSERT_TRUE(zoom.ImageDrawn());
    EXPECT_TRUE(zoom.SourceRect().intersects(painted.geometry()));
    QTest::mouseRelease(&zoom, Qt::LeftButton, {}, target);
    // Back over the window, a move reads the enlarged pixel and a click picks it. The move warps the
    // real pointer: its motion comes back from the X server when it comes.
    QTest::mouseMove(&zoom, start);
    EXPECT_TRUE(QTest::qWaitFor([&picked, this] { return picked == paintedColour; }, kScreenDeadlineMs));
    EXPECT_EQ(picked, paintedColour);
    QTest::mouseClick(&zoom, Qt::LeftButton, {}, start);
    EXPECT_EQ(picked, paintedColour);
}

TEST(ColourPickerMagnifier, SourceRectangleStaysOnTheScreen)
{
    // At zoom 2 a view of 150 x 158 takes 75 x 79 screen pixels.
    EXPECT_EQ(MagnifierSourceRect({500, 400}, {150, 158}, 2, {1280, 1024}), QRect(463, 361, 75, 79));
    EXPECT_EQ(MagnifierSourceRect({3, 2}, {150, 158}, 2, {1280, 1024}), QRect(0, 0, 75, 79));
    // Near an edge the rectangle is shifted, not cut, so it keeps its size: 1280 - 75 = 1205 and
    // 1024 - 79 = 945.
    EXPECT_EQ(MagnifierSourceRect({1279, 1023}, {150, 158}, 2, {1280, 1024}), QRect(1205, 945, 75, 79));
}

} // namespace
