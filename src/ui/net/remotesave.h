#pragma once
// The remote save form: saves a document that was opened from an FTP server back to that server.
//
// The document window writes the document to its local working copy and calls SaveRemoteDocument
// with the copy, the remote name and the site the document came from. The form (stay on top, not
// modal) connects with its own FTP component, shows what it does in its status line and stores the
// copy in ASCII mode with one STOR. With backup, the server's copy is renamed to remote + ".bak"
// first and put back when the upload fails, so the live page never disappears.

#include "net/siteprofiles.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class TTolvaneFTP;

// The form's message for an FTP error code; empty for codes it does not report.
QString UploadErrorText(int code, const QString &server, const QString &localFile, const QString &remoteFile);
// The help context of an FTP error code's box: the log-in failures (30 and 31) have a Help button
// that opens the page on a site's details; 0 for the other codes.
inline constexpr int kFtpLoginHelpContext = 309;
inline int FtpErrorHelpContext(int code)
{
    return code == 30 || code == 31 ? kFtpLoginHelpContext : 0;
}

class TfrmUpload : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUpload(QWidget *parent = nullptr);
    ~TfrmUpload() override;

    bool SingleDocument = true;
    QString LocalFileName;
    QString RemoteFileName;
    FTP_SITE_INFO ServerDetails;

    bool ConnectFinished = false;
    bool ConnectSucceeded = false;
    bool Cancelled() const { return m_cancelled; }

    // Connects to the server of ServerDetails (the connection step); the flags above tell the end.
    void Connect();
    // Stores the document; True when the server has it. With backup the server copy is kept as
    // RemoteFileName + ".bak" during the upload and restored when the upload fails.
    bool UploadSingleFile(bool backup);
    void butCancelClick();

    TTolvaneFTP *Ftp() const { return m_ftp.get(); }
    QLabel *lblFTPStatus;
    QPushButton *butCancel;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void Status(const QString &text);
    void ctlFTPFtpError(int code);

    // Shared with the call that waits on the server, so that the connection outlives a form freed
    // meanwhile (its owner closed) until that call has unwound.
    std::shared_ptr<TTolvaneFTP> m_ftp;
    bool m_cancelled = false;
};

// The whole save as the document window runs it: True when the document reached the server (the
// document may then be marked clean). Errors are shown to the user. Events run while it waits, so
// the names and the site are copies: the document they came from may be closed meanwhile.
bool SaveRemoteDocument(QWidget *parent, QString localFile, QString remoteFile, FTP_SITE_INFO site, bool backup);
