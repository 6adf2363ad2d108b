#pragma once
// Text helpers shared by every subsystem: parts by position, searching, replacing every occurrence,
// parts before, after and between delimiters, splitting, trimming, quoting and small conversions.
//
// Conventions:
// - Positions are 1-based UTF-16 positions, 0 for "not found", so that they count the same units as
//   the text buffer's offsets.
// - Copy rule, followed by every helper that takes a part by position and count: a start below 1 is
//   taken as 1 without shortening the count; a start past the end, or a negative count, gives an
//   empty text; a count reaching past the end is cut at the end.
// - Two case foldings, never mixed within one helper, each helper naming its own:
//   ASCII folding maps only A-Z to a-z; locale folding lower-cases every letter (accented letters
//   too), one character for one, so that positions in the folded text are positions in the text.
// - An empty pattern, separator or delimiter is never found, except by SkipTableSearch, which
//   answers 1 for it.

#include <QString>
#include <QStringList>
#include <QVariant>

// --- parts by position --------------------------------------------------------------------------

// The copy rule applied unchanged.
QString SubText(const QString &text, qsizetype start, qsizetype count);
// As SubText, except that a count of -1 means: to the end of the text.
QString MidText(const QString &text, qsizetype start, qsizetype count);
// The first n characters.
QString LeftPart(const QString &text, qsizetype n);
QString LeftText(const QString &text, qsizetype n);
// The last n characters: the whole text when n is at least its length, empty when n <= 0.
QString RightPart(const QString &text, qsizetype n);
QString RightText(const QString &text, qsizetype n);
// The text without its last n characters: empty when n is not smaller than the length.
QString DropLastChars(const QString &text, qsizetype n);
QString DropLastText(const QString &text, qsizetype n);

// --- searching ----------------------------------------------------------------------------------

// First position of the pattern ignoring case (locale folding).
qsizetype PosNoCase(const QString &pattern, const QString &text);
// First position of the pattern, exact case, by a skip-table (Horspool) search; 1 for an empty
// pattern.
qsizetype SkipTableSearch(const QString &pattern, const QString &text);
// First occurrence at or after start, exact case; a start of 0 (or below) searches the whole text.
qsizetype PosFrom(const QString &pattern, const QString &text, qsizetype start);
// First occurrence at or after start (taken as at least 1), ignoring case (ASCII folding) unless
// exactCase is set.
qsizetype PosFromCaseOpt(const QString &pattern, const QString &text, qsizetype start, bool exactCase);
// Last occurrence, exact case.
qsizetype LastPos(const QString &pattern, const QString &text);
// Last occurrence at or before start, exact case. A start of 0 begins at length - pattern length, so
// the very last possible position is never tested: LastPosBefore(0, "x/y/", "/") is 2, and
// LastPosBefore(0, "a.b.", ".") is 2. The path helpers rely on this.
qsizetype LastPosBefore(qsizetype start, const QString &text, const QString &pattern);

// --- replacing every occurrence -----------------------------------------------------------------
// Occurrences are replaced left to right, without overlapping; inserted text is never searched
// again (except by ReplaceAllRescan), so a replacement that holds the pattern does no harm. Each
// runs in time linear in the text and the result.

// ASCII folding.
QString ReplaceAllNoCase(const QString &text, const QString &pattern, const QString &replacement);
// Same result as ReplaceAllNoCase.
QString SubstituteAll(const QString &text, const QString &pattern, const QString &replacement);
// Exact case when exactCase is set, else locale folding.
QString ReplaceAllCaseOpt(const QString &text, const QString &pattern, const QString &replacement,
                          bool exactCase);
// In place: only occurrences at or after start (taken as at least 1); ASCII folding unless
// exactCase is set.
void ReplaceAllFrom(const QString &pattern, const QString &replacement, QString &text, bool exactCase,
                    qsizetype start);
// In place, ASCII folding, rescanning: the leftmost occurrence in the changed text is replaced again
// and again until none is left, so runs collapse ("  " -> " " turns any run of blanks into one).
// Only a replacement shorter than the pattern is rescanned; any other replacement (one that holds
// the pattern in particular) could make the text grow, or the search run, without end, and gets one
// left-to-right pass instead.
void ReplaceAllRescan(QString &text, const QString &pattern, const QString &replacement);

// --- before, after, between ---------------------------------------------------------------------

// ASCII folding. The part before the first separator (empty when the text starts with it); the
// whole text when it is absent.
QString TextBefore(const QString &text, const QString &separator);
// ASCII folding. The part after the first separator; the whole text when it is absent.
QString TextAfter(const QString &text, const QString &separator);
// TextBefore(TextAfter(text, first), second).
QString TextBetween(const QString &text, const QString &first, const QString &second);
// Locale folding. The part before the first separator when it stands at position 2 or later;
// otherwise (absent, or at position 1) the whole text when wholeWhenAbsent is set, else empty.
QString TextBeforeSep(const QString &text, const QString &separator, bool wholeWhenAbsent);
// Locale folding. The part after the first separator; when absent, the whole text or an empty text
// as wholeWhenAbsent says.
QString TextAfterSep(const QString &text, const QString &separator, bool wholeWhenAbsent);
// ASCII folding. The characters strictly between the first opening delimiter and the first closing
// delimiter after it; empty when either is missing.
QString InnerTextBetween(const QString &text, const QString &opening, const QString &closing);
// ASCII folding. From the first opening delimiter through the first closing delimiter after it,
// both included; empty when either is missing.
QString ExtractMarkedText(const QString &text, const QString &opening, const QString &closing);
// ASCII folding. Replaces the first opening delimiter, through the first closing delimiter after it
// (or through the end when that is missing), with newText. With an empty closing delimiter: the
// text before the opening delimiter (the whole text when absent) followed by newText. A text
// without the opening delimiter is otherwise returned unchanged.
QString ReplaceBetweenMarkers(const QString &text, const QString &opening, const QString &closing,
                              const QString &newText);
// Clears the list and fills it with every region from an opening delimiter (ASCII folding) through
// the next closing delimiter (exact case), each preceded by its 0-based offset in the text and ","
// when withOffsets is set. Returns the list's last index (count - 1).
int ExtractMarkedRegions(const QString &text, const QString &opening, const QString &closing,
                         bool withOffsets, QStringList &list);

// --- splitting ----------------------------------------------------------------------------------
// An empty text gives no piece; a trailing separator adds no empty last piece; a leading or doubled
// separator adds empty pieces; an empty separator is never found, so the text is one piece.

// Exact case.
void SplitString(const QString &text, const QString &separator, QStringList &list);
// Locale folding. A null variant stands for the single character U+0000; any other variant is taken
// as its text. Returns the list's last index (count - 1).
int SplitAtSeparator(const QString &text, const QVariant &separator, QStringList &list);
// The pieces between U+001E (record separator) characters. A piece equal to one taken before,
// locale folding, is left out unless allowDuplicates is set; an empty piece between two separators
// counts as a piece; the piece after the last separator is taken only when it is not empty.
QStringList SplitRecordSeparated(const QString &text, bool allowDuplicates);

// --- trimming and quoting -----------------------------------------------------------------------

// Removes every leading and trailing character that belongs to the set. Unless exactCase is set,
// the text and the set are first folded (ASCII), so the result comes back in lower case.
QString TrimCharSet(const QString &text, const QString &characters, bool exactCase);
// Trims blanks and control characters from both ends; a text that then starts with a double quote
// loses its first and last characters and then a double quote still left at its end.
QString StripQuotes(const QString &text);
// Adds a double quote at the front and at the end where there is none; an empty text gives two
// double quotes; a single double quote is returned unchanged.
QString EnsureQuoted(const QString &text);
// The text without the suffix when it ends with it (ASCII folding); otherwise unchanged.
QString RemoveTrailingText(const QString &text, const QString &suffix);

// --- conversions --------------------------------------------------------------------------------

// True for "yes", "true" and "1" (ASCII folding).
bool TextToBool(const QString &text);
// "true" or "false".
QString BoolToTrueFalse(bool flag);
// The text as a 32-bit signed integer, or def. Accepted: leading blanks, an optional sign, then
// decimal digits, or "$" and up to eight hexadecimal digits (taken as the 32 bits of the number,
// so "$FFFFFFFF" is -1). Anything else, or a decimal number out of range, gives def.
int TextToIntDef(const QString &text, int def);
int StrToIntOrDefault(const QString &text, int def);
// True when the variant's text converts to an integer as TextToIntDef reads it.
bool IsIntegerVariant(const QVariant &value);
// low when value < low, else high when value > high, else value (the low bound is tested first).
int ClampInteger(int value, int low, int high);

// --- counts in messages -------------------------------------------------------------------------

// The count in the text for one ("1 replacement made.") or for any other number ("%1 replacements
// made."): `one` and `many` each hold %1 (written out in the locale-free form of QString::number).
QString CountText(qint64 count, const QString &one, const QString &many);
