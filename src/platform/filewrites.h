#pragma once
// How the program writes a file: whole or not at all, over what was read and nothing else.
//
// Every file the program writes (documents, settings, macros, tables, logs, WebSite files, the pages
// a walk of a WebSite changes) goes through writeFileAtomically or writeFileAtomicallyAt: a new file
// beside the old one, given what the old one was, flushed, then renamed over it; where a new file can
// not be that, the old file is written in place after a flushed copy of its old text, which a journal
// names so that the next start puts it back after a kill (recoverInterruptedWrites). A batch
// (TBatchedWrites) makes the writes of a long run durable once, at its end. TFileIdentity is what a
// document remembers of the file it read or wrote, and CompareFileIdentity tells what stands at the
// name now from it.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace kv {

// Writes data to path atomically: a new file beside the old one, flushed, then renamed over it. The
// new file keeps what the old one was: its owner, group, extended attributes (its ACL among them)
// and mode, without a set-user-ID or set-group-ID bit unless the writer is its owner (as the kernel
// does on a write by another account). Where a new file can not be given all that (another
// account's file, a group the writer is not in, an attribute refused) or the folder takes no new
// file, the old file is written in place through a descriptor, after a flushed copy of its old
// text has been made; so is a file with more than one hard link, so that its other names see the
// new text. A failed write in place puts the old text back. A file the writer may not write
// (MayWriteFile) is not written: never replaced by a file of the writer's. A symbolic link is
// followed so that its target is replaced. On failure the old file is left as it was, false is
// returned and *error (when given) says why, naming the file.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// As above, with the bytes handed over in pieces: produce calls the sink with each piece and answers
// false as soon as the sink does. An exception from produce leaves the old file as it was and
// goes on to the caller. mode: as TWriteEntry::Mode.
using FileChunkSink = std::function<bool(const char *data, qsizetype size)>;
using FileProducer = std::function<bool(const FileChunkSink &sink)>;
bool writeFileAtomically(const QString &path, const FileProducer &produce, QString *error = nullptr, int mode = -1);

// The same write, to an entry of a folder that is open: the walks of a folder that others may change
// write through what they opened, never through a name looked at before. The entry is replaced, never
// followed: a symbolic link there is replaced by the new file, and nothing is written where it leads.
// The hidden new file's name is ".<name>.kvsave-<n>", the name cut short where that would be longer
// than the folder takes.
struct TWriteEntry {
    int Folder = -1;                  // the folder's descriptor
    QByteArray FolderName;            // its path, for the journal and messages (core/localname bytes)
    QByteArray Name;                  // the entry's name in it: one part, no "/"
    QString Shown;                    // the file's name in messages
    // When given, the write is made only while the entry is still this file (its device and inode)
    // and in this state: its size and modification time when Expected holds a modification time,
    // its change time when it holds one. A file put in its place or written since it was read is
    // left as it is, and the write fails saying so.
    const struct stat *Expected = nullptr;
    // When given, what the folder was (its fstat) when Folder was opened: a batch of many writes to
    // one folder then need not look at it for each file.
    const struct stat *FolderInfo = nullptr;
    // The new file's permission bits (a copy gives its original's: never more open than that, and
    // never a set-id bit); -1: the old file's mode as above, else 0666 less the umask. A write given
    // a mode is a copy: it replaces a file at the name that the writer may not write.
    int Mode = -1;
    // When given, the new file is a copy of the file this describes and is made no more open than
    // that (GiveCopyProtection); Mode is then not used, and nothing of what stood at the name is kept.
    const struct TFileProtection *CopyOf = nullptr;
    // When given, receives the new file's descriptor (read and write, at its start) instead of it
    // being closed; the caller closes it.
    int *Written = nullptr;
    // Never written in place: the entry is replaced by the new file whatever stands there (another
    // account's file, a file with other hard links, one the writer may not write), which is neither
    // written into nor kept. With Expected, only while the entry is still that file.
    bool ReplaceEntry = false;
    // When given, a page is written over what stands at its name now, as its user agreed, and this
    // is what the page let whom do when it was read or last written. A regular file standing there
    // that the writer may write is written as any page is, keeping its owner, group, mode, ACL,
    // attributes and hard links (in place where a new file can not keep them), when it is the page
    // itself (ReadDevice and ReadInode) or another file of the page's owner with no other name (the
    // owner wrote the page again: a copy moved over it, an editor that deletes and writes). Anything
    // else there (a link, a pipe, another account's file, a file with other names, one the writer may
    // not write, nothing) is replaced by a new file given this: its owner where the writer may give
    // it, else an ACL entry that lets that owner do what it could where the file system keeps ACLs;
    // its group where the writer may give it, else no more for the group and others than the group
    // had; its mode without the set-id bits; its attributes and its ACL.
    const struct TFileProtection *Protection = nullptr;
    quint64 ReadDevice = 0;
    quint64 ReadInode = 0;
    // When given, set when the write was refused because the file at the name is read-only for the
    // writer (MayWriteFile); cleared otherwise. A file on a file system mounted read-only is not that:
    // its write fails naming the system's reason.
    bool *ReadOnly = nullptr;
    // When given, set when the write was refused because the entry is not what Expected says any
    // more: another file, or the same file written since (its size, modification or change time
    // differ from Expected's, when Expected holds them), looked at just before the rename and before
    // the first write in place; cleared otherwise.
    bool *Changed = nullptr;
};
bool writeFileAtomicallyAt(const TWriteEntry &entry, const FileProducer &produce, QString *error = nullptr);

// What a file lets whom do with it, read from the open file: its owner, group, permission bits (its
// set-id bits among them) and the extended attributes a file in its place is to carry (its ACL among
// them; never capabilities or the kernel's integrity labels, which give or vouch for privileges).
struct TFileProtection {
    struct TAttribute {
        QByteArray Name;
        QByteArray Value;
    };
    uid_t Owner = 0;
    gid_t Group = 0;
    mode_t Mode = 0;                     // st_mode & 07777
    std::vector<TAttribute> Attributes;
    bool AttributesRead = false;         // every attribute could be read

    // The protection of the file open as fd (any descriptor, O_PATH too); nothing when fstat fails.
    static std::optional<TFileProtection> Of(int fd);
    bool HasAccessAcl() const;
    bool operator==(const TFileProtection &) const = default;
};
inline bool operator==(const TFileProtection::TAttribute &a, const TFileProtection::TAttribute &b)
{
    return a.Name == b.Name && a.Value == b.Value;
}

// Whether the writer may write the file open as fd (any descriptor, O_PATH too): the system's answer
// for the process's effective user and groups, the file's ACL included, asked of the open file and
// never of a name. A file without any write bit is read-only even for root, who could write it
// anyway (as vim holds it). Every write of an existing file goes by this (writeFileAtomicallyAt
// refuses the others), and so do the walks that write pages, which leave such a page and name it.
bool MayWriteFile(int fd);

// A keyed hash of a file's bytes, to tell whether the file at a name still holds what was read or
// written there: the bytes are taken in fixed-size pieces, each hashed with the one before (qHashBits
// with a seed drawn at random once per run, so that no one can make other bytes hash the same), and
// the length comes last. The same bytes give the same value however they are handed over.
class TContentHash {
public:
    void Add(const char *data, qsizetype size);
    quint64 Result() const;
    // The hash of the whole of the file open as fd (read from its start with pread), and its size;
    // nothing when it could not be read.
    static std::optional<quint64> OfFile(int fd, qint64 *size = nullptr);

private:
    void hashPiece(const char *data, qsizetype size);
    QByteArray m_pending;
    quint64 m_value = 0;
    qint64 m_length = 0;
};

// Makes the new file open as fd, made by this process, a copy that no one may read who could not read
// the original protection describes: the original's permission bits without the set-id bits, its
// group where the writer may give it, its ACL, and an entry for the original's owner when the copy
// has another owner (so that the owner reads the copy as the original). Where the copy can not have
// the original's group, the group gets nothing and others no more than the group had. On a file
// system without ACLs, where the original had none, the mode says it all: the original's owner then
// reads a copy of another account's through the group (as far as the owner is a member), and the
// copy's owner, the writer, has the original owner's bits. Where an ACL the original had can not be
// given, the copy keeps its owner bits alone: false when it came to that. Pages go through this as
// well when nothing of theirs stands at the name to be written into (see TWriteEntry::Protection).
bool GiveCopyProtection(int fd, const TFileProtection &protection);

// The process's file-creation mask, read without setting it (so that a file another thread makes
// meanwhile gets its usual mode): from /proc, else as it was when the program started.
mode_t processUmask();

// The copy of a page's old text that the start-up recovery kept: the page it was written from, where
// the copy is, and why the old text was not put back; or, with Copy empty, a page whose interrupted
// write was undone, and what was done.
struct TKeptCopy {
    QString Page;
    QString Copy;
    QString Why;
};

// Finishes the writes of copies of the program that ended in the middle of one. A file written in
// place gets its old text back when the write may have stopped half way, but only into the very file
// the write was writing (its device and inode), and only while its bytes are what that write may
// have left (the journal notes, durably and before each piece is written, where the piece goes and
// the hash of the new text before it, so the file is known again whatever the moment of the kill and
// however coarse the file system's times): such a page is answered without a copy (Copy empty, Why
// saying its write was interrupted and its old text put back). A page written since by anyone, or a
// link, a pipe or another file put at its name, is left as it is, and the copy of the old text is
// kept and answered (the program names it to the user). The hidden new files and copies that are not needed any more are
// removed. The program calls it at start. A hidden file is named in the journal before it is made,
// so one left by a killed writer is always removed; the journal line is flushed only for the copies
// of files written in place, so a new file left when the system itself stopped may stay, hidden,
// beside its file.
QList<TKeptCopy> recoverInterruptedWrites();

// For tests: a function the writes call at their steps, to act in the middle of a write at a known
// moment (change the file, kill the process). Copied: a write in place has its copy of the old text,
// and looks at the file once more next; Piece: a write in place is about to write the piece at
// offset; Renaming: a new file is whole, and the file at the name is looked at once more next.
enum class TWriteStep { Copied, Piece, Renaming };
using TWriteStepHook = std::function<void(TWriteStep step, qint64 offset)>;
void SetWriteStepHook(TWriteStepHook hook);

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

// What a file name led to when it was looked at: whether the name itself was a symbolic link (and
// what the link said), the device and inode of the file it led to and that file's state (size,
// modification and change time). A document remembers this of the file it read or last wrote, with
// a keyed hash of the bytes read or written and what the file let whom do, so that a save notices
// another file put at the name since, or the same file written by someone else.
struct TFileIdentity {
    bool Exists = false;  // the name held an entry (a link to nothing counts)
    bool IsLink = false;  // that entry was a symbolic link
    QByteArray LinkText;  // what the link said (readlink), when it was one
    bool Reached = false; // the file the name led to was there
    quint64 Device = 0;   // of that file
    quint64 Inode = 0;
    qint64 Size = -1;     // its size, and its modification and change times (nanoseconds): -1 and 0
    qint64 Modified = 0;  // when not known
    qint64 StatusChanged = 0;
    // Of a file a document read or wrote: the hash of its bytes (when every byte was hashed as it
    // was), what the file let whom do, and whether the writer could write it.
    bool Hashed = false;
    quint64 Hash = 0;
    std::optional<kv::TFileProtection> Protection;
    bool Writable = true;
    // When the state was taken (the system clock, nanoseconds; 0: not known).
    qint64 Recorded = 0;
    // The system clock file times are stamped from, in nanoseconds: what Recorded holds.
    static qint64 ClockNow();
    bool operator==(const TFileIdentity &) const = default;

    // Whether a write made just after the state was taken could leave the same state: its times lie
    // within the file system's time granularity of the moment they were taken (a file system that
    // keeps whole seconds, as FAT, SMB, older NFS and ext4 with small inodes do, gives a write in the
    // same second the same times). Of such a state only the bytes tell (CompareFileAt).
    bool RacilyClean() const;

    // What the name leads to now; nothing Exists when its folder can not be opened.
    static TFileIdentity Of(const QString &fileName);
    // What the entry leaf of the folder open as folder leads to; entry (when given) receives what
    // lstat said of it.
    static TFileIdentity At(int folder, const QByteArray &leaf, struct stat *entry = nullptr);
    // What the entry leaf of the folder open as folder leads to, as At, and of the regular file it
    // leads to what Remember takes.
    static TFileIdentity Read(int folder, const QByteArray &leaf);
    // The state fstat gave of a file (its device, inode, size and times; Exists and Reached), taken
    // now (Recorded), the rest left as it is.
    void TakeStateOf(const struct stat &info);
    // Of the file open as fd, whose fstat was seen before its bytes were read: its state, the hash
    // of its bytes (Hashed only when the file did not change while they were read, now), its
    // protection and whether the writer may write it.
    void Remember(int fd, const struct stat &seen);
    // The same for bytes their reader hashed as it read them (hash, over size bytes; nothing when
    // they could not all be read), the state seen taken at the moment seenAt (the system clock,
    // nanoseconds) before the read began: the hash is then of what the reader holds, whatever a
    // write since left on the disk, and a write the times may not show is one after seenAt.
    void RememberRead(int fd, const struct stat &seen, qint64 seenAt, std::optional<quint64> hash, qint64 size);
};

// How the file at a name differs from the one a document read or last wrote there.
enum class TFileSwap {
    None,      // the same file as it was; or nothing there any more (a deleted file is simply
               // written again)
    NowLink,   // a link stands where a file was
    Relinked,  // the link the file was reached through leads somewhere else now
    OtherFile, // another file stands at the name, or at the end of the same link
    Changed,   // the same file, written since (its size, modification or change time differ)
    Copy,      // another file holding the very bytes read or written: nothing to ask, but it is
               // replaced, never written into (only CompareFileAt answers it)
};
// The comparison of the states alone.
TFileSwap CompareFileIdentity(const TFileIdentity &then, const TFileIdentity &now);
// What stands at the entry leaf of the folder open as folder now (in now; entry receives what
// lstat said of it) against then, bytes included: where the state differs and then holds a hash, the
// file there is read, opened without blocking (and without following a link that then did not lead
// through), and the very same bytes count as no change (None for the same file, Copy for another).
// Where the state is the same but was racily clean then (TFileIdentity::RacilyClean), the file is
// read too, and other bytes (or bytes that can not be read) are a change.
TFileSwap CompareFileAt(const TFileIdentity &then, int folder, const QByteArray &leaf, TFileIdentity &now,
                        struct stat *entry = nullptr);
