#pragma once
// The resource panels the main window knows, whether their area is in the program yet or not: each
// panel's component name, caption, settings subkey, first dock, position, tab picture and View
// command; the orders in which the loader, the close routine and the menus walk them; the five
// resource-manager configurations; and the drop router that decides which text drags between
// panels are delivered.

#include "ui/common/areas.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kv::panels {

struct TPanelRow {
    const char *Name;     // "tpnlInternet"
    const char *Caption;  // "Internet Files"
    const char *Subkey;   // below "Config\Resource"
    bool Left;            // the dock the panel is first built into
    int DockPosition;
    int TabImage;
    const char *Command;  // its View-menu command
};

// The thirteen panels, in the order of the table of the panel framework.
const QList<TPanelRow> &panelTable();
const TPanelRow *findPanelRow(const QString &name);
const TPanelRow *findPanelByCaption(const QString &caption);

// The tab picture of a panel by its caption (exact, case-sensitive); -1 for any other caption.
int GetPanelTabImage(const QString &caption);

// Captions in the order the start-up loader walks the panels.
QStringList loaderOrder();
// Captions in the order the close routine saves each panel's place.
QStringList saveOrder();
// Captions in the order of the resource-manager menu and of a dock's panels list.
QStringList menuOrder();
// The panels built and shown at a user's first start.
QStringList firstRunPanels();

// One resource-manager configuration: the panels it shows, in order; every other built panel is
// hidden unless `HidesOthers` is false.
struct TConfiguration {
    const char *Name;    // the menu command: "mnuResViewAll"
    const char *Caption; // "All Resources"
    QStringList Shown;   // captions
    bool HidesOthers = true;
};
const QList<TConfiguration> &configurations();

// The controls of the panels that take part in text drags between panels.
using TDropControl = kv::ui::TDropControl;

// What the router hands the target's drop handler as the drop's source.
enum class TDropSourceObject {
    NotDelivered,     // the drop goes nowhere
    MainWindowDrop,   // the main window's own drop (the dragged control as the source)
    ClipboardCell,    // the text goes into the grid cell under the point
    SourceControl,    // the dragging control itself
    FileTreeDrag,     // a new drag object carrying the text, of the kind the source names
    InternetTreeDrag,
    WebSiteTreeDrag,
};

// Where a text drop goes: `source` is the control recorded when the drag started (None when no
// drag of a panel is known), `target` the control under the point. A source or target that does not
// exist is None. The window under the point takes the focus in every case.
TDropSourceObject RouteTextDrop(TDropControl source, TDropControl target);

} // namespace kv::panels
