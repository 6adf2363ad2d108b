#include "preview/htmlcontainer.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 product = qint64(a) * qint64(b);
    // Round half away from zero, as the platform's multiply-divide does.
    qint64 result = product / c;
    const qint64 rest = product % c;
    if (2 * (rest < 0 ? -rest : rest) >= (c < 0 ? -qint64(c) : qint64(c)))
        result += ((product < 0) != (c < 0)) ? -1 : 1;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return -1;
    return int(result);
}

TQtContainer::TQtContainer() : m_device(1, 1, QImage::Format_RGB32)
{
    // 96 dots per inch, so that a point is 4/3 pixels on every machine.
    m_device.setDotsPerMeterX(3780);
    m_device.setDotsPerMeterY(3780);
}

const TQtContainer::Measured &TQtContainer::measured(const QFont &font)
{
    if (m_last && *m_lastFont == font)
        return *m_last;
    for (const auto &[shared, entry] : m_recentFonts)
        if (entry && shared.isCopyOf(font)) {
            m_lastFont = font;
            m_last = entry;
            return *entry;
        }
    // Fonts are compared by what was asked of them (family, size, style), which is all their metrics
    // depend on at a fixed resolution. A page with a runaway number of distinct fonts starts afresh.
    constexpr qsizetype kMaxFonts = 4096;
    auto it = m_index.constFind(font);
    if (it == m_index.constEnd()) {
        if (m_index.size() >= kMaxFonts) {
            m_index.clear();
            m_measured.clear();
            m_words.Clear();
            m_lastWord = LastWord();
            m_recentFonts.fill({});
            for (Width &w : m_recent)
                w = Width();
        }
        QFontMetrics fm(font, &m_device);
        THtmlFontMetrics m;
        m.Height = fm.ascent() + fm.descent();
        m.LineHeight = m.Height + fm.leading();
        m.Descent = fm.descent();
        m.Overhang = 0;
        Measured entry{fm, m, {}, int(m_measured.size())};
        entry.Advances.fill(-1);
        m_measured.push_back(entry);
        it = m_index.insert(font, qsizetype(m_measured.size()) - 1);
    }
    m_lastFont = font;
    m_last = &m_measured[size_t(*it)];
    m_recentFonts[size_t(m_nextRecentFont)] = {font, m_last};
    m_nextRecentFont = (m_nextRecentFont + 1) % kRecentFonts;
    return *m_last;
}

void TQtContainer::TakeMeasurements(TQtContainer &other)
{
    if (&other == this)
        return;
    // Swapping the deques keeps their elements where they are, so the pointers into them stay good.
    std::swap(m_words, other.m_words);
    std::swap(m_lastWord, other.m_lastWord);
    std::swap(m_recent, other.m_recent);
    std::swap(m_nextRecent, other.m_nextRecent);
    std::swap(m_measured, other.m_measured);
    std::swap(m_index, other.m_index);
    std::swap(m_lastFont, other.m_lastFont);
    std::swap(m_last, other.m_last);
    std::swap(m_recentFonts, other.m_recentFonts);
    std::swap(m_nextRecentFont, other.m_nextRecentFont);
}

THtmlFontMetrics TQtContainer::MeasureFont(const QFont &font)
{
    return measured(font).Numbers;
}

int TQtContainer::TextWidth(const QFont &font, QStringView text)
{
    if (text.isEmpty())
        return 0;
    if (text.size() <= kMaxWordLength) {
        const Measured &entry = measured(font);
        // A line is measured several times over as it is fitted and placed: the last word asked for
        // is answered without a look into the table, whose slots lie all over a large block.
        if (m_lastWord.Font == entry.Index && m_lastWord.Length == text.size()
            && std::equal(text.begin(), text.end(), m_lastWord.Text.begin()))
            return m_lastWord.Width;
        const size_t hash = qHash(text, size_t(entry.Index));
        int value = m_words.Find(entry.Index, text, hash);
        if (value < 0) {
            value = entry.Metrics.horizontalAdvance(QString::fromRawData(text.data(), text.size()));
            m_words.Add(entry.Index, text, hash, value);
        }
        m_lastWord.Font = entry.Index;
        m_lastWord.Length = int(text.size());
        m_lastWord.Width = value;
        std::copy(text.begin(), text.end(), m_lastWord.Text.begin());
        return value;
    }
    for (const Width &w : m_recent)
        if (w.Text.size() == text.size() && w.Text == text && w.Font == font)
            return w.Value;
    // A view of the text, without copying it.
    const int value = measured(font).Metrics.horizontalAdvance(QString::fromRawData(text.data(), text.size()));
    Width &slot = m_recent[size_t(m_nextRecent)];
    m_nextRecent = (m_nextRecent + 1) % kRecentWidths;
    slot.Font = font;
    slot.Text = text.toString();
    slot.Value = value;
    return value;
}

int TQtContainer::TWordWidths::Find(int font, QStringView text, size_t hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.Length == 0)
            return -1;
        if (slot.Hash == quint32(hash) && slot.Font == font && slot.Length == text.size()
            && std::equal(text.begin(), text.end(), m_chars.begin() + slot.Text))
            return slot.Width;
    }
}

void TQtContainer::TWordWidths::Add(int font, QStringView text, size_t hash, int width)
{
    if (text.isEmpty() || width < 0)
        return;
    if (m_count >= kMaxWords || m_chars.size() + size_t(text.size()) > kMaxChars)
        Clear();
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].Length != 0)
        i = (i + 1) & mask;
    Slot &slot = m_slots[i];
    slot.Hash = quint32(hash);
    slot.Text = quint32(m_chars.size());
    slot.Width = width;
    slot.Font = quint16(font);
    slot.Length = quint8(text.size());
    m_chars.insert(m_chars.end(), text.begin(), text.end());
    ++m_count;
}

void TQtContainer::TWordWidths::grow()
{
    const size_t size = std::max<size_t>(1024, m_slots.size() * 2);
    const std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(size));
    const size_t mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.Length == 0)
            continue;
        // The stored hash is the low half of the full one, which is all the slot number uses.
        size_t i = slot.Hash & mask;
        while (m_slots[i].Length != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void TQtContainer::TWordWidths::Clear()
{
    m_slots = {};
    m_chars = {};
    m_count = 0;
}

int TQtContainer::GuessFitting(const QFont &font, QStringView text, int width)
{
    const Measured &entry = measured(font);
    std::optional<QFontMetricsF> metrics;
    qreal used = 0;
    const qreal room = width + 0.5;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        qreal advance = 0;
        if (c.unicode() < 256 && entry.Advances[c.unicode()] >= 0) {
            advance = entry.Advances[c.unicode()];
        } else {
            if (!metrics)
                metrics.emplace(font, &m_device);
            advance = metrics->horizontalAdvance(c);
            if (c.unicode() < 256)
                entry.Advances[c.unicode()] = advance;
        }
        used += advance;
        if (used > room)
            return int(i);
    }
    return int(text.size());
}

int TFixedContainer::GuessFitting(const QFont &font, QStringView text, int width)
{
    const int each = PixelSize(font) * 3 / 5;
    if (each <= 0)
        return int(text.size());
    return int(std::clamp<qint64>(width < 0 ? 0 : width / each, 0, text.size()));
}

int TFixedContainer::PixelSize(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return MulDiv(qRound(font.pointSizeF()), 4, 3);
}

THtmlFontMetrics TFixedContainer::MeasureFont(const QFont &font)
{
    const int px = PixelSize(font);
    THtmlFontMetrics m;
    m.Descent = px / 5;
    m.Height = px + m.Descent;
    m.LineHeight = m.Height + 2;
    return m;
}

int TFixedContainer::TextWidth(const QFont &font, QStringView text)
{
    return int(text.size()) * (PixelSize(font) * 3 / 5);
}

THtmlContainer &DefaultContainer()
{
    static TQtContainer container;
    return container;
}

void THtmlContainer::DrawImage(const QImage &image, const QRect &target)
{
    if (m_painter && !image.isNull() && target.isValid())
        m_painter->drawImage(target, image);
}

void THtmlContainer::FrameRect(const QRect &rect, const QColor &colour)
{
    if (!m_painter)
        return;
    m_painter->save();
    m_painter->setPen(QPen(colour, 1));
    m_painter->setBrush(Qt::NoBrush);
    m_painter->drawRect(rect.adjusted(0, 0, -1, -1));
    m_painter->restore();
}

void THtmlContainer::DrawText(const QFont &font, const QColor &colour, int x, int baseline, QStringView text)
{
    if (!m_painter)
        return;
    // Only the font and the pen change, and only they are put back: a whole saved state per piece
    // of text costs more than the drawing of a short one.
    const QFont oldFont = m_painter->font();
    const QPen oldPen = m_painter->pen();
    const bool fontChanges = !oldFont.isCopyOf(font) && oldFont != font;
    if (fontChanges)
        m_painter->setFont(font);
    m_painter->setPen(colour);
    // The painter reads the text during the call only: a view of it does without a copy.
    m_painter->drawText(QPoint(x, baseline), QString::fromRawData(text.data(), text.size()));
    m_painter->setPen(oldPen);
    if (fontChanges)
        m_painter->setFont(oldFont);
}
