/*
 * Lets owners recolour tree rows, hang menus on items and show a sort arrow in list headers, all
 * through callbacks and public fields. While a tree paints, its delegate asks the view for a draw
 * record, which handlers fill in before the style draws the row. Mouse and keyboard menu requests
 * meet in one routine per view, where a hook may swap the default PopupMenu before it runs
 * modally. MenuShown carries state between these steps, so the order of setting and clearing it
 * matters. The list view keeps its sort state in its header, which paints the arrow but sorts
 * nothing.
 */
#include "ui/shell/treelistviews.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>

// ---- TPTCustomDraw

TPTCustomDraw::TPTCustomDraw(const QFont &controlFont, const QColor &textColour, const QColor &background, TStage stage)
    : m_font(controlFont), m_fontColour(textColour), m_brush(background), m_stage(stage)
{
}

// The comparison must come before the assignment. m_newFont stays set once a different font was
// given, even if a later call restores the first one.
void TPTCustomDraw::SetFont(const QFont &font)
{
    if (font != m_font)
        m_newFont = true;
    m_font = font;
    m_fontChanged = true;
}

// Raises m_fontChanged but not m_newFont, so the delegate recolours the text and leaves the item's
// own font in place.
void TPTCustomDraw::SetFontColour(const QColor &colour)
{
    m_fontColour = colour;
    m_fontChanged = true;
}

void TPTCustomDraw::SetBrush(const QColor &colour)
{
    m_brush = colour;
    m_brushChanged = true;
}

void TPTCustomDrawDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view is found through the delegate's parent, so the delegate must be created with the
    // tree as parent; under another parent it paints as a plain delegate.
    auto *view = qobject_cast<TPTCustomTreeView *>(parent());
    QTreeWidgetItem *node = nullptr;
    if (view)
        node = view->itemFromIndex(index);
    // Handlers run before initStyleOption, so the record starts with the view's font and colours,
    // not those the item stores in the model.
    std::unique_ptr<TPTCustomDraw> cd = view ? view->DoPTCustomDraw(node, option, TPTCustomDraw::cdsItemPrePaint) : nullptr;
    if (cd && cd->SkipDefault)
        return;
    QStyleOptionViewItem opt = option;
    // Fills opt from the model and would overwrite earlier changes, so the handler's choices are
    // applied after it.
    initStyleOption(&opt, index);
    if (cd) {
        if (cd->FontChanged()) {
            if (cd->NewFont())
                opt.font = cd->Font();
            // Both roles are set so that the colour also holds while the row is selected.
            opt.palette.setColor(QPalette::Text, cd->FontColour());
            opt.palette.setColor(QPalette::HighlightedText, cd->FontColour());
        }
        if (cd->BrushChanged())
            opt.backgroundBrush = cd->Brush();
    }
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

// ---- TPTCustomTreeView

TPTCustomTreeView::TPTCustomTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setItemDelegate(new TPTCustomDrawDelegate(this));
    setIndentation(19);
    // Rows share one height, so a larger font set by a draw handler does not make its row taller.
    setUniformRowHeights(true);
}

TPTCustomTreeView::~TPTCustomTreeView() = default;

// Returns null when no handler is set, which callers take as "draw as usual". The Ex handler runs
// first and at all stages; the plain one runs second and just before an item, so where both set
// the same thing the plain one wins.
std::unique_ptr<TPTCustomDraw> TPTCustomTreeView::DoPTCustomDraw(QTreeWidgetItem *node, const QStyleOptionViewItem &option,
                                                                 TPTCustomDraw::TStage stage)
{
    if (!OnPTCustomDraw && !OnPTCustomDrawEx)
        return nullptr;
    auto cd = std::make_unique<TPTCustomDraw>(option.font, option.palette.color(QPalette::Text),
                                              option.palette.color(QPalette::Base), stage);
    if (OnPTCustomDrawEx)
        OnPTCustomDrawEx(this, *cd, node);
    if (OnPTCustomDraw && stage == TPTCustomDraw::cdsItemPrePaint)
        OnPTCustomDraw(this, *cd, node);
    return cd;
}

void TPTCustomTreeView::paintEvent(QPaintEvent *event)
{
    // The whole-control stages concern the Ex handler alone, so without it they are skipped. Both
    // pass a null node, which the handler must expect; the item stages happen in between, inside
    // the base paintEvent.
    if (OnPTCustomDrawEx) {
        QStyleOptionViewItem option;
        option.initFrom(this);
        std::unique_ptr<TPTCustomDraw> cd = DoPTCustomDraw(nullptr, option, TPTCustomDraw::cdsPrePaint);
        QTreeWidget::paintEvent(event);
        DoPTCustomDraw(nullptr, option, TPTCustomDraw::cdsPostPaint);
        return;
    }
    QTreeWidget::paintEvent(event);
}

QPoint TPTCustomTreeView::SelectionMenuPoint() const
{
    QTreeWidgetItem *node = currentItem();
    if (!node)
        return QPoint(0, 0);
    return visualItemRect(node).center();
}

void TPTCustomTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        ShowSelectionContextMenu();
        return;
    }
    const QPoint pos = viewport()->mapFrom(this, event->pos());
    QTreeWidgetItem *node = itemAt(pos);
    if (node) {
        ShowNodeContextMenu(node, pos);
        // The menu runs modally, so this line is reached after it has closed and MenuShown is true
        // at most while a replaced menu is open.
        MenuShown = false;
        return;
    }
    if (PopupMenu)
        PopupAt(PopupMenu, pos);
}

void TPTCustomTreeView::keyPressEvent(QKeyEvent *event)
{
    const bool menuKey = (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        event->accept();
        ShowSelectionContextMenu();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TPTCustomTreeView::ShowSelectionContextMenu()
{
    if (QTreeWidgetItem *node = currentItem()) {
        ShowNodeContextMenu(node, SelectionMenuPoint());
        MenuShown = false;
    } else if (PopupMenu) {
        PopupAt(PopupMenu, QPoint(0, 0));
    }
}

// The hook receives PopupMenu as the starting value and may put another menu in its place, or null
// to show none. MenuShown is set before the menu opens, because PopupAt blocks until it closes;
// callers clear it afterwards.
void TPTCustomTreeView::ShowNodeContextMenu(QTreeWidgetItem *node, QPoint pos)
{
    QMenu *menu = PopupMenu;
    DoNodeContextMenu(node, pos, menu);
    if (menu != PopupMenu.data())
        MenuShown = true;
    if (menu)
        PopupAt(menu, pos);
}

void TPTCustomTreeView::DoNodeContextMenu(QTreeWidgetItem *node, QPoint pos, QMenu *&menu)
{
    if (OnNodeContextMenu)
        OnNodeContextMenu(this, node, pos, menu);
}

// Takes pos in viewport coordinates and returns when the menu has closed, so code after a call
// must allow for what the chosen command did.
void TPTCustomTreeView::PopupAt(QMenu *menu, QPoint pos) { menu->exec(viewport()->mapToGlobal(pos)); }

// ---- header with a sort arrow

QRect HeaderArrowRect(const QRect &r)
{
    // r in the inclusive sense of the edges: right and bottom one past the last pixel.
    const int top = r.top(), bottom = r.top() + r.height();
    // Arrow size for a header 20 pixels high: the inner rect has top 2 and height 16, so bottom is
    // 18, s is 20 / 2 - 1 = 9 and arrowTop is (20 - 9) / 2 - 1 = 4. The result is 10 wide and 9
    // high.
    const int s = (top + bottom) / 2 - 1;
    const int left = r.left();
    const int arrowTop = (top + bottom - s) / 2 - 1;
    return QRect(QPoint(left, arrowTop), QSize(s + 1, s));
}

// The column must be wider than two arrows: with a 10 pixel arrow, 20 is too narrow and 21 is
// enough.
bool HeaderShowsArrow(int columnWidth, const QRect &arrow) { return columnWidth > 2 * arrow.width(); }

TPTSortHeader::TPTSortHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
}

void TPTSortHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (Mode == ptlvNone) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    painter->fillRect(rect, palette().button());
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    // Leaves just the background and the right-hand divider; the early return needs its own
    // restore to balance the save.
    if (!DefaultDrawing) {
        painter->restore();
        return;
    }
    QRect text = inner.adjusted(4, 0, -4, 0);
    const QString caption = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // A model without alignment data yields 0, which counts as left-aligned.
    const auto align = Qt::Alignment(model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).toInt() : 0);
    const bool rightAligned = align & Qt::AlignRight;
    const bool sorted = logicalIndex == SortColumn;
    QRect arrow;
    auto drawArrow = [&](const QRect &a) {
        if (!sorted || !HeaderShowsArrow(rect.width(), a))
            return;
        // Forces an odd height without exceeding a positive a.height(): both 9 and 10 give 9. The
        // width is then 10 and the tip sits 4 pixels from the left edge.
        const int h = (a.height() - 1) | 1;
        const int w = h + 1;
        const int x0 = a.left() + (w - 1) / 2;
        painter->fillRect(QRect(a.left(), a.top(), w, h), palette().button());
        QPolygon tri;
        // Direction 1 points the tip down; other values point it up.
        if (SortDirection == 1)
            tri << QPoint(x0, a.top() + h - 1) << QPoint(a.left(), a.top()) << QPoint(a.left() + w - 1, a.top());
        else
            tri << QPoint(x0, a.top()) << QPoint(a.left(), a.top() + h - 1) << QPoint(a.left() + w - 1, a.top() + h - 1);
        painter->setPen(palette().color(QPalette::Dark));
        painter->setBrush(palette().color(QPalette::Dark));
        painter->drawPolygon(tri);
    };
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter | (rightAligned ? Qt::AlignRight : Qt::AlignLeft);
    painter->setPen(palette().color(QPalette::ButtonText));
    auto drawCaption = [&](const QRect &r) {
        // Set again here because drawArrow leaves the darker arrow pen behind when it ran first.
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->drawText(r, flags, fontMetrics().elidedText(caption, Qt::ElideRight, r.width()));
    };
    switch (Mode) {
    case ptlvLeftAlign:
        if (sorted && rect.width() > 15) {
            arrow = HeaderArrowRect(text);
            drawArrow(arrow);
            text.setLeft(arrow.right() + 1 + 5);
        }
        drawCaption(text);
        break;
    case ptlvRightOfText:
        if (!rightAligned) {
            drawCaption(text);
            const int width = fontMetrics().horizontalAdvance(caption);
            // HeaderArrowRect reads just the left edge, top and height, so the width left over
            // after the caption does not matter.
            QRect after = text;
            after.setLeft(text.left() + width + 5);
            arrow = HeaderArrowRect(after);
            drawArrow(arrow);
        } else {
            if (sorted) {
                arrow = HeaderArrowRect(text);
                arrow.moveRight(text.right() - 5);
                drawArrow(arrow);
                // The caption gives up the arrow's room before it is elided. With text.right() at
                // 93 and a 10 pixel arrow, the arrow spans 79 to 88 and the caption ends at 75.
                text.setRight(arrow.left() - 4);
            }
            drawCaption(text);
        }
        break;
    case ptlvRightAlign:
    default:
        arrow = HeaderArrowRect(text);
        arrow.moveRight(text.right() - 5);
        drawArrow(arrow);
        if (sorted)
            text.setRight(arrow.left() - 4);
        drawCaption(text);
        break;
    }
    painter->restore();
}

// ---- TPTCustomListView

TPTCustomListView::TPTCustomListView(QWidget *parent) : QTreeWidget(parent), m_header(new TPTSortHeader(this))
{
    // The view takes ownership of the header; m_header remains as a typed pointer to it for the
    // setters below.
    setHeader(m_header);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// Moves the arrow without reordering rows, so the caller must sort the items itself. The header
// paints on its viewport, which is why that is what gets updated.
void TPTCustomListView::SetSortColumn(int column)
{
    if (column == m_header->SortColumn)
        return;
    m_header->SortColumn = column;
    m_header->viewport()->update();
}

void TPTCustomListView::SetSortDirection(int direction)
{
    if (direction == m_header->SortDirection)
        return;
    m_header->SortDirection = direction;
    m_header->viewport()->update();
}

void TPTCustomListView::SetHeaderSortDisplayMode(TPTLvHeaderSortDisplayMode mode)
{
    if (mode == m_header->Mode)
        return;
    m_header->Mode = mode;
    m_header->viewport()->update();
}

void TPTCustomListView::SetHeaderDefaultDrawing(bool on)
{
    m_header->DefaultDrawing = on;
    m_header->viewport()->update();
}

void TPTCustomListView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // A request arriving while the flag is set is used up clearing it and opens no menu.
    if (MenuShown) {
        MenuShown = false;
        return;
    }
    if (event->reason() == QContextMenuEvent::Keyboard) {
        ShowSelectionContextMenu(QPoint(0, 0));
        return;
    }
    const QPoint pos = viewport()->mapFrom(this, event->pos());
    // The current item and the selection decide here, not the item under the pointer; without
    // both, the general PopupMenu is used.
    if (!currentItem() || selectedItems().isEmpty()) {
        if (PopupMenu)
            PopupAt(PopupMenu, pos);
        return;
    }
    ShowItemContextMenu(pos);
    MenuShown = false;
}

void TPTCustomListView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        ShowSelectionContextMenu(QPoint(0, 0));
        MenuShown = false;
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// pos serves just the fallback PopupMenu. Otherwise the menu is placed at the focused row if it is
// selected, else at the first selected row.
void TPTCustomListView::ShowSelectionContextMenu(QPoint pos)
{
    QTreeWidgetItem *focused = currentItem();
    if (!focused) {
        if (PopupMenu)
            PopupAt(PopupMenu, pos);
        return;
    }
    QTreeWidgetItem *anchor = focused->isSelected() ? focused : (selectedItems().isEmpty() ? nullptr : selectedItems().first());
    if (!anchor) {
        if (PopupMenu)
            PopupAt(PopupMenu, pos);
        return;
    }
    const QRect r = visualItemRect(anchor);
    const int icon = iconSize().isValid() ? iconSize().width() : 16;
    // Places the menu near the middle of the icon: a row starting at 0 with a 16 pixel icon gives
    // x = 0 + 8 + 2 = 10.
    ShowItemContextMenu(QPoint(r.left() + icon / 2 + 2, r.center().y()));
}

// The hook gets the current item, even when the menu was placed at another selected row. Unlike in
// the tree, MenuShown is set whether or not the hook replaced the menu.
void TPTCustomListView::ShowItemContextMenu(QPoint pos)
{
    QMenu *menu = PopupMenu;
    DoItemContextMenu(currentItem(), pos, menu);
    MenuShown = true;
    if (menu)
        PopupAt(menu, pos);
}

void TPTCustomListView::DoItemContextMenu(QTreeWidgetItem *item, QPoint pos, QMenu *&menu)
{
    if (OnItemContextMenu)
        OnItemContextMenu(this, item, pos, menu);
}

void TPTCustomListView::PopupAt(QMenu *menu, QPoint pos) { menu->exec(viewport()->mapToGlobal(pos)); }
