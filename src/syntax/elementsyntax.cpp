/*
 * Answers what the program asks about HTML elements, attributes, CSS properties, colours,
 * entities, script objects and keywords, and keeps the colours given to tags. The two syntax
 * managers each build a complete new State in LoadData and put it in place at the end; lookups
 * then go from a name through a map to an index or pointer into that State's tables. Element,
 * attribute and script results also pass the filter in force, which is checked at each question,
 * so changing it needs no reload. The tag colour manager keeps its categories in a vector and a
 * tag index beside it, which has to be rebuilt when categories move or lose tags.
 */
#include "syntax/elementsyntax.h"

#include <QFile>
#include <QSet>

#include <algorithm>

#include "core/insidefolder.h"
#include "core/wholefile.h"
#include "platform/exception.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

using namespace Qt::Literals::StringLiterals;
using namespace kv::syntax;

QString kv::syntax::DefaultSyntaxFile() { return kv::programFile(QString::fromLatin1(SyntaxFileName)); }

// ----- TElementSyntaxManager ---------------------------------------------------------------------

struct TElementSyntaxManager::State {
    // The elements and elementAttributes hold pointers into this vector, so it must not grow or be
    // reordered once they are built.
    std::vector<TAttributeInfo> attributes;
    std::vector<TElementInfo> elements;
    // Runs parallel to elements: entry n holds the attributes of element n by name, which is what
    // lets FindAttribute use an element's position.
    std::vector<FoldedMap<const TAttributeInfo *>> elementAttributes; // per element
    FoldedMap<int> elementIndex;
    std::vector<TCssPropertyInfo> css;
    FoldedMap<int> cssIndex;
    QList<QPair<QString, QString>> colours;
    FoldedMap<QString> colourIndex;
    QStringList entityNames;
    ExactMap<QString> entities; // entity names are case-sensitive (Agrave, agrave)
    // The attribute families of the current standard that every element takes under any name
    // with their prefix.
    TAttributeInfo dataAttribute{u"data-*"_s, u"Custom data kept for the page's scripts."_s, TValueType::Text, {}, sfHtml5, false, {}, false, {}};
    TAttributeInfo ariaAttribute{u"aria-*"_s, u"Accessibility information for assistive technology."_s, TValueType::Text, {}, sfHtml5, false, {}, false, {}};
};

TElementSyntaxManager::TElementSyntaxManager() = default;
TElementSyntaxManager::~TElementSyntaxManager() = default;

// The file is read before LoadData begins, so an exception while reading leaves the tables already
// loaded in use.
void TElementSyntaxManager::Load(const QString &path) { LoadData(LoadSyntaxFile(path)); }

// Works on a State of its own, so a throw halfway leaves the manager as it was. Once it succeeds,
// pointers obtained earlier from FindElement, FindAttribute or the lists must not be used again,
// since they point into the former tables.
void TElementSyntaxManager::LoadData(const SyntaxData &data)
{
    auto s = std::make_unique<State>();
    s->attributes.assign(data.Attributes.begin(), data.Attributes.end());
    s->elements.reserve(size_t(data.Elements.size()));
    s->elementAttributes.resize(size_t(data.Elements.size()));
    for (const ElementData &e : data.Elements) {
        TElementInfo info;
        info.Name = e.Name;
        info.Description = e.Description;
        info.EndTag = e.EndTag;
        info.Standards = e.Standards;
        info.Block = e.Block;
        info.NotListed = e.NotListed;
        // The element is pushed only at the end of the loop body, so elements.size() is here the
        // position it will get, and both vectors stay in step.
        auto &index = s->elementAttributes[s->elements.size()];
        for (quint32 i : e.Attributes) {
            // The index comes from the data and is checked before an address is taken from it; a
            // bad one ends the load.
            if (i >= s->attributes.size())
                throw EFileError(QStringLiteral("The syntax data names an attribute it does not hold."));
            const TAttributeInfo *a = &s->attributes[i];
            // emplace reports false for a name the element already has, so the first attribute of
            // a name wins and the list and the map hold the same ones.
            if (index.emplace(a->Name, a).second)
                info.Attributes.append(a);
        }
        // Keeps an own attribute only if the very same entry was accepted above, so OwnAttributes
        // is a subset of Attributes. An attribute dropped above for its repeated name drops out
        // here too, and a repeated index is taken once.
        for (quint32 i : e.OwnAttributes)
            if (i < s->attributes.size() && !info.OwnAttributes.contains(&s->attributes[i]) &&
                info.Attributes.contains(&s->attributes[i]))
                info.OwnAttributes.append(&s->attributes[i]);
        // Has to come before the push: size() is still this element's index and info.Name has not
        // been moved away. With two elements of one name the first is found by name, while
        // Elements lists both.
        s->elementIndex.emplace(info.Name, int(s->elements.size()));
        s->elements.push_back(std::move(info));
    }
    s->css.assign(data.CssProperties.begin(), data.CssProperties.end());
    for (size_t i = 0; i < s->css.size(); ++i)
        s->cssIndex.emplace(s->css[i].Name, int(i));
    s->colours = data.Colours;
    for (const auto &c : data.Colours)
        s->colourIndex.emplace(c.first, c.second);
    for (const auto &e : data.Entities) {
        // The name list grows only when the map took the entry, so a repeated entity keeps its
        // first text and is listed once.
        if (s->entities.emplace(e.first, e.second).second)
            s->entityNames.append(e.first);
    }
    m_state = std::move(s);
}

// Letter case is ignored, so "html5" selects the same mode as "HTML5". Any other text, the empty
// one included, turns filtering off.
void TElementSyntaxManager::SetFilter(const QString &filter)
{
    m_filter = filter;
    if (kv::ascii::equalsIgnoringCase(filter, u"HTML4"))
        m_mode = Mode::Html4;
    else if (kv::ascii::equalsIgnoringCase(filter, u"HTML5"))
        m_mode = Mode::Html5;
    else
        m_mode = Mode::Any;
}

// Under HTML4 an entry needs the HTML 4.01 or the XHTML 1.0 flag and must not carry the extension
// flag; under HTML5 its flag alone decides. An entry with no flags at all is therefore known only
// when there is no filter.
bool TElementSyntaxManager::IsKnown(quint8 standards) const
{
    switch (m_mode) {
    case Mode::Html4:
        return (standards & (sfHtml401 | sfXhtml10)) && !(standards & sfExtension);
    case Mode::Html5:
        return standards & sfHtml5;
    case Mode::Any:
        break;
    }
    return true;
}

// Null has three causes a caller cannot tell apart: nothing loaded, no such name, or an element
// that the present filter hides.
const TElementInfo *TElementSyntaxManager::FindElement(QStringView name) const
{
    if (!m_state)
        return nullptr;
    auto it = m_state->elementIndex.find(name);
    if (it == m_state->elementIndex.end())
        return nullptr;
    const TElementInfo *e = &m_state->elements[size_t(it->second)];
    return IsKnown(e->Standards) ? e : nullptr;
}

QList<const TElementInfo *> TElementSyntaxManager::Elements() const
{
    QList<const TElementInfo *> list;
    if (m_state)
        for (const TElementInfo &e : m_state->elements)
            if (IsKnown(e.Standards))
                list.append(&e);
    return list;
}

// The attribute table is chosen by the element's address if it lies in our vector, otherwise by
// its name, so a copy of a TElementInfo works too. The result is null for an attribute the element
// does not take and for one the filter hides.
const TAttributeInfo *TElementSyntaxManager::FindAttribute(const TElementInfo &element, QStringView name) const
{
    if (!m_state || m_state->elements.empty())
        return nullptr;
    // The element must be one of ours (its address lies in the table).
    const TElementInfo *first = &m_state->elements.front();
    const TElementInfo *last = &m_state->elements.back();
    const TElementInfo *e = &element;
    const FoldedMap<const TAttributeInfo *> *index = nullptr;
    // std::less_equal gives a total order even for pointers into different objects, where the
    // plain operator promises none. The subtraction in the next line is only defined because this
    // test has passed.
    if (std::less_equal<>()(first, e) && std::less_equal<>()(e, last)) {
        index = &m_state->elementAttributes[size_t(e - first)];
    } else {
        auto it = m_state->elementIndex.find(element.Name);
        if (it == m_state->elementIndex.end())
            return nullptr;
        index = &m_state->elementAttributes[size_t(it->second)];
    }
    auto it = index->find(name);
    const TAttributeInfo *found = it == index->end() ? nullptr : it->second;
    // Tried only after the element's own table, so a listed attribute wins over its family. The
    // length test demands something after the prefix: "data-" has 5 characters and fails, "data-x"
    // has 6 and passes. The entry returned is the shared one, whose Name is "data-*" and not the
    // name asked for.
    if (!found && name.size() > 5 && kv::ascii::equalsIgnoringCase(name.left(5), u"data-"))
        found = &m_state->dataAttribute;
    else if (!found && name.size() > 5 && kv::ascii::equalsIgnoringCase(name.left(5), u"aria-"))
        found = &m_state->ariaAttribute;
    return found && IsKnown(found->Standards) ? found : nullptr;
}

namespace {
// Empty text counts as no number, and the length check in IsValidValue relies on this to refuse
// "5." and ".5".
bool isDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!kv::ascii::isDigit(c))
            return false;
    return true;
}
// Empty text passes here, unlike in isDigits, so callers check the length themselves.
bool isHex(QStringView s)
{
    for (QChar c : s)
        if (!kv::ascii::isHexDigit(c))
            return false;
    return true;
}
} // namespace

// Judges the value by the attribute's type after trimming white space, without regard to the
// filter. Types with no fixed form, such as Text or Url, accept everything.
bool TElementSyntaxManager::IsValidValue(const TAttributeInfo &attribute, QStringView value) const
{
    const QStringView v = value.trimmed();
    switch (attribute.Type) {
    case TValueType::Enum:
        return std::any_of(attribute.Values.begin(), attribute.Values.end(),
                           [&](const QString &allowed) { return kv::ascii::equalsIgnoringCase(allowed, v); });
    // A boolean attribute may be written empty or with its own name as value, as in checked="" or
    // checked="CHECKED"; "true" is refused.
    case TValueType::Boolean:
        return v.isEmpty() || kv::ascii::equalsIgnoringCase(v, attribute.Name);
    // One sign may precede the digits: "-1" is valid, while "+-1", "1.5" and the empty value are
    // not.
    case TValueType::Number: {
        QStringView digits = v;
        if (digits.startsWith(u'-') || digits.startsWith(u'+'))
            digits = digits.mid(1);
        return isDigits(digits);
    }
    case TValueType::Length: {
        QStringView n = v;
        // Needs its own case, since cutting off the "*" below would leave nothing, which isDigits
        // refuses.
        if (n == u"*")
            return true; // a relative width of one share
        // A single unit character is cut: "12.5%" becomes "12.5" and passes as "12" and "5", while
        // "12px" keeps its letters and fails.
        if (n.endsWith(u'%') || n.endsWith(u'*'))
            n.chop(1);
        const qsizetype dot = n.indexOf(u'.');
        if (dot < 0)
            return isDigits(n);
        return isDigits(n.left(dot)) && isDigits(n.mid(dot + 1));
    }
    case TValueType::Colour:
        // The sizes include the "#": 4 stands for "#fff" and 7 for "#ffffff". Anything without "#"
        // has to be a name in the colour table, so before a load every name is refused.
        if (v.startsWith(u'#'))
            return (v.size() == 4 || v.size() == 7) && isHex(v.mid(1));
        return !ColourValue(v).isEmpty();
    case TValueType::Text:
    case TValueType::Url:
    case TValueType::Script:
    case TValueType::Style:
    case TValueType::Keywords:
        break;
    }
    return true;
}

// Properties are not subject to the HTML4/HTML5 filter; null means an unknown name or nothing
// loaded.
const TCssPropertyInfo *TElementSyntaxManager::FindCssProperty(QStringView name) const
{
    if (!m_state)
        return nullptr;
    auto it = m_state->cssIndex.find(name);
    return it == m_state->cssIndex.end() ? nullptr : &m_state->css[size_t(it->second)];
}

QList<const TCssPropertyInfo *> TElementSyntaxManager::CssProperties() const
{
    QList<const TCssPropertyInfo *> list;
    if (m_state)
        for (const TCssPropertyInfo &p : m_state->css)
            list.append(&p);
    return list;
}

QList<QPair<QString, QString>> TElementSyntaxManager::NamedColours() const
{
    return m_state ? m_state->colours : QList<QPair<QString, QString>>();
}

QString TElementSyntaxManager::ColourValue(QStringView name) const
{
    if (!m_state)
        return QString();
    auto it = m_state->colourIndex.find(name);
    return it == m_state->colourIndex.end() ? QString() : it->second;
}

// Looks the name up with its exact letter case, so "Agrave" and "agrave" give different texts. An
// empty result stands for an unknown name.
QString TElementSyntaxManager::EntityText(QStringView name) const
{
    if (!m_state)
        return QString();
    auto it = m_state->entities.find(name);
    return it == m_state->entities.end() ? QString() : it->second;
}

QStringList TElementSyntaxManager::EntityNames() const { return m_state ? m_state->entityNames : QStringList(); }

// ----- TScriptSyntaxManager ----------------------------------------------------------------------

struct TScriptSyntaxManager::State {
    struct Language {
        QStringList keywords;
        std::vector<TScriptObject> objects;
        // Runs parallel to objects: entry i tells whether GlobalObjects may offer object i.
        std::vector<bool> global;
        // Per filter (TScriptFilter), the rules its objects name: a filter set to another rule
        // narrows nothing.
        QSet<QString> rules[3];
        // Per keyword, the rules of the language filter under which it is one (empty: every
        // rule), and the rules the keywords name: a language filter set to another rule leaves
        // every keyword.
        QList<QStringList> keywordRules;
        QSet<QString> keywordRuleNames;
    };
    // Slot 0 is the one whose names LoadData puts into the js maps. Lookups pick the slot by
    // int(language) & 1 but the map by comparing with JavaScript, so that enumerator must stay
    // even and the VBScript one odd.
    Language languages[2];
    // JavaScript names are case-sensitive and VBScript names are not, hence exact maps for the one
    // and folded maps for the other.
    ExactMap<int> jsObjects;
    ExactMap<int> jsKeywords; // -> index into the language's keywords
    FoldedMap<int> vbObjects;
    FoldedMap<int> vbKeywords;
};

TScriptSyntaxManager::TScriptSyntaxManager() = default;
TScriptSyntaxManager::~TScriptSyntaxManager() = default;

// Refuses a file in which neither language has a keyword or an object, before the present State is
// touched. Knowledge of one language alone is enough.
void TScriptSyntaxManager::Load(const QString &path)
{
    const SyntaxData data = LoadSyntaxFile(path);
    bool empty = true;
    for (const ScriptData &language : data.Scripts)
        empty = empty && language.Keywords.isEmpty() && language.Objects.isEmpty();
    if (empty)
        throw EFileError(QStringLiteral("\"%1\" holds no script knowledge.").arg(path));
    LoadData(data);
}

void TScriptSyntaxManager::LoadData(const SyntaxData &data)
{
    auto s = std::make_unique<State>();
    for (int l = 0; l < 2; ++l) {
        const ScriptData &src = data.Scripts[l];
        State::Language &lang = s->languages[l];
        lang.keywords = src.Keywords;
        lang.objects.assign(src.Objects.begin(), src.Objects.end());
        for (qsizetype i = 0; i < src.Objects.size(); ++i) {
            // value() gives false past the end of the list, so an object without a flag of its own
            // is not global.
            lang.global.push_back(src.Global.value(i));
            // Rules are collected in lower case because IsKnown and IsKnownKeyword lower the
            // filter before looking it up. They are kept apart per filter kind, so a rule named
            // only by Dom objects does not make the Asp filter narrow anything.
            for (const QString &rule : src.Objects[i].Standards)
                lang.rules[int(src.Objects[i].Filter) % 3].insert(rule.toLower());
            if (l == 0)
                s->jsObjects.emplace(src.Objects[i].Name, int(i));
            else
                s->vbObjects.emplace(src.Objects[i].Name, int(i));
        }
        for (qsizetype i = 0; i < src.Keywords.size(); ++i) {
            const QString &k = src.Keywords[i];
            // A keyword with no entry in KeywordStandards gets an empty rule list here, which
            // IsKnownKeyword takes as valid under every rule.
            lang.keywordRules.append(src.KeywordStandards.value(i));
            for (const QString &rule : lang.keywordRules.constLast())
                lang.keywordRuleNames.insert(rule.toLower());
            // A word listed twice counts under the rules of its first line.
            if (l == 0)
                s->jsKeywords.emplace(k, int(i));
            else
                s->vbKeywords.emplace(k, int(i));
        }
    }
    m_state = std::move(s);
}

void TScriptSyntaxManager::SetFilter(TScriptLanguage language, const QString &filter)
{
    m_filters[int(language) & 1] = filter;
}

// The Dom and Asp filters are shared by both languages; only the language filter is kept per
// language.
QString TScriptSyntaxManager::FilterOf(TScriptLanguage language, const TScriptObject &object) const
{
    switch (object.Filter) {
    case TScriptFilter::Dom:
        return m_domFilter;
    case TScriptFilter::Asp:
        return m_aspFilter;
    case TScriptFilter::Language:
        break;
    }
    return m_filters[int(language) & 1];
}

// An object is hidden only if the filter names a rule used by some object of the same language and
// filter kind, and this object does not list it. Say one object lists rule A and another rule B:
// filter "b" hides the first, while filter "c", which nobody lists, shows both.
bool TScriptSyntaxManager::IsKnown(TScriptLanguage language, const TScriptObject &object) const
{
    if (object.Standards.isEmpty() || !m_state)
        return true;
    const QString filter = FilterOf(language, object).toLower();
    if (!m_state->languages[int(language) & 1].rules[int(object.Filter) % 3].contains(filter))
        return true; // "ANY", or a rule none of these objects names
    return object.Standards.contains(filter, Qt::CaseInsensitive);
}

// Reads m_state and the rule list unchecked: the caller must have made sure that data is loaded
// and that index lies within the language's keywords.
bool TScriptSyntaxManager::IsKnownKeyword(TScriptLanguage language, qsizetype index) const
{
    const State::Language &lang = m_state->languages[int(language) & 1];
    const QStringList &rules = lang.keywordRules[index];
    if (rules.isEmpty())
        return true;
    const QString filter = m_filters[int(language) & 1].toLower();
    if (!lang.keywordRuleNames.contains(filter))
        return true; // "ANY", or a rule no keyword names
    return rules.contains(filter, Qt::CaseInsensitive);
}

bool TScriptSyntaxManager::IsKeyword(TScriptLanguage language, QStringView word) const
{
    if (!m_state)
        return false;
    if (language == TScriptLanguage::JavaScript) {
        const auto it = m_state->jsKeywords.find(word);
        return it != m_state->jsKeywords.end() && IsKnownKeyword(language, it->second);
    }
    const auto it = m_state->vbKeywords.find(word);
    return it != m_state->vbKeywords.end() && IsKnownKeyword(language, it->second);
}

QStringList TScriptSyntaxManager::Keywords(TScriptLanguage language) const
{
    QStringList known;
    if (!m_state)
        return known;
    const QStringList &all = m_state->languages[int(language) & 1].keywords;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (IsKnownKeyword(language, i))
            known.append(all[i]);
    return known;
}

// The pointer leads into the loaded table and is good until the next LoadData. An object the
// filters hide is reported as not found.
const TScriptObject *TScriptSyntaxManager::FindObject(TScriptLanguage language, QStringView name) const
{
    if (!m_state)
        return nullptr;
    const auto &objects = m_state->languages[int(language) & 1].objects;
    const TScriptObject *found = nullptr;
    if (language == TScriptLanguage::JavaScript) {
        auto it = m_state->jsObjects.find(name);
        found = it == m_state->jsObjects.end() ? nullptr : &objects[size_t(it->second)];
    } else {
        auto it = m_state->vbObjects.find(name);
        found = it == m_state->vbObjects.end() ? nullptr : &objects[size_t(it->second)];
    }
    return found && IsKnown(language, *found) ? found : nullptr;
}

QList<const TScriptObject *> TScriptSyntaxManager::GlobalObjects(TScriptLanguage language) const
{
    QList<const TScriptObject *> list;
    if (!m_state)
        return list;
    const auto &lang = m_state->languages[int(language) & 1];
    for (size_t i = 0; i < lang.objects.size(); ++i)
        if (lang.global[i] && IsKnown(language, lang.objects[i]))
            list.append(&lang.objects[i]);
    return list;
}

// ----- TTagColourManager -------------------------------------------------------------------------

namespace {
// Refuses the characters the tag colour file uses as marks ("=", ",", "#", "[", "]") as well as
// white space, so a tag name written by Save is split the same way when Load reads it.
bool isTagName(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c.isSpace() || c == u'=' || c == u'<' || c == u'>' || c == u'#' || c == u',' || c == u'[' || c == u']')
            return false;
    return true;
}

bool isHexColour(QStringView value) { return value.size() == 7 && value.startsWith(u'#') && isHex(value.mid(1)); }

// An invalid QColor stands for the default colour throughout this class; Load turns the word
// "default" back into one.
QByteArray colourSetting(const QColor &colour)
{
    return colour.isValid() ? colour.name(QColor::HexRgb).toLatin1() : QByteArray("default");
}
} // namespace

// Reads into a local list and replaces m_categories only after the last line, so a file that fails
// leaves the present colours alone. A missing file is no error and means no categories. Both
// layouts are accepted: sections with headings, and plain "tag = #rrggbb" lines, which count as
// such only before the first heading.
void TTagColourManager::Load(const QString &path)
{
    if (!EntryExists(path)) {
        m_categories.clear();
        reindex();
        return;
    }
    QString text, error;
    if (!kv::ReadWholeFileUtf8(path, text, &error))
        throw EFileError(QStringLiteral("The tag colour file \"%1\" cannot be read: %2").arg(path, error));
    std::vector<Category> categories;
    FoldedMap<int> seen;
    // Points into categories, which may reallocate on push_back. It stays good because a heading
    // sets it anew right after its push, and the only other push happens while it is still null.
    Category *current = nullptr;
    int number = 0;
    // Always throws, so the code after a call may rely on the check that led to it. The number is
    // captured by reference and gives the line being read.
    const auto fail = [&] {
        throw EFileError(QStringLiteral("The tag colour file \"%1\" is not valid at line %2.").arg(path).arg(number));
    };
    const auto addTag = [&](QStringView tag, int category) {
        if (!isTagName(tag))
            fail();
        if (seen.find(tag) != seen.end())
            return; // a tag belongs to its first category
        // Tag names are kept with A-Z folded, as they compare: two names that differ in the case of
        // other letters are two tags, and stay two when the file is saved.
        seen.insert_or_assign(kv::ascii::lowered(tag), category);
        categories[size_t(category)].Tags.append(kv::ascii::lowered(tag));
    };
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Counted before blank and comment lines are skipped, so the number in the message is the
        // line's real place in the file.
        ++number;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Searching from the end lets a category name contain a bracket: "[a]b]" gives "a]b".
            // Text after the last bracket makes the line invalid.
            const qsizetype close = line.lastIndexOf(u']');
            if (close < 1 || close != line.size() - 1)
                fail();
            categories.push_back(Category{line.mid(1, close - 1).toString(), {}, {}});
            current = &categories.back();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            fail();
        const QStringView name = line.left(eq).trimmed();
        const QStringView value = line.mid(eq + 1).trimmed();
        if (!current) {
            // A tag colour of earlier versions: the tag joins the category of its colour.
            if (!isTagName(name) || !isHexColour(value))
                fail();
            // Lower case makes "#FF0000" and "#ff0000" one category, and matches the names
            // SetColour forms with QColor::name.
            const QString colourName = value.toString().toLower();
            int index = -1;
            for (size_t i = 0; i < categories.size(); ++i)
                if (categories[i].Name == colourName)
                    index = int(i);
            if (index < 0) {
                categories.push_back(Category{colourName, {}, {2, QColor::fromString(value), QColor()}});
                index = int(categories.size() - 1);
            }
            addTag(name, index);
            continue;
        }
        // addTag works with positions, so the pointer is turned back into one.
        const int index = int(current - categories.data());
        if (kv::ascii::equalsIgnoringCase(name, u"tags")) {
            // Empty items are passed over, so "b,, i" gives two tags. A section may have several
            // Tags lines, whose tags add up.
            for (QStringView tag : value.split(u','))
                if (!tag.trimmed().isEmpty())
                    addTag(tag.trimmed(), index);
            continue;
        }
        const bool textSetting = kv::ascii::equalsIgnoringCase(name, u"text");
        if (!textSetting && !kv::ascii::equalsIgnoringCase(name, u"background"))
            fail();
        QColor colour;
        if (isHexColour(value))
            colour = QColor::fromString(value);
        else if (!kv::ascii::equalsIgnoringCase(value, u"default"))
            fail();
        (textSetting ? current->Style.Text : current->Style.Back) = colour;
        // Mask bit 2 marks the text colour as set and bit 4 the background, even when the value is
        // "default". That keeps a written "default" apart from a missing line, and Save writes
        // only the lines whose bit is set.
        current->Style.Mask |= textSetting ? 2u : 4u;
    }
    m_categories = std::move(categories);
    reindex();
}

void TTagColourManager::Save(const QString &path) const
{
    QByteArray out("# Tag colours: one section per category; Text and Background are #rrggbb or default\n");
    for (const Category &c : m_categories) {
        out += "\n[" + c.Name.toUtf8() + "]\n";
        if (c.Style.Mask & 2u)
            out += "Text = " + colourSetting(c.Style.Text) + '\n';
        if (c.Style.Mask & 4u)
            out += "Background = " + colourSetting(c.Style.Back) + '\n';
        out += "Tags = " + c.Tags.join(u", "_s).toUtf8() + '\n';
    }
    QString error;
    if (!kv::writeFileAtomically(path, out, &error))
        throw EFileError(QStringLiteral("The tag colour file \"%1\" cannot be written: %2").arg(path, error));
}

// The index stores positions in m_categories, so this must follow every change that shifts
// categories or takes tags away. If a tag stood in two categories, the first would count.
void TTagColourManager::reindex()
{
    m_index.clear();
    for (size_t i = 0; i < m_categories.size(); ++i)
        for (const QString &tag : m_categories[i].Tags)
            m_index.emplace(tag, int(i));
}

// Asks for tags, not categories: categories that hold no tags still count as empty.
bool TTagColourManager::IsEmpty() const { return m_index.empty(); }

const TTagColourManager::Category *TTagColourManager::categoryOf(QStringView tagName) const
{
    auto it = m_index.find(tagName);
    return it == m_index.end() ? nullptr : &m_categories[size_t(it->second)];
}

// An invalid colour is returned for a tag without a category, for a category without a text colour
// and for one set to default, so callers need just one test.
QColor TTagColourManager::ColourOf(QStringView tagName) const
{
    const Category *c = categoryOf(tagName);
    return c && (c->Style.Mask & 2u) ? c->Style.Text : QColor();
}

QColor TTagColourManager::BackgroundOf(QStringView tagName) const
{
    const Category *c = categoryOf(tagName);
    return c && (c->Style.Mask & 4u) ? c->Style.Back : QColor();
}

// Puts the tag into the category named after the colour, made on demand: red gives "#ff0000" with
// that text colour. An invalid colour just takes the tag out of its category.
void TTagColourManager::SetColour(const QString &tagName, const QColor &colour)
{
    if (!isTagName(tagName))
        return;
    // Must come first, because AddTag ignores a tag that still belongs to a category.
    RemoveTag(tagName);
    if (!colour.isValid())
        return;
    const QString name = colour.name(QColor::HexRgb);
    int index = -1;
    for (size_t i = 0; i < m_categories.size(); ++i)
        if (m_categories[i].Name == name)
            index = int(i);
    if (index < 0) {
        index = CreateCategory(name);
        SetCategoryStyle(index, {2, colour, QColor()});
    }
    AddTag(tagName, index);
}

QString TTagColourManager::CategoryName(int index) const
{
    return index >= 0 && index < CategoryCount() ? m_categories[size_t(index)].Name : QString();
}

QStringList TTagColourManager::CategoryTags(int index) const
{
    return index >= 0 && index < CategoryCount() ? m_categories[size_t(index)].Tags : QStringList();
}

TTagCategoryStyle TTagColourManager::CategoryStyle(int index) const
{
    return index >= 0 && index < CategoryCount() ? m_categories[size_t(index)].Style : TTagCategoryStyle();
}

void TTagColourManager::SetCategoryStyle(int index, const TTagCategoryStyle &style)
{
    if (index >= 0 && index < CategoryCount())
        m_categories[size_t(index)].Style = style;
}

int TTagColourManager::CategoryOf(QStringView tagName) const
{
    auto it = m_index.find(tagName);
    return it == m_index.end() ? -1 : it->second;
}

// Adds a category even if the name is already taken; callers who want one per name search first,
// as SetColour does. The new one stands last and has no tags, so the index needs no rebuilding.
int TTagColourManager::CreateCategory(const QString &name)
{
    m_categories.push_back(Category{name, {}, {}});
    return int(m_categories.size() - 1);
}

// Later categories move down by one, so indexes held by callers go stale: after removing 1, the
// former 2 is 1. The tags of the removed category are left without one.
void TTagColourManager::RemoveCategory(int index)
{
    if (index < 0 || index >= CategoryCount())
        return;
    m_categories.erase(m_categories.begin() + index);
    reindex();
}

// Does nothing for an invalid name, an index out of range or a tag that already has a category; to
// move a tag, call RemoveTag first.
void TTagColourManager::AddTag(const QString &tagName, int category)
{
    if (!isTagName(tagName) || category < 0 || category >= CategoryCount() || CategoryOf(tagName) >= 0)
        return;
    const QString tag = kv::ascii::lowered(tagName);
    m_categories[size_t(category)].Tags.append(tag);
    m_index.emplace(tag, category);
}

// The category remains even when its last tag goes, so category indexes stay valid.
void TTagColourManager::RemoveTag(QStringView tagName)
{
    const int index = CategoryOf(tagName);
    if (index < 0)
        return;
    QStringList &tags = m_categories[size_t(index)].Tags;
    // removeAt moves the next tag into place i, so i steps back to keep the loop from passing over
    // it.
    for (qsizetype i = 0; i < tags.size(); ++i)
        if (kv::ascii::equalsIgnoringCase(tags[i], tagName))
            tags.removeAt(i--);
    reindex();
}
