#pragma once
// How big a file the program can read whole. A reader that holds a file in memory (the shared
// reader of whole files, the editor's loader, publishing, the walks of a WebSite) asks here before
// it allocates anything, so that a file too big for memory is refused with a message instead of
// ending the program, which would lose every other open document. A file of 100 GB that takes no
// disk space (a sparse file, as an archive can hold) reads as 100 GB.

#include <QString>

namespace kv {

// Bytes of memory a whole-file reader needs for each byte of the file: the bytes read, the text they
// decode to (two bytes a character), and the copy a reader or the editor's blocks make while they
// work on it. The editor peaks at about four times the file's size; five leaves room.
inline constexpr qint64 kMemoryPerFileByte = 5;

// The memory the system can give this process now, in bytes: what /proc/meminfo calls MemAvailable,
// less when the process's control group or its address-space limit leaves less. Asked of the system
// at most once a second (sooner when the address-space limit changes, or in a child forked since),
// so that a walk may ask before each file.
qint64 AvailableMemory();

// The biggest file a reader may hold whole now: AvailableMemory() / kMemoryPerFileByte, and never
// more than a QByteArray can hold.
qint64 ReadableFileLimit();

// True when a file of that size may be read whole. Otherwise *error names the file and both sizes:
// "<file> is too big to read: it holds 100 GB (107,374,182,400 bytes), and this computer has memory
// for files of up to 4.5 GB now."
bool FileFitsInMemory(const QString &shownName, qint64 size, QString *error = nullptr);
// The same, for the limit given (tests).
bool FileFitsInMemory(const QString &shownName, qint64 size, qint64 limit, QString *error);

// "100 GB", "4.5 GB", "300 MB", "12 KB", "512 bytes": a size for a message.
QString ShownByteSize(qint64 bytes);

} // namespace kv
