#pragma once
// TRkProgressBar: a light progress bar that counts parts done out of a total, paints the filled
// share in one colour over a background in another and writes a centred caption (the percentage or a
// text of its own) that changes colour where it crosses the edge of the filled share.

#include <QColor>
#include <QRect>
#include <QWidget>

#include <functional>

enum TProgressBorderStyle { bsFlat, bsCtl3D, bsStatusControl };
enum TProgressOrientation { poHorizontal, poVertical };

// The percentage of parts done: Round(parts / total x 100), halves to even; 0 when total is 0.
int ProgressPercent(int parts, int total);

// Where the bar paints, for a client rectangle of width x height.
struct TProgressLayout {
    QRect Bounds;  // R: the client rectangle less the border width
    int Edge = 0;  // frame thickness
    int Offset = 0; // InteriorOffset + edge
    QRect Filled;  // F
    QRect Rest;    // U
    QPoint CaptionPoint; // centre x, top y
};

class TRkProgressBar : public QWidget {
    Q_OBJECT
public:
    using TProgressChangeEvent = std::function<void(TRkProgressBar *sender, int percent)>;

    explicit TRkProgressBar(QWidget *parent = nullptr);

    QColor BackColor() const { return m_backColor; }
    void SetBackColor(const QColor &c);
    QColor BarColor() const { return m_barColor; }
    void SetBarColor(const QColor &c);
    TProgressBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TProgressBorderStyle s);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int n);
    bool Ctl3D() const { return m_borderStyle == bsCtl3D; }
    void SetCtl3D(bool on) { SetBorderStyle(on ? bsCtl3D : bsFlat); }
    int InteriorOffset() const { return m_interiorOffset; }
    void SetInteriorOffset(int n);
    TProgressOrientation Orientation() const { return m_orientation; }
    void SetOrientation(TProgressOrientation o);
    int PartsComplete() const { return m_partsComplete; }
    void SetPartsComplete(int n);
    int Percent() const { return m_percent; }
    void SetPercent(int n);
    bool ShowPercent() const { return m_showPercent; }
    void SetShowPercent(bool on);
    QString Text() const { return m_text; }
    void SetText(const QString &text);
    int TotalParts() const { return m_totalParts; }
    void SetTotalParts(int n);
    // The control colour (the interior ring); the system window colour at first.
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);

    // The caption as painted: the percentage ("25%"), or Text when it is not empty.
    QString Caption() const;
    TProgressLayout Layout(int width, int height, int textHeight) const;

    TProgressChangeEvent OnChange;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backColor = QColor(255, 255, 255);
    QColor m_barColor;
    QColor m_color;
    TProgressBorderStyle m_borderStyle = bsCtl3D;
    int m_borderWidth = 0;
    int m_interiorOffset = 0;
    TProgressOrientation m_orientation = poHorizontal;
    int m_partsComplete = 0, m_percent = 0, m_totalParts = 0;
    bool m_showPercent = true;
    QString m_text;
};
