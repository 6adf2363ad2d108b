// The remote open and save dialog, the site wizard and properties dialog and the remote save form,
// against a real FTP server on 127.0.0.1.

#include "ui/net/remotedlg.h"
#include "ui/net/remotesave.h"
#include "ui/net/sitedialogs.h"

#include "../../net/ftpservers.h"
#include "common/testsupport.h"
#include "core/fileutils.h"
#include "net/tolvftp.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "platform/programfolder.h"
#include "ui/common/ownedwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Answers every message box with `answer` and keeps its text.
struct BoxRecorder {
    explicit BoxRecorder(int answer = mrOk)
    {
        previous = kv::setMessageBoxHook([this, answer](const MessageBoxRequest &r) {
            texts << r.Text;
            return r.Buttons == mbYesNo ? (answer == mrOk ? mrYes : answer) : mrOk;
        });
    }
    ~BoxRecorder() { kv::setMessageBoxHook(previous); }
    QStringList texts;
    MessageBoxHook previous;
};

// A program folder of its own with one site profile "Local" for a pyftpdlib server.
class RemoteDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
        SetProgramFolder(program.path() + u'/');
        QDir().mkpath(root.filePath(u"www/sub"_s));
        nettest::WriteFile(root.filePath(u"www/index.htm"_s), "<html>live</html>\n");
        nettest::WriteFile(root.filePath(u"www/notes.txt"_s), "notes\n");
        nettest::WriteFile(root.filePath(u"www/logo.gif"_s), QByteArray("GIF89a\r\n\x00\x01", 10));
        ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
        TSiteProfile p;
        p.Name = u"Local"_s;
        p.Server = u"127.0.0.1"_s;
        p.Login = u"user"_s;
        p.Password = u"secret"_s;
        p.Port = server.port;
        p.Directory = u"/www"_s;
        ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(u"Local"_s), p, true));
    }
    void TearDown() override { SetProgramFolder(QString()); }

    QTemporaryDir program, root;
    ftptest::PyFtpd server;
};

QStringList names(QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

} // namespace

TEST(RemoteDialogRules, MasksModesAndPaths)
{
    const struct {
        const char *name, *masks;
        bool match;
    } masks[] = {{"index.HTM", "*.htm;*.html", true}, {"a.html", "*.htm;*.html", true}, {"a.gif", "*.htm;*.html", false},
                 {"README", "*.*", true},         {"a.txt", "", false},            {"x1.txt", "x?.TXT", true}};
    for (const auto &m : masks)
        EXPECT_EQ(RemoteMaskMatches(QString::fromLatin1(m.name), QString::fromLatin1(m.masks).split(u';', Qt::SkipEmptyParts)),
                  m.match)
            << m.name << " " << m.masks;
    for (const QString &ascii : {u"a.shtml"_s, u"A.HTM"_s, u"b.html"_s, u"c.txt"_s, u"d.doc"_s})
        EXPECT_TRUE(RemoteAsciiExtension(ascii)) << ascii;
    for (const QString &binary : {u"a.gif"_s, u"b"_s, u"c.css.gz"_s})
        EXPECT_FALSE(RemoteAsciiExtension(binary)) << binary;
    EXPECT_EQ(RemotePathEntries(u"/home/user"_s), (QStringList{u"/"_s, u"/home/"_s, u"/home/user/"_s}));
    EXPECT_EQ(RemotePathEntries(u"/"_s), QStringList{u"/"_s});
    const QDateTime now(QDate(2026, 6, 1), QTime(10, 0));
    const struct {
        const char *listed, *shown;
    } dates[] = {{"12-31-98  11:05PM", "31/12/1998 23:05"}, {"Jan 5 1997", "05/01/1997 12:00"},
                 {"Mar 3 09:15", "03/03/2026 09:15"},    {"01-02-01  10:00AM", "02/01/2001 10:00"},
                 {"garbage", "01/01/1981 12:00"}};
    for (const auto &d : dates)
        EXPECT_EQ(NormaliseListingDate(QString::fromLatin1(d.listed), now), QString::fromLatin1(d.shown)) << d.listed;
    EXPECT_EQ(RemoteJoin(u"/www"_s, u"/a.htm"_s), u"/www/a.htm"_s);
    EXPECT_EQ(RemoteJoin(u"/"_s, u"a.htm"_s), u"/a.htm"_s);
    EXPECT_EQ(RemoteJoin(QString(), u"a.htm"_s), u"a.htm"_s);
}

TEST_F(RemoteDialog, OpensARemoteFileIntoAPrivateCopyOfItsOwn)
{
    BoxRecorder boxes;
    TfrmRemoteDlg dlg;
    dlg.Mode = TfrmRemoteDlg::rmOpen;
    dlg.DefaultExt = u"htm"_s;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), u"Open"_s);
    EXPECT_EQ(dlg.butOpen->text(), u"&Open"_s);
    EXPECT_FALSE(dlg.butNewFolder->isEnabled());
    ASSERT_EQ(names(dlg.lvMain), (QStringList{u"Add Internet Site"_s, u"Local"_s}));
    ASSERT_TRUE(dlg.OpenSite(0)) << dlg.Ftp()->LastErrorString();
    // The initial folder, folders first, and only the files of the document mask.
    EXPECT_EQ(names(dlg.lvMain), (QStringList{u"sub"_s, u"index.htm"_s}));
    dlg.txtFileName->setText(u"*.txt"_s);
    dlg.butOpenClick();
    EXPECT_EQ(names(dlg.lvMain), (QStringList{u"sub"_s, u"notes.txt"_s}));
    dlg.SetMask(u"*.htm"_s);
    // A typed name without extension takes the default one.
    dlg.txtFileName->setText(u"index"_s);
    dlg.butOpenClick();
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << boxes.texts.join(u" | "_s).toStdString();
    EXPECT_EQ(dlg.RemoteFile, u"/www/index.htm"_s);
    EXPECT_EQ(dlg.Site.Server, u"127.0.0.1"_s);
    EXPECT_EQ(nettest::ReadFile(dlg.LocalFile), "<html>live</html>\n");
    EXPECT_TRUE(dlg.LocalFile.startsWith(GetTempFolder()));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u" | "_s).toStdString();
}

// A file whose name holds a byte that is not UTF-8 is listed with the byte written out, and the name
// as shown opens it: the server is asked for its own bytes, and the private copy bears the shown
// name, which the editor opens as it reads it.
TEST_F(RemoteDialog, AFileWhoseNameIsNotUtf8ShowsItsByteAndOpens)
{
    const QByteArray onServer = QFile::encodeName(root.filePath(u"www/"_s)) + "caf\xFF.htm";
    ASSERT_TRUE(kvtest::writeFile(root.filePath(u"www/caf.htm"_s), "<p>caf\xC3\xA9</p>\n"));
    ASSERT_EQ(::rename(QFile::encodeName(root.filePath(u"www/caf.htm"_s)).constData(), onServer.constData()), 0);
    BoxRecorder boxes;
    {
        TfrmRemoteDlg dlg;
        dlg.Mode = TfrmRemoteDlg::rmOpen;
        dlg.show();
        ASSERT_TRUE(dlg.OpenSite(0)) << dlg.Ftp()->LastErrorString();
        const QList<QTreeWidgetItem *> shown = dlg.lvMain->findItems(u"caf\\xFF.htm"_s, Qt::MatchExactly);
        ASSERT_EQ(shown.size(), 1) << names(dlg.lvMain).join(u", "_s);
        dlg.lvMain->setCurrentItem(shown[0]);
        EXPECT_EQ(dlg.txtFileName->text(), u"caf\\xFF.htm"_s);
        dlg.butOpenClick();
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << boxes.texts.join(u" | "_s).toStdString();
        EXPECT_EQ(dlg.RemoteFile, u"/www/"_s + kv::DecodeLocalName("caf\xFF.htm"));
        EXPECT_EQ(QFileInfo(dlg.LocalFile).fileName(), u"caf\\xFF.htm"_s);
        EXPECT_EQ(nettest::ReadFile(dlg.LocalFile), "<p>caf\xC3\xA9</p>\n");
    }
    ::unlink(onServer.constData());
}

TEST_F(RemoteDialog, SavesATypedNameAndPicksAFolder)
{
    BoxRecorder boxes; // the "does not exist, create it?" question answered Yes
    QTemporaryDir local;
    const QString copy = local.filePath(u"page.htm"_s);
    nettest::WriteFile(copy, "<p>new</p>\n");
    {
        TfrmRemoteDlg dlg;
        dlg.Mode = TfrmRemoteDlg::rmSave;
        dlg.LocalFile = copy;
        dlg.DefaultExt = u"htm"_s;
        dlg.FileName = u"offered.htm"_s;
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), u"Save"_s);
        EXPECT_EQ(dlg.butOpen->text(), u"&Save"_s);
        EXPECT_TRUE(dlg.butNewFolder->isEnabled());
        EXPECT_EQ(dlg.txtFileName->text(), u"offered.htm"_s);
        ASSERT_TRUE(dlg.OpenSite(0));
        ASSERT_TRUE(dlg.ChangeDir(u"sub"_s));
        dlg.txtFileName->setText(u"fresh"_s);
        dlg.butOpenClick();
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << boxes.texts.join(u" | "_s).toStdString();
        EXPECT_EQ(dlg.RemoteFile, u"/www/sub/fresh.htm"_s);
        EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/sub/fresh.htm"_s)), "<p>new</p>\n");
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].contains(u"This file does not exist."_s));
    }
    {
        TfrmRemoteDlg dlg;
        dlg.Mode = TfrmRemoteDlg::rmDirectory;
        dlg.show();
        ASSERT_TRUE(dlg.OpenSite(0));
        ASSERT_TRUE(dlg.ChangeDir(u"sub"_s));
        dlg.butOpenClick();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.RemoteFile, u"/www/sub"_s);
    }
}

TEST_F(RemoteDialog, WizardProfileAndPropertiesKeepForeignKeys)
{
    BoxRecorder boxes;
    TfrmServerWizard wizard;
    wizard.show();
    QApplication::setActiveWindow(&wizard);
    // The wizard's picture; each page's first box takes the typing.
    const auto *picture = wizard.findChild<QLabel *>(u"imgWizard"_s);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
    wizard.butNextClick();
    EXPECT_EQ(QApplication::focusWidget(), wizard.txtName);
    wizard.butNextClick(); // no name yet
    EXPECT_EQ(boxes.texts.value(0), u"Please enter the name of your server"_s);
    wizard.txtName->setText(u"../evil"_s);
    wizard.txtServer->setText(u"ftp.example.com"_s);
    wizard.butNextClick();
    EXPECT_EQ(wizard.CurrentPage(), TfrmServerWizard::pgServer);
    wizard.txtName->setText(u"My Site"_s);
    wizard.butNextClick();
    EXPECT_EQ(QApplication::focusWidget(), wizard.txtLogin);
    // The Login page lets no one on without a login name and a password, by Next or by Advanced.
    wizard.butNextClick();
    EXPECT_EQ(boxes.texts.last(), u"Please enter your login name"_s);
    wizard.txtLogin->setText(u"jane"_s);
    wizard.butAdvancedClick();
    EXPECT_EQ(boxes.texts.last(), u"Please enter your password"_s);
    EXPECT_EQ(wizard.CurrentPage(), TfrmServerWizard::pgLogin);
    wizard.txtPassword->setText(u"pa ss"_s);
    wizard.butAdvancedClick();
    wizard.txtDirectory->setText(u"/www"_s);
    wizard.spnPort->setValue(2121);
    wizard.butNextClick();
    ASSERT_EQ(wizard.CurrentPage(), TfrmServerWizard::pgFinal);
    ASSERT_TRUE(wizard.Finish());
    EXPECT_EQ(wizard.SiteName, u"My Site"_s);
    const QString file = SiteProfileFile(u"My Site"_s);
    EXPECT_FALSE(QFile::exists(program.filePath(u"evil.kvs"_s)));

    // Another tool adds a key; the properties dialog changes the port and keeps it.
    QByteArray text = nettest::ReadFile(file);
    text.replace("[Internet Site]\n", "[Internet Site]\nColour=blue\n");
    text.replace("[Internet Site]\r\n", "[Internet Site]\r\nColour=blue\r\n");
    nettest::WriteFile(file, text);
    TfrmFTPServer properties;
    properties.SiteGiven = true;
    properties.Site = ReadSiteInfo(file);
    properties.LoadSite();
    EXPECT_EQ(properties.txtPassword->text(), u"pa ss"_s);
    EXPECT_EQ(properties.spnTimeOut->value(), 30);
    properties.spnPort->setValue(2222);
    ASSERT_TRUE(properties.SaveSite());
    EXPECT_TRUE(nettest::ReadFile(file).contains("Colour=blue"));
    const TSiteProfile p = ReadSiteProfile(file);
    EXPECT_EQ(p.Port, 2222);
    EXPECT_EQ(p.Login, u"jane"_s);
    EXPECT_EQ(p.Password, u"pa ss"_s);
    EXPECT_FALSE(nettest::ReadFile(file).contains("pa ss"));
}

TEST_F(RemoteDialog, RemoteSaveKeepsABackupAndReportsAWrongPassword)
{
    BoxRecorder boxes;
    QTemporaryDir local;
    const QString copy = local.filePath(u"index.htm"_s);
    nettest::WriteFile(copy, "<html>edited</html>\n");
    FTP_SITE_INFO site = ReadSites().value(0);
    ASSERT_EQ(site.Server, u"127.0.0.1"_s);
    EXPECT_TRUE(SaveRemoteDocument(nullptr, copy, u"/www/index.htm"_s, site, true))
        << boxes.texts.join(u" | "_s).toStdString();
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm"_s)), "<html>edited</html>\n");
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm.bak"_s)), "<html>live</html>\n");
    const QString log = server.Commands();
    EXPECT_TRUE(log.contains(u"RNFR /www/index.htm, RNTO /www/index.htm.bak, TYPE A"_s)) << log;
    EXPECT_EQ(log.count(u"STOR"_s), 1) << log;
    EXPECT_TRUE(boxes.texts.isEmpty());

    site.Password = u"wrong"_s;
    nettest::WriteFile(copy, "<html>again</html>\n");
    EXPECT_FALSE(SaveRemoteDocument(nullptr, copy, u"/www/index.htm"_s, site, true));
    EXPECT_EQ(boxes.texts.value(boxes.texts.size() - 1),
              u"Couldn't log in.  Please check that the UserName and Password are correct."_s)
        << boxes.texts.join(u" | "_s).toStdString();
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm"_s)), "<html>edited</html>\n");

    boxes.texts.clear();
    site = ReadSites().value(0);
    EXPECT_FALSE(SaveRemoteDocument(nullptr, local.filePath(u"gone.htm"_s), u"/www/index.htm"_s, site, true));
    EXPECT_EQ(boxes.texts, QStringList{u"Could not find file: "_s + local.filePath(u"gone.htm"_s)});
}

// A remote name holding a line break is never sent (the command would end early): the box names
// it and says why, and the live page stays as it was.
TEST_F(RemoteDialog, ARemoteNameWithALineBreakIsToldByNameAndWhy)
{
    BoxRecorder boxes;
    QTemporaryDir local;
    const QString copy = local.filePath(u"index.htm"_s);
    nettest::WriteFile(copy, "<html>edited</html>\n");
    const FTP_SITE_INFO site = ReadSites().value(0);
    EXPECT_FALSE(SaveRemoteDocument(nullptr, copy, u"/www/new\nline.htm"_s, site, true));
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u" | "_s).toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(
        u"/www/new\\nline.htm: a name sent to an FTP server can not hold a line break."_s))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm"_s)), "<html>live</html>\n");
    EXPECT_EQ(QDir(root.filePath(u"www"_s)).entryList(QDir::Files | QDir::Hidden),
              (QStringList{u"index.htm"_s, u"logo.gif"_s, u"notes.txt"_s}));
}

// The document window that owns the remote save form can close while the form waits on the server or
// on a box: the save ends as not done, nothing of the form is read again, and the live page stays.
TEST_F(RemoteDialog, AnOwnerClosedWhileTheRemoteSaveWaitsEndsItQuietly)
{
    struct Case {
        const char *name;
        const char *status; // the form waits on the server with this status; empty: on the box
        bool wrongPassword;
        QByteArray live; // the server's page after
    } cases[] = {
        {"connecting", " Connecting to", false, "<html>live</html>\n"},
        {"uploading", " Uploading", false, "<html>edited</html>\n"},
        {"the log-in failure box", "", true, "<html>live</html>\n"},
    };
    QTemporaryDir local;
    const QString copy = local.filePath(u"index.htm"_s);
    nettest::WriteFile(copy, "<html>edited</html>\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nettest::WriteFile(root.filePath(u"www/index.htm"_s), "<html>live</html>\n");
        QFile::remove(root.filePath(u"www/index.htm.bak"_s));
        FTP_SITE_INFO site = ReadSites().value(0);
        if (c.wrongPassword)
            site.Password = u"wrong"_s;
        auto *owner = new QWidget;
        const QPointer<QWidget> alive(owner);
        bool waited = false;
        ScopedMessageBoxHook boxes([&](const MessageBoxRequest &) {
            if (!*c.status && alive) {
                waited = true;
                delete owner;
            }
            return mrOk;
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *form = alive ? owner->findChild<TfrmUpload *>() : nullptr;
            if (*c.status && form && form->Ftp()->InCall()
                && form->lblFTPStatus->text().startsWith(QString::fromLatin1(c.status))) {
                waited = true;
                delete owner;
            }
        });
        poll.start(0);
        EXPECT_FALSE(SaveRemoteDocument(owner, copy, u"/www/index.htm"_s, site, true));
        poll.stop();
        EXPECT_TRUE(waited);
        EXPECT_TRUE(alive.isNull());
        delete alive.data();
        EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm"_s)), c.live);
    }
}

// Cancel while the dialog asks the server for its folder (Open, Save, or the folder chosen) closes the
// site: the choice ends as Cancel, with nothing taken from a site that is no longer open.
TEST_F(RemoteDialog, CancelWhileTheFolderIsAskedEndsTheChoice)
{
    const struct {
        const char *name;
        TfrmRemoteDlg::TMode mode;
        const char *file;
    } cases[] = {
        {"open", TfrmRemoteDlg::rmOpen, "index.htm"},
        {"save", TfrmRemoteDlg::rmSave, "index.htm"},
        {"folder", TfrmRemoteDlg::rmDirectory, ""},
    };
    BoxRecorder boxes;
    QTemporaryDir local;
    const QString copy = local.filePath(u"page.htm"_s);
    nettest::WriteFile(copy, "<p>new</p>\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmRemoteDlg dlg;
        dlg.Mode = c.mode;
        dlg.LocalFile = copy;
        dlg.show();
        ASSERT_TRUE(dlg.OpenSite(0));
        dlg.txtFileName->setText(QString::fromLatin1(c.file));
        // The engine busy outside a blocking call of the component: the folder asked of the server.
        bool cancelled = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!cancelled && dlg.Ftp()->Engine()->Busy() && !dlg.Ftp()->InCall()) {
                cancelled = true;
                dlg.reject();
            }
        });
        poll.start(0);
        dlg.butOpenClick();
        poll.stop();
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_TRUE(dlg.RemoteFile.isEmpty()) << dlg.RemoteFile.toStdString();
        EXPECT_TRUE(dlg.Site.Server.isEmpty()) << dlg.Site.Server.toStdString();
        EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm"_s)), "<html>live</html>\n");
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u" | "_s).toStdString();
}

// The dialog belongs to its owner, which can go while the dialog waits on the server: the call that
// waited ends without reading the dialog again.
TEST_F(RemoteDialog, AnOwnerClosedWhileTheDialogWaitsOnTheServerEndsItQuietly)
{
    const struct {
        const char *name;
        const char *status; // the dialog waits with this status
        bool engineOnly;    // on the engine alone (the folder asked), not on a call of the component
        bool opened;        // the site is open first, and the wait comes with Open
    } cases[] = {
        {"connecting", "Connecting to Internet Site...", false, false},
        {"asking the folder", "Connected to Internet Site.", true, false},
        {"listing", "Retrieving file list...", false, false},
        {"downloading", "Retrieving file...", false, true},
    };
    BoxRecorder boxes;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *owner = new QWidget;
        const QPointer<QWidget> alive(owner);
        TOwnedWindow<TfrmRemoteDlg> dlg(owner);
        dlg->show();
        if (c.opened) {
            ASSERT_TRUE(dlg->OpenSite(0));
        }
        dlg->txtFileName->setText(u"index.htm"_s);
        bool waited = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!alive || !dlg || dlg->lblStatus->text() != QString::fromLatin1(c.status))
                return;
            TTolvaneFTP *ftp = dlg->Ftp();
            if (c.engineOnly ? ftp->Engine()->Busy() && !ftp->InCall() : ftp->InCall()) {
                waited = true;
                delete owner;
            }
        });
        poll.start(0);
        TfrmRemoteDlg *shown = dlg.get();
        if (c.opened)
            shown->butOpenClick();
        else
            EXPECT_FALSE(shown->OpenSite(0));
        poll.stop();
        EXPECT_TRUE(waited);
        EXPECT_FALSE(dlg);
        delete alive.data();
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u" | "_s).toStdString();
}

// The list shows names only until Details is pressed; the choice is kept for the next dialog. The
// sites are always listed by name: Details waits for an open site, which shows the style kept.
TEST_F(RemoteDialog, TheListStyleIsKeptAndDetailsWaitForASite)
{
    kvtest::ScopedKorvexHome home;
    {
        TfrmRemoteDlg dialog;
        EXPECT_EQ(dialog.ViewStyle(), 2);
        EXPECT_TRUE(dialog.lvMain->isHeaderHidden());
        EXPECT_TRUE(dialog.lvMain->isColumnHidden(3));
        EXPECT_FALSE(dialog.butDetails->isEnabled());
        ASSERT_TRUE(dialog.OpenSite(0));
        ASSERT_TRUE(dialog.butDetails->isEnabled());
        dialog.butDetails->click();
        EXPECT_FALSE(dialog.lvMain->isColumnHidden(3));
    }
    TfrmRemoteDlg again;
    EXPECT_EQ(again.ViewStyle(), 3);
    EXPECT_TRUE(again.lvMain->isHeaderHidden()) << "the site list is names only";
    ASSERT_TRUE(again.OpenSite(0));
    EXPECT_FALSE(again.lvMain->isHeaderHidden());
    EXPECT_EQ(again.lvMain->headerItem()->text(3), u"Modified"_s);
    again.butUpOneClick(); // up from "/www" to "/"
    again.butUpOneClick(); // and back to the sites
    EXPECT_FALSE(again.SiteOpen());
    EXPECT_TRUE(again.lvMain->isHeaderHidden());
    EXPECT_FALSE(again.butDetails->isEnabled());
    again.butList->click();
    EXPECT_EQ(TfrmRemoteDlg().ViewStyle(), 2);
}

// A file that does not come down ends the dialog as Cancel, without a box; so does a save whose
// local file is gone. The connection goes with the dialog.
TEST_F(RemoteDialog, AFailedTransferEndsTheDialogAsCancel)
{
    BoxRecorder boxes;
    {
        TfrmRemoteDlg dlg;
        dlg.show();
        ASSERT_TRUE(dlg.OpenSite(0));
        QFile::remove(root.filePath(u"www/index.htm"_s));
        dlg.txtFileName->setText(u"index.htm"_s);
        dlg.butOpenClick();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_TRUE(dlg.LocalFile.isEmpty());
        EXPECT_FALSE(dlg.Ftp()->IsConnected());
    }
    {
        TfrmRemoteDlg dlg;
        dlg.Mode = TfrmRemoteDlg::rmSave;
        dlg.LocalFile = root.filePath(u"nowhere.htm"_s);
        dlg.show();
        ASSERT_TRUE(dlg.OpenSite(0));
        dlg.txtFileName->setText(u"notes.txt"_s);
        dlg.SetMask(u"*.*"_s);
        dlg.butOpenClick();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u" | "_s).toStdString();
}
