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
#include <QThread>

#include <gtest/gtest.h>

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

    // Starts the program on the WebSite and chooses Tools > Upload WebSite from the keyboard.
    QProcess *startAndUpload(const QList<QPair<QString, QString>> &environment)
    {
        QProcess *program = harness.start({u"--no-reopen"_s, webSite}, environment);
        const QString window = harness.waitForWindow(program);
        EXPECT_FALSE(window.isEmpty());
        EXPECT_TRUE(harness.waitForStarted());
        QElapsedTimer wait;
        wait.start();
        while (!ftptest::ReadFile(webSite.chopped(4) + u".chk"_s).contains("=Active") && wait.elapsed() < 15000)
            QThread::msleep(100);
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
        harness.xdotool({u"key"_s, u"alt+s"_s});
        QThread::msleep(400);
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

    QString privateFolder, site, webSite;
    QTemporaryDir serverRoot;
    ftptest::PyFtpd server;
};

} // namespace

// The boxes answered from a script, so that the summary's own text can be read: the question, then
// a warning naming about.html and img/key.png. The transcript names both too.
TEST_F(WebSiteUploadProgram, TheServerGetsNothingFromOutsideAndTheSummaryNamesWhatWasLeftOut)
{
    const QString script = harness.home() + u"/answers.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "Yes\nOK\n"));
    QProcess *program = startAndUpload({{u"KORVEX_ANSWER_SCRIPT"_s, script}});
    QElapsedTimer wait;
    wait.start();
    QStringList boxes;
    while (wait.elapsed() < 30000) {
        boxes = QString::fromUtf8(ftptest::ReadFile(script + u".log"_s)).split(u'\n', Qt::SkipEmptyParts);
        if (boxes.size() >= 2)
            break;
        QThread::msleep(200);
    }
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
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, box.first()});
    harness.xdotool({u"key"_s, u"Return"_s});
    QElapsedTimer wait;
    wait.start();
    while (!harness.windowsNamed(u"Warning"_s).isEmpty() && wait.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_TRUE(harness.windowsNamed(u"Warning"_s).isEmpty()) << "the summary did not close";
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(20000));
}
