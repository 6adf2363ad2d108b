/*
 * Checks TSortGrid through its public calls, its event callbacks and real mouse and key input. The
 * in-memory tests fill a new grid so that row 0 holds the titles and data starts at row 1, act on
 * it, then compare whole columns or rows as string lists. The file tests write into a temporary
 * directory, and the largest one takes its expected order from the system's sort command. A shared
 * fixture pins the default locale, because the number and date cases depend on it.
 */
#include "common/testsupport.h"
#include "platform/exception.h"
#include "ui/widgets/sortgrid.h"

#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A grid with a title row and no fixed column, holding the given data rows.
void Fill(TSortGrid &g, const QList<QStringList> &rows)
{
    // The list must not be empty, because its first row sets the column count. One row more than
    // the data makes room for the titles, so data row r lands in grid row r + 1.
    g.SetFixedCols(0);
    g.SetColCount(int(rows.first().size()));
    g.SetRowCount(int(rows.size()) + 1);
    for (int c = 0; c < g.ColCount(); ++c)
        g.SetCells(c, 0, u"T%1"_s.arg(c));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            g.SetCells(c, r + 1, rows[r][c]);
}

QStringList Column(const TSortGrid &g, int col)
{
    // The title comes first in the returned column. Once it is removed, index 0 of the result is
    // grid row 1.
    QStringList out = g.Cols(col);
    out.removeFirst();
    return out;
}

// Under US English "1.5" reads as a number and "12/31/2024" as month, day, year. The locale is
// process-wide, so it is set before each test and put back to the system's afterwards, not to
// whatever default was set earlier.
class SortGridTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(SortGridTest, DetectsTheSortStyle)
{
    struct Row {
        QStringList cells;
        // As the cases show, 1 is text, 2 numbers and 3 dates. A single cell that does not fit
        // turns the whole column into text, and an empty cell counts as one that does not fit.
        int style;
    } const rows[] = {
        {{u"10"_s, u"9"_s, u"100"_s}, 2},
        {{u"10"_s, u"9"_s, u"100"_s, u"abc"_s}, 1},
        {{u"1.5"_s, u" -2 "_s, u"3e2"_s}, 2},
        {{u"12/31/2024"_s, u"1/2/2025"_s}, 3},
        {{u"12/31/2024"_s, u"31/12/2024"_s}, 1}, // month 31 is no date in this locale
        {{u"10"_s, u""_s}, 1},
    };
    for (const Row &r : rows) {
        TSortGrid g;
        QList<QStringList> data;
        for (const QString &c : r.cells)
            data << QStringList{c};
        Fill(g, data);
        // The title "T0" is no number, yet the first case still gives 2, so the title row takes no
        // part in detection.
        EXPECT_EQ(g.DetectSortStyle(0), r.style) << r.cells.join(u'|');
    }
}

TEST_F(SortGridTest, SortsByStyleStablyInBothDirections)
{
    // The options are style, direction and a case flag. Style 0 leaves the choice to detection,
    // and direction 1 sorts downwards. With the flag true, "B" sorts ahead of "a"; with it false,
    // "b" and "B" tie. For keys 2, 1, 2, 1 with ids a to d, ascending gives b, d, a, c and
    // descending a, c, b, d; simply reversing the ascending result would give c, a, d, b and break
    // the order of ties.
    struct Row {
        QStringList keys;
        TSortOptions options;
        QStringList sortedIds;
    } const rows[] = {
        // numbers: 9, 10, 100
        {{u"10"_s, u"9"_s, u"100"_s}, {0, 0, true}, {u"b"_s, u"a"_s, u"c"_s}},
        // text once abc is there: 10, 100, 9, abc
        {{u"10"_s, u"9"_s, u"100"_s, u"abc"_s}, {0, 0, true}, {u"a"_s, u"c"_s, u"b"_s, u"d"_s}},
        // equal keys keep their order, ascending and descending
        {{u"2"_s, u"1"_s, u"2"_s, u"1"_s}, {2, 0, true}, {u"b"_s, u"d"_s, u"a"_s, u"c"_s}},
        {{u"2"_s, u"1"_s, u"2"_s, u"1"_s}, {2, 1, true}, {u"a"_s, u"c"_s, u"b"_s, u"d"_s}},
        // case folding off makes b and B equal
        {{u"b"_s, u"a"_s, u"B"_s}, {1, 0, false}, {u"b"_s, u"a"_s, u"c"_s}},
        {{u"b"_s, u"a"_s, u"B"_s}, {1, 0, true}, {u"c"_s, u"b"_s, u"a"_s}},
        // a forced number sort: cells that are no numbers come after the numbers, in their order
        {{u"x"_s, u"3"_s, u"y"_s, u"1"_s}, {2, 0, true}, {u"d"_s, u"b"_s, u"a"_s, u"c"_s}},
        // dates
        {{u"1/2/2025"_s, u"12/31/2024 10:00"_s, u"12/31/2024 9:00"_s}, {3, 0, true}, {u"c"_s, u"b"_s, u"a"_s}},
    };
    for (const Row &r : rows) {
        TSortGrid g;
        QList<QStringList> data;
        // Column 1 gets a letter for the row's starting place, "a" for the first. It travels with
        // its row, so the sorted letters reveal the order even where the keys are equal.
        for (qsizetype i = 0; i < r.keys.size(); ++i)
            data << QStringList{r.keys[i], QString(QChar(char16_t(u'a' + i)))};
        Fill(g, data);
        g.SortColumn(0, r.options);
        EXPECT_EQ(Column(g, 1), r.sortedIds) << r.keys.join(u'|');
    }
}

TEST_F(SortGridTest, EventsAndClickSorting)
{
    TSortGrid g;
    Fill(g, {{u"1"_s}, {u"3"_s}, {u"2"_s}});
    QStringList calls;
    // The callback gets the options before the sort runs. Packed into an integer, the direction
    // adds 256: the right click logs 65792, which is 65536 + 256, and the left click logs 65536.
    g.OnBeginSort = [&](TSortGrid *, int col, TSortOptions &o) { calls << u"begin %1 %2"_s.arg(col).arg(o.ToInteger()); };
    g.OnEndSort = [&](TSortGrid *, int col) { calls << u"end %1"_s.arg(col); };
    g.show();
    g.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    // Real clicks on the title cell (the header gives the grid the focus).
    QWidget *titles = g.horizontalHeader()->viewport();
    QTest::mouseClick(titles, Qt::RightButton, {}, QPoint(10, 5));
    EXPECT_EQ(Column(g, 0), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    QTest::mouseClick(titles, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(Column(g, 0), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    EXPECT_EQ(calls, (QStringList{u"begin 0 65792"_s, u"end 0"_s, u"begin 0 65536"_s, u"end 0"_s}));
    // The column is ascending here, and a right click that sorted would turn it to 3, 2, 1. The
    // single check below therefore covers both the Shift click and the click made with click
    // sorting turned off.
    g.ClickTitle(0, Qt::RightButton, Qt::ShiftModifier);
    g.SetClickSorting(false);
    g.ClickTitle(0, Qt::RightButton);
    EXPECT_EQ(Column(g, 0), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    EXPECT_EQ(TSortOptions::FromInteger(65792).SortDirection, 1);
}

TEST_F(SortGridTest, UndoRestoresOrderAndSelection)
{
    TSortGrid g;
    Fill(g, {{u"b"_s}, {u"c"_s}, {u"a"_s}});
    // The arguments are column, then row. "c" sits in grid row 2, moves to row 3 when sorted, and
    // is back in row 2 after the undo.
    g.FocusCell(0, 2); // "c"
    g.SortColumn(0, {1, 0, true});
    EXPECT_EQ(Column(g, 0), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    EXPECT_EQ(g.Row(), 3); // the same record stays selected
    ASSERT_TRUE(g.CanUndoSort());
    g.UndoSort();
    EXPECT_EQ(Column(g, 0), (QStringList{u"b"_s, u"c"_s, u"a"_s}));
    EXPECT_EQ(g.Row(), 2);
    EXPECT_FALSE(g.CanUndoSort());

    // Sorting again makes an undo available, so the insert has something to discard. The
    // remembered order describes the rows as they were at the sort and no longer fits once a row
    // is added.
    g.SortColumn(0, {1, 0, true});
    g.InsertRow(1);
    EXPECT_FALSE(g.CanUndoSort());
    EXPECT_TRUE(g.SortedList().isEmpty());
}

TEST_F(SortGridTest, RowsAndColumnsChange)
{
    TSortGrid g;
    Fill(g, {{u"1"_s, u"x"_s}, {u"2"_s, u"y"_s}, {u"3"_s, u"z"_s}});
    QStringList events;
    // The callbacks are set after Fill, which keeps the resizing done there out of the log.
    g.OnRowInsert = [&](TSortGrid *, int i) { events << u"row+%1"_s.arg(i); };
    g.OnRowDelete = [&](TSortGrid *, int i) { events << u"row-%1"_s.arg(i); };
    g.OnSizeChanged = [&](TSortGrid *, int c, int r) { events << u"size %1x%2"_s.arg(c).arg(r); };
    g.SwapRows(1, 3);
    EXPECT_EQ(Column(g, 0), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    g.SwapRows(2, 2);
    EXPECT_EQ(Column(g, 0), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    g.SwapColumns(0, 1);
    EXPECT_EQ(g.Rows(1), (QStringList{u"z"_s, u"3"_s}));
    g.InsertRow(2);
    EXPECT_EQ(g.Rows(2), (QStringList{u""_s, u""_s}));
    EXPECT_EQ(g.Row(), 2);
    g.DeleteRow(2);
    // The grid has 4 rows before the insert and 5 before the delete. Each row event comes after
    // the size entry that carries that count.
    EXPECT_EQ(events, (QStringList{u"size 2x4"_s, u"row+2"_s, u"size 2x5"_s, u"row-2"_s}));
    int col = -1, row = -1;
    // The search ignores case, as "Y" finds "y". The text is in column 0 because the columns were
    // swapped, and in row 2 because the inserted row is gone again.
    ASSERT_TRUE(g.FindCell(u"Y"_s, col, row));
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 2);
    EXPECT_FALSE(g.FindCell(u"nothing"_s, col, row));

    // The extended keys: Ctrl+Delete leaves the last data row alone.
    TSortGrid one;
    Fill(one, {{u"only"_s}});
    one.SetExtendedKeys(true);
    one.show();
    one.setFocus();
    QTest::keyClick(&one, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(one.RowCount(), 2);
    QTest::keyClick(&one, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(one.RowCount(), 3);
    QTest::keyClick(&one, Qt::Key_Delete, Qt::ControlModifier);
    // The row removed is the one Ctrl+Insert added, since "only" is still in row 1.
    EXPECT_EQ(one.RowCount(), 2);
    EXPECT_EQ(one.Cells(0, 1), u"only"_s);
}

TEST_F(SortGridTest, WidthsFollowTheUserAndSurviveASort)
{
    TSortGrid g;
    Fill(g, {{u"2"_s, u"x"_s}, {u"1"_s, u"y"_s}});
    int changes = 0;
    g.OnColumnWidthsChanged = [&](TSortGrid *) { ++changes; };
    g.horizontalHeader()->resizeSection(1, 150); // as a drag of the title's edge does
    EXPECT_EQ(g.ColWidths(1), 150);
    EXPECT_EQ(changes, 1);
    g.SortColumn(0, {2, 0, true});
    EXPECT_EQ(g.horizontalHeader()->sectionSize(1), 150);
    EXPECT_EQ(g.ColWidths(1), 150);
    // A width set in code reaches the header and is reported like a drag. The count goes from 1 to
    // 2 over both the sort and this call, so they add one report between them.
    g.SetColWidths(1, 64);
    EXPECT_EQ(g.horizontalHeader()->sectionSize(1), 64);
    EXPECT_EQ(changes, 2);
}

TEST_F(SortGridTest, ValidationKeepsOrRestoresTheCell)
{
    struct Row {
        const char *name;
        bool valid;
        QString newValue; // empty: leave Value as it is
        QString after;
        bool modifiedAfter;
    } const rows[] = {
        {"accepted", true, {}, u"edited"_s, true},
        {"accepted with a new value", true, u"fixed"_s, u"fixed"_s, true},
        {"rejected", false, {}, u"old"_s, false},
        {"rejected with a new value", false, u"fixed"_s, u"fixed"_s, false},
    };
    for (const Row &r : rows) {
        TSortGrid g;
        Fill(g, {{u"old"_s}, {u"other"_s}});
        g.FocusCell(0, 1);
        // This has to come before the edit: setData overwrites "old", and a rejected value can be
        // put back only if it was kept earlier.
        g.RememberCell();
        QModelIndex i = g.IndexOf(0, 1);
        g.model()->setData(i, u"edited"_s, Qt::EditRole); // as the cell editor hands its text over
        EXPECT_TRUE(g.Modified());
        int calls = 0;
        g.OnCellValidate = [&](TSortGrid *, int col, int row, QString &value, bool &valid) {
            ++calls;
            EXPECT_EQ(col, 0);
            EXPECT_EQ(row, 1);
            EXPECT_EQ(value, u"edited"_s);
            valid = r.valid;
            // The handler may replace the text whether it accepts or rejects. A replacement given
            // with a rejection wins over the old text, but the grid then ends up unmodified.
            if (!r.newValue.isEmpty())
                value = r.newValue;
        };
        g.ValidateCell();
        EXPECT_EQ(calls, 1) << r.name;
        EXPECT_EQ(g.Cells(0, 1), r.after) << r.name;
        EXPECT_EQ(g.Modified(), r.modifiedAfter) << r.name;
        g.ValidateCell(); // nothing changed since: no further call
        EXPECT_EQ(calls, 1) << r.name;
    }
}

TEST_F(SortGridTest, LoadingDelimitedText)
{
    QTemporaryDir dir;
    struct Row {
        // The widest line sets the column count and shorter lines are padded with empty cells, yet
        // there are never fewer than 2 columns here. Fixed rows are cut to one less than the rows
        // loaded: 3 before and 2 lines loaded leave 1. A closing line break adds no row, and an
        // empty file still gives one.
        QByteArray content;
        int fixedRowsBefore;
        int rows, cols, fixedRows;
        QStringList firstRow;
    } const rows[] = {
        {"a;;b\n", 0, 1, 3, 0, {u"a"_s, u""_s, u"b"_s}},
        {"h1;h2\r\n1;2;3\r\n", 1, 2, 3, 1, {u"h1"_s, u"h2"_s, u""_s}},
        {"one\n", 2, 1, 2, 0, {u"one"_s, u""_s}},
        {"", 1, 1, 2, 0, {u""_s, u""_s}},
        {"x;y\ny", 3, 2, 2, 1, {u"x"_s, u"y"_s}},
    };
    for (const Row &r : rows) {
        const QString file = dir.filePath(u"grid.txt"_s);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(r.content);
        // Closing flushes the buffered bytes, so the load below sees the whole content.
        f.close();
        TSortGrid g;
        // Five rows leave room for up to 3 fixed ones, and every case then has to shrink the grid.
        g.SetRowCount(5);
        g.SetFixedRows(r.fixedRowsBefore);
        g.LoadFromFile(file, u';');
        EXPECT_EQ(g.RowCount(), r.rows) << r.content.constData();
        EXPECT_EQ(g.ColCount(), r.cols) << r.content.constData();
        EXPECT_EQ(g.FixedRows(), r.fixedRows) << r.content.constData();
        EXPECT_EQ(g.Rows(0), r.firstRow) << r.content.constData();
    }
    TSortGrid g;
    EXPECT_THROW(g.LoadFromFile(dir.filePath(u"missing.txt"_s), u';'), EFileError);
    EXPECT_THROW(g.SaveToFile(dir.filePath(u"no/such/folder/x.txt"_s), u';'), EFileError);
}

// 10,000 lines sorted by the first field as numbers: the same as sort -t';' -k1,1n -s with the
// title line first; undoing the sort gives the file back byte for byte.
TEST_F(SortGridTest, TenThousandLinesSortAsSortDoesAndUndoRestoresTheFile)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(u"input.csv"_s);
    const QString title = u"Key;Id;Name"_s;
    QByteArray content = title.toUtf8() + '\n';
    // The fixed seed produces the same lines on each run.
    QRandomGenerator rng(24);
    for (int i = 0; i < 10000; ++i) {
        // Keys run from -1000 to 999, so 10,000 lines must repeat many of them. The id field is
        // the line's number, which exposes ties that change places.
        const int key = int(rng.bounded(2000)) - 1000; // many equal keys, negatives too
        const QString k = (i % 7 == 0) ? u"%1.%2"_s.arg(key).arg(rng.bounded(10)) : QString::number(key);
        content += u"%1;%2;name %3"_s.arg(k).arg(i).arg(rng.bounded(100000)).toUtf8() + '\n';
    }
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    TSortGrid g;
    g.SetFixedCols(0);
    g.LoadFromFile(input, u';');
    ASSERT_EQ(g.RowCount(), 10001);
    g.SortColumn(0, {2, 0, true});
    const QString sortedFile = dir.filePath(u"sorted.csv"_s);
    g.SaveToFile(sortedFile, u';');

    int exitCode = -1;
    // The second "sh" fills $0, which makes the input path $1. tail skips the title line, and
    // LC_ALL=C fixes the decimal point as a dot whatever the machine's locale is.
    const QByteArray expected = kvtest::runProgram(
        u"sh"_s, {u"-c"_s, u"tail -n +2 \"$1\" | LC_ALL=C sort -t';' -k1,1n -s"_s, u"sh"_s, input}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    QFile s(sortedFile);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    const QByteArray saved = s.readAll();
    ASSERT_TRUE(saved.startsWith(title.toUtf8() + '\n'));
    // The title is plain ASCII, so its length in characters equals its length in bytes; the 1 is
    // for the line break.
    EXPECT_TRUE(saved.mid(title.size() + 1) == expected);

    ASSERT_TRUE(g.CanUndoSort());
    g.UndoSort();
    const QString restoredFile = dir.filePath(u"restored.csv"_s);
    g.SaveToFile(restoredFile, u';');
    QFile r(restoredFile);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    EXPECT_TRUE(r.readAll() == content);
}

TEST_F(SortGridTest, CellFormatAndLayoutRules)
{
    // Cell 64 by 24, text 30 by 14. Left and top keep 2 pixels free, right keeps 2 and bottom 3,
    // which gives 32 and 7 for the second case; centring gives 17 and 5.
    struct Row {
        Qt::Alignment horz;
        TVertAlignment vert;
        QPoint offset;
    } const rows[] = {
        {Qt::AlignLeft, taTopJustify, {2, 2}},
        {Qt::AlignRight, taBottomJustify, {64 - 30 - 2, 24 - 14 - 3}},
        {Qt::AlignHCenter, taMiddle, {(64 - 30) / 2, (24 - 14) / 2}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(CellTextOffset(r.horz, r.vert, 64, 24, 30, 14), r.offset);
    EXPECT_EQ(ProportionalPageSize(10, 1, 100, 0, 90), 10);  // 11/100 x 91 = 10.01
    EXPECT_EQ(ProportionalPageSize(0, 0, 1000, 0, 10), 1);   // at least 1
    EXPECT_EQ(ProportionalPageSize(3, 1, 16, 0, 9), 2);      // 4/16 x 10 = 2.5, halves to even

    TSortGrid g;
    Fill(g, {{u"1"_s}});
    // Lowering the bevel puts the dark colour on the highlight side and the light one on the
    // shadow side.
    g.SetBevelStyle(cbLowered);
    const TFormatOptions f = g.CellFormat(0, 1, 0);
    EXPECT_EQ(f.HilightColor, g.palette().color(QPalette::Dark));
    EXPECT_EQ(f.ShadowColor, g.palette().color(QPalette::Light));
    g.OnGetCellFormat = [](TSortGrid *, int, int row, TGridDrawState, TFormatOptions &o) {
        if (row == 1)
            o.Font.setPointSize(o.Font.pointSize() * 3);
    };
    g.SetCells(0, 0, u"t"_s);
    g.SetCells(0, 1, u"wide text"_s);
    // The width must be measured with the font the callback returns for each cell. Row 1 is three
    // times as large, so it decides the width; the added "x" is measured in the grid's own font.
    g.AutoSizeColumn(0);
    QFont big = g.font();
    big.setPointSize(big.pointSize() * 3);
    EXPECT_EQ(g.ColWidths(0), QFontMetrics(big).horizontalAdvance(u"wide text"_s) + g.fontMetrics().horizontalAdvance(u'x'));
}

} // namespace
