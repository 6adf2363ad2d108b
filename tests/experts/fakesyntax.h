/*
 * Builds a fixed table of elements and attributes in its constructor and answers lookups from it
 * without reading a file. Each element holds plain pointers to its attributes: first the global
 * ones, which all elements share, then its own. The attributes themselves belong to two lists in
 * the same object, so every pointer handed out is good as long as the manager lives. Element and
 * attribute names are matched without regard to case; the style sheet, colour name and entity
 * lookups answer with nothing.
 */
#pragma once
// A small element-syntax manager for the expert tests: the HTML 4.01 elements with their end-tag
// rules, the global and event attributes, and a few element attributes with typed values.

#include "components/syntaxmanagers.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <string_view>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

// Experts keep a pointer to this object, so a test has to keep it alive while they use it. The
// unique_ptr members make it impossible to copy, which would otherwise leave elements pointing at
// another object's attributes.
class TFakeElementSyntax : public IElementSyntaxManager {
public:
    TFakeElementSyntax()
    {
        // Must be filled before the element loop below, which copies these 11 pointers into every
        // element.
        const QStringList global = {u"id"_s, u"class"_s, u"style"_s, u"title"_s, u"lang"_s, u"dir"_s, u"onclick"_s,
                                    u"ondblclick"_s, u"onmouseover"_s, u"onmouseout"_s, u"onkeydown"_s};
        for (const QString &g : global)
            m_global.push_back(attr(g));
        // name, end-tag rule (R required, O optional, F forbidden), block
        const char *const elements[] = {
            "a R", "abbr R", "acronym R", "address R b", "area F", "b R", "base F", "big R", "blockquote R b",
            "body O", "br F", "button R", "caption R", "center R b", "cite R", "code R", "col F", "colgroup O",
            "dd O", "del R", "dfn R", "div R b", "dl R b", "dt O", "em R", "fieldset R b", "font R", "form R b",
            "frame F", "frameset R", "h1 R b", "h2 R b", "h3 R b", "h4 R b", "h5 R b", "h6 R b", "head O",
            "hr F b", "html O", "i R", "iframe R", "img F", "input F", "ins R", "kbd R", "label R", "legend R",
            "li O", "link F", "map R", "meta F", "noframes R", "noscript R b", "object R", "ol R b", "optgroup R",
            "option O", "p O b", "param F", "pre R b", "q R", "s R", "samp R", "script R", "select R", "small R",
            "span R", "strike R", "strong R", "style R", "sub R", "sup R", "table R b", "tbody O", "td O",
            "textarea R", "tfoot O", "th O", "thead O", "title R", "tr O", "tt R", "u R", "ul R b", "var R"};
        // The words of a spec are split at blanks: "h1 R b" gives three parts and so a block
        // element, "a R" gives two and an inline one. A rule letter other than R or O counts as
        // forbidden.
        for (const char *spec : elements) {
            const QStringList parts = QString::fromLatin1(spec).split(u' ');
            auto e = std::make_unique<TElementInfo>();
            e->Name = parts[0];
            e->Description = u"The %1 element"_s.arg(parts[0]);
            e->EndTag = parts[1] == u"R"_s ? TEndTagRule::Required : parts[1] == u"O"_s ? TEndTagRule::Optional
                                                                                     : TEndTagRule::Forbidden;
            e->Block = parts.size() > 2;
            for (const auto &g : m_global)
                e->Attributes.append(g.get());
            const QString key = e->Name;
            // The names are in lower case already, which FindElement relies on. A name listed
            // twice would keep its first entry, as emplace does not overwrite.
            m_elements.emplace(key, std::move(e));
        }
        // The element must be in the table above, because operator[] would make a null entry for a
        // new name. The plain pointer is taken before the attribute moves into m_own. When that
        // vector grows it moves the owners, not the attributes, so the pointers in the elements
        // stay good.
        const auto add = [&](const QString &element, std::unique_ptr<TAttributeInfo> a) {
            m_elements[element]->Attributes.append(a.get());
            m_own.push_back(std::move(a));
        };
        const QStringList aligns = {u"left"_s, u"center"_s, u"right"_s, u"justify"_s};
        for (const char *e : {"p", "div", "h1", "h2", "h3", "td", "th", "table", "img", "hr"})
            add(QString::fromLatin1(e), attr(u"align"_s, TValueType::Enum, aligns));
        // Each pass makes new attributes, so "a" and "link" do not share theirs and one could be
        // changed without touching the other.
        for (const char *e : {"a", "link"}) {
            add(QString::fromLatin1(e), attr(u"href"_s, TValueType::Url));
            add(QString::fromLatin1(e), attr(u"rel"_s));
            add(QString::fromLatin1(e), attr(u"type"_s));
        }
        add(u"a"_s, attr(u"name"_s));
        add(u"a"_s, attr(u"target"_s));
        add(u"link"_s, attr(u"media"_s));
        // Held in a variable because Required has to be set before ownership goes to add. It is
        // the one required attribute of the table.
        auto alt = attr(u"alt"_s);
        alt->Required = true;
        add(u"img"_s, std::move(alt));
        // The string_view makes this a comparison of characters; two plain char pointers would be
        // compared by address. "src" becomes a URL, the other three lengths.
        for (const char *a : {"src", "width", "height", "border"})
            add(u"img"_s, attr(QString::fromLatin1(a), a == std::string_view("src") ? TValueType::Url : TValueType::Length));
        for (const char *a : {"bgcolor", "text", "link", "vlink", "alink"})
            add(u"body"_s, attr(QString::fromLatin1(a), TValueType::Colour));
        add(u"body"_s, attr(u"onload"_s, TValueType::Script));
        for (const char *a : {"border", "cellpadding", "cellspacing", "width"})
            add(u"table"_s, attr(QString::fromLatin1(a), TValueType::Length));
        add(u"table"_s, attr(u"summary"_s));
        add(u"td"_s, attr(u"colspan"_s, TValueType::Number));
        add(u"td"_s, attr(u"nowrap"_s, TValueType::Boolean));
        for (const char *a : {"name", "content", "http-equiv", "charset"})
            add(u"meta"_s, attr(QString::fromLatin1(a)));
        for (const char *a : {"type", "language", "src", "charset"})
            add(u"script"_s, attr(QString::fromLatin1(a)));
        add(u"style"_s, attr(u"type"_s));
        add(u"input"_s, attr(u"type"_s, TValueType::Enum, {u"text"_s, u"password"_s, u"checkbox"_s, u"radio"_s,
                                                             u"submit"_s, u"reset"_s, u"file"_s, u"hidden"_s, u"image"_s, u"button"_s}));
        add(u"input"_s, attr(u"name"_s));
        add(u"input"_s, attr(u"value"_s));
        add(u"input"_s, attr(u"checked"_s, TValueType::Boolean));
        add(u"form"_s, attr(u"action"_s, TValueType::Url));
        add(u"form"_s, attr(u"method"_s, TValueType::Enum, {u"get"_s, u"post"_s}));
        add(u"font"_s, attr(u"color"_s, TValueType::Colour));
        add(u"font"_s, attr(u"size"_s));
        add(u"font"_s, attr(u"face"_s));
        add(u"html"_s, attr(u"xmlns"_s));
    }

    void Load(const QString &) override {}
    bool IsLoaded() const override { return true; }
    // The filter is stored and given back but restricts nothing: the lookups below do not read it.
    void SetFilter(const QString &filter) override { m_filter = filter; }
    QString GetFilter() const override { return m_filter; }
    // Answers null for an unknown name, which is how an expert learns that an element such as "zz"
    // is invalid. "P" is lowered and finds "p".
    const TElementInfo *FindElement(QStringView name) const override
    {
        auto it = m_elements.find(name.toString().toLower());
        return it == m_elements.end() ? nullptr : it->second.get();
    }
    // Sorted by name, since the map is walked in key order.
    QList<const TElementInfo *> Elements() const override
    {
        QList<const TElementInfo *> list;
        for (const auto &[name, e] : m_elements)
            list.append(e.get());
        return list;
    }
    // Searches the attributes of this element alone, so "href" is found on "a" and not on "p".
    // Null means that the attribute is unknown there.
    const TAttributeInfo *FindAttribute(const TElementInfo &element, QStringView name) const override
    {
        for (const TAttributeInfo *a : element.Attributes)
            if (name.compare(a->Name, Qt::CaseInsensitive) == 0)
                return a;
        return nullptr;
    }
    // Checks by type. Text, URL, colour and script values are not looked at and count as valid.
    bool IsValidValue(const TAttributeInfo &attribute, QStringView value) const override
    {
        switch (attribute.Type) {
        case TValueType::Enum:
            // An empty value is invalid here, as none of the lists has an empty entry. Case is
            // ignored, so align=LEFT passes.
            return attribute.Values.contains(value.toString(), Qt::CaseInsensitive);
        case TValueType::Boolean:
            // Accepts the bare attribute and its own name as value: nowrap and nowrap="NOWRAP" are
            // valid, nowrap="yes" is not.
            return value.isEmpty() || value.compare(attribute.Name, Qt::CaseInsensitive) == 0;
        case TValueType::Number:
            // The test for empty is needed because all_of is true for no characters. A sign or a
            // decimal point fails, so "-1" and "1.5" are invalid.
            return !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
        case TValueType::Length: {
            // One percent sign is cut off before the digits are checked: "50%" is read as "50",
            // "%" leaves nothing and fails, and "50%%" fails on the sign that is left.
            QStringView v = value.endsWith(u'%') ? value.chopped(1) : value;
            return !v.isEmpty() && std::all_of(v.begin(), v.end(), [](QChar c) { return c.isDigit(); });
        }
        default:
            return true;
        }
    }
    const TCssPropertyInfo *FindCssProperty(QStringView) const override { return nullptr; }
    QList<const TCssPropertyInfo *> CssProperties() const override { return {}; }
    QList<QPair<QString, QString>> NamedColours() const override { return {}; }
    QString EntityText(QStringView) const override { return QString(); }

private:
    // Tool tip tests compare against this description word for word, so a change of wording here
    // changes what they must expect.
    static std::unique_ptr<TAttributeInfo> attr(const QString &name, TValueType type = TValueType::Text,
                                                 const QStringList &values = {})
    {
        auto a = std::make_unique<TAttributeInfo>();
        a->Name = name;
        a->Description = u"The %1 attribute"_s.arg(name);
        a->Type = type;
        a->Values = values;
        return a;
    }

    QString m_filter = u"ANY"_s;
    std::map<QString, std::unique_ptr<TElementInfo>> m_elements;
    // Owns the attributes shared by all elements; m_own holds those added to a single element.
    std::vector<std::unique_ptr<TAttributeInfo>> m_global;
    std::vector<std::unique_ptr<TAttributeInfo>> m_own;
};
