/*
 * Shows the hub's stored text clips as a numbered grid, with a button strip and a menu that copy,
 * paste, delete or turn clips into macros. The texts live in the hub: the panel reads them through
 * Clip() and ClipRows() and hands every change back to it. The hub's ClipsChanged signal then
 * leads to ShowClips(), which rebuilds the rows. Copy, paste, delete and insert work on the
 * current row. Mouse and drag events come through an event filter on the grid's viewport, with
 * m_press holding the point a drag is measured from.
 */
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/textpanels/panels.h"
#include "ui/textpanels/textpanels.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QToolTip>
#include <QTableWidget>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

namespace {

// The text up to its first line end, as a grid row shows one line. The CR LF pair is tried first
// so that no CR stays behind: "one\r\ntwo" gives "one", where a cut at the LF would give "one\r".
// A text with no line end comes back whole.
QString firstLine(const QString &text)
{
    const qsizetype at = text.indexOf(u"\r\n"_s);
    const qsizetype lf = text.indexOf(u'\n');
    if (at >= 0)
        return text.left(at);
    return lf >= 0 ? text.left(lf) : text;
}

bool clipboardHasText() { return !QApplication::clipboard()->text().isEmpty(); }

} // namespace

// The first ShowClips() comes last because it uses the line field, the table and the buttons made
// before it.
TClipboardPanel::TClipboardPanel(TTextPanels *hub, QWidget *parent) : QWidget(parent), m_hub(hub)
{
    setObjectName(u"pnlClipboard"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QFrame(this);
    strip->setObjectName(u"pnlClipButtons"_s);
    strip->setFrameStyle(QFrame::Panel | QFrame::Raised);
    strip->setFixedHeight(23);
    btnCopy = MakeStripButton(strip, u"btnClipCopy"_s, u"Copy"_s, u"edit-copy"_s, 3);
    btnPaste = MakeStripButton(strip, u"btnClipPaste"_s, u"Paste"_s, u"edit-paste"_s, 29);
    btnDelete = MakeStripButton(strip, u"btnClipDelete"_s, u"Delete"_s, u"edit-delete"_s, 55);
    btnCreateMacro = MakeStripButton(strip, u"btnClipCreateMacro"_s, u"Create Macro"_s, u"document-new"_s, 81);
    editClipLines = new QLineEdit(strip);
    editClipLines->setObjectName(u"editClipLines"_s);
    editClipLines->setGeometry(107, 1, 30, 21);
    editClipLines->setText(u"10"_s);
    editClipLines->setValidator(new QIntValidator(0, 99, editClipLines));
    editClipLines->setMaxLength(2);
    auto *label = new QLabel(u"Lines"_s, strip);
    label->setObjectName(u"lblClipLines"_s);
    label->move(140, 4);
    strClipboard = new QTableWidget(0, 2, this);
    strClipboard->setObjectName(u"strClipboard"_s);
    strClipboard->horizontalHeader()->hide();
    strClipboard->verticalHeader()->hide();
    strClipboard->verticalHeader()->setDefaultSectionSize(24);
    // The number column holds " 99" whole.
    strClipboard->setColumnWidth(0, qMax(23, strClipboard->fontMetrics().horizontalAdvance(u" 99"_s) + 10));
    strClipboard->horizontalHeader()->setStretchLastSection(true);
    strClipboard->setEditTriggers(QAbstractItemView::NoEditTriggers);
    strClipboard->setSelectionMode(QAbstractItemView::SingleSelection);
    strClipboard->setAcceptDrops(true);
    strClipboard->viewport()->setAcceptDrops(true);
    // Without tracking, moves arrive only while a button is held, and the hint could not follow
    // the pointer.
    strClipboard->setMouseTracking(true);
    strClipboard->setContextMenuPolicy(Qt::CustomContextMenu);
    strClipboard->viewport()->installEventFilter(this);
    column->addWidget(strip);
    column->addWidget(strClipboard, 1);

    popClipboard = new QMenu(this);
    popClipboard->setObjectName(u"popClipboard"_s);
    // The object name is the key by which popClipboardPopup() finds the item again, so a name must
    // be changed in both places.
    auto add = [this](const QString &name, const QString &caption, void (TClipboardPanel::*slot)()) {
        QAction *item = popClipboard->addAction(caption);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, slot);
    };
    add(u"popClipCopy"_s, u"Copy"_s, &TClipboardPanel::popClipCopyClick);
    add(u"popClipPaste"_s, u"Paste"_s, &TClipboardPanel::popClipPasteClick);
    popClipboard->addSeparator();
    add(u"popClipDeleteEntry"_s, u"Delete Current Item"_s, &TClipboardPanel::popClipDeleteEntryClick);
    add(u"mnuDeleteAllItems"_s, u"Delete All Items"_s, &TClipboardPanel::popDeleteAllItemsClick);
    popClipboard->addSeparator();
    add(u"mnuCreateAMacro"_s, u"Create Macro of Current Item"_s, &TClipboardPanel::popCreateAMacroClick);
    add(u"mnuCreateAllMacro"_s, u"Create Macro of all Items"_s, &TClipboardPanel::popCreateAllMacroClick);
    connect(strClipboard, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        popClipboardPopup();
        popClipboard->popup(strClipboard->viewport()->mapToGlobal(at));
    });

    connect(btnCopy, &QToolButton::clicked, this, &TClipboardPanel::popClipCopyClick);
    connect(btnPaste, &QToolButton::clicked, this, &TClipboardPanel::popClipPasteClick);
    connect(btnDelete, &QToolButton::clicked, this, &TClipboardPanel::popClipDeleteEntryClick);
    connect(btnCreateMacro, &QToolButton::clicked, this, &TClipboardPanel::popCreateAMacroClick);
    // textEdited is sent for the user's typing only, so the setText() in ShowClips() does not come
    // back here.
    connect(editClipLines, &QLineEdit::textEdited, this, &TClipboardPanel::editClipLinesKeyUp);
    connect(strClipboard, &QTableWidget::cellDoubleClicked, this, &TClipboardPanel::strClipboardDblClick);
    connect(strClipboard, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // A cell of the number column selects the clip of its row.
        if (column == 0 && row >= 0)
            strClipboard->setCurrentCell(row, 1);
        // For a click on a number, setCurrentCell() has already run this handler once for column
        // 1; the outer call repeats these steps for the same row.
        strClipboard->setToolTip(m_hub->Clip(SelectedRow()).trimmed());
        updateButtons();
    });
    connect(hub, &TTextPanels::ClipsChanged, this, &TClipboardPanel::ShowClips);
    ShowClips();
}

int TClipboardPanel::SelectedRow() const { return strClipboard->currentRow(); }

void TClipboardPanel::SelectRow(int row) { strClipboard->setCurrentCell(row, 1); }

// Rebuilds the grid from the hub and keeps the current row if it still exists. With row 8 current
// and the count cut from 10 to 5, 8 is past the end and row 0 is selected; with no rows nothing
// is.
void TClipboardPanel::ShowClips()
{
    const int current = SelectedRow();
    if (KorvexOptions)
        editClipLines->setText(QString::number(m_hub->ClipRows()));
    strClipboard->setRowCount(m_hub->ClipRows());
    for (int row = 0; row < strClipboard->rowCount(); ++row) {
        auto *number = new QTableWidgetItem(u" "_s + QString::number(row));
        // Enabled but not selectable: a click still makes the number cell current, and the
        // constructor's handler moves on to the clip beside it.
        number->setFlags(Qt::ItemIsEnabled);
        number->setBackground(palette().button());
        strClipboard->setItem(row, 0, number);
        auto *cell = new QTableWidgetItem(firstLine(m_hub->Clip(row)));
        cell->setToolTip(m_hub->Clip(row).trimmed());
        strClipboard->setItem(row, 1, cell);
    }
    if (current >= 0 && current < strClipboard->rowCount())
        SelectRow(current);
    else if (strClipboard->rowCount() > 0)
        SelectRow(0);
    // Needed even if the row stays the same: no cell change is signalled then, though its clip may
    // have been emptied or filled.
    updateButtons();
}

// Copy, delete and macro depend on the current clip, paste on the system clipboard. That can
// change outside the panel, so a mouse press in the grid calls this too.
void TClipboardPanel::updateButtons()
{
    const bool clip = !m_hub->Clip(SelectedRow()).isEmpty();
    btnCreateMacro->setEnabled(clip);
    btnDelete->setEnabled(clip);
    btnCopy->setEnabled(clip);
    btnPaste->setEnabled(clipboardHasText());
}

// The copy loses the white space at both ends, and a clip of nothing but white space leaves the
// system clipboard as it was.
void TClipboardPanel::popClipCopyClick()
{
    const QString text = m_hub->Clip(SelectedRow()).trimmed();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TClipboardPanel::popClipPasteClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    QString text = QApplication::clipboard()->text();
    // The clip ends before the first NUL character: "ab", NUL, "cd" is stored as "ab".
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    m_hub->SetClip(row, text);
}

// Stores an empty text in the row instead of taking the row out, so the other clips keep their
// numbers.
void TClipboardPanel::popClipDeleteEntryClick()
{
    if (!m_hub->Clip(SelectedRow()).isEmpty())
        m_hub->SetClip(SelectedRow(), QString());
}

void TClipboardPanel::popDeleteAllItemsClick()
{
    // The question runs its own event loop, in which the panel can be destroyed; m_hub may be read
    // only if it still exists.
    const QPointer<TClipboardPanel> self(this);
    if (MessageDlg(u"Are you sure you want to delete all the items in the clipboard?"_s, mtConfirmation, mbYesNo) == idYes
        && self)
        m_hub->FreeClipboardSlots();
}

void TClipboardPanel::popCreateAMacroClick()
{
    const QString clip = m_hub->Clip(SelectedRow());
    if (clip.isEmpty())
        return;
    m_hub->CreateMacroInEditor(u"New Macro"_s, clip, QString());
}

// Makes one call per filled row, all with the same macro name: three clips in ten rows give three
// calls.
void TClipboardPanel::popCreateAllMacroClick()
{
    for (int row = 0; row < m_hub->ClipRows(); ++row) {
        const QString clip = m_hub->Clip(row);
        if (!clip.isEmpty())
            m_hub->CreateMacroInEditor(u"New Macro"_s, clip, QString());
    }
}

// Sets the item states just before the menu opens. Items for one clip need a filled current row;
// the two for all clips need a filled row anywhere.
void TClipboardPanel::popClipboardPopup()
{
    const QList<QAction *> items = popClipboard->actions();
    auto item = [&](const QString &name) {
        for (QAction *a : items)
            if (a->objectName() == name)
                return a;
        return items.first();
    };
    item(u"popClipPaste"_s)->setEnabled(clipboardHasText());
    bool any = false;
    for (int row = 0; row < m_hub->ClipRows(); ++row)
        any = any || !m_hub->Clip(row).isEmpty();
    const bool current = !m_hub->Clip(SelectedRow()).isEmpty();
    item(u"mnuCreateAMacro"_s)->setEnabled(any && current);
    item(u"popClipDeleteEntry"_s)->setEnabled(any && current);
    item(u"popClipCopy"_s)->setEnabled(any && current);
    item(u"mnuDeleteAllItems"_s)->setEnabled(any);
    item(u"mnuCreateAllMacro"_s)->setEnabled(any);
}

void TClipboardPanel::strClipboardDblClick()
{
    const QString clip = m_hub->Clip(SelectedRow());
    if (m_hub->DocumentOpen() && !clip.isEmpty())
        m_hub->ReplaceSelection(clip, u"Paste"_s);
}

// Applies the line count while it is being typed. A field emptied on the way from "10" to "25" is
// skipped, so the old count stays until there is a digit to read.
void TClipboardPanel::editClipLinesKeyUp()
{
    const QString text = editClipLines->text().trimmed();
    bool ok = false;
    const int lines = text.toInt(&ok);
    if (text.isEmpty() || !ok || !KorvexOptions)
        return;
    KorvexOptions->SetClipboardLines(qBound(0, lines, 99));
    m_hub->ConfigureClipboardRows(false);
}

// The whole clip, untrimmed, or null for an empty one. The caller owns the result until it passes
// it to QDrag::setMimeData().
QMimeData *TClipboardPanel::DragData(int row) const
{
    if (m_hub->Clip(row).isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(m_hub->Clip(row));
    return data;
}

// Takes a viewport position. A drop on the number column or below the last row changes nothing.
void TClipboardPanel::DropOnClipboardGrid(QPoint at, const QString &text)
{
    const QModelIndex cell = strClipboard->indexAt(at);
    if (!cell.isValid() || cell.column() < 1)
        return;
    m_hub->SetClip(cell.row(), text);
}

// Returning true keeps an event from the table, as for drags, which would otherwise meet its own
// item handling. Returning false lets the table go on with its normal press and move handling.
bool TClipboardPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != strClipboard->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (drag->mimeData()->hasText() && drag->source() != strClipboard) {
            // Forced to copy, so that a source offering a move does not remove its own text. The
            // grid's own drags are refused by the source test.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (drop->mimeData()->hasText() && drop->source() != strClipboard) {
            DropOnClipboardGrid(drop->position().toPoint(), drop->mimeData()->text());
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        }
        return true;
    }
    case QEvent::MouseButtonPress:
        m_press = static_cast<QMouseEvent *>(event)->position().toPoint();
        updateButtons();
        return false;
    case QEvent::MouseMove: {
        auto *move = static_cast<QMouseEvent *>(event);
        // The clip dragged is the one under the pointer once the distance is reached. With a drag
        // distance of 10, a move of 6 across and 4 down is enough.
        const QModelIndex cell = strClipboard->indexAt(move->position().toPoint());
        if ((move->buttons() & Qt::LeftButton) && m_press.x() >= 0
            && (move->position().toPoint() - m_press).manhattanLength() >= QApplication::startDragDistance() && cell.isValid() && cell.column() > 0 && !m_hub->Clip(cell.row()).isEmpty()) {
            // A clip dragged out of the grid carries its text (dropped on a document it is inserted).
            auto *drag = new QDrag(strClipboard);
            drag->setMimeData(DragData(cell.row()));
            // Cleared before exec(), which runs an event loop of its own: the negative x stops the
            // same press from starting a second drag.
            m_press = {-1, -1};
            drag->exec(Qt::CopyAction);
            return true;
        }
        // The hint is the clip under the pointer, shown at once when it changes.
        const QString hint = cell.isValid() ? m_hub->Clip(cell.row()).trimmed() : QString();
        if (hint != strClipboard->toolTip()) {
            strClipboard->setToolTip(hint);
            if (hint.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(strClipboard->viewport()->mapToGlobal(move->position().toPoint()), hint, strClipboard->viewport());
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace kv::textpanels
