/*
 * Sits between a text buffer and its views: the lexer's callbacks, idle timer steps and view
 * queries all bring one shared incremental validation up to date, and the results go back to the
 * views as invalidated line ranges. Views then ask through their connection for style runs, built
 * from tokens, and marker runs, built from findings and known names. Token queries, property rows
 * and tooltips read the same lexer, the last two by finding the start tag around an offset.
 * Anything that changes how findings are judged resets the validation, and the next reader or idle
 * step walks again. The syntax and tag-colour managers are held as plain pointers and are not
 * owned here.
 */
#include "experts/languageexperts.h"

#include "experts/tokenkinds.h"

#include "core/idlework.h"

#include <QCoreApplication>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tokens;

namespace {
// A static inside the function is built on first call, so a factory can be installed from any
// static initializer. Until then it is an empty function, which GetCodeComplete tests for.
TCodeCompleteFactory &factory()
{
    static TCodeCompleteFactory f;
    return f;
}

bool isMarkup(TExpertLanguage l) { return l == TExpertLanguage::HTML || l == TExpertLanguage::ASP; }

// The completion engine's numbering of the languages.
int completionLanguage(TExpertLanguage l)
{
    switch (l) {
    case TExpertLanguage::HTML:
        return 0;
    case TExpertLanguage::CSS:
        return 1;
    case TExpertLanguage::JavaScript:
        return 2;
    case TExpertLanguage::ASP:
        return 3;
    // VBScript leaves the switch and answers 4, one past the numbers the header lists for the
    // engine.
    case TExpertLanguage::VBScript:
        break;
    }
    return 4;
}
} // namespace

// Experts that already made their engine keep it; the new factory serves those that have none yet.
void SetCodeCompleteFactory(TCodeCompleteFactory f) { factory() = std::move(f); }

// Nested in the expert so that it can reach the private m_colours. It owns neither pointer: the
// expert owns the connection, and the view has to stay alive until DisconnectView, because
// invalidateViews calls it through here.
class TLanguageExpert::TConnection : public ISyntaxColourConnection {
public:
    TConnection(TLanguageExpert *expert, ITextFormatter *view) : m_expert(expert), m_view(view) {}
    void RefreshView() override
    {
        if (m_view)
            m_view->InvalidateLines(0, -1);
    }
    QList<TStyleRun> LineStyles(qsizetype line) override { return m_expert->LineStyles(line); }
    QList<TStyleRun> LineMarkers(qsizetype line) override { return m_expert->LineMarkers(line); }
    QList<TStyleRun> LineStylesIn(qsizetype line, qsizetype from, qsizetype to) override
    {
        return m_expert->LineStyles(line, from, to);
    }
    QList<TStyleRun> LineMarkersIn(qsizetype line, qsizetype from, qsizetype to) override
    {
        return m_expert->LineMarkers(line, from, to);
    }
    IColourManager *GetColourManager() override { return &m_expert->m_colours; }
    ITextFormatter *View() const { return m_view; }

private:
    TLanguageExpert *m_expert;
    ITextFormatter *m_view;
};

TLanguageExpert::TLanguageExpert(TExpertLanguage language)
    : m_language(language), m_lexer(language), m_colours(language)
{
    // These callbacks hold a bare this pointer, so the destructor clears them before it detaches
    // the lexer.
    m_lexer.OnLinesChanged = [this](qsizetype first, qsizetype last) { followValidation(first, last, false); };
    m_lexer.OnTextEdited = [this](qsizetype start, qsizetype removed, qsizetype inserted, qint64 revision) {
        m_validation.Edited(start, removed, inserted, revision);
    };
    m_colours.OnApply = [this] { invalidateViews(0, -1); };
}

namespace {
// Segments an edit walks at once; what lies further is validated in idle steps.
constexpr qsizetype EditSegments = 16;
// Segments a line's markers may walk to reach it.
constexpr qsizetype PaintSegments = 4;
// The time an idle step walks for.
constexpr qint64 IdleStepMs = 6;
} // namespace

// Has two callers: the lexer after a change, with the lines it touched, and the idle timer, whose
// line arguments are replaced by what the step walked. Without validation the given range goes to
// the views unchanged, since token colours still have to be repainted.
void TLanguageExpert::followValidation(qsizetype first, qsizetype last, bool idleStep)
{
    TTextBuffer *buffer = m_lexer.Buffer();
    // Kept apart from a -1 that arises below, which is turned into the line count so that the
    // views only look again at their lines and are not laid out anew.
    const bool wholeAsked = !idleStep && first <= 0 && last < 0; // by the lexer: all of the view
    if (validating() && buffer) {
        const quint64 before = m_validation.RemoteSerial();
        // The text whose remote findings changed, [changedFrom, changedTo) (changedTo -1: anywhere).
        qsizetype changedFrom = -1, changedTo = -1;
        // Merges the changed ranges into one covering range: [100, 140) followed by [80, 120)
        // gives [80, 140). Once a change may be anywhere, the early return keeps it so, and a
        // later bounded range cannot narrow it.
        const auto noteRemote = [&] {
            if (m_validation.RemoteSerial() == before || (changedFrom >= 0 && changedTo < 0))
                return;
            const qsizetype from = m_validation.RemoteChangedFrom(), to = m_validation.RemoteChangedTo();
            if (from < 0 || to < 0) {
                changedFrom = 0;
                changedTo = -1;
            } else {
                changedTo = changedFrom < 0 ? to : std::max(changedTo, to);
                changedFrom = changedFrom < 0 ? from : std::min(changedFrom, from);
            }
        };
        if (idleStep) {
            // Read before the walk moves it, as the repaint has to start where the previous step
            // ended. The clamp keeps the line lookup inside the text.
            const qsizetype from = std::min(m_validation.ValidatedTo(), buffer->GetLength());
            // A step walks one segment at a time for a few milliseconds, so that the window answers
            // between steps and repaints what they changed in time.
            if (!m_validation.Complete())
                kv::RunIdleSlice(IdleStepMs, [&] {
                    // Aims for the end of the text but stops after one segment, so remote changes
                    // are noted segment by segment and the time limit can take effect between
                    // segments.
                    updateValidation(-1, 1);
                    noteRemote();
                    return m_validation.Complete();
                });
            first = buffer->GetLineFromOffset(from);
            const qsizetype to = m_validation.ValidatedTo();
            last = m_validation.Complete() || to >= buffer->GetLength() ? -1 : buffer->GetLineFromOffset(to);
        } else {
            // Asks for no particular place, so the 16-segment limit alone bounds the work done
            // while the user types.
            updateValidation(0, EditSegments);
            noteRemote();
        }
        if (!m_validation.Complete())
            scheduleIdleStep();
        // Missing end tags can come or go far above the edit (an end tag closes an element
        // opened there). Only markers change: the views look again at the lines they show, and
        // keep those whose colours are the same (the whole view would be laid out again).
        if (changedFrom >= 0 && changedTo < 0) {
            invalidateViews(0, buffer->GetLineCount());
            return;
        }
        // Both ends are clamped because the noted offsets may lie past the end of the present
        // text.
        if (changedFrom >= 0) {
            const qsizetype length = buffer->GetLength();
            invalidateViews(buffer->GetLineFromOffset(std::min(changedFrom, length)),
                            buffer->GetLineFromOffset(std::min(changedTo, length)));
        }
        if (!idleStep) {
            // The markers of the text walked again may have changed too.
            const qsizetype walkedFrom = std::min(m_validation.WalkedFrom(), buffer->GetLength());
            first = std::min(first, buffer->GetLineFromOffset(walkedFrom));
            if (last >= 0)
                last = m_validation.WalkedTo() < 0
                           ? -1
                           : std::max(last, buffer->GetLineFromOffset(std::min(m_validation.WalkedTo(), buffer->GetLength())));
        }
        if (last < 0 && !wholeAsked)
            last = buffer->GetLineCount();
    }
    invalidateViews(first, last);
}

// Calls made while a step is pending fall together into one step, because an active timer is left
// alone. Each step that does not finish the walk schedules the next through followValidation.
void TLanguageExpert::scheduleIdleStep()
{
    if (!QCoreApplication::instance())
        return; // no event loop: whoever reads the findings walks on
    if (!m_idle) {
        m_idle = std::make_unique<QTimer>();
        m_idle->setSingleShot(true);
        m_idle->setInterval(0);
        // If validation is off or the buffer is gone when the timer fires, 0 and -1 stand as they
        // are and the views are invalidated whole.
        m_idle->callOnTimeout([this] { followValidation(0, -1, true); });
    }
    if (!m_idle->isActive())
        m_idle->start();
}

// The order matters: the timer goes first and the callbacks are cleared next, so that detaching
// the buffer cannot call back into an expert being destroyed. The connections handed out by
// ConnectView end with the expert.
TLanguageExpert::~TLanguageExpert()
{
    m_idle.reset();
    m_lexer.OnLinesChanged = nullptr;
    m_lexer.OnTextEdited = nullptr;
    m_lexer.Attach(nullptr);
}

// Only forgets the earlier walk; the new one is made by whoever next calls updateValidation.
void TLanguageExpert::markStale() { m_validation.Reset(); }

// The one test for whether findings exist at all: syntax check on, an element manager set, and a
// language that is HTML or ASP.
bool TLanguageExpert::validating() const { return m_syntaxCheck && m_elements && isMarkup(m_language); }

void TLanguageExpert::invalidateViews(qsizetype first, qsizetype last)
{
    for (const auto &c : m_connections)
        if (c->View())
            c->View()->InvalidateLines(first, last);
}

// Setting the buffer already attached changes nothing, so its tokens, findings and completion
// engine survive. With another buffer, an engine pointer obtained earlier from GetCodeComplete
// becomes invalid.
void TLanguageExpert::SetTextBuffer(TTextBuffer *buffer)
{
    if (buffer == m_lexer.Buffer())
        return;
    m_complete.reset(); // its buffer goes
    m_lexer.Attach(buffer);
    markStale();
    invalidateViews(0, -1);
}

// Runs to the end of the text before it returns, without a segment limit, so no idle steps are
// needed afterwards. The argument has no effect.
void TLanguageExpert::Refresh(bool)
{
    m_lexer.EnsureAll();
    markStale(); // a whole-text validation when asked for
    updateValidation();
}

// The repaint is what starts the new walk, as painting calls LineMarkers; when the check goes off,
// the same repaint clears the markers.
void TLanguageExpert::EnableSyntaxCheck(bool enable)
{
    if (enable == m_syntaxCheck)
        return;
    m_syntaxCheck = enable;
    markStale();
    invalidateViews(0, -1);
}

// Earlier findings were judged by the former manager's elements, so none of them may be kept.
void TLanguageExpert::SetElementSyntaxManager(IElementSyntaxManager *manager)
{
    m_elements = manager;
    markStale();
}

// Tag colours affect styles only, so the findings stay valid and a repaint is enough.
void TLanguageExpert::SetTagColourManager(ITagColourManager *manager)
{
    m_tagColours = manager;
    invalidateViews(0, -1);
}

// True means that validation is on, not that the walk got as far as asked: a segment limit may
// have stopped it, and without a buffer nothing is walked. Callers that need to know look at
// Complete or ValidatedTo.
bool TLanguageExpert::updateValidation(qsizetype upTo, qsizetype maxSegments)
{
    if (!validating()) {
        m_validation.Reset();
        return false;
    }
    if (m_lexer.Buffer())
        m_validation.Update(m_lexer, *m_elements, upTo, maxSegments);
    return true;
}

// Uses the default limits, so it walks the whole remaining text at once, which can take long on a
// large document.
TValidation TLanguageExpert::Validation()
{
    return updateValidation() ? m_validation.Current(m_lexer) : TValidation();
}

// Throws for an offset outside the text, the offset just past the last character included. On a
// throw, start and length keep their former values.
int TLanguageExpert::GetToken(qsizetype offset, qsizetype &start, qsizetype &length)
{
    TTextBuffer *buffer = m_lexer.Buffer();
    if (!buffer || offset < 0 || offset >= buffer->GetLength())
        throw EExpertError(u"Offset %1 lies outside the text"_s.arg(offset));
    TToken token;
    if (!m_lexer.TokenAt(offset, token))
        throw EExpertError(u"No token at offset %1"_s.arg(offset));
    start = token.Start;
    length = token.Length;
    return token.Kind;
}

int TLanguageExpert::GetHTMLToken(qsizetype offset, qsizetype &start, qsizetype &length)
{
    const int kind = GetToken(offset, start, length);
    // Only names and values can turn into tkError; for other kinds the cost of a walk is saved.
    if (!validating() || !(kind == tkTagOpen || kind == tkEndTagOpen || kind == tkAttributeName ||
                           kind == tkAttributeValue || kind == tkColourValue))
        return kind;
    // The walk has to reach the end of the token first, or findings further on than the idle steps
    // have come would be missed.
    updateValidation(start + length);
    for (const TFinding &f : m_validation.FindingsIn(start, start + length))
        if (f.Class != TFindingClass::MissingAttribute)
            return tkError;
    return kind;
}

// Start values count from the start of the line. A run may begin before from, since a token
// reaching into the part is reported from its own beginning.
QList<TStyleRun> TLanguageExpert::LineStyles(qsizetype line, qsizetype from, qsizetype to)
{
    QList<TStyleRun> runs;
    TTextBuffer *buffer = m_lexer.Buffer();
    if (!buffer || line < 0 || line >= buffer->GetLineCount())
        return runs;
    const bool tagColours = m_tagColours && !m_tagColours->IsEmpty() && isMarkup(m_language);
    const qsizetype lineStart = buffer->GetLineStart(line);
    const qsizetype lineLength = buffer->GetLineLength(line);
    // Turns -1 and values past the line into its end: on a line of 80 characters, 200 becomes 80.
    if (to < 0 || to > lineLength)
        to = lineLength;
    // The tokens that reach into [from, to), copied: nothing below reads the lexer, but the list
    // is the lexer's own.
    const std::span<const TToken> part = m_lexer.LineTokens(line, from, std::max(to, from + 1));
    const TTokenList tokens(part.begin(), part.end());
    for (const TToken &t : tokens) {
        if (t.Start >= lineLength)
            break; // the line break
        // The end is exclusive, so a token covering [0, 4) is skipped when from is 4.
        if (t.Start + t.Length <= from)
            continue;
        int style = StyleOfKind(t.Kind);
        if (tagColours && (t.Kind == tkTagOpen || t.Kind == tkEndTagOpen)) {
            // Skips the "<" or "</" that the name token includes: "</div" has length 5, so 3
            // characters from position 2 give "div".
            const qsizetype skip = t.Kind == tkTagOpen ? 1 : 2;
            const QString name = buffer->GetText(lineStart + t.Start + skip, t.Length - skip);
            const QColor colour = m_tagColours->ColourOf(name);
            const QColor back = m_tagColours->BackgroundOf(name);
            if (colour.isValid() || back.isValid())
                style = m_colours.TagColourStyle(colour, back);
        }
        // A token may run on into the line break. One that starts at 70 with length 12 on a line
        // of 80 is cut to 10.
        const qint32 length = qint32(std::min<qsizetype>(t.Length, lineLength - t.Start));
        // Joins neighbours of equal style, so 0 to 4 and 4 to 5 become one run of length 5. A gap
        // or another style starts a new run.
        if (!runs.isEmpty() && runs.last().Style == style && runs.last().Start + runs.last().Length == t.Start)
            runs.last().Length += length;
        else
            runs.append(TStyleRun{t.Start, length, style});
    }
    return runs;
}

// Builds two lists in text order, invalid runs from the findings and valid ones from the known
// names, then merges them so that the answer stays in order and an invalid run displaces a name it
// overlaps.
QList<TStyleRun> TLanguageExpert::LineMarkers(qsizetype line, qsizetype from, qsizetype to)
{
    QList<TStyleRun> runs;
    TTextBuffer *buffer = m_lexer.Buffer();
    if (!validating() || !buffer || line < 0 || line >= buffer->GetLineCount())
        return runs;
    const qsizetype lineStart = buffer->GetLineStart(line);
    const qsizetype lineEnd = lineStart + (to < 0 ? buffer->GetLineLength(line) : std::min(to, buffer->GetLineLength(line)));
    // A line near where the walk stopped is walked to; one further on waits for the idle steps.
    if (m_validation.Complete() ||
        lineStart < m_validation.ValidatedTo() + PaintSegments * TIncrementalValidation::DefaultSegmentChars)
        updateValidation(lineEnd, PaintSegments);
    // Painting also keeps the idle walk going, so a new text is validated to its end without any
    // edit.
    if (!m_validation.Complete())
        scheduleIdleStep();
    // The idle step that reaches this line invalidates it, and the view then asks again.
    if (lineStart >= m_validation.ValidatedTo())
        return runs; // not validated yet
    // From a little before the part: a name or finding that begins there may reach into it.
    const qsizetype partStart = std::max(lineStart, lineStart + from - 1024);
    // With from at 5000 the search begins at 3976 in the line; with from at 300 it begins at the
    // line start.
    const QList<TFinding> findings = m_validation.FindingsIn(partStart, lineEnd);
    QList<TStyleRun> invalid;
    for (auto f = findings.begin(); f != findings.end(); ++f) {
        const qint32 start = qint32(f->Offset - lineStart);
        // Cuts a finding at the end of the part and keeps at least one character, so that one of
        // length zero still shows. At offset 95 with length 20 and an end of 100, 5 remain.
        const qint32 length = qint32(std::max<qsizetype>(1, std::min(f->Length, lineEnd - f->Offset)));
        // Of several findings with the same start only the first gives a run.
        if (!invalid.isEmpty() && invalid.last().Start == start)
            continue;
        invalid.append(TStyleRun{start, length, kv::markers::Invalid});
    }
    const QList<QPair<qsizetype, qsizetype>> names = m_validation.NamesIn(m_lexer, partStart, lineEnd);
    qsizetype k = 0;
    for (auto g = names.begin(); g != names.end(); ++g) {
        const qint32 start = qint32(g->first - lineStart);
        const qint32 length = qint32(std::max<qsizetype>(1, std::min(g->second, lineEnd - g->first)));
        // Invalid runs that end before this name go out first, which keeps the order. With an
        // invalid run at [10, 14) and names at 2, 10 and 20, each 4 long, the answer is valid 2,
        // invalid 10, valid 20.
        while (k < invalid.size() && invalid[k].Start + invalid[k].Length <= start)
            runs.append(invalid[k++]);
        if (k < invalid.size() && invalid[k].Start < start + length)
            continue; // invalid wins
        runs.append(TStyleRun{start, length, kv::markers::Valid});
    }
    // Invalid runs after the last name, or all of them when there are no names.
    while (k < invalid.size())
        runs.append(invalid[k++]);
    return runs;
}

// Each connection is allocated on its own, so the returned pointer stays valid when the vector
// grows. Connecting a view twice gives two connections, each to be disconnected.
ISyntaxColourConnection *TLanguageExpert::ConnectView(ITextFormatter *view)
{
    m_connections.push_back(std::make_unique<TConnection>(this, view));
    return m_connections.back().get();
}

// Destroys the connection; a pointer that is not in the list is ignored.
void TLanguageExpert::DisconnectView(ISyntaxColourConnection *connection)
{
    std::erase_if(m_connections, [connection](const auto &c) { return c.get() == connection; });
}

// A null answer is not remembered, so a factory or buffer set later still leads to an engine. The
// engine gets the managers that are set at the moment it is created.
ICodeComplete *TLanguageExpert::GetCodeComplete()
{
    if (!m_complete && factory() && m_lexer.Buffer())
        m_complete = factory()(m_lexer.Buffer(), completionLanguage(m_language), m_elements, m_scripts);
    return m_complete.get();
}

// Works in two passes over the tokens: backwards from the offset to the name that opens the tag,
// then forwards to collect attributes until the tag ends. Answers false when the offset lies in
// text, in an end tag or after the tag's close.
bool TLanguageExpert::tagAt(qsizetype offset, TagAt &tag)
{
    TTextBuffer *buffer = m_lexer.Buffer();
    if (!buffer || !isMarkup(m_language) || offset < 0 || offset > buffer->GetLength())
        return false;
    constexpr qsizetype MaxLines = 200; // a tag longer than this is not looked for
    const qsizetype line = buffer->GetLineFromOffset(offset);
    // Back to the "<name" that opens the tag holding the offset, a piece of a line at a time.
    qsizetype tagStart = -1;
    for (qsizetype l = line; l >= 0 && l > line - MaxLines && tagStart < 0; --l) {
        const qsizetype ls = buffer->GetLineStart(l);
        // On the offset's own line a token starting exactly at the offset still counts, hence the
        // 1; on earlier lines the 2 takes in a line break of up to two characters.
        qsizetype end = l == line ? offset - ls + 1 : buffer->GetLineLength(l) + 2; // tokens before this
        while (end > 0 && tagStart < 0) {
            // Reads at most 65536 characters at a time, so that a huge line is not copied as a
            // whole when the tag opens close by.
            const std::span<const TToken> piece = m_lexer.LineTokens(l, std::max<qsizetype>(0, end - 65536), end);
            if (piece.empty())
                break;
            const TTokenList tokens(piece.begin(), piece.end());
            for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
                const qsizetype s = ls + it->Start;
                // Skips tokens that the previous piece already covered or that begin after the
                // offset.
                if (it->Start >= end || s > offset)
                    continue;
                if (it->Kind == tkTagOpen) {
                    tagStart = s;
                    tag.Name = buffer->GetText(s + 1, it->Length - 1).toLower();
                    tag.NameOffset = s + 1;
                    break;
                }
                // A close counts only when it ends at or before the offset. In "<a>" offset 2, on
                // the ">", is still in the tag, while offset 3 is outside it.
                if ((it->Kind == tkTagClose && s + it->Length <= offset) || it->Kind == tkEndTagOpen || it->Kind == tkText)
                    return false;
            }
            // The next piece ends where this one's first token began; a token at position 0 ends
            // the work on this line.
            end = tokens.front().Start;
        }
    }
    if (tagStart < 0)
        return false;
    // Forward over its attributes.
    const qsizetype first = buffer->GetLineFromOffset(tagStart);
    // Points into the last entry of tag.Attributes and is cleared after each append, since
    // appending can move the entries. While it is null, value tokens are ignored.
    QString *value = nullptr;
    for (qsizetype l = first; l < buffer->GetLineCount() && l < first + MaxLines; ++l) {
        const qsizetype ls = buffer->GetLineStart(l);
        qsizetype pos = l == first ? tagStart - ls + 1 : 0; // tokens from here on
        for (;;) {
            const std::span<const TToken> piece = m_lexer.LineTokens(l, pos, pos + 65536);
            const TTokenList tokens(piece.begin(), piece.end());
            const qsizetype before = pos;
            for (const TToken &t : tokens) {
                const qsizetype s = ls + t.Start;
                // A token that began before the requested position was handled already, or is the
                // tag's own name.
                if (t.Start < before)
                    continue;
                pos = t.Start + t.Length;
                if (s <= tagStart)
                    continue;
                // Another tag beginning also ends this one, so a tag whose ">" is still untyped
                // gives the attributes written so far.
                if (t.Kind == tkTagClose || t.Kind == tkTagOpen || t.Kind == tkEndTagOpen)
                    return true;
                if (t.Kind == tkAttributeName) {
                    tag.Attributes.append({buffer->GetText(s, t.Length).toLower(), QString()});
                    tag.AttributeOffsets.append(s);
                    value = nullptr;
                } else if (t.Kind == tkEquals && !tag.Attributes.isEmpty()) {
                    // Value tokens are appended from here on, so a long value cut at multiples of
                    // 4096 characters, or interrupted by server script, comes out joined, without
                    // the script.
                    value = &tag.Attributes.last().second;
                } else if (value && (t.Kind == tkAttributeValue || t.Kind == tkColourValue)) {
                    *value += buffer->GetText(s, t.Length);
                }
            }
            // When every token of the piece began before pos, this moves past the last of them; if
            // pos still does not move, the line is finished.
            if (pos == before && !tokens.empty())
                pos = std::max(pos, qsizetype(tokens.back().Start) + tokens.back().Length);
            if (pos == before)
                break;
        }
    }
    // The end of the text or the line limit was reached before the tag closed; what was collected
    // is still answered.
    return true;
}

// Lists the attributes the element knows first, present or not, then the others written in the
// tag. The rows are emptied even when the answer is false, and only the start of the range is
// used.
bool TLanguageExpert::GetProperties(qsizetype start, qsizetype, QList<TPropertyRow> &rows)
{
    rows.clear();
    TagAt tag;
    if (!tagAt(start, tag))
        return false;
    const auto unquote = [](const QString &v) {
        // Strips one pair of equal quotes; a lone quote, or a value whose ends differ, stays as
        // written.
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            return v.mid(1, v.size() - 2);
        return v;
    };
    const TElementInfo *element = m_elements ? m_elements->FindElement(tag.Name) : nullptr;
    QStringList listed;
    if (element) {
        for (const TAttributeInfo *a : element->Attributes) {
            TPropertyRow row;
            row.Name = a->Name;
            row.Description = a->Description;
            row.Type = a->Type;
            row.Values = a->Values;
            // Names from the tag are in lower case and compared exactly, so a->Name has to be
            // lower case to match. When an attribute is written twice, the last value wins here.
            for (const auto &[name, value] : tag.Attributes)
                if (name == a->Name) {
                    row.Present = true;
                    row.Value = unquote(value);
                }
            rows.append(row);
            listed.append(a->Name);
        }
    }
    // Attributes written in the tag that the syntax does not know.
    for (const auto &[name, value] : tag.Attributes) {
        // Adding each name to the list also drops repeats, so for an attribute the syntax does not
        // know the first value is shown.
        if (listed.contains(name))
            continue;
        TPropertyRow row;
        row.Name = name;
        row.Value = unquote(value);
        row.Present = true;
        rows.append(row);
        listed.append(name);
    }
    return true;
}

// Needs the element manager but not the syntax check, so tooltips remain when checking is off.
// Whatever cannot be resolved gives an empty string.
QString TLanguageExpert::ToolTipAt(qsizetype offset)
{
    TTextBuffer *buffer = m_lexer.Buffer();
    if (!m_elements || !buffer || !isMarkup(m_language) || offset < 0 || offset >= buffer->GetLength())
        return QString();
    TToken token;
    if (!m_lexer.TokenAt(offset, token))
        return QString();
    if (token.Kind == tkTagOpen || token.Kind == tkEndTagOpen) {
        const qsizetype skip = token.Kind == tkTagOpen ? 1 : 2;
        const TElementInfo *e = m_elements->FindElement(buffer->GetText(token.Start + skip, token.Length - skip));
        return e ? e->Description : QString();
    }
    if (token.Kind == tkAttributeName) {
        // An attribute's description depends on its element, so the tag around it has to be found
        // first.
        TagAt tag;
        if (!tagAt(offset, tag))
            return QString();
        const TElementInfo *e = m_elements->FindElement(tag.Name);
        const TAttributeInfo *a = e ? m_elements->FindAttribute(*e, buffer->GetText(token.Start, token.Length)) : nullptr;
        return a ? a->Description : QString();
    }
    return QString();
}
