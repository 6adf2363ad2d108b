// A small site of a user's, with files of the user's named like the program's preview pages, a style
// sheet every page links, and a preview page the program wrote beside a page it previewed. The
// uploads (to a local folder and to a real FTP server) send every file of the user's that a page
// links, style sheets included, name what they leave out, and never send the program's own page;
// the other walks take the user's files like any other.

#include "../net/ftpservers.h"
#include "common/testsupport.h"
#include "core/previewfiles.h"
#include "websitefixture.h"
#include "website/linkchecker.h"
#include "website/sitereplace.h"
#include "website/upload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kSheet = "body { color: #333 }";

// <root>/site is the Documents folder:
//   index.html               links css/style.css (LINK), shows images/dareve.png, links
//                            about/dareve.html and about/dareve.htm (A)
//   about/dareve.html        the user's page (links ../css/style.css)
//   about/dareve.htm         the user's page, with a name the upload never sends
//   images/dareve.png        the user's picture
//   css/style.css            the style sheet
//   products/page.html       links ../css/style.css; beside it the program's own preview of it,
//   products/dareve.html     written by the preview writer
struct UserSite {
    QTemporaryDir dir;
    QString root = dir.path(), site = root + u"/site"_s;
    TUploadSettings settings;

    UserSite()
    {
        kvtest::writeFile(site + u"/index.html"_s,
                          "<html><head><link rel=\"stylesheet\" href=\"css/style.css\"></head><body>MARK "
                          "<img src=\"images/dareve.png\"><a href=\"about/dareve.html\">about</a>"
                          "<a href=\"about/dareve.htm\">old about</a></body></html>");
        kvtest::writeFile(site + u"/about/dareve.html"_s,
                          "<html><head><LINK REL=\"StyleSheet\" HREF=\"../css/style.css\"></head><body>MARK about</body></html>");
        kvtest::writeFile(site + u"/about/dareve.htm"_s, "<html><body>MARK old about</body></html>");
        kvtest::writeFile(site + u"/images/dareve.png"_s, "PNG the user's");
        kvtest::writeFile(site + u"/css/style.css"_s, kSheet);
        kvtest::writeFile(site + u"/products/page.html"_s,
                          "<html><head><link rel=\"stylesheet\" href=\"../css/style.css\"></head><body>MARK product</body></html>");
        settings.DocumentsFolder = site;
        settings.Extensions = {u"htm"_s, u"html"_s};
        // As a WebSite written before the table had a LINK entry stores it.
        settings.UploadTags = {{u"IMG"_s, u"SRC,True"_s}, {u"A"_s, u"HREF,True"_s}, {u"EMBED"_s, u"SRC,True"_s}};
        settings.LocalUploadDir = root + u"/upload"_s;
        settings.Server.Server = u"127.0.0.1"_s;
        settings.Server.User = u"user"_s;
        settings.Server.Password = u"secret"_s;
        settings.Server.TimeOut = 30;
    }
    // The program's preview of products/page.html, as the preview writes it.
    QString writePreview() const
    {
        const QString preview = site + u"/products/dareve.html"_s;
        EXPECT_TRUE(kv::preview::WritePreviewText(preview, u"<html><body>MARK preview <a href=\"nothere.html\">x</a></body></html>"_s));
        return preview;
    }
};

const QString kNeverSent =
    u"about/dareve.htm (named as Korvex's preview pages are, a name the upload never sends: rename it to publish it)"_s;

} // namespace

// The whole site, to a local folder and to a real FTP server: the user's files named like preview
// pages and the style sheet arrive, "dareve.htm" is named as left out, and the program's own preview
// page beside the previewed page does not go.
TEST(UserFiles, TheUsersFilesAndStyleSheetsGoUpAndTheProgramsPreviewPageDoesNot)
{
    const QStringList arrive{u"about/dareve.html"_s, u"css/style.css"_s, u"images/dareve.png"_s, u"index.html"_s,
                             u"products/page.html"_s};
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "to a local folder" : "to the server");
        const kvtest::ScopedKorvexHome home;
        UserSite s;
        const QString preview = s.writePreview();
        QTemporaryDir serverRoot;
        ftptest::PyFtpd server;
        if (!local) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
            s.settings.Server.Port = server.port;
        }
        TWebSiteUploader up(s.settings);
        up.LogFile = s.root + u"/WebSite.log"_s;
        if (local)
            up.CopyFolderToLocalDir(s.site);
        else
            ASSERT_TRUE(up.UploadWebSite());
        const QString target = local ? s.settings.LocalUploadDir : serverRoot.path();
        EXPECT_EQ(kvtest::filesBelow(target), arrive);
        EXPECT_EQ(ftptest::ReadFile(target + u"/css/style.css"_s), kSheet);
        EXPECT_EQ(ftptest::ReadFile(target + u"/images/dareve.png"_s), "PNG the user's");
        EXPECT_EQ(up.LeftOut(), QStringList{kNeverSent});
        EXPECT_TRUE(QString::fromUtf8(ftptest::ReadFile(up.LogFile)).contains(u"Left out: "_s + kNeverSent));
        // The preview page is as the program wrote it, and still its own.
        EXPECT_TRUE(kv::preview::IsOwnPreviewPage(preview));
        EXPECT_TRUE(kv::preview::RemovePreviewFile(preview));
    }
}

// Chosen documents: the user's "dareve.html" goes with its style sheet, the user's "dareve.htm" is
// named, the program's preview page is passed over.
TEST(UserFiles, ChosenDocumentsNamedLikePreviewPages)
{
    const kvtest::ScopedKorvexHome home;
    UserSite s;
    const QString preview = s.writePreview();
    TWebSiteUploader up(s.settings);
    up.CopyDocumentsToLocalDir({s.site + u"/about/dareve.html"_s, s.site + u"/about/dareve.htm"_s, preview});
    EXPECT_EQ(kvtest::filesBelow(s.settings.LocalUploadDir), (QStringList{u"about/dareve.html"_s, u"css/style.css"_s}));
    EXPECT_EQ(up.LeftOut(), QStringList{kNeverSent});
    EXPECT_TRUE(kv::preview::RemovePreviewFile(preview));
}

// A file whose upload another user prevented is named, page or style sheet.
TEST(UserFiles, AFileWhoseUploadIsPreventedIsNamed)
{
    UserSite s;
    TUploadHooks hooks;
    hooks.UploadAllowed = [&s](const QString &file) {
        return file != s.site + u"/about/dareve.html"_s && file != s.site + u"/css/style.css"_s;
    };
    TWebSiteUploader up(s.settings, hooks);
    up.CopyFolderToLocalDir(s.site);
    EXPECT_EQ(kvtest::filesBelow(s.settings.LocalUploadDir),
              (QStringList{u"images/dareve.png"_s, u"index.html"_s, u"products/page.html"_s}));
    QStringList leftOut = up.LeftOut();
    leftOut.sort();
    EXPECT_EQ(leftOut, (QStringList{kNeverSent,
                                    u"about/dareve.html (its upload is prevented: Allow Upload in the WebSites panel lets it go)"_s,
                                    u"css/style.css (its upload is prevented: Allow Upload in the WebSites panel lets it go)"_s}));
}

// Which style sheets go with a page, by the upload tags: a WebSite written before the table had a
// LINK entry sends them whenever it sends images; one with the entry goes by it. A LINK that is no
// style sheet goes only by an entry of its own.
TEST(UserFiles, StyleSheetsGoByTheLinkEntryOrElseWithTheImages)
{
    const QString kIconNeverSent = u"icon.png (linked by a LINK tag, a kind of link the upload does not send)"_s;
    const QString kPicOff = u"pic.png (linked by an IMG tag, whose upload is off in this WebSite's settings)"_s;
    const struct {
        const char *name;
        QList<QPair<QString, QString>> tags;
        QStringList arrive;
        QStringList named;
    } rows[] = {
        {"no LINK entry, images on",
         {{u"IMG"_s, u"SRC,True"_s}},
         {u"css/style.css"_s, u"index.html"_s, u"pic.png"_s},
         {kIconNeverSent}},
        {"no LINK entry, images off",
         {{u"IMG"_s, u"SRC,False"_s}},
         {u"index.html"_s},
         {u"css/style.css (linked by a LINK tag, a style sheet, which goes up with the images, whose upload is off "
          u"in this WebSite's settings)"_s,
          kIconNeverSent, kPicOff}},
        {"no LINK entry, no IMG entry",
         {{u"A"_s, u"HREF,True"_s}},
         {u"index.html"_s},
         {u"css/style.css (linked by a LINK tag, a kind of link the upload does not send)"_s, kIconNeverSent,
          u"pic.png (linked by an IMG tag, a kind of link the upload does not send)"_s}},
        {"LINK on, images off",
         {{u"IMG"_s, u"SRC,False"_s}, {u"LINK"_s, u"HREF,True"_s}},
         {u"css/style.css"_s, u"icon.png"_s, u"index.html"_s},
         {kPicOff}},
        {"LINK off, images on",
         {{u"IMG"_s, u"SRC,True"_s}, {u"LINK"_s, u"HREF,False"_s}},
         {u"index.html"_s, u"pic.png"_s},
         {u"css/style.css (linked by a LINK tag, whose upload is off in this WebSite's settings)"_s,
          u"icon.png (linked by a LINK tag, whose upload is off in this WebSite's settings)"_s}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        kvtest::writeFile(site + u"/index.html"_s,
                          "<html><head><link rel=\"stylesheet\" href=\"css/style.css\"><link rel=\"icon\" href=\"icon.png\">"
                          "</head><body><img src=\"pic.png\"></body></html>");
        kvtest::writeFile(site + u"/css/style.css"_s, kSheet);
        kvtest::writeFile(site + u"/icon.png"_s, "ICON");
        kvtest::writeFile(site + u"/pic.png"_s, "PIC");
        TUploadSettings settings;
        settings.DocumentsFolder = site;
        settings.Extensions = {u"html"_s};
        settings.UploadTags = row.tags;
        settings.LocalUploadDir = dir.filePath(u"upload"_s);
        TWebSiteUploader up(settings);
        up.CopyFolderToLocalDir(site);
        EXPECT_EQ(kvtest::filesBelow(settings.LocalUploadDir), row.arrive);
        QStringList named = up.LeftOut();
        named.sort();
        EXPECT_EQ(named, row.named);
    }
}

// A link to a folder inside the site, uploaded with the upload tags off: what it leads to goes once,
// at its own place, and the link is named.
TEST(UserFiles, AFolderLinkInsideTheSiteIsNamedWithTheUploadTagsOff)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "to a local folder" : "to the server");
        QTemporaryDir dir, serverRoot;
        const QString site = dir.filePath(u"site"_s);
        kvtest::writeFile(site + u"/index.html"_s, "<html><body><a href=\"assets/page.html\">a</a></body></html>");
        kvtest::writeFile(site + u"/shared/page.html"_s, "<html><body>shared</body></html>");
        kvtest::writeFile(site + u"/shared/logo.gif"_s, "GIF89a");
        ASSERT_TRUE(QFile::link(u"shared"_s, site + u"/assets"_s));
        TUploadSettings settings;
        settings.DocumentsFolder = site;
        settings.Extensions = {u"html"_s};
        settings.UploadTags = {{u"IMG"_s, u"SRC,False"_s}, {u"A"_s, u"HREF,False"_s}};
        settings.LocalUploadDir = dir.filePath(u"upload"_s);
        settings.Server.Server = u"127.0.0.1"_s;
        settings.Server.User = u"user"_s;
        settings.Server.Password = u"secret"_s;
        settings.Server.TimeOut = 30;
        ftptest::PyFtpd server;
        if (!local) {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
            ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
            settings.Server.Port = server.port;
        }
        TWebSiteUploader up(settings);
        if (local)
            up.CopyFolderToLocalDir(site);
        else
            ASSERT_TRUE(up.UploadWebSite());
        EXPECT_EQ(kvtest::filesBelow(local ? settings.LocalUploadDir : serverRoot.path()),
                  (QStringList{u"index.html"_s, u"shared/page.html"_s}));
        EXPECT_EQ(up.LeftOut(), (QStringList{u"assets (a link to shared, taken there, not under its own name)"_s,
                                             u"shared/logo.gif (not linked by any page that is sent)"_s}));
    }
}

// The files of the site that are no pages, with the upload tags on and off, to a local folder and to
// a real FTP server: each is sent or named with why, and the summary lists them by reason. What
// is sent is as before.
TEST(UserFiles, EveryFileOfTheSiteIsSentOrNamed)
{
    const QString unlinked = u"images/unlinked.png (not linked by any page that is sent)"_s;
    const QString script = u"js/app.js (linked by a SCRIPT tag, a kind of link the upload does not send)"_s;
    const QString imageOff = u"images/linked.png (linked by an IMG tag, whose upload is off in this WebSite's settings)"_s;
    const QString pdfOff = u"docs/manual.pdf (linked by an A tag, whose upload is off in this WebSite's settings)"_s;
    const struct {
        const char *name;
        QList<QPair<QString, QString>> tags;
        QStringList arrive;
        QStringList named;
    } rows[] = {
        {"tags on",
         {{u"IMG"_s, u"SRC,True"_s}, {u"A"_s, u"HREF,True"_s}},
         {u"docs/manual.pdf"_s, u"images/linked.png"_s, u"index.html"_s, u"sub/page.html"_s},
         {unlinked, script}},
        {"tags off",
         {{u"IMG"_s, u"SRC,False"_s}, {u"A"_s, u"HREF,False"_s}},
         {u"index.html"_s, u"sub/page.html"_s},
         {pdfOff, unlinked, imageOff, script}},
        {"the image's tag off",
         {{u"IMG"_s, u"SRC,False"_s}, {u"A"_s, u"HREF,True"_s}},
         {u"docs/manual.pdf"_s, u"index.html"_s, u"sub/page.html"_s},
         {unlinked, imageOff, script}},
    };
    for (const auto &row : rows) {
        for (const bool local : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (local ? ", to a local folder" : ", to the server"));
            QTemporaryDir dir, serverRoot;
            const QString site = dir.filePath(u"site"_s);
            // The image is linked from a page in a folder beside it, the others from the top page.
            kvtest::writeFile(site + u"/index.html"_s,
                              "<html><head><script src=\"js/app.js\"></script></head><body>"
                              "<a href=\"docs/manual.pdf\">manual</a><a href=\"sub/page.html\">sub</a></body></html>");
            kvtest::writeFile(site + u"/sub/page.html"_s, "<html><body><IMG SRC=\"../images/linked.png\"></body></html>");
            kvtest::writeFile(site + u"/images/linked.png"_s, "PNG linked");
            kvtest::writeFile(site + u"/images/unlinked.png"_s, "PNG unlinked");
            kvtest::writeFile(site + u"/docs/manual.pdf"_s, "%PDF");
            kvtest::writeFile(site + u"/js/app.js"_s, "var x;");
            TUploadSettings settings;
            settings.DocumentsFolder = site;
            settings.Extensions = {u"html"_s};
            settings.UploadTags = row.tags;
            settings.LocalUploadDir = dir.filePath(u"upload"_s);
            settings.Server.Server = u"127.0.0.1"_s;
            settings.Server.User = u"user"_s;
            settings.Server.Password = u"secret"_s;
            settings.Server.TimeOut = 30;
            ftptest::PyFtpd server;
            if (!local) {
                KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
                ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
                settings.Server.Port = server.port;
            }
            TWebSiteUploader up(settings);
            up.LogFile = dir.filePath(u"WebSite.log"_s);
            if (local)
                up.CopyFolderToLocalDir(site);
            else
                ASSERT_TRUE(up.UploadWebSite());
            EXPECT_EQ(kvtest::filesBelow(local ? settings.LocalUploadDir : serverRoot.path()), row.arrive);
            QStringList named = up.LeftOut(), expected = row.named;
            named.sort();
            expected.sort();
            EXPECT_EQ(named, expected);
            const QString log = QString::fromUtf8(ftptest::ReadFile(up.LogFile));
            for (const QString &text : row.named)
                EXPECT_TRUE(log.contains(u"Left out: "_s + text)) << text.toStdString();
        }
    }
}

// Many files not sent for the same reason are listed under it, one a line, the first twenty named.
TEST(UserFiles, TheSummaryListsTheFilesNotSentByReason)
{
    QStringList leftOut{u"assets (a link to shared, taken there, not under its own name)"_s};
    for (int i = 0; i < 25; ++i)
        leftOut << LeftOutNotSentText(u"images/old (%1).png"_s.arg(i), NotLinkedReason());
    leftOut << LeftOutNotSentText(u"js/app.js"_s, LinkNeverSentReason(u"script"_s));
    const QString summary = LeftOutSummaryText(leftOut);
    EXPECT_TRUE(summary.startsWith(u"Korvex left out these files and folders, each with why:\r\nassets (a link to "
                                   u"shared, taken there, not under its own name)\r\n\r\n"
                                   u"Not sent, not linked by any page that is sent (25 files):\r\n"
                                   u"    images/old (0).png\r\n    images/old (1).png\r\n"_s))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(u"    images/old (19).png\r\n    ... and 5 more.\r\n\r\n"_s)) << summary.toStdString();
    EXPECT_FALSE(summary.contains(u"images/old (20).png"_s));
    EXPECT_TRUE(summary.endsWith(u"Not sent, linked by a SCRIPT tag, a kind of link the upload does not send (1 file):"
                                 u"\r\n    js/app.js"_s))
        << summary.toStdString();
}

// Site-wide replace and the check take the user's files named like preview pages, and leave the
// program's own page alone.
TEST(UserFiles, ReplaceAndTheCheckTakeTheUsersFilesNamedLikePreviewPages)
{
    const kvtest::ScopedKorvexHome home;
    UserSite s;
    const QString preview = s.writePreview();
    const QByteArray previewBytes = ftptest::ReadFile(preview);
    TSiteReplace replace(s.site, s.settings.Extensions);
    // index.html, about/dareve.html, about/dareve.htm, products/page.html.
    EXPECT_EQ(replace.ReplaceInFolderTree(s.site, u"MARK"_s, false, true, u"DONE"_s), 4);
    EXPECT_TRUE(replace.LeftOut().isEmpty()) << replace.LeftOut().join(u" | "_s).toStdString();
    EXPECT_EQ(ftptest::ReadFile(s.site + u"/about/dareve.htm"_s), "<html><body>DONE old about</body></html>");
    EXPECT_EQ(ftptest::ReadFile(preview), previewBytes);

    // The check reads the user's page and finds its broken link; the preview page is not read.
    kvtest::writeFile(s.site + u"/about/dareve.html"_s, "<html><body><a href=\"gone.html\">x</a></body></html>");
    TLinkChecker checker({s.site, s.settings.Extensions, s.settings.UploadTags});
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckFolder(s.site, true, errors, resources, results);
    QStringList broken;
    for (const TLinkDocList *e : std::as_const(errors))
        broken << QDir(s.site).relativeFilePath(e->Target);
    EXPECT_EQ(broken, QStringList{u"about/gone.html"_s});
    EXPECT_TRUE(kv::preview::RemovePreviewFile(preview));
}
