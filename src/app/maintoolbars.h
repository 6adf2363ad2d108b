#pragma once
// The main window's docks and toolbars: the four edge docks around the document area, the toolbar
// splitter with the top dock and the tab toolbar, and the toolbar manager that builds the toolbars
// from their definitions and places them where the settings store last had them.

#include <QString>

#include <functional>

class QMainWindow;
class QWidget;

namespace kv::app {

// Puts `area` between the docks ("d97Top" in the toolbar splitter, "d97Left", "d97Right",
// "d97Bottom") in one widget and makes the toolbar manager. Answers the widget that holds docks and
// area.
QWidget *buildMainDocks(QMainWindow *form, QWidget *area);
// Unless this is the user's first run, builds the toolbars from their definitions. Called once the
// window's areas have made the controls that toolbars hold (the New button's drop-down, the bookmark
// list, the line number), so that a stored toolbar finds them as the first run's toolbars do.
void loadMainToolbars(QMainWindow *form);
// The second start-up stage: on the first run the default toolbars are made; then the tab
// toolbar's place, visibility and selected tab come back.
void secondStageToolbars(QMainWindow *form, bool firstRun);
// Saves the places of the form's toolbars and the colour swatches (at close).
void saveMainToolbars(QMainWindow *form);

// The partner's button "buttPartner" on the first toolbar captioned "Insert" (docked to the top dock
// when it floats), from "pButton.bmp" and the name in section "Partner" of "Partner.ini" in
// `folder`. False, and no button, when either file is missing or the name is empty. The button is
// made hidden: the command states show it.
bool loadPartnerButton(QMainWindow *form, const QString &folder, std::function<void()> click);

// The value of `key` in `section` of an INI file (names compared without case); empty when missing.
QString iniValue(const QString &file, const QString &section, const QString &key);

} // namespace kv::app
