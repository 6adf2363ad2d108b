/*
 * Builds the Macro Editor, a button strip above a tree with a small shortcut editor below, and
 * turns clicks, keys and drags into changes of the macro tree. The tree comes from the hub, and
 * the selected node decides what a command works on. Handlers that add, rename, move or delete
 * nodes change the model first, then have the hub write the macro file, then select a node again.
 * A box waits inside the handler that opened it and the panel can be destroyed meanwhile, so such
 * handlers hold a QPointer and test it before using the panel again. A shortcut lives both in the
 * node's text and in the hub's list, under the key "}{{name}", and the two must change together.
 */
#include "platform/dialogs.h"
#include "ui/common/glyphs.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/macros.h"
#include "ui/textpanels/macrodialogs.h"
#include "ui/textpanels/panels.h"
#include "ui/textpanels/textpanels.h"
#include "ui/common/buttonhint.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItem>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

// --- shared pieces --------------------------------------------------------------------------------

QToolButton *MakeStripButton(QWidget *strip, const QString &name, const QString &hint, const QString &icon, int left)
{
    auto *button = new QToolButton(strip);
    button->setObjectName(name);
    button->setAutoRaise(true);
    kv::ui::SetButtonHint(button, hint);
    button->setStatusTip(hint);
    button->setIcon(kv::ui::StripGlyph(icon, button));
    button->setIconSize(QSize(16, 16));
    // Buttons are 25 pixels wide and the callers place them 26 apart (4, 30, 56, 82), which leaves
    // one pixel between neighbours. The strip has no layout, so a new button needs its own free
    // offset.
    button->setGeometry(left, 1, 25, 21);
    return button;
}

// The controls stand at fixed places, without a layout. Clear and Ok only get their size here,
// because their position depends on the width, which resizeEvent knows.
TShortcutEditor::TShortcutEditor(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"pnlShortcut"_s);
    setFixedHeight(46);
    chkAlt = new QCheckBox(u"Alt"_s, this);
    chkAlt->setObjectName(u"chkAlt"_s);
    chkAlt->move(8, 3);
    chkCtrl = new QCheckBox(u"Ctrl"_s, this);
    chkCtrl->setObjectName(u"chkCtrl"_s);
    chkCtrl->move(52, 3);
    chkShift = new QCheckBox(u"Shift"_s, this);
    chkShift->setObjectName(u"chkShift"_s);
    chkShift->move(100, 3);
    lblKey = new QLabel(u"ShortCut Key"_s, this);
    lblKey->setObjectName(u"lblShortcutKey"_s);
    lblKey->move(12, 25);
    editKey = new QLineEdit(this);
    editKey->setObjectName(u"editKey"_s);
    editKey->setGeometry(96, 22, 41, 21);
    lblKey->setBuddy(editKey);
    btnClear = new QToolButton(this);
    btnClear->setObjectName(u"btnClear"_s);
    btnClear->setText(u"Clear"_s);
    btnOk = new QToolButton(this);
    btnOk->setObjectName(u"btnOk"_s);
    btnOk->setText(u"Ok"_s);
    btnClear->resize(45, 21);
    btnOk->resize(45, 21);
}

// Shows a shortcut text as three ticks and a key. The key is what follows the last plus sign:
// "Ctrl+Alt+K" ticks Alt and Ctrl and leaves "K", while "F5" has no plus sign and goes in whole.
// An empty text clears everything, so this also resets the editor for a node without a shortcut.
void TShortcutEditor::Load(const QString &shortcutText)
{
    chkAlt->setChecked(shortcutText.contains(u"alt"_s, Qt::CaseInsensitive));
    chkCtrl->setChecked(shortcutText.contains(u"ctrl"_s, Qt::CaseInsensitive));
    chkShift->setChecked(shortcutText.contains(u"shift"_s, Qt::CaseInsensitive));
    const qsizetype plus = shortcutText.lastIndexOf(u'+');
    editKey->setText(plus < 0 ? shortcutText : shortcutText.mid(plus + 1));
}

void TShortcutEditor::resizeEvent(QResizeEvent *event)
{
    // Clear and Ok keep 2 pixels from the right edge.
    QWidget::resizeEvent(event);
    // At a width of 200 both buttons start at 200 - 45 - 2 = 153. Clear covers rows 1 to 21 and Ok
    // starts at row 23, which fits the fixed height of 46.
    btnClear->move(width() - btnClear->width() - 2, 1);
    btnOk->move(width() - btnOk->width() - 2, 23);
}

// --- the Macro Editor -----------------------------------------------------------------------------

TMacroPanel::TMacroPanel(TTextPanels *hub, QWidget *parent) : QWidget(parent), m_hub(hub)
{
    setObjectName(u"pnlMacros"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QFrame(this);
    strip->setObjectName(u"pnlMacroButtons"_s);
    strip->setFrameStyle(QFrame::Panel | QFrame::Raised);
    strip->setFixedHeight(23);
    btnMacroAddFolder = MakeStripButton(strip, u"btnMacroAddFolder"_s, u"Add New Category"_s, u"folder-new"_s, 4);
    btnMacroAdd = MakeStripButton(strip, u"btnMacroAdd"_s, u"Add New Macro"_s, u"document-new"_s, 30);
    btnMacroDelete = MakeStripButton(strip, u"btnMacroDelete"_s, u"Delete"_s, u"edit-delete"_s, 56);
    btnMacroEdit = MakeStripButton(strip, u"btnMacroEdit"_s, u"Properties"_s, u"document-properties"_s, 82);
    btnMacroEdit->setEnabled(false);
    treeMacro = new QTreeView(this);
    treeMacro->setObjectName(u"treeMacro"_s);
    // The model must be set before the connection to selectionModel() below, since setModel gives
    // the view a new selection model and a connection to an earlier one would not hear of changes.
    treeMacro->setModel(hub->Macros());
    treeMacro->setHeaderHidden(true);
    treeMacro->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeMacro->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click on a macro runs it, so it must not also open or close nodes.
    treeMacro->setExpandsOnDoubleClick(false);
    treeMacro->setDragEnabled(true);
    treeMacro->setAcceptDrops(true);
    treeMacro->setDropIndicatorShown(true);
    // Moves inside the tree are made by the drop handling below; a macro dropped on a document is
    // a copy there (it runs) and stays in the tree.
    treeMacro->setDragDropMode(QAbstractItemView::DragDrop);
    treeMacro->setDefaultDropAction(Qt::CopyAction);
    treeMacro->setContextMenuPolicy(Qt::CustomContextMenu);
    // Two filters are needed: key events come to the tree itself, but drag and drop events come to
    // its viewport.
    treeMacro->installEventFilter(this);
    treeMacro->viewport()->installEventFilter(this);
    pnlShortcut = new TShortcutEditor(this);
    column->addWidget(strip);
    column->addWidget(treeMacro, 1);
    column->addWidget(pnlShortcut);

    popMacroEditor = new QMenu(this);
    popMacroEditor->setObjectName(u"popMacroEditor"_s);
    auto add = [this](const QString &name, const QString &caption, void (TMacroPanel::*slot)()) {
        QAction *item = popMacroEditor->addAction(caption);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, slot);
    };
    // popMacrosPopup reaches these entries by position (0 category, 1 macro, 2 properties, 3
    // delete), so a new or moved entry means changing the numbers there too.
    add(u"popAddMacroCategory"_s, u"Add Category"_s, &TMacroPanel::btnMacroAddFolderClick);
    add(u"popAddMacro"_s, u"Add Macro"_s, &TMacroPanel::btnMacroAddClick);
    add(u"popEditMacro"_s, u"Properties"_s, &TMacroPanel::btnMacroEditClick);
    add(u"popDeleteMacro"_s, u"Delete"_s, &TMacroPanel::btnMacroDeleteClick);
    connect(treeMacro, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        // The entries are enabled for the current node just before the menu opens. The position
        // arrives in viewport coordinates, hence the mapping through the viewport and not the
        // tree.
        popMacrosPopup();
        popMacroEditor->popup(treeMacro->viewport()->mapToGlobal(at));
    });

    connect(btnMacroAddFolder, &QToolButton::clicked, this, &TMacroPanel::btnMacroAddFolderClick);
    connect(btnMacroAdd, &QToolButton::clicked, this, &TMacroPanel::btnMacroAddClick);
    connect(btnMacroDelete, &QToolButton::clicked, this, &TMacroPanel::btnMacroDeleteClick);
    connect(btnMacroEdit, &QToolButton::clicked, this, &TMacroPanel::btnMacroEditClick);
    connect(treeMacro, &QTreeView::doubleClicked, this, &TMacroPanel::treeMacroDblClick);
    // Every move to another node refreshes the buttons and reloads the shortcut editor, so ticks
    // or a key not yet confirmed with Ok are dropped.
    connect(treeMacro->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        treeMacroChange();
        LoadShortcutEditor();
    });
    connect(treeMacro, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        // The root has no parent item, so this test leaves its icon alone and changes only nodes
        // below it.
        if (QStandardItem *node = m_hub->Macros()->itemFromIndex(index); node && node->parent())
            node->setIcon(QIcon::fromTheme(u"folder-open"_s));
    });
    connect(treeMacro, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (QStandardItem *node = m_hub->Macros()->itemFromIndex(index); node && node->parent())
            node->setIcon(QIcon::fromTheme(u"folder"_s));
    });
    connect(pnlShortcut->btnOk, &QToolButton::clicked, this, &TMacroPanel::btnMacroschangeClick);
    connect(pnlShortcut->btnClear, &QToolButton::clicked, this, &TMacroPanel::btnMacroClearClick);

    // After building, the root is selected and expanded.
    SelectNode(hub->Macros()->Root());
    treeMacro->expand(hub->Macros()->Root()->index());
    treeMacroChange();
}

// Null when nothing is current, because an invalid index has no item. The callers rely on IsMacro
// and IsCategory answering false for null.
QStandardItem *TMacroPanel::SelectedNode() const
{
    return m_hub->Macros()->itemFromIndex(treeMacro->currentIndex());
}

void TMacroPanel::SelectNode(QStandardItem *node)
{
    if (!node)
        return;
    treeMacro->setCurrentIndex(node->index());
    treeMacro->scrollTo(node->index());
}

// Sets the buttons from the kind of node. The root allows a new category and a new macro, a
// category allows a new macro, Properties and Delete, and a macro allows Properties and Delete.
// With no node only Add Macro stays enabled.
void TMacroPanel::treeMacroChange()
{
    QStandardItem *node = SelectedNode();
    const bool root = node == m_hub->Macros()->Root();
    const bool below = node && !root;
    btnMacroAddFolder->setEnabled(root);
    btnMacroEdit->setEnabled(below);
    btnMacroDelete->setEnabled(below);
    btnMacroAdd->setEnabled(!TMacroTree::IsMacro(node));
}

void TMacroPanel::popMacrosPopup()
{
    treeMacroChange();
    const QList<QAction *> items = popMacroEditor->actions();
    items[0]->setEnabled(btnMacroAddFolder->isEnabled());
    items[1]->setEnabled(btnMacroAdd->isEnabled());
    const bool below = SelectedNode() && SelectedNode() != m_hub->Macros()->Root();
    items[2]->setEnabled(below);
    items[3]->setEnabled(below);
}

// Asks until the name is acceptable or the user gives up; a blank answer counts as giving up. The
// refused name is put back in the box, so that it can be corrected instead of typed again.
void TMacroPanel::btnMacroAddFolderClick()
{
    // The panel can be rebuilt while a box waits: then nothing more is asked or done.
    const QPointer<TMacroPanel> self(this);
    QString name;
    for (;;) {
        const auto answer = InputBox(this, u"Create new Category"_s, u"Please enter the name of the new Macro Category: "_s, name);
        if (!answer || answer->trimmed().isEmpty())
            return;
        name = *answer;
        const QString problem = CategoryNameProblem(name, m_hub->Macros()->CategoryNames());
        if (problem.isEmpty())
            break;
        MessageDlg(problem, mtWarning, mbOK);
        if (!self)
            return;
    }
    QStandardItem *node = m_hub->Macros()->AddCategory(name);
    // A file that can not be written is told in a box.
    if (m_hub->SaveMacroFile(); self)
        SelectNode(node);
}

// Renames the selected category in place, so its macros stay below it. An unchanged name ends the
// command without sorting or writing.
void TMacroPanel::btnMacroEditFolderClick()
{
    QStandardItem *node = SelectedNode();
    if (!TMacroTree::IsCategory(node))
        return;
    const QString old = node->text();
    const QPointer<TMacroPanel> self(this);
    QString name = old;
    for (;;) {
        const auto answer = InputBox(this, u"Edit Category"_s, u"Please enter the new name for this Macro Category: "_s, name);
        if (!answer || answer->trimmed().isEmpty() || *answer == old)
            return;
        name = *answer;
        QStringList others = m_hub->Macros()->CategoryNames();
        others.removeAll(old);
        const QString problem = CategoryNameProblem(name, others);
        if (problem.isEmpty())
            break;
        MessageDlg(problem, mtWarning, mbOK);
        if (!self)
            return;
    }
    node->setText(name);
    // The tree is ordered by node text, so a new name can give the category another row. The file
    // follows tree order, which is why the sort comes before the save.
    m_hub->Macros()->SortTree();
    m_hub->SaveMacroFile();
}

void TMacroPanel::btnMacroAddClick()
{
    // The macro's form belongs to the main window: the panel can be rebuilt while it waits.
    const QPointer<TMacroPanel> self(this);
    QStandardItem *node = m_hub->CreateMacro(u"New Macro"_s, QString(), QString(), SelectedNode());
    if (node && self)
        SelectNode(node);
}

// Properties serves both kinds of node: a macro opens its form, a category asks for a name, and
// the root does nothing.
void TMacroPanel::btnMacroEditClick()
{
    QStandardItem *node = SelectedNode();
    if (TMacroTree::IsMacro(node))
        popEditMacroClick();
    else if (TMacroTree::IsCategory(node))
        btnMacroEditFolderClick();
}

// Edits name and texts in one form. The fields are filled once, before the loop, so a refused name
// brings the same form back with everything the user has typed.
void TMacroPanel::popEditMacroClick()
{
    QStandardItem *node = SelectedNode();
    if (!TMacroTree::IsMacro(node))
        return;
    const QString oldName = TMacroTree::NodeName(node);
    const QString line = node->data(kMacroLineRole).toString();
    // The form belongs to the main window: the panel can be rebuilt while it, or a box, waits.
    const QPointer<TMacroPanel> self(this);
    TOwnedWindow<TfrmEditMacro> form(window());
    form->SetTexts(oldName, kv::macros::GetMacroTextBefore(line), kv::macros::GetMacroTextAfter(line));
    QString name;
    for (;;) {
        // The order matters: the panel is tested before it is passed on as the caller, and the
        // form before it is dereferenced, since either may have gone while a message was shown on
        // the previous round.
        if (!self || !form || !RunModal(*form, this))
            return;
        name = form->txtMacroName->text();
        // The macro's own name is in the tree too, so it is exempt here; otherwise changing only
        // the texts would be refused. The search covers the whole tree, so a name may not be used
        // again in another category.
        if (name != oldName && m_hub->Macros()->MacroNameExists(name)) {
            ShowMessage(u"macro name exists"_s);
            continue;
        }
        if (const QString problem = MacroNameProblem(name); !problem.isEmpty()) {
            MessageDlg(problem, mtWarning, mbOK);
            continue;
        }
        break;
    }
    // The hub outlives the panel, which a box below (a file not written) may see go.
    TTextPanels *const hub = m_hub;
    hub->Macros()->UpdateMacro(node, name, form->BeforeText(), form->AfterText());
    hub->SaveMacroFile();
    // The shortcut follows the macro to its new name.
    if (name != oldName)
        hub->RenameShortcutEntry(u"}{{"_s + oldName + u"}"_s, u"}{{"_s + name + u"}"_s);
    if (self)
        SelectNode(node);
}

// Below the root a node is either a macro or a category, so whatever is not a macro goes to the
// category removal.
void TMacroPanel::btnMacroDeleteClick()
{
    QStandardItem *node = SelectedNode();
    if (!node || node == m_hub->Macros()->Root())
        return;
    if (TMacroTree::IsMacro(node))
        popDeleteMacroClick();
    else
        btnMacroRemoveFolderClick();
}

// Removes a macro from the toolbars, the shortcut list and the tree, in that order. Name and
// parent are read beforehand, because removeRow deletes the node.
void TMacroPanel::popDeleteMacroClick()
{
    QStandardItem *node = SelectedNode();
    if (!TMacroTree::IsMacro(node))
        return;
    const QString name = TMacroTree::NodeName(node);
    const QPointer<TMacroPanel> self(this);
    if (MessageDlg(u"Are you sure you want to delete the macro '"_s + name + u"'?"_s, mtWarning, mbOKCancel) != idOK || !self)
        return;
    // The hub outlives the panel, which a box below (a file not written) may see go.
    TTextPanels *const hub = m_hub;
    // The removal stands first in the condition, so it happens even when no RebuildToolbars
    // callback is set; the toolbars are rebuilt only if it reports true.
    if (TTextPanels::RemoveMacroFromToolbars(name) && hub->Parts().RebuildToolbars)
        hub->Parts().RebuildToolbars();
    hub->RenameShortcutEntry(u"}{{"_s + name + u"}"_s, QString());
    QStandardItem *parent = node->parent();
    parent->removeRow(node->row());
    hub->SaveMacroFile();
    hub->SaveShortcutList();
    if (self)
        SelectNode(parent);
}

void TMacroPanel::btnMacroRemoveFolderClick()
{
    QStandardItem *node = SelectedNode();
    if (!TMacroTree::IsCategory(node))
        return;
    const QPointer<TMacroPanel> self(this);
    // An empty category goes without a question. The box may outlast the panel, so self is tested
    // before node or m_hub is used again.
    if (node->rowCount() > 0
        && MessageDlg(u"This category contains Macros. Are you sure you want to remove this category?"_s, mtConfirmation, mbYesNo) == idNo)
        return;
    if (!self)
        return;
    // The shortcuts of its macros go with them.
    for (int r = 0; r < node->rowCount(); ++r)
        if (TMacroTree::IsMacro(node->child(r)))
            m_hub->RenameShortcutEntry(u"}{{"_s + TMacroTree::NodeName(node->child(r)) + u"}"_s, QString());
    m_hub->Macros()->Root()->removeRow(node->row());
    m_hub->SaveMacroFile();
    if (self)
        SelectNode(m_hub->Macros()->Root());
}

// Runs the macro only with a document open, then gives that document the focus, which the double
// click had put on the tree.
void TMacroPanel::treeMacroDblClick()
{
    QStandardItem *node = SelectedNode();
    if (!m_hub->DocumentOpen() || !TMacroTree::IsMacro(node))
        return;
    m_hub->RunMacro(TMacroTree::NodeName(node));
    if (m_hub->Parts().FocusDocument)
        m_hub->Parts().FocusDocument();
}

// Offers a key press to the hub as a shortcut for the selected macro, and returns true when the
// hub did something with it. False lets the tree handle the key in its usual way.
bool TMacroPanel::treeMacroKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    QStandardItem *node = SelectedNode();
    // Only macros take shortcuts: a category line can not carry one.
    if (!TMacroTree::IsMacro(node))
        return false;
    const TShortcutKey shortcut = ShortcutForKey(key, modifiers);
    // Only a plain Delete removes a shortcut; with Ctrl, Alt or Shift it is not taken as a
    // removal.
    const bool deleteKey = key == Qt::Key_Delete && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    QString text;
    // The shortcut part is cut off so that the key stays the same whatever is assigned: "{Sig}"
    // with or without a shortcut gives "}{{Sig}".
    const QString entry = u"}{"_s + CutAtNbsp(node->text());
    const TKeyOutcome outcome = m_hub->ShortcutKey(entry, shortcut.Code, shortcut.Accepted, deleteKey, &text);
    if (outcome == TKeyOutcome::Assigned || outcome == TKeyOutcome::Removed) {
        TMacroTree::SetNodeShortcut(node, text);
        // The shortcut is part of the text the tree sorts by, so the node may change its row;
        // selecting it again scrolls it back into view.
        m_hub->Macros()->SortTree();
        SelectNode(node);
    }
    // Reloading on every outcome makes the editor show what the node really has, also after a
    // refused key.
    LoadShortcutEditor();
    return outcome != TKeyOutcome::Ignored;
}

// Applies the ticks and key of the shortcut editor. With no tick and a blank key it takes the same
// path as pressing Delete, so Ok on an emptied editor removes the shortcut.
void TMacroPanel::btnMacroschangeClick()
{
    QStandardItem *node = SelectedNode();
    if (!TMacroTree::IsMacro(node))
        return;
    TShortcutEditor *e = pnlShortcut;
    if (!e->chkAlt->isChecked() && !e->chkCtrl->isChecked() && !e->chkShift->isChecked() && e->editKey->text().trimmed().isEmpty()) {
        treeMacroKeyDown(Qt::Key_Delete, Qt::NoModifier);
        return;
    }
    const TShortcutKey shortcut = ShortcutForEditor(e->chkAlt->isChecked(), e->chkCtrl->isChecked(), e->chkShift->isChecked(), e->editKey->text());
    QString text;
    const QString entry = u"}{"_s + CutAtNbsp(node->text());
    if (m_hub->ShortcutKey(entry, shortcut.Code, shortcut.Accepted, false, &text) == TKeyOutcome::Assigned) {
        TMacroTree::SetNodeShortcut(node, text);
        m_hub->Macros()->SortTree();
        SelectNode(node);
    }
    LoadShortcutEditor();
}

void TMacroPanel::btnMacroClearClick()
{
    treeMacroKeyDown(Qt::Key_Delete, Qt::NoModifier);
    // Needed when no macro is selected: treeMacroKeyDown then returns before its own reload, and
    // what was ticked or typed would stay.
    LoadShortcutEditor();
}

void TMacroPanel::LoadShortcutEditor() { pnlShortcut->Load(TMacroTree::NodeShortcut(SelectedNode())); }

bool TMacroPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == treeMacro && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Other modifier bits, such as the one for the numeric keypad, are dropped so that they do
        // not affect the test or the shortcut.
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        const bool candidate = TMacroTree::IsMacro(SelectedNode()) && NodeTakesKey(key->key(), mods);
        if (event->type() == QEvent::ShortcutOverride) {
            // The keys a macro may take reach the tree before the window's shortcuts (the window's
            // function keys are not among them).
            if (candidate)
                event->accept();
            return false;
        }
        if (candidate && treeMacroKeyDown(key->key(), mods))
            return true;
        return false;
    }
    if (watched == treeMacro->viewport() && (event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto *drop = static_cast<QDropEvent *>(event);
        QStandardItem *dragged = SelectedNode();
        QStandardItem *target = m_hub->Macros()->itemFromIndex(treeMacro->indexAt(drop->position().toPoint()));
        // Only a macro dragged from this very tree may land, and only on a category or the root.
        // Empty space gives no target. The dragged node is the current one, as the press that
        // began the drag selected it.
        const bool ok = drop->source() == treeMacro && TMacroTree::IsMacro(dragged) && target && !TMacroTree::IsMacro(target)
            && target != dragged;
        if (!ok) {
            drop->ignore();
            // Returning true keeps the event from the view, whose own drop handling would insert a
            // copy through the model.
            return true;
        }
        if (event->type() == QEvent::DragMove) {
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
            return true;
        }
        // The move is made here by hand. Reporting IgnoreAction tells the drag's source that
        // nothing was moved, so the view does not remove the row a second time.
        drop->setDropAction(Qt::IgnoreAction);
        drop->accept();
        m_hub->Macros()->MoveMacro(dragged, target);
        m_hub->SaveMacroFile();
        treeMacro->expand(target->index());
        SelectNode(dragged);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv::textpanels
