#pragma once
// The window of the message-box service (platform/dialogs.h): a QMessageBox with the type's icon and
// the buttons asked for.

#include <QMessageBox>

namespace kv::ui {
// Registers the window with the message-box service; the program does it at start-up.
void InstallMessageBoxWindow();

// A question with the buttons given, owned by the window given, as QMessageBox::question asks it; a
// box whose owner is freed while it waits goes with it, and the answer is then Cancel.
QMessageBox::StandardButton AskQuestion(QWidget *owner, const QString &caption, const QString &question,
                                        QMessageBox::StandardButtons buttons);
} // namespace kv::ui
