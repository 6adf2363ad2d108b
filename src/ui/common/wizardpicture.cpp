/*
 * Paints a 112 by 240 picture afresh for each call: the background, a page with lines of text,
 * then a globe above it. One painter carries pen and brush along, so each shape depends on the
 * brush set just before it.
 */
#include "ui/common/wizardpicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace kv::ui {

QPixmap WizardPicture(bool fewColours)
{
    // A globe over a page: in flat colours for screens of 256 colours or fewer, shaded otherwise.
    QPixmap picture(112, 240);
    picture.fill(Qt::white);
    QPainter p(&picture);
    // Smoothed edges would bring in blended colours beside the flat ones.
    p.setRenderHint(QPainter::Antialiasing, !fewColours);
    const QRect page(18, 96, 76, 100);
    if (fewColours) {
        p.fillRect(picture.rect(), QColor(0, 0, 128));
        p.setBrush(Qt::white);
    } else {
        QLinearGradient sky(0, 0, 0, picture.height());
        sky.setColorAt(0, QColor(0x1c, 0x3f, 0x8c));
        sky.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
        p.fillRect(picture.rect(), sky);
        p.setBrush(QColor(0xf4, 0xf4, 0xf0));
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(page);
    // y runs from 110 to 180, as bottom() is 195: 110 % 20 is 10, so that line stops 22 short of
    // the right edge; 120 stops 10 short, and so on in turn.
    for (int y = page.top() + 14; y < page.bottom() - 8; y += 10)
        p.drawLine(page.left() + 10, y, page.right() - (y % 20 ? 22 : 10), y);
    const QRect globe(30, 36, 52, 52);
    if (fewColours) {
        p.setBrush(QColor(0, 128, 128));
    } else {
        QRadialGradient shade(globe.center() - QPoint(10, 10), 40);
        shade.setColorAt(0, QColor(0x9f, 0xe0, 0xd0));
        shade.setColorAt(1, QColor(0x10, 0x70, 0x60));
        p.setBrush(shade);
    }
    p.drawEllipse(globe);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(globe.adjusted(14, 0, -14, 0));
    p.drawLine(globe.left(), globe.center().y(), globe.right(), globe.center().y());
    p.drawLine(globe.center().x(), globe.top(), globe.center().x(), globe.bottom());
    return picture;
}

} // namespace kv::ui
