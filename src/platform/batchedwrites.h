#pragma once
// Batches of atomic writes (kv::writeFileAtomically, platform/programfolder.h).

#include <QString>

namespace kv {

// A batch of atomic writes, for work that writes many files in one go (a walk of a folder tree:
// linking a style sheet into it, an upload to a folder, a replace). Put one in scope around the
// run: while it lives on a thread, each writeFileAtomically and writeFileAtomicallyAt there still
// replaces its file whole by a rename (a kill never leaves a file cut short), but nothing waits for
// the disk and no journal file is made per file: Finish (or the end of the batch) makes every
// write of the run durable at once, through descriptors kept from the writes (nothing is opened by
// name then, so a link or a pipe put at a name since is never followed or waited on), and tells a
// file written that something else has taken the place of. The work should call Finish before it
// says it is done. Batches do not nest: an inner one leaves the flushing to the outer. Files
// written in place (a second hard link, another account's file) are flushed at once as outside a
// batch.
class TBatchedWrites {
public:
    TBatchedWrites();
    ~TBatchedWrites();
    TBatchedWrites(const TBatchedWrites &) = delete;
    TBatchedWrites &operator=(const TBatchedWrites &) = delete;

    // Flushes what was written so far; false (and *error, when given) when a flush failed or a file
    // written is not at its name any more.
    bool Finish(QString *error = nullptr);

    struct TState;

private:
    TState *m_state = nullptr;   // null for an inner batch
};

} // namespace kv
