// The resource panels' area in the main window: the View menu's "Resource Manager" items, F4, the
// configurations, the conversation "KVEXDDE" and F11.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "ui/docwindow/mdi.h"
#include "ui/panels/ddeserver.h"
#include "ui/panels/paneltable.h"
#include "ui/panels/resourcedocks.h"
#include "ui/styles/stylespanel.h"
#include "ui/styles/stylestore.h"
#include "ui/textpanels/macrodialogs.h"
#include "ui/textpanels/panels.h"
#include "ui/textpanels/textpanels.h"
#include "ui/widgets/toolpanel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItem>
#include <QTest>
#include <QTreeView>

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
    // The right dock holds no panel: its item stays offered, and choosing it changes no dock.
    action(window, u"mnuViewRMRightResourceManagerVisible"_s)->trigger();
    EXPECT_TRUE(docks->DockShown(true));
    EXPECT_FALSE(docks->DockShown(false));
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

// Every button of every panel has a name a screen reader reads (most show a picture alone, with a
// hint): its caption, else its hint.
TEST_F(PanelsAreaTest, EveryPanelButtonHasAnAccessibleName)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.timConfigTimer();
    TResourceDocks *docks = TResourceDocks::of(&window);
    ASSERT_NE(docks, nullptr);
    // The Favorites panel asks for a bookmarks file this machine does not have.
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    QStringList nameless;
    int buttons = 0;
    for (const kv::panels::TPanelRow &row : kv::panels::panelTable()) {
        const QString name = QString::fromLatin1(row.Name);
        TToolPanel *panel = docks->ShowPanel(name);
        if (!panel)
            continue;
        for (QAbstractButton *button : panel->findChildren<QAbstractButton *>()) {
            if (button->isHidden())
                continue;
            ++buttons;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
            if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
                nameless << name + u' ' + QString::fromLatin1(button->metaObject()->className()) + u' ' +
                                button->objectName() + u" \""_s + button->toolTip() + u'"';
        }
    }
    EXPECT_GT(buttons, 0);
    EXPECT_EQ(nameless, QStringList{}) << nameless.join(u'\n').toStdString();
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

// A style pasted by a double click: its element around the selection, the caret after it, and the
// keys back in the document.
TEST_F(PanelsAreaTest, AStylePastedByADoubleClickGivesTheDocumentTheFocus)
{
    ASSERT_TRUE(kvtest::writeFile(kv::styles::CssFolder() + u"a.css"_s, "H1 {color:red}\n"));
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.timConfigTimer();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.MDI()->NewDocument(1);
    ASSERT_EQ(window.MDI()->DocumentCount(), 1);
    TKVDocument *doc = window.MDI()->ActiveDocument();
    doc->SetText(u"one word"_s);
    window.MDI()->ActiveEditor()->SetRange(4, 8);
    action(window, u"mnuViewRMCSS"_s)->trigger();
    auto *styles = window.findChild<kv::styles::TStylesPanel *>();
    ASSERT_NE(styles, nullptr);
    QTreeWidgetItem *h1 = kv::styles::FindChildByCaption(
        kv::styles::FindChildByCaption(styles->tvStyles->topLevelItem(0), u"a.css"_s), u"H1"_s);
    ASSERT_NE(h1, nullptr);
    styles->tvStyles->scrollToItem(h1);
    styles->tvStyles->setFocus();
    const QPoint at = styles->tvStyles->visualItemRect(h1).center();
    QTest::mouseClick(styles->tvStyles->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(styles->tvStyles->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->GetText(), u"one <H1 style=\"color : red;\">word</H1>"_s);
    EXPECT_EQ(QApplication::focusWidget(), window.MDI()->ActiveEditor());
    EXPECT_EQ(window.MDI()->ActiveEditor()->GetStart(), doc->GetText().size());
    EXPECT_EQ(window.MDI()->ActiveEditor()->GetLength(), 0);
    doc->Modified = false;
    window.close();
}

// "Create Macro" of the clipboard panel shows the Macro Editor, in front in its dock, with the new
// macro selected.
TEST_F(PanelsAreaTest, AMacroMadeFromAClipShowsTheMacroEditorWithIt)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.timConfigTimer();
    TResourceDocks *docks = TResourceDocks::of(&window);
    action(window, u"mnuRMClipboard"_s)->trigger();
    auto *clips = window.findChild<kv::textpanels::TClipboardPanel *>();
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(docks->Panel(u"tpnlMacros"_s), nullptr);
    action(window, u"mnuViewRMTags"_s)->trigger(); // the right dock's front panel until then
    window.findChild<kv::textpanels::TTextPanels *>()->SetClip(0, u"<HR>"_s);
    clips->SelectRow(0);
    kv::textpanels::SetModalHook([](QDialog &dialog) {
        static_cast<kv::textpanels::TfrmEditMacro &>(dialog).txtMacroName->setText(u"Rule"_s);
        return true;
    });
    clips->popCreateAMacroClick();
    kv::textpanels::SetModalHook({});
    TToolPanel *macros = docks->Panel(u"tpnlMacros"_s);
    ASSERT_NE(macros, nullptr);
    EXPECT_TRUE(macros->PanelVisible());
    EXPECT_TRUE(macros->isVisible()) << "its tab in front, its dock shown";
    auto *editor = window.findChild<kv::textpanels::TMacroPanel *>();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->SelectedNode(), nullptr);
    EXPECT_EQ(editor->SelectedNode()->text(), u"{Rule}"_s);
    window.close();
}

} // namespace
