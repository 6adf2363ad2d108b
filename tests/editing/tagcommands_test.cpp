// The direct tag commands and the text conversions on fixture texts, with the exact texts and
// selections they must give.

#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "editing/conversions.h"
#include "editing/tagcommands.h"
#include "editing/taginserted.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

namespace {

// One row of the table: a text with its selection, the command to run on it, and the text and
// selection it must leave. Positions and lengths count UTF-16 units, as QString does, so a CR LF
// pair counts as 2.
struct TagCase {
    const char *name;
    QString text;
    qsizetype selStart;
    qsizetype selLength;
    std::function<void(IEditTarget &)> command;
    QString expected;
    qsizetype expectedStart;
    qsizetype expectedLength;
};

} // namespace

TEST(TagCommands, TableOfCommandsGivesTheExactTexts)
{
    // The expected selections follow from the tag lengths. Bold at caret 1 inserts an opening tag
    // of 8 characters, so the caret ends at 9, between the tags; B tags around a word of 4 give a
    // selection of 11. Where carriage returns are removed, a selection of 4 shrinks to 3 because
    // one of its characters is gone.
    const QList<TagCase> cases = {
        {"bold without selection: empty element, caret between", u"ab"_s, 1, 0,
         [](IEditTarget &t) { InsertBoldTags(t, true); }, u"a<STRONG></STRONG>b"_s, 9, 0},
        {"bold over a selection selects the new text", u"a word b"_s, 2, 4,
         [](IEditTarget &t) { InsertBoldTags(t, false); }, u"a <B>word</B> b"_s, 2, 11},
        {"bold over a STRONG element toggles it off", u"<STRONG>x</STRONG>"_s, 0, 18,
         [](IEditTarget &t) { InsertBoldTags(t, true); }, u"x"_s, 0, 1},
        {"italic toggles an EM element off", u"[<EM>it</EM>]"_s, 1, 11,
         [](IEditTarget &t) { InsertItalicTags(t, true); }, u"[it]"_s, 1, 2},
        {"italic as I", u"x"_s, 0, 1, [](IEditTarget &t) { InsertItalicTags(t, false); }, u"<I>x</I>"_s, 0, 8},
        {"line break over two lines", u"one\r\ntwo"_s, 0, 8, [](IEditTarget &t) { InsertLineBreak(t); },
         u"one<BR>\r\ntwo<BR>"_s, 0, 0},
        {"line break over two LF lines", u"one\ntwo"_s, 0, 7, [](IEditTarget &t) { InsertLineBreak(t); },
         u"one<BR>\ntwo<BR>"_s, 0, 0},
        {"line break at the caret", u"ab"_s, 1, 0, [](IEditTarget &t) { InsertLineBreak(t); }, u"a<BR>b"_s, 1, 0},
        {"heading removal", u"<H2>Title</H2>"_s, 0, 14, [](IEditTarget &t) { InsertHeading(t, 0); }, u"Title"_s, 0, 5},
        {"heading removal drops a word before the tag", u"Intro <h2>Title</h2>"_s, 0, 20,
         [](IEditTarget &t) { InsertHeading(t, 0); }, u"Title"_s, 0, 5},
        {"heading removal without a heading changes nothing", u"plain"_s, 0, 5,
         [](IEditTarget &t) { InsertHeading(t, 0); }, u"plain"_s, 0, 5},
        {"heading 3", u"T"_s, 0, 1, [](IEditTarget &t) { InsertHeading(t, 3); }, u"<H3>T</H3>"_s, 0, 10},
        {"paragraph container on", u"text"_s, 0, 4, [](IEditTarget &t) { InsertParagraphTags(t, true); },
         u"<P>text</P>"_s, 0, 11},
        {"paragraph container off appends and extends the selection", u"text"_s, 0, 4,
         [](IEditTarget &t) { InsertParagraphTags(t, false); }, u"text<P>"_s, 0, 7},
        {"paragraph container off at the caret", u"ab"_s, 1, 0,
         [](IEditTarget &t) { InsertParagraphTags(t, false); }, u"a<P>b"_s, 4, 0},
        {"non-breaking space", u"ab"_s, 1, 0, [](IEditTarget &t) { InsertNonBreakingSpace(t); }, u"a&nbsp;b"_s, 7, 0},
        {"file name of an untitled document", u""_s, 0, 0, [](IEditTarget &t) { InsertFileName(t); },
         u"Untitled"_s, 8, 0},
        {"title case", u"hELLO wORLD  a b"_s, 0, 16, [](IEditTarget &t) { ConvertToTitleCase(t); },
         u"Hello World  A B"_s, 0, 16},
        {"selection to upper case", u"ab Cd"_s, 0, 5, [](IEditTarget &t) { ConvertSelectionCase(t, false); },
         u"AB CD"_s, 0, 5},
        {"carriage returns of the selection", u"a\r\nb\r\nc"_s, 0, 4,
         [](IEditTarget &t) { RemoveCarriageReturns(t, true); }, u"a\nb\r\nc"_s, 0, 3},
    };
    for (const TagCase &c : cases) {
        TKVDocument document;
        document.SetText(c.text);
        // Taken after SetText, which makes an undo step of its own, so that the difference below
        // is the command's alone.
        const int before = document.UndoCount();
        TDocumentTarget target(&document);
        target.SetSelection(c.selStart, c.selLength);
        c.command(target);
        EXPECT_EQ(document.GetText(), c.expected) << c.name;
        EXPECT_EQ(target.SelStart(), c.expectedStart) << c.name;
        EXPECT_EQ(target.SelLength(), c.expectedLength) << c.name;
        // A command that changed nothing has no step to undo; calling Undo there would take back
        // SetText instead.
        if (document.GetText() != c.text) {
            EXPECT_EQ(document.UndoCount(), before + 1) << c.name << ": one undo step";
            document.Undo();
            EXPECT_EQ(document.GetText(), c.text) << c.name << ": undo";
        }
    }
}

TEST(Conversions, SmartPasteReflowsLinesAndKeepsOneParagraphBreak)
{
    // The result ends with one blank, even for a single line, so that text typed or pasted next
    // does not run into it.
    EXPECT_EQ(SmartPasteText(u"one line"_s), u"one line "_s);
    // A single line break and the indent after it become one blank.
    EXPECT_EQ(SmartPasteText(u"a\r\n  b"_s), u"a b "_s);
    EXPECT_EQ(SmartPasteText(u"a\r\n\r\nb"_s), u"a\r\n\r\nb "_s);
    // The first two breaks make the paragraph break, written as CR LF whatever the input used. The
    // third counts as a single break and becomes the blank before b.
    EXPECT_EQ(SmartPasteText(u"a\n\n\nb"_s), u"a\r\n\r\n b "_s) << "three breaks: one paragraph break";
    // A text holding the old placeholder comes through unchanged.
    EXPECT_EQ(SmartPasteText(u"@TSPlaceHolder\r\nx"_s), u"@TSPlaceHolder x "_s);
}

TEST(Conversions, TextToTableMakesOneRowPerLineAndOneCellPerTab)
{
    // Rows are not filled up to the same width: the second line has no tab, so its row gets one
    // cell although the row above has two.
    EXPECT_EQ(TextToTable(u"a\tb\r\nc"_s), u"<TABLE BORDER=\"1\">\r\n\t<TR>\r\n\t\t<TD>a</TD>\r\n\t\t<TD>b</TD>\r\n"
                                           u"\t</TR>\r\n\t<TR>\r\n\t\t<TD>c</TD>\r\n\t</TR>\r\n</TABLE>\r\n"_s);
}

TEST(Conversions, StripTagsIsOneUndoStepAndReplaceAllInCounts)
{
    TKVDocument document;
    const QString page = u"<p>Hello <b>world</b></p>\\x\\"_s;
    document.SetText(page);
    // Only the tags go; the text between them and the backslashes stay for the next conversion.
    StripTags(document);
    EXPECT_EQ(document.GetText(), u"Hello world\\x\\"_s);
    EXPECT_EQ(document.GetUndoDescription(0), u"Strip Tags"_s);
    EXPECT_EQ(ConvertBackslashes(document), 2);
    EXPECT_EQ(document.GetText(), u"Hello world/x/"_s);
    // A search without a match returns 0 and must leave no undo step. The two Undo calls below
    // take back the backslashes and then the tags, and an extra step would leave the page short of
    // its first state.
    EXPECT_EQ(ReplaceAllIn(document, u"absent"_s, u"x"_s), 0);
    document.Undo();
    document.Undo();
    EXPECT_EQ(document.GetText(), page);
}

TEST(Conversions, RemoveCarriageReturnsOfTheDocumentKeepsLineFeeds)
{
    TKVDocument document;
    document.SetText(u"a\r\nb\r\n"_s);
    TDocumentTarget target(&document);
    // The count is of the carriage returns removed, one for each of the two lines.
    EXPECT_EQ(RemoveCarriageReturns(target, false), 2);
    EXPECT_EQ(document.GetText(), u"a\nb\n"_s);
}

TEST(TagCommands, BodyAndHeadAccessorsReadAndReplaceTheFirstElement)
{
    TKVDocument document;
    // The second, empty head at the end is there to show that reading and writing stop at the
    // first one; it is still unchanged after both writes.
    const QString page = u"<html><head profile=\"p\"><title>T</title></head><body bgcolor=red>x</body><head></head>"_s;
    document.SetText(page);
    // Only the opening tag is returned, with its attributes as written, not the element's content.
    EXPECT_EQ(GetHeadTag(document), u"<head profile=\"p\">"_s);
    EXPECT_EQ(GetBodyTag(document), u"<body bgcolor=red>"_s);
    // SetHead replaces the whole element, tags included, so the profile attribute is gone
    // afterwards. SetHeadContent below keeps the tags it finds and exchanges only what lies
    // between them.
    ASSERT_TRUE(SetHead(document, u"<HEAD><TITLE>New</TITLE></HEAD>"_s));
    EXPECT_EQ(document.GetText(),
              u"<html><HEAD><TITLE>New</TITLE></HEAD><body bgcolor=red>x</body><head></head>"_s);
    ASSERT_TRUE(SetHeadContent(document, u"<META>"_s));
    EXPECT_EQ(document.GetText(), u"<html><HEAD><META></HEAD><body bgcolor=red>x</body><head></head>"_s);

    TKVDocument bare;
    bare.SetText(u"<p>no head</p>"_s);
    // Without a head the getter gives an empty string, and the setter returns false and inserts
    // nothing.
    EXPECT_EQ(GetHeadTag(bare), QString());
    EXPECT_FALSE(SetHead(bare, u"<HEAD></HEAD>"_s));
    EXPECT_EQ(bare.GetText(), u"<p>no head</p>"_s);
}

// The preview follows a BODY tag or HEAD written back, and only when there was one to replace.
TEST(TagCommands, WritingBackTheBodyTagOrTheHeadTellsThePreviewOnlyWhenFound)
{
    int told = 0;
    // The hook is shared by the whole program and captures a local counter by reference, so it has
    // to be cleared before the test returns.
    SetHeaderRewrittenHook([&](TKVDocument &) { ++told; });
    TKVDocument page;
    page.SetText(u"<html><head></head><body>x</body></html>"_s);
    const struct {
        const char *name;
        std::function<bool(TKVDocument &)> write;
    } writes[] = {
        {"SetBodyTag", [](TKVDocument &d) { return SetBodyTag(d, u"<BODY BGCOLOR=\"#FFFFFF\">"_s); }},
        {"SetHeadContent", [](TKVDocument &d) { return SetHeadContent(d, u"<TITLE>T</TITLE>"_s); }},
        {"SetHead", [](TKVDocument &d) { return SetHead(d, u"<HEAD></HEAD>"_s); }},
    };
    // The three writes run one after the other on the same page. Each leaves a head and a body in
    // place, so the next one still finds its element.
    for (const auto &w : writes) {
        told = 0;
        EXPECT_TRUE(w.write(page)) << w.name;
        EXPECT_EQ(told, 1) << w.name;
    }
    TKVDocument bare;
    bare.SetText(u"<p>no body, no head</p>"_s);
    for (const auto &w : writes) {
        told = 0;
        // The result and the hook must agree: a write that finds nothing returns false, does not
        // call the hook and leaves the text alone.
        EXPECT_FALSE(w.write(bare)) << w.name;
        EXPECT_EQ(told, 0) << w.name;
        EXPECT_EQ(bare.GetText(), u"<p>no body, no head</p>"_s) << w.name;
    }
    SetHeaderRewrittenHook({});
}

// The date and time go in the locale's short formats, the time without its seconds and zone, also
// where the locale's short time format carries them (the C locale's does).
TEST(TagCommands, DateAndTimeInTheShortFormats)
{
    // A fixed moment in UTC keeps the expected texts independent of the clock and the time zone of
    // the machine.
    const QDateTime when(QDate(2026, 12, 14), QTime(8, 48, 10), Qt::UTC);
    const struct {
        QLocale Locale;
        QString Expected;
    } cases[] = {{QLocale::c(), u"14 Dec 2026 08:48"_s},
                 {QLocale(QLocale::English, QLocale::UnitedStates), u"12/14/26 8:48 AM"_s},
                 {QLocale(QLocale::German, QLocale::Germany), u"14.12.26 08:48"_s}};
    for (const auto &c : cases) {
        // A locale may put a narrow no-break space before AM.
        const QString text = DateTimeText(c.Locale, when).replace(QChar(0x202F), u' ');
        EXPECT_EQ(text, c.Expected) << c.Locale.name().toStdString();
    }

    TKVDocument document;
    document.SetText(u"on "_s);
    TDocumentTarget target(&document);
    target.SetSelection(3, 0);
    // This call uses the current time, so the text cannot be known beforehand. The checks below
    // look only at its form.
    InsertDateTime(target);
    const QString inserted = document.GetText().mid(3);
    EXPECT_FALSE(inserted.contains(QRegularExpression(u"\\d:\\d\\d:\\d\\d"_s))) << inserted.toStdString();
    // Three or more capitals at the end would be a zone such as UTC. AM and PM have only two and
    // pass.
    EXPECT_FALSE(inserted.contains(QRegularExpression(u"[A-Z]{3,}$"_s))) << "no zone: " << inserted.toStdString();
}

// A file's name written into a link or an image tag stays a value: a quote never ends the
// attribute, and "<" or "&" in the link's text never starts markup.
TEST(TagCommands, AFilesNameStaysInsideItsAttributeAndText)
{
    QTemporaryDir dir;
    // The name holds a quote, which could end an attribute, and an angle bracket and an ampersand,
    // which could start markup in text. The file system must allow such names for the test to run.
    const QString name = u"a\" onmouseover=\"alert(1)<b>&x.png"_s;
    const QString image = dir.path() + u'/' + name;
    // Four bytes, which the image tag's ALT text must give as its size.
    ASSERT_TRUE(kvtest::writeFile(image, "1234"));
    const QString page = dir.path() + u"/page.htm"_s;
    // The two places are escaped differently. In HREF only the quotes are replaced, while the
    // link's text has its angle brackets and ampersand replaced as well.
    EXPECT_EQ(BuildLinkTag(page, image, QString()),
              u"<A HREF=\"a&quot; onmouseover=&quot;alert(1)<b>&x.png\">a&quot; onmouseover=&quot;alert(1)&lt;b&gt;&amp;x.png</A>"_s);
    // SRC is treated like HREF above. ALT gets the full escaping of the link's text, although it
    // is an attribute too.
    EXPECT_EQ(BuildImageTag(page, image, QString()),
              u"<IMG SRC=\"a&quot; onmouseover=&quot;alert(1)<b>&x.png\" BORDER=\"0\" ALT=\"a&quot; onmouseover=&quot;alert(1)&lt;b&gt;&amp;x.png - 4 Bytes\">"_s);
}
