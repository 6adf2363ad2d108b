// The style-sheet store: css.loc, the tree built from sheets, saving with what the tree does not
// model kept, the panel's operations (create, delete, drag a style to another sheet, paste).

#include "ui/styles/stylestore.h"

#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "styles/cssrules.h"
#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::styles;

namespace {

// A file that can't be opened reads as empty, so a missing sheet shows up as a failed comparison
// with the expected text, not as an error of its own.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program folder of its own with the given sheets in Css/, loaded into a tree.
class StyleStoreTest : public ::testing::Test {
protected:
    // The order matters: the program folder must point into the temporary home before CssFolder()
    // is asked for, or the sheets would be written to another place. The home is a member, so it
    // already exists when this runs.
    void SetUp() override
    {
        SetProgramFolder(home.path() + u"/"_s);
        kv::CreateGateway();
        QDir().mkpath(CssFolder());
    }
    // The program folder is a setting shared by the whole process. It is emptied here, while the
    // home still exists, so that no later test is left with the path of a deleted folder.
    void TearDown() override { SetProgramFolder(QString()); }
    // Writes to disk only. The tree knows nothing of the sheet until the next load, so tests call
    // this before LoadStyleSheetTree, or before a refresh when they want to see the difference.
    void sheet(const QString &name, const QByteArray &text) { kvtest::writeFile(CssFolder() + name, text); }
    // Follows captions down from the first location, so a path starts with the sheet's name:
    // {"a.css", "a", "hover"} is the node for a:hover. An empty path is the location itself. The
    // first caption not found turns the result to null, and the loop then carries that null to the
    // end.
    QTreeWidgetItem *node(const QStringList &path)
    {
        QTreeWidgetItem *n = tree.topLevelItem(0);
        for (const QString &caption : path)
            n = n ? FindChildByCaption(n, caption) : nullptr;
        return n;
    }
    QString value(const QStringList &path, TCssProperty p)
    {
        TStyle *s = StyleOf(node(path));
        return s ? s->Value(p) : u"<none>"_s;
    }

    kvtest::ScopedKorvexHome home;
    QTreeWidget tree;
    // Declared after the tree because it is built with the tree's address; members are destroyed
    // in reverse order, so the store also goes before the tree does.
    TStyleStore store{&tree};
};

} // namespace

// The list holds pairs: a caption, then its folder. The product's own Css folder comes first, then
// one pair for each recent WebSite file that still exists, here entry 2 (beta) before entry 0
// (alpha).
TEST_F(StyleStoreTest, LocationsListTheDefaultFolderThenExistingWebSitesNewestLast)
{
    QTemporaryDir sites;
    const QString a = sites.path() + u"/alpha.kws"_s, b = sites.path() + u"/beta.kws"_s;
    kvtest::writeFile(a, "x");
    kvtest::writeFile(b, "x");
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Projects\\RecentFiles"_s, true));
    reg.WriteString(u"0"_s, a);
    // Never written to disk, so this entry must be missing from the list without disturbing its
    // neighbours.
    reg.WriteString(u"1"_s, sites.path() + u"/gone.kws"_s);
    reg.WriteString(u"2"_s, b);
    CloseProductKey(reg);
    QStringList list;
    LoadStyleSheetLocations(list, true);
    EXPECT_EQ(list, (QStringList{ProductKeyName() + u" Default Style Sheets"_s, CssFolder(), u"beta"_s,
                                 sites.path() + u"/"_s, u"alpha"_s, sites.path() + u"/"_s}));
    EXPECT_FALSE(readAll(CssLocationFile()).endsWith("\n"));
}

TEST_F(StyleStoreTest, TreeFilesRulesByElementClassAndContext)
{
    // One sheet with each kind of selector the tree files differently: a repeated element, a
    // context, a class alone, a group of two elements, a pseudo-class alone, an element in the
    // other case, and an element with both class and pseudo-class.
    sheet(u"site.css"_s, "p {color:red}\np {font-size:12pt; color:blue}\nul li {color:red}\n.note {color:red}\n"
                         "h1, h2 {color:green}\n:link {color:red}\nP {color:red}\na.x:hover {color:red}\n");
    store.LoadStyleSheetTree(false);
    // A later rule for a selector wins value by value; what it leaves out survives.
    EXPECT_EQ(value({u"site.css"_s, u"p"_s}, TCssProperty::Color), u"blue"_s);
    EXPECT_EQ(value({u"site.css"_s, u"p"_s}, TCssProperty::FontSize), u"12pt"_s);
    // The case of an element's name counts in the tree. "P" is a node beside "p", which is why its
    // red did not replace the blue above.
    EXPECT_EQ(value({u"site.css"_s, u"P"_s}, TCssProperty::Color), u"red"_s);
    // A rule with a context is filed under its last element, the one it styles: "ul li" is found
    // below li, with the context in the caption.
    EXPECT_TRUE(node({u"site.css"_s, u"li"_s, u"li restricted to: ul"_s}));
    // A class without an element has no element node to go under, so it is filed below the
    // "Selectors" group, its caption without the dot.
    EXPECT_TRUE(node({u"site.css"_s, u"Selectors"_s, u"note"_s}));
    // One rule for "h1, h2" is filed twice, once under each element.
    EXPECT_EQ(value({u"site.css"_s, u"h1"_s}, TCssProperty::Color), u"green"_s);
    EXPECT_EQ(value({u"site.css"_s, u"h2"_s}, TCssProperty::Color), u"green"_s);
    // Each part of a selector is a level of its own: a.x:hover is a, then x, then hover.
    EXPECT_TRUE(node({u"site.css"_s, u"a"_s, u"x"_s, u"hover"_s}));
    // The tag is left open, without its ">", so that attributes can follow. A class that names no
    // element gets a div; a node below an element gets that element, however deep it lies; a sheet
    // has no tag.
    EXPECT_EQ(GetStyleNodeOpenTag(node({u"site.css"_s, u"Selectors"_s, u"note"_s})), u"<div"_s);
    EXPECT_EQ(GetStyleNodeOpenTag(node({u"site.css"_s, u"a"_s, u"x"_s, u"hover"_s})), u"<a"_s);
    EXPECT_EQ(GetStyleNodeOpenTag(node({u"site.css"_s})), QString());
    // The backup is made once and never replaced on load.
    EXPECT_EQ(readAll(CssFolder() + u"site.cs_bk"_s), readAll(CssFolder() + u"site.css"_s));
}

TEST_F(StyleStoreTest, SavingKeepsWhatTheTreeDoesNotModelAndUnchangedSheetsStayByteIdentical)
{
    // The first line ends in CRLF and the others in LF, and the spacing varies, so any rewriting
    // of the sheet would show in a comparison of bytes.
    const QByteArray text = "@charset \"utf-8\";\r\n/* head */\np { color: red; -moz-thing: 1 }\n"
                            "@media print { p { color: black } }\n:root { --x: 1 }\n.note{color:red}\n";
    sheet(u"a.css"_s, text);
    // A backup from an earlier time, with other contents than the sheet, shows whether loading
    // replaces it.
    sheet(u"a.cs_bk"_s, "old backup");
    store.LoadStyleSheetTree(false);
    EXPECT_EQ(readAll(CssFolder() + u"a.cs_bk"_s), QByteArray("old backup"));
    // Nothing was edited, so the save must give back the very bytes that were read, mixed line
    // ends included.
    ASSERT_TRUE(store.SaveStyleSheetOfNode(node({u"a.css"_s})));
    EXPECT_EQ(readAll(CssFolder() + u"a.css"_s), text);

    // Value() gives a reference, so this changes the style in the tree directly, without telling
    // the store. The save must find out by itself that the sheet now differs.
    StyleOf(node({u"a.css"_s, u"p"_s}))->Value(TCssProperty::FontSize) = u"9pt"_s;
    // Any node of a sheet will do here: saving from the style "p" writes the whole of a.css.
    ASSERT_TRUE(store.SaveStyleSheetOfNode(node({u"a.css"_s, u"p"_s})));
    const QString saved = QString::fromUtf8(readAll(CssFolder() + u"a.css"_s));
    EXPECT_TRUE(saved.startsWith(u"@charset \"utf-8\";"_s)) << saved;
    // An edited sheet is written in the tree's own form, with "name : value;" and CRLF before each
    // rule, so "-moz-thing: 1" comes back as "-moz-thing : 1;". The comment and the blocks the
    // tree has no nodes for come back exactly as they were.
    for (const QString &kept : {u"/* head */"_s, u"-moz-thing : 1;"_s, u"@media print { p { color: black } }"_s,
                                u":root { --x: 1 }"_s, u"font-size : 9pt;"_s, u"\r\n.note {"_s})
        EXPECT_TRUE(saved.contains(kept)) << kept << "\n" << saved;

    // Written again from its own text: the same text.
    QTreeWidget again;
    TStyleStore other(&again);
    auto *root = new TStyleNode(u"loc"_s);
    again.addTopLevelItem(root);
    TStyleNode *reread = other.ParseStyleSheetIntoTree(saved, u"a.css"_s, root);
    // Without the kept text and snapshot, StyleSheetText has to build the text from the nodes, as
    // it does after an edit. Otherwise the comparison below could be met by handing the same text
    // back.
    reread->Original.clear();
    reread->Snapshot.clear();
    EXPECT_EQ(StyleSheetText(reread), saved);
}

TEST_F(StyleStoreTest, EditedSheetsKeepCommentsBeforeTheirRulesAndFallbacksInOrder)
{
    // Each comment stands before a different rule, except the last, which has no rule after it.
    // The two em rules are there to be merged into one.
    sheet(u"a.css"_s, "/* top */\nh1 {color:red}\n/* links */\na:hover {color:blue}\na.hover {color:green}\n"
                      "/* about em */\nem {display: -ms-flexbox; display: flex}\nem {left: 0}\n/* end */\n");
    store.LoadStyleSheetTree(false);
    // A pseudo-class and a class of one name are two nodes.
    QTreeWidgetItem *a = node({u"a.css"_s, u"a"_s});
    ASSERT_TRUE(a);
    ASSERT_EQ(a->childCount(), 2);
    QStringList kept;
    // The order of the two children is not part of what is checked, so the rules are sorted first;
    // "." sorts before ":", which puts a.hover first.
    for (int i = 0; i < 2; ++i)
        kept << StyleOf(a->child(i))->WriteRule();
    kept.sort();
    EXPECT_EQ(kept, QStringList({u"a.hover { color : green;}"_s, u"a:hover { color : blue;}"_s}));

    // One changed value is enough to have the whole sheet written anew, which is when comments and
    // fallbacks could be lost or moved.
    StyleOf(node({u"a.css"_s, u"h1"_s}))->Value(TCssProperty::Color) = u"navy"_s;
    ASSERT_TRUE(store.SaveStyleSheetOfNode(node({u"a.css"_s})));
    const QString saved = QString::fromUtf8(readAll(CssFolder() + u"a.css"_s));
    // Each comment stays before the rule that followed it (the tree writes elements by name).
    for (const QString &pair : {u"/* links */\r\na:hover {"_s, u"/* about em */\r\nem {"_s, u"h1 { color : navy;}"_s})
        EXPECT_TRUE(saved.contains(pair)) << pair << "\n" << saved;
    EXPECT_TRUE(saved.startsWith(u"/* top */\r\n"_s)) << saved;
    EXPECT_TRUE(saved.endsWith(u"/* end */\r\n"_s)) << saved;
    // The merged rule keeps the fallback before the value it falls back from, read after read.
    EXPECT_TRUE(saved.contains(u"em { display : -ms-flexbox; display : flex; left : 0;}"_s)) << saved;
    // A browser takes the last value it understands, so swapping the two display values would
    // change the page. Reading the saved text and writing it once more shows that the order holds.
    QTreeWidget again;
    TStyleStore other(&again);
    auto *root = new TStyleNode(u"loc"_s);
    again.addTopLevelItem(root);
    TStyleNode *reread = other.ParseStyleSheetIntoTree(saved, u"a.css"_s, root);
    reread->Original.clear();
    EXPECT_EQ(StyleSheetText(reread), saved);
}

TEST_F(StyleStoreTest, DeletingAGroupSavesTheSheetWithoutItsRules)
{
    sheet(u"a.css"_s, "p {color:red}\np.note {color:blue}\nh1 {color:green}\n");
    store.LoadStyleSheetTree(false);
    // Deleting the node "p" takes everything below it too, so p.note goes with it. The sheet is
    // saved by the deletion itself, with no separate save here.
    ASSERT_TRUE(store.DeleteStyleTreeItem(node({u"a.css"_s, u"p"_s})));
    EXPECT_EQ(readAll(CssFolder() + u"a.css"_s), QByteArray("h1 { color : green;}\r\n"));
    // A location is never deleted.
    int boxes = 0;
    // The hook answers the message box in place of a user and counts it, so that a refusal without
    // a message, or with two, is noticed.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        ++boxes;
        EXPECT_EQ(r.Text, u"Only style sheets (*.css) and styles may be deleted."_s);
        return idOK;
    });
    EXPECT_FALSE(store.DeleteStyleTreeItem(tree.topLevelItem(0)));
    EXPECT_EQ(boxes, 1);
}

TEST_F(StyleStoreTest, DraggingAStyleCopiesItIntoTheOtherSheetOnly)
{
    sheet(u"a.css"_s, "h1 {color:red}\nem {color:blue}\n");
    sheet(u"b.css"_s, "p {color:green}\nem {color:black}\n");
    store.LoadStyleSheetTree(false);
    // Taken after loading, to show later that the sheet a style is dragged from is not written at
    // all.
    const QByteArray a = readAll(CssFolder() + u"a.css"_s);
    QTreeWidgetItem *h1 = node({u"a.css"_s, u"h1"_s});
    EXPECT_FALSE(TStyleStore::AcceptsDrop(tree.topLevelItem(0), node({u"a.css"_s})));
    EXPECT_FALSE(TStyleStore::AcceptsDrop(h1, node({u"b.css"_s})));
    // Onto a style of its own sheet: nothing happens.
    EXPECT_FALSE(store.DropStyle(h1, node({u"a.css"_s, u"em"_s})));

    // The style it is dropped on only says which sheet is meant: h1 becomes a node beside p in
    // b.css, not below it. The drop also saves b.css.
    ASSERT_TRUE(store.DropStyle(h1, node({u"b.css"_s, u"p"_s})));
    EXPECT_EQ(readAll(CssFolder() + u"a.css"_s), a);
    EXPECT_TRUE(node({u"a.css"_s, u"h1"_s}));
    EXPECT_EQ(value({u"b.css"_s, u"h1"_s}, TCssProperty::Color), u"red"_s);
    EXPECT_TRUE(readAll(CssFolder() + u"b.css"_s).contains("h1 { color : red;}"));

    // A style of that name already there: declining keeps both sheets as they are.
    const QByteArray b = readAll(CssFolder() + u"b.css"_s);
    {
        // The inner braces end this hook before the one that answers Yes is set up, so each drop
        // meets exactly one answer.
        ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
        EXPECT_FALSE(store.DropStyle(node({u"a.css"_s, u"em"_s}), node({u"b.css"_s, u"p"_s})));
    }
    EXPECT_EQ(readAll(CssFolder() + u"b.css"_s), b);
    EXPECT_EQ(readAll(CssFolder() + u"a.css"_s), a);
    ScopedMessageBoxHook yes([](const MessageBoxRequest &) { return idYes; });
    // The same drop with Yes replaces the style that was there: em in b.css goes from black to
    // blue.
    ASSERT_TRUE(store.DropStyle(node({u"a.css"_s, u"em"_s}), node({u"b.css"_s, u"p"_s})));
    EXPECT_EQ(value({u"b.css"_s, u"em"_s}, TCssProperty::Color), u"blue"_s);
}

TEST_F(StyleStoreTest, NewSheetsAndStylesGoIntoTheDefaultLocation)
{
    store.LoadStyleSheetTree(false);
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return idOK;
    });
    // A name is put in lower case and given ".css" unless it already has it: "Site" becomes
    // site.css, and a.css stays a.css. A name with a path separator is refused, as it would lead
    // out of the folder or into a subfolder.
    const struct {
        QString entered;
        QString file; // empty: refused
    } cases[] = {{u"Site"_s, u"site.css"_s}, {u"a.css"_s, u"a.css"_s}, {u"../x"_s, {}}, {u"a/b"_s, {}}};
    for (const auto &c : cases) {
        // The capture refers to the element of cases, which outlives the loop, so the hook left
        // over from the last round can still be called after it.
        store.Hooks.NewSheetName = [&](const QStringList &) { return std::optional<QString>(c.entered); };
        store.CreateStyleSheetFile();
        // For "../x" the cleaned path is x.css beside the Css folder, so this looks where such a
        // file would really have landed.
        if (c.file.isEmpty())
            EXPECT_FALSE(QFile::exists(QDir::cleanPath(CssFolder() + c.entered + u".css"_s))) << c.entered;
        else
            EXPECT_TRUE(QFile::exists(CssFolder() + c.file) && node({c.file})) << c.entered;
    }
    store.CreateStyleSheetFile(); // "a/b" again
    // Forgets the messages of the refused names, so that the count below covers the next attempt
    // alone.
    shown.clear();
    // site.css exists since the first round. Entering "Site" again must give one message, with the
    // file's final name, and not a second sheet.
    store.Hooks.NewSheetName = [](const QStringList &) { return std::optional<QString>(u"Site"_s); };
    store.CreateStyleSheetFile();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(u"Can't create site.css in "_s)) << shown[0];

    // The wizard's selector becomes a style, edited and saved; Cancel gives the values back.
    tree.setCurrentItem(node({u"site.css"_s}));
    store.Hooks.NewStyleSelector = [] { return std::optional<QString>(u"P B.warn:HOVER"_s); };
    // Starts at a value the test does not expect, so the check for 0 also proves that the edit
    // hook was called.
    int mode = -1;
    store.Hooks.EditStyle = [&](TStyle &style, int m, const QString &) {
        mode = m;
        style.Value(TCssProperty::Color) = u"red"_s;
        return true;
    };
    store.CreateNewStyle();
    EXPECT_EQ(mode, 0);
    // The selector keeps its case, unlike a file name, and its context P ends up as the last
    // level: B, warn, HOVER, then the node restricted to P.
    EXPECT_TRUE(node({u"site.css"_s, u"B"_s, u"warn"_s, u"HOVER"_s, u"HOVER restricted to: P"_s}));
    EXPECT_TRUE(readAll(CssFolder() + u"site.css"_s).contains("P B.warn:HOVER { color : red;}"));
}

// Of two rules that set one property of one element, the later decides: a sheet's rules are
// written in the order it gave them, whatever the tree shows, and a new rule goes last.
TEST_F(StyleStoreTest, RulesKeepTheSheetsOrderThroughCreateEditAndDrop)
{
    // p and P are two nodes for what a browser treats as one element. If P were written before p,
    // the paragraph would turn from red to blue.
    sheet(u"a.css"_s, "p {color:blue}\n@media print { p { color: black } }\nP {color:red}\n");
    sheet(u"b.css"_s, ".y {color:red}\na.b {color:blue}\ndiv .x {color:green}\n");
    store.LoadStyleSheetTree(false);
    // Takes the place of the edit dialog: it changes one property and answers OK.
    store.Hooks.EditStyle = [](TStyle &style, int, const QString &) {
        style.Value(TCssProperty::FontSize) = u"9pt"_s;
        return true;
    };
    // The selected node decides which sheet the new style goes into.
    tree.setCurrentItem(node({u"a.css"_s}));
    store.Hooks.NewStyleSelector = [] { return std::optional<QString>(u"h1"_s); };
    store.CreateNewStyle();
    // The @media block stays between the two rules it stood between, and h1, which was not in the
    // sheet, is added after them all.
    EXPECT_EQ(readAll(CssFolder() + u"a.css"_s),
              QByteArray("p { color : blue;}\r\n@media print { p { color: black } }\r\nP { color : red;}\r\n"
                         "h1 { font-size : 9pt;}\r\n"));

    tree.setCurrentItem(node({u"b.css"_s, u"a"_s, u"b"_s}));
    store.EditSelectedStyle();
    // The edited rule keeps its middle place. Its new font-size comes before the older color, so
    // the order within a rule is not the order in which values were set.
    EXPECT_EQ(readAll(CssFolder() + u"b.css"_s),
              QByteArray(".y { color : red;}\r\na.b { font-size : 9pt; color : blue;}\r\ndiv .x { color : green;}\r\n"));

    // A style dragged into another sheet comes after that sheet's rules.
    ScopedMessageBoxHook yes([](const MessageBoxRequest &) { return idYes; });
    ASSERT_TRUE(store.DropStyle(node({u"a.css"_s, u"P"_s}), node({u"b.css"_s, u"a"_s})));
    EXPECT_TRUE(readAll(CssFolder() + u"b.css"_s).endsWith("div .x { color : green;}\r\nP { color : red;}\r\n"));
}

// Cancel leaves a sheet as it was: a group node edited and cancelled writes no rule (none at all,
// not one without a selector), a style created and cancelled goes again.
TEST_F(StyleStoreTest, CancelledEditsAndNewStylesWriteNothing)
{
    // Compact and with LF ends, unlike what the tree writes, so even a rewrite that changes no
    // style would be seen.
    const QByteArray text = "a:hover {color:red}\n.note {color:blue}\n";
    sheet(u"a.css"_s, text);
    store.LoadStyleSheetTree(false);
    int edits = 0;
    bool answer = false;
    // Changes the style before it answers, as a dialog that edits in place would. On Cancel the
    // caller therefore has to put the old values back. The answer is read through a reference, so
    // the test can switch to OK later.
    store.Hooks.EditStyle = [&](TStyle &style, int, const QString &) {
        ++edits;
        style.Value(TCssProperty::Color) = u"green"_s;
        return answer;
    };
    // Only a:hover is in the sheet, so the node "a" is there just to hold it and has no rule of
    // its own.
    tree.setCurrentItem(node({u"a.css"_s, u"a"_s}));
    store.EditSelectedStyle();
    ASSERT_EQ(edits, 1);
    // Had the cancelled edit left anything behind in the tree, this save would write it.
    ASSERT_TRUE(store.SaveStyleSheetOfNode(node({u"a.css"_s})));
    EXPECT_EQ(readAll(CssFolder() + u"a.css"_s), text);

    // The "Selectors" group stands for no selector: nothing to edit.
    tree.setCurrentItem(node({u"a.css"_s, u"Selectors"_s}));
    store.EditSelectedStyle();
    EXPECT_EQ(edits, 1);

    // Three ways to cancel: an element the sheet does not have, a selector that already has a
    // rule, and one that needs several new nodes for its element, class and context.
    for (const QString &selector : {u"h1"_s, u"a:hover"_s, u"UL LI.x"_s}) {
        tree.setCurrentItem(node({u"a.css"_s}));
        store.Hooks.NewStyleSelector = [selector] { return std::optional<QString>(selector); };
        store.CreateNewStyle();
        ASSERT_TRUE(store.SaveStyleSheetOfNode(node({u"a.css"_s})));
        EXPECT_EQ(readAll(CssFolder() + u"a.css"_s), text) << selector;
    }
    // The nodes made on the way to a cancelled style must go too, not just the last one.
    EXPECT_FALSE(node({u"a.css"_s, u"h1"_s}));
    EXPECT_FALSE(node({u"a.css"_s, u"LI"_s}));
    // Here the style was there before the cancelled creation, so it must stay, with its old red
    // and not the hook's green.
    EXPECT_EQ(value({u"a.css"_s, u"a"_s, u"hover"_s}, TCssProperty::Color), u"red"_s);

    // After OK the group node is a rule of its own.
    answer = true;
    tree.setCurrentItem(node({u"a.css"_s, u"a"_s}));
    store.EditSelectedStyle();
    // The rule for "a" is new to the sheet and goes last, although its node stands above hover in
    // the tree.
    EXPECT_EQ(readAll(CssFolder() + u"a.css"_s),
              QByteArray("a:hover { color : red;}\r\n.note { color : blue;}\r\na { color : green;}\r\n"));
}

TEST(StylePaste, AStyleWrapsTheSelectionInItsElement)
{
    QTreeWidget tree;
    TStyleStore store(&tree);
    auto *root = new TStyleNode(u"loc"_s);
    tree.addTopLevelItem(root);
    // Parsed from text alone: pasting needs neither a sheet on disk nor a program folder.
    TStyleNode *sheet = store.ParseStyleSheetIntoTree(u"H1 {color:red}\n.note {color:blue}\n"_s, u"a.css"_s, root);
    EXPECT_EQ(StylePasteText(FindChildByCaption(sheet, u"H1"_s), u"word"_s), u"<H1 style=\"color : red;\">word</H1>"_s);
    EXPECT_EQ(StylePasteText(FindChildByCaption(FindChildByCaption(sheet, u"Selectors"_s), u"note"_s), u"x"_s),
              u"<div style=\"color : blue;\">x</div>"_s);
    // A sheet is not a style, so there is nothing to wrap the selection in, and the result is
    // empty.
    EXPECT_EQ(StylePasteText(sheet, u"x"_s), QString());
}

TEST(StyleStoreCorpus, RealSheetsSaveStablyAndParseWithoutNewErrors)
{
    QStringList paths;
    KVTEST_REQUIRE_PACKAGES(paths, kvtest::cssCorpusPackages(), QStringList{u".css"_s});
    QTemporaryDir dir;
    QTreeWidget tree;
    TStyleStore store(&tree);
    auto *root = new TStyleNode(u"loc"_s);
    tree.addTopLevelItem(root);
    // Rewritten from the tree as after an edit, twice: the second text is the first.
    const auto rewrite = [&](const QString &text) {
        TStyleNode *sheet = store.ParseStyleSheetIntoTree(text, u"x.css"_s, root);
        // Before anything is cleared, an unedited sheet must give back exactly the text it was
        // parsed from.
        EXPECT_TRUE(StyleSheetText(sheet) == text);
        sheet->Original.clear();
        sheet->Snapshot.clear();
        const QString out = StyleSheetText(sheet);
        // Deleting the node also takes it out of the root, so the sheets of the corpus do not pile
        // up in one tree.
        delete sheet;
        return out;
    };
    // Paths for the script, each ended by a NUL: original, rewritten, original, rewritten. The
    // last NUL leaves one empty item after splitting, which has no partner and is dropped by zip.
    QByteArray pairs;
    int n = 0;
    for (const QString &path : std::as_const(paths)) {
        QString text;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        text = QString::fromUtf8(f.readAll());
        const QString once = rewrite(text);
        const QString twice = rewrite(once);
        // Finds the first line that differs, so that the failure points to one rule and not to two
        // whole sheets. When one text is just longer, value() gives an empty string for the line
        // the other lacks.
        if (twice != once) {
            const QStringList a = once.split(u'\n'), b = twice.split(u'\n');
            qsizetype i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i])
                ++i;
            ADD_FAILURE() << path << ": line " << i << "\n" << a.value(i) << "\n" << b.value(i);
        }
        // Numbered names, since sheets from different packages may share a file name.
        const QString saved = dir.path() + u"/"_s + QString::number(n++) + u".css"_s;
        kvtest::writeFile(saved, once.toUtf8());
        pairs += path.toUtf8() + '\0' + saved.toUtf8() + '\0';
    }
    KVTEST_REQUIRE_PYTHON_MODULE("tinycss2", "python3-tinycss2");
    const QString script = dir.path() + u"/errors.py"_s;
    // Counts parse errors at the top level and in the declarations of plain rules. Real sheets may
    // have errors already, so a rewritten sheet fails only when it has more than its original.
    kvtest::writeFile(script, "import sys, tinycss2\n"
                              "def errors(p):\n"
                              "    rules = tinycss2.parse_stylesheet(open(p, encoding='utf-8', errors='replace').read())\n"
                              "    n = 0\n"
                              "    for r in rules:\n"
                              "        if r.type == 'error': n += 1\n"
                              "        elif r.type == 'qualified-rule':\n"
                              "            n += sum(1 for d in tinycss2.parse_declaration_list(r.content) if d.type == 'error')\n"
                              "    return n\n"
                              "items = sys.stdin.buffer.read().split(b'\\0')\n"
                              "worse = 0\n"
                              "for a, b in zip(items[0::2], items[1::2]):\n"
                              "    if errors(b.decode()) > errors(a.decode()):\n"
                              "        worse += 1; print(a.decode())\n"
                              "print('worse', worse)\n");
    int exitCode = -1;
    const QByteArray out = kvtest::runProgram(kvtest::python3With("tinycss2"), {script}, &exitCode, 120000, pairs);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(out.trimmed().endsWith("worse 0")) << out.toStdString();
}

#include "ui/styles/stylespanel.h"

#include <QToolButton>

TEST_F(StyleStoreTest, PanelEnablesCommandsByLevelAndPastesAroundTheSelection)
{
    // Must be on disk before the panel is made, as the panel fills its tree while it is
    // constructed.
    sheet(u"a.css"_s, "H1 {color:red}\n");
    TStylesPanel panel;
    QTreeWidgetItem *root = panel.tvStyles->topLevelItem(0);
    ASSERT_TRUE(root);
    EXPECT_EQ(panel.tvStyles->currentItem(), root);
    // The selected root is a location, which can be neither edited nor deleted.
    EXPECT_FALSE(panel.spdEdit->isEnabled());
    EXPECT_FALSE(panel.spdDelete->isEnabled());
    QTreeWidgetItem *h1 = FindChildByCaption(FindChildByCaption(root, u"a.css"_s), u"H1"_s);
    ASSERT_TRUE(h1);
    panel.tvStyles->setCurrentItem(h1);
    EXPECT_TRUE(panel.spdEdit->isEnabled());
    QString replaced;
    panel.Store.Hooks.ReplaceSelection = [&](const QString &t) {
        replaced = t;
        return true;
    };
    panel.SelectionText = [] { return u"word"_s; };
    // Stands for a double click on the style: the panel takes the selected text, wraps it in the
    // style's element and hands the result to the ReplaceSelection hook.
    Q_EMIT panel.tvStyles->itemDoubleClicked(h1, 0);
    EXPECT_EQ(replaced, u"<H1 style=\"color : red;\">word</H1>"_s);
}

#include "ui/styles/stylewebsites.h"

TEST_F(StyleStoreTest, RefreshReloadsVisiblePanelsAndDocumentsOfAWebSiteGetItsSheets)
{
    sheet(u"a.css"_s, "H1 {color:red}\n");
    // Both panels are filled before b.css exists, so only a reload can make it appear in one of
    // them.
    TStylesPanel shown, hidden;
    // The panel is not on screen yet, so isVisible() would be false for every button;
    // isVisibleTo() tells whether the button itself is hidden.
    EXPECT_FALSE(shown.spdRefresh->isVisibleTo(&shown));
    EXPECT_FALSE(shown.spdApply->isVisibleTo(&shown));
    shown.show();
    sheet(u"b.css"_s, "p {color:red}\n");
    RefreshStylesPanel();
    EXPECT_TRUE(FindChildByCaption(shown.tvStyles->topLevelItem(0), u"b.css"_s));
    EXPECT_FALSE(FindChildByCaption(hidden.tvStyles->topLevelItem(0), u"b.css"_s));

    // A recently used WebSite is a location; a document in its documents folder is offered its sheets.
    const QString site = home.path() + u"/Shop/"_s;
    QDir().mkpath(site + u"pages"_s);
    kvtest::writeFile(site + u"Shop.kws"_s, "x");
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Projects\\RecentFiles"_s, true));
    reg.WriteString(u"0"_s, site + u"Shop.kws"_s);
    CloseProductKey(reg);
    // Reads the locations again, now that the WebSite is among the recent files.
    RefreshStylesPanel();
    StyleWebSiteHooks() = {};
    // Being a recent WebSite is not enough: while none is open, its pages get the default folder.
    EXPECT_EQ(StyleSheetFolderFor(site + u"pages/index.html"_s), CssFolder());
    StyleWebSiteHooks().OpenFile = [&] { return site + u"Shop.kws"_s; };
    // Written in another case than the folder on disk, which must not keep the page from being
    // recognised as the WebSite's own.
    StyleWebSiteHooks().HTMLDirectory = [&] { return site + u"PAGES"_s; };
    // The answer is the folder of the .kws file, not the documents folder the page lies in.
    EXPECT_EQ(StyleSheetFolderFor(site + u"pages/index.html"_s), site);
    EXPECT_EQ(StyleSheetFolderFor(home.path() + u"/elsewhere/index.html"_s), CssFolder());
    EXPECT_EQ(StyleSheetFolderFor(QString()), CssFolder());
    // The hooks are shared by the whole process and refer to this test's local path, so they must
    // be cleared before it goes out of scope.
    StyleWebSiteHooks() = {};
}
