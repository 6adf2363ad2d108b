/*
 * Shows a caption and its rows in a two-column tree and turns edits into confirmed values. m_rows
 * is the record and the tree only a picture of it: Fill rebuilds the items from the list, and
 * UpdateRow changes both together. An edit runs from the delegate's editor through setModelData to
 * Commit, which updates the row and then emits PropertyConfirmed; SetText joins that path at
 * Commit. Items are matched to rows by the name kept under kNameRole. While m_filling is set,
 * changes of the current item raise no selection event.
 */
#include "ui/propertysheet/propertysheet.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using kv::propertysheet::TCommandRange;

namespace {

// Kept on both columns, since the delegate asks the value column's index and ItemOf the name
// column.
constexpr int kNameRole = Qt::UserRole + 1;

// The sheet's own commands, in menu order.
enum SheetCommand { cmdShowHelp, cmdOrderSource, cmdOrderName, cmdCount };

// A value with a button that asks the sheet's owner for more (a colour, a file).
class TMoreEditor : public QWidget {
public:
    explicit TMoreEditor(QWidget *parent) : QWidget(parent)
    {
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        Edit = new QLineEdit(this);
        Edit->setObjectName(u"edtValue"_s);
        Edit->setFrame(false);
        Button = new QToolButton(this);
        Button->setObjectName(u"btnMore"_s);
        Button->setText(u"..."_s);
        Button->setFocusPolicy(Qt::NoFocus);
        h->addWidget(Edit, 1);
        h->addWidget(Button);
        setFocusProxy(Edit);
    }
    QLineEdit *Edit;
    QToolButton *Button;
};

QString rowValueText(const kv::propertysheet::TSheetRow &row) { return row.Value; }

} // namespace

// The rows' view: a click on a value opens its editor.
class TSheetTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // The editor open on the item's value, if any.
    QWidget *EditorOf(QTreeWidgetItem *item) const { return indexWidget(indexFromItem(item, 1)); }
};

// The value editors, chosen by the row's type.
class TSheetDelegate : public QStyledItemDelegate {
public:
    explicit TSheetDelegate(TGenericPropertySheet *sheet) : QStyledItemDelegate(sheet), m_sheet(sheet) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const TGenericPropertySheet::TSheetRow *row = m_sheet->Row(index.data(kNameRole).toString());
        if (!row || index.column() != 1)
            return nullptr;
        switch (row->Type) {
        case TValueType::Enum:
        case TValueType::Boolean:
        case TValueType::Keywords: {
            auto *combo = new QComboBox(parent);
            combo->setObjectName(u"cboValue"_s);
            combo->setEditable(row->Type == TValueType::Keywords);
            // The empty entry lets the user take a value away: Commit treats an empty value as not
            // written. A Boolean row named NOWRAP thus offers just two choices, empty for off and
            // NOWRAP for on.
            combo->addItem(QString());
            combo->addItems(row->Type == TValueType::Boolean ? QStringList{row->Name} : row->Values);
            return combo;
        }
        case TValueType::Colour:
        case TValueType::Url: {
            // Copied now, because the row can be replaced before the button is clicked.
            const TValueType type = row->Type;
            auto *editor = new TMoreEditor(parent);
            // Committing emits PropertyConfirmed, and a handler may rebuild the rows and take the
            // editor away in the middle of the click; the guarded pointer then reads null.
            QPointer<TMoreEditor> guarded(editor);
            auto *self = const_cast<TSheetDelegate *>(this);
            QObject::connect(editor->Button, &QToolButton::clicked, m_sheet, [self, guarded, type] {
                // What was typed counts first; then the owner is asked.
                if (guarded)
                    Q_EMIT self->commitData(guarded);
                // A changed value has gone through UpdateRow, which marked this editor stale and
                // closed it already. Unchanged text stops in Commit with the editor still open, so
                // it is closed here.
                if (guarded && !guarded->property("kvStale").toBool())
                    Q_EMIT self->closeEditor(guarded);
                // Comes last, so that an owner reading Text() finds what was just typed.
                self->m_sheet->RequestMore(type);
            });
            return editor;
        }
        default: {
            auto *edit = new QLineEdit(parent);
            edit->setObjectName(u"edtValue"_s);
            edit->setFrame(false);
            return edit;
        }
        }
    }

    // The value comes from the sheet's row, not from the item. TMoreEditor carries no Q_OBJECT, so
    // qobject_cast could not tell it from a plain QWidget; dynamic_cast does.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const TGenericPropertySheet::TSheetRow *row = m_sheet->Row(index.data(kNameRole).toString());
        const QString value = row ? row->Value : QString();
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // MatchFixedString compares without regard to case, so a value left finds an entry
            // LEFT.
            const int at = combo->findText(value, Qt::MatchFixedString);
            if (at >= 0)
                combo->setCurrentIndex(at);
            else if (combo->isEditable())
                combo->setEditText(value);
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            edit->setText(value);
        } else if (auto *more = dynamic_cast<TMoreEditor *>(editor)) {
            more->Edit->setText(value);
        }
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // The row changed underneath the editor: what it holds is old.
        if (editor->property("kvStale").toBool())
            return;
        QString value;
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            value = combo->currentText();
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            value = edit->text();
        else if (auto *more = dynamic_cast<TMoreEditor *>(editor))
            value = more->Edit->text();
        else
            return;
        m_sheet->Commit(index.data(kNameRole).toString(), value);
    }

private:
    TGenericPropertySheet *m_sheet;
};

TGenericPropertySheet::TGenericPropertySheet(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"propSheet"_s);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_tree = new TSheetTree(this);
    m_tree->setObjectName(u"treeRows"_s);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({u"Property"_s, u"Value"_s});
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(0);
    m_tree->setUniformRowHeights(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_delegate = new TSheetDelegate(this);
    // A view does not take over its delegate; as a child of the sheet it is deleted with it.
    m_tree->setItemDelegate(m_delegate);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->header()->setStretchLastSection(true);
    m_tree->header()->resizeSection(0, 110);
    v->addWidget(m_tree);
    setFocusProxy(m_tree);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        if (m_filling || !current || current == m_captionItem)
            return;
        if (OnSelectionChanged)
            OnSelectionChanged(current->data(0, kNameRole).toString());
    });
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int column) {
        if (column == 1 && item != m_captionItem && !m_tree->EditorOf(item))
            m_tree->editItem(item, 1);
    });
    // Item views report the position in viewport coordinates, so the viewport maps it, not the
    // tree.
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (OnContextMenuRequest)
            OnContextMenuRequest(m_tree->viewport()->mapToGlobal(at));
    });
}

TGenericPropertySheet::~TGenericPropertySheet() = default;

// Finds the first row of exactly that name, case included. The pointer leads into m_rows, an
// implicitly shared list that SetRows, UpdateRow or ClearRows can replace or detach: do not keep
// it across such a call.
const TGenericPropertySheet::TSheetRow *TGenericPropertySheet::Row(const QString &name) const
{
    for (const TSheetRow &row : m_rows)
        if (row.Name == name)
            return &row;
    return nullptr;
}

QTreeWidgetItem *TGenericPropertySheet::ItemOf(const QString &name) const
{
    if (!m_captionItem)
        return nullptr;
    for (int i = 0; i < m_captionItem->childCount(); ++i)
        if (m_captionItem->child(i)->data(0, kNameRole).toString() == name)
            return m_captionItem->child(i);
    return nullptr;
}

void TGenericPropertySheet::SetRows(const QString &caption, const QList<TSheetRow> &rows)
{
    // Read before Fill, which deletes the items and the current one with them. The row is found
    // again by name; when it is missing, SetFocusedRow does nothing.
    const QString focused = FocusedRow();
    m_caption = caption;
    m_rows = rows;
    Fill();
    if (!focused.isEmpty())
        SetFocusedRow(focused);
}

void TGenericPropertySheet::Fill()
{
    m_filling = true;
    m_tree->clear();
    // clear() has deleted the caption item; the pointer must not outlive it, since ItemOf and
    // FocusedRow test it.
    m_captionItem = nullptr;
    if (!m_rows.isEmpty() || !m_caption.isEmpty()) {
        m_captionItem = new QTreeWidgetItem(m_tree, {m_caption});
        m_captionItem->setFirstColumnSpanned(true);
        m_captionItem->setFlags(Qt::ItemIsEnabled);
        QFont bold = m_tree->font();
        bold.setBold(true);
        m_captionItem->setFont(0, bold);
        // Only indices are sorted, so m_rows keeps the source order and switching back needs no
        // new rows. Rows SRC, alt, Width sort to the indices 1, 0, 2; the stable sort leaves names
        // that differ only in case in their source order.
        QList<int> order(m_rows.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        if (m_alphabetical)
            std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
                return m_rows[a].Name.compare(m_rows[b].Name, Qt::CaseInsensitive) < 0;
            });
        QList<QTreeWidgetItem *> items;
        items.reserve(order.size());
        for (const int i : std::as_const(order)) {
            const TSheetRow &row = m_rows[i];
            auto *item = new QTreeWidgetItem({row.Name, rowValueText(row)});
            item->setData(0, kNameRole, row.Name);
            item->setData(1, kNameRole, row.Name);
            item->setToolTip(0, row.Description);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            if (row.Present) {
                QFont f = m_tree->font();
                f.setBold(true);
                item->setFont(0, f);
            }
            items.append(item);
        }
        m_captionItem->addChildren(items);
        m_captionItem->setExpanded(true);
    }
    m_filling = false;
}

// Changes the row in the list and in the tree without emitting PropertyConfirmed, so calling it
// from a handler of that signal starts no second round.
void TGenericPropertySheet::UpdateRow(const QString &name, const QString &value, bool present)
{
    for (TSheetRow &row : m_rows)
        if (row.Name == name) {
            row.Value = value;
            row.Present = present;
        }
    if (QTreeWidgetItem *item = ItemOf(name)) {
        m_filling = true;
        if (QWidget *editor = m_tree->EditorOf(item)) {
            // Marked before the close: should the closing editor still try to commit, setModelData
            // drops its old text instead of writing it over the new value.
            editor->setProperty("kvStale", true);
            Q_EMIT m_delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        item->setText(1, value);
        QFont f = m_tree->font();
        f.setBold(present);
        item->setFont(0, f);
        m_filling = false;
    }
}

void TGenericPropertySheet::ClearRows()
{
    m_rows.clear();
    m_caption.clear();
    Fill();
}

QString TGenericPropertySheet::FocusedRow() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    return item && item != m_captionItem ? item->data(0, kNameRole).toString() : QString();
}

// The caption comes first, then a space and the row's name; with no row focused the caption stands
// alone. The form cuts the element's tag out of this text to find its help page.
QString TGenericPropertySheet::FocusedRowText() const
{
    const QString name = FocusedRow();
    return name.isEmpty() ? m_caption : m_caption + u' ' + name;
}

bool TGenericPropertySheet::SetFocusedRow(const QString &name)
{
    QTreeWidgetItem *item = ItemOf(name);
    if (!item)
        return false;
    // Focused by the owner, not chosen by the user: no selection event, no editor.
    const bool filling = m_filling;
    // The former flag is put back below rather than cleared, so a call made during a fill does not
    // switch the events on early.
    m_filling = true;
    m_tree->setCurrentItem(item, 1, QItemSelectionModel::ClearAndSelect);
    m_tree->scrollToItem(item);
    m_filling = filling;
    return true;
}

// The tree's own signal is muted by SetFocusedRow, so the event is raised by hand; it also comes
// when the row was the current one already.
bool TGenericPropertySheet::SelectRow(const QString &name)
{
    if (!SetFocusedRow(name))
        return false;
    if (OnSelectionChanged)
        OnSelectionChanged(name);
    return true;
}

QString TGenericPropertySheet::Text() const
{
    const TSheetRow *row = Row(FocusedRow());
    return row ? row->Value : QString();
}

void TGenericPropertySheet::SetText(const QString &value)
{
    const QString name = FocusedRow();
    if (!name.isEmpty())
        Commit(name, value);
}

void TGenericPropertySheet::Commit(const QString &name, const QString &value)
{
    const TSheetRow *row = Row(name);
    // An empty value means not written. The same text again is a change only when the row was not
    // written yet: 5 over an unwritten 5 goes on and marks the row present, 5 over a written 5
    // stops, and empty over empty stops either way.
    if (!row || (row->Value == value && (row->Present || value.isEmpty())))
        return;
    // The row is brought up to date before the signal, because a handler may read it or replace
    // all rows.
    UpdateRow(name, value, !value.isEmpty());
    Q_EMIT PropertyConfirmed(name, value);
}

void TGenericPropertySheet::RequestMore(TValueType type)
{
    if (type == TValueType::Colour && OnRequestMoreColor)
        OnRequestMoreColor();
    else if (type == TValueType::Url && OnRequestMoreURL)
        OnRequestMoreURL();
}

void TGenericPropertySheet::EditFocusedRow()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || item == m_captionItem)
        return;
    if (QWidget *editor = m_tree->EditorOf(item))
        editor->setFocus();
    else
        m_tree->editItem(item, 1);
}

void TGenericPropertySheet::SetShowHelp(bool on)
{
    if (m_showHelp == on)
        return;
    m_showHelp = on;
    if (OnHelpStateChanged)
        OnHelpStateChanged(on);
}

void TGenericPropertySheet::SetAlphabetical(bool on)
{
    if (m_alphabetical == on)
        return;
    const QString focused = FocusedRow();
    m_alphabetical = on;
    Fill();
    if (!focused.isEmpty())
        SetFocusedRow(focused);
}

int TGenericPropertySheet::NameColumnWidth() const { return m_tree->header()->sectionSize(0); }
void TGenericPropertySheet::SetNameColumnWidth(int width)
{
    if (width > 10)
        m_tree->header()->resizeSection(0, width);
}

TCommandRange TGenericPropertySheet::FillCommandMenu(QMenu *menu, int first)
{
    static const char *const captions[cmdCount] = {"Show &Help", "&Syntax Order", "&Alphabetical Order"};
    // Captions stand in the order of the enum, so an action's number minus first is its
    // SheetCommand. Filled from 1, the sheet uses 1 to 3 and the next owner can start at 4.
    for (int i = 0; i < cmdCount; ++i) {
        QAction *item = menu->addAction(QString::fromLatin1(captions[i]));
        item->setData(first + i);
    }
    m_range = {first, first + cmdCount - 1};
    return m_range;
}

quint32 TGenericPropertySheet::CommandState(int id) const
{
    using namespace kv::propertysheet;
    // Turns the menu's number back into the sheet's own: with First at 1, id 3 gives 2,
    // cmdOrderName.
    switch (id - m_range.First) {
    case cmdShowHelp:
        return CommandEnabled | (m_showHelp ? CommandChecked : 0);
    case cmdOrderSource:
        return CommandEnabled | (m_alphabetical ? 0 : CommandRadio);
    case cmdOrderName:
        return CommandEnabled | (m_alphabetical ? CommandRadio : 0);
    default:
        return 0;
    }
}

void TGenericPropertySheet::ExecuteCommand(int id)
{
    switch (id - m_range.First) {
    case cmdShowHelp:
        SetShowHelp(!m_showHelp);
        break;
    case cmdOrderSource:
        SetAlphabetical(false);
        break;
    case cmdOrderName:
        SetAlphabetical(true);
        break;
    default:
        break;
    }
}

QTreeWidget *TGenericPropertySheet::Tree() const { return m_tree; }
