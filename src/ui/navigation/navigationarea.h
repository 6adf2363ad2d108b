#pragma once
// The navigation area: the HTML Navigation View panel over the navigation view control, which the
// main window keeps for the whole run, attached to the active HTML document; the matching-tag
// command, and the document window's Select / Collapse Element items, which ask the control; a
// double click on an element opens its tag dialog. And the Scripts panel, which follows the start
// tag at the caret and adds, edits and removes its Brevlets.

class TEditingCommands;
class TKVNavView;
class TMDI;
class TfrmDoc;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::navigation {

struct TNavigationParts {
    TMDI *MDI = nullptr;
    TfrmDoc *DocWindow = nullptr;
    TEditingCommands *Editing = nullptr; // its context menu gets the element items; opens tag dialogs
};

struct TNavigationArea {
    TKVNavView *View = nullptr; // owned by the main window
};

TNavigationArea SetupArea(const kv::ui::TAreaSetup &setup, const TNavigationParts &parts);

} // namespace kv::navigation
