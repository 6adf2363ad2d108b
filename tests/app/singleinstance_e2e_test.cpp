// The real program started more than once under a private X server.

#include "app/oneinstance.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "otheraccount.h"
#include "platform/programfolder.h"
#include "programharness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"Korvex Professional 6"_s;

// "Options\Save", "AllowMultiVex" on: a second copy hands over and ends.
void forbidSecondCopies()
{
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Save"_s, true));
    KorvexReg->WriteBool(u"AllowMultiVex"_s, true);
    KorvexReg->CloseKey();
    kv::FreeGateway();
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
    }
    kvtest::ProgramHarness harness;
};

TEST_F(SingleInstance, ASecondCopyHandsOverAndEndsWithoutAWindow)
{
    forbidSecondCopies();
    QProcess *first = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());

    const QString page = harness.home() + u"/page.htm"_s;
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>handed over</p>\n");
    file.close();

    QElapsedTimer timer;
    timer.start();
    QProcess *second = harness.start({page});
    int mostWindows = 0;
    while (second->state() == QProcess::Running && timer.elapsed() < 20000) {
        mostWindows = std::max(mostWindows, int(harness.windowsNamed(kTitle).size()));
        second->waitForFinished(20);
    }
    std::cout << "second copy ended after " << timer.elapsed() << " ms\n";
    ASSERT_EQ(second->state(), QProcess::NotRunning);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_LE(mostWindows, 1) << "the second copy showed a window";
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(harness.windowsNamed(kTitle).size(), 1);
    EXPECT_TRUE(harness.waitForWindowNamed(u"[page.htm]"_s)) << "the first copy opened the file";

    // "/m" lets a second copy run on its own.
    QProcess *allowed = harness.start({u"/M"_s});
    EXPECT_FALSE(harness.waitForWindow(allowed).isEmpty());
}

// `korvex page.htm` started in another folder than the first copy's names the page in its own
// folder: the first copy opens that page, not a file of that name in its folder (there is none).
TEST_F(SingleInstance, ASecondCopyStartedElsewhereWithARelativeNameOpensThatPage)
{
    forbidSecondCopies();
    const QString firstFolder = harness.home() + u"/first"_s, elsewhere = harness.home() + u"/elsewhere"_s;
    ASSERT_TRUE(QDir().mkpath(firstFolder) && QDir().mkpath(elsewhere));
    QProcess *first = harness.start({}, {}, firstFolder);
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());

    QFile file(elsewhere + u"/relative.htm"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>named relative to the second copy</p>\n");
    file.close();

    QProcess *second = harness.start({u"relative.htm"_s}, {}, elsewhere);
    ASSERT_TRUE(second->waitForFinished(20000)) << "the second copy ran on";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(harness.waitForWindowNamed(u"[relative.htm]"_s)) << "the first copy did not open the page";
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(SingleInstance, CopiesStartedAtOnceLeaveOneFirstCopy)
{
    forbidSecondCopies();
    std::vector<QProcess *> copies;
    for (int i = 0; i < 4; ++i)
        copies.push_back(harness.start({}));
    QProcess *survivor = nullptr;
    for (QProcess *p : copies) {
        if (!p->waitForFinished(survivor ? 20000 : 10000)) {
            EXPECT_EQ(survivor, nullptr) << "two copies run as first copies";
            survivor = p;
        } else {
            EXPECT_EQ(p->exitCode(), 0);
        }
    }
    ASSERT_NE(survivor, nullptr) << "no copy ran on";
    EXPECT_FALSE(harness.waitForWindow(survivor).isEmpty());
}

TEST_F(SingleInstance, ALockLeftByAKilledCopyIsTakenOver)
{
    forbidSecondCopies();
    QProcess *first = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    first->kill(); // SIGKILL: the lock file and the socket file stay behind
    first->waitForFinished(5000);

    QProcess *next = harness.start({});
    EXPECT_FALSE(harness.waitForWindow(next).isEmpty()) << "the new start took the stale lock over";
    EXPECT_EQ(next->state(), QProcess::Running);
}

QString writePage(const QString &path)
{
    EXPECT_TRUE(kvtest::writeFile(path, "<p>page</p>\n"));
    return path;
}

// Without XDG_RUNTIME_DIR (a "su" or cron session), with Qt's fallback runtime folder made first by
// another account, and with that account's lock and listener planted at the names the shared
// temporary folder would give the guard: the program runs as the first copy, a later copy hands its
// file to it, and the planted listener gets nothing. The guard is in a folder of the user's alone.
TEST_F(SingleInstance, WithoutARuntimeFolderTheGuardIsInAFolderOfTheUsersAlone)
{
    KVTEST_REQUIRE(::geteuid() == 0, "only root can plant files of another account");
    forbidSecondCopies();
    // The shared temporary folder, and the runtime folder Qt would fall back to, another account's.
    QTemporaryDir sharedFolder; // where the other account can reach it, as the shared /tmp
    const QString shared = sharedFolder.path();
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const passwd *me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const QString fallback = shared + u"/runtime-"_s + QString::fromLocal8Bit(me->pw_name);
    ASSERT_TRUE(QDir().mkpath(fallback));
    ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), kvtest::kNobody, kvtest::kNobody), 0);
    const QByteArray digest =
        QCryptographicHash::hash(kv::settingsStorePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    const QByteArray lock = QFile::encodeName(shared) + "/korvex6-" + digest + ".lock";
    const QByteArray socketPath = QFile::encodeName(shared) + "/korvex6-" + digest + ".sock";
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    // The lock names its owner's program as the system knows the process (a copy of this test).
    const QByteArray owner = QFileInfo(u"/proc/self/exe"_s).canonicalFilePath().section(u'/', -1).toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    kvtest::OtherAccount planted([&](int out) {
        if (!kvtest::becomeNobody())
            ::_exit(1);
        // A lock held by a live process (this one), in the lock file's own format.
        char pid[32];
        int n = 0;
        for (unsigned v = unsigned(::getpid()); v; v /= 10)
            pid[n++] = char('0' + v % 10);
        const int file = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (file < 0)
            ::_exit(1);
        [[maybe_unused]] ssize_t w = 0;
        while (n > 0)
            w = ::write(file, &pid[--n], 1);
        w = ::write(file, "\n", 1);
        w = ::write(file, owner.constData(), size_t(owner.size()));
        w = ::write(file, "\n", 1);
        w = ::write(file, host.constData(), size_t(host.size()));
        w = ::write(file, "\n", 1);
        ::close(file);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 5) != 0)
            ::_exit(1);
        ::chmod(socketPath.constData(), 0777);
        w = ::write(out, "L", 1);
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0)
                ::_exit(1);
            [[maybe_unused]] ssize_t a = ::write(client, "1", 1);
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(client, buffer, sizeof buffer)) > 0)
                w = ::write(out, buffer, size_t(got));
            ::close(client);
        }
    });
    ASSERT_TRUE(planted.started());
    ASSERT_EQ(planted.received(5000), "L") << "the other account's listener did not start";

    const QList<QPair<QString, QString>> session{{u"XDG_RUNTIME_DIR"_s, QString()}, {u"TMPDIR"_s, shared}};
    const QString page = writePage(harness.home() + u"/docs/secret plans.htm"_s);
    QProcess *first = harness.start({page}, session);
    const bool shown = harness.waitForWindowNamed(u"[secret plans.htm]"_s);
    EXPECT_EQ(planted.received(500), QByteArray()) << "the other account's listener got the user's file";
    ASSERT_TRUE(shown) << "the program did not run as the first copy";
    ASSERT_TRUE(harness.waitForStarted());
    const QString other = writePage(harness.home() + u"/docs/other.htm"_s);
    QProcess *second = harness.start({other}, session);
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(harness.waitForWindowNamed(u"[other.htm]"_s)) << "the first copy did not get the second's file";
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(planted.received(500), QByteArray()) << "the other account's listener got the user's files";

    // The lock and the socket are in the settings folder's own folder, the user's alone.
    const QString run = harness.home() + u"/run"_s;
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(run).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo::exists(run + u"/korvex6-"_s + QString::fromLatin1(digest) + u".lock"_s));
    EXPECT_TRUE(QFileInfo::exists(run + u"/korvex6-"_s + QString::fromLatin1(digest) + u".sock"_s));
}

// A file manager's "open with" of 20,000 files (52-character paths, more than 1 MiB of arguments)
// while the program runs: every one goes over to the running copy, which reports each that is
// missing. They are missing files so that the test does not wait for 20,000 documents to open;
// what it shows is that the whole list goes over and nothing is dropped in silence.
TEST_F(SingleInstance, TwentyThousandFilesGoOverAndEachIsReported)
{
    forbidSecondCopies();
    const QString script = harness.home() + u"/answers.txt"_s;
    QFile(script).open(QIODevice::WriteOnly); // every box answered as closed, and logged
    QProcess *first = harness.start({}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());

    const QString folder = harness.home() + u"/gone/"_s;
    QStringList files;
    for (int i = 0; i < 20000; ++i) {
        QString name = folder + u"page-%1.html"_s.arg(i, 5, 10, QLatin1Char('0'));
        name.insert(folder.size(), QString(qMax<qsizetype>(0, 52 - name.size()), u'x'));
        files << name;
    }
    QElapsedTimer timer;
    timer.start();
    QProcess *second = harness.start(files, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    ASSERT_TRUE(second->waitForFinished(60000));
    std::cout << "20,000 files handed over in " << timer.elapsed() << " ms\n";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(harness.windowsNamed(kTitle).size(), 1) << "the second copy ran on by itself";

    QSet<QString> reported;
    QElapsedTimer wait;
    wait.start();
    while (reported.size() < files.size() && wait.elapsed() < 60000) {
        QThread::msleep(200);
        QFile log(script + u".log"_s);
        if (!log.open(QIODevice::ReadOnly))
            continue;
        reported.clear();
        for (const QString &line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts))
            for (const QString &problem : line.section(u'|', 2).split(u"\\n"_s))
                if (problem.endsWith(u" could not be found."_s))
                    reported.insert(problem.mid(9, problem.size() - 9 - 20)); // "The file " ... " could not be found."
    }
    EXPECT_EQ(reported.size(), files.size());
    EXPECT_EQ(reported, QSet<QString>(files.begin(), files.end()));
    EXPECT_EQ(first->state(), QProcess::Running);
}

// A running copy that does not answer (stopped here; busy in the same way): a later copy does not
// drop its file in silence, it opens it itself; the running copy, going on, does not open it too.
TEST_F(SingleInstance, ARunningCopyThatDoesNotAnswerLeavesTheFileToTheLaterCopy)
{
    forbidSecondCopies();
    QProcess *first = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    ::kill(pid_t(first->processId()), SIGSTOP);
    const QString page = writePage(harness.home() + u"/docs/mine.htm"_s);
    QProcess *second = harness.start({page});
    const bool shown = harness.waitForWindowNamed(u"[mine.htm]"_s, 40000);
    ::kill(pid_t(first->processId()), SIGCONT);
    ASSERT_TRUE(shown) << "the later copy neither handed the file over nor opened it";
    EXPECT_EQ(second->state(), QProcess::Running);
    // The first copy, going on, would open the file once it has handled what waited for it: both
    // copies have nothing left to do before the look.
    QThread::msleep(2000);
    EXPECT_TRUE(harness.waitForIdle(first));
    EXPECT_TRUE(harness.waitForIdle(second));
    EXPECT_EQ(harness.windowsNamed(u"[mine.htm]"_s).size(), 1) << "both copies opened the file";
    EXPECT_EQ(first->state(), QProcess::Running);
}

// The program's guard as a test reaches it: the settings store and runtime folder of the harness's
// program, or the runtime folder given.
std::unique_ptr<TOneInstance> programGuard(const kvtest::ProgramHarness &harness, const QString &runtime = {})
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR",
            QFile::encodeName(runtime.isEmpty() ? harness.environment().value(u"XDG_RUNTIME_DIR"_s) : runtime));
    auto guard = std::make_unique<TOneInstance>();
    qputenv("XDG_RUNTIME_DIR", saved);
    return guard;
}

// Connections to the guard's socket that each send the start of a hand-over (a length, then less
// than it says) and hold: `count` of them, or as many as the first copy takes and queues until its
// queue has stayed full for a moment.
std::vector<int> stallConnections(const QString &socketPath, int count)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const char half[] = {0, 0, 0x10, 0, 'h', 'a', 'l', 'f'};
    std::vector<int> stalled;
    QElapsedTimer full;
    while (int(stalled.size()) < count) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            if (errno != EAGAIN)
                break;
            if (!full.isValid())
                full.start();
            if (full.elapsed() > 300)
                break;
            QThread::msleep(5);
            continue;
        }
        full.invalidate();
        [[maybe_unused]] const ssize_t sent = ::send(fd, half, sizeof half, MSG_NOSIGNAL);
        stalled.push_back(fd);
    }
    return stalled;
}

// How many of the connections the other end has closed.
int closedByTheOtherEnd(const std::vector<int> &connections)
{
    int closed = 0;
    for (int fd : connections) {
        char buffer[16];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        closed += n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    return closed;
}

// The processor time a process has used so far, in clock ticks (user and system).
qint64 processorTicks(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the command's name in brackets: state is field 3; utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Waits (at most half a minute) until the process has used less than a tenth of a processor for half
// a second: the work a program does by itself after its start (preparing the preview's web engine
// while the user leaves it alone) is over.
void waitUntilQuiet(qint64 pid)
{
    const long hz = ::sysconf(_SC_CLK_TCK);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const qint64 before = processorTicks(pid);
        QThread::msleep(500);
        if (processorTicks(pid) - before <= hz / 20)
            return;
    }
}

// A later copy given `page` hands it over and ends without a window; the running copy opens it.
void expectHandOver(kvtest::ProgramHarness &harness, const QString &page, const QList<QPair<QString, QString>> &extra = {})
{
    QProcess *later = harness.start({page}, extra);
    ASSERT_TRUE(later->waitForFinished(20000)) << "the later copy ran on by itself";
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_TRUE(harness.waitForWindowNamed(u"["_s + QFileInfo(page).fileName() + u"]"_s))
        << "the running copy did not open the page handed over";
    EXPECT_EQ(harness.windowsNamed(kTitle).size(), 1);
}

// Two pages started at the same moment, as a file manager does for two quick double-clicks: one
// copy runs, the other hands its page over while the first is still starting (splash, main window)
// and ends only once its page is taken. Every page is in the one window, in every round.
TEST_F(SingleInstance, PagesStartedAtTheSameMomentAllOpenInTheOneWindow)
{
    forbidSecondCopies();
    constexpr int kRounds = 12;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const QString a = writePage(harness.home() + u"/docs/round%1-a.htm"_s.arg(round));
        const QString b = writePage(harness.home() + u"/docs/round%1-b.htm"_s.arg(round));
        QProcess *one = harness.start({a});
        QProcess *two = harness.start({b});
        QElapsedTimer timer;
        timer.start();
        while (one->state() == QProcess::Running && two->state() == QProcess::Running && timer.elapsed() < 20000) {
            one->waitForFinished(10);
            two->waitForFinished(10);
        }
        QProcess *ended = one->state() == QProcess::Running ? two : one;
        QProcess *survivor = ended == one ? two : one;
        ASSERT_EQ(ended->state(), QProcess::NotRunning) << "both copies run";
        EXPECT_EQ(ended->exitCode(), 0);
        ASSERT_EQ(survivor->state(), QProcess::Running) << "no copy runs";
        const QString handed = QFileInfo(ended == one ? a : b).fileName();
        const bool shown = harness.waitForWindowNamed(u"["_s + handed + u"]"_s, 20000);
        lost += !shown;
        EXPECT_TRUE(shown) << "the page handed over did not open";
        EXPECT_EQ(harness.windowsNamed(kTitle).size(), 1);
        // Closed as a close request does: the pages it had open are the ones the next start reopens.
        programGuard(harness)->SendInstanceMessage(u"1147"_s);
        ASSERT_TRUE(survivor->waitForFinished(20000));
        const QStringList open = harness.storedValue(u"Options\\General"_s, u"FilesToOpen"_s).split(u',', Qt::SkipEmptyParts);
        EXPECT_EQ(QSet<QString>(open.begin(), open.end()), (QSet<QString>{a, b}));
        // The next round's copies do not reopen this round's pages.
        QFile::remove(a);
        QFile::remove(b);
    }
    std::cout << "pages handed over and lost: " << lost << " of " << kRounds << "\n";
}

// A lock file whose content can not be read (random bytes, as a crash or a full disk leaves): the
// next start replaces it, since no copy answers on the socket, and a start after that hands over.
TEST_F(SingleInstance, ALockFileThatCanNotBeReadIsReplaced)
{
    forbidSecondCopies();
    const auto guard = programGuard(harness);
    QByteArray noise(200, '\0');
    for (char &c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    noise[0] = '\xff'; // no owner's number at the start, whatever follows
    ASSERT_TRUE(kvtest::writeFile(guard->LockFileName(), noise));
    QProcess *first = harness.start({writePage(harness.home() + u"/docs/first.htm"_s)});
    ASSERT_TRUE(harness.waitForWindowNamed(u"[first.htm]"_s));
    ASSERT_TRUE(harness.waitForStarted());
    expectHandOver(harness, writePage(harness.home() + u"/docs/second.htm"_s));
    EXPECT_EQ(first->state(), QProcess::Running);
}

// XDG_RUNTIME_DIR given as a link to the user's own private folder (as some sessions and containers
// set it up): the folder it leads to holds the guard, and a later start hands over.
TEST_F(SingleInstance, ARuntimeFolderGivenThroughALinkIsUsed)
{
    forbidSecondCopies();
    const QString real = harness.home() + u"/runtime"_s, link = harness.home() + u"/runtime-link"_s;
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(real, link));
    const QList<QPair<QString, QString>> session{{u"XDG_RUNTIME_DIR"_s, link}};
    QProcess *first = harness.start({writePage(harness.home() + u"/docs/first.htm"_s)}, session);
    ASSERT_TRUE(harness.waitForWindowNamed(u"[first.htm]"_s));
    ASSERT_TRUE(harness.waitForStarted());
    const auto guard = programGuard(harness, link);
    EXPECT_TRUE(guard->SocketName().startsWith(real + u'/')) << guard->SocketName().toStdString();
    EXPECT_TRUE(QFileInfo::exists(guard->SocketName())) << "the guard is not in the folder the link leads to";
    expectHandOver(harness, writePage(harness.home() + u"/docs/second.htm"_s), session);
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Many connections that send half a hand-over and hold: the running copy closes them within
// seconds, and a later start hands over all the same.
TEST_F(SingleInstance, StalledConnectionsAreClosed)
{
    forbidSecondCopies();
    QProcess *first = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    const std::vector<int> stalled = stallConnections(programGuard(harness)->SocketName(), 100);
    ASSERT_EQ(stalled.size(), 100u);
    QElapsedTimer timer;
    timer.start();
    int closed = 0;
    while ((closed = closedByTheOtherEnd(stalled)) < int(stalled.size()) && timer.elapsed() < 15000)
        QThread::msleep(100);
    std::cout << closed << " of " << stalled.size() << " stalled connections closed after " << timer.elapsed() << " ms\n";
    EXPECT_EQ(closed, int(stalled.size())) << "stalled connections were left open";
    expectHandOver(harness, writePage(harness.home() + u"/docs/later.htm"_s));
    for (int fd : stalled)
        ::close(fd);
    EXPECT_EQ(first->state(), QProcess::Running);
}

// The running copy limited to 256 descriptors (`ulimit -n 256`) and more connections that stall
// than that: it holds some of them and leaves the others queued, keeping descriptors for its own
// work, it does not spin on the queued ones, and once they have gone a later start hands over.
TEST_F(SingleInstance, OutOfDescriptorsTheRunningCopyNeitherSpinsNorStopsListening)
{
    forbidSecondCopies();
    QProcess *first = harness.start({}, {}, {}, {u"prlimit"_s, u"--nofile=256:256"_s});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    waitUntilQuiet(first->processId());
    const std::vector<int> stalled = stallConnections(programGuard(harness)->SocketName(), 400);
    const qsizetype descriptors = QDir(u"/proc/%1/fd"_s.arg(first->processId()))
                                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                                      .size();
    std::cout << stalled.size() << " stalled connections; the running copy holds " << descriptors
              << " descriptors of 256\n";
    EXPECT_GT(stalled.size(), 0u);
    EXPECT_LT(descriptors, 256) << "the stalled connections took every descriptor of the running copy";
    // Sampled before the first of them have stalled long enough to be closed.
    const qint64 before = processorTicks(first->processId());
    QThread::msleep(1500);
    const qint64 after = processorTicks(first->processId());
    ASSERT_GE(before, 0);
    const long hz = ::sysconf(_SC_CLK_TCK);
    std::cout << "processor time of the running copy in 1.5 s with its queue full: " << (after - before) * 1000 / hz
              << " ms\n";
    // A copy that spins takes most of a processor; one that rests, a few ticks.
    EXPECT_LT(after - before, hz / 3) << "the running copy spun";
    for (int fd : stalled)
        ::close(fd);
    expectHandOver(harness, writePage(harness.home() + u"/docs/later.htm"_s));
    EXPECT_EQ(first->state(), QProcess::Running);
}

} // namespace
