#include "styles/cssstyle.h"

#include "core/ascii.h"
#include "styles/cssrules.h"

#include <QHash>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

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

bool isWritten(const QString &value) { return !value.isEmpty() && value != ResetValue(); }

// The shorthand family a declaration belongs to ("border" for border-radius and border-top-width);
// empty for the others.
QString familyOf(const QString &name)
{
    for (const QString &family : {u"border"_s, u"font"_s, u"background"_s, u"margin"_s, u"padding"_s,
                                  u"list-style"_s})
        if (name == family || name.startsWith(family + u'-'))
            return family;
    return {};
}

// True when the parentheses of the text pair up (outside quotes).
bool parenthesesPair(const QString &text)
{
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

QString nameOfDeclaration(const QString &declaration)
{
    if (declaration.startsWith(u"/*"_s))
        return {};
    const qsizetype colon = declaration.indexOf(u':');
    return colon < 0 ? QString() : kv::ascii::lowered(declaration.left(colon).trimmed());
}

} // namespace

QString CssPropertyName(TCssProperty property) { return propertyNames()[size_t(property)]; }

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

void TStyle::ParseRule(const QString &rule)
{
    const QString selector = GetRuleSelector(rule);
    if (!selector.isEmpty())
        Defined = 1;
    if (const qsizetype blank = selector.lastIndexOf(u' '); blank >= 0) {
        Selector = selector.mid(blank + 1).trimmed();
        Context = selector.left(blank).trimmed();
    } else {
        Selector = selector;
    }
    // One pass over the declarations; the last one of a name wins, as GetCssPropertyValue reads it.
    // What the record does not model is carried as written. A supported property that follows an
    // unmodelled declaration of its family (a background-color after a background with gradients)
    // stays with it, in its place, so that the order between them, which decides the result, is kept.
    Values.fill(QString());
    OtherDeclarations.clear();
    QStringList items;
    SplitRuleDeclarations(rule, items);

    // Which declarations are carried as written: unmodelled ones; a supported one that follows an
    // unmodelled declaration of its family; one whose value has an unclosed "(" (it would run over
    // whatever is written after it); and then every declaration of a property carried once, so that
    // the order among them is kept.
    const qsizetype count = items.size() - 2;
    QList<int> index(count, -1);
    QStringList values(count);
    QList<bool> carried(count, false);
    QStringList carriedFamilies;
    QSet<QString> carriedNames;
    for (qsizetype k = 0; k < count; ++k) {
        const QString &item = items[k + 2];
        const QString name = nameOfDeclaration(item);
        index[k] = name.isEmpty() ? -1 : CssPropertyIndex(name);
        values[k] = item.mid(item.indexOf(u':') + 1);
        if (values[k].endsWith(u';'))
            values[k].chop(1);
        const QString family = familyOf(name);
        if (index[k] < 0) {
            carried[k] = true;
            if (!family.isEmpty() && !carriedFamilies.contains(family))
                carriedFamilies.append(family);
        } else if ((!family.isEmpty() && carriedFamilies.contains(family)) || !parenthesesPair(values[k])) {
            carried[k] = true;
            carriedNames.insert(name);
        }
    }
    for (qsizetype k = 0; k < count; ++k) {
        if (index[k] >= 0 && !carried[k] && carriedNames.contains(nameOfDeclaration(items[k + 2])))
            carried[k] = true;
        if (!carried[k]) {
            Values[size_t(index[k])] = LowerCssValue(values[k].trimmed());
            continue;
        }
        QString item = items[k + 2];
        if (!item.startsWith(u"/*"_s) && !item.endsWith(u';'))
            item += u';';
        OtherDeclarations.append(item);
    }
}

QString TStyle::BorderShorthand(const QString &width, const QString &style, const QString &colour)
{
    QString out;
    for (const QString *part : {&width, &style, &colour})
        if (isWritten(*part))
            out += u' ' + *part;
    return out;
}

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
    for (const auto &s : sides) {
        if (Value(s.width).isEmpty() && Value(s.style).isEmpty() && Value(s.colour).isEmpty())
            continue;
        const QString shorthand = BorderShorthand(Value(s.width), Value(s.style), Value(s.colour));
        if (!shorthand.isEmpty())
            out += u" border-"_s + QString::fromUtf16(s.side) + u" :"_s + shorthand + u';';
    }
    put({P::Width, P::Height, P::Float, P::Clear, P::Display, P::WhiteSpace, P::ListStyleType,
         P::ListStyleImage, P::ListStylePosition});
    for (const QString &other : OtherDeclarations)
        out += u' ' + other;
    out += u'}';
    return out.trimmed();
}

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

void TStyle::SetAllProperties(const QString &text)
{
    Defined = 0;
    Selector = TagAlign = Context = text;
    Values.fill(text);
    OtherDeclarations.clear();
}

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
        if (!OtherDeclarations.contains(declaration))
            OtherDeclarations.append(declaration);
    }
}
