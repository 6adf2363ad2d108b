#pragma once
// The image tools' area: the quick colour pop-up, opened from the Format menu and from its toolbar
// button, made for the main window with the commands the area owns routed to their handlers.

class TMDI;
class TfrmDoc;
class TfrmQuickColor;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::imaging {

// What the area needs of the document window: the document manager and the document window.
struct TImagingParts {
    TMDI *MDI = nullptr;
    TfrmDoc *DocWindow = nullptr;
};

// What the set-up made: the commands it routed.
struct TImagingArea {
    int RoutedCommands = 0;
};

TImagingArea SetupArea(const kv::ui::TAreaSetup &setup, const TImagingParts &parts);

// Opens the quick colour pop-up (the handler of "mnuFormatColor"): under the toolbar button when
// the pointer is on it, else centred over the main window at the top of its upper toolbar dock; kept
// on the screen.
TfrmQuickColor *ShowQuickColour(const kv::ui::TAreaSetup &setup, const TImagingParts &parts);

} // namespace kv::imaging
