/*
 * Holds the shapes drawn over a picture and takes them from mouse input to the text file and back
 * to the painter. MouseMon builds one shape in m_current, and the left release appends it to
 * m_shapes, the list that Save writes and Load replaces. Reading, writing and dragging all ask
 * boxed whether a kind lives in Box or in Points. Kinds are cast to and from positions in kWords
 * and menu commands, so those three orders must stay the same.
 */
#include "ui/widgets/annotations.h"

#include "core/wholefile.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// The file words of the kinds, in the enumeration's order.
const QString kWords[] = {u"rect"_s, u"ellipse"_s, u"hilite"_s, u"line"_s, u"pointer"_s, u"freehand"_s, u"note"_s};

bool boxed(TAnnotationKind kind)
{
    return kind == TAnnotationKind::Rectangle || kind == TAnnotationKind::Ellipse || kind == TAnnotationKind::Hilite ||
           kind == TAnnotationKind::Note;
}

// A drawn shape too small to mean anything is dropped.
bool worthKeeping(const TAnnotation &shape)
{
    // A click without a drag gives QRect(point, point), which is 1 by 1, so both sides must exceed
    // 1.
    if (boxed(shape.Kind))
        return shape.Box.width() > 1 && shape.Box.height() > 1;
    if (shape.Points.size() < 2)
        return false;
    const QRect extent = shape.Points.boundingRect();
    // One long side is enough here: a level line from (10,5) to (40,5) has an extent of 31 by 1
    // and is kept, while a click gives 1 by 1 and is dropped.
    return extent.width() > 1 || extent.height() > 1;
}

} // namespace

QString AnnotationFileName(const QString &annoFileName, const QString &imageName)
{
    if (!annoFileName.isEmpty())
        return annoFileName;
    if (imageName.isEmpty())
        return u"default.ant"_s;
    // The name is cut at the first dot of its file-name part: a dot in a folder name
    // ("/my.pics/flower.gif") would put the file outside the picture's folder.
    const qsizetype nameStart = std::max(imageName.lastIndexOf(u'/'), imageName.lastIndexOf(u'\\')) + 1;
    // The search starts after the last separator, or at 0 without one: "/my.pics/flower.gif" gives
    // "/my.pics/flower.ant", and "a.b.gif" gives "a.ant".
    const qsizetype dot = imageName.indexOf(u'.', nameStart);
    return (dot < 0 ? imageName : imageName.left(dot)) + u".ant"_s;
}

void TAnnotations::Clear()
{
    m_shapes.clear();
    // Without this, a drag still under way would add its shape to the emptied list on release.
    RubberBandOFF();
}

bool TAnnotations::Load(const QString &fileName)
{
    // The file beside the image comes with it: opened without blocking, a regular file only, and
    // refused when memory can not hold it (a line is as long as the file).
    QByteArray bytes;
    if (!kv::ReadWholeFile(fileName, bytes))
        return false;
    QTextStream in(bytes, QIODevice::ReadOnly);
    if (in.readLine().trimmed() != u"KVANT 1"_s)
        return false;
    // The old shapes are given up only now, so an unreadable file or a wrong first line leaves
    // them in place.
    m_shapes.clear();
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(u' ', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        const auto word = std::find(std::begin(kWords), std::end(kWords), parts[0]);
        if (word == std::end(kWords))
            continue;
        TAnnotation shape;
        // The position of the word in kWords is the value of the kind.
        shape.Kind = TAnnotationKind(word - std::begin(kWords));
        QList<int> numbers;
        bool ok = true;
        // A note's text must not be parsed as a number: "note 10 20 100 40 Hi%20you" has six
        // parts, and the limit of 5 reads just the four numbers. The smaller of the two sizes
        // keeps a short line within its parts.
        const qsizetype count = shape.Kind == TAnnotationKind::Note ? std::min<qsizetype>(5, parts.size()) : parts.size();
        for (qsizetype i = 1; i < count && ok; ++i)
            numbers << parts[i].toInt(&ok);
        // A part that is no integer costs this line only; the reading goes on.
        if (!ok)
            continue;
        if (boxed(shape.Kind)) {
            if (numbers.size() != 4 || (shape.Kind != TAnnotationKind::Note && parts.size() != 5))
                continue;
            shape.Box = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
            // An empty text leaves no sixth part, because empty parts are skipped in the split.
            if (shape.Kind == TAnnotationKind::Note)
                shape.Text = parts.size() > 5 ? QUrl::fromPercentEncoding(parts[5].toUtf8()) : QString();
        } else if (shape.Kind == TAnnotationKind::Freehand) {
            // The count must match the coordinates exactly: "freehand 3 1 1 2 2 3 3" holds 7
            // numbers, which is 1 + 2 * 3.
            if (numbers.isEmpty() || numbers[0] < 2 || numbers.size() != 1 + 2 * numbers[0])
                continue;
            for (int i = 0; i < numbers[0]; ++i)
                shape.Points << QPoint(numbers[1 + 2 * i], numbers[2 + 2 * i]);
        } else {
            if (numbers.size() != 4)
                continue;
            shape.Points << QPoint(numbers[0], numbers[1]) << QPoint(numbers[2], numbers[3]);
        }
        m_shapes.append(shape);
    }
    return true;
}

bool TAnnotations::Save(const QString &fileName) const
{
    // QSaveFile replaces the old file only in commit, so a failed save leaves the earlier
    // annotations on the disk.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "KVANT 1\n";
    for (const TAnnotation &s : m_shapes) {
        out << kWords[int(s.Kind)];
        if (boxed(s.Kind)) {
            out << ' ' << s.Box.x() << ' ' << s.Box.y() << ' ' << s.Box.width() << ' ' << s.Box.height();
            // The encoding turns spaces and line breaks into %XX, which keeps the note on one line
            // and its text in one part for Load.
            if (s.Kind == TAnnotationKind::Note)
                out << ' ' << QString::fromLatin1(QUrl::toPercentEncoding(s.Text));
        } else {
            if (s.Kind == TAnnotationKind::Freehand)
                out << ' ' << s.Points.size();
            for (const QPoint &at : s.Points)
                out << ' ' << at.x() << ' ' << at.y();
        }
        out << '\n';
    }
    // The stream buffers its text, which has to reach the file before commit closes it.
    out.flush();
    return file.commit();
}

bool TAnnotations::MouseMon(int message, QPoint point)
{
    switch (message) {
    case kLeftDown:
        m_drawing = true;
        m_current = TAnnotation();
        m_current.Kind = m_tool;
        if (boxed(m_tool)) {
            m_current.Box = QRect(point, point);
            m_current.Text = m_tool == TAnnotationKind::Note ? m_noteText : QString();
        } else {
            // Two equal points from the start let a move of a line or pointer overwrite Points[1].
            m_current.Points << point << point;
        }
        return true;
    case kMouseMove:
        if (!m_drawing)
            return false;
        // Dragging up or left leaves the corners reversed; they are put in order on release and
        // when painting.
        if (boxed(m_current.Kind))
            m_current.Box.setBottomRight(point);
        else if (m_current.Kind == TAnnotationKind::Freehand)
            m_current.Points << point;
        else
            m_current.Points[1] = point;
        return true;
    case kLeftUp: {
        if (!m_drawing)
            return false;
        // The release point counts as a last move. This has to run while m_drawing is still true,
        // or the move would be ignored.
        MouseMon(kMouseMove, point);
        m_drawing = false;
        TAnnotation done = m_current;
        done.Box = done.Box.normalized();
        // Even when the shape is dropped the answer is true, since the one on show disappears.
        if (worthKeeping(done))
            m_shapes.append(done);
        m_current = TAnnotation();
        return true;
    }
    default:
        return false;
    }
}

bool TAnnotations::MenuMsg(int command)
{
    switch (command) {
    case cmRectangle:
    case cmEllipse:
    case cmHilite:
    case cmLine:
    case cmPointer:
    case cmFreehand:
    case cmNote:
        // The commands start at 1 and the kinds at 0: cmLine is 4, which gives 3, Line.
        m_tool = TAnnotationKind(command - cmRectangle);
        // A half-drawn shape of the former tool is dropped; false is returned because the stored
        // list is unchanged.
        RubberBandOFF();
        return false;
    case cmRemoveLast:
        if (m_shapes.isEmpty())
            return false;
        m_shapes.removeLast();
        return true;
    case cmClearAll:
        if (m_shapes.isEmpty())
            return false;
        m_shapes.clear();
        return true;
    default:
        return false;
    }
}

void TAnnotations::RubberBandOFF()
{
    m_current = TAnnotation();
    m_drawing = false;
}

void TAnnotations::Draw(QPainter &p, const TAnnotation &shape)
{
    p.save();
    // A pen of width 0 is cosmetic: it stays one pixel wide however the painter is scaled.
    p.setPen(QPen(Qt::red, 0));
    p.setBrush(Qt::NoBrush);
    // Add and Load take boxes as they come, so the corners are put in order here too.
    const QRect box = shape.Box.normalized();
    switch (shape.Kind) {
    case TAnnotationKind::Rectangle:
        p.drawRect(box);
        break;
    case TAnnotationKind::Ellipse:
        p.drawEllipse(box);
        break;
    case TAnnotationKind::Hilite:
        p.fillRect(box, QColor(255, 255, 0, 96));
        break;
    case TAnnotationKind::Line:
        // value() gives (0,0) for a missing point instead of reading past the end.
        p.drawLine(shape.Points.value(0), shape.Points.value(1));
        break;
    case TAnnotationKind::Pointer: {
        const QPointF from = shape.Points.value(0), to = shape.Points.value(1);
        p.drawLine(from, to);
        // The arrow head at the end, 8 pixels long, its sides 25 degrees off the line.
        const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
        // 0.436 radians is about 25 degrees. For a line running right the angle is 0, and the
        // sides end about 7.25 back from the tip and 3.4 above and below it.
        for (double side : {-0.436, 0.436})
            p.drawLine(to, to - QPointF(8 * std::cos(angle + side), 8 * std::sin(angle + side)));
        break;
    }
    case TAnnotationKind::Freehand:
        p.drawPolyline(shape.Points);
        break;
    case TAnnotationKind::Note:
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(QColor(255, 255, 192));
        p.drawRect(box);
        p.drawText(box.adjusted(2, 1, -2, -1), Qt::TextWordWrap, shape.Text);
        break;
    }
    p.restore();
}

void TAnnotations::DrawAnnotation(QPainter &p) const
{
    for (const TAnnotation &shape : m_shapes)
        Draw(p, shape);
    if (m_drawing) {
        // A copy is put in order, so the drag keeps its own corners for the next move.
        TAnnotation shown = m_current;
        shown.Box = shown.Box.normalized();
        Draw(p, shown);
    }
}
