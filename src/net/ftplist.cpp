/*
 * Reads the text an FTP server sends: whole lines become strings, listing lines become names,
 * kinds, sizes and dates, and listing dates become QDateTime values. Each server family has a rule
 * that picks its fields by their position among blank-separated words, counted from 0. Only the
 * two-line VMS entries need state, kept in the parser between calls, so the lines of a listing
 * must be passed in order. A parsed name is still raw server text; the name check at the end
 * decides whether it may be used in a path or a command.
 */
#include "net/ftplist.h"

#include "core/ascii.h"
#include "platform/localname.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Only runs of blanks shrink; tabs stay, and a leading run leaves one blank, so word 0 of an
// indented line is empty.
QString Collapsed(const QString &line)
{
    QString s;
    s.reserve(line.size());
    for (QChar c : line) {
        if (c == u' ' && !s.isEmpty() && s.back() == u' ')
            continue;
        s.append(c);
    }
    return s;
}

// The result is 1 to 12, and 0 for no month, so callers use it as a condition too. Just the first
// three letters count: "January" gives 1 as well, which is why callers also check that the word
// has exactly three.
int MonthOf(const QString &text)
{
    static const char *const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString t = text.left(3).toLower();
    for (int i = 0; i < 12; ++i)
        if (t == QLatin1String(months[i]))
            return i + 1;
    return 0;
}

// Two-digit years pivot at 70: 70..99 are 1970..1999, 00..69 are 2000..2069.
int FullYear(const QString &text)
{
    bool ok = false;
    const int y = text.toInt(&ok);
    if (!ok || y < 0)
        return -1;
    // The length of the text decides, not its value: "99" becomes 1999 and "05" becomes 2005,
    // while "2019" is taken as it stands.
    if (text.size() <= 2)
        return y >= 70 ? 1900 + y : 2000 + y;
    return y;
}

} // namespace

// A word counts only when a blank follows it, so the last word of a line reads as empty: in "a b
// c", word 1 is "b" and word 2 is "". The VMS rule relies on this to notice a name that stands
// alone on its line.
QString ListingWord(const QString &line, int n)
{
    const QString s = Collapsed(line);
    qsizetype pos = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype blank = s.indexOf(u' ', pos);
        if (blank < 0)
            return QString();
        pos = blank + 1;
    }
    const qsizetype end = s.indexOf(u' ', pos);
    if (end < 0)
        return QString();
    return s.mid(pos, end - pos);
}

// Drops n words from the front and gives what is left, inner blanks included. For "01-02-99
// 10:00AM <DIR> my files" and 3 the result is "my files". When the words run out early, the last
// one is what stays.
QString ListingRestAfter(const QString &line, int n)
{
    QString s = line;
    if (const qsizetype arrow = s.indexOf(u"->"); arrow >= 0)
        s.truncate(arrow);
    s = kv::ascii::trimmedControls(s).toString();
    for (int i = 0; i < n; ++i) {
        const qsizetype blank = s.indexOf(u' ');
        if (blank < 0)
            break;
        s = kv::ascii::trimmedControls(QStringView(s).sliced(blank + 1)).toString();
    }
    return kv::ascii::trimmedControls(s).toString();
}

QString ListingNameAfter(const QString &line, int n, bool isLink)
{
    // Fields are separated by runs of blanks; the name starts after the single blank that follows
    // field n - 1 and runs to the end of the line, so blanks at either end of a name stay.
    qsizetype pos = 0;
    const qsizetype size = line.size();
    for (int i = 0; i < n; ++i) {
        while (pos < size && line[pos] == u' ')
            ++pos;
        while (pos < size && line[pos] != u' ')
            ++pos;
    }
    // Skips just the one separating blank; further blanks belong to the name. On a line with too
    // few fields pos is already at the end and the name comes out empty, which IsSafeListingName
    // refuses.
    if (pos < size)
        ++pos;
    QString name = line.mid(pos);
    // Only a link's entry carries its target after " -> ".
    if (isLink) {
        if (const qsizetype arrow = name.indexOf(u" -> "); arrow >= 0)
            name.truncate(arrow);
    }
    return name;
}

bool TFtpListParser::ParseListingLine(FTPServerType serverType, const QString &line, int &kind, QString &group,
                                      QString &owner, QString &permissions, QString &date, QString &size,
                                      QString &name)
{
    kind = ftpkNone;
    enum { None, Unix, Nt, Vms, Vm, Vmvps } rule = None;
    switch (serverType) {
    case ftpstDefault:
    case ftpstUNIX:
    case ftpstULTRIX:
    case ftpstU5000:
    case ftpstSINTFTPD: rule = Unix; break;
    case ftpstNT:
        // An NT server may list in the UNIX layout; these two words in the line are taken as the
        // sign of it.
        rule = line.contains(u"group") || line.contains(u"owner") ? Unix : Nt;
        break;
    case ftpstVmsMultinet:
    case ftpstVmsUcx: rule = Vms; break;
    case ftpstVM: rule = Vm; break;
    case ftpstVMVPS: rule = Vmvps; break;
    default: rule = None; break;
    }

    switch (rule) {
    case None: return false;
    case Unix: {
        if (line.isEmpty())
            return false;
        // The first character gives the kind and also filters: a summary such as "total 12" starts
        // with none of the known letters and is no entry.
        const QChar first = line[0];
        int k = ftpkNone;
        if (first == u'-' || first == u'f')
            k = ftpkFile;
        else if (first == u'd')
            k = ftpkDirectory;
        else if (first == u'l')
            k = ftpkLink;
        else
            return false;
        // A second word in brackets means a layout without the column between permissions and
        // owner, so every later field sits one place further left and the name follows 7 words
        // instead of 8.
        if (ListingWord(line, 1).startsWith(u'[')) {
            name = ListingNameAfter(line, 7, k == ftpkLink);
            permissions = ListingWord(line, 0);
            owner = ListingWord(line, 1);
            group = ListingWord(line, 2);
            size = ListingWord(line, 3);
            date = ListingWord(line, 4) + u' ' + ListingWord(line, 5) + u' ' + ListingWord(line, 6);
        } else {
            name = ListingNameAfter(line, 8, k == ftpkLink);
            permissions = ListingWord(line, 0);
            owner = ListingWord(line, 2);
            group = ListingWord(line, 3);
            size = ListingWord(line, 4);
            date = ListingWord(line, 5) + u' ' + ListingWord(line, 6) + u' ' + ListingWord(line, 7);
        }
        kind = k;
        return true;
    }
    case Nt:
        kind = line.contains(u"<DIR>") ? ftpkDirectory : ftpkFile;
        name = ListingRestAfter(line, 3);
        permissions.clear();
        owner.clear();
        group.clear();
        date = ListingWord(line, 0) + u' ' + ListingWord(line, 1);
        size = ListingWord(line, 2);
        return true;
    case Vms: {
        permissions.clear();
        QString l = line;
        // The kept first half goes in front of this line and is cleared at once, so that it can't
        // be joined to a later entry as well.
        if (!m_pending.isEmpty()) {
            l = m_pending + line;
            m_pending.clear();
        }
        if (!l.contains(u';')) {
            m_pending.clear();
            return false;
        }
        // Word 0 is empty when no blank follows the name, as in "LONGNAME.TXT;1" alone on its
        // line. The line is then kept, and the next call supplies size and date.
        QString n = ListingWord(l, 0);
        if (n.isEmpty()) {
            m_pending = l;
            return false;
        }
        // The version number goes first, then the folder suffix: "PUB.DIR;1" becomes "PUB.DIR",
        // then the directory "PUB".
        n.truncate(n.indexOf(u';'));
        if (const qsizetype dir = n.indexOf(u".DIR"); dir >= 0) {
            n.truncate(dir);
            kind = ftpkDirectory;
        } else {
            kind = ftpkFile;
        }
        name = n;
        size = ListingWord(l, 1);
        date = ListingWord(l, 2) + u' ' + ListingWord(l, 3);
        return true;
    }
    case Vm:
        permissions.clear();
        // Name and type are separate columns here and are joined with a dot: words "PROFILE" and
        // "EXEC" give "PROFILE.EXEC".
        name = ListingWord(line, 0) + u'.' + ListingWord(line, 1);
        size = ListingWord(line, 3);
        date = ListingWord(line, 6) + u' ' + ListingWord(line, 7);
        kind = ftpkFile;
        return true;
    case Vmvps:
        permissions.clear();
        // Heading and summary lines are told from entries by these texts alone.
        if (line.contains(u'=') || line.contains(u"totals:") || line.contains(u" rf trks") ||
            line.contains(u"track limit"))
            return false;
        name = u'.' + ListingWord(line, 1);
        size = ListingWord(line, 2);
        date = ListingWord(line, 7) + u' ' + ListingWord(line, 6);
        kind = ftpkFile;
        return true;
    }
    return false;
}

QString DecodeServerText(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end of the line an error instead of keeping it for
    // a next call, so such a line takes the fallback below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // A byte order mark at the start goes as it does for a line that is UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    return kv::DecodeLocalName(bytes);
}

bool IsSafeListingName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\')
            return false;
    }
    return true;
}

QString QuotedListingName(const QString &name)
{
    QString shown = name;
    // Control characters are replaced before the kept bytes are made visible, so a listed name
    // can't break the line of a message.
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar::ReplacementCharacter;
    return u'"' + kv::ShownLocalName(shown) + u'"';
}

QDateTime ListingDateToDateTime(const QString &date, const QDateTime &now)
{
    // The rules above join words with blanks even when one is empty; simplifying removes the stray
    // blanks that leaves.
    const QStringList w = date.simplified().split(u' ', Qt::SkipEmptyParts);
    if (w.isEmpty())
        return {};

    static const QRegularExpression clock(QString::fromLatin1(R"(^(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?$)"));
    auto timeOf = [](const QString &text, QTime &t) {
        const QRegularExpressionMatch m = clock.match(text);
        if (!m.hasMatch())
            return false;
        int h = m.captured(1).toInt();
        const int min = m.captured(2).toInt();
        const int sec = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        const QString ampm = m.captured(4).toUpper();
        if (!ampm.isEmpty()) {
            if (h < 1 || h > 12)
                return false;
            // Hour 12 wraps to 0 before the afternoon is added: 12:30AM is 0:30, 12:30PM is 12:30
            // and 1:00PM is 13:00.
            h = (h % 12) + (ampm == u"PM" ? 12 : 0);
        }
        t = QTime(h, min, sec);
        return t.isValid();
    };

    // UNIX: "Jan 1 12:00" or "Jan 1 2019".
    if (w.size() == 3 && MonthOf(w[0]) && w[0].size() == 3) {
        const int month = MonthOf(w[0]);
        bool ok = false;
        const int day = w[1].toInt(&ok);
        if (!ok)
            return {};
        QTime t;
        if (timeOf(w[2], t)) {
            // With now at 5 January 2020, "Dec 31 12:00" first reads as 31 December 2020, lies
            // more than a day ahead and becomes 2019.
            int year = now.date().year();
            QDateTime dt(QDate(year, month, day), t);
            // A date without a year is never in the future: a day of slack for clocks and zones.
            if (dt.isValid() && dt > now.addDays(1))
                dt = QDateTime(QDate(year - 1, month, day), t);
            return dt.isValid() ? dt : QDateTime();
        }
        const int year = FullYear(w[2]);
        if (year < 0)
            return {};
        const QDate d(year, month, day);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }

    // Windows NT: "01-02-99 10:00AM" (month-day-year); VMS: "12-JAN-2019 10:00:00".
    const QStringList parts = w[0].split(u'-');
    if (parts.size() == 3) {
        QTime t(0, 0);
        // Everything after the date must be one time, so "10:00 AM" in two words works, but an
        // unknown trailing word makes the whole date invalid. A date alone means midnight.
        if (w.size() >= 2 && !timeOf(w.mid(1).join(u' '), t))
            return {};
        bool okA = false, okB = false;
        const int a = parts[0].toInt(&okA);
        int month = 0, day = 0;
        // A month name in the middle puts the day first: "12-JAN-2019" is 12 January, while
        // "01-02-99" is 2 January 1999. An unknown name fails as a number below.
        if (MonthOf(parts[1]) && parts[1].size() == 3) {
            day = a;
            month = MonthOf(parts[1]);
            okB = true;
        } else {
            month = a;
            day = parts[1].toInt(&okB);
        }
        const int year = FullYear(parts[2]);
        if (!okA || !okB || year < 0)
            return {};
        const QDate d(year, month, day);
        return d.isValid() ? QDateTime(d, t) : QDateTime();
    }
    return {};
}
