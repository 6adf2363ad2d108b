// The navigation area in the main window: the Scripts panel following the caret's tag and adding a
// Brevlet to the page, and a double click in the navigation view opening the element's tag dialog.

#include "app/commandrouter.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editing/tagdialogs.h"
#include "editor/generictexteditor.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/navigation/navview.h"
#include "ui/navigation/scriptlibrary.h"
#include "ui/navigation/scriptpanel.h"
#include "ui/panels/resourcedocks.h"
#include "ui/widgets/toolpanel.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class NavigationAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetWelcomeMessageShown(true);
        window = std::make_unique<TfrmMain>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->FileCommands()->NewNormalDocument();
        ASSERT_EQ(window->MDI()->DocumentCount(), 1);
        document()->SetText(kPage);
    }
    void TearDown() override
    {
        kv::scripts::TfrmScriptPanel::SetNewBrevletRunner(nullptr);
        for (int i = 0; i < window->MDI()->DocumentCount(); ++i)
            window->MDI()->Document(i)->Modified = false;
        window.reset();
        FinaliseApplication();
        kv::FreeGateway();
    }
    TKVDocument *document() { return window->MDI()->ActiveDocument(); }
    // The caret rests at the offset.
    void restAt(qsizetype offset)
    {
        window->DocWindow()->SetSelection(offset, 0);
        Q_EMIT window->DocWindow()->SelectionRested(offset);
    }
    const QString kPage = u"<html><head>\n<title>t</title>\n</head>\n<body>\n<img id=\"logo\" src=\"a.gif\">\n</body></html>\n"_s;
    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
};

TEST_F(NavigationAreaTest, ScriptsPanelFollowsTheCaretAndAddsABrevlet)
{
    QAction *view = window->findChild<QAction *>(u"mnuViewRMScripts"_s);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isEnabled());
    view->trigger();
    TToolPanel *panel = TResourceDocks::of(window.get())->Panel(u"tpnlScripts"_s);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->PanelVisible());
    auto *scripts = panel->findChild<kv::scripts::TfrmScriptPanel *>();
    ASSERT_NE(scripts, nullptr);

    const qsizetype img = kPage.indexOf(u"<img"_s);
    restAt(img + 5);
    EXPECT_EQ(scripts->Header()->text(), u" Element <img>"_s);
    restAt(kPage.indexOf(u"<title>"_s) + 7); // in the title's text, in no tag
    EXPECT_TRUE(scripts->Header()->text().isEmpty());
    restAt(img + 2);
    ASSERT_EQ(scripts->Tag().Start, img);

    kv::scripts::TfrmScriptPanel::SetNewBrevletRunner([](kv::scripts::TNewBrevletRequest &request, QWidget *) {
        request.Choice = {u"Hello"_s, u"onClick"_s, kv::scripts::ScriptActions(6)[0].Template, u"'logo', 'hi'"_s};
        return true;
    });
    const int undos = document()->UndoCount();
    scripts->Add();
    EXPECT_EQ(scripts->List()->count(), 1);
    EXPECT_TRUE(document()->GetText().contains(u"<img id=\"logo\" src=\"a.gif\" onClick=\"Hello('logo', 'hi')\">"_s));
    EXPECT_TRUE(document()->GetText().contains(u"kvscrlib.js\"></SCRIPT>\r</head>"_s));
    EXPECT_EQ(document()->UndoCount(), undos + 1);
    document()->Undo();
    EXPECT_EQ(document()->GetText(), kPage);
}

// A double click on an element in the tree opens the tag dialog of its kind on its start tag.
TEST_F(NavigationAreaTest, DoubleClickInTheTreeOpensTheTagDialog)
{
    struct Recorder : ITagDialogs {
        void Run(TTagDialogRun &run) override
        {
            ran << run.DialogClass;
            input << run.Input;
        }
        QStringList ran, input;
    } recorder;
    ITagDialogs *previous = kv::editing::TagDialogs();
    kv::editing::SetTagDialogs(&recorder);
    auto *tree = window->findChild<TKVNavView *>();
    ASSERT_NE(tree, nullptr);
    const qsizetype img = kPage.indexOf(u"<img"_s);
    Q_EMIT tree->OnDblClick(0, 0, img, 26);
    Q_EMIT tree->OnDblClick(0, 0, kPage.indexOf(u"<title>"_s) + 7, 1); // the title has no dialog
    kv::editing::SetTagDialogs(previous);
    EXPECT_EQ(recorder.ran, (QStringList{u"TfrmImage"_s}));
    EXPECT_EQ(recorder.input, (QStringList{u"<img id=\"logo\" src=\"a.gif\">"_s}));
}

// Find Matching Tag (the Navigation toolbar's button) selects the tag that pairs with the one at
// the caret, in the pane that has the focus.
TEST_F(NavigationAreaTest, MatchingTagSelectsTheOtherTagOfThePair)
{
    const qsizetype title = kPage.indexOf(u"<title>"_s), endTitle = kPage.indexOf(u"</title>"_s);
    const qsizetype head = kPage.indexOf(u"<head>"_s), endHead = kPage.indexOf(u"</head>"_s);
    const struct {
        qsizetype caret, start, length;
    } cases[] = {
        {title + 1, endTitle, 8},
        {endTitle + 3, title, 7},
        {endHead, head, 6},
        {title + 7, title + 7, 0}, // text between the tags: nothing to match
        {kPage.indexOf(u"<img"_s) + 2, kPage.indexOf(u"<img"_s) + 2, 0}, // no end tag
    };
    TfrmDoc *doc = window->DocWindow();
    for (const auto &c : cases) {
        doc->SetSelection(c.caret, 0);
        ASSERT_TRUE(window->Router()->Run(u"btnMatching"_s));
        EXPECT_EQ(doc->GetSelStart(), c.start) << c.caret;
        EXPECT_EQ(doc->GetSelLength(), c.length) << c.caret;
    }

    // The page in the second pane, another one in the first: the second pane's tags are matched.
    TMDI *mdi = window->MDI();
    window->FileCommands()->NewNormalDocument();
    mdi->ActiveDocument()->SetText(u"<b>x</b>\n"_s);
    mdi->ShowInSecondPane(0);
    kvtest::drainEvents();
    ASSERT_EQ(mdi->PaneDocument(1)->GetText(), kPage);
    TGenericTextEditor *second = mdi->ActiveEditor();
    second->SetRange(title + 1, title + 1);
    ASSERT_TRUE(window->Router()->Run(u"btnMatching"_s));
    EXPECT_EQ(second->GetStart(), endTitle);
    EXPECT_EQ(second->GetLength(), 8);
    EXPECT_EQ(mdi->PaneDocument(0)->GetText(), u"<b>x</b>\n"_s);
}

} // namespace
