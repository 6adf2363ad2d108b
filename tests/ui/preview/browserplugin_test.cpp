// The system browser's preparation on a thread of its own: every window that asks is called back once
// it is over, whenever it asked.

#include "ui/preview/browsercontrol.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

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

} // namespace
