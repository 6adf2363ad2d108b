/*
 * Counts the leading number of the caption down on a timer and draws it over a shrinking bar. The
 * caption text itself is the counter: Start remembers its number, Tick rewrites it, and both a
 * timeout and Stop put the start number back. StartModal runs the same countdown in a nested event
 * loop that swallows clicks and keys; m_modalResult is then 1 after Stop and 2 after a timeout.
 */
#include "ui/widgets/countdown.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

TCustomWait::TCustomWait(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TCustomWait::Tick);
    // The face is asked for by its old name; the style hint finds a fixed-pitch face when it is absent.
    m_font = QFont(QStringLiteral("Courrier"), 8);
    m_font.setStyleHint(QFont::Monospace);
    m_font.setFixedPitch(true);
    resize(192, 32);
}

TCustomWait::~TCustomWait() { qApp->removeEventFilter(this); }

void TCustomWait::SetCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

quint16 TCustomWait::Interval() const { return static_cast<quint16>(m_timer->interval()); }

void TCustomWait::SetInterval(quint16 ms) { m_timer->setInterval(ms); }

bool TCustomWait::Running() const { return m_timer->isActive(); }

void TCustomWait::Start()
{
    m_startCount = ParseLeadingInt(m_caption);
    if (m_startCount == 0) {
        m_startCount = 15;
        SetCaption(QStringLiteral("15"));
    }
    m_timer->start();
    if (OnWaitStart)
        OnWaitStart(this);
}

// Starting from 3, OnWait receives 2, 1 and 0, each before the caption changes. At 0 the timer is
// stopped and the caption is back at 3 before OnTimeout runs.
void TCustomWait::Tick()
{
    const int n = ParseLeadingInt(m_caption) - 1;
    if (OnWait)
        OnWait(this, n);
    if (n > 0) {
        SetCaption(QString::number(n));
    } else {
        m_timer->stop();
        m_modalResult = 2;
        SetCaption(QString::number(m_startCount));
        if (OnTimeout)
            OnTimeout(this);
    }
    update();
}

void TCustomWait::Stop()
{
    m_modalResult = 1;
    m_timer->stop();
    SetCaption(QString::number(m_startCount));
    if (OnWaitStop)
        OnWaitStop(this);
}

void TCustomWait::ResetCaption() { SetCaption(QString::number(m_startCount)); }

bool TCustomWait::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // The shortcut override comes ahead of the key press for the same key, so a beep for both
        // would sound twice.
        if (event->type() != QEvent::ShortcutOverride)
            QApplication::beep();
        event->accept();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void TCustomWait::StartModal()
{
    // A callback or an event may delete the widget during the loop; the pointer then turns null
    // and ends it.
    QPointer<TCustomWait> self(this);
    qApp->installEventFilter(this);
    m_modalResult = 0;
    Start();
    // Each pass waits for the next event (a tick, a socket event, the stop) instead of spinning.
    while (self && m_timer->isActive()) {
        if (OnWaiting)
            OnWaiting(this);
        if (!self)
            return;
        // OnWaiting may have stopped the countdown. Without this check the wait below would block
        // until some unrelated event came.
        if (!m_timer->isActive())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (self)
        qApp->removeEventFilter(this);
}

int TCustomWait::BarWidth() const
{
    // At the default width of 192, 10 left of 15 gives 10 * 185 / 15 = 123 pixels. The 64-bit
    // product keeps large counts from overflowing.
    const int remaining = ParseLeadingInt(m_caption);
    return m_startCount > 0 ? static_cast<int>(qint64(remaining) * (width() - 7) / m_startCount) : 0;
}

void TCustomWait::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int barWidth = BarWidth();
    if (barWidth > 0)
        p.fillRect(QRect(QPoint(3, 3), QPoint(3 + barWidth - 1, height() - 4 - 1)), palette().color(QPalette::Highlight));
    p.setFont(m_font);
    p.setPen(Qt::black);
    const QFontMetrics fm(m_font);
    p.drawText(QPoint(4, height() / 2 - 8 + fm.ascent()), m_caption);
}
