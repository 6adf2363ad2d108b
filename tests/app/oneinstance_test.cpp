#include "app/initialise.h"
#include "app/oneinstance.h"
#include "common/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the blocking hand-over of a second guard on a thread while this thread serves the first.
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
    ASSERT_EQ(spy.count(), 1);
    // Only the files go over, after "--" (the first copy's switches are its own).
    EXPECT_EQ(spy.at(0).at(0).toStringList(), (QStringList{u"--"_s, u"/home/u/a page.htm"_s}));

    // A copy that runs on by itself only asks the first to come to the front.
    EXPECT_TRUE(notifyFromThread(second, args, false));
    ASSERT_EQ(spy.count(), 2);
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
    ASSERT_EQ(spy.count(), 1);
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
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
