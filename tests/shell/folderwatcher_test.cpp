// The folder watcher on real folders, side by side with inotifywait.

#include "common/testsupport.h"
#include "platform/messages.h"
#include "shell/folderwatcher.h"
#include "shell/shellnamespace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A control stand-in: receives the watcher's message and reacts as the tree and the list do.
struct Receiver : QObject {
    TRefreshCoalescer coalescer;
    bool focused = true;
    int messages = 0;
    int refreshes = 0;
    QElapsedTimer sinceRefresh;
    qint64 refreshedAt = -1;
    Receiver()
    {
        InstallMessageHandler(this, [this](unsigned msg, quintptr, qintptr, qintptr &) {
            if (msg != KV_SHELLCHANGE)
                return false;
            ++messages;
            coalescer.Notify(focused, false);
            return true;
        });
        QObject::connect(&coalescer, &TRefreshCoalescer::refresh, [this] { ++refreshes; });
    }
};

void touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

} // namespace

TEST(FolderWatcher, SlotsAndRefusals)
{
    QTemporaryDir a, b;
    Receiver r;
    TChangeHandlerThread watcher(&r, KV_SHELLCHANGE);
    int slot = -1;
    EXPECT_FALSE(watcher.AddWatch(QString(), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_FALSE(watcher.AddWatch(a.path() + QStringLiteral("/missing"), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(slot, -1);
    ASSERT_TRUE(watcher.AddWatch(a.path(), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(slot, 0);
    ASSERT_TRUE(watcher.AddWatch(b.path(), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(slot, 1);
    watcher.RemoveAllWatches();
    ASSERT_TRUE(watcher.AddWatch(b.path(), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    EXPECT_EQ(slot, 0);
    // More than the 63 folders of the original limit.
    QList<int> slots;
    for (int i = 0; i < 80; ++i) {
        const QString sub = a.path() + QStringLiteral("/d%1").arg(i);
        ASSERT_TRUE(QDir().mkdir(sub));
        ASSERT_TRUE(watcher.AddWatch(sub, FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
        slots << slot;
    }
    EXPECT_EQ(slots.last(), 80);
    touch(a.path() + QStringLiteral("/d79/new"));
    QDir().mkdir(a.path() + QStringLiteral("/d79/sub"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.messages == 1; }, 30000)) << r.messages;
}

TEST(FolderWatcher, FiltersFilesFromFolders)
{
    QTemporaryDir dir;
    Receiver r;
    TChangeHandlerThread watcher(&r, KV_SHELLCHANGE);
    int slot = -1;
    ASSERT_TRUE(watcher.AddWatch(dir.path(), FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    touch(dir.path() + QStringLiteral("/file.txt"));
    QThread::msleep(200);
    kvtest::drainEvents();
    EXPECT_EQ(r.messages, 0); // a folders-only watch ignores files
    QDir().mkdir(dir.path() + QStringLiteral("/sub"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.messages == 1; }, 30000)) << r.messages;
    // A subtree watch sees folders made below, even after it started.
    Receiver deep;
    TChangeHandlerThread subtree(&deep, KV_SHELLCHANGE);
    ASSERT_TRUE(subtree.AddWatch(dir.path(), FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_FILE_NAME, slot, true));
    QDir().mkdir(dir.path() + QStringLiteral("/sub/two"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deep.messages >= 1; }, 30000));
    QThread::msleep(100);
    kvtest::drainEvents();
    const int before = deep.messages;
    touch(dir.path() + QStringLiteral("/sub/two/leaf.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deep.messages > before; }, 30000));
}

// Ten files made within 100 ms: one refresh, the focused delay after the last; inotifywait sees the
// same ten creations. A rename made by the control itself (skip flag) gives no refresh.
TEST(FolderWatcher, BurstGivesOneRefreshAndOwnRenameNone)
{
    KVTEST_REQUIRE_PROGRAM("inotifywait", "inotify-tools");
    QTemporaryDir dir;
    QProcess peer;
    peer.start(QStringLiteral("inotifywait"), {QStringLiteral("-m"), QStringLiteral("-q"), QStringLiteral("-e"),
                                               QStringLiteral("create,moved_from,moved_to"), QStringLiteral("--format"),
                                               QStringLiteral("%e %f"), dir.path()});
    ASSERT_TRUE(peer.waitForStarted());
    QThread::msleep(300); // inotifywait sets its watches after it starts

    Receiver r;
    TChangeHandlerThread watcher(&r, KV_SHELLCHANGE);
    int slot = -1;
    ASSERT_TRUE(watcher.AddWatch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    QElapsedTimer clock;
    clock.start();
    // A burst: ten files one right after the other.
    for (int i = 0; i < 10; ++i)
        touch(dir.path() + QStringLiteral("/f%1.htm").arg(i));
    const qint64 last = clock.elapsed();
    qint64 refreshedAt = -1;
    QObject::connect(&r.coalescer, &TRefreshCoalescer::refresh, [&] {
        if (refreshedAt < 0)
            refreshedAt = clock.elapsed();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.refreshes == 1; }, 30000)) << r.refreshes;
    QTest::qWait(600);
    EXPECT_EQ(r.refreshes, 1);
    EXPECT_GE(r.messages, 1);
    // The refresh waits the whole delay after the last change (how much later it comes depends on
    // the machine's load, so only the lower bound is checked).
    EXPECT_GE(refreshedAt - last, TRefreshCoalescer::FocusedDelay - 20);

    // Our own rename: both events arrive in one batch and the skip flag absorbs it.
    r.coalescer.SkipNext = true;
    RenameNoReplace(dir.path() + QStringLiteral("/f0.htm"), dir.path() + QStringLiteral("/renamed.htm"));
    QTest::qWait(TRefreshCoalescer::FocusedDelay + 400);
    EXPECT_EQ(r.refreshes, 1);
    EXPECT_FALSE(r.coalescer.SkipNext);

    peer.terminate();
    peer.waitForFinished();
    const QString seen = QString::fromUtf8(peer.readAllStandardOutput());
    EXPECT_EQ(seen.count(QStringLiteral("CREATE f")), 10) << seen;
    EXPECT_TRUE(seen.contains(QStringLiteral("MOVED_FROM f0.htm"))) << seen;
    EXPECT_TRUE(seen.contains(QStringLiteral("MOVED_TO renamed.htm"))) << seen;
}

TEST(FolderWatcher, UnfocusedDelayAndGoneFolder)
{
    QTemporaryDir dir;
    const QString sub = dir.path() + QStringLiteral("/sub");
    ASSERT_TRUE(QDir().mkdir(sub));
    Receiver r;
    r.focused = false;
    TChangeHandlerThread watcher(&r, KV_SHELLCHANGE);
    int slot = -1;
    ASSERT_TRUE(watcher.AddWatch(sub, FILE_NOTIFY_CHANGE_DIR_NAME, slot, false));
    ASSERT_TRUE(QDir(sub).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.messages >= 1; }, 30000)); // the watched folder itself went away
    EXPECT_TRUE(r.coalescer.Pending());
    EXPECT_EQ(r.coalescer.Interval(), TRefreshCoalescer::UnfocusedDelay);
    r.coalescer.Flush();
    EXPECT_EQ(r.refreshes, 1);
}

// An unpacking program writing thousands of files: one refresh once it is done.
TEST(FolderWatcher, ThousandsOfEventsGiveOneRefresh)
{
    QTemporaryDir dir;
    Receiver r;
    TChangeHandlerThread watcher(&r, KV_SHELLCHANGE);
    int slot = -1;
    ASSERT_TRUE(watcher.AddWatch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, slot, true));
    for (int i = 0; i < 5000; ++i) {
        if (i % 500 == 0)
            QDir().mkdir(dir.path() + QStringLiteral("/d%1").arg(i));
        touch(dir.path() + QStringLiteral("/d%1/f%2").arg(i - i % 500).arg(i));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.refreshes > 0; }, 5000));
    QTest::qWait(TRefreshCoalescer::FocusedDelay + 300);
    EXPECT_EQ(r.refreshes, 1);
    EXPECT_GE(r.messages, 1);
}

// Beyond the system's limit of watches a folder is looked at regularly instead.
TEST(FolderWatcher, PolledFolderReportsChanges)
{
    QTemporaryDir dir;
    Receiver r;
    TChangeHandlerThread watcher(&r, KV_SHELLCHANGE);
    watcher.PollIntervalMs = 200;
    int slot = -1;
    ASSERT_TRUE(watcher.AddPolledWatch(dir.path(), slot));
    EXPECT_EQ(slot, 0);
    EXPECT_FALSE(watcher.AddPolledWatch(dir.path() + QStringLiteral("/missing"), slot));
    QTest::qWait(500);
    EXPECT_EQ(r.messages, 0); // nothing changed
    QDir().mkdir(dir.path() + QStringLiteral("/new"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.messages == 1; }, 3000));
    QTest::qWait(500);
    EXPECT_EQ(r.messages, 1);
    watcher.RemoveAllWatches();
    EXPECT_EQ(watcher.WatchCount(), 0);
}
