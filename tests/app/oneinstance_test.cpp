#include "app/initialise.h"
#include "app/oneinstance.h"
#include "common/testsupport.h"
#include "otheraccount.h"
#include "platform/localsocket.h"
#include "platform/messages.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A first copy whose window is up, and what reaches that window.
struct RunningCopy {
    QTemporaryDir dir;
    TOneInstance guard{dir.filePath(u"g"_s), nullptr};
    QObject window;
    QSignalSpy spy{&guard, &TOneInstance::InstanceMessage};

    bool start()
    {
        if (!guard.CheckSingleInstance())
            return false;
        guard.SetMessageTarget(&window);
        return true;
    }
};

TEST(OneInstance, TheSecondGuardHandsItsArgumentsToTheFirst)
{
    QTemporaryDir dir;
    TOneInstance first(dir.filePath(u"g"_s), nullptr);
    TOneInstance second(dir.filePath(u"g"_s), nullptr);
    ASSERT_TRUE(first.CheckSingleInstance());
    QObject window; // what takes the messages: the main window in the program
    first.SetMessageTarget(&window);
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
    QObject window;
    first.SetMessageTarget(&window);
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
    QObject window;
    guard.SetMessageTarget(&window);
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
    QObject window;
    first.SetMessageTarget(&window);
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
    RunningCopy first;
    ASSERT_TRUE(first.start());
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
        if (client.connectTo(first.guard.SocketName(), deadline) && client.send(frame, deadline))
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
    EXPECT_EQ(first.spy.count(), 0);
}

// While the program starts (its splash lets events through) there is no window yet: what later
// copies and other programs send is held unanswered and reaches the window once it is there, and a
// later copy whose files no window took (the first copy ended first) opens them itself.
TEST(OneInstance, WhatComesBeforeTheWindowIsHeldUntilTheWindowTakesIt)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(u"g"_s);
    auto first = std::make_unique<TOneInstance>(base, nullptr);
    ASSERT_TRUE(first->CheckSingleInstance());
    QSignalSpy spy(first.get(), &TOneInstance::InstanceMessage);
    std::atomic<int> done = 0;
    std::atomic<bool> tookA = false, tookB = false;
    std::optional<qintptr> answer;
    std::vector<std::thread> senders;
    senders.emplace_back([&] {
        TOneInstance later(base, nullptr);
        tookA = later.NotifyFirstCopy({u"/p/a.htm"_s}, true);
        ++done;
    });
    senders.emplace_back([&] {
        TOneInstance later(base, nullptr);
        tookB = later.NotifyFirstCopy({u"/p/b.htm"_s}, true);
        ++done;
    });
    senders.emplace_back([&] {
        TOneInstance other(base, nullptr);
        answer = other.SendInstanceMessage(u"WM_ISKORVEXRUNNING"_s);
        ++done;
    });
    QDeadlineTimer starting(1500);
    while (!starting.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(done, 0) << "answered before there was a window";
    EXPECT_EQ(spy.count(), 0);

    QObject window;
    InstallMessageHandler(&window, [](unsigned msg, quintptr, qintptr, qintptr &result) {
        result = msg == RegisterWindowMessage(u"WM_ISKORVEXRUNNING"_s) ? 1 : 0;
        return true;
    });
    first->SetMessageTarget(&window);
    QDeadlineTimer deadline(10000);
    while (done < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (std::thread &t : senders)
        t.join();
    senders.clear();
    EXPECT_TRUE(tookA);
    EXPECT_TRUE(tookB);
    EXPECT_EQ(answer, std::optional<qintptr>(1)) << "the window's answer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, 5000)) << spy.count();
    QStringList files;
    for (const QList<QVariant> &call : spy)
        files += call.at(0).toStringList();
    files.sort();
    EXPECT_EQ(files, (QStringList{u"--"_s, u"--"_s, u"/p/a.htm"_s, u"/p/b.htm"_s}));

    // The window gone (the program ends): a later copy's files are held, and given back unopened
    // when the first copy ends.
    first->SetMessageTarget(nullptr);
    std::atomic<bool> ended = false, tookC = true;
    std::thread late([&] {
        TOneInstance later(base, nullptr);
        tookC = later.NotifyFirstCopy({u"/p/c.htm"_s}, true);
        ended = true;
    });
    QDeadlineTimer ending(500);
    while (!ending.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    first.reset();
    QDeadlineTimer gone(10000);
    while (!ended && !gone.hasExpired())
        QThread::msleep(20);
    late.join();
    EXPECT_FALSE(tookC) << "the later copy was told its files were taken";
}

// A lock file whose owner can not be read (a crash while it was written, a full disk, another tool)
// is replaced when no process holds it and no copy answers on the socket; one that a live copy holds
// is kept, whatever it holds.
TEST(OneInstance, ALockThatCanNotBeReadIsReplacedOnlyWhenNoCopyHoldsIt)
{
    struct Case {
        const char *what;
        QByteArray content;
    };
    QByteArray noise(64, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 151 + 7) & 0xff);
    const Case cases[] = {{"random bytes", noise}, {"empty", QByteArray()}, {"no owner", "\nkorvex\nhost\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString base = dir.filePath(u"g"_s);
        ASSERT_TRUE(kvtest::writeFile(base + u".lock"_s, c.content));
        TOneInstance guard(base, nullptr);
        EXPECT_TRUE(guard.CheckSingleInstance()) << "the unreadable lock was kept";
        EXPECT_FALSE(guard.SecondCopy());
        QLockFile lock(base + u".lock"_s);
        qint64 pid = 0;
        QString host, application;
        ASSERT_TRUE(lock.getLockInfo(&pid, &host, &application));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
        // The one that replaced it is the first copy: a later one hands over to it.
        QObject window;
        guard.SetMessageTarget(&window);
        QSignalSpy spy(&guard, &TOneInstance::InstanceMessage);
        TOneInstance later(base, nullptr);
        EXPECT_FALSE(later.CheckSingleInstance());
        EXPECT_TRUE(notifyFromThread(later, {u"/p/x.htm"_s}, true));
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 5000));
    }

    // Spoiled under a live first copy that listens: a later start hands over to it.
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(u"g"_s);
        TOneInstance first(base, nullptr);
        ASSERT_TRUE(first.CheckSingleInstance());
        ASSERT_TRUE(kvtest::writeFile(base + u".lock"_s, noise)); // the same file, written over
        TOneInstance later(base, nullptr);
        EXPECT_FALSE(later.CheckSingleInstance()) << "a live first copy's lock was taken";
    }
    // Held by a live process that does not listen (yet): kept.
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(u"g"_s);
        QLockFile held(base + u".lock"_s);
        ASSERT_TRUE(held.tryLock(0));
        ASSERT_TRUE(kvtest::writeFile(base + u".lock"_s, noise));
        TOneInstance later(base, nullptr);
        EXPECT_FALSE(later.CheckSingleInstance()) << "a held lock was removed";
        QFile spoiled(base + u".lock"_s);
        ASSERT_TRUE(spoiled.open(QIODevice::ReadOnly));
        EXPECT_EQ(spoiled.readAll(), noise);
    }
}

// A connection that sends half a message and holds, one that sends nothing, and one that reads its
// answer and stays are closed after a few seconds; a whole hand-over still goes through meanwhile.
TEST(OneInstance, AConnectionThatStallsIsClosed)
{
    RunningCopy first;
    ASSERT_TRUE(first.start());
    const QByteArray path = QFile::encodeName(first.guard.SocketName());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QByteArray half;
    {
        QDataStream head(&half, QIODevice::WriteOnly);
        head << quint32(100);
    }
    half += "0123456789";
    QByteArray message;
    {
        QDataStream head(&message, QIODevice::WriteOnly);
        head << (quint32(4) | 0x80000000u);
    }
    message += "1147";
    std::vector<int> stalled;
    for (const QByteArray &sent : {half, QByteArray(), message}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        if (!sent.isEmpty()) {
            ASSERT_EQ(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL), sent.size());
        }
        stalled.push_back(fd);
    }
    TOneInstance later(first.dir.filePath(u"g"_s), nullptr);
    EXPECT_TRUE(notifyFromThread(later, {u"/p/x.htm"_s}, true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.spy.count() == 1; }, 5000));
    // Each is closed: what is left to read ends.
    std::vector<bool> closed(stalled.size(), false);
    QDeadlineTimer deadline(10000);
    while (std::count(closed.begin(), closed.end(), true) < qsizetype(stalled.size()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (size_t i = 0; i < stalled.size(); ++i) {
            char buffer[64];
            ssize_t n;
            while ((n = ::read(stalled[i], buffer, sizeof buffer)) > 0) {
            }
            if (n == 0 || (n < 0 && errno != EAGAIN))
                closed[i] = true;
        }
    }
    for (int fd : stalled)
        ::close(fd);
    EXPECT_EQ(closed, (std::vector<bool>{true, true, true})) << "half a message, nothing, the answer read";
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
    QObject window;
    first.SetMessageTarget(&window);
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
