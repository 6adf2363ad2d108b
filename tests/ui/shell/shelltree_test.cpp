// The folder tree on real folders: lazy filling, following the disk, rename, new folder, commands,
// drag and drop, and the deferred selection notice.

#include "buildpaths.h"
#include "common/testsupport.h"
#include "common/xsync.h"
#include "platform/dialogs.h"
#include "shell/shellcommon.h"
#include "ui/shell/shelltree.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Waits for a condition while the event loop runs.
#define KV_WAIT(condition, ms) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, ms)) << #condition

namespace {

// Drives a real TPTCustomShellTree over a fresh temporary folder, so that what the tree shows can
// be compared with what is on disk. The fixture builds the folders first, then makes the tree,
// points it at them and waits until its window is exposed. The tests then change things from one
// side and check the other: mkdir and rm run as separate processes stand for other programs, while
// keys, mouse clicks, sent drop events and direct calls stand for the user. Disk changes may reach
// the tree late, so many checks poll with the event loop running instead of looking once.
class ShellTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree's base lies one level below the temporary folder. That leaves room beside it
        // for things the tree must not show, such as the trash of the delete test.
        base = dir.path() + QStringLiteral("/site");
        // Each name serves a case: folder2 and folder10 for number order, .hidden for the hidden
        // option, B for a folder without subfolders, C/deep/deeper for a path below unread levels.
        for (const char *p : {"A/a1", "A/a2", "B", "C/deep/deeper", "folder10", "folder2", ".hidden"})
            ASSERT_TRUE(QDir().mkpath(base + u'/' + QLatin1String(p)));
        QFile f(base + QStringLiteral("/A/page.htm"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>a</p>");
        f.close();
        tree = std::make_unique<TPTCustomShellTree>();
        tree->resize(400, 500);
        tree->SetBaseFolder(ShellNamespace::PathToPidl(base));
        tree->show();
        // Tests take click and drop positions from visualItemRect, so the window has to be up
        // before they start. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    }

    QStringList childNames(QTreeWidgetItem *node) const
    {
        QStringList names;
        for (int i = 0; i < node->childCount(); ++i)
            names << node->child(i)->text(0);
        return names;
    }

    // An empty rel gives the base folder itself. A null result means that the tree has no such
    // node, and several tests wait for exactly that.
    QTreeWidgetItem *node(const QString &rel) const { return tree->FindPath(base + (rel.isEmpty() ? QString() : u'/' + rel)); }

    // Declared before the tree and therefore destroyed after it: the tree is gone by the time its
    // folder is removed from the disk.
    QTemporaryDir dir;
    QString base;
    std::unique_ptr<TPTCustomShellTree> tree;
};

} // namespace

TEST_F(ShellTreeTest, FillsLazilyInNaturalOrder)
{
    QTreeWidgetItem *root = tree->FirstShellRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(0), QStringLiteral("site"));
    EXPECT_TRUE(root->isExpanded());
    // Numbers inside names compare by value, so folder2 comes before folder10; plain text order
    // would turn them round. The hidden folder is listed because the default options include
    // ptstoShowHidden.
    EXPECT_EQ(childNames(root), (QStringList{QStringLiteral(".hidden"), QStringLiteral("A"), QStringLiteral("B"),
                                             QStringLiteral("C"), QStringLiteral("folder2"), QStringLiteral("folder10")}));
    QTreeWidgetItem *a = node(QStringLiteral("A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->childCount(), 0); // not read until expanded
    // The button has to show although there are no child nodes yet, or the user could never open
    // A. B has no subfolders and gets none.
    EXPECT_EQ(a->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(node(QStringLiteral("B"))->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    a->setExpanded(true);
    EXPECT_EQ(childNames(a), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")})); // folders only
    // Without hidden items and with files.
    tree->SetOptions((DefaultShellTreeOptions & ~ptstoShowHidden) | ptstoIncludeNonFolders);
    // The nodes are looked up again after the refill; root and a from above are not used past this
    // point.
    tree->FillTree();
    EXPECT_FALSE(childNames(tree->FirstShellRoot()).contains(QStringLiteral(".hidden")));
    node(QStringLiteral("A"))->setExpanded(true);
    EXPECT_EQ(childNames(node(QStringLiteral("A"))),
              (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("page.htm")}));
    // Selecting a path below unread folders reads and expands the way there.
    tree->SelectPath(base + QStringLiteral("/C/deep/deeper"));
    EXPECT_EQ(tree->GetSelectedPath(), base + QStringLiteral("/C/deep/deeper"));
    QImage shot = tree->grab().toImage();
    shot.save(QStringLiteral(KORVEX_BUILD_DIR "/shelltree.png"));
}

// A folder made by another program under an expanded node appears on its own, within the refresh
// delay (2 s without the focus, 0.4 s with it) and the time it takes to notice.
TEST_F(ShellTreeTest, OutsideMkdirAppears)
{
    // Expanding reads A's children, which makes A one of the nodes that must follow the disk.
    node(QStringLiteral("A"))->setExpanded(true);
    QElapsedTimer clock;
    // Started before mkdir, so the measured time also covers the process and the noticing. It can
    // exceed the refresh delay but should not fall short of it.
    clock.start();
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkdir"), {base + QStringLiteral("/A/made outside")}), 0);
    KV_WAIT(node(QStringLiteral("A/made outside")) != nullptr, 5000);
    const qint64 took = clock.elapsed();
    const int delay = tree->hasFocus() ? TRefreshCoalescer::FocusedDelay : TRefreshCoalescer::UnfocusedDelay;
    // The 50 ms are slack for timer precision: with a delay of 2000 ms, anything from 1950 ms
    // passes.
    EXPECT_GE(took, delay - 50);
    EXPECT_EQ(childNames(node(QStringLiteral("A"))),
              (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("made outside")}));
    // With the focus the delay is the short one.
    tree->activateWindow();
    tree->setFocus();
    // A window system may refuse the focus. The short delay can't be tested then, and this part is
    // passed over without a failure.
    if (QTest::qWaitFor([&] { return tree->hasFocus(); }, 1000)) {
        int usedDelay = -1;
        // Reads the interval at the moment the refresh fires, which is steadier than timing it.
        // The handler writes to a local of this block, so it is disconnected before the block
        // ends.
        const QMetaObject::Connection seen = QObject::connect(&tree->Refresher(), &TRefreshCoalescer::refresh,
                                                              [&] { usedDelay = tree->Refresher().Interval(); });
        ASSERT_EQ(QProcess::execute(QStringLiteral("mkdir"), {base + QStringLiteral("/A/second")}), 0);
        KV_WAIT(node(QStringLiteral("A/second")) != nullptr, 5000);
        QObject::disconnect(seen);
        EXPECT_EQ(usedDelay, TRefreshCoalescer::FocusedDelay) << "the refresh came after the short delay";
    }
}

TEST_F(ShellTreeTest, OutsideRemovalMovesTheSelectionUp)
{
    int notices = 0;
    Pidl last;
    QObject::connect(tree.get(), &TPTCustomShellTree::currentFolderChanged, [&](const Pidl &p) {
        ++notices;
        last = p;
    });
    tree->SelectPath(base + QStringLiteral("/C/deep/deeper"));
    ASSERT_EQ(tree->GetSelectedPath(), base + QStringLiteral("/C/deep/deeper"));
    // Removes the selected folder together with its parent, so the nearest folder left to select
    // is C, two levels up.
    ASSERT_EQ(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-r"), base + QStringLiteral("/C/deep")}), 0);
    KV_WAIT(tree->GetSelectedPath() == base + QStringLiteral("/C"), 5000);
    // Checked right after the wait: the notice has to be out by the time the selection reads as C.
    EXPECT_EQ(ShellNamespace::PidlToPath(last), base + QStringLiteral("/C"));
    // The only subfolder is gone: the node loses its button.
    EXPECT_EQ(node(QStringLiteral("C"))->childCount(), 0);
    EXPECT_EQ(node(QStringLiteral("C"))->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
}

// Dropping node A's data on node B moves A into B on disk, and the tree shows it there.
TEST_F(ShellTreeTest, DropOfNodeOnNodeMovesItOnDisk)
{
    QTreeWidgetItem *a = node(QStringLiteral("A"));
    QTreeWidgetItem *b = node(QStringLiteral("B"));
    // The dragged item is described as its parent's absolute id list plus its own id relative to
    // that parent.
    std::unique_ptr<QMimeData> data(CreateShellMimeData(tree->GetNodeData(a)->Parent()->AbsolutePidl(),
                                                        {tree->GetNodeData(a)->RelativePidl()}));
    EXPECT_EQ(PathsFromMimeData(data.get()), QStringList{base + QStringLiteral("/A")});
    const QPoint at = tree->visualItemRect(b).center();
    // The events go straight to the viewport, without a pointer, in the order Qt delivers them:
    // enter, move, drop.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent over(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &over);
    EXPECT_TRUE(over.isAccepted());
    // All three actions are offered and no modifier is held, so the choice of a move is the tree's
    // own.
    EXPECT_EQ(over.dropAction(), Qt::MoveAction);
    // Not onto itself.
    QDragMoveEvent self(tree->visualItemRect(a).center(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &self);
    EXPECT_FALSE(self.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Polled, because the move on disk may finish after sendEvent has returned.
    KV_WAIT(QFileInfo::exists(base + QStringLiteral("/B/A/a1")), 5000);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/A")));
    KV_WAIT(node(QStringLiteral("A")) == nullptr, 3000);
    // B had no subfolders until now; expanding it makes sure that its new child is read.
    node(QStringLiteral("B"))->setExpanded(true);
    EXPECT_TRUE(node(QStringLiteral("B/A")));
}

// A right-button drag ends in a menu: its answer decides, and Cancel does nothing.
TEST_F(ShellTreeTest, RightButtonDropAsksWhatToDo)
{
    // Each row pairs an answer of the menu with the state expected on disk. The move has to stay
    // last, since it takes folder2 away and a later row would have nothing to drag.
    const struct {
        Qt::DropAction answer;
        bool copied, moved, linked;
    } rows[] = {{Qt::IgnoreAction, false, false, false}, {Qt::CopyAction, true, false, false},
                {Qt::LinkAction, false, false, true}, {Qt::MoveAction, false, true, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer);
        Qt::DropActions offered;
        // Stands in for the menu: it records the actions offered and returns the row's answer. If
        // it were never called, offered would stay empty and the comparison below would fail.
        tree->OnDropMenu = [&](Qt::DropActions o, Qt::DropAction) {
            offered = o;
            return row.answer;
        };
        std::unique_ptr<QMimeData> data(CreateShellMimeDataForPaths({base + QStringLiteral("/folder2")}));
        const QPoint at = tree->visualItemRect(node(QStringLiteral("B"))).center();
        const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at, all, data.get(), Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        // The button is already up when the drop arrives, so the event carries NoButton. That this
        // was a right-button drag can only be known from the earlier enter event.
        QDropEvent drop(at, all, data.get(), Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &drop);
        kvtest::drainEvents();
        EXPECT_EQ(offered, all);
        const QFileInfo inB(base + QStringLiteral("/B/folder2"));
        // exists() follows symbolic links, so a link to folder2 would pass for a copy without the
        // isSymLink test. The source must still be there too, which tells a copy from a move.
        EXPECT_EQ(inB.exists() && !inB.isSymLink() && QFileInfo::exists(base + QStringLiteral("/folder2")), row.copied);
        EXPECT_EQ(inB.exists() && !QFileInfo::exists(base + QStringLiteral("/folder2")), row.moved);
        EXPECT_EQ(inB.isSymLink(), row.linked);
        // Empties B again for the next row. Given a link, rm removes only the link and leaves
        // folder2 itself alone.
        if (inB.exists() && !row.moved)
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-r"), inB.filePath()});
    }
}

TEST_F(ShellTreeTest, RenameOntoASiblingIsRefused)
{
    // A file inside the target would reveal a rename that replaced B or merged A into it.
    QFile keep(base + QStringLiteral("/B/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("B's file");
    keep.close();
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return idOK;
    });
    const int refreshes = tree->RefreshCount();
    EXPECT_FALSE(tree->EditNode(node(QStringLiteral("A")), QStringLiteral("B")));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(QStringLiteral("already exists")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/A/a1")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/B/keep.txt")));
    EXPECT_EQ(node(QStringLiteral("A"))->text(0), QStringLiteral("A"));
    // Nothing changed on disk, so there is no notice of our own to skip, and the flag must not
    // stay set for a later change.
    EXPECT_FALSE(tree->Refresher().SkipNext);
    // A good rename: the node follows, and the notice of our own change causes no refresh.
    EXPECT_TRUE(tree->EditNode(node(QStringLiteral("A")), QStringLiteral("Renamed")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/Renamed/a1")));
    ASSERT_TRUE(node(QStringLiteral("Renamed")));
    // Waits out the longer of the two delays plus 400 ms, so that a refresh caused by the rename
    // would have run before the count is compared.
    QTest::qWait(TRefreshCoalescer::UnfocusedDelay + 400);
    EXPECT_EQ(tree->RefreshCount(), refreshes);
    // The root can not be renamed, and F2 on it starts no editing.
    EXPECT_FALSE(tree->GetNodeData(tree->FirstShellRoot())->CanRename());
    tree->setCurrentItem(tree->FirstShellRoot());
    QTest::keyClick(tree.get(), Qt::Key_F2);
    EXPECT_FALSE(tree->IsEditing());
}

TEST_F(ShellTreeTest, KeysMoveTheLinkedListOnceAfterTheyRest)
{
    // Makes n00 to n11, padded to two digits. Ten steps down from n00 end on n10, one short of the
    // last folder, so every key press moves the selection.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/B/n%1").arg(i, 2, 10, QChar(u'0'))));
    tree->FillTree();
    node(QStringLiteral("B"))->setExpanded(true);
    QList<QString> notices;
    QElapsedTimer clock;
    qint64 noticedAt = -1;
    QObject::connect(tree.get(), &TPTCustomShellTree::currentFolderChanged, [&](const Pidl &p) {
        notices << ShellNamespace::PidlToPath(p);
        noticedAt = clock.elapsed();
    });
    // A click tells at once.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(node(QStringLiteral("B/n00"))).center());
    // Checked without running the event loop in between: a click's notice may not be deferred.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.last(), base + QStringLiteral("/B/n00"));
    clock.start();
    qint64 lastKey = 0;
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(tree.get(), Qt::Key_Down);
        lastKey = clock.elapsed();
        // Ten keys at 30 ms take roughly 300 ms, and each pause is far shorter than the rest the
        // tree waits for. No notice may come while the keys keep arriving.
        QTest::qWait(30);
    }
    EXPECT_EQ(notices.size(), 1);
    KV_WAIT(notices.size() == 2, 2000);
    EXPECT_EQ(notices.last(), base + QStringLiteral("/B/n10"));
    // lastKey is read after the key was handled, so the gap comes out slightly short; the limit of
    // 450 ms leaves room for that.
    EXPECT_GE(noticedAt - lastKey, 450);
    // Longer than the rest period just measured, so a second, late notice would show up here.
    QTest::qWait(600);
    EXPECT_EQ(notices.size(), 2);
}

TEST_F(ShellTreeTest, CommandsNewFolderCopyPasteAndDelete)
{
    QTreeWidgetItem *a = node(QStringLiteral("A"));
    std::unique_ptr<QMenu> menu(tree->CreateNodeMenu(a));
    QStringList verbs;
    // Only actions named with the prefix "verb:" count, and mid(5) cuts it off: "verb:open" gives
    // "open". Other entries in the menu are ignored.
    for (QAction *action : menu->actions())
        if (action->objectName().startsWith(QLatin1String("verb:")))
            verbs << action->objectName().mid(5);
    EXPECT_EQ(verbs, (QStringList{QStringLiteral("open"), QStringLiteral("cut"), QStringLiteral("copy"), QStringLiteral("paste"),
                                  QStringLiteral("delete"), QStringLiteral("rename"), QStringLiteral("newfolder"),
                                  QStringLiteral("properties")}));

    // New folder below the selection, with its label being edited.
    tree->setCurrentItem(node(QStringLiteral("B")));
    ASSERT_TRUE(tree->CreateNewFolder());
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/B/New Folder")).isDir());
    EXPECT_TRUE(tree->IsEditing());
    QLineEdit *editor = tree->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("New Folder"));
    // Ends the label editing, so that the keys sent next act on the tree and not on an open
    // editor.
    QTest::keyClick(editor, Qt::Key_Escape);

    // Ctrl+C on A, Ctrl+V on B: a copy of A in B.
    tree->setCurrentItem(a);
    QTest::keyClick(tree.get(), Qt::Key_C, Qt::ControlModifier);
    tree->setCurrentItem(node(QStringLiteral("B")));
    QTest::keyClick(tree.get(), Qt::Key_V, Qt::ControlModifier);
    // The tree shows folders only, but the copy must take the files inside along.
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/B/A/page.htm")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/A/page.htm")));

    // Del sends the selected folder to the trash after asking.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // The trash lies below XDG_DATA_HOME. Pointing it into the temporary folder keeps the test out
    // of the user's own trash and lets the result be checked.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    {
        QStringList asked;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            asked << r.Text;
            return idYes;
        });
        tree->setCurrentItem(node(QStringLiteral("folder2")));
        QTest::keyClick(tree.get(), Qt::Key_Delete);
        // A non-fatal check on purpose: leaving the test here would skip restoring the environment
        // below.
        EXPECT_EQ(asked.size(), 1);
    }
    // A null value means that the variable was not set, which differs from set but empty; each
    // case is put back as it was.
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/folder2")));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/data/Trash/files/folder2")));
    EXPECT_EQ(node(QStringLiteral("folder2")), nullptr);
    // With the selected folder gone, the selection moves to its parent, here the base.
    EXPECT_EQ(tree->GetSelectedPath(), base);
}

// A real pointer drag under X: node A pressed, moved and released over node B.
TEST_F(ShellTreeTest, PointerDragUnderX)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
    tree->move(50, 50);
    tree->raise();
    tree->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tree.get(), 30000));
    kvtest::syncWithXServer();
    // Taken only once the window is active and the X server has caught up, since xdotool needs
    // screen positions that still hold when it runs.
    const QPoint from = tree->viewport()->mapToGlobal(tree->visualItemRect(node(QStringLiteral("A"))).center());
    const QPoint to = tree->viewport()->mapToGlobal(tree->visualItemRect(node(QStringLiteral("B"))).center());
    auto s = [](int v) { return QString::number(v); };
    QProcess xdo;
    // Started without waiting, because this process must handle the pointer events while xdotool
    // sends them. The pointer first moves 8 pixels from the press, then to 3 pixels above B's
    // centre and on to the centre, so moves arrive over B before the button is released.
    xdo.start(QStringLiteral("sh"), {QStringLiteral("-c"),
        QStringLiteral("xdotool mousemove %1 %2 sleep 0.3 mousedown 1 sleep 0.2 mousemove %3 %4 sleep 0.2 "
                       "mousemove %5 %6 sleep 0.3 mousemove %7 %8 sleep 0.5 mouseup 1")
            .arg(s(from.x()), s(from.y()), s(from.x()), s(from.y() + 8), s(to.x()), s(to.y() - 3), s(to.x()), s(to.y()))});
    KV_WAIT(QFileInfo::exists(base + QStringLiteral("/B/A/a1")), 30000);
    xdo.waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/A")));
    KV_WAIT(node(QStringLiteral("A")) == nullptr, 30000);
}
