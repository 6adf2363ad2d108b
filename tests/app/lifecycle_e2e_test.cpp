// The real program's life over several starts: what a clean close keeps, and what a start after a
// killed run offers.

#include "../website/websitefixture.h"
#include "buildpaths.h"
#include "core/korvexreg.h"
#include "programharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <iostream>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class Lifecycle : public kvtest::ProgramTest {
protected:
    QString writeFile(const QString &name)
    {
        QFile f(harness.home() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>" + name.toUtf8() + "</p>\n");
        return f.fileName();
    }
    void closeCleanly(QProcess *p)
    {
        p->terminate(); // the end of the session closes the window as the user would
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 0);
    }
};

TEST_F(Lifecycle, TheDocumentsAndTheWindowBoundsOfACleanCloseComeBack)
{
    // Single copy, so that later starts hand their file to the first.
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Save"_s, true));
    KorvexReg->WriteBool(u"AllowMultiVex"_s, true);
    ASSERT_TRUE(OpenProductKey(u"Config\\Main"_s, true));
    KorvexReg->WriteBool(u"Maximized"_s, false);
    KorvexReg->CloseKey();
    kv::FreeGateway();

    const QStringList files{writeFile(u"one.htm"_s), writeFile(u"two.css"_s), writeFile(u"three.js"_s)};
    QProcess *first = harness.start({files[0]});
    const QString window = harness.waitForWindow(first);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    for (int i = 1; i < 3; ++i) {
        QProcess *more = harness.start({files[i]});
        ASSERT_TRUE(more->waitForFinished(20000));
        ASSERT_TRUE(harness.waitForWindowNamed(u"["_s + QFileInfo(files[i]).fileName() + u"]"_s));
    }
    harness.xdotool({u"windowsize"_s, window, u"640"_s, u"480"_s});
    harness.xdotool({u"windowmove"_s, window, u"30"_s, u"40"_s});
    // The program has seen its new bounds before the close records them.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.windowGeometry(window).size() == QSize(640, 480); }))
        << "the window was not resized";
    ASSERT_TRUE(harness.waitForIdle(first));
    closeCleanly(first);

    EXPECT_EQ(harness.storedValue(u"Options\\General"_s, u"FilesToOpen"_s), files.join(u',') + u',');
    EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"EarlryEnd"_s), u"0"_s);
    EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"Loaded"_s), u"1"_s);
    EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"Maximized"_s), u"0"_s);
    EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"Width"_s), u"640"_s);
    EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"Height"_s), u"480"_s);

    // The next start reopens the three: its own close records them again, in the same order.
    QProcess *again = harness.start({});
    const QString window2 = harness.waitForWindow(again);
    ASSERT_FALSE(window2.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    EXPECT_TRUE(harness.waitForWindowNamed(u"[three.js]"_s)) << "the last one opened is active";
    const QString geometry = QString::fromUtf8(harness.xdotool({u"getwindowgeometry"_s, window2}));
    EXPECT_TRUE(geometry.contains(u"640x480"_s)) << geometry.toStdString();
    closeCleanly(again);
    EXPECT_EQ(harness.storedValue(u"Options\\General"_s, u"FilesToOpen"_s), files.join(u',') + u',');
}

// The signals that end a session (a log-out, a service stop) close the open WebSite as File > Exit
// does: the process leaves the ".chk" file, so other users do not see its check-outs as held.
TEST_F(Lifecycle, TheEndOfTheSessionClosesTheWebSite)
{
    const QString docs = harness.home() + u"/docs"_s;
    QDir().mkpath(docs);
    writeFile(u"docs/index.html"_s);
    const QString site = harness.home() + u"/site.kws"_s;
    kvtest::writeSmallWebSite(site, docs).reset();
    const QString chk = harness.home() + u"/site.chk"_s;
    auto readChk = [&] {
        QFile f(chk);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Also while a dialog of its own is open (File > Open here).
    for (const auto &[sig, dialog] : {std::pair{SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}}) {
        SCOPED_TRACE(testing::Message() << sig << (dialog ? " over a dialog" : ""));
        QProcess *p = harness.start({site});
        const QString window = harness.waitForWindow(p);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(harness.waitForStarted());
        if (dialog) {
            // The focus to the main window itself (right after the start another of its windows may
            // still hold it; there is no window manager to activate it), then the key as from the
            // keyboard: a shortcut fires only in the window that has the focus.
            harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
            harness.xdotool({u"key"_s, u"ctrl+o"_s});
            EXPECT_TRUE(harness.waitForWindowNamed(u"Open"_s));
            EXPECT_TRUE(harness.screenshot(shots + u"/end-over-dialog.png"_s));
        }
        QElapsedTimer wait;
        wait.start();
        while (!readChk().contains("=Active") && wait.elapsed() < 30000)
            QThread::msleep(100);
        ASSERT_TRUE(readChk().contains("=Active")) << readChk().toStdString();
        ::kill(pid_t(p->processId()), sig);
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_FALSE(readChk().contains("=Active")) << readChk().toStdString();
        EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"EarlryEnd"_s), u"0"_s);
    }
}

// SIGTERM, SIGINT and SIGHUP end the program within 5 s while a box is up and nothing is modified:
// here the "Error" box of a missing file named on the command line, inside the start-up. The run
// ends as a clean close does: the next start is not offered the safe start.
TEST_F(Lifecycle, ASignalEndsTheProgramWithinFiveSecondsWhileABoxIsUp)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << "signal " << sig);
        QProcess *p = harness.start({u"--no-reopen"_s, harness.home() + u"/missing.htm"_s});
        ASSERT_TRUE(harness.waitForWindowNamed(u"Error"_s)) << "no box for the missing file";
        if (sig == SIGTERM) {
            EXPECT_TRUE(harness.screenshot(shots + u"/signal-over-error-box.png"_s));
        }
        QElapsedTimer timer;
        timer.start();
        ::kill(pid_t(p->processId()), sig);
        ASSERT_TRUE(p->waitForFinished(5000)) << "still running 5 s after the signal";
        std::cout << "ended " << timer.elapsed() << " ms after signal " << sig << "\n";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"Loaded"_s), u"1"_s) << "the start-up did not finish";
        EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"EarlryEnd"_s), u"0"_s) << "not a clean close";
    }
}

TEST_F(Lifecycle, AKilledRunIsReportedAtTheNextStart)
{
    QProcess *first = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    first->kill();
    first->waitForFinished(5000);
    EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"EarlryEnd"_s), u"1"_s);

    QProcess *next = harness.start({});
    ASSERT_TRUE(harness.waitForWindowNamed(u"Error Closing Korvex"_s)) << "the crash dialog is shown";
    EXPECT_TRUE(harness.waitForIdle(next));
    EXPECT_TRUE(harness.screenshot(shots + u"/crash-dialog.png"_s));
    next->kill();
    next->waitForFinished(5000);
}

// The panels a killed run showed come back at the next start: their layout is written as it
// changes, not only by a clean close.
TEST_F(Lifecycle, AKilledRunStartsAgainWithThePanelsItShowed)
{
    QProcess *first = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    // The first run's two panels in the left dock, written without a close.
    EXPECT_TRUE(harness.waitForStoredValue(u"Config\\Resource\\Files\\tpnlFiles"_s, u"Visible"_s, u"1"_s));
    EXPECT_TRUE(harness.waitForStoredValue(u"Config\\Resource\\Left"_s, u"PanelCount"_s, u"2"_s));
    first->kill();
    first->waitForFinished(5000);

    // What the next start builds it writes again: the count is cleared so that only it can set it.
    ASSERT_TRUE(OpenProductKey(kv::CreateGateway(), u"Config\\Resource\\Left"_s, true));
    KorvexReg->WriteInteger(u"PanelCount"_s, 0);
    KorvexReg->CloseKey();
    kv::FreeGateway();
    QProcess *next = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(next).isEmpty());
    EXPECT_TRUE(harness.waitForStoredValue(u"Config\\Resource\\Left"_s, u"PanelCount"_s, u"2"_s, 30000));
    EXPECT_TRUE(harness.waitForIdle(next));
    EXPECT_TRUE(harness.screenshot(shots + u"/panels-after-kill.png"_s));
    next->kill();
    next->waitForFinished(5000);
}

TEST_F(Lifecycle, AStartUpKilledBeforeItFinishedOffersTheSafeStart)
{
    const QString page = writeFile(u"page.htm"_s);
    // The run is killed inside its second start-up stage.
    QProcess *first = harness.start({page}, {{u"KORVEX_SECOND_STAGE_DELAY"_s, u"20000"_s}});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStoredValue(u"Config\\Main"_s, u"Loaded"_s, u"0"_s));
    first->kill();
    first->waitForFinished(5000);

    // Yes to the question: nothing of the last session opens, not even from a stored list.
    ASSERT_TRUE(OpenProductKey(kv::CreateGateway(), u"Options\\General"_s, true));
    KorvexReg->WriteString(u"FilesToOpen"_s, page + u","_s);
    KorvexReg->CloseKey();
    kv::FreeGateway();
    const QString script = harness.home() + u"/answers.txt"_s;
    QFile answers(script);
    ASSERT_TRUE(answers.open(QIODevice::WriteOnly));
    answers.write("Yes\n");
    answers.close();
    QProcess *next = harness.start({}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    ASSERT_FALSE(harness.waitForWindow(next).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    QFile log(script + u".log"_s);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString asked = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(asked.startsWith(u"6|Confirm|Korvex did not complete it's start up procedure"_s)) << asked.toStdString();
    EXPECT_EQ(asked.count(u'\n'), 1) << "one box, and no crash dialog after it";
    EXPECT_EQ(harness.storedValue(u"Options\\General"_s, u"ReOpenFiles"_s), u"0"_s);
    EXPECT_EQ(harness.storedValue(u"Options\\Save"_s, u"NewDocAtStartup"_s), u"0"_s);
    EXPECT_TRUE(harness.windowsNamed(u"[page.htm]"_s).isEmpty()) << "no document was opened";
    closeCleanly(next);
}

} // namespace
