#pragma once

// The blocks of a text that can fold, found in one pass: each start tag paired with the end tag of
// the same name that closes it (tags of one name nest), each "{" with its "}". Only pairs whose two
// ends lie on different lines are kept. Edits that cannot change a pairing (no tag bracket, brace or
// line break, and not at a tag's name) only move the offsets; any other edit needs a new pass.

#include <QtGlobal>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

class TTextBuffer;

namespace kv::editor {

class TBlockIndex {
public:
    TBlockIndex();
    ~TBlockIndex();
    // Pairs the tags and braces of the whole text.
    void Build(const TTextBuffer &buffer);
    // The same in steps: Begin, then Step until it answers true (the text must not change
    // meanwhile). Until then the index answers only for the pairs found so far.
    void Begin(const TTextBuffer &buffer);
    // Reads about count more characters; true once the whole text is read.
    bool Step(const TTextBuffer &buffer, qsizetype count);
    bool Complete() const { return !m_build; }
    void Clear();

    // The offset of the "<" of the end tag (or the "}") that closes the block opened at offset, or -1.
    qsizetype CloseOf(qsizetype open) const;
    // The offset of the "<" of the start tag (or the "{") that a block closed at offset opened at, or -1.
    qsizetype OpenOf(qsizetype close) const;

    // Whether an edit that takes away count characters at start (read before the edit) or puts count
    // characters there (read after it) can change a pairing.
    static bool ChangesPairs(const TTextBuffer &buffer, qsizetype start, qsizetype count);
    // Moves the offsets after an edit that does not change a pairing. The edits are kept and the
    // offsets looked up through them, so that typing costs nothing per pair; edits that follow one
    // another at one place are kept as one.
    void Shift(qsizetype start, qsizetype removed, qsizetype inserted);

private:
    struct Edit {
        qsizetype start, removed, inserted;
    };
    // An offset of the text as it is now, in the offsets of the pairs (-1: in text an edit put in,
    // which holds no end of a pair), and back.
    qsizetype toStored(qsizetype offset) const;
    qsizetype toCurrent(qsizetype offset) const;
    // Moves the stored offsets by the edits kept.
    void settle();
    std::vector<Edit> m_edits; // in the order they were made
    struct BuildState;
    std::unique_ptr<BuildState> m_build; // a build under way
    // (open, close) in runs, each sorted by open (a few: a build in steps sorts each step's pairs)
    std::vector<std::vector<std::pair<qsizetype, qsizetype>>> m_byOpen;
    // (close, open), sorted by close; pairs are added at its end, without moving those found before
    std::deque<std::pair<qsizetype, qsizetype>> m_byClose;
};

} // namespace kv::editor
