// Remote documents in the running main window: File > Open Remote File brings a file from a real FTP
// server into a tab, Save sends the edited text back with one STOR after renaming the server's copy
// to the backup name, and a failed upload leaves the document modified and the live page in place.

#include "ui/docwindow/docwindow.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "../net/ftpservers.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "net/siteprofiles.h"
#include "net/tolvftp.h"
#include "platform/dialogs.h"
#include "ui/net/remotedlg.h"
#include "ui/net/remotesave.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

enum class Server { Pyftpdlib, PureFtpd };

class RemoteDocuments : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        QDir().mkpath(root.filePath(u"www"_s));
        nettest::WriteFile(root.filePath(u"www/index.htm"_s), live);
        if (GetParam() == Server::PureFtpd) {
            KVTEST_REQUIRE_PROGRAM(ftptest::PrivateServer(u"pure-ftpd"_s), "pure-ftpd, unpacked by scripts/setup.sh");
            KVTEST_REQUIRE_ROOT_FOR_SERVER();
            QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                   QFileDevice::ReadOther | QFileDevice::ExeOther);
            kvtest::runProgram(u"chown"_s, {u"-R"_s, u"ftp:ftp"_s, root.filePath(u"www"_s)});
            ASSERT_TRUE(pure.Start(root.path())) << pure.Output().toStdString();
            port = pure.port;
        } else {
            KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
        }
        RecentFiles().Clear();
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetBackupFiles(true);
        window = std::make_unique<TfrmMain>();
        window->show();
        window->timConfigTimer();
        previousHook = kv::setMessageBoxHook([this](const MessageBoxRequest &r) {
            boxes << r.Text;
            return r.Buttons == mbYesNo ? mrYes : mrOk;
        });
    }
    void TearDown() override
    {
        kv::setMessageBoxHook(previousHook);
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    // The profile of the server under test, made as the wizard makes it.
    void WriteProfile()
    {
        TSiteProfile p;
        p.Name = u"Local"_s;
        p.Server = u"127.0.0.1"_s;
        p.Login = u"user"_s;
        p.Password = u"secret"_s;
        p.Port = port;
        p.Directory = u"/www"_s;
        ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(u"Local"_s), p, true));
    }
    // File > Open Remote File, choosing index.htm of the site's first folder as a person would.
    void OpenIndexRemotely()
    {
        QTimer::singleShot(0, [] {
            auto *dlg = qobject_cast<TfrmRemoteDlg *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            if (dlg->OpenSite(0)) {
                dlg->txtFileName->setText(u"index.htm"_s);
                dlg->butOpenClick();
            }
            if (dlg->isVisible())
                dlg->reject();
        });
        window->mnuFileOpenRemoteClick();
    }
    void TypeAtStart(const QString &text)
    {
        TKVDocument *d = window->MDI()->ActiveDocument();
        d->InsertAt(0, text);
        d->Modified = true;
    }

    const QByteArray live = "<html>live page</html>\n";
    kvtest::ScopedKorvexHome home;
    QTemporaryDir root;
    ftptest::PyFtpd py;
    ftptest::PureFtpd pure;
    quint16 port = 0;
    std::unique_ptr<TfrmMain> window;
    MessageBoxHook previousHook;
    QStringList boxes;
};

// Opens a copy of the live page in local as the remote document /www/index.htm of the server on port.
bool OpenRemoteCopy(TfrmMain &window, const QTemporaryDir &local, const QByteArray &live, quint16 port)
{
    const QString copy = local.filePath(u"index.htm"_s);
    nettest::WriteFile(copy, live);
    FTP_SITE_INFO site;
    site.Server = u"127.0.0.1"_s;
    site.Login = u"user"_s;
    site.Password = u"secret"_s;
    site.Port = port;
    return window.DocWindow()->OpenRemoteFile(copy, u"/www/index.htm"_s, site);
}

// The live page on a pyftpdlib server (each test starts it as it needs it) and the program's
// settings, for the uploads that fail.
class RemoteDocumentFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
        QDir().mkpath(root.filePath(u"www"_s));
        nettest::WriteFile(root.filePath(u"www/index.htm"_s), live);
        RecentFiles().Clear();
        InitialiseApplication({});
        initialised = true;
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetBackupFiles(true);
    }
    void TearDown() override
    {
        if (!initialised)
            return;
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }

    const QByteArray live = "<html>live page</html>\n";
    kvtest::ScopedKorvexHome home;
    QTemporaryDir root;
    ftptest::PyFtpd server;
    bool initialised = false;
};

} // namespace

TEST_P(RemoteDocuments, OpenEditAndSaveWithBackupSendsOneStor)
{
    if (GetParam() == Server::Pyftpdlib) {
        ASSERT_TRUE(py.Start(root.path())) << py.Output().toStdString();
        port = py.port;
    }
    WriteProfile();
    OpenIndexRemotely();
    TKVDocument *d = window->MDI()->ActiveDocument();
    ASSERT_NE(d, nullptr) << boxes.join(u" | "_s).toStdString();
    ASSERT_TRUE(d->IsRemote);
    EXPECT_EQ(d->RemoteName, u"/www/index.htm"_s);
    EXPECT_EQ(d->GetText(), QString::fromUtf8(live));
    EXPECT_FALSE(d->Modified);
    EXPECT_EQ(window->findChild<QTabBar *>(u"tabDocuments"_s)->tabText(0).remove(u'&'), u"index.htm"_s);

    TypeAtStart(u"<!-- edited -->"_s);
    window->mnuFileSaveClick();
    EXPECT_FALSE(d->Modified) << boxes.join(u" | "_s).toStdString();
    const QByteArray stored = nettest::ReadFile(root.filePath(u"www/index.htm"_s));
    EXPECT_EQ(stored, nettest::ReadFile(d->FileName));
    EXPECT_EQ(stored, "<!-- edited -->" + live);
    EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm.bak"_s)), live);
    if (GetParam() == Server::Pyftpdlib) {
        const QString log = py.Commands();
        EXPECT_TRUE(log.contains(u"RNFR /www/index.htm, RNTO /www/index.htm.bak, TYPE A, PORT, STOR /www/index.htm"_s))
            << log;
        EXPECT_EQ(log.count(u"STOR"_s), 1) << log;
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u" | "_s).toStdString();
}

// pyftpdlib cuts the session once a transfer has moved 2,000 bytes: the upload fails after the
// rename, the backup goes back under the live name and the edits stay in the modified document.
TEST_F(RemoteDocumentFailure, AFailedUploadKeepsTheLivePageAndTheEdits)
{
    ASSERT_TRUE(server.Start(root.path(), 2000)) << server.Output().toStdString();
    QStringList boxes;
    const MessageBoxHook previous = kv::setMessageBoxHook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return mrOk;
    });
    {
        TfrmMain window;
        window.show();
        window.timConfigTimer();
        QTemporaryDir local;
        ASSERT_TRUE(OpenRemoteCopy(window, local, live, server.port));
        TKVDocument *d = window.MDI()->ActiveDocument();
        QString big;
        for (int i = 0; i < 500; ++i)
            big += u"<p>edited line %1</p>\n"_s.arg(i);
        d->InsertAt(0, big);
        d->Modified = true;
        EXPECT_FALSE(window.DocWindow()->Save());
        EXPECT_TRUE(d->Modified);
        EXPECT_EQ(nettest::ReadFile(root.filePath(u"www/index.htm"_s)), live);
        EXPECT_FALSE(QFile::exists(root.filePath(u"www/index.htm.bak"_s)));
        EXPECT_FALSE(boxes.isEmpty());
        d->Modified = false;
    }
    kv::setMessageBoxHook(previous);
}

// The document can be closed while its upload waits on the server (by an automation call): the save
// ends as not done, and the closed document is not written to.
TEST_F(RemoteDocumentFailure, ADocumentClosedWhileItsUploadWaitsIsLeftAlone)
{
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    const MessageBoxHook previous = kv::setMessageBoxHook([](const MessageBoxRequest &r) {
        return r.Buttons == mbYesNoCancel ? mrNo : mrOk;
    });
    {
        TfrmMain window;
        window.show();
        window.timConfigTimer();
        QTemporaryDir local;
        ASSERT_TRUE(OpenRemoteCopy(window, local, live, server.port));
        TKVDocument *d = window.MDI()->ActiveDocument();
        d->InsertAt(0, u"<!-- edited -->"_s);
        d->Modified = true;
        bool closed = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *form = window.findChild<TfrmUpload *>();
            if (form && form->Ftp()->InCall() && form->lblFTPStatus->text().startsWith(u" Uploading"_s)) {
                poll.stop();
                closed = window.MDI()->CloseActiveDocument();
            }
        });
        poll.start(0);
        EXPECT_FALSE(window.DocWindow()->Save());
        poll.stop();
        EXPECT_TRUE(closed);
        EXPECT_EQ(window.MDI()->DocumentCount(), 0);
    }
    kv::setMessageBoxHook(previous);
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteDocuments, ::testing::Values(Server::Pyftpdlib, Server::PureFtpd),
                         [](const auto &info) { return info.param == Server::PureFtpd ? "PureFtpd" : "Pyftpdlib"; });
