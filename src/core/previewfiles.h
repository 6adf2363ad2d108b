#pragma once
// The preview pages the program writes beside a document or in its temporary folder: which names
// they have, and their life.
//
// A file is one of the program's preview pages by what the program left in it, never by its name
// alone: every page the program writes begins with one comment line, the mark (after the XML
// declaration of a page that has one). The mark lives in the file itself, so it is read the same by
// every account of a team that shares the folder, on any file system, and goes wherever the file
// goes; a record kept in one user's own settings would not cover a teammate's page, and an extended
// attribute is not there on every file system. A file of the user's named like a preview page
// ("dareve.html", "images/dareve.png") carries no mark and is the user's: every walk takes it like
// any other. The pages the program wrote are no walk's to take: none is uploaded (to a server or a
// local folder), linked to a style sheet, replaced in, checked, collected, backed up, copied with a
// folder or shown in the WebSites documents list.
//
// Their life: a preview page is the program's own only while it is exactly the file the program
// wrote there (the same file, its size, modification and change times as they were right after the
// write; anything that writes to it, renames it or changes its mode changes the change time). Such a
// page is removed when its document closes and when the program ends, also by a signal it can catch.
// A page of that name that the program did not write (the user's own, or one that came with the
// folder) is never written over nor removed. A page left by a run that was killed is known by the
// record the program keeps of every page it writes (in its per-user folder, with the process that
// wrote it): at the next preview of that document it is removed when it is still exactly what that
// run wrote and that run is over.

#include <QString>
#include <QStringView>

namespace kv::preview {

// Whether a file name (its last part) is one the program gives its preview pages: "dareve", or
// "dareve." followed by an extension (the preview of a document beside it); "~dareve.htm" (an untitled
// document's); "KVTMP.HTM" (the page shown with no document); "~kv4prev.htm" (earlier versions'); or
// any of these as a page being written ("." + name + ".kvnew-" + a random part). The name alone
// makes no file the program's: see IsOwnPreviewPage.
bool IsPreviewFileName(QStringView name);

// The comment line every preview page the program writes begins with.
extern const char kPreviewMark[];
// Whether the file open at fd begins with the mark (read without moving the file's offset).
bool HasPreviewMark(int fd);
// Whether the file is one of the program's preview pages: named as one, a regular file (a link at the
// name is not followed), and marked. The entry's name in a folder open at folderFd, as its bytes:
bool IsOwnPreviewPageAt(int folderFd, const QByteArray &name);
// ... by its path:
bool IsOwnPreviewPage(const QString &path);
// ... a file already opened (its descriptor), known by the name it has (its last part counts):
bool IsOwnPreviewPage(const QString &name, int fd);

// The text of a preview page as the document gave it: the mark line taken out again (text that does
// not carry it is given back as it is).
QString WithoutPreviewMark(const QString &text);

// Writes a preview text whole, marked as the program's (kPreviewMark), never over a file that is not
// the program's own (a page a killed run left is removed first); false when not written.
bool WritePreviewText(const QString &file, const QString &text);
// Whether a preview may be written at file: nothing is there, or the program's own page is (a page
// that a run that is over left there is removed now, and the answer is true).
bool MayWritePreview(const QString &file);
// Whether this run wrote the file and nobody has changed it since.
bool CreatedThisRun(const QString &file);
// Removes the page when it is this run's own and unchanged; true when it was removed.
bool RemovePreviewFile(const QString &file);
// Removes every page this run wrote that is still as it was written (the end of the program).
void RemoveAllPreviewFiles();

} // namespace kv::preview
