#pragma once
// The style area: the format dialog (Format > Font and Format > Paragraph over the active document's
// selection) and its pages, which also edit single CSS rules (EditStyleRule, formatfont.h); the
// Cascading Style Sheets panel over the style-sheet store, with its wizards and the linking of
// sheets into pages.

class TMDI;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::styles {

// What the set-up made (nothing the main window keeps yet).
struct TStylesArea {};

TStylesArea SetupArea(const kv::ui::TAreaSetup &setup, TMDI *mdi);

// Reloads the Style Sheets panel's tree when the panel is shown (the WebSites it lists changed).
void RefreshStylesPanel();

} // namespace kv::styles
