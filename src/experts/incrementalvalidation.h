#pragma once
// Markup validation that follows the edits of a document, the way the lexer re-scans.
//
// The walk of the validator is cut into segments of a few hundred lines. Each segment keeps where its
// walk began (the start of a token), the lexer's state at the start of that line, the elements open
// there, and what its walk found; findings about an element that a later end tag closes belong to the
// segment that read that end tag. An edit shifts what lies after it, and the walk is made again from
// the last segment that begins on a line before the edited one. It stops at the first old segment
// past the edit where the lexer state and the open elements are the same as they were: from there on
// the tokens and the walk are those of before, and the old findings hold. So typing costs about one
// segment's walk, whatever the size of the text.
//
// The walk may also stop early (Update with a place or a number of segments): the text from where it
// stopped on is not validated yet, and the next Update goes on from there. A large page is shown at
// once and validated in steps; findings about elements left open reach the end of the text only when
// the walk does.
//
// A finding is kept in 16 bytes with its message in a pool (most messages repeat); the elements left
// open at the end of the text are kept as the walk's stack left them, sharing its blocks with the
// segments' stacks; and the known
// names are not kept at all: every element name the lexer found is known unless a finding says it
// is unknown or closes nothing.

#include "experts/documentlexer.h"
#include "experts/htmlvalidator.h"

#include <QHash>

#include <algorithm>
#include <vector>

class TIncrementalValidation {
public:
    // The most lines and characters a segment's walk covers before a new segment begins (tests make
    // them small).
    static constexpr qsizetype DefaultSegmentLines = 256;
    static constexpr qsizetype DefaultSegmentChars = 16384;
    void SetSegmentSize(qsizetype lines, qsizetype chars)
    {
        m_segmentLines = std::max<qsizetype>(1, lines);
        m_segmentChars = std::max<qsizetype>(1, chars);
        Reset();
    }

    // Everything is validated again at the next Update (a new text, a new element-syntax manager).
    void Reset();
    // The buffer replaced removed characters from start by inserted characters, and its revision
    // became revision. A text that changed in any other way is validated again at the next Update.
    void Edited(qsizetype start, qsizetype removed, qsizetype inserted, qint64 revision);
    // Brings the findings up to date with the lexer's text, at least before upTo (-1: the whole text)
    // and walking at most maxSegments segments (-1: no limit); answers true when they may have
    // changed. The walk stops at a segment's end.
    bool Update(TDocumentLexer &lexer, const IElementSyntaxManager &manager, qsizetype upTo = -1,
                qsizetype maxSegments = -1);
    // Where the validated text ends: the text from there on is not validated yet (the length of
    // the text once the walk reached its end).
    qsizetype ValidatedTo() const { return m_continue >= 0 ? m_continue : m_validatedLength; }
    // Whether the walk reached the end of the text and nothing changed since.
    bool Complete() const { return !m_full && m_continue < 0 && m_dirtyStart < 0; }
    // The findings that lie in [from, to), in text order.
    QList<TFinding> FindingsIn(qsizetype from, qsizetype to) const;
    // The findings about elements whose end was found in a later segment or at the end of the text
    // (they can change far from an edit), in text order.
    QList<TFinding> RemoteFindings() const;
    // Counts the changes of those findings other than the moves edits make: unchanged, they are
    // where they were.
    quint64 RemoteSerial() const { return m_remoteSerial; }
    // The text holding every such finding the last Update changed, [from, to): from is -1 when it
    // changed none, and to is -1 when they may have changed anywhere (the elements left open at the
    // end of the text, known now or no longer).
    qsizetype RemoteChangedFrom() const { return m_remoteChangedFrom; }
    qsizetype RemoteChangedTo() const { return m_remoteChangedTo; }
    // The text the last Update walked again, [from, to) (to -1: the end).
    qsizetype WalkedFrom() const { return m_walkedFrom; }
    qsizetype WalkedTo() const { return m_walkedTo; }
    // The known names that begin in [from, to) of the validated text, in text order.
    QList<QPair<qsizetype, qsizetype>> NamesIn(TDocumentLexer &lexer, qsizetype from, qsizetype to) const;
    // The findings and every known name, as ValidateMarkup gives them for the validated text.
    TValidation Current(TDocumentLexer &lexer) const;
    // How many segments the last Update walked (tests, benchmarks).
    qsizetype LastWalked() const { return m_lastWalked; }

private:
    // A finding at its place in its segment; the message is an index into the pool.
    struct Found {
        qint32 Offset = 0; // from the segment's Resume
        qint32 Length = 0;
        quint32 Message = 0;
        TFindingClass Class = TFindingClass::UnknownElement;
    };
    // A segment's findings are kept from its Resume, so that an edit before it moves only that;
    // findings before its Resume (end tags missing from elements opened earlier) are kept apart, at
    // their place in the text.
    struct Segment {
        qsizetype Resume = 0;
        // where the lexer paused last before Resume (that far before it) and its state there
        qsizetype StepDistance = 0;
        quint32 StepState = 0;
        TOpenStack Stack;
        // The last edit the stack's offsets were moved for: a segment's stack is read only where a
        // walk resumes or meets it, so the edits after it are applied then (m_stackEdits).
        quint64 StackSerial = 0;
        std::vector<Found> Findings;
        QList<TFinding> Remote;
    };
    void rebuildFlat();
    // Puts the segments a walk made in the place of the old ones [from, to).
    void replaceSegments(size_t from, size_t to, std::vector<Segment> &walked);
    quint32 messageIndex(const QString &message);
    TFinding expand(const Segment &s, const Found &f) const;
    // The findings about the elements left open at the end of the text that begin in [from, to), in
    // text order, to f.
    template <typename F>
    void forEachEndFinding(qsizetype from, qsizetype to, F &&f) const;

    std::vector<Segment> m_segments;
    // The elements left open at the end of the text (those that need an end tag are findings), in
    // text order, with the stack that holds them: a page nested thousands deep leaves as many, and
    // the stack shares them with the segments' stacks.
    TOpenStack m_end;
    std::vector<std::span<const TOpenElement>> m_endBlocks;
    bool m_endGaps = false; // an edit removed some of them (at -1): they are out of order
    mutable QHash<QString, QString> m_endMessages; // by element name
    // The segments' findings before their Resume, in text order (the tail is kept apart).
    QList<TFinding> m_remote;
    bool m_remoteDirty = true; // m_remote is to be made again from the segments
    quint64 m_remoteSerial = 0;
    qsizetype m_remoteChangedFrom = -1;
    qsizetype m_remoteChangedTo = -1;
    void remoteChanged(qsizetype from, qsizetype to); // to -1: anywhere
    QList<QString> m_messages;
    QHash<QString, quint32> m_messageIndex;
    qsizetype m_walkedFrom = 0;
    qsizetype m_walkedTo = -1;
    bool m_full = true;
    qsizetype m_dirtyStart = -1;
    qsizetype m_dirtyEnd = -1;
    // where a walk that stopped early goes on, with the elements open there (-1: it did not stop)
    qsizetype m_continue = -1;
    TOpenStack m_continueStack;
    qsizetype m_validatedLength = 0;
    qint64 m_revision = -1;
    quint64 m_editSerial = 0; // counts the edits, for the stacks' shared blocks
    // The edits the segments' stacks may not have been moved for yet, oldest first.
    struct StackEdit {
        quint64 Serial;
        qsizetype Start, Removed, Delta;
    };
    std::vector<StackEdit> m_stackEdits;
    // Moves the segment's stack for the edits it has not seen.
    void catchUp(Segment &s) const;
    const IElementSyntaxManager *m_manager = nullptr;
    qsizetype m_lastWalked = 0;
    qsizetype m_segmentLines = DefaultSegmentLines;
    qsizetype m_segmentChars = DefaultSegmentChars;
};
