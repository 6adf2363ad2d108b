#pragma once
// A modal window that steps aside for a window of its own (a wizard it starts from one of its
// buttons, a second dialog) and comes back when that one has ended.
//
// QDialog::hide() ends the dialog's modal run: exec() returns as soon as the button's handler is
// over, and a dialog shown again by that handler is left on the screen, modal, with no run waiting
// on it: its caller has gone on (and frees it), and the window that opened it is left to a dialog
// that is going. Hiding only the widget keeps the run: the dialog comes back in the run it was in,
// with the keyboard, and its caller gets its answer when the user ends it.

#include <functional>

class QWidget;

namespace kv::ui {
// Runs `step` with `window` out of sight, then shows `window` again (when it was shown) and gives it
// the keyboard. False when `window` went while the step ran (its owner was closed meanwhile): the
// caller touches it no more.
bool RunSteppingAside(QWidget *window, const std::function<void()> &step);
} // namespace kv::ui
