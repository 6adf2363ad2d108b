// Edit > Preferences in the real program: a run's "--no-reopen" switch is not what the General page
// shows and saves, and OK writes no colour file into the user's folder when no colour changed.

#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "programharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class PreferencesProgram : public kvtest::ProgramTest {
protected:
    // A key through the X server's input to the focused window, as from the keyboard.
    void typeKey(const QString &window, const QString &keys)
    {
        harness.xdotool({u"windowfocus"_s, u"--sync"_s, window});
        harness.xdotool({u"key"_s, u"--delay"_s, u"100"_s, keys});
        QThread::msleep(500);
    }
    // Opens Edit > Preferences from the keyboard; the dialog's window, or empty.
    QString openPreferences(const QString &mainWindow)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            typeKey(mainWindow, u"alt+e"_s);
            harness.xdotool({u"key"_s, u"n"_s});
            if (harness.waitForWindowNamed(u"Preferences"_s, 5000))
                return harness.windowsNamed(u"Preferences"_s).value(0);
            harness.xdotool({u"key"_s, u"Escape"_s});
        }
        return {};
    }
    bool waitUntilClosed(const QString &name)
    {
        QElapsedTimer timer;
        timer.start();
        while (!harness.windowsNamed(name).isEmpty() && timer.elapsed() < 10000)
            QThread::msleep(100);
        return harness.windowsNamed(name).isEmpty();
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
    const QString dialog = openPreferences(window);
    ASSERT_FALSE(dialog.isEmpty()) << "Edit > Preferences did not open";
    EXPECT_TRUE(harness.screenshot(shots + u"/preferences-no-reopen.png"_s));
    typeKey(dialog, u"alt+f"_s);
    typeKey(dialog, u"Return"_s);
    ASSERT_TRUE(waitUntilClosed(u"Preferences"_s)) << "OK did not close the dialog";
    EXPECT_TRUE(harness.waitForStoredValue(u"Options\\Save"_s, u"BackupFiles"_s, u"0"_s, 10000))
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
