#pragma once
// Hooks the file commands, the command routes, the document tabs and the drop target into the
// main window: the one place that names which command runs which operation.

class QMainWindow;
class TCommandRouter;
class TDocumentTabs;
class TFileCommands;
class TGenericTextEditor;
class TMainDropInterface;
class TMDI;
class TfrmDoc;
class QTabBar;

namespace kv::app {

struct TMainCommands {
    TFileCommands *Files = nullptr;
    TCommandRouter *Router = nullptr;
    TDocumentTabs *Tabs = nullptr;
    TMainDropInterface *Drop = nullptr;
};

// Makes them, owned by the window, and routes the commands that have no handler of their own.
TMainCommands installMainCommands(QMainWindow *window, TMDI *mdi, TfrmDoc *docWindow, TGenericTextEditor *editor,
                                  QTabBar *tabs);

} // namespace kv::app
