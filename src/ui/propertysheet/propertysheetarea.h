#pragma once
// The property sheet's area: the HTML Property Sheet panel (its form built on first use), the
// Help menu's "HTML Reference", and the property sheet following the caret of the active document:
// after the caret has rested in a pane that has the focus, after Delete, when documents open,
// close or switch. Ctrl+Enter in a pane gives the sheet the focus.

#include <functional>

class TMDI;
class TfrmDoc;
class TfrmPropertySheet;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::propertysheet {

struct TPropertySheetParts {
    TMDI *MDI = nullptr;
    TfrmDoc *DocWindow = nullptr;
};

struct TPropertySheetArea {
    // The form once the panel is built; null before.
    std::function<TfrmPropertySheet *()> Form;
    // Attaches the active document's property source to the sheet, or clears it (only while the
    // panel is built and shown).
    std::function<void()> AttachPropertySheet;
    // Gives the sheet the focus when the panel exists.
    std::function<void()> FocusPropertySheet;
};

TPropertySheetArea SetupArea(const kv::ui::TAreaSetup &setup, const TPropertySheetParts &parts);

} // namespace kv::propertysheet
