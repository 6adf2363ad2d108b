#pragma once
// Fast searching and replacing over a document's text buffer, with the rules of the buffer search
// (documents/textbuffersearch.h): characters compare ignoring the case of A-Z unless match case is
// on; a blank of the find text matches only itself; with whole word the characters around a match
// must be blank (code 32 or below) or the buffer's ends. A match lies wholly inside the range.
//
// The buffer is read in large chunks and scanned with a skip table, so that finding costs in
// proportion to the text passed over, and Replace All writes all of its replacements with one edit
// of the buffer (one undo unit), never one edit per match.

#include "components/textbuffer.h"
#include "documents/textbuffersearch.h" // TextInBufferLineEnds

#include <QString>

#include <functional>

struct TBufferSearchOptions {
    bool MatchCase = false;
    bool WholeWord = false;
};

// Told how far a long operation has come (characters done of total); answers false to cancel.
using TSearchProgress = std::function<bool(qsizetype done, qsizetype total)>;

// The first match of text in [from, to) of the buffer (to clipped at the length), or -1.
qsizetype FindInBuffer(const ITextBuffer &buffer, const QString &text, qsizetype from, qsizetype to,
                       const TBufferSearchOptions &options);

// The result of ReplaceAllInBuffer.
struct TReplaceAllResult {
    qsizetype Count = 0;     // replacements made (0 when cancelled)
    bool Cancelled = false;
    bool Changed = false;    // the buffer was changed (also before a cancel)
};

// Replaces every match of find in the whole buffer by replace (its line breaks written in the
// buffer's line-end type), left to right; inserted text is never searched again. The buffer changes
// by a few large edits (each a span from a match to a later match's end), not one per match; none
// when there is no match. When progress cancels, the edits already made stay (Changed): the caller
// that opened an undo group for them takes them back with one Undo.
TReplaceAllResult ReplaceAllInBuffer(ITextBuffer &buffer, const QString &find, const QString &replace,
                                     const TBufferSearchOptions &options, const TSearchProgress &progress = {});
