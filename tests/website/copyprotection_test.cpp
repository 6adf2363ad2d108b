// The copies the WebSite makes of its pages (the WebSite backup, a folder copied in, the upload to a
// local folder, a collected resource) are read by whoever reads the page and by no one else: a page
// whose ACL shuts its group out gives a copy the group can not read, and its owner still reads a copy
// another account made.

#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "website/foldercopy.h"
#include "website/linkchecker.h"
#include "website/project.h"
#include "website/resourcecollect.h"
#include "website/structuredfile.h"
#include "website/upload.h"
#include "websitefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvtest::team;

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The page's owner, the member its ACL names, and the team's group it shuts out, played by root: the
// copies are made by this process (root), another account than the page's owner, into a folder that
// gives its new files the team's group (as a shared folder does).
TEST(WebSiteCopies, ACopyOfAPageWhoseAclShutsItsGroupOutIsNotReadByTheGroup)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the page's owner and the team are other accounts: only root can play them");
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    ::chmod(encoded(dir.path()).constData(), 0755);
    const QString docs = dir.filePath(u"docs"_s);
    ASSERT_TRUE(makeTeamFolder(docs, kOwner, 0755));
    const QString page = docs + u"/page.htm"_s;
    ASSERT_TRUE(makeTeamFile(page, "<p>the owner's page</p>", kOwner, kTeam, 0640));
    // The writer reads it by name; the group reads nothing (the mode's group bits are the mask).
    ASSERT_TRUE(setAcl(page, aclNaming(kWriter, 4, 6, 0, 0))) << std::strerror(errno);
    ASSERT_EQ(readAs(kMemberAccount, page), u"Permission denied"_s) << "the group is shut out of the page";

    const struct {
        const char *name;
        // Makes the copy into the folder; answers the copy's path.
        std::function<QString(const QString &into)> copy;
    } copiers[] = {
        {"the WebSite backup", [&](const QString &into) {
             const QString file = dir.filePath(u"site.kws"_s);
             {
                 auto root = kvtest::writeSmallWebSite(file, docs);
                 WriteStgString(root.get(), u"Directories"_s, u"Backup"_s, into);
                 root->Commit();
             }
             TKorvexProject project;
             if (!project.OpenWebSite(file))
                 return u"<not opened>"_s;
             ScopedMessageBoxHook hook([](const MessageBoxRequest &) { return idOK; });
             project.BackupWebSite(true);
             project.CloseWebSite(false);
             return into + u"/page.htm"_s;
         }},
        {"a folder copied into the WebSite", [&](const QString &into) {
             TFolderCopy copy;
             copy.CopyFolderTree(docs, into);
             return into + u"/docs/page.htm"_s;
         }},
        {"the upload to a local folder", [&](const QString &into) {
             TUploadSettings settings;
             settings.DocumentsFolder = docs;
             settings.LocalUploadDir = into;
             settings.Extensions = {u"htm"_s};
             TWebSiteUploader up(settings);
             up.CopyFolderToLocalDir(docs);
             return into + u"/page.htm"_s;
         }},
        {"a resource collected into the WebSite", [&](const QString &into) {
             QString copy;
             CopyResourceIn(page, FoundFileAt(page), into, copy);
             return copy;
         }},
    };
    int n = 0;
    for (const auto &copier : copiers) {
        SCOPED_TRACE(copier.name);
        const QString into = dir.filePath(u"copies%1"_s.arg(++n));
        ASSERT_TRUE(makeTeamFolder(into, 0, 02777)) << "new files take the team's group";
        const QString copy = copier.copy(into);
        struct stat made {};
        ASSERT_EQ(::stat(encoded(copy).constData(), &made), 0) << copy.toStdString();
        EXPECT_EQ(made.st_gid, kTeam);
        EXPECT_EQ(readAs(kMemberAccount, copy), u"Permission denied"_s) << "the group the page shuts out";
        EXPECT_EQ(readAs(kStrangerAccount, copy), u"Permission denied"_s) << "someone outside the team";
        EXPECT_EQ(readAs(kWriterAccount, copy), QString()) << "the member the page names";
        EXPECT_EQ(readAs(kOwnerAccount, copy), QString()) << "the page's owner, though another account made the copy";
    }
}

} // namespace
