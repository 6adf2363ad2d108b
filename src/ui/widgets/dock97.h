#pragma once
// Docks, tool windows and toolbars. A dock (TDock97) is a strip along one edge of a form that
// keeps docked bars in numbered rows; a tool window (TCustomToolWindow97) lives either docked in a
// dock or floating above its form as a small captioned palette, and is dragged between the two by
// its drag handle or caption; a toolbar (TToolbar97) is the tool window that holds buttons and
// separators (TToolbarSep97), one line when docked and wrapped lines when floating. The geometry
// itself is in dockgeometry.h. Positions are saved to and restored from the settings store by
// SaveToolWindowLayoutToRegistry and LoadToolWindowLayoutFromRegistry.

#include "platform/exception.h"
#include "ui/widgets/dockgeometry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class TCustomToolWindow97;
class TToolbar97;

// An operation refused because the component is not in a state that allows it.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

enum TDockPosition { dpTop, dpBottom, dpLeft, dpRight };
enum TDockBoundLine { blTop = 1, blBottom = 2, blLeft = 4, blRight = 8 };
using TDockBoundLines = int;

class TDock97 : public QWidget {
    Q_OBJECT
public:
    using TInsertRemoveEvent = std::function<void(TDock97 *sender, bool inserting, TCustomToolWindow97 *bar)>;

    // The owner must be a form (a top-level widget).
    explicit TDock97(QWidget *owner, TDockPosition position = dpTop);
    ~TDock97() override;

    TDockPosition Position() const { return m_position; }
    void SetPosition(TDockPosition position);
    bool AllowDrag() const { return m_allowDrag; }
    void SetAllowDrag(bool on);
    bool FixAlign() const { return m_fixAlign; }
    void SetFixAlign(bool on);
    bool LimitToOneRow() const { return m_limitToOneRow; }
    void SetLimitToOneRow(bool on) { m_limitToOneRow = on; }
    TDockBoundLines BoundLines() const { return m_boundLines; }
    void SetBoundLines(TDockBoundLines lines);
    TInsertRemoveEvent OnInsertRemoveBar;

    kv::dock::Orientation DockOrientation() const;
    bool Horizontal() const { return m_position == dpTop || m_position == dpBottom; }
    // The client area: inside the bound lines.
    QRect ClientRect() const;
    int ClientLength() const { return Horizontal() ? ClientRect().width() : ClientRect().height(); }

    void LayOutBars();
    kv::dock::DropRow RowAtDropPoint(int pos) const { return kv::dock::RowAtDropPoint(m_rowThicknesses, pos); }
    int RowAtCoordinate(int pos) const { return kv::dock::RowAtCoordinate(m_rowThicknesses, pos); }
    void OpenRowBefore(int row);
    int RowThickness(int row, TCustomToolWindow97 *bar) const;
    void UpdateBarList(bool insert, TCustomToolWindow97 *bar, bool visible);
    const QList<TCustomToolWindow97 *> &Bars() const { return m_bars; }
    const QList<int> &RowThicknesses() const { return m_rowThicknesses; }
    // Rebuilds the row thicknesses from the bars without moving anything.
    void ComputeRowThicknesses();

    // The arrangement lock: while held, LayOutBars does nothing; whoever releases it lays out.
    void BeginArrangement() { ++m_arrangeLock; }
    void EndArrangement() { --m_arrangeLock; }

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TCustomToolWindow97;
    void SetClientThickness(int thickness);

    TDockPosition m_position;
    bool m_allowDrag = true;
    bool m_fixAlign = false;
    bool m_limitToOneRow = false;
    TDockBoundLines m_boundLines = 0;
    int m_arrangeLock = 0;
    bool m_laying = false;
    QList<TCustomToolWindow97 *> m_bars;
    QList<int> m_rowThicknesses;
};

class DragOutline;

// Whether a floating tool window is hidden by force and whether its caption shows the inactive
// look: hidden when everything is to be hidden (the form invisible or minimised) or when it hides
// while the application is inactive; an inactive caption when it stays visible instead.
struct ToolWindowVisibility {
    bool forcedHidden = false;
    bool inactiveCaption = false;
    bool operator==(const ToolWindowVisibility &) const = default;
};
ToolWindowVisibility ComputeToolWindowVisibility(bool docked, bool hideWhenInactive, bool appActive, bool hideAll);

class TCustomToolWindow97 : public QWidget {
    Q_OBJECT
public:
    // The owner is the form; the window starts floating until it is docked.
    explicit TCustomToolWindow97(QWidget *owner);
    ~TCustomToolWindow97() override;

    QWidget *OwnerForm() const { return m_owner; }
    TDock97 *DockedTo() const { return m_dockedTo; }
    void SetDockedTo(TDock97 *dock);
    bool Docked() const { return m_dockedTo != nullptr; }
    int DockRow() const { return m_dockRow; }
    void SetDockRow(int row);
    int DockPos() const { return m_dockPos; }
    void SetDockPos(int pos);
    // Both at once, with one layout of the dock.
    void SetDockRowPos(int row, int pos);
    QPoint FloatingPosition() const { return m_floatPos; }
    void SetFloatingPosition(QPoint p);
    TDock97 *DefaultDock() const { return m_defaultDock; }
    void SetDefaultDock(TDock97 *dock) { m_defaultDock = dock; }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption);
    bool CloseButton() const { return m_closeButton; }
    void SetCloseButton(bool on) { m_closeButton = on; update(); }
    // Which dock positions a drag may dock into (bits 1 << TDockPosition).
    int DockableTo() const { return m_dockableTo; }
    void SetDockableTo(int positions) { m_dockableTo = positions; }
    bool HideWhenInactive() const { return m_hideWhenInactive; }
    void SetHideWhenInactive(bool on);
    bool ForcedHidden() const { return m_forcedHidden; }
    bool InactiveCaption() const { return m_inactiveCaption; }
    // Re-evaluates the forced hiding and the caption look from the form and the application.
    void UpdateVisibility(bool appActive);
    bool ToolWindowVisible() const { return m_visible; }
    void SetToolWindowVisible(bool visible);

    // Size of the docked frame (2 pixels round, the 9-pixel drag handle when the dock allows
    // dragging) and of the floating frame.
    static constexpr int kHandle = 9;
    static constexpr kv::dock::FloatingFrame kFloatFrame{};
    QMargins FrameMargins() const;
    QRect ClientRect() const { return rect().marginsRemoved(FrameMargins()); }

    // The concrete window's content.
    virtual int MeasureThickness(kv::dock::Orientation orientation) const = 0;
    // Lays the content out for a dock (none: floating) and answers the client size it needs.
    virtual QSize LayOutControls(bool moveControls, TDock97 *dockingTo) = 0;
    virtual void ReadExtraPosition(const std::function<int(const QString &, int)> &readInt) { Q_UNUSED(readInt); }
    virtual void WriteExtraPosition(const std::function<void(const QString &, int)> &writeInt) { Q_UNUSED(writeInt); }
    virtual void ExtraPositionRead() {}

    // Lays the content out and sizes the window for where it is now, then lets the dock lay out.
    void ArrangeAndResize();
    // Called by the dock after it placed the window in its row: centres the content in the row.
    void PlacedInRow();
    // Moves a floating window wholly outside the screens' work area back into view.
    void KeepOnScreen(bool wholly = true);

    // Dragging, for the program and for tests: begins as a press at `windowPoint`.
    void BeginDrag(QPoint windowPoint);
    bool Dragging() const { return m_dragging; }
    // The outline a drag shows now (screen coordinates), empty when none.
    QRect OutlineRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual void PaintContent(QPainter &painter) { Q_UNUSED(painter); }
    void SetBoundsQuietly(const QRect &r);

private:
    friend class TDock97;
    friend void LoadToolWindowLayoutFromRegistry(QWidget *form, const QString &key);
    enum class Track { None, Move, Size };
    void DragMoveStep(QPoint globalPos);
    void EndDrag(bool accepted);
    QSize CandidateSize(TDock97 *dock);
    bool DockingTest(TDock97 *dock, QPoint p, const QRect &outline) const;
    std::optional<kv::dock::SizingEdge> EdgeAt(QPoint p) const;

    QWidget *m_owner;
    QPointer<TDock97> m_dockedTo;
    QPointer<TDock97> m_defaultDock;
    int m_dockRow = 0;
    int m_dockPos = -1;
    QPoint m_floatPos;
    bool m_closeButton = true;
    bool m_visible = true;
    int m_dockableTo = 0xF;
    int m_boundsLock = 0;
    bool m_hideWhenInactive = true;
    bool m_forcedHidden = false;
    bool m_inactiveCaption = false;

    // Drag state.
    bool m_dragging = false;
    Track m_track = Track::None;
    QPoint m_dragPoint;   // the press point inside the window
    int m_ow = 1, m_oh = 1;
    QPointer<TDock97> m_target;
    QRect m_outline;
    DragOutline *m_outlineWindow = nullptr;
    QPoint m_lastCursor;
    bool m_ctrlSeen = false; // a Ctrl key event arrived during this drag
    bool m_ctrlDown = false;
    std::optional<kv::dock::SizingState> m_sizing;
    QRect m_sizingStart;

protected:
    std::optional<kv::dock::SizingState> &Sizing() { return m_sizing; }
    virtual std::function<QSize(int)> FloatingMeasure() { return {}; }
    virtual void SizingEnd(bool accepted) { Q_UNUSED(accepted); }
};

class TToolbarSep97 : public QWidget {
    Q_OBJECT
public:
    explicit TToolbarSep97(TToolbar97 *toolbar);
    bool Blank() const { return m_blank; }
    void SetBlank(bool on) { m_blank = on; update(); }
    int SizeHorz() const { return m_sizeHorz; }
    void SetSizeHorz(int n);
    int SizeVert() const { return m_sizeVert; }
    void SetSizeVert(int n);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_blank = false;
    int m_sizeHorz = 6;
    int m_sizeVert = 6;
};

class TToolbar97 : public TCustomToolWindow97 {
    Q_OBJECT
public:
    explicit TToolbar97(QWidget *owner);

    int FloatingRightX() const { return m_floatingRightX; }
    void SetFloatingRightX(int x) { m_floatingRightX = x; }
    // The child controls in toolbar order.
    QList<QWidget *> Controls() const;
    const QList<kv::dock::LineBreak> &LineBreaks() const { return m_lineBreaks; }

    int MeasureThickness(kv::dock::Orientation orientation) const override;
    QSize LayOutControls(bool moveControls, TDock97 *dockingTo) override;
    void ReadExtraPosition(const std::function<int(const QString &, int)> &readInt) override;
    void WriteExtraPosition(const std::function<void(const QString &, int)> &writeInt) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void PaintContent(QPainter &painter) override;
    std::function<QSize(int)> FloatingMeasure() override;
    void SizingEnd(bool accepted) override;

private:
    QList<kv::dock::BarControl> VisibleControls(QList<QWidget *> *widgets) const;
    QSize Layout(bool moveControls, kv::dock::Orientation orientation, int rightX, int rowSize);
    // Lays the controls out once control is back in the event loop (one pass for many changes).
    void QueueArrangement();

    bool m_arrangementQueued = false;
    int m_floatingRightX = 0;
    QList<QObject *> m_order;
    QList<kv::dock::LineBreak> m_lineBreaks;
};

// Saves and restores the place of every tool window owned by `form` under the key (relative to
// HKEY_CURRENT_USER), one subkey per tool window named by its objectName.
void SaveToolWindowLayoutToRegistry(QWidget *form, const QString &key);
void LoadToolWindowLayoutFromRegistry(QWidget *form, const QString &key);
