/*
 * Turns the program's arguments into a CommandLine and back again, and makes the texts of --help
 * and --version. ParseCommandLine goes through the arguments once, from left to right, and the
 * order of its tests decides what an argument means. Help, version and errors return at once, so
 * what stands after them is not read. CommandLine::Arguments writes the result in a form that
 * ParseCommandLine reads back to the same switches and files.
 */
#include "app/commandline.h"

#include "automation/automationserver.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace kv::app {
namespace {

// Qt's own options, which the application object takes away from the arguments; each may be
// written with one dash or two. The first take a value (the next argument).
constexpr std::array kQtOptionsWithValue{u"platform", u"platformpluginpath", u"platformtheme", u"plugin", u"display",
                                         u"style", u"stylesheet", u"session", u"qwindowgeometry", u"qwindowicon",
                                         u"qwindowtitle", u"geometry", u"title", u"name"};
constexpr std::array kQtFlags{u"reverse", u"widgetcount", u"nograb", u"dograb", u"sync", u"testability"};

// The option's name without its one or two dashes; empty for what is no option.
QString optionName(const QString &argument)
{
    // Two dashes are tested first, or "--help" would lose only one of them and give "-help".
    if (argument.startsWith(u"--"))
        return argument.mid(2);
    if (argument.startsWith(u'-') && argument.size() > 1)
        return argument.mid(1);
    return {};
}

// Whole names are compared, with case: "style" is found, "Style" and "styles" are not.
template <typename List>
bool listed(const List &names, const QString &name)
{
    return std::any_of(names.begin(), names.end(), [&](const char16_t *n) { return name == QStringView(n); });
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    bool filesOnly = false;
    // Empty arguments are dropped. Started in /home/u, "web/../a.html" becomes "/home/u/a.html";
    // whether the file exists is not asked here.
    const auto addFile = [&](const QString &name) {
        if (!name.isEmpty())
            line.files << QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Tested before all else, so that after "--" even "/m" or "-h" is a file name.
        if (filesOnly) {
            addFile(argument);
            continue;
        }
        // The old program's switches, which it compared in lower case.
        if (argument.compare(u"/m"_s, Qt::CaseInsensitive) == 0) {
            line.multiple = true;
            continue;
        }
        if (argument.compare(u"/nf"_s, Qt::CaseInsensitive) == 0) {
            line.noReopen = true;
            continue;
        }
        // Asked before the tests for dashes: a start switch that begins with a dash would
        // otherwise end below as an unknown option.
        if (kv::automation::IsStartSwitch(argument)) {
            line.startSwitches << argument;
            continue;
        }
        if (argument == u"-"_s) {
            line.action = CommandLine::Action::Error;
            line.error = u"standard input can not be opened: name a file"_s;
            return line;
        }
        // A full path begins with "/" like the old switches, so those had to be picked out before
        // this test.
        if (!argument.startsWith(u'-')) {
            addFile(argument);
            continue;
        }
        if (argument == u"--"_s) {
            filesOnly = true;
            continue;
        }
        // From here one dash or two make no difference: "-help" and "--help" both give "help".
        const QString name = optionName(argument);
        if (name == u"help"_s || name == u"h"_s) {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (name == u"version"_s) {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (name == u"m"_s || name == u"multiple"_s) {
            line.multiple = true;
        } else if (name == u"no-reopen"_s || name.compare(u"nf"_s, Qt::CaseInsensitive) == 0) {
            line.noReopen = true;
        } else if (listed(kQtFlags, name)) {
            continue; // the application object's
        } else if (listed(kQtOptionsWithValue, name)) {
            // Steps over the option's value, or it would be opened as a file. With "-style fusion
            // a.html", i goes from 0 to 1 here and the loop moves it on to 2, the file. The value
            // itself is not looked at; only its absence, when the option is the last argument, is
            // an error.
            if (++i >= arguments.size()) {
                line.action = CommandLine::Action::Error;
                line.error = u"option '%1' needs a value"_s.arg(argument);
                return line;
            }
        } else {
            line.action = CommandLine::Action::Error;
            line.error = u"unknown option '%1'"_s.arg(argument);
            return line;
        }
    }
    return line;
}

QStringList CommandLine::Arguments() const
{
    QStringList out;
    if (multiple)
        out << u"/m"_s;
    if (noReopen)
        out << u"/nf"_s;
    // The "--" keeps a file whose full path is "/m" or "/nf" from being read back as a switch. One
    // file and `multiple` give "/m", "--", "/home/u/a.html"; without files there is no "--".
    if (!files.isEmpty())
        out << u"--"_s << files;
    return out;
}

QString UsageText(const QString &program)
{
    // The folder is cut off, so "/usr/bin/korvex" shows as "korvex"; a path without a file name
    // falls back to the fixed name.
    const QString name = QFileInfo(program).fileName().isEmpty() ? u"korvex"_s : QFileInfo(program).fileName();
    return uR"(Usage: %1 [OPTION]... [FILE]...
Korvex Professional 6, an editor for web pages and whole web sites.

Opens each FILE, in order: a page, a style sheet or a script as its kind of
document, a WebSite (.kws) as the WebSite (one is open at a time: the first
given), any other text file as text. A FILE that does not exist is reported.
Options may come before or after the files. When only one copy may run and one
is running, that copy opens the files. The documents of the last session come
back too when the preferences say so; the last FILE given stays in front.

  -m, --multiple     start a copy of its own even when only one copy may run
                     (the /m of older versions)
      --no-reopen    do not reopen the documents and the WebSite of the last
                     session (the /nf of older versions)
  -h, --help         show this help and end
      --version      show the version and end
  --                 what follows is a file, even when it begins with "-"

Automation (other programs driving Korvex over the session bus):
      --automation   start as the automation server the bus asks for
      --regserver    register Korvex with the session bus and end
      --unregserver  take that registration away and end

Qt's own options (-platform, -display, -style and the others) are taken too.

Settings are kept in $XDG_CONFIG_HOME/korvex6/registry.db and your files in
$XDG_DATA_HOME/korvex6/; KORVEX_HOME=FOLDER keeps both in FOLDER instead.
Help > Contents (F1) opens the help pages.
)"_s.arg(name);
}

QString VersionText()
{
    return u"Korvex Professional 6, version %1.%2\n"_s.arg(QStringView(ProductVersion), QStringView(ProductRevision));
}

} // namespace kv::app
