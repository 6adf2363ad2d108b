// A new user's first hour in the real program under Xvfb with openbox:
// - WebSite Properties > Web Server > Add Site, the Internet Site wizard cancelled and finished: the
//   Properties come back each time (with the new site after Finish), and afterwards a click on the
//   main window's File menu opens it;
// - a start on a display without OpenGL with the web engine chosen as the preview's browser: the box
//   that says so is what the user sees, above the splash (which steps aside), and the start goes on
//   once it is answered.

#include "../website/websitefixture.h"
#include "core/korvexreg.h"
#include "programharness.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The real program's tests under openbox, which this file's faults need: a window manager that keeps
// stay-on-top windows above others and places dialogs as a desktop does.
class OpenboxProgram : public kvtest::ProgramTest {
protected:
    void SetUp() override
    {
        kvtest::ProgramTest::SetUp();
        if (IsSkipped())
            return;
        KVTEST_REQUIRE_PROGRAM("openbox", "openbox");
        KVTEST_REQUIRE_PROGRAM("xprop", "x11-utils");
        KVTEST_REQUIRE_PROGRAM("import", "imagemagick");
        wm.setProcessEnvironment(harness.environment());
        wm.start(u"openbox"_s, {u"--sm-disable"_s});
        ASSERT_TRUE(wm.waitForStarted());
        ASSERT_TRUE(harness.waitUntil([this] {
            return harness.runTool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains("window id");
        }));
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
    // The one shown window of the program whose name is the text; empty when there is none (yet).
    QString shownWindow(const QString &name)
    {
        for (const QString &id : harness.windowsNamed(name))
            if (harness.xdotool({u"getwindowname"_s, id}).trimmed() == name.toUtf8())
                return id;
        return {};
    }
    QString waitForShownWindow(const QString &name, int timeoutMs = 60000)
    {
        QString id;
        harness.waitUntil([&] { return !(id = shownWindow(name)).isEmpty(); }, timeoutMs);
        return id;
    }
    // Presses the key in the box named `name` (the window the keyboard is in) and waits until it goes.
    bool answerBox(const QString &name, const QString &key)
    {
        const QString box = waitForShownWindow(name);
        return !box.isEmpty() && harness.waitForKeyboard(box) && harness.pressInWindow(box, name, key);
    }
    // Clicks the File menu of the main window with the mouse; true when its menu opened (then it is
    // closed again with Esc).
    bool clickFileMenu(const QString &main, const QString &shot)
    {
        const QRect frame = harness.windowGeometry(main);
        if (frame.isEmpty())
            return false;
        const QSet<QString> before = harness.popupsOf(program);
        // "File" is the menu bar's first item, at the window's top left.
        harness.xdotool({u"mousemove"_s, u"--window"_s, main, u"--sync"_s, u"20"_s, u"11"_s});
        harness.xdotool({u"click"_s, u"1"_s});
        QSet<QString> menus;
        const bool opened = harness.waitUntil([&] { return !(menus = harness.popupsOf(program) - before).isEmpty(); });
        harness.screenshot(shot);
        if (!opened)
            return false;
        // The menu that opened lies below the File item.
        const QRect menu = harness.windowGeometry(*menus.begin());
        harness.xdotool({u"key"_s, u"Escape"_s});
        harness.waitUntil([&] { return (harness.popupsOf(program) - before).isEmpty(); });
        return menu.left() <= frame.x() + 20 && menu.top() >= frame.y();
    }

    QProcess wm;
    QProcess *program = nullptr;
};

// The Properties dialog opens from Tools > Upload WebSite (the WebSite has no server yet) on its Web
// Server page; Add Site runs the Internet Site wizard.
class FirstHourProgram : public OpenboxProgram {
protected:
    void SetUp() override
    {
        OpenboxProgram::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        site = harness.home() + u"/site"_s;
        ASSERT_TRUE(kvtest::writeFile(site + u"/index.html"_s, "<html><body><p>Home</p></body></html>\n"));
        webSite = harness.home() + u"/site.kws"_s;
        auto root = kvtest::writeSmallWebSite(webSite, site);
        DeleteStgElement(root.get(), u"Internet"_s); // no server yet
        root->Commit();
    }
    // Tools > Upload WebSite, Yes at "...may take some time..." and at "...Would you like to add those
// details now?", Add Site and OK
    // at the box: the Internet Site wizard, with the keyboard. Its window id.
    QString openTheWizard()
    {
        EXPECT_TRUE(harness.openMenu(program, u"alt+s"_s)) << "the Tools menu did not open";
        harness.xdotool({u"key"_s, u"u"_s});
        EXPECT_TRUE(answerBox(u"Confirm"_s, u"Return"_s)) << "no question about the time it takes";
        EXPECT_TRUE(answerBox(u"Confirm"_s, u"Return"_s)) << "no question about the server";
        properties = waitForShownWindow(u"WebSite Properties"_s);
        EXPECT_FALSE(properties.isEmpty());
        if (properties.isEmpty())
            harness.screenshot(shots + u"/firsthour-no-properties.png"_s);
        EXPECT_TRUE(harness.waitForKeyboard(properties));
        harness.xdotool({u"key"_s, u"alt+a"_s});
        EXPECT_TRUE(answerBox(u"Information"_s, u"Return"_s)) << "no box before the wizard";
        const QString wizard = waitForShownWindow(u"Internet Site Wizard"_s);
        EXPECT_FALSE(wizard.isEmpty());
        EXPECT_TRUE(harness.waitForKeyboard(wizard));
        return wizard;
    }
    // Whether the Properties dialog is back on the screen with the keyboard.
    bool propertiesBack()
    {
        return harness.waitUntil([this] { return shownWindow(u"WebSite Properties"_s) == properties; }, 60000) &&
               harness.waitForKeyboard(properties);
    }
    QString storedValue(const QString &name)
    {
        const auto root = OpenStorageFile(webSite, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED);
        return root ? ReadStgString(root.get(), u"Internet"_s, name) : u"(unreadable)"_s;
    }

    QString site, webSite, properties;
};

} // namespace

TEST_F(FirstHourProgram, AddSiteFromPropertiesComesBackAndTheMainWindowTakesTheMouse)
{
    program = harness.start({u"--no-reopen"_s, webSite});
    const QString main = harness.waitForWindow(program);
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    ASSERT_TRUE(harness.waitUntil([&] {
        QFile check(webSite.chopped(4) + u".chk"_s);
        return check.open(QIODevice::ReadOnly) && check.readAll().contains("=Active");
    }));
    harness.xdotool({u"windowactivate"_s, u"--sync"_s, main});
    ASSERT_TRUE(harness.waitForKeyboard(main));

    // Cancel in the wizard: the Properties come back as they were; Cancel there too.
    {
        const QString wizard = openTheWizard();
        ASSERT_FALSE(wizard.isEmpty());
        ASSERT_TRUE(harness.pressInWindow(wizard, u"Internet Site Wizard"_s, u"Escape"_s));
        const bool back = propertiesBack();
        EXPECT_TRUE(back) << "WebSite Properties did not come back after Cancel";
        harness.screenshot(shots + u"/firsthour-properties-after-cancel.png"_s);
        if (back) {
            ASSERT_TRUE(harness.pressInWindow(properties, u"WebSite Properties"_s, u"Escape"_s));
        }
        EXPECT_TRUE(clickFileMenu(main, shots + u"/firsthour-file-menu-after-cancel.png"_s))
            << "a click on the File menu did not open it";
        EXPECT_EQ(storedValue(u"Server"_s), QString());
    }

    // Finish in the wizard: the Properties come back with the new site; OK keeps it.
    {
        const QString wizard = openTheWizard();
        ASSERT_FALSE(wizard.isEmpty());
        // Return presses the page's default button (Next, and Finish on the last page) at once; the
        // keys that follow go to the next page's first field.
        harness.xdotool({u"key"_s, u"Return"_s});
        harness.xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"Test Site"_s});
        harness.xdotool({u"key"_s, u"Tab"_s});
        harness.xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"ftp.test.example"_s});
        harness.xdotool({u"key"_s, u"Return"_s});
        harness.xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"tester"_s});
        harness.xdotool({u"key"_s, u"Tab"_s});
        harness.xdotool({u"type"_s, u"--delay"_s, u"20"_s, u"secret"_s});
        harness.xdotool({u"key"_s, u"Return"_s});
        harness.waitForIdle(program);
        harness.screenshot(shots + u"/firsthour-wizard-last-page.png"_s);
        ASSERT_TRUE(harness.pressInWindow(wizard, u"Internet Site Wizard"_s, u"Return"_s)) << "Finish did not end the wizard";
        const bool back = propertiesBack();
        EXPECT_TRUE(back) << "WebSite Properties did not come back after Finish";
        if (!back) {
            EXPECT_TRUE(clickFileMenu(main, shots + u"/firsthour-file-menu-after-finish.png"_s))
                << "a click on the File menu did not open it";
            return;
        }
        harness.screenshot(shots + u"/firsthour-properties-after-finish.png"_s);
        ASSERT_TRUE(harness.pressInWindow(properties, u"WebSite Properties"_s, u"alt+o"_s)) << "OK did not close it";
        EXPECT_TRUE(harness.waitUntil([&] { return storedValue(u"Name"_s) == u"Test Site"_s; }))
            << storedValue(u"Name"_s).toStdString();
        EXPECT_EQ(storedValue(u"Server"_s), u"ftp.test.example"_s);
        EXPECT_EQ(storedValue(u"User"_s), u"tester"_s);
        EXPECT_TRUE(clickFileMenu(main, shots + u"/firsthour-file-menu-after-finish.png"_s))
            << "a click on the File menu did not open it";
    }
}

// QT_XCB_GL_INTEGRATION=none: Qt draws without OpenGL, so the web engine can not be the preview's
// browser. The box that says so stands where the user sees it while the start waits on it.
TEST_F(OpenboxProgram, AStartWithoutOpenGLShowsItsBoxAboveTheSplash)
{
    kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(u"Options\\Editing"_s, true));
    KorvexReg->WriteBool(u"LowMemDoc"_s, false);
    ASSERT_TRUE(OpenProductKey(u"Options\\Pexor"_s, true));
    KorvexReg->WriteBool(u"UseIEPexor"_s, true);
    KorvexReg->CloseKey();
    kv::FreeGateway();
    program = harness.start({}, {{u"QT_XCB_GL_INTEGRATION"_s, u"none"_s}});
    const QString box = waitForShownWindow(u"Error"_s);
    ASSERT_FALSE(box.isEmpty()) << "no box";
    ASSERT_TRUE(harness.waitForIdle(program));
    const QString shot = shots + u"/firsthour-no-opengl-box.png"_s;
    ASSERT_TRUE(harness.screenshot(shot));

    // Nothing of the program stands above the box: the splash is out of sight, or below it.
    const QString splash = shownWindow(u"Korvex Splash"_s);
    if (!splash.isEmpty()) {
        const QString stacking = QString::fromUtf8(harness.runTool(u"xprop"_s, {u"-root"_s, u"_NET_CLIENT_LIST_STACKING"_s}));
        QStringList order; // bottom to top
        for (const auto &m : QRegularExpression(u"0x[0-9a-f]+"_s).globalMatch(stacking))
            order << QString::number(m.captured().toULongLong(nullptr, 16));
        EXPECT_LT(order.indexOf(splash), order.indexOf(box)) << "the splash stands above the box: " << stacking.toStdString();
    }
    // What the user sees where the box is: the box, not the splash's dark ground.
    const QImage screen(shot);
    const QRect place = harness.windowGeometry(box);
    ASSERT_FALSE(screen.isNull());
    ASSERT_FALSE(place.isEmpty());
    int splashPixels = 0, looked = 0;
    for (int y = place.top() + 4; y < place.bottom() - 4; y += 6)
        for (int x = place.left() + 4; x < place.right() - 4; x += 6, ++looked)
            if ((screen.pixel(x, y) & RGB_MASK) == (qRgb(16, 36, 60) & RGB_MASK))
                ++splashPixels;
    EXPECT_LT(splashPixels, looked / 20) << "the splash covers the box (" << splashPixels << " of " << looked << ")";

    // Answered, the start goes on: the main window comes, and the splash has gone with the start.
    ASSERT_TRUE(harness.pressInWindow(box, u"Error"_s, u"Return"_s));
    ASSERT_TRUE(harness.waitForStarted(60000));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.windowsNamed(u"Korvex Professional 6"_s).size() == 1; }));
    EXPECT_TRUE(harness.waitUntil([&] { return shownWindow(u"Korvex Splash"_s).isEmpty(); }));
    harness.screenshot(shots + u"/firsthour-no-opengl-started.png"_s);
}
