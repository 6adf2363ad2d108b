/*
 * Exercises the registry helpers from the outside: marker values and subkeys, yes/no texts in INI
 * form, listing a key tree, writing it to a text file and reading it back, and font lists by name.
 * Tests put data in place with a helper or directly through TRegistry, and many then compare a
 * flat text dump of the resulting keys, so an extra key, a lost value or a changed value kind
 * shows up as a differing line. Several tests share one small font tree, which has to be built
 * before a registry object is opened on its parent key.
 */
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/reghelpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class RegHelpersTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so this is set up before the test body runs
    // and torn down after it. Files made by a test go below its path.
    kvtest::ScopedKorvexHome home;

    QString filePath(const QString &name) const { return home.path() + u'/' + name; }

    static QByteArray readFile(const QString &path)
    {
        // Opened without text mode, so CR and LF arrive as they are on disk, which the byte
        // comparisons of exported files rely on. A file that cannot be opened reads as empty.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        // A failed ASSERT returns from this helper only, which is why it has to be void; the
        // calling test carries on with the failure recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // The subtree below an absolute key path, one line per key and per value (kind and text), keys
    // depth first in the registry's order.
    static QStringList dumpTree(const QString &path)
    {
        QStringList out;
        TRegistry reg;
        // An absent key gives an empty list, while an existing key without values or subkeys still
        // gives its bracketed line, so a dump tells the two apart.
        if (!reg.OpenKey(path, false))
            return out;
        out.append(u"["_s + path + u']');
        QStringList names;
        reg.GetValueNames(names);
        for (const QString &name : std::as_const(names)) {
            // The name was listed from the same open key just before, so the result is used
            // without a test for an absent value.
            const auto value = reg.ReadValue(name);
            // The kind is printed as its number, so a type change is visible: in the expectations
            // below a plain string shows as 1, an expandable string as 2 and an integer as 4.
            out.append(name + u'(' + QString::number(int(value->kind)) + u")="_s + RegValueAsText(*value));
        }
        reg.GetKeyNames(names);
        // Each level opens its own TRegistry from the full path, so the recursion does not move
        // the key that the caller's object has open.
        for (const QString &name : std::as_const(names))
            out += dumpTree(path + u'\\' + name);
        return out;
    }
};

// The same key is reached as plain "Fonts" by the tests that first open Config with
// OpenProductKey.
const QString kFonts = u"Software\\Tolvane\\Korvex6\\Config\\Fonts"_s;

// --- the markers key ----------------------------------------------------------------------------

TEST_F(RegHelpersTest, WriteRegStringLeavesTheValueAndOneEmptySubkeyOfItsName)
{
    const QString markers = MarkersKeyPath();
    EXPECT_EQ(markers, u"Software\\Tolvane\\Markers"_s);
    EXPECT_FALSE(RegSubkeyExists(markers, u"Preview_Browser"_s));

    WriteRegString(markers, u"Preview_Browser"_s, u"Gecko"_s);
    EXPECT_EQ(ReadRegString(markers, u"Preview_Browser"_s), u"Gecko"_s);
    EXPECT_TRUE(RegSubkeyExists(markers, u"Preview_Browser"_s));
    // Comparing the whole dump rather than single entries also proves that nothing else was
    // created: one value line, one line for the empty subkey.
    EXPECT_EQ(dumpTree(markers), (QStringList{u"[Software\\Tolvane\\Markers]"_s, u"Preview_Browser(1)=Gecko"_s,
                                              u"[Software\\Tolvane\\Markers\\Preview_Browser]"_s}));

    // The name differs only in case, so this must hit the existing value. The dump keeps the first
    // spelling, Preview_Browser, with the new data.
    WriteRegString(markers, u"preview_browser"_s, u"[No Preview]"_s);
    EXPECT_EQ(dumpTree(markers), (QStringList{u"[Software\\Tolvane\\Markers]"_s,
                                              u"Preview_Browser(1)=[No Preview]"_s,
                                              u"[Software\\Tolvane\\Markers\\Preview_Browser]"_s}))
        << "a second write changes the value and adds no key";
}

TEST_F(RegHelpersTest, SubkeyFlagsCreateDeleteAndTest)
{
    const QString markers = MarkersKeyPath();
    TRegistry reg;

    // Reading never creates the key.
    EXPECT_EQ(ReadRegString(markers, u"Preview_Browser"_s), QString());
    EXPECT_FALSE(reg.KeyExists(markers));

    CreateRegSubkey(markers, u"Format_Font"_s);
    EXPECT_TRUE(RegSubkeyExists(markers, u"format_font"_s));
    ASSERT_TRUE(reg.OpenKey(markers + u"\\Format_Font"_s, false));
    // A value inside the subkey acts as a witness: if creating the subkey again replaced it,
    // "kept" would be gone from the dump.
    reg.WriteString(u"kept"_s, u"yes"_s);
    reg.CloseKey();
    CreateRegSubkey(markers, u"Format_Font"_s);
    EXPECT_EQ(dumpTree(markers + u"\\Format_Font"_s),
              (QStringList{u"[Software\\Tolvane\\Markers\\Format_Font]"_s, u"kept(1)=yes"_s}))
        << "creating an existing subkey leaves it as it was";

    // A value of the same name stops the subkey from being made.
    ASSERT_TRUE(reg.OpenKey(markers, false));
    reg.WriteString(u"Auto-Generate_Font"_s, u"x"_s);
    reg.CloseKey();
    CreateRegSubkey(markers, u"Auto-Generate_Font"_s);
    EXPECT_FALSE(RegSubkeyExists(markers, u"Auto-Generate_Font"_s));

    const QStringList before = dumpTree(markers);
    DeleteRegSubkey(markers, u"Missing"_s);
    // Here the parent is absent too. The delete must not create it on the way, which the KeyExists
    // test below checks.
    DeleteRegSubkey(u"Software\\Tolvane\\NoSuchKey"_s, u"Format_Font"_s);
    EXPECT_EQ(dumpTree(markers), before) << "deleting a missing subkey does nothing";
    EXPECT_FALSE(reg.KeyExists(u"Software\\Tolvane\\NoSuchKey"_s));

    DeleteRegSubkey(markers, u"FORMAT_FONT"_s);
    EXPECT_FALSE(RegSubkeyExists(markers, u"Format_Font"_s)) << "the subkey goes with what is below it";
    EXPECT_FALSE(reg.KeyExists(markers + u"\\Format_Font"_s));

    EXPECT_FALSE(IsGeckoAvailable());
}

// --- INI-form registry objects ------------------------------------------------------------------

TEST_F(RegHelpersTest, ReadRegIniBoolFollowsTheTextRule)
{
    struct Row {
        const char *name;
        QString stored; // empty: absent
        QString def;
        bool expected;
    };
    // The default is text and goes through the same rule as a stored value, so "0" as default
    // gives false. Stored text that is not recognised gives false and does not fall back: "2" and
    // " yes" are false although their default is "true".
    const Row rows[] = {
        {"yes any case", u"YeS"_s, u"false"_s, true},
        {"true", u"TRUE"_s, u"false"_s, true},
        {"one", u"1"_s, u"false"_s, true},
        {"other number", u"2"_s, u"true"_s, false},
        {"no", u"no"_s, u"true"_s, false},
        {"padded", u" yes"_s, u"true"_s, false},
        {"absent, default true", QString(), u"true"_s, true},
        {"absent, default zero", QString(), u"0"_s, false},
    };
    TRegIniFile ini(u"Software\\Tolvane\\Markers"_s);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one value name, so the previous row's text has to go first. Otherwise "
        // yes" from the padded row would still be there for the row that expects an absent value
        // to give its default, true.
        ini.DeleteKey(u"Flags"_s, u"flag"_s);
        // Tests for null, not for empty: a row holding an empty but non-null text would be written
        // as a value.
        if (!row.stored.isNull())
            ini.WriteString(u"Flags"_s, u"flag"_s, row.stored);
        EXPECT_EQ(ReadRegIniBool(ini, u"Flags"_s, u"flag"_s, row.def), row.expected);
    }
}

// --- key trees and text files -------------------------------------------------------------------

// Config\Fonts with two subkeys, one of them with a subkey of its own.
void buildFontsTree()
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kFonts, true));
    reg.WriteString(u"Serif"_s, u"Times New Roman, serif"_s);
    // Negative, so that the export has to show the sign: the expected line is "Count=-5".
    reg.WriteInteger(u"Count"_s, -5);
    // A path without a leading backslash is taken below the current key, so the key has to be
    // closed before another full path is opened.
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(kFonts + u"\\Web"_s, true));
    reg.WriteString(u"Sans"_s, u"Arial, Helvetica"_s);
    reg.WriteString(u"Formula"_s, u"a=b"_s);
    // Opened while Web is still current, so this makes Web\Deep. It gets no values, which gives
    // the export a block that is only a key line.
    ASSERT_TRUE(reg.OpenKey(u"Deep"_s, true));
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(kFonts + u"\\Print"_s, true));
    // An expandable string, to show that the text form loses the value kind.
    reg.WriteExpandString(u"Mono"_s, u"Courier"_s);
}

TEST_F(RegHelpersTest, ListRegistryKeysIsDepthFirstAndKeepsTheCurrentKey)
{
    buildFontsTree();
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Config"_s, false));

    // An entry already in the list shows that the function appends and leaves clearing to the
    // caller.
    QStringList list{u"earlier"_s};
    EXPECT_TRUE(ListRegistryKeys(reg, u"Fonts"_s, list));
    // Web comes before Print because it was created first; the order is not alphabetical. Web\Deep
    // follows its parent before the next sibling.
    EXPECT_EQ(list, (QStringList{u"earlier"_s, u"Fonts"_s, u"Fonts\\Web"_s, u"Fonts\\Web\\Deep"_s,
                                 u"Fonts\\Print"_s}));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane\\Korvex6\\Config"_s);

    list.clear();
    EXPECT_FALSE(ListRegistryKeys(reg, u"Fonts\\Print"_s, list)) << "a key without subkeys";
    EXPECT_EQ(list, QStringList{u"Fonts\\Print"_s});
    list.clear();
    // False is returned both for a key without subkeys and for an absent key. Only the list
    // differs: the first adds its own name, the second adds nothing.
    EXPECT_FALSE(ListRegistryKeys(reg, u"Missing"_s, list));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane\\Korvex6\\Config"_s);

    TRegistry closed;
    // With no key open, the leading backslash takes the path from the root. The list is still
    // empty from the absent key above, so the two entries are Web and Web\Deep.
    EXPECT_TRUE(ListRegistryKeys(closed, u"\\"_s + kFonts + u"\\Web"_s, list));
    EXPECT_EQ(list.size(), 2);
    EXPECT_FALSE(closed.HasCurrentKey());
}

TEST_F(RegHelpersTest, ExportWritesOneBlockPerKeyAndImportRestoresTheTree)
{
    buildFontsTree();
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Config"_s, false));
    const QString file = filePath(u"fonts.reg.txt"_s);

    // The expected bytes fix the format: CRLF line ends, a blank line after each block, and a
    // value's text may itself hold "=", as in "Formula=a=b".
    ASSERT_TRUE(ExportRegistryText(reg, u"Fonts\\Web"_s, file));
    EXPECT_EQ(readFile(file), QByteArray("[Fonts\\Web]\r\nSans=Arial, Helvetica\r\nFormula=a=b\r\n\r\n"
                                         "[Fonts\\Web\\Deep]\r\n\r\n"));
    // Written over the smaller export of the same name; the block count and the first lines below
    // would be wrong if old content stayed in front.
    ASSERT_TRUE(ExportRegistryText(reg, u"Fonts"_s, file));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane\\Korvex6\\Config"_s);
    EXPECT_EQ(readFile(file).count("\r\n\r\n"), 4) << "four keys, four blocks";
    EXPECT_TRUE(readFile(file).startsWith("[Fonts]\r\nSerif=Times New Roman, serif\r\nCount=-5\r\n\r\n"))
        << "the key comes first, a number as its decimal text";

    // Taken before the edits, as the state that the import has to bring back.
    const QStringList before = dumpTree(kFonts);
    // Changes made after the export (a cancelled dialog) are undone by the import.
    TRegistry edit;
    ASSERT_TRUE(edit.OpenKey(kFonts, false));
    edit.WriteString(u"Serif"_s, u"Georgia"_s);
    edit.WriteString(u"Added"_s, u"x"_s);
    // Changed, added and new-key edits cover three ways a tree can differ from the file: Serif
    // must get its old text back, while Added and NewKey must disappear.
    ASSERT_TRUE(edit.CreateKey(u"NewKey"_s));
    edit.CloseKey();

    // The last argument false means replace: what the file does not name is removed. With true,
    // further down, it stays.
    ASSERT_TRUE(ImportRegistryText(reg, u"Fonts"_s, file, false));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane\\Korvex6\\Config"_s);
    QStringList expected = before;
    // The file has no place for the kind, so the integer (4) and the expandable string (2) both
    // return as plain strings (1). The rest of the dump must match line for line.
    expected.replace(expected.indexOf(u"Count(4)=-5"_s), u"Count(1)=-5"_s); // every value comes back as text
    expected.replace(expected.indexOf(u"Mono(2)=Courier"_s), u"Mono(1)=Courier"_s);
    EXPECT_EQ(dumpTree(kFonts), expected);

    // With keep-existing, what the file does not name stays.
    ASSERT_TRUE(edit.OpenKey(kFonts, false));
    edit.WriteString(u"Added"_s, u"x"_s);
    edit.CloseKey();
    ASSERT_TRUE(ImportRegistryText(reg, u"Fonts"_s, file, true));
    EXPECT_TRUE(dumpTree(kFonts).contains(u"Added(1)=x"_s));
}

TEST_F(RegHelpersTest, ExportLeavesOutWhatTheTextFormatCanNotCarry)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kFonts, true));
    // Brackets in the data are harmless, because the line starts with the name: "Good=[not a
    // key]".
    reg.WriteString(u"Good"_s, u"[not a key]"_s);
    // A line break in a name would split it over two lines, so the value is left out.
    reg.WriteString(u"Two\r\nLines"_s, u"x"_s);
    // Written as it is, this would come back as two values, Broken=first and second=2.
    reg.WriteString(u"Broken"_s, u"first\nsecond=2"_s);
    // The first "=" ends the name, so "a=b=c" would be read as a value named a holding "b=c".
    reg.WriteString(u"a=b"_s, u"c"_s);
    // A line starting with "[" and ending in "]" is a key line; a name of that form is left out as
    // well.
    reg.WriteString(u"[Fake]"_s, u""_s);
    // Bytes are carried as upper-case hex digits, here 01AB, and come back as a string of those
    // digits rather than as binary data.
    reg.WriteBinaryData(u"Bytes"_s, QByteArray("\x01\xab", 2));
    reg.WriteString(QString(), u"unnamed"_s);
    reg.CloseKey();

    const QString file = filePath(u"odd.txt"_s);
    ASSERT_TRUE(ExportRegistryText(reg, u"\\"_s + kFonts, file));
    EXPECT_EQ(readFile(file), ("[\\" + kFonts.toUtf8() + "]\r\nGood=[not a key]\r\nBytes=01AB\r\n=unnamed\r\n\r\n"));

    // Replacing from such a file drops the four values the export left out; only Good, Bytes and
    // the unnamed value remain in the dump.
    ASSERT_TRUE(ImportRegistryText(reg, u"\\"_s + kFonts, file, false));
    EXPECT_EQ(dumpTree(kFonts), (QStringList{u"["_s + kFonts + u']', u"Good(1)=[not a key]"_s,
                                             u"Bytes(1)=01AB"_s, u"(1)=unnamed"_s}));
}

TEST_F(RegHelpersTest, ExportAndImportFailuresChangeNothing)
{
    buildFontsTree();
    TRegistry reg;
    const QString missingKeyFile = filePath(u"none.txt"_s);
    // The absent key has to be noticed before the file is created, since no file may be left
    // behind.
    EXPECT_FALSE(ExportRegistryText(reg, u"Software\\Missing"_s, missingKeyFile));
    EXPECT_FALSE(QFile::exists(missingKeyFile));
    EXPECT_FALSE(ExportRegistryText(reg, kFonts, filePath(u"no/such/folder/x.txt"_s)));

    const QStringList before = dumpTree(kFonts);
    EXPECT_FALSE(ImportRegistryText(reg, kFonts, missingKeyFile, false));
    writeFile(filePath(u"empty.txt"_s), QByteArray());
    // A readable file without content is refused as well. Accepted in replace mode, it would clear
    // the whole font tree.
    EXPECT_FALSE(ImportRegistryText(reg, kFonts, filePath(u"empty.txt"_s), false));
    EXPECT_EQ(dumpTree(kFonts), before);
}

TEST_F(RegHelpersTest, ImportReadsLinesAsTheFormatSays)
{
    TRegistry reg;
    // LF-only lines are read too; values before the first key line and lines without "=" are
    // ignored; a key line is never also a value; "\"-rooted sections are taken from the root.
    writeFile(filePath(u"in.txt"_s), QByteArray("Orphan=1\n"
                                                "[Imported]\n"
                                                "Name=a=b=c\n"
                                                "no equals sign\n"
                                                "Empty=\r\n"
                                                "[Imported\\Sub=Key]\r\n"
                                                "[]\r\n"
                                                "Lost=1\r\n"
                                                "[\\Software\\Elsewhere]\r\n"
                                                "Far=away\r\n"));
    // This current key is the base for the relative names: "Imported" in the call and in the file
    // means Software\Tolvane\Imported.
    ASSERT_TRUE(reg.OpenKey(u"Software\\Tolvane"_s, true));
    ASSERT_TRUE(ImportRegistryText(reg, u"Imported"_s, filePath(u"in.txt"_s), false));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Tolvane"_s);
    // "Name=a=b=c" splits at its first "=", "Empty=" is stored as an empty string, and Sub=Key
    // exists without values since its line is a key line in spite of the "=".
    EXPECT_EQ(dumpTree(u"Software\\Tolvane\\Imported"_s),
              (QStringList{u"[Software\\Tolvane\\Imported]"_s, u"Name(1)=a=b=c"_s, u"Empty(1)="_s,
                           u"[Software\\Tolvane\\Imported\\Sub=Key]"_s}));
    EXPECT_EQ(dumpTree(u"Software\\Elsewhere"_s), (QStringList{u"[Software\\Elsewhere]"_s, u"Far(1)=away"_s}));
    // Lines that belong to no section must not end up in the key that happens to be open, which is
    // where these two tests look.
    EXPECT_FALSE(reg.ValueExists(u"Orphan"_s));
    EXPECT_FALSE(reg.ValueExists(u"Lost"_s));
}

// --- font lists ---------------------------------------------------------------------------------

TEST_F(RegHelpersTest, FontListsAreStoredByName)
{
    QStringList names{u"stale"_s};
    LoadFontListNames(names);
    EXPECT_TRUE(names.isEmpty()) << "the list is cleared even when there are no font lists";

    SaveFontList(u"Sans"_s, u"Arial, Helvetica"_s);
    SaveFontList(u"Serif"_s, u"Times"_s);
    LoadFontListNames(names);
    EXPECT_EQ(names, (QStringList{u"Sans"_s, u"Serif"_s}));
    EXPECT_EQ(LoadFontList(u"sans"_s), u"Arial, Helvetica"_s);
    EXPECT_EQ(LoadFontList(u"Missing"_s), QString());
    // Three lines are the key and its two values: unlike WriteRegString, saving a font list makes
    // no subkey beside the value.
    EXPECT_EQ(dumpTree(kFonts).size(), 3) << "stored under Config\\Fonts of the product key";
}

TEST_F(RegHelpersTest, FindFontListIndexMatchesTheLastListIgnoringCase)
{
    SaveFontList(u"First"_s, u"arial, helvetica"_s);
    SaveFontList(u"Other"_s, u"Times"_s);
    SaveFontList(u"Again"_s, u"ARIAL, Helvetica"_s);
    // The result is an index into this list, not into the registry's order. "Missing" has no
    // stored font list and must simply not match.
    const QStringList names{u"First"_s, u"Other"_s, u"Again"_s, u"Missing"_s};

    struct Row {
        const char *name;
        QStringList names;
        QString text;
        int expected;
    };
    // "_Arial, Helvetica" loses its underscore and equals both First (0) and Again (2) when case
    // is ignored, so the later index wins. "__Times" loses just one, and "_Times" matches nothing.
    const Row rows[] = {
        {"leading underscore dropped", {u"First"_s, u"Other"_s}, u"_Arial, Helvetica"_s, 0},
        {"last match wins", names, u"_Arial, Helvetica"_s, 2},
        {"exact text", names, u"times"_s, 1},
        {"only one underscore dropped", names, u"__Times"_s, -1},
        {"no match", names, u"Verdana"_s, -1},
        {"empty name list", {}, u"Times"_s, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindFontListIndex(row.names, row.text), row.expected);
    }
}

} // namespace
