/*
 * Checks how a TStyle record takes in a CSS rule, combines with other records and turns back into
 * text. Rules mostly run through NormaliseCssRule and ParseRule into the record's value slots,
 * with declarations that have no slot kept as text in OtherDeclarations, and come out again
 * through WriteRule. The earlier tests look at these steps one by one, the later ones at the whole
 * round, where a second reading must give what the first gave. Tests share no state, but within a
 * test one record is often changed step by step, so the order of its lines matters.
 */
#include "common/testsupport.h"
#include "styles/cssrules.h"
#include "styles/cssstyle.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using P = TCssProperty;

// ParseRule can leave parts of a used record as they were, so the record is made anew for each
// call and nothing of an earlier rule can show up in the result.
TStyle parsed(const QString &rule)
{
    TStyle style;
    style.ParseRule(NormaliseCssRule(rule));
    return style;
}

TEST(StyleRecordTest, WritesTheStoredLayout)
{
    TStyle style;
    // Defined decides whether WriteRule gives any text: with 1 even a selector without values
    // comes out, with empty braces, while 2 at the end of this test silences the same record
    // although it is full of values.
    style.Defined = 1;
    style.Selector = u"h1"_s;
    EXPECT_EQ(style.WriteRule(), u"h1 {}"_s);

    style.Selector = u"li"_s;
    style.Context = u"ul"_s;
    style.Value(P::Color) = u"red"_s;
    style.Value(P::BorderTopWidth) = u"1px"_s;
    style.Value(P::BorderTopStyle) = u"solid"_s;
    EXPECT_EQ(style.WriteRule(), u"ul li { color : red; border-top-width : 1px; border-top-style : solid;}"_s);
    // A side's shorthand only when width, style and colour are all known: it resets what it leaves out.
    style.Value(P::BorderTopColor) = u"blue"_s;
    EXPECT_EQ(style.WriteRule(), u"ul li { color : red; border-top : 1px solid blue;}"_s);

    // Write order differs from field order: font-style first, background-image before -color.
    style.Value(P::FontFamily) = u"arial"_s;
    style.Value(P::FontStyle) = u"italic"_s;
    style.Value(P::BackgroundColor) = u"blue"_s;
    style.Value(P::BackgroundImage) = u"url(a.gif)"_s;
    style.Value(P::ListStylePosition) = u"inside"_s;
    style.Value(P::BorderLeftColor) = u"red"_s;
    // The left side has a colour and nothing else, so it stays a longhand next to the collapsed
    // top side: the choice between shorthand and longhands is made for each side on its own.
    EXPECT_EQ(style.WriteRule(),
              u"ul li { font-style : italic; font-family : arial; color : red; background-image : url(a.gif); "
              u"background-color : blue; border-top : 1px solid blue; border-left-color : red; list-style-position : inside;}"_s);

    style.Defined = 2;
    EXPECT_EQ(style.WriteRule(), QString());
}

// ResetValue() is a marker in a slot, not CSS text. If WriteRule let it through, the marker itself
// would end up in the style sheet.
TEST(StyleRecordTest, ResetValuesAreNotWritten)
{
    TStyle style;
    style.Defined = 1;
    style.Selector = u"p"_s;
    style.Value(P::Color) = ResetValue();
    // Three filled slots would normally collapse into border-top; as all three hold the marker,
    // the side must vanish instead of becoming a shorthand built from markers.
    style.Value(P::BorderTopWidth) = ResetValue();
    style.Value(P::BorderTopStyle) = ResetValue();
    style.Value(P::BorderTopColor) = ResetValue();
    style.Value(P::BorderLeftColor) = ResetValue();
    style.Value(P::BorderLeftWidth) = u"2px"_s;
    EXPECT_EQ(style.WriteRule(), u"p { border-left-width : 2px;}"_s);
    // The text starts with a blank, ready to follow the colon after the property name. When no
    // part is usable the result is empty, without even that blank.
    EXPECT_EQ(TStyle::BorderShorthand(u"1px"_s, u"solid"_s, u"red"_s), u" 1px solid red"_s);
    EXPECT_EQ(TStyle::BorderShorthand(ResetValue(), QString(), ResetValue()), QString());
}

TEST(StyleRecordTest, ParsesCanonicalRules)
{
    // The last part of a descendant selector goes to Selector and what stands before it to
    // Context. The margin shorthand is spread over the four side slots.
    TStyle style = parsed(u"div.box p {margin:0}"_s);
    EXPECT_EQ(style.Defined, 1);
    EXPECT_EQ(style.Context, u"div.box"_s);
    EXPECT_EQ(style.Selector, u"p"_s);
    for (const P side : {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft})
        EXPECT_EQ(style.Value(side), u"0"_s);

    TStyle kept;
    // Text without a selector, such as an inline style, fills the values but leaves Defined as it
    // was, here 0.
    kept.Defined = 0;
    kept.Context = u"old"_s;
    kept.ParseRule(u"{ color : red; }"_s);
    EXPECT_EQ(kept.Defined, 0);
    EXPECT_EQ(kept.Value(P::Color), u"red"_s);
    // A selector sets Defined to 1 even when the braces are empty. Context is not cleared by a
    // rule that has none, so a record used again for another rule still carries the old one.
    kept.ParseRule(u"h2 { }"_s);
    EXPECT_EQ(kept.Defined, 1);
    EXPECT_EQ(kept.Context, u"old"_s);
    EXPECT_EQ(kept.Selector, u"h2"_s);
}

TEST(StyleRecordTest, InlineStyle)
{
    TStyle style;
    style.Defined = 1;
    style.Selector = u"span"_s;
    // Double quotes come out as single ones, so the text can stand inside a double-quoted STYLE
    // attribute. The selector and braces are left out, and Defined still has to be 1.
    style.Value(P::FontFamily) = u"\"times new roman\""_s;
    EXPECT_EQ(style.GetInlineStyle(), u"font-family : 'times new roman';"_s);
    style.Defined = 0;
    EXPECT_EQ(style.GetInlineStyle(), QString());
}

TEST(StyleRecordTest, IntersectFillAndOverlay)
{
    TStyle a = parsed(u"p{color:red;width:5px}"_s);
    const TStyle b = parsed(u"p{color:blue;width:5px}"_s);
    // Keeps what both records agree on: width is 5px in both and stays, while red against blue
    // leaves the colour empty.
    a.IntersectWith(b);
    EXPECT_EQ(a.Value(P::Color), QString());
    EXPECT_EQ(a.Value(P::Width), u"5px"_s);
    EXPECT_EQ(a.Selector, u"p"_s);

    TStyle fill;
    fill.Value(P::Width) = u"1px"_s;
    // Values already present win over those of the other record, so width stays 1px and just the
    // empty colour is taken. Defined comes along as well.
    fill.FillEmptyFrom(b);
    EXPECT_EQ(fill.Defined, 1);
    EXPECT_EQ(fill.Value(P::Width), u"1px"_s);
    EXPECT_EQ(fill.Value(P::Color), u"blue"_s);

    // Rules for one selector merge in order: the later declaration wins, unset values stay.
    TStyle merged = parsed(u"p{color:red;height:1px;-x-a:1}"_s);
    // Declarations without a slot are merged by property name: -x-a changes from 1 to 2 at its old
    // place, and the new -x-b is appended.
    merged.OverlayFrom(parsed(u"p{color:green;-x-a:2;-x-b:3}"_s));
    EXPECT_EQ(merged.Value(P::Color), u"green"_s);
    EXPECT_EQ(merged.Value(P::Height), u"1px"_s);
    EXPECT_EQ(merged.OtherDeclarations, (QStringList{u"-x-a : 2;"_s, u"-x-b : 3;"_s}));

    TStyle all;
    all.Defined = 1;
    // Reaches beyond the property slots: Selector takes the value too and Defined drops to 0. Code
    // that wants to keep either must set it after this call.
    all.SetAllProperties(ResetValue());
    EXPECT_EQ(all.Defined, 0);
    EXPECT_EQ(all.Selector, ResetValue());
    EXPECT_EQ(all.Value(P::ListStylePosition), ResetValue());
}

TEST(StyleRecordTest, RoundTripKeepsValuesAndWhatItDoesNotModel)
{
    TStyle style;
    style.Defined = 1;
    style.Selector = u"p"_s;
    // The entries follow the order of the slots in Values, so a property added in the middle needs
    // its entry at the same position. The twelve empty ones make room for the border values set
    // further down. Mixed case, quotes, commas and !important are there because each of them could
    // get lost on the way through text.
    const QString values[CssPropertyCount] = {
        u"\"Times New Roman\", serif"_s, u"italic"_s, u"small-caps"_s, u"700"_s, u"1.2em"_s, u"#123456"_s,
        u"rgb(1, 2, 3) !important"_s, u"url(Images/Back.PNG)"_s, u"repeat-x"_s, u"fixed"_s, u"left 10% top"_s,
        u"2px"_s, u"-1px"_s, u"underline dotted red"_s, u"-2px"_s, u"uppercase"_s, u"justify"_s, u"3em"_s, u"1.5"_s,
        u"1px"_s, u"auto"_s, u"-3%"_s, u"0"_s, u"4px"_s, u"5px"_s, u"6px"_s, u"7px"_s, {}, {}, {}, {}, {}, {}, {}, {},
        {}, {}, {}, {}, u"50%"_s, u"calc(100% - 2px)"_s, u"left"_s, u"both"_s, u"inline-block"_s, u"nowrap"_s,
        u"lower-roman"_s, u"none"_s, u"inside"_s};
    for (int i = 0; i < CssPropertyCount; ++i)
        style.Values[size_t(i)] = values[i];
    // Values that the border shorthand reads back by kind.
    const P widths[] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderLeftWidth, P::BorderBottomWidth};
    const P styles[] = {P::BorderTopStyle, P::BorderRightStyle, P::BorderLeftStyle, P::BorderBottomStyle};
    const P colours[] = {P::BorderTopColor, P::BorderRightColor, P::BorderLeftColor, P::BorderBottomColor};
    // Gives top 1px solid red, right 2px dotted #abc, left 3px solid red and bottom 4px dotted
    // #abc. As the widths all differ, two sides swapped on the way would be noticed.
    for (int i = 0; i < 4; ++i) {
        style.Value(widths[i]) = QString::number(i + 1) + u"px"_s;
        style.Value(styles[i]) = i % 2 ? u"dotted"_s : u"solid"_s;
        style.Value(colours[i]) = i % 2 ? u"#abc"_s : u"red"_s;
    }
    // Neither of these has a slot: an unknown property and a comment. Both must come back with
    // their letter case unchanged.
    style.OtherDeclarations = {u"-moz-thing : A B;"_s, u"/* Note: keep */"_s};
    const QString written = style.WriteRule();
    TStyle back;
    back.ParseRule(NormaliseCssRule(written));
    EXPECT_EQ(back.Values, style.Values) << written;
    EXPECT_EQ(back.OtherDeclarations, style.OtherDeclarations);
    // Equal values are not enough: the text written a second time must match too, or a sheet would
    // change a little with every save.
    EXPECT_EQ(back.WriteRule(), written);
}

TEST(StyleRecordTest, BrokenValuesReadBackTheSame)
{
    // An unclosed url( must not run over the rule's "}", nor a "#..." that is no colour into the
    // declarations written after it.
    for (const QString &rule : {u"h1 {border:1px solid red; background:url(x.png -repeat}"_s,
                               u"h1 {border:1p+x so)id red; background:url(x.png) #und:eurl(}"_s,
                               u"p {color:x)2pt;color:Red}"_s}) {
        const TStyle first = parsed(rule);
        // No expected values are spelled out for such input. What counts is that the first reading
        // settles the matter and writing and reading again changes nothing.
        const TStyle second = parsed(first.WriteRule());
        EXPECT_EQ(second.Values, first.Values) << rule;
        EXPECT_EQ(second.WriteRule(), first.WriteRule());
    }
}

TEST(StyleRecordTest, UnmodelledShorthandKeepsItsFamilyInOrder)
{
    // A gradient does not fit the background slots, so the shorthand is kept as text. The
    // background-color after it must then be kept as text too: in its slot it would be written
    // ahead of the shorthand, which resets it. The unrelated color goes to its slot as usual and
    // is lowercased, while #FFF in the kept text is not.
    const TStyle style = parsed(u"p{background:linear-gradient(#FFF,#000);background-color:red;color:Red}"_s);
    EXPECT_EQ(style.Value(P::BackgroundColor), QString());
    EXPECT_EQ(style.Value(P::Color), u"red"_s);
    EXPECT_EQ(style.WriteRule(),
              u"p { color : red; background : linear-gradient(#FFF,#000); background-color : red;}"_s);
}


// A rule as the style-sheet store keeps it: one rule per selector where that is safe, each normalised,
// read into the record and written back.
QStringList writtenBack(const QString &rule)
{
    QStringList rules{rule};
    // Works on the list in place and may lengthen it: "h1,h2:hover" becomes two entries, while the
    // group with ::-moz-selection stays one.
    SplitGroupedSelectors(rules);
    QStringList out;
    for (const QString &one : std::as_const(rules))
        out << parsed(one).WriteRule();
    return out;
}

TEST(StyleRecordTest, WriteBackKeepsWhatBrowsersApply)
{
    // A border side collapses only if one !important can stand for the whole of it. With 2px
    // !important on the width alone the three longhands are written; with the mark on the entire
    // shorthand it is written once, and the later plain blue has no effect. For margin-top:1px
    // !important followed by margin:0, the top keeps 1px and the other three sides become 0.
    const struct {
        QString in;
        QStringList out;
    } cases[] = {
        // A side's shorthand would reset the style and colour a header's border gets elsewhere.
        {u"th{border-bottom-width:2px}"_s, {u"th { border-bottom-width : 2px;}"_s}},
        {u".btn-default{border-color:#ccc}"_s,
         {u".btn-default { border-top-color : #ccc; border-bottom-color : #ccc; border-left-color : #ccc; "
          u"border-right-color : #ccc;}"_s}},
        {u"p{border-top:1px solid red;border-top-width:2px !important}"_s,
         {u"p { border-top-width : 2px !important; border-top-style : solid; border-top-color : red;}"_s}},
        {u"p{border-top:1px solid red !important;border-top-color:blue}"_s,
         {u"p { border-top : 1px solid red !important;}"_s}},
        // !important is kept and wins over a later plain declaration, in shorthands too.
        {u"p{margin-top:1px !important;margin:0}"_s,
         {u"p { margin-top : 1px !important; margin-right : 0; margin-bottom : 0; margin-left : 0;}"_s}},
        {u"p{border-top-width:0px !important}"_s, {u"p { border-top-width : 0px !important;}"_s}},
        {u"p{color:red ! Important;color:blue}"_s, {u"p { color : red !important;}"_s}},
        {u"p{margin:0 !important}"_s,
         {u"p { margin-top : 0 !important; margin-right : 0 !important; margin-bottom : 0 !important; "
          u"margin-left : 0 !important;}"_s}},
        // What browsers drop stays as written, after the value they apply.
        {u"p{width:100px;width:90px\\9;color:red}"_s, {u"p { color : red; width : 100px; width : 90px\\9;}"_s}},
        {u"p{padding:2px;padding-top:-1px}"_s,
         {u"p { padding : 2px; padding-top : -1px;}"_s}},
        {u"p{margin:0 auto;margin:0 auto\\9}"_s, {u"p { margin : 0 auto; margin : 0 auto\\9;}"_s}},
        {u"p{border:1px solid red;border-top:-1px}"_s, {u"p { border : 1px solid red; border-top : -1px;}"_s}},
        // A fallback before the value applied keeps its place.
        {u"p{display:-webkit-box;display:flex}"_s, {u"p { display : -webkit-box; display : flex;}"_s}},
        {u"p{background-size:cover;background:url(a.png)}"_s,
         {u"p { background-size : cover; background : url(a.png);}"_s}},
        // One rejected selector makes a browser drop the whole group, so such a group stays whole.
        {u"p::-moz-selection,p::selection{color:red}"_s, {u"p::-moz-selection,p::selection { color : red;}"_s}},
        {u"h1,h2:hover{color:red}"_s, {u"h1 { color : red;}"_s, u"h2:hover { color : red;}"_s}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(writtenBack(c.in), c.out) << c.in.toStdString();
}

} // namespace
