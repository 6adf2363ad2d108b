// Replies from a hostile HTTP server.
//
// The input is the whole reply of the server: status line, header lines and body, in any shape. A
// real client fetches from a listener on loopback that answers every connection with those bytes and
// then ends its side, so the header parser, the redirection rules and the body road all see them.
// Inputs that carry a redirection go through the listener as a proxy, so that every target a
// Location header can name comes back to the listener instead of the network. A request must always
// end: one that is still running after ten seconds is reported as a hang.

// Links: korvex_net
#include "net/httpprot.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

QCoreApplication *app = nullptr;
int listenFd = -1;
quint16 listenPort = 0;

struct Peer {
    int fd = -1;
    qsizetype sent = 0;
    bool finished = false;
};

// Answers new connections and pushes the reply out on those that have room.
void ServeConnections(std::vector<Peer> &peers, const QByteArray &reply)
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        peers.push_back(Peer{fd, 0, false});
    }
    char sink[4096];
    for (Peer &p : peers) {
        // Whatever the client sent is read, so closing never resets the connection.
        while (::recv(p.fd, sink, sizeof sink, 0) > 0) {
        }
        if (p.finished)
            continue;
        while (p.sent < reply.size()) {
            const ssize_t n = ::send(p.fd, reply.constData() + p.sent, size_t(reply.size() - p.sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            p.sent += n;
        }
        if (p.sent >= reply.size()) {
            ::shutdown(p.fd, SHUT_WR);
            p.finished = true;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int qtArgc = 1;
    static char name[] = "httpheader_fuzz";
    static char *qtArgv[] = {name, nullptr};
    app = new QCoreApplication(qtArgc, qtArgv);
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(listenFd, 64) != 0)
        std::abort();
    socklen_t len = sizeof sa;
    ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&sa), &len);
    listenPort = ntohs(sa.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray reply(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString here = QStringLiteral("127.0.0.1:%1").arg(listenPort);

    QStringList body;
    int done = 0;
    {
        THttpCli cli;
        cli.RcvdBody = &body;
        if (reply.toLower().contains("location")) {
            cli.Proxy = QStringLiteral("http://") + here;
            cli.URL = QStringLiteral("http://example.invalid/dir/page.htm?q=1");
        } else {
            cli.URL = QStringLiteral("http://") + here + QStringLiteral("/dir/page.htm");
        }
        cli.OnRequestDone = [&](THttpCli *, THttpRequest, quint16) { ++done; };
        cli.DoRequestAsync(size % 2 ? rqHead : rqGet);

        std::vector<Peer> peers;
        QElapsedTimer clock;
        clock.start();
        while (done == 0) {
            ServeConnections(peers, reply);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (clock.elapsed() > 10000)
                __builtin_trap(); // the request never ended
        }
        QCoreApplication::processEvents();
        if (done != 1 || cli.State() != hsReady)
            __builtin_trap(); // one end per request, and the client ready again
        cli.DocName();
        cli.RcvdBody = nullptr;
        for (Peer &p : peers)
            ::close(p.fd);
    }
    // Let the closed client's late events run out before the next input, and free what was
    // deleted later (there is no outer event loop here to do it).
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
