#include "common/testsupport.h"
#include "preview/htmlform.h"
#include "preview/htmlparser.h"
#include "preview/htmltables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// With the fixed container a 12-point character is 9 pixels wide and a line 21 pixels high.
constexpr int kChar = 9, kLine = 21;

struct Page {
    explicit Page(THtmlContainer *container = nullptr) : canvas(container ? container : &fixed), doc(canvas) {}

    void Read(const QString &html) { parser.ReadHTMLBuffer(doc, anchors, html.toUtf8()); }
    int Arrange(int width)
    {
        int curs = 0;
        needed = 0;
        return doc.Arrange(*canvas, 0, curs, needed, width);
    }
    void Paint(QImage &image)
    {
        QPainter p(&image);
        canvas->SetPainter(&p);
        doc.Paint(*canvas, image.rect(), 0, 0, image.width());
        canvas->SetPainter(nullptr);
    }
    // The first table of the document, looking into cells for nested ones when depth > 0.
    ThtmlTable *Table(int depth = 0) const
    {
        for (int i = 0; i < doc.Count(); ++i)
            if (auto *t = dynamic_cast<ThtmlTable *>(doc.Section(i)))
                return depth == 0 ? t : Nested(*t, depth);
        return nullptr;
    }
    static ThtmlTable *Nested(const ThtmlTable &t, int depth)
    {
        for (const auto &row : t.Rows)
            for (const auto &cell : row)
                for (int i = 0; i < cell->Cell.Count(); ++i)
                    if (auto *inner = dynamic_cast<ThtmlTable *>(cell->Cell.Section(i)))
                        return depth == 1 ? inner : Nested(*inner, depth - 1);
        return nullptr;
    }
    int TableTop() const
    {
        int top = 0;
        for (int i = 0; i < doc.Count(); ++i) {
            if (dynamic_cast<ThtmlTable *>(doc.Section(i)))
                return top;
            top += doc.Section(i)->SectionHeight;
        }
        return -1;
    }

    TFixedContainer fixed;
    THtmlContainer *canvas;
    TSectionList doc;
    TAnchorNameList anchors;
    THtmlParser parser;
    int needed = 0;
};

// The grid of a fixed table: rows of "C" for a cell and "-" for a filler slot, with "rN" for a row span
// above 1.
QString Grid(const ThtmlTable &t)
{
    QStringList rows;
    for (const auto &row : t.Rows) {
        QStringList slots;
        for (const auto &cell : row)
            slots << (cell->IsFiller() ? u"-"_s : u"C"_s)
                         + (cell->RowSpan > 1 ? u"r"_s + QString::number(cell->RowSpan) : QString());
        rows << slots.join(u' ');
    }
    return rows.join(u" | "_s);
}

QString GoldenFolder() { return QStringLiteral(KORVEX_SOURCE_DIR "/tests/preview") + u"/golden"_s; }

QString ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class Collect : public TSelectionWriter {
public:
    void Write(QStringView text) override { out += text; }
    QString out;
};

} // namespace

TEST(HtmlTables, PaddingSpacingAndAlignmentAttributes)
{
    const struct {
        const char *what;
        QString tag;
        bool border;
        int padding, spacing, justify;
    } rows[] = {
        {"defaults", u"<table>"_s, false, 1, 3, TSection::Left},
        {"a border adds one to the padding", u"<table border>"_s, true, 2, 3, TSection::Left},
        {"border 0 is none", u"<table border=0>"_s, false, 1, 3, TSection::Left},
        {"cellspacing 0 gives 1", u"<table cellspacing=0>"_s, false, 1, 1, TSection::Left},
        {"spacing is capped at 40", u"<table cellspacing=100>"_s, false, 1, 40, TSection::Left},
        {"cellpadding 100 with a border", u"<table border=1 cellpadding=100>"_s, true, 50, 3, TSection::Left},
        {"cellpadding 100 without one", u"<table cellpadding=100>"_s, false, 49, 3, TSection::Left},
        {"align center", u"<table align=CENTER>"_s, false, 1, 3, TSection::Centered},
        {"align right", u"<table align=right>"_s, false, 1, 3, TSection::Right},
        {"align left keeps centred text centred", u"<center><table align=left>"_s, false, 1, 3, TSection::Centered},
    };
    for (const auto &row : rows) {
        Page page;
        page.Read(row.tag + u"<tr><td>x</table>"_s);
        ThtmlTable *t = page.Table();
        ASSERT_TRUE(t) << row.what;
        EXPECT_EQ(t->Border, row.border) << row.what;
        EXPECT_EQ(t->CellPadding, row.padding) << row.what;
        EXPECT_EQ(t->CellSpacing, row.spacing) << row.what;
        EXPECT_EQ(t->Justify, row.justify) << row.what;
    }
}

TEST(HtmlTables, GridFixing)
{
    const struct {
        const char *what;
        QString rows;
        QString grid;
        bool fixedWidths;
    } cases[] = {
        {"column span gets fillers after the cell", u"<tr><td colspan=3>a<td>b"_s, u"C - - C"_s, false},
        {"row span puts fillers below", u"<tr><td rowspan=2>a<td>b<tr><td>c"_s, u"Cr2 C | - C"_s, false},
        {"both spans: the filler carries the row span", u"<tr><td rowspan=2 colspan=2>a<td>b<tr><td>c"_s,
         u"Cr2 -r2 C | - - C"_s, false},
        {"a short row is padded so that spans line up", u"<tr><td>a<td>b<td rowspan=2>c<tr><td>d"_s,
         u"C C Cr2 | C - -"_s, false},
        {"row span 5 in the last row spans that row only", u"<tr><td>a<tr><td rowspan=5>b"_s, u"C | C"_s, false},
        {"pixel widths choose fixed widths", u"<tr><td width=40>a<td>b"_s, u"C C"_s, true},
        {"one percentage chooses percentages", u"<tr><td width=40>a<td width=50%>b"_s, u"C C"_s, false},
        {"no widths choose percentages", u"<tr><td>a<td>b"_s, u"C C"_s, false},
    };
    for (const auto &c : cases) {
        Page page;
        page.Read(u"<table>"_s + c.rows + u"</table>"_s);
        ThtmlTable *t = page.Table();
        ASSERT_TRUE(t) << c.what;
        t->FixGrid();
        EXPECT_EQ(Grid(*t), c.grid) << c.what;
        EXPECT_EQ(t->FixedWidths, c.fixedWidths) << c.what;
    }
}

TEST(HtmlTables, TooManyColumnsDropsTheTableWithAMessage)
{
    Page page;
    QStringList messages;
    page.doc.OnProcessError = [&messages](const QString &m) { messages << m; };
    QString row;
    for (int i = 0; i < 31; ++i)
        row += u"<td>x"_s;
    page.Read(u"before<table><tr>"_s + row + u"</table>after"_s);
    ASSERT_TRUE(page.Table());
    page.Arrange(600);
    EXPECT_EQ(messages, QStringList{u"Table has too many Columns"_s});
    EXPECT_EQ(page.Table(), nullptr);
    EXPECT_GE(page.doc.FindText(0, u"after"_s, true), 0);
    // Laid out again, the table is gone and no second message comes.
    page.Arrange(600);
    EXPECT_EQ(messages.size(), 1);

    Page thirty;
    thirty.doc.OnProcessError = [&messages](const QString &m) { messages << m; };
    thirty.Read(u"<table><tr>"_s + row.left(row.size() - 5) + u"</table>"_s);
    thirty.Arrange(600);
    EXPECT_EQ(messages.size(), 1);
    ASSERT_TRUE(thirty.Table());
    EXPECT_EQ(thirty.Table()->ColCount, 30);
}

// Padding 0 and spacing 1 throughout, so that the numbers are the text widths.
TEST(HtmlTables, ColumnWidths)
{
    const QString tight = u"<table cellpadding=0 cellspacing=0"_s;
    const struct {
        const char *what;
        QString html;
        int width;
        std::vector<int> widths;
    } cases[] = {
        // Fixed widths: the pad is 2p + s = 1; a cell's WIDTH raises both its minimum and maximum.
        {"fixed: ample room gives the maximums", tight + u"><tr><td width=100>ab<td>aa bbbb</table>"_s, 400,
         {100, 64}},
        {"fixed: no room gives the minimums", tight + u"><tr><td width=100>ab<td>aa bbbb</table>"_s, 50, {100, 37}},
        {"fixed: between, the spare width is shared by (max - min)",
         tight + u"><tr><td width=50>x<td>aa bbbb</table>"_s, 101, {50, 50}},
        {"fixed: a span's shortfall is shared by the columns' sizes",
         tight + u"><tr><td width=10>a<td width=30>b<tr><td colspan=2 width=500>cccccccccccccccccccc</table>"_s, 400,
         {10 + 35, 30 + 106}},
        {"fixed: pixel WIDTHs are bounded",
         tight + u"><tr><td width=2000000000>a<td width=2000000000>b<td width=2000000000>c</table>"_s, 400,
         {32767, 32767, 32767}},
        // Percentages: the pad is 2p + s - 1 = 0.
        {"percent: natural width from the percentage", tight + u"><tr><td width=50%>aa<td>bbbb</table>"_s, 201,
         {36, 36}},
        {"percent: a table WIDTH is used whole", tight + u" width=100%><tr><td width=50%>aa<td>bbbb</table>"_s, 201,
         {100, 100}},
        {"percent: too narrow, the percentage is scaled down", tight + u"><tr><td width=50%>aa<td>bbbb</table>"_s,
         61, {24, 36}},
        {"percent: no widths, the maximums", tight + u"><tr><td>aa bb<td>c</table>"_s, 400, {45, 9}},
        {"percent: no widths, squeezed between min and max", tight + u"><tr><td>aa bb<td>cccc dddd</table>"_s,
         1 + 18 + 36 + 27 / 2 + 45 / 2 + 1, {18 + 14, 36 + 23}},
        {"percent: table pixel WIDTH stretches by the maximums", tight + u" width=201><tr><td>a<td>bbb</table>"_s,
         600, {50, 150}},
        {"percent: a span without widths shares by the columns' sizes",
         tight + u"><tr><td>a<td>bbb<tr><td colspan=2>cccccccc</table>"_s, 400, {18, 54}},
    };
    for (const auto &c : cases) {
        Page page;
        page.Read(c.html);
        page.Arrange(c.width);
        ThtmlTable *t = page.Table();
        ASSERT_TRUE(t) << c.what;
        EXPECT_EQ(t->Widths, c.widths) << c.what;
        int sum = 0;
        for (int w : t->Widths)
            sum += w;
        EXPECT_EQ(t->BodyWidth, sum + 1) << c.what;
    }
}

TEST(HtmlTables, SpansPlaceCellsOverTheirRowsAndColumns)
{
    Page page;
    page.Read(u"<table cellpadding=0 cellspacing=0><tr><td rowspan=2>a<td>bb<tr><td>ccc"
              "<tr><td colspan=2 valign=top>dddddddddd</table>"_s);
    const int height = page.Arrange(400);
    ThtmlTable *t = page.Table();
    ASSERT_TRUE(t);
    // The span's 90 pixels are shared 9 : 27 (rounded), the rows are one line each.
    EXPECT_EQ(t->Widths, (std::vector<int>{23, 68}));
    EXPECT_EQ(t->RowHeights, (std::vector<int>{kLine, kLine, kLine}));
    EXPECT_EQ(t->SectionHeight, 3 * kLine + 1);
    EXPECT_GE(height, t->SectionHeight);
    const TCellObj &a = *t->Rows[0][0], &d = *t->Rows[2][0];
    EXPECT_EQ(a.Wd, 23);
    EXPECT_EQ(a.Ht, 2 * kLine);
    EXPECT_EQ(d.Wd, 23 + 68);
    // A middle-aligned cell is centred in its rows; its content starts below the spacing gap.
    EXPECT_EQ(a.YIndent, kLine / 2);
    const int top = page.TableTop();
    EXPECT_EQ(a.Cell.Section(a.Cell.Count() - 1)->YValue, top + 1 + kLine / 2);
    EXPECT_EQ(d.Cell.Section(d.Cell.Count() - 1)->YValue, top + 1 + 2 * kLine);
    // The text of the spanning row is laid out in one line across both columns.
    auto *dText = dynamic_cast<TSection *>(d.Cell.Section(d.Cell.Count() - 1));
    ASSERT_TRUE(dText);
    EXPECT_EQ(dText->Lines.size(), 1u);
}

TEST(HtmlTables, RowSpanTallerThanItsRowsGrowsThem)
{
    Page page;
    page.Read(u"<table cellpadding=0 cellspacing=0><tr><td rowspan=2>a<br>b<br>c<br>d<td>x<tr><td>y</table>"_s);
    page.Arrange(400);
    ThtmlTable *t = page.Table();
    ASSERT_TRUE(t);
    // Four lines over two one-line rows: each grows by half the difference plus 1.
    EXPECT_EQ(t->RowHeights, (std::vector<int>{kLine + kLine + 1, kLine + kLine + 1}));
}

// A table given a WIDTH takes it, as browsers show it, also where both algorithms end with every
// column at its widest and still short of it: the rest goes to the columns without a width of their
// own in proportion to their widths, or to every column when each has one.
TEST(HtmlTables, ATableGivenAWidthFillsIt)
{
    QString words;
    for (int i = 0; i < 70; ++i)
        words += u"aaa "_s;
    const struct {
        const char *what;
        QString html;
        std::vector<int> widths;
        int body;
    } rows[] = {
        {"fixed widths, the rest to the column without one",
         u"<table width=400 cellpadding=0 cellspacing=0><tr><td width=100>a<td>b</table>"_s, {100, 299}, 400},
        {"percentages settled, the rest to the columns without one",
         u"<table width=600 cellpadding=0 cellspacing=0><tr><td width=30%>"_s + words + u"<td>b<td>c</table>"_s,
         {179, 210, 210}, 600},
        {"every column has a width: shared by all",
         u"<table width=300 cellpadding=0 cellspacing=0><tr><td width=50>a<td width=50>b</table>"_s, {149, 150}, 300},
        {"no WIDTH: the columns keep their widths",
         u"<table cellpadding=0 cellspacing=0><tr><td width=100>a<td>b</table>"_s, {100, 10}, 111},
    };
    for (const auto &row : rows) {
        Page page;
        page.Read(row.html);
        page.Arrange(1000);
        ThtmlTable *t = page.Table();
        ASSERT_TRUE(t) << row.what;
        EXPECT_EQ(t->Widths, row.widths) << row.what;
        EXPECT_EQ(t->BodyWidth, row.body) << row.what;
    }
}

// A row with no cell of its own (an empty TR, or one whose slots are all covered by a cell spanning
// from above) takes no height before the spanning cells are shared out, as browsers show it.
TEST(HtmlTables, ARowWithoutCellsOfItsOwnTakesNoHeight)
{
    Page page;
    page.Read(u"<table cellpadding=2 cellspacing=2><tr><td>a<td>b<tr></tr><tr><td>c<td>d</table>"
              "<table cellpadding=0 cellspacing=0><tr><td rowspan=2>a<td>b<tr></table>"_s);
    page.Arrange(400);
    ThtmlTable *t = page.Table();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->Rows.size(), 3u);
    const int row = kLine + 2 * 2 + 3 - 1; // a line, twice the padding (2: no border), the spacing (3) less 1
    EXPECT_EQ(t->RowHeights, (std::vector<int>{row, 0, row}));
    EXPECT_EQ(t->SectionHeight, 2 * row + 3);

    ThtmlTable *spanned = nullptr;
    for (int i = 0; i < page.doc.Count(); ++i)
        if (auto *each = dynamic_cast<ThtmlTable *>(page.doc.Section(i)); each && each != t)
            spanned = each;
    ASSERT_TRUE(spanned);
    ASSERT_EQ(spanned->Rows.size(), 2u);
    EXPECT_EQ(spanned->RowHeights, (std::vector<int>{kLine, 0}));
}

TEST(HtmlTables, NestedTableFitsItsCell)
{
    Page page;
    page.Read(u"<table cellpadding=0 cellspacing=0><tr><td>x<table cellpadding=0 cellspacing=0>"
              "<tr><td>aaaa<td>bb</table><td>z</table>"_s);
    page.Arrange(400);
    ThtmlTable *outer = page.Table(), *inner = page.Table(1);
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(inner->Widths, (std::vector<int>{4 * kChar, 2 * kChar}));
    EXPECT_EQ(outer->Widths, (std::vector<int>{6 * kChar + 1, kChar}));
    // The inner table sits below the "x" line inside the outer cell.
    EXPECT_EQ(inner->YValue, page.TableTop() + 1 + kLine);
    EXPECT_EQ(outer->RowHeights, (std::vector<int>{kLine + kLine + 1}));
}

TEST(HtmlTables, DeepNestingIsLaidOutInReasonableWork)
{
    // Unclosed tables nest; every level measures its cells, but not every level below it again.
    QString html;
    for (int i = 0; i < 40; ++i)
        html += u"<table><tr><td>x"_s;
    Page page;
    page.Read(html);
    page.Arrange(2000);
    ASSERT_TRUE(page.Table(39));
    EXPECT_GT(page.Table()->SectionHeight, 40 * kLine);
}

TEST(HtmlTables, AlignmentAndCaption)
{
    const QString tight = u"<table cellpadding=0 cellspacing=0"_s;
    const struct {
        const char *what;
        QString html;
        int width;
        int total, bodyX;
    } cases[] = {
        {"left", tight + u"><tr><td>ab</table>"_s, 200, 19, 0},
        {"centred in the available width", tight + u" align=center><tr><td>ab</table>"_s, 200, 19, (200 - 19) / 2},
        {"right", tight + u" align=right><tr><td>ab</table>"_s, 200, 19, 200 - 19},
        {"centred text centres it", u"<center>"_s + tight + u" align=left><tr><td>ab</table>"_s, 200, 19, 90},
        {"wider than the window starts at the left margin", tight + u" align=center width=300><tr><td>ab</table>"_s,
         200, 300, 0},
        {"a wider caption centres the body", tight + u"><caption>wide caption words</caption><tr><td>ab</table>"_s,
         200, 7 * kChar, (7 * kChar - 19) / 2},
    };
    for (const auto &c : cases) {
        Page page;
        page.Read(c.html);
        page.Arrange(c.width);
        ThtmlTable *t = page.Table();
        ASSERT_TRUE(t) << c.what;
        EXPECT_EQ(t->TotalWidth, c.total) << c.what;
        EXPECT_EQ(t->BodyXOffset, c.bodyX) << c.what;
    }

    Page top, bottom;
    top.Read(u"<table><caption>cap</caption><tr><td>ab</table>"_s);
    bottom.Read(u"<table><caption align=bottom>cap</caption><tr><td>ab</table>"_s);
    top.Arrange(300);
    bottom.Arrange(300);
    ThtmlTable *t = top.Table(), *b = bottom.Table();
    EXPECT_EQ(t->CaptionHeight, kLine);
    EXPECT_EQ(t->SectionHeight, b->SectionHeight);
    EXPECT_EQ(t->Caption->Section(t->Caption->Count() - 1)->YValue, top.TableTop());
    EXPECT_EQ(b->Caption->Section(b->Caption->Count() - 1)->YValue, bottom.TableTop() + b->BodyHeight);
    EXPECT_EQ(t->Rows[0][0]->Cell.Section(0)->YValue, top.TableTop() + kLine + 3 + 1);
}

// Column widths with the pinned fonts of the test machine: whatever the glyph widths, the columns
// are the measured words plus the cell's pad.
TEST(HtmlTables, ColumnWidthsWithRealFonts)
{
    TQtContainer qt;
    Page page(&qt);
    page.Read(u"<table border=1 cellpadding=3 cellspacing=2><tr><td>Alpha beta<td width=150>Gamma</table>"
              "<table cellpadding=3 cellspacing=2 width=50%><tr><td width=25%>Alpha<td>Delta epsilon</table>"_s);
    page.Arrange(800);
    const QFont font = page.doc.DefaultFont().Font;
    const int p = 4, s = 3; // CELLPADDING n gives n + 1, CELLSPACING n gives n + 1
    ThtmlTable *fixed = page.Table();
    ASSERT_TRUE(fixed);
    EXPECT_TRUE(fixed->FixedWidths);
    EXPECT_EQ(fixed->Widths,
              (std::vector<int>{qt.TextWidth(font, u"Alpha beta") + 2 * p + s, 150}));

    ThtmlTable *percent = nullptr;
    for (int i = 0; i < page.doc.Count(); ++i)
        if (auto *t = dynamic_cast<ThtmlTable *>(page.doc.Section(i)); t && t != fixed)
            percent = t;
    ASSERT_TRUE(percent);
    EXPECT_FALSE(percent->FixedWidths);
    // Without a border the padding is 3. The column space is 50% of 800 less the spacing; the words
    // are narrow enough for it, so the first column takes its 25% and the other the remaining 75%.
    const int W = 400 - s, pad = 2 * (p - 1) + s - 1;
    EXPECT_LT(MulDiv(qt.TextWidth(font, u"Alpha"_s) + pad, 100, 25), W);
    EXPECT_EQ(percent->Widths, (std::vector<int>{MulDiv(W, 25, 100), MulDiv(W, 75, 100)}));
    EXPECT_EQ(percent->TotalWidth, MulDiv(W, 25, 100) + MulDiv(W, 75, 100) + s);
}

TEST(HtmlTables, PaintsBackgroundsBordersAndContent)
{
    Page page;
    page.Read(u"<table cellpadding=4 cellspacing=4 bordercolor=#00ff00 bgcolor=#ffff00>"
              "<tr><td bgcolor=#ff0000>a<td bgcolor=#0000ff><td>c</table>"_s);
    page.Arrange(300);
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    page.Paint(image);
    ThtmlTable *t = page.Table();
    ASSERT_TRUE(t);
    const int s = t->CellSpacing, top = t->BodyY;
    const int x0 = t->BodyX, x1 = x0 + t->Widths[0], x2 = x1 + t->Widths[1];
    // The first cell's own colour, below its text.
    EXPECT_EQ(image.pixelColor(x0 + s + 1, top + t->Rows[0][0]->Ht - 2), QColor(Qt::red));
    // The empty cell shows no background: the spacing colour shows through.
    EXPECT_NE(image.pixelColor(x1 + s + 2, top + s + 2), QColor(Qt::blue));
    // The third cell takes the table's background.
    EXPECT_EQ(image.pixelColor(x2 + s + 1, top + t->Rows[0][2]->Ht - 2), QColor(Qt::yellow));
    // The spacing gaps are in the border colour.
    EXPECT_EQ(image.pixelColor(x0 + 1, top + 5), QColor(Qt::green));
    // The cell's text was painted inside it.
    bool ink = false;
    for (int y = top + s; y < top + t->Rows[0][0]->Ht; ++y)
        for (int x = x0 + s; x < x1; ++x)
            ink = ink || image.pixelColor(x, y).red() < 128;
    EXPECT_TRUE(ink);
}

TEST(HtmlTables, QueriesGoThroughCells)
{
    Page page;
    page.Read(u"<p>before<table><caption>cap</caption><tr><td>hello<td><a href=\"x.htm\">link</a>"
              "<tr><td colspan=2>wide</table>after"_s);
    page.Arrange(400);
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    page.Paint(image);
    ThtmlTable *t = page.Table();
    ASSERT_TRUE(t);
    const int tableTop = page.TableTop();

    const int hello = page.doc.FindText(0, u"HELLO"_s, false);
    const int link = page.doc.FindText(0, u"link"_s, true);
    const int wide = page.doc.FindText(0, u"wide"_s, true);
    const int after = page.doc.FindText(0, u"after"_s, true);
    ASSERT_GE(hello, 0);
    EXPECT_GT(link, hello);
    EXPECT_GT(wide, link);
    EXPECT_GT(after, wide);
    EXPECT_EQ(page.doc.FindText(link + 1, u"link"_s, true), -1);

    // The point of a position and the position at that point agree, in a cell and in the caption.
    for (const int pos : {hello + 2, link, wide + 1, page.doc.FindText(0, u"cap"_s, true)}) {
        int y = 0, x = 0;
        ASSERT_TRUE(page.doc.PointOfPosition(*page.canvas, pos, y, x)) << pos;
        int lineTop = 0, lineHeight = 0, caretX = 0;
        EXPECT_EQ(page.doc.PositionAt(*page.canvas, x + 1, y + 2, lineTop, lineHeight, caretX), pos) << pos;
        EXPECT_EQ(lineTop, y) << pos;
        EXPECT_EQ(caretX, x) << pos;
    }
    // The link in the second cell is hot; the first cell's text is not.
    int y = 0, x = 0;
    ASSERT_TRUE(page.doc.PointOfPosition(*page.canvas, link + 1, y, x));
    TUrlTarget target;
    EXPECT_TRUE(page.doc.HotSpotAt(*page.canvas, x + 1, target, y + 2));
    EXPECT_EQ(target.Url, u"x.htm"_s);
    ASSERT_TRUE(page.doc.PointOfPosition(*page.canvas, hello + 1, y, x));
    EXPECT_FALSE(page.doc.HotSpotAt(*page.canvas, x + 1, target, y + 2));
    // Below the table's height inside its band nothing is found; the spanning cell is found anywhere
    // over its columns.
    ASSERT_TRUE(page.doc.PointOfPosition(*page.canvas, wide, y, x));
    int lineTop = 0, lineHeight = 0, caretX = 0;
    const int far = t->BodyX + t->BodyWidth - 4;
    EXPECT_EQ(page.doc.PositionAt(*page.canvas, far, y + 2, lineTop, lineHeight, caretX), wide + 4);
    EXPECT_GE(y, tableTop);

    // The selection is written cell by cell.
    Collect writer;
    page.doc.SelectionWriter = &writer;
    page.doc.SelB = hello;
    page.doc.SelE = wide + 4;
    page.doc.WriteSelection();
    page.doc.SelectionWriter = nullptr;
    EXPECT_EQ(writer.out, u"hello\r\nlink\r\nwide\r\n"_s);
    EXPECT_EQ(page.doc.SelectionLength(), 5 + 2 + 4 + 2 + 4 + 2);
}

TEST(HtmlTables, DuplicateKeepsTheCells)
{
    Page page;
    page.Read(u"<table border cellpadding=5><caption>c</caption><tr><td colspan=2 bgcolor=red>a<td>b</table>"_s);
    ThtmlTable *t = page.Table();
    ASSERT_TRUE(t);
    TSectionList other(page.canvas);
    std::unique_ptr<TSectionBase> copy = t->Duplicate(&other);
    QString a, b;
    t->DumpTo(a);
    copy->DumpTo(b);
    EXPECT_EQ(a, b);
}

// Each golden/laid_<case>.html is read, laid out at 500 pixels with the fixed container and its
// section list and forms compared with golden/laid_<case>.dump. KORVEX_UPDATE_GOLDEN=1 writes them.
TEST(HtmlTables, GoldenLayouts)
{
    const QDir dir(GoldenFolder());
    const QStringList pages = dir.entryList({u"laid_*.html"_s}, QDir::Files, QDir::Name);
    ASSERT_FALSE(pages.isEmpty()) << dir.path();
    const bool update = qEnvironmentVariableIntValue("KORVEX_UPDATE_GOLDEN") == 1;
    for (const QString &file : pages) {
        Page page;
        page.parser.ReadHTMLFile(page.doc, page.anchors, dir.filePath(file));
        page.Arrange(500);
        const QString dump = page.doc.Dump() + page.doc.DumpForms();
        const QString dumpFile = dir.filePath(QFileInfo(file).completeBaseName() + u".dump"_s);
        if (update) {
            QFile out(dumpFile);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(dump.toUtf8());
            continue;
        }
        EXPECT_EQ(dump, ReadAll(dumpFile)) << file.toStdString();
    }
}

TEST(HtmlTables, BordersAreThreeDimensionalFrames)
{
    Page page;
    page.Read(u"<table border cellpadding=3 cellspacing=3><tr><td>a<td></table>"_s);
    page.Arrange(300);
    ThtmlTable *t = page.Table();
    ASSERT_TRUE(t);
    const auto frameColours = [&](const QColor &background) {
        page.doc.Background = background;
        QImage image(300, 100, QImage::Format_RGB32);
        image.fill(background);
        page.Paint(image);
        const int s = t->CellSpacing;
        const TCellObj &a = *t->Rows[0][0];
        // Raised around the body: light left, dark right; sunken around the cell: dark left, light right.
        return QList<QColor>{image.pixelColor(t->BodyX, t->BodyY + 5),
                             image.pixelColor(t->BodyX + t->BodyWidth - 1, t->BodyY + 5),
                             image.pixelColor(t->BodyX + s - 1, t->BodyY + s + 5),
                             image.pixelColor(t->BodyX + a.Wd, t->BodyY + s + 5),
                             // The empty cell has no frame.
                             image.pixelColor(t->BodyX + a.Wd + s - 1, t->BodyY + s + 5)};
    };
    const QColor silver(192, 192, 192), grey(128, 128, 128), white(255, 255, 255), face(212, 208, 200);
    EXPECT_EQ(frameColours(Qt::white), (QList<QColor>{silver, silver, silver, silver, white}));
    EXPECT_EQ(frameColours(face), (QList<QColor>{white, grey, grey, white, face}));

    // A surface that is not plain raster (a printer, a recording) gets the frames as drawn lines: the
    // same pixels once played onto an image.
    page.doc.Background = face;
    QImage direct(300, 100, QImage::Format_RGB32), played(300, 100, QImage::Format_RGB32);
    direct.fill(face);
    played.fill(face);
    page.Paint(direct);
    QPicture picture;
    {
        QPainter p(&picture);
        page.canvas->SetPainter(&p);
        page.doc.Paint(*page.canvas, direct.rect(), 0, 0, direct.width());
        page.canvas->SetPainter(nullptr);
    }
    {
        QPainter p(&played);
        picture.play(&p);
    }
    EXPECT_EQ(direct, played);
}

TEST(HtmlTables, PrintingMovesAWholeTableToTheNextPage)
{
    Page page;
    page.Read(u"a<br>b<br>c<br>d<table cellpadding=0 cellspacing=0><tr><td>a<tr><td>b<tr><td>c</table>"_s);
    page.Arrange(300);
    ThtmlTable *t = page.Table();
    ASSERT_TRUE(t);
    page.doc.Printing = true;
    const int top = page.TableTop();
    // A page whose bottom cuts the table: it starts below the page's middle and is shorter than a page.
    const QRect clip(0, 0, 300, top + t->SectionHeight - 10);
    ASSERT_GT(top, clip.center().y());
    QImage image(clip.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    page.canvas->SetPainter(&p);
    page.doc.Paint(*page.canvas, clip, 0, 0, 300);
    page.canvas->SetPainter(nullptr);
    EXPECT_EQ(page.doc.PageBottom, top);
}

// A band painted scrolled down shows what the whole page painted at once shows there: sections and
// rows above the band are passed over, yet a float that starts above it, a cell spanning rows from
// above it and the row cut by its top still reach into it.
TEST(TablePaintBands, BandMatchesTheWholePage)
{
    QString html = u"<html><body><p><img align=left width=32 height=32>x</p>"_s;
    for (int i = 0; i < 40; ++i)
        html += u"<p>para %1</p>"_s.arg(i);
    html += u"<table border=1><tr><td rowspan=6>span<td>r0</tr>"_s;
    for (int i = 1; i < 300; ++i)
        html += u"<tr><td>row %1</td></tr>"_s.arg(i);
    html += u"</table><p>after</p></body></html>"_s;
    Page page;
    page.doc.ShowImages = false;
    page.Read(html);
    const int height = page.Arrange(300);
    ASSERT_GT(height, 600);
    QImage whole(300, height, QImage::Format_RGB32);
    whole.fill(Qt::white);
    page.Paint(whole);
    const int tableTop = page.TableTop();
    ASSERT_GT(tableTop, 0);
    // Bands starting inside the float, just after the table's top, inside the spanning cell, deep in
    // the rows, and reaching past the end.
    for (const int top : {5, tableTop + 3, tableTop + 40, height / 2 + 7, height - 50}) {
        SCOPED_TRACE(top);
        QImage band(300, 100, QImage::Format_RGB32);
        band.fill(Qt::white);
        QPainter p(&band);
        page.canvas->SetPainter(&p);
        page.doc.SetScrollOffset(top);
        page.doc.Paint(*page.canvas, band.rect(), 0, 0, 300);
        page.canvas->SetPainter(nullptr);
        p.end();
        QImage expected(300, 100, QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter copy(&expected);
        copy.drawImage(0, 0, whole, 0, top, 300, 100);
        copy.end();
        EXPECT_EQ(band, expected);
    }
}
