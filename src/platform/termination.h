#pragma once
// Turns the signals that end a desktop session (SIGTERM, SIGINT, SIGHUP) into a call on the
// interface thread, so that the program closes as when its main window is closed.

#include <functional>

namespace kv {
// Installs the handlers; onTerminate runs on the thread of the event loop. A second signal while
// the first is handled ends the program at once.
void installTerminationHandler(std::function<void()> onTerminate);
} // namespace kv
