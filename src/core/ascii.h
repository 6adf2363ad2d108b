#pragma once

// Character tests and case folding limited to ASCII. Unlike QChar::toLower, QChar::isSpace and
// QString::compare(..., Qt::CaseInsensitive) they never touch a character above U+007F, so the
// Kelvin sign stays apart from "k" and a folded text keeps its length and positions.

#include <QChar>
#include <QString>
#include <QStringView>

namespace kv::ascii {

constexpr bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
constexpr bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
constexpr bool isLetter(char16_t c) { return isUpper(c) || isLower(c); }
constexpr bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool isAlnum(char16_t c) { return isLetter(c) || isDigit(c); }

// The value of a hexadecimal digit (either case), or -1 for any other character.
constexpr int hexValue(char16_t c)
{
    if (isDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
constexpr bool isHexDigit(char16_t c) { return hexValue(c) >= 0; }

// Folding maps A-Z to a-z (toUpper: a-z to A-Z) and nothing else.
constexpr char16_t toLower(char16_t c) { return isUpper(c) ? char16_t(c + (u'a' - u'A')) : c; }
constexpr char16_t toUpper(char16_t c) { return isLower(c) ? char16_t(c - (u'a' - u'A')) : c; }
constexpr char toLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }
constexpr char toUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c; }
constexpr QChar toLower(QChar c) { return QChar(toLower(c.unicode())); }
constexpr QChar toUpper(QChar c) { return QChar(toUpper(c.unicode())); }

// Two sets of blanks, kept apart because their users differ on purpose:
// whitespace is the HTML and CSS set (space, tab, line feed, form feed, carriage return; not the
// vertical tab that C's isspace adds); a control-or-space character is any code up to U+0020,
// NUL and the vertical tab included, which is what the trimming of settings, tags and listings drops.
constexpr bool isWhitespace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}
constexpr bool isControlOrSpace(char16_t c) { return c <= u' '; }

constexpr bool isUpper(QChar c) { return isUpper(c.unicode()); }
constexpr bool isLower(QChar c) { return isLower(c.unicode()); }
constexpr bool isLetter(QChar c) { return isLetter(c.unicode()); }
constexpr bool isDigit(QChar c) { return isDigit(c.unicode()); }
constexpr bool isAlnum(QChar c) { return isAlnum(c.unicode()); }
constexpr int hexValue(QChar c) { return hexValue(c.unicode()); }
constexpr bool isHexDigit(QChar c) { return isHexDigit(c.unicode()); }
constexpr bool isWhitespace(QChar c) { return isWhitespace(c.unicode()); }
constexpr bool isControlOrSpace(QChar c) { return isControlOrSpace(c.unicode()); }

// The text with A-Z folded to a-z; same length as the text.
QString lowered(QStringView text);

// Equal under ASCII folding.
bool equalsIgnoringCase(QStringView a, QStringView b);

// Whether every character of the text is ASCII.
bool isAscii(QStringView text);

// The text without control-or-space characters at either end.
QStringView trimmedControls(QStringView text);

} // namespace kv::ascii
