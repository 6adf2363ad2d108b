/*
 * Lists the extended characters with their HTML codes and lets the user add, edit, delete, insert
 * or drag them. The entries are kept in a list outside the panel, reached through ExtendedChars(),
 * and the tree is a copy of it in the same order. Edit and delete pass a row's position as the
 * list index, so each change has to be made in both. Inserting goes through the hub to the open
 * document. The event filter on the tree's viewport selects rows and starts drags, using m_press
 * and m_noDrag.
 */
#include "editing/extendedchars.h"
#include "platform/dialogs.h"
#include "ui/common/ownedwindow.h"
#include "ui/editing/editextended.h"
#include "ui/textpanels/macrodialogs.h"
#include "ui/textpanels/panels.h"
#include "ui/textpanels/textpanels.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDrag>
#include <QFrame>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

TExtCharPanel::TExtCharPanel(TTextPanels *hub, QWidget *parent) : QWidget(parent), m_hub(hub)
{
    setObjectName(u"pnlExtChar"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QFrame(this);
    strip->setObjectName(u"pnlExtButtons"_s);
    strip->setFrameStyle(QFrame::Panel | QFrame::Raised);
    strip->setFixedHeight(23);
    spdExtAdd = MakeStripButton(strip, u"spdExtAdd"_s, u"Add Extended Character"_s, u"list-add"_s, 3);
    spdExtEdit = MakeStripButton(strip, u"spdExtEdit"_s, u"Edit Extended Character"_s, u"document-properties"_s, 29);
    spdExtDelete = MakeStripButton(strip, u"spdExtDelete"_s, u"Delete Extended Character"_s, u"edit-delete"_s, 55);
    spdExtInsert = MakeStripButton(strip, u"spdExtInsert"_s, u"Insert Extended Character"_s, u"insert-text"_s, 81);
    spdExtConvert = MakeStripButton(strip, u"spdExtConvert"_s, u"Convert Extended Characters"_s, u"format-text-direction-ltr"_s, 107);
    lvExtChar = new QTreeWidget(this);
    lvExtChar->setObjectName(u"lvExtChar"_s);
    lvExtChar->setRootIsDecorated(false);
    lvExtChar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvExtChar->setSelectionMode(QAbstractItemView::SingleSelection);
    lvExtChar->setContextMenuPolicy(Qt::CustomContextMenu);
    lvExtChar->viewport()->installEventFilter(this);
    column->addWidget(strip);
    column->addWidget(lvExtChar, 1);

    popExtended = new QMenu(this);
    popExtended->setObjectName(u"popExtended"_s);
    QAction *insert = popExtended->addAction(u"&Insert Extended Character into Document"_s);
    insert->setObjectName(u"mnuInsertExtended"_s);
    connect(insert, &QAction::triggered, this, &TExtCharPanel::lvExtCharDblClick);
    connect(lvExtChar, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        popExtendedPopup();
        popExtended->popup(lvExtChar->viewport()->mapToGlobal(at));
    });
    connect(spdExtAdd, &QToolButton::clicked, this, &TExtCharPanel::spdExtAddClick);
    connect(spdExtEdit, &QToolButton::clicked, this, &TExtCharPanel::spdExtEditClick);
    connect(spdExtDelete, &QToolButton::clicked, this, &TExtCharPanel::spdExtDeleteClick);
    connect(spdExtInsert, &QToolButton::clicked, this, &TExtCharPanel::lvExtCharDblClick);
    connect(spdExtConvert, &QToolButton::clicked, this, [this] {
        if (m_hub->Parts().RunCommand)
            m_hub->Parts().RunCommand(u"mnuFormatExt"_s);
    });
    connect(lvExtChar, &QTreeWidget::itemDoubleClicked, this, &TExtCharPanel::lvExtCharDblClick);
    // The list outlives the panel, so a panel built again finds it filled and does not load it a
    // second time.
    if (ExtendedChars().isEmpty())
        LoadExtendedChars();
    FillExtCharList();
}

// Ends a character code with its semicolon: "&eacute" becomes "&eacute;". A code containing ">" is
// taken as markup and left alone, as "<br>" is. The semicolon is added without a check, so the
// list has to hold codes without one.
QString TExtCharPanel::CodeToInsert(const QString &htmlCode)
{
    return htmlCode.contains(u'>') ? htmlCode : htmlCode + u';';
}

// The first row is made current so that insert, edit and delete have an entry to work on at once.
void TExtCharPanel::FillExtCharList()
{
    lvExtChar->clear();
    lvExtChar->setHeaderLabels({u"Character"_s, u"HTML"_s, u"Description"_s});
    for (const TExtendedChar &entry : ExtendedChars())
        new QTreeWidgetItem(lvExtChar, {entry.Character, entry.HTMLCode, entry.Description});
    if (lvExtChar->topLevelItemCount() > 0)
        lvExtChar->setCurrentItem(lvExtChar->topLevelItem(0));
}

// Serves the double click, the button and the menu item alike. Without an open document or a
// current row it stops before m_noDrag is set, so the next press behaves normally.
void TExtCharPanel::lvExtCharDblClick()
{
    QTreeWidgetItem *item = lvExtChar->currentItem();
    if (!m_hub->DocumentOpen() || !item)
        return;
    // The press that follows an insert starts no drag.
    m_noDrag = true;
    m_hub->ReplaceSelection(CodeToInsert(item->text(1)), u"Insert"_s);
    m_hub->Window()->activateWindow();
    if (m_hub->Parts().FocusDocument)
        m_hub->Parts().FocusDocument();
}

void TExtCharPanel::spdExtAddClick()
{
    // The form belongs to the main window: the panel can be rebuilt while it waits.
    TOwnedWindow<TfrmEditExtended> form(window());
    // False also when the panel was destroyed during the dialog, so the lines below may use
    // lvExtChar.
    if (!RunModal(*form, this))
        return;
    AddExtendedChar(form->Character(), form->HTMLCode(), form->Description());
    auto *item = new QTreeWidgetItem(lvExtChar, {form->Character(), form->HTMLCode(), form->Description()});
    lvExtChar->setCurrentItem(item);
}

void TExtCharPanel::spdExtEditClick()
{
    QTreeWidgetItem *item = lvExtChar->currentItem();
    if (!item)
        return;
    TOwnedWindow<TfrmEditExtended> form(window());
    form->SetEntry(item->text(0), item->text(1), item->text(2));
    if (!RunModal(*form, this))
        return;
    // The row's position is the list index, which holds only while the tree stays unsorted and in
    // list order.
    const int index = lvExtChar->indexOfTopLevelItem(item);
    UpdateExtendedChar(index, form->Character(), form->HTMLCode(), form->Description());
    item->setText(0, form->Character());
    item->setText(1, form->HTMLCode());
    item->setText(2, form->Description());
}

void TExtCharPanel::spdExtDeleteClick()
{
    QTreeWidgetItem *item = lvExtChar->currentItem();
    if (!item)
        return;
    // The panel and its rows can vanish while the question is open; item is then dangling and must
    // not be touched.
    const QPointer<TExtCharPanel> self(this);
    if (MessageDlg(u"Are you sure you want to remove the Extended Character "_s + item->text(0) + u"?"_s, mtConfirmation, mbYesNo) != idYes
        || !self)
        return;
    // The position must be read before the row is deleted. Deleting the item also takes it out of
    // the tree.
    DeleteExtendedChar(lvExtChar->indexOfTopLevelItem(item));
    delete item;
}

void TExtCharPanel::popExtendedPopup()
{
    popExtended->actions().first()->setEnabled(m_hub->DocumentOpen() && lvExtChar->currentItem());
}

// Carries the same text an insert would give, for the current row; null if there is none. The
// caller takes ownership.
QMimeData *TExtCharPanel::DragData() const
{
    QTreeWidgetItem *item = lvExtChar->currentItem();
    if (!item)
        return nullptr;
    auto *data = new QMimeData;
    data->setText(CodeToInsert(item->text(1)));
    return data;
}

bool TExtCharPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != lvExtChar->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        // Uses up the mark left by an insert: this one press skips the row selection below and
        // records no drag start, but the tree still receives it.
        if (m_noDrag) {
            m_noDrag = false;
            m_press = {-1, -1};
            return false;
        }
        // A press anywhere on a row selects it.
        if (QTreeWidgetItem *item = lvExtChar->itemAt(QPoint(4, press->position().toPoint().y())))
            lvExtChar->setCurrentItem(item);
        // The row was made current first because DragData() reads the current item, not the one
        // under the pointer.
        m_press = press->position().toPoint();
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Moving the mouse with the button still down after a double click must not begin a drag.
        m_press = {-1, -1};
        return false;
    }
    if (event->type() == QEvent::MouseMove) {
        auto *move = static_cast<QMouseEvent *>(event);
        QTreeWidgetItem *item = lvExtChar->currentItem();
        if ((move->buttons() & Qt::LeftButton) && m_press.x() >= 0 && item
            && (move->position().toPoint() - m_press).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before exec() runs its event loop, so one press gives at most one drag.
            m_press = {-1, -1};
            auto *drag = new QDrag(lvExtChar);
            drag->setMimeData(DragData());
            drag->exec(Qt::CopyAction);
            return true;
        }
    }
    return false;
}

} // namespace kv::textpanels
