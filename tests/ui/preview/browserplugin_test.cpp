// The system browser's preparation on a thread of its own: every window that asks is called back once
// it is over, whenever it asked. The same work done while the program waits for the user: the
// engine's start, which holds the GUI thread, waits until the user leaves the program alone, and
// the work ends with its owner whatever step it is at. Where no OpenGL context can be made, no
// browser is made and no window is made for one.

#include "ui/preview/browsercontrol.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QObject>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The loader thread can end (and announce it on its own thread) before the GUI thread has handled
// that end: a pane that asks in between is called back too, as are those that asked before and after.
TEST(SystemBrowserPreparation, EveryCallerIsCalledBackHoweverItsCallMeetsTheLoadersEnd)
{
    QObject pane;
    bool before = false, between = false, after = false;
    kv::preview::PrepareSystemBrowser(&pane, [&] { before = true; });
    // Over on its thread, while no event has run here yet.
    kv::preview::WaitForSystemBrowserPreparation();
    kv::preview::PrepareSystemBrowser(&pane, [&] { between = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return before; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(between);
    kv::preview::PrepareSystemBrowser(&pane, [&] { after = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return after; }, 60000));

    // A caller that is gone by then is not called.
    bool gone = false;
    {
        QObject closed;
        kv::preview::PrepareSystemBrowser(&closed, [&] { gone = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(gone);
}

bool runsOnX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Where the platform makes no OpenGL context (the offscreen entry of these tests; an X server
// without GLX, a session without EGL), Qt can not compose a window that holds a view drawn by the
// GPU, and ends the program at such a window's first frame: no browser is available (so none is
// offered) or made, no place is kept for one, and neither the preparation nor the warm-up loads the
// engine.
TEST(SystemBrowserWithoutOpenGL, NoBrowserNorWindowForOneIsMade)
{
    if (!kv::preview::SystemBrowserInstalled())
        GTEST_SKIP() << "needs the web-engine plug-in";
    if (QOpenGLContext probe; probe.create())
        GTEST_SKIP() << "this platform draws with OpenGL (the test's offscreen entry does not)";
    const auto engineLoaded = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("korvex_webengine");
    };
    bool ready = false;
    QObject pane;
    kv::preview::PrepareSystemBrowser(&pane, [&] { ready = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready; }, 60000));
    EXPECT_FALSE(kv::preview::SystemBrowserAvailable());
    QObject owner;
    kv::preview::PrepareSystemBrowserWhileIdle(&owner);
    EXPECT_TRUE(owner.children().isEmpty()) << "a warm-up started";

    QWidget window;
    auto *place = new QWidget(&window);
    kv::preview::ReserveSystemBrowserPlace(place);
    EXPECT_EQ(window.findChild<QOpenGLWidget *>(), nullptr);
    EXPECT_EQ(kv::preview::MakeSystemBrowser(place), nullptr);
    // Shown and drawn: the program goes on.
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    EXPECT_FALSE(engineLoaded());
}

// The window the warm-up draws into, while it is there.
QWindow *warmUpWindow()
{
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *window : windows)
        if (window->objectName() == QLatin1String("browserWarmUp"))
            return window;
    return nullptr;
}

// Its drawing has a thread of its own, and a window made for the GPU that is never shown: the owner
// going meanwhile waits for the drawing, and takes the window with it.
TEST(SystemBrowserWarmUp, EndsWithItsOwnerWhileItDraws)
{
    if (!runsOnX() || !kv::preview::SystemBrowserAvailable())
        GTEST_SKIP() << "needs the X server (the test's Xvfb entry) and the web-engine plug-in";
    auto *owner = new QObject;
    kv::preview::PrepareSystemBrowserWhileIdle(owner);
    ASSERT_TRUE(QTest::qWaitFor([] { return warmUpWindow() != nullptr; }, 60000));
    EXPECT_FALSE(warmUpWindow()->isVisible());
    delete owner;
    EXPECT_EQ(warmUpWindow(), nullptr);
}

// The engine starts on the GUI thread and holds it for a while: not while the user types, only
// once the typing has stopped for a moment. (The engine starts once a run: this is the test of this
// program that starts it.)
TEST(SystemBrowserWarmUp, StartsTheEngineOnlyOnceTheUserLeavesTheProgramAlone)
{
    if (!runsOnX() || !kv::preview::SystemBrowserAvailable())
        GTEST_SKIP() << "needs the X server (the test's Xvfb entry) and the web-engine plug-in";
    ASSERT_EQ(QOpenGLContext::globalShareContext(), nullptr) << "the engine started before";
    QLineEdit editor;
    editor.show();
    QObject owner;
    kv::preview::PrepareSystemBrowserWhileIdle(&owner);
    const auto typeFor = [&](int milliseconds) {
        for (int typed = 0; typed < milliseconds; typed += 100) {
            QTest::keyClick(&editor, Qt::Key_A);
            QTest::qWait(100);
        }
    };
    // The user types from the start, through the loading and the drawing on its thread, and on for a
    // while after. The drawing's end is a mark the warm-up keeps (its thread may come and go between
    // two looks).
    const auto drawn = [&] {
        const QObject *warmUp = owner.findChild<QObject *>(QString(), Qt::FindDirectChildrenOnly);
        return warmUp && warmUp->property("kvDrawn").toBool();
    };
    for (int waited = 0; waited < 60000 && !drawn(); waited += 100)
        typeFor(100);
    ASSERT_TRUE(drawn()) << "the warm-up did not draw";
    typeFor(2500);
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr) << "the engine started while the user typed";
    // Left alone, the program starts it.
    EXPECT_TRUE(QTest::qWaitFor([] { return QOpenGLContext::globalShareContext() != nullptr; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner.findChildren<QObject *>().isEmpty(); }, 10000))
        << "the warm-up is over and gone";
}

} // namespace
