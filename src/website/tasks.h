#pragma once
// The WebSite's tasks: the record of one task, its key, the task-list filters and the texts of a
// task-list row. The model (project.h) keeps the list and stores it in the WebSite file's section
// Tasks, one sub-storage per task named by its key.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

struct TTaskDetails {
    QString Key;
    QString Subject;
    QString To;
    QString From;
    QString FileName;
    QString Category;
    qint32 Status = 0;   // 0 Not Started, 1 In Progress, 2 Completed
    qint32 Priority = 1; // 0 High, 1 Normal, 2 Low
    QDateTime Due;
    QDateTime Begin;
    QString Summary;     // the description up to its first line break; not stored
    QString Description; // lines separated by CR LF
};

// The description's first line (up to the first CR LF), or the whole description.
QString TaskSummary(const QString &description);

// The digits of the UTC date and time when: year, month, day, hour, minute, second, millisecond, each
// without leading zeros, run together.
QString MakeTaskKey(const QDateTime &when);

// A task key made now that taken() does not know yet: the plain key when it is free, else the key
// with "_1", "_2", ... appended. Two tasks made in the same millisecond get keys of their own.
QString MakeUniqueTaskKey(const std::function<bool(const QString &)> &taken);
// The clock new keys are made from (the system clock when empty); tests stop it to make every key
// of a run start alike.
void SetTaskKeyClock(std::function<QDateTime()> clock);

// Filters of the task list by index: 0 "Show All", 1 "Active Tasks", 2 "Due This Week",
// 3 "Overdue Tasks", 4 "Future Tasks", 5 "Completed Tasks". Any other index shows nothing.
QStringList TaskFilterTexts();
bool TaskMatchesFilter(const TTaskDetails &task, int filterIndex, const QDateTime &now);

// The texts of a task-list row: Subject, then the priority word, To, Due, Begin (each
// "dd/mm/yyyy hh:mm"), Summary and Category.
QStringList TaskRowTexts(const TTaskDetails &task);
// The state image of a row: 7 for status 0, 8 for status 1, 9 otherwise.
int TaskStateImage(qint32 status);
