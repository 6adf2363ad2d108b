// The close of the real program under Xvfb with openbox, with unsaved changes: a Cancel at the save
// question keeps the program, its WebSite and every document, however the close was asked for
// (File > Exit, the window's close button through the window manager, SIGTERM); further signals
// while the question is up leave the question and the typed text as they are.

#include "../website/websitefixture.h"
#include "programharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

class ClosingProgram : public kvtest::ProgramTest {
protected:
    void SetUp() override
    {
        kvtest::ProgramTest::SetUp();
        if (IsSkipped())
            return;
        KVTEST_REQUIRE_PROGRAM("openbox", "openbox");
        KVTEST_REQUIRE_PROGRAM("xprop", "x11-utils");
        KVTEST_REQUIRE_PROGRAM("import", "imagemagick");
        wm.setProcessEnvironment(harness.environment());
        wm.start(u"openbox"_s, {u"--sm-disable"_s});
        ASSERT_TRUE(wm.waitForStarted());
        ASSERT_TRUE(harness.waitUntil([this] {
            return harness.runTool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains("window id");
        }));
    }
    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(10000);
        }
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            if (!wm.waitForFinished(10000))
                wm.kill();
        }
    }
    QString writeFile(const QString &name, const QByteArray &text)
    {
        QFile f(harness.home() + u'/' + name);
        QDir().mkpath(QFileInfo(f).path());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }
    QByteArray readFile(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Starts the program on the files, waits until its start-up is over and the last file is in
    // front, and types the text into it; the main window's id.
    QString startAndType(const QStringList &files, const QString &text)
    {
        program = harness.start(files);
        if (harness.waitForWindow(program, 60000).isEmpty() || !harness.waitForStarted(60000))
            return {};
        const QString shown = u'[' + QFileInfo(files.last()).fileName();
        if (!harness.waitForWindowNamed(shown + u']', 60000))
            return {};
        // Looked for by its name now: a window of the start-up may have been made anew since.
        const QString window = harness.windowsNamed(shown + u']').value(0);
        harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
        harness.xdotool({u"type"_s, u"--delay"_s, u"40"_s, text});
        // The document is marked as changed once it holds the typed text.
        if (!harness.waitForWindowNamed(shown + u" *]"_s, 60000))
            return {};
        return window;
    }
    // The save question, once it is shown (empty when none came).
    QString question()
    {
        harness.waitForWindowNamed(u"Confirm"_s, 60000);
        return harness.windowsNamed(u"Confirm"_s).value(0);
    }
    void signal(int sig) { ::kill(pid_t(program->processId()), sig); }
    // The process is there and not ended (a QProcess learns of its end only in its event loop).
    bool alive()
    {
        const QByteArray stat = readFile(u"/proc/%1/stat"_s.arg(program->processId()));
        const qsizetype after = stat.lastIndexOf(')');
        return after > 0 && stat.size() > after + 2 && stat[after + 2] != 'Z' && stat[after + 2] != 'X';
    }

    QProcess wm;
    QProcess *program = nullptr;
};

// A WebSite open with three documents, the last one changed. Cancel at its question, whichever way
// the close was asked for, is answered once: no second question, the WebSite stays open (this
// process stays registered in its ".chk" file) and no document closes (the close that follows
// records all three for the next start).
TEST_F(ClosingProgram, ACancelAtTheQuestionKeepsTheWebSiteAndEveryDocument)
{
    const QString docs = harness.home() + u"/docs"_s;
    const QString index = writeFile(u"docs/index.html"_s, "<p>index</p>\n");
    const QString page = writeFile(u"docs/page.html"_s, "<p>page</p>\n");
    const QString other = writeFile(u"other.htm"_s, "<p>other</p>\n");
    const QString site = harness.home() + u"/site.kws"_s;
    kvtest::writeSmallWebSite(site, docs).reset();
    const QString chk = harness.home() + u"/site.chk"_s;

    const QString window = startAndType({site, index, other, page}, u"changed "_s);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitUntil([&] { return readFile(chk).contains("=Active"); })) << readFile(chk).toStdString();

    const struct {
        const char *Case;
        std::function<void()> Close;
    } ways[] = {
        {"File > Exit", [&] {
             harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
             harness.xdotool({u"key"_s, u"ctrl+q"_s});
         }},
        {"the window's close button", [&] {
             harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
             harness.xdotool({u"key"_s, u"alt+F4"_s});
         }},
        {"SIGTERM", [&] { signal(SIGTERM); }},
    };
    int shot = 0;
    for (const auto &way : ways) {
        SCOPED_TRACE(way.Case);
        way.Close();
        const QString box = question();
        ASSERT_FALSE(box.isEmpty()) << "no save question";
        EXPECT_TRUE(harness.screenshot(shots + u"/closing-question-%1.png"_s.arg(++shot)));
        ASSERT_TRUE(harness.waitForKeyboard(box));
        ASSERT_TRUE(harness.pressInWindow(box, u"Confirm"_s, u"Escape"_s));
        // A question that comes back comes with what the Cancel set off.
        ASSERT_TRUE(harness.waitForIdle(program));
        EXPECT_TRUE(harness.screenshot(shots + u"/closing-cancelled-%1.png"_s.arg(shot)));
        EXPECT_EQ(harness.windowsNamed(u"Confirm"_s), QStringList{}) << "asked again";
        ASSERT_TRUE(alive());
        EXPECT_TRUE(harness.waitForWindowNamed(u"[page.html *]"_s, 60000));
        EXPECT_TRUE(readFile(chk).contains("=Active")) << "the WebSite was closed";
    }

    // No: the close goes on and takes all three, as they were open.
    signal(SIGTERM);
    const QString box = question();
    ASSERT_FALSE(box.isEmpty());
    ASSERT_TRUE(harness.waitForKeyboard(box));
    ASSERT_TRUE(harness.pressInWindow(box, u"Confirm"_s, u"n"_s));
    ASSERT_TRUE(program->waitForFinished(60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(harness.storedValue(u"Options\\General"_s, u"FilesToOpen"_s), QStringList({index, other, page}).join(u',') + u',');
    EXPECT_FALSE(readFile(chk).contains("=Active")) << readFile(chk).toStdString();
    EXPECT_EQ(readFile(page), "<p>page</p>\n");
}

// Further SIGTERMs and SIGINTs while the question a signal brought is up: the program stays, with
// its one question, and the text typed before is all there: Yes saves it and ends the run cleanly,
// so the next start has no closing error to report.
TEST_F(ClosingProgram, FurtherSignalsLeaveTheQuestionAndTheTypedText)
{
    const QString page = writeFile(u"page.htm"_s, "<p>page</p>\n");
    ASSERT_FALSE(startAndType({page}, u"typed before the signals "_s).isEmpty());
    signal(SIGTERM);
    const QString box = question();
    ASSERT_FALSE(box.isEmpty()) << "no save question";
    for (const int sig : {SIGTERM, SIGINT, SIGTERM})
        signal(sig);
    ASSERT_TRUE(harness.waitForIdle(program));
    EXPECT_TRUE(harness.screenshot(shots + u"/closing-after-signals.png"_s));
    ASSERT_TRUE(alive()) << "a further signal ended the program";
    EXPECT_EQ(harness.windowsNamed(u"Confirm"_s), QStringList{box});
    EXPECT_EQ(readFile(page), "<p>page</p>\n");

    ASSERT_TRUE(harness.waitForKeyboard(box));
    ASSERT_TRUE(harness.pressInWindow(box, u"Confirm"_s, u"y"_s));
    ASSERT_TRUE(program->waitForFinished(60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    const QByteArray saved = readFile(page);
    EXPECT_TRUE(saved.contains("typed before the signals ")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("<p>page</p>")) << saved.toStdString();
    EXPECT_EQ(harness.storedValue(u"Config\\Main"_s, u"EarlryEnd"_s), u"0"_s) << "not a clean close";
}

} // namespace
