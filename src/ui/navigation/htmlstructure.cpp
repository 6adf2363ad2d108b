/*
 * Turns HTML text into a tree of nodes and keeps its offsets right while the text is edited. The
 * lexer's tokens first become a flat list of tags in text order; Parse then walks that list once
 * with a stack of open elements and links the nodes by index into one vector. The lookups by
 * offset descend that tree and rely on siblings being in text order without overlap. After a
 * harmless edit FollowTextEdit moves the stored offsets; when it answers false, Parse must run
 * again before the offsets can be used with the new text.
 */
#include "ui/navigation/htmlstructure.h"

#include "components/syntaxmanagers.h"
#include "experts/lexers.h"
#include "experts/tokenkinds.h"

#include <QSet>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace kv::navigation {

namespace {

using namespace kv::tokens;

// HTML standard, 13.1.2 "Elements": the void elements, and those whose end tag may be omitted
// (13.1.2.4 "Optional tags").
const QSet<QString> &voidElements()
{
    static const QSet<QString> names{u"area"_s, u"base"_s, u"basefont"_s, u"bgsound"_s, u"br"_s, u"col"_s,
                                     u"embed"_s, u"frame"_s, u"hr"_s, u"img"_s, u"input"_s, u"isindex"_s,
                                     u"keygen"_s, u"link"_s, u"meta"_s, u"param"_s, u"source"_s, u"track"_s,
                                     u"wbr"_s};
    return names;
}

const QSet<QString> &optionalEnd()
{
    static const QSet<QString> names{u"html"_s, u"head"_s, u"body"_s, u"li"_s, u"dt"_s, u"dd"_s, u"p"_s,
                                     u"rt"_s, u"rp"_s, u"optgroup"_s, u"option"_s, u"colgroup"_s, u"caption"_s,
                                     u"thead"_s, u"tbody"_s, u"tfoot"_s, u"tr"_s, u"td"_s, u"th"_s};
    return names;
}

// Start tags that close an open P (13.2.6.4.7, "in body").
const QSet<QString> &closesParagraph()
{
    static const QSet<QString> names{
        u"address"_s, u"article"_s, u"aside"_s, u"blockquote"_s, u"center"_s, u"details"_s, u"dialog"_s,
        u"dir"_s, u"div"_s, u"dl"_s, u"fieldset"_s, u"figcaption"_s, u"figure"_s, u"footer"_s, u"form"_s,
        u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s, u"h5"_s, u"h6"_s, u"header"_s, u"hgroup"_s, u"hr"_s, u"listing"_s,
        u"main"_s, u"menu"_s, u"nav"_s, u"ol"_s, u"p"_s, u"plaintext"_s, u"pre"_s, u"search"_s,
        u"section"_s, u"summary"_s, u"table"_s, u"ul"_s, u"li"_s, u"dd"_s, u"dt"_s, u"xmp"_s};
    return names;
}

struct TGroupRow {
    int Group;
    QSet<QString> Names;
};

const std::vector<TGroupRow> &groupTable()
{
    static const std::vector<TGroupRow> rows{
        {tgStructure,
         {u"html"_s, u"head"_s, u"body"_s, u"div"_s, u"span"_s, u"p"_s, u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s,
          u"h5"_s, u"h6"_s, u"table"_s, u"thead"_s, u"tbody"_s, u"tfoot"_s, u"tr"_s, u"td"_s, u"th"_s,
          u"caption"_s, u"col"_s, u"colgroup"_s, u"ul"_s, u"ol"_s, u"li"_s, u"dl"_s, u"dt"_s, u"dd"_s,
          u"dir"_s, u"menu"_s, u"blockquote"_s, u"pre"_s, u"address"_s, u"section"_s, u"article"_s,
          u"aside"_s, u"header"_s, u"footer"_s, u"nav"_s, u"main"_s, u"hr"_s, u"br"_s, u"figure"_s,
          u"figcaption"_s, u"details"_s, u"summary"_s, u"frameset"_s, u"frame"_s, u"noframes"_s,
          u"a"_s, u"hgroup"_s, u"layer"_s, u"ilayer"_s}},
        {tgMetaData, {u"title"_s, u"meta"_s, u"link"_s, u"base"_s, u"style"_s, u"isindex"_s}},
        {tgReplaced,
         {u"img"_s, u"object"_s, u"embed"_s, u"iframe"_s, u"applet"_s, u"param"_s, u"video"_s, u"audio"_s,
          u"source"_s, u"track"_s, u"canvas"_s, u"svg"_s, u"math"_s, u"map"_s, u"area"_s, u"picture"_s,
          u"bgsound"_s}},
        {tgPresentation,
         {u"b"_s, u"i"_s, u"u"_s, u"s"_s, u"strike"_s, u"tt"_s, u"big"_s, u"small"_s, u"font"_s,
          u"basefont"_s, u"center"_s, u"blink"_s, u"marquee"_s, u"em"_s, u"strong"_s, u"sub"_s, u"sup"_s,
          u"mark"_s, u"nobr"_s, u"wbr"_s}},
        {tgProcessing,
         {u"script"_s, u"noscript"_s, u"form"_s, u"input"_s, u"select"_s, u"option"_s, u"optgroup"_s,
          u"textarea"_s, u"button"_s, u"label"_s, u"fieldset"_s, u"legend"_s, u"datalist"_s, u"output"_s,
          u"template"_s, u"keygen"_s}},
    };
    return rows;
}

// The tags found by the lexer, in text order.
struct TRawTag {
    enum TType { StartTag, EndTag, Comment, Declaration };
    TType Type = StartTag;
    QString Name;
    qsizetype Start = 0;
    // Just after the tag. A tag that never gets its ">" ends where the next tag, comment,
    // processing or server token starts, or at the end of the text.
    qsizetype End = 0;
    bool SelfClosing = false;
    QList<QPair<QString, QString>> Attributes;
};

// Takes off the quotes of an attribute value. A value with only an opening quote loses just that
// one; the size test keeps a lone quote character from counting as its own closing quote, so it
// gives an empty string.
QString unquote(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2).toString();
    if (!value.isEmpty() && (value.front() == u'"' || value.front() == u'\''))
        return value.mid(1).toString();
    return value.toString();
}

// Lexes the text line by line and gathers tokens into tags. The flags below live outside the line
// loop because a tag, an attribute or a comment may go on over several lines. While a tag is open
// it is the last entry of the list, which is why the code may write to tags.back().
std::vector<TRawTag> scanTags(QStringView text)
{
    std::vector<TRawTag> tags;
    // At most one tag for each "<": a long page fills the list without moving it again and again.
    tags.reserve(size_t(text.count(u'<')));
    const auto *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype length = text.size();
    quint32 state = kv::lex::InitialState(TExpertLanguage::HTML);
    TTokenList tokens;
    bool open = false;      // a tag or declaration is being read
    bool inComment = false; // a comment is being read
    // An attribute name waits here until its value arrives. If another name or the end of the tag
    // comes first, it is stored with a null string, as for "disabled" in an INPUT.
    QString pendingAttribute;
    bool haveAttribute = false;
    // Ends the tag being read, if there is one, and stores an attribute name still waiting. It
    // does nothing when no tag is open, so each case can call it without asking first.
    auto finishTag = [&](qsizetype end) {
        if (!open)
            return;
        if (haveAttribute)
            tags.back().Attributes.append({pendingAttribute, QString()});
        haveAttribute = false;
        tags.back().End = end;
        open = false;
    };
    qsizetype lineStart = 0;
    // The comparison lets an empty last line, or an empty text, go through the lexer once; the
    // break further down then ends the loop.
    while (lineStart <= length) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < length && data[lineEnd] != u'\n' && data[lineEnd] != u'\r')
            ++lineEnd;
        tokens.clear();
        // The state returned for one line is the starting state of the next, so the lines must be
        // lexed in order. Token offsets count from the start of the line, hence the lineStart
        // added below.
        state = kv::lex::LexLine(TExpertLanguage::HTML, state, data + lineStart, lineEnd - lineStart, &tokens);
        for (const TToken &token : tokens) {
            const qsizetype at = lineStart + token.Start;
            const QStringView word = text.mid(at, token.Length);
            switch (token.Kind) {
            case tkTagOpen:
            case tkEndTagOpen:
            case tkDeclarationOpen: {
                // A new tag ends one that is still open, at the new tag's first character. This
                // must happen before the push, as finishTag works on the last entry.
                finishTag(at);
                TRawTag tag;
                tag.Type = token.Kind == tkTagOpen ? TRawTag::StartTag
                           : token.Kind == tkEndTagOpen ? TRawTag::EndTag : TRawTag::Declaration;
                // Drops "<" or "</" but keeps the "!" of a declaration, which gives names such as
                // "!doctype". Lower case matters: all later comparisons and set lookups are exact.
                tag.Name = word.mid(token.Kind == tkEndTagOpen ? 2 : 1).toString().toLower();
                tag.Start = at;
                tag.End = at + token.Length;
                tags.push_back(std::move(tag));
                open = true;
                break;
            }
            case tkAttributeName:
                if (open) {
                    if (haveAttribute)
                        tags.back().Attributes.append({pendingAttribute, QString()});
                    pendingAttribute = word.toString().toLower();
                    haveAttribute = true;
                }
                break;
            case tkAttributeValue:
            case tkColourValue:
                // A value counts only while a name is waiting for it, so one name takes at most
                // one value. Colours come as a token kind of their own and are stored in the same
                // way.
                if (open && haveAttribute) {
                    tags.back().Attributes.append({pendingAttribute, unquote(word)});
                    haveAttribute = false;
                }
                break;
            case tkTagClose:
                if (open) {
                    tags.back().SelfClosing = word == u"/>";
                    finishTag(at + token.Length);
                }
                break;
            case tkComment:
                // A comment may arrive as several tokens, for instance one for each line. The
                // first makes the entry, and the following ones only push its end further.
                if (!inComment) {
                    finishTag(at);
                    TRawTag tag;
                    tag.Type = TRawTag::Comment;
                    tag.Name = u"!--"_s;
                    tag.Start = at;
                    tags.push_back(std::move(tag));
                    inComment = true;
                }
                tags.back().End = at + token.Length;
                // The closing characters must not share their dashes with the opening ones. An
                // opener of four characters and a closer of three make seven the shortest complete
                // comment; five characters that merely end like a closer leave it open.
                if (word.endsWith(u"-->") && tags.back().End - tags.back().Start >= 7)
                    inComment = false;
                break;
            // These make no entry of their own. They end a tag still being read, and attribute
            // tokens that follow are ignored until another tag opens.
            case tkProcessing:
            case tkServerDelimiter:
                finishTag(at);
                break;
            default:
                break;
            }
        }
        if (lineEnd >= length)
            break;
        lineStart = lineEnd + kv::lex::BreakLength(data, lineEnd, length);
    }
    // The text may stop inside a tag; that tag then reaches to the end of the text.
    finishTag(length);
    return tags;
}

} // namespace

// Accepts any letter case, since the table holds lower-case names. A name in no row is unassigned;
// the error group never comes from here, only Parse sets it.
int THtmlStructure::GroupOf(QStringView name)
{
    const QString lower = name.toString().toLower();
    for (const TGroupRow &row : groupTable())
        if (row.Names.contains(lower))
            return row.Group;
    return tgUnassigned;
}

void THtmlStructure::Clear()
{
    // Roots and children are indices into this vector, so both containers have to be emptied
    // together.
    m_elements.clear();
    m_roots.clear();
}

// Example: in "<ul><li>a<li>b</ul>" the second LI at 9 closes the first, which ends at 9. The end
// tag at 14 closes the second LI there, then the UL, which ends at 19. No node is an error,
// because LI may omit its end tag.
void THtmlStructure::Parse(QStringView text, const IElementSyntaxManager *syntax)
{
    Clear();
    const std::vector<TRawTag> tags = scanTags(text);
    // Each tag adds at most one node, since an end tag that finds its element adds none. The tag
    // count is therefore an upper bound.
    m_elements.reserve(tags.size());
    // An entry in the syntax data decides alone; the built-in list serves only for names the data
    // does not know, or when there is no data.
    auto isVoid = [syntax](const QString &name) {
        if (syntax)
            if (const TElementInfo *info = syntax->FindElement(name))
                return info->EndTag == TEndTagRule::Forbidden;
        return voidElements().contains(name);
    };
    // Unlike isVoid, the syntax data can only add permission here. An entry with another rule
    // still falls through to the built-in list.
    auto mayOmitEnd = [syntax](const QString &name) {
        if (syntax)
            if (const TElementInfo *info = syntax->FindElement(name))
                if (info->EndTag == TEndTagRule::Optional)
                    return true;
        return optionalEnd().contains(name);
    };

    // Indices of the elements still open, outermost first. Each one is a child of the entry before
    // it.
    std::vector<int> stack;
    // The parent is whatever is on top of the stack now, so implied closings must be done before
    // the call. Appending in text order keeps roots and children sorted by Start, which the binary
    // search in ElementAt needs.
    auto addNode = [this, &stack](TNavElement node) {
        node.Parent = stack.empty() ? -1 : stack.back();
        const int index = int(m_elements.size());
        m_elements.push_back(std::move(node));
        if (m_elements[index].Parent < 0)
            m_roots.append(index);
        else
            m_elements[m_elements[index].Parent].Children.append(index);
        return index;
    };
    // Closes the top of the stack at the offset, without an end tag.
    auto closeTop = [this, &stack, &mayOmitEnd](qsizetype at) {
        TNavElement &element = m_elements[stack.back()];
        element.End = at;
        if (!mayOmitEnd(element.Name)) {
            element.Error = true;
            element.Group = tgError;
        }
        stack.pop_back();
    };
    // Searches from the innermost open element outwards and returns a stack position, not an
    // element index. It gives -1 when a barrier comes first: with UL, LI, UL open, a new LI meets
    // the inner UL and leaves the outer LI alone.
    auto indexOpen = [this, &stack](const QString &name, const QSet<QString> &barriers) -> int {
        for (int i = int(stack.size()) - 1; i >= 0; --i) {
            const QString &open = m_elements[stack[i]].Name;
            if (open == name)
                return i;
            if (barriers.contains(open))
                return -1;
        }
        return -1;
    };
    // Leaves exactly the given number of elements open. Passing the position of an element closes
    // it too; passing the position plus one keeps it.
    auto closeDownTo = [&](int depth, qsizetype at) {
        while (int(stack.size()) > depth)
            closeTop(at);
    };
    // The sets below name the elements at which a search for an implied closing stops, so that
    // nested tables, lists and selects do not close parts of the structure around them.
    static const QSet<QString> scopeBarriers{u"table"_s, u"td"_s, u"th"_s, u"caption"_s, u"html"_s,
                                             u"object"_s, u"applet"_s, u"marquee"_s, u"template"_s,
                                             u"button"_s};
    static const QSet<QString> listBarriers{u"ul"_s, u"ol"_s, u"table"_s, u"td"_s, u"th"_s, u"html"_s};
    static const QSet<QString> dlBarriers{u"dl"_s, u"table"_s, u"td"_s, u"th"_s, u"html"_s};
    static const QSet<QString> rowBarriers{u"table"_s, u"html"_s};
    static const QSet<QString> cellBarriers{u"tr"_s, u"table"_s, u"html"_s};
    static const QSet<QString> selectBarriers{u"select"_s, u"datalist"_s, u"html"_s};

    for (const TRawTag &tag : tags) {
        if (tag.Type == TRawTag::Comment || tag.Type == TRawTag::Declaration) {
            TNavElement node;
            node.Kind = tag.Type == TRawTag::Comment ? TNavElement::Comment : TNavElement::Declaration;
            node.Name = tag.Name;
            node.Start = tag.Start;
            node.TagEnd = node.End = tag.End;
            // Besides marking a node without content, this makes FollowTextEdit move End in the
            // same way as TagEnd. The node is never put on the stack.
            node.SelfClosed = true;
            addNode(std::move(node));
            continue;
        }
        if (tag.Type == TRawTag::StartTag) {
            const QString &name = tag.Name;
            // End tags the text may leave out, implied by this start tag.
            auto implied = [&](const QStringList &names, const QSet<QString> &barriers) {
                // Only the first name found is closed, together with everything inside it, so the
                // order counts. For OPTGROUP the group is tried before the option: the other way
                // round, only the option would close and the new group would land inside the old
                // one.
                for (const QString &n : names) {
                    const int depth = indexOpen(n, barriers);
                    if (depth >= 0) {
                        closeDownTo(depth, tag.Start);
                        return;
                    }
                }
            };
            if (name == u"li")
                implied({u"li"_s}, listBarriers);
            else if (name == u"dt" || name == u"dd")
                implied({u"dt"_s, u"dd"_s}, dlBarriers);
            else if (name == u"tr")
                implied({u"tr"_s}, rowBarriers);
            else if (name == u"td" || name == u"th")
                implied({u"td"_s, u"th"_s}, cellBarriers);
            else if (name == u"thead" || name == u"tbody" || name == u"tfoot")
                implied({u"thead"_s, u"tbody"_s, u"tfoot"_s}, rowBarriers);
            else if (name == u"option")
                implied({u"option"_s}, selectBarriers);
            else if (name == u"optgroup")
                implied({u"optgroup"_s, u"option"_s}, selectBarriers);
            else if (name == u"body")
                implied({u"head"_s}, {});
            if (closesParagraph().contains(name)) {
                // The P is closed only when it is the innermost open element. With just P open, a
                // DIV ends it; with P and B open the size less the depth is 2, so both stay open
                // and the DIV becomes a child of B.
                const int depth = indexOpen(u"p"_s, scopeBarriers);
                if (depth >= 0 && stack.size() - depth == 1)
                    closeDownTo(depth, tag.Start);
            }
            TNavElement node;
            node.Name = name;
            node.Start = tag.Start;
            // For an element with content this End is provisional; its end tag, a closing implied
            // by another tag, or the end of the text replaces it.
            node.TagEnd = node.End = tag.End;
            node.Attributes = tag.Attributes;
            node.Group = GroupOf(name);
            node.SelfClosed = tag.SelfClosing || isVoid(name);
            // Adding comes before pushing, otherwise the node would become its own parent.
            const int index = addNode(std::move(node));
            if (!m_elements[index].SelfClosed)
                stack.push_back(index);
            continue;
        }
        // An end tag closes the nearest open element of its name; those above it had their end
        // tags left out.
        const int depth = indexOpen(tag.Name, {});
        if (depth >= 0) {
            closeDownTo(depth + 1, tag.Start);
            TNavElement &element = m_elements[stack.back()];
            element.EndTagStart = tag.Start;
            element.EndTagEnd = element.End = tag.End;
            stack.pop_back();
        } else {
            // An end tag without an open element becomes a childless node where it stands. Its
            // start tag range and its end tag range are the same.
            TNavElement node;
            node.Kind = TNavElement::StrayEndTag;
            node.Name = tag.Name;
            node.Start = tag.Start;
            node.TagEnd = node.End = tag.End;
            node.EndTagStart = tag.Start;
            node.EndTagEnd = tag.End;
            node.Error = true;
            node.Group = tgError;
            node.SelfClosed = true;
            addNode(std::move(node));
        }
    }
    // Whatever is still open ends with the text, and is an error unless its end tag may be
    // omitted.
    closeDownTo(0, text.size());
}

// All checks come before the first change to a node, so answering false leaves the structure as it
// was. Stored offsets refer to the text before the edit, while the read function takes offsets in
// the text after it.
bool THtmlStructure::FollowTextEdit(qsizetype start, QStringView removed, QStringView inserted, QStringView before,
                                    const std::function<QString(qsizetype, qsizetype)> &read, int *changed)
{
    if (changed)
        *changed = -1;
    auto markup = [](QStringView text) { return text.contains(u'<') || text.contains(u'>'); };
    if (markup(removed) || markup(inserted))
        return false;
    // Text joined to a "<", "</", "<!" or "<?" would become part of a tag.
    if (!before.isEmpty()) {
        const QChar last = before.back();
        if (last == u'<')
            return false;
        if ((last == u'/' || last == u'!' || last == u'?') && before.size() >= 2 && before[before.size() - 2] == u'<')
            return false;
    }
    const qsizetype end = start + removed.size();
    // A range [a, b) the edit must stay out of: no removal overlaps it and no insertion falls inside.
    auto touches = [start, end](qsizetype a, qsizetype b) { return start < b && end > a ? true : (a < start && start < b); };
    auto quoted = [](QStringView text) { return text.contains(u'"') || text.contains(u'\''); };
    int tag = -1; // the start tag edited inside
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const TNavElement &element = m_elements[i];
        if (element.Kind != TNavElement::Element) {
            // The bounds themselves are allowed. For a node at [10, 17) an insertion at 10 or 17
            // passes and one at 12 does not; removing [8, 10) passes, removing [8, 11) does not.
            if (touches(element.Start, element.End))
                return false;
            continue;
        }
        if (element.EndTagStart >= 0 && touches(element.EndTagStart, element.EndTagEnd))
            return false;
        if (touches(element.Start, element.TagEnd)) {
            // Inside the tag after its name, and without quotes, which could move the tag's end.
            if (!read || start <= element.Start + 1 + element.Name.size() || end >= element.TagEnd ||
                quoted(removed) || quoted(inserted))
                return false;
            // One edit cannot be inside two start tags, as it would have to remove the "<" between
            // them, which was refused above.
            tag = int(i);
        }
    }
    const qsizetype delta = inserted.size() - removed.size();
    std::optional<TNavElement> edited;
    if (tag >= 0) {
        // The tag as it reads now must still be one start tag of the same element.
        const TNavElement &old = m_elements[size_t(tag)];
        // The edit starts after the tag's own start, so that offset holds in the new text too;
        // only the length changes. Replacing x by yz in a tag of 10 characters reads 11.
        const QString text = read(old.Start, old.TagEnd - old.Start + delta);
        // This small parse gets no syntax data. If the data had decided differently on whether the
        // element is empty, the SelfClosed comparison below can fail, and the caller parses the
        // whole text again.
        THtmlStructure alone;
        alone.Parse(text);
        if (alone.m_elements.size() != 1)
            return false;
        const TNavElement &now = alone.m_elements.front();
        // The rest of the tree depends on these fields. Typing "/" before the ">" of a DIV, for
        // example, would make it an element without content, and its children would have to move.
        if (now.Kind != TNavElement::Element || now.Name != old.Name || now.TagEnd != text.size() ||
            now.SelfClosed != old.SelfClosed)
            return false;
        edited = now;
    }
    // Where a tag or comment starts, and where an element left open ends (the next tag's start),
    // text written at that very offset goes before it; where a tag ends, it goes after it.
    auto startAt = [end, delta](qsizetype &at) {
        // Example: writing one character at offset 3 of "<b></b>" leaves TagEnd at 3 and moves
        // EndTagStart to 4, so the character lands between the tags.
        if (at >= end)
            at += delta;
    };
    auto endAt = [start, delta](qsizetype &at) {
        if (at > start)
            at += delta;
    };
    if (delta != 0)
        for (TNavElement &element : m_elements) {
            // Tells how End has to move. An element left open ends at the start of what closed it,
            // so text written there still belongs to it: in "<li>a<li>" a character typed at 5
            // moves both the first End and the second Start to 6.
            const bool closedByTag = element.SelfClosed || element.EndTagStart >= 0;
            startAt(element.Start);
            endAt(element.TagEnd);
            if (element.EndTagStart >= 0) {
                startAt(element.EndTagStart);
                endAt(element.EndTagEnd);
            }
            if (closedByTag)
                endAt(element.End);
            else
                startAt(element.End);
        }
    if (edited) {
        // Only the attributes are taken over. The offsets of the small parse count from the tag's
        // start and do not fit the whole text.
        m_elements[size_t(tag)].Attributes = edited->Attributes;
        if (changed)
            *changed = tag;
    }
    return true;
}

// Goes down one level at a time. Siblings are sorted and do not overlap, so only the last one
// starting at or before the offset can hold it; if that one has ended, the parent is the answer.
// End is exclusive. The node found may also be a comment, a declaration or a stray end tag.
int THtmlStructure::ElementAt(qsizetype offset) const
{
    const QList<int> *level = &m_roots;
    int found = -1;
    for (;;) {
        // The last element of the level that starts at or before the offset.
        auto it = std::upper_bound(level->begin(), level->end(), offset,
                                   [this](qsizetype at, int index) { return at < m_elements[index].Start; });
        if (it == level->begin())
            return found;
        const TNavElement &element = m_elements[*(it - 1)];
        if (offset >= element.End)
            return found;
        found = *(it - 1);
        level = &element.Children;
    }
}

// Leaves start and end untouched when it answers false, so callers must look at the result first.
bool THtmlStructure::GetElementRange(qsizetype offset, qsizetype &start, qsizetype &end) const
{
    const int index = ElementAt(offset);
    if (index < 0)
        return false;
    start = m_elements[index].Start;
    end = m_elements[index].End;
    return true;
}

bool THtmlStructure::GetMatchingTagRange(qsizetype offset, qsizetype &start, qsizetype &end) const
{
    // Climbs from the innermost node, passing over nodes without a partner tag. In "<b>x</b>"
    // offsets 0 to 2 give the range 4 to 8, offsets 4 to 7 give 0 to 3, and offset 3, in the
    // content, gives false.
    for (int index = ElementAt(offset); index >= 0; index = m_elements[index].Parent) {
        const TNavElement &element = m_elements[index];
        if (element.Kind != TNavElement::Element || element.EndTagStart < 0)
            continue;
        if (offset >= element.Start && offset < element.TagEnd) {
            start = element.EndTagStart;
            end = element.EndTagEnd;
            return true;
        }
        if (offset >= element.EndTagStart && offset < element.EndTagEnd) {
            start = element.Start;
            end = element.TagEnd;
            return true;
        }
    }
    return false;
}

} // namespace kv::navigation
