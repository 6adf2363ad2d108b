/*
 * Checks the ASCII-only character helpers against a table of range boundaries, a sweep over the
 * UTF-16 units from 0x80 to 0xFFFF, and whole strings. The table pins the answers for chosen
 * characters, and the sweep shows that folding and classification do not reach beyond ASCII. The
 * string tests then cover lowering, comparing without case and cutting controls from both ends.
 * The tests keep no state between them, so their order does not matter.
 */
#include "core/ascii.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

namespace ascii = kv::ascii;

// The helpers are usable in constant expressions (the lexers' tables rely on it).
static_assert(ascii::hexValue(u'f') == 15 && ascii::toLower('Q') == 'q' && ascii::isWhitespace(u'\f'));

struct CharRow {
    char16_t c;
    // Expected foldings of c. Both equal c unless it is an ASCII letter: u'f' has u'f' and u'F',
    // while u'[' has itself twice.
    char16_t lower, upper;
    int hex;           // -1: not a hexadecimal digit
    const char *kinds; // U upper, L lower, D digit, W whitespace, C control-or-space
};

// The boundaries of every range, both blank sets and the characters outside ASCII that Unicode
// folding would change.
const CharRow kChars[] = {
    {u'@', u'@', u'@', -1, ""},      {u'A', u'a', u'A', 10, "U"},     {u'F', u'f', u'F', 15, "U"},
    {u'G', u'g', u'G', -1, "U"},     {u'Z', u'z', u'Z', -1, "U"},     {u'[', u'[', u'[', -1, ""},
    {u'`', u'`', u'`', -1, ""},      {u'a', u'a', u'A', 10, "L"},     {u'f', u'f', u'F', 15, "L"},
    {u'g', u'g', u'G', -1, "L"},     {u'z', u'z', u'Z', -1, "L"},     {u'{', u'{', u'{', -1, ""},
    {u'/', u'/', u'/', -1, ""},      {u'0', u'0', u'0', 0, "D"},      {u'9', u'9', u'9', 9, "D"},
    {u':', u':', u':', -1, ""},      {u' ', u' ', u' ', -1, "WC"},    {u'\t', u'\t', u'\t', -1, "WC"},
    {u'\n', u'\n', u'\n', -1, "WC"}, {u'\r', u'\r', u'\r', -1, "WC"}, {u'\f', u'\f', u'\f', -1, "WC"},
    {u'\v', u'\v', u'\v', -1, "C"},  {0x00, 0x00, 0x00, -1, "C"},     {0x01, 0x01, 0x01, -1, "C"},
    {u'!', u'!', u'!', -1, ""},      {0x7F, 0x7F, 0x7F, -1, ""},      {0xA0, 0xA0, 0xA0, -1, ""},
    {0xC0, 0xC0, 0xC0, -1, ""},      {0xE0, 0xE0, 0xE0, -1, ""},      {0x130, 0x130, 0x130, -1, ""},
    {0x212A, 0x212A, 0x212A, -1, ""}, {0xFF21, 0xFF21, 0xFF21, -1, ""}, {0xFF10, 0xFF10, 0xFF10, -1, ""},
};

TEST(Ascii, CharacterTable)
{
    for (const CharRow &r : kChars) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(r.c));
        const QString kinds = QString::fromLatin1(r.kinds);
        const QChar q(r.c);
        EXPECT_EQ(ascii::toLower(r.c), r.lower);
        EXPECT_EQ(ascii::toUpper(r.c), r.upper);
        EXPECT_EQ(ascii::toLower(q), QChar(r.lower));
        EXPECT_EQ(ascii::toUpper(q), QChar(r.upper));
        EXPECT_EQ(ascii::hexValue(r.c), r.hex);
        EXPECT_EQ(ascii::hexValue(q), r.hex);
        EXPECT_EQ(ascii::isHexDigit(q), r.hex >= 0);
        EXPECT_EQ(ascii::isUpper(q), kinds.contains(u'U'));
        EXPECT_EQ(ascii::isLower(q), kinds.contains(u'L'));
        EXPECT_EQ(ascii::isLetter(q), kinds.contains(u'U') || kinds.contains(u'L'));
        EXPECT_EQ(ascii::isDigit(q), kinds.contains(u'D'));
        EXPECT_EQ(ascii::isAlnum(q), kinds.contains(u'U') || kinds.contains(u'L') || kinds.contains(u'D'));
        // Each W row also has C, but not the other way round: vertical tab, U+0000 and U+0001
        // count as controls and not as whitespace.
        EXPECT_EQ(ascii::isWhitespace(q), kinds.contains(u'W'));
        EXPECT_EQ(ascii::isControlOrSpace(q), kinds.contains(u'C'));
        // Above 0x7F the cast to char could drop the high byte and test another character: 0x212A
        // would become 0x2A, an asterisk.
        if (r.c < 0x80) {
            EXPECT_EQ(ascii::toLower(char(r.c)), char(r.lower));
            EXPECT_EQ(ascii::toUpper(char(r.c)), char(r.upper));
        }
    }
}

TEST(Ascii, NothingAboveAsciiIsTouched)
{
    // The counter must be wider than char16_t: a 16-bit one would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        ASSERT_EQ(ascii::toLower(c), c) << int(u);
        ASSERT_EQ(ascii::toUpper(c), c) << int(u);
        ASSERT_FALSE(ascii::isAlnum(c) || ascii::isHexDigit(c)) << int(u);
        ASSERT_FALSE(ascii::isWhitespace(c) || ascii::isControlOrSpace(c)) << int(u);
    }
    // Negative char values (bytes above 0x7F) pass through as well.
    EXPECT_EQ(ascii::toLower(char(0xC4)), char(0xC4));
    // In Latin-1, 0xC4 and 0xE4 are the two cases of one letter, so folding by that set would fail
    // here.
    EXPECT_EQ(ascii::toUpper(char(0xE4)), char(0xE4));
}

TEST(Ascii, LoweredKeepsLengthAndFoldsOnlyAtoZ)
{
    // Full Unicode lowercasing would turn U+212A into a plain k and U+0130 into two characters,
    // which would change the length.
    const QString text = u"ÀBC\u212A\u0130kZ[@0"_s;
    EXPECT_EQ(ascii::lowered(text), u"Àbc\u212A\u0130kz[@0"_s);
    EXPECT_EQ(ascii::lowered(QStringView(text).sliced(1, 2)), u"bc"_s);
    // QString's == treats null and empty as equal, so this does not pin which of the two comes
    // back.
    EXPECT_EQ(ascii::lowered(u""), QString());
}

TEST(Ascii, EqualsIgnoringCase)
{
    // "@" and "`", like "[" and "{", differ only by 0x20, just as "A" and "a" do. A comparison
    // that merely ignored that bit would wrongly match them.
    const struct {
        QString a, b;
        bool equal;
    } rows[] = {
        {u""_s, u""_s, true},          {u"Max"_s, u"mAX"_s, true},    {u"data-"_s, u"DATA-"_s, true},
        {u"Max"_s, u"Maxi"_s, false},  {u"k"_s, u"\u212A"_s, false},  {u"\u00E0"_s, u"\u00C0"_s, false},
        {u"@"_s, u"`"_s, false},       {u"["_s, u"{"_s, false},       {u"a"_s, u""_s, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.a.toStdString() + " / " + r.b.toStdString());
        EXPECT_EQ(ascii::equalsIgnoringCase(r.a, r.b), r.equal);
        EXPECT_EQ(ascii::equalsIgnoringCase(r.b, r.a), r.equal);
    }
}

TEST(Ascii, TrimmedControls)
{
    // Only the ends are cut, so "a b" keeps its inner space. The _s literal takes its length from
    // the array, so the second text really holds four characters, NULs included.
    const struct {
        QString text, trimmed;
    } rows[] = {
        {u"\t\r\n a b \x01"_s, u"a b"_s},
        {QString(u"\0\vx\0"_s), u"x"_s},
        {u"\u00A0x\u3000"_s, u"\u00A0x\u3000"_s}, // blanks outside ASCII stay
        {u" \x7F "_s, u"\x7F"_s},                  // DEL is not a control-or-space character
        {u"\x1F\x20\x01"_s, u""_s},
        {u""_s, u""_s},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ascii::trimmedControls(r.text).toString(), r.trimmed) << r.text.toStdString();
}

} // namespace
