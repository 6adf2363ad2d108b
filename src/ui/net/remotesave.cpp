#include "ui/net/remotesave.h"

#include "net/tolvftp.h"
#include "net/transfers.h"
#include "platform/dialogs.h"
#include "ui/common/ownedwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QString UploadErrorText(int code, const QString &server, const QString &localFile, const QString &remoteFile)
{
    switch (code) {
    case 1:
        return u"Korvex could not initialize the winsock interface.\r\nPlease make sure that your system is configured for Internet access."_s;
    case 2: case 10: case 11: case 18:
        return u"Korvex could not connect to the Internet.\r\nPlease make sure that you have established a connection to the Internet."_s;
    case 4: case 5: case 15:
        return u"Korvex has encountered an unexpected error."_s;
    case 6: case 7: case 17: case 33:
        return u"The connection was unexpectedly closed by the Internet Site."_s;
    case 8:
        return u"The connection attempt to the Internet Site has timed out."_s;
    case 9:
        return u"The winsock is out of sockets. Please close another winsock application before trying again."_s;
    case 12:
        return u"The Internet Site has refused the connection.\r\nPlease make sure that you have entered the correct details for this Internet Site."_s;
    case 13:
        return u"Korvex received an unexpected response from the Internet Site."_s;
    case 16:
        return u"Korvex could not find the Internet Site "_s + server +
               u".\r\nPlease check that you have entered the correct details."_s;
    case 19:
        return u"Korvex does not have an Internet Site name to connect to. Please make that you have entered an Internet Site name."_s;
    case 21:
        return u"Korvex could not open the file "_s + localFile + u"because it is already open or in use by another program."_s;
    case 22:
        return u"Korvex could not write to the file "_s + localFile + u'.';
    case 23:
        return u"Korvex could not read from the file "_s + localFile + u'.';
    case 24:
        return u"Korvex could not find the file "_s + remoteFile + u"on the Internet Site."_s;
    case 26:
        return u"Korvex cannot connect to the Internet Site because it appears to be down."_s;
    case 28:
        return u"Korvex has encountered an error while transferring data."_s;
    case 30: case 31:
        return u"Korvex couldn't log in to your Internet Site because either the User Name was not valid for this Site or the Password was incorrect for this User Name.\r\nPlease check that you have entered your User Name and Password correctly."_s;
    case 34:
        return u"Korvex has been denied permission by the Internet Site"_s;
    case 35:
        return u"Korvex is already busy with this Internet Site"_s;
    default:
        return QString();
    }
}

TfrmUpload::TfrmUpload(QWidget *parent) : QDialog(parent), m_ftp(std::make_shared<TTolvaneFTP>())
{
    setObjectName(u"frmUpload"_s);
    setWindowTitle(u"Uploading Files to Web Server"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"FTP Status:"_s, this));
    lblFTPStatus = new QLabel(this);
    lblFTPStatus->setObjectName(u"lblFTPStatus"_s);
    lblFTPStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblFTPStatus->setMinimumWidth(360);
    layout->addWidget(lblFTPStatus);
    butCancel = new QPushButton(u"&Cancel"_s, this);
    butCancel->setObjectName(u"butCancel"_s);
    layout->addWidget(butCancel, 0, Qt::AlignRight);
    connect(butCancel, &QPushButton::clicked, this, &TfrmUpload::butCancelClick);
    // A fixed dialog border, centred on the screen (the owner's), not over the owner.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    m_ftp->SetPort(21);
    m_ftp->SetTimeOut(0);
    m_ftp->OnFtpError = [this](QObject *, tFtpError error, const QString &) { ctlFTPFtpError(error); };
}

TfrmUpload::~TfrmUpload()
{
    // A call still waiting on the server ends on its own and reads nothing of this form.
    m_ftp->OnFtpError = nullptr;
    if (m_ftp->IsConnected() && !m_ftp->InCall())
        m_ftp->Disconnect();
}

void TfrmUpload::Status(const QString &text)
{
    lblFTPStatus->setText(u' ' + text);
}

void TfrmUpload::ctlFTPFtpError(int code)
{
    if (m_cancelled)
        return;
    const QString text = UploadErrorText(code, ServerDetails.Server, LocalFileName, RemoteFileName);
    if (text.isEmpty())
        return;
    if (code == 34 || code == 35)
        ShowMessage(text);
    else
        MessageDlg(text, mtError, mbOK, FtpErrorHelpContext(code));
}

void TfrmUpload::Connect()
{
    // The form can be freed while the server or a box is waited for (its owner closed): then the
    // call ends without reading the form again.
    const QPointer<TfrmUpload> self(this);
    const std::shared_ptr<TTolvaneFTP> ftp = m_ftp;
    ftp->SetServer(ServerDetails.Server);
    ftp->SetUserName(ServerDetails.Login);
    ftp->SetUserPassword(ServerDetails.Password);
    ftp->SetPort(ServerDetails.Port);
    ftp->SetTimeOut(ServerDetails.TimeOut);
    Status(u"Connecting to "_s + ServerDetails.Server);
    const bool ok = ftp->Connect() && ftp->LastError() == errNone;
    if (!self)
        return;
    if (!ok && !m_cancelled) {
        const int error = ftp->LastError();
        MessageDlg(error == errUserName || error == errPassword
                       ? u"Couldn't log in.  Please check that the UserName and Password are correct."_s
                       : u"Couldn't connect to WebServer."_s,
                   mtInformation, mbOK);
        if (!self)
            return;
    }
    ConnectFinished = true;
    ConnectSucceeded = ok && !m_cancelled;
    if (!ConnectSucceeded)
        setResult(QDialog::Rejected);
}

bool TfrmUpload::UploadSingleFile(bool backup)
{
    if (!SingleDocument || !ConnectSucceeded || m_cancelled)
        return false;
    Status(u"Uploading "_s + RemoteFileName + u"..."_s);
    // As in Connect: a form freed while the server is waited for is not read again, and the
    // transfer (with its backup put back on failure) runs to its end on the connection and the
    // names kept here, never on the form's own fields.
    const QPointer<TfrmUpload> self(this);
    const std::shared_ptr<TTolvaneFTP> ftp = m_ftp;
    const QString localFile = LocalFileName;
    const QString remoteFile = RemoteFileName;
    TFtpTransfers transfers(*ftp);
    QString error;
    // Errors of the transfer are reported once, below, not also by the error table.
    const auto onError = std::exchange(ftp->OnFtpError, nullptr);
    const bool ok = transfers.SaveRemoteFile(localFile, remoteFile, backup, &error);
    if (!self)
        return false;
    ftp->OnFtpError = onError;
    // A failed upload is never called completed: the status keeps what was tried while the box
    // says what went wrong.
    if (ok)
        Status(u"Upload Completed."_s);
    const bool stored = ok && !m_cancelled;
    if (!ok && !m_cancelled) {
        const QFileInfo local(localFile);
        if (!local.isFile())
            ShowMessage(u"Could not find file: "_s + local.absoluteFilePath());
        else
            MessageDlg(u"An error has occurred uploading the files to your Web server."_s +
                           (error.isEmpty() ? QString() : u"\r\n"_s + error),
                       mtError, mbOK);
    }
    return stored;
}

void TfrmUpload::butCancelClick()
{
    m_cancelled = true;
    m_ftp->Abort();
    if (m_ftp->IsConnected())
        m_ftp->Disconnect();
    Status(u"Connection to Web Server cancelled."_s);
    const QPointer<TfrmUpload> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    setResult(QDialog::Rejected);
    hide();
}

void TfrmUpload::reject()
{
    butCancelClick();
}

void TfrmUpload::closeEvent(QCloseEvent *event)
{
    if (m_ftp->IsConnected() && !m_ftp->InCall())
        m_ftp->Disconnect();
    QDialog::closeEvent(event);
}

bool SaveRemoteDocument(QWidget *parent, QString localFile, QString remoteFile, FTP_SITE_INFO site, bool backup)
{
    // The names and the site are taken as copies: they are the document's, and the document can be
    // closed while the form waits.
    TOwnedWindow<TfrmUpload> form(parent);
    form->setWindowTitle(u"Saving Remote Document..."_s);
    form->SingleDocument = true;
    form->LocalFileName = localFile;
    form->RemoteFileName = remoteFile;
    form->ServerDetails = site;
    form->show();
    QCoreApplication::processEvents();
    // A working copy that is gone is reported before anything is sent.
    if (!QFileInfo(localFile).isFile()) {
        ShowMessage(u"Could not find file: "_s + QFileInfo(localFile).absoluteFilePath());
        return false;
    }
    // The form belongs to its owner: should the owner go while the form waits on the server, nothing
    // more is done.
    if (!form)
        return false;
    form->Connect();
    if (!form || !form->ConnectSucceeded)
        return false;
    return form->UploadSingleFile(backup);
}
