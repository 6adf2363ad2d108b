// Our own reader of ASCII DXF drawings: the LINE, CIRCLE, ARC, POINT, LWPOLYLINE and POLYLINE
// entities of the ENTITIES section, drawn black-on-white (or in their colour number) into a bitmap.

#include "imaging/codec.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace {

// Named caps on what a drawing may ask for.
constexpr qsizetype kDxfMaxLines = qsizetype(1) << 24;  // group-code/value lines
constexpr qsizetype kDxfMaxShapes = 1 << 20;            // entities kept for drawing
constexpr qsizetype kDxfMaxVertices = 1 << 22;          // vertices of all polylines together
constexpr qsizetype kDxfMaxPairsPerEntity = 1 << 23;     // group codes of one entity (a long polyline)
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
    bool complete = false; // the EOF marker was met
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

// Reads the group-code/value pairs of a drawing line by line, holding the line cap as it reads.
class PairReader {
public:
    PairReader(QIODevice &device, const TImageProgressCallback &callback, QObject *owner)
        : m_device(device), m_callback(callback), m_owner(owner), m_size(qMax<qint64>(1, device.size()))
    {
    }
    // False at the end of the data.
    bool next(int &code, QByteArray &value)
    {
        QByteArray codeText;
        if (!line(codeText) || !line(value))
            return false;
        bool ok = false;
        code = codeText.trimmed().toInt(&ok);
        if (!ok)
            throw ECodecError(m_pairs == 0 ? ceNotThisFormat : ceCorrupt);
        ++m_pairs;
        value = value.trimmed();
        return true;
    }
    qsizetype pairs() const { return m_pairs; }

private:
    bool line(QByteArray &text)
    {
        if (++m_lines > kDxfMaxLines)
            throw ECodecError(ceTooLarge);
        if ((m_lines & 0xFFF) == 0 && m_callback
            && m_callback(qint16(m_device.pos() * 50 / m_size), m_owner) == 0)
            throw ECodecError(ceCancelled);
        const qint64 n = m_device.readLine(m_buffer, sizeof m_buffer);
        if (n <= 0)
            return false;
        qint64 length = n;
        if (m_buffer[n - 1] == '\n') {
            --length;
        } else {
            // A line longer than any value of a drawing: its rest is passed over.
            char c = 0;
            while (m_device.getChar(&c) && c != '\n') {
            }
        }
        if (length > 0 && m_buffer[length - 1] == '\r')
            --length;
        text = QByteArray(m_buffer, length);
        return true;
    }

    QIODevice &m_device;
    const TImageProgressCallback &m_callback;
    QObject *m_owner;
    qint64 m_size;
    qsizetype m_lines = 0;
    qsizetype m_pairs = 0;
    char m_buffer[4096];
};

Drawing parseDxf(QIODevice &device, const TImageProgressCallback &callback = {}, QObject *owner = nullptr)
{
    PairReader reader(device, callback, owner);
    // One entity at a time: its type and the pairs up to the next code 0.
    struct Pair { int code; QByteArray value; };
    std::vector<Pair> pairs;
    QByteArray type;
    int code = 0;
    QByteArray value;
    bool more = reader.next(code, value);
    if (!more || code != 0)
        throw ECodecError(ceNotThisFormat);

    Drawing drawing;
    bool inEntities = false;
    bool sawSection = false;
    qsizetype vertices = 0;
    // The POLYLINE collecting its VERTEX entities, by index: the list may grow in between.
    qsizetype openPolyline = -1;
    bool endMet = false;
    // The vertices of a LWPOLYLINE are taken as they are read, so that a long one holds only its
    // points (and reaches the vertex cap) rather than every pair it has.
    std::vector<QPointF> lwPoints;
    while (more) {
        type = value;
        pairs.clear();
        lwPoints.clear();
        const bool lwPolyline = inEntities && type == "LWPOLYLINE";
        double lwX = 0;
        bool lwHaveX = false;
        while ((more = reader.next(code, value)) && code != 0) {
            if (lwPolyline && code == 10) {
                lwX = coordinate(value);
                lwHaveX = true;
                continue;
            }
            if (lwPolyline && code == 20) {
                if (lwHaveX) {
                    if (++vertices > kDxfMaxVertices)
                        throw ECodecError(ceTooLarge);
                    lwPoints.emplace_back(lwX, coordinate(value));
                    lwHaveX = false;
                }
                continue;
            }
            if (qsizetype(pairs.size()) >= kDxfMaxPairsPerEntity)
                throw ECodecError(ceTooLarge);
            pairs.push_back({code, value});
        }
        auto find = [&](int wanted) -> const QByteArray * {
            for (const Pair &pair : pairs)
                if (pair.code == wanted)
                    return &pair.value;
            return nullptr;
        };
        auto number = [&](int wanted, double fallback = 0) {
            const QByteArray *v = find(wanted);
            return v ? coordinate(*v) : fallback;
        };
        if (type == "SECTION") {
            sawSection = true;
            const QByteArray *name = find(2);
            inEntities = name && *name == "ENTITIES";
        } else if (type == "ENDSEC") {
            inEntities = false;
            openPolyline = -1;
        } else if (type == "EOF") {
            endMet = true;
            break;
        } else if (inEntities) {
            if (qsizetype(drawing.shapes.size()) >= kDxfMaxShapes)
                throw ECodecError(ceTooLarge);
            Shape shape;
            const QByteArray *colour = find(62);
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
                const QByteArray *flags = find(70);
                shape.closed = flags && (flags->toInt() & 1);
                shape.points = std::move(lwPoints);
            } else if (type == "POLYLINE") {
                shape.kind = Shape::Polyline;
                const QByteArray *flags = find(70);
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
    // A drawing cut short (no EOF marker, or an entity or section left open) is drawn as far as it
    // was read, with a warning.
    drawing.complete = endMet;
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

QImage DecodeDXF(QIODevice &device, const TImageProgressCallback &callback, QObject *owner)
{
    const Drawing drawing = parseDxf(device, callback, owner);
    // A drawing cut short is drawn as far as it was read, with a warning.
    if (!drawing.complete)
        SetLastImageDllWarningText(QString::fromLatin1(kCodecIncompleteWarning));
    const QSize size = bitmapSize(drawing.extents);
    // Drawn into a 32-bit bitmap: QPainter's fast path, many times quicker than a 24-bit one.
    QImage image(size, QImage::Format_RGB32);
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
    int colour = -1;
    for (size_t i = 0; i < drawing.shapes.size(); ++i) {
        const Shape &shape = drawing.shapes[i];
        if ((i & 0xFFF) == 0xFFF && callback
            && callback(qint16(50 + i * 50 / drawing.shapes.size()), owner) == 0)
            throw ECodecError(ceCancelled);
        if (shape.points.empty())
            continue;
        if (shape.colour != colour) {
            colour = shape.colour;
            painter.setPen(QPen(aciColour(colour), 0));
        }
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

QImage DecodeDXF(const QByteArray &data, const TImageProgressCallback &callback, QObject *owner)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return DecodeDXF(buffer, callback, owner);
}

QSize DXFBitmapSize(QIODevice &device) { return bitmapSize(parseDxf(device).extents); }

QSize DXFBitmapSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return DXFBitmapSize(buffer);
}
