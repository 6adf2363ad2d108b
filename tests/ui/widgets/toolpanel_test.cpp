// Dockable tool panels: the accordion arrangement of a dock site, the drag threshold and the grip
// sizes as table tests; dragging a panel between sites and out to float on real widgets; the place
// kept in the settings store.

#include "ui/widgets/toolpanel.h"

#include "common/testsupport.h"
#include "platform/registry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kv::toolpanel::PanelAlign;

namespace {

TEST(ToolPanelArrangement, ThePositionExpandsAndTheOthersStackAboveAndBelow)
{
    using A = PanelAlign;
    struct Row {
        const char *name;
        QList<int> positions;
        int p;
        QList<A> want;
        int expanded;
    } const rows[] = {
        {"middle of three", {2, 4, 10}, 4, {A::Top, A::Fill, A::Bottom}, 1},
        {"first of three", {2, 4, 10}, 2, {A::Fill, A::Bottom, A::Bottom}, 0},
        {"last of three", {2, 4, 10}, 10, {A::Top, A::Top, A::Fill}, 2},
        {"a position no panel has", {2, 4, 10}, 5, {A::Fill, A::Bottom, A::Bottom}, 0},
        {"below every position", {2, 4, 10}, 1, {A::Fill, A::Bottom, A::Bottom}, 0},
        {"equal positions: the last fills", {3, 3}, 3, {A::Top, A::Fill}, 1},
        {"one panel", {7}, 7, {A::Fill}, 0},
    };
    for (const Row &r : rows) {
        int expanded = -2;
        EXPECT_EQ(kv::toolpanel::ArrangeAlignments(r.positions, r.p, &expanded), r.want) << r.name;
        EXPECT_EQ(expanded, r.expanded) << r.name;
    }
    EXPECT_EQ(kv::toolpanel::SortOrder({10, 2, 4, 2}), (QList<int>{1, 3, 2, 0}));
}

TEST(ToolPanelArrangement, DragThresholdGripSizesAndStoredNumbers)
{
    EXPECT_FALSE(kv::toolpanel::DragStarted({10, 10}, {15, 10}));
    EXPECT_FALSE(kv::toolpanel::DragStarted({10, 10}, {5, 15}));
    EXPECT_TRUE(kv::toolpanel::DragStarted({10, 10}, {16, 10}));
    EXPECT_TRUE(kv::toolpanel::DragStarted({10, 10}, {10, 4}));
    struct Row {
        const char *name;
        QSize current;
        QPoint press, now;
        bool rolled;
        QSize want;
    } const rows[] = {
        {"larger", {120, 180}, {5, 5}, {25, 45}, false, {140, 220}},
        {"not below 81 high", {120, 180}, {5, 5}, {5, -95}, false, {120, 180}},
        {"81 high is allowed", {120, 180}, {5, 5}, {5, -94}, false, {120, 81}},
        {"not below 51 wide", {120, 180}, {5, 5}, {-65, 5}, false, {120, 180}},
        {"rolled: width only", {120, 40}, {5, 5}, {25, 145}, true, {140, 40}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(kv::toolpanel::GripSize(r.current, r.press, r.now, r.rolled), r.want) << r.name;
    EXPECT_EQ(kv::toolpanel::StoredInt(u" 12 "_s, 3), 12);
    EXPECT_EQ(kv::toolpanel::StoredInt(u"x"_s, 3), 3);
}

// A form with two dock sites, "dockLeft" and "dockRight", and a document area between them.
class ToolPanelForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.setObjectName(u"frmMain"_s);
        form.resize(800, 500);
        auto *h = new QHBoxLayout(&form);
        h->setContentsMargins(0, 0, 0, 0);
        left = new TDockPanel(&form);
        left->setObjectName(u"dockLeft"_s);
        right = new TDockPanel(&form);
        right->setObjectName(u"dockRight"_s);
        right->setProperty("kvRightEdge", true);
        left->setFixedWidth(160);
        right->setFixedWidth(160);
        h->addWidget(left);
        h->addWidget(new QWidget(&form), 1);
        h->addWidget(right);
    }
    TToolPanel *makePanel(const QString &name, int position, TDockPanel *site)
    {
        auto *p = new TToolPanel(&form);
        p->setObjectName(name);
        p->SetButtonCaption(name);
        p->SetDockPosition(position);
        p->setParent(site);
        p->SetRegistryKey(u"\\Software\\Tolvane\\Korvex6\\Config\\Panels"_s);
        p->PrepareDockSites();
        p->SetPanelVisible(true);
        return p;
    }
    // A drag of the caption bar with the mouse, from a point of the bar to a point on the screen.
    static void dragBar(TToolPanel *panel, QPoint from, QPoint toGlobal)
    {
        kvtest::mouseDrag(panel->CaptionBar(), from, toGlobal);
    }
    kvtest::ScopedKorvexHome home;
    QWidget form;
    TDockPanel *left = nullptr;
    TDockPanel *right = nullptr;
};

TEST_F(ToolPanelForm, ASiteExpandsOnePanelAndRollsTheOthersToTheirBars)
{
    TToolPanel *a = makePanel(u"tpnlA"_s, 2, left);
    TToolPanel *b = makePanel(u"tpnlB"_s, 4, left);
    TToolPanel *c = makePanel(u"tpnlC"_s, 10, left);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    left->UpdatePanels();
    left->ArrangePanels(4);
    EXPECT_EQ(left->Panels(), (QList<TToolPanel *>{a, b, c}));
    EXPECT_EQ(a->geometry().top(), 0);
    EXPECT_EQ(a->height(), a->RolledHeight());
    EXPECT_EQ(c->geometry().bottom(), left->height() - 1);
    EXPECT_EQ(c->height(), c->RolledHeight());
    EXPECT_EQ(b->geometry().top(), a->RolledHeight());
    EXPECT_EQ(b->geometry().bottom(), c->geometry().top() - 1);
    EXPECT_FALSE(b->Rolled());
    EXPECT_TRUE(a->Rolled());

    // A click on the caption bar of the rolled third panel expands it.
    QTest::mouseClick(c->CaptionBar(), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_EQ(left->ActivePosition(), 10);
    EXPECT_FALSE(c->Rolled());

    // The close button hides the panel and tells the owner.
    int told = 0;
    c->OnVisibleChanged = [&](TToolPanel *) { ++told; };
    c->findChild<QToolButton *>(u"btnClose"_s)->click();
    EXPECT_FALSE(c->PanelVisible());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(left->FirstVisiblePosition(), 2);
}

TEST_F(ToolPanelForm, DraggedToTheOtherSiteItStaysThereAfterItsPlaceIsLoadedAgain)
{
    TToolPanel *a = makePanel(u"tpnlA"_s, 1, left);
    TToolPanel *b = makePanel(u"tpnlB"_s, 2, left);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    left->UpdatePanels();
    left->ArrangePanels(1);

    // A move of 5 pixels is a click, not a drag.
    dragBar(b, QPoint(60, 10), b->CaptionBar()->mapToGlobal(QPoint(65, 10)));
    EXPECT_EQ(b->Site(), left);

    // Released over the right site: docked there.
    int docked = 0;
    b->OnDockVisible = [&](TToolPanel *) { ++docked; };
    dragBar(b, QPoint(60, 10), right->mapToGlobal(QPoint(80, 200)));
    EXPECT_EQ(b->Site(), right);
    EXPECT_EQ(b->DockedTo(), u"dockRight"_s);
    EXPECT_EQ(b->LastDocked(), u"dockRight"_s);
    EXPECT_EQ(docked, 1);
    EXPECT_EQ(left->Panels(), QList<TToolPanel *>{a});
    EXPECT_EQ(right->Panels(), QList<TToolPanel *>{b});
    EXPECT_FALSE(b->Dragging());
    b->SavePosition();

    // Saved: "Docked" "1" and the site's name.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\Software\\Tolvane\\Korvex6\\Config\\Panels\\tpnlB"_s));
    EXPECT_EQ(reg.ReadString(u"Docked"_s), u"1"_s);
    EXPECT_EQ(reg.ReadString(u"DockedTo"_s), u"dockRight"_s);
    reg.CloseKey();

    // A new panel of the same name built in the left site loads its place: the right site.
    delete b;
    TToolPanel *again = makePanel(u"tpnlB"_s, 2, left);
    again->LoadPosition();
    EXPECT_EQ(again->Site(), right);
    EXPECT_TRUE(again->isVisibleTo(&form));
}

TEST_F(ToolPanelForm, ReleasedOverEmptyScreenItFloatsAtTheOutlineAndSavesAnEmptySite)
{
    TToolPanel *a = makePanel(u"tpnlA"_s, 1, left);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPoint target = form.mapToGlobal(QPoint(400, 250));
    dragBar(a, QPoint(60, 10), target);
    EXPECT_FALSE(a->Docked());
    ASSERT_NE(a->FloatingWindow(), nullptr);
    EXPECT_TRUE(a->FloatingWindow()->isVisible());
    EXPECT_EQ(a->FloatRect().topLeft(), a->FloatingWindow()->pos());
    EXPECT_TRUE(a->DockedTo().isEmpty());
    EXPECT_EQ(a->LastDocked(), u"dockLeft"_s);
    EXPECT_TRUE(left->isHidden());
    a->SavePosition();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\Software\\Tolvane\\Korvex6\\Config\\Panels\\tpnlA"_s));
    EXPECT_EQ(reg.ReadString(u"Docked"_s), u"0"_s);
    EXPECT_EQ(reg.ReadString(u"DockedTo"_s), QString());
    reg.CloseKey();

    // A click on the floating panel's bar rolls it up; another unrolls it.
    const int height = a->FloatingWindow()->height();
    a->ActivatePanel();
    EXPECT_TRUE(a->Rolled());
    EXPECT_LT(a->FloatingWindow()->height(), height);
    a->ActivatePanel();
    EXPECT_EQ(a->FloatingWindow()->height(), height);

    // Dragged over the right site, it docks there and the floating window goes.
    dragBar(a, QPoint(60, 10), right->mapToGlobal(QPoint(50, 50)));
    EXPECT_TRUE(a->Docked());
    EXPECT_EQ(a->Site(), right);
    EXPECT_TRUE(a->WasFloating());
    EXPECT_EQ(a->FloatingWindow(), nullptr);
}

TEST_F(ToolPanelForm, WithoutASavedKeyThePanelStaysWhereItsOwnerPutIt)
{
    TToolPanel *a = makePanel(u"tpnlNever"_s, 1, right);
    a->LoadPosition();
    EXPECT_EQ(a->Site(), right);
    EXPECT_TRUE(a->Docked());
}

} // namespace
