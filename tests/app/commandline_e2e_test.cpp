// The command line of the real program under Xvfb, as a user or a file manager gives it: options
// before and after the files, every file opened in order, a file of no document type as text, a
// missing file reported; a second copy with -m opening its WebSite; a copy that may not run handing
// its files to the running one; and a Trelkitz tool whose Exec is a bare program name on PATH.

#include "../website/websitefixture.h"
#include "core/korvexreg.h"
#include "programharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

class CommandLineProgram : public kvtest::ProgramTest {
protected:
    void SetUp() override
    {
        kvtest::ProgramTest::SetUp();
        if (IsSkipped())
            return;
        docs = harness.home() + u"/docs"_s;
        script = harness.home() + u"/answers.txt"_s;
        ASSERT_TRUE(writeFile(script, "OK\nOK\nOK\nOK\n").size() > 0);
    }
    QString writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QString page(const QString &name) { return writeFile(docs + u'/' + name, "<p>" + name.toUtf8() + "</p>\n"); }
    // Writes the settings the test starts from.
    static void seed(const std::function<void(TKorvexReg &)> &write)
    {
        kv::CreateGateway();
        write(*KorvexReg);
        KorvexReg->CloseKey();
        kv::FreeGateway();
    }
    static void forbidSecondCopies()
    {
        seed([](TKorvexReg &reg) {
            ASSERT_TRUE(OpenProductKey(reg, u"Options\\Save"_s, true));
            reg.WriteBool(u"AllowMultiVex"_s, true);
        });
    }
    // The boxes the program showed, as "<answer>|<caption>|<text>" lines.
    QStringList boxes(int atLeast = 0) const
    {
        QElapsedTimer timer;
        timer.start();
        QStringList lines;
        do {
            QFile f(script + u".log"_s);
            if (f.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
            if (lines.size() >= atLeast)
                break;
            QThread::msleep(100);
        } while (timer.elapsed() < 30000);
        return lines;
    }
    // Closes the program as the end of the session does; the documents it had open are then stored
    // in "FilesToOpen", in the order of their tabs.
    QString closeAndListDocuments(QProcess *program)
    {
        close(program);
        return harness.storedValue(u"Options\\General"_s, u"FilesToOpen"_s);
    }
    void close(QProcess *program)
    {
        program->terminate();
        EXPECT_TRUE(program->waitForFinished(20000));
        EXPECT_EQ(program->exitCode(), 0);
    }
    // Whether a process holds the WebSite open: its ".chk" file lists the process as active.
    bool webSiteActive(const QString &site)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            QFile chk(site.chopped(4) + u".chk"_s);
            if (chk.open(QIODevice::ReadOnly) && chk.readAll().contains("=Active"))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    QString makeWebSite(const QString &name)
    {
        const QString site = harness.home() + u'/' + name;
        const QString folder = harness.home() + u"/site-"_s + QFileInfo(name).baseName();
        QDir().mkpath(folder);
        kvtest::writeSmallWebSite(site, folder).reset();
        return site;
    }
    QString docs, script;
};

// `korvex --no-reopen a.htm notes.md missing.htm -m b.css` from the folder of the files: the
// options count wherever they stand, the three files open in that order (the Markdown file as text),
// the missing one is reported by its full path, and the last session (earlier.htm) is not reopened.
TEST_F(CommandLineProgram, OptionsStandAnywhereAndEveryFileOpensInOrder)
{
    const QString a = page(u"a.htm"_s), notes = writeFile(docs + u"/notes.md"_s, "# Notes\n");
    const QString css = writeFile(docs + u"/b.css"_s, "p { color: red }\n");
    const QString earlier = page(u"earlier.htm"_s);
    seed([&](TKorvexReg &reg) {
        ASSERT_TRUE(OpenProductKey(reg, u"Options\\General"_s, true));
        reg.WriteBool(u"ReOpenFiles"_s, true);
        reg.WriteString(u"FilesToOpen"_s, earlier + u","_s);
    });
    QProcess *program = harness.start({u"--no-reopen"_s, u"a.htm"_s, u"notes.md"_s, u"missing.htm"_s, u"-m"_s, u"b.css"_s},
                                      {{u"KORVEX_ANSWER_SCRIPT"_s, script}}, docs);
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    EXPECT_TRUE(harness.waitForWindowNamed(u"[b.css]"_s)) << "the last file given is in front";
    harness.screenshot(shots + u"/commandline-files.png"_s);
    const QStringList shown = boxes(1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(u"|The file "_s + docs + u"/missing.htm could not be found."_s)) << shown[0].toStdString();
    // (With --no-reopen the close keeps no session: the files opened are in the recent list.)
    close(program);
    EXPECT_EQ(harness.storedValueNames(u"RecentFiles"_s), (QStringList{css, notes, a}));
}

// A second copy started with -m (or /m) runs on its own and opens the WebSite it was given.
TEST_F(CommandLineProgram, ASecondCopyWithMOpensItsWebSite)
{
    forbidSecondCopies();
    const QString site = makeWebSite(u"site.kws"_s);
    QProcess *first = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(first).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    QProcess *second = harness.start({u"/M"_s, u"site.kws"_s}, {}, harness.home());
    ASSERT_FALSE(harness.waitForWindow(second).isEmpty()) << "the second copy ran on";
    EXPECT_TRUE(webSiteActive(site)) << "the second copy did not open the WebSite";
    EXPECT_EQ(first->state(), QProcess::Running);
    second->terminate();
    EXPECT_TRUE(second->waitForFinished(20000));
}

// With one copy allowed, `korvex one.htm --no-reopen notes.md gone.htm site.kws` started in another
// folder hands all of them to the running copy, which has another WebSite open: it opens the new
// WebSite first (which closes the other with its documents), then both files by their full paths,
// which stay open, and reports the missing one by its full path.
TEST_F(CommandLineProgram, ACopyThatMayNotRunHandsAllItsFilesToTheRunningOne)
{
    forbidSecondCopies();
    const QString one = page(u"one.htm"_s), notes = writeFile(docs + u"/notes.md"_s, "# Notes\n");
    const QString before = makeWebSite(u"before.kws"_s), site = makeWebSite(u"site.kws"_s);
    ASSERT_TRUE(QFile::rename(site, docs + u"/site.kws"_s));
    const QString first = harness.home() + u"/first"_s;
    QDir().mkpath(first);
    QProcess *running = harness.start({before}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}}, first);
    ASSERT_FALSE(harness.waitForWindow(running).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    ASSERT_TRUE(webSiteActive(before));
    QProcess *second =
        harness.start({u"one.htm"_s, u"--no-reopen"_s, u"notes.md"_s, u"gone.htm"_s, u"site.kws"_s}, {}, docs);
    ASSERT_TRUE(second->waitForFinished(20000)) << "the second copy ran on";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(webSiteActive(docs + u"/site.kws"_s)) << "the running copy did not open the WebSite";
    EXPECT_TRUE(harness.waitForWindowNamed(u"[notes.md]"_s)) << "the running copy did not open the files";
    const QStringList shown = boxes(1);
    harness.screenshot(shots + u"/commandline-handed.png"_s);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(u"|The file "_s + docs + u"/gone.htm could not be found."_s)) << shown[0].toStdString();
    const QString open = closeAndListDocuments(running);
    EXPECT_TRUE(open.endsWith(one + u',' + notes + u',')) << open.toStdString();
}

// A Trelkitz tool whose Exec is a bare program name runs the program PATH finds, in the tool's
// working folder (its %NAME% expanded), with its parameters as they stand.
TEST_F(CommandLineProgram, ATrelkitzToolNamedByItsProgramNameRunsFromPath)
{
    const QString bin = harness.home() + u"/bin"_s, work = harness.home() + u"/work"_s;
    QDir().mkpath(work);
    writeFile(bin + u"/kvmarker"_s, "#!/bin/sh\npwd > marker.txt\nfor a in \"$@\"; do echo \"$a\" >> marker.txt; done\n");
    QFile::setPermissions(bin + u"/kvmarker"_s, QFile::permissions(bin + u"/kvmarker"_s) | QFile::ExeOwner);
    writeFile(harness.home() + u"/tkits/Marker.desktop"_s,
              "[Desktop Entry]\nType=Application\nName=Marker\nExec=kvmarker\nComment=one %KVTEST_WORK%\n"
              "Path=%KVTEST_WORK%\n");
    const QString path = bin + u':' + harness.environment().value(u"PATH"_s);
    QProcess *program = harness.start({}, {{u"PATH"_s, path}, {u"KVTEST_WORK"_s, work},
                                           {u"KORVEX_ANSWER_SCRIPT"_s, script}});
    const QString window = harness.waitForWindow(program);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    // Trelkitz (Alt+T), then the last item, the tool.
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
    ASSERT_TRUE(harness.openMenu(program, u"alt+t"_s)) << "the Trelkitz menu did not open";
    harness.screenshot(shots + u"/commandline-trelkitz-menu.png"_s);
    harness.xdotool({u"key"_s, u"--delay"_s, u"150"_s, u"Up"_s, u"Return"_s});
    QFile marker(work + u"/marker.txt"_s);
    QElapsedTimer timer;
    timer.start();
    const QString expected = work + u"\none\n%KVTEST_WORK%\n"_s;
    const auto written = [&marker] {
        QFile f(marker.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    while (written() != expected && timer.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly)) << boxes().join(u'\n').toStdString();
    EXPECT_EQ(QString::fromUtf8(marker.readAll()), expected);
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join(u'\n').toStdString();
    closeAndListDocuments(program);
}

} // namespace
