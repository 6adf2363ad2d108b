#pragma once
// Numbered messages between objects of the program, in place of window messages.
//
// A message is a number (WM_USER + n, or a number registered by name) with two arguments. It is
// posted (queued, delivered by the event loop) or sent (delivered at once, with a result) to a
// QObject. A receiver either overrides QObject::event() and looks for MessageEvent, or installs a
// handler function with InstallMessageHandler.

#include <QEvent>
#include <QObject>
#include <QString>

#include <functional>

inline constexpr unsigned WM_USER = 0x0400;

class MessageEvent : public QEvent {
public:
    MessageEvent(unsigned msg, quintptr wParam, qintptr lParam)
        : QEvent(Type()), Msg(msg), WParam(wParam), LParam(lParam) {}
    static QEvent::Type Type();
    static MessageEvent *From(QEvent *event)
    {
        return event && event->type() == Type() ? static_cast<MessageEvent *>(event) : nullptr;
    }

    unsigned Msg;
    quintptr WParam;
    qintptr LParam;
    qintptr Result = 0;
    bool Handled = false;
};

using MessageHandler = std::function<bool(unsigned msg, quintptr wParam, qintptr lParam, qintptr &result)>;

// The number registered for a name: the same name gives the same number for the whole run (names
// compare case-insensitively). Numbers start at 0xC000.
unsigned RegisterWindowMessage(const QString &name);

// Queues the message for target; it is delivered by the event loop, or dropped when target is
// destroyed first.
void PostMessage(QObject *target, unsigned msg, quintptr wParam = 0, qintptr lParam = 0);

// Delivers the message to target at once and returns the handler's result (0 when unhandled).
qintptr SendMessage(QObject *target, unsigned msg, quintptr wParam = 0, qintptr lParam = 0);

// Calls handler for every message that reaches target, until target is destroyed. A handler that
// answers true has handled the message (and set the result).
void InstallMessageHandler(QObject *target, MessageHandler handler);

// Delivers the events that are waiting, as the interface does between two steps of a long job.
void ProcessMessages();
