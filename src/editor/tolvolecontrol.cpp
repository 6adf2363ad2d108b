/*
 * Routes key events so that the owner's filter normally decides once per press, although Qt
 * delivers a press as two events. The ShortcutOverride event asks the filter and stores its answer
 * in m_pending. The KeyPress that follows takes that answer, then eats the key or passes it,
 * possibly changed, to controlKeyPress. Other event types go straight to the base class.
 */
#include "editor/tolvolecontrol.h"

#include <QKeyEvent>
#include <QDebug>

TTolvOleControl::TTolvOleControl(QWidget *parent) : QAbstractScrollArea(parent) {}

void TTolvOleControl::fire(const std::function<void()> &call)
{
    if (!call)
        return;
    try {
        call();
    } catch (const std::exception &e) {
        qWarning("editor event handler failed: %s", e.what());
    }
}

bool TTolvOleControl::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return QAbstractScrollArea::event(event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool active = isVisible() && isEnabled();

    if (type == QEvent::ShortcutOverride) {
        // An answer left from an earlier key whose press never arrived must not be applied to this
        // one.
        m_pending = {};
        if (!active)
            return QAbstractScrollArea::event(event);
        if (!OnPreTranslateMessage) {
            if (controlWantsKey(key)) {
                event->accept();
                return true;
            }
            return QAbstractScrollArea::event(event);
        }
        TKeyMessage message{type, key->key(), key->modifiers(), key->text(), key->isAutoRepeat()};
        bool handled = false;
        // Both arguments are captured by reference, so what the handler set before throwing still
        // counts.
        fire([&] { OnPreTranslateMessage(message, handled); });
        m_pending.valid = true;
        m_pending.key = key->key();
        m_pending.modifiers = key->modifiers();
        m_pending.handled = handled;
        m_pending.message = message;
        if (handled || controlWantsKey(key)) {
            // Accepting the override keeps menu and window shortcuts from taking the key; the key
            // press that follows is then eaten, or given to the control, below.
            event->accept();
            return true;
        }
        return QAbstractScrollArea::event(event);
    }

    // KeyPress.
    TKeyMessage message{type, key->key(), key->modifiers(), key->text(), key->isAutoRepeat()};
    bool handled = false;
    // The comparison uses the event's own key and modifiers, not those the handler may have
    // changed. A press with no matching override is offered to the filter here instead, if the
    // control is active.
    if (m_pending.valid && m_pending.key == key->key() && m_pending.modifiers == key->modifiers()) {
        handled = m_pending.handled;
        message = m_pending.message;
        message.Type = QEvent::KeyPress;
    } else if (active && OnPreTranslateMessage) {
        fire([&] { OnPreTranslateMessage(message, handled); });
    }
    m_pending = {};
    if (handled) {
        event->accept();
        return true;
    }
    if (message.Key != key->key() || message.Modifiers != key->modifiers() || message.Text != key->text()) {
        QKeyEvent changed(QEvent::KeyPress, message.Key, message.Modifiers, message.Text, message.AutoRepeat);
        controlKeyPress(&changed);
        event->setAccepted(changed.isAccepted()); // an ignored key goes on to the parent
    } else {
        controlKeyPress(key);
    }
    return true;
}
