#pragma once
// The main window's docks and its first toolbar: the four edge docks around the document area and
// the standard toolbar of file and edit commands, placed where the settings store last had them.

#include <QString>

class QMainWindow;
class QWidget;

namespace kv::app {

// The key under HKEY_CURRENT_USER that keeps the toolbars' places.
QString toolbarLayoutKey();
// Puts `area` between the four docks ("d97Top", "d97Left", "d97Right", "d97Bottom") in one widget,
// builds the standard toolbar ("Toolbar1") on `form` with buttons for its command actions, and
// restores the saved places. Answers the widget that holds docks and area.
QWidget *buildMainDocks(QMainWindow *form, QWidget *area);
// Saves the places of the form's toolbars.
void saveMainToolbars(QMainWindow *form);

} // namespace kv::app
