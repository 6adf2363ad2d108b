#pragma once
// The start-up routine: the registry gateway and the options object, made first and kept for the
// whole run.

#include "platform/filewrites.h"

#include <QStringList>

class TOneInstance;
struct TStartupFlags;

// What the start-up found: a first installation, the installer's first run.
extern TStartupFlags StartupFlags;

// Registers the windows that the lower libraries call on (the message box, the HTML engine's form
// controls), then makes the gateway object and the options object and stamps the version into the
// options. Any failure is swallowed: the program starts with whatever could be made. Then applies
// "/nf".
//
// In a second copy (the guard found a first one): when multiple copies are not allowed
// ("Options\Save", "AllowMultiVex" on) and the arguments (as ParseCommandLine reads them) hold no
// "/m", hands the files to the first copy and answers false: the program ends without a window.
// When the first copy does not take them, goes on as a copy of its own that opens them. Otherwise
// asks the first copy to come to the front and goes on as a copy of its own. True when the program
// goes on.
bool InitialiseApplication(const QStringList &arguments, TOneInstance *guard = nullptr);

// Tells the user, in a message box, what went wrong with the settings store at start-up (a damaged
// or read-only file, and where it is), and that the program's data was not found (naming the folders
// looked in; also on the standard error), and names the copies of old text the start-up recovery
// kept. Each notice is shown once.
void ShowStartupNotices();

// The box that names what the start-up recovery did (recoverInterruptedWrites): each page whose save
// was interrupted and had its old text put back, and each page whose old text was not put back, why
// not, and where the copy of it is.
QString KeptCopiesNotice(const QList<kv::TKeptCopy> &copies);

// Frees the options object and closes the gateway's key (the main window's destruction).
void FinaliseApplication();
