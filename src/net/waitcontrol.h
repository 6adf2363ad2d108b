#pragma once
// What a socket's synchronous operations (Wait, ReadLine, Flush) need of the countdown control they
// run while they wait. The control is a widget of the window layer (ui/widgets/countdown.h); the
// socket knows it only through this interface and forgets it once the control is destroyed.

#include <QObject>
#include <QPointer>
#include <QString>

class IWaitControl {
public:
    virtual ~IWaitControl() = default;
    // The object whose destruction ends the control: the control itself.
    virtual QObject *WaitObject() = 0;
    virtual void SetCaption(const QString &caption) = 0;
    // Counts down from the caption's number (15 when it has none).
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Counts down and returns when the count ends or Stop is called.
    virtual void StartModal() = 0;
    virtual bool Running() const = 0;
    // Shows the control while a socket waits with it, and hides it afterwards.
    virtual void SetWaitVisible(bool visible) = 0;
};

// A wait control held without owning it: null once the control is destroyed.
class TWaitControlRef {
public:
    TWaitControlRef() = default;
    TWaitControlRef(IWaitControl *control) : m_object(control ? control->WaitObject() : nullptr), m_control(control) {}

    IWaitControl *get() const { return m_object ? m_control : nullptr; }
    IWaitControl *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<QObject> m_object;
    IWaitControl *m_control = nullptr;
};

// Leading blanks skipped, then decimal digits up to the first other character; no digits give 0.
int ParseLeadingInt(const QString &text);
