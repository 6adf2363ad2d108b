// The program's own cursors, drawn when the program folder holds no picture for them.

#include "ui/common/glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

namespace {

// A 32 by 32 cursor drawn by `draw` in black with white fill, hot spot at `hot`.
QCursor drawn(QPoint hot, const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    draw(p);
    p.end();
    return QCursor(pixmap, hot.x(), hot.y());
}

// A magnifying glass whose lens is centred on (10, 10); `sign` 0 none, 1 plus, -1 minus.
QCursor magnifier(int sign)
{
    return drawn({10, 10}, [sign](QPainter &p) {
        p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17, 17), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(QPointF(10, 10), 8, 8);
        if (sign != 0) {
            p.drawLine(QPointF(6, 10), QPointF(14, 10));
            if (sign > 0)
                p.drawLine(QPointF(10, 6), QPointF(10, 14));
        }
    });
}

} // namespace

QCursor drawnCursor(const QString &name)
{
    const QString key = name.toLower();
    if (key == u"curdropper"_s) {
        // An eyedropper: its tip at the lower left, the bulb at the upper right.
        return drawn({1, 30}, [](QPainter &p) {
            QPainterPath tube;
            tube.moveTo(1, 30);
            tube.lineTo(4, 23);
            tube.lineTo(17, 10);
            tube.lineTo(21, 14);
            tube.lineTo(8, 27);
            tube.closeSubpath();
            p.drawPath(tube);
            p.setBrush(Qt::black);
            p.drawEllipse(QPointF(23, 8), 5, 5);
            p.drawLine(QPointF(15, 8), QPointF(23, 16));
        });
    }
    if (key == u"samplecursor"_s) {
        // A sampling pen: a stroke to the lower left corner through a small square.
        return drawn({0, 31}, [](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(QPen(Qt::black, 1));
            p.drawLine(0, 31, 10, 21);
            p.drawRect(9, 14, 8, 8);
            p.drawLine(16, 15, 26, 5);
        });
    }
    if (key == u"magnifycursor"_s || key == u"curzoom"_s)
        return magnifier(0);
    if (key == u"curzoomplus"_s)
        return magnifier(1);
    if (key == u"curzoomminus"_s)
        return magnifier(-1);
    if (key == u"grabhand"_s)
        return QCursor(Qt::ClosedHandCursor);
    return QCursor(Qt::ArrowCursor);
}

namespace {

std::map<int, QCursor> &screenCursors()
{
    static std::map<int, QCursor> list;
    return list;
}

bool sameCursor(const QCursor &a, const QCursor &b)
{
    if (a.shape() != b.shape())
        return false;
    if (a.shape() != Qt::BitmapCursor)
        return true;
    return a.hotSpot() == b.hotSpot() && a.pixmap().cacheKey() == b.pixmap().cacheKey();
}

} // namespace

void RegisterScreenCursor(int number, const QCursor &cursor)
{
    screenCursors()[number] = cursor;
}

QCursor ScreenCursor(int number)
{
    const auto found = screenCursors().find(number);
    return found == screenCursors().end() ? QCursor(Qt::ArrowCursor) : found->second;
}

int ScreenCursorNumber(const QCursor &cursor)
{
    for (const auto &[number, registered] : screenCursors())
        if (sameCursor(registered, cursor))
            return number;
    return 0;
}

} // namespace kv::ui
