#pragma once
// Where the keyboard goes when a window of the program shows and when it goes away.
//
// Qt asks for the keyboard only for a modal window that shows; everything else is left to the window
// manager. Openbox gives a new window the keyboard and, when the window that had it goes, hands it to
// the window below; without a window manager nothing does: a modeless window that shows (or shows
// again) stays without the keyboard, and when a dialog closes X gives the keyboard to the screen's
// root window, so that every key typed afterwards is lost until the user clicks a window.
//
// Installed, for every window of the program:
// - a window that shows takes it, the first time and every time it is shown again, unless it is one
//   that must not take it (a pop-up, a tooltip, a splash, a tool window, a window shown without
//   activating or one that takes no focus);
// - a window that goes while it has the keyboard hands it to the window it belongs to;
// - on X, keys typed while a modal window is on its way (after the key that opens it, before it has
//   the keyboard) go to it once it has the keyboard, in the order they were typed, instead of being
//   dropped by the window it blocks.
// With a window manager these are requests it answers as it sees fit: openbox grants them while the
// user works in the program, and keeps the keyboard where it is while the user works in another.

namespace kv::ui {
// Installs it for the whole program; the program does it at start-up. Once is enough.
void InstallWindowKeyboard();
// Removes it again (tests).
void RemoveWindowKeyboard();
} // namespace kv::ui
