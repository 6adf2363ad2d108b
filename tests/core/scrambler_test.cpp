/*
 * Checks the password scrambler, which XORs each UTF-16 code unit with a repeating key and writes
 * the results as decimal numbers separated by commas. Fixed pairs pin the written form in both
 * directions, a second table pins how odd input and mode names are read, and generated texts then
 * go through encoding and decoding and must come back unchanged. The variants for edit fields are
 * held to the same results as the plain ones.
 */
#include "common/testsupport.h"
#include "core/scrambler.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

QString decode(const QString &text) { return ScramblePassword(text, u"DEC"_s); }
QString encode(const QString &text) { return ScramblePassword(text, u"ENC"_s); }

TEST(ScramblerTest, ScrambledForms)
{
    struct Case {
        const char *name;
        QString clear;
        QString scrambled;
    };
    // The trailing comma of a one-character text matters when reading: DEC passes text without a
    // comma through, so "42" would stay "42" while "42," becomes "a".
    const Case cases[] = {
        {"empty", u""_s, u""_s},
        // 'a' ^ 'K' = 42, 'b' ^ 'e' = 7.
        {"two characters", u"ab"_s, u"42,7"_s},
        {"a character equal to the key's gives 0", u"Kx"_s, u"0,29"_s},
        // The key followed by its own first character: the key repeats after 19 characters.
        {"twentieth character meets the first key character", u"Keep out all aroundK"_s,
         u"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"_s},
        {"one character keeps a trailing comma", u"a"_s, u"42,"_s},
        {"characters above 255 keep their whole code", QString(u"\u0416z"_s), u"1117,31"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.clear), c.scrambled);
        EXPECT_EQ(decode(c.scrambled), c.clear);
        EXPECT_EQ(ScrambleEditPassword(c.clear, u"ENC"_s), c.scrambled);
        EXPECT_EQ(ScrambleEditPassword(c.scrambled, u"DEC"_s), c.clear);
    }
}

TEST(ScramblerTest, ReadingRuleAndModes)
{
    struct Case {
        const char *name;
        QString text;
        QString mode;
        QString expected;
    };
    // In "x,,-5" no piece starts with a digit, so each counts as 0 and the key's own first
    // characters, "Kee", come out. 65578 is 65536 + 42 and 65543 is 65536 + 7, so the low 16 bits
    // give "ab" again.
    const Case cases[] = {
        {"DEC passes a text without a comma through", u"42"_s, u"DEC"_s, u"42"_s},
        {"DEC passes clear text through", u"secret"_s, u"DEC"_s, u"secret"_s},
        {"another mode reads a single number", u"42"_s, u"xyz"_s, u"a"_s},
        {"mode names are exact: enc unscrambles", u"42,7"_s, u"enc"_s, u"ab"_s},
        {"empty text in another mode", u""_s, u"dec"_s, u""_s},
        {"a piece reads its leading digits", u"42abc,7 "_s, u"DEC"_s, u"ab"_s},
        {"a piece without digits reads as 0", u"x,,-5"_s, u"DEC"_s, u"Kee"_s},
        {"a lone comma is one empty piece", u","_s, u"DEC"_s, u"K"_s},
        {"a trailing empty piece is no character", u"42,7,"_s, u"DEC"_s, u"ab"_s},
        {"large numbers keep their lowest 16 bits", u"65578,65543"_s, u"DEC"_s, u"ab"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScramblePassword(c.text, c.mode), c.expected);
    }
    // A number past 32 bits reads without fault: 10^23 - 1 modulo 2^16 is 0xFFFF.
    const QString wrapped = decode(u"99999999999999999999999,7"_s);
    // Has to be fatal, because the next lines index both characters.
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_EQ(wrapped[0].unicode(), 0xFFFFu ^ u'K');
    EXPECT_EQ(wrapped[1], u'b');
}

// Every text of 8-bit characters up to three long, and random texts of any UTF-16 code units
// (zero, surrogates and all), come back unchanged.
TEST(ScramblerTest, RoundTrip)
{
    QString text;
    // Captures by reference, so each call tests whatever text holds at that moment. It returns the
    // result so that ASSERT_TRUE in the test body can stop at the first failure.
    const auto check = [&] {
        const bool same = decode(encode(text)) == text;
        if (!same)
            ADD_FAILURE() << "no round trip for the text " << text.toUtf8().toHex().toStdString();
        return same;
    };
    ASSERT_TRUE(check());
    for (int a = 0; a < 256; ++a) {
        text = QString(QChar(char16_t(a)));
        ASSERT_TRUE(check());
        for (int b = 0; b < 256; ++b) {
            text = QString(QChar(char16_t(a))) + QChar(char16_t(b));
            ASSERT_TRUE(check());
            // Adds a third place that the inner loop overwrites, instead of building a new string
            // for each of the 256 * 256 * 256 texts.
            text.append(QChar());
            for (int c = 0; c < 256; ++c) {
                text[2] = QChar(char16_t(c));
                ASSERT_TRUE(check());
            }
        }
    }

    // A fixed seed makes a failing text appear again on the next run with the same library.
    std::mt19937 random(1116);
    for (int i = 0; i < 5000; ++i) {
        const int length = std::uniform_int_distribution<int>(4, 120)(random);
        // Odd rounds draw from all 16-bit code units, even rounds from 8-bit characters only.
        const bool wide = i % 2 == 1;
        text.resize(length);
        for (QChar &ch : text)
            ch = QChar(char16_t(std::uniform_int_distribution<int>(0, wide ? 0xFFFF : 0xFF)(random)));
        ASSERT_TRUE(check());
        EXPECT_EQ(ScrambleEditPassword(ScrambleEditPassword(text, u"ENC"_s), u"DEC"_s), text);
        // XOR with the same key twice cancels out, so one function serves both directions.
        EXPECT_EQ(ApplyScrambleKey(ApplyScrambleKey(text)), text);
        EXPECT_EQ(ApplyEditScrambleKey(text), ApplyScrambleKey(text));
    }
}

} // namespace
