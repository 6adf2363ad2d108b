// The resource panels' area in the main window: the View menu's "Resource Manager" items, F4, the
// configurations, the conversation "KVEXDDE" and F11.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/docwindow/mdi.h"
#include "ui/panels/ddeserver.h"
#include "ui/panels/resourcedocks.h"
#include "ui/widgets/toolpanel.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class PanelsAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetWelcomeMessageShown(true);
    }
    void TearDown() override
    {
        FinaliseApplication();
        kv::FreeGateway();
    }
    QAction *action(TfrmMain &window, const QString &name) { return window.findChild<QAction *>(name); }
    kvtest::ScopedKorvexHome home;
};

TEST_F(PanelsAreaTest, TheViewMenuBuildsTogglesAndChecksThePanelsAndF4HidesTheDocks)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.timConfigTimer();
    TResourceDocks *docks = TResourceDocks::of(&window);
    ASSERT_NE(docks, nullptr);
    QMenu *resman = window.findChild<QMenu *>(u"mnuViewResMan"_s);
    ASSERT_NE(resman, nullptr);
    // F4 is the toggle; F9 is no longer the resource manager's.
    EXPECT_EQ(action(window, u"mnuViewRMHide"_s)->shortcut(), QKeySequence(Qt::Key_F4));

    action(window, u"mnuViewRMInternet"_s)->trigger();
    TToolPanel *panel = docks->Panel(u"tpnlInternet"_s);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->PanelVisible());
    Q_EMIT resman->aboutToShow();
    EXPECT_TRUE(action(window, u"mnuViewRMInternet"_s)->isChecked());
    EXPECT_TRUE(action(window, u"mnuViewRMLeftResourceManagerVisible"_s)->isChecked());
    EXPECT_FALSE(action(window, u"mnuViewRMRightResourceManagerVisible"_s)->isChecked());
    // Every panel is there.
    EXPECT_TRUE(action(window, u"mnuViewRMScripts"_s)->isEnabled());
    EXPECT_TRUE(action(window, u"mnuViewRMMacros"_s)->isEnabled());
    EXPECT_TRUE(action(window, u"mnuViewRMTkits"_s)->isEnabled());
    EXPECT_TRUE(action(window, u"mnuViewRMLocal"_s)->isEnabled());

    QTest::keyClick(&window, Qt::Key_F4);
    EXPECT_TRUE(TResourceDocks::ResourceHidden());
    EXPECT_FALSE(docks->DockShown(true));
    QTest::keyClick(&window, Qt::Key_F4);
    EXPECT_FALSE(TResourceDocks::ResourceHidden());
    EXPECT_TRUE(docks->DockShown(true));

    // The left dock's item hides it; the FTP configuration shows Internet Files again.
    action(window, u"mnuViewRMLeftResourceManagerVisible"_s)->trigger();
    EXPECT_FALSE(docks->DockShown(true));
    // Its View command brings the hidden dock back with the panel in front; in front, it hides it.
    action(window, u"mnuViewRMInternet"_s)->trigger();
    EXPECT_TRUE(docks->DockShown(true));
    EXPECT_TRUE(panel->PanelVisible());
    action(window, u"mnuViewRMInternet"_s)->trigger(); // toggled off
    EXPECT_FALSE(panel->PanelVisible());
    action(window, u"mnuResFTP"_s)->trigger();
    EXPECT_TRUE(panel->PanelVisible());
    EXPECT_TRUE(docks->DockShown(true));
    window.close();
}

TEST_F(PanelsAreaTest, AMacroOnTheConversationOpensTheFileOfItsLastLineAndF11FocusesTheDocument)
{
    QFile page(home.path() + u"/page.htm"_s);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<p>x</p>\n");
    page.close();
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.timConfigTimer();
    ASSERT_EQ(window.MDI()->DocumentCount(), 0);
    // F11 without a document does nothing.
    QTest::keyClick(&window, Qt::Key_F11);

    QLocalSocket client;
    client.connectToServer(kv::panels::TDdeServer::DefaultName());
    ASSERT_TRUE(client.waitForConnected(3000));
    client.write(("[Open]\r\n" + home.path().toUtf8() + "/missing.htm\r\n" + QFileInfo(page).absoluteFilePath().toUtf8())
                     .constData());
    ASSERT_TRUE(client.waitForBytesWritten(3000));
    client.disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.MDI()->DocumentCount() == 1; }, 5000));
    EXPECT_EQ(window.MDI()->ActiveDocument()->FileName, QFileInfo(page).absoluteFilePath());

    window.activateWindow();
    QWidget *other = window.findChild<QWidget *>(u"tabDocuments"_s);
    ASSERT_NE(other, nullptr);
    other->setFocus();
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_EQ(QApplication::focusWidget(), window.MDI()->ActiveEditor());
    window.MDI()->ActiveDocument()->Modified = false;
    window.close();
}

} // namespace
