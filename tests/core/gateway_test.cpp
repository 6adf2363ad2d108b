/*
 * Settings are read and written through the global KorvexReg, which the fixture creates before
 * each test and frees after it. OpenProductKey moves that object's current key, and the
 * ReadSetting functions then look up value names in whichever key was opened last, so a test has
 * to open a key before it writes or reads. A failed look-up gives a default instead of an error:
 * the text KeyNotExist, or the caller's own bool or integer.
 */
#include "common/testsupport.h"
#include "core/korvexreg.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override { kv::CreateGateway(); }
    void TearDown() override { kv::FreeGateway(); }

    // As a member it is built before SetUp and destroyed after TearDown, so the gateway lives
    // wholly within its lifetime.
    kvtest::ScopedKorvexHome home;
};

TEST_F(GatewayTest, OpenProductKeyCases)
{
    // reg is the shared object that OpenProductKey moves; probe is a second one, used just to ask
    // whether a full path exists.
    TKorvexReg &reg = *KorvexReg;
    TKorvexReg probe;
    // An empty subkey makes the product key current even without may-create, creating it.
    ASSERT_FALSE(probe.KeyExists(u"Software\\Tolvane\\Korvex6"_s));
    EXPECT_TRUE(OpenProductKey(u""_s, false));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane\\Korvex6"_s);
    EXPECT_TRUE(probe.KeyExists(u"Software\\Tolvane\\Korvex6"_s));

    // A missing subkey without may-create: False, nothing made, the product key stays current.
    EXPECT_FALSE(OpenProductKey(u"Options\\General"_s, false));
    EXPECT_FALSE(probe.KeyExists(u"Software\\Tolvane\\Korvex6\\Options"_s));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane\\Korvex6"_s);
    EXPECT_TRUE(OpenProductKey(u"Options\\General"_s, true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane\\Korvex6\\Options\\General"_s);
    EXPECT_TRUE(OpenProductKey(u"options\\GENERAL\\"_s, false)) << "names ignore case; a trailing \\ is fine";

    // A subkey beginning with a backslash is a path from the root.
    EXPECT_TRUE(OpenProductKey(u"\\Software\\Tolvane\\Korvex6\\Config\\BackToolbars\\"_s, true));
    EXPECT_TRUE(probe.KeyExists(u"Software\\Tolvane\\Korvex6\\Config\\BackToolbars"_s));

    // Two opens in a row: readers see only the second key.
    ASSERT_TRUE(OpenProductKey(u"A"_s, true));
    KorvexReg->WriteString(u"v"_s, u"in A"_s);
    ASSERT_TRUE(OpenProductKey(u"B"_s, true));
    // B has no value v of its own, so the default comes back and not the text left in A.
    EXPECT_EQ(ReadSettingString(u"v"_s), u"KeyNotExist"_s);
    ASSERT_TRUE(OpenProductKey(u"A"_s, false));
    EXPECT_EQ(ReadSettingString(u"v"_s), u"in A"_s);

    CloseProductKey(reg);
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_EQ(ReadSettingString(u"v"_s), u"KeyNotExist"_s) << "nothing is read without a current key";
}

// What the three readers make of each kind of stored value.
TEST_F(GatewayTest, ReadersNeverRaiseAndKeepTheirDefaults)
{
    ASSERT_TRUE(OpenProductKey(u"Readers"_s, true));
    TKorvexReg &reg = *KorvexReg;
    reg.WriteString(u"text"_s, u"hello"_s);
    // A stored text equal to the default reads the same as a missing value; ReadSettingString
    // alone can not tell them apart.
    reg.WriteString(u"sentinel"_s, u"KeyNotExist"_s);
    reg.WriteString(u"empty"_s, QString());
    reg.WriteExpandString(u"expand"_s, u"$HOME/x"_s);
    reg.WriteInteger(u"seven"_s, 7);
    reg.WriteInteger(u"zero"_s, 0);
    reg.WriteInteger(u"minus"_s, -3);
    reg.WriteBinaryData(u"blob"_s, QByteArray("\x01\x02", 2));

    struct Case {
        const char *name;
        const char *text;
        bool boolWithTrue;
        int intWithMinus1;
    };
    // Kinds are not converted into each other: 7 read as text gives KeyNotExist, and "hello" read
    // as a bool or an integer gives the default passed in. An empty text is a value and reads as
    // "", "$HOME/x" comes back unexpanded, and -3 counts as true because it is not zero.
    const Case cases[] = {
        {"missing", "KeyNotExist", true, -1},
        {"text", "hello", true, -1},
        {"sentinel", "KeyNotExist", true, -1},
        {"empty", "", true, -1},
        {"expand", "$HOME/x", true, -1},
        {"seven", "KeyNotExist", true, 7},
        {"zero", "KeyNotExist", false, 0},
        {"minus", "KeyNotExist", true, -3},
        {"blob", "KeyNotExist", true, -1},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(ReadSettingString(name), QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(ReadSettingBool(name, true), c.boolWithTrue) << c.name;
        EXPECT_EQ(ReadSettingInteger(name, -1), c.intWithMinus1) << c.name;
        EXPECT_EQ(ReadSettingString(name.toUpper()), QString::fromLatin1(c.text)) << "value names ignore case: " << c.name;
    }
}

TEST_F(GatewayTest, KeyValueListSkipsTheUnnamedValueAndShowsEveryKindAsText)
{
    ASSERT_TRUE(OpenProductKey(u"Options\\Publish\\Replacements"_s, true));
    TKorvexReg &reg = *KorvexReg;
    reg.WriteString(QString(), u"unnamed"_s);
    reg.WriteString(u"a"_s, u"1"_s);
    reg.WriteInteger(u"n"_s, -5);
    reg.WriteString(u"eq"_s, u"x=y"_s);
    // The line already in the list must be gone afterwards: ReadKeyValueList replaces the content,
    // it does not append.
    QStringList lines{u"stale"_s};
    ReadKeyValueList(reg, lines);
    // The lines keep the order of writing, not of the alphabet (n before eq). A value may hold "="
    // itself, so the name ends at the first one: "eq=x=y" is eq with x=y.
    EXPECT_EQ(lines, (QStringList{u"a=1"_s, u"n=-5"_s, u"eq=x=y"_s}));
}

TEST_F(GatewayTest, WithoutAGatewayNothingIsReadOrWritten)
{
    // TearDown calls FreeGateway once more after this, so a second call in a row has to be
    // harmless.
    kv::FreeGateway();
    EXPECT_FALSE(OpenProductKey(u"Options"_s, true));
    EXPECT_EQ(ReadSettingString(u"x"_s), u"KeyNotExist"_s);
    EXPECT_EQ(ReadSettingInteger(u"x"_s, 4), 4);
    EXPECT_TRUE(ReadSettingBool(u"x"_s, true));
}

} // namespace
