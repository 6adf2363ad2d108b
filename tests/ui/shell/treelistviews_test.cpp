// The view bases: drawing objects, node menus, the header's sort arrow.

#include "common/testsupport.h"
#include "ui/shell/treelistviews.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

// Waits for a condition while the event loop runs.
#define KV_WAIT(condition, ms) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, ms)) << #condition

namespace {

class CountingTree : public TPTCustomTreeView {
public:
    int shown = 0;
    QPoint at;
    using TPTCustomTreeView::ShowSelectionContextMenu;

protected:
    void PopupAt(QMenu *, QPoint pos) override
    {
        ++shown;
        at = pos;
    }
};

} // namespace

TEST(TreeViewBase, NodeMenusAndKeyboardPlacement)
{
    CountingTree tree;
    auto *root = new QTreeWidgetItem(QStringList{QStringLiteral("node")});
    tree.addTopLevelItem(root);
    tree.resize(200, 200);
    tree.show();
    QMenu popup;
    tree.PopupMenu = &popup;
    // A handler that takes the menu away: no menu, and no second one either.
    tree.OnNodeContextMenu = [](TPTCustomTreeView *, QTreeWidgetItem *, QPoint, QMenu *&menu) { menu = nullptr; };
    const QPoint p = tree.visualItemRect(root).center();
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, p, tree.viewport()->mapToGlobal(p));
    QApplication::sendEvent(tree.viewport(), &mouse);
    EXPECT_EQ(tree.shown, 0);
    // Shift+F10 places the menu at the centre of the selected node.
    tree.OnNodeContextMenu = nullptr;
    tree.setCurrentItem(root);
    QTest::keyClick(&tree, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(tree.shown, 1);
    EXPECT_EQ(tree.at, tree.visualItemRect(root).center());
}

TEST(TreeViewBase, DrawingObjectTellsColourFromFontChanges)
{
    TPTCustomDraw cd(QFont(), Qt::black, Qt::white, TPTCustomDraw::cdsItemPrePaint);
    cd.SetFontColour(Qt::red);
    EXPECT_TRUE(cd.FontChanged());
    EXPECT_FALSE(cd.NewFont()); // only the colour: no new font
    QFont bold;
    bold.setBold(true);
    cd.SetFont(bold);
    EXPECT_TRUE(cd.NewFont());

    TPTCustomTreeView tree;
    auto *item = new QTreeWidgetItem(QStringList{QStringLiteral("painted")});
    tree.addTopLevelItem(item);
    QList<int> stages;
    QList<QTreeWidgetItem *> nodes;
    tree.OnPTCustomDrawEx = [&](TPTCustomTreeView *, TPTCustomDraw &d, QTreeWidgetItem *n) {
        stages << d.Stage();
        nodes << n;
    };
    int itemCalls = 0;
    tree.OnPTCustomDraw = [&](TPTCustomTreeView *, TPTCustomDraw &d, QTreeWidgetItem *) {
        ++itemCalls;
        d.SetBrush(QColor(0, 200, 0));
    };
    tree.resize(200, 100);
    const QImage shot = tree.grab().toImage();
    EXPECT_TRUE(stages.contains(TPTCustomDraw::cdsPrePaint));
    EXPECT_TRUE(nodes.contains(nullptr));
    EXPECT_TRUE(nodes.contains(item));
    EXPECT_GE(itemCalls, 1);
    const QRect r = tree.visualItemRect(item);
    const QPoint inside = tree.viewport()->mapTo(&tree, QPoint(r.right() - 10, r.center().y()));
    EXPECT_EQ(shot.pixelColor(inside * shot.devicePixelRatio()), QColor(0, 200, 0));
}

TEST(ListViewBase, HeaderArrowGeometryAndSortState)
{
    const QRect arrow = HeaderArrowRect(QRect(QPoint(4, 0), QSize(100, 20)));
    EXPECT_EQ(arrow.left(), 4);
    EXPECT_EQ(arrow.width(), 10); // s = 20 div 2 - 1 = 9, one wider than high
    EXPECT_EQ(arrow.height(), 9);
    EXPECT_EQ(arrow.top(), (20 - 9) / 2 - 1);
    EXPECT_TRUE(HeaderShowsArrow(21, arrow));
    EXPECT_FALSE(HeaderShowsArrow(20, arrow));

    TPTCustomListView list;
    list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    EXPECT_EQ(list.SortColumn(), -1);
    list.SetSortColumn(1);
    list.SetSortDirection(1);
    list.SetHeaderSortDisplayMode(ptlvRightAlign);
    EXPECT_EQ(list.HeaderSortDisplayMode(), ptlvRightAlign);
    list.header()->setStretchLastSection(false);
    list.resize(300, 100);
    list.header()->resizeSection(0, 100);
    list.header()->resizeSection(1, 120);
    list.show();
    // The arrow sits in the right half of the sorted column (the caption is at the left): some pixel
    // there is clearly darker than the header's face; without a sort column none is.
    auto arrowShown = [&] {
        const QImage header = list.header()->grab().toImage();
        const int face = list.header()->palette().color(QPalette::Button).lightness();
        const int left = list.header()->sectionViewportPosition(1);
        for (int x = left + 60; x < left + 116; ++x)
            for (int y = 3; y < header.height() - 3; ++y)
                if (header.pixelColor(x, y).lightness() < face - 40)
                    return true;
        return false;
    };
    const bool dark = arrowShown();
    list.SetSortColumn(-1);
    EXPECT_FALSE(arrowShown());
    EXPECT_TRUE(dark);
}
