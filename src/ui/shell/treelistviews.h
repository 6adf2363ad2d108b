#pragma once
// The tree and list view bases of the shell controls: a per-item drawing object handed to event
// handlers (font, colour, background, skip), context-menu hooks per node or item with keyboard
// invocation (Menu key, Shift+F10), and for the list a header that shows a sort arrow.

#include <QFont>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <functional>

class QMenu;

// The drawing object of one item: a handler changes Font or Brush (marking them changed) or sets
// SkipDefault; the view applies the changes when it paints the item.
class TPTCustomDraw {
public:
    enum TStage { cdsOther = 0, cdsPrePaint = 1, cdsPostPaint = 2, cdsItemPrePaint = 4, cdsItemPostPaint = 5 };
    TPTCustomDraw(const QFont &controlFont, const QColor &textColour, const QColor &background, TStage stage);

    QFont Font() const { return m_font; }
    void SetFont(const QFont &font);
    QColor FontColour() const { return m_fontColour; }
    void SetFontColour(const QColor &colour);
    QColor Brush() const { return m_brush; }
    void SetBrush(const QColor &colour);
    bool FontChanged() const { return m_fontChanged; }
    bool NewFont() const { return m_newFont; } // the font itself changed, not only its colour
    bool BrushChanged() const { return m_brushChanged; }
    TStage Stage() const { return m_stage; }
    bool SkipDefault = false;
    bool KeepResult = false;

private:
    QFont m_font;
    QColor m_fontColour, m_brush;
    bool m_fontChanged = false, m_newFont = false, m_brushChanged = false;
    TStage m_stage;
};

class TPTCustomTreeView;

// Paints items through the view's drawing events.
class TPTCustomDrawDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TPTCustomTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TPTCustomTreeView(QWidget *parent = nullptr);
    ~TPTCustomTreeView() override;

    using TNodeContextMenuEvent = std::function<void(TPTCustomTreeView *sender, QTreeWidgetItem *node, QPoint pos, QMenu *&menu)>;
    using TCustomDrawEvent = std::function<void(TPTCustomTreeView *sender, TPTCustomDraw &cd, QTreeWidgetItem *node)>;
    TNodeContextMenuEvent OnNodeContextMenu;
    TCustomDrawEvent OnPTCustomDraw;   // item pre-paint only
    TCustomDrawEvent OnPTCustomDrawEx; // every stage (node nullptr for the control's stages)
    QPointer<QMenu> PopupMenu;
    bool MenuShown = false;

    // Runs the drawing events for an item; the result says what to change (nullptr: nothing).
    virtual std::unique_ptr<TPTCustomDraw> DoPTCustomDraw(QTreeWidgetItem *node, const QStyleOptionViewItem &option,
                                                          TPTCustomDraw::TStage stage);
    QTreeWidgetItem *NodeAt(QPoint pos) const { return itemAt(pos); }
    // The menu position for the keyboard: the centre of the selected node's text.
    QPoint SelectionMenuPoint() const;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    virtual void NodeDeleting(QTreeWidgetItem *) {}
    virtual void ShowSelectionContextMenu();
    virtual void ShowNodeContextMenu(QTreeWidgetItem *node, QPoint pos);
    virtual void DoNodeContextMenu(QTreeWidgetItem *node, QPoint pos, QMenu *&menu);
    // Shows a menu at a client point; blocks until it closes.
    virtual void PopupAt(QMenu *menu, QPoint pos);
};

// Sort-arrow display in the list's header.
enum TPTLvHeaderSortDisplayMode { ptlvNone, ptlvLeftAlign, ptlvRightOfText, ptlvRightAlign };

// The arrow's box for a rectangle, and whether a column of that width shows it.
QRect HeaderArrowRect(const QRect &r);
bool HeaderShowsArrow(int columnWidth, const QRect &arrow);

class TPTSortHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TPTSortHeader(QWidget *parent = nullptr);
    int SortColumn = -1;
    int SortDirection = 0; // 1 ascending, else descending
    TPTLvHeaderSortDisplayMode Mode = ptlvRightOfText;
    bool DefaultDrawing = true;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

class TPTCustomListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TPTCustomListView(QWidget *parent = nullptr);

    using TItemContextMenuEvent = std::function<void(TPTCustomListView *sender, QTreeWidgetItem *item, QPoint pos, QMenu *&menu)>;
    TItemContextMenuEvent OnItemContextMenu;
    QPointer<QMenu> PopupMenu;
    bool MenuShown = false;

    int SortColumn() const { return m_header->SortColumn; }
    void SetSortColumn(int column);
    int SortDirection() const { return m_header->SortDirection; }
    void SetSortDirection(int direction);
    TPTLvHeaderSortDisplayMode HeaderSortDisplayMode() const { return m_header->Mode; }
    void SetHeaderSortDisplayMode(TPTLvHeaderSortDisplayMode mode);
    bool HeaderDefaultDrawing() const { return m_header->DefaultDrawing; }
    void SetHeaderDefaultDrawing(bool on);
    TPTSortHeader *Header() const { return m_header; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    virtual void ShowSelectionContextMenu(QPoint pos);
    virtual void ShowItemContextMenu(QPoint pos);
    virtual void DoItemContextMenu(QTreeWidgetItem *item, QPoint pos, QMenu *&menu);
    virtual void PopupAt(QMenu *menu, QPoint pos);

private:
    TPTSortHeader *m_header;
};
