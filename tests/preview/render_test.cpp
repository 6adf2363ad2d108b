// Renders of the fixture pages in render/ with the pinned fonts (fonts-liberation2): geometric checks
// of the layout, then a pixel comparison with the reference picture kept beside each page.
//
// A render that differs from its reference is written beside it as <page>.new.png. After a reviewed
// change of the engine, KORVEX_UPDATE_RENDERS=1 writes the new references.

#include "common/testsupport.h"
#include "preview/htmldocument.h"
#include "preview/htmlparser.h"
#include "preview/htmltables.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWidth = 600;

// While table layout is being built its pages can be set aside here.
constexpr bool kTablesPending = false;

QString FixtureDir() { return QStringLiteral(KORVEX_SOURCE_DIR "/tests/preview") + u"/render"_s; }

bool FontsPinned()
{
    for (const QString &family : {u"Liberation Serif"_s, u"Liberation Mono"_s, u"Liberation Sans"_s})
        if (QFontInfo(QFont(family)).family() != family)
            return false;
    return true;
}

// Pixels whose colour differs in some channel by more than this count as different; anti-aliasing of
// one glyph edge stays below it.
constexpr int kChannelTolerance = 40;

int DifferentPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                    std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            if (d > kChannelTolerance)
                ++count;
        }
    }
    return count;
}

class RenderPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE(FontsPinned(), "the Liberation fonts are missing: install the Debian package fonts-liberation2");
    }

    void Load(const QString &page)
    {
        m_page = page;
        doc.SetDefaults(u"Liberation Serif"_s, u"Liberation Mono"_s, Qt::white, Qt::blue, Qt::black, 12);
        const QString dir = FixtureDir();
        doc.ImageHooks.ExpandName = [dir](const QString &source) { return dir + u'/' + source; };
        parser.ReadHTMLFile(doc, anchors, dir + u'/' + page + u".htm"_s);
        int curs = 0;
        height = doc.Arrange(canvas, 0, curs, needed, kWidth);
        ASSERT_GT(height, 0);
    }

    // The band [top, top + bandHeight) of the document as the viewer paints it when scrolled to top.
    QImage Render(int top = 0, int bandHeight = -1)
    {
        if (bandHeight < 0)
            bandHeight = height - top;
        QImage image(kWidth, bandHeight, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        image.fill(Qt::white);
        QPainter painter(&image);
        canvas.SetPainter(&painter);
        doc.SetScrollOffset(top);
        doc.Paint(canvas, image.rect(), 0, 0, kWidth);
        canvas.SetPainter(nullptr);
        doc.SetScrollOffset(0);
        return image;
    }

    void CompareWithReference(const QImage &image, const QString &suffix = QString())
    {
        const QString reference = FixtureDir() + u'/' + m_page + suffix + u".png"_s;
        const QString fresh = FixtureDir() + u'/' + m_page + suffix + u".new.png"_s;
        if (qEnvironmentVariableIntValue("KORVEX_UPDATE_RENDERS") == 1) {
            ASSERT_TRUE(image.save(reference));
            QFile::remove(fresh);
            return;
        }
        const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
        if (expected.isNull()) {
            image.save(fresh);
            FAIL() << "no reference picture " << reference << "; the render is in " << fresh;
        }
        const int allowed = std::max(16, image.width() * image.height() / 2000);
        const int differing = expected.size() == image.size() ? DifferentPixels(expected, image) : -1;
        if (differing < 0 || differing > allowed) {
            image.save(fresh);
            FAIL() << m_page << suffix << ": " << differing << " pixels differ (size " << image.width() << 'x'
                   << image.height() << ", reference " << expected.width() << 'x' << expected.height()
                   << "); the render is in " << fresh;
        }
        QFile::remove(fresh);
    }

    // The first text section (of any kind) whose text holds what.
    TSection *Find(const QString &what) const
    {
        for (const auto &s : doc.Sections)
            if (auto *section = dynamic_cast<TSection *>(s.get()); section && section->Buff.contains(what))
                return section;
        ADD_FAILURE() << "no section holds " << what;
        return nullptr;
    }
    static QString LineText(const TSection &s, int i)
    {
        const LineRec &l = s.Lines[size_t(i)];
        return s.Buff.mid(l.Start, l.Ln);
    }
    static int LineHeight(const LineRec &l) { return l.SpaceBefore + l.LineHt + l.SpaceAfter; }
    // Document y of the top of line i.
    static int LineTop(const TSection &s, int i)
    {
        int y = s.YValue;
        for (int k = 0; k < i; ++k)
            y += LineHeight(s.Lines[size_t(k)]);
        return y;
    }
    // Width of the text of line i without its trailing spaces (text only: these lines hold no images).
    int LineWidth(const TSection &s, int i)
    {
        const LineRec &l = s.Lines[size_t(i)];
        int end = l.Start + l.Ln;
        while (end > l.Start && s.Buff.at(end - 1) == u' ')
            --end;
        int width = 0;
        for (int p = l.Start; p < end;) {
            const int stop = std::min(end, p + s.CharsToNextRun(p));
            width += canvas.TextWidth(s.FontObjAt(p)->TheFont.Font, QStringView(s.Buff).mid(p, stop - p));
            p = stop;
        }
        return width;
    }
    // The run in force at the first character of what inside s.
    const TFontObj &RunOf(const TSection &s, const QString &what) const
    {
        const qsizetype at = s.Buff.indexOf(what);
        EXPECT_GE(at, 0) << what;
        return *s.FontObjAt(int(std::max<qsizetype>(at, 0)));
    }
    // The link under the middle of the first character of what (the section must have been painted).
    QString LinkAt(TSection &s, const QString &what)
    {
        const int at = int(s.Buff.indexOf(what));
        int y = 0, x = 0;
        if (!s.PointOfPosition(canvas, s.StartCurs + at, y, x))
            return u"(no position)"_s;
        TUrlTarget target;
        if (!s.HotSpotAt(canvas, x + 3, target, y - s.YValue + 3))
            return QString();
        return target.Url;
    }
    // Pixels in a rectangle of the picture that are not background white.
    static int Ink(const QImage &image, const QRect &rect, std::function<bool(QRgb)> match = {})
    {
        int count = 0;
        const QRect r = rect.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (match ? match(c) : qGray(c) < 200)
                    ++count;
            }
        return count;
    }

    TQtContainer canvas;
    TQtImageCodecs codecs;
    TSectionList doc{&canvas, &codecs};
    TAnchorNameList anchors;
    THtmlParser parser;
    int height = 0;
    int needed = 0;

private:
    QString m_page;
};

TEST_F(RenderPage, HeadingsParagraphsAndLinks)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"01-headings"_s));
    const QImage image = Render();

    // Headings get their numerators, bold, and lines that shrink from level 1 to level 6.
    const QStringList headings{u"Heading one"_s, u"Centred heading two"_s, u"Heading three"_s,
                               u"Heading four"_s, u"Heading five"_s, u"Heading six"_s};
    const int numerators[] = {24, 18, 15, 12, 10, 8};
    int previousHeight = 1000, previousTop = -1;
    for (int i = 0; i < headings.size(); ++i) {
        TSection *h = Find(headings[i]);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->Fonts.front()->TheFont.NumSize, numerators[i]) << headings[i];
        EXPECT_TRUE(h->Fonts.front()->TheFont.Font.bold()) << headings[i];
        ASSERT_EQ(h->Lines.size(), 1u) << headings[i];
        EXPECT_LT(h->Lines[0].LineHt, previousHeight) << headings[i];
        EXPECT_GT(h->YValue, previousTop) << headings[i];
        previousHeight = h->Lines[0].LineHt;
        previousTop = h->YValue;
    }

    // The first paragraph breaks into two lines at the left margin, one under the other.
    TSection *first = Find(u"The first paragraph"_s);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->Lines.size(), 2u);
    EXPECT_EQ(first->Lines[0].LineIndent, 0);
    EXPECT_EQ(first->Lines[1].LineIndent, 0);
    EXPECT_EQ(LineTop(*first, 1), LineTop(*first, 0) + first->Lines[0].LineHt);
    EXPECT_LE(LineWidth(*first, 0), kWidth);
    EXPECT_TRUE(LineText(*first, 0).endsWith(u' '));

    // Centred lines sit in the middle, the right-aligned one ends at the right margin.
    for (const QString &centred : {u"Centred heading two"_s, u"Centred text under the rule"_s}) {
        TSection *s = Find(centred);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->Lines[0].LineIndent + LineWidth(*s, 0) / 2.0, kWidth / 2.0, 1.0) << centred;
    }
    TSection *right = Find(u"A right-aligned paragraph."_s);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->Lines[0].LineIndent + LineWidth(*right, 0), kWidth);

    // The link keeps the letter case of its address, and its words are underlined in the link colour.
    TSection *linked = Find(u"link to the Next Page"_s);
    ASSERT_TRUE(linked);
    EXPECT_EQ(LinkAt(*linked, u"Next Page"_s), u"Next-Page.HTM"_s);
    EXPECT_EQ(LinkAt(*linked, u"Text with"_s), QString());
    const TFontObj &run = RunOf(*linked, u"link to"_s);
    EXPECT_TRUE(run.TheFont.Font.underline());
    EXPECT_EQ(run.TheFont.Color, doc.LinkColor);
    int y = 0, x = 0;
    ASSERT_TRUE(linked->PointOfPosition(canvas, linked->StartCurs + int(linked->Buff.indexOf(u"link to"_s)), y, x));
    const auto blue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100; };
    EXPECT_GT(Ink(image, QRect(x, y, 60, linked->Lines[0].LineHt), blue), 20);

    CompareWithReference(image);
}

TEST_F(RenderPage, ListsIndentAndNumber)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"02-lists"_s));
    const QImage image = Render();

    const struct {
        QString text;
        int indent;
    } rows[] = {
        {u"Lists of every kind"_s, 0},      {u"First bullet"_s, 35},
        {u"Seventh item"_s, 70},            {u"Eighth item"_s, 70},
        {u"Third level bullet"_s, 105},     {u"Third bullet after"_s, 35},
        {u"Term"_s, 0},                     {u"Definition of the term"_s, 35},
        {u"A plain item"_s, 35},            {u"Back at the margin."_s, 0},
    };
    for (const auto &row : rows) {
        TSection *s = Find(row.text);
        ASSERT_TRUE(s);
        ASSERT_FALSE(s->Lines.empty()) << row.text;
        EXPECT_EQ(s->Lines[0].LineIndent, row.indent) << row.text;
    }
    TSection *seventh = Find(u"Seventh item"_s);
    ASSERT_TRUE(seventh);
    EXPECT_EQ(seventh->ListNumb, 7);
    EXPECT_EQ(Find(u"Eighth item"_s)->ListNumb, 8);

    // The number ends 5 pixels left of the item's text; nothing is drawn in those 5 pixels.
    const LineRec &line = seventh->Lines[0];
    const int numberWidth = canvas.TextWidth(seventh->BulletFont.Font, u"7.");
    const auto band = [&](int left, int right) {
        return QRect(QPoint(left, line.DrawY), QPoint(right, line.DrawY + line.LineHt - 1));
    };
    EXPECT_GT(Ink(image, band(70 - 5 - numberWidth, 70 - 5 - 1)), 10);
    EXPECT_EQ(Ink(image, band(70 - 4, 70 - 2)), 0);

    // Bullets sit 8 pixels left of the text, navy at the first level; the plain item has none.
    const auto navy = [](QRgb c) { return qBlue(c) > 90 && qGreen(c) < 60 && qRed(c) < 60; };
    const auto bulletBox = [&](const TSection &s) {
        const LineRec &l = s.Lines[0];
        return QRect(s.LfMargin - 8 - 3, l.DrawY, 7, l.LineHt);
    };
    EXPECT_GT(Ink(image, bulletBox(*Find(u"First bullet"_s)), navy), 5);
    EXPECT_EQ(Ink(image, bulletBox(*Find(u"A plain item"_s))), 0);

    CompareWithReference(image);
}

TEST_F(RenderPage, PreformattedLinesAreNeverBroken)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"03-pre"_s));
    const QImage image = Render();

    QStringList preLines;
    for (const auto &s : doc.Sections)
        if (auto *pre = dynamic_cast<TPreFormated *>(s.get())) {
            EXPECT_EQ(pre->Lines.size(), 1u) << pre->Buff;
            EXPECT_EQ(pre->Fonts.front()->TheFont.Font.family(), u"Liberation Mono"_s);
            preLines << pre->Buff;
        }
    // A tab is one space, spaces are kept, a BR at a line's end gives one break. The line ends right
    // after the start tag and before the end tag make lines of their own (one space each).
    EXPECT_EQ(preLines, (QStringList{u" "_s, u"int main()"_s, u"{"_s, u" return 0; /* a tab is one space */"_s,
                                     u"    indented    by   spaces"_s,
                                     u"A line of preformatted text far longer than the six hundred pixels of the "
                                     u"render, which must never be broken into two lines."_s,
                                     u"Before a break"_s, u"after the break"_s, u" "_s}));
    // The long line raises the width the document needs beyond the window.
    TSection *longLine = Find(u"far longer"_s);
    ASSERT_TRUE(longLine);
    EXPECT_GT(needed, kWidth);
    EXPECT_EQ(needed, LineWidth(*longLine, 0));
    // Lines of one PRE element follow each other without space between them.
    TSection *before = Find(u"Before a break"_s), *after = Find(u"after the break"_s);
    EXPECT_EQ(after->YValue, before->YValue + before->SectionHeight);
    // The long line is drawn up to the window's right edge.
    EXPECT_GT(Ink(image, QRect(kWidth - 40, longLine->Lines[0].DrawY, 40, longLine->Lines[0].LineHt)), 10);

    CompareWithReference(image);
}

TEST_F(RenderPage, FloatingImagesAndClear)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"04-floats"_s));
    const QImage image = Render();

    // The left float: read from a file whose name has capitals, at the margin; the paragraph's lines
    // start right of it by its width and its horizontal space until they pass its bottom.
    TSection *first = Find(u"The paragraph starts beside"_s);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->Images.size(), 1u);
    const TImageObj &tall = *first->Images.front();
    EXPECT_EQ(tall.ImageWidth, 40);
    EXPECT_EQ(tall.ImageHeight, 60);
    EXPECT_FALSE(tall.ErrorImage);
    EXPECT_EQ(tall.Indent, 0);
    EXPECT_EQ(first->Buff.indexOf(u"The paragraph"_s), 1) << "the space after the float is dropped";
    ASSERT_GE(first->Lines.size(), 5u);
    bool sawFullWidth = false;
    for (int i = 0; i < int(first->Lines.size()); ++i) {
        const int top = LineTop(*first, i);
        const int expected = top <= first->YValue + 60 ? 46 : 0;
        EXPECT_EQ(first->Lines[size_t(i)].LineIndent, expected) << "line " << i;
        sawFullWidth = sawFullWidth || expected == 0;
    }
    EXPECT_TRUE(sawFullWidth);
    const auto blue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 80; };
    EXPECT_EQ(Ink(image, QRect(0, first->YValue, 40, 60), blue), 40 * 60 - 24 * 44);

    // The right float comes after text: it goes below the line that holds it, at the right margin.
    TSection *second = Find(u"Text first, then a right float"_s);
    ASSERT_TRUE(second);
    const TImageObj &wide = *second->Images.front();
    EXPECT_EQ(wide.Indent, kWidth - 40);
    const int holder = int(std::find_if(second->Lines.begin(), second->Lines.end(), [&](const LineRec &l) {
                               return l.Start <= wide.Pos && wide.Pos < l.Start + l.Ln;
                           }) - second->Lines.begin());
    ASSERT_LT(holder, int(second->Lines.size()));
    const int floatTop = LineTop(*second, holder) + LineHeight(second->Lines[size_t(holder)]);
    EXPECT_EQ(wide.DrawY, floatTop);
    // The next line makes room for it.
    ASSERT_GT(int(second->Lines.size()), holder + 1);
    EXPECT_LE(second->Lines[size_t(holder + 1)].LineIndent + LineWidth(*second, holder + 1), kWidth - 40 - 5);

    // BR CLEAR=ALL moves the next line below the float; a clear without floats moves nothing.
    TSection *cleared = Find(u"After a clear"_s);
    ASSERT_TRUE(cleared);
    EXPECT_GT(cleared->Lines[0].SpaceBefore, 0);
    EXPECT_EQ(LineTop(*cleared, 0) + cleared->Lines[0].SpaceBefore, floatTop + 60 + 1);
    TSection *unmoved = Find(u"A clear without floats"_s);
    ASSERT_TRUE(unmoved);
    EXPECT_EQ(unmoved->Lines[0].SpaceBefore, 0);

    // The inline picture stands on the baseline and makes its line taller.
    TSection *inlined = Find(u"An inline picture"_s);
    ASSERT_TRUE(inlined);
    const TImageObj &onLine = *inlined->Images.front();
    const LineRec &line = inlined->Lines[0];
    EXPECT_GT(line.SpaceBefore, 0);
    EXPECT_EQ(onLine.DrawY + onLine.ObjHeight, line.DrawY + line.LineHt - line.Descent);

    CompareWithReference(image);
}

TEST_F(RenderPage, FontsSizesAndColours)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"05-fonts"_s));
    const QImage image = Render();

    const struct {
        QString text;
        int numerator;
    } sizes[] = {
        {u"size one"_s, 8}, {u"size three"_s, 12}, {u"size five"_s, 18}, {u"size seven"_s, 36},
        {u"big"_s, 14},     {u"small"_s, 10},      {u"plus two"_s, 18},  {u"minus one"_s, 10},
    };
    for (const auto &row : sizes) {
        TSection *s = Find(row.text);
        ASSERT_TRUE(s) << row.text;
        EXPECT_EQ(RunOf(*s, row.text).TheFont.NumSize, row.numerator) << row.text;
    }
    // Subscripts and superscripts take three quarters of the size.
    TSection *scripts = Find(u"H2O"_s);
    ASSERT_TRUE(scripts);
    const TFontObj &sub = *scripts->FontObjAt(int(scripts->Buff.indexOf(u"H2O"_s)) + 1);
    const TFontObj &sup = *scripts->FontObjAt(int(scripts->Buff.indexOf(u"mc2"_s)) + 2);
    EXPECT_EQ(sub.SScript, 1);
    EXPECT_EQ(sub.TheFont.NumSize, 9);
    EXPECT_EQ(sup.SScript, 2);
    EXPECT_EQ(sup.TheFont.NumSize, 9);
    EXPECT_EQ(RunOf(*scripts, u"O and"_s).SScript, 0);

    TSection *colours = Find(u"red"_s);
    ASSERT_TRUE(colours);
    EXPECT_EQ(RunOf(*colours, u"red"_s).TheFont.Color, QColor(0xff, 0, 0));
    EXPECT_EQ(RunOf(*colours, u"green"_s).TheFont.Color, QColor(0, 0x80, 0));
    EXPECT_EQ(RunOf(*colours, u"navy"_s).TheFont.Color, QColor(0, 0, 0x80));
    EXPECT_EQ(RunOf(*colours, u"Liberation Sans face"_s).TheFont.Font.family(), u"Liberation Sans"_s);
    EXPECT_TRUE(RunOf(*colours, u"teletype"_s).TheFont.Fixed);
    EXPECT_EQ(RunOf(*colours, u"teletype"_s).TheFont.Font.family(), u"Liberation Mono"_s);

    // BODY TEXT and LINK.
    TSection *styles = Find(u"both styles"_s);
    ASSERT_TRUE(styles);
    EXPECT_EQ(RunOf(*styles, u"bold"_s).TheFont.Color, QColor(0x20, 0x20, 0x20));
    EXPECT_TRUE(RunOf(*styles, u"both styles"_s).TheFont.Font.bold());
    EXPECT_TRUE(RunOf(*styles, u"both styles"_s).TheFont.Font.italic());
    EXPECT_TRUE(RunOf(*styles, u"underline"_s).TheFont.Font.underline());
    TSection *linked = Find(u"link in mixed case"_s);
    ASSERT_TRUE(linked);
    EXPECT_EQ(RunOf(*linked, u"link in"_s).TheFont.Color, QColor(0, 0, 0xc0));
    EXPECT_EQ(LinkAt(*linked, u"mixed"_s), u"Docs/Guide.HTM"_s);

    // Larger sizes make taller lines; the red word is drawn in red.
    TSection *sizesLine = Find(u"size one"_s);
    EXPECT_GT(sizesLine->Lines[0].LineHt, Find(u"red"_s)->Lines[0].LineHt);
    int y = 0, x = 0;
    ASSERT_TRUE(colours->PointOfPosition(canvas, colours->StartCurs, y, x));
    const auto red = [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; };
    EXPECT_GT(Ink(image, QRect(x, y, canvas.TextWidth(RunOf(*colours, u"red"_s).TheFont.Font, u"red"), colours->Lines[0].LineHt), red), 10);

    CompareWithReference(image);
}

TEST_F(RenderPage, LongParagraphIsLaidOutWhole)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"06-long"_s));
    TSection *s = Find(u"THE-END-MARK"_s);
    ASSERT_TRUE(s);
    EXPECT_GT(s->Len, 20000);
    EXPECT_TRUE(s->Buff.startsWith(u"w00001 w00002"_s));
    EXPECT_TRUE(s->Buff.trimmed().endsWith(u"w03600 THE-END-MARK"_s));
    // Every character is on exactly one line, each line ends at a word's end and fits the width.
    int next = 0;
    for (int i = 0; i < int(s->Lines.size()); ++i) {
        const LineRec &l = s->Lines[size_t(i)];
        EXPECT_EQ(l.Start, next) << "line " << i;
        next = l.Start + l.Ln;
        EXPECT_EQ(l.LineIndent, 0);
        EXPECT_LE(LineWidth(*s, i), kWidth) << "line " << i;
        if (i + 1 < int(s->Lines.size())) {
            EXPECT_EQ(s->Buff.at(next - 1), u' ') << "line " << i;
            // The next word would not have fitted.
            const int wordEnd = int(s->Buff.indexOf(u' ', next));
            const QString longer = s->Buff.mid(l.Start, (wordEnd < 0 ? s->Len : wordEnd) - l.Start);
            EXPECT_GT(canvas.TextWidth(s->Fonts.front()->TheFont.Font, longer), kWidth) << "line " << i;
        }
    }
    EXPECT_EQ(next, s->Len);
    EXPECT_GT(s->Lines.size(), 100u);
    TSection *after = Find(u"After the long paragraph."_s);
    ASSERT_TRUE(after);
    EXPECT_GT(after->YValue, s->YValue + s->SectionHeight);

    // The end of the paragraph, painted scrolled to it.
    const int bandTop = s->YValue + s->SectionHeight - 120;
    const QImage image = Render(bandTop, 200);
    const LineRec &last = s->Lines.back();
    EXPECT_EQ(last.DrawY, s->YValue + s->SectionHeight - last.LineHt - bandTop);
    EXPECT_GT(Ink(image, QRect(0, last.DrawY, kWidth, last.LineHt)), 50);
    CompareWithReference(image, u"-end"_s);
}

TEST_F(RenderPage, Windows1252PageByItsCharset)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"07-cp1252"_s));
    EXPECT_EQ(parser.Title, u"Windows-1252"_s);
    TSection *s = Find(u"Caf"_s);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Buff.trimmed(), u"Café naïve “quoted” € 5 – dash … and ½ half"_s);
    TSection *refs = Find(u"é € é"_s);
    EXPECT_TRUE(refs);
    CompareWithReference(Render());
}

TEST_F(RenderPage, Utf8PageAndCharacterReferences)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"08-utf8"_s));
    // Literal UTF-8, named entities, decimal and hexadecimal references all give the same text.
    const QString expected = u"café € “quoted” — Ω"_s;
    for (const QString &label : {u"Literal: "_s, u"Named: "_s, u"Decimal: "_s, u"Hex: "_s}) {
        TSection *s = Find(label);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Buff.mid(label.size()).trimmed(), expected) << label;
    }
    // 128-159 as Windows-1252, no character gives U+FFFD, unknown names stay as written.
    TSection *rest = Find(u"Windows range"_s);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->Buff.trimmed(), u"Windows range: – ’ €; invalid: \uFFFD \uFFFD kept: &bogus; &lt; 3 × 4 ÷ 2"_s);
    CompareWithReference(Render());
}

TEST_F(RenderPage, Tables)
{
    if (kTablesPending)
        GTEST_SKIP() << "table layout is not in place yet";
    const auto tableOf = [this]() -> TSectionBase * {
        for (const auto &s : doc.Sections)
            if (s->KindName() == u"Table"_s)
                return s.get();
        ADD_FAILURE() << "no table";
        return nullptr;
    };
    // The rightmost column with ink in a band of the picture.
    const auto rightEdge = [](const QImage &image, int top, int bottom) {
        for (int x = image.width() - 1; x >= 0; --x)
            for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y)
                if (qGray(image.pixel(x, y)) < 230)
                    return x;
        return -1;
    };
    {
        SCOPED_TRACE("09-table");
        ASSERT_NO_FATAL_FAILURE(Load(u"09-table"_s));
        const QImage image = Render();
        TSectionBase *table = tableOf();
        ASSERT_TRUE(table);
        TSection *before = Find(u"A table with borders"_s), *after = Find(u"After the table."_s);
        ASSERT_TRUE(before && after);
        EXPECT_GE(table->YValue, before->YValue + before->SectionHeight);
        EXPECT_GE(after->YValue, table->YValue + table->SectionHeight);
        // WIDTH=500: the table's outer frame ends at its 500th pixel (give or take the frame's own pixel).
        EXPECT_NEAR(rightEdge(image, table->YValue, table->YValue + table->SectionHeight), 499, 1);
        CompareWithReference(image);
    }
    {
        SCOPED_TRACE("10-nested-table");
        doc.Clear();
        anchors.clear();
        ASSERT_NO_FATAL_FAILURE(Load(u"10-nested-table"_s));
        const QImage image = Render();
        TSectionBase *table = tableOf();
        ASSERT_TRUE(table);
        TSection *after = Find(u"After the nested tables."_s);
        ASSERT_TRUE(after);
        EXPECT_GE(after->YValue, table->YValue + table->SectionHeight);
        // The silver cell's background is painted.
        const auto silver = [](QRgb c) { return qRed(c) == 0xC0 && qGreen(c) == 0xC0 && qBlue(c) == 0xC0; };
        EXPECT_GT(Ink(image, image.rect(), silver), 200);
        CompareWithReference(image);
    }
}

TEST_F(RenderPage, ScriptAndStyleTextIsNotShown)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"11-script"_s));
    EXPECT_EQ(parser.Title, u"Scripts and styles"_s);
    for (const auto &s : doc.Sections) {
        if (auto *section = dynamic_cast<TSection *>(s.get())) {
            for (const QString &code : {u"font-family"_s, u"function"_s, u"not a cell"_s, u"hidden"_s, u"-->"_s})
                EXPECT_FALSE(section->Buff.contains(code)) << section->Buff.toStdString();
        }
    }
    TSection *heading = Find(u"Links above the script"_s), *shown = Find(u"Shown because no script runs."_s);
    ASSERT_TRUE(heading && shown);
    // The heading is the first thing on the page.
    EXPECT_LT(heading->YValue, 40);
    CompareWithReference(Render());
}

TEST_F(RenderPage, PreformattedLineStaysInItsCell)
{
    ASSERT_NO_FATAL_FAILURE(Load(u"12-pre-in-cell"_s));
    const QImage image = Render();
    ThtmlTable *table = nullptr;
    for (const auto &s : doc.Sections)
        if (auto *t = dynamic_cast<ThtmlTable *>(s.get()))
            table = t;
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Rows.size(), 1u);
    ASSERT_EQ(table->Rows[0].size(), 2u);
    TCellObj &left = *table->Rows[0][0];
    TSection *longLine = nullptr;
    for (int i = 0; i < left.Cell.Count(); ++i)
        if (auto *s = dynamic_cast<TSection *>(left.Cell.Section(i)); s && s->Buff.contains(u"far longer"_s))
            longLine = s;
    ASSERT_TRUE(longLine);
    // The long line is wider than its cell, and nothing of it is drawn in the next cell.
    const int nextCellLeft = table->BodyX + left.Wd;
    EXPECT_GT(longLine->Lines[0].DrawX + LineWidth(*longLine, 0), nextCellLeft + 50);
    const QRect band(nextCellLeft + 6, longLine->YValue + 1, table->BodyWidth - left.Wd - 12,
                     longLine->SectionHeight - 2);
    EXPECT_EQ(Ink(image, band), 0);
    // The first characters of the line are drawn in their own cell.
    EXPECT_GT(Ink(image, QRect(longLine->Lines[0].DrawX, band.top(), 60, band.height())), 20);
    CompareWithReference(image);
}

} // namespace
