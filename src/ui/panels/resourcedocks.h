#pragma once
// The main window's two docks of resource panels, one on each side of the document area. Each is
// an outer panel ("pnlDockLeft", "pnlDockRight") holding a tab strip ("tabDockLeft",
// "tabDockRight") and a dock site ("dockLeft", "dockRight"), with a split bar ("splitLeft",
// "splitRight") toward the documents that sizes it. A dock shows one panel at a time, the one of
// its strip's selected tab; an outer panel shows exactly while its site holds a visible panel. A
// dragged panel may still be dropped on a hidden side, at the edge of the document area where that
// dock appears.
//
// Panels are built on first use by one common pattern and live until the main window goes. The
// settings under "Config\Resource" keep whether the docks are hidden, where the strips sit, which
// panel each dock showed last, and, under "\Left" and "\Right", the docks' widths, panel counts and
// current panels; every panel keeps its own place (docked where, floating where, rolled, visible)
// under its own key.

#include "ui/common/areas.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QMainWindow;
class QMenu;
class QTabBar;
class QWidget;
class TDockPanel;
class TToolPanel;
class TWinSplit;

using TResourcePanelInfo = kv::ui::TResourcePanelInfo;

class TResourceDocks : public QObject, public kv::ui::IPanelSite {
    Q_OBJECT
public:
    // Puts the docks beside `area` in a new widget of `form` and answers it.
    static QWidget *Build(QMainWindow *form, QWidget *area);
    static TResourceDocks *of(const QObject *form);

    TDockPanel *Dock(bool left) const { return left ? m_dockLeft : m_dockRight; }
    QWidget *OuterPanel(bool left) const { return left ? m_pnlLeft : m_pnlRight; }
    TWinSplit *Splitter(bool left) const { return left ? m_splitLeft : m_splitRight; }
    QTabBar *TabStrip(bool left) const { return left ? m_tabLeft : m_tabRight; }

    // Makes the kind of panel known (in the order of registration); its View command builds or
    // toggles it from now on.
    void RegisterPanel(const TResourcePanelInfo &info, TFill fill) override;
    void SetPanelEvents(const QString &name, kv::ui::TPanelEvents events) override;
    // From now on a drag from one panel's control to another's is let through only where the
    // panels exchange it (kv::panels::RouteTextDrop); drags within one panel and drags from
    // outside the program stay the control's own business. The control under a drop takes the
    // focus.
    void RegisterDropControl(QWidget *control, kv::ui::TDropControl role) override;
    // The role of the registered control that is or holds `object`; None for any other.
    kv::ui::TDropControl DropControlOf(const QObject *object) const;
    // Whether a drag that started from `source` (null: from outside the program) may be dropped on
    // the registered control `target`, or on the main window itself (where only the file lists'
    // drags open what they carry).
    bool LetsDropThrough(const QObject *source, const QWidget *target) const;
    bool IsRegistered(const QString &name) const;
    // The panel once built; null before.
    TToolPanel *Panel(const QString &name) const;
    // Builds a registered panel when it is not built yet: into its dock, its events set, its saved
    // place loaded, shown. Adds no tab: the caller rebuilds the tabs of the dock it went to.
    TToolPanel *BuildPanel(const QString &name);
    // A panel's View command: built on first use (and its dock's tabs rebuilt), toggled afterwards;
    // a shown panel that can not be seen (its tab behind another, its dock hidden) is brought to
    // the front instead of being hidden.
    void TogglePanel(const QString &name) override;
    // Makes a registered panel seen: built when it is not yet, shown when hidden, its tab selected
    // and its dock shown. Null when it can not be built.
    TToolPanel *ShowPanel(const QString &name);
    // Selects the docked panel's tab and shows its dock; false when the panel is not shown in a
    // dock or is in front already.
    bool BringPanelToFront(TToolPanel *panel);
    // The toggle of a built panel: flips whether it is shown; a docked one also rebuilds its dock's
    // tabs, except that a panel outside the left dock only flips while the right strip is off.
    void TogglePanel(TToolPanel *panel);
    // True when the panel exists and is shown.
    bool IsPanelShown(const QString &name) const;

    // The resource-manager menu "popResMan" at a point of the screen, built anew each time so that
    // its check marks show the current state; it goes when it closes.
    void ShowResourceManagerMenu(QPoint global);
    QMenu *CreateResourceManagerMenu(QWidget *parent);

    // First showing of the main window: the docks' widths and current panels; at a first run the
    // default panels are built into the left dock.
    void RestoreResourceDocks();
    // Second start-up stage: places the strips, builds every registered panel whose saved "Visible"
    // is exactly "1" (a built one loads its place again), rebuilds the tabs, hides the docks when
    // they were hidden, and selects the panels each dock showed last.
    void LoadResourcePanels();
    // Close: maximised docks back to their widths; the docks' widths, panel counts and current
    // panels; then, unless the docks are hidden, every built panel's place and each dock's shown
    // panel.
    void SaveResourceLayout();
    // The same values written while the program runs, a moment after the docks or panels changed
    // (a panel built, shown, hidden, moved or brought forward, a dock shown, hidden or sized), so
    // that a program that is killed comes back with the panels it showed. A maximised dock is
    // written with its width before it was maximised; nothing on screen changes.
    void LayoutChanged();
    void SaveLayoutNow();

    void RebuildDockTabs(bool left);
    void RebuildAllDockTabs();
    // Shows only the panel of the dock's selected tab.
    void ShowCurrentDockPanel(bool left);
    bool DockHasVisiblePanel(bool left) const;
    // The panel of a tab of a strip; null when there is none.
    TToolPanel *TabPanel(bool left, int index) const;

    // Panel events.
    void ToolPanelVisibleChanged(TToolPanel *panel);
    void ToolPanelBeginDockChange(TToolPanel *panel);
    void ToolPanelDockChange(TToolPanel *panel);
    // The options' file-type filters changed: every built panel that lists files takes them.
    void FileFiltersChanged();
    void ToggleDockMaximised(TToolPanel *panel);
    void RestoreMaximisedDocks();
    // The captions of the panels shown in the dock of `panel`, in menu order; none for a floating one.
    QStringList DockPanelCaptions(TToolPanel *panel) const;
    // The panels list chose a caption: its tab is selected and its panel shown.
    void PanelListClosed(const QString &caption);

    void ShowResourceTabs(bool left);
    // Shows or hides a dock; only one that holds a panel (its strip has tabs, or, with the strip
    // off, its site is shown) can be toggled.
    bool CanToggleDock(bool left) const;
    void ToggleDock(bool left);
    void ToggleResourceManager();
    void ShowResourceManager(bool show);
    bool DockShown(bool left) const;
    // Shows the panels of a configuration of the table ("mnuResFTP", ...), building those not built
    // yet, and hides every other built panel when the configuration says so.
    void ApplyConfiguration(const QString &name);

    void SaveResourceTabIndexes();
    void RestoreResourceTabIndexes();
    // Puts both docks' tab strips at the top or the bottom, as "TopTabs" says.
    void PlaceTabStrips();

    // Called with 0 after a dock was toggled and with 2 after a dock's tabs were shown or both docks
    // hidden; a main-window variant may act on it.
    std::function<void(int)> ResourceDocksChanged;
    // A panel's help topic was asked for.
    std::function<void(const QString &topic)> ShowHelp;

    // The widths of the two outer dock panels once a dock was toggled or a split bar dragged:
    // a dock that reaches over the split bar of the other side is narrowed to end where that bar
    // begins. The positions are those of the main window's client area, the split bars sitting
    // beside their docks.
    struct TDockRow {
        int ClientWidth = 0;
        int SplitWidth = 7;
        int Left = 0, Right = 0; // the outer panels' widths
        bool LeftShown = false, RightShown = false;
    };
    enum class TRowChange { LeftToggled, RightToggled, LeftSplitDragged, RightSplitDragged };
    static TDockRow KeepDocksApart(TDockRow row, TRowChange change);

    // The settings of the docks under "Config\Resource". The tab options read false while the key
    // does not exist (a first start), true when it exists without them.
    static bool ResourceHidden();
    static void SetResourceHidden(bool hidden);
    static bool ResourceTabVisible(bool left);
    static void SetResourceTabVisible(bool left, bool visible);
    static int ResourceTabIndex(bool left);
    static void SetResourceTabIndex(bool left, int position);
    static bool TopResourcePanelTabs();

    // The key below the product key that keeps a panel's place: "Config\Resource\<subkey>".
    static QString PanelKey(const QString &subkey);
    // The status hint of a dock's "Resource Manager Visible" item while the dock holds no panel.
    static QString EmptyDockHint(bool left);
    // The help topic of the resource manager.
    static QString ResourceManagerHelpTopic();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TResourceDocks(QMainWindow *form);
    ~TResourceDocks() override;
    void DockVisibleChanged(bool left);
    QRect HiddenDropRect(bool left) const;
    void RestoreDockWidths();
    void DocksChanged(int how);
    bool SideOf(const TToolPanel *panel) const; // true: the left dock
    int TabOf(bool left, const TToolPanel *panel) const;
    void AddTab(bool left, TToolPanel *panel);
    void RemoveTab(bool left, int index);
    void ShowPanelOfConfiguration(const QString &caption);
    void ApplyRowChange(TRowChange change);
    void SetDockMaximised(bool left, bool maximised);
    // Selects a docked panel's tab and shows its dock; false when it was in front already.
    bool RaisePanel(TToolPanel *panel);
    void PlaceMaximisedDock(bool left);
    bool GateDrop(QWidget *target, QEvent *event);
    kv::ui::TPanelEvents EventsOf(const TToolPanel *panel) const;

    struct TEntry {
        TResourcePanelInfo Info;
        TFill Fill;
        QPointer<TToolPanel> Panel;
        QPointer<TDockPanel> PreviousSite; // where the panel was docked before its last move
    };
    TEntry *Entry(const QString &name);
    TEntry *EntryOf(const TToolPanel *panel);
    TEntry *EntryByCaption(const QString &caption);

    QMainWindow *m_form;
    QWidget *m_area = nullptr;
    QWidget *m_pnlLeft = nullptr, *m_pnlRight = nullptr;
    QTabBar *m_tabLeft = nullptr, *m_tabRight = nullptr;
    TDockPanel *m_dockLeft = nullptr, *m_dockRight = nullptr;
    TWinSplit *m_splitLeft = nullptr, *m_splitRight = nullptr;
    QList<TEntry> m_panels;
    QHash<QString, kv::ui::TPanelEvents> m_events; // by panel name
    struct TDropEntry {
        QPointer<QWidget> Control;
        kv::ui::TDropControl Role;
    };
    QList<TDropEntry> m_dropControls;
    bool m_shown = false;
    // No toolbar layout was stored when the docks were made: the user's first run. (The toolbars
    // write their defaults before the window is first shown, so it is read here.)
    bool m_firstRun = false;
    // The layout is written as it changes once the panels were loaded, until the close writes it.
    bool m_loaded = false;
    bool m_closed = false;
    class QTimer *m_saveTimer = nullptr;
    void WriteLayout(bool closing);
};
