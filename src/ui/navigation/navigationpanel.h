#pragma once
// The HTML Navigation View panel's content: a button bar (view, tag filter, end tags, embedded end
// tags, attributes, accessibility, and a busy picture) over the navigation view control. The
// buttons start from the options and store what they change.

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QToolButton;
class TKVNavView;

class TNavigationPanel : public QWidget {
    Q_OBJECT
public:
    // Takes the control into the panel.
    TNavigationPanel(TKVNavView *view, QWidget *parent = nullptr);

    QToolButton *ViewButton() const { return m_view; }
    QToolButton *FilterButton() const { return m_filter; }
    // The filter menu, opened below the filter button; the test hook gets it before it runs.
    void ShowFilterMenu();
    static void SetMenuHook(std::function<void(QMenu *)> hook);
    // The tree's context menu at a screen point; `act` runs with true for Collapse.
    void ShowElementMenu(const QPoint &globalPos, std::function<void(bool collapse)> act);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showView();
    TKVNavView *m_control;
    QWidget *m_bar;
    QToolButton *m_view;
    QToolButton *m_filter;
    QLabel *m_busy;
};
