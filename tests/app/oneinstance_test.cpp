#include "app/initialise.h"
#include "app/oneinstance.h"
#include "common/testsupport.h"
#include "otheraccount.h"
#include "platform/localsocket.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the blocking hand-over of a second guard on a thread while this thread serves the first. The
// first acts on the files once the sender's last byte has come: the caller waits for that.
bool notifyFromThread(TOneInstance &second, const QStringList &args, bool openFiles)
{
    std::atomic<bool> delivered = false;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        delivered = second.NotifyFirstCopy(args, openFiles);
        done = true;
    });
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    return delivered;
}

TEST(OneInstance, TheSecondGuardHandsItsArgumentsToTheFirst)
{
    QTemporaryDir dir;
    TOneInstance first(dir.filePath(u"g"_s), nullptr);
    TOneInstance second(dir.filePath(u"g"_s), nullptr);
    ASSERT_TRUE(first.CheckSingleInstance());
    EXPECT_FALSE(first.SecondCopy());
    EXPECT_FALSE(second.CheckSingleInstance());
    EXPECT_TRUE(second.SecondCopy());

    QSignalSpy spy(&first, &TOneInstance::InstanceMessage);
    const QStringList args{u"/home/u/a page.htm"_s, u"/m"_s};
    EXPECT_TRUE(notifyFromThread(second, args, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 5000)) << spy.count();
    // Only the files go over, after "--" (the first copy's switches are its own).
    EXPECT_EQ(spy.at(0).at(0).toStringList(), (QStringList{u"--"_s, u"/home/u/a page.htm"_s}));

    // A copy that runs on by itself only asks the first to come to the front.
    EXPECT_TRUE(notifyFromThread(second, args, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, 5000)) << spy.count();
    EXPECT_TRUE(spy.at(1).at(0).toStringList().isEmpty());
}

// A copy started in another folder names its files relative to that folder: the first copy gets
// their full paths, also of a file that does not exist (it says so by that name).
TEST(OneInstance, AFileNamedRelativeToTheSecondCopyGoesOverAsItsFullPath)
{
    QTemporaryDir dir;
    QFile page(dir.filePath(u"page.htm"_s));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    TOneInstance first(dir.filePath(u"g"_s), nullptr);
    TOneInstance second(dir.filePath(u"g"_s), nullptr);
    ASSERT_TRUE(first.CheckSingleInstance());
    EXPECT_FALSE(second.CheckSingleInstance());
    QSignalSpy spy(&first, &TOneInstance::InstanceMessage);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const bool delivered = notifyFromThread(second, {u"page.htm"_s, u"/nf"_s, u"missing.htm"_s}, true);
    QDir::setCurrent(before);
    EXPECT_TRUE(delivered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 5000)) << spy.count();
    EXPECT_EQ(spy.at(0).at(0).toStringList(),
              (QStringList{u"--"_s, QFileInfo(dir.filePath(u"page.htm"_s)).absoluteFilePath(),
                           QFileInfo(dir.filePath(u"missing.htm"_s)).absoluteFilePath()}));
}

TEST(OneInstance, ALockLeftByACopyThatNoLongerRunsIsTakenOver)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(u"g"_s);
    {
        QFile lock(base + u".lock"_s);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        // The lock file's own format: owner's process id, program name, host name.
        lock.write("2147480000\nkorvex\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    QFile(base + u".sock"_s).open(QIODevice::WriteOnly); // a socket file left behind
    TOneInstance guard(base, nullptr);
    EXPECT_TRUE(guard.CheckSingleInstance());
    EXPECT_FALSE(guard.SecondCopy());

    TOneInstance second(base, nullptr);
    QSignalSpy spy(&guard, &TOneInstance::InstanceMessage);
    EXPECT_FALSE(second.CheckSingleInstance());
    EXPECT_TRUE(notifyFromThread(second, {u"x.htm"_s}, true)) << "the old socket file was replaced";
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 5000)) << spy.count();
}

// Every file a file manager can pass goes over: 20,000 names of 52 characters (more than 1 MiB).
TEST(OneInstance, AnyNumberOfFilesGoesOver)
{
    QTemporaryDir dir;
    TOneInstance first(dir.filePath(u"g"_s), nullptr);
    TOneInstance second(dir.filePath(u"g"_s), nullptr);
    ASSERT_TRUE(first.CheckSingleInstance());
    EXPECT_FALSE(second.CheckSingleInstance());
    QStringList files;
    for (int i = 0; i < 20000; ++i)
        files << u"/home/someone/Documents/web-site/pages/pg-%1.html"_s.arg(i, 5, 10, QLatin1Char('0'));
    ASSERT_EQ(files.first().size(), 52);
    QSignalSpy spy(&first, &TOneInstance::InstanceMessage);
    EXPECT_TRUE(notifyFromThread(second, files, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 5000)) << spy.count();
    EXPECT_EQ(spy.at(0).at(0).toStringList(), QStringList{u"--"_s} + files);
}

// A later copy that gave up waiting opens its files itself: what it sent is not acted on as well.
TEST(OneInstance, ASenderThatGaveUpBeforeItsCommitOpensNothingInTheFirstCopy)
{
    QTemporaryDir dir;
    TOneInstance first(dir.filePath(u"g"_s), nullptr);
    ASSERT_TRUE(first.CheckSingleInstance());
    QSignalSpy spy(&first, &TOneInstance::InstanceMessage);
    QByteArray payload;
    {
        QDataStream body(&payload, QIODevice::WriteOnly);
        body << QStringList{u"--"_s, u"/tmp/x.htm"_s};
    }
    QByteArray frame;
    {
        QDataStream head(&frame, QIODevice::WriteOnly);
        head << quint32(payload.size());
    }
    frame += payload;
    QByteArray answer;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        kv::LocalClient client;
        const QDeadlineTimer deadline(5000);
        if (client.connectTo(first.SocketName(), deadline) && client.send(frame, deadline))
            answer = client.receive(deadline, 1);
        done = true; // closed without the commit
    });
    QDeadlineTimer wait(10000);
    while (!done && !wait.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answer, "1");
    EXPECT_EQ(spy.count(), 0);
}

// A guard whose folder others may enter is not used: the copy runs on its own, and a later copy
// hands nothing over through it.
TEST(OneInstance, AGuardInAFolderOthersMayEnterIsNotUsed)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    TOneInstance first(dir.filePath(u"g"_s), nullptr);
    EXPECT_TRUE(first.CheckSingleInstance());
    EXPECT_FALSE(QFileInfo::exists(first.LockFileName()));
    EXPECT_FALSE(QFileInfo::exists(first.SocketName()));
    TOneInstance second(dir.filePath(u"g"_s), nullptr);
    EXPECT_FALSE(second.NotifyFirstCopy({u"x.htm"_s}, true));
}

// A process of another account at the guard's socket, in either role: a listener there (one that took
// the name first) gets nothing of a later copy, and a client's files are not taken by the first copy.
TEST(OneInstance, AnotherAccountAtTheSocketGetsNothingAndGivesNothing)
{
    KVTEST_REQUIRE(::geteuid() == 0, "only root can run a process as another account");
    QTemporaryDir dir;
    const QString base = dir.filePath(u"g"_s);

    // A listener of another account at the socket's name: bound there, then listening as nobody
    // (the system records the listener's user when it begins to listen).
    {
        const QByteArray path = QFile::encodeName(base + u".sock"_s);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        kvtest::OtherAccount listener([&](int out) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || !kvtest::becomeNobody()
                || ::listen(fd, 5) != 0)
                ::_exit(1);
            [[maybe_unused]] ssize_t n = ::write(out, "L", 1); // listening
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0)
                    ::_exit(1);
                char buffer[4096];
                ssize_t got;
                while ((got = ::read(client, buffer, sizeof buffer)) > 0)
                    n = ::write(out, buffer, size_t(got));
                ::close(client);
            }
        });
        ASSERT_TRUE(listener.started());
        ASSERT_EQ(listener.received(5000), "L");
        TOneInstance second(base, nullptr);
        EXPECT_FALSE(second.NotifyFirstCopy({u"/home/u/secret plans.htm"_s}, true));
        EXPECT_FALSE(second.SendInstanceMessage(u"WM_ISKORVEXRUNNING"_s).has_value());
        EXPECT_EQ(listener.received(500), QByteArray()) << "the other account got what was meant for the first copy";
    }
    QFile::remove(base + u".sock"_s);

    // A client of another account: the socket made reachable for it (as no real set-up would), it
    // connects, sends a whole hand-over with its commit and reads what comes back.
    TOneInstance first(base, nullptr);
    ASSERT_TRUE(first.CheckSingleInstance());
    QSignalSpy spy(&first, &TOneInstance::InstanceMessage);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(first.SocketName()).constData(), 0666), 0);
    QByteArray frame;
    {
        QByteArray payload;
        QDataStream body(&payload, QIODevice::WriteOnly);
        body << QStringList{u"--"_s, u"/etc/shadow"_s};
        QDataStream head(&frame, QIODevice::WriteOnly);
        head << quint32(payload.size());
        frame += payload;
    }
    frame += '2';
    const QByteArray path = QFile::encodeName(first.SocketName());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    kvtest::OtherAccount client([&](int out) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || !kvtest::becomeNobody() || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            [[maybe_unused]] ssize_t n = ::write(out, "refused", 7);
            ::_exit(1);
        }
        [[maybe_unused]] ssize_t n = ::write(out, "C", 1); // connected
        n = ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
        char buffer[64];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            n = ::write(out, buffer, size_t(got));
    });
    ASSERT_TRUE(client.started());
    QByteArray heard;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && !heard.startsWith("C")) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        heard += client.received(20);
    }
    ASSERT_TRUE(heard.startsWith("C")) << heard.toStdString();
    for (int i = 0; i < 25; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        heard += client.received(20);
    }
    EXPECT_EQ(heard, "C") << "the first copy answered another account";
    EXPECT_EQ(spy.count(), 0) << "the first copy took another account's files";
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

} // namespace
