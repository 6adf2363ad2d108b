/*
 * Runs one non-blocking IPv4 socket and reports its progress as FD_ events with Windows socket
 * error numbers. Socket notifiers wake ReadReady and WriteReady, which pass an event to
 * DispatchSocketEvent, and that calls the matching handler with the error in the upper half of
 * lParam. After a read or accept event the read notifier stays off until Receive, ReceiveFrom or
 * AcceptHandle turns it on again, so a handler must call one of them to hear of more. Host names
 * are resolved on a pool worker, which posts its answer back through a shared ticket.
 */
#include "net/starsock.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The two unbroken runs of codes are tables indexed by their distance from the first code: 10054
// is entry 19, "WSAECONNRESET". The scattered codes are cases, and a code found in neither gives a
// null string.
QString WSAErrorName(int code)
{
    static const char *const names10035[] = {
        "WSAEWOULDBLOCK", "WSAEINPROGRESS", "WSAEALREADY", "WSAENOTSOCK", "WSAEDESTADDRREQ",
        "WSAEMSGSIZE", "WSAEPROTOTYPE", "WSAENOPROTOOPT", "WSAEPROTONOSUPPORT", "WSAESOCKTNOSUPPORT",
        "WSAEOPNOTSUPP", "WSAEPFNOSUPPORT", "WSAEAFNOSUPPORT", "WSAEADDRINUSE", "WSAEADDRNOTAVAIL",
        "WSAENETDOWN", "WSAENETUNREACH", "WSAENETRESET", "WSAECONNABORTED", "WSAECONNRESET",
        "WSAENOBUFS", "WSAEISCONN", "WSAENOTCONN", "WSAESHUTDOWN", "WSAETOOMANYREFS",
        "WSAETIMEDOUT", "WSAECONNREFUSED", "WSAELOOP", "WSAENAMETOOLONG", "WSAEHOSTDOWN",
        "WSAEHOSTUNREACH", "WSAENOTEMPTY", "WSAEPROCLIM", "WSAEUSERS", "WSAEDQUOT",
        "WSAESTALE", "WSAEREMOTE"};
    static const char *const names11001[] = {"WSAHOST_NOT_FOUND", "WSATRY_AGAIN", "WSANO_RECOVERY",
                                             "WSANO_DATA"};
    switch (code) {
    case 10004: return QStringLiteral("WSAEINTR");
    case 10014: return QStringLiteral("WSAEFAULT");
    case 10022: return QStringLiteral("WSAEINVAL");
    case 10024: return QStringLiteral("WSAEMFILE");
    case 10091: return QStringLiteral("WSASYSNOTREADY");
    case 10092: return QStringLiteral("WSAVERNOTSUPPORTED");
    case 10093: return QStringLiteral("WSANOTINITIALISED");
    default: break;
    }
    if (code >= 10035 && code <= 10071)
        return QString::fromLatin1(names10035[code - 10035]);
    if (code >= 11001 && code <= 11004)
        return QString::fromLatin1(names11001[code - 11001]);
    return QString();
}

int WSAErrorFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EMSGSIZE: return 10040;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    // A write to a connection the peer has closed gives EPIPE, reported here as an aborted
    // connection.
    case ECONNABORTED:
    case EPIPE: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case EACCES:
    case EPERM: return 10013;
    // An errno without a counterpart still becomes a nonzero code, so a failure is not mistaken
    // for success.
    default: return 10022;
    }
}

// The look-up runs on a worker; the ticket lets it post its answer only while the socket still
// wants it (the socket forgets the ticket when it closes, is destroyed or starts another look-up).
struct TStarSocket::LookupTicket {
    // Guards target and address, which the worker and the socket's thread both touch.
    QMutex mutex;
    // Null once the socket has lost interest; the worker then throws its answer away.
    QObject *target = nullptr;
    // Sent back in the message's WParam, so that an answer to an earlier look-up can be told from
    // the current one.
    quint64 id = 0;
    // In network byte order. It travels here because the message itself carries only the error.
    quint32 address = 0;
};

TStarSocket::TStarSocket(QObject *parent) : QObject(parent) {}

TStarSocket::~TStarSocket()
{
    // Detaches a running look-up as well, so the worker can not post to a destroyed object.
    CloseSocket();
    if (m_started)
        StopWinsock();
}

bool TStarSocket::StartWinsock()
{
    // POSIX sockets need no start-up; the flag keeps the component's bookkeeping.
    m_started = true;
    return m_started;
}

void TStarSocket::StopWinsock() { m_started = false; }

void TStarSocket::CreateSocket(bool datagram)
{
    // An open socket is kept as it is, even if it is of the other kind; it has to be closed before
    // the kind can change.
    if (m_fd >= 0)
        return;
    m_datagram = datagram;
    // Non-blocking, because the calls are made from the thread that runs the event loop. The
    // close-on-exec flag keeps child processes from inheriting the descriptor.
    m_fd = ::socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_lastError = m_fd < 0 ? WSAErrorFromErrno(errno) : 0;
    m_readArmed = true;
}

void TStarSocket::SetAddressText(const QString &text) { m_address = ::inet_addr(text.toLatin1().constData()); }

void TStarSocket::SetPort(quint16 port) { m_port = port; }

QString TStarSocket::GetAddressText() const
{
    in_addr a{};
    a.s_addr = m_address;
    // inet_ntoa returns a buffer that its next call overwrites, so the text is copied at once.
    return QString::fromLatin1(::inet_ntoa(a));
}

void TStarSocket::LookupHost(const QString &name)
{
    // One look-up at a time: a further request is ignored until the answer arrives or CloseSocket
    // drops the pending one.
    if (m_lookupTicket != 0)
        return;
    static quint64 nextTicket = 0;
    // Numbers start at 1 because 0 means that no look-up is pending.
    m_lookupTicket = ++nextTicket;
    m_lookup = std::make_shared<LookupTicket>();
    m_lookup->target = this;
    m_lookup->id = m_lookupTicket;
    m_lastError = 0;
    std::shared_ptr<LookupTicket> ticket = m_lookup;
    const QByteArray host = name.toUtf8();
    // The worker holds the ticket and its own copy of the name, not the socket, so the socket may
    // go away while getaddrinfo blocks.
    QThreadPool::globalInstance()->start([ticket, host] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *list = nullptr;
        const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &list);
        int error = 0;
        quint32 address = 0;
        // Only the first address of the list is used. The hints ask for AF_INET, which is what
        // makes the cast to sockaddr_in valid.
        if (rc == 0 && list && list->ai_addr) {
            address = reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
        } else {
            switch (rc) {
            case EAI_AGAIN: error = 11002; break;
            case EAI_FAIL: error = 11003; break;
#ifdef EAI_NODATA
            case EAI_NODATA: error = 11004; break;
#endif
            case EAI_NONAME: error = 11001; break;
            // Success with no usable address counts as "no data" (11004), and failures without a
            // case of their own as "host not found" (11001).
            default: error = rc == 0 ? 11004 : 11001; break;
            }
        }
        if (list)
            ::freeaddrinfo(list);
        // Held over both the test and the post. CloseSocket clears target under the same mutex, so
        // the socket can not be destroyed between the two.
        QMutexLocker lock(&ticket->mutex);
        if (ticket->target) {
            ticket->address = address;
            QCoreApplication::postEvent(ticket->target,
                                        new MessageEvent(WM_USER, static_cast<quintptr>(ticket->id),
                                                         static_cast<qintptr>(error) << 16));
        }
    });
}

void TStarSocket::LookupDone()
{
    if (OnLookupDone)
        OnLookupDone(this);
}

void TStarSocket::WatchEvents(int mask)
{
    // Recorded even without a socket. The notifiers are made on the first call that finds one open
    // and then reused until DropNotifiers.
    m_mask = mask;
    if (m_fd < 0)
        return;
    if (!m_readNotifier) {
        m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &TStarSocket::ReadReady);
    }
    // One notifier serves all three, since a waiting connection and the end of the stream both
    // show as readability. An event that has not been answered by a read keeps it off whatever the
    // mask says.
    m_readNotifier->setEnabled(m_readArmed && (mask & (FD_READ | FD_ACCEPT | FD_CLOSE)));
    if (!m_writeNotifier) {
        m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        // A connected socket is writable nearly all the time, so a notifier left on would fire
        // without pause. It is turned on only for a pending connect or after a send that found the
        // socket full.
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &TStarSocket::WriteReady);
    }
}

void TStarSocket::DropNotifiers()
{
    // The notifiers are deleted later: one of them may be the sender whose slot is running.
    for (QSocketNotifier *n : {m_readNotifier, m_writeNotifier}) {
        if (n) {
            // Turned off at once, since deleteLater leaves the notifier alive past the closing of
            // the descriptor it watches.
            n->setEnabled(false);
            n->disconnect(this);
            n->deleteLater();
        }
    }
    m_readNotifier = m_writeNotifier = nullptr;
}

void TStarSocket::ConnectSocket()
{
    if (m_fd < 0) {
        m_lastError = 10038;
        return;
    }
    m_connecting = true;
    WatchEvents(FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
    m_readNotifier->setEnabled(false); // reading starts once the connection is up
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = m_address;
    sa.sin_port = htons(m_port);
    const int rc = ::connect(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    if (rc == 0 || errno != EINPROGRESS) {
        // Finished (or failed) at once, as loopback may: report it the way a pending connect is
        // reported, as a connect event, so that the caller always sees the same order.
        m_connecting = false;
        const int err = rc == 0 ? 0 : WSAErrorFromErrno(errno);
        // Carries the descriptor in WParam, so that event() can drop the message if the socket has
        // been closed or replaced by then. A refused connection travels as FD_CONNECT with 10061
        // in the upper half.
        PostMessage(this, WM_USER + 1, static_cast<quintptr>(m_fd), FD_CONNECT | (err << 16));
        // Cleared even when the connect failed at once; the error arrives with the event.
        m_lastError = 0;
        return;
    }
    m_lastError = 0;
    // A pending connect ends by making the socket writable, and WriteReady then asks how it went.
    m_writeNotifier->setEnabled(true);
}

void TStarSocket::ListenSocket(int backlog)
{
    BindSocket();
    if (m_lastError == 0)
        StartListening(backlog);
}

void TStarSocket::BindSocket()
{
    if (m_fd < 0) {
        m_lastError = 10038;
        return;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = m_address;
    sa.sin_port = htons(m_port);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        RecordError(errno);
        return;
    }
    m_lastError = 0;
    // A datagram socket can receive as soon as it is bound, so its events start here. A stream
    // socket waits for StartListening or ConnectSocket.
    if (m_datagram) {
        m_readArmed = true;
        WatchEvents(FD_READ | FD_WRITE);
    }
}

void TStarSocket::StartListening(int backlog)
{
    if (m_fd < 0) {
        m_lastError = 10038;
        return;
    }
    if (::listen(m_fd, backlog) != 0) {
        RecordError(errno);
        return;
    }
    m_listening = true;
    m_lastError = 0;
    m_readArmed = true;
    WatchEvents(FD_ACCEPT);
}

// Returns a descriptor the caller owns and must adopt or close, or -1 with the reason in
// m_lastError.
int TStarSocket::AcceptHandle(sockaddr_in *peer)
{
    // Like the sockets library, the next accept event waits for this call.
    if (!m_readArmed) {
        m_readArmed = true;
        if (m_readNotifier && (m_mask & FD_ACCEPT))
            m_readNotifier->setEnabled(true);
    }
    if (m_fd < 0 || !m_listening) {
        m_lastError = 10022;
        return -1;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // The flags are given again because an accepted socket does not inherit them from the listener
    // on Linux.
    const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    m_lastError = fd < 0 ? WSAErrorFromErrno(errno) : 0;
    if (fd >= 0 && peer)
        *peer = sa;
    return fd;
}

void TStarSocket::AcceptFrom(TStarSocket *listener)
{
    sockaddr_in peer{};
    const int fd = listener->AcceptHandle(&peer);
    if (fd < 0) {
        m_lastError = listener->LastError();
        return;
    }
    AdoptSocket(fd, &peer);
}

void TStarSocket::AdoptSocket(int fd, const sockaddr_in *peer)
{
    // This object takes ownership of fd, so a socket it already holds is closed first.
    if (m_fd >= 0)
        CloseSocket();
    sockaddr_in sa{};
    if (peer) {
        sa = *peer;
    } else {
        // Without a given peer the system is asked. If it can not tell, address and port stay 0.
        socklen_t len = sizeof sa;
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    }
    m_fd = fd;
    m_datagram = false;
    m_address = sa.sin_addr.s_addr;
    m_port = ntohs(sa.sin_port);
    m_lastError = 0;
    // Set directly, as an adopted connection gets no connect event. DispatchSocketEvent closes the
    // socket after FD_CLOSE only if this is set.
    m_connected = true;
    m_readArmed = true;
    WatchEvents(FD_READ | FD_WRITE | FD_CLOSE);
}

void TStarSocket::SetEventMask(int mask)
{
    if (m_fd < 0)
        return;
    // Asking for reads again reports data that is already waiting, as a fresh request would.
    if ((mask & ~m_mask) & (FD_READ | FD_ACCEPT | FD_CLOSE))
        m_readArmed = true;
    // Only bits that were not in the old mask arm the reader: going from FD_WRITE to FD_WRITE |
    // FD_READ does, repeating the same mask does not.
    WatchEvents(mask);
    // During a connect the write notifier has to stay on whatever the mask, because it is what
    // reports the outcome.
    if (!(mask & FD_WRITE) && m_writeNotifier && !m_connecting)
        m_writeNotifier->setEnabled(false);
}

void TStarSocket::CloseSocket()
{
    // Done whether or not a socket is open, as a look-up usually runs before there is one. The
    // lock ends before the reset, which may destroy the ticket along with its mutex.
    if (m_lookup) {
        QMutexLocker lock(&m_lookup->mutex);
        m_lookup->target = nullptr;
    }
    m_lookup.reset();
    m_lookupTicket = 0;
    if (m_fd >= 0) {
        // Has to come before close(): the system may give the same descriptor number to the next
        // socket while an old notifier still watches it.
        DropNotifiers();
        // Replaces the last error with the result of close(), so a caller that needs the earlier
        // one must save it, as DispatchSocketEvent does.
        m_lastError = ::close(m_fd) == 0 ? 0 : WSAErrorFromErrno(errno);
        m_fd = -1;
        m_connected = false;
        m_listening = false;
        m_connecting = false;
        m_datagram = false;
        m_mask = 0;
    }
}

namespace {
// One limit for all sockets of the program; when empty, sends go out at full length.
TSendLimit socketSendLimit;
} // namespace

void SetSendLimit(TSendLimit limit) { socketSendLimit = std::move(limit); }

// Returns how many bytes the system took, which can be fewer than asked; the caller keeps the rest
// for the next write event. 0 stands for nothing to send, a full socket and a failure alike.
int TStarSocket::SendFlags(const char *buffer, int length, int flags)
{
    if (length <= 0)
        return 0;
    // At least one byte is always tried: a limit of 0 for 500 bytes sends 1, a limit of 9000 sends
    // 500. Sending nothing would bring no write event to carry on from. Urgent data is not
    // limited.
    if (socketSendLimit && !(flags & MSG_OOB))
        length = std::clamp(socketSendLimit(m_fd, length), 1, length);
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process. With it the call fails with EPIPE.
    const ssize_t n = ::send(m_fd, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    if (n >= 0) {
        m_lastError = 0;
        return static_cast<int>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The write event comes when the socket can take data again.
        if (m_writeNotifier && (m_mask & FD_WRITE))
            m_writeNotifier->setEnabled(true);
        return 0;
    }
    RecordError(errno);
    return 0;
}

int TStarSocket::Send(const char *buffer, int length) { return SendFlags(buffer, length, 0); }

int TStarSocket::SendTo(const char *buffer, int length, quint32 address, quint16 port, int flags)
{
    if (m_fd < 0) {
        m_lastError = 10038;
        return 0;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    const ssize_t n = ::sendto(m_fd, buffer, static_cast<size_t>(qMax(0, length)), flags | MSG_NOSIGNAL,
                               reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    if (n >= 0) {
        m_lastError = 0;
        return static_cast<int>(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Recorded so that a full socket can be told from an empty datagram, which also returns 0.
        m_lastError = 10035;
        if (m_writeNotifier && (m_mask & FD_WRITE))
            m_writeNotifier->setEnabled(true);
        return 0;
    }
    RecordError(errno);
    return 0;
}

// Returns -1 on failure, unlike Receive, because 0 is a valid empty datagram. The address comes
// back in network byte order, the port in host order.
int TStarSocket::ReceiveFrom(char *buffer, int size, quint32 &address, quint16 &port)
{
    // Armed before the read, even if the read then fails. When more datagrams are waiting, the
    // notifier fires again from the event loop.
    if (!m_readArmed) {
        m_readArmed = true;
        if (m_readNotifier && (m_mask & FD_READ))
            m_readNotifier->setEnabled(true);
    }
    if (m_fd < 0) {
        m_lastError = 10038;
        return -1;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t n = ::recvfrom(m_fd, buffer, static_cast<size_t>(qMax(0, size)), 0, reinterpret_cast<sockaddr *>(&sa), &len);
    if (n < 0) {
        RecordError(errno);
        return -1;
    }
    m_lastError = 0;
    address = sa.sin_addr.s_addr;
    port = ntohs(sa.sin_port);
    return static_cast<int>(n);
}

int TStarSocket::SendUrgent(const char *buffer, int length) { return SendFlags(buffer, length, MSG_OOB); }

int TStarSocket::Receive(char *buffer, int size)
{
    // Reading is what lets the next event through. A handler that takes only part of the data gets
    // another FD_READ for the rest.
    if (!m_readArmed) {
        m_readArmed = true;
        if (m_readNotifier && (m_mask & (FD_READ | FD_CLOSE)))
            m_readNotifier->setEnabled(true);
    }
    if (m_fd < 0) {
        m_lastError = 10038;
        return 0;
    }
    const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(size), 0);
    if (n > 0) {
        m_lastError = 0;
        return static_cast<int>(n);
    }
    // The end of the stream is not reported here. It stays visible on the socket, so the notifier
    // armed above leads ReadReady to it, and FD_CLOSE follows.
    if (n == 0)
        return 0;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        RecordError(errno);
    return 0;
}

QString TStarSocket::GetLocalAddressText() const
{
    if (m_fd < 0)
        return QString();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return QString();
    return QString::fromLatin1(::inet_ntoa(sa.sin_addr));
}

quint16 TStarSocket::GetLocalPort() const
{
    // Asks the system rather than returning m_port, so after binding to port 0 it gives the port
    // that was really assigned.
    if (m_fd < 0)
        return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

QString TStarSocket::GetPeerAddressText() const
{
    if (m_fd < 0)
        return QString();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return QString();
    return QString::fromLatin1(::inet_ntoa(sa.sin_addr));
}

void TStarSocket::ReadReady()
{
    if (m_fd < 0)
        return;
    if (m_listening || m_datagram) {
        // A waiting connection or datagram: reported once until it is taken.
        m_readArmed = false;
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        DispatchSocketEvent(m_listening ? FD_ACCEPT : FD_READ, 0);
        return;
    }
    char c;
    // Peeks at one byte to tell data from the end of the stream without taking anything from the
    // handler. Data still waiting is therefore reported before the close.
    const ssize_t n = ::recv(m_fd, &c, 1, MSG_PEEK);
    if (n > 0) {
        // Like the sockets library, the next read event waits until the handler has read.
        m_readArmed = false;
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        DispatchSocketEvent(FD_READ, 0);
        return;
    }
    // A wake-up with nothing to read: the notifier stays on and no event is sent.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // 0 bytes is an orderly close, reported with error 0; a reset by the peer is reported as
    // 10054. errno is translated before other calls can change it.
    const int err = n == 0 ? 0 : WSAErrorFromErrno(errno);
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    // A closed stream stays readable, so the notifier would otherwise fire again and again.
    m_readArmed = false;
    DispatchSocketEvent(FD_CLOSE, err);
}

void TStarSocket::WriteReady()
{
    // Each write event is reported once; the next comes only after another send finds the socket
    // full.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_fd < 0)
        return;
    if (m_connecting) {
        m_connecting = false;
        // Writability alone does not mean success. SO_ERROR holds the result of the connect: 0
        // when it is up, ECONNREFUSED, for example, passed on as 10061.
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        DispatchSocketEvent(FD_CONNECT, WSAErrorFromErrno(soError));
        return;
    }
    DispatchSocketEvent(FD_WRITE, 0);
}

bool TStarSocket::event(QEvent *e)
{
    MessageEvent *m = MessageEvent::From(e);
    if (!m)
        return QObject::event(e);
    // Messages above WM_USER + 1 belong to the owner, WM_USER is the end of a look-up, and WM_USER
    // + 1 is a posted socket event. Without an owner handler the first kind is swallowed with
    // Handled unchanged.
    if (m->Msg > WM_USER + 1) {
        if (OwnerMessageHandler) {
            qintptr result = 0;
            OwnerMessageHandler(m->Msg, m->WParam, m->LParam, result);
            m->Result = result;
            m->Handled = true;
        }
        return true;
    }
    if (m->Msg == WM_USER) {
        // An answer posted before its look-up was dropped can still arrive. Its number no longer
        // matches, so it is swallowed without calling LookupDone.
        if (m_lookup && m->WParam == static_cast<quintptr>(m_lookupTicket)) {
            m_lastError = static_cast<int>((m->LParam >> 16) & 0xFFFF);
            if (m_lastError == 0)
                m_resolved = m_lookup->address;
            // Cleared ahead of LookupDone, so that its handler can start the next look-up straight
            // away.
            m_lookup.reset();
            m_lookupTicket = 0;
            LookupDone();
        }
        m->Handled = true;
        return true;
    }
    if (m->Msg == WM_USER + 1) {
        // A connect result posted by ConnectSocket belongs to the socket that asked for it.
        if ((m->LParam & 0xFFFF) == FD_CONNECT && m->WParam != 0 && static_cast<int>(m->WParam) != m_fd)
            return true;
        // Undoes the packing: the low 16 bits are the event and the next 16 the error, so (10061
        // << 16) | FD_CONNECT comes out as FD_CONNECT and 10061.
        DispatchSocketEvent(static_cast<int>(m->LParam & 0xFFFF), static_cast<int>((m->LParam >> 16) & 0xFFFF));
        m->Handled = true;
        return true;
    }
    return QObject::event(e);
}

void TStarSocket::DispatchSocketEvent(int eventBits, int error)
{
    // The close handler may delete this object, and the code after it must notice that before
    // touching a member.
    QPointer<TStarSocket> self(this);
    const qintptr lParam = eventBits | (static_cast<qintptr>(error) << 16);
    // Set before any handler runs, so LastError() inside a handler agrees with the error in
    // lParam.
    m_lastError = error;
    switch (eventBits) {
    case FD_READ:
        if (OnRead)
            OnRead(this, lParam);
        break;
    case FD_WRITE:
        if (OnWrite)
            OnWrite(this, lParam);
        break;
    case FD_ACCEPT:
        if (OnAccept)
            OnAccept(this, lParam);
        break;
    case FD_CONNECT:
        m_connected = true;
        // ConnectSocket left reading off; it starts only now that the connection is up, and not at
        // all after a failed connect.
        if (error == 0 && m_fd >= 0 && m_readNotifier && m_readArmed)
            m_readNotifier->setEnabled(true);
        if (OnConnect)
            OnConnect(this, lParam);
        break;
    case FD_CLOSE: {
        // The handler may close this socket and open another. Comparing descriptors afterwards
        // keeps the new one from being closed in place of the old.
        const int fd = m_fd;
        if (OnClose)
            OnClose(this, lParam);
        if (!self)
            return;
        if (m_connected && m_fd == fd && m_fd >= 0) {
            // Keeps the reason for the close, which CloseSocket would overwrite with the result of
            // close().
            const int keep = m_lastError;
            CloseSocket();
            m_lastError = keep;
        }
        m_connected = false;
        break;
    }
    default:
        break;
    }
}
