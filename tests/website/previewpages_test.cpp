// A site as a user has it after an hour of work: preview pages of several extensions beside its
// pages (the program's, and one a killed run left), and a link "docs" to its folder
// "products/widgets". Every walk of it (upload to a server and to a local folder, chosen documents,
// site-wide replace and BODY update, the check, resource collection, the copy of its tree, the
// download of a site from a server) takes no preview page, and takes each page once, at its real
// place, with every relative link computed from there.

#include "core/previewfiles.h"
#include "../net/ftpservers.h"
#include "common/testsupport.h"
#include "websitefixture.h"
#include "core/insidefolder.h"
#include "website/foldercopy.h"
#include "website/linkchecker.h"
#include "website/resourcecollect.h"
#include "website/siteftp.h"
#include "website/sitereplace.h"
#include "website/upload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QStringList kPreviewPages{u"dareve.html"_s,
                                u"dareve.htm"_s,
                                u"products/dareve.php"_s,
                                u"products/widgets/dareve.html"_s,
                                u"~dareve.htm"_s,
                                u"~kv4prev.htm"_s,
                                u"KVTMP.HTM"_s,
                                u".dareve.html.kvnew-7f3a"_s};
const QByteArray kPreviewText = QByteArray(kv::preview::kPreviewMark) +
                                "\n<html><head></head><body>MARK preview <img src=\"products/pic.png\"></body></html>";

// <root>/site is the Documents folder:
//   index.html                  MARK, shows products/pic.png, ../outside/logo.png (a resource) and a
//                               missing picture, frames the preview page and one outside
//   dareve-notes.html           the user's page (a name that is no preview's)
//   products/index.html, products/pic.png
//   products/widgets/page.html  links ../../index.html, ../index.html, shows ../pic.png
//   products/widgets/spec.htm
//   docs -> products/widgets    a link to a folder inside the site
//   the preview pages of kPreviewPages
// <root>/outside holds logo.png and a preview page.
struct LinkedSite {
    QTemporaryDir dir;
    QString root, site;
    TUploadSettings settings;

    LinkedSite()
    {
        root = dir.path();
        site = root + u"/site"_s;
        kvtest::writeFile(site + u"/index.html"_s,
                          "<html><head><title>home</title></head><body>MARK <img src=\"products/pic.png\">"
                          "<img src=\"../outside/logo.png\"><img src=\"missing.png\">"
                          "<iframe src=\"dareve.html\"></iframe><iframe src=\"../outside/dareve.html\"></iframe>"
                          "</body></html>");
        kvtest::writeFile(site + u"/dareve-notes.html"_s, "<html><head></head><body>MARK notes</body></html>");
        kvtest::writeFile(site + u"/products/index.html"_s,
                          "<html><head></head><body>MARK <a href=\"widgets/page.html\">w</a></body></html>");
        kvtest::writeFile(site + u"/products/pic.png"_s, "PNG");
        kvtest::writeFile(site + u"/products/widgets/page.html"_s,
                          "<html><head><title>w</title></head><body>MARK <a href=\"../../index.html\">home</a>"
                          "<img src=\"../pic.png\"><a href=\"../index.html\">up</a></body></html>");
        kvtest::writeFile(site + u"/products/widgets/spec.htm"_s,
                          "<html><head></head><body>MARK spec <img src=\"../pic.png\"></body></html>");
        EXPECT_TRUE(QFile::link(u"products/widgets"_s, site + u"/docs"_s));
        for (const QString &preview : kPreviewPages)
            kvtest::writeFile(site + u'/' + preview, kPreviewText);
        kvtest::writeFile(root + u"/outside/logo.png"_s, "LOGO");
        kvtest::writeFile(root + u"/outside/dareve.html"_s, kPreviewText);
        settings.DocumentsFolder = site;
        settings.Extensions = {u"htm"_s, u"html"_s, u"php"_s};
        settings.UploadTags = {{u"IMG"_s, u"SRC,True"_s}, {u"IFRAME"_s, u"SRC,True"_s}, {u"A"_s, u"HREF,False"_s}};
        settings.Server.Server = u"127.0.0.1"_s;
        settings.Server.User = u"user"_s;
        settings.Server.Password = u"secret"_s;
        settings.Server.TimeOut = 30;
    }
    // The preview pages as they were made: nothing read them into a result, changed or removed them.
    void expectPreviewPagesUntouched() const
    {
        for (const QString &preview : kPreviewPages)
            EXPECT_EQ(ftptest::ReadFile(site + u'/' + preview), kPreviewText) << preview.toStdString();
        EXPECT_TRUE(QFileInfo(site + u"/docs"_s).isSymLink());
    }
    QString text(const QString &page) const { return QString::fromUtf8(ftptest::ReadFile(site + u'/' + page)); }
};

// Each page of the site once, at its real place: what an upload of the whole site sends.
const QStringList kSitePages{u"dareve-notes.html"_s,          u"index.html"_s,
                             u"products/index.html"_s,        u"products/pic.png"_s,
                             u"products/widgets/page.html"_s, u"products/widgets/spec.htm"_s};

QStringList withoutDocs(const QStringList &names)
{
    QStringList kept;
    for (const QString &name : names)
        if (!name.contains(u"/docs/"_s) && !name.startsWith(u"docs/"_s))
            kept << name;
    return kept;
}

} // namespace

TEST(PreviewPagesAndFolderLinks, NoWalkTakesAPreviewPageAndEachPageIsTakenOnceAtItsPlace)
{
    struct Row {
        const char *walk;
        std::function<void(LinkedSite &, QStringList &produced)> run;
        QStringList expected;
    };
    const Row rows[] = {
        {"local upload of the whole site",
         [](LinkedSite &s, QStringList &produced) {
             s.settings.LocalUploadDir = s.root + u"/upload"_s;
             TWebSiteUploader up(s.settings);
             up.CopyFolderToLocalDir(s.site);
             produced = kvtest::filesBelow(s.root + u"/upload"_s);
         },
         kSitePages},
        {"local upload of chosen documents: a preview page and a page named through the folder link",
         [](LinkedSite &s, QStringList &produced) {
             s.settings.LocalUploadDir = s.root + u"/upload"_s;
             TWebSiteUploader up(s.settings);
             up.CopyDocumentsToLocalDir({s.site + u"/dareve.html"_s, s.site + u"/products/dareve.php"_s,
                                         s.site + u"/docs/page.html"_s});
             produced = kvtest::filesBelow(s.root + u"/upload"_s);
         },
         {u"products/pic.png"_s, u"products/widgets/page.html"_s}},
        {"site-wide text replace over the folder",
         [](LinkedSite &s, QStringList &produced) {
             TSiteReplace replace(s.site, s.settings.Extensions);
             produced << QString::number(replace.ReplaceInFolderTree(s.site, u"MARK"_s, false, true, u"DONE"_s));
             produced << replace.LeftOut() << replace.Failures();
         },
         {u"5"_s}},
        {"site-wide replace and BODY update of chosen documents",
         [](LinkedSite &s, QStringList &produced) {
             TSiteReplace replace(s.site, s.settings.Extensions);
             const QStringList chosen{s.site + u"/dareve.html"_s, s.site + u"/docs/page.html"_s};
             produced << QString::number(replace.ReplaceInFiles(chosen, u"MARK"_s, false, true, u"DONE"_s));
             produced << QString::number(replace.UpdateBodyInFiles(
                 chosen, u"<BODY BACKGROUND=\"file://"_s + s.site + u"/bg.gif\">"_s));
             // The picture is named from the page's real place, two folders down.
             const QRegularExpressionMatch background =
                 QRegularExpression(u"BACKGROUND=\"([^\"]*)\""_s).match(s.text(u"products/widgets/page.html"_s));
             produced << background.captured(1);
         },
         {u"1"_s, u"1"_s, u"../../bg.gif"_s}},
        {"link and resource check of the whole site",
         [](LinkedSite &s, QStringList &produced) {
             TLinkChecker checker({s.site, s.settings.Extensions, s.settings.UploadTags});
             TCheckResults results;
             QList<const TLinkDocList *> errors;
             QList<const TResourceDocList *> resources;
             checker.CheckFolder(s.site, true, errors, resources, results);
             for (const TLinkDocList *e : std::as_const(errors))
                 produced << u"error "_s + QDir(s.root).relativeFilePath(e->Target);
             for (const TResourceDocList *r : std::as_const(resources))
                 produced << u"resource "_s + QDir(s.root).relativeFilePath(r->Target);
             // No page was read where it is not: no use of a target names a document under "docs".
             for (int i = 0; i < results.Links.Count(); ++i)
                 for (int j = 0; j < results.Links.At(i)->GetCount(); ++j)
                     produced << (withoutDocs({results.Links.At(i)->GetItem(j)->Document}).isEmpty() ? u"under docs"_s
                                                                                                     : u"at its place"_s);
         },
         {u"error site/missing.png"_s, u"resource outside/logo.png"_s, u"at its place"_s}},
        {"check of one page named through the folder link",
         [](LinkedSite &s, QStringList &produced) {
             TLinkChecker checker({s.site, s.settings.Extensions, s.settings.UploadTags});
             TCheckResults results;
             QList<const TLinkDocList *> errors;
             QList<const TResourceDocList *> resources;
             checker.CheckDocumentFile(s.site + u"/docs/page.html"_s, errors, resources, results);
             for (const TLinkDocList *e : std::as_const(errors))
                 produced << u"error "_s + e->Link;
             for (int i = 0; i < results.Links.Count(); ++i)
                 produced << QDir(s.root).relativeFilePath(results.Links.At(i)->Target);
             produced << QString::number(resources.size());
             // A preview page is no document to check.
             checker.CheckDocumentFile(s.site + u"/dareve.html"_s, errors, resources, results);
             produced << QString::number(results.Links.Count());
         },
         {u"site/index.html"_s, u"site/products/pic.png"_s, u"site/products/index.html"_s, u"0"_s, u"3"_s}},
        {"copy of the site's tree into another folder",
         [](LinkedSite &s, QStringList &produced) {
             QDir().mkpath(s.root + u"/copy"_s);
             TFolderCopy copy;
             copy.CopyFolderTree(s.site, s.root + u"/copy"_s);
             produced = kvtest::filesBelow(s.root + u"/copy"_s) + copy.Failures();
             // The link comes along as a link, to the same place in the copy.
             produced << QFileInfo(s.root + u"/copy/site/docs"_s).symLinkTarget();
         },
         {u"site/dareve-notes.html"_s, u"site/index.html"_s, u"site/products/index.html"_s, u"site/products/pic.png"_s,
          u"site/products/widgets/page.html"_s, u"site/products/widgets/spec.htm"_s,
          QString() /* filled below */}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.walk);
        LinkedSite s;
        QStringList produced, expected = row.expected;
        if (!expected.isEmpty() && expected.last().isNull())
            expected.last() = s.root + u"/copy/site/products/widgets"_s;
        row.run(s, produced);
        EXPECT_EQ(produced, expected);
        s.expectPreviewPagesUntouched();
    }
}

// The whole site to a real FTP server: no preview page goes up, not one a page frames either, and
// the pages below the folder link go up once, where they are.
TEST(PreviewPagesAndFolderLinks, UploadToAServerSendsNoPreviewPageAndEachPageOnce)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    LinkedSite s;
    QTemporaryDir serverRoot;
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    s.settings.Server.Port = server.port;
    TWebSiteUploader up(s.settings);
    up.LogFile = s.root + u"/WebSite.log"_s;
    ASSERT_TRUE(up.UploadWebSite());
    EXPECT_EQ(kvtest::filesBelow(serverRoot.path()), kSitePages);
    EXPECT_FALSE(server.Commands().contains(u"dareve."_s)) << server.Commands().toStdString();
    EXPECT_FALSE(server.Commands().contains(u"docs"_s)) << server.Commands().toStdString();
    s.expectPreviewPagesUntouched();
}

// A WebSite made from a server that holds files named like preview pages: they are the site's (the
// program sends none of its own), and come down like any other.
TEST(PreviewPagesAndFolderLinks, DownloadBringsTheServersFilesNamedLikePreviewPages)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir serverRoot, local;
    for (const QString &name : {u"site/index.html"_s, u"site/dareve.html"_s, u"site/sub/page.htm"_s,
                                u"site/sub/dareve.htm"_s, u"site/sub/~dareve.htm"_s, u"site/.dareve.php.kvnew-1"_s})
        kvtest::writeFile(serverRoot.filePath(name), name.toUtf8());
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    TSiteFtpConnection run;
    const QString target = local.filePath(u"new"_s);
    EXPECT_TRUE(run.DownloadWebSite({u"127.0.0.1"_s, u"user"_s, u"secret"_s, server.port, 30000}, u"/site"_s, target));
    EXPECT_EQ(kvtest::filesBelow(target), (QStringList{u".dareve.php.kvnew-1"_s, u"dareve.html"_s, u"index.html"_s,
                                                       u"sub/dareve.htm"_s, u"sub/page.htm"_s, u"sub/~dareve.htm"_s}));
}

// A preview page outside the site that a page frames is no resource to collect, and is never copied
// into the site.
TEST(PreviewPagesAndFolderLinks, APreviewPageIsNeverCollected)
{
    LinkedSite s;
    const QString outside = s.root + u"/outside/dareve.html"_s;
    QString copy, error;
    EXPECT_FALSE(CopyResourceIn(outside, FoundFileAt(outside), s.site, copy, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(s.site + u"/Resources/dareve.html"_s));
    s.expectPreviewPagesUntouched();
}
