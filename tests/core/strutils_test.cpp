/*
 * Checks the string helpers for cutting, searching, replacing, splitting, trimming, quoting and
 * converting text. Tables of edge cases hold a name, a result and the expected value; in many of
 * them the helper is called while the table is built, and the loop after it only compares. For
 * searching and replacing, generated texts are also run against independent models, built on the
 * standard string view or written out as simple loops. Search positions count from 1, with 0 for
 * no match, so the models convert before comparing.
 */
#include "common/testsupport.h"
#include "core/strutils.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>

using namespace Qt::Literals::StringLiterals;

namespace {

// U+0130 lower-cases to two characters under the full mapping; a helper that searched such a
// folded text would report positions off by one after it.
const QString kDottedI = QString(QChar(0x130));

// The two numbers are passed to part in order as a and b. Helpers that take a single number are
// wrapped to ignore b, which is 0 in their rows.
struct PartCase {
    const char *name;
    std::function<QString(const QString &, qsizetype, qsizetype)> part;
    QString text;
    qsizetype a, b;
    QString expected;
};

TEST(StrUtils, PartsByPositionFollowTheCopyRule)
{
    using Two = QString (*)(const QString &, qsizetype);
    // Joins two helpers that must agree into one callable: the first one's result goes back to the
    // table's comparison, the second one's is compared with it on the spot.
    const auto both = [](Two general, Two older) {
        return [general, older](const QString &t, qsizetype n, qsizetype) {
            const QString a = general(t, n);
            EXPECT_EQ(a, older(t, n)) << "the older member differs";
            return a;
        };
    };
    const auto left = both(LeftPart, LeftText);
    const auto right = both(RightPart, RightText);
    const auto drop = both(DropLastChars, DropLastText);
    // The largest count there is: a helper that computed start + count before cutting at the end
    // of the text would overflow.
    const qsizetype huge = std::numeric_limits<qsizetype>::max();

    // A start below 1 counts as 1 and does not shorten the count, so start -5 with count 2 still
    // gives "ab". For MidText only -1 means to the end: from 3 in "abcdef" it gives "cdef", while
    // -2 gives nothing.
    const PartCase cases[] = {
        {"sub start 0 keeps the count", SubText, u"abcdef"_s, 0, 2, u"ab"_s},
        {"sub start below 1 keeps the count", SubText, u"abcdef"_s, -5, 2, u"ab"_s},
        {"sub start past the end", SubText, u"abc"_s, 4, 1, u""_s},
        {"sub negative count", SubText, u"abc"_s, 2, -1, u""_s},
        {"sub count cut at the end", SubText, u"abc"_s, 2, 100, u"bc"_s},
        {"sub huge count", SubText, u"abc"_s, 2, huge, u"bc"_s},
        {"mid -1 to the end", MidText, u"abcdef"_s, 3, -1, u"cdef"_s},
        {"mid other negative count", MidText, u"abcdef"_s, 3, -2, u""_s},
        {"mid start 0 to the end", MidText, u"abcdef"_s, 0, -1, u"abcdef"_s},
        {"left", left, u"abc"_s, 2, 0, u"ab"_s},
        {"left past the end", left, u"abc"_s, 5, 0, u"abc"_s},
        {"left negative", left, u"abc"_s, -1, 0, u""_s},
        {"right", right, u"abc"_s, 2, 0, u"bc"_s},
        {"right past the length", right, u"abc"_s, 5, 0, u"abc"_s},
        {"right zero", right, u"abc"_s, 0, 0, u""_s},
        {"right negative", right, u"abc"_s, -1, 0, u""_s},
        {"drop some", drop, u"abc"_s, 1, 0, u"ab"_s},
        {"drop all", drop, u"abc"_s, 3, 0, u""_s},
        {"drop more than all", drop, u"abc"_s, 4, 0, u""_s},
        {"drop none", drop, u"abc"_s, 0, 0, u"abc"_s},
        {"drop negative", drop, u"abc"_s, -2, 0, u"abc"_s},
    };
    for (const PartCase &c : cases)
        EXPECT_EQ(c.part(c.text, c.a, c.b), c.expected) << c.name;
}

TEST(StrUtils, SearchEdges)
{
    struct Case {
        const char *name;
        qsizetype got, expected;
    };
    const QString e = QString(QChar(0xE9)), E = QString(QChar(0xC9));
    // Case folding differs by helper: PosNoCase matches U+00C9 with U+00E9, PosFromCaseOpt folds
    // ASCII only. An empty pattern gives 1 from SkipTableSearch but 0 from the others.
    // LastPosBefore takes start, text, pattern, the reverse of the others' pattern before text;
    // start 0 leaves out the final position, so "." in "a.b." is found at 2 and not at 4.
    const Case cases[] = {
        {"no-case locale folding", PosNoCase(E, u"abc"_s + e), 4},
        {"no-case after a letter that folds long", PosNoCase(u"ABC"_s, u"x"_s + kDottedI + u"abc"_s), 3},
        {"no-case long pattern", PosNoCase(u"HELLOWORLD"_s, u"say helloworld"_s), 5},
        {"no-case letter outside the BMP", PosNoCase(u"\U00010428b"_s, u"xx\U00010400B"_s), 3},
        {"no-case empty pattern", PosNoCase(u""_s, u"abc"_s), 0},
        {"skip-table empty pattern", SkipTableSearch(u""_s, u"abc"_s), 1},
        {"skip-table empty pattern and text", SkipTableSearch(u""_s, u""_s), 1},
        {"skip-table pattern longer than text", SkipTableSearch(u"abc"_s, u"ab"_s), 0},
        {"from 0 searches all", PosFrom(u"a"_s, u"abab"_s, 0), 1},
        {"from below 1", PosFrom(u"a"_s, u"abab"_s, -3), 1},
        {"from inside", PosFrom(u"a"_s, u"abab"_s, 2), 3},
        {"from past the last", PosFrom(u"a"_s, u"abab"_s, 4), 0},
        {"from far past the end", PosFrom(u"a"_s, u"abab"_s, 99), 0},
        {"from empty pattern", PosFrom(u""_s, u"abc"_s, 1), 0},
        {"case option ignoring", PosFromCaseOpt(u"B"_s, u"abAB"_s, 1, false), 2},
        {"case option exact", PosFromCaseOpt(u"B"_s, u"abAB"_s, 1, true), 4},
        {"case option folds ASCII only", PosFromCaseOpt(e, E, 1, false), 0},
        {"last of three", LastPos(u"../"_s, u"/../../../a"_s), 8},
        {"last overlapping", LastPos(u"aa"_s, u"aaa"_s), 2},
        {"last absent", LastPos(u"x"_s, u"abc"_s), 0},
        {"last empty pattern", LastPos(u""_s, u"abc"_s), 0},
        {"before 0 skips a final dot", LastPosBefore(0, u"a.b."_s, u"."_s), 2},
        {"before 0 skips a final slash", LastPosBefore(0, u"x/y/"_s, u"/"_s), 2},
        {"before 0 text is the pattern", LastPosBefore(0, u"."_s, u"."_s), 0},
        {"before at the last position", LastPosBefore(4, u"a.b."_s, u"."_s), 4},
        {"before an explicit start", LastPosBefore(3, u"a.b."_s, u"."_s), 2},
        {"before start 1", LastPosBefore(1, u"a.b."_s, u"."_s), 0},
        {"before start past the end", LastPosBefore(100, u"a.b."_s, u"."_s), 4},
        {"before negative start", LastPosBefore(-1, u"a.b."_s, u"."_s), 0},
        {"before empty pattern", LastPosBefore(0, u"abc"_s, u""_s), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// The search helpers against std::u16string_view on generated texts. The alphabet is small so that
// matches are frequent; U+0161 shares its low byte with "a", which the skip table must survive;
// "A", U+00C9 and U+0160 are the upper-case letters of "a", U+00E9 and U+0161.
TEST(StrUtils, SearchesAgreeWithStdFindOnGeneratedTexts)
{
    const std::u16string alphabet = u"aAb\u0161\u0160\u00E9\u00C9";
    // The flag selects between the two kinds of folding the helpers use. Each character maps to
    // exactly one character, so positions in the folded text are also positions in the original.
    const auto fold = [](std::u16string s, bool asciiOnly) {
        for (char16_t &c : s) {
            if (c == u'A')
                c = u'a';
            else if (!asciiOnly && c == u'\u0160')
                c = u'\u0161';
            else if (!asciiOnly && c == u'\u00C9')
                c = u'\u00E9';
        }
        return s;
    };
    // Turns a standard result into the helpers' form: not found becomes 0, and index 0 becomes
    // position 1.
    const auto pos = [](std::size_t r) { return r == std::u16string_view::npos ? qsizetype(0) : qsizetype(r) + 1; };
    const auto q = [](const std::u16string &s) { return QString::fromStdU16String(s); };

    // The fixed seed makes every run test the same texts.
    std::mt19937 rng(20261212);
    // Gives 0 to n - 1. The argument must not be 0, which is why the text is tested for being
    // empty before its size is passed in below.
    const auto below = [&](std::size_t n) { return std::size_t(rng() % n); };
    for (int round = 0; round < 100000; ++round) {
        // Lengths run from 0 to 40, so empty texts and texts shorter than the pattern come up too.
        std::u16string text(below(41), u' ');
        for (char16_t &c : text)
            c = alphabet[below(round % 2 ? 3 : alphabet.size())];
        std::u16string pattern;
        // About half of the non-empty texts get a pattern cut out of themselves, so that a match
        // is certain to exist. Near the end of the text substr returns fewer characters than asked
        // for.
        if (!text.empty() && below(2)) {
            const std::size_t at = below(text.size());
            pattern = text.substr(at, below(13));
        } else {
            pattern.resize(below(13));
            // Odd rounds use only the first three letters, a, A and b, which makes repeated and
            // overlapping matches much more frequent.
            for (char16_t &c : pattern)
                c = alphabet[below(round % 2 ? 3 : alphabet.size())];
        }
        // The views point into text and pattern, so neither string may change for the rest of the
        // round.
        const std::u16string_view t(text), p(pattern);
        const QString qt = q(text), qp = q(pattern);
        const qsizetype n = qsizetype(text.size()), m = qsizetype(pattern.size());
        // Runs from -1 to two past the length: below gives 0 to n + 3, and 1 is taken off. That
        // covers the starts a helper must correct as well as those past the end.
        const qsizetype start = qsizetype(below(text.size() + 4)) - 1;
        SCOPED_TRACE(testing::Message() << "text " << qt << " pattern " << qp << " start " << start);

        EXPECT_EQ(SkipTableSearch(qp, qt), m == 0 ? 1 : pos(t.find(p)));
        // An empty pattern is handled apart, since the standard functions report a match where
        // PosFrom and LastPos report none.
        if (m == 0) {
            EXPECT_EQ(PosFrom(qp, qt, start), 0);
            EXPECT_EQ(LastPos(qp, qt), 0);
            continue;
        }
        // Starts below 1 search from the front; others go from a position counting from 1 to an
        // index counting from 0. An index past the end makes find return npos, hence 0.
        const std::size_t from = std::size_t(start < 1 ? 0 : start - 1);
        EXPECT_EQ(PosFrom(qp, qt, start), pos(t.find(p, from)));
        EXPECT_EQ(PosFromCaseOpt(qp, qt, start, true), pos(t.find(p, from)));
        // The view refers to a temporary string, which lives until the end of this full
        // expression; the view must not be kept in a variable.
        EXPECT_EQ(PosFromCaseOpt(qp, qt, start, false),
                  pos(std::u16string_view(fold(text, true)).find(fold(pattern, true), from)));
        EXPECT_EQ(PosNoCase(qp, qt), pos(std::u16string_view(fold(text, false)).find(fold(pattern, false))));
        EXPECT_EQ(LastPos(qp, qt), pos(t.rfind(p)));
        // A start of 0 leaves out the very last position; otherwise the start is the last one tried.
        const qsizetype expectedBefore =
            start < 0 ? 0 : start == 0 ? (n - m - 1 < 0 ? 0 : pos(t.rfind(p, std::size_t(n - m - 1)))) : pos(t.rfind(p, std::size_t(start - 1)));
        // For start 0 the model begins at index n - m - 1, one before the last place the pattern
        // fits: 2 for "a.b." and ".", which finds position 2. When that index is negative the
        // result is 0, because converted to an unsigned type it would become huge and search the
        // whole text.
        EXPECT_EQ(LastPosBefore(start, qt, qp), expectedBefore);
        // Stops after the first failing round, whose trace shows the text, pattern and start,
        // instead of repeating the failure for thousands more.
        if (HasFailure())
            return;
    }
}

TEST(StrUtils, ReplaceAllEdges)
{
    struct Case {
        const char *name;
        QString got, expected;
    };
    const QString e = QString(QChar(0xE9)), E = QString(QChar(0xC9));
    // Takes the text by value because ReplaceAllFrom changes its argument in place; the changed
    // copy is what the table compares. The pattern and replacement come before the text here,
    // while ReplaceAllRescan takes the text first.
    const auto from = [](QString text, const QString &pattern, const QString &replacement, bool exact,
                         qsizetype start) {
        ReplaceAllFrom(pattern, replacement, text, exact, start);
        return text;
    };
    const auto rescan = [](QString text, const QString &pattern, const QString &replacement) {
        ReplaceAllRescan(text, pattern, replacement);
        return text;
    };
    // Rescanning looks at the changed text again: "aAbB" without "Ab" becomes "aB", which goes
    // too. A replacement longer than the pattern gets one pass, so "aab" becomes "abba" although
    // that again holds "ab". ReplaceAllNoCase folds ASCII only, but ReplaceAllCaseOpt without
    // exact case also matches U+00C9 with U+00E9. In the start case, position 3 of "aaaa" leaves
    // the first two letters alone.
    const Case cases[] = {
        {"replacement holding the pattern", ReplaceAllNoCase(u"aXa"_s, u"a"_s, u"aa"_s), u"aaXaa"_s},
        {"substitute holding the pattern", SubstituteAll(u"aXa"_s, u"a"_s, u"aa"_s), u"aaXaa"_s},
        {"case of the rest kept", ReplaceAllNoCase(u"xAbyaBz"_s, u"ab"_s, u"-"_s), u"x-y-z"_s},
        {"no-case folds ASCII only", ReplaceAllNoCase(E + e, e, u"e"_s), E + u"e"_s},
        {"non-overlapping from the left", SubstituteAll(u"aaa"_s, u"aa"_s, u"b"_s), u"ba"_s},
        {"empty pattern", ReplaceAllNoCase(u"abc"_s, u""_s, u"x"_s), u"abc"_s},
        {"case option locale", ReplaceAllCaseOpt(E + e, e, u"e"_s, false), u"ee"_s},
        {"case option exact", ReplaceAllCaseOpt(E + e + u"E"_s, e, u"e"_s, true), E + u"eE"_s},
        {"case option long exact pattern",
         ReplaceAllCaseOpt(u"xxabcdefghijxx ABCDEFGHIJ abcdefghij"_s, u"abcdefghij"_s, u"-"_s, true),
         u"xx-xx ABCDEFGHIJ -"_s},
        {"case option after a letter that folds long",
         ReplaceAllCaseOpt(kDottedI + u"abc "_s + kDottedI + u"ABC"_s, u"abc"_s, u"_"_s, false),
         kDottedI + u"_ "_s + kDottedI + u"_"_s},
        {"from a start", from(u"aaaa"_s, u"A"_s, u"b"_s, false, 3), u"aabb"_s},
        {"from 0", from(u"aaaa"_s, u"a"_s, u"b"_s, false, 0), u"bbbb"_s},
        {"from past the end", from(u"aaaa"_s, u"a"_s, u"b"_s, false, 9), u"aaaa"_s},
        {"from exact", from(u"aAaA"_s, u"A"_s, u"b"_s, true, 1), u"abab"_s},
        {"from holding the pattern", from(u"aXa"_s, u"a"_s, u"aa"_s, false, 1), u"aaXaa"_s},
        {"from keeps the replacement's case", from(u"xAx"_s, u"a"_s, u"Bb"_s, false, 1), u"xBbx"_s},
        {"rescan collapses blanks", rescan(u"a    b"_s, u"  "_s, u" "_s), u"a b"_s},
        {"rescan collapses blank lines", rescan(u"x\r\n\r\n\r\n\r\ny"_s, u"\r\n\r\n"_s, u"\r\n"_s), u"x\r\ny"_s},
        {"rescan nested", rescan(u"aAbB"_s, u"ab"_s, u""_s), u""_s},
        {"rescan holding the pattern ends", rescan(u"aXa"_s, u"a"_s, u"aa"_s), u"aaXaa"_s},
        {"rescan growing: one pass", rescan(u"aab"_s, u"ab"_s, u"bba"_s), u"abba"_s},
        {"rescan empty pattern", rescan(u"abc"_s, u""_s, u"x"_s), u"abc"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// The replace helpers against direct transcriptions of their rules on generated texts: replace
// every match in the tail of the input, and (for the rescanning member) replace the leftmost match
// of the whole changed text until there is none.
TEST(StrUtils, ReplacesAgreeWithTheirRulesOnGeneratedTexts)
{
    // Adding 32 turns an ASCII capital into its small letter; the length stays the same, so an
    // index found in the folded text can be used on the original.
    const auto fold = [](QString s) {
        for (QChar &c : s)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        return s;
    };
    // Finished output moves to result and only the unread tail is searched, so a replacement that
    // holds the pattern is not replaced again. An empty pattern would be found at 0 forever
    // without shortening the tail, so callers must pass at least one character.
    const auto tailRule = [&](const QString &text, const QString &pattern, const QString &replacement) {
        QString result, tail = text;
        for (qsizetype p; (p = fold(tail).indexOf(fold(pattern))) >= 0;) {
            result += tail.left(p) + replacement;
            tail = tail.mid(p + pattern.size());
        }
        return result + tail;
    };
    // Searches the whole changed text from the front each time. It ends only because its callers
    // pass a replacement shorter than the pattern, so the text shrinks with every step.
    const auto rescanRule = [&](QString text, const QString &pattern, const QString &replacement) {
        for (qsizetype p; (p = fold(text).indexOf(fold(pattern))) >= 0;)
            text.replace(p, pattern.size(), replacement);
        return text;
    };
    std::mt19937 rng(4112);
    const QString alphabet = u"abAB"_s;
    // Note the order: the maximum length comes first, then the minimum, both inclusive.
    const auto word = [&](int maxLength, int minLength) {
        QString s;
        for (int i = minLength + int(rng() % unsigned(maxLength - minLength + 1)); i > 0; --i)
            s += alphabet[rng() % 4];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const QString text = word(30, 0);
        // At least one character long, as both models need.
        const QString pattern = word(4, 1);
        // Every third round the replacement begins with the pattern itself, which would expand
        // without end if output were searched again. In the other rounds it has 0 to 6 random
        // letters and may be shorter than the pattern, in spite of its name.
        const QString longer = round % 3 ? word(6, 0) : pattern + word(2, 0);
        SCOPED_TRACE(testing::Message() << text << " / " << pattern << " / " << longer);
        EXPECT_EQ(ReplaceAllNoCase(text, pattern, longer), tailRule(text, pattern, longer));
        // At most one character less than the pattern, so rescanning has to end; for a pattern of
        // one letter it is empty.
        QString shrinking = word(int(pattern.size()) - 1, 0);
        QString changed = text;
        ReplaceAllRescan(changed, pattern, shrinking);
        EXPECT_EQ(changed, rescanRule(text, pattern, shrinking)) << "replacement " << shrinking;
        if (HasFailure())
            return;
    }
}

TEST(StrUtils, BeforeAfterBetween)
{
    struct Case {
        const char *name;
        QString got, expected;
    };
    const QString e = QString(QChar(0xE9)), E = QString(QChar(0xC9));
    // The old entry shows that the list is cleared before the regions are added.
    QStringList regions{u"stale"_s};
    // The flag puts the start of each region, counted from 0, in front of its text. "xx" places
    // the first at 2; its 8 characters and "yy" place the second at 12. The return value is the
    // index of the last region, so two regions give 1 and none gives -1.
    const int last = ExtractMarkedRegions(u"xx<!--a-->yy<!--b-->"_s, u"<!--"_s, u"-->"_s, true, regions);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(regions, (QStringList{u"2,<!--a-->"_s, u"12,<!--b-->"_s}));
    // "<A>" opens the region, "</A>" does not close it, and the search runs on to the final
    // "</a>", so the whole text is a single region at index 0.
    EXPECT_EQ(ExtractMarkedRegions(u"<A>1</A><a>2</a>"_s, u"<a>"_s, u"</a>"_s, false, regions), 0)
        << "the opening delimiter ignores case, the closing one does not";
    EXPECT_EQ(regions, QStringList{u"<A>1</A><a>2</a>"_s});
    EXPECT_EQ(ExtractMarkedRegions(u"<!-->"_s, u"<!--"_s, u"-->"_s, true, regions), -1)
        << "the closing delimiter is searched after the opening one";
    EXPECT_TRUE(regions.isEmpty());
    EXPECT_EQ(ExtractMarkedRegions(u"abc"_s, u""_s, u""_s, false, regions), -1);

    // What an absent separator gives depends on the helper: TextBefore, TextAfter and TextBetween
    // return the whole text, InnerTextBetween and ExtractMarkedText return nothing, and
    // TextAfterSep lets its flag decide. For TextBeforeSep the flag concerns a separator at the
    // very start. ReplaceBetweenMarkers cuts to the end of the text when the closing marker is
    // absent or empty, so "a<!--x" becomes "aN"; with an empty closing marker and no opening one
    // it appends, giving "abcN".
    const Case cases[] = {
        {"before at the start", TextBefore(u"abc"_s, u"a"_s), u""_s},
        {"before absent", TextBefore(u"abc"_s, u"x"_s), u"abc"_s},
        {"before ignores ASCII case", TextBefore(u"aXbxc"_s, u"x"_s), u"a"_s},
        {"before empty separator", TextBefore(u"abc"_s, u""_s), u"abc"_s},
        {"after", TextAfter(u"a=b=c"_s, u"="_s), u"b=c"_s},
        {"after absent", TextAfter(u"abc"_s, u"x"_s), u"abc"_s},
        {"between", TextBetween(u"<A HREF=x>"_s, u"href="_s, u">"_s), u"x"_s},
        {"between absent", TextBetween(u"abc"_s, u"x"_s, u"y"_s), u"abc"_s},
        {"before-sep at the start, whole", TextBeforeSep(u"abc"_s, u"a"_s, true), u"abc"_s},
        {"before-sep at the start, empty", TextBeforeSep(u"abc"_s, u"a"_s, false), u""_s},
        {"before-sep locale folding", TextBeforeSep(u"a"_s + E + u"b"_s, e, false), u"a"_s},
        {"before-sep absent", TextBeforeSep(u"ab"_s, u"x"_s, false), u""_s},
        {"after-sep locale folding", TextAfterSep(u"a"_s + E + u"b"_s, e, false), u"b"_s},
        {"after-sep absent, empty", TextAfterSep(u"ab"_s, u"x"_s, false), u""_s},
        {"after-sep absent, whole", TextAfterSep(u"ab"_s, u"x"_s, true), u"ab"_s},
        {"inner", InnerTextBetween(u"x<B>bold</b>y"_s, u"<b>"_s, u"</B>"_s), u"bold"_s},
        {"inner closing only before", InnerTextBetween(u"]x[y]"_s, u"["_s, u"]"_s), u"y"_s},
        {"inner closing missing", InnerTextBetween(u"x<b>bold"_s, u"<b>"_s, u"</b>"_s), u""_s},
        {"inner opening missing", InnerTextBetween(u"bold</b>"_s, u"<b>"_s, u"</b>"_s), u""_s},
        {"marked", ExtractMarkedText(u"x<B>bold</b>y"_s, u"<b>"_s, u"</B>"_s), u"<B>bold</b>"_s},
        {"marked missing", ExtractMarkedText(u"x<B>bold"_s, u"<b>"_s, u"</B>"_s), u""_s},
        {"markers replaced with them",
         ReplaceBetweenMarkers(u"a<!--x-->b<!--y-->"_s, u"<!--"_s, u"-->"_s, u"N"_s), u"aNb<!--y-->"_s},
        {"markers closing missing", ReplaceBetweenMarkers(u"a<!--x"_s, u"<!--"_s, u"-->"_s, u"N"_s), u"aN"_s},
        {"markers opening missing", ReplaceBetweenMarkers(u"ab-->"_s, u"<!--"_s, u"-->"_s, u"N"_s), u"ab-->"_s},
        {"markers ignore ASCII case", ReplaceBetweenMarkers(u"a<X>1</x>b"_s, u"<x>"_s, u"</X>"_s, u"N"_s), u"aNb"_s},
        {"markers empty closing", ReplaceBetweenMarkers(u"a<!--x"_s, u"<!--"_s, u""_s, u"N"_s), u"aN"_s},
        {"markers empty closing, opening absent", ReplaceBetweenMarkers(u"abc"_s, u"<!--"_s, u""_s, u"N"_s),
         u"abcN"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(StrUtils, Splitting)
{
    struct Case {
        const char *name;
        QString text, separator;
        QStringList expected;
    };
    // A separator ends a piece rather than standing between two: "," gives one empty piece,
    // "a,,b," gives three, and an empty text gives none. An empty separator leaves the text in one
    // piece.
    const Case cases[] = {
        {"trailing adds nothing, doubled adds empty", u"a,,b,"_s, u","_s, {u"a"_s, u""_s, u"b"_s}},
        {"empty text", u""_s, u","_s, {}},
        {"leading separator", u",a"_s, u","_s, {u""_s, u"a"_s}},
        {"only a separator", u","_s, u","_s, {u""_s}},
        {"empty separator", u"abc"_s, u""_s, {u"abc"_s}},
        {"long separator", u"a::b"_s, u"::"_s, {u"a"_s, u"b"_s}},
        {"exact case", u"aXbxc"_s, u"x"_s, {u"aXb"_s, u"c"_s}},
    };
    for (const Case &c : cases) {
        // Filled beforehand so that a split which forgot to clear the list would fail, above all
        // for the empty text.
        QStringList list{u"stale"_s};
        SplitString(c.text, c.separator, list);
        EXPECT_EQ(list, c.expected) << c.name;
    }

    const QString e = QString(QChar(0xE9)), E = QString(QChar(0xC9));
    QStringList list{u"stale"_s};
    // Returns the index of the last piece, not the count: three pieces give 2. The separator at
    // the end adds no fourth piece.
    EXPECT_EQ(SplitAtSeparator(u"a"_s + E + u"b"_s + e + u"c"_s + E, e, list), 2) << "locale folding";
    EXPECT_EQ(list, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // A null variant and an empty string are different separators: the first splits at the
    // character U+0000, the second, tested below, leaves the text whole and returns 0.
    EXPECT_EQ(SplitAtSeparator(u"a"_s + QChar(0) + u"b"_s, QVariant(), list), 1) << "null is U+0000";
    EXPECT_EQ(list, (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(SplitAtSeparator(u"a,b"_s, QVariant(u""_s), list), 0) << "an empty separator is never found";
    EXPECT_EQ(SplitAtSeparator(u"1x2X3"_s, QVariant(u"X"_s), list), 2);
    EXPECT_EQ(SplitAtSeparator(u"xLONGSEPARATORylongseparatorz"_s, QVariant(u"LongSeparator"_s), list), 2);
    // No pieces at all gives -1, one less than the count as in the other results.
    EXPECT_EQ(SplitAtSeparator(u""_s, QVariant(u","_s), list), -1);

    const QString rs = QString(QChar(0x1E));
    // The pieces are a, U+00C9, U+00E9 and an empty one. With the flag false, U+00E9 is dropped
    // because it equals the earlier U+00C9 when case is ignored, and the first spelling stays;
    // with true, all four are kept.
    EXPECT_EQ(SplitRecordSeparated(u"a"_s + rs + E + rs + e + rs + rs, false), (QStringList{u"a"_s, E, u""_s}))
        << "a duplicate (locale folding) is left out; an empty piece counts; nothing after the last";
    EXPECT_EQ(SplitRecordSeparated(u"a"_s + rs + E + rs + e + rs + rs, true), (QStringList{u"a"_s, E, e, u""_s}));
    EXPECT_EQ(SplitRecordSeparated(rs + rs + u"x"_s, false), (QStringList{u""_s, u"x"_s}));
    EXPECT_EQ(SplitRecordSeparated(u"abc"_s, false), QStringList{u"abc"_s});
    EXPECT_TRUE(SplitRecordSeparated(u""_s, true).isEmpty());
}

TEST(StrUtils, TrimmingAndQuoting)
{
    struct Case {
        const char *name;
        QString got, expected;
    };
    // Without exact case TrimCharSet also returns its result in lower case, so "<B>" gives "b".
    // StripQuotes removes an end quote only when the text starts with one: "a\"" stays as it is,
    // while "\"abc\"/" loses the quote and the slash after it. EnsureQuoted counts a lone quote as
    // both the opening and the closing one and leaves it alone.
    const Case cases[] = {
        {"trim folds and lower-cases", TrimCharSet(u"<B>"_s, u"<>"_s, false), u"b"_s},
        {"trim exact keeps case", TrimCharSet(u"<B>"_s, u"<>"_s, true), u"B"_s},
        {"trim the set folds too", TrimCharSet(u"xaXx"_s, u"X"_s, false), u"a"_s},
        {"trim exact set case", TrimCharSet(u"xaXx"_s, u"X"_s, true), u"xaXx"_s},
        {"trim everything", TrimCharSet(u"<<>>"_s, u"<>"_s, true), u""_s},
        {"trim inner kept", TrimCharSet(u"\r\na\r\nb\r\n"_s, u"\r\n"_s, true), u"a\r\nb"_s},
        {"strip blanks and quotes", StripQuotes(u"  \"abc\"  "_s), u"abc"_s},
        {"strip controls", StripQuotes(u"\t\"a b\"\r\n"_s), u"a b"_s},
        {"strip a quote left at the end", StripQuotes(u"\"abc\"/"_s), u"abc"_s},
        {"strip unquoted", StripQuotes(u" abc "_s), u"abc"_s},
        {"strip quote only at the end", StripQuotes(u"a\""_s), u"a\""_s},
        {"strip a lone quote", StripQuotes(u"\""_s), u""_s},
        {"strip two quotes", StripQuotes(u"\"\""_s), u""_s},
        {"quote empty", EnsureQuoted(u""_s), u"\"\""_s},
        {"quote a lone quote", EnsureQuoted(u"\""_s), u"\""_s},
        {"quote both ends", EnsureQuoted(u"a"_s), u"\"a\""_s},
        {"quote the end", EnsureQuoted(u"\"a"_s), u"\"a\""_s},
        {"quote the front", EnsureQuoted(u"a\""_s), u"\"a\""_s},
        {"suffix ignoring ASCII case", RemoveTrailingText(u"index.HTM"_s, u".htm"_s), u"index"_s},
        {"suffix absent", RemoveTrailingText(u"a.htm"_s, u".html"_s), u"a.htm"_s},
        {"suffix longer than text", RemoveTrailingText(u"htm"_s, u"xhtm"_s), u"htm"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(StrUtils, Conversions)
{
    for (const QString &t : {u"yes"_s, u"YES"_s, u"True"_s, u"1"_s})
        EXPECT_TRUE(TextToBool(t)) << t;
    // The comparison ignores case but not blanks, so " yes" is false; unknown words and numbers
    // other than 1 are false as well.
    for (const QString &t : {u"no"_s, u""_s, u" yes"_s, u"2"_s, u"y"_s, u"on"_s})
        EXPECT_FALSE(TextToBool(t)) << t;
    EXPECT_EQ(BoolToTrueFalse(true), u"true"_s);
    EXPECT_EQ(BoolToTrueFalse(false), u"false"_s);

    struct IntCase {
        QString text;
        int expected; // 99 is the default
    };
    // Decimal and hex texts have different limits. "$" starts a hex number that may fill all 32
    // bits, so "$80000000" is the smallest int and "$FFFFFFFF" is -1, but decimal 2147483648 is
    // out of range and gives the default. Leading blanks and a sign are accepted; trailing blanks,
    // other trailing characters and a "0x" prefix are not.
    const IntCase ints[] = {
        {u"42"_s, 42},          {u"-17"_s, -17},          {u"+5"_s, 5},
        {u"  7"_s, 7},          {u"$FF"_s, 255},          {u"$ff"_s, 255},
        {u"-$10"_s, -16},       {u"$FFFFFFFF"_s, -1},     {u"$80000000"_s, std::numeric_limits<int>::min()},
        {u"2147483647"_s, 2147483647},                    {u"-2147483648"_s, std::numeric_limits<int>::min()},
        {u"2147483648"_s, 99},  {u"-2147483649"_s, 99},   {u"$100000000"_s, 99},
        {u"99999999999999999999"_s, 99},                  {u""_s, 99},
        {u"12a"_s, 99},         {u"7 "_s, 99},            {u"$"_s, 99},
        {u"-"_s, 99},           {u"1.5"_s, 99},           {u"$G"_s, 99},
        {u"0x10"_s, 99},
    };
    for (const IntCase &c : ints) {
        EXPECT_EQ(TextToIntDef(c.text, 99), c.expected) << c.text;
        EXPECT_EQ(StrToIntOrDefault(c.text, 99), c.expected) << c.text;
        // A result of 99 normally means the text was not a number; the second condition keeps the
        // expectation right for a row whose text really is "99".
        EXPECT_EQ(IsIntegerVariant(QVariant(c.text)), c.expected != 99 || c.text == u"99"_s) << c.text;
    }
    // For variants that hold no text the type decides: an int counts as an integer, while the
    // double 2.5 and an invalid variant do not.
    EXPECT_TRUE(IsIntegerVariant(QVariant(5)));
    EXPECT_FALSE(IsIntegerVariant(QVariant(2.5)));
    EXPECT_FALSE(IsIntegerVariant(QVariant()));

    // With the bounds reversed, both tests would apply to 5: it is below 10 and above 0. The
    // expected 10 fixes which one is made first; the other order would give 0.
    EXPECT_EQ(ClampInteger(5, 10, 0), 10) << "the low bound is tested first";
    EXPECT_EQ(ClampInteger(5, 0, 10), 5);
    EXPECT_EQ(ClampInteger(-1, 0, 10), 0);
    EXPECT_EQ(ClampInteger(11, 0, 10), 10);
}

} // namespace
