#pragma once
// Whole files that come from outside the program's own folders: a style sheet, a colour or keyword
// file, a macro file, a page the grabber fetched, a help page. They are read as the shared reader
// reads (core/fileutils.h): opened once, without blocking on a pipe or a device, a regular file only,
// and refused before anything is allocated when memory cannot hold them (platform/readlimit.h). A
// reader that runs out of memory on the way says so like any other failure; nothing is thrown.

#include <QByteArray>
#include <QString>

namespace kv {

// The file's bytes. False, with *error naming the file (and its size, when it is too big), when it
// is missing, no regular file, unreadable or bigger than memory allows.
bool ReadWholeFile(const QString &path, QByteArray &bytes, QString *error = nullptr);

// The same, as UTF-8 text (the program's own formats; a byte that is no UTF-8 becomes U+FFFD).
bool ReadWholeFileUtf8(const QString &path, QString &text, QString *error = nullptr);

// Copies the file's bytes to target, a piece at a time (any size), written as writeFileAtomically
// writes (platform/programfolder.h): a file there is replaced, and a failed copy leaves it as it
// was. The source is opened as ReadWholeFile opens it (a pipe or a device is refused, never read
// without end), and the copy gets its permissions. False, with *error saying why.
bool CopyWholeFile(const QString &source, const QString &target, QString *error = nullptr);

// The message for a file whose reading found no memory: it names the file and its size.
QString NoMemoryToReadText(const QString &path, qint64 size);

} // namespace kv
