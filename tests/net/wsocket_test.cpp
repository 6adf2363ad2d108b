/*
 * Exercises TWSocket against real sockets on the loopback address, and also checks its error
 * texts, its look-ups and the TBuffer chunk. Network events reach the handlers while the event
 * loop runs, so a test starts an action, lets WaitFor or a wait call of the socket run until the
 * result shows, then compares what the handlers recorded. Where the order or number of events
 * matters, pending events are drained before the check, so that a surplus event is counted as
 * well. Listener plays the far end with plain system calls, while Server uses TWSocket for that
 * end too. Ports are picked by the system, which keeps tests from colliding with services already
 * running.
 */
#include "common/testsupport.h"
#include "ui/widgets/countdown.h"
#include "net/wsocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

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
        // The braces zero the port field. Binding to port 0 makes the system choose a free port,
        // which getsockname then reads back into the same structure.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        ::listen(m_fd, 4);
        // In and out parameter: getsockname reads the room available from it and writes the size
        // used.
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
        // Blocks until a connection is there, so call it only once the client has connected or is
        // sure to. One accepted descriptor is held at a time.
        m_peer = ::accept(m_fd, nullptr, nullptr);
        return m_peer;
    }
    // Collects until at least want bytes are there. It stops early after five seconds without
    // data, or on a close or an error, so a short result means missing bytes. A single recv may
    // take up to 8192 bytes, so surplus bytes from the peer also show up in the result.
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
        // Keeps the destructor from closing the same descriptor number again, which might by then
        // belong to another socket.
        m_peer = -1;
    }
    int Peer() const { return m_peer; }

private:
    int m_fd = -1;
    int m_peer = -1;
    quint16 m_port = 0;
};

// Runs the event loop on the calling thread in slices of up to 20 ms, so socket handlers run
// inside this call. It gives up after ten seconds.
bool WaitFor(const std::function<bool()> &cond)
{
    QDeadlineTimer deadline(10000);
    while (!cond() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Evaluated once more, so a condition met by the last slice still counts although the deadline
    // has passed.
    return cond();
}

TEST(WSocket, ErrorTexts)
{
    const std::pair<int, const char *> rows[] = {
        {0, "No Error"},           {10035, "Operation would block"}, {10054, "Connection reset by peer"},
        {10061, "Connection refused"}, {11001, "Host not found"},    {11004, "No Data"},
        {12345, "Not a WinSock error"},
    };
    // The code is streamed into the failure message because the rows share one assertion line.
    for (const auto &[code, text] : rows)
        EXPECT_EQ(WSocketErrorDesc(code), QString::fromLatin1(text)) << code;
}

TEST(WSocket, SendWhileClosedAndLookups)
{
    TWSocket s;
    char data[4] = {};
    try {
        // With no OnError handler set, the error comes out as an exception whose text names the
        // code and the function.
        s.Send(data, 4);
        ADD_FAILURE() << "Send on a closed socket must be reported";
    } catch (const ESocketException &e) {
        EXPECT_EQ(e.Message(), u"Error 10057 in function Send\r\nSocket is not connected"_s);
    }
    int errors = 0;
    // Once a handler is set, the same mistake calls it and Send returns -1 instead of throwing.
    // LastError keeps the code.
    s.OnError = [&](TCustomWSocket *) { ++errors; };
    EXPECT_EQ(s.Send(data, 4), -1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(s.LastError(), 10057);

    QList<int> done;
    s.OnDnsLookupDone = [&](TCustomWSocket *, quint16 e) { done << e; };
    // Each part is read as a decimal number with leading zeros dropped, so 000 gives 0 and 001
    // gives 1.
    s.DnsLookup(u"127.000.000.001"_s);
    EXPECT_EQ(done, QList<int>{0}) << "a dotted address is done before DnsLookup returns";
    EXPECT_EQ(s.DnsResult(), u"127.0.0.1"_s);
    EXPECT_TRUE(s.DnsResultList().isEmpty());

    // The cancelled look-up reports 10004 at once and its answer never arrives: up to the answer
    // of a failing look-up started after the next one, the reports are the three asked for.
    done.clear();
    s.DnsLookup(u"localhost"_s);
    s.CancelDnsLookup();
    EXPECT_EQ(done, QList<int>{10004});
    s.DnsLookup(u"localhost"_s);
    // The cancelled look-up already left one entry, so a second entry is the answer to the new
    // look-up.
    ASSERT_TRUE(WaitFor([&] { return done.size() > 1; }));
    EXPECT_EQ(s.DnsResult(), u"127.0.0.1"_s);
    s.DnsLookup(u"no-such-host.invalid"_s);
    ASSERT_TRUE(WaitFor([&] { return done.size() > 2 && done.last() != 0; }));
    kvtest::drainEvents();
    ASSERT_EQ(done.size(), 3) << "the cancelled answer never arrives";
    EXPECT_EQ(done.mid(0, 2), (QList<int>{10004, 0}));
    // Which failure a resolver reports for an unknown name differs between systems, so only the
    // lower bound is checked.
    EXPECT_GE(done[2], 11001);
}

TEST(WSocket, RefusedConnectionIsNeverConnected)
{
    quint16 port = 0;
    {
        // The inner scope closes the listener before Connect runs. The port is then very likely
        // unused, and the loopback connection is refused at once instead of timing out.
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
    // A second connect report or a late state change would still be queued here, and the exact
    // comparison below would catch it.
    kvtest::drainEvents();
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
    // True only while Send is on the stack, which lets the OnDataSent handler detect a call made
    // from inside it.
    bool inSend = false;
    QByteArray received;
    s.OnSessionConnected = [&](TCustomWSocket *, quint16 e) { events << u"connected:%1"_s.arg(e); };
    s.OnDataSent = [&](TCustomWSocket *, quint16) {
        EXPECT_FALSE(inSend) << "OnDataSent never comes from inside Send";
        ++sentEvents;
    };
    s.OnDataAvailable = [&](TCustomWSocket *sock, quint16) {
        // Smaller than the 250-byte reply, so the data needs at least three Receive calls, for
        // example 100, 100 and 50 bytes. Data left over after one call must therefore lead to a
        // further event.
        char buf[100];
        const int n = sock->Receive(buf, sizeof buf);
        if (n > 0) {
            received.append(buf, n);
            events << u"data"_s;
        }
    };
    s.OnSessionClosed = [&](TCustomWSocket *, quint16) { events << u"closed"_s; };
    s.Connect();
    // Connect only starts the connection; the connected state is reached later, in the event loop.
    EXPECT_EQ(s.State(), wsConnecting);
    ASSERT_TRUE(WaitFor([&] { return s.State() == wsConnected; }));
    // The client is connected by now, so the connection is already queued and this blocking call
    // returns at once.
    ASSERT_GE(peer.Accept(), 0);

    try {
        s.SetPort(u"1"_s);
        ADD_FAILURE() << "the port cannot change while connected";
    } catch (const ESocketException &e) {
        EXPECT_EQ(e.Message(), u"Cannot change Port if not closed"_s);
    }
    // The refused assignment must leave the old value in place.
    EXPECT_EQ(s.Port(), QString::number(peer.Port()));

    QByteArray data(4000, '\0');
    // The values wrap at 256, so byte 37 holds 259 - 256 = 3. Neighbouring bytes differ, which
    // makes lost or shifted data visible in the comparison.
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    inSend = true;
    EXPECT_EQ(s.Send(data.constData(), int(data.size())), 4000);
    inSend = false;
    EXPECT_EQ(sentEvents, 0);
    ASSERT_TRUE(WaitFor([&] { return sentEvents > 0; }));
    kvtest::drainEvents();
    // The 4000 bytes went out in one Send and give one event, however many chunks the queue used.
    EXPECT_EQ(sentEvents, 1);
    EXPECT_EQ(peer.ReadAll(4000), data);

    // The peer sends 250 bytes and closes: every byte comes before the one close event.
    const QByteArray reply(250, 'r');
    ASSERT_EQ(::send(peer.Peer(), reply.constData(), size_t(reply.size()), 0), 250);
    // The close follows the data immediately, so the socket may learn of both together and must
    // still hand over the bytes first.
    peer.ClosePeer();
    ASSERT_TRUE(WaitFor([&] { return events.contains(u"closed"_s); }));
    kvtest::drainEvents();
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
    // Write takes only what fits and returns that count; the caller has to place the rest of the
    // 2000 bytes elsewhere.
    EXPECT_EQ(b.Write(big.constData(), int(big.size())), TBuffer::Size);
    int len = 0;
    EXPECT_NE(b.Peek(len), nullptr);
    EXPECT_EQ(len, TBuffer::Size);
    EXPECT_EQ(b.Remove(5000), TBuffer::Size) << "never more than the unread bytes";
    // An empty chunk is recognised by the null pointer from Peek.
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
    // The rows are a wait with a control, a wait in the multi-threaded mode, and a wait with a
    // control on a refused connection.
    for (const Row r : {Row{false, true}, Row{true, true}, Row{false, false}}) {
        quint16 port = 0;
        std::optional<Listener> peer;
        // Held in an optional so that the last row can close the listener after its port number is
        // known.
        peer.emplace();
        port = peer->Port();
        if (!r.listening)
            peer.reset();
        // Declared before the socket, so it is destroyed after it and the pointer given to
        // SetWaitCtrl stays valid for the socket's whole life.
        TWait control;
        TWSocket s;
        s.SetMultiThreaded(r.multiThreaded);
        s.SetWaitCtrl(&control);
        s.SetAddr(u"127.0.0.1"_s);
        s.SetPort(QString::number(port));
        s.Connect();
        // Nobody calls Accept here: the system completes the connection from the listen queue,
        // which is enough for the client to be connected. On the refused row Wait returns false.
        EXPECT_EQ(s.Wait(5, wsConnected), r.listening) << r.multiThreaded << r.listening;
        EXPECT_EQ(s.State(), r.listening ? wsConnected : wsClosed);
        if (!r.multiThreaded) {
            EXPECT_EQ(control.ModalResult(), 1) << "the state change stopped the control, not the time-out";
        }
    }
    TWSocket noControl;
    // Takes the error report, so that the failure shows as a false result and an error code.
    noControl.OnError = [](TCustomWSocket *) {};
    EXPECT_FALSE(noControl.Wait(1, wsConnected));
    EXPECT_EQ(noControl.LastError(), 11004);
}

} // namespace

namespace {

// A listening socket on a free loopback port whose connections become sockets of their own.
struct Server {
    TWSocket listener;
    // Each socket is allocated on its own, so references taken by the tests stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<TWSocket>> accepted;
    std::function<void(TWSocket &)> setUp; // events of each accepted socket

    quint16 Start()
    {
        listener.SetAddr(u"127.0.0.1"_s);
        listener.SetPort(u"0"_s);
        // The handler captures this, so a Server must stay where it is once started.
        listener.OnSessionAvailable = [this](TCustomWSocket *, quint16) {
            const int handle = listener.Accept();
            auto s = std::make_unique<TWSocket>();
            // Handlers and modes are set before Dup attaches the connection, so the first data or
            // close event already finds them.
            if (setUp)
                setUp(*s);
            s->Dup(handle);
            // Stored last, so a test that waits for the size of the list finds a socket that
            // already has its connection.
            accepted.push_back(std::move(s));
        };
        EXPECT_EQ(listener.Listen(), 0);
        EXPECT_EQ(listener.State(), wsListening);
        return quint16(listener.GetLocalPort().toUInt());
    }
};

TEST(WSocket, ListenAcceptAndReadLines)
{
    Server server;
    QStringList events;
    int tooLong = 0;
    server.setUp = [&](TWSocket &s) {
        // Gives ReadLine a way to wait without a control; with neither of them it throws, as the
        // end of this test shows.
        s.SetMultiThreaded(true);
        s.OnLineTooLong = [&](TCustomWSocket *) { ++tooLong; };
        s.OnSessionClosed = [&](TCustomWSocket *, quint16) { events << u"closed"_s; };
    };
    const quint16 port = server.Start();
    ASSERT_NE(port, 0);

    TWSocket client;
    client.SetMultiThreaded(true);
    client.SetAddr(u"127.0.0.1"_s);
    client.SetPort(QString::number(port));
    client.Connect();
    ASSERT_TRUE(client.Wait(5, wsConnected));
    ASSERT_TRUE(WaitFor([&] { return server.accepted.size() == 1; }));
    TWSocket &peer = *server.accepted.front();
    EXPECT_EQ(peer.State(), wsConnected);
    EXPECT_EQ(peer.GetPeerAddr(), u"127.0.0.1"_s);
    EXPECT_EQ(server.listener.State(), wsListening) << "the listener keeps listening";

    // A CR LF line, a line too long for one read, a line cut by the limit, an LF line and a
    // last line that the close ends.
    const QByteArray text = "first line\r\n" + QByteArray(300, 'x') + "\nsecond\nlast";
    client.SendStr(text);
    client.Flush();
    QString line;
    peer.ReadLine(5, line);
    EXPECT_EQ(line, u"first line"_s);
    peer.ReadLine(5, line);
    // A line is cut at 254 characters and OnLineTooLong is called once. The remaining 300 - 254 =
    // 46 characters stay for the next read.
    EXPECT_EQ(line, QString(254, u'x'));
    EXPECT_EQ(tooLong, 1);
    peer.ReadLine(5, line);
    EXPECT_EQ(line, QString(46, u'x')) << "the rest of a cut line begins the next one";
    peer.ReadLine(5, line);
    EXPECT_EQ(line, u"second"_s);
    EXPECT_TRUE(events.isEmpty());
    // The count is 12 + 301 + 7 = 320, which includes line ends; the unfinished last line is not
    // yet counted.
    EXPECT_EQ(peer.ReadCount(), text.size() - 4);
    client.Close();
    peer.ReadLine(5, line);
    EXPECT_EQ(line, u"last"_s) << "the close ends the last line, which is kept";
    // ReadLine leaves the socket out of line mode when it returns.
    EXPECT_FALSE(peer.LineMode());
    peer.WaitForClose();
    // Exactly one close event, even though ReadLine and WaitForClose both meet the close.
    EXPECT_EQ(events, QStringList{u"closed"_s});
    EXPECT_EQ(peer.State(), wsClosed);

    // Misuse is reported, not acted on.
    TWSocket idle;
    idle.OnError = [](TCustomWSocket *) {};
    EXPECT_EQ(idle.Accept(), -1);
    EXPECT_EQ(idle.LastError(), 10022);
    idle.Dup(0);
    EXPECT_EQ(idle.State(), wsClosed);
    idle.SetAddr(u"127.0.0.1"_s);
    EXPECT_EQ(idle.Listen(), -1) << "no port";
    try {
        TWSocket noControl;
        QString l;
        noControl.ReadLine(1, l);
        ADD_FAILURE() << "ReadLine needs a wait control or MultiThreaded";
    } catch (const ESocketException &e) {
        EXPECT_EQ(e.Message(), u"No wait object assigned"_s);
    }
}

TEST(WSocket, ReadLineWithTheCountdownControlEndsWhenTheLineComes)
{
    Server server;
    const quint16 port = server.Start();
    TWait control, clientControl;
    TWSocket client;
    client.SetWaitCtrl(&clientControl);
    client.SetAddr(u"127.0.0.1"_s);
    client.SetPort(QString::number(port));
    client.Connect();
    ASSERT_TRUE(client.Wait(5, wsConnected));
    ASSERT_TRUE(WaitFor([&] { return server.accepted.size() == 1; }));
    TWSocket &peer = *server.accepted.front();
    peer.SetWaitCtrl(&control);

    // The line comes while the control counts down: its end stops the control.
    QTimer::singleShot(150, &client, [&client] {
        client.SendStr(QByteArray(100000, 'b') + "\nlate line\n");
        client.Flush();
    });
    QString line;
    peer.ReadLine(10, line);
    EXPECT_EQ(line, QString(254, u'b'));
    EXPECT_EQ(control.ModalResult(), 1) << "stopped by the line, not by the time-out";
    // 100000 / 254 is 393, and the read above has already taken one full piece. The loop takes the
    // other 392 full pieces and then the remainder, 100000 - 393 * 254 = 178 characters, which the
    // next check expects.
    for (int i = 0; i < 100000 / 254; ++i)
        peer.ReadLine(10, line);
    EXPECT_EQ(line, QString(100000 % 254, u'b'));
    peer.ReadLine(10, line);
    EXPECT_EQ(line, u"late line"_s);
    EXPECT_FALSE(control.Running());
}

TEST(WSocket, PauseHoldsEventsUntilResume)
{
    Server server;
    QByteArray got;
    server.setUp = [&](TWSocket &s) {
        s.OnDataAvailable = [&got](TCustomWSocket *sock, quint16) {
            char buf[64];
            const int n = sock->Receive(buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
        };
    };
    const quint16 port = server.Start();
    server.listener.Pause();
    TWSocket client;
    client.SetAddr(u"127.0.0.1"_s);
    client.SetPort(QString::number(port));
    client.Connect();
    // The client connects even though the listener is paused, because the system queues the
    // connection; only the report is held back.
    ASSERT_TRUE(WaitFor([&] { return client.State() == wsConnected; }));
    // Keeps the event loop running for a while, so a connection event that got past the pause
    // would have time to appear.
    QTest::qWait(100);
    EXPECT_TRUE(server.accepted.empty()) << "a paused listener reports no connection";
    server.listener.Resume();
    ASSERT_TRUE(WaitFor([&] { return server.accepted.size() == 1; }));

    TWSocket &peer = *server.accepted.front();
    peer.Pause();
    EXPECT_TRUE(peer.Paused());
    client.SendStr("held back");
    QTest::qWait(150);
    EXPECT_TRUE(got.isEmpty());
    peer.Resume();
    // The bytes arrived during the pause and nothing more is sent, so Resume itself must bring the
    // event for them.
    ASSERT_TRUE(WaitFor([&] { return got == "held back"; })) << got.constData();
}

TEST(WSocket, DatagramsGoBothWays)
{
    TWSocket receiver;
    receiver.SetProto(u"udp"_s);
    receiver.SetAddr(u"127.0.0.1"_s);
    receiver.SetPort(u"0"_s);
    QList<int> connected;
    QList<QByteArray> datagrams;
    QList<quint16> fromPorts;
    receiver.OnSessionConnected = [&](TCustomWSocket *, quint16 e) { connected << e; };
    receiver.OnDataAvailable = [&](TCustomWSocket *s, quint16) {
        char buf[2048];
        sockaddr_in from{};
        int fromLen = 0;
        const int n = s->ReceiveFrom(buf, sizeof buf, from, fromLen);
        // Zero is accepted because an empty datagram is valid; only a negative result means that
        // nothing was received.
        if (n >= 0) {
            datagrams << QByteArray(buf, n);
            fromPorts << ntohs(from.sin_port);
        }
    };
    ASSERT_EQ(receiver.Listen(), 0);
    // A datagram socket has no connections to accept, so Listen goes straight to the connected
    // state and reports it before returning.
    EXPECT_EQ(receiver.State(), wsConnected);
    EXPECT_EQ(connected, QList<int>{0});

    TWSocket sender;
    // 17 is the protocol number of UDP, so this covers the numeric form next to the name used
    // above.
    sender.SetProto(u"17"_s);
    sender.SetAddr(u"127.0.0.1"_s);
    sender.SetPort(receiver.GetLocalPort());
    sender.Connect();
    EXPECT_EQ(sender.State(), wsConnected) << "a datagram socket is connected at once";
    sender.SendStr("one");
    sender.SendStr("two");
    ASSERT_TRUE(WaitFor([&] { return datagrams.size() == 2; }));
    // Each send arrives as a datagram of its own; on a stream the two could have merged into one
    // read.
    EXPECT_EQ(datagrams, (QList<QByteArray>{"one", "two"}));
    EXPECT_EQ(fromPorts.first(), sender.GetLocalPort().toUInt());
    EXPECT_EQ(receiver.ReadCount(), 6);
}

} // namespace
