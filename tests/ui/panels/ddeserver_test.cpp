// The conversation "KVEXDDE": a macro sent over the local socket opens the file on its last line.

#include "common/testsupport.h"
#include "ui/panels/ddeserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(DdeServer, TheFileOfAMacroIsOnItsLastLine)
{
    struct Row {
        const char *Macro;
        const char *File;
    } const rows[] = {
        {"/a.htm", "/a.htm"},
        {"[open]\r\n/first.htm\r\n/last.htm", "/last.htm"},
        {"one\ntwo\n/last page.htm\n", "/last page.htm"},
        {"", ""},
        {"\r\n\r\n", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(kv::panels::MacroFileName(QString::fromUtf8(r.Macro)), QString::fromUtf8(r.File)) << r.Macro;
}

TEST(DdeServer, AThreeLineMacroFromAnotherConnectionOpensTheFileOfItsLastLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    kv::panels::TDdeServer server(nullptr, dir.filePath(u"dde.sock"_s));
    ASSERT_TRUE(server.Listening());
    QStringList opened;
    server.OpenDocumentFile = [&opened](const QString &file) { opened << file; };

    QLocalSocket client;
    client.connectToServer(server.ServerName());
    ASSERT_TRUE(client.waitForConnected(3000));
    client.write("[FileOpen]\r\n/tmp/not this.htm\r\n/tmp/page.htm\r\n");
    ASSERT_TRUE(client.waitForBytesWritten(3000));
    client.disconnectFromServer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 3000));
    EXPECT_EQ(opened, QStringList{u"/tmp/page.htm"_s});

    // An empty macro opens nothing.
    QLocalSocket empty;
    empty.connectToServer(server.ServerName());
    ASSERT_TRUE(empty.waitForConnected(3000));
    empty.disconnectFromServer();
    QTest::qWait(100);
    EXPECT_EQ(opened.size(), 1);
}

// A killed copy leaves its socket file: the next server takes the name over. A text longer than any
// macro is dropped without opening anything, and the conversation goes on.
TEST(DdeServer, ALeftSocketFileIsReplacedAndAnOversizedMacroOpensNothing)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(u"dde.sock"_s);
    {
        kv::panels::TDdeServer killed(nullptr, name);
        ASSERT_TRUE(killed.Listening());
    }
    QFile(name).open(QIODevice::WriteOnly); // whatever was left at the name
    kv::panels::TDdeServer server(nullptr, name);
    ASSERT_TRUE(server.Listening());
    QStringList opened;
    server.OpenDocumentFile = [&opened](const QString &file) { opened << file; };

    QLocalSocket flood;
    flood.connectToServer(name);
    ASSERT_TRUE(flood.waitForConnected(3000));
    flood.write(QByteArray(100 * 1024, 'x') + "\n/tmp/flood.htm");
    ASSERT_TRUE(flood.waitForBytesWritten(3000));
    flood.disconnectFromServer();
    QTest::qWait(200);

    QLocalSocket client;
    client.connectToServer(name);
    ASSERT_TRUE(client.waitForConnected(3000));
    client.write("[Open]\n/tmp/after.htm");
    ASSERT_TRUE(client.waitForBytesWritten(3000));
    client.disconnectFromServer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 3000));
    EXPECT_EQ(opened, QStringList{u"/tmp/after.htm"_s});
}

} // namespace
