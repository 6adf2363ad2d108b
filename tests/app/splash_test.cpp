#include "app/initialise.h"
#include "app/mainwindow.h"
#include "app/splash.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/registrystore.h"
#include "ui/widgets/formregion.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override { InitialiseApplication({}); }
    void TearDown() override
    {
        FinaliseApplication();
        kv::FreeGateway();
    }
};

TEST_F(SplashTest, ShowsTheVersionAndTheStatusAndIsShapedByItsPicture)
{
    // The start-up made the splash window, and it told the first stage.
    TfrmSplash *splash = SplashWindow();
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->lblVersion->text(), u"Version 6.0"_s);
    EXPECT_EQ(splash->lblStatus->text(), u"Initializing Korvex..."_s);
    ShowSplashStatus(u"Loading Toolbars..."_s);
    EXPECT_EQ(splash->lblStatus->text(), u"Loading Toolbars..."_s);
    EXPECT_EQ(splash->size(), QSize(484, 308));
    EXPECT_EQ(splash->Background.rgnForm->Region(), u"TRBR,B,picBackground"_s);
    // The picture's blue parts are out of the window: its top-right corner and its notch.
    const QRegion mask = splash->mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(482, 1)));
    EXPECT_FALSE(mask.contains(QPoint(480, 150)));
    EXPECT_TRUE(mask.contains(QPoint(242, 154)));
    EXPECT_LT(mask.boundingRect().height(), 308);

    // The main window's creation reports its stages; the second stage frees the splash.
    {
        TfrmMain main;
        EXPECT_EQ(splash->lblStatus->text(), u"Loading Syntax Files..."_s);
        main.timConfigTimer();
        EXPECT_FALSE(SplashWindow());
    }
}

// A modal window shown while the program starts (the box of a browser that can not be used, a
// question) is never hidden behind the splash: the splash steps aside while one is up, also while a
// second one comes from the first, and comes back when the last one has gone.
TEST_F(SplashTest, StepsAsideWhileAModalWindowIsUp)
{
    TfrmSplash *splash = SplashWindow();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    bool hiddenForFirst = false, hiddenForSecond = false, hiddenBetween = false;
    QDialog first;
    QTimer::singleShot(0, &first, [&] {
        hiddenForFirst = !splash->isVisible() && splash->SteppedAside();
        QDialog second(&first);
        QTimer::singleShot(0, &second, [&] {
            hiddenForSecond = !splash->isVisible();
            second.accept();
        });
        second.exec();
        hiddenBetween = !splash->isVisible();
        first.accept();
    });
    first.exec();
    EXPECT_TRUE(hiddenForFirst);
    EXPECT_TRUE(hiddenForSecond);
    EXPECT_TRUE(hiddenBetween) << "the first window is still up";
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash->isVisible(); }, 10000)) << "back once the last one went";
    EXPECT_FALSE(splash->SteppedAside());

    // A window that is not modal (the main window) goes under it as before.
    QWidget plain;
    plain.show();
    EXPECT_TRUE(splash->isVisible());
}

// The splash window makes the busy cursor of the run the animated one when the option is on, and
// leaves it alone when it is off.
TEST_F(SplashTest, TheSplashLoadsTheAnimatedBusyCursorByTheOption)
{
    FreeSplash();
    for (const bool on : {true, false}) {
        KorvexOptions->SetAnimCursor(on);
        kv::setBusyCursorShape(Qt::WaitCursor);
        CreateSplash();
        EXPECT_EQ(kv::busyCursorShape(), on ? Qt::BusyCursor : Qt::WaitCursor) << on;
        FreeSplash();
    }
    kv::setBusyCursorShape(Qt::WaitCursor);
}

TEST_F(SplashTest, AboutOpensFromTheHelpMenuAndClosesOnAClickOrAKey)
{
    TfrmMain main;
    auto *about = main.findChild<QAction *>(u"mnuHelpAbout"_s);
    ASSERT_TRUE(about);
    for (const bool byKey : {false, true}) {
        QString version;
        bool shaped = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<TfrmAbout *>(QApplication::activeModalWidget());
            if (!box)
                return;
            version = box->lblVersion->text();
            shaped = !box->mask().isEmpty() && !box->mask().contains(QPoint(482, 1));
            if (byKey)
                QTest::keyClick(box, Qt::Key_Space);
            else
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(200, 200));
        });
        about->trigger(); // returns when the box has closed
        EXPECT_EQ(version, u"Version 6.0"_s) << byKey;
        EXPECT_TRUE(shaped) << byKey;
    }
}

} // namespace
