#include "experts/documentlexer.h"

#include <algorithm>

TDocumentLexer::TDocumentLexer(TExpertLanguage language) : m_language(language) {}

TDocumentLexer::~TDocumentLexer() { Attach(nullptr); }

void TDocumentLexer::Attach(TTextBuffer *buffer)
{
    if (m_buffer)
        m_buffer->Unadvise(m_cookie);
    m_buffer = buffer;
    m_cookie = buffer ? buffer->Advise(this) : 0;
    reset();
}

void TDocumentLexer::reset()
{
    const qsizetype lines = m_buffer ? m_buffer->GetLineCount() : 1;
    m_states.assign(lines, 0);
    m_states.set(0, kv::lex::InitialState(m_language));
    m_validTo = 0;
    m_damageEnd = lines - 1; // nothing scanned yet: no stored state may be trusted
    m_seenRevision = m_buffer ? qint32(m_buffer->GetRevision()) : 0;
    m_cachedLine = -1;
    m_changedFrom = -1;
    m_linesMoved = false;
}

// A buffer filled without notifications (SetTextSilently) is noticed here, and read again.
void TDocumentLexer::checkInSync()
{
    if (m_buffer && (qint32(m_buffer->GetRevision()) != m_seenRevision || m_states.size() != m_buffer->GetLineCount()))
        reset();
}

bool TDocumentLexer::scanTo(qsizetype target, qsizetype maxLines)
{
    if (!m_buffer)
        return true;
    const qsizetype lines = m_states.size();
    target = std::min(target, lines - 1);
    const qsizetype length = m_buffer->GetLength();
    qsizetype scanned = 0;
    qsizetype want = 65536;
    while (m_validTo < target) {
        if (maxLines >= 0 && scanned >= maxLines)
            return false;
        // Read a chunk from the start of the first line to scan and walk the lines inside it.
        const qsizetype chunkStart = m_buffer->GetLineStart(m_validTo);
        const qsizetype toRead = std::min(want, length - chunkStart);
        if (qsizetype(m_chunk.size()) < toRead)
            m_chunk.resize(size_t(toRead));
        const qsizetype n = m_buffer->ReadText(chunkStart, toRead, m_chunk.data());
        const bool toEnd = chunkStart + n >= length;
        const char16_t *t = m_chunk.data();
        qsizetype pos = 0;
        bool progressed = false;
        while (m_validTo < target) {
            qsizetype end = pos;
            while (end < n && t[end] != u'\r' && t[end] != u'\n')
                ++end;
            // The line and its whole break must lie inside the chunk.
            if (end >= n || (t[end] == u'\r' && end + 1 >= n && !toEnd))
                break;
            const quint32 next = kv::lex::LexLine(m_language, m_states.at(m_validTo), t + pos, end - pos, nullptr);
            const qsizetype nextLine = m_validTo + 1;
            if (nextLine > m_damageEnd && m_states.at(nextLine) == next) {
                // Past the damage and in step with the old scan again: every later state holds.
                m_validTo = lines - 1;
                m_damageEnd = -1;
                return true;
            }
            m_states.set(nextLine, next);
            m_validTo = nextLine;
            // The state after this line changed: the stored state of the line after it no longer
            // follows from it, so it is damage until a scan passes it.
            m_damageEnd = std::max(m_damageEnd, nextLine);
            m_scanReach = std::max(m_scanReach, nextLine);
            progressed = true;
            pos = end + kv::lex::BreakLength(t, end, n);
            if (maxLines >= 0 && ++scanned >= maxLines)
                break;
        }
        if (!progressed)
            want *= 2; // one line longer than the chunk
        else
            want = 65536;
    }
    if (m_validTo >= lines - 1)
        m_damageEnd = -1;
    return true;
}

void TDocumentLexer::EnsureAll()
{
    checkInSync();
    scanTo(m_states.size() - 1, -1);
}

quint32 TDocumentLexer::LineState(qsizetype line)
{
    checkInSync();
    line = std::clamp<qsizetype>(line, 0, m_states.size() - 1);
    scanTo(line, -1);
    return m_states.at(line);
}

void TDocumentLexer::readLine(qsizetype line)
{
    const qsizetype start = m_buffer->GetLineStart(line);
    const qsizetype len = m_buffer->GetLineLength(line);
    // the line break too, to know its length
    m_line.resize(size_t(len + 2));
    const qsizetype n = m_buffer->ReadText(start, len + 2, m_line.data());
    m_line.resize(size_t(n));
}

const TTokenList &TDocumentLexer::LineTokens(qsizetype line)
{
    checkInSync();
    if (!m_buffer) {
        m_tokens.clear();
        return m_tokens;
    }
    if (line == m_cachedLine && m_cachedRevision == m_buffer->GetRevision())
        return m_tokens;
    const quint32 state = LineState(line);
    readLine(line);
    const qsizetype len = m_buffer->GetLineLength(line);
    m_tokens.clear();
    const quint32 end = kv::lex::LexLine(m_language, state, m_line.data(), len, &m_tokens);
    const qsizetype br = kv::lex::BreakLength(m_line.data(), len, qsizetype(m_line.size()));
    if (br > 0)
        m_tokens.push_back(TToken{qint32(len), qint32(br), kv::lex::LineBreakKind(m_language, end)});
    m_cachedLine = line;
    m_cachedRevision = m_buffer->GetRevision();
    return m_tokens;
}

bool TDocumentLexer::TokenAt(qsizetype offset, TToken &token)
{
    if (!m_buffer || offset < 0 || offset >= m_buffer->GetLength())
        return false;
    const qsizetype line = m_buffer->GetLineFromOffset(offset);
    const qsizetype lineStart = m_buffer->GetLineStart(line);
    const TTokenList &tokens = LineTokens(line);
    const qint32 rel = qint32(offset - lineStart);
    auto it = std::upper_bound(tokens.begin(), tokens.end(), rel,
                               [](qint32 value, const TToken &t) { return value < t.Start; });
    if (it == tokens.begin())
        return false;
    --it;
    if (rel >= it->Start + it->Length)
        return false;
    token = *it;
    token.Start += qint32(lineStart);
    return true;
}

TTokenList TDocumentLexer::AllTokens()
{
    TTokenList all;
    if (!m_buffer)
        return all;
    EnsureAll();
    const qsizetype lines = m_buffer->GetLineCount();
    for (qsizetype line = 0; line < lines; ++line) {
        const qsizetype start = m_buffer->GetLineStart(line);
        for (TToken t : LineTokens(line)) {
            t.Start += qint32(start);
            all.push_back(t);
        }
    }
    return all;
}

// ----- Buffer notifications ----------------------------------------------------------------------

qint32 TDocumentLexer::Notify15(qint32 start, qint32, qint32 inserted)
{
    m_pendingStart = start;
    m_pendingInserted = inserted;
    return kv::S_OK;
}

qint32 TDocumentLexer::Notify16(qint32 firstLine, qint32 lineDelta)
{
    if (!m_buffer)
        return kv::S_OK;
    if (m_states.size() + lineDelta != m_buffer->GetLineCount()) {
        reset(); // the buffer changed behind our back before this edit
        m_changedFrom = 0;
        m_linesMoved = true;
        return kv::S_OK;
    }
    // The line before too: a line break may have joined or split across the edit's start.
    const qsizetype first = std::max<qsizetype>(0, qsizetype(firstLine) - 1);
    if (lineDelta > 0)
        m_states.insert(firstLine + 1, lineDelta, 0);
    else if (lineDelta < 0)
        m_states.erase(firstLine + 1, -lineDelta);
    const qsizetype lines = m_states.size();
    const qsizetype lastChanged =
        std::min(lines - 1, m_buffer->GetLineFromOffset(std::min(m_pendingStart + m_pendingInserted, m_buffer->GetLength())) + 1);
    if (m_damageEnd >= 0 && m_damageEnd > firstLine)
        m_damageEnd = std::max<qsizetype>(firstLine, m_damageEnd + lineDelta);
    m_damageEnd = std::min(lines - 1, std::max(m_damageEnd, lastChanged));
    m_validTo = std::min(m_validTo, first);
    m_changedFrom = m_changedFrom < 0 ? first : std::min(m_changedFrom, first);
    if (lineDelta != 0)
        m_linesMoved = true;
    m_cachedLine = -1;
    return kv::S_OK;
}

qint32 TDocumentLexer::Notify17(qint32 start, qint32 removed, qint32 inserted, qint32 revision)
{
    m_seenRevision = revision;
    if (OnTextEdited)
        OnTextEdited(start, removed, inserted, revision);
    if (OnTextChanged)
        OnTextChanged();
    return kv::S_OK;
}

qint32 TDocumentLexer::Notify18()
{
    if (!m_buffer || m_changedFrom < 0)
        return kv::S_OK;
    const qsizetype from = m_changedFrom;
    const bool moved = m_linesMoved;
    m_changedFrom = -1;
    m_linesMoved = false;
    const qsizetype damageEnd = m_damageEnd;
    m_scanReach = -1;
    const bool synced = scanTo(m_states.size() - 1, std::max<qsizetype>(0, damageEnd - m_validTo) + m_eagerBudget);
    if (OnLinesChanged) {
        if (moved || !synced || m_damageEnd >= 0)
            OnLinesChanged(from, -1);
        else
            OnLinesChanged(from, std::max({damageEnd, from, m_scanReach}));
    }
    return kv::S_OK;
}

qint32 TDocumentLexer::Notify20()
{
    reset();
    if (OnTextChanged)
        OnTextChanged();
    if (OnLinesChanged)
        OnLinesChanged(0, -1);
    return kv::S_OK;
}
