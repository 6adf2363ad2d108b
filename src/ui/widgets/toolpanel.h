#pragma once
// Dockable tool panels. A tool panel (TToolPanel) is a panel with its own caption bar that lives
// in a dock site (TDockPanel) or floats in a small borderless window of its own (TToolForm). A dock
// site stacks its panels like an accordion: one is expanded, the others are rolled up to their
// caption bars above and below it. Dragging the caption bar moves a panel to another site or out
// to float; each panel keeps its place in the settings store.

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QRubberBand;
class QToolButton;
class TDockPanel;
class TToolForm;

namespace kv::toolpanel {

enum class PanelAlign { Top, Fill, Bottom };
// How a site arranges its panels (listed in DockPosition order) to expand position `p`: the last
// panel whose position is `p` fills (the first panel when none has it); walking back from the last
// panel, each goes to the bottom up to and including the first whose position is not above `p`;
// the rest stack at the top. `expanded` receives the filling panel's index.
QList<PanelAlign> ArrangeAlignments(const QList<int> &positions, int p, int *expanded = nullptr);
// Sorts by position, keeping the order of equal positions.
QList<int> SortOrder(const QList<int> &positions);
// A caption-bar drag starts once the pointer is more than 5 pixels from the press in X or Y.
bool DragStarted(QPoint press, QPoint now);
inline constexpr int kDragThreshold = 5;
// The floating window's size while its grip is dragged from `press` to `now` (grip coordinates):
// the height follows only above 80 and not while rolled, the width only above 50.
QSize GripSize(QSize current, QPoint press, QPoint now, bool rolled);
// A stored integer text: the default for a text that is not one.
int StoredInt(const QString &text, int def);

} // namespace kv::toolpanel

class TToolPanel : public QWidget {
    Q_OBJECT
public:
    // The owner is the form whose dock sites the panel may use.
    explicit TToolPanel(QWidget *owner);
    ~TToolPanel() override;

    int ButtonHeight() const;
    void SetButtonHeight(int h);
    QString ButtonCaption() const;
    void SetButtonCaption(const QString &caption);
    QPixmap ButtonPicture() const { return m_picture; }
    void SetButtonPicture(const QPixmap &p) { m_picture = p; }
    int DockPosition() const { return m_dockPosition; }
    void SetDockPosition(int p) { m_dockPosition = p; }
    QString RegistryKey() const { return m_registryKey; }
    void SetRegistryKey(const QString &key) { m_registryKey = key; }
    bool AutoSavePosition() const { return m_autoSave; }
    void SetAutoSavePosition(bool on) { m_autoSave = on; }
    bool AutoLoadPosition() const { return m_autoLoad; }
    void SetAutoLoadPosition(bool on) { m_autoLoad = on; }
    bool PanelVisible() const { return m_panelVisible; }
    void SetPanelVisible(bool visible);
    bool WasFloating() const { return m_wasFloating; }
    bool Docked() const { return m_docked; }
    bool Rolled() const { return m_rolled; }
    bool Maximised() const { return m_maximised; }
    QString DockedTo() const { return m_dockedToName; }
    QString LastDocked() const { return m_lastDockedName; }
    QRect FloatRect() const { return {m_floatLeft, m_floatTop, m_floatWidth, m_floatHeight}; }
    TToolForm *FloatingWindow() const { return m_form; }
    TDockPanel *Site() const;
    // The area under the caption bar where the owner puts the panel's controls.
    QWidget *Content() const { return m_content; }
    QWidget *CaptionBar() const { return m_bar; }

    std::function<void(TToolPanel *)> OnBeginDockChange;
    std::function<void(TToolPanel *)> OnDockChange;
    std::function<void(TToolPanel *)> OnDockVisible;
    std::function<void(TToolPanel *)> OnVisibleChanged;
    std::function<void(TToolPanel *)> OnPawClick;
    std::function<void(TToolPanel *)> OnHelpClick;
    std::function<void(QWidget *sender, QMouseEvent *event)> OnButtonMouseUp;
    std::function<void(QWidget *sender, QMouseEvent *event)> OnButtonPanelsMouseUp;

    void PrepareDockSites();
    void LoadPosition();
    void SavePosition();
    // A click on the caption bar: docked, the site expands this panel; floating, it rolls or unrolls.
    void ActivatePanel();
    // Docks into the site (or floats when `site` is null).
    void DockTo(TDockPanel *site);
    void Float(QPoint topLeft);
    void SetMaximisedGlyph(bool maximised);
    // Rolled height of the panel in a site: its caption bar.
    int RolledHeight() const { return ButtonHeight() + 2; }
    QList<TDockPanel *> DockSites() const { return m_sites; }
    bool Dragging() const { return m_dragging; }
    QRect OutlineRect() const { return m_outline; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TDockPanel;
    friend class TToolForm;
    void DockOrFloat(bool force);
    void RollFloating(bool roll);
    void ShowOutline(const QRect &r, bool overSite);
    void HideOutline();
    void LayOutBar();

    QWidget *m_owner;
    QWidget *m_bar = nullptr;
    QLabel *m_label = nullptr;
    QToolButton *m_btnPanels = nullptr, *m_btnHelp = nullptr, *m_btnMax = nullptr, *m_btnClose = nullptr;
    QWidget *m_content = nullptr;
    QPixmap m_picture;
    int m_dockPosition = -1;
    QString m_registryKey = QStringLiteral("\\Software\\Tolvane");
    bool m_autoSave = false, m_autoLoad = false;
    bool m_panelVisible = false, m_wasFloating = false;
    bool m_docked = true, m_rolled = false, m_maximised = false;
    QList<TDockPanel *> m_sites;
    int m_targetIndex = -1;
    QPointer<TDockPanel> m_lastSite;
    QString m_dockedToName, m_lastDockedName;
    int m_floatLeft = 300, m_floatTop = 300, m_floatWidth = 120, m_floatHeight = 180;
    int m_rolledDiff = 0;
    QPointer<TToolForm> m_form;
    // Drag state.
    QPoint m_press;        // in the pressed part's coordinates
    QPoint m_pressGlobal;
    QRect m_startRect, m_outline;
    bool m_overSite = false, m_pressed = false, m_dragging = false, m_justDragged = false;
    QRubberBand *m_band = nullptr;
    bool m_loading = false;
};

class TDockPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDockPanel(QWidget *parent);

    QList<TToolPanel *> Panels() const { return m_panels; }
    int PanelCount() const { return int(m_panels.size()); }
    int ActivePosition() const { return m_activePosition; }
    int FirstVisiblePosition() const { return m_firstVisible; }
    bool Maximised() const { return m_maximised; }
    void SetMaximised(bool on) { m_maximised = on; }
    int OldWidth() const { return m_oldWidth; }
    void SetOldWidth(int w) { m_oldWidth = w; }
    std::function<void(TDockPanel *)> OnVisibleChanged;
    // Where a hidden site takes a dragged panel (screen coordinates); without it, or while it
    // answers an empty rectangle, a hidden site takes none. An owner whose site hides while empty
    // offers the place where it would appear.
    std::function<QRect()> HiddenDropRect;
    // The site's rectangle on the screen that takes a dragged panel; empty when it takes none.
    QRect DropRect() const;

    void UpdatePanels();
    void ArrangePanels(int position);
    void ForceRelayout();
    void SetPanelsMaximised(bool state);
    // The alignment each listed panel has now.
    QList<kv::toolpanel::PanelAlign> Alignments() const { return m_aligns; }
    int ExpandedIndex() const { return m_expanded; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void LayOutPanels();
    QList<TToolPanel *> m_panels;
    QList<kv::toolpanel::PanelAlign> m_aligns;
    int m_expanded = -1;
    int m_activePosition = -1;
    int m_firstVisible = -1;
    bool m_maximised = false;
    int m_oldWidth = 0;
};

class TToolForm : public QWidget {
    Q_OBJECT
public:
    explicit TToolForm(TToolPanel *panel);
    bool Rolled() const { return m_rolled; }
    void SetRolled(bool rolled);
    QWidget *ClientArea() const { return m_client; }
    QWidget *Grip() const { return m_grip; }
    void CloseSelf();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<TToolPanel> m_panel;
    QWidget *m_client = nullptr;
    QWidget *m_grip = nullptr;
    bool m_rolled = false;
    bool m_sizing = false;
    QPoint m_press;
};
