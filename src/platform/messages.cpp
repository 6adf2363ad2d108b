/*
 * Carries numbered messages over Qt's event system: posting and sending both wrap the number and
 * arguments in a MessageEvent, which an event filter on the target unpacks for the handler. Only
 * SendMessage can return a result, since Qt deletes a posted event after delivery.
 */
#include "platform/messages.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

QEvent::Type MessageEvent::Type()
{
    // registerEventType() gives a new number on each call; the static keeps the one From()
    // compares with.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

unsigned RegisterWindowMessage(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, unsigned> numbers;
    QMutexLocker lock(&mutex);
    const QString key = name.toCaseFolded();
    if (const auto it = numbers.constFind(key); it != numbers.constEnd())
        return *it;
    // Names are never removed, so the size is the next free offset: 0xC000, then 0xC001.
    const unsigned number = 0xC000u + static_cast<unsigned>(numbers.size());
    numbers.insert(key, number);
    return number;
}

void PostMessage(QObject *target, unsigned msg, quintptr wParam, qintptr lParam)
{
    if (target)
        QCoreApplication::postEvent(target, new MessageEvent(msg, wParam, lParam));
}

qintptr SendMessage(QObject *target, unsigned msg, quintptr wParam, qintptr lParam)
{
    if (!target)
        return 0;
    MessageEvent event(msg, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
    return event.Result;
}

namespace {
class MessageFilter : public QObject {
public:
    MessageFilter(QObject *target, MessageHandler handler) : QObject(target), m_handler(std::move(handler))
    {
        // Qt asks the filter installed last first, so a later handler precedes earlier ones.
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        MessageEvent *m = MessageEvent::From(event);
        if (!m || watched != parent())
            return false;
        qintptr result = 0;
        if (m_handler(m->Msg, m->WParam, m->LParam, result)) {
            m->Result = result;
            m->Handled = true;
            return true;
        }
        // Unhandled, the message goes on to earlier filters and then the target's event().
        return false;
    }

private:
    MessageHandler m_handler;
};
} // namespace

void InstallMessageHandler(QObject *target, MessageHandler handler)
{
    if (target)
        new MessageFilter(target, std::move(handler));
}

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
