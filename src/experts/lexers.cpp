#include "experts/lexers.h"

#include "core/ascii.h"
#include "experts/tokenkinds.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

using namespace kv::tokens;

namespace {

// ----- HTML state fields -------------------------------------------------------------------------

enum HtmlMode : quint32 {
    hmText = 0,
    hmInTag = 1,
    hmAfterAttrName = 2,
    hmBeforeValue = 3,
    hmValueDq = 4,
    hmValueSq = 5,
    hmEndTag = 6,
    hmComment = 7,
    hmDeclaration = 8,
    hmProcessing = 9,
    hmScriptBody = 10,
    hmStyleBody = 11,
    hmRawText = 12,
};

enum SpecialTag : quint32 { stNone = 0, stScript = 1, stStyle = 2, stTextarea = 3, stTitle = 4 };

constexpr quint32 ModeMask = 0xF;
constexpr int SpecialShift = 4;
constexpr quint32 SpecialMask = 0x7u << SpecialShift;
constexpr quint32 VbsBit = 1u << 7;
constexpr quint32 AttrLangBit = 1u << 8;
constexpr int SubShift = 9;
constexpr quint32 SubMask = 0xFFu << SubShift;
constexpr quint32 ServerBit = 1u << 17;
constexpr quint32 ServerJsBit = 1u << 18;
constexpr int ServerSubShift = 19;
constexpr quint32 ServerSubMask = 0xFFu << ServerSubShift;

// ----- JavaScript sub-state: bits 0-2 mode, bit 3 a regular expression may start here, bit 4 (only
// at a pause inside a line) something other than blanks came before in the line ------------------
enum JsMode : quint32 { jmNormal = 0, jmBlockComment = 1, jmStringDq = 2, jmStringSq = 3, jmTemplate = 4 };
constexpr quint32 JsRegexOk = 8;
constexpr quint32 JsSolid = 16;
constexpr quint32 JsInitial = JsRegexOk;

// ----- CSS sub-state: bits 0-1 mode, bits 2-3 context, bits 4-6 brace depth, bit 7 nested rules --
enum CssMode : quint32 { cmNormal = 0, cmComment = 1, cmStringDq = 2, cmStringSq = 3 };
enum CssContext : quint32 { ccSelector = 0, ccProperty = 1, ccValue = 2, ccAtPrelude = 3 };

inline bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v' || c == 0xA0 || c == 0xFEFF; }
using kv::ascii::isDigit;
using kv::ascii::isHexDigit;
using kv::ascii::isLetter;
using kv::ascii::toLower;
inline bool isIdentStart(char16_t c) { return isLetter(c) || c == u'_' || c == u'$' || c >= 0x80; }
inline bool isIdentPart(char16_t c) { return isIdentStart(c) || isDigit(c); }

// Case-insensitive match of an ASCII lower-case word at pos.
bool matchCI(const char16_t *t, qsizetype pos, qsizetype end, std::string_view word)
{
    if (end - pos < qsizetype(word.size()))
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (toLower(t[pos + qsizetype(i)]) != char16_t(word[i]))
            return false;
    return true;
}

bool matchExact(const char16_t *t, qsizetype pos, qsizetype end, std::string_view word)
{
    if (end - pos < qsizetype(word.size()))
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (t[pos + qsizetype(i)] != char16_t(word[i]))
            return false;
    return true;
}

qsizetype findExact(const char16_t *t, qsizetype from, qsizetype end, std::string_view word)
{
    const char16_t first = char16_t(word[0]);
    for (qsizetype i = from; i < end; ++i)
        if (t[i] == first && matchExact(t, i, end, word))
            return i;
    return -1;
}

bool containsCI(const char16_t *t, qsizetype from, qsizetype end, std::string_view word)
{
    for (qsizetype i = from; i < end; ++i)
        if (matchCI(t, i, end, word))
            return true;
    return false;
}

const std::unordered_set<std::u16string_view> &jsKeywords()
{
    static const std::unordered_set<std::u16string_view> set = {
        u"break", u"case", u"catch", u"class", u"const", u"continue", u"debugger", u"default", u"delete",
        u"do", u"else", u"export", u"extends", u"false", u"finally", u"for", u"function", u"if",
        u"import", u"in", u"instanceof", u"let", u"new", u"null", u"return", u"super", u"switch",
        u"this", u"throw", u"true", u"try", u"typeof", u"var", u"void", u"while", u"with", u"yield",
        u"async", u"await", u"of", u"undefined"};
    return set;
}

// Keywords after which a "/" starts a regular expression rather than a division.
bool jsKeywordAllowsRegex(std::u16string_view w)
{
    return w == u"return" || w == u"typeof" || w == u"case" || w == u"do" || w == u"else" || w == u"in" ||
           w == u"of" || w == u"new" || w == u"delete" || w == u"void" || w == u"throw" || w == u"instanceof" ||
           w == u"yield" || w == u"await";
}

const std::unordered_set<std::u16string_view> &vbsKeywords()
{
    static const std::unordered_set<std::u16string_view> set = {
        u"and", u"byref", u"byval", u"call", u"case", u"class", u"const", u"dim", u"do", u"each",
        u"else", u"elseif", u"empty", u"end", u"eqv", u"erase", u"error", u"exit", u"explicit",
        u"false", u"for", u"function", u"get", u"goto", u"if", u"imp", u"in", u"is", u"let", u"loop",
        u"mod", u"new", u"next", u"not", u"nothing", u"null", u"on", u"option", u"or", u"preserve",
        u"private", u"property", u"public", u"randomize", u"redim", u"resume", u"select", u"set",
        u"step", u"stop", u"sub", u"then", u"to", u"true", u"until", u"wend", u"while", u"with", u"xor"};
    return set;
}

// Collects the tokens of one line. Each emit covers the characters from the end of the previous
// token to the given end, so the tokens tile the line by construction.
class Emitter {
public:
    Emitter(TTokenList *out, qsizetype base) : m_out(out), m_base(base) {}
    void emit(qsizetype end, qint16 kind)
    {
        if (end <= m_last)
            return;
        if (m_out)
            m_out->push_back(TToken{qint32(m_base + m_last), qint32(end - m_last), kind});
        m_last = end;
    }
    qsizetype last() const { return m_last; }
    void rewind(qsizetype last, size_t tokens)
    {
        m_last = last;
        if (m_out)
            m_out->resize(tokens);
    }
    size_t tokens() const { return m_out ? m_out->size() : 0; }

private:
    TTokenList *m_out;
    qsizetype m_base;
    qsizetype m_last = 0;
};

// Where a lex of script or style text may pause: at the first place between tokens at or past At.
// Stopped is where it stopped (the end when it did not pause); HitEnd says a token was cut short by
// the end of the text in a way that does not show in its extent (an unclosed regular expression).
struct Pause {
    qsizetype At = 0;
    qsizetype Stopped = 0;
    bool HitEnd = false;
};

// A quoted string of JavaScript or CSS from `from` (just past the opening quote) within [.., end):
// answers where it ends (past the closing quote, or the line end) and whether a backslash at the
// line end continues it on the next line.
std::pair<qsizetype, bool> scanString(const char16_t *t, qsizetype from, qsizetype end, char16_t quote)
{
    for (qsizetype i = from; i < end; ++i) {
        if (t[i] == u'\\') {
            if (i + 1 >= end)
                return {end, true};
            ++i;
        } else if (t[i] == quote) {
            return {i + 1, false};
        }
    }
    return {end, false};
}

// ----- JavaScript --------------------------------------------------------------------------------

// Lexes [pos, end) of a line as JavaScript from the sub-state; answers the sub-state after it.
quint32 lexJs(const char16_t *t, qsizetype pos, qsizetype end, quint32 sub, Emitter &e, Pause *p = nullptr)
{
    quint32 mode = sub & 7;
    bool regexOk = sub & JsRegexOk;
    const bool solidBefore = sub & JsSolid;
    qsizetype firstSolid = pos; // "-->" is a comment only where nothing but blanks come before it
    if (solidBefore)
        firstSolid = end;
    while (firstSolid < end && isSpace(t[firstSolid]))
        ++firstSolid;
    if (p)
        p->Stopped = end;
    while (pos < end) {
        if (p && pos >= p->At) {
            p->Stopped = pos;
            return mode | (regexOk ? JsRegexOk : 0) | (solidBefore || pos > firstSolid ? JsSolid : 0);
        }
        if (mode == jmBlockComment) {
            const qsizetype close = findExact(t, pos, end, "*/");
            if (close < 0) {
                e.emit(end, tkScriptComment);
                return jmBlockComment | (regexOk ? JsRegexOk : 0);
            }
            pos = close + 2;
            e.emit(pos, tkScriptComment);
            mode = jmNormal;
            continue;
        }
        if (mode == jmStringDq || mode == jmStringSq) {
            auto [stop, more] = scanString(t, pos, end, mode == jmStringDq ? u'"' : u'\'');
            e.emit(stop, tkScriptString);
            if (more)
                return mode;
            pos = stop;
            mode = jmNormal;
            regexOk = false;
            continue;
        }
        if (mode == jmTemplate) {
            qsizetype i = pos;
            bool closed = false;
            for (; i < end; ++i) {
                if (t[i] == u'\\') {
                    ++i;
                } else if (t[i] == u'`') {
                    closed = true;
                    ++i;
                    break;
                }
            }
            i = std::min(i, end);
            e.emit(i, tkScriptTemplate);
            if (!closed)
                return jmTemplate;
            pos = i;
            mode = jmNormal;
            regexOk = false;
            continue;
        }
        const char16_t c = t[pos];
        if (isSpace(c)) {
            qsizetype i = pos + 1;
            while (i < end && isSpace(t[i]))
                ++i;
            e.emit(i, tkScriptSpace);
            pos = i;
        } else if (c == u'/' && pos + 1 < end && t[pos + 1] == u'/') {
            e.emit(end, tkScriptComment);
            pos = end;
        } else if (c == u'/' && pos + 1 < end && t[pos + 1] == u'*') {
            pos += 2;
            mode = jmBlockComment;
            e.emit(pos, tkScriptComment);
        } else if (c == u'<' && matchExact(t, pos, end, "<!--")) {
            // An HTML-like comment runs to the end of the line (ECMAScript Annex B).
            e.emit(end, tkScriptComment);
            pos = end;
        } else if (c == u'-' && pos == firstSolid && matchExact(t, pos, end, "-->")) {
            e.emit(end, tkScriptComment);
            pos = end;
        } else if (c == u'"' || c == u'\'') {
            auto [stop, more] = scanString(t, pos + 1, end, c);
            e.emit(stop, tkScriptString);
            if (more)
                return c == u'"' ? jmStringDq : jmStringSq;
            pos = stop;
            regexOk = false;
        } else if (c == u'`') {
            mode = jmTemplate;
            e.emit(pos + 1, tkScriptTemplate);
            ++pos;
        } else if (isDigit(c) || (c == u'.' && pos + 1 < end && isDigit(t[pos + 1]))) {
            qsizetype i = pos + 1;
            while (i < end && (isIdentPart(t[i]) || t[i] == u'.'))
                ++i;
            e.emit(i, tkScriptNumber);
            pos = i;
            regexOk = false;
        } else if (isIdentStart(c)) {
            qsizetype i = pos + 1;
            while (i < end && isIdentPart(t[i]))
                ++i;
            const std::u16string_view word(t + pos, size_t(i - pos));
            const bool keyword = jsKeywords().count(word) > 0;
            e.emit(i, keyword ? tkScriptKeyword : tkScriptIdentifier);
            regexOk = keyword && jsKeywordAllowsRegex(word);
            pos = i;
        } else if (c == u'/' && regexOk) {
            // A regular expression literal: up to the next unescaped "/" outside a class.
            qsizetype i = pos + 1;
            bool inClass = false, closed = false;
            for (; i < end; ++i) {
                if (t[i] == u'\\') {
                    ++i;
                } else if (t[i] == u'[') {
                    inClass = true;
                } else if (t[i] == u']') {
                    inClass = false;
                } else if (t[i] == u'/' && !inClass) {
                    closed = true;
                    break;
                }
            }
            if (closed) {
                ++i;
                while (i < end && isLetter(t[i]))
                    ++i;
                e.emit(i, tkScriptRegex);
                pos = i;
                regexOk = false;
            } else {
                if (p)
                    p->HitEnd = true;
                e.emit(pos + 1, tkScriptOperator);
                ++pos;
                regexOk = true;
            }
        } else {
            e.emit(pos + 1, tkScriptOperator);
            regexOk = !(c == u')' || c == u']');
            ++pos;
        }
    }
    return mode | (regexOk ? JsRegexOk : 0);
}

qint16 jsBreakKind(quint32 sub)
{
    switch (sub & 7) {
    case jmBlockComment:
        return tkScriptComment;
    case jmStringDq:
    case jmStringSq:
        return tkScriptString;
    case jmTemplate:
        return tkScriptTemplate;
    default:
        return tkScriptSpace;
    }
}

// ----- VBScript ----------------------------------------------------------------------------------

// VBScript has no construct that spans lines (a "_" continuation joins statements, not tokens).
void lexVbs(const char16_t *t, qsizetype pos, qsizetype end, Emitter &e, Pause *p = nullptr)
{
    if (p)
        p->Stopped = end;
    while (pos < end) {
        if (p && pos >= p->At) {
            p->Stopped = pos;
            return;
        }
        const char16_t c = t[pos];
        if (isSpace(c)) {
            qsizetype i = pos + 1;
            while (i < end && isSpace(t[i]))
                ++i;
            e.emit(i, tkScriptSpace);
            pos = i;
        } else if (c == u'\'' || (matchCI(t, pos, end, "rem") && (pos + 3 >= end || !isIdentPart(t[pos + 3])))) {
            e.emit(end, tkScriptComment);
            pos = end;
        } else if (c == u'"') {
            qsizetype i = pos + 1;
            while (i < end) {
                if (t[i] == u'"') {
                    if (i + 1 < end && t[i + 1] == u'"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            e.emit(i, tkScriptString);
            pos = i;
        } else if (isDigit(c) || (c == u'.' && pos + 1 < end && isDigit(t[pos + 1]))) {
            qsizetype i = pos + 1;
            while (i < end && (isDigit(t[i]) || t[i] == u'.' || t[i] == u'e' || t[i] == u'E'))
                ++i;
            e.emit(i, tkScriptNumber);
            pos = i;
        } else if (c == u'&' && pos + 1 < end && (toLower(t[pos + 1]) == u'h' || toLower(t[pos + 1]) == u'o') &&
                   pos + 2 < end && isHexDigit(t[pos + 2])) {
            qsizetype i = pos + 2;
            while (i < end && isHexDigit(t[i]))
                ++i;
            if (i < end && t[i] == u'&')
                ++i;
            e.emit(i, tkScriptNumber);
            pos = i;
        } else if (c == u'#') {
            qsizetype i = pos + 1;
            while (i < end && t[i] != u'#' && t[i] != u'"')
                ++i;
            if (i < end && t[i] == u'#' && i > pos + 1) {
                e.emit(i + 1, tkScriptNumber); // a date literal
                pos = i + 1;
            } else {
                if (p && i >= end)
                    p->HitEnd = true;
                e.emit(pos + 1, tkScriptOperator);
                ++pos;
            }
        } else if (isLetter(c) || c == u'_' || c >= 0x80) {
            qsizetype i = pos + 1;
            while (i < end && (isLetter(t[i]) || isDigit(t[i]) || t[i] == u'_' || t[i] >= 0x80))
                ++i;
            char16_t folded[24];
            bool keyword = false;
            if (i - pos <= 24) {
                for (qsizetype k = pos; k < i; ++k)
                    folded[k - pos] = toLower(t[k]);
                keyword = vbsKeywords().count(std::u16string_view(folded, size_t(i - pos))) > 0;
            }
            e.emit(i, keyword ? tkScriptKeyword : tkScriptIdentifier);
            pos = i;
        } else if (c == u'[') {
            qsizetype i = pos + 1;
            while (i < end && t[i] != u']')
                ++i;
            i = std::min(end, i + 1);
            e.emit(i, tkScriptIdentifier); // [escaped name]
            pos = i;
        } else {
            e.emit(pos + 1, tkScriptOperator);
            ++pos;
        }
    }
}

// ----- CSS ---------------------------------------------------------------------------------------

quint32 makeCss(quint32 mode, quint32 ctx, quint32 depth, bool nested)
{
    return mode | (ctx << 2) | (std::min<quint32>(depth, 7) << 4) | (nested ? 0x80u : 0u);
}

quint32 lexCss(const char16_t *t, qsizetype pos, qsizetype end, quint32 sub, Emitter &e, Pause *p = nullptr)
{
    quint32 mode = sub & 3, ctx = (sub >> 2) & 3, depth = (sub >> 4) & 7;
    bool nested = sub & 0x80;
    if (p)
        p->Stopped = end;
    while (pos < end) {
        if (p && pos >= p->At) {
            p->Stopped = pos;
            return makeCss(mode, ctx, depth, nested);
        }
        if (mode == cmComment) {
            const qsizetype close = findExact(t, pos, end, "*/");
            if (close < 0) {
                e.emit(end, tkCssComment);
                return makeCss(cmComment, ctx, depth, nested);
            }
            pos = close + 2;
            e.emit(pos, tkCssComment);
            mode = cmNormal;
            continue;
        }
        if (mode == cmStringDq || mode == cmStringSq) {
            auto [stop, more] = scanString(t, pos, end, mode == cmStringDq ? u'"' : u'\'');
            e.emit(stop, tkCssString);
            if (more)
                return makeCss(mode, ctx, depth, nested);
            pos = stop;
            mode = cmNormal;
            continue;
        }
        const char16_t c = t[pos];
        if (isSpace(c)) {
            qsizetype i = pos + 1;
            while (i < end && isSpace(t[i]))
                ++i;
            e.emit(i, tkCssSpace);
            pos = i;
        } else if (c == u'/' && pos + 1 < end && t[pos + 1] == u'*') {
            pos += 2;
            e.emit(pos, tkCssComment);
            mode = cmComment;
        } else if (matchExact(t, pos, end, "<!--") || matchExact(t, pos, end, "-->")) {
            pos += t[pos] == u'<' ? 4 : 3;
            e.emit(pos, tkCssComment);
        } else if (c == u'"' || c == u'\'') {
            auto [stop, more] = scanString(t, pos + 1, end, c);
            e.emit(stop, tkCssString);
            if (more)
                return makeCss(c == u'"' ? cmStringDq : cmStringSq, ctx, depth, nested);
            pos = stop;
        } else if (c == u'{') {
            e.emit(pos + 1, tkCssPunctuation);
            ++pos;
            ctx = (ctx == ccAtPrelude && nested) ? ccSelector : ccProperty;
            nested = false;
            depth = std::min<quint32>(depth + 1, 7); // as deep as a state holds, so a pause changes nothing
        } else if (c == u'}') {
            e.emit(pos + 1, tkCssPunctuation);
            ++pos;
            depth = depth > 0 ? depth - 1 : 0;
            ctx = ccSelector;
        } else if (c == u';') {
            e.emit(pos + 1, tkCssPunctuation);
            ++pos;
            if (ctx == ccValue)
                ctx = ccProperty;
            else if (ctx == ccAtPrelude)
                ctx = depth > 0 ? ccProperty : ccSelector;
        } else if (c == u'@' && pos + 1 < end && (isIdentStart(t[pos + 1]) || t[pos + 1] == u'-')) {
            qsizetype i = pos + 1;
            while (i < end && (isIdentPart(t[i]) || t[i] == u'-'))
                ++i;
            const qsizetype nameStart = pos + 1;
            nested = matchCI(t, nameStart, i, "media") || matchCI(t, nameStart, i, "supports") ||
                     matchCI(t, nameStart, i, "document") || matchCI(t, nameStart, i, "-moz-document") ||
                     matchCI(t, nameStart, i, "layer") || matchCI(t, nameStart, i, "container");
            e.emit(i, tkCssAtRule);
            pos = i;
            ctx = ccAtPrelude;
        } else if (ctx == ccSelector) {
            if (c == u',' || c == u'>' || c == u'+' || c == u'~') {
                e.emit(pos + 1, tkCssPunctuation);
                ++pos;
                continue;
            }
            qsizetype i = pos;
            while (i < end && !isSpace(t[i]) && t[i] != u'{' && t[i] != u'}' && t[i] != u',' && t[i] != u';' &&
                   t[i] != u'"' && t[i] != u'\'' && !(t[i] == u'/' && i + 1 < end && t[i + 1] == u'*') &&
                   !(t[i] == u'<' && matchExact(t, i, end, "<!--")))
                ++i;
            if (i == pos)
                ++i;
            e.emit(i, tkCssSelector);
            pos = i;
        } else if (ctx == ccProperty) {
            if (isIdentPart(c) || c == u'-' || c == u'*') {
                qsizetype i = pos + 1;
                while (i < end && (isIdentPart(t[i]) || t[i] == u'-'))
                    ++i;
                e.emit(i, tkCssProperty);
                pos = i;
            } else {
                if (c == u':')
                    ctx = ccValue;
                e.emit(pos + 1, tkCssPunctuation);
                ++pos;
            }
        } else { // a value or an at-rule prelude
            if (matchCI(t, pos, end, "url(")) {
                qsizetype i = pos + 4;
                while (i < end && t[i] != u')')
                    ++i;
                i = std::min(end, i + 1);
                e.emit(i, tkCssUrl);
                pos = i;
            } else if (c == u'#' && ctx == ccValue) {
                qsizetype i = pos + 1;
                while (i < end && isIdentPart(t[i]))
                    ++i;
                const qsizetype digits = i - pos - 1;
                const bool allHex = std::all_of(t + pos + 1, t + i, [](char16_t ch) { return isHexDigit(ch); });
                e.emit(i, allHex && (digits == 3 || digits == 4 || digits == 6 || digits == 8) ? tkColourValue
                                                                                            : tkCssValue);
                pos = i;
            } else if (isDigit(c) || ((c == u'.' || c == u'-' || c == u'+') && pos + 1 < end && isDigit(t[pos + 1]))) {
                qsizetype i = pos + 1;
                while (i < end && (isDigit(t[i]) || t[i] == u'.'))
                    ++i;
                while (i < end && (isLetter(t[i]) || t[i] == u'%'))
                    ++i;
                e.emit(i, tkCssNumber);
                pos = i;
            } else if (isIdentPart(c) || c == u'-' || c == u'!') {
                qsizetype i = pos + 1;
                while (i < end && (isIdentPart(t[i]) || t[i] == u'-'))
                    ++i;
                e.emit(i, tkCssValue);
                pos = i;
            } else {
                e.emit(pos + 1, tkCssPunctuation);
                ++pos;
            }
        }
    }
    return makeCss(mode, ctx, depth, nested);
}

qint16 cssBreakKind(quint32 sub)
{
    switch (sub & 3) {
    case cmComment:
        return tkCssComment;
    case cmStringDq:
    case cmStringSq:
        return tkCssString;
    default:
        return tkCssSpace;
    }
}

// ----- HTML and ASP ------------------------------------------------------------------------------

// How far a step of the HTML lexer may look past the place where it stops ("<!--", an end tag's
// name, a character reference), with room to spare: a step of a piece that stops nearer than this
// to the piece's end may have been misled by the end.
constexpr qsizetype PieceMargin = 256;
// A long script or style body, or a line of a script or style sheet, read in pieces pauses between
// its tokens about this many characters apart.
constexpr qsizetype BodyStep = 1024;
// Text, a quoted attribute value or a comment that runs on for megabytes (a one-line JSON file, a
// data: URI) is cut into tokens of its kind at the multiples of this many characters in the line, so
// that the lex of a piece of it can begin near the piece: wherever a lex began, it cuts at the same
// places.
constexpr qsizetype RunStep = 4096;

// Lexes script or style text from pos up to end (the end of the text when endIsReal, else only as far
// as was read) and pauses at the first place between tokens at or past the next multiple of BodyStep
// in the line (t begins at base in it): wherever a lex began, it pauses at the same places, so a walk
// made again after an edit meets the old one. Answers where it stopped, or -1 when the text read was
// too short to be sure of the tokens: the caller reads more and asks again.
qsizetype lexEmbeddedStep(TExpertLanguage language, const char16_t *t, qsizetype base, qsizetype pos, qsizetype end,
                          bool endIsReal, quint32 &sub, Emitter &e)
{
    Pause pause{pos + BodyStep - (base + pos) % BodyStep, end, false};
    quint32 next = sub;
    switch (language) {
    case TExpertLanguage::JavaScript:
        next = lexJs(t, pos, end, sub, e, &pause);
        break;
    case TExpertLanguage::CSS:
        next = lexCss(t, pos, end, sub, e, &pause);
        break;
    default:
        lexVbs(t, pos, end, e, &pause);
        next = 0;
        break;
    }
    if (!endIsReal && (pause.Stopped > end - PieceMargin || pause.HitEnd))
        return -1;
    sub = next;
    return pause.Stopped;
}

// The lexer of a line of a script or a style sheet read in pieces: the same tokens as LexLine.
class ScriptLexer {
public:
    ScriptLexer(TExpertLanguage language, quint32 state, const char16_t *t, qsizetype n, TTokenList *out,
                qsizetype base, bool partial)
        : m_language(language), m_state(state & 0xFF), m_t(t), m_n(n), m_e(out, base), m_base(base),
          m_partial(partial)
    {
    }

    TLexPoint runPiece(qsizetype stopAt, std::vector<TLexPoint> *points, qsizetype spacing, TLexPoint *before)
    {
        qsizetype pos = 0;
        qsizetype lastPoint = 0;
        if (before)
            *before = TLexPoint{m_base, m_state};
        while (pos < m_n) {
            if (m_base + pos >= stopAt)
                return TLexPoint{m_base + pos, m_state};
            const qsizetype next = step(pos);
            if (next < 0) // nothing of that step was kept
                return TLexPoint{m_base + pos, m_state};
            pos = next;
            if (points && pos < m_n && pos - lastPoint >= spacing) {
                points->push_back(TLexPoint{m_base + pos, m_state});
                lastPoint = pos;
            }
            if (before && pos < m_n && m_base + pos < stopAt)
                *before = TLexPoint{m_base + pos, m_state};
        }
        if (m_partial)
            return TLexPoint{m_base + pos, m_state}; // an empty piece
        m_e.emit(m_n, m_language == TExpertLanguage::CSS ? qint16(tkCssSpace) : qint16(tkScriptSpace));
        return TLexPoint{m_base + m_n, m_state};
    }

private:
    // One step from pos: answers where the next begins, or -1 when the piece is too short for it.
    qsizetype step(qsizetype pos)
    {
        qsizetype window = BodyStep + PieceMargin;
        for (;;) {
            const qsizetype end = m_n - pos <= window ? m_n : pos + window;
            const bool real = end == m_n && !m_partial;
            const size_t tokens = m_e.tokens();
            const qsizetype stopped = lexEmbeddedStep(m_language, m_t, m_base, pos, end, real, m_state, m_e);
            if (stopped >= 0)
                return stopped;
            m_e.rewind(pos, tokens);
            if (end == m_n)
                return -1;
            window *= 4;
        }
    }

    TExpertLanguage m_language;
    quint32 m_state;
    const char16_t *m_t;
    qsizetype m_n;
    Emitter m_e;
    qsizetype m_base;
    bool m_partial;
};

class HtmlLexer {
public:
    HtmlLexer(bool asp, quint32 state, const char16_t *t, qsizetype n, TTokenList *out, qsizetype base = 0,
              bool partial = false)
        : m_asp(asp), m_state(state), m_t(t), m_n(n), m_e(out, base), m_out(out), m_base(base), m_partial(partial)
    {
    }

    quint32 run()
    {
        qsizetype pos = 0;
        while (pos < m_n)
            pos = step(pos);
        m_e.emit(m_n, tkText); // never needed, but the tiling must hold whatever happens above
        return m_state;
    }

    // The lex of a piece of a line, pausing at the first place at or past stopAt (in the line) and
    // noting places to go on from at least spacing apart. A piece that ends before the line does
    // stops before anything its end could have changed (a step that reached near the end of the
    // text, or an ASP directive whose end is not in it): what it answered holds for the whole line.
    TLexPoint runPiece(qsizetype stopAt, std::vector<TLexPoint> *points, qsizetype spacing, TLexPoint *before)
    {
        qsizetype pos = 0;
        qsizetype lastPoint = 0;
        m_pausing = true;
        if (before)
            *before = TLexPoint{m_base, m_state};
        while (pos < m_n) {
            if (m_base + pos >= stopAt && m_e.last() == pos)
                return TLexPoint{m_base + pos, m_state};
            const size_t tokens = m_out ? m_out->size() : 0;
            const quint32 state = m_state;
            const qsizetype from = pos;
            pos = step(pos);
            if (m_partial && (pos > m_n - PieceMargin || m_unsure)) {
                if (m_out)
                    m_out->resize(tokens);
                return TLexPoint{m_base + from, state};
            }
            if (points && m_e.last() == pos && !(m_state & ServerBit) && pos - lastPoint >= spacing) {
                points->push_back(TLexPoint{m_base + pos, m_state});
                lastPoint = pos;
            }
            if (before && m_e.last() == pos && m_base + pos < stopAt)
                *before = TLexPoint{m_base + pos, m_state};
        }
        if (m_partial)
            return TLexPoint{m_base + pos, m_state}; // an empty piece
        m_e.emit(m_n, tkText);
        return TLexPoint{m_base + m_n, m_state};
    }

private:
    // One step of the lex: a token or a few from pos; answers where the next step begins.
    qsizetype step(qsizetype pos)
    {
        if (m_state & ServerBit)
            return serverScript(pos);
        switch (mode()) {
        case hmText:
            pos = text(pos);
            break;
        case hmInTag:
        case hmAfterAttrName:
        case hmBeforeValue:
            pos = inTag(pos);
            break;
        case hmValueDq:
        case hmValueSq:
            pos = quotedValue(pos, mode() == hmValueDq ? u'"' : u'\'', pos);
            break;
        case hmEndTag:
            pos = endTag(pos);
            break;
        case hmComment: {
            // Searched no further than where a long comment is cut ("-->" may straddle the cut).
            const qsizetype cut = runCut(pos);
            const qsizetype close = findExact(m_t, pos, std::min(m_n, cut + 2), "-->");
            const qsizetype server = m_asp ? findExact(m_t, pos, close < 0 ? std::min(m_n, cut + 1) : close, "<%") : -1;
            if (server >= 0) { // ASP runs server script inside comments too
                m_e.emit(server, tkComment);
                pos = serverStart(server);
                break;
            }
            if (close < 0 && cut < m_n) {
                m_e.emit(cut, tkComment);
                pos = cut;
                break;
            }
            pos = close < 0 ? m_n : close + 3;
            m_e.emit(pos, tkComment);
            if (close >= 0)
                setMode(hmText);
            break;
        }
        case hmDeclaration:
        case hmProcessing: {
            const bool decl = mode() == hmDeclaration;
            qsizetype close = pos;
            while (close < m_n && m_t[close] != u'>')
                ++close;
            if (close >= m_n) {
                m_e.emit(m_n, decl ? tkDeclaration : tkProcessing);
                pos = m_n;
            } else if (decl) {
                m_e.emit(close, tkDeclaration);
                m_e.emit(close + 1, tkTagClose);
                pos = close + 1;
                setMode(hmText);
            } else {
                m_e.emit(close + 1, tkProcessing);
                pos = close + 1;
                setMode(hmText);
            }
            break;
        }
        case hmScriptBody:
        case hmStyleBody:
        case hmRawText:
            pos = body(pos);
            break;
        default: // a state no lexer makes: read the rest of the line as text
            m_e.emit(m_n, tkText);
            m_state = 0;
            pos = m_n;
            break;
        }
        return pos;
    }

    quint32 mode() const { return m_state & ModeMask; }
    // Where a run of one kind that goes on from pos is cut: the next multiple of RunStep in the line
    // after it, moved past a low surrogate so that a character is never cut.
    qsizetype runCut(qsizetype pos) const
    {
        qsizetype cut = ((m_base + pos) / RunStep + 1) * RunStep - m_base;
        while (cut < m_n && QChar::isLowSurrogate(m_t[cut]))
            ++cut;
        return cut;
    }
    void setMode(quint32 m) { m_state = (m_state & ~ModeMask) | m; }
    quint32 special() const { return (m_state & SpecialMask) >> SpecialShift; }
    void setSpecial(quint32 s) { m_state = (m_state & ~SpecialMask) | (s << SpecialShift); }
    quint32 sub() const { return (m_state & SubMask) >> SubShift; }
    void setSub(quint32 s) { m_state = (m_state & ~SubMask) | ((s & 0xFF) << SubShift); }
    bool serverStartsAt(qsizetype pos) const
    {
        return m_asp && pos + 1 < m_n && m_t[pos] == u'<' && m_t[pos + 1] == u'%';
    }

    // "<%", "<%=" or "<%@": server script begins; a directive may choose its language.
    qsizetype serverStart(qsizetype pos)
    {
        qsizetype i = pos + 2;
        const bool directive = i < m_n && m_t[i] == u'@';
        if (i < m_n && (m_t[i] == u'=' || m_t[i] == u'@'))
            ++i;
        m_e.emit(i, tkServerDelimiter);
        if (directive) {
            qsizetype close = findExact(m_t, i, m_n, "%>");
            if (close < 0) {
                close = m_n;
                m_unsure = m_partial; // the directive's language may be named past the piece
            }
            if (containsCI(m_t, i, close, "language")) {
                if (containsCI(m_t, i, close, "jscript") || containsCI(m_t, i, close, "javascript"))
                    m_state |= ServerJsBit;
                else if (containsCI(m_t, i, close, "vbscript"))
                    m_state &= ~ServerJsBit;
            }
        }
        const quint32 initial = (m_state & ServerJsBit) ? JsInitial : 0;
        m_state = (m_state & ~ServerSubMask) | ServerBit | (initial << ServerSubShift);
        return i;
    }

    qsizetype serverScript(qsizetype pos)
    {
        const qsizetype close = findExact(m_t, pos, m_n, "%>");
        const qsizetype segEnd = close < 0 ? m_n : close;
        quint32 ssub = (m_state & ServerSubMask) >> ServerSubShift;
        if (m_state & ServerJsBit)
            ssub = lexJs(m_t, pos, segEnd, ssub, m_e);
        else
            lexVbs(m_t, pos, segEnd, m_e);
        m_state = (m_state & ~ServerSubMask) | ((ssub & 0xFF) << ServerSubShift);
        if (close < 0)
            return m_n;
        m_e.emit(close + 2, tkServerDelimiter);
        m_state &= ~(ServerBit | ServerSubMask);
        return close + 2;
    }

    static quint32 specialOf(const char16_t *t, qsizetype from, qsizetype to)
    {
        const qsizetype len = to - from;
        if (len == 6 && matchCI(t, from, to, "script"))
            return stScript;
        if (len == 5 && matchCI(t, from, to, "style"))
            return stStyle;
        if (len == 8 && matchCI(t, from, to, "textarea"))
            return stTextarea;
        if (len == 5 && matchCI(t, from, to, "title"))
            return stTitle;
        return stNone;
    }

    qsizetype nameEnd(qsizetype i) const
    {
        while (i < m_n && !isSpace(m_t[i]) && m_t[i] != u'>' && m_t[i] != u'/' && m_t[i] != u'<' && m_t[i] != u'"' &&
               m_t[i] != u'\'' && m_t[i] != u'=')
            ++i;
        return i;
    }

    qsizetype text(qsizetype pos)
    {
        qsizetype i = pos;
        const qsizetype cut = runCut(pos);
        while (i < m_n) {
            if (i >= cut) {
                m_e.emit(i, tkText);
                return i;
            }
            const char16_t c = m_t[i];
            if (c == u'<') {
                if (i + 1 >= m_n) {
                    ++i;
                    continue;
                }
                const char16_t d = m_t[i + 1];
                if (d == u'%' && m_asp) {
                    m_e.emit(i, tkText);
                    return serverStart(i);
                }
                if (isLetter(d)) {
                    m_e.emit(i, tkText);
                    const qsizetype end = nameEnd(i + 1);
                    m_e.emit(end, tkTagOpen);
                    m_state &= ~(VbsBit | AttrLangBit | SubMask);
                    setSpecial(specialOf(m_t, i + 1, end));
                    setMode(hmInTag);
                    return end;
                }
                if (d == u'/' && i + 2 < m_n && isLetter(m_t[i + 2])) {
                    m_e.emit(i, tkText);
                    const qsizetype end = nameEnd(i + 2);
                    m_e.emit(end, tkEndTagOpen);
                    setSpecial(stNone);
                    setMode(hmEndTag);
                    return end;
                }
                if (d == u'!') {
                    m_e.emit(i, tkText);
                    if (matchExact(m_t, i, m_n, "<!--")) {
                        m_e.emit(i + 4, tkComment);
                        setMode(hmComment);
                        return i + 4;
                    }
                    qsizetype end = i + 2;
                    if (end < m_n && isLetter(m_t[end])) {
                        while (end < m_n && isLetter(m_t[end]))
                            ++end;
                        m_e.emit(end, tkDeclarationOpen);
                    } else {
                        m_e.emit(end, tkDeclaration);
                    }
                    setMode(hmDeclaration);
                    return end;
                }
                if (d == u'?') {
                    m_e.emit(i, tkText);
                    setMode(hmProcessing);
                    return i;
                }
                ++i;
            } else if (c == u'&') {
                const qsizetype end = entityEnd(i);
                if (end > i) {
                    m_e.emit(i, tkText);
                    m_e.emit(end, tkEntity);
                    i = end;
                    continue;
                }
                ++i;
            } else {
                ++i;
            }
        }
        m_e.emit(m_n, tkText);
        return m_n;
    }

    // The end of the character reference at pos ("&name;", "&#123;", "&#x1F;"), or pos when none.
    qsizetype entityEnd(qsizetype pos) const
    {
        qsizetype i = pos + 1;
        if (i < m_n && m_t[i] == u'#') {
            ++i;
            const bool hex = i < m_n && (m_t[i] == u'x' || m_t[i] == u'X');
            if (hex)
                ++i;
            const qsizetype digits = i;
            while (i < m_n && i - digits < 10 && (hex ? isHexDigit(m_t[i]) : isDigit(m_t[i])))
                ++i;
            if (i == digits)
                return pos;
            return i < m_n && m_t[i] == u';' ? i + 1 : i;
        }
        const qsizetype name = i;
        while (i < m_n && i - name < 32 && (isLetter(m_t[i]) || isDigit(m_t[i])))
            ++i;
        if (i == name || i >= m_n || m_t[i] != u';')
            return pos;
        return i + 1;
    }

    // After ">": the body of the element the tag opened.
    void tagClosed()
    {
        switch (special()) {
        case stScript:
            setMode(hmScriptBody);
            setSub((m_state & VbsBit) ? 0 : JsInitial);
            break;
        case stStyle:
            setMode(hmStyleBody);
            setSub(0);
            break;
        case stTextarea:
        case stTitle:
            setMode(hmRawText);
            break;
        default:
            setMode(hmText);
            break;
        }
        m_state &= ~AttrLangBit;
    }

    void noteValue(qsizetype from, qsizetype to)
    {
        if (special() == stScript && (m_state & AttrLangBit)) {
            if (containsCI(m_t, from, to, "vbs"))
                m_state |= VbsBit;
        }
    }

    static bool isColourValue(const char16_t *t, qsizetype from, qsizetype to)
    {
        if (to - from >= 2 && (t[from] == u'"' || t[from] == u'\'') && t[to - 1] == t[from]) {
            ++from;
            --to;
        }
        const qsizetype digits = to - from - 1;
        if (to - from < 1 || t[from] != u'#' || (digits != 3 && digits != 6))
            return false;
        return std::all_of(t + from + 1, t + to, [](char16_t ch) { return isHexDigit(ch); });
    }

    qsizetype inTag(qsizetype pos)
    {
        const char16_t c = m_t[pos];
        if (serverStartsAt(pos))
            return serverStart(pos);
        if (isSpace(c)) {
            qsizetype i = pos + 1;
            while (i < m_n && isSpace(m_t[i]))
                ++i;
            m_e.emit(i, tkTagSpace);
            return i;
        }
        if (c == u'>') {
            m_e.emit(pos + 1, tkTagClose);
            tagClosed();
            return pos + 1;
        }
        if (c == u'/' && pos + 1 < m_n && m_t[pos + 1] == u'>') {
            m_e.emit(pos + 2, tkTagClose);
            setSpecial(stNone);
            setMode(hmText);
            m_state &= ~AttrLangBit;
            return pos + 2;
        }
        if (mode() == hmBeforeValue) {
            if (c == u'"' || c == u'\'') {
                setMode(c == u'"' ? hmValueDq : hmValueSq);
                return quotedValue(pos + 1, c, pos);
            }
            qsizetype i = pos;
            while (i < m_n && !isSpace(m_t[i]) && m_t[i] != u'>' && !serverStartsAt(i))
                ++i;
            noteValue(pos, i);
            m_e.emit(i, isColourValue(m_t, pos, i) ? tkColourValue : tkAttributeValue);
            setMode(hmInTag);
            m_state &= ~AttrLangBit;
            return i;
        }
        if (c == u'=' && mode() == hmAfterAttrName) {
            m_e.emit(pos + 1, tkEquals);
            setMode(hmBeforeValue);
            return pos + 1;
        }
        if (c == u'/' || c == u'=') {
            // a stray "/" or an "=" without an attribute name
            m_e.emit(pos + 1, tkTagSpace);
            setMode(hmInTag);
            return pos + 1;
        }
        // An attribute name: anything up to white space, "/", ">" or "=" (a first quote belongs to
        // it, as browsers read it).
        qsizetype i = pos + 1;
        while (i < m_n && !isSpace(m_t[i]) && m_t[i] != u'/' && m_t[i] != u'>' && m_t[i] != u'=' && !serverStartsAt(i))
            ++i;
        m_e.emit(i, tkAttributeName);
        const qsizetype len = i - pos;
        if ((len == 8 && matchCI(m_t, pos, i, "language")) || (len == 4 && matchCI(m_t, pos, i, "type")))
            m_state |= AttrLangBit;
        else
            m_state &= ~AttrLangBit;
        setMode(hmAfterAttrName);
        return i;
    }

    // Inside a quoted value from pos; tokenStart is where the value's token began on this line.
    qsizetype quotedValue(qsizetype pos, char16_t quote, qsizetype tokenStart)
    {
        qsizetype i = pos;
        const qsizetype cut = runCut(pos);
        while (i < m_n && i < cut && m_t[i] != quote && !serverStartsAt(i))
            ++i;
        if (i < m_n && i >= cut && m_t[i] != quote) {
            noteValue(tokenStart, i);
            m_e.emit(i, tkAttributeValue);
            return i; // the value goes on in the next step
        }
        if (i < m_n && m_t[i] == quote) {
            noteValue(tokenStart, i + 1);
            const bool whole = tokenStart < pos && m_t[tokenStart] == quote;
            m_e.emit(i + 1, whole && isColourValue(m_t, tokenStart, i + 1) ? tkColourValue : tkAttributeValue);
            setMode(hmInTag);
            m_state &= ~AttrLangBit;
            return i + 1;
        }
        noteValue(tokenStart, i);
        m_e.emit(i, tkAttributeValue);
        if (i < m_n) // "<%" inside the value
            return serverStart(i);
        return m_n;
    }

    qsizetype endTag(qsizetype pos)
    {
        if (serverStartsAt(pos))
            return serverStart(pos);
        if (m_t[pos] == u'>') {
            m_e.emit(pos + 1, tkTagClose);
            setMode(hmText);
            return pos + 1;
        }
        qsizetype i = pos + 1;
        while (i < m_n && m_t[i] != u'>' && !serverStartsAt(i))
            ++i;
        m_e.emit(i, tkTagSpace);
        return i;
    }

    // A script, style, textarea or title body: up to its end tag. A lex in pieces reads a long script
    // or style body in steps, pausing between its tokens.
    qsizetype body(qsizetype pos)
    {
        const quint32 sp = special();
        const std::string_view endTag = sp == stScript ? "</script" : sp == stStyle ? "</style"
                                      : sp == stTextarea ? "</textarea" : "</title";
        const bool stepped = m_pausing && mode() != hmRawText;
        qsizetype window = stepped ? BodyStep + PieceMargin : m_n - pos;
        for (;;) {
            // the end tag or server script is looked for among [pos, limit)
            const qsizetype limit = m_n - pos <= window ? m_n : pos + window;
            qsizetype stop = limit;
            bool isEnd = false;
            for (qsizetype i = pos; i < limit; ++i) {
                if (m_t[i] != u'<')
                    continue;
                if (serverStartsAt(i)) {
                    stop = i;
                    break;
                }
                if (matchCI(m_t, i, m_n, endTag)) {
                    const qsizetype after = i + qsizetype(endTag.size());
                    if (after >= m_n || isSpace(m_t[after]) || m_t[after] == u'>' || m_t[after] == u'/') {
                        stop = i;
                        isEnd = true;
                        break;
                    }
                }
            }
            if (stepped && stop == limit && (limit < m_n || m_partial)) {
                // the body goes on past what was looked at: a step of it
                const TExpertLanguage language = mode() == hmStyleBody ? TExpertLanguage::CSS
                                               : (m_state & VbsBit)    ? TExpertLanguage::VBScript
                                                                       : TExpertLanguage::JavaScript;
                const size_t tokens = m_e.tokens();
                const qsizetype last = m_e.last();
                quint32 s = sub();
                const qsizetype stopped = lexEmbeddedStep(language, m_t, m_base, pos, limit, false, s, m_e);
                if (stopped >= 0) {
                    setSub(s);
                    return stopped;
                }
                m_e.rewind(last, tokens);
                if (limit == m_n) { // the piece is too short
                    m_unsure = true;
                    return m_n;
                }
                window *= 4;
                continue;
            }
            if (mode() == hmScriptBody) {
                if (m_state & VbsBit)
                    lexVbs(m_t, pos, stop, m_e);
                else
                    setSub(lexJs(m_t, pos, stop, sub(), m_e));
            } else if (mode() == hmStyleBody) {
                setSub(lexCss(m_t, pos, stop, sub(), m_e));
            } else {
                m_e.emit(stop, tkRawText);
            }
            if (stop >= m_n)
                return m_n;
            if (!isEnd)
                return serverStart(stop);
            const qsizetype after = stop + qsizetype(endTag.size());
            m_e.emit(after, tkEndTagOpen);
            setSub(0);
            setSpecial(stNone);
            m_state &= ~VbsBit;
            setMode(hmEndTag);
            return after;
        }
    }

    bool m_asp;
    quint32 m_state;
    const char16_t *m_t;
    qsizetype m_n;
    Emitter m_e;
    TTokenList *m_out;
    qsizetype m_base;
    bool m_partial;        // the text ends before the line does
    bool m_unsure = false; // a step looked for something past the end of the text
    bool m_pausing = false; // a script or style body is read in steps (a lex in pieces)
};

} // namespace

namespace kv::lex {

quint32 InitialState(TExpertLanguage language)
{
    return language == TExpertLanguage::JavaScript ? JsInitial : 0;
}

quint32 LexLine(TExpertLanguage language, quint32 state, const char16_t *text, qsizetype length, TTokenList *out)
{
    switch (language) {
    case TExpertLanguage::HTML:
    case TExpertLanguage::ASP:
        return HtmlLexer(language == TExpertLanguage::ASP, state, text, length, out).run();
    case TExpertLanguage::CSS: {
        Emitter e(out, 0);
        const quint32 next = lexCss(text, 0, length, state & 0xFF, e);
        e.emit(length, tkCssSpace);
        return next;
    }
    case TExpertLanguage::JavaScript: {
        Emitter e(out, 0);
        const quint32 next = lexJs(text, 0, length, state & 0xFF, e);
        e.emit(length, tkScriptSpace);
        // a line comment or an unterminated string ends with its line
        return next;
    }
    case TExpertLanguage::VBScript: {
        Emitter e(out, 0);
        lexVbs(text, 0, length, e);
        e.emit(length, tkScriptSpace);
        return 0;
    }
    }
    return 0;
}

bool LexesInPieces(TExpertLanguage) { return true; }

TLexPoint LexPiece(TExpertLanguage language, TLexPoint from, const char16_t *text, qsizetype length, bool toLineEnd,
                   qsizetype stopAt, TTokenList *out, std::vector<TLexPoint> *points, qsizetype spacing, TLexPoint *before)
{
    if (language != TExpertLanguage::HTML && language != TExpertLanguage::ASP)
        return ScriptLexer(language, from.State, text, length, out, from.Offset, !toLineEnd)
            .runPiece(stopAt, points, spacing, before);
    return HtmlLexer(language == TExpertLanguage::ASP, from.State, text, length, out, from.Offset, !toLineEnd)
        .runPiece(stopAt, points, spacing, before);
}

qint16 LineBreakKind(TExpertLanguage language, quint32 state)
{
    switch (language) {
    case TExpertLanguage::CSS:
        return cssBreakKind(state);
    case TExpertLanguage::JavaScript:
        return jsBreakKind(state);
    case TExpertLanguage::VBScript:
        return tkScriptSpace;
    default:
        break;
    }
    if (state & ServerBit)
        return (state & ServerJsBit) ? jsBreakKind((state & ServerSubMask) >> ServerSubShift) : qint16(tkScriptSpace);
    const quint32 sub = (state & SubMask) >> SubShift;
    switch (state & ModeMask) {
    case hmText:
        return tkText;
    case hmValueDq:
    case hmValueSq:
        return tkAttributeValue;
    case hmComment:
        return tkComment;
    case hmDeclaration:
        return tkDeclaration;
    case hmProcessing:
        return tkProcessing;
    case hmScriptBody:
        return (state & VbsBit) ? qint16(tkScriptSpace) : jsBreakKind(sub);
    case hmStyleBody:
        return cssBreakKind(sub);
    case hmRawText:
        return tkRawText;
    default:
        return tkTagSpace;
    }
}

bool InServerScript(quint32 htmlState) { return htmlState & ServerBit; }

quint32 LexText(TExpertLanguage language, const char16_t *text, qsizetype length, TTokenList &out)
{
    quint32 state = InitialState(language);
    qsizetype pos = 0;
    for (;;) {
        qsizetype end = pos;
        while (end < length && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const size_t first = out.size();
        state = LexLine(language, state, text + pos, end - pos, &out);
        for (size_t i = first; i < out.size(); ++i)
            out[i].Start += qint32(pos);
        const qsizetype br = BreakLength(text, end, length);
        if (br == 0)
            break;
        out.push_back(TToken{qint32(end), qint32(br), LineBreakKind(language, state)});
        pos = end + br;
    }
    return state;
}

} // namespace kv::lex
