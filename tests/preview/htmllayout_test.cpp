#include "common/testsupport.h"
#include "preview/htmldocument.h"
#include "preview/htmllexer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// With the fixed container a 12-point character is 9 pixels wide and a line 21 pixels high.
constexpr int kChar = 9, kLine = 21;

TAttributeList Attrs(const QString &tag)
{
    THtmlLexer lx;
    lx.StartText(tag);
    lx.NextChar();
    lx.NextToken();
    return lx.Attributes;
}

class Layout : public ::testing::Test {
protected:
    Layout() { doc.ShowImages = false; } // images are the 32 by 32 placeholder

    TSection &Add(int justify = TSection::Left, int level = 0)
    {
        doc.AddSection(std::make_unique<TSection>(&doc, level, justify, nullptr, doc.DefaultFont()));
        return static_cast<TSection &>(*doc.Sections.back());
    }
    int Arrange(int width)
    {
        int curs = 0;
        needed = 0;
        return doc.Arrange(canvas, 0, curs, needed, width);
    }
    static QStringList LineTexts(const TSection &s)
    {
        QStringList out;
        for (const LineRec &l : s.Lines)
            out << s.Buff.mid(l.Start, l.Ln);
        return out;
    }

    TFixedContainer canvas;
    TSectionList doc{&canvas};
    int needed = 0;
};

TEST_F(Layout, LineBreaking)
{
    const struct {
        const char *what;
        QString text;
        int width;
        QStringList lines;
    } rows[] = {
        {"fits whole", u"aaa bbb"_s, 100, {u"aaa bbb"_s}},
        {"break at the last space", u"aaa bbb ccc"_s, 8 * kChar, {u"aaa bbb "_s, u"ccc"_s}},
        {"break on a space takes the spaces", u"aaa   bbb"_s, 3 * kChar, {u"aaa   "_s, u"bbb"_s}},
        {"a long word overflows", u"abcdefghij klm"_s, 5 * kChar, {u"abcdefghij "_s, u"klm"_s}},
        {"never less than one character", u"xy"_s, 1, {u"xy"_s}},
    };
    for (const auto &row : rows) {
        doc.Clear();
        TSection &s = Add();
        s.AppendText(row.text);
        const int height = Arrange(row.width);
        EXPECT_EQ(LineTexts(s), row.lines) << row.what;
        EXPECT_EQ(height, kLine * int(row.lines.size())) << row.what;
    }
}

TEST_F(Layout, LongParagraphIsLaidOutWhole)
{
    TSection &s = Add();
    for (int i = 0; i < 10000; ++i)
        s.AppendText(u"word "_s);
    ASSERT_EQ(s.Len, 50000);
    Arrange(100 * kChar);
    int covered = 0;
    for (const LineRec &l : s.Lines) {
        EXPECT_EQ(l.Start, covered);
        covered += l.Ln;
    }
    EXPECT_EQ(covered, 50000);
    EXPECT_EQ(s.Lines.size(), 500u); // 20 words of 5 characters a line
}

TEST_F(Layout, PaintsTextInItsLineBand)
{
    // Real glyphs through Qt's font engine: ink lies inside the line band, right of the indent.
    TQtContainer qt;
    TSectionList page(&qt);
    page.SetDefaults(u"DejaVu Sans"_s, u"DejaVu Sans Mono"_s, Qt::white, Qt::blue, Qt::black, 12);
    page.AddSection(std::make_unique<TSection>(&page, 0, TSection::Left, nullptr, page.DefaultFont()));
    auto &s = static_cast<TSection &>(*page.Sections.back());
    s.AppendText(u"HHHH HHHH"_s);
    int curs = 0, needed = 0;
    const int height = page.Arrange(qt, 0, curs, needed, 300);
    QImage surface(300, 60, QImage::Format_RGB32);
    surface.fill(Qt::white);
    QPainter painter(&surface);
    // The text's font and colour are the painter's for the text only.
    QFont own(u"DejaVu Sans Mono"_s);
    own.setPixelSize(7);
    painter.setFont(own);
    painter.setPen(QPen(Qt::green, 3));
    qt.SetPainter(&painter);
    page.Paint(qt, surface.rect(), 0, 10, 300);
    qt.SetPainter(nullptr);
    EXPECT_EQ(painter.font(), own);
    EXPECT_EQ(painter.pen(), QPen(Qt::green, 3));
    painter.end();
    QRect ink;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            if (qGray(surface.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.right(), 10 + qt.TextWidth(s.Fonts[0]->TheFont.Font, u"HHHH HHHH"));
    EXPECT_GE(ink.top(), 0);
    EXPECT_LT(ink.bottom(), height);
}

// The widths Qt's container keeps for words come back the same and per font, through the growth of
// its table and for more words than it held before.
TEST(QtContainer, KeptWordWidthsMatchTheirMeasurement)
{
    TQtContainer qt;
    QFont small(u"DejaVu Sans"_s), big(u"DejaVu Sans"_s);
    small.setPixelSize(10);
    big.setPixelSize(30);
    QStringList words;
    for (int i = 0; i < 150000; ++i)
        words += u"W"_s + QString::number(i * 7919);
    std::vector<int> first;
    for (const QString &word : words) {
        first.push_back(qt.TextWidth(small, word));
        first.push_back(qt.TextWidth(big, word));
    }
    for (size_t i = 0; i < first.size(); i += 2)
        ASSERT_GT(first[i + 1], first[i]) << words[qsizetype(i / 2)].toStdString();
    TQtContainer fresh;
    for (qsizetype i : {qsizetype(0), qsizetype(777), words.size() - 1})
        EXPECT_EQ(first[size_t(i) * 2 + 1], fresh.TextWidth(big, words[i]));
    for (qsizetype i = words.size() - 1; i >= 0; --i) {
        ASSERT_EQ(qt.TextWidth(big, words[i]), first[size_t(i) * 2 + 1]) << i;
        ASSERT_EQ(qt.TextWidth(small, QStringView(words[i])), first[size_t(i) * 2]) << i;
    }
}

TEST_F(Layout, JustificationAndListIndent)
{
    const struct {
        int justify, level, width, x;
    } rows[] = {
        {TSection::Left, 0, 100, 0},
        {TSection::Centered, 0, 100, (100 - 4 * kChar) / 2},
        {TSection::Right, 0, 100, 100 - 4 * kChar},
        {TSection::Centered, 0, 20, 0},            // wider than the margins: the left margin
        {TSection::Right, 0, 20, 20 - 4 * kChar}, // may start left of it
        {TSection::Left, 2, 200, 70},
    };
    for (const auto &row : rows) {
        doc.Clear();
        TSection &s = Add(row.justify, row.level);
        s.AppendText(u"abcd  "_s);
        Arrange(row.width);
        ASSERT_EQ(s.Lines.size(), 1u);
        EXPECT_EQ(s.Lines[0].LineIndent, row.x) << row.justify << " " << row.width;
    }
}

TEST_F(Layout, FloatingImages)
{
    // A left float at the start: the first line starts beside it.
    TSection &first = Add();
    first.AddImage(Attrs(u"<img src=a.gif align=left hspace=4>"_s));
    first.AppendText(u" words here"_s);
    // A right float after text goes below that line.
    TSection &second = Add();
    second.AppendText(u"ab"_s);
    second.AddImage(Attrs(u"<img src=b.gif align=right>"_s));
    second.AppendText(u"cd"_s);
    // BR CLEAR=right moves below the right float; the left one has ended by then.
    TSection &cleared = Add();
    cleared.AppendText(u"x"_s);
    cleared.ClearAttr = 3;
    Arrange(300);

    EXPECT_EQ(first.Images[0]->Indent, 0);
    EXPECT_EQ(first.Lines[0].LineIndent, 32 + 4);
    EXPECT_EQ(first.SectionHeight, kLine);
    EXPECT_EQ(first.DrawHeight, 32);

    EXPECT_EQ(second.YValue, kLine);
    ASSERT_EQ(second.Lines.size(), 1u);
    EXPECT_EQ(second.Lines[0].LineIndent, 36); // still beside the first float
    EXPECT_EQ(second.Images[0]->Indent, 300 - 32);
    ASSERT_EQ(doc.Indents.R.size(), 1u);
    EXPECT_EQ(doc.Indents.R[0].YT, 2 * kLine); // placed below the line it came on
    EXPECT_EQ(second.Lines[0].DrawHeight, kLine + 32);

    // The right float covers rows 42..74, so the clear moves the line to row 75.
    EXPECT_EQ(cleared.YValue, 2 * kLine);
    EXPECT_EQ(cleared.Lines[0].SpaceBefore, 75 - 2 * kLine);
    EXPECT_EQ(cleared.SectionHeight, 75 - 2 * kLine + kLine);

    // A clear with no floats does not move the line.
    doc.Clear();
    TSection &alone = Add();
    alone.AppendText(u"y"_s);
    alone.ClearAttr = 3;
    EXPECT_EQ(Arrange(300), kLine);
    EXPECT_EQ(alone.Lines[0].SpaceBefore, 0);
}

// A picture standing in for an image (images not shown, or one that failed) shows the image's ALT
// text beside it inside a frame in the text's colour, whether the image floats or stands in the line.
TEST_F(Layout, PlaceholdersShowTheirAltTextFloatingOrInline)
{
    for (const QString &align : {u"left"_s, u"right"_s, u"bottom"_s}) {
        doc.Clear();
        TSection &s = Add();
        s.AppendText(u"ab "_s);
        s.AddImage(Attrs(u"<img src=a.gif alt=Wxyz align=%1>"_s.arg(align)));
        s.AppendText(u" cd"_s);
        Arrange(400);
        QImage surface(400, 200, QImage::Format_RGB32);
        surface.fill(Qt::white);
        QPainter painter(&surface);
        canvas.SetPainter(&painter);
        doc.Paint(canvas, QRect(0, 0, 400, 200), 0, 0, 400);
        canvas.SetPainter(nullptr);
        painter.end();

        const TImageObj &image = *s.Images[0];
        ASSERT_TRUE(image.Substitute && image.Framed) << align.toStdString();
        const QRect box(image.DrawX, image.DrawY, image.ObjWidth, image.ObjHeight);
        ASSERT_GT(box.width(), 32 + 2 + 10) << align.toStdString();
        // The frame, in the text's colour (black).
        EXPECT_EQ(surface.pixel(box.left(), box.center().y()), qRgb(0, 0, 0)) << align.toStdString();
        EXPECT_EQ(surface.pixel(box.right(), box.center().y()), qRgb(0, 0, 0)) << align.toStdString();
        EXPECT_EQ(surface.pixel(box.center().x(), box.top()), qRgb(0, 0, 0)) << align.toStdString();
        EXPECT_EQ(surface.pixel(box.center().x(), box.bottom()), qRgb(0, 0, 0)) << align.toStdString();
        // The ALT text, right of the picture and inside the frame.
        int ink = 0;
        for (int y = box.top() + 1; y < box.bottom(); ++y)
            for (int x = box.left() + 1 + 32 + 1; x < box.right(); ++x)
                ink += surface.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(ink, 10) << align.toStdString();
    }
}

// A bullet is filled in its level's colour on white, silver or the platform's button face (the
// viewer's background when a page sets none), and is a hollow circle in the text colour elsewhere.
TEST_F(Layout, BulletsAreFilledOnTheButtonFace)
{
    const QPalette saved = QGuiApplication::palette();
    QPalette classic = saved;
    classic.setColor(QPalette::Button, QColor(212, 208, 200));
    QGuiApplication::setPalette(classic);
    const QColor face = QGuiApplication::palette().color(QPalette::Button);
    for (const QColor &background : {face, QColor(Qt::white), QColor(0, 128, 0)}) {
        doc.Clear();
        doc.Background = background;
        doc.AddSection(std::make_unique<TUListItem>(&doc, 1, nullptr, doc.DefaultFont()));
        auto &item = static_cast<TUListItem &>(*doc.Sections.back());
        item.AppendText(u"item"_s);
        Arrange(300);
        QImage surface(300, 60, QImage::Format_RGB32);
        surface.fill(background);
        QPainter painter(&surface);
        canvas.SetPainter(&painter);
        doc.Paint(canvas, surface.rect(), 0, 0, 300);
        canvas.SetPainter(nullptr);
        painter.end();
        // The circle is centred 8 pixels left of the text, half the text height above its bottom.
        const LineRec &line = item.Lines[0];
        const QPoint centre(item.LfMargin - 8, line.DrawY + line.LineHt - line.LineHt / 2);
        const bool filled = background != QColor(0, 128, 0);
        EXPECT_EQ(surface.pixelColor(centre), filled ? QColor(0, 0, 128) : background) << background.name().toStdString();
    }
    QGuiApplication::setPalette(saved);
}

TEST_F(Layout, WidthRangesAndPreformattedLines)
{
    TSection &s = Add(TSection::Left, 1);
    s.AppendText(u"aa bbbb c"_s);
    s.AddImage(Attrs(u"<img src=a.gif align=left>"_s));
    int mn = 0, mx = 0;
    s.WidthRange(canvas, mn, mx);
    EXPECT_EQ(mn, 4 * kChar + 32 + 5 + 35);
    EXPECT_EQ(mx, 9 * kChar + 32 + 5 + 35);

    auto line = std::make_unique<TPreFormated>(&doc, 0, TSection::Left, nullptr, doc.DefaultFont());
    line->AppendText(QString(100, u'x') + u"  "_s + QString(10, u'y'));
    doc.AddSection(std::move(line));
    auto &pre = static_cast<TPreFormated &>(*doc.Sections.back());
    Arrange(200);
    EXPECT_EQ(pre.Lines.size(), 1u);
    EXPECT_EQ(needed, 112 * kChar);
    pre.WidthRange(canvas, mn, mx);
    EXPECT_EQ(mx, 112 * kChar);
    EXPECT_EQ(mn, 500);
}

TEST_F(Layout, PositionsSearchAndSelection)
{
    TSection &a = Add(TSection::Centered);
    a.AppendText(u"Hello World"_s);
    TSection &b = Add();
    b.AppendText(u"second"_s);
    Arrange(4000);
    // 11 characters centred in 4000 pixels: indent (4000 - 99) / 2 = 1950, 3 spaces per 35 pixels.
    ASSERT_EQ(a.Lines.size(), 1u);
    EXPECT_EQ(b.StartCurs, 11);

    QImage surface(10, 10, QImage::Format_RGB32);
    QPainter painter(&surface);
    canvas.SetPainter(&painter);
    doc.Paint(canvas, QRect(0, 0, 4000, 100), 0, 0, 4000);
    canvas.SetPainter(nullptr);
    painter.end();
    EXPECT_EQ(a.Lines[0].DrawX, 1950);

    int top = 0, height = 0, caret = 0;
    EXPECT_EQ(a.PositionAt(canvas, 5, 3, top, height, caret), 0); // left of the line: its first character
    EXPECT_EQ(caret, 1950);
    EXPECT_EQ(a.PositionAt(canvas, 1950 + 2 * kChar + 5, 3, top, height, caret), 3); // past a middle
    EXPECT_EQ(a.PositionAt(canvas, 1950 + 2 * kChar + 3, 3, top, height, caret), 2);
    EXPECT_EQ(a.PositionAt(canvas, 0, kLine + 1, top, height, caret), -1);
    int px = 0, py = 0;
    EXPECT_TRUE(b.PointOfPosition(canvas, 13, py, px));
    EXPECT_EQ(px, 2 * kChar);
    EXPECT_EQ(py, kLine);

    EXPECT_EQ(doc.FindText(0, u"world"_s, false), 6);
    EXPECT_EQ(doc.FindText(0, u"world"_s, true), -1);
    EXPECT_EQ(doc.FindText(7, u"o"_s, false), 7);
    EXPECT_EQ(doc.FindText(8, u"o"_s, false), 14);

    const QString indent(3 * (1950 / 35), u' ');
    doc.SelB = 0;
    doc.SelE = 13;
    EXPECT_EQ(doc.SelectionLength(), indent.size() + 11 + 2 + 0 + 2);
}

TEST_F(Layout, LinksAndServerMaps)
{
    TUrlTarget link;
    link.Assign(u"map.cgi"_s, u"main"_s);
    TSection &s = Add();
    s.AppendText(u"ab"_s);
    s.StartLinkRun(doc.DefaultFont(), true, &link);
    s.AppendText(u"cd"_s);
    s.AddImage(Attrs(u"<img src=m.gif ismap border=0>"_s));
    Arrange(400);
    QImage surface(400, 100, QImage::Format_RGB32);
    QPainter painter(&surface);
    canvas.SetPainter(&painter);
    doc.Paint(canvas, QRect(0, 0, 400, 100), 0, 0, 400);
    canvas.SetPainter(nullptr);
    painter.end();

    TImageObj &image = *s.Images[0];
    EXPECT_EQ(image.DrawX, 4 * kChar);
    ASSERT_TRUE(image.Framed); // the placeholder inside a link; offsets count from inside the frame
    TUrlTarget hit;
    ASSERT_TRUE(doc.HotSpotAt(canvas, image.DrawX + 1 + 10, hit, image.DrawY + 1 + 20));
    EXPECT_EQ(hit.Url, u"map.cgi?10,20"_s);
    EXPECT_EQ(hit.Target, u"main"_s);
    EXPECT_TRUE(doc.HotSpotAt(canvas, 2 * kChar + 1, hit, image.DrawY + 20));
    EXPECT_EQ(hit.Url, u"map.cgi"_s);
    EXPECT_FALSE(doc.HotSpotAt(canvas, 1, hit, image.DrawY + 20));
}

TEST_F(Layout, ProcessErrorDropsTheSection)
{
    class Failing : public TSectionBase {
    public:
        using TSectionBase::TSectionBase;
        int Arrange(THtmlContainer &, int, int &, int &, IndentManager *) override
        {
            throw EProcessError(u"Table has too many columns"_s);
        }
        QString KindName() const override { return u"Failing"_s; }
    };
    Add().AppendText(u"a"_s);
    doc.AddSection(std::make_unique<Failing>(&doc));
    Add().AppendText(u"b"_s);
    QStringList shown;
    doc.OnProcessError = [&shown](const QString &m) { shown << m; };
    EXPECT_EQ(Arrange(100), 2 * kLine);
    EXPECT_EQ(doc.Count(), 2);
    EXPECT_EQ(shown, QStringList{u"Table has too many columns"_s});
}

} // namespace

TEST_F(Layout, SearchTextIsWholeWhenCaseMatters)
{
    // The first 255 characters of the text also stand earlier in the section.
    const QString head(255, u'a');
    TSection &s = Add();
    s.AppendText(head + u"-"_s + head + u"b"_s);
    Arrange(100000);
    EXPECT_EQ(doc.FindText(0, head + u"b"_s, true), 256);
    EXPECT_EQ(doc.FindText(0, head + u"c"_s, true), -1);
    // Ignoring case compares the first 255 characters only.
    EXPECT_EQ(doc.FindText(0, head + u"c"_s, false), 0);
}

// Only the lines that meet the rectangle being painted are drawn, wherever the view is scrolled to.
TEST_F(Layout, PaintDrawsOnlyTheLinesInTheRectangle)
{
    struct Recorder : TFixedContainer {
        void DrawText(const QFont &, const QColor &, int, int baseline, QStringView text) override
        {
            drawn.append({baseline, text.toString()});
        }
        QList<std::pair<int, QString>> drawn;
    } recorder;
    TSectionList page(&recorder);
    page.AddSection(std::make_unique<TSection>(&page, 0, TSection::Left, nullptr, page.DefaultFont()));
    auto &s = static_cast<TSection &>(*page.Sections.back());
    for (int i = 0; i < 1000; ++i)
        s.AppendText(u"l%1 "_s.arg(i, 4, 10, QChar(u'0')));
    int curs = 0, needed = 0;
    page.Arrange(recorder, 0, curs, needed, 6 * kChar); // one word a line
    ASSERT_EQ(s.Lines.size(), 1000u);
    QImage surface(100, 100, QImage::Format_RGB32);
    QPainter painter(&surface);
    recorder.SetPainter(&painter);
    page.SetScrollOffset(500 * kLine);
    page.Paint(recorder, QRect(0, 2 * kLine, 100, 3 * kLine), 0, 0, 100);
    recorder.SetPainter(nullptr);
    QStringList texts;
    for (const auto &[baseline, text] : recorder.drawn) {
        EXPECT_GE(baseline, 2 * kLine);
        EXPECT_LE(baseline, 5 * kLine);
        texts << text.trimmed();
    }
    EXPECT_EQ(texts, (QStringList{u"l0502"_s, u"l0503"_s, u"l0504"_s}));
}

namespace {

// Every character of a paragraph of many lines of two heights: its point, the position at that point
// and the line found there, against a walk down the lines.
TEST_F(Layout, PositionsInsideALongParagraph)
{
    TSection &s = Add();
    TMyFont big = doc.DefaultFont();
    big.SetNumSize(24, doc.FontSize);
    for (int i = 0; i < 300; ++i) {
        if (i % 7 == 3)
            s.StartRun(big);
        else if (i % 7 == 4)
            s.StartRun(doc.DefaultFont());
        s.AppendText(u"w%1 "_s.arg(i, 3, 10, QChar(u'0')));
    }
    Arrange(10 * kChar);
    ASSERT_GT(s.Lines.size(), 100u);
    QImage surface(10, 10, QImage::Format_RGB32);
    QPainter painter(&surface);
    canvas.SetPainter(&painter);
    doc.Paint(canvas, QRect(0, 0, 10, 10), 0, 0, 10 * kChar);
    canvas.SetPainter(nullptr);
    painter.end();

    int lineY = 0;
    for (const LineRec &line : s.Lines) {
        const int height = line.SpaceBefore + line.LineHt + line.SpaceAfter;
        for (int at = line.Start; at < line.Start + line.Ln; ++at) {
            SCOPED_TRACE(at);
            int x = 0, y = 0;
            ASSERT_TRUE(s.PointOfPosition(canvas, s.StartCurs + at, y, x));
            EXPECT_EQ(y, lineY);
            int top = -1, lineHeight = -1, caret = -1;
            EXPECT_EQ(s.PositionAt(canvas, x, y, top, lineHeight, caret), s.StartCurs + at);
            EXPECT_EQ(top, lineY);
            EXPECT_EQ(lineHeight, line.LineHt);
            EXPECT_EQ(caret, x);
            // The line's last pixel row still belongs to it.
            EXPECT_EQ(s.PositionAt(canvas, x, lineY + height - 1, top, lineHeight, caret), s.StartCurs + at);
        }
        lineY += height;
    }
    int x = 0, y = 0, top = 0, lineHeight = 0, caret = 0;
    EXPECT_FALSE(s.PointOfPosition(canvas, s.StartCurs + s.Len, y, x));
    EXPECT_EQ(s.PositionAt(canvas, 0, lineY, top, lineHeight, caret), -1);
    EXPECT_EQ(s.PositionAt(canvas, 0, -5, top, lineHeight, caret), s.StartCurs);
}

// The fixed container, counting the characters it is asked to measure.
class TCountingContainer : public TFixedContainer {
public:
    int TextWidth(const QFont &font, QStringView text) override
    {
        Measured += text.size();
        return TFixedContainer::TextWidth(font, text);
    }
    qint64 Measured = 0;
};

// One word of a megabyte is one line. Positions in it there and back, and a band of it painted,
// measure a few blocks of characters each, not the line, and still agree with each other.
TEST(LayoutLongLine, PositionsAndPaintingMeasureByParts)
{
    TCountingContainer canvas;
    TSectionList doc{&canvas};
    doc.AddSection(std::make_unique<TSection>(&doc, 0, TSection::Left, nullptr, doc.DefaultFont()));
    auto &s = static_cast<TSection &>(*doc.Sections.back());
    constexpr int kLength = 1 << 20;
    s.AppendText(QString(kLength, u'w') + u" tail"_s);
    int curs = 0, needed = 0;
    doc.Arrange(canvas, 0, curs, needed, 80 * kChar);
    ASSERT_EQ(s.Lines.size(), 2u);
    ASSERT_EQ(s.Lines[0].Ln, kLength + 1);
    constexpr qint64 kBound = 16 * 1024;
    for (const int at : {0, 1, 255, 256, 1023, 1024, 1025, 4097, 500000, kLength - 1, kLength}) {
        SCOPED_TRACE(at);
        canvas.Measured = 0;
        int x = 0, y = 0;
        ASSERT_TRUE(s.PointOfPosition(canvas, s.StartCurs + at, y, x));
        EXPECT_EQ(x, at * kChar);
        int top = -1, lineHeight = -1, caret = -1;
        EXPECT_EQ(s.PositionAt(canvas, x, y, top, lineHeight, caret), s.StartCurs + at);
        EXPECT_EQ(caret, x);
        EXPECT_EQ(s.PositionAt(canvas, x + kChar / 2 - 1, y, top, lineHeight, caret), s.StartCurs + at);
        EXPECT_LT(canvas.Measured, kBound);
    }
    // The second line follows the word.
    int x = -1, y = -1;
    ASSERT_TRUE(s.PointOfPosition(canvas, s.StartCurs + kLength + 2, y, x));
    EXPECT_EQ(x, kChar);
    EXPECT_EQ(y, kLine);

    QImage surface(80 * kChar, 2 * kLine, QImage::Format_RGB32);
    surface.fill(Qt::white);
    QPainter painter(&surface);
    canvas.SetPainter(&painter);
    canvas.Measured = 0;
    doc.Paint(canvas, surface.rect(), 0, 0, 80 * kChar);
    canvas.SetPainter(nullptr);
    painter.end();
    EXPECT_LT(canvas.Measured, kBound);
}

} // namespace
