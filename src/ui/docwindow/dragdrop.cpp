/*
 * Serves both ends of a drag. For registered widgets an event filter answers enter and move events
 * with the effect on offer, and a drop goes either to the file callback or, once its formats are
 * read, to the text callback. The formats read stay in the object until the next text drop
 * replaces them. On the sending side, the mime data is built as the drag starts, the drag runs to
 * its end, and the action the target took is turned into a result code.
 */
#include "ui/docwindow/dragdrop.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

Qt::DropAction TDropAppInterface::GetDropEffect(Qt::KeyboardModifiers keys, TDropEffects allowed, bool strict)
{
    // The order move, copy, link decides what a drag without keys gives. With copy and link
    // allowed and Shift held, move is wanted but missing: strict gives none, otherwise the result
    // is copy.
    const Qt::DropAction fallback = allowed & Qt::MoveAction   ? Qt::MoveAction
                                    : allowed & Qt::CopyAction ? Qt::CopyAction
                                    : allowed & Qt::LinkAction ? Qt::LinkAction
                                                               : Qt::IgnoreAction;
    const bool shift = keys & Qt::ShiftModifier;
    const bool ctrl = keys & Qt::ControlModifier;
    if (!shift && !ctrl)
        return fallback;
    const Qt::DropAction wanted = shift && ctrl ? Qt::LinkAction : shift ? Qt::MoveAction : Qt::CopyAction;
    if (allowed & wanted)
        return wanted;
    return strict ? Qt::IgnoreAction : fallback;
}

TMainDropInterface::TMainDropInterface(QObject *owner) : TDropAppInterface(owner)
{
    setObjectName(u"MainDropInterface"_s);
}

void TMainDropInterface::CreateDropTarget(QWidget *control)
{
    if (!control)
        return;
    control->setAcceptDrops(true);
    // The filter sees the widget's drag events only if the widget accepts drops, so both calls are
    // needed.
    control->installEventFilter(this);
}

void TMainDropInterface::ReadFormats(const QMimeData *data)
{
    // Cleared before the null check, so that missing data leaves an empty list and not the formats
    // of an earlier drop.
    m_formats.clear();
    if (!data)
        return;
    for (const QString &format : data->formats()) {
        if (m_formats.size() >= MaxFormats)
            break;
        m_formats.append({format, data->data(format)});
    }
}

QString TMainDropInterface::ChosenText() const
{
    for (const TFormatEntry &entry : m_formats) {
        // The semicolon lets in a type with parameters, such as text/plain;charset=utf-8, but not
        // another type that merely begins with the same letters.
        if (entry.Format == u"text/plain"_s || entry.Format.startsWith(u"text/plain;"_s))
            return QString::fromUtf8(entry.Data);
    }
    return m_formats.isEmpty() ? QString() : QString::fromUtf8(m_formats.first().Data);
}

Qt::DropAction TMainDropInterface::DropResult(TDropEffects allowed)
{
    // Answering copy to an offered move keeps a source that deletes its text after a move from
    // doing so.
    if (allowed & Qt::MoveAction)
        return Qt::CopyAction;
    if (allowed & Qt::CopyAction)
        return Qt::CopyAction;
    return allowed & Qt::LinkAction ? Qt::LinkAction : Qt::IgnoreAction;
}

bool TMainDropInterface::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const Qt::DropAction effect = GetDropEffect(drag->modifiers(), drag->possibleActions(), true);
        const bool files = DropFiles && drag->mimeData()->hasUrls();
        if (effect == Qt::IgnoreAction && !files) {
            // Returning true after ignoring keeps the widget's own drag handling from accepting
            // what was refused here.
            drag->ignore();
            return true;
        }
        // Files are only ever copied in: a file manager must never take a move as leave to delete.
        drag->setDropAction(files || effect == Qt::IgnoreAction ? Qt::CopyAction : effect);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *data = drop->mimeData();
        QStringList files;
        if (data->hasUrls()) {
            for (const QUrl &url : data->urls()) {
                // A web address also counts as a URL, but it is left out here; a drop of nothing
                // else then goes the text way.
                if (url.isLocalFile())
                    files << url.toLocalFile();
            }
        }
        drop->setDropAction(files.isEmpty() ? DropResult(drop->possibleActions()) : Qt::CopyAction);
        drop->accept();
        if (!files.isEmpty() && DropFiles) {
            DropFiles(files);
        } else {
            ReadFormats(data);
            auto *widget = qobject_cast<QWidget *>(watched);
            // The drop position is relative to the watched widget, while the callback expects
            // global coordinates.
            const QPoint global = widget ? widget->mapToGlobal(drop->position().toPoint()) : QPoint();
            if (DropTextAtPoint)
                DropTextAtPoint(global, ChosenText());
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

TDropTextSource::TDropTextSource(QObject *parent) : QObject(parent)
{
    setObjectName(u"DropTextSource"_s);
    // Takes the first of the twenty places. No data is stored with it, because MakeMimeData reads
    // Text at that moment, so Text may change until the drag starts.
    AddFormat(u"text/plain"_s);
}

void TDropTextSource::AddFormat(const QString &format, const QByteArray &data)
{
    if (m_formats.size() >= MaxFormats)
        return;
    m_formats.append({format, data});
}

QStringList TDropTextSource::FormatList() const
{
    QStringList list;
    for (const auto &format : m_formats)
        list << format.first;
    return list;
}

QMimeData *TDropTextSource::MakeMimeData() const
{
    auto *mime = new QMimeData;
    for (const auto &[format, data] : m_formats) {
        if (format == u"text/plain"_s)
            mime->setText(Text);
        else
            mime->setData(format, data);
    }
    return mime;
}

int TDropTextSource::MapResult(Qt::DropAction taken, TDropEffects allowed)
{
    // An action outside the allowed set counts as cancelled: with only copy allowed, a reported
    // move gives drCancelled, not drMoved.
    if (taken == Qt::IgnoreAction || !(allowed & taken))
        return drCancelled;
    if (taken == Qt::CopyAction)
        return drCopied;
    if (taken == Qt::MoveAction)
        return drMoved;
    return drLinked;
}

int TDropTextSource::ExecuteDrag(QWidget *source)
{
    if (!Dragtypes)
        return drCancelled;
    auto *drag = new QDrag(source ? static_cast<QObject *>(source) : this);
    // The drag takes ownership of the mime data, so nothing is deleted here.
    drag->setMimeData(MakeMimeData());
    // Copy comes before move here, unlike in GetDropEffect: with both allowed, the drag proposes
    // copy.
    Qt::DropAction first = Dragtypes & Qt::CopyAction   ? Qt::CopyAction
                           : Dragtypes & Qt::MoveAction ? Qt::MoveAction
                                                        : Qt::LinkAction;
    const Qt::DropAction taken = drag->exec(Dragtypes, first);
    if (taken != Qt::IgnoreAction && OnDrop) {
        // The drop has happened by now with Qt; a veto turns it into a cancel for the caller, which
        // then keeps its text where it was.
        bool go = true;
        OnDrop(first, go);
        if (!go)
            return drCancelled;
    }
    return MapResult(taken, Dragtypes);
}

bool TDropTextSource::PutOnClipboard() const
{
    // An empty Text leaves the clipboard's present content alone.
    if (Text.isEmpty())
        return false;
    QApplication::clipboard()->setText(Text);
    return true;
}
