// The command line as a Linux user writes it: the parse of the arguments, and the real program
// answering --help, --version and a wrong option on the terminal, without a window or a file.

#include "app/commandline.h"
#include "buildpaths.h"
#include "common/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Action = kv::app::CommandLine::Action;

TEST(CommandLine, OptionsTakeTheirLinuxSpellingAndAnUnknownOneIsNoFile)
{
    struct Row {
        QStringList given;
        Action action;
        QStringList arguments; // Run: what the program goes on with; Error: the error
    };
    const Row rows[] = {
        {{u"page.htm"_s}, Action::Run, {u"page.htm"_s}},
        {{u"-m"_s, u"page.htm"_s}, Action::Run, {u"/m"_s, u"page.htm"_s}},
        {{u"--multiple"_s, u"--no-reopen"_s}, Action::Run, {u"/m"_s, u"/nf"_s}},
        {{u"/M"_s, u"/nf"_s, u"site.kws"_s}, Action::Run, {u"/M"_s, u"/nf"_s, u"site.kws"_s}},
        {{u"/automation"_s, u"--regserver"_s}, Action::Run, {u"/automation"_s, u"--regserver"_s}},
        {{u"-platform"_s, u"offscreen"_s, u"-reverse"_s, u"page.htm"_s}, Action::Run, {u"page.htm"_s}},
        {{u"--"_s, u"--help"_s, u"-m"_s}, Action::Run, {u"--help"_s, u"-m"_s}},
        {{u"page.htm"_s, u"--help"_s}, Action::Help, {}},
        {{u"-h"_s}, Action::Help, {}},
        {{u"--version"_s, u"--frob"_s}, Action::Version, {}},
        {{u"--frob"_s}, Action::Error, {u"unknown option '--frob'"_s}},
        {{u"-x"_s, u"page.htm"_s}, Action::Error, {u"unknown option '-x'"_s}},
        {{u"--help=yes"_s}, Action::Error, {u"unknown option '--help=yes'"_s}},
        {{u"-style"_s}, Action::Error, {u"option '-style' needs a value"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.given.join(u' ').toStdString());
        const kv::app::CommandLine line = kv::app::ParseCommandLine(row.given);
        EXPECT_EQ(int(line.action), int(row.action));
        if (row.action == Action::Run) {
            EXPECT_EQ(line.arguments, row.arguments);
        } else if (row.action == Action::Error) {
            EXPECT_EQ(line.error, row.arguments.value(0));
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
        {{u"--help"_s}, 0, "Usage: korvex [OPTION]... [FILE]", ""},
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
