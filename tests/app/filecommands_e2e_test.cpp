// File commands in the real program under Xvfb: five files opened through File > Open, the recent
// list (at most ten, a reopened entry at the top, a vanished file reported and dropped), and files
// dropped from another program with real XDND (a page opens, any other file gets one message).

#include "buildpaths.h"
#include "programharness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class FileCommandsProgram : public kvtest::ProgramTest {
protected:
    void SetUp() override
    {
        kvtest::ProgramTest::SetUp();
        if (IsSkipped())
            return;
        script = harness.home() + u"/answers.txt"_s;
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OK\nOK\nOK\nOK\n");
    }
    QString writeFile(const QString &name, const QByteArray &bytes = "<html><body><p>page</p></body></html>\n",
                      const QString &folder = u"docs"_s)
    {
        QFile f(harness.home() + u'/' + folder + u'/' + name);
        QDir().mkpath(harness.home() + u'/' + folder);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // The boxes the program showed, as "<answer>|<caption>|<text>" lines.
    QStringList boxes() const
    {
        QFile f(script + u".log"_s);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void key(const QString &window, const QString &keys)
    {
        harness.xdotool({u"key"_s, u"--window"_s, window, keys});
    }
    // A key through the X server's input (the focused window gets it, as from the keyboard): menus
    // opened with Alt take their keys this way.
    void typeKey(const QString &window, const QString &keys)
    {
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
        harness.xdotool({u"key"_s, keys});
    }
    // True while the program shows a menu: an override-redirect window of its own that is not a
    // tooltip. (Qt makes a menu's window anew each time it opens, and only the first one carries
    // the menu window type; a tooltip or a closing dialog changes the count of windows, never this.)
    bool menuShown(QProcess *program)
    {
        for (const QString &id : harness.windowsOf(program->processId())) {
            if (harness.runTool(u"xwininfo"_s, {u"-id"_s, id}).contains("Override Redirect State: yes") &&
                !harness.runTool(u"xprop"_s, {u"-id"_s, id, u"_NET_WM_WINDOW_TYPE"_s}).contains("TOOLTIP"))
                return true;
        }
        return false;
    }
    // Opens a menu with its Alt key and waits until the menu is shown, so that the next key goes to
    // the menu and not to the document.
    bool openMenu(QProcess *program, const QString &window, const QString &keys)
    {
        typeKey(window, keys);
        QElapsedTimer timer;
        timer.start();
        while (!menuShown(program) && timer.elapsed() < 30000)
            QThread::msleep(100);
        return menuShown(program);
    }
    // A key for the open menu: it holds the keyboard, so the focus is left where it is.
    void menuKey(const QString &keys)
    {
        harness.xdotool({u"key"_s, keys});
    }
    QString script;
};

TEST_F(FileCommandsProgram, OpenFiveThroughTheDialogRecentListAndAVanishedFile)
{
    QStringList files;
    for (const char *name : {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"})
        files << writeFile(QString::fromLatin1(name), "<html><body><p>page</p></body></html>\n", u"HTMLFiles"_s);
    QProcess *program = harness.start({}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});

    // File > Open, which opens in the documents folder; choose all five at once. (The names alone are
    // typed: a folder typed first raced with the name box's completion list, which takes the keys
    // while it is up, and lost the Return and some letters on a loaded machine.)
    key(window, u"ctrl+o"_s);
    ASSERT_TRUE(harness.waitForWindowNamed(u"Open File"_s));
    const QString dialog = harness.windowsNamed(u"Open File"_s).value(0);
    ASSERT_TRUE(harness.waitForKeyboard(dialog)) << "the Open File dialog did not get the keyboard";
    harness.xdotool({u"type"_s, u"--window"_s, dialog, u"--delay"_s, u"20"_s,
                     u"\"a.htm\" \"b.htm\" \"c.htm\" \"d.htm\" \"e.htm\""_s});
    // This Return closes the dialog: sent to the dialog's window, the release would find the window
    // gone, xdotool would stop with the key still down, and its repeats would land in the pages.
    typeKey(dialog, u"Return"_s);
    ASSERT_TRUE(harness.waitForWindowNamed(u"[e.htm]"_s));

    // The File menu lists them newest first: "&1" is e.htm, "&5" a.htm. Reopening a.htm from the
    // menu moves it to the top.
    ASSERT_TRUE(openMenu(program, window, u"alt+f"_s));
    harness.screenshot(shots + u"/filemenu-recent.png"_s);
    menuKey(u"5"_s);
    ASSERT_TRUE(harness.waitForWindowNamed(u"[a.htm]"_s));
    // b.htm vanishes; choosing it (now "&5") reports it and drops it from the list.
    ASSERT_TRUE(QFile::remove(files[1]));
    const bool second = openMenu(program, window, u"alt+f"_s);
    harness.screenshot(shots + u"/filemenu-second.png"_s);
    ASSERT_TRUE(second);
    menuKey(u"5"_s);
    QElapsedTimer timer;
    timer.start();
    while (boxes().isEmpty() && timer.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].endsWith(u"The file "_s + files[1] + u" could not be found."_s)) << boxes()[0].toStdString();

    ASSERT_TRUE(openMenu(program, window, u"alt+f"_s));
    harness.screenshot(shots + u"/filemenu-after.png"_s);
    menuKey(u"Escape"_s);
    key(window, u"ctrl+q"_s);
    ASSERT_TRUE(program->waitForFinished(20000));
    const QStringList stored = harness.storedValueNames(u"RecentFiles"_s);
    EXPECT_EQ(stored, (QStringList{files[0], files[4], files[3], files[2]}));
}

TEST_F(FileCommandsProgram, FilesDroppedFromAnotherProgram)
{
    const QString page = writeFile(u"dropped.htm"_s);
    const QString program = writeFile(u"setup.exe"_s, "MZ\x90");
    QProcess *korvex = harness.start({}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QString window = harness.waitForWindow(korvex);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    // The program's window to the right of the drag source, which sits at the top left.
    harness.xdotool({u"windowmove"_s, u"--sync"_s, window, u"200"_s, u"0"_s});
    harness.xdotool({u"windowsize"_s, u"--sync"_s, window, u"700"_s, u"500"_s});

    QProcess tool;
    tool.setProcessEnvironment(harness.environment());
    tool.start(QCoreApplication::applicationDirPath() + u"/korvex_dragtool"_s, {page, program});
    ASSERT_TRUE(harness.waitForWindowNamed(u"Korvex drag source"_s));
    // The drag source and the program have handled each step (XDND goes between them) before the next.
    const auto bothIdle = [&] { return harness.waitForIdle(&tool) && harness.waitForIdle(korvex); };
    ASSERT_TRUE(bothIdle());
    // Press in the source, move over the program in steps (XDND follows the pointer), release.
    harness.xdotool({u"mousemove"_s, u"--sync"_s, u"60"_s, u"60"_s});
    harness.xdotool({u"mousedown"_s, u"1"_s});
    ASSERT_TRUE(bothIdle());
    for (int x = 70; x <= 560; x += 30) {
        harness.xdotool({u"mousemove"_s, u"--sync"_s, QString::number(x), QString::number(60 + x / 3)});
        ASSERT_TRUE(bothIdle());
    }
    harness.screenshot(shots + u"/drop-over.png"_s);
    harness.xdotool({u"mouseup"_s, u"1"_s});
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(QString::fromLatin1(tool.readAllStandardOutput()).trimmed(), u"copy"_s)
        << tool.readAllStandardError().toStdString();
    const bool opened = harness.waitForWindowNamed(u"[dropped.htm]"_s);
    harness.screenshot(shots + u"/drop-done.png"_s);
    ASSERT_TRUE(opened) << boxes().join(u'\n').toStdString();
    QElapsedTimer timer;
    timer.start();
    while (boxes().isEmpty() && timer.elapsed() < 30000)
        QThread::msleep(100);
    EXPECT_TRUE(harness.waitForIdle(korvex));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].endsWith(u"Korvex cannot open a file of this type."_s)) << boxes()[0].toStdString();
    harness.screenshot(shots + u"/drop-done.png"_s);
    harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+q"_s});
    korvex->waitForFinished(20000);
}

} // namespace
