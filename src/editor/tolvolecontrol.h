#pragma once
// TTolvOleControl: the host of an editing control inside a form. It gives the form the first look at
// every key meant for the control (OnPreTranslateMessage, which can eat the key before the control
// and before any menu shortcut sees it), and reads and writes the control's properties by dispatch
// id, which later code uses to drive the control's properties from tables.

#include <QAbstractScrollArea>
#include <QEvent>
#include <QString>
#include <QVariant>

#include <functional>

#include "platform/exception.h"

// Raised for a dispatch id the control does not have, or a value it cannot take.
class EOleError : public Exception {
public:
    using Exception::Exception;
};

// One key message as the pre-filter sees it. Type is QEvent::ShortcutOverride or QEvent::KeyPress;
// a handler may change Key, Modifiers and Text, and the control then receives the changed key.
struct TKeyMessage {
    QEvent::Type Type = QEvent::KeyPress;
    int Key = 0;
    Qt::KeyboardModifiers Modifiers;
    QString Text;
    bool AutoRepeat = false;
};

class TTolvOleControl : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TTolvOleControl(QWidget *parent = nullptr);

    // Sees each key press once, before shortcuts and before the control. Handled = true eats it.
    // Keys are offered only while the control is shown (active in place).
    std::function<void(TKeyMessage &message, bool &handled)> OnPreTranslateMessage;

    // Property access by dispatch id. Throws EOleError for an unknown id or a wrong value.
    virtual QVariant GetProperty(int dispId) const = 0;
    virtual void SetProperty(int dispId, const QVariant &value) = 0;

protected:
    bool event(QEvent *event) override;
    // The key as the pre-filter left it reaches the control here.
    virtual void controlKeyPress(QKeyEvent *event) = 0;
    // Keys the control handles itself, which window shortcuts must not take from it (typing,
    // editing and caret keys without Ctrl or Alt).
    virtual bool controlWantsKey(const QKeyEvent *event) const { return false; }
    // Runs an event handler of the owner; an exception it throws never reaches the control.
    static void fire(const std::function<void()> &call);

private:
    // The decision taken at ShortcutOverride, applied to the key press that follows it.
    struct Pending {
        bool valid = false;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        bool handled = false;
        TKeyMessage message;
    } m_pending;
};
