#pragma once
// Drag and drop with other programs and between our own panels, over Qt's drag and drop (XDND on
// X11). The drop side decides the effect from the keys held and the effects the source allows,
// reads the offered formats and hands dropped text to its host; dropped local files go to the file
// commands. The drag side offers a text under text/plain (and any of our private types) and
// reports what the target did.

#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The effects, with the bit values drag and drop has always used: copy 1, move 2, link 4.
using TDropEffects = Qt::DropActions;

class TDropAppInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Move when allowed, else copy, else link, else none; Shift+Ctrl asks for link, Shift for move,
    // Ctrl for copy. An effect asked for but not allowed gives none when strict, the default when not.
    static Qt::DropAction GetDropEffect(Qt::KeyboardModifiers keys, TDropEffects allowed, bool strict);
};

class TMainDropInterface : public TDropAppInterface {
    Q_OBJECT
public:
    static constexpr int MaxFormats = 19;

    struct TFormatEntry {
        QString Format;
        QByteArray Data;
    };

    explicit TMainDropInterface(QObject *owner);

    // Starts serving the widget: its drag events come here first.
    void CreateDropTarget(QWidget *control);
    // Dropped text with the drop point (global coordinates); dropped local files.
    std::function<void(const QPoint &, const QString &)> DropTextAtPoint;
    std::function<void(const QStringList &)> DropFiles;

    // The formats of a drop: the first nineteen offered, each with its data.
    void ReadFormats(const QMimeData *data);
    const QList<TFormatEntry> &Formats() const { return m_formats; }
    // The text of the drop: the text/plain entry read, else the first entry read (empty without one).
    QString ChosenText() const;
    // What the drop reports back to the source: copy when move was allowed, else what was allowed.
    static Qt::DropAction DropResult(TDropEffects allowed);

    // The drag events of the served widgets (also called by filters that pass some events on).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<TFormatEntry> m_formats;
};

// A text drag source. It offers `Text` as text/plain, and any further format added, through a real
// drag, and reports the outcome.
class TDropTextSource : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFormats = 20;
    enum TDragResult { drCopied = 0, drMoved = 1, drLinked = 2, drCancelled = 3, drOutOfMemory = 4, drFailed = 5 };

    explicit TDropTextSource(QObject *parent = nullptr);

    QString Text;
    TDropEffects Dragtypes = Qt::CopyAction;
    // Asked when the mouse is released over a target; clearing ContinueDrop cancels the drop.
    std::function<void(Qt::DropAction dragType, bool &continueDrop)> OnDrop;

    // Adds a format (MIME type) with its data; ignored once twenty are listed.
    void AddFormat(const QString &format, const QByteArray &data = QByteArray());
    QStringList FormatList() const;
    // The data a target gets: text/plain answers Text.
    QMimeData *MakeMimeData() const;
    // Runs the drag from the widget; the result is one of TDragResult.
    int ExecuteDrag(QWidget *source);
    // The outcome of a drag as a result code: the effect the target took against the allowed ones.
    static int MapResult(Qt::DropAction taken, TDropEffects allowed);
    // Puts Text on the clipboard; false when it is empty.
    bool PutOnClipboard() const;

private:
    QList<QPair<QString, QByteArray>> m_formats;
};
