#pragma once
// TWait: a small control that counts seconds down and shows the remaining count as a bar and a
// number. A socket's synchronous operations run it modally while they wait (net/waitcontrol.h);
// during that wait mouse clicks and key presses anywhere in the application are refused with a beep,
// while timers, painting and socket events go on.

#include "net/waitcontrol.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QTimer;

class TCustomWait : public QWidget, public IWaitControl {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TCustomWait *sender)>;
    using TWaitEvent = std::function<void(TCustomWait *sender, int count)>;

    explicit TCustomWait(QWidget *parent = nullptr);
    ~TCustomWait() override;

    QObject *WaitObject() override { return this; }
    void Start() override;
    void Stop() override;
    void StartModal() override;
    void SetWaitVisible(bool visible) override { setVisible(visible); }
    virtual void ResetCaption();

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption) override;
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int value) { m_modalResult = value; }
    quint16 Interval() const;
    void SetInterval(quint16 ms);
    bool Running() const override;
    int StartCount() const { return m_startCount; }
    // Width of the bar that the next paint draws.
    int BarWidth() const;

    TWaitEvent OnWait;
    TNotifyEvent OnWaiting;
    TNotifyEvent OnWaitStart;
    TNotifyEvent OnWaitStop;
    TNotifyEvent OnTimeout;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Tick();

    QString m_caption = QStringLiteral("60");
    int m_startCount = 60;
    int m_modalResult = 0;
    QTimer *m_timer = nullptr;
    QFont m_font;
};

class TWait : public TCustomWait {
    Q_OBJECT
public:
    using TCustomWait::TCustomWait;
};
