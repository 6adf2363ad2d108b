#pragma once
// The text-insertion panels' area: the Macro Editor, HTML Tags, MultiLine Clipboard and Extended
// Characters panels registered with the resource docks, the shortcut list (its hidden menu and
// View > Shortcuts), and the document window's clipboard-slot keys.

#include "ui/textpanels/textpanels.h"

namespace kv::ui {
struct TAreaSetup;
}

class TfrmDoc;

namespace kv::textpanels {

struct TTextPanelsArea {
    TTextPanels *Panels = nullptr;
};

// `parts.BuildPanel` is filled in here when the main window has resource docks.
TTextPanelsArea SetupArea(const kv::ui::TAreaSetup &setup, TTextPanelsParts parts, TfrmDoc *docWindow);

} // namespace kv::textpanels
