#pragma once
// The questions of the file dialog (a file to open, a folder), as QFileDialog's own functions ask
// them, but with a dialog that goes with its owner: should the owner be freed while the dialog
// waits, the answer is empty and nothing is freed twice.

#include <QString>

class QWidget;

namespace kv::ui {
// An existing file; empty when cancelled. `filter` in Qt's form ("Text (*.txt);;All (*)").
QString AskFileToOpen(QWidget *owner, const QString &caption, const QString &folder, const QString &filter);
// An existing folder; empty when cancelled.
QString AskExistingFolder(QWidget *owner, const QString &caption, const QString &folder);
} // namespace kv::ui
