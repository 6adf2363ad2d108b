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
#include <vector>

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

    // Words come back again and again (table cells are measured word by word and as a whole, for
    // their width range and again when their lines are broken): the widths of short texts are kept by
    // font and text in one open-addressed table of small entries whose characters sit in one pool,
    // large enough for the words of a page of hundreds of thousands of cells.
    static constexpr qsizetype kMaxWordLength = 32;
    class TWordWidths {
    public:
        // The width kept for text in the font numbered font, or -1.
        int Find(int font, QStringView text, size_t hash) const;
        void Add(int font, QStringView text, size_t hash, int width);
        void Clear();
        size_t Size() const { return m_count; }
        // Beyond this many words or characters the table starts afresh (at most 48 MB).
        static constexpr size_t kMaxWords = size_t(1) << 20;
        static constexpr size_t kMaxChars = size_t(1) << 23;

    private:
        struct Slot {
            quint32 Hash = 0;
            quint32 Text = 0; // where its characters start in m_chars
            qint32 Width = 0;
            quint16 Font = 0;
            quint8 Length = 0; // 0: a free slot (empty texts are never kept)
            quint8 Unused = 0;
        };
        void grow();
        std::vector<Slot> m_slots; // a power of two, at most half full
        std::vector<QChar> m_chars;
        size_t m_count = 0;
    };

    QImage m_device;
    TWordWidths m_words;
    struct LastWord {
        int Font = -1; // none
        int Length = 0;
        int Width = 0;
        std::array<QChar, kMaxWordLength> Text{};
    };
    LastWord m_lastWord;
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
