#include "net/ftpservers.h"
#include "website/upload.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <utility>

#include <climits>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ftptest::WriteFile(path, text);
}

void setAge(const QString &path, const QDateTime &when)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(when, QFileDevice::FileModificationTime);
}

bool sameTree(const QString &a, const QString &b, QString *out)
{
    QProcess diff;
    diff.start(u"diff"_s, {u"-r"_s, a, b});
    diff.waitForFinished(60000);
    *out = QString::fromUtf8(diff.readAll());
    return diff.exitStatus() == QProcess::NormalExit && diff.exitCode() == 0;
}

int countLines(const QString &commands, const QString &prefix)
{
    int n = 0;
    for (const QString &c : commands.split(u", "_s))
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

// A site of 200 files in root/site: 60 documents in five folders, 80 images of which the documents
// link 50 (some by a link with a query, some twice), 20 sounds linked by EMBED, 36 text files linked
// only by disabled A tags or not at all, a preview file, "dareve.htm", and links that lead outside
// the Documents folder (a sibling "site2" whose name starts the same) or to missing files.
// expected receives what the server must hold: the published documents and the linked dependents.
struct FixtureSite {
    QString documents, expected;
    TUploadSettings settings;

    void make(const QString &root)
    {
        documents = root + u"/site"_s;
        expected = root + u"/expected"_s;
        writeText(root + u"/site2/outside.gif"_s, "GIF89a outside");
        int files = 0;
        for (int i = 0; i < 80; ++i, ++files)
            writeText(documents + u"/img/p%1.gif"_s.arg(i), "GIF89a " + QByteArray::number(i));
        for (int i = 0; i < 20; ++i, ++files)
            writeText(documents + u"/media/m%1.mid"_s.arg(i), "MThd " + QByteArray::number(i));
        for (int i = 0; i < 36; ++i, ++files)
            writeText(documents + u"/notes/n%1.txt"_s.arg(i), "note " + QByteArray::number(i));
        writeText(documents + u"/dareve.htm"_s, "<html>preview</html>");
        writeText(documents + u"/~kv4prev.htm"_s, "<html>preview</html>");
        files += 2;
        for (int i = 0; i < 62; ++i, ++files) {
            const QString folder = u"d%1"_s.arg(i % 5);
            const int img = i % 50;
            QByteArray page = "<html><body>\r\n<p>Page " + QByteArray::number(i) + " of {{YEAR}}</p>\r\n";
            page += "<img src=\"../img/p" + QByteArray::number(img) + ".gif\">\r\n";
            page += "<IMG SRC='../img/p" + QByteArray::number((img + 7) % 50) + ".gif?v=2'>\r\n";
            page += "<embed src=\"../media/m" + QByteArray::number(i % 20) + ".mid\">\r\n";
            page += "<a href=\"../notes/n" + QByteArray::number(i % 36) + ".txt\">note</a>\r\n";
            page += "<img src=\"../../site2/outside.gif\"><img src=\"../img/missing.gif\">\r\n";
            page += "<a href=\"http://example.org/\">away</a></body></html>\r\n";
            writeText(documents + u'/' + folder + u"/page%1.htm"_s.arg(i), page);
        }
        EXPECT_EQ(files, 200);
        settings.DocumentsFolder = documents;
        settings.Extensions = {u"htm"_s, u"html"_s};
        settings.UploadTags = {{u"IMG"_s, u"SRC,True"_s}, {u"EMBED"_s, u"SRC,True"_s}, {u"A"_s, u"HREF,False"_s}};
        settings.Publish = true;
        settings.PublishSettings.PublishCR = true;
        settings.PublishSettings.Replacements = {{u"{{YEAR}}"_s, u"2026"_s, {}, false}};
        settings.Server.Server = u"127.0.0.1"_s;
        settings.Server.User = u"user"_s;
        settings.Server.Password = u"secret"_s;
        settings.Server.Directory = u"www"_s;
        settings.Server.TimeOut = 30;

        // The expected server tree, built from the fixture's own rules.
        QDir().mkpath(expected + u"/img"_s);
        for (int i = 0; i < 62; ++i) {
            const QString name = u"d%1/page%2.htm"_s.arg(i % 5).arg(i);
            QString text = QString::fromUtf8(ftptest::ReadFile(documents + u'/' + name));
            text.replace(u"{{YEAR}}"_s, u"2026"_s);
            text.remove(u"\r\n"_s);
            writeText(expected + u'/' + name, text.toUtf8());
            for (int img : {i % 50, (i % 50 + 7) % 50})
                QFile::copy(documents + u"/img/p%1.gif"_s.arg(img), expected + u"/img/p%1.gif"_s.arg(img));
            QDir().mkpath(expected + u"/media"_s);
            QFile::copy(documents + u"/media/m%1.mid"_s.arg(i % 20), expected + u"/media/m%1.mid"_s.arg(i % 20));
        }
    }
};

} // namespace

TEST(UploadRules, TagsLinksAndPaths)
{
    TUploadSettings s;
    s.DocumentsFolder = u"/srv/site"_s;
    s.Extensions = {u" htm"_s, u"html "_s};
    s.UploadTags = {{u"IMG"_s, u"SRC,True"_s}, {u"A"_s, u"HREF,False"_s}, {u"OBJ"_s, u",True"_s}};
    TWebSiteUploader up(s);
    QString link;
    qint32 offset = -1;
    ASSERT_TRUE(up.GetUploadTagLink(u"<img\r\nalt=x src=\"a b.gif\">"_s, link, offset));
    EXPECT_EQ(link, u"a b.gif"_s);
    EXPECT_EQ(offset, 17);
    EXPECT_TRUE(up.IsUploadTagEnabled(u"<IMG src=x>"_s));
    EXPECT_FALSE(up.IsUploadTagEnabled(u"<a href=x>"_s));
    EXPECT_FALSE(up.GetUploadTagLink(u"<obj data=x>"_s, link, offset));
    EXPECT_FALSE(up.GetUploadTagLink(u"<p class=x>"_s, link, offset));
    // An entry takes the tags whose names are its own in upper case, whatever the case either is
    // written in ("ı" is "I" in upper case).
    TUploadSettings cased;
    cased.UploadTags = {{u"embed"_s, u"SRC, true "_s}, {u"\u0131frame"_s, u"SRC,True"_s}};
    const TWebSiteUploader casedUp(cased);
    for (const QString &tag : {u"<EMBED src=x>"_s, u"<Embed\nsrc=x>"_s, u"<iframe src=x>"_s, u"<IFRAME>"_s})
        EXPECT_TRUE(casedUp.IsUploadTagEnabled(tag)) << tag.toStdString();
    for (const QString &tag : {u"<embedx src=x>"_s, u"<frame src=x>"_s})
        EXPECT_FALSE(casedUp.IsUploadTagEnabled(tag)) << tag.toStdString();
    EXPECT_TRUE(up.HasUploadDependencies(u"/srv/site/x.HTML"_s));
    EXPECT_FALSE(up.HasUploadDependencies(u"/srv/site/x.txt"_s));
    EXPECT_FALSE(up.CanUploadFile(u"/srv/site/dareve.htm"_s));
    EXPECT_FALSE(up.CanUploadFile(u"/srv/site/~dareve.htm"_s));
    EXPECT_TRUE(up.CanUploadFile(u"/srv/site/Dareve.htm"_s));

    struct Row {
        QString link, resolved, relative;
    } rows[] = {
        {u"img/a.gif?x=1#top"_s, u"/srv/site/d/img/a.gif"_s, u"d/img/a.gif"_s},
        {u"../my%20pic.gif"_s, u"/srv/site/my pic.gif"_s, u"my pic.gif"_s},
        {u"../../site2/x.gif"_s, u"/srv/site2/x.gif"_s, QString()},
        {u"../missing.gif"_s, u"/srv/site/missing.gif"_s, QString()},
        {u"http://example.org/a.gif"_s, QString(), QString()},
        {u"#top"_s, QString(), QString()},
    };
    // Inside is decided on the files themselves: the same tree in a temporary folder.
    QTemporaryDir dir;
    for (const char *file : {"srv/site/d/img/a.gif", "srv/site/my pic.gif", "srv/site2/x.gif"})
        writeText(dir.filePath(QString::fromUtf8(file)), "GIF89a");
    s.DocumentsFolder = dir.filePath(u"srv/site"_s);
    TWebSiteUploader onDisk(s);
    for (const Row &row : rows) {
        const QString resolved = TWebSiteUploader::ResolveLocalLink(u"/srv/site/d/page.htm"_s, row.link);
        EXPECT_EQ(resolved, row.resolved) << row.link;
        const QString there = TWebSiteUploader::ResolveLocalLink(dir.filePath(u"srv/site/d/page.htm"_s), row.link);
        EXPECT_EQ(onDisk.RelativeToDocuments(there), row.relative) << row.link;
    }
}

TEST(SiteFtp, ListingDatesAndNewerFiles)
{
    const QDateTime now(QDate(2026, 1, 10), QTime(9, 0), Qt::UTC);
    struct Row {
        const char *text;
        bool nt;
        QDateTime expected;
    } rows[] = {
        {"01-05-01 03:04PM", true, QDateTime(QDate(2001, 1, 5), QTime(15, 4), Qt::UTC)},
        {"12-31-98 12:30AM", true, QDateTime(QDate(1998, 12, 31), QTime(0, 30), Qt::UTC)},
        {"xx-yy-zz 99:99PM", true, QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC)},
        {"Mar 7 2001", false, QDateTime(QDate(2001, 3, 7), QTime(12, 0), Qt::UTC)},
        {"Jan 7 10:15", false, QDateTime(QDate(2026, 1, 7), QTime(10, 15), Qt::UTC)},
        // Written last December, read in January: last year's, not a date ahead.
        {"Dec 30 23:10", false, QDateTime(QDate(2025, 12, 30), QTime(23, 10), Qt::UTC)},
        {"Foo 3 2020", false, QDateTime(QDate(2020, 1, 3), QTime(12, 0), Qt::UTC)},
        {"Mar x 2001", false, QDateTime()},
    };
    for (const Row &row : rows)
        EXPECT_EQ(TSiteFtpConnection::ParseListingDate(QString::fromUtf8(row.text), row.nt, now), row.expected)
            << row.text;
    EXPECT_EQ(TSiteFtpConnection::MonthFromName(u"Dec"_s), 12);
    EXPECT_EQ(TSiteFtpConnection::MonthFromName(u"dec"_s), 1);

    // A server whose clock runs an hour ahead lists a copy made at 10:00 local as 11:00.
    const QDateTime local(QDate(2026, 1, 10), QTime(10, 0, 40), Qt::UTC);
    const QDateTime listed(QDate(2026, 1, 10), QTime(11, 1), Qt::UTC);
    EXPECT_FALSE(TSiteFtpConnection::IsNewerThanListed(local, listed, 3600));
    EXPECT_TRUE(TSiteFtpConnection::IsNewerThanListed(local.addSecs(120), listed, 3600));
    EXPECT_TRUE(TSiteFtpConnection::IsNewerThanListed(local, listed, 0) == false);
    // Across midnight with the offset: one timestamp, not a date and a time apart.
    EXPECT_FALSE(TSiteFtpConnection::IsNewerThanListed(QDateTime(QDate(2026, 1, 10), QTime(23, 50), Qt::UTC),
                                                       QDateTime(QDate(2026, 1, 11), QTime(0, 55), Qt::UTC),
                                                       3600));
    EXPECT_TRUE(TSiteFtpConnection::IsNewerThanListed(local, QDateTime(), 0));

    EXPECT_EQ(TSiteFtpConnection::FtpErrorMessage(errAddressResolutionError, u"ftp.x"_s, {}, {}),
              u"Korvex could not find the Internet Site named: ftp.x.\r\nPlease check that you have entered the "
              u"correct details."_s);
    bool help = false;
    EXPECT_FALSE(TSiteFtpConnection::FtpErrorMessage(errPassword, {}, {}, {}, &help).isEmpty());
    EXPECT_TRUE(help);
    EXPECT_TRUE(TSiteFtpConnection::FtpErrorMessage(errCanceled, {}, {}, {}).isEmpty());
}

// The whole site against pyftpdlib: the server tree equals the expected set; a second run with
// "only if newer" sends nothing but the clock probe; touching one file sends exactly that file.
TEST(Upload, WholeSiteThenOnlyNewer)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir dir, serverRoot;
    FixtureSite site;
    site.make(dir.path());
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-7200);
    for (QDirIterator it(site.documents, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        setAge(it.next(), past);
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    site.settings.Server.Port = server.port;

    TWebSiteUploader first(site.settings);
    first.LogFile = dir.filePath(u"WebSite.log"_s);
    ASSERT_TRUE(first.UploadWebSite());
    EXPECT_FALSE(first.Cancelled());
    QString difference;
    EXPECT_TRUE(sameTree(site.expected, serverRoot.path() + u"/www"_s, &difference)) << difference;
    const QString log = QString::fromUtf8(ftptest::ReadFile(first.LogFile));
    EXPECT_TRUE(log.contains(u"Out: PASS *\r\n"_s)) << log;
    EXPECT_FALSE(log.contains(u"secret"_s));
    EXPECT_TRUE(log.contains(u"Out: USER user\r\nIn: 331"_s)) << log;
    // Each page links two images and every image is linked by more than one page: each goes up once.
    const QString commands = server.Commands();
    EXPECT_EQ(countLines(commands, u"STOR img/p3.gif"_s), 1);
    EXPECT_EQ(countLines(commands, u"STOR "_s), int(first.Uploaded().size()));
    EXPECT_EQ(first.Uploaded().size(), 62 + 50 + 20);
    // Dependents go up before the page that links them.
    EXPECT_LT(first.Uploaded().indexOf(u"img/p0.gif"_s), first.Uploaded().indexOf(u"d0/page0.htm"_s));

    const int before = countLines(server.Commands(), u"STOR "_s);
    site.settings.UploadFileOption = 2;
    TWebSiteUploader second(site.settings);
    ASSERT_TRUE(second.UploadWebSite());
    EXPECT_EQ(second.Uploaded(), QStringList());
    const QString afterSecond = server.Commands();
    EXPECT_EQ(countLines(afterSecond, u"STOR "_s) - before, 1) << "only the clock probe";
    EXPECT_TRUE(afterSecond.contains(u"STOR Tolvane.nfo, "_s));
    EXPECT_TRUE(afterSecond.contains(u"DELE Tolvane.nfo"_s));
    EXPECT_FALSE(QFileInfo::exists(serverRoot.path() + u"/www/Tolvane.nfo"_s));
    EXPECT_TRUE(second.Transcript().contains(u"Error: "_s));

    setAge(site.documents + u"/img/p3.gif"_s, QDateTime::currentDateTimeUtc().addSecs(180));
    TWebSiteUploader third(site.settings);
    ASSERT_TRUE(third.UploadWebSite());
    EXPECT_EQ(third.Uploaded(), QStringList{u"img/p3.gif"_s});
}

// Asking before overwriting: All answers every later file; No skips one with a transcript line and
// no box. The documents are uploaded as they are when no upload tag is enabled.
TEST(Upload, AskBeforeOverwriting)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir dir, serverRoot;
    for (int i = 0; i < 4; ++i)
        writeText(dir.filePath(u"site/a/b/p%1.htm"_s.arg(i)), "<img src=\"x.gif\">{{YEAR}}");
    writeText(dir.filePath(u"site/a/b/x.gif"_s), "GIF89a");
    writeText(serverRoot.filePath(u"a/b/p0.htm"_s), "old 0");
    writeText(serverRoot.filePath(u"a/b/p1.htm"_s), "old 1");
    writeText(serverRoot.filePath(u"a/b/p2.htm"_s), "old 2");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    TUploadSettings s;
    s.DocumentsFolder = dir.filePath(u"site"_s);
    s.Extensions = {u"htm"_s};
    s.UploadTags = {{u"IMG"_s, u"SRC,False"_s}};
    s.UploadFileOption = 1;
    s.Publish = true;
    s.PublishSettings.Replacements = {{u"{{YEAR}}"_s, u"2026"_s, {}, false}};
    s.Server = {};
    s.Server.Server = u"127.0.0.1"_s;
    s.Server.User = u"user"_s;
    s.Server.Password = u"secret"_s;
    s.Server.Port = server.port;
    s.Server.TimeOut = 30;
    QStringList questions;
    TUploadHooks hooks;
    int answer = 7;
    hooks.AskOverwrite = [&](const QString &q) {
        questions << q;
        return std::exchange(answer, 8);
    };
    TWebSiteUploader up(s, hooks);
    int boxes = 0;
    up.Hooks.ShowError = [&](const QString &, bool) { ++boxes; };
    ASSERT_TRUE(up.UploadWebSite());
    EXPECT_EQ(questions, (QStringList{u"Do you want to overwrite the file a/b/p0.htm?"_s,
                                      u"Do you want to overwrite the file a/b/p1.htm?"_s}));
    EXPECT_EQ(up.Uploaded(), (QStringList{u"a/b/p1.htm"_s, u"a/b/p2.htm"_s, u"a/b/p3.htm"_s}));
    EXPECT_EQ(ftptest::ReadFile(serverRoot.filePath(u"a/b/p0.htm"_s)), "old 0");
    EXPECT_EQ(ftptest::ReadFile(serverRoot.filePath(u"a/b/p3.htm"_s)), "<img src=\"x.gif\">{{YEAR}}");
    EXPECT_FALSE(QFileInfo::exists(serverRoot.filePath(u"a/b/x.gif"_s)));
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(up.Transcript().count(u"Error: "_s), 1);
}

TEST(Upload, FailedConnectReportsOnce)
{
    TUploadSettings s;
    s.Server.Server = u"127.0.0.1"_s;
    s.Server.User = u"u"_s;
    s.Server.Port = ftptest::FreePort();
    s.Server.TimeOut = 5;
    TWebSiteUploader up(s);
    QStringList boxes;
    up.Hooks.ShowError = [&](const QString &text, bool) { boxes << text; };
    EXPECT_FALSE(up.UploadWebSite());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(u"The Internet Site has refused the connection."_s)) << boxes[0];
    EXPECT_TRUE(up.Cancelled());
    EXPECT_EQ(up.Ftp(), nullptr);
}

// Copying into a local upload folder instead: the same selection, each file written whole, with
// its permission bits.
TEST(Upload, LocalUploadFolder)
{
    QTemporaryDir dir;
    FixtureSite site;
    site.make(dir.path());
    site.settings.LocalUploadDir = dir.filePath(u"out"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(site.documents + u"/img/p3.gif"_s).constData(), 0751), 0);
    TWebSiteUploader up(site.settings);
    up.CopyFolderToLocalDir(site.documents);
    EXPECT_FALSE(up.LocalUploadError);
    QString difference;
    EXPECT_TRUE(sameTree(site.expected, site.settings.LocalUploadDir, &difference)) << difference;
    struct stat copied {};
    ASSERT_EQ(::stat(QFile::encodeName(site.settings.LocalUploadDir + u"/img/p3.gif"_s).constData(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, 0751u);
    // Only newer: nothing is copied again.
    site.settings.UploadFileOption = 2;
    TWebSiteUploader again(site.settings);
    again.CopyFolderToLocalDir(site.documents);
    EXPECT_EQ(again.Uploaded(), QStringList());
}

// A picture that every page shows is copied once per run, and the overwrite question about it comes
// once, not once for each page.
TEST(Upload, APictureManyPagesShowIsCopiedOnce)
{
    QTemporaryDir dir;
    for (int i = 0; i < 4; ++i)
        writeText(dir.filePath(u"site/a/p%1.htm"_s.arg(i)), "<img src=\"x.gif\">");
    writeText(dir.filePath(u"site/a/x.gif"_s), "GIF89a new");
    writeText(dir.filePath(u"out/a/x.gif"_s), "GIF89a old");
    TUploadSettings s;
    s.DocumentsFolder = dir.filePath(u"site"_s);
    s.LocalUploadDir = dir.filePath(u"out"_s);
    s.Extensions = {u"htm"_s};
    s.UploadTags = {{u"IMG"_s, u"SRC,True"_s}};
    s.UploadFileOption = 1;
    QStringList questions;
    TUploadHooks hooks;
    hooks.AskOverwrite = [&](const QString &q) {
        questions << q;
        return 6;
    };
    TWebSiteUploader up(s, hooks);
    up.CopyFolderToLocalDir(s.DocumentsFolder);
    EXPECT_FALSE(up.LocalUploadError);
    EXPECT_EQ(questions, QStringList{u"Do you want to overwrite the file "_s + dir.filePath(u"out/a/x.gif"_s) + u"?"_s});
    EXPECT_EQ(up.Uploaded().count(u"a/x.gif"_s), 1) << up.Uploaded().join(u' ').toStdString();
    EXPECT_EQ(up.Uploaded().size(), 5);
    EXPECT_EQ(ftptest::ReadFile(dir.filePath(u"out/a/x.gif"_s)), "GIF89a new");
}

// Downloading a remote site into a new folder gives the same tree; a second download into it
// fetches nothing unless the folder question says to replace.
TEST(Download, RemoteSiteIntoNewFolder)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir serverRoot, local;
    for (int i = 0; i < 30; ++i)
        writeText(serverRoot.filePath(u"pub/site/f%1/sub/p%2.htm"_s.arg(i % 4).arg(i)), QByteArray(100 + i, 'x'));
    writeText(serverRoot.filePath(u"pub/site/index.htm"_s), "home");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    TSiteRecord record{u"127.0.0.1"_s, u"user"_s, u"secret"_s, server.port, 30000};
    const QString target = local.filePath(u"new/site"_s);
    TSiteFtpConnection run;
    QStringList questions;
    run.Hooks.AskFolder = [&](const QString &q) {
        questions << q;
        return 7;
    };
    run.DownloadWebSite(record, u"/pub/site"_s, target);
    EXPECT_FALSE(run.Cancelled());
    QString difference;
    EXPECT_TRUE(sameTree(serverRoot.filePath(u"pub/site"_s), target, &difference)) << difference;
    EXPECT_TRUE(questions.isEmpty());

    writeText(target + u"/index.htm"_s, "local");
    run.DownloadWebSite(record, u"/pub/site"_s, target);
    EXPECT_EQ(ftptest::ReadFile(target + u"/index.htm"_s), "local");
    EXPECT_EQ(questions.size(), 4) << "one question per existing subfolder, none at the top";
    EXPECT_TRUE(questions[0].endsWith(u"you are downloading, do you want to replace the existing files?"_s));
}

// A server whose tree never ends: the WebSite download ends all the same, at the depth bound with
// short names and at the path limit with long ones, and does not go into the folder the server names
// as the one downloaded ("again"). Where it stopped is told and logged, and the run is no success.
TEST(Download, ATreeThatNeverEndsEndsAndSaysWhere)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    struct Case {
        const char *what;
        int nameLength;
    } cases[] = {{"short names", 0}, {"long names", 250}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir serverRoot, local;
        ftptest::EndlessFtpd server;
        ASSERT_TRUE(server.Start(serverRoot.path(), c.nameLength)) << server.Output().toStdString();
        const QString target = local.filePath(u"site"_s);
        TSiteFtpConnection run;
        QStringList told;
        run.Hooks.ShowError = [&](const QString &text, bool) { told << text; };
        const ftptest::WalkWatchdog watchdog(120000, [&] { run.CancelTransfer(); });
        EXPECT_FALSE(run.DownloadWebSite({u"127.0.0.1"_s, u"user"_s, u"secret"_s, server.port, 30000}, u"/site"_s, target));
        ASSERT_FALSE(watchdog.Fired()) << "the download did not end";
        EXPECT_FALSE(run.Cancelled());

        const int levels = ftptest::EndlessFtpd::LevelsBelow(target, c.nameLength);
        QString deepest = target;
        for (int n = 1; n <= levels; ++n)
            deepest += u'/' + ftptest::EndlessFtpd::LevelName(n, c.nameLength);
        const QString next = deepest + u'/' + ftptest::EndlessFtpd::LevelName(levels + 1, c.nameLength);
        QString stopped;
        if (c.nameLength == 0) {
            EXPECT_EQ(levels, 64);
            stopped = next + u" was not downloaded: it lies more than 64 folders deep."_s;
            EXPECT_EQ(ftptest::ReadFile(deepest + u"/page.htm"_s), "<p>level</p>\n");
        } else {
            EXPECT_LT(levels, 64);
            EXPECT_LT(QFile::encodeName(deepest).size(), PATH_MAX);
            EXPECT_GE(QFile::encodeName(next).size(), PATH_MAX);
            stopped = next + u" was not downloaded: its path would be longer than the system allows (4096 bytes)."_s;
        }
        const QString again =
            target + u"/again was not downloaded: the server's folder /site is one the download is already inside."_s;
        for (const QString &text : {stopped, again}) {
            EXPECT_TRUE(run.LeftOut().contains(text)) << run.LeftOut().join(u"\n"_s).left(3000);
            EXPECT_TRUE(run.Transcript().contains(u"Error: "_s + text));
        }
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(u"Korvex stopped the download of the Internet Site at these items, so that it ends:"_s))
            << told[0].left(300);
        EXPECT_TRUE(told[0].contains(stopped) && told[0].contains(again));
        EXPECT_FALSE(QFileInfo::exists(target + u"/again"_s));
        EXPECT_EQ(ftptest::ReadFile(target + u"/page.htm"_s), "<p>site</p>\n");
        EXPECT_EQ(QDir(local.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{u"site"_s});
    }
}

// Cancel ends the WebSite download of a tree that never ends at once: no folder is listed, no file
// asked for and no level gone back up after it.
TEST(Download, CancelEndsATreeThatNeverEndsAtOnce)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir serverRoot, local;
    ftptest::EndlessFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path(), 0)) << server.Output().toStdString();
    const QString target = local.filePath(u"site"_s);
    TSiteFtpConnection run;
    run.Hooks.ShowCaption = [&](const QString &caption) {
        if (caption == u"Creating Local Directory: d10"_s)
            run.CancelTransfer();
    };
    QStringList told; // "again", left out before the cancel
    run.Hooks.ShowError = [&](const QString &text, bool) { told << text; };
    const ftptest::WalkWatchdog watchdog(120000, [&] { run.CancelTransfer(); });
    EXPECT_FALSE(run.DownloadWebSite({u"127.0.0.1"_s, u"user"_s, u"secret"_s, server.port, 30000}, u"/site"_s, target));
    ASSERT_FALSE(watchdog.Fired());
    EXPECT_TRUE(run.Cancelled());
    EXPECT_LE(ftptest::EndlessFtpd::LevelsBelow(target, 0), 10);
    const QString commands = server.Commands();
    const QString after = commands.mid(commands.lastIndexOf(u"CWD d10"_s));
    for (const QString &command : {u"LIST"_s, u"RETR"_s, u"CWD .."_s, u"CWD d11"_s})
        EXPECT_FALSE(after.contains(command)) << after.toStdString();
}

// A server that lists "../evil", "a/b" and control characters: nothing is written outside the target.
TEST(Download, HostileNamesStayInside)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"hostile_tree"_s));
    QTemporaryDir local;
    const QString target = local.filePath(u"in/site"_s);
    TSiteFtpConnection run;
    QStringList told;
    run.Hooks.ShowError = [&](const QString &text, bool) { told << text; };
    EXPECT_FALSE(run.DownloadWebSite({u"127.0.0.1"_s, u"u"_s, u"p"_s, server.port, 10000}, {}, target));
    EXPECT_EQ(told.size(), 1) << "the names left out are told";
    QStringList everything;
    for (QDirIterator it(local.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        everything << QDir(local.path()).relativeFilePath(it.next());
    for (const QString &path : std::as_const(everything))
        EXPECT_TRUE(path == u"in"_s || path.startsWith(u"in/site"_s)) << path;
    EXPECT_FALSE(QFileInfo::exists(local.filePath(u"in/evil"_s)));
    EXPECT_TRUE(QFileInfo::exists(target + u"/ok.txt"_s));
}

// Every name the download leaves out (no plain name, or a link of that name in the local folder) is
// in Refused() and told to the user, and the download does not answer success; nothing is written
// outside the target, not through a link either.
TEST(Download, EveryNameLeftOutIsToldAndNothingGoesThroughALink)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"hostile_names"_s));
    QTemporaryDir local;
    const QString target = local.filePath(u"in/site"_s), outside = local.filePath(u"outside"_s);
    QDir().mkpath(target);
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, target + u"/sub dir"_s));
    TSiteFtpConnection run;
    QStringList told;
    run.Hooks.ShowError = [&](const QString &text, bool) { told << text; };
    // Even a Yes to every folder question writes nothing through the link.
    run.Hooks.AskFolder = [](const QString &) { return 8; };
    EXPECT_FALSE(run.DownloadWebSite({u"127.0.0.1"_s, u"u"_s, u"p"_s, server.port, 10000}, {}, target));
    EXPECT_TRUE(QDir(outside).isEmpty()) << QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u", "_s).toStdString();
    QStringList everything;
    for (QDirIterator it(local.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        everything << QDir(local.path()).relativeFilePath(it.next());
    everything.sort();
    EXPECT_EQ(everything, (QStringList{u"in"_s, u"in/site"_s, u"in/site/-rf"_s, u"in/site/after-nul.txt"_s,
                                       u"in/site/ok.txt"_s, u"in/site/sub dir"_s, u"outside"_s}));
    QStringList refused = run.Refused();
    refused.sort();
    QStringList expected{u"../../escape-file.txt"_s, u"a/b"_s,    u"/etc/passwd"_s, u"/abs-folder"_s,
                         u".."_s,                    u"sub dir"_s, u"nul"_s + QChar(0) + u"name"_s};
    expected.sort();
    EXPECT_EQ(refused, expected);
    ASSERT_EQ(told.size(), 1);
    for (const QString &name : {u"\"../../escape-file.txt\""_s, u"\"a/b\""_s, u"\"/etc/passwd\""_s,
                                u"\"sub dir\""_s, u"\"nul\uFFFDname\""_s})
        EXPECT_TRUE(told[0].contains(name)) << name;
}

// A server file named as the download might name its partial file (listed before the file it would
// be the part of) is downloaded whole, beside that file; a file whose name no local file can have
// is told of and stops the run; no partial file is left in the folder.
TEST(Download, ServerNamesLikePartialFilesAreKeptAndNamesTooLongAreToldOf)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"part_names"_s));
    QTemporaryDir local;
    const QString target = local.filePath(u"site"_s);
    TSiteFtpConnection run;
    QStringList errors;
    run.Hooks.ShowError = [&](const QString &text, bool) { errors << text; };
    run.DownloadWebSite({u"127.0.0.1"_s, u"u"_s, u"p"_s, server.port, 10000}, {}, target);
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{u".~kvpage.htm.part"_s, u"page.htm"_s}));
    for (const QString &name : {u".~kvpage.htm.part"_s, u"page.htm"_s})
        EXPECT_EQ(QFileInfo(target + u'/' + name).size(), 102400) << name.toStdString();
    ASSERT_EQ(errors.size(), 1) << errors.join(u"\n"_s).toStdString();
    EXPECT_TRUE(errors[0].startsWith(u"Korvex could not write to the file named "_s + target + u"/nnn"_s)) << errors[0];
    EXPECT_TRUE(run.Cancelled());
}

// A name that begins with ":" (which QDir takes for a path of its own, not one below its folder) is
// downloaded into the target like any other; nothing lands in the current folder.
TEST(Download, NamesThatBeginWithAColonStayInTheTarget)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"colon_names"_s));
    QTemporaryDir local, current;
    const QString target = local.filePath(u"site"_s);
    TSiteFtpConnection run;
    QStringList errors;
    run.Hooks.ShowError = [&](const QString &text, bool) { errors << text; };
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    run.DownloadWebSite({u"127.0.0.1"_s, u"u"_s, u"p"_s, server.port, 10000}, {}, target);
    QDir::setCurrent(before);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u"\n"_s).toStdString();
    EXPECT_EQ(kvtest::pathsBelow(current.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_EQ(kvtest::pathsBelow(local.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{u"site"_s, u"site/:colon dir"_s, u"site/:colon dir/inner.txt"_s, u"site/:colon.txt"_s}));
}
