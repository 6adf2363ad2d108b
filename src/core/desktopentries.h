#pragma once
// Desktop entries and default applications, the freedesktop way: .desktop files in the
// "applications" folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, and the default application of a MIME
// type from the mimeapps.list files. The environment is read on every call, so a changed HOME or XDG
// variable counts at once.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kv {

struct DesktopEntry {
    QString id;        // desktop file id: the path below "applications" with "/" turned into "-"
    QString fileName;  // the .desktop file
    QString name;      // Name=
    QString exec;      // Exec= (unescaped once, field codes kept)
    QString tryExec;   // TryExec=
    QString icon;      // Icon= (a theme icon name or a picture file)
    QString path;      // Path= (working folder)
    QStringList mimeTypes;
    bool hidden = false;     // Hidden=true: the entry is deleted
    bool noDisplay = false;
};

// The "applications" folders, most important first: $XDG_DATA_HOME (default ~/.local/share), then
// each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
QStringList applicationFolders();

// Reads the [Desktop Entry] group of a .desktop file. Nothing when the file can not be read, has no
// such group, or is not of Type=Application.
std::optional<DesktopEntry> readDesktopEntry(const QString &fileName, const QString &id = QString());

// The entry of a desktop file id, from the first applications folder that has it; nothing when none
// has it or the first one found is Hidden.
std::optional<DesktopEntry> findDesktopEntry(const QString &id);

// Every application entry visible to the user (the first file of each id, Hidden ones dropped), in
// the order of their ids.
QList<DesktopEntry> allDesktopEntries();

// The default application of a MIME type: the first existing entry listed under [Default
// Applications] in the mimeapps.list files ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then the applications
// folders), else the first entry that lists the type under [Added Associations] or in its own
// MimeType= key and is not under [Removed Associations]. Nothing when no application handles it.
std::optional<DesktopEntry> defaultApplicationFor(const QString &mimeType);

// One argument of an Exec value, its quoting undone.
struct ExecArgument {
    QString text;
    bool quoted = false;      // holds a part written in double quotes
    bool quotedWhole = false; // is one quoted part and nothing else ("%f")
    qsizetype end = 0;        // the position in the line just after the argument
};

// Splits an Exec value (its string escapes undone) into arguments: blanks separate them, double
// quotes group, and inside quotes a backslash takes the next character as it is. Nothing, with
// *ok false, when a quote is left open.
QList<ExecArgument> splitExec(const QString &exec, bool *ok = nullptr);

// What one code of a command line gives. `alone` is what a word that is the code and nothing else
// becomes, one argument for each value (none: the word goes); `inWord` what it gives inside a
// longer word. `givesText` is false for a code that stands only for a character or for nothing
// (%%, the deprecated codes); `placesFiles` marks the codes of the files (%f %F %u %U, $NAME).
struct ExecCodeValue {
    QStringList alone;
    QString inWord;
    bool givesText = true;
    bool placesFiles = false;
};
// Reads the code that starts at `at` in `word`: its length with what it gives, or 0 when none
// starts there.
using ExecCodeReader = std::function<qsizetype(const QString &word, qsizetype at, ExecCodeValue &value)>;

// A command line split into arguments with its codes expanded.
struct ExecExpansion {
    QStringList arguments;
    QList<bool> fromCode;     // for each argument: it holds text a code gave
    bool placesFiles = false; // a code of the files was there
    bool quoteOpen = false;   // a quote was left open: no arguments
    // The first argument, as written between its quotes, that holds a code beside other quoted
    // text, and that code: nothing may run then (no arguments).
    QString refusedArgument;
    QString refusedCode;
    bool ok() const { return !quoteOpen && refusedCode.isEmpty(); }
};

// Splits a command line as splitExec does and expands its codes by one rule, the same for the
// field codes of an Exec value and for the tokens of a tool's parameters:
// - a word that is a code and nothing else, bare or quoted whole ("%f"), becomes the code's values,
//   each one argument;
// - a code inside a longer word without quotes is replaced inside that one argument;
// - a code that gives text inside a quoted argument that holds other text as well is never
//   expanded: the whole line is refused (the desktop entry format leaves its meaning open, and a
//   value placed there would become part of a command line a shell may run);
// - a word made only of codes that give nothing goes.
ExecExpansion expandExecLine(const QString &line, const ExecCodeReader &codes);

// The field codes of a desktop entry: %f the first file, %F every file (inside a longer word joined
// by blanks), %u and %U the same of the addresses, %c the entry's name, %k its file, %i "--icon" and
// the icon as two words (nothing without an icon, and nothing inside a word), %% a percent sign; the
// deprecated codes and unknown ones give nothing.
struct FieldCodeValues {
    QStringList files;
    QStringList addresses;
    QString name;
    QString entryFile;
    QString icon;
};
ExecCodeReader fieldCodeReader(const FieldCodeValues &values);

// The argument of `arguments` that a shell named by `program` (sh, bash, dash and their kin) runs
// as its commands: the first operand after an option word that holds "c" ("-c", "-ec"); -1 when
// the program is no shell or runs no such argument.
qsizetype shellCommandArgument(const QString &program, const QStringList &arguments);

// Splits an Exec value and expands its field codes (fieldCodeReader) for the files; when the value
// has no file code, the files go after the last argument. Empty when the value does not split (an
// unclosed quote), holds a code inside quoted text, or hands a code's value to a shell as its
// commands ("sh -c %f"), or when a file's name may stand for another file (kv::NameMayBeAnotherFile).
QStringList expandExec(const DesktopEntry &entry, const QStringList &files);

// The program an Exec value runs (its first argument) as a full path: a name without "/" found on
// PATH. Empty when there is no such executable file.
QString execProgramPath(const DesktopEntry &entry);

} // namespace kv
