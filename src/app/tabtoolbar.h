#pragma once
// The tab toolbar: the top of the main window is a two-pane splitter, "splitToolbar", with the top
// dock in its left pane and, in its right pane, a row of tabs over a one-row dock "dockToolbar".
// Every toolbar docked there gets a tab captioned with its caption; only the selected tab's
// toolbar is shown, and only it keeps its glyphs.

#include <QList>
#include <QObject>
#include <QPointer>

class QLabel;
class QSplitter;
class QTabBar;
class QWidget;
class TCustomToolWindow97;
class TDock97;
class TToolbar97;

namespace kv::app {

class TTabToolbar : public QObject {
    Q_OBJECT
public:
    // Builds the splitter on `form` with `top` in its left pane.
    TTabToolbar(QWidget *form, TDock97 *top);

    QSplitter *Splitter() const { return m_split; }
    QTabBar *Tabs() const { return m_tabs; }
    TDock97 *Dock() const { return m_dock; }
    QLabel *HintLabel() const { return m_label; }
    QWidget *Pane() const { return m_pane; }

    // The toolbar of each tab (nullptr for the empty "Tab Bar" tab).
    QList<TToolbar97 *> TabbedToolbars() const;
    int TabOf(const TCustomToolWindow97 *bar) const;
    bool Empty() const;
    bool Visible() const { return m_visible; }

    // The handlers of the dock's insert and remove events (ignored for bars being switched here).
    void InsertRemoveToolBar(TDock97 *sender, bool inserting, TCustomToolWindow97 *bar);
    void ShowCurrentTabToolbar();
    void tabToolbarChange();
    void ToggleTabToolbar();
    void ShowTabToolbarPane(bool show);
    void d97TopResize();
    // Exactly one tab "Tab Bar" with no toolbar, the hint label shown, the first tab selected.
    void ResetToEmpty();
    // Gives every shown toolbar of the dock that no tab holds a tab of its own.
    void AdoptDockedBars();
    // Takes the toolbar's tab away (the empty state when it was the only one).
    void RemoveToolbarTab(TCustomToolWindow97 *bar);
    // Steps 4 to 7 of the layout loading (the tabs from the store) and the saving of the tabs.
    void LoadTabs(QWidget *form);
    void SaveTabs(QWidget *form);
    // The second start-up stage: splitter position, visibility and selection from the store.
    void RestoreState();
    int SplitterPosition() const;
    void SetSplitterPosition(int pos);

    // Whether this object is changing the bar's visibility now (the dock events are not the user's).
    static bool Switching(const TCustomToolWindow97 *bar);

    static constexpr int kDefaultPosition = 388;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetSwitching(TCustomToolWindow97 *bar, bool on);
    void ShowBar(TToolbar97 *bar, bool show);
    void SetTab(int index, const QString &text, TToolbar97 *bar);
    void AddTab(const QString &text, TToolbar97 *bar);
    void RemoveTab(int index);

    QWidget *m_form;
    TDock97 *m_top;
    QSplitter *m_split = nullptr;
    QWidget *m_pane = nullptr;
    QTabBar *m_tabs = nullptr;
    TDock97 *m_dock = nullptr;
    QLabel *m_label = nullptr;
    QList<QPointer<TToolbar97>> m_bars; // parallel to the tabs
    int m_hiddenPosition = 0;
    bool m_visible = true;
};

} // namespace kv::app
