// Trelkitz tools of the kinds users write, run from the menu of the real program on a page whose
// name someone else chose to hold shell commands: the two tools that would put the name into a
// shell's commands (a code inside the quoted script of Exec, and $NAME inside the quoted script of
// Comment) do not start and say why; the tool that gives the page as an argument of its own, as the
// README shows, gets the exact path; nothing the name holds runs.

#include "programharness.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class TrelkitzProgram : public kvtest::ProgramTest {
protected:
    QString readAll(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Trelkitz (Alt+T), then Up from the top: the last item, each further Up the one before it.
    void runTool(QProcess *program, const QString &window, int ups)
    {
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
        ASSERT_TRUE(harness.openMenu(program, u"alt+t"_s)) << "the Trelkitz menu did not open";
        QStringList keys{u"key"_s, u"--delay"_s, u"150"_s};
        for (int i = 0; i < ups; ++i)
            keys << u"Up"_s;
        harness.xdotool(keys << u"Return"_s);
    }
    bool waitFor(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 30000)
            QThread::msleep(100);
        return done();
    }
};

TEST_F(TrelkitzProgram, APagesNameNeverRunsAsShellCommands)
{
    const QString home = harness.home() + u"/home"_s, pages = home + u"/pages"_s;
    const QString page = pages + u"/page $(cd;touch M_dollar) `cd;touch M_tick`;cd;touch M_semi;#.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(page, "<html><body><p>a page someone sent</p></body></html>\n"));
    const QString tools = harness.home() + u"/tkits/"_s;
    ASSERT_TRUE(kvtest::writeFile(tools + u"A shell line.desktop"_s,
                                  "[Desktop Entry]\nType=Application\nName=A\nExec=sh -c \"echo %f >> log\"\n"));
    ASSERT_TRUE(kvtest::writeFile(tools + u"B shell parameters.desktop"_s,
                                  "[Desktop Entry]\nType=Application\nName=B\nExec=/bin/sh\n"
                                  "Comment=-c \"echo $NAME >> log\"\n"));
    ASSERT_TRUE(kvtest::writeFile(tools + u"C positional.desktop"_s,
                                  "[Desktop Entry]\nType=Application\nName=C\n"
                                  "Exec=sh -c \"echo \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/log\\\\\"\" sh %f\n"));
    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "OK\nOK\nOK\n"));
    QProcess *program = harness.start({page}, {{u"HOME"_s, home}, {u"KORVEX_ANSWER_SCRIPT"_s, script}}, home);
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    ASSERT_TRUE(harness.waitForWindowNamed(u"touch M_semi;#.htm]"_s));
    const auto boxes = [&] { return readAll(script + u".log"_s).split(u'\n', Qt::SkipEmptyParts); };

    // The tool in the form that works: the exact path, one line, in $HOME/log.
    runTool(program, window, 1);
    EXPECT_TRUE(waitFor([&] { return readAll(home + u"/log"_s).endsWith(u'\n'); }));
    // A second line would have come by the time the program and the tool it started are at rest.
    QThread::msleep(300);
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_EQ(readAll(home + u"/log"_s), page + u'\n');
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join(u'\n').toStdString();

    // The two that would run the name: a box each, naming the tool, why, and the form that works.
    const struct {
        int ups;
        QString tool, example;
    } unsafe[] = {
        {2, u"B shell parameters"_s, u"Exec=/bin/sh\\nComment=-c \"echo \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/log\\\\\"\" sh $NAME"_s},
        {3, u"A shell line"_s, u"Exec=sh -c \"echo \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/log\\\\\"\" sh %f"_s},
    };
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(unsafe[i].tool.toStdString());
        runTool(program, window, unsafe[i].ups);
        ASSERT_TRUE(waitFor([&] { return boxes().size() > i; })) << "no box";
        const QString box = boxes().value(i);
        EXPECT_TRUE(box.contains(u"|The Trelkit \""_s + unsafe[i].tool + u"\" was not started: "_s)) << box.toStdString();
        EXPECT_TRUE(box.contains(u"A document's name would become part of a command line"_s)) << box.toStdString();
        EXPECT_TRUE(box.endsWith(unsafe[i].example)) << box.toStdString();
    }
    harness.screenshot(shots + u"/trelkitz-after.png"_s);
    // Anything the name had started would have made its file by now, and be at rest.
    QThread::msleep(500);
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_EQ(readAll(home + u"/log"_s), page + u'\n');
    QStringList made;
    for (QDirIterator it(harness.home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString f = it.next(); QFileInfo(f).fileName().startsWith(u"M_"_s))
            made << f;
    EXPECT_TRUE(made.isEmpty()) << made.join(u' ').toStdString();
}

} // namespace
