#pragma once
// Bevelled and etched frames with an optional caption, in eleven styles: TPTGroup, a container whose
// frame lies outside its client area (the contents margins), so child widgets sit inside the frame;
// and TPTFrame, a light control that draws frame and caption in its own rectangle (a status line, a
// label with a bevel).

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <functional>

class QPainter;

enum TPTFrameStyle {
    ptfsNone, ptfsGroup, ptfsLowered, ptfsRaised, ptfsDint, ptfsBump, ptfsSingle,
    ptfsHorzLine, ptfsHorzEdge, ptfsVertLine, ptfsVertEdge
};

// The area inside the frame, as margins. groupTextHeight is the group style's top margin (the text
// height of "0" with a caption, 2 without); other styles ignore it, and ptfsGroup on a plain frame
// (not a container) has no inset.
QMargins FrameInset(TPTFrameStyle style, int groupTextHeight, bool container);

// The colours the frames are drawn in (from the widget's palette).
struct TFrameColours {
    QColor Shadow, Highlight, DarkShadow, Face, WindowFrame, Control;
    static TFrameColours FromPalette(const QPalette &palette);
};

// Draws the frame of the style in the widget rectangle bounds (R is bounds with its right and bottom
// edges moved in by one pixel). For ptfsGroup, caption, font and enabled give the etched group's
// caption band.
void PaintFrame(QPainter &p, const QRect &bounds, TPTFrameStyle style, const TFrameColours &colours,
                const QString &caption, bool enabled);

class TPTCustomGroup : public QWidget {
    Q_OBJECT
public:
    using TPTFramePaintEvent = std::function<void(QWidget *sender, QPainter &canvas)>;

    explicit TPTCustomGroup(QWidget *parent = nullptr);

    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment a);
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool on);
    int FrameSpace() const { return m_frameSpace; }
    void SetFrameSpace(int n);
    TPTFrameStyle FrameStyle() const { return m_frameStyle; }
    void SetFrameStyle(TPTFrameStyle style);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // The control colour; an invalid colour is "no colour" and leaves the background unpainted.
    QColor Color() const { return m_color; }
    void SetColor(const QColor &colour);
    // How often the frame was rebuilt after a change of style (a new style rebuilds, the same does not).
    int FrameRebuilds() const { return m_frameRebuilds; }
    // The client area: the widget rectangle less the frame inset.
    QRect ClientRect() const { return contentsRect(); }

    TPTFramePaintEvent OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void UpdateInset();

private:
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    bool m_defaultDrawing = true;
    int m_frameSpace = 2;
    TPTFrameStyle m_frameStyle = ptfsGroup;
    QString m_caption;
    QColor m_color;
    int m_frameRebuilds = 0;
};

class TPTGroup : public TPTCustomGroup {
    Q_OBJECT
public:
    using TPTCustomGroup::TPTCustomGroup;
};

class TPTCustomFrame : public QWidget {
    Q_OBJECT
public:
    using TPTFramePaintEvent = std::function<void(QWidget *sender, QPainter &canvas)>;

    explicit TPTCustomFrame(QWidget *parent = nullptr);

    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment a);
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool on);
    int FrameSpace() const { return m_frameSpace; }
    void SetFrameSpace(int n);
    TPTFrameStyle FrameStyle() const { return m_frameStyle; }
    void SetFrameStyle(TPTFrameStyle style);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &colour);

    TPTFramePaintEvent OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void UpdateInside();

    Qt::Alignment m_alignment = Qt::AlignHCenter;
    bool m_defaultDrawing = true;
    int m_frameSpace = 2;
    TPTFrameStyle m_frameStyle = ptfsLowered;
    QString m_caption;
    QColor m_color;
};

class TPTFrame : public TPTCustomFrame {
    Q_OBJECT
public:
    using TPTCustomFrame::TPTCustomFrame;
};
