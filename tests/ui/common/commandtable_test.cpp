/*
 * Checks the table of menu commands and what is made from it: the menus and actions, the list of
 * program keys and the rules that enable commands. Some tests walk the rows as plain data; others
 * build real menus and look up the results by object name, so a row's Name ties together the
 * table, the QAction or QMenu and the owner's slot. Tests that need widgets create their own menu
 * bar and owner, so the table and key list are all they share.
 */
#include "ui/common/commandtable.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(CommandTable, NamesAndShortcutsAreUniqueAndMenusExistBeforeTheirItems)
{
    // menus holds only the menus met so far in the walk, so the parent check tests order as well
    // as existence: a row placed above its own menu fails.
    QSet<QString> names, menus, keys;
    for (const TCommandDef &row : kv::ui::commandTable()) {
        const QString name = QString::fromLatin1(row.Name);
        EXPECT_FALSE(names.contains(name)) << "listed twice: " << row.Name;
        names.insert(name);
        const QString parent = QString::fromLatin1(row.Parent);
        EXPECT_TRUE(parent.isEmpty() || menus.contains(parent)) << row.Name << " sits in " << row.Parent;
        if (row.Kind == TCommandKind::Menu)
            menus.insert(name);
        // Rows that are not commands have only their name and parent checked; a top-level menu may
        // have an empty parent, a command may not.
        if (row.Kind != TCommandKind::Command)
            continue;
        EXPECT_FALSE(parent.isEmpty()) << row.Name << " has no menu";
        // 0 is a real picture (mnuFileNew has it), so the lower bound lies one below it; 135 is
        // the index of mnuEditAccessibility.
        EXPECT_GE(row.Glyph, -1);
        EXPECT_LE(row.Glyph, 135);
        // Shortcut is dereferenced here, so a row without one holds an empty string, not a null
        // pointer.
        if (*row.Shortcut) {
            const QKeySequence key(QString::fromLatin1(row.Shortcut), QKeySequence::PortableText);
            EXPECT_FALSE(key.isEmpty()) << row.Name << ": " << row.Shortcut;
            // Comparing the parsed key instead of the table's text catches one key spelled two
            // ways, such as Ctrl+Shift+A and Shift+Ctrl+A.
            const QString text = key.toString(QKeySequence::PortableText);
            EXPECT_FALSE(keys.contains(text)) << "shortcut used twice: " << row.Shortcut;
            keys.insert(text);
        }
    }
    EXPECT_EQ(kv::ui::findCommand(u"mnuFileOpen"_s)->Glyph, 1);
    // The lookup is case-sensitive, and a miss gives nullptr.
    EXPECT_EQ(kv::ui::findCommand(u"mnufileopen"_s), nullptr);
}

// The main menu's pictures: the items and submenus that carry one, with its index in the strip.
TEST(CommandTable, MenuItemsCarryTheirPictures)
{
    // These indexes repeat the table's Glyph values on purpose, so a picture changed there has to
    // be changed here too.
    const std::pair<const char *, int> pictures[] = {
        {"mnuFileNew", 0},          {"mnuFileOpen", 1},         {"mnuFileOpenWebsite", 2},  {"mnuFileOpenRemote", 3},
        {"mnuFileSave", 4},         {"mnuFileSaveRemote", 5},   {"mnuFileSaveAs", 6},       {"mnuFileSaveAll", 7},
        {"mnuFileCloseWebsite", 8}, {"mnuFilePreview", 9},      {"mnuFilePrint", 10},       {"mnuEditUndo", 80},
        {"mnuEditRedo", 79},        {"mnuEditCut", 13},         {"mnuEditCopy", 14},        {"mnuEditPaste", 15},
        {"mnuEditFind", 16},        {"mnuEditReplace", 17},     {"mnuEditSpell", 18},       {"mnuEditThesaurus", 19},
        {"mnuEditPreferences", 20}, {"mnuEditAccessibility", 135}, {"mnuViewToolbars", 21}, {"mnuViewResMan", 22},
        {"mnuViewRMLocal", 27},     {"mnuViewRMInternet", 28},  {"mnuViewRMPexor", 29},     {"mnuViewRMTkits", 34},
        {"mnuViewRMNetscape", 36},  {"mnuViewPexor", 119},      {"mnuHelpContents", 59},    {"mnuHelpAbout", 61},
    };
    QMenuBar bar;
    // A plain QObject has none of the handler slots, which is enough here because no action is
    // triggered.
    QObject owner;
    kv::ui::buildMenus(&bar, &owner);
    for (const auto &[name, glyph] : pictures) {
        const TCommandDef *row = kv::ui::findCommand(QString::fromLatin1(name));
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->Glyph, glyph) << name;
        // A submenu shows it on the item that opens it.
        if (row->Kind == TCommandKind::Menu) {
            // findChild searches every level below the bar, so a submenu nested in another menu is
            // found as well.
            const auto *menu = bar.findChild<QMenu *>(QString::fromLatin1(name));
            ASSERT_NE(menu, nullptr) << name;
            EXPECT_FALSE(menu->menuAction()->icon().isNull()) << name;
        }
    }
}

// Each menu, the menu bar among them, gives a letter to one item only: Alt+O and V reach Format >
// Convert every time. Pairs whose two captions are both fixed as they stand keep their letter; the
// menu then cycles between the two.
TEST(CommandTable, EveryMenuGivesEachAccessKeyOnce)
{
    // Each pair is a set, so it matches whichever caption comes first in the table. Two items with
    // the same caption collapse to a set of one, which is not listed and fails.
    const QSet<QSet<QString>> shared = {{u"&Heading"_s, u"Dynamic &HTML Animation..."_s},
                                        {u"Target I&D..."_s, u"&Date && Time"_s},
                                        {u"HTML &Tags"_s, u"&Trelkitz"_s}};
    QHash<QString, QString> taken; // menu and key -> caption
    for (const TCommandDef &row : kv::ui::commandTable()) {
        if (row.Kind != TCommandKind::Command && row.Kind != TCommandKind::Menu)
            continue;
        const QString menu = QString::fromLatin1(row.Parent);
        const QString caption = QString::fromUtf8(row.Caption);
        // mnemonic() turns the marked letter into an Alt key and takes && as a literal ampersand:
        // "Target I&D..." and "&Date && Time" both give alt+d, which is why that pair is listed
        // above.
        const QString key = QKeySequence::mnemonic(caption).toString(QKeySequence::PortableText).toLower();
        if (key.isEmpty())
            continue; // no access key
        // The menu's name is part of the slot, so a letter may recur in different menus. Top-level
        // rows have an empty parent and so compete with each other as the menu bar.
        const QString slot = menu + u'/' + key;
        // The first caption stays in the hash, so a third item on the same letter is compared with
        // the first and needs a listed pair of its own.
        if (const auto it = taken.constFind(slot); it != taken.cend())
            EXPECT_TRUE(shared.contains({*it, caption}))
                << (menu.isEmpty() ? "the menu bar" : menu.toStdString()) << ": \"" << it->toStdString() << "\" and \""
                << caption.toStdString() << "\"";
        else
            taken.insert(slot, caption);
    }
}

// The program's keys: each owned once, the menus' letters among them, every command's shortcut
// there with its caption as the owner.
TEST(CommandTable, EveryKeyOfTheProgramHasOneOwner)
{
    QHash<QString, QString> owners; // key -> owner
    // The loop has to bind by reference: the owner lookup below is compared by address, so
    // programKeys() must hand out the same stored entries that programKeyOwner() points into.
    for (const kv::ui::TProgramKey &key : kv::ui::programKeys()) {
        ASSERT_FALSE(key.Key.isEmpty()) << key.Command.toStdString();
        const QString text = key.Key.toString(QKeySequence::PortableText);
        EXPECT_FALSE(owners.contains(text)) << text.toStdString() << ": " << owners.value(text).toStdString() << " and "
                                            << key.Owner.toStdString();
        owners.insert(text, key.Owner);
        EXPECT_EQ(kv::ui::programKeyOwner(key.Key), &key);
    }
    EXPECT_EQ(owners.value(u"Ctrl+Q"_s), u"Exit"_s);
    EXPECT_EQ(owners.value(u"Ctrl+H"_s), u"Replace"_s);
    EXPECT_EQ(owners.value(u"Alt+O"_s), u"Format Menu"_s);
    EXPECT_EQ(owners.value(u"Alt+T"_s), u"Trelkitz Menu"_s);
    EXPECT_EQ(owners.value(u"Alt+S"_s), u"Tools Menu"_s);
    EXPECT_EQ(owners.value(u"Ctrl+7"_s), u"Go to Bookmark"_s);
    // Ctrl+R must stay without an owner.
    EXPECT_FALSE(owners.contains(u"Ctrl+R"_s));
    // Qt has separate codes for Return and the keypad's Enter, so the lookup has to treat them as
    // one for Shift+Enter to find its owner.
    EXPECT_EQ(kv::ui::programKeyOwner(QKeySequence(Qt::SHIFT | Qt::Key_Enter))->Owner, u"Insert Break"_s)
        << "Enter and Return are one key";
    for (const TCommandDef &row : kv::ui::commandTable()) {
        if (row.Kind == TCommandKind::Command && *row.Shortcut) {
            // Both sides use the normalised key text. A shortcut missing from the key list yields
            // an empty owner, which does not match the caption.
            EXPECT_EQ(owners.value(QKeySequence(QString::fromLatin1(row.Shortcut)).toString(QKeySequence::PortableText)),
                      kv::ui::plainCaption(QString::fromUtf8(row.Caption)))
                << row.Name;
        }
    }
    // The plain caption loses leading spaces, the access-key mark and the trailing dots, while &&
    // becomes a single ampersand.
    EXPECT_EQ(kv::ui::plainCaption(u"  &Trelkitz"_s), u"Trelkitz"_s);
    EXPECT_EQ(kv::ui::plainCaption(u"&Date && Time"_s), u"Date & Time"_s);
    EXPECT_EQ(kv::ui::plainCaption(u"Save &As..."_s), u"Save As"_s);
}

TEST(CommandTable, EnabledRules)
{
    TCommandState none;
    TCommandState doc;
    doc.DocumentOpen = true;
    // Takes the state by value, so none and doc stay unchanged and each case differs from its base
    // by one flag.
    auto with = [](TCommandState s, bool TCommandState::*flag) {
        s.*flag = true;
        return s;
    };
    struct Case {
        TCommandEnable rule;
        TCommandState state;
        bool enabled;
    };
    // Save needs an open document that is also untitled or modified, so Modified alone fails.
    // Selection and HTMLDocument likewise fail on their flag without a document, whereas
    // PreviewVariant needs only its flag. The CanRedo case sets CanUndo to show that the two are
    // not mixed up.
    const Case cases[] = {
        {TCommandEnable::Always, none, true},
        {TCommandEnable::Document, none, false},
        {TCommandEnable::Document, doc, true},
        {TCommandEnable::Save, doc, false},          // saved and unmodified
        {TCommandEnable::Save, with(doc, &TCommandState::Untitled), true},
        {TCommandEnable::Save, with(doc, &TCommandState::Modified), true},
        {TCommandEnable::Save, with(none, &TCommandState::Modified), false},
        {TCommandEnable::Selection, with(doc, &TCommandState::HasSelection), true},
        {TCommandEnable::Selection, with(none, &TCommandState::HasSelection), false},
        {TCommandEnable::Clipboard, doc, false},
        {TCommandEnable::Clipboard, with(doc, &TCommandState::ClipboardHasText), true},
        {TCommandEnable::CanUndo, with(doc, &TCommandState::CanUndo), true},
        {TCommandEnable::CanRedo, with(doc, &TCommandState::CanUndo), false},
        {TCommandEnable::HTMLDocument, with(none, &TCommandState::HTMLDocument), false},
        {TCommandEnable::PreviewVariant, with(none, &TCommandState::PreviewVariant), true},
        {TCommandEnable::WebSiteOpen, doc, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kv::ui::commandEnabled(c.rule, c.state), c.enabled) << int(c.rule);
}

// Q_OBJECT in a .cpp file needs the .moc include at the end, or the class has no meta-object code
// to link.
class Owner : public QObject {
    Q_OBJECT
public:
    int exits = 0;
public Q_SLOTS:
    // The slot's name is the row's Name plus "Click"; the menus find it by that name, so renaming
    // it breaks the connection.
    void mnuFileExitClick() { ++exits; }
};

TEST(CommandTable, MenusRunTheOwnersHandlersAndFollowTheState)
{
    Owner owner;
    QMenuBar bar;
    kv::ui::buildMenus(&bar, &owner);
    // Actions are looked up under the owner, whereas the menus are found under the bar.
    auto *exit = owner.findChild<QAction *>(u"mnuFileExit"_s);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->shortcut(), QKeySequence(u"Ctrl+Q"_s));
    exit->trigger();
    EXPECT_EQ(owner.exits, 1);
    owner.findChild<QAction *>(u"mnuFileOpen"_s)->trigger(); // no handler: nothing happens

    auto *save = owner.findChild<QAction *>(u"mnuFileSave"_s);
    TCommandState state;
    kv::ui::updateCommandActions(&owner, state);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(exit->isEnabled());
    // Actions do not watch the state, so each change needs another updateCommandActions call. Both
    // flags are set because Save requires more than an open document.
    state.DocumentOpen = state.Untitled = true;
    kv::ui::updateCommandActions(&owner, state);
    EXPECT_TRUE(save->isEnabled());
}

} // namespace

#include "commandtable_test.moc"
