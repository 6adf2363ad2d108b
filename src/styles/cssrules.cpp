/*
 * Takes style sheets and rules apart by scanning characters, and rewrites shorthand properties as
 * longhands. The scanners at the top step over strings, comments and url(...), so that a ";" or
 * "}" inside them ends nothing. SplitRuleDeclarations gives a list with a fixed layout, which
 * declarationsOfItems and ExpandRuleShorthands read from index 2. Each shorthand group has an
 * expander that plays its declarations through in order and answers nullopt for a value it cannot
 * take apart; ExpandRuleShorthands then leaves that group as written. NormaliseCssRule chains
 * tidying, expansion and blank removal.
 */
#include "styles/cssrules.h"

#include "core/ascii.h"

#include <QList>
#include <QSet>
#include <QPair>

#include <cctype>
#include <optional>

using namespace Qt::Literals::StringLiterals;

QString InstalledFontsText;

namespace {

// The next font shorthand token from pos on; pos is left just after it.
QString nextFontToken(const QString &value, qsizetype &pos);

using Declaration = QPair<QString, QString>; // name (lower case), value (as written)
using DeclarationList = QList<Declaration>;

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

bool startsComment(const QString &t, qsizetype i)
{
    // The bounds test comes before the second read, so a "/" as the last character is no comment.
    return t[i] == u'/' && i + 1 < t.size() && t[i + 1] == u'*';
}

// Index just past the string that starts with the quote at i (backslash escapes honoured).
qsizetype skipString(const QString &t, qsizetype i)
{
    const QChar q = t[i];
    for (++i; i < t.size(); ++i) {
        // The character after a backslash is stepped over, so an escaped quote does not close the
        // string.
        if (t[i] == u'\\')
            ++i;
        else if (t[i] == q)
            return i + 1;
    }
    // An unclosed string takes in the rest of the text. A backslash at the very end leaves i
    // beyond the size, so the size is returned instead of i.
    return t.size();
}

// Index just past the comment that starts at i.
qsizetype skipComment(const QString &t, qsizetype i)
{
    const qsizetype end = t.indexOf(u"*/"_s, i + 2);
    return end < 0 ? t.size() : end + 2;
}

// True when the text before i ends in "url" (any case) as a whole word.
bool urlBefore(const QString &t, qsizetype i)
{
    if (i < 3 || kv::ascii::lowered(t.mid(i - 3, 3)) != u"url"_s)
        return false;
    if (i == 3)
        return true;
    const QChar b = t[i - 4];
    // The character before tells "url(" from the end of a longer name: "curl(" and "my-url(" do
    // not count.
    return !(b.isLetterOrNumber() || b == u'-' || b == u'_');
}

// Index just past the ")" that closes the url( whose "(" is at i; quotes inside are honoured. -1
// when a brace or the end of the text comes first: then it is no url and is read as other text.
qsizetype skipUrl(const QString &t, qsizetype i)
{
    for (++i; i < t.size(); ++i) {
        // skipString returns the index just past the string and the loop adds 1, hence the - 1.
        // The scanning loops below step back in the same way after each jump.
        if (isQuote(t[i]))
            i = skipString(t, i) - 1;
        else if (t[i] == u'\\')
            ++i;
        else if (t[i] == u')')
            return i + 1;
        else if (t[i] == u'{' || t[i] == u'}')
            return -1;
    }
    return -1;
}

// First index at or after from of a character in chars outside strings and comments (and, with
// depthAware, outside parentheses, except for "}"); -1 when there is none.
qsizetype findOutside(const QString &t, QStringView chars, qsizetype from, bool depthAware = false)
{
    int depth = 0;
    for (qsizetype i = from; i < t.size(); ++i) {
        // Quotes, "(" and ")" are dealt with before chars is looked at, so a search for one of
        // these finds nothing.
        const QChar c = t[i];
        if (isQuote(c)) {
            i = skipString(t, i) - 1;
        } else if (startsComment(t, i)) {
            i = skipComment(t, i) - 1;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // A stray ")" leaves depth at 0; a negative depth would hide the matches that follow
            // from a depth-aware search.
            if (depth > 0)
                --depth;
        } else if (chars.contains(c) && (!depthAware || depth == 0 || c == u'}')) {
            return i; // a "}" ends a block even after an unclosed "("
        }
    }
    return -1;
}

// Splits a value at white space outside strings, comments and parentheses.
QStringList valueTokens(const QString &value)
{
    // Strings and bracketed parts stay inside their token: "1px rgb(1, 2, 3) 'a b'" gives three
    // tokens.
    QStringList out;
    QString cur;
    int depth = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (isQuote(c)) {
            const qsizetype e = skipString(value, i);
            cur += value.mid(i, e - i);
            i = e - 1;
        } else if (c == u'(') {
            ++depth;
            cur += c;
        } else if (c == u')') {
            // Held at 0, so that white space after a stray ")" still splits.
            depth = qMax(0, depth - 1);
            cur += c;
        } else if (kv::ascii::isWhitespace(c) && depth == 0) {
            if (!cur.isEmpty())
                out.append(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        out.append(cur);
    return out;
}

// The keyword test of the value helpers: the value is a non-empty piece of the list's text.
bool occursIn(const QString &value, QStringView list)
{
    // A piece of an item is enough here: "x" passes for a list with "px". isItemOf below compares
    // whole items.
    return !value.isEmpty() && list.contains(value);
}

// Whole-item test: the value is one of the comma-separated items.
bool isItemOf(const QString &value, QStringView list)
{
    if (value.isEmpty())
        return false;
    for (const QStringView item : list.tokenize(u','))
        if (item == value)
            return true;
    return false;
}

bool isNumber(QStringView s)
{
    if (s.startsWith(u'+') || s.startsWith(u'-'))
        s = s.mid(1);
    // At least one digit and at most one dot: ".5", "5." and "-3" pass, while "." and "1e3" do
    // not.
    bool digit = false, dot = false;
    for (const QChar c : s) {
        if (c.isDigit() && c.unicode() < 128)
            digit = true;
        else if (c == u'.' && !dot)
            dot = true;
        else
            return false;
    }
    return digit;
}

// Parses the declarations of a rule (names lower-cased, values trimmed, as written).
// The declarations of the items of SplitRuleDeclarations.
DeclarationList declarationsOfItems(const QStringList &items)
{
    DeclarationList out;
    // Items 0 and 1 are the selector and the text after the block, so declarations start at 2.
    for (qsizetype k = 2; k < items.size(); ++k) {
        QString d = items[k];
        if (d.startsWith(u"/*"_s))
            continue;
        const qsizetype colon = findOutside(d, u":", 0);
        if (colon < 0)
            continue;
        // The ";" stands behind the colon, so colon is still right after the chop.
        if (d.endsWith(u';'))
            d.chop(1);
        out.append({kv::ascii::lowered(d.left(colon).trimmed()), d.mid(colon + 1).trimmed()});
    }
    return out;
}

DeclarationList declarationsOf(const QString &rule)
{
    QStringList items;
    SplitRuleDeclarations(rule, items);
    return declarationsOfItems(items);
}

// Finds the name in the same way as declarationsOfItems, so both passes of ExpandRuleShorthands
// put an item in the same group. Comments and items without a colon give an empty name, which
// belongs to no group.
QString declarationName(const QString &declaration)
{
    if (declaration.startsWith(u"/*"_s))
        return {};
    const qsizetype colon = findOutside(declaration, u":", 0);
    return colon < 0 ? QString() : kv::ascii::lowered(declaration.left(colon).trimmed());
}

// In the order of Side and of the CSS box values (top, right, bottom, left), so one index serves
// all three.
const QString kSideNames[4] = {u"top"_s, u"right"_s, u"bottom"_s, u"left"_s};
enum Side { Top, Right, Bottom, Left };

// --- the shorthand groups ----------------------------------------------------------------------
// Each expander sees the group's declarations in source order (a later one overrides an earlier
// one) and answers the longhand text, or nothing when the group must stay as written.

bool isFontSizeKeyword(const QString &v)
{
    return isItemOf(v, u"xx-small,x-small,small,medium,large,x-large,xx-large,larger,smaller");
}

struct FontParts {
    QString family, style, variant, weight, size, lineHeight;
};

// CSS font shorthand: [style || variant || weight]? size [/ line-height]? family.
bool parseFontShorthand(const QString &value, FontParts &p)
{
    // The caller has taken "!important" off by now; a value that still has a "!" is not read.
    if (value.contains(u'!'))
        return false;
    qsizetype pos = 0;
    while (pos < value.size()) {
        const QString token = nextFontToken(value, pos);
        if (token.isEmpty())
            break;
        const QString t = kv::ascii::lowered(token);
        // "normal" may stand for style, variant or weight. It is the initial value of all three,
        // so the part can stay empty; expandFont fills empty parts with "normal".
        if (t == u"normal"_s)
            continue;
        if (isItemOf(t, u"italic,oblique")) {
            p.style = t;
            continue;
        }
        if (t == u"small-caps"_s) {
            p.variant = t;
            continue;
        }
        if (isItemOf(t, u"bold,bolder,lighter,100,200,300,400,500,600,700,800,900")) {
            p.weight = t;
            continue;
        }
        // The first token that is none of the keywords above must be the size. What follows it is
        // line height and family, so this pass ends the loop one way or the other.
        QString size = t, lineHeight;
        bool slash = false;
        // Handles a slash joined to the size: "12px/14px Arial" gives size "12px" and line height
        // "14px". A slash after a blank is picked up further down.
        if (const qsizetype s = t.indexOf(u'/'); s >= 0) {
            size = t.left(s);
            lineHeight = t.mid(s + 1);
            slash = true;
        }
        if (!isFontSizeKeyword(size) && !IsPlainCssValue(u"font-size"_s, size))
            return false;
        while (pos < value.size() && value[pos].isSpace())
            ++pos;
        if (!slash && pos < value.size() && value[pos] == u'/') {
            ++pos;
            slash = true;
        }
        // Reached with "12px/ 14px" and "12px / 14px", where the line height is a token of its
        // own.
        if (slash && lineHeight.isEmpty())
            lineHeight = kv::ascii::lowered(nextFontToken(value, pos));
        if (slash && !IsPlainCssValue(u"line-height"_s, lineHeight))
            return false;
        p.size = size;
        p.lineHeight = lineHeight;
        p.family = value.mid(pos).trimmed();
        // A family is required, so "bold 12px" alone is refused.
        return !p.family.isEmpty() && !p.family.startsWith(u'/') && !p.family.startsWith(u',');
    }
    // The value ran out before a size came, as with "bold" alone.
    return false;
}

// One longhand while a group is read: a declaration replaces it unless it holds an !important value
// and the declaration has none, as in the cascade.
struct Slot {
    QString value;
    bool important = false;
};

void assign(Slot &slot, const QString &value, bool important)
{
    // With "margin: 1px !important; margin-top: 2px" the top slot keeps 1px, because the second
    // value may not replace an important one.
    if (slot.important && !important)
        return;
    slot = {value, important};
}

QString putSlots(std::initializer_list<std::pair<QStringView, const Slot *>> slots)
{
    // Slots that no declaration filled are left out, so a lone "font-size" does not produce the
    // other longhands. The order of the output is the order of the caller's list.
    QString out;
    for (const auto &[label, slot] : slots)
        if (!slot->value.isEmpty())
            out += label.toString() + u" : "_s + slot->value + (slot->important ? u" !important; "_s : u"; "_s);
    return LowerCssValue(out.trimmed());
}

// A longhand's value without its !important, when browsers read it as written.
std::optional<QString> plainLonghand(const QString &name, const QString &raw, bool &important)
{
    QString value = raw;
    // Takes the marker off value itself, so it has to run before value is tested.
    important = TakeImportant(value);
    if (!IsPlainCssValue(name, value))
        return std::nullopt;
    return value;
}

QString orDefault(const QString &value, const QString &fallback) { return value.isEmpty() ? fallback : value; }

// A shorthand value that can be taken apart: no var() (its parts are known only when it is applied), no
// CSS-wide keyword (inherit, initial...) and no comment.
bool shorthandExpandable(const QString &value)
{
    const QString v = kv::ascii::lowered(value);
    if (v.contains(u"var("_s) || v.contains(u"env("_s) || v.contains(u"/*"_s))
        return false;
    // One such keyword among the tokens is enough to refuse the value, even beside ordinary parts.
    for (const QString &token : valueTokens(v))
        if (isItemOf(token, u"inherit,initial,unset,revert,revert-layer"))
            return false;
    return true;
}

std::optional<QString> expandFont(const DeclarationList &decls)
{
    // The slots live through the whole group, so "font: 12px Arial; font-size: 14px" ends with
    // 14px, and the reverse order ends with 12px.
    Slot family, style, variant, weight, size, lineHeight;
    for (const auto &[name, raw] : decls) {
        bool important = false;
        if (name == u"font"_s) {
            QString value = raw;
            important = TakeImportant(value);
            FontParts p;
            // One unreadable shorthand refuses the whole group: leaving just this declaration out
            // would let an earlier one win in its place.
            if (!shorthandExpandable(value) || !parseFontShorthand(value, p))
                return std::nullopt;
            // The shorthand sets every part; what it leaves out goes back to its initial value.
            const QString normal = u"normal"_s;
            assign(family, p.family, important);
            assign(style, orDefault(p.style, normal), important);
            assign(variant, orDefault(p.variant, normal), important);
            assign(weight, orDefault(p.weight, normal), important);
            assign(size, p.size, important);
            assign(lineHeight, orDefault(p.lineHeight, normal), important);
            continue;
        }
        const auto value = plainLonghand(name, raw, important);
        if (!value)
            return std::nullopt;
        // line-height is the name left over after the tests. A name added to FontGroup in groupOf
        // needs a branch here, or it would overwrite the line height.
        Slot &slot = name == u"font-family"_s ? family : name == u"font-style"_s ? style
            : name == u"font-variant"_s ? variant : name == u"font-weight"_s ? weight
            : name == u"font-size"_s ? size : lineHeight;
        assign(slot, *value, important);
    }
    return putSlots({{u"font-family", &family}, {u"font-style", &style}, {u"font-variant", &variant},
                     {u"font-weight", &weight}, {u"font-size", &size}, {u"line-height", &lineHeight}});
}

enum BorderKind { Width, Style, Colour };

// The parts of a border shorthand may come in any order, so each token is told by its form. The
// result also serves as index into part, kindNames and initial.
std::optional<BorderKind> borderKindOf(const QString &token)
{
    const QString t = kv::ascii::lowered(token);
    if (IsPlainCssValue(u"border-top-width"_s, t))
        return Width;
    if (IsCssBorderStyle(t))
        return Style;
    if (IsPlainCssValue(u"border-top-color"_s, t))
        return Colour;
    return std::nullopt;
}

std::optional<QString> expandBorder(const DeclarationList &decls)
{
    static const QString kindNames[3] = {u"width"_s, u"style"_s, u"color"_s};
    static const QString initial[3] = {u"medium"_s, u"none"_s, u"currentcolor"_s};
    Slot v[4][3]; // [side][kind]
    for (const auto &[name, raw] : decls) {
        QString value = raw;
        const bool important = TakeImportant(value);
        const QStringList tokens = valueTokens(value);
        if (tokens.isEmpty() || !shorthandExpandable(value))
            return std::nullopt;
        // Plain "border" is shorter than 7 characters and leaves n empty. No side matches then,
        // and the name itself is tested below.
        const QString n = name.mid(7); // after "border-"
        int oneSide = -1;
        for (int s = 0; s < 4; ++s)
            if (kSideNames[s] == n)
                oneSide = s;
        if (name == u"border"_s || oneSide >= 0) {
            if (tokens.size() > 3)
                return std::nullopt;
            QString part[3];
            for (const QString &token : tokens) {
                const auto kind = borderKindOf(token);
                // Besides unknown tokens this refuses two of one kind, such as "solid dashed".
                if (!kind || !part[*kind].isEmpty())
                    return std::nullopt;
                part[*kind] = token;
            }
            // The shorthand sets all three; what it leaves out goes back to its initial value.
            const int from = oneSide < 0 ? int(Top) : oneSide, to = oneSide < 0 ? int(Left) : oneSide;
            for (int s = from; s <= to; ++s)
                for (int k = 0; k < 3; ++k)
                    assign(v[s][k], orDefault(part[k], initial[k]), important);
            continue;
        }
        if (n == u"width"_s || n == u"style"_s || n == u"color"_s) {
            if (tokens.size() > 4)
                return std::nullopt;
            // border-color is what remains after the other two tests.
            const BorderKind kind = n == u"width"_s ? Width : n == u"style"_s ? Style : Colour;
            for (const QString &token : tokens)
                if (!IsPlainCssValue(u"border-top-"_s + kindNames[kind], token))
                    return std::nullopt;
            QStringList four = tokens;
            // One to four tokens go in, so four values come out and the index below stays in
            // range. "1px 2px" gives top 1px, right 2px, bottom 1px and left 2px.
            ExpandBoxSideValues(four);
            for (int s = 0; s < 4; ++s)
                assign(v[s][kind], four[s], important);
            continue;
        }
        // border-<side>-<kind>
        const qsizetype dash = n.indexOf(u'-');
        // For "border-left-color" n is "left-color", which splits into "left" and "color".
        const QString sideName = n.left(dash), kindName = n.mid(dash + 1);
        int side = -1;
        for (int s = 0; s < 4; ++s)
            if (kSideNames[s] == sideName)
                side = s;
        // Besides a bad value this refuses a name whose first part is no side, before side is used
        // as an index.
        if (side < 0 || !IsPlainCssValue(name, value))
            return std::nullopt;
        const BorderKind kind = kindName == u"width"_s ? Width : kindName == u"style"_s ? Style : Colour;
        assign(v[side][kind], value, important);
    }
    // These tables fix the order of the output: widths have bottom before top, styles and colours
    // top before bottom. The entries are Side values, so they index v and kSideNames.
    static const int widthOrder[4] = {Left, Right, Bottom, Top};
    static const int otherOrder[4] = {Left, Right, Top, Bottom};
    QString out;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) {
            const int s = k == Width ? widthOrder[i] : otherOrder[i];
            if (!v[s][k].value.isEmpty())
                out += u" border-"_s + kSideNames[s] + u'-' + kindNames[k] + u" : "_s + v[s][k].value
                    + (v[s][k].important ? u" !important;"_s : u";"_s);
        }
    return LowerCssValue(out.trimmed());
}

std::optional<QString> expandBackground(const DeclarationList &decls)
{
    Slot colour, image, repeat, attachment, position;
    for (const auto &[name, raw] : decls) {
        bool important = false;
        if (name != u"background"_s) {
            const auto value = plainLonghand(name, raw, important);
            if (!value)
                return std::nullopt;
            // background-position is the name left over after the tests; a new name in
            // BackgroundGroup needs its own branch.
            Slot &slot = name == u"background-color"_s ? colour : name == u"background-image"_s ? image
                : name == u"background-repeat"_s ? repeat : name == u"background-attachment"_s ? attachment
                : position;
            assign(slot, *value, important);
            continue;
        }
        QString value = raw;
        important = TakeImportant(value);
        // The depth-aware search sees only "," and "/" outside parentheses: "rgb(1,2,3)" and
        // "url(a/b.png)" pass, while two layers or "center / cover" stop the expansion.
        if (value.contains(u'!') || findOutside(value, u",/", 0, true) >= 0 || !shorthandExpandable(value))
            return std::nullopt; // layers or a size: kept as written
        // For "background: red" only c is filled, and the group becomes red, none, repeat, scroll
        // and 0% 0%.
        QString c, i, r, a, p;
        for (const QString &token : valueTokens(value)) {
            const QString t = kv::ascii::lowered(token);
            // Refuses a part that is already filled, such as a second colour.
            const auto once = [](QString &part, const QString &token) {
                if (!part.isEmpty())
                    return false;
                part = token;
                return true;
            };
            bool ok = true;
            // The tests use the lower-case t, but the token is stored as written, so a url keeps
            // its letter case. Position words are gathered instead of set once, because "left top"
            // is one position of two tokens.
            if (IsPlainCssValue(u"background-color"_s, t))
                ok = once(c, token);
            else if ((t.startsWith(u"url("_s) && t.endsWith(u')')) || t == u"none"_s)
                ok = once(i, token);
            else if (isItemOf(t, u"repeat,repeat-x,repeat-y,no-repeat"))
                ok = once(r, token);
            else if (isItemOf(t, u"scroll,fixed"))
                ok = once(a, token);
            else if (isItemOf(t, u"top,center,bottom,left,right") || IsCssLength(t) || t == u"0"_s)
                p += token + u' ';
            else
                ok = false;
            if (!ok)
                return std::nullopt;
        }
        // The shorthand sets every part; what it leaves out goes back to its initial value.
        assign(colour, orDefault(c, u"transparent"_s), important);
        assign(image, orDefault(i, u"none"_s), important);
        assign(repeat, orDefault(r, u"repeat"_s), important);
        assign(attachment, orDefault(a, u"scroll"_s), important);
        assign(position, orDefault(p.trimmed(), u"0% 0%"_s), important);
    }
    return putSlots({{u"background-color", &colour}, {u"background-image", &image}, {u"background-repeat", &repeat},
                     {u"background-attachment", &attachment}, {u"background-position", &position}});
}

std::optional<QString> expandBox(const QString &prefix, const DeclarationList &decls)
{
    // Indexed by Side; the labels at the end are in the same order.
    Slot side[4];
    for (const auto &[name, raw] : decls) {
        QString value = raw;
        const bool important = TakeImportant(value);
        if (name == prefix) {
            QStringList tokens = valueTokens(value);
            if (tokens.isEmpty() || tokens.size() > 4 || !shorthandExpandable(value))
                return std::nullopt;
            // Every token is tested as a value of the top side, which stands for all four.
            for (const QString &token : std::as_const(tokens))
                if (!IsPlainCssValue(prefix + u"-top"_s, token))
                    return std::nullopt;
            // "1px 2px 3px" becomes top 1px, right 2px, bottom 3px and left 2px. The token count
            // was checked above, so tokens now holds exactly four.
            ExpandBoxSideValues(tokens);
            for (int s = 0; s < 4; ++s)
                assign(side[s], tokens[s], important);
            continue;
        }
        if (!IsPlainCssValue(name, value))
            return std::nullopt;
        for (int s = 0; s < 4; ++s)
            if (name == prefix + u'-' + kSideNames[s])
                assign(side[s], value, important);
    }
    const QString labels[4] = {prefix + u"-top"_s, prefix + u"-right"_s, prefix + u"-bottom"_s, prefix + u"-left"_s};
    return putSlots({{labels[0], &side[0]}, {labels[1], &side[1]}, {labels[2], &side[2]}, {labels[3], &side[3]}});
}

std::optional<QString> expandListStyle(const DeclarationList &decls)
{
    Slot type, position, image;
    for (const auto &[name, raw] : decls) {
        bool important = false;
        if (name != u"list-style"_s) {
            const auto value = plainLonghand(name, raw, important);
            if (!value)
                return std::nullopt;
            assign(name == u"list-style-type"_s ? type : name == u"list-style-position"_s ? position : image,
                   *value, important);
            continue;
        }
        QString value = raw;
        important = TakeImportant(value);
        if (!shorthandExpandable(value))
            return std::nullopt;
        QString t, p, i;
        // "none" fits both the type and the image. It is only counted here and given out once the
        // other tokens are known, so its place in the value does not matter.
        int nones = 0;
        for (const QString &token : valueTokens(value)) {
            const QString lt = kv::ascii::lowered(token);
            QString *part = nullptr;
            if (lt == u"none"_s) {
                ++nones;
                continue;
            }
            if (isItemOf(lt, u"disc,circle,square,decimal,decimal-leading-zero,lower-roman,upper-roman,"
                             u"lower-alpha,upper-alpha,lower-latin,upper-latin,lower-greek"))
                part = &t;
            else if (isItemOf(lt, u"inside,outside"))
                part = &p;
            else if (lt.startsWith(u"url("_s) && lt.endsWith(u')'))
                part = &i;
            // A null pointer means an unknown word, a filled part a second value of the same kind.
            if (!part || !part->isEmpty())
                return std::nullopt;
            *part = token;
        }
        // "none" sets the type, or the image when the type is given; the parts left out go back to
        // their initial values.
        for (QString *part : {&t, &i})
            if (part->isEmpty() && nones > 0) {
                *part = u"none"_s;
                --nones;
            }
        // "none none" fills type and image. "square url(a.png) none" has no empty part left for
        // its "none" and is refused.
        if (nones > 0)
            return std::nullopt;
        assign(type, orDefault(t, u"disc"_s), important);
        assign(position, orDefault(p, u"outside"_s), important);
        assign(image, orDefault(i, u"none"_s), important);
    }
    return putSlots({{u"list-style-type", &type}, {u"list-style-position", &position}, {u"list-style-image", &image}});
}

// The shorthand groups in the order their expansions are written.
enum Group { BorderGroup, FontGroup, BackgroundGroup, PaddingGroup, MarginGroup, ListGroup, NoGroup };

Group groupOf(const QString &name)
{
    // Built once, on the first call. A name outside the table, such as border-radius, gives
    // NoGroup.
    static const QHash<QString, Group> groups = [] {
        QHash<QString, Group> g;
        for (const char16_t *n : {u"border", u"border-width", u"border-style", u"border-color"})
            g.insert(QString::fromUtf16(n), BorderGroup);
        for (const QString &side : kSideNames) {
            g.insert(u"border-"_s + side, BorderGroup);
            for (const char16_t *kind : {u"-width", u"-style", u"-color"})
                g.insert(u"border-"_s + side + QString::fromUtf16(kind), BorderGroup);
            g.insert(u"margin-"_s + side, MarginGroup);
            g.insert(u"padding-"_s + side, PaddingGroup);
        }
        // line-height belongs here too: the font shorthand sets it, so their order decides.
        for (const char16_t *n : {u"font", u"font-family", u"font-style", u"font-variant", u"font-weight",
                                  u"font-size", u"line-height"})
            g.insert(QString::fromUtf16(n), FontGroup);
        for (const char16_t *n : {u"background", u"background-color", u"background-image", u"background-repeat",
                                  u"background-attachment", u"background-position"})
            g.insert(QString::fromUtf16(n), BackgroundGroup);
        g.insert(u"margin"_s, MarginGroup);
        g.insert(u"padding"_s, PaddingGroup);
        for (const char16_t *n : {u"list-style", u"list-style-type", u"list-style-position", u"list-style-image"})
            g.insert(QString::fromUtf16(n), ListGroup);
        return g;
    }();
    return groups.value(name, NoGroup);
}

std::optional<QString> expandGroup(Group group, const DeclarationList &decls)
{
    switch (group) {
    case BorderGroup: return expandBorder(decls);
    case FontGroup: return expandFont(decls);
    case BackgroundGroup: return expandBackground(decls);
    case PaddingGroup: return expandBox(u"padding"_s, decls);
    case MarginGroup: return expandBox(u"margin"_s, decls);
    case ListGroup: return expandListStyle(decls);
    case NoGroup: break;
    }
    // An empty text, not nullopt: there is nothing to write, but nothing was refused either.
    return QString();
}

QString expandOne(Group group, const QString &rule)
{
    DeclarationList members;
    for (const Declaration &d : declarationsOf(rule))
        if (groupOf(d.first) == group)
            members.append(d);
    // A refused group and a rule without declarations of the group both give an empty text, so a
    // caller cannot tell them apart here.
    return expandGroup(group, members).value_or(QString());
}

} // namespace

const QStringList &CssColourNames()
{
    // Lower case is needed by IsCssColour, which compares after lowering, and the order by the
    // colour table that is matched to it by index.
    static const QStringList names = {u"aqua"_s, u"black"_s, u"blue"_s, u"fuchsia"_s, u"gray"_s, u"green"_s,
                                      u"lime"_s, u"maroon"_s, u"navy"_s, u"olive"_s, u"purple"_s, u"red"_s,
                                      u"silver"_s, u"teal"_s, u"white"_s, u"yellow"_s};
    return names;
}

QStringList SplitCommaText(const QString &text)
{
    QStringList out;
    const qsizetype n = text.size();
    // Control characters and blanks separate items just as commas do, so "a b,c" gives three
    // items.
    const auto isSep = [](QChar c) { return kv::ascii::isControlOrSpace(c); };
    qsizetype i = 0;
    while (i < n && isSep(text[i]))
        ++i;
    // A blank text gives no item at all, not one empty item.
    if (i >= n)
        return out;
    while (true) {
        QString item;
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    // Two quotes in a row inside a quoted item stand for one quote character and
                    // do not close it.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
            while (i < n && !isSep(text[i]) && text[i] != u',')
                item += text[i++]; // text straight after the closing quote stays with the item
        } else {
            while (i < n && !isSep(text[i]) && text[i] != u',')
                item += text[i++];
        }
        out.append(item);
        while (i < n && isSep(text[i]))
            ++i;
        if (i >= n)
            break;
        // One comma is used up per item, so "a,,b" gives an empty item in the middle, while "a  b"
        // gives just two items.
        if (text[i] == u',') {
            ++i;
            while (i < n && isSep(text[i]))
                ++i;
            if (i >= n) {
                out.append(QString()); // a final comma leaves an empty last item
                break;
            }
        }
    }
    return out;
}

QString TakeNextRule(QString &text)
{
    // Counting braces keeps nested blocks whole: "@media x { a { } } b { }" gives the @media block
    // first and leaves the rest for the next call.
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isQuote(c)) {
            i = skipString(text, i) - 1;
        } else if (startsComment(text, i)) {
            i = skipComment(text, i) - 1;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth <= 0) {
            // A "}" without a "{" also gets here, with depth at -1. The text up to it is handed
            // out too, so the next call starts behind it.
            const QString rule = text.left(i + 1);
            text.remove(0, i + 1);
            return rule;
        }
    }
    // No closing brace is left. Clearing the rest and returning an empty text lets a loop of calls
    // come to its end.
    text.clear();
    return {};
}

QList<TCssSheetItem> SplitStyleSheet(const QString &sheet)
{
    // Each character of the sheet goes into one item, in its original order, so joining the item
    // texts gives the sheet back. Only plain rules are marked true.
    QList<TCssSheetItem> items;
    QString pending; // text kept as it stands, not yet added
    const auto flush = [&] {
        if (!pending.isEmpty())
            items.append({false, pending});
        pending.clear();
    };
    const qsizetype n = sheet.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sheet[i];
        // A stray "}" or ";" is kept as text here; the scan below would otherwise take it for the
        // start of a rule.
        if (kv::ascii::isWhitespace(c) || c == u'}' || c == u';') {
            pending += c;
            ++i;
            continue;
        }
        if (startsComment(sheet, i)) {
            const qsizetype e = skipComment(sheet, i);
            pending += sheet.mid(i, e - i);
            i = e;
            continue;
        }
        if (sheet.mid(i, 4) == u"<!--"_s || sheet.mid(i, 3) == u"-->"_s) {
            const qsizetype len = c == u'<' ? 4 : 3;
            pending += sheet.mid(i, len);
            i += len;
            continue;
        }
        // A rule or an @-rule: up to a ";" at the top level (statement) or the "}" that closes its
        // first block.
        const qsizetype start = i;
        int depth = 0, blocks = 0;
        bool commentInSelector = false, statement = false;
        // Stays at n when the text ends before the piece is closed. No block has then been
        // completed, so the piece does not count as a plain rule.
        qsizetype end = n;
        for (; i < n; ++i) {
            const QChar d = sheet[i];
            if (isQuote(d)) {
                i = skipString(sheet, i) - 1;
            } else if (startsComment(sheet, i)) {
                if (blocks == 0)
                    commentInSelector = true;
                i = skipComment(sheet, i) - 1;
            } else if (d == u'{') {
                ++depth;
                ++blocks;
            } else if (d == u'}') {
                if (--depth == 0) {
                    end = i + 1;
                    break;
                }
            } else if (d == u';' && depth == 0) {
                statement = true;
                end = i + 1;
                break;
            }
        }
        i = end;
        const QString text = sheet.mid(start, end - start);
        // blocks == 1 leaves out pieces with nested blocks, and the test of c leaves out
        // @font-face, which has a single block but no selector.
        const bool plainRule = c != u'@' && !statement && end <= n && depth == 0 && blocks == 1
                               && !commentInSelector && text.endsWith(u'}');
        if (!plainRule) {
            pending += text;
            continue;
        }
        // The text gathered before this rule must go into the list first to keep the order.
        flush();
        items.append({true, text});
    }
    flush();
    return items;
}

QString GetRuleSelector(const QString &rule)
{
    // Searching outside strings and comments keeps a "{" in an attribute value or comment from
    // ending the selector.
    const qsizetype brace = findOutside(rule, u"{", 0);
    if (brace < 0)
        return {};
    QString selector = rule.left(brace);
    if (const qsizetype c = selector.lastIndexOf(u"*/"_s); c >= 0)
        selector = selector.mid(c + 2); // a comment before the selector
    selector = selector.trimmed();
    // "a : hover" (the spaced form of older tidied rules) becomes "a:hover". A blank only before the
    // colon is a descendant combinator ("div > :first-child") and stays.
    if (const qsizetype colon = selector.indexOf(u':'); colon >= 0 && colon + 1 < selector.size()
                                                          && selector[colon + 1] == u' ') {
        // In "a : hover" the colon is at 2, a goes back to 1 and b goes on to 4, which gives "a" +
        // ":" + "hover". Only the first colon of the selector is treated.
        qsizetype a = colon, b = colon + 1;
        while (a > 0 && selector[a - 1] == u' ')
            --a;
        while (b < selector.size() && selector[b] == u' ')
            ++b;
        selector = selector.left(a) + u':' + selector.mid(b);
    }
    return selector;
}

QString GetRuleBody(const QString &rule)
{
    const qsizetype open = findOutside(rule, u"{", 0);
    if (open < 0)
        return {};
    const qsizetype close = findOutside(rule, u"}", open);
    if (close < 0)
        return {};
    // Both braces are part of the result, so selector + blank + body is a complete rule again.
    return rule.mid(open, close - open + 1);
}

void SplitRuleDeclarations(const QString &rule, QStringList &list)
{
    list.clear();
    const qsizetype open = findOutside(rule, u"{", 0);
    const qsizetype close = open < 0 ? -1 : findOutside(rule, u"}", open);
    // The selector and the text after the block are added even when they are empty, because
    // readers of the list count on the declarations starting at index 2.
    list.append(open < 0 ? QString() : rule.left(open).trimmed());
    list.append(close < 0 ? QString() : rule.mid(close + 1).trimmed());
    if (open < 0)
        return;
    // A block without its "}" is read to the end of the text.
    const qsizetype end = close < 0 ? rule.size() : close;
    qsizetype start = open + 1;
    // Depth keeps a ";" inside parentheses, as in an unquoted data URL, from ending the
    // declaration.
    int depth = 0;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = rule[i];
        if (isQuote(c)) {
            i = qMin(end, skipString(rule, i)) - 1;
        } else if (startsComment(rule, i)) {
            const qsizetype e = qMin(end, skipComment(rule, i));
            if (rule.mid(start, i - start).trimmed().isEmpty()) { // a comment of its own
                list.append(rule.mid(i, e - i));
                start = e;
            }
            i = e - 1;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            depth = qMax(0, depth - 1);
        } else if (c == u';' && depth == 0) {
            const QString item = rule.mid(start, i - start + 1).trimmed();
            // An empty declaration, as in "a:b;;", leaves a bare ";" and is dropped.
            if (item != u";"_s)
                list.append(item);
            start = i + 1;
        }
    }
    // What follows the last ";" is added without one; ExpandRuleShorthands puts it in when it
    // joins the items.
    const QString tail = rule.mid(start, end - start).trimmed();
    if (!tail.isEmpty())
        list.append(tail);
}

QString GetDeclarationGroup(const QString &declaration)
{
    const qsizetype colon = declaration.indexOf(u':');
    if (colon < 0)
        return {};
    QString name = declaration.left(colon);
    // "margin-left: 0" gives "margin". A vendor name starts with the dash, so it gives an empty
    // text.
    if (const qsizetype dash = name.indexOf(u'-'); dash >= 0)
        name = name.left(dash);
    return name.trimmed();
}

QString TidyCssSpacing(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 4);
    // These three pick out the one ":" that follows a property name. Colons in selectors and
    // values are copied unchanged, so "a:hover{color:red}" becomes "a:hover{color : red;}".
    bool inBlock = false, colonDone = false;
    int depth = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (isQuote(c)) {
            const qsizetype e = skipString(text, i);
            out += text.mid(i, e - i);
            i = e - 1;
            continue;
        }
        if (startsComment(text, i)) {
            const qsizetype e = skipComment(text, i);
            out += text.mid(i, e - i);
            i = e - 1;
            continue;
        }
        // A url is copied whole. When skipUrl answers -1, the "(" is handled like any other
        // further down.
        if (const qsizetype e = c == u'(' && urlBefore(text, i) ? skipUrl(text, i) : -1; e >= 0) {
            out += text.mid(i, e - i);
            i = e - 1;
            continue;
        }
        if (kv::ascii::isWhitespace(c)) {
            // Runs of white space shrink to one blank, and leading white space goes. The test also
            // sees the blank written after a ":", so "color:  red" gets no second one.
            if (!out.isEmpty() && !out.endsWith(u' '))
                out += u' ';
            continue;
        }
        switch (u) {
        case '}': {
            // Looks past trailing blanks, so that neither "{ }" nor a comment before the "}" gets
            // a ";" added.
            qsizetype last = out.size();
            while (last > 0 && out[last - 1] == u' ')
                --last;
            const QStringView t = QStringView(out).left(last);
            if (!out.isEmpty() && !out.endsWith(u';') && !t.endsWith(u'{') && !t.endsWith(u"*/")
                && !t.endsWith(u';')) {
                // The blank is turned into the ";": "red }" becomes "red;}".
                if (out.endsWith(u' '))
                    out[out.size() - 1] = u';';
                else
                    out += u';';
            }
            out += c;
            inBlock = colonDone = false;
            // An unclosed "(" must not reach into the next rule, where it would keep the colons
            // from being spaced.
            depth = 0;
            continue;
        }
        case ';':
            // "red ;" becomes "red;".
            if (out.size() > 1 && out.endsWith(u' '))
                out.chop(1);
            out += c;
            // A ";" inside parentheses does not end the value, so a ":" after it is not taken for
            // that of a new property.
            if (depth == 0)
                colonDone = false;
            continue;
        case ':':
            if (inBlock && !colonDone && depth == 0) {
                if (out.size() > 1 && !out.endsWith(u' '))
                    out += u' ';
                out += u": "_s;
                colonDone = true;
                continue;
            }
            break;
        case '{':
            inBlock = true;
            colonDone = false;
            break;
        case '(':
            ++depth;
            break;
        case ')':
            // Held at 0: after a stray ")" a negative depth would fail the depth == 0 tests above.
            depth = qMax(0, depth - 1);
            break;
        default:
            break;
        }
        out += c;
    }
    return out;
}

QString CollapseDoubleBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // The end of a piece whose blanks must be kept (a string, a comment or a url), or -1 for
        // an ordinary character.
        qsizetype e = -1;
        if (isQuote(c))
            e = skipString(text, i);
        else if (startsComment(text, i))
            e = skipComment(text, i);
        else if (c == u'(' && urlBefore(text, i))
            e = skipUrl(text, i);
        if (e >= 0) {
            out += text.mid(i, e - i);
            i = e - 1;
        } else if (!(c == u' ' && out.endsWith(u' '))) {
            out += c;
        }
    }
    return out;
}

QString GetShorthandFamily(const QString &name)
{
    QString n = kv::ascii::lowered(name.trimmed());
    // With the prefix off, "-webkit-border-image" counts as border and blocks the expansion of
    // that group.
    for (const char16_t *vendor : {u"-webkit-", u"-moz-", u"-ms-", u"-o-", u"-khtml-"})
        if (n.startsWith(QStringView(vendor)))
            n = n.mid(QStringView(vendor).size());
    // The border shorthand does not reset these, so they can stand beside expanded borders. The
    // ending covers single corners such as border-top-left-radius.
    if (n.startsWith(u"border-"_s) && (n.endsWith(u"radius"_s) || n == u"border-collapse"_s || n == u"border-spacing"_s))
        return {};
    // Asking for the "-" keeps names apart that merely start with the same letters.
    for (const QString &family : {u"border"_s, u"font"_s, u"background"_s, u"margin"_s, u"padding"_s, u"list-style"_s})
        if (n == family || n.startsWith(family + u'-'))
            return family;
    return {};
}

QString ExpandRuleShorthands(const QString &rule)
{
    QStringList items;
    SplitRuleDeclarations(rule, items);
    // NoGroup comes last in Group and so gives the number of groups. A new group goes in front of
    // it and needs a case in expandGroup.
    DeclarationList members[NoGroup];
    // A group with a declaration the record does not model beside it (background-size, border-image,
    // margin-inline-start) stays as written: its longhands would move past that declaration, and a
    // shorthand resets it.
    bool blocked[NoGroup] = {};
    for (const Declaration &d : declarationsOfItems(items)) {
        if (const Group g = groupOf(d.first); g != NoGroup) {
            members[g].append(d);
        } else if (const QString family = GetShorthandFamily(d.first); !family.isEmpty()) {
            // Each family name that GetShorthandFamily returns is itself a key in groupOf's table.
            // One missing there would give NoGroup and index past the end of blocked.
            blocked[groupOf(family)] = true;
        }
    }
    std::optional<QString> expanded[NoGroup];
    // A group stays nullopt when it has no members, is blocked or is refused by its expander. The
    // loop below then copies its items as they are.
    for (int g = 0; g < NoGroup; ++g)
        if (!members[g].isEmpty() && !blocked[g])
            expanded[g] = expandGroup(Group(g), members[g]);

    QString out = items.value(0) + u" { "_s;
    for (qsizetype k = 2; k < items.size(); ++k) {
        // Comments have no name and so belong to no group; they are kept in place even when the
        // declarations around them are replaced.
        const Group g = groupOf(declarationName(items[k]));
        if (g != NoGroup && expanded[g])
            continue; // replaced by its longhands below
        // The last declaration may lack its ";", and longhands can follow it now.
        const bool open = !items[k].startsWith(u"/*"_s) && !items[k].endsWith(u';');
        out += items[k] + (open ? u"; "_s : u" "_s);
    }
    // The longhands go behind all kept declarations, in the order of Group and not at the place of
    // the shorthand they replace.
    for (int g = 0; g < NoGroup; ++g)
        if (expanded[g] && !expanded[g]->isEmpty())
            out += *expanded[g] + u' ';
    out += items.value(1) + u" }"_s;
    return out.trimmed();
}

QString NormaliseCssRule(const QString &rule)
{
    // Blank removal comes last because the expansion joins its pieces with blanks: a rule with
    // nothing after its block has two in front of the closing brace.
    return CollapseDoubleBlanks(ExpandRuleShorthands(TidyCssSpacing(rule)));
}

QString LowerCssValue(const QString &value)
{
    QString out = value;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out[i];
        if (isQuote(c)) {
            i = skipString(out, i) - 1;
        } else if (const qsizetype e = c == u'(' && urlBefore(out, i) ? skipUrl(out, i) : -1; e >= 0) {
            i = e - 1;
        } else if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
            // Adding 32 turns an ASCII capital into its small letter. One character replaces one,
            // so n and the positions stay valid.
            out[i] = QChar(c.unicode() + 32);
            // "URL(" becomes "url(" before its "(" is reached
        }
    }
    return out;
}

QString GetCssPropertyValue(const QString &name, const QString &rule)
{
    const QString lname = kv::ascii::lowered(name.trimmed());
    if (lname.isEmpty())
        return {};
    const qsizetype open = findOutside(rule, u"{", 0);
    // Without a "{" the text is read as a bare list of declarations from its start.
    qsizetype i = open < 0 ? 0 : open + 1;
    const qsizetype n = rule.size();
    // Overwritten by each match, so "color: red; color: blue" gives "blue".
    QString found;
    bool any = false;
    while (i < n) {
        while (i < n && (kv::ascii::isWhitespace(rule[i]) || rule[i] == u';'))
            ++i;
        if (i < n && startsComment(rule, i)) {
            i = skipComment(rule, i);
            continue;
        }
        if (i >= n || rule[i] == u'}')
            break;
        // One declaration: its name, then its value to the next ";" or "}" at the top level.
        const qsizetype end0 = findOutside(rule, u";}", i, true);
        // The last declaration may end with the text instead of a ";" or "}".
        const qsizetype end = end0 < 0 ? n : end0;
        const QString decl = rule.mid(i, end - i);
        const qsizetype colon = findOutside(decl, u":", 0);
        // The whole name is compared, so asking for "color" does not find "background-color".
        if (colon >= 0 && kv::ascii::lowered(decl.left(colon).trimmed()) == lname) {
            found = decl.mid(colon + 1);
            any = true;
        }
        // i now stands on the ";", which the blank-skipping loop steps over in the next round.
        i = end;
        if (i < n && rule[i] == u'}')
            break;
    }
    return any ? LowerCssValue(found.trimmed()) : QString();
}

namespace {

// True when some browser may reject the selector: it names a vendor or an unknown pseudo-class or
// pseudo-element. A browser drops a whole grouped rule when one of its selectors is rejected.
bool selectorMayBeRejected(const QString &selector)
{
    static const QSet<QString> known = [] {
        QSet<QString> set;
        for (const QStringView name : QStringView(
                 u"active,after,any-link,autofill,backdrop,before,blank,checked,default,defined,dir,disabled,empty,"
                 u"enabled,file-selector-button,first,first-child,first-letter,first-line,first-of-type,focus,"
                 u"focus-visible,focus-within,fullscreen,has,host,host-context,hover,in-range,indeterminate,invalid,is,"
                 u"lang,last-child,last-of-type,left,link,marker,modal,not,nth-child,nth-last-child,nth-last-of-type,"
                 u"nth-of-type,only-child,only-of-type,optional,out-of-range,part,placeholder,placeholder-shown,"
                 u"popover-open,read-only,read-write,required,right,root,scope,selection,slotted,target,user-invalid,"
                 u"user-valid,valid,visited,where").tokenize(u','))
            set.insert(name.toString());
        return set;
    }();
    for (qsizetype i = 0; i < selector.size(); ++i) {
        const QChar c = selector[i];
        if (isQuote(c)) {
            i = skipString(selector, i) - 1;
            continue;
        }
        // Attribute parts are skipped because the ":" in [href="a:b"] starts no pseudo-class.
        // Strings are jumped over whole, so a "]" inside quotes does not end the part.
        if (c == u'[') {
            while (i < selector.size() && selector[i] != u']')
                i = isQuote(selector[i]) ? skipString(selector, i) : i + 1;
            continue;
        }
        if (c != u':')
            continue;
        // One colon and two are read alike, so the set holds pseudo-classes and pseudo-elements
        // together.
        qsizetype e = i + 1;
        if (e < selector.size() && selector[e] == u':')
            ++e;
        const qsizetype start = e;
        while (e < selector.size() && (selector[e].isLetterOrNumber() || selector[e] == u'-' || selector[e] == u'_'))
            ++e;
        // Vendor names such as "-moz-focusring" are not in the set, and neither is the empty name
        // after a bare colon.
        if (!known.contains(kv::ascii::lowered(selector.mid(start, e - start))))
            return true;
        // Goes on right after the name, so the argument of ":not(:-moz-x)" is examined as well.
        i = e - 1;
    }
    return false;
}

} // namespace

void SplitGroupedSelectors(QStringList &rules)
{
    QStringList out;
    for (const QString &rule : std::as_const(rules)) {
        const QString selector = GetRuleSelector(rule);
        const QString body = GetRuleBody(rule);
        if (findOutside(selector, u",", 0, true) >= 0 && selectorMayBeRejected(selector)) {
            out.append(selector + u' ' + body); // split, its other selectors would apply where they did not
            continue;
        }
        // "h1, h2 { }" becomes two rules with the same body. Each piece runs from start to the
        // next "," outside parentheses and brackets, so ":is(a, b)" stays whole.
        qsizetype start = 0;
        int depth = 0;
        bool split = false;
        // The loop goes one step past the end and acts as if a "," stood there, so the last
        // selector is added by the same branch. That step counts even inside an unclosed bracket.
        for (qsizetype i = 0; i <= selector.size(); ++i) {
            const QChar c = i < selector.size() ? selector[i] : QChar(u',');
            if (i < selector.size() && isQuote(c)) {
                i = skipString(selector, i) - 1;
            } else if (c == u'(' || c == u'[') {
                ++depth;
            } else if (c == u')' || c == u']') {
                depth = qMax(0, depth - 1);
            } else if (c == u',' && (depth == 0 || i == selector.size())) {
                // Only a real comma sets split. The empty piece in "a, , b" is therefore dropped,
                // while a rule without a selector is kept.
                if (i < selector.size())
                    split = true;
                const QString piece = selector.mid(start, i - start).trimmed();
                if (!split || !piece.isEmpty())
                    out.append(piece + u' ' + body);
                start = i + 1;
            }
        }
    }
    rules = out;
}

bool IsElementRule(const QString &rule)
{
    const QString selector = GetRuleSelector(rule);
    // "h1" passes, while "ul li", "p.note" and "a:hover" do not.
    return !selector.contains(u' ') && !selector.contains(u'.') && !selector.contains(u':');
}

void OrderRulesElementsFirst(QStringList &rules)
{
    // Each list keeps the source order, because between rules of equal weight the later one wins.
    QStringList elements, others;
    for (const QString &rule : std::as_const(rules)) {
        // Putting the rule together again drops a comment before the selector and any text after
        // the block.
        const QString rebuilt = GetRuleSelector(rule) + u' ' + GetRuleBody(rule);
        (IsElementRule(rule) ? elements : others).append(rebuilt);
    }
    rules = elements + others;
}

void SplitSelectorParts(const QString &selector, QStringList &list)
{
    QString rest = selector.trimmed();
    if (rest.startsWith(u'.'))
        rest.prepend(u"Selectors"_s);
    qsizetype pos = 0;
    while (pos < rest.size()) {
        qsizetype sep = pos;
        while (sep < rest.size() && rest[sep] != u':' && rest[sep] != u'.')
            ++sep;
        // An empty part ends the split, so "a::before" gives only "a".
        if (sep == pos)
            break;
        list.append(rest.mid(pos, sep - pos));
        pos = sep + 1;
    }
}

// Unlike ExpandRuleShorthands, these six return the longhands alone, without selector and braces,
// and do not look for related properties such as background-size.
QString ExpandFontShorthand(const QString &rule) { return expandOne(FontGroup, rule); }
QString ExpandBorderShorthands(const QString &rule) { return expandOne(BorderGroup, rule); }
QString ExpandBackgroundShorthand(const QString &rule) { return expandOne(BackgroundGroup, rule); }
QString ExpandMarginShorthand(const QString &rule) { return expandOne(MarginGroup, rule); }
QString ExpandPaddingShorthand(const QString &rule) { return expandOne(PaddingGroup, rule); }
QString ExpandListStyleShorthand(const QString &rule) { return expandOne(ListGroup, rule); }

bool IsCssLength(const QString &value)
{
    const QString v = kv::ascii::lowered(value.trimmed());
    // Zero is the one number that needs no unit; "12" is no length here.
    if (isItemOf(v, u"thin,medium,thick") || v == u"0"_s)
        return true;
    if (v.endsWith(u'%'))
        return isNumber(QStringView(v).chopped(1));
    // The number test sorts out units with the same ending: "2rem" also ends in "em", but "2r" is
    // no number, so the loop goes on to "rem".
    for (const char16_t *unit : {u"em", u"ex", u"px", u"in", u"cm", u"mm", u"pt", u"pc", u"rem", u"ch",
                                 u"vw", u"vh", u"vmin", u"vmax"}) {
        const QStringView uv(unit);
        if (v.size() > uv.size() && v.endsWith(uv) && isNumber(QStringView(v).chopped(uv.size())))
            return true;
    }
    return false;
}

bool IsCssColour(const QString &value)
{
    const QString v = kv::ascii::lowered(value.trimmed());
    if (CssColourNames().contains(v) || v == u"transparent"_s || v == u"currentcolor"_s)
        return true;
    if (v.startsWith(u'#')) {
        const qsizetype digits = v.size() - 1;
        // The short and the long form, each with or without a digit group for opacity.
        if (digits != 3 && digits != 4 && digits != 6 && digits != 8)
            return false;
        for (qsizetype i = 1; i < v.size(); ++i)
            if (!isxdigit(v[i].toLatin1()) || v[i].unicode() > 127)
                return false;
        return true;
    }
    // Only the name and the closing bracket are tested, not what stands between them.
    for (const char16_t *f : {u"rgb(", u"rgba(", u"hsl(", u"hsla("})
        if (v.startsWith(QStringView(f)) && v.endsWith(u')'))
            return true;
    return false;
}

bool IsCssBorderStyle(const QString &value)
{
    return isItemOf(kv::ascii::lowered(value.trimmed()), u"none,hidden,dotted,dashed,solid,double,groove,ridge,inset,outset");
}

void ExpandBoxSideValues(QStringList &values)
{
    // Bottom is copied from top and left from right where they are missing: three values 1, 2, 3
    // become 1, 2, 3, 2. An empty list and one of four or more stay as they are, so callers that
    // index four sides must check the count first.
    switch (values.size()) {
    case 1:
        values << values[0] << values[0] << values[0];
        break;
    case 2:
        values << values[0] << values[1];
        break;
    case 3:
        values << values[1];
        break;
    default:
        break;
    }
}

QString GetCssUnit(const QString &value)
{
    if (value.endsWith(u'%'))
        return u"%"_s;
    return value.size() > 2 ? value.right(2) : QString();
}

QString GetCssNumber(const QString &value)
{
    if (value.isEmpty())
        return u"not specified"_s;
    if (value.endsWith(u'%'))
        return value.chopped(1);
    // Fewer than three characters leave no room for a digit and a two-letter unit.
    if (value.size() < 3)
        return value;
    // "12px" ends in "px" and gives "12". A word such as "auto" ends in none of the units and
    // comes back whole.
    if (occursIn(value.right(2), u"em,ex,px,%,in,cm,mm,pt,pc"))
        return value.trimmed().chopped(2);
    return value;
}

QString QuoteFontFamilyList(const QString &fontNames)
{
    QStringList out;
    for (const QString &piece : fontNames.split(u',')) {
        QString name = kv::ascii::lowered(piece);
        // Trims blanks and commas from both ends; a piece with nothing else in it is dropped
        // below.
        qsizetype a = 0, b = name.size();
        while (a < b && (name[a] == u' ' || name[a] == u','))
            ++a;
        while (b > a && (name[b - 1] == u' ' || name[b - 1] == u','))
            --b;
        name = name.mid(a, b - a);
        if (name.isEmpty())
            continue;
        // Only names with a blank need quotes: "Arial, Times New Roman" gives arial,"times new
        // roman".
        out.append(name.contains(u' ') ? u'"' + name + u'"' : name);
    }
    return out.join(u',');
}

QString TakeFontShorthandToken(QString &value)
{
    qsizetype pos = 0;
    const QString token = nextFontToken(value, pos);
    // Cuts the token off the front, so repeated calls walk through the value until it is empty.
    value = value.mid(pos).trimmed();
    return token;
}

namespace {

QString nextFontToken(const QString &value, qsizetype &pos)
{
    // Moves pos itself, so when only white space is left the result is empty and pos is at the
    // end; parseFontShorthand stops on that.
    while (pos < value.size() && value[pos].isSpace())
        ++pos;
    const qsizetype start = pos;
    // These two flags decide whether a blank ends the token. Inside double quotes it does not, and
    // right after a comma it does not either, so "a, b" is one token.
    bool inQuotes = false, afterComma = false;
    qsizetype i = start;
    for (; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (inQuotes) {
            continue;
        } else if (c == u',') {
            afterComma = true;
        } else if (c == u' ') {
            if (!afterComma)
                break;
            const QChar b = i > 0 ? value[i - 1] : QChar();
            if (b.isLetterOrNumber() || QStringView(u"/\"%.+-").contains(b))
                afterComma = false;
        }
    }
    // pos is left on the blank that ended the token, and the next call skips it.
    pos = i;
    return value.mid(start, i - start).trimmed();
}

} // namespace
