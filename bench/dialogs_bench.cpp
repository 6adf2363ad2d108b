// How long every window that an item of the main menu opens takes to appear and how soon it
// answers the keyboard, for each dialog of the main menu (the items whose caption ends in "...")
// and each panel of View (the resource panels and the preview panel), in three figures:
//   shown: from the command to the end of the window's first paint;
//   key:   from then until the window received Shift, pressed as soon as its first frame was on
//          the screen (for a panel, pressed in the main window);
//   held:  the longest the event loop was held in the window's first second on the screen, the
//          wait of the unluckiest key pressed then: work a window puts off until it is shown (a
//          web-engine preview) runs in that second.
// Then Esc closes the window (a window that Esc leaves open is reported), and a panel is hidden by
// its item again. The keys are real key events sent through the X server to the window, read by
// the program from its X connection like the user's. Each item is timed in a program of its own,
// so that its first opening pays whatever it makes first: the real main window is made, taken
// through its second start-up stage with a page open and part of it selected, left to settle for a
// second, and then the item is chosen twice (first, again). The limit is 150 ms for each figure;
// the slowest figures are listed at the end. An item that opens a page in the user's web browser
// ("Download Trelkitz ...") shows no window of ours: what the user waits for from us is the
// hand-over of the address to the browser, timed instead as "shown" and marked "browser" (the
// browser's own start is the browser's).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_dialogs && scripts/with-xserver.sh build-bench/bench/bench_dialogs
//
// Under an X server (scripts/with-xserver.sh) the windows are real X windows; without DISPLAY the
// offscreen platform is used and the keys are posted to the window instead. --only <action name>
// times one item; --list prints the items.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "platform/programfolder.h"
#include "ui/common/notices.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/panels/paneltable.h"
#include "ui/panels/resourcedocks.h"
#include "ui/widgets/toolpanel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef KORVEX_BENCH_XCB
#include <xcb/xcb.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double kLimitMs = 150;

const QString kPage = u"<html>\n<head>\n<title>Dialogs</title>\n</head>\n<body>\n<h1>Heading</h1>\n"
                      "<p>A paragraph with <b>bold</b> text, <a href=\"other.htm\">a link</a> and a picture "
                      "<img src=\"pic.png\" alt=\"pic\">.</p>\n<table><tr><td>cell</td></tr></table>\n"
                      "</body>\n</html>\n"_s;

#ifdef KORVEX_BENCH_XCB
// A key pressed and let go on the X server's keyboard, sent to one window as the server sends it
// (the window's program reads it from its X connection like any key). Answers false when there is
// no X server or the key is not on its keyboard.
bool pressXKey(WId window, xcb_keysym_t keysym)
{
    static xcb_connection_t *connection = nullptr;
    static xcb_window_t root = 0;
    static QHash<xcb_keysym_t, xcb_keycode_t> codes;
    if (!connection) {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
            return false;
        }
        const xcb_setup_t *setup = xcb_get_setup(connection);
        root = xcb_setup_roots_iterator(setup).data->root;
        const xcb_keycode_t first = setup->min_keycode;
        const int count = setup->max_keycode - first + 1;
        xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
        if (map) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count * map->keysyms_per_keycode; ++i)
                if (!codes.contains(syms[i]))
                    codes.insert(syms[i], xcb_keycode_t(first + i / map->keysyms_per_keycode));
            free(map);
        }
    }
    const xcb_keycode_t code = codes.value(keysym, 0);
    if (!code)
        return false;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t key{};
        key.response_type = type;
        key.detail = code;
        key.time = XCB_CURRENT_TIME;
        key.root = root;
        key.event = xcb_window_t(window);
        key.child = XCB_NONE;
        key.same_screen = 1;
        xcb_send_event(connection, 1, xcb_window_t(window), XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char *>(&key));
    }
    xcb_flush(connection);
    return true;
}
#endif

// Presses the key for the window: through the X server when the program runs on one, else posted
// to the window's focus widget as the platform would deliver it.
void pressKey(QWidget *window, int key)
{
#ifdef KORVEX_BENCH_XCB
    const xcb_keysym_t keysym = key == Qt::Key_Escape ? 0xff1b : 0xffe1; // Escape, Shift_L
    if (QGuiApplication::platformName() == u"xcb"_s && pressXKey(window->winId(), keysym))
        return;
#endif
    QWidget *receiver = window->focusWidget() ? window->focusWidget() : window;
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// The application that tells when a window it waits for has finished its first paint, and when a
// key pressed then was answered: every paint of a widget of that window (or of that panel) in its
// first frame sets the time; the first one also calls OnFirstPaint from the event queue, which runs
// once the whole frame is painted. Shift is answered when a widget receives it, Esc when the window
// is hidden.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;

    QElapsedTimer Clock;
    qint64 PaintedNs = -1;
    qint64 HandedNs = -1; // the address given to the web browser
    bool Watching = false;
    QWidget *MainWindow = nullptr;
    QList<QPointer<QWidget>> VisibleBefore; // top-level windows and panels shown before the command
    QPointer<QWidget> Target;
    bool FrameDone = false;
    bool WantPanel = false; // a panel item: a panel of the main window counts too, not only a window
    std::function<void(QWidget *)> OnFirstPaint;
    int KeyWaited = 0; // the key pressed and not answered yet
    std::function<void()> OnKeyAnswered;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // The first frame ends with the paint that flushes it: the next call from the event queue
        // (the close below, or work the window put off until it was on the screen) comes after it.
        if (Watching && Target && (event->type() == QEvent::MetaCall || event->type() == QEvent::Timer))
            FrameDone = true;
        if (KeyWaited && receiver->isWidgetType() && answers(static_cast<QWidget *>(receiver), event)) {
            KeyWaited = 0;
            if (const std::function<void()> answered = OnKeyAnswered)
                answered();
        }
        const bool result = QApplication::notify(receiver, event);
        if (Watching && !FrameDone && event->type() == QEvent::Paint && receiver->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(receiver);
            if (QWidget *target = targetOf(widget)) {
                PaintedNs = Clock.nsecsElapsed();
                if (!Target) {
                    Target = target;
                    if (OnFirstPaint)
                        QTimer::singleShot(0, this, [this, target] { OnFirstPaint(target); });
                }
            }
        }
        return result;
    }

private:
    bool answers(QWidget *widget, QEvent *event) const
    {
        if (KeyWaited == Qt::Key_Escape)
            return event->type() == QEvent::Hide && widget == Target;
        // Shift answered by whichever widget has the focus (a completer's list, a popup of the
        // window): the program has taken the key from its event queue.
        Q_UNUSED(widget);
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == KeyWaited;
    }
    QWidget *targetOf(QWidget *widget) const
    {
        QWidget *top = widget->window();
        if (top != MainWindow)
            return VisibleBefore.contains(top) ? nullptr : top; // a window, or a box a panel asks first
        // A dialog item can show a panel on the way (Open WebSite shows the WebSites panel first):
        // its time is that of its window.
        if (!WantPanel)
            return nullptr;
        for (QWidget *w = widget; w && w != top; w = w->parentWidget())
            if (qobject_cast<TToolPanel *>(w) || w->objectName() == u"pnlPexor"_s)
                return VisibleBefore.contains(w) ? nullptr : w;
        return nullptr;
    }
};

TimingApplication *app() { return static_cast<TimingApplication *>(QCoreApplication::instance()); }

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool isDialogItem(const QAction *action) { return action->text().endsWith(u"..."_s); }

bool isTimedItem(const QAction *action)
{
    const QString name = action->objectName();
    if (name.isEmpty() || action->menu() || action->isSeparator())
        return false;
    if (isDialogItem(action))
        return true;
    return (name.startsWith(u"mnuViewRM"_s) && !name.contains(u"Sep"_s) && !name.contains(u"Visible"_s)
            && name != u"mnuViewRMHide"_s && name != u"mnuViewRMHelp"_s)
           || name == u"mnuRMClipboard"_s || name == u"mnuViewPexor"_s;
}

QList<QAction *> timedItems(QMenuBar *bar)
{
    QList<QAction *> items;
    std::function<void(QMenu *)> walk = [&](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (action->menu())
                walk(action->menu());
            else if (isTimedItem(action) && !items.contains(action))
                items << action;
        }
    };
    for (QAction *top : bar->actions())
        if (top->menu())
            walk(top->menu());
    return items;
}

QString plainCaption(const QAction *action) { return action->text().remove(u'&'); }

// The program's main window with a page open, as a user has it a moment after the start.
struct Program {
    QTemporaryDir Home;
    std::unique_ptr<TfrmMain> Window;
    Program()
    {
        qputenv("KORVEX_HOME", Home.path().toUtf8());
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetWelcomeMessageShown(true);
        KorvexOptions->SetShowKorvexCrashed(false);
        const QString page = Home.filePath(u"dialogs.htm"_s);
        QFile f(page);
        f.open(QIODevice::WriteOnly);
        f.write(kPage.toUtf8());
        f.close();
        Window = std::make_unique<TfrmMain>();
        Window->SetStartup({page}, false);
        Window->show();
        settle(300);
        if (TKVDocument *doc = Window->MDI()->ActiveDocument()) {
            const qsizetype at = kPage.indexOf(u"A paragraph"_s);
            Window->DocWindow()->SetSelection(at, 11);
            Q_UNUSED(doc);
        }
        settle(1000);
    }
    ~Program()
    {
        if (Window)
            for (int i = 0; i < Window->MDI()->DocumentCount(); ++i)
                Window->MDI()->Document(i)->Modified = false;
        Window.reset();
        FinaliseApplication();
    }
};

// The longest time the event loop was held from when the watch was started until now: the wait of
// the unluckiest key pressed meanwhile. A timer of 1 ms tells each turn of the loop.
class TLoopWatch {
public:
    TLoopWatch()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { turn(); });
    }
    void Start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_longestNs = 0;
        m_tick.start();
    }
    double Stop()
    {
        turn();
        m_tick.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    void turn()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = qMax(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

constexpr int kWatchMs = 1000; // how long a window is watched with its keys after it appeared

// What one choice of an item took, in ms: until its window was painted (or until it handed an
// address to the web browser); from then until the window answered Shift pressed at once; the
// longest the event loop was held in the window's first second on the screen (what it put off
// until it was shown runs then). -1 for what did not happen (nothing shown within five seconds,
// the key not answered within three). EscClosed tells whether Esc then closed the window.
struct TItemTiming {
    double PaintedMs = -1;
    double KeyMs = -1;
    double HeldMs = -1;
    bool HandedToBrowser = false;
    bool EscClosed = true;
};

TItemTiming timeItem(Program &program, QAction *action)
{
    TimingApplication *a = app();
    a->MainWindow = program.Window.get();
    a->VisibleBefore.clear();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            a->VisibleBefore << w;
    for (TToolPanel *panel : program.Window->findChildren<TToolPanel *>())
        if (panel->isVisible())
            a->VisibleBefore << panel;
    if (QWidget *preview = program.Window->findChild<QWidget *>(u"pnlPexor"_s); preview && preview->isVisible())
        a->VisibleBefore << preview;
    a->Target = nullptr;
    a->FrameDone = false;
    a->WantPanel = !isDialogItem(action);
    a->PaintedNs = -1;
    a->HandedNs = -1;
    TItemTiming timing;
    bool closed = false;
    kv::ui::SetBrowserLauncher([&](const QString &) {
        a->HandedNs = a->Clock.nsecsElapsed();
        closed = true;
    });
    // A command that shows nothing is given up after five seconds (from the event queue, as the
    // item may be running a modal loop); so is a box the item shows after its window.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->close();
            giveUp.start(300); // and the next box, in the item's own loop
        }
    });
    QObject scope; // for the calls from the event queue below: none of them comes after the return
    // Once the window has been watched, it goes: a window by Esc (closed here when Esc leaves it
    // open), a panel by its item again.
    QPointer<QWidget> shown;
    const auto finish = [&] {
        if (shown && shown->isWindow() && shown->isVisible()) {
            timing.EscClosed = false;
            shown->close();
        } else if (shown && !shown->isWindow()) {
            action->trigger();
        }
        closed = true;
        giveUp.start(300);
    };
    QTimer keyGiveUp;
    keyGiveUp.setSingleShot(true);
    TLoopWatch watch;
    qint64 keyPressedNs = 0;
    bool watchOver = false, escPressed = false;
    const auto pressEsc = [&] {
        timing.HeldMs = watch.Stop();
        if (!shown || !shown->isWindow()) {
            finish();
            return;
        }
        escPressed = true;
        a->KeyWaited = Qt::Key_Escape;
        a->OnKeyAnswered = [&] {
            keyGiveUp.stop();
            QTimer::singleShot(0, &scope, finish);
        };
        pressKey(shown, Qt::Key_Escape);
        keyGiveUp.start(3000);
    };
    QObject::connect(&keyGiveUp, &QTimer::timeout, [&] {
        a->KeyWaited = 0;
        a->OnKeyAnswered = nullptr;
        if (escPressed)
            finish();
        else if (watchOver)
            pressEsc();
    });
    a->OnFirstPaint = [&](QWidget *target) {
        giveUp.stop();
        shown = target;
        // A window manager gives a new window the keyboard; the bench's X server runs none.
        if (target->isWindow() && !target->isActiveWindow())
            target->activateWindow();
        a->KeyWaited = Qt::Key_Shift;
        a->OnKeyAnswered = [&] {
            timing.KeyMs = double(a->Clock.nsecsElapsed() - keyPressedNs) / 1e6;
            keyGiveUp.stop();
            a->OnKeyAnswered = nullptr;
            if (watchOver)
                QTimer::singleShot(0, &scope, pressEsc);
        };
        watch.Start();
        keyPressedNs = a->Clock.nsecsElapsed();
        pressKey(target->isWindow() ? target : program.Window.get(), Qt::Key_Shift);
        keyGiveUp.start(3000);
        QTimer::singleShot(kWatchMs, &scope, [&] {
            watchOver = true;
            if (!a->KeyWaited)
                pressEsc();
        });
    };
    giveUp.start(5000);
    a->Watching = true;
    a->Clock.start();
    action->trigger();
    QElapsedTimer wait;
    wait.start();
    while (!closed && wait.elapsed() < 5500 + kWatchMs + 6000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    a->Watching = false;
    a->KeyWaited = 0;
    a->OnFirstPaint = nullptr;
    a->OnKeyAnswered = nullptr;
    giveUp.stop();
    keyGiveUp.stop();
    // Whatever the item left open (a second box) goes too.
    for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i) {
        QApplication::activeModalWidget()->close();
        settle(20);
    }
    settle(200);
    kv::ui::SetBrowserLauncher(nullptr);
    if (a->PaintedNs < 0 && a->HandedNs >= 0) {
        timing.HandedToBrowser = true;
        timing.PaintedMs = double(a->HandedNs) / 1e6;
    } else if (a->PaintedNs >= 0) {
        timing.PaintedMs = double(a->PaintedNs) / 1e6;
    }
    return timing;
}

const kv::panels::TPanelRow *panelOf(const QString &action)
{
    for (const kv::panels::TPanelRow &row : kv::panels::panelTable())
        if (action == QLatin1StringView(row.Command))
            return &row;
    return nullptr;
}

int runOne(const QString &name)
{
    Program program;
    QAction *action = program.Window->findChild<QAction *>(name);
    if (!action) {
        std::printf("%s missing\n", qPrintable(name));
        return 1;
    }
    if (!action->isEnabled()) {
        std::printf("RESULT %s disabled\n", qPrintable(name));
        return 0;
    }
    // A panel shown at the start is hidden first, so that its item shows it.
    if (const kv::panels::TPanelRow *row = panelOf(name)) {
        TResourceDocks *docks = TResourceDocks::of(program.Window.get());
        if (docks && docks->IsPanelShown(QString::fromLatin1(row->Name))) {
            action->trigger();
            settle(500);
        }
    }
    const TItemTiming first = timeItem(program, action);
    const TItemTiming again = timeItem(program, action);
    std::printf("RESULT %s %.1f %.1f %.1f %.1f %.1f %.1f %s%s\n", qPrintable(name), first.PaintedMs, first.KeyMs,
                first.HeldMs, again.PaintedMs, again.KeyMs, again.HeldMs,
                first.EscClosed && again.EscClosed ? "esc" : "open",
                first.HandedToBrowser || again.HandedToBrowser ? " browser" : "");
    return 0;
}

int listItems()
{
    Program program;
    for (QAction *action : timedItems(program.Window->menuBar()))
        std::printf("ITEM %s\t%s\n", qPrintable(action->objectName()), qPrintable(plainCaption(action)));
    return 0;
}

int runAll(const QString &self)
{
    QProcess list;
    list.start(self, {u"--list"_s});
    list.waitForFinished(-1);
    QList<QPair<QString, QString>> items;
    for (const QByteArray &line : list.readAllStandardOutput().split('\n'))
        if (line.startsWith("ITEM ")) {
            const QList<QByteArray> parts = line.mid(5).split('\t');
            items << qMakePair(QString::fromUtf8(parts.value(0)), QString::fromUtf8(parts.value(1)));
        }
    std::printf("%-26s %-28s %21s   %21s\n", "", "", "first (ms)", "again (ms)");
    std::printf("%-26s %-28s %7s%7s%7s   %7s%7s%7s  (limit %.0f ms)\n", "item", "caption", "shown", "key", "held", "shown",
                "key", "held", kLimitMs);
    struct TFigure {
        double Ms;
        QString What;
    };
    QList<TFigure> figures; // every figure of the table, for the slowest at the end
    const QStringList kinds = {u"shown"_s, u"key"_s, u"held"_s};
    int over = 0, timed = 0;
    for (const auto &[name, caption] : items) {
        QProcess one;
        one.start(self, {u"--only"_s, name});
        // An item's program that hangs (a window that did not close) is ended and reported.
        const bool hung = !one.waitForFinished(90000);
        if (hung) {
            one.kill();
            one.waitForFinished(-1);
        }
        QStringList cells(6, u"-"_s);
        QStringList notes;
        if (hung)
            notes << u"hung"_s;
        for (const QByteArray &line : one.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("RESULT "))
                continue;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.value(2) == "disabled") {
                notes << u"disabled"_s;
                continue;
            }
            const bool browser = parts.value(9) == "browser";
            double worst = -1;
            bool shown = false, unanswered = false;
            for (int i = 0; i < 6; ++i) {
                const double ms = parts.value(2 + i).toDouble();
                const bool painted = !browser && parts.value(2 + i / 3 * 3).toDouble() >= 0;
                if (ms >= 0) {
                    cells[i] = QString::number(ms, 'f', 1);
                    worst = qMax(worst, ms);
                    figures.append({ms, caption + u" ("_s + kinds[i % 3] + (i < 3 ? u", first)"_s : u", again)"_s)});
                } else if (i % 3 == 0 || painted) {
                    cells[i] = u"none"_s;
                    unanswered = unanswered || i % 3 == 1;
                }
                shown = shown || (i % 3 == 0 && ms >= 0);
            }
            if (shown)
                ++timed;
            if (worst > kLimitMs)
                ++over;
            if (!shown)
                notes << u"showed no window"_s;
            else if (worst > kLimitMs)
                notes << u"OVER"_s;
            if (unanswered)
                notes << u"key not answered"_s;
            if (shown && !browser && parts.value(8) == "open")
                notes << u"Esc left it open"_s;
            if (browser)
                notes << u"handed to the web browser"_s;
        }
        std::printf("%-26s %-28s %7s%7s%7s   %7s%7s%7s  %s\n", qPrintable(name), qPrintable(caption.left(28)),
                    qPrintable(cells[0]), qPrintable(cells[1]), qPrintable(cells[2]), qPrintable(cells[3]),
                    qPrintable(cells[4]), qPrintable(cells[5]), qPrintable(notes.join(u", "_s)));
        std::fflush(stdout);
    }
    std::sort(figures.begin(), figures.end(), [](const TFigure &x, const TFigure &y) { return x.Ms > y.Ms; });
    std::printf("\n%d items timed, %d over %.0f ms; the slowest figures:\n", timed, over, kLimitMs);
    for (qsizetype i = 0; i < qMin<qsizetype>(8, figures.size()); ++i)
        std::printf("  %7.1f ms  %s\n", figures[i].Ms, qPrintable(figures[i].What));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() > 2 && args[1] == u"--only"_s)
        return runOne(args[2]);
    if (args.size() > 1 && args[1] == u"--list"_s)
        return listItems();
    return runAll(QApplication::applicationFilePath());
}
