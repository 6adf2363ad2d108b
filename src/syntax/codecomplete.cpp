/*
 * Works out what can be suggested at the caret in HTML, ASP, CSS or JavaScript text, and keeps the
 * list of suggestions with its filter and selection. TCodeCompleteEngine::Start copies a bounded
 * stretch of text before the caret and hands it to the analyser for the buffer's language. The
 * analysers call one another where languages nest, as with a style sheet or an event attribute in
 * a page, and fill one Found record with the context, the start of the word, the end characters
 * and the candidates. Start then sorts the candidates, loads and filters the attached list, and
 * tells the sinks. In TCandidateList, m_all holds the candidates, m_visible holds indices into
 * m_all, and m_selected is a row of m_visible, or -1 for none.
 */
#include "syntax/codecomplete.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>

#include "components/foreigncontent.h"
#include "components/textbuffer.h"
#include "syntax/elementsyntax.h"
#include "syntax/syntaxdata.h"

using namespace Qt::Literals::StringLiterals;
using kv::ascii::equalsIgnoringCase;

// ----- TCandidateList ----------------------------------------------------------------------------

void TCandidateList::Clear()
{
    m_all.clear();
    m_visible.clear();
    m_selected = -1;
    m_typed.clear();
}

// The new candidate is tested against the text typed so far, so a list that is already filtered
// stays consistent while it grows. The first candidate to become visible is selected if nothing
// was.
void TCandidateList::AddCandidate(const QString &text, const QString &description, TCandidateKind kind)
{
    m_all.push_back({text, description, kind});
    if (matches(text)) {
        // The index of the element just pushed, not a pointer to it, because m_all may reallocate
        // as it grows.
        m_visible.push_back(qsizetype(m_all.size()) - 1);
        if (m_selected < 0)
            m_selected = 0;
    }
}

bool TCandidateList::matches(const QString &text) const
{
    // A prefix test, so an empty m_typed matches every candidate.
    return text.startsWith(m_typed, m_matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Rebuilds the visible rows from the whole of m_all rather than narrowing the current ones, so
// deleting a typed character brings candidates back. The selection returns to the first row, or to
// -1 when nothing matches.
void TCandidateList::Filter(const QString &typed)
{
    m_typed = typed;
    m_visible.clear();
    for (size_t i = 0; i < m_all.size(); ++i)
        if (matches(m_all[i].Text))
            m_visible.push_back(qsizetype(i));
    m_selected = m_visible.empty() ? -1 : 0;
}

// Drops the filter and shows all candidates while keeping the same one selected.
void TCandidateList::CtrlSpace()
{
    // This is an index into m_all, read before m_visible is cleared. Once all candidates are
    // shown, row and index are equal, so it can serve as the new row: with m_visible {2, 5} and
    // row 1 selected, it is 5, and row 5 of the full list is the same candidate.
    const qsizetype selected = m_selected >= 0 ? m_visible[size_t(m_selected)] : -1;
    m_typed.clear();
    m_visible.clear();
    for (size_t i = 0; i < m_all.size(); ++i)
        m_visible.push_back(qsizetype(i));
    m_selected = m_visible.empty() ? -1 : std::max<qsizetype>(selected, 0);
}

// Puts the text at the top of the list, visible and selected, whether or not it matches m_typed.
void TCandidateList::addChosen(const QString &text, TCandidateKind kind)
{
    m_all.insert(m_all.begin(), Candidate{text, QString(), kind});
    // The insertion at the front moved every candidate up by one, so the stored indices must
    // follow before the new 0 goes in: {0, 3} becomes {1, 4} and then {0, 1, 4}.
    for (qsizetype &i : m_visible)
        ++i;
    m_visible.insert(m_visible.begin(), 0);
    m_selected = 0;
}

// Codes 1 and 2 move one row up and down, 3 and 4 one page up and down, 5 and 6 to the first and
// last row; any other code leaves the selection alone.
void TCandidateList::MoveSelection(int code)
{
    const qsizetype n = VisibleCount();
    if (n == 0)
        return;
    qsizetype row = m_selected < 0 ? 0 : m_selected;
    switch (code) {
    case 1: row -= 1; break;
    // With nothing selected, a step down lands on the first row instead of skipping to the second.
    case 2: row = m_selected < 0 ? 0 : row + 1; break;
    case 3: row -= m_pageSize; break;
    case 4: row += m_pageSize; break;
    case 5: row = 0; break;
    case 6: row = n - 1; break;
    default: return;
    }
    // Moves stop at the ends and do not wrap: from row 3 of 5, a page of 10 down gives 13, which
    // is cut to 4. The early return for n == 0 keeps the upper bound from falling below the lower
    // one, which std::clamp does not allow.
    m_selected = std::clamp<qsizetype>(row, 0, n - 1);
}

// A row outside the visible range clears the selection, unlike MoveSelection, which cuts it to the
// nearest end.
void TCandidateList::SetSelectedRow(qsizetype row) { m_selected = (row >= 0 && row < VisibleCount()) ? row : -1; }

QString TCandidateList::GetSelectedDescription() const
{
    return m_selected < 0 ? QString() : Visible(m_selected).Description;
}

QString TCandidateList::GetSelectedText() const { return m_selected < 0 ? QString() : Visible(m_selected).Text; }

QStringList TCandidateList::VisibleTexts() const
{
    QStringList l;
    for (qsizetype i : m_visible)
        l.append(m_all[size_t(i)].Text);
    return l;
}

// Searches hidden candidates as well and compares the exact text, whatever the match-case setting.
// The pointer leads into m_all, so it must not be kept across a call that adds candidates or
// clears the list.
const TCandidateList::Candidate *TCandidateList::Find(const QString &text) const
{
    for (const Candidate &c : m_all)
        if (c.Text == text)
            return &c;
    return nullptr;
}

// ----- Scanning helpers --------------------------------------------------------------------------

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}
// Defined by what ends an attribute name rather than by what may be in one, so names such as
// "@click" or "data-x" count whole.
bool isAttrChar(QChar c) { return !(c.isSpace() || c == u'=' || c == u'>' || c == u'/' || c == u'"' || c == u'\'' || c == u'<'); }
// "#" belongs to the word so that a colour such as "#ff0" is matched and replaced in one piece.
bool isCssWordChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'#' || c == u'_'; }
bool isScriptChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Start of the run of characters of the kind that ends at the end of text.
template <typename Pred> qsizetype wordStart(QStringView text, qsizetype end, Pred pred)
{
    // Gives end itself when the character before it does not fit. For "x = foo" with isScriptChar
    // and end 7 the result is 4.
    qsizetype i = end;
    while (i > 0 && pred(text[i - 1]))
        --i;
    return i;
}

qsizetype lastIndexFolded(QStringView text, QStringView what, qsizetype from = -1)
{
    return text.lastIndexOf(what, from, Qt::CaseInsensitive);
}

// Whether the property's values include colours.
bool takesColours(const TCssPropertyInfo &p)
{
    static const QStringList shorthands = {u"background"_s, u"border"_s, u"border-top"_s, u"border-right"_s,
                                           u"border-bottom"_s, u"border-left"_s, u"outline"_s,
                                           u"text-shadow"_s, u"box-shadow"_s, u"column-rule"_s,
                                           u"text-decoration"_s};
    // The name test catches properties such as "background-color"; the shorthands are listed
    // because their names don't show that a colour may be one part of the value.
    return p.Type == TValueType::Colour || p.Name.endsWith(u"color") || shorthands.contains(p.Name);
}

// Whether the tag starting at lt runs to the end of text: no ">" outside quoted attribute values.
bool tagIsOpen(QStringView text, qsizetype lt)
{
    // Null while outside a quoted value, otherwise the character that will close it. In <a
    // title="x>y the ">" is passed over and the tag counts as open.
    QChar quote;
    for (qsizetype i = lt + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            // A quote opens a value only after "=" (blanks between allowed).
            qsizetype k = i - 1;
            // Stops at lt at the latest, where the character is "<", so a quote with no "=" before
            // it opens nothing.
            while (k > lt && text[k].isSpace())
                --k;
            if (text[k] == u'=')
                quote = c;
        } else if (c == u'>') {
            return false;
        }
    }
    return true;
}

} // namespace

// ----- TCodeCompleteEngine -----------------------------------------------------------------------

TCodeCompleteEngine::TCodeCompleteEngine(TTextBuffer *buffer, TCompletionLanguage language,
                                         IElementSyntaxManager *elements, IScriptSyntaxManager *scripts)
    : m_buffer(buffer), m_language(language), m_elements(elements), m_scripts(scripts)
{
}

// The cookie is the key for Unadvise. Registering one sink twice gives two cookies and two calls
// per notification.
qint32 TCodeCompleteEngine::Advise(ICodeCompleteSink *sink)
{
    const qint32 cookie = m_nextCookie++;
    m_sinks.push_back({cookie, sink});
    return cookie;
}

void TCodeCompleteEngine::Unadvise(qint32 cookie)
{
    std::erase_if(m_sinks, [cookie](const Sink &s) { return s.cookie == cookie; });
}

// Returns 0 while the range found by Start still fits in the buffer, and 1 when there is no active
// completion or the text has become shorter than the end of the range.
qint32 TCodeCompleteEngine::Update()
{
    if (!m_active || !m_buffer || m_rangeEnd > m_buffer->GetLength())
        return 1;
    return 0;
}

void TCodeCompleteEngine::GetRange(qsizetype &start, qsizetype &end) const
{
    start = m_rangeStart;
    end = m_rangeEnd;
}

QString TCodeCompleteEngine::nameCase(const QString &name) const
{
    return (m_options & TextStyleMask) == UpperCaseNames ? name.toUpper() : name;
}

// Finds the completion for the caret, or for a selection given in either order. On return either
// m_active is set and the range, list and sinks are up to date, or m_active is false and the list
// has not been touched.
void TCodeCompleteEngine::Start(qsizetype start, qsizetype end, int mode)
{
    Q_UNUSED(mode);
    m_active = false;
    m_context = TContext::None;
    if (!m_buffer)
        return;
    const qsizetype length = m_buffer->GetLength();
    // The lower end counts as the caret and the upper end closes the range to replace: for start
    // 10 and end 4 the caret is 4 and the range ends at 10. Both are cut to the buffer.
    const qsizetype caret = std::clamp<qsizetype>(std::min(start, end), 0, length);
    const qsizetype rangeEnd = std::clamp<qsizetype>(std::max(start, end), caret, length);
    // The analysers see at most ScanLimit characters, which bounds the work done in a large
    // buffer. Their offsets count from base and not from the start of the buffer.
    const qsizetype base = std::max<qsizetype>(0, caret - ScanLimit);
    const QString window = m_buffer->GetText(base, caret - base);
    const QStringView text(window);

    Found found;
    // The default is an empty word at the caret, for contexts that do not set a start of their
    // own.
    found.wordStart = text.size();
    switch (m_language) {
    case TCompletionLanguage::Html:
    case TCompletionLanguage::Asp:
        analyseHtml(text, found);
        break;
    case TCompletionLanguage::Css:
        analyseCssSheet(text, 0, found);
        break;
    case TCompletionLanguage::JavaScript:
        analyseScript(text, 0, TScriptLanguage::JavaScript, found);
        break;
    }
    // A context without candidates shows nothing, except a link, for which the popup offers its
    // "more" entry.
    if (found.candidates.isEmpty() && found.context != TContext::Url)
        found.context = TContext::None;
    m_context = found.context;
    if (found.context == TContext::None)
        return;

    // Turns the offset in the window into a position in the buffer. The range thus covers the word
    // already typed as well as the selection.
    m_rangeStart = base + found.wordStart;
    m_rangeEnd = rangeEnd;
    const QString typed = window.mid(found.wordStart);

    // Ignores case, and the stable sort leaves texts that differ in case alone in the order the
    // analyser added them.
    std::stable_sort(found.candidates.begin(), found.candidates.end(), [](const auto &a, const auto &b) {
        return QString::compare(a.Text, b.Text, Qt::CaseInsensitive) < 0;
    });
    if (m_list) {
        // The match-case setting is reached through the concrete class, so another kind of list is
        // filled without it. It is set before Filter, whose matching depends on it.
        if (auto *list = dynamic_cast<TCandidateList *>(m_list))
            list->SetMatchCase(m_matchCase);
        m_list->Clear();
        m_list->SetEndChars(found.endChars);
        for (const auto &c : found.candidates)
            m_list->AddCandidate(c.Text, c.Description, c.Kind);
        // Comes after all candidates are in, so that rows and selection are worked out once for
        // the sorted list and the typed word.
        m_list->Filter(typed);
    }
    // Set before the sinks are told, so that a sink calling Update or GetRange from its
    // notification sees the new completion.
    m_active = true;
    const std::vector<Sink> sinks = m_sinks; // a sink may unadvise while it is told
    for (const Sink &s : sinks)
        s.sink->CompletionNotify2();
}

// ----- HTML --------------------------------------------------------------------------------------

void TCodeCompleteEngine::analyseHtml(QStringView text, Found &found) const
{
    const qsizetype end = text.size();
    if (m_language == TCompletionLanguage::Asp) {
        const qsizetype open = text.lastIndexOf(u"<%");
        const qsizetype close = text.lastIndexOf(u"%>");
        // The last "<%" comes after the last "%>", so the caret is in server code. A missing "%>"
        // gives -1, which also passes.
        if (open >= 0 && open > close) {
            // Server script: VBScript unless the page directive names JavaScript.
            TScriptLanguage language = TScriptLanguage::VBScript;
            // The language comes from the first directive in the window; without one, VBScript
            // stands.
            const qsizetype directive = text.indexOf(u"<%@");
            if (directive >= 0) {
                const qsizetype directiveEnd = text.indexOf(u"%>", directive);
                const QStringView d = text.mid(directive, (directiveEnd < 0 ? end : directiveEnd) - directive);
                if (d.contains(u"javascript", Qt::CaseInsensitive) || d.contains(u"jscript", Qt::CaseInsensitive))
                    language = TScriptLanguage::JavaScript;
            }
            qsizetype regionStart = open + 2;
            // In "<%= x" the "=" marks an expression to be written out and is not part of the
            // script.
            if (regionStart < end && (text[regionStart] == u'=' || text[regionStart] == u'@'))
                ++regionStart;
            if (text.mid(open).startsWith(u"<%@"))
                return; // the directive itself
            analyseScript(text, regionStart, language, found);
            return;
        }
    }

    // Inside a style sheet or a script block (whose text may hold "<" and "<!--" of its own).
    const qsizetype styleOpen = lastIndexFolded(text, u"<style");
    // An opening tag later than the last closing one means that the block is still open. If its
    // start tag has no ">" yet, the caret is in the tag itself, and the code falls through to the
    // tag analysis below.
    if (styleOpen >= 0 && styleOpen > lastIndexFolded(text, u"</style")) {
        const qsizetype tagEnd = text.indexOf(u'>', styleOpen);
        if (tagEnd >= 0) {
            analyseCssSheet(text, tagEnd + 1, found);
            return;
        }
    }
    const qsizetype scriptOpen = lastIndexFolded(text, u"<script");
    if (scriptOpen >= 0 && scriptOpen > lastIndexFolded(text, u"</script")) {
        const qsizetype tagEnd = text.indexOf(u'>', scriptOpen);
        if (tagEnd >= 0) {
            const QStringView tag = text.mid(scriptOpen, tagEnd - scriptOpen);
            const TScriptLanguage language = tag.contains(u"vbscript", Qt::CaseInsensitive)
                                                 ? TScriptLanguage::VBScript
                                                 : TScriptLanguage::JavaScript;
            analyseScript(text, tagEnd + 1, language, found);
            return;
        }
    }

    // Inside a comment: nothing.
    const qsizetype commentOpen = text.lastIndexOf(u"<!--");
    if (commentOpen >= 0 && text.indexOf(u"-->", commentOpen + 4) < 0)
        return;

    // Inside a tag: the last "<" is not closed by a ">" outside quoted values.
    const qsizetype lt = text.lastIndexOf(u'<');
    if (lt >= 0 && tagIsOpen(text, lt)) {
        analyseTag(text, lt, found);
        return;
    }

    // In plain text an entity is the one thing to offer; when there is none, found stays empty and
    // Start shows nothing.
    analyseEntity(text, 0, found);
}

// Offers entity names when the word at the caret follows "&", and returns whether it did, so that
// attributeValue knows when to go on with other values.
bool TCodeCompleteEngine::analyseEntity(QStringView text, qsizetype regionStart, Found &found) const
{
    const qsizetype ws = wordStart(text, text.size(), [](QChar c) { return c.isLetterOrNumber(); });
    // The first test keeps the "&" inside the region and stops a read before the start of the
    // text. In "a &am" the word starts at 3 and text[2] is "&". For "&#12" the character before
    // the word is "#", so numeric references get nothing.
    if (ws <= regionStart || text[ws - 1] != u'&')
        return false;
    // The entity table is reached through the concrete manager; a null or different manager offers
    // no entities.
    const auto *manager = dynamic_cast<const TElementSyntaxManager *>(m_elements);
    if (!manager)
        return false;
    found.context = TContext::Entity;
    found.wordStart = ws;
    found.endChars = u";"_s;
    for (const QString &name : manager->EntityNames())
        found.candidates.append({name, manager->EntityText(name), TCandidateKind::Entity});
    return true;
}

// Adds the elements the syntax manager lists, cut down when parent is "head" or "html". With any
// other parent, or an empty one, all of them are added.
void TCodeCompleteEngine::addElements(Found &found, const QString &parent) const
{
    if (!m_elements)
        return;
    // The head of a page holds its metadata only; the root holds the head and the body.
    static const QStringList headElements = {u"base"_s, u"link"_s, u"meta"_s, u"noscript"_s,
                                             u"script"_s, u"style"_s, u"template"_s, u"title"_s};
    static const QStringList rootElements = {u"head"_s, u"body"_s, u"frameset"_s};
    // Null means no restriction. The lists are in lower case and contains() respects case, so
    // element names are expected in lower case here; nameCase is applied after the test.
    const QStringList *only = nullptr;
    if (equalsIgnoringCase(parent, u"head"))
        only = &headElements;
    else if (equalsIgnoringCase(parent, u"html"))
        only = &rootElements;
    for (const TElementInfo *e : m_elements->Elements())
        if (!only || only->contains(e->Name))
            found.candidates.append({nameCase(e->Name), e->Description, TCandidateKind::Element});
}

void TCodeCompleteEngine::addColours(Found &found) const
{
    if (!m_elements)
        return;
    if (m_options & kv::completion::HexColours) {
        // One candidate per value; names sharing it (aqua and cyan) share its description.
        QMap<QString, QString> byValue;
        // Keeps the values in the order they were first met, which byValue, sorted by its keys,
        // would lose.
        QStringList order;
        for (const auto &[name, value] : m_elements->NamedColours()) {
            auto it = byValue.find(value);
            if (it == byValue.end()) {
                byValue.insert(value, name);
                order.append(value);
            } else {
                *it += u", "_s + name;
            }
        }
        for (const QString &value : order)
            found.candidates.append({value, byValue.value(value), TCandidateKind::Colour});
    } else {
        for (const auto &[name, value] : m_elements->NamedColours())
            found.candidates.append({name, value, TCandidateKind::Colour});
    }
}

// Without syntax data, and for unknown names, the answer is false, so openElement takes such an
// element to need an end tag.
bool TCodeCompleteEngine::isVoidElement(QStringView name) const
{
    if (!m_elements)
        return false;
    const TElementInfo *e = m_elements->FindElement(name);
    return e && e->EndTag == TEndTagRule::Forbidden;
}

// The innermost element left open in the text (in lower case): a stack of the start and end tags, skipping
// comments, declarations, server script and the content of script and style elements.
QString TCodeCompleteEngine::openElement(QStringView text) const
{
    // Holds the open elements from the outermost to the innermost: "<ul><li>a</li><li>" leaves ul
    // and li, so the result is "li".
    QStringList stack;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype lt = text.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n)
            break;
        const QStringView rest = text.mid(lt);
        if (rest.startsWith(u"<!--")) {
            const qsizetype e = text.indexOf(u"-->", lt + 4);
            i = e < 0 ? n : e + 3;
            continue;
        }
        if (rest.startsWith(u"<%")) {
            const qsizetype e = text.indexOf(u"%>", lt + 2);
            i = e < 0 ? n : e + 2;
            continue;
        }
        const bool closing = text[lt + 1] == u'/';
        qsizetype p = lt + (closing ? 2 : 1);
        const qsizetype nameStart = p;
        while (p < n && isNameChar(text[p]))
            ++p;
        const QStringView name = text.mid(nameStart, p - nameStart);
        // The end of the tag, past quoted values.
        QChar quote;
        bool selfClosed = false;
        while (p < n) {
            const QChar c = text[p];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                selfClosed = p > 0 && text[p - 1] == u'/';
                break;
            }
            ++p;
        }
        if (p >= n)
            break; // the tag being written
        i = p + 1;
        // Passes over things like <!DOCTYPE html>, where no name follows the "<". Since i has
        // already moved past the ">", the loop goes on after it.
        if (name.isEmpty() || !name[0].isLetter())
            continue;
        if (closing) {
            // An end tag closes its nearest match and everything opened after it: with div, p and
            // b open, "</p>" leaves div. One that matches nothing leaves the stack as it was.
            for (qsizetype k = stack.size() - 1; k >= 0; --k) {
                if (equalsIgnoringCase(stack[k], name)) {
                    stack.resize(k);
                    break;
                }
            }
            continue;
        }
        // An HTML element that breaks out of inline SVG or MathML closes the island.
        if (kv::foreign::InIsland(stack)) {
            // Gathered for font alone, because in HTML a font tag leaves foreign content only if
            // it has a color, face or size attribute.
            QStringList attributes;
            if (equalsIgnoringCase(name, u"font")) {
                static const QRegularExpression attribute(u"\\s([A-Za-z_:][-A-Za-z0-9_:.]*)"_s);
                const QString tagText = text.mid(nameStart, p - nameStart).toString();
                for (auto m = attribute.globalMatch(tagText); m.hasNext();)
                    attributes.append(m.next().captured(1).toLower());
            }
            if (kv::foreign::BreaksOut(name.toString().toLower(), attributes)) {
                // Drops SVG or MathML elements until the innermost one is outside the island, so
                // the new element gets the right parent.
                while (kv::foreign::InIsland(stack))
                    stack.removeLast();
            }
        }
        if (selfClosed || isVoidElement(name))
            continue;
        if (equalsIgnoringCase(name, u"script") || equalsIgnoringCase(name, u"style")) {
            const QString endTag = u"</"_s + name.toString();
            // The content may hold "<" that starts no tag, as in "a<b", so the scan jumps to the
            // end tag. The next round reads that tag in the normal way and pops the element pushed
            // below.
            const qsizetype e = text.indexOf(endTag, i, Qt::CaseInsensitive);
            if (e < 0) {
                // With no end tag the rest of the text is the element's content, so it is the
                // innermost open element and the scan is over.
                stack.append(name.toString().toLower());
                break;
            }
            i = e;
            stack.append(name.toString().toLower());
            continue;
        }
        stack.append(name.toString().toLower());
    }
    return stack.isEmpty() ? QString() : stack.last();
}

void TCodeCompleteEngine::analyseTag(QStringView text, qsizetype lt, Found &found) const
{
    const qsizetype end = text.size();
    const QStringView tag = text.mid(lt);
    if (tag.startsWith(u"<!") || tag.startsWith(u"<?") || tag.startsWith(u"<%"))
        return;
    if (tag.startsWith(u"</")) {
        const qsizetype ws = wordStart(text, end, isNameChar);
        // The name must start right after "</" and reach the caret; after a blank, as in "</div ",
        // nothing is offered.
        if (ws != lt + 2)
            return;
        found.context = TContext::EndTag;
        found.wordStart = ws;
        found.endChars = u">"_s;
        // Looks at the text before this tag, so the unfinished end tag plays no part. The one
        // candidate is the element that is due to be closed, offered even when the syntax manager
        // does not know it.
        const QString open = openElement(text.left(lt));
        if (!open.isEmpty()) {
            const TElementInfo *e = m_elements ? m_elements->FindElement(open) : nullptr;
            found.candidates.append({nameCase(open.toLower()), e ? e->Description : QString(), TCandidateKind::Element});
        }
        return;
    }

    qsizetype p = lt + 1;
    while (p < end && isNameChar(text[p]))
        ++p;
    // The name runs up to the caret, so it is still being written. A bare "<" comes here too, with
    // an empty word that matches everything.
    if (p == end) {
        found.context = TContext::ElementName;
        found.wordStart = lt + 1;
        found.endChars = u" >/"_s;
        addElements(found, openElement(text.left(lt)));
        return;
    }
    const QString element = text.mid(lt + 1, p - lt - 1).toString();
    // Attributes are looked for once a blank follows the name; "<br/" gives nothing.
    if (element.isEmpty() || !text[p].isSpace())
        return;

    // Walk the attributes written so far.
    enum class S { Between, Name, AfterName, AfterEquals, Quoted, Unquoted } state = S::Between;
    QStringList seen;
    qsizetype nameStart = p;
    qsizetype valueStart = p;
    QString current;
    QChar quote;
    for (; p < end; ++p) {
        const QChar c = text[p];
        switch (state) {
        case S::Between:
            if (isAttrChar(c)) {
                state = S::Name;
                nameStart = p;
            }
            break;
        case S::Name:
            if (c == u'=') {
                current = text.mid(nameStart, p - nameStart).toString();
                seen.append(current);
                state = S::AfterEquals;
            } else if (!isAttrChar(c)) {
                current = text.mid(nameStart, p - nameStart).toString();
                seen.append(current);
                // After a blank the name may still get its "=", as in "width = 5", so current is
                // kept for the value that may follow.
                state = c.isSpace() ? S::AfterName : S::Between;
            }
            break;
        case S::AfterName:
            if (c == u'=')
                state = S::AfterEquals;
            else if (isAttrChar(c)) {
                state = S::Name;
                nameStart = p;
            }
            break;
        case S::AfterEquals:
            if (c == u'"' || c == u'\'') {
                quote = c;
                state = S::Quoted;
                valueStart = p + 1;
            } else if (!c.isSpace()) {
                state = S::Unquoted;
                valueStart = p;
            }
            break;
        case S::Quoted:
            if (c == quote)
                state = S::Between;
            break;
        case S::Unquoted:
            // A blank alone ends an unquoted value, so the slashes of href=/a/b stay part of it.
            if (c.isSpace())
                state = S::Between;
            break;
        }
    }

    switch (state) {
    case S::Between:
    case S::AfterName:
    case S::Name: {
        // Outside a name nothing is typed yet and the word is empty at the caret. A name still
        // being written is not in seen, so it does not rule itself out below.
        const qsizetype ws = state == S::Name ? nameStart : end;
        found.context = TContext::AttributeName;
        found.wordStart = ws;
        found.endChars = u"= />"_s;
        const TElementInfo *e = m_elements ? m_elements->FindElement(element) : nullptr;
        if (!e)
            return;
        for (const TAttributeInfo *a : e->Attributes) {
            if (!m_elements->FindAttribute(*e, a->Name))
                continue; // not under the current filter
            if (!a->OfferedOn.isEmpty() &&
                std::none_of(a->OfferedOn.begin(), a->OfferedOn.end(), [&](const QString &n) { return equalsIgnoringCase(n, element); }))
                continue; // an event this element does not fire
            if (std::any_of(seen.begin(), seen.end(), [&](const QString &s) { return equalsIgnoringCase(s, a->Name); }))
                continue; // already written in this tag
            found.candidates.append({nameCase(a->Name), a->Description, TCandidateKind::Attribute});
        }
        return;
    }
    case S::AfterEquals:
        // No character of the value exists yet, so it starts at the caret.
        attributeValue(text, element, current, end, found);
        return;
    case S::Quoted:
    case S::Unquoted:
        attributeValue(text, element, current, valueStart, found);
        return;
    }
}

// Picks the completion for one attribute value that starts at valueStart. Style and "on…"
// attributes are settled by name before the syntax data is asked, so they work on unknown elements
// too.
void TCodeCompleteEngine::attributeValue(QStringView text, const QString &element, const QString &attribute,
                                         qsizetype valueStart, Found &found) const
{
    if (equalsIgnoringCase(attribute, u"style")) {
        analyseCssDeclarations(text, valueStart, found);
        return;
    }
    if (attribute.size() > 2 && attribute.startsWith(u"on", Qt::CaseInsensitive)) {
        analyseScript(text, valueStart, TScriptLanguage::JavaScript, found);
        return;
    }
    if (analyseEntity(text, valueStart, found))
        return;
    const TElementInfo *e = m_elements ? m_elements->FindElement(element) : nullptr;
    const TAttributeInfo *a = e ? m_elements->FindAttribute(*e, attribute) : nullptr;
    if (!a)
        return;
    // The whole value so far is the word to match and replace, not its last part, since values
    // such as "text/css" hold characters that would split a word.
    found.wordStart = valueStart;
    found.endChars = u"\"' >"_s;
    switch (a->Type) {
    case TValueType::Enum:
        found.context = TContext::AttributeValue;
        for (const QString &v : a->Values)
            found.candidates.append({v, a->Description, TCandidateKind::Value});
        break;
    case TValueType::Boolean:
        found.context = TContext::AttributeValue;
        // A boolean attribute takes its own name as its value, as in disabled="disabled".
        found.candidates.append({a->Name, a->Description, TCandidateKind::Value});
        break;
    case TValueType::Colour:
        found.context = TContext::AttributeValue;
        addColours(found);
        break;
    case TValueType::Url:
        // Left without candidates on purpose: Start lets this context through with an empty list.
        found.context = TContext::Url;
        break;
    case TValueType::Text:
        // The usual values (target, rel, type, http-equiv …); any other is allowed too.
        if (a->Values.isEmpty())
            break;
        found.context = TContext::AttributeValue;
        for (const QString &v : a->Values)
            found.candidates.append({v, a->Description, TCandidateKind::Value});
        break;
    case TValueType::Script:
        // Replaces the word start and end characters set above with those for scripts.
        analyseScript(text, valueStart, TScriptLanguage::JavaScript, found);
        break;
    default:
        break;
    }
}

// ----- CSS ---------------------------------------------------------------------------------------

void TCodeCompleteEngine::analyseCssSheet(QStringView text, qsizetype regionStart, Found &found) const
{
    const QStringView region = text.mid(regionStart);
    const qsizetype commentOpen = region.lastIndexOf(u"/*");
    if (commentOpen >= 0 && region.indexOf(u"*/", commentOpen + 2) < 0)
        return;
    const qsizetype open = region.lastIndexOf(u'{');
    const qsizetype close = region.lastIndexOf(u'}');
    // A "{" later than the last "}" puts the caret inside a block; otherwise a selector is being
    // written.
    if (open >= 0 && open > close) {
        analyseCssDeclarations(text, regionStart + open + 1, found);
        return;
    }
    // A selector: element names, unless a class, id or pseudo-class is being written.
    const qsizetype ws = wordStart(text, text.size(), [](QChar c) { return c.isLetterOrNumber() || c == u'-'; });
    if (ws < regionStart)
        return;
    // At the very start of the region there is no character of the style sheet before the word to
    // look at.
    if (ws > regionStart) {
        const QChar before = text[ws - 1];
        if (before == u'.' || before == u'#' || before == u':' || before == u'@' || before == u'[')
            return;
    }
    found.context = TContext::CssSelector;
    found.wordStart = ws;
    found.endChars = u" {,"_s;
    addElements(found);
}

// Handles both the inside of a rule block and the value of a style attribute, where regionStart is
// the first character of the value.
void TCodeCompleteEngine::analyseCssDeclarations(QStringView text, qsizetype regionStart, Found &found) const
{
    const qsizetype end = text.size();
    QStringView region = text.mid(regionStart);
    // With neither character present both searches give -1, and the + 1 brings the result back to
    // regionStart. In "color: red; ba" the ";" is at 10, so the declaration starts at 11.
    const qsizetype declStart = regionStart + std::max(region.lastIndexOf(u';'), region.lastIndexOf(u'{')) + 1;
    const QStringView decl = text.mid(declStart);
    const qsizetype colon = decl.indexOf(u':');
    if (colon < 0) {
        const qsizetype ws = wordStart(text, end, [](QChar c) { return c.isLetter() || c == u'-'; });
        // Only blanks may stand before the property name: in "foo ba" the second word gets no
        // suggestions.
        if (ws < declStart || !decl.left(ws - declStart).trimmed().isEmpty())
            return;
        found.context = TContext::CssProperty;
        found.wordStart = ws;
        found.endChars = u":"_s;
        if (m_elements)
            for (const TCssPropertyInfo *p : m_elements->CssProperties())
                found.candidates.append({p->Name, p->Description, TCandidateKind::Property});
        return;
    }
    const QStringView property = decl.left(colon).trimmed();
    const TCssPropertyInfo *p = m_elements ? m_elements->FindCssProperty(property) : nullptr;
    if (!p)
        return;
    // Just the last word of the value is completed, so "border: 1px so" looks for values that
    // begin with "so" and leaves "1px" alone.
    const qsizetype ws = wordStart(text, end, isCssWordChar);
    found.context = TContext::CssValue;
    found.wordStart = std::max(ws, declStart + colon + 1);
    found.endChars = u";} \""_s;
    for (const QString &v : p->Values)
        found.candidates.append({v, p->Description, TCandidateKind::Value});
    // Colours are added to the property's own keywords, not put in their place.
    if (takesColours(*p))
        addColours(found);
}

// ----- Scripts -----------------------------------------------------------------------------------

namespace {

// Whether the end of the text lies inside a string, a template or a comment of the script that
// starts at regionStart (JavaScript: quotes, `templates`, // and /* */; VBScript: "strings", ' and
// Rem comments).
bool inStringOrComment(QStringView text, qsizetype regionStart, TScriptLanguage language)
{
    // Reads the script from its start, because whether a quote opens or closes a string depends on
    // everything before it. Any state but Code at the end means no completion.
    enum class S { Code, Single, Double, Template, Line, Block } state = S::Code;
    const qsizetype end = text.size();
    const bool js = language == TScriptLanguage::JavaScript;
    for (qsizetype p = regionStart; p < end; ++p) {
        const QChar c = text[p];
        const QChar next = p + 1 < end ? text[p + 1] : QChar();
        switch (state) {
        case S::Code:
            if (c == u'"')
                state = S::Double;
            else if (js && c == u'\'')
                state = S::Single;
            else if (js && c == u'`')
                state = S::Template;
            else if (js && c == u'/' && next == u'/')
                state = S::Line, ++p;
            else if (js && c == u'/' && next == u'*')
                state = S::Block, ++p;
            else if (!js && c == u'\'')
                state = S::Line;
            else if (!js && (c == u'r' || c == u'R') && (p == regionStart || !text[p - 1].isLetterOrNumber()) &&
                     text.mid(p, 4).compare(u"rem ", Qt::CaseInsensitive) == 0)
                state = S::Line;
            break;
        case S::Single:
        case S::Double:
        case S::Template:
            // A backslash hides the next character in JavaScript alone; in VBScript "C:\" ends at
            // its second quote. A doubled VBScript quote closes the string and opens it again at
            // once, which leaves the state right.
            if (js && c == u'\\')
                ++p;
            else if ((state == S::Single && c == u'\'') || (state == S::Double && c == u'"') ||
                     (state == S::Template && c == u'`'))
                state = S::Code;
            else if (state != S::Template && (c == u'\n' || c == u'\r'))
                state = S::Code; // strings end at the line's end
            break;
        case S::Line:
            if (c == u'\n' || c == u'\r')
                state = S::Code;
            break;
        case S::Block:
            if (c == u'*' && next == u'/')
                state = S::Code, ++p;
            break;
        }
    }
    return state != S::Code;
}

} // namespace

// Offers the members of an object after a dot, and global objects and keywords elsewhere. Member
// access works by following declared types from a known object, without running or parsing the
// script.
void TCodeCompleteEngine::analyseScript(QStringView text, qsizetype regionStart, TScriptLanguage language,
                                        Found &found) const
{
    if (!m_scripts || inStringOrComment(text, regionStart, language))
        return;
    const qsizetype end = text.size();
    // The word may not reach back past the region, for instance into the tag or delimiter before
    // the script.
    const qsizetype ws = std::max(wordStart(text, end, isScriptChar), regionStart);
    found.wordStart = ws;
    found.endChars = u".(;=) "_s;
    // Applies to member names compared here; FindObject is given the language instead.
    const Qt::CaseSensitivity cs = language == TScriptLanguage::JavaScript ? Qt::CaseSensitive : Qt::CaseInsensitive;

    if (ws > regionStart && text[ws - 1] == u'.') {
        // The chain of names before the dot, read backwards; calls "(…)" are stepped over.
        QList<QStringView> chain;
        qsizetype p = ws - 1; // at the dot
        // Each round takes the name to the left of the dot at p and moves on to the dot before it,
        // if there is one. For document.getElementById("x"). the call's brackets are skipped
        // first, and the chain becomes document, getElementById.
        while (p > regionStart && text[p] == u'.') {
            qsizetype q = p;
            if (q - 1 >= regionStart && text[q - 1] == u')') {
                int depth = 0;
                do {
                    --q;
                    if (text[q] == u')')
                        ++depth;
                    else if (text[q] == u'(')
                        --depth;
                } while (depth > 0 && q > regionStart);
                // The region began before the matching "(" was found, so the call cannot be tied
                // to a name.
                if (depth != 0)
                    return;
            }
            const qsizetype nameStart = std::max(wordStart(text, q, isScriptChar), regionStart);
            // No name stands before the dot or the call, as in "a[0]." or "(x).", so the type is
            // unknown.
            if (nameStart == q)
                return;
            chain.prepend(text.mid(nameStart, q - nameStart));
            p = nameStart - 1;
            if (p < regionStart)
                break;
        }
        if (chain.isEmpty())
            return; // a dot with nothing before it
        // The first name must be an object the syntax manager knows; each later name is looked up
        // among the members of the one before and replaced by the object of its type.
        const TScriptObject *object = m_scripts->FindObject(language, chain.first());
        for (qsizetype i = 1; object && i < chain.size(); ++i) {
            const TScriptMember *member = nullptr;
            for (const TScriptMember &m : object->Members)
                if (QStringView(m.Name).compare(chain[i], cs) == 0) {
                    member = &m;
                    break;
                }
            // A missing member, or one with no type name, ends the walk with null and nothing is
            // offered.
            object = (member && !member->TypeName.isEmpty()) ? m_scripts->FindObject(language, member->TypeName) : nullptr;
        }
        if (!object)
            return;
        found.context = TContext::ScriptMember;
        for (const TScriptMember &m : object->Members)
            found.candidates.append({m.Name, m.Description, TCandidateKind::Member});
        return;
    }
    // Reached with an empty word too, in which case the filter in Start lets all objects and
    // keywords through.
    found.context = TContext::ScriptGlobal;
    for (const TScriptObject *o : m_scripts->GlobalObjects(language))
        found.candidates.append({o->Name, o->Description, TCandidateKind::Object});
    for (const QString &k : m_scripts->Keywords(language))
        found.candidates.append({k, QString(), TCandidateKind::Keyword});
}
