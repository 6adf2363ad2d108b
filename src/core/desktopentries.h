#pragma once
// Desktop entries and default applications, the freedesktop way: .desktop files in the
// "applications" folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, and the default application of a MIME
// type from the mimeapps.list files. The environment is read on every call, so a changed HOME or XDG
// variable counts at once.

#include <QString>
#include <QStringList>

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
    bool quoted = false; // written in double quotes (field codes are not expanded there)
};

// Splits an Exec value (its string escapes undone) into arguments: blanks separate them, double
// quotes group, and inside quotes a backslash takes the next character as it is. Nothing, with
// *ok false, when a quote is left open.
QList<ExecArgument> splitExec(const QString &exec, bool *ok = nullptr);

// Splits an Exec value into arguments (quoting as the desktop entry format gives it) and
// expands the field codes: %f and %u by the first file, %F and %U by every file, %c by the entry's
// name, %k by its file, %% by "%"; %i and the deprecated codes vanish. When the value has no file
// code, the files go after the last argument. Empty when the value does not split (an unclosed
// quote).
QStringList expandExec(const DesktopEntry &entry, const QStringList &files);

// The program an Exec value runs (its first argument) as a full path: a name without "/" found on
// PATH. Empty when there is no such executable file.
QString execProgramPath(const DesktopEntry &entry);

} // namespace kv
