// How long every window that an item of the main menu opens takes to appear: from the command to
// the end of the window's first paint, for each dialog of the main menu (the items whose caption
// ends in "...") and each panel of View (the resource panels and the preview panel). Each item is
// timed in a program of its own, so that its first opening pays whatever it makes first: the real
// main window is made, taken through its second start-up stage with a page open and part of it
// selected, left to settle for a second, and then the item is chosen twice (first, again). The
// limit is 150 ms for both; the slowest item is named at the end. An item that opens a page in the
// user's web browser ("Download Trelkitz ...") shows no window of ours: what the user waits for from
// us is the hand-over of the address to the browser, timed instead and marked "browser" (the
// browser's own start is the browser's).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BUILD_BENCH=ON
//   ninja -C build-bench bench_dialogs && scripts/with-xserver.sh build-bench/bench/bench_dialogs
//
// Under an X server (scripts/with-xserver.sh) the windows are real X windows; without DISPLAY the
// offscreen platform is used. --only <action name> times one item; --list prints the items.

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
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr double kLimitMs = 150;

const QString kPage = u"<html>\n<head>\n<title>Dialogs</title>\n</head>\n<body>\n<h1>Heading</h1>\n"
                      "<p>A paragraph with <b>bold</b> text, <a href=\"other.htm\">a link</a> and a picture "
                      "<img src=\"pic.png\" alt=\"pic\">.</p>\n<table><tr><td>cell</td></tr></table>\n"
                      "</body>\n</html>\n"_s;

// The application that tells when a window it waits for has finished its first paint: every paint
// of a widget of that window (or of that panel) in its first frame sets the time; the first one also
// asks for the window to be closed from the event queue, which runs once the whole frame is painted.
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

    bool notify(QObject *receiver, QEvent *event) override
    {
        // The first frame ends with the paint that flushes it: the next call from the event queue
        // (the close below, or work the window put off until it was on the screen) comes after it.
        if (Watching && Target && (event->type() == QEvent::MetaCall || event->type() == QEvent::Timer))
            FrameDone = true;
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

// Chooses the item and answers the milliseconds until the window it opened was painted (or until it
// handed an address to the web browser: handedToBrowser is set), or -1 when nothing was shown
// within five seconds.
double timeItem(Program &program, QAction *action, bool &handedToBrowser)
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
    bool closed = false;
    kv::ui::SetBrowserLauncher([&](const QString &) {
        a->HandedNs = a->Clock.nsecsElapsed();
        closed = true;
    });
    a->OnFirstPaint = [&](QWidget *target) {
        if (target->isWindow()) {
            target->close();
        } else {
            action->trigger(); // a panel is hidden by its item again
        }
        closed = true;
    };
    // A command that shows nothing is given up after five seconds (from the event queue, as the
    // item may be running a modal loop).
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    giveUp.start(5000);
    a->Watching = true;
    a->Clock.start();
    action->trigger();
    QElapsedTimer wait;
    wait.start();
    while (!closed && wait.elapsed() < 5500)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    a->Watching = false;
    giveUp.stop();
    // Whatever the item left open (a second box) goes too.
    for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i) {
        QApplication::activeModalWidget()->close();
        settle(20);
    }
    settle(200);
    kv::ui::SetBrowserLauncher(nullptr);
    if (a->PaintedNs < 0 && a->HandedNs >= 0) {
        handedToBrowser = true;
        return double(a->HandedNs) / 1e6;
    }
    return a->PaintedNs < 0 ? -1 : double(a->PaintedNs) / 1e6;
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
    bool browser = false;
    const double first = timeItem(program, action, browser);
    const double again = timeItem(program, action, browser);
    std::printf("RESULT %s %.1f %.1f%s\n", qPrintable(name), first, again, browser ? " browser" : "");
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
    std::printf("%-34s %-32s %9s %9s  (limit %.0f ms)\n", "item", "caption", "first ms", "again ms", kLimitMs);
    QString slowest;
    double slowestMs = -1;
    int over = 0, timed = 0;
    for (const auto &[name, caption] : items) {
        QProcess one;
        one.start(self, {u"--only"_s, name});
        // An item's program that hangs (a window that did not close) is ended and reported.
        const bool hung = !one.waitForFinished(60000);
        if (hung) {
            one.kill();
            one.waitForFinished(-1);
        }
        QString first = u"-"_s, again = u"-"_s, note = hung ? u"hung"_s : QString();
        for (const QByteArray &line : one.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("RESULT "))
                continue;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.value(2) == "disabled") {
                note = u"disabled"_s;
                continue;
            }
            const double f = parts.value(2).toDouble(), g = parts.value(3).toDouble();
            first = f < 0 ? u"none"_s : QString::number(f, 'f', 1);
            again = g < 0 ? u"none"_s : QString::number(g, 'f', 1);
            if (f >= 0 || g >= 0)
                ++timed;
            const double worst = qMax(f, g);
            if (worst > kLimitMs)
                ++over;
            if (worst > slowestMs) {
                slowestMs = worst;
                slowest = caption;
            }
            if (f < 0 && g < 0)
                note = u"showed no window"_s;
            else if (worst > kLimitMs)
                note = u"OVER"_s;
            if (parts.value(4) == "browser")
                note = (note + u" handed to the web browser"_s).trimmed();
        }
        std::printf("%-34s %-32s %9s %9s  %s\n", qPrintable(name), qPrintable(caption.left(32)), qPrintable(first),
                    qPrintable(again), qPrintable(note));
        std::fflush(stdout);
    }
    std::printf("\n%d items timed, %d over %.0f ms; slowest: %s, %.1f ms\n", timed, over, kLimitMs, qPrintable(slowest),
                slowestMs);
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
