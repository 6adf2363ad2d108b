// Edit > Preferences in the real program: a run's "--no-reopen" switch is not what the General page
// shows and saves, and OK writes no colour file into the user's folder when no colour changed.

#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "programharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class PreferencesProgram : public kvtest::ProgramTest {
protected:
    template <class Condition>
    static bool waitFor(Condition condition, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    QString focused() { return QString::fromUtf8(harness.xdotool({u"getwindowfocus"_s}).trimmed()); }
    // Opens Edit > Preferences from the keyboard, as the user does: the menu's key once the main
    // window has the keyboard, the item's once the menu is open. The dialog's window, or empty.
    QString openPreferences(QProcess *program, const QString &mainWindow)
    {
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, mainWindow});
        if (!harness.openMenu(program, u"alt+e"_s)) {
            ADD_FAILURE() << "the Edit menu did not open";
            return {};
        }
        harness.xdotool({u"key"_s, u"n"_s});
        if (!harness.waitForWindowNamed(u"Preferences"_s, 30000))
            return {};
        return harness.windowsNamed(u"Preferences"_s).value(0);
    }
};

TEST_F(PreferencesProgram, ANoReopenRunKeepsTheReopenSettingAndOkWritesNoColourFileUnchanged)
{
    // The last session left a page to reopen; "Restore last Session on Startup" is on.
    const QString page = harness.home() + u"/docs/last.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(page, "<p>last session</p>\n"));
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\General"_s, true));
    KorvexReg->WriteBool(u"ReOpenFiles"_s, true);
    KorvexReg->WriteString(u"FilesToOpen"_s, page + u',');
    KorvexReg->CloseKey();
    kv::FreeGateway();

    QProcess *run = harness.start({u"--no-reopen"_s});
    const QString window = harness.waitForWindow(run);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    EXPECT_TRUE(harness.windowsNamed(u"[last.htm]"_s).isEmpty()) << "the run reopened the last session";

    // Another setting of the General page changed ("Create Backup Files"), then OK.
    const QString dialog = openPreferences(run, window);
    ASSERT_FALSE(dialog.isEmpty()) << "Edit > Preferences did not open";
    // The program gives the dialog the keyboard once it has seen it mapped.
    ASSERT_TRUE(waitFor([&] { return focused() == dialog; })) << "the dialog did not get the keyboard";
    EXPECT_TRUE(harness.screenshot(shots + u"/preferences-no-reopen.png"_s));
    // The check box's key clicks it after a moment of showing it pressed (Qt's animated click):
    // Return waits for that.
    harness.xdotool({u"key"_s, u"alt+f"_s});
    EXPECT_TRUE(harness.waitForIdle(run));
    harness.xdotool({u"key"_s, u"Return"_s});
    ASSERT_TRUE(waitFor([&] { return harness.windowsNamed(u"Preferences"_s).isEmpty(); })) << "OK did not close the dialog";
    EXPECT_TRUE(harness.waitForStoredValue(u"Options\\Save"_s, u"BackupFiles"_s, u"0"_s))
        << "OK did not save the General page";
    EXPECT_EQ(harness.storedValue(u"Options\\General"_s, u"ReOpenFiles"_s), u"1"_s)
        << "the run's switch was saved as the setting";
    // No colour was changed: no colour file of the user's hides the shipped ones.
    EXPECT_EQ(QDir(harness.home() + u"/SyntaxColoring"_s).entryList(QDir::Files), QStringList());
    run->terminate();
    ASSERT_TRUE(run->waitForFinished(20000));

    // A later plain start reopens the last session.
    QProcess *later = harness.start({});
    ASSERT_FALSE(harness.waitForWindow(later).isEmpty());
    EXPECT_TRUE(harness.waitForWindowNamed(u"[last.htm]"_s)) << "the later start did not reopen the session";
}

} // namespace

namespace {

TEST_F(PreferencesProgram, KeysTypedWhileTheDialogOpensGoToIt)
{
    // The user types the item's key and Esc at once, before the dialog has come: Esc closes it.
    QProcess *run = harness.start({});
    const QString window = harness.waitForWindow(run);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
    ASSERT_TRUE(harness.openMenu(run, u"alt+e"_s)) << "the Edit menu did not open";
    harness.xdotool({u"key"_s, u"n"_s, u"Escape"_s});
    ASSERT_TRUE(harness.waitForIdle(run));
    EXPECT_TRUE(waitFor([&] { return harness.windowsNamed(u"Preferences"_s).isEmpty(); }))
        << "the Esc typed before the dialog came was lost";
    EXPECT_TRUE(waitFor([&] { return focused() == window; })) << "the main window did not get the keyboard back";
}

} // namespace
