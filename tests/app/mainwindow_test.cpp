#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"

#include <QApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(MainWindow, StartsWithTheSettingsAndClosesCleanly)
{
    kvtest::ScopedKorvexHome home;
    InitialiseApplication({u"/NF"_s});
    ASSERT_NE(KorvexOptions, nullptr);
    EXPECT_EQ(KorvexOptions->Version, u"6"_s);
    EXPECT_EQ(KorvexOptions->Revision, u"0"_s);
    EXPECT_EQ(KorvexOptions->AppTitle, u"Korvex Professional"_s);
    EXPECT_FALSE(KorvexOptions->ReopenFiles()) << "/nf in any case turns reopening off for the run";
    EXPECT_TRUE(QFileInfo(home.storeFile()).isFile());

    KorvexOptions->SetKorvexCrashed(true);
    {
        TfrmMain window;
        EXPECT_EQ(window.windowTitle(), u"Korvex Professional 6"_s);
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(window.close());
    }
    EXPECT_FALSE(KorvexOptions->KorvexCrashed()) << "a clean close clears the crash flag";
    FinaliseApplication();
    EXPECT_EQ(KorvexOptions, nullptr);
    kv::FreeGateway();
}

} // namespace
