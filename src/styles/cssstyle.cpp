/*
 * Turns the text of one CSS rule into a record, writes the record back as a rule or an inline
 * style, and merges records. ParseRule sorts the declarations into one value slot per known
 * property and a list of declarations carried as text; WriteRule prints the slots in a fixed order
 * and the carried list after them. An empty slot means the property is absent, and a slot holding
 * the reset marker is skipped on output too. Defined gates the output: WriteRule and
 * GetInlineStyle give nothing until it is 1. The merging methods work slot by slot on the stored
 * strings and do not parse anything again.
 */
#include "styles/cssstyle.h"

#include "core/ascii.h"
#include "styles/cssrules.h"

#include <QHash>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

// The position of a name is its TCssProperty value, so this list and the enumeration must change
// together; otherwise values would be written under the wrong property name.
const std::array<QString, CssPropertyCount> &propertyNames()
{
    static const std::array<QString, CssPropertyCount> names = {
        u"font-family"_s, u"font-style"_s, u"font-variant"_s, u"font-weight"_s, u"font-size"_s, u"color"_s,
        u"background-color"_s, u"background-image"_s, u"background-repeat"_s, u"background-attachment"_s,
        u"background-position"_s, u"word-spacing"_s, u"letter-spacing"_s, u"text-decoration"_s,
        u"vertical-align"_s, u"text-transform"_s, u"text-align"_s, u"text-indent"_s, u"line-height"_s,
        u"margin-top"_s, u"margin-right"_s, u"margin-bottom"_s, u"margin-left"_s, u"padding-top"_s,
        u"padding-right"_s, u"padding-bottom"_s, u"padding-left"_s, u"border-top-width"_s,
        u"border-right-width"_s, u"border-left-width"_s, u"border-bottom-width"_s, u"border-top-style"_s,
        u"border-right-style"_s, u"border-left-style"_s, u"border-bottom-style"_s, u"border-top-color"_s,
        u"border-right-color"_s, u"border-left-color"_s, u"border-bottom-color"_s, u"width"_s, u"height"_s,
        u"float"_s, u"clear"_s, u"display"_s, u"white-space"_s, u"list-style-type"_s, u"list-style-image"_s,
        u"list-style-position"_s};
    return names;
}

// The reset marker is a stored value that counts as filled when records are merged but must never
// reach the written CSS.
bool isWritten(const QString &value) { return !value.isEmpty() && value != ResetValue(); }

// True when the parentheses of the text pair up (outside quotes).
bool parenthesesPair(const QString &text)
{
    // The depth must end at 0 and never go below it: "url(a" ends at 1 and fails, while "a)("
    // fails at its first character although its counts match. A parenthesis between quotes is not
    // counted.
    int depth = 0;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

// A comment is given no name, because a colon inside it would otherwise make its text look like a
// property.
QString nameOfDeclaration(const QString &declaration)
{
    if (declaration.startsWith(u"/*"_s))
        return {};
    const qsizetype colon = declaration.indexOf(u':');
    return colon < 0 ? QString() : kv::ascii::lowered(declaration.left(colon).trimmed());
}

} // namespace

// The array access is unchecked, so the property must be a real one, below CssPropertyCount.
QString CssPropertyName(TCssProperty property) { return propertyNames()[size_t(property)]; }

// Case and outer blanks are ignored, and -1 stands for a name the record has no slot for. The
// table is built once, on the first call.
int CssPropertyIndex(const QString &name)
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (int i = 0; i < CssPropertyCount; ++i)
            h.insert(propertyNames()[size_t(i)], i);
        return h;
    }();
    return index.value(kv::ascii::lowered(name.trimmed()), -1);
}

QString ResetValue() { return u"*reset*"_s; }

// Works in four passes over the declarations: classify each one, find the applied one per
// property, find the properties that must be carried whole, then store. The last pass needs the
// finished carriedNames, since a late declaration can force earlier ones of the same name to be
// carried.
void TStyle::ParseRule(const QString &rule)
{
    const QString selector = GetRuleSelector(rule);
    if (!selector.isEmpty())
        Defined = 1;
    // Only the part after the last blank is the selector proper: "div ul li" gives the context
    // "div ul" and the selector "li", which WriteRule joins again with one blank.
    if (const qsizetype blank = selector.lastIndexOf(u' '); blank >= 0) {
        Selector = selector.mid(blank + 1).trimmed();
        Context = selector.left(blank).trimmed();
    } else {
        Selector = selector;
    }
    // The record takes, per property, the declaration a browser applies: the last !important one, or
    // else the last one, among those whose value browsers read as written. What the record does not
    // model is carried as written, and so is a declaration a browser drops (a hack) that follows the
    // one applied: written after the record's values, it still loses to them. When the order among a
    // property's declarations matters beyond that, every declaration of that property is carried in
    // its place: after an unmodelled declaration of its family (a background-color after a background
    // with gradients), with an unclosed "(" (it would run over what is written after it), or with a
    // dropped or vendor value before the applied one (a fallback).
    Values.fill(QString());
    OtherDeclarations.clear();
    QStringList items;
    SplitRuleDeclarations(rule, items);

    // The first two items are the text before and after the block, so declaration k is found at
    // items[k + 2].
    const qsizetype count = items.size() - 2;
    QList<int> index(count, -1);
    QStringList names(count), values(count);
    QList<bool> carried(count, false), plain(count, false), important(count, false);
    QStringList carriedFamilies;
    QSet<QString> carriedNames;
    for (qsizetype k = 0; k < count; ++k) {
        const QString &item = items[k + 2];
        names[k] = nameOfDeclaration(item);
        index[k] = names[k].isEmpty() ? -1 : CssPropertyIndex(names[k]);
        values[k] = item.mid(item.indexOf(u':') + 1);
        if (values[k].endsWith(u';'))
            values[k].chop(1);
        values[k] = values[k].trimmed();
        const QString family = GetShorthandFamily(names[k]);
        // A family is noted only when its unmodelled declaration is reached, so it affects the
        // known properties that follow it. If one of those shares its name with an earlier
        // declaration, both are carried, because later passes go by name.
        if (index[k] < 0) {
            carried[k] = true;
            if (!family.isEmpty() && !carriedFamilies.contains(family))
                carriedFamilies.append(family);
        } else if ((!family.isEmpty() && carriedFamilies.contains(family)) || !parenthesesPair(values[k])) {
            carriedNames.insert(names[k]);
        } else {
            // The "!important" has to come off first, as IsPlainCssValue judges the value without
            // it.
            important[k] = TakeImportant(values[k]);
            plain[k] = IsPlainCssValue(names[k], values[k]);
        }
    }
    QList<qsizetype> applied(CssPropertyCount, -1);
    for (qsizetype k = 0; k < count; ++k) {
        if (index[k] < 0 || carriedNames.contains(names[k]) || !plain[k])
            continue;
        qsizetype &a = applied[index[k]];
        // A later declaration takes over unless it would replace an important one without being
        // important itself: "red !important" then "blue" keeps red, while two important ones leave
        // the last.
        if (a < 0 || important[k] || !important[a])
            a = k;
    }
    for (qsizetype k = 0; k < count; ++k) {
        if (index[k] < 0 || carriedNames.contains(names[k]))
            continue;
        const qsizetype a = applied[index[k]];
        // With "90px" then "90px\9" the first is applied and only the second is carried. In the
        // opposite order the hack precedes the applied value, so the name is added and both are
        // carried in source order.
        if (a < 0 || (!plain[k] && k < a))
            carriedNames.insert(names[k]);
    }
    for (qsizetype k = 0; k < count; ++k) {
        if (index[k] >= 0 && carriedNames.contains(names[k]))
            carried[k] = true;
        else if (index[k] >= 0 && !plain[k])
            carried[k] = true; // dropped by browsers, after the applied one
        if (!carried[k]) {
            // A plain declaration that lost to the applied one is neither stored nor carried, so
            // it disappears from the record.
            if (applied[index[k]] == k)
                Values[size_t(index[k])] = LowerCssValue(values[k]) + (important[k] ? u" !important"_s : QString());
            continue;
        }
        QString item = items[k + 2];
        // The last declaration of a block may lack its semicolon, and without one it would run
        // into whatever is written after it. Comments need none.
        if (!item.startsWith(u"/*"_s) && !item.endsWith(u';'))
            item += u';';
        OtherDeclarations.append(item);
    }
}

// Each part brings its own leading blank, so "1px", "solid" and "red" give " 1px solid red", ready
// to follow the colon directly.
QString TStyle::BorderShorthand(const QString &width, const QString &style, const QString &colour)
{
    QString out;
    for (const QString *part : {&width, &style, &colour})
        if (isWritten(*part))
            out += u' ' + *part;
    return out;
}

// The order of output is fixed by the lists below and differs from both the source order and the
// enumeration.
QString TStyle::WriteRule() const
{
    if (Defined != 1)
        return {};
    using P = TCssProperty;
    QString out;
    if (!Context.isEmpty())
        out += Context + u' ';
    out += Selector + u" {"_s;
    const auto put = [&](std::initializer_list<P> properties) {
        for (const P p : properties)
            if (isWritten(Value(p)))
                out += u' ' + CssPropertyName(p) + u" : "_s + Value(p) + u';';
    };
    put({P::FontStyle, P::FontFamily, P::FontVariant, P::FontWeight, P::FontSize, P::Color, P::BackgroundImage,
         P::BackgroundColor, P::BackgroundRepeat, P::BackgroundAttachment, P::BackgroundPosition, P::WordSpacing,
         P::LetterSpacing, P::TextDecoration, P::VerticalAlign, P::TextTransform, P::TextAlign, P::TextIndent,
         P::LineHeight, P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft, P::PaddingTop,
         P::PaddingRight, P::PaddingBottom, P::PaddingLeft});
    const struct {
        const char16_t *side;
        P width, style, colour;
    } sides[] = {{u"top", P::BorderTopWidth, P::BorderTopStyle, P::BorderTopColor},
                 {u"bottom", P::BorderBottomWidth, P::BorderBottomStyle, P::BorderBottomColor},
                 {u"left", P::BorderLeftWidth, P::BorderLeftStyle, P::BorderLeftColor},
                 {u"right", P::BorderRightWidth, P::BorderRightStyle, P::BorderRightColor}};
    // A side's shorthand also resets the parts it does not name, so it is written only when all three
    // are known and alike in importance; otherwise each part is written as its own longhand.
    for (const auto &s : sides) {
        // These are copies, so cutting "!important" off them leaves the stored values whole for
        // the longhand branch. With "2px !important", "solid !important" and "red" the count is 2,
        // and three longhands are written, each keeping its own importance.
        QString part[3] = {Value(s.width), Value(s.style), Value(s.colour)};
        bool complete = true;
        int important = 0;
        for (QString &p : part) {
            complete = complete && isWritten(p);
            if (isWritten(p) && TakeImportant(p))
                ++important;
        }
        if (complete && (important == 0 || important == 3)) {
            out += u" border-"_s + QString::fromUtf16(s.side) + u" :"_s + BorderShorthand(part[0], part[1], part[2])
                + (important ? u" !important;"_s : u";"_s);
            continue;
        }
        put({s.width, s.style, s.colour});
    }
    put({P::Width, P::Height, P::Float, P::Clear, P::Display, P::WhiteSpace, P::ListStyleType,
         P::ListStyleImage, P::ListStylePosition});
    // The carried declarations must stay last and in their order, since ParseRule chose them on
    // the assumption that they follow the slot values.
    for (const QString &other : OtherDeclarations)
        out += u' ' + other;
    out += u'}';
    return out.trimmed();
}

// Takes what lies between the outer braces of the written rule; an undefined record gives an empty
// rule and so an empty result. Every double quote becomes a single one, so that the text can stand
// inside a double-quoted attribute.
QString TStyle::GetInlineStyle() const
{
    const QString rule = WriteRule();
    const qsizetype open = rule.indexOf(u'{');
    const qsizetype close = rule.lastIndexOf(u'}');
    if (open < 0 || close < open)
        return {};
    QString body = rule.mid(open + 1, close - open - 1).trimmed();
    body.replace(u'"', u'\'');
    return body;
}

// Gives every text member the same value, such as an empty text to clear the record or the reset
// marker to make every property count as filled yet unwritten. Defined goes to 0, so nothing is
// written until a later call sets it.
void TStyle::SetAllProperties(const QString &text)
{
    Defined = 0;
    Selector = TagAlign = Context = text;
    Values.fill(text);
    OtherDeclarations.clear();
}

// Keeps only what both records agree on: "red" against "red" stays, "5px" against "6px" becomes
// empty. A cleared value cannot come back, so calls can be chained over several records. Carried
// declarations stay only if both lists are equal, order included.
void TStyle::IntersectWith(const TStyle &other)
{
    const auto keepSame = [](QString &mine, const QString &theirs) {
        if (mine != theirs)
            mine.clear();
    };
    keepSame(Selector, other.Selector);
    keepSame(TagAlign, other.TagAlign);
    keepSame(Context, other.Context);
    for (int i = 0; i < CssPropertyCount; ++i)
        keepSame(Values[size_t(i)], other.Values[size_t(i)]);
    if (OtherDeclarations != other.OtherDeclarations)
        OtherDeclarations.clear();
}

// Our own values win and the other record only fills gaps. A reset marker is not a gap, so it
// blocks the other's value. The carried list is taken over as a whole, and only when ours is
// empty.
void TStyle::FillEmptyFrom(const TStyle &other)
{
    if (Defined == 0)
        Defined = other.Defined;
    const auto fill = [](QString &mine, const QString &theirs) {
        if (mine.isEmpty())
            mine = theirs;
    };
    fill(Selector, other.Selector);
    fill(TagAlign, other.TagAlign);
    fill(Context, other.Context);
    for (int i = 0; i < CssPropertyCount; ++i)
        fill(Values[size_t(i)], other.Values[size_t(i)]);
    if (OtherDeclarations.isEmpty())
        OtherDeclarations = other.OtherDeclarations;
}

// The reverse of FillEmptyFrom: whatever the other record has filled replaces ours, and its empty
// values leave ours alone. A reset marker there also replaces our value, which removes that
// property from the output.
void TStyle::OverlayFrom(const TStyle &other)
{
    Defined = 1;
    const auto overlay = [](QString &mine, const QString &theirs) {
        if (!theirs.isEmpty())
            mine = theirs;
    };
    overlay(Selector, other.Selector);
    overlay(TagAlign, other.TagAlign);
    overlay(Context, other.Context);
    for (int i = 0; i < CssPropertyCount; ++i)
        overlay(Values[size_t(i)], other.Values[size_t(i)]);
    // The other style's unmodelled declarations come later and win over ours of the same name.
    for (const QString &declaration : other.OtherDeclarations) {
        const QString name = nameOfDeclaration(declaration);
        if (!name.isEmpty())
            OtherDeclarations.removeIf([&](const QString &d) { return nameOfDeclaration(d) == name; });
        // Only a nameless item, such as a comment, can still be in the list here; the test stops
        // it from being repeated when the same record is laid over twice.
        if (!OtherDeclarations.contains(declaration))
            OtherDeclarations.append(declaration);
    }
}
