// Our own reader of ASCII DXF drawings: the LINE, CIRCLE, ARC, POINT, LWPOLYLINE and POLYLINE
// entities of the ENTITIES section, drawn black-on-white (or in their colour number) into a bitmap.

#include "imaging/codec.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace {

// Named caps on what a drawing may ask for.
constexpr qsizetype kDxfMaxLines = qsizetype(1) << 24;  // group-code/value lines
constexpr qsizetype kDxfMaxShapes = 1 << 20;            // entities kept for drawing
constexpr qsizetype kDxfMaxVertices = 1 << 22;          // vertices of all polylines together
constexpr double kDxfMaxCoordinate = 1e12;

struct Shape {
    enum Kind { Line, Circle, Arc, Point, Polyline } kind = Line;
    std::vector<QPointF> points; // Line: 2, Circle/Arc/Point: the centre, Polyline: the vertices
    double radius = 0, startAngle = 0, endAngle = 0;
    bool closed = false;
    int colour = 7;
};

struct Drawing {
    std::vector<Shape> shapes;
    QRectF extents;
    bool hasExtents = false;
};

[[noreturn]] void corrupt(const char *what) { throw ECodecError(ceCorrupt, QString::fromLatin1(what)); }

double coordinate(const QByteArray &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::fabs(v) > kDxfMaxCoordinate)
        corrupt("DXF number");
    return v;
}

// Widens the extents by a box; boxes of no size (points) count too, unlike QRectF::united.
void include(Drawing &drawing, const QRectF &box)
{
    if (!drawing.hasExtents) {
        drawing.extents = box;
        drawing.hasExtents = true;
        return;
    }
    const double left = qMin(drawing.extents.left(), box.left()), top = qMin(drawing.extents.top(), box.top());
    const double right = qMax(drawing.extents.right(), box.right()), bottom = qMax(drawing.extents.bottom(), box.bottom());
    drawing.extents = QRectF(QPointF(left, top), QPointF(right, bottom));
}

Drawing parseDxf(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    if (lines.size() > kDxfMaxLines)
        throw ECodecError(ceTooLarge);
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // Pairs of a group code and its value.
    struct Pair { int code; QByteArray value; };
    std::vector<Pair> pairs;
    pairs.reserve(size_t(lines.size() / 2));
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        bool ok = false;
        const int code = lines[i].trimmed().toInt(&ok);
        if (!ok)
            throw ECodecError(pairs.empty() ? ceNotThisFormat : ceCorrupt);
        pairs.push_back({code, lines[i + 1].trimmed()});
    }
    if (pairs.empty() || pairs.front().code != 0)
        throw ECodecError(ceNotThisFormat);

    Drawing drawing;
    bool inEntities = false;
    bool sawSection = false;
    qsizetype vertices = 0;
    // The POLYLINE collecting its VERTEX entities, by index: the list may grow in between.
    qsizetype openPolyline = -1;
    for (size_t i = 0; i < pairs.size();) {
        if (pairs[i].code != 0) {
            ++i;
            continue;
        }
        const QByteArray type = pairs[i].value;
        size_t end = i + 1;
        while (end < pairs.size() && pairs[end].code != 0)
            ++end;
        auto value = [&](int code) -> const QByteArray * {
            for (size_t k = i + 1; k < end; ++k)
                if (pairs[k].code == code)
                    return &pairs[k].value;
            return nullptr;
        };
        auto number = [&](int code, double fallback = 0) {
            const QByteArray *v = value(code);
            return v ? coordinate(*v) : fallback;
        };
        if (type == "SECTION") {
            sawSection = true;
            const QByteArray *name = value(2);
            inEntities = name && *name == "ENTITIES";
        } else if (type == "ENDSEC") {
            inEntities = false;
            openPolyline = -1;
        } else if (type == "EOF") {
            break;
        } else if (inEntities) {
            if (qsizetype(drawing.shapes.size()) >= kDxfMaxShapes)
                throw ECodecError(ceTooLarge);
            Shape shape;
            const QByteArray *colour = value(62);
            shape.colour = colour ? qAbs(colour->toInt()) : 7;
            bool keep = true;
            if (type == "LINE") {
                shape.kind = Shape::Line;
                shape.points = {QPointF(number(10), number(20)), QPointF(number(11), number(21))};
            } else if (type == "CIRCLE" || type == "ARC") {
                shape.kind = type == "CIRCLE" ? Shape::Circle : Shape::Arc;
                shape.points = {QPointF(number(10), number(20))};
                shape.radius = qAbs(number(40));
                shape.startAngle = number(50);
                shape.endAngle = number(51, 360);
            } else if (type == "POINT") {
                shape.kind = Shape::Point;
                shape.points = {QPointF(number(10), number(20))};
            } else if (type == "LWPOLYLINE") {
                shape.kind = Shape::Polyline;
                const QByteArray *flags = value(70);
                shape.closed = flags && (flags->toInt() & 1);
                double x = 0;
                bool haveX = false;
                for (size_t k = i + 1; k < end; ++k) {
                    if (pairs[k].code == 10) {
                        x = coordinate(pairs[k].value);
                        haveX = true;
                    } else if (pairs[k].code == 20 && haveX) {
                        if (++vertices > kDxfMaxVertices)
                            throw ECodecError(ceTooLarge);
                        shape.points.emplace_back(x, coordinate(pairs[k].value));
                        haveX = false;
                    }
                }
            } else if (type == "POLYLINE") {
                shape.kind = Shape::Polyline;
                const QByteArray *flags = value(70);
                shape.closed = flags && (flags->toInt() & 1);
                drawing.shapes.push_back(shape);
                openPolyline = qsizetype(drawing.shapes.size()) - 1;
                keep = false;
            } else if (type == "VERTEX" && openPolyline >= 0) {
                if (++vertices > kDxfMaxVertices)
                    throw ECodecError(ceTooLarge);
                drawing.shapes[size_t(openPolyline)].points.emplace_back(number(10), number(20));
                keep = false;
            } else if (type == "SEQEND") {
                openPolyline = -1;
                keep = false;
            } else {
                keep = false; // entities we do not draw (text, hatches, inserts)
            }
            if (keep)
                drawing.shapes.push_back(std::move(shape));
        }
        i = end;
    }
    if (!sawSection)
        throw ECodecError(ceNotThisFormat);
    for (const Shape &shape : drawing.shapes) {
        if (shape.points.empty())
            continue;
        if (shape.kind == Shape::Circle || shape.kind == Shape::Arc) {
            const QPointF c = shape.points.front();
            include(drawing, QRectF(c.x() - shape.radius, c.y() - shape.radius, 2 * shape.radius, 2 * shape.radius));
        } else {
            for (const QPointF &p : shape.points)
                include(drawing, QRectF(p, QSizeF(0, 0)));
        }
    }
    if (!drawing.hasExtents)
        throw ECodecError(ceCorrupt, QStringLiteral("DXF drawing without entities"));
    return drawing;
}

// The size of the bitmap: the drawing fitted into kDxfSide pixels on its longer side.
constexpr int kDxfSide = 640;

QSize bitmapSize(const QRectF &extents)
{
    const double w = qMax(extents.width(), 1e-9), h = qMax(extents.height(), 1e-9);
    const double scale = (kDxfSide - 1) / qMax(w, h);
    return QSize(qMax(1, int(std::lround(w * scale)) + 1), qMax(1, int(std::lround(h * scale)) + 1));
}

QColor aciColour(int index)
{
    switch (index) {
    case 1: return Qt::red;
    case 2: return Qt::yellow;
    case 3: return Qt::green;
    case 4: return Qt::cyan;
    case 5: return Qt::blue;
    case 6: return Qt::magenta;
    case 8: return QColor(128, 128, 128);
    case 9: return QColor(192, 192, 192);
    default: return Qt::black; // 7 (white on a dark screen) and the rest draw black on white
    }
}

} // namespace

QImage DecodeDXF(const QByteArray &data)
{
    const Drawing drawing = parseDxf(data);
    const QSize size = bitmapSize(drawing.extents);
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull())
        throw ECodecError(ceTooLarge);
    image.fill(Qt::white);
    const QRectF &e = drawing.extents;
    const double scale = (kDxfSide - 1) / qMax(qMax(e.width(), e.height()), 1e-9);
    // Drawing units upwards become pixels downwards.
    QTransform transform;
    transform.translate(0, size.height() - 1);
    transform.scale(scale, -scale);
    transform.translate(-e.left(), -e.top());
    QPainter painter(&image);
    for (const Shape &shape : drawing.shapes) {
        if (shape.points.empty())
            continue;
        painter.setPen(QPen(aciColour(shape.colour), 0));
        const QPointF first = transform.map(shape.points.front());
        switch (shape.kind) {
        case Shape::Line:
            painter.drawLine(first, transform.map(shape.points.back()));
            break;
        case Shape::Point:
            painter.drawPoint(first);
            break;
        case Shape::Circle: {
            const double r = shape.radius * scale;
            painter.drawEllipse(first, r, r);
            break;
        }
        case Shape::Arc: {
            const double r = shape.radius * scale;
            double span = std::fmod(shape.endAngle - shape.startAngle, 360.0);
            if (span <= 0)
                span += 360;
            QPainterPath path;
            const QRectF box(first.x() - r, first.y() - r, 2 * r, 2 * r);
            path.arcMoveTo(box, shape.startAngle);
            path.arcTo(box, shape.startAngle, span); // counter-clockwise in both systems once y is flipped
            painter.drawPath(path);
            break;
        }
        case Shape::Polyline: {
            QPolygonF polygon;
            for (const QPointF &p : shape.points)
                polygon << transform.map(p);
            if (shape.closed)
                painter.drawPolygon(polygon);
            else
                painter.drawPolyline(polygon);
            break;
        }
        }
    }
    return image;
}

QSize DXFBitmapSize(const QByteArray &data) { return bitmapSize(parseDxf(data).extents); }
