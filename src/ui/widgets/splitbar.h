#pragma once
// TWinSplit: a thin bar beside a control aligned to one edge (its target) that resizes the target
// when dragged. While the mouse is held a line shows where the edge will go; on release the
// target's width (left or right target) or height (top or bottom target) changes, kept between a
// minimum and a maximum and, when asked, within the bar's parent.

#include <QFrame>
#include <QPointer>

#include <functional>

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The target's new size for a drag by `splitPos` (along the bar's direction) from a target of
// `extent`; `clamped` tells that a limit stopped the drag. A drag past the target's far edge
// (a negative size) counts as below the minimum.
int GetNewTargetSize(TAlign align, int extent, int splitPos, unsigned minSize, unsigned maxSize, bool parentSize,
                     int parentExtent, bool *clamped);

class TWinSplit : public QFrame {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TWinSplit *sender)>;

    explicit TWinSplit(QWidget *parent = nullptr);
    ~TWinSplit() override;

    QWidget *TargetControl() const { return m_target; }
    // The target and the edge it is aligned to; none or client alignment leaves no target.
    void SetTargetControl(QWidget *target, TAlign align);
    TAlign Align() const { return m_align; }
    bool Vertical() const { return m_vertical; }
    unsigned MinTargetSize() const { return m_min; }
    void SetMinTargetSize(unsigned n);
    unsigned MaxTargetSize() const { return m_max; }
    void SetMaxTargetSize(unsigned n);
    bool ParentSize() const { return m_parentSize; }
    void SetParentSize(bool on) { m_parentSize = on; }
    bool Splitting() const { return m_splitting; }
    QPoint SplitPos() const { return m_splitPos; }

    int GetNewTargetSize(bool *clamped) const;
    // After the parent was resized: keeps the target inside it (with ParentSize only).
    void ClampTargetSize();

    TNotifyEvent OnBeginSplit, OnMoveSplit, OnEndSplit, OnResizedTarget;

protected:
    virtual void BeginSplit();
    virtual void MoveSplit(int x, int y);
    virtual void EndSplit();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void ShowLine();
    int TargetExtent() const;
    int ParentExtent() const;

    QPointer<QWidget> m_target;
    QMetaObject::Connection m_targetGone;
    TAlign m_align = alNone;
    bool m_vertical = true;
    unsigned m_min = 0, m_max = 0;
    bool m_parentSize = false;
    bool m_splitting = false;
    QPoint m_splitPos;
    QWidget *m_line = nullptr;
};
