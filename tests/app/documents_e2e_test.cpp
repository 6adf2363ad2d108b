// Documents in the real program under Xvfb: three files of three kinds open into three tabs, text
// typed into the window is saved back in each file's own bytes, and a save over a read-only file is
// refused with the message and leaves the file as it was.

#include "app/oneinstance.h"
#include "buildpaths.h"
#include "core/korvexreg.h"
#include "programharness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

class DocumentsProgram : public kvtest::ProgramTest {
protected:
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(harness.home() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    static QByteArray bytesOf(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool waitForBytes(const QString &file, const QByteArray &bytes, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (bytesOf(file) == bytes)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    // Hands the file to the running copy as a second copy does; an open file is switched to.
    void openInRunningCopy(const QString &file)
    {
        QProcess *copy = harness.start({file});
        copy->waitForFinished(20000);
    }
    // Types at the start of the active document, which must be the named one, and saves.
    void typeAndSave(const QString &window, const QString &name, const QString &text)
    {
        ASSERT_TRUE(harness.waitForWindowNamed(u"["_s + name + u"]"_s)) << name.toStdString();
        harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
        harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+Home"_s});
        harness.xdotool({u"type"_s, u"--window"_s, window, u"--delay"_s, u"30"_s, text});
        harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+s"_s});
    }
};

TEST_F(DocumentsProgram, ThreeKindsOpenTypedTextIsSavedInTheFilesBytesAndReadOnlyIsRefused)
{
    const QString html = writeFile(u"page.htm"_s, "<html>\r\n<body><p class=\"x\">Hello</p></body>\r\n</html>\r\n");
    const QString css = writeFile(u"style.css"_s, "p { color: red; }\nh1 { margin: 0 }\n");
    const QString text = writeFile(u"notes.txt"_s, "caf\xe9 <p>plain</p>\r\n");
    const QString bom = writeFile(u"bom.htm"_s, "\xef\xbb\xbf<p>\xc3\xbc</p>\n");
    const QString locked = writeFile(u"locked.htm"_s, "<p>keep</p>\n");
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    const QByteArray lockedHash = QCryptographicHash::hash(bytesOf(locked), QCryptographicHash::Sha256);
    const QString script = harness.home() + u"/answers.txt"_s;
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OK\n");
    }

    // One copy at a time: a second copy hands its file over and ends.
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Save"_s, true));
    KorvexReg->WriteBool(u"AllowMultiVex"_s, true);
    KorvexReg->CloseKey();
    kv::FreeGateway();

    // The first file from the command line, the others handed over as a second copy would.
    QProcess *program = harness.start({html}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForWindowNamed(u"[page.htm]"_s));
    ASSERT_TRUE(harness.waitForStarted());
    openInRunningCopy(css);
    ASSERT_TRUE(harness.waitForWindowNamed(u"[style.css]"_s));
    openInRunningCopy(text);
    ASSERT_TRUE(harness.waitForWindowNamed(u"[notes.txt]"_s));
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_TRUE(harness.screenshot(shots + u"/documents-three-kinds.png"_s));

    // The text file is the active one: Windows-1252 and CR LF stay.
    typeAndSave(window, u"notes.txt"_s, u"Q"_s);
    EXPECT_TRUE(waitForBytes(text, "Qcaf\xe9 <p>plain</p>\r\n"));

    // Back to the style sheet (LF), then the page (CR LF): both are open already.
    openInRunningCopy(css);
    typeAndSave(window, u"style.css"_s, u"Q"_s);
    EXPECT_TRUE(waitForBytes(css, "Qp { color: red; }\nh1 { margin: 0 }\n"));
    openInRunningCopy(html);
    typeAndSave(window, u"page.htm"_s, u"Q"_s);
    EXPECT_TRUE(waitForBytes(html, "Q<html>\r\n<body><p class=\"x\">Hello</p></body>\r\n</html>\r\n"));

    // Two more files through the running copy: UTF-8 with its mark, and one that is read only.
    openInRunningCopy(bom);
    typeAndSave(window, u"bom.htm"_s, u"Q"_s);
    EXPECT_TRUE(waitForBytes(bom, "\xef\xbb\xbfQ<p>\xc3\xbc</p>\n"));

    openInRunningCopy(locked);
    typeAndSave(window, u"locked.htm"_s, u"Q"_s);
    // The box's line in the log of answered boxes, once it is written.
    const QString refusal =
        u"An error occurred while trying to save the file "_s + locked + u". It is currently marked as read only."_s;
    QString log;
    QElapsedTimer timer;
    timer.start();
    while (!(log = QString::fromUtf8(bytesOf(script + u".log"_s))).contains(refusal) && timer.elapsed() < 30000)
        QThread::msleep(100);
    EXPECT_TRUE(log.contains(refusal)) << log.toStdString();
    EXPECT_EQ(QCryptographicHash::hash(bytesOf(locked), QCryptographicHash::Sha256), lockedHash);
    EXPECT_TRUE(harness.waitForWindowNamed(u"[locked.htm *]"_s)) << "still marked as changed";
    EXPECT_TRUE(harness.screenshot(shots + u"/documents-after-saves.png"_s));

    program->kill();
    program->waitForFinished(10000);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

namespace {

TEST_F(DocumentsProgram, WithAGermanLayoutTheBracketKeyClosesTheTagAndTheDigitKeysKeepBookmarks)
{
    KVTEST_REQUIRE_PROGRAM(u"setxkbmap"_s, "x11-xkb-utils");
    const QString page = writeFile(u"de.htm"_s, "<p>a</p>\n<p>b</p>\n");
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Editing"_s, true));
    KorvexReg->WriteBool(u"CloseTag"_s, true);
    KorvexReg->CloseKey();
    kv::FreeGateway();

    // The German layout from the start, as a German user's session has it.
    QProcess layout;
    layout.setProcessEnvironment(harness.environment());
    layout.start(u"setxkbmap"_s, {u"de"_s});
    ASSERT_TRUE(layout.waitForFinished(10000));
    ASSERT_EQ(layout.exitCode(), 0);
    const QString script = harness.home() + u"/answers.txt"_s;
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Yes\n");
    }
    QProcess *program = harness.start({page}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForWindowNamed(u"[de.htm]"_s));
    ASSERT_TRUE(harness.waitForStarted());

    harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
    auto key = [&](const QString &keys) {
        harness.xdotool({u"key"_s, u"--window"_s, window, u"--delay"_s, u"40"_s, keys});
    };
    key(u"ctrl+Home"_s);
    key(u"ctrl+shift+1"_s);  // bookmark 1 at the start
    key(u"ctrl+End"_s);
    key(u"less"_s);          // the German layout's own bracket key
    harness.xdotool({u"type"_s, u"--window"_s, window, u"--delay"_s, u"40"_s, u"b"_s});
    key(u"ctrl+1"_s);        // back to the bookmark
    harness.xdotool({u"type"_s, u"--window"_s, window, u"--delay"_s, u"40"_s, u"Z"_s});
    // Closing asks "Save changes to de.htm?", answered Yes: the text is saved on the way out.
    EXPECT_TRUE(harness.waitForWindowNamed(u"[de.htm *]"_s));
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", harness.environment().value(u"XDG_RUNTIME_DIR"_s).toLocal8Bit());
    TOneInstance guard;
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_TRUE(harness.screenshot(shots + u"/documents-german-layout.png"_s));
    guard.SendInstanceMessage(u"1147"_s);
    EXPECT_TRUE(program->waitForFinished(20000));
    EXPECT_TRUE(bytesOf(script + u".log"_s).contains("Save changes to de.htm?")) << bytesOf(script + u".log"_s).toStdString();
    EXPECT_EQ(bytesOf(page), QByteArray("Z<p>a</p>\n<p>b</p>\n<b>"));
}

} // namespace

namespace {

TEST_F(DocumentsProgram, KilledWhileSavingALargeDocumentLeavesTheOldOrTheNewFileWhole)
{
    // 50 MB of page text; each run types one letter at the start and is killed while it saves.
    QByteArray line = "<p class=\"row\">Some text of a long page, row after row.</p>\n";
    QByteArray big;
    big.reserve(50 << 20);
    while (big.size() < (50 << 20))
        big += line;
    const QByteArray oldHash = QCryptographicHash::hash(big, QCryptographicHash::Sha256);
    const QByteArray newHash = QCryptographicHash::hash("K" + big, QCryptographicHash::Sha256);
    int sawOld = 0, sawNew = 0;
    // Killed at once, 300 ms into the save, and once the save is seen finished (-1).
    for (const int delayMs : {0, 300, -1}) {
        SCOPED_TRACE(delayMs);
        // A fresh program folder each time: a killed copy leaves its session behind.
        kvtest::ProgramHarness run;
        ASSERT_TRUE(run.ready());
        const QString page = run.home() + u"/big.htm"_s;
        {
            QFile f(page);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(big);
        }
        QProcess *program = run.start({page});
        const QString window = run.waitForWindow(program, 60000);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(run.waitForWindowNamed(u"[big.htm]"_s, 60000));
        run.waitForStarted();
        run.xdotool({u"windowfocus"_s, u"--sync"_s, window}); // no window manager: focus it ourselves
        run.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+Home"_s});
        run.xdotool({u"type"_s, u"--window"_s, window, u"K"_s});
        run.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+s"_s});
        if (delayMs >= 0) {
            QThread::msleep(delayMs);
        } else {
            // However loaded the machine, the save ends: wait for the new file rather than a time.
            QElapsedTimer saving;
            saving.start();
            while (saving.elapsed() < 180000 && !(QFileInfo(page).size() == big.size() + 1 &&
                                                  QCryptographicHash::hash(bytesOf(page), QCryptographicHash::Sha256) == newHash))
                QThread::msleep(200);
            run.screenshot(shots + u"/documents-big-before-kill.png"_s);
        }
        ::kill(pid_t(program->processId()), SIGKILL);
        program->waitForFinished(10000);
        const QByteArray hash = QCryptographicHash::hash(bytesOf(page), QCryptographicHash::Sha256);
        EXPECT_TRUE(hash == oldHash || hash == newHash) << "a torn file";
        sawOld += hash == oldHash;
        sawNew += hash == newHash;
    }
    std::printf("killed while saving: old file %d times, new file %d times\n", sawOld, sawNew);
    EXPECT_GE(sawNew, 1) << "the run let finish its save left the new file";
}

} // namespace
