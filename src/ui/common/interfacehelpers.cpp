/*
 * Small helpers shared by windows and dialogs, mostly independent of each other: key handling,
 * enabling, centring, clipboard text, masked pictures, the busy cursor and popup positions. The
 * busy cursor functions work on the application's stack of override cursors: each start pushes one
 * and an end empties the whole stack, so busy sections don't nest.
 */
#include "ui/common/interfacehelpers.h"

#include "platform/dialogs.h"
#include "platform/programfolder.h"

#include <QAbstractItemView>
#include <QBitmap>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

QChar DigitKeyFilter(QChar key)
{
    // Character 8 is Backspace, which has to pass for editing to work; a null character stands for
    // a refused key.
    if ((key >= u'0' && key <= u'9') || key == QChar(8))
        return key;
    return QChar(0);
}

void EnableChildControls(QWidget *control, bool enabled)
{
    if (!control)
        return;
    // Only direct children are set. Deeper widgets follow their parent, except those disabled in
    // their own right, which stay disabled.
    const QList<QWidget *> children = control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        child->setEnabled(enabled);
    control->setEnabled(enabled);
}

bool ReturnBelongsToDialog(const QWidget *control, const QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // The keypad modifier is not in the list, so Enter on the number pad counts like Return.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier))
        return false;
    return qobject_cast<const QDialog *>(control->window()) != nullptr;
}

namespace {

// Hands Return on to the parents of the box (the dialog presses its default button) while the
// box's list is closed.
class ReturnToDialogFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // The cast holds because LetReturnReachTheDialog installs this filter on combo boxes only.
        auto *combo = static_cast<QComboBox *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        // While the list is open, Return belongs to it for choosing the entry.
        if (!ReturnBelongsToDialog(combo, key) || combo->view()->isVisible())
            return false;
        key->ignore(); // unanswered, the key goes on to the box's parents
        // Returning true keeps the box itself from handling the key.
        return true;
    }
};

} // namespace

void LetReturnReachTheDialog(QComboBox *combo)
{
    // The box is the filter's parent and frees it.
    combo->installEventFilter(new ReturnToDialogFilter(combo));
}

void CenterImageInParent(QWidget *picture)
{
    if (!picture || !picture->parentWidget())
        return;
    const QWidget *parent = picture->parentWidget();
    // A picture 101 wide in a parent 300 wide starts at 150 - 50 = 100; one wider than its parent
    // starts at 0 instead of a negative position.
    const int left = std::max(0, parent->width() / 2 - picture->width() / 2);
    const int top = std::max(0, parent->height() / 2 - picture->height() / 2);
    picture->setGeometry(left, top, picture->width(), picture->height());
}

bool ConfirmYesNo(const QString &question)
{
    return MessageDlg(question, mtConfirmation, mbYesNo) == idYes;
}

QString GetClipboardText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return QString();
    QString text = clipboard->text();
    // Text ends at the first null character: "ab", a null and "cd" give "ab".
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

bool DrawBitmapForColorDepth(const QString &lowColourPicture, const QString &highColourPicture, QPainter &painter)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the high-colour picture is used.
    const bool lowColour = screen && screen->depth() <= 8;
    QPixmap picture(kv::programFile(u"pictures/"_s + (lowColour ? lowColourPicture : highColourPicture) + u".png"_s));
    if (picture.isNull())
        return false;
    const QImage image = picture.toImage();
    // The bottom left pixel names the transparent colour, which is then masked out wherever it
    // occurs in the picture.
    const QColor transparent = image.pixelColor(0, image.height() - 1);
    picture.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent.rgba(), Qt::MaskInColor)));
    painter.drawPixmap(0, 0, picture);
    return true;
}

void SetHourglassCursor()
{
    QGuiApplication::setOverrideCursor(kv::busyCursorShape());
}

void BeginBusyCursor()
{
    SetHourglassCursor();
}

void RestoreDefaultCursor()
{
    // Removes every override cursor, including those set elsewhere in the program.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void EndBusyCursor()
{
    RestoreDefaultCursor();
}

QPoint SlotButtonPopupPoint(const QWidget *window, int slot)
{
    for (QWidget *button : window->findChildren<QWidget *>()) {
        const QVariant value = button->property("kvSlot");
        // A property that isn't set would convert to 0 and pass for slot 0, hence the isValid()
        // test.
        if (value.isValid() && value.toInt() == slot && button->isVisible())
            return button->mapToGlobal(button->rect().topRight());
    }
    // With no visible button for the slot, the mouse position serves instead.
    return QCursor::pos();
}
