/*
 * Checks the comparisons that sort list rows by the texts they display. Each answers -1, 0 or 1,
 * and sizes, dates and priorities are compared by what they mean, not by their spelling. The row
 * comparisons pick one of them by column and turn the result round for a descending sort. Dates
 * are read in the default locale, which the whole process shares, so the tests set it through
 * ScopedLocale. The last test runs the text comparisons over a mixed pool to prove the rules that
 * std::sort depends on.
 */
#include "common/testsupport.h"
#include "core/listsort.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

using TextComparison = int (*)(const QString &, const QString &);

// Sets the user's locale for one test and puts the previous one back.
class ScopedLocale {
public:
    // The member is initialised before this body runs, and a default QLocale is the current
    // default, so the old locale is saved before it is replaced. Nested objects restore in reverse
    // order.
    explicit ScopedLocale(const QString &name) { QLocale::setDefault(QLocale(name)); }
    ~ScopedLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

struct PairCase {
    QString a;
    QString b;
    // The exact answer for a against b: -1, 0 or 1, not just a sign.
    int expected;
};

// Checks each pair both ways round: a comparison must answer the mirrored result for swapped operands.
void checkPairs(TextComparison compare, std::initializer_list<PairCase> cases)
{
    for (const PairCase &c : cases) {
        EXPECT_EQ(compare(c.a, c.b), c.expected) << '"' << c.a << "\" with \"" << c.b << '"';
        EXPECT_EQ(compare(c.b, c.a), -c.expected) << '"' << c.b << "\" with \"" << c.a << '"';
    }
}

TEST(ListSortTest, OrdinalAndIntegerComparisons)
{
    // Compares by character code: "B" (66) comes before "a" (97), and "Z" (90) before U+00E9. A
    // text also comes before any longer one that starts with it.
    checkPairs(CompareOrdinalText, {{u"B"_s, u"a"_s, -1}, {u"a"_s, u"a"_s, 0}, {u"ab"_s, u"a"_s, 1},
                                    {u""_s, u"a"_s, -1}, {u"Z"_s, QString(u"\u00e9"_s), -1}});
    EXPECT_EQ(CompareColumnText(u"B"_s, u"a"_s), -1);
    // Subtracting these two would overflow, so the answer has to come from comparing them.
    EXPECT_EQ(CompareIntegers(INT_MIN, INT_MAX), -1);
    EXPECT_EQ(CompareIntegers(7, 7), 0);
    EXPECT_EQ(CompareIntegers(8, -7), 1);
}

TEST(ListSortTest, SizeTexts)
{
    // Commas are ignored wherever they stand, so "1,0,0KB" equals 100. "1,234KB" counts as 1234
    // and comes after 999, although its text would sort first. A space or a currency sign inside
    // makes the text no size at all.
    checkPairs(CompareSizeText, {
        {u"1,234KB"_s, u"999KB"_s, 1},
        {u"2KB"_s, u"2KB"_s, 0},
        {u"0KB"_s, u"000KB"_s, 0},
        {u"1,0,0KB"_s, u"100KB"_s, 0},
        {u"-0KB"_s, u"0KB"_s, 0},
        {u"-5KB"_s, u"3KB"_s, -1},
        {u"-5KB"_s, u"-3KB"_s, -1},
        {u"+7KB"_s, u"7KB"_s, 0},
        // Beyond 64 bits: still by value.
        {u"123,456,789,012,345,678,901,234KB"_s, u"99,999,999,999,999,999,999KB"_s, 1},
        {u"2,097,153KB"_s, u"2,097,152KB"_s, 1},
        // Texts that are no size sort first, in ordinal order among themselves.
        {u"<DIR>"_s, u"0KB"_s, -1},
        {u""_s, u"0KB"_s, -1},
        {u"KB"_s, u"1KB"_s, -1},
        {u"1 234KB"_s, u"1KB"_s, -1},
        {u"$10KB"_s, u"1KB"_s, -1},
        {u"<DIR>"_s, u"<LNK>"_s, -1},
        {u""_s, u"<DIR>"_s, -1},
    });
}

TEST(ListSortTest, PriorityTexts)
{
    // The order is low, then any unknown text, then normal, then high, whatever the case of the
    // letters. Unknown texts are all equal, and a leading space is enough to make " high" one of
    // them.
    checkPairs(ComparePriorityText, {
        {u"Normal"_s, u"HIGH"_s, -1},
        {u"high"_s, u"High"_s, 0},
        {u"low"_s, u"normal"_s, -1},
        {u"low"_s, u"high"_s, -1},
        {u"LOW"_s, u"low"_s, 0},
        {u"low"_s, u"unknown"_s, -1},
        {u"high"_s, u"unknown"_s, 1},
        {u"normal"_s, u""_s, 1},
        {u"unknown"_s, u"other"_s, 0},
        {u" high"_s, u"other"_s, 0},
    });
}

TEST(ListSortTest, DateTimeTextsInTheUsersLocale)
{
    {
        SCOPED_TRACE("en_GB");
        ScopedLocale locale(u"en_GB"_s);
        // The day comes first here, so 02/01/2026 is 2 January and precedes 1 February. A missing
        // time counts as midnight, which makes 12:00 am equal to the bare date, and missing
        // seconds count as zero. An hour of 13 with pm is no valid time, so the whole text is no
        // date.
        checkPairs(CompareDateTimeText, {
            {u"31/12/2026 10:00"_s, u"01/01/2027 09:00"_s, -1},
            {u"31/12/2026 10:00"_s, u"31/12/2026 10:00:00"_s, 0},
            {u"1/2/2026 10:00"_s, u"01/02/2026 10:00"_s, 0},
            {u"31/12/2026"_s, u"31/12/2026 00:01"_s, -1},
            {u"02/01/2026"_s, u"01/02/2026"_s, -1},
            {u"31/12/2026 11:00 pm"_s, u"31/12/2026 22:59"_s, 1},
            {u"31/12/2026 12:00 am"_s, u"31/12/2026"_s, 0},
            {u"5 Jan 2026"_s, u"4 February 2026"_s, -1},
            {u"31/12/99"_s, u"01/01/00"_s, -1},
            // Texts that are no date sort first, in ordinal order among themselves.
            {u"31/02/2026 10:00"_s, u"01/01/1900"_s, -1},
            {u"31/12/2026 25:00"_s, u"01/01/1900"_s, -1},
            {u"31/12/2026 13:00 pm"_s, u"01/01/1900"_s, -1},
            {u"31/12/2026 10:00 x"_s, u"01/01/1900"_s, -1},
            {u""_s, u"01/01/1900"_s, -1},
            {u"soon"_s, u"later"_s, 1},
        });
    }
    {
        SCOPED_TRACE("en_US");
        ScopedLocale locale(u"en_US"_s);
        // The month comes first here, so the pair 02/01 and 01/02 gives the opposite answer to the
        // one above. 31/12/2026 would need a month 31, so it is no date and sorts before 1900.
        checkPairs(CompareDateTimeText, {
            {u"12/31/2026 10:00 PM"_s, u"1/1/2027 9:00 AM"_s, -1},
            {u"12/31/26 10:00 PM"_s, u"12/31/2026 22:00"_s, 0},
            {u"02/01/2026"_s, u"01/02/2026"_s, 1},
            {u"31/12/2026 10:00"_s, u"1/1/1900"_s, -1},
        });
    }
    {
        SCOPED_TRACE("C, de_DE, ja_JP");
        ScopedLocale c(u"C"_s);
        checkPairs(CompareDateTimeText, {{u"5 Jan 2026"_s, u"4 Feb 2026"_s, -1},
                                         {u"31/12/2026 10:00"_s, u"1 Jan 2027"_s, -1}});
        ScopedLocale de(u"de_DE"_s);
        checkPairs(CompareDateTimeText, {{u"31.12.2026 10:00"_s, u"01.01.2027"_s, -1}});
        // The hour may have one digit: 10:00 is later than 9:59, although as text "1" comes before
        // "9".
        ScopedLocale ja(u"ja_JP"_s);
        checkPairs(CompareDateTimeText, {{u"2026/12/31 10:00"_s, u"2027/01/01"_s, -1},
                                         {u"2026/12/31 10:00"_s, u"2026/12/31 9:59"_s, 1}});
    }
}

// Column 0 is the caption and column n the sub-item n - 1, so column 1 reads the first entry of
// the list.
TListRowTexts row(const QString &caption, const QStringList &subItems) { return {caption, subItems}; }

TEST(ListSortTest, SortCallbacksByColumnAndDirection)
{
    ScopedLocale locale(u"en_GB"_s);
    const TListRowTexts index = row(u"index.htm"_s, {u"12KB"_s, u"HTML"_s, u"01/03/2026 10:00"_s, u"rw"_s});
    // One sub-item fewer than the row above, so column 4 compares "rw" with nothing.
    const TListRowTexts logo = row(u"Logo.gif"_s, {u"1,200KB"_s, u"GIF"_s, u"28/02/2026 23:00"_s});

    struct Case {
        int column;
        QString direction;
        int expected; // index compared with logo
    };
    // Any direction other than the exact word "Normal" sorts descending, so "normal" gives the
    // same answer as "Reverse". Columns that neither row has, and negative ones, answer 0.
    const Case files[] = {
        {0, u"Normal"_s, 1},  // "L" before "i": exact byte order
        {0, u"Reverse"_s, -1},
        {1, u"Normal"_s, -1}, // 12KB before 1,200KB
        {1, u"Reverse"_s, 1},
        {1, u"normal"_s, 1},  // only "Normal" is ascending
        {2, u"Normal"_s, 1},  // "HTML" after "GIF"
        {3, u"Normal"_s, 1},  // 1 March after 28 February
        {4, u"Normal"_s, 1},  // "rw" after a missing sub-item
        {5, u"Normal"_s, 0},
        {7, u"Normal"_s, 0},
        {-1, u"Normal"_s, 0},
    };
    for (const Case &c : files) {
        EXPECT_EQ(CompareInternetFileItems(index, logo, c.column, c.direction), c.expected)
            << "column " << c.column << ' ' << c.direction;
    }

    const TListRowTexts report = row(u"Report"_s, {u"High"_s, u"ann"_s, u"02/01/2026 10:00"_s, u"05/01/2026 10:00"_s});
    const TListRowTexts backup = row(u"backup"_s, {u"low"_s, u"bob"_s, u"03/01/2026 10:00"_s, u"04/01/2026 10:00"_s});
    // Column 1 goes by priority, so High against low gives 1, though as text "H" comes before "l".
    // Columns 3 and 4 are dates with the day first: 2 January is before 3 January, and 5 January
    // after 4 January.
    const Case tasks[] = {
        {0, u"Normal"_s, -1}, {1, u"Normal"_s, 1}, {1, u"Reverse"_s, -1}, {2, u"Normal"_s, -1},
        {3, u"Normal"_s, -1}, {4, u"Normal"_s, 1}, {4, u"Reverse"_s, -1}, {6, u"Normal"_s, 0},
        {7, u"Normal"_s, 0},
    };
    for (const Case &c : tasks) {
        EXPECT_EQ(CompareTaskItems(report, backup, c.column, c.direction), c.expected)
            << "column " << c.column << ' ' << c.direction;
    }

    // A whole list: "Reverse" sorts descending, and rows without a size come first when ascending.
    QList<TListRowTexts> rows{row(u"b"_s, {u"3KB"_s}), row(u"dir"_s, {u""_s}), row(u"a"_s, {u"20KB"_s}),
                              row(u"c"_s, {u"1KB"_s})};
    const auto captions = [&] {
        QStringList names;
        for (const TListRowTexts &r : rows)
            names << r.Caption;
        return names;
    };
    for (const QString &direction : {u"Normal"_s, u"Reverse"_s}) {
        // The sort wants to know whether x comes before y, so only a negative answer counts; equal
        // rows must give false.
        std::stable_sort(rows.begin(), rows.end(), [&](const TListRowTexts &x, const TListRowTexts &y) {
            return CompareInternetFileItems(x, y, 1, direction) < 0;
        });
        // Ascending, the empty size comes first, then 1, 3 and 20 KB; as plain text 20 would come
        // before 3. No two rows are equal, so the second pass gives the exact reverse whatever
        // order the first one left.
        EXPECT_EQ(captions(), direction == u"Normal"_s ? QStringList({u"dir"_s, u"c"_s, u"b"_s, u"a"_s})
                                                       : QStringList({u"a"_s, u"b"_s, u"c"_s, u"dir"_s}));
    }
}

// Texts for the ordering checks: valid and invalid values of every comparison, with equal values
// written differently, and random texts.
QStringList orderingPool(std::mt19937 &random)
{
    QStringList pool{
        u""_s, u"0KB"_s, u"00KB"_s, u"-0KB"_s, u"1,234KB"_s, u"1234KB"_s, u"999KB"_s, u"-3KB"_s, u"<DIR>"_s,
        u"KB"_s, u"x"_s, u"99,999,999,999,999,999,999KB"_s,
        u"high"_s, u"HIGH"_s, u"Normal"_s, u"low"_s, u"unknown"_s, u"other"_s,
        u"31/12/2026 10:00"_s, u"31/12/2026 10:00:00"_s, u"31/12/2026"_s, u"31/12/2026 12:00 am"_s,
        u"01/01/2027"_s, u"1 Jan 2027"_s, u"31/02/2026"_s, u"31/12/99"_s, u"soon"_s,
    };
    // Made of the characters that sizes, dates and priorities use, so the random texts come close
    // to valid ones and sometimes are.
    const QString alphabet = u"0123456789,/: KBhiglowaApPm"_s;
    for (int i = 0; i < 25; ++i) {
        QString text;
        // A length of 0 is possible and adds another empty text, equal to the first one in the
        // pool.
        const int length = std::uniform_int_distribution<int>(0, 14)(random);
        for (int j = 0; j < length; ++j)
            text += alphabet[std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(random)];
        pool << text;
    }
    return pool;
}

// Each comparison is a strict weak ordering on every input: cmp(a, a) = 0, cmp(b, a) = -cmp(a, b),
// and "not after" is transitive over every triple; std::sort then leaves a sorted list.
TEST(ListSortTest, EveryComparisonIsAStrictWeakOrdering)
{
    ScopedLocale locale(u"en_GB"_s);
    // The fixed seed gives the same pool on each run, so a failure can be repeated.
    std::mt19937 random(1121);
    const QStringList pool = orderingPool(random);
    const qsizetype n = pool.size();
    const std::pair<const char *, TextComparison> comparisons[] = {
        {"ordinal", CompareOrdinalText}, {"size", CompareSizeText},
        {"date and time", CompareDateTimeText}, {"priority", ComparePriorityText}};
    for (const auto &entry : comparisons) {
        SCOPED_TRACE(entry.first);
        const TextComparison compare = entry.second;
        // Each pair is compared once and its answer kept in row i, column j. With 52 texts that is
        // 2704 calls, and the check of all 140608 triples only reads the table.
        std::vector<int> result(std::size_t(n * n));
        for (qsizetype i = 0; i < n; ++i)
            for (qsizetype j = 0; j < n; ++j)
                result[std::size_t(i * n + j)] = compare(pool[i], pool[j]);
        const auto at = [&](qsizetype i, qsizetype j) { return result[std::size_t(i * n + j)]; };
        for (qsizetype i = 0; i < n; ++i) {
            ASSERT_EQ(at(i, i), 0) << '"' << pool[i] << '"';
            for (qsizetype j = 0; j < n; ++j) {
                ASSERT_TRUE(at(i, j) >= -1 && at(i, j) <= 1);
                ASSERT_EQ(at(j, i), -at(i, j)) << '"' << pool[i] << "\" \"" << pool[j] << '"';
                for (qsizetype k = 0; k < n; ++k) {
                    // Using "not after" covers equality too: if a equals b and b equals c, this
                    // gives a not after c, and the mirrored triple gives c not after a, so they
                    // are equal.
                    if (at(i, j) <= 0 && at(j, k) <= 0) {
                        ASSERT_LE(at(i, k), 0)
                            << '"' << pool[i] << "\" \"" << pool[j] << "\" \"" << pool[k] << '"';
                    }
                }
            }
        }
        // std::sort has undefined behaviour with an inconsistent comparison, so the checks above
        // come first and end the test if they fail. Drawing 200 texts from 52 makes sure there are
        // many duplicates.
        for (int round = 0; round < 20; ++round) {
            QStringList list;
            for (int i = 0; i < 200; ++i)
                list << pool[std::uniform_int_distribution<qsizetype>(0, n - 1)(random)];
            std::sort(list.begin(), list.end(), [&](const QString &a, const QString &b) { return compare(a, b) < 0; });
            // Checking neighbours is enough, since transitivity was shown above for the whole
            // pool.
            for (qsizetype i = 1; i < list.size(); ++i)
                ASSERT_LE(compare(list[i - 1], list[i]), 0) << '"' << list[i - 1] << "\" \"" << list[i] << '"';
        }
    }
}

} // namespace
