// Frames, groups, the splitter and the progress bar: their numeric rules and what they paint.

#include "common/testsupport.h"
#include "ui/widgets/frames.h"
#include "ui/widgets/progressbar.h"
#include "ui/widgets/splitter.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Of these styles the group alone is expected to use the second argument: its top margin is the 13
// passed in, while the other margins in the table are fixed numbers from 0 to 2.
TEST(Frames, InsetPerStyle)
{
    struct Row {
        TPTFrameStyle style;
        QMargins inset;
    } const rows[] = {
        {ptfsNone, {0, 0, 0, 0}},     {ptfsLowered, {2, 2, 2, 2}},  {ptfsRaised, {2, 2, 2, 2}},
        {ptfsDint, {1, 1, 1, 1}},     {ptfsBump, {1, 1, 1, 1}},     {ptfsSingle, {1, 1, 1, 1}},
        {ptfsHorzLine, {0, 2, 0, 0}}, {ptfsHorzEdge, {0, 2, 0, 2}}, {ptfsVertLine, {2, 0, 0, 0}},
        {ptfsVertEdge, {2, 0, 2, 0}}, {ptfsGroup, {2, 13, 2, 2}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(FrameInset(r.style, 13, true), r.inset) << int(r.style);
    // With the last argument false the group gives up its inset completely, including the 13
    // pixels at the top.
    EXPECT_EQ(FrameInset(ptfsGroup, 13, false), QMargins());
}

// The colours of the edges each style paints, at the middle of the top, left, bottom and right
// edges and one pixel inside them.
TEST(Frames, EdgeColours)
{
    // The six frame colours and the background differ from one another, so an edge painted with
    // the wrong colour cannot match its row by chance.
    TFrameColours c;
    c.Shadow = QColor(0x80, 0x80, 0x80);
    c.Highlight = QColor(0xff, 0xff, 0xff);
    c.DarkShadow = QColor(0x40, 0x40, 0x40);
    c.Face = QColor(0xc0, 0xc0, 0xc0);
    c.WindowFrame = QColor(0, 0, 0);
    c.Control = QColor(0x10, 0x20, 0x30);
    const QColor bg(0x11, 0x22, 0x33);
    struct Row {
        TPTFrameStyle style;
        QColor top, left, bottom, right, top1, bottom1;
    } const rows[] = {
        {ptfsLowered, c.Shadow, c.Shadow, c.Highlight, c.Highlight, c.DarkShadow, c.Face},
        {ptfsRaised, c.Highlight, c.Highlight, c.DarkShadow, c.DarkShadow, c.Face, c.Shadow},
        {ptfsDint, c.Shadow, c.Shadow, c.Highlight, c.Highlight, bg, bg},
        {ptfsBump, c.Highlight, c.Highlight, c.Shadow, c.Shadow, bg, bg},
        {ptfsSingle, c.WindowFrame, c.WindowFrame, c.WindowFrame, c.WindowFrame, bg, bg},
        {ptfsHorzLine, c.Shadow, bg, bg, bg, c.Highlight, bg},
        {ptfsHorzEdge, c.Shadow, bg, c.Highlight, bg, c.Highlight, c.Shadow},
        {ptfsVertLine, bg, c.Shadow, bg, bg, bg, bg},
        {ptfsVertEdge, bg, c.Shadow, bg, c.Highlight, bg, bg},
    };
    // The picture is 40 x 30, so its last column is 39 and its last row 29. Edges are probed near
    // their middles, at x 20 and y 15, to stay clear of the corners where two colours meet. The
    // inner probes move one row, not one column, which is why the vertical styles show the
    // background there.
    for (const Row &r : rows) {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(bg);
        QPainter p(&img);
        PaintFrame(p, img.rect(), r.style, c, QString(), true);
        // The painter is ended before the pixels are read, so that the drawing has reached the
        // image.
        p.end();
        EXPECT_EQ(QColor(img.pixel(20, 0)), r.top) << int(r.style);
        EXPECT_EQ(QColor(img.pixel(0, 15)), r.left) << int(r.style);
        EXPECT_EQ(QColor(img.pixel(20, 29)), r.bottom) << int(r.style);
        EXPECT_EQ(QColor(img.pixel(39, 15)), r.right) << int(r.style);
        EXPECT_EQ(QColor(img.pixel(20, 1)), r.top1) << int(r.style);
        EXPECT_EQ(QColor(img.pixel(20, 28)), r.bottom1) << int(r.style);
    }
}

TEST(Frames, GroupCaptionChildrenAndEnabling)
{
    TPTGroup g;
    g.resize(120, 80);
    EXPECT_EQ(g.ClientRect().top(), 2);
    g.SetCaption(u"Options"_s);
    // The expected height is measured with the group's own font, so the check does not depend on
    // which font the platform supplies.
    const int t = QFontMetrics(g.font()).boundingRect(u"0"_s).height();
    EXPECT_EQ(g.ClientRect().top(), t);
    EXPECT_EQ(g.ClientRect().left(), 2);

    auto *a = new QLabel(u"a"_s, &g);
    auto *b = new QLabel(u"b"_s, &g);
    // Qt itself keeps a child that was disabled explicitly disabled when its parent is enabled
    // again. Disabling this label first shows that the group enables its children itself.
    b->setEnabled(false);
    g.setEnabled(false);
    EXPECT_FALSE(a->isEnabled());
    g.setEnabled(true);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(b->isEnabled()); // every child follows the group

    // The count is taken just before the group is given the style it already has, which must not
    // rebuild the frame. The change to ptfsRaised must then add exactly one.
    const int rebuilds = g.FrameRebuilds();
    g.SetFrameStyle(ptfsGroup);
    EXPECT_EQ(g.FrameRebuilds(), rebuilds);
    g.SetFrameStyle(ptfsRaised);
    EXPECT_EQ(g.FrameRebuilds(), rebuilds + 1);
    // The caption is still set, but a raised frame makes no room for it: 2 pixels go on each side,
    // so 120 x 80 leaves 116 x 76.
    EXPECT_EQ(g.ClientRect(), QRect(2, 2, 116, 76));
}

TEST(Frames, LightFrameOnPaintAndNoColour)
{
    TPTFrame f;
    f.resize(60, 30);
    int paints = 0;
    f.OnPaint = [&](QWidget *, QPainter &) { ++paints; };
    f.SetFrameStyle(ptfsGroup);
    // grab() paints at once and needs no shown window, so the counter can be checked on the next
    // line. A group frame does not call OnPaint; the lowered one calls it once per grab.
    f.grab();
    EXPECT_EQ(paints, 0);
    f.SetFrameStyle(ptfsLowered);
    f.grab();
    EXPECT_EQ(paints, 1);

    // Without a colour the background stays as the parent painted it.
    QWidget parent;
    parent.resize(80, 40);
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 200, 0));
    parent.setPalette(pal);
    auto *clear = new TPTFrame(&parent);
    clear->setGeometry(0, 0, 60, 30);
    // Without a frame, and with the probe at (30, 15) in the middle of the 60 x 30 child, the
    // pixel shows nothing but the background. An invalid QColor stands for no colour.
    clear->SetFrameStyle(ptfsNone);
    clear->SetColor(QColor());
    EXPECT_EQ(QColor(parent.grab().toImage().pixel(30, 15)), QColor(0, 200, 0));
    clear->SetColor(QColor(200, 0, 0));
    EXPECT_EQ(QColor(parent.grab().toImage().pixel(30, 15)), QColor(200, 0, 0));
}

// The bar lies between the panes: the first pane takes 65 pixels, the bar 3, so the second starts
// at 68 and keeps 200 - 68 = 132.
TEST(Splitter, DefaultsClampingAndNames)
{
    TPTSplitter s;
    s.show();
    EXPECT_EQ(s.size(), QSize(200, 140));
    EXPECT_EQ(s.Position(), 65);
    EXPECT_EQ(s.SplitterWidth(), 3);
    EXPECT_EQ(s.GetPane(1)->geometry(), QRect(68, 0, 132, 140));
    EXPECT_EQ(s.GetPane(0)->geometry(), QRect(0, 0, 65, 140));
    EXPECT_EQ(s.GetPane(0)->FrameStyle(), ptfsLowered);

    int changes = 0;
    s.OnChange = [&](TPTSplitter *) { ++changes; };
    // Both panes have a minimum of 20 here, so 5 becomes 20 and 190 becomes 200 - 20 = 180; the
    // bar's width is not taken off the upper limit. The first row sets the position the splitter
    // already has, which leaves three changes for four calls.
    struct Row {
        int set, position;
    } const rows[] = {{65, 65}, {5, 20}, {190, 180}, {100, 100}};
    for (const Row &r : rows) {
        s.SetPosition(r.set);
        EXPECT_EQ(s.Position(), r.position) << r.set;
    }
    EXPECT_EQ(changes, 3); // setting the current value fires nothing

    // The object names count the panes from 1, while GetPane counts from 0.
    s.SetName(u"splitEditors"_s);
    EXPECT_EQ(s.GetPane(0)->objectName(), u"splitEditors_pane1"_s);
    EXPECT_EQ(s.GetPane(1)->objectName(), u"splitEditors_pane2"_s);

    // The horizontal style stacks the panes, so the position now runs along the height: 40 + 3 =
    // 43 is the second pane's top and 140 - 43 = 97 its height.
    s.SetStyle(ptstHorizontal);
    s.SetPane1MinSize(10);
    s.SetPosition(40);
    EXPECT_EQ(s.GetPane(1)->geometry(), QRect(0, 43, 200, 97));
}

// The new position is the old one times the new width over the old: 65 * 400 / 200 = 130. A new
// splitter per row makes the old width 200 again.
TEST(Splitter, ProportionalResize)
{
    struct Row {
        bool proportional;
        int position, newWidth, expected;
    } const rows[] = {
        {true, 65, 400, 130},
        {false, 65, 400, 65},
        {true, 100, 201, 100}, // 100.5 rounds to even
        {true, 101, 100, 50},  // 50.5 rounds to even
        {true, 60, 600, 180},
    };
    for (const Row &r : rows) {
        TPTSplitter s;
        // Qt holds back the resize event of a hidden widget until it is shown, so the splitter
        // must be visible for resize() to take effect at once.
        s.show();
        s.SetProportional(r.proportional);
        s.SetPosition(r.position);
        s.resize(r.newWidth, 140);
        EXPECT_EQ(s.Position(), r.expected) << r.position << " " << r.newWidth;
    }
}

// The press at 66 lands one pixel inside the bar at 65, and that distance is kept: the pointer at
// 96 puts the bar at 95. Drag events report the pointer, with -1 for the end of the drag, while
// drop and change report the position. With full dragging the change comes during the move, before
// its drag event; without it, after the drop.
TEST(Splitter, DragEvents)
{
    for (TPTFullDragMode mode : {ptfdOff, ptfdOn}) {
        TPTSplitter s;
        s.SetFullDragMode(mode);
        s.show();
        QStringList events;
        s.OnChange = [&](TPTSplitter *x) { events << u"change %1"_s.arg(x->Position()); };
        s.OnSplitterDrag = [&](TPTSplitter *, int p) { events << u"drag %1"_s.arg(p); };
        s.OnSplitterDrop = [&](TPTSplitter *, int p) { events << u"drop %1"_s.arg(p); };
        QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(66, 50));
        QTest::mouseMove(&s, QPoint(96, 50));
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(96, 50));
        EXPECT_EQ(s.Position(), 95);
        const QStringList expected = mode == ptfdOn
            ? QStringList{u"drag 66"_s, u"change 95"_s, u"drag 96"_s, u"drag -1"_s, u"drop 95"_s}
            : QStringList{u"drag 66"_s, u"drag 96"_s, u"drag -1"_s, u"drop 95"_s, u"change 95"_s};
        EXPECT_EQ(events, expected) << int(mode);

        // A drag that ends where it began: a drop, no change.
        events.clear();
        QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(96, 50));
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(96, 50));
        EXPECT_EQ(events, (QStringList{u"drag 96"_s, u"drag -1"_s, u"drop 95"_s})) << int(mode);

        // The bar stops at the panes' minimum sizes.
        QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(96, 50));
        // The pointer alone would put the bar at 198, but the second pane's minimum of 20 holds it
        // at 180.
        QTest::mouseMove(&s, QPoint(199, 50));
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(199, 50));
        EXPECT_EQ(s.Position(), 180);
    }
}

TEST(ProgressBar, PercentAndBorderRules)
{
    // Halves round to the even number: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
    // Parts above the total are cut to it, and a total of 0 gives 0 percent instead of a division
    // by zero.
    struct Row {
        int total, parts, percent;
    } const rows[] = {{200, 50, 25}, {200, 250, 100}, {8, 1, 12}, {8, 3, 38}, {0, 5, 0}, {100000, 50000, 50}};
    for (const Row &r : rows) {
        TRkProgressBar b;
        // The total has to be set before the parts, because a new total sets the completed parts
        // back to 0.
        b.SetTotalParts(r.total);
        b.SetPartsComplete(r.parts);
        EXPECT_EQ(b.Percent(), r.percent) << r.total << " " << r.parts;
        EXPECT_LE(b.PartsComplete(), r.total);
    }
    TRkProgressBar b;
    QList<int> changes;
    b.OnChange = [&](TRkProgressBar *, int p) { changes << p; };
    b.SetTotalParts(10);
    b.SetPartsComplete(5);
    b.SetPartsComplete(5);
    b.SetTotalParts(20); // a new total empties the bar
    EXPECT_EQ(b.PartsComplete(), 0);
    // Setting the total of an empty bar and repeating the same number of parts both leave the
    // percentage alone, so neither is reported.
    EXPECT_EQ(changes, (QList<int>{50, 0}));

    EXPECT_EQ(b.BorderWidth(), 0);
    b.SetBorderStyle(bsStatusControl);
    EXPECT_EQ(b.BorderWidth(), 2);
    // The border style and the Ctl3D flag are tied together: choosing bsCtl3D leaves the flag on,
    // and turning the flag off changes the style to bsFlat.
    b.SetBorderStyle(bsCtl3D);
    EXPECT_EQ(b.BorderWidth(), 0);
    EXPECT_TRUE(b.Ctl3D());
    b.SetCtl3D(false);
    EXPECT_EQ(b.BorderStyle(), bsFlat);

    b.SetShowPercent(false);
    EXPECT_EQ(b.Caption(), u""_s);
    b.SetText(u"Reading"_s);
    EXPECT_EQ(b.Caption(), u"Reading"_s);
}

TEST(ProgressBar, LayoutAndSplitCaptionColours)
{
    TRkProgressBar b;
    b.resize(100, 24);
    b.SetTotalParts(4);
    b.SetPartsComplete(2);
    // The rectangles are built from inclusive corners, so 48 filled pixels from x 2 end at 49 and
    // the rest begins at 50. The caption 12 high is centred in 24, which gives y = 6.
    TProgressLayout l = b.Layout(100, 24, 12);
    EXPECT_EQ(l.Edge, 2);
    EXPECT_EQ(l.Filled, QRect(QPoint(2, 2), QPoint(49, 21))); // w = 96, half of it
    EXPECT_EQ(l.Rest, QRect(QPoint(50, 2), QPoint(97, 21)));
    EXPECT_EQ(l.CaptionPoint, QPoint(50, 6));
    // The interior offset adds to the edge: 2 + 3 = 5 on each side, leaving 24 - 10 = 14 rows. A
    // vertical bar fills from the bottom, so the filled part is the lower rectangle.
    b.SetInteriorOffset(3);
    b.SetOrientation(poVertical);
    l = b.Layout(100, 24, 12);
    EXPECT_EQ(l.Offset, 5);
    EXPECT_EQ(l.Filled, QRect(QPoint(5, 12), QPoint(94, 18))); // h = 14, Round(7) high
    EXPECT_EQ(l.Rest, QRect(QPoint(5, 5), QPoint(94, 11)));

    // Painted: the bar colour left of the edge, the back colour right of it.
    TRkProgressBar p;
    p.resize(100, 24);
    p.SetBarColor(QColor(0, 0, 160));
    p.SetBackColor(QColor(255, 255, 255));
    p.SetTotalParts(4);
    p.SetPartsComplete(2);
    const QImage img = p.grab().toImage();
    // Row 3 is close to the top edge, away from the centred caption, whose glyphs could otherwise
    // change the sampled colours.
    EXPECT_EQ(QColor(img.pixel(5, 3)), QColor(0, 0, 160));
    EXPECT_EQ(QColor(img.pixel(94, 3)), QColor(255, 255, 255));
    EXPECT_EQ(img.pixel(0, 12), p.palette().color(QPalette::Dark).rgb()); // the sunken frame
}

} // namespace
