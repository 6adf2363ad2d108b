// The real program started more than once under a private X server.

#include "core/korvexreg.h"
#include "programharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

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

} // namespace
