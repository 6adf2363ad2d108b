#pragma once
// Turns the signals that end a desktop session (SIGTERM, SIGINT, SIGHUP) into a call on the
// interface thread, so that the program closes as when its main window is closed.

#include <functional>

namespace kv {
// Installs the handlers; onTerminate runs on the thread of the event loop, also while a box or a
// dialog runs its own loop. Until the program decides to run on (clearTerminationRequest), a
// further signal ends the program at once.
void installTerminationHandler(std::function<void()> onTerminate);
// Runs cleanup (safe to call from a signal handler: no lock, no allocation) just before a further
// signal ends the program at once, so that files the program must not leave behind go with it.
void setImmediateEndCleanup(void (*cleanup)() noexcept);
// The program runs on after all (the user kept it, a Cancel in a save question): the next signal is
// a new request again.
void clearTerminationRequest();
} // namespace kv
