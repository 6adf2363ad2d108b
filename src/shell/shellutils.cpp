/*
 * Builds, splits and compares item identifier lists, formats text, and writes and reads link
 * files. The list functions lean on PidlItems, which stops at the first malformed count, and
 * PidlFromItems, which writes a fresh terminator, so a rebuilt list is well formed even when its
 * source was cut short. TPTPidlList pairs lists with data, and its binary search holds only while
 * the entries follow Compare. CreateShellLink escapes what readDesktopEntry and ResolveShellLink
 * later undo, so both ends must change together.
 */
#include "shell/shellutils.h"

#include "core/desktopentries.h"
#include "core/insidefolder.h"
#include "shell/shellnamespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

quint16 readCount(const char *p)
{
    // Each byte goes through quint8 first: where char is signed, 0x80 would otherwise widen to a
    // negative int and set the high bits. The bytes 0x80 0x01 give 0x0180, or 384.
    return static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8));
}

void appendItem(QByteArray &out, const QByteArray &item)
{
    // The stored count includes its own two bytes, so a 3-byte item starts with 05 00. Sixteen
    // bits leave room for 65533 item bytes.
    const int count = static_cast<int>(item.size()) + 2;
    out.append(static_cast<char>(count & 0xFF));
    out.append(static_cast<char>((count >> 8) & 0xFF));
    out.append(item);
}

} // namespace

QList<QByteArray> PidlItems(const Pidl &pidl)
{
    QList<QByteArray> items;
    qsizetype pos = 0;
    while (pos + 2 <= pidl.size()) {
        const quint16 count = readCount(pidl.constData() + pos);
        // A count below 2 is the terminator or cannot cover its own field; a count past the end
        // means a truncated list. Both end the walk and keep the items read so far. For 05 00 'F'
        // 'a' 'b' 00 00 the first item is Fab, pos becomes 5, and the zero count there stops.
        if (count < 2 || pos + count > pidl.size())
            break;
        if (count == 0)
            break;
        items.append(pidl.mid(pos + 2, count - 2));
        pos += count;
    }
    return items;
}

Pidl PidlFromItems(const QList<QByteArray> &items)
{
    Pidl out;
    for (const QByteArray &item : items)
        appendItem(out, item);
    out.append('\0');
    out.append('\0');
    return out;
}

Pidl EmptyPidl() { return QByteArray(2, '\0'); }

Pidl MakeItemPidl(char kind, const QByteArray &bytes) { return PidlFromItems({QByteArray(1, kind) + bytes}); }

int PidlSize(const Pidl &pidl)
{
    if (pidl.isNull() || pidl.isEmpty())
        return 0;
    int size = 2;
    for (const QByteArray &item : PidlItems(pidl))
        size += static_cast<int>(item.size()) + 2;
    return size;
}

Pidl CopyPidl(const Pidl &pidl) { return PidlFromItems(PidlItems(pidl)); }

// Joining items instead of raw bytes drops the terminator of first, which would otherwise end the
// result before second began. A null list adds nothing.
Pidl ConcatPidls(const Pidl &first, const Pidl &second) { return PidlFromItems(PidlItems(first) + PidlItems(second)); }

int PidlItemCount(const Pidl &pidl) { return static_cast<int>(PidlItems(pidl).size()); }

Pidl PidlLastItem(const Pidl &pidl)
{
    const QList<QByteArray> items = PidlItems(pidl);
    return items.isEmpty() ? EmptyPidl() : PidlFromItems({items.last()});
}

Pidl PidlParent(const Pidl &pidl)
{
    QList<QByteArray> items = PidlItems(pidl);
    if (!items.isEmpty())
        items.removeLast();
    return PidlFromItems(items);
}

int CompareNamesNatural(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a.at(i), cb = b.at(j);
        // Two digit runs are compared as whole numbers, so 9 comes before 10. Equal values step
        // over both runs even when their lengths differ, as in 7 and 007.
        if (ca.isDigit() && cb.isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare the runs as numbers without converting (they may be long): skip leading zeros,
            // then the longer run is larger, then digit by digit.
            qsizetype si = i, sj = j;
            // Stopping one short of the run's end keeps a last digit, so 000 is compared as 0 and
            // not as an empty run.
            while (si + 1 < ei && a.at(si) == u'0')
                ++si;
            while (sj + 1 < ej && b.at(sj) == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a.at(si + k) != b.at(sj + k))
                    return a.at(si + k) < b.at(sj + k) ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char16_t fa = ca.toCaseFolded().unicode(), fb = cb.toCaseFolded().unicode();
        if (fa != fb)
            return fa < fb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Reached when the names differ at most in case or leading zeros. The code units then decide,
    // so a07 comes before a7, and 0 is left for identical strings.
    const int exact = QString::compare(a, b, Qt::CaseSensitive);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

int ComparePidls(const Pidl &a, const Pidl &b)
{
    const bool nullA = a.isEmpty(), nullB = b.isEmpty();
    // A null list has no bytes while an empty one has its two-byte terminator. PidlItems gives no
    // items for either, so they have to be told apart before the split.
    if (nullA || nullB)
        return nullA && nullB ? 0 : -1;
    const QList<QByteArray> ia = PidlItems(a), ib = PidlItems(b);
    if (ia.isEmpty() || ib.isEmpty())
        return ia.isEmpty() && ib.isEmpty() ? 0 : -1;
    const qsizetype n = std::min(ia.size(), ib.size());
    for (qsizetype k = 0; k < n; ++k) {
        if (ia.at(k) == ib.at(k))
            continue;
        return ShellNamespace::CompareItems(ia.at(k), ib.at(k));
    }
    return ia.size() == ib.size() ? 0 : (ia.size() < ib.size() ? -1 : 1);
}

// ---- TPTIdListArray

TPTIdListArray::TPTIdListArray(const Pidl &source) : m_source(source), m_items(PidlItems(source)) {}

Pidl TPTIdListArray::GetParent(int levels) const
{
    // Zero levels gives the whole list rebuilt, and levels equal to Count() gives the empty list;
    // a null result means a null source or a level out of range.
    if (m_source.isEmpty() || levels > Count() || levels < 0)
        return Pidl();
    return PidlFromItems(m_items.mid(0, Count() - levels));
}

Pidl TPTIdListArray::GetItem(int index) const
{
    // An empty source has no upper bound: an index from 0 up gives the empty list. A null source
    // raises for every index.
    if (m_source.isEmpty() || index < 0 || (Count() > 0 && index >= Count()))
        throw EShellError(QStringLiteral("TPTIdListArray - index %1 out of range").arg(index));
    if (Count() == 0)
        return EmptyPidl();
    return PidlFromItems({m_items.at(index)});
}

// ---- TPTPidlList

int TPTPidlList::Compare(const Pidl &a, const Pidl &b) const
{
    if (ShellFolder)
        return ShellFolder(a, b);
    const int sa = PidlSize(a), sb = PidlSize(b);
    const int n = std::min(sa, sb);
    for (int i = 0; i < n; ++i) {
        const int d = static_cast<quint8>(a.at(i)) - static_cast<quint8>(b.at(i));
        if (d != 0)
            return d;
    }
    return sa - sb;
}

// Binary search, valid only while the entries are in Compare order. On a miss, index is where pidl
// would have to be inserted.
bool TPTPidlList::Find(const Pidl &pidl, int &index) const
{
    bool found = false;
    int low = 0, high = Count() - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = Compare(m_entries.at(mid).first, pidl);
        if (c < 0) {
            low = mid + 1;
        } else {
            // A match still moves high down, so with dupAccept the search goes on to the first of
            // several equal entries: for b in a b b c, mid 1 matches, mid 0 is smaller, and index
            // ends at 1. Otherwise low = mid ends the loop on the match.
            high = mid - 1;
            if (c == 0) {
                found = true;
                if (Duplicates != dupAccept)
                    low = mid;
            }
        }
    }
    index = low;
    return found;
}

int TPTPidlList::AddObject(const Pidl &pidl, quintptr data)
{
    int index = Count();
    // Duplicates is consulted only in a sorted list; an unsorted one appends. dupIgnore returns
    // the entry already there with its old data, and dupAccept puts the new entry before its
    // equals.
    if (m_sorted) {
        if (Find(pidl, index)) {
            if (Duplicates == dupIgnore)
                return index;
            if (Duplicates == dupError)
                throw EShellError(QStringLiteral("TPTPidlList: Duplicate PIDL"));
        }
    }
    Insert(index, pidl, data);
    return index;
}

// No order is checked here: in a sorted list the index must be the one Find gives, or later
// searches can miss entries.
void TPTPidlList::Insert(int index, const Pidl &pidl, quintptr data) { m_entries.insert(index, {pidl, data}); }

int TPTPidlList::IndexOf(const Pidl &pidl) const
{
    if (m_sorted) {
        int index = 0;
        return Find(pidl, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(m_entries.at(i).first, pidl) == 0)
            return i;
    return -1;
}

void TPTPidlList::Delete(int index) { m_entries.removeAt(index); }

void TPTPidlList::SetSorted(bool sorted)
{
    // Sorts only on the change from unsorted to sorted; after replacing ShellFolder on a sorted
    // list, call Sort().
    if (sorted && !m_sorted)
        Sort();
    m_sorted = sorted;
}

void TPTPidlList::Sort()
{
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [this](const auto &x, const auto &y) { return Compare(x.first, y.first) < 0; });
}

// ---- text helpers

QString FormatStrPos(const QString &format, const QStringList &strings)
{
    if (format.isEmpty())
        return QString();
    if (strings.size() > 50)
        throw EShellError(QStringLiteral("FormatStrPos: Too many substitution strings"));
    QString out;
    out.reserve(format.size() + 64);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar next = format.at(i + 1);
        if (next.isDigit() && next != u'0') {
            // A second digit is taken whenever there is one, so %12 means string 12 and not string
            // 1 followed by a 2. A number beyond the list adds nothing. Inserted strings are not
            // scanned for further percent signs.
            int n = next.digitValue();
            qsizetype j = i + 2;
            if (j < format.size() && format.at(j).isDigit()) {
                n = n * 10 + format.at(j).digitValue();
                ++j;
            }
            if (n <= strings.size())
                out += strings.at(n - 1);
            i = j - 1;
        } else if (next == u'n') {
            out += u'\n';
            ++i;
        } else if (next == u'%' || next == u'!' || next == u'.') {
            out += next;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString IncludeTrailingChar(const QString &text, QChar c)
{
    if (text.isEmpty() || text.endsWith(c))
        return text;
    return text + c;
}

QString SysErrorMessage(int error) { return QString::fromStdString(std::generic_category().message(error)); }

// ---- links

bool IsLinkFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || path.endsWith(QLatin1String(".desktop"));
}

namespace {

QString desktopEscape(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        // A reader trims the blanks around a value: the first and the last are written as "\s".
        case u' ': out += i == 0 || i + 1 == value.size() ? QLatin1String("\\s") : QLatin1String(" "); break;
        default: out += c;
        }
    }
    return out;
}

// The string escapes of a value (\s \n \t \r \\); any other backslash stays, for the quoting of
// an Exec value (\" inside double quotes) to read.
QString desktopUnescape(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'\\' && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            if (n != u'n' && n != u't' && n != u'r' && n != u's' && n != u'\\')
                out += u'\\';
            out += n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n == u'r' ? QChar(u'\r')
                 : n == u's' ? QChar(u' ') : n;
        } else {
            out += value.at(i);
        }
    }
    return out;
}

// The text without the ASCII blanks (space, tab, line ends) around it; other white space is part
// of a value.
// A .desktop link is a few lines; a file far bigger than this is not one.
constexpr qint64 kMostLinkFileBytes = 1 << 20;

QString trimmedBlanks(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    qsizetype from = 0, to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from).toString();
}

// The [Desktop Entry] group of a .desktop file as key → value.
QHash<QString, QString> readDesktopEntry(const QString &file, bool *ok)
{
    QHash<QString, QString> entry;
    // A link found in a folder comes from outside: opened without blocking, a regular file only, and
    // read only when it is no bigger than a link file can be (a bigger one holds no entry).
    const TOpenedFile f = OpenRegularFile(file);
    QByteArray bytes;
    *ok = f.IsOpen();
    // A file that opened but is too big or fails to read leaves ok true with an empty entry, which
    // ResolveShellLink reports as EINVAL and not ENOENT.
    if (!*ok || f.Size() > kMostLinkFileBytes || !f.ReadAll(bytes))
        return entry;
    bool inGroup = false;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = trimmedBlanks(QString::fromUtf8(raw));
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other header turns the group off, so keys of later groups cannot replace those
            // of this one.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // The first = splits the line, so a value may hold more of them; a line without a key is
        // skipped. Trimming before unescaping lets a blank written as \s survive. A repeated key
        // takes its last value.
        if (inGroup && eq > 0)
            entry.insert(trimmedBlanks(QStringView(line).left(eq)),
                         desktopUnescape(trimmedBlanks(QStringView(line).mid(eq + 1))));
    }
    return entry;
}

} // namespace

int CreateShellLink(const QString &linkFile, const TLinkData &data)
{
    const QFileInfo target(data.PathName);
    const bool program = target.isFile() && target.isExecutable();
    QString text = QStringLiteral("[Desktop Entry]\nVersion=1.0\n");
    text += QStringLiteral("Type=%1\n").arg(program ? QStringLiteral("Application") : QStringLiteral("Link"));
    text += QStringLiteral("Name=%1\n").arg(desktopEscape(target.fileName().isEmpty() ? data.PathName : target.fileName()));
    if (program) {
        // The program in double quotes, where a backslash goes before " ` $ and \ .
        QString exec = QStringLiteral("\"");
        for (const QChar c : data.PathName) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                exec += u'\\';
            exec += c;
        }
        exec += u'"';
        if (data.Options & 0x02)
            exec += QLatin1Char(' ') + data.Arguments;
        // The second layer of escaping: /opt/a$b became "/opt/a\$b" above, and desktopEscape now
        // doubles that backslash. Reading undoes the layers in reverse, desktopUnescape first and
        // then kv::splitExec.
        text += QStringLiteral("Exec=%1\n").arg(desktopEscape(exec));
    } else {
        text += QStringLiteral("URL=%1\n").arg(QString::fromUtf8(QUrl::fromLocalFile(data.PathName).toEncoded()));
        if (data.Options & 0x02)
            text += QStringLiteral("X-Korvex-Arguments=%1\n").arg(desktopEscape(data.Arguments));
    }
    if (data.Options & 0x01)
        text += QStringLiteral("Comment=%1\n").arg(desktopEscape(data.Description));
    if (data.Options & 0x04)
        text += QStringLiteral("Icon=%1\n").arg(desktopEscape(data.IconLocation));
    if (data.Options & 0x08)
        text += QStringLiteral("%1=%2\n").arg(program ? QStringLiteral("Path") : QStringLiteral("X-Korvex-Path"),
                                              desktopEscape(data.WorkingDirectory));
    // QSaveFile writes to a temporary file and replaces linkFile in commit(), so a failure leaves
    // an existing link as it was. A failed write also makes commit() fail, so that one check
    // covers both.
    QSaveFile file(linkFile);
    if (!file.open(QIODevice::WriteOnly))
        return EACCES;
    file.write(text.toUtf8());
    if (!file.commit())
        return EIO;
    QFile::setPermissions(linkFile, QFile::permissions(linkFile) | QFile::ExeOwner);
    return 0;
}

int CreateShortcutFile(const QString &linkFile, const QString &target)
{
    TLinkData data;
    data.PathName = target;
    data.Description = target;
    data.WorkingDirectory = QFileInfo(target).absolutePath();
    // Marks Description and WorkingDirectory as set; CreateShellLink skips an optional field whose
    // bit is off.
    data.Options = 0x01 | 0x08;
    return CreateShellLink(linkFile, data);
}

int ResolveShellLink(const QString &linkFile, TLinkData &data, bool fillIdList)
{
    const QFileInfo info(linkFile);
    // A symbolic link is resolved without reading any content, so one pointing to a .desktop file
    // yields that file's path. Description, Arguments and the icon fields keep what the caller
    // passed in.
    if (info.isSymLink()) {
        data.PathName = info.symLinkTarget();
        data.WorkingDirectory = QFileInfo(data.PathName).absolutePath();
    } else {
        bool ok = false;
        const QHash<QString, QString> entry = readDesktopEntry(linkFile, &ok);
        if (!ok)
            return ENOENT;
        // Like the return above, this comes before data is touched, so a failed call leaves the
        // caller's values alone.
        if (!entry.contains(QStringLiteral("Type")))
            return EINVAL;
        if (entry.value(QStringLiteral("Type")) == QLatin1String("Link")) {
            const QUrl url = QUrl::fromEncoded(entry.value(QStringLiteral("URL")).toUtf8());
            data.PathName = url.isLocalFile() ? url.toLocalFile() : url.toString();
            data.Arguments = entry.value(QStringLiteral("X-Korvex-Arguments"));
        } else {
            // The program is the first word of the command line, its quoting undone; the
            // arguments stay as written, for the caller to split and expand (a quote left open
            // names no program and leaves the whole line there, for the caller to report).
            const QString exec = entry.value(QStringLiteral("Exec")).trimmed();
            const QList<kv::ExecArgument> words = kv::splitExec(exec);
            data.PathName = words.isEmpty() ? QString() : words.first().text;
            data.Arguments = exec.mid(words.isEmpty() ? 0 : words.first().end).trimmed();
        }
        data.Description = entry.value(QStringLiteral("Comment"));
        data.IconLocation = entry.value(QStringLiteral("Icon"));
        data.IconIndex = 0;
        data.WorkingDirectory = entry.value(QStringLiteral("Path"), entry.value(QStringLiteral("X-Korvex-Path")));
    }
    data.ShowCmd = 1;
    data.HotKey = 0;
    // Sets all six option bits, also for fields that came back empty. ShowCmd and HotKey get fixed
    // values because neither kind of link supplies them here.
    data.Options = 0x3F;
    data.IdList = fillIdList ? ShellNamespace::PathToPidl(data.PathName) : Pidl();
    return 0;
}
