#include "buildpaths.h"
#include "net/ftpservers.h"
#include "net/httpservers.h"
#include "website/linkverify.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TLinkDocList remoteEntry(const QString &url)
{
    TLinkDocList entry;
    entry.Kind = 3;
    entry.Target = url;
    entry.Link = url;
    entry.AddDetails(u"/site/index.htm"_s, url, url, u"<a href=\""_s + url + u"\">"_s, 0);
    return entry;
}

} // namespace

TEST(LinkVerify, ParsesFtpLinks)
{
    struct Row {
        const char *url, *user, *password, *host, *port, *path;
    } rows[] = {
        {"ftp://host:2121", "", "", "host:2121", "", ""},
        {"ftp://ann:pw@host:2121/pub/a.zip", "ann", "pw", "host", "2121", "pub/a.zip"},
        {"ftp://ann@host/a", "ann", "", "host", "", "a"},
        {"ftp:///x", "", "", "", "", "x"},
    };
    for (const Row &row : rows) {
        TFtpURLParts p;
        ParseFtpURL(QString::fromUtf8(row.url), p);
        EXPECT_EQ(p.User, QString::fromUtf8(row.user)) << row.url;
        EXPECT_EQ(p.Password, QString::fromUtf8(row.password)) << row.url;
        EXPECT_EQ(p.Host, QString::fromUtf8(row.host)) << row.url;
        EXPECT_EQ(p.Port, QString::fromUtf8(row.port)) << row.url;
        EXPECT_EQ(p.Path, QString::fromUtf8(row.path)) << row.url;
    }
    TLinkVerifier verifier;
    QString message;
    EXPECT_FALSE(verifier.VerifyRemoteLink(u"ftp:///x"_s, message));
    EXPECT_EQ(message, u"Badly formed FTP Link."_s);
    EXPECT_FALSE(verifier.VerifyRemoteLink(u"https://example.org/"_s, message));
    EXPECT_EQ(message, QString());
}

// 200, 301, 404 and a server that never answers, against a loopback HTTP server: states 2, 3, 3, 3.
// The event loop keeps running while a request waits.
TEST(LinkVerify, HttpLinksGetTheirStatesAndTimeOut)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    httptest::Scripted server;
    ASSERT_TRUE(server.Start()) << server.Errors();
    const QString base = u"http://127.0.0.1:"_s + QString::number(server.Port());
    struct Row {
        const char *path;
        int status;
        QString message;
    } rows[] = {
        {"/plain", 2, u"Remote Link Verified OK."_s},
        {"/rel", 3, u"Moved"_s},
        {"/notfound", 3, u"Not Found"_s},
        {"/stall", 3, u"Link Verifier timed out before contacting Web Host."_s},
    };
    TLinkVerifier verifier;
    for (const Row &row : rows) {
        TLinkDocList entry = remoteEntry(base + QString::fromUtf8(row.path));
        int ticks = 0;
        qint64 longestGap = 0;
        QElapsedTimer sinceTick, elapsed;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = qMax(longestGap, sinceTick.restart());
            ++ticks;
        });
        ticker.start(20);
        sinceTick.start();
        elapsed.start();
        verifier.VerifyEntry(entry);
        ticker.stop();
        EXPECT_EQ(entry.Status, row.status) << row.path;
        EXPECT_EQ(entry.Message, row.message) << row.path;
        if (row.status == 3 && QByteArray(row.path) == "/stall") {
            // Not before the time-out. Its length is checked on the constant, not with a stopwatch: a
            // loaded machine may take longer to come back.
            static_assert(TLinkVerifier::kVerifyTimeOut <= 10000);
            EXPECT_GE(elapsed.elapsed(), TLinkVerifier::kVerifyTimeOut - 500);
            // The loop ran the whole time: a blocked loop would have delivered a handful of ticks.
            EXPECT_GT(ticks, 100);
            ::testing::Test::RecordProperty("longest_event_loop_gap_ms", int(longestGap));
            std::cout << "longest event-loop gap while waiting: " << longestGap << " ms\n";
        }
    }
}

TEST(LinkVerify, StopEndsAVerificationAndLeavesTheRestUntouched)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    httptest::Scripted server;
    ASSERT_TRUE(server.Start()) << server.Errors();
    const QString base = u"http://127.0.0.1:"_s + QString::number(server.Port());
    TLinkDocList stalled = remoteEntry(base + u"/stall"_s), next = remoteEntry(base + u"/plain"_s);
    TLinkVerifier verifier;
    QTimer::singleShot(300, &verifier, [&] { verifier.StopChecking(); });
    verifier.VerifyLinks({&stalled, &next});
    EXPECT_EQ(stalled.Status, 1) << "stopped, not timed out (3)";
    EXPECT_EQ(next.Status, 1);
    EXPECT_EQ(next.Message, QString());
}

// A list is verified in its order: each entry is started and done in turn with its own status and
// message, while the requests of the links further down are already out (the first link's server
// answers only once the third link has been asked for, which a verifier that waits for each answer
// before the next request would meet only at its time-out).
TEST(LinkVerify, AListKeepsItsOrderAndStatusesWhileLaterLinksAreAsked)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    httptest::Scripted server;
    ASSERT_TRUE(server.Start()) << server.Errors();
    const QString base = u"http://127.0.0.1:"_s + QString::number(server.Port());
    QTemporaryDir site;
    QFile page(site.filePath(u"here.htm"_s));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    auto localEntry = [&](const QString &link) {
        TLinkDocList entry;
        entry.Kind = 4;
        entry.Target = link;
        entry.Link = link;
        entry.AddDetails(site.filePath(u"index.htm"_s), link, link, u"<a href=\""_s + link + u"\">"_s, 0);
        return entry;
    };
    struct Row {
        TLinkDocList entry;
        int status;
        QString message;
    };
    std::vector<Row> rows;
    rows.push_back({remoteEntry(base + u"/after-plain"_s), 2, u"Remote Link Verified OK."_s});
    rows.push_back({remoteEntry(base + u"/notfound"_s), 3, u"Not Found"_s});
    rows.push_back({remoteEntry(base + u"/plain"_s), 2, u"Remote Link Verified OK."_s});
    rows.push_back({localEntry(u"here.htm"_s), 2, u"Local Link Verified OK."_s});
    rows.push_back({remoteEntry(base + u"/rel"_s), 3, u"Moved"_s});
    rows.push_back({localEntry(u"gone.htm"_s), 3, u"Cannot find Local Link."_s});
    rows.push_back({remoteEntry(u"https://127.0.0.1:1/"_s), 3, QString()});
    for (int i = 0; i < 12; ++i)
        rows.push_back({remoteEntry(base + (i % 3 ? u"/plain"_s : u"/notfound"_s)), i % 3 ? 2 : 3,
                        i % 3 ? u"Remote Link Verified OK."_s : u"Not Found"_s});
    QList<TLinkDocList *> entries;
    for (Row &row : rows)
        entries << &row.entry;

    TLinkVerifier verifier;
    QList<const TLinkDocList *> started, done;
    QObject::connect(&verifier, &TLinkVerifier::entryStarted, [&](const TLinkDocList *e) {
        // One entry at a time: the one before is done.
        EXPECT_EQ(started.size(), done.size());
        started << e;
    });
    QObject::connect(&verifier, &TLinkVerifier::entryDone, [&](const TLinkDocList *e) { done << e; });
    verifier.VerifyLinks(entries);
    const QList<const TLinkDocList *> order(entries.cbegin(), entries.cend());
    EXPECT_EQ(started, order);
    EXPECT_EQ(done, order);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].entry.Status, rows[i].status) << i << " " << rows[i].entry.Target.toStdString();
        EXPECT_EQ(rows[i].entry.Message, rows[i].message) << i << " " << rows[i].entry.Target.toStdString();
    }
    // Every HTTP link was asked once, with HEAD (and /rel's redirection once more).
    const QList<QByteArray> requests = server.Requests();
    EXPECT_EQ(requests.size(), 17);
    for (const QByteArray &request : requests)
        EXPECT_TRUE(request.startsWith("HEAD ")) << request.constData();
}

// Stop while the first of several links waits: it goes back to unverified, and the links after it,
// whose requests were already out, keep their state.
TEST(LinkVerify, StopInAListLeavesTheLinksAfterUntouched)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    httptest::Scripted server;
    ASSERT_TRUE(server.Start()) << server.Errors();
    const QString base = u"http://127.0.0.1:"_s + QString::number(server.Port());
    TLinkDocList first = remoteEntry(base + u"/stall"_s), second = remoteEntry(base + u"/plain"_s),
                 third = remoteEntry(base + u"/notfound"_s);
    TLinkVerifier verifier;
    QTimer::singleShot(500, &verifier, [&] { verifier.StopChecking(); });
    verifier.VerifyLinks({&first, &second, &third});
    EXPECT_TRUE(verifier.Stopped());
    for (const TLinkDocList *e : {&first, &second, &third}) {
        EXPECT_EQ(e->Status, 1) << e->Target.toStdString();
        EXPECT_EQ(e->Message, QString()) << e->Target.toStdString();
    }
}

TEST(LinkVerify, FtpLinksAgainstALoopbackServer)
{
    KVTEST_REQUIRE_TEST_SERVER(ftptest::PrivateServer(u"vsftpd"_s));
    KVTEST_REQUIRE_ROOT_FOR_SERVER();
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"pub"_s));
    kvtest::runProgram(u"chmod"_s, {u"-R"_s, u"a+rX"_s, root.path()}); // the anonymous user lists it
    ftptest::WriteFile(root.filePath(u"pub/a.zip"_s), "zip");
    QFile::setPermissions(root.filePath(u"pub/a.zip"_s), QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup);
    ftptest::Vsftpd server;
    ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
    const QString base = u"ftp://127.0.0.1:"_s + QString::number(server.port);
    TLinkVerifier verifier;
    QString message;
    EXPECT_TRUE(verifier.VerifyRemoteLink(base + u"/pub/a.zip"_s, message)) << message;
    EXPECT_FALSE(verifier.VerifyRemoteLink(base + u"/pub/b.zip"_s, message));
    EXPECT_EQ(message, u"Remote FTP File not found on Server."_s);
}
