// The main window's own commands and controls: the toolbar's New, the Korvex Express button, File >
// Preview without a browser, and the status-bar gadget.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/preview/browserpreview.h"
#include "ui/widgets/dock97.h"
#include "ui/widgets/statusgadget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class MainWindowParts : public ::testing::Test {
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
    kvtest::ScopedKorvexHome home;
};

// The toolbar's New makes a Normal document at once (File > New asks in its dialog); its button is
// enabled again afterwards. The Korvex Express button, like the other document commands, waits for
// a document; New never does.
TEST_F(MainWindowParts, TheToolbarsNewMakesANormalDocumentAndExpressWaitsForADocument)
{
    // A toolbar of the user's with New and the Korvex Express button.
    const QStringList buttons{u"New"_s, u"KVXOpen"_s};
    ASSERT_TRUE(OpenProductKey(u"Config\\Toolbars"_s, true));
    KorvexReg->WriteInteger(u"TotalToolbars"_s, 1);
    ASSERT_TRUE(OpenProductKey(u"Config\\Toolbars\\Toolbar1"_s, true));
    KorvexReg->WriteString(u"Caption"_s, u"Mine"_s);
    KorvexReg->WriteInteger(u"TotalButtons"_s, int(buttons.size()));
    for (int i = 0; i < buttons.size(); ++i) {
        ASSERT_TRUE(OpenProductKey(u"Config\\Toolbars\\Toolbar1\\Button"_s + QString::number(i), true));
        KorvexReg->WriteString(u"Caption"_s, buttons[i]);
        KorvexReg->WriteString(u"Type"_s, u"Defined"_s);
    }
    CloseProductKey(*KorvexReg);
    TfrmMain window;
    TButtonDetails *newButton = ButtonSlot(0);
    TButtonDetails *express = ButtonSlot(5);
    ASSERT_TRUE(newButton && newButton->Button && newButton->OnClick) << "the stored toolbars were built";
    ASSERT_TRUE(express && express->Button);
    window.UpdateCommandStates();
    EXPECT_TRUE(newButton->Button->isEnabled());
    EXPECT_FALSE(express->Button->isEnabled()) << "no document";

    QStringList dialogs;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialogs << modal->objectName();
            modal->close();
        }
    });
    watch.start(20);
    newButton->OnClick();
    watch.stop();
    EXPECT_EQ(dialogs, QStringList()) << "no dialog";
    ASSERT_EQ(window.MDI()->DocumentCount(), 1);
    EXPECT_TRUE(window.MDI()->ActiveDocument()->FileName.isEmpty());
    EXPECT_TRUE(newButton->Button->isEnabled());
    EXPECT_TRUE(express->Button->isEnabled()) << "a document is open";
    window.FileCommands()->CloseAllDocuments();
    window.UpdateCommandStates();
    EXPECT_FALSE(express->Button->isEnabled());
}

// The Edit toolbar carries the arrows beside Undo and Redo; each drops its list down and is enabled
// while the document can undo or redo.
TEST_F(MainWindowParts, TheUndoAndRedoArrowsSitOnTheEditToolbarAndFollowTheDocument)
{
    TfrmMain window;
    auto *undo = window.findChild<QToolButton *>(u"buttUndoList"_s);
    auto *redo = window.findChild<QToolButton *>(u"buttRedoList"_s);
    ASSERT_TRUE(undo && redo);
    for (QToolButton *arrow : {undo, redo})
        EXPECT_NE(qobject_cast<TToolbar97 *>(arrow->parentWidget()), nullptr) << "placed on a toolbar";
    window.UpdateCommandStates();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    window.FileCommands()->NewNormalDocument();
    TGenericTextEditor *editor = window.MDI()->ActiveEditor();
    editor->SetRange(0, 0);
    QTest::keyClicks(editor, u"abc"_s);
    window.UpdateCommandStates();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    editor->Undo();
    window.UpdateCommandStates();
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(undo->defaultAction()->objectName(), u"mnuEditUndoList"_s);
    EXPECT_EQ(redo->defaultAction()->objectName(), u"mnuEditRedoList"_s);
    window.MDI()->ActiveDocument()->Modified = false;
    window.FileCommands()->CloseAllDocuments();
}

// File > Preview lists the browsers; with none listed it is an item that asks whether to choose one
// now, and Yes offers the Browsers page. Without a document it asks nothing.
TEST_F(MainWindowParts, FilePreviewWithoutABrowserAsksForOne)
{
    TfrmMain window;
    // In place of the Preferences window's Browsers page.
    int offered = 0;
    kv::browser::SetBrowserPageOffer([&] { ++offered; });
    auto *submenu = window.findChild<QMenu *>(u"mnuFilePreview"_s);
    auto *item = window.findChild<QAction *>(u"mnuFilePreviewNone"_s);
    ASSERT_TRUE(submenu && item);
    ASSERT_TRUE(submenu->actions().isEmpty()) << "a fresh settings folder names no browser";
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(submenu->menuAction()->isVisible());

    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return mrYes;
    });
    window.UpdateCommandStates();
    EXPECT_FALSE(item->isEnabled()) << "no document";
    window.mnuFilePreviewClick();
    EXPECT_TRUE(boxes.isEmpty());

    window.FileCommands()->NewNormalDocument();
    window.UpdateCommandStates();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(boxes, QStringList{u"You need to select a browser before you can do an external preview.\r\nWould you "
                                 u"like to select one now?"_s});
    EXPECT_EQ(offered, 1);

    // A browser named: the submenu lists it, the item goes.
    ASSERT_TRUE(OpenProductKey(u"Options\\Browsers"_s, true));
    KorvexReg->WriteString(u"Some Browser"_s, u"/usr/bin/true"_s);
    CloseProductKey(*KorvexReg);
    window.BuildBrowserMenus();
    EXPECT_EQ(submenu->actions().size(), 1);
    EXPECT_TRUE(submenu->menuAction()->isVisible());
    EXPECT_FALSE(item->isVisible());
    window.MDI()->ActiveDocument()->Modified = false;
    window.FileCommands()->CloseAllDocuments();
    kv::browser::SetBrowserPageOffer(nullptr);
}

// The status bar holds the gadget; it starts with the display kept under the general options and
// shows the caret position in its first display.
TEST_F(MainWindowParts, TheStatusBarGadgetKeepsItsDisplayBesideTheGeneralOptions)
{
    {
        TfrmMain window;
        auto *gadget = window.findChild<TCoolEyes *>(u"pnlCooleyes"_s);
        ASSERT_NE(gadget, nullptr);
        EXPECT_EQ(gadget->RegistryKey(), u"\\SOFTWARE\\Tolvane\\Korvex6\\Options\\General"_s);
        EXPECT_EQ(gadget->Display(), 0);
        window.FileCommands()->NewNormalDocument();
        window.MDI()->ActiveEditor()->SetRange(0, 0);
        EXPECT_EQ(gadget->ShownText(), u"1 : 1"_s);
        window.FileCommands()->CloseAllDocuments();
        gadget->ChooseDisplay(5); // the running time
    }
    ASSERT_TRUE(OpenProductKey(u"Options\\General"_s, false));
    EXPECT_EQ(KorvexReg->ReadInteger(u"StatusBar"_s), 5);
    CloseProductKey(*KorvexReg);
    TfrmMain again;
    EXPECT_EQ(again.findChild<TCoolEyes *>(u"pnlCooleyes"_s)->Display(), 5);
}

} // namespace
