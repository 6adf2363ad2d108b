// The editing commands in the real main window: right clicks on a colour value, inside an IMG tag,
// on a link and on a misspelled word show the context menu's item sets; Find/Replace through the
// dialogs and Replace All undone by the Undo command; Bold from the Format menu.

#include "ui/docwindow/editingcommands.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/filecommands.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editing/contextmenu.h"
#include "editing/findreplace.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "ui/editing/editormenu.h"
#include "ui/editing/finddialogs.h"
#include "ui/editing/undolist.h"
#include "ui/common/areas.h"
#include "ui/common/notices.h"
#include "ui/tagdialogs/tagdialog.h"
#include "ui/widgets/colourpicker.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Stands in for a dictionary: "wrld" is the one misspelled word, and the same two suggestions come
// back for whatever word is asked about. That fixes the number of suggestion items a right click
// can add to the menu at two.
struct Checker : IWordChecker {
    bool IsAvailable() const override { return true; }
    bool IsMisspelled(const QString &word) const override { return word == u"wrld"_s; }
    QStringList Suggestions(const QString &) const override { return {u"world"_s, u"weld"_s}; }
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own home
// folder, main window and word checker. The word checker and the recent files live outside the
// fixture, so SetUp() and TearDown() both have to put them in a known state.
class EditingCommandsTest : public ::testing::Test {
protected:
    // The home folder already exists here, because members are constructed before SetUp() runs.
    // timConfigTimer() is called directly instead of being waited for, and the editing commands
    // are looked up after it.
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        window = std::make_unique<TfrmMain>();
        window->show();
        window->timConfigTimer();
        commands = window->findChild<TEditingCommands *>(u"EditingCommands"_s);
        TEditingCommands::SetWordChecker(&checker);
    }
    void TearDown() override
    {
        // The commands hold a pointer to the fixture's own checker, so it is withdrawn while the
        // checker still exists. The window then goes before FinaliseApplication(), the reverse of
        // the order in SetUp().
        TEditingCommands::SetWordChecker(nullptr);
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    TGenericTextEditor *editor() { return window->findChild<TGenericTextEditor *>(u"txtDocument"_s); }
    TKVDocument *document() { return window->MDI()->ActiveDocument(); }
    // Writes the text to a file in the home folder and opens it from there, so relative links in
    // the page resolve against that folder. A failing ASSERT here leaves just this helper; the
    // calling test carries on.
    void open(const QString &name, const QByteArray &text)
    {
        const QString file = home.path() + u'/' + name;
        ASSERT_TRUE(kvtest::writeFile(file, text));
        ASSERT_TRUE(window->DocWindow()->OpenLocalFile(file));
        kvtest::drainEvents();
    }
    // A right click on the character at the offset; with rightOfLine, right of its line's text.
    QStringList rightClickAt(qsizetype offset, bool rightOfLine = false)
    {
        // A menu left open by an earlier click would make isVisible() below true even if this
        // click popped up nothing.
        commands->ContextMenu()->hide();
        int x = 0, y = 0, cx = 0, cy = 0;
        editor()->OffsetToDocPoint(offset, x, y);
        editor()->DocPointToClient(x, y, cx, cy);
        // The offset has been turned into a document point and then into viewport pixels. Two
        // pixels to the right and half a line down put the click inside the character, not on its
        // edge. With rightOfLine the click lands 20 pixels short of the viewport's right border,
        // so the line's text must end before that.
        const QPoint p(rightOfLine ? editor()->viewport()->width() - 20 : cx + 2, cy + editor()->LineHeight() / 2);
        editor()->setFocus();
        QTest::mouseClick(editor()->viewport(), Qt::RightButton, {}, p);
        kvtest::drainEvents();
        // An empty list means that no menu came up, which is how a test tells "no menu" from a
        // menu with few items.
        return commands->ContextMenu()->isVisible() ? commands->ContextMenu()->VisibleItems() : QStringList();
    }
    QAction *action(const char *name) { return window->findChild<QAction *>(QString::fromLatin1(name)); }

    // Declared before the window, so it is destroyed after it: members go in reverse order of
    // declaration.
    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
    TEditingCommands *commands = nullptr;
    Checker checker;
};

// The items expected whatever lies under the pointer, separators included. The lists are compared
// as a whole, so the order here matters as much as the names.
const QStringList kFixed = {u"popMainUndo"_s, u"popMainRedo"_s, u"n9"_s, u"popMainFormat"_s,
                            u"mnuMacros"_s, u"N20"_s, u"popMainCut"_s, u"popMainCopy"_s, u"popMainPaste"_s,
                            u"popMainSmartPaste"_s, u"popMainDelete"_s, u"n10a"_s, u"popMainHelp"_s};

// Puts the items that depend on the click around the fixed ones. For the misspelled word that is 2
// in front, 13 fixed and 3 behind, 18 names in all. The front list is taken by value, so the
// caller's list is not changed.
QStringList withFixed(QStringList front, const QStringList &back = {})
{
    front += kFixed;
    front += back;
    return front;
}

} // namespace

TEST_F(EditingCommandsTest, RightClicksShowTheItemSetOfWhatLiesUnderThePointer)
{
    // This target has to exist before the clicks: Open File is expected on the link to there.htm
    // and not on the one to gone.htm, which is not created.
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/there.htm"_s, "x"));
    const QByteArray page = "<body bgcolor=\"#FF0000\">\n<img src=\"a.gif\" alt=\"x\">\n"
                            "<a href=\"there.htm\">go</a> <a href=\"gone.htm\">no</a>\nhello wrld\n</body>\n";
    open(u"page.htm"_s, page);
    ASSERT_NE(commands, nullptr);
    // The page is plain ASCII, so one byte is one character and positions found in this copy are
    // also offsets in the editor.
    const QString text = QString::fromLatin1(page);
    TEditorContextMenu *menu = commands->ContextMenu();

    QStringList items = rightClickAt(text.indexOf(u"FF0000"_s));
    EXPECT_EQ(items, withFixed({u"popEditColor"_s, u"popMainSelectElement"_s, u"popMainCollapseElement"_s, u"nMainEdit"_s})) << items.join(u' ').toStdString();
    EXPECT_EQ(menu->Item(u"popEditColor"_s)->text(), u"Edit Color"_s);
    // The click was on the first F, yet the selection starts one character earlier: the whole
    // value with its number sign is taken, 7 characters.
    EXPECT_EQ(editor()->GetStart(), text.indexOf(u"#FF0000"_s));
    EXPECT_EQ(editor()->GetLength(), 7);
    // Drops the selected colour value so that it plays no part in the next right click.
    editor()->SetRange(0, 0);

    items = rightClickAt(text.indexOf(u"src="_s));
    EXPECT_EQ(items, withFixed({u"popMainEdit"_s, u"popMainCalculateImage"_s, u"popMainPreview"_s,
                                u"popMainSelectElement"_s, u"popMainCollapseElement"_s, u"nMainEdit"_s}))
        << items.join(u' ').toStdString();
    EXPECT_EQ(menu->Item(u"popMainEdit"_s)->text(), u"Edit Image Tag"_s);

    items = rightClickAt(text.indexOf(u"there.htm"_s));
    EXPECT_EQ(items, withFixed({u"popMainEdit"_s, u"popMainHREF"_s, u"popMainSelectElement"_s,
                                u"popMainCollapseElement"_s, u"nMainEdit"_s}))
        << items.join(u' ').toStdString();
    EXPECT_EQ(menu->Item(u"popMainEdit"_s)->text(), u"Edit Hypertext Link Tag"_s);

    items = rightClickAt(text.indexOf(u"gone.htm"_s));
    EXPECT_FALSE(items.contains(u"popMainHREF"_s)) << "a missing target offers no Open File";

    // One past the start of the word, so the click falls on its second letter.
    items = rightClickAt(text.indexOf(u"wrld"_s) + 1);
    // The word stands in plain body text, so the tag editing items and their separator are absent.
    // The two equal names at the end are the checker's two suggestions.
    EXPECT_EQ(items, withFixed({u"popMainSelectElement"_s, u"popMainCollapseElement"_s},
                               {u"Poste_restante"_s, u"popSuggestion"_s, u"popSuggestion"_s}))
        << items.join(u' ').toStdString();
    EXPECT_TRUE(menu->grab().save(home.path() + u"/context-menu.png"_s)) << "the menu paints";

    // Choosing a suggestion replaces the word and removes the suggestions.
    QAction *world = nullptr;
    // Both suggestions go by the name popSuggestion, so the wanted one has to be found by its
    // caption.
    for (QAction *a : menu->actions())
        if (a->text() == u"world"_s)
            world = a;
    ASSERT_NE(world, nullptr);
    world->trigger();
    kvtest::drainEvents();
    EXPECT_TRUE(document()->GetText().contains(u"hello world\n"_s));
    EXPECT_FALSE(menu->VisibleItems().contains(u"Poste_restante"_s));

    // The text copy predates the correction, which made the document one character longer; the
    // offset is still 39 past the end.
    EXPECT_TRUE(rightClickAt(text.size() + 40).isEmpty()) << "past the end of the text nothing pops up";
    // "hello" stands before the corrected word, so its offset in the old copy still holds. With
    // the spelling put right, no suggestions are expected at the end of this line.
    EXPECT_EQ(rightClickAt(text.indexOf(u"hello"_s), true), withFixed({u"popMainSelectElement"_s, u"popMainCollapseElement"_s}))
        << "right of a line's text: the menu of the line's end";
}

TEST_F(EditingCommandsTest, ReplaceAllThroughTheDialogIsUndoneByOneUndo)
{
    // Three matches are expected: "cat", the start of "cats", and "Cat". The search therefore
    // ignores case and accepts parts of words, and the replacement goes in as typed, so "Cat"
    // becomes "dog".
    const QByteArray page = "one cat, two cats, Cat three\n";
    open(u"cats.htm"_s, page);
    QStringList boxes;
    // Answers the message box that reports the count and keeps its text; without the hook a real
    // box would wait for a user.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &request) {
        boxes << request.Text;
        return idOK;
    });
    action("mnuEditReplace")->trigger();
    auto *dialog = window->findChild<TFindDialog *>(u"ReplaceDialog"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->findChild<QLineEdit *>(u"edtFindText"_s)->setText(u"cat"_s);
    dialog->findChild<QLineEdit *>(u"edtReplaceText"_s)->setText(u"dog"_s);
    dialog->findChild<QPushButton *>(u"btnReplaceAll"_s)->click();
    EXPECT_EQ(document()->GetText(), u"one dog, two dogs, dog three\n"_s);
    EXPECT_EQ(boxes, QStringList{u"3 replacements made."_s});
    EXPECT_FALSE(dialog->isVisible());
    // A single Undo must bring back all three words, so the replacements have to form one undo
    // step.
    action("mnuEditUndo")->trigger();
    EXPECT_EQ(document()->GetText(), QString::fromLatin1(page));

    // Find Again (F3) goes on from the selection with the last find text.
    editor()->SetRange(0, 0);
    action("mnuEditFindAgain")->trigger();
    // The first "cat" starts at 4 and the one in "cats" at 13. The second search has to go on from
    // the found word, or it would stop at 4 again.
    EXPECT_EQ(editor()->GetStart(), 4);
    action("mnuEditFindAgain")->trigger();
    EXPECT_EQ(editor()->GetStart(), 13);
}

TEST_F(EditingCommandsTest, BoldFromTheFormatMenuWrapsTheSelection)
{
    open(u"bold.htm"_s, "a word b");
    KorvexOptions->SetHTMLStrongTag(true);
    // The second argument is the end offset, not a length: 2 to 6 covers the four letters of
    // "word".
    editor()->SetRange(2, 6);
    action("mnuFormatBold")->trigger();
    EXPECT_EQ(document()->GetText(), u"a <STRONG>word</STRONG> b"_s);
    // The selection is not set again, so this also depends on what the first Bold left selected.
    action("mnuFormatBold")->trigger();
    EXPECT_EQ(document()->GetText(), u"a word b"_s) << "Bold again takes the tags off";
}

TEST_F(EditingCommandsTest, FormatHeadingIsASubmenuOfTheSixLevels)
{
    open(u"heading.htm"_s, "a word b");
    auto *menu = window->findChild<QMenu *>(u"mnuFormatHeading"_s);
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction *item : menu->actions())
        captions << item->text();
    EXPECT_EQ(captions, (QStringList{u"Heading &1"_s, u"Heading &2"_s, u"Heading &3"_s, u"Heading &4"_s,
                                     u"Heading &5"_s, u"Heading &6"_s}));
    // A submenu's picture belongs to the action that represents it in the parent menu, hence
    // menuAction().
    EXPECT_FALSE(menu->menuAction()->icon().isNull()) << "the Heading item keeps its picture";
    editor()->SetRange(2, 6);
    action("mnuFormatH2")->trigger();
    EXPECT_EQ(document()->GetText(), u"a <H2>word</H2> b"_s);
    // Undo brings back "a word b", so the offsets 2 and 6 frame the word again for the next
    // heading.
    action("mnuEditUndo")->trigger();
    editor()->SetRange(2, 6);
    action("mnuFormatH6")->trigger();
    EXPECT_EQ(document()->GetText(), u"a <H6>word</H6> b"_s);
}

TEST_F(EditingCommandsTest, UndoListShowsTheLevelsNewestFirstAndUndoesThroughTheChosenStep)
{
    open(u"steps.htm"_s, "");
    TKVDocument *doc = document();
    // Each group adds one character and is one undo step, so the document's length shows how many
    // steps remain.
    for (int i = 0; i < 25; ++i) {
        doc->BeginUndoGroup(u"Step "_s + QString::number(i));
        doc->InsertAt(doc->GetLength(), u"x"_s);
        doc->EndUndoGroup();
    }
    // Set after the 25 steps were made: the list has to stop at 10 rows although more steps were
    // recorded.
    KorvexOptions->SetUndoLevel(10);
    commands->ShowUndoList(1, QPoint(10, 10));
    auto *list = window->findChild<TfrmUndo *>(u"frmUndo"_s);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->List()->count(), 10);
    EXPECT_EQ(list->List()->item(0)->text(), u"Step 24"_s);
    // Row 2 is "Step 22". Undoing 24, 23 and 22 takes three characters off the 25, which leaves
    // 22.
    list->List()->setCurrentRow(2);
    list->lstUndoClick();
    EXPECT_EQ(doc->GetLength(), 22) << "the third entry undoes three steps";
    kvtest::drainEvents();

    TfrmUndo empty;
    empty.FillList();
    EXPECT_EQ(empty.List()->count(), 0);
    empty.lstUndoClick(); // no document: closes without effect
}

TEST_F(EditingCommandsTest, BulletedListFromTheContextMenuOpensTheListDialogOnTheWholeList)
{
    const QByteArray page = "<body>\n<ul><li>a</li></ul> after\n</body>\n";
    open(u"list.htm"_s, page);
    const QString text = QString::fromLatin1(page);
    QString handedIn;
    using kv::tagdialogs::TTagDialog;
    // The hook takes the user's place: it notes the tag text the dialog was given and then cancels
    // it.
    TTagDialog::SetModalHook([&](TTagDialog &dialog) {
        handedIn = dialog.sTagText;
        dialog.reject();
    });
    // Right-clicked on the list's start tag with the list selected: the dialog gets the list
    // through its end tag.
    editor()->SetRange(text.indexOf(u"<ul>"_s), text.indexOf(u"</ul>"_s) + 5);
    const QStringList items = rightClickAt(text.indexOf(u"<ul>"_s) + 1);
    ASSERT_FALSE(items.isEmpty());
    QAction *list = commands->ContextMenu()->Item(u"mnuBList"_s);
    ASSERT_NE(list, nullptr);
    // A property that was never set also reads as false here, so the check fails only if the item
    // is marked as waiting.
    EXPECT_FALSE(list->property(kv::ui::kWaitingProperty).toBool());
    EXPECT_TRUE(list->isEnabled());
    list->trigger();
    kvtest::drainEvents();
    TTagDialog::SetModalHook(nullptr);
    EXPECT_EQ(handedIn, u"<ul><li>a</li></ul>"_s);
    EXPECT_EQ(document()->GetText(), text) << "Cancel changes nothing";
}

TEST_F(EditingCommandsTest, OpenFileFromTheContextMenuOpensThroughTheFileCommands)
{
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/there.htm"_s, "x"));
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/site.kws"_s, "[WebSite]\n"));
    const QByteArray page = "<a href=\"there.htm\">go</a> <a href=\"site.kws\">site</a>\n";
    open(u"page.htm"_s, page);
    const QString text = QString::fromLatin1(page);
    QStringList sites;
    // Replaces the opening of a WebSite by a recorder. The comma expression notes the file and
    // then returns true, so the caller sees a success.
    window->FileCommands()->OpenWebSiteFile = [&](const QString &file) { return sites << file, true; };
    // Opening page.htm may have left entries, so the list is emptied to make the check below speak
    // for the menu command alone.
    RecentFiles().Clear();

    ASSERT_TRUE(rightClickAt(text.indexOf(u"there.htm"_s)).contains(u"popMainHREF"_s));
    commands->ContextMenu()->Item(u"popMainHREF"_s)->trigger();
    kvtest::drainEvents();
    const QString there = QFileInfo(home.path() + u"/there.htm"_s).absoluteFilePath();
    EXPECT_EQ(document()->FileName, there);
    EXPECT_TRUE(RecentFiles().Files().contains(there)) << "opened the way the File menu opens";

    // Counted with there.htm already open, so an equal count at the end shows that the WebSite
    // file did not become a document as well.
    const int count = window->MDI()->DocumentCount();
    // Opening there.htm made it the active document; the second link has to be clicked in
    // page.htm.
    window->MDI()->SwitchToDocument(window->MDI()->FindDocument(home.path() + u"/page.htm"_s));
    kvtest::drainEvents();
    ASSERT_TRUE(rightClickAt(text.indexOf(u"site.kws"_s)).contains(u"popMainHREF"_s));
    commands->ContextMenu()->Item(u"popMainHREF"_s)->trigger();
    kvtest::drainEvents();
    EXPECT_EQ(sites, QStringList{QFileInfo(home.path() + u"/site.kws"_s).absoluteFilePath()}) << "a WebSite file opens as a WebSite";
    EXPECT_EQ(window->MDI()->DocumentCount(), count);
}

TEST_F(EditingCommandsTest, AMissingFileIsReportedOnceByTheDocumentManagerAndNeverByTheFileCommands)
{
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return idOK;
    });
    const QString gone = home.path() + u"/gone.htm"_s;
    const int count = window->MDI()->DocumentCount();
    // The result is true although nothing was opened, so it cannot be used to tell whether the
    // file was there. The message box and the unchanged count show that.
    EXPECT_TRUE(window->MDI()->OpenDocument(gone));
    EXPECT_EQ(boxes, QStringList{u"The file "_s + gone + u" could not be found"_s});
    EXPECT_EQ(window->MDI()->DocumentCount(), count) << "nothing opened";
    // Emptied so that the next check sees just the boxes of the file commands, which report the
    // failure by returning false.
    boxes.clear();
    EXPECT_FALSE(window->FileCommands()->OpenDocumentFile(gone));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
}

TEST_F(EditingCommandsTest, PublishingInPlaceAsksThePublishNoticeWhoseCheckBoxTurnsItOff)
{
    open(u"page.htm"_s, "<p>NAME</p>\n");
    // With this off, the replacements go into the open document itself, which is why the checks
    // below read its text.
    KorvexOptions->SetPublishToDir(false);
    KorvexOptions->SetShowPublishMsg(true);
    KorvexOptions->SetPublishReplacements(QStringList{u"NAME=World"_s});
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return idOK;
    });
    // The notice answers Cancel with its check box set, then OK.
    auto answer = [](bool ok, bool noShow, QString *title) {
        // Must be armed before the command is triggered: the notice is modal and holds up
        // trigger(), so the timer fires inside the notice's own event loop. The title pointer is
        // copied into the lambda and still leads to the test's variable.
        QTimer::singleShot(0, [=] {
            auto *notice = qobject_cast<TfrmPublishMsg *>(QApplication::activeModalWidget());
            // With no notice on screen the title stays empty, and the last case below relies on
            // that.
            if (!notice)
                return;
            *title = notice->windowTitle();
            notice->chkNoShow->setChecked(noShow);
            ok ? notice->accept() : notice->reject();
        });
    };
    QString title;
    answer(false, true, &title);
    action("mnuPublishDocument")->trigger();
    kvtest::drainEvents();
    EXPECT_EQ(title, u"Publish Document"_s);
    EXPECT_EQ(document()->GetText(), u"<p>NAME</p>\n"_s) << "Cancel publishes nothing";
    EXPECT_TRUE(boxes.isEmpty());
    // The check box counts even though the notice was cancelled.
    EXPECT_FALSE(KorvexOptions->ShowPublishMsg());

    KorvexOptions->SetShowPublishMsg(true);
    title.clear();
    answer(true, false, &title);
    action("mnuPublishDocument")->trigger();
    kvtest::drainEvents();
    EXPECT_EQ(title, u"Publish Document"_s);
    EXPECT_EQ(document()->GetText(), u"<p>World</p>\n"_s);
    EXPECT_EQ(boxes, QStringList{u"The Korvex Publisher has finished with this document. 1 change was made."_s});
    EXPECT_TRUE(KorvexOptions->ShowPublishMsg());

    // Turned off: no notice.
    KorvexOptions->SetShowPublishMsg(false);
    // Publishing replaced the word in the document, so there must be a new "NAME" to replace.
    document()->SetText(u"NAME"_s);
    title.clear();
    // Armed although no notice is expected: if one came up, it would be closed and its title would
    // give it away.
    answer(false, false, &title);
    action("mnuPublishDocument")->trigger();
    kvtest::drainEvents();
    EXPECT_TRUE(title.isEmpty());
    EXPECT_EQ(document()->GetText(), u"World"_s);
}

TEST_F(EditingCommandsTest, EditColorRunsTheColourPickerOnTheValueUnderThePoint)
{
    const QByteArray page = "<body bgcolor=\"#FF0000\">\n</body>\n";
    open(u"page.htm"_s, page);
    const QString text = QString::fromLatin1(page);
    // Cancel comes first because it leaves the page as it was, so the second round can start from
    // the same text and offsets.
    for (const bool ok : {false, true}) {
        ASSERT_TRUE(rightClickAt(text.indexOf(u"FF0000"_s)).contains(u"popEditColor"_s));
        // Both start with values that fail the checks below, so a picker that does not appear is
        // noticed.
        TColor shown = -1;
        bool owned = true;
        QTimer::singleShot(0, [&] {
            auto *picker = qobject_cast<TfrmColorPicker *>(QApplication::activeModalWidget());
            if (!picker)
                return;
            shown = picker->CurrentColor();
            owned = picker->parentWidget() != nullptr;
            // The new colour is set in both rounds and just the button differs, so Cancel has to
            // discard a colour that was really changed. With OK, the parts 00, 80 and FF are
            // written as "#0080FF".
            picker->SetCurrentColor(kv::colour::MakeColour(0x00, 0x80, 0xFF));
            ok ? picker->btnOK->click() : picker->btnCancel->click();
        });
        commands->ContextMenu()->Item(u"popEditColor"_s)->trigger();
        kvtest::drainEvents();
        EXPECT_EQ(shown, kv::colour::MakeColour(0xFF, 0, 0)) << "starts from the value";
        EXPECT_FALSE(owned);
        EXPECT_EQ(document()->GetText(), ok ? u"<body bgcolor=\"#0080FF\">\n</body>\n"_s : text) << ok;
        editor()->SetRange(0, 0);
    }
}
