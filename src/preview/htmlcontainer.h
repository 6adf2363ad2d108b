#pragma once
// The one thing the HTML engine asks of the outside world for measuring: font metrics and text widths.
// The engine never measures or paints by itself; the preview, the printer and the tests each lend it a
// container.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QStringView>

#include <array>
#include <deque>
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
    struct Measured {
        QFontMetrics Metrics;
        THtmlFontMetrics Numbers;
    };
    // Layout asks about a handful of fonts many times over: each is measured once and kept.
    const Measured &measured(const QFont &font);

    // Layout measures the same piece of text again and again (the fitting probe that took a whole
    // stretch, then the stretch, then the line): the last few answers are kept.
    struct Width {
        QFont Font;
        QString Text;
        int Value = 0;
    };
    static constexpr int kRecentWidths = 8;

    QImage m_device;
    std::array<Width, kRecentWidths> m_recent;
    int m_nextRecent = 0;
    std::deque<Measured> m_measured;
    QHash<QFont, qsizetype> m_index;
    std::optional<QFont> m_lastFont;
    const Measured *m_last = nullptr;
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
