/*
 * Feeds the completion engine short texts in which "|" marks the caret, then checks the context it
 * recognises, the range to be completed and the candidates left visible. The fixture's complete()
 * does the whole run: it fills the buffer, builds a new engine, connects list and sink, and starts
 * it; the tests then query engine, list and sink. The syntax tables are loaded once and shared by
 * the fixture's tests, so no test may change them. The last test drives the candidate list alone,
 * without an engine.
 */
#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "syntax/codecomplete.h"
#include "syntax/elementsyntax.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Context = TCodeCompleteEngine::TContext;

namespace {

// Counts the second notification, the one that tells the popup to show. The engine sends it once
// per start when it has found a context, and not at all when there is nothing to complete.
class CountingSink : public ICodeCompleteSink {
public:
    qint32 CompletionNotify1() override { return 0; }
    qint32 CompletionNotify2() override
    {
        ++ready;
        return 0;
    }
    qint32 CompletionNotify3() override { return 0; }
    int ready = 0;
};

class CodeCompleteTest : public ::testing::Test {
protected:
    // Runs once before the first test of the fixture, so the syntax file is not read again for
    // each test. Both managers load the same file.
    static void SetUpTestSuite()
    {
        elements = new TElementSyntaxManager;
        elements->Load(kv::syntax::DefaultSyntaxFile());
        scripts = new TScriptSyntaxManager;
        scripts->Load(kv::syntax::DefaultSyntaxFile());
    }
    static void TearDownTestSuite()
    {
        delete elements;
        delete scripts;
    }

    // Completes at the "|" of the text; answers what the engine found.
    Context complete(TCompletionLanguage language, const QString &withCaret, quint32 options = 1)
    {
        // The marker is the first "|" and is cut out, which makes its index the caret offset in
        // the remaining text: 11 for "<p>Go <a hr|". Every text needs a marker, as the index would
        // otherwise be -1, and no other "|" may stand before it.
        const qsizetype caret = withCaret.indexOf(u'|');
        buffer.SetTextSilently(QString(withCaret).remove(caret, 1));
        // A new engine for each call, so no context or range of an earlier call can be mistaken
        // for a result of this one.
        engine = std::make_unique<TCodeCompleteEngine>(&buffer, language, elements, scripts);
        // List, options, letter case and sink must be in place before Start, because it searches,
        // fills the list and notifies before it returns.
        engine->SetCandidateList(&list);
        engine->SetOptions(options);
        engine->SetMatchCase(matchCase);
        cookie = engine->Advise(&sink);
        // List and sink outlive the engine of a single call, so leftovers of the previous call are
        // removed before starting. The tests compare the count with 1, not with a running total.
        list.Clear();
        sink.ready = 0;
        // Equal start and end mean a bare caret with no selection.
        engine->Start(caret, caret, 1);
        return engine->GetContext();
    }
    QString range() const
    {
        // The engine gives two offsets, GetText wants a start and a length. An empty string means
        // that nothing has been typed yet, not that the engine failed.
        qsizetype start = 0, end = 0;
        engine->GetRange(start, end);
        return buffer.GetText(start, end - start);
    }
    QStringList shown() const { return list.VisibleTexts(); }

    static TElementSyntaxManager *elements;
    static TScriptSyntaxManager *scripts;
    TTextBuffer buffer;
    TCandidateList list;
    CountingSink sink;
    // Declared after buffer, list and sink, and therefore destroyed before them. The engine was
    // given their addresses, so keep this order.
    std::unique_ptr<TCodeCompleteEngine> engine;
    qint32 cookie = 0;
    bool matchCase = false;
};
// Static members need a definition outside the class. They stay null until SetUpTestSuite has run.
TElementSyntaxManager *CodeCompleteTest::elements = nullptr;
TScriptSyntaxManager *CodeCompleteTest::scripts = nullptr;

TEST_F(CodeCompleteTest, AnAttributeNameIsOfferedForTheElementBeingWritten)
{
    // ASSERT rather than EXPECT: with a wrong context the checks of range and list below would
    // merely repeat the failure.
    ASSERT_EQ(complete(TCompletionLanguage::Html, u"<p>Go <a hr|"_s), Context::AttributeName);
    EXPECT_EQ(range(), u"hr"_s);
    EXPECT_EQ(shown(), (QStringList{u"href"_s, u"hreflang"_s}));
    // The first visible candidate is selected without any key being pressed.
    EXPECT_EQ(list.GetSelectedText(), u"href"_s);
    EXPECT_FALSE(list.GetSelectedDescription().isEmpty());
    EXPECT_EQ(sink.ready, 1);
    // Update answers 0 while there is something to complete and 1 when there is not.
    EXPECT_EQ(engine->Update(), 0);
    // An attribute name is followed by "=", so that character has to be among those the list
    // reports as end characters.
    EXPECT_TRUE(list.GetEndChars().contains(u'='));

    // Attributes written already are not offered again; the text style can ask for upper case.
    complete(TCompletionLanguage::Html, u"<a href=\"x.html\" title='a > b' hr|"_s);
    // The ">" inside the quoted title must not be taken for the end of the tag, or the caret would
    // seem to stand in plain text. With href already written, hreflang is the one match left for
    // "hr".
    EXPECT_EQ(shown(), QStringList{u"hreflang"_s});
    complete(TCompletionLanguage::Html, u"<A HR|"_s, 2);
    EXPECT_EQ(shown(), (QStringList{u"HREF"_s, u"HREFLANG"_s}));

    // Right after the element name and a blank: every attribute of the element.
    ASSERT_EQ(complete(TCompletionLanguage::Html, u"<img |"_s), Context::AttributeName);
    // The range is empty but valid: the chosen name is inserted at the caret and replaces nothing.
    EXPECT_EQ(range(), QString());
    EXPECT_TRUE(shown().contains(u"alt"_s) && shown().contains(u"src"_s) && shown().contains(u"onclick"_s));
    EXPECT_FALSE(shown().contains(u"href"_s));
}

TEST_F(CodeCompleteTest, TheContextIsFoundFromTheTextBeforeTheCaret)
{
    struct Case {
        TCompletionLanguage language;
        QString text;
        Context context;
        QString typed;     // the range being completed
        QString offered;   // among the visible candidates ("" : none shown)
    };
    using L = TCompletionLanguage;
    // Some rows guard against easy misreadings. After "<li>one<br>two<img src=x>" the open element
    // is li, since br and img take no end tag. The span inside a comment does not count as open,
    // so div is offered. The "<" in "if (a < b)" is not a tag, and the brackets in the string
    // "a(b)" must not upset the search for the call's opening bracket. ASP code is matched without
    // regard to letter case, so "request.qu" finds QueryString.
    const Case cases[] = {
        {L::Html, u"<di|"_s, Context::ElementName, u"di"_s, u"div"_s},
        {L::Html, u"<|"_s, Context::ElementName, u""_s, u"table"_s},
        {L::Html, u"<p><b>bold</|"_s, Context::EndTag, u""_s, u"b"_s},
        {L::Html, u"<ul><li>one<br>two<img src=x></|"_s, Context::EndTag, u""_s, u"li"_s},
        {L::Html, u"<div><!-- <span> --><p>x</p></|"_s, Context::EndTag, u""_s, u"div"_s},
        {L::Html, u"<input type=\"ch|"_s, Context::AttributeValue, u"ch"_s, u"checkbox"_s},
        {L::Html, u"<input type=ra|"_s, Context::AttributeValue, u"ra"_s, u"radio"_s},
        {L::Html, u"<td align='|"_s, Context::AttributeValue, u""_s, u"char"_s},
        {L::Html, u"<option sel|"_s, Context::AttributeName, u"sel"_s, u"selected"_s},
        {L::Html, u"<a href=\"|"_s, Context::Url, u""_s, u""_s},
        {L::Html, u"Caf&eac|"_s, Context::Entity, u"eac"_s, u"eacute"_s},
        {L::Html, u"<img alt=\"Caf&eac|"_s, Context::Entity, u"eac"_s, u"eacute"_s},
        {L::Html, u"<style>\np { back|"_s, Context::CssProperty, u"back"_s, u"background-color"_s},
        {L::Html, u"<style>\np { margin: 0; displ|"_s, Context::CssProperty, u"displ"_s, u"display"_s},
        {L::Html, u"<style>\np { display: fl|"_s, Context::CssValue, u"fl"_s, u"flex"_s},
        {L::Html, u"<style>\nh1 {}\nta|"_s, Context::CssSelector, u"ta"_s, u"table"_s},
        {L::Html, u"<div style=\"border-sty|"_s, Context::CssProperty, u"border-sty"_s, u"border-style"_s},
        {L::Css, u"body {\n  text-align: ce|"_s, Context::CssValue, u"ce"_s, u"center"_s},
        {L::Css, u"body { color: red }\nbl|"_s, Context::CssSelector, u"bl"_s, u"blockquote"_s},
        {L::Html, u"<script>\nvar x = document.getE|"_s, Context::ScriptMember, u"getE"_s, u"getElementById"_s},
        {L::Html, u"<script>\ndocument.body.style.col|"_s, Context::ScriptMember, u"col"_s, u"color"_s},
        {L::Html, u"<script>\ndocument.getElementById(\"a(b)\").inner|"_s, Context::ScriptMember, u"inner"_s, u"innerHTML"_s},
        {L::Html, u"<script>\nwindow.navigator.user|"_s, Context::ScriptMember, u"user"_s, u"userAgent"_s},
        {L::Html, u"<script><!--\nif (a < b) document.wr|"_s, Context::ScriptMember, u"wr"_s, u"write"_s},
        {L::Html, u"<script src=\"a.js\"></script><a hr|"_s, Context::AttributeName, u"hr"_s, u"href"_s},
        {L::Html, u"<script src=\"a.js\" ty|"_s, Context::AttributeName, u"ty"_s, u"type"_s},
        {L::Html, u"<script>\ndocu|"_s, Context::ScriptGlobal, u"docu"_s, u"document"_s},
        {L::Html, u"<button onclick=\"history.ba|"_s, Context::ScriptMember, u"ba"_s, u"back"_s},
        {L::JavaScript, u"var n = Math.fl|"_s, Context::ScriptMember, u"fl"_s, u"floor"_s},
        {L::JavaScript, u"JSON.|"_s, Context::ScriptMember, u""_s, u"stringify"_s},
        {L::JavaScript, u"var s = \"a\\\"b\" + 'c' /* d */ + `e`; // f\nMath.fl|"_s, Context::ScriptMember, u"fl"_s, u"floor"_s},
        {L::Asp, u"<p><% Response.Wr|"_s, Context::ScriptMember, u"Wr"_s, u"Write"_s},
        {L::Asp, u"<p><%= request.qu|"_s, Context::ScriptMember, u"qu"_s, u"QueryString"_s},
        {L::Asp, u"<% Server.GetLastError().Li|"_s, Context::ScriptMember, u"Li"_s, u"Line"_s},
        {L::Asp, u"<% x = 1 %><a tar|"_s, Context::AttributeName, u"tar"_s, u"target"_s},
        {L::Html, u"<script type=\"text/vbscript\">\nerr.Ra|"_s, Context::ScriptMember, u"Ra"_s, u"Raise"_s},
    };
    for (const Case &c : cases) {
        // All rows fail on the same source lines, so the trace adds the text that was being
        // completed.
        SCOPED_TRACE(c.text.toStdString());
        // A wrong context ends the whole test here, and the rows after it are not tried until that
        // one is right.
        ASSERT_EQ(complete(c.language, c.text), c.context);
        EXPECT_EQ(range(), c.typed);
        // An empty entry asks for an empty list. That is the row with href, where the engine
        // recognises a link but has no candidates of its own.
        if (c.offered.isEmpty())
            EXPECT_EQ(list.VisibleCount(), 0);
        else
            EXPECT_TRUE(shown().contains(c.offered)) << shown().join(u' ').toStdString();
        // Holds for the link row too: the popup is asked to show although the list is empty.
        EXPECT_EQ(sink.ready, 1);
    }
}

// Inside inline SVG or MathML the open element is the island's own, until an HTML element that
// breaks out of foreign content closes the island (as the validation reads it).
TEST_F(CodeCompleteTest, AnHtmlElementThatBreaksOutClosesTheIsland)
{
    // A p inside svg closes g and svg, so the open element after "</p>" is div. A font element
    // does that only with an attribute such as color; the plain one belongs to the island and
    // leaves g open. Inside foreignObject HTML is at home and closes nothing. In math it is br
    // that breaks out, which leaves section.
    const struct {
        QString text;
        QString endTag; // the one offered after "</"
    } cases[] = {
        {u"<div><svg><g><rect/></|"_s, u"g"_s},
        {u"<div><svg><g><p>x</p></|"_s, u"div"_s},
        {u"<div><svg><g><FONT Color=red>x</font></|"_s, u"div"_s},
        {u"<div><svg><g><font>x</font></|"_s, u"g"_s},
        {u"<div><svg><foreignObject><p>x</p></|"_s, u"foreignobject"_s},
        {u"<section><math><mrow><mi>x</mi><br></|"_s, u"section"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_EQ(complete(TCompletionLanguage::Html, c.text), Context::EndTag);
        // The whole list is compared, so the elements further out must not be offered beside the
        // innermost one.
        EXPECT_EQ(shown(), QStringList{c.endTag});
    }
}

// What a web author expects: events only where they fire, the usual values of target, rel, type
// and http-equiv, and only the head's own elements inside <head>.
TEST_F(CodeCompleteTest, EventsValuesAndHeadElementsFollowTheElement)
{
    struct Case {
        QString text;
        Context context;
        QStringList offered;
        QStringList notOffered;
    };
    // The type attribute appears for script, style and input with different values, so the lookup
    // has to go by element and not by attribute name alone. In the row with rel="st the typed
    // letters also narrow the list, which is why icon is missing there. The rows with "<" depend
    // on the tags before the caret: inside head, inside body, or directly under html.
    const Case cases[] = {
        {u"<form |"_s, Context::AttributeName, {u"onsubmit"_s, u"onreset"_s, u"onclick"_s}, {u"onended"_s, u"onload"_s}},
        {u"<p on|"_s, Context::AttributeName, {u"onclick"_s, u"onkeydown"_s, u"onfocus"_s}, {u"onsubmit"_s, u"onload"_s, u"onended"_s, u"onchange"_s}},
        {u"<video on|"_s, Context::AttributeName, {u"onended"_s, u"onplay"_s, u"ontimeupdate"_s, u"onclick"_s}, {u"onsubmit"_s}},
        {u"<input on|"_s, Context::AttributeName, {u"onchange"_s, u"oninvalid"_s, u"onselect"_s}, {u"onended"_s, u"onsubmit"_s}},
        {u"<body on|"_s, Context::AttributeName, {u"onload"_s, u"onunload"_s, u"onbeforeunload"_s}, {u"onsubmit"_s}},
        {u"<a target=\"|"_s, Context::AttributeValue, {u"_blank"_s, u"_self"_s, u"_parent"_s, u"_top"_s}, {}},
        {u"<link rel=\"st|"_s, Context::AttributeValue, {u"stylesheet"_s}, {u"icon"_s}},
        {u"<a rel=|"_s, Context::AttributeValue, {u"nofollow"_s, u"noopener"_s}, {}},
        {u"<meta http-equiv=\"|"_s, Context::AttributeValue, {u"content-type"_s, u"refresh"_s, u"x-ua-compatible"_s}, {}},
        {u"<script type=\"|"_s, Context::AttributeValue, {u"module"_s, u"text/javascript"_s}, {u"text/css"_s}},
        {u"<style type=\"|"_s, Context::AttributeValue, {u"text/css"_s}, {u"module"_s}},
        {u"<input type=\"|"_s, Context::AttributeValue, {u"checkbox"_s, u"email"_s}, {u"module"_s}},
        {u"<html><head><meta charset=\"utf-8\">\n<|"_s, Context::ElementName, {u"title"_s, u"link"_s, u"meta"_s, u"script"_s, u"style"_s, u"base"_s},
         {u"div"_s, u"p"_s, u"table"_s}},
        {u"<html><head><title>t</title></head><body>\n<|"_s, Context::ElementName, {u"div"_s, u"p"_s, u"table"_s}, {}},
        {u"<html>\n<|"_s, Context::ElementName, {u"head"_s, u"body"_s}, {u"div"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_EQ(complete(TCompletionLanguage::Html, c.text), c.context);
        // The list may hold more than the row names; what must not appear is checked separately
        // below.
        for (const QString &o : c.offered)
            EXPECT_TRUE(shown().contains(o)) << o.toStdString() << " in " << shown().join(u' ').toStdString();
        for (const QString &o : c.notOffered)
            EXPECT_FALSE(shown().contains(o)) << o.toStdString();
    }
    // A value of one's own is still allowed: the values are offered, not enforced.
    const TElementInfo *a = elements->FindElement(u"a");
    // The pointer is dereferenced in the next lines, so the test has to stop here if the element
    // is unknown.
    ASSERT_TRUE(a);
    const TAttributeInfo *target = elements->FindAttribute(*a, u"target");
    ASSERT_TRUE(target);
    EXPECT_TRUE(elements->IsValidValue(*target, u"myframe"));
    // Every element still takes every event attribute of the current standard.
    EXPECT_TRUE(elements->FindAttribute(*elements->FindElement(u"p"), u"onsubmit"));
}

TEST_F(CodeCompleteTest, NothingIsOfferedWhereThereIsNothingToComplete)
{
    using L = TCompletionLanguage;
    // There are three kinds of rows. In some the caret is in plain text, a comment or an already
    // closed tag. In others the place is recognisable but the name is not: an unknown element,
    // property or object, or a dot with nothing before it. In the rest the script text looks
    // complete but lies inside a string or comment. In "a\" Math.fl the escaped quote does not end
    // the string, and after ${n} the template text goes on.
    const QPair<L, QString> cases[] = {
        {L::Html, u"plain text|"_s},
        {L::Html, u"<!-- <a hr|"_s},
        {L::Html, u"<a href=\"x\">|"_s},
        {L::Html, u"<blah |"_s},
        {L::Html, u"<input value=\"ch|"_s},
        {L::Html, u"<script>\nnobody.wr|"_s},
        {L::Html, u"<script>\ndocument.title.wr|"_s},
        {L::Css, u"/* p { col|"_s},
        {L::Css, u"p { nonsense: |"_s},
        {L::Html, u"<style>\np .cl|"_s},
        {L::JavaScript, u".wr|"_s},
        {L::Html, u"<script>.|"_s},
        {L::Html, u"<b onclick=\".x|"_s},
        {L::Html, u"|"_s},
        // Script members are never offered inside strings and comments.
        {L::JavaScript, u"var s = \"see document.wr|"_s},
        {L::JavaScript, u"var s = 'it is Math.fl|"_s},
        {L::JavaScript, u"var s = `total: ${n} Math.fl|"_s},
        {L::JavaScript, u"// call document.wr|"_s},
        {L::JavaScript, u"/* document.wr|"_s},
        {L::JavaScript, u"x = 1; /* a */ y = \"a\\\" Math.fl|"_s},
        {L::Html, u"<button onclick=\"alert('history.ba|"_s},
        {L::Html, u"<script>\nvar a = 1; // window.navigator.user|"_s},
        {L::Asp, u"<% ' Response.Wr|"_s},
        {L::Asp, u"<% Rem Response.Wr|"_s},
        {L::Asp, u"<% x = \"Response.Wr|"_s},
    };
    for (const auto &[language, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(complete(language, text), Context::None);
        EXPECT_EQ(sink.ready, 0) << "the popup is not asked to show";
        // The counterpart of the 0 expected wherever a context is found.
        EXPECT_EQ(engine->Update(), 1);
    }
}

TEST_F(CodeCompleteTest, ColoursComeInHexadecimalOrByNameAsTheOptionsSay)
{
    // The same text is used with both settings, so any difference in the candidates comes from the
    // options alone.
    const QString text = u"<p style=\"color: |"_s;
    // The options are bit flags and are joined with "|", which here is the operator and not the
    // caret marker.
    ASSERT_EQ(complete(TCompletionLanguage::Html, text, 1 | kv::completion::HexColours), Context::CssValue);
    EXPECT_TRUE(shown().contains(u"#ff0000"_s));
    EXPECT_FALSE(shown().contains(u"red"_s));
    // Aqua and cyan share one value. In hexadecimal they would be two identical entries, so they
    // are merged and both names go into the description.
    const TCandidateList::Candidate *aqua = list.Find(u"#00ffff"_s);
    ASSERT_NE(aqua, nullptr);
    EXPECT_EQ(aqua->Kind, TCandidateKind::Colour);
    EXPECT_EQ(aqua->Description, u"aqua, cyan"_s) << "one candidate per value";
    // A colour property also takes keywords that are not colours, so just the candidates of the
    // Colour kind are held to six lowercase hexadecimal digits.
    for (const QString &t : shown())
        if (list.Find(t)->Kind == TCandidateKind::Colour) {
            EXPECT_TRUE(QRegularExpression(u"^#[0-9a-f]{6}$"_s).match(t).hasMatch()) << t;
        }

    ASSERT_EQ(complete(TCompletionLanguage::Html, text, 1), Context::CssValue);
    EXPECT_TRUE(shown().contains(u"red"_s));
    EXPECT_FALSE(shown().contains(u"#ff0000"_s));
    // Text and description change places with the option: here the name is inserted and the value
    // explains it.
    EXPECT_EQ(list.Find(u"red"_s)->Description, u"#ff0000"_s);

    // Typed text narrows the colours; a colour attribute offers them too.
    complete(TCompletionLanguage::Html, u"<p style=\"margin:0;color: #ff|"_s, kv::completion::HexColours);
    // The "#" belongs to the range. Otherwise inserting "#ff0000" would leave a second "#" in
    // front of it.
    EXPECT_EQ(range(), u"#ff"_s);
    EXPECT_TRUE(shown().contains(u"#ff0000"_s));
    EXPECT_FALSE(shown().contains(u"#00ffff"_s));
    ASSERT_EQ(complete(TCompletionLanguage::Html, u"<body bgcolor=\"sil|"_s), Context::AttributeValue);
    EXPECT_EQ(shown(), QStringList{u"silver"_s});
    // The border shorthand accepts parts of different kinds, so colours and line styles stand side
    // by side in one list.
    complete(TCompletionLanguage::Css, u"a { border: 1px solid |"_s, kv::completion::HexColours);
    EXPECT_TRUE(shown().contains(u"#000000"_s) && shown().contains(u"dashed"_s));
}

TEST_F(CodeCompleteTest, MatchCaseDecidesWhetherTheTypedLetterCaseMustAgree)
{
    complete(TCompletionLanguage::Html, u"<A HR|"_s);
    EXPECT_EQ(shown(), (QStringList{u"href"_s, u"hreflang"_s}));
    // Takes effect at the next complete(), which hands the value to the new engine before starting
    // it.
    matchCase = true;
    complete(TCompletionLanguage::Html, u"<A HR|"_s);
    // The candidates are lowercase, so "HR" matches none of them. An empty view also means an
    // empty selection, not a remembered one.
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(list.GetSelectedText(), QString());
    // Mixed case still matches if it is typed exactly as the name is written.
    complete(TCompletionLanguage::Html, u"<script>document.getElementByI|"_s);
    EXPECT_EQ(shown(), QStringList{u"getElementById"_s});
}

TEST_F(CodeCompleteTest, TheRangeRunsFromTheWordStartToTheSelectionEndAndSinksCanLeave)
{
    // Builds its own engine, as complete() can place a caret but not a selection. Offsets here
    // start at 0: "hr" begins at 3, "XYZ" at 5, and the text ends at 8.
    buffer.SetTextSilently(u"<a hrXYZ"_s);
    TCodeCompleteEngine e(&buffer, TCompletionLanguage::Html, elements, scripts);
    e.SetCandidateList(&list);
    CountingSink first, second;
    e.Advise(&first);
    // The cookie is kept because this sink is signed off below; the first one stays connected.
    const qint32 c2 = e.Advise(&second);
    e.Start(5, 8, 1); // "XYZ" selected after "<a hr"
    qsizetype start = -1, end = -1;
    e.GetRange(start, end);
    // The range starts before the selection, at the start of the word, and ends with the
    // selection. A chosen "href" thus replaces "hrXYZ" as a whole.
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 8);
    EXPECT_EQ(first.ready, 1);
    EXPECT_EQ(second.ready, 1);
    e.Unadvise(c2);
    e.Unadvise(12345); // unknown cookies are ignored
    // The same engine is started again. The remaining sink counts up to 2, the one signed off
    // stays at 1.
    e.Start(5, 5, 1);
    EXPECT_EQ(first.ready, 2);
    EXPECT_EQ(second.ready, 1);
    EXPECT_EQ(e.Update(), 0);
    // Cancelling withdraws the context found by the last start, so Update goes from 0 to 1.
    e.Cancel();
    EXPECT_EQ(e.Update(), 1);

    // Out-of-range offsets are clipped; no list and no buffer are harmless.
    e.Start(-10, 1000, 1);
    TCodeCompleteEngine noList(&buffer, TCompletionLanguage::Html, elements, scripts);
    EXPECT_NO_THROW(noList.Start(5, 5, 1));
    TCodeCompleteEngine noBuffer(nullptr, TCompletionLanguage::Html, elements, scripts);
    EXPECT_NO_THROW(noBuffer.Start(0, 0, 1));
    EXPECT_EQ(noBuffer.Update(), 1);
    // Without the syntax managers there are no names to offer. The check is that Start copes with
    // the null pointers, not what it puts into the list.
    TCodeCompleteEngine noManagers(&buffer, TCompletionLanguage::Html, nullptr, nullptr);
    noManagers.SetCandidateList(&list);
    EXPECT_NO_THROW(noManagers.Start(5, 5, 1));
}

TEST_F(CodeCompleteTest, OnlyABoundedStretchBeforeTheCaretIsRead)
{
    // A long page before the caret: the context is still found, from the last stretch only.
    QString page = u"<html><body>"_s;
    // Three times the limit pushes the opening html and body tags well out of the stretch that is
    // read. That stretch may begin anywhere, even inside a tag, and the "<a" near the caret must
    // still be recognised.
    while (page.size() < 3 * TCodeCompleteEngine::ScanLimit)
        page += u"<p class=\"x\">Some text &amp; more.</p>\n"_s;
    ASSERT_EQ(complete(TCompletionLanguage::Html, page + u"<a hr|"_s), Context::AttributeName);
    EXPECT_TRUE(shown().contains(u"href"_s));
}

// ----- The candidate list ------------------------------------------------------------------------

TEST(CandidateListTest, FilteringSelectionAndTheChosenEntries)
{
    // The order of adding is the order shown, and the steps below count on it: table is 0, th is 5
    // and ul is 11.
    TCandidateList l;
    for (const char16_t *t : {u"table", u"tbody", u"td", u"textarea", u"tfoot", u"th", u"thead", u"title", u"tr",
                              u"tt", u"u", u"ul"})
        l.AddCandidate(QString::fromUtf16(t), u"d-"_s + QString::fromUtf16(t), TCandidateKind::Element);
    // Sets how far a page move goes. With 4, one page down from tbody at 1 lands on th at 5.
    l.SetPageSize(4);
    EXPECT_EQ(l.VisibleCount(), 12);
    EXPECT_EQ(l.GetSelectedText(), u"table"_s);

    // The moves follow from the results: 1 and 2 go one up or down, 3 and 4 a page up or down, 5
    // and 6 to the first and last entry. Moves stop at the ends: a page down from tt at 9 would be
    // 13 and gives ul at 11, and a page up from there gives title at 7. An unknown code such as 99
    // changes nothing.
    struct Step {
        int move;
        const char16_t *selected;
    };
    for (const Step &s : {Step{2, u"tbody"}, Step{4, u"th"}, Step{4, u"tt"}, Step{4, u"ul"}, Step{2, u"ul"},
                          Step{3, u"title"}, Step{1, u"thead"}, Step{5, u"table"}, Step{1, u"table"}, Step{6, u"ul"},
                          Step{99, u"ul"}}) {
        l.MoveSelection(s.move);
        EXPECT_EQ(l.GetSelectedText(), QString::fromUtf16(s.selected)) << s.move;
    }

    l.Filter(u"T"_s);
    // Of the twelve entries, u and ul do not start with a "t".
    EXPECT_EQ(l.VisibleCount(), 10);
    l.Filter(u"th"_s);
    EXPECT_EQ(l.VisibleTexts(), (QStringList{u"th"_s, u"thead"_s}));
    // Filtering moves the selection to the first match, since the entry selected before may no
    // longer be visible.
    EXPECT_EQ(l.GetSelectedText(), u"th"_s);
    EXPECT_EQ(l.GetSelectedDescription(), u"d-th"_s);
    // The setting counts from the next Filter call on, which is why the filter is given again
    // after it.
    l.SetMatchCase(true);
    l.Filter(u"TH"_s);
    EXPECT_EQ(l.VisibleCount(), 0);
    EXPECT_EQ(l.GetSelectedText(), QString());
    l.MoveSelection(2); // nothing to move in
    EXPECT_EQ(l.GetSelectedText(), QString());
    l.CtrlSpace();
    EXPECT_EQ(l.VisibleCount(), 12) << "Ctrl+Space shows every candidate again";

    // The flag stays clear, so the popup inserts its typed text.
    l.BeforeInsert();
    EXPECT_FALSE(l.GetFlag());
    l.Step();
    EXPECT_FALSE(l.GetFlag());

    // A chosen colour or link comes first and is selected, whatever the filter.
    l.Filter(u"ta"_s);
    // Just table matches the filter "ta", so the visible list shows that the colour is let through
    // without matching.
    l.AddColour(u"#123456"_s);
    l.AfterAdd();
    EXPECT_EQ(l.GetSelectedText(), u"#123456"_s);
    EXPECT_EQ(l.VisibleTexts(), (QStringList{u"#123456"_s, u"table"_s}));
    l.AddUrl(u"pages/index.html"_s);
    // The newest chosen entry goes to the front and is selected, here without a call to AfterAdd.
    // The order is now link, colour, table, so one step down gives the colour.
    EXPECT_EQ(l.GetSelectedText(), u"pages/index.html"_s);
    EXPECT_EQ(l.Find(u"pages/index.html"_s)->Kind, TCandidateKind::Url);
    l.MoveSelection(2);
    EXPECT_EQ(l.GetSelectedText(), u"#123456"_s);

    l.SetEndChars(u" >"_s);
    EXPECT_EQ(l.GetEndChars(), u" >"_s);
    // Chosen entries go as well, and asking for the description with nothing selected gives an
    // empty string.
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.GetSelectedDescription(), QString());
}

} // namespace
