#pragma once
// Comparisons behind the column sorting of two list views: the remote-site file list and the
// WebSite task list. Each answers -1 when the first value sorts before the second, 0 when they are
// equal and 1 when it sorts after.
//
// Every comparison is a strict weak ordering for every input, so that it may drive std::sort or
// QList sorting: texts that do not read as a size, a date or a priority never raise and sort in one
// consistent place (stated at each comparison). Use a stable sort to keep equal rows in order.

#include <QString>
#include <QStringList>

#include <cstdint>

// By UTF-16 code unit values, exact case (upper case before lower case).
int CompareOrdinalText(const QString &a, const QString &b);
// The comparison of the plain text columns: the same as CompareOrdinalText.
int CompareColumnText(const QString &a, const QString &b);
// By value.
int CompareIntegers(std::int32_t a, std::int32_t b);

// Size texts of the remote file list, such as "1,234KB": the last two characters dropped, every ","
// removed, the rest read as a decimal integer (an optional sign, then digits, any length) and
// compared by value. Texts that do not read so ("", "<DIR>") sort before every size, by
// CompareOrdinalText among themselves.
int CompareSizeText(const QString &a, const QString &b);

// Both texts read as a date, optionally followed by a time, in the user's locale (QLocale()): the
// day, month and year in the order of the locale's short date format, as numbers or month names,
// between any separators; then hours and minutes, optional seconds and an optional AM/PM marker.
// Two-digit years fall within 50 years of the current year. Moments compare by time; texts that do
// not read as a date sort before every date, by CompareOrdinalText among themselves.
int CompareDateTimeText(const QString &a, const QString &b);

// Task priorities, case ignored (ASCII): "low" before any other text, which sorts before "normal",
// which sorts before "high"; texts other than the three words are equal among themselves.
int ComparePriorityText(const QString &a, const QString &b);

// The texts of one list row: the caption (column 0) and the sub-items (columns 1, 2, ...). A missing
// sub-item reads as an empty text.
struct TListRowTexts {
    QString Caption;
    QStringList SubItems;
};

// Sort callbacks of the two lists. The direction is the clicked column's direction text as its owner
// keeps it (TInternetFiles.GetSortDirection, TKorvexProject.GetTaskSortOrder): "Normal" compares A
// with B, any other text B with A. Column 0 compares the captions with CompareOrdinalText; columns 1
// to 6 compare sub-item column - 1 of both:
//   remote files  1 size, 3 date and time, 2, 4, 5, 6 ordinal;
//   tasks         1 priority, 3 and 4 date and time, 2, 5, 6 ordinal.
// Any other column gives 0.
int CompareInternetFileItems(const TListRowTexts &a, const TListRowTexts &b, int column,
                             const QString &direction);
int CompareTaskItems(const TListRowTexts &a, const TListRowTexts &b, int column, const QString &direction);
