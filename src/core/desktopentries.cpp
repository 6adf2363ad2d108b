/*
 * Turns desktop files and mimeapps.list files into entries, picks the entry that handles a MIME
 * type, and builds the argument list an entry's Exec value stands for. Both kinds of file go
 * through one group reader, which leaves values raw until they are looked up. Folder lists are
 * rebuilt from the environment on each call, most important first, and the lookups rely on that
 * order. For launching, a line is split into words that remember their quoting before a code
 * reader, passed in as a function, fills in the codes. The arguments and their from-code flags are
 * parallel lists, so adding to one means adding to the other.
 */
#include "core/desktopentries.h"

#include "core/insidefolder.h"
#include "platform/localname.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

#include <map>

using namespace Qt::Literals::StringLiterals;

namespace kv {
namespace {

// Lines longer than this, and files larger than this, are not desktop files.
constexpr qint64 MaxDesktopFileSize = 1 << 20;

QString homeFolder()
{
    return qEnvironmentVariable("HOME", QDir::homePath());
}

QString envFolder(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    // A relative path counts as unset, so the variable can not make a lookup depend on the working
    // folder.
    return value.isEmpty() || !QDir::isAbsolutePath(value) ? fallback : value;
}

// "/a:b::/c" gives /a and /c: empty and relative parts are dropped, and the fallback is used only
// when no part is left.
QStringList envFolders(const char *name, const QStringList &fallback)
{
    QStringList result;
    for (const QString &folder : qEnvironmentVariable(name).split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            result << folder;
    }
    return result.isEmpty() ? fallback : result;
}

// The string-value escapes of the desktop entry format: \s \n \t \r \\ .
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash that ends the value has no partner and stays as text.
        if (c != u'\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        // Both characters are consumed together, so an escaped backslash followed by "n" gives a
        // backslash and an "n", not a line break.
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        // An unknown escape keeps its backslash, so \" in an Exec value reaches splitExec intact.
        default: out += c; out += n; break;
        }
    }
    return out;
}

// The key=value lines of one group of an INI-like file (desktop files, mimeapps.list).
using Group = std::map<QString, QString>;
std::map<QString, Group> readGroups(const QString &fileName)
{
    std::map<QString, Group> groups;
    // Opened without blocking (a pipe among the tools is never waited on), a regular file only.
    const TOpenedFile file = OpenRegularFile(fileName);
    QByteArray bytes;
    // The size is tested before the read, so an oversized file is not loaded. Callers see a failed
    // read as a file without groups.
    if (!file.IsOpen() || file.Size() > MaxDesktopFileSize || !file.ReadAll(bytes))
        return groups;
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    Group *current = nullptr;
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            // A std::map keeps its elements in place, so the pointer stays valid while other
            // groups are added. A repeated header goes on with the group it named before.
            current = &groups[trimmed.mid(1, trimmed.size() - 2)];
            continue;
        }
        // Only the first "=" divides the line: "Exec=env A=1 app" has the key Exec and the value
        // "env A=1 app". Lines before the first group header are dropped.
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (current->find(key) == current->end()) // the first of a repeated key counts
            (*current)[key] = line.mid(eq + 1).trimmed();
    }
    return groups;
}

// Empty and blank items are dropped, so "text/html; ;image/png;" gives two items.
QStringList listValue(const QString &value)
{
    QStringList items;
    for (const QString &item : value.split(u';', Qt::SkipEmptyParts)) {
        const QString t = item.trimmed();
        if (!t.isEmpty())
            items << t;
    }
    return items;
}

// Only the exact word "true" counts; "True", "1" and a missing key are all false.
bool isTrue(const Group &g, const QString &key)
{
    const auto it = g.find(key);
    return it != g.end() && it->second == u"true"_s;
}

// A missing key and an empty value look the same to the caller.
QString value(const Group &g, const QString &key)
{
    const auto it = g.find(key);
    return it == g.end() ? QString() : unescapeValue(it->second);
}

// The mimeapps.list files in the order the freedesktop MIME application rules give them.
QStringList mimeappsFiles()
{
    QStringList desktops;
    for (const QString &d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << d.toLower();
    QStringList folders;
    folders << envFolder("XDG_CONFIG_HOME", homeFolder() + u"/.config"_s);
    folders << envFolders("XDG_CONFIG_DIRS", {u"/etc/xdg"_s});
    folders << applicationFolders();
    QStringList files;
    // With XDG_CURRENT_DESKTOP set to "A:B", each folder gives a-mimeapps.list, b-mimeapps.list
    // and mimeapps.list, in that order, before the next folder has its turn.
    for (const QString &folder : folders) {
        for (const QString &d : desktops)
            files << folder + u'/' + d + u"-mimeapps.list"_s;
        files << folder + u"/mimeapps.list"_s;
    }
    return files;
}

} // namespace

QStringList applicationFolders()
{
    QStringList folders;
    folders << envFolder("XDG_DATA_HOME", homeFolder() + u"/.local/share"_s) + u"/applications"_s;
    for (const QString &d : envFolders("XDG_DATA_DIRS", {u"/usr/local/share"_s, u"/usr/share"_s}))
        folders << d + u"/applications"_s;
    // The first of two equal folders stays, so the order of importance is kept.
    folders.removeDuplicates();
    return folders;
}

std::optional<DesktopEntry> readDesktopEntry(const QString &fileName, const QString &id)
{
    const auto groups = readGroups(fileName);
    const auto it = groups.find(u"Desktop Entry"_s);
    if (it == groups.end())
        return std::nullopt;
    const Group &g = it->second;
    DesktopEntry e;
    // Without an id the bare file name serves, which leaves out any subfolder the full id would
    // carry.
    e.id = id.isEmpty() ? QFileInfo(fileName).fileName() : id;
    e.fileName = fileName;
    e.hidden = isTrue(g, u"Hidden"_s);
    // A Hidden entry is returned whatever its Type, so callers must test the flag themselves, as
    // both lookups below do.
    if (!e.hidden && value(g, u"Type"_s) != u"Application"_s)
        return std::nullopt;
    e.name = value(g, u"Name"_s);
    e.exec = value(g, u"Exec"_s);
    e.tryExec = value(g, u"TryExec"_s);
    e.icon = value(g, u"Icon"_s);
    e.path = value(g, u"Path"_s);
    e.mimeTypes = listValue(value(g, u"MimeType"_s));
    e.noDisplay = isTrue(g, u"NoDisplay"_s);
    return e;
}

std::optional<DesktopEntry> findDesktopEntry(const QString &id)
{
    // An id is a plain file name; a slash or a leading dot would let it act as a path.
    if (id.isEmpty() || !id.endsWith(u".desktop"_s) || id.contains(u'/') || id.startsWith(u'.'))
        return std::nullopt;
    for (const QString &folder : applicationFolders()) {
        // "vendor-app.desktop" may also be the file vendor/app.desktop.
        QStringList candidates{folder + u'/' + id};
        // Each candidate turns one dash into a slash: "a-b-c.desktop" is also tried as
        // a/b-c.desktop and a-b/c.desktop.
        for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1))
            candidates << folder + u'/' + id.left(dash) + u'/' + id.mid(dash + 1);
        for (const QString &file : candidates) {
            if (!QFileInfo(file).isFile())
                continue;
            auto e = readDesktopEntry(file, id);
            // The first file found decides, even when it is unusable. A Hidden copy in the user's
            // folder therefore masks the entry of the same id in the system folders.
            if (!e || e->hidden)
                return std::nullopt;
            return e;
        }
    }
    return std::nullopt;
}

QList<DesktopEntry> allDesktopEntries()
{
    // emplace leaves an existing id alone, which gives earlier folders precedence. Hidden entries
    // are dropped only after the winner of each id is known; otherwise a deleted entry would come
    // back from a later folder.
    std::map<QString, QString> files; // id -> file, first folder wins
    for (const QString &folder : applicationFolders()) {
        QDirIterator it(folder, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        int seen = 0;
        // Bounds the walk of a huge tree: at most 19999 files are taken from each folder, as the
        // count starts again for the next one.
        while (it.hasNext() && ++seen < 20000) {
            const QString file = it.next();
            QString id = QDir(folder).relativeFilePath(file);
            if (id.startsWith(u"../"_s))
                continue;
            id.replace(u'/', u'-');
            files.emplace(id, file);
        }
    }
    QList<DesktopEntry> entries;
    for (const auto &[id, file] : files) {
        auto e = readDesktopEntry(file, id);
        if (e && !e->hidden)
            entries << *e;
    }
    return entries;
}

std::optional<DesktopEntry> defaultApplicationFor(const QString &mimeType)
{
    // The order is the search order: the type as given, its canonical name, then its ancestors. A
    // general text/plain editor is considered for a more special text type only after all sources
    // failed for that type itself.
    QStringList types{mimeType};
    const QMimeType mt = QMimeDatabase().mimeTypeForName(mimeType);
    if (mt.isValid()) {
        if (mt.name() != mimeType)
            types << mt.name(); // an alias
        types << mt.allAncestors();
    }
    const QStringList lists = mimeappsFiles();
    // Parsed once up front, since the loops below go through the same files again for each type.
    std::vector<std::map<QString, Group>> parsed;
    for (const QString &f : lists)
        parsed.push_back(readGroups(f));
    std::optional<QList<DesktopEntry>> all; // read once, when a type has no listed application
    for (const QString &type : types) {
        // Removals are gathered from all files before the second pass uses them, so one in a late
        // file also cancels an addition in an early file. Defaults are not tested against the set.
        QSet<QString> removed;
        // Defaults first, in the order of the files.
        for (const auto &groups : parsed) {
            if (auto r = groups.find(u"Removed Associations"_s); r != groups.end())
                for (const QString &id : listValue(value(r->second, type)))
                    removed.insert(id);
            const auto d = groups.find(u"Default Applications"_s);
            if (d == groups.end())
                continue;
            for (const QString &id : listValue(value(d->second, type))) {
                // A listed id without a usable entry is passed over and the next one is tried.
                if (auto e = findDesktopEntry(id))
                    return e;
            }
        }
        for (const auto &groups : parsed) {
            const auto a = groups.find(u"Added Associations"_s);
            if (a == groups.end())
                continue;
            for (const QString &id : listValue(value(a->second, type))) {
                if (removed.contains(id))
                    continue;
                if (auto e = findDesktopEntry(id))
                    return e;
            }
        }
        // This reads every desktop file, so it waits until the lists have given nothing, and the
        // result is kept for the remaining types.
        if (!all)
            all = allDesktopEntries();
        // The entries are in id order, so among several that claim the type the lowest id wins.
        for (const DesktopEntry &e : *all) {
            if (e.mimeTypes.contains(type) && !removed.contains(e.id))
                return e;
        }
    }
    return std::nullopt;
}

QList<ExecArgument> splitExec(const QString &exec, bool *ok)
{
    QList<ExecArgument> args;
    ExecArgument current;
    bool inArg = false, inQuote = false;
    int quotedParts = 0;
    bool plainText = false; // a character outside quotes
    qsizetype i = 0;
    const auto finish = [&] {
        // "a" in quotes is quoted whole; "a"b is not, because of the plain b, nor is "a""b", which
        // has two quoted parts.
        current.quotedWhole = quotedParts == 1 && !plainText;
        // The index stands on the blank after the argument, or at the line's length for the last
        // one.
        current.end = i;
        args << current;
        current = ExecArgument();
        inArg = plainText = false;
        quotedParts = 0;
    };
    for (; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuote) {
            if (c == u'"') {
                inQuote = false;
            } else if (c == u'\\' && i + 1 < exec.size()) {
                // The escaped character is taken before it can be tested, so \" does not close the
                // quote. Outside quotes a backslash is an ordinary character.
                current.text += exec[++i];
            } else {
                current.text += c;
            }
        } else if (c == u' ' || c == u'\t') {
            if (inArg)
                finish();
        } else if (c == u'"') {
            // The quote itself starts an argument, so "" gives an empty argument instead of none.
            inQuote = inArg = current.quoted = true;
            ++quotedParts;
        } else {
            current.text += c;
            inArg = plainText = true;
        }
    }
    if (ok)
        *ok = !inQuote;
    if (inQuote)
        return {};
    if (inArg)
        finish();
    return args;
}

ExecExpansion expandExecLine(const QString &line, const ExecCodeReader &codes)
{
    ExecExpansion result;
    bool split = false;
    const QList<ExecArgument> words = splitExec(line, &split);
    if (!split) {
        result.quoteOpen = true;
        return result;
    }
    // Splitting is already done here, so blanks in an inserted value never make new words:
    // --file=%f with "/a b" stays the one argument "--file=/a b".
    for (const ExecArgument &word : words) {
        const QString &text = word.text;
        QString expanded;
        bool onlyCodes = true, gaveText = false;
        int found = 0;
        ExecCodeValue whole; // the code that is the whole word
        for (qsizetype i = 0; i < text.size();) {
            ExecCodeValue value;
            const qsizetype length = codes(text, i, value);
            // Characters that start no code are copied, and they make the word a mixed one.
            if (length <= 0) {
                expanded += text[i++];
                onlyCodes = false;
                continue;
            }
            const bool alone = length == text.size();
            // "--file=%f" in quotes is refused, while "%f" in quotes passes as a whole word and
            // "100%%" passes because %% gives no text. A fresh result is returned so that
            // arguments gathered from earlier words are not handed on.
            if (value.givesText && word.quoted && !(alone && word.quotedWhole)) {
                ExecExpansion refused;
                refused.refusedArgument = text;
                refused.refusedCode = text.mid(i, length);
                return refused;
            }
            if (alone)
                whole = value;
            ++found;
            expanded += value.inWord;
            gaveText = gaveText || value.givesText;
            result.placesFiles = result.placesFiles || value.placesFiles;
            i += length;
        }
        // The word becomes as many arguments as the code has values: %F with two files gives two,
        // %f without files gives none.
        if (found == 1 && onlyCodes) {
            for (const QString &v : std::as_const(whole.alone)) {
                result.arguments << v;
                result.fromCode << whole.givesText;
            }
            continue;
        }
        // A literal "" has no codes, so it is not dropped here and stays an empty argument.
        if (found > 0 && onlyCodes && expanded.isEmpty())
            continue; // only codes, and they gave nothing
        result.arguments << expanded;
        result.fromCode << gaveText;
    }
    return result;
}

ExecCodeReader fieldCodeReader(const FieldCodeValues &values)
{
    // An empty value gives no argument at all, rather than an empty one.
    const auto some = [](const QString &v) { return v.isEmpty() ? QStringList() : QStringList{v}; };
    // The values are captured by copy, so the reader can outlive the object it was made from.
    return [values, some](const QString &word, qsizetype at, ExecCodeValue &value) -> qsizetype {
        // A percent sign at the end of a word starts no code and is kept as text.
        if (word[at] != u'%' || at + 1 >= word.size())
            return 0;
        switch (word[at + 1].unicode()) {
        case '%':
            value.alone = {u"%"_s};
            value.inWord = u"%"_s;
            value.givesText = false;
            break;
        case 'f':
        case 'u': {
            const QStringList &list = word[at + 1] == u'f' ? values.files : values.addresses;
            // Without files a lone %f vanishes, but --file=%f still becomes "--file=", since
            // value(0) of an empty list is an empty string.
            value.alone = list.mid(0, 1);
            value.inWord = list.value(0);
            value.placesFiles = true;
            break;
        }
        case 'F':
        case 'U': {
            const QStringList &list = word[at + 1] == u'F' ? values.files : values.addresses;
            value.alone = list;
            value.inWord = list.join(u' ');
            value.placesFiles = true;
            break;
        }
        case 'c':
            value.alone = some(values.name);
            value.inWord = values.name;
            break;
        case 'k':
            value.alone = some(values.entryFile);
            value.inWord = values.entryFile;
            break;
        case 'i':
            // Two words, or none; nothing inside a longer word.
            if (!values.icon.isEmpty())
                value.alone = {u"--icon"_s, values.icon};
            break;
        default:
            value.givesText = false; // the deprecated codes and unknown ones
            break;
        }
        return 2;
    };
}

qsizetype shellCommandArgument(const QString &program, const QStringList &arguments)
{
    static const QStringList shells{u"sh"_s,   u"bash"_s, u"dash"_s, u"ash"_s,  u"zsh"_s,  u"ksh"_s, u"ksh93"_s,
                                    u"mksh"_s, u"pdksh"_s, u"posh"_s, u"yash"_s, u"fish"_s, u"csh"_s, u"tcsh"_s};
    QString name = QFileInfo(program).fileName();
    qsizetype i = 0;
    if (name == u"busybox"_s || name == u"toybox"_s) // "busybox sh -c ..."
        name = arguments.value(i++);
    if (!shells.contains(name))
        return -1;
    bool commands = false;
    for (; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == u"--"_s || a == u"-"_s) {
            ++i; // what follows is the first operand
            break;
        }
        // Long options are handled before the search for "c", so the letter in "--norc" does not
        // count as -c.
        if (a.startsWith(u"--"_s)) {
            if (a == u"--rcfile"_s || a == u"--init-file"_s)
                ++i; // takes the next word
            continue;
        }
        if (a.size() > 1 && (a.startsWith(u'-') || a.startsWith(u'+'))) {
            commands = commands || a.contains(u'c');
            if (a.endsWith(u'o') || a.endsWith(u'O'))
                ++i; // "-o pipefail": the option's name follows
            continue;
        }
        break;
    }
    // For "bash -o pipefail -c cmd" the arguments after the program are numbered from 0: pipefail
    // is skipped as the name for -o, -c sets the flag, and the result is 3. "sh script.sh" gives
    // -1, as does "sh -c" with nothing after it.
    return commands && i < arguments.size() ? i : -1;
}

QStringList expandExec(const DesktopEntry &entry, const QStringList &files)
{
    // A name that may stand for another file (one that is not UTF-8, as Qt read it) is never handed on.
    for (const QString &file : files)
        if (NameMayBeAnotherFile(file))
            return {};
    // The files are given as the caller has them (paths or addresses), for %u and %U too.
    ExecExpansion line = expandExecLine(entry.exec, fieldCodeReader({files, files, entry.name, entry.fileName, entry.icon}));
    if (!line.ok())
        return {};
    // The flag is set by the code's presence, not by its values, so a line with %f that was given
    // no files gets nothing appended.
    if (!line.placesFiles) {
        line.arguments << files;
        for (qsizetype i = 0; i < files.size(); ++i)
            line.fromCode << true;
    }
    // A file's name is never a shell's commands.
    if (!line.arguments.isEmpty()) {
        // The program is left out of the list passed on, so the returned index is one short of the
        // position in line.arguments. For "sh -c %f" it is 1, and fromCode at 2 is true, so the
        // line is refused. Files appended after a bare "sh -c" are caught the same way, because
        // this test comes after the appending.
        const qsizetype commands = shellCommandArgument(line.arguments.first(), line.arguments.mid(1));
        if (commands >= 0 && line.fromCode.value(commands + 1))
            return {};
    }
    return line.arguments;
}

QString execProgramPath(const DesktopEntry &entry)
{
    // Expanding without files makes the words that are only file codes vanish. A line that
    // expandExec refuses has no program here either.
    const QStringList argv = expandExec(entry, {});
    if (argv.isEmpty() || argv.first().isEmpty())
        return QString();
    const QString program = argv.first();
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    // A bare name is searched on PATH, and an empty string comes back when nothing is found.
    return QStandardPaths::findExecutable(program);
}

} // namespace kv
