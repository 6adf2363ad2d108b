#pragma once
// TTolvRuler: a pixel scale along the top or the left edge of an area: a tick every 5 pixels, a
// longer one every 20 and a label every 40, counting from Offset.

#include <QColor>
#include <QList>
#include <QWidget>

enum TOrientation { orVertical, orHorizontal };

struct TRulerTick {
    int Position;  // x (horizontal) or y (vertical) of the tick
    bool Long;     // reaches to 10 instead of 15
    int Label;     // the number written beside it; 0 for none
};

// The ticks of a ruler of that length (width or height) with that offset.
QList<TRulerTick> RulerTicks(int offset, int length);

class TTolvRuler : public QWidget {
    Q_OBJECT
public:
    explicit TTolvRuler(QWidget *parent = nullptr);

    TOrientation Orientation() const { return m_orientation; }
    void SetOrientation(int orientation); // values other than the two are ignored
    int Offset() const { return m_offset; }
    void SetOffset(int offset);
    bool ShowBorder() const { return m_showBorder; }
    void SetShowBorder(bool on);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);
    // The edge of the parent the ruler keeps to: Qt::TopEdge or Qt::LeftEdge.
    Qt::Edge Align() const { return m_align; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ApplyAlign();

    TOrientation m_orientation = orHorizontal;
    int m_offset = 0;
    bool m_showBorder = false;
    QColor m_color;
    Qt::Edge m_align = Qt::TopEdge;
};
