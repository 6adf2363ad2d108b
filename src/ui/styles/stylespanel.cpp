/*
 * Shows the style tree with its buttons and menu, and turns clicks, keys and drags into calls on
 * the style store. The panel owns both the tree and the store, and the tree has a pointer back to
 * the store for drops. A drag inside the tree is followed by m_dragged, set in startDrag and read
 * by the move and drop handlers, while a timer opens nodes the pointer rests on. What a command
 * may do depends on the level of the current node, so UpdateCommands runs whenever that node
 * changes. Documents are reached only through callbacks, which are tested before use.
 */
#include "ui/styles/stylespanel.h"

#include "ui/styles/stylewebsites.h"
#include "ui/common/buttonhint.h"

#include <QAction>
#include <QBoxLayout>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {
// Marks a drag as a tree node. The drop handler does not read this data; it uses m_dragged, which
// is why dragEnterEvent also asks that the source be this same tree.
const QString styleDragType = u"application/x-korvex-style-node"_s;
}

TStyleTreeView::TStyleTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(u"tvStyles"_s);
    setHeaderHidden(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setAutoScroll(true);
    setAutoScrollMargin(5);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Single shot: one rest of 800 ms on a node opens it once, and dragMoveEvent decides when the
    // wait starts, restarts or stops.
    m_expand.setSingleShot(true);
    m_expand.setInterval(800);
    connect(&m_expand, &QTimer::timeout, this, [this] {
        if (m_expandTarget)
            m_expandTarget->setExpanded(true);
    });
}

// Replaces the tree's own drag. Nodes of level 0 or 1 cannot be dragged. The drag carries two
// forms: the private type for drops inside this tree, and plain text for an editor.
void TStyleTreeView::startDrag(Qt::DropActions)
{
    m_dragged = currentItem();
    if (!m_dragged || GetTreeNodeLevel(m_dragged) < 2)
        return;
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setData(styleDragType, m_dragged->text(0).toUtf8());
    // Over the editor a style goes in as its element with the style, at the drop point.
    const QString paste = StylePasteText(m_dragged, QString());
    // Without a paste text the drag has no text form at all, so a text editor is not offered an
    // empty string.
    if (!paste.isEmpty())
        data->setText(paste);
    drag->setMimeData(data);
    // exec returns only when the drag is over, so m_dragged stays valid for the move and drop
    // handlers meanwhile. It is cleared afterwards, and a wait still running is stopped so that no
    // node opens after the drag.
    drag->exec(Qt::CopyAction);
    m_dragged = nullptr;
    m_expand.stop();
}

void TStyleTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this && event->mimeData()->hasFormat(styleDragType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TStyleTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base call must come first: it also accepts or ignores the event by its own rules, and
    // each path below then overrides that with the store's answer.
    QTreeWidget::dragMoveEvent(event); // scrolls near the edges
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    if (event->source() != this || !m_dragged || !target) {
        event->ignore();
        return;
    }
    if (TStyleStore::ExpandsOnDrag(m_dragged, target)) {
        // Moves within one node must not restart the wait, or a trembling pointer would never open
        // it. Entering a node at 0 ms and moving on it at 300 ms still opens it at 800 ms; going
        // to another such node at 500 ms starts again, and that one opens at 1300 ms.
        if (m_expandTarget != target || !m_expand.isActive()) {
            m_expandTarget = target;
            m_expand.start();
        }
    } else {
        m_expand.stop();
    }
    if (TStyleStore::AcceptsDrop(m_dragged, target)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The base handler is not called, so Qt moves no items itself; the store alone makes the copy and
// changes the tree. The timer is stopped first, so a pending expansion cannot run after the drop.
void TStyleTreeView::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    m_expand.stop();
    if (!m_dragged || !target || !Store) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Store->DropStyle(m_dragged, target);
}

// --- the panel ---------------------------------------------------------------------------------------

TStylesPanel::TStylesPanel(QWidget *parent)
    : QWidget(parent), tvStyles(new TStyleTreeView(this)), Store(tvStyles, this)
{
    setObjectName(u"frmStyles"_s);
    // The store was built with the tree, which works because tvStyles is declared before Store in
    // the class and members are initialised in that order. The link back can only be set here.
    tvStyles->Store = &Store;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Raised);
    bevel->setFixedHeight(28);
    auto *row = new QHBoxLayout(bevel);
    row->setContentsMargins(3, 2, 3, 2);
    row->setSpacing(1);
    // Makes one button of the row. The click handler keeps its own copy of run, as the parameter
    // is gone when the helper returns. After the command the focus goes back to the tree, so the
    // keyboard keeps working there.
    const auto button = [&](const char *name, const QString &hint, const QString &icon, QStyle::StandardPixmap fallback,
                            std::function<void()> run) {
        auto *b = new QToolButton(bevel);
        b->setObjectName(QString::fromLatin1(name));
        kv::ui::SetButtonHint(b, hint);
        b->setIcon(QIcon::fromTheme(icon, style()->standardIcon(fallback)));
        b->setFixedSize(25, 21);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, run] {
            run();
            tvStyles->setFocus();
        });
        row->addWidget(b);
        return b;
    };
    spdImport = button("spdImport", u"Import Style Sheet"_s, u"document-import"_s, QStyle::SP_DialogOpenButton, [this] { Store.ImportStyleSheet(); });
    spdCreateSheet = button("spdCreateSheet", u"Create Style Sheet"_s, u"document-new"_s, QStyle::SP_FileIcon, [this] { Store.CreateStyleSheetFile(); });
    spdCreateStyle = button("spdCreateStyle", u"Create Style"_s, u"list-add"_s, QStyle::SP_FileDialogNewFolder, [this] { Store.CreateNewStyle(); });
    spdEdit = button("spdEdit", u"Edit Style"_s, u"document-edit"_s, QStyle::SP_FileDialogDetailedView, [this] { Store.EditSelectedStyle(); });
    spdDelete = button("spdDelete", u"Delete Style"_s, u"edit-delete"_s, QStyle::SP_TrashIcon, [this] {
        Store.DeleteStyleTreeItem(tvStyles->currentItem());
        UpdateCommands();
    });
    spdInsert = button("spdInsert", u"Insert Style"_s, u"insert-text"_s, QStyle::SP_ArrowForward, [this] { Store.ExportStyleSheet(); });
    spdRefresh = button("spdRefresh", u"Refresh Style Sheet List"_s, QString(), QStyle::SP_BrowserReload, [this] { Refresh(); });
    spdRefresh->setIcon(QIcon());
    spdRefresh->setText(u"R"_s);
    spdRefresh->hide();
    spdApply = button("spdApply", u"Apply Style to Document"_s, QString(), QStyle::SP_ArrowForward, [this] { Store.ExportStyleSheet(); });
    spdApply->setIcon(QIcon());
    spdApply->setText(u"I"_s);
    spdApply->hide();
    row->addStretch();
    layout->addWidget(bevel);
    layout->addWidget(tvStyles, 1);

    mnuCSSHeading = new QMenu(this);
    mnuCSSHeading->setObjectName(u"mnuCSSHeading"_s);
    mnuCSSHeading->addAction(u"Import Style Sheet"_s, this, [this] { Store.ImportStyleSheet(); });
    mnuCSSHeading->addAction(u"Create Style Sheet"_s, this, [this] { Store.CreateStyleSheetFile(); });
    mnuCSSHeading->addSeparator();
    actCreateStyle = mnuCSSHeading->addAction(u"Create Style"_s, this, [this] { Store.CreateNewStyle(); });
    actEdit = mnuCSSHeading->addAction(u"Edit Style"_s, this, [this] { Store.EditSelectedStyle(); });
    actDelete = mnuCSSHeading->addAction(u"Delete Style"_s, this, [this] {
        Store.DeleteStyleTreeItem(tvStyles->currentItem());
        UpdateCommands();
    });
    mnuCSSHeading->addAction(u"Apply Style to Document(s)..."_s, this, [this] { Store.ExportStyleSheet(); });
    tvStyles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvStyles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mnuCSSHeading->popup(tvStyles->viewport()->mapToGlobal(at)); });
    connect(tvStyles, &QTreeWidget::currentItemChanged, this, &TStylesPanel::UpdateCommands);
    // Only a style node without children pastes; a node with children keeps the tree's usual
    // opening and closing on a double click.
    connect(tvStyles, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item && StyleOf(item) && item->childCount() == 0)
            StylesPasteText();
    });
    tvStyles->installEventFilter(this);

    Panels().append(this);
    Store.OnRefresh = [] { RefreshStylesPanel(); };
    // A load that throws does not stop the panel from being built. The tree may then be empty, so
    // the first node is tested before it is selected.
    try {
        Store.LoadStyleSheetTree(false);
    } catch (...) {
    }
    if (QTreeWidgetItem *first = tvStyles->topLevelItem(0)) {
        tvStyles->setCurrentItem(first);
        first->setExpanded(true);
    }
    UpdateCommands();
}

// Removed here, while the guarded pointers in the list still compare equal to this; once the
// widget base is destroyed they are null and would no longer match.
TStylesPanel::~TStylesPanel() { Panels().removeAll(this); }

QList<QPointer<TStylesPanel>> &TStylesPanel::Panels()
{
    static QList<QPointer<TStylesPanel>> panels;
    return panels;
}

// The old nodes are deleted, so the selection and the opened branches are lost and the first
// top-level node becomes current. UpdateCommands is called directly to cover an empty tree, where
// no node is made current.
void TStylesPanel::Refresh()
{
    Store.ClearStyleSheetTree();
    Store.LoadStyleSheetTree(true);
    if (QTreeWidgetItem *first = tvStyles->topLevelItem(0)) {
        tvStyles->setCurrentItem(first);
        first->setExpanded(true);
    }
    UpdateCommands();
}

// Keeps the buttons and the menu actions in step. Level 1 allows none of the three commands, level
// 2 allows creating and deleting, and level 3 or deeper also allows editing.
void TStylesPanel::UpdateCommands()
{
    const int level = GetTreeNodeLevel(tvStyles->currentItem());
    for (QWidget *w : {static_cast<QWidget *>(spdDelete), static_cast<QWidget *>(spdCreateStyle)})
        w->setEnabled(level > 1);
    actDelete->setEnabled(level > 1);
    actCreateStyle->setEnabled(level > 1);
    spdEdit->setEnabled(level > 2);
    actEdit->setEnabled(level > 2);
}

void TStylesPanel::StylesPasteText()
{
    QTreeWidgetItem *node = tvStyles->currentItem();
    if (!node || GetTreeNodeLevel(node) < 3 || !Store.Hooks.ReplaceSelection)
        return;
    // SelectionText may be unset, and the style is then pasted around an empty selection. An empty
    // result is not sent on, so it cannot wipe out the selected text.
    const QString text = StylePasteText(node, SelectionText ? SelectionText() : QString());
    // The user goes on typing in the document, after the pasted element.
    if (!text.isEmpty() && Store.Hooks.ReplaceSelection(text) && FocusDocument)
        FocusDocument();
}

// Watches the tree's keys: Return or Enter on a style edits it. Returning true keeps the key from
// the tree, which would otherwise handle it as well; other keys pass through unchanged.
bool TStylesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tvStyles && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        QTreeWidgetItem *node = tvStyles->currentItem();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && StyleOf(node) && GetTreeNodeLevel(node) > 2) {
            Store.EditSelectedStyle();
            tvStyles->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv::styles
