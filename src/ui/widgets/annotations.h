#pragma once
// The annotations an image control draws over its picture: rectangles, ellipses, highlighter
// boxes, lines, pointers (lines with an arrow head), freehand strokes and notes (a box with text).
// The control hands it the mouse while annotating (numbered as window messages), the commands of
// its annotation menu, and a painter set to picture coordinates; the annotations of a picture are
// kept in a small text file beside it.
//
// File: the line "KVANT 1", then one line per annotation in picture pixels:
//   rect|ellipse|hilite L T W H      line|pointer X1 Y1 X2 Y2      freehand N X1 Y1 ... XN YN
//   note L T W H TEXT (TEXT percent-encoded)
// Lines of another kind are skipped.

#include <QList>
#include <QPolygon>
#include <QRect>
#include <QString>

class QPainter;

enum class TAnnotationKind { Rectangle, Ellipse, Hilite, Line, Pointer, Freehand, Note };

struct TAnnotation {
    TAnnotationKind Kind = TAnnotationKind::Rectangle;
    QRect Box;       // rectangles, ellipses, highlighter boxes and notes
    QPolygon Points; // lines and pointers (two points) and freehand strokes
    QString Text;    // notes
    bool operator==(const TAnnotation &other) const = default;
};

class TAnnotations {
public:
    // The commands of the annotation menu (MenuMsg): a tool for the next shapes, or an action.
    enum TCommand {
        cmRectangle = 1, cmEllipse, cmHilite, cmLine, cmPointer, cmFreehand, cmNote, cmRemoveLast, cmClearAll
    };
    // Window messages the mouse input is numbered by.
    static constexpr int kMouseMove = 512, kLeftDown = 513, kLeftUp = 514, kRightDown = 516, kRightUp = 517;

    void Clear();
    bool IsAnnotation() const { return !m_shapes.isEmpty(); }
    bool Load(const QString &fileName);
    bool Save(const QString &fileName) const;
    const QList<TAnnotation> &Shapes() const { return m_shapes; }
    void Add(const TAnnotation &shape) { m_shapes.append(shape); }

    TAnnotationKind Tool() const { return m_tool; }
    // The text the next note gets.
    QString NoteText() const { return m_noteText; }
    void SetNoteText(const QString &text) { m_noteText = text; }

    // Mouse input while annotating (picture coordinates): a left press starts a shape of the tool,
    // moves size it (or add to a freehand stroke) and the release adds it. True when something
    // changed.
    bool MouseMon(int message, QPoint point);
    // A command of the annotation menu; true when the annotations changed.
    bool MenuMsg(int command);
    // Drops the shape being drawn.
    void RubberBandOFF();
    // The shape being drawn, if any.
    bool Drawing() const { return m_drawing; }
    const TAnnotation &Current() const { return m_current; }

    // Paints every annotation and the one being drawn; the painter works in picture pixels.
    void DrawAnnotation(QPainter &p) const;
    static void Draw(QPainter &p, const TAnnotation &shape);

private:
    QList<TAnnotation> m_shapes;
    TAnnotation m_current;
    TAnnotationKind m_tool = TAnnotationKind::Rectangle;
    QString m_noteText = QStringLiteral("Note");
    bool m_drawing = false;
};

// The annotation file of a picture: the explicit name; else the image name up to the first dot of
// its file-name part, followed by ".ant"; else "default.ant".
QString AnnotationFileName(const QString &annoFileName, const QString &imageName);
