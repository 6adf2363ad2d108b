#pragma once
// TTolvaneFTP: the FTP component the rest of the program uses.
//
// Each blocking operation starts one operation of its TStarFtp engine and runs a nested event loop
// until the engine reports the operation's end or a failure, so the interface, timers and other
// sockets keep running inside the call. One call runs at a time per instance: a second call made from
// an event during the wait is refused (False, LastError errAlreadyBusy) and leaves the first alone.

#include "net/ftp.h"

#include <QObject>

class QEventLoop;

class TTolvaneFTP : public QObject {
    Q_OBJECT
public:
    using TMyFtpInfoEvent = std::function<void(QObject *sender, tFtpInfo info, const QString &addInfo)>;
    using TMyFtpErrorEvent = std::function<void(QObject *sender, tFtpError error, const QString &addInfo)>;
    using TMyNeedInfoEvent = std::function<void(QObject *sender, TFtpInfoNeeded need, QString &value)>;

    explicit TTolvaneFTP(QObject *parent = nullptr);
    ~TTolvaneFTP() override;

    // Properties.
    tFtpError LastError() const { return m_lastError; }
    QString LastErrorString() const;
    int LastWSAError() const { return m_lastWSAError; }
    QString LastWSAErrorString() const { return WSAErrorName(m_lastWSAError); }
    bool WinsockStarted() const { return m_ftp->GetWinsockStarted(); }
    void SetWinsockStarted(bool start) { m_ftp->SetWinsockStarted(start); }
    QString PWD() { return m_ftp->PWD(); }
    QString CurrentDirectory() { return m_ftp->PWD(); }
    QString Server() const { return m_ftp->FtpServer(); }
    void SetServer(const QString &server) { m_ftp->SetFtpServer(server); }
    QString UserName() const { return m_ftp->UserName; }
    void SetUserName(const QString &name) { m_ftp->UserName = name; }
    QString UserPassword() const { return m_ftp->UserPassword; }
    void SetUserPassword(const QString &password) { m_ftp->UserPassword = password; }
    int Port() const { return m_ftp->FtpPort; }
    void SetPort(int port) { m_ftp->FtpPort = static_cast<quint16>(port); }
    int TimeOut() const { return m_ftp->TimeOutConnect; }
    void SetTimeOut(int milliseconds) { m_ftp->TimeOutConnect = milliseconds; }
    // Milliseconds an operation may go without traffic after log-in (0: no limit).
    int ReplyTimeOut() const { return m_ftp->ReplyTimeOut; }
    void SetReplyTimeOut(int milliseconds) { m_ftp->ReplyTimeOut = milliseconds; }
    tFTPServerType ServerType() const;
    QString LocalFile() const { return m_ftp->LocalFile; }
    void SetLocalFile(const QString &file) { m_ftp->LocalFile = file; }
    QString RemoteFile() const { return m_ftp->RemoteFile; }
    void SetRemoteFile(const QString &file) { m_ftp->RemoteFile = file; }
    TransferType TransferMode() const { return m_ftp->TransferMode; }
    void SetTransferMode(TransferType mode) { m_ftp->TransferMode = mode; }
    QString Filter() const { return m_ftp->Filter; }
    void SetFilter(const QString &filter) { m_ftp->Filter = filter; }

    TMyFtpInfoEvent OnFtpInfo;
    TMyFtpErrorEvent OnFtpError;
    TMyFtpErrorEvent OnFtpDebugError;
    TMyNeedInfoEvent OnNeedInfo;

    // Blocking operations: True on success. The names an operation still needs after its first wait
    // are copies of its own, so that the caller's fields may go while it waits.
    bool Connect();
    bool ChangeDir(const QString &path);
    bool MakeDir(const QString &name);
    bool RemoveDir(const QString &name);
    bool DeleteFile(const QString &name);
    bool Rename(const QString &oldName, const QString &newName);
    bool Get(const QString &local, const QString &remote);
    bool Put(const QString &local, const QString &remote);
    bool Put();
    // The same through an open file of the caller's (TStarFtp::GetFile, PutFile): a download is
    // written into it from its start, an upload sends it from its start; no name is opened.
    // shownLocal names it in messages and events (LocalFile).
    bool Get(int descriptor, const QString &remote, const QString &shownLocal = {});
    bool Put(int descriptor, const QString &remote, const QString &shownLocal = {});
    bool List();
    bool SendCommand(const QString &text);
    bool Chmod(const QString &name, const QString &mode);
    bool RemoteDirExists(QString mask);
    bool RemoteFileExists(QString mask);

    // Immediate operations.
    void Disconnect() { m_ftp->CloseConnection(); }
    void Abort();
    void Noop() { m_ftp->Noop(); }
    QStringList GetRawListing() const { return m_ftp->RawListing(); }
    QStringList GetFileList() const { return m_ftp->FileList(); }
    QStringList GetDirList() const { return m_ftp->DirList(); }
    // The names of the last listing that were refused as no plain names (TStarFtp::RefusedList).
    QStringList GetRefusedList() const { return m_ftp->RefusedList(); }
    bool ParseListingLine(tFTPServerType serverType, const QString &line, int &kind, QString &group, QString &owner,
                          QString &permissions, QString &date, QString &size, QString &name);
    bool IsReceivingListing() const { return m_ftp->ReceivingListing(); }
    qint64 GetBytesTransferred() const { return m_ftp->BytesTransferred(); }
    qint64 GetElapsedTime() const { return m_ftp->ElapsedTime(); }
    bool IsConnected() const { return m_ftp->IsConnected(); }
    // True while a blocking call of this instance waits.
    bool InCall() const { return m_inCall; }

    TStarFtp *Engine() const { return m_ftp; }

private:
    enum DoneFlag { dLoggedIn, dDirChanged, dDirCreated, dDirDeleted, dFileReceived, dFileStored, dFileRenamed,
                    dFileDeleted, dListingDone, dCommandIssued, dCount };

    bool RemoteEntryExists(const QString &path, bool directory);
    bool Run(DoneFlag flag, const std::function<void()> &start);
    void OperationDone(DoneFlag flag);
    void ScheduleCheck();
    void CheckDone(int stage);

    TStarFtp *m_ftp;
    tFtpError m_lastError = errNone;
    QString m_errorText;
    QString m_refusedName; // the name of a command the engine refused to send
    int m_lastWSAError = 0;
    bool m_failure = false;
    bool m_done[dCount] = {};
    bool m_loggedIn = false;
    bool m_suppressErrors = false;
    bool m_inCall = false;
    bool m_checkQueued = false;
    DoneFlag m_waiting = dLoggedIn;
    QEventLoop *m_loop = nullptr;
    TFtpListParser m_parser;
};
