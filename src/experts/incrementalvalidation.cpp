#include "experts/incrementalvalidation.h"

#include <algorithm>

namespace {

// The tokens of a document from an offset on, read from the lexer a line at a time and copied only
// as far as the walk looks ahead (a minified page is one long line).
class TLexerTokens : public IMarkupTokens {
public:
    TLexerTokens(TDocumentLexer &lexer, qsizetype from) : m_lexer(lexer), m_buffer(*lexer.Buffer()), m_from(from)
    {
        m_nextLine = m_buffer.GetLineFromOffset(std::min(from, m_buffer.GetLength()));
    }
    bool Has(qsizetype i) override
    {
        while (i >= qsizetype(m_tokens.size())) {
            if (m_line && m_linePos < qsizetype(m_line->size())) {
                const qsizetype take = std::min(qsizetype(m_line->size()) - m_linePos,
                                                std::max<qsizetype>(64, i + 1 - qsizetype(m_tokens.size())));
                for (qsizetype k = 0; k < take; ++k) {
                    TToken t = (*m_line)[size_t(m_linePos + k)];
                    t.Start += qint32(m_lineStart);
                    m_tokens.push_back(t);
                }
                m_linePos += take;
                continue;
            }
            if (m_nextLine >= m_buffer.GetLineCount())
                return false;
            m_lineStart = m_buffer.GetLineStart(m_nextLine);
            m_line = &m_lexer.LineTokens(m_nextLine); // valid while only this walk reads the lexer
            ++m_nextLine;
            const qint32 skip = qint32(std::max<qsizetype>(0, m_from - m_lineStart));
            m_linePos = std::lower_bound(m_line->begin(), m_line->end(), skip,
                                         [](const TToken &t, qint32 value) { return t.Start < value; }) -
                        m_line->begin();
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
    const TTokenList *m_line = nullptr;
    qsizetype m_lineStart = 0;
    qsizetype m_linePos = 0;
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

} // namespace

void TIncrementalValidation::Reset()
{
    m_full = true;
    m_segments.clear();
    m_tail = TValidation();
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
    const qsizetype delta = inserted - removed;
    // Segments that began inside the replaced text are gone; the walk makes them again.
    std::erase_if(m_segments, [&](const Segment &s) { return s.Resume > start && s.Resume <= start + removed; });
    for (Segment &s : m_segments) {
        if (s.Resume > start)
            s.Resume += delta;
    }
    auto shiftAll = [&](TValidation &v) {
        for (TFinding &f : v.Findings)
            f.Offset = shifted(f.Offset, start, removed, delta);
    };
    for (Segment &s : m_segments) {
        for (TFinding &f : s.Remote)
            f.Offset = shifted(f.Offset, start, removed, delta);
        for (TOpenElement &e : s.Stack)
            e.Offset = shifted(e.Offset, start, removed, delta);
    }
    shiftAll(m_tail);
    if (m_dirtyStart < 0) {
        m_dirtyStart = start;
        m_dirtyEnd = start + inserted;
    } else {
        m_dirtyEnd = m_dirtyEnd >= start + removed ? m_dirtyEnd + delta : std::max(m_dirtyEnd, start);
        m_dirtyStart = std::min(m_dirtyStart, start);
        m_dirtyEnd = std::max(m_dirtyEnd, start + inserted);
    }
}

bool TIncrementalValidation::Update(TDocumentLexer &lexer, const IElementSyntaxManager &manager)
{
    TTextBuffer *buffer = lexer.Buffer();
    m_lastWalked = 0;
    if (!buffer)
        return false;
    if (&manager != m_manager || qint32(buffer->GetRevision()) != qint32(m_revision))
        m_full = true; // a new manager, or the text changed without telling us
    m_manager = &manager;
    if (!m_full && m_dirtyStart < 0)
        return false;

    std::vector<Segment> rest;
    QList<TOpenElement> stack;
    qsizetype resume = 0;
    if (m_full || m_segments.empty()) {
        m_segments.clear();
    } else {
        const qsizetype dirtyLine = buffer->GetLineFromOffset(std::min(m_dirtyStart, buffer->GetLength()));
        const qsizetype dirtyLineStart = buffer->GetLineStart(dirtyLine);
        // The last segment that begins before the edited line: the tag its predecessor read last
        // ended before it, on a line the edit did not touch.
        auto k = std::lower_bound(m_segments.begin(), m_segments.end(), dirtyLineStart,
                                  [](const Segment &s, qsizetype value) { return s.Resume < value; });
        if (k != m_segments.begin())
            --k;
        rest.assign(std::make_move_iterator(k + 1), std::make_move_iterator(m_segments.end()));
        stack = k->Stack;
        resume = k->Resume;
        m_segments.erase(k, m_segments.end());
    }
    const qsizetype dirtyEnd = m_full ? buffer->GetLength() + 1 : m_dirtyEnd;
    m_walkedFrom = resume;
    m_walkedTo = -1;
    size_t next = 0; // the first old segment not yet passed
    bool reachedEnd = true;
    for (;;) {
        const qsizetype line = buffer->GetLineFromOffset(std::min(resume, buffer->GetLength()));
        const quint32 state = lexer.LineState(line);
        while (next < rest.size() && rest[next].Resume < resume)
            ++next;
        if (next < rest.size() && rest[next].Resume == resume && buffer->GetLineStart(line) > dirtyEnd &&
            rest[next].LexState == state && rest[next].Stack == stack) {
            // In step with the old walk again: the rest of it holds.
            m_walkedTo = resume;
            m_segments.insert(m_segments.end(), std::make_move_iterator(rest.begin() + qsizetype(next)),
                              std::make_move_iterator(rest.end()));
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
        segment.LexState = state;
        segment.Stack = stack;
        TLexerTokens tokens(lexer, resume);
        const qsizetype stop = WalkMarkup(tokens, 0, limit, stack, segment.Found, manager);
        for (auto &n : segment.Found.ValidNames)
            n.first -= resume;
        QList<TFinding> local;
        for (TFinding &f : segment.Found.Findings) {
            if (f.Offset < resume) {
                segment.Remote.append(f);
            } else {
                f.Offset -= resume;
                local.append(f);
            }
        }
        segment.Found.Findings = local;
        m_segments.push_back(std::move(segment));
        ++m_lastWalked;
        if (!tokens.Has(stop))
            break; // the end of the text
        resume = tokens.At(stop).Start;
    }
    if (reachedEnd) {
        m_tail = TValidation();
        CloseOpenElements(stack, m_tail);
    }
    m_full = false;
    m_dirtyStart = m_dirtyEnd = -1;
    m_revision = buffer->GetRevision();
    rebuildFlat();
    return true;
}

void TIncrementalValidation::rebuildFlat()
{
    m_remote.clear();
    for (const Segment &s : m_segments)
        m_remote.append(s.Remote);
    m_remote.append(m_tail.Findings);
    std::stable_sort(m_remote.begin(), m_remote.end(),
                     [](const TFinding &a, const TFinding &b) { return a.Offset < b.Offset; });
}

QList<TFinding> TIncrementalValidation::FindingsIn(qsizetype from, qsizetype to) const
{
    QList<TFinding> found;
    auto s = std::upper_bound(m_segments.begin(), m_segments.end(), from,
                              [](qsizetype value, const Segment &x) { return value < x.Resume; });
    if (s != m_segments.begin())
        --s;
    for (; s != m_segments.end() && s->Resume < to; ++s)
        for (TFinding f : s->Found.Findings) {
            f.Offset += s->Resume;
            if (f.Offset >= from && f.Offset < to)
                found.append(f);
        }
    auto r = std::lower_bound(m_remote.begin(), m_remote.end(), from,
                              [](const TFinding &x, qsizetype value) { return x.Offset < value; });
    for (; r != m_remote.end() && r->Offset < to; ++r)
        found.append(*r);
    std::stable_sort(found.begin(), found.end(), [](const TFinding &a, const TFinding &b) { return a.Offset < b.Offset; });
    return found;
}

QList<QPair<qsizetype, qsizetype>> TIncrementalValidation::NamesIn(qsizetype from, qsizetype to) const
{
    QList<QPair<qsizetype, qsizetype>> names;
    // The segment the range begins in: the last one that begins at or before it.
    auto s = std::upper_bound(m_segments.begin(), m_segments.end(), from,
                              [](qsizetype value, const Segment &x) { return value < x.Resume; });
    if (s != m_segments.begin())
        --s;
    for (; s != m_segments.end() && s->Resume < to; ++s) {
        const auto &list = s->Found.ValidNames;
        auto n = std::lower_bound(list.begin(), list.end(), from - s->Resume,
                                  [](const QPair<qsizetype, qsizetype> &x, qsizetype value) { return x.first < value; });
        for (; n != list.end() && n->first + s->Resume < to; ++n)
            names.append({n->first + s->Resume, n->second});
    }
    return names;
}

TValidation TIncrementalValidation::Current() const
{
    // In the order of the walk, then by place, as ValidateMarkup gives them.
    TValidation v;
    for (const Segment &s : m_segments) {
        for (TFinding f : s.Found.Findings) {
            f.Offset += s.Resume;
            v.Findings.append(f);
        }
        v.Findings.append(s.Remote);
        for (const auto &n : s.Found.ValidNames)
            v.ValidNames.append({n.first + s.Resume, n.second});
    }
    v.Findings.append(m_tail.Findings);
    std::stable_sort(v.Findings.begin(), v.Findings.end(),
                     [](const TFinding &a, const TFinding &b) { return a.Offset < b.Offset; });
    return v;
}
