#pragma once
// The form controls of the HTML engine as real widgets: an edit, a button, a check box, a radio
// button, a list, a drop-down or a text area on the document's control surface, wired to the form
// control's state.

namespace kv::ui {
// Registers the widgets as the engine's factory of platform controls (preview/htmlform.h); the
// program does it at start-up.
void InstallFormControlWidgets();
} // namespace kv::ui
