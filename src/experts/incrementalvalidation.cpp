#include "experts/incrementalvalidation.h"

#include "experts/tokenkinds.h"

#include <algorithm>
#include <limits>
#include <ranges>
#include <span>

using namespace kv::tokens;

namespace {

// How many characters of a line the walk reads from the lexer at a time.
constexpr qsizetype PieceChars = 8192;
// How far before an edit the tokens may have changed (the lexer looks a little past where it pauses).
constexpr qsizetype UntouchedMargin = 512;

// The tokens of a document from an offset on, read from the lexer a piece of a line at a time and
// copied only as far as the walk looks ahead (a minified page is one long line).
class TLexerTokens : public IMarkupTokens {
public:
    TLexerTokens(TDocumentLexer &lexer, qsizetype from) : m_lexer(lexer), m_buffer(*lexer.Buffer()), m_from(from)
    {
        m_nextLine = m_buffer.GetLineFromOffset(std::min(from, m_buffer.GetLength()));
    }
    bool Has(qsizetype i) override
    {
        while (i >= qsizetype(m_tokens.size())) {
            if (m_lineOpen) {
                // The next piece of the line: the tokens that begin at or after m_linePos.
                const std::span<const TToken> piece = m_lexer.LineTokens(m_line, m_linePos, m_linePos + PieceChars);
                const qsizetype before = m_linePos;
                for (TToken t : piece) {
                    if (t.Start < m_linePos)
                        continue;
                    m_linePos = t.Start + t.Length;
                    t.Start += qint32(m_lineStart);
                    m_tokens.push_back(t);
                }
                if (m_linePos == before && !piece.empty())
                    m_linePos = std::max(m_linePos, qsizetype(piece.back().Start) + piece.back().Length);
                if (m_linePos == before || m_linePos > m_lineLength)
                    m_lineOpen = false; // the end of the line, or its break taken
                continue;
            }
            if (m_nextLine >= m_buffer.GetLineCount())
                return false;
            m_line = m_nextLine++;
            m_lineStart = m_buffer.GetLineStart(m_line);
            m_lineLength = m_buffer.GetLineLength(m_line);
            m_linePos = std::max<qsizetype>(0, m_from - m_lineStart);
            m_lineOpen = true;
        }
        return true;
    }
    TToken At(qsizetype i) override { return m_tokens[size_t(i)]; }
    QString Text(const TToken &t) override { return m_buffer.GetText(t.Start, t.Length); }

private:
    TDocumentLexer &m_lexer;
    TTextBuffer &m_buffer;
    qsizetype m_from = 0;
    qsizetype m_nextLine = 0;
    qsizetype m_line = -1;
    bool m_lineOpen = false;
    qsizetype m_lineStart = 0;
    qsizetype m_lineLength = 0;
    qsizetype m_linePos = 0; // in the line: where the tokens not taken yet begin
    TTokenList m_tokens;
};

// Moves an offset for an edit; an offset inside the replaced characters becomes -1.
inline qsizetype shifted(qsizetype offset, qsizetype start, qsizetype removed, qsizetype delta)
{
    if (offset < start)
        return offset;
    if (offset >= start + removed)
        return offset + delta;
    return -1;
}

bool byOffset(const TFinding &a, const TFinding &b) { return a.Offset < b.Offset; }

} // namespace

void TIncrementalValidation::Reset()
{
    m_full = true;
    m_remoteDirty = true;
    m_segments.clear();
    m_stackEdits.clear();
    m_segments.shrink_to_fit();
    m_end.clear();
    m_endBlocks.clear();
    m_endGaps = false;
    m_remote.clear();
    ++m_remoteSerial;
    m_messages.clear();
    m_messageIndex.clear();
    m_continue = -1;
    m_continueStack.clear();
    m_validatedLength = 0;
    m_dirtyStart = m_dirtyEnd = -1;
}

quint32 TIncrementalValidation::messageIndex(const QString &message)
{
    auto it = m_messageIndex.constFind(message);
    if (it != m_messageIndex.constEnd())
        return it.value();
    const quint32 index = quint32(m_messages.size());
    m_messages.append(message);
    m_messageIndex.insert(message, index);
    return index;
}

TFinding TIncrementalValidation::expand(const Segment &s, const Found &f) const
{
    return TFinding{s.Resume + f.Offset, f.Length, f.Class, m_messages[f.Message]};
}

void TIncrementalValidation::catchUp(Segment &s) const
{
    const auto first = std::upper_bound(m_stackEdits.begin(), m_stackEdits.end(), s.StackSerial,
                                        [](quint64 serial, const StackEdit &e) { return serial < e.Serial; });
    for (auto e = first; e != m_stackEdits.end(); ++e)
        s.Stack.Shift(e->Start, e->Removed, e->Delta, e->Serial);
    s.StackSerial = m_editSerial;
}

void TIncrementalValidation::Edited(qsizetype start, qsizetype removed, qsizetype inserted, qint64 revision)
{
    if (m_full)
        return;
    if (qint32(m_revision) == qint32(revision)) {
        m_full = true; // an edit we have seen already: the notifications went out of step
        return;
    }
    m_revision = revision;
    ++m_editSerial;
    const qsizetype delta = inserted - removed;
    // First, so that it learns whether the edit removed any of its elements (the blocks it shares
    // with the segments are moved once, by the first stack that holds them).
    if (m_end.Shift(start, removed, delta, m_editSerial)) {
        m_endGaps = true;
        m_remoteDirty = true;
        ++m_remoteSerial;
    }
    // Segments that began inside the replaced text are gone; the walk makes them again.
    const auto byResume = [](qsizetype value, const Segment &s) { return value < s.Resume; };
    const auto goneFrom = std::upper_bound(m_segments.begin(), m_segments.end(), start, byResume);
    const auto goneTo = std::upper_bound(goneFrom, m_segments.end(), start + removed, byResume);
    for (auto it = goneFrom; it != goneTo; ++it)
        m_remoteDirty |= !it->Remote.isEmpty();
    m_segments.erase(goneFrom, goneTo);
    // The flat list moves with them; one that loses its place (at -1) is made again.
    for (TFinding &f : m_remote) {
        f.Offset = shifted(f.Offset, start, removed, delta);
        m_remoteDirty |= f.Offset < 0;
    }
    // A segment that begins at or before the edit holds nothing after it: its elements and its
    // remote findings lie before where it begins.
    const auto firstMoved = std::upper_bound(m_segments.begin(), m_segments.end(), start, byResume);
    for (auto it = firstMoved; it != m_segments.end(); ++it) {
        Segment &s = *it;
        s.Resume += delta;
        for (TFinding &f : s.Remote)
            f.Offset = shifted(f.Offset, start, removed, delta);
    }
    // Their stacks move when they are read (catchUp): moving the stacks of thousands of segments at
    // every keystroke in a big page would cost more than the rest of the edit.
    if (firstMoved != m_segments.end()) {
        m_stackEdits.push_back({m_editSerial, start, removed, delta});
        if (m_stackEdits.size() > 256) {
            for (Segment &s : m_segments)
                catchUp(s);
            m_stackEdits.clear();
        }
    }
    if (m_continue >= 0) {
        // Inside the replaced text: the walk goes again from before the edit anyway.
        m_continue = std::max(start, shifted(m_continue, start, removed, delta));
        m_continueStack.Shift(start, removed, delta, m_editSerial);
    }
    m_validatedLength += delta;
    if (m_dirtyStart < 0) {
        m_dirtyStart = start;
        m_dirtyEnd = start + inserted;
    } else {
        m_dirtyEnd = m_dirtyEnd >= start + removed ? m_dirtyEnd + delta : std::max(m_dirtyEnd, start);
        m_dirtyStart = std::min(m_dirtyStart, start);
        m_dirtyEnd = std::max(m_dirtyEnd, start + inserted);
    }
}

bool TIncrementalValidation::Update(TDocumentLexer &lexer, const IElementSyntaxManager &manager, qsizetype upTo,
                                    qsizetype maxSegments)
{
    TTextBuffer *buffer = lexer.Buffer();
    m_lastWalked = 0;
    m_remoteChangedFrom = m_remoteChangedTo = -1;
    if (!buffer)
        return false;
    if (&manager != m_manager || qint32(buffer->GetRevision()) != qint32(m_revision))
        Reset(); // a new manager, or the text changed without telling us
    m_manager = &manager;
    if (!m_full && m_continue >= 0 && m_dirtyStart > m_continue)
        m_dirtyStart = m_dirtyEnd = -1; // edits in text not validated yet
    if (!m_full && m_dirtyStart < 0 && (m_continue < 0 || (upTo >= 0 && m_continue >= upTo))) {
        if (m_remoteDirty)
            rebuildFlat();
        m_remoteDirty = false;
        return false;
    }

    const bool wasFull = m_full, hadContinue = m_continue >= 0;
    if (wasFull)
        remoteChanged(0, -1);
    // The old segments after the one the walk resumes from stay where they are, as the rest of the
    // old walk ([restFrom, end)); the walk's new segments take the place of those it passes
    // ([replaceFrom, restFrom + the passed ones)), so that an edit of a big page does not move thousands.
    std::vector<Segment> walked;
    size_t replaceFrom = m_segments.size(), restFrom = m_segments.size();
    TOpenStack stack;
    qsizetype resume = 0;
    if (m_full) {
        m_segments.clear();
        // Room for the segments of the whole text at once (a segment ends after so many characters
        // or lines, whichever comes first): the idle steps that walk a big page then never wait
        // for thousands of segments to be moved to more room.
        m_segments.reserve(size_t(buffer->GetLength() / m_segmentChars + buffer->GetLineCount() / m_segmentLines + 16));
        m_stackEdits.clear();
        m_end.clear();
        m_endBlocks.clear();
        m_messages.clear();
        m_messageIndex.clear();
        m_continue = -1;
        replaceFrom = restFrom = 0;
    } else if (m_dirtyStart < 0) {
        // Go on where the last walk stopped.
        resume = m_continue;
        stack = m_continueStack;
    } else if (!m_segments.empty()) {
        const qsizetype dirtyLine = buffer->GetLineFromOffset(std::min(m_dirtyStart, buffer->GetLength()));
        const qsizetype dirtyLineStart = buffer->GetLineStart(dirtyLine);
        // The last segment that begins before the edited line, or in a long line before the place
        // where the lexer paused last well before the edit: the tag its predecessor read last ended
        // before it, in tokens the edit did not touch.
        const qsizetype untouched =
            dirtyLineStart + lexer.StepBefore(dirtyLine, m_dirtyStart - dirtyLineStart - UntouchedMargin).Offset;
        auto k = std::lower_bound(m_segments.begin(), m_segments.end(), untouched,
                                  [](const Segment &s, qsizetype value) { return s.Resume < value; });
        if (k != m_segments.begin())
            --k;
        m_remoteDirty |= !k->Remote.isEmpty();
        catchUp(*k);
        stack = k->Stack;
        resume = k->Resume;
        replaceFrom = size_t(k - m_segments.begin());
        restFrom = replaceFrom + 1;
    } else {
        m_continue = -1;
    }
    const qsizetype dirtyEnd = m_full || m_dirtyStart < 0 ? buffer->GetLength() + 1 : m_dirtyEnd;
    m_walkedFrom = resume;
    m_walkedTo = -1;
    const std::span<Segment> rest(m_segments.data() + restFrom, m_segments.size() - restFrom);
    size_t next = 0; // the first old segment not yet passed
    bool reachedEnd = true;
    TValidation found;
    for (;;) {
        const qsizetype line = buffer->GetLineFromOffset(std::min(resume, buffer->GetLength()));
        const qsizetype lineStart = buffer->GetLineStart(line);
        // Where the lexer paused last before resume: the tokens from there on follow from its state
        // there and the text after it.
        const TLexPoint step = lexer.StepBefore(line, resume - lineStart);
        const qsizetype stepAt = lineStart + step.Offset;
        while (next < rest.size() && rest[next].Resume < resume)
            ++next;
        if (next < rest.size() && rest[next].Resume == resume && stepAt > dirtyEnd && rest[next].StepState == step.State &&
            rest[next].StepDistance == resume - stepAt && (catchUp(rest[next]), rest[next].Stack == stack)) {
            // In step with the old walk again: the rest of it holds (and so does where it stopped).
            m_walkedTo = resume;
            for (size_t r = 0; r < next; ++r)
                m_remoteDirty |= !rest[r].Remote.isEmpty();
            replaceSegments(replaceFrom, restFrom + next, walked);
            reachedEnd = false;
            break;
        }
        if (m_lastWalked > 0 && ((maxSegments >= 0 && m_lastWalked >= maxSegments) ||
                                 (upTo >= 0 && resume >= upTo && next >= rest.size()))) {
            // Far enough for now: the rest of the text is validated later.
            for (size_t r = next; r < rest.size(); ++r)
                m_remoteDirty |= !rest[r].Remote.isEmpty();
            m_continue = resume;
            m_continueStack = stack;
            replaceSegments(replaceFrom, m_segments.size(), walked);
            reachedEnd = false;
            break;
        }
        qsizetype limit = std::min(resume + m_segmentChars, line + m_segmentLines < buffer->GetLineCount()
                                                                ? buffer->GetLineStart(line + m_segmentLines)
                                                                : buffer->GetLength() + 1);
        if (next < rest.size() && rest[next].Resume > resume)
            limit = std::min(limit, rest[next].Resume); // meet the old segment where it began
        limit = std::max(limit, resume + 1);
        Segment segment;
        segment.Resume = resume;
        segment.StepDistance = resume - stepAt;
        segment.StepState = step.State;
        segment.Stack = stack;
        segment.StackSerial = m_editSerial;
        TLexerTokens tokens(lexer, resume);
        found.Findings.clear();
        found.ValidNames.clear();
        const qsizetype stop = WalkMarkup(tokens, 0, limit, stack, found, manager);
        for (const TFinding &f : found.Findings) {
            if (f.Offset < resume)
                segment.Remote.append(f);
            else
                segment.Findings.push_back(Found{qint32(f.Offset - resume), qint32(f.Length), messageIndex(f.Message), f.Class});
        }
        segment.Findings.shrink_to_fit();
        m_remoteDirty |= !segment.Remote.isEmpty();
        walked.push_back(std::move(segment));
        ++m_lastWalked;
        if (!tokens.Has(stop)) {
            replaceSegments(replaceFrom, m_segments.size(), walked);
            break; // the end of the text
        }
        resume = tokens.At(stop).Start;
    }
    if (reachedEnd) {
        // Kept as the stack holds them: a page nested thousands deep leaves as many, in blocks the
        // segments' stacks hold already.
        if (!(stack == m_end))
            remoteChanged(0, -1);
        m_end = std::move(stack);
        stack.clear();
        m_endBlocks = m_end.Blocks();
        m_endGaps = false;
        m_continue = -1;
        m_continueStack.clear();
        m_validatedLength = buffer->GetLength();
    }
    if (hadContinue != (m_continue >= 0))
        remoteChanged(0, -1); // the elements left open at the end are known now, or no longer
    m_remoteDirty |= wasFull || reachedEnd || hadContinue != (m_continue >= 0);
    m_full = false;
    m_dirtyStart = m_dirtyEnd = -1;
    m_revision = buffer->GetRevision();
    if (m_remoteDirty) // else the flat list moved with the edits and holds
        rebuildFlat();
    m_remoteDirty = false;
    return true;
}

void TIncrementalValidation::replaceSegments(size_t from, size_t to, std::vector<Segment> &walked)
{
    const size_t common = std::min(to - from, walked.size());
    std::move(walked.begin(), walked.begin() + qsizetype(common), m_segments.begin() + qsizetype(from));
    if (to - from > common)
        m_segments.erase(m_segments.begin() + qsizetype(from + common), m_segments.begin() + qsizetype(to));
    else
        m_segments.insert(m_segments.begin() + qsizetype(to), std::make_move_iterator(walked.begin() + qsizetype(common)),
                          std::make_move_iterator(walked.end()));
    walked.clear();
}

void TIncrementalValidation::rebuildFlat()
{
    QList<TFinding> near;
    for (const Segment &s : m_segments)
        near.append(s.Remote);
    std::stable_sort(near.begin(), near.end(), byOffset);
    const auto same = [](const TFinding &a, const TFinding &b) {
        return a.Offset == b.Offset && a.Class == b.Class && a.Length == b.Length;
    };
    // What the two lists do not have in common lies between their common beginning and end.
    const qsizetype common = std::min(near.size(), m_remote.size());
    qsizetype head = 0, tail = 0;
    while (head < common && same(near[head], m_remote[head]))
        ++head;
    while (tail < common - head && same(near[near.size() - 1 - tail], m_remote[m_remote.size() - 1 - tail]))
        ++tail;
    if (head < near.size() || head < m_remote.size()) {
        qsizetype from = -1, to = 0;
        for (const QList<TFinding> *list : {&near, &m_remote}) {
            for (qsizetype i = head; i < list->size() - tail; ++i) {
                const TFinding &f = (*list)[i];
                from = from < 0 ? f.Offset : std::min(from, f.Offset);
                to = std::max(to, f.Offset + std::max<qsizetype>(f.Length, 1));
            }
        }
        if (from >= 0)
            remoteChanged(from, to);
    }
    m_remote = std::move(near);
}

void TIncrementalValidation::remoteChanged(qsizetype from, qsizetype to)
{
    ++m_remoteSerial;
    if (m_remoteChangedTo < 0 && m_remoteChangedFrom >= 0)
        return; // anywhere already
    if (to < 0 || m_remoteChangedFrom < 0) {
        m_remoteChangedFrom = std::max<qsizetype>(0, from);
        m_remoteChangedTo = to;
        return;
    }
    m_remoteChangedFrom = std::min(m_remoteChangedFrom, from);
    m_remoteChangedTo = std::max(m_remoteChangedTo, to);
}

template <typename F>
void TIncrementalValidation::forEachEndFinding(qsizetype from, qsizetype to, F &&f) const
{
    auto block = m_endBlocks.begin();
    if (!m_endGaps) // in text order: the first block that ends at from or later
        block = std::partition_point(m_endBlocks.begin(), m_endBlocks.end(), [&](std::span<const TOpenElement> b) {
            return b.back().Offset < from;
        });
    for (; block != m_endBlocks.end(); ++block)
        for (const TOpenElement &e : *block) {
            if (e.Offset < from || !m_end.NeedsEndTag(e))
                continue;
            if (e.Offset >= to) {
                if (!m_endGaps)
                    return;
                continue;
            }
            const QString &name = m_end.NameOf(e);
            auto message = m_endMessages.constFind(name);
            if (message == m_endMessages.constEnd())
                message = m_endMessages.insert(name, MissingEndTagMessage(name));
            f(TFinding{e.Offset, m_end.LengthOf(e), TFindingClass::MissingEndTag, message.value()});
        }
}

QList<TFinding> TIncrementalValidation::RemoteFindings() const
{
    if (m_continue >= 0) // the elements left open are known only once the walk reached the end
        return m_remote;
    QList<TFinding> all;
    all.reserve(m_remote.size() + m_end.size());
    auto r = m_remote.begin();
    forEachEndFinding(0, std::numeric_limits<qsizetype>::max(), [&](const TFinding &f) {
        for (; r != m_remote.end() && r->Offset <= f.Offset; ++r)
            all.append(*r);
        all.append(f);
    });
    for (; r != m_remote.end(); ++r)
        all.append(*r);
    return all;
}

QList<TFinding> TIncrementalValidation::FindingsIn(qsizetype from, qsizetype to) const
{
    QList<TFinding> found;
    auto s = std::upper_bound(m_segments.begin(), m_segments.end(), from,
                              [](qsizetype value, const Segment &x) { return value < x.Resume; });
    if (s != m_segments.begin())
        --s;
    for (; s != m_segments.end() && s->Resume < to; ++s)
        for (const Found &f : s->Findings) {
            const qsizetype offset = s->Resume + f.Offset;
            if (offset >= from && offset < to)
                found.append(expand(*s, f));
        }
    auto r = std::lower_bound(m_remote.begin(), m_remote.end(), from,
                              [](const TFinding &x, qsizetype value) { return x.Offset < value; });
    for (; r != m_remote.end() && r->Offset < to; ++r)
        found.append(*r);
    if (m_continue < 0)
        forEachEndFinding(from, to, [&](const TFinding &f) { found.append(f); });
    std::stable_sort(found.begin(), found.end(), byOffset);
    return found;
}

QList<QPair<qsizetype, qsizetype>> TIncrementalValidation::NamesIn(TDocumentLexer &lexer, qsizetype from, qsizetype to) const
{
    QList<QPair<qsizetype, qsizetype>> names;
    TTextBuffer *buffer = lexer.Buffer();
    if (!buffer || m_full)
        return names;
    to = std::min({to, ValidatedTo(), buffer->GetLength()});
    if (from >= to)
        return names;
    // The names the walk did not take: unknown elements and end tags that close nothing.
    std::vector<qsizetype> refused;
    for (const TFinding &f : FindingsIn(from, to))
        if (f.Class == TFindingClass::UnknownElement || f.Class == TFindingClass::UnexpectedEndTag)
            refused.push_back(f.Offset);
    auto r = refused.begin();
    const qsizetype last = buffer->GetLineFromOffset(to - 1);
    for (qsizetype line = buffer->GetLineFromOffset(from); line <= last; ++line) {
        const qsizetype lineStart = buffer->GetLineStart(line);
        // From the first token that may hold a name beginning at from, a piece at a time (a long
        // line is read in part).
        qsizetype pos = std::max<qsizetype>(0, from - lineStart - 2);
        const qsizetype lineTo = to - lineStart;
        const qsizetype lineLength = buffer->GetLineLength(line);
        bool more = true;
        while (more && pos < lineTo && pos <= lineLength) {
            const std::span<const TToken> tokens = lexer.LineTokens(line, pos, std::min(lineTo, pos + 65536));
            const qsizetype before = pos;
            for (const TToken &t : tokens) {
                if (t.Start < before)
                    continue;
                pos = t.Start + t.Length;
                if (t.Kind != tkTagOpen && t.Kind != tkEndTagOpen)
                    continue;
                const qsizetype skip = t.Kind == tkTagOpen ? 1 : 2;
                const qsizetype offset = lineStart + t.Start + skip;
                if (offset < from)
                    continue;
                if (offset >= to) {
                    more = false;
                    break;
                }
                while (r != refused.end() && *r < offset)
                    ++r;
                if (r != refused.end() && *r == offset)
                    continue;
                names.append({offset, t.Length - skip});
            }
            if (pos == before && !tokens.empty())
                pos = std::max(pos, qsizetype(tokens.back().Start) + tokens.back().Length);
            if (pos == before)
                break;
        }
    }
    return names;
}

TValidation TIncrementalValidation::Current(TDocumentLexer &lexer) const
{
    // In the order of the walk, then by place, as ValidateMarkup gives them.
    TValidation v;
    for (const Segment &s : m_segments) {
        for (const Found &f : s.Findings)
            v.Findings.append(expand(s, f));
        v.Findings.append(s.Remote);
    }
    if (m_continue < 0)
        forEachEndFinding(0, std::numeric_limits<qsizetype>::max(), [&](const TFinding &f) { v.Findings.append(f); });
    std::stable_sort(v.Findings.begin(), v.Findings.end(), byOffset);
    if (lexer.Buffer())
        v.ValidNames = NamesIn(lexer, 0, lexer.Buffer()->GetLength());
    return v;
}
