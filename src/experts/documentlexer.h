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

#include "components/textbuffer.h"
#include "experts/lexers.h"
#include "experts/linestates.h"

#include <functional>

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
    // The token holding the offset (0 <= offset < length), with its start made absolute.
    bool TokenAt(qsizetype offset, TToken &token);
    // Every token of the text with absolute starts.
    TTokenList AllTokens();

    // How many lines have a start state known to be correct (tests, benchmarks).
    qsizetype ValidLines() const { return m_buffer ? m_validTo + 1 : 0; }
    // The most lines the eager re-scan after an edit goes past the damage (tests make it small).
    static constexpr qsizetype DefaultEagerBudget = 2000;
    void SetEagerBudget(qsizetype lines) { m_eagerBudget = lines; }

    // ITextBufferSink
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
    void readLine(qsizetype line);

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
};
