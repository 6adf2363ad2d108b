// Tools > Upload WebSite in the real program under Xvfb, on a site as it comes out of someone's
// archive: a folder link and a file link out of the site's folder. A local FTP server receives the
// site's own files and nothing of the private folder; the log and the summary at the end name the
// two files left out.

#include "../net/ftpservers.h"
#include "../website/websitefixture.h"
#include "core/scrambler.h"
#include "programharness.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class WebSiteUploadProgram : public kvtest::ProgramTest {
protected:
    void SetUp() override
    {
        kvtest::ProgramTest::SetUp();
        if (IsSkipped())
            return;
        KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
        // <home>/private is the user's own; <home>/archive/site came from someone else.
        const QString home = harness.home();
        privateFolder = home + u"/private"_s;
        site = home + u"/archive/site"_s;
        kvtest::writeFile(privateFolder + u"/about.html"_s, "<html>PRIVATE ABOUT</html>");
        kvtest::writeFile(privateFolder + u"/key.png"_s, "PRIVATE KEY");
        kvtest::writeFile(site + u"/index.html"_s, "<html><body><img src=\"img/key.png\"> Welcome</body></html>");
        ASSERT_TRUE(QFile::link(u"../../private"_s, site + u"/img"_s));
        ASSERT_TRUE(QFile::link(u"../../private/about.html"_s, site + u"/about.html"_s));
        ASSERT_TRUE(server.Start(serverRoot.path())) << server.Output().toStdString();
        webSite = home + u"/site.kws"_s;
        auto root = kvtest::writeSmallWebSite(webSite, site);
        WriteStgString(root.get(), u"Internet"_s, u"Server"_s, u"127.0.0.1"_s);
        WriteStgString(root.get(), u"Internet"_s, u"User"_s, u"user"_s);
        WriteStgString(root.get(), u"Internet"_s, u"Password"_s, ScramblePassword(u"secret"_s, u"ENC"_s));
        WriteStgInteger(root.get(), u"Internet"_s, u"Port"_s, server.port);
        WriteStgInteger(root.get(), u"Internet"_s, u"TimeOut"_s, 30);
        root->Commit();
        root.reset();
    }

    // Starts the program on the WebSite and chooses Tools > Upload WebSite from the keyboard. With a
    // headroom, the program's address space may grow by only that much once it has started.
    QProcess *startAndUpload(const QList<QPair<QString, QString>> &environment, qint64 headroom = 0)
    {
        QProcess *program = harness.start({u"--no-reopen"_s, webSite}, environment);
        const QString window = harness.waitForWindow(program);
        EXPECT_FALSE(window.isEmpty());
        EXPECT_TRUE(harness.waitForStarted());
        if (headroom > 0) {
            EXPECT_TRUE(kvtest::ProgramHarness::limitAddressSpace(program->processId(), headroom));
        }
        QElapsedTimer wait;
        wait.start();
        while (!ftptest::ReadFile(webSite.chopped(4) + u".chk"_s).contains("=Active") && wait.elapsed() < 30000)
            QThread::msleep(100);
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
        EXPECT_TRUE(harness.openMenu(program, u"alt+s"_s)) << "the menu did not open";
        harness.xdotool({u"key"_s, u"u"_s});
        return program;
    }

    void expectNothingPrivateSent()
    {
        EXPECT_EQ(kvtest::filesBelow(serverRoot.path()), QStringList{u"index.html"_s});
        const QString commands = server.Commands();
        EXPECT_FALSE(commands.contains(u"about.html"_s)) << commands.toStdString();
        EXPECT_FALSE(commands.contains(u"key.png"_s)) << commands.toStdString();
        EXPECT_EQ(ftptest::ReadFile(serverRoot.filePath(u"index.html"_s)), ftptest::ReadFile(site + u"/index.html"_s));
    }

    QString log() const { return QString::fromUtf8(ftptest::ReadFile(harness.home() + u"/WebSite.log"_s)); }

    // The boxes the answer script has answered (its log, a line each), once there are `count` of
    // them or the time is up.
    static QStringList answeredBoxes(const QString &script, int count, int timeoutMs = 30000)
    {
        QElapsedTimer wait;
        wait.start();
        QStringList boxes;
        for (;;) {
            boxes = QString::fromUtf8(ftptest::ReadFile(script + u".log"_s)).split(u'\n', Qt::SkipEmptyParts);
            if (boxes.size() >= count || wait.elapsed() >= timeoutMs)
                return boxes;
            QThread::msleep(200);
        }
    }

    QString privateFolder, site, webSite;
    QTemporaryDir serverRoot;
    ftptest::PyFtpd server;
};

// A WebSite file from someone else: <home>/inbox/site.kws names the site's folder, which lies
// outside the WebSite file's own folder, and a folder on the server.
class ForeignWebSiteProgram : public WebSiteUploadProgram {
protected:
    void SetUp() override
    {
        WebSiteUploadProgram::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        webSite = harness.home() + u"/inbox/site.kws"_s;
        QDir().mkpath(harness.home() + u"/inbox"_s);
        auto root = kvtest::writeSmallWebSite(webSite, site);
        WriteStgString(root.get(), u"Internet"_s, u"Server"_s, u"127.0.0.1"_s);
        WriteStgString(root.get(), u"Internet"_s, u"User"_s, u"user"_s);
        WriteStgString(root.get(), u"Internet"_s, u"Password"_s, ScramblePassword(u"secret"_s, u"ENC"_s));
        WriteStgString(root.get(), u"Internet"_s, u"Directory"_s, u"www"_s);
        WriteStgInteger(root.get(), u"Internet"_s, u"Port"_s, server.port);
        WriteStgInteger(root.get(), u"Internet"_s, u"TimeOut"_s, 30);
        root->Commit();
    }
    QString serverNamed() const
    {
        return u"the FTP server \"127.0.0.1\", port "_s + QString::number(server.port) +
               u", as the user \"user\", into the folder \"www\""_s;
    }
    // Waits until a "Confirm" box other than the one given is shown; its id.
    QString nextQuestion(const QString &before)
    {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 20000) {
            for (const QString &box : harness.windowsNamed(u"Confirm"_s))
                if (box != before)
                    return box;
            QThread::msleep(100);
        }
        return {};
    }
    void press(const QString &window, const QString &key)
    {
        EXPECT_TRUE(harness.pressInWindow(window, u"Confirm"_s, key, 30000)) << "the box did not take " << key.toStdString();
    }
};

} // namespace

// Upload WebSite of a WebSite from someone else asks first, after the command's own question, and
// names the documents folder and the server; No sends nothing: no connection is made.
TEST_F(ForeignWebSiteProgram, UploadWebSiteAsksFirstAndNoSendsNothing)
{
    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "Yes\nNo\n"));
    QProcess *program = startAndUpload({{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QStringList boxes = answeredBoxes(script, 2);
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(u"Uploading an entire WebSite may take some time."_s)) << boxes[0].toStdString();
    const QString &question = boxes[1];
    EXPECT_TRUE(question.startsWith(u"7|Confirm|The WebSite \""_s + QFileInfo(webSite).canonicalFilePath()))
        << question.toStdString();
    EXPECT_TRUE(question.contains(u"\\n\\n"_s + QFileInfo(site).canonicalFilePath() + u"\\n\\n"_s)) << question.toStdString();
    EXPECT_TRUE(question.contains(serverNamed())) << question.toStdString();
    // Whatever the program would do next, it has had the time for its first steps, and has done them.
    QThread::msleep(3000);
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_EQ(QString::fromUtf8(ftptest::ReadFile(script + u".log"_s)).count(u'\n'), 2) << "no box after No";
    EXPECT_EQ(kvtest::filesBelow(serverRoot.path()), QStringList());
    EXPECT_FALSE(server.Commands().contains(u"USER"_s)) << server.Commands().toStdString();
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(20000));
}

// The same with the real boxes (the question's picture in
// build/tests/app/screenshots/website-agreement.png): No leaves the server empty; the next Upload
// WebSite asks again, and Yes uploads the site's own files into the server's folder.
TEST_F(ForeignWebSiteProgram, TheQuestionIsShownAndYesUploads)
{
    QProcess *program = startAndUpload({});
    const QString first = nextQuestion({});
    ASSERT_FALSE(first.isEmpty()) << "no question before the upload";
    press(first, u"Return"_s);
    const QString agreement = nextQuestion(first);
    ASSERT_FALSE(agreement.isEmpty()) << "no question about the WebSite";
    EXPECT_TRUE(harness.screenshotWhenPainted(shots + u"/website-agreement.png"_s, harness.windowGeometry(agreement)));
    press(agreement, u"Escape"_s);
    // Whatever the program would do next, it has had the time for its first steps, and has done them.
    QThread::msleep(2000);
    EXPECT_TRUE(harness.waitForIdle(program));
    EXPECT_EQ(kvtest::filesBelow(serverRoot.path()), QStringList());
    EXPECT_FALSE(server.Commands().contains(u"USER"_s)) << server.Commands().toStdString();

    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
    ASSERT_TRUE(harness.openMenu(program, u"alt+s"_s)) << "the menu did not open";
    harness.xdotool({u"key"_s, u"u"_s});
    const QString again = nextQuestion({});
    ASSERT_FALSE(again.isEmpty());
    press(again, u"Return"_s);
    const QString agreedTo = nextQuestion(again);
    ASSERT_FALSE(agreedTo.isEmpty()) << "No was not remembered: the question comes again";
    press(agreedTo, u"Return"_s);
    ASSERT_TRUE(harness.waitForWindowNamed(u"Warning"_s, 30000)) << "no summary after the upload";
    EXPECT_EQ(kvtest::filesBelow(serverRoot.path()), QStringList{u"www/index.html"_s});
    EXPECT_EQ(ftptest::ReadFile(serverRoot.filePath(u"www/index.html"_s)), ftptest::ReadFile(site + u"/index.html"_s));
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(20000));
}

// The boxes answered from a script, so that the summary's own text can be read: the question, then
// a warning naming about.html and img/key.png. The transcript names both too.
TEST_F(WebSiteUploadProgram, TheServerGetsNothingFromOutsideAndTheSummaryNamesWhatWasLeftOut)
{
    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "Yes\nOK\n"));
    QProcess *program = startAndUpload({{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QStringList boxes = answeredBoxes(script, 2);
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(u"Uploading an entire WebSite may take some time."_s)) << boxes[0].toStdString();
    const QString summary = boxes[1];
    EXPECT_TRUE(summary.startsWith(u"1|Warning|Korvex left out these files"_s)) << summary.toStdString();
    EXPECT_TRUE(summary.contains(u"\\nabout.html (outside the WebSite's folder)"_s)) << summary.toStdString();
    EXPECT_TRUE(summary.contains(u"\\nimg/key.png (linked from index.html, outside the WebSite's folder)"_s))
        << summary.toStdString();
    expectNothingPrivateSent();
    EXPECT_TRUE(log().contains(u"Left out: about.html (outside the WebSite's folder)"_s)) << log().toStdString();
    EXPECT_TRUE(log().contains(u"Left out: img/key.png (linked from index.html, outside the WebSite's folder)"_s));
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(20000));
}

// The same from the keyboard with the real boxes: the summary is on screen (its picture in
// build/tests/app/screenshots/upload-left-out.png) until the user closes it.
TEST_F(WebSiteUploadProgram, TheSummaryIsShownOnScreen)
{
    QProcess *program = startAndUpload({});
    ASSERT_TRUE(harness.waitForWindowNamed(u"Confirm"_s)) << "no question before the upload";
    const QStringList question = harness.windowsNamed(u"Confirm"_s);
    ASSERT_FALSE(question.isEmpty());
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, question.first()});
    harness.xdotool({u"key"_s, u"Return"_s});
    ASSERT_TRUE(harness.waitForWindowNamed(u"Warning"_s, 30000)) << "no summary after the upload";
    const QStringList box = harness.windowsNamed(u"Warning"_s);
    ASSERT_FALSE(box.isEmpty());
    const QRect shown = harness.windowGeometry(box.first());
    EXPECT_TRUE(harness.screenshotWhenPainted(shots + u"/upload-left-out.png"_s, shown));
    expectNothingPrivateSent();
    EXPECT_TRUE(log().contains(u"Left out: about.html"_s)) << log().toStdString();
    EXPECT_TRUE(harness.pressInWindow(box.first(), u"Warning"_s, u"Return"_s)) << "the summary did not close";
    EXPECT_TRUE(harness.windowsNamed(u"Warning"_s).isEmpty()) << "a second summary";
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(20000));
}

// A site as an archive from another system can leave it: a page of 100 GB that takes no disk space,
// and a page whose name holds the byte 0xFF. The program may grow by 4 GB of address space only once
// it has started (as on a smaller machine). Upload WebSite names the big page as too big to read,
// sends the page named 0xFF under its own bytes, and the program keeps running.
TEST_F(WebSiteUploadProgram, APageTooBigIsNamedAndANameThatIsNotUtf8GoesUpUnderItsBytes)
{
    const QByteArray bad = QFile::encodeName(site) + "/bad\xFF.htm";
    const QByteArray sent = QFile::encodeName(serverRoot.path()) + "/bad\xFF.htm";
    const auto removeNamesQtCanNotReach = qScopeGuard([&] {
        ::unlink(bad.constData());
        ::unlink(sent.constData());
    });
    ASSERT_TRUE(kvtest::writeFile(site + u"/big.htm"_s, {}));
    ASSERT_TRUE(QFile::resize(site + u"/big.htm"_s, qint64(100) << 30));
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "<p>ff</p>", 9), 9);
    ::close(fd);
    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "Yes\nOK\n"));
    QProcess *program =
        startAndUpload({{u"KORVEX_ANSWER_SCRIPT"_s, script}, {u"MALLOC_ARENA_MAX"_s, u"2"_s}}, qint64(4) << 30);
    const QStringList boxes = answeredBoxes(script, 2, 60000);
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[1].contains(u"\\nbig.htm (too big to read: 100 GB)"_s)) << boxes[1].toStdString();
    EXPECT_FALSE(boxes[1].contains(u"bad"_s)) << boxes[1].toStdString();
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(serverRoot.filePath(u"big.htm"_s)));
    EXPECT_EQ(ftptest::ReadFile(serverRoot.filePath(u"index.html"_s)), ftptest::ReadFile(site + u"/index.html"_s));
    char got[32] = {};
    const int in = ::open(sent.constData(), O_RDONLY | O_NOFOLLOW);
    ASSERT_GE(in, 0) << "bad\\xFF.htm did not go up under its own bytes";
    EXPECT_EQ(QByteArray(got, int(::read(in, got, sizeof got))), QByteArray("<p>ff</p>"));
    ::close(in);
    EXPECT_TRUE(log().contains(u"Left out: big.htm (too big to read: 100 GB)"_s)) << log().toStdString();
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(20000));
}
