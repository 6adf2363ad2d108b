/*
 * Paints the small icons with QPainter instead of loading them from image files. The status,
 * priority and document pictures check their number, look in a static array and call drawn only
 * while the slot is still null, so each is painted once and then shared. TaskRowPicture keeps
 * nothing and paints anew at every call, because its result depends on the caller's icon. The
 * arrays have no lock and the painting uses QPixmap, so these functions belong on the GUI thread.
 */
#include "ui/website/websitepictures.h"

#include <QFileIconProvider>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <functional>

namespace kv::website {

namespace {

constexpr int kSize = 16;

QIcon drawn(const std::function<void(QPainter &)> &draw, int width = kSize, int height = kSize)
{
    QPixmap pixmap(width, height);
    // A new QPixmap has undefined contents, so it must be cleared before a picture with
    // see-through parts is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // The painter has to let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pixmap);
}

// An arrow filling the picture, pointing up or down.
void arrow(QPainter &p, const QColor &colour, bool up)
{
    QPainterPath path;
    // Heights grow downwards, so the upward arrow has its tip at 1.5, the foot of its head at 8.5
    // and the end of its shaft at 14.5. The outline runs down the right side and back up the left,
    // mirrored about x = 8.
    const qreal tip = up ? 1.5 : 14.5, base = up ? 8.5 : 7.5, end = up ? 14.5 : 1.5;
    path.moveTo(8, tip);
    path.lineTo(14, base);
    path.lineTo(10.5, base);
    path.lineTo(10.5, end);
    path.lineTo(5.5, end);
    path.lineTo(5.5, base);
    path.lineTo(2, base);
    path.closeSubpath();
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawPath(path);
}

} // namespace

QIcon TaskStatusPicture(int status)
{
    static std::array<QIcon, 3> pictures;
    if (status < 0 || status > 2)
        return QIcon();
    QIcon &picture = pictures[size_t(status)];
    if (picture.isNull()) {
        picture = drawn([status](QPainter &p) {
            const QRectF disc(2, 2, 12, 12);
            switch (status) {
            case 0:
                p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(disc);
                break;
            case 1:
                p.setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(disc);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x1f, 0x5f, 0xbf));
                // Qt measures angles in sixteenths of a degree, counter-clockwise from three
                // o'clock. The pie starts at twelve o'clock and sweeps 180 degrees clockwise,
                // which fills the right half.
                p.drawPie(disc, 90 * 16, -180 * 16);
                break;
            default:
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x2e, 0x8b, 0x3a));
                p.drawEllipse(QRectF(1, 1, 14, 14));
                p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(QPolygonF{QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)});
                break;
            }
        });
    }
    return picture;
}

QIcon TaskPriorityPicture(int priority)
{
    static std::array<QIcon, 3> pictures;
    if (priority < 0 || priority > 2)
        return QIcon();
    QIcon &picture = pictures[size_t(priority)];
    if (picture.isNull()) {
        picture = drawn([priority](QPainter &p) {
            if (priority == 0) {
                arrow(p, QColor(0xd0, 0x20, 0x20), true);
            } else if (priority == 2) {
                arrow(p, QColor(0x20, 0x60, 0xd0), false);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x90, 0x90, 0x90));
                p.drawRoundedRect(QRectF(3, 6.5, 10, 3), 1, 1);
            }
        });
    }
    return picture;
}

QIcon TaskRowPicture(int status, const QIcon &fileIcon)
{
    return drawn(
        [&](QPainter &p) {
            // The file icon starts at 34 - 16 = 18, two pixels after the status picture ends. A
            // status out of range gives a null icon, which leaves its place empty.
            TaskStatusPicture(status).paint(&p, QRect(0, 0, kSize, kSize));
            if (!fileIcon.isNull())
                fileIcon.paint(&p, QRect(kTaskRowPictureWidth - kSize, 0, kSize, kSize));
        },
        kTaskRowPictureWidth, kSize);
}

QIcon DocumentStatePicture(int state)
{
    // Six slots let the states 1 to 5 serve as indexes directly; slot 0 stays unused.
    static std::array<QIcon, 6> pictures;
    if (state < 1 || state > 5)
        return QIcon();
    QIcon &picture = pictures[size_t(state)];
    if (picture.isNull()) {
        picture = drawn(
            [state](QPainter &p) {
                const QIcon file = QFileIconProvider().icon(QFileIconProvider::File);
                file.paint(&p, QRect(0, 0, 32, 32));
                // Each state splits into up to two marks: state 3, for instance, sets other and
                // prevented, giving a red lock and a blue cross. The lock is drawn at the right
                // and the cross at the lower left, so both can be seen together.
                const bool mine = state == 4 || state == 5;
                const bool other = state == 1 || state == 3;
                const bool prevented = state == 2 || state == 3 || state == 5;
                if (mine || other) {
                    const QColor colour = mine ? QColor(0x2e, 0x8b, 0x57) : QColor(0xc0, 0x20, 0x20);
                    p.setPen(QPen(colour, 3));
                    p.setBrush(Qt::NoBrush);
                    p.drawArc(QRect(17, 10, 10, 12), 0, 180 * 16);
                    p.setPen(Qt::NoPen);
                    p.setBrush(colour);
                    p.drawRect(QRect(15, 16, 14, 12));
                }
                if (prevented) {
                    p.setPen(QPen(QColor(0x20, 0x40, 0xc0), 3));
                    p.drawLine(3, 29, 13, 19);
                    p.drawLine(3, 19, 13, 29);
                }
            },
            32, 32);
    }
    return picture;
}

} // namespace kv::website
