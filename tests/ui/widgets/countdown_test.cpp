/*
 * Puts the countdown widget through a modal wait, a bar check and an input check. The caption
 * supplies the number of ticks and the hooks write into local variables, so they are set before
 * StartModal, which returns once the wait has timed out or been stopped. The bar test uses Start
 * instead and changes the caption by hand.
 */
#include "common/testsupport.h"
#include "ui/widgets/countdown.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(CountdownWait, TimeOutAndStop)
{
    struct Row {
        QString caption;
        int stopAfterTicks; // 0: let it time out
        // ticks is the number of OnWait calls; result is 2 after a time-out and 1 after Stop.
        int ticks, result;
        QString captionAfter;
    };
    // A caption of 0 falls back to 15 ticks; spaces before the number and letters after it are
    // ignored.
    const Row rows[] = {
        {u"0"_s, 0, 15, 2, u"15"_s},
        {u"  3x"_s, 0, 3, 2, u"3"_s},
        {u"10"_s, 4, 4, 1, u"10"_s},
    };
    for (const Row &r : rows) {
        TWait w;
        w.SetInterval(5);
        w.SetCaption(r.caption);
        QList<int> counts;
        int timeouts = 0, stops = 0;
        w.OnWait = [&](TCustomWait *, int n) { counts << n; };
        // The stop comes from outside the tick, as a socket event would bring it.
        w.OnWaiting = [&](TCustomWait *sender) {
            if (r.stopAfterTicks && counts.size() == r.stopAfterTicks && sender->Running())
                sender->Stop();
        };
        w.OnTimeout = [&](TCustomWait *) { ++timeouts; };
        w.OnWaitStop = [&](TCustomWait *) { ++stops; };
        w.StartModal();
        EXPECT_EQ(counts.size(), r.ticks) << r.caption;
        // OnWait passes the count that is left: four ticks from 10 end at 6.
        EXPECT_EQ(counts.last(), r.stopAfterTicks ? 10 - r.stopAfterTicks : 0) << r.caption;
        EXPECT_EQ(w.ModalResult(), r.result) << r.caption;
        EXPECT_EQ(w.Caption(), r.captionAfter) << r.caption;
        EXPECT_EQ(timeouts, r.stopAfterTicks ? 0 : 1) << r.caption;
        EXPECT_EQ(stops, r.stopAfterTicks ? 1 : 0) << r.caption;
        EXPECT_FALSE(w.Running());
    }
}

TEST(CountdownWait, BarShrinksByATenthPerTick)
{
    TWait w;
    w.resize(207, 32);
    w.SetCaption(u"10"_s);
    // So long an interval that no tick interferes with the captions set below.
    w.SetInterval(60000);
    w.Start();
    // The bar's full length here is 200, and 9 gives 200 x 9 / 10 = 180.
    EXPECT_EQ(w.BarWidth(), 200);
    w.SetCaption(u"9"_s);
    EXPECT_EQ(w.BarWidth(), 180);
    w.SetCaption(u"1"_s);
    EXPECT_EQ(w.BarWidth(), 20);
    w.Stop();
    EXPECT_EQ(w.BarWidth(), 200);
}

TEST(CountdownWait, ClicksAndKeysAreSwallowedWhileWaiting)
{
    QWidget window;
    auto *button = new QPushButton(u"Go"_s, &window);
    window.show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    TWait w(&window);
    w.SetInterval(20);
    w.SetCaption(u"20"_s);
    int ticksSeen = 0;
    w.OnWait = [&](TCustomWait *, int) {
        // Acting from a tick guarantees that the modal wait is already running.
        if (++ticksSeen == 2) {
            QTest::mouseClick(button, Qt::LeftButton);
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        }
    };
    w.StartModal();
    EXPECT_EQ(w.ModalResult(), 2);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "input works again once the wait is over";
}

} // namespace
