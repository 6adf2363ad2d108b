// Every page a walk passes over is sent, changed, checked or named: folders a walk does not go into,
// names an FTP server can not take, names at the system's length limit, a page reached by two names,
// and links in the local upload folder that stay inside it.

#include "../net/ftpservers.h"
#include "common/testsupport.h"
#include "websitefixture.h"
#include "core/insidefolder.h"
#include "net/transfers.h"
#include "website/foldercopy.h"
#include "website/linkchecker.h"
#include "website/sitereplace.h"
#include "website/upload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray bytesOf(const QString &path) { return ftptest::ReadFile(path); }

// Whether one of the lines names the entry: by its name in the site, or by a path ending in it.
bool names(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines)
        if (line.startsWith(name + u' ') || line.contains(u'/' + name + u' '))
            return true;
    return false;
}

struct Site {
    QTemporaryDir dir;
    QString root, site;
    TUploadSettings settings;

    Site()
    {
        root = dir.path();
        site = root + u"/site"_s;
        QDir().mkpath(site);
        settings.DocumentsFolder = site;
        settings.Extensions = {u"htm"_s, u"html"_s};
        settings.UploadTags = {{u"IMG"_s, u"SRC,True"_s}};
        settings.Server.Server = u"127.0.0.1"_s;
        settings.Server.User = u"user"_s;
        settings.Server.Password = u"secret"_s;
        settings.Server.TimeOut = 30;
    }
    void page(const QString &name, const QByteArray &text = "<p>Acme</p>")
    {
        ASSERT_TRUE(kvtest::writeFile(site + u'/' + name, text)) << name.toStdString();
    }
};

} // namespace

// Folders a walk does not go into (a link back up the tree; for a user who is not root, folders that
// can not be listed or entered too) are named by every walk with why, and the end texts do not read
// as plain success.
TEST(WalkGaps, EveryWalkNamesTheFoldersItDoesNotGoInto)
{
    Site s;
    s.page(u"home.html"_s);
    s.page(u"sub/page.html"_s);
    ASSERT_TRUE(QFile::link(u".."_s, s.site + u"/sub/back"_s));
    QList<QString> locked;
    if (::geteuid() != 0) {
        for (const auto &[name, mode] : {std::pair{u"private"_s, 0000}, {u"noread"_s, 0311}, {u"noexec"_s, 0644}}) {
            s.page(name + u"/inner.html"_s);
            ASSERT_EQ(::chmod(QFile::encodeName(s.site + u'/' + name).constData(), mode_t(mode)), 0);
            locked << s.site + u'/' + name;
        }
    }
    const auto unlock = qScopeGuard([&] {
        for (const QString &folder : locked)
            ::chmod(QFile::encodeName(folder).constData(), 0755);
    });
    // What the listing says of the two levels: every walk must name each of these, with its reason.
    TFolderInside level;
    {
        const TFolderBeneath probe(s.site);
        level = probe.List(s.site);
        const TFolderInside sub = probe.List(s.site + u"/sub"_s);
        level.NotWalked += sub.NotWalked;
        level.NotWalkedWhy += sub.NotWalkedWhy;
    }
    if (!level.NotWalked.contains(u"sub/back"_s))
        GTEST_SKIP() << "the listing does not name the folders it leaves out";
    const QStringList notWalked = level.NotWalked;

    QTemporaryDir serverRoot;
    ftptest::PyFtpd server;
    struct Row {
        const char *walk;
        std::function<QStringList(Site &)> run; // what the walk named as left out
    };
    const Row rows[] = {
        {"local upload",
         [](Site &s) {
             s.settings.LocalUploadDir = s.root + u"/upload"_s;
             TWebSiteUploader up(s.settings);
             up.CopyFolderToLocalDir(s.site);
             EXPECT_TRUE(QFile::exists(s.root + u"/upload/sub/page.html"_s));
             return up.LeftOut();
         }},
        {"FTP upload of the WebSite",
         [&](Site &s) {
             if (!server.port && !server.Start(serverRoot.path()))
                 ADD_FAILURE() << server.Output().toStdString();
             s.settings.Server.Port = server.port;
             TWebSiteUploader up(s.settings);
             EXPECT_TRUE(up.UploadWebSite());
             EXPECT_TRUE(QFile::exists(serverRoot.filePath(u"home.html"_s)));
             return up.LeftOut();
         }},
        {"tree upload",
         [&](Site &s) {
             if (!server.port && !server.Start(serverRoot.path()))
                 ADD_FAILURE() << server.Output().toStdString();
             TTolvaneFTP ftp;
             ftp.SetServer(u"127.0.0.1"_s);
             ftp.SetPort(server.port);
             ftp.SetUserName(u"user"_s);
             ftp.SetUserPassword(u"secret"_s);
             ftp.SetTimeOut(20000);
             EXPECT_TRUE(ftp.Connect()) << ftp.LastErrorString().toStdString();
             TFtpTransfers t(ftp);
             t.UploadDirTree(s.site);
             EXPECT_TRUE(QFile::exists(serverRoot.filePath(u"site/home.html"_s)));
             return t.LeftOut();
         }},
        {"site-wide replace",
         [](Site &s) {
             TSiteReplace replace(s.site, s.settings.Extensions);
             const int count = replace.ReplaceInFolderTree(s.site, u"Acme"_s, false, true, u"Acme Ltd"_s);
             EXPECT_EQ(count, 2);
             const QString result = SiteReplaceResultText(count, replace.LeftOut());
             EXPECT_TRUE(result.startsWith(u"Korvex has made 2 changes.\r\n\r\nKorvex left out these files and "
                                           u"folders"_s))
                 << result.toStdString();
             for (const QString &line : replace.LeftOut())
                 EXPECT_TRUE(result.contains(line)) << line.toStdString();
             return replace.LeftOut();
         }},
        {"link check",
         [](Site &s) {
             TLinkChecker checker({s.site, s.settings.Extensions, s.settings.UploadTags});
             TCheckResults results;
             QList<const TLinkDocList *> errors;
             QList<const TResourceDocList *> resources;
             checker.CheckFolder(s.site, true, errors, resources, results);
             return checker.LeftOut();
         }},
        {"folder copy",
         [](Site &s) {
             QDir().mkpath(s.root + u"/copy"_s);
             TFolderCopy copy;
             copy.CopyFolderTree(s.site, s.root + u"/copy"_s);
             EXPECT_TRUE(QFile::exists(s.root + u"/copy/site/home.html"_s));
             return copy.LeftOut();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.walk);
        if (std::string_view(row.walk).find("FTP") != std::string_view::npos ||
            std::string_view(row.walk).find("tree") != std::string_view::npos)
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
        const QStringList leftOut = row.run(s);
        for (const QString &name : notWalked) {
            const qsizetype at = level.NotWalked.indexOf(name);
            ASSERT_GE(at, 0) << name.toStdString();
            const QString why = level.NotWalkedWhy.value(at);
            bool named = false;
            for (const QString &line : leftOut)
                named = named || ((line.startsWith(name + u' ') || line.contains(u'/' + name + u' ')) &&
                                  line.contains(why));
            EXPECT_TRUE(named) << name.toStdString() << " (" << why.toStdString()
                               << ") not in: " << leftOut.join(u" | "_s).toStdString();
        }
    }
}

// A page whose name holds a line break goes to no server: an FTP command line would end at it. It is
// named, and every page after it still goes up, by the WebSite upload and by the tree upload.
TEST(WalkGaps, ANameWithALineBreakIsNamedAndTheRestGoUp)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    Site s;
    s.page(u"a.html"_s);
    s.page(u"new\nline.html"_s);
    s.page(u"cr\rname.html"_s);
    s.page(u"z.html"_s);
    s.page(u"zz/last.html"_s);
    QTemporaryDir serverRoot;
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    s.settings.Server.Port = server.port;
    {
        TWebSiteUploader up(s.settings);
        ASSERT_TRUE(up.UploadWebSite());
        EXPECT_EQ(kvtest::filesBelow(serverRoot.path()),
                  (QStringList{u"a.html"_s, u"z.html"_s, u"zz/last.html"_s}));
        EXPECT_TRUE(names(up.LeftOut(), u"new\\x0Aline.html"_s)) << up.LeftOut().join(u" | "_s).toStdString();
        EXPECT_TRUE(names(up.LeftOut(), u"cr\\x0Dname.html"_s)) << up.LeftOut().join(u" | "_s).toStdString();
        EXPECT_TRUE(LeftOutSummaryText(up.LeftOut()).contains(u"line break"_s));
        EXPECT_FALSE(server.Commands().contains(u"line.html"_s)) << server.Commands().toStdString();
    }
    TTolvaneFTP ftp;
    ftp.SetServer(u"127.0.0.1"_s);
    ftp.SetPort(server.port);
    ftp.SetUserName(u"user"_s);
    ftp.SetUserPassword(u"secret"_s);
    ftp.SetTimeOut(20000);
    ASSERT_TRUE(ftp.Connect()) << ftp.LastErrorString().toStdString();
    TFtpTransfers t(ftp);
    t.UploadDirTree(s.site);
    EXPECT_EQ(kvtest::filesBelow(serverRoot.filePath(u"site"_s)),
              (QStringList{u"a.html"_s, u"z.html"_s, u"zz/last.html"_s}));
    EXPECT_TRUE(names(t.LeftOut(), u"new\\x0Aline.html"_s)) << t.LeftOut().join(u" | "_s).toStdString();
    EXPECT_TRUE(names(t.LeftOut(), u"cr\\x0Dname.html"_s)) << t.LeftOut().join(u" | "_s).toStdString();
}

// A page reached by two names (a link to it, a second hard link) is changed once per pass, over the
// folder and over a list that names it twice; the count is of the pages changed.
TEST(WalkGaps, ReplaceChangesAPageReachedByTwoNamesOnce)
{
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "chosen documents" : "the folder tree");
        Site s;
        s.page(u"home.html"_s);
        s.page(u"other.html"_s);
        s.page(u"pair1.html"_s);
        s.page(u"sub/page.html"_s);
        ASSERT_TRUE(QFile::link(u"home.html"_s, s.site + u"/index.html"_s));
        ASSERT_EQ(::link(QFile::encodeName(s.site + u"/pair1.html"_s).constData(),
                         QFile::encodeName(s.site + u"/pair2.html"_s).constData()),
                  0);
        TSiteReplace replace(s.site, s.settings.Extensions);
        QStringList files;
        for (const char *name : {"home.html", "index.html", "other.html", "pair1.html", "pair2.html", "sub/page.html"})
            files << s.site + u'/' + QString::fromLatin1(name);
        const int count = list ? replace.ReplaceInFiles(files, u"Acme"_s, false, true, u"Acme Ltd"_s)
                               : replace.ReplaceInFolderTree(s.site, u"Acme"_s, false, true, u"Acme Ltd"_s);
        EXPECT_EQ(count, 4);
        for (const QString &file : files)
            EXPECT_EQ(bytesOf(file), "<p>Acme Ltd</p>") << file.toStdString();
        EXPECT_TRUE(QFileInfo(s.site + u"/index.html"_s).isSymLink());
        EXPECT_TRUE(replace.LeftOut().isEmpty()) << replace.LeftOut().join(u" | "_s).toStdString();
        // The next pass starts afresh.
        EXPECT_EQ(replace.ReplaceInFolderTree(s.site, u"Ltd"_s, false, true, u"Limited"_s), 4);
        EXPECT_EQ(bytesOf(s.site + u"/index.html"_s), "<p>Acme Limited</p>");
    }
}

// The local upload writes through a link in its upload folder that stays inside it (relative or
// absolute, through "..", a link to a link), and through none that leads out of it.
TEST(WalkGaps, LocalUploadWritesThroughALinkThatStaysInsideItsFolder)
{
    struct Row {
        const char *linkAt;     // below the upload folder; the page goes to "<linkAt>/page.html"
        QString target;         // "@" stands for the upload folder's path
        const char *landsAt;    // where the page is written; empty: nowhere, named as left out
    } rows[] = {
        {"a", u"real/a"_s, "real/a/page.html"},
        {"b", u"@/real/b"_s, "real/b/page.html"},
        {"c/d", u"../real/d"_s, "real/d/page.html"},
        {"e", u"a"_s, "real/a/page.html"}, // a link to a link inside
        {"f", u"real/../real/f"_s, "real/f/page.html"},
        {"g", u"../elsewhere"_s, ""},
        {"h", u"real/../../elsewhere"_s, ""},
        {"i", u"@/../elsewhere"_s, ""},
        {"j", u"/tmp"_s, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.linkAt);
        Site s;
        const QString upload = s.root + u"/upload"_s;
        const QString elsewhere = s.root + u"/elsewhere"_s;
        const QString at = QString::fromLatin1(row.linkAt);
        s.page(at + u"/page.html"_s, "<p>page</p>");
        QDir().mkpath(upload + u"/real/a"_s);
        QDir().mkpath(upload + u"/real/b"_s);
        QDir().mkpath(upload + u"/real/d"_s);
        QDir().mkpath(upload + u"/real/f"_s);
        QDir().mkpath(upload + u"/c"_s);
        QDir().mkpath(elsewhere);
        QFile::link(u"real/a"_s, upload + u"/a"_s);
        QString target = row.target;
        target.replace(u'@', upload);
        if (!QFile::exists(upload + u'/' + at)) {
            ASSERT_TRUE(QFile::link(target, upload + u'/' + at));
        }
        s.settings.LocalUploadDir = upload;
        TWebSiteUploader up(s.settings);
        up.CopyFolderToLocalDir(s.site);
        const QString leftOut = up.LeftOut().join(u" | "_s);
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        EXPECT_FALSE(up.LocalUploadError);
        if (*row.landsAt) {
            EXPECT_EQ(bytesOf(upload + u'/' + QString::fromLatin1(row.landsAt)), "<p>page</p>");
            EXPECT_TRUE(QFileInfo(upload + u'/' + at).isSymLink());
            EXPECT_TRUE(leftOut.isEmpty()) << leftOut.toStdString();
        } else {
            EXPECT_TRUE(names(up.LeftOut(), at + u"/page.html"_s)) << leftOut.toStdString();
            EXPECT_TRUE(leftOut.contains(u"links out of itself there"_s)) << leftOut.toStdString();
        }
    }
}

// Pages whose names are 250 and 255 bytes long: each arrives in the local upload folder whole, or is
// named as left out with the system's reason; the pages beside them go as ever.
TEST(WalkGaps, LocalUploadNamesAPageItCouldNotWrite)
{
    Site s;
    const QString name250 = QString(245, u'a') + u".html"_s;
    const QString name255 = QString(250, u'b') + u".html"_s;
    s.page(name250);
    s.page(name255);
    s.page(u"short.html"_s);
    // A folder in the way of a page's folder: the page can not be written at all.
    s.page(u"blocked/page.html"_s);
    const QString upload = s.root + u"/upload"_s;
    ASSERT_TRUE(kvtest::writeFile(upload + u"/blocked"_s, "a file"));
    s.settings.LocalUploadDir = upload;
    TWebSiteUploader up(s.settings);
    up.CopyFolderToLocalDir(s.site);
    const QString leftOut = up.LeftOut().join(u" | "_s);
    for (const QString &name : {name250, name255}) {
        if (QFile::exists(upload + u'/' + name))
            EXPECT_EQ(bytesOf(upload + u'/' + name), "<p>Acme</p>");
        else
            EXPECT_TRUE(names(up.LeftOut(), name)) << name.size() << " bytes: " << leftOut.toStdString();
    }
    EXPECT_EQ(bytesOf(upload + u"/short.html"_s), "<p>Acme</p>");
    EXPECT_TRUE(up.LeftOut().contains(u"blocked/page.html (could not be written: blocked is a file, not a folder)"_s))
        << leftOut.toStdString();
    EXPECT_TRUE(up.LocalUploadError);
    // No new file of a failed write is left beside its place.
    for (const QString &entry : QDir(upload).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(entry.startsWith(u'.')) << entry.toStdString();
}
