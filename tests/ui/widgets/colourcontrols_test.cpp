/*
 * Exercises the sixteen-cell colour grid and the system colour combo, first through plain
 * functions or table rows and then through live widgets. The grid cases turn sizes, points and key
 * codes into cell indexes, then drive the widget with synthetic input, read its pixels and walk
 * its accessibility tree. The combo cases turn stored colours into list positions and pass user
 * colours through a registry value that each later combo reads as it is built. Order matters
 * inside the longer tests: a selection, a change counter or the registry text left by one step is
 * where the next one starts.
 */
#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "ui/widgets/colourgrid.h"
#include "ui/widgets/syscolourcombo.h"

#include <QPainter>
#include <QTest>

#include <QAccessible>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ColourGrid, Fitting)
{
    // Cells are whole pixels, so the fitted width drops the remainder: 101 / 4 gives cells of 25
    // and a width of 100, and 100 / 8 gives cells of 12 and a width of 96.
    struct Row {
        TGridOrdering ordering;
        int width, height;
        int columns, rows, cellWidth, cellHeight, fittedWidth;
    } const rows[] = {
        {go16x1, 352, 20, 16, 1, 22, 20, 352},
        {go4x4, 101, 100, 4, 4, 25, 25, 100},
        {go8x2, 100, 50, 8, 2, 12, 25, 96},
        {go2x8, 30, 85, 2, 8, 15, 10, 30},
        {go1x16, 10, 160, 1, 16, 10, 10, 10},
    };
    for (const Row &r : rows) {
        const TColourGridFit f = FitColourGrid(r.ordering, r.width, r.height);
        EXPECT_EQ(f.Columns, r.columns);
        EXPECT_EQ(f.Rows, r.rows);
        EXPECT_EQ(f.CellWidth, r.cellWidth);
        EXPECT_EQ(f.CellHeight, r.cellHeight);
        EXPECT_EQ(f.Width, r.fittedWidth);
    }
    TBKColorGrid g;
    g.resize(101, 100);
    g.show();
    EXPECT_EQ(g.width(), 100);
    g.SetGridOrdering(go16x1);
    g.resize(352, 20);
    EXPECT_EQ(g.CellSize(), QSize(22, 20));

    // Points outside the grid are pulled to its edge. With cells of 25 pixels, (-5, 30) becomes
    // column 0 of row 1, cell 4, and (500, 30) becomes column 3 of that row, cell 7.
    const TColourGridFit f = FitColourGrid(go4x4, 100, 100);
    EXPECT_EQ(ColourGridCellAt(f, 0, 0), 0);
    EXPECT_EQ(ColourGridCellAt(f, 99, 99), 15);
    EXPECT_EQ(ColourGridCellAt(f, -5, 30), 4);
    EXPECT_EQ(ColourGridCellAt(f, 500, 30), 7);
}

TEST(ColourGrid, KeyMoves)
{
    // Left and Right wrap at the ends. Up and Down leave the grid into the neighbouring column: Up
    // from 2 lands at the bottom of column 1, 3 * 4 + 1 = 13, and Down from 13 returns to 2. A key
    // that moves nothing gives -1.
    struct Row {
        int key, from, to;
    } const rows[] = {
        {Qt::Key_Right, 3, 4},  {Qt::Key_Right, 15, 0}, {Qt::Key_Space, 15, 0}, {Qt::Key_Left, 0, 15},
        {Qt::Key_Left, 5, 4},   {Qt::Key_Up, 6, 2},     {Qt::Key_Up, 2, 13},    {Qt::Key_Up, 0, 15},
        {Qt::Key_Down, 2, 6},   {Qt::Key_Down, 15, 0},  {Qt::Key_Down, 13, 2},  {Qt::Key_Home, 9, 0},
        {Qt::Key_End, 9, 15},   {Qt::Key_A, 9, -1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ColourGridKeyMove(r.key, r.from, 16, 4), r.to) << r.key << " from " << r.from;
}

TEST(ColourGrid, PaletteLabelsAndChoices)
{
    TBKColorGrid g;
    // Cell numbers are not palette numbers: cells 8 and 9 hold palette entries 12 and 13. A colour
    // that is in no cell gives -1.
    EXPECT_EQ(g.ColorToIndex(DefaultPaletteEntry(13)), 9);
    EXPECT_EQ(g.ColorToIndex(QColor(1, 2, 3)), -1);
    EXPECT_EQ(g.ColorToIndex(TColor(0x0000FF)), 9); // red as a stored value
    // Each channel goes to the opposite extreme to stay readable on the cell, and 128 already
    // counts as high, so it becomes 0.
    EXPECT_EQ(ColourGridLabelColour(QColor(255, 0, 128)), QColor(0, 255, 0));
    EXPECT_EQ(g.CellLabels(0), (QStringList{u"BG"_s, u"FG"_s})); // both on cell 0: both texts

    int changes = 0;
    g.OnChange = [&](TBKColorGrid *) { ++changes; };
    g.resize(100, 100);
    g.show();
    // With the background switched off, a right click still moves the selection but leaves the
    // background index alone and reports no change.
    g.SetBackgroundEnabled(false);
    QTest::mouseClick(&g, Qt::RightButton, {}, QPoint(60, 10)); // cell 2
    EXPECT_EQ(g.BackgroundIndex(), 0);
    EXPECT_EQ(g.Selection(), 2);
    EXPECT_EQ(changes, 0);
    // From here the same click also switches the background on, which counts as one change; the
    // left click below adds the second.
    g.SetClickEnablesColor(true);
    QTest::mouseClick(&g, Qt::RightButton, {}, QPoint(60, 10));
    EXPECT_TRUE(g.BackgroundEnabled());
    EXPECT_EQ(g.BackgroundIndex(), 2);
    QTest::mouseClick(&g, Qt::LeftButton, {}, QPoint(10, 60)); // cell 8
    EXPECT_EQ(g.ForegroundIndex(), 8);
    EXPECT_EQ(g.ForegroundColor(), DefaultPaletteEntry(12));
    EXPECT_EQ(changes, 2);

    g.setFocus();
    // Keys start from the selection the last click left: 8 plus one row of four is 12.
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(g.Selection(), 12);
    QTest::keyClick(&g, Qt::Key_B);
    EXPECT_EQ(g.BackgroundIndex(), 12);
}

TEST(ColourGrid, PaintsCellsAndLabels)
{
    TBKColorGrid g;
    g.SetGridOrdering(go16x1);
    g.resize(352, 20);
    g.SetForegroundIndex(15);
    g.SetBackgroundEnabled(false); // no label over the cells sampled
    const QImage img = g.grab().toImage();
    for (int cell : {0, 9, 13}) {
        const QRect r = g.CellRect(cell);
        // Inside the frame, away from the label.
        EXPECT_EQ(QColor(img.pixel(r.left() + 5, r.top() + 5)), GridCellColour(cell)) << cell;
    }
}

// Through the accessibility tree the grid has sixteen cells, each named by its colour and marked
// when it is the chosen foreground or background colour.
TEST(ColourGrid, CellsHaveNamesForScreenReaders)
{
    TBKColorGrid grid;
    grid.SetGridOrdering(go16x1);
    grid.resize(320, 20);
    grid.SetForegroundIndex(8);
    grid.SetBackgroundIndex(15);
    grid.show();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 16);
    QStringList names;
    for (int i = 0; i < 16; ++i) {
        QAccessibleInterface *cell = face->child(i);
        ASSERT_NE(cell, nullptr) << i;
        names << cell->text(QAccessible::Name);
        EXPECT_EQ(face->indexOfChild(cell), i);
        EXPECT_EQ(cell->parent(), face);
        EXPECT_EQ(cell->state().checked, i == 8 || i == 15) << i;
    }
    // The set drops duplicates, so the sizes agree only if no two cells share a name.
    EXPECT_EQ(names.size(), QSet<QString>(names.cbegin(), names.cend()).size()) << "one name per colour";
    EXPECT_EQ(names[0], u"Black (#000000)"_s);
    EXPECT_EQ(names[8], u"Gray (#808080)"_s);
    EXPECT_EQ(names[15], u"White (#FFFFFF)"_s);
    EXPECT_EQ(face->child(8)->text(QAccessible::Description), u"FG"_s);
    const QRect third = face->child(2)->rect();
    // Both rect() and childAt() use screen coordinates, so the centre can be handed back without
    // mapping.
    EXPECT_EQ(face->childAt(third.center().x(), third.center().y()), face->child(2));
}

TEST(SysColourCombo, IndexesOfColours)
{
    kvtest::ScopedKorvexHome home;
    // The low byte of a system colour is its place in the list, and the default item pushes it
    // down by one: 0x80000008 is at 8 without that item and at 9 with it. The value -1 finds the
    // default item itself.
    struct Row {
        bool withDefault;
        TColor colour;
        int index;
    } const rows[] = {
        {true, TColor(0x80000008), 9},
        {false, TColor(0x80000008), 8},
        {true, -1, 0},
        {false, TColor(0x80000018), 24},
    };
    for (const Row &r : rows) {
        TSysColorCombo c(nullptr, r.withDefault);
        EXPECT_EQ(c.AddColor(r.colour), r.index) << r.withDefault << " " << r.colour;
    }
    TSysColorCombo c;
    EXPECT_EQ(c.count(), 26);
    EXPECT_EQ(c.itemText(0), u"Default Editor Appearance"_s);
    EXPECT_EQ(c.itemText(25), u"_ToolTip Controls Background"_s);
    // The first 26 places are the default item and 25 system colours, so a new colour lands at 26.
    // Adding it again returns that index and the list does not grow.
    const int red = c.AddColor(TColor(0x0000FF));
    EXPECT_EQ(red, 26);
    EXPECT_EQ(c.AddColor(TColor(0x0000FF)), 26);
    EXPECT_EQ(c.count(), 27);
    EXPECT_EQ(c.itemText(26), u"255,0,0"_s);
    EXPECT_EQ(c.GetItemColor(26), TColor(0x0000FF));
    EXPECT_EQ(c.GetItemColor(-1), TColor(0xFFFFFF));
    EXPECT_EQ(c.GetItemColor(9), TColor(0x80000008));
    c.setCurrentIndex(25);
    EXPECT_EQ(c.ShownText(), u"ToolTip Controls Background"_s);
}

TEST(SysColourCombo, UserColoursInTheRegistry)
{
    kvtest::ScopedKorvexHome home;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Tolvane\\SysColors"_s, true));
    // The word Default stands for no user colours, which leaves the 25 system colours.
    reg.WriteString(u"Colors"_s, u"Default"_s);
    {
        TSysColorCombo c(nullptr, false);
        EXPECT_EQ(c.count(), 25);
    }
    // An entry that is not a number is skipped, so two user colours follow the 26 fixed items.
    // 65280 is 0x00FF00, shown as 0,255,0.
    reg.WriteString(u"Colors"_s, u"255,x,65280"_s);
    TSysColorCombo c;
    EXPECT_EQ(c.count(), 28);
    EXPECT_EQ(c.itemText(27), u"0,255,0"_s);
    c.AddColor(TColor(0xFF0000));
    c.SaveUserColors();
    EXPECT_EQ(reg.ReadString(u"Colors"_s), u"255,65280,16711680"_s);

    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return idOK;
    });
    int changes = 0;
    c.OnChange = [&](TSysColorCombo *) { ++changes; };
    EXPECT_FALSE(c.RemoveColor(3));
    EXPECT_EQ(shown, QStringList{u"System Colors cannot be removed from the list."_s});
    c.setCurrentIndex(26);
    // Restarted after the selection is set, so that only calls made by the removal are counted.
    changes = 0;
    EXPECT_TRUE(c.RemoveColor(26));
    EXPECT_EQ(c.currentIndex(), 0);
    EXPECT_EQ(c.count(), 28);
    EXPECT_EQ(changes, 1);

    // The removal changed only the list of the other combo. The saved text still has three
    // colours, so this one holds 25 + 3.
    TSysColorCombo plain(nullptr, false);
    EXPECT_EQ(plain.count(), 28);
    EXPECT_FALSE(plain.RemoveColor(24));
    EXPECT_TRUE(plain.RemoveColor(25)); // the first user colour without the default item
    EXPECT_EQ(plain.itemText(25), u"0,255,0"_s);
}

TEST(SysColourCombo, DrawsSwatchAndSeparator)
{
    QImage img(200, 16, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QPalette pal;
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    // The leading underscore asks for the line under the item, drawn on row 15, the last of 16.
    // Column 150 lies right of the swatch and the text, so row 8 there shows plain background.
    DrawSysColourItem(p, img.rect(), u"_Last"_s, true, TColor(0x0000FF), pal, false);
    p.end();
    EXPECT_EQ(QColor(img.pixel(10, 8)), QColor(255, 0, 0)); // the swatch
    EXPECT_EQ(QColor(img.pixel(3, 8)), QColor(0, 0, 0));    // its black frame
    EXPECT_EQ(QColor(img.pixel(150, 15)), QColor(0, 0, 0)); // the separating line
    EXPECT_EQ(QColor(img.pixel(150, 8)), QColor(255, 255, 255));
}

} // namespace
