#pragma once
// The preview pages the program writes beside a document or in its temporary folder: which names
// they have, and their life.
//
// The names (IsPreviewFileName) are one rule that every walk of a WebSite and every transfer asks:
// no preview page is uploaded (to a server or a local folder), downloaded into a WebSite, linked to a
// style sheet, replaced in, checked, collected, backed up, copied with a folder or shown in the
// WebSites documents list, whatever extension it has.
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

// Whether a file name (its last part) is one of the preview pages' names: "dareve", or "dareve."
// followed by an extension (the preview of a document beside it); "~dareve.htm" (an untitled
// document's); "KVTMP.HTM" (the page shown with no document); "~kv4prev.htm" (earlier versions'); or
// any of these as a page being written ("." + name + ".kvnew-" + a random part).
bool IsPreviewFileName(QStringView name);
// The same for a path, by its last part.
bool IsPreviewFile(const QString &path);

// Writes a preview text whole, never over a file that is not the program's own (a page a killed run
// left is removed first); false when not written.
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
// The same from a signal handler (the program ends at once): only calls that are safe there, on a
// table kept for it, never waiting for a lock.
void RemovePreviewFilesAtOnce() noexcept;

} // namespace kv::preview
