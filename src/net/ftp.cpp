#include "net/ftp.h"

#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include "platform/localname.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFtp, "korvex.net.ftp", QtWarningMsg)

namespace {

constexpr unsigned kQuitMessage = WM_USER + 2;
constexpr unsigned kDoneMessage = WM_USER + 4;
constexpr int kBlockSize = 8096;
// A download reads up to this much with one call and hands it on in blocks of kBlockSize, so that
// progress reports stay per block while the number of system calls drops.
constexpr int kDownloadReadSize = 8 * kBlockSize;
// A reply or listing line longer than this is no FTP any more.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
// How long the data connection may keep us waiting once the server has sent the final reply of a
// transfer; a server that never connects would otherwise hold the operation for good.
constexpr int kDataConnectionWaitMs = 5000;
// How long replies still owed to an aborted operation are waited for before a SYST goes out as a
// marker: a server may answer nothing at all to an ABOR, and a busy one answers late. Replies are
// never dropped on a timer alone, since a late one would then answer the next command.
constexpr int kSettleMs = 1500;
// The reply to the marker; no other command of an operation that can be aborted is answered so.
const QLatin1StringView kMarkerReply("215");
// ABOR goes out as a plain command line first; when it is still unanswered after this long, it is
// sent again behind the Telnet interrupt and the urgent Data Mark, for servers that only look at the
// control connection during a transfer when urgent data arrives. (Some servers answer nothing to
// the urgent form, which is why it is not the first choice.)
constexpr int kUrgentAbortAfterMs = 1000;
// How long the server's reply is waited for once the data connection of an upload has broken: it
// says why (a 421 closes the session, anything else leaves a data error).
constexpr int kReplyAfterBrokenUploadMs = 2000;
// Upload blocks sent in one go before the event loop gets its turn.
constexpr int kChunksPerRound = 64;
// Upload blocks handed to the data connection with one send.
constexpr int kBlocksPerSend = 8;

// Replies and listing lines keep a name's bytes: see DecodeServerText.
QString Decode(const QByteArray &bytes) { return DecodeServerText(bytes); }

// Cuts the next line off buffer: a line ends at a line feed, and a carriage return before it goes
// with it, so CR LF and bare LF data give the same lines.
bool TakeLine(QByteArray &buffer, QByteArray &line)
{
    const qsizetype lf = buffer.indexOf('\n');
    if (lf < 0)
        return false;
    qsizetype end = lf;
    if (end > 0 && buffer[end - 1] == '\r')
        --end;
    line = buffer.left(end);
    buffer.remove(0, lf + 1);
    return true;
}

bool HasLineBreakOrNul(const QString &s)
{
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

// ASCII transfers carry CR LF line ends; the local files have LF ones. A CR at the end of a block is
// held back until the next block shows whether a LF follows it.
QByteArray ToLocalLineEnds(const char *data, int n, bool &heldCr)
{
    QByteArray out;
    out.reserve(n + 1);
    for (int i = 0; i < n; ++i) {
        const char c = data[i];
        if (heldCr) {
            heldCr = false;
            if (c != '\n')
                out += '\r';
        }
        if (c == '\r')
            heldCr = true;
        else
            out += c;
    }
    return out;
}

QByteArray ToNetworkLineEnds(const QByteArray &data, bool &lastWasCr)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 16);
    for (const char c : data) {
        if (c == '\n' && !lastWasCr)
            out += '\r';
        out += c;
        lastWasCr = c == '\r';
    }
    return out;
}

// The folder name of a 257 reply: between the first quote and the next lone one, a quote inside
// the name doubled ("a""b" is a"b, as RFC 959 writes it).
QString BetweenQuotes(const QString &line)
{
    const qsizetype first = line.indexOf(u'"');
    if (first < 0)
        return QString();
    QString name;
    for (qsizetype i = first + 1; i < line.size(); ++i) {
        if (line[i] != u'"') {
            name += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == u'"') {
            name += u'"';
            ++i;
            continue;
        }
        break;
    }
    return name;
}

} // namespace

tFtpError FtpErrorFromSocketError(int code)
{
    switch (code) {
    case 10004: case 10014: case 10022: case 10036: case 10038: case 10040: case 10045: case 10047:
    case 10048: case 10056: case 10057: case 10058:
        return errInternalError;
    case 10013: return errInvalidAddress;
    case 10024: return errOutofSockets;
    case 10049: return errAddressNotAvailable;
    case 10050: return errNetworkDown;
    case 10051: return errNetworkUnreachable;
    case 10052: case 10055: return errGeneralWinsockError;
    case 10053: return errConnAborted;
    case 10054: return errConnReset;
    case 10060: return errConnectTimeOut;
    case 10061: return errConnectionRefused;
    case 10065: return errHostUnreachable;
    case 10093: return errWInsockNotInitialized;
    case 11001: case 11002: case 11003: case 11004: return errAddressResolutionError;
    default: return errUnknown;
    }
}

FTPServerType ServerTypeFromSystReply(const QString &reply)
{
    if (reply.startsWith(u'5'))
        return ftpstDefault;
    const QString text = reply.mid(4, 99).toUpper();
    FTPServerType t = ftpstDefault;
    if (text.contains(u"UNIX"))
        t = ftpstUNIX;
    if (text.contains(u"WINDOWS_NT"))
        t = ftpstNT;
    if (text.contains(u"CLIX"))
        t = ftpstClix;
    if (text.contains(u"ULTRIX"))
        t = ftpstULTRIX;
    if (text.contains(u"MVS"))
        t = ftpstMVS;
    if (text.contains(u"QVT"))
        t = ftpstQVT;
    if (text.contains(u"NCSA"))
        t = ftpstNCSA;
    if (text.contains(u"CHAMELEON"))
        t = ftpstChameleon;
    if (text.contains(u"VMS"))
        t = text.contains(u"MULTINET") ? ftpstVmsMultinet : ftpstVmsUcx;
    else if (text.contains(u"VM"))
        t = text.contains(u"VPS") ? ftpstVMVPS : ftpstVM;
    return t;
}

QString TStarFtp::PortArgument(const QString &address, quint16 port)
{
    QString a = address;
    a.replace(u'.', u',');
    return a + u',' + QString::number(port >> 8) + u',' + QString::number(port & 0xFF);
}

TStarFtp::TStarFtp(QObject *parent) : TStarSocket(parent), m_buffer(kBlockSize, '\0')
{
    m_listen = new TStarSocket(this);
    m_data = new TStarSocket(this);
    m_listen->StartWinsock();
    m_data->StartWinsock();
    m_connectTimer = new QTimer(this);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        m_connectTimer->stop();
        Fatal(errConnectTimeOut);
    });
    m_dataWaitTimer = new QTimer(this);
    m_dataWaitTimer->setSingleShot(true);
    connect(m_dataWaitTimer, &QTimer::timeout, this, [this] { DataConnectionMissing(); });
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    connect(m_settleTimer, &QTimer::timeout, this, [this] { SettleTimedOut(); });
    m_urgentAbortTimer = new QTimer(this);
    m_urgentAbortTimer->setSingleShot(true);
    connect(m_urgentAbortTimer, &QTimer::timeout, this, [this] { SendUrgentAbort(); });
    m_activityTimer = new QTimer(this);
    m_activityTimer->setSingleShot(true);
    connect(m_activityTimer, &QTimer::timeout, this, [this] { CheckActivity(); });
    OwnerMessageHandler = [this](unsigned msg, quintptr w, qintptr l, qintptr &r) { return HandleMessage(msg, w, l, r); };
    OnConnect = [this](TStarSocket *, qintptr l) { ControlConnected(l); };
    OnRead = [this](TStarSocket *, qintptr) { ControlRead(); };
    OnClose = [this](TStarSocket *, qintptr) { ControlClosed(); };
}

TStarFtp::~TStarFtp()
{
    OnFtpInfo = nullptr;
    OnFtpError = nullptr;
    DiscardLocalFile();
    CloseData();
    CloseSocket();
}

void TStarFtp::SetFtpServer(const QString &server)
{
    // Only a real dotted quad is an address; "1host.example" is a host name.
    in_addr a{};
    if (!server.isEmpty() && ::inet_pton(AF_INET, server.toLatin1().constData(), &a) == 1) {
        m_address = server;
        m_host.clear();
    } else {
        m_host = server;
        m_address.clear();
    }
}

void TStarFtp::SetWinsockStarted(bool start)
{
    if (start)
        StartWinsock();
    else
        StopWinsock();
}

void TStarFtp::Info(FtpInfo info, const QString &addInfo)
{
    if (info != 7 && info != 14)
        qCDebug(lcFtp) << "info" << info << addInfo.trimmed() << "state" << m_state << "busy" << m_busy;
    if (OnFtpInfo)
        OnFtpInfo(this, info, addInfo);
}

void TStarFtp::Error(tFtpError code, const QString &addInfo)
{
    qCDebug(lcFtp) << "error" << code << "state" << m_state;
    m_success = false;
    m_error = code;
    m_connectTimer->stop();
    if (OnFtpError)
        OnFtpError(this, code, addInfo);
}

void TStarFtp::Fatal(tFtpError code)
{
    if (m_fatalStop)
        return;
    CloseData();
    m_hook = DataHook::None;
    DiscardLocalFile();
    CloseSocket();
    m_ftpConnected = false;
    m_loggingIn = false;
    m_success = false;
    m_error = code;
    SetState(fsIdle);
    if (OnFtpError)
        OnFtpError(this, code, QStringLiteral("Error"));
    m_connectTimer->stop();
    PostMessage(this, kQuitMessage, m_serial);
    SetBusy(false);
    // Nothing more is sent or read on this connection.
    m_fatalStop = true;
}

// Ends the running operation with an error where the reply leaves nothing more to wait for, so the
// engine is idle again instead of busy until the connection closes.
void TStarFtp::Fail(tFtpError code)
{
    CloseData();
    m_hook = DataHook::None;
    Error(code);
    SetState(fsIdle);
    End();
}

// The error of a transfer the server refused, so that every failure has one.
void TStarFtp::FailForReply(const QString &code)
{
    tFtpError error = errProtocolError;
    if (code == u"450" || code == u"550")
        error = errFileNotFound;
    else if (code == u"425" || code == u"426" || code == u"451")
        error = errDataError;
    else if (code == u"530" || code == u"532")
        error = errAccessDenied;
    else if (code == u"452" || code == u"552" || code == u"553")
        error = errPermissionDenied;
    Error(error);
}

// The one place the state changes, so that every change is traced.
void TStarFtp::SetState(FtpState state)
{
    if (state != m_state)
        qCDebug(lcFtp) << "state" << m_state << "->" << state;
    m_state = state;
}

void TStarFtp::End() { PostMessage(this, kDoneMessage, m_serial); }

void TStarFtp::SetBusy(bool busy)
{
    m_busy = busy;
    if (busy) {
        Activity();
    } else {
        m_activityTimer->stop();
        m_settleTimer->stop();
        m_deferred = false;
    }
    if (!busy && m_pwdLoop)
        m_pwdLoop->quit();
}

bool TStarFtp::CheckSocketError()
{
    if (m_fatalStop) {
        m_error = errAbortion;
        return false;
    }
    if (LastError() == 0) {
        m_error = errNone;
        return true;
    }
    m_lastSocketError = LastError();
    Fatal(FtpErrorFromSocketError(m_lastSocketError));
    return false;
}

bool TStarFtp::SendAll(TStarSocket *socket, const char *data, int length, bool urgent)
{
    int sent = 0;
    while (sent < length) {
        if (m_fatalStop)
            return false;
        const int n = urgent ? socket->SendUrgent(data + sent, length - sent) : socket->Send(data + sent, length - sent);
        if (socket->LastError() != 0) {
            if (socket == this)
                return CheckSocketError();
            return false;
        }
        if (n == 0)
            QThread::yieldCurrentThread();
        sent += n;
    }
    return true;
}

// Notes traffic on either connection; the watchdog fails an operation that sees none for
// ReplyTimeOut milliseconds.
void TStarFtp::Activity()
{
    m_lastActivity.start();
    if (ReplyTimeOut > 0 && m_busy && !m_activityTimer->isActive())
        m_activityTimer->start(ReplyTimeOut);
}

void TStarFtp::CheckActivity()
{
    if (!m_busy || ReplyTimeOut <= 0 || m_fatalStop)
        return;
    const qint64 quiet = m_lastActivity.isValid() ? m_lastActivity.elapsed() : ReplyTimeOut;
    if (quiet < ReplyTimeOut) {
        m_activityTimer->start(static_cast<int>(ReplyTimeOut - quiet));
        return;
    }
    qCDebug(lcFtp) << "no traffic for" << quiet << "ms in state" << m_state;
    Fatal(errTimeOut);
}

void TStarFtp::SendLine(const QString &line, FtpState newState)
{
    if (m_fatalStop)
        return;
    if (m_skipReplies > 0) {
        m_deferredLine = line;
        m_deferredState = newState;
        m_deferred = true;
        m_settleTimer->start(kSettleMs);
        return;
    }
    SendNow(line, newState);
}

// The replies owed before the deferred command are slow to come, or are not coming at all: a SYST
// goes out, and the replies up to its own are the owed ones.
void TStarFtp::SettleTimedOut()
{
    if (m_fatalStop || !m_ftpConnected || m_syncing)
        return;
    if (m_skipReplies == 0) {
        SendDeferred();
        return;
    }
    qCDebug(lcFtp) << "settle time-out," << m_skipReplies << "owed replies: sending the marker";
    m_syncing = true;
    Info(5, QStringLiteral("SYST\r\n"));
    ++m_pendingReplies;
    ++m_skipReplies;
    SendAll(this, "SYST\r\n", 6);
}

void TStarFtp::SendDeferred()
{
    m_settleTimer->stop();
    if (!m_deferred || m_fatalStop)
        return;
    m_deferred = false;
    SendNow(m_deferredLine, m_deferredState);
}

void TStarFtp::SendNow(const QString &line, FtpState newState)
{
    if (HasLineBreakOrNul(line)) {
        RefuseLine(line, newState);
        return;
    }
    Activity();
    const QString withEnd = line + QStringLiteral("\r\n");
    Info(5, withEnd);
    // A name's bytes go as they are: UTF-8 for every ordinary name, and a byte that is not UTF-8 (a
    // local name kept as its bytes, platform/localname.h) as that byte.
    const QByteArray bytes = kv::EncodeLocalName(withEnd);
    ++m_pendingReplies;
    if (!SendAll(this, bytes.constData(), static_cast<int>(bytes.size())))
        return;
    SetState(newState);
}

// A command line holding CR, LF or NUL would reach the server as more than one command: nothing of
// it is sent. In the log-in the session ends with the log-in's error; otherwise the operation fails
// with errFileNotFound naming the name, and the connection stays ready for the next one.
void TStarFtp::RefuseLine(const QString &line, FtpState newState)
{
    const qsizetype blank = line.indexOf(u' ');
    const bool secret = newState == fsPassword || newState == fsAccount;
    // A command of the caller's own is refused whole; any other by its argument.
    m_refusedName = secret ? QString() : m_op == 14 || blank < 0 ? line : line.mid(blank + 1);
    qCDebug(lcFtp) << "refused a command line holding a line break or NUL in state" << m_state;
    if (newState == fsUser || secret) {
        Fatal(newState == fsUser ? errUserName : newState == fsPassword ? errPassword : errAccount);
        return;
    }
    CloseData();
    m_hook = DataHook::None;
    m_transferring = m_abortingTransfer = false;
    DiscardLocalFile();
    SetState(fsIdle);
    // The operation ends here, not through a done notice: the caller may start the next one at once.
    m_doneSerial = m_serial;
    m_op = 0;
    SetBusy(false);
    Error(errFileNotFound, m_refusedName);
}

// --- log-in and the control connection --------------------------------------------------------

void TStarFtp::Login()
{
    if (m_busy) {
        Info(6);
        return;
    }
    m_fatalStop = false;
    m_refusedName.clear();
    if (TimeOutConnect > 0)
        m_connectTimer->start(TimeOutConnect);
    m_pwd.clear();
    m_error = errNone;
    m_lastSocketError = 0;
    m_success = true;
    if (!WinsockStarted() && !StartWinsock()) {
        m_connectTimer->stop();
        Error(errWInsockNotInitialized);
        return;
    }
    if (FtpServer().isEmpty()) {
        QString value;
        if (OnFtpNeedInfo)
            OnFtpNeedInfo(this, niServer, value);
        SetFtpServer(value);
        if (FtpServer().isEmpty()) {
            m_connectTimer->stop();
            Error(errNoServer);
            return;
        }
    }
    SetFtpServer(FtpServer());
    if (FtpPort == 0)
        FtpPort = 21;

    CloseData();
    m_hook = DataHook::None;
    CloseSocket();
    m_ftpConnected = false;
    ++m_serial;
    m_op = 0;
    m_handler = ReplyHandler::StateMachine;
    m_multiLine = false;
    m_multiCode.clear();
    m_ctlPartial.clear();
    m_pendingReplies = 0;
    m_skipReplies = 0;
    m_settlingAbort = m_preliminarySeen = m_syncing = false;
    m_typeOnServer = 0;
    m_urgentAbortTimer->stop();
    SetState(fsGreeting);
    m_loggingIn = true;
    SetBusy(true);
    CreateSocket();
    if (!CheckSocketError())
        return;
    if (!m_address.isEmpty()) {
        SetAddressText(m_address);
        ConnectNow();
    } else {
        Info(2, m_host);
        LookupHost(m_host);
        CheckSocketError();
    }
}

void TStarFtp::LookupDone()
{
    if (!CheckSocketError())
        return;
    UseResolvedAddress();
    Info(3, GetAddressText());
    ConnectNow();
}

void TStarFtp::ConnectNow()
{
    SetPort(FtpPort);
    ConnectSocket();
    CheckSocketError();
}

void TStarFtp::ControlConnected(qintptr lParam)
{
    const int error = static_cast<int>((lParam >> 16) & 0xFFFF);
    if (error != 0) {
        // A refused or unreachable connection is a failure, reported at once.
        SetLastError(error);
        CheckSocketError();
        return;
    }
    m_ftpConnected = true;
    SetState(fsGreeting);
    m_ctlPartial.clear();
    m_inReply = false;
    m_pendingReplies = 1; // the greeting
    m_controlPeer = GetPeerAddressText();
    Info(0, GetAddressText());
}

void TStarFtp::ControlRead()
{
    if (m_inReply || m_fatalStop)
        return;
    QPointer<TStarFtp> self(this);
    for (;;) {
        const int n = Receive(m_buffer.data(), kBlockSize);
        if (n <= 0) {
            if (LastError() != 0)
                CheckSocketError();
            return;
        }
        Activity();
        const QByteArray block(m_buffer.constData(), n);
        Info(4, Decode(block));
        if (!self)
            return;
        m_ctlPartial.append(block);
        QByteArray line;
        while (TakeLine(m_ctlPartial, line)) {
            m_inReply = true;
            HandleLine(Decode(line));
            if (!self)
                return;
            m_inReply = false;
            if (m_fatalStop)
                return;
        }
        if (m_ctlPartial.size() > kMaxLineBytes) {
            m_ctlPartial.clear();
            Fatal(errProtocolError);
            return;
        }
    }
}

void TStarFtp::ControlClosed()
{
    if (m_fatalStop)
        return;
    // A transfer whose final reply has come is still running while its data connection is open.
    const bool transferOpen = m_hook != DataHook::None && !m_abortingTransfer;
    const bool interrupted = m_busy && ((m_state != fsQuit && m_state != fsIdle) || transferOpen);
    if (interrupted) {
        // The server went away in the middle of an operation: that operation failed.
        Error(errPrematureDisconnect);
    }
    if (m_busy)
        m_success = false;
    Info(1, QStringLiteral("Disconnected"));
    CloseData();
    m_hook = DataHook::None;
    m_connectTimer->stop();
    End();
    PostMessage(this, kQuitMessage, m_serial);
    m_ftpConnected = false;
    m_typeOnServer = 0;
    m_loggingIn = false;
    SetState(fsIdle);
    SetBusy(false);
}

void TStarFtp::HandleLine(const QString &line)
{
    if (line.isEmpty())
        return;
    if (m_multiLine) {
        if (line.left(4) != m_multiCode + u' ')
            return;
    } else if (line.size() >= 4 && line[3] == u'-') {
        m_multiLine = true;
        m_multiCode = line.left(3);
        return;
    }
    m_multiLine = false;
    qCDebug(lcFtp) << "reply" << line << "state" << m_state << "pending" << m_pendingReplies << "skip" << m_skipReplies;
    // A command is answered by at most one preliminary (1xx) reply and one final one. While an
    // abort settles, a second preliminary reply ends its command: pure-ftpd ends an aborted
    // transfer with a "150 <seconds> (measured here)" line and nothing else.
    bool final = line[0] != u'1';
    if (!final && m_settlingAbort && m_preliminarySeen)
        final = true;
    m_preliminarySeen = !final;
    // Replies still owed to commands of an operation that has ended are dropped.
    if (final && m_syncing && line.startsWith(kMarkerReply)) {
        // The marker's reply: whatever was owed before it has come or never will.
        qCDebug(lcFtp) << "marker answered," << m_skipReplies - 1 << "owed replies never came";
        m_syncing = m_settlingAbort = false;
        m_urgentAbortTimer->stop();
        m_pendingReplies = 0;
        const bool skipping = m_skipReplies > 0;
        m_skipReplies = 0;
        if (skipping)
            SendDeferred();
        return;
    }
    if (final) {
        if (m_pendingReplies > 0)
            --m_pendingReplies;
        if (m_pendingReplies == 0)
            m_syncing = false;
        if (m_pendingReplies == 0 && m_settlingAbort) {
            m_settlingAbort = false;
            m_urgentAbortTimer->stop();
        }
        if (m_skipReplies > 0) {
            --m_skipReplies;
            if (m_skipReplies == 0)
                SendDeferred();
            return;
        }
    } else if (m_skipReplies > 0) {
        return;
    }
    if (m_handler == ReplyHandler::Pwd)
        PwdHandler(line);
    else
        StateMachine(line);
}

void TStarFtp::StateMachine(const QString &line)
{
    const QChar c = line[0];
    const QString code = line.left(3);
    if (code == u"421" && m_state != fsGreeting && m_state != fsQuit) {
        // The server is closing the connection, whatever the command was.
        Fatal(errServerDisconnected);
        return;
    }
    switch (m_state) {
    case fsGreeting:
        if (c == u'2') {
            if (UserName.isEmpty() && OnFtpNeedInfo)
                OnFtpNeedInfo(this, niUser, UserName);
            SendLine(QStringLiteral("USER ") + UserName, fsUser);
        } else {
            Fatal(errServerDown);
        }
        break;
    case fsUser:
        if (c == u'2') {
            SendLine(QStringLiteral("SYST"), fsSyst);
        } else if (c == u'3') {
            if (UserPassword.isEmpty() && OnFtpNeedInfo)
                OnFtpNeedInfo(this, niPassword, UserPassword);
            SendLine(QStringLiteral("PASS ") + UserPassword, fsPassword);
        } else {
            Error(errUserName);
            SendLine(QStringLiteral("QUIT"), fsQuit);
        }
        break;
    case fsPassword:
        if (c == u'2') {
            SendLine(QStringLiteral("SYST"), fsSyst);
        } else if (c == u'3') {
            if (UserAccount.isEmpty() && OnFtpNeedInfo)
                OnFtpNeedInfo(this, niAccount, UserAccount);
            SendLine(QStringLiteral("ACCT ") + UserAccount, fsAccount);
        } else {
            Error(errPassword);
            SendLine(QStringLiteral("QUIT"), fsQuit);
        }
        break;
    case fsAccount:
        if (c == u'2') {
            SendLine(QStringLiteral("SYST"), fsSyst);
        } else {
            Error(errAccount);
            SendLine(QStringLiteral("QUIT"), fsQuit);
        }
        break;
    case fsSyst:
        m_op = 1;
        ServerType = ServerTypeFromSystReply(line);
        if (!InitialDirectory.isEmpty() && !HasLineBreakOrNul(InitialDirectory)) {
            SendLine(QStringLiteral("CWD ") + InitialDirectory, fsInitialDir);
        } else {
            Info(11, QStringLiteral("Logged in"));
            SetState(fsIdle);
            End();
        }
        break;
    case fsInitialDir:
        if (c != u'2')
            Info(13);
        Info(11, QStringLiteral("Logged in"));
        SetState(fsIdle);
        End();
        break;
    case fsListPwd:
        if (c == u'2') {
            m_pwd = BetweenQuotes(line);
            SetTypeThenOpenDataPort('A', fsListType, DataHook::Listing, fsListPort);
        } else {
            Fail(errProtocolError);
        }
        break;
    case fsListType:
        TypeReplied(c);
        OpenDataPort(c, DataHook::Listing, fsListPort);
        break;
    case fsListPort:
        if (c == u'2') {
            m_raw.clear();
            m_files.clear();
            m_dirs.clear();
            m_links.clear();
            m_refused.clear();
            m_parser.Reset();
            SendLine(Filter.isEmpty() ? QStringLiteral("LIST") : QStringLiteral("LIST ") + Filter, fsListing);
        } else {
            Fail(errProtocolError);
        }
        break;
    case fsListing:
        if (c == u'1')
            break;
        if (c == u'2') {
            m_replyDone = true;
            if (m_dataDone) {
                SetState(fsIdle);
                End();
            } else {
                WaitForDataConnection();
            }
        } else if (code == u"550" || c == u'4') {
            // Nothing to list (some servers answer 450 for an absent name): the session goes on.
            Error(errFileNotFound);
            CloseData();
            m_hook = DataHook::None;
            m_abortingTransfer = m_transferring = false;
            SetState(fsIdle);
            SetBusy(false);
        } else if (code == u"421") {
            CloseData();
            Fatal(errServerDisconnected);
        } else {
            CloseData();
            Fatal(errProtocolError);
        }
        break;
    case fsGetType:
        TypeReplied(c);
        OpenDataPort(c, DataHook::Download, fsGetPort);
        break;
    case fsGetPort:
        if (c == u'2') {
            SendLine(QStringLiteral("RETR ") + RemoteFile, fsReceiving);
        } else {
            Fail(errProtocolError);
        }
        break;
    case fsReceiving:
        if (c == u'1') {
            const qsizetype paren = line.lastIndexOf(u'(');
            const qsizetype from = paren < 0 ? 0 : paren + 1;
            const qsizetype blank = line.indexOf(u' ', from);
            const QString sizeText = blank < 0 ? line.mid(from) : line.mid(from, blank - from);
            bool ok = false;
            const qint64 size = sizeText.toLongLong(&ok);
            m_announcedSize = ok && paren >= 0 ? size : -1;
            Info(12, sizeText);
        } else if (c == u'2') {
            m_replyDone = true;
            SetState(fsIdle);
            if (m_dataDone) {
                FinishDownload();
                End();
            } else {
                WaitForDataConnection();
            }
        } else if (code == u"426") {
            // The server gave up the transfer: no other reply follows, whatever the data
            // connection did, so the operation ends here.
            CloseData();
            m_hook = DataHook::None;
            m_transferring = false;
            DiscardLocalFile();
            Error(errDataError);
            SetState(fsIdle);
            End();
        } else if (code == u"550") {
            CloseData();
            m_hook = DataHook::None;
            Error(errFileNotFound);
            DiscardLocalFile();
            m_success = false;
            SetState(fsIdle);
            End();
        } else {
            CloseData();
            m_hook = DataHook::None;
            DiscardLocalFile();
            Info(13);
            FailForReply(code);
            SetState(fsIdle);
            End();
        }
        break;
    case fsPutType:
        TypeReplied(c);
        OpenDataPort(c, DataHook::Upload, fsPutPort);
        break;
    case fsPutPort:
        if (c == u'2') {
            // Some servers connect as soon as they have the PORT; the file still waits for the
            // preliminary reply to STOR, as RFC 959 orders the transfer: a server may drop a data
            // connection whose bytes come before it has read the command (pyftpdlib does), and the
            // upload would then wait for good.
            m_storAccepted = false;
            SendLine(QStringLiteral("STOR ") + RemoteFile, fsSending);
        } else {
            Fail(errProtocolError);
        }
        break;
    case fsSending:
        if (c == u'1') {
            m_storAccepted = true;
            UploadSend();
            break;
        }
        if (m_uploadBroken) {
            // The reply to an upload whose data connection broke: whatever it says, not all of
            // the file went.
            m_uploadBroken = false;
            m_dataWaitTimer->stop();
            Info(13);
            Fail(errDataError);
        } else if (code == u"426") {
            // The server gave up the transfer; no other reply follows.
            m_upload.reset();
            m_transferring = false;
            Fail(errDataError);
        } else if (c == u'2') {
            m_replyDone = true;
            if (m_dataDone) {
                SetState(fsIdle);
                End();
            } else {
                WaitForDataConnection();
            }
        } else {
            CloseData();
            m_hook = DataHook::None;
            m_upload.reset();
            Info(13);
            FailForReply(code);
            SetState(fsIdle);
            End();
        }
        break;
    case fsRenameFrom:
        if (c == u'3') {
            SendLine(QStringLiteral("RNTO ") + m_renameTo, fsRenameTo);
        } else {
            Info(13);
            m_success = false;
            SetState(fsIdle);
            End();
        }
        break;
    case fsRenameTo:
        if (c != u'2') {
            Info(13);
            m_success = false;
        }
        SetState(fsIdle);
        End();
        break;
    case fsCommand:
        if (c == u'2') {
        } else if (m_op == 14 && (code == u"500" || code == u"501")) {
            Info(19);
            m_success = false;
        } else if (m_op == 3 && (code == u"553" || code == u"550" || code == u"521")) {
            // the folder is taken to exist already
        } else {
            Info(13);
            m_success = false;
        }
        SetState(fsIdle);
        End();
        break;
    case fsQuit:
        m_connectTimer->stop();
        SetState(fsIdle);
        if (c != u'2')
            Fatal(errNone);
        break;
    default:
        break;
    }
}

// The step listings, downloads and uploads share once the type is set: a listening socket, and its
// address to the server.
void TStarFtp::OpenDataPort(QChar replyClass, DataHook hook, FtpState next)
{
    m_dataDone = m_replyDone = false;
    if (replyClass != u'2') {
        Fail(errProtocolError);
        return;
    }
    QString arg;
    if (!MakePortArgument(arg))
        return;
    HookData(hook);
    SendLine(QStringLiteral("PORT ") + arg, next);
}

// The TYPE command goes only when the server does not hold that type already: a site of many
// files sends it once, not once per file.
void TStarFtp::SetTypeThenOpenDataPort(char type, FtpState typeState, DataHook hook, FtpState portState)
{
    if (m_typeOnServer == type) {
        OpenDataPort(u'2', hook, portState);
        return;
    }
    m_typeAsked = type;
    SendLine(QStringLiteral("TYPE ") + QLatin1Char(type), typeState);
}

void TStarFtp::TypeReplied(QChar replyClass)
{
    m_typeOnServer = replyClass == u'2' ? m_typeAsked : 0;
}

void TStarFtp::PwdHandler(const QString &line)
{
    if (line[0] == u'2') {
        m_pwd = BetweenQuotes(line);
        End();
    } else {
        Fatal(errProtocolError);
    }
}

QString TStarFtp::PWD()
{
    if (!m_ftpConnected) {
        Info(1);
        return m_pwd;
    }
    if (m_busy) {
        Info(6);
        return m_pwd;
    }
    QPointer<TStarFtp> self(this);
    ++m_serial;
    m_op = 0;
    SetBusy(true);
    m_skipReplies = m_pendingReplies;
    m_handler = ReplyHandler::Pwd;
    SendLine(QStringLiteral("PWD"), fsIdle);
    if (m_busy) {
        QEventLoop loop;
        m_pwdLoop = &loop;
        loop.exec();
        if (!self)
            return QString();
        m_pwdLoop = nullptr;
    }
    m_handler = ReplyHandler::StateMachine;
    return m_pwd;
}

// --- operations ---------------------------------------------------------------------------------

bool TStarFtp::StartOperation(int code, const QStringList &names)
{
    if (!m_ftpConnected) {
        Info(1);
        return false;
    }
    if (m_busy) {
        Info(6);
        return false;
    }
    m_refusedName.clear();
    // A line break or NUL in a name would end the command early and start another one.
    for (const QString &name : names) {
        if (HasLineBreakOrNul(name)) {
            m_refusedName = name;
            Error(errFileNotFound, name);
            return false;
        }
    }
    ++m_serial;
    m_error = errNone;
    m_op = code;
    SetBusy(true);
    m_skipReplies = m_pendingReplies;
    m_handler = ReplyHandler::StateMachine;
    return true;
}

void TStarFtp::ChangeDir(const QString &dir)
{
    if (StartOperation(2, {dir})) {
        m_success = true;
        SendLine(QStringLiteral("CWD ") + dir, fsCommand);
    }
}

void TStarFtp::MakeDir(const QString &dir)
{
    if (StartOperation(3, {dir})) {
        m_success = true;
        SendLine(QStringLiteral("MKD ") + dir, fsCommand);
    }
}

void TStarFtp::RemoveDir(const QString &dir)
{
    if (StartOperation(4, {dir})) {
        m_success = true;
        SendLine(QStringLiteral("RMD ") + dir, fsCommand);
    }
}

void TStarFtp::DeleteFile(const QString &name)
{
    if (StartOperation(5, {name})) {
        m_success = true;
        SendLine(QStringLiteral("DELE ") + name, fsCommand);
    }
}

void TStarFtp::RenameFile(const QString &oldName, const QString &newName)
{
    if (StartOperation(10, {oldName, newName})) {
        m_success = true;
        m_renameTo = newName;
        SendLine(QStringLiteral("RNFR ") + oldName, fsRenameFrom);
    }
}

void TStarFtp::SendCommand(const QString &text)
{
    if (StartOperation(14, {text})) {
        m_success = true;
        // A command of the caller's own may change the type.
        m_typeOnServer = 0;
        SendLine(text, fsCommand);
    }
}

void TStarFtp::Noop()
{
    if (!m_busy)
        SendCommand(QStringLiteral("NOOP"));
}

void TStarFtp::List()
{
    if (!StartOperation(9, {Filter}))
        return;
    SendLine(QStringLiteral("PWD"), fsListPwd);
}

namespace {

// A QFile reading or writing a copy of the caller's descriptor from the file's start; null when the
// copy can not be made.
std::unique_ptr<QFile> fileOnDescriptorCopy(int descriptor, QIODevice::OpenMode mode)
{
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return {};
    auto file = std::make_unique<QFile>();
    if (::lseek(copy, 0, SEEK_SET) != 0 || !file->open(copy, mode, QFileDevice::AutoCloseHandle)) {
        ::close(copy);
        return {};
    }
    return file;
}

} // namespace

void TStarFtp::GetFile(int descriptor)
{
    if (!StartOperation(7, {RemoteFile}))
        return;
    m_success = true;
    if (RemoteFile.isEmpty()) {
        Error(errFileNotFound);
        End();
        return;
    }
    DiscardLocalFile();
    m_downloadToDescriptor = descriptor >= 0;
    if (m_downloadToDescriptor) {
        // The caller's own new file: what comes is written into it from its start.
        if (auto file = fileOnDescriptorCopy(descriptor, QIODevice::WriteOnly); file && file->resize(0))
            m_download = std::move(file);
    } else if (!LocalFile.isEmpty()) {
        // The download goes to a new file beside the local one, which replaces it only when the
        // whole file has arrived; a failed download leaves the old file as it was.
        auto file = std::make_unique<QSaveFile>(LocalFile);
        if (file->open(QIODevice::WriteOnly))
            m_download = std::move(file);
    }
    if (!m_download) {
        Error(errFileOpen);
        End();
        return;
    }
    m_dataDone = m_replyDone = false;
    m_announcedSize = -1;
    m_heldCr = false;
    SetTypeThenOpenDataPort(TransferMode == AsciiTransfer ? 'A' : 'I', fsGetType, DataHook::Download, fsGetPort);
}

void TStarFtp::PutFile(int descriptor)
{
    if (!StartOperation(8, {RemoteFile}))
        return;
    m_success = true;
    if (RemoteFile.isEmpty()) {
        Error(errFileNotFound);
        End();
        return;
    }
    DiscardLocalFile();
    if (descriptor >= 0) {
        m_upload = fileOnDescriptorCopy(descriptor, QIODevice::ReadOnly);
    } else if (!LocalFile.isEmpty()) {
        m_upload = std::make_unique<QFile>(LocalFile);
        if (!m_upload->open(QIODevice::ReadOnly))
            m_upload.reset();
    }
    if (!m_upload) {
        Error(errFileOpen);
        End();
        return;
    }
    m_uploadBroken = false;
    SetTypeThenOpenDataPort(TransferMode == AsciiTransfer ? 'A' : 'I', fsPutType, DataHook::Upload, fsPutPort);
}

void TStarFtp::SendAbortSequence()
{
    Info(5, QStringLiteral("ABOR\r\n"));
    ++m_pendingReplies;
    if (!SendAll(this, "ABOR\r\n", 6))
        return;
    m_settlingAbort = true;
    m_urgentAbortTimer->start(kUrgentAbortAfterMs);
}

// The plain ABOR is still unanswered: the same command again behind the Telnet interrupt (IP) and
// the Data Mark sent as urgent data.
void TStarFtp::SendUrgentAbort()
{
    // Replies owed to the aborted operation: once another operation has started, those it skips.
    const int owed = m_busy ? m_skipReplies : m_pendingReplies;
    if (!m_settlingAbort || owed == 0 || m_fatalStop || !m_ftpConnected || m_syncing)
        return;
    static const char ip[] = {'\xFF', '\xF4'};
    static const char dm[] = {'\xFF', '\xF2'};
    if (!SendAll(this, ip, 2) || !SendAll(this, dm, 2, true))
        return;
    Info(5, QStringLiteral("ABOR\r\n"));
    ++m_pendingReplies;
    if (m_busy)
        ++m_skipReplies;
    if (!SendAll(this, "ABOR\r\n", 6))
        return;
    // The urgent ABOR gets its own time to be answered.
    if (m_deferred && !m_syncing)
        m_settleTimer->start(kSettleMs);
}

void TStarFtp::Abort()
{
    if (m_loggingIn && m_state <= fsSyst) {
        // Nothing to abort on the server yet: give up the connection.
        CloseSocket();
        SetLastError(0);
        m_ftpConnected = false;
        m_loggingIn = false;
        SetState(fsIdle);
        m_connectTimer->stop();
    } else if (m_busy || m_state == fsInitialDir) {
        if (m_abortingTransfer)
            return;
        m_abortingTransfer = true;
        m_typeOnServer = 0;
        SendAbortSequence();
        if (m_fatalStop)
            return;
        if (m_data->HasSocket())
            m_data->CloseSocket();
        // Whatever the server still answers to the aborted operation is not waited for.
        SetState(fsIdle);
    }
    Error(errCanceled);
    End();
}

void TStarFtp::CloseConnection()
{
    ++m_serial;
    DiscardLocalFile();
    CloseData();
    m_hook = DataHook::None;
    CloseSocket();
    m_connectTimer->stop();
    m_ftpConnected = false;
    m_loggingIn = false;
    SetState(fsIdle);
    m_abortingTransfer = m_transferring = false;
    SetBusy(false);
}

// --- data channel -------------------------------------------------------------------------------

bool TStarFtp::MakePortArgument(QString &argument)
{
    const QString local = GetLocalAddressText();
    m_listen->CloseSocket();
    m_listen->SetAddressText(local);
    m_listen->SetPort(0);
    m_listPartial.clear();
    m_listSkipping = false;
    m_listen->CreateSocket();
    if (m_listen->LastError() == 0)
        m_listen->ListenSocket();
    if (m_listen->LastError() != 0 || local.isEmpty()) {
        m_lastSocketError = m_listen->LastError();
        Fail(errInternalError);
        return false;
    }
    argument = PortArgument(m_listen->GetLocalAddressText(), m_listen->GetLocalPort());
    return true;
}

void TStarFtp::HookData(DataHook hook)
{
    m_hook = hook;
    m_listingClosed = false;
    m_transferring = false;
    m_listen->OnAccept = [this](TStarSocket *, qintptr) {
        if (m_hook == DataHook::Upload)
            UploadAccept();
        else
            DataAccept();
    };
    m_data->OnRead = [this](TStarSocket *, qintptr) {
        if (m_hook == DataHook::Listing)
            ListingReader();
        else if (m_hook == DataHook::Download)
            DownloadReader();
    };
    m_data->OnWrite = [this](TStarSocket *, qintptr) {
        if (m_hook == DataHook::Upload)
            UploadSend();
    };
    m_data->OnClose = [this](TStarSocket *, qintptr lParam) {
        const int error = static_cast<int>((lParam >> 16) & 0xFFFF);
        if (m_hook == DataHook::Listing) {
            if (error && !m_abortingTransfer)
                Fail(errDataError);
            else
                ListingClose();
        } else if (m_hook == DataHook::Download) {
            if (error && !m_abortingTransfer) {
                DiscardLocalFile();
                Fail(errDataError);
            } else {
                TransferClose();
            }
        } else if (m_hook == DataHook::Upload) {
            if (!m_abortingTransfer)
                UploadBroken();
        }
    };
}

void TStarFtp::CloseData()
{
    m_data->CloseSocket();
    m_listen->CloseSocket();
}

bool TStarFtp::AcceptData()
{
    m_data->AcceptFrom(m_listen);
    if (m_data->LastError() != 0)
        return false;
    // In active mode anybody could connect to the port: only the server's own address is taken.
    // The address is the one accept gave: a connection the server has already reset has no peer
    // any more, and dropping it as a stranger would leave the transfer waiting for good.
    if (m_data->GetAddressText() != m_controlPeer) {
        m_data->CloseSocket();
        return false;
    }
    // One connection per transfer: a later one must not take the place of this one.
    m_listen->CloseSocket();
    return true;
}

void TStarFtp::DataAccept()
{
    if (!AcceptData()) {
        if (m_data->LastError() != 0 && !m_abortingTransfer)
            Fail(errDataError);
        return;
    }
    m_bytes = 0;
    m_success = true;
    m_start.start();
    m_elapsed = 0;
    m_listPartial.clear();
    m_listSkipping = false;
    m_transferring = true;
    m_abortingTransfer = false;
}

void TStarFtp::DownloadReader()
{
    m_receivingListing = false;
    if (m_downloadBuffer.size() < kDownloadReadSize)
        m_downloadBuffer.resize(kDownloadReadSize);
    // A few reads per notification keep loopback transfers fast without holding the loop long.
    for (int round = 0; round < 4; ++round) {
        const int received = m_data->Receive(m_downloadBuffer.data(), kDownloadReadSize);
        if (received <= 0) {
            if (m_data->LastError() != 0 && !m_abortingTransfer && m_transferring) {
                DiscardLocalFile();
                Fail(errDataError);
            }
            return;
        }
        Activity();
        // The whole read goes to the file with one write; progress is still reported per block.
        bool written = false;
        if (m_download && TransferMode == AsciiTransfer) {
            const QByteArray local = ToLocalLineEnds(m_downloadBuffer.constData(), received, m_heldCr);
            written = m_download->write(local) == local.size();
        } else if (m_download) {
            written = m_download->write(m_downloadBuffer.constData(), received) == received;
        }
        if (!written) {
            // The local disk failed: stop the transfer instead of reading into a dead file.
            DiscardLocalFile();
            m_abortingTransfer = true;
            SendAbortSequence();
            CloseData();
            m_hook = DataHook::None;
            SetState(fsIdle);
            Error(errFileWrite);
            End();
            return;
        }
        for (int offset = 0; offset < received; offset += kBlockSize) {
            m_bytes += qMin(kBlockSize, received - offset);
            m_elapsed = m_start.elapsed();
            Info(7);
            // The progress event may have aborted the transfer.
            if (m_hook != DataHook::Download || m_abortingTransfer)
                return;
        }
    }
}

void TStarFtp::ListingReader()
{
    m_receivingListing = true;
    if (m_listingClosed)
        return;
    for (int round = 0; round < 16; ++round) {
        const int n = m_data->Receive(m_buffer.data(), kBlockSize);
        if (n <= 0) {
            if (m_data->LastError() != 0 && !m_abortingTransfer)
                Fail(errDataError);
            return;
        }
        Activity();
        // A NUL byte is a character of its line like any other (a name that holds one is refused
        // and named): cutting the block there would drop the names after it unseen.
        const QByteArray block(m_buffer.constData(), n);
        m_bytes += block.size();
        m_listPartial.append(block);
        QByteArray line;
        while (TakeLine(m_listPartial, line)) {
            if (m_listSkipping)
                m_listSkipping = false; // the end of an overlong line
            else
                ListingLine(Decode(line));
        }
        if (m_listPartial.size() > kMaxLineBytes) {
            // A line this long is no entry of a folder: it is dropped whole, up to its end, and no
            // piece of it is read as a line of its own.
            m_listPartial.clear();
            m_listSkipping = true;
        }
    }
}

void TStarFtp::ListingLine(const QString &line)
{
    try {
        m_elapsed = m_start.isValid() ? m_start.elapsed() : 0;
        Info(7, line);
        m_raw.append(line);
        Info(14, line);
        int kind = ftpkNone;
        QString group, owner, permissions, date, size, name;
        if (!m_parser.ParseListingLine(ServerType, line, kind, group, owner, permissions, date, size, name))
            return;
        // A name that is no single entry of this folder goes into none of the name lists: it is kept
        // among the refused, so that a walk of the folder can say what it left out. "." and ".." as
        // folders are the folder itself and its parent, which "LIST -a" gives on every server.
        if (!IsSafeListingName(name)) {
            if (kind != ftpkNone && !(kind == ftpkDirectory && (name == u"." || name == u"..")))
                m_refused.append(name);
            return;
        }
        if (kind == ftpkDirectory)
            m_dirs.append(name);
        else if (kind == ftpkLink)
            m_links.append(name);
        else if (kind == ftpkFile)
            m_files.append(name);
    } catch (...) {
        // one bad line does not spoil the listing
    }
}

void TStarFtp::ListingClose()
{
    if (m_hook == DataHook::Listing) {
        ListingReader();
        if (m_hook != DataHook::Listing)
            return; // the reader failed and ended the operation
        if (!m_listPartial.isEmpty() && !m_listSkipping)
            ListingLine(Decode(m_listPartial));
        m_listPartial.clear();
        m_listSkipping = false;
    }
    m_listingClosed = true;
    m_elapsed = m_start.isValid() ? m_start.elapsed() : 0;
    CloseData();
    m_hook = DataHook::None;
    Info(10, QStringLiteral("Listing ready"));
    Info(9, QStringLiteral("Transfer done"));
    m_transferring = false;
    m_receivingListing = false;
    m_dataDone = true;
    if (m_replyDone) {
        SetState(fsIdle);
        End();
    }
}

void TStarFtp::TransferClose()
{
    DownloadReader();
    if (m_hook != DataHook::Download)
        return; // the reader failed and ended the operation
    m_elapsed = m_start.isValid() ? m_start.elapsed() : 0;
    CloseData();
    m_hook = DataHook::None;
    m_transferring = false;
    m_receivingListing = false;
    Info(9, QStringLiteral("Transfer done"));
    m_dataDone = true;
    if (m_replyDone) {
        FinishDownload();
        End();
    }
}

void TStarFtp::FinishDownload()
{
    if (!m_download)
        return;
    if (!m_success) {
        DiscardLocalFile();
        return;
    }
    // A binary download shorter or longer than the size the server announced is damaged.
    if (TransferMode == BinaryTransfer && m_announcedSize >= 0 && m_bytes != m_announcedSize) {
        DiscardLocalFile();
        Error(errDataError);
        return;
    }
    if (m_heldCr) {
        m_heldCr = false;
        m_download->write("\r", 1);
    }
    bool committed;
    if (m_downloadToDescriptor)
        committed = m_download->flush();
    else
        committed = static_cast<QSaveFile *>(m_download.get())->commit();
    m_download.reset();
    if (!committed)
        Error(errFileWrite);
}

void TStarFtp::DiscardLocalFile()
{
    if (m_download) {
        if (!m_downloadToDescriptor)
            static_cast<QSaveFile *>(m_download.get())->cancelWriting();
        m_download.reset(); // QSaveFile removes its new file
    }
    m_upload.reset();
}

void TStarFtp::UploadAccept()
{
    if (!AcceptData()) {
        if (m_data->LastError() != 0 && !m_abortingTransfer)
            UploadFailed(errDataError);
        return;
    }
    m_abortingTransfer = false;
    m_receivingListing = false;
    m_transferring = true;
    m_bytes = 0;
    m_readBytes = 0;
    m_start.start();
    m_elapsed = 0;
    m_uploadSize = m_upload ? m_upload->size() : 0;
    Info(12, QString::number(m_uploadSize));
    m_chunk.clear();
    m_chunkSent = 0;
    m_lastWasCr = false;
    UploadSend();
}

// Sends the file in pieces of eight 8096-byte blocks as the data connection takes them; the event
// loop runs between rounds, so the interface stays alive and Abort can act.
void TStarFtp::UploadSend()
{
    if (m_hook != DataHook::Upload || !m_upload || !m_data->HasSocket() || !m_transferring || m_state != fsSending
        || !m_storAccepted)
        return;
    int chunks = 0;
    for (;;) {
        if (m_abortingTransfer) {
            m_success = false;
            return;
        }
        if (m_chunkSent >= m_chunk.size()) {
            if (!m_chunk.isEmpty()) {
                // The piece has gone: progress once per block of it.
                while (m_bytes < m_readBytes) {
                    m_bytes += qMin<qint64>(kBlockSize, m_readBytes - m_bytes);
                    m_elapsed = m_start.elapsed();
                    Info(7);
                    if (m_abortingTransfer || m_hook != DataHook::Upload) {
                        m_success = false;
                        return;
                    }
                }
                m_chunk.clear();
                m_chunkSent = 0;
                if (++chunks >= kChunksPerRound / kBlocksPerSend && m_readBytes < m_uploadSize) {
                    PostMessage(m_data, WM_USER + 1, 0, FD_WRITE);
                    return;
                }
            }
            if (m_readBytes >= m_uploadSize)
                break;
            // Several blocks go with one send.
            const qint64 want = qMin<qint64>(qint64(kBlockSize) * kBlocksPerSend, m_uploadSize - m_readBytes);
            m_chunk = m_upload->read(want);
            if (m_chunk.size() != want) {
                UploadFailed(errFileRead);
                return;
            }
            m_readBytes += m_chunk.size();
            if (TransferMode == AsciiTransfer)
                m_chunk = ToNetworkLineEnds(m_chunk, m_lastWasCr);
        }
        const int n = m_data->Send(m_chunk.constData() + m_chunkSent, static_cast<int>(m_chunk.size() - m_chunkSent));
        if (m_data->LastError() != 0) {
            if (!m_abortingTransfer)
                UploadBroken();
            return;
        }
        if (n == 0)
            return; // the write event resumes
        m_chunkSent += n;
        m_lastActivity.start();
    }
    CloseData();
    m_hook = DataHook::None;
    m_upload.reset();
    m_transferring = false;
    m_elapsed = m_start.elapsed();
    Info(9, QStringLiteral("Transfer done"));
    m_dataDone = true;
    if (m_replyDone) {
        SetState(fsIdle);
        End();
    }
}

void TStarFtp::WaitForDataConnection()
{
    if (m_dataDone || m_transferring || m_hook == DataHook::None)
        return;
    m_dataWaitSerial = m_serial;
    m_dataWaitTimer->start(kDataConnectionWaitMs);
}

void TStarFtp::DataConnectionMissing()
{
    if (m_uploadBroken) {
        // No reply came to say why the upload's data connection broke.
        m_uploadBroken = false;
        if (m_dataWaitSerial == m_serial && m_busy)
            Fail(errDataError);
        return;
    }
    if (m_dataWaitSerial != m_serial || !m_busy || m_dataDone || m_transferring || m_hook == DataHook::None)
        return;
    // The server has called the transfer done but never opened the data connection: nothing
    // will come, and the operation fails instead of waiting for good.
    DiscardLocalFile();
    m_transferring = false;
    Fail(errDataError);
}

void TStarFtp::UploadFailed(tFtpError code)
{
    m_upload.reset();
    m_transferring = false;
    Fail(code);
}

// The data connection of an upload broke (reset, or closed by the server before the last byte):
// the upload has failed, and the reply to STOR, when it comes soon, tells whether the server is
// closing the whole session (421) or only gave up the transfer.
void TStarFtp::UploadBroken()
{
    m_upload.reset();
    m_transferring = false;
    CloseData();
    m_hook = DataHook::None;
    m_success = false;
    if (m_replyDone || m_state != fsSending) {
        Fail(errDataError);
        return;
    }
    m_uploadBroken = true;
    m_dataWaitSerial = m_serial;
    m_dataWaitTimer->start(kReplyAfterBrokenUploadMs);
}

// --- messages -------------------------------------------------------------------------------------

bool TStarFtp::HandleMessage(unsigned msg, quintptr wParam, qintptr, qintptr &)
{
    if (msg == kDoneMessage) {
        if (wParam != m_serial || m_doneSerial == m_serial)
            return true; // a late notice of an operation that has ended
        m_doneSerial = m_serial;
        QPointer<TStarFtp> self(this);
        SetBusy(false);
        if (OnFtpReady)
            OnFtpReady(this);
        if (!self)
            return true;
        if (m_abortingTransfer) {
            CloseData();
            m_hook = DataHook::None;
            m_abortingTransfer = m_transferring = false;
        }
        // Nothing committed the download: it failed, and the old local file stays.
        DiscardLocalFile();
        if (m_op == 0)
            return true;
        const int op = m_op;
        m_op = 0;
        if (op == 1) {
            m_loggingIn = false;
        }
        TNotify *event = nullptr;
        switch (op) {
        case 1: event = &OnLoggedIn; break;
        case 2: event = &OnDirectoryChanged; break;
        case 3: event = &OnDirectoryCreated; break;
        case 4: event = &OnDirectoryDeleted; break;
        case 5: event = &OnFileDeleted; break;
        case 7: event = &OnFileReceived; break;
        case 8: event = &OnFileStored; break;
        case 9: event = &OnListingDone; break;
        case 10: event = &OnFileRenamed; break;
        case 14: event = &OnCommandIssued; break;
        default: break;
        }
        if (event && *event)
            (*event)(this);
        if (op == 1 && self)
            m_connectTimer->stop();
        return true;
    }
    if (msg == kQuitMessage) {
        if (wParam == m_serial)
            SetBusy(false);
        if (OnFtpQuit)
            OnFtpQuit(this);
        return true;
    }
    return false;
}
