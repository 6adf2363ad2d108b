// The Internet files browser against real FTP servers: the sites as tree nodes, a folder listed once,
// trees both ways, a file handed over for editing, and hostile listing names never listed.

#include "ui/net/internetfiles.h"

#include "../../net/ftpservers.h"
#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/sounds.h"
#include "net/tolvftp.h"
#include "net/transfers.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "platform/programfolder.h"
#include "ui/common/glyphs.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/net/ftpprogress.h"
#include "ui/net/remotesave.h"

#include <QApplication>
#include <QDirIterator>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QMimeData>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSplitter>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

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
    // Starts pyftpdlib over root and writes the profile "Local" for it (user "user", password
    // "secret"), whose start folder is `directory`.
    static ::testing::AssertionResult StartLocal(ftptest::PyFtpd &server, const QTemporaryDir &root,
                                                 const QString &directory = {})
    {
        if (!server.Start(root.path()))
            return ::testing::AssertionFailure() << server.Output().toStdString();
        writeProfile(u"Local"_s, server.port, u"secret"_s, directory);
        return ::testing::AssertionSuccess();
    }
    QTemporaryDir program;
};

// The texts of the boxes shown while it lives, each answered OK (Yes for a question).
struct BoxTexts {
    QStringList texts;
    ScopedMessageBoxHook hook{[this](const MessageBoxRequest &r) {
        texts << r.Text;
        return mrOk;
    }};
};

} // namespace

TEST_F(InternetFilesTest, BrowsesListsOnceMovesTreesAndHandsAFileOverForEditing)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local, download;
    QDir().mkpath(root.filePath(u"www/sub"_s));
    nettest::WriteFile(root.filePath(u"www/index.htm"_s), "<html>live</html>\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));

    TInternetFiles browser;
    QTreeWidgetItem *sites = browser.tvInternet->topLevelItem(0);
    ASSERT_EQ(sites->childCount(), 1);
    EXPECT_EQ(sites->child(0)->text(0), u"Local"_s);
    ASSERT_TRUE(browser.OpenSite(0)) << browser.Ftp()->LastErrorString().toStdString();
    EXPECT_EQ(browser.CurrentPath(), u"/www"_s);
    EXPECT_EQ(names(browser.lvInternetFiles), (QStringList{u"index.htm"_s, u"sub"_s}));
    // The root and the site have pictures of their own; a folder whose files were listed shows
    // another than one not listed yet.
    EXPECT_FALSE(sites->icon(0).isNull());
    EXPECT_FALSE(sites->child(0)->icon(0).isNull());
    QTreeWidgetItem *www = browser.tvInternet->currentItem();
    ASSERT_EQ(www->text(0), u"www"_s);
    ASSERT_EQ(www->childCount(), 1);
    auto picture = [](QTreeWidgetItem *node) { return node->icon(0).pixmap(16, 16).toImage(); };
    EXPECT_NE(picture(www), picture(www->child(0)));
    EXPECT_EQ(picture(www->child(0)), picture(www->parent()));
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

// A folder download from a server that lists names no folder holds: nothing is written outside the
// chosen folder, the download does not answer success, and the user is told every name left out.
TEST_F(InternetFilesTest, AFolderDownloadTellsEveryNameItLeftOut)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"hostile_names"_s));
    writeProfile(u"Hostile"_s, server.port, u"pw"_s);
    QTemporaryDir outer;
    const QString local = outer.filePath(u"in"_s);
    QDir().mkpath(local);
    BoxTexts boxes;
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_FALSE(browser.DownloadDirTree(u"/sub dir"_s, local));
    const QStringList written = kvtest::pathsBelow(outer.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &path : written)
        EXPECT_TRUE(path == u"in"_s || path.startsWith(u"in/sub dir"_s)) << path;
    EXPECT_TRUE(written.contains(u"in/sub dir/ok.txt"_s));
    EXPECT_TRUE(written.contains(u"in/sub dir/-rf"_s));
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u"\n"_s);
    for (const QString &name : {u"\"../../escape-file.txt\""_s, u"\"a/b\""_s, u"\"/etc/passwd\""_s,
                                u"\"/abs-folder\""_s, u"\"..\""_s, u"\"nul\uFFFDname\""_s}) {
        EXPECT_TRUE(boxes.texts[0].contains(name)) << name;
        EXPECT_TRUE(browser.memLog->toPlainText().contains(u"Not downloaded: "_s + name)) << name;
    }
    EXPECT_FALSE(boxes.texts[0].contains(u"\"-rf\""_s));
}

// A folder download from a server whose tree never ends ends: the box and the log name where it
// stopped (the folder too deep, the folder that leads back up), and the download is no success.
TEST_F(InternetFilesTest, AFolderDownloadOfATreeThatNeverEndsEndsAndSaysWhere)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir serverRoot, outer;
    ftptest::EndlessFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path(), 0)) << server.Output().toStdString();
    writeProfile(u"Endless"_s, server.port, u"secret"_s);
    BoxTexts boxes;
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    const ftptest::WalkWatchdog watchdog(120000, [&] { browser.Stop(); });
    EXPECT_FALSE(browser.DownloadDirTree(u"/site"_s, outer.path()));
    ASSERT_FALSE(watchdog.Fired()) << "the download did not end";
    QString deepest = outer.filePath(u"site"_s);
    for (int n = 1; n <= 64; ++n)
        deepest += u"/d"_s + QString::number(n);
    EXPECT_EQ(ftptest::EndlessFtpd::LevelsBelow(outer.filePath(u"site"_s), 0), 64);
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u"\n"_s).left(2000);
    EXPECT_TRUE(boxes.texts[0].startsWith(u"Korvex stopped the download at these items, so that it ends:"_s)) << boxes.texts[0];
    for (const QString &text : {deepest + u"/d65 was not downloaded: it lies more than 64 folders deep."_s,
                                outer.filePath(u"site"_s) + u"/again was not downloaded: the server's folder /site is "
                                                            u"one the download is already inside."_s}) {
        EXPECT_TRUE(boxes.texts[0].contains(text)) << text;
        EXPECT_TRUE(browser.memLog->toPlainText().contains(u"Not downloaded: "_s + text)) << text;
    }
}

namespace {

// What the regular file (not a link) at the path's bytes holds; "<no file>" when there is none.
QByteArray bytesAt(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return "<no file>";
    std::ifstream in(path.toStdString(), std::ios::binary);
    return QByteArray::fromStdString(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

void writeBytesAt(const QByteArray &path, const QByteArray &content)
{
    std::ofstream(path.toStdString(), std::ios::binary) << content.toStdString();
}

// Removes a folder with names of any bytes, which QTemporaryDir can not name.
void removeByBytes(const QString &folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder).toStdString()), ignored);
}

} // namespace

// A server's file and folder whose names hold a byte that is not UTF-8: the list, the folder tree
// and the log show the byte written out, and a download writes local files of the server's own
// bytes; a second download asks before it replaces the file of those bytes.
TEST_F(InternetFilesTest, NamesThatAreNotUtf8ShowTheirBytesAndComeDownUnderThem)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    const auto removeBoth = qScopeGuard([&] {
        removeByBytes(root.path());
        removeByBytes(local.path());
    });
    const QByteArray www = QFile::encodeName(root.filePath(u"www"_s));
    QDir().mkpath(root.filePath(u"www"_s));
    writeBytesAt(www + "/caf\xFF.htm", "CAFE");
    ASSERT_EQ(::mkdir((www + "/d\xFE").constData(), 0700), 0);
    writeBytesAt(www + "/d\xFE/in\xFF.txt", "INNER");
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    BoxTexts boxes;
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_EQ(names(browser.lvInternetFiles), (QStringList{u"caf\\xFF.htm"_s, u"d\\xFE"_s}));
    ASSERT_EQ(browser.tvInternet->currentItem()->childCount(), 1);
    EXPECT_EQ(browser.tvInternet->currentItem()->child(0)->text(0), u"d\\xFE"_s);

    const QByteArray down = QFile::encodeName(local.path());
    for (const QString &shown : {u"caf\\xFF.htm"_s, u"d\\xFE"_s}) {
        browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(shown, Qt::MatchExactly).value(0));
        EXPECT_TRUE(browser.DownloadSelected(local.path())) << shown;
    }
    EXPECT_EQ(bytesAt(down + "/caf\xFF.htm"), "CAFE");
    EXPECT_EQ(bytesAt(down + "/d\xFE/in\xFF.txt"), "INNER");
    EXPECT_TRUE(browser.memLog->toPlainText().contains(u"RETR caf\\xFF.htm"_s)) << browser.memLog->toPlainText();
    EXPECT_TRUE(browser.memLog->toPlainText().contains(u"CWD /www/d\\xFE"_s)) << browser.memLog->toPlainText();

    QStringList questions;
    browser.lvInternetFiles->clearSelection();
    const QList<QTreeWidgetItem *> again = browser.lvInternetFiles->findItems(u"caf\\xFF.htm"_s, Qt::MatchExactly);
    ASSERT_EQ(again.size(), 1);
    again.front()->setSelected(true);
    EXPECT_EQ(browser.DownloadSelectedFiles(local.path(), [&](const QString &q) {
        questions << q;
        return int(TFtpTransfers::faNo);
    }), 0);
    EXPECT_EQ(questions, QStringList{u"This folder already contains a file called \"caf\\xFF.htm\"\r\nDo you want to replace it?"_s});
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u" | "_s);
}

// A tree upload tells what it left out: a link out of the folder goes up neither as a link nor as
// what it leads to, and the user is told in a box and the log.
TEST_F(InternetFilesTest, ATreeUploadTellsWhatItLeftOut)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"www"_s));
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    const QString site = local.filePath(u"site"_s);
    QDir().mkpath(site);
    nettest::WriteFile(site + u"/page.htm"_s, "PAGE");
    nettest::WriteFile(local.filePath(u"secret.txt"_s), "SECRET");
    ASSERT_EQ(::symlink("../secret.txt", QFile::encodeName(site + u"/key.htm"_s).constData()), 0);
    BoxTexts boxes;
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_FALSE(browser.Upload(site));
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/site/page.htm"_s)), "PAGE");
    EXPECT_FALSE(QFileInfo::exists(root.filePath(u"www/site/key.htm"_s)));
    const QString told = site + u"/key.htm leads out of the folder it was read in."_s;
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u" | "_s);
    EXPECT_TRUE(boxes.texts[0].startsWith(u"Korvex did not upload these items"_s)) << boxes.texts[0];
    EXPECT_TRUE(boxes.texts[0].contains(told)) << boxes.texts[0];
    EXPECT_TRUE(browser.memLog->toPlainText().contains(u"Not uploaded: "_s + told)) << browser.memLog->toPlainText();
}

// A file whose name holds a line break can not go up by FTP (the command would end early): its box
// names it and says why, nothing reaches the server, and the session goes on.
TEST_F(InternetFilesTest, AFileNamedWithALineBreakIsToldByNameAndWhy)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"www"_s));
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    const QString broken = local.filePath(u"new\nline.html"_s), plain = local.filePath(u"plain.html"_s);
    nettest::WriteFile(broken, "BROKEN");
    nettest::WriteFile(plain, "PLAIN");
    const QString told = u"Error opening new\\nline.html: a name sent to an FTP server can not hold a line break."_s;
    BoxTexts boxes;
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));

    EXPECT_FALSE(browser.Upload(broken));
    EXPECT_EQ(boxes.texts, QStringList{told});
    EXPECT_TRUE(browser.memLog->toPlainText().contains(told)) << browser.memLog->toPlainText();
    EXPECT_TRUE(browser.Upload(plain));
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/plain.html"_s)), "PLAIN");
    EXPECT_EQ(QDir(root.filePath(u"www"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"plain.html"_s});
}

TEST_F(InternetFilesTest, CancelInTheProgressWindowStopsATreeAndLeavesNoPartialFile)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root));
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
    // The browser keeps the Cancel until the next progress window shows.
    EXPECT_TRUE(browser.Cancelled());
    const QString one = local.filePath(u"one.gif"_s);
    ftptest::WriteRandomFile(one, 1000, 7);
    EXPECT_EQ(browser.UploadFileList({one}), 1);
    EXPECT_FALSE(browser.Cancelled());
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

// Stop (the panel's button, Esc) while a file of a tree or a list moves ends the whole transfer: no
// further file starts, the file on its way leaves nothing under its name (the part file of a download
// goes, the stored part of a tree upload is deleted), one ABOR goes out, the progress window closes,
// no box shows, and the session goes on in step. The server stalls the first transfer until the
// ABOR and completes every later one.
TEST_F(InternetFilesTest, StopEndsAWholeTreeOrListTransferAndTheSessionGoesOn)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    enum TWhat { DownloadTree, UploadTree, UploadList };
    const struct {
        const char *name;
        TWhat what;
    } cases[] = {{"download tree", DownloadTree}, {"upload tree", UploadTree}, {"upload list", UploadList}};
    QByteArray payload;
    for (int i = 0; i < 400; ++i)
        for (int b = 0; b < 256; ++b)
            payload += char(b);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir local, again;
        ftptest::ScriptedFtpd server;
        ASSERT_TRUE(server.Start(u"stall_tree"_s));
        writeProfile(u"Scripted"_s, server.port, u"pw"_s);
        QStringList shown;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            shown << r.Text;
            return mrOk;
        });
        const QString tree = local.filePath(u"up"_s);
        QDir().mkpath(tree + u"/deep"_s);
        QStringList list;
        for (int i = 0; i < 3; ++i) {
            ftptest::WriteRandomFile(tree + u"/u%1.bin"_s.arg(i), 200000, i + 1);
            ftptest::WriteRandomFile(tree + u"/deep/d%1.bin"_s.arg(i), 200000, i + 11);
            list << tree + u"/u%1.bin"_s.arg(i);
        }

        TInternetFiles browser;
        ASSERT_TRUE(browser.OpenSite(0));
        ASSERT_EQ(names(browser.lvInternetFiles), QStringList{u"site"_s});
        const QString verb = c.what == DownloadTree ? u"RETR"_s : u"STOR"_s;
        // Stop once the first file is on its way (the server has opened its data connection).
        bool stopped = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!stopped && browser.memLog->toPlainText().contains(u"150 Opening BINARY mode data connection."_s)) {
                stopped = true;
                browser.Stop();
            }
        });
        poll.start();
        switch (c.what) {
        case DownloadTree:
            browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->topLevelItem(0));
            EXPECT_FALSE(browser.DownloadSelected(local.path()));
            break;
        case UploadTree:
            EXPECT_FALSE(browser.Upload(tree));
            break;
        case UploadList:
            EXPECT_EQ(browser.UploadFileList(list), 0);
            break;
        }
        poll.stop();
        ASSERT_TRUE(stopped);
        QStringList commands = server.Commands().split(u", "_s);
        EXPECT_EQ(commands.filter(QRegularExpression(u"^(RETR|STOR) "_s)).size(), 1) << server.Commands().toStdString();
        EXPECT_EQ(commands.filter(QRegularExpression(u"^(IP )?ABOR$"_s)).size(), 1) << server.Commands().toStdString();
        if (c.what == DownloadTree) {
            QDirIterator it(local.filePath(u"site"_s), QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
        }
        if (c.what == UploadTree) {
            EXPECT_TRUE(commands.contains(u"DELE d0.bin"_s)) << server.Commands().toStdString();
        }
        EXPECT_EQ(FTPProgressForm(), nullptr);
        EXPECT_EQ(shown, QStringList());
        EXPECT_TRUE(browser.Cancelled());
        ASSERT_TRUE(browser.Connected()) << browser.memLog->toPlainText().toStdString();

        // The session is in step: the tree comes down whole.
        ASSERT_TRUE(browser.ShowFolder(u"/"_s, true));
        const auto site = browser.lvInternetFiles->findItems(u"site"_s, Qt::MatchExactly);
        ASSERT_EQ(site.size(), 1);
        browser.lvInternetFiles->setCurrentItem(site[0]);
        ASSERT_TRUE(browser.DownloadSelected(again.path())) << server.Commands().toStdString();
        for (const QString &f : {u"a1.bin"_s, u"a4.bin"_s, u"sub/b1.bin"_s, u"sub/b4.bin"_s})
            EXPECT_EQ(nettest::ReadFile(again.filePath(u"site/"_s + f)), payload) << f.toStdString();
        EXPECT_EQ(shown, QStringList());
    }
}

// A tree moved into a folder that exists on the other side asks first: No leaves it as it is, Yes
// goes on inside and moves only the files missing there (never replacing one), All answers the
// folders below, Cancel ends the walk.
TEST_F(InternetFilesTest, ATreeIntoAnExistingFolderAsksFirst)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local, down;
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root));
    const QString tree = local.filePath(u"site"_s);
    QDir().mkpath(tree + u"/sub"_s);
    nettest::WriteFile(tree + u"/p1.htm"_s, "one");
    nettest::WriteFile(tree + u"/sub/s1.gif"_s, "sub one");
    TInternetFiles browser;
    QStringList asked;
    QList<int> answers;
    browser.OnAskFolder = [&](const QString &q) {
        asked << q;
        return answers.isEmpty() ? TFtpTransfers::faCancel : answers.takeFirst();
    };
    ASSERT_TRUE(browser.OpenSite(0));
    ASSERT_TRUE(browser.Upload(tree));
    EXPECT_EQ(asked, QStringList());
    nettest::WriteFile(tree + u"/p1.htm"_s, "one changed");
    nettest::WriteFile(tree + u"/p2.htm"_s, "two");
    nettest::WriteFile(tree + u"/sub/s2.gif"_s, "sub two");

    answers = {TFtpTransfers::faNo};
    EXPECT_TRUE(browser.Upload(tree));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], u"This folder already contains a folder called \"site\"\r\n\r\nIf the files in the existing "
                        u"folder have the same names as files in the folder you are uploading, do you want to replace "
                        u"the existing files?"_s);
    EXPECT_FALSE(QFile::exists(root.filePath(u"site/p2.htm"_s)));

    asked.clear();
    answers = {TFtpTransfers::faYes, TFtpTransfers::faYes};
    EXPECT_TRUE(browser.Upload(tree));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"site/p2.htm"_s)), "two");
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"site/sub/s2.gif"_s)), "sub two");
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"site/p1.htm"_s)), "one");

    // Down into a folder that holds part of the tree: All once, then the rest comes down.
    QDir().mkpath(down.filePath(u"site/sub"_s));
    nettest::WriteFile(down.filePath(u"site/p1.htm"_s), "kept");
    const auto site = browser.lvInternetFiles->findItems(u"site"_s, Qt::MatchExactly);
    ASSERT_EQ(site.size(), 1);
    browser.lvInternetFiles->setCurrentItem(site[0]);
    asked.clear();
    answers = {TFtpTransfers::faCancel};
    EXPECT_FALSE(browser.DownloadSelected(down.path()));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(QFile::exists(down.filePath(u"site/p2.htm"_s)));
    asked.clear();
    answers = {TFtpTransfers::faAll};
    EXPECT_TRUE(browser.DownloadSelected(down.path()));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.value(0).endsWith(u"you are downloading, do you want to replace the existing files?"_s));
    EXPECT_EQ(nettest::ReadFile(down.filePath(u"site/p1.htm"_s)), "kept");
    EXPECT_EQ(nettest::ReadFile(down.filePath(u"site/p2.htm"_s)), "two");
    EXPECT_EQ(nettest::ReadFile(down.filePath(u"site/sub/s2.gif"_s)), "sub two");
}

TEST_F(InternetFilesTest, NewFolderRenameAndDeleteReachTheServerAndTheViewsFollow)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"www/sub/deep"_s));
    for (const char *f : {"www/index.htm", "www/a.gif", "www/b.gif", "www/c.gif", "www/sub/s.css", "www/sub/deep/d.js"})
        nettest::WriteFile(root.filePath(QLatin1String(f)), QByteArray("content of ") + f);
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return r.Buttons == mbYesNo ? mrYes : mrOk;
    });
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    const auto treeNames = [&](const QString &path) {
        // The names of the folder nodes below the node of path.
        QTreeWidgetItem *node = browser.tvInternet->topLevelItem(0)->child(0)->child(0);
        for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
            QTreeWidgetItem *next = nullptr;
            for (int i = 0; i < node->childCount(); ++i)
                if (node->child(i)->text(0) == part)
                    next = node->child(i);
            if (!next)
                return QStringList{u"(no node)"_s};
            node = next;
        }
        QStringList out;
        for (int i = 0; i < node->childCount(); ++i)
            out << node->child(i)->text(0);
        out.sort();
        return out;
    };

    // A name no folder can have is refused before anything is sent.
    for (const QString &bad : {u"a:b"_s, u"x/y"_s, u"q?"_s, u"p|q"_s, u".."_s}) {
        boxes.clear();
        EXPECT_FALSE(browser.NewRemoteFolder(bad)) << bad;
        ASSERT_EQ(boxes.size(), 1) << bad;
        EXPECT_TRUE(boxes[0].startsWith(u"Folder names cannot"_s)) << boxes[0];
    }
    EXPECT_EQ(RemoteNameError(u"a*b"_s, u"Directory"_s),
              u"Directory names cannot contain any of the following characters :\n\\ / : * ? \" < > or |"_s);
    EXPECT_FALSE(server.Commands().contains(u"MKD"_s)) << server.Commands();

    ASSERT_TRUE(browser.NewRemoteFolder(u"new folder"_s));
    EXPECT_TRUE(QFileInfo(root.filePath(u"www/new folder"_s)).isDir());
    EXPECT_TRUE(names(browser.lvInternetFiles).contains(u"new folder"_s));
    EXPECT_EQ(treeNames(u"/www"_s), (QStringList{u"new folder"_s, u"sub"_s}));

    // Files are renamed within the folder; a name that would leave it is refused.
    EXPECT_FALSE(browser.RenameRemoteFile(u"index.htm"_s, u"../out.htm"_s));
    ASSERT_TRUE(browser.RenameRemoteFile(u"index.htm"_s, u"home.htm"_s));
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/home.htm"_s)), "content of www/index.htm");
    EXPECT_FALSE(QFile::exists(root.filePath(u"www/index.htm"_s)));
    EXPECT_TRUE(names(browser.lvInternetFiles).contains(u"home.htm"_s));
    EXPECT_FALSE(QFile::exists(root.filePath(u"out.htm"_s)));

    // A folder shown below the renamed one is shown under its new name.
    ASSERT_TRUE(browser.ShowFolder(u"/www/sub/deep"_s));
    ASSERT_TRUE(browser.RenameRemoteDir(u"/www/sub"_s, u"docs"_s));
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/docs/deep/d.js"_s)), "content of www/sub/deep/d.js");
    EXPECT_EQ(browser.CurrentPath(), u"/www/docs/deep"_s);
    EXPECT_EQ(names(browser.lvInternetFiles), QStringList{u"d.js"_s});
    EXPECT_EQ(treeNames(u"/www"_s), (QStringList{u"docs"_s, u"new folder"_s}));

    // Delete: the last selected file is asked first; No keeps it, All takes the rest without asking.
    ASSERT_TRUE(browser.ShowFolder(u"/www"_s));
    QStringList questions;
    QList<int> answers{TFtpTransfers::faNo, TFtpTransfers::faAll};
    browser.OnAskDelete = [&](const QString &q) {
        questions << q;
        return answers.isEmpty() ? TFtpTransfers::faCancel : answers.takeFirst();
    };
    for (const QString &f : {u"a.gif"_s, u"b.gif"_s, u"c.gif"_s, u"docs"_s})
        browser.lvInternetFiles->findItems(f, Qt::MatchExactly).value(0)->setSelected(true);
    const QStringList listedOrder = [&] {
        QStringList out;
        for (int i = 0; i < browser.lvInternetFiles->topLevelItemCount(); ++i)
            if (browser.lvInternetFiles->topLevelItem(i)->isSelected() && browser.lvInternetFiles->topLevelItem(i)->text(0) != u"docs"_s)
                out << browser.lvInternetFiles->topLevelItem(i)->text(0);
        return out;
    }();
    ASSERT_EQ(listedOrder.size(), 3);
    EXPECT_EQ(browser.DeleteSelectedFiles(), 2);
    EXPECT_EQ(questions, (QStringList{u"Are you sure you want to remove the file "_s + listedOrder[2] + u'?',
                                      u"Are you sure you want to remove the file "_s + listedOrder[1] + u'?'}));
    EXPECT_TRUE(QFile::exists(root.filePath(u"www/"_s + listedOrder[2])));
    EXPECT_FALSE(QFile::exists(root.filePath(u"www/"_s + listedOrder[1])));
    EXPECT_FALSE(QFile::exists(root.filePath(u"www/"_s + listedOrder[0])));
    EXPECT_TRUE(QFileInfo(root.filePath(u"www/docs"_s)).isDir());
    QStringList left{u"docs"_s, u"home.htm"_s, listedOrder[2], u"new folder"_s};
    left.sort();
    EXPECT_EQ(names(browser.lvInternetFiles), left);

    // A whole tree goes; the folder shown inside it moves up to the removed folder's parent.
    ASSERT_TRUE(browser.ShowFolder(u"/www/docs/deep"_s));
    boxes.clear();
    ASSERT_TRUE(browser.RemoveDirTree(u"/www/docs"_s));
    EXPECT_EQ(boxes, QStringList{u"Are you sure you want to remove this directory tree?"_s});
    EXPECT_FALSE(QFile::exists(root.filePath(u"www/docs"_s)));
    EXPECT_EQ(browser.CurrentPath(), u"/www"_s);
    EXPECT_EQ(treeNames(u"/www"_s), QStringList{u"new folder"_s});
    EXPECT_FALSE(names(browser.lvInternetFiles).contains(u"docs"_s));
    EXPECT_FALSE(browser.RemoveDirTree(u"/"_s));
    EXPECT_FALSE(browser.RemoveDirTree(u"/www/../etc"_s));
}

TEST_F(InternetFilesTest, RemovingATreeOnAHostileServerDeletesOnlyWhatItListsSafely)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"hostile_tree"_s));
    writeProfile(u"Hostile"_s, server.port, u"pw"_s);
    ScopedMessageBoxHook hook([](const MessageBoxRequest &r) { return r.Buttons == mbYesNo ? mrYes : mrOk; });
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    ASSERT_TRUE(browser.RemoveDirTree(u"/sub dir"_s));
    QStringList removals;
    for (const QString &c : server.Commands().split(u", "_s))
        if (c.startsWith(u"DELE"_s) || c.startsWith(u"RMD"_s))
            removals << c;
    // "../evil", "a/b", "." and ".." are never named; the tree is taken from the deepest folder up.
    EXPECT_EQ(removals, (QStringList{u"RMD /sub dir/sub dir/sub dir"_s, u"DELE ok.txt"_s, u"RMD /sub dir/sub dir"_s,
                                     u"DELE ok.txt"_s, u"RMD /sub dir"_s}))
        << server.Commands();
}

// A tree comes down byte for byte even after a listing and an ASCII download left the session in
// ASCII mode (proftpd adds a CR before every bare LF in ASCII mode, so any slip shows).
TEST_F(InternetFilesTest, ATreeDownloadIsByteExactAfterAnAsciiTransfer)
{
    KVTEST_REQUIRE_PROGRAM(ftptest::PrivateServer(u"proftpd"_s), "proftpd-core, unpacked by scripts/setup.sh");
    KVTEST_REQUIRE_ROOT_FOR_SERVER();
    QTemporaryDir root, download;
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(root.path(), readable);
    QDir().mkpath(root.filePath(u"tree/deep"_s));
    nettest::WriteFile(root.filePath(u"page.htm"_s), "<html>\nlive\n</html>\n");
    ftptest::WriteRandomFile(root.filePath(u"tree/random.bin"_s), 300000, 7);
    ftptest::WriteRandomFile(root.filePath(u"tree/deep/page.htm"_s), 20000, 8);
    for (const QString &d : {u"tree"_s, u"tree/deep"_s})
        QFile::setPermissions(root.filePath(d), readable);
    ftptest::ProFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    TSiteProfile p;
    p.Name = u"Pro"_s;
    p.Server = u"127.0.0.1"_s;
    p.Login = u"anonymous"_s;
    p.Password = u"me@example.com"_s;
    p.Port = server.port;
    ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(p.Name), p, true));

    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0)) << browser.Ftp()->LastErrorString().toStdString();
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"page.htm"_s, Qt::MatchExactly).value(0));
    ASSERT_TRUE(browser.EditSelected());
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"tree"_s, Qt::MatchExactly).value(0));
    ASSERT_TRUE(browser.DownloadSelected(download.path()));
    EXPECT_EQ(diffR(root.filePath(u"tree"_s), download.filePath(u"tree"_s)), QString());
    EXPECT_EQ(QFileInfo(download.filePath(u"tree/random.bin"_s)).size(), 300000);
}

// The server drops the session in the middle of an upload: the site closes and says so; the
// folders of the lost session are gone from the tree. Each listing line shows once in the log.
TEST_F(InternetFilesTest, ASessionDroppedDuringAnUploadClosesTheSite)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"www/sub"_s));
    nettest::WriteFile(root.filePath(u"www/index.htm"_s), "<html>live</html>\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path(), 60000)) << server.Output().toStdString();
    writeProfile(u"Local"_s, server.port, u"secret"_s, u"/www"_s);
    BoxTexts recorded;
    QStringList &shown = recorded.texts;

    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    // The conversation is logged once: what was sent and what came back, never a line twice.
    const QString log = browser.memLog->toPlainText();
    EXPECT_LE(log.count(u"index.htm"_s), 1) << log.toStdString();
    EXPECT_EQ(log.count(u"LIST"_s), 1) << log.toStdString();
    const QString big = local.filePath(u"big.bin"_s);
    ftptest::WriteRandomFile(big, 400000, 3);
    EXPECT_FALSE(browser.Upload(big));
    // The browser closes the site once the upload has failed (from the event queue, after the call),
    // and says so: waited for until both are done. Closed again, the site's one child is "Dummy".
    QTreeWidgetItem *closed = browser.tvInternet->topLevelItem(0)->child(0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !browser.Connected() && closed->childCount() == 1 && closed->child(0)->text(0) == u"Dummy"_s &&
               (shown.contains(u"The Internet Site has been disconnected. This connection has been closed."_s) ||
                shown.contains(u"The connection was unexpectedly closed by the Internet Site."_s));
    }, 30000)) << shown.join(u" | "_s).toStdString();
    ASSERT_EQ(closed->childCount(), 1);
    EXPECT_EQ(closed->child(0)->text(0), u"Dummy"_s);
    EXPECT_EQ(browser.lvInternetFiles->topLevelItemCount(), 0);
    EXPECT_FALSE(browser.ShowFolder(u"/www"_s, true));

    // The site opens again on a fresh session (the server kept the part it received).
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_EQ(names(browser.lvInternetFiles), (QStringList{u"big.bin"_s, u"index.htm"_s, u"sub"_s}));
}

// Stop (the panel's button, Esc) while a site opens: on a server that never greets, and on one that
// never answers the change to the initial folder. Either way no site stays open and no error box
// shows.
TEST_F(InternetFilesTest, AStopWhileASiteOpensLeavesItClosedAndShowsNoError)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    const struct {
        const char *mode, *directory, *stopAfter;
    } cases[] = {
        {"stall_greeting", "", nullptr},
        {"silent_cwd", "/start", "CWD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ftptest::ScriptedFtpd server;
        ASSERT_TRUE(server.Start(QString::fromLatin1(c.mode)));
        writeProfile(u"Scripted"_s, server.port, u"pw"_s, QString::fromLatin1(c.directory));
        QList<MessageBoxRequest> shown;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            shown << r;
            return mrOk;
        });
        TInternetFiles browser;
        bool stopped = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const bool due = c.stopAfter ? server.Commands().contains(QString::fromLatin1(c.stopAfter))
                                         : browser.Connecting();
            if (due && !stopped) {
                stopped = true;
                browser.Stop();
            }
        });
        poll.start();
        EXPECT_FALSE(browser.OpenSite(0));
        poll.stop();
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(browser.Cancelled());
        EXPECT_FALSE(browser.Connected());
        EXPECT_EQ(browser.OpenSiteIndex(), -1);
        EXPECT_EQ(browser.tvInternet->topLevelItem(0)->child(0)->childCount(), 1);
        EXPECT_FALSE(browser.tvInternet->topLevelItem(0)->child(0)->isExpanded());
        for (const MessageBoxRequest &r : shown)
            EXPECT_NE(r.Type, mtError) << r.Text.toStdString();
    }
}

// A site made or changed elsewhere (the wizard, the properties dialog) shows in an open browser at
// once, and the open site stays open; a single click on a folder shows its files.
TEST_F(InternetFilesTest, SitesFollowTheProfilesAndAClickShowsAFolder)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"www/sub"_s));
    nettest::WriteFile(root.filePath(u"www/index.htm"_s), "x\n");
    nettest::WriteFile(root.filePath(u"www/sub/inner.htm"_s), "y\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    TInternetFiles browser;
    QTreeWidgetItem *sites = browser.tvInternet->topLevelItem(0);
    ASSERT_TRUE(browser.OpenSite(0));
    writeProfile(u"Added"_s, 21, u"pw"_s);
    ASSERT_EQ(sites->childCount(), 2);
    EXPECT_EQ(sites->child(0)->text(0), u"Added"_s);
    EXPECT_TRUE(browser.Connected());
    EXPECT_EQ(browser.CurrentPath(), u"/www"_s);

    QTreeWidgetItem *sub = nullptr;
    for (QTreeWidgetItemIterator it(browser.tvInternet); *it; ++it)
        if ((*it)->text(0) == u"sub"_s)
            sub = *it;
    ASSERT_TRUE(sub);
    browser.tvInternet->setCurrentItem(sub);
    EXPECT_EQ(browser.CurrentPath(), u"/www/sub"_s);
    EXPECT_EQ(names(browser.lvInternetFiles), QStringList{u"inner.htm"_s});

    ScopedMessageBoxHook yes([](const MessageBoxRequest &) { return mrYes; });
    ASSERT_TRUE(browser.RemoveSite(0));
    EXPECT_EQ(sites->childCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(SiteProfileFile(u"Added"_s)));
    EXPECT_TRUE(browser.Connected());
}

// Every name without one of the nine characters or a blank is a label the user may give.
TEST(InternetFilesText, LabelsMayHoldAnythingButTheNineCharactersAndBlanks)
{
    const struct {
        QString name;
        bool good;
    } rows[] = {
        {u"home.htm"_s, true},       {u"a.b-c_d~(1)"_s, true}, {u"Grüße.htm"_s, true}, {u".htaccess"_s, true},
        {u"two words"_s, false},     {u"end "_s, false},       {u"a\\b"_s, false},      {u"a/b"_s, false},
        {u"a:b"_s, false},           {u"a*b"_s, false},        {u"a?b"_s, false},       {u"a\"b"_s, false},
        {u"a<b"_s, false},           {u"a>b"_s, false},        {u"a|b"_s, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(LabelNameError(row.name, u"File"_s).isEmpty(), row.good) << row.name.toStdString();
}

TEST(InternetFilesText, ListingDatesAndSizes)
{
    const QDateTime march(QDate(2026, 3, 10), QTime(9, 0));
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    const auto local = [&](QDate d, QTime t) {
        return uk.toString(d, QLocale::ShortFormat) + u' ' + uk.toString(t, QLocale::ShortFormat);
    };
    const struct {
        const char *date;
        bool nt;
        QString shown;
    } dates[] = {
        {"12-31-98 11:30PM", true, u"31/12/1998 23:30"_s},
        {"01-02-05 09:05AM", true, u"02/01/2005 09:05"_s},
        {"garbage", true, u"01/01/1981 12:00"_s},
        {"Dec 24 10:00", false, local(QDate(2025, 12, 24), QTime(10, 0))},
        {"Mar 1 08:15", false, local(QDate(2026, 3, 1), QTime(8, 15))},
        {"Jan 5 1997", false, local(QDate(1997, 1, 5), QTime(12, 0))},
        {"", false, local(QDate(1981, 1, 1), QTime(12, 0))},
    };
    for (const auto &d : dates)
        EXPECT_EQ(FormatListingDate(QString::fromLatin1(d.date), d.nt, march, uk), d.shown) << d.date;
    EXPECT_EQ(ListingSizeText(u"1500"_s, uk), u"2KB"_s);
    EXPECT_EQ(ListingSizeText(u"1024"_s, uk), u"1KB"_s);
    EXPECT_EQ(ListingSizeText(u"0"_s, uk), u"0KB"_s);
    EXPECT_EQ(ListingSizeText(u"5000000"_s, uk), u"4,883KB"_s);
    EXPECT_EQ(ListingSizeText(u"-"_s, uk), QString());
}

// Files dropped on the list: a name that is a remote folder is refused, one that is a remote file
// is replaced only after the question; a file viewed comes down into a private copy for the viewer.
TEST_F(InternetFilesTest, UploadAListOfFilesAndViewAFile)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"www/sub"_s));
    nettest::WriteFile(root.filePath(u"www/a.txt"_s), "old a\n");
    nettest::WriteFile(root.filePath(u"www/b.txt"_s), "old b\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    for (const char *name : {"a.txt", "b.txt", "sub"})
        nettest::WriteFile(local.filePath(QString::fromLatin1(name)), QByteArray("new ") + name);
    ftptest::WriteRandomFile(local.filePath(u"c.bin"_s), 70000, 5);
    QStringList boxes, questions;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return mrOk;
    });
    TInternetFiles browser;
    browser.OnAskReplace = [&](const QString &q) {
        questions << q;
        return q.contains(u"a.txt"_s) ? int(TFtpTransfers::faYes) : int(TFtpTransfers::faNo);
    };
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_EQ(browser.UploadFileList({local.filePath(u"a.txt"_s), local.filePath(u"b.txt"_s), local.filePath(u"sub"_s),
                                      local.filePath(u"c.bin"_s)}),
              2);
    EXPECT_EQ(boxes, QStringList{u"Cannot upload sub because a folder of this name already exists."_s});
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(questions.value(1), u"This folder already contains a file called \"a.txt\"\r\nDo you want to replace it?"_s);
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/a.txt"_s)), "new a.txt");
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/b.txt"_s)), "old b\n");
    EXPECT_EQ(diffR(local.filePath(u"c.bin"_s), root.filePath(u"www/c.bin"_s)), QString());
    EXPECT_EQ(names(browser.lvInternetFiles), (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.bin"_s, u"sub"_s}));

    QByteArray viewed;
    browser.OnOpenViewer = [&](const QString &copy) {
        viewed = nettest::ReadFile(copy);
        return true;
    };
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"b.txt"_s, Qt::MatchExactly).value(0));
    ASSERT_TRUE(browser.ViewSelected());
    EXPECT_EQ(viewed, "old b\n");
}

namespace {

// Records what the main window's status panel is asked to show.
class StatusRecorder : public IApplicationHost {
public:
    StatusRecorder() { SetApplicationHost(this); }
    ~StatusRecorder() override { SetApplicationHost(nullptr); }
    void SetStatusPanelText(const QString &text) override
    {
        texts << text.trimmed();
        TfrmFTPProgress *progress = FTPProgressForm();
        captions << (progress ? progress->windowTitle() : QString());
    }
    void ShowCaretPosition(int, int) override {}
    QStringList texts;
    // The progress window's caption at each text (empty without one).
    QStringList captions;
};

} // namespace

// The status bar follows the browser through opening a site, listing, making and removing folders.
TEST_F(InternetFilesTest, TheStatusBarFollowsEachStep)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"www/a"_s));
    QDir().mkpath(root.filePath(u"www/b/c"_s));
    nettest::WriteFile(root.filePath(u"www/b/c/x.txt"_s), "x\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    ScopedMessageBoxHook hook([](const MessageBoxRequest &) { return mrYes; });
    StatusRecorder status;

    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    const QStringList opening{u"Opening Internet Site..."_s, u"Connecting to Internet Site... (ESC to Cancel)"_s,
                              u"Retrieving File Listing..."_s, u"Displaying File Listing..."_s,
                              u"Displaying Folders..."_s, u"Displaying Folders... (0 of 1)"_s,
                              u"Displaying Folders... (1 of 1)"_s, QString()};
    EXPECT_EQ(status.texts.mid(status.texts.indexOf(opening.first()), opening.size()), opening)
        << status.texts.join(u" | "_s).toStdString();

    // A folder listed before comes from what was kept: no listing, a sort.
    ASSERT_TRUE(browser.ShowFolder(u"/www/a"_s));
    status.texts.clear();
    ASSERT_TRUE(browser.ShowFolder(u"/www"_s));
    EXPECT_EQ(status.texts, (QStringList{u"Displaying Files..."_s, u"Sorting Files..."_s, QString()}));

    status.texts.clear();
    ASSERT_TRUE(browser.NewRemoteFolder(u"n"_s));
    EXPECT_EQ(status.texts.first(), u"Creating Remote Directory..."_s);
    EXPECT_EQ(status.texts.last(), u"Remote Directory Created"_s);

    status.texts.clear();
    ASSERT_TRUE(browser.RemoveDirTree(u"/www/b"_s));
    EXPECT_EQ(status.texts.first(), u"Removing Remote Directory..."_s);
    EXPECT_TRUE(status.texts.contains(u"Removing Directory: /www/b/c"_s)) << status.texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(status.texts.contains(u"Removing File: x.txt"_s));
    EXPECT_EQ(status.texts.last(), u"Remote Directory Removed"_s);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(u"www/b"_s)));

    // One file up, viewed and down again.
    QTemporaryDir local;
    const QString page = local.filePath(u"up.htm"_s);
    nettest::WriteFile(page, "<p>up</p>\n");
    status.texts.clear();
    ASSERT_TRUE(browser.Upload(page));
    EXPECT_EQ(status.texts.first(), u"Uploading Local File..."_s);
    EXPECT_EQ(status.texts.last(), u"File Successfully Uploaded"_s);
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"up.htm"_s, Qt::MatchExactly).value(0));
    browser.OnOpenViewer = [](const QString &) { return true; };
    status.texts.clear();
    ASSERT_TRUE(browser.ViewSelected());
    EXPECT_EQ(status.texts.first(), u"Viewing Remote File..."_s);
    EXPECT_EQ(status.texts.last(), QString());
    QTemporaryDir down;
    status.texts.clear();
    ASSERT_TRUE(browser.DownloadSelected(down.path()));
    EXPECT_EQ(nettest::ReadFile(down.filePath(u"up.htm"_s)), "<p>up</p>\n");
    EXPECT_EQ(status.texts, (QStringList{u"Downloading Remote File..."_s, u"Successfully Downloaded Remote File"_s, QString()}))
        << status.texts.join(u" | "_s).toStdString();

    // A folder downloaded from the selection leaves no "Creating Local Directory: a" behind; the
    // progress window's caption says it too while it is made.
    browser.lvInternetFiles->clearSelection();
    browser.lvInternetFiles->findItems(u"a"_s, Qt::MatchExactly).value(0)->setSelected(true);
    status.texts.clear();
    status.captions.clear();
    EXPECT_EQ(browser.DownloadSelectedFiles(down.path(), {}), 1);
    const qsizetype madeLocal = status.texts.indexOf(u"Creating Local Directory: a"_s);
    ASSERT_GE(madeLocal, 0) << status.texts.join(u" | "_s).toStdString();
    EXPECT_EQ(status.captions[madeLocal], u"Creating Local Directory: a"_s);
    EXPECT_EQ(status.texts.last(), QString());

    // Into a folder that is not there nothing comes down, and the user is told so.
    {
        const QString missing = down.filePath(u"missing"_s);
        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
            boxes << box.Text;
            return idOK;
        });
        EXPECT_EQ(browser.DownloadSelectedFiles(missing, {}), 0);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0], u"The folder \""_s + missing + u"\" does not exist: nothing was downloaded."_s);
        EXPECT_FALSE(QFileInfo::exists(missing));
    }

    // A local tree going up: "Creating Directory: x" for each folder made on the server, on the
    // status bar and as the progress window's caption.
    QDir().mkpath(local.filePath(u"up/inner"_s));
    nettest::WriteFile(local.filePath(u"up/inner/i.htm"_s), "<p>i</p>\n");
    status.texts.clear();
    status.captions.clear();
    ASSERT_TRUE(browser.Upload(local.filePath(u"up"_s)));
    for (const QString &made : {u"Creating Directory: up"_s, u"Creating Directory: inner"_s}) {
        const qsizetype at = status.texts.indexOf(made);
        ASSERT_GE(at, 0) << made.toStdString() << ": " << status.texts.join(u" | "_s).toStdString();
        EXPECT_EQ(status.captions[at], made);
    }
    EXPECT_TRUE(browser.memLog->toPlainText().contains(u"Creating Directory: inner"_s));
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/up/inner/i.htm"_s)), "<p>i</p>\n");

    // The permissions window shows the entry's details and its icon.
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"up.htm"_s, Qt::MatchExactly).value(0));
    QString title;
    bool iconShown = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        const auto *icon = dialog->findChild<QLabel *>(u"imgIcon"_s);
        iconShown = icon && !icon->pixmap().isNull();
        dialog->reject();
    });
    browser.ShowProperties();
    EXPECT_EQ(title, u"up.htm Properties"_s);
    EXPECT_TRUE(iconShown);

    // A site that cannot be reached says so in the status bar.
    server.Stop();
    browser.CloseSite();
    status.texts.clear();
    EXPECT_FALSE(browser.OpenSite(0));
    EXPECT_EQ(status.texts.last(), u"Error Connecting to Internet Site"_s);
}

// A command the server refuses, or does not know, shows one box for the connection.
TEST_F(InternetFilesTest, RefusedAndUnknownCommandsAreReportedOnce)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"plain"_s));
    writeProfile(u"Scripted"_s, server.port, u"pw"_s);
    BoxTexts recorded;
    QStringList &shown = recorded.texts;
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    // RNFR is not known to this server: the rename is refused.
    EXPECT_FALSE(browser.RenameRemoteFile(u"ok.txt"_s, u"new.txt"_s));
    EXPECT_FALSE(browser.RenameRemoteFile(u"ok.txt"_s, u"other.txt"_s));
    EXPECT_EQ(shown, (QStringList{u"Korvex has been denied permission by the Internet Site."_s}));

    // SITE CHMOD on a fresh connection: the server does not understand it.
    browser.CloseSite();
    shown.clear();
    ASSERT_TRUE(browser.OpenSite(0));
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"ok.txt"_s, Qt::MatchExactly).value(0));
    EXPECT_FALSE(browser.ChangePermissions(u"644"_s));
    EXPECT_EQ(shown, (QStringList{u"The Internet Site does not understand this command."_s}));
}

TEST_F(InternetFilesTest, EditedLabelsRenameEntriesAndFoldersOnTheServer)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"www/sub"_s));
    nettest::WriteFile(root.filePath(u"www/index.htm"_s), "home page");
    nettest::WriteFile(root.filePath(u"www/sub/s.css"_s), "style");
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    BoxTexts recorded;
    QStringList &boxes = recorded.texts;
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    ASSERT_TRUE(browser.ShowFolder(u"/www"_s));
    auto entry = [&](const QString &name) { return browser.lvInternetFiles->findItems(name, Qt::MatchExactly).value(0); };
    ASSERT_NE(entry(u"index.htm"_s), nullptr);
    EXPECT_TRUE(entry(u"index.htm"_s)->flags() & Qt::ItemIsEditable);

    // A name a label may not have (one of the nine characters or a blank): the warning, the old
    // label, nothing sent.
    const QString fileWarning =
        u"File names cannot contain any of the following characters :\r\n\\ / : * ? \" < > | or spaces"_s;
    for (const QString &bad : {u"a:b.htm"_s, u"my page.htm"_s, u" index.htm"_s, u"index.htm "_s, u"a|b"_s, u"a\\b"_s}) {
        boxes.clear();
        entry(u"index.htm"_s)->setText(0, bad);
        kvtest::drainEvents();
        EXPECT_EQ(boxes, QStringList{fileWarning}) << bad;
        EXPECT_NE(entry(u"index.htm"_s), nullptr) << bad;
    }
    EXPECT_FALSE(server.Commands().contains(u"RNFR"_s)) << server.Commands();

    // A good name is the new name on the server and in the list.
    boxes.clear();
    entry(u"index.htm"_s)->setText(0, u"home.htm"_s);
    kvtest::drainEvents();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|');
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/home.htm"_s)), "home page");
    EXPECT_FALSE(QFile::exists(root.filePath(u"www/index.htm"_s)));
    EXPECT_NE(entry(u"home.htm"_s), nullptr);

    // A folder node of the tree the same way.
    ASSERT_TRUE(browser.ShowFolder(u"/www/sub"_s));
    QTreeWidgetItem *sub = nullptr;
    for (QTreeWidgetItemIterator it(browser.tvInternet); *it; ++it)
        if ((*it)->text(0) == u"sub"_s)
            sub = *it;
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->flags() & Qt::ItemIsEditable);
    const int renames = server.Commands().count(u"RNFR"_s);
    sub->setText(0, u"my docs"_s);
    kvtest::drainEvents();
    EXPECT_EQ(boxes, QStringList{u"Folder names cannot contain any of the following characters :\r\n"
                                 u"\\ / : * ? \" < > | or spaces"_s});
    EXPECT_EQ(sub->text(0), u"sub"_s);
    EXPECT_EQ(server.Commands().count(u"RNFR"_s), renames) << server.Commands();
    boxes.clear();
    sub->setText(0, u"docs"_s);
    kvtest::drainEvents();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|');
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/docs/s.css"_s)), "style");
    EXPECT_EQ(browser.CurrentPath(), u"/www/docs"_s);

    // A rename the server refuses says so (after the server's own refusal).
    ASSERT_TRUE(browser.ShowFolder(u"/www"_s));
    ASSERT_TRUE(QFile::remove(root.filePath(u"www/home.htm"_s)));
    entry(u"home.htm"_s)->setText(0, u"gone.htm"_s);
    kvtest::drainEvents();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.constLast(), u"Couldn't rename file"_s);
    EXPECT_EQ(entry(u"gone.htm"_s), nullptr);
}

TEST_F(InternetFilesTest, TheSplittersAndColumnsComeBackAsTheyWereLeft)
{
    kvtest::ScopedKorvexHome home;
    auto splitters = [](TInternetFiles &browser) {
        // The outer splitter (views above the log) and the inner one (tree beside the list).
        QSplitter *outer = qobject_cast<QSplitter *>(browser.memLog->parentWidget());
        QSplitter *inner = qobject_cast<QSplitter *>(browser.tvInternet->parentWidget());
        return std::make_pair(outer, inner);
    };
    {
        // Nothing stored: nothing restored, and nothing written unless asked.
        TInternetFiles browser;
        const int width = browser.lvInternetFiles->columnWidth(2);
        browser.RestorePanelState();
        EXPECT_EQ(browser.lvInternetFiles->columnWidth(2), width);
    }
    TKorvexReg reg;
    EXPECT_FALSE(OpenProductKey(reg, u"Config\\Resource\\Internet"_s, false));
    const QList<int> widths{120, 60, 90, 110, 70, 55, 45};
    int logSplit = 0, ftpSplit = 0;
    {
        TInternetFiles browser;
        browser.KeepPanelState = true;
        browser.resize(600, 600);
        browser.show();
        kvtest::drainEvents();
        for (int i = 0; i < 7; ++i)
            browser.lvInternetFiles->setColumnWidth(i, widths[i]);
        auto [outer, inner] = splitters(browser);
        ASSERT_NE(outer, nullptr);
        ASSERT_NE(inner, nullptr);
        outer->setSizes({150, 300});
        inner->setSizes({100, 400});
        logSplit = outer->sizes().constFirst();
        ftpSplit = inner->sizes().constFirst();
    }
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource\\Internet"_s, false));
    EXPECT_EQ(reg.ReadInteger(u"LogSplit"_s), logSplit);
    EXPECT_EQ(reg.ReadInteger(u"FTPSplit"_s), ftpSplit);
    EXPECT_EQ(reg.ReadInteger(u"List State"_s), 3) << "the list starts in details";
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource\\Internet\\Columns"_s, false));
    EXPECT_EQ(reg.ReadInteger(u"UID"_s), widths[4]) << "the permissions column is stored as UID";
    CloseProductKey(reg);

    TInternetFiles again;
    again.resize(600, 600);
    again.show();
    kvtest::drainEvents();
    again.RestorePanelState();
    kvtest::drainEvents();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(again.lvInternetFiles->columnWidth(i), widths[i]) << i;
    auto [outer, inner] = splitters(again);
    EXPECT_EQ(outer->sizes().constFirst(), logSplit);
    EXPECT_EQ(inner->sizes().constFirst(), ftpSplit);
}

// Local files and folders (from the Local Files or WebSites panels) dropped on a remote folder of
// the tree go up into that folder, whatever folder the list showed; the folder's node then lists
// the new folder. The site and root nodes take no drop, nor does anything while disconnected.
TEST_F(InternetFilesTest, LocalFilesAndFoldersDroppedOnAFolderNodeGoUpIntoIt)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"www/into"_s));
    QDir().mkpath(root.filePath(u"www/other"_s));
    QDir().mkpath(local.filePath(u"pages/deep"_s));
    ftptest::WriteRandomFile(local.filePath(u"pages/deep/photo.jpg"_s), 90000, 9);
    nettest::WriteFile(local.filePath(u"pages/index.htm"_s), "<html>\n</html>\n");
    ftptest::WriteRandomFile(local.filePath(u"logo.gif"_s), 4000, 2);
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));

    TInternetFiles browser;
    browser.resize(500, 600);
    browser.show();
    QMimeData data;
    data.setData(QString::fromLatin1(kv::ui::kWebSiteFolderDragFormat), local.filePath(u"pages"_s).toUtf8());
    data.setData(QString::fromLatin1(kLocalFilesFormat),
                 (local.filePath(u"pages"_s) + u'\n' + local.filePath(u"logo.gif"_s)).toUtf8());
    auto drop = [&](QTreeWidgetItem *node) {
        browser.tvInternet->scrollToItem(node);
        const QPoint at = browser.tvInternet->visualItemRect(node).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browser.tvInternet->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browser.tvInternet->viewport(), &dropped);
        return dropped.isAccepted();
    };
    auto nodeNamed = [&](const QString &name) -> QTreeWidgetItem * {
        for (QTreeWidgetItemIterator it(browser.tvInternet); *it; ++it)
            if ((*it)->text(0) == name)
                return *it;
        return nullptr;
    };
    EXPECT_FALSE(drop(browser.tvInternet->topLevelItem(0)->child(0))) << "a site node while disconnected";
    ASSERT_TRUE(browser.OpenSite(0));
    ASSERT_TRUE(browser.ShowFolder(u"/www/other"_s));
    EXPECT_FALSE(drop(browser.tvInternet->topLevelItem(0))) << "the root";
    EXPECT_FALSE(drop(browser.tvInternet->topLevelItem(0)->child(0))) << "the site";
    QTreeWidgetItem *into = nodeNamed(u"into"_s);
    ASSERT_NE(into, nullptr);
    ASSERT_TRUE(drop(into));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(root.filePath(u"www/into/logo.gif"_s)) && !browser.Busy(); }, 20000));
    EXPECT_EQ(diffR(local.filePath(u"pages"_s), root.filePath(u"www/into/pages"_s)), QString());
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/into/logo.gif"_s)), nettest::ReadFile(local.filePath(u"logo.gif"_s)));
    EXPECT_EQ(browser.CurrentPath(), u"/www/into"_s);
    QStringList children;
    for (int i = 0; i < into->childCount(); ++i)
        children << into->child(i)->text(0);
    EXPECT_EQ(children, QStringList{u"pages"_s});
    EXPECT_TRUE(names(browser.lvInternetFiles).contains(u"logo.gif"_s));
}

TEST_F(InternetFilesTest, TheListShowsItsStoredStyleAndWorksTheSameInEveryStyle)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"www/sub"_s));
    nettest::WriteFile(root.filePath(u"www/index.htm"_s), "home page");
    nettest::WriteFile(root.filePath(u"www/site.css"_s), "style");
    ftptest::WriteRandomFile(local.filePath(u"logo.gif"_s), 4000, 3);
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource\\Internet"_s, true));
        reg.WriteInteger(u"List State"_s, 2);
        CloseProductKey(reg);
    }
    BoxTexts recorded;
    QStringList &boxes = recorded.texts;

    TInternetFiles browser;
    browser.KeepPanelState = true;
    browser.resize(700, 600);
    browser.show();
    EXPECT_EQ(browser.ListState(), 3);
    EXPECT_TRUE(browser.lvInternetFiles->isVisible()) << "details until the stored style is read";
    browser.RestorePanelState();
    EXPECT_EQ(browser.ListState(), 2);
    EXPECT_TRUE(browser.lvInternetIcons->isVisible());
    EXPECT_FALSE(browser.lvInternetFiles->isVisible());
    ASSERT_TRUE(browser.OpenSite(0));
    ASSERT_TRUE(browser.ShowFolder(u"/www"_s));
    QListView *icons = browser.lvInternetIcons;
    EXPECT_EQ(icons->model()->rowCount(), 3) << "the same entries in every style";

    // The pop-up over empty space sets each style and checks the current one.
    struct TStyle {
        int State;
        QListView::ViewMode Mode;
        QListView::Flow Flow;
        int Icon;
    };
    const TStyle styles[] = {{0, QListView::IconMode, QListView::LeftToRight, 32},
                             {1, QListView::ListMode, QListView::LeftToRight, 16},
                             {2, QListView::ListMode, QListView::TopToBottom, 16},
                             {3, QListView::ListMode, QListView::TopToBottom, 0}};
    for (const TStyle &style : styles) {
        std::unique_ptr<QMenu> menu(browser.CreateListMenu(false));
        EXPECT_EQ(menu->objectName(), u"popBlankFiles"_s);
        QMenu *view = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == u"View"_s)
                view = action->menu();
        ASSERT_NE(view, nullptr);
        const QList<QAction *> items = view->actions();
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items[0]->text(), u"&Large Icons"_s);
        EXPECT_EQ(items[3]->text(), u"&Details"_s);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(items[i]->isChecked(), i == browser.ListState()) << i;
        items[style.State]->trigger();
        kvtest::drainEvents();
        EXPECT_EQ(browser.ListState(), style.State);
        EXPECT_EQ(browser.lvInternetFiles->isVisible(), style.State == 3) << style.State;
        EXPECT_EQ(icons->isVisible(), style.State != 3) << style.State;
        if (style.State != 3) {
            EXPECT_EQ(icons->viewMode(), style.Mode) << style.State;
            EXPECT_EQ(icons->flow(), style.Flow) << style.State;
            EXPECT_EQ(icons->iconSize().width(), style.Icon) << style.State;
        }
    }
    browser.SetListState(9);
    EXPECT_EQ(browser.ListState(), 3) << "a style that does not exist changes nothing";

    // Small icons: a selection made there is the list's selection, dragged and renamed the same.
    browser.SetListState(1);
    kvtest::drainEvents();
    auto rowOf = [&](const QString &name) {
        const QModelIndexList found = icons->model()->match(icons->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        return found.value(0);
    };
    ASSERT_TRUE(rowOf(u"site.css"_s).isValid());
    // Files show the desktop's picture of their type (folders the folder).
    for (const QString &name : {u"index.htm"_s, u"site.css"_s})
        EXPECT_EQ(rowOf(name).data(Qt::DecorationRole).value<QIcon>().cacheKey(), kv::ui::FileTypeIcon(name).cacheKey())
            << name.toStdString();
    icons->selectionModel()->clearSelection();
    icons->selectionModel()->select(rowOf(u"site.css"_s), QItemSelectionModel::Select);
    icons->selectionModel()->setCurrentIndex(rowOf(u"index.htm"_s), QItemSelectionModel::Select);
    ASSERT_EQ(browser.lvInternetFiles->selectedItems().size(), 2);
    std::unique_ptr<QMimeData> dragged(browser.ListDragData());
    ASSERT_NE(dragged, nullptr);
    QStringList carried = QString::fromUtf8(dragged->data(QString::fromLatin1(kRemoteFilesFormat))).split(u'\n');
    carried.sort();
    EXPECT_EQ(carried, (QStringList{u"index.htm"_s, u"site.css"_s}));
    EXPECT_EQ(dragged->text(), u"index.htm"_s);

    // The pop-up over a selected entry of the shown view is the entry's.
    QString shownMenu;
    QTimer::singleShot(0, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            shownMenu = popup->objectName();
            popup->close();
        }
    });
    Q_EMIT icons->customContextMenuRequested(icons->visualRect(rowOf(u"index.htm"_s)).center());
    EXPECT_EQ(shownMenu, u"popInternetFiles"_s);

    // Label editing in the icon view renames on the server.
    icons->selectionModel()->setCurrentIndex(rowOf(u"index.htm"_s), QItemSelectionModel::ClearAndSelect);
    browser.RenameSelected();
    auto *editor = qobject_cast<QLineEdit *>(icons->indexWidget(rowOf(u"index.htm"_s)));
    ASSERT_NE(editor, nullptr) << "the label is being edited in the shown view";
    editor->setText(u"home.htm"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(u"home.htm"_s).isValid() && !browser.Busy(); }, 10000)) << boxes.join(u'|');
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/home.htm"_s)), "home page");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|');

    // Local files dropped on the icon view go up into the folder shown.
    QMimeData data;
    data.setData(QString::fromLatin1(kLocalFilesFormat), local.filePath(u"logo.gif"_s).toUtf8());
    const QPoint at(5, icons->viewport()->height() - 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(icons->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(icons->viewport(), &dropped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(u"logo.gif"_s).isValid() && !browser.Busy(); }, 20000));
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/logo.gif"_s)), nettest::ReadFile(local.filePath(u"logo.gif"_s)));

    // The style in use is what is stored.
    browser.SetListState(0);
    browser.SavePanelState();
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource\\Internet"_s, false));
    EXPECT_EQ(reg.ReadInteger(u"List State"_s), 0);
    CloseProductKey(reg);
}

// Opening a second site asks before the open one is closed, and No leaves it open; the keep-alive
// timer runs only for a profile that asks for it; an initial folder that is not there says so.
TEST_F(InternetFilesTest, OpeningAnotherSiteAsksFirstAndTheKeepAliveFollowsTheProfile)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"www"_s));
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    writeProfile(u"A"_s, server.port, u"secret"_s, u"/www"_s);
    TSiteProfile quiet;
    quiet.Name = u"B"_s;
    quiet.Server = u"127.0.0.1"_s;
    quiet.Login = u"user"_s;
    quiet.Password = u"secret"_s;
    quiet.Port = server.port;
    quiet.Directory = u"/missing"_s;
    quiet.KeepAlive = false;
    ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(quiet.Name), quiet, true));
    const QString ask = u"You are already viewing an Internet Site. Do you want to close it and open this site?"_s;
    QStringList shown;
    int answer = mrNo;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return r.Buttons == mbYesNo ? answer : mrOk;
    });

    TInternetFiles browser;
    auto *keepAlive = browser.findChild<QTimer *>(u"tmrKeepAlive"_s);
    ASSERT_TRUE(keepAlive);
    EXPECT_FALSE(keepAlive->isActive());
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u" | "_s).toStdString();
    EXPECT_TRUE(keepAlive->isActive());

    EXPECT_FALSE(browser.OpenSite(1));
    EXPECT_EQ(shown, QStringList{ask});
    EXPECT_TRUE(browser.Connected());
    EXPECT_EQ(browser.OpenSiteIndex(), 0);
    EXPECT_EQ(browser.CurrentPath(), u"/www"_s);

    shown.clear();
    answer = mrYes;
    // The initial folder is refused: the refusal is a failure of this connection, which closes.
    EXPECT_FALSE(browser.OpenSite(1));
    EXPECT_EQ(shown, (QStringList{ask, u"Korvex has been denied permission by the Internet Site."_s,
                                  u"Couldn't change to initial directory"_s,
                                  u"The Internet Site has been disconnected. This connection will be closed."_s}));
    EXPECT_FALSE(browser.Connected());
    EXPECT_EQ(browser.OpenSiteIndex(), -1);
    EXPECT_FALSE(keepAlive->isActive());

    // Closed, nothing is asked when a site opens, and the timer stops with the site.
    browser.CloseSite();
    shown.clear();
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u" | "_s).toStdString();
    EXPECT_TRUE(keepAlive->isActive());
    browser.CloseSite();
    EXPECT_FALSE(keepAlive->isActive());
}

// A directory made from a folder node goes below that node's folder; a name the servers cannot
// take is refused before anything is sent.
TEST_F(InternetFilesTest, ADirectoryMadeFromAFolderNodeGoesBelowIt)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"www/sub"_s));
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    BoxTexts recorded;
    QStringList &shown = recorded.texts;
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));

    // Below the folder shown: the list gets the entry too.
    ASSERT_TRUE(browser.CreateRemoteDir(u"/www/"_s, u"made"_s));
    EXPECT_TRUE(QFileInfo(root.filePath(u"www/made"_s)).isDir());
    EXPECT_EQ(names(browser.lvInternetFiles), (QStringList{u"made"_s, u"sub"_s}));
    // Below another folder: its node gets the child, and the folder lists it when shown.
    ASSERT_TRUE(browser.ShowFolder(u"/www/sub"_s));
    ASSERT_TRUE(browser.ShowFolder(u"/www"_s));
    ASSERT_TRUE(browser.CreateRemoteDir(u"/www/sub/"_s, u"deep"_s));
    EXPECT_TRUE(QFileInfo(root.filePath(u"www/sub/deep"_s)).isDir());
    QStringList nodes;
    for (QTreeWidgetItemIterator it(browser.tvInternet); *it; ++it)
        if ((*it)->parent() && (*it)->parent()->text(0) == u"sub"_s)
            nodes << (*it)->text(0);
    EXPECT_EQ(nodes, QStringList{u"deep"_s});
    ASSERT_TRUE(browser.ShowFolder(u"/www/sub"_s));
    EXPECT_EQ(names(browser.lvInternetFiles), QStringList{u"deep"_s});
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u" | "_s).toStdString();

    const QString before = server.Commands();
    EXPECT_FALSE(browser.CreateRemoteDir(u"/www/"_s, u"a:b"_s));
    EXPECT_EQ(shown, QStringList{u"Directory names cannot contain any of the following characters :\n\\ / : * ? \" < > or |"_s});
    EXPECT_EQ(server.Commands().count(u"MKD"_s), before.count(u"MKD"_s));
}

// Download... saves each file under the name chosen in a save dialog that starts on the file's name.
TEST_F(InternetFilesTest, AFileDownloadedAsGoesWhereTheSaveDialogSays)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    QDir().mkpath(root.filePath(u"www"_s));
    nettest::WriteFile(root.filePath(u"www/page.htm"_s), "<p>remote</p>\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));

    QString offered, filter;
    bool saving = false;
    QString answer = local.filePath(u"renamed.htm"_s);
    const auto previous = TFileDialog::SetDialogHook([&](QFileDialog *dialog) {
        offered = dialog->selectedFiles().value(0);
        filter = dialog->nameFilters().join(u";;"_s);
        saving = dialog->acceptMode() == QFileDialog::AcceptSave;
        if (answer.isEmpty()) {
            static_cast<QDialog *>(dialog)->reject();
        } else {
            dialog->selectFile(answer);
            static_cast<QDialog *>(dialog)->accept();
        }
        return dialog->result();
    });
    EXPECT_TRUE(browser.DownloadFileAs(u"page.htm"_s));
    EXPECT_TRUE(saving);
    EXPECT_TRUE(offered.endsWith(u"/page.htm"_s)) << offered.toStdString();
    EXPECT_TRUE(filter.startsWith(u"All Files"_s)) << filter.toStdString();
    EXPECT_EQ(nettest::ReadFile(local.filePath(u"renamed.htm"_s)), "<p>remote</p>\n");

    // Cancelled: nothing is fetched.
    answer.clear();
    const int retrieved = server.Commands().count(u"RETR"_s);
    EXPECT_FALSE(browser.DownloadFileAs(u"page.htm"_s));
    EXPECT_EQ(server.Commands().count(u"RETR"_s), retrieved);
    TFileDialog::SetDialogHook(previous);
}

namespace {

// A short 16-bit mono PCM sound of `frames` frames.
QByteArray shortWave(quint32 frames)
{
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&wav](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + frames * 2);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    wav.append("data");
    u32(frames * 2);
    for (quint32 i = 0; i < frames; ++i)
        u16(quint16((i * 977) & 0x7fff));
    return wav;
}

// The program's event sounds, on and heard: each event set gets a sound of its own length, so that
// what reaches the output tells which events played.
class EventSounds {
public:
    EventSounds()
    {
        auto heard = m_heard;
        kv::setSoundSinkFactory([heard] { return std::make_unique<Sink>(heard); });
        kv::CreateGateway().CloseKey();
        m_options = KorvexOptions;
        if (!m_options) {
            m_own = std::make_unique<TKorvexOptions>();
            m_options = m_own.get();
        }
        m_soundWas = m_options->SoundFX();
        m_options->SetSoundFX(true);
    }
    ~EventSounds()
    {
        m_options->SetSoundFX(m_soundWas);
        kv::setSoundSinkFactory({});
        kv::FreeGateway();
    }
    void Set(const QString &event)
    {
        const quint32 frames = 100 + 10 * quint32(m_events.size());
        m_events.insert(frames, event);
        const QString file = m_folder.filePath(event + u".wav"_s);
        nettest::WriteFile(file, shortWave(frames));
        TKorvexReg &reg = kv::CreateGateway();
        reg.CloseKey();
        ASSERT_TRUE(reg.OpenKey(u"\\"_s + SoundEventsKey() + u'\\' + event + u"\\.current"_s, true));
        reg.WriteString(QString(), file);
        reg.CloseKey();
    }
    // The events played since the last call, in order.
    QStringList Played()
    {
        kv::waitForSounds();
        const std::lock_guard lock(m_heard->mutex);
        QStringList events;
        for (const qint64 frames : std::as_const(m_heard->frames))
            events << m_events.value(frames, u"?"_s);
        m_heard->frames.clear();
        return events;
    }

private:
    struct Heard {
        std::mutex mutex;
        QList<qint64> frames;
    };
    class Sink : public kv::SoundSink {
    public:
        explicit Sink(std::shared_ptr<Heard> heard) : m_heard(std::move(heard)) {}
        void play(const kv::SoundClip &clip, const std::atomic<bool> &) override
        {
            const std::lock_guard lock(m_heard->mutex);
            m_heard->frames << clip.frames;
        }

    private:
        std::shared_ptr<Heard> m_heard;
    };
    std::shared_ptr<Heard> m_heard = std::make_shared<Heard>();
    QHash<qint64, QString> m_events;
    QTemporaryDir m_folder;
    std::unique_ptr<TKorvexOptions> m_own;
    TKorvexOptions *m_options = nullptr;
    bool m_soundWas = false;
};

} // namespace

// Opening a site plays its connect sound; closing it, the disconnect sound; closing with no site
// open plays nothing.
TEST_F(InternetFilesTest, OpeningAndClosingASitePlayTheirSounds)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"www"_s));
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    EventSounds sounds;
    sounds.Set(u"KorvexFTPConnect"_s);
    sounds.Set(u"KorvexFTPDisconnect"_s);

    TInternetFiles browser;
    browser.CloseSite();
    EXPECT_EQ(sounds.Played(), QStringList());
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_EQ(sounds.Played(), QStringList{u"KorvexFTPConnect"_s});
    browser.CloseSite();
    EXPECT_EQ(sounds.Played(), QStringList{u"KorvexFTPDisconnect"_s});
}

// A transfer that ends well plays "KorvexUploaded" or "KorvexDownloaded": one file, a list, a tree,
// either way, once for the whole transfer; a failed or cancelled one plays nothing.
TEST_F(InternetFilesTest, TransfersPlayTheUploadedAndDownloadedSounds)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local, down;
    QDir().mkpath(root.filePath(u"www"_s));
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root, u"/www"_s));
    BoxTexts recorded;
    QStringList &boxes = recorded.texts;
    EventSounds sounds;
    sounds.Set(u"KorvexUploaded"_s);
    sounds.Set(u"KorvexDownloaded"_s);
    const QString page = local.filePath(u"a.htm"_s), other = local.filePath(u"b.htm"_s);
    nettest::WriteFile(page, "<p>a</p>\n");
    nettest::WriteFile(other, "<p>b</p>\n");
    QDir().mkpath(local.filePath(u"tree/sub"_s));
    nettest::WriteFile(local.filePath(u"tree/sub/c.htm"_s), "<p>c</p>\n");

    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    sounds.Played();
    ASSERT_TRUE(browser.Upload(page));
    EXPECT_EQ(sounds.Played(), QStringList{u"KorvexUploaded"_s});
    EXPECT_EQ(browser.UploadFileList({other}), 1);
    EXPECT_EQ(sounds.Played(), QStringList{u"KorvexUploaded"_s});
    ASSERT_TRUE(browser.Upload(local.filePath(u"tree"_s)));
    EXPECT_EQ(sounds.Played(), QStringList{u"KorvexUploaded"_s});

    auto select = [&](const QString &name) {
        browser.lvInternetFiles->clearSelection();
        QTreeWidgetItem *item = browser.lvInternetFiles->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << name.toStdString();
        browser.lvInternetFiles->setCurrentItem(item);
    };
    select(u"a.htm"_s);
    ASSERT_TRUE(browser.DownloadSelected(down.path()));
    EXPECT_EQ(sounds.Played(), QStringList{u"KorvexDownloaded"_s});
    select(u"tree"_s);
    ASSERT_TRUE(browser.DownloadSelected(down.path()));
    EXPECT_EQ(nettest::ReadFile(down.filePath(u"tree/sub/c.htm"_s)), "<p>c</p>\n");
    EXPECT_EQ(sounds.Played(), QStringList{u"KorvexDownloaded"_s});

    // A file the server refuses to give, and a list cancelled at its question: no sound.
    QFile::remove(root.filePath(u"www/a.htm"_s));
    select(u"a.htm"_s);
    EXPECT_FALSE(browser.DownloadSelected(down.path()));
    browser.OnAskReplace = [](const QString &) { return int(TFtpTransfers::faCancel); };
    EXPECT_EQ(browser.UploadFileList({other}), 0);
    EXPECT_EQ(sounds.Played(), QStringList());
    // The failure's box names the file, as the error table writes it.
    EXPECT_EQ(boxes, QStringList{u"Korvex could not find the file a.htmon the Internet Site."_s});
}

// A refused log-in shows its box with a Help button (the page on a site's details); the other
// boxes of the browser have none.
TEST_F(InternetFilesTest, ARefusedLogInShowsItsBoxWithHelp)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    writeProfile(u"Local"_s, server.port, u"wrong"_s);
    QList<MessageBoxRequest> boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r;
        return mrOk;
    });
    TInternetFiles browser;
    EXPECT_FALSE(browser.OpenSite(0));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].Text.startsWith(u"Korvex couldn't log in to your Internet Site"_s)) << boxes[0].Text.toStdString();
    EXPECT_EQ(boxes[0].HelpContext, kFtpLoginHelpContext);
    EXPECT_EQ(HelpTopicForContext(kFtpLoginHelpContext), u"dlg_FTP_Server_Properties.htm"_s);

    // The server gone: its box has no Help.
    boxes.clear();
    server.Stop();
    EXPECT_FALSE(browser.OpenSite(0));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].HelpContext, 0);
}

// A click on a column's header flips that column's direction ("Normal" at first, so the first click
// sorts it in reverse) and sorts by it: names character by character, sizes by bytes, dates by
// time. The order holds when the folder is listed again.
TEST_F(InternetFilesTest, AColumnClickFlipsItsDirectionAndSortsByIt)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root;
    const struct {
        const char *name;
        int bytes, year;
    } files[] = {{"a.htm", 5000, 2019}, {"B.htm", 100, 2021}, {"c.htm", 200000, 2020}};
    for (const auto &f : files) {
        const QString path = root.filePath(QString::fromLatin1(f.name));
        nettest::WriteFile(path, QByteArray(f.bytes, 'x'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(f.year, 6, 1), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root));
    TInternetFiles browser;
    browser.show();
    ASSERT_TRUE(browser.OpenSite(0));
    auto order = [&] {
        QStringList out;
        for (int i = 0; i < browser.lvInternetFiles->topLevelItemCount(); ++i)
            out << browser.lvInternetFiles->topLevelItem(i)->text(0);
        return out;
    };
    QHeaderView *header = browser.lvInternetFiles->header();
    auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(column) + 5, 5));
    };
    EXPECT_EQ(order(), (QStringList{u"B.htm"_s, u"a.htm"_s, u"c.htm"_s}));
    EXPECT_EQ(browser.GetSortDirection(0), u"Normal"_s);

    click(1);
    EXPECT_EQ(browser.GetSortDirection(1), u"Reverse"_s);
    EXPECT_EQ(order(), (QStringList{u"c.htm"_s, u"a.htm"_s, u"B.htm"_s}));
    click(1);
    EXPECT_EQ(order(), (QStringList{u"B.htm"_s, u"a.htm"_s, u"c.htm"_s}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    click(3);
    EXPECT_EQ(order(), (QStringList{u"B.htm"_s, u"c.htm"_s, u"a.htm"_s}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ASSERT_TRUE(browser.ShowFolder(u"/"_s, true));
    EXPECT_EQ(order(), (QStringList{u"B.htm"_s, u"c.htm"_s, u"a.htm"_s}));
    // Each column kept its own direction.
    EXPECT_EQ(browser.GetSortDirection(1), u"Normal"_s);
    browser.SetSortDirection(0, u"Reverse"_s);
    EXPECT_EQ(order(), (QStringList{u"c.htm"_s, u"a.htm"_s, u"B.htm"_s}));
}

// A file taken for editing comes down in the progress window; after an upload the window says
// "Downloading file..." for it.
TEST_F(InternetFilesTest, AFileForEditingComesDownInTheProgressWindow)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir root, local;
    ftptest::PyFtpd server;
    ASSERT_TRUE(StartLocal(server, root));
    const QString page = local.filePath(u"big.htm"_s);
    nettest::WriteFile(page, QByteArray(400000, 'p'));
    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    QStringList captions;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (TfrmFTPProgress *window = FTPProgressForm(); window && !window->windowTitle().isEmpty() &&
                                                        (captions.isEmpty() || captions.last() != window->windowTitle()))
            captions << window->windowTitle();
    });
    poll.start();
    ASSERT_TRUE(browser.Upload(page));
    browser.lvInternetFiles->setCurrentItem(browser.lvInternetFiles->findItems(u"big.htm"_s, Qt::MatchExactly).value(0));
    QString edited;
    browser.OnEditFile = [&](const QString &l, const QString &, const FTP_SITE_INFO &) { edited = l; };
    ASSERT_TRUE(browser.EditSelected());
    poll.stop();
    EXPECT_EQ(captions, (QStringList{u"Uploading file..."_s, u"Downloading file..."_s}));
    EXPECT_EQ(nettest::ReadFile(edited).size(), 400000);
    EXPECT_EQ(FTPProgressForm(), nullptr);
}
