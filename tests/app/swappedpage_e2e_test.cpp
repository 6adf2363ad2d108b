// A page open in the real program under Xvfb is replaced on disk by a link to another file (as
// someone who may write in a shared folder can do) before Ctrl+S: the program asks first, naming the
// page and where the link leads. No leaves the link and the file it leads to as they were, and the
// document stays changed; Yes puts the page in the link's place and still leaves that file alone.

#include "core/korvexreg.h"
#include "programharness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class SwappedPageProgram : public kvtest::ProgramTest {
protected:
    static QByteArray bytesOf(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The boxes the answer script has answered (its log, a line each), once there are `count` of
    // them or the time is up.
    static QStringList answeredBoxes(const QString &script, int count, int timeoutMs = 30000)
    {
        QElapsedTimer wait;
        wait.start();
        QStringList boxes;
        for (;;) {
            // No log yet: no box yet.
            const QString log = script + u".log"_s;
            boxes = QFileInfo::exists(log) ? QString::fromUtf8(bytesOf(log)).split(u'\n', Qt::SkipEmptyParts)
                                           : QStringList();
            if (boxes.size() >= count || wait.elapsed() >= timeoutMs)
                return boxes;
            QThread::msleep(100);
        }
    }
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
    {
        QElapsedTimer wait;
        wait.start();
        while (!condition()) {
            if (wait.elapsed() >= timeoutMs)
                return false;
            QThread::msleep(100);
        }
        return true;
    }
};

TEST_F(SwappedPageProgram, CtrlSOverAPageSwappedForALinkAsksAndNoChangesNothing)
{
    const QString page = harness.home() + u"/page.htm"_s, secret = harness.home() + u"/secret.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(page, "<p>page</p>\n"));
    ASSERT_TRUE(kvtest::writeFile(secret, "export SECRET=1\n"));
    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "No\nYes\n"));

    QProcess *program = harness.start({page}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForWindowNamed(u"[page.htm]"_s));
    ASSERT_TRUE(harness.waitForStarted());
    harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
    harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+Home"_s});
    harness.xdotool({u"type"_s, u"--window"_s, window, u"--delay"_s, u"30"_s, u"Q"_s});
    ASSERT_TRUE(harness.waitForWindowNamed(u"[page.htm *]"_s));

    // The page becomes a link to another file of the user's.
    ASSERT_TRUE(QFile::remove(page));
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(page).constData()), 0);

    harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+s"_s});
    QStringList boxes = answeredBoxes(script, 1);
    ASSERT_EQ(boxes.size(), 1) << "no question before the save";
    EXPECT_EQ(boxes[0], u"7|Warning|The file %1 has been changed since it was read: it is now a link to %2.\\n\\nSave "
                        u"over it anyway? The link is replaced by the document; %2 is left as it is."_s.arg(page, secret));
    EXPECT_EQ(bytesOf(secret), QByteArray("export SECRET=1\n"));
    EXPECT_EQ(QFileInfo(page).symLinkTarget(), secret) << "the link is as it was";
    EXPECT_TRUE(harness.waitForWindowNamed(u"[page.htm *]"_s, 3000)) << "still marked as changed";

    // Asked again, and Yes: the page takes the link's place; the file it led to stays.
    harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+s"_s});
    boxes = answeredBoxes(script, 2);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith(u"6|Warning|The file %1 has been changed since it was read"_s.arg(page)))
        << boxes[1].toStdString();
    EXPECT_TRUE(waitFor([&] { return !QFileInfo(page).isSymLink() && bytesOf(page) == "Q<p>page</p>\n"; }))
        << bytesOf(page).toStdString();
    EXPECT_TRUE(harness.waitForWindowNamed(u"[page.htm]"_s));
    EXPECT_EQ(bytesOf(secret), QByteArray("export SECRET=1\n"));

    program->kill();
    program->waitForFinished(10000);
}

// Another program writes the open page in place (the shell's printf >, as vim or a teammate's
// tool would) before Ctrl+S: the program asks, naming the page and saying what became of it; No
// leaves the other program's text in the file, and the document stays changed.
TEST_F(SwappedPageProgram, CtrlSAfterAnotherProgramWroteThePageAsksAndNoKeepsTheirText)
{
    const QString page = harness.home() + u"/page.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(page, "<p>page</p>\n"));
    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "No\n"));

    QProcess *program = harness.start({page}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForWindowNamed(u"[page.htm]"_s));
    ASSERT_TRUE(harness.waitForStarted());
    harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
    harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+Home"_s});
    harness.xdotool({u"type"_s, u"--window"_s, window, u"--delay"_s, u"30"_s, u"Q"_s});
    ASSERT_TRUE(harness.waitForWindowNamed(u"[page.htm *]"_s));

    // Another process writes the page in place: the same file, another text.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &st), 0);
    const ino_t inode = st.st_ino;
    ASSERT_EQ(QProcess::execute(u"sh"_s, {u"-c"_s, u"printf '<p>theirs</p>\\n' > \"$1\""_s, u"sh"_s, page}), 0);
    ASSERT_EQ(bytesOf(page), QByteArray("<p>theirs</p>\n"));

    harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+s"_s});
    const QStringList boxes = answeredBoxes(script, 1);
    ASSERT_EQ(boxes.size(), 1) << "no question before the save";
    const QString asked = u"7|Warning|The file %1 has been changed by another program since it was read: it was written again at "_s.arg(page);
    EXPECT_TRUE(boxes[0].startsWith(asked)) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(u" and now holds 14 bytes instead of 12.\\n\\nSave over it anyway? Its text on disk is then "
                                  u"replaced by the document's, and the changes made there are lost."_s))
        << boxes[0].toStdString();
    EXPECT_EQ(bytesOf(page), QByteArray("<p>theirs</p>\n")) << "their text stays";
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, inode) << "the same file";
    EXPECT_TRUE(harness.waitForWindowNamed(u"[page.htm *]"_s, 3000)) << "still marked as changed";

    program->kill();
    program->waitForFinished(10000);
}

} // namespace
