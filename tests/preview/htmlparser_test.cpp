/*
 * Runs pages through THtmlParser and checks the section list it builds. ParseBuffer fills the
 * TSectionList and the anchor list of a Parsed, and Outline turns the sections into one line of
 * text, going down into table cells, so that a rule of the reader is a row with a page and an
 * outline. Fonts, links, forms, image maps and table attributes are read from the built objects
 * instead. The golden test compares full dumps with files on disk, and the frame set tests hand
 * the reader a RecordingFrameSet that logs the calls it gets.
 */
#include "common/testsupport.h"
#include "preview/htmlform.h"
#include "preview/htmlparser.h"
#include "preview/htmltables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString Shown(const QString &text)
{
    QString s = text;
    s.replace(ImagePlaceholder, u"[img]"_s);
    s.replace(ControlPlaceholder, u"[ctl]"_s);
    return s;
}

// A compact outline of a cell: one word per section, tables with their rows in brackets.
QString Outline(const TCell &cell)
{
    QStringList parts;
    for (int i = 0; i < cell.Count(); ++i) {
        const TSectionBase *s = cell.Section(i);
        // Cells go through the same function again, so a table inside a cell comes out nested.
        // Cells are joined by a slash within the brackets of their row, rows by a blank.
        if (auto *t = dynamic_cast<const ThtmlTable *>(s)) {
            QStringList rows;
            for (const auto &row : t->Rows) {
                QStringList cells;
                for (const auto &c : row)
                    cells << Outline(c->Cell);
                rows << u"["_s + cells.join(u" / "_s) + u"]"_s;
            }
            QString caption;
            if (t->Caption)
                caption = (t->CaptionBottom ? u"cap-bottom{"_s : u"cap{"_s) + Outline(*t->Caption) + u"} "_s;
            parts << u"Table{"_s + caption + rows.join(u" "_s) + u"}"_s;
        } else if (auto *sec = dynamic_cast<const TSection *>(s)) {
            // The word is built in parts: kind, list number, level, alignment, clear value, text.
            // OL3.1"a" is item 3 at level 1, and S0cclear1"x" is a plain section at level 0,
            // centred, with ClearAttr 1. The casts look for the special kinds and leave S when
            // none fits.
            QString kind = u"S"_s;
            if (dynamic_cast<const TPreFormated *>(s))
                kind = u"Pre"_s;
            else if (auto *o = dynamic_cast<const TOListItem *>(s))
                kind = u"OL"_s + QString::number(o->ListNumb) + u'.';
            else if (dynamic_cast<const TDListItem *>(s))
                kind = u"DL"_s;
            else if (auto *u = dynamic_cast<const TUListItem *>(s))
                kind = u->Plain ? u"LIplain"_s : u"LI"_s;
            kind += QString::number(sec->Level);
            if (sec->Justify == TSection::Centered)
                kind += u'c';
            else if (sec->Justify == TSection::Right)
                kind += u'r';
            if (sec->ClearAttr)
                kind += u"clear"_s + QString::number(sec->ClearAttr);
            parts << kind + u'"' + Shown(sec->Buff) + u'"';
        } else if (auto *h = dynamic_cast<const THeadingSpace *>(s)) {
            parts << u"H"_s + QString::number(h->HeadingSize);
        } else if (dynamic_cast<const TParagraphSpace *>(s)) {
            parts << u"P"_s;
        } else if (dynamic_cast<const THorzLine *>(s)) {
            parts << u"HR"_s;
        } else {
            parts << s->KindName();
        }
    }
    return parts.join(u' ');
}

// Whether some section of the cell, or of a table inside it, holds the text.
bool HoldsText(const TCell &cell, const QString &text)
{
    // The text must lie within one section to be found. Tables are searched cell by cell through a
    // call of the same function; captions are left out.
    for (int i = 0; i < cell.Count(); ++i) {
        const TSectionBase *s = cell.Section(i);
        if (auto *sec = dynamic_cast<const TSection *>(s); sec && sec->Buff.contains(text))
            return true;
        if (auto *t = dynamic_cast<const ThtmlTable *>(s))
            for (const auto &row : t->Rows)
                for (const auto &c : row)
                    if (HoldsText(c->Cell, text))
                        return true;
    }
    return false;
}

// doc takes the address of canvas when it is constructed, so canvas has to be declared before it.
// Members are built in this order and destroyed in reverse, which keeps the canvas alive as long
// as the list.
struct Parsed {
    TFixedContainer canvas;
    TSectionList doc{&canvas};
    TAnchorNameList anchors;
    THtmlParser parser;
};

void ParseBuffer(Parsed &p, const QString &html) { p.parser.ReadHTMLBuffer(p.doc, p.anchors, html.toUtf8()); }

// Walks back from the end of the document to the last top-level section with text, because the
// list may end in empty sections or spaces, and gives the font of its final run.
const TFontObj &LastRun(const Parsed &p)
{
    for (int i = p.doc.Count() - 1; i >= 0; --i)
        if (auto *s = dynamic_cast<const TSection *>(p.doc.Section(i)); s && s->Len > 0)
            return *s->Fonts.back();
    // The function returns a reference, so this fallback font must outlive the call, which is why
    // it is static. ADD_FAILURE marks the test as failed and lets it run on.
    static TFontObj none(0, TMyFont(), DefaultContainer());
    ADD_FAILURE() << "no text";
    return none;
}

QString GoldenFolder() { return QStringLiteral(KORVEX_SOURCE_DIR "/tests/preview") + u"/golden"_s; }

// An unreadable file gives an empty string. A dump has at least its title line, so a missing
// golden file shows up as a mismatch.
QString ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Each golden/page_<case>.html is read as a file and its section-list dump compared with
// golden/page_<case>.dump. KORVEX_UPDATE_GOLDEN=1 writes the dumps instead (review them first).
TEST(HtmlParser, GoldenPages)
{
    const QDir dir(GoldenFolder());
    const QStringList pages = dir.entryList({u"page_*.html"_s}, QDir::Files, QDir::Name);
    // Without this check an empty folder would let the loop run zero times and the test pass.
    ASSERT_FALSE(pages.isEmpty()) << dir.path();
    const bool update = qEnvironmentVariableIntValue("KORVEX_UPDATE_GOLDEN") == 1;
    for (const QString &file : pages) {
        Parsed p;
        p.parser.ReadHTMLFile(p.doc, p.anchors, dir.filePath(file));
        QString dump = p.doc.Dump();
        // Title, base, target and anchors are kept in the reader and the anchor list, outside the
        // document, so they are added below its dump and compared along with it.
        dump += u"title="_s + p.parser.Title + u" base="_s + p.parser.Base + u" target="_s + p.parser.BaseTarget
                + u'\n';
        for (const auto &[name, section] : p.anchors)
            dump += u"anchor "_s + name + u'\n';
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

// One row per rule of the reader: the page and the outline of the document it gives.
TEST(HtmlParser, OutlineCases)
{
    struct Case {
        const char *name;
        QString html;
        QString outline;
    };
    // Many outlines begin with S0"": the section open at the start of the page is kept, empty,
    // when a tag such as P, HR or TABLE comes before the first text. Paragraph tags do not add up,
    // so the first row gives that empty section, a single P and the centred text. In the row with
    // the inner list, the UL end tag closes the OL as well, and the next item is again LI1.
    const Case cases[] = {
        {"paragraph tags in a row give one space", u"<p><p></p><p align=center>Hi"_s, u"S0\"\" P S0c\"Hi\""_s},
        {"P end uses the justification in force", u"<center>a</p>b</center>c"_s,
         u"S0\"\" S0c\"a\" P S0c\"b\" S0\"c\""_s},
        {"BODY discards text before it", u"lost<body text=red>kept"_s, u"S0\"kept\""_s},
        {"second BODY is ignored", u"<hr>x<body bgcolor=red>y"_s, u"S0\"\" HR S0\"xy\""_s},
        {"text after the BODY end is not read", u"a</body>b<p>c"_s, u"S0\"a\""_s},
        {"BR keeps alignment and an empty line keeps its height", u"<center><br clear=left>x"_s,
         u"S0\"\" S0c\" \" S0cclear1\"x\""_s},
        {"headings", u"<h1 align=right>T</h1>x<h7>y"_s, u"S0\"\" H1 S0r\"T\" H1 S0\"x\" H0 S0\"y\""_s},
        {"ADDRESS", u"<address>me</address>x"_s, u"S0\"\" S0\"me\" S0\"x\""_s},
        {"PAGE and HR", u"a<page>b<hr>c"_s, u"S0\"a\" Page S0\"b\" HR S0\"c\""_s},
        {"numbered list from START", u"<hr><ol start=3><li>a<li><p>b</ol>c"_s,
         u"S0\"\" HR OL3.1\"a\" OL4.1\"b\" S0\"c\""_s},
        {"negative START counts from 1", u"<hr><ol start=-4><li>a</ol>"_s, u"S0\"\" HR OL1.1\"a\""_s},
        {"text before the first item stands at the list depth", u"<hr><ul>x<li>y</ul>"_s,
         u"S0\"\" HR S1\"x\" LI1\"y\""_s},
        {"plain UL", u"<hr><ul plain><li>a</ul>"_s, u"S0\"\" HR LIplain1\"a\""_s},
        {"inner list ends at the outer end tag; the outer goes on", u"<hr><ul><li>a<ol><li>b</ul><li>c</ul>"_s,
         u"S0\"\" HR LI1\"a\" OL1.2\"b\" LI1\"c\""_s},
        {"definition lists", u"<hr><dl><dt>term<dd>def</dl>"_s, u"S0\"\" HR DL0\"term\" DL1\"def\""_s},
        {"BLOCKQUOTE indents", u"a<blockquote>q</blockquote>b"_s, u"S0\"a\" S1\"q\" S0\"b\""_s},
        {"list tags outside lists and cell tags outside tables are ignored",
         u"a<li>b<dd>c<td>d<tr>e<caption>f</td>g"_s, u"S0\"abcdefg\""_s},
        {"PRE lines, tab, BR at a line end, table tags dropped",
         u"<pre>a\tb<br>\nc<table><td>d</table>\n</pre>x"_s, u"S0\"\" Pre0\"a b\" Pre0\"cd\" Pre0\" \" S0\"x\""_s},
        {"PRE keeps references and stray characters", u"<pre>&lt;x&gt; > y</pre>"_s,
         u"S0\"\" Pre0\"<x> > y\""_s},
        {"table cells and rows", u"<table><tr><td>a<td>b<tr><th>c</table>x"_s,
         u"S0\"\" Table{[S0\"a\" / S0\"b\"] [S0c\"c\"]} S0\"x\""_s},
        {"text between cells goes in front of the table", u"<table><tr>x<td>a</td>y<td>b</table>"_s,
         u"S0\"\" S0\"x\" S0\"y\" Table{[S0\"a\" / S0\"b\"]}"_s},
        {"blanks between rows and cells stay out of the flow",
         u"<table>\n<tr>\n <td>a</td>\n<td>b</td> \n</tr>\n<tr><td>c</td></tr>\n</table>"_s,
         u"S0\"\" Table{[S0\"a\" / S0\"b\"] [S0\"c\"]}"_s},
        {"nested table", u"<table><td>a<table><td>b</table>c</table>"_s,
         u"S0\"\" Table{[S0\"a\" Table{[S0\"b\"]} S0\"c\"]}"_s},
        {"caption above and below", u"<table><caption align=bottom>cap</caption><td>a</table>"_s,
         u"S0\"\" Table{cap-bottom{S0c\"cap\"} [S0\"a\"]}"_s},
        {"cell and row alignment", u"<table><tr align=right><td>a<td align=center>b<tr><th align=left>c</table>"_s,
         u"S0\"\" Table{[S0r\"a\" / S0c\"b\"] [S0\"c\"]}"_s},
        {"table end at the end of input", u"<table><td>a"_s, u"S0\"\" Table{[S0\"a\"]}"_s},
        {"list inside a cell ends at the next cell", u"<table><td><ul><li>a<td>b</table>"_s,
         u"S0\"\" Table{[LI1\"a\" / S0\"b\"]}"_s},
        {"images and controls are placeholders", u"a<img src=x.gif><input><input type=hidden>"_s,
         u"S0\"a[img][ctl]\""_s},
    };
    for (const Case &c : cases) {
        Parsed p;
        ParseBuffer(p, c.html);
        EXPECT_EQ(Outline(p.doc), c.outline) << c.name;
    }
}

TEST(HtmlParser, TableCellsAndStyleRestored)
{
    Parsed p;
    ParseBuffer(p, u"<i><table><tr valign=top><th>h<td valign=bottom>d</table>x"_s);
    // Section 0 is the empty section in front of the table, as in the table rows of the outline
    // cases.
    auto *table = dynamic_cast<ThtmlTable *>(p.doc.Section(1));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Rows.size(), 1u);
    ASSERT_EQ(table->Rows[0].size(), 2u);
    EXPECT_TRUE(table->Rows[0][0]->Header);
    // VAlign is 0 for top, which the first cell takes from its row, and 2 for bottom, which the
    // second cell sets for itself over the row's value.
    EXPECT_EQ(table->Rows[0][0]->VAlign, 0);
    EXPECT_EQ(table->Rows[0][1]->VAlign, 2);
    auto *header = dynamic_cast<TSection *>(table->Rows[0][0]->Cell.Section(0));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->Fonts.front()->TheFont.Font.bold());
    // After the table: bold from TH is gone, italic from before the table is back.
    const TFontObj &after = LastRun(p);
    EXPECT_FALSE(after.TheFont.Font.bold());
    EXPECT_TRUE(after.TheFont.Font.italic());
}

// Font sizes: the numerator of the run that holds "x".
TEST(HtmlParser, FontSizes)
{
    struct Case {
        QString html;
        int numerator;
        bool fixed;
    };
    // The rows fit steps 1 to 7 of 8, 10, 12, 14, 18, 24 and 36, with step 3 as the default. A
    // signed size counts from the base: BASEFONT 5 and +1 give step 6, which is 24. Results
    // outside the range are held at its ends, so +9 gives 36 and 0 gives 8. Fixed fonts have
    // smaller numbers of their own: 7 at step 1, 10 by default, 30 at step 7.
    const Case cases[] = {
        {u"x"_s, 12, false},
        {u"<font size=+1>x"_s, 14, false},
        {u"<font size=\"-1\">x"_s, 10, false},
        {u"<font size=+9>x"_s, 36, false},
        {u"<font size=0>x"_s, 8, false},
        {u"<basefont size=5><font size=+1>x"_s, 24, false},
        {u"<font size=7><big>x"_s, 36, false},   // BIG at the largest step changes nothing
        {u"<font size=1><small>x"_s, 8, false},  // nor SMALL at the smallest
        {u"<big><big>x"_s, 18, false},
        {u"<font size=6><small>x"_s, 18, false},
        {u"<font size=5>a</font>x"_s, 12, false},
        {u"<tt>x"_s, 10, true},
        {u"<h2>x"_s, 18, false},
        {u"<pre>x"_s, 10, true},
        {u"<pre><font size=1>x"_s, 7, true},
        {u"<pre><font size=7>x"_s, 30, true},
        {u"<font color=red>x"_s, 12, false},
    };
    for (const Case &c : cases) {
        Parsed p;
        ParseBuffer(p, c.html);
        const TFontObj &run = LastRun(p);
        EXPECT_EQ(run.TheFont.NumSize, c.numerator) << c.html.toStdString();
        EXPECT_EQ(run.TheFont.Fixed, c.fixed) << c.html.toStdString();
    }
}

TEST(HtmlParser, FontStackIsBounded)
{
    // Thirty pushes and as many pops: the base font is never popped and the text keeps a font.
    QString html;
    for (int i = 0; i < 30; ++i)
        html += u"<font size=7>"_s;
    html += u"big"_s;
    // There are ten more end tags than start tags. The surplus must leave the default size of 12
    // in force, and B must still work on it afterwards.
    for (int i = 0; i < 40; ++i)
        html += u"</font>"_s;
    html += u"<b>x"_s;
    Parsed p;
    ParseBuffer(p, html);
    const TFontObj &run = LastRun(p);
    EXPECT_EQ(run.TheFont.NumSize, 12);
    EXPECT_TRUE(run.TheFont.Font.bold());
}

TEST(HtmlParser, LinksAndAnchors)
{
    Parsed p;
    ParseBuffer(p, u"<a name=top>a</a><a href=\"p.htm\" target=main>link</a> after"_s);
    // The anchor name top is stored in capitals, and its entry points to the section that holds
    // the text of the A element.
    ASSERT_EQ(p.anchors.size(), 1);
    EXPECT_EQ(p.anchors[0].first, u"TOP"_s);
    auto *s = dynamic_cast<TSection *>(p.doc.Section(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(p.anchors[0].second, s);
    EXPECT_EQ(s->Buff, u"alink after"_s);
    // In "alink after" the positions 1 to 4 are the linked word and 6 to 10 the word after it, so
    // 2 asks for the font inside the link and 7 for the font behind it.
    const TFontObj *link = s->FontObjAt(2);
    EXPECT_EQ(link->UrlTarget.Url, u"p.htm"_s);
    EXPECT_EQ(link->UrlTarget.Target, u"main"_s);
    EXPECT_TRUE(link->TheFont.Font.underline());
    EXPECT_EQ(link->TheFont.Color, p.doc.LinkColor);
    const TFontObj *after = s->FontObjAt(7);
    EXPECT_FALSE(after->UrlTarget.IsLink());
    EXPECT_FALSE(after->TheFont.Font.underline());
}

// Script, style and the like hold raw text: what is in them is neither markup nor page text.
TEST(HtmlParser, RawTextElements)
{
    struct Case {
        const char *name;
        QString html;
        QString outline;
    };
    // An end tag with the longer name "scripts" does not end the script, but one in mixed case
    // with a line end before its closing sign does. XMP stops at its own end tag, PLAINTEXT not
    // even there, so that tag appears as text. LISTING, unlike those two, has the tags inside it
    // read.
    const Case cases[] = {
        {"script text is not shown, markup in it is not read",
         u"a<script type=\"text/javascript\">if (a<b) document.write('<p>x</p><table>');</script>b"_s,
         u"S0\"ab\""_s},
        {"style text is not shown", u"<head><style>p { color: red }</style></head><body>x"_s, u"S0\"x\""_s},
        {"the end tag is found in any case and with blanks before its end",
         u"<SCRIPT>x</scripts></ScRiPt\n>y"_s, u"S0\"y\""_s},
        {"a comment opener inside a script hides nothing after it",
         u"<script><!-- hide(); </script>shown<p>too"_s, u"S0\"shown\" P S0\"too\""_s},
        {"a script never closed takes the rest", u"a<script>b<p>c"_s, u"S0\"a\""_s},
        {"NOSCRIPT content is shown", u"<noscript>no <b>script</b></noscript>"_s, u"S0\"no script\""_s},
        {"IFRAME and NOEMBED fall-back text is not shown", u"<iframe src=x><p>alt</iframe>a<noembed>b</noembed>"_s,
         u"S0\"a\""_s},
        {"XMP shows its text as written", u"<xmp><b>x</b> &amp;\ny</xmp>z"_s,
         u"S0\"\" Pre0\"<b>x</b> &amp;\" Pre0\"y\" S0\"z\""_s},
        {"PLAINTEXT shows the rest as written", u"a<plaintext><p>b</plaintext>"_s,
         u"S0\"a\" Pre0\"<p>b</plaintext>\""_s},
        {"LISTING reads as PRE", u"<listing><b>x</b></listing>y"_s, u"S0\"\" Pre0\"x\" S0\"y\""_s},
        {"inline SVG text is not shown", u"a<svg><text>label</text></svg>b"_s, u"S0\"ab\""_s},
        {"an SVG inside an SVG ends with the outer one",
         u"a<svg><svg><text>x</text></svg><text>y</text></svg>b"_s, u"S0\"ab\""_s},
        {"an empty SVG hides nothing after it", u"a<svg width=1 />b"_s, u"S0\"ab\""_s},
    };
    for (const Case &c : cases) {
        Parsed p;
        ParseBuffer(p, c.html);
        EXPECT_EQ(Outline(p.doc), c.outline) << c.name;
    }

    // The title keeps what looks like markup and reads references.
    Parsed titled;
    ParseBuffer(titled, u"<title>a <b>bold</b> &amp; c</title><p>x"_s);
    EXPECT_EQ(titled.parser.Title, u"a <b>bold</b> & c"_s);
    EXPECT_EQ(Outline(titled.doc), u"S0\"\" P S0\"x\""_s);
}

// DIV and the sectioning elements are blocks: each start and end ends the line, without an empty
// line; DIV's ALIGN holds up to its end.
TEST(HtmlParser, BlockElements)
{
    struct Case {
        const char *name;
        QString html;
        QString outline;
    };
    // Three DIVs opened in a row after x leave no empty sections, just a new one for a. In the
    // list row the DIV does not part the text from the item's marker: a stays in the item's own
    // section, and b follows at level 1 as a plain section. The inner ALIGN=right is undone by its
    // end tag, and centring comes back for c.
    const Case cases[] = {
        {"DIVs in a row", u"<div>a</div><div>b</div>c"_s, u"S0\"a\" S0\"b\" S0\"c\""_s},
        {"nested DIVs give no empty lines", u"x<div><div><div>a</div></div></div><div>b</div>"_s,
         u"S0\"x\" S0\"a\" S0\"b\""_s},
        {"sectioning elements", u"<header>h</header><nav>n</nav><main><article>a<section>s</section></article>"
                                u"<aside>d</aside><figure>f<figcaption>c</figcaption></figure></main><footer>e"_s,
         u"S0\"h\" S0\"n\" S0\"a\" S0\"s\" S0\"d\" S0\"f\" S0\"c\" S0\"e\""_s},
        {"ALIGN holds to the DIV end and nests", u"<div align=center>a<div align=right>b</div>c</div>d"_s,
         u"S0c\"a\" S0r\"b\" S0c\"c\" S0\"d\""_s},
        {"a sectioning element takes no ALIGN", u"<section align=right>a</section>"_s, u"S0\"a\""_s},
        {"a list item keeps its first line", u"<hr><ul><li><div>a</div>b</ul>"_s,
         u"S0\"\" HR LI1\"a\" S1\"b\""_s},
        {"a stray end tag ends the line only", u"a</div>b"_s, u"S0\"a\" S0\"b\""_s},
        {"inline tags stay inline", u"<div><b>a</b> <span>b</span></div>"_s, u"S0\"a b\""_s},
    };
    for (const Case &c : cases) {
        Parsed p;
        ParseBuffer(p, c.html);
        EXPECT_EQ(Outline(p.doc), c.outline) << c.name;
    }
}

// Numbering stops at the largest number instead of wrapping round.
TEST(HtmlParser, ListNumbersSaturate)
{
    Parsed p;
    // 2147483647 is the largest 32-bit int; the second item would need one more, and shows the
    // same number again.
    ParseBuffer(p, u"<hr><ol start=2147483647><li>a<li>b</ol>"_s);
    EXPECT_EQ(Outline(p.doc), u"S0\"\" HR OL2147483647.1\"a\" OL2147483647.1\"b\""_s);
}

TEST(HtmlParser, TitleBaseAndTargetAreResetEachParse)
{
    Parsed p;
    ParseBuffer(p, u"<title>My  page</title><base href=\"http://h/d/\" target=top>x"_s);
    EXPECT_EQ(p.parser.Title, u"My page"_s);
    EXPECT_EQ(p.parser.Base, u"http://h/d/"_s);
    EXPECT_EQ(p.parser.BaseTarget, u"top"_s);
    // The second page goes into a new list but through the same reader, so a title or base left
    // over from the first page would show here.
    TSectionList next(&p.canvas);
    p.parser.ReadHTMLBuffer(next, p.anchors, "plain");
    EXPECT_TRUE(p.parser.Title.isEmpty());
    EXPECT_TRUE(p.parser.Base.isEmpty());
    EXPECT_TRUE(p.parser.BaseTarget.isEmpty());
}

TEST(HtmlParser, BodyColours)
{
    Parsed p;
    ParseBuffer(p, u"<body text=#ff0000 link=green bgcolor=navy background=\"bg.gif\">x"_s);
    EXPECT_EQ(p.doc.FontColor, QColor(255, 0, 0));
    EXPECT_EQ(p.doc.LinkColor, QColor(u"green"_s));
    EXPECT_EQ(p.doc.Background, QColor(u"navy"_s));
    EXPECT_EQ(p.doc.BackgroundName, u"bg.gif"_s);
    EXPECT_EQ(LastRun(p).TheFont.Color, QColor(255, 0, 0));
}

TEST(HtmlParser, Forms)
{
    Parsed p;
    // The form gets four controls in page order: edit, hidden, submit and checkbox. The hidden one
    // is among Controls but not in NonHiddenCount, hence 4 and 3. The radio button stands after
    // the form's end tag, so it lands in a second form.
    ParseBuffer(p, u"<form method=POSTED action=\"/cgi\"><input name=q value=v><input type=hidden name=h value=1>"
                   "<input type=submit><input type=checkbox checked></form><input type=radio name=r>"_s);
    ASSERT_EQ(p.doc.HtmlFormList.size(), 2u);
    const ThtmlForm &f = *p.doc.HtmlFormList[0];
    EXPECT_EQ(f.Method, u"POST"_s);
    EXPECT_EQ(f.Action, u"/cgi"_s);
    ASSERT_EQ(f.Controls.size(), 4u);
    EXPECT_EQ(f.NonHiddenCount, 3);
    EXPECT_EQ(f.Controls[0]->KindName(), u"Edit"_s);
    EXPECT_EQ(f.Controls[0]->Name, u"q"_s);
    EXPECT_EQ(f.Controls[0]->Value, u"v"_s);
    EXPECT_EQ(f.Controls[2]->Value, u"Submit"_s);
    EXPECT_EQ(f.Controls[3]->Value, u"On"_s);
    EXPECT_EQ(f.Controls[3]->SizeNumber, 1);
    // A FORM written between a table's rows (after a line end) still holds the controls of the cells.
    Parsed inTable;
    ParseBuffer(inTable, u"<table>\n<form action=/t>\n<tr><td><input name=a></td>\n</tr>\n</form>\n</table>"_s);
    ASSERT_EQ(inTable.doc.HtmlFormList.size(), 1u);
    EXPECT_EQ(inTable.doc.HtmlFormList[0]->Action, u"/t"_s);
    EXPECT_EQ(inTable.doc.HtmlFormList[0]->Controls.size(), 1u);
    // A control outside FORM gets a form of its own, "Get" without an action.
    const ThtmlForm &implicit = *p.doc.HtmlFormList[1];
    EXPECT_EQ(implicit.Method, u"Get"_s);
    ASSERT_EQ(implicit.Controls.size(), 1u);
    EXPECT_EQ(implicit.Controls[0]->KindName(), u"Radio"_s);
    auto *s = dynamic_cast<TSection *>(p.doc.Section(0));
    ASSERT_NE(s, nullptr);
    // The section holds the visible controls of both forms: edit, submit, checkbox and radio
    // button make four, each with one placeholder in the text. The hidden input has none.
    EXPECT_EQ(s->FormControls.size(), 4);
    EXPECT_EQ(s->Buff.count(ControlPlaceholder), 4);
}

TEST(HtmlParser, SelectOptions)
{
    Parsed p;
    const QString longText(100, u'w');
    // Five OPTION tags give four entries: the one with nothing but blanks is dropped. The word
    // after the OPTION end tag belongs to no option, equal texts are kept twice, the B tags inside
    // an option vanish while their text stays, and 100 characters are cut to 80.
    ParseBuffer(p, u"<select name=s><option>Same<option value=2>Same</option>ignored<option>   "
                   "<option selected value=v> X <b>Y</b> <option>"_s
                       + longText + u"</select>after"_s);
    ASSERT_EQ(p.doc.HtmlFormList.size(), 1u);
    auto *list = dynamic_cast<TListBoxFormControlObj *>(p.doc.HtmlFormList[0]->Controls[0].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->KindName(), u"Combo"_s);
    EXPECT_EQ(list->Texts, (QStringList{u"Same"_s, u"Same"_s, u"X Y"_s, QString(80, u'w')}));
    EXPECT_EQ(list->Options[1].Value, u"2"_s);
    EXPECT_TRUE(list->Options[2].Selected);
    EXPECT_EQ(list->Options[2].Value, u"v"_s);
    EXPECT_FALSE(list->Options[0].Selected);
    EXPECT_EQ(Outline(p.doc), u"S0\"[ctl]after\""_s);

    Parsed multi;
    // MULTIPLE or a SIZE of 3 makes a list box where the SELECT above, with neither, gave a Combo.
    // Both lists stand outside FORM and land in the same implicit form, as controls 0 and 1.
    ParseBuffer(multi, u"<select multiple><option>a</select><select size=3></select>"_s);
    EXPECT_EQ(multi.doc.HtmlFormList[0]->Controls[0]->KindName(), u"ListBox"_s);
    EXPECT_EQ(multi.doc.HtmlFormList[0]->Controls[1]->KindName(), u"ListBox"_s);
}

TEST(HtmlParser, TextAreaLines)
{
    struct Case {
        QString html;
        QStringList lines;
    };
    // A line end right after the start tag gives an empty first line, while one right before the
    // end tag adds none. References, tags and comment marks stay as written. The title of 200
    // characters checks that a long line arrives whole.
    const Case cases[] = {
        {u"<textarea>\nA &amp; <b>B</b>\n</textarea>x"_s, {QString(), u"A &amp; <b>B</b>"_s}},
        {u"<textarea>one\n\ntwo</textarea >x"_s, {u"one"_s, QString(), u"two"_s}},
        {u"<textarea>open to the end"_s, {u"open to the end"_s}},
        {u"<textarea><!-- kept --><a title=\""_s + QString(200, u'x') + u"\">\n<!-- open</textarea>"_s,
         {u"<!-- kept --><a title=\""_s + QString(200, u'x') + u"\">"_s, u"<!-- open"_s}},
    };
    for (const Case &c : cases) {
        Parsed p;
        ParseBuffer(p, c.html);
        ASSERT_EQ(p.doc.HtmlFormList.size(), 1u) << c.html.toStdString();
        auto *area = dynamic_cast<TTextAreaFormControlObj *>(p.doc.HtmlFormList[0]->Controls[0].get());
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->Lines, c.lines) << c.html.toStdString();
    }
    Parsed p;
    ParseBuffer(p, u"<textarea>t</textarea>after"_s);
    EXPECT_EQ(Outline(p.doc), u"S0\"[ctl]after\""_s);
}

TEST(HtmlParser, ImageMaps)
{
    Parsed p;
    ParseBuffer(p, u"<map name=nav><area shape=rect coords=\"0,0,10,10\" href=a.htm></map>"
                   "<map name=open><area href=b.htm coords=\"0,0,5,5\">"_s);
    ASSERT_EQ(p.doc.MapList.size(), 1u); // the map still open at the end is dropped
    EXPECT_EQ(p.doc.MapList[0]->MapName, u"NAV"_s);
    TUrlTarget target;
    // The point 5,5 lies inside the rectangle from 0,0 to 10,10, so AreaAt fills in the target of
    // that area.
    EXPECT_TRUE(p.doc.MapList[0]->AreaAt(5, 5, target));
    EXPECT_EQ(target.Url, u"a.htm"_s);
}

TEST(HtmlParser, OpenCommentAtTheEnd)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"c.htm"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("before<b><!-- never closed");
    }
    Parsed fromFile;
    // Read from a file, a page with an open comment raises nothing and keeps what came before it;
    // the buffer and line readers below raise EParseError for such input.
    fromFile.parser.ReadHTMLFile(fromFile.doc, fromFile.anchors, file);
    EXPECT_EQ(Outline(fromFile.doc), u"S0\"before\""_s);

    Parsed fromBuffer;
    EXPECT_THROW(ParseBuffer(fromBuffer, u"<!-- never closed"_s), EParseError);
    Parsed fromLines;
    EXPECT_THROW(fromLines.parser.ReadHTMLLines(fromLines.doc, fromLines.anchors, {u"<!--"_s}), EParseError);
    Parsed fromText;
    EXPECT_THROW(fromText.parser.ReadTextLines(fromText.doc, fromText.anchors, {u"a<!--"_s}), EParseError);
    EXPECT_EQ(Outline(fromText.doc), u"Pre0\"a\""_s);
    // The text read just before the comment is kept.
    Parsed textFirst;
    EXPECT_THROW(ParseBuffer(textFirst, u"one two<!-- never closed"_s), EParseError);
    EXPECT_EQ(Outline(textFirst.doc), u"S0\"one two\""_s);

    // Inside a table the cells built so far are kept.
    Parsed inTable;
    EXPECT_THROW(ParseBuffer(inTable, u"<table><td>a<td>b<i><!--"_s), EParseError);
    EXPECT_EQ(Outline(inTable.doc), u"S0\"\" Table{[S0\"a\" / S0\"b\"]}"_s);

    Parsed missing;
    EXPECT_THROW(missing.parser.ReadHTMLFile(missing.doc, missing.anchors, dir.filePath(u"none.htm"_s)),
                 EFileError);
}

TEST(HtmlParser, PlainText)
{
    Parsed p;
    // Tags and references stay as text here and a tab becomes a blank, but a comment is still cut
    // out, which leaves xy of the third line. An empty line becomes a section with one blank. The
    // last of the four sections comes from the line end that follows the third line.
    p.parser.ReadTextLines(p.doc, p.anchors, {u"a <b>&amp;\tc"_s, QString(), u"x<!-- note -->y"_s});
    EXPECT_EQ(Outline(p.doc), u"Pre0\"a <b>&amp; c\" Pre0\" \" Pre0\"xy\" Pre0\" \""_s);
    auto *first = dynamic_cast<TSection *>(p.doc.Section(0));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Fonts.front()->TheFont.Fixed);
    EXPECT_EQ(first->Fonts.front()->TheFont.NumSize, 10);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"t.txt"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Both CR LF and LF end a line. The third line has no line end, so no further section
        // follows it, unlike the list of lines above.
        f.write("one\r\ntwo\nthree");
    }
    Parsed fromFile;
    fromFile.parser.ReadTextFile(fromFile.doc, fromFile.anchors, file);
    EXPECT_EQ(Outline(fromFile.doc), u"Pre0\"one\" Pre0\"two\" Pre0\"three\""_s);
}

TEST(HtmlParser, LinesAndLongParagraphs)
{
    Parsed p;
    p.parser.ReadHTMLLines(p.doc, p.anchors, {u"<p>one"_s, u"two</p>"_s});
    EXPECT_EQ(Outline(p.doc), u"S0\"\" P S0\"one two\" P S0\"\""_s);

    // A paragraph far beyond 20,000 characters is kept whole.
    QString text;
    // 6000 times five characters and the final three make the 30003 checked below.
    for (int i = 0; i < 6000; ++i)
        text += u"word "_s;
    Parsed big;
    ParseBuffer(big, u"<p>"_s + text + u"end"_s);
    auto *s = dynamic_cast<TSection *>(big.doc.Section(2));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Len, 30003);
    EXPECT_TRUE(s->Buff.endsWith(u"word end"_s));
}

TEST(HtmlParser, PagesAreDecodedByCharset)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;
    };
    // The bytes are chosen so that another charset gives other characters: 0xD0 is U+0430 in ISO
    // 8859-5 but U+00D0 in Windows-1252. In the second row 0xE9 followed by a blank is not valid
    // UTF-8, which brings in Windows-1252, where 0x92 is U+2019.
    const Case cases[] = {
        {"UTF-8 by default", "caf\xc3\xa9 \xe2\x80\x99", u"café \u2019"_s},
        {"Windows-1252 when not UTF-8", "caf\xe9 \x92", u"café \u2019"_s},
        {"declared charset", "<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-5\">\xd0",
         u"\u0430"_s},
        {"references", "&#8217;&#x41;&eacute;&times;", u"\u2019Aé×"_s},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString file = dir.filePath(u"p.htm"_s);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        Parsed p;
        p.parser.ReadHTMLFile(p.doc, p.anchors, file);
        auto *s = dynamic_cast<TSection *>(p.doc.Section(0));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->Buff, c.text) << c.name;
    }
}

TEST(HtmlParser, DeepNestingIsBounded)
{
    // Hostile nesting must neither exhaust the stack nor lose the text after it.
    for (const QString &open : {u"<ol><li>"_s, u"<table><td>"_s, u"<blockquote>"_s, u"<ul><table><td>"_s}) {
        Parsed p;
        // None of the openings is closed, and the word deep comes after the last of them, so
        // finding it shows that reading went on past the deepest level. HoldsText calls itself for
        // the cells of nested tables, so it too relies on the reader keeping their depth bounded.
        ParseBuffer(p, open.repeated(20000) + u"deep"_s);
        EXPECT_TRUE(HoldsText(p.doc, u"deep"_s)) << open.toStdString();
    }
}

// The widest rule, a right-aligned and a centred line and the widest image deep in nested lists (the
// left margin passes the right one), laid out and painted in bands: every sum stays in range (the
// sanitizer build checks the arithmetic) and the rule's span is kept inside an int.
TEST(HtmlParser, WidestRuleDeepInLists)
{
    Parsed p;
    QString html;
    // The lists stay open, so the rules, paragraphs, image and table that follow stand inside 70
    // of them.
    for (int i = 0; i < 70; ++i)
        html += u"<ul><li>item "_s;
    html += u"<hr width=2147483647><hr width=100%><p align=right>right<p align=center>centre "_s
            u"<img width=2147483647 height=5> x<table width=2147483647><td width=2147483647>cell</table>"_s;
    ParseBuffer(p, html);
    int curs = 0, needed = 0;
    // Arrange has to run before the painting, as it gives the total height that the bands below
    // are cut from. No painter is set on the canvas yet, and the width of 300 is that of the
    // image.
    const int height = p.doc.Arrange(p.canvas, 0, curs, needed, 300);
    ASSERT_GT(height, 0);
    QImage image(300, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    p.canvas.SetPainter(&painter);
    // Each pass scrolls the document on by one image height, 200 pixels, so that the bands
    // together cover the full height.
    for (int top = 0; top < height; top += image.height()) {
        p.doc.SetScrollOffset(top);
        p.doc.Paint(p.canvas, image.rect(), 0, 0, image.width());
    }
    // Takes the local painter away from the canvas, which is part of p and outlives the painter.
    p.canvas.SetPainter(nullptr);
    int rules = 0;
    for (int i = 0; i < p.doc.Count(); ++i)
        if (auto *rule = dynamic_cast<const THorzLine *>(p.doc.Section(i))) {
            ++rules;
            int left = 0, width = 0;
            rule->RuleSpan(p.doc.Indents.LeftIndent(rule->YValue), p.doc.Indents.RightSide(rule->YValue), left, width);
            EXPECT_GE(width, 0);
            // The sum is formed in 64 bits, so the check itself cannot overflow, and half the
            // range of int is left as room for further additions.
            EXPECT_LE(qint64(left) + width, qint64(std::numeric_limits<int>::max()) / 2);
        }
    // Makes sure the loop above found both HR elements; with none it would have checked nothing.
    EXPECT_EQ(rules, 2);
    EXPECT_TRUE(HoldsText(p.doc, u"cell"_s));
}

namespace {

// Records what the reader hands to a frame set, as a nested text.
class RecordingFrameSet : public TFrameSetBuilder {
public:
    // Logs the opening of the set without its closing bracket, which FinishSizes adds. COLS is
    // named when present, otherwise ROWS.
    void ApplyAttributes(const TAttributeList &attributes) override
    {
        const TAttribute *cols = attributes.Find(ColsSy);
        const TAttribute *rows = attributes.Find(RowsSy);
        Log += u"set("_s + (cols ? u"cols="_s + cols->Str : rows ? u"rows="_s + rows->Str : QString());
    }
    // The child is still empty when it is handed out, so just the blank in front of it is logged
    // now; its text is fetched later through Pending.
    TFrameSetBuilder *AddChildSet() override
    {
        Children.push_back(std::make_unique<RecordingFrameSet>());
        Log += u' ';
        Pending.push_back(Children.back().get());
        return Children.back().get();
    }
    void AddFrame(const TAttributeList &attributes, const QString &documentName) override
    {
        // A child set added before this frame has to be filled by now, and its text goes in first
        // to keep the order of the page.
        flushChildren();
        const TAttribute *src = attributes.Find(SrcSy);
        Log += u" frame="_s + (src ? src->Str : QString()) + u'@' + documentName;
    }
    void FinishSizes() override
    {
        flushChildren();
        Log += u')';
        ++Finished;
    }
    QString Text()
    {
        flushChildren();
        return Log;
    }

    QString Log;
    int Finished = 0;
    // Owns the children. The pointers handed out stay valid when the vector grows, because it
    // moves the unique_ptr and not the objects.
    std::vector<std::unique_ptr<RecordingFrameSet>> Children;

private:
    // Text() of a child flushes the child's own children first, so nested sets are written at any
    // depth. Clearing the list keeps a child from being written twice.
    void flushChildren()
    {
        for (RecordingFrameSet *c : Pending)
            Log += c->Text();
        Pending.clear();
    }
    std::vector<RecordingFrameSet *> Pending;
};

} // namespace

TEST(HtmlParser, FrameSets)
{
    THtmlParser parser;
    struct TestCase {
        QByteArray page;
        bool frameSet;
    };
    // The answer is true when FRAMESET comes before the page has shown itself to be an ordinary
    // one. A BODY or P tag settles that, plain text does not, and a set inside NOFRAMES or in a
    // comment does not count. The open comment gives false and no exception.
    const TestCase tests[] = {
        {"<frameset cols=\"50%,*\"><frame src=a.htm></frameset>", true},
        {"<html><head><title>t</title></head><frameset rows=2>", true},
        {"<noframes><frameset></noframes>", false},
        {"<body><frameset>", false},
        {"text first<frameset>", true}, // text is no body start tag
        {"<p><frameset>", false},
        {"", false},
        {"<!-- open <frameset>", false},
    };
    for (const TestCase &t : tests)
        EXPECT_EQ(parser.TestFrameSetBuffer(t.page), t.frameSet) << t.page.constData();

    // The frame inside NOFRAMES must not reach the log. The inner set is logged in its place,
    // after left.htm, and its closing bracket comes before that of the outer set. The last
    // argument of the call is the document name, which is passed on with each frame.
    RecordingFrameSet top;
    EXPECT_TRUE(parser.ReadFrameSetBuffer(
        top,
        "<title>Frames</title><base target=main><frameset cols=\"30%,*\"><frame src=left.htm>"
        "<noframes><frame src=hidden.htm></noframes><frameset rows=\"2\"><frame src=b1.htm><frame src=b2.htm>"
        "</frameset></frameset><body>",
        u"http://h/index.htm"_s));
    EXPECT_EQ(top.Text(), u"set(cols=30%,* frame=left.htm@http://h/index.htm set(rows=2 frame=b1.htm@http://h/index.htm"
                          " frame=b2.htm@http://h/index.htm))"_s);
    EXPECT_EQ(parser.Title, u"Frames"_s);
    EXPECT_EQ(parser.BaseTarget, u"main"_s);

    RecordingFrameSet none;
    // The reader still holds main from the page before; a page that is no frame set must clear it
    // too.
    EXPECT_FALSE(parser.ReadFrameSetBuffer(none, "<body><frameset>", u"x"_s));
    EXPECT_TRUE(parser.BaseTarget.isEmpty());

    // An unfinished frame set still settles its sizes.
    RecordingFrameSet open;
    EXPECT_TRUE(parser.ReadFrameSetBuffer(open, "<frameset cols=1><frameset rows=2><frame src=x>", u"d"_s));
    EXPECT_EQ(open.Finished, 1);
    EXPECT_EQ(open.Children.size(), 1u);
    EXPECT_EQ(open.Children[0]->Finished, 1);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"f.htm"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<frameset cols=1><frame src=a.htm>");
    }
    EXPECT_TRUE(parser.TestFrameSetFile(file));
    RecordingFrameSet fromFile;
    EXPECT_TRUE(parser.ReadFrameSetFile(fromFile, file));
    EXPECT_TRUE(fromFile.Text().contains(u"frame=a.htm@"_s + file));
}

// The TABLE and TD attribute rules of the table model as the parser builds it.
TEST(HtmlParser, TableAttributes)
{
    struct Case {
        QString html;
        bool border;
        int padding, spacing, justify, width;
        bool percent;
    };
    // Spacing 0 gives 1 and spacing 100 gives 40. A padding of 100 is cut to 50 with a border and
    // to 49 without; the defaults are 2 and 1. CENTER around the table wins over ALIGN=left, and a
    // width of 150% gives 0 while WidthPercent stays true.
    const Case cases[] = {
        {u"<table>"_s, false, 1, 3, TSection::Left, 0, false},
        {u"<table border>"_s, true, 2, 3, TSection::Left, 0, false},
        {u"<table border=0>"_s, false, 1, 3, TSection::Left, 0, false},
        {u"<table cellspacing=0 cellpadding=0>"_s, false, 0, 1, TSection::Left, 0, false},
        {u"<table border=1 cellpadding=100 cellspacing=100>"_s, true, 50, 40, TSection::Left, 0, false},
        {u"<table cellpadding=100>"_s, false, 49, 3, TSection::Left, 0, false},
        {u"<table cellpadding=-3>"_s, false, 1, 3, TSection::Left, 0, false},
        {u"<table align=RIGHT width=300>"_s, false, 1, 3, TSection::Right, 300, false},
        {u"<center><table align=left width=\"50%\">"_s, false, 1, 3, TSection::Centered, 50, true},
        {u"<table width=\"150%\">"_s, false, 1, 3, TSection::Left, 0, true},
    };
    for (const Case &c : cases) {
        Parsed p;
        ParseBuffer(p, c.html + u"<td>x</table>"_s);
        ThtmlTable *table = nullptr;
        for (int i = 0; i < p.doc.Count() && !table; ++i)
            table = dynamic_cast<ThtmlTable *>(p.doc.Section(i));
        ASSERT_NE(table, nullptr) << c.html.toStdString();
        EXPECT_EQ(table->Border, c.border) << c.html.toStdString();
        EXPECT_EQ(table->CellPadding, c.padding) << c.html.toStdString();
        EXPECT_EQ(table->CellSpacing, c.spacing) << c.html.toStdString();
        EXPECT_EQ(table->Justify, c.justify) << c.html.toStdString();
        EXPECT_EQ(table->SpecWidth, c.width) << c.html.toStdString();
        EXPECT_EQ(table->WidthPercent, c.percent) << c.html.toStdString();
    }
    Parsed p;
    ParseBuffer(p, u"<table><td colspan=3 rowspan=0 width=\"0%\" bgcolor=red>x<td colspan=1 width=\"40%\">y</table>"_s);
    auto *table = dynamic_cast<ThtmlTable *>(p.doc.Section(1));
    ASSERT_NE(table, nullptr);
    const TCellObj &a = *table->Rows[0][0];
    const TCellObj &b = *table->Rows[0][1];
    // A ROWSPAN of 0 counts as 1. A width of 0% leaves SpecWidth at 0 but still marks the width as
    // a percentage.
    EXPECT_EQ(a.ColSpan, 3);
    EXPECT_EQ(a.RowSpan, 1);
    EXPECT_EQ(a.SpecWidth, 0);
    EXPECT_TRUE(a.WidthPercent);
    EXPECT_TRUE(a.HasBgColor);
    EXPECT_EQ(b.ColSpan, 1);
    EXPECT_EQ(b.SpecWidth, 40);
}
