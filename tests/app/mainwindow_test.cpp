#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/registrystore.h"

#include <QApplication>
#include <QFile>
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

// A settings file that can not be used as it is: the start-up says so in a box, once, naming it.
TEST(MainWindow, ADamagedSettingsFileIsToldOnce)
{
    kvtest::ScopedKorvexHome home;
    {
        QFile out(home.storeFile());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("SQLite format 3\0", 16) + QByteArray(8192, '\x5A'));
    }
    kv::RegistryStore::resetInstance();
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown.append(r.Text);
        return idOK;
    });
    InitialiseApplication({});
    ShowStartupNotices();
    ShowStartupNotices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(home.storeFile())) << shown.first();
    FinaliseApplication();
    kv::FreeGateway();
    kv::RegistryStore::resetInstance();
}

} // namespace
