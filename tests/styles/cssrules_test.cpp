/*
 * Fixes the exact text the CSS rule functions produce, from spacing through cutting and splitting
 * to normalised longhands and value tests. Rules are handled as strings throughout, so blanks,
 * letter case and declaration order are part of each expectation. Several functions edit their
 * argument in place, and the tests that use them then check what is left in the string or list.
 * Quoted strings, url(...) and comments recur in the inputs because separators inside them must
 * not count.
 */
#include "common/testsupport.h"
#include "styles/cssrules.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(CssTidyTest, CanonicalSpacing)
{
    // A declaration gets one blank on each side of its colon and a closing semicolon, while the
    // colon of a selector such as a:hover stays tight. Tabs and line breaks become single blanks.
    // In the last case a control character stands between slash and asterisk, so no comment begins
    // there and the character is passed through.
    const struct {
        QString in, out;
    } cases[] = {
        {u"p{color:red}"_s, u"p{color : red;}"_s},
        {u"h1 , h2 {font-size:12pt }"_s, u"h1 , h2 {font-size : 12pt;}"_s},
        {u"p {\n\tcolor :  red ;\r\n margin:0\t5px}"_s, u"p { color : red; margin : 0 5px;}"_s},
        {u"a:hover{x:y}"_s, u"a:hover{x : y;}"_s},
        // values keep their colons, strings, url(...) and characters beyond ASCII
        {u"p{background-image:url(http://Ex.org/A b.png)}"_s, u"p{background-image : url(http://Ex.org/A b.png);}"_s},
        {u"p{content:\"a:  b}\";font-family:Ünïcode}"_s, u"p{content : \"a:  b}\";font-family : Ünïcode;}"_s},
        {u"p{/* c:d */color:red}"_s, u"p{/* c:d */color : red;}"_s},
        {u"p{}"_s, u"p{}"_s},
        {u"p{a:/"_s + QChar(1) + u"*c}"_s, u"p{a : /"_s + QChar(1) + u"*c;}"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TidyCssSpacing(c.in), c.out) << c.in;
    EXPECT_EQ(CollapseDoubleBlanks(u"a  b \"x  y\" url(p  q)"_s), u"a b \"x  y\" url(p  q)"_s);
}

TEST(CssRuleTextTest, CuttingRulesAndSelectors)
{
    // TakeNextRule removes what it returns from the front of the sheet, so the three calls depend
    // on each other. The braces in the string and in the comment do not end a rule. The remaining
    // "tail" has no block: the answer is empty and the text is used up, which lets a loop over the
    // sheet finish.
    QString sheet = u"p{content:\"}\"} /* } */ h1{x:y}tail"_s;
    EXPECT_EQ(TakeNextRule(sheet), u"p{content:\"}\"}"_s);
    EXPECT_EQ(TakeNextRule(sheet), u" /* } */ h1{x:y}"_s);
    EXPECT_EQ(TakeNextRule(sheet), QString());
    EXPECT_TRUE(sheet.isEmpty());

    // Comments are dropped and "a : hover" is closed up to "a:hover", but the blank between > and
    // :first-child is kept.
    EXPECT_EQ(GetRuleSelector(u"/* x */ a : hover { color : red; }"_s), u"a:hover"_s);
    EXPECT_EQ(GetRuleSelector(u"no block"_s), QString());
    EXPECT_EQ(GetRuleSelector(u"div > :first-child {}"_s), u"div > :first-child"_s);
    EXPECT_EQ(GetRuleBody(u"p { a : b; } x"_s), u"{ a : b; }"_s);
    EXPECT_EQ(GetRuleBody(u"p"_s), QString());
    // The group is the part before the first hyphen; a property without a hyphen has none.
    EXPECT_EQ(GetDeclarationGroup(u"border-top-width : 1px"_s), u"border"_s);
    EXPECT_EQ(GetDeclarationGroup(u"color"_s), QString());

    QStringList items;
    // The first two entries are the selector and the text after the closing brace; declarations
    // and comments follow in source order. A last declaration without a semicolon is not given
    // one.
    SplitRuleDeclarations(u"p { a : b; /* c */ d : \"e;f\"; g : h } tail"_s, items);
    EXPECT_EQ(items, (QStringList{u"p"_s, u"tail"_s, u"a : b;"_s, u"/* c */"_s, u"d : \"e;f\";"_s, u"g : h"_s}));
}

TEST(CssRuleTextTest, StyleSheetItemsJoinBackUnchanged)
{
    // Joining the items must restore the sheet exactly, line breaks included, so whatever is not
    // offered as a rule still has to travel as plain text. That covers at-rules, the selector with
    // a comment inside it, the HTML comment marks around p and the unclosed block at the end.
    const QString sheet = u"@charset \"utf-8\";\n@import url(a.css) screen;\n/* head */\n"
                          u"body{margin:0}\n@media print { p { color: black } }\n"
                          u"@font-face { font-family: X; src: url(x.woff) }\n"
                          u"a /* why */ b {c:d}\n<!-- p{x:y} -->\n{orphan:1}\nlast{x:y"_s;
    const QList<TCssSheetItem> items = SplitStyleSheet(sheet);
    QString joined;
    QStringList rules;
    for (const TCssSheetItem &item : items) {
        joined += item.text;
        if (item.isRule)
            rules << item.text;
    }
    EXPECT_EQ(joined, sheet);
    EXPECT_EQ(rules, (QStringList{u"body{margin:0}"_s, u"p{x:y}"_s, u"{orphan:1}"_s}));
}

TEST(CssNormaliseTest, ShorthandsBecomeLonghands)
{
    // Besides the reset values, the cases fix how sides are filled and who wins. "padding:1px 2px
    // 3px" gives left the value of right, 2px. "margin:0 auto;margin-left:1px" ends with left at
    // 1px, but with the shorthand last all four sides are 0. Where a shorthand is expanded, the
    // output order can differ from the source: color comes before the font parts.
    const struct {
        QString in, out;
    } cases[] = {
        // A shorthand sets every part: the parts it leaves out are written with their initial values.
        {u"P{font:bold 12pt/14pt \"Times New Roman\";color:Red}"_s,
         u"P { color : Red; font-family : \"Times New Roman\"; font-style : normal; font-variant : normal; "
         u"font-weight : bold; font-size : 12pt; line-height : 14pt; }"_s},
        {u"div{margin:5px}"_s,
         u"div { margin-top : 5px; margin-right : 5px; margin-bottom : 5px; margin-left : 5px; }"_s},
        {u"div{padding:1px 2px 3px}"_s,
         u"div { padding-top : 1px; padding-right : 2px; padding-bottom : 3px; padding-left : 2px; }"_s},
        {u"td{padding-top:3px}"_s, u"td { padding-top : 3px; }"_s},
        {u"p{border-top-color:red}"_s, u"p { border-top-color : red; }"_s},
        {u"p{top:5px; color:blue}"_s, u"p { top : 5px; color : blue; }"_s},
        {u"body{background:url(BG.png) no-repeat}"_s,
         u"body { background-color : transparent; background-image : url(BG.png); background-repeat : no-repeat; "
         u"background-attachment : scroll; background-position : 0% 0%; }"_s},
        {u"ul{list-style:square inside}"_s,
         u"ul { list-style-type : square; list-style-position : inside; list-style-image : none; }"_s},
        {u"ul{list-style:none}"_s,
         u"ul { list-style-type : none; list-style-position : outside; list-style-image : none; }"_s},
        {u"p{font:12px Arial, sans-serif}"_s,
         u"p { font-family : arial, sans-serif; font-style : normal; font-variant : normal; font-weight : normal; "
         u"font-size : 12px; line-height : normal; }"_s},
        {u"p{font:italic small-caps 700 1.2em/1.5 'Open Sans'}"_s,
         u"p { font-family : 'Open Sans'; font-style : italic; font-variant : small-caps; font-weight : 700; "
         u"font-size : 1.2em; line-height : 1.5; }"_s},
        {u"p{border:0}"_s,
         u"p { border-left-width : 0; border-right-width : 0; border-bottom-width : 0; border-top-width : 0; "
         u"border-left-style : none; border-right-style : none; border-top-style : none; border-bottom-style : none; "
         u"border-left-color : currentcolor; border-right-color : currentcolor; border-top-color : currentcolor; "
         u"border-bottom-color : currentcolor; }"_s},
        {u"p{margin:0 auto;margin-left:1px}"_s,
         u"p { margin-top : 0; margin-right : auto; margin-bottom : 0; margin-left : 1px; }"_s},
        {u"p{margin-left:1px;margin:0}"_s,
         u"p { margin-top : 0; margin-right : 0; margin-bottom : 0; margin-left : 0; }"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormaliseCssRule(c.in), c.out) << c.in;

    const QString border = NormaliseCssRule(u"p{border:1px solid red}"_s);
    // Four sides times three kinds makes twelve declarations, each looked for on its own so that
    // their order does not matter here.
    for (const QString &side : {u"top"_s, u"right"_s, u"bottom"_s, u"left"_s})
        for (const QString &kind : {u"width : 1px;"_s, u"style : solid;"_s, u"color : red;"_s})
            EXPECT_TRUE(border.contains(u"border-"_s + side + u'-' + kind)) << border << side << kind;
    // The later border-top replaces only the top side. It names no colour, so the top colour falls
    // back to currentcolor instead of keeping the rgb value, and the blanks inside rgb(0, 0, 0) do
    // not split it.
    EXPECT_EQ(NormaliseCssRule(u"p{border:1px solid rgb(0, 0, 0);border-top:2px dotted}"_s),
              u"p { border-left-width : 1px; border-right-width : 1px; border-bottom-width : 1px; "
              u"border-top-width : 2px; border-left-style : solid; border-right-style : solid; "
              u"border-top-style : dotted; border-bottom-style : solid; border-left-color : rgb(0, 0, 0); "
              u"border-right-color : rgb(0, 0, 0); border-top-color : currentcolor; border-bottom-color : rgb(0, 0, 0); }"_s);
}

TEST(CssNormaliseTest, WhatCannotBeTakenApartStaysAsWritten)
{
    // These rules already have normalised spacing, so an unchanged result means the value was left
    // whole. A single part that cannot be placed is enough: the second image layer, a font without
    // a family, or the invalid colour #ggg. The mixed case in "-webkit-Box-Shadow" also survives.
    const QString cases[] = {
        u"p { background : linear-gradient(to right, #FFF, #000); color : red; }"_s,
        u"p { background : url(a.png), url(b.png); }"_s,
        u"p { font : inherit; }"_s,
        u"p { font : 12px/1.2 !important; }"_s,
        u"p { list-style : lower-Greekish; }"_s,
        u"p { border : 1px solid #ggg; }"_s,
        u"p { border-radius : 3px; -webkit-Box-Shadow : 0 0 1px Red; }"_s,
    };
    for (const QString &rule : cases)
        EXPECT_EQ(NormaliseCssRule(rule), rule);
}

TEST(CssValueTest, PropertyLookup)
{
    // The whole property name must match: color is not found in background-color, nor height in
    // line-height. With duplicates the last one counts, and values come back in lower case except
    // inside quotes and url(...).
    EXPECT_EQ(GetCssPropertyValue(u"color"_s, u"p { background-color : red; color : blue; }"_s), u"blue"_s);
    EXPECT_EQ(GetCssPropertyValue(u"height"_s, u"p { line-height : 2; height : 10px; }"_s), u"10px"_s);
    EXPECT_EQ(GetCssPropertyValue(u"color"_s, u"p { color : red; color : Blue; }"_s), u"blue"_s);
    EXPECT_EQ(GetCssPropertyValue(u"width"_s, u"p { color : red; }"_s), QString());
    EXPECT_EQ(GetCssPropertyValue(u"background-image"_s, u"p { background-image : URL(\"A b.PNG\"); }"_s),
              u"url(\"A b.PNG\")"_s);
    EXPECT_EQ(GetCssPropertyValue(u"font-family"_s, u"p { content : \"color : x\"; font-family : \"Times\", Arial; }"_s),
              u"\"Times\", arial"_s);
    EXPECT_EQ(GetCssPropertyValue(u"color"_s, u"p { content : \"; color : x\"; }"_s), QString());
}

TEST(CssSelectorTest, GroupingOrderingAndParts)
{
    // Only top-level commas separate selectors; those inside :is(b, c) and the quoted "1,2" do
    // not.
    QStringList rules{u"h1, h2 {x}"_s, u"a:is(b, c) , d[t=\"1,2\"] {y}"_s};
    SplitGroupedSelectors(rules);
    EXPECT_EQ(rules, (QStringList{u"h1 {x}"_s, u"h2 {x}"_s, u"a:is(b, c) {y}"_s, u"d[t=\"1,2\"] {y}"_s}));

    // Plain element rules move to the front in their own order, so a later rule still wins.
    rules = {u"p {a}"_s, u".x {b}"_s, u"h1 {c}"_s, u"p {d}"_s};
    OrderRulesElementsFirst(rules);
    EXPECT_EQ(rules, (QStringList{u"p {a}"_s, u"h1 {c}"_s, u"p {d}"_s, u".x {b}"_s}));

    // Without an element name, the word "Selectors" fills the first place, so a class is still the
    // second part. An empty class ends the split after p, and a lone pseudo-class gives no parts.
    const struct {
        QString selector;
        QStringList parts;
    } cases[] = {
        {u"p.note:hover"_s, {u"p"_s, u"note"_s, u"hover"_s}},
        {u".note"_s, {u"Selectors"_s, u"note"_s}},
        {u"p..x"_s, {u"p"_s}},
        {u":root"_s, {}},
    };
    for (const auto &c : cases) {
        QStringList parts;
        SplitSelectorParts(c.selector, parts);
        EXPECT_EQ(parts, c.parts) << c.selector;
    }
}

TEST(CssValueTest, UnitsNumbersAndKeywords)
{
    // The unit is cut off by its letters alone: "thin" ends in "in", a CSS unit, so "th" is left,
    // while "auto" ends in no unit and stays whole.
    EXPECT_EQ(GetCssNumber(u"thin"_s), u"th"_s);
    EXPECT_EQ(GetCssNumber(QString()), u"not specified"_s);
    EXPECT_EQ(GetCssNumber(u"50%"_s), u"50"_s);
    EXPECT_EQ(GetCssNumber(u"12pt"_s), u"12"_s);
    EXPECT_EQ(GetCssNumber(u"auto"_s), u"auto"_s);
    EXPECT_EQ(GetCssUnit(u"5"_s), QString());
    EXPECT_EQ(GetCssUnit(u"50%"_s), u"%"_s);
    EXPECT_EQ(GetCssUnit(u"1.5em"_s), u"em"_s);

    // Zero and the keyword thin pass without a unit; the list below shows that 1 does not, and
    // that a bare unit is no length either.
    for (const QString &v : {u"thin"_s, u"0"_s, u"1px"_s, u"-1.5em"_s, u"50%"_s, u"2rem"_s})
        EXPECT_TRUE(IsCssLength(v)) << v;
    for (const QString &v : {u"in"_s, u"re"_s, u"xpx"_s, u""_s, u"solid"_s, u"1"_s})
        EXPECT_FALSE(IsCssLength(v)) << v;
    for (const QString &v : {u"Red"_s, u"#fff"_s, u"rgb(1,2,3)"_s, u"transparent"_s})
        EXPECT_TRUE(IsCssColour(v)) << v;
    for (const QString &v : {u"re"_s, u"#"_s, u"#abcde"_s, u"#und:x("_s, u"solid"_s, u""_s})
        EXPECT_FALSE(IsCssColour(v)) << v;
    EXPECT_TRUE(IsCssBorderStyle(u"dotted"_s));
    EXPECT_FALSE(IsCssBorderStyle(u"dot"_s));

    QStringList sides{u"a"_s, u"b"_s, u"c"_s};
    // The order is top, right, bottom, left. With three values left copies right; with two, bottom
    // also copies top.
    ExpandBoxSideValues(sides);
    EXPECT_EQ(sides, (QStringList{u"a"_s, u"b"_s, u"c"_s, u"b"_s}));
    sides = {u"a"_s, u"b"_s};
    ExpandBoxSideValues(sides);
    EXPECT_EQ(sides, (QStringList{u"a"_s, u"b"_s, u"a"_s, u"b"_s}));

    EXPECT_EQ(QuoteFontFamilyList(u"Arial, Times New Roman"_s), u"arial,\"times new roman\""_s);
    QString font = u"bold 12pt arial, helvetica"_s;
    QStringList tokens;
    // Each call must take its token out of font, or this loop would not end. The family list comes
    // out as one token, commas included.
    while (!font.isEmpty())
        tokens << TakeFontShorthandToken(font);
    EXPECT_EQ(tokens, (QStringList{u"bold"_s, u"12pt"_s, u"arial, helvetica"_s}));

    // Unquoted blanks separate as well as commas, so "e f" gives two items, while the gap between
    // two commas gives an empty one.
    EXPECT_EQ(SplitCommaText(u"a, b,,\"c d\",e f"_s), (QStringList{u"a"_s, u"b"_s, u""_s, u"c d"_s, u"e"_s, u"f"_s}));
}

} // namespace
