#pragma once
// The command table: every command of the program with its name, caption, shortcut, glyph index,
// status hint and the rule for its enabled state. Menus, toolbars, the shortcut list and automation
// all read it; the rows themselves live in commands.inc, in menu order.

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

// When a command is enabled.
enum class TCommandEnable {
    Always,         // whatever the documents
    Document,       // a document is open
    Save,           // the active document is modified or has no file name
    Selection,      // the active document has a selection
    Clipboard,      // a document is open and the clipboard holds text
    CanUndo,        // the active document can undo
    CanRedo,        // the active document can redo
    HTMLDocument,   // the active document is an HTML document
    PreviewVariant, // the main window hosts the preview panel
    WebSiteOpen,    // a WebSite is open
};

// What a row of the table is.
enum class TCommandKind {
    Command,   // an item that runs the command
    Menu,      // a (sub)menu; its items name it as their parent
    Separator, // a line between items of a menu
    Key,       // a command that only its key reaches: no menu item; the window or the document
               // pane handles the key itself (a "#" in the key stands for each digit 0 to 9)
};

struct TCommandDef {
    TCommandKind Kind;
    const char *Name;     // component name: "mnuFileOpen"; a separator's name is unique too
    const char *Parent;   // the menu it sits in; "" for the menu bar
    const char *Caption;  // with the "&" of its accelerator
    const char *Shortcut; // portable key text ("Ctrl+O"), "" for none
    int Glyph;            // index in the glyph strip, -1 for none
    const char *Hint;     // status-bar hint
    TCommandEnable Enable;
};

// The state the enabled rules are evaluated on.
struct TCommandState {
    bool DocumentOpen = false;
    bool Modified = false;
    bool Untitled = false;
    bool HasSelection = false;
    bool ClipboardHasText = false;
    bool CanUndo = false;
    bool CanRedo = false;
    bool HTMLDocument = false;
    bool PreviewVariant = false;
    bool WebSiteOpen = false;
};

namespace kv::ui {

// Every row of the table, in menu order.
const QList<TCommandDef> &commandTable();
// The row with the name (compared exactly), or nullptr.
const TCommandDef *findCommand(const QString &name);
// Whether a command with the rule is enabled in the state.
bool commandEnabled(TCommandEnable rule, const TCommandState &state);

// Builds the menus of the table into the menu bar. Each command becomes a QAction owned by
// `owner`, whose objectName is the command's name and whose status tip is its hint; each menu a
// QMenu named after its row. When `owner` has a slot "<name>Click()", the action's trigger is
// connected to it.
//
// A command whose key is an editing key (see isEditingKey) takes that key only while the keyboard
// is in the document it works on (bindEditingKeys names it): elsewhere in the window the key is the
// widget's that has the keyboard (a list selects all its items with Ctrl+A, a field copies its own
// text with Ctrl+C). Every other command's key works anywhere in its window.
void buildMenus(QMenuBar *menuBar, QObject *owner);
// The keys with which a widget that has the keyboard edits or selects its own content: the
// platform's Undo, Redo, Cut, Copy, Paste, Select All and Delete keys, and Ctrl+Z, Ctrl+Y, Ctrl+X,
// Ctrl+C, Ctrl+V and Ctrl+A.
bool isEditingKey(const QKeySequence &key);
// Gives the commands of `owner` with an editing key their key inside `document` (and the widgets
// in it).
void bindEditingKeys(QObject *owner, QWidget *document);
// Sets the enabled state of every command action found under `owner` from the state; the preview
// window's own items are shown only in the preview window.
void updateCommandActions(QObject *owner, const TCommandState &state);

// A key of the program and what owns it.
struct TProgramKey {
    QKeySequence Key;
    QString Command; // the row that owns it (a menu's row for the menu's Alt and letter)
    QString Owner;   // what the user knows it by: "Save All", "File Menu"
};
// Every key of the program, each once: the shortcuts of the table's commands, Alt with the letter
// of each menu of the menu bar, and the keys of the rows that only a key reaches. Shortcut lists,
// the menus and the key tests of the macro and tag panels all read it.
const QList<TProgramKey> &programKeys();
// The owner of the key (Return and Enter are one key), or nullptr.
const TProgramKey *programKeyOwner(const QKeySequence &key);
// A caption as the user names the command: without its "&", a trailing "..." and outer blanks.
QString plainCaption(const QString &caption);

} // namespace kv::ui
