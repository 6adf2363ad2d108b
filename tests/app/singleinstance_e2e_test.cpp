// The real program started more than once under a private X server.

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
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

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
    QThread::msleep(2000);
    EXPECT_EQ(harness.windowsNamed(u"[mine.htm]"_s).size(), 1) << "both copies opened the file";
    EXPECT_EQ(first->state(), QProcess::Running);
}

} // namespace
