#pragma once
// The one thing the HTML engine asks of the outside world for measuring: font metrics and text widths.
// The engine never measures or paints by itself; the preview, the printer and the tests each lend it a
// container.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRect>
#include <QStringView>

#include <optional>

// Every proportional size of the engine: a * b / c with a 64-bit intermediate, rounded to the nearest
// integer; -1 when c is 0 or the result does not fit.
int MulDiv(int a, int b, int c);

struct THtmlFontMetrics {
    int Height = 0;     // text height (ascent + descent)
    int LineHeight = 0; // text height plus external leading
    int Descent = 0;
    int Overhang = 0;
};

class QPainter;

class THtmlContainer {
public:
    virtual ~THtmlContainer() = default;
    virtual THtmlFontMetrics MeasureFont(const QFont &font) = 0;
    virtual int TextWidth(const QFont &font, QStringView text) = 0;

    // Drawing goes to the painter lent for the paint, if any; without one nothing is drawn.
    void SetPainter(QPainter *painter) { m_painter = painter; }
    QPainter *Painter() const { return m_painter; }
    // The picture stretched into target; an image with an alpha channel keeps its transparency.
    virtual void DrawImage(const QImage &image, const QRect &target);
    virtual void FrameRect(const QRect &rect, const QColor &colour);
    virtual void DrawText(const QFont &font, const QColor &colour, int x, int baseline, QStringView text);

private:
    QPainter *m_painter = nullptr;
};

// Measures with Qt's font engine at a fixed 96 dots per inch, whatever the screen.
class TQtContainer : public THtmlContainer {
public:
    TQtContainer();
    THtmlFontMetrics MeasureFont(const QFont &font) override;
    int TextWidth(const QFont &font, QStringView text) override;

private:
    const QFontMetrics &metrics(const QFont &font);

    QImage m_device;
    QString m_lastKey;
    std::optional<QFontMetrics> m_last;
};

// A font-free container with exact numbers: every character is (pixel size * 3 / 5) wide, the height
// is the pixel size plus a fifth (a fifth of it below the baseline), the leading 2 pixels. The pixel
// size is the point size * 4 / 3.
class TFixedContainer : public THtmlContainer {
public:
    THtmlFontMetrics MeasureFont(const QFont &font) override;
    int TextWidth(const QFont &font, QStringView text) override;
    static int PixelSize(const QFont &font);
};

// The container used when a document is given none.
THtmlContainer &DefaultContainer();
