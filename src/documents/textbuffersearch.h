#pragma once
// Searching directly in a document's text buffer, never in a copy of the whole text.
//
// TSearchIterator reads the buffer in blocks of 1024 characters; TTextBufferSearch finds (and in
// replace mode replaces) the occurrences of a text inside a range, and finds the tag around an
// offset; TTagSearch walks the tags ("<" ... ">") of a buffer one after the other. TSearchObj is the
// match record they fill.
//
// Characters compare like this: a blank character of the find text (code 32 or below) matches only
// itself; other characters match ignoring the case of A-Z unless match case is on. With whole word
// the characters around a match must be blank or the buffer's ends (punctuation is no boundary).
//
// Replacement texts are written with their line breaks in the buffer's line-end type.

#include "components/textbuffer.h"

#include <QString>

struct TSearchObj {
    QString Text;
    qsizetype Start = 0;
    qsizetype End = 0; // exclusive
};

// The text with each line break (CR LF, CR or LF) in the buffer's line-end type.
QString TextInBufferLineEnds(const ITextBuffer &buffer, const QString &text);

class TSearchIterator {
public:
    static constexpr qsizetype BlockSize = 1024;

    void SetTextBuffer(ITextBuffer *buffer);
    void LoadBlock(qsizetype block);
    char16_t CurrentChar() const { return m_block[m_indexInBlock]; }
    qsizetype Position() const { return m_position; }
    qsizetype Length() const { return m_length; }
    bool AtEnd() const { return m_position >= m_length; }
    void MoveTo(qsizetype offset);
    // Re-reads the length (the text changed) and moves to the offset.
    void Reset(qsizetype offset);

private:
    qsizetype m_position = 0;
    qsizetype m_indexInBlock = 0;
    qsizetype m_length = 0;
    qsizetype m_lastBlock = 0;
    qsizetype m_currentBlock = -1;
    qsizetype m_blockLength = 0;
    char16_t m_block[BlockSize] = {};
    ITextBuffer *m_buffer = nullptr;
};

class TTextBufferSearch {
public:
    void SetTextBuffer(ITextBuffer *buffer);
    void SetFindText(const QString &text);
    void SetReplaceText(const QString &text);
    void SetMatchCase(bool on) { m_matchCase = on; }
    void SetWholeWord(bool on) { m_wholeWord = on; }
    void SetRange(qsizetype start, qsizetype end);
    const TSearchObj &Range() const { return m_range; }

    // Finds the next occurrence after match.End (on the first call match is set to the range start
    // first) and answers whether there was one; match then holds it (in replace mode, the written
    // text). The record becomes the current match and must live while the search uses it.
    bool FindNext(TSearchObj &match);
    // Finds the tag that holds the offset; false when there is none (match is then untouched).
    bool FindEnclosingTag(TSearchObj &match, qsizetype offset);
    // Writes text over start .. the current match's end; the match then ends after the text.
    void ReplaceCurrentMatch(qsizetype start, const QString &text);
    // Replaces the range with text (line breaks in the buffer's type) and answers the length
    // written; a failure is swallowed.
    qsizetype ReplaceRange(qsizetype start, qsizetype count, const QString &text);
    QString GetTextRange(qsizetype start, qsizetype count) const;
    void SetPosition(qsizetype offset) { m_iterator.Reset(offset); }

private:
    QString NormaliseLineBreaks(const QString &text) const;
    bool matchesAt(qsizetype p);
    bool blankAt(qsizetype offset);
    void replaceFound(TSearchObj &match);

    TSearchIterator m_iterator;
    QString m_findText;
    QString m_replaceText;
    bool m_replaceMode = false;
    ITextBuffer *m_buffer = nullptr;
    TSearchObj *m_current = nullptr;
    TSearchObj m_range;
    bool m_matchCase = false;
    bool m_wholeWord = false;
    bool m_started = false;
};

class TTagSearch {
public:
    void SetTextBuffer(ITextBuffer *buffer);
    void SetStartPosition(qsizetype offset) { m_startPosition = offset; }
    // The next tag: from a "<" to the first ">" after it. After the first false, always false.
    bool FindNextTag(TSearchObj &record);
    // Writes text over the tag just found; the next FindNextTag goes on after it.
    void ReplaceTag(TSearchObj &record, const QString &text);
    QString GetTextRange(qsizetype start, qsizetype count) const { return m_search.GetTextRange(start, count); }

private:
    bool m_started = false;
    bool m_finished = false;
    ITextBuffer *m_buffer = nullptr;
    TTextBufferSearch m_search;
    TSearchObj m_match;
    QString m_openDelimiter = QStringLiteral("<");
    QString m_closeDelimiter = QStringLiteral(">");
    qsizetype m_startPosition = 0;
};
