/*
 * Drives TStarSocket through its callbacks: connecting, accepting, sending and closing on the
 * loopback address, and looking up names. Connects and look-ups report later, as events, so each
 * test sets its callbacks first and then runs the Qt event loop with qWaitFor until a callback has
 * changed a local counter or buffer. Errors are Winsock numbers read from LastError.
 */
#include "common/testsupport.h"
#include "net/starsock.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(StarSocket, ErrorNames)
{
    // An empty name does not mean there was no error: 10013 is a real Winsock code and gets none,
    // just like 0 and the numbers just past the known ones, 10072 and 11005.
    const struct {
        int code;
        const char *name;
    } rows[] = {{10035, "WSAEWOULDBLOCK"}, {10061, "WSAECONNREFUSED"}, {11001, "WSAHOST_NOT_FOUND"},
                {10004, "WSAEINTR"},       {10071, "WSAEREMOTE"},      {10093, "WSANOTINITIALISED"},
                {11004, "WSANO_DATA"},     {0, ""},                    {10013, ""},
                {10072, ""},               {11005, ""}};
    for (const auto &r : rows)
        EXPECT_EQ(WSAErrorName(r.code), QString::fromLatin1(r.name)) << r.code;
}

TEST(StarSocket, ConnectToAClosedPortReportsTheErrorWithTheConnectEvent)
{
    // A listener that is closed again leaves a port nobody listens on.
    TStarSocket probe;
    probe.SetAddressText(u"127.0.0.1"_s);
    probe.CreateSocket();
    probe.ListenSocket();
    const quint16 port = probe.GetLocalPort();
    probe.CloseSocket();

    TStarSocket s;
    int connects = 0, error = -1;
    s.OnConnect = [&](TStarSocket *sender, qintptr) {
        ++connects;
        error = sender->LastError();
    };
    s.SetAddressText(u"127.0.0.1"_s);
    s.SetPort(port);
    s.CreateSocket();
    s.ConnectSocket();
    EXPECT_EQ(s.LastError(), 0) << "the outcome arrives as an event";
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects > 0; }, 5000));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(error, WSAECONNREFUSED);
    // Connected() is true even after a refused connect, so code using the class must look at
    // LastError() in OnConnect.
    EXPECT_TRUE(s.Connected()) << "the socket layer reports, its user decides";
}

TEST(StarSocket, DataFlowsAndACloseEventComesBeforeTheSocketIsClosed)
{
    TStarSocket listener, server, client;
    listener.SetAddressText(u"127.0.0.1"_s);
    // Port 0 lets the system pick a free one, which the client then takes from GetLocalPort().
    listener.SetPort(0);
    listener.CreateSocket();
    listener.ListenSocket();
    ASSERT_EQ(listener.LastError(), 0);
    // This runs inside the wait below, and server has no connection until it does.
    listener.OnAccept = [&](TStarSocket *, qintptr) { server.AcceptFrom(&listener); };

    QByteArray received;
    bool hadSocketInClose = false;
    int closes = 0;
    client.OnRead = [&](TStarSocket *s, qintptr) {
        // The buffer is smaller than the message on purpose: 11 bytes waiting together come out as
        // 4, 4 and 3, and a Receive of 0 ends the loop.
        char buf[4];
        while (int n = s->Receive(buf, sizeof buf))
            received.append(buf, n);
    };
    client.OnClose = [&](TStarSocket *s, qintptr) {
        ++closes;
        hadSocketInClose = s->HasSocket();
    };
    client.SetAddressText(u"127.0.0.1"_s);
    client.SetPort(listener.GetLocalPort());
    client.CreateSocket();
    client.ConnectSocket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connected() && client.Connected(); }, 5000));
    EXPECT_EQ(server.GetPeerAddressText(), u"127.0.0.1"_s);
    EXPECT_EQ(client.GetLocalAddressText(), u"127.0.0.1"_s);

    EXPECT_EQ(server.Send("hello world", 11), 11);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 11; }, 5000));
    EXPECT_EQ(received, "hello world");
    server.CloseSocket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes > 0; }, 5000));
    EXPECT_TRUE(hadSocketInClose);
    EXPECT_FALSE(client.HasSocket());
    EXPECT_FALSE(client.Connected());
    // Lets a second close event, if one is queued, arrive before the count is checked again.
    kvtest::drainEvents();
    EXPECT_EQ(closes, 1);
}

TEST(StarSocket, ClosingDuringALookupLetsANewLookupStart)
{
    TStarSocket s;
    int done = 0;
    s.OnLookupDone = [&](TStarSocket *) { ++done; };
    s.LookupHost(u"localhost"_s);
    EXPECT_TRUE(s.LookupPending());
    s.CloseSocket();
    EXPECT_FALSE(s.LookupPending());
    s.LookupHost(u"localhost"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done > 0; }, 10000));
    EXPECT_EQ(s.LastError(), 0);
    // The look-up's result becomes the socket's address through this call.
    s.UseResolvedAddress();
    EXPECT_EQ(s.GetAddressText(), u"127.0.0.1"_s);

    // Up to the failed look-up's answer, the forgotten look-up has reported nothing: two reports.
    s.LookupHost(u"no-such-host.invalid"_s);
    // Waiting for the error as well keeps a late success from the forgotten look-up from ending
    // the wait; it would show as a count of 3 below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done > 1 && s.LastError() != 0; }, 20000));
    kvtest::drainEvents();
    EXPECT_EQ(done, 2) << "the forgotten look-up reports nothing";
    // The name can not resolve, but which of the four look-up errors comes back may depend on the
    // machine's resolver, so the range is accepted.
    EXPECT_GE(s.LastError(), 11001);
    EXPECT_LE(s.LastError(), 11004);
}

} // namespace
