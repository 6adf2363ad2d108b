// The installed program and its data, with KORVEX_HOME holding the install: a portable install with
// KORVEX_HOME at its prefix, and KORVEX_HOME=$HOME with an install to $HOME/.local. The program reads
// the data installed beside it and never the build tree (traced: not one file of the build tree is
// looked at); without its data it says so once, naming the folder it looked in (what then fails
// to load says so too).

#include "buildpaths.h"
#include "common/testsupport.h"
#include "programharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kProgramTitle = u"Korvex Professional 6"_s;

class InstalledProgram : public kvtest::ProgramTest {
protected:
    struct TRun {
        QByteArray Trace; // the files the program looked at (strace)
        QStringList Boxes; // the boxes it showed, as "<answer>|<caption>|<text>"
        bool Started = false;
    };
    // Runs the installed program with the settings in `korvexHome` (and `home` as HOME when given)
    // until its start-up has finished, then ends it.
    TRun runInstalled(const QString &prefix, const QString &korvexHome, const QString &home = {})
    {
        TRun run;
        const QString trace = harness.home() + u"/files.trace"_s;
        const QString script = harness.home() + u"/answers.txt"_s;
        QFile::remove(trace);
        QFile::remove(script + u".log"_s);
        QFile(script).open(QIODevice::WriteOnly);
        QProcessEnvironment env = harness.environment();
        env.insert(u"KORVEX_HOME"_s, korvexHome);
        env.insert(u"KORVEX_ANSWER_SCRIPT"_s, script);
        if (!home.isEmpty())
            env.insert(u"HOME"_s, home);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.setWorkingDirectory(harness.home()); // not a folder of the build tree
        program.start(u"strace"_s, {u"-f"_s, u"-qq"_s, u"-e"_s, u"trace=%file"_s, u"-o"_s, trace,
                                    prefix + u"/bin/korvex"_s, u"--no-reopen"_s});
        if (!program.waitForStarted(10000))
            return run;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 40000 && program.state() == QProcess::Running) {
            const QByteArray loaded = harness.runTool(
                u"sqlite3"_s, {korvexHome + u"/registry.db"_s,
                               u"SELECT data FROM registry WHERE lower(path) = lower('HKEY_CURRENT_USER\\Software\\"
                               u"Tolvane\\Korvex6\\Config\\Main') AND lower(name) = 'loaded';"_s});
            if (loaded.trimmed() == "1" && !harness.windowsNamed(kProgramTitle).isEmpty()) {
                run.Started = true;
                break;
            }
            QThread::msleep(200);
        }
        const QStringList windows = harness.windowsNamed(kProgramTitle);
        const qint64 pid = windows.isEmpty() ? 0 : harness.xdotool({u"getwindowpid"_s, windows.first()}).trimmed().toLongLong();
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        if (!program.waitForFinished(20000))
            program.kill();
        program.waitForFinished(5000);
        QFile traced(trace);
        if (traced.open(QIODevice::ReadOnly))
            run.Trace = traced.readAll();
        QFile log(script + u".log"_s);
        if (log.open(QIODevice::ReadOnly))
            run.Boxes = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return run;
    }
    // The lines of the trace that name a file of the build tree or of the source tree.
    static QStringList buildTreeFiles(const QByteArray &trace)
    {
        QStringList found;
        for (const QByteArray &line : trace.split('\n'))
            if (line.contains("\"" KORVEX_BUILD_DIR) || line.contains("\"" KORVEX_SOURCE_DIR))
                found << QString::fromLocal8Bit(line);
        return found;
    }
};

TEST_F(InstalledProgram, ReadsTheDataBesideItWhenKorvexHomeHoldsTheInstall)
{
    KVTEST_REQUIRE_PROGRAM(u"strace"_s, "strace");
    KVTEST_REQUIRE_PROGRAM(u"sqlite3"_s, "sqlite3");
    const QString portable = harness.home() + u"/portable"_s;
    int rc = -1;
    const QByteArray log = kvtest::runProgram(
        u"cmake"_s, {u"--install"_s, QStringLiteral(KORVEX_BUILD_DIR), u"--prefix"_s, portable}, &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    // The same install in the home's ~/.local (hard links: the same files at other paths).
    const QString home = harness.home() + u"/home"_s;
    ASSERT_TRUE(QDir().mkpath(home));
    kvtest::runProgram(u"cp"_s, {u"-al"_s, portable, home + u"/.local"_s}, &rc);
    ASSERT_EQ(rc, 0);

    const struct {
        const char *what;
        QString prefix;
        QString korvexHome;
        QString home;
    } cases[] = {
        {"KORVEX_HOME at the install's prefix", portable, portable, QString()},
        {"KORVEX_HOME=$HOME with an install to $HOME/.local", home + u"/.local"_s, home, home},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TRun run = runInstalled(c.prefix, c.korvexHome, c.home);
        ASSERT_TRUE(run.Started) << "the installed program did not start";
        EXPECT_TRUE(run.Trace.contains(QFile::encodeName(c.prefix + u"/share/korvex6-data/Syntax/Syntax.bin"_s)))
            << "the syntax file was not read from the install";
        EXPECT_EQ(buildTreeFiles(run.Trace), QStringList()) << "the installed program looked into the build tree";
        EXPECT_EQ(run.Boxes, QStringList());
    }

    // Without its data: one box that names the folder it looked in, and still no look at the build tree.
    ASSERT_TRUE(QDir().rename(portable + u"/share/korvex6-data"_s, portable + u"/share/moved-away"_s));
    const TRun bare = runInstalled(portable, portable);
    ASSERT_TRUE(bare.Started);
    const QStringList notices = bare.Boxes.filter(u"can not find its program data"_s);
    ASSERT_EQ(notices.size(), 1) << bare.Boxes.join(u'\n').toStdString();
    EXPECT_TRUE(notices.first().contains(portable + u"/share/korvex6-data"_s)) << notices.first().toStdString();
    EXPECT_EQ(buildTreeFiles(bare.Trace), QStringList());
}

} // namespace
