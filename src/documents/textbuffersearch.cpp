/*
 * Finds and replaces text and tags in a text buffer, seen through a cached block of characters.
 * The iterator turns an offset into a block and an index; the text search compares characters
 * through it, and the tag search runs one text search twice per tag, for the opening and then the
 * closing delimiter. The current match is held by pointer, so setting the find text or range, or
 * replacing, can alter the caller's record. After an edit the iterator must be reset, because its
 * block and length describe the earlier text.
 */
#include "documents/textbuffersearch.h"

#include "core/ascii.h"

using namespace Qt::Literals::StringLiterals;

// ---- TSearchIterator ----

void TSearchIterator::SetTextBuffer(ITextBuffer *buffer)
{
    m_buffer = buffer;
    m_currentBlock = -1;
    if (!m_buffer)
        return;
    // The length has to be known before the first load, which clips its read to it.
    m_length = m_buffer->GetLength();
    LoadBlock(0);
    m_position = 0;
    m_lastBlock = m_length / BlockSize;
}

void TSearchIterator::LoadBlock(qsizetype block)
{
    const qsizetype start = block * BlockSize;
    // Clips the last block: in a text of 2500 characters, block 2 starts at 2048 and reads 452.
    const qsizetype count = qBound<qsizetype>(0, m_length - start, BlockSize);
    m_blockLength = m_buffer && count > 0 ? m_buffer->ReadText(start, count, m_block) : 0;
    m_currentBlock = block;
    m_indexInBlock = 0;
}

void TSearchIterator::MoveTo(qsizetype offset)
{
    if (offset < 0) {
        LoadBlock(0);
        m_position = 0;
        return;
    }
    m_position = offset;
    // The block and index stay as they were, so CurrentChar would give an old character here;
    // callers test AtEnd or bound the offset first.
    if (offset >= m_length)
        return; // at the end: nothing to read
    const qsizetype block = offset / BlockSize;
    if (block != m_currentBlock)
        LoadBlock(block);
    // Offset 1500 lies in block 1 at index 476.
    m_indexInBlock = offset - block * BlockSize;
}

void TSearchIterator::Reset(qsizetype offset)
{
    if (!m_buffer)
        return;
    m_length = m_buffer->GetLength();
    m_lastBlock = m_length / BlockSize;
    // Forgetting the block forces a fresh read even when the offset falls in the block already
    // held, whose text may have changed.
    m_currentBlock = -1;
    MoveTo(offset);
}

// ---- TTextBufferSearch ----

void TTextBufferSearch::SetTextBuffer(ITextBuffer *buffer)
{
    m_buffer = buffer;
    if (!m_buffer)
        return;
    m_iterator.SetTextBuffer(buffer);
    m_range.Start = 0;
    m_range.End = buffer->GetLength();
}

void TTextBufferSearch::SetFindText(const QString &text)
{
    m_findText = text;
    if (m_current)
        m_current->Text = text;
}

void TTextBufferSearch::SetReplaceText(const QString &text)
{
    m_replaceText = text;
    // An empty replacement also turns replace mode on; matches are then deleted.
    m_replaceMode = true;
}

void TTextBufferSearch::SetRange(qsizetype start, qsizetype end)
{
    m_range.Start = start;
    m_range.End = end;
    // A match that starts before the new range collapses to its start, so the next search begins
    // there. One further on stays, so an earlier start does not move the search back.
    if (m_current && m_current->Start < start) {
        m_current->Start = start;
        m_current->End = start;
    }
}

bool TTextBufferSearch::blankAt(qsizetype offset)
{
    m_iterator.MoveTo(offset);
    // The end of the buffer counts as blank, which lets a word at the very end match.
    return m_iterator.AtEnd() || kv::ascii::isControlOrSpace(m_iterator.CurrentChar());
}

bool TTextBufferSearch::matchesAt(qsizetype p)
{
    const qsizetype n = m_findText.size();
    const char16_t *find = reinterpret_cast<const char16_t *>(m_findText.utf16());
    for (qsizetype k = 0; k < n; ++k) {
        m_iterator.MoveTo(p + k);
        if (m_iterator.AtEnd())
            return false;
        const char16_t c = m_iterator.CurrentChar();
        const char16_t f = find[k];
        if (c == f)
            continue;
        if (kv::ascii::isControlOrSpace(f) || m_matchCase || kv::ascii::toLower(c) != kv::ascii::toLower(f))
            return false;
    }
    return true;
}

bool TTextBufferSearch::FindNext(TSearchObj &match)
{
    if (!m_started) {
        match.Text = m_findText;
        match.Start = match.End = m_range.Start;
        m_started = true;
    }
    m_current = &match;
    const qsizetype n = m_findText.size();
    // The record is already the current match at this point, even when the search then gives up.
    if (!m_buffer || n == 0)
        return false;
    const qsizetype length = m_iterator.Length();
    const qsizetype limit = qMin(m_range.End, length);
    const char16_t first = m_findText[0].unicode();
    const bool exactFirst = m_matchCase || kv::ascii::isControlOrSpace(first);
    // Starting at the previous match's end keeps matches from overlapping: "aa" in "aaaa" is found
    // at 0 and 2. The whole match must fit inside the range.
    for (qsizetype p = qMax<qsizetype>(0, match.End); p + n <= limit; ++p) {
        m_iterator.MoveTo(p);
        const char16_t c = m_iterator.CurrentChar();
        if (c != first && (exactFirst || kv::ascii::toLower(c) != kv::ascii::toLower(first)))
            continue;
        if (!matchesAt(p))
            continue;
        // The neighbours are judged against the whole buffer, not the range. In "cat, cat" the
        // first "cat" fails because of the comma; the second, at 5, has a space before it and the
        // buffer's end after it.
        if (m_wholeWord && ((p > 0 && !blankAt(p - 1)) || (p + n < length && !blankAt(p + n))))
            continue;
        match.Start = p;
        match.End = p + n;
        if (m_replaceMode)
            replaceFound(match);
        return true;
    }
    return false;
}

void TTextBufferSearch::replaceFound(TSearchObj &match)
{
    const qsizetype removed = match.End - match.Start;
    const qsizetype written = ReplaceRange(match.Start, removed, m_replaceText);
    match.End = match.Start + written;
    // The range end moves with the text behind it. Writing "a", LF, "b" over 3 characters in a CR
    // LF buffer writes 4, so the end moves by 1. The written length is used because line breaks
    // can change the size of the replacement.
    m_range.End += written - removed;
    m_iterator.Reset(match.End);
}

bool TTextBufferSearch::FindEnclosingTag(TSearchObj &match, qsizetype offset)
{
    if (!m_buffer)
        return false;
    const qsizetype length = m_iterator.Length();
    if (length == 0)
        return false;
    // An offset at the end of the text is taken as the last character. The walk back ends at the
    // nearest "<"; a ">" met first means the offset is not inside a tag.
    qsizetype pos = qMin(offset, length - 1);
    for (;; --pos) {
        if (pos < 0 || pos < m_range.Start)
            return false;
        m_iterator.MoveTo(pos);
        const char16_t c = m_iterator.CurrentChar();
        if (c == u'>')
            return false;
        if (c == u'<')
            break;
    }
    const qsizetype start = pos;
    const qsizetype limit = qMin(m_range.End, length);
    for (qsizetype q = start + 1; q < limit; ++q) {
        m_iterator.MoveTo(q);
        if (m_iterator.CurrentChar() != u'>')
            continue;
        m_current = &match;
        match.Start = start;
        match.End = q + 1;
        // Read before any replacement, so Text holds the tag as it was found.
        match.Text = GetTextRange(start, match.End - start);
        if (m_replaceMode)
            replaceFound(match);
        return true;
    }
    return false;
}

void TTextBufferSearch::ReplaceCurrentMatch(qsizetype start, const QString &text)
{
    if (!m_current)
        return;
    // The start may lie before the current match. For a tag at 1 to 4 the current match is just
    // its ">" at 3, and starting from 1 replaces all 3 characters.
    const qsizetype removed = m_current->End - start;
    const qsizetype written = ReplaceRange(start, removed, text);
    // Text keeps the caller's line breaks while End counts the written ones, so take the length in
    // the buffer from End - Start.
    m_current->Text = text;
    m_current->Start = start;
    m_current->End = start + written;
    m_range.End += written - removed;
    m_iterator.Reset(m_current->End);
}

QString TextInBufferLineEnds(const ITextBuffer &buffer, const QString &text)
{
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    const qint32 type = buffer.GetProperties().LineEndType;
    // Any type other than leMac and leUnix gives CR LF.
    const QString eol = type == leMac ? u"\r"_s : type == leUnix ? u"\n"_s : u"\r\n"_s;
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            out += eol;
            // CR LF is one break, so its LF is skipped; LF followed by CR gives two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString TTextBufferSearch::NormaliseLineBreaks(const QString &text) const
{
    return TextInBufferLineEnds(*m_buffer, text);
}

// Changes the buffer only: the range end and the iterator are left to the caller, as replaceFound
// and ReplaceCurrentMatch do. A direct caller can use SetPosition to re-read the text.
qsizetype TTextBufferSearch::ReplaceRange(qsizetype start, qsizetype count, const QString &text)
{
    if (!m_buffer)
        return count;
    try {
        const QString written = NormaliseLineBreaks(text);
        m_buffer->ReplaceText(start, count, written);
        return written.size();
    } catch (const Exception &) {
        // Callers then compute a length change of 0.
        return count; // nothing was written: the range keeps its length
    }
}

QString TTextBufferSearch::GetTextRange(qsizetype start, qsizetype count) const
{
    return m_buffer ? m_buffer->GetText(start, count) : QString();
}

// ---- TTagSearch ----

void TTagSearch::SetTextBuffer(ITextBuffer *buffer)
{
    m_buffer = buffer;
    m_search.SetTextBuffer(buffer);
}

bool TTagSearch::FindNextTag(TSearchObj &record)
{
    if (m_finished || !m_buffer)
        return false;
    if (!m_started) {
        m_match.Start = m_match.End = m_startPosition;
        m_started = true;
    }
    m_search.SetFindText(m_openDelimiter);
    // Continues after the last ">" or after the text ReplaceTag wrote, so written text is not
    // searched for tags.
    m_search.SetRange(m_match.End, m_buffer->GetLength());
    if (!m_search.FindNext(m_match)) {
        m_finished = true;
        return false;
    }
    const qsizetype start = m_match.Start;
    m_search.SetFindText(m_closeDelimiter);
    // Moving the range past the "<" also moves the shared match there, so its own start is lost;
    // that is why it was saved first.
    m_search.SetRange(start + 1, m_buffer->GetLength());
    if (!m_search.FindNext(m_match)) {
        m_finished = true;
        return false;
    }
    record.Start = start;
    record.End = m_match.End;
    record.Text = GetTextRange(start, record.End - start);
    return true;
}

void TTagSearch::ReplaceTag(TSearchObj &record, const QString &text)
{
    // Needs the record of the latest successful FindNextTag: its start is joined with the end of
    // the internal match, which then moves past the new text.
    m_search.ReplaceCurrentMatch(record.Start, text);
    record.Text = m_match.Text;
    record.End = m_match.End;
}
