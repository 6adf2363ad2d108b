// The text rules of the format dialog: FONT/SPAN building, applying a style, paragraph rewriting,
// the OK tidy and the background values.

#include "ui/styles/formattext.h"

#include "styles/tagfunctions.h"
#include "common/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::styles;

namespace {

// Gives each test a tag builder whose FONT/SPAN nesting is chosen by fontOuter. No test here
// passes upper, so tags written by the builder are expected in capitals.
TTagBuilder builder(bool fontOuter = true, bool upper = true)
{
    TTagBuilder b;
    b.FontTagOuter = fontOuter;
    b.UpperCaseTags = upper;
    return b;
}

// Builds a style from property/value pairs and marks it as defined, so styleOf({}) is a defined
// style with no values, unlike a bare TStyle(). A property listed twice would keep its last value.
TStyle styleOf(std::initializer_list<std::pair<TCssProperty, QString>> values)
{
    TStyle style;
    style.Defined = 1;
    for (const auto &[p, v] : values)
        style.Value(p) = v;
    return style;
}

} // namespace

TEST(FormatTags, InnerAndOuterTagsKeepOneNestingOrder)
{
    struct Case {
        const char *name;
        bool fontOuter;
        QString text;
        QString expected;
    };
    // The new tag goes inside an existing element only when that element is the outer kind for the
    // builder: FONT with fontOuter true, SPAN with it false. The last row has a SPAN while FONT is
    // outer, so the B lands around the SPAN instead.
    const Case innerCases[] = {
        {"inside FONT", true, u"<FONT COLOR=\"red\">x</FONT>"_s, u"<FONT COLOR=\"red\"><B>x</B></FONT>"_s},
        {"plain text, FONT outer", true, u"x"_s, u"<B>x</B>"_s},
        {"inside SPAN", false, u"<SPAN STYLE=\"a\">x</SPAN>"_s, u"<SPAN STYLE=\"a\"><B>x</B></SPAN>"_s},
        {"SPAN but FONT outer wraps", true, u"<SPAN STYLE=\"a\">x</SPAN>"_s, u"<B><SPAN STYLE=\"a\">x</SPAN></B>"_s},
    };
    for (const Case &c : innerCases) {
        // InsertInnerTag edits its argument in place, so each case works on a copy of the const
        // fixture.
        QString text = c.text;
        builder(c.fontOuter).InsertInnerTag(text, u"<B>"_s);
        EXPECT_EQ(text, c.expected) << c.name;
    }
    // A new SPAN over a FONT element: inside it when FONT is outer, around it otherwise.
    QString text = u"<FONT SIZE=\"2\">x</FONT>"_s;
    builder(true).WrapWithOuterTag(text, u"<SPAN STYLE=\"c\" >"_s);
    EXPECT_EQ(text, u"<FONT SIZE=\"2\"><SPAN STYLE=\"c\" >x</SPAN></FONT>"_s);
    // The call above rewrote text, so the fixture is set again before trying the opposite nesting.
    text = u"<FONT SIZE=\"2\">x</FONT>"_s;
    builder(false).WrapWithOuterTag(text, u"<SPAN STYLE=\"c\" >"_s);
    EXPECT_EQ(text, u"<SPAN STYLE=\"c\" ><FONT SIZE=\"2\">x</FONT></SPAN>"_s);
    // A new FONT over a SPAN element without FONT outer goes inside the SPAN.
    text = u"<SPAN STYLE=\"c\">x</SPAN>"_s;
    builder(false).WrapWithOuterTag(text, u"<FONT SIZE=\"2\" >"_s);
    EXPECT_EQ(text, u"<SPAN STYLE=\"c\"><FONT SIZE=\"2\" >x</FONT></SPAN>"_s);
}

TEST(FormatTags, GenerateFontTagsFollowsTheStyle)
{
    using P = TCssProperty;
    struct Case {
        const char *name;
        QString text;
        TStyle style;
        QString expected;
    };
    // Upper casing reaches attribute values too: 12pt becomes 12PT, and the quote in a"b is
    // written as an entity that also ends up in capitals. A FONT attribute with no value in the
    // style is removed, so styleOf({}) strips FACE, and the FONT left without attributes goes with
    // it. With both weight and decoration set, B is nested inside U.
    const Case cases[] = {
        {"keyword size", u"x"_s, styleOf({{P::FontSize, u"medium"_s}}), u"<FONT SIZE=\"4\">x</FONT>"_s},
        {"points copied, cased", u"x"_s, styleOf({{P::FontSize, u"12pt"_s}}), u"<FONT SIZE=\"12PT\">x</FONT>"_s},
        {"sub replaces sup", u"<SUP>x</SUP>"_s, styleOf({{P::VerticalAlign, u"sub"_s}}), u"<SUB>x</SUB>"_s},
        {"normal style removes I", u"<I>x</I>"_s, styleOf({{P::FontStyle, u"normal"_s}}), u"x"_s},
        {"reset style removes I", u"<I>x</I>"_s, styleOf({{P::FontStyle, u"*reset*"_s}}), u"x"_s},
        {"oblique adds I", u"x"_s, styleOf({{P::FontStyle, u"oblique"_s}}), u"<I>x</I>"_s},
        {"bold and underline", u"x"_s, styleOf({{P::FontWeight, u"700"_s}, {P::TextDecoration, u"underline"_s}}),
         u"<U><B>x</B></U>"_s},
        {"light weight drops B", u"<B>x</B>"_s, styleOf({{P::FontWeight, u"300"_s}}), u"x"_s},
        {"face removed, empty FONT dropped", u"<FONT FACE=\"Arial\">x</FONT>"_s, styleOf({}), u"x"_s},
        {"face quoted safely", u"x"_s, styleOf({{P::FontFamily, u"a\"b"_s}}), u"<FONT FACE=\"A&QUOT;B\">x</FONT>"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(builder().GenerateFontTags(c.text, c.style), c.expected) << c.name;
}

TEST(FormatTags, FormatFontWritesTheSpanStyle)
{
    // A scripted change over a SPAN: the SPAN keeps its place and gets the whole rule.
    TStyle style;
    style.Defined = 1;
    // Loads the SPAN's own declarations first. FormatFont replaces the whole STYLE value, so a
    // colour not read here would be lost when the weight is added.
    ReadSpanStyle(u"<SPAN STYLE=\"color:red\">x</SPAN>"_s, style);
    EXPECT_EQ(style.Value(TCssProperty::Color), u"red"_s);
    style.Value(TCssProperty::FontWeight) = u"bold"_s;
    // The declarations come out with font-weight before color although the colour was set first,
    // so the written order does not depend on the order of assignment.
    EXPECT_EQ(builder().ApplyStyle(fmFormatFont, u"<SPAN STYLE=\"color:red\">x</SPAN>"_s, style, false),
              u"<SPAN STYLE=\"font-weight : bold; color : red;\">x</SPAN>"_s);
    // No SPAN: one is wrapped around; an empty style removes the SPAN.
    EXPECT_EQ(builder().ApplyStyle(fmFormatFont, u"x"_s, style, false),
              u"<SPAN STYLE=\"font-weight : bold; color : red;\" >x</SPAN>"_s);
    EXPECT_EQ(builder().ApplyStyle(fmFormatFont, u"<SPAN STYLE=\"color:red\">x</SPAN>"_s, TStyle(), false), u"x"_s);
    // The style-editing modes change no text.
    EXPECT_EQ(builder().ApplyStyle(fmBlockStyle, u"<P>x</P>"_s, style, false), u"<P>x</P>"_s);
}

TEST(FormatTags, FormatParagraphSharesAndResetsValues)
{
    // The three paragraphs agree on the colour but not on the margin, which is 1em, 2em and
    // absent. The line breaks between them must come through the rewrite unchanged.
    const QString text = u"<P STYLE=\"color:red; margin-left:1em\">a</P>\n<P STYLE=\"color:red; margin-left:2em\">b</P>\n"
                         "<P STYLE=\"color:red\">c</P>"_s;
    TStyle style;
    style.Defined = 1;
    // Keeps a value only where the paragraphs agree, so the colour is red and the margin is empty.
    // Empty here means "no common value", which is why removing a property needs the separate
    // reset marker set below.
    CreateGeneralisedStyle(ParagraphTagsOf(text), style);
    EXPECT_EQ(style.Value(TCssProperty::Color), u"red"_s);
    EXPECT_TRUE(style.Value(TCssProperty::MarginLeft).isEmpty());
    // "Not Specified" on the margin removes it from every paragraph; the colour stays.
    style.Value(TCssProperty::MarginLeft) = ResetValue();
    EXPECT_EQ(builder().ApplyStyle(fmFormatParagraph, text, style, false),
              u"<P STYLE=\"color : red;\">a</P>\n<P STYLE=\"color : red;\">b</P>\n<P STYLE=\"color : red;\">c</P>"_s);
    // An empty value leaves each paragraph's own.
    TStyle none;
    none.Defined = 1;
    // Only the alignment is set, so the first paragraph keeps its 1em margin and gains text-align
    // in front of it, while the H1, which has no STYLE, gets a new attribute.
    none.Value(TCssProperty::TextAlign) = u"center"_s;
    EXPECT_EQ(builder().ApplyStyle(fmFormatParagraph, u"<P STYLE=\"margin-left:1em\">a</P><H1>b</H1>"_s, none, false),
              u"<P STYLE=\"text-align : center; margin-left : 1em;\">a</P><H1 STYLE=\"text-align : center;\">b</H1>"_s);

    struct Case {
        const char *name;
        QString text;
        QString colour;
    };
    // Position matters for a paragraph without STYLE. After the first paragraph it is passed over,
    // so red, none, red still gives red; as the first one it leaves the colour empty even though a
    // later paragraph is red. The last row shows that single-quoted attributes are read as well.
    const Case cases[] = {
        {"different colours", u"<P STYLE=\"color:red\">a</P><P STYLE=\"color:blue\">b</P>"_s, QString()},
        {"paragraph without STYLE ignored", u"<P STYLE=\"color:red\">a</P><P>b</P><P STYLE=\"color:red\">c</P>"_s, u"red"_s},
        {"first without STYLE", u"<P>a</P><P STYLE=\"color:red\">b</P>"_s, QString()},
        {"value without braces", u"<H2 STYLE='color:red'>a</H2>"_s, u"red"_s},
    };
    for (const Case &c : cases) {
        // A fresh style for each case keeps a colour found in one from showing up in the next.
        TStyle s;
        s.Defined = 1;
        CreateGeneralisedStyle(ParagraphTagsOf(c.text), s);
        EXPECT_EQ(s.Value(TCssProperty::Color), c.colour) << c.name;
    }
}

TEST(FormatTags, ParagraphTagsAreKnownByName)
{
    // The name is matched without regard to case, and attributes may follow it.
    for (const QString &yes : {u"<P>"_s, u"<p class=x>"_s, u"<H6>"_s, u"<address>"_s, u"<LISTING>"_s, u"<pre>"_s})
        EXPECT_TRUE(IsParagraphTag(yes)) << yes;
    // PARAM guards against matching on the first letter alone: the whole name has to be P. End
    // tags and a bare name without angle brackets are refused too.
    for (const QString &no : {u"<A HREF=x>"_s, u"<I>"_s, u"</P>"_s, u"<PARAM>"_s, u"p"_s})
        EXPECT_FALSE(IsParagraphTag(no)) << no;
    EXPECT_TRUE(IsParagraphEndTag(u"</h3>"_s));
    EXPECT_FALSE(IsParagraphEndTag(u"<h3>"_s));
    // True when FONT opens before a SPAN, and also when there is no FONT at all. A FONT alone, or
    // one inside a SPAN, gives false, and a builder set that way puts a new SPAN around the FONT,
    // as the nesting test above shows.
    EXPECT_TRUE(FontTagOuterOf(u"<FONT><SPAN>x"_s));
    EXPECT_TRUE(FontTagOuterOf(u"<SPAN>x"_s));
    EXPECT_TRUE(FontTagOuterOf(u"x"_s));
    EXPECT_FALSE(FontTagOuterOf(u"<FONT>x"_s));
    EXPECT_FALSE(FontTagOuterOf(u"<SPAN><FONT>x"_s));
}

TEST(FormatTags, OkTidyCollapsesOutsidePreformattedText)
{
    // Line breaks at both ends are trimmed, runs of spaces shrink to one, and three CRLF pairs in
    // a row become a single CRLF. The next check shows that bare LF text stays LF.
    EXPECT_EQ(TidyResultText(u"\r\na  b   c\r\n\r\n\r\nd\r\n"_s), u"a b c\r\nd"_s);
    EXPECT_EQ(TidyResultText(u"a\n\n\nb"_s), u"a\nb"_s);
    // Spaces and blank lines inside PRE are kept, and collapsing resumes right after its end tag.
    // SCRIPT content is protected in the same way.
    EXPECT_EQ(TidyResultText(u"x  y<PRE>a  b\n\nc</PRE>  z"_s), u"x y<PRE>a  b\n\nc</PRE> z"_s);
    EXPECT_EQ(TidyResultText(u"<script>if (a  ==  b)</script>"_s), u"<script>if (a  ==  b)</script>"_s);
    // Case is kept (the trim is exact).
    EXPECT_EQ(TidyResultText(u"\nAbC\n"_s), u"AbC"_s);
}

TEST(FormatTags, PreviewPagesHaveTheirLines)
{
    const QStringList font = FontPreviewLines(u"<B></B>"_s, true);
    EXPECT_EQ(font.first(), u"<HTML>"_s);
    EXPECT_EQ(font.last(), u"</HTML>"_s);
    // The sample text is placed between the start and end tag of the empty pair passed in.
    EXPECT_TRUE(font.contains(u"<B>Aa Bb Cc Dd</B>"_s)) << font.join(u'|');
    TStyle style;
    style.Defined = 1;
    style.Selector = u".note"_s;
    style.Value(TCssProperty::Color) = u"red"_s;
    // A class selector names no element, so the preview uses a SELECTORS element to carry the
    // rule.
    const QStringList rule = StylePreviewLines(style, fmBlockStyle, false);
    EXPECT_TRUE(rule.contains(u"<SELECTORS STYLE=\"color : red;\">"_s)) << rule.join(u'|');
    // With no selector the mode picks the sample element: OL for a list style and P for a block
    // style. The red colour set above still applies.
    style.Selector.clear();
    EXPECT_TRUE(StylePreviewLines(style, fmListStyle, false).contains(u"<OL>"_s));
    EXPECT_TRUE(StylePreviewLines(style, fmBlockStyle, false).contains(u"<P STYLE=\"color : red;\">"_s));
    // An element selector becomes the sample's tag, and the dialog word Justified has to be
    // written as the HTML value justify. The check reads the fifth line by index, so adding or
    // removing a line before it in the preview page breaks this test.
    style.Selector = u"H2"_s;
    style.TagAlign = u"Justified"_s;
    EXPECT_EQ(ParagraphPreviewLines(style, true).at(4),
              u"<CENTER><H2 ALIGN=\"justify\" STYLE=\"color : red;\"> Aa Bb Cc Dd</H2></CENTER>"_s);
}

// --- the paragraph tag page ----------------------------------------------------------------------

namespace {

// The text content as a browser's parser reads it (html5lib), for the fixtures of one run.
QStringList textContents(const QStringList &fragments)
{
    // Reads a JSON array of fragments on stdin and prints an array of their texts in the same
    // order, so one Python run serves a whole batch. Splitting and joining turns each run of white
    // space into one space.
    QString script = u"import sys, json, html5lib\n"
                     "out = []\n"
                     "for f in json.load(sys.stdin):\n"
                     "    doc = html5lib.parseFragment(f, namespaceHTMLElements=False)\n"
                     "    out.append(' '.join(''.join(doc.itertext()).split()))\n"
                     "print(json.dumps(out))\n"_s;
    QJsonArray input;
    for (const QString &f : fragments)
        input.append(f);
    int code = -1;
    const QByteArray out = kvtest::runProgram(kvtest::python3With("html5lib"), {u"-c"_s, script}, &code, 60000,
                                              QJsonDocument(input).toJson());
    QStringList texts;
    // If the run fails or prints no valid JSON, the parsed array is empty and so is the returned
    // list. Callers have to compare its size with their input before indexing.
    for (const QJsonValue &v : QJsonDocument::fromJson(out).array())
        texts << v.toString();
    return texts;
}

} // namespace

TEST(ParagraphTags, ParsingReadsTheSharedChoices)
{
    struct Case {
        const char *name;
        QString text;
        int tagType, alignment;
        Qt::CheckState newParagraph, left, right;
        QString after;
    };
    using S = Qt::CheckState;
    // For tagType and alignment, -1 means there is no single shared value: H1 beside H2 gives
    // tagType -1, and paragraphs without ALIGN give alignment -1. CLEAR=all ticks both sides, and
    // a side set on only some paragraphs is PartiallyChecked. An empty last column means the text
    // must come back unchanged.
    const Case cases[] = {
        {"plain text wrapped", u"abc"_s, 0, -1, S::Checked, S::Unchecked, S::Unchecked, u"<P>abc</P>"_s},
        {"breaks only", u"a<br>b"_s, 0, -1, S::PartiallyChecked, S::Unchecked, S::Unchecked, u"a<br>b"_s},
        {"two headings", u"<H1>a</H1><H2>b</H2>"_s, -1, -1, S::Checked, S::Unchecked, S::Unchecked, QString()},
        {"same align", u"<P ALIGN=center>a</P><P ALIGN=center>b</P>"_s, 0, 1, S::Checked, S::Unchecked, S::Unchecked, QString()},
        {"clear all", u"<P CLEAR=all>a</P>"_s, 0, -1, S::Checked, S::Checked, S::Checked, QString()},
        {"clear mixed", u"<P CLEAR=left>a</P><P>b</P>"_s, 0, -1, S::Checked, S::PartiallyChecked, S::Unchecked, QString()},
    };
    for (const Case &c : cases) {
        // ParseParagraphTags may rewrite the text it is given, as when abc becomes a P element, so
        // it gets a copy and c.text stays available for the comparison below.
        QString text = c.text;
        TStyle style;
        TParagraphChoices choices;
        ParseParagraphTags(text, style, choices);
        EXPECT_EQ(choices.TagType, c.tagType) << c.name;
        EXPECT_EQ(choices.Alignment, c.alignment) << c.name;
        EXPECT_EQ(choices.NewParagraph, c.newParagraph) << c.name;
        EXPECT_EQ(choices.ClearLeft, c.left) << c.name;
        EXPECT_EQ(choices.ClearRight, c.right) << c.name;
        EXPECT_EQ(text, c.after.isEmpty() ? c.text : c.after) << c.name;
    }
}

TEST(ParagraphTags, RewritingKeepsTheTextAndTables)
{
    using S = Qt::CheckState;
    // Shortens the table rows. A type or alignment of -1 leaves that attribute of the paragraphs
    // as it is. For the clear boxes, Unchecked removes the side and PartiallyChecked keeps what
    // each paragraph has, so the defaults strip any CLEAR.
    const auto choices = [](int type, int align, S np, S left = S::Unchecked, S right = S::Unchecked) {
        TParagraphChoices c;
        c.TagType = type;
        c.Alignment = align;
        c.NewParagraph = np;
        c.ClearLeft = left;
        c.ClearRight = right;
        return c;
    };
    struct Case {
        const char *name;
        QString text;
        TParagraphChoices choices;
        QString expected;
    };
    // Holds two paragraphs on purpose: a merge, rename or alignment that reached into the cell
    // would change this text.
    const QString table = u"<TABLE><TR><TD><P>cell one</P><P>cell two</P></TD></TR></TABLE>"_s;
    // Types 0, 2 and 4 write P, H1 and H3; alignments 1 and 3 write CENTER and JUSTIFY, and 4
    // removes ALIGN. Merging turns the boundary into a BR and leaves the last P open; splitting
    // turns each BR into an end tag and a start tag, except a BR just before the end tag, which
    // would make an empty paragraph. A stray table end must not cause the text after it to be
    // treated as table content.
    const Case cases[] = {
        {"merge two paragraphs", u"<P>one</P>\n<P>two</P>"_s, choices(0, -1, S::Unchecked), u"<P>one\n<BR>two"_s},
        {"break into paragraphs", u"<P>one<BR>two</P>"_s, choices(0, -1, S::Checked), u"<P>one</P><P>two</P>"_s},
        {"break before end dropped", u"<P>one<BR></P>"_s, choices(0, -1, S::Checked), u"<P>one</P>"_s},
        {"rename headings", u"<H1>a</H1><H2>b</H2>"_s, choices(4, -1, S::Checked), u"<H3>a</H3><H3>b</H3>"_s},
        {"align center", u"<P ALIGN=left>a</P><P>b</P>"_s, choices(0, 1, S::Checked),
         u"<P ALIGN=\"CENTER\">a</P><P ALIGN=\"CENTER\">b</P>"_s},
        {"justified written as justify", u"<P>a</P>"_s, choices(0, 3, S::Checked), u"<P ALIGN=\"JUSTIFY\">a</P>"_s},
        {"align default removed", u"<P ALIGN=left>a</P><P ALIGN=right>b</P>"_s, choices(0, 4, S::Checked), u"<P>a</P><P>b</P>"_s},
        {"clear mixed keeps left", u"<P CLEAR=left>a</P><P CLEAR=right>b</P>"_s,
         choices(0, -1, S::Checked, S::PartiallyChecked, S::Unchecked), u"<P CLEAR=left>a</P><P>b</P>"_s},
        {"clear both", u"<P>a</P>"_s, choices(0, -1, S::Checked, S::Checked, S::Checked), u"<P CLEAR=\"ALL\">a</P>"_s},
        {"table left alone", table, choices(4, 1, S::Unchecked), table},
        {"table beside paragraphs", u"<P>x</P>"_s + table + u"<P>y<BR>z</P>"_s, choices(0, -1, S::Checked),
         u"<P>x</P>"_s + table + u"<P>y</P><P>z</P>"_s},
        {"plain text wrapped by tag type", u"plain <B>bold</B>"_s, choices(2, -1, S::Checked), u"<H1>plain <B>bold</B></H1>"_s},
        {"break without paragraph", u"a<br>b"_s, choices(-1, -1, S::Checked), u"<P>a</P><P>b"_s},
        {"unbalanced table end", u"</TABLE><P>a<BR>b</P>"_s, choices(-1, -1, S::Checked), u"</TABLE><P>a</P><P>b</P>"_s},
    };
    // Filled in the order of the cases, so an index into either list also finds the case name in
    // the last loop.
    QStringList before, after;
    for (const Case &c : cases) {
        const QString result = UpdateParagraphTags(c.text, c.choices, builder());
        EXPECT_EQ(result, c.expected) << c.name;
        before << c.text;
        after << result;
    }
    // No operation loses user text: the content read by an HTML parser is the same apart from the
    // white space a line break or paragraph boundary stands for.
    KVTEST_REQUIRE_PYTHON_MODULE("html5lib", "python3-html5lib");
    const QStringList textBefore = textContents(before);
    const QStringList textAfter = textContents(after);
    // These stop the test when the Python run returned too few texts; otherwise the loop below
    // would index past the end of textAfter.
    ASSERT_EQ(textBefore.size(), before.size());
    ASSERT_EQ(textAfter.size(), after.size());
    for (qsizetype i = 0; i < textBefore.size(); ++i) {
        QString a = textBefore[i], b = textAfter[i];
        // Splitting or merging may add or drop white space between words, so only the other
        // characters are compared. Removing the plain space is enough, because textContents has
        // already reduced all white space to it.
        a.remove(u' ');
        b.remove(u' ');
        EXPECT_EQ(a, b) << cases[i].name;
    }
}

// --- background and list values ------------------------------------------------------------------

TEST(BackgroundValues, ImagesKeepTheirCaseAndPositionsSplit)
{
    EXPECT_EQ(PlainImage(u"url(Img/Bg.PNG)"_s), u"Img/Bg.PNG"_s);
    // The closing parenthesis inside the quotes belongs to the file name and must not end the
    // url() early.
    EXPECT_EQ(PlainImage(u"url(\"my pics/a (1).gif\")"_s), u"my pics/a (1).gif"_s);
    EXPECT_EQ(PlainImage(u"none"_s), QString());
    EXPECT_EQ(ImageUrl(u"img/Bg.png"_s), u"url(img/Bg.png)"_s);
    // Spaces and parentheses in the name call for quotes, while the simple name above is written
    // without them.
    EXPECT_EQ(ImageUrl(u"my pics/a (1).gif"_s), u"url(\"my pics/a (1).gif\")"_s);
    // A round trip: whatever ImageUrl does to the quote, the backslash and the space, PlainImage
    // has to undo exactly.
    EXPECT_EQ(PlainImage(ImageUrl(u"a\"b\\c d"_s)), u"a\"b\\c d"_s);

    QString h, v;
    // A lone center is given to the vertical part and leaves the horizontal one empty, whereas a
    // lone left further down goes to the horizontal part.
    SplitBackgroundPosition(u"center"_s, h, v);
    EXPECT_EQ(h, QString());
    EXPECT_EQ(v, u"center"_s);
    SplitBackgroundPosition(u"10px 20%"_s, h, v);
    EXPECT_EQ(h, u"10px"_s);
    EXPECT_EQ(v, u"20%"_s);
    SplitBackgroundPosition(u"left"_s, h, v);
    EXPECT_EQ(h, u"left"_s);

    bool unchanged = false;
    EXPECT_EQ(CombineBackgroundPosition(u"left"_s, u"top"_s, &unchanged), u"left top"_s);
    EXPECT_EQ(CombineBackgroundPosition(QString(), u"bottom"_s, &unchanged), u"bottom"_s);
    // Two empty parts yield the reset marker, not an empty string, so that the property is removed
    // and not merely left alone.
    EXPECT_EQ(CombineBackgroundPosition(QString(), QString(), &unchanged), ResetValue());
    // A vertical length cannot stand alone, since CSS reads a single length as the horizontal
    // position. The call reports this through the flag, while bottom above is accepted because the
    // keyword itself names its axis.
    CombineBackgroundPosition(QString(), u"12px"_s, &unchanged);
    EXPECT_TRUE(unchanged);
}
