// A page too big for memory handed to the real program under Xvfb: with two documents open, one of
// them changed and not saved, a page of 100 GB that takes no disk space (as an archive can hold one)
// is handed to the running copy from the command line. A message box names the page and its size;
// the program keeps running, both documents stay open and the unsaved text is still there. Once it
// has started, the program may grow by 4 GB of address space only (as on a smaller machine), so that
// a program that read the page would fail to find memory instead of filling the test machine's; two
// malloc arenas keep the address space its threads take as small as the limit needs.

#include "../net/netsupport.h"
#include "core/korvexreg.h"
#include "programharness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class BigFileProgram : public kvtest::ProgramTest {
protected:
    // The bytes the process has read so far (rchar of /proc/<pid>/io); -1 when it is not known.
    static qint64 bytesRead(qint64 pid)
    {
        QFile io(u"/proc/%1/io"_s.arg(pid));
        if (!io.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return -1;
        for (const QByteArray &line : io.read(1 << 16).split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        return -1;
    }
    // Hands the file to the running copy as a second copy started by a file manager does.
    void openInRunningCopy(const QString &file)
    {
        QProcess *copy = harness.start({file});
        EXPECT_TRUE(copy->waitForFinished(60000)) << "the second copy did not hand its file over and end";
    }
};

TEST_F(BigFileProgram, APageTooBigForMemoryIsRefusedWithItsSizeAndTheOtherDocumentsStay)
{
    const QString first = harness.home() + u"/first.htm"_s, second = harness.home() + u"/second.htm"_s,
                  big = harness.home() + u"/big.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(first, "<p>first</p>\n"));
    ASSERT_TRUE(kvtest::writeFile(second, "<p>second</p>\n"));
    ASSERT_TRUE(kvtest::writeFile(big, {}));
    ASSERT_TRUE(QFile::resize(big, qint64(100) << 30));

    // One copy at a time: a second copy hands its files over and ends.
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Save"_s, true));
    KorvexReg->WriteBool(u"AllowMultiVex"_s, true);
    KorvexReg->CloseKey();
    kv::FreeGateway();

    QProcess *program = harness.start({first, second}, {{u"MALLOC_ARENA_MAX"_s, u"2"_s}});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    ASSERT_TRUE(harness.waitForWindowNamed(u"[second.htm]"_s));
    ASSERT_TRUE(kvtest::ProgramHarness::limitAddressSpace(program->processId(), qint64(4) << 30));
    harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
    harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+Home"_s});
    harness.xdotool({u"type"_s, u"--window"_s, window, u"--delay"_s, u"30"_s, u"unsaved "_s});
    ASSERT_TRUE(harness.waitForWindowNamed(u"[second.htm *]"_s));

    const qint64 readBefore = bytesRead(program->processId());
    ASSERT_GE(readBefore, 0);
    openInRunningCopy(big);
    ASSERT_TRUE(harness.waitForWindowNamed(u"Error"_s)) << "no message box for the page";
    // Refused before it was read: the program read far less than the page's first gigabyte.
    EXPECT_LT(bytesRead(program->processId()) - readBefore, qint64(256) << 20);
    const QStringList boxes = harness.windowsNamed(u"Error"_s);
    ASSERT_EQ(boxes.size(), 1) << "one box";
    // Its picture (build/tests/app/screenshots/bigfile-refused.png) shows the page's name and its
    // size, "100 GB (107,374,182,400 bytes)"; the text itself is checked in tests/documents.
    EXPECT_TRUE(harness.screenshotWhenPainted(shots + u"/bigfile-refused.png"_s, harness.windowGeometry(boxes.first())));
    EXPECT_TRUE(harness.pressInWindow(boxes.first(), u"Error"_s, u"Return"_s)) << "the box stayed";
    EXPECT_TRUE(harness.windowsNamed(u"Error"_s).isEmpty()) << "a second box";

    // Still running, and both documents are open: handed over again, each is switched to (an open
    // document is not read again), the second one still changed.
    ASSERT_EQ(program->state(), QProcess::Running);
    openInRunningCopy(first);
    EXPECT_TRUE(harness.waitForWindowNamed(u"[first.htm]"_s));
    openInRunningCopy(second);
    ASSERT_TRUE(harness.waitForWindowNamed(u"[second.htm *]"_s));
    EXPECT_TRUE(harness.screenshot(shots + u"/bigfile-documents-stay.png"_s));
    // The unsaved text is there: saved, it is in the file.
    harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
    harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+s"_s});
    QElapsedTimer timer;
    timer.start();
    while (nettest::ReadFile(second) != "unsaved <p>second</p>\n" && timer.elapsed() < 30000)
        QThread::msleep(100);
    EXPECT_EQ(nettest::ReadFile(second), QByteArray("unsaved <p>second</p>\n"));
    EXPECT_EQ(nettest::ReadFile(first), QByteArray("<p>first</p>\n"));
    EXPECT_EQ(program->state(), QProcess::Running);

    program->kill();
    program->waitForFinished(10000);
}

} // namespace
