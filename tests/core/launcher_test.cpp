/*
 * Starts real child processes to check how TExecFile runs programs and documents, waits for them
 * and reports failures, then checks the desktop entry functions on their own. A document goes from
 * its MIME type to a default application, whose Exec line is expanded into separate arguments with
 * the file in place. FakeDesktop points HOME and the XDG variables at a temporary folder, so the
 * user's own associations do not decide the results. Its recorder script writes down the arguments
 * it receives, which shows both what was started and that nothing was.
 */
#include "common/testsupport.h"
#include "core/desktopentries.h"
#include "core/launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using kvtest::ScopedEnv;
using kvtest::writeFile;

// A file that cannot be opened gives an empty list, the same as an empty file. The last newline
// leaves an empty piece after the split, so "a\nb\n" gives a, b and "", and the last one is
// dropped.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Adds user and system time of this process alone; RUSAGE_SELF leaves out the children, so the
// started program does not count. For example 1 s and 500000 microseconds give 1.5.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A test HOME with its own XDG folders and a program that records its arguments, one per line.
struct FakeDesktop {
    // Declared before env, so it is destroyed after it: the folder still exists while the
    // variables that point into it are in force.
    QTemporaryDir dir;
    ScopedEnv env;
    QString recorder;
    // Does not exist until the recorder has run, so its absence proves that nothing was started.
    QString record;

    FakeDesktop()
    {
        env.set("HOME", dir.path());
        env.set("XDG_CONFIG_HOME", dir.filePath(u"config"_s));
        env.set("XDG_CONFIG_DIRS", dir.filePath(u"etc-xdg"_s));
        env.set("XDG_DATA_HOME", dir.filePath(u"local/share"_s));
        // The system's folders stay after ours, for the MIME database.
        env.set("XDG_DATA_DIRS", dir.filePath(u"share"_s) + u":/usr/share"_s);
        // Association lists can also be named after the current desktop; an empty value keeps the
        // session's desktop from choosing one.
        env.set("XDG_CURRENT_DESKTOP", QString());
        recorder = dir.filePath(u"bin/record-args"_s);
        record = dir.filePath(u"args.txt"_s);
        // The quoted "$@" keeps an argument with spaces on one line, and ">" empties the record
        // first, so it holds only the latest run.
        writeFile(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.toUtf8() + "\"\n", true);
    }
};

} // namespace

TEST(Launcher, RegularWaitKeepsTheEventLoopAliveWithoutSpinning)
{
    KVTEST_REQUIRE_PROGRAM(u"sleep"_s, "coreutils");
    TExecFile exec;
    exec.CommandLine = u"sleep"_s;
    exec.Parameters = u"2"_s;
    exec.Wait = true;
    exec.WaitStyle = wRegular;
    int ticks = 0;
    bool waitingSeen = false;
    QTimer timer;
    // A two second wait leaves room for about 40 ticks of 50 ms; the test asks for 30, so a busy
    // machine does not fail it.
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Kept once true, because Waiting() is false again by the time Execute() returns.
        waitingSeen = waitingSeen || exec.Waiting();
    });
    timer.start();
    // Measured right around Execute(), which returns only when sleep has ended. A loop that polled
    // would use up to two seconds of processor time here, far above the 0.2 allowed.
    const double cpuBefore = cpuSeconds();
    EXPECT_TRUE(exec.Execute());
    const double cpu = cpuSeconds() - cpuBefore;
    timer.stop();
    RecordProperty("ticks", ticks);
    RecordProperty("cpu_microseconds", int(cpu * 1e6));
    EXPECT_GE(ticks, 30);
    EXPECT_LT(cpu, 0.2) << "the wait should sleep in the event loop, not poll";
    EXPECT_TRUE(waitingSeen);
    EXPECT_TRUE(exec.Finished());
    EXPECT_FALSE(exec.Waiting());
    EXPECT_EQ(exec.GetErrorCode(), 0);
}

TEST(Launcher, AQuitRequestLeavesTheWaitAndTheProgramRuns)
{
    KVTEST_REQUIRE_PROGRAM(u"sleep"_s, "coreutils");
    qint64 pid = 0;
    {
        // The inner block destroys the TExecFile while its program still runs, to show that the
        // program outlives it.
        TExecFile exec;
        exec.CommandLine = u"sleep"_s;
        exec.Parameters = u"30"_s;
        exec.Wait = true;
        // Fires inside the wait, long before the 30 seconds are over. Execute() still returns
        // true, because the program did start, but it is neither finished nor waited for any more.
        QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
        EXPECT_TRUE(exec.Execute());
        EXPECT_FALSE(exec.Finished());
        EXPECT_FALSE(exec.Waiting());
        // Copied out because the object is gone after the block, and the test still has to find
        // and end the program.
        pid = exec.ProcessId();
    }
    // The quit goes on to the program's own close; the started program is not ended with us.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing; it only reports whether the process exists.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);
    ::kill(pid_t(pid), SIGTERM);
    // The process object left behind goes once the ended program is reaped (the sanitizer's leak check
    // finds it otherwise).
    QElapsedTimer reaping;
    reaping.start();
    // An ended child still answers signal 0 until its parent has reaped it, so events are
    // processed until that happens. The 30 second limit keeps a failure from hanging the test.
    while (::kill(pid_t(pid), 0) == 0 && reaping.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_NE(::kill(pid_t(pid), 0), 0);
    // processEvents() can leave deferred deletions pending when no event loop is running, so they
    // are delivered here by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Let the application take the quit, so that later event loops of this process run again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

TEST(Launcher, ArgumentsGoToTheProgramAsWordsWithoutAShell)
{
    FakeDesktop desktop;
    TExecFile exec;
    exec.CommandLine = desktop.recorder;
    // Only the double quotes group words. The single quotes, "$(", ")" and ";" arrive as ordinary
    // characters, so the line gives six arguments.
    exec.Parameters = u"\"two words\" $(touch pwned) ;ls 'x y'"_s;
    // Waiting for the end guarantees that the record is complete before it is read.
    exec.Wait = true;
    exec.WaitStyle = wSuspend;
    ASSERT_TRUE(exec.Execute());
    EXPECT_EQ(readLines(desktop.record), (QStringList{u"two words"_s, u"$(touch"_s, u"pwned)"_s, u";ls"_s, u"'x"_s, u"y'"_s}));
    // A shell would have run the touch command and left this file in the working directory.
    EXPECT_FALSE(QFile::exists(u"pwned"_s));
}

TEST(Launcher, AssociationStartsTheDefaultApplicationWithExactlyTheFile)
{
    FakeDesktop desktop;
    ASSERT_TRUE(writeFile(desktop.dir.filePath(u"share/applications/korvextest-recorder.desktop"_s),
                          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + desktop.recorder.toUtf8()
                              + " %f\nMimeType=text/html;\n"));
    // The list refers to the entry by its id, which is its file name below the applications
    // folder.
    ASSERT_TRUE(writeFile(desktop.dir.filePath(u"config/mimeapps.list"_s),
                          "[Default Applications]\ntext/html=korvextest-recorder.desktop\n"));
    // Spaces in both the folder and the file name: the path must still arrive as one argument.
    const QString page = desktop.dir.filePath(u"my site/index page.htm"_s);
    ASSERT_TRUE(writeFile(page, "<html></html>\n"));

    TExecFile exec;
    int failures = 0;
    exec.OnFail = [&](TExecFile *sender) {
        EXPECT_EQ(sender, &exec);
        ++failures;
    };
    exec.CommandLine = page;
    exec.Wait = true;
    exec.WaitStyle = wSuspend;

    // Without association a page does not start.
    EXPECT_FALSE(exec.Execute());
    // With Associate off the page itself is taken as the program. It exists but cannot be run,
    // which is a bad format and not a missing file.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(exec.GetErrorCode(), ERROR_BAD_FORMAT);
    EXPECT_FALSE(QFile::exists(desktop.record));

    exec.Associate = true;
    ASSERT_TRUE(exec.Execute());
    EXPECT_EQ(failures, 1);
    // The record holds the path and nothing else, so %f was replaced by exactly one argument.
    EXPECT_EQ(readLines(desktop.record), QStringList{page});
    EXPECT_EQ(exec.AssociatedProgram(), desktop.recorder);
    EXPECT_EQ(exec.GetErrorCode(), ERROR_BAD_FORMAT) << "a later success keeps the last failure's code";

    // A page whose name starts with "-", given by a relative path: the program gets it as one
    // absolute path, never as an option.
    const QString dashed = desktop.dir.filePath(u"my site/-rf --version.htm"_s);
    ASSERT_TRUE(writeFile(dashed, "<html></html>\n"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(desktop.dir.filePath(u"my site"_s)));
    exec.CommandLine = u"-rf --version.htm"_s;
    // The result is kept and checked only after the old folder is back: a failed ASSERT leaves the
    // test at once, and later tests would run in a folder that is deleted.
    const bool started = exec.Execute();
    QDir::setCurrent(before);
    ASSERT_TRUE(started);
    EXPECT_EQ(readLines(desktop.record), QStringList{dashed});

    // A type nobody handles.
    const QString odd = desktop.dir.filePath(u"data.korvexunknown"_s);
    // The control bytes keep the content from being taken for plain text, a type the system's
    // folders may have an application for.
    ASSERT_TRUE(writeFile(odd, QByteArray(64, '\x01')));
    exec.CommandLine = odd;
    EXPECT_FALSE(exec.Execute());
    EXPECT_EQ(exec.GetErrorCode(), SE_ERR_NOASSOC);
    EXPECT_EQ(failures, 2);
}

TEST(Launcher, FailuresAndLimits)
{
    struct Case {
        const char *what;
        QString command;
        QString parameters;
        bool associate;
        int code;
    };
    // 256 characters are too many for the command as well as for the parameters. "true" would
    // otherwise start, so in that row only the length can be the cause. A missing document opened
    // by association reports that no association was found, not that the file is missing.
    const Case cases[] = {
        {"missing program", u"/nonexistent/korvex-no-such-program"_s, QString(), false, ERROR_FILE_NOT_FOUND},
        {"missing program on PATH", u"korvex-no-such-program"_s, QString(), false, ERROR_FILE_NOT_FOUND},
        {"missing document", u"/nonexistent/page.htm"_s, QString(), true, SE_ERR_NOASSOC},
        {"a folder", u"/"_s, QString(), false, ERROR_BAD_FORMAT},
        {"overlong command", QString(256, u'a'), QString(), false, ERROR_BAD_LENGTH},
        {"overlong parameters", u"true"_s, QString(256, u'a'), false, ERROR_BAD_LENGTH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each row, since an error code stays set until the next failure and
        // could hide a row that sets none.
        TExecFile exec;
        bool failed = false;
        exec.OnFail = [&](TExecFile *) { failed = true; };
        exec.CommandLine = c.command;
        exec.Parameters = c.parameters;
        exec.Associate = c.associate;
        EXPECT_FALSE(exec.Execute());
        EXPECT_TRUE(failed);
        EXPECT_EQ(exec.GetErrorCode(), c.code);
    }
}

TEST(Launcher, WithoutWaitReturnsWhileTheProgramRuns)
{
    KVTEST_REQUIRE_PROGRAM(u"sleep"_s, "coreutils");
    TExecFile exec;
    exec.CommandLine = u"sleep"_s;
    exec.Parameters = u"30"_s;
    // The idle class shows up as nice value 19, the lowest priority, which is checked below.
    exec.Priority = pcIdle;
    // Wait is not set, so this returns while the 30 second sleep has hardly begun; the checks
    // below rely on that.
    ASSERT_TRUE(exec.Execute());
    ASSERT_GT(exec.ProcessId(), 0);
    EXPECT_EQ(::kill(pid_t(exec.ProcessId()), 0), 0) << "the program should still run";
    EXPECT_FALSE(exec.Finished());
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(exec.ProcessId())), 19);
    ::kill(pid_t(exec.ProcessId()), SIGTERM);
}

TEST(DesktopEntries, ExecLinesAndDefaults)
{
    kv::DesktopEntry e;
    e.name = u"Viewer"_s;
    e.fileName = u"/apps/viewer.desktop"_s;
    struct Row {
        QString exec;
        QStringList files;
        QStringList argv;
    };
    // %U takes all files, so /1 and /2 become two arguments, while a line without a file code gets
    // the file at its end. %c gives the name, %k the entry's own path and %% a percent sign; %i
    // vanishes as no icon is set. An empty result means the line was refused, as for the quote
    // that is never closed.
    const Row rows[] = {
        {u"viewer %f"_s, {u"/a b.htm"_s}, {u"viewer"_s, u"/a b.htm"_s}},
        {u"viewer %U --x"_s, {u"/1"_s, u"/2"_s}, {u"viewer"_s, u"/1"_s, u"/2"_s, u"--x"_s}},
        {u"viewer"_s, {u"/1"_s}, {u"viewer"_s, u"/1"_s}},
        {u"viewer %f"_s, {}, {u"viewer"_s}},
        {u"\"/opt/my viewer/run\" --name=%c %k 100%% %i"_s, {}, {u"/opt/my viewer/run"_s, u"--name=Viewer"_s, u"/apps/viewer.desktop"_s, u"100%"_s}},
        {u"sh -c \"echo \\\"%f\\\"\" %f"_s, {u"/x"_s}, {}},
        {u"viewer \"unclosed"_s, {u"/x"_s}, {}},
    };
    for (const Row &r : rows) {
        e.exec = r.exec;
        EXPECT_EQ(kv::expandExec(e, r.files), r.argv) << r.exec.toStdString();
    }

    FakeDesktop desktop;
    // A hidden entry in the user's folder hides the system's one; the user's own entry wins its id.
    writeFile(desktop.dir.filePath(u"share/applications/a.desktop"_s), "[Desktop Entry]\nType=Application\nName=System A\nExec=true\nMimeType=text/x-korvextest;\n");
    writeFile(desktop.dir.filePath(u"local/share/applications/a.desktop"_s), "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\nMimeType=text/x-korvextest;\n");
    writeFile(desktop.dir.filePath(u"share/applications/b.desktop"_s), "[Desktop Entry]\nType=Application\nName=B\nExec=true\nMimeType=text/x-korvextest;\n");
    // The subfolder becomes part of the id, joined with a dash: vendor/c.desktop is found as
    // vendor-c.desktop. It names no MIME type, so it does not compete in the lookups below.
    writeFile(desktop.dir.filePath(u"share/applications/vendor/c.desktop"_s), "[Desktop Entry]\nType=Application\nName=C\nExec=true\n");
    EXPECT_EQ(kv::findDesktopEntry(u"a.desktop"_s)->name, u"Mine"_s);
    EXPECT_EQ(kv::findDesktopEntry(u"vendor-c.desktop"_s)->name, u"C"_s);
    EXPECT_EQ(kv::defaultApplicationFor(u"text/x-korvextest"_s)->id, u"a.desktop"_s);
    // The defaults are tried in order, and an id without an entry is passed over, so b is chosen
    // here.
    writeFile(desktop.dir.filePath(u"config/mimeapps.list"_s), "[Default Applications]\ntext/x-korvextest=missing.desktop;b.desktop\n");
    EXPECT_EQ(kv::defaultApplicationFor(u"text/x-korvextest"_s)->id, u"b.desktop"_s);
    // The user's hidden b covers the system's b of the same id. The list then has no usable entry
    // left, and the choice falls back to a, which claims the type itself.
    writeFile(desktop.dir.filePath(u"local/share/applications/b.desktop"_s), "[Desktop Entry]\nType=Application\nHidden=true\n");
    EXPECT_EQ(kv::defaultApplicationFor(u"text/x-korvextest"_s)->id, u"a.desktop"_s);
    EXPECT_FALSE(kv::defaultApplicationFor(u"text/x-korvextest-nobody"_s).has_value());
}

// One rule for the codes of a command line, whatever names the files have: a code alone (bare or
// quoted whole) is one argument, a code inside a longer unquoted word is replaced in that argument,
// a code inside quoted text with more in it, or handed to a shell as its commands, starts nothing.
TEST(DesktopEntries, AFilesNameNeverBecomesPartOfACommandLine)
{
    kv::DesktopEntry e;
    e.name = u"Viewer"_s;
    e.fileName = u"/apps/viewer.desktop"_s;
    // Between them the names hold command substitutions, separators, both kinds of quotes, a
    // backslash, a newline and a leading dash. Each must come through unchanged as argument text.
    const QStringList hostile{
        u"/s/page $(cd;touch M_dollar) `cd;touch M_tick`;cd;touch M_semi;#.htm"_s,
        u"/s/q\"uote'd \\\" $HOME.htm"_s,
        u"/s/new\nline;touch M_nl.htm"_s,
        u"/s/-rf --help.htm"_s,
    };
    struct Row {
        QString exec;
        QStringList argv; // %1 stands for the file; empty: refused
    };
    // The long sh line is accepted because its commands are fixed text: the word sh after them
    // becomes $0 and the file $1, so the shell never reads the name as code. The refused shell
    // lines cover a full path, joined flags such as -ec, an option with its own value and busybox
    // with sh as its first argument.
    const Row rows[] = {
        {u"tool %f"_s, {u"tool"_s, u"%1"_s}},
        {u"tool \"%f\""_s, {u"tool"_s, u"%1"_s}},
        {u"tool --file=%f %f.done"_s, {u"tool"_s, u"--file=%1"_s, u"%1.done"_s}},
        {u"tool \"100%%\" \"%d\""_s, {u"tool"_s, u"100%"_s, u"%1"_s}}, // no file code: the file goes last
        {u"sh -c \"echo \\\"\\$1\\\" >> \\\"\\$HOME/log\\\"\" sh %f"_s,
         {u"sh"_s, u"-c"_s, u"echo \"$1\" >> \"$HOME/log\""_s, u"sh"_s, u"%1"_s}},
        {u"sh script.sh"_s, {u"sh"_s, u"script.sh"_s, u"%1"_s}},
        {u"sh -c \"echo %f >> log\""_s, {}},
        {u"sh -c \"echo \\\"%f\\\"\" %f"_s, {}},
        {u"tool \"--file=%f\""_s, {}},
        {u"tool --file=\"%f\""_s, {}},
        {u"tool \"x\"%f"_s, {}},
        {u"tool \"%c is %k\""_s, {}},
        {u"sh -c %f"_s, {}},
        {u"/bin/bash -ec echo%f"_s, {}},
        {u"sh -o pipefail -c %u"_s, {}},
        {u"busybox sh -c %F"_s, {}},
        {u"sh -c"_s, {}}, // the file would go after it, as the commands
    };
    for (const QString &file : hostile) {
        for (const Row &r : rows) {
            SCOPED_TRACE((r.exec + u" / "_s + file).toStdString());
            e.exec = r.exec;
            QStringList expected;
            // Works on a copy, so the rows stay as they are for the next file. A refused row has
            // no arguments, and its expected list stays empty.
            for (const QString &a : r.argv)
                expected << QString(a).replace(u"%1"_s, file);
            EXPECT_EQ(kv::expandExec(e, {file}), expected);
        }
    }
    // Without a file the shell line has nothing to refuse, and a refused line stays refused.
    e.exec = u"sh -c %f"_s;
    // The code disappears when there is no file, which leaves just the two fixed words.
    EXPECT_EQ(kv::expandExec(e, {}), (QStringList{u"sh"_s, u"-c"_s}));
    e.exec = u"sh -c \"echo %f\""_s;
    EXPECT_TRUE(kv::expandExec(e, {}).isEmpty());

    // Where a shell's commands stand.
    struct Shell {
        QString program;
        QStringList arguments;
        // Index of the command text within the arguments, or -1 if there is none. For -e --norc
        // -lc x it is 3. After -c a "--" is skipped, giving 2. A -c behind a script name belongs
        // to the script, and a -c with nothing after it has no commands, so both give -1.
        qsizetype commands;
    };
    const Shell shells[] = {
        {u"/bin/sh"_s, {u"-c"_s, u"x"_s, u"y"_s}, 1},
        {u"bash"_s, {u"-e"_s, u"--norc"_s, u"-lc"_s, u"x"_s}, 3},
        {u"zsh"_s, {u"-o"_s, u"pipefail"_s, u"-c"_s, u"x"_s}, 3},
        {u"dash"_s, {u"-c"_s, u"--"_s, u"x"_s}, 2},
        {u"/usr/bin/busybox"_s, {u"sh"_s, u"-c"_s, u"x"_s}, 2},
        {u"sh"_s, {u"script"_s, u"-c"_s}, -1},
        {u"sh"_s, {u"-e"_s, u"script"_s}, -1},
        {u"shx"_s, {u"-c"_s, u"x"_s}, -1},
        {u"sh"_s, {u"-c"_s}, -1},
    };
    for (const Shell &s : shells)
        EXPECT_EQ(kv::shellCommandArgument(s.program, s.arguments), s.commands) << s.program.toStdString();
}
