#include "ui/common/windowkeyboard.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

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

QWindow *ownerWindow(const QWindow *window)
{
    return window->transientParent() ? window->transientParent() : window->parent();
}

// True when the modal window blocks the window: not for the modal window itself, the windows it owns
// (a pop-up of its own) and, when it is modal to its own window only, the windows it is not kept above.
bool blockedByModal(QWindow *window, QWindow *modal)
{
    for (QWindow *w = window; w; w = ownerWindow(w))
        if (w == modal)
            return false;
    if (modal->modality() == Qt::ApplicationModal)
        return true;
    for (QWindow *w = ownerWindow(modal); w; w = ownerWindow(w))
        if (w == window)
            return true;
    return false;
}

// Keys typed while a modal window is on its way: after the command that opens it, before the window
// has the keyboard (X can give a window the keyboard only once it is mapped, and the program sees that
// only some time later). Those keys reach the window that had the keyboard, which the modal window
// blocks, and Qt drops them. They are held instead and typed into the modal window, in the order they
// came, once it has the keyboard; keys typed meanwhile wait behind them. Keys held for a window that
// goes without getting the keyboard, or that gets it only half a minute later, are dropped as before
// (a busy machine can take many seconds to show a large dialog: what was typed still goes there).
class TTypeAhead : public QObject, public QAbstractNativeEventFilter {
public:
    TTypeAhead(xcb_connection_t *connection, QObject *parent) : QObject(parent), m_connection(connection)
    {
        // A window of our own, never shown, that the note following typed keys back is sent to: it
        // is there whatever became of the window the keys went to.
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        m_noteWindow = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_noteWindow, screens.data->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        static const char name[] = "_KORVEX_TYPED_AHEAD";
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        m_note = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        xcb_flush(m_connection);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TTypeAhead::focusChanged);
        qApp->installNativeEventFilter(this);
        qApp->installEventFilter(this);
    }
    ~TTypeAhead() override
    {
        // At the program's end the connection may be gone already; the server drops the window
        // with it.
        if (QCoreApplication::closingDown())
            return;
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
        xcb_destroy_window(m_connection, m_noteWindow);
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (m_note == XCB_ATOM_NONE || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7f;
        const bool sent = event->response_type & 0x80;
        if (kind == XCB_CLIENT_MESSAGE) {
            const auto *note = static_cast<const xcb_client_message_event_t *>(message);
            if (note->type != m_note || note->window != m_noteWindow)
                return false;
            noteCame();
            return true;
        }
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
            return false;
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        if (m_typing) {
            // The held keys are on their way to the window: they pass, and keys typed since wait.
            if (sent)
                return false;
            m_held.push_back(*key);
            return true;
        }
        QWindow *modal = pendingModal();
        if (!modal)
            return false;
        // A key sent to a window the program no longer has (a pop-up that closed, whose keyboard grab
        // the key came under) is dropped as well when no window has the keyboard.
        if (QWindow *to = keyWindow(key->event); to && !blockedByModal(to, modal))
            return false;
        hold(*key, modal);
        return true;
    }

protected:
    // Keys that came while a pop-up had the keyboard are read from X before the pop-up handles the
    // first of them: when that one opens a modal window, the rest reach the pop-up, now closed, and
    // are lost. They are held here like those above.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !event->spontaneous() ||
            m_typing || !watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        QWindow *modal = pendingModal();
        if (!modal || (window->isVisible() && !blockedByModal(window, modal)))
            return false;
        const auto *typed = static_cast<const QKeyEvent *>(event);
        xcb_key_press_event_t key{};
        key.response_type = event->type() == QEvent::KeyPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        key.detail = xcb_keycode_t(typed->nativeScanCode());
        key.time = xcb_timestamp_t(typed->timestamp());
        key.state = uint16_t(typed->nativeModifiers());
        key.same_screen = 1;
        hold(key, modal);
        return true;
    }

private:
    // The modal window keys typed now are for, while it has not got the keyboard; none while a pop-up
    // is open: it takes every key, whichever window the key comes to.
    static QWindow *pendingModal()
    {
        QWindow *modal = QGuiApplication::modalWindow();
        if (!modal || !modal->isVisible() || QApplication::activePopupWidget())
            return nullptr;
        return modal;
    }

    void hold(const xcb_key_press_event_t &key, QWindow *modal)
    {
        if (m_held.empty() || m_for != modal) {
            m_held.clear();
            m_for = modal;
            m_since.start();
        }
        m_held.push_back(key);
        // Those that reach the program only after the window got the keyboard go there at once.
        if (QGuiApplication::focusWindow() == modal)
            typeHeld(modal);
    }

    // Where Qt sends a key: the window that it last saw get the keyboard, else the key's own.
    static QWindow *keyWindow(xcb_window_t window)
    {
        if (QWindow *focus = QGuiApplication::focusWindow())
            return focus;
        for (QWindow *w : QGuiApplication::allWindows())
            if (w->handle() && xcb_window_t(w->winId()) == window)
                return w;
        return nullptr;
    }

    void focusChanged(QWindow *window)
    {
        if (m_typing || m_held.empty())
            return;
        if (!m_for || !m_for->isVisible() || m_since.elapsed() > kHoldMs) {
            m_held.clear();
            return;
        }
        if (window == m_for)
            typeHeld(window);
    }

    // Sends the held keys to the window through the X server, and the note after them: until it
    // comes back, every key typed goes behind them.
    void typeHeld(QWindow *window)
    {
        m_typing = true;
        const xcb_window_t target = xcb_window_t(window->winId());
        for (xcb_key_press_event_t key : std::exchange(m_held, {})) {
            key.event = target;
            key.child = XCB_NONE;
            key.response_type &= 0x7f;
            const uint32_t mask = key.response_type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                                     : XCB_EVENT_MASK_KEY_RELEASE;
            xcb_send_event(m_connection, 0, target, mask, reinterpret_cast<const char *>(&key));
        }
        xcb_client_message_event_t note{};
        note.response_type = XCB_CLIENT_MESSAGE;
        note.format = 32;
        note.window = m_noteWindow;
        note.type = m_note;
        xcb_send_event(m_connection, 0, m_noteWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&note));
        xcb_flush(m_connection);
    }

    // The keys sent have been handled. Those typed since go where the keyboard is now (the modal
    // window, or the window below when one of the keys closed it).
    void noteCame()
    {
        m_typing = false;
        if (m_held.empty())
            return;
        QWindow *focus = QGuiApplication::focusWindow();
        if (focus && focus->handle())
            typeHeld(focus);
        else
            m_held.clear();
    }

    static constexpr qint64 kHoldMs = 30000;
    xcb_connection_t *m_connection;
    xcb_window_t m_noteWindow = XCB_WINDOW_NONE;
    xcb_atom_t m_note = xcb_atom_t(XCB_ATOM_NONE);
    std::vector<xcb_key_press_event_t> m_held;
    QPointer<QWindow> m_for;
    QElapsedTimer m_since;
    bool m_typing = false;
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
    if (const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
        new TTypeAhead(x11->connection(), g_keyboard);
}

void RemoveWindowKeyboard() { delete g_keyboard.data(); }

} // namespace kv::ui
