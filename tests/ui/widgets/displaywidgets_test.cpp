// The status-bar gadget, the ruler, the small display controls and the image combo.

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "imaging/gifimage.h"
#include "ui/widgets/displaycontrols.h"
#include "ui/widgets/imagecombo.h"
#include "ui/widgets/multiimage.h"
#include "ui/widgets/ruler.h"
#include "ui/widgets/statusgadget.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Checks the text and table functions on fixed input, so the results depend neither on the clock
// nor on a widget. The exceptions are the memory and system figures, which come from the machine
// running the test.
TEST(StatusGadgetFigures, TextsFromTimeAndTables)
{
    using namespace coolEyes;
    EXPECT_EQ(RunningTimeText(2 * 86400 + 3 * 3600 + 4 * 60 + 5), u"2 Days, 3 Hours, 4 Min, 5 Seconds"_s);
    // A count of one takes the singular in all four units.
    EXPECT_EQ(RunningTimeText(86400 + 3600 + 60 + 1), u"1 Day, 1 Hour, 1 Min, 1 Second"_s);
    // Ten hours ahead of UTC: 20:30 passes midnight, so the date has to move on as well as the
    // hour.
    EXPECT_EQ(TolvaneTime(QDateTime(QDate(2024, 3, 1), QTime(20, 30), Qt::UTC)),
              QDateTime(QDate(2024, 3, 2), QTime(6, 30)));

    // Weekdays count from 1 for Monday to 7 for Sunday, as QDate::dayOfWeek() does.
    struct Row {
        int weekday, hour, minute;
        QString shown;
    } const rows[] = {
        {5, 19, 30, u"0.08"_s}, // Friday: 1.0 x (0.06 + 30 x 0.0005) = 0.075
        {1, 12, 0, u"0.00"_s},
        {7, 0, 0, u"0.10"_s},   // 0.9 x 0.14 = 0.126, one significant digit
        {3, 22, 30, u"0.06"_s}, // 0.5 x (0.12 + 0.005)
        {4, 18, 59, u"0.05"_s}, // 0.8 x 0.059 = 0.0472
    };
    // The value is rounded to one significant digit and then written with two decimals: 0.126
    // becomes 0.1 and shows as 0.10, while 0.0472 becomes 0.05.
    for (const Row &r : rows)
        EXPECT_EQ(TeamBACText(TeamBAC(r.weekday, r.hour, r.minute)), r.shown) << r.weekday << " " << r.hour;
    // The second argument is the decimal separator. As a float 0.075 lies slightly above the exact
    // value, so it rounds up to 0.08.
    EXPECT_EQ(TeamBACText(0.075f, u','), u"0,08"_s);

    // A date in 2002 gives the same base figure as the first moment of 1998, where no growth has
    // been added yet.
    EXPECT_EQ(WorldPopulation(QDateTime(QDate(2002, 6, 1), QTime(12, 0))), 5925770871LL);
    EXPECT_EQ(WorldPopulation(QDateTime(QDate(1998, 1, 1), QTime(0, 0))), 5925770871LL);
    // 1 January 2000, noon: two years of growth and half a day of 2000's.
    const double q = 76753814.0 / (365.0 * 86400.0);
    // Half a day is 43200 seconds, which adds 105142 once the cast drops the fraction, for a total
    // of 6081108079. The rate divides by 365 days although 2000 is a leap year.
    EXPECT_EQ(WorldPopulation(QDateTime(QDate(2000, 1, 1), QTime(12, 0))),
              5925770871LL + 78001123 + 77230943 + qint64(43200 * q));

    EXPECT_EQ(MemoryText(1, 2, 3, 4), u"Total Physical Memory: 1Kb  Available Physical Memory: 2Kb  Page File Size: "
                                      "3Kb  Available Page File Size: 4Kb"_s);
    qint64 t = 0, a = 0, s = 0, sf = 0;
    // The figures differ between machines, so just their relation is checked. Nothing is asked of
    // the two page file values, since a machine may run without swap.
    ASSERT_TRUE(ReadMemoryFigures(&t, &a, &s, &sf));
    EXPECT_GT(t, 0);
    EXPECT_LE(a, t);
    const QString system = SystemText();
    EXPECT_TRUE(system.startsWith(u"Operating System: Linux  Version: "_s)) << system;
    EXPECT_TRUE(system.contains(u"  Number of Processors: "_s)) << system;
}

TEST(StatusGadgetFigures, PupilsStayInTheEyes)
{
    using namespace coolEyes;
    // The centres lie 10 pixels to either side of the middle of the width, 35, which gives 25 and
    // 45.
    const EyeGeometry g = ComputeEyes(70, 25);
    EXPECT_EQ(g.E, 21);
    EXPECT_EQ(g.P, 4);
    EXPECT_EQ(g.Left, QPoint(25, 12));
    EXPECT_EQ(g.Right, QPoint(45, 12));
    // With E 21 and P 4 this is 10 - 4 = 6, the distance at which a pupil touches the rim from
    // inside. The 0.75 added below covers rounding to whole pixels, which can shift a point by up
    // to about 0.71 diagonally.
    const double reach = (g.E - 1) / 2.0 - g.P;
    for (const QPoint &pointer : {QPoint(-500, 300), QPoint(1000, -20), QPoint(25, 500), QPoint(30, 12)}) {
        const QPoint pupil = PupilCentre(g.Left, pointer, g.E, g.P);
        const QPoint d = pupil - g.Left;
        EXPECT_LE(std::hypot(d.x(), d.y()), reach + 0.75) << pointer.x() << "," << pointer.y();
    }
    EXPECT_EQ(PupilCentre(g.Left, QPoint(27, 13), g.E, g.P), QPoint(27, 13)); // closer than P
    // A control too low for a pupil, the pointer on the eye's centre: no division by zero.
    const EyeGeometry tiny = ComputeEyes(20, 8);
    EXPECT_EQ(tiny.P, 0);
    EXPECT_EQ(PupilCentre(tiny.Left, tiny.Left, tiny.E, tiny.P), tiny.Left);
}

TEST(StatusGadget, RegistryDisplayAndCustomText)
{
    kvtest::ScopedKorvexHome home;
    const QString key = u"\\Software\\Tolvane\\Korvex6\\Options\\General"_s;
    // The menu has twelve entries, so 0 to 11 are valid choices; 12, 99 and a missing value fall
    // back to 0.
    struct Row {
        int stored; // -1: no value
        int display;
    } const rows[] = {{-1, 0}, {5, 5}, {12, 0}, {99, 0}, {11, 11}};
    for (const Row &r : rows) {
        TRegistry reg;
        // Without this the value of the row before would still be there, and the -1 row needs a
        // key with no value in it.
        reg.DeleteKey(key);
        ASSERT_TRUE(reg.OpenKey(key, true));
        if (r.stored >= 0)
            reg.WriteInteger(u"Statusbar"_s, r.stored);
        TCoolEyes eyes;
        eyes.SetRegistryKey(key);
        EXPECT_EQ(eyes.Display(), r.display) << r.stored;
        const QList<QAction *> items = eyes.Menu()->actions();
        ASSERT_EQ(items.size(), 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(items[i]->isChecked(), i == r.display);
    }
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        // The last row left 11 in this key under the spelling "Statusbar". The value read has to
        // be this 0, so value names must match whatever their case.
        reg.WriteInteger(u"StatusBar"_s, 0);
        TCoolEyes eyes;
        eyes.SetRegistryKey(key);
        eyes.Loaded();
        eyes.SetCustomText(u"Ln 1, Col 1"_s);
        EXPECT_EQ(eyes.ShownText(), u"Ln 1, Col 1"_s);
        // Choosing an entry both switches the display and stores the choice, which is read back
        // after the block. Custom text set from here on must not replace the running time.
        eyes.ChooseDisplay(5);
        eyes.SetCustomText(u"Ln 2, Col 1"_s);
        EXPECT_NE(eyes.ShownText(), u"Ln 2, Col 1"_s);
        EXPECT_TRUE(eyes.ShownText().endsWith(u" Seconds"_s));
        EXPECT_EQ(eyes.Menu()->actions()[5]->text(), u"Program Running Time"_s);
    } // keeps its choice
    // By now the gadget is destroyed, so the 5 can come from the registry alone. Passing false
    // opens the key without creating it.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadInteger(u"StatusBar"_s), 5);
}

TEST(StatusGadget, WideTextScrollsAndRestarts)
{
    TCoolEyes eyes;
    eyes.resize(70, 25);
    eyes.Loaded();
    eyes.SetCustomText(u"short"_s);
    EXPECT_FALSE(eyes.Scrolling());
    const QString wide = u"This caret report is far wider than seventy pixels"_s;
    eyes.SetCustomText(wide);
    // An assertion that ends the test here, because the loop below relies on ScrollTick moving the
    // position and might otherwise never finish.
    ASSERT_TRUE(eyes.Scrolling());
    EXPECT_EQ(eyes.ScrollPosition(), 70);
    eyes.ScrollTick();
    EXPECT_EQ(eyes.ScrollPosition(), 68);
    const int w = eyes.fontMetrics().horizontalAdvance(wide);
    // Each tick moves the text 2 pixels left, and the loop stops at the first position below -w,
    // where the last pixel of the text has passed the left edge.
    while (eyes.ScrollPosition() >= -w)
        eyes.ScrollTick();
    eyes.ScrollTick(); // left the control completely: starts again from the right edge
    // The restart places the text one pixel beyond the width, at 71, and the same tick already
    // takes its step of 2, giving 69.
    EXPECT_EQ(eyes.ScrollPosition(), 70 + 1 - 2);
}

TEST(StatusGadget, StillPointerDrawsNothing)
{
    TCoolEyes eyes;
    eyes.resize(70, 25);
    eyes.show();
    eyes.ChooseDisplay(4);
    // Gets the first drawing done before the repaints are counted; otherwise a paint still pending
    // from show() would be added to them later.
    eyes.grab();
    QCoreApplication::processEvents();
    const int before = eyes.Repaints();
    EXPECT_EQ(eyes.CurrentInterval(), 50);
    for (int i = 0; i < 20; ++i)
        eyes.DisplayTick();
    // QWidget::update() merely queues a paint, so the queue has to be worked off before the
    // counter can show that none was asked for.
    QCoreApplication::processEvents();
    EXPECT_EQ(eyes.Repaints(), before);
    EXPECT_EQ(eyes.CurrentInterval(), 250); // a still pointer is looked at less often
    // Moving relative to the present position makes sure that the pointer really changes place,
    // which brings the short interval back at the next tick.
    QCursor::setPos(QCursor::pos() + QPoint(7, 3));
    eyes.DisplayTick();
    EXPECT_EQ(eyes.CurrentInterval(), 50);
}

TEST(Ruler, Ticks)
{
    // Ticks stand 5 pixels apart from the offset up to, but not including, the width: (100 - 20) /
    // 5 = 16.
    const QList<TRulerTick> ticks = RulerTicks(20, 100);
    ASSERT_EQ(ticks.size(), 16); // 20, 25, ... 95
    EXPECT_EQ(ticks.first().Position, 20);
    EXPECT_EQ(ticks.last().Position, 95);
    QList<int> longOnes, labels;
    for (const TRulerTick &t : ticks) {
        if (t.Long)
            longOnes << t.Position;
        // A Label of 0 means that the tick has no number, so the tick at the offset itself stays
        // unlabelled.
        if (t.Label)
            labels << t.Position << t.Label;
    }
    EXPECT_EQ(longOnes, (QList<int>{20, 40, 60, 80}));
    EXPECT_EQ(labels, (QList<int>{60, 40})); // "40" beside the tick at 60, written at x 54
    EXPECT_TRUE(RulerTicks(30, 20).isEmpty());
    // Tick 16 stands at 16 x 5 = 80, and with no offset its label equals its position.
    EXPECT_EQ(RulerTicks(0, 200).at(16).Label, 80);
}

TEST(Ruler, AlignsAndPaints)
{
    QWidget area;
    area.resize(300, 200);
    auto *ruler = new TTolvRuler(&area);
    // A new ruler lies along the top of its parent, 20 pixels thick; turning it vertical moves it
    // to the left edge with the same thickness.
    EXPECT_EQ(ruler->geometry(), QRect(0, 0, 300, 20));
    ruler->SetOrientation(5); // ignored
    EXPECT_EQ(ruler->Orientation(), orHorizontal);
    ruler->SetOrientation(orVertical);
    EXPECT_EQ(ruler->Align(), Qt::LeftEdge);
    EXPECT_EQ(ruler->geometry(), QRect(0, 0, 20, 200));
    ruler->SetOrientation(orHorizontal);
    ruler->SetColor(QColor(255, 255, 0));
    ruler->SetOffset(20);
    const QImage img = ruler->grab().toImage();
    const QRgb ink = ruler->palette().color(QPalette::WindowText).rgb();
    // Row 12 crosses the long ticks but passes above the short ones, while row 17 crosses both.
    // With the offset at 20, x 40 is a long tick and x 45 a short one.
    EXPECT_EQ(img.pixel(40, 12), ink);  // a long tick reaches up to 10
    EXPECT_EQ(img.pixel(45, 12), qRgb(255, 255, 0)); // a short one only to 15
    EXPECT_EQ(img.pixel(45, 17), ink);
    EXPECT_EQ(img.pixel(10, 17), qRgb(255, 255, 0)); // nothing left of the offset
}

TEST(DisplayControls, TooltipPreviewRectangles)
{
    // The picture is fitted into a 65 x 65 square and centred: 130 x 65 is halved and starts at
    // (65 - 32) / 2 = 16. The corners are inclusive, so 0 to 64 is 65 pixels.
    EXPECT_EQ(TooltipPreviewRect(130, 65), QRect(QPoint(0, 16), QPoint(64, 48)));
    EXPECT_EQ(TooltipPreviewRect(65, 130), QRect(QPoint(16, 0), QPoint(48, 64)));
    // A picture smaller than the square is centred but not enlarged: (65 - 40) / 2 = 12 and (65 -
    // 20) / 2 = 22.
    EXPECT_EQ(TooltipPreviewRect(40, 20), QRect(12, 22, 40, 20));
    EXPECT_EQ(TooltipPreviewRect(65, 65), QRect(0, 0, 65, 65));
    const QRect screen(0, 0, 1280, 1024);
    // The window is pushed back inside the screen: 1280 - 67 = 1213 and 1024 - 67 = 957.
    EXPECT_EQ(TooltipPosition(QPoint(1270, 1020), QSize(67, 67), screen), QPoint(1213, 957));
    EXPECT_EQ(TooltipPosition(QPoint(-5, 10), QSize(67, 67), screen), QPoint(0, 10));

    QTemporaryDir dir;
    QImage wide(130, 65, QImage::Format_RGB32);
    wide.fill(QColor(200, 0, 0));
    const QString file = dir.filePath(u"wide.png"_s);
    ASSERT_TRUE(wide.save(file));
    TfrmTooltip tip;
    tip.ShowImagePreview(file, QPoint(100, 100));
    const QImage shown = tip.pmimgPreview->Picture();
    EXPECT_EQ(QColor(shown.pixel(30, 30)), QColor(200, 0, 0));
    // The scaled picture begins at row 16, so row 5 shows the background that fills the rest of
    // the square.
    EXPECT_EQ(shown.pixel(30, 5), tip.palette().color(QPalette::Button).rgb());
    EXPECT_EQ(tip.pmimgPreview->size(), QSize(65, 65));
    EXPECT_EQ(tip.size(), QSize(65, 65));
    EXPECT_EQ(tip.pos(), QPoint(100, 100));
    EXPECT_EQ(tip.pmimgPreview->grab().toImage().pixelColor(64, 30), tip.pmimgPreview->palette().color(QPalette::WindowText))
        << "a plain border";

    // A missing file, one that is no picture and an empty one leave the preview as it was, with no box.
    int boxes = 0;
    ScopedMessageBoxHook count([&](const MessageBoxRequest &) { ++boxes; return idOK; });
    QFile junk(dir.filePath(u"junk.png"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    QFile empty(dir.filePath(u"empty.jpg"_s));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    for (const QString &bad : {dir.filePath(u"missing.png"_s), junk.fileName(), empty.fileName()}) {
        tip.ShowImagePreview(bad, QPoint(300, 300));
        // The whole image is compared, so a preview that had been cleared or partly redrawn would
        // be noticed too.
        EXPECT_EQ(tip.pmimgPreview->Picture(), shown) << qPrintable(bad);
        EXPECT_EQ(tip.pos(), QPoint(100, 100)) << qPrintable(bad);
    }
    EXPECT_EQ(boxes, 0);
    tip.hide();
}

TEST(DisplayControls, GradientAndPanels)
{
    const QList<QColor> g = GradientColours(QColor(255, 255, 255), QColor(0, 0, 126));
    ASSERT_EQ(g.size(), 64);
    EXPECT_EQ(g.first(), QColor(255, 255, 255));
    EXPECT_EQ(g.last(), QColor(0, 0, 126));
    // Red and green come to 42 x 255 / 63 = 170, and blue adds 21 x 126 / 63 = 42 to that, giving
    // 212.
    EXPECT_EQ(g[21], QColor(170, 170, 212)); // 21 x S / 63 + 42 x L / 63

    TGradPanel flat;
    flat.resize(128, 10);
    // At a depth of 8 bits the panel is painted in its first colour throughout. Column 120 of 128
    // is tested because a gradient would be close to its last colour there.
    flat.ScreenDepth = [] { return 8; };
    const QImage f = flat.grab().toImage();
    EXPECT_EQ(f.pixel(120, 5), flat.Colours().first().rgb());

    TColorPanel panel;
    panel.resize(50, 30);
    panel.SetHighlightColor(QColor(255, 0, 0));
    panel.SetShadowColor(QColor(0, 0, 255));
    panel.SetColor(QColor(0, 255, 0));
    QImage img = panel.grab().toImage();
    EXPECT_EQ(img.pixel(20, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(20, 29), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(20, 15), qRgb(0, 255, 0));
    panel.SetBevelOuter(bvLowered);
    img = panel.grab().toImage();
    EXPECT_EQ(img.pixel(20, 0), qRgb(0, 0, 255)); // a lowered bevel: the shadow colour at the top left
    EXPECT_EQ(img.pixel(0, 15), qRgb(0, 0, 255));

    TThumbNailButton tile;
    EXPECT_EQ(tile.geometry(), QRect(112, 8, 97, 108));
    EXPECT_EQ(tile.FileNameLabel()->text(), u"lblFileName"_s);
    tile.SetFileName(u"/home/pat/pictures/cat.png"_s);
    EXPECT_EQ(tile.FileNameLabel()->text(), u"cat.png"_s);
    EXPECT_EQ(tile.FileNameLabel()->toolTip(), u"/home/pat/pictures/cat.png"_s);
    // The click lands on the picture inside the tile, yet the handler must receive the tile itself
    // as the sender.
    QObject *sender = nullptr;
    tile.OnMouseUp = [&](QObject *s, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { sender = s; };
    tile.show();
    QTest::mouseClick(tile.Picture(), Qt::LeftButton);
    EXPECT_EQ(sender, &tile);
}

// A GIF loaded into a tile is read as the program's GIF image: an animated one plays in the tile until
// another picture is set, a still one is shown as it is, a damaged one is refused.
TEST(ThumbNailTile, AnAnimatedGifPlaysUntilAnotherPictureIsSet)
{
    QTemporaryDir folder;
    // Writes a GIF with one plain 8 x 8 frame for each colour and returns its path, so two colours
    // make an animation and one a still picture.
    const auto gifFile = [&](const QString &name, const QList<QRgb> &colours) {
        TGIFImage gif;
        for (const QRgb colour : colours) {
            QImage frame(8, 8, QImage::Format_RGB32);
            frame.fill(colour);
            TGIFSubImage *added = gif.Frames(gif.AddFrame(frame));
            // The extension is built for the frame it will belong to, and its ownership then
            // passes to that frame.
            auto control = std::make_unique<TGIFGraphicControlExtension>(added);
            control->SetDelay(5);
            added->AddExtension(std::move(control));
        }
        const QString file = folder.filePath(name);
        gif.SaveToFile(file);
        return file;
    };
    // Every frame is a single colour, so one pixel from the middle tells which of them is showing.
    const auto shown = [](const TThumbNailButton &tile) { return tile.Picture()->pixmap().toImage().pixel(4, 4); };
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);

    TThumbNailButton tile;
    tile.show();
    ASSERT_TRUE(tile.LoadImageFromFile(gifFile(u"anim.GIF"_s, {red, blue})));
    EXPECT_TRUE(tile.Animating());
    // qWaitFor keeps the event loop running, which the animation needs to advance. Seeing red
    // again after blue shows that it starts over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(tile) == blue; }, 5000)) << "the second frame never came";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(tile) == red; }, 5000)) << "the animation did not repeat";
    QPixmap still(8, 8);
    still.fill(Qt::green);
    tile.SetThumbNail(still);
    EXPECT_FALSE(tile.Animating());
    // Gives an animation timer left running the time to draw over the green picture.
    QTest::qWait(300);
    EXPECT_EQ(shown(tile), qRgb(0, 255, 0)) << "the animation went on over the still picture";

    ASSERT_TRUE(tile.LoadImageFromFile(gifFile(u"still.gif"_s, {blue})));
    EXPECT_FALSE(tile.Animating());
    EXPECT_EQ(shown(tile), blue);
    QFile broken(folder.filePath(u"broken.gif"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("GIF89a\x08\x00\x08\x00\xF7\x00\x00"_ba); // a global table that is not there
    broken.close();
    EXPECT_FALSE(tile.LoadImageFromFile(broken.fileName()));
}

TEST(ImageCombo, ItemsHeightsAndDeletion)
{
    TImageList images(16, 16);
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    images.Add(blue);
    auto *combo = new TPTImageCombo;
    combo->SetImageList(&images);
    // The taller of the image and the text with 2 pixels added decides the height; with the
    // 40-pixel font set below, the text wins.
    EXPECT_EQ(combo->ItemHeight(), std::max(16, combo->fontMetrics().height() + 2));
    QFont big = combo->font();
    big.setPixelSize(40);
    combo->setFont(big);
    EXPECT_EQ(combo->ItemHeight(), combo->fontMetrics().height() + 2);

    TPTImageComboItem *root = combo->AddItem(u"Root"_s, 0, 0);
    TPTImageComboItem *deep = combo->AddItem(u"Deep"_s, 0, 2);
    EXPECT_EQ(deep->Index, 1);
    EXPECT_EQ(combo->GetImageItem(0), root);
    // Two levels of indent move the caption by 24 pixels, 12 for each level.
    EXPECT_EQ(combo->CaptionLeft(2, QRect(0, 0, 100, 20)) - combo->CaptionLeft(0, QRect(0, 0, 100, 20)), 24);

    TPTCombobox plain;
    plain.SetStyle(csDropDownList);
    const int h = plain.ItemHeight();
    plain.SetItemHeight(h + 10);
    // In the drop-down list style a height set from outside has no effect.
    EXPECT_EQ(plain.ItemHeight(), h);

    QList<TPTImageComboItem *> deleted;
    // Reports an item whether it is removed singly or goes with the combo: one from removeItem,
    // then "Deep" and "More" from the delete, three in all.
    combo->OnDeleteImageItem = [&](TPTCustomImageCombo *, TPTImageComboItem *item) { deleted << item; };
    combo->removeItem(0);
    EXPECT_EQ(deleted, (QList<TPTImageComboItem *>{root}));
    combo->AddItem(u"More"_s, 0, 1);
    delete combo;
    EXPECT_EQ(deleted.size(), 3);

    auto *box = new TPTCombobox;
    box->addItems({u"a"_s, u"b"_s});
    // The combo stores bare pointers to these and hands them back through OnDeleteItem, both on
    // clear() and on its own destruction.
    int tags[2] = {1, 2};
    box->SetItemObject(0, &tags[0]);
    box->SetItemObject(1, &tags[1]);
    QList<void *> gone;
    box->OnDeleteItem = [&](TPTCustomCombobox *, void *data) { gone << data; };
    box->clear();
    EXPECT_EQ(gone.size(), 2);
    box->addItem(u"c"_s);
    box->SetItemObject(0, &tags[0]);
    delete box;
    EXPECT_EQ(gone.size(), 3);
}

TEST(ImageCombo, DrawsIndentOnlyInTheList)
{
    TPTImageCombo combo;
    combo.AddItem(u"Deep"_s, -1, 2);
    QImage list(200, 20, QImage::Format_RGB32), field(200, 20, QImage::Format_RGB32);
    {
        QPainter p(&list);
        // The last argument tells the list (true) from the closed field (false); the item and its
        // selected state are the same in both drawings.
        combo.DrawItem(p, 0, list.rect(), true, true);
    }
    {
        QPainter p(&field);
        combo.DrawItem(p, 0, field.rect(), true, false);
    }
    const QRgb highlight = combo.palette().color(QPalette::Highlight).rgb();
    // The caption's highlighted box starts at 5 in the field and 24 further right in the list.
    EXPECT_EQ(field.pixel(5, 1), highlight);
    EXPECT_NE(list.pixel(5, 1), highlight);
    EXPECT_EQ(list.pixel(29, 1), highlight);
}

TEST(ImageCombo, SelectionEvents)
{
    TPTCombobox combo;
    combo.addItems({u"one"_s, u"two"_s});
    QStringList events;
    combo.OnSelEndOk = [&](TPTCustomCombobox *) { events << u"ok"_s; };
    combo.OnSelEndCancel = [&](TPTCustomCombobox *) { events << u"cancel"_s; };
    combo.OnCloseUp = [&](TPTCustomCombobox *) { events << u"closeup"_s; };
    combo.show();
    combo.showPopup();
    combo.hidePopup();
    // The events are compared after the queue has been drained, so that one delivered late is
    // still counted.
    kvtest::drainEvents();
    EXPECT_EQ(events, (QStringList{u"cancel"_s, u"closeup"_s}));
    events.clear();
    combo.showPopup();
    QAbstractItemView *view = combo.view();
    // This merely moves the highlight in the open list; the Return key sent next makes the choice,
    // and "ok" must arrive before "closeup".
    view->setCurrentIndex(view->model()->index(1, 0));
    QTest::keyClick(view, Qt::Key_Return);
    kvtest::drainEvents();
    EXPECT_EQ(events, (QStringList{u"ok"_s, u"closeup"_s}));
    EXPECT_EQ(combo.currentIndex(), 1);
}

} // namespace
