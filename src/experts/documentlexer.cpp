/*
 * Keeps the start state of the lines of a watched buffer and turns lines, or pieces of long lines,
 * into tokens on request. Queries first compare the buffer's revision and line count with what was
 * last seen, then scan forward only as far as the line they need. An edit arrives as a run of
 * notifications: the pause points are trimmed, the edit's place is noted, the state table is
 * shifted and marked as damaged, and the closing notification re-scans within a budget and reports
 * the lines to repaint. The scans, the token caches and the pause points share the member buffers,
 * so a returned reference or span lasts only until the next call.
 */
#include "experts/documentlexer.h"

#include <algorithm>
#include <climits>

TDocumentLexer::TDocumentLexer(TExpertLanguage language) : m_language(language) {}

// Detaching withdraws the registration, so the buffer does not go on notifying a destroyed
// listener.
TDocumentLexer::~TDocumentLexer() { Attach(nullptr); }

void TDocumentLexer::Attach(TTextBuffer *buffer)
{
    // The cookie belongs to the old buffer, so it is handed back before m_buffer and m_cookie are
    // overwritten.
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
    m_long = LongLine();
    m_pieceLine = -1;
}

// A buffer filled without notifications (SetTextSilently) is noticed here, and read again.
void TDocumentLexer::checkInSync()
{
    if (m_buffer && (qint32(m_buffer->GetRevision()) != m_seenRevision || m_states.size() != m_buffer->GetLineCount()))
        reset();
}

// A negative maxLines means no limit. With a limit the scan may stop early and answer false;
// m_validTo and m_damageEnd then hold its progress, and a later call goes on from there.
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
        // No further than the end of the line asked for and one character after its break (a CR
        // may be followed by its LF): a scan a line at a time reads each line once.
        const qsizetype targetEnd = target + 1 < lines ? m_buffer->GetLineStart(target + 1) + 1 : length;
        // The smallest of three limits wins: the chunk size, the rest of the text, and the end of
        // the line asked for. With a chunk starting at 1000 and the line after the target starting
        // at 1080, targetEnd is 1081 and 81 characters are read.
        const qsizetype toRead = std::min({want, length - chunkStart, std::max<qsizetype>(1, targetEnd - chunkStart)});
        if (qsizetype(m_chunk.size()) < toRead)
            m_chunk.resize(size_t(toRead));
        const qsizetype n = m_buffer->ReadText(chunkStart, toRead, m_chunk.data());
        const bool toEnd = chunkStart + n >= length;
        const char16_t *t = m_chunk.data();
        qsizetype pos = 0;
        bool progressed = false;
        while (m_validTo < target) {
            qsizetype end = pos;
            // A line ends at a CR or LF; reaching n means that the chunk ended first.
            while (end < n && t[end] != u'\r' && t[end] != u'\n')
                ++end;
            // The line and its whole break must lie inside the chunk; a long line that does not fit
            // is lexed in pieces.
            const bool whole = end < n && !(t[end] == u'\r' && end + 1 >= n && !toEnd);
            // After some progress a cut-off line is simply read again at the start of the next
            // chunk. If it is the first line of the chunk, a language that lexes in pieces goes on
            // to longLineEnd, while the others leave the loop and get a larger chunk.
            if (!whole && (progressed || !kv::lex::LexesInPieces(m_language)))
                break;
            quint32 next = 0;
            qsizetype after = 0; // the start of the next line, in the chunk when it is whole
            if (whole) {
                // No token list is passed, because a scan needs only the state in which the next
                // line starts.
                next = kv::lex::LexLine(m_language, m_states.at(m_validTo), t + pos, end - pos, nullptr);
                after = end + kv::lex::BreakLength(t, end, n);
            } else {
                next = longLineEnd(m_validTo, m_states.at(m_validTo));
            }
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
            if (maxLines >= 0 && ++scanned >= maxLines)
                break;
            // The long line was read through m_piece, so its end has no position in this chunk,
            // and the next line needs a fresh read.
            if (!whole)
                break; // read on from the next line
            pos = after;
        }
        // The chunk doubles from 65536 to 131072 and so on until the line fits with its break. A
        // line scanned here lies before the target, so it does have a break to find.
        if (!progressed)
            want *= 2; // one line longer than the chunk
        else
            want = 65536;
    }
    if (m_chunk.size() > 65536)
        std::u16string().swap(m_chunk); // a long line of a language lexed whole: not kept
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

void TDocumentLexer::readLine(qsizetype line, qsizetype len)
{
    const qsizetype start = m_buffer->GetLineStart(line);
    // the line break too, to know its length
    m_line.resize(size_t(len + 2));
    // Two extra characters cover a CR LF pair. At the end of the text fewer arrive, and the resize
    // to n keeps BreakLength from looking at characters that were not read.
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
    const qsizetype len = m_buffer->GetLineLength(line);
    // Asking for the range from 0 to the end leaves the complete list in m_pieceTokens, since a
    // kept piece is reused only when it covers the whole range asked for.
    if (kv::lex::LexesInPieces(m_language) && len > m_longLine && line >= 0 && line < m_buffer->GetLineCount()) {
        LineTokens(line, 0, -1);
        return m_pieceTokens;
    }
    return shortLineTokens(line, len);
}

const TTokenList &TDocumentLexer::shortLineTokens(qsizetype line, qsizetype len)
{
    const quint32 state = LineState(line);
    readLine(line, len);
    m_tokens.clear();
    const quint32 end = kv::lex::LexLine(m_language, state, m_line.data(), len, &m_tokens);
    const qsizetype br = kv::lex::BreakLength(m_line.data(), len, qsizetype(m_line.size()));
    // The break becomes a token of its own behind the text: a line of 5 characters ending in CR LF
    // gets one with start 5 and length 2. A last line without a break gets none.
    if (br > 0)
        m_tokens.push_back(TToken{qint32(len), qint32(br), kv::lex::LineBreakKind(m_language, end)});
    m_cachedLine = line;
    m_cachedRevision = m_buffer->GetRevision();
    return m_tokens;
}

// ----- Long lines in pieces ----------------------------------------------------------------------

namespace {
// How far back from an edit a pause point is no longer trusted: a step of the lexer looks a little
// past the place where it stops (well within this).
constexpr qsizetype PointLookAhead = 512;
} // namespace

qsizetype TDocumentLexer::readPiece(qsizetype lineStart, qsizetype from, qsizetype count)
{
    if (qsizetype(m_piece.size()) < count)
        m_piece.resize(size_t(count));
    return m_buffer->ReadText(lineStart + from, count, m_piece.data());
}

void TDocumentLexer::pointsOf(qsizetype line, quint32 state)
{
    // The points hold only for the same line entered in the same state. If an edit further up
    // changes that state, the states stored in the points no longer apply and the scan of the line
    // starts over.
    if (m_long.Line == line && m_long.StartState == state)
        return;
    m_long = LongLine();
    m_long.Line = line;
    m_long.StartState = state;
}

// Resumes at the last point noted, or at the line start when there is none, so a stretch already
// covered is not lexed again.
void TDocumentLexer::advancePoints(qsizetype target)
{
    const qsizetype lineStart = m_buffer->GetLineStart(m_long.Line);
    const qsizetype length = m_buffer->GetLineLength(m_long.Line);
    qsizetype want = m_pieceChars;
    while (!m_long.Complete) {
        const TLexPoint from = m_long.Points.empty() ? TLexPoint{0, m_long.StartState} : m_long.Points.back();
        if (from.Offset >= target)
            break;
        const qsizetype count = std::min(want, length - from.Offset);
        const bool toEnd = from.Offset + count >= length;
        readPiece(lineStart, from.Offset, count);
        const TLexPoint reached = kv::lex::LexPiece(m_language, from, m_piece.data(), count, toEnd, target, nullptr,
                                                    &m_long.Points, m_pointSpacing);
        // Complete is set only when the lexer has consumed the line to its end; the end state is
        // kept with it, so asking again costs no scan.
        if (toEnd && reached.Offset >= length) {
            m_long.Complete = true;
            m_long.EndState = reached.State;
        } else if (reached.Offset == from.Offset) {
            want *= 2; // a step longer than the piece
        } else {
            // LexPiece may already have noted the place where it stopped. Adding it only when it
            // lies further on keeps the offsets strictly rising, which the binary search in
            // pointBefore relies on.
            if (m_long.Points.empty() || m_long.Points.back().Offset < reached.Offset)
                m_long.Points.push_back(reached);
            want = m_pieceChars;
        }
    }
    if (m_piece.size() > size_t(4 * m_pieceChars))
        std::u16string().swap(m_piece); // a long step: not kept
}

TLexPoint TDocumentLexer::pointBefore(qsizetype offset)
{
    // New points are noted only when the offset is at least one spacing past the last one. With a
    // spacing of 4096 and the last point at 8192, offset 9000 starts from 8192 as it is, while
    // 12288 makes the scan go on.
    if (!m_long.Complete && (m_long.Points.empty() || m_long.Points.back().Offset + m_pointSpacing <= offset))
        advancePoints(offset);
    auto it = std::upper_bound(m_long.Points.begin(), m_long.Points.end(), offset,
                               [](qsizetype value, const TLexPoint &p) { return value < p.Offset; });
    return it == m_long.Points.begin() ? TLexPoint{0, m_long.StartState} : *(it - 1);
}

quint32 TDocumentLexer::longLineEnd(qsizetype line, quint32 state)
{
    pointsOf(line, state);
    // No offset in the line reaches length + 1, so the scan cannot stop early and runs until the
    // line is complete and EndState is set.
    advancePoints(m_buffer->GetLineLength(line) + 1);
    return m_long.EndState;
}

std::span<const TToken> TDocumentLexer::LineTokens(qsizetype line, qsizetype from, qsizetype to)
{
    checkInSync();
    if (!m_buffer || line < 0 || line >= m_buffer->GetLineCount())
        return {};
    if (to < 0)
        to = INT_MAX;
    // The clamps leave a range of at least one character that fits the 32-bit token starts, even
    // if the caller passes an empty or reversed one.
    from = std::clamp<qsizetype>(from, 0, INT_MAX - 1);
    to = std::clamp<qsizetype>(to, from + 1, INT_MAX);
    const auto inRange = [from, to](const TTokenList &tokens) {
        // The token before the first one starting after from is included if it reaches past from.
        // For tokens at 0, 5 and 8 with lengths 5, 3 and 4, the range 6 to 9 yields those at 5 and
        // 8.
        auto first = std::upper_bound(tokens.begin(), tokens.end(), qint32(from),
                                      [](qint32 value, const TToken &t) { return value < t.Start; });
        if (first != tokens.begin() && (first - 1)->Start + (first - 1)->Length > from)
            --first;
        auto last = std::lower_bound(first, tokens.end(), qint32(to),
                                     [](const TToken &t, qint32 value) { return t.Start < value; });
        return std::span<const TToken>(tokens.data() + (first - tokens.begin()), size_t(last - first));
    };
    const qint64 revision = m_buffer->GetRevision();
    if (line == m_cachedLine && revision == m_cachedRevision)
        return inRange(m_tokens);
    if (line == m_pieceLine && revision == m_pieceRevision && from >= m_pieceFrom && to <= m_pieceTo)
        return inRange(m_pieceTokens);
    const qsizetype length = m_buffer->GetLineLength(line);
    if (!kv::lex::LexesInPieces(m_language) || length <= m_longLine)
        return inRange(shortLineTokens(line, length));
    from = std::min(from, length + 2);

    // LineState has to run first: its scan may pass other long lines and put their points into
    // m_long. Only then does pointsOf select this line.
    pointsOf(line, LineState(line));
    TLexPoint at = pointBefore(std::min(from, length));
    const qsizetype lineStart = m_buffer->GetLineStart(line);
    // A little past what was asked: the validation walk reads on from there.
    const qsizetype stopAt = std::max(to, from + m_pieceChars / 4);
    m_pieceTokens.clear();
    m_pieceFrom = at.Offset;
    qsizetype want = std::max(m_pieceChars, stopAt - at.Offset + PointLookAhead);
    // From the last pause point on, the pause points are noted on the way (reading on through the
    // line, the next piece needs no scan of its own).
    const bool extend = !m_long.Complete && (m_long.Points.empty() || at.Offset >= m_long.Points.back().Offset);
    for (;;) {
        const qsizetype count = std::min(want, length - at.Offset);
        const bool toEnd = at.Offset + count >= length;
        readPiece(lineStart, at.Offset, count);
        const TLexPoint reached = kv::lex::LexPiece(m_language, at, m_piece.data(), count, toEnd, stopAt, &m_pieceTokens,
                                                    extend ? &m_long.Points : nullptr, m_pointSpacing);
        if (toEnd && reached.Offset >= length) {
            if (extend) {
                m_long.Complete = true;
                m_long.EndState = reached.State;
            }
            // The line end: its break too.
            char16_t br[2];
            const qsizetype n = m_buffer->ReadText(lineStart + length, 2, br);
            const qsizetype breakLength = kv::lex::BreakLength(br, 0, n);
            if (breakLength > 0)
                m_pieceTokens.push_back(TToken{qint32(length), qint32(breakLength), kv::lex::LineBreakKind(m_language, reached.State)});
            // The piece now covers all up to the line end and its break, so later requests with an
            // open end also match it.
            m_pieceTo = INT_MAX;
            break;
        }
        // The lexer stops between steps, possibly past stopAt. The tokens are complete up to the
        // place reached, so that is the end recorded for reuse.
        if (reached.Offset >= stopAt) {
            m_pieceTo = reached.Offset;
            break;
        }
        if (reached.Offset == at.Offset)
            want *= 2; // a step longer than the piece
        else
            at = reached;
    }
    if (m_piece.size() > size_t(4 * m_pieceChars))
        std::u16string().swap(m_piece);
    m_pieceLine = line;
    m_pieceRevision = revision;
    return inRange(m_pieceTokens);
}

TLexPoint TDocumentLexer::StepBefore(qsizetype line, qsizetype offset)
{
    checkInSync();
    if (!m_buffer)
        return TLexPoint{0, kv::lex::InitialState(m_language)};
    line = std::clamp<qsizetype>(line, 0, m_buffer->GetLineCount() - 1);
    const quint32 state = LineState(line);
    const qsizetype length = m_buffer->GetLineLength(line);
    if (!kv::lex::LexesInPieces(m_language) || length <= m_longLine || offset <= 0)
        return TLexPoint{0, state};
    offset = std::min(offset, length);
    pointsOf(line, state);
    TLexPoint at = pointBefore(offset);
    const qsizetype lineStart = m_buffer->GetLineStart(line);
    qsizetype want = std::max(m_pieceChars, offset - at.Offset + PointLookAhead);
    for (;;) {
        if (at.Offset == offset)
            return at;
        const qsizetype count = std::min(want, length - at.Offset);
        const bool toEnd = at.Offset + count >= length;
        readPiece(lineStart, at.Offset, count);
        TLexPoint before;
        const TLexPoint reached = kv::lex::LexPiece(m_language, at, m_piece.data(), count, toEnd, offset, nullptr,
                                                    nullptr, 0, &before);
        // If a step ends exactly at the offset, that place is the answer. If the step runs over
        // it, say from 690 to 705 for offset 700, the answer is the place before that step, at
        // 690.
        if (reached.Offset == offset)
            return reached;
        if (reached.Offset > offset)
            return before;
        if (reached.Offset == at.Offset)
            want *= 2; // a step longer than the piece
        else
            at = reached;
    }
}

bool TDocumentLexer::TokenAt(qsizetype offset, TToken &token)
{
    if (!m_buffer || offset < 0 || offset >= m_buffer->GetLength())
        return false;
    const qsizetype line = m_buffer->GetLineFromOffset(offset);
    const qsizetype lineStart = m_buffer->GetLineStart(line);
    const std::span<const TToken> tokens = LineTokens(line, offset - lineStart, offset - lineStart + 1);
    const qint32 rel = qint32(offset - lineStart);
    // Finds the last token starting at or before the offset; the length check below then rejects
    // an offset that this token does not cover.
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
    // Bringing the states up to date in one run lets the loop lex line after line without scanning
    // ahead for each.
    EnsureAll();
    const qsizetype lines = m_buffer->GetLineCount();
    for (qsizetype line = 0; line < lines; ++line) {
        const qsizetype start = m_buffer->GetLineStart(line);
        // The token is copied, so making its start absolute does not alter the cached list, whose
        // starts stay relative to the line.
        for (TToken t : LineTokens(line)) {
            t.Start += qint32(start);
            all.push_back(t);
        }
    }
    return all;
}

// ----- Buffer notifications ----------------------------------------------------------------------

qint32 TDocumentLexer::Notify1(qint32 start, qint32 removed, qint32)
{
    // Before the text changes: the pause points of the long line that the edit leaves alone.
    if (!m_buffer || m_long.Line < 0)
        return kv::S_OK;
    if (m_long.Line >= m_buffer->GetLineCount()) {
        m_long = LongLine();
        return kv::S_OK;
    }
    const qsizetype lineStart = m_buffer->GetLineStart(m_long.Line);
    // Offsets in the points are relative to the line start, so an edit wholly before the line
    // changes only its number. With the line at 1000, removing 5 characters at 990 keeps the
    // points; removing 10 reaches the line start and drops them.
    if (qsizetype(start) + removed < lineStart) {
        m_long.ShiftPending = true;
    } else if (start < lineStart) {
        m_long = LongLine();
    } else if (start - lineStart <= m_buffer->GetLineLength(m_long.Line) + 2) {
        // For an edit 5000 characters into the line, keepTo is 4488: a point at 4096 stays and one
        // at 8192 goes. The line end has to be found again, hence Complete is cleared.
        const qsizetype keepTo = start - lineStart - PointLookAhead;
        std::erase_if(m_long.Points, [keepTo](const TLexPoint &p) { return p.Offset > keepTo; });
        m_long.Complete = false;
    }
    return kv::S_OK;
}

qint32 TDocumentLexer::Notify15(qint32 start, qint32, qint32 inserted)
{
    // Notify16 gets only line numbers, so the place and size of the inserted text are kept for it
    // here.
    m_pendingStart = start;
    m_pendingInserted = inserted;
    return kv::S_OK;
}

qint32 TDocumentLexer::Notify16(qint32 firstLine, qint32 lineDelta)
{
    if (!m_buffer)
        return kv::S_OK;
    // The table still has the line count from before the edit, so adding the delta must give the
    // buffer's present count. If it does not, the table cannot be shifted to fit, and all of it is
    // rebuilt and reported as changed.
    if (m_states.size() + lineDelta != m_buffer->GetLineCount()) {
        reset(); // the buffer changed behind our back before this edit
        m_changedFrom = 0;
        m_linesMoved = true;
        return kv::S_OK;
    }
    if (m_long.ShiftPending) {
        m_long.Line += lineDelta;
        m_long.ShiftPending = false;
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
    // Damage left from an earlier edit moves with its lines: an end at 20 becomes 17 when three
    // lines go above it, but it does not fall below firstLine.
    if (m_damageEnd >= 0 && m_damageEnd > firstLine)
        m_damageEnd = std::max<qsizetype>(firstLine, m_damageEnd + lineDelta);
    m_damageEnd = std::min(lines - 1, std::max(m_damageEnd, lastChanged));
    // Nothing before this line changed, so its own start state still holds and the next scan can
    // begin from it.
    m_validTo = std::min(m_validTo, first);
    // Several edits may come before Notify18, so the lowest changed line is kept for its report.
    m_changedFrom = m_changedFrom < 0 ? first : std::min(m_changedFrom, first);
    if (lineDelta != 0)
        m_linesMoved = true;
    m_cachedLine = -1;
    return kv::S_OK;
}

qint32 TDocumentLexer::Notify17(qint32 start, qint32 removed, qint32 inserted, qint32 revision)
{
    // The revision is recorded before the callbacks, so a listener asking for tokens does not make
    // checkInSync throw the states away.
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
    // The record of the edits is copied and cleared before the callback runs, so edits made from
    // there start a new one.
    const qsizetype from = m_changedFrom;
    const bool moved = m_linesMoved;
    m_changedFrom = -1;
    m_linesMoved = false;
    const qsizetype damageEnd = m_damageEnd;
    m_scanReach = -1;
    // The budget counts from the end of the damage: with m_validTo at 9, damage to 12 and the
    // default of 2000, at most 2003 lines are scanned now.
    const bool synced = scanTo(m_states.size() - 1, std::max<qsizetype>(0, damageEnd - m_validTo) + m_eagerBudget);
    if (OnLinesChanged) {
        // When lines moved or the scan ran out of budget, the last changed line is unknown or the
        // lines below have shifted, so the report runs to the end. Otherwise it ends at the
        // furthest of the damage, the first changed line and the last state written.
        if (moved || !synced || m_damageEnd >= 0)
            OnLinesChanged(from, -1);
        else
            OnLinesChanged(from, std::max({damageEnd, from, m_scanReach}));
    }
    return kv::S_OK;
}

qint32 TDocumentLexer::Notify20()
{
    // The states are reset before the callbacks, so a listener that asks for tokens at once gets
    // them from the new text.
    reset();
    if (OnTextChanged)
        OnTextChanged();
    if (OnLinesChanged)
        OnLinesChanged(0, -1);
    return kv::S_OK;
}
