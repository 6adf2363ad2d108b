#pragma once
// Where the program keeps its files.
//
// The program folder is two folders seen as one: the program's own data, shipped with it and only
// read, and a per-user folder where everything the program writes goes. A file is read from the
// per-user folder when it is there, else from the shipped data.
//
// The per-user folder is $XDG_DATA_HOME/korvex6/ (~/.local/share/korvex6/); KORVEX_HOME=/some/dir
// moves it and the settings store into that folder (tests point it at a fresh temporary folder). The
// shipped data is installed in <prefix>/share/korvex6-data/, found beside the program's bin/ folder,
// and is the source tree's data/ folder for a program run from its build tree. The two never
// coincide, even for an install to ~/.local or with KORVEX_HOME at the install's prefix: an install
// or an update writes only the shipped data, so it never replaces a file the user saved, and the
// shipped data is never read from the user's folder.
//
// None of these getters creates anything: creating folders is the job of the start-up code
// (EnsureUserFolders) and of the code that writes a file.

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace kv {

// The value of KORVEX_HOME, or empty when it is not set.
QString korvexHome();

// The settings store file: $KORVEX_HOME/registry.db, else $XDG_CONFIG_HOME/korvex6/registry.db.
QString settingsStorePath();

// The per-user writable folder, ending in "/": $KORVEX_HOME/, else $XDG_DATA_HOME/korvex6/.
QString userFolder();

// The program's shipped data folder, ending in "/": <prefix>/share/korvex6-data/ beside the
// installed program; for a program run from its build tree (or a test) the source tree's data/
// folder when that is not there. Empty when there is none: an installed program never reads the
// build tree.
QString defaultsFolder();

// The same for a program in programDir: <programDir>/../share/korvex6-data/ when that is a folder
// and not the per-user folder itself (symbolic links followed; one inside the other is fine), else
// the source tree's data/ folder when programDir is in the build tree, else empty.
QString defaultsFolder(const QString &programDir);

// True for a program run from its build tree (or a test): only such a program reads what the build
// made there. An installed program never does, even where the build machine's tree exists.
bool runningFromBuildTree();

// What to tell the user when the running program has no data folder (defaultsFolder() is empty):
// the folders it looked in. Empty when it has one.
QString missingDataNotice();

// A program file named relative to the program folder ("Syntax/Syntax.bin"): the per-user copy when
// it exists, else the default copy when that exists, else the per-user path (where it would be
// written).
QString programFile(const QString &relative);

// Creates the per-user folder and the settings store's folder. Answers false when either can not
// be made.
bool ensureUserFolders();

// The private temporary folder of this process (mode 0700, below a per-user base folder), created
// on first use. Empty when it can not be made safely.
QString privateTempFolder();

// True for a real folder (not a link) owned by this user that no one else may enter or list.
bool isPrivateFolder(const QString &folder);

// A folder of the user's alone for the program's sockets and lock files, ending in "/": the folder
// $XDG_RUNTIME_DIR names (where its links lead) when that is a folder owned by the user that no one
// else may enter, else "run/" in the settings store's folder (made, mode 0700, when missing); never a
// name in the shared temporary folder. Checked each time: empty when it is not a folder owned by the user with mode
// 0700, or can not be made.
QString privateRuntimeFolder();

// Removes the temporary folders left by copies of the program that are no longer running.
void sweepStaleTempFolders();

// Removes this process's private temporary folder with everything in it.
void removePrivateTempFolder();

// Writes data to path atomically: a new file beside the old one, flushed, then renamed over it. The
// new file keeps what the old one was: its owner, group, extended attributes (its ACL among them)
// and mode, without a set-user-ID or set-group-ID bit unless the writer is its owner (as the kernel
// does on a write by another account). Where a new file can not be given all that (another
// account's file, a group the writer is not in, an attribute refused) or the folder takes no new
// file, the old file is written in place through a descriptor, after a flushed copy of its old
// text has been made; so is a file with more than one hard link, so that its other names see the
// new text. A failed write in place puts the old text back. A symbolic link is followed so that its
// target is replaced. On failure the old file is left as it was, false is returned and *error (when
// given) says why, naming the file.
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
    // When given, the write is made only while the entry is still this file (its device and inode):
    // a file put in its place since it was read is left where it is, and the write fails saying so.
    const struct stat *Expected = nullptr;
    // When given, what the folder was (its fstat) when Folder was opened: a batch of many writes to
    // one folder then need not look at it for each file.
    const struct stat *FolderInfo = nullptr;
    // The new file's permission bits (a copy gives its original's: never more open than that, and
    // never a set-id bit); -1: the old file's mode as above, else 0666 less the umask.
    int Mode = -1;
    // When given, receives the new file's descriptor (read and write, at its start) instead of it
    // being closed; the caller closes it.
    int *Written = nullptr;
};
bool writeFileAtomicallyAt(const TWriteEntry &entry, const FileProducer &produce, QString *error = nullptr);

// The process's file-creation mask, read without setting it (so that a file another thread makes
// meanwhile gets its usual mode): from /proc, else as it was when the program started.
mode_t processUmask();

// Finishes the writes of copies of the program that ended in the middle of one: a file written in
// place gets its old text back when the write may have stopped half way, and the hidden new files
// and copies they left are removed. The program calls it at start. A hidden file is named in the
// journal before it is made, so one left by a killed writer is always removed; the journal line is
// flushed only for the copies of files written in place, so a new file left when the system itself
// stopped may stay, hidden, beside its file.
void recoverInterruptedWrites();

} // namespace kv

// The program folder text that the rest of the program composes file names from: the per-user
// folder, always ending in "/".
QString ProgramFolder();

// Sets the program folder (the start-up code and tests). An empty text goes back to kv::userFolder().
void SetProgramFolder(const QString &folder);
