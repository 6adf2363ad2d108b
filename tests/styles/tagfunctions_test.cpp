/*
 * Pins down the string helpers that split HTML into tags and text, find a tag, and read or change
 * its attributes. Positions count from 1, so 0 is free to mean that nothing was found, unlike the
 * indexes of QString. Tag and attribute names match as whole words whatever their letter case, and
 * quoted values are stepped over when an attribute is looked up. Most tests are tables of input
 * and expected result, with odd or broken markup among the rows.
 */
#include "common/testsupport.h"
#include "styles/tagfunctions.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(TagListTest, SplitGivesTagsAndRunsAndJoinsBack)
{
    // A stray bracket ends the run it stands in: "x>y" gives "x>" and "y", "a<b" gives "a<" and
    // "b". In "<a<b>" the second bracket does not start a new item.
    const struct {
        QString text;
        QStringList items;
    } cases[] = {
        {u"a<b>c"_s, {u"a"_s, u"<b>"_s, u"c"_s}},
        {u"x>y"_s, {u"x>"_s, u"y"_s}},
        {u"a<b"_s, {u"a<"_s, u"b"_s}},
        {u"<p><b>t</b></p>"_s, {u"<p>"_s, u"<b>"_s, u"t"_s, u"</b>"_s, u"</p>"_s}},
        {u"<a<b>"_s, {u"<a<b>"_s}},
        {QString(), {}},
    };
    for (const auto &c : cases) {
        // The entry put in beforehand shows that splitting appends to the list and does not clear
        // it. It is skipped again before joining.
        QStringList list{u"kept"_s};
        SplitIntoTagList(list, c.text);
        EXPECT_EQ(list, QStringList{u"kept"_s} + c.items) << c.text;
        // Joining must restore the text character by character, for broken markup too, since edits
        // are made on the list and joined back.
        EXPECT_EQ(JoinTagList(list.mid(1)), c.text);
    }
}

TEST(TagNameTest, ClosingTagsAndNames)
{
    EXPECT_EQ(MakeClosingTag(u"p"_s), u"</p>"_s);
    // Leading blanks go, but anything after the name stays, so attributes end up in the closing
    // tag as well.
    EXPECT_EQ(MakeClosingTag(u"  <B>"_s), u"</B>"_s);
    EXPECT_EQ(MakeClosingTag(u"<FONT SIZE=2>"_s), u"</FONT SIZE=2>"_s);
    EXPECT_EQ(MakeClosingTag(u" "_s), QString());

    // Skips text before the tag, but needs the closing bracket: an unfinished "<abc" has no name.
    EXPECT_EQ(ExtractTagName(u"x<FONT SIZE=2>"_s), u"FONT"_s);
    EXPECT_EQ(ExtractTagName(u"<B>"_s), u"B"_s);
    EXPECT_EQ(ExtractTagName(u"no tag"_s), QString());
    EXPECT_EQ(ExtractTagName(u"ab<c"_s), QString());
    EXPECT_EQ(ExtractTagName(u"<abc"_s), QString());

    EXPECT_EQ(GetTagNameOfTag(u"<FONT COLOR=red>"_s), u"FONT"_s);
    EXPECT_EQ(GetTagNameOfTag(u"<B>"_s), u"B"_s);
    // A bare name without brackets is accepted and returned as it is.
    EXPECT_EQ(GetTagNameOfTag(u"SPAN"_s), u"SPAN"_s);
}

TEST(FindTagTest, WholeNamesAndNestedBrackets)
{
    // The ">" of the inner "%>" does not end the tag; the result runs to the bracket that matches
    // the first one.
    EXPECT_EQ(FindTagInText(u"<A HREF=<%=x%>>link</A>"_s, u"a"_s), u"<A HREF=<%=x%>>"_s);
    EXPECT_EQ(FindTagInText(u"<BR>text<B>bold</B>"_s, u"B"_s), u"<B>"_s);
    EXPECT_EQ(FindTagInText(u"<BODY><b class=x>"_s, u"B"_s), u"<b class=x>"_s);
    EXPECT_EQ(FindTagInText(u"<B"_s, u"B"_s), QString());
    EXPECT_EQ(FindTagInText(u"<B>"_s, QString()), QString());
}

TEST(FindTagTest, NextTagSkipsClosingTags)
{
    const QString text = u"</I></B><U>x"_s;
    qsizetype pos = 1;
    // The tags cover 1 to 4, 5 to 8 and 9 to 11, so pos ends on the last character of the tag
    // found, not after it. When no further tag exists, pos becomes 0.
    EXPECT_EQ(GetNextTagFrom(text, pos, false), u"<U>"_s);
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(GetNextTagFrom(text, pos, false), QString());
    EXPECT_EQ(pos, 0);

    pos = 1;
    EXPECT_EQ(GetNextTagFrom(text, pos, true), u"</I>"_s);
    EXPECT_EQ(pos, 4);

    QStringList seen; // the callers' loop
    const QString para = u"<P>a<B>b</B><I>c</I>"_s;
    pos = 1;
    // The loop must stop on pos, which the call sets before the condition is tested. Each round
    // continues from where the last tag ended.
    for (QString tag = GetNextTagFrom(para, pos, false); pos != 0; tag = GetNextTagFrom(para, pos, false))
        seen << tag;
    EXPECT_EQ(seen, (QStringList{u"<P>"_s, u"<B>"_s, u"<I>"_s}));
}

TEST(TagEditTest, RemoveReplaceAndInsert)
{
    // The tag may be given in full or as a bare name. Half a pair is removed as well, and BR is
    // not mistaken for B.
    const struct {
        QString text, tag, expected;
    } pairs[] = {
        {u"<SPAN STYLE=\"x\">t</SPAN>"_s, u"<SPAN STYLE=\"x\">"_s, u"t"_s},
        {u"<b>t"_s, u"B"_s, u"t"_s},
        {u"t</b>"_s, u"b"_s, u"t"_s},
        {u"<BR><B>t</B>"_s, u"B"_s, u"<BR>t"_s},
        {u"plain"_s, u"I"_s, u"plain"_s},
    };
    for (const auto &c : pairs) {
        QString text = c.text;
        RemoveTagPair(text, c.tag);
        EXPECT_EQ(text, c.expected) << c.text;
    }

    QString text = u"plain"_s;
    // With no such element in the text the tag is put in front. Otherwise the opening tag is
    // swapped and the closing one stays as it was.
    ReplaceTagInText(text, u"<FONT COLOR=\"red\">"_s);
    EXPECT_EQ(text, u"<FONT COLOR=\"red\">plain"_s);
    text = u"<font size=2>x</font>"_s;
    ReplaceTagInText(text, u"<FONT COLOR=\"red\">"_s);
    EXPECT_EQ(text, u"<FONT COLOR=\"red\">x</font>"_s);

    text = u"<P ALIGN=left>text"_s;
    // The search ignores letter case, but the text keeps its own spelling.
    InsertAfterText(text, u"<p align=LEFT>"_s, u"<B>"_s);
    EXPECT_EQ(text, u"<P ALIGN=left><B>text"_s);
    InsertBeforeText(text, u"TEXT"_s, u"|"_s);
    EXPECT_EQ(text, u"<P ALIGN=left><B>|text"_s);
    // A text that is not found counts as position 0, so the insertion lands at the very start.
    InsertBeforeText(text, u"absent"_s, u"^"_s);
    EXPECT_EQ(text, u"^<P ALIGN=left><B>|text"_s);

    // The ">" is the third character and the answer is 4, one past it, which can serve as the
    // start of the next search.
    EXPECT_EQ(FindFirstCharOfSet(u">"_s, u"<a>b"_s, 1), 4);
    EXPECT_EQ(FindFirstCharOfSet(u">"_s, u"<a>b"_s, 4), 0);
    EXPECT_EQ(FindFirstCharOfSet(QString(), u"<a>b"_s, 1), 0);
}

TEST(AttributeTest, TextBeforeEquals)
{
    EXPECT_EQ(TextBeforeEquals(u"COLOR=\"red\""_s), u"COLOR"_s);
    EXPECT_EQ(TextBeforeEquals(u"NOWRAP"_s), u"NOWRAP"_s);
    EXPECT_EQ(TextBeforeEquals(u"A B"_s), QString());
    EXPECT_EQ(TextBeforeEquals(u"X="_s), u"X="_s); // a final "=" does not count
}

TEST(AttributeTest, LocateGivesPositions)
{
    // <FONT COLOR=red SIZE=2>: name 7..11, "=" 12, value 13 up to 16 (exclusive).
    const TTagAttributeLocation at = LocateTagAttribute(u"<FONT COLOR=red SIZE=2>"_s, u"color"_s);
    EXPECT_EQ(at.nameStart, 7);
    EXPECT_EQ(at.nameEnd, 11);
    EXPECT_EQ(at.equalsPos, 12);
    EXPECT_EQ(at.valueStart, 13);
    EXPECT_EQ(at.valueEnd, 16);
    EXPECT_EQ(at.found, u'=');
    EXPECT_EQ(AttributeSpanEnd(at), 16);

    const TTagAttributeLocation bare = LocateTagAttribute(u"<TD NOWRAP>"_s, u"NOWRAP"_s);
    // The name covers 5 to 10. Without "=" the equals position stays 0 and the span ends right
    // after the name, at 11.
    EXPECT_EQ(bare.nameStart, 5);
    EXPECT_EQ(bare.equalsPos, 0);
    EXPECT_EQ(AttributeSpanEnd(bare), 11);
    EXPECT_EQ(LocateTagAttribute(u"<TD NOWRAP>"_s, u"WRAP"_s).nameStart, 0);
}

TEST(AttributeTest, ReadFindsNamesOnlyAtAttributeStarts)
{
    // Double quotes are stripped, single ones are returned as part of the value. The name may be
    // passed with a value of its own, as in HREF="y", of which the part before "=" counts. A
    // missing attribute and an empty one both compare equal to QString(), so these rows do not
    // tell them apart.
    const struct {
        QString tag, name, value;
    } cases[] = {
        {u"<FONT FACE=\"Times New Roman\" SIZE=2>"_s, u"FACE"_s, u"Times New Roman"_s},
        {u"<FONT FACE=\"Times New Roman\" SIZE=2>"_s, u"size"_s, u"2"_s},
        {u"<TD STYLE=\"color: red; width: 5px\">"_s, u"STYLE"_s, u"color: red; width: 5px"_s},
        {u"<P ALIGN='left'>"_s, u"ALIGN"_s, u"'left'"_s},
        {u"<TD VALIGN=top ALIGN=left>"_s, u"ALIGN"_s, u"left"_s},
        {u"<TD VALIGN=top>"_s, u"ALIGN"_s, QString()},
        {u"<P TITLE=\"align me\" ALIGN=right>"_s, u"align"_s, u"right"_s},
        {u"<TABLE BORDERCOLOR=red BORDER=1>"_s, u"BORDER"_s, u"1"_s},
        {u"<FONT>"_s, u"FONT"_s, QString()},
        {u"<IMG SRC=\"a b.gif\"\tALT=x>"_s, u"alt"_s, u"x"_s},
        {u"<A HREF=\"x\">"_s, u"HREF=\"y\""_s, u"x"_s},
        {u"<P STYLE=\"a\" >"_s, u"style"_s, u"a"_s},
        {u"<DIV ID = main>"_s, u"id"_s, u"main"_s},
        {u"<P CLASS=>"_s, u"class"_s, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadTagAttribute(c.tag, c.name), c.value) << c.tag << " " << c.name;
}

TEST(AttributeTest, WriteAndDelete)
{
    // An attribute already present is replaced where it stands, keeping the order of the others. A
    // new one goes before the closing ">" or "/>", with a blank put in where needed. The tag is
    // changed in place.
    const struct {
        QString tag, attribute, written;
    } writes[] = {
        {u"<FONT>"_s, u"SIZE=\"3\""_s, u"<FONT SIZE=\"3\">"_s},
        {u"<FONT SIZE=2 COLOR=red>"_s, u"SIZE=\"3\""_s, u"<FONT SIZE=\"3\" COLOR=red>"_s},
        {u"<TD VALIGN=top>"_s, u"ALIGN=\"left\""_s, u"<TD VALIGN=top ALIGN=\"left\">"_s},
        {u"<TD VALIGN=top ALIGN=right>"_s, u"ALIGN=\"left\""_s, u"<TD VALIGN=top ALIGN=\"left\">"_s},
        {u"<P TITLE=\"align=x\">"_s, u"ALIGN=\"left\""_s, u"<P TITLE=\"align=x\" ALIGN=\"left\">"_s},
        {u"<SPAN STYLE='a b'>"_s, u"STYLE=\"c\""_s, u"<SPAN STYLE=\"c\">"_s},
        {u"<BR />"_s, u"CLEAR=\"all\""_s, u"<BR CLEAR=\"all\" />"_s},
        {u"<IMG SRC=\"x\"/>"_s, u"ALT=\"y\""_s, u"<IMG SRC=\"x\" ALT=\"y\"/>"_s},
    };
    for (const auto &c : writes) {
        QString tag = c.tag;
        WriteTagAttribute(c.attribute, tag);
        EXPECT_EQ(tag, c.written) << c.tag;
    }

    // Removes just the attribute's own span, so the blanks on both sides remain and "<FONT
    // SIZE=2>" has two. The result is returned, unlike with writing.
    const struct {
        QString tag, name, left;
    } deletes[] = {
        {u"<FONT COLOR=red SIZE=2>"_s, u"COLOR"_s, u"<FONT  SIZE=2>"_s},
        {u"<FONT COLOR=red SIZE=2>"_s, u"size"_s, u"<FONT COLOR=red >"_s},
        {u"<TD VALIGN=top ALIGN=left>"_s, u"ALIGN"_s, u"<TD VALIGN=top >"_s},
        {u"<TD VALIGN=top>"_s, u"ALIGN"_s, u"<TD VALIGN=top>"_s},
        {u"<FONT FACE=\"a b\" COLOR=red>"_s, u"FACE"_s, u"<FONT  COLOR=red>"_s},
        {u"<P STYLE=\"x:url(a b)\">"_s, u"STYLE"_s, u"<P >"_s},
        {u"<BR CLEAR>"_s, u"clear"_s, u"<BR >"_s},
    };
    for (const auto &c : deletes)
        EXPECT_EQ(DeleteTagAttribute(c.tag, c.name), c.left) << c.tag << " " << c.name;
}

} // namespace
