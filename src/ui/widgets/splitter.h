#pragma once
// TPTSplitter: a control divided into exactly two panes by a bar that the user drags. The panes are
// TPTPane groups that the splitter owns and names after itself ("<name>_pane1", "<name>_pane2");
// windows put their controls into the panes. When the splitter is resized the split position
// follows its size proportionally, and each pane has a minimum size.

#include "ui/widgets/frames.h"
#include "ui/widgets/rounding.h"

#include <QPointer>
#include <QWidget>

#include <functional>

enum TPTSplitterStyle { ptstVertical, ptstHorizontal };
enum TPTFullDragMode { ptfdOff, ptfdOn, ptfdUser };

class TPTPane : public TPTGroup {
    Q_OBJECT
public:
    explicit TPTPane(QWidget *parent = nullptr);
    int MinSize() const { return m_minSize; }
    void SetMinSize(int n) { m_minSize = n; }
    int Index() const { return m_index; }
    void SetIndex(int i) { m_index = i; }

private:
    int m_minSize = 20;
    int m_index = 0;
};


class TPTSplitter : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TPTSplitter *sender)>;
    using TPTSplitterDragEvent = std::function<void(TPTSplitter *sender, int position)>;

    explicit TPTSplitter(QWidget *parent = nullptr);

    TPTSplitterStyle Style() const { return m_style; }
    void SetStyle(TPTSplitterStyle style);
    int SplitterWidth() const { return m_splitterWidth; }
    void SetSplitterWidth(int n);
    int Position() const { return m_position; }
    void SetPosition(int value) { SetPosition(value, true); }
    void SetPosition(int value, bool updateRatio);
    TPTFullDragMode FullDragMode() const { return m_fullDragMode; }
    void SetFullDragMode(TPTFullDragMode mode) { m_fullDragMode = mode; }
    bool Proportional() const { return m_proportional; }
    void SetProportional(bool on) { m_proportional = on; }
    float Ratio() const { return m_ratio; }
    bool Dragging() const { return m_dragging; }
    int DragLine() const { return m_dragLine; }

    TPTPane *GetPane(int index) const { return index == 0 ? m_pane1 : m_pane2; }
    QColor Pane1Color() const { return m_pane1->Color(); }
    void SetPane1Color(const QColor &c) { m_pane1->SetColor(c); }
    QColor Pane2Color() const { return m_pane2->Color(); }
    void SetPane2Color(const QColor &c) { m_pane2->SetColor(c); }
    TPTFrameStyle Pane1FrameStyle() const { return m_pane1->FrameStyle(); }
    void SetPane1FrameStyle(TPTFrameStyle s) { m_pane1->SetFrameStyle(s); }
    TPTFrameStyle Pane2FrameStyle() const { return m_pane2->FrameStyle(); }
    void SetPane2FrameStyle(TPTFrameStyle s) { m_pane2->SetFrameStyle(s); }
    int Pane1MinSize() const { return m_pane1->MinSize(); }
    void SetPane1MinSize(int n) { m_pane1->SetMinSize(n); }
    int Pane2MinSize() const { return m_pane2->MinSize(); }
    void SetPane2MinSize(int n) { m_pane2->SetMinSize(n); }

    // Renames the splitter and its panes.
    void SetName(const QString &name);
    // Whether full drag applies now (ptfdUser follows the desktop, which always shows contents).
    bool FullDragNow() const { return m_fullDragMode != ptfdOff; }
    // Ends a drag that is running (as when another window takes the mouse).
    void EndDrag();

    TPTSplitterDragEvent OnSplitterDrag;
    TPTSplitterDragEvent OnSplitterDrop;
    TNotifyEvent OnChange;
    TNotifyEvent OnResize;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int Size() const { return m_style == ptstVertical ? width() : height(); }
    int Coordinate(const QPoint &p) const { return m_style == ptstVertical ? p.x() : p.y(); }
    int ClampEdge(int edge) const;
    void LayoutPanes();
    void MoveDragLine(int p);
    void UpdateCursor();

    QPointer<TPTPane> m_pane1, m_pane2;
    TPTSplitterStyle m_style = ptstVertical;
    int m_splitterWidth = 3;
    int m_position = 65;
    TPTFullDragMode m_fullDragMode = ptfdUser;
    bool m_proportional = true;
    float m_ratio = 65.0f / 200.0f;
    int m_dragLine = -1;
    int m_grabOffset = 0;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    bool m_dragging = false;
    QWidget *m_dragBar = nullptr;
};
