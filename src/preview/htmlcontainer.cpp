#include "preview/htmlcontainer.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <limits>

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

const QFontMetrics &TQtContainer::metrics(const QFont &font)
{
    // Layout asks about one font many times in a row.
    const QString key = font.key();
    if (!m_last || key != m_lastKey) {
        m_last.emplace(font, &m_device);
        m_lastKey = key;
    }
    return *m_last;
}

THtmlFontMetrics TQtContainer::MeasureFont(const QFont &font)
{
    const QFontMetrics &fm = metrics(font);
    THtmlFontMetrics m;
    m.Height = fm.ascent() + fm.descent();
    m.LineHeight = m.Height + fm.leading();
    m.Descent = fm.descent();
    m.Overhang = 0;
    return m;
}

int TQtContainer::TextWidth(const QFont &font, QStringView text)
{
    return metrics(font).horizontalAdvance(text.toString());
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
    m_painter->save();
    m_painter->setFont(font);
    m_painter->setPen(colour);
    m_painter->drawText(QPoint(x, baseline), text.toString());
    m_painter->restore();
}
