/*
 * Table-driven checks of the functions that classify, test, unwrap and replace text in HTML
 * fragments held in strings. Each test passes literal input and compares the whole result, so a
 * row fixes both the match and the text left around it. The functions are called directly and
 * share no state, so rows can be added in any order. The failure messages print the input, because
 * a loop would otherwise hide which row failed.
 */
#include "common/testsupport.h"
#include "documents/tagtext.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(TagText, ClassifyTagTextNamesTheFirstKnownTagWithItsEnd)
{
    // The spacing before "=" matters in these rows: "<a href=" gives "Hypertext Link" even for a
    // mailto address, while "<a href =" is judged by its target, and a plain page name there gives
    // an empty kind. "<HTML><BODY>" gives "Body" although HTML comes first, and "<TRACK>" counts
    // as "TR", so names match by their beginning there.
    const struct {
        QString fragment, kind;
        bool editable;
    } cases[] = {
        {u"<A HREF=\"http://x.org/\"><IMG SRC=\"a.gif\"></A>"_s, u"Hypertext Link"_s, true},
        {u"<a href=\"mailto:me@x.org\">me</a>"_s, u"Hypertext Link"_s, true},
        {u"<a href =\"mailto:me@x.org\">"_s, u"Email Link"_s, true},
        {u"<a href =\"ftp://x.org/\">"_s, u"FTP Link"_s, true},
        {u"<a href =\"news://x.org/\">"_s, u"News Link"_s, true},
        {u"<a href =\"page.htm\">"_s, u""_s, false},
        {u"<a name=top>"_s, u""_s, false},
        {u"<BODY BGCOLOR=white>"_s, u"Body"_s, true},
        {u"<body bgcolor=white"_s, u""_s, false},
        {u"<HTML><BODY>"_s, u"Body"_s, true},
        {u"<HTML>"_s, u"HTML"_s, false},
        {u"<TBODY>"_s, u"TBody"_s, false},
        {u"<SCRIPT>"_s, u"Script"_s, false},
        {u"<NOSCRIPT>"_s, u"NoScript"_s, false},
        {u"<FRAMESET ROWS=2>"_s, u"Frame"_s, false},
        {u"<HR SIZE=2>"_s, u"Line"_s, true},
        {u"<table><tr><td>"_s, u"Table"_s, false},
        {u"<tr><td>"_s, u"TR"_s, false},
        {u"<TRACK>"_s, u"TR"_s, false},
        {u"<td>"_s, u"TD"_s, false},
        {u"<FONT SIZE=2>"_s, u"Font"_s, true},
        {u"<IMG SRC=a.gif>"_s, u"Image"_s, true},
        {u"<P ALIGN=left>"_s, u"Paragraph"_s, true},
        {u"<PRE>"_s, u"Paragraph"_s, true},
        {u"<UL>"_s, u"Bulleted List"_s, true},
        {u"<OL>"_s, u"Numbered List"_s, true},
        {u"<DL>"_s, u"Definition List"_s, true},
        {u"<TEXTAREA ROWS=2>"_s, u"TextArea"_s, true},
        {u"<SELECT NAME=s>"_s, u"Select"_s, true},
        {u"<INPUT TYPE=text>"_s, u"Input"_s, true},
        {u"<B>bold</B>"_s, u""_s, false},
        {u"plain text"_s, u""_s, false},
        {u""_s, u""_s, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ClassifyTagText(c.fragment), c.kind) << c.fragment;
        // Takes the fragment itself, not the kind returned above.
        EXPECT_EQ(IsEditableTagKind(c.fragment), c.editable) << c.fragment;
    }
}

TEST(TagText, IsTagNeedsBothBrackets)
{
    EXPECT_TRUE(IsTag(u"<BR>"_s));
    EXPECT_TRUE(IsTag(u"<B>x</B>"_s));
    // A lone "<" or ">" fails, and so does text before the first bracket, as in "x<BR>".
    for (const QString &text : {u"<BR"_s, u"BR>"_s, u"x<BR>"_s, u"<"_s, u">"_s, u""_s})
        EXPECT_FALSE(IsTag(text)) << text;
}

TEST(TagText, UnwrapTagPairTakesOutInnerCopiesOfTheOuterTags)
{
    const struct {
        QString head, tail;
        bool unwrapped;
        QString newHead, newTail;
    } cases[] = {
        {u"<B><B>word</B>"_s, u"</B>"_s, true, u"word"_s, u""_s},
        {u"<STRONG><strong>word</strong>"_s, u"</STRONG>"_s, true, u"word"_s, u""_s},
        {u"<B>x <b>y</b> <B>z</B>"_s, u"</B>"_s, true, u"x y z"_s, u""_s},
        {u"<B>a<b>c"_s, u"</B>"_s, true, u"ac"_s, u"</B>"_s},
        {u"<B>word"_s, u"</B>"_s, false, u"<B>word"_s, u"</B>"_s},
        {u"<BR>"_s, u""_s, false, u"<BR>"_s, u""_s},
        {u"<I>x"_s, u""_s, false, u"<I>x"_s, u""_s},
        {u"word"_s, u""_s, false, u"word"_s, u""_s},
        {u""_s, u""_s, false, u""_s, u""_s},
    };
    for (const auto &c : cases) {
        // Both strings are changed in place, so the row is copied to keep its input for the
        // messages.
        QString head = c.head, tail = c.tail;
        EXPECT_EQ(UnwrapTagPair(head, tail), c.unwrapped) << c.head << " | " << c.tail;
        EXPECT_EQ(head, c.newHead) << c.head;
        EXPECT_EQ(tail, c.newTail) << c.head;
    }
}

TEST(TagText, ReplaceAllTextNeverSearchesInsertedText)
{
    // Matches are taken from left to right without overlap: "aaa" with "aa" to "b" matches at 0,
    // goes on at 2 and leaves one "a", giving "ba". An empty pattern copies the text unchanged.
    const struct {
        QString text, pattern, replacement;
        bool ignoreCase;
        QString expected;
    } cases[] = {
        {u"aXaXa"_s, u"a"_s, u"aa"_s, false, u"aaXaaXaa"_s},
        {u"aXaXa"_s, u"A"_s, u"Aa"_s, true, u"AaXAaXAa"_s},
        {u"ABab"_s, u"ab"_s, u"x"_s, false, u"ABx"_s},
        {u"ABab"_s, u"ab"_s, u"x"_s, true, u"xx"_s},
        {u"AbC abc"_s, u"B"_s, u"-"_s, true, u"A-C a-c"_s},
        {u"aaa"_s, u"aa"_s, u"b"_s, false, u"ba"_s},
        {u"Hello"_s, u""_s, u"x"_s, true, u"Hello"_s},
        {u"Hi"_s, u"longer"_s, u"x"_s, true, u"Hi"_s},
        {u"<b>x</B>"_s, u"</b>"_s, u""_s, true, u"<b>x"_s},
        {u"\u00C4\u00E4"_s, u"\u00E4"_s, u"x"_s, true, u"\u00C4x"_s}, // only A-Z fold
    };
    for (const auto &c : cases) {
        // The old content must be overwritten even when nothing matches.
        QString result = u"stale"_s;
        ReplaceAllText(c.text, c.pattern, c.replacement, result, c.ignoreCase);
        EXPECT_EQ(result, c.expected) << c.text << " / " << c.pattern << " -> " << c.replacement;
    }
}

} // namespace
