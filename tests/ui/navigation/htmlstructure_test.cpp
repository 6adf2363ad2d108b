/*
 * Checks the element tree that THtmlStructure builds from HTML text, its offsets, and the way it
 * follows small edits. The structure keeps its nodes in one list, and Roots() and Children hold
 * indices into it, so the helpers here walk the indices and write the tree as one line of text to
 * compare. Table-driven cases cover nesting, errors and tag ranges; real pages are compared with
 * the tree html5lib builds. The last test applies edits to a parsed structure and demands the same
 * ranges as a fresh parse of the edited text.
 */
#include "ui/navigation/htmlstructure.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using kv::navigation::THtmlStructure;
using kv::navigation::TNavElement;

namespace {

// The tree as text: each node's name, "!" before an error node, "/" before a stray end tag, its
// children in parentheses.
QString outline(const THtmlStructure &s, const QList<int> &nodes)
{
    QStringList parts;
    for (int index : nodes) {
        const TNavElement &e = s.Elements()[size_t(index)];
        // The error mark comes first, so an end tag that closes nothing reads "!/span", while an
        // element that lacks its required end tag reads "!b".
        QString part = (e.Error ? u"!"_s : QString()) + (e.Kind == TNavElement::StrayEndTag ? u"/"_s : QString()) + e.Name;
        if (!e.Children.isEmpty())
            part += u'(' + outline(s, e.Children) + u')';
        parts << part;
    }
    return parts.join(u',');
}

// Parses the text and outlines it from the roots; the recursion then goes down through the
// children.
QString outline(const QString &html)
{
    THtmlStructure s;
    s.Parse(html);
    return outline(s, s.Roots());
}

// One page and the outline expected of it. Name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct TOutlineCase {
    const char *Name;
    const char *Html;
    const char *Outline;
};

// The cases separate end tags that may be left out from those that may not: an open P, LI, TD,
// HTML or BODY is no error, while an open DIV or B is marked "!". What stands inside SCRIPT, STYLE
// or a comment yields no nodes, even where it looks like a tag.
const TOutlineCase kOutlineCases[] = {
    {"WellFormedPage", "<!DOCTYPE html>\n<html><head><title>T</title></head>\n<body><p>a</p></body></html>",
     "!doctype,html(head(title),body(p))"},
    {"UnclosedParagraphs", "<div><p>a<p>b</div>", "div(p,p)"},
    {"BlockClosesParagraph", "<p>a<ul><li>x</ul>", "p,ul(li)"},
    {"InlineStaysInParagraph", "<p>a <b>bold</b> <a href=x>l</a></p>", "p(b,a)"},
    {"StrayEndTag", "<div>a</span></div>", "div(!/span)"},
    {"StrayEndTagAtTop", "</p><p>x</p>", "!/p,p"},
    {"MissingRequiredEndTag", "<div><b>x</div>", "div(!b)"},
    {"UnclosedAtEndOfText", "<html><body><div>x", "html(body(!div))"},
    {"ListsAndTables", "<ul><li>a<li>b</ul><table><tr><td>1<td>2<tr><th>3</table>",
     "ul(li,li),table(tr(td,td),tr(th))"},
    {"DefinitionsAndOptions", "<dl><dt>a<dd>b<dt>c</dl><select><option>1<option>2</select>",
     "dl(dt,dd,dt),select(option,option)"},
    {"NestedListItem", "<ul><li>a<ul><li>b</ul><li>c</ul>", "ul(li(ul(li)),li)"},
    {"EmptyElements", "<p>a<br>b<img src=x><hr/>", "p(br,img),hr"},
    {"SelfClosingTag", "<div/><span>x</span>", "div,span"},
    {"ScriptAndStyleHoldNoElements", "<script>if (a<b) document.write('<div>');</script><style>p>b{}</style><p>x",
     "script,style,p"},
    {"Comments", "<!-- <div> -->\n<p><!--\nmulti <b>\nline --></p>", "!--,p(!--)"},
    {"UpperCaseTags", "<HTML><BODY><P>x</P></body></HTML>", "html(body(p))"},
    {"TagOverLines", "<a\n href=\"x\"\r\n title='y'>z</a>", "a"},
};

// Empty, but it gives the test its parameter type and the suite its name.
class Outline : public ::testing::TestWithParam<TOutlineCase> {};

TEST_P(Outline, TreeFollowsTheText)
{
    EXPECT_EQ(outline(QString::fromUtf8(GetParam().Html)), QString::fromUtf8(GetParam().Outline));
}

INSTANTIATE_TEST_SUITE_P(Pages, Outline, ::testing::ValuesIn(kOutlineCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(HtmlStructure, RangesCoverTagsAndImpliedEnds)
{
    const QString html = u"<div id=a><p>one<p>two</div>"_s;
    THtmlStructure s;
    s.Parse(html);
    const auto &e = s.Elements();
    // ASSERT rather than EXPECT: the lines below index the list and must not run if it is shorter.
    ASSERT_EQ(e.size(), 3u);
    // div: start tag, end tag, the whole element.
    EXPECT_EQ(e[0].Start, 0);
    // The ends are exclusive: the start tag takes offsets 0 to 9, so TagEnd is 10.
    EXPECT_EQ(e[0].TagEnd, 10);
    EXPECT_EQ(html.mid(e[0].EndTagStart, e[0].EndTagEnd - e[0].EndTagStart), u"</div>"_s);
    EXPECT_EQ(e[0].End, html.size());
    // The first P ends where the second begins; the second where the DIV's end tag begins.
    EXPECT_EQ(html.mid(e[1].Start, e[1].End - e[1].Start), u"<p>one"_s);
    // The first P covers 10 to 16 and the second 16 to 22, where "</div>" begins; implied ends
    // leave no gap.
    EXPECT_EQ(html.mid(e[2].Start, e[2].End - e[2].Start), u"<p>two"_s);
    // -1 stands for an end tag that is not in the text, although End is still set.
    EXPECT_EQ(e[1].EndTagStart, -1);
    ASSERT_EQ(e[0].Attributes.size(), 1);
    EXPECT_EQ(e[0].Attributes[0], (QPair<QString, QString>{u"id"_s, u"a"_s}));
}

TEST(HtmlStructure, AttributesKeepTheirValuesWithoutQuotes)
{
    THtmlStructure s;
    s.Parse(u"<a href=\"x.htm\" title='it\"s' hidden class=c>"_s);
    ASSERT_EQ(s.Elements().size(), 1u);
    const auto &attributes = s.Elements()[0].Attributes;
    ASSERT_EQ(attributes.size(), 4);
    EXPECT_EQ(attributes[0], (QPair<QString, QString>{u"href"_s, u"x.htm"_s}));
    // The double quote belongs to the value, because only the quote that opened the value can
    // close it.
    EXPECT_EQ(attributes[1], (QPair<QString, QString>{u"title"_s, u"it\"s"_s}));
    // An attribute without "=" has an empty value; QString compares null and empty as equal, so
    // this does not tell the two apart.
    EXPECT_EQ(attributes[2], (QPair<QString, QString>{u"hidden"_s, QString()}));
    EXPECT_EQ(attributes[3], (QPair<QString, QString>{u"class"_s, u"c"_s}));
}

struct TRangeCase {
    const char *Name;
    const char *Html; // marked: "|" the offset, "[...]" the expected ranges
};

// In the first case the marks come off to leave the offset at 8 and the pairs 6 to 26, the whole
// DIV, and 20 to 26, its end tag. An offset in text, or in a tag without a partner, has one pair
// only. "|", "[" and "]" are always read as marks, so the HTML of a case cannot contain them.
const TRangeCase kRangeCases[] = {
    {"InStartTag", "<body>[<d|iv>x<b>y</b>[</div>]]</body>"},
    {"InEndTag", "<body>[[<div>]x<b>y</b></d|iv>]</body>"},
    {"InText", "<div>x[<b>|y</b>]</div>"},
    {"UnclosedParagraphHasNoMatch", "<div>[<p|>one]<p>two</div>"},
    {"StrayEndTagHasNoMatch", "<div>x[</s|pan>]</div>"},
    {"OutsideEveryElement", "te|xt<p>x</p>"},
};

// The text without its marks, the offset at "|", and the bracket pairs widest first.
struct TMarked {
    QString Text;
    // Stays -1 if a case has no "|".
    qsizetype Offset = -1;
    QList<QPair<qsizetype, qsizetype>> Pairs;
};

TMarked unmark(const char *marked)
{
    TMarked m;
    // A stack of the brackets still open, so that "]" closes the innermost one. The brackets of a
    // case must balance, since takeLast() needs an entry.
    QList<qsizetype> opens;
    // Marks are not copied, so the length of Text at a mark is already its offset in the clean
    // text.
    for (const QChar c : QString::fromUtf8(marked)) {
        if (c == u'|')
            m.Offset = m.Text.size();
        else if (c == u'[')
            opens << m.Text.size();
        else if (c == u']')
            m.Pairs << QPair<qsizetype, qsizetype>{opens.takeLast(), m.Text.size()};
        else
            m.Text += c;
    }
    // Inner brackets close first and so are stored first; the test wants the whole element at
    // index 0. In "InEndTag" the pair 6 to 11 is stored before 6 to 26 and changes places with it
    // here.
    std::sort(m.Pairs.begin(), m.Pairs.end(),
              [](const auto &a, const auto &b) { return a.second - a.first > b.second - b.first; });
    return m;
}

class Ranges : public ::testing::TestWithParam<TRangeCase> {};

// The widest bracket pair is the element at the offset, the other one (when there is one) the
// matching tag; without brackets there is neither.
TEST_P(Ranges, ElementAndMatchingTag)
{
    const TMarked m = unmark(GetParam().Html);
    THtmlStructure s;
    s.Parse(m.Text);
    qsizetype start = -1, end = -1;
    if (m.Pairs.isEmpty()) {
        // Outside the elements both questions must answer false, not with an empty range.
        EXPECT_FALSE(s.GetElementRange(m.Offset, start, end));
        EXPECT_FALSE(s.GetMatchingTagRange(m.Offset, start, end));
        return;
    }
    ASSERT_TRUE(s.GetElementRange(m.Offset, start, end));
    EXPECT_EQ(start, m.Pairs[0].first);
    EXPECT_EQ(end, m.Pairs[0].second);
    if (m.Pairs.size() > 1) {
        // start and end still hold the element's range here, so the answer must be true before
        // they are compared.
        ASSERT_TRUE(s.GetMatchingTagRange(m.Offset, start, end));
        EXPECT_EQ(start, m.Pairs[1].first);
        EXPECT_EQ(end, m.Pairs[1].second);
    } else {
        EXPECT_FALSE(s.GetMatchingTagRange(m.Offset, start, end));
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, Ranges, ::testing::ValuesIn(kRangeCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(HtmlStructure, GroupsOfTheFilter)
{
    using namespace kv::navigation;
    // Upper and lower case names are both looked up.
    EXPECT_EQ(THtmlStructure::GroupOf(u"DIV"), tgStructure);
    EXPECT_EQ(THtmlStructure::GroupOf(u"meta"), tgMetaData);
    EXPECT_EQ(THtmlStructure::GroupOf(u"img"), tgReplaced);
    EXPECT_EQ(THtmlStructure::GroupOf(u"font"), tgPresentation);
    EXPECT_EQ(THtmlStructure::GroupOf(u"script"), tgProcessing);
    EXPECT_EQ(THtmlStructure::GroupOf(u"blah"), tgUnassigned);
    THtmlStructure s;
    s.Parse(u"<div><b>x</div></i>"_s);
    EXPECT_EQ(s.Elements()[1].Group, tgError);
    EXPECT_EQ(s.Elements()[2].Group, tgError);
}

} // namespace

#include "buildpaths.h"
#include "common/testsupport.h"

#include <QFile>
#include <QProcess>

namespace {

// Our tree in the form of the html5lib outline: elements only, those a parser adds by itself
// flattened away.
QString writtenOutline(const THtmlStructure &s, const QList<int> &nodes)
{
    QStringList parts;
    for (int index : nodes) {
        const TNavElement &e = s.Elements()[size_t(index)];
        // Drops comments, the doctype and stray end tags, which the outline of elements does not
        // list.
        if (e.Kind != TNavElement::Element)
            continue;
        const QString inner = writtenOutline(s, e.Children);
        // A parser adds these four even when the page does not write them. The node is left out
        // but its children move up a level, so a table reads "table(tr(td))" with or without
        // TBODY.
        if (e.Name == u"html" || e.Name == u"head" || e.Name == u"body" || e.Name == u"tbody") {
            // An empty HEAD would otherwise leave an empty entry and a doubled comma.
            if (!inner.isEmpty())
                parts << inner;
        } else {
            parts << (inner.isEmpty() ? e.Name : e.Name + u'(' + inner + u')');
        }
    }
    return parts.join(u',');
}

// Real pages (from Debian's documentation): the tree is the one html5lib builds.
TEST(HtmlStructure, RealPagesGiveTheTreeOfHtml5lib)
{
    const QString python = u"/usr/bin/python3"_s;
    KVTEST_REQUIRE_PYTHON_MODULE("html5lib", "python3-html5lib");
    // KORVEX_SOURCE_DIR must be a string literal, because the compiler joins it to the rest of the
    // path.
    const QString fixtures = QStringLiteral(KORVEX_SOURCE_DIR "/tests/fixtures/navigation/");
    for (const char *page : {"users-and-groups.html", "cgdisk.html", "zlib_how.html", "bc.html"}) {
        QFile file(fixtures + QString::fromLatin1(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page;
        THtmlStructure s;
        s.Parse(QString::fromUtf8(file.readAll()));
        QProcess html5lib;
        // The script reads the same file and its outline is taken from standard output.
        html5lib.start(python, {fixtures + u"outline.py"_s, file.fileName()});
        ASSERT_TRUE(html5lib.waitForFinished(60000));
        // Compared as std::string so that a failure prints both outlines as text; trimmed() drops
        // the line end after the script's output.
        EXPECT_EQ(writtenOutline(s, s.Roots()).toStdString(),
                  QString::fromUtf8(html5lib.readAllStandardOutput()).trimmed().toStdString())
            << page;
        // Matching trees alone would not show this, as the written outline leaves out the error
        // marks.
        for (const TNavElement &e : s.Elements())
            EXPECT_FALSE(e.Error) << page << " " << e.Name.toStdString() << " at " << e.Start;
    }
}

} // namespace

namespace {

// Every range and attribute of the structure, in element order, to compare two structures.
QStringList ranges(const THtmlStructure &s)
{
    QStringList out;
    for (const TNavElement &e : s.Elements()) {
        QString line = e.Name;
        // The list needs one element type, hence the cast of Parent. For "<div
        // id=a><p>one<p>two</div>" the first line begins "div 0 10 22 28 28", followed by the
        // parent and "id=a".
        for (qsizetype at : {e.Start, e.TagEnd, e.EndTagStart, e.EndTagEnd, e.End, qsizetype(e.Parent)})
            line += u' ' + QString::number(at);
        for (const auto &[name, value] : e.Attributes)
            line += u' ' + name + u'=' + value;
        out << line;
    }
    return out;
}

// An edit the structure follows without parsing again gives the ranges and attributes a new parse
// gives. Each case is tried at every offset of the fixtures: typing a letter, a blank or a quote,
// deleting one character.
TEST(HtmlStructure, FollowedTextEditsMatchANewParse)
{
    // The pages bring in implied ends, a bare "<" in text and in a script, a stray end tag, a late
    // doctype and elements left open at the end.
    const QString pages[] = {
        u"<html><head><title>T</title></head><body><p>one<p>two <b>x</b><ul><li>a<li>b</ul>"
        "<table><tr><td>1<td>2</table><!-- c --><br><img src=a.gif alt=x>tail</body></html>"_s,
        u"<div>a < b</div><p>x</span>y<script>if (a < b) c();</script>z<!doctype html>"_s,
        u"<p>unclosed <em>text"_s,
    };
    int followed = 0, inTags = 0;
    for (const QString &page : pages) {
        // Runs up to and including the page's size, so that typing after the last character is
        // tried too; there is nothing to delete there and that kind is skipped.
        for (qsizetype at = 0; at <= page.size(); ++at) {
            for (int kind = 0; kind < 4; ++kind) {
                QString removed, inserted;
                if (kind == 0)
                    inserted = u"x"_s;
                else if (kind == 1)
                    inserted = u" "_s;
                else if (kind == 2)
                    inserted = u"\""_s;
                else if (at < page.size())
                    removed = page.mid(at, 1);
                else
                    continue;
                QString edited = page;
                // With nothing removed this inserts; with nothing inserted it deletes one
                // character.
                edited.replace(at, removed.size(), inserted);
                // Parsed anew for each edit, because a followed edit changes the structure.
                THtmlStructure s;
                s.Parse(page);
                // Hands over up to two characters before the edit: none at offset 0, one at offset
                // 1.
                const qsizetype from = std::max<qsizetype>(0, at - 2);
                int changed = -1;
                // False means that the structure declines the edit and a new parse is needed,
                // which is a valid answer, so the case is skipped. The callback reads from the
                // text after the edit.
                if (!s.FollowTextEdit(at, removed, inserted, QStringView(page).mid(from, at - from),
                                      [&edited](qsizetype start, qsizetype n) { return edited.mid(start, n); }, &changed))
                    continue;
                ++followed;
                // changed stays -1 unless a tag was read again, so this counts the edits inside
                // tags.
                inTags += changed >= 0;
                THtmlStructure fresh;
                fresh.Parse(edited);
                ASSERT_EQ(ranges(s), ranges(fresh)) << "offset " << at << " kind " << kind << ": " << edited.toStdString();
            }
        }
    }
    // Without these limits the test would pass even if each edit were declined.
    EXPECT_GT(followed, 100);
    EXPECT_GT(inTags, 20);
    // Markup typed or removed, or an edit inside a tag, needs a new parse.
    THtmlStructure s;
    s.Parse(u"<p class=a>text</p>"_s);
    // The start tag takes 0 to 10 and "text" 11 to 14, so this types a "<" into the text.
    EXPECT_FALSE(s.FollowTextEdit(13, QString(), u"<"_s, u"te"_s));
    // An edit inside the tag is declined when no callback can supply the new text; the same edit
    // is accepted below with one.
    EXPECT_FALSE(s.FollowTextEdit(9, QString(), u"b"_s, u"s="_s));
    // The removed piece takes the "<" of "</p>" with it.
    EXPECT_FALSE(s.FollowTextEdit(14, u"t<"_s, QString(), u"ex"_s));
    EXPECT_TRUE(s.FollowTextEdit(12, u"x"_s, u"xx"_s, u"te"_s));
    // The text grew by one character, so the end moves from 19 to 20.
    EXPECT_EQ(s.Elements()[0].End, 20);
    // Inside the tag: the attribute is read again.
    int changed = -1;
    // The text after both edits: the extra letter from the step before and the "b" typed now.
    const QString edited = u"<p class=ba>teext</p>"_s;
    EXPECT_TRUE(s.FollowTextEdit(9, QString(), u"b"_s, u"s="_s, [&](qsizetype at, qsizetype n) { return edited.mid(at, n); },
                                 &changed));
    // The index of the element whose tag was read again, here the P.
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(s.Elements()[0].Attributes.value(0).second, u"ba"_s);
    // One more character typed before the end moves it from 20 to 21.
    EXPECT_EQ(s.Elements()[0].End, 21);
}

} // namespace
