#pragma once
// TCoolEyes: a small painted control for a panel of the status bar. It shows one of twelve displays,
// chosen from its own pop-up menu: the caret position the main window hands it, the date and time,
// memory and system figures, the pointer position, the program's running time, the time at UTC + 10
// hours, a pair of eyes that follow the pointer, comments, a figure from the hour and weekday, and a
// world population estimate. A text wider than the control scrolls from right to left. The chosen
// display is kept in the registry ("StatusBar" under the key the main window gives).
//
// The figures come from this system: memory and swap from /proc/meminfo, the kernel's name and
// release from uname, the owner from the account's full name, processor and count from
// /proc/cpuinfo and the scheduler.

#include <QDateTime>
#include <QPoint>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMenu;
class QTimer;

namespace coolEyes {

inline constexpr int DisplayCount = 12;
// The menu caption of a display.
QString DisplayCaption(int display);
// The display timer's interval in ms; 0 when the display has no timer.
int DisplayInterval(int display);
// "D Days, h Hours, m Min, s Seconds" from the whole seconds elapsed.
QString RunningTimeText(qint64 seconds);
// The time at UTC + 10 hours.
QDateTime TolvaneTime(const QDateTime &utc);
// The figure of display 10 for the weekday (1 Monday ... 7 Sunday), hour and minute, as single
// precision; and as shown: one significant digit, two decimals.
float TeamBAC(int weekday, int hour, int minute);
QString TeamBACText(float figure, QChar decimalPoint = u'.');
// The world population estimate at a local date and time.
qint64 WorldPopulation(const QDateTime &local);
// The memory text from the figures in kilobytes.
QString MemoryText(qint64 totalKb, qint64 availableKb, qint64 swapKb, qint64 swapFreeKb);
// The memory figures of this system (kilobytes); false when /proc/meminfo can not be read.
bool ReadMemoryFigures(qint64 *total, qint64 *available, qint64 *swap, qint64 *swapFree);
QString SystemText();
// Eyes: geometry and the pupil of one eye for a pointer position.
struct EyeGeometry {
    int E = 0, P = 0, r = 0;
    QPoint Left, Right;
};
EyeGeometry ComputeEyes(int width, int height);
QPoint PupilCentre(const QPoint &eye, const QPoint &pointer, int E, int P);
// The comment texts of display 9.
QStringList Comments();

} // namespace coolEyes

class TCoolEyes : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TCoolEyes *sender)>;

    explicit TCoolEyes(QWidget *parent = nullptr);
    ~TCoolEyes() override;

    QString CustomText() const { return m_customText; }
    void SetCustomText(const QString &text);
    QString StatusText() const { return m_statusText; }
    void SetStatusText(const QString &text);
    // The key below HKEY_CURRENT_USER that keeps the display: reads it.
    QString RegistryKey() const { return m_registryKey; }
    void SetRegistryKey(const QString &key);

    int Display() const { return m_display; }
    // Chooses a display, as its menu item does.
    void ChooseDisplay(int display);
    // When the form has loaded: starts the display.
    void Loaded() { RestartDisplay(); }
    QMenu *Menu() const { return m_menu; }
    QString ShownText() const { return m_text; }
    bool Scrolling() const;
    int ScrollPosition() const { return m_scrollX; }
    int Repaints() const { return m_repaints; }
    // The display timer's interval now (ms); 0 when it is off.
    int CurrentInterval() const;
    // One tick of each timer, as the timers run them.
    void DisplayTick();
    void ScrollTick();

    TNotifyEvent OnStatusChange;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void RestartDisplay();
    void ShowText(const QString &text);
    void SetShownText(const QString &text);
    QString ComputeText() const;
    void Tick();

    int m_display = 0;
    QString m_customText, m_statusText, m_registryKey, m_text;
    QMenu *m_menu = nullptr;
    QTimer *m_displayTimer = nullptr, *m_scrollTimer = nullptr;
    int m_scrollX = 0;
    QDateTime m_start;
    QPoint m_lastPointer{3000, 3000};
    coolEyes::EyeGeometry m_eyes;
    QPoint m_pupils[2];
    QStringList m_comments;
    int m_repaints = 0;
    int m_stillTicks = 0;
    QStaticText m_staticText;
    int m_textWidth = 0; // display timer ticks since the pointer last moved
};
