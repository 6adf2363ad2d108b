#pragma once
// Starts the real program in a private X server (Xvfb) with a fresh KORVEX_HOME, and looks at its
// windows with xdotool. While it lives, KORVEX_HOME of the test process points at the program's
// folder too, so that the test can seed and read the same settings store.

#include "common/testsupport.h"
#include "common/xserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kvtest {

class ProgramHarness {
public:
    ProgramHarness();
    ~ProgramHarness();

    // False (with the reason in error()) when Xvfb or xdotool is missing or the server did not start.
    bool ready() const { return m_ready; }
    QString error() const { return m_error; }
    QString home() const { return m_home.path(); }
    QProcessEnvironment environment() const { return m_env; }

    // Starts build/korvex with the arguments; the process belongs to the harness.
    // `extra` holds environment variables for this process only, `folder` its working folder (the
    // test's own when empty), `wrapper` a program with its arguments that runs the program in turn
    // (strace): then the process is the wrapper's.
    QProcess *start(const QStringList &arguments, const QList<QPair<QString, QString>> &extra = {},
                    const QString &folder = {}, const QStringList &wrapper = {});
    // The visible windows of the process (xdotool window ids).
    QStringList windowsOf(qint64 pid);
    // Every visible window whose name holds the text (taken literally).
    QStringList windowsNamed(const QString &name);
    // Waits until the process shows a window other than the splash window; its id, or empty after
    // the time.
    QString waitForWindow(QProcess *process, int timeoutMs = 30000);
    // Waits until a visible window's name holds the text.
    bool waitForWindowNamed(const QString &name, int timeoutMs = 30000);
    // The value's data as sqlite3 prints it, from the settings store of the program; the key is
    // given by its path below the product key ("Config\Main"). Empty when it is not stored.
    QString storedValue(const QString &key, const QString &name);
    // The names of the values of the key (as for storedValue), in stored order.
    QStringList storedValueNames(const QString &key);
    // Waits until the stored value reads as the text.
    bool waitForStoredValue(const QString &key, const QString &name, const QString &value, int timeoutMs = 30000);
    // Waits until the program has passed the second stage of its start-up.
    bool waitForStarted(int timeoutMs = 30000) { return waitForStoredValue(QStringLiteral("Config\\Main"), QStringLiteral("Loaded"), QStringLiteral("1"), timeoutMs); }
    // The shown windows of the process that no window manager manages (override-redirect): its
    // menus and other pop-ups.
    QSet<QString> popupsOf(QProcess *process);
    // Types the key that opens a menu and waits until a pop-up of the process shows that `before`
    // (popupsOf before the key) did not have; false when none comes within the time.
    bool openMenu(QProcess *process, const QString &key, int timeoutMs = 30000);
    // Waits until the window has the keyboard (the X input focus): the program gives it to a window
    // once it has seen it mapped, and keys typed from then on go to it.
    bool waitForKeyboard(const QString &window, int timeoutMs = 30000);
    // Looks at the condition every 50 ms until it holds; false when it still does not after the time.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000);
    // Waits until the process (every thread of it and of the processes it started) and the X server
    // have nothing left to do: all of them asleep at several looks in a row. Whatever they were given
    // before (keys, clicks, a window to show or paint) has then been handled and its pixels are on the
    // screen. False when they are still at work after the time.
    bool waitForIdle(QProcess *process, int timeoutMs = 60000);
    // Runs a tool (xdotool, xprop, xwininfo...) on the harness's X server to its end; its output.
    // exitCode is -1 when the tool did not end within the time or crashed; errors, when given,
    // receives what it wrote on its error output.
    QByteArray runTool(const QString &program, const QStringList &arguments, int *exitCode = nullptr,
                       int timeoutMs = 20000, QByteArray *errors = nullptr);
    // Runs xdotool with the arguments; its output.
    QByteArray xdotool(const QStringList &arguments, int *exitCode = nullptr)
    {
        return runTool(QStringLiteral("xdotool"), arguments, exitCode, 10000);
    }
    // Saves a screenshot of the whole screen (imagemagick "import").
    bool screenshot(const QString &file);
    // The window's place on the screen (empty when it is gone).
    QRect windowGeometry(const QString &window);
    // Takes screenshots until one is saved in which the region (screen coordinates) is painted: it
    // shows more than one colour. False when none is within the time.
    bool screenshotWhenPainted(const QString &file, const QRect &region, int timeoutMs = 30000);
    // Presses the key in a shown window named `name` (a box) through the X server's input to the
    // focused window (a key sent to the box's own window would find it gone at the release and go on
    // repeating into the window below), then waits until that window is no longer shown; false when
    // it stays.
    bool pressInWindow(const QString &window, const QString &name, const QString &key, int timeoutMs = 30000);
    // Lets a running process's address space grow by only `headroom` bytes beyond what it uses now
    // (as on a smaller machine), so that a program that read a file too big for memory fails to find
    // memory instead of filling the test machine's.
    static bool limitAddressSpace(qint64 pid, qint64 headroom);

private:
    // The windows `xdotool search` with the arguments finds, one per line of its output.
    QStringList searchWindows(const QStringList &arguments);
    QTemporaryDir m_home;
    XServer m_xserver;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QByteArray m_previousHome;
    bool m_hadHome = false;
    bool m_ready = false;
    QString m_error;
};

// The fixture of the tests that drive the real program: skipped where the harness cannot run, with
// the folder their screenshots go to (build/tests/app/screenshots).
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    ProgramHarness harness;
    QString shots;
};

} // namespace kvtest
