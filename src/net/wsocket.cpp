/*
 * Runs a TCP or UDP socket as a state machine and layers blocking-style calls over its event
 * notifications. Port, address and protocol are set while the socket is closed; Connect or Listen
 * then opens it, and events reach WMAsyncSelect, which reads, sends, reports and closes. Outgoing
 * bytes wait in m_queue until TryToSend passes them on. Wait, ReadLine, Flush and WaitForClose
 * keep the event loop turning, so handlers run inside them and may delete the object, hence the
 * QPointer checks. Errors go to OnError when it is set and are thrown otherwise.
 */
#include "net/wsocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

// The table is keyed by Winsock numbers, so an errno value has to pass through WSAErrorFromErrno
// first; a raw one would end in the default text.
QString WSocketErrorDesc(int error)
{
    switch (error) {
    case 0: return QStringLiteral("No Error");
    case 10004: return QStringLiteral("Interrupted system call");
    case 10009: return QStringLiteral("Bad file number");
    case 10013: return QStringLiteral("Permission denied");
    case 10014: return QStringLiteral("Bad address");
    case 10022: return QStringLiteral("Invalid argument");
    case 10024: return QStringLiteral("Too many open files");
    case 10035: return QStringLiteral("Operation would block");
    case 10036: return QStringLiteral("Operation now in progress");
    case 10037: return QStringLiteral("Operation already in progress");
    case 10038: return QStringLiteral("Socket operation on non-socket");
    case 10039: return QStringLiteral("Destination address required");
    case 10040: return QStringLiteral("Message too long");
    case 10041: return QStringLiteral("Protocol wrong type for socket");
    case 10042: return QStringLiteral("Protocol not available");
    case 10043: return QStringLiteral("Protocol not supported");
    case 10044: return QStringLiteral("Socket type not supported");
    case 10045: return QStringLiteral("Operation not supported on socket");
    case 10046: return QStringLiteral("Protocol family not supported");
    case 10047: return QStringLiteral("Address family not supported by protocol family");
    case 10048: return QStringLiteral("Address already in use");
    case 10049: return QStringLiteral("Address not available");
    case 10050: return QStringLiteral("Network is down");
    case 10051: return QStringLiteral("Network is unreachable");
    case 10052: return QStringLiteral("Network dropped connection on reset");
    case 10053: return QStringLiteral("Connection aborted");
    case 10054: return QStringLiteral("Connection reset by peer");
    case 10055: return QStringLiteral("No buffer space available");
    case 10056: return QStringLiteral("Socket is already connected");
    case 10057: return QStringLiteral("Socket is not connected");
    case 10058: return QStringLiteral("Can't send after socket shutdown");
    case 10059: return QStringLiteral("Too many references: can't splice");
    case 10060: return QStringLiteral("Connection timed out");
    case 10061: return QStringLiteral("Connection refused");
    case 10062: return QStringLiteral("Too many levels of symbolic links");
    case 10063: return QStringLiteral("File name too long");
    case 10064: return QStringLiteral("Host is down");
    case 10065: return QStringLiteral("No route to host");
    case 10066: return QStringLiteral("Directory not empty");
    case 10067: return QStringLiteral("Too many processes");
    case 10068: return QStringLiteral("Too many users");
    case 10069: return QStringLiteral("Disc quota exceeded");
    case 10070: return QStringLiteral("Stale NFS file handle");
    case 10071: return QStringLiteral("Too many levels of remote in path");
    case 10091: return QStringLiteral("Network sub-system is unusable");
    case 10092: return QStringLiteral("WinSock DLL cannot support this application");
    case 10093: return QStringLiteral("WinSock not initialized");
    case 11001: return QStringLiteral("Host not found");
    case 11002: return QStringLiteral("Non-authoritative host not found");
    case 11003: return QStringLiteral("Non-recoverable error");
    case 11004: return QStringLiteral("No Data");
    default: return QStringLiteral("Not a WinSock error");
    }
}

// Copies as much as fits behind m_wr and returns that count, which may be less than len; Send
// carries the rest over into a new buffer. Space already read at the front is not reused here:
// with m_rd at 100 and m_wr at Size, the result is 0.
int TBuffer::Write(const char *data, int len)
{
    const int n = qMin(len, Size - m_wr);
    if (n <= 0)
        return 0;
    std::memcpy(m_data + m_wr, data, static_cast<size_t>(n));
    m_wr += n;
    return n;
}

// The null result for an empty buffer is what ends the send loop in TryToSend. The pointer leads
// into the buffer itself, so it must be used before the next Write.
const char *TBuffer::Peek(int &len) const
{
    len = m_wr - m_rd;
    return len > 0 ? m_data + m_rd : nullptr;
}

// n is clamped to the unread bytes, so m_rd cannot pass m_wr. Once both meet they go back to 0,
// which is the one way the buffer regains its full capacity.
int TBuffer::Remove(int n)
{
    n = qBound(0, n, m_wr - m_rd);
    m_rd += n;
    if (m_rd == m_wr)
        m_rd = m_wr = 0;
    return n;
}

namespace {

bool IsDottedAddress(const QString &text)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    in_addr a{};
    return dotted.match(text).hasMatch() && ::inet_aton(text.toLatin1().constData(), &a) != 0;
}

QString DottedText(quint32 networkOrder)
{
    in_addr a{};
    a.s_addr = networkOrder;
    // inet_ntoa returns a static buffer that its next call overwrites, so the text is copied at
    // once.
    return QString::fromLatin1(::inet_ntoa(a));
}

} // namespace

TCustomWSocket::TCustomWSocket(QObject *parent)
    : QObject(parent), m_sock(new TStarSocket(this)), m_dns(new TStarSocket(this))
{
    // The low 16 bits of lParam hold the event bits and the high 16 the error: 0x274D0010 gives
    // event bits 0x10 and error 10061.
    auto forward = [this](TStarSocket *, qintptr lParam) {
        WMAsyncSelect(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
    };
    m_sock->OnConnect = forward;
    m_sock->OnRead = forward;
    m_sock->OnWrite = forward;
    m_sock->OnClose = forward;
    m_sock->OnAccept = forward;
    // Lookups run on their own socket object, so starting or cancelling one leaves the connection
    // in m_sock alone.
    m_dns->OnLookupDone = [this](TStarSocket *) { LookupDone(); };
    m_sock->StartWinsock();
    AssignDefaults();
}

TCustomWSocket::~TCustomWSocket()
{
    // Set before anything is closed: it keeps CancelDnsLookup and InternalClose from calling
    // OnDnsLookupDone and OnSessionClosed on a half-destroyed object. OnChangeState still fires.
    // Exceptions are swallowed because one leaving a destructor would end the program.
    m_destroying = true;
    try {
        CancelDnsLookup();
        if (m_state != wsClosed)
            Close();
    } catch (...) {
    }
}

// Also run at the end of InternalClose, so port and address must be set again before the next
// Connect, and a UDP socket falls back to TCP until SetProto is called again.
void TCustomWSocket::AssignDefaults()
{
    m_portAssigned = m_addrAssigned = false;
    m_protoAssigned = true;
    m_proto = 6;
    m_protoText = QStringLiteral("tcp");
    m_datagram = false;
    m_port = 0;
    m_addr = 0;
    m_state = wsClosed;
    m_allSent = true;
    m_readCount = 0;
    m_closeReported = false;
    m_flushTimeout = 60;
    // The line read so far stays for ReadLine: a close must not lose the last line.
    m_lineMode = false;
    m_paused = false;
}

void TCustomWSocket::PumpOnce(int ms)
{
    // Waits for the next event, a timer's at the latest, instead of spinning.
    QTimer wake;
    wake.setSingleShot(true);
    // Zero or less becomes 1 ms, so the timer is sure to fire and end the blocking wait below even
    // when nothing else happens.
    wake.start(qMax(1, ms));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int TCustomWSocket::Handle() const { return m_sock->Handle(); }

void TCustomWSocket::RaiseErrorFmt(const QString &format, const QString &a, int b)
{
    // Bind error 10048, for example, turns "winsock.bind failed, error #%d" into "winsock.bind
    // failed, error #10048"; a format without %s simply ignores a.
    RaiseError(QString(format).replace(QStringLiteral("%s"), a).replace(QStringLiteral("%d"), QString::number(b)));
}

// With an OnError handler this returns normally, and msg is not passed on; without one it throws.
// Callers therefore have to return right after it and cannot count on an exception to leave the
// method.
void TCustomWSocket::RaiseError(const QString &msg)
{
    if (OnError) {
        DoError();
        return;
    }
    throw ESocketException(msg);
}

void TCustomWSocket::SocketError(const QString &name)
{
    // Callers must store the error in m_lastError beforehand: both the number and the text of the
    // message come from there.
    const int err = m_lastError;
    const QString msg = QStringLiteral("Error ") + QString::number(err) + QStringLiteral(" in function ") + name +
                        QStringLiteral("\r\n") + WSocketErrorDesc(err);
    // After a reset or on an unconnected socket nothing more can be exchanged, so the handle is
    // closed before the error is reported, and the handler already sees wsClosed.
    if (err == 10054 || err == 10057) {
        m_sock->CloseSocket();
        if (m_state != wsClosed)
            ChangeState(wsClosed);
    }
    RaiseError(msg);
}

// The result tells whether a handler exists, not whether it read something. ProcessData uses false
// to leave the data in the socket, WaitForClose to discard it.
bool TCustomWSocket::DoDataAvailable(quint16 error)
{
    if (!OnDataAvailable)
        return false;
    OnDataAvailable(this, error);
    return true;
}

void TCustomWSocket::DoSessionAvailable(quint16 error)
{
    if (OnSessionAvailable)
        OnSessionAvailable(this, error);
}

void TCustomWSocket::DoSessionConnected(quint16 error)
{
    if (OnSessionConnected)
        OnSessionConnected(this, error);
}

void TCustomWSocket::DoSessionClosed(quint16 error)
{
    if (OnSessionClosed)
        OnSessionClosed(this, error);
}

void TCustomWSocket::DoDataSent(quint16 error)
{
    if (OnDataSent)
        OnDataSent(this, error);
}

void TCustomWSocket::DoChangeState(TSocketState oldState, TSocketState newState)
{
    if (OnChangeState)
        OnChangeState(this, oldState, newState);
}

void TCustomWSocket::DoDnsLookupDone(quint16 error)
{
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, error);
}

void TCustomWSocket::DoError()
{
    if (OnError)
        OnError(this);
}

void TCustomWSocket::ChangeState(TSocketState newState)
{
    // The new state is stored before OnChangeState runs, so a handler that queries the object sees
    // the new value and gets the previous one as an argument.
    const TSocketState old = m_state;
    m_state = newState;
    DoChangeState(old, newState);
    // Ends the modal countdown in Wait. A close also ends a wait for wsConnected: if the peer
    // refuses, the state goes to wsClosed, the control stops and Wait returns false without using
    // up its timeout.
    if (!m_multiThreaded && m_waitCtrl && m_awaited != wsInvalidState &&
        (newState == m_awaited || (m_awaited == wsConnected && newState == wsClosed)))
        m_waitCtrl->Stop();
}

// timeout is in seconds. The result comes from comparing the state at the end, so a countdown that
// ran out and one that was stopped need no telling apart.
bool TCustomWSocket::Wait(int timeout, TSocketState state)
{
    if (m_state == state)
        return true;
    QPointer<TCustomWSocket> self(this);
    if (!m_multiThreaded) {
        if (!m_waitCtrl) {
            m_lastError = 11004;
            SocketError(QStringLiteral("TWSocket.Wait"));
            return false;
        }
        m_awaited = state;
        // A local reference, because handlers running during StartModal may delete this socket and
        // m_waitCtrl with it, while the control still has to be hidden. The reference turns null
        // if the control itself is destroyed.
        TWaitControlRef control(m_waitCtrl);
        control->SetCaption(QString::number(timeout));
        control->SetWaitVisible(true);
        control->StartModal();
        if (control)
            control->SetWaitVisible(false);
    } else {
        m_awaited = state;
        QDeadlineTimer deadline(qint64(timeout) * 1000);
        // Each round sleeps at most 100 ms and at least 1: with 250 ms left it pumps for up to
        // 100, with 40 left for up to 40. An event ends the round early.
        while (self && m_state != state && !deadline.hasExpired())
            PumpOnce(static_cast<int>(qBound<qint64>(qint64(1), deadline.remainingTime(), qint64(100))));
    }
    if (!self)
        return false;
    // Back to the idle value, or a later state change could stop the control while ReadLine or
    // Flush is using it.
    m_awaited = wsInvalidState;
    return m_state == state;
}

void TCustomWSocket::SetProto(const QString &proto)
{
    // Equal text is skipped only if it was converted successfully; after a failure or a close the
    // same text is processed again.
    if (m_protoAssigned && proto == m_protoText)
        return;
    if (m_state != wsClosed) {
        RaiseError(QStringLiteral("Cannot change Proto if not closed"));
        return;
    }
    m_protoText = proto;
    const QString t = proto.trimmed();
    // Cleared until the conversion succeeds, so that after a failed one Connect and Listen refuse
    // to run with the previous number.
    m_protoAssigned = false;
    if (!t.isEmpty() && t[0].isDigit()) {
        m_proto = ParseLeadingInt(t);
    } else {
        const protoent *p = ::getprotobyname(t.toLatin1().constData());
        if (!p) {
            m_lastError = 10043;
            SocketError(QStringLiteral("SetProto: Cannot convert protocol '") + t + QStringLiteral("'"));
            return;
        }
        m_proto = p->p_proto;
    }
    m_protoAssigned = true;
    // 17 is the IP protocol number of UDP; anything else is handled as a stream.
    m_datagram = m_proto == 17;
}

// Accepts a number or a service name. Names are looked up for the current protocol, so SetProto
// has to come first when the port belongs to UDP.
void TCustomWSocket::SetPort(const QString &port)
{
    if (m_portAssigned && port == m_portText)
        return;
    if (m_state != wsClosed) {
        RaiseError(QStringLiteral("Cannot change Port if not closed"));
        return;
    }
    m_portText = port;
    const QString t = port.trimmed();
    m_portAssigned = false;
    if (!t.isEmpty() && t[0].isDigit()) {
        m_port = static_cast<quint16>(ParseLeadingInt(t));
    } else {
        const QByteArray proto = m_protoText.trimmed().toLatin1();
        // A null protocol makes getservbyname match the service under whichever protocol lists it.
        const servent *s = ::getservbyname(t.toLatin1().constData(), proto.isEmpty() ? nullptr : proto.constData());
        if (!s) {
            m_lastError = 10022;
            SocketError(QStringLiteral("SetPort: Cannot convert port '") + t + QStringLiteral("'"));
            return;
        }
        // s_port is in network byte order, whereas m_port is kept in host order like a port typed
        // as a number.
        m_port = ntohs(static_cast<quint16>(s->s_port));
    }
    m_portAssigned = true;
}

void TCustomWSocket::SetAddr(const QString &addr)
{
    if (m_addrAssigned && addr == m_addrText)
        return;
    if (m_state != wsClosed) {
        RaiseError(QStringLiteral("Cannot change Addr if not closed"));
        return;
    }
    m_addrText = addr;
    const QString t = addr.trimmed();
    m_addrAssigned = false;
    if (IsDottedAddress(t)) {
        m_addr = ::inet_addr(t.toLatin1().constData());
    } else {
        // A host name is looked up here and now, as the property's contract says; callers that
        // must not wait use DnsLookup first and set the dotted result.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo *list = nullptr;
        if (t.isEmpty() || ::getaddrinfo(t.toUtf8().constData(), nullptr, &hints, &list) != 0 || !list) {
            if (list)
                ::freeaddrinfo(list);
            // Thrown directly, so unlike the errors of SetPort and SetProto this one does not go
            // to OnError.
            throw ESocketException(QStringLiteral("SetAddr: Cannot convert host address '%1'").arg(t));
        }
        // The first IPv4 result is used. It is copied out before the list is freed, as ai_addr
        // points into it.
        m_addr = reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(list);
    }
    m_addrAssigned = true;
}

TSocketSendFlags TCustomWSocket::SendFlags() const
{
    if (m_sendFlags == 0)
        return wsSendNormal;
    if (m_sendFlags == 1)
        return wsSendUrgent;
    const_cast<TCustomWSocket *>(this)->RaiseError(QStringLiteral("Invalid internal SendFlags"));
    return wsSendNormal;
}

void TCustomWSocket::SetSendFlags(int flags)
{
    if (flags != wsSendNormal && flags != wsSendUrgent) {
        RaiseError(QStringLiteral("Invalid SendFlags"));
        return;
    }
    m_sendFlags = flags;
}

// Bytes that can be read without waiting. It gives 0 without a handle, and -1 on failure if
// OnError took the error instead of an exception.
int TCustomWSocket::RcvdCount()
{
    if (m_sock->Handle() < 0)
        return 0;
    int n = 0;
    if (::ioctl(m_sock->Handle(), FIONREAD, &n) != 0) {
        m_lastError = WSAErrorFromErrno(errno);
        SocketError(QStringLiteral("ioctlSocket"));
        return -1;
    }
    return n;
}

// The result comes through OnDnsLookupDone. For a dotted address or an empty name that happens
// inside this call, so callers must be ready for the handler before DnsLookup returns.
void TCustomWSocket::DnsLookup(const QString &hostName)
{
    if (hostName.isEmpty()) {
        RaiseError(QStringLiteral("DNS lookup: invalid host name."));
        DoDnsLookupDone(10022);
        return;
    }
    // One lookup at a time: a new request replaces the one under way, and the replaced one gets no
    // OnDnsLookupDone.
    if (m_dns->LookupPending()) {
        m_dns->CloseSocket(); // drops the pending answer
    }
    m_dnsResult.clear();
    m_dnsResultList.clear();
    const QString t = hostName.trimmed();
    if (IsDottedAddress(t)) {
        // Converting to a number and back drops the surrounding blanks and gives the same form as
        // a looked-up result.
        m_dnsResult = DottedText(::inet_addr(t.toLatin1().constData()));
        DoDnsLookupDone(0);
        return;
    }
    m_dns->LookupHost(t);
}

void TCustomWSocket::LookupDone()
{
    // On failure the result stays empty, as DnsLookup cleared it, and the handler receives the
    // error code.
    const int err = m_dns->LastError();
    if (err == 0) {
        m_dns->UseResolvedAddress();
        m_dnsResult = m_dns->GetAddressText();
        m_dnsResultList = {m_dnsResult};
    }
    try {
        DoDnsLookupDone(static_cast<quint16>(err));
    } catch (...) {
        // Nothing crosses the event loop.
    }
}

void TCustomWSocket::CancelDnsLookup()
{
    if (!m_dns->LookupPending())
        return;
    // Closed before the handler is told, so a new DnsLookup started from the handler finds nothing
    // pending. 10004 marks the interruption.
    m_dns->CloseSocket();
    if (!m_destroying)
        DoDnsLookupDone(10004);
}

// Success here means only that the attempt has started. For TCP the outcome arrives later in
// WMAsyncSelect with FD_CONNECT; UDP has no handshake and is reported as connected before this
// returns.
void TCustomWSocket::Connect()
{
    if (m_sock->HasSocket() && m_state != wsClosed) {
        RaiseError(QStringLiteral("Connect: Socket already in use"));
        return;
    }
    if (!m_portAssigned) {
        RaiseError(QStringLiteral("Connect: No Port Specified"));
        return;
    }
    if (!m_addrAssigned) {
        RaiseError(QStringLiteral("Connect: No IP Address Specified"));
        return;
    }
    if (!m_protoAssigned) {
        RaiseError(QStringLiteral("Connect: No Protocol Specified"));
        return;
    }
    m_sock->CreateSocket(m_datagram);
    if (!m_sock->HasSocket()) {
        m_lastError = m_sock->LastError();
        SocketError(QStringLiteral("Connect (socket)"));
        return;
    }
    m_closeReported = false;
    ChangeState(wsOpened);
    const int fd = m_sock->Handle();
    if (m_datagram) {
        // Bound to any local address and a port of the system's choice; sends go to Addr and Port.
        m_sock->SetAddressText(QStringLiteral("0.0.0.0"));
        m_sock->SetPort(0);
        m_sock->BindSocket();
        if (m_sock->LastError() != 0) {
            m_lastError = m_sock->LastError();
            RaiseErrorFmt(QStringLiteral("winsock.bind failed, error #%d"), QString(), m_lastError);
            return;
        }
        // The system refuses datagrams to the broadcast address unless the socket has been given
        // SO_BROADCAST.
        if (m_addr == INADDR_BROADCAST) {
            const int on = 1;
            if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
                m_lastError = WSAErrorFromErrno(errno);
                SocketError(QStringLiteral("setsockopt(SO_BROADCAST)"));
                return;
            }
        }
        ChangeState(wsConnected);
        DoSessionConnected(0);
        return;
    }
    // Linger on with a time of 0 makes closing a connected TCP socket discard what is still unsent
    // and reset the connection.
    const linger lg{1, 0};
    const int on = 1;
    // A failure here ends the attempt, whereas the results of the keepalive and address reuse
    // settings below are not checked.
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
        m_lastError = WSAErrorFromErrno(errno);
        SocketError(QStringLiteral("setsockopt(SO_LINGER)"));
        return;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    m_sock->SetAddressText(DottedText(m_addr));
    m_sock->SetPort(m_port);
    m_sock->ConnectSocket();
    // The result, even an immediate refusal, always arrives as a connect event.
    if (m_sock->LastError() != 0 && m_sock->LastError() != WSAEWOULDBLOCK) {
        // Would block is the normal answer of a connect still in progress; other errors are
        // reported at once.
        m_lastError = m_sock->LastError();
        SocketError(QStringLiteral("Connect"));
        return;
    }
    // The connect event is handled from the event loop, after this call, so wsConnecting cannot
    // overwrite a wsConnected that came first.
    ChangeState(wsConnecting);
}

// One call may carry several event bits. They are handled in the order connect, read, write,
// accept, close, so data that came together with a close is delivered first. Handlers may delete
// the object, so self is checked between the steps.
void TCustomWSocket::WMAsyncSelect(int eventBits, int error)
{
    // Stops events that were already on their way when Pause cleared the event mask.
    if (m_paused)
        return;
    QPointer<TCustomWSocket> self(this);
    try {
        if (eventBits & FD_CONNECT) {
            if (error == 0) {
                ChangeState(wsConnected);
                DoSessionConnected(0);
            } else {
                // A failed attempt never passes through the connected state.
                m_lastError = error;
                // The handler is told about the failure before Close, because closing resets the
                // port and address.
                DoSessionConnected(static_cast<quint16>(error));
                if (self && m_state != wsClosed)
                    Close();
            }
        }
        if (!self)
            return;
        if (eventBits & FD_READ)
            ProcessData();
        if (!self)
            return;
        if ((eventBits & FD_WRITE) && m_sock->HasSocket()) {
            // m_allSent starts out true, so a write event with nothing queued also leads to
            // OnDataSent.
            TryToSend();
            if (self && m_allSent && OnDataSent)
                DoDataSent(static_cast<quint16>(error));
        }
        if (!self)
            return;
        if (eventBits & FD_ACCEPT)
            DoSessionAvailable(static_cast<quint16>(error));
        if (!self)
            return;
        // While connecting, a close belongs to the failed attempt, which the FD_CONNECT branch
        // reports.
        if ((eventBits & FD_CLOSE) && m_state != wsConnecting) {
            // Bytes that arrived before the peer closed are still in the socket and would be lost
            // with Close.
            ProcessData();
            if (!self)
                return;
            // Releases a ReadLine still waiting for a line end that will not come; it returns the
            // characters collected so far.
            if (m_lineMode)
                EndLineMode();
            if (OnSessionClosed && !m_closeReported) {
                // Set before the handler runs, so that Close, called here or by the handler, does
                // not report the same close again. The handler also gets the real error this way,
                // where InternalClose would pass 0.
                m_closeReported = true;
                DoSessionClosed(static_cast<quint16>(error));
            }
            if (self && m_state != wsClosed)
                Close();
        }
    } catch (...) {
        // Errors of a notification never cross the event loop; they stay in LastError.
    }
}

// Repeats while data is waiting and progress is made. If "a", a newline and "b" arrive in line
// mode, the first round completes the line and the second offers "b" to OnDataAvailable.
void TCustomWSocket::ProcessData()
{
    QPointer<TCustomWSocket> self(this);
    for (;;) {
        // Reset each round, so that a nonzero value afterwards comes from this round and ends the
        // loop.
        m_lastError = 0;
        // Receive, ReceiveFrom and ReadLineChars add to m_readCount, which is how the loop
        // recognises that a handler read something.
        const int before = m_readCount;
        try {
            if (m_lineMode)
                ReadLineChars();
            else if (!DoDataAvailable(0))
                return;
        } catch (...) {
            return;
        }
        if (!self || m_lastError != 0 || !m_sock->HasSocket())
            return;
        // A handler that took nothing would make this loop spin: wait for the next event instead.
        if (m_readCount == before)
            return;
        int waiting = 0;
        if (::ioctl(m_sock->Handle(), FIONREAD, &waiting) != 0) {
            m_lastError = WSAErrorFromErrno(errno);
            return;
        }
        if (waiting <= 0)
            return;
    }
}

// Failures are returned as -1 with the code in LastError and are not raised, so reading until
// nothing is left does not trigger OnError.
int TCustomWSocket::Receive(char *buffer, int size)
{
    if (!m_sock->HasSocket()) {
        m_lastError = 10038;
        return -1;
    }
    // Clears an older error that would otherwise turn a plain 0 into -1.
    m_sock->SetLastError(0);
    const int n = m_sock->Receive(buffer, size);
    if (n > 0) {
        m_readCount += n;
        return n;
    }
    if (m_sock->LastError() != 0) {
        m_lastError = m_sock->LastError();
        return -1;
    }
    return 0;
}

// Returns len once the data is queued, which does not mean it has gone out; OnDataSent or Flush
// tell that. The bytes are copied, so the caller may reuse its memory at once.
int TCustomWSocket::Send(const char *data, int len)
{
    if (m_state != wsConnected) {
        m_lastError = 10057;
        SocketError(QStringLiteral("Send"));
        return -1;
    }
    if (len <= 0)
        return 0;
    m_allSent = false;
    if (m_queue.empty())
        m_queue.push_back(std::make_unique<TBuffer>());
    // Fills the last buffer first and then adds new ones. If Size were 1000, 2500 bytes into an
    // empty queue would take two full buffers and half of a third.
    int done = m_queue.back()->Write(data, len);
    while (done < len) {
        m_queue.push_back(std::make_unique<TBuffer>());
        done += m_queue.back()->Write(data + done, len - done);
    }
    TryToSend();
    // With everything sent at once, a write event is posted so that OnDataSent runs from the event
    // loop and not inside Send.
    if (m_allSent && m_sock->HasSocket())
        PostMessage(m_sock, WM_USER + 1, static_cast<quintptr>(m_sock->Handle()), FD_WRITE);
    return len;
}

int TCustomWSocket::SendStr(const QByteArray &s) { return Send(s.constData(), static_cast<int>(s.size())); }

// Sends from the front of the queue until it is empty or the socket takes no more. What remains is
// tried again on the next write event or by Flush, and m_allSent stays false meanwhile.
void TCustomWSocket::TryToSend()
{
    if (!m_sock->HasSocket() || m_queue.empty())
        return;
    while (!m_queue.empty()) {
        TBuffer &chunk = *m_queue.front();
        int len = 0;
        while (const char *p = chunk.Peek(len)) {
            m_sock->SetLastError(0);
            const int n = m_datagram ? m_sock->SendTo(p, len, m_addr, m_port, m_sendFlags == wsSendUrgent ? MSG_OOB : 0)
                          : m_sendFlags == wsSendUrgent ? m_sock->SendUrgent(p, len)
                                                        : m_sock->Send(p, len);
            if (n > 0) {
                // After a partial send the next call meets "would block", which arms the write event.
                chunk.Remove(n);
                continue;
            }
            const int err = m_sock->LastError();
            // Not a failure: the socket is full for now, and the unsent bytes stay in the buffer.
            if (err == 0 || err == WSAEWOULDBLOCK)
                return;
            m_lastError = err;
            // These errors mean the socket is no longer usable, so it is closed without raising an
            // error; LastError holds the cause. Close clears the queue and chunk with it, so the
            // method must return at once.
            if (err == 10022 || err == 10038 || err == 10054 || err == 10057 || err == 10053) {
                Close();
                return;
            }
            SocketError(QStringLiteral("TryToSend failed"));
            return;
        }
        // A finished buffer is dropped only if another follows. The last one stays, empty, for the
        // next Send to fill.
        if (m_queue.size() > 1) {
            m_queue.pop_front();
            continue;
        }
        m_allSent = true;
        return;
    }
}

void TCustomWSocket::Close() { InternalClose(true); }

void TCustomWSocket::Abort() { InternalClose(false); }

// Acts on the connection alone: the state, the queue and the handle stay as they are until a close
// follows.
void TCustomWSocket::Shutdown(int how)
{
    if (m_sock->HasSocket())
        ::shutdown(m_sock->Handle(), how);
}

// Close and Abort differ only in the shutdown call. The order is handle, queue, state,
// OnSessionClosed and finally the defaults, so handlers still find the port and address of the
// ended session.
void TCustomWSocket::InternalClose(bool shutdown)
{
    if (!m_sock->HasSocket()) {
        if (m_state != wsClosed)
            ChangeState(wsClosed);
        AssignDefaults();
        return;
    }
    if (m_state == wsClosed)
        return;
    if (shutdown)
        ::shutdown(m_sock->Handle(), SHUT_RDWR);
    m_sock->CloseSocket();
    if (m_sock->LastError() != 0) {
        m_lastError = m_sock->LastError();
        SocketError(QStringLiteral("Disconnect (closesocket)"));
        return;
    }
    // Data not yet sent is dropped here; call Flush before closing if it has to go out.
    m_queue.clear();
    QPointer<TCustomWSocket> self(this);
    ChangeState(wsClosed);
    if (!self)
        return;
    // Skipped when WMAsyncSelect has already reported the close. In that case OnSessionClosed came
    // before the change to wsClosed, here it comes after.
    if (!m_destroying && OnSessionClosed && !m_closeReported) {
        m_closeReported = true;
        DoSessionClosed(0);
        if (!self)
            return;
    }
    AssignDefaults();
}

// Failures give the text "error" instead of raising one, so callers have to compare against it.
QString TCustomWSocket::GetPeerAddr()
{
    if (m_state != wsConnected)
        return QStringLiteral("error");
    const QString a = m_sock->GetPeerAddressText();
    return a.isEmpty() ? QStringLiteral("error") : a;
}

QString TCustomWSocket::GetLocalPort()
{
    if (m_state != wsBound && m_state != wsConnected && m_state != wsListening)
        return QStringLiteral("error");
    return QString::number(m_sock->GetLocalPort());
}

// The sender's address is stored in network order as it comes, while the port is converted by
// htons. fromLen is output only, and from is left untouched on failure.
int TCustomWSocket::ReceiveFrom(char *buffer, int size, sockaddr_in &from, int &fromLen)
{
    quint32 address = 0;
    quint16 port = 0;
    const int n = m_sock->ReceiveFrom(buffer, size, address, port);
    if (n < 0) {
        m_lastError = m_sock->LastError();
        return n;
    }
    m_readCount += n;
    from = sockaddr_in{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = address;
    from.sin_port = htons(port);
    fromLen = static_cast<int>(sizeof from);
    return n;
}

int TCustomWSocket::GetPeerName(sockaddr_in &addr, int &addrLen)
{
    // Returns -1 without touching LastError, so the code found there may belong to an earlier
    // call.
    if (m_state != wsConnected || !m_sock->HasSocket())
        return -1;
    socklen_t len = sizeof addr;
    if (::getpeername(m_sock->Handle(), reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        m_lastError = WSAErrorFromErrno(errno);
        return -1;
    }
    addrLen = static_cast<int>(len);
    return 0;
}

int TCustomWSocket::GetSockName(sockaddr_in &addr, int &addrLen)
{
    // Needs a handle but no particular state, so it also works on a bound or listening socket.
    if (!m_sock->HasSocket()) {
        m_lastError = 10038;
        return -1;
    }
    socklen_t len = sizeof addr;
    if (::getsockname(m_sock->Handle(), reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        m_lastError = WSAErrorFromErrno(errno);
        return -1;
    }
    addrLen = static_cast<int>(len);
    return 0;
}

// Returns 0 on success and -1 on failure. When several settings are missing, the message names the
// first in the order port, protocol, address.
int TCustomWSocket::Listen()
{
    if (!m_portAssigned || !m_protoAssigned || !m_addrAssigned) {
        m_lastError = 10022;
        SocketError(!m_portAssigned    ? QStringLiteral("listen: port not assigned")
                    : !m_protoAssigned ? QStringLiteral("listen: protocol not assigned")
                                       : QStringLiteral("listen: address not assigned"));
        return -1;
    }
    m_sock->CreateSocket(m_datagram);
    if (!m_sock->HasSocket()) {
        m_lastError = m_sock->LastError();
        SocketError(QStringLiteral("socket"));
        return -1;
    }
    m_closeReported = false;
    m_sock->SetAddressText(DottedText(m_addr));
    m_sock->SetPort(m_port);
    m_sock->BindSocket();
    if (m_sock->LastError() != 0) {
        // Read before CloseSocket, so that the error reported is the one from the bind.
        m_lastError = m_sock->LastError();
        m_sock->CloseSocket();
        SocketError(QStringLiteral("Bind"));
        return -1;
    }
    ChangeState(wsBound);
    // UDP has no connections to accept, so it passes through wsListening straight to wsConnected,
    // the state Send requires.
    if (m_datagram) {
        ChangeState(wsListening);
        ChangeState(wsConnected);
        DoSessionConnected(0);
        return 0;
    }
    m_sock->StartListening(5);
    if (m_sock->LastError() != 0) {
        m_lastError = m_sock->LastError();
        SocketError(QStringLiteral("Listen"));
        return -1;
    }
    ChangeState(wsListening);
    return 0;
}

// Hands out the accepted handle without keeping it; Dup on another socket object takes it over.
// Meant for OnSessionAvailable, which FD_ACCEPT triggers.
int TCustomWSocket::Accept()
{
    if (m_state != wsListening) {
        m_lastError = 10022;
        SocketError(QStringLiteral("not a listening socket"));
        return -1;
    }
    const int handle = m_sock->AcceptHandle();
    if (handle < 0) {
        m_lastError = m_sock->LastError();
        SocketError(QStringLiteral("Accept"));
        return -1;
    }
    return handle;
}

// Takes over a connected handle, such as one from Accept, and goes directly to wsConnected without
// calling OnSessionConnected. A socket already held is closed first, and its queued data is
// dropped so that it cannot reach the new peer.
void TCustomWSocket::Dup(int handle)
{
    if (handle <= 0) {
        m_lastError = 10022;
        SocketError(QStringLiteral("Dup"));
        return;
    }
    if (m_sock->HasSocket()) {
        m_sock->CloseSocket();
        if (m_sock->LastError() != 0) {
            m_lastError = m_sock->LastError();
            SocketError(QStringLiteral("Dup (closesocket)"));
            return;
        }
        ChangeState(wsClosed);
    }
    m_sock->AdoptSocket(handle);
    m_closeReported = false;
    m_allSent = true;
    m_queue.clear();
    ChangeState(wsConnected);
}

void TCustomWSocket::Pause()
{
    m_paused = true;
    m_sock->SetEventMask(0);
}

void TCustomWSocket::Resume()
{
    m_paused = false;
    // A listening socket needs its accept events back as well.
    m_sock->SetEventMask(FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE | (m_state == wsListening ? FD_ACCEPT : 0));
    // A write event that came during the pause was dropped, so one is posted to get the queued
    // data moving again.
    if (!m_allSent && m_sock->HasSocket())
        PostMessage(m_sock, WM_USER + 1, static_cast<quintptr>(m_sock->Handle()), FD_WRITE);
}

// Clearing the flag ends the loop of a ReadLine in multi-threaded use; stopping the control ends
// its modal countdown otherwise.
void TCustomWSocket::EndLineMode()
{
    m_lineMode = false;
    if (!m_multiThreaded && m_waitCtrl)
        m_waitCtrl->Stop();
}

void TCustomWSocket::ReadLineChars()
{
    if (!m_sock->HasSocket()) {
        m_lineMode = false;
        return;
    }
    // Bytes are taken up to the end of the line and no further: what follows stays in the socket
    // for the next line or for OnDataAvailable.
    while (m_lineMode && m_state == wsConnected && m_sock->HasSocket()) {
        const int fd = m_sock->Handle();
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0) {
            m_lastError = WSAErrorFromErrno(errno);
            SocketError(QStringLiteral("ioctlSocket"));
            return;
        }
        if (waiting <= 0)
            return;
        char buf[256];
        // Only looks at the bytes, since the line end has to be found before it is known how many
        // may be removed.
        const ssize_t n = ::recv(fd, buf, static_cast<size_t>(qMin<int>(waiting, sizeof buf)), MSG_PEEK);
        if (n <= 0) {
            const int err = n == 0 ? 0 : WSAErrorFromErrno(errno);
            if (err == WSAEWOULDBLOCK)
                return;
            if (err == 0 || err == 10054) {
                // The peer has closed or reset the connection: ReadLine is released first, and the
                // collected characters survive Close because AssignDefaults leaves m_line alone.
                EndLineMode();
                Close();
                return;
            }
            m_lastError = err;
            SocketError(QStringLiteral("ReadLine"));
            return;
        }
        int take = 0;
        bool lineEnd = false, tooLong = false;
        while (take < n) {
            // take counts all bytes looked at, including the CR and LF that are not stored. For
            // "ab", CR, LF, "cd" it ends at 4, m_line holds "ab" and "cd" stays in the socket.
            const char c = buf[take++];
            if (c == '\n') {
                lineEnd = true;
                break;
            }
            if (c == '\r')
                continue;
            m_line.append(c);
            // The 254th character ends the line without a newline; whatever follows stays in the
            // socket.
            if (m_line.size() >= 254) {
                lineEnd = tooLong = true;
                break;
            }
        }
        // Removes exactly the bytes examined above; buf receives the same content again.
        m_sock->Receive(buf, take);
        m_readCount += take;
        if (lineEnd) {
            EndLineMode();
            if (tooLong && OnLineTooLong)
                OnLineTooLong(this);
            return;
        }
    }
}

// timeout is in seconds. Data already waiting is tried first, so a complete line returns without
// showing the control.
void TCustomWSocket::ReadLine(int timeout, QString &line)
{
    if (!m_multiThreaded && !m_waitCtrl) {
        RaiseError(QStringLiteral("No wait object assigned"));
        return;
    }
    // A line cut short by a timeout is continued, not cleared: "he" before the timeout and "llo"
    // with a newline during the next call give "hello".
    if (!m_lineMode) {
        m_lineMode = true;
        m_line.clear();
    }
    QPointer<TCustomWSocket> self(this);
    ReadLineChars();
    if (self && m_lineMode) {
        if (!m_multiThreaded) {
            TWaitControlRef control(m_waitCtrl);
            control->SetCaption(QString::number(timeout));
            control->SetWaitVisible(true);
            control->StartModal();
            if (control)
                control->SetWaitVisible(false);
        } else {
            QDeadlineTimer deadline(qint64(timeout) * 1000);
            while (self && m_lineMode && !deadline.hasExpired())
                PumpOnce(static_cast<int>(qBound<qint64>(qint64(1), deadline.remainingTime(), qint64(100))));
        }
    }
    // After a timeout or a close the caller gets the part received so far, one character per byte.
    // If the socket was deleted, line keeps its old value.
    if (self)
        line = QString::fromLatin1(m_line);
}

void TCustomWSocket::Flush()
{
    if (!m_multiThreaded && !m_waitCtrl) {
        RaiseError(QStringLiteral("No wait object assigned"));
        return;
    }
    QPointer<TCustomWSocket> self(this);
    if (!m_multiThreaded) {
        TWaitControlRef control(m_waitCtrl);
        control->SetCaption(QString::number(m_flushTimeout));
        control->SetWaitVisible(true);
        // Start returns at once, unlike StartModal, because the loop below has to call TryToSend
        // between the events.
        control->Start();
        while (self && control && control->Running() && m_sock->HasSocket() && !m_allSent) {
            TryToSend();
            // TryToSend may close the socket and run handlers that delete it, so self is tested
            // before m_allSent.
            if (!self || m_allSent)
                break;
            PumpOnce(100);
        }
        if (control) {
            // Still running means the data went out or the socket closed before the count ended,
            // so the countdown is stopped here.
            if (control->Running())
                control->Stop();
            control->SetWaitVisible(false);
        }
        return;
    }
    QDeadlineTimer deadline(qint64(m_flushTimeout) * 1000);
    while (self && m_sock->HasSocket() && !m_allSent && !deadline.hasExpired()) {
        TryToSend();
        if (!self || m_allSent)
            break;
        PumpOnce(static_cast<int>(qBound<qint64>(qint64(1), deadline.remainingTime(), qint64(100))));
    }
}

// Has no timeout: it returns when the socket closes or the connection is seen to have ended. In
// the second case the state may still be wsConnected, because nothing is closed here.
void TCustomWSocket::WaitForClose()
{
    QPointer<TCustomWSocket> self(this);
    while (self && m_sock->HasSocket() && m_state != wsClosed) {
        PumpOnce(100);
        if (!self || !m_sock->HasSocket() || m_state == wsClosed)
            return;
        const int fd = m_sock->Handle();
        int waiting = 0;
        // Waiting data hides the end of the stream from the peek below, so it is consumed first.
        if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            if (m_lineMode) {
                ReadLineChars();
            } else if (!DoDataAvailable(0)) {
                // Nobody takes it: it is dropped, or the wait would never see the close.
                char sink[4096];
                while (Receive(sink, sizeof sink) > 0) {
                }
            }
            if (!self || !m_sock->HasSocket() || m_state == wsClosed)
                return;
        }
        char c;
        // Peeking one byte tests the connection without removing data or blocking. 0 means the
        // peer has finished sending; would-block and an interrupted call mean it is still open.
        const ssize_t n = ::recv(m_sock->Handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return;
    }
}
