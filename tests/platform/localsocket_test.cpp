// Local sockets: a server that replaces a file left at its name, a connection whose data and end
// arrive through the event loop, and the blocking client a later copy of the program uses.

#include "platform/localsocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs `client` on a thread while this thread's event loop serves the server.
void RunClient(const std::function<void()> &client)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        client();
        done = true;
    });
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    QCoreApplication::processEvents();
}

TEST(LocalSocket, AServerReplacesAFileLeftAtItsNameAndAnswersAClient)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"left.sock"_s);
    QFile(path).open(QIODevice::WriteOnly); // left by a copy that was killed
    kv::LocalServer server;
    ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the socket file is the user's alone";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{u"left.sock"_s});

    QByteArray received;
    int ends = 0;
    QObject::connect(&server, &kv::LocalServer::newConnection, [&] {
        while (kv::LocalSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &kv::LocalSocket::readyRead, [&received, socket] {
                received += socket->readAll();
                if (received.endsWith('\n'))
                    socket->write("ok " + QByteArray::number(received.size()));
            });
            QObject::connect(socket, &kv::LocalSocket::disconnected, [&ends, socket] {
                ++ends;
                socket->deleteLater();
            });
        }
    });
    QByteArray answer;
    RunClient([&] {
        kv::LocalClient client;
        const QDeadlineTimer deadline(5000);
        if (client.connectTo(path, deadline) && client.send("one line\n", deadline))
            answer = client.receive(deadline);
    });
    EXPECT_EQ(received, "one line\n");
    EXPECT_EQ(answer, "ok 9");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, 3000)) << "the client's close ends the connection";

    // Closed, the name is free again and a client is refused at once.
    server.close();
    EXPECT_FALSE(QFileInfo::exists(path));
    kv::LocalClient late;
    EXPECT_FALSE(late.connectTo(path, QDeadlineTimer(5000)));
}

// More than the socket's buffers hold goes in pieces as the other end reads, in both directions, and
// what came just before the other end closed is still read.
TEST(LocalSocket, ALargeMessageGoesWholeEachWay)
{
    QTemporaryDir dir;
    kv::LocalServer server;
    ASSERT_TRUE(server.listen(dir.filePath(u"big.sock"_s)));
    QByteArray big(3 << 20, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    QByteArray received;
    bool ended = false;
    QObject::connect(&server, &kv::LocalServer::newConnection, [&] {
        kv::LocalSocket *socket = server.nextPendingConnection();
        socket->write(big);
        QObject::connect(socket, &kv::LocalSocket::readyRead, [&received, socket] { received += socket->readAll(); });
        QObject::connect(socket, &kv::LocalSocket::disconnected, [&ended, &received, socket] {
            received += socket->readAll();
            ended = true;
        });
    });
    QByteArray back;
    RunClient([&] {
        kv::LocalClient client;
        const QDeadlineTimer deadline(10000);
        if (!client.connectTo(server.path(), deadline))
            return;
        while (back.size() < big.size()) {
            const QByteArray more = client.receive(deadline, 65536);
            if (more.isEmpty())
                return;
            back += more;
        }
        client.send(big, deadline);
    });
    EXPECT_EQ(back.size(), big.size());
    EXPECT_TRUE(back == big);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
    EXPECT_EQ(received.size(), big.size());
    EXPECT_TRUE(received == big);
}

// A socket deep in a user's folder, its path longer than a socket address holds, works as well as
// one in a short folder: it is reached through its folder.
TEST(LocalSocket, APathLongerThanAnAddressHoldsWorks)
{
    QTemporaryDir dir;
    QString folder = dir.path();
    while (folder.size() < 150)
        folder += u"/a-rather-long-folder-name"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u"/korvex6-0123456789ab.sock"_s;
    ASSERT_GT(QFile::encodeName(path).size(), 108);
    kv::LocalServer server;
    ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    QByteArray received;
    QObject::connect(&server, &kv::LocalServer::newConnection, [&] {
        while (kv::LocalSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &kv::LocalSocket::readyRead, [&received, socket] {
                received += socket->readAll();
                socket->write("ok");
            });
        }
    });
    QByteArray answer;
    RunClient([&] {
        kv::LocalClient client;
        const QDeadlineTimer deadline(5000);
        if (client.connectTo(path, deadline) && client.send("deep\n", deadline))
            answer = client.receive(deadline);
    });
    EXPECT_EQ(received, "deep\n");
    EXPECT_EQ(answer, "ok");
    server.close();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Out of descriptors, a server neither spins on the connections it can not take yet (they stay
// queued, and the system keeps saying so) nor stops taking them: once descriptors are free again,
// it takes every one.
TEST(LocalSocket, OutOfDescriptorsTheServerRestsAndTakesTheConnectionsLater)
{
    QTemporaryDir dir;
    kv::LocalServer server;
    ASSERT_TRUE(server.listen(dir.filePath(u"full.sock"_s)));
    int taken = 0;
    QObject::connect(&server, &kv::LocalServer::newConnection, [&] {
        while (kv::LocalSocket *socket = server.nextPendingConnection()) {
            ++taken;
            socket->deleteLater();
        }
    });
    const QByteArray path = QFile::encodeName(server.path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        clients.push_back(fd);
    }
    // The process runs out of descriptors: a lower limit, then every one left taken.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto open = QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, rlim_t(open + 64));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    const int shortage = errno;
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    QTest::qWait(1000);
    ::getrusage(RUSAGE_SELF, &after);
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(shortage, EMFILE);
    auto ms = [](const rusage &r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    const long busy = long(ms(after) - ms(before));
    std::printf("processor time in the second out of descriptors: %ld ms\n", busy);
    EXPECT_LT(busy, 300) << "the server spun on the connections it could not take";
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return taken == 3; }, 5000)) << taken << " of 3 taken once descriptors were free";
    for (int fd : clients)
        ::close(fd);
}

} // namespace
