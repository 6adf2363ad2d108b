#include "platform/localsocket.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kv {
namespace {

// Bytes read from one connection before the event loop runs again: a sender that never stops does
// not hold the program in one read.
constexpr qint64 kReadSlice = 256 * 1024;
constexpr int kBacklog = 50;
// Out of descriptors, a server stops taking connections for a moment, and longer while it lasts.
constexpr int kFirstPauseMs = 50;
constexpr int kLongestPauseMs = 1000;
// The connections a server holds open at once: a quarter of the process's descriptors, in these bounds.
constexpr rlim_t kFewestConnections = 16;
constexpr rlim_t kMostConnections = 256;

// The address of a socket file. A path longer than an address holds is reached through its folder,
// opened for as long as the address lives ("/proc/self/fd/N/name"), so that a socket deep in a
// user's folder works as well as one in a short one.
class SocketAddress {
public:
    explicit SocketAddress(const QByteArray &path)
    {
        std::memset(&m_address, 0, sizeof m_address);
        m_address.sun_family = AF_UNIX;
        if (path.isEmpty())
            return;
        if (std::size_t(path.size()) < sizeof m_address.sun_path) {
            std::memcpy(m_address.sun_path, path.constData(), std::size_t(path.size()));
            m_valid = true;
            return;
        }
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0 || slash == path.size() - 1)
            return;
        const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
        m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return;
        const QByteArray through = "/proc/self/fd/" + QByteArray::number(m_folder) + path.mid(slash);
        if (std::size_t(through.size()) >= sizeof m_address.sun_path)
            return;
        std::memcpy(m_address.sun_path, through.constData(), std::size_t(through.size()));
        m_valid = true;
    }
    ~SocketAddress()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    SocketAddress(const SocketAddress &) = delete;
    SocketAddress &operator=(const SocketAddress &) = delete;

    bool isValid() const { return m_valid; }
    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&m_address); }
    socklen_t size() const { return sizeof m_address; }

private:
    sockaddr_un m_address;
    int m_folder = -1;
    bool m_valid = false;
};

// The user the process at the other end of a connection runs as: the server's when it began to
// listen, the client's when it connected. False when the system does not say.
bool PeerIsThisUser(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

int PollTimeout(const QDeadlineTimer &deadline)
{
    const qint64 left = deadline.remainingTime();
    return left < 0 ? -1 : int(qMin<qint64>(left, 1 << 30));
}

// Waits until `fd` is ready for `events`; false when the deadline passed or polling failed.
bool WaitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    while (true) {
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, PollTimeout(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

QString ErrorText(const char *what, int error)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// The work done while the process has no descriptor left. The undefined-behaviour sanitizer checks
// the type of an object before each member call by reading memory through a pipe, which it can not
// open then: it would take every such call for one on an object of a wrong type.
#if defined(__GNUC__)
#define KV_RUNS_OUT_OF_DESCRIPTORS __attribute__((no_sanitize("vptr")))
#else
#define KV_RUNS_OUT_OF_DESCRIPTORS
#endif

// --- LocalSocket ----------------------------------------------------------------------------------

LocalSocket::LocalSocket(int fd, LocalServer *server) : QObject(server), m_fd(fd), m_server(server)
{
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LocalSocket::Readable);
}

LocalSocket::~LocalSocket() { Close(); }

QByteArray LocalSocket::read(qint64 max)
{
    const QByteArray taken = m_in.left(max);
    m_in.remove(0, taken.size());
    return taken;
}

QByteArray LocalSocket::readAll() { return std::exchange(m_in, QByteArray()); }

void LocalSocket::write(const QByteArray &data)
{
    if (m_fd < 0 || data.isEmpty())
        return;
    m_out += data;
    SendQueued();
}

void LocalSocket::abort()
{
    if (m_fd < 0)
        return;
    Close();
    Q_EMIT disconnected();
}

void LocalSocket::Readable()
{
    bool ended = false;
    qint64 got = 0;
    char buffer[16384];
    while (m_fd >= 0 && got < kReadSlice) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_in.append(buffer, n);
            got += n;
        } else if (n == 0) {
            ended = true;
            break;
        } else if (errno != EINTR) {
            ended = errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
    }
    QPointer<LocalSocket> self(this);
    if (got > 0)
        Q_EMIT readyRead();
    // A receiver may have aborted or deleted the connection.
    if (self && ended && m_fd >= 0) {
        Close();
        Q_EMIT disconnected();
    }
}

void LocalSocket::SendQueued()
{
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_out.constData(), std::size_t(m_out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!m_writeNotifier) {
                m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
                connect(m_writeNotifier, &QSocketNotifier::activated, this, &LocalSocket::SendQueued);
            }
            m_writeNotifier->setEnabled(true);
            return;
        }
        // The other end went away: the connection ends once the sender's call has returned.
        Close();
        QTimer::singleShot(0, this, [this] { Q_EMIT disconnected(); });
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void LocalSocket::Close()
{
    // The notifiers may be the senders of the call that got here: they go once it has returned.
    for (QSocketNotifier **notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        if (m_server)
            m_server->ConnectionClosed();
    }
    m_fd = -1;
    m_out.clear();
}

// --- LocalServer ----------------------------------------------------------------------------------

LocalServer::LocalServer(QObject *parent) : QObject(parent) {}

LocalServer::~LocalServer() { close(); }

bool LocalServer::listen(const QString &path)
{
    close();
    m_error.clear();
    const QByteArray name = QFile::encodeName(path);
    if (!SocketAddress(name).isValid()) {
        m_error = QStringLiteral("The socket name is empty or too long");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = ErrorText("socket", errno);
        return false;
    }
    // A socket file left by a copy that was killed.
    ::unlink(name.constData());
    // Bound in a folder of its own beside the name, made the user's alone there and then moved into
    // place, so that no other user can connect in between; bound in place when that folder can not
    // be made.
    QByteArray folder = name + ".XXXXXX";
    const bool viaFolder = ::mkdtemp(folder.data()) != nullptr;
    const QByteArray bound = viaFolder ? folder + "/s" : name;
    bool ok = false;
    if (const SocketAddress at(bound); !at.isValid())
        m_error = QStringLiteral("The socket name is empty or too long");
    else if (::bind(fd, at.get(), at.size()) == 0)
        ok = true;
    else
        m_error = ErrorText("bind", errno);
    if (ok && ::chmod(bound.constData(), S_IRUSR | S_IWUSR) != 0) {
        m_error = ErrorText("chmod", errno);
        ok = false;
    }
    if (ok && viaFolder && ::rename(bound.constData(), name.constData()) != 0) {
        m_error = ErrorText("rename", errno);
        ok = false;
    }
    if (viaFolder) {
        ::unlink(bound.constData());
        ::rmdir(folder.constData());
    }
    if (ok && ::listen(fd, kBacklog) != 0) {
        m_error = ErrorText("listen", errno);
        ::unlink(name.constData());
        ok = false;
    }
    if (!ok) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    rlimit descriptors{};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 ? descriptors.rlim_cur : 1024;
    m_mostOpen = int(qBound<rlim_t>(kFewestConnections, most / 4, kMostConnections));
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalServer::Accept);
    return true;
}

void LocalServer::close()
{
    if (m_resume)
        m_resume->stop();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(QFile::encodeName(m_path).constData());
}

LocalSocket *LocalServer::nextPendingConnection()
{
    return m_pending.isEmpty() ? nullptr : m_pending.takeFirst();
}

KV_RUNS_OUT_OF_DESCRIPTORS void LocalServer::Accept()
{
    bool taken = false;
    while (m_fd >= 0) {
        if (m_open >= m_mostOpen) {
            // Enough connections are open: the others wait in the queue until one of them closes.
            UpdateNotifier();
            break;
        }
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM))
                PauseAccepting();
            break; // nothing more waiting, or out of descriptors for now
        }
        m_pauseMs = 0;
        if (!PeerIsThisUser(fd)) {
            ::close(fd); // another account's: nothing is read from it or sent to it
            continue;
        }
        m_pending << new LocalSocket(fd, this);
        ++m_open;
        taken = true;
    }
    if (taken)
        Q_EMIT newConnection();
}

KV_RUNS_OUT_OF_DESCRIPTORS void LocalServer::PauseAccepting()
{
    // The waiting connections stay queued, and the notifier would report them again at once: it rests
    // for a while, longer while the shortage lasts, and accepting goes on when it is over.
    m_pauseMs = m_pauseMs == 0 ? kFirstPauseMs : qMin(m_pauseMs * 2, kLongestPauseMs);
    if (!m_resume) {
        m_resume = new QTimer(this);
        m_resume->setSingleShot(true);
        connect(m_resume, &QTimer::timeout, this, &LocalServer::UpdateNotifier);
    }
    m_resume->start(m_pauseMs);
    UpdateNotifier();
}

void LocalServer::ConnectionClosed()
{
    --m_open;
    UpdateNotifier();
}

// The notifier reports waiting connections while the server takes them: not during a pause for
// descriptors, nor while as many connections as it holds are open.
KV_RUNS_OUT_OF_DESCRIPTORS void LocalServer::UpdateNotifier()
{
    if (m_notifier)
        m_notifier->setEnabled(m_open < m_mostOpen && !(m_resume && m_resume->isActive()));
}

// --- LocalClient ----------------------------------------------------------------------------------

bool LocalClient::connectTo(const QString &path, QDeadlineTimer deadline)
{
    close();
    const SocketAddress address(QFile::encodeName(path));
    if (!address.isValid())
        return false;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return false;
    while (::connect(m_fd, address.get(), address.size()) != 0) {
        // A full backlog: the server takes the waiting connections as its event loop runs.
        if ((errno == EAGAIN || errno == EINTR) && !deadline.hasExpired()) {
            ::poll(nullptr, 0, qBound(0, PollTimeout(deadline), 10));
            continue;
        }
        close();
        return false;
    }
    // A server of another account (one that took the name first) is given nothing.
    if (!PeerIsThisUser(m_fd)) {
        close();
        return false;
    }
    return true;
}

bool LocalClient::send(const QByteArray &data, QDeadlineTimer deadline)
{
    qint64 sent = 0;
    while (m_fd >= 0 && sent < data.size()) {
        const ssize_t n =
            ::send(m_fd, data.constData() + sent, std::size_t(data.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(m_fd, POLLOUT, deadline))
                return false;
        } else
            return false;
    }
    return m_fd >= 0;
}

QByteArray LocalClient::receive(QDeadlineTimer deadline, qint64 max)
{
    if (m_fd < 0 || max <= 0 || !WaitFor(m_fd, POLLIN, deadline))
        return {};
    QByteArray data(max, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::read(m_fd, data.data(), std::size_t(max));
    while (n < 0 && errno == EINTR);
    data.truncate(n > 0 ? n : 0);
    return data;
}

void LocalClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace kv
