// Every window of the real program takes the keyboard the moment it maps, the first time and every
// time after: dialogs (Format Font and Format Paragraph, whose web-engine preview comes after they
// show; Open File), a wizard, a message box, and the kept modeless windows Replace and
// Accessibility that are hidden and shown again. Each is opened from the keyboard and gets Esc as
// soon as it is mapped, without waiting for it to settle; it must close. Under openbox, and without
// a window manager (there Esc comes the moment the window has the keyboard: see openAndEscape).
// scripts/window-keyboard.py does the same for more windows and more rounds.

#include "common/testsupport.h"
#include "programharness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct TOpening {
    const char *Name;
    QStringList Keys; // with two keys, the first opens a menu and the second is its item
};

const QList<TOpening> &openings()
{
    static const QList<TOpening> list = {
        {"Format Font", {u"alt+o"_s, u"o"_s}},
        {"Format Paragraph", {u"alt+o"_s, u"p"_s}},
        {"Open File", {u"ctrl+o"_s}},
        {"Replace (kept, modeless)", {u"ctrl+h"_s}},
        {"Accessibility (kept, modeless)", {u"alt+e"_s, u"b"_s}},
        {"Table Wizard", {u"ctrl+shift+t"_s}},
        {"Print Setup (a message box without printers)", {u"ctrl+shift+p"_s}},
    };
    return list;
}

class WindowKeyboardProgram : public kvtest::ProgramTest {
protected:
    // The visible windows of the program that the window manager manages (no menus, no tooltips).
    QSet<QString> managedWindows(bool overrideRedirect = false)
    {
        QSet<QString> windows;
        for (const QString &id : harness.windowsOf(program->processId())) {
            const QByteArray info = harness.runTool(u"xwininfo"_s, {u"-id"_s, id});
            if (info.contains("Map State: IsViewable") &&
                info.contains(overrideRedirect ? "Override Redirect State: yes" : "Override Redirect State: no"))
                windows << id;
        }
        return windows;
    }
    template <class Condition>
    static bool waitFor(Condition condition, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    // Starts the program on a page, under openbox or without a window manager, and gives its main
    // window the keyboard (as the user's click would).
    void start(bool underOpenbox)
    {
        managed = underOpenbox;
        if (managed) {
            KVTEST_REQUIRE_PROGRAM("openbox", "openbox");
            wm.setProcessEnvironment(harness.environment());
            wm.start(u"openbox"_s, {u"--sm-disable"_s});
            ASSERT_TRUE(wm.waitForStarted());
            ASSERT_TRUE(waitFor([this] {
                return harness.runTool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains("window id");
            }, 20000));
        }
        const QString page = harness.home() + u"/page.html"_s;
        ASSERT_TRUE(kvtest::writeFile(page, "<p>Some words to format</p>\n"));
        program = harness.start({page});
        main = harness.waitForWindow(program);
        ASSERT_FALSE(main.isEmpty());
        ASSERT_TRUE(harness.waitForStarted());
        ASSERT_TRUE(harness.waitForWindowNamed(u"[page.html]"_s));
        if (managed)
            harness.xdotool({u"windowactivate"_s, u"--sync"_s, main});
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, main});
        ASSERT_TRUE(waitFor([this] { return harness.xdotool({u"getwindowfocus"_s}).trimmed() == main.toUtf8(); }, 10000));
        ASSERT_TRUE(waitFor([this] { return managedWindows() == QSet<QString>{main}; }, 20000));
    }

    // Opens each window `rounds` times in turn and presses Esc the moment it maps (without a window
    // manager: the moment it has the keyboard, see below); the openings whose window did not close.
    QStringList openAndEscape(int rounds)
    {
        QStringList failures;
        const QSet<QString> before{main};
        for (int round = 1; round <= rounds; ++round) {
            for (const TOpening &opening : openings()) {
                const QString name = QString::fromLatin1(opening.Name) + u", time "_s + QString::number(round);
                if (opening.Keys.size() == 2) {
                    const QSet<QString> menus = managedWindows(true);
                    harness.xdotool({u"key"_s, opening.Keys[0]});
                    if (!waitFor([&] { return !(managedWindows(true) - menus).isEmpty(); }, 20000)) {
                        failures << name + u": its menu did not open (the keyboard is on "_s +
                                        QString::fromUtf8(harness.xdotool({u"getwindowfocus"_s}).trimmed()) + u")"_s;
                        return failures; // the keys of the rest would go where these went
                    }
                    harness.xdotool({u"key"_s, opening.Keys[1]});
                } else {
                    harness.xdotool({u"key"_s, opening.Keys[0]});
                }
                QSet<QString> came;
                if (!waitFor([&] { return !(came = managedWindows() - before).isEmpty(); }, 30000)) {
                    failures << name + u": no window came (the keyboard is on "_s +
                                    QString::fromUtf8(harness.xdotool({u"getwindowfocus"_s}).trimmed()) + u")"_s;
                    return failures;
                }
                // Without a window manager the window maps at once, and the program can give it the
                // keyboard only once it has seen that: a key pressed in those few milliseconds goes
                // to the window below, as one pressed before the window came. Here the window must
                // get the keyboard; under openbox it has it as it maps.
                if (!managed && !waitFor([&] { return came.contains(QString::fromUtf8(harness.xdotool({u"getwindowfocus"_s}).trimmed())); }, 10000)) {
                    failures << name + u": it did not get the keyboard (the keyboard is on "_s +
                                    QString::fromUtf8(harness.xdotool({u"getwindowfocus"_s}).trimmed()) + u")"_s;
                    harness.screenshot(shots + u"/windowkeyboard-failed.png"_s);
                    return failures;
                }
                harness.xdotool({u"key"_s, u"Escape"_s});
                if (!waitFor([&] { return managedWindows() == before; }, 10000)) {
                    failures << name + u": Esc did not close it (the keyboard was on "_s +
                                    QString::fromUtf8(harness.xdotool({u"getwindowfocus"_s}).trimmed()) + u")"_s;
                    harness.screenshot(shots + u"/windowkeyboard-failed.png"_s);
                    return failures; // the rest would land in the window left open
                }
            }
        }
        return failures;
    }

    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(10000);
        }
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            if (!wm.waitForFinished(10000))
                wm.kill();
        }
    }

    QProcess wm;
    bool managed = false;
    QProcess *program = nullptr;
    QString main;
};

} // namespace

TEST_F(WindowKeyboardProgram, WindowsTakeTheKeyboardTheMomentTheyMapUnderOpenbox)
{
    start(true);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QStringList failures = openAndEscape(4);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u"\n"_s).toStdString();
}

TEST_F(WindowKeyboardProgram, WindowsTakeTheKeyboardWithoutAWindowManager)
{
    start(false);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QStringList failures = openAndEscape(2);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u"\n"_s).toStdString();
}
