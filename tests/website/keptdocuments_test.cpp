// The documents folder a WebSite was opened with is the one its walks take: swapped for a link to
// another folder since, it is neither read nor written, and the run names it.

#include "common/testsupport.h"
#include "website/project.h"
#include "website/sitereplace.h"
#include "website/structuredfile.h"
#include "websitefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(KeptDocuments, ADocumentsFolderSwappedForALinkAfterTheWebSiteOpenedIsNotWalked)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
    const QString secret = dir.filePath(u"private/index.htm"_s);
    kvtest::writeFile(docs + u"/index.htm"_s, "<p>Acme</p>");
    kvtest::writeFile(secret, "<p>Acme private</p>");
    kvtest::writeSmallWebSite(file, docs)->Commit();

    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(file));
    {
        TSiteReplace replace(project.HTMLDirectory(), project.GetExtensions());
        EXPECT_EQ(replace.ReplaceInFolderTree(docs, u"Acme"_s, true, true, u"Acme Ltd"_s), 1);
    }
    // Another account swaps the documents folder for a link to the user's private folder.
    ASSERT_TRUE(QFile::rename(docs, docs + u".old"_s));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath(u"private"_s)).constData(), QFile::encodeName(docs).constData()), 0);
    {
        TSiteReplace replace(project.HTMLDirectory(), project.GetExtensions());
        EXPECT_EQ(replace.ReplaceInFolderTree(docs, u"Acme"_s, true, true, u"Acme Ltd"_s), 0);
        ASSERT_EQ(replace.LeftOut().size(), 1);
        EXPECT_TRUE(replace.LeftOut()[0].startsWith(docs + u" (a folder not walked: "_s + docs +
                                                     u" is no longer the folder it was when the WebSite was opened"_s))
            << replace.LeftOut()[0].toStdString();
    }
    EXPECT_EQ(bytesOf(secret), "<p>Acme private</p>");
    project.CloseWebSite(false);
    // Closed, the WebSite keeps nothing: the folder is what its name leads to when it opens next.
    EXPECT_TRUE(TFolderBeneath(docs).IsOpen());
}
