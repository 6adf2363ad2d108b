#pragma once
// Inline SVG and MathML inside HTML ("foreign content", HTML Living Standard 13.2.6.5): an <svg> or
// <math> element opens an island whose elements are not HTML; HTML comes back inside an SVG
// foreignObject or a MathML annotation-xml, and a start tag of the HTML elements listed there
// breaks out of the island: the island's open elements are closed and the tag is HTML again.

#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <iterator>

namespace kv::foreign {

// The element that opens an island (name in lower case).
inline bool IsIslandRoot(QStringView name)
{
    return name == u"svg" || name == u"math";
}

// The elements inside an island whose content is HTML again (name in lower case).
inline bool IsHtmlIntegrationPoint(QStringView name)
{
    return name == u"foreignobject" || name == u"annotation-xml";
}

// Whether a start tag of this name (lower case) with these attribute names (lower case) closes the
// island it stands in: one of the standard's breakout elements, or "font" with color, face or size.
inline bool BreaksOut(QStringView name, const QStringList &attributeNames)
{
    static const char16_t *const names[] = {
        u"b",    u"big",  u"blockquote", u"body",    u"br",   u"center", u"code", u"dd",    u"div",
        u"dl",   u"dt",   u"em",         u"embed",   u"h1",   u"h2",     u"h3",   u"h4",    u"h5",
        u"h6",   u"head", u"hr",         u"i",       u"img",  u"li",     u"listing", u"menu", u"meta",
        u"nobr", u"ol",   u"p",          u"pre",     u"ruby", u"s",      u"small", u"span", u"strong",
        u"strike", u"sub", u"sup",       u"table",   u"tt",   u"u",      u"ul",   u"var"};
    if (std::any_of(std::begin(names), std::end(names), [&](const char16_t *n) { return name == QStringView(n); }))
        return true;
    return name == u"font"
           && std::any_of(attributeNames.begin(), attributeNames.end(),
                          [](const QString &a) { return a == u"color" || a == u"face" || a == u"size"; });
}

// Whether the open elements (outermost first, names in lower case) put their end inside an island.
template <typename Names>
bool InIsland(const Names &openNames)
{
    for (auto it = openNames.rbegin(); it != openNames.rend(); ++it) {
        if (IsHtmlIntegrationPoint(*it))
            return false;
        if (IsIslandRoot(*it))
            return true;
    }
    return false;
}

} // namespace kv::foreign
