#pragma once
// The command line as a Linux user writes it: --help and --version answer and end without a window,
// the program's switches have their Linux spelling beside the old one ("--multiple" is "/m"), Qt's
// own options pass through, and an unknown option is an error, never a file to open.

#include <QString>
#include <QStringList>

namespace kv::app {

// The product's version and revision, stamped into the options at every start ("6.0").
inline constexpr char16_t ProductVersion[] = u"6";
inline constexpr char16_t ProductRevision[] = u"0";

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // Run: the arguments the program goes on with: switches in the spelling the rest of the program
    // knows ("/m", "/nf", the automation switches as given) and files, in their order. Qt's own
    // options are left out (the application object reads them from the process's arguments).
    QStringList arguments;
    // Error: what is wrong, one line ("unknown option '--frob'").
    QString error;
};

// Reads the arguments (without the program's own name). "--" ends the options: what follows is a
// file, whatever it looks like.
CommandLine ParseCommandLine(const QStringList &arguments);

// The usage text of --help, for the program named `program`.
QString UsageText(const QString &program);
// The text of --version.
QString VersionText();

} // namespace kv::app
