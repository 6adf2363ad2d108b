/*
 * Checks the helpers that read, edit, split and strip HTML tag text, in two ways: against tables
 * of exact results, and against html5lib, an HTML5 parser run through Python. The set and remove
 * tests first compare the written text with their table, then hand the edited tags to
 * CheckWithHtml5lib, which compares what the parser reads with the attributes each row lists. The
 * generated test has no table: the parser's reading of the untouched tag is the reference from
 * which it derives the expected get, set and remove results. Results are matched to inputs by
 * index alone, so the lists on both sides must keep the same order and length.
 */
#include "common/testsupport.h"
#include "core/taghelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

using Attributes = QMap<QString, QString>;

// "name=value|name=value" as html5lib reports it (names lower-cased, entities decoded).
Attributes A(const QString &spec)
{
    // Only the first "=" splits a pair, so "title=say ALIGN=x" gives the value "say ALIGN=x". A
    // pair without "=" becomes a name with an empty value, a repeated name keeps its last value,
    // and a value cannot hold "|" because that ends the pair.
    Attributes attrs;
    for (const QString &pair : spec.split(u'|', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        attrs.insert(eq < 0 ? pair : pair.left(eq), eq < 0 ? QString() : pair.mid(eq + 1));
    }
    return attrs;
}

// The attributes of the first element of each tag text, as an HTML5 parser (python3-html5lib) reads
// them. The caller makes sure the parser is there (KVTEST_REQUIRE_PYTHON_MODULE).
QList<Attributes> ParseWithHtml5lib(const QStringList &tags)
{
    // The script prints exactly one object per input text, {} where no element results, so the
    // output stays aligned with the input. HTML5 parsing drops a td or th start tag outside a
    // table row, hence the "tr" container for those two names; in a "div" their attributes would
    // be lost.
    static const QString script = uR"(
import sys, json
import html5lib
out = []
for text in json.load(sys.stdin):
    name = text[1:].split(None, 1)[0].lower() if text.startswith('<') and len(text) > 1 else ''
    container = 'tr' if name in ('td', 'th') else 'div'
    frag = html5lib.parseFragment(text, container=container, namespaceHTMLElements=False)
    el = next(iter(frag), None)
    out.append({} if el is None else dict(el.attrib))
print(json.dumps(out))
)"_s;
    // The tags travel as JSON on standard input, so quotes, tabs and line breaks in them arrive
    // unchanged and need no command line escaping.
    const QByteArray input = QJsonDocument(QJsonArray::fromStringList(tags)).toJson();
    int code = -1;
    const QByteArray out = kvtest::runProgram(kvtest::python3With("html5lib"), {u"-c"_s, script}, &code, 60000, input);
    // ASSERT_EQ needs a function that returns void, so a failure here is recorded and the function
    // goes on. Output that is not JSON then parses to an empty array, and the callers' size checks
    // stop them before they index the result.
    EXPECT_EQ(code, 0) << "html5lib failed";
    QList<Attributes> result;
    for (const QJsonValue &v : QJsonDocument::fromJson(out).array()) {
        Attributes attrs;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            attrs.insert(it.key(), it.value().toString());
        result.append(attrs);
    }
    return result;
}

// One row of the set and remove tables. The two expectations are independent: "expected" pins the
// text down to blanks and quotes, while "attrs" pins its meaning, so a row with a wrong "expected"
// text can still be caught by the parser.
struct EditCase {
    QString tag;
    QString name;
    QString value;     // SetTagAttribute only
    QString expected;  // the exact text written
    QString attrs;     // what an HTML5 parser then reads from it
};

// "name=value|name=value" in name order, for readable comparisons.
QString Canonical(const Attributes &attrs)
{
    // QMap iterates in key order, so the order of attributes in the tag does not matter. A bare
    // attribute and one with an empty value look alike here: "src=a.gif|width" read through A()
    // comes out as "src=a.gif|width=".
    QStringList pairs;
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        pairs.append(it.key() + u'=' + it.value());
    return pairs.join(u'|');
}

// results[i] must be the edited text of cases[i]. Callers compare the exact text before they call
// this, so those checks run whether or not the Python module is there.
void CheckWithHtml5lib(const std::vector<EditCase> &cases, const QStringList &results)
{
    KVTEST_REQUIRE_PYTHON_MODULE("html5lib", "python3-html5lib");
    const auto parsed = ParseWithHtml5lib(results);
    // Guards parsed.at(i) below, since a failed parser run gives a shorter or empty list. It
    // leaves only this helper, not the calling test.
    ASSERT_EQ(parsed.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Canonical(parsed.at(i)), Canonical(A(cases[i].attrs))) << results[i];
}

// Names match without regard to case, while the value keeps its own. A missing attribute, an empty
// value and an empty name all give an empty string, so callers cannot tell them apart by the
// result. An apostrophe inside an unquoted value belongs to it ("don't"), and a quote left open
// runs to the end of the tag without the ">".
TEST(TagHelpers, GetTagAttributeReadsTheValueOfTheNamedAttributeOnly)
{
    const struct {
        QString tag, name, expected;
    } cases[] = {
        {u"<IMG SRC=\"my pic.gif\" WIDTH=100>"_s, u"src"_s, u"my pic.gif"_s},
        {u"<IMG SRC=\"my pic.gif\" WIDTH=100>"_s, u"Width"_s, u"100"_s},
        {u"<IMG SRC=\"my pic.gif\" WIDTH=100>"_s, u"height"_s, u""_s},
        {u"<A HREF=page.htm>"_s, u"href"_s, u"page.htm"_s},
        {u"<IMG WIDTH=100"_s, u"width"_s, u"100"_s},
        {u"<a href=\"Page.HTM\">"_s, u"HREF"_s, u"Page.HTM"_s},
        {u"<INPUT VALUE=\"\" NAME=n>"_s, u"value"_s, u""_s},
        {u"  <IMG SRC=a.gif>\r\n"_s, u"src"_s, u"a.gif"_s},
        {u"src=foo.gif>"_s, u"src"_s, u"foo.gif"_s},
        {u"<IMG\r\nSRC=\"x.gif\">"_s, u"src"_s, u"x.gif"_s},
        {u"<IMG\tSRC=x.gif>"_s, u"src"_s, u"x.gif"_s},
        // a name counts only where an attribute name starts, and never inside a value
        {u"<IMG LOWSRC=\"low.gif\" SRC=\"hi.gif\">"_s, u"src"_s, u"hi.gif"_s},
        {u"<IMG LOWSRC=low.gif>"_s, u"src"_s, u""_s},
        {u"<A CLASSNAME=\"x\" NAME=\"top\">"_s, u"name"_s, u"top"_s},
        {u"<P TITLE=\"name=bad\" NAME=good>"_s, u"name"_s, u"good"_s},
        {u"<P TITLE='name=bad' NAME=good>"_s, u"name"_s, u"good"_s},
        {u"<TD VALIGN=top ALIGN=left>"_s, u"align"_s, u"left"_s},
        {u"<IMG ALT=\"x\"SRC=y.gif>"_s, u"src"_s, u"y.gif"_s},
        // quoting
        {u"<IMG ALT='a b' SRC=x>"_s, u"alt"_s, u"a b"_s},
        {u"<IMG ALT=don't SRC=x>"_s, u"alt"_s, u"don't"_s},
        {u"<P TITLE=\"a > b\">"_s, u"title"_s, u"a > b"_s},
        {u"<P TITLE=\" padded \">"_s, u"title"_s, u" padded "_s},
        {u"<IMG SRC=\"unclosed>"_s, u"src"_s, u"unclosed"_s},
        {u"<P ALIGN = center>"_s, u"align"_s, u"center"_s},
        {u"<P ALIGN=>"_s, u"align"_s, u""_s},
        {u""_s, u"align"_s, u""_s},
        {u"<P ALIGN=left>"_s, u""_s, u""_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetTagAttribute(c.tag, c.name), c.expected) << c.tag << " / " << c.name;
}

// An attribute already there keeps its spelling, place and blanks around "=", and only its value
// is replaced; a new one goes before the ">" with the name as passed. Values are written in double
// quotes with inner ones as &quot;. An empty value depends on what is there: a new name is added
// bare (WIDTH), a bare CHECKED stays bare, and SRC=a.gif becomes SRC="".
TEST(TagHelpers, SetTagAttributeWritesExactlyOneQuotedValue)
{
    const std::vector<EditCase> cases = {
        {u"<IMG SRC=a.gif>"_s, u"WIDTH"_s, u""_s, u"<IMG SRC=a.gif WIDTH>"_s, u"src=a.gif|width"_s},
        {u"<IMG SRC=a.gif>"_s, u"WIDTH"_s, u"10"_s, u"<IMG SRC=a.gif WIDTH=\"10\">"_s, u"src=a.gif|width=10"_s},
        {u"<IMG SRC=a.gif WIDTH=5>"_s, u"width"_s, u"10"_s, u"<IMG SRC=a.gif WIDTH=\"10\">"_s,
         u"src=a.gif|width=10"_s},
        {u"<IMG SRC=\"a.gif\" WIDTH=\"5\">"_s, u"src"_s, u"b.gif"_s, u"<IMG SRC=\"b.gif\" WIDTH=\"5\">"_s,
         u"src=b.gif|width=5"_s},
        {u"<IMG SRC=a.gif>"_s, u"src"_s, u""_s, u"<IMG SRC=\"\">"_s, u"src="_s},
        {u"<IMG LOWSRC=l.gif SRC=a.gif>"_s, u"SRC"_s, u"b.gif"_s, u"<IMG LOWSRC=l.gif SRC=\"b.gif\">"_s,
         u"lowsrc=l.gif|src=b.gif"_s},
        {u"<IMG LOWSRC=l.gif>"_s, u"SRC"_s, u"b.gif"_s, u"<IMG LOWSRC=l.gif SRC=\"b.gif\">"_s,
         u"lowsrc=l.gif|src=b.gif"_s},
        {u"<TD VALIGN=top>"_s, u"ALIGN"_s, u"left"_s, u"<TD VALIGN=top ALIGN=\"left\">"_s,
         u"valign=top|align=left"_s},
        {u"<TD VALIGN=top ALIGN=right>"_s, u"align"_s, u"left"_s, u"<TD VALIGN=top ALIGN=\"left\">"_s,
         u"valign=top|align=left"_s},
        {u"<P TITLE='it is' ALIGN=left>"_s, u"title"_s, u"x"_s, u"<P TITLE=\"x\" ALIGN=left>"_s,
         u"title=x|align=left"_s},
        {u"<P TITLE=\"say ALIGN=x\">"_s, u"ALIGN"_s, u"center"_s, u"<P TITLE=\"say ALIGN=x\" ALIGN=\"center\">"_s,
         u"title=say ALIGN=x|align=center"_s},
        {u"<P TITLE=\"a > b\" ALIGN=left>"_s, u"title"_s, u"c"_s, u"<P TITLE=\"c\" ALIGN=left>"_s,
         u"title=c|align=left"_s},
        {u"<P ALIGN = left>"_s, u"align"_s, u"right"_s, u"<P ALIGN = \"right\">"_s, u"align=right"_s},
        {u"<INPUT TYPE=checkbox CHECKED>"_s, u"checked"_s, u""_s, u"<INPUT TYPE=checkbox CHECKED>"_s,
         u"type=checkbox|checked"_s},
        {u"<INPUT TYPE=checkbox CHECKED>"_s, u"CHECKED"_s, u"yes"_s, u"<INPUT TYPE=checkbox CHECKED=\"yes\">"_s,
         u"type=checkbox|checked=yes"_s},
        {u"<IMG>"_s, u"ALT"_s, u"say \"hi\""_s, u"<IMG ALT=\"say &quot;hi&quot;\">"_s, u"alt=say \"hi\""_s},
        {u"<IMG ALT='x'>"_s, u"ALT"_s, u"it's"_s, u"<IMG ALT=\"it's\">"_s, u"alt=it's"_s},
    };
    QStringList results;
    for (const EditCase &c : cases) {
        // The helper edits its argument in place, so it works on a copy and the row's original tag
        // stays available for the failure message.
        QString tag = c.tag;
        SetTagAttribute(tag, c.name, c.value);
        EXPECT_EQ(tag, c.expected) << c.tag << " / " << c.name << " := " << c.value;
        results.append(tag);
    }
    CheckWithHtml5lib(cases, results);
}

// The blanks before the attribute go with it, as do those around its "=": "<P ALIGN = left
// TITLE=t>" becomes "<P TITLE=t>". A tag without the attribute comes back unchanged, also when the
// name occurs inside a value or as part of a longer name.
TEST(TagHelpers, RemoveTagAttributeTakesOutOnlyTheNamedAttribute)
{
    const std::vector<EditCase> cases = {
        {u"<INPUT TYPE=checkbox CHECKED>"_s, u"checked"_s, {}, u"<INPUT TYPE=checkbox>"_s, u"type=checkbox"_s},
        {u"<IMG SRC=\"a b.gif\" WIDTH=10>"_s, u"src"_s, {}, u"<IMG WIDTH=10>"_s, u"width=10"_s},
        {u"<IMG SRC=a.gif WIDTH=10>"_s, u"WIDTH"_s, {}, u"<IMG SRC=a.gif>"_s, u"src=a.gif"_s},
        {u"<IMG LOWSRC=l.gif SRC=a.gif>"_s, u"src"_s, {}, u"<IMG LOWSRC=l.gif>"_s, u"lowsrc=l.gif"_s},
        {u"<TD VALIGN=top ALIGN=left>"_s, u"align"_s, {}, u"<TD VALIGN=top>"_s, u"valign=top"_s},
        {u"<TD VALIGN=top>"_s, u"align"_s, {}, u"<TD VALIGN=top>"_s, u"valign=top"_s},
        {u"<INPUT CLASS=unchecked>"_s, u"checked"_s, {}, u"<INPUT CLASS=unchecked>"_s, u"class=unchecked"_s},
        {u"<INPUT TITLE=\"checked\" CHECKED>"_s, u"checked"_s, {}, u"<INPUT TITLE=\"checked\">"_s,
         u"title=checked"_s},
        {u"<P TITLE='a b' ALIGN=left>"_s, u"title"_s, {}, u"<P ALIGN=left>"_s, u"align=left"_s},
        {u"<P TITLE=\"x align=y\" ALIGN=left>"_s, u"align"_s, {}, u"<P TITLE=\"x align=y\">"_s,
         u"title=x align=y"_s},
        {u"<P ALIGN = left TITLE=t>"_s, u"align"_s, {}, u"<P TITLE=t>"_s, u"title=t"_s},
        {u"<A HREF=x.htm NAME=n>"_s, u"name"_s, {}, u"<A HREF=x.htm>"_s, u"href=x.htm"_s},
    };
    QStringList results;
    for (const EditCase &c : cases) {
        QString tag = c.tag;
        RemoveTagAttribute(tag, c.name);
        EXPECT_EQ(tag, c.expected) << c.tag << " / " << c.name;
        results.append(tag);
    }
    CheckWithHtml5lib(cases, results);
}

// Tags built from names that end or start other names (src, lowsrc, data-src), values that hold
// names, blanks, ">" and quotes of the other kind, every quoting style and blanks around "=".
// Reading, setting and removing must agree with what an HTML5 parser reads from the same texts.
TEST(TagHelpers, AttributeEditsAgreeWithAnHtml5ParserOnGeneratedTags)
{
    const QStringList names{u"src"_s,  u"lowsrc"_s, u"data-src"_s, u"align"_s, u"valign"_s,
                            u"name"_s, u"classname"_s, u"title"_s, u"alt"_s,   u"checked"_s};
    const QStringList values{u"a.gif"_s, u"x y"_s,     u"src=1"_s, u"align=left"_s, u" > "_s,
                             u"it's"_s,  u"say \"hi\""_s, u""_s,   u"name"_s,       u"top"_s};
    const QStringList separators{u" "_s, u"  "_s, u"\n"_s, u"\t"_s, u"\r\n "_s};
    // The fixed seed repeats the same tags on each run with the same standard library; the
    // distributions and shuffle may differ between libraries. An added or dropped draw changes the
    // tags generated after it.
    std::mt19937 random(20260412);
    // Both ends of the distribution are included, hence size() - 1, and an empty list would give
    // an invalid range. The string is returned by value, so a temporary list may be passed.
    const auto pick = [&random](const QStringList &from) {
        return from[std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random)];
    };
    const auto chance = [&random](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    const auto randomCase = [&](const QString &s) { return chance(50) ? s.toUpper() : s; };

    // A value written in a style that carries it whole.
    const auto writeValue = [&](const QString &v) -> QString {
        // A bare value ends at white space or ">", and an empty one cannot be written bare. Only
        // the plain blank is tested, which is enough for the values listed above; one holding a
        // tab or line break would need a test here.
        const bool bareOk = !v.isEmpty() && !v.contains(u' ') && !v.contains(u'>') && !v.contains(u'"') &&
                            !v.contains(u'\'');
        // The style is a wish that gives way to what the value allows. For say "hi", style 0 fails
        // on bareOk, and styles 0 and 2 pass the double quote branch by and end at the single
        // quotes of the last line. For it's, each style ends in double quotes.
        const int style = int(random() % 3);
        if (style == 0 && bareOk)
            return v;
        if (style == 1 && !v.contains(u'\''))
            return u'\'' + v + u'\'';
        if (!v.contains(u'"'))
            return u'"' + v + u'"';
        return u'\'' + v + u'\'';
    };

    struct Generated {
        QString tag, name, value;
    };
    std::vector<Generated> generated;
    for (int i = 0; i < 300; ++i) {
        // Taking the first names of a shuffled copy keeps them distinct within a tag. This matters
        // because an HTML5 parser keeps only the first of two attributes with the same name. At
        // most four are taken, well within the ten in the pool.
        QStringList pool = names;
        std::shuffle(pool.begin(), pool.end(), random);
        QString tag = u'<' + pick({u"p"_s, u"img"_s, u"a"_s, u"div"_s, u"font"_s});
        const int count = int(random() % 5);
        for (int k = 0; k < count; ++k) {
            tag += pick(separators) + randomCase(pool[k]);
            if (pool[k] == u"checked" && chance(70))
                continue; // a bare attribute
            QString v = pick(values);
            // Neither quoting style can carry both quote characters without an entity, and
            // writeValue's last return relies on never getting such a value.
            if (v.contains(u'\'') && v.contains(u'"'))
                v = u"plain"_s;
            // An empty value is written as a pair of quotes, never as nothing, so the text after
            // "=" cannot be taken for the value.
            tag += (chance(20) ? u" = "_s : u"="_s) + writeValue(v);
        }
        // The blank before "/>" is needed: after an unquoted value a parser would read the slash
        // as part of it, as in "src=a.gif/>".
        tag += chance(20) ? u" />"_s : u">"_s;
        QString value = pick(values);
        // The name is drawn from the full list, apart from the tag's own attributes, so both
        // present and absent names get read, set and removed.
        generated.push_back({tag, randomCase(pick(names)), value});
    }

    QStringList texts;
    for (const Generated &g : generated) {
        // Both edits start from the untouched tag, so neither sees the other's result.
        QString set = g.tag, removed = g.tag;
        SetTagAttribute(set, g.name, g.value);
        RemoveTagAttribute(removed, g.name);
        // Each tag adds three texts in this order: original at 3 * i, set at 3 * i + 1, removed at
        // 3 * i + 2. Tag 2 thus owns entries 6, 7 and 8. Collecting them first lets one Python run
        // parse all 900.
        texts << g.tag << set << removed;
    }
    KVTEST_REQUIRE_PYTHON_MODULE("html5lib", "python3-html5lib");
    const auto parsed = ParseWithHtml5lib(texts);
    ASSERT_EQ(parsed.size(), texts.size());
    for (size_t i = 0; i < generated.size(); ++i) {
        const Generated &g = generated[i];
        // The parser reports names in lower case, while g.name may be upper case.
        const QString key = g.name.toLower();
        const Attributes original = parsed.at(3 * i);
        // QMap::value() gives an empty string for an absent key, which is also what the helper
        // should give for an absent or bare attribute.
        EXPECT_EQ(GetTagAttribute(g.tag, g.name), original.value(key)) << g.tag << " / " << g.name;

        Attributes afterSet = original;
        // Replaces the value or adds the name, whichever applies. The raw value is right here
        // because the parser decodes the entities the helper wrote.
        afterSet.insert(key, g.value);
        EXPECT_EQ(Canonical(parsed.at(3 * i + 1)), Canonical(afterSet))
            << g.tag << " / " << g.name << " := " << g.value << "\n  gives " << texts[3 * i + 1];

        Attributes afterRemove = original;
        // Removing an absent key changes nothing, so in that case the edited tag must read just
        // like the original.
        afterRemove.remove(key);
        EXPECT_EQ(Canonical(parsed.at(3 * i + 2)), Canonical(afterRemove))
            << g.tag << " / " << g.name << "\n  gives " << texts[3 * i + 2];
    }
}

// The name is passed with a leading blank. Unlike GetTagAttribute, this helper trims blanks from a
// quoted value, though not tabs, and ends an unquoted value at an apostrophe: "it's.htm" gives
// "it".
TEST(TagHelpers, ExtractAttributeValueSkipsNamesWithoutValueAndInsideValues)
{
    const struct {
        QString tag, expected;
    } cases[] = {
        {u"<A HREF>"_s, u""_s},
        {u"<A HREF=>"_s, u""_s},
        {u"<A NAME=x>"_s, u""_s},
        {u"<A HREF=page.htm>"_s, u"page.htm"_s},
        {u"<A TITLE=\"see href here\" HREF=\"x.htm\">"_s, u"x.htm"_s},
        {u"<A TITLE=\"x href=y\" HREF=\"z.htm\">"_s, u"z.htm"_s},
        {u"<A XHREF=a HREF=b>"_s, u"b"_s},
        {u"<A HREF = ' page.htm '>"_s, u"page.htm"_s},
        {u"<A HREF=\"my page.htm\">"_s, u"my page.htm"_s},
        {u"<A HREF=\"\tx.htm \">"_s, u"\tx.htm"_s}, // only blanks are trimmed
        {u"<A HREF=it's.htm>"_s, u"it"_s},
        {u"<A HREF=last"_s, u"last"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtractAttributeValue(c.tag, u" href"_s), c.expected) << c.tag;
}

TEST(TagHelpers, QuotesAndBlanksByPosition)
{
    const QString q = u"a\"b\"c"_s;
    // The table fits a simple count: a position is inside when the number of double quotes among
    // that many leading characters is odd. For a"b"c, two characters hold one quote (inside) and
    // four hold two (outside). Position 99 lies past the end and counts the whole text, so a quote
    // left open is still inside there.
    const struct {
        qsizetype position;
        bool inside;
    } quotes[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {5, false}, {99, false}};
    for (const auto &c : quotes)
        EXPECT_EQ(IsInsideQuotes(q, c.position), c.inside) << c.position;
    EXPECT_TRUE(IsInsideQuotes(u"x=\"open"_s, 99));

    // Positions count from 1: in "  a" the "a" is at 3. A start of 0 acts like 1, and with only
    // blanks ahead, or a start past the end, the start itself comes back.
    const struct {
        qsizetype start;
        QString text;
        qsizetype expected;
    } blanks[] = {{1, u"  a"_s, 3}, {1, u"a"_s, 1}, {2, u"a b"_s, 3}, {1, u"   "_s, 1},
                  {5, u"ab"_s, 5},  {1, u""_s, 1},  {0, u" a"_s, 2}};
    for (const auto &c : blanks)
        EXPECT_EQ(SkipBlanks(c.start, c.text), c.expected) << c.start << " in '" << c.text << "'";
}

// With offsets on, tags and comments get their position counted from 0, but text pieces do not. In
// "a > b<i>x</i>" the "<i>" is at 5 and the "</i>" at 9. Text of white space alone is dropped,
// other text keeps its blanks, and text after the last complete tag is left out, so a string
// without tags gives an empty list.
TEST(TagHelpers, SplitTagsListsTagsCommentsAndText)
{
    const struct {
        QString html;
        bool offsets, text;
        QStringList expected;
    } cases[] = {
        {u"a > b<i>x</i>"_s, true, true, {u"a > b"_s, u"5,<i>"_s, u"x"_s, u"9,</i>"_s}},
        {u"a > b<i>x</i>"_s, false, false, {u"<i>"_s, u"</i>"_s}},
        // a declaration ends at its ">", a comment runs to "-->" over any ">" inside it
        {u"<!DOCTYPE html><p>a<!-- c > d -->b</p>"_s, false, false,
         {u"<!DOCTYPE html>"_s, u"<p>"_s, u"<!-- c > d -->"_s, u"</p>"_s}},
        {u"<!DOCTYPE html><p>a<!-- c > d -->b</p>"_s, true, true,
         {u"0,<!DOCTYPE html>"_s, u"15,<p>"_s, u"a"_s, u"19,<!-- c > d -->"_s, u"b"_s, u"34,</p>"_s}},
        {u"<!-->x<br>"_s, false, false, {u"<!-->"_s, u"<br>"_s}},
        {u"<p>a<!-- open"_s, false, true, {u"<p>"_s, u"a"_s}},
        {u"<p>a<b"_s, false, true, {u"<p>"_s, u"a"_s}},
        {u"<p> \r\n\t<b>tail"_s, false, true, {u"<p>"_s, u"<b>"_s}},
        {u"<p>  x  <b>"_s, false, true, {u"<p>"_s, u"  x  "_s, u"<b>"_s}},
        {u"no tags"_s, true, true, {}},
    };
    for (const auto &c : cases) {
        // The old entry shows that the list is emptied first. The return value is the last index,
        // not the count, so "no tags" gives -1.
        QStringList list{u"stale"_s};
        EXPECT_EQ(SplitTags(c.html, list, c.offsets, c.text), c.expected.size() - 1) << c.html;
        EXPECT_EQ(list, c.expected) << c.html;
    }
}

// The callback gets the offset from 0 and a view of the tag, and its return value decides whether
// the walk goes on. The unfinished "<i" at the end is not reported.
TEST(TagHelpers, ForEachTagGivesTheTagsSplitTagsListsAndStopsWhenAsked)
{
    const QString html = u"a<p>b<!-- c > d -->e<br>f<i"_s;
    QStringList seen;
    ForEachTag(html, [&](qsizetype at, QStringView tag) {
        seen << QString::number(at) + u',' + tag.toString();
        return true;
    });
    QStringList listed;
    // Offsets on and text off gives the same "position,tag" entries as the callback builds.
    SplitTags(html, listed, true, false);
    EXPECT_EQ(seen, listed);
    // Checked against literal values too, since two helpers could agree on a wrong list.
    EXPECT_EQ(seen, (QStringList{u"1,<p>"_s, u"5,<!-- c > d -->"_s, u"20,<br>"_s}));
    seen.clear();
    ForEachTag(html, [&](qsizetype, QStringView tag) {
        seen << tag.toString();
        // True after the first tag, false after the second, so the tag that stops the walk has
        // still been seen and "<br>" has not.
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (QStringList{u"<p>"_s, u"<!-- c > d -->"_s}));
}

// The first part is the element name without "<", and parts keep their quotes. A closing quote
// ends a part even with no blank after it, as in HREF="x"TARGET=_top. An apostrophe within an
// unquoted value opens no quote, so "don't stop" still splits at the blank.
TEST(TagHelpers, ParseTagPartsSplitsAtBlanksOutsideQuotes)
{
    const struct {
        QString tag;
        QStringList expected;
    } cases[] = {
        {u"<IMG SRC=\"my pic.gif\" ALT=Pic>"_s, {u"IMG"_s, u"SRC=\"my pic.gif\""_s, u"ALT=Pic"_s}},
        {u"<BR>"_s, {u"BR"_s}},
        {u"<INPUT CHECKED  NAME=c>"_s, {u"INPUT"_s, u"CHECKED"_s, u"NAME=c"_s}},
        {u"<IMG\r\n\tSRC=a.gif>"_s, {u"IMG"_s, u"SRC=a.gif"_s}},
        {u"<P TITLE='a b' ALIGN=left>"_s, {u"P"_s, u"TITLE='a b'"_s, u"ALIGN=left"_s}},
        {u"<P ALT=don't stop>"_s, {u"P"_s, u"ALT=don't"_s, u"stop"_s}},
        {u"<A HREF=\"x\"TARGET=_top>"_s, {u"A"_s, u"HREF=\"x\""_s, u"TARGET=_top"_s}},
        {u"<IMG ALT=\"open>"_s, {u"IMG"_s, u"ALT=\"open"_s}},
    };
    for (const auto &c : cases) {
        QStringList list{u"stale"_s};
        ParseTagParts(c.tag, list);
        EXPECT_EQ(list, c.expected) << c.tag;
    }
}

TEST(TagHelpers, StripTagsMiddleTagEndAndEmptyStyles)
{
    // Blanks and line ends are trimmed from the outer edges only, which is why "1 > 0 <b>c</b>"
    // keeps two blanks where the ">" was.
    const struct {
        QString text, expected;
    } strips[] = {
        {u"  Hello <B>bold</B> world \r\n"_s, u"Hello bold world"_s},
        {u"<<b>>x"_s, u"x"_s},
        {u"1 > 0 <b>c</b>"_s, u"1  0 c"_s}, // a stray ">" loses no text
        {u"<p>"_s, u""_s},
        {u"\tx<b>\t"_s, u"\tx\t"_s}, // tabs are kept
    };
    for (const auto &c : strips)
        EXPECT_EQ(StripTagsFromText(c.text), c.expected) << c.text;

    // Positions count from 1. The ">" characters of "<b><i></i></b>" stand at 3, 6, 10 and 14, and
    // the second of the four, 6, is the result; of the two in "<b>x</b>", at 3 and 8, it is 3. A
    // lone tag gives 1, and an empty text 0.
    const struct {
        QString text;
        qsizetype expected;
    } middles[] = {{u"<b><i></i></b>"_s, 6}, {u"<b>x</b>"_s, 3}, {u"<br>"_s, 1}, {u">"_s, 0},
                   {u">>"_s, 1},            {u""_s, 0},        {u"<b>"_s, 1}};
    for (const auto &c : middles)
        EXPECT_EQ(FindMiddleTagEnd(c.text), c.expected) << c.text;

    // The match ignores case and takes in one plain blank before the name, so the tab in the next
    // check keeps its attribute from matching. In the last check, cutting out the middle joins "
    // st" and "yle" into a new match, which stays.
    EXPECT_EQ(RemoveEmptyStyleAttr(u"<P STYLE=\"{}\">a</P><SPAN style=\"{}\" Style=\"{}\">"_s), u"<P>a</P><SPAN>"_s);
    EXPECT_EQ(RemoveEmptyStyleAttr(u"<P STYLE=\"{x}\"><P\tstyle=\"{}\">"_s), u"<P STYLE=\"{x}\"><P\tstyle=\"{}\">"_s);
    // One pass: a match that the removal brings together is left.
    EXPECT_EQ(RemoveEmptyStyleAttr(u"<P st style=\"{}\"yle=\"{}\">"_s), u"<P style=\"{}\">"_s);
}

} // namespace
