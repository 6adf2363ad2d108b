#pragma once
// The main window's two docks of resource panels, one on each side of the document area. Each is
// an outer panel ("pnlDockLeft", "pnlDockRight") holding a dock site ("dockLeft", "dockRight"),
// with a split bar ("splitLeft", "splitRight") toward the documents that sizes it. An outer panel
// shows exactly while its site holds a visible panel; a dragged panel may still be dropped on a
// hidden side, at the edge of the document area where that dock appears. The docks' widths, panel
// counts and current panels are kept under "Config\Resource\Left" and "\Right"; every panel keeps
// its own place (docked where, floating where, rolled, visible) under its own key.

#include "ui/common/areas.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QMainWindow;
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

    // A panel's builder fills its contents (the panel is already in its dock, hidden).
    using TFill = kv::ui::IPanelSite::TFill;
    // Makes the kind of panel known to the start-up loader (in the order of registration).
    void RegisterPanel(const TResourcePanelInfo &info, TFill fill) override;
    // The panel once built; null before.
    TToolPanel *Panel(const QString &name) const;
    // Builds a registered panel (when not built yet): into its dock, its saved place loaded, shown.
    TToolPanel *BuildPanel(const QString &name);
    // The View menu's rule: builds the panel on first use, else shows or hides it.
    void TogglePanel(const QString &name) override;
    // The resource-panels menu "popResMan" at a point of the screen: one item per panel, checked
    // while the panel is shown, that builds or toggles it. Nothing while the docks are hidden
    // ("Config\Resource" "Hidden"). The menu goes when it closes.
    void ShowResourceManagerMenu(QPoint global);
    // Start-up: builds every registered panel whose saved "Visible" is exactly "1" (a built one
    // loads its place again), then gives the docks their saved widths and current panels.
    void LoadResourcePanels();
    // Close: the docks' widths, panel counts and current panels, then every built panel's place.
    void SaveResourceLayout();

    // The key below the product key that keeps a panel's place: "Config\Resource\<subkey>".
    static QString PanelKey(const QString &subkey);

private:
    explicit TResourceDocks(QMainWindow *form);
    ~TResourceDocks() override;
    void DockVisibleChanged(bool left);
    QRect HiddenDropRect(bool left) const;
    void RestoreDockWidths();

    struct TEntry {
        TResourcePanelInfo Info;
        TFill Fill;
        QPointer<TToolPanel> Panel;
    };
    QMainWindow *m_form;
    QWidget *m_area = nullptr;
    QWidget *m_pnlLeft = nullptr, *m_pnlRight = nullptr;
    TDockPanel *m_dockLeft = nullptr, *m_dockRight = nullptr;
    TWinSplit *m_splitLeft = nullptr, *m_splitRight = nullptr;
    QList<TEntry> m_panels;
};
