#pragma once
// Turns the signals that end a desktop session (SIGTERM, SIGINT, SIGHUP) into a call on the
// interface thread, so that the program closes as when its main window is closed.

#include <functional>

namespace kv {
// Installs the handlers; onTerminate runs on the thread of the event loop, also while a box or a
// dialog runs its own loop, once for the signals that came since its last run. The program decides
// there what a signal does: no signal ends it behind the interface's back, so a further signal while
// a save question is up leaves the question and the unsaved text as they are.
void installTerminationHandler(std::function<void()> onTerminate);
} // namespace kv
