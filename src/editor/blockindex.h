#pragma once

// The blocks of a text that can fold, found in one pass: each start tag paired with the end tag of
// the same name that closes it (tags of one name nest), each "{" with its "}". Only pairs whose two
// ends lie on different lines are kept. Edits that cannot change a pairing (no tag bracket, brace or
// line break, and not at a tag's name) only move the offsets; any other edit needs a new pass.

#include <QtGlobal>

#include <utility>
#include <vector>

class TTextBuffer;

namespace kv::editor {

class TBlockIndex {
public:
    // Pairs the tags and braces of the whole text.
    void Build(const TTextBuffer &buffer);
    void Clear();

    // The offset of the "<" of the end tag (or the "}") that closes the block opened at offset, or -1.
    qsizetype CloseOf(qsizetype open) const;
    // The offset of the "<" of the start tag (or the "{") that a block closed at offset opened at, or -1.
    qsizetype OpenOf(qsizetype close) const;

    // Whether an edit that takes away count characters at start (read before the edit) or puts count
    // characters there (read after it) can change a pairing.
    static bool ChangesPairs(const TTextBuffer &buffer, qsizetype start, qsizetype count);
    // Moves the offsets after an edit that does not change a pairing.
    void Shift(qsizetype start, qsizetype removed, qsizetype inserted);

private:
    std::vector<std::pair<qsizetype, qsizetype>> m_byOpen;  // (open, close), sorted by open
    std::vector<std::pair<qsizetype, qsizetype>> m_byClose; // (close, open), sorted by close
};

} // namespace kv::editor
