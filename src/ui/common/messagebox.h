#pragma once
// The window of the message-box service (platform/dialogs.h): a QMessageBox with the type's icon and
// the buttons asked for.

namespace kv::ui {
// Registers the window with the message-box service; the program does it at start-up.
void InstallMessageBoxWindow();
} // namespace kv::ui
