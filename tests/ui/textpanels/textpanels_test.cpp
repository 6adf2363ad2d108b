// The text-insertion panels offscreen: the macro file and its line format, the shared shortcut list
// and the keys a node may take, the Macro Editor and HTML Tags trees on a real document, the
// clipboard ring kept in the store, the extended characters, and the macro buttons of user toolbars.

#include "ui/textpanels/macrodialogs.h"
#include "ui/textpanels/panels.h"
#include "ui/textpanels/textpanels.h"

#include "buildpaths.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editing/extendedchars.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "syntax/elementsyntax.h"
#include "ui/common/commandtable.h"
#include "ui/docwindow/docpanes.h"
#include "ui/docwindow/macros.h"
#include "ui/docwindow/mdi.h"
#include "ui/editing/editextended.h"
#include "ui/widgets/toolpanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardItem>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::textpanels;

namespace {

// Separates a node's caption from its shortcut text in both trees, as in "{Bold}", then this
// character, then "Ctrl+Alt+B". An expected text written with a plain space would not match.
const QChar NBSP(0xA0);

// A file that can not be opened gives "<missing>" rather than nothing, so a check against an empty
// QByteArray proves that the file exists and is empty. The category test at its end depends on
// this.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// --- the macro line format ------------------------------------------------------------------------

TEST(MacroText, BeforeAndAfterFollowTheFirstMarkers)
{
    // The first "}{{" ends the name and the first "{{}}" after it parts the two texts. In
    // "}{B}}{{<B>{{}}</B>" this leaves "<B>" before and "</B>" after. A line without "{{}}" comes
    // back whole as its after text, and a second "{{}}" is ordinary text of the after part.
    struct Case {
        const char *name;
        QString line, before, after;
    } cases[] = {
        {"both texts", u"}{B}}{{<B>{{}}</B>"_s, u"<B>"_s, u"</B>"_s},
        {"no after marker", u"}{B}}{{<B>"_s, u"<B>"_s, u"}{B}}{{<B>"_s},
        {"empty before", u"}{B}}{{{{}}</B>"_s, QString(), u"</B>"_s},
        {"after holds a marker", u"}{B}}{{a{{}}b{{}}c"_s, u"a"_s, u"b{{}}c"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kv::macros::GetMacroTextBefore(c.line), c.before) << c.name;
        EXPECT_EQ(kv::macros::GetMacroTextAfter(c.line), c.after) << c.name;
    }
}

TEST(MacroFile, LineBreaksAreStoredAsRecordSeparatorsAndComeBack)
{
    // The scoped home is made first because the path of the macro file is built from it.
    kvtest::ScopedKorvexHome home;
    const QString path = home.path() + u"/KVMacros.mac"_s;
    TMacroTree tree;
    tree.AddCategory(u"Web"_s);
    QStandardItem *category = tree.Root()->child(0);
    tree.AddMacro(category, u"Two"_s, u"<P>\r\nline"_s, u"</P>"_s);
    // A null parent means the top level, so after loading the parent of Lone is Root. The text
    // mixes a lone CR and a lone LF on purpose: both are stored as one 0x1E and both come back as
    // CR LF, so a round trip evens out line breaks instead of keeping their first form.
    tree.AddMacro(nullptr, u"Lone"_s, u"a\rb\nc"_s, QString());
    ASSERT_TRUE(tree.Save(path));

    const QByteArray bytes = readAll(path);
    // The literal is cut after each \x1E because a hex escape takes every hex digit that follows:
    // "\x1Eb" would be read as one number. "\x1Eline" needs no cut, since "l" is no hex digit.
    // Lone was added after Web yet stands first, because a macro line below a category line
    // belongs to that category when the file is read.
    EXPECT_EQ(bytes, QByteArray("}{Lone}}{{a\x1E" "b\x1E" "c{{}}\r\nWeb\r\n}{Two}}{{<P>\x1Eline{{}}</P>\r\n"))
        << "every stored text is one line; macros of the top level come before the first category";

    // A second, empty tree does the reading, so the result comes from the file and not from what
    // the first tree still holds.
    TMacroTree again;
    again.Load(path);
    EXPECT_EQ(again.MacroList(), (QStringList{u"}{Lone}}{{a\r\nb\r\nc{{}}"_s, u"Web"_s, u"}{Two}}{{<P>\r\nline{{}}</P>"_s}));
    EXPECT_EQ(again.FindMacro(u"Lone"_s)->parent(), again.Root());
    ASSERT_NE(again.FindMacro(u"Two"_s), nullptr);
    EXPECT_EQ(again.FindMacro(u"Two"_s)->parent()->text(), u"Web"_s);
}

TEST(MacroFile, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    kvtest::ScopedKorvexHome home;
    TMacroTree tree;
    tree.AddCategory(u"New"_s);
    // A folder where the file should be: nothing can be renamed over it.
    const QString blocked = home.path() + u"/blocked.mac"_s;
    ASSERT_TRUE(QDir().mkpath(blocked + u"/inside"_s));
    QString why;
    // The target is a folder with something in it, which a file can not replace. The save must
    // return false, fill the reason and leave the folder's content alone.
    EXPECT_FALSE(tree.Save(blocked, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(QFileInfo(blocked + u"/inside"_s).isDir());

    // The rest depends on folder permissions, which do not bind root, so the save would succeed
    // there and the checks would fail for no fault of the macro file.
    if (::geteuid() == 0)
        return; // root writes into read-only folders
    const QString folder = home.path() + u"/locked"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u"/KVMacros.mac"_s;
    ASSERT_TRUE(kvtest::writeFile(path, "Old\r\n"));
    // Only the folder loses its write permission, not the file in it. No new file can be made
    // beside the old one, while opening the old file itself for writing would still work. A save
    // that wrote in place would therefore go through and be caught by the two checks below.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    const bool saved = tree.Save(path, &why);
    // The permission is given back before anything is checked, because the entries of a folder
    // without write permission can not be removed.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(path), QByteArray("Old\r\n"));
}

// A child process saves two trees in turn over the same file until it is killed at a changing
// moment. Whatever the moment, the file must equal one of the two complete versions byte for byte.
TEST(MacroFile, KilledSavesNeverLeaveACutFile)
{
    kvtest::ScopedKorvexHome home;
    const QString path = home.path() + u"/KVMacros.mac"_s;
    // The two trees differ widely in size so that a partly written file can not pass for either.
    // The small one gives a line of 15 bytes; the 400 macros of the large one take about 216 to
    // 218 bytes each, some 87 KB together.
    TMacroTree small, large;
    small.AddMacro(nullptr, u"A"_s, u"a"_s, u"b"_s);
    for (int i = 0; i < 400; ++i)
        large.AddMacro(nullptr, u"M"_s + QString::number(i), QString(200, u'x') + u"\r\n"_s, u"y"_s);
    ASSERT_TRUE(small.Save(path));
    const QByteArray smallBytes = readAll(path);
    ASSERT_TRUE(large.Save(path));
    const QByteArray largeBytes = readAll(path);
    // The fixed seed repeats the same row of delays in each run. Where a kill lands within a save
    // still depends on the scheduler, which is why there are twenty rounds.
    std::mt19937 random(56);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        // This must come before the kill below: a failed fork returns -1, and kill with -1 would
        // signal every process the user is allowed to signal.
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no end by design. Only SIGKILL stops the child, which must not fall out
            // of this block and go on running the parent's rounds and the tests after them. The
            // large tree is saved first, then the two alternate.
            for (int i = 0;; ++i)
                (i % 2 ? small : large).Save(path);
        }
        ::usleep(1000 + random() % 20000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been waited for by now, so nobody writes while the file is read. The next
        // round starts from whichever version this one left.
        const QByteArray now = readAll(path);
        EXPECT_TRUE(now == smallBytes || now == largeBytes) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST(MacroNames, MarkersAndLineBreaksAreRefused)
{
    // Single braces are fine in a macro name; what is refused is a pair that would read as a
    // marker of the line format, a line break, or a name of nothing but a space.
    EXPECT_TRUE(MacroNameProblem(u"Bold"_s).isEmpty());
    EXPECT_TRUE(MacroNameProblem(u"a{b}"_s).isEmpty());
    for (const QString &bad : {u"a}}{{b"_s, u"x}{y"_s, u"two\nlines"_s, u" "_s})
        EXPECT_FALSE(MacroNameProblem(bad).isEmpty()) << bad;
    // Category names are stricter than macro names: here one brace is enough to be refused. The
    // second argument holds the names already in use, and the comparison minds case, so "web" may
    // stand beside "Web".
    EXPECT_EQ(CategoryNameProblem(u"a{"_s, {}), u"The \"{\" character is not a valid character in Macro Category names. Please enter another name."_s);
    EXPECT_EQ(CategoryNameProblem(u"Web"_s, {u"Web"_s}), u"This Macro Category already exists. Please enter another name."_s);
    EXPECT_TRUE(CategoryNameProblem(u"web"_s, {u"Web"_s}).isEmpty());
}

// --- the shortcut list ----------------------------------------------------------------------------

TEST(ShortcutKeys, OnlyKeysWithARealModifierAreTaken)
{
    // A refused key still gets its code, so its text can be checked as well. The accepted flag
    // alone says whether a node may take it. Shift by itself will not do for a letter or a digit,
    // but it does for F5 and Enter.
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers mods;
        bool accepted;
        const char *text;
    } cases[] = {
        {"Ctrl+Alt+B", Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, true, "Ctrl+Alt+B"},
        {"Shift+B", Qt::Key_B, Qt::ShiftModifier, false, "Shift+B"},
        {"Shift+5", Qt::Key_5, Qt::ShiftModifier, false, "Shift+5"},
        {"Shift+F5", Qt::Key_F5, Qt::ShiftModifier, true, "Shift+F5"},
        {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, true, "Shift+Enter"},
        {"Ctrl+Shift+Q keeps all three", Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, true, "Ctrl+Shift+Q"},
        {"Ctrl+F12", Qt::Key_F12, Qt::ControlModifier, false, "Ctrl+F12"},
        {"Alt+F11", Qt::Key_F11, Qt::AltModifier, true, "Alt+F11"},
        {"plain Q", Qt::Key_Q, Qt::NoModifier, false, "Q"},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, false, "Ctrl+Home"},
    };
    for (const Case &c : cases) {
        const TShortcutKey key = ShortcutForKey(c.key, c.mods);
        EXPECT_EQ(key.Accepted, c.accepted) << c.name;
        EXPECT_EQ(ShortcutText(key.Code), QString::fromLatin1(c.text)) << c.name;
    }
    // The arguments are Alt, Ctrl, Shift and the key's name, and a small letter is taken like a
    // capital one.
    EXPECT_TRUE(ShortcutForEditor(true, true, false, u"b"_s).Accepted);
    // The code is the sum of the modifier bits and the key: 0x8000 for Alt, 0x4000 for Ctrl and
    // 0x42 for B make 0xC042, which the store holds as the decimal text 49218.
    EXPECT_EQ(ShortcutForEditor(true, true, false, u"B"_s).Code, 0xC042);
    EXPECT_FALSE(ShortcutForEditor(false, false, true, u"B"_s).Accepted);
    EXPECT_FALSE(ShortcutForEditor(false, true, false, u"F12"_s).Accepted);
}

// The store written by earlier versions: the old list of command keys (some the program never had)
// beside the user's entries, two of which hold keys that are not theirs to hold.
void writeStoredShortcuts(const QList<TShortcutEntry> &entries)
{
    TKorvexReg reg;
    // A failed ASSERT leaves only this helper and not the test that called it. The test would go
    // on with the store as it was, so look at the first failure reported.
    ASSERT_TRUE(OpenProductKey(reg, u"HTMLTags\\TagShortCuts"_s, true));
    for (const TShortcutEntry &e : entries)
        reg.WriteString(e.Name, e.Value);
    CloseProductKey(reg);
}

TEST(ShortcutList, AStoredKeyThatACommandOrAnEarlierEntryHoldsGoesAtTheNextStart)
{
    kvtest::ScopedKorvexHome home;
    TShortcutList list;
    // Load answers whether the store could be taken as it stood. It gives false when nothing is
    // stored and when entries had to be dropped, and in both cases it writes the store anew, so
    // the next load gives true.
    EXPECT_FALSE(list.Load()) << "nothing stored yet";
    EXPECT_TRUE(list.Items.isEmpty());
    EXPECT_TRUE(TShortcutList().Load()) << "the first load wrote the store";

    // Each number is the code in decimal: 16384 is Ctrl and 49152 is Ctrl with Alt, so 16466 is
    // 16384 + 82, the letter R. Names ending in "}}" are commands, names starting with "}{{" are
    // macros and a bare name is an element.
    writeStoredShortcuts({{u"Replace}}"_s, u"16466"_s},  // Ctrl+R: a key the program never had
                          {u"B"_s, u"49218"_s},          // Ctrl+Alt+B
                          {u"}{{Quit}"_s, u"16465"_s},   // Ctrl+Q: Exit's
                          {u"}{{Centre}"_s, u"16453"_s}, // Ctrl+E: Center's
                          {u"}{{Bold}"_s, u"49218"_s},   // the element B has it
                          {u"}{{Ital}"_s, u"49225"_s}}); // Ctrl+Alt+I, free
    EXPECT_FALSE(list.Load());
    // Quit and Centre fall to the keys of Exit and Center. B and Bold both ask for 49218 and the
    // earlier entry wins. Replace is a command and so never belongs to the user's items. That
    // leaves B and Ital.
    EXPECT_EQ(list.Items, (QList<TShortcutEntry>{{u"B"_s, u"49218"_s}, {u"}{{Ital}"_s, u"49225"_s}}));
    // The store was written again: the commands' keys are the program's, the dropped entries gone.
    TShortcutList again;
    EXPECT_TRUE(again.Load());
    EXPECT_EQ(again.Items, list.Items);
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"HTMLTags\\TagShortCuts"_s, false));
    // 16456 is 16384 + 72, which is Ctrl and H. The stored 16466 was overwritten, so an old store
    // can not change a command's key.
    EXPECT_EQ(reg.ReadString(u"Replace}}"_s), u"16456"_s) << "Ctrl+H, the key Replace has";
    EXPECT_EQ(reg.ReadString(u"Exit}}"_s), u"16465"_s);
    EXPECT_EQ(reg.ReadString(u"File Menu}}"_s), u"32838"_s);
    CloseProductKey(reg);
}

TEST(ShortcutList, OwnersAreNamedAsTheUserKnowsThem)
{
    // Commands lose the closing "}}", macros lose the leading "}{" and keep their braces, and
    // elements are shown as they are stored. These names end up in the "already assigned to"
    // message.
    EXPECT_EQ(TShortcutList::OwnerName(u"Save File}}"_s), u"Save File"_s);
    EXPECT_EQ(TShortcutList::OwnerName(u"}{{Bold}"_s), u"{Bold}"_s);
    EXPECT_EQ(TShortcutList::OwnerName(u"B"_s), u"B"_s);
}

TEST(ShortcutList, TheListDialogShowsTheProgramsKeysAndTheUsers)
{
    TShortcutList list;
    // The items are set by hand and nothing is loaded, so the fixed rows of the dialog can only
    // come from the program's own key table.
    list.Items = {{u"B"_s, u"49218"_s}, {u"}{{Bold}"_s, u"49225"_s}};
    TfrmListShortcuts form;
    form.Fill(list);
    QHash<QString, QString> fixed;
    for (int row = 0; row < form.grdSC->rowCount(); ++row) {
        const QString name = form.grdSC->item(row, 0)->text();
        // The check comes before the insert because the hash would overwrite a repeated name
        // without a sign.
        EXPECT_FALSE(fixed.contains(name)) << "listed twice: " << name.toStdString();
        fixed.insert(name, form.grdSC->item(row, 1)->text());
    }
    // The keys the menus give, not the ones an old list promised.
    EXPECT_EQ(fixed.value(u"Replace"_s), u"Ctrl+H"_s);
    EXPECT_EQ(fixed.value(u"Link"_s), u"Ctrl+L"_s);
    EXPECT_EQ(fixed.value(u"Save All"_s), u"Ctrl+Shift+S"_s);
    // Asked with contains, since value would give an empty text both for a missing row and for a
    // row with an empty key.
    EXPECT_FALSE(fixed.contains(u"Save As"_s)) << "Save As has no key";
    EXPECT_EQ(fixed.value(u"Exit"_s), u"Ctrl+Q"_s);
    EXPECT_EQ(fixed.value(u"Format Menu"_s), u"Alt+O"_s);
    EXPECT_EQ(fixed.value(u"Insert Break"_s), u"Shift+Enter"_s);
    // Ten keys share one row here, so a row of this grid is not always a single key.
    EXPECT_EQ(fixed.value(u"Go to Bookmark"_s), u"Ctrl+0 to Ctrl+9"_s);
    ASSERT_EQ(form.grdUserSC->rowCount(), 2);
    EXPECT_EQ(form.grdUserSC->item(1, 0)->text(), u"{Bold}"_s);
    EXPECT_EQ(form.grdUserSC->item(1, 1)->text(), u"Ctrl+Alt+I"_s);

    list.Items.clear();
    // Filling a second time has to replace the user's rows and not add to them; an empty list
    // leaves none.
    form.Fill(list);
    EXPECT_EQ(form.grdUserSC->rowCount(), 0) << "only the header";
}

// --- the panels on a document ---------------------------------------------------------------------

class TextPanelsTest : public ::testing::Test {
protected:
    // Builds a small main window around the hub: options, element syntax, editor, documents and
    // panes first, then the parts the hub calls back into. A test adds the panels it needs,
    // because some of them read their files while being built.
    void SetUp() override
    {
        KorvexOptions = new TKorvexOptions(nullptr);
        auto syntax = std::make_unique<TElementSyntaxManager>();
        syntax->Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
        // The host takes ownership of the syntax data. The tag tree draws its elements and
        // attributes from it, so it has to be in place before a tags panel is built.
        kv::LanguageHost().SetRuzodirUvarodEzi(std::move(syntax));
        tabs = new QTabBar(&window);
        editor = new TGenericTextEditor(&window);
        window.setCentralWidget(editor);
        mdi = new TMDI(tabs, editor, &window);
        panes = new TDocPanes(&window);
        panes->hide();
        TTextPanelsParts parts;
        parts.Mdi = mdi;
        parts.Panes = panes;
        // The macro lines are loaded on each run, not taken from the hub's tree, so a macro runs
        // as it was last saved. The selection is replaced only when ApplyMacro succeeds. The
        // lambda reads hub through this, which is why it may be written before hub is set.
        parts.RunMacro = [this](const QString &name) {
            QStringList lines;
            kv::macros::LoadMacroLines(lines);
            QString replacement;
            if (kv::macros::ApplyMacro(lines, name, u"\n"_s, hub->SelectedText(), replacement))
                hub->ReplaceSelection(replacement, name);
        };
        // As the docks do: a panel is built once, and shown when asked.
        parts.BuildPanel = [this](const QString &name, bool show) -> TToolPanel * {
            // The index operator adds a null entry for a new name, and the reference lets the new
            // panel be stored right there. A later request for the same name finds it and builds
            // nothing.
            TToolPanel *&panel = built[name];
            if (!panel) {
                panel = new TToolPanel(&window);
                if (name == u"tpnlMacros"_s)
                    hub->BuildMacroPanel(panel);
                else if (name == u"tpnlTags"_s)
                    hub->BuildTagsPanel(panel);
            }
            if (show)
                panel->SetPanelVisible(true);
            return panel;
        };
        hub = new TTextPanels(&window, parts);
        hub->LoadShortcuts();
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        // Shortcuts of the window react to key presses only while it is active, so the tests that
        // send keys to the editor depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Message boxes are not shown: each is noted as "Caption|Text" and answered at once. The
        // answer is read when the box comes, so a test can change it just before the step that
        // asks.
        hook = std::make_unique<ScopedMessageBoxHook>([this](const MessageBoxRequest &r) {
            boxes << r.Caption + u'|' + r.Text;
            return answer;
        });
    }
    void TearDown() override
    {
        // A test's modal hook often captures local variables of the test by reference, and those
        // are gone by now.
        SetModalHook({});
        // The documents go before the pane that shows them.
        delete mdi;
        hook.reset();
        delete KorvexOptions;
        // The pointer is global and outlives the fixture, so it is cleared and does not point at
        // the deleted options until the next SetUp.
        KorvexOptions = nullptr;
    }
    // Makes a document with this text and selects from selStart up to, but not including, selEnd.
    // Both are positions, not a length: 4 and 9 in "say hello" select "hello".
    TKVDocument *open(const QString &text, qsizetype selStart, qsizetype selEnd)
    {
        TKVDocument *doc = mdi->NewDocument(0, text);
        editor->SetRange(selStart, selEnd);
        return doc;
    }
    // Builds a macro panel in a fresh host of its own, past BuildPanel, so the built table does
    // not know it. The macro file is read during the build, so a test writes that file before
    // calling this.
    TMacroPanel *macroPanel()
    {
        auto *host = new TToolPanel(&window);
        hub->BuildMacroPanel(host);
        return hub->MacroPanel();
    }
    THTMLTagsPanel *tagsPanel()
    {
        auto *host = new TToolPanel(&window);
        hub->BuildTagsPanel(host);
        return hub->TagsPanel();
    }

    // Declared first, so it is made before the window and destroyed after it; widgets that touch
    // files or the store while they go still find the scoped home.
    kvtest::ScopedKorvexHome home;
    QMainWindow window;
    QTabBar *tabs = nullptr;
    TGenericTextEditor *editor = nullptr;
    TMDI *mdi = nullptr;
    TDocPanes *panes = nullptr;
    TTextPanels *hub = nullptr;
    QHash<QString, TToolPanel *> built; // by the BuildPanel of the parts
    std::unique_ptr<ScopedMessageBoxHook> hook;
    QStringList boxes;
    // What the message box hook replies; a test that needs a Yes sets idYes first.
    int answer = idOK;
};

TEST_F(TextPanelsTest, AMacroShortcutWrapsTheSelectionFromAnywhereInTheWindow)
{
    ASSERT_TRUE(kvtest::writeFile(hub->MacroFile(), "Web\r\n}{Bold}}{{<B>{{}}</B>\r\n"));
    TMacroPanel *panel = macroPanel();
    QStandardItem *bold = hub->Macros()->FindMacro(u"Bold"_s);
    ASSERT_NE(bold, nullptr);
    panel->SelectNode(bold);
    panel->treeMacro->setFocus();
    // The same keys mean two things in this test. Pressed on the selected node they assign the
    // shortcut; pressed later in the editor they run the macro.
    QTest::keyClick(panel->treeMacro, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(bold->text(), u"{Bold}"_s + NBSP + u"Ctrl+Alt+B"_s);
    EXPECT_EQ(hub->Shortcuts().Value(u"}{{Bold}"_s), u"49218"_s);
    // A fresh list reads the store, so the entry found here was written by the key press and not
    // merely kept in the hub's memory.
    TShortcutList stored;
    stored.Load();
    EXPECT_EQ(stored.Value(u"}{{Bold}"_s), u"49218"_s) << "saved at once";
    EXPECT_TRUE(panel->pnlShortcut->chkCtrl->isChecked());
    EXPECT_EQ(panel->pnlShortcut->editKey->text(), u"B"_s);

    TKVDocument *doc = open(u"say hello"_s, 4, 9);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(doc->GetText(), u"say <B>hello</B>"_s);
    // "say " has 4 characters, "<B>" 3, "hello" 5 and "</B>" 4, so 16 is the end of the inserted
    // text. The caret goes there and nothing stays selected.
    EXPECT_EQ(editor->GetStart(), 16);
    EXPECT_EQ(editor->GetLength(), 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n');
}

TEST_F(TextPanelsTest, RefusedAndTakenKeysOnAMacroNode)
{
    ASSERT_TRUE(kvtest::writeFile(hub->MacroFile(), "}{Bold}}{{<B>{{}}</B>\r\n}{Ital}}{{<I>{{}}</I>\r\n"));
    TMacroPanel *panel = macroPanel();
    QStandardItem *bold = hub->Macros()->FindMacro(u"Bold"_s);
    panel->SelectNode(bold);
    // Keys a node may not take are ignored without a message; only a key that has another owner
    // brings up a box.
    for (auto [key, mods] : {std::pair{Qt::Key_B, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                             std::pair{Qt::Key_F12, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        QTest::keyClick(panel->treeMacro, key, mods);
        EXPECT_EQ(bold->text(), u"{Bold}"_s);
    }
    EXPECT_TRUE(boxes.isEmpty());
    // Ctrl+S is the Save command's.
    QTest::keyClick(panel->treeMacro, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxes, QStringList{u"Shortcut key in use|Shortcut key already assigned to Save"_s});
    EXPECT_EQ(bold->text(), u"{Bold}"_s);
    // A code a macro holds names the macro.
    QTest::keyClick(panel->treeMacro, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    panel->SelectNode(hub->Macros()->FindMacro(u"Ital"_s));
    boxes.clear();
    QTest::keyClick(panel->treeMacro, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(boxes, QStringList{u"Shortcut key in use|Shortcut key already assigned to {Bold}"_s});
    // Shift+F5 is taken; Delete takes it off again.
    QTest::keyClick(panel->treeMacro, Qt::Key_F5, Qt::ShiftModifier);
    QStandardItem *ital = hub->Macros()->FindMacro(u"Ital"_s);
    EXPECT_EQ(ital->text(), u"{Ital}"_s + NBSP + u"Shift+F5"_s);
    panel->SelectNode(ital);
    // Delete takes off the shortcut and not the macro: the node stays with its bare caption, while
    // the entry in the list goes.
    QTest::keyClick(panel->treeMacro, Qt::Key_Delete);
    EXPECT_EQ(ital->text(), u"{Ital}"_s);
    EXPECT_EQ(hub->Shortcuts().IndexOfName(u"}{{Ital}"_s), -1);
    EXPECT_EQ(hub->RemoveTagShortcutItem(u"}{{Ital}"_s), QString()) << "its menu item went too";
}

// No key of the program can become a macro's: each is refused with the name of its owner, from the
// tree and from the editor under it alike, and the macro keeps no key.
TEST_F(TextPanelsTest, EveryKeyOfTheProgramIsRefusedWithItsOwner)
{
    ASSERT_TRUE(kvtest::writeFile(hub->MacroFile(), "}{Bold}}{{<B>{{}}</B>\r\n"));
    TMacroPanel *panel = macroPanel();
    QStandardItem *bold = hub->Macros()->FindMacro(u"Bold"_s);
    panel->SelectNode(bold);
    // Pressed on the node: keys a user tries first.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *owner;
    } pressed[] = {{Qt::Key_Q, Qt::ControlModifier, "Exit"},
                   {Qt::Key_E, Qt::ControlModifier, "Center"},
                   {Qt::Key_H, Qt::ControlModifier, "Replace"},
                   {Qt::Key_L, Qt::ControlModifier, "Link"},
                   {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "Close All"},
                   {Qt::Key_O, Qt::AltModifier, "Format Menu"},
                   {Qt::Key_Return, Qt::ShiftModifier, "Insert Break"}};
    for (const auto &p : pressed) {
        // The list is emptied on each pass so that the comparison below also proves that exactly
        // one box came up.
        boxes.clear();
        QTest::keyClick(panel->treeMacro, p.key, p.mods);
        EXPECT_EQ(boxes, QStringList{u"Shortcut key in use|Shortcut key already assigned to "_s + QString::fromLatin1(p.owner)})
            << p.owner;
    }
    // Every key of the table, through the editor under the tree.
    int tried = 0;
    for (const kv::ui::TProgramKey &key : kv::ui::programKeys()) {
        const quint16 code = ShortcutCode(key.Key);
        // The mask 0x1FFF drops the three modifier bits and leaves the key: 0x4048, Ctrl+H,
        // becomes 0x48 and the text "H". The modifiers go to the check boxes below, each from its
        // own bit.
        const QString keyText = ShortcutText(quint16(code & 0x1FFF));
        if (code == 0 || !ShortcutForEditor(false, false, false, keyText).Code)
            continue; // a key the editor can not name (Ctrl+=)
        boxes.clear();
        panel->pnlShortcut->chkAlt->setChecked(code & 0x8000);
        panel->pnlShortcut->chkCtrl->setChecked(code & 0x4000);
        panel->pnlShortcut->chkShift->setChecked(code & 0x2000);
        panel->pnlShortcut->editKey->setText(keyText);
        panel->btnMacroschangeClick();
        EXPECT_EQ(boxes, QStringList{u"Shortcut key in use|Shortcut key already assigned to "_s + key.Owner})
            << key.Key.toString().toStdString();
        ++tried;
    }
    // Without this the test would also pass if the table were empty or each of its keys were
    // skipped above.
    EXPECT_GT(tried, 0);
    EXPECT_EQ(bold->text(), u"{Bold}"_s);
    EXPECT_EQ(hub->Shortcuts().IndexOfName(u"}{{Bold}"_s), -1);
}

// With a node selected the window's function keys still reach the window (F4 toggles the docks);
// a function key the window does not have is the node's to take.
TEST_F(TextPanelsTest, TheWindowsFunctionKeysPassTheNodes)
{
    ASSERT_TRUE(kvtest::writeFile(hub->MacroFile(), "}{Bold}}{{<B>{{}}</B>\r\n"));
    int toggles = 0;
    auto *toggle = new QAction(&window);
    toggle->setShortcut(QKeySequence(Qt::Key_F4));
    // An action's shortcut works only once the action belongs to a widget; adding it to the window
    // makes F4 a key of the window, wherever the focus is inside it.
    window.addAction(toggle);
    QObject::connect(toggle, &QAction::triggered, [&toggles] { ++toggles; });
    TMacroPanel *panel = macroPanel();
    THTMLTagsPanel *tags = tagsPanel();
    QStandardItem *bold = hub->Macros()->FindMacro(u"Bold"_s);
    panel->SelectNode(bold);
    panel->treeMacro->setFocus();
    QTest::keyClick(panel->treeMacro, Qt::Key_F4);
    EXPECT_EQ(toggles, 1);
    tags->treeTags->setCurrentItem(tags->treeTags->topLevelItem(0));
    tags->treeTags->setFocus();
    QTest::keyClick(tags->treeTags, Qt::Key_F4);
    EXPECT_EQ(toggles, 2);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    // Shift+F6 is nobody's.
    panel->treeMacro->setFocus();
    QTest::keyClick(panel->treeMacro, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(bold->text(), u"{Bold}"_s + NBSP + u"Shift+F6"_s);
}

TEST_F(TextPanelsTest, CreatingRenamingAndDeletingMacros)
{
    TMacroPanel *panel = macroPanel();
    hub->Macros()->AddCategory(u"Web"_s);
    QStandardItem *web = hub->Macros()->Root()->child(0);
    QStandardItem *first = hub->Macros()->AddMacro(web, u"First"_s, u"1"_s, QString());
    panel->SelectNode(first);
    // A name in use is refused and the dialog comes again with what was typed.
    QStringList seen;
    int round = 0;
    // Called for each form that opens; returning true confirms it. The first round enters a name
    // in use, which brings the form up again, and the second changes only the name. The text
    // before is left as it came, so finding it in the saved file proves that the input of the
    // refused round was kept.
    SetModalHook([&](QDialog &dialog) {
        auto &form = static_cast<TfrmEditMacro &>(dialog);
        seen << form.txtMacroName->text() + u'|' + form.txtBefore->toPlainText();
        if (round++ == 0) {
            form.txtMacroName->setText(u"First"_s);
            form.txtBefore->setPlainText(u"two\nlines"_s);
        } else {
            form.txtMacroName->setText(u"Second"_s);
        }
        return true;
    });
    panel->btnMacroAddClick();
    EXPECT_EQ(seen, (QStringList{u"New Macro|"_s, u"First|two\nlines"_s}));
    EXPECT_EQ(boxes, QStringList{u"Error|A Macro named First already exists"_s});
    QStandardItem *second = hub->Macros()->FindMacro(u"Second"_s);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->parent(), web) << "made with a macro selected, it joins that macro's category";
    // The line break typed in the form is stored as 0x1E, and an empty after text still gets its
    // "{{}}" marker, so the lines end right behind it.
    EXPECT_EQ(readAll(hub->MacroFile()), QByteArray("Web\r\n}{First}}{{1{{}}\r\n}{Second}}{{two\x1Elines{{}}\r\n"));

    // Renaming takes the shortcut along.
    panel->SelectNode(second);
    QTest::keyClick(panel->treeMacro, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    SetModalHook([](QDialog &dialog) {
        static_cast<TfrmEditMacro &>(dialog).txtMacroName->setText(u"Renamed"_s);
        return true;
    });
    panel->popEditMacroClick();
    EXPECT_EQ(second->text(), u"{Renamed}"_s + NBSP + u"Ctrl+Alt+2"_s);
    EXPECT_EQ(hub->Shortcuts().IndexOfName(u"}{{Second}"_s), -1);
    // 0xC000 is Ctrl with Alt and '2' is 0x32, so the value is 49202. The entry moved to the new
    // name with its code unchanged, and the old name is gone.
    EXPECT_EQ(hub->Shortcuts().Value(u"}{{Renamed}"_s), QString::number(0xC000 | '2'));

    // Deleting the category asks, and takes its macros' shortcuts with it.
    panel->SelectNode(web);
    answer = idYes;
    boxes.clear();
    panel->btnMacroDeleteClick();
    EXPECT_EQ(boxes, QStringList{u"Confirm|This category contains Macros. Are you sure you want to remove this category?"_s});
    EXPECT_EQ(hub->Macros()->Root()->rowCount(), 0);
    EXPECT_EQ(hub->Shortcuts().IndexOfName(u"}{{Renamed}"_s), -1);
    // The file must be there and be empty: removing the last category writes an empty file and
    // does not delete it.
    EXPECT_EQ(readAll(hub->MacroFile()), QByteArray());
}

TEST_F(TextPanelsTest, CategoriesAreAskedForUntilTheNameIsGood)
{
    TMacroPanel *panel = macroPanel();
    hub->Macros()->AddCategory(u"Web"_s);
    panel->SelectNode(hub->Macros()->Root());
    // One answer for each time the box opens: a name in use, a name with a brace, and then a good
    // one.
    QStringList answers{u"Web"_s, u"a}b"_s, u"Scripts"_s};
    SetModalHook([&](QDialog &dialog) {
        auto *input = dialog.findChild<QLineEdit *>();
        // Once the answers are used up the hook cancels the box, so an unexpected further question
        // ends the loop and the test fails instead of hanging.
        if (!input || answers.isEmpty())
            return false;
        input->setText(answers.takeFirst());
        return true;
    });
    panel->btnMacroAddFolderClick();
    EXPECT_EQ(boxes, (QStringList{u"Warning|This Macro Category already exists. Please enter another name."_s,
                                  u"Warning|The \"}\" character is not a valid character in Macro Category names. Please enter another name."_s}));
    // Scripts was made second but is listed first, so the names do not come in the order of their
    // making.
    EXPECT_EQ(hub->Macros()->CategoryNames(), (QStringList{u"Scripts"_s, u"Web"_s}));
}

// A panel can be rebuilt while one of its windows waits (a form of the main window's, a box, an input
// box of the panel's own): the panel is not read again. What was confirmed for the macros, which the
// panels share, is kept; what only the gone panel asked for is not done.
TEST_F(TextPanelsTest, APanelRebuiltWhileItsWindowWaitsIsNotReadAgain)
{
    using Panel = QWidget *(*)(TTextPanels *, TToolPanel *);
    // These lambdas capture nothing, so they convert to the plain function pointer type above and
    // can sit in the table of cases.
    const Panel macroPanel = [](TTextPanels *h, TToolPanel *host) -> QWidget * {
        h->BuildMacroPanel(host);
        return h->MacroPanel();
    };
    const Panel charPanel = [](TTextPanels *h, TToolPanel *host) -> QWidget * {
        h->BuildExtCharPanel(host);
        return h->ExtCharPanel();
    };
    const Panel clipPanel = [](TTextPanels *h, TToolPanel *host) -> QWidget * {
        h->BuildClipboardPanel(host);
        return h->ClipboardPanel();
    };
    auto macros = [this] { return hub->Macros()->MacroList().join(u'|'); };
    auto characters = [] {
        QStringList rows;
        for (const TExtendedChar &entry : ExtendedChars())
            rows << entry.Character + u' ' + entry.HTMLCode + u' ' + entry.Description;
        return rows.join(u'|');
    };
    auto asMacros = [](QWidget *w) { return static_cast<TMacroPanel *>(w); };
    auto asCharacters = [](QWidget *w) { return static_cast<TExtCharPanel *>(w); };
    // One row is one way to lose a panel: build makes it, run starts the action that waits, and
    // state gives the shared data as text, compared before and after. Only the new macro is
    // expected to change its state, because the hub makes it.
    struct Case {
        const char *name;
        Panel build;
        std::function<void(QWidget *)> run;
        std::function<QString()> state;
        QString after; // the state after; null: as before
    };
    const Case cases[] = {
        {"new macro, made in the hub", macroPanel, [&](QWidget *w) { asMacros(w)->btnMacroAddClick(); },
         [this] { return hub->Macros()->FindMacro(u"Kept"_s) ? u"made"_s : u"none"_s; }, u"made"_s},
        {"macro edited", macroPanel,
         [&](QWidget *w) {
             asMacros(w)->SelectNode(hub->Macros()->FindMacro(u"Old"_s));
             asMacros(w)->popEditMacroClick();
         },
         macros, QString()},
        {"new category, its name refused", macroPanel, [&](QWidget *w) { asMacros(w)->btnMacroAddFolderClick(); }, macros, QString()},
        {"category renamed, its name refused", macroPanel,
         [&](QWidget *w) {
             asMacros(w)->SelectNode(hub->Macros()->Root()->child(0));
             asMacros(w)->btnMacroEditFolderClick();
         },
         macros, QString()},
        {"macro deleted", macroPanel,
         [&](QWidget *w) {
             asMacros(w)->SelectNode(hub->Macros()->FindMacro(u"Old"_s));
             asMacros(w)->popDeleteMacroClick();
         },
         macros, QString()},
        {"category removed", macroPanel,
         [&](QWidget *w) {
             asMacros(w)->SelectNode(hub->Macros()->Root()->child(0));
             asMacros(w)->btnMacroRemoveFolderClick();
         },
         macros, QString()},
        {"character added", charPanel, [&](QWidget *w) { asCharacters(w)->spdExtAddClick(); }, characters, QString()},
        {"character edited", charPanel, [&](QWidget *w) { asCharacters(w)->spdExtEditClick(); }, characters, QString()},
        {"character deleted", charPanel, [&](QWidget *w) { asCharacters(w)->spdExtDeleteClick(); }, characters, QString()},
        {"clipboard emptied", clipPanel, [](QWidget *w) { static_cast<TClipboardPanel *>(w)->popDeleteAllItemsClick(); },
         [this] { return hub->Clip(2); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same data: one category with one macro, one character and one
        // clip. What an earlier case did can not reach the next.
        hub->Macros()->Root()->removeRows(0, hub->Macros()->Root()->rowCount());
        hub->Macros()->AddCategory(u"Web"_s);
        hub->Macros()->AddMacro(hub->Macros()->Root()->child(0), u"Old"_s, u"o"_s, QString());
        hub->SaveMacroFile(); // a macro panel reads the file when it is built
        FreeExtendedChars();
        AddExtendedChar(u"™"_s, u"<SUP>TM</SUP>"_s, u"trade mark"_s);
        hub->SetClip(2, u"<HR>"_s);

        auto *host = new TToolPanel(&window);
        QWidget *panel = c.build(hub, host);
        ASSERT_NE(panel, nullptr);
        // A QPointer turns null when its widget is destroyed. The raw panel pointer dangles once
        // the hook has run, so only this one may be asked afterwards.
        const QPointer<QWidget> watched(panel);
        // Editing and deleting a character work on the current row, so one is chosen here. Panels
        // without a QTreeWidget skip this.
        if (auto *list = panel->findChild<QTreeWidget *>(); list && list->topLevelItemCount() > 0)
            list->setCurrentItem(list->topLevelItem(0));
        const QString before = c.state();

        // The user confirms a form as the panel goes; a name typed in an input box is refused, and
        // the panel goes while the box that says why waits.
        bool waited = false;
        // An input box only receives a bad name and is confirmed; the panel survives until the
        // message box that refuses the name. For the other forms the fields are filled and the
        // host is deleted while the form is still open, so the waiting method returns into a panel
        // that no longer exists.
        SetModalHook([&](QDialog &dialog) {
            if (auto *input = dialog.findChild<QLineEdit *>(); input && dialog.objectName() == u"InputBox"_s) {
                input->setText(u"a}b"_s);
                return true;
            }
            waited = true;
            if (auto *form = qobject_cast<TfrmEditMacro *>(&dialog))
                form->txtMacroName->setText(u"Kept"_s);
            else if (auto *form = qobject_cast<TfrmEditExtended *>(&dialog))
                form->SetEntry(u"©"_s, u"&copy"_s, u"changed"_s);
            delete host;
            return true;
        });
        // Replaces the fixture's hook for the length of this case. It deletes the host while the
        // box waits and then agrees, with OK or Yes depending on the buttons offered, so that
        // nothing is left undone merely because the user declined.
        ScopedMessageBoxHook box([&](const MessageBoxRequest &r) {
            waited = true;
            delete host;
            return r.Buttons == mbOKCancel ? idOK : idYes;
        });
        c.run(panel);
        // Taken off before the next case, because it captures this round's host and waited by
        // reference.
        SetModalHook({});
        EXPECT_TRUE(waited);
        EXPECT_TRUE(watched.isNull());
        EXPECT_EQ(c.state(), c.after.isNull() ? before : c.after);
    }
    // The character table is shared by the whole process, so it is emptied for the tests that
    // follow.
    FreeExtendedChars();
}

TEST_F(TextPanelsTest, TagShortcutsHidingAndInserting)
{
    ASSERT_TRUE(kvtest::writeFile(hub->MacroFile(), "}{Bold}}{{<B>{{}}</B>\r\n"));
    // Put straight into the list without a key press: 0x4000 for Ctrl and 77 for M give 16461. The
    // tag tree then has to refuse a key held by a macro, which shows that both panels work on one
    // list.
    hub->Shortcuts().SetValue(u"}{{Bold}"_s, QString::number(0x4000 | 'M'));
    THTMLTagsPanel *panel = tagsPanel();
    QTreeWidgetItem *b = panel->FindElementNode(u"B"_s);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(0), u"<B>"_s);
    EXPECT_EQ(b->childCount(), 1) << "B has attributes: one dummy child";
    QTreeWidgetItem *br = panel->FindElementNode(u"BR"_s);
    ASSERT_NE(br, nullptr);

    // Ctrl+M belongs to a macro; Ctrl+Shift+Q is taken.
    panel->treeTags->setCurrentItem(b);
    QTest::keyClick(panel->treeTags, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(boxes, QStringList{u"Shortcut key in use|Shortcut key already assigned to {Bold}"_s});
    EXPECT_EQ(b->text(0), u"<B>"_s);
    QTest::keyClick(panel->treeTags, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(b->text(0), u"<B>"_s + NBSP + u"Ctrl+Shift+Q"_s);

    // Delete on an element without a shortcut changes nothing.
    QTreeWidgetItem *p = panel->FindElementNode(u"P"_s);
    panel->treeTags->setCurrentItem(p);
    QTest::keyClick(panel->treeTags, Qt::Key_Delete);
    EXPECT_EQ(p->text(0), u"<P>"_s);

    // The shortcut inserts the element around the selection.
    TKVDocument *doc = open(u"abc"_s, 0, 3);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(doc->GetText(), u"<B>abc</B>"_s);

    // Double-click opens the selected element and inserts it with its own attributes; an empty
    // one gets no end tag. A second double-click closes it again: a bare tag.
    panel->treeTags->setCurrentItem(panel->FindElementNode(u"BR"_s));
    // The double-click handler is called directly. The caret stands behind "</B>" after the
    // previous insertion, so the new tag lands at the end of the text.
    panel->treeTagsDblClick();
    EXPECT_EQ(doc->GetText(), u"<B>abc</B><BR CLEAR>"_s);
    panel->treeTagsDblClick();
    EXPECT_EQ(doc->GetText(), u"<B>abc</B><BR CLEAR><BR>"_s);

    // A hidden element leaves the tree at once and comes back.
    panel->treeTags->setCurrentItem(panel->FindElementNode(u"P"_s));
    panel->popHideTagClick();
    EXPECT_EQ(panel->FindElementNode(u"P"_s), nullptr);
    EXPECT_EQ(LoadHiddenTags(), QStringList{u"P"_s});
    panel->popShowAllTagsClick();
    // The element is looked up again and not through the earlier pointer p, since its node left
    // the tree when it was hidden.
    EXPECT_NE(panel->FindElementNode(u"P"_s), nullptr);
    EXPECT_TRUE(LoadHiddenTags().isEmpty());
}

TEST_F(TextPanelsTest, TheTagTreeFollowsTheSyntaxDataAndItsFilter)
{
    THTMLTagsPanel *panel = tagsPanel();
    // Gives the captions of a node's children in order; for an opened element these are its
    // attributes.
    auto childTexts = [](QTreeWidgetItem *node) {
        QStringList texts;
        for (int i = 0; i < node->childCount(); ++i)
            texts << node->child(i)->text(0);
        return texts;
    };
    // Relics the data leaves out of lists are not offered.
    EXPECT_EQ(panel->FindElementNode(u"NEXTID"_s), nullptr);
    EXPECT_EQ(panel->FindElementNode(u"PLAINTEXT"_s), nullptr);

    // An expanded element lists every attribute it takes, but its tag names only its own ones.
    QTreeWidgetItem *tr = panel->FindElementNode(u"TR"_s);
    ASSERT_NE(tr, nullptr);
    panel->treeTags->setCurrentItem(tr);
    EXPECT_EQ(panel->BuildTagFromTagTree(u"x"_s), u"<TR>x"_s) << "closed: a bare tag";
    tr->setExpanded(true);
    const QStringList attributes = childTexts(tr);
    EXPECT_TRUE(attributes.contains(u"ID"_s) && attributes.contains(u"ONCLICK"_s) && attributes.contains(u"VALIGN"_s));
    // ID and ONCLICK are listed under TR but are missing from the tag, while ALIGN and VALIGN are
    // in it. TR gets no end tag here, unlike TABLE below.
    EXPECT_EQ(panel->BuildTagFromTagTree(u"x"_s), u"<TR ALIGN CHAR CHAROFF VALIGN BGCOLOR>x"_s);
    QTreeWidgetItem *table = panel->FindElementNode(u"TABLE"_s);
    panel->treeTags->setCurrentItem(table);
    table->setExpanded(true);
    EXPECT_TRUE(panel->BuildTagFromTagTree(u"x"_s).endsWith(u">x</TABLE>"_s)) << "the end tag is the bare name";

    // The HTML filter reaches the tree as the panes hand it on: elements and attributes outside the
    // standard leave, and come back with "ANY".
    const struct {
        QString filter;
        bool article, marquee;
        QString br;
    } rows[] = {
        {u"HTML5"_s, true, false, u"<BR>"_s},
        {u"HTML4"_s, false, false, u"<BR CLEAR>"_s},
        {u"ANY"_s, true, true, u"<BR CLEAR>"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.filter.toStdString());
        // Setting the option does not change the tree by itself; the panes pass the filter on in
        // the next call.
        KorvexOptions->SetHTMLSyntaxFilter(row.filter);
        panes->ApplySyntaxFilters();
        EXPECT_EQ(panel->FindElementNode(u"ARTICLE"_s) != nullptr, row.article);
        EXPECT_EQ(panel->FindElementNode(u"MARQUEE"_s) != nullptr, row.marquee);
        // Fetched again for each row, because applying a filter changes which nodes the tree
        // holds.
        QTreeWidgetItem *br = panel->FindElementNode(u"BR"_s);
        ASSERT_NE(br, nullptr);
        panel->treeTags->setCurrentItem(br);
        br->setExpanded(true);
        EXPECT_EQ(childTexts(br).contains(u"CLEAR"_s), row.br.contains(u"CLEAR"_s));
        EXPECT_EQ(panel->BuildTagFromTagTree(QString()), row.br);
    }
}

TEST_F(TextPanelsTest, TheClipboardRingIsKeptWhenAsked)
{
    // Three lines, so that the cell, which shows the first line only, can be told from the tooltip
    // and the stored slot, which keep the whole text.
    QApplication::clipboard()->setText(u"first line\r\nsecond\r\nthird"_s);
    {
        auto *host = new TToolPanel(&window);
        hub->BuildClipboardPanel(host);
        TClipboardPanel *panel = hub->ClipboardPanel();
        ASSERT_EQ(panel->strClipboard->rowCount(), 20);
        panel->SelectRow(3);
        panel->popClipPasteClick();
        EXPECT_EQ(panel->strClipboard->item(3, 1)->text(), u"first line"_s);
        EXPECT_EQ(panel->strClipboard->item(3, 1)->toolTip(), u"first line\r\nsecond\r\nthird"_s);
        panel->SelectRow(9);
        QApplication::clipboard()->setText(u"nine"_s);
        panel->popClipPasteClick();

        // Five lines, then ten again: rows 5 to 9 come back from the store.
        panel->editClipLines->setText(u"5"_s);
        // Reducing the count leaves rows 0 to 4, so row 9 disappears from the grid. Its text has
        // to be in the store by then, or raising the count to ten could not bring it back.
        panel->editClipLinesKeyUp();
        EXPECT_EQ(panel->strClipboard->rowCount(), 5);
        panel->editClipLines->setText(u"10"_s);
        panel->editClipLinesKeyUp();
        EXPECT_EQ(panel->strClipboard->item(9, 1)->text(), u"nine"_s);

        // Inserted whole into a document; Alt+3 pastes the slot too.
        TKVDocument *doc = open(u"x"_s, 1, 1);
        panel->SelectRow(3);
        panel->strClipboardDblClick();
        EXPECT_EQ(doc->GetText(), u"xfirst line\r\nsecond\r\nthird"_s);
        hub->PasteClipboardSlot(9);
        EXPECT_EQ(doc->GetText(), u"xfirst line\r\nsecond\r\nthirdnine"_s);
        hub->CloseClipboardRing();
    }
    TKorvexReg reg;
    // The last argument says whether a missing key is created. With false, opening succeeds only
    // if closing the ring really wrote the key, and further down the same call proves that the key
    // is gone.
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Clipboard"_s, false));
    EXPECT_EQ(reg.ReadString(u"Contents3"_s), u"first line\r\nsecond\r\nthird"_s);
    CloseProductKey(reg);

    // With the option off the key goes at close, and the ring starts empty.
    KorvexOptions->SetSaveClipboard(false);
    hub->CloseClipboardRing();
    EXPECT_FALSE(OpenProductKey(reg, u"Config\\Clipboard"_s, false));
    CloseProductKey(reg);
}

TEST_F(TextPanelsTest, ExtendedCharactersInsertOnceAndEditTheTable)
{
    FreeExtendedChars();
    AddExtendedChar(QString(QChar(0xA0)), u"&nbsp"_s, u"no-break space"_s);
    AddExtendedChar(u"™"_s, u"<SUP>TM</SUP>"_s, u"trade mark"_s);
    // An entity stored without its semicolon gets one on insertion, while a code made of tags is
    // inserted as it is.
    EXPECT_EQ(TExtCharPanel::CodeToInsert(u"&nbsp"_s), u"&nbsp;"_s);
    EXPECT_EQ(TExtCharPanel::CodeToInsert(u"<SUP>TM</SUP>"_s), u"<SUP>TM</SUP>"_s);

    auto *host = new TToolPanel(&window);
    hub->BuildExtCharPanel(host);
    // The host needs a size and has to be shown so that the row has a real rectangle for the mouse
    // events below.
    host->setGeometry(0, 0, 400, 400);
    host->show();
    TExtCharPanel *panel = hub->ExtCharPanel();
    ASSERT_EQ(panel->lvExtChar->topLevelItemCount(), 2);
    panel->popExtendedPopup();
    EXPECT_FALSE(panel->popExtended->actions().first()->isEnabled()) << "no document";
    // Without a document the double-click has nothing to insert into and must simply do nothing.
    panel->lvExtCharDblClick();

    TKVDocument *doc = open(u"a b"_s, 1, 2);
    panel->lvExtChar->setCurrentItem(panel->lvExtChar->topLevelItem(0));
    const QPoint row = panel->lvExtChar->visualItemRect(panel->lvExtChar->topLevelItem(0)).center();
    // A click and then a double-click, as a user's mouse sends them. The selected space is
    // replaced by a single "&nbsp;", so the two events together insert only once.
    QTest::mouseClick(panel->lvExtChar->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(panel->lvExtChar->viewport(), Qt::LeftButton, {}, row);
    EXPECT_EQ(doc->GetText(), u"a&nbsp;b"_s);

    SetModalHook([](QDialog &dialog) {
        auto &form = static_cast<TfrmEditExtended &>(dialog);
        form.SetEntry(u"©"_s, u"&copy"_s, u"edited"_s);
        return true;
    });
    panel->spdExtEditClick();
    EXPECT_EQ(ExtendedChars()[0].Description, u"edited"_s);
    EXPECT_EQ(panel->lvExtChar->topLevelItem(0)->text(2), u"edited"_s);
    ASSERT_TRUE(SaveExtendedChars());
    EXPECT_TRUE(readAll(kv::programFile(u"extended.res"_s)).contains("\xC2\xA9\t&copy\tedited\r\n"));

    answer = idYes;
    panel->spdExtDeleteClick();
    // The first deletion leaves one row, and it is made current again so that the second deletion
    // has something to work on.
    panel->lvExtChar->setCurrentItem(panel->lvExtChar->topLevelItem(0));
    panel->spdExtDeleteClick();
    EXPECT_EQ(panel->lvExtChar->topLevelItemCount(), 0);
    EXPECT_TRUE(ExtendedChars().isEmpty());
    FreeExtendedChars();
}

TEST_F(TextPanelsTest, AMacroMadeFromAClipShowsTheMacroEditorWithTheNewMacro)
{
    hub->Macros()->AddCategory(u"Web"_s);
    hub->Macros()->AddMacro(hub->Macros()->Root()->child(0), u"Old"_s, u"o"_s, QString());
    hub->SaveMacroFile();
    auto *host = new TToolPanel(&window);
    hub->BuildClipboardPanel(host);
    TClipboardPanel *clips = hub->ClipboardPanel();
    hub->SetClip(2, u"<HR>"_s);
    clips->SelectRow(2);
    SetModalHook([](QDialog &dialog) {
        // The form must come up with the clip as its text before; the hook changes only the name,
        // so "<HR>" in the saved file comes from the slot.
        auto &form = static_cast<TfrmEditMacro &>(dialog);
        EXPECT_EQ(form.txtBefore->toPlainText(), u"<HR>"_s);
        form.txtMacroName->setText(u"Rule"_s);
        return true;
    });
    clips->popCreateAMacroClick();
    // The editor is built and shown, with the new macro selected in it.
    ASSERT_TRUE(built.contains(u"tpnlMacros"_s));
    EXPECT_TRUE(built[u"tpnlMacros"_s]->PanelVisible());
    ASSERT_NE(hub->MacroPanel(), nullptr);
    QStandardItem *rule = hub->Macros()->FindMacro(u"Rule"_s);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(hub->MacroPanel()->SelectedNode(), rule);
    EXPECT_TRUE(readAll(hub->MacroFile()).contains("}{Rule}}{{<HR>{{}}"));

    // A hidden editor is shown again for the next one, which joins the category selected there.
    built[u"tpnlMacros"_s]->SetPanelVisible(false);
    hub->MacroPanel()->SelectNode(hub->Macros()->Root()->child(0));
    SetModalHook([](QDialog &dialog) {
        static_cast<TfrmEditMacro &>(dialog).txtMacroName->setText(u"Font"_s);
        return true;
    });
    // Nothing is passed about the category: the macro joins the one selected in the editor, and
    // that selection counts even while the editor is hidden.
    QStandardItem *font = hub->CreateMacroInEditor(u"Font"_s, u"<FONT>"_s, u"</FONT>"_s);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(built[u"tpnlMacros"_s]->PanelVisible());
    EXPECT_EQ(font->parent(), hub->Macros()->Root()->child(0));
    EXPECT_EQ(hub->MacroPanel()->SelectedNode(), font);
}

TEST_F(TextPanelsTest, AToolbarTagGoesThroughTheTagsPanel)
{
    TKVDocument *doc = open(u"abc"_s, 0, 3);
    // The panel is made (hidden) for the button, and the element is selected there.
    hub->RunToolbarTag(u"b"_s);
    ASSERT_NE(hub->TagsPanel(), nullptr);
    // The panel is built for its tree alone; a toolbar button must not make it appear. The name is
    // given in small letters and still finds the element B.
    EXPECT_FALSE(built[u"tpnlTags"_s]->PanelVisible());
    EXPECT_EQ(hub->TagsPanel()->treeTags->currentItem(), hub->TagsPanel()->FindElementNode(u"B"_s));
    EXPECT_EQ(doc->GetText(), u"<B>abc</B>"_s);

    // An element opened in the tree still gives the tag its caption shows, and stays open; a
    // button of an element the panel hides still inserts it.
    THTMLTagsPanel *tags = hub->TagsPanel();
    QTreeWidgetItem *br = tags->FindElementNode(u"BR"_s);
    br->setExpanded(true);
    // An empty range at the start, so each new tag stands in front of the earlier ones and the
    // expected text shows the order of the calls backwards.
    editor->SetRange(0, 0);
    hub->RunToolbarTag(u"br"_s);
    EXPECT_EQ(doc->GetText(), u"<BR><B>abc</B>"_s);
    EXPECT_TRUE(br->isExpanded());
    hub->HideTag(u"I"_s);
    ASSERT_EQ(tags->FindElementNode(u"I"_s), nullptr);
    editor->SetRange(0, 0);
    hub->RunToolbarTag(u"i"_s);
    // The button works without a node in the tree, and an empty selection still gets both the
    // start and the end tag.
    EXPECT_EQ(doc->GetText(), u"<I></I><BR><B>abc</B>"_s);
}

TEST_F(TextPanelsTest, ADeletedMacroLeavesTheUserToolbars)
{
    TKorvexReg reg;
    // Toolbars count from 1 and buttons from 0. The one reg object moves to another key with each
    // call, so TotalButtons has to be written before the first button is.
    auto button = [&](int bar, int m, const QString &caption, const QString &type) {
        ASSERT_TRUE(OpenProductKey(reg, u"Config\\Toolbars\\Toolbar%1\\Button%2"_s.arg(bar).arg(m), true));
        reg.WriteString(u"Caption"_s, caption);
        reg.WriteString(u"Type"_s, type);
    };
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Toolbars"_s, true));
    reg.WriteInteger(u"TotalToolbars"_s, 1);
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Toolbars\\Toolbar1"_s, true));
    reg.WriteInteger(u"TotalButtons"_s, 3);
    button(1, 0, u"Undo"_s, u"Defined"_s);
    button(1, 1, u"{Bold}"_s, u"Macro"_s);
    button(1, 2, u"B"_s, u"TAGS"_s);
    CloseProductKey(reg);

    // The name is passed without braces although the button's caption holds them. The result tells
    // whether a button was removed, so the same call at the end gives false.
    EXPECT_TRUE(TTextPanels::RemoveMacroFromToolbars(u"Bold"_s));
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Toolbars\\Toolbar1"_s, false));
    // The default of -1 makes a missing value fail the check instead of passing for a count.
    EXPECT_EQ(ReadSettingInteger(reg, u"TotalButtons"_s, -1), 2);
    // The buttons behind the removed one move up: B was Button2 and is now Button1, the count
    // falls from 3 to 2 and no Button2 key remains.
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Toolbars\\Toolbar1\\Button1"_s, false));
    EXPECT_EQ(ReadSettingString(reg, u"Caption"_s), u"B"_s);
    EXPECT_EQ(ReadSettingString(reg, u"Type"_s), u"TAGS"_s);
    EXPECT_FALSE(OpenProductKey(reg, u"Config\\Toolbars\\Toolbar1\\Button2"_s, false));
    CloseProductKey(reg);
    EXPECT_FALSE(TTextPanels::RemoveMacroFromToolbars(u"Bold"_s));
}

} // namespace
