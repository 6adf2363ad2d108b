// The real program started after a copy of it was killed half way through writing a page in place,
// when the page has been written since by someone else: the page stays as they left it, and a box
// names the page and the copy of the text it had before the write that was cut short; and when nobody
// touched the page, its old text back and a box that says its save was interrupted.

#include "platform/filewrites.h"
#include "programharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray bytesOf(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(InterruptedWrite, TheNextStartLeavesAPageWrittenSinceAndNamesTheCopy)
{
    kvtest::ProgramHarness harness;
    KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
    QTemporaryDir site;
    const QString page = site.filePath(u"page.html"_s);
    const QByteArray old = "<p>" + QByteArray(200000, 'o') + "</p>\n";
    ASSERT_TRUE(kvtest::writeFile(page, old));
    // A second name for the page: the write goes in place, so that every name sees it.
    ASSERT_EQ(::link(QFile::encodeName(page).constData(), QFile::encodeName(site.filePath(u"same.html"_s)).constData()), 0);

    // A copy of the program (with the harness's settings folder) killed after the first piece.
    const pid_t writer = ::fork();
    if (writer == 0) {
        kv::writeFileAtomically(page, [](const kv::FileChunkSink &sink) {
            sink("<p>new", 6);
            ::raise(SIGKILL);
            return true;
        });
        ::_exit(1);
    }
    ASSERT_GT(writer, 0);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Someone else goes on with the page, in place.
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<p>their newer work</p>\n");
    }
    const QStringList copies = QDir(site.path()).entryList({u".page.html.kvcopy-*"_s}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = site.filePath(copies.first());

    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "OK\n"));
    QProcess *program = harness.start({}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty()) << "no window";
    ASSERT_TRUE(harness.waitForStarted());
    ASSERT_TRUE(harness.waitUntil([&] { return QFileInfo::exists(script + u".log"_s); })) << "no box";
    ASSERT_TRUE(harness.waitForIdle(program));
    const QStringList boxes = QString::fromUtf8(bytesOf(script + u".log"_s)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(boxes.size(), 1) << qPrintable(boxes.join(u'\n'));
    EXPECT_TRUE(boxes[0].startsWith(u"1|Warning|Korvex was stopped while it was writing a page"_s)) << qPrintable(boxes[0]);
    EXPECT_TRUE(boxes[0].contains(page + u"\\nThe page has been written since. The text it had before that write is kept in "_s + copy))
        << qPrintable(boxes[0]);
    EXPECT_EQ(bytesOf(page), "<p>their newer work</p>\n");
    EXPECT_EQ(bytesOf(copy), old);
    program->kill();
    program->waitForFinished(10000);
}

} // namespace

namespace {

// The real program started after a copy of it was killed half way through writing a page in place
// that nobody touched since: the page has its old text back, no copy is left, and the box says that
// the page's save was interrupted (not that someone wrote it since).
TEST(InterruptedWrite, TheNextStartPutsBackAPageNobodyTouchedAndSaysItsSaveWasInterrupted)
{
    kvtest::ProgramHarness harness;
    KVTEST_REQUIRE(harness.ready(), harness.error().toStdString());
    QTemporaryDir site;
    const QString page = site.filePath(u"page.html"_s);
    const QByteArray old = "<p>" + QByteArray(200000, 'o') + "</p>\n";
    ASSERT_TRUE(kvtest::writeFile(page, old));
    ASSERT_EQ(::link(QFile::encodeName(page).constData(), QFile::encodeName(site.filePath(u"same.html"_s)).constData()), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        kv::writeFileAtomically(page, [](const kv::FileChunkSink &sink) {
            sink("<p>new", 6);
            ::raise(SIGKILL);
            return true;
        });
        ::_exit(1);
    }
    ASSERT_GT(writer, 0);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_NE(bytesOf(page), old) << "the kill came in the middle of the write";

    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "OK\n"));
    QProcess *program = harness.start({}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty()) << "no window";
    ASSERT_TRUE(harness.waitForStarted());
    ASSERT_TRUE(harness.waitUntil([&] { return QFileInfo::exists(script + u".log"_s); })) << "no box";
    ASSERT_TRUE(harness.waitForIdle(program));
    const QStringList boxes = QString::fromUtf8(bytesOf(script + u".log"_s)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(boxes.size(), 1) << qPrintable(boxes.join(u'\n'));
    EXPECT_EQ(boxes[0], u"1|Warning|Korvex was stopped while it was saving a page:\\n\\n"_s + page +
                            u"\\nIts save was interrupted, and the text it had before that save was put back.\\n"_s)
        << qPrintable(boxes[0]);
    EXPECT_TRUE(bytesOf(page) == old);
    EXPECT_TRUE(bytesOf(site.filePath(u"same.html"_s)) == old);
    EXPECT_EQ(QDir(site.path()).entryList(QDir::Files | QDir::Hidden), QStringList({u"page.html"_s, u"same.html"_s}));
    program->kill();
    program->waitForFinished(10000);
}

} // namespace
