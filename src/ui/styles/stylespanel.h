#pragma once
// The Style Sheets panel: the style tree with its buttons and context menu. A double click pastes
// a style around the document's selection; dragging a style or a sheet onto another sheet or
// location copies it there; a style dropped onto the editor goes in at the drop point as its
// element with the style.

#include "ui/styles/stylestore.h"

#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

class QAction;
class QMenu;
class QToolButton;

namespace kv::styles {

class TStyleTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TStyleTreeView(QWidget *parent = nullptr);
    TStyleStore *Store = nullptr;

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QTreeWidgetItem *m_dragged = nullptr;
    QTreeWidgetItem *m_expandTarget = nullptr;
    QTimer m_expand;
};

class TStylesPanel : public QWidget {
    Q_OBJECT
public:
    explicit TStylesPanel(QWidget *parent = nullptr);
    ~TStylesPanel() override;

    TStyleTreeView *tvStyles;
    TStyleStore Store;
    QToolButton *spdImport, *spdCreateSheet, *spdCreateStyle, *spdEdit, *spdDelete, *spdInsert;
    // Kept hidden, as the panel has always had them: reload the tree, open the apply wizard.
    QToolButton *spdRefresh, *spdApply;
    QMenu *mnuCSSHeading;
    QAction *actCreateStyle, *actEdit, *actDelete;

    // Clears and reloads the tree (css.loc rebuilt).
    void Refresh();
    // Pastes the selected style around the document's selection (a double click).
    void StylesPasteText();
    // Enables the buttons for the selected node.
    void UpdateCommands();

    // The active document's selection and its replacement (the caret after the text).
    std::function<QString()> SelectionText;
    // Gives the document window the focus (after a style was pasted).
    std::function<void()> FocusDocument;

    // Every panel that exists, for RefreshStylesPanel.
    static QList<QPointer<TStylesPanel>> &Panels();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace kv::styles
