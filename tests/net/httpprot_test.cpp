#include "common/testsupport.h"
#include "httpservers.h"
#include "net/httpprot.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(HttpUrl, ParseURLSplitsEveryForm)
{
    struct Row {
        QString text, proto, user, pass, host, port, path;
    };
    const Row rows[] = {
        {u"http://host"_s, u"http"_s, {}, {}, u"host"_s, {}, {}},
        {u"http://alice:secret@host:8080/a/b?q=1"_s, u"http"_s, u"alice"_s, u"secret"_s, u"host"_s, u"8080"_s, u"/a/b?q=1"_s},
        {u"http://bob@host/p"_s, u"http"_s, u"bob"_s, {}, u"host"_s, {}, u"/p"_s},
        {u"host/x/y"_s, {}, {}, {}, u"host"_s, {}, u"/x/y"_s},
        {u"MAILTO:joe@site.com"_s, u"mailto"_s, u"joe"_s, {}, u"site.com"_s, {}, {}},
        {u"proxy:3128"_s, {}, {}, {}, u"proxy"_s, u"3128"_s, {}},
    };
    for (const Row &r : rows) {
        const TParsedURL u = ParseURL(r.text);
        EXPECT_EQ(u.Proto, r.proto) << r.text;
        EXPECT_EQ(u.User, r.user) << r.text;
        EXPECT_EQ(u.Pass, r.pass) << r.text;
        EXPECT_EQ(u.Host, r.host) << r.text;
        EXPECT_EQ(u.Port, r.port) << r.text;
        EXPECT_EQ(u.Path, r.path) << r.text;
    }
}

TEST(HttpUrl, DocNameFromPath)
{
    const std::pair<QString, QString> rows[] = {
        {u""_s, u"document.htm"_s},         {u"/"_s, u"document.htm"_s},
        {u"/dir/sub/"_s, u"sub"_s},         {u"/a/page.htm?x=1"_s, u"page.htm"_s},
        {u"/setup.exe"_s, u"setup.exe"_s},
    };
    for (const auto &[path, name] : rows)
        EXPECT_EQ(DocNameFromPath(path), name) << path;
}

// Runs the event loop until the client is ready and its request-done event has come.
void WaitForDone(THttpCli &cli, const int &doneCount, int want = 1)
{
    QDeadlineTimer deadline(20000);
    while (doneCount < want && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Let anything that would wrongly follow arrive too.
    kvtest::drainEvents();
}

class ScriptedHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (kvtest::python3With("socket").isEmpty())
            return;
        server = new httptest::Scripted;
        if (!server->Start()) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
        ASSERT_TRUE(server) << "the scripted server did not start";
        before = server->Requests().size();
    }
    QString Url(const QString &path) const { return u"http://127.0.0.1:%1%2"_s.arg(server->Port()).arg(path); }
    QList<QByteArray> NewRequests() const { return server->Requests().mid(before); }

    struct Outcome {
        int status = 0;
        QString reason;
        std::optional<int> thrown;
        QStringList body;
        int done = 0;
        quint16 doneError = 0xFFFF;
    };
    Outcome Fetch(THttpCli &cli, const QString &url)
    {
        Outcome o;
        QStringList body;
        cli.URL = url;
        cli.RcvdBody = &body;
        cli.OnRequestDone = [&o](THttpCli *, THttpRequest, quint16 e) {
            ++o.done;
            o.doneError = e;
        };
        try {
            cli.Get();
        } catch (const EHttpException &e) {
            o.thrown = e.ErrorCode;
            EXPECT_EQ(e.Message(), cli.ReasonPhrase());
        }
        WaitForDone(cli, o.done);
        cli.RcvdBody = nullptr;
        o.status = cli.StatusCode();
        o.reason = cli.ReasonPhrase();
        o.body = body;
        return o;
    }

    static inline httptest::Scripted *server = nullptr;
    qsizetype before = 0;
};

TEST_F(ScriptedHttp, RequestBytesAreExact)
{
    THttpCli cli;
    cli.Agent = u"Korvex/6"_s;
    cli.Reference = u"http://ref/"_s;
    cli.NoCache = true;
    cli.Cookie = u"c=1"_s;
    cli.Username = u"old"_s;
    // 05:00 at one hour east of Greenwich is 04:00 GMT.
    cli.ModifiedSince = QDateTime(QDate(2026, 12, 12), QTime(5, 0), QTimeZone(3600));
    QStringList commands;
    cli.OnCommand = [&](THttpCli *, const QString &s) { commands << s; };
    const Outcome o = Fetch(cli, u"http://alice:secret@127.0.0.1:%1/plain"_s.arg(server->Port()));
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(cli.Username, u"alice"_s);
    EXPECT_EQ(cli.Password, u"secret"_s);
    const QByteArray expected = "GET /plain HTTP/1.0\r\n"
                                "Referer: http://ref/\r\n"
                                "User-Agent: Korvex/6\r\n"
                                "Host: 127.0.0.1\r\n"
                                "Pragma: no-cache\r\n"
                                "If-Modified-Since: Sat, 12 Dec 2026 04:00:00 GMT\r\n"
                                "Authorization: Basic YWxpY2U6c2VjcmV0\r\n"
                                "Cookie: c=1\r\n"
                                "\r\n";
    ASSERT_EQ(NewRequests().size(), 1);
    EXPECT_EQ(NewRequests().first(), expected);
    EXPECT_EQ(commands.join(u"\r\n"_s).toLatin1() + "\r\n", expected);
    EXPECT_EQ(commands.last(), QString());
}

TEST_F(ScriptedHttp, PostSendsTheBodyFromTheStreamPositionInPieces)
{
    QByteArray body(5100, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    QBuffer stream(&body);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    stream.seek(100); // what comes before the position is not sent

    THttpCli cli;
    cli.URL = Url(u"/post"_s);
    cli.SendStream = &stream;
    QStringList events;
    QList<int> pieces;
    cli.OnSendBegin = [&](THttpCli *) { events << u"sendbegin"_s; };
    cli.OnSendData = [&](THttpCli *, const char *, int n) { pieces << n; };
    cli.OnSendEnd = [&](THttpCli *) { events << u"sendend"_s; };
    QStringList reply;
    cli.RcvdBody = &reply;
    cli.DoRequestSync(rqPost);
    cli.RcvdBody = nullptr;
    cli.SendStream = nullptr;
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(cli.RequestType(), rqPost);
    EXPECT_EQ(reply.join(QString()), u"got 5000"_s);
    EXPECT_EQ(events, (QStringList{u"sendbegin"_s, u"sendend"_s}));
    EXPECT_EQ(pieces, (QList<int>{2048, 2048, 904}));
    EXPECT_EQ(cli.SentCount(), 5000);
    ASSERT_EQ(NewRequests().size(), 1);
    EXPECT_EQ(NewRequests().first(), "POST /post HTTP/1.0\r\n"
                                     "Content-Type: application/x-www-form-urlencoded\r\n"
                                     "Host: 127.0.0.1\r\n"
                                     "Content-Length: 5000\r\n"
                                     "\r\n" +
                                         body.mid(100));

    try {
        cli.DoRequestAsync(rqPost);
        ADD_FAILURE() << "a POST without a body stream must be refused";
    } catch (const EHttpException &e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_EQ(e.Message(), u"HTTP component has nothing to post"_s);
    }
    EXPECT_EQ(cli.State(), hsReady);
}

TEST_F(ScriptedHttp, EventsOfASuccessfulGetComeInOrder)
{
    THttpCli cli;
    QStringList events;
    const char *const states[] = {"ready", "notconnected", "dnslookup", "waitingheader", "waitingbody", "aborting"};
    cli.OnStateChange = [&](THttpCli *c) { events << u"state:"_s + QLatin1String(states[c->State()]); };
    cli.OnHeaderBegin = [&](THttpCli *) { events << u"headerbegin"_s; };
    cli.OnHeaderEnd = [&](THttpCli *) { events << u"headerend"_s; };
    cli.OnCommand = [&](THttpCli *, const QString &s) { events << u"command:"_s + s; };
    cli.OnHeaderData = [&](THttpCli *) { events << u"headerdata"_s; };
    cli.OnDocBegin = [&](THttpCli *) { events << u"docbegin"_s; };
    cli.OnDocData = [&](THttpCli *, const char *b, int n) { events << u"docdata:"_s + QString::fromLatin1(b, n); };
    cli.OnDocEnd = [&](THttpCli *) { events << u"docend"_s; };
    int done = 0;
    cli.OnRequestDone = [&](THttpCli *, THttpRequest rq, quint16 e) {
        events << u"done:%1:%2"_s.arg(int(rq)).arg(e);
        ++done;
    };
    cli.URL = Url(u"/plain"_s);
    cli.Get();
    WaitForDone(cli, done);
    const QStringList expected = {
        u"state:notconnected"_s, u"state:dnslookup"_s, u"state:notconnected"_s, u"state:waitingheader"_s,
        u"headerbegin"_s, u"command:GET /plain HTTP/1.0"_s, u"command:Host: 127.0.0.1"_s, u"headerend"_s,
        u"command:"_s,
        // the response: header and body arrive in one read
        u"headerbegin"_s, u"headerdata"_s, u"headerdata"_s, u"headerdata"_s, u"state:waitingbody"_s,
        u"headerend"_s, u"docbegin"_s, u"docdata:hello"_s, u"docend"_s, u"state:ready"_s, u"done:1:0"_s};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(cli.ContentType(), u"text/html"_s);
    EXPECT_EQ(cli.ContentLength(), 5);
    EXPECT_EQ(cli.RcvdHeader.first(), u"HTTP/1.0 200 OK"_s);
}

TEST_F(ScriptedHttp, OutcomesByServerBehaviour)
{
    struct Row {
        QString path;
        int status;
        QString reason;
        QStringList body;
        QStringList targets; // the request target of each request the server receives, in order
    };
    const QString p = QString::number(server->Port());
    const Row rows[] = {
        {u"/lf"_s, 200, u"OK"_s, {u"body"_s}, {u"/lf"_s}},
        {u"/three"_s, 200, u"OK"_s, {u"one"_s, u"two"_s, u"three"_s}, {u"/three"_s}},
        {u"/notfound"_s, 404, u"Not Found"_s, {}, {u"/notfound"_s}},
        {u"/rel"_s, 200, u"OK"_s, {u"hello"_s}, {u"/rel"_s, u"/plain"_s}},
        {u"/abs"_s, 200, u"OK"_s, {u"hello"_s}, {u"/abs"_s, u"/plain"_s}},
        {u"/loop"_s, 404, u"Too many redirections"_s, {}, QStringList(THttpCli::MaxRedirections + 1, u"/loop"_s)},
        {u"/https"_s, 404, u"Unsupported protocol: https"_s, {}, {u"/https"_s}},
        {u"/long"_s, 404, u"Header too long"_s, {}, {u"/long"_s}},
        {u"/nul"_s, 404, u"Header too long"_s, {}, {u"/nul"_s}},
        {u"/drop"_s, 404, u"Connection closed before the header was complete"_s, {}, {u"/drop"_s}},
        {u"/garbage"_s, 0, u"Odd"_s, {u"ok"_s}, {u"/garbage"_s}},
        // Locations relative to the address asked for, scheme-relative, and without a blank.
        {u"/r2"_s, 200, u"OK"_s, {u"hello"_s}, {u"/r2"_s, u"/plain"_s}},
        {u"/dir/r1"_s, 200, u"OK"_s, {u"hello"_s}, {u"/dir/r1"_s, u"/plain"_s}},
        {u"/r3"_s, 200, u"OK"_s, {u"hello"_s}, {u"/r3"_s, u"/plain"_s}},
        {u"/r4"_s, 200, u"OK"_s, {u"hello"_s}, {u"/r4"_s, u"/plain"_s}},
        {u"/q/page"_s, 200, u"OK"_s, {u"hello"_s}, {u"/q/page"_s, u"/q/page?page=2"_s}},
        // The body ends at its length or its last chunk, also while the server keeps the connection.
        {u"/keepalive"_s, 200, u"OK"_s, {u"hello"_s}, {u"/keepalive"_s}},
        {u"/chunked"_s, 200, u"OK"_s, {u"hello"_s, u" world"_s}, {u"/chunked"_s}},
        {u"/continue"_s, 200, u"OK"_s, {u"hello"_s}, {u"/continue"_s}},
        // A body cut short is no document.
        {u"/short"_s, 404, u"Connection closed before the whole document was received"_s, {u"hello"_s}, {u"/short"_s}},
        {u"/chunked_short"_s, 404, u"Connection closed before the whole document was received"_s, {u"hello"_s}, {u"/chunked_short"_s}},
        {u"/hugeheader"_s, 404, u"Header too long"_s, {}, {u"/hugeheader"_s}},
    };
    for (const Row &r : rows) {
        before = server->Requests().size();
        THttpCli cli;
        const Outcome o = Fetch(cli, Url(r.path));
        EXPECT_EQ(o.status, r.status) << r.path;
        EXPECT_EQ(o.reason, r.reason) << r.path;
        EXPECT_EQ(o.body, r.body) << r.path;
        EXPECT_EQ(o.thrown.has_value(), r.status >= 400) << r.path;
        EXPECT_EQ(o.done, 1) << r.path << ": one request-done event";
        // Every request, byte for byte.
        QList<QByteArray> expected;
        for (const QString &target : r.targets)
            expected.append("GET " + target.toLatin1() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(NewRequests(), expected) << r.path;
        EXPECT_EQ(cli.State(), hsReady) << r.path;
        if (r.path == u"/three"_s) {
            EXPECT_EQ(cli.RcvdCount(), 11);
        }
        if (r.path == u"/hugeheader"_s) {
            EXPECT_LE(cli.RcvdHeader.size(), 256 * 1024 / 60) << "the header kept is held to the cap";
        }
        if (r.path == u"/rel"_s || r.path == u"/abs"_s) {
            EXPECT_EQ(cli.RcvdHeader.size(), 5) << "both headers are kept";
        }
    }
}

TEST_F(ScriptedHttp, RequestTargetsArePercentEncodedAsUtf8)
{
    THttpCli cli;
    const Outcome o = Fetch(cli, Url(u"/a b/\u6587\u4EF6.txt"_s));
    EXPECT_EQ(o.status, 200);
    ASSERT_EQ(NewRequests().size(), 1);
    EXPECT_TRUE(NewRequests()[0].startsWith("GET /a%20b/%E6%96%87%E4%BB%B6.txt HTTP/1.0\r\n"))
        << NewRequests()[0].toStdString();
}

TEST_F(ScriptedHttp, HttpsAddressIsRefusedWithoutConnecting)
{
    THttpCli cli;
    const Outcome o = Fetch(cli, u"https://127.0.0.1:%1/plain"_s.arg(server->Port()));
    EXPECT_EQ(o.status, 404);
    EXPECT_EQ(o.reason, u"Unsupported protocol: https"_s);
    EXPECT_EQ(o.thrown, 404);
    EXPECT_EQ(o.done, 1);
    EXPECT_TRUE(NewRequests().isEmpty());
}

TEST_F(ScriptedHttp, ThroughAProxyTheRequestLineCarriesTheAbsoluteAddress)
{
    THttpCli cli;
    cli.Proxy = u"127.0.0.1"_s; // a bare host: the port comes from ProxyPort
    cli.ProxyPort = QString::number(server->Port());
    const Outcome o = Fetch(cli, u"example.invalid/page.htm"_s);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.body, QStringList{u"hello"_s});
    ASSERT_EQ(NewRequests().size(), 1);
    EXPECT_EQ(NewRequests().first(), "GET http://example.invalid/page.htm HTTP/1.0\r\nHost: example.invalid\r\n\r\n");
    EXPECT_EQ(cli.DocName(), u"page.htm"_s);
}

TEST_F(ScriptedHttp, CredentialsAreNotSentToAnotherHostAfterARedirect)
{
    // "localhost" and "127.0.0.1" are two hosts to the client.
    THttpCli cli;
    cli.Username = u"u"_s;
    cli.Password = u"p"_s;
    const Outcome o = Fetch(cli, u"http://localhost:%1/abs"_s.arg(server->Port()));
    EXPECT_EQ(o.status, 200);
    ASSERT_EQ(NewRequests().size(), 2);
    EXPECT_TRUE(NewRequests()[0].contains("Authorization: Basic dTpw"));
    EXPECT_FALSE(NewRequests()[1].contains("Authorization"));
}

TEST_F(ScriptedHttp, AbortEndsTheRequestOnceWithErrorThree)
{
    struct Row {
        QString url;
        int delayMs; // -1: abort at once, during the host look-up
    };
    const Row rows[] = {{Url(u"/stall"_s), 300}, {u"http://localhost:%1/plain"_s.arg(server->Port()), -1}};
    for (const Row &r : rows) {
        THttpCli cli;
        int done = 0;
        quint16 error = 0;
        THttpRequest type = rqNone;
        cli.OnRequestDone = [&](THttpCli *, THttpRequest rq, quint16 e) {
            ++done;
            error = e;
            type = rq;
        };
        cli.URL = r.url;
        if (r.delayMs < 0) {
            cli.DoRequestAsync(rqGet);
            ASSERT_EQ(cli.State(), hsDnsLookup);
            cli.Abort();
        } else {
            QTimer::singleShot(r.delayMs, &cli, [&cli] { cli.Abort(); });
            try {
                cli.Get();
                ADD_FAILURE() << "an aborted Get must raise";
            } catch (const EHttpException &e) {
                EXPECT_EQ(e.ErrorCode, 404);
                EXPECT_EQ(e.Message(), u"Connection aborted on request"_s);
            }
        }
        WaitForDone(cli, done);
        EXPECT_EQ(done, 1) << r.url;
        EXPECT_EQ(error, 3) << r.url;
        EXPECT_EQ(type, rqGet) << r.url;
        EXPECT_EQ(cli.StatusCode(), 404) << r.url;
        EXPECT_EQ(cli.State(), hsReady) << r.url;
        cli.Abort(); // idle: nothing happens, and the client stays usable
        const Outcome o = Fetch(cli, Url(u"/plain"_s));
        EXPECT_EQ(o.status, 200) << r.url;
    }
}

TEST_F(ScriptedHttp, BusyAndRefusedAndUnresolved)
{
    THttpCli cli;
    cli.URL = Url(u"/three"_s);
    cli.DoRequestAsync(rqGet);
    try {
        cli.DoRequestAsync(rqHead);
        ADD_FAILURE() << "a second request must be refused";
    } catch (const EHttpException &e) {
        EXPECT_EQ(e.ErrorCode, 1);
        EXPECT_EQ(e.Message(), u"HTTP component is busy"_s);
    }
    cli.Abort();
    kvtest::drainEvents();

    // A closed port: refused, and the socket never passes through the connected state.
    THttpCli refused;
    QList<TSocketState> states;
    refused.Socket()->OnChangeState = [&](TCustomWSocket *, TSocketState, TSocketState s) { states << s; };
    const Outcome o = Fetch(refused, u"http://127.0.0.1:%1/"_s.arg(httptest::FreePort()));
    EXPECT_EQ(o.status, 404);
    EXPECT_EQ(o.reason, u"Connection refused (Error #10061)"_s);
    EXPECT_EQ(o.done, 1);
    EXPECT_FALSE(states.contains(wsConnected));
    EXPECT_EQ(refused.Socket()->State(), wsClosed);

    THttpCli unresolved;
    const Outcome u = Fetch(unresolved, u"http://no-such-host.invalid/"_s);
    EXPECT_EQ(u.status, 404);
    EXPECT_EQ(u.reason, u"can't resolve hostname to IP address"_s);
}

class LighttpdHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE_TEST_SERVER(httptest::Lighttpd::Program());
        ASSERT_TRUE(web.Start()) << web.Errors();
    }
    httptest::Lighttpd web;
};

TEST_F(LighttpdHttp, LargeGetIntoAFileIsIdenticalAndHeadHasNoBody)
{
    const QString source = web.Root() + u"/big.bin"_s;
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, '\0');
        quint32 x = 12345;
        for (int i = 0; i < 100; ++i) {
            for (char &c : block) {
                x = x * 1664525u + 1013904223u;
                c = static_cast<char>(x >> 24);
            }
            f.write(block);
        }
    }
    QTemporaryDir out;
    QFile target(out.filePath(u"big.bin"_s));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    THttpCli cli;
    cli.URL = u"http://127.0.0.1:%1/big.bin"_s.arg(web.Port());
    cli.RcvdStream = &target;
    cli.Get();
    cli.RcvdStream = nullptr;
    target.close();
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(cli.RcvdCount(), 100ll << 20);
    EXPECT_EQ(httptest::Sha256(target.fileName()), httptest::Sha256(source));

    QStringList body;
    cli.RcvdBody = &body;
    cli.Head();
    cli.RcvdBody = nullptr;
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(cli.ContentLength(), 100 << 20);
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(cli.RequestType(), rqHead);

    cli.URL = u"http://127.0.0.1:%1/missing.html"_s.arg(web.Port());
    try {
        cli.Head();
        ADD_FAILURE() << "404 must raise";
    } catch (const EHttpException &e) {
        EXPECT_EQ(e.ErrorCode, 404);
    }
}

TEST_F(LighttpdHttp, ThroughTinyproxy)
{
    KVTEST_REQUIRE_PROGRAM(u"tinyproxy"_s, "tinyproxy-bin");
    httptest::Tinyproxy proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Errors();
    httptest::WriteFile(web.Root() + u"/page.html"_s, "<p>through the proxy</p>");
    THttpCli cli;
    cli.Proxy = u"http://127.0.0.1:%1"_s.arg(proxy.Port());
    QStringList commands, body;
    cli.OnCommand = [&](THttpCli *, const QString &s) { commands << s; };
    cli.URL = u"http://127.0.0.1:%1/page.html"_s.arg(web.Port());
    cli.RcvdBody = &body;
    cli.Get();
    cli.RcvdBody = nullptr;
    EXPECT_EQ(cli.StatusCode(), 200);
    EXPECT_EQ(body.join(QString()), u"<p>through the proxy</p>"_s);
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(commands.first(), u"GET http://127.0.0.1:%1/page.html HTTP/1.0"_s.arg(web.Port()));
    EXPECT_TRUE(commands.contains(u"Host: 127.0.0.1"_s));
}

} // namespace

// The same client against nginx: names that must be encoded, relative locations, a large body that
// ends at its length.
TEST(NginxHttp, EncodedNamesRelativeRedirectionsAndALargeBody)
{
    KVTEST_REQUIRE_TEST_SERVER(httptest::Nginx::Program());
    httptest::Nginx web;
    ASSERT_TRUE(web.Start()) << web.Errors();
    ASSERT_TRUE(QDir().mkpath(web.Root() + u"/a b"_s));
    httptest::WriteFile(web.Root() + u"/a b/\u6587\u4EF6.txt"_s, "utf-8 name");
    httptest::WriteFile(web.Root() + u"/plain.txt"_s, "plain");
    QByteArray big(20 << 20, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 5);
    httptest::WriteFile(web.Root() + u"/big.bin"_s, big);

    const struct {
        QString path;
        QByteArray body;
    } rows[] = {
        {u"/a b/\u6587\u4EF6.txt"_s, "utf-8 name"},
        {u"/dir/rel"_s, "plain"},
        {u"/rel2"_s, "plain"},
        {u"/big.bin"_s, big},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        THttpCli cli;
        QByteArray got;
        cli.OnDocData = [&](THttpCli *, const char *data, int len) { got.append(data, len); };
        cli.URL = u"http://127.0.0.1:%1"_s.arg(web.Port()) + r.path;
        cli.Get();
        EXPECT_EQ(cli.StatusCode(), 200);
        EXPECT_TRUE(got == r.body) << got.size() << " bytes";
    }
}
