// Files between the Local Files panel and the Internet Files panel against a real proftpd on
// loopback: a drop of local files on the remote list with the replace questions, downloads of a
// selection and of a folder tree, the site buttons, and a server that goes away during an upload.

#include "ui/filepanels/localfiles.h"

#include "../../net/ftpservers.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "net/transfers.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/net/internetfiles.h"
#include "ui/shell/shelllist.h"
#include "ui/shell/shelltree.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QDirIterator>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Read, write and execute for everyone (0777). The test process makes the files and folders, so a
// server session running under another account could not enter or change them without these bits.
const auto kOpen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                   QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
                   QFileDevice::ExeOther;

// The session processes of a standalone server are its children.
void killSessions(qint64 pid)
{
    // This list holds the children of the server's main thread only, which is where a forked
    // session appears. If the process is already gone, the file can't be opened and nothing is
    // killed.
    QFile children(u"/proc/%1/task/%1/children"_s.arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return;
    // The ids are separated by spaces, and the text may end in one: "12 15 " splits into "12",
    // "15" and "". The empty part converts to 0 and must be dropped, because kill(0, ...) would
    // signal the test's own process group.
    for (const QByteArray &child : children.readAll().split(' '))
        if (const int id = child.trimmed().toInt(); id > 0)
            ::kill(id, SIGKILL);
}

// Gives each test its own server, server folder, local folder and one site profile, "Pro". That
// profile is the site the tests open as number 0. The server sees root as "/", so root/pub on disk
// is /pub in the browser, and tests can prepare or check remote files directly on disk.
class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE_PROGRAM(ftptest::PrivateServer(u"proftpd"_s), "proftpd-core, unpacked by scripts/setup.sh");
        KVTEST_REQUIRE_ROOT_FOR_SERVER();
        SetProgramFolder(program.path() + u'/');
        // QTemporaryDir makes its folder accessible to the owner alone, and mkpath obeys the
        // umask. Both levels are opened up, since a closed root would hide pub however open pub
        // itself is.
        QFile::setPermissions(root.path(), kOpen);
        ASSERT_TRUE(QDir().mkpath(root.filePath(u"pub"_s)));
        QFile::setPermissions(root.filePath(u"pub"_s), kOpen);
        ASSERT_TRUE(server.Start(root.path(), "AllowOverwrite on\n")) << server.Output().toStdString();
        // Comes last because the profile has to name the port that the started server listens on.
        // If the start fails, the assertion leaves SetUp, and the test body is skipped while
        // TearDown still runs.
        writeProfile(server.port);
    }
    void TearDown() override
    {
        // The progress window keeps its place through the gateway it makes.
        kv::FreeGateway();
        // The setting outlives the fixture, so it is cleared before the temporary folder it names
        // is removed. Fixture members are destroyed only after TearDown, so the folder still
        // exists while the gateway is freed above.
        SetProgramFolder(QString());
    }
    // Can be called again with another port: the file name comes from the profile's name, so a
    // second call replaces "Pro" and adds no second site. The assertion leaves only this helper,
    // not the calling test.
    void writeProfile(quint16 port)
    {
        TSiteProfile p;
        p.Name = u"Pro"_s;
        p.Server = u"127.0.0.1"_s;
        p.Login = u"anonymous"_s;
        p.Password = u"me@example.com"_s;
        p.Port = port;
        p.Directory = u"/pub"_s;
        ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(p.Name), p, true));
    }
    // Drops the paths on the remote list as the Local Files panel's drag delivers them.
    void dropOnRemoteList(TInternetFiles &browser, const QStringList &paths)
    {
        // The payload is the paths as UTF-8, one per line. It lives on the stack, which works
        // because sendEvent returns only after the handler has run.
        QMimeData data;
        data.setData(QString::fromLatin1(kLocalFilesFormat), paths.join(u'\n').toUtf8());
        // Item views get their drag and drop events on the viewport, not on the outer widget.
        QWidget *target = browser.lvInternetFiles->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // In a real drag, Qt delivers no drop to a widget that refused the enter. Events sent by
        // hand skip that rule, so it is checked here.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Acceptance says only that the drop was taken, not that the files have arrived. Callers
        // wait for the transfer themselves.
        ASSERT_TRUE(drop.isAccepted());
    }
    // Replaces the selection with exactly these rows. Each name must match one row, so a missing
    // or doubled entry fails. The assertion ends only this helper, and the test then goes on with
    // a partial selection.
    void selectAll(QTreeWidget *list, const QStringList &names)
    {
        list->clearSelection();
        for (const QString &n : names) {
            const auto found = list->findItems(n, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << n;
            found[0]->setSelected(true);
        }
    }

    // Members are destroyed in reverse order, so the server goes first, before the folder it
    // serves, and the home goes last.
    kvtest::ScopedKorvexHome home;
    QTemporaryDir program, root, local;
    ftptest::ProFtpd server;
};

} // namespace

TEST_F(FileTransferTest, FiveDroppedFilesGoUpByteForByteAfterAllAtTheFirstQuestion)
{
    // Two of the five are on the server already (older content).
    for (const QString &name : {u"pub/b.bin"_s, u"pub/d.htm"_s}) {
        // The existing files are what raises the replace question. Their short content also
        // differs from the new files, so a skipped upload would show in the comparison at the end.
        nettest::WriteFile(root.filePath(name), "old");
        QFile::setPermissions(root.filePath(name), kOpen);
    }
    QStringList paths;
    for (const QString &name : {u"a.htm"_s, u"b.bin"_s, u"c.txt"_s, u"d.htm"_s, u"e.css"_s}) {
        const QString path = local.filePath(name);
        if (name.endsWith(u".bin"_s))
            ftptest::WriteRandomFile(path, 700000, 11);
        else
            nettest::WriteFile(path, "line one\nline two\r\nlast " + name.toUtf8() + "\n");
        paths << path;
    }
    TInternetFiles browser;
    QStringList questions;
    browser.OnAskReplace = [&](const QString &q) {
        questions << q;
        return int(TFtpTransfers::faAll);
    };
    ASSERT_TRUE(browser.OpenSite(0)) << browser.Ftp()->LastErrorString().toStdString();
    dropOnRemoteList(browser, paths);
    // Two rows exist before the drop and three names are new, so 2 + 3 = 5; replaced files add no
    // row. Both conditions are needed: Busy alone could be false before the work starts, and the
    // row count alone doesn't show that it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.lvInternetFiles->topLevelItemCount() == 5 && !browser.Busy(); }, 20000));
    // The walk goes from the last file to the first: d.htm asks, All answers for b.bin too.
    EXPECT_EQ(questions, QStringList{u"This folder already contains a file called \"d.htm\"\r\nDo you want to replace it?"_s});
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        // Comparing digests keeps a failure message short, where comparing contents could print
        // 700000 bytes.
        EXPECT_EQ(nettest::Sha256(nettest::ReadFile(root.filePath(u"pub/"_s + name))), nettest::Sha256(nettest::ReadFile(path)))
            << name.toStdString();
    }
}

// The walk runs from the last file to the first. f5.txt asks first and gets Yes, f4.txt asks
// second and gets Cancel, and f3.txt to f1.txt are never asked about. One file is therefore
// replaced, and four keep their local text.
TEST_F(FileTransferTest, CancelAtTheSecondOfFiveQuestionsKeepsOnlyWhatWasAcceptedBefore)
{
    QStringList names;
    for (int i = 1; i <= 5; ++i) {
        names << u"f%1.txt"_s.arg(i);
        nettest::WriteFile(root.filePath(u"pub/"_s + names.last()), "server " + QByteArray::number(i) + "\n");
        nettest::WriteFile(local.filePath(names.last()), "local\n");
    }
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    TDocumentAccess none;
    TLocalFilesPanel panel(none);
    QStringList questions;
    panel.OnAskReplace = [&](const QString &q) {
        questions << q;
        // The question is appended before the size is read, so the first call sees 1 and answers
        // Yes, and the second sees 2 and cancels.
        return questions.size() == 1 ? int(TFtpTransfers::faYes) : int(TFtpTransfers::faCancel);
    };
    selectAll(browser.lvInternetFiles, names);
    EXPECT_EQ(panel.DownloadRemoteSelectionToLocalFolder(&browser, local.path()), 1);
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[1].contains(u"\"f4.txt\""_s));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(nettest::ReadFile(local.filePath(names[i - 1])), i == 5 ? "server 5\n" : "local\n") << i;
}

TEST_F(FileTransferTest, AFolderTreeWithABinaryFileComesDownTheSame)
{
    const QString tree = root.filePath(u"pub/tree"_s);
    ASSERT_TRUE(QDir().mkpath(tree + u"/deep"_s));
    for (const QString &d : {tree, tree + u"/deep"_s})
        QFile::setPermissions(d, kOpen);
    ftptest::WriteRandomFile(tree + u"/deep/photo.jpg"_s, 250000, 5);
    nettest::WriteFile(tree + u"/index.htm"_s, "<html>\n</html>\n");
    nettest::WriteFile(root.filePath(u"pub/top.htm"_s), "top\n");
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    selectAll(browser.lvInternetFiles, {u"tree"_s, u"top.htm"_s});
    // The result counts selected entries, not files: the folder and top.htm make 2, although three
    // files come down (index.htm, photo.jpg and top.htm).
    EXPECT_EQ(browser.DownloadSelectedFiles(local.path(), {}), 2);
    // Starts at a value that can't pass for success. diff exits with 0 only when both trees are
    // equal, and with 1 or more for a difference or an error.
    int code = -1;
    const QByteArray diff = kvtest::runProgram(u"diff"_s, {u"-r"_s, tree, local.filePath(u"tree"_s)}, &code);
    EXPECT_EQ(code, 0) << diff.toStdString();
    EXPECT_EQ(nettest::ReadFile(local.filePath(u"top.htm"_s)), "top\n");
}

TEST_F(FileTransferTest, ARemoteFolderDraggedDownComesDownTheSameOnTheListAndOnAFolderOfTheTree)
{
    const QString tree = root.filePath(u"pub/tree"_s);
    ASSERT_TRUE(QDir().mkpath(tree + u"/deep"_s));
    for (const QString &d : {tree, tree + u"/deep"_s})
        QFile::setPermissions(d, kOpen);
    ftptest::WriteRandomFile(tree + u"/deep/photo.jpg"_s, 250000, 7);
    nettest::WriteFile(tree + u"/index.htm"_s, "<html>\n</html>\n");
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    // Visits the folder and then returns to its parent, so that the site tree has a node for it to
    // drag and the open folder is /pub again.
    ASSERT_TRUE(browser.ShowFolder(u"/pub/tree"_s));
    ASSERT_TRUE(browser.ShowFolder(u"/pub"_s));
    // Searches anew on each call, so no node pointer is kept across a transfer during which the
    // tree might be rebuilt. Gives null when there is no such node.
    auto treeNode = [&]() -> QTreeWidgetItem * {
        for (QTreeWidgetItemIterator it(browser.tvInternet); *it; ++it)
            if ((*it)->text(0) == u"tree"_s)
                return *it;
        return nullptr;
    };
    ASSERT_NE(treeNode(), nullptr);
    EXPECT_EQ(browser.TreeDragData(browser.tvInternet->topLevelItem(0)), nullptr) << "the root drags nothing";

    TDocumentAccess access;
    TLocalFilesPanel panel(access);
    panel.InternetFiles = [&] { return &browser; };
    // The panel needs a size and must be shown, because the drops below are aimed at positions
    // taken from the laid-out widgets.
    panel.resize(300, 600);
    panel.show();
    const QString onList = local.filePath(u"list"_s), onTree = local.filePath(u"tree-target"_s);
    ASSERT_TRUE(QDir().mkpath(onList));
    ASSERT_TRUE(QDir().mkpath(onTree));
    // Returns false without sending the drop when the enter is refused, as a real drag would end
    // there.
    auto dropAt = [&](QWidget *target, QPoint at, const QMimeData &data) {
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    };
    // An empty string means equal trees. The suffix keeps the result from being empty when diff
    // fails without any captured output, for example because a folder doesn't exist.
    auto diff = [](const QString &a, const QString &b) {
        int code = -1;
        const QByteArray out = kvtest::runProgram(u"diff"_s, {u"-r"_s, a, b}, &code);
        return code == 0 ? QString() : QString::fromUtf8(out) + u"(missing?)"_s;
    };

    // On the file list: into the list's folder.
    panel.ShowFolder(onList);
    // The caller owns the drag data, and it must outlive the drop, which only borrows it.
    std::unique_ptr<QMimeData> folder(browser.TreeDragData(treeNode()));
    ASSERT_TRUE(folder);
    QAbstractItemView *view = panel.ptList->findChildren<QAbstractItemView *>().value(0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(dropAt(view->viewport(), QPoint(5, 5), *folder));
    // The file exists from its first written byte, so its presence alone could let the comparison
    // run on half a photo. Waiting for the browser to be idle as well rules that out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(onList + u"/tree/deep/photo.jpg"_s) && !browser.Busy(); }, 20000));
    EXPECT_EQ(diff(tree, onList + u"/tree"_s), QString());

    // On a folder of the tree: into that folder, whatever the list shows.
    panel.ShowFolder(local.path());
    kvtest::drainEvents();
    QTreeWidgetItem *target = panel.ptTree->FindPath(onTree);
    ASSERT_NE(target, nullptr);
    // The rectangle is relative to the viewport, so the item must be scrolled into view first.
    // Otherwise the drop point could lie outside the visible part.
    panel.ptTree->scrollToItem(target);
    const QPoint at = panel.ptTree->visualItemRect(target).center();
    std::unique_ptr<QMimeData> again(browser.TreeDragData(treeNode()));
    ASSERT_TRUE(dropAt(panel.ptTree->viewport(), at, *again));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(onTree + u"/tree/deep/photo.jpg"_s) && !browser.Busy(); }, 20000));
    EXPECT_EQ(diff(tree, onTree + u"/tree"_s), QString());
}

TEST_F(FileTransferTest, TheSiteButtonsFollowTheNodeAndCollapsingTheOpenSiteAsksFirst)
{
    TInternetFiles browser;
    QTreeWidgetItem *rootNode = browser.tvInternet->topLevelItem(0);
    QTreeWidgetItem *site = rootNode->child(0);
    // The order is Connect, Disconnect, Delete Site, Properties. A closed site gives true, false,
    // true, true; an open one swaps the first two.
    auto states = [&] {
        return QList<bool>{browser.btnConnect->isEnabled(), browser.btnDisconnect->isEnabled(),
                           browser.btnDeleteSite->isEnabled(), browser.btnSiteProperties->isEnabled()};
    };
    browser.tvInternet->setCurrentItem(rootNode);
    EXPECT_EQ(states(), (QList<bool>{false, false, false, false}));
    browser.tvInternet->setCurrentItem(site);
    EXPECT_EQ(states(), (QList<bool>{true, false, true, true}));
    browser.btnConnect->click();
    ASSERT_TRUE(browser.Connected());
    EXPECT_TRUE(site->isExpanded());
    // The start folder is selected now: a folder node has none of the site buttons.
    EXPECT_EQ(browser.tvInternet->currentItem()->text(0), u"pub"_s);
    EXPECT_EQ(states(), (QList<bool>{false, false, false, false}));
    browser.tvInternet->setCurrentItem(site);
    EXPECT_EQ(states(), (QList<bool>{false, true, true, true}));

    int answer = mrNo;
    QStringList asked;
    // The hook holds answer by reference, so assigning it later changes the reply without
    // installing a second hook.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return answer;
    });
    // With No, the site must end up connected and unfolded again. Events are drained before
    // checking because that outcome may be reached only through the event queue.
    site->setExpanded(false);
    kvtest::drainEvents();
    EXPECT_TRUE(browser.Connected());
    EXPECT_TRUE(site->isExpanded());
    answer = mrYes;
    site->setExpanded(false);
    kvtest::drainEvents();
    EXPECT_FALSE(browser.Connected());
    // One question for each of the two collapses, the one answered No and the one answered Yes.
    EXPECT_EQ(asked, QStringList(2, u"You are currently connected to this Internet Site. Are you sure you want to close it?"_s));
    browser.tvInternet->setCurrentItem(site);
    EXPECT_EQ(states(), (QList<bool>{true, false, true, true}));
    // The root never collapses.
    rootNode->setExpanded(false);
    kvtest::drainEvents();
    EXPECT_TRUE(rootNode->isExpanded());
}

// A closed site has one child, "Dummy"; unfolding it opens the site, and a site that can not be
// opened stays folded with its "Dummy". The buttons follow the node pressed or unfolded.
TEST_F(FileTransferTest, UnfoldingAClosedSiteOpensItAndAFailedOpeningKeepsItFolded)
{
    QStringList shown;
    // Answers Yes to every box, so folding the open site closes it. The texts are kept to show
    // later that the failed opening was reported.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrYes;
    });
    TInternetFiles browser;
    QTreeWidgetItem *site = browser.tvInternet->topLevelItem(0)->child(0);
    auto children = [&] {
        QStringList out;
        for (int i = 0; i < site->childCount(); ++i)
            out << site->child(i)->text(0);
        return out;
    };
    auto states = [&] {
        return QList<bool>{browser.btnConnect->isEnabled(), browser.btnDisconnect->isEnabled(),
                           browser.btnDeleteSite->isEnabled(), browser.btnSiteProperties->isEnabled()};
    };
    EXPECT_EQ(children(), QStringList{u"Dummy"_s});
    EXPECT_FALSE(site->isExpanded());

    site->setExpanded(true);
    kvtest::drainEvents();
    EXPECT_TRUE(browser.Connected());
    EXPECT_TRUE(site->isExpanded());
    // Opening replaces the placeholder with the server's root folder, while the current path is
    // already the profile's start folder below it.
    EXPECT_EQ(children(), QStringList{u"/"_s});
    EXPECT_EQ(browser.CurrentPath(), u"/pub"_s);
    // A press on the open site: Disconnect, Delete Site and Properties.
    const QPoint onSite = browser.tvInternet->visualItemRect(site).center();
    // Sent to the viewport at the item's position, so the buttons react to a real press and not to
    // a selection made by code.
    QTest::mousePress(browser.tvInternet->viewport(), Qt::LeftButton, {}, onSite);
    QTest::mouseRelease(browser.tvInternet->viewport(), Qt::LeftButton, {}, onSite);
    EXPECT_EQ(states(), (QList<bool>{false, true, true, true}));

    // Folded (Yes to the question): closed, with its "Dummy" again.
    site->setExpanded(false);
    kvtest::drainEvents();
    EXPECT_FALSE(browser.Connected());
    EXPECT_EQ(children(), QStringList{u"Dummy"_s});
    EXPECT_EQ(states(), (QList<bool>{true, false, true, true}));

    // The server gone: the unfolding is refused.
    server.Stop();
    // Drops the earlier question about closing, so that a text found afterwards can only come from
    // the failed opening.
    shown.clear();
    site->setExpanded(true);
    kvtest::drainEvents();
    EXPECT_FALSE(browser.Connected());
    EXPECT_FALSE(site->isExpanded());
    EXPECT_EQ(children(), QStringList{u"Dummy"_s});
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(states(), (QList<bool>{true, false, true, true}));
    // A press on the root: none of the four.
    const QPoint onRoot = browser.tvInternet->visualItemRect(browser.tvInternet->topLevelItem(0)).center();
    QTest::mousePress(browser.tvInternet->viewport(), Qt::LeftButton, {}, onRoot);
    QTest::mouseRelease(browser.tvInternet->viewport(), Qt::LeftButton, {}, onRoot);
    EXPECT_EQ(states(), (QList<bool>{false, false, false, false}));
}

// Delete in the tree removes a folder below "/" with its tree (never "/"), Delete in the list the
// selected file, each after its question; F5 lists the folder again.
TEST_F(FileTransferTest, TheDeleteAndF5KeysOfTheTreeAndTheListReachTheirCommands)
{
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"pub/old/deep"_s)));
    for (const QString &d : {u"pub/old"_s, u"pub/old/deep"_s})
        QFile::setPermissions(root.filePath(d), kOpen);
    nettest::WriteFile(root.filePath(u"pub/old/deep/x.htm"_s), "x\n");
    nettest::WriteFile(root.filePath(u"pub/a.htm"_s), "a\n");
    for (const QString &f : {u"pub/old/deep/x.htm"_s, u"pub/a.htm"_s})
        QFile::setPermissions(root.filePath(f), kOpen);
    QStringList asked;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return mrYes;
    });
    TInternetFiles browser;
    browser.show();
    ASSERT_TRUE(browser.OpenSite(0));
    // Gives the widget the focus before the key, then drains events so that a command started
    // through the queue has finished before the checks.
    auto key = [](QWidget *w, int k) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key(k));
        kvtest::drainEvents();
    };
    // "/" is never removed.
    QTreeWidgetItem *slash = browser.tvInternet->topLevelItem(0)->child(0)->child(0);
    ASSERT_EQ(slash->text(0), u"/"_s);
    browser.tvInternet->setCurrentItem(slash);
    kvtest::drainEvents();
    key(browser.tvInternet, Qt::Key_Delete);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u" | "_s).toStdString();

    // A file made on the server shows after F5 in the list.
    browser.ShowFolder(u"/pub"_s);
    // Written straight to the server's disk, behind the browser's back, so the row can only appear
    // if F5 really fetches the listing again.
    nettest::WriteFile(root.filePath(u"pub/new.htm"_s), "n\n");
    QFile::setPermissions(root.filePath(u"pub/new.htm"_s), kOpen);
    key(browser.lvInternetFiles, Qt::Key_F5);
    EXPECT_EQ(browser.lvInternetFiles->findItems(u"new.htm"_s, Qt::MatchExactly).size(), 1);

    selectAll(browser.lvInternetFiles, {u"a.htm"_s});
    key(browser.lvInternetFiles, Qt::Key_Delete);
    EXPECT_EQ(asked, QStringList{u"Are you sure you want to remove the file a.htm?"_s});
    EXPECT_FALSE(QFile::exists(root.filePath(u"pub/a.htm"_s)));

    asked.clear();
    QTreeWidgetItem *old = nullptr;
    for (QTreeWidgetItemIterator it(browser.tvInternet); *it; ++it)
        if ((*it)->text(0) == u"old"_s)
            old = *it;
    ASSERT_NE(old, nullptr);
    browser.tvInternet->setCurrentItem(old);
    kvtest::drainEvents();
    key(browser.tvInternet, Qt::Key_Delete);
    // One question covers the whole tree, even though a subfolder and a file inside it are removed
    // too.
    EXPECT_EQ(asked, QStringList{u"Are you sure you want to remove this directory tree?"_s});
    EXPECT_FALSE(QFileInfo::exists(root.filePath(u"pub/old"_s)));
}

TEST_F(FileTransferTest, AServerThatDiesDuringAnUploadClosesTheSiteAndADoubleClickReconnects)
{
    // The remote file must exist, because the replace question it causes is the moment at which
    // the test takes the server away.
    nettest::WriteFile(root.filePath(u"pub/big.bin"_s), "old");
    QFile::setPermissions(root.filePath(u"pub/big.bin"_s), kOpen);
    const QString big = local.filePath(u"big.bin"_s);
    ftptest::WriteRandomFile(big, 3000000, 9);
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrOk;
    });
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    // The server goes away while the upload walk waits for its answer.
    browser.OnAskReplace = [&](const QString &) {
        // Sessions are killed first, while the server still runs and its children can be listed by
        // its process id. Once it has stopped, that list is gone and a surviving session could
        // carry on with the upload. The Yes then sends the upload into the dead connection.
        killSessions(server.Pid());
        server.Stop();
        return int(TFtpTransfers::faYes);
    };
    dropOnRemoteList(browser, {big});
    // The browser closes the site once the upload has failed (from the event queue, after the call),
    // and says so: waited for until both are done. Closed again, the site's one child is "Dummy".
    QTreeWidgetItem *site = browser.tvInternet->topLevelItem(0)->child(0);
    // Either message ends the wait, since the loss can be reported in two ways. The placeholder
    // child is part of the condition because the connection may be marked closed before the tree
    // has been reset.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !browser.Connected() && !browser.Busy() && site->childCount() == 1 &&
               site->child(0)->text(0) == u"Dummy"_s &&
               (shown.contains(u"The Internet Site has been disconnected. This connection has been closed."_s) ||
                shown.contains(u"The connection was unexpectedly closed by the Internet Site."_s));
    }, 30000)) << shown.join(u" | "_s).toStdString();
    ASSERT_EQ(site->childCount(), 1);
    EXPECT_EQ(site->child(0)->text(0), u"Dummy"_s);
    EXPECT_FALSE(site->isExpanded());
    EXPECT_EQ(browser.lvInternetFiles->topLevelItemCount(), 0);
    browser.tvInternet->setCurrentItem(site);
    EXPECT_TRUE(browser.btnConnect->isEnabled());
    EXPECT_FALSE(browser.btnDisconnect->isEnabled());

    // A server is back (on a port of its own, which the profile now names): a double click opens it.
    ftptest::ProFtpd again;
    ASSERT_TRUE(again.Start(root.path(), "AllowOverwrite on\n")) << again.Output().toStdString();
    // Replaces the profile while the browser is still alive. Connecting below therefore needs the
    // new port, as nothing listens for the old server any more.
    writeProfile(again.port);
    site = browser.tvInternet->topLevelItem(0)->child(0);
    // Emitted directly, because whether a single or a double click activates an item depends on
    // the platform's style.
    Q_EMIT browser.tvInternet->itemActivated(site, 0);
    EXPECT_TRUE(browser.Connected());
    EXPECT_EQ(browser.CurrentPath(), u"/pub"_s);
}

TEST_F(FileTransferTest, ThePopUpMenusOfferWhatTheNodeAndTheSelectionAllow)
{
    nettest::WriteFile(root.filePath(u"pub/a.htm"_s), "a\n");
    nettest::WriteFile(root.filePath(u"pub/b.htm"_s), "b\n");
    TInternetFiles browser;
    // Takes ownership of the menu and frees it on return. Separators are left out, and a disabled
    // entry gets " (off)", so one list comparison checks texts, order and state together.
    auto entries = [](QMenu *raw) {
        std::unique_ptr<QMenu> menu(raw);
        QStringList out;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                out << a->text() + (a->isEnabled() ? QString() : u" (off)"_s);
        return out;
    };
    QTreeWidgetItem *rootNode = browser.tvInternet->topLevelItem(0);
    QTreeWidgetItem *site = rootNode->child(0);
    EXPECT_EQ(entries(browser.CreateTreeMenu(rootNode)), (QStringList{u"&Vertical Alignment"_s, u"Create Site"_s, u"Refresh"_s}));
    EXPECT_EQ(entries(browser.CreateTreeMenu(site)),
              (QStringList{u"&Vertical Alignment"_s, u"Connect"_s, u"Create Site"_s, u"Remove Site"_s, u"Properties"_s}));
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_EQ(entries(browser.CreateTreeMenu(site)),
              (QStringList{u"&Vertical Alignment"_s, u"Disconnect"_s, u"Create Site"_s, u"Remove Site (off)"_s, u"Properties"_s}));
    // Opening the site has selected its start folder, so the current item is a folder node here.
    EXPECT_EQ(entries(browser.CreateTreeMenu(browser.tvInternet->currentItem())),
              (QStringList{u"&Vertical Alignment"_s, u"Create Folder"_s, u"Delete Folder"_s, u"Refresh"_s}));

    selectAll(browser.lvInternetFiles, {u"a.htm"_s});
    // Sets the current row as well as the selection, since the two are separate in a list and the
    // menu may look at either.
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"a.htm"_s, Qt::MatchExactly).value(0));
    EXPECT_EQ(entries(browser.CreateListMenu(true)), (QStringList{u"&Vertical Alignment"_s, u"View"_s, u"Edit"_s, u"Download..."_s,
                                                                  u"Rename"_s, u"Delete"_s, u"Properties"_s}));
    selectAll(browser.lvInternetFiles, {u"a.htm"_s, u"b.htm"_s});
    EXPECT_EQ(entries(browser.CreateListMenu(true)),
              (QStringList{u"&Vertical Alignment"_s, u"View (off)"_s, u"Edit (off)"_s, u"Download..."_s, u"Rename (off)"_s,
                           u"Delete"_s, u"Properties"_s}));
    // Two files are still selected, yet false gives the menu for the folder itself, with Upload
    // and New Folder in place of the file commands.
    EXPECT_EQ(entries(browser.CreateListMenu(false)),
              (QStringList{u"&Vertical Alignment"_s, u"Upload..."_s, u"View"_s, u"New Folder"_s, u"Refresh"_s}));
    browser.ToggleAlignment();
    // The entry names the layout to switch to, so its text flips after the toggle. value(0) gives
    // an empty string for an empty menu, which fails the check without a crash.
    EXPECT_EQ(entries(browser.CreateListMenu(false)).value(0), u"&Horizontal Alignment"_s);
}
