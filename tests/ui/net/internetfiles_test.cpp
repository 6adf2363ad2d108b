// The Internet files browser against real FTP servers: the sites as tree nodes, a folder listed once,
// trees both ways, a file handed over for editing, and hostile listing names never listed.

#include "ui/net/internetfiles.h"

#include "../../net/ftpservers.h"
#include "common/testsupport.h"
#include "net/tolvftp.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/net/ftpprogress.h"

#include <QDirIterator>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList names(QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    out.sort();
    return out;
}

void writeProfile(const QString &name, quint16 port, const QString &password, const QString &directory = {})
{
    TSiteProfile p;
    p.Name = name;
    p.Server = u"127.0.0.1"_s;
    p.Login = u"user"_s;
    p.Password = password;
    p.Port = port;
    p.Directory = directory;
    ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(name), p, true));
}

QString diffR(const QString &a, const QString &b)
{
    int code = -1;
    const QByteArray out = kvtest::runProgram(u"diff"_s, {u"-r"_s, a, b}, &code);
    return code == 0 ? QString() : QString::fromUtf8(out);
}

class InternetFilesTest : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolder(program.path() + u'/'); }
    void TearDown() override { SetProgramFolder(QString()); }
    QTemporaryDir program;
};

} // namespace

TEST_F(InternetFilesTest, BrowsesListsOnceMovesTreesAndHandsAFileOverForEditing)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local, download;
    QDir().mkpath(root.filePath(u"www/sub"_s));
    nettest::WriteFile(root.filePath(u"www/index.htm"_s), "<html>live</html>\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    writeProfile(u"Local"_s, server.port, u"secret"_s, u"/www"_s);

    TInternetFiles browser;
    QTreeWidgetItem *sites = browser.tvInternet->topLevelItem(0);
    ASSERT_EQ(sites->childCount(), 1);
    EXPECT_EQ(sites->child(0)->text(0), u"Local"_s);
    ASSERT_TRUE(browser.OpenSite(0)) << browser.Ftp()->LastErrorString().toStdString();
    EXPECT_EQ(browser.CurrentPath(), u"/www"_s);
    EXPECT_EQ(names(browser.lvInternetFiles), (QStringList{u"index.htm"_s, u"sub"_s}));
    ASSERT_TRUE(browser.ShowFolder(u"/www/sub"_s));
    ASSERT_TRUE(browser.ShowFolder(u"/www"_s));
    EXPECT_EQ(server.Commands().count(u"LIST"_s), 2) << server.Commands().toStdString();

    // A local tree goes up into the folder and comes down elsewhere the same.
    const QString tree = local.filePath(u"site"_s);
    QDir().mkpath(tree + u"/css/deep"_s);
    for (int i = 0; i < 20; ++i)
        ftptest::WriteRandomFile(tree + (i % 2 ? u"/css/deep/f%1.gif"_s : u"/p%1.htm"_s).arg(i), 300 + i * 91, i + 1);
    ASSERT_TRUE(browser.Upload(tree));
    EXPECT_EQ(diffR(tree, root.filePath(u"www/site"_s)), QString());
    const auto items = browser.lvInternetFiles->findItems(u"site"_s, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    browser.lvInternetFiles->setCurrentItem(items[0]);
    ASSERT_TRUE(browser.DownloadSelected(download.path()));
    EXPECT_EQ(diffR(tree, download.filePath(u"site"_s)), QString());

    QString editedLocal, editedRemote;
    browser.OnEditFile = [&](const QString &l, const QString &r, const FTP_SITE_INFO &) {
        editedLocal = l;
        editedRemote = r;
    };
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"index.htm"_s, Qt::MatchExactly).value(0));
    ASSERT_TRUE(browser.EditSelected());
    EXPECT_EQ(editedRemote, u"/www/index.htm"_s);
    EXPECT_EQ(nettest::ReadFile(editedLocal), "<html>live</html>\n");
    // Permissions go to the server as three octal digits; anything else is not sent.
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"index.htm"_s, Qt::MatchExactly).value(0));
    EXPECT_FALSE(browser.ChangePermissions(u"7777; rm"_s));
    ASSERT_TRUE(browser.ChangePermissions(u"640"_s)) << browser.Ftp()->LastErrorString().toStdString();
    EXPECT_EQ(QFile::permissions(root.filePath(u"www/index.htm"_s)),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
                  QFileDevice::ReadGroup);
    EXPECT_EQ(browser.lvInternetFiles->findItems(u"index.htm"_s, Qt::MatchExactly).value(0)->text(4), u"-rw-r-----"_s);
    // The password never reaches the log.
    EXPECT_FALSE(browser.memLog->toPlainText().contains(u"secret"_s));
}

TEST_F(InternetFilesTest, HostileListingNamesAreNeverListed)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"hostile_tree"_s));
    writeProfile(u"Hostile"_s, server.port, u"pw"_s);
    const MessageBoxHook previous = kv::setMessageBoxHook([](const MessageBoxRequest &) { return mrOk; });
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_EQ(names(browser.lvInternetFiles), (QStringList{u"ok.txt"_s, u"sub dir"_s}));
    kv::setMessageBoxHook(previous);
}

TEST_F(InternetFilesTest, CancelInTheProgressWindowStopsATreeAndLeavesNoPartialFile)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    writeProfile(u"Local"_s, server.port, u"secret"_s);
    const QString tree = local.filePath(u"site"_s);
    QDir().mkpath(tree + u"/a/b"_s);
    for (int i = 0; i < 200; ++i)
        ftptest::WriteRandomFile(tree + (i % 3 ? u"/a/b/f%1.gif"_s : u"/p%1.htm"_s).arg(i), 20000 + i * 13, i + 1);
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    // Cancel as soon as the tenth file has started, as a person pressing the window's button.
    int polls = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfrmFTPProgress *window = FTPProgressForm();
        if (window && window->isVisible() && server.Commands().count(u"STOR"_s) >= 10 && polls++ == 0)
            window->CancelBtn->click();
    });
    poll.start();
    EXPECT_FALSE(browser.Upload(tree));
    poll.stop();
    EXPECT_EQ(FTPProgressForm(), nullptr);
    int stored = 0;
    QDirIterator it(root.filePath(u"site"_s), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString onServer = it.next();
        ++stored;
        EXPECT_EQ(nettest::ReadFile(onServer), nettest::ReadFile(tree + u'/' + QDir(root.filePath(u"site"_s)).relativeFilePath(onServer)))
            << onServer.toStdString();
    }
    EXPECT_GE(stored, 9);
    EXPECT_LT(stored, 200);
}
