/*
 * Decides by name whether a file belongs to a WebSite's documents, and turns date-times into
 * display text or into a day number and back. The functions keep no state between calls. The two
 * number conversions mirror each other: both count from the same epoch day and work in local time,
 * so a change to one must be matched in the other.
 */
#include "website/websitefile.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

QString WebSiteFileFilter() { return u"Korvex WebSites (*.kws)|*.kws;All Files (*.*)"_s; }
QString WebSiteDefaultExtension() { return u"*.kws"_s; }

bool IsWebSiteDocumentName(const QString &file, const QStringList &extensions)
{
    // Only the last part of the path counts, so a dot in a folder name can't match; a path ending
    // in a slash has no name and is refused.
    const QString name = QFileInfo(file).fileName();
    if (name.isEmpty())
        return false;
    for (const QString &entry : extensions) {
        const QString extension = entry.trimmed();
        if (extension.isEmpty())
            continue;
        // A plain extension is a matter of the name's end; an entry with wildcards is a mask.
        const bool wildcards = extension.contains(u'*') || extension.contains(u'?') || extension.contains(u'[');
        // The mask must cover the whole name: "htm?" becomes "*.htm?", which takes "a.html" but
        // not "a.htm".
        if (!wildcards ? name.endsWith(u'.' + extension, Qt::CaseInsensitive)
                       : QRegularExpression(QRegularExpression::wildcardToRegularExpression(u"*."_s + extension),
                                            QRegularExpression::CaseInsensitiveOption)
                             .match(name)
                             .hasMatch())
            return true;
    }
    return false;
}

QString FormatWebSiteDate(const QDateTime &when)
{
    const QLocale c = QLocale::c();
    const QDate d = when.date();
    const QTime t = when.time();
    int hour = t.hour() % 12;
    // Hours 0 and 12 both leave 0: 00:05 reads "12:05am" and 12:05 reads "12:05pm".
    if (hour == 0)
        hour = 12;
    return c.dayName(d.dayOfWeek(), QLocale::LongFormat) + u' ' + QString::number(d.day()) + u' '
        + c.monthName(d.month(), QLocale::LongFormat) + u' ' + QString::number(d.year()) + u", "_s
        + QString::number(hour) + u':' + QString::number(t.minute()).rightJustified(2, u'0')
        + (t.hour() < 12 ? u"am"_s : u"pm"_s);
}

namespace {
const QDate &epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}
} // namespace

QString DateTimeToNumberText(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    // 5 March 2022, 18:00 local gives 44625 + 0.75, written "44625.75".
    const double days = double(epoch().daysTo(local.date())) + double(local.time().msecsSinceStartOfDay()) / 86400000.0;
    return QString::number(days, 'g', 15);
}

QDateTime NumberTextToDateTime(const QString &text)
{
    // Older programs wrote the number with the user's decimal separator: a comma reads as the point.
    QString number = text.trimmed();
    if (number.count(u',') == 1 && !number.contains(u'.'))
        number.replace(u',', u'.');
    QLocale c = QLocale::c();
    // Without this "1,234.5" would read as 1234.5; now it fails and gives the current time.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double days = c.toDouble(number, &ok);
    if (!ok || !std::isfinite(days) || std::fabs(days) > 3.0e6)
        return QDateTime::currentDateTime();
    // Floor, not truncation, keeps the fraction from going negative: -1.25 splits into day -2 and
    // 0.75, 28 December 1899 at 18:00.
    const double whole = std::floor(days);
    qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    QDate date = epoch().addDays(qint64(whole));
    // A fraction just below 1 can round up to a full day, which is no valid time of day, so it
    // becomes midnight of the next date.
    if (ms >= 86400000) {
        ms -= 86400000;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}
