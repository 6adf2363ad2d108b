#pragma once
// Batches of atomic writes (kv::writeFileAtomically, platform/programfolder.h).

#include <QString>

namespace kv {

// A batch of atomic writes, for work that rewrites many files in one go (linking a style sheet
// into a folder tree). While one lives on a thread, each writeFileAtomically there still replaces
// its file whole by a rename (a kill never leaves a file cut short), but the flushes to disk wait:
// Finish (or the end of the batch) flushes every file written in it, then each of their folders
// once. The work should call Finish before it says it is done. Batches do not nest: an inner one
// leaves the flushing to the outer. Files written in place (a second hard link) are flushed at
// once as outside a batch.
class TBatchedWrites {
public:
    TBatchedWrites();
    ~TBatchedWrites();
    TBatchedWrites(const TBatchedWrites &) = delete;
    TBatchedWrites &operator=(const TBatchedWrites &) = delete;

    // Flushes what was written so far; false (and *error, when given) when a flush failed.
    bool Finish(QString *error = nullptr);

    struct TState;

private:
    TState *m_state = nullptr;   // null for an inner batch
};

} // namespace kv
