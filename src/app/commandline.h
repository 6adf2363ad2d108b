#pragma once
// The command line as a Linux user writes it: --help and --version answer and end without a window,
// the program's switches have their Linux spelling beside the old one ("--multiple" is "/m"), Qt's
// own options pass through, an unknown option is an error, never a file to open, and options may
// stand before, between or after the files.

#include <QString>
#include <QStringList>

namespace kv::app {

// The product's version and revision, stamped into the options at every start ("6.0").
inline constexpr char16_t ProductVersion[] = u"6";
inline constexpr char16_t ProductRevision[] = u"0";

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // Run: "-m", "--multiple" or "/m": this copy runs even when only one copy may run.
    bool multiple = false;
    // Run: "--no-reopen" or "/nf": the last session's documents and WebSite are not reopened.
    bool noReopen = false;
    // Run: the automation switches, as given.
    QStringList startSwitches;
    // Run: the files, in their order, as full paths (a relative name is taken from the current
    // folder, the one the program was started in).
    QStringList files;
    // Error: what is wrong, one line ("unknown option '--frob'").
    QString error;

    // The switches and files the rest of the program goes on with, in the spelling it knows and read
    // back the same by ParseCommandLine: "/m", "/nf", then "--" and the files. Qt's options and the
    // automation switches are not in it.
    QStringList Arguments() const;
};

// Reads the arguments (without the program's own name). "--" ends the options: what follows is a
// file, whatever it looks like. The old spellings "/m" and "/nf" are taken in any case of letters.
CommandLine ParseCommandLine(const QStringList &arguments);

// The usage text of --help, for the program named `program`.
QString UsageText(const QString &program);
// The text of --version.
QString VersionText();

} // namespace kv::app
