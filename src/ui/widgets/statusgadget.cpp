/*
 * Works out and paints the content of a small status control; the display number, 0 to 11, selects
 * the branch in each step. RestartDisplay resets the shared state and starts the display timer,
 * whose ticks send a text from ComputeText to ShowText, or record the pointer and place the
 * pupils. ShowText turns on a second timer when the text does not fit, and ScrollTick then moves
 * it. Painting draws from what the ticks left in the members. SetRegistryKey belongs before
 * Loaded, because it picks the display without starting it.
 */
#include "ui/widgets/statusgadget.h"

#include "core/strutils.h"
#include "platform/exception.h"
#include "platform/registry.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace coolEyes {

QString DisplayCaption(int display)
{
    // The position here is the display number used by the menu, the registry value and the
    // switches.
    static const char *const kCaptions[DisplayCount] = {
        "Caret Position", "Date/Time", "Memory Information", "System Information", "Mouse Position",
        "Program Running Time", "Time at Tolvane Software", "Eyes", "Drug Eyes", "Random Comments",
        "Korvex Team BAC", "World Population",
    };
    return display >= 0 && display < DisplayCount ? QString::fromLatin1(kCaptions[display]) : QString();
}

int DisplayInterval(int display)
{
    // The zeros belong to displays 0 and 3, which RestartDisplay shows with the timer stopped;
    // pointer and eyes run at 50 ms.
    static const int kIntervals[DisplayCount] = {0, 1000, 5000, 0, 50, 1000, 1000, 50, 50, 20000, 60000, 1000};
    return display >= 0 && display < DisplayCount ? kIntervals[display] : 0;
}

QString RunningTimeText(qint64 s)
{
    // Whole days come off first: 93784 s leaves 1 day and 7384 s, which gives 2 hours, 3 minutes
    // and 4 seconds.
    const qint64 d = s / 86400;
    s %= 86400;
    return CountText(d, QStringLiteral("%1 Day, "), QStringLiteral("%1 Days, "))
           + CountText(s / 3600, QStringLiteral("%1 Hour, "), QStringLiteral("%1 Hours, "))
           + QStringLiteral("%1 Min, ").arg(s % 3600 / 60)
           + CountText(s % 60, QStringLiteral("%1 Second"), QStringLiteral("%1 Seconds"));
}

QDateTime TolvaneTime(const QDateTime &utc)
{
    // Added while the value is still UTC, so no daylight-saving step of this machine enters it.
    // 20:30 UTC becomes 06:30 on the next date and weekday.
    QDateTime t = utc.toUTC().addSecs(10 * 3600);
    t.setTimeSpec(Qt::LocalTime); // shown as a wall-clock time there
    return QDateTime(t.date(), t.time());
}

// Piecewise curve over the day, scaled by weekday: zero from 11:00 to 17:59, climbing until
// midnight, where each hour starts about where the last ended (0.059 at 18:59, 0.06 at 19:00).
// Friday 21:30 gives 0.11 + 30 / 6000 = 0.115 with factor 1.0.
float TeamBAC(int weekday, int h, int m)
{
    static const double kFactor[8] = {0, 0.3, 0.4, 0.5, 0.8, 1.0, 0.9, 0.9}; // 1 Monday ... 7 Sunday
    const double f = weekday >= 1 && weekday <= 7 ? kFactor[weekday] : 0;
    double v = 0;
    if (h <= 3)
        v = (0.14 - 0.02 * h) - m / 3000.0;
    else if (h <= 10)
        v = (0.07 - 0.01 * (h - 4)) - m / 6000.0;
    else if (h <= 17)
        v = 0;
    else if (h == 18)
        v = m * 0.001;
    else if (h == 19)
        v = 0.06 + m * 0.0005;
    else if (h == 20)
        v = 0.09 + m / 3000.0;
    else
        v = (0.11 + 0.01 * (h - 21)) + m / 6000.0;
    return float(f * v);
}

QString TeamBACText(float figure, QChar decimalPoint)
{
    double v = figure;
    if (v != 0) {
        // The decade of the leading digit; zero has none, hence the test above. 0.0675 gives e =
        // -2 and scale 0.01, 6.75 rounds to 7, and the text is 0.07.
        const double e = std::floor(std::log10(std::fabs(v)));
        const double scale = std::pow(10.0, e);
        v = std::round(v / scale) * scale; // one significant digit, halves away from zero
    }
    QString text = QString::number(v, 'f', 2);
    return text.replace(u'.', decimalPoint);
}

qint64 WorldPopulation(const QDateTime &local)
{
    const qint64 base = 5925770871LL;
    static const qint64 kGrowth[4] = {78001123, 77230943, 76753814, 76520745};
    const int y = local.date().year();
    // Keeps the index into kGrowth within 0 to 3; other years get the base alone.
    if (y < 1998 || y > 2001)
        return base;
    qint64 population = base;
    for (int year = 1998; year < y; ++year)
        population += kGrowth[year - 1998];
    // Growth per second in the current year, about 2.47 for 1998. Days and seconds are cut to
    // whole numbers separately: midnight at the start of 2 January 1998 adds 213701 to the base.
    const double q = double(kGrowth[y - 1998]) / (365.0 * 86400.0);
    const qint64 days = QDate(y, 1, 1).daysTo(local.date());
    const qint64 seconds = local.time().msecsSinceStartOfDay() / 1000;
    population += qint64(std::trunc(double(days) * 86400.0 * q)) + qint64(std::trunc(double(seconds) * q));
    return population;
}

QString MemoryText(qint64 total, qint64 available, qint64 swap, qint64 swapFree)
{
    return QStringLiteral("Total Physical Memory: %1Kb  Available Physical Memory: %2Kb  Page File Size: %3Kb  "
                          "Available Page File Size: %4Kb")
        .arg(total).arg(available).arg(swap).arg(swapFree);
}

// The outputs are zeroed only once the file is open, so on false they keep the caller's values; a
// figure without a line stays 0.
bool ReadMemoryFigures(qint64 *total, qint64 *available, qint64 *swap, qint64 *swapFree)
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *total = *available = *swap = *swapFree = 0;
    // Read in one go, because files in /proc report size 0 and a loop on atEnd would stop at once.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const qint64 kb = parts[1].toLongLong(); // the file gives kilobytes
        if (parts[0] == "MemTotal:")
            *total = kb;
        else if (parts[0] == "MemAvailable:")
            *available = kb;
        else if (parts[0] == "SwapTotal:")
            *swap = kb;
        else if (parts[0] == "SwapFree:")
            *swapFree = kb;
    }
    return true;
}

QString SystemText()
{
    utsname u{};
    QString os = QStringLiteral("Unknown"), version;
    if (uname(&u) == 0) {
        os = QString::fromLocal8Bit(u.sysname);
        // Major, minor and patch of the release, joined by the locale's decimal separator.
        QStringList numbers;
        const QString release = QString::fromLocal8Bit(u.release);
        QString current;
        // A non-digit closes the current number, and anything but a point ends the scan: 5.15.0-91
        // gives 5, 15 and 0. With 6.1 the last number is added after the loop.
        for (QChar c : release) {
            if (c.isDigit()) {
                current += c;
            } else {
                if (!current.isEmpty())
                    numbers << current;
                current.clear();
                if (c != u'.' || numbers.size() >= 3)
                    break;
            }
        }
        if (!current.isEmpty() && numbers.size() < 3)
            numbers << current;
        version = numbers.mid(0, 3).join(QLocale().decimalPoint());
    }
    QString owner = QStringLiteral("Unknown");
    // The full name is the first comma-separated field; the login name stands in when it is empty.
    // Copied at once, since a later getpwuid call may overwrite the record.
    if (const passwd *pw = getpwuid(getuid())) {
        QString gecos = QString::fromLocal8Bit(pw->pw_gecos).section(u',', 0, 0);
        owner = gecos.isEmpty() ? QString::fromLocal8Bit(pw->pw_name) : gecos;
    }
    QString processor;
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    if (cpu.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpu.readAll().split('\n'))
            if (line.startsWith("model name")) {
                processor = QString::fromLocal8Bit(line.mid(line.indexOf(':') + 1)).trimmed();
                break;
            }
    }
    if (processor.isEmpty())
        processor = QStringLiteral("Unknown");
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return QStringLiteral("Operating System: %1  Version: %2  Owner: %3  Company: Unknown  Processor Type: %4  "
                          "Number of Processors: %5  Screensaver Activate Delay: Unknown")
        .arg(os, version, owner, processor)
        .arg(cpus > 0 ? cpus : 1);
}

// The eyes are circles of diameter E that meet at the middle of the control, 2 pixels in from top
// and bottom. 70 x 25 gives E = 21, r = 10, P = 4 and centres (25, 12) and (45, 12).
EyeGeometry ComputeEyes(int width, int height)
{
    EyeGeometry g;
    g.E = height - 4;
    g.r = g.E / 2;
    g.P = g.E / 5;
    g.Left = QPoint(width / 2 - g.r, height / 2);
    g.Right = QPoint(width / 2 + g.r, height / 2);
    return g;
}

QPoint PupilCentre(const QPoint &eye, const QPoint &pointer, int E, int P)
{
    const double dx = pointer.x() - eye.x(), dy = pointer.y() - eye.y();
    const int d = int(std::nearbyint(std::sqrt(dx * dx + dy * dy)));
    // Zero needs its own test: P is 0 when E is below 5, and the division below would then divide
    // by zero.
    if (d < P || d == 0)
        return d == 0 ? eye : pointer; // on the eye's centre the pupil stays there
    // Lets the pupil's rim just reach the edge of the white. E = 21 and P = 4 give 6, so a pointer
    // 30 right and 40 down (d = 50) moves the pupil by 4 and 5.
    const double reach = (E - 1) / 2.0 - P;
    return {eye.x() + int(std::nearbyint(dx / d * reach)), eye.y() + int(std::nearbyint(dy / d * reach))};
}

QStringList Comments()
{
    return {
        QStringLiteral("Validate early, validate often."),
        QStringLiteral("A page without a title is a page nobody bookmarks."),
        QStringLiteral("Every image deserves an alt text."),
        QStringLiteral("Close your tags: the browser is not your mother."),
        QStringLiteral("Style sheets keep the markup lean."),
        QStringLiteral("Save before you preview; preview before you publish."),
        QStringLiteral("Tables are for data, not for layout."),
        QStringLiteral("Relative links travel well."),
        QStringLiteral("The best page loads before the coffee is cold."),
        QStringLiteral("Time for a break? The page will wait."),
    };
}

} // namespace coolEyes

using namespace coolEyes;

namespace {
// Pointer displays: the ticks without a movement after which the pointer is looked at less often,
// and that slower interval (ms).
constexpr int kStillTicksBeforeSlowing = 10;
constexpr int kStillInterval = 250;
} // namespace

// Starts nothing: the display runs after Loaded or ChooseDisplay. m_start, taken here, is the zero
// point of the running time.
TCoolEyes::TCoolEyes(QWidget *parent) : QWidget(parent), m_start(QDateTime::currentDateTime())
{
    resize(70, 25);
    setObjectName(QStringLiteral("CoolEyes"));
    setAccessibleName(QStringLiteral("Status display"));
    m_menu = new QMenu(this);
    // Added in display order, so an action's position is its display number; the loops that set
    // the check marks rely on this.
    for (int i = 0; i < DisplayCount; ++i) {
        QAction *a = m_menu->addAction(DisplayCaption(i));
        a->setCheckable(true);
        a->setChecked(i == 0);
        connect(a, &QAction::triggered, this, [this, i] { ChooseDisplay(i); });
    }
    m_displayTimer = new QTimer(this);
    m_displayTimer->setInterval(10);
    connect(m_displayTimer, &QTimer::timeout, this, &TCoolEyes::DisplayTick);
    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setInterval(50);
    connect(m_scrollTimer, &QTimer::timeout, this, &TCoolEyes::ScrollTick);
    m_comments = Comments();
}

TCoolEyes::~TCoolEyes()
{
    m_displayTimer->stop();
    if (m_registryKey.isEmpty())
        return;
    // An Exception leaving a destructor would end the program, so the registry object is created
    // inside the try too.
    try {
        TRegistry reg;
        if (reg.OpenKey(m_registryKey, true))
            reg.WriteInteger(QStringLiteral("Statusbar"), m_display);
    } catch (const Exception &) {
        // a failure to keep the choice is not worth a word at shut-down
    }
}

void TCoolEyes::SetCustomText(const QString &text)
{
    m_customText = text;
    if (m_display == 0)
        ShowText(text);
}

void TCoolEyes::SetStatusText(const QString &text)
{
    m_statusText = text;
    setToolTip(text);
    if (OnStatusChange)
        OnStatusChange(this);
}

// Sets the number and the check marks only. A key that does not open, an unreadable value or one
// out of range gives display 0; a key without the value leaves the current display.
void TCoolEyes::SetRegistryKey(const QString &key)
{
    m_registryKey = key;
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(key)) {
        m_display = 0;
    } else if (reg.ValueExists(QStringLiteral("StatusBar"))) {
        int v = 0;
        try {
            v = reg.ReadInteger(QStringLiteral("StatusBar"));
        } catch (const Exception &) {
            v = 0;
        }
        m_display = (v < 0 || v >= DisplayCount) ? 0 : v;
    }
    const QList<QAction *> actions = m_menu->actions();
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(i == m_display);
}

void TCoolEyes::ChooseDisplay(int display)
{
    if (display < 0 || display >= DisplayCount)
        return;
    m_display = display;
    const QList<QAction *> actions = m_menu->actions();
    // A click toggles the action's own mark, so choosing the current display again would otherwise
    // clear it.
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(i == display);
    RestartDisplay();
}

bool TCoolEyes::Scrolling() const { return m_scrollTimer->isActive(); }

int TCoolEyes::CurrentInterval() const { return m_displayTimer->isActive() ? m_displayTimer->interval() : 0; }

void TCoolEyes::RestartDisplay()
{
    m_scrollTimer->stop();
    // Stands for no position yet: the first tick then counts as a move, and paintEvent leaves
    // display 4 blank until it has run.
    m_lastPointer = QPoint(3000, 3000);
    SetShownText(QString());
    switch (m_display) {
    case 0:
        m_displayTimer->stop();
        ShowText(m_customText);
        return;
    case 3:
        m_displayTimer->stop();
        ShowText(ComputeText());
        return;
    case 7:
    case 8:
        m_eyes = ComputeEyes(width(), height());
        m_pupils[0] = m_eyes.Left;
        m_pupils[1] = m_eyes.Right;
        break;
    default: break;
    }
    m_stillTicks = 0;
    m_displayTimer->setInterval(DisplayInterval(m_display));
    m_displayTimer->start();
    if (m_display == 4 || m_display == 7 || m_display == 8)
        DisplayTick();
    else
        ShowText(ComputeText());
}

void TCoolEyes::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_display == 7 || m_display == 8) {
        m_eyes = ComputeEyes(width(), height());
        // Makes the next tick of display 7 place the pupils in the new geometry even if the
        // pointer stands still.
        m_lastPointer = QPoint(3000, 3000);
    }
}

QString TCoolEyes::ComputeText() const
{
    const QLocale locale;
    switch (m_display) {
    case 0: return m_customText;
    case 1: {
        const QDateTime now = QDateTime::currentDateTime();
        return locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), QLocale::LongFormat);
    }
    case 2: {
        qint64 t = 0, a = 0, s = 0, sf = 0;
        ReadMemoryFigures(&t, &a, &s, &sf);
        return MemoryText(t, a, s, sf);
    }
    case 3: return SystemText();
    case 5: return RunningTimeText(m_start.secsTo(QDateTime::currentDateTime()));
    case 6: {
        const QDateTime t = TolvaneTime(QDateTime::currentDateTimeUtc());
        return locale.toString(t.date(), QLocale::ShortFormat) + u' ' + locale.toString(t.time(), QLocale::LongFormat);
    }
    case 9: {
        // Every comment can be picked (the last one too).
        if (m_comments.isEmpty())
            return QString();
        return m_comments[int(QRandomGenerator::global()->bounded(int(m_comments.size())))];
    }
    case 10: {
        const QDateTime t = TolvaneTime(QDateTime::currentDateTimeUtc());
        return TeamBACText(TeamBAC(t.date().dayOfWeek(), t.time().hour(), t.time().minute()),
                           locale.decimalPoint().at(0));
    }
    case 11: return QString::number(WorldPopulation(QDateTime::currentDateTime()));
    // Displays 4, 7 and 8 end here: paintEvent draws them from the pointer and the pupils instead.
    default: return QString();
    }
}

void TCoolEyes::ShowText(const QString &text)
{
    const bool changed = text != m_text;
    SetShownText(text);
    const int w = m_textWidth;
    // A text that does not fit enters from the right edge; a scroll already running keeps its
    // position when the text changes. For the comments the display timer is off during a scroll,
    // so each one passes completely before ScrollTick picks the next.
    if (w < width()) {
        m_scrollTimer->stop();
        if (m_display == 9 && !m_displayTimer->isActive())
            m_displayTimer->start();
    } else if (!m_scrollTimer->isActive()) {
        m_scrollTimer->start();
        m_scrollX = width();
        if (m_display == 9)
            m_displayTimer->stop();
    }
    if (changed || !m_scrollTimer->isActive())
        update();
}

void TCoolEyes::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const QString text = m_text;
        // Both copies are cleared, because SetShownText returns early on an equal text and would
        // keep the old font's layout and width.
        m_text.clear();
        m_staticText.setText(QString());
        SetShownText(text);
    }
}

void TCoolEyes::SetShownText(const QString &text)
{
    if (text == m_text && m_staticText.text() == text)
        return;
    m_text = text;
    m_staticText.setText(text);
    // Keeps a text with tags from being taken for rich text.
    m_staticText.setTextFormat(Qt::PlainText);
    m_staticText.prepare(QTransform(), font());
    m_textWidth = fontMetrics().horizontalAdvance(text);
}

void TCoolEyes::DisplayTick()
{
    switch (m_display) {
    case 4:
    case 7: {
        const QPoint pointer = QCursor::pos();
        // The equality test below changes the interval just once, since setInterval restarts a
        // running timer. The count goes on, so the later >= still knows that the pace was lowered.
        if (pointer == m_lastPointer) {
            // A pointer standing still costs nothing: nothing is drawn, and after half a second
            // the pointer is looked at less often, until it moves again.
            if (++m_stillTicks == kStillTicksBeforeSlowing)
                m_displayTimer->setInterval(kStillInterval);
            return;
        }
        m_lastPointer = pointer;
        if (m_stillTicks >= kStillTicksBeforeSlowing)
            m_displayTimer->setInterval(DisplayInterval(m_display));
        m_stillTicks = 0;
        if (m_display == 7) {
            // The eyes lie in the control's own coordinates; m_lastPointer stays in screen
            // coordinates, which display 4 shows.
            const QPoint local = mapFromGlobal(pointer);
            m_pupils[0] = PupilCentre(m_eyes.Left, local, m_eyes.E, m_eyes.P);
            m_pupils[1] = PupilCentre(m_eyes.Right, local, m_eyes.E, m_eyes.P);
        }
        update();
        return;
    }
    case 8: {
        const QPoint local = mapFromGlobal(QCursor::pos());
        m_pupils[0] = PupilCentre(m_eyes.Left, local, m_eyes.E, m_eyes.P);
        m_pupils[1] = PupilCentre(m_eyes.Right, local, m_eyes.E, m_eyes.P);
        update(); // new colours on every tick
        return;
    }
    default:
        // ShowText would end the scroll as soon as a new text came out narrower than the control.
        if (m_scrollTimer->isActive())
            SetShownText(ComputeText()); // the scroll goes on with the new text
        else
            ShowText(ComputeText());
        return;
    }
}

void TCoolEyes::ScrollTick()
{
    const int w = m_textWidth;
    // The text has passed the left edge. Width 70 and text width 200 run from 70 to -202 in steps
    // of 2: 136 ticks, or 6.8 s.
    if (m_scrollX < -w) {
        m_scrollX = width() + 1;
        if (m_display == 9) {
            // Stopped first so that ShowText decides afresh: a wide comment starts again at the
            // right edge, a narrow one turns the display timer back on and ends the scroll.
            m_scrollTimer->stop();
            ShowText(ComputeText());
            if (!m_scrollTimer->isActive())
                return;
        }
    }
    m_scrollX -= 2;
    update();
}

void TCoolEyes::paintEvent(QPaintEvent *)
{
    ++m_repaints;
    QPainter p(this);
    p.setFont(font());
    const QColor back = palette().color(QPalette::Window);
    p.fillRect(rect(), back);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm = p.fontMetrics();
    switch (m_display) {
    case 4: {
        if (m_lastPointer.x() == 3000 && m_lastPointer.y() == 3000)
            return;
        const QString text = QString::number(m_lastPointer.x()) + QStringLiteral(" : ") + QString::number(m_lastPointer.y());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
        return;
    }
    case 7:
    case 8: {
        // Display 8 gets a new random colour on each call, so both eyes and both pupils differ at
        // every repaint.
        auto colour = [&](const QColor &normal) {
            return m_display == 8 ? QColor::fromRgb(QRandomGenerator::global()->bounded(0xFFFFFF)) : normal;
        };
        const int E = m_eyes.E, w = width(), h = height();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::black);
        p.setBrush(colour(Qt::white));
        // A QRect from two points includes both corners: at 70 x 25 the eyes cover x 14 to 34 and
        // 35 to 55.
        p.drawEllipse(QRect(QPoint(w / 2 - E, 2), QPoint(w / 2 - 1, h - 3)));
        p.setBrush(colour(Qt::white));
        p.drawEllipse(QRect(QPoint(w / 2, 2), QPoint(w / 2 + E - 1, h - 3)));
        const int P = m_eyes.P;
        for (const QPoint &pupil : m_pupils) {
            p.setBrush(colour(Qt::black));
            p.drawEllipse(pupil, P, P);
        }
        return;
    }
    default: break;
    }
    // Tested after the switch, because the pointer and eye displays leave m_text empty.
    if (m_text.isEmpty())
        return;
    // The text is laid out once when it changes, not on every step of a scroll.
    const int top = height() / 2 - fm.height() / 2;
    // drawStaticText takes the top left corner, not the baseline; a text at rest is centred.
    p.drawStaticText(m_scrollTimer->isActive() ? m_scrollX : width() / 2 - m_textWidth / 2, top, m_staticText);
}

void TCoolEyes::contextMenuEvent(QContextMenuEvent *event) { m_menu->popup(event->globalPos()); }
