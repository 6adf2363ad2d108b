#include "ui/common/windowkeyboard.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// The window the keyboard goes back to when `window` goes: the one it is kept above, else the window
// of its parent widget.
QWindow *ownerOf(const QWidget *window)
{
    QWindow *handle = window->windowHandle();
    QWindow *owner = handle ? handle->transientParent() : nullptr;
    if (!owner && window->parentWidget())
        owner = window->parentWidget()->window()->windowHandle();
    if (!owner || owner == handle || !owner->isVisible() || (owner->windowStates() & Qt::WindowMinimized))
        return nullptr;
    return owner;
}

// True for a window that takes the keyboard when it shows.
bool takesKeyboardWhenShown(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    const Qt::WindowFlags flags = window->windowFlags();
    return !(flags & (Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)) &&
           !window->testAttribute(Qt::WA_ShowWithoutActivating) && !window->testAttribute(Qt::WA_DontShowOnScreen);
}

bool hasKeyboard(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return (handle && QGuiApplication::focusWindow() == handle) || QApplication::activeWindow() == window;
}

class TWindowKeyboard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Spontaneous ones are the window system's (a window minimised or given back): it decides.
        if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || event->spontaneous() ||
            !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            // A request the window manager may refuse (openbox does while the user works in another
            // program); there is no telling beforehand: the program has no keyboard of its own for a
            // moment whenever a menu closes.
            if (takesKeyboardWhenShown(widget))
                widget->activateWindow(); // granted once the window is mapped
        } else if (hasKeyboard(widget)) {
            // The window is unmapped already; the request follows that in order, and comes before
            // that of any window the same step shows next.
            if (QWindow *owner = ownerOf(widget))
                owner->requestActivate();
        }
        return false;
    }
};

QPointer<TWindowKeyboard> g_keyboard;

} // namespace

namespace kv::ui {

void InstallWindowKeyboard()
{
    if (g_keyboard || !qApp)
        return;
    g_keyboard = new TWindowKeyboard(qApp);
    qApp->installEventFilter(g_keyboard);
}

void RemoveWindowKeyboard() { delete g_keyboard.data(); }

} // namespace kv::ui
