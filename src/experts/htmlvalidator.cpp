#include "experts/htmlvalidator.h"

#include "components/foreigncontent.h"
#include "experts/tokenkinds.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tokens;

QString FindingClassName(TFindingClass findingClass)
{
    switch (findingClass) {
    case TFindingClass::UnknownElement:
        return u"unknown-element"_s;
    case TFindingClass::UnknownAttribute:
        return u"unknown-attribute"_s;
    case TFindingClass::BadValue:
        return u"bad-value"_s;
    case TFindingClass::MissingEndTag:
        return u"missing-end-tag"_s;
    case TFindingClass::UnexpectedEndTag:
        return u"unexpected-end-tag"_s;
    case TFindingClass::MissingAttribute:
        return u"missing-attribute"_s;
    }
    return QString();
}

namespace {

bool isScriptKind(int kind) { return (kind >= tkScriptIdentifier && kind <= tkScriptSpace) || kind == tkServerDelimiter; }

// The elements of inline SVG and MathML: any name is taken within those islands, as browsers take
// it, with any attribute; an element is closed by its end tag or by "/>".
const TElementInfo &foreignElement()
{
    static const TElementInfo element = [] {
        TElementInfo e;
        e.EndTag = TEndTagRule::Required;
        e.Standards = sfHtml5;
        return e;
    }();
    return element;
}

bool isIslandRoot(QStringView name) { return kv::foreign::IsIslandRoot(name); }

// The attribute names of the tag whose name token is token i, in lower case.
QStringList tagAttributeNames(IMarkupTokens &tokens, qsizetype i)
{
    QStringList names;
    for (qsizetype j = i + 1; tokens.Has(j); ++j) {
        const TToken t = tokens.At(j);
        if (t.Kind == tkTagOpen || t.Kind == tkEndTagOpen || t.Kind == tkTagClose)
            break;
        if (t.Kind == tkAttributeName)
            names.append(tokens.Text(t).toLower());
    }
    return names;
}

// Whether the syntax tells good values of an attribute of this type from bad ones (free text, links,
// scripts and styles take any value).
bool valueIsChecked(TValueType type)
{
    switch (type) {
    case TValueType::Enum:
    case TValueType::Boolean:
    case TValueType::Number:
    case TValueType::Length:
    case TValueType::Colour:
        return true;
    case TValueType::Text:
    case TValueType::Url:
    case TValueType::Script:
    case TValueType::Style:
    case TValueType::Keywords:
        break;
    }
    return false;
}

// Closes the stack's last element, a finding when its end tag was required.
void closeLast(TOpenStack &stack, TValidation &out)
{
    const TOpenElement e = stack.takeLast();
    if (stack.NeedsEndTag(e))
        out.Findings.append(TFinding{e.Offset, stack.LengthOf(e), TFindingClass::MissingEndTag, MissingEndTagMessage(stack.NameOf(e))});
}

// A token list in memory over its text.
class TListTokens : public IMarkupTokens {
public:
    TListTokens(QStringView text, const TTokenList &tokens) : m_text(text), m_tokens(tokens) {}
    bool Has(qsizetype i) override { return i < qsizetype(m_tokens.size()); }
    TToken At(qsizetype i) override { return m_tokens[size_t(i)]; }
    QString Text(const TToken &t) override { return m_text.mid(t.Start, t.Length).toString(); }

private:
    QStringView m_text;
    const TTokenList &m_tokens;
};

} // namespace

TOpenStack::Block &TOpenStack::ownTop()
{
    if (m_top.use_count() > 1)
        m_top = std::make_shared<Block>(*m_top); // the copy shares the blocks below
    return *m_top;
}

const TOpenElement &TOpenStack::at(qsizetype i) const
{
    const Block *block = m_top.get();
    qsizetype first = m_size - qsizetype(block->Items.size());
    while (i < first) {
        block = block->Below.get();
        first -= BlockSize;
    }
    return block->Items[size_t(i - first)];
}

void TOpenStack::append(const QString &name, const TElementInfo *info, qsizetype offset, qint32 length)
{
    TOpenElement element{offset};
    if (kv::foreign::IsHtmlIntegrationPoint(name))
        element.Island = false;
    else if (isIslandRoot(name))
        element.Island = true;
    else
        element.Island = InIsland();
    // Each kind is kept once, in the list the stack shares with its copies: a page nested thousands
    // deep holds a few kinds, not a copy of the name an element.
    if (!m_kinds)
        m_kinds = std::make_shared<Kinds>();
    bool found = false;
    for (auto k = m_kinds->Index.constFind(name); k != m_kinds->Index.constEnd() && k.key() == name; ++k) {
        const Kinds::Kind &kind = m_kinds->List[k.value()];
        if (kind.Info == info && kind.Length == length) {
            element.Kind = k.value();
            found = true;
            break;
        }
    }
    if (!found) {
        element.Kind = quint32(m_kinds->List.size());
        m_kinds->List.push_back({name, info, length});
        m_kinds->Index.insert(name, element.Kind);
    }
    ++m_open[name];
    if (!m_top || qsizetype(m_top->Items.size()) == BlockSize) {
        auto block = std::make_shared<Block>();
        block->Items.reserve(size_t(BlockSize));
        block->Below = std::move(m_top);
        m_top = std::move(block);
    }
    ownTop().Items.push_back(std::move(element));
    ++m_size;
}

TOpenElement TOpenStack::takeLast()
{
    Block &top = ownTop();
    TOpenElement element = std::move(top.Items.back());
    top.Items.pop_back();
    if (top.Items.empty())
        m_top = std::shared_ptr<Block>(top.Below); // the emptied block goes with the last reference
    --m_size;
    const auto count = m_open.find(NameOf(element));
    if (--count.value() == 0)
        m_open.erase(count);
    return element;
}

void TOpenStack::removeLast() { takeLast(); }

void TOpenStack::clear()
{
    Tag = TOpenTag();
    // Unchained from the top down, so that a long chain is not freed by nested destructors.
    while (m_top && m_top.use_count() == 1)
        m_top = std::shared_ptr<Block>(m_top->Below);
    m_top.reset();
    m_open.clear();
    m_kinds.reset();
    m_size = 0;
}

TOpenStack::~TOpenStack() { clear(); }

qsizetype TOpenStack::LastIndexOf(const QString &name) const
{
    if (!m_open.contains(name))
        return -1;
    // The elements above the match are closed with it, so this reads no more than the walk pops.
    qsizetype index = m_size;
    for (const Block *block = m_top.get(); block; block = block->Below.get())
        for (auto e = block->Items.rbegin(); e != block->Items.rend(); ++e) {
            --index;
            if (NameOf(*e) == name)
                return index;
        }
    return -1;
}

bool TOpenStack::operator==(const TOpenStack &other) const
{
    if (m_size != other.m_size || !(Tag == other.Tag))
        return false;
    // Stacks of one size have their blocks at the same places.
    for (const Block *a = m_top.get(), *b = other.m_top.get(); a && b; a = a->Below.get(), b = b->Below.get()) {
        if (a == b)
            return true; // a shared block: the blocks below it are shared too
        if (a->Items.size() != b->Items.size())
            return false;
        for (size_t k = 0; k < a->Items.size(); ++k)
            if (!sameElement(a->Items[k], other, b->Items[k]))
                return false;
    }
    return true;
}

bool TOpenStack::sameElement(const TOpenElement &a, const TOpenStack &other, const TOpenElement &b) const
{
    if (a.Offset != b.Offset || a.Island != b.Island)
        return false;
    if (m_kinds == other.m_kinds)
        return a.Kind == b.Kind;
    return InfoOf(a) == other.InfoOf(b) && LengthOf(a) == other.LengthOf(b) && NameOf(a) == other.NameOf(b);
}

bool TOpenStack::Shift(qsizetype start, qsizetype removed, qsizetype delta, quint64 serial)
{
    if (Tag.Open && Tag.NameOffset >= start)
        Tag.NameOffset = Tag.NameOffset >= start + removed ? Tag.NameOffset + delta : -1;
    bool lost = false;
    for (Block *block = m_top.get(); block; block = block->Below.get()) {
        // Moved for this edit already (or for a later one, which a stack that catches up on its
        // edits in order meets in the blocks it shares with stacks moved at once).
        if (block->Shifted >= serial)
            break;
        block->Shifted = serial;
        for (TOpenElement &e : block->Items) {
            if (e.Offset < start)
                continue;
            e.Offset = e.Offset >= start + removed ? e.Offset + delta : -1;
            lost |= e.Offset < 0;
        }
        // The elements are in text order: below a block that begins before the edit nothing moves.
        const qsizetype first = block->Items.front().Offset;
        if (first >= 0 && first < start)
            break;
    }
    return lost;
}

std::vector<std::span<const TOpenElement>> TOpenStack::Blocks() const
{
    std::vector<std::span<const TOpenElement>> blocks;
    for (const Block *block = m_top.get(); block; block = block->Below.get())
        blocks.emplace_back(block->Items);
    std::reverse(blocks.begin(), blocks.end());
    return blocks;
}

bool TOpenStack::NeedsEndTag(const TOpenElement &element) const { return InfoOf(element)->EndTag == TEndTagRule::Required; }

QString MissingEndTagMessage(const QString &name) { return u"<%1> is missing its end tag </%1>"_s.arg(name); }

void CloseOpenElements(TOpenStack &stack, TValidation &out)
{
    while (!stack.isEmpty())
        closeLast(stack, out);
}

TValidation ValidateMarkup(QStringView text, const TTokenList &tokens, const IElementSyntaxManager &manager)
{
    TValidation result;
    TOpenStack stack;
    TListTokens source(text, tokens);
    WalkMarkup(source, 0, -1, stack, result, manager);
    CloseOpenElements(stack, result);
    std::stable_sort(result.Findings.begin(), result.Findings.end(),
                     [](const TFinding &a, const TFinding &b) { return a.Offset < b.Offset; });
    return result;
}

qsizetype WalkMarkup(IMarkupTokens &tokens, qsizetype first, qsizetype limit, TOpenStack &stack,
                     TValidation &result, const IElementSyntaxManager &manager)
{
    const auto tokenText = [&](const TToken &t) { return tokens.Text(t); };
    const auto add = [&](qsizetype offset, qsizetype length, TFindingClass c, const QString &message) {
        result.Findings.append(TFinding{offset, length, c, message});
    };

    qsizetype i = first;
    bool resumeTag = stack.Tag.Open; // a walk that stopped among a tag's attributes goes on with them
    for (; tokens.Has(i); ++i) {
        const TToken tok = tokens.At(i);
        if (!resumeTag && limit >= 0 && tok.Start >= limit)
            break;
        if (resumeTag || tok.Kind == tkTagOpen) {
            TOpenTag &tag = stack.Tag;
            qsizetype j = i;
            if (resumeTag) {
                resumeTag = false;
            } else {
            const QString name = tokenText(tok).mid(1).toLower();
            const qsizetype nameOffset = tok.Start + 1, nameLength = tok.Length - 1;
            bool foreign = stack.InIsland();
            // An HTML element that breaks out of the island closes it (and what is open in it).
            if (foreign && kv::foreign::BreaksOut(name, name == u"font" ? tagAttributeNames(tokens, i) : QStringList())) {
                while (stack.InIsland())
                    closeLast(stack, result);
                foreign = false;
            }
            const TElementInfo *element = foreign ? &foreignElement() : manager.FindElement(name);
            // The attributes of SVG and MathML are their own (viewBox, xlink:href, mathvariant …).
            const bool anyAttribute = foreign || (element && isIslandRoot(name));
            if (!element)
                add(nameOffset, nameLength, TFindingClass::UnknownElement, u"<%1> is not a known element"_s.arg(name));
            else
                result.ValidNames.append({nameOffset, nameLength});
            tag = TOpenTag{true, name, element, nameOffset, nameLength, foreign, anyAttribute, {}, {}};
            if (element)
                for (const TAttributeInfo *a : element->Attributes)
                    if (a->Required)
                        tag.Required.append(a->Name);
            tag.Seen.fill(false, tag.Required.size());
            j = i + 1;
            }
            const QString name = tag.Name;
            const TElementInfo *element = tag.Element;
            const bool anyAttribute = tag.AnyAttribute;
            const qsizetype nameOffset = tag.NameOffset, nameLength = tag.NameLength;
            // The attributes, up to the end of the tag. A tag that runs on for megabytes (one whose
            // ">" is missing) is read in segments like the rest of the text: the walk may stop
            // before an attribute, past the limit, with the tag open.
            bool selfClosed = false;
            for (; tokens.Has(j); ++j) {
                const TToken t = tokens.At(j);
                if (t.Kind == tkTagOpen || t.Kind == tkEndTagOpen)
                    break;
                if (t.Kind == tkTagClose) {
                    selfClosed = tokenText(t) == u"/>"_s;
                    break;
                }
                if (t.Kind != tkAttributeName)
                    continue;
                if (limit >= 0 && t.Start >= limit && j > i)
                    return j;
                const QString attrName = tokenText(t).toLower();
                if (const qsizetype r = tag.Required.indexOf(attrName); r >= 0)
                    tag.Seen[r] = true;
                // Its value: after "=", the value tokens up to the next space in the tag. Only a value
                // of a kind the syntax checks is read (a data: URI of megabytes is not copied).
                const TAttributeInfo *attribute =
                    element && !anyAttribute ? manager.FindAttribute(*element, attrName) : nullptr;
                const bool checked = attribute && valueIsChecked(attribute->Type);
                QString value;
                bool hasValue = false, dynamic = false;
                qsizetype k = j + 1;
                while (tokens.Has(k) && tokens.At(k).Kind == tkTagSpace)
                    ++k;
                if (tokens.Has(k) && tokens.At(k).Kind == tkEquals) {
                    ++k;
                    while (tokens.Has(k) && tokens.At(k).Kind == tkTagSpace)
                        ++k;
                    while (tokens.Has(k)) {
                        const TToken v = tokens.At(k);
                        if (v.Kind == tkAttributeValue || v.Kind == tkColourValue) {
                            if (checked)
                                value += tokenText(v);
                            hasValue = true;
                        } else if (isScriptKind(v.Kind)) {
                            dynamic = true;
                        } else {
                            break;
                        }
                        ++k;
                    }
                    j = k - 1;
                }
                if (!element || anyAttribute)
                    continue;
                if (!attribute) {
                    add(t.Start, t.Length, TFindingClass::UnknownAttribute,
                        u"<%1> has no attribute \"%2\""_s.arg(name, attrName));
                    continue;
                }
                if (hasValue && !dynamic && checked) {
                    QStringView bare = QStringView(value).trimmed();
                    if (bare.size() >= 2 && (bare.front() == u'"' || bare.front() == u'\'') && bare.back() == bare.front())
                        bare = bare.mid(1, bare.size() - 2);
                    else if (!bare.isEmpty() && (bare.front() == u'"' || bare.front() == u'\''))
                        bare = bare.mid(1); // an unclosed quote
                    if (!manager.IsValidValue(*attribute, bare))
                        add(t.Start, t.Length, TFindingClass::BadValue,
                            u"<%1> attribute \"%2\" does not take the value \"%3\""_s.arg(name, attrName, bare.toString()));
                }
            }
            i = tokens.Has(j) && tokens.At(j).Kind == tkTagClose ? j : j - 1;
            const QStringList required = tag.Required;
            const QList<bool> seen = tag.Seen;
            tag = TOpenTag();
            if (!element)
                continue;
            for (qsizetype r = 0; r < required.size(); ++r)
                if (!seen[r])
                    add(nameOffset, nameLength, TFindingClass::MissingAttribute,
                        u"<%1> lacks the attribute \"%2\""_s.arg(name, required[r]));
            if (element->EndTag == TEndTagRule::Forbidden || selfClosed)
                continue;
            // Elements this start tag closes by itself.
            while (!stack.isEmpty()) {
                const TOpenElement &top = stack.last();
                if (stack.InfoOf(top)->EndTag != TEndTagRule::Optional)
                    break;
                const QString &topName = stack.NameOf(top);
                if (topName != name && !(element->Block && topName == u"p"_s))
                    break;
                stack.removeLast();
            }
            stack.append(name, element, nameOffset, qint32(nameLength));
        } else if (tok.Kind == tkEndTagOpen) {
            const QString name = tokenText(tok).mid(2).toLower();
            const qsizetype nameOffset = tok.Start + 2, nameLength = tok.Length - 2;
            const qsizetype match = stack.LastIndexOf(name);
            if (match < 0) {
                const TElementInfo *element = stack.InIsland() ? &foreignElement() : manager.FindElement(name);
                if (!element)
                    add(nameOffset, nameLength, TFindingClass::UnknownElement, u"</%1> is not a known element"_s.arg(name));
                else
                    add(nameOffset, nameLength, TFindingClass::UnexpectedEndTag, u"</%1> closes no open element"_s.arg(name));
                continue;
            }
            result.ValidNames.append({nameOffset, nameLength});
            while (stack.size() > match + 1)
                closeLast(stack, result);
            stack.removeLast();
        }
    }
    return i;
}
