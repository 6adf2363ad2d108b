#include "core/desktopentries.h"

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
    return value.isEmpty() || !QDir::isAbsolutePath(value) ? fallback : value;
}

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
        if (c != u'\\' || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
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
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxDesktopFileSize)
        return groups;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    Group *current = nullptr;
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            current = &groups[trimmed.mid(1, trimmed.size() - 2)];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (current->find(key) == current->end()) // the first of a repeated key counts
            (*current)[key] = line.mid(eq + 1).trimmed();
    }
    return groups;
}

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

bool isTrue(const Group &g, const QString &key)
{
    const auto it = g.find(key);
    return it != g.end() && it->second == u"true"_s;
}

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
    e.id = id.isEmpty() ? QFileInfo(fileName).fileName() : id;
    e.fileName = fileName;
    e.hidden = isTrue(g, u"Hidden"_s);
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
    if (id.isEmpty() || !id.endsWith(u".desktop"_s) || id.contains(u'/') || id.startsWith(u'.'))
        return std::nullopt;
    for (const QString &folder : applicationFolders()) {
        // "vendor-app.desktop" may also be the file vendor/app.desktop.
        QStringList candidates{folder + u'/' + id};
        for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1))
            candidates << folder + u'/' + id.left(dash) + u'/' + id.mid(dash + 1);
        for (const QString &file : candidates) {
            if (!QFileInfo(file).isFile())
                continue;
            auto e = readDesktopEntry(file, id);
            if (!e || e->hidden)
                return std::nullopt;
            return e;
        }
    }
    return std::nullopt;
}

QList<DesktopEntry> allDesktopEntries()
{
    std::map<QString, QString> files; // id -> file, first folder wins
    for (const QString &folder : applicationFolders()) {
        QDirIterator it(folder, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        int seen = 0;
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
    QStringList types{mimeType};
    const QMimeType mt = QMimeDatabase().mimeTypeForName(mimeType);
    if (mt.isValid()) {
        if (mt.name() != mimeType)
            types << mt.name(); // an alias
        types << mt.allAncestors();
    }
    const QStringList lists = mimeappsFiles();
    std::vector<std::map<QString, Group>> parsed;
    for (const QString &f : lists)
        parsed.push_back(readGroups(f));
    std::optional<QList<DesktopEntry>> all; // read once, when a type has no listed application
    for (const QString &type : types) {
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
        if (!all)
            all = allDesktopEntries();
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
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuote) {
            if (c == u'"') {
                inQuote = false;
            } else if (c == u'\\' && i + 1 < exec.size()) {
                current.text += exec[++i];
            } else {
                current.text += c;
            }
        } else if (c == u' ' || c == u'\t') {
            if (inArg) {
                args << current;
                current = ExecArgument();
                inArg = false;
            }
        } else if (c == u'"') {
            inQuote = inArg = current.quoted = true;
        } else {
            current.text += c;
            inArg = true;
        }
    }
    if (ok)
        *ok = !inQuote;
    if (inQuote)
        return {};
    if (inArg)
        args << current;
    return args;
}

QStringList expandExec(const DesktopEntry &entry, const QStringList &files)
{
    bool split = false;
    const QList<ExecArgument> args = splitExec(entry.exec, &split);
    if (!split)
        return {};

    QStringList argv;
    bool usedFiles = false;
    for (const ExecArgument &a : args) {
        if (a.quoted) { // field codes are not expanded inside quotes
            argv << a.text;
            continue;
        }
        if (a.text == u"%F"_s || a.text == u"%U"_s) {
            argv << files;
            usedFiles = true;
            continue;
        }
        if (a.text == u"%i"_s)
            continue;
        QString out;
        bool keep = true;
        for (qsizetype i = 0; i < a.text.size(); ++i) {
            const QChar c = a.text[i];
            if (c != u'%' || i + 1 >= a.text.size()) {
                out += c;
                continue;
            }
            const QChar code = a.text[++i];
            switch (code.unicode()) {
            case '%': out += u'%'; break;
            case 'f':
            case 'u':
                usedFiles = true;
                if (files.isEmpty() && a.text.size() == 2)
                    keep = false;
                else if (!files.isEmpty())
                    out += files.first();
                break;
            case 'F':
            case 'U':
                usedFiles = true;
                out += files.join(u' ');
                break;
            case 'c': out += entry.name; break;
            case 'k': out += entry.fileName; break;
            default: break; // %i inside an argument and the deprecated codes vanish
            }
        }
        if (keep)
            argv << out;
    }
    if (!usedFiles)
        argv << files;
    return argv;
}

QString execProgramPath(const DesktopEntry &entry)
{
    const QStringList argv = expandExec(entry, {});
    if (argv.isEmpty() || argv.first().isEmpty())
        return QString();
    const QString program = argv.first();
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

} // namespace kv
