// The walks of a WebSite stay inside its folder: a site as it comes out of someone's archive, with a
// folder link and a file link out of it, a link to nothing, and a link inside it that must still go,
// walked by every walk (upload to a server and to a local folder, document upload, site-wide replace,
// the checker and the verification, resource collection, the copy of a folder tree). None reads,
// sends, rewrites or copies the private folder's files, and each names what it left out.

#include "../net/ftpservers.h"
#include "common/testsupport.h"
#include "websitefixture.h"
#include "core/insidefolder.h"
#include "website/foldercopy.h"
#include "website/linkchecker.h"
#include "website/linkverify.h"
#include "website/resourcecollect.h"
#include "website/sitereplace.h"
#include "website/upload.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool link(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).absolutePath());
    return QFile::link(target, at);
}

// <root>/private holds what must never leave it; <root>/www/site is the Documents folder:
//   img -> ../../private            a folder link out of the site
//   about.html -> ../../private/about.html   a file link out of it
//   gone.htm -> ../../nothing.htm   a link to nothing
//   alias.png -> pics/ok.png        a link inside the site: it goes, under its own name, where a
//                                   page shows it, and a copy of the tree keeps it as a link
//   index.html shows img/key.png, pics/ok.png and alias.png and links about.html
struct ArchiveSite {
    QTemporaryDir dir;
    QString root, site, privateFolder;
    TUploadSettings settings;

    ArchiveSite()
    {
        root = dir.path();
        site = root + u"/www/site"_s;
        privateFolder = root + u"/private"_s;
        kvtest::writeFile(privateFolder + u"/about.html"_s,
                          "<html><body>PRIVATE MARK <img src=\"secret-shot.png\"><body></html>");
        kvtest::writeFile(privateFolder + u"/key.png"_s, "PRIVATE KEY");
        kvtest::writeFile(site + u"/index.html"_s,
                          "<html><head><title>t</title></head><body>MARK\r\n"
                          "<img src=\"img/key.png\"><img src=\"pics/ok.png\"><img src=\"alias.png\">\r\n"
                          "<a href=\"about.html\">about</a></body></html>");
        kvtest::writeFile(site + u"/pics/ok.png"_s, "PUBLIC PICTURE");
        kvtest::writeFile(site + u"/sub/page.htm"_s, "<html><head></head><body>MARK</body></html>");
        EXPECT_TRUE(link(u"../../private"_s, site + u"/img"_s));
        EXPECT_TRUE(link(u"../../private/about.html"_s, site + u"/about.html"_s));
        EXPECT_TRUE(link(u"../../nothing.htm"_s, site + u"/gone.htm"_s));
        EXPECT_TRUE(link(u"pics/ok.png"_s, site + u"/alias.png"_s));
        settings.DocumentsFolder = site;
        settings.Extensions = {u"htm"_s, u"html"_s};
        settings.UploadTags = {{u"IMG"_s, u"SRC,True"_s}, {u"A"_s, u"HREF,True"_s}};
        settings.Server.Server = u"127.0.0.1"_s;
        settings.Server.User = u"user"_s;
        settings.Server.Password = u"secret"_s;
        settings.Server.TimeOut = 30;
    }
    // The private folder exactly as the fixture made it.
    void expectPrivateUntouched() const
    {
        EXPECT_EQ(kvtest::filesBelow(privateFolder), (QStringList{u"about.html"_s, u"key.png"_s}));
        EXPECT_EQ(ftptest::ReadFile(privateFolder + u"/about.html"_s),
                  QByteArray("<html><body>PRIVATE MARK <img src=\"secret-shot.png\"><body></html>"));
        EXPECT_EQ(ftptest::ReadFile(privateFolder + u"/key.png"_s), QByteArray("PRIVATE KEY"));
    }
};

// Whether a left-out line names the file: by its name in the site, or by a full path ending in it.
bool names(const QStringList &leftOut, const QString &name)
{
    for (const QString &line : leftOut)
        if (line.startsWith(name + u" ("_s) || line.contains(u'/' + name + u" ("_s))
            return true;
    return false;
}

} // namespace

TEST(InsideFolder, ResolvedPathsNotCleanedStrings)
{
    ArchiveSite s;
    struct Row {
        QString path;
        bool inside;
    } rows[] = {
        {s.site + u"/index.html"_s, true},
        {s.site + u"/alias.png"_s, true},               // a link that stays inside
        {s.site + u"/about.html"_s, false},             // a file link out
        {s.site + u"/img/key.png"_s, false},            // below a folder link out
        {s.site + u"/img"_s, false},
        {s.site + u"/gone.htm"_s, false},               // a link to nothing
        {s.site + u"/missing.htm"_s, false},
        {s.site + u"/sub/../pics/ok.png"_s, true},
        {s.site + u"/../site2/x.htm"_s, false},
        {s.root + u"/www/site"_s, true},
    };
    for (const Row &row : rows)
        EXPECT_EQ(IsPathInsideFolder(row.path, s.site), row.inside) << row.path.toStdString();

    // A walk's look-ups from the folders it keeps open agree with the resolution by name, whatever
    // level the walk was at before (each row twice, in both orders): the place, inside or not, and what
    // is there.
    ASSERT_TRUE(link(u"pics"_s, s.site + u"/assets"_s));
    kvtest::writeFile(s.site + u"/sub/deeper/still/page.htm"_s, "deep");
    const Row more[] = {
        {s.site + u"/assets/ok.png"_s, true},            // below a folder link inside
        {s.site + u"/sub/deeper/still/page.htm"_s, true},
        {s.site + u"/sub/deeper/gone/page.htm"_s, false}, // a missing folder on the way
        {s.site + u"/index.html/page.htm"_s, false},      // a file on the way
        {s.root + u"/private/key.png"_s, false},          // written outside
    };
    QList<Row> all(std::begin(rows), std::end(rows));
    all.append(QList<Row>(std::begin(more), std::end(more)));
    const TFolderBeneath walked(s.site);
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < all.size(); ++i) {
            const Row &row = all[pass == 0 ? i : all.size() - 1 - i];
            SCOPED_TRACE(row.path.toStdString());
            TFolderBeneath::TPlace place;
            const QString byName = ResolvedPath(row.path);
            EXPECT_EQ(walked.Locate(row.path, place), !byName.isEmpty());
            EXPECT_EQ(place.Resolved, byName);
            EXPECT_EQ(place.Inside, row.inside);
            struct stat there {};
            if (!byName.isEmpty() && ::stat(QFile::encodeName(byName).constData(), &there) == 0) {
                EXPECT_EQ(place.Info.st_ino, there.st_ino);
            }
        }
    }
    QFile::remove(s.site + u"/assets"_s);
    // "/x/site" does not hold "/x/site2".
    kvtest::writeFile(s.root + u"/www/site2/x.htm"_s, "x");
    EXPECT_FALSE(IsPathInsideFolder(s.root + u"/www/site2/x.htm"_s, s.site));

    // Writing: through a folder that is a link out, or a link to nothing, is not inside.
    EXPECT_TRUE(IsWriteInsideFolder(s.site + u"/new/deeper/file.htm"_s, s.site));
    EXPECT_FALSE(IsWriteInsideFolder(s.site + u"/img/new/file.png"_s, s.site));
    EXPECT_FALSE(IsWriteInsideFolder(s.site + u"/about.html"_s, s.site));
    EXPECT_FALSE(IsWriteInsideFolder(s.site + u"/gone.htm"_s, s.site));

    const TFolderInside level = ListFolderInside(s.site, s.site);
    // The link inside is another name of the picture, which a walk takes at its own place.
    EXPECT_EQ(level.Files, (QStringList{s.site + u"/index.html"_s}));
    EXPECT_EQ(level.Aliases, QStringList{u"alias.png"_s});
    EXPECT_EQ(level.Folders, (QStringList{s.site + u"/pics"_s, s.site + u"/sub"_s}));
    EXPECT_EQ(level.Outside, (QStringList{u"about.html"_s, u"img"_s}));
    EXPECT_EQ(level.Dangling, (QStringList{u"gone.htm"_s}));
}

// Each walk over the same site: the private folder is neither sent, read into a result, rewritten
// nor copied; the link inside the site still goes; every file left out is named.
TEST(InsideFolder, EveryWalkLeavesOutWhatLeadsOutOfTheSite)
{
    struct Row {
        const char *walk;
        // Runs the walk; fills what it left out and what it produced (a tree, a list of results).
        std::function<void(ArchiveSite &, QStringList &leftOut, QStringList &produced)> run;
        QStringList expectedProduced;
        QStringList expectedLeftOut; // names that must be among the left-out lines
    };
    const Row rows[] = {
        {"local upload of the whole site",
         [](ArchiveSite &s, QStringList &leftOut, QStringList &produced) {
             s.settings.LocalUploadDir = s.root + u"/upload"_s;
             TWebSiteUploader up(s.settings);
             up.LogFile = s.root + u"/WebSite.log"_s;
             up.CopyFolderToLocalDir(s.site);
             leftOut = up.LeftOut();
             produced = kvtest::filesBelow(s.root + u"/upload"_s);
             const QString log = QString::fromUtf8(ftptest::ReadFile(up.LogFile));
             EXPECT_TRUE(log.contains(u"Left out: about.html (outside the WebSite's folder)"_s)) << log.toStdString();
             EXPECT_TRUE(log.contains(u"Left out: img/key.png (linked from index.html, outside"_s)) << log.toStdString();
         },
         {u"alias.png"_s, u"index.html"_s, u"pics/ok.png"_s, u"sub/page.htm"_s},
         {u"about.html"_s, u"img"_s, u"img/key.png"_s, u"gone.htm"_s}},
        {"local upload of chosen documents",
         [](ArchiveSite &s, QStringList &leftOut, QStringList &produced) {
             s.settings.LocalUploadDir = s.root + u"/upload"_s;
             TWebSiteUploader up(s.settings);
             up.CopyDocumentsToLocalDir({s.site + u"/about.html"_s, s.site + u"/index.html"_s});
             leftOut = up.LeftOut();
             produced = kvtest::filesBelow(s.root + u"/upload"_s);
         },
         {u"alias.png"_s, u"index.html"_s, u"pics/ok.png"_s},
         {u"about.html"_s, u"img/key.png"_s}},
        {"local upload into an upload folder with a link out of it",
         [](ArchiveSite &s, QStringList &leftOut, QStringList &produced) {
             s.settings.LocalUploadDir = s.root + u"/upload"_s;
             QDir().mkpath(s.root + u"/elsewhere"_s);
             link(u"../elsewhere"_s, s.root + u"/upload/pics"_s);
             TWebSiteUploader up(s.settings);
             up.CopyDocumentsToLocalDir({s.site + u"/index.html"_s});
             leftOut = up.LeftOut();
             produced = kvtest::filesBelow(s.root + u"/elsewhere"_s);
             EXPECT_FALSE(up.LocalUploadError);
         },
         {},
         {u"pics/ok.png"_s}},
        {"site-wide text replace over the folder",
         [](ArchiveSite &s, QStringList &leftOut, QStringList &produced) {
             TSiteReplace replace(s.site, s.settings.Extensions);
             EXPECT_EQ(replace.ReplaceInFolderTree(s.site, u"MARK"_s, false, true, u"DONE"_s), 2);
             leftOut = replace.LeftOut();
             produced = replace.Failures();
         },
         {},
         {u"about.html"_s, u"img"_s, u"gone.htm"_s}},
        {"site-wide replace over chosen documents, BODY and HEAD updates",
         [](ArchiveSite &s, QStringList &leftOut, QStringList &produced) {
             TSiteReplace replace(s.site, s.settings.Extensions);
             const QStringList files{s.site + u"/about.html"_s, s.site + u"/index.html"_s};
             EXPECT_EQ(replace.ReplaceInFiles(files, u"MARK"_s, false, true, u"DONE"_s), 1);
             EXPECT_EQ(replace.UpdateBodyInFiles(files, u"<body bgcolor=\"red\">"_s), 1);
             EXPECT_EQ(replace.UpdateBodyInFolderTree(s.site, u"<body bgcolor=\"blue\">"_s), 2);
             EXPECT_EQ(replace.UpdateHeadInFolderTree(s.site, [](const QString &) { return u"<title>n</title>"_s; }), 2);
             leftOut = replace.LeftOut();
             produced = replace.Failures();
         },
         {},
         {u"about.html"_s}},
        {"link and resource check",
         [](ArchiveSite &s, QStringList &leftOut, QStringList &produced) {
             TLinkChecker checker({s.site, s.settings.Extensions, s.settings.UploadTags});
             TCheckResults results;
             QList<const TLinkDocList *> errors;
             QList<const TResourceDocList *> resources;
             checker.CheckFolder(s.site, true, errors, resources, results);
             leftOut = checker.LeftOut();
             // What the check listed: broken links and the resources by their real place.
             for (const TLinkDocList *e : std::as_const(errors))
                 produced << u"error "_s + e->Link;
             for (const TResourceDocList *r : std::as_const(resources))
                 produced << u"resource "_s + QDir(s.root).relativeFilePath(r->Target);
         },
         // The page's own links to the private files are external resources, listed where they are.
         {u"resource private/key.png"_s, u"resource private/about.html"_s},
         {u"about.html"_s, u"img"_s, u"gone.htm"_s}},
        {"copy of the site's folder tree into another folder",
         [](ArchiveSite &s, QStringList &leftOut, QStringList &produced) {
             QDir().mkpath(s.root + u"/copy"_s);
             TFolderCopy copy;
             copy.CopyFolderTree(s.site, s.root + u"/copy"_s);
             leftOut = copy.LeftOut();
             produced = kvtest::filesBelow(s.root + u"/copy"_s) + copy.Failures();
         },
         {u"site/alias.png"_s, u"site/index.html"_s, u"site/pics/ok.png"_s, u"site/sub/page.htm"_s},
         {u"about.html"_s, u"img"_s, u"gone.htm"_s}},
        {"copy into a WebSite folder whose subfolder is a link out",
         [](ArchiveSite &s, QStringList &leftOut, QStringList &produced) {
             kvtest::writeFile(s.root + u"/incoming/pics/new.png"_s, "NEW");
             kvtest::writeFile(s.root + u"/incoming/key.png"_s, "OVERWRITE");
             TFolderCopyHooks hooks;
             hooks.AskFolder = [](const QString &) { return int(faAll); };
             hooks.AskFile = [](const QString &) { return int(faYes); };
             TFolderCopy copy(hooks);
             copy.WriteInside = s.site;
             // "incoming" lands beside the site's folders; its "pics" folder is the site's own.
             link(u"../../private"_s, s.site + u"/incoming"_s);
             copy.CopyFolderTree(s.root + u"/incoming"_s, s.site);
             copy.CopyFilesToFolder(s.site + u"/img"_s, {s.root + u"/incoming/key.png"_s});
             leftOut = copy.LeftOut();
             produced = copy.Failures();
             QFile::remove(s.site + u"/incoming"_s);
         },
         {},
         {u"www/site/incoming"_s, u"www/site/img/key.png"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.walk);
        ArchiveSite s;
        QStringList leftOut, produced;
        row.run(s, leftOut, produced);
        s.expectPrivateUntouched();
        EXPECT_EQ(produced, row.expectedProduced);
        for (const QString &name : row.expectedLeftOut)
            EXPECT_TRUE(names(leftOut, name)) << name.toStdString() << " not in: " << leftOut.join(u" | "_s).toStdString();
        // The inside link's target stays as it was.
        EXPECT_EQ(ftptest::ReadFile(s.site + u"/pics/ok.png"_s), QByteArray("PUBLIC PICTURE"));
    }
}

// Collecting resources: a "Resources" folder that is a link out of the site, or a document that is
// one, is not written through; a resource reached through a link is listed by its real place.
TEST(InsideFolder, ResourceCollectionWritesOnlyInsideTheSite)
{
    ArchiveSite s;
    TLinkChecker checker({s.site, s.settings.Extensions, s.settings.UploadTags});
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckFolder(s.site, true, errors, resources, results);
    ASSERT_EQ(resources.size(), 2);
    EXPECT_EQ(resources[0]->Target, s.privateFolder + u"/key.png"_s);

    ASSERT_TRUE(link(u"../../private"_s, s.site + u"/Resources"_s));
    EXPECT_FALSE(CollectResource(*resources[0], s.site));
    EXPECT_TRUE(MakeResourcesFolder(s.site).isEmpty());
    s.expectPrivateUntouched();
    EXPECT_TRUE(ftptest::ReadFile(s.site + u"/index.html"_s).contains("<img src=\"img/key.png\">"));

    // A use recorded in a document that is a link out of the site is not rewritten.
    QFile::remove(s.site + u"/Resources"_s);
    TResourceDocList resource;
    resource.Target = s.privateFolder + u"/key.png"_s;
    const QString tag = u"<img src=\"secret-shot.png\">"_s;
    resource.AddDetails(6, s.site + u"/about.html"_s, resource.Target, u"secret-shot.png"_s, tag, 25);
    EXPECT_FALSE(CollectResource(resource, s.site));
    s.expectPrivateUntouched();
    // The real resource, used by the site's own page, is still collected into the site.
    EXPECT_TRUE(CollectResource(*resources[0], s.site));
    EXPECT_EQ(ftptest::ReadFile(s.site + u"/Resources/key.png"_s), QByteArray("PRIVATE KEY"));
    EXPECT_TRUE(ftptest::ReadFile(s.site + u"/index.html"_s).contains("<img src=\"Resources/key.png\">"));
}

// Verifying a local link that leads out of the site through a link: not "OK".
TEST(InsideFolder, VerifyingALocalLinkThroughALinkOut)
{
    ArchiveSite s;
    struct Row {
        QString link;
        int status;
    } rows[] = {{u"about.html"_s, 3}, {u"img/key.png"_s, 3}, {u"alias.png"_s, 2}, {u"pics/ok.png"_s, 2}};
    for (const Row &row : rows) {
        TLinkDocList entry;
        entry.Kind = 4;
        entry.AddDetails(s.site + u"/index.html"_s, s.site + u'/' + row.link, row.link, u"<a href=x>"_s, 0);
        TLinkVerifier verifier;
        verifier.DocumentsFolder = s.site;
        verifier.VerifyEntry(entry);
        EXPECT_EQ(entry.Status, row.status) << row.link.toStdString() << ": " << entry.Message.toStdString();
    }
}

// The whole site to a real FTP server: neither about.html nor img/key.png nor anything of the
// private folder arrives; index.html, the picture and the link inside the site do; the transcript
// names each file left out.
TEST(InsideFolder, UploadToAServerSendsNothingFromOutside)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    ArchiveSite s;
    QTemporaryDir serverRoot;
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    s.settings.Server.Port = server.port;
    TWebSiteUploader up(s.settings);
    up.LogFile = s.root + u"/WebSite.log"_s;
    ASSERT_TRUE(up.UploadWebSite());
    EXPECT_EQ(kvtest::filesBelow(serverRoot.path()),
              (QStringList{u"alias.png"_s, u"index.html"_s, u"pics/ok.png"_s, u"sub/page.htm"_s}));
    EXPECT_EQ(ftptest::ReadFile(serverRoot.filePath(u"alias.png"_s)), QByteArray("PUBLIC PICTURE"));
    for (const QString &name : {u"about.html"_s, u"img"_s, u"img/key.png"_s, u"gone.htm"_s})
        EXPECT_TRUE(names(up.LeftOut(), name)) << name.toStdString();
    const QString log = QString::fromUtf8(ftptest::ReadFile(up.LogFile));
    EXPECT_TRUE(log.contains(u"Left out: about.html (outside the WebSite's folder)\r\n"_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"Left out: img/key.png (linked from index.html, outside the WebSite's folder)\r\n"_s));
    EXPECT_TRUE(log.contains(u"Left out: gone.htm (a link to nothing)\r\n"_s));
    EXPECT_FALSE(server.Commands().contains(u"about.html"_s));
    EXPECT_FALSE(server.Commands().contains(u"key.png"_s));

    // One document chosen, the file link itself: nothing goes up, and it is named.
    TWebSiteUploader one(s.settings);
    ASSERT_TRUE(one.UploadDocuments({s.site + u"/about.html"_s}));
    EXPECT_TRUE(one.Uploaded().isEmpty());
    EXPECT_TRUE(names(one.LeftOut(), u"about.html"_s));
}

// A document chosen from a list that read its name the way Qt does ("bad" U+FFFD ".htm" for the page
// named "bad" 0xFF ".htm", beside a page whose name is U+FFFD itself) could be either page: neither
// the upload nor site-wide replace takes it, and both name it. Its whole folder reaches the page
// under its own bytes.
TEST(Walks, AChosenDocumentWhoseNameLostAByteIsNamedNotTaken)
{
    ArchiveSite s;
    const QByteArray raw = QFile::encodeName(s.site) + "/bad\xFF.htm";
    ASSERT_TRUE(kvtest::writeFile(s.site + u"/bad\uFFFD.htm"_s, "MARK neighbour"));
    {
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "MARK own", 8), 8);
        ::close(fd);
    }
    const auto removeRaw = qScopeGuard([&] { ::unlink(raw.constData()); });
    const QString chosen = QFile::decodeName(raw);
    const QString expected = u"/bad\uFFFD.htm (its name is not UTF-8"_s;

    s.settings.LocalUploadDir = s.root + u"/upload"_s;
    TWebSiteUploader up(s.settings);
    up.CopyDocumentsToLocalDir({chosen});
    ASSERT_EQ(up.LeftOut().size(), 1);
    EXPECT_TRUE(up.LeftOut()[0].contains(expected)) << up.LeftOut()[0];
    EXPECT_TRUE(kvtest::filesBelow(s.root + u"/upload"_s).isEmpty());

    TSiteReplace replace(s.site, s.settings.Extensions);
    EXPECT_EQ(replace.ReplaceInFiles({chosen}, u"MARK"_s, false, true, u"DONE"_s), 0);
    ASSERT_EQ(replace.LeftOut().size(), 1);
    EXPECT_TRUE(replace.LeftOut()[0].contains(expected)) << replace.LeftOut()[0];
    EXPECT_EQ(ftptest::ReadFile(s.site + u"/bad\uFFFD.htm"_s), "MARK neighbour");

    // The folder: each page under its own bytes.
    EXPECT_EQ(replace.ReplaceInFolderTree(s.site, u"MARK"_s, false, true, u"DONE"_s), 4);
    const int fd = ::open(raw.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buffer[16] = {};
    EXPECT_EQ(::read(fd, buffer, sizeof buffer), 8);
    ::close(fd);
    EXPECT_EQ(QByteArray(buffer), "DONE own");
}
