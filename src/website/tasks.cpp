/*
 * Makes task keys, decides which tasks a filter shows and words the list's rows, working on the
 * values passed in without touching storage. The one state kept between calls is the replaceable
 * clock behind new keys. The order of the filter texts is the index that the filter test switches
 * on, so both change together.
 */
#include "website/tasks.h"

using namespace Qt::Literals::StringLiterals;

QString TaskSummary(const QString &description)
{
    const qsizetype at = description.indexOf(u"\r\n"_s);
    return at < 0 ? description : description.left(at);
}

QString MakeTaskKey(const QDateTime &when)
{
    const QDateTime utc = when.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    QString key;
    // Without padding, different times can share a key: 11 January and 1 November 2024 both begin
    // 2024111. Keys therefore neither sort by time nor read back into one.
    for (int n : {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()})
        key += QString::number(n);
    return key;
}

namespace {
std::function<QDateTime()> &taskKeyClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}
} // namespace

void SetTaskKeyClock(std::function<QDateTime()> clock) { taskKeyClock() = std::move(clock); }

QString MakeUniqueTaskKey(const std::function<bool(const QString &)> &taken)
{
    const QString base = MakeTaskKey(taskKeyClock() ? taskKeyClock()() : QDateTime::currentDateTimeUtc());
    QString key = base;
    // Suffixes go on the unchanged base, giving base_1, then base_2; an empty taken accepts the
    // plain key.
    for (int n = 1; taken && taken(key); ++n)
        key = base + u'_' + QString::number(n);
    return key;
}

QStringList TaskFilterTexts()
{
    return {u"Show All"_s,     u"Active Tasks"_s, u"Due This Week"_s,
            u"Overdue Tasks"_s, u"Future Tasks"_s, u"Completed Tasks"_s};
}

bool TaskMatchesFilter(const TTaskDetails &task, int filterIndex, const QDateTime &now)
{
    const bool done = task.Status == 2;
    switch (filterIndex) {
    case 0:
        return true;
    case 1:
        return task.Status == 1;
    case 2: {
        // A rolling seven days, not a calendar week. An invalid date gives 0 here, so undated
        // tasks fail cases 2 to 4.
        const qint64 ms = now.msecsTo(task.Due);
        return ms > 0 && ms <= qint64(7) * 86400000 && !done;
    }
    case 3:
        return now.msecsTo(task.Due) < 0 && !done;
    case 4:
        return now.msecsTo(task.Begin) > 0 && !done;
    case 5:
        return done;
    default:
        return false;
    }
}

QStringList TaskRowTexts(const TTaskDetails &task)
{
    static const QStringList priorities{u"High"_s, u"Normal"_s, u"Low"_s};
    const QString format = u"dd/MM/yyyy hh:mm"_s;
    return {task.Subject,
            task.Priority >= 0 && task.Priority < 3 ? priorities[task.Priority] : QString(),
            task.To,
            task.Due.toString(format),
            task.Begin.toString(format),
            task.Summary,
            task.Category};
}

int TaskStateImage(qint32 status) { return status == 0 ? 7 : status == 1 ? 8 : 9; }
