// The two docks of resource panels beside a document area (offscreen): panels built into their
// docks behind tab strips, dragged by their caption bars to the other side, hidden and shown by the
// View commands, the resource-manager menu and the configurations, and the docks' and panels'
// places kept in the store for the next start.

#include "ui/panels/paneltable.h"
#include "ui/panels/resourcedocks.h"
#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/korvexreg.h"
#include "ui/widgets/splitbar.h"
#include "ui/widgets/toolpanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QTabBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

const TResourcePanelInfo kPanel{u"tpnlInternet"_s, u"Internet Files"_s, u"Internet"_s, true, 1, {}};

// A main window with the docks around a document area and one registered panel.
struct DockedForm {
    DockedForm()
    {
        form.resize(1000, 600);
        area = new QWidget;
        form.setCentralWidget(TResourceDocks::Build(&form, area));
        docks = TResourceDocks::of(&form);
        docks->RegisterPanel(kPanel, [](TToolPanel *panel) { new QLabel(u"contents"_s, panel->Content()); });
    }
    QMainWindow form;
    QWidget *area = nullptr;
    TResourceDocks *docks = nullptr;
};

QString stored(const QString &key, const QString &name)
{
    TKorvexReg reg;
    if (!OpenProductKey(reg, key, false))
        return u"<no key>"_s;
    const auto value = reg.ReadValue(name);
    const QString text = value ? RegValueAsText(*value) : u"<none>"_s;
    CloseProductKey(reg);
    return text;
}

void seed(const QString &key, const QString &name, const QString &text)
{
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, key, true));
    reg.WriteString(name, text);
    CloseProductKey(reg);
}

// The caption bar dragged with the mouse to a point on the screen.
void dragBar(TToolPanel *panel, QPoint toGlobal) { kvtest::mouseDrag(panel->CaptionBar(), QPoint(60, 10), toGlobal); }

TEST(ResourceDocks, APanelDraggedToTheHiddenRightDockMovesThereAndIsBuiltThereAtTheNextStart)
{
    kvtest::ScopedKorvexHome home;
    {
        DockedForm win;
        win.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
        // Nothing built yet: both docks and their split bars are hidden.
        for (const bool left : {true, false}) {
            EXPECT_TRUE(win.docks->OuterPanel(left)->isHidden());
            EXPECT_TRUE(win.docks->Splitter(left)->isHidden());
        }
        // The View menu's first use builds the panel in the left dock.
        win.docks->TogglePanel(kPanel.Name);
        QCoreApplication::processEvents();
        TToolPanel *panel = win.docks->Panel(kPanel.Name);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->Site(), win.docks->Dock(true));
        EXPECT_EQ(panel->ButtonCaption(), u"Internet Files"_s);
        EXPECT_TRUE(win.docks->OuterPanel(true)->isVisible());
        EXPECT_TRUE(win.docks->Splitter(true)->isVisible());
        EXPECT_TRUE(win.docks->OuterPanel(false)->isHidden());

        // Dropped at the right edge of the document area, where the right dock appears.
        const QPoint right = win.area->mapToGlobal(QPoint(win.area->width() - 20, win.area->height() / 2));
        dragBar(panel, right);
        EXPECT_EQ(panel->Site(), win.docks->Dock(false));
        EXPECT_EQ(panel->DockedTo(), u"dockRight"_s);
        EXPECT_TRUE(win.docks->OuterPanel(false)->isVisible());
        EXPECT_TRUE(win.docks->Splitter(false)->isVisible());
        EXPECT_TRUE(win.docks->OuterPanel(true)->isHidden());
        EXPECT_TRUE(win.docks->Splitter(true)->isHidden());
        // Its caption bar takes the right side's layout: the close button at the left end.
        EXPECT_LT(panel->findChild<QWidget *>(u"btnClose"_s)->x(), panel->findChild<QWidget *>(u"lblCaption"_s)->x());

        win.docks->SaveResourceLayout();
    }
    const QString key = TResourceDocks::PanelKey(kPanel.Subkey) + u"\\tpnlInternet"_s;
    EXPECT_EQ(stored(key, u"Docked"_s), u"1"_s);
    EXPECT_EQ(stored(key, u"DockedTo"_s), u"dockRight"_s);
    EXPECT_EQ(stored(key, u"Visible"_s), u"1"_s);
    EXPECT_EQ(stored(u"Config\\Resource\\Left"_s, u"PanelCount"_s), u"0"_s);
    EXPECT_EQ(stored(u"Config\\Resource\\Left"_s, u"CurrentPanel"_s), u"<none>"_s);
    EXPECT_EQ(stored(u"Config\\Resource\\Right"_s, u"PanelCount"_s), u"1"_s);
    EXPECT_EQ(stored(u"Config\\Resource\\Right"_s, u"CurrentPanel"_s), u"1"_s);
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource\\Right"_s, false));
        reg.WriteInteger(u"Width"_s, 240);
    }

    // The next start builds the panel (its "Visible" is "1") and puts it in the right dock again.
    {
        DockedForm win;
        win.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
        win.docks->LoadResourcePanels();
        TToolPanel *panel = win.docks->Panel(kPanel.Name);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->Site(), win.docks->Dock(false));
        EXPECT_TRUE(win.docks->OuterPanel(false)->isVisible());
        EXPECT_TRUE(win.docks->OuterPanel(true)->isHidden());
        EXPECT_EQ(win.docks->OuterPanel(false)->width(), 240);

        // The close button hides it, and its dock with it; the View menu shows it again.
        panel->findChild<QAbstractButton *>(u"btnClose"_s)->click();
        EXPECT_TRUE(win.docks->OuterPanel(false)->isHidden());
        win.docks->TogglePanel(kPanel.Name);
        EXPECT_EQ(win.docks->Panel(kPanel.Name), panel);
        EXPECT_TRUE(win.docks->OuterPanel(false)->isVisible());
    }
}

TEST(ResourceDocks, TheLoaderBuildsAPanelOnlyForAStoredVisibleOfExactlyOne)
{
    kvtest::ScopedKorvexHome home;
    struct Row {
        const char *visible;
        bool built;
    } const rows[] = {{"1", true}, {"true", false}, {"0", false}, {nullptr, false}};
    for (const Row &r : rows) {
        {
            TKorvexReg reg;
            reg.DeleteKey(u"\\"_s + ProductKeyPath() + u"\\Config\\Resource"_s);
        }
        if (r.visible)
            seed(TResourceDocks::PanelKey(kPanel.Subkey) + u"\\tpnlInternet"_s, u"Visible"_s,
                 QString::fromLatin1(r.visible));
        DockedForm win;
        win.docks->LoadResourcePanels();
        EXPECT_EQ(win.docks->Panel(kPanel.Name) != nullptr, r.built) << (r.visible ? r.visible : "no value");
    }
}

TEST(ResourceDocks, AFloatingPanelIsFreedWithItsMainWindow)
{
    kvtest::ScopedKorvexHome home;
    QPointer<TToolForm> window;
    {
        DockedForm win;
        win.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
        TToolPanel *panel = win.docks->BuildPanel(kPanel.Name);
        ASSERT_NE(panel, nullptr);
        dragBar(panel, win.area->mapToGlobal(QPoint(win.area->width() / 2, win.area->height() / 2)));
        ASSERT_FALSE(panel->Docked());
        window = panel->FloatingWindow();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_TRUE(window.isNull());
}

// Writes the toolbars' key (as the toolbars do when they are first made).
void writeToolbarsKey()
{
    TKorvexReg reg;
    EXPECT_TRUE(OpenProductKey(reg, u"Config\\Toolbars"_s, true));
    CloseProductKey(reg);
}

// Not a first run unless asked: the store holds the toolbars' key before the docks are made.
struct ToolbarsKey {
    explicit ToolbarsKey(bool firstRun)
    {
        if (!firstRun)
            writeToolbarsKey();
    }
};

// A main window with the panels of the table registered under their own names and captions.
struct TablePanels : ToolbarsKey, DockedForm {
    explicit TablePanels(bool firstRun = false) : ToolbarsKey(firstRun)
    {
        for (const kv::panels::TPanelRow &row : kv::panels::panelTable()) {
            const TResourcePanelInfo info{QString::fromLatin1(row.Name), QString::fromLatin1(row.Caption),
                                          QString::fromLatin1(row.Subkey), row.Left, row.DockPosition, {}};
            docks->RegisterPanel(info, [](TToolPanel *panel) { new QLabel(u"contents"_s, panel->Content()); });
        }
    }
    // The captions of a strip's tabs, in tab order.
    QStringList tabs(bool left) const
    {
        QStringList captions;
        for (int i = 0; i < docks->TabStrip(left)->count(); ++i)
            captions << docks->TabPanel(left, i)->ButtonCaption();
        return captions;
    }
    QString shownPanel(bool left) const
    {
        QStringList shown;
        for (TToolPanel *p : docks->Dock(left)->findChildren<TToolPanel *>(Qt::FindDirectChildrenOnly))
            if (p->isVisibleTo(docks->Dock(left)))
                shown << p->ButtonCaption();
        return shown.join(u',');
    }
};

TEST(ResourceDocks, ADockShowsThePanelOfItsSelectedTabAndHidingAPanelTakesItsOwnTab)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    // Each View command builds its panel and rebuilds the tabs: the newest panel is the first tab.
    win.docks->TogglePanel(u"tpnlInternet"_s);
    win.docks->TogglePanel(u"tpnlClipboard"_s);
    win.docks->TogglePanel(u"tpnlProjects"_s);
    EXPECT_EQ(win.tabs(true), (QStringList{u"WebSites"_s, u"MultiLine Clipboard"_s, u"Internet Files"_s}));
    EXPECT_EQ(win.docks->TabStrip(true)->currentIndex(), 0);
    EXPECT_EQ(win.shownPanel(true), u"WebSites"_s);
    // Choosing a tab shows its panel alone.
    win.docks->TabStrip(true)->setCurrentIndex(2);
    EXPECT_EQ(win.shownPanel(true), u"Internet Files"_s);

    // The close button of a panel that is not the selected one takes that panel's tab, not the
    // selected tab.
    win.docks->Panel(u"tpnlClipboard"_s)->findChild<QAbstractButton *>(u"btnClose"_s)->click();
    EXPECT_EQ(win.tabs(true), (QStringList{u"WebSites"_s, u"Internet Files"_s}));
    EXPECT_FALSE(win.docks->IsPanelShown(u"tpnlClipboard"_s));
    // The last tab gone, the dock and its split bar go too; showing a panel brings them back.
    win.docks->Panel(u"tpnlProjects"_s)->SetPanelVisible(false);
    win.docks->Panel(u"tpnlInternet"_s)->SetPanelVisible(false);
    EXPECT_TRUE(win.tabs(true).isEmpty());
    EXPECT_TRUE(win.docks->OuterPanel(true)->isHidden());
    EXPECT_TRUE(win.docks->Splitter(true)->isHidden());
    win.docks->TogglePanel(u"tpnlInternet"_s);
    EXPECT_EQ(win.tabs(true), QStringList{u"Internet Files"_s});
    EXPECT_TRUE(win.docks->OuterPanel(true)->isVisible());
    EXPECT_TRUE(win.docks->Splitter(true)->isVisible());
    EXPECT_EQ(win.shownPanel(true), u"Internet Files"_s);
}

// The View command of a shown panel that can not be seen (its tab behind another, its dock or the
// whole resource manager hidden) brings it to the front; once in front it hides it.
TEST(ResourceDocks, AViewCommandBringsAPanelThatCanNotBeSeenToTheFront)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    win.docks->TogglePanel(u"tpnlInternet"_s);
    win.docks->TogglePanel(u"tpnlClipboard"_s);
    win.docks->TogglePanel(u"tpnlProjects"_s);
    ASSERT_EQ(win.shownPanel(true), u"WebSites"_s);

    win.docks->TogglePanel(u"tpnlInternet"_s);
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlInternet"_s));
    EXPECT_EQ(win.shownPanel(true), u"Internet Files"_s);
    EXPECT_EQ(win.docks->TabPanel(true, win.docks->TabStrip(true)->currentIndex())->ButtonCaption(), u"Internet Files"_s);
    EXPECT_EQ(win.tabs(true).size(), 3);
    // In front, the command hides it.
    win.docks->TogglePanel(u"tpnlInternet"_s);
    EXPECT_FALSE(win.docks->IsPanelShown(u"tpnlInternet"_s));
    EXPECT_EQ(win.tabs(true), (QStringList{u"WebSites"_s, u"MultiLine Clipboard"_s}));

    // Its dock hidden: the dock comes back with the panel in front.
    win.docks->ToggleDock(true);
    ASSERT_FALSE(win.docks->DockShown(true));
    win.docks->TogglePanel(u"tpnlClipboard"_s);
    EXPECT_TRUE(win.docks->DockShown(true));
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlClipboard"_s));
    EXPECT_EQ(win.shownPanel(true), u"MultiLine Clipboard"_s);

    // The whole resource manager hidden: shown again, the panel in front.
    win.docks->ToggleResourceManager();
    ASSERT_TRUE(TResourceDocks::ResourceHidden());
    win.docks->TogglePanel(u"tpnlProjects"_s);
    EXPECT_FALSE(TResourceDocks::ResourceHidden());
    EXPECT_TRUE(win.docks->DockShown(true));
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlProjects"_s));
    EXPECT_EQ(win.shownPanel(true), u"WebSites"_s);
}

// Once the panels were loaded the layout is written a moment after each change, so that a program
// that is killed (no close) starts again with the panels it showed.
TEST(ResourceDocks, TheLayoutIsWrittenAsItChangesSoAKilledProgramGetsItsPanelsBack)
{
    kvtest::ScopedKorvexHome home;
    TablePanels first;
    first.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first.form));
    first.docks->LoadResourcePanels();
    first.docks->TogglePanel(u"tpnlInternet"_s);
    first.docks->TogglePanel(u"tpnlTags"_s);
    first.docks->TogglePanel(u"tpnlProjects"_s);
    first.docks->TogglePanel(u"tpnlInternet"_s); // brought forward
    const QString internet = TResourceDocks::PanelKey(u"Internet"_s) + u"\\tpnlInternet"_s;
    // Written, and no later change waits to be written.
    const QTimer *save = first.docks->findChild<QTimer *>(u"tmrSaveResourceLayout"_s);
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored(internet, u"Visible"_s) == u"1"_s && !save->isActive(); }, 30000));

    // What the store holds now is what a start after a kill reads: no close has written it.
    TablePanels next;
    next.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next.form));
    next.docks->LoadResourcePanels();
    EXPECT_EQ(next.tabs(true).size(), 2);
    EXPECT_EQ(next.shownPanel(true), u"Internet Files"_s);
    EXPECT_EQ(next.tabs(false), QStringList{u"HTML Tags"_s});
    EXPECT_TRUE(next.docks->DockShown(false));
}

TEST(ResourceDocks, EveryPanelsTabShowsAPicture)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    for (const kv::panels::TPanelRow &row : kv::panels::panelTable()) {
        const QString name = QString::fromLatin1(row.Name);
        win.docks->TogglePanel(name);
        const bool left = win.docks->Panel(name)->parentWidget() == win.docks->Dock(true);
        QTabBar *strip = win.docks->TabStrip(left);
        int tab = -1;
        for (int i = 0; i < strip->count(); ++i)
            if (win.docks->TabPanel(left, i) == win.docks->Panel(name))
                tab = i;
        ASSERT_GE(tab, 0) << row.Caption;
        EXPECT_FALSE(strip->tabIcon(tab).isNull()) << row.Caption;
        win.docks->TogglePanel(name);
    }
}

// The tabs hold only pictures: the caption of the tab under the pointer shows at once, and goes
// when the pointer leaves the tabs.
TEST(ResourceDocks, ATabsCaptionShowsAtOnceUnderThePointer)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    const QString name = QString::fromLatin1(kv::panels::panelTable().front().Name);
    win.docks->TogglePanel(name);
    const bool left = win.docks->Panel(name)->parentWidget() == win.docks->Dock(true);
    QTabBar *strip = win.docks->TabStrip(left);
    ASSERT_GT(strip->count(), 0);
    const QPoint over = strip->tabRect(0).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(strip->mapToGlobal(over)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), strip->tabToolTip(0));
    EXPECT_FALSE(QToolTip::text().isEmpty());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(strip, &leave);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

TEST(ResourceDocks, TheFirstStartShowsTheDefaultPanelsInTheLeftDock)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win(true);
    writeToolbarsKey(); // the toolbars write their defaults before the window is first shown
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    win.docks->LoadResourcePanels();
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlFiles"_s));
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlPSheet"_s));
    EXPECT_EQ(win.tabs(true).size(), 2);
    EXPECT_TRUE(win.tabs(false).isEmpty());
    EXPECT_TRUE(win.docks->DockShown(true));
    EXPECT_FALSE(win.docks->DockShown(false));
}

// The first start maximises the window; the docks are laid out before the window manager has grown it,
// and still take a fifth of the width the window is about to have.
TEST(ResourceDocks, AMaximisedWindowNotGrownYetGivesItsDocksAFifthOfTheScreen)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win(true);
    writeToolbarsKey();
    // A panel's own key exists already (its list state), the docks' sides have never been saved.
    seed(u"Config\\Resource\\Files"_s, u"List State"_s, u"0"_s);
    win.form.resize(400, 300);
    win.form.setWindowState(Qt::WindowMaximized);
    win.docks->LoadResourcePanels();
    const int screen = win.form.screen()->availableGeometry().width();
    ASSERT_GT(screen, 400);
    EXPECT_EQ(win.docks->OuterPanel(true)->width(), screen / 5);
}

TEST(ResourceDocks, APanelMovedToTheOtherDockTakesItsOwnTabAlong)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    win.docks->TogglePanel(u"tpnlInternet"_s);
    win.docks->TogglePanel(u"tpnlClipboard"_s);
    EXPECT_EQ(win.docks->TabStrip(true)->currentIndex(), 0); // MultiLine Clipboard
    // The panel of the second tab moves: the selected tab stays in the left strip.
    win.docks->Panel(u"tpnlInternet"_s)->DockTo(win.docks->Dock(false));
    EXPECT_EQ(win.tabs(true), QStringList{u"MultiLine Clipboard"_s});
    EXPECT_EQ(win.tabs(false), QStringList{u"Internet Files"_s});
    EXPECT_EQ(win.shownPanel(true), u"MultiLine Clipboard"_s);
    EXPECT_EQ(win.shownPanel(false), u"Internet Files"_s);
    EXPECT_TRUE(win.docks->DockShown(true));
    EXPECT_TRUE(win.docks->DockShown(false));
    // Floating and docked again in the left dock, it gets a tab there once more.
    TToolPanel *panel = win.docks->Panel(u"tpnlInternet"_s);
    panel->Float(QPoint(300, 300));
    EXPECT_TRUE(win.tabs(false).isEmpty());
    EXPECT_FALSE(win.docks->DockShown(false));
    panel->DockTo(win.docks->Dock(true));
    EXPECT_EQ(win.tabs(true).size(), 2);
}

TEST(ResourceDocks, WithTheRightStripOffAPanelOutsideTheLeftDockOnlyFlipsWhetherItIsShown)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    win.docks->TogglePanel(u"tpnlTags"_s);
    win.docks->TogglePanel(u"tpnlMacros"_s);
    EXPECT_EQ(win.tabs(false), (QStringList{u"Macro Editor"_s, u"HTML Tags"_s}));
    TResourceDocks::SetResourceTabVisible(false, false);
    win.docks->TabStrip(false)->setCurrentIndex(1);
    win.docks->TogglePanel(u"tpnlMacros"_s);
    // Its own tab went with it (a panel event), but the strip was not rebuilt.
    EXPECT_FALSE(win.docks->IsPanelShown(u"tpnlMacros"_s));
    EXPECT_EQ(win.tabs(false), QStringList{u"HTML Tags"_s});
    TResourceDocks::SetResourceTabVisible(false, true);
    win.docks->TogglePanel(u"tpnlMacros"_s);
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlMacros"_s));
    EXPECT_EQ(win.tabs(false), (QStringList{u"Macro Editor"_s, u"HTML Tags"_s}));
}

TEST(ResourceDocks, TheResourceManagerMenuChecksTheShownPanelsAndBuildsTheOthers)
{
    kvtest::ScopedKorvexHome home;
    DockedForm win; // only Internet Files is in the program
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    std::unique_ptr<QMenu> menu(win.docks->CreateResourceManagerMenu(nullptr));
    QStringList captions;
    for (QAction *item : menu->actions())
        captions << (item->isSeparator() ? u"-"_s : item->text());
    EXPECT_EQ(captions, (QStringList{u"Local Files"_s, u"Internet Files"_s, u"HTML Property Sheet"_s,
                                     u"Cascading Style Sheets"_s, u"HTML Navigation View"_s, u"Scripts"_s,
                                     u"MultiLine Clipboard"_s, u"WebSites"_s, u"Macro Editor"_s, u"HTML Tags"_s,
                                     u"Trelkitz"_s, u"Extended Characters"_s, u"Bookmarks / Favorites"_s, u"-"_s,
                                     u"Appearance"_s, u"-"_s, u"Configurations"_s, u"-"_s,
                                     u"Toggle Resource Manager"_s, u"-"_s, u"Resource Manager Help"_s}));
    QAction *internet = menu->findChild<QAction *>(u"popResMantpnlInternet"_s);
    ASSERT_NE(internet, nullptr);
    // Never built: unchecked; choosing it builds it. A panel not in the program is disabled.
    EXPECT_FALSE(internet->isChecked());
    EXPECT_TRUE(internet->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction *>(u"popResMantpnlFiles"_s)->isEnabled());
    internet->trigger();
    ASSERT_NE(win.docks->Panel(kPanel.Name), nullptr);
    menu.reset(win.docks->CreateResourceManagerMenu(nullptr));
    EXPECT_TRUE(menu->findChild<QAction *>(u"popResMantpnlInternet"_s)->isChecked());
    EXPECT_TRUE(menu->findChild<QAction *>(u"popResManLeft"_s)->isChecked());
    EXPECT_FALSE(menu->findChild<QAction *>(u"popResManRight"_s)->isChecked());
    // The right dock holds no panel: its item has nothing to show and waits, saying why.
    EXPECT_TRUE(menu->findChild<QAction *>(u"popResManLeft"_s)->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction *>(u"popResManRight"_s)->isEnabled());
    EXPECT_EQ(menu->findChild<QAction *>(u"popResManRight"_s)->statusTip(), TResourceDocks::EmptyDockHint(false));

    // A right-button release on a panel's title shows the menu once, over the caption's text as
    // over the bar around it (the label hands the bar what it does not take); a left-button one
    // shows none.
    TToolPanel *panel = win.docks->Panel(kPanel.Name);
    QWidget *title = panel->findChild<QWidget *>(u"lblCaption"_s);
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(win.form.findChild<QMenu *>(u"popResMan"_s, Qt::FindDirectChildrenOnly), nullptr);
    for (QWidget *part : {title, panel->CaptionBar()}) {
        const QPoint at = part == title ? QPoint(5, 5) : QPoint(part->width() / 2, 2);
        QTest::mouseClick(part, Qt::RightButton, {}, at);
        const QList<QMenu *> shown = win.form.findChildren<QMenu *>(u"popResMan"_s, Qt::FindDirectChildrenOnly);
        ASSERT_EQ(shown.size(), 1) << part->objectName().toStdString();
        // Chosen from, it goes, and no other copy is left to take the keys.
        shown.first()->findChild<QAction *>(u"popResMantpnlInternet"_s)->trigger();
        shown.first()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(win.form.findChildren<QMenu *>(u"popResMan"_s, Qt::FindDirectChildrenOnly).isEmpty());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        win.docks->TogglePanel(kPanel.Name); // shown again for the next part
    }
}

TEST(ResourceDocks, AMaximisedDockCoversTheRowWithoutGrowingTheWindow)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    // As wide as the screen, as a maximised main window is.
    const QRect screen = win.form.screen()->availableGeometry();
    win.form.setGeometry(screen.adjusted(10, 10, -10, -50));
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    win.docks->TogglePanel(u"tpnlInternet"_s);
    win.docks->TogglePanel(u"tpnlTags"_s);
    QCoreApplication::processEvents();
    const QRect before = win.form.geometry();
    ASSERT_TRUE(screen.contains(win.form.frameGeometry()));
    QWidget *row = win.docks->OuterPanel(true)->parentWidget();
    for (const bool left : {true, false}) {
        QWidget *outer = win.docks->OuterPanel(left);
        const int width = outer->width();
        TToolPanel *panel = win.docks->Panel(left ? u"tpnlInternet"_s : u"tpnlTags"_s);
        auto *paw = panel->findChild<QAbstractButton *>(u"btnMaximise"_s);
        paw->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(win.docks->Dock(left)->Maximised());
        EXPECT_EQ(win.form.geometry(), before);
        EXPECT_TRUE(screen.contains(win.form.frameGeometry()));
        // The dock covers the row (the right one but its bevel), and its restore button is on the
        // window.
        EXPECT_EQ(outer->geometry(), row->rect().adjusted(left ? 0 : 5, 0, 0, 0));
        EXPECT_TRUE(win.form.rect().contains(QRect(paw->mapTo(&win.form, QPoint(0, 0)), paw->size())));
        // It follows the window's size.
        win.form.resize(before.width() - 100, before.height());
        QCoreApplication::processEvents();
        EXPECT_EQ(outer->width(), row->width() - (left ? 0 : 5));
        win.form.setGeometry(before);
        QCoreApplication::processEvents();
        paw->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(win.docks->Dock(left)->Maximised());
        EXPECT_EQ(outer->width(), width);
        EXPECT_EQ(win.form.geometry(), before);
    }
}

TEST(ResourceDocks, ShowingAPanelBuildsItShowsItAndBringsItToTheFrontButNeverHidesIt)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    TToolPanel *macros = win.docks->ShowPanel(u"tpnlMacros"_s);
    ASSERT_NE(macros, nullptr);
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlMacros"_s));
    EXPECT_EQ(win.shownPanel(false), u"Macro Editor"_s);
    win.docks->TogglePanel(u"tpnlTags"_s); // in front of it
    EXPECT_EQ(win.shownPanel(false), u"HTML Tags"_s);
    EXPECT_EQ(win.docks->ShowPanel(u"tpnlMacros"_s), macros);
    EXPECT_EQ(win.shownPanel(false), u"Macro Editor"_s);
    EXPECT_EQ(win.docks->ShowPanel(u"tpnlMacros"_s), macros) << "shown and in front already";
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlMacros"_s));
    macros->SetPanelVisible(false);
    win.docks->ShowPanel(u"tpnlMacros"_s);
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlMacros"_s));
    EXPECT_EQ(win.shownPanel(false), u"Macro Editor"_s);
}

namespace {
class StatusTexts : public IApplicationHost {
public:
    StatusTexts() { SetApplicationHost(this); }
    ~StatusTexts() override { SetApplicationHost(nullptr); }
    void SetStatusPanelText(const QString &text) override { texts << text; }
    void ShowCaretPosition(int, int) override {}
    QStringList texts;
};
} // namespace

TEST(ResourceDocks, ToggleResourceManagerHidesBothDocksAndBringsBackExactlyThoseWithTabs)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    win.docks->TogglePanel(u"tpnlInternet"_s);
    ASSERT_TRUE(win.docks->DockShown(true));
    ASSERT_FALSE(win.docks->DockShown(false));
    StatusTexts status;
    win.docks->ToggleResourceManager();
    EXPECT_TRUE(TResourceDocks::ResourceHidden());
    EXPECT_FALSE(win.docks->DockShown(true));
    EXPECT_TRUE(win.docks->Splitter(true)->isHidden());
    win.docks->ToggleResourceManager();
    EXPECT_FALSE(TResourceDocks::ResourceHidden());
    EXPECT_TRUE(win.docks->DockShown(true));
    EXPECT_TRUE(win.docks->Splitter(true)->isVisible());
    EXPECT_FALSE(win.docks->DockShown(false)); // it had no tabs
    // Hiding and showing the docks is a normal action: the empty dock is no news.
    EXPECT_TRUE(status.texts.isEmpty()) << status.texts.join(u" / "_s).toStdString();
    // A side is toggled on its own only while its strip has tabs; asked for alone, the empty one
    // says how to fill it.
    win.docks->ToggleDock(false);
    EXPECT_FALSE(win.docks->DockShown(false));
    EXPECT_EQ(status.texts, QStringList{u"  The right resource manager holds no panel: choose one under View > Resource Manager."_s});
    win.docks->ToggleDock(true);
    EXPECT_FALSE(win.docks->DockShown(true));
}

TEST(ResourceDocks, AConfigurationBuildsItsPanelsAndHidesEveryOtherBuiltPanel)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    win.docks->TogglePanel(u"tpnlInternet"_s);
    win.docks->TogglePanel(u"tpnlTags"_s);
    win.docks->ApplyConfiguration(u"mnuResMacro"_s);
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlClipboard"_s));
    EXPECT_TRUE(win.docks->IsPanelShown(u"tpnlMacros"_s));
    EXPECT_FALSE(win.docks->IsPanelShown(u"tpnlInternet"_s));
    EXPECT_FALSE(win.docks->IsPanelShown(u"tpnlTags"_s));
    EXPECT_EQ(win.docks->Panel(u"tpnlFiles"_s), nullptr);
    EXPECT_EQ(win.tabs(true), QStringList{u"MultiLine Clipboard"_s});
    EXPECT_EQ(win.tabs(false), QStringList{u"Macro Editor"_s});
    // "All Resources" hides nothing and builds all thirteen.
    win.docks->ApplyConfiguration(u"mnuResViewAll"_s);
    for (const kv::panels::TPanelRow &row : kv::panels::panelTable())
        EXPECT_TRUE(win.docks->IsPanelShown(QString::fromLatin1(row.Name))) << row.Name;
    EXPECT_EQ(win.tabs(true).size() + win.tabs(false).size(), 13);
}

TEST(ResourceDocks, AMaximisedDockIsSavedWithItsFormerWidthAndTheShownPanelsComeBack)
{
    kvtest::ScopedKorvexHome home;
    {
        TablePanels win;
        win.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
        win.docks->TogglePanel(u"tpnlInternet"_s);
        win.docks->TogglePanel(u"tpnlProjects"_s);
        win.docks->TabStrip(true)->setCurrentIndex(1); // Internet Files
        const int width = win.docks->OuterPanel(true)->width();
        TToolPanel *panel = win.docks->Panel(u"tpnlInternet"_s);
        panel->findChild<QAbstractButton *>(u"btnMaximise"_s)->click();
        EXPECT_TRUE(win.docks->Dock(true)->Maximised());
        EXPECT_GT(win.docks->OuterPanel(true)->width(), width);
        EXPECT_TRUE(panel->Maximised());
        win.docks->SaveResourceLayout();
        EXPECT_EQ(stored(u"Config\\Resource\\Left"_s, u"Width"_s), QString::number(width));
        EXPECT_EQ(stored(u"Config\\Resource"_s, u"LeftTabIndex"_s), u"1"_s);
    }
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    win.docks->LoadResourcePanels();
    EXPECT_EQ(win.tabs(true).size(), 2);
    EXPECT_EQ(win.shownPanel(true), u"Internet Files"_s);
}

TEST(ResourceDocks, APanelTakesItsOwnStepsWhenMovedShownOrGivenNewFileFilters)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    QStringList log;
    for (const QString &name : {u"tpnlFiles"_s, u"tpnlProjects"_s, u"tpnlPSheet"_s}) {
        kv::ui::TPanelEvents events;
        auto note = [&log, name](const QString &what) {
            return [&log, name, what](TToolPanel *panel) {
                EXPECT_EQ(panel->objectName(), name);
                log << name + u' ' + what;
            };
        };
        events.BeginDockChange = note(u"begin"_s);
        events.DockChanged = note(u"moved"_s);
        events.VisibleChanged = note(u"visible"_s);
        events.FileFiltersChanged = note(u"filters"_s);
        win.docks->SetPanelEvents(name, events);
    }
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    // Building fires none of them; filters reach only built panels.
    win.docks->TogglePanel(u"tpnlFiles"_s);
    win.docks->TogglePanel(u"tpnlInternet"_s);
    EXPECT_TRUE(log.isEmpty()) << log.join(u", ").toStdString();
    win.docks->FileFiltersChanged();
    EXPECT_EQ(log, QStringList{u"tpnlFiles filters"_s});
    log.clear();

    TToolPanel *files = win.docks->Panel(u"tpnlFiles"_s);
    files->DockTo(win.docks->Dock(false));
    EXPECT_EQ(log, (QStringList{u"tpnlFiles begin"_s, u"tpnlFiles moved"_s}));
    EXPECT_EQ(win.tabs(false), QStringList{u"Local Files"_s});
    log.clear();
    win.docks->TogglePanel(u"tpnlFiles"_s);
    win.docks->TogglePanel(u"tpnlFiles"_s);
    EXPECT_EQ(log, (QStringList{u"tpnlFiles visible"_s, u"tpnlFiles visible"_s}));
    log.clear();

    // The list panels in the loader's order: Local Files first, the WebSites panel last.
    win.docks->TogglePanel(u"tpnlProjects"_s);
    win.docks->TogglePanel(u"tpnlPSheet"_s);
    log.clear();
    win.docks->FileFiltersChanged();
    EXPECT_EQ(log, (QStringList{u"tpnlFiles filters"_s, u"tpnlPSheet filters"_s, u"tpnlProjects filters"_s}));
}

TEST(ResourceDocks, TheTabOptionsReadFalseUntilTheirKeyExistsAndThenDecideWhatIsKept)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    EXPECT_FALSE(TResourceDocks::ResourceTabVisible(true));
    EXPECT_FALSE(TResourceDocks::ResourceTabVisible(false));
    // Without the option the left dock keeps the last shown panel that is not rolled up (the one
    // its strip shows, brought to the front); the right dock, empty, keeps 0.
    win.docks->TogglePanel(u"tpnlFiles"_s);
    win.docks->TogglePanel(u"tpnlInternet"_s);
    win.docks->TabStrip(true)->setCurrentIndex(1); // Local Files
    win.docks->SaveResourceTabIndexes();
    EXPECT_EQ(stored(u"Config\\Resource"_s, u"LeftTabIndex"_s), u"2"_s);
    EXPECT_EQ(stored(u"Config\\Resource"_s, u"RightTabIndex"_s), u"0"_s);
    // The key now exists without the options: they read true, and the selected tab is kept.
    EXPECT_TRUE(TResourceDocks::ResourceTabVisible(true));
    win.docks->TabStrip(true)->setCurrentIndex(0); // Internet Files
    win.docks->SaveResourceTabIndexes();
    EXPECT_EQ(stored(u"Config\\Resource"_s, u"LeftTabIndex"_s), u"1"_s);
    TResourceDocks::SetResourceTabVisible(true, false);
    EXPECT_FALSE(TResourceDocks::ResourceTabVisible(true));
}

TEST(ResourceDocks, ADockReachingOverTheOtherSplitBarIsNarrowedToWhereThatBarBegins)
{
    using R = TResourceDocks::TRowChange;
    struct Row {
        const char *What;
        R Change;
        int Left, Right;
        bool LeftShown, RightShown;
        int ExpectedLeft, ExpectedRight;
    } const rows[] = {
        // Client 1000, split bars 7 wide: the right bar begins at 1000 - Right - 7.
        {"apart: nothing changes", R::LeftToggled, 200, 200, true, true, 200, 200},
        {"left shown over the right bar: the right dock narrows", R::LeftToggled, 700, 400, true, true, 700, 293},
        {"left shown, right hidden: nothing to reach", R::LeftToggled, 700, 400, true, false, 700, 400},
        {"right shown under the left bar: the left dock narrows", R::RightToggled, 700, 400, true, true, 586, 400},
        {"right bar just past the left one", R::RightToggled, 585, 400, true, true, 585, 400},
        {"left bar dragged onto the right one", R::LeftSplitDragged, 593, 400, true, true, 586, 400},
        {"left bar dragged, right hidden", R::LeftSplitDragged, 900, 400, true, false, 900, 400},
        {"right bar dragged onto the left one: twice the bar", R::RightSplitDragged, 700, 400, true, true, 700, 286},
        {"right bar dragged, left hidden", R::RightSplitDragged, 700, 900, false, true, 700, 900},
    };
    for (const Row &r : rows) {
        TResourceDocks::TDockRow row;
        row.ClientWidth = 1000;
        row.SplitWidth = 7;
        row.Left = r.Left;
        row.Right = r.Right;
        row.LeftShown = r.LeftShown;
        row.RightShown = r.RightShown;
        const TResourceDocks::TDockRow kept = TResourceDocks::KeepDocksApart(row, r.Change);
        EXPECT_EQ(kept.Left, r.ExpectedLeft) << r.What;
        EXPECT_EQ(kept.Right, r.ExpectedRight) << r.What;
    }
}

TEST(ResourceDocks, DropsBetweenPanelsGoOnlyWhereTheRouterSendsThem)
{
    kvtest::ScopedKorvexHome home;
    TablePanels win;
    win.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.form));
    QMap<QString, QWidget *> control;
    auto add = [&](const QString &panel, const QString &name, std::optional<kv::ui::TDropControl> role) {
        win.docks->TogglePanel(panel);
        auto *list = new QListWidget(win.docks->Panel(panel)->Content());
        control.insert(name, list);
        if (role)
            win.docks->RegisterDropControl(list, *role);
    };
    using C = kv::ui::TDropControl;
    add(u"tpnlFiles"_s, u"local list"_s, C::LocalFilesList);
    control.insert(u"local tree"_s, new QListWidget(win.docks->Panel(u"tpnlFiles"_s)->Content()));
    win.docks->RegisterDropControl(control[u"local tree"_s], C::LocalFilesTree);
    add(u"tpnlInternet"_s, u"remote list"_s, C::InternetFilesList);
    add(u"tpnlClipboard"_s, u"clipboard"_s, C::ClipboardGrid);
    add(u"tpnlTags"_s, u"tags"_s, std::nullopt);
    QWidget outside;
    EXPECT_EQ(win.docks->DropControlOf(static_cast<QListWidget *>(control[u"local list"_s])->viewport()),
              C::LocalFilesList);
    EXPECT_EQ(win.docks->DropControlOf(&outside), C::None);

    struct Row {
        const char *Source; // "" for a drag from outside the program
        const char *Target;
        bool Through;
    } const rows[] = {
        {"", "remote list", true},
        {"local list", "remote list", true},
        {"remote list", "local list", true},
        {"remote list", "local tree", true},
        {"local tree", "remote list", false}, // the tree hands over to site trees only
        {"local list", "local tree", true},   // within one panel: the shell controls' own
        {"tags", "local list", false},        // not a drag source of the router
        {"tags", "clipboard", true},          // the clipboard grid takes any text
        {"outside", "remote list", false},
        // The main window itself opens what the file lists drag there, and nothing else.
        {"", "main window", true},
        {"local list", "main window", true},
        {"remote list", "main window", true},
        {"local tree", "main window", false},
        {"clipboard", "main window", false},
        {"tags", "main window", false},
    };
    control.insert(u"main window"_s, &win.form);
    for (const Row &r : rows) {
        const QString source = QString::fromLatin1(r.Source);
        const QObject *from = source.isEmpty() ? nullptr : source == u"outside"_s ? &outside : control[source];
        EXPECT_EQ(win.docks->LetsDropThrough(from, control[QString::fromLatin1(r.Target)]), r.Through)
            << r.Source << " -> " << r.Target;
    }
}

TEST(PanelTable, TabImagesByExactCaption)
{
    EXPECT_EQ(kv::panels::GetPanelTabImage(u"Local Files"_s), 0);
    EXPECT_EQ(kv::panels::GetPanelTabImage(u"Cascading Style Sheets"_s), 15);
    EXPECT_EQ(kv::panels::GetPanelTabImage(u"Scripts"_s), 17);
    EXPECT_EQ(kv::panels::GetPanelTabImage(u"local files"_s), -1);
    EXPECT_EQ(kv::panels::GetPanelTabImage(QString()), -1);
    for (const kv::panels::TPanelRow &row : kv::panels::panelTable())
        EXPECT_EQ(kv::panels::GetPanelTabImage(QString::fromLatin1(row.Caption)), row.TabImage) << row.Name;
}

TEST(PanelTable, TheDropRouterDeliversOnlyTheRoutesOfItsTable)
{
    using C = kv::panels::TDropControl;
    using O = kv::panels::TDropSourceObject;
    struct Row {
        C Source, Target;
        O Expected;
    } const rows[] = {
        {C::LocalFilesList, C::MainWindow, O::MainWindowDrop},
        {C::InternetFilesList, C::MainWindow, O::MainWindowDrop},
        {C::LocalFilesTree, C::MainWindow, O::NotDelivered},
        {C::None, C::ClipboardGrid, O::ClipboardCell},
        {C::LocalFilesList, C::InternetFilesList, O::SourceControl},
        {C::LocalFilesList, C::LocalFilesTree, O::NotDelivered},
        {C::LocalFilesTree, C::WebSitesTree, O::FileTreeDrag},
        {C::LocalFilesTree, C::InternetFilesList, O::NotDelivered},
        {C::InternetSiteTree, C::LocalFilesList, O::InternetTreeDrag},
        {C::InternetFilesList, C::WebSiteDocumentsList, O::SourceControl},
        {C::WebSitesTree, C::InternetFilesList, O::WebSiteTreeDrag},
        {C::WebSiteDocumentsList, C::InternetSiteTree, O::SourceControl},
        {C::WebSiteDocumentsList, C::WebSitesTree, O::NotDelivered},
        // No recorded source, or a target that does not exist: nothing is delivered.
        {C::None, C::LocalFilesList, O::NotDelivered},
        {C::LocalFilesList, C::None, O::NotDelivered},
    };
    for (const Row &r : rows)
        EXPECT_EQ(kv::panels::RouteTextDrop(r.Source, r.Target), r.Expected)
            << int(r.Source) << " -> " << int(r.Target);
}

} // namespace
