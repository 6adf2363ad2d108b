#pragma once
// TStarFtp: the asynchronous FTP engine.
//
// The engine's own socket is the control connection; two more sockets carry the data channel, which
// is always opened in active mode (PORT). Every operation sends its first command and returns; the
// replies drive a state machine, and when an operation is over the engine posts itself the done
// message (WM_USER+4), whose handler fires the operation's event. Only TTolvaneFTP drives it.

#include "net/ftplist.h"
#include "net/starsock.h"

#include <QElapsedTimer>
#include <QStringList>

#include <memory>

class QFile;
class QFileDevice;
class QTimer;
class QEventLoop;

enum TTransferType : int { BinaryTransfer = 0, AsciiTransfer = 1 };
using TransferType = TTransferType;
inline constexpr TTransferType ttBinaryTransfer = BinaryTransfer, ttAsciiTransfer = AsciiTransfer;

enum tFtpError : int {
    errNone = 0,
    errWInsockNotInitialized,
    errNetworkDown,
    errInvalidAddress,
    errInternalError,
    errGeneralWinsockError,
    errConnAborted,
    errConnReset,
    errConnectTimeOut,
    errOutofSockets,
    errNetworkUnreachable,
    errAddressNotAvailable,
    errConnectionRefused,
    errProtocolError,
    errCanceled,
    errUnknown,
    errAddressResolutionError,
    errPrematureDisconnect,
    errHostUnreachable,
    errNoServer,
    errBadURL,
    errFileOpen,
    errFileWrite,
    errFileRead,
    errFileNotFound,
    errTimeOut,
    errServerDown,
    errAccessDenied,
    errDataError,
    errAbortion,
    errUserName,
    errPassword,
    errAccount,
    errServerDisconnected,
    errPermissionDenied,
    errAlreadyBusy,
};
using FtpError = tFtpError;
using FtpInfo = int;
using tFtpInfo = int;

enum TFtpInfoNeeded : int { niServer = 0, niUser = 1, niPassword = 2, niAccount = 3 };

// The control-connection error of a Windows Sockets code (10061 gives errConnectionRefused).
tFtpError FtpErrorFromSocketError(int wsaCode);

// The server family of a SYST reply.
FTPServerType ServerTypeFromSystReply(const QString &reply);

class TStarFtp : public TStarSocket {
    Q_OBJECT
public:
    using TFtpInfoEvent = std::function<void(QObject *sender, FtpInfo info, const QString &addInfo)>;
    using TFtpErrorEvent = std::function<void(QObject *sender, FtpError error, const QString &addInfo)>;
    using TFtpInfoNeededEvent = std::function<void(QObject *sender, TFtpInfoNeeded need, QString &value)>;
    using TNotify = std::function<void(QObject *sender)>;

    explicit TStarFtp(QObject *parent = nullptr);
    ~TStarFtp() override;

    // Properties.
    QString FtpServer() const { return m_address.isEmpty() ? m_host : m_address; }
    void SetFtpServer(const QString &server);
    quint16 FtpPort = 21;
    QString UserName, UserPassword, UserAccount;
    QString LocalFile, RemoteFile;
    TTransferType TransferMode = BinaryTransfer;
    QString Filter;
    QString InitialDirectory;
    FTPServerType ServerType = ftpstDefault;
    int TimeOutConnect = 0;
    // Milliseconds a running operation may go without any traffic on the control or the data
    // connection before it fails with errTimeOut and the connection is closed; 0: no limit.
    int ReplyTimeOut = 120000;
    QString PWD();
    bool GetWinsockStarted() const { return WinsockStarted(); }
    void SetWinsockStarted(bool start);
    static QString Version() { return QStringLiteral("TolvaneFtp 1.2.0"); }
    bool Success() const { return m_success; }

    TFtpInfoEvent OnFtpInfo;
    TFtpErrorEvent OnFtpError;
    TFtpInfoNeededEvent OnFtpNeedInfo;
    TNotify OnFtpReady, OnLoggedIn, OnDirectoryChanged, OnDirectoryCreated, OnDirectoryDeleted, OnFileDeleted,
        OnFileReceived, OnFileStored, OnListingDone, OnFileRenamed, OnCommandIssued, OnFtpQuit;

    // Operations: each returns at once; the outcome comes through the events.
    void Login();
    void ChangeDir(const QString &dir);
    void MakeDir(const QString &dir);
    void RemoveDir(const QString &dir);
    void DeleteFile(const QString &name);
    // The transfers of LocalFile and RemoteFile. With a descriptor (an open file of the caller's,
    // which may be closed once the call returns), the engine reads or writes a copy of it instead of
    // opening LocalFile, which then only names the file in messages: a download writes into it from
    // its start (on failure what came stays in it, for the caller to remove), an upload sends it
    // from its start.
    void GetFile(int descriptor = -1);
    void PutFile(int descriptor = -1);
    void List();
    void RenameFile(const QString &oldName, const QString &newName);
    void SendCommand(const QString &text);
    void Noop();
    void Abort();
    void CloseConnection();

    // Read-only state.
    bool Busy() const { return m_busy; }
    bool IsConnected() const { return m_ftpConnected; }
    int State() const { return m_state; }
    tFtpError ErrorCode() const { return m_error; }
    bool ReceivingListing() const { return m_receivingListing; }
    qint64 BytesTransferred() const { return m_bytes; }
    qint64 ElapsedTime() const { return m_elapsed; }
    const QStringList &RawListing() const { return m_raw; }
    const QStringList &FileList() const { return m_files; }
    const QStringList &DirList() const { return m_dirs; }
    const QStringList &LinkList() const { return m_links; }
    // The names of the last listing that are no plain names ("../x", "a/b", "/etc/passwd", control
    // characters; "." and ".." only when not listed as folders): in none of the lists above.
    const QStringList &RefusedList() const { return m_refused; }
    // The local socket error behind the last reported error.
    int LastSocketError() const { return m_lastSocketError; }
    // The name behind the last refused operation: a name holding CR, LF or NUL, which would end its
    // command early and start another one, is never sent (empty for a password or an account).
    const QString &RefusedName() const { return m_refusedName; }
    // The PORT argument for a listening socket bound to address and port ("127,0,0,1,4,1").
    static QString PortArgument(const QString &address, quint16 port);
    TFtpListParser &Parser() { return m_parser; }

private:
    // What the engine waits for; the numbers are the ones State() reports.
    enum FtpState : int {
        fsGreeting = 0, fsUser = 1, fsPassword = 2, fsAccount = 3, fsSyst = 5, fsInitialDir = 6,
        fsListPwd = 7, fsListType = 8, fsListPort = 10, fsListing = 12,
        fsGetType = 20, fsGetPort = 21, fsReceiving = 22,
        fsPutType = 30, fsPutPort = 31, fsSending = 32,
        fsRenameFrom = 40, fsRenameTo = 41, fsCommand = 50, fsQuit = 60, fsIdle = 100,
    };
    enum class DataHook { None, Listing, Download, Upload };
    enum class ReplyHandler { StateMachine, Pwd };

    bool StartOperation(int code, const QStringList &names = {});
    void SendLine(const QString &line, FtpState newState);
    void SetState(FtpState state);
    bool SendAll(TStarSocket *socket, const char *data, int length, bool urgent = false);
    bool CheckSocketError();
    void Error(tFtpError code, const QString &addInfo = QStringLiteral("Error"));
    void Fail(tFtpError code);
    void RefuseLine(const QString &line, FtpState newState);
    void Fatal(tFtpError code);
    void Info(FtpInfo info, const QString &addInfo = QString());
    void End();
    void SetBusy(bool busy);
    void ConnectNow();
    void LookupDone() override;

    void ControlConnected(qintptr lParam);
    void ControlRead();
    void ControlClosed();
    void HandleLine(const QString &line);
    void StateMachine(const QString &line);
    void PwdHandler(const QString &line);

    bool MakePortArgument(QString &argument);
    void HookData(DataHook hook);
    void OpenDataPort(QChar replyClass, DataHook hook, FtpState next);
    void SetTypeThenOpenDataPort(char type, FtpState typeState, DataHook hook, FtpState portState);
    void TypeReplied(QChar replyClass);
    void CloseData();
    bool AcceptData();
    void DataAccept();
    void DownloadReader();
    void ListingReader();
    void ListingLine(const QString &line);
    void ListingClose();
    void TransferClose();
    void UploadAccept();
    void UploadSend();
    void UploadFailed(tFtpError code);
    void UploadBroken();
    void WaitForDataConnection();
    void DataConnectionMissing();
    void SendAbortSequence();
    void SendUrgentAbort();
    void SendNow(const QString &line, FtpState newState);
    void SendDeferred();
    void SettleTimedOut();
    void Activity();
    void CheckActivity();
    void FailForReply(const QString &code);
    void FinishDownload();
    void DiscardLocalFile();

    bool HandleMessage(unsigned msg, quintptr wParam, qintptr lParam, qintptr &result);

    QString m_host, m_address;
    bool m_busy = false;
    bool m_ftpConnected = false;
    int m_op = 0;
    FtpState m_state = fsIdle;
    tFtpError m_error = errNone;
    bool m_fatalStop = false;
    bool m_success = true;
    ReplyHandler m_handler = ReplyHandler::StateMachine;
    bool m_multiLine = false;
    QString m_multiCode;
    QByteArray m_ctlPartial, m_listPartial;
    bool m_listSkipping = false; // the rest of an overlong listing line is being dropped
    QStringList m_raw, m_files, m_dirs, m_links, m_refused;
    qint64 m_bytes = 0;
    qint64 m_elapsed = 0;
    QElapsedTimer m_start;
    bool m_dataDone = false, m_replyDone = false, m_transferring = false, m_abortingTransfer = false,
         m_listingClosed = false, m_receivingListing = false;
    // A QSaveFile on LocalFile, or a QFile on a copy of the caller's descriptor (m_downloadToDescriptor).
    std::unique_ptr<QFileDevice> m_download;
    bool m_downloadToDescriptor = false;
    std::unique_ptr<QFile> m_upload;
    qint64 m_announcedSize = -1;
    qint64 m_uploadSize = 0;
    qint64 m_readBytes = 0; // upload: bytes read from the local file so far
    QByteArray m_chunk;
    bool m_heldCr = false;    // ASCII download: a CR ended the last block
    bool m_lastWasCr = false; // ASCII upload: the last byte sent was a CR
    qsizetype m_chunkSent = 0;
    QString m_renameTo;
    QByteArray m_buffer;
    QByteArray m_downloadBuffer;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_dataWaitTimer = nullptr; // the final reply has come, the data connection has not
    quintptr m_dataWaitSerial = 0;
    bool m_inReply = false;
    bool m_loggingIn = false;
    quintptr m_serial = 0;     // numbers the operations; a done notice names its operation
    quintptr m_doneSerial = 0;
    int m_pendingReplies = 0;
    // The first command of an operation waits while replies to an aborted one are still owed, until
    // they have come, or the marker sent when they are slow has been answered.
    QString m_deferredLine;
    FtpState m_deferredState = fsIdle;
    bool m_deferred = false;
    QTimer *m_settleTimer = nullptr;
    // An ABOR was sent and not all replies owed up to it have come.
    bool m_settlingAbort = false;
    // A SYST went out behind owed replies that were slow to come: its 215 reply marks the end of
    // them, however late they are and whether or not they come at all.
    bool m_syncing = false;
    // The reply before this one was a preliminary (1xx) one.
    bool m_preliminarySeen = false;
    QTimer *m_urgentAbortTimer = nullptr;
    bool m_uploadBroken = false; // the upload's data connection broke; its reply is awaited
    bool m_storAccepted = false; // the preliminary reply to STOR has come: the file may go
    QTimer *m_activityTimer = nullptr;
    QElapsedTimer m_lastActivity;
    int m_skipReplies = 0;
    int m_lastSocketError = 0;
    QString m_refusedName;
    QString m_pwd;
    // The representation type the server has confirmed for this session ('A', 'I'; 0: not known),
    // and the one asked for by the TYPE command awaiting its reply.
    char m_typeOnServer = 0;
    char m_typeAsked = 0;
    QString m_controlPeer;
    DataHook m_hook = DataHook::None;
    QEventLoop *m_pwdLoop = nullptr;
    TStarSocket *m_listen = nullptr;
    TStarSocket *m_data = nullptr;
    TFtpListParser m_parser;
};
