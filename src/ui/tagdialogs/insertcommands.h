#pragma once
// The main window's small insert and format commands on the active document: the date and time,
// the program's title, the file name, the system's name, the user's and the organisation's names;
// the line-end type through the Format menu's File Format items; the selection's case, its
// conversion to a table or a list; clearing the selection.

#include <QString>

#include <memory>

class IEditTarget;
class QMainWindow;
class TfrmDoc;

namespace kv::ui {
class ICommandRoutes;
}

namespace kv::tagdialogs {

// The operating system's name and version ("Debian GNU/Linux 12 (bookworm)").
QString SystemVersionText();
// The user's full name from the account's details (its first comma-separated part), else the login
// name.
QString UserFullName();
// The organisation the system is registered to: the ORGANIZATION environment variable, else the first
// line of /etc/organization; empty when neither names one.
QString OrganisationName();

// The File Format item that fits a document's line-end type (0 CR, 1 LF, 2 CR LF): the item's
// command name, empty for any other type.
QString FileFormatCommand(int lineEndType);

// Routes the commands above. The File Format items are made checkable and are checked when their
// menu opens.
void RouteInsertAndFormatCommands(kv::ui::ICommandRoutes &routes, QMainWindow *window,
                                  const std::shared_ptr<IEditTarget> &target, TfrmDoc *docWindow);

} // namespace kv::tagdialogs
