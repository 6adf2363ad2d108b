#pragma once
// The document window's area: its file commands, document tabs, drop target, editing commands,
// proofing and navigation bar, made for the main window, with the commands the area owns routed to
// their handlers.

#include <QtGlobal>

class QTabBar;
class TDocumentTabs;
class TEditingCommands;
class TFileCommands;
class TGenericTextEditor;
class TMainDropInterface;
class TMDI;
class TNavigationBar;
class TProofing;
class TfrmDoc;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::docwindow {

// What the main window has made of the document window before its set-up: the document manager,
// the document window, the first editor pane and the tab row.
struct TDocWindowParts {
    TMDI *MDI = nullptr;
    TfrmDoc *DocWindow = nullptr;
    TGenericTextEditor *Editor = nullptr;
    QTabBar *Tabs = nullptr;
};

// What the set-up made, owned by the main window.
struct TDocWindowArea {
    TFileCommands *Files = nullptr;
    TDocumentTabs *Tabs = nullptr;
    TMainDropInterface *Drop = nullptr;
    TEditingCommands *Editing = nullptr;
    TProofing *Proofing = nullptr;
    TNavigationBar *Navigation = nullptr;
};

TDocWindowArea SetupArea(const kv::ui::TAreaSetup &setup, const TDocWindowParts &parts);

} // namespace kv::docwindow
