// The toolbar manager, the tab toolbar and the colour swatches on a real main window (offscreen):
// the default definitions in the store, the toolbars built from them, user toolbars with tag and
// macro buttons, Restore Default Settings, View > Toolbars and the tabs kept in the store.

#include "app/colourtoolbar.h"
#include "app/initialise.h"
#include "app/maintoolbars.h"
#include "app/mainwindow.h"
#include "app/tabtoolbar.h"
#include "app/toolbarmanager.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/preferences/childform.h"
#include "ui/preferences/toolbarcustomise.h"
#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/widgets/dock97.h"
#include "ui/widgets/toolbarbutton97.h"
#include "ui/widgets/toolpanel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::app;

namespace {

// --- the data tables and the small rules ------------------------------------------------------

TEST(ToolbarData, EverySlotButSixtySixIsDefinedOnceAndEveryKeyIsUnique)
{
    QSet<int> slots;
    QSet<QString> keys;
    for (const ToolbarButtonKey &k : toolbarButtonKeys()) {
        if (*k.Key) {
            EXPECT_FALSE(keys.contains(QString::fromLatin1(k.Key))) << k.Key;
            keys.insert(QString::fromLatin1(k.Key));
        }
        if (k.Slot < 0) {
            EXPECT_TRUE(*k.Controls) << k.Key;
            continue;
        }
        EXPECT_LT(k.Slot, ButtonSlotCount);
        EXPECT_FALSE(slots.contains(k.Slot)) << k.Slot;
        slots.insert(k.Slot);
    }
    EXPECT_EQ(slots.size(), 85);
    EXPECT_FALSE(slots.contains(66));
    // Keys compare exactly.
    EXPECT_NE(findToolbarButtonKey(u"Save"_s), nullptr);
    EXPECT_EQ(findToolbarButtonKey(u"save"_s), nullptr);
    EXPECT_EQ(findToolbarButtonKey(QString()), nullptr);
}

TEST(ToolbarData, TheNineDefaultsHaveTheirButtonCountsAndOnlyKnownKeys)
{
    const QList<int> counts = {21, 16, 14, 19, 14, 4, 5, 4, 13};
    ASSERT_EQ(defaultToolbars().size(), 9);
    for (int i = 0; i < 9; ++i) {
        const DefaultToolbar &bar = defaultToolbars()[i];
        EXPECT_EQ(bar.N, i + 1);
        EXPECT_EQ(bar.Buttons.size(), counts[i]) << bar.Caption;
        for (const QString &key : bar.Buttons)
            EXPECT_TRUE(key == u"-"_s || findToolbarButtonKey(key)) << key;
    }
}

TEST(ToolbarData, TagAndMacroButtonsAreCaptionedAndSizedByTheirNames)
{
    struct Row {
        bool macro;
        QString stored, caption, hint;
        int width;
    };
    const Row rows[] = {
        {false, u"B"_s, u"<B>"_s, u"B"_s, 35},
        {false, u"DIV"_s, u"<DIV>"_s, u"DIV"_s, 35},
        {false, u"STRONG"_s, u"<STR..>"_s, u"STRONG"_s, 45},
        {true, u"{Header}"_s, u"{Hea..}"_s, u"Header"_s, 45},
        {true, u"{Top}"_s, u"{Top}"_s, u"Top"_s, 35},
    };
    for (const Row &r : rows) {
        const UserButtonLook look = r.macro ? macroButtonLook(r.stored) : tagButtonLook(r.stored);
        EXPECT_EQ(look.Caption, r.caption) << r.stored;
        EXPECT_EQ(look.Width, r.width) << r.stored;
        EXPECT_EQ(look.Hint, r.hint) << r.stored;
    }
}

TEST(ToolbarData, CaptionsEndAtTheFirstBlankAndOnlySomeDockPosTextsApply)
{
    EXPECT_EQ(captionToFirstBlank(u"Form Toolbar"_s), u"Form"_s);
    EXPECT_EQ(captionToFirstBlank(u"File"_s), u"File"_s);
    const std::pair<QString, bool> rows[] = {{u"-1"_s, false}, {QString(), false}, {u"0"_s, true}, {u"12"_s, true}, {u"-"_s, false}};
    for (const auto &[text, applies] : rows)
        EXPECT_EQ(dockPosTextApplies(text), applies) << text;
}

// A hint names the key the program has for the button's command, not the one its text claims.
TEST(ToolbarData, HintsNameTheKeysTheProgramHas)
{
    const struct {
        const char *hint, *command, *shown;
    } cases[] = {
        {"Replace (Ctrl+R)|Searches for and replace text in the document.", "mnuEditReplace",
         "Replace (Ctrl+H)|Searches for and replace text in the document."},
        {"Font (F2)|Alters selected text's font.", "mnuFormatFont", "Font|Alters selected text's font."},
        {"Bold (Ctrl+B)|Sets the selected text bold (toggle).", "mnuFormatBold", "Bold (Ctrl+B)|Sets the selected text bold (toggle)."},
        {"External Preview (F9)|Previews the document in an external browser.", "buttPreview",
         "External Preview (F9)|Previews the document in an external browser."},
        {"Insert Break (Shift+Enter)|Inserts a Break tag.", "buttBreak", "Insert Break (Shift+Enter)|Inserts a Break tag."},
        {"Print|Prints the current document.", "mnuFilePrint", "Print|Prints the current document."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hintWithProgramKey(QString::fromUtf8(c.hint), QString::fromLatin1(c.command)), QString::fromUtf8(c.shown))
            << c.hint;
}

TEST(ColourSwatchData, HintsAndStoredColoursFollowTheStoreForm)
{
    EXPECT_EQ(swatchHint(QColor(255, 0, 0)), u"#FF0000"_s);
    EXPECT_EQ(swatchHint(QColor(0x12, 0xAB, 0x0C)), u"#12AB0C"_s);
    ASSERT_TRUE(storedSwatchColour(u"255"_s));
    EXPECT_EQ(*storedSwatchColour(u"255"_s), QColor(255, 0, 0));
    EXPECT_EQ(*storedSwatchColour(u"16711680"_s), QColor(0, 0, 255));
    EXPECT_FALSE(storedSwatchColour(u"red"_s));
    EXPECT_EQ(storedSwatchText(QColor(0, 0, 255)), u"16711680"_s);
    EXPECT_EQ(defaultSwatchColours().size(), 16);
}

// --- on a main window -------------------------------------------------------------------------

class ToolbarWindowTest : public ::testing::Test {
protected:
    void SetUp() override { InitialiseApplication({}); }
    void TearDown() override
    {
        FinaliseApplication();
        kv::FreeGateway();
    }
    static QString value(const QString &key, const QString &name)
    {
        TKorvexReg reg;
        if (!OpenProductKey(reg, key, false))
            return u"<no key>"_s;
        const std::optional<kv::RegValue> v = reg.ReadValue(name);
        return v ? RegValueAsText(*v) : u"<none>"_s;
    }
    static bool keyExists(const QString &key)
    {
        TKorvexReg reg;
        return OpenProductKey(reg, key, false);
    }
    static QStringList captions(TToolbarManager *m)
    {
        QStringList out;
        for (TToolbar97 *bar : m->UserToolbars())
            out << bar->Caption();
        return out;
    }
    static QStringList tabTexts(QTabBar *tabs)
    {
        QStringList out;
        for (int i = 0; i < tabs->count(); ++i)
            out << tabs->tabText(i);
        return out;
    }
    kvtest::ScopedKorvexHome home;
};

TEST_F(ToolbarWindowTest, TheFirstRunWritesTheNineDefinitionsAndBuildsTheirToolbars)
{
    TfrmMain window;
    TToolbarManager *m = TToolbarManager::of(&window);
    ASSERT_NE(m, nullptr);
    // Creation on the first run writes the button lists only and builds nothing.
    EXPECT_EQ(value(u"Config\\Toolbars"_s, u"TotalToolbars"_s), u"9"_s);
    EXPECT_EQ(value(u"Config\\Toolbars\\Toolbar1"_s, u"Caption"_s), u"<none>"_s);
    EXPECT_TRUE(m->UserToolbars().isEmpty());

    secondStageToolbars(&window, true);
    const QList<int> counts = {21, 16, 14, 19, 14, 4, 5, 4, 13};
    for (int n = 1; n <= 9; ++n) {
        const QString key = u"Config\\Toolbars\\Toolbar"_s + QString::number(n);
        EXPECT_EQ(value(key, u"TotalButtons"_s), QString::number(counts[n - 1])) << n;
        EXPECT_EQ(value(key, u"Caption"_s), defaultToolbars()[n - 1].Caption) << n;
        // The definition and the layout saved after the rebuild share their values.
        EXPECT_EQ(value(key, u"DockedTo"_s), defaultToolbars()[n - 1].DockedTo) << n;
        EXPECT_EQ(value(key, u"Rev"_s), u"2"_s) << n;
    }
    EXPECT_EQ(value(u"Config\\Toolbars\\Toolbar2"_s, u"DockRow"_s), u"1"_s);
    EXPECT_EQ(value(u"Config\\Toolbars\\Toolbar1\\Button3"_s, u"Type"_s), u"SEP"_s);
    EXPECT_EQ(value(u"Config\\Toolbars\\Toolbar1\\Button3"_s, u"Caption"_s), u"<none>"_s);
    EXPECT_EQ(value(u"Config\\Toolbars\\ToolbarColors"_s, u"DockedTo"_s), u"dockToolbar"_s);
    EXPECT_EQ(value(u"Config\\Toolbars\\ToolbarPartners"_s, u"Visible"_s), u"0"_s);

    EXPECT_EQ(captions(m), (QStringList{u"File"_s, u"Edit"_s, u"Insert"_s, u"Format"_s, u"Navigation"_s, u"View"_s,
                                        u"Table"_s, u"Frame"_s, u"Form"_s}));
    auto *top = window.findChild<TDock97 *>(u"d97Top"_s);
    TToolbar97 *file = m->UserToolbars()[0];
    TToolbar97 *edit = m->UserToolbars()[1];
    EXPECT_EQ(file->DockedTo(), top);
    EXPECT_EQ(file->DockRow(), 0);
    EXPECT_EQ(edit->DockedTo(), top);
    EXPECT_EQ(edit->DockRow(), 1);
    // The File toolbar: the slot buttons (form controls that do not exist are left out) and its
    // separators, each button 23 by 22 with its slot.
    int buttons = 0;
    for (auto *b : file->findChildren<TToolbarButton97 *>()) {
        ++buttons;
        EXPECT_EQ(b->size(), QSize(23, 22));
        EXPECT_TRUE(b->property("kvSlot").isValid());
    }
    EXPECT_EQ(buttons, 14);
    EXPECT_EQ(file->findChildren<TToolbarSep97 *>().size(), 6);
    // The slot refers to the live button: the command states reach it.
    ASSERT_NE(ButtonSlot(6), nullptr);
    EXPECT_TRUE(ButtonSlot(6)->Button);

    // The tab toolbar holds the six toolbars docked there and the colour toolbar; the first shows.
    TTabToolbar *tabs = m->TabToolbar();
    EXPECT_EQ(tabTexts(tabs->Tabs()), (QStringList{u"Insert"_s, u"Format"_s, u"Navigation"_s, u"Table"_s, u"Frame"_s,
                                                   u"Form"_s, u"Custom Colors"_s}));
    EXPECT_EQ(tabs->Tabs()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(tabs->Tabs()->currentIndex(), 0);
    for (int i = 0; i < tabs->Tabs()->count(); ++i) {
        TToolbar97 *bar = tabs->TabbedToolbars()[i];
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->ToolWindowVisible(), i == 0) << bar->Caption();
        // Only the shown toolbar keeps its glyphs.
        for (auto *b : bar->findChildren<TToolbarButton97 *>()) {
            if (b->property("kvSlot").isValid()) {
                EXPECT_EQ(b->Glyph().isNull(), i != 0) << bar->Caption();
            }
        }
        EXPECT_TRUE(m->IsToolbarShown(bar));
    }
    EXPECT_TRUE(tabs->HintLabel()->isHidden());
}

// A stored toolbar holds the same form controls as the first run's: the New button's drop-down sits
// on the File toolbar at every start, not beside the document tabs.
TEST_F(ToolbarWindowTest, AStoredToolbarTakesTheFormControlsTheFirstRunPlaced)
{
    {
        TfrmMain window;
        secondStageToolbars(&window, true);
        auto *control = window.findChild<QWidget *>(u"buttNewTemplate"_s);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget(), TToolbarManager::of(&window)->UserToolbars().value(0));
        KorvexOptions->SetWelcomeMessageShown(true);
        TToolbarManager::of(&window)->SaveToolbarLayout();
    }
    TfrmMain window;
    auto *control = window.findChild<QWidget *>(u"buttNewTemplate"_s);
    ASSERT_NE(control, nullptr);
    ASSERT_FALSE(TToolbarManager::of(&window)->UserToolbars().isEmpty());
    EXPECT_EQ(control->parentWidget(), TToolbarManager::of(&window)->UserToolbars().value(0));
    auto *spin = window.findChild<QWidget *>(u"spinLineNo"_s);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->parentWidget(), TToolbarManager::of(&window)->UserToolbars().value(4));
}

// The navigation controls are the window's own: hidden until a toolbar holds their keys, then all of
// them on the "Navigation" toolbar (the line box's spin arrows too), and no other bar of their own.
TEST_F(ToolbarWindowTest, TheNavigationToolbarHoldsEveryNavigationControl)
{
    const QStringList controls = {u"paintBookmarks"_s, u"cmbBookMark"_s,    u"paintLineNumber"_s, u"editLineNo"_s,
                                  u"spinLineNo"_s,     u"btnPreviousTag"_s, u"paintTag"_s,        u"btnNextTag"_s,
                                  u"btnPreviousError"_s, u"paintError"_s,   u"btnNextError"_s};
    TfrmMain window;
    for (const QString &name : controls) {
        auto *control = window.findChild<QWidget *>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->isHidden()) << name;
    }
    secondStageToolbars(&window, true);
    TToolbarManager *m = TToolbarManager::of(&window);
    TToolbar97 *navigation = m->UserToolbars().value(4);
    ASSERT_NE(navigation, nullptr);
    ASSERT_EQ(navigation->Caption(), u"Navigation"_s);
    for (const QString &name : controls) {
        auto *control = window.findChild<QWidget *>(name);
        EXPECT_EQ(control->parentWidget(), navigation) << name;
        EXPECT_FALSE(control->isHidden()) << name;
    }
    const QList<TToolbar97 *> users = m->UserToolbars();
    const QStringList fixed = {u"ToolbarConstant"_s, u"ToolbarColors"_s, u"ToolbarPartners"_s};
    for (TToolbar97 *bar : window.findChildren<TToolbar97 *>())
        EXPECT_TRUE(users.contains(bar) || fixed.contains(bar->objectName())) << bar->objectName().toStdString();

    // The spin's arrows step the caret of the open document a line up and down.
    const QString file = home.path() + u"/lines.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(file, "l1\nl2\nl3\nl4"));
    ASSERT_TRUE(window.OpenDocumentFile(file));
    window.MDI()->Active()->SetSelection(6, 0);
    auto *up = window.findChild<QToolButton *>(u"spinLineNoUp"_s);
    auto *down = window.findChild<QToolButton *>(u"spinLineNoDown"_s);
    ASSERT_TRUE(up && down);
    ASSERT_TRUE(up->isEnabled());
    up->click();
    EXPECT_EQ(window.MDI()->Active()->GetSelStart(), 3);
    down->click();
    down->click();
    EXPECT_EQ(window.MDI()->Active()->GetSelStart(), 9);
}

TEST_F(ToolbarWindowTest, UserToolbarsShowTagAndMacroButtonsAndRestoreDefaultsRemovesThem)
{
    TfrmMain window;
    TToolbarManager *m = TToolbarManager::of(&window);
    secondStageToolbars(&window, true);
    {
        // A tenth definition: a tag button, a macro button, an unknown key and a separator.
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, u"Config\\Toolbars"_s, false));
        reg.WriteInteger(u"TotalToolbars"_s, 10);
        const QString key = u"Config\\Toolbars\\Toolbar10"_s;
        ASSERT_TRUE(OpenProductKey(reg, key, true));
        reg.WriteString(u"Caption"_s, u"My Tags"_s);
        reg.WriteString(u"DockedTo"_s, u"d97Top"_s);
        reg.WriteString(u"DockRow"_s, u"x"_s);
        reg.WriteString(u"DockPos"_s, u"-1"_s);
        reg.WriteInteger(u"TotalButtons"_s, 4);
        const std::pair<QString, QString> buttons[] = {
            {u"TAGS"_s, u"STRONG"_s}, {u"Macro"_s, u"{Header}"_s}, {u"Defined"_s, u"NoSuchKey"_s}, {u"SEP"_s, QString()}};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(OpenProductKey(reg, key + u"\\Button"_s + QString::number(i), true));
            reg.WriteString(u"Type"_s, buttons[i].first);
            if (!buttons[i].second.isEmpty())
                reg.WriteString(u"Caption"_s, buttons[i].second);
        }
        CloseProductKey(reg);
    }
    m->DestroyToolbars();
    m->LoadToolbarLayout();
    ASSERT_EQ(m->UserToolbars().size(), 10);
    TToolbar97 *mine = m->UserToolbars().last();
    EXPECT_EQ(mine->Caption(), u"My"_s);
    EXPECT_EQ(mine->objectName(), u"Toolbar10"_s);
    EXPECT_EQ(mine->DockedTo(), window.findChild<TDock97 *>(u"d97Top"_s));
    QStringList clicked;
    m->OnTagButton = [&](const QString &t) { clicked << u"tag "_s + t; };
    m->OnMacroButton = [&](const QString &t) { clicked << u"macro "_s + t; };
    const QList<TToolbarButton97 *> buttons = mine->findChildren<TToolbarButton97 *>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->Caption(), u"<STR..>"_s);
    EXPECT_EQ(buttons[0]->width(), 45);
    EXPECT_EQ(buttons[1]->Caption(), u"{Hea..}"_s);
    EXPECT_EQ(buttons[1]->width(), 45);
    EXPECT_EQ(buttons[1]->toolTip(), u"Header"_s);
    for (auto *b : buttons)
        b->OnClick(b);
    EXPECT_EQ(clicked, (QStringList{u"tag STRONG"_s, u"macro Header"_s}));

    // View > Toolbars lists it by its caption up to the blank, ticked.
    m->mnuViewClick();
    QMenu *menu = m->ViewToolbarsMenu();
    ASSERT_NE(menu, nullptr);
    QAction *item = menu->findChild<QAction *>(u"popMy"_s);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    EXPECT_NE(menu->findChild<QAction *>(u"popForm"_s), nullptr);
    EXPECT_NE(menu->findChild<QAction *>(u"poprestore"_s), nullptr);
    // Unticking it hides the toolbar.
    item->trigger();
    EXPECT_FALSE(mine->ToolWindowVisible());

    // Restore Default Settings answered No changes nothing; Yes removes the tenth definition.
    QStringList asked;
    int answer = idNo;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return answer;
    });
    EXPECT_FALSE(m->RestoreDefaultToolbars(true));
    EXPECT_EQ(m->UserToolbars().size(), 10);
    EXPECT_TRUE(keyExists(u"Config\\Toolbars\\Toolbar10"_s));
    answer = idYes;
    EXPECT_TRUE(m->RestoreDefaultToolbars(true));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(u"Are you sure you want to restore all Toolbars"_s));
    EXPECT_EQ(m->UserToolbars().size(), 9);
    EXPECT_FALSE(keyExists(u"Config\\Toolbars\\Toolbar10"_s));
    EXPECT_EQ(value(u"Config\\Toolbars"_s, u"TotalToolbars"_s), u"9"_s);

    // Customize...: a new toolbar "Mine" with Undo, then OK, rebuilds the toolbars with it; Cancel
    // leaves them as they were.
    const auto previousQuestion = TfrmChild::SetTextQuestion(
        [](const QString &, const QString &) -> std::optional<QString> { return u"Mine"_s; });
    int result = QDialog::Accepted;
    const auto previousHook = kv::preferences::SetCustomiseHook([&](TfrmCustomise *dialog) {
        EXPECT_EQ(dialog->lstToolbars->count(), 9);
        dialog->btnNewClick();
        EXPECT_TRUE(dialog->AddEntry({u"Undo"_s, u"Defined"_s}));
        return result;
    });
    result = QDialog::Rejected;
    m->CustomClick();
    EXPECT_EQ(m->UserToolbars().size(), 9);
    EXPECT_EQ(value(u"Config\\Toolbars"_s, u"TotalToolbars"_s), u"9"_s);
    result = QDialog::Accepted;
    m->CustomClick();
    ASSERT_EQ(m->UserToolbars().size(), 10);
    EXPECT_EQ(m->UserToolbars().last()->Caption(), u"Mine"_s);
    EXPECT_FALSE(m->UserToolbars().last()->findChildren<TToolbarButton97 *>().isEmpty());
    kv::preferences::SetCustomiseHook(previousHook);
    TfrmChild::SetTextQuestion(previousQuestion);
}

TEST_F(ToolbarWindowTest, TheTabsFollowTheToolbarsAndComeBackFromTheStore)
{
    TfrmMain window;
    TToolbarManager *m = TToolbarManager::of(&window);
    secondStageToolbars(&window, true);
    TTabToolbar *tabs = m->TabToolbar();
    auto *top = window.findChild<TDock97 *>(u"d97Top"_s);

    // Selecting a tab shows its toolbar alone.
    tabs->Tabs()->setCurrentIndex(2);
    EXPECT_TRUE(tabs->TabbedToolbars()[2]->ToolWindowVisible());
    EXPECT_FALSE(tabs->TabbedToolbars()[0]->ToolWindowVisible());

    // The selected toolbar dragged out to the top dock leaves its tab; the first tab is selected.
    TToolbar97 *navigation = tabs->TabbedToolbars()[2];
    navigation->SetDockedTo(top);
    EXPECT_EQ(tabs->TabOf(navigation), -1);
    EXPECT_EQ(tabs->Tabs()->count(), 6);
    EXPECT_EQ(tabs->Tabs()->currentIndex(), 0);
    EXPECT_EQ(navigation->DockableTo(), 0xF);
    // Docked back, it gets a tab at the end, selected.
    navigation->SetDockedTo(tabs->Dock());
    EXPECT_EQ(tabs->TabOf(navigation), 6);
    EXPECT_EQ(tabs->Tabs()->currentIndex(), 6);
    EXPECT_EQ(navigation->DockableTo(), (1 << dpTop) | (1 << dpLeft) | (1 << dpRight));

    // Saved and loaded again: the same tabs in the same order.
    const QStringList before = tabTexts(tabs->Tabs());
    m->SaveToolbarLayout();
    EXPECT_EQ(value(u"Config\\Toolbars"_s, u"TabToolbarCount"_s), u"7"_s);
    EXPECT_EQ(value(u"Config\\Toolbars\\Toolbar5"_s, u"TabToolbarIndex"_s), u"6"_s);
    EXPECT_EQ(value(u"Config\\Toolbars\\Toolbar1"_s, u"TabToolbarIndex"_s), u"-1"_s);
    m->DestroyToolbars();
    EXPECT_TRUE(tabs->Empty());
    EXPECT_EQ(tabTexts(tabs->Tabs()), QStringList{u"Tab Bar"_s});
    m->LoadToolbarLayout();
    EXPECT_EQ(tabTexts(tabs->Tabs()), before);

    // Hiding the tab toolbar and showing it again gives the splitter its position back; the
    // position is not saved while hidden.
    tabs->SetSplitterPosition(300);
    const int position = tabs->SplitterPosition();
    tabs->ToggleTabToolbar();
    EXPECT_FALSE(tabs->Visible());
    EXPECT_FALSE(KorvexOptions->TabToolbarVisible());
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, u"Config\\Toolbars"_s, false));
        reg.WriteInteger(u"TabToolbarPosition"_s, 123);
        CloseProductKey(reg);
    }
    tabs->SaveTabs(&window);
    EXPECT_EQ(value(u"Config\\Toolbars"_s, u"TabToolbarPosition"_s), u"123"_s);
    tabs->ToggleTabToolbar();
    EXPECT_TRUE(tabs->Visible());
    EXPECT_EQ(tabs->SplitterPosition(), position);
}

TEST_F(ToolbarWindowTest, TheColourSwatchesLoadSaveAndFallBackToTheDefaultPalette)
{
    TfrmMain window;
    TToolbarManager *m = TToolbarManager::of(&window);
    auto *swatches = m->ToolbarColors()->findChild<TColourSwatches *>();
    ASSERT_NE(swatches, nullptr);
    // First run: no stored palette and no picker colours give the default palette.
    ASSERT_EQ(swatches->Swatches().size(), 16);
    EXPECT_EQ(swatches->Swatches()[1]->Color(), QColor(0x80, 0, 0));
    EXPECT_EQ(swatches->Swatches()[1]->toolTip(), u"#800000"_s);
    EXPECT_EQ(swatches->size(), QSize(16 * 20 + 2, 20));

    // Fifteen white swatches and one "255" keep that palette.
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, u"Config\\ClipColors"_s, true));
        for (int i = 0; i < 16; ++i)
            reg.WriteString(QString::number(i), i == 3 ? u"255"_s : u"16777215"_s);
        CloseProductKey(reg);
    }
    swatches->LoadColourSwatches(false);
    EXPECT_EQ(swatches->Swatches()[3]->Color(), QColor(255, 0, 0));
    EXPECT_EQ(swatches->Swatches()[3]->toolTip(), u"#FF0000"_s);
    EXPECT_EQ(swatches->Swatches()[0]->Color(), QColor(Qt::white));

    // Reloading from the picker answered No changes nothing.
    ScopedMessageBoxHook hook([](const MessageBoxRequest &) { return idNo; });
    swatches->popReloadClick();
    EXPECT_EQ(swatches->Swatches()[3]->Color(), QColor(255, 0, 0));

    // Saving writes exactly the sixteen values "0" to "15".
    TColourSwatches::SetSwatchColour(swatches->Swatches()[5], QColor(0, 0, 255));
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, u"Config"_s, false));
        reg.DeleteKey(u"\\"_s + CompanyKeyPath() + ProductKeyName() + u"\\Config\\ClipColors"_s);
    }
    swatches->SaveColourSwatches();
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\ClipColors"_s, false));
    QStringList names;
    reg.GetValueNames(names);
    names.sort();
    QStringList expected;
    for (int i = 0; i < 16; ++i)
        expected << QString::number(i);
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(RegValueAsText(*reg.ReadValue(u"5"_s)), u"16711680"_s);

    // Docked at the left the swatches stand in a column.
    swatches->ArrangeSwatches(true);
    EXPECT_EQ(swatches->size(), QSize(20, 16 * 20 + 2));
    EXPECT_EQ(swatches->Swatches()[2]->pos(), QPoint(1, 41));
}

// The arrow beside Show/Hide Resources opens the resource panels' menu under it.
TEST_F(ToolbarWindowTest, TheArrowBesideShowHideResourcesOpensTheResourcePanelsMenu)
{
    TfrmMain window;
    window.show();
    secondStageToolbars(&window, true);
    auto *arrow = window.findChild<QToolButton *>(u"btnResourceDown"_s);
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(arrow->isVisible()) << "the first run's View toolbar places it";
    EXPECT_TRUE(arrow->isEnabled());
    QTest::mouseClick(arrow, Qt::LeftButton);
    auto *menu = window.findChild<QMenu *>(u"popResMan"_s);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    EXPECT_GE(menu->pos().y(), arrow->mapToGlobal(QPoint(0, arrow->height())).y() - 1);
    menu->close();
}

TEST_F(ToolbarWindowTest, ARightClickOnTheRulerButtonShowsTheResourcePanelsMenu)
{
    TfrmMain window;
    TToolbarManager *m = TToolbarManager::of(&window);
    ASSERT_NE(m, nullptr);
    secondStageToolbars(&window, true);
    TToolbarButton97 *ruler = nullptr;
    for (auto *b : window.findChildren<TToolbarButton97 *>())
        if (b->property("kvSlot").toInt() == 62)
            ruler = b;
    ASSERT_NE(ruler, nullptr);
    auto menu = [&] { return window.findChild<QMenu *>(u"popResMan"_s); };

    // A left click shows no menu; a right-button release does, with the panels unchecked until shown.
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(menu(), nullptr);
    QTest::mouseClick(ruler, Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_NE(menu(), nullptr);
    QAction *internet = menu()->findChild<QAction *>(u"popResMantpnlInternet"_s);
    ASSERT_NE(internet, nullptr);
    EXPECT_EQ(internet->text(), u"Internet Files"_s);
    EXPECT_FALSE(internet->isChecked());
    // Choosing it builds the panel in the left dock; the next menu shows it checked.
    internet->trigger();
    menu()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu() == nullptr; }, 10000));
    auto *panel = window.findChild<TToolPanel *>(u"tpnlInternet"_s);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->PanelVisible());
    EXPECT_EQ(panel->parentWidget()->objectName(), u"dockLeft"_s);
    QTest::mouseClick(ruler, Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_NE(menu(), nullptr);
    EXPECT_TRUE(menu()->findChild<QAction *>(u"popResMantpnlInternet"_s)->isChecked());
    menu()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu() == nullptr; }, 10000));

    // With the docks hidden there is no menu.
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource"_s, true));
        reg.WriteBool(u"Hidden"_s, true);
    }
    QTest::mouseClick(ruler, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(menu(), nullptr);
}

} // namespace
