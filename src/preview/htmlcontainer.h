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
#include <unordered_map>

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
    // A cheap guess, close to the exact count, at how many leading characters of text are at most
    // width wide; -1 without one. Layout starts its exact search there.
    virtual int GuessFitting(const QFont &font, QStringView text, int width) { return -1; }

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
    // Adds up the advances of single characters, leaving out kerning and shaping.
    int GuessFitting(const QFont &font, QStringView text, int width) override;
    // Takes over what another container has measured (a viewer that replaces another one showing
    // the page again need not measure every word again); the other one starts afresh.
    void TakeMeasurements(TQtContainer &other);

private:
    struct Measured {
        QFontMetrics Metrics;
        THtmlFontMetrics Numbers;
        // Advances of single Latin-1 characters, below 0 until asked for.
        mutable std::array<qreal, 256> Advances;
        int Index = 0; // its place in m_measured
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

    // Words come back again and again (table cells are measured word by word, more than once): the
    // widths of short texts are kept by font and text.
    static constexpr qsizetype kMaxWordLength = 32;
    static constexpr size_t kMaxWords = 1 << 16;
    struct WordKey {
        int Font = 0;
        QString Text;
    };
    struct WordView {
        int Font = 0;
        QStringView Text;
    };
    struct WordHash {
        using is_transparent = void;
        size_t operator()(const WordKey &k) const { return qHash(QStringView(k.Text), size_t(k.Font)); }
        size_t operator()(const WordView &k) const { return qHash(k.Text, size_t(k.Font)); }
    };
    struct WordEqual {
        using is_transparent = void;
        static WordView view(const WordKey &k) { return {k.Font, QStringView(k.Text)}; }
        static WordView view(const WordView &k) { return k; }
        template <class A, class B>
        bool operator()(const A &a, const B &b) const
        {
            const WordView x = view(a), y = view(b);
            return x.Font == y.Font && x.Text == y.Text;
        }
    };

    QImage m_device;
    std::unordered_map<WordKey, int, WordHash, WordEqual> m_words;
    std::array<Width, kRecentWidths> m_recent;
    int m_nextRecent = 0;
    std::deque<Measured> m_measured;
    QHash<QFont, qsizetype> m_index;
    std::optional<QFont> m_lastFont;
    const Measured *m_last = nullptr;
    // The fonts asked for lately, found by sharing before they are compared by value.
    static constexpr int kRecentFonts = 8;
    std::array<std::pair<QFont, const Measured *>, kRecentFonts> m_recentFonts{};
    int m_nextRecentFont = 0;
};

// A font-free container with exact numbers: every character is (pixel size * 3 / 5) wide, the height
// is the pixel size plus a fifth (a fifth of it below the baseline), the leading 2 pixels. The pixel
// size is the point size * 4 / 3.
class TFixedContainer : public THtmlContainer {
public:
    THtmlFontMetrics MeasureFont(const QFont &font) override;
    int TextWidth(const QFont &font, QStringView text) override;
    int GuessFitting(const QFont &font, QStringView text, int width) override;
    static int PixelSize(const QFont &font);
};

// The container used when a document is given none.
THtmlContainer &DefaultContainer();
