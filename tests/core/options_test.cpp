/*
 * Checks how TKorvexOptions maps its getters and setters to keys and values in the store, and what
 * it answers when a key or value is missing, empty or of another kind. The fixture gives a test
 * its own home folder and gateway, and its static helpers reach the store past the options object,
 * to plant states or to see what a setter stored. Building a TKorvexOptions loads the extension
 * and filter lists and writes defaults where they are missing, so tests of loading plant their
 * state before they build the object. Most other checks are tables of rows run through one object,
 * which shows that getters follow the store as it changes.
 */
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

using Getter = std::function<QVariant(const TKorvexOptions &)>;

// Text and Number make the two kinds of stored value the tests need, both for planting and for
// comparing.
kv::RegValue Text(const QString &s) { return kv::RegValue::fromString(s); }
kv::RegValue Number(quint32 n) { return kv::RegValue::fromInteger(n); }

// The type name is printed too, since the number 10 and the text 10 would look alike in a failure
// message.
std::string show(const QVariant &v) { return (QString::fromLatin1(v.typeName()) + u": "_s + v.toString()).toStdString(); }

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With an empty folder set, ProgramFolder() answers with the test's home folder, so
        // default paths and template files stay inside it.
        SetProgramFolder(QString());
        kv::CreateGateway();
    }
    void TearDown() override
    {
        // The query is static and outlives the test. DocumentAndGraphicsDirectories sets one that
        // refers to a local variable, so a later call would use a variable that is gone.
        TKorvexOptions::SetOpenWebSiteFolderQuery(nullptr);
        kv::FreeGateway();
    }

    // Raw access to the store below the product key, past the options object.
    static void put(const QString &subkey, const QString &name, const kv::RegValue &value)
    {
        // Passing true creates the key if it is missing. A failed ASSERT here leaves only this
        // helper: the test is marked as failed but its next line still runs.
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, subkey, true));
        reg.WriteValue(name, value);
    }
    static void makeKey(const QString &subkey)
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, subkey, true));
    }
    static bool keyExists(const QString &subkey)
    {
        // Passing false keeps the probe from creating the key it asks about.
        TKorvexReg reg;
        return OpenProductKey(reg, subkey, false);
    }
    static void deleteKey(const QString &subkey)
    {
        TKorvexReg reg;
        // The key is removed from its parent's side: the product key is opened and the subkey path
        // is given relative to it.
        ASSERT_TRUE(OpenProductKey(reg, QString(), false));
        reg.DeleteKey(subkey);
    }
    static std::optional<kv::RegValue> stored(const QString &subkey, const QString &name)
    {
        // A missing key and a missing value both come back as no value. The later rows of
        // LastFolderSettersIgnoreAMissingFolder need the second case, since the first row has made
        // the key by then.
        TKorvexReg reg;
        if (!OpenProductKey(reg, subkey, false))
            return std::nullopt;
        return reg.ReadValue(name);
    }
    static QStringList valueNames(const QString &subkey)
    {
        // Names come in the order the values were made, which the list tests compare. A missing
        // key gives an empty list too, so tests that must tell it from an empty key ask keyExists.
        TKorvexReg reg;
        QStringList names;
        if (OpenProductKey(reg, subkey, false))
            reg.GetValueNames(names);
        return names;
    }
    static QStringList keyValueList(const QString &subkey)
    {
        // Gives the values as name=data lines, with numbers written out, so a file type stored as
        // the number 6 under txt reads "txt=6".
        TKorvexReg reg;
        QStringList lines;
        if (OpenProductKey(reg, subkey, false))
            ReadKeyValueList(reg, lines);
        return lines;
    }
    QString folder(const QString &name) const
    {
        // The folder is really made on disk, because some setters and the template search look at
        // whether a path exists.
        const QString path = home.path() + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

    // Built before SetUp and destroyed after TearDown, so the gateway never outlasts the folder
    // that holds its store.
    kvtest::ScopedKorvexHome home;
};

const QString kHtmlFiles = u"HTMLFiles"_s;

// --- defaults and reading rules ----------------------------------------------------------------

TEST_F(OptionsTest, DefaultsWithNothingStored)
{
    TKorvexOptions o;
    const QString pf = ProgramFolder();
    // The final slash matters: the expected paths below are formed by adding a name directly to
    // pf. If this does not hold, the folder rows mean nothing, hence ASSERT.
    ASSERT_EQ(pf, home.path() + u'/');
    // The getters return different types. Wrapping them in functions that give a QVariant lets one
    // table hold them all, and the generic lambdas keep a row to one line.
    const struct {
        const char *name;
        Getter get;
        QVariant expected;
    } rows[] = {
        // Options\General, Options\Save
        {"DlgCurrentDir", [](auto &o) { return o.DlgCurrentDir(); }, true},
        {"PreformatText", [](auto &o) { return o.PreformatText(); }, true},
        {"ParaContainer", [](auto &o) { return o.ParaContainer(); }, false},
        {"UndoLevel", [](auto &o) { return o.UndoLevel(); }, 10},
        {"FileFilterIndex", [](auto &o) { return o.FileFilterIndex(); }, 1},
        {"BackgroundColor", [](auto &o) { return o.BackgroundColor(); }, u"808080"_s},
        {"BackgroundImage", [](auto &o) { return o.BackgroundImage(); }, QString()},
        {"FilestoReopen", [](auto &o) { return o.FilestoReopen(); }, QString()},
        {"ReopenFiles", [](auto &o) { return o.ReopenFiles(); }, true},
        {"WelcomeMessageShown", [](auto &o) { return o.WelcomeMessageShown(); }, false},
        {"AutoSaveTime", [](auto &o) { return o.AutoSaveTime(); }, 10},
        {"NoMultiVex", [](auto &o) { return o.NoMultiVex(); }, false},
        {"StartWithNewDoc", [](auto &o) { return o.StartWithNewDoc(); }, true},
        // Options\Editing
        {"EditRightMSize", [](auto &o) { return o.EditRightMSize(); }, 80},
        {"EditColMax", [](auto &o) { return o.EditColMax(); }, 1024},
        {"CodeCompletionDelay", [](auto &o) { return o.CodeCompletionDelay(); }, 1000},
        {"CodeCompletionStyle", [](auto &o) { return o.CodeCompletionStyle(); }, 2},
        {"LineGutterNumber", [](auto &o) { return o.LineGutterNumber(); }, 3},
        {"GutterWidth", [](auto &o) { return o.GutterWidth(); }, 36},
        {"LowMemDoc", [](auto &o) { return o.LowMemDoc(); }, true},
        {"DefaultDocExtension", [](auto &o) { return o.DefaultDocExtension(); }, u"html"_s},
        {"BackupExt", [](auto &o) { return o.BackupExt(); }, u"bak"_s},
        {"HTMLSyntaxFilter", [](auto &o) { return o.HTMLSyntaxFilter(); }, u"ANY"_s},
        {"VBScriptSyntaxFilter", [](auto &o) { return o.VBScriptSyntaxFilter(); }, u"ANY"_s},
        // Options\Appearance and its colours
        {"ViewFontName", [](auto &o) { return o.ViewFontName(); }, u"Arial"_s},
        {"ViewFontSize", [](auto &o) { return o.ViewFontSize(); }, 10},
        {"EditWordWrap", [](auto &o) { return o.EditWordWrap(); }, true},
        {"ProjectHorizontalAlignment", [](auto &o) { return o.ProjectHorizontalAlignment(); }, true},
        {"ViewBackColour", [](auto &o) { return o.ViewBackColour(); }, u"FFFFFF"_s},
        {"ColorTextText", [](auto &o) { return o.ColorTextText(); }, QString()},
        {"ColorTagText", [](auto &o) { return o.ColorTagText(); }, u"0000FF"_s},
        {"ColorErrorBack", [](auto &o) { return o.ColorErrorBack(); }, u"FF0000"_s},
        {"ColorSelectionBack", [](auto &o) { return o.ColorSelectionBack(); }, u"000000"_s},
        {"ColorURLStyle", [](auto &o) { return o.ColorURLStyle(); }, -1},
        // Folders, publishing, browsers, preview, servers, validation
        {"DocumentDirectory", [](auto &o) { return o.DocumentDirectory(); }, pf + kHtmlFiles},
        {"GenDocumentDirectory", [](auto &o) { return o.GenDocumentDirectory(); }, pf + kHtmlFiles},
        {"TemplateDirectory", [](auto &o) { return o.TemplateDirectory(); }, pf + u"Template"_s},
        {"GraphicsDirectory", [](auto &o) { return o.GraphicsDirectory(); }, pf + u"HTMLFiles/Graphics"_s},
        {"LastHTMLDir", [](auto &o) { return o.LastHTMLDir(); }, pf + kHtmlFiles},
        {"LastMMDir", [](auto &o) { return o.LastMMDir(); }, pf + u"htmlfiles/Multimedia"_s},
        {"PublishFileFormat", [](auto &o) { return o.PublishFileFormat(); }, 0},
        {"IEPexor", [](auto &o) { return o.IEPexor(); }, true},
        {"UseServers", [](auto &o) { return o.UseServers(); }, true},
        {"ValidColour", [](auto &o) { return o.ValidColour(); }, 16777215u},
        {"InValidColour", [](auto &o) { return o.InValidColour(); }, 255u},
        {"InValidUnderline", [](auto &o) { return o.InValidUnderline(); }, true},
        // Config
        {"KorvexLoaded", [](auto &o) { return o.KorvexLoaded(); }, true},
        {"KorvexCrashed", [](auto &o) { return o.KorvexCrashed(); }, false},
        {"LeftResourceTabIndex", [](auto &o) { return o.LeftResourceTabIndex(); }, -1},
        {"ClipboardLines", [](auto &o) { return o.ClipboardLines(); }, 20},
        {"NavViewFilter", [](auto &o) { return o.NavViewFilter(); }, 127},
        {"NavShowAccessibility", [](auto &o) { return o.NavShowAccessibility(); }, true},
        {"ChecksProxyPort", [](auto &o) { return o.ChecksProxyPort(); }, QString()},
        {"MetaDeleteBlankFields", [](auto &o) { return o.MetaDeleteBlankFields(); }, true},
        // Toolbar layout
        {"TotalToolbars", [](auto &o) { return o.TotalToolbars(); }, -1},
        {"TotalBackToolbars", [](auto &o) { return o.TotalBackToolbars(); }, -1},
        {"TabToolbarCount", [](auto &o) { return o.TabToolbarCount(); }, 0},
        {"TabToolbarVisible", [](auto &o) { return o.TabToolbarVisible(); }, true},
        {"GetToolbarDockPos(4)", [](auto &o) { return o.GetToolbarDockPos(4); }, u"-1"_s},
        {"GetToolbarTotalButtons(4)", [](auto &o) { return o.GetToolbarTotalButtons(4); }, 0},
    };
    // EXPECT lets the loop go on after a wrong default, so one run reports all of them, with the
    // row's name in the message.
    for (const auto &row : rows) {
        const QVariant got = row.get(o);
        EXPECT_EQ(got, row.expected) << row.name << " read " << show(got) << ", expected " << show(row.expected);
    }
    // Reading creates nothing.
    for (const QString &key : {u"Options\\General"_s, u"Options\\Editing"_s, u"Options\\Directories"_s,
                               u"Options\\Validation"_s, u"Config\\Main"_s, u"Config\\Toolbars"_s})
        EXPECT_FALSE(keyExists(key)) << key;
}

// What each reading rule makes of a stored value: its own kind, the keywords, and another kind.
TEST_F(OptionsTest, ReadingRules)
{
    // One object serves all rows, although the store is changed behind it. The getters below stand
    // for one reading rule each, and the first word of a row's name tells which rule it tests.
    TKorvexOptions o;
    // Flags: 0 is false and another number such as 7 is true. A stored text reads as true here
    // even when it says "0", since its content is not looked at as a number.
    const Getter soundFx = [](auto &o) { return o.SoundFX(); };
    // Integers: the stored 32 bits are taken as signed, so 0xFFFFFFFF reads as -1. A text is not
    // converted: "25" gives the default 10.
    const Getter undoLevel = [](auto &o) { return o.UndoLevel(); };
    // Plain texts: an empty text is a valid answer and stays empty, while a number gives the
    // sentinel "KeyNotExist" to the caller.
    const Getter bookmark = [](auto &o) { return o.NetscapeBookmark(); };
    // Texts where empty means unset: an empty text, a number or the exact sentinel gives the
    // default "html". The sentinel is matched with its case, so "keynotexist" comes back as an
    // ordinary text.
    const Getter docExt = [](auto &o) { return o.DefaultDocExtension(); };
    // Texts with keywords: "Default" and the sentinel give the default in upper or lower case, and
    // so does a number. An empty text is kept, unlike in the TD rows.
    const Getter bgColor = [](auto &o) { return o.BackgroundColor(); };
    // The same keyword rule on a value whose default is empty: "dEfAuLt" must read as an empty
    // text and not as the word itself.
    const Getter proxyPort = [](auto &o) { return o.ChecksProxyPort(); };
    // Filters know the sentinel in mixed case but keep an empty text, so clearing a filter is not
    // the same as never having stored one.
    const Getter htmlFilter = [](auto &o) { return o.HTMLSyntaxFilter(); };
    // Colours are numbers kept as text. "$10" is hexadecimal and gives 16, and "-1" wraps to
    // 4294967295, the largest 32-bit value. One more, 4294967296, no longer fits and gives the
    // default 255, as do words, an empty text and a value stored as a number.
    const Getter invalid = [](auto &o) { return o.InValidColour(); };
    // The font's name is read from the value "Font Size" and its size from "Font Name", so the
    // rows plant the text and the number under those names.
    const Getter fontName = [](auto &o) { return o.ViewFontName(); };
    const Getter fontSize = [](auto &o) { return o.ViewFontSize(); };
    const QString general = u"Options\\General"_s, editing = u"Options\\Editing"_s;
    const QString validation = u"Options\\Validation"_s, appearance = u"Options\\Appearance"_s;
    // In a row, value is the name of the stored value and stored is its content. The quoted name
    // is not always that of the getter: DefaultDocExtension reads "HTMLFileExt".
    const struct {
        const char *name;
        QString key, value;
        kv::RegValue stored;
        Getter get;
        QVariant expected;
    } rows[] = {
        {"B zero", general, u"SoundEffects"_s, Number(0), soundFx, false},
        {"B non-zero", general, u"SoundEffects"_s, Number(7), soundFx, true},
        {"B text", general, u"SoundEffects"_s, Text(u"0"_s), soundFx, true},
        {"I number", general, u"UndoLevel"_s, Number(25), undoLevel, 25},
        {"I signed", general, u"UndoLevel"_s, Number(0xFFFFFFFFu), undoLevel, -1},
        {"I text", general, u"UndoLevel"_s, Text(u"25"_s), undoLevel, 10},
        {"T text", u"Options\\Browsers"_s, u"NetscapeBookmark"_s, Text(u"/b.html"_s), bookmark, u"/b.html"_s},
        {"T empty", u"Options\\Browsers"_s, u"NetscapeBookmark"_s, Text(QString()), bookmark, QString()},
        {"T number", u"Options\\Browsers"_s, u"NetscapeBookmark"_s, Number(3), bookmark, u"KeyNotExist"_s},
        {"TD text", editing, u"HTMLFileExt"_s, Text(u"htm"_s), docExt, u"htm"_s},
        {"TD empty", editing, u"HTMLFileExt"_s, Text(QString()), docExt, u"html"_s},
        {"TD sentinel", editing, u"HTMLFileExt"_s, Text(u"KeyNotExist"_s), docExt, u"html"_s},
        {"TD sentinel other case", editing, u"HTMLFileExt"_s, Text(u"keynotexist"_s), docExt, u"keynotexist"_s},
        {"TD number", editing, u"HTMLFileExt"_s, Number(1), docExt, u"html"_s},
        {"TK text", general, u"BGColor"_s, Text(u"FF0000"_s), bgColor, u"FF0000"_s},
        {"TK Default", general, u"BGColor"_s, Text(u"Default"_s), bgColor, u"808080"_s},
        {"TK DEFAULT", general, u"BGColor"_s, Text(u"DEFAULT"_s), bgColor, u"808080"_s},
        {"TK sentinel", general, u"BGColor"_s, Text(u"KEYNOTEXIST"_s), bgColor, u"808080"_s},
        {"TK empty", general, u"BGColor"_s, Text(QString()), bgColor, QString()},
        {"TK number", general, u"BGColor"_s, Number(5), bgColor, u"808080"_s},
        {"TK default without default", u"Config\\Resource\\Projects"_s, u"ProxyPort"_s, Text(u"dEfAuLt"_s), proxyPort, QString()},
        {"TF text", editing, u"HTMLSyntaxFilter"_s, Text(u"HTML4"_s), htmlFilter, u"HTML4"_s},
        {"TF sentinel", editing, u"HTMLSyntaxFilter"_s, Text(u"kEyNoTeXiSt"_s), htmlFilter, u"ANY"_s},
        {"TF empty", editing, u"HTMLSyntaxFilter"_s, Text(QString()), htmlFilter, QString()},
        {"TF number", editing, u"HTMLSyntaxFilter"_s, Number(2), htmlFilter, u"ANY"_s},
        {"N decimal", validation, u"InValidColor"_s, Text(u"16711680"_s), invalid, 16711680u},
        {"N unsigned", validation, u"InValidColor"_s, Text(u"4294967295"_s), invalid, 4294967295u},
        {"N negative", validation, u"InValidColor"_s, Text(u"-1"_s), invalid, 4294967295u},
        {"N hexadecimal", validation, u"InValidColor"_s, Text(u"$10"_s), invalid, 16u},
        {"N too large", validation, u"InValidColor"_s, Text(u"4294967296"_s), invalid, 255u},
        {"N Default", validation, u"InValidColor"_s, Text(u"Default"_s), invalid, 255u},
        {"N letters", validation, u"InValidColor"_s, Text(u"red"_s), invalid, 255u},
        {"N empty", validation, u"InValidColor"_s, Text(QString()), invalid, 255u},
        {"N sentinel", validation, u"InValidColor"_s, Text(u"KeyNotExist"_s), invalid, 255u},
        {"N number", validation, u"InValidColor"_s, Number(16711680), invalid, 255u},
        {"font name text", appearance, u"Font Size"_s, Text(u"Verdana"_s), fontName, u"Verdana"_s},
        {"font name empty", appearance, u"Font Size"_s, Text(QString()), fontName, u"Arial"_s},
        {"font name number", appearance, u"Font Size"_s, Number(12), fontName, u"Arial"_s},
        {"font size number", appearance, u"Font Name"_s, Number(12), fontSize, 12},
        {"font size text", appearance, u"Font Name"_s, Text(u"12"_s), fontSize, 10},
    };
    for (const auto &row : rows) {
        // Rows for the same getter overwrite one value in turn, so a getter that kept its first
        // answer would fail on the next row.
        put(row.key, row.value, row.stored);
        const QVariant got = row.get(o);
        EXPECT_EQ(got, row.expected) << row.name << " read " << show(got) << ", expected " << show(row.expected);
    }
}

// Where a subkey that can not be opened reads otherwise than a subkey without the value.
TEST_F(OptionsTest, ValuesWhenTheSubkeyIsMissing)
{
    // Nothing is stored below the tested keys yet. The lists written by the constructor go to
    // other keys, which the first loop makes sure of before it reads.
    TKorvexOptions o;
    const QString pf = ProgramFolder();
    // The last rows are for comparison: TemplateDirectory, ASPSyntaxFilter and PreformatText
    // answer the same in both states. In the others a missing key gives false or an empty text,
    // and a key without the value gives the default or the sentinel.
    const struct {
        const char *name;
        QString key;
        Getter get;
        QVariant missingKey, missingValue;
    } rows[] = {
        {"EditorToolbarLarge", u"Options\\Editing"_s, [](auto &o) { return o.EditorToolbarLarge(); }, false, true},
        {"PexorToolbarLarge", u"Options\\Pexor"_s, [](auto &o) { return o.PexorToolbarLarge(); }, false, true},
        {"LeftResourceTabVisible", u"Config\\Resource"_s, [](auto &o) { return o.LeftResourceTabVisible(); }, false, true},
        {"RightResourceTabVisible", u"Config\\Resource"_s, [](auto &o) { return o.RightResourceTabVisible(); }, false, true},
        {"PublishDirectory", u"Options\\Directories"_s, [](auto &o) { return o.PublishDirectory(); }, QString(), pf + kHtmlFiles},
        {"AutoSaveDirectory", u"Options\\Directories"_s, [](auto &o) { return o.AutoSaveDirectory(); }, QString(), pf + kHtmlFiles},
        {"TemplateDirectory", u"Options\\Directories"_s, [](auto &o) { return o.TemplateDirectory(); }, pf + u"Template"_s, pf + u"Template"_s},
        {"LastBrowserUsed", u"Options\\Browsers\\Last"_s, [](auto &o) { return o.LastBrowserUsed(); }, QString(), u"KeyNotExist"_s},
        {"AutoDownloaderDir", u"AutoDownloader"_s, [](auto &o) { return o.AutoDownloaderDir(); }, QString(), u"KeyNotExist"_s},
        {"ASPSyntaxFilter", u"Options\\Editing"_s, [](auto &o) { return o.ASPSyntaxFilter(); }, u"ANY"_s, u"ANY"_s},
        {"PreformatText", u"Options\\General"_s, [](auto &o) { return o.PreformatText(); }, true, true},
    };
    for (const auto &row : rows) {
        ASSERT_FALSE(keyExists(row.key)) << row.key;
        const QVariant got = row.get(o);
        EXPECT_EQ(got, row.missingKey) << row.name << " without its subkey read " << show(got);
    }
    // Keys are made only after the whole first pass, because rows share them: EditorToolbarLarge
    // and ASPSyntaxFilter both read "Options\\Editing", and making it early would spoil the later
    // row.
    for (const auto &row : rows)
        makeKey(row.key);
    for (const auto &row : rows) {
        const QVariant got = row.get(o);
        EXPECT_EQ(got, row.missingValue) << row.name << " without its value read " << show(got);
    }
}

TEST_F(OptionsTest, SettersStoreTheirKindUnderTheirValueName)
{
    TKorvexOptions o;
    o.SetNoMultiVex(true);
    o.SetViewFontName(u"Courier New"_s);
    o.SetViewFontSize(12);
    o.SetInValidColour(16711680u);
    // The largest 32-bit value shows that the text is written without a sign. Written as signed it
    // would be "-1", which reads back as the same colour, so only the comparison with the stored
    // text can tell.
    o.SetValidColour(4294967295u);
    o.SetBackgroundColor(u"C0C0C0"_s);
    o.SetTotalToolbars(3);

    // The expected values give both content and kind: flags, sizes and counts are numbers, names
    // and colours are texts.
    const struct {
        QString key, value;
        kv::RegValue expected;
    } rows[] = {
        {u"Options\\Save"_s, u"AllowMultiVex"_s, Number(1)},
        {u"Options\\Appearance"_s, u"Font Size"_s, Text(u"Courier New"_s)},
        {u"Options\\Appearance"_s, u"Font Name"_s, Number(12)},
        {u"Options\\Validation"_s, u"InValidColor"_s, Text(u"16711680"_s)},
        {u"Options\\Validation"_s, u"ValidColor"_s, Text(u"4294967295"_s)},
        {u"Options\\General"_s, u"BGColor"_s, Text(u"C0C0C0"_s)},
        {u"Config\\Toolbars"_s, u"TotalToolbars"_s, Number(3)},
    };
    // The store is checked before the getters are. A setter and getter that agreed on a wrong
    // value name would still pass the round trip further down.
    for (const auto &row : rows)
        EXPECT_EQ(stored(row.key, row.value), row.expected) << row.key << "\\" << row.value;

    EXPECT_TRUE(o.NoMultiVex());
    EXPECT_EQ(o.ViewFontName(), u"Courier New"_s);
    EXPECT_EQ(o.ViewFontSize(), 12);
    EXPECT_EQ(o.InValidColour(), 16711680u);
    EXPECT_EQ(o.ValidColour(), 4294967295u) << "what the setter writes reads back";
    EXPECT_EQ(o.TotalToolbars(), 3);
}

TEST_F(OptionsTest, SharedAndIgnoredValues)
{
    TKorvexOptions o;
    // The end-tags button and the view button keep values of their own; a store that has only the
    // value they once shared gives it to both.
    o.SetNavViewTags(false);
    // No value of its own is stored for the end-tags button at this point, so the false comes from
    // the one just written for the view button.
    EXPECT_FALSE(o.NavShowEndTags());
    // From here the button has its own value. The view's value must stay at 0, both through its
    // getter and in the store.
    o.SetNavShowEndTags(true);
    EXPECT_TRUE(o.NavShowEndTags());
    EXPECT_FALSE(o.NavViewTags());
    EXPECT_EQ(stored(u"Config\\Resource\\Navigation"_s, u"ViewAsTags"_s), Number(0));
    // The same check with the two flags swapped, so neither result can come from a default or from
    // the other's value.
    o.SetNavShowEndTags(false);
    o.SetNavViewTags(true);
    EXPECT_FALSE(o.NavShowEndTags());
    EXPECT_TRUE(o.NavViewTags());

    // The tool tips flag is stored but always reads True.
    o.SetToolbarTips(false);
    EXPECT_EQ(stored(u"Config\\Toolbars"_s, u"Tooltips"_s), Number(0));
    EXPECT_TRUE(o.ToolbarTips());

    // DlgCurrentDir and the folder getters read "UseCurrentDir" with different defaults.
    makeKey(u"Options\\General"_s);
    // These folders don't exist on disk, and the getter returns the stored one all the same.
    put(u"Options\\Directories"_s, u"DocumentDir"_s, Text(u"/stored/docs"_s));
    put(u"Options\\Directories"_s, u"LastDocumentDir"_s, Text(u"/last/docs"_s));
    // With "UseCurrentDir" absent, DlgCurrentDir takes it as true, but DocumentDirectory takes it
    // as false and so gives the stored folder, not the last one.
    EXPECT_TRUE(o.DlgCurrentDir());
    EXPECT_EQ(o.DocumentDirectory(), u"/stored/docs"_s);

    // Reopening is masked in memory while not allowed.
    put(u"Options\\General"_s, u"ReOpenFiles"_s, Number(1));
    // Nothing is written to the store between the two reads, so only the switch in memory can
    // change the answer.
    o.SetAllowReopen(false);
    EXPECT_FALSE(o.ReopenFiles());
    o.SetAllowReopen(true);
    EXPECT_TRUE(o.ReopenFiles());
}

// --- lists ----------------------------------------------------------------------------------------

TEST_F(OptionsTest, FirstRunWritesTheDefaultLists)
{
    // This must hold before the object is built, since its constructor writes the lists and the
    // test would otherwise look at a store already filled.
    ASSERT_FALSE(keyExists(u"Options"_s));
    TKorvexOptions o;

    // The order is part of the check: names are listed in the order they were written, and the
    // loaded list must follow it.
    const QStringList extensions{u"htm"_s, u"html"_s, u"shtm"_s, u"shtml"_s, u"txt"_s, u"cgi"_s,
                                 u"tpl"_s, u"css"_s, u"java"_s, u"js"_s, u"vbs"_s, u"asp"_s};
    EXPECT_EQ(valueNames(u"Options\\Extensions"_s), extensions);
    // An extension is carried by the value's name alone, and its text stays empty.
    for (const QString &ext : extensions)
        EXPECT_EQ(stored(u"Options\\Extensions"_s, ext), Text(QString())) << ext;
    QStringList inMemory;
    o.GetExtensions(inMemory);
    EXPECT_EQ(inMemory, extensions);

    EXPECT_EQ(keyValueList(u"Options\\FileTypes"_s),
              (QStringList{u"htm=1"_s, u"html=1"_s, u"shtm=1"_s, u"shtml=1"_s, u"txt=6"_s, u"cgi=6"_s,
                           u"tpl=1"_s, u"css=2"_s, u"java=3"_s, u"js=3"_s, u"vbs=4"_s, u"asp=5"_s}));
    // The lookup ignores case, and an extension without a stored type gives 0.
    EXPECT_EQ(o.GetFileType(u"CSS"_s), 2);
    EXPECT_EQ(o.GetFileType(u"php"_s), 0);
    o.SetFileType(u"php"_s, 5);
    EXPECT_EQ(o.GetFileType(u"php"_s), 5);

    const QStringList filters{u"HTML Files=*.htm,*.html"_s,
                              u"Graphics=*.gif,*.jpg"_s,
                              u"All Graphics Files=*.jpg,*.gif,*.png,*.tif,*.tga,*.bmp,*.pcx,*.pcd"_s,
                              u"JS Files=*.jss,*.js"_s,
                              u"VBS Files=*.vbs"_s,
                              u"CSS Files=*.css"_s,
                              u"ASP Files=*.asp"_s,
                              u"All Files=*.*"_s};
    EXPECT_EQ(keyValueList(u"Options\\Filters"_s), filters);
    o.GetFilters(inMemory);
    EXPECT_EQ(inMemory, filters);

    // A second start reads what is stored and writes nothing.
    put(u"Options\\Filters"_s, u"Graphics"_s, Text(u"*.png"_s));
    put(u"Options\\Extensions"_s, u"php"_s, Text(QString()));
    TKorvexOptions again;
    again.GetFilters(inMemory);
    // Overwriting a value keeps its place, so Graphics is still the second filter.
    EXPECT_EQ(inMemory[1], u"Graphics=*.png"_s);
    // The stored name is "php": the leading dot is dropped and case is ignored.
    EXPECT_TRUE(again.IsDocumentExtension(u".PHP"_s));
    // Twelve default extensions and the added one make 13.
    EXPECT_EQ(valueNames(u"Options\\Extensions"_s).size(), 13);
}

TEST_F(OptionsTest, FilterLoadingCases)
{
    QStringList filters;
    // Present but empty: the defaults are written and loaded.
    makeKey(u"Options\\Filters"_s);
    {
        // Filters are loaded while the object is built, so each case prepares the key first and
        // then uses a new object in a block of its own.
        TKorvexOptions o;
        o.GetFilters(filters);
        EXPECT_EQ(filters, TKorvexOptions::DefaultFilters());
        EXPECT_EQ(valueNames(u"Options\\Filters"_s).size(), 8);
    }
    // A single value with an empty text: read, so no defaults, and the list stays empty.
    deleteKey(u"Options\\Filters"_s);
    // The key now has a value, so it doesn't count as empty, but a filter without a mask is not
    // taken into the list.
    put(u"Options\\Filters"_s, u"HTML Files"_s, Text(QString()));
    {
        TKorvexOptions o;
        o.GetFilters(filters);
        EXPECT_TRUE(filters.isEmpty()) << filters.join(u'|');
        EXPECT_EQ(valueNames(u"Options\\Filters"_s), QStringList{u"HTML Files"_s});
        // With nothing loaded, index 0 is already outside the list and gets the mask for all
        // files.
        EXPECT_EQ(o.GetFilterMask(0), u"*.*"_s);
        o.GetFilterCaptions(filters);
        EXPECT_TRUE(filters.isEmpty());
    }
    // A value of another kind is left out; the text values load in order.
    deleteKey(u"Options\\Filters"_s);
    put(u"Options\\Filters"_s, u"Pages"_s, Text(u"*.htm"_s));
    // The number sits between two texts, to show that loading skips it and goes on with the value
    // after it.
    put(u"Options\\Filters"_s, u"Odd"_s, Number(4));
    put(u"Options\\Filters"_s, u"Styles"_s, Text(u"*.css"_s));
    {
        TKorvexOptions o;
        o.GetFilters(filters);
        EXPECT_EQ(filters, (QStringList{u"Pages=*.htm"_s, u"Styles=*.css"_s}));
    }
}

TEST_F(OptionsTest, FilterMasksCaptionsAndRewriting)
{
    TKorvexOptions o;
    // Commas in the stored filter become semicolons: "*.htm,*.html" gives "*.htm;*.html". Index 7
    // is the last default filter, which is "*.*" itself, while 8 and -1 lie outside the list and
    // get the same mask as a fallback.
    const struct {
        int index;
        QString mask;
    } masks[] = {{0, u"*.htm;*.html"_s}, {2, u"*.jpg;*.gif;*.png;*.tif;*.tga;*.bmp;*.pcx;*.pcd"_s},
                 {7, u"*.*"_s}, {8, u"*.*"_s}, {-1, u"*.*"_s}};
    for (const auto &m : masks)
        EXPECT_EQ(o.GetFilterMask(m.index), m.mask) << m.index;

    // The old entry shows that the getter replaces the caller's list. If it only added to it,
    // there would be 9 captions.
    QStringList captions{u"left over"_s};
    o.GetFilterCaptions(captions);
    ASSERT_EQ(captions.size(), 8);
    // A caption is the filter's name followed by its mask in brackets, with the semicolons already
    // in place.
    EXPECT_EQ(captions.first(), u"HTML Files (*.htm;*.html)"_s);
    EXPECT_EQ(captions.last(), u"All Files (*.*)"_s);

    QObject *sender = nullptr;
    // The handler notes who called it. The check follows straight after SetFilters, so the call
    // has to come before that returns.
    o.OnFiltersChanged = [&](QObject *s) { sender = s; };
    o.SetFilters({u"Pages=*.htm,*.html"_s, u"Scripts=*.js"_s});
    EXPECT_EQ(sender, &o);
    EXPECT_EQ(keyValueList(u"Options\\Filters"_s), (QStringList{u"Pages=*.htm,*.html"_s, u"Scripts=*.js"_s}))
        << "the key is rewritten whole";
    // Masks now come from the new list of two. Index 2 was a graphics filter before and is outside
    // the list now.
    EXPECT_EQ(o.GetFilterMask(1), u"*.js"_s);
    EXPECT_EQ(o.GetFilterMask(2), u"*.*"_s);
}

TEST_F(OptionsTest, DocumentExtensions)
{
    TKorvexOptions o;
    // An empty extension counts as a document. One leading dot is dropped, so ".HTML" matches, but
    // "..html" still has a dot left and does not. A part of an extension such as "ht" is no match
    // either.
    const struct {
        QString ext;
        bool expected;
    } rows[] = {{QString(), true}, {u".HTML"_s, true}, {u"html"_s, true}, {u"Asp"_s, true},
                {u"php"_s, false}, {u".php"_s, false}, {u"..html"_s, false}, {u"ht"_s, false}};
    for (const auto &row : rows)
        EXPECT_EQ(o.IsDocumentExtension(row.ext), row.expected) << row.ext;

    // The new list replaces the old one in the store and in memory, in the order given, so html is
    // no longer a document here.
    o.SetExtensions({u"php"_s, u"htm"_s});
    EXPECT_EQ(valueNames(u"Options\\Extensions"_s), (QStringList{u"php"_s, u"htm"_s}));
    EXPECT_TRUE(o.IsDocumentExtension(u"php"_s));
    EXPECT_FALSE(o.IsDocumentExtension(u"html"_s));
    EXPECT_EQ(o.GetFileType(u"css"_s), 2) << "the file types are not touched";

    // An empty list leaves no key, so the next start writes the defaults and their file types again.
    o.SetFileType(u"css"_s, 9);
    o.SetExtensions({});
    EXPECT_FALSE(keyExists(u"Options\\Extensions"_s));
    // The object that cleared the list is still there. The defaults come back through the
    // constructor of the next one, which finds no extensions key.
    TKorvexOptions next;
    QStringList list;
    next.GetExtensions(list);
    EXPECT_EQ(list, TKorvexOptions::DefaultExtensions());
    EXPECT_EQ(valueNames(u"Options\\Extensions"_s), TKorvexOptions::DefaultExtensions());
    EXPECT_EQ(next.GetFileType(u"css"_s), 2);
}

TEST_F(OptionsTest, ImageFileTests)
{
    // Extensions are compared without case and taken from the last dot of the file name:
    // "pic.gif.bak" ends in bak, and the dot in "dir.gif/readme" belongs to the folder. A name
    // that is nothing but an extension is no image, and "c:gif" has no dot at all. In these rows
    // tiff, bmp and pcd are images but not web images.
    const struct {
        QString name;
        bool web, image;
    } rows[] = {
        {u"Logo.PNG"_s, true, true},       {u"photo.jpeg"_s, true, true},
        {u"/pics/a.gif"_s, true, true},    {u"scan.tiff"_s, false, true},
        {u"x.bmp"_s, false, true},         {u"disc.pcd"_s, false, true},
        {u".png"_s, false, false},         {QString(), false, false},
        {u"noext"_s, false, false},        {u"pic.gif.bak"_s, false, false},
        {u"dir.gif/readme"_s, false, false}, {u"c:gif"_s, false, false},
        {u"a.svg"_s, false, false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(TKorvexOptions::IsWebImageFile(row.name), row.web) << row.name;
        EXPECT_EQ(TKorvexOptions::IsImageFile(row.name), row.image) << row.name;
    }
}

TEST_F(OptionsTest, ReplacementsServerPathsAndFontLists)
{
    TKorvexOptions o;
    // Both lists follow one storage rule, so one table runs the same steps on either. The lambdas
    // hide which pair of methods is called.
    const struct {
        const char *name;
        QString key;
        std::function<void(QStringList)> set;
        std::function<int(QStringList &)> get;
    } lists[] = {
        {"replacements", u"Options\\Publish\\Replacements"_s,
         [&](QStringList l) { o.SetPublishReplacements(l); }, [&](QStringList &l) { return o.GetPublishReplacements(l); }},
        {"server paths", u"Options\\Servers\\Path"_s,
         [&](QStringList l) { o.SetServerPaths(l); }, [&](QStringList &l) { return o.GetServerPaths(l); }},
    };
    for (const auto &list : lists) {
        // The getter returns the number of entries and clears the caller's list first, even when
        // its key does not exist.
        QStringList got{u"left over"_s};
        EXPECT_EQ(list.get(got), 0) << list.name;
        EXPECT_TRUE(got.isEmpty()) << list.name;

        // A line is split at its first "=": "d=e=f" is stored under d with the text "e=f". A line
        // without the sign becomes both name and text, so "c" comes back as "c=c".
        list.set({u"a=b"_s, u"c"_s, u"d=e=f"_s});
        EXPECT_EQ(stored(list.key, u"a"_s), Text(u"b"_s)) << list.name;
        EXPECT_EQ(stored(list.key, u"c"_s), Text(u"c"_s)) << list.name;
        EXPECT_EQ(stored(list.key, u"d"_s), Text(u"e=f"_s)) << list.name;
        EXPECT_EQ(list.get(got), 3) << list.name;
        EXPECT_EQ(got, (QStringList{u"a=b"_s, u"c=c"_s, u"d=e=f"_s})) << list.name;

        // A single line takes the place of the three, so names missing from the new list are
        // removed from the key.
        list.set({u"x=y"_s});
        EXPECT_EQ(list.get(got), 1) << list.name << ": rewritten whole";
        EXPECT_EQ(got, QStringList{u"x=y"_s});
    }

    QStringList names{u"left over"_s};
    o.GetFontListNames(names);
    EXPECT_TRUE(names.isEmpty());
    // An unknown font list gives an empty text and not the sentinel.
    EXPECT_EQ(o.GetFontList(u"Sans"_s), QString());
    o.SetFontList(u"Sans"_s, u"Arial,Helvetica"_s);
    o.SetFontList(u"Mono"_s, u"Courier"_s);
    // Names are found without regard to case, but they are listed as they were first written.
    EXPECT_EQ(o.GetFontList(u"SANS"_s), u"Arial,Helvetica"_s);
    o.GetFontListNames(names);
    EXPECT_EQ(names, (QStringList{u"Sans"_s, u"Mono"_s}));
    o.DeleteFontList(u"Sans"_s);
    o.GetFontListNames(names);
    EXPECT_EQ(names, QStringList{u"Mono"_s});
}

// --- folders and the normal template --------------------------------------------------------------

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that can't be opened apart from one that is empty. The file is
    // opened without text mode, so line ends are compared as they are on disk.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The exact bytes expected in a new template: CR LF between the lines and no line end after the
// last one.
const QByteArray kDefaultTemplate = "<HTML>\r\n<HEAD>\r\n<TITLE> Type_Document_Title_Here </TITLE>\r\n"
                                    "<META NAME=\"generator\" CONTENT=\"Tolvane Software Korvex Professional 6\">\r\n"
                                    "</HEAD>\r\n<BODY>\r\n\r\n</BODY>\r\n</HTML>";

TEST_F(OptionsTest, NormalTemplateRepairsAMissingTemplate)
{
    TKorvexOptions o;
    const QString fallback = ProgramFolder() + u"Template/Normal.tpl"_s;

    // The stored template folder exists without a template: the program folder's one is made and used.
    const QString empty = folder(u"emptytemplates"_s);
    // The folder exists, so it is not filled with a template. The answer moves to the program
    // folder, and the stored template folder is changed to match, written without a final slash.
    o.SetTemplateDirectory(empty);
    EXPECT_EQ(o.NormalTemplate(), fallback);
    EXPECT_EQ(readFile(fallback), kDefaultTemplate);
    EXPECT_EQ(stored(u"Options\\Directories"_s, u"TemplateDir"_s), Text(ProgramFolder() + u"Template"_s));
    EXPECT_FALSE(QFile::exists(empty + u"/Normal.tpl"_s));

    // A template folder that does not exist is made, with the template in it.
    const QString fresh = home.path() + u"/new/templates"_s;
    // Neither "new" nor "templates" exists, so both levels have to be made. Here the stored folder
    // is kept, unlike in the case before.
    o.SetTemplateDirectory(fresh);
    EXPECT_EQ(o.NormalTemplate(), fresh + u"/Normal.tpl"_s);
    EXPECT_EQ(readFile(fresh + u"/Normal.tpl"_s), kDefaultTemplate);
    EXPECT_EQ(o.TemplateDirectory(), fresh);

    // A stored template file that exists is the answer, whatever the folder holds.
    const QString mine = folder(u"mine"_s) + u"/page.tpl"_s;
    QFile f(mine);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<P>");
    // Closing writes out the buffered bytes before the file is looked for and read again.
    f.close();
    // The stored folder still has a usable Normal.tpl, so this shows that the stored file comes
    // first. Its content must also stay as it was.
    o.SetNormalTemplate(mine);
    EXPECT_EQ(o.NormalTemplate(), mine);
    EXPECT_EQ(readFile(mine), "<P>");

    // A folder is no template.
    o.SetNormalTemplate(folder(u"notafile"_s));
    EXPECT_EQ(o.NormalTemplate(), fallback);
}

TEST_F(OptionsTest, NormalTemplateWithNothingStored)
{
    TKorvexOptions o;
    const QString expected = ProgramFolder() + u"Template/Normal.tpl"_s;
    // If the file were there already, the test could not show that NormalTemplate() made it.
    ASSERT_FALSE(QFile::exists(expected));
    EXPECT_EQ(o.NormalTemplate(), expected);
    EXPECT_EQ(readFile(expected), kDefaultTemplate);
}

TEST_F(OptionsTest, DocumentAndGraphicsDirectories)
{
    TKorvexOptions o;
    // Four different folders let an answer show which value it came from. They must exist on disk,
    // because the setters for the last folders ignore a missing one.
    const QString docs = folder(u"docs"_s), pics = folder(u"pics"_s);
    const QString lastDocs = folder(u"lastdocs"_s), lastPics = folder(u"lastpics"_s);
    o.SetDocumentDirectory(docs);
    o.SetGraphicsDirectory(pics);
    o.SetLastHTMLDir(lastDocs);
    o.SetLastGraphicsDir(lastPics);

    // "UseCurrentDir" False or absent: the stored folders.
    EXPECT_EQ(o.DocumentDirectory(), docs);
    EXPECT_EQ(o.GraphicsDirectory(), pics);

    // True: the last folders; the Gen getters still give the stored ones.
    o.SetDlgCurrentDir(true);
    EXPECT_EQ(o.DocumentDirectory(), lastDocs);
    EXPECT_EQ(o.GraphicsDirectory(), lastPics);
    EXPECT_EQ(o.GenDocumentDirectory(), docs);
    EXPECT_EQ(o.GenGraphicsDirectory(), pics);

    // An open WebSite gives the document folder unless the current folder is followed.
    bool open = true;
    // The query refers to the local variable, so changing it opens or closes the site without
    // setting the query again. No value means that no site is open.
    TKorvexOptions::SetOpenWebSiteFolderQuery([&]() -> std::optional<QString> {
        return open ? std::optional<QString>(u"/site/html"_s) : std::nullopt;
    });
    // The flag is still true here, so the last folder wins although a site is open.
    EXPECT_EQ(o.DocumentDirectory(), lastDocs);
    o.SetDlgCurrentDir(false);
    EXPECT_EQ(o.DocumentDirectory(), u"/site/html"_s);
    // The open site affects only the document folder, and graphics still come from the stored one.
    EXPECT_EQ(o.GraphicsDirectory(), pics);
    open = false;
    EXPECT_EQ(o.DocumentDirectory(), docs);

    // Empty or sentinel stored folders give the defaults.
    o.SetDocumentDirectory(QString());
    o.SetGraphicsDirectory(u"KeyNotExist"_s);
    EXPECT_EQ(o.DocumentDirectory(), ProgramFolder() + kHtmlFiles);
    EXPECT_EQ(o.GraphicsDirectory(), ProgramFolder() + u"HTMLFiles/Graphics"_s);
}

TEST_F(OptionsTest, LastFolderSettersIgnoreAMissingFolder)
{
    TKorvexOptions o;
    const QString real = folder(u"real"_s);
    const QString missing = home.path() + u"/missing"_s;
    // A plain file exists but is not a folder, so it tests more than whether the path is there.
    QFile file(home.path() + u"/plain.txt"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The field value is the name in the store, which for LastHTMLDir is "LastDocumentDir".
    const struct {
        const char *name;
        std::function<void(const QString &)> set;
        std::function<QString()> get;
        QString value;
    } rows[] = {
        {"LastHTMLDir", [&](const QString &v) { o.SetLastHTMLDir(v); }, [&] { return o.LastHTMLDir(); }, u"LastDocumentDir"_s},
        {"LastGraphicsDir", [&](const QString &v) { o.SetLastGraphicsDir(v); }, [&] { return o.LastGraphicsDir(); }, u"LastGraphicsDir"_s},
        {"LastMMDir", [&](const QString &v) { o.SetLastMMDir(v); }, [&] { return o.LastMMDir(); }, u"LastMMDir"_s},
    };
    for (const auto &row : rows) {
        // The missing folder is tried first, while nothing is stored, to show that the setter
        // writes no value at all.
        row.set(missing);
        EXPECT_FALSE(stored(u"Options\\Directories"_s, row.value)) << row.name;
        row.set(real);
        EXPECT_EQ(row.get(), real) << row.name;
        // Then three unusable paths follow a good one: a missing folder, a file and an empty text.
        // None may replace the stored folder.
        row.set(missing);
        row.set(file.fileName());
        row.set(QString());
        EXPECT_EQ(row.get(), real) << row.name << ": the old value stays";
    }
}

// --- toolbar layout --------------------------------------------------------------------------------

TEST_F(OptionsTest, ToolbarTextAccessors)
{
    TKorvexOptions o;
    using Get = QString (TKorvexOptions::*)(qint32) const;
    using Set = void (TKorvexOptions::*)(qint32, const QString &);
    // The name doubles as the value's name in the store, which the last loop relies on. keyMissing
    // is what the getter gives while the toolbar has no key: "nil", "-1", "0" or an empty text.
    const struct {
        const char *name;
        Get get;
        Set set;
        QString keyMissing;
    } rows[] = {
        {"Visible", &TKorvexOptions::GetToolbarVisible, &TKorvexOptions::SetToolbarVisible, QString()},
        {"Caption", &TKorvexOptions::GetToolbarCaption, &TKorvexOptions::SetToolbarCaption, QString()},
        {"DockedTo", &TKorvexOptions::GetToolbarDockedTo, &TKorvexOptions::SetToolbarDockedTo, u"nil"_s},
        {"DockPos", &TKorvexOptions::GetToolbarDockPos, &TKorvexOptions::SetToolbarDockPos, u"-1"_s},
        {"DockRow", &TKorvexOptions::GetToolbarDockRow, &TKorvexOptions::SetToolbarDockRow, u"0"_s},
        {"FloatBottom", &TKorvexOptions::GetToolbarFloatBottom, &TKorvexOptions::SetToolbarFloatBottom, u"0"_s},
        {"FloatLeft", &TKorvexOptions::GetToolbarFloatLeft, &TKorvexOptions::SetToolbarFloatLeft, u"0"_s},
        {"FloatRight", &TKorvexOptions::GetToolbarFloatRight, &TKorvexOptions::SetToolbarFloatRight, u"0"_s},
        {"FloatRightX", &TKorvexOptions::GetToolbarFloatRightX, &TKorvexOptions::SetToolbarFloatRightX, u"0"_s},
        {"FloatTop", &TKorvexOptions::GetToolbarFloatTop, &TKorvexOptions::SetToolbarFloatTop, u"0"_s},
    };
    const QString key = u"Config\\Toolbars\\Toolbar12"_s;
    EXPECT_EQ(TKorvexOptions::ToolbarKey(12), key);
    // The getters pass through three states in a fixed order: no key, a key without values, and
    // values stored. This loop must run before makeKey, and the next one before the setters.
    for (const auto &row : rows)
        EXPECT_EQ((o.*row.get)(12), row.keyMissing) << row.name << " without the toolbar's key";
    // The button count is a number and reads 0 in both of the first two states, where the texts
    // change to the sentinel.
    EXPECT_EQ(o.GetToolbarTotalButtons(12), 0);

    makeKey(key);
    for (const auto &row : rows)
        EXPECT_EQ((o.*row.get)(12), u"KeyNotExist"_s) << row.name << " without its value";
    EXPECT_EQ(o.GetToolbarTotalButtons(12), 0);

    for (const auto &row : rows) {
        (o.*row.set)(12, u"17"_s);
        // Positions are stored as texts although they look like numbers, so "17" must not turn
        // into the number 17.
        EXPECT_EQ(stored(key, QString::fromLatin1(row.name)), Text(u"17"_s)) << row.name;
        EXPECT_EQ((o.*row.get)(12), u"17"_s) << row.name;
    }
    o.SetToolbarTotalButtons(12, 6);
    EXPECT_EQ(o.GetToolbarTotalButtons(12), 6);
    o.SetToolbarTabToolbarIndex(12, 2);
    // Unlike the texts above, the tab toolbar index is stored as a number.
    EXPECT_EQ(stored(key, u"TabToolbarIndex"_s), Number(2));
}

TEST_F(OptionsTest, ToolbarCaptionsAndButtons)
{
    TKorvexOptions o;
    // Only the toolbar caption is cut at its first blank, and only on reading.
    o.SetToolbarCaption(2, u"Main Toolbar Here"_s);
    // The store keeps the whole caption, and the getter gives the part before the first blank:
    // "Main Toolbar Here" reads as "Main".
    EXPECT_EQ(stored(u"Config\\Toolbars\\Toolbar2"_s, u"Caption"_s), Text(u"Main Toolbar Here"_s));
    EXPECT_EQ(o.GetToolbarCaption(2), u"Main"_s);
    // Writing the caption has made the key for toolbar 2, so the missing dock position now gives
    // the sentinel and no longer "-1".
    EXPECT_EQ(o.GetToolbarDockPos(2), u"KeyNotExist"_s);
    EXPECT_EQ(o.GetToolbarTotalButtons(2), 0);

    // A button write makes the toolbar's key and the button's key.
    EXPECT_EQ(o.GetToolbarButtonType(5, 3), QString());
    EXPECT_EQ(o.GetToolbarButtonCaption(5, 3), QString());
    ASSERT_FALSE(keyExists(u"Config\\Toolbars\\Toolbar5"_s));
    o.SetToolbarButtonType(5, 3, u"Separator"_s);
    EXPECT_TRUE(keyExists(u"Config\\Toolbars\\Toolbar5"_s));
    EXPECT_EQ(stored(u"Config\\Toolbars\\Toolbar5\\Button3"_s, u"Type"_s), Text(u"Separator"_s));
    EXPECT_EQ(o.GetToolbarButtonType(5, 3), u"Separator"_s);
    // The button's key now exists because of its type, so the caption that was never set gives the
    // sentinel.
    EXPECT_EQ(o.GetToolbarButtonCaption(5, 3), u"KeyNotExist"_s);
    o.SetToolbarButtonCaption(5, 3, u"Open File"_s);
    // A button caption is returned whole, blank included.
    EXPECT_EQ(o.GetToolbarButtonCaption(5, 3), u"Open File"_s);
    // Toolbar 5 got its key through the button, so its own caption is a missing value in an
    // existing key. The sentinel has no blank and comes through uncut.
    EXPECT_EQ(o.GetToolbarCaption(5), u"KeyNotExist"_s);
}

} // namespace
