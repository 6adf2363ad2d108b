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

#include <sys/stat.h>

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

// Publishing the documents in place, with one of them open: its document is saved first, and then
// given what was published, with the file the pass read (its device and inode), by which the
// document is found whatever name it was opened by.
TEST(ProjectUpload, PublishingInPlaceHandsTheOpenDocumentThePublishedText)
{
    Site site;
    const QString out = site.dir.filePath(u"out"_s);
    site.make([&](TPTStgStorage *r) {
        WriteStgByte(r, u"Uploading"_s, u"UploadLocal"_s, 1);
        WriteStgString(r, u"Directories"_s, u"Upload"_s, out);
        WriteStgByte(r, u"Publishing"_s, u"NoPublish"_s, 0);
        WriteStgByte(r, u"Publishing"_s, u"RemoveCR"_s, 1);
    });
    const QString page = site.docs + u"/index.htm"_s;
    struct stat read {};
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &read), 0);
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(site.file));
    project.Host.ChoosePublishing = [] { return 1; };
    QStringList saved, reloaded;
    project.Host.SaveOpenDocument = [&](const QString &file) { return saved << QFileInfo(file).fileName(), true; };
    project.Host.ReloadOpenDocument = [&](const QString &file, const TFileKey &key, const QString &text) {
        reloaded << QFileInfo(file).fileName() + (key == TFileKey::Of(read) ? u" (the file read): "_s : u": "_s) + text;
    };
    {
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { return site.messages << r.Text, r.Buttons == mbYesNo ? idYes : idOK; });
        project.UploadWebSite();
    }
    EXPECT_EQ(ftptest::ReadFile(page), "<img src=\"img/a.gif\"><p>x</p>") << "published in place";
    EXPECT_TRUE(saved.contains(u"index.htm"_s)) << saved.join(u' ').toStdString();
    EXPECT_EQ(reloaded, QStringList{u"index.htm (the file read): <img src=\"img/a.gif\"><p>x</p>"_s});
    EXPECT_EQ(ftptest::ReadFile(out + u"/index.htm"_s), "<img src=\"img/a.gif\"><p>x</p>");
    project.CloseWebSite(false);
}

namespace {

bool isAgreementQuestion(const MessageBoxRequest &r) { return r.Text.contains(u"keeps its documents outside its own folder"_s); }

// A WebSite file from someone else: archive/site.kws names the documents folder docs/, which lies
// outside the WebSite file's folder, and uploads into the local folder out/.
struct Foreign {
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    QString folder = dir.filePath(u"archive"_s), file = folder + u"/site.kws"_s;
    QString docs = dir.filePath(u"docs"_s), out = dir.filePath(u"out"_s);
    QStringList questions, others;

    Foreign()
    {
        QDir().mkpath(docs + u"/img"_s);
        QDir().mkpath(out);
        ftptest::WriteFile(docs + u"/index.htm"_s, "<img src=\"img/a.gif\">");
        ftptest::WriteFile(docs + u"/img/a.gif"_s, "GIF89a");
        write(docs);
    }
    // Writes the WebSite file (anew, at its path) naming the documents folder; more values follow.
    void write(const QString &documents, const std::function<void(TPTStgStorage *)> &more = {})
    {
        QDir().mkpath(QFileInfo(file).path());
        auto root = kvtest::writeSmallWebSite(file, documents);
        WriteStgByte(root.get(), u"Uploading"_s, u"UploadLocal"_s, 1);
        WriteStgString(root.get(), u"Directories"_s, u"Upload"_s, out);
        if (more)
            more(root.get());
        root->Commit();
    }
    // The agreement question is answered so; every other question Yes.
    MessageBoxHook answer(int agreement)
    {
        return [this, agreement](const MessageBoxRequest &r) {
            if (isAgreementQuestion(r)) {
                questions << r.Text;
                return agreement;
            }
            others << r.Text;
            return r.Buttons == mbYesNo ? idYes : idOK;
        };
    }
};

} // namespace

// Each upload command of a WebSite from someone else asks first, naming the WebSite file, its
// documents folder and where the files would go. No starts nothing and is not remembered; Yes runs
// and is remembered, also for the next time the WebSite is opened.
TEST(WebSiteAgreement, NoStartsNothingAndYesIsAskedOnce)
{
    const struct {
        const char *name;
        std::function<void(TKorvexProject &, const Foreign &)> run;
        QStringList sent;
    } commands[] = {
        {"Upload WebSite", [](TKorvexProject &p, const Foreign &) { p.UploadWebSite(); }, {u"img/a.gif"_s, u"index.htm"_s}},
        {"Upload Folder", [](TKorvexProject &p, const Foreign &s) { p.UploadFolder(s.docs); }, {u"img/a.gif"_s, u"index.htm"_s}},
        {"Upload Document", [](TKorvexProject &p, const Foreign &s) { p.UploadDocuments({s.docs + u"/index.htm"_s}); },
         {u"img/a.gif"_s, u"index.htm"_s}},
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command.name);
        Foreign site;
        int runs = 0;
        {
            TKorvexProject project;
            ASSERT_TRUE(project.OpenWebSite(site.file));
            project.Host.BeginTransferRun = [&](TSiteFtpConnection &, const QString &) { ++runs; };
            {
                ScopedMessageBoxHook hook(site.answer(idNo));
                command.run(project, site);
            }
            EXPECT_EQ(runs, 0);
            EXPECT_EQ(kvtest::filesBelow(site.out), QStringList());
            ASSERT_EQ(site.questions.size(), 1);
            const QString &question = site.questions[0];
            EXPECT_TRUE(question.contains(u"\""_s + QFileInfo(site.file).canonicalFilePath() + u"\""_s)) << question.toStdString();
            EXPECT_TRUE(question.contains(u"\n"_s + QFileInfo(site.docs).canonicalFilePath() + u"\n"_s)) << question.toStdString();
            EXPECT_TRUE(question.contains(u"the local folder \""_s + QFileInfo(site.out).canonicalFilePath() + u"\""_s))
                << question.toStdString();
            EXPECT_FALSE(project.IsAgreedTo()) << "No is not remembered";

            {
                ScopedMessageBoxHook hook(site.answer(idYes));
                command.run(project, site);
            }
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(kvtest::filesBelow(site.out), command.sent);
            EXPECT_EQ(site.questions.size(), 2);
            {
                ScopedMessageBoxHook hook(site.answer(idNo));
                command.run(project, site);
            }
            EXPECT_EQ(runs, 2);
            EXPECT_EQ(site.questions.size(), 2) << "asked once";
            project.CloseWebSite(false);
        }
        TKorvexProject again;
        ASSERT_TRUE(again.OpenWebSite(site.file));
        EXPECT_TRUE(again.IsAgreedTo()) << "kept in the user's settings";
        again.CloseWebSite(false);
    }
}

// The agreement names what it agreed to: another WebSite file at the same path that names another
// documents folder or another server is asked about again; the same WebSite (a link to the same
// folder, a new password) is not.
TEST(WebSiteAgreement, AnAgreementNamesTheFileItsDocumentsFolderAndItsServer)
{
    using Edit = std::function<void(TPTStgStorage *)>;
    const auto server = [](const QString &name, const QString &value) {
        return Edit([name, value](TPTStgStorage *r) { UpdateStgString(r, u"Internet"_s, name, value); });
    };
    const struct {
        const char *name;
        QString documents; // below the test's folder; empty: docs
        Edit edit;
        bool agreed;
    } rows[] = {
        {"the same WebSite written again", {}, {}, true},
        {"its documents folder reached through a link", u"link"_s, {}, true},
        {"another password", {}, server(u"Password"_s, u"other"_s), true},
        {"another documents folder", u"docs2"_s, {}, false},
        {"another host", {}, server(u"Server"_s, u"www.example.com"_s), false},
        {"another user", {}, server(u"User"_s, u"bob"_s), false},
        {"another folder on the server", {}, server(u"Directory"_s, u"private"_s), false},
        {"another port", {}, [](TPTStgStorage *r) { UpdateStgInteger(r, u"Internet"_s, u"Port"_s, 2121); }, false},
        {"a local upload folder instead", {}, [](TPTStgStorage *r) {
             UpdateStgByte(r, u"Uploading"_s, u"UploadLocal"_s, 1);
             UpdateStgString(r, u"Directories"_s, u"Upload"_s, u"/tmp"_s);
         }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Foreign site;
        ASSERT_TRUE(QFile::link(site.docs, site.dir.filePath(u"link"_s)));
        QDir().mkpath(site.dir.filePath(u"docs2"_s));
        const Edit toServer = [](TPTStgStorage *r) {
            UpdateStgByte(r, u"Uploading"_s, u"UploadLocal"_s, 0);
            UpdateStgString(r, u"Internet"_s, u"Directory"_s, u"www"_s);
        };
        site.write(site.docs, toServer);
        {
            TKorvexProject project;
            ASSERT_TRUE(project.OpenWebSite(site.file));
            ScopedMessageBoxHook hook(site.answer(idYes));
            EXPECT_TRUE(project.AgreeToRun());
            ASSERT_EQ(site.questions.size(), 1);
            EXPECT_TRUE(site.questions[0].contains(
                u"the FTP server \"www.example.org\", port 21, as the user \"ann\", into the folder \"www\""_s))
                << site.questions[0].toStdString();
            project.CloseWebSite(false);
        }
        site.write(row.documents.isEmpty() ? site.docs : site.dir.filePath(row.documents), [&](TPTStgStorage *r) {
            toServer(r);
            if (row.edit)
                row.edit(r);
        });
        TKorvexProject project;
        ASSERT_TRUE(project.OpenWebSite(site.file));
        EXPECT_EQ(project.IsAgreedTo(), row.agreed);
        project.CloseWebSite(false);
    }
    // The same WebSite under another name is another WebSite file.
    Foreign site;
    {
        TKorvexProject project;
        ASSERT_TRUE(project.OpenWebSite(site.file));
        ScopedMessageBoxHook hook(site.answer(idYes));
        EXPECT_TRUE(project.AgreeToRun());
        project.CloseWebSite(false);
    }
    ASSERT_TRUE(QFile::copy(site.file, site.folder + u"/copy.kws"_s));
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(site.folder + u"/copy.kws"_s));
    EXPECT_FALSE(project.IsAgreedTo());
    project.CloseWebSite(false);
}

// Where the documents folder lies, decided on resolved paths: the WebSite file's own folder or below
// it asks nothing; beside it, through a link out of it, or below a WebSite file kept in the home
// folder, it asks.
TEST(WebSiteAgreement, OnlyADocumentsFolderOutsideTheWebSitesOwnFolderAsks)
{
    const struct {
        const char *name;
        QString documents; // below the test's folder
        QString home;      // the home folder, below the test's folder; empty: as it is
        bool asked;
    } rows[] = {
        {"the WebSite file's folder", u"archive"_s, {}, false},
        {"a folder below it", u"archive/docs"_s, {}, false},
        {"a folder beside it", u"docs"_s, {}, true},
        {"a folder whose name starts as its name", u"archive2"_s, {}, true},
        {"a link in its folder that leads out", u"archive/out"_s, {}, true},
        {"a folder below a WebSite file kept in the home folder", u"archive/docs"_s, u"archive"_s, true},
        {"a folder below a WebSite file kept above the home folder", u"archive/docs"_s, u"archive/docs/me"_s, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Foreign site;
        for (const QString &folder : {u"archive/docs/me"_s, u"archive2"_s})
            QDir().mkpath(site.dir.filePath(folder));
        ASSERT_TRUE(QFile::link(u"../docs"_s, site.dir.filePath(u"archive/out"_s)));
        site.write(site.dir.filePath(row.documents));
        kvtest::ScopedEnv env;
        if (!row.home.isEmpty())
            env.set("HOME", site.dir.filePath(row.home));
        TKorvexProject project;
        ASSERT_TRUE(project.OpenWebSite(site.file));
        ScopedMessageBoxHook hook(site.answer(idNo));
        EXPECT_EQ(project.AgreeToRun(), !row.asked);
        EXPECT_EQ(site.questions.size(), row.asked ? 1 : 0);
        project.CloseWebSite(false);
    }
}

// Publishing under the WebSite's settings takes its documents folder as the WebSite's own only once
// the WebSite is agreed to: before, a replacement file there is a file from outside.
TEST(WebSiteAgreement, PublishingTakesTheDocumentsFolderAsItsOwnOnlyOnceAgreed)
{
    Foreign site;
    const QString page = site.docs + u"/index.htm"_s;
    const QString resolved = TOutsideFileRule::ResolvedFile(site.docs + u"/img/a.gif"_s);
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(site.file));
    ScopedMessageBoxHook hook(site.answer(idYes));
    QStringList asked;
    {
        ScopedMessageBoxHook no([&](const MessageBoxRequest &r) {
            asked << r.Text;
            return idNo;
        });
        EXPECT_FALSE(project.GetPublishSettings().OutsideFiles.MayRead(resolved, page));
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(u"lies outside the folder "_s + site.folder)) << asked[0].toStdString();
    ASSERT_TRUE(project.AgreeToRun());
    asked.clear();
    {
        ScopedMessageBoxHook no([&](const MessageBoxRequest &r) {
            asked << r.Text;
            return idNo;
        });
        EXPECT_TRUE(project.GetPublishSettings().OutsideFiles.MayRead(resolved, page));
    }
    EXPECT_TRUE(asked.isEmpty());
    project.CloseWebSite(false);
}

// The WebSite may change while the questions are open (another user of a shared WebSite names
// another documents folder): the run takes its settings only as they were agreed to, and asks again.
TEST(WebSiteAgreement, AWebSiteChangedWhileTheQuestionsAreOpenIsAskedAboutAgain)
{
    Foreign site;
    const QString other = site.dir.filePath(u"other"_s);
    ftptest::WriteFile(other + u"/private.htm"_s, "PRIVATE");
    site.write(site.docs, [](TPTStgStorage *r) { WriteStgByte(r, u"Publishing"_s, u"NoPublish"_s, 0); });
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(site.file));
    int runs = 0;
    project.Host.BeginTransferRun = [&](TSiteFtpConnection &, const QString &) { ++runs; };
    project.Host.ChoosePublishing = [&] {
        UpdateStgString(project.Root().get(), u"Directories"_s, u"Documents"_s, other);
        return 0;
    };
    {
        QList<int> answers{idYes, idNo};
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            if (!isAgreementQuestion(r))
                return r.Buttons == mbYesNo ? idYes : idOK;
            site.questions << r.Text;
            return answers.takeFirst();
        });
        project.UploadWebSite();
    }
    ASSERT_EQ(site.questions.size(), 2);
    EXPECT_TRUE(site.questions[1].contains(u"\n"_s + QFileInfo(other).canonicalFilePath() + u"\n"_s));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(kvtest::filesBelow(site.out), QStringList());
    project.CloseWebSite(false);
}

// A folder name from a WebSite file can not lay out the question: a line break or a direction
// override shows as its code; the folder is still the one agreed to.
TEST(WebSiteAgreement, TheQuestionShowsAHostileFolderNameEscaped)
{
    Foreign site;
    const QString hostile = site.dir.filePath(u"docs\n\nYou made this WebSite.\u202E"_s);
    ASSERT_TRUE(QDir().mkpath(hostile));
    site.write(hostile);
    {
        TKorvexProject project;
        ASSERT_TRUE(project.OpenWebSite(site.file));
        ScopedMessageBoxHook hook(site.answer(idYes));
        EXPECT_TRUE(project.AgreeToRun());
        ASSERT_EQ(site.questions.size(), 1);
        EXPECT_TRUE(site.questions[0].contains(QFileInfo(site.dir.path()).canonicalFilePath() +
                                               u"/docs\\x0A\\x0AYou made this WebSite.\\u202E\n"_s))
            << site.questions[0].toStdString();
        project.CloseWebSite(false);
    }
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(site.file));
    EXPECT_TRUE(project.IsAgreedTo());
    project.CloseWebSite(false);
}
