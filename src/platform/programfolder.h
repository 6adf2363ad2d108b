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

// Makes folder (one level) with mode 0700, or accepts it when it already exists as a real folder
// owned by this user; its mode is then narrowed to 0700.
bool makePrivateFolder(const QString &folder);

} // namespace kv

// The program folder text that the rest of the program composes file names from: the per-user
// folder, always ending in "/".
QString ProgramFolder();

// Sets the program folder (the start-up code and tests). An empty text goes back to kv::userFolder().
void SetProgramFolder(const QString &folder);
