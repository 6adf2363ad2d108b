// The model's upload commands: the questions before a run and a whole run through the model.

#include "common/testsupport.h"
#include "core/scrambler.h"
#include "net/ftpservers.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "website/project.h"
#include "website/structuredfile.h"
#include "websitefixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Site {
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
    QStringList messages;

    void make(const std::function<void(TPTStgStorage *)> &more)
    {
        QDir().mkpath(docs + u"/img"_s);
        ftptest::WriteFile(docs + u"/index.htm"_s, "<img src=\"img/a.gif\">\r\n<p>x</p>");
        ftptest::WriteFile(docs + u"/img/a.gif"_s, "GIF89a");
        auto root = kvtest::writeSmallWebSite(file, docs);
        more(root.get());
        root->Commit();
    }
    MessageBoxHook answer(QList<int> replies)
    {
        return [this, replies](const MessageBoxRequest &r) mutable {
            messages << r.Text;
            return replies.isEmpty() ? idOK : replies.takeFirst();
        };
    }
};

} // namespace

// Without server details the run asks to add them; No ends it with "WebSite not uploaded.".
TEST(ProjectUpload, MissingServerDetailsEndTheRun)
{
    Site site;
    site.make([](TPTStgStorage *r) { UpdateStgString(r, u"Internet"_s, u"User"_s, QString()); });
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(site.file));
    int runs = 0;
    project.Host.BeginTransferRun = [&](TSiteFtpConnection &, const QString &) { ++runs; };
    {
        ScopedMessageBoxHook hook(site.answer({idYes, idNo}));
        project.UploadWebSite();
    }
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(site.messages.size(), 3);
    EXPECT_EQ(site.messages[0], u"Uploading an entire WebSite may take some time. Are you sure you want to continue?"_s);
    EXPECT_TRUE(site.messages[1].startsWith(u"You don't currently have a Web Server configured"_s));
    EXPECT_EQ(site.messages[2], u"WebSite not uploaded."_s);
    project.CloseWebSite(false);
}

// A whole run through the model: the publishing question, the progress window's caption, the
// published page and its image on the server, and the transcript in the program folder.
TEST(ProjectUpload, WholeRunThroughTheModel)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir serverRoot;
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    Site site;
    site.make([&](TPTStgStorage *r) {
        WriteStgString(r, u"Internet"_s, u"Server"_s, u"127.0.0.1"_s);
        WriteStgInteger(r, u"Internet"_s, u"Port"_s, server.port);
        WriteStgString(r, u"Internet"_s, u"User"_s, u"user"_s);
        WriteStgString(r, u"Internet"_s, u"Password"_s, ScramblePassword(u"secret"_s, u"ENC"_s));
        WriteStgString(r, u"Internet"_s, u"Directory"_s, u"www"_s);
        WriteStgByte(r, u"Publishing"_s, u"NoPublish"_s, 0);
        WriteStgByte(r, u"Publishing"_s, u"RemoveCR"_s, 1);
    });
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(site.file));
    QStringList captions;
    int choices = 0;
    project.Host.ChoosePublishing = [&] { return ++choices, 0; };
    project.Host.BeginTransferRun = [&](TSiteFtpConnection &, const QString &caption) {
        captions << caption;
        EXPECT_NE(project.CurrentTransfer(), nullptr);
    };
    project.Host.EndTransferRun = [&] { captions << u"end"_s; };
    {
        ScopedMessageBoxHook hook(site.answer({idYes}));
        project.UploadWebSite();
    }
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(captions, (QStringList{u"WebSite Uploader"_s, u"end"_s}));
    EXPECT_EQ(project.CurrentTransfer(), nullptr);
    EXPECT_EQ(ftptest::ReadFile(serverRoot.filePath(u"www/index.htm"_s)), "<img src=\"img/a.gif\"><p>x</p>");
    EXPECT_EQ(ftptest::ReadFile(serverRoot.filePath(u"www/img/a.gif"_s)), "GIF89a");
    EXPECT_EQ(ftptest::ReadFile(site.docs + u"/index.htm"_s), "<img src=\"img/a.gif\">\r\n<p>x</p>")
        << "the document itself is unchanged";
    const QByteArray log = ftptest::ReadFile(ProgramFolder() + u"WebSite.log"_s);
    EXPECT_TRUE(log.contains("Out: PASS *\r\n")) << log.toStdString();
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_EQ(site.messages.size(), 1);
    project.CloseWebSite(false);
}
