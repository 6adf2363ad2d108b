/*
 * Compares two list rows by one column, reading the cell text as a size, a date or a priority
 * where that column calls for it. The row comparison lets the direction decide which row goes
 * first, then passes both cell texts to the function its table holds for the column. Sizes and
 * dates are parsed and compared by value, with ordinal text order when neither text parses.
 * Results are -1, 0 or 1. Nothing is kept between calls, but date reading depends on the default
 * locale and the current year.
 */
#include "core/listsort.h"

#include "core/ascii.h"

#include <QDate>
#include <QLocale>
#include <QStringView>
#include <QTime>

#include <array>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

template <typename T> int threeWay(const T &a, const T &b) { return a < b ? -1 : (b < a ? 1 : 0); }

// --- sizes ---------------------------------------------------------------------------------------

// A decimal integer of any length: its sign and its digits without leading zeros ("0" for zero).
struct SizeNumber {
    bool negative = false;
    QString digits;
};

std::optional<SizeNumber> readSize(const QString &text)
{
    if (text.size() < 2)
        return std::nullopt;
    // The last two characters are dropped whatever they are, as the place of a unit: "1,024KB"
    // leaves "1,024", then "1024". A blank before the unit stays in and makes the text unreadable.
    QString number = text.left(text.size() - 2);
    number.remove(u',');
    SizeNumber result;
    qsizetype i = 0;
    if (i < number.size() && (number[i] == u'+' || number[i] == u'-'))
        result.negative = number[i++] == u'-';
    if (i == number.size())
        return std::nullopt;
    for (qsizetype j = i; j < number.size(); ++j)
        if (!kv::ascii::isDigit(number[j]))
            return std::nullopt;
    // Stops one short of the end so that "000" keeps a single "0".
    while (i < number.size() - 1 && number[i] == u'0')
        ++i;
    result.digits = number.mid(i);
    // "-0" and "0" must compare equal, so zero never carries a sign.
    if (result.digits == u"0"_s)
        result.negative = false;
    return result;
}

int compareSizeNumbers(const SizeNumber &a, const SizeNumber &b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    // Without leading zeros the longer number is the larger, and equal lengths order digit by
    // digit, so no length can overflow. 999 against 1024 is 3 digits against 4, giving -1; for
    // -999 against -1024 the sign flips it to 1.
    int magnitude = threeWay(a.digits.size(), b.digits.size());
    if (magnitude == 0)
        magnitude = CompareOrdinalText(a.digits, b.digits);
    return a.negative ? -magnitude : magnitude;
}

// --- dates ---------------------------------------------------------------------------------------

struct Token {
    bool number = false;
    QString text;
};

// Runs of ASCII digits and runs of letters; everything else separates them.
QList<Token> tokenize(const QString &text)
{
    // A run also ends where the kind of character changes: "3/14/2024 9:05PM" gives 3, 14, 2024,
    // 9, 05 and PM.
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        if (kv::ascii::isDigit(text[i])) {
            while (i < text.size() && kv::ascii::isDigit(text[i]))
                ++i;
            tokens.append({true, text.mid(start, i - start)});
        } else if (text[i].isLetter()) {
            while (i < text.size() && text[i].isLetter())
                ++i;
            tokens.append({false, text.mid(start, i - start)});
        } else {
            ++i;
        }
    }
    return tokens;
}

// A number token of at most 9 digits, else -1.
int tokenNumber(const Token &token)
{
    // Nine digits reach at most 999999999, which fits an int; a tenth could overflow.
    if (!token.number || token.text.size() > 9)
        return -1;
    return token.text.toInt();
}

// The letters of a text in lower case ("de." gives "de").
QString lettersLower(const QString &text)
{
    QString result;
    for (QChar c : text)
        if (c.isLetter())
            result += c;
    return result.toLower();
}

enum class DatePart { Day, Month, Year };

// The order of day, month and year in the locale's short date format.
std::array<DatePart, 3> dateOrder(const QLocale &locale)
{
    std::array<DatePart, 3> order{};
    int found = 0;
    // Format letters repeat, as in "dd.MM.yyyy", so only the first of each kind counts. "M/d/yy"
    // gives month, day, year.
    bool seen[3] = {false, false, false};
    bool quoted = false;
    for (QChar c : locale.dateFormat(QLocale::ShortFormat)) {
        // Quoted stretches of the format are literal text, and a d, M or y inside them is no date
        // field.
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        // These numbers are cast to DatePart below, so they must follow the order of its
        // enumerators.
        const int part = c == u'd' ? 0 : c == u'M' ? 1 : c == u'y' ? 2 : -1;
        if (part >= 0 && !seen[part] && found < 3) {
            seen[part] = true;
            order[std::size_t(found++)] = DatePart(part);
        }
    }
    if (found < 3)
        return {DatePart::Day, DatePart::Month, DatePart::Year};
    return order;
}

int monthFromName(const QLocale &locale, const QString &word)
{
    const QString folded = word.toLower();
    for (int m = 1; m <= 12; ++m) {
        // Both name forms are tried because some languages spell a month differently inside a date
        // and on its own.
        for (QLocale::FormatType type : {QLocale::LongFormat, QLocale::ShortFormat}) {
            if (lettersLower(locale.monthName(m, type)) == folded
                || lettersLower(locale.standaloneMonthName(m, type)) == folded)
                return m;
        }
    }
    return -1;
}

// A two-digit year lies within 50 years of the current one.
int expandYear(int year, qsizetype digits)
{
    if (digits > 2)
        return year;
    // The window runs from base to base + 99. If the current year is 2030, base is 1980: 85
    // becomes 1985, while 12 first becomes 1912, lies below base and moves to 2012.
    const int base = QDate::currentDate().year() - 50;
    int result = base - base % 100 + year;
    if (result < base)
        result += 100;
    return result;
}

struct Moment {
    qint64 day = 0;
    int msecs = 0;
    // The defaulted comparison follows declaration order, so day must stay ahead of msecs.
    auto operator<=>(const Moment &) const = default;
};

std::optional<Moment> readDateTime(const QString &text)
{
    // The first three tokens are the date in the locale's order. Any further ones must be two or
    // three time numbers and an optional am/pm marker; anything else makes the whole text
    // unreadable.
    const QList<Token> tokens = tokenize(text);
    if (tokens.size() < 3)
        return std::nullopt;
    const QLocale locale;
    const std::array<DatePart, 3> order = dateOrder(locale);

    int day = -1, month = -1, year = -1;
    for (std::size_t k = 0; k < 3; ++k) {
        const Token &token = tokens[qsizetype(k)];
        switch (order[k]) {
        case DatePart::Day:
            day = tokenNumber(token);
            break;
        case DatePart::Month:
            month = token.number ? tokenNumber(token) : monthFromName(locale, token.text);
            break;
        case DatePart::Year:
            year = tokenNumber(token);
            if (year >= 0)
                year = expandYear(year, token.text.size());
            break;
        }
    }
    const QDate date(year, month, day);
    // The year needs its own test: QDate accepts negative years, so the -1 of an unread year could
    // pass as a valid date.
    if (day < 0 || month < 0 || year <= 0 || !date.isValid())
        return std::nullopt;

    // A date without a time counts as midnight and sorts ahead of later times on that day.
    QTime time(0, 0);
    if (tokens.size() > 3) {
        qsizetype k = 3;
        int parts[3] = {-1, 0, 0};
        int count = 0;
        while (k < tokens.size() && tokens[k].number && count < 3) {
            parts[count++] = tokenNumber(tokens[k++]);
            if (parts[count - 1] < 0)
                return std::nullopt;
        }
        // An hour alone is not a time; only the seconds may be left out.
        if (count < 2)
            return std::nullopt;
        int hour = parts[0];
        if (k < tokens.size()) {
            const QString marker = lettersLower(tokens[k++].text);
            // A fourth number lands here too and has no letters, so it is refused.
            if (marker.isEmpty())
                return std::nullopt;
            const bool am = marker == lettersLower(locale.amText()) || marker == u"am"_s;
            const bool pm = marker == lettersLower(locale.pmText()) || marker == u"pm"_s;
            if ((!am && !pm) || hour < 1 || hour > 12)
                return std::nullopt;
            // The remainder handles twelve o'clock: 12 AM gives 0, 12 PM gives 12 and 9 PM gives
            // 21.
            hour = pm ? (hour % 12) + 12 : hour % 12;
        }
        if (k != tokens.size())
            return std::nullopt;
        time = QTime(hour, parts[1], parts[2]);
        if (!time.isValid())
            return std::nullopt;
    }
    return Moment{date.toJulianDay(), time.msecsSinceStartOfDay()};
}

// --- priorities ----------------------------------------------------------------------------------

int priorityRank(const QString &text)
{
    const QString folded = kv::ascii::lowered(text);
    if (folded == u"low"_s)
        return 0;
    if (folded == u"normal"_s)
        return 2;
    if (folded == u"high"_s)
        return 3;
    // Any other text ranks between low and normal, and two such texts compare equal however they
    // differ.
    return 1;
}

// --- texts read as values -----------------------------------------------------------------------

// Two readings compare by value; a text that reads comes after one that does not; two texts that
// do not read compare as texts.
template <typename T, typename Compare>
int compareReadings(const std::optional<T> &x, const std::optional<T> &y, Compare compare, const QString &a,
                    const QString &b)
{
    if (x && y)
        return compare(*x, *y);
    // Keeping unreadable texts in a group of their own keeps the order consistent; mixing text
    // order with value order could make three rows form a cycle, which a sort can't handle.
    if (x || y)
        return x ? 1 : -1;
    return CompareOrdinalText(a, b);
}

// --- rows ----------------------------------------------------------------------------------------

using TextComparison = int (*)(const QString &, const QString &);

int compareRows(const TListRowTexts &a, const TListRowTexts &b, int column, const QString &direction,
                const std::array<TextComparison, 6> &bySubItem)
{
    if (column < 0 || column > 6)
        return 0;
    // Any direction other than exactly "Normal" swaps the rows, which reverses the order while
    // equal rows stay equal.
    const bool normal = direction == u"Normal"_s;
    const TListRowTexts &first = normal ? a : b;
    const TListRowTexts &second = normal ? b : a;
    if (column == 0)
        return CompareOrdinalText(first.Caption, second.Caption);
    // Column 0 is the caption, so columns 1 to 6 map to sub-items and table entries 0 to 5.
    const qsizetype sub = column - 1;
    return bySubItem[std::size_t(sub)](first.SubItems.value(sub), second.SubItems.value(sub));
}

} // namespace

int CompareOrdinalText(const QString &a, const QString &b)
{
    // Goes by UTF-16 code units, not by language rules: "Z" comes before "a". The result is
    // reduced to -1, 0 or 1.
    const int result = QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CompareColumnText(const QString &a, const QString &b) { return CompareOrdinalText(a, b); }

int CompareIntegers(std::int32_t a, std::int32_t b) { return threeWay(a, b); }

int CompareSizeText(const QString &a, const QString &b)
{
    return compareReadings(readSize(a), readSize(b), compareSizeNumbers, a, b);
}

int CompareDateTimeText(const QString &a, const QString &b)
{
    return compareReadings(readDateTime(a), readDateTime(b), threeWay<Moment>, a, b);
}

int ComparePriorityText(const QString &a, const QString &b) { return threeWay(priorityRank(a), priorityRank(b)); }

int CompareInternetFileItems(const TListRowTexts &a, const TListRowTexts &b, int column,
                             const QString &direction)
{
    // Entry 0 serves column 1: sizes there, dates in column 3, plain text elsewhere.
    static constexpr std::array<TextComparison, 6> bySubItem{
        CompareSizeText, CompareOrdinalText, CompareDateTimeText,
        CompareOrdinalText, CompareOrdinalText, CompareOrdinalText};
    return compareRows(a, b, column, direction, bySubItem);
}

int CompareTaskItems(const TListRowTexts &a, const TListRowTexts &b, int column, const QString &direction)
{
    // Here column 1 holds priorities and columns 3 and 4 dates; moving a column means moving its
    // entry.
    static constexpr std::array<TextComparison, 6> bySubItem{
        ComparePriorityText, CompareOrdinalText, CompareDateTimeText,
        CompareDateTimeText, CompareOrdinalText, CompareOrdinalText};
    return compareRows(a, b, column, direction, bySubItem);
}
