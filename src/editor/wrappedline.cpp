/*
 * Keeps a long line as a list of adjoining pieces, each with an estimated or measured row count.
 * Build and the split in Edit share cut, which places its cuts with CutNear; SetRows later
 * replaces estimates with measured counts. Row lookups use a table of running totals: the methods
 * here that change rows call prefixDirty, and RowsBefore refills the stale entries on demand.
 */
#include "editor/wrappedline.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Characters after which a row of a page's source may break without splitting a word or a tag.
bool isBreakAfter(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'>':
    case u';':
    case u',':
    case u'}':
    case u')':
        return true;
    default:
        return false;
    }
}

} // namespace

int TWrappedLine::estimate(qsizetype length, qreal charsPerRow)
{
    // The lower bound of 1 prevents division by zero, and clamping before the conversion keeps the
    // result within int. An empty piece still counts one row; 4096 characters at 100 per row give
    // 40.96, rounded up to 41.
    const qreal perRow = std::max<qreal>(1, charsPerRow);
    return int(std::clamp<qreal>(std::ceil(qreal(length) / perRow), 1, 1 << 24));
}

bool TWrappedLine::IsClusterBoundary(qsizetype pos, qsizetype length, const TextFetch &text)
{
    if (pos <= 0 || pos >= length)
        return true;
    constexpr qsizetype Around = 32;
    const qsizetype from = std::max<qsizetype>(0, pos - Around);
    const qsizetype to = std::min(length, pos + Around);
    const QString window = text(from, to - from);
    // A short fetch leaves nothing reliable to judge by, so the cut is accepted as it stands.
    if (window.size() != to - from)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(int(pos - from));
    return finder.isAtBoundary();
}

qsizetype TWrappedLine::CutNear(qsizetype target, qsizetype length, const TextFetch &text)
{
    if (target <= 0)
        return 0;
    if (target >= length)
        return length;
    // For target 4096 in a line of 10000, the window runs from 3584 to 4128 and the lowest cut
    // tried is 3592. The characters after target show the finder a cluster that runs across it.
    const qsizetype from = std::max<qsizetype>(0, target - BreakSearch);
    const qsizetype to = std::min(length, target + 32);
    const QString window = text(from, to - from);
    if (window.size() != to - from)
        return target;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    auto boundary = [&](qsizetype at) {
        finder.setPosition(int(at - from));
        return finder.isAtBoundary();
    };
    // A cut within a few characters of the window's start could be judged without the cluster
    // it ends; such cuts are not taken.
    const qsizetype lowest = from == 0 ? 1 : from + 8;
    for (qsizetype at = target; at >= lowest; --at)
        if (isBreakAfter(window[at - from - 1]) && boundary(at))
            return at;
    for (qsizetype at = target; at >= lowest; --at)
        if (boundary(at))
            return at;
    // One cluster over the whole window (pathological): at least keep surrogate pairs whole.
    qsizetype at = target;
    if (window[at - from].isLowSurrogate() && window[at - from - 1].isHighSurrogate())
        --at;
    return at;
}

void TWrappedLine::cut(qsizetype from, qsizetype to, const TextFetch &text, qreal charsPerRow, std::vector<Piece> &out)
{
    qsizetype pos = from;
    // Cutting only while more than 6144 characters remain leaves over 2048 for the rest, so no
    // tiny last piece arises. If 10000 characters are cut at exactly 4096, the remaining 5904 form
    // the last piece.
    while (to - pos > PieceSize + PieceSize / 2) {
        qsizetype at = CutNear(pos + PieceSize, to, text);
        if (at <= pos + MinPiece)
            at = pos + PieceSize;
        Piece p;
        p.start = pos;
        p.length = at - pos;
        p.rows = estimate(p.length, charsPerRow);
        out.push_back(std::move(p));
        pos = at;
    }
    // This also runs for an empty range, so an empty line still has one piece.
    Piece p;
    p.start = pos;
    p.length = to - pos;
    p.rows = estimate(p.length, charsPerRow);
    out.push_back(std::move(p));
}

void TWrappedLine::Build(qsizetype length, const TextFetch &text, qreal charsPerRow)
{
    m_pieces.clear();
    m_length = length;
    cut(0, length, text, charsPerRow, m_pieces);
    prefixDirty(0);
}

// Entry i sums the rows before piece i, so a change in piece 3 leaves the four entries 0 to 3
// right. Taking the minimum keeps an earlier stale point from being forgotten.
void TWrappedLine::prefixDirty(int from) const { m_prefixValid = std::min(m_prefixValid, std::max(0, from) + 1); }

// The fetch must already return the line as it is after the edit, because the checks and cuts
// below use the new positions and length.
void TWrappedLine::Edit(qsizetype pos, qsizetype removed, qsizetype inserted, const TextFetch &text, qreal charsPerRow)
{
    if (m_pieces.empty()) {
        Build(m_length - removed + inserted, text, charsPerRow);
        return;
    }
    const qsizetype delta = inserted - removed;
    pos = std::clamp<qsizetype>(pos, 0, m_length);
    removed = std::clamp<qsizetype>(removed, 0, m_length - pos);
    // Text typed at the end of a piece joins that piece.
    int first = PieceOf(pos);
    if (removed == 0 && pos > 0 && m_pieces[size_t(first)].start == pos)
        --first;
    // The last removed character decides, so a removal that stops exactly at a piece's end leaves
    // the next piece out of the merge.
    const int last = removed > 0 ? PieceOf(pos + removed - 1) : first;
    Piece merged;
    merged.start = m_pieces[size_t(first)].start;
    merged.rows = 0;
    for (int i = first; i <= last; ++i) {
        merged.length += m_pieces[size_t(i)].length;
        merged.rows += m_pieces[size_t(i)].rows;
    }
    merged.rows = std::max(1, merged.rows);
    merged.length += delta;
    m_pieces.erase(m_pieces.begin() + first + 1, m_pieces.begin() + last + 1);
    m_pieces[size_t(first)] = std::move(merged);
    for (size_t i = size_t(first) + 1; i < m_pieces.size(); ++i)
        m_pieces[i].start += delta;
    m_length += delta;

    // Keep the cuts at cluster boundaries and the piece within its bounds.
    int i = first;
    auto join = [&](int j) {
        Piece &a = m_pieces[size_t(j)];
        const Piece &b = m_pieces[size_t(j) + 1];
        a.length += b.length;
        a.rows += b.rows;
        a.known = false;
        a.layout.reset();
        m_pieces.erase(m_pieces.begin() + j + 1);
    };
    // An edit can leave an old cut inside a cluster, for example when a combining mark now begins
    // the piece. The MaxPiece test comes after all the joins because a join can push the piece
    // past that limit.
    if (i > 0 && !IsClusterBoundary(m_pieces[size_t(i)].start, m_length, text)) {
        join(i - 1);
        --i;
    }
    if (i + 1 < PieceCount() && !IsClusterBoundary(m_pieces[size_t(i)].end(), m_length, text))
        join(i);
    if (m_pieces[size_t(i)].length < MinPiece && PieceCount() > 1) {
        if (i + 1 < PieceCount()) {
            join(i);
        } else {
            join(i - 1);
            --i;
        }
    }
    if (m_pieces[size_t(i)].length > MaxPiece) {
        std::vector<Piece> parts;
        const Piece &p = m_pieces[size_t(i)];
        // The parts are built before the erase because p refers into m_pieces. A piece of 5000
        // that gains 4000 exceeds 8192 and is split here, with rows estimated from the measured
        // rate where there is one.
        cut(p.start, p.end(), text, CharsPerRow(charsPerRow), parts);
        m_pieces.erase(m_pieces.begin() + i);
        m_pieces.insert(m_pieces.begin() + i, std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
    }
    prefixDirty(std::max(0, i - 1));
}

void TWrappedLine::Reestimate(qreal charsPerRow)
{
    for (Piece &p : m_pieces) {
        p.rows = estimate(p.length, charsPerRow);
        p.known = false;
        p.layout.reset();
    }
    prefixDirty(0);
}

void TWrappedLine::DropLayouts()
{
    // The row counts and known flags stay, so the running totals remain right and no row moves.
    for (Piece &p : m_pieces)
        p.layout.reset();
}

int TWrappedLine::DropLayoutsUsedBefore(quint64 used)
{
    int left = 0;
    for (Piece &p : m_pieces) {
        if (p.layout && p.used < used)
            p.layout.reset();
        left += p.layout ? 1 : 0;
    }
    return left;
}

qsizetype TWrappedLine::RowsBefore(int index) const
{
    index = std::clamp(index, 0, PieceCount());
    // A different piece count discards all but entry 0; otherwise only entries from the first
    // stale one up to index are filled. Rows of 41 and 60 give the entries 0, 41 and 101.
    if (m_prefix.size() != m_pieces.size() + 1) {
        m_prefix.resize(m_pieces.size() + 1);
        m_prefixValid = std::min<int>(m_prefixValid, 1);
    }
    if (m_prefixValid < 1) {
        m_prefix[0] = 0;
        m_prefixValid = 1;
    }
    while (m_prefixValid <= index) {
        m_prefix[size_t(m_prefixValid)] = m_prefix[size_t(m_prefixValid) - 1] + m_pieces[size_t(m_prefixValid) - 1].rows;
        ++m_prefixValid;
    }
    return m_prefix[size_t(index)];
}

qsizetype TWrappedLine::Rows() const { return std::max<qsizetype>(1, RowsBefore(PieceCount())); }

int TWrappedLine::PieceOf(qsizetype pos) const
{
    // The piece before the first one that starts after pos holds it: with starts 0 and 4096, place
    // 4095 gives piece 0 and 4096 gives piece 1.
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), pos, [](qsizetype p, const Piece &piece) { return p < piece.start; });
    return std::clamp(int(it - m_pieces.begin()) - 1, 0, std::max(0, PieceCount() - 1));
}

int TWrappedLine::PieceOfRow(qsizetype row, qsizetype &firstRow) const
{
    RowsBefore(PieceCount());
    // The range leaves out the final total, so a row past the end finds the last piece. With
    // entries 0, 41 and 101, row 41 gives piece 1 and firstRow 41.
    auto begin = m_prefix.begin(), end = m_prefix.begin() + PieceCount();
    const int index = std::clamp(int(std::upper_bound(begin, end, row) - begin) - 1, 0, std::max(0, PieceCount() - 1));
    firstRow = m_prefix.empty() ? 0 : m_prefix[size_t(index)];
    return index;
}

bool TWrappedLine::SetRows(int index, int rows)
{
    Piece &p = m_pieces[size_t(index)];
    // Set before the comparison, so an estimate that proves right also counts as measured although
    // the result is false.
    p.known = true;
    rows = std::max(1, rows);
    if (p.rows == rows)
        return false;
    p.rows = rows;
    prefixDirty(index);
    return true;
}

qreal TWrappedLine::CharsPerRow(qreal estimate) const
{
    qsizetype chars = 0, rows = 0;
    for (const Piece &p : m_pieces) {
        // Dividing the sums gives longer pieces more weight: 4096 characters in 40 rows and 2000
        // in 10 give 6096 / 50, about 122.
        if (p.known && p.layout) {
            chars += p.length;
            rows += p.rows;
        }
    }
    return rows > 0 ? qreal(chars) / qreal(rows) : estimate;
}

qsizetype TWrappedLine::LaidOutLength() const
{
    qsizetype n = 0;
    for (const Piece &p : m_pieces)
        if (p.layout)
            n += p.layout->text().size();
    return n;
}

int TWrappedLine::LaidOutCount() const
{
    return int(std::count_if(m_pieces.begin(), m_pieces.end(), [](const Piece &p) { return bool(p.layout); }));
}
