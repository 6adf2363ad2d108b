#pragma once
// TWrappedLine: the pieces of one long line shown with word wrap. A minified page can be one line of
// megabytes; laying it out whole costs seconds and holds the glyphs of every character. The line is
// cut instead into pieces of a few thousand characters, each ending just after a place where a row
// may break (a blank, '>', ';' ...) and never inside a grapheme cluster. Each piece is wrapped on its
// own, and only when it is needed; until then its row count is estimated from its length, and the
// estimate is replaced by the true count once the piece is laid out.
//
// An edit re-cuts only the pieces it touches: the pieces after it move, a piece that grew too big is
// split, one that shrank to almost nothing joins a neighbour.

#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <vector>

class TWrappedLine {
public:
    // The text of the line: count characters from a line-relative start.
    using TextFetch = std::function<QString(qsizetype start, qsizetype count)>;

    // The length a piece is cut at, and the bounds an edited piece is kept in.
    static constexpr qsizetype PieceSize = 4096;
    static constexpr qsizetype MaxPiece = 2 * PieceSize;
    static constexpr qsizetype MinPiece = PieceSize / 4;
    // How far back from the cut a break opportunity is looked for.
    static constexpr qsizetype BreakSearch = 512;

    struct Piece {
        qsizetype start = 0;  // line-relative
        qsizetype length = 0;
        int rows = 1;         // estimated until known
        bool known = false;
        std::unique_ptr<QTextLayout> layout; // while laid out
        quint64 used = 0;     // the pane's paint or move that last used the layout
        qsizetype end() const { return start + length; }
    };

    // Cuts a line of length characters; charsPerRow is the estimate for rows not laid out yet.
    void Build(qsizetype length, const TextFetch &text, qreal charsPerRow);
    // The line changed at pos: removed characters went, inserted came. Layouts of the pieces
    // touched are dropped; their rows stay as they were until they are laid out again.
    void Edit(qsizetype pos, qsizetype removed, qsizetype inserted, const TextFetch &text, qreal charsPerRow);
    // Every piece back to an estimate (a new wrap width or font), the layouts dropped.
    void Reestimate(qreal charsPerRow);
    void DropLayouts();
    // Drops the layouts last used before the given count; returns how many are left.
    int DropLayoutsUsedBefore(quint64 used);

    qsizetype Length() const { return m_length; }
    qsizetype Rows() const;
    int PieceCount() const { return int(m_pieces.size()); }
    Piece &PieceAt(int index) { return m_pieces[size_t(index)]; }
    const Piece &PieceAt(int index) const { return m_pieces[size_t(index)]; }
    // The piece that holds a place (a place between two pieces belongs to the later; the line's end
    // to the last).
    int PieceOf(qsizetype pos) const;
    // The piece that holds a row of the line (rows past the end: the last), and the row it begins.
    int PieceOfRow(qsizetype row, qsizetype &firstRow) const;
    qsizetype RowsBefore(int index) const;
    // The true row count of a laid-out piece; true when it differs from what was counted.
    bool SetRows(int index, int rows);
    // The characters per row seen in the pieces laid out so far, else the given estimate.
    qreal CharsPerRow(qreal estimate) const;
    // Characters held by laid-out pieces (tests and trimming).
    qsizetype LaidOutLength() const;
    int LaidOutCount() const;

    // Where to cut near target: just after a break opportunity within BreakSearch before it, else
    // at the nearest grapheme boundary at or before it. Never 0 or length unless target is.
    static qsizetype CutNear(qsizetype target, qsizetype length, const TextFetch &text);
    // Whether a cut at pos splits no grapheme cluster (nor a surrogate pair).
    static bool IsClusterBoundary(qsizetype pos, qsizetype length, const TextFetch &text);

private:
    static int estimate(qsizetype length, qreal charsPerRow);
    // Cuts [from, to) into pieces appended to out.
    static void cut(qsizetype from, qsizetype to, const TextFetch &text, qreal charsPerRow, std::vector<Piece> &out);
    void prefixDirty(int from) const;

    std::vector<Piece> m_pieces;
    qsizetype m_length = 0;
    mutable std::vector<qsizetype> m_prefix; // rows before piece i; size pieces + 1 when valid
    mutable int m_prefixValid = 0;           // entries of m_prefix that are right
};
