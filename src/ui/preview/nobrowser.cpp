// A build without QtWebEngine has no system browser: the program keeps its own viewer.
#include "ui/preview/browsercontrol.h"

namespace kv::preview {

bool SystemBrowserAvailable() { return false; }

TBrowserControl *MakeSystemBrowser(QWidget *) { return nullptr; }

} // namespace kv::preview
