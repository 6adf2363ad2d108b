#pragma once
// The toolbar manager: the table of button slots (hint, glyph and command of every button a
// toolbar definition can name), the nine default toolbar definitions, the user toolbars built from
// the definitions kept in the settings store under "Config\Toolbars", their tear-down, Restore
// Default Settings, View > Toolbars and the toolbars' pop-up menu.

#include "ui/widgets/dock97.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;
class TToolbarButton97;

namespace kv::app {

class TTabToolbar;

// One key of the button vocabulary. A slot key makes the button of its slot; a form-control key
// (slot -1) places controls that the main window owns.
struct ToolbarButtonKey {
    const char *Key;     // "Save"; empty for the slots that no key places
    int Slot;            // index in the slot table, -1 for a form-control key
    int Glyph;           // index in the glyph strip
    const char *Hint;    // short text "|" long text, or a single text
    const char *Command; // the command-table action the button runs ("" when none is built)
    const char *Controls; // a form-control key: the names of the controls, blank-separated
};
// Every key in the order the keys are tested, then the three slots without a key.
const QList<ToolbarButtonKey> &toolbarButtonKeys();
const ToolbarButtonKey *findToolbarButtonKey(const QString &key); // exact, case-sensitive

// One of the nine default toolbar definitions.
struct DefaultToolbar {
    int N;
    QString Caption, DockedTo, DockPos, DockRow, FloatBottom, FloatLeft, FloatRight, FloatRightX, FloatTop;
    QStringList Buttons; // keys; "-" is a separator
};
const QList<DefaultToolbar> &defaultToolbars();

// Caption and width of a tag button (name "B": "<B>", 35) and of a macro button (stored
// "{Header}": "{Hea..}", 45, hint "Header").
struct UserButtonLook {
    QString Caption;
    int Width = 0;
    QString Hint;
};
UserButtonLook tagButtonLook(const QString &tagName);
UserButtonLook macroButtonLook(const QString &storedCaption);
// A button's hint with the key it names in brackets ("Replace (Ctrl+R)|...") made the key the
// program has: the command's key in the command table, a key the window handles itself when it has
// it, else none.
QString hintWithProgramKey(const QString &hint, const QString &command);
// A stored toolbar caption up to its first blank ("Form Toolbar" -> "Form").
QString captionToFirstBlank(const QString &caption);
// Whether a stored "DockPos" text sets the position: only a text that sorts after "-1" in a
// plain byte comparison ("-1" and "" do not).
bool dockPosTextApplies(const QString &text);

// The key under HKEY_CURRENT_USER that keeps the toolbars' definitions and places.
QString toolbarLayoutKey();

class TToolbarManager : public QObject {
    Q_OBJECT
public:
    struct Docks {
        TDock97 *Top = nullptr, *Left = nullptr, *Right = nullptr, *Bottom = nullptr, *Toolbar = nullptr;
    };
    TToolbarManager(QMainWindow *form, Docks docks, TTabToolbar *tabs);
    ~TToolbarManager() override;

    // The manager of a main window, or nullptr.
    static TToolbarManager *of(QWidget *form);

    void CreateButtonDefinitions();
    void FreeToolbarButtons();
    void WriteDefaultToolbars(bool withLayout);
    void BuildUserToolbars();
    void DestroyToolbars();
    // True when the definitions were restored (false: the user answered No).
    bool RestoreDefaultToolbars(bool ask);
    void CreateToolbarPopupMenu();
    bool IsToolbarShown(TToolbar97 *toolbar) const;
    // The creation step: the defaults when there are none, and, unless this is the first run,
    // the button table, the pop-up menu and the toolbars from their definitions.
    void LoadToolbars(bool firstRun);
    // The second start-up stage of the first run: the toolbars from the defaults.
    void FirstRunToolbars();
    // Steps of the tab toolbar's layout loading that build and place the toolbars.
    void LoadToolbarLayout();
    void SaveToolbarLayout();
    // Tag and macro buttons run these (the Tags and Macro panels own what they do).
    std::function<void(const QString &tag)> OnTagButton;
    std::function<void(const QString &macro)> OnMacroButton;
    // Brings the command states up to date after a rebuild.
    std::function<void()> OnUpdateCommandStates;
    // A right-button release on the preview-ruler button (slot 62), at a point of the screen: the
    // main window pops up its resource-panels menu there.
    std::function<void(QPoint)> OnResourceMenu;
    // Runs a command that has no menu item (a toolbar button's own command) by its name.
    std::function<void(const QString &command)> RunCommand;

    QMenu *PopupMenu() const { return m_popToolbar; }
    QMenu *ViewToolbarsMenu() const { return m_viewToolbars; }
    // The user toolbars, in creation order.
    QList<TToolbar97 *> UserToolbars() const;
    TToolbar97 *ToolbarColors() const { return m_colours; }
    TToolbar97 *ToolbarPartners() const { return m_partners; }
    TToolbar97 *ToolbarConstant() const { return m_constant; }
    TTabToolbar *TabToolbar() const { return m_tabs; }

    // Rebuilds View > Toolbars (before the View menu opens).
    void mnuViewClick();
    void popToolbarPopup();
    void popToolbarItemClick(QAction *item);
    void CustomClick();
    void popDefaultClick() { RestoreDefaultToolbars(true); }

private:
    TToolbarButton97 *MakeSlotButton(TToolbar97 *toolbar, int slot);
    TToolbarButton97 *MakeUserButton(TToolbar97 *toolbar, const UserButtonLook &look, QColor colour, bool macro);
    void PlaceFormControls(TToolbar97 *toolbar, const ToolbarButtonKey &key);
    QAction *MakeItem(QMenu *menu, const QString &name, const QString &caption, bool checkable);
    void AddToolbarItems(QMenu *menu, QAction *before, const QString &prefix, bool popup);
    void BuildFixedToolbars();

    QMainWindow *m_form;
    Docks m_docks;
    TTabToolbar *m_tabs;
    QMenu *m_popToolbar = nullptr;
    QMenu *m_viewToolbars = nullptr;
    QPointer<TToolbar97> m_colours, m_partners, m_constant;
};

} // namespace kv::app
