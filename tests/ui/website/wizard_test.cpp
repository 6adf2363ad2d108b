// The new-WebSite wizard: the file it writes (read back by an independent reader), its page order,
// its refusals, and a WebSite made from a site on a real FTP server.

#include "ui/website/websitehooks.h"
#include "ui/website/websitewizard.h"
#include "../../net/ftpservers.h"
#include "../../website/sharedsite.h"
#include "common/testsupport.h"
#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/net/remotedlg.h"
#include "website/checkfile.h"
#include "website/project.h"
#include "website/structuredfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kv::website::TfrmProjectWiz;
using kv::website::TNewWebSite;

namespace {

// Every stream of a compound file as python3-olefile reads it: "Section/Name" -> bytes.
QMap<QString, QByteArray> olefileValues(const QString &file)
{
    static const char *script = R"(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
for p in ole.listdir(streams=True, storages=False):
    sys.stdout.write('/'.join(p) + '=' + ole.openstream(p).read().hex() + '\n')
)";
    int rc = -1;
    const QByteArray out = kvtest::runProgram(kvtest::python3With("olefile"), {u"-c"_s, QString::fromUtf8(script), file}, &rc);
    QMap<QString, QByteArray> values;
    if (rc != 0)
        return values;
    for (const QByteArray &line : out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QByteArray::fromHex(line.mid(eq + 1)));
    }
    return values;
}

QByteArray int32(qint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(quint32(v) >> (8 * i));
    return b;
}

// Answers the boxes in order (OK when the list runs out) and keeps their texts.
struct Boxes {
    explicit Boxes(QList<int> replies = {})
        : hook([this, replies](const MessageBoxRequest &r) mutable {
              texts << r.Text;
              return replies.isEmpty() ? (r.Buttons == mbYesNo ? idNo : idOK) : replies.takeFirst();
          })
    {
    }
    QStringList texts;
    ScopedMessageBoxHook hook;
};

struct Runner {
    explicit Runner(kv::website::TDialogRunner r) : previous(kv::website::SetDialogRunner(std::move(r))) {}
    ~Runner() { kv::website::SetDialogRunner(previous); }
    kv::website::TDialogRunner previous;
};

class Wizard : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolder(program.path() + u'/'); }
    kvtest::ScopedKorvexHome home;
    QTemporaryDir program, dir;
    QString docs = dir.filePath(u"docs"_s);

    // Walks from the first page to the name page with the name and folder given.
    static void toNamePage(TfrmProjectWiz &w, const QString &name, const QString &folder)
    {
        w.butNextClick(); // tab1 -> tabSelect
        w.butNextClick(); // -> tab2
        w.txtName->setText(name);
        w.txtDocuments->setText(folder);
    }
};

} // namespace

// The wizard driven through its pages for a remote site whose details come from a site profile;
// an independent reader finds every value the wizard writes.
TEST_F(Wizard, RemoteSiteFromAProfileWritesEveryValue)
{
    KVTEST_REQUIRE_PYTHON_MODULE("olefile", "python3-olefile");
    QDir().mkpath(docs);
    TSiteProfile p;
    p.Name = u"Local"_s;
    p.Server = u"127.0.0.1"_s;
    p.Login = u"user"_s;
    p.Password = u"secret"_s;
    p.Port = 2121;
    p.TimeOut = 7;
    p.Directory = u"/www"_s;
    ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(p.Name), p, true));

    Boxes boxes;
    TfrmProjectWiz w;
    EXPECT_EQ(w.cmbServers->itemText(0), u"[None]"_s);
    EXPECT_FALSE(w.butBack->isEnabled());
    toNamePage(w, u"Shop"_s, docs);
    w.butNextClick();
    ASSERT_EQ(w.CurrentPage(), TfrmProjectWiz::tabServers);
    EXPECT_FALSE(w.txtPublishLocal->isEnabled());
    w.cmbServers->setCurrentText(u"Local"_s);
    w.butNextClick();
    ASSERT_EQ(w.CurrentPage(), TfrmProjectWiz::tabServerDetails);
    EXPECT_EQ(w.txtWebServer->text(), u"127.0.0.1"_s);
    EXPECT_EQ(w.txtPassword->text(), u"secret"_s);
    EXPECT_EQ(w.spinPort->value(), 2121);
    EXPECT_EQ(w.spinTimeOut->value(), 7);
    w.butNextClick(); // -> file types
    w.lstExtensions->setCurrentRow(1);
    {
        Boxes yes({idYes});
        w.butRemoveExtClick(); // "html" goes
    }
    {
        QStringList answers{u"php"_s, QString()};
        kv::website::SetInputQuery([&](const QString &caption, const QString &) -> std::optional<QString> {
            EXPECT_EQ(caption, u"Add File Extension"_s);
            return answers.takeFirst();
        });
        w.butAddExtClick();
        w.butAddExtClick(); // an empty entry, which leaves a gap
        kv::website::SetInputQuery({});
    }
    w.butNextClick(); // -> upload
    w.chkUploadJava->setChecked(false);
    w.butNextClick(); // -> tab4
    w.radNewer->setChecked(true);
    w.butNextClick(); // -> styles
    w.butNextClick(); // -> tab5: default.css is made with the WebSite, on Finish
    ASSERT_EQ(w.CurrentPage(), TfrmProjectWiz::tab5);
    EXPECT_FALSE(QFileInfo::exists(docs + u"/default.css"_s));
    EXPECT_FALSE(w.butNext->isVisibleTo(&w));
    EXPECT_TRUE(w.butFinish->isVisibleTo(&w));
    EXPECT_TRUE(w.chkPage->isChecked());
    w.accept();
    ASSERT_EQ(w.result(), QDialog::Accepted) << boxes.texts.join(u" | "_s).toStdString();
    EXPECT_EQ(w.WebSiteFile, docs + u"/Shop.kws"_s);

    const QMap<QString, QByteArray> v = olefileValues(w.WebSiteFile);
    ASSERT_FALSE(v.isEmpty());
    EXPECT_EQ(v.value(u"Version/Version"_s), "6");
    EXPECT_EQ(v.value(u"Version/Revision"_s), "0");
    EXPECT_TRUE(QString::fromUtf8(v.value(u"History/Created"_s)).contains(QString::number(QDate::currentDate().year())));
    EXPECT_EQ(v.value(u"Directories/Documents"_s), docs.toUtf8());
    EXPECT_EQ(v.value(u"Directories/HomePage"_s), (docs + u"/index.html"_s).toUtf8());
    EXPECT_EQ(v.value(u"Internet/Server"_s), "127.0.0.1");
    EXPECT_EQ(v.value(u"Internet/Directory"_s), "/www");
    EXPECT_EQ(v.value(u"Internet/User"_s), "user");
    EXPECT_EQ(v.value(u"Internet/Password"_s), ScramblePassword(u"secret"_s, u"ENC"_s).toUtf8());
    EXPECT_EQ(v.value(u"Internet/Port"_s), int32(2121));
    EXPECT_EQ(v.value(u"Internet/TimeOut"_s), int32(7));
    EXPECT_EQ(v.value(u"Internet/Name"_s), "Local");
    EXPECT_EQ(v.value(u"Internet/Upload"_s), int32(2));
    EXPECT_EQ(v.value(u"UploadTags/IMG"_s), "SRC,True");
    EXPECT_EQ(v.value(u"UploadTags/APPLET"_s), "CODE,False");
    EXPECT_EQ(v.value(u"UploadTags/A"_s), "HREF,True");
    EXPECT_EQ(v.value(u"UploadTags/EMBED"_s), "SRC,True");
    EXPECT_EQ(v.value(u"UploadTags/BGSOUND"_s), "SRC,True");
    // The style sheets a page links go up with it whenever its images do.
    EXPECT_EQ(v.value(u"UploadTags/LINK"_s), "HREF,True");
    // "htm", "shtm", "shtml", "php" and an empty entry: no gaps but for the empty one.
    EXPECT_EQ(v.value(u"Extensions/0"_s), "htm");
    EXPECT_EQ(v.value(u"Extensions/1"_s), "shtm");
    EXPECT_EQ(v.value(u"Extensions/2"_s), "shtml");
    EXPECT_EQ(v.value(u"Extensions/3"_s), "php");
    EXPECT_FALSE(v.contains(u"Extensions/4"_s));
    EXPECT_EQ(v.value(u"CSS/CSS/Files"_s), "default.css");
    EXPECT_EQ(kvtest::bytesAt(docs + u"/default.css"_s), " ");
    EXPECT_FALSE(v.contains(u"Uploading/UploadLocal"_s));
    // The home page is the new-page text.
    QFile index(docs + u"/index.html"_s);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_TRUE(index.readAll().contains("Type_Document_Title_Here"));
}

// Local publishing never shows the server details, in either direction; Back is disabled again on
// the first page; the local folder must be a folder, or one Korvex may make.
TEST_F(Wizard, LocalPublishingSkipsTheServerDetails)
{
    QDir().mkpath(docs);
    const QString upload = dir.filePath(u"upload"_s);
    kvtest::writeFile(dir.filePath(u"afile"_s), "not a folder");
    TfrmProjectWiz w;
    toNamePage(w, u"Local"_s, docs);
    w.butNextClick();
    w.radPublishLocal->setChecked(true);
    EXPECT_TRUE(w.txtPublishLocal->isEnabled());
    EXPECT_FALSE(w.cmbServers->isEnabled());
    // No full path, or a file in the way: no upload folder.
    for (const QString &local : {QString(), u"upload"_s, dir.filePath(u"afile"_s)}) {
        w.txtPublishLocal->setText(local);
        Boxes boxes;
        w.butNextClick();
        EXPECT_EQ(boxes.texts, QStringList{u"Korvex could not find your local upload directory. Please enter a new directory."_s})
            << local.toStdString();
        EXPECT_EQ(w.CurrentPage(), TfrmProjectWiz::tabServers);
    }
    // A folder not made yet: made with the WebSite when the user wants it; No stays on the page.
    w.txtPublishLocal->setText(upload);
    {
        Boxes boxes({idNo});
        w.butNextClick();
        EXPECT_EQ(boxes.texts, QStringList{u"Korvex could not find your local upload directory "_s + upload
                                           + u".\r\nDo you want Korvex to create it when it creates the WebSite?"_s});
        EXPECT_EQ(w.CurrentPage(), TfrmProjectWiz::tabServers);
        EXPECT_FALSE(QFileInfo::exists(upload));
    }
    QDir().mkpath(upload);
    w.butNextClick();
    EXPECT_EQ(w.CurrentPage(), TfrmProjectWiz::tabFileTypes);
    w.butBackClick();
    EXPECT_EQ(w.CurrentPage(), TfrmProjectWiz::tabServers);
    for (int i = 0; i < 3; ++i)
        w.butBackClick();
    EXPECT_EQ(w.CurrentPage(), TfrmProjectWiz::tab1);
    EXPECT_FALSE(w.butBack->isEnabled());

    const TNewWebSite values = w.Values();
    EXPECT_TRUE(values.PublishLocal);
    Boxes boxes;
    ASSERT_TRUE(kv::website::CreateWebSiteFile(values));
    auto root = OpenStorageFile(kv::website::NewWebSiteFileName(values), STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED);
    EXPECT_EQ(ReadStgByte(root.get(), u"Uploading"_s, u"UploadLocal"_s, 0), 1);
    EXPECT_EQ(ReadStgString(root.get(), u"Directories"_s, u"Upload"_s), upload);
    EXPECT_EQ(ReadStgInteger(root.get(), u"Internet"_s, u"Upload"_s, -1), 0);
    EXPECT_TRUE(ReadStgString(root.get(), u"Internet"_s, u"Server"_s).isEmpty());
}

// Until Finish the wizard writes nothing: cancelled after the style-sheet page (a style sheet and an
// upload folder not made yet chosen) it leaves no file and no folder. Finish makes them; when the
// upload folder can not be made it says so, the wizard stays open, and nothing it made is left.
TEST_F(Wizard, NothingIsWrittenBeforeFinish)
{
    QDir().mkpath(docs);
    const QString upload = dir.filePath(u"new/upload"_s);
    kvtest::writeFile(dir.filePath(u"blocked"_s), "a file where a folder should go");
    auto walk = [&](TfrmProjectWiz &w, const QString &local) {
        toNamePage(w, u"Fresh"_s, docs);
        w.butNextClick(); // -> servers
        w.radPublishLocal->setChecked(true);
        w.txtPublishLocal->setText(local);
        Boxes yes({idYes}); // make it with the WebSite
        w.butNextClick();   // -> file types
        ASSERT_EQ(w.CurrentPage(), TfrmProjectWiz::tabFileTypes) << yes.texts.join(u'|').toStdString();
        for (int i = 0; i < 4; ++i)
            w.butNextClick(); // upload, overwrite, styles, home page
        ASSERT_EQ(w.CurrentPage(), TfrmProjectWiz::tab5);
        EXPECT_TRUE(w.cbxCreateDefaultStyle->isChecked());
    };
    const auto before = kvtest::entriesBelow(dir.path());
    {
        TfrmProjectWiz w;
        walk(w, upload);
        w.butCancel->click();
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
    EXPECT_EQ(kvtest::entriesBelow(dir.path()), before);

    // The upload folder can not be made (a file stands in its way).
    {
        TfrmProjectWiz w;
        walk(w, dir.filePath(u"blocked/upload"_s));
        Boxes boxes;
        w.accept();
        EXPECT_NE(w.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].startsWith(u"Korvex could not create your local upload directory "_s
                                              + dir.filePath(u"blocked/upload"_s)))
            << boxes.texts[0].toStdString();
        w.butCancel->click();
    }
    EXPECT_EQ(kvtest::entriesBelow(dir.path()), before);

    TfrmProjectWiz w;
    walk(w, upload);
    Boxes boxes;
    w.accept();
    ASSERT_EQ(w.result(), QDialog::Accepted) << boxes.texts.join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo(upload).isDir());
    EXPECT_EQ(kvtest::bytesAt(docs + u"/default.css"_s), " ");
    auto root = OpenStorageFile(w.WebSiteFile, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED);
    EXPECT_EQ(ReadStgString(root.get(), u"Directories"_s, u"Upload"_s), upload);
}

// The name page's checks, and the name warning that puts the old name back.
TEST_F(Wizard, NamePageRefusesWhatCanNotBeAWebSite)
{
    TfrmProjectWiz w;
    toNamePage(w, QString(), docs);
    {
        Boxes boxes;
        w.butNextClick();
        w.txtName->setText(u"Site"_s);
        w.butNextClick();
        EXPECT_EQ(boxes.texts, (QStringList{u"Please give your WebSite a name"_s,
                                            u"Korvex could not find your base directory. Please enter a new directory."_s}));
        EXPECT_EQ(w.CurrentPage(), TfrmProjectWiz::tab2);
    }
    w.show();
    w.txtName->setFocus();
    QApplication::processEvents();
    w.txtName->setText(u"a/b"_s);
    Boxes boxes;
    w.txtDocuments->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(boxes.texts, QStringList{u"WebSite Names cannot contain any of the following characters :\r\n\\ / : * ? \" < > |"_s});
    EXPECT_EQ(w.txtName->text(), u"Site"_s);
}

// In mode 1 a documents folder that already holds files gets no home page; in mode 2 there is
// never one.
TEST_F(Wizard, HomePageBoxFollowsTheStartMode)
{
    QDir().mkpath(docs);
    kvtest::writeFile(docs + u"/old.htm"_s, "<p>old</p>");
    TfrmProjectWiz w;
    w.butNextClick();
    w.radDir->setChecked(true);
    w.butNextClick();
    w.txtName->setText(u"Old"_s);
    w.txtDocuments->setText(docs);
    w.butNextClick(); // servers
    w.butNextClick(); // details ("[None]": nothing loaded)
    EXPECT_TRUE(w.txtWebServer->text().isEmpty());
    for (int i = 0; i < 5; ++i)
        w.butNextClick();
    ASSERT_EQ(w.CurrentPage(), TfrmProjectWiz::tab5);
    EXPECT_FALSE(w.chkPage->isVisibleTo(&w));
    EXPECT_FALSE(w.Values().CreateHomePage);
    Boxes boxes;
    w.accept();
    ASSERT_EQ(w.result(), QDialog::Accepted);
    EXPECT_FALSE(QFileInfo::exists(docs + u"/index.html"_s));
    auto root = OpenStorageFile(w.WebSiteFile, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED);
    EXPECT_TRUE(ReadStgString(root.get(), u"Directories"_s, u"HomePage"_s).isEmpty());
    EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Name"_s), u"[None]"_s);
}

// An existing WebSite of the same name: No keeps it untouched and the wizard open; a WebSite another
// process has open is never overwritten; otherwise it is replaced and its stale companions go.
TEST_F(Wizard, OverwritingAnExistingWebSite)
{
    QDir().mkpath(docs);
    TNewWebSite site;
    site.Name = u"Twice"_s;
    site.Documents = docs;
    site.PID = u"{ME}"_s;
    site.Server = u"first.example.org"_s;
    {
        Boxes boxes;
        ASSERT_TRUE(kv::website::CreateWebSiteFile(site));
    }
    const QString file = kv::website::NewWebSiteFileName(site);
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    site.Server = u"second.example.org"_s;
    {
        Boxes boxes({idNo});
        EXPECT_FALSE(kv::website::CreateWebSiteFile(site));
        EXPECT_EQ(boxes.texts, QStringList{u"A WebSite of the name Twice already exists. Do you wish to overwrite it?"_s});
    }
    TCheckFile(TKorvexProject::CheckFileName(file)).WriteString(u"Processes"_s, u"{OTHER}"_s, u"Active"_s);
    kvtest::writeFile(TKorvexProject::SharedFileName(file), "stale");
    {
        Boxes boxes({idYes});
        EXPECT_FALSE(kv::website::CreateWebSiteFile(site));
        ASSERT_EQ(boxes.texts.size(), 2);
        EXPECT_TRUE(boxes.texts[1].startsWith(u"Sorry. This WebSite is currently in use."_s));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();

    TCheckFile(TKorvexProject::CheckFileName(file)).WriteString(u"Processes"_s, u"{OTHER}"_s, u"Inactive"_s);
    TCheckFile(TKorvexProject::CheckFileName(file)).WriteString(u"Processes"_s, u"{ME}"_s, u"Active"_s);
    {
        Boxes boxes({idYes});
        EXPECT_TRUE(kv::website::CreateWebSiteFile(site));
    }
    EXPECT_FALSE(QFileInfo::exists(TKorvexProject::CheckFileName(file)));
    EXPECT_FALSE(QFileInfo::exists(TKorvexProject::SharedFileName(file)));
    auto root = OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED);
    EXPECT_EQ(ReadStgString(root.get(), u"Internet"_s, u"Server"_s), u"second.example.org"_s);
}

// "Create from WebServer (FTP)": the wizard picks the remote folder through the remote dialog,
// the model downloads the site into the documents folder, then opens the new WebSite.
TEST_F(Wizard, FromWebServerDownloadsTheSite)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
    QTemporaryDir serverRoot;
    QDir().mkpath(serverRoot.filePath(u"www/img"_s));
    ftptest::WriteFile(serverRoot.filePath(u"www/index.htm"_s), "<html><img src=\"img/a.gif\"></html>\r\n");
    ftptest::WriteRandomFile(serverRoot.filePath(u"www/img/a.gif"_s), 70000, 3);
    ftptest::WriteFile(serverRoot.filePath(u"www/notes.txt"_s), "notes\n");
    ftptest::PyFtpd server;
    ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
    TSiteProfile p;
    p.Name = u"Live"_s;
    p.Server = u"127.0.0.1"_s;
    p.Login = u"user"_s;
    p.Password = u"secret"_s;
    p.Port = server.port;
    p.Directory = u"/www"_s;
    ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(p.Name), p, true));
    QDir().mkpath(docs);

    TKorvexProject model;
    Boxes boxes({idYes}); // "Would you like to open the new WebSite?"
    Runner runner([&](QDialog *dialog) -> int {
        if (auto *remote = qobject_cast<TfrmRemoteDlg *>(dialog)) {
            remote->show();
            EXPECT_TRUE(remote->OpenSite(0));
            remote->butOpenClick(); // the shown folder
            return remote->result();
        }
        auto *w = qobject_cast<TfrmProjectWiz *>(dialog);
        if (!w)
            return QDialog::Rejected;
        w->butNextClick();
        w->radFTP->setChecked(true);
        w->butNextClick();
        EXPECT_EQ(w->RemoteFolder, u"/www"_s);
        EXPECT_EQ(w->cmbServers->currentText(), u"Live"_s);
        w->txtName->setText(u"Live"_s);
        w->txtDocuments->setText(docs);
        w->butNextClick();
        w->butNextClick();
        EXPECT_EQ(w->spinPort->value(), int(server.port));
        for (int i = 0; i < 5; ++i)
            w->butNextClick();
        EXPECT_FALSE(w->Values().CreateHomePage);
        w->accept();
        return w->result();
    });
    ASSERT_TRUE(kv::website::RunWebSiteWizard(&model, nullptr)) << boxes.texts.join(u" | "_s).toStdString();
    EXPECT_EQ(boxes.texts.last(), u"Would you like to open the new WebSite?"_s);
    for (const QString &name : {u"index.htm"_s, u"img/a.gif"_s, u"notes.txt"_s})
        EXPECT_EQ(ftptest::Sha256(docs + u'/' + name), ftptest::Sha256(serverRoot.filePath(u"www/"_s + name))) << name.toStdString();
    EXPECT_TRUE(model.IsOpen());
    EXPECT_EQ(model.FileName(), docs + u"/Live.kws"_s);
    EXPECT_TRUE(model.History.contains(docs + u"/Live.kws"_s));
    EXPECT_EQ(model.ServerDetails().Port, int(server.port));
    model.CloseWebSite(false);
}

// A WebSite made here is agreed to as it is made, also where one is asked about (its file kept in
// the home folder), for a server and for a local upload folder. Someone else's file put at the same
// path, naming another server, is not.
TEST_F(Wizard, AWebSiteMadeHereIsAgreedTo)
{
    const QString me = dir.filePath(u"me"_s);
    QDir().mkpath(me);
    kvtest::ScopedEnv env;
    env.set("HOME", me);
    TNewWebSite site;
    site.Name = u"Mine"_s;
    site.Documents = me;
    site.PID = u"{ME}"_s;
    site.Server = u"www.example.org"_s;
    site.User = u"ann"_s;
    site.Directory = u"www"_s;
    site.Port = 2121;
    site.LocalFolder = dir.filePath(u"upload"_s);
    const QString file = kv::website::NewWebSiteFileName(site);
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "a local upload folder" : "a server");
        site.PublishLocal = local;
        {
            Boxes boxes({idYes}); // replaces the WebSite of the first round
            ASSERT_TRUE(kv::website::CreateWebSiteFile(site));
        }
        TKorvexProject project;
        ASSERT_TRUE(project.OpenWebSite(file));
        EXPECT_TRUE(project.IsAgreedTo());
        project.CloseWebSite(false);
    }
    {
        auto root = OpenStorageFile(file, WebSiteOpenMode);
        UpdateStgString(root.get(), u"Directories"_s, u"Upload"_s, dir.filePath(u"theirs"_s));
        root->Commit();
    }
    TKorvexProject project;
    ASSERT_TRUE(project.OpenWebSite(file));
    EXPECT_FALSE(project.IsAgreedTo());
    project.CloseWebSite(false);
}
