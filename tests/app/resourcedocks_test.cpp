// The two docks of resource panels beside a document area (offscreen): a panel built into its dock,
// dragged by its caption bar to the hidden dock of the other side, the outer panels following
// their docks, and the docks' and panel's places kept in the store for the next start.

#include "app/resourcedocks.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "ui/widgets/splitbar.h"
#include "ui/widgets/toolpanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const TResourcePanelInfo kPanel{u"tpnlInternet"_s, u"Internet Files"_s, u"Internet"_s, true, 1};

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

} // namespace
