// Auto-save in the real program under Xvfb with openbox, at its shortest rate (one minute): a changed
// page that another program wrote since it was read, and a changed page the user may only read, are
// left as they are at the tick: nothing is written, no box comes, the document stays changed, and
// the status bar says why. The two run side by side, each program on an X server of its own, so
// that one minute of waiting covers both.

#include "core/korvexreg.h"
#include "platform/registrystore.h"
#include "programharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray bytesOf(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct stat statOf(const QString &name)
{
    struct stat st {};
    ::stat(QFile::encodeName(name).constData(), &st);
    return st;
}

// One program with one page, on its own X server under openbox, auto-saving every minute, its boxes
// answered No from a script (and logged).
struct AutoSavingProgram {
    explicit AutoSavingProgram(kvtest::ProgramHarness &harness) : harness(harness) {}
    ~AutoSavingProgram()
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
    // Starts openbox and the program on the page; false (with the reason) when it did not come up.
    QString start(const QString &page)
    {
        wm.setProcessEnvironment(harness.environment());
        wm.start(u"openbox"_s, {u"--sm-disable"_s});
        if (!wm.waitForStarted() || !harness.waitUntil([this] {
                return harness.runTool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains("window id");
            }))
            return u"openbox did not start"_s;
        // The shortest rate the preferences offer.
        kv::CreateGateway();
        if (!OpenProductKey(u"Options\\Save"_s, true))
            return u"no settings store"_s;
        KorvexReg->WriteBool(u"AutoSave"_s, true);
        KorvexReg->WriteInteger(u"AutoSaveRate"_s, 1);
        KorvexReg->CloseKey();
        kv::FreeGateway();
        kv::RegistryStore::resetInstance();
        script = harness.home() + u"/answers.txt"_s;
        if (!kvtest::writeFile(script, "No\nNo\nNo\n"))
            return u"no answer script"_s;
        name = QFileInfo(page).fileName();
        program = harness.start({page}, {{u"KORVEX_ANSWER_SCRIPT"_s, script}});
        window = harness.waitForWindow(program);
        if (window.isEmpty() || !harness.waitForWindowNamed(u"[%1]"_s.arg(name)) || !harness.waitForStarted())
            return u"the program did not show the page"_s;
        return {};
    }
    // Types a letter at the start of the page: the document is changed.
    bool change()
    {
        harness.xdotool({u"windowactivate"_s, u"--sync"_s, window});
        harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+Home"_s});
        harness.xdotool({u"type"_s, u"--window"_s, window, u"--delay"_s, u"30"_s, u"Q"_s});
        return harness.waitForWindowNamed(u"[%1 *]"_s.arg(name)) && harness.waitForIdle(program);
    }
    // The status panel: the left half of the status bar, the window's bottom strip (on the screen:
    // the place the window manager gives may count the frame twice).
    QImage statusPanel(const QString &shot)
    {
        const QRect frame = harness.windowGeometry(window);
        if (frame.isEmpty() || !harness.screenshot(shot))
            return {};
        const QImage screen(shot);
        const int bottom = std::min(frame.bottom(), screen.height() - 1);
        return screen.copy(QRect(frame.left() + 2, bottom - 18, frame.width() / 2, 14));
    }
    bool boxShown() const { return QFileInfo::exists(script + u".log"_s); }

    kvtest::ProgramHarness &harness;
    QProcess wm;
    QProcess *program = nullptr;
    QString window, script, name;
    QImage before; // the status panel before the tick
};

class AutoSaveProgram : public kvtest::ProgramTest {};

TEST_F(AutoSaveProgram, AChangedPageWrittenElsewhereOrReadOnlyIsLeftWithoutABoxAtTheTick)
{
    KVTEST_REQUIRE_PROGRAM("openbox", "openbox");
    KVTEST_REQUIRE_PROGRAM("xprop", "x11-utils");
    KVTEST_REQUIRE_PROGRAM("import", "imagemagick");

    // The first program: a page another program adds a line to while it is open and changed.
    const QString changed = harness.home() + u"/changed.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(changed, "<p>page</p>\n"));
    AutoSavingProgram first(harness);
    const QString started = first.start(changed);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ASSERT_EQ(QProcess::execute(u"sh"_s, {u"-c"_s, u"printf '<p>their line</p>\\n' >> \"$1\""_s, u"sh"_s, changed}), 0);
    ASSERT_TRUE(first.change());
    const QByteArray theirs = bytesOf(changed);
    ASSERT_EQ(theirs, QByteArray("<p>page</p>\n<p>their line</p>\n"));
    const struct stat changedBefore = statOf(changed);

    // The second, on an X server of its own: a page the user may only read.
    kvtest::ProgramHarness other;
    ASSERT_TRUE(other.ready()) << other.error().toStdString();
    const QString locked = other.home() + u"/locked.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(locked, "<p>read only</p>\n"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    AutoSavingProgram second(other);
    const QString secondStarted = second.start(locked);
    ASSERT_TRUE(secondStarted.isEmpty()) << secondStarted.toStdString();
    ASSERT_TRUE(second.change());
    const struct stat lockedBefore = statOf(locked);

    first.before = first.statusPanel(shots + u"/autosave-changed-before.png"_s);
    second.before = second.statusPanel(shots + u"/autosave-locked-before.png"_s);
    ASSERT_FALSE(first.before.isNull());
    ASSERT_FALSE(second.before.isNull());

    // The tick comes a minute after each window was made: what it leaves in the status panel stays.
    const QString changedShot = shots + u"/autosave-changed.png"_s, lockedShot = shots + u"/autosave-locked.png"_s;
    bool firstTicked = false, secondTicked = false;
    EXPECT_TRUE(kvtest::ProgramHarness::waitUntil([&] {
        firstTicked = firstTicked || first.boxShown() || first.statusPanel(changedShot) != first.before;
        secondTicked = secondTicked || second.boxShown() || second.statusPanel(lockedShot) != second.before;
        return firstTicked && secondTicked;
    }, 200000)) << "no tick changed the status panel: " << firstTicked << secondTicked;
    for (AutoSavingProgram *p : {&first, &second}) {
        SCOPED_TRACE(p->name.toStdString());
        const QString shot = p == &first ? changedShot : lockedShot;
        EXPECT_TRUE(p->harness.waitForIdle(p->program));
        p->statusPanel(shot);
        EXPECT_FALSE(p->boxShown()) << bytesOf(p->script + u".log"_s).toStdString();
        EXPECT_TRUE(p->harness.waitForWindowNamed(u"[%1 *]"_s.arg(p->name), 3000)) << "still marked as changed";
    }
    EXPECT_EQ(bytesOf(changed), theirs) << "their line stays";
    const struct stat changedAfter = statOf(changed);
    EXPECT_EQ(changedAfter.st_ino, changedBefore.st_ino);
    EXPECT_EQ(changedAfter.st_mtim.tv_nsec, changedBefore.st_mtim.tv_nsec);
    EXPECT_EQ(bytesOf(locked), QByteArray("<p>read only</p>\n"));
    const struct stat lockedAfter = statOf(locked);
    EXPECT_EQ(lockedAfter.st_ino, lockedBefore.st_ino);
    EXPECT_EQ(lockedAfter.st_mtim.tv_nsec, lockedBefore.st_mtim.tv_nsec);
}

} // namespace
