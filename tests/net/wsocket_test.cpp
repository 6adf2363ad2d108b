#include "common/testsupport.h"
#include "net/countdown.h"
#include "net/wsocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A plain listening socket on 127.0.0.1 for the peer side.
class Listener {
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        ::listen(m_fd, 4);
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~Listener()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_fd);
    }
    quint16 Port() const { return m_port; }
    int Accept()
    {
        m_peer = ::accept(m_fd, nullptr, nullptr);
        return m_peer;
    }
    QByteArray ReadAll(int want)
    {
        QByteArray got;
        char buf[8192];
        while (got.size() < want) {
            pollfd p{m_peer, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::recv(m_peer, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got;
    }
    void ClosePeer()
    {
        ::close(m_peer);
        m_peer = -1;
    }
    int Peer() const { return m_peer; }

private:
    int m_fd = -1;
    int m_peer = -1;
    quint16 m_port = 0;
};

bool WaitFor(const std::function<bool()> &cond)
{
    QDeadlineTimer deadline(10000);
    while (!cond() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return cond();
}

TEST(WSocket, ErrorTexts)
{
    const std::pair<int, const char *> rows[] = {
        {0, "No Error"},           {10035, "Operation would block"}, {10054, "Connection reset by peer"},
        {10061, "Connection refused"}, {11001, "Host not found"},    {11004, "No Data"},
        {12345, "Not a WinSock error"},
    };
    for (const auto &[code, text] : rows)
        EXPECT_EQ(WSocketErrorDesc(code), QString::fromLatin1(text)) << code;
}

TEST(WSocket, SendWhileClosedAndLookups)
{
    TWSocket s;
    char data[4] = {};
    try {
        s.Send(data, 4);
        ADD_FAILURE() << "Send on a closed socket must be reported";
    } catch (const ESocketException &e) {
        EXPECT_EQ(e.Message(), u"Error 10057 in function Send\r\nSocket is not connected"_s);
    }
    int errors = 0;
    s.OnError = [&](TCustomWSocket *) { ++errors; };
    EXPECT_EQ(s.Send(data, 4), -1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(s.LastError(), 10057);

    QList<int> done;
    s.OnDnsLookupDone = [&](TCustomWSocket *, quint16 e) { done << e; };
    s.DnsLookup(u"127.000.000.001"_s);
    EXPECT_EQ(done, QList<int>{0}) << "a dotted address is done before DnsLookup returns";
    EXPECT_EQ(s.DnsResult(), u"127.0.0.1"_s);
    EXPECT_TRUE(s.DnsResultList().isEmpty());

    done.clear();
    s.DnsLookup(u"localhost"_s);
    s.CancelDnsLookup();
    QTest::qWait(200);
    EXPECT_EQ(done, QList<int>{10004}) << "the cancelled answer never arrives";

    done.clear();
    s.DnsLookup(u"localhost"_s);
    ASSERT_TRUE(WaitFor([&] { return !done.isEmpty(); }));
    EXPECT_EQ(done, QList<int>{0});
    EXPECT_EQ(s.DnsResult(), u"127.0.0.1"_s);
}

TEST(WSocket, RefusedConnectionIsNeverConnected)
{
    quint16 port = 0;
    {
        Listener gone; // a port that was just closed
        port = gone.Port();
    }
    TWSocket s;
    s.SetAddr(u"127.0.0.1"_s);
    s.SetPort(QString::number(port));
    QList<TSocketState> states;
    QList<int> connected, closedEvents;
    s.OnChangeState = [&](TCustomWSocket *, TSocketState, TSocketState n) { states << n; };
    s.OnSessionConnected = [&](TCustomWSocket *, quint16 e) { connected << e; };
    s.OnSessionClosed = [&](TCustomWSocket *, quint16 e) { closedEvents << e; };
    s.Connect();
    ASSERT_TRUE(WaitFor([&] { return !connected.isEmpty(); }));
    QTest::qWait(50);
    EXPECT_EQ(connected, QList<int>{10061});
    EXPECT_FALSE(states.contains(wsConnected));
    EXPECT_EQ(s.State(), wsClosed);
}

TEST(WSocket, SendQueueDataAndCloseOrder)
{
    Listener peer;
    TWSocket s;
    s.SetAddr(u"127.0.0.1"_s);
    s.SetPort(QString::number(peer.Port()));
    QStringList events;
    int sentEvents = 0;
    bool inSend = false;
    QByteArray received;
    s.OnSessionConnected = [&](TCustomWSocket *, quint16 e) { events << u"connected:%1"_s.arg(e); };
    s.OnDataSent = [&](TCustomWSocket *, quint16) {
        EXPECT_FALSE(inSend) << "OnDataSent never comes from inside Send";
        ++sentEvents;
    };
    s.OnDataAvailable = [&](TCustomWSocket *sock, quint16) {
        char buf[100];
        const int n = sock->Receive(buf, sizeof buf);
        if (n > 0) {
            received.append(buf, n);
            events << u"data"_s;
        }
    };
    s.OnSessionClosed = [&](TCustomWSocket *, quint16) { events << u"closed"_s; };
    s.Connect();
    EXPECT_EQ(s.State(), wsConnecting);
    ASSERT_TRUE(WaitFor([&] { return s.State() == wsConnected; }));
    ASSERT_GE(peer.Accept(), 0);

    try {
        s.SetPort(u"1"_s);
        ADD_FAILURE() << "the port cannot change while connected";
    } catch (const ESocketException &e) {
        EXPECT_EQ(e.Message(), u"Cannot change Port if not closed"_s);
    }
    EXPECT_EQ(s.Port(), QString::number(peer.Port()));

    QByteArray data(4000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    inSend = true;
    EXPECT_EQ(s.Send(data.constData(), int(data.size())), 4000);
    inSend = false;
    EXPECT_EQ(sentEvents, 0);
    ASSERT_TRUE(WaitFor([&] { return sentEvents > 0; }));
    QTest::qWait(50);
    EXPECT_EQ(sentEvents, 1);
    EXPECT_EQ(peer.ReadAll(4000), data);

    // The peer sends 250 bytes and closes: every byte comes before the one close event.
    const QByteArray reply(250, 'r');
    ASSERT_EQ(::send(peer.Peer(), reply.constData(), size_t(reply.size()), 0), 250);
    peer.ClosePeer();
    ASSERT_TRUE(WaitFor([&] { return events.contains(u"closed"_s); }));
    QTest::qWait(50);
    EXPECT_EQ(received, reply);
    EXPECT_EQ(events.count(u"closed"_s), 1);
    EXPECT_EQ(events.last(), u"closed"_s);
    EXPECT_EQ(events.first(), u"connected:0"_s);
    EXPECT_EQ(s.State(), wsClosed);
}

TEST(WSocket, BufferChunks)
{
    TBuffer b;
    QByteArray big(2000, 'x');
    EXPECT_EQ(b.Write(big.constData(), int(big.size())), TBuffer::Size);
    int len = 0;
    EXPECT_NE(b.Peek(len), nullptr);
    EXPECT_EQ(len, TBuffer::Size);
    EXPECT_EQ(b.Remove(5000), TBuffer::Size) << "never more than the unread bytes";
    EXPECT_EQ(b.Peek(len), nullptr);
    EXPECT_EQ(b.Write("ab", 2), 2) << "an emptied chunk is reused from its start";
}

} // namespace

namespace {

TEST(WSocket, WaitForTheConnectedState)
{
    struct Row {
        bool multiThreaded;
        bool listening;
    };
    for (const Row r : {Row{false, true}, Row{true, true}, Row{false, false}}) {
        quint16 port = 0;
        std::optional<Listener> peer;
        peer.emplace();
        port = peer->Port();
        if (!r.listening)
            peer.reset();
        TWait control;
        TWSocket s;
        s.SetMultiThreaded(r.multiThreaded);
        s.SetWaitCtrl(&control);
        s.SetAddr(u"127.0.0.1"_s);
        s.SetPort(QString::number(port));
        s.Connect();
        EXPECT_EQ(s.Wait(5, wsConnected), r.listening) << r.multiThreaded << r.listening;
        EXPECT_EQ(s.State(), r.listening ? wsConnected : wsClosed);
        if (!r.multiThreaded) {
            EXPECT_EQ(control.ModalResult(), 1) << "the state change stopped the control, not the time-out";
        }
    }
    TWSocket noControl;
    noControl.OnError = [](TCustomWSocket *) {};
    EXPECT_FALSE(noControl.Wait(1, wsConnected));
    EXPECT_EQ(noControl.LastError(), 11004);
}

} // namespace
