#pragma once
// The start-up routine: the registry gateway and the options object, made first and kept for the
// whole run.

#include <QStringList>

// Registers the windows that the lower libraries call on (the message box, the HTML engine's form
// controls), then makes the gateway object and the options object and stamps the version into the
// options. Any failure is swallowed: the program starts with whatever could be made. Then applies
// "/nf".
void InitialiseApplication(const QStringList &arguments);

// Tells the user, in a message box, what went wrong with the settings store at start-up (a damaged
// or read-only file, and where it is). Each notice is shown once.
void ShowStartupNotices();

// Frees the options object and closes the gateway's key (the main window's destruction).
void FinaliseApplication();
