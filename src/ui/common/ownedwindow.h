#pragma once
// A window made for one run (a dialog, a box, a menu shown with exec) that belongs to its parent
// window, so that it is centred on the parent, stays above it and goes with it, and that is freed
// when the scope that made it ends.
//
// Such a window must never live on the stack: its parent frees its children, and a parent that goes
// while the window waits (a splash window on its timer, a document window whose last document an
// automation call closes, a panel that is rebuilt) would free it once, and the stack a second time.
// Made here on the heap, a window whose parent went is simply gone: exec() has answered Rejected (or
// no action, for a menu), and the holder reads as empty and frees nothing.

#include <QPointer>

#include <utility>

template <class Window>
class TOwnedWindow {
public:
    template <class... Args>
    explicit TOwnedWindow(Args &&...args) : m_window(new Window(std::forward<Args>(args)...))
    {
    }
    // Takes a window another function made (a menu built for the place clicked, say).
    static TOwnedWindow Adopt(Window *window) { return TOwnedWindow(Adopted{}, window); }
    ~TOwnedWindow() { delete m_window.data(); }
    TOwnedWindow(const TOwnedWindow &) = delete;
    TOwnedWindow &operator=(const TOwnedWindow &) = delete;

    Window *get() const { return m_window.data(); }
    Window *operator->() const { return m_window.data(); }
    Window &operator*() const { return *m_window; }
    // False once the window has gone with its parent.
    explicit operator bool() const { return !m_window.isNull(); }

private:
    struct Adopted {};
    TOwnedWindow(Adopted, Window *window) : m_window(window) {}

    QPointer<Window> m_window;
};
