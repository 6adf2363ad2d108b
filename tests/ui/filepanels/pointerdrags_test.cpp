// Real pointer drags between the file panels on an X server (xdotool), against pyftpdlib on
// loopback: remote files selected in the Internet Files list and dropped on a folder of the Local
// Files tree come down into that folder, and local files dropped on the remote list go up.

#include "ui/filepanels/localfiles.h"

#include "../../net/ftpservers.h"
#include "common/testsupport.h"
#include "common/xsync.h"
#include "core/korvexreg.h"
#include "net/siteprofiles.h"
#include "platform/programfolder.h"
#include "ui/net/internetfiles.h"
#include "ui/shell/shelllist.h"
#include "ui/shell/shelltree.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// The pointer is moved by a separate process while this one runs both windows and the transfer in
// its event loop. The test passes only if the whole chain works: drag start, drop on the tree, and
// download by the browser.
TEST(FilePanelsX11, RemoteFilesDraggedOntoALocalTreeFolderComeDownIntoIt)
{
    // xdotool drives the pointer of an X server, so on any other Qt platform there is nothing for
    // it to move.
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server (runs under with-xserver.sh)";
    KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    kvtest::ScopedKorvexHome home;
    QTemporaryDir program, root, local;
    SetProgramFolder(program.path() + u'/');
    kv::CreateGateway();
    ftptest::WriteRandomFile(root.filePath(u"one.gif"_s), 70000, 11);
    nettest::WriteFile(root.filePath(u"two.htm"_s), "<html>\n<p>two</p>\n</html>\n");
    // The file that is not selected: its absence at the end shows that the drag carried the
    // selection and not the whole listing.
    nettest::WriteFile(root.filePath(u"three.htm"_s), "not dragged\n");
    const QString target = local.filePath(u"target"_s);
    ASSERT_TRUE(QDir().mkpath(target));
    // Declared after root, so it is destroyed before the folder it serves.
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    TSiteProfile p;
    p.Name = u"Py"_s;
    p.Server = u"127.0.0.1"_s;
    p.Login = u"user"_s;
    p.Password = u"secret"_s;
    // The port is known only once the server has started, so the profile is filled in and written
    // after that and before the site is opened.
    p.Port = server.port;
    p.Directory = u"/"_s;
    ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(p.Name), p, true));

    TInternetFiles browser;
    // This window spans x 20 to 540 and the panel starts at 600, so neither covers the point
    // pressed or the point dropped on.
    browser.setGeometry(20, 40, 520, 500);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    ASSERT_TRUE(browser.OpenSite(0));
    TDocumentAccess access;
    TLocalFilesPanel panel(access);
    // Gives the panel the browser that a drop of remote files has to download through.
    panel.InternetFiles = [&] { return &browser; };
    panel.setGeometry(600, 40, 320, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.ShowFolder(local.path());
    kvtest::drainEvents();
    QTreeWidgetItem *parent = panel.ptTree->FindPath(local.path());
    ASSERT_NE(parent, nullptr);
    parent->setExpanded(true);
    kvtest::drainEvents();
    QTreeWidgetItem *node = panel.ptTree->FindPath(target);
    ASSERT_NE(node, nullptr);
    // The node must be in the visible part of the tree, as its centre becomes a point on the
    // screen.
    panel.ptTree->scrollToItem(node);

    browser.lvInternetFiles->clearSelection();
    QTreeWidgetItem *first = nullptr;
    for (const QString &name : {u"one.gif"_s, u"two.htm"_s}) {
        const auto found = browser.lvInternetFiles->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        found[0]->setSelected(true);
        // Keeps the first match, one.gif, as the row the drag starts from.
        first = first ? first : found[0];
    }
    // NoUpdate makes the row current without touching the selection; the plain call would leave
    // just this one row selected.
    browser.lvInternetFiles->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
    // Both windows are where the server has them before the points are taken.
    browser.raise();
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser, 30000));
    kvtest::syncWithXServer();
    // On the entry's name: the row's own rectangle spans all seven columns, far past the view.
    const QRect name = browser.lvInternetFiles->visualRect(browser.lvInternetFiles->indexFromItem(first, 0));
    // Eight pixels in from the left edge of the name, on a row that is already selected, so the
    // press starts a drag of both files.
    const QPoint from = browser.lvInternetFiles->viewport()->mapToGlobal(QPoint(name.left() + 8, name.center().y()));
    const QPoint to = panel.ptTree->viewport()->mapToGlobal(panel.ptTree->visualItemRect(node).center());
    auto s = [](int v) { return QString::number(v); };
    QProcess xdo;
    // The short first move of 12 by 6 pixels passes the distance Qt wants before a press counts as
    // a drag. The pointer then stops 3 pixels above the goal and moves onto it, so the tree sees
    // movement over the folder before the button is let go. The pauses give the windows time to
    // handle each step.
    xdo.start(u"sh"_s, {u"-c"_s, u"xdotool mousemove %1 %2 sleep 0.3 mousedown 1 sleep 0.2 mousemove %3 %4 sleep 0.2 "
                                 "mousemove %5 %6 sleep 0.3 mousemove %7 %8 sleep 0.5 mouseup 1"_s
                                     .arg(s(from.x()), s(from.y()), s(from.x() + 12), s(from.y() + 6), s(to.x()),
                                          s(to.y() - 3), s(to.x()), s(to.y()))});
    // The wait keeps the event loop running, which the drag and the download both need, so waiting
    // for xdotool comes after it. A file exists as soon as its first bytes do, hence the check
    // that the browser is no longer busy.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(target + u"/two.htm"_s) && QFile::exists(target + u"/one.gif"_s) && !browser.Busy(); },
                                30000));
    xdo.waitForFinished();
    // Whole contents are compared, the random bytes as well as the text with its line ends.
    EXPECT_EQ(nettest::ReadFile(target + u"/one.gif"_s), nettest::ReadFile(root.filePath(u"one.gif"_s)));
    EXPECT_EQ(nettest::ReadFile(target + u"/two.htm"_s), nettest::ReadFile(root.filePath(u"two.htm"_s)));
    EXPECT_FALSE(QFile::exists(target + u"/three.htm"_s));
    EXPECT_FALSE(QFile::exists(local.filePath(u"one.gif"_s))) << "into the folder dropped on, not the list's";
    kv::FreeGateway();
    SetProgramFolder(QString());
}

// Local files selected in the Local Files list and dropped on the Internet Files list go up into the
// remote folder shown, byte for byte; what was not selected stays local.
TEST(FilePanelsX11, LocalFilesDraggedOntoTheRemoteListGoUp)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server (runs under with-xserver.sh)";
    KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    kvtest::ScopedKorvexHome home;
    QTemporaryDir program, root, local;
    SetProgramFolder(program.path() + u'/');
    kv::CreateGateway();
    // The profile below starts in /www, so the folder has to exist under the server's root before
    // the site is opened.
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"www"_s)));
    ftptest::WriteRandomFile(local.filePath(u"pic.gif"_s), 90000, 7);
    nettest::WriteFile(local.filePath(u"page.htm"_s), "<html>\n<p>page</p>\n</html>\n");
    nettest::WriteFile(local.filePath(u"stay.htm"_s), "not dragged\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    TSiteProfile p;
    p.Name = u"Py"_s;
    p.Server = u"127.0.0.1"_s;
    p.Login = u"user"_s;
    p.Password = u"secret"_s;
    p.Port = server.port;
    p.Directory = u"/www"_s;
    ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(p.Name), p, true));

    TInternetFiles browser;
    // The places are swapped against the test above: the panel spans x 20 to 340 and the browser
    // starts at 600.
    browser.setGeometry(600, 40, 520, 500);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    ASSERT_TRUE(browser.OpenSite(0));
    // The upload goes to the folder shown, so the test stops if the browser has opened another
    // one.
    ASSERT_EQ(browser.CurrentPath(), u"/www"_s);
    TDocumentAccess access;
    TLocalFilesPanel panel(access);
    panel.InternetFiles = [&] { return &browser; };
    panel.setGeometry(20, 40, 320, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.ShowFolder(local.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.ptList->Model()->RowOf(u"stay.htm"_s) >= 0; }, 30000));
    // The style is set before CurrentView is asked for, so the view used from here on is the one
    // on the screen.
    panel.ptList->SetViewStyle(TPTShellList::vsReport);
    kvtest::drainEvents();

    QAbstractItemView *view = panel.ptList->CurrentView();
    view->clearSelection();
    const int row = panel.ptList->Model()->RowOf(u"pic.gif"_s);
    ASSERT_GE(row, 0);
    // Select adds to what is already selected, and Rows takes the full row, so both files stay
    // selected after the loop.
    for (const QString &name : {u"page.htm"_s, u"pic.gif"_s})
        view->selectionModel()->select(panel.ptList->Model()->index(panel.ptList->Model()->RowOf(name), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // As in the test above, the current row changes while the selection of two stays.
    view->selectionModel()->setCurrentIndex(panel.ptList->Model()->index(row, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(panel.ptList->SelectedPaths().size(), 2);
    panel.raise();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 30000));
    kvtest::syncWithXServer();
    const QRect name = view->visualRect(panel.ptList->Model()->index(row, 0));
    const QPoint from = view->viewport()->mapToGlobal(QPoint(name.left() + 8, name.center().y()));
    // The middle of the list itself is the goal, since the files are to go into the folder shown.
    const QPoint to = browser.lvInternetFiles->viewport()->mapToGlobal(browser.lvInternetFiles->viewport()->rect().center());
    auto s = [](int v) { return QString::number(v); };
    QProcess xdo;
    xdo.start(u"sh"_s, {u"-c"_s, u"xdotool mousemove %1 %2 sleep 0.3 mousedown 1 sleep 0.2 mousemove %3 %4 sleep 0.2 "
                                 "mousemove %5 %6 sleep 0.3 mousemove %7 %8 sleep 0.5 mouseup 1"_s
                                     .arg(s(from.x()), s(from.y()), s(from.x() + 12), s(from.y() + 6), s(to.x()),
                                          s(to.y() - 3), s(to.x()), s(to.y()))});
    // Exactly one row for each name is wanted, so a file listed twice fails as well. Not being
    // busy means that the transfer has ended before the contents are compared.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return browser.lvInternetFiles->findItems(u"pic.gif"_s, Qt::MatchExactly).size() == 1 &&
               browser.lvInternetFiles->findItems(u"page.htm"_s, Qt::MatchExactly).size() == 1 && !browser.Busy();
    }, 30000));
    xdo.waitForFinished();
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/pic.gif"_s)), nettest::ReadFile(local.filePath(u"pic.gif"_s)));
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/page.htm"_s)), nettest::ReadFile(local.filePath(u"page.htm"_s)));
    // Looked up in the server's own folder on disk, so the answer does not depend on what the
    // browser lists.
    EXPECT_FALSE(QFile::exists(root.filePath(u"www/stay.htm"_s)));
    kv::FreeGateway();
    SetProgramFolder(QString());
}
