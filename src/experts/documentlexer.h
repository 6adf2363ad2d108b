#pragma once
// The incremental tokenizer of one text buffer: the start state of every line, kept up to date as
// the buffer changes.
//
// The states of lines [0, validTo] are correct for the current text. Lines after that keep the states
// of an earlier scan as hints. An edit makes the lines it touched the damage region; re-scanning goes
// on from the first line whose state may be wrong, line by line, and stops as soon as it is past the
// damage and the state it computes for a line equals the one stored there: from that line on the old
// states hold again (the classic incremental scheme). Re-scanning after an edit is eager but bounded;
// the rest is done on demand, when a later line is coloured or a token there is asked for.
//
// A long line (a minified page is one) is never held whole, nor its tokens: a scan of it notes pause
// points, places between the lexer's steps with the state there, and a piece of it is lexed from the
// nearest pause point before it. An edit in the line keeps the pause points well before it.

#include "components/textbuffer.h"
#include "experts/lexers.h"
#include "experts/linestates.h"

#include <algorithm>
#include <functional>
#include <span>

class TDocumentLexer : public TTextBufferListener {
public:
    explicit TDocumentLexer(TExpertLanguage language);
    ~TDocumentLexer() override;
    TDocumentLexer(const TDocumentLexer &) = delete;
    TDocumentLexer &operator=(const TDocumentLexer &) = delete;

    TExpertLanguage Language() const { return m_language; }
    // Watches the buffer from now on (none: detach). The states are computed on demand.
    void Attach(TTextBuffer *buffer);
    TTextBuffer *Buffer() const { return m_buffer; }

    // Told which lines' colouring changed after an edit (last -1: to the end).
    std::function<void(qsizetype first, qsizetype last)> OnLinesChanged;
    // Told after every change of the text (the validation goes stale).
    std::function<void()> OnTextChanged;
    // Told of every replacement in the text, before OnTextChanged (not of a new text: OnTextChanged
    // alone tells of that).
    std::function<void(qsizetype start, qsizetype removed, qsizetype inserted, qint64 revision)> OnTextEdited;

    // Every line state up to date.
    void EnsureAll();
    // The start state of a line (its predecessors are scanned first when needed).
    quint32 LineState(qsizetype line);
    // The tokens of a line with starts relative to the line start, the line-break token last when the
    // line has one. The reference stays valid until the next call.
    const TTokenList &LineTokens(qsizetype line);
    // The tokens of a line that reach into [from, to) of it (to -1: up to and with its line break),
    // starts relative to the line start. A long line is lexed only from the pause point nearest
    // before from, a little past to. The span stays valid until the next call.
    std::span<const TToken> LineTokens(qsizetype line, qsizetype from, qsizetype to);
    // The last place at or before offset (in the line) where the lex of the line pauses between
    // steps, with its state: the line start for a line lexed whole. The tokens from there on follow
    // from that state and the text after it.
    TLexPoint StepBefore(qsizetype line, qsizetype offset);
    // The token holding the offset (0 <= offset < length), with its start made absolute.
    bool TokenAt(qsizetype offset, TToken &token);
    // Every token of the text with absolute starts.
    TTokenList AllTokens();

    // How many lines have a start state known to be correct (tests, benchmarks).
    qsizetype ValidLines() const { return m_buffer ? m_validTo + 1 : 0; }
    // The most lines the eager re-scan after an edit goes past the damage (tests make it small).
    static constexpr qsizetype DefaultEagerBudget = 2000;
    void SetEagerBudget(qsizetype lines) { m_eagerBudget = lines; }
    // A line longer than this many characters is lexed in pieces, from pause points
    // about spacing characters apart that a scan of it notes (tests make them small).
    static constexpr qsizetype DefaultLongLine = 16384;
    static constexpr qsizetype DefaultPointSpacing = 4096;
    // The least text read from the buffer for a piece.
    static constexpr qsizetype DefaultPieceChars = 65536;
    void SetLongLine(qsizetype chars, qsizetype spacing, qsizetype pieceChars = DefaultPieceChars)
    {
        m_longLine = std::max<qsizetype>(1, chars);
        m_pointSpacing = std::max<qsizetype>(1, spacing);
        m_pieceChars = std::max<qsizetype>(1, pieceChars);
        reset();
    }
    // How many pause points the long line being read has (tests).
    qsizetype PausePoints() const { return qsizetype(m_long.Points.size()); }

    // ITextBufferSink
    qint32 Notify1(qint32 start, qint32 removed, qint32 inserted) override;
    qint32 Notify15(qint32 start, qint32 removed, qint32 inserted) override;
    qint32 Notify16(qint32 firstLine, qint32 lineDelta) override;
    qint32 Notify17(qint32 start, qint32 removed, qint32 inserted, qint32 revision) override;
    qint32 Notify18() override;
    qint32 Notify20() override;

private:
    void reset();
    void checkInSync();
    // Scans on from validTo until line target has a correct state, or maxLines lines were scanned.
    // Answers whether the states are correct up to the target.
    bool scanTo(qsizetype target, qsizetype maxLines);
    void readLine(qsizetype line, qsizetype length);
    // The tokens of a line lexed whole, kept until the text changes or another line is asked for.
    const TTokenList &shortLineTokens(qsizetype line, qsizetype length);
    // The pause points of a long line that begins in state.
    void pointsOf(qsizetype line, quint32 state);
    // Notes pause points of that line until one lies at or past target or the line end is reached.
    void advancePoints(qsizetype target);
    // The pause point nearest before offset in that line.
    TLexPoint pointBefore(qsizetype offset);
    // The state after that line (the start of the next).
    quint32 longLineEnd(qsizetype line, quint32 state);
    qsizetype readPiece(qsizetype lineStart, qsizetype from, qsizetype count);

    TExpertLanguage m_language;
    TTextBuffer *m_buffer = nullptr;
    qint32 m_cookie = 0;
    TLineStates m_states;
    qsizetype m_validTo = 0;
    qsizetype m_damageEnd = -1;
    qint32 m_seenRevision = 0;
    // the edit being reported
    qsizetype m_pendingStart = 0;
    qsizetype m_pendingInserted = 0;
    // what the open transaction changed
    qsizetype m_changedFrom = -1;
    bool m_linesMoved = false;
    qsizetype m_eagerBudget = DefaultEagerBudget;
    qsizetype m_scanReach = -1; // the last line whose state a scan wrote
    // line reading and the one-line token cache
    std::u16string m_line;
    std::u16string m_chunk; // the text a scan reads, kept between scans
    TTokenList m_tokens;
    qsizetype m_cachedLine = -1;
    qint64 m_cachedRevision = -1;
    // the long line read last: its pause points (past its start), kept across edits after them
    struct LongLine {
        qsizetype Line = -1;
        quint32 StartState = 0;
        std::vector<TLexPoint> Points;
        bool Complete = false; // the points reach the line end
        quint32 EndState = 0;
        bool ShiftPending = false; // an edit before the line: its number moves by the line delta
    };
    LongLine m_long;
    qsizetype m_longLine = DefaultLongLine;
    qsizetype m_pointSpacing = DefaultPointSpacing;
    qsizetype m_pieceChars = DefaultPieceChars;
    // the tokens of a piece of a long line, [m_pieceFrom, m_pieceTo) of it
    std::u16string m_piece;
    TTokenList m_pieceTokens;
    qsizetype m_pieceLine = -1;
    qint64 m_pieceRevision = -1;
    qsizetype m_pieceFrom = 0;
    qsizetype m_pieceTo = 0;
};
