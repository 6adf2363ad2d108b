// The settings store shared by several copies of the program, read back by independent tools.

#include "common/testsupport.h"
#include "core/options.h"

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The home member is built before SetUp and destroyed after TearDown, so the gateway is opened and
// freed while the store's folder exists.
class SharedStoreTest : public ::testing::Test {
protected:
    void SetUp() override { kv::CreateGateway(); }
    void TearDown() override { kv::FreeGateway(); }

    // Runs one statement on the store file in a separate sqlite3 process. The exit code is checked
    // with EXPECT because a function that returns a value can't use ASSERT. Output has one row per
    // line, so expected texts end in a line feed.
    QByteArray sqlite(const QString &sql)
    {
        int rc = 0;
        const QByteArray out = kvtest::runProgram(u"sqlite3"_s, {home.storeFile(), sql}, &rc);
        EXPECT_EQ(rc, 0) << sql.toStdString();
        return out;
    }

    kvtest::ScopedKorvexHome home;
};

TEST_F(SharedStoreTest, FirstRunDefaultsAreInTheStoreInOrder)
{
    KVTEST_REQUIRE_PROGRAM(u"sqlite3"_s, "sqlite3");
    { TKorvexOptions options; }

    // Values enumerate in the order they were made: the order of their row ids.
    const auto ordered = [&](const char *key) {
        // Joining a text with NULL gives NULL in SQL, so without ifnull a value without data would
        // lose its name as well.
        return sqlite(u"SELECT v.name || '=' || ifnull(v.data, '') FROM vals v JOIN key_paths k ON k.id = v.key "
                      "WHERE k.path = 'HKEY_CURRENT_USER\\Software\\Tolvane\\Korvex6\\%1' ORDER BY v.id"_s
                          .arg(QString::fromLatin1(key)));
    };
    EXPECT_EQ(ordered("Options\\Extensions"),
              "htm=\nhtml=\nshtm=\nshtml=\ntxt=\ncgi=\ntpl=\ncss=\njava=\njs=\nvbs=\nasp=\n");
    EXPECT_EQ(ordered("Options\\FileTypes"),
              "htm=1\nhtml=1\nshtm=1\nshtml=1\ntxt=6\ncgi=6\ntpl=1\ncss=2\njava=3\njs=3\nvbs=4\nasp=5\n");
    EXPECT_EQ(ordered("Options\\Filters"),
              "HTML Files=*.htm,*.html\n"
              "Graphics=*.gif,*.jpg\n"
              "All Graphics Files=*.jpg,*.gif,*.png,*.tif,*.tga,*.bmp,*.pcx,*.pcd\n"
              "JS Files=*.jss,*.js\n"
              "VBS Files=*.vbs\n"
              "CSS Files=*.css\n"
              "ASP Files=*.asp\n"
              "All Files=*.*\n");
    EXPECT_EQ(sqlite(u"SELECT kind FROM registry WHERE name = 'asp' AND path LIKE '%FileTypes'"_s), "4\n")
        << "file types are stored as numbers";
    EXPECT_EQ(sqlite(u"PRAGMA integrity_check"_s), "ok\n");
}

TEST_F(SharedStoreTest, AnotherProcessSeesEveryWriteOnItsNextRead)
{
    TKorvexOptions options;
    QProcess other;
    other.start(QStringLiteral(KORVEX_STORETOOL), {u"serve"_s});
    ASSERT_TRUE(other.waitForStarted(10000));
    // Sends one request line and returns one reply line. The first wait may end with only part of
    // the line there, so the loop goes on until a line end arrives or a wait fails.
    const auto ask = [&](const QByteArray &line) {
        other.write(line + '\n');
        EXPECT_TRUE(other.waitForReadyRead(10000));
        while (!other.canReadLine() && other.waitForReadyRead(10000)) {
        }
        return other.readLine().trimmed();
    };

    // The two sides write from different ranges, so an old value can't pass for a new one: in
    // round 3 this process writes 3, the tool reads 3 and writes 1003, and the same options object
    // must then read 1003.
    for (int round = 0; round < 50; ++round) {
        options.SetUndoLevel(round);
        EXPECT_EQ(ask("get UndoLevel"), QByteArray::number(round)) << "round " << round;
        EXPECT_EQ(ask("set UndoLevel " + QByteArray::number(1000 + round)), "done");
        EXPECT_EQ(options.UndoLevel(), 1000 + round) << "round " << round;
    }
    // Keys made and deleted by one copy are seen by the other too.
    EXPECT_EQ(ask("set FreshValue 7"), "done");
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Options\\General"_s, false));
    EXPECT_EQ(ReadSettingInteger(reg, u"FreshValue"_s, -1), 7);
    // An empty subkey opens the product key itself, so the path given to DeleteKey is relative to
    // it.
    ASSERT_TRUE(OpenProductKey(reg, QString(), false));
    ASSERT_TRUE(reg.DeleteKey(u"Options\\General"_s));
    EXPECT_EQ(ask("get UndoLevel"), "-1");

    // Closing the channel gives the tool the end of its input, on which it is expected to finish.
    other.closeWriteChannel();
    EXPECT_TRUE(other.waitForFinished(10000));
}

TEST_F(SharedStoreTest, KillDuringABurstOfWritesKeepsEveryReturnedWrite)
{
    KVTEST_REQUIRE_PROGRAM(u"sqlite3"_s, "sqlite3");
    // Two writers at once, one of them killed in the middle of its burst.
    QProcess steady;
    steady.start(QStringLiteral(KORVEX_STORETOOL), {u"burst"_s, u"300"_s});
    QProcess victim;
    victim.start(QStringLiteral(KORVEX_STORETOOL), {u"burst"_s, u"100000"_s});
    ASSERT_TRUE(victim.waitForStarted(10000));
    ASSERT_TRUE(steady.waitForStarted(10000));

    QByteArray out;
    // Waiting for 500 lines makes sure that the kill comes after a good number of reported writes,
    // while the 100000 asked for leave the writer busy.
    while (out.count('\n') < 500 && victim.waitForReadyRead(10000))
        out += victim.readAllStandardOutput();
    // SIGKILL to the writer only (QProcess::kill; a raw kill() with the pid of a process that has
    // already gone would be kill(0), the whole process group).
    ASSERT_EQ(victim.state(), QProcess::Running) << "the writer ended before it was killed";
    victim.kill();
    victim.waitForFinished(10000);
    // Takes in lines that were still in the pipe at the kill, so the last reported write is not
    // set too low.
    out += victim.readAllStandardOutput();
    ASSERT_TRUE(steady.waitForFinished(60000));
    ASSERT_EQ(steady.exitCode(), 0);

    int lastReturned = -1;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("ok "))
            lastReturned = line.mid(3).toInt();
    }
    ASSERT_GE(lastReturned, 499);
    EXPECT_EQ(sqlite(u"PRAGMA integrity_check"_s), "ok\n");
    // A write may have reached the store without being reported, so values above the last reported
    // one are left out. Numbering starts at 0: with 499 as the last, 500 rows must be there.
    const QByteArray count = sqlite(u"SELECT count(*) FROM vals v JOIN key_paths k ON k.id = v.key "
                                     "WHERE k.path LIKE '%\\Config\\Burst' AND v.data <= %1"_s.arg(lastReturned));
    EXPECT_EQ(count.trimmed().toInt(), lastReturned + 1) << "every write that had returned is in the store";
}

} // namespace
