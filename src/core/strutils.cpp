/*
 * Cuts, searches, replaces, splits and converts texts. Finder does much of the searching: it folds
 * the pattern once and the text as it reads it. replaceLinear and splitWith keep one Finder for
 * all their matches, while findOnce makes one for a single search. Inside, positions are 0-based
 * with -1 for no match; the position functions offered to callers count from 1 and give 0, hence
 * the + 1 and start - 1 at their borders. Functions differ in how they compare letters (exactly,
 * by ASCII or by the Unicode mapping), so one can not simply stand in for another.
 */
#include "core/strutils.h"

#include "core/ascii.h"

#include <QSet>

#include <array>
#include <cstdint>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Exact compares code units as they are, Ascii folds with kv::ascii, and Locale folds with
// QChar::toLower, which takes no account of the user's locale.
enum class Fold { Exact, Ascii, Locale };

// Lower-cases every letter with its simple (one to one) mapping, so that the folded text has the
// same length as the text and its positions stand for the text's positions. QString::toLower uses
// the full mapping, which makes some letters longer (U+0130 becomes two characters).
QString localeFolded(QStringView s)
{
    QString out(s.size(), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, s[i + 1].unicode()));
            // A pair gives way only to another pair, since a lower-case form of one unit would
            // shorten the text and shift every later position.
            if (QChar::requiresSurrogates(lower)) {
                d[i] = QChar::highSurrogate(lower);
                d[i + 1] = QChar::lowSurrogate(lower);
            } else {
                d[i] = c;
                d[i + 1] = s[i + 1].unicode();
            }
            ++i;
            continue;
        }
        if (c < 0x80) {
            d[i] = kv::ascii::toLower(c);
        } else {
            const char32_t lower = QChar::toLower(char32_t(c));
            d[i] = QChar::requiresSurrogates(lower) ? c : char16_t(lower);
        }
    }
    return out;
}

QString folded(QStringView s, Fold fold)
{
    switch (fold) {
    case Fold::Ascii:
        return kv::ascii::lowered(s);
    case Fold::Locale:
        return localeFolded(s);
    case Fold::Exact:
        break;
    }
    return s.toString();
}

// The character at i of the text as locale folding sees it, the same as localeFolded(text)[i].
inline char16_t localeFoldAt(const char16_t *t, qsizetype n, qsizetype i)
{
    // Finder folds the pattern with localeFolded and the text with this function, so a change to
    // one must be made to the other or matches are lost.
    const char16_t c = t[i];
    if (c < 0x80)
        return kv::ascii::toLower(c);
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(t[i + 1])) {
        const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, t[i + 1]));
        return QChar::requiresSurrogates(lower) ? QChar::highSurrogate(lower) : c;
    }
    // A low surrogate looks back at its partner, because the search may read the text at any
    // position and compares backwards.
    if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(t[i - 1])) {
        const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(t[i - 1], c));
        return QChar::requiresSurrogates(lower) ? QChar::lowSurrogate(lower) : c;
    }
    const char32_t lower = QChar::toLower(char32_t(c));
    return QChar::requiresSurrogates(lower) ? c : char16_t(lower);
}

// A text and a pattern seen through one case folding, searched from left to right. The text is
// folded character by character as the search reads it, never copied.
//
// Apart from exact searches without the skip table, which use QStringView::indexOf, the search is
// the skip-table (Horspool) method: a table of 256 shifts, one per low byte of a character, all the
// pattern's length m; then for each pattern position j from 0 to m - 2 the shift of its character
// is set to m - 1 - j, a later position overwriting an earlier one. The window's last character
// chooses the next shift. Characters that share a low byte share the smallest shift of any of them,
// which keeps every skip safe.
class Finder {
public:
    // The pattern is kept as a folded copy, but the text is only a view and must live as long as
    // the Finder.
    Finder(QStringView text, QStringView pattern, Fold fold, bool skipTable = false)
        : m_text(text), m_fold(fold), m_useTable(skipTable || fold != Fold::Exact)
    {
        m_pattern = folded(pattern, fold);
        const qsizetype m = m_pattern.size();
        if (m_useTable && m > 0) {
            m_shift.fill(m);
            // Example: for abcab m is 5; a gets 4 and then 1, b gets 3, c gets 2 and the other
            // entries keep 5. The last character is left out, as its shift would be 0 and the
            // search would stand still.
            for (qsizetype j = 0; j + 1 < m; ++j)
                m_shift[m_pattern[j].unicode() & 0xFF] = m - 1 - j;
        }
    }
    Finder(const Finder &) = delete;
    Finder &operator=(const Finder &) = delete;

    // 0-based index of the first match at or after from, -1 when none; an empty pattern is never
    // found.
    qsizetype find(qsizetype from) const
    {
        if (m_pattern.isEmpty() || from > m_text.size() - m_pattern.size())
            return -1;
        if (from < 0)
            from = 0;
        const char16_t *t = m_text.utf16();
        const qsizetype n = m_text.size();
        switch (m_fold) {
        case Fold::Exact:
            if (!m_useTable)
                return m_text.indexOf(m_pattern, from);
            return search(from, [t](qsizetype i) { return t[i]; });
        case Fold::Ascii:
            return search(from, [t](qsizetype i) { return kv::ascii::toLower(t[i]); });
        case Fold::Locale:
            return search(from, [t, n](qsizetype i) { return localeFoldAt(t, n, i); });
        }
        return -1;
    }

private:
    // end is the index of the window's last character. Example: abcab in xxabcab starts with end
    // 4, reads c and shifts by 2; at end 6 the b agrees, the other four characters agree from
    // right to left, and the result is 6 - 5 + 1 = 2.
    template <typename At>
    qsizetype search(qsizetype from, At at) const
    {
        const qsizetype m = m_pattern.size();
        const qsizetype n = m_text.size();
        const char16_t *p = reinterpret_cast<const char16_t *>(m_pattern.constData());
        for (qsizetype end = from + m - 1; end < n;) {
            const char16_t last = at(end);
            if (last == p[m - 1]) {
                qsizetype k = m - 2;
                while (k >= 0 && at(end - (m - 1 - k)) == p[k])
                    --k;
                if (k < 0)
                    return end - m + 1;
            }
            // The same shift is used when the last character agreed but one further left did not;
            // it is at least 1, so the loop ends.
            end += m_shift[last & 0xFF];
        }
        return -1;
    }

    QStringView m_text;
    QString m_pattern;
    Fold m_fold;
    bool m_useTable;
    std::array<qsizetype, 256> m_shift{};
};

qsizetype findOnce(QStringView text, QStringView pattern, Fold fold, qsizetype from = 0)
{
    return Finder(text, pattern, fold).find(from);
}

// Replaces every match at or after the 0-based index from, left to right, in one pass: the text is
// read once, and inserted text is never searched.
QString replaceLinear(QStringView text, QStringView pattern, QStringView replacement, Fold fold,
                      qsizetype from, bool skipTable = false)
{
    const Finder finder(text, pattern, fold, skipTable);
    // No match, which includes an empty pattern, gives the text back unchanged.
    qsizetype match = finder.find(from);
    if (match < 0)
        return text.toString();
    QString out;
    out.reserve(text.size() + (replacement.size() > pattern.size() ? text.size() / 4 : 0));
    qsizetype copied = 0;
    while (match >= 0) {
        out.append(text.mid(copied, match - copied));
        out.append(replacement);
        // The search goes on behind the match, so matches do not overlap: replacing aa by b turns
        // aaa into ba.
        copied = match + pattern.size();
        match = finder.find(copied);
    }
    out.append(text.mid(copied));
    return out;
}

struct IntReading {
    bool ok = false;
    int value = 0;
};

// Reads optional blanks, one optional sign, then decimal digits, or $ and hexadecimal digits, up
// to the end of the text. Anything left over fails the whole reading, even a trailing blank, so
// "12 " is no number; an empty text and a sign alone fail too.
IntReading readInteger(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i >= n)
        return {};
    std::uint64_t magnitude = 0;
    if (s[i] == u'$') {
        ++i;
        if (i >= n)
            return {};
        for (; i < n; ++i) {
            const int digit = kv::ascii::hexValue(s[i]);
            if (digit < 0)
                return {};
            magnitude = magnitude * 16 + digit;
            // Checked after each digit, so the 64-bit magnitude can not overflow however long the
            // text is.
            if (magnitude > 0xFFFFFFFFu)
                return {};
        }
        // A hexadecimal number gives the 32 bits of the value.
        std::uint32_t bits = std::uint32_t(magnitude);
        // Unsigned negation wraps by the rules of C++: $FFFFFFFF gives -1, and -$FFFFFFFF gives 1.
        if (negative)
            bits = std::uint32_t(0) - bits;
        return {true, static_cast<int>(bits)};
    }
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return {};
        magnitude = magnitude * 10 + (c - u'0');
        // One more than the largest int passes here because a negative number may reach it; the
        // test after the loop refuses it without a minus.
        if (magnitude > 2147483648u)
            return {};
    }
    if (!negative && magnitude > 2147483647u)
        return {};
    // For -2147483648 the unsigned subtraction gives the bits 80000000 in hexadecimal, the lowest
    // int, where negating an int would overflow.
    const std::uint32_t bits = negative ? std::uint32_t(0) - std::uint32_t(magnitude) : std::uint32_t(magnitude);
    return {true, static_cast<int>(bits)};
}

} // namespace

// --- parts by position --------------------------------------------------------------------------

QString SubText(const QString &text, qsizetype start, qsizetype count)
{
    if (count < 0)
        return {};
    // A start before the text moves to 1 without shortening count: start -2 and count 2 in abc
    // give ab.
    if (start < 1)
        start = 1;
    if (start > text.size())
        return {};
    const qsizetype available = text.size() - start + 1;
    return text.mid(start - 1, count < available ? count : available);
}

QString MidText(const QString &text, qsizetype start, qsizetype count)
{
    // -1 is the one negative count that means the rest of the text; SubText gives an empty text
    // for the others.
    return SubText(text, start, count == -1 ? text.size() : count);
}

QString LeftPart(const QString &text, qsizetype n) { return SubText(text, 1, n); }
QString LeftText(const QString &text, qsizetype n) { return SubText(text, 1, n); }

QString RightPart(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    // With n above the length the start falls below 1 and SubText moves it back, so the whole text
    // is returned.
    return SubText(text, text.size() - n + 1, n);
}
QString RightText(const QString &text, qsizetype n) { return RightPart(text, n); }

QString DropLastChars(const QString &text, qsizetype n)
{
    if (n >= text.size())
        return {};
    return n <= 0 ? text : text.left(text.size() - n);
}
QString DropLastText(const QString &text, qsizetype n) { return DropLastChars(text, n); }

// --- searching ----------------------------------------------------------------------------------

qsizetype PosNoCase(const QString &pattern, const QString &text)
{
    return Finder(text, pattern, Fold::Locale, pattern.size() >= 9).find(0) + 1;
}

qsizetype SkipTableSearch(const QString &pattern, const QString &text)
{
    // An empty pattern counts as found at 1 here, while the other position functions give 0.
    if (pattern.isEmpty())
        return 1;
    return Finder(text, pattern, Fold::Exact, true).find(0) + 1;
}

qsizetype PosFrom(const QString &pattern, const QString &text, qsizetype start)
{
    return findOnce(text, pattern, Fold::Exact, start < 1 ? 0 : start - 1) + 1;
}

qsizetype PosFromCaseOpt(const QString &pattern, const QString &text, qsizetype start, bool exactCase)
{
    return findOnce(text, pattern, exactCase ? Fold::Exact : Fold::Ascii, start < 1 ? 0 : start - 1) + 1;
}

qsizetype LastPos(const QString &pattern, const QString &text)
{
    if (pattern.isEmpty())
        return 0;
    return text.lastIndexOf(pattern) + 1;
}

qsizetype LastPosBefore(qsizetype start, const QString &text, const QString &pattern)
{
    const qsizetype m = pattern.size();
    if (m == 0)
        return 0;
    qsizetype k = start == 0 ? text.size() - m : start;
    // Positions past length - m + 1 can not hold the pattern.
    if (k > text.size() - m + 1)
        k = text.size() - m + 1;
    // Tries the start positions downwards, so the first hit is the last match at or before k; a
    // pattern longer than the text makes k 0 or less and skips the loop.
    for (; k > 0; --k) {
        if (QStringView(text).mid(k - 1, m) == pattern)
            return k;
    }
    return 0;
}

// --- replacing every occurrence -----------------------------------------------------------------

QString ReplaceAllNoCase(const QString &text, const QString &pattern, const QString &replacement)
{
    return replaceLinear(text, pattern, replacement, Fold::Ascii, 0);
}

QString SubstituteAll(const QString &text, const QString &pattern, const QString &replacement)
{
    return replaceLinear(text, pattern, replacement, Fold::Ascii, 0);
}

QString ReplaceAllCaseOpt(const QString &text, const QString &pattern, const QString &replacement,
                          bool exactCase)
{
    return replaceLinear(text, pattern, replacement, exactCase ? Fold::Exact : Fold::Locale, 0,
                         exactCase && pattern.size() > 8);
}

void ReplaceAllFrom(const QString &pattern, const QString &replacement, QString &text, bool exactCase,
                    qsizetype start)
{
    // start counts from 1; the text before it is copied unchanged, and a match that begins there
    // is not replaced.
    const qsizetype from = start < 1 ? 0 : start - 1;
    if (from >= text.size())
        return;
    text = replaceLinear(text, pattern, replacement, exactCase ? Fold::Exact : Fold::Ascii, from);
}

void ReplaceAllRescan(QString &text, const QString &pattern, const QString &replacement)
{
    const qsizetype m = pattern.size();
    if (m == 0)
        return;
    // A replacement at least as long as the pattern goes through one pass, because searching
    // inserted text again might never end, as with a replaced by aa.
    if (replacement.size() >= m) {
        text = replaceLinear(text, pattern, replacement, Fold::Ascii, 0);
        return;
    }
    // The result is built on a stack that never holds a match: each character is pushed in turn,
    // and when the stack then ends with the pattern, that is the leftmost match of the whole
    // changed text. It is popped and the replacement is pushed in its place, character by
    // character, so that matches it makes with what stands before it are found too. Every
    // replacement shortens the text, so this ends after at most one replacement per character.
    const QString foldedPattern = kv::ascii::lowered(pattern);
    const char16_t *fp = reinterpret_cast<const char16_t *>(foldedPattern.constData());
    const char16_t last = fp[m - 1];
    std::vector<char16_t> out;
    out.reserve(std::size_t(text.size()));
    std::vector<char16_t> pending; // characters still to push, the next one at the back
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype next = 0;
    bool changed = false;
    // Example: replacing abc by a in abcbc. The stack reaches abc, is cut to nothing, and the a
    // goes to pending; pushing it and the remaining bc makes abc again, so the result is a.
    while (next < n || !pending.empty()) {
        char16_t c;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else {
            c = src[next++];
        }
        out.push_back(c);
        // A cheap test on the last character comes before the full comparison; the size test keeps
        // tail inside the stack.
        if (kv::ascii::toLower(c) != last || qsizetype(out.size()) < m)
            continue;
        const char16_t *tail = out.data() + out.size() - m;
        qsizetype k = 0;
        while (k < m - 1 && kv::ascii::toLower(tail[k]) == fp[k])
            ++k;
        if (k < m - 1)
            continue;
        out.resize(out.size() - std::size_t(m));
        // Pushed from the end, so that pending.back() is the replacement's first character.
        for (qsizetype r = replacement.size() - 1; r >= 0; --r)
            pending.push_back(replacement[r].unicode());
        changed = true;
    }
    if (changed)
        text = QString::fromUtf16(out.data(), qsizetype(out.size()));
}

// --- before, after, between ---------------------------------------------------------------------

QString TextBefore(const QString &text, const QString &separator)
{
    const qsizetype p = findOnce(text, separator, Fold::Ascii);
    return p < 0 ? text : text.left(p);
}

QString TextAfter(const QString &text, const QString &separator)
{
    const qsizetype p = findOnce(text, separator, Fold::Ascii);
    return p < 0 ? text : text.mid(p + separator.size());
}

QString TextBetween(const QString &text, const QString &first, const QString &second)
{
    // As TextAfter returns the whole text when first is missing, second is then looked for from
    // the start: a;b with first [ and second ; gives a.
    return TextBefore(TextAfter(text, first), second);
}

QString TextBeforeSep(const QString &text, const QString &separator, bool wholeWhenAbsent)
{
    const qsizetype p = findOnce(text, separator, Fold::Locale);
    // A separator at the very start counts as absent, so ;a gives ;a or an empty text, depending
    // on wholeWhenAbsent.
    if (p >= 1)
        return text.left(p);
    return wholeWhenAbsent ? text : QString();
}

QString TextAfterSep(const QString &text, const QString &separator, bool wholeWhenAbsent)
{
    const qsizetype p = findOnce(text, separator, Fold::Locale);
    if (p < 0)
        return wholeWhenAbsent ? text : QString();
    return text.mid(p + separator.size());
}

namespace {

// 0-based bounds of the first opening delimiter and the first closing delimiter after it, both
// found with ASCII folding; false when either is missing.
bool findMarkers(const QString &text, const QString &opening, const QString &closing, qsizetype &open,
                 qsizetype &close)
{
    // indexOf finds an empty text at once, so empty delimiters are refused here.
    if (opening.isEmpty() || closing.isEmpty())
        return false;
    const QString foldedText = kv::ascii::lowered(text);
    open = foldedText.indexOf(kv::ascii::lowered(opening));
    if (open < 0)
        return false;
    // Starting behind the opening delimiter lets both delimiters be the same text.
    close = foldedText.indexOf(kv::ascii::lowered(closing), open + opening.size());
    return close >= 0;
}

} // namespace

QString InnerTextBetween(const QString &text, const QString &opening, const QString &closing)
{
    qsizetype open, close;
    if (!findMarkers(text, opening, closing, open, close))
        return {};
    const qsizetype inner = open + opening.size();
    return text.mid(inner, close - inner);
}

QString ExtractMarkedText(const QString &text, const QString &opening, const QString &closing)
{
    qsizetype open, close;
    if (!findMarkers(text, opening, closing, open, close))
        return {};
    return text.mid(open, close + closing.size() - open);
}

QString ReplaceBetweenMarkers(const QString &text, const QString &opening, const QString &closing,
                              const QString &newText)
{
    if (closing.isEmpty())
        return TextBefore(text, opening) + newText;
    const qsizetype open = findOnce(text, opening, Fold::Ascii);
    if (open < 0)
        return text;
    const qsizetype afterOpen = open + opening.size();
    // The delimiters go too: a[b]c with X becomes aXc. Without a closing delimiter everything
    // behind the opening one is dropped, so a[b becomes aX.
    const qsizetype close = findOnce(text, closing, Fold::Ascii, afterOpen);
    QString out = text.left(open) + newText;
    if (close >= 0)
        out += text.mid(close + closing.size());
    return out;
}

int ExtractMarkedRegions(const QString &text, const QString &opening, const QString &closing,
                         bool withOffsets, QStringList &list)
{
    // Cleared before text is read, so text must not refer to an element of list.
    list.clear();
    // The opening delimiter is found in either letter case, the closing one only as written.
    const Finder openFinder(text, opening, Fold::Ascii);
    const Finder closeFinder(text, closing, Fold::Exact);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = openFinder.find(from);
        if (open < 0)
            break;
        const qsizetype close = closeFinder.find(open + opening.size());
        if (close < 0)
            break;
        const qsizetype end = close + closing.size();
        const QString region = text.mid(open, end - open);
        list.append(withOffsets ? QString::number(open) + u',' + region : region);
        from = end;
    }
    // The index of the last region, so -1 when there is none.
    return int(list.size()) - 1;
}

// --- splitting ----------------------------------------------------------------------------------

namespace {

void splitWith(const QString &text, const QString &separator, Fold fold, QStringList &list)
{
    list.clear();
    const Finder finder(text, separator, fold, fold != Fold::Exact && separator.size() >= 9);
    qsizetype from = 0;
    // The loop ends at the end of the text, so a separator there adds no empty piece, while one at
    // the start does: ,a,b, gives an empty piece, a and b. An empty separator is never found and
    // gives the whole text as one piece.
    while (from < text.size()) {
        const qsizetype p = finder.find(from);
        if (p < 0) {
            list.append(text.mid(from));
            break;
        }
        list.append(text.mid(from, p - from));
        from = p + separator.size();
    }
}

} // namespace

void SplitString(const QString &text, const QString &separator, QStringList &list)
{
    splitWith(text, separator, Fold::Exact, list);
}

int SplitAtSeparator(const QString &text, const QVariant &separator, QStringList &list)
{
    // A null variant stands for the NUL character as separator.
    const QString sep = separator.isNull() ? QString(QChar(u'\0')) : separator.toString();
    splitWith(text, sep, Fold::Locale, list);
    return int(list.size()) - 1;
}

QStringList SplitRecordSeparated(const QString &text, bool allowDuplicates)
{
    QStringList list;
    QSet<QString> seen;
    const auto add = [&](const QString &piece) {
        if (!allowDuplicates) {
            // The folded text is only the key; the first spelling met is the one kept in the list.
            const QString key = localeFolded(piece);
            if (seen.contains(key))
                return;
            seen.insert(key);
        }
        list.append(piece);
    };
    qsizetype from = 0;
    for (;;) {
        const qsizetype p = text.indexOf(QChar(u'\x1e'), from);
        if (p < 0)
            break;
        add(text.mid(from, p - from));
        from = p + 1;
    }
    if (from < text.size())
        add(text.mid(from));
    return list;
}

// --- trimming and quoting -----------------------------------------------------------------------

QString TrimCharSet(const QString &text, const QString &characters, bool exactCase)
{
    const QString t = exactCase ? text : kv::ascii::lowered(text);
    const QString set = exactCase ? characters : kv::ascii::lowered(characters);
    qsizetype begin = 0;
    qsizetype end = t.size();
    // begin < end stops the loop when the whole text consists of such characters; the second loop
    // then does nothing and the result is empty.
    while (begin < end && set.contains(t[begin]))
        ++begin;
    while (end > begin && set.contains(t[end - 1]))
        --end;
    return t.mid(begin, end - begin);
}

QString StripQuotes(const QString &text)
{
    QString t = kv::ascii::trimmedControls(text).toString();
    if (!t.startsWith(u'"'))
        return t;
    t = t.size() <= 2 ? QString() : t.mid(1, t.size() - 2);
    if (t.endsWith(u'"'))
        t.chop(1);
    return t;
}

QString EnsureQuoted(const QString &text)
{
    if (text.isEmpty())
        return u"\"\""_s;
    QString t = text;
    // Each end is looked at by itself, so a quote present at one end only is completed; quotes
    // inside are left as they are.
    if (!t.startsWith(u'"'))
        t.prepend(u'"');
    if (!t.endsWith(u'"'))
        t.append(u'"');
    return t;
}

QString RemoveTrailingText(const QString &text, const QString &suffix)
{
    const qsizetype m = suffix.size();
    if (m == 0 || m > text.size())
        return text;
    if (kv::ascii::lowered(QStringView(text).right(m)) != kv::ascii::lowered(suffix))
        return text;
    return text.left(text.size() - m);
}

// --- conversions --------------------------------------------------------------------------------

bool TextToBool(const QString &text)
{
    // The text is not trimmed, and anything but these three forms is false.
    const QString t = kv::ascii::lowered(text);
    return t == u"yes" || t == u"true" || t == u"1";
}

QString BoolToTrueFalse(bool flag) { return flag ? u"true"_s : u"false"_s; }

int TextToIntDef(const QString &text, int def)
{
    const IntReading r = readInteger(text);
    return r.ok ? r.value : def;
}

int StrToIntOrDefault(const QString &text, int def) { return TextToIntDef(text, def); }

// Goes through the text form, so a variant holding the bool true is no integer, its text being the
// word true.
bool IsIntegerVariant(const QVariant &value) { return readInteger(value.toString()).ok; }

int ClampInteger(int value, int low, int high)
{
    // The lower bound is tested first: if low is above high, a value below low still gives low.
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

QString CountText(qint64 count, const QString &one, const QString &many)
{
    // A count of 0 takes the text for many; arg puts the number in place of %1.
    return (count == 1 ? one : many).arg(count);
}
