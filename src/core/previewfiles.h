#pragma once
// The preview pages the program writes beside a document or in its temporary folder, and the record
// of them: a file of a preview's name that this run did not write (the user's own, or one that came
// with the folder) is never written over nor removed.

#include <QString>

namespace kv::preview {
// Writes a preview text, never over a file that this run did not write; false when not written.
bool WritePreviewText(const QString &file, const QString &text);
// Whether this run wrote the file and nobody has changed it since.
bool CreatedThisRun(const QString &file);
} // namespace kv::preview
