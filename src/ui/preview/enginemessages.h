#pragma once
// What the web engine says each time it starts is no news for the user, and the program keeps it off
// standard error: its set-up report (the information of the qt.webenginecontext category: GL type,
// "Init Parameters:" and the switches), the note that a plug-in loaded it (the program hands it the
// shared OpenGL context itself, before its first browser), and in a root session the note that its
// renderer runs without the sandbox (the program turns it off there). Everything else it says,
// every warning above all, still reaches standard error, and QT_LOGGING_RULES can bring the set-up
// report back ("qt.webenginecontext.info=true").

namespace kv::preview {

// Installs the filter; called once, before the application object is made.
void QuietenWebEngineStartMessages();

} // namespace kv::preview
