// The upload and the WebSite download while a second account changes the folders they work in: a
// page traded for a link to one of the uploader's private files (once, right after the walk looked
// at it, and again and again from a second thread), for a pipe, a page too big to read, a name that
// is not UTF-8, and links planted in the folders written to. No private byte reaches the local
// upload folder or the server, no walk blocks, and what was left out is named.

#include "../net/ftpservers.h"
#include "common/testsupport.h"
#include "platform/localname.h"
#include "platform/readlimit.h"
#include "website/upload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kPrivateMark = "PRIVATE-7f3a";
const QByteArray kPage = "<html><body>PAGE {{YEAR}}<img src=\"pic.gif\"></body></html>";

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// renameat2 with RENAME_EXCHANGE: the two names trade places in one step, as a second account
// swapping a page for a link would.
bool exchange(const QByteArray &a, const QByteArray &b)
{
    return ::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), 2 /* RENAME_EXCHANGE */) == 0;
}

// The regular files below folder (names of any bytes, links not followed) that hold the mark,
// relative to it.
QStringList filesHolding(const QString &folder, const QByteArray &mark)
{
    namespace fs = std::filesystem;
    QStringList found;
    std::error_code error;
    const fs::path root(kv::EncodeLocalName(folder).toStdString());
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!fs::is_regular_file(it->symlink_status()))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (QByteArray::fromStdString(bytes).contains(mark))
            found << kv::ShownLocalName(kv::DecodeLocalName(QByteArray::fromStdString(fs::relative(it->path(), root).string())));
    }
    return found;
}

// Removes a folder with names of any bytes, which QTemporaryDir can not name.
void removeByBytes(const QString &folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(kv::EncodeLocalName(folder).toStdString()), ignored);
}

// The entry at the path's bytes: a regular file (not a link) holding exactly these bytes.
bool regularFileHolds(const QByteArray &path, const QByteArray &bytes)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path.toStdString(), std::ios::binary);
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(read) == bytes;
}

// <root>/private/secret.htm holds what must never reach a target; <root>/site is the Documents
// folder: page.html (showing pic.gif) and other.htm. <root>/swap/page.html is a link to the private
// file (or what a test puts there) that trades places with the site's page.
struct RaceSite {
    QTemporaryDir dir;
    QString root = dir.path(), site = root + u"/site"_s, secret = root + u"/private/secret.htm"_s,
            upload = root + u"/upload"_s;
    QByteArray page = QFile::encodeName(site + u"/page.html"_s), swapped = QFile::encodeName(root + u"/swap/page.html"_s);
    TUploadSettings settings;

    RaceSite()
    {
        kvtest::writeFile(secret, "<html>" + kPrivateMark + " {{YEAR}}</html>");
        kvtest::writeFile(site + u"/page.html"_s, kPage);
        kvtest::writeFile(site + u"/pic.gif"_s, "GIF89a picture");
        kvtest::writeFile(site + u"/other.htm"_s, "<p>other</p>");
        QDir().mkpath(root + u"/swap"_s);
        EXPECT_EQ(::symlink("../private/secret.htm", swapped.constData()), 0);
        settings.DocumentsFolder = site;
        settings.Extensions = {u"htm"_s, u"html"_s};
        settings.UploadTags = {{u"IMG"_s, u"SRC,True"_s}};
        settings.PublishSettings.Replacements = {{u"{{YEAR}}"_s, u"2026"_s, {}, false}};
        settings.LocalUploadDir = upload;
        settings.Server.Server = u"127.0.0.1"_s;
        settings.Server.User = u"user"_s;
        settings.Server.Password = u"secret"_s;
        settings.Server.TimeOut = 30;
    }
    ~RaceSite() { removeByBytes(root); }
    RaceSite(const RaceSite &) = delete;
    RaceSite &operator=(const RaceSite &) = delete;
    // Trades the site's page and the other entry.
    bool swap() const { return exchange(page, swapped); }
    void expectPrivateUntouched() const
    {
        EXPECT_EQ(bytesOf(secret), "<html>" + kPrivateMark + " {{YEAR}}</html>");
    }
};

// A pyftpdlib server on a folder of its own, for the rows that upload to a server.
struct UploadTarget {
    QTemporaryDir serverRoot;
    ftptest::PyFtpd server;
    ~UploadTarget() { removeByBytes(serverRoot.path()); }

    // Where the run's files land: the server's folder or the local upload folder.
    QString folder(const RaceSite &s, bool local) const { return local ? s.upload : serverRoot.path(); }
    ::testing::AssertionResult start(RaceSite &s)
    {
        if (!server.Start(serverRoot.path()))
            return ::testing::AssertionFailure() << server.Output().toStdString();
        s.settings.Server.Port = server.port;
        return ::testing::AssertionSuccess();
    }
};

void runWholeSite(TWebSiteUploader &up, const RaceSite &s, bool local)
{
    if (local)
        up.CopyFolderToLocalDir(s.site);
    else
        EXPECT_TRUE(up.UploadWebSite());
}

bool leftOutNames(const QStringList &leftOut, const QString &text)
{
    return leftOut.contains(text);
}

} // namespace

// The page is traded for a link to the private file once, right after the walk looked at it (as it
// names the page), or while it is being published (after it was opened): the private file is neither
// sent nor copied, nor written by publishing in place; a page taken away after the look is named as
// left out, one opened before the trade goes as it was opened.
TEST(UploadRace, APageTradedForALinkAfterTheWalkLookedAtIt)
{
    struct Row {
        const char *name;
        bool local;
        bool publish;
        int publishChoice; // 0 into a temporary copy, 1 in place
        bool whilePublishing; // the trade comes as the page is published, else as the walk names it
    } rows[] = {
        {"to a local folder, traded as the walk names it", true, false, 0, false},
        {"to the server, traded as the walk names it", false, false, 0, false},
        {"to a local folder published into a copy, traded while publishing", true, true, 0, true},
        {"to the server published into a copy, traded while publishing", false, true, 0, true},
        {"to the server published in place, traded while publishing", false, true, 1, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RaceSite s;
        UploadTarget target;
        if (!row.local) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(target.start(s));
        }
        s.settings.Publish = row.publish;
        s.settings.PublishChoice = row.publishChoice;
        TWebSiteUploader up(s.settings);
        up.LogFile = s.root + u"/WebSite.log"_s;
        bool traded = false;
        QString item;
        auto trade = [&] {
            if (item == u"page.html"_s && !traded)
                traded = s.swap();
        };
        up.Hooks.ShowItem = [&](const QString &shown) {
            item = shown;
            if (!row.whilePublishing)
                trade();
        };
        up.UploadHooks.Publishing.ShowStatus = [&](const QString &status) {
            if (row.whilePublishing && status == u"Publishing Document..."_s)
                trade();
        };
        runWholeSite(up, s, row.local);
        ASSERT_TRUE(traded);
        const QString folder = target.folder(s, row.local);
        EXPECT_EQ(filesHolding(folder, kPrivateMark), QStringList());
        s.expectPrivateUntouched();
        EXPECT_EQ(bytesOf(folder + u"/other.htm"_s), row.publish ? "<p>other</p>\r\n" : "<p>other</p>");
        const QString log = QString::fromUtf8(bytesOf(up.LogFile));
        if (!row.whilePublishing) {
            EXPECT_TRUE(leftOutNames(up.LeftOut(), u"page.html (outside the WebSite's folder)"_s))
                << up.LeftOut().join(u" | "_s);
            EXPECT_TRUE(log.contains(u"Left out: page.html (outside the WebSite's folder)\r\n"_s)) << log;
            EXPECT_FALSE(QFile::exists(folder + u"/page.html"_s));
        } else {
            // What was opened goes: published into a copy, or (its place taken meanwhile, so not
            // written back) as it was opened.
            EXPECT_TRUE(up.LeftOut().isEmpty()) << up.LeftOut().join(u" | "_s);
            QByteArray expected = kPage;
            if (row.publishChoice == 0)
                expected.replace("{{YEAR}}", "2026").append("\r\n");
            EXPECT_EQ(bytesOf(folder + u"/page.html"_s), expected);
            EXPECT_EQ(bytesOf(folder + u"/pic.gif"_s), "GIF89a picture");
            if (row.publishChoice == 1) {
                EXPECT_TRUE(log.contains(u"it changed while it was being read"_s)) << log;
            }
        }
    }
}

// A second thread trades the page and the link back and forth in one step, without a pause, while
// the site is uploaded again and again: the private file never reaches the target. Both outcomes
// come up: runs that found the page and sent it, and runs that met the link and left it out.
TEST(UploadRace, NoPrivateByteEverArrivesWhileASecondWriterTradesThePageAndALink)
{
    struct Row {
        const char *name;
        bool local;
        int runs;
    } rows[] = {{"to a local folder", true, 200}, {"to the server", false, 50}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RaceSite s;
        UploadTarget target;
        if (!row.local) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(target.start(s));
        }
        ASSERT_TRUE(s.swap() && s.swap()) << "renameat2 RENAME_EXCHANGE is not available";
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop.load())
                s.swap();
        });
        int sent = 0, leftOut = 0;
        QStringList arrived;
        for (int i = 0; i < row.runs && arrived.isEmpty(); ++i) {
            // Every other run publishes the page into a copy on the way.
            s.settings.Publish = i % 2 == 1;
            TWebSiteUploader up(s.settings);
            runWholeSite(up, s, row.local);
            sent += up.Uploaded().contains(u"page.html"_s) ? 1 : 0;
            leftOut += up.LeftOut().isEmpty() ? 0 : 1;
            arrived = filesHolding(target.folder(s, row.local), kPrivateMark);
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(arrived, QStringList());
        s.expectPrivateUntouched();
        EXPECT_GT(sent, 0);
        EXPECT_GT(leftOut, 0);
    }
}

// The page traded for a link to the private file and back, again and again, while the whole site
// is uploaded run after run: in every run the page either went up (as it was) or is named as left
// out for what it was. A walk that looked the link up again after the page was put back would take
// the page for a link to itself.
TEST(UploadRace, APageTradedForALinkIsSentOrNamedInEveryRun)
{
    struct Row {
        const char *name;
        bool local;
        int runs;
    } rows[] = {{"to a local folder", true, 300}, {"to the server", false, 60}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RaceSite s;
        UploadTarget target;
        if (!row.local) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(target.start(s));
        }
        ASSERT_TRUE(s.swap() && s.swap()) << "renameat2 RENAME_EXCHANGE is not available";
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop.load())
                s.swap();
        });
        QStringList silent;
        for (int i = 0; i < row.runs; ++i) {
            TWebSiteUploader up(s.settings);
            runWholeSite(up, s, row.local);
            const bool sent = up.Uploaded().contains(u"page.html"_s);
            const bool named = std::any_of(up.LeftOut().cbegin(), up.LeftOut().cend(),
                                           [](const QString &text) { return text.startsWith(u"page.html ("_s); });
            // The page put back is a page, never a link to itself.
            const bool misnamed = std::any_of(up.LeftOut().cbegin(), up.LeftOut().cend(), [](const QString &text) {
                return text.startsWith(u"page.html (a link to page.html"_s);
            });
            if ((!sent && !named) || misnamed)
                silent << u"run %1: %2 | %3"_s.arg(i).arg(up.Uploaded().join(u", "_s), up.LeftOut().join(u", "_s));
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(silent, QStringList()) << silent.size() << " of " << row.runs << " runs passed the page over or took it for a link to itself";
        s.expectPrivateUntouched();
    }
}

// A pipe traded for the page as the walk names it: the walk neither blocks on it nor sends it, and
// names it. A watchdog opens the pipe's other end when a walk has not ended after a while, so that a
// walk blocked on it ends and the test fails instead of hanging.
TEST(UploadRace, APipeTradedForThePageNeverHoldsTheWalk)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "to a local folder" : "to the server");
        RaceSite s;
        UploadTarget target;
        if (!local) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(target.start(s));
        }
        ASSERT_EQ(::unlink(s.swapped.constData()), 0);
        ASSERT_EQ(::mkfifo(s.swapped.constData(), 0666), 0);
        TWebSiteUploader up(s.settings);
        bool traded = false;
        up.Hooks.ShowItem = [&](const QString &shown) {
            if (shown == u"page.html"_s && !traded)
                traded = s.swap();
        };
        kvtest::PipeUnblocker watchdog(s.page);
        runWholeSite(up, s, local);
        watchdog.End();
        ASSERT_TRUE(traded);
        EXPECT_FALSE(watchdog.Unblocked()) << "the walk blocked on the pipe";
        EXPECT_TRUE(leftOutNames(up.LeftOut(), u"page.html (not a file: a folder, a pipe, a device or a socket)"_s))
            << up.LeftOut().join(u" | "_s);
        EXPECT_FALSE(QFile::exists(target.folder(s, local) + u"/page.html"_s));
        EXPECT_EQ(bytesOf(target.folder(s, local) + u"/other.htm"_s), "<p>other</p>");
    }
}

// A page of 100 GB that takes no disk space: the walk names it as too big to read and uploads the
// rest.
TEST(UploadRace, APageTooBigToReadIsNamedAndTheRestGoes)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "to a local folder" : "to the server");
        RaceSite s;
        UploadTarget target;
        if (!local) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(target.start(s));
        }
        const qint64 size = qint64(100) << 30;
        ASSERT_TRUE(kvtest::writeFile(s.site + u"/big.htm"_s, {}));
        ASSERT_EQ(::truncate(QFile::encodeName(s.site + u"/big.htm"_s).constData(), off_t(size)), 0);
        ASSERT_FALSE(kv::FileFitsInMemory(QString(), size));
        TWebSiteUploader up(s.settings);
        up.LogFile = s.root + u"/WebSite.log"_s;
        runWholeSite(up, s, local);
        const QString text = LeftOutTooBigText(u"big.htm"_s, size);
        EXPECT_EQ(text, u"big.htm (too big to read: 100 GB)"_s);
        EXPECT_EQ(up.LeftOut(), QStringList{text});
        EXPECT_TRUE(QString::fromUtf8(bytesOf(up.LogFile)).contains(u"Left out: "_s + text + u"\r\n"_s));
        EXPECT_EQ(up.Uploaded(), (QStringList{u"other.htm"_s, u"pic.gif"_s, u"page.html"_s}));
        EXPECT_FALSE(QFile::exists(target.folder(s, local) + u"/big.htm"_s));
    }
}

// A page named with the byte 0xFF, showing a picture named so ("%FF" in its link), goes up under the
// same bytes: into the local folder as that name, to the server in its STOR command; the log shows
// the byte as "\xFF".
TEST(UploadRace, ANameThatIsNotUtf8GoesUpUnderItsOwnBytes)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "to a local folder" : "to the server");
        RaceSite s;
        UploadTarget target;
        if (!local) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(target.start(s));
        }
        const QByteArray site = QFile::encodeName(s.site);
        const QByteArray page = "<p>bad</p><img src=\"pic%FF.gif\">";
        for (const auto &[name, bytes] : {std::pair{QByteArray("/bad\xFF.htm"), page},
                                          std::pair{QByteArray("/pic\xFF.gif"), QByteArray("GIF89a ff")}}) {
            std::ofstream out((site + name).toStdString(), std::ios::binary);
            out << bytes.toStdString();
        }
        TWebSiteUploader up(s.settings);
        up.LogFile = s.root + u"/WebSite.log"_s;
        runWholeSite(up, s, local);
        EXPECT_TRUE(up.LeftOut().isEmpty()) << up.LeftOut().join(u" | "_s);
        const QString bad = u"bad"_s + QChar(char16_t(0xDCFF)) + u".htm"_s;
        EXPECT_TRUE(up.Uploaded().contains(bad)) << up.Uploaded().join(u" | "_s);
        const QByteArray folder = QFile::encodeName(target.folder(s, local));
        EXPECT_TRUE(regularFileHolds(folder + "/bad\xFF.htm", page));
        EXPECT_TRUE(regularFileHolds(folder + "/pic\xFF.gif", "GIF89a ff"));
        if (!local) {
            const QString log = QString::fromUtf8(bytesOf(up.LogFile));
            EXPECT_TRUE(log.contains(u"Out: STOR bad\\xFF.htm\r\n"_s)) << log;
        }
    }
}

// Links planted in the local upload folder before the run: one at a file's name and one where a
// folder goes. Nothing is written where they lead; the file's link is replaced by the file, and the
// file below the folder link is named as left out.
TEST(UploadRace, LinksPlantedInTheLocalUploadFolderLeadNowhere)
{
    RaceSite s;
    const QString victim = s.root + u"/victim.txt"_s, elsewhere = s.root + u"/elsewhere"_s;
    kvtest::writeFile(victim, "VICTIM");
    QDir().mkpath(elsewhere);
    kvtest::writeFile(s.site + u"/sub/inner.htm"_s, "<p>inner</p>");
    QDir().mkpath(s.upload);
    ASSERT_TRUE(QFile::link(victim, s.upload + u"/page.html"_s));
    ASSERT_TRUE(QFile::link(elsewhere, s.upload + u"/sub"_s));
    TWebSiteUploader up(s.settings);
    up.CopyFolderToLocalDir(s.site);
    EXPECT_EQ(bytesOf(victim), "VICTIM");
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_FALSE(QFileInfo(s.upload + u"/page.html"_s).isSymLink());
    EXPECT_EQ(bytesOf(s.upload + u"/page.html"_s), kPage);
    EXPECT_TRUE(leftOutNames(up.LeftOut(), u"sub/inner.htm (the local upload folder links out of itself there)"_s))
        << up.LeftOut().join(u" | "_s);
    EXPECT_FALSE(up.LocalUploadError);
}

// The WebSite download into a folder where links are planted: one at the name of a file the user
// said to replace, and one put where a folder is about to be made, as the download says it makes
// it. Nothing is written where they lead: the file's link is replaced by the file, and the folder's
// is named among what the download left out.
TEST(UploadRace, LinksPlantedInTheDownloadFolderLeadNowhere)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir serverRoot, local;
    kvtest::writeFile(serverRoot.filePath(u"site/index.htm"_s), "home");
    kvtest::writeFile(serverRoot.filePath(u"site/old/x.htm"_s), "new x");
    kvtest::writeFile(serverRoot.filePath(u"site/sub/page.htm"_s), "page");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    const QString target = local.filePath(u"site"_s), victim = local.filePath(u"victim.txt"_s),
                  elsewhere = local.filePath(u"elsewhere"_s);
    kvtest::writeFile(victim, "VICTIM");
    QDir().mkpath(elsewhere);
    QDir().mkpath(target + u"/old"_s);
    ASSERT_TRUE(QFile::link(victim, target + u"/old/x.htm"_s));
    TSiteFtpConnection run;
    run.Hooks.AskFolder = [](const QString &) { return 8; }; // replace everything
    run.Hooks.ShowCaption = [&](const QString &caption) {
        if (caption == u"Creating Local Directory: sub"_s)
            QFile::link(elsewhere, target + u"/sub"_s);
    };
    QStringList told;
    run.Hooks.ShowError = [&](const QString &text, bool) { told << text; };
    EXPECT_FALSE(run.DownloadWebSite({u"127.0.0.1"_s, u"user"_s, u"secret"_s, server.port, 30000}, u"/site"_s, target));
    EXPECT_EQ(bytesOf(victim), "VICTIM");
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << QDir(elsewhere).entryList(QDir::Files).join(u", "_s);
    EXPECT_FALSE(QFileInfo(target + u"/old/x.htm"_s).isSymLink());
    EXPECT_EQ(bytesOf(target + u"/old/x.htm"_s), "new x");
    EXPECT_EQ(bytesOf(target + u"/index.htm"_s), "home");
    EXPECT_EQ(run.Refused(), QStringList{u"sub"_s});
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(u"\"sub\""_s)) << told[0];
}
