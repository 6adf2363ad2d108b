// Reading the tag or the style rule at the caret and the text changes that write a property back:
// the cases where a property sheet would break the markup (quotes, bare attributes, a ">" inside a
// value, rules without a last ";").

#include "common/testsupport.h"
#include "ui/propertysheet/propertysource.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::propertysheet;

namespace {

// The text with the edit applied.
QString applied(const QString &text, const TTextEdit &edit)
{
    // An edit that is not valid stands for "nothing to change", so the text comes back as it was
    // and a row can compare the result without asking which kind of edit it got.
    if (!edit.IsValid())
        return text;
    // Start and Length count characters of the text that was scanned, so an edit fits that same
    // text and no other. QString::replace works in place, hence the copy; with a Length of 0 it
    // inserts Text at Start.
    QString t = text;
    t.replace(edit.Start, edit.Length, edit.Text);
    return t;
}

// The scan keeps names in the case they were written in ("IMG"), while Find ignores case: "WIDTH"
// finds "width". Attributes stand in the order of the markup, so index 2 is the bare ismap, which
// has no value.
TEST(PropertySource, TheTagAtTheCaretIsReadWithItsAttributes)
{
    const QString text = u"<p>x <IMG SRC=a.gif alt='a > b' ismap\n width = \"20\"> y</p>"_s;
    TScannedTag tag;
    ASSERT_TRUE(ScanTagAt(text, text.indexOf(u"alt"_s), tag));
    EXPECT_EQ(tag.Name, u"IMG"_s);
    EXPECT_EQ(tag.Start, text.indexOf(u"<IMG"_s));
    // End lies one past the closing ">", so End - Start is the length of the whole tag with both
    // angle brackets.
    EXPECT_EQ(text.mid(tag.Start, tag.End - tag.Start), u"<IMG SRC=a.gif alt='a > b' ismap\n width = \"20\">"_s);
    ASSERT_EQ(tag.Attributes.size(), 4);
    EXPECT_EQ(tag.Attributes[0].Value, u"a.gif"_s);
    EXPECT_EQ(tag.Attributes[1].Value, u"a > b"_s);
    EXPECT_FALSE(tag.Attributes[2].HasValue);
    const TScannedAttribute *width = tag.Find(u"WIDTH"_s);
    ASSERT_NE(width, nullptr);
    // The range from NameStart to ValueEnd takes in the blanks around "=" and both quotes.
    // Replacing that range therefore replaces the attribute whole and leaves no stray quote
    // behind.
    EXPECT_EQ(text.mid(width->NameStart, width->ValueEnd - width->NameStart), u"width = \"20\""_s);
    // The ">" inside the quoted value does not end the tag: the caret after it is still inside.
    EXPECT_TRUE(ScanTagAt(text, text.indexOf(u" b'"_s), tag));
    EXPECT_EQ(tag.Name, u"IMG"_s);
}

// Offsets are caret positions between characters. In "<b>bold</b>" 5 lies between "o" and "l", and
// 9 lies between "/" and "b" of the end tag. In "a < b" 3 is right after the "<", which a blank
// follows, so it opens no tag.
TEST(PropertySource, OutsideAStartTagThereIsNoElement)
{
    const struct {
        const char *name;
        QString text;
        qsizetype offset;
    } cases[] = {
        {"in text", u"<b>bold</b>"_s, 5},
        {"in an end tag", u"<b>bold</b>"_s, 9},
        {"in a comment", u"<!-- <b -->"_s, 3},
        {"an unclosed tag", u"<img src=a"_s, 5},
        {"a lone less-than sign", u"a < b"_s, 3},
    };
    for (const auto &c : cases) {
        TScannedTag tag;
        EXPECT_FALSE(ScanTagAt(c.text, c.offset, tag)) << c.name;
    }
    TScannedTag tag;
    EXPECT_TRUE(ScanTagAt(u"<b>bold</b>"_s, 0, tag)) << "the caret before the '<' belongs to the tag";
}

// A new attribute goes behind the last one, before a trailing blank or "/", and its name follows
// the case of the tag. An attribute already there keeps its spelling. Values are written in double
// quotes with an inner quote as &quot;, while a boolean is written as its bare name.
TEST(PropertySource, AttributeEditsKeepTheMarkupValid)
{
    const struct {
        const char *name;
        QString tag, attribute, value;
        TValueType type;
        QString expected;
    } cases[] = {
        {"new, upper-case tag", u"<IMG SRC=a.gif>"_s, u"width"_s, u"20"_s, TValueType::Length,
         u"<IMG SRC=a.gif WIDTH=\"20\">"_s},
        {"new, lower-case tag", u"<img src=a.gif >"_s, u"width"_s, u"20"_s, TValueType::Length,
         u"<img src=a.gif width=\"20\" >"_s},
        {"new in an empty-element tag", u"<br/>"_s, u"class"_s, u"x"_s, TValueType::Text, u"<br class=\"x\"/>"_s},
        {"replacing an unquoted value", u"<IMG SRC=a.gif>"_s, u"src"_s, u"b.gif"_s, TValueType::Url,
         u"<IMG SRC=\"b.gif\">"_s},
        {"replacing a quoted value", u"<a href='x' title=\"old\">"_s, u"title"_s, u"new"_s, TValueType::Text,
         u"<a href='x' title=\"new\">"_s},
        {"a quote in the value", u"<a>"_s, u"title"_s, u"say \"hi\""_s, TValueType::Text,
         u"<a title=\"say &quot;hi&quot;\">"_s},
        {"a bare attribute given a value", u"<td nowrap>"_s, u"nowrap"_s, u"x"_s, TValueType::Text,
         u"<td nowrap=\"x\">"_s},
        {"a boolean set", u"<input>"_s, u"checked"_s, u"checked"_s, TValueType::Boolean, u"<input checked>"_s},
        {"a boolean with a value made bare", u"<input checked=\"checked\">"_s, u"checked"_s, u"checked"_s,
         TValueType::Boolean, u"<input checked>"_s},
        {"an empty value removes", u"<IMG SRC=a.gif ALT=\"x\">"_s, u"alt"_s, QString(), TValueType::Text,
         u"<IMG SRC=a.gif >"_s},
        {"an empty value of a missing attribute does nothing", u"<IMG>"_s, u"alt"_s, QString(), TValueType::Text,
         u"<IMG>"_s},
    };
    for (const auto &c : cases) {
        TScannedTag tag;
        // Offset 1 is just behind the "<", which is inside the tag in each row. The assertion
        // stops the test on a failed scan, because the edit below is computed from the positions
        // in the scanned tag.
        ASSERT_TRUE(ScanTagAt(c.tag, 1, tag)) << c.name;
        EXPECT_EQ(applied(c.tag, AttributeEdit(tag, c.attribute, c.value, c.type)), c.expected) << c.name;
    }
}

// The selector is read without the comment before it and without the blanks around it. The ";"
// inside the quoted font name does not end the declaration, so the second rule has two
// declarations and not three.
TEST(PropertySource, TheRuleAtTheCaretIsReadWithItsDeclarations)
{
    const QString text = u"h1 { color: red }\n/* note */ p.x , em{margin:0; font-family: \"a;b\"}"_s;
    TScannedRule rule;
    // In the block, and in the selector.
    for (const qsizetype at : {text.indexOf(u"margin"_s), text.indexOf(u"p.x"_s) + 1}) {
        ASSERT_TRUE(ScanRuleAt(text, at, rule));
        EXPECT_EQ(rule.Selector, u"p.x , em"_s);
        ASSERT_EQ(rule.Declarations.size(), 2);
        EXPECT_EQ(rule.Declarations[1].Name, u"font-family"_s);
        EXPECT_EQ(rule.Declarations[1].Value, u"\"a;b\""_s);
    }
    // Offset 3 is the caret right before the "{" of the first rule. Its one declaration is ended
    // by the "}" and not by a ";", which is what Terminated records; an edit that adds a
    // declaration has to know this.
    ASSERT_TRUE(ScanRuleAt(text, 3, rule));
    EXPECT_EQ(rule.Selector, u"h1"_s);
    ASSERT_EQ(rule.Declarations.size(), 1);
    EXPECT_FALSE(rule.Declarations[0].Terminated);
    EXPECT_FALSE(ScanRuleAt(u"p { color: red"_s, 5, rule)) << "a block that does not close";
}

// A new declaration first supplies the ";" that the last one lacks: "p{color:red}" becomes
// "p{color:red; margin: 0;}". Replacing touches the value alone, so the blanks around ":" and
// before ";" stay as they were written.
TEST(PropertySource, DeclarationEditsKeepTheRuleValid)
{
    const struct {
        const char *name;
        QString rule, property, value, expected;
    } cases[] = {
        {"new after a declaration without ';'", u"p{color:red}"_s, u"margin"_s, u"0"_s, u"p{color:red; margin: 0;}"_s},
        {"new in an empty block", u"p { }"_s, u"margin"_s, u"0"_s, u"p { margin: 0; }"_s},
        {"replacing", u"p { color : red ; }"_s, u"color"_s, u"#FF0000"_s, u"p { color : #FF0000 ; }"_s},
        {"removing", u"p { color: red; margin: 0; }"_s, u"color"_s, QString(), u"p { margin: 0; }"_s},
    };
    for (const auto &c : cases) {
        TScannedRule rule;
        ASSERT_TRUE(ScanRuleAt(c.rule, 0, rule)) << c.name;
        TTextEdit edit = DeclarationEdit(rule, c.property, c.value);
        // The sources take a removed declaration's blanks along; here the same is done by hand.
        if (c.value.isEmpty())
            while (edit.Start > 0 && c.rule[edit.Start - 1] == u' ') {
                // Start goes down as Length goes up, so the end of the range stays put. In the
                // "removing" row Start ends at 3, right behind the "{", and the blank before
                // "margin" is the one that remains.
                --edit.Start;
                ++edit.Length;
            }
        EXPECT_EQ(applied(c.rule, edit), c.expected) << c.name;
    }
}

// The written text itself is not compared, just that ParseLayout gives back what LayoutText was
// given. Text that is no layout is answered with an exception, so a caller of ParseLayout must be
// ready to catch one.
TEST(PropertySource, LayoutTextRoundTripsAndRejectsOtherFiles)
{
    TSourceLayout layout;
    layout.NameWidth = 140;
    layout.WrittenOnly = true;
    layout.FocusedRow = u"width"_s;
    const TSourceLayout read = ParseLayout(LayoutText(layout));
    EXPECT_EQ(read.NameWidth, 140);
    EXPECT_TRUE(read.WrittenOnly);
    EXPECT_EQ(read.FocusedRow, u"width"_s);
    EXPECT_ANY_THROW(ParseLayout("<html>"));
}

} // namespace
