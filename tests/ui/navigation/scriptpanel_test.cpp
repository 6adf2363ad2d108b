/*
 * Drives the script panel and its Brevlet dialog against a real document. A test shows the panel
 * the tag at a caret position, then adds, edits or removes a Brevlet, and checks the panel's
 * fields and the document's text. Static runners and message box hooks stand in for the windows,
 * so a test can answer, cancel or interfere while one is open. Other tests work the dialog
 * directly, compare the listed Brevlets with the element's known events, and run a finished page
 * in a browser.
 */
#include "ui/navigation/scriptpanel.h"
#include "ui/navigation/navview.h"
#include "ui/navigation/scriptlibrary.h"

#include "buildpaths.h"
#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "platform/dialogs.h"
#include "syntax/elementsyntax.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace kv::scripts;

namespace {

// The empty id and the upper-case ID attribute are there for the object menu, which has to skip
// the first and accept the second.
const QString kPage = u"<html><head>\r</head><body>\r<p id=\"top\">a</p><img id=\"logo\" src=\"a.gif\">"
                      "<b id=\"\">b</b><div ID=\"box\">c</div>\r</body></html>"_s;

// The panel asks for its document through a function, and the document is declared first so that
// it outlives the panel.
class ScriptPanel : public ::testing::Test {
protected:
    void SetUp() override { doc.SetText(kPage); }
    void TearDown() override
    {
        // The runner is static and some tests install one that captures their locals by reference,
        // so it must not outlast the test.
        TfrmScriptPanel::SetNewBrevletRunner(nullptr);
    }
    // Plays the caret resting inside the image tag: finds the tag around that position and hands
    // its text and start to the panel. An assertion that fails here leaves only this helper, not
    // the calling test.
    void showImage()
    {
        const QString text = doc.GetText();
        const qsizetype at = text.indexOf(u"<img"_s);
        const TBrevletTag tag = TfrmScriptPanel::TagAt(text, at + 3);
        ASSERT_EQ(tag.Start, at);
        panel.ShowTagAtCursor(tag.Text, tag.Start);
    }
    TKVDocument doc;
    TfrmScriptPanel panel{[this] { return &doc; }, u"/opt/korvex/HTMLFiles/kvscrlib.js"_s};
};

TEST_F(ScriptPanel, AddsListsShowsAndRemovesABrevlet)
{
    showImage();
    EXPECT_EQ(panel.Header()->text(), u" Element <img>"_s);
    EXPECT_EQ(panel.Field("txtObjectID"), u"logo"_s);
    EXPECT_TRUE(panel.AddButton()->isEnabled());
    // The image has no Brevlet yet, so there is nothing to remove.
    EXPECT_FALSE(panel.RemoveButton()->isEnabled());
    for (QToolButton *b : {panel.AddButton(), panel.RemoveButton(), panel.EditButton()}) {
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_TRUE(b->text().isEmpty());
    }

    // Stands in for the dialog: it fills the choice with name, event, action template and
    // arguments, and returning true counts as OK.
    TfrmScriptPanel::SetNewBrevletRunner([](TNewBrevletRequest &request, QWidget *) {
        EXPECT_EQ(request.TagName, u"img"_s);
        request.Choice = {u"Flying"_s, u"onClick"_s, ScriptActions(1)[0].Template, u"'logo', 12, 9, 21, 121"_s};
        return true;
    });
    panel.Add();
    ASSERT_EQ(panel.List()->count(), 1);
    // The caption joins the Brevlet's name, its arguments and the event attribute.
    EXPECT_EQ(panel.List()->item(0)->text(), u"Korvex Brevlet : Flying('logo', 12, 9, 21, 121) : onClick"_s);
    EXPECT_EQ(panel.Field("txtName"), u"Flying('logo', 12, 9, 21, 121)"_s);
    // The fields show readable captions instead of the stored text: onClick becomes "Mouse Click",
    // and the values 12, 9, 21, 121 become the name of the preset they match.
    EXPECT_EQ(panel.Field("txtEvent"), u"Mouse Click"_s);
    EXPECT_EQ(panel.Field("txtAction"), u"Fly"_s);
    EXPECT_EQ(panel.Field("txtObject"), u"logo"_s);
    EXPECT_EQ(panel.Field("txtParameters"), u"Everywhere"_s);
    EXPECT_TRUE(panel.RemoveButton()->isEnabled());
    EXPECT_TRUE(panel.EditButton()->isEnabled());
    // The document has no file name here, so the library is linked by its absolute file URL and
    // not by a relative path.
    EXPECT_TRUE(doc.GetText().contains(u"<SCRIPT SRC=\"file:///opt/korvex/HTMLFiles/kvscrlib.js\"></SCRIPT>"_s));

    // The caret moving off and back lists the Brevlet again from the text.
    panel.ShowTagAtCursor(QString(), 0);
    // An empty tag text empties the panel when no object dialog is open.
    EXPECT_TRUE(panel.Header()->text().isEmpty());
    EXPECT_EQ(panel.List()->count(), 0);
    EXPECT_FALSE(panel.AddButton()->isEnabled());
    showImage();
    ASSERT_EQ(panel.List()->count(), 1);

    // No removes nothing; Yes removes it.
    int answer = idNo;
    QString asked;
    // The hook reads the answer by reference, so changing the variable below turns the same hook
    // from No to Yes.
    ScopedMessageBoxHook boxes([&](const MessageBoxRequest &box) {
        asked = box.Text;
        return answer;
    });
    panel.Remove();
    EXPECT_EQ(asked, u"Are you sure you want to remove this Brevlet?"_s);
    EXPECT_EQ(panel.List()->count(), 1);
    answer = idYes;
    panel.Remove();
    EXPECT_EQ(panel.List()->count(), 0);
    // Removal takes out both the function in the script block and the call in the tag, which reads
    // as it did before Add.
    EXPECT_FALSE(doc.GetText().contains(u"Flying"_s));
    EXPECT_EQ(panel.Tag().Text, u"<img id=\"logo\" src=\"a.gif\">"_s);
}

// Changes ids through the object dialog while the Brevlet runner is still active. The panel must
// keep to its own image element as the text shifts, and move it once for each edit, not once for
// each time the caret rests.
TEST_F(ScriptPanel, FollowsTheObjectDialogsIdsWhileTheBrevletDialogIsOpen)
{
    showImage();
    const QString imageTag = u"<img id=\"logo\" src=\"a.gif\">"_s;
    // A snapshot of the panel after one caret rest, kept because the checks run when the dialogs
    // are gone.
    struct Seen {
        qsizetype Start = 0;
        QString Text, ObjectId;
    };
    QList<Seen> seen;
    TfrmScriptPanel::SetNewBrevletRunner([&](TNewBrevletRequest &request, QWidget *) {
        TfrmObjectDlg objects(request.Document);
        // The dialog registers itself while it exists; the last check of this test expects null
        // again once it is destroyed.
        EXPECT_EQ(TfrmObjectDlg::Open(), &objects);
        auto give = [&](const QString &before, const QString &id) {
            // One past the "<" puts the position inside the tag whose id is to change.
            objects.View()->SelectAtPosition(doc.GetText().indexOf(before) + 1);
            EXPECT_TRUE(objects.AddId(&id));
            // The caret rests: the document window asks the panel to follow (whatever tag the
            // caret ended in), twice, as a second rest must not move the element again.
            for (int i = 0; i < 2; ++i) {
                // The empty tag would clear the panel in normal use. With the object dialog open
                // it must stay on the image instead.
                panel.ShowTagAtCursor(QString(), 0);
                seen.append({panel.Tag().Start, panel.Tag().Text, panel.Field("txtObjectID")});
            }
        };
        // "headline" is five characters longer than "top", so the image's start has to move from
        // 44 to 49.
        give(u"<p"_s, u"headline"_s);     // a tag before the panel's grows
        give(u"<img"_s, u"picture"_s);    // the panel's own tag
        give(u"<div"_s, u"a-longer-box"_s); // a tag after it changes nothing here
        // Cancelling adds no Brevlet, but the ids already given stay in the document.
        return false;
    });
    panel.Add();
    const QString text = doc.GetText();
    // Taken after the edits, yet valid for each snapshot: after the first edit nothing in front of
    // the image changes.
    const qsizetype image = text.indexOf(u"<img"_s);
    const QString renamed = u"<img id=\"picture\" src=\"a.gif\">"_s;
    // Two snapshots for each of the three edits: 0 and 1 show the moved image with its old id, 2
    // to 5 the renamed one.
    ASSERT_EQ(seen.size(), 6);
    for (int i : {0, 1})
        EXPECT_EQ(seen[i].Start, image) << i;
    EXPECT_EQ(seen[0].Text, imageTag);
    EXPECT_EQ(seen[0].ObjectId, u"logo"_s);
    for (int i : {2, 3, 4, 5}) {
        EXPECT_EQ(seen[i].Start, image) << i;
        EXPECT_EQ(seen[i].Text, renamed) << i;
        EXPECT_EQ(seen[i].ObjectId, u"picture"_s) << i;
    }
    // After the dialog, nothing is followed twice.
    EXPECT_EQ(panel.Tag().Start, image);
    EXPECT_EQ(panel.Tag().Text, renamed);
    EXPECT_EQ(TfrmObjectDlg::Open(), nullptr);
}

TEST_F(ScriptPanel, CancelledDialogChangesNothing)
{
    showImage();
    // Comparing the undo count as well catches a cancelled dialog that leaves an undo step without
    // changing the text.
    const int undos = doc.UndoCount();
    TfrmScriptPanel::SetNewBrevletRunner([](TNewBrevletRequest &, QWidget *) { return false; });
    panel.Add();
    EXPECT_EQ(doc.GetText(), kPage);
    EXPECT_EQ(doc.UndoCount(), undos);
}

// The panel can go while one of its windows waits (the panel rebuilt, its window closed): the
// window goes with it or answers into nothing, and the panel is not read again, nor the page changed.
TEST_F(ScriptPanel, APanelFreedWhileItsWindowWaitsIsNotReadAgain)
{
    enum class Wait { Runner, RealDialog, Question };
    struct Case {
        const char *name;
        Wait wait;
        void (TfrmScriptPanel::*run)();
    } cases[] = {
        {"Add, the dialog answering OK", Wait::Runner, &TfrmScriptPanel::Add},
        {"Edit, the dialog answering OK", Wait::Runner, &TfrmScriptPanel::Edit},
        {"Add, the panel's own dialog on screen", Wait::RealDialog, &TfrmScriptPanel::Add},
        {"Edit, the panel's own dialog on screen", Wait::RealDialog, &TfrmScriptPanel::Edit},
        {"Remove, the question answering Yes", Wait::Question, &TfrmScriptPanel::Remove},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        doc.SetText(kPage);
        // The panel is a child of this widget, so deleting the owner deletes the panel too.
        auto *owner = new QWidget;
        auto *freed = new TfrmScriptPanel([this] { return &doc; }, u"/opt/korvex/HTMLFiles/kvscrlib.js"_s, owner);
        const QString text = doc.GetText();
        const qsizetype at = text.indexOf(u"<img"_s);
        const TBrevletTag tag = TfrmScriptPanel::TagAt(text, at + 3);
        freed->ShowTagAtCursor(tag.Text, tag.Start);
        // Adds a first Brevlet in the ordinary way, so that Edit and Remove have one to work on.
        TfrmScriptPanel::SetNewBrevletRunner([](TNewBrevletRequest &request, QWidget *) {
            request.Choice = {u"Flying"_s, u"onClick"_s, ScriptActions(1)[0].Template, u"'logo', 12, 9, 21, 121"_s};
            return true;
        });
        freed->Add();
        ASSERT_EQ(freed->List()->count(), 1);
        freed->List()->setCurrentRow(0);
        // Taken after the first Brevlet is in, so the later comparison covers only what the
        // interrupted command does.
        const QString before = doc.GetText();

        bool waited = false;
        TfrmScriptPanel::SetNewBrevletRunner(nullptr);
        // Optional because only the Question case needs the hook. It is declared outside the
        // switch so that it is still in force when the command runs.
        std::optional<ScopedMessageBoxHook> question;
        switch (c.wait) {
        case Wait::Runner:
            // The request is filled after the panel is gone, so it must not be stored in the
            // panel. Returning true then checks that the panel's command drops the answer.
            TfrmScriptPanel::SetNewBrevletRunner([&](TNewBrevletRequest &request, QWidget *) {
                waited = true;
                delete owner;
                request.Choice = {u"Other"_s, u"onClick"_s, ScriptActions(1)[0].Template, u"'logo', 1, 2, 3, 4"_s};
                return true;
            });
            break;
        case Wait::RealDialog:
            // The command blocks in the dialog's own event loop, and this timer fires from there.
            // It first checks that the modal window is the Brevlet dialog, then deletes the owner
            // under it.
            QTimer::singleShot(0, [&] {
                waited = qobject_cast<TfrmNewBit *>(QApplication::activeModalWidget()) != nullptr;
                delete owner;
            });
            break;
        case Wait::Question:
            question.emplace([&](const MessageBoxRequest &) {
                waited = true;
                delete owner;
                return idYes;
            });
            break;
        }
        (freed->*c.run)();
        // The panel pointer is dangling from here on, so the checks use only locals and the
        // document. The flag shows that the wait was really reached.
        EXPECT_TRUE(waited);
        EXPECT_EQ(doc.GetText(), before);
    }
}

// Check reports the first thing missing, in the order name, event, object, action, values, and
// returns an empty string when nothing is. It also writes the result into the request, which is
// where the test reads it.
TEST_F(ScriptPanel, NewBrevletDialogChecksInOrderAndBuildsTheCall)
{
    TNewBrevletRequest request;
    request.TagName = u"img"_s;
    request.Document = &doc;
    TfrmNewBit dialog(request);
    EXPECT_EQ(dialog.Check(), u"Please enter a Name for your new Brevlet."_s);
    dialog.NameField()->setText(u"Say"_s);
    EXPECT_EQ(dialog.Check(), u"Please enter an Event for your new Brevlet."_s);
    // Given in lower case, the event is stored as onMouseOut in the result below.
    dialog.ChooseEvent(u"onmouseout"_s);
    EXPECT_EQ(dialog.Check(), u"Please enter an Object for your new Brevlet."_s);
    dialog.ChooseObject(u"logo"_s, u"IMG"_s);
    EXPECT_EQ(dialog.Check(), u"Please enter an Action for your new Brevlet."_s);
    dialog.ChooseAction(7, 1); // Resize To: Width, Height
    // One row for each parameter apart from the object, which is chosen separately. Column 1 holds
    // the value.
    ASSERT_EQ(dialog.Values()->rowCount(), 2);
    EXPECT_EQ(dialog.Check(), u"Please enter some Values for your new Brevlet."_s);
    dialog.Values()->item(0, 1)->setText(u"100"_s);
    dialog.Values()->item(1, 1)->setText(u"200"_s);
    EXPECT_EQ(dialog.Check(), QString());
    EXPECT_EQ(request.Choice.Name, u"Say"_s);
    EXPECT_EQ(request.Choice.Event, u"onMouseOut"_s);
    // The object comes first and in quotes; the numbers stay bare.
    EXPECT_EQ(request.Choice.Arguments, u"'logo', 100, 200"_s);

    // A message is quoted as JavaScript; choosing Fly applies its first preset.
    dialog.ChooseAction(6, 0);
    dialog.Values()->item(0, 1)->setText(u"it's"_s);
    EXPECT_EQ(dialog.Check(), QString());
    EXPECT_EQ(request.Choice.Arguments, u"'logo', 'it\\'s'"_s);
    dialog.ChooseAction(1, 0);
    // Row 3 is the last of the four Fly values, filled in without any typing.
    EXPECT_EQ(dialog.Values()->item(3, 1)->text(), u"7"_s);

    // The object menu lists the elements with a non-empty ID, in document order.
    QStringList objects;
    for (QAction *action : dialog.ObjectMenu()->actions())
        objects << action->text();
    // The element with the empty id is missing. The empty string is the separator in front of the
    // last entry.
    EXPECT_EQ(objects, (QStringList{u"top : p"_s, u"logo : img"_s, u"box : div"_s, QString(), u"Add Object ID..."_s}));
    // Image actions are offered only for an IMG object.
    auto offered = [&dialog](const QString &caption) {
        // The menu is not opened here, so the signal is sent by hand to let the dialog bring its
        // entries up to date. The search then goes through two levels: groups, and the actions in
        // their submenus.
        Q_EMIT dialog.ActionMenu()->aboutToShow();
        for (QAction *group : dialog.ActionMenu()->actions())
            for (QAction *item : group->menu()->actions())
                if (item->text() == caption)
                    return true;
        return false;
    };
    // The image actions of "Set Property" go by their menu captions, not their library names.
    for (const QString &caption : {u"Set Image"_s, u"Use Image"_s, u"Set Src"_s, u"Set Lowsrc"_s})
        EXPECT_TRUE(offered(caption)) << caption.toStdString();
    for (const QString &caption : {u"Set Image Src"_s, u"Set Image LowSrc"_s, u"Bring Object To Front"_s})
        EXPECT_FALSE(offered(caption)) << caption.toStdString();
    // An action that does not concern images is offered alongside them.
    EXPECT_TRUE(offered(u"Go To URL"_s));
    // Switching to a DIV must take the image actions away the next time the menu is about to show.
    dialog.ChooseObject(u"box"_s, u"DIV"_s);
    for (const QString &caption : {u"Set Image"_s, u"Set Src"_s, u"Set Lowsrc"_s})
        EXPECT_FALSE(offered(caption)) << caption.toStdString();
}

// The Brevlets of an element are those its events call, in the order the element's entry gives
// them: an "on..." attribute that is no event of the element calls none.
TEST_F(ScriptPanel, ListsTheBrevletsOfTheElementsEventsOnly)
{
    auto syntax = std::make_unique<TElementSyntaxManager>();
    syntax->Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
    // The syntax table belongs to a shared language host, so it is taken out again at the end of
    // the test.
    kv::LanguageHost().SetRuzodirUvarodEzi(std::move(syntax));
    auto block = [](const QString &name) {
        return BuildBrevletBlock(name, ScriptActions(0)[0].Template);
    };
    // The events are written in the order onMouseOver, onFrobnicate, onClick. The expected list
    // starts with onClick, which shows that the order comes from the element's entry and not from
    // the tag.
    doc.SetText(u"<html><head><SCRIPT>"_s + block(u"One"_s) + block(u"Two"_s) + block(u"Three"_s) +
                u"</SCRIPT></head><body><img id=\"logo\" onMouseOver=\"Three('logo')\" onFrobnicate=\"Two('logo')\" "
                u"onClick=\"One('logo')\"></body></html>"_s);
    showImage();
    QStringList listed;
    for (int i = 0; i < panel.List()->count(); ++i)
        listed << panel.List()->item(i)->text();
    // "Two" has a function in the page but is called only by onFrobnicate, so it is not listed.
    EXPECT_EQ(listed, (QStringList{u"Korvex Brevlet : One('logo') : onClick"_s,
                                   u"Korvex Brevlet : Three('logo') : onMouseOver"_s}));
    kv::LanguageHost().SetRuzodirUvarodEzi(nullptr);
}

// The page links the library in the user's program folder, made relative to the page: the
// installation's copy is put there, and the Brevlet runs in a browser.
TEST_F(ScriptPanel, APageGivenABrevletReachesTheScriptLibrary)
{
    QTemporaryDir home;
    // Nothing exists at this path yet; adding the Brevlet has to put the library there.
    const QString library = home.filePath(u"korvex6/HTMLFiles/kvscrlib.js"_s);
    const QString installed = QStringLiteral(KORVEX_SOURCE_DATA_DIR "/HTMLFiles/kvscrlib.js");
    TfrmScriptPanel own{[this] { return &doc; }, library, nullptr, installed};
    const QString page = home.filePath(u"site/page.htm"_s);
    // With a file name set, the link can be relative: from the site folder one level up and into
    // korvex6.
    doc.FileName = page;
    // The script after the div clicks it while the page loads, so the browser needs no input to
    // start the Brevlet.
    doc.SetText(u"<html><head>\r</head><body>\r<div id=\"box\">text</div>\r"
                u"<script>document.getElementById('box').click();</script></body></html>"_s);
    const QString text = doc.GetText();
    const TBrevletTag tag = TfrmScriptPanel::TagAt(text, text.indexOf(u"<div"_s) + 2);
    own.ShowTagAtCursor(tag.Text, tag.Start);
    TfrmScriptPanel::SetNewBrevletRunner([](TNewBrevletRequest &request, QWidget *) {
        request.Choice = {u"Vanish"_s, u"onClick"_s, ScriptActions(0)[0].Template, u"'box'"_s};
        return true;
    });
    own.Add();
    ASSERT_TRUE(doc.GetText().contains(u"<SCRIPT SRC=\"../korvex6/HTMLFiles/kvscrlib.js\"></SCRIPT>"_s))
        << doc.GetText().toStdString();
    QFile copy(library), original(installed);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Kept for two uses: comparing the copy, and restoring it once the changed library has been
    // tested.
    const QByteArray libraryText = original.readAll();
    EXPECT_EQ(copy.readAll(), libraryText);
    // A library the user changed stays as it is.
    copy.close();
    ASSERT_TRUE(kvtest::writeFile(library, "/* mine */\nfunction kvscrHideObject(o) { document.getElementById(o).style.visibility = 'hidden'; }\n"));
    // An existing library counts as provided, so the call returns true and leaves the content
    // alone.
    EXPECT_TRUE(ProvideLibraryFile(library, installed));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().startsWith("/* mine */"));
    copy.close();
    // Puts the shipped text back so that the browser runs that library and not the short
    // replacement.
    ASSERT_TRUE(kvtest::writeFile(library, libraryText));

    const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
    KVTEST_REQUIRE(!chromium.isEmpty(), "chromium is not installed (package chromium)");
    // The document so far lives only in memory; the browser needs it at the path its relative link
    // was worked out from.
    ASSERT_TRUE(kvtest::writeFile(page, doc.GetText().toUtf8()));
    QProcess browser;
    browser.start(chromium, {u"--headless"_s, u"--no-sandbox"_s, u"--disable-gpu"_s,
                             u"--user-data-dir="_s + home.filePath(u"profile"_s), u"--dump-dom"_s,
                             QUrl::fromLocalFile(page).toString()});
    ASSERT_TRUE(browser.waitForFinished(90000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    // The click hides the box through its inline style, which the dumped document shows as an
    // attribute.
    EXPECT_TRUE(dom.contains(u"visibility: hidden"_s)) << dom.toStdString();
}

// Opens the dialog on an existing Brevlet. The call and the action template are taken apart into
// fields, and an unchanged dialog must build the same call again.
TEST_F(ScriptPanel, EditStartsFromTheBrevletAsWritten)
{
    TNewBrevletRequest request;
    request.Document = &doc;
    request.Name = u"Hello"_s;
    request.Event = u"onClick"_s;
    // The message has a comma and escaped quotes inside its own quotes, so splitting at each comma
    // would give three arguments instead of two.
    request.Call = u"Hello('logo', 'a, \\'b\\'')"_s;
    request.Action = u"kvscrAlert(Object, Message)"_s;
    TfrmNewBit dialog(request);
    EXPECT_EQ(dialog.NameField()->text(), u"Hello"_s);
    EXPECT_EQ(dialog.findChild<QLineEdit *>(u"txtEvent"_s)->text(), u"Mouse Click"_s);
    EXPECT_EQ(dialog.findChild<QLineEdit *>(u"txtAction"_s)->text(), u"Alert"_s);
    EXPECT_EQ(dialog.findChild<QLineEdit *>(u"txtObject"_s)->text(), u"logo"_s);
    ASSERT_EQ(dialog.Values()->rowCount(), 1);
    // The field shows the message unescaped, as a user would type it.
    EXPECT_EQ(dialog.Values()->item(0, 1)->text(), u"a, 'b'"_s);
    EXPECT_EQ(dialog.Check(), QString());
    EXPECT_EQ(BrevletCall(request.Choice), request.Call);
}

} // namespace
