/*
 * Exercises TRegistry and TRegIniFile through writes followed by reads: how paths resolve against
 * the current key, what typed reads return or throw, and how the ini form addresses sections below
 * its own key. Each test has its own fixture, whose home is built before the registry objects in
 * the test body and outlives them. Within a test the steps build on each other, since every open
 * or close changes what a later relative path means.
 */
#include "common/testsupport.h"
#include "platform/exception.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
};

TEST_F(RegistryTest, RelativeAndAbsolutePathsAndTheCurrentPath)
{
    TRegistry reg;
    // With false a missing key is not created, and the failed open leaves no current key. With
    // true the whole path is made.
    EXPECT_FALSE(reg.OpenKey(u"Software\\Missing"_s, false));
    EXPECT_FALSE(reg.HasCurrentKey());
    ASSERT_TRUE(reg.OpenKey(u"Software\\Tolvane"_s, true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane"_s);
    // No leading backslash, so the path is taken below the current key and the two are joined.
    ASSERT_TRUE(reg.OpenKey(u"Korvex6\\Options"_s, true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane\\Korvex6\\Options"_s);
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Tolvane"_s, false)) << "a leading backslash starts at the root";
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane"_s);
    EXPECT_TRUE(reg.KeyExists(u"Korvex6"_s));
    EXPECT_TRUE(reg.KeyExists(u"\\Software"_s));
    // With no key open, a relative path starts at the root again, so the full path is needed.
    reg.CloseKey();
    EXPECT_TRUE(reg.KeyExists(u"Software\\Tolvane\\Korvex6\\Options"_s));

    TRegistry machine;
    machine.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.KeyExists(u"Software\\Tolvane"_s)) << "the hives are apart";
}

TEST_F(RegistryTest, TypedReadsAndTheErrorTexts)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Values"_s, true));
    reg.WriteString(u"text"_s, u"abc"_s);
    reg.WriteInteger(u"number"_s, -7);
    reg.WriteBool(u"flag"_s, true);
    reg.WriteString(u"zero"_s, QString(u"ab\u0000cd"_s));

    // Written as "text" and read as "TEXT": value names ignore case.
    EXPECT_EQ(reg.ReadString(u"TEXT"_s), u"abc"_s);
    EXPECT_EQ(reg.ReadString(u"zero"_s), u"ab"_s) << "a text ends at its first zero character";
    // A missing text reads as empty, while a missing integer throws, as checked below.
    EXPECT_EQ(reg.ReadString(u"missing"_s), QString());
    EXPECT_EQ(reg.ReadInteger(u"number"_s), -7);
    EXPECT_TRUE(reg.ReadBool(u"flag"_s));
    EXPECT_EQ(reg.GetDataType(u"number"_s), rdInteger);
    EXPECT_EQ(reg.GetDataSize(u"missing"_s), -1);

    // Passes only when the call throws an ERegistryException with exactly this message; an
    // exception of another type leaves the lambda and fails the test.
    const auto expectError = [](auto &&read, const char *text) {
        try {
            read();
            ADD_FAILURE() << "no error for " << text;
        } catch (const ERegistryException &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(text));
        }
    };
    expectError([&] { reg.ReadInteger(u"text"_s); }, "Failed to get data for 'text'");
    expectError([&] { reg.ReadInteger(u"missing"_s); }, "Failed to get data for 'missing'");
    expectError([&] { reg.ReadString(u"number"_s); }, "Failed to get data for 'number'");
    reg.CloseKey();
    expectError([&] { reg.WriteString(u"x"_s, u"y"_s); }, "Failed to set data for 'x'");

    // A key deleted behind the object's back refuses writes with the write error.
    TRegistry other;
    ASSERT_TRUE(reg.OpenKey(u"Values"_s, false));
    ASSERT_TRUE(other.DeleteKey(u"Values"_s));
    expectError([&] { reg.WriteInteger(u"number"_s, 1); }, "Failed to set data for 'number'");
}

TEST_F(RegistryTest, IniFormReadsNumbersFromTextAndRestoresItsKey)
{
    TRegIniFile ini(u"Software\\Tolvane\\Ini"_s);
    ini.WriteInteger(u"Form Positions\\frmZoom"_s, u"Top"_s, 120);
    ini.WriteString(u"Form Positions\\frmZoom"_s, u"Window State"_s, u"Max"_s);
    // The write went to a subkey, yet the current path is the ini's own again; otherwise the next
    // section would be looked up below the previous one.
    EXPECT_EQ(ini.CurrentPath(), u"Software\\Tolvane\\Ini"_s);
    EXPECT_EQ(ini.ReadInteger(u"Form Positions\\frmZoom"_s, u"Top"_s, -999), 120);
    // "Max" is no number, so the default comes back instead of the exception TRegistry throws for
    // a text.
    EXPECT_EQ(ini.ReadInteger(u"Form Positions\\frmZoom"_s, u"Window State"_s, -999), -999);
    EXPECT_EQ(ini.ReadString(u"Form Positions\\frmZoom"_s, u"Left"_s, u"-999"_s), u"-999"_s);
    EXPECT_EQ(ini.ReadString(u"No Section"_s, u"Left"_s, u"d"_s), u"d"_s);
    QStringList idents;
    ini.ReadSection(u"Form Positions\\frmZoom"_s, idents);
    EXPECT_EQ(idents, (QStringList{u"Top"_s, u"Window State"_s}));
    EXPECT_EQ(ini.CurrentPath(), u"Software\\Tolvane\\Ini"_s);
}

} // namespace
