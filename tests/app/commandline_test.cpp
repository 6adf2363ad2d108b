// The command line as a Linux user writes it: the parse of the arguments, and the real program
// answering --help, --version and a wrong option on the terminal, without a window or a file.

#include "app/commandline.h"
#include "buildpaths.h"
#include "common/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Action = kv::app::CommandLine::Action;

// What the program goes on with, as one line: "m" and "nf" for the switches, the automation
// switches, then "|" and the files.
QString summary(const kv::app::CommandLine &line)
{
    QStringList parts;
    if (line.multiple)
        parts << u"m"_s;
    if (line.noReopen)
        parts << u"nf"_s;
    parts << line.startSwitches;
    return (parts.join(u' ') + u" | "_s + line.files.join(u' ')).trimmed();
}

TEST(CommandLine, OptionsStandAnywhereAndAnUnknownOneIsNoFile)
{
    // A relative name is a full path from the current folder.
    const QString here = QDir::currentPath();
    const QString a = here + u"/a.htm"_s, b = here + u"/b.htm"_s;
    struct Row {
        QStringList given;
        Action action;
        QString expected; // Run: the summary; Error: the error
    };
    const Row rows[] = {
        {{u"a.htm"_s}, Action::Run, u"| "_s + a},
        {{u"-m"_s, u"a.htm"_s, u"b.htm"_s}, Action::Run, u"m | "_s + a + u' ' + b},
        {{u"a.htm"_s, u"--no-reopen"_s, u"b.htm"_s, u"--multiple"_s}, Action::Run, u"m nf | "_s + a + u' ' + b},
        // The old spellings, in any case of letters, anywhere; whole words only.
        {{u"a.htm"_s, u"/M"_s, u"/NF"_s}, Action::Run, u"m nf | "_s + a},
        {{u"/mx"_s, u" /m"_s, u"m"_s}, Action::Run, u"| /mx "_s + here + u"/ /m "_s + here + u"/m"_s},
        {{u"./x/../a.htm"_s, u"/tmp//b.htm"_s, u""_s}, Action::Run, u"| "_s + a + u" /tmp/b.htm"_s},
        {{u"/automation"_s, u"--regserver"_s}, Action::Run, u"/automation --regserver |"_s},
        {{u"-platform"_s, u"offscreen"_s, u"-reverse"_s, u"a.htm"_s}, Action::Run, u"| "_s + a},
        // After "--" everything is a file, also what reads as an option or a switch.
        {{u"--"_s, u"--help"_s, u"-m"_s, u"/m"_s}, Action::Run, u"| "_s + here + u"/--help "_s + here + u"/-m /m"_s},
        {{u"a.htm"_s, u"--help"_s}, Action::Help, {}},
        {{u"-h"_s}, Action::Help, {}},
        {{u"--version"_s, u"--frob"_s}, Action::Version, {}},
        {{u"--frob"_s}, Action::Error, u"unknown option '--frob'"_s},
        {{u"a.htm"_s, u"-x"_s}, Action::Error, u"unknown option '-x'"_s},
        {{u"--help=yes"_s}, Action::Error, u"unknown option '--help=yes'"_s},
        {{u"-style"_s}, Action::Error, u"option '-style' needs a value"_s},
        {{u"-"_s}, Action::Error, u"standard input can not be opened: name a file"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.given.join(u' ').toStdString());
        const kv::app::CommandLine line = kv::app::ParseCommandLine(row.given);
        EXPECT_EQ(int(line.action), int(row.action));
        if (row.action == Action::Run) {
            EXPECT_EQ(summary(line), row.expected);
            // What the program passes on (to the start-up, to the running copy) reads back the
            // same, without the automation switches, which main() has acted on.
            kv::app::CommandLine passed = line;
            passed.startSwitches.clear();
            EXPECT_EQ(summary(kv::app::ParseCommandLine(line.Arguments())), summary(passed));
        } else if (row.action == Action::Error) {
            EXPECT_EQ(line.error, row.expected);
        }
    }
}

TEST(CommandLine, TheProgramAnswersOnTheTerminalWithoutAWindowOrAFile)
{
    struct Row {
        QStringList arguments;
        int exitCode;
        QByteArray out; // a line of standard output
        QByteArray err; // a line of standard error
    };
    const Row rows[] = {
        {{u"--help"_s}, 0, "Usage: korvex [OPTION]... [FILE]...", ""},
        {{u"--version"_s}, 0, "Korvex Professional 6, version 6.0", ""},
        {{u"--frobnicate"_s, u"page.htm"_s}, 2, "", "korvex: unknown option '--frobnicate'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        // No display and no window system at all: a window would fail to open. Every folder the
        // program could write to is empty and stays so.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"KORVEX_HOME"_s, home.path());
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_CONFIG_HOME"_s, home.path());
        env.insert(u"XDG_DATA_HOME"_s, home.path());
        env.insert(u"XDG_RUNTIME_DIR"_s, home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        program.start(QString::fromUtf8(KORVEX_PROGRAM), row.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        const QByteArray out = program.readAllStandardOutput(), err = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), row.exitCode) << err.toStdString();
        EXPECT_TRUE(row.out.isEmpty() ? out.isEmpty() : out.contains(row.out)) << out.toStdString();
        EXPECT_TRUE(row.err.isEmpty() ? err.isEmpty() : err.contains(row.err)) << err.toStdString();
        EXPECT_EQ(kvtest::pathsBelow(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

} // namespace
