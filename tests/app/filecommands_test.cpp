// The file commands, the command states and routes, the document tabs and drag and drop, driven
// through a real main window (offscreen).

#include "app/commandrouter.h"
#include "editing/conversions.h"
#include "ui/docwindow/doctabs.h"
#include "ui/docwindow/dragdrop.h"
#include "ui/docwindow/filecommands.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/navbar.h"
#include "ui/docwindow/newdialogs.h"
#include "common/testsupport.h"
#include "ui/common/glyphs.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/common/commandtable.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/filedialogs/previewdialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QUrl>

#include <QScopeGuard>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Drives the main window's file commands, menus, tabs, navigation bar and drop handling, along
// with the plain functions behind them. A test usually writes files into a temporary home,
// triggers a named action or calls a handler, and then reads the result from the document list,
// the active document or the recent list. Dialogs and message boxes are answered by static hooks,
// so no test waits for a user. The hooks and the recent list outlive a window, which is why
// TearDown resets them. Parameterised suites cover command states and text import; the drop rules
// are tested without a window.
class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        // Set before the window is built, so that the tests start with no document and can count
        // from zero.
        KorvexOptions->SetStartWithNewDoc(false);
        RecentFiles().Clear();
        window = std::make_unique<TfrmMain>();
    }
    void TearDown() override
    {
        // Nothing may ask at close.
        for (int i = 0; i < mdi()->DocumentCount(); ++i)
            mdi()->Document(i)->Modified = false;
        // The window is destroyed while the application is still initialised. The static hooks are
        // emptied next, because their lambdas hold references to locals of the finished test and a
        // later call would reach dead variables.
        window.reset();
        TFileCommands::SetOpenQuery({});
        TFileCommands::SetImportQuery({});
        TFileCommands::SetDialogRunner({});
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    // Gives back the absolute path, which the tests compare with a document's FileName and with
    // entries of the recent list. A failed write is reported with EXPECT because ASSERT can not be
    // used in a function that returns a value.
    QString writeFile(const QString &name, const QByteArray &text = "<p>x</p>\n")
    {
        const QString path = home.path() + u'/' + name;
        EXPECT_TRUE(kvtest::writeFile(path, text));
        return QFileInfo(path).absoluteFilePath();
    }
    TMDI *mdi() const { return window->MDI(); }
    TFileCommands *files() const { return window->FileCommands(); }
    // Finds an action by its object name; the result is null when the window has none of that
    // name.
    QAction *action(const QString &name) const { return window->findChild<QAction *>(name); }

    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
};

// --- command states -----------------------------------------------------------------------------------

struct StateCase {
    // One row of the table below: the facts to set up on a document, or no document at all, and
    // whether the clipboard holds text. The name becomes part of the test's name. The facts are
    // filled in by position there, so a change in the field order of TDocumentFacts changes what
    // the rows mean.
    const char *name;
    bool document;
    TDocumentFacts facts;
    bool clipboard;
};

// FileCommandsTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CommandStates : public FileCommandsTest, public ::testing::WithParamInterface<StateCase> {};

// The facts made real on a document of the window, so the whole path from document to item is used.
TEST_P(CommandStates, EveryItemOfTheRealMenusFollowsTheState)
{
    const StateCase &c = GetParam();
    // Setting an empty text can still leave a text format on the clipboard, so the cases without
    // clipboard text clear it as well.
    QApplication::clipboard()->setText(c.clipboard ? u"clip"_s : QString());
    if (!c.clipboard)
        QApplication::clipboard()->clear();
    if (c.document) {
        const QString file = c.facts.HTML ? writeFile(u"a.htm"_s, "abc def\n") : writeFile(u"a.css"_s, "abc def\n");
        // Kind 1 makes an HTML document and kind 2 one that is not HTML. Both ways start with the
        // same text "abc def", so SelectAll has something to select in either.
        if (c.facts.Untitled)
            mdi()->NewDocument(c.facts.HTML ? 1 : 2, u"abc def\n"_s);
        else
            ASSERT_TRUE(window->OpenDocumentFile(file));
        TKVDocument *doc = mdi()->ActiveDocument();
        auto *editor = window->findChild<TGenericTextEditor *>(u"txtDocument"_s);
        // One SetText gives one step to undo. For RedoOnly that step is undone at once, which
        // leaves a redo and no undo; ModifiedHTML keeps the step and so has an undo and no redo.
        if (c.facts.CanUndo || c.facts.CanRedo || c.facts.Modified) {
            doc->SetText(u"changed\n"_s);
            if (c.facts.CanRedo && !c.facts.CanUndo)
                doc->Undo();
        }
        // Comes after the edits, since changing or undoing the text may set the flag itself. The
        // row has the last word on it.
        doc->Modified = c.facts.Modified;
        if (c.facts.HasSelection)
            editor->SelectAll();
        else
            editor->SetRange(0, 0);
    }
    window->UpdateCommandStates();
    TDocumentFacts expectedFacts = c.facts;
    // The expected state is computed from the row and not read back from the document. A fact that
    // the window gathers wrongly therefore shows up as a wrong item, instead of being wrong on
    // both sides of the comparison.
    const TCommandState expected =
        CommandStateFor(c.document ? &expectedFacts : nullptr, c.clipboard, false, false);
    int checked = 0;
    for (const TCommandDef &row : kv::ui::commandTable()) {
        if (row.Kind != TCommandKind::Command)
            continue;
        QAction *item = action(QString::fromLatin1(row.Name));
        ASSERT_NE(item, nullptr) << row.Name;
        // A command whose window is not there yet stays disabled.
        const bool waiting = kv::ui::findWaitingCommand(item->objectName()) != nullptr;
        // Two conditions must hold for an enabled item: its window exists, and the rule in its
        // table row allows the state. The count below keeps the test from passing on a table
        // without commands.
        EXPECT_EQ(item->isEnabled(), !waiting && kv::ui::commandEnabled(row.Enable, expected)) << row.Name;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// Most rows switch on one condition at a time. The style sheet row has a selection and clipboard
// text as well, so a command that is disabled there can not be disabled for want of either.
INSTANTIATE_TEST_SUITE_P(
    Documents, CommandStates,
    ::testing::Values(StateCase{"NoDocument", false, {}, true},
                      StateCase{"SavedHTML", true, {false, false, false, false, false, true}, false},
                      StateCase{"ModifiedHTML", true, {true, false, false, true, false, true}, false},
                      StateCase{"UntitledUnmodified", true, {false, true, false, false, false, true}, false},
                      StateCase{"Selection", true, {false, false, true, false, false, true}, false},
                      StateCase{"ClipboardText", true, {false, false, false, false, false, true}, true},
                      StateCase{"RedoOnly", true, {false, false, false, false, true, true}, false},
                      StateCase{"StyleSheetIsNotHTML", true, {false, false, true, false, false, false}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The clipboard is passed as filled, which shows that clipboard text alone enables nothing. A
// command whose rule is not Always needs a document.
TEST(CommandStateRules, WithoutADocumentOnlyTheAlwaysCommandsAreEnabled)
{
    const TCommandState none = CommandStateFor(nullptr, true, false, false);
    for (const TCommandDef &row : kv::ui::commandTable()) {
        if (row.Kind == TCommandKind::Command) {
            EXPECT_EQ(kv::ui::commandEnabled(row.Enable, none), row.Enable == TCommandEnable::Always) << row.Name;
        }
    }
    // Save: an untitled unmodified document may be saved; a saved unmodified one not.
    TDocumentFacts untitled;
    // The two documents differ in this one fact. Both are unmodified, so Untitled alone is what
    // makes saving possible here.
    untitled.Untitled = true;
    EXPECT_TRUE(kv::ui::commandEnabled(TCommandEnable::Save, CommandStateFor(&untitled, false, false, false)));
    TDocumentFacts saved;
    EXPECT_FALSE(kv::ui::commandEnabled(TCommandEnable::Save, CommandStateFor(&saved, false, false, false)));
}

// Zero has a sentence of its own and is not reported as "0 changes".
TEST(CommandStateRules, CountMessages)
{
    using kv::editing::CountMessage;
    EXPECT_EQ(CountMessage(3), u"Document Formatted: 3 changes were made."_s);
    EXPECT_EQ(CountMessage(0), u"No changes were made to the current document."_s);
}

TEST_F(FileCommandsTest, DocumentCommandsDoNothingWithoutADocument)
{
    // Run answers false for a command that can not be carried out. The count at the end shows that
    // none of these commands made a document to work on.
    ASSERT_EQ(mdi()->DocumentCount(), 0);
    for (const char *name : {"mnuEditUndo", "mnuEditPaste", "mnuFrameFrameSet", "mnuFileSaveAll"})
        EXPECT_FALSE(window->Router()->Run(QString::fromLatin1(name))) << name;
    EXPECT_EQ(mdi()->DocumentCount(), 0);
}

// Route refuses a name that is already handled and returns false, so the empty lambda given here
// is not connected. Were it accepted, one click would run two handlers.
TEST_F(FileCommandsTest, EachCommandHasOneHandler)
{
    // A command with a slot of its own is not routed a second time.
    EXPECT_FALSE(window->Router()->Route(u"mnuFileOpen"_s, [] {}));
    EXPECT_FALSE(window->Router()->Route(u"mnuFileSaveAll"_s, [] {}));
    // One trigger of a routed item runs its route once.
    ASSERT_TRUE(window->OpenDocumentFile(writeFile(u"a.htm"_s, "text")));
    auto *editor = window->findChild<TGenericTextEditor *>(u"txtDocument"_s);
    editor->SelectAll();
    // The selected text is wrapped in a pair of tags. Because each run changes the text, a second
    // run for the same trigger would be visible in it.
    action(u"mnuFrameFrame"_s)->trigger();
    EXPECT_EQ(mdi()->ActiveDocument()->GetText(), u"<FRAME>text</FRAME>"_s);
}

TEST_F(FileCommandsTest, EditMenuNamesTheUndoStep)
{
    ASSERT_TRUE(window->OpenDocumentFile(writeFile(u"a.htm"_s)));
    TKVDocument *doc = mdi()->ActiveDocument();
    // The group's name ends up in the menu caption, "&Undo Typing". Nothing has been undone yet,
    // so the redo item keeps its bare caption.
    doc->BeginUndoGroup(u"Typing"_s);
    doc->InsertAt(0, u"x"_s);
    doc->EndUndoGroup();
    window->Router()->UpdateEditMenu();
    EXPECT_EQ(action(u"mnuEditUndo"_s)->text(), u"&Undo Typing"_s);
    EXPECT_EQ(action(u"mnuEditRedo"_s)->text(), u"&Redo"_s);
}

TEST_F(FileCommandsTest, WindowMenuListsTenDocumentsThenMoreWindows)
{
    // Eleven documents are one more than the menu numbers. The menu should then hold ten numbered
    // entries and "More Windows", 11 items in all; a second build that appended would give 22.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(window->OpenDocumentFile(writeFile(u"p"_s + QString::number(i) + u".htm"_s)));
    mdi()->SwitchToDocument(2);
    auto *menu = window->findChild<QMenu *>(u"mnuWindow"_s);
    window->Router()->BuildWindowMenu(menu);
    window->Router()->BuildWindowMenu(menu); // rebuilt, not appended
    QStringList captions;
    for (QAction *a : menu->actions()) {
        if (a->property("kvWindowItem").toBool())
            captions << a->text();
    }
    ASSERT_EQ(captions.size(), 11);
    EXPECT_EQ(captions[0], u"&1 "_s + mdi()->Document(0)->FileName);
    EXPECT_EQ(captions[10], u"&More Windows..."_s);
    // The window entries stand first in the menu, so an action's index is also the document's
    // index. Index 2 is the document switched to above, and it carries the check mark.
    QAction *third = menu->actions()[2];
    EXPECT_TRUE(third->isChecked());
    // Choosing "&10 ..." selects the tenth tab.
    menu->actions()[9]->trigger();
    EXPECT_EQ(mdi()->ActiveIndex(), 9);
}

// --- opening, recent files, closing ------------------------------------------------------------------

TEST_F(FileCommandsTest, OpeningAnOpenFileSwitchesToItsTab)
{
    const QString a = writeFile(u"a.htm"_s), b = writeFile(u"b.htm"_s);
    EXPECT_TRUE(window->OpenDocumentFile(a));
    EXPECT_TRUE(window->OpenDocumentFile(b));
    // The first file is already open at index 0. Opening it again changes the active tab and
    // leaves the count at 2.
    EXPECT_TRUE(window->OpenDocumentFile(a));
    EXPECT_EQ(mdi()->DocumentCount(), 2);
    EXPECT_EQ(mdi()->ActiveIndex(), 0);
    // A file that is not there opens nothing and says so to the caller.
    EXPECT_FALSE(window->OpenDocumentFile(home.path() + u"/gone.htm"_s));
    EXPECT_EQ(mdi()->DocumentCount(), 2);
}

TEST_F(FileCommandsTest, OpenDialogOpensEachFileOnceWithTheKindOfItsType)
{
    const QString a = writeFile(u"a.htm"_s), b = writeFile(u"b.txt"_s), c = writeFile(u"c.css"_s);
    window->OpenDocumentFile(a);
    // Stands in for the file dialog and returns the chosen files with the index of the chosen file
    // type. The first file is open already, so three choices end in three documents, not four.
    TFileCommands::SetOpenQuery([&](const QString &) { return TFileCommands::TOpenChoice{{a, b, c}, 7}; });
    int holds = 0;
    // Hiding adds 1 and showing adds 10, so one sum tells both counts. One of each gives 11, while
    // a hold around every one of the three files would give 33.
    QObject::connect(files(), &TFileCommands::PreviewPanelHold, [&](bool hold) { holds += hold ? 1 : 10; });
    action(u"mnuFileOpen"_s)->trigger();
    EXPECT_EQ(mdi()->DocumentCount(), 3);
    EXPECT_EQ(holds, 11); // hidden once for the batch, shown once after
    EXPECT_EQ(KorvexOptions->LastHTMLDir(), QFileInfo(a).absolutePath());
    // The type "Text Files" opens b.txt as text; c.css does not match it and opens by its extension.
    EXPECT_EQ(TFileCommands::KindOfFilter(7, b), 6);
    // A filter index is not a document kind: index 7 gives kind 6 and index 0 gives kind 1. The
    // result 0 means that the filter does not settle the kind.
    EXPECT_EQ(TFileCommands::KindOfFilter(7, c), 0);
    EXPECT_EQ(TFileCommands::KindOfFilter(8, c), 0);
    EXPECT_EQ(TFileCommands::KindOfFilter(0, a), 1);
}

// Files named on the command line (or handed over by another copy): each opens as File > Open opens
// it, a file of no document type as text; what can not be opened is told in one message, in order.
TEST_F(FileCommandsTest, GivenFilesOpenInOrderAndWhatCannotOpenIsToldOnce)
{
    const QString page = writeFile(u"a.htm"_s), css = writeFile(u"b.css"_s, "p { }\n");
    const QString notes = writeFile(u"notes.md"_s, "# Notes\n"), bare = writeFile(u"Makefile"_s, "all:\n");
    // Five characters of two bytes each, low byte first and with no byte order mark. The length 10
    // must be given, because the text would otherwise end at its first zero byte.
    const QString utf16 = writeFile(u"wide.log"_s, QByteArray("w\0i\0d\0e\0\n\0", 10));
    // The literal is split after \x7f because the E of "ELF" is a hex digit and would be read as
    // part of the escape. The zero bytes again make the explicit length necessary.
    const QString binary = writeFile(u"tool.bin"_s, QByteArray("\x7f" "ELF\x02\x01\0\0\0\0\x01\0", 12));
    const QString missing = home.path() + u"/missing.htm"_s, folder = home.path(), pipe = home.path() + u"/pipe"_s;
    // Opening a pipe for reading blocks until somebody writes to it. If the files were opened
    // before their type is checked, this test would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    window->OpenDocumentFile(page);
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { boxes << r.Text; return idOK; });
    // Good and bad names are mixed on purpose: a bad one must not stop those behind it. Four of
    // the nine are refused and collected into one box, in the order given. The return value is the
    // last file that opened, here the page that was open before.
    const QString last = files()->OpenGivenFiles({css, missing, notes, folder, pipe, binary, bare, utf16, page});
    EXPECT_EQ(boxes, QStringList{u"The file "_s + missing + u" could not be found.\n"_s + folder +
                                 u" is a folder, not a file.\n"_s + pipe +
                                 u" is not a regular file: Korvex cannot open it.\nThe file "_s + binary +
                                 u" is not a text file: Korvex cannot open it."_s});
    EXPECT_EQ(last, page);
    ASSERT_EQ(mdi()->DocumentCount(), 5) << "a.htm was open already: switched to";
    EXPECT_EQ(mdi()->ActiveIndex(), 0);
    struct Expected {
        QString file;
        bool css, language;
    };
    // The documents stand in the order they were opened, with the page from before at index 0. A
    // style sheet is a language document too, so it is true in both columns. The Makefile counts
    // as a language document although its name has no extension.
    const Expected expected[] = {{page, false, true}, {css, true, true}, {notes, false, false},
                                 {bare, false, true}, {utf16, false, false}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].file.toStdString());
        EXPECT_EQ(mdi()->Document(i)->FileName, expected[i].file);
        EXPECT_EQ(dynamic_cast<TKVCSSDocument *>(mdi()->Document(i)) != nullptr, expected[i].css);
        EXPECT_EQ(dynamic_cast<TKVLanguageDocument *>(mdi()->Document(i)) != nullptr, expected[i].language);
    }
    EXPECT_EQ(mdi()->Document(2)->GetText(), u"# Notes\n"_s);
    EXPECT_EQ(mdi()->Document(4)->GetText(), u"wide\n"_s);
}

// A page named "bad" 0xFF ".htm" reaches the program as Qt reads the name, with U+FFFD for the byte:
// the name of the page beside it whose name holds U+FFFD itself. Neither the command line nor an open
// from a panel opens the other page in its place; the user is told why.
TEST_F(FileCommandsTest, ANameThatMayBeAnotherFilesOpensNothing)
{
    // This file must exist for the test to mean anything: a program that trusted the decoded name
    // would find it and open the wrong page.
    const QString neighbour = writeFile(u"bad\uFFFD.htm"_s, "<p>the other page</p>");
    const QByteArray raw = QFile::encodeName(home.path()) + "/bad\xFF.htm";
    // The file is created through the system call because a QString can not hold the stray byte.
    // If open fails, close gets -1 and fails as well, so one check covers both calls.
    ASSERT_EQ(::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // Removal needs the raw bytes too, as the decoded name belongs to the neighbour.
    const auto removeRaw = qScopeGuard([&] { ::unlink(raw.constData()); });
    const QString given = QFile::decodeName(raw);
    ASSERT_EQ(given, neighbour);
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { boxes << r.Text; return idOK; });
    const QString told = u"Korvex did not open "_s + given +
                         u": its name is not valid UTF-8, and Korvex can not tell it from another file whose name "
                         u"reads the same."_s;
    EXPECT_EQ(files()->OpenGivenFiles({given}), QString());
    EXPECT_FALSE(window->OpenDocumentFile(given));
    // Two attempts, one from the list of given files and one direct, give one box each with the
    // same words.
    EXPECT_EQ(boxes, (QStringList{told, told}));
    EXPECT_EQ(mdi()->DocumentCount(), 0);
}

TEST_F(FileCommandsTest, OpenAsChoiceGivesTheDocumentsKind)
{
    // An .htm file opened "As" CSS File, through the desktop dialog and through the preview dialog.
    const QString page = writeFile(u"page.htm"_s, "a { color: red }\n");
    // Both dialogs must pass the chosen type on. The page ends in .htm, so only the choice "CSS
    // File" can make it a style sheet document.
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview dialog" : "desktop dialog");
        KorvexOptions->SetUseCustomFileDialog(preview);
        // The hook gets the dialog in place of a user. It sets the type, selects the file,
        // accepts, and returns the result that the caller would have had from running the dialog.
        TFileDialog::SetDialogHook([&](QFileDialog *dialog) {
            auto *typed = qobject_cast<TTypeOpenDialog *>(dialog);
            EXPECT_NE(typed, nullptr);
            typed->TypeList()->setCurrentIndex(int(dtCSS));
            dialog->selectFile(page);
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, through the public base
            return dialog->result();
        });
        // The preview dialog is its own form, so the type and the name go into its fields and a
        // real click on its button closes it.
        TMyFileDlg::SetFormHook([&](TMyFrmOpenDlg *form) {
            form->cmbFileTypes->setCurrentIndex(int(dtCSS));
            form->FileNameEdt->setText(page);
            QTest::mouseClick(form->OpenBtn, Qt::LeftButton);
            return form->result();
        });
        action(u"mnuFileOpen"_s)->trigger();
        TFileDialog::SetDialogHook({});
        TMyFileDlg::SetFormHook({});
        ASSERT_EQ(mdi()->DocumentCount(), 1);
        EXPECT_NE(dynamic_cast<TKVCSSDocument *>(mdi()->Document(0)), nullptr);
        // Clearing the flag lets the document close without a question. It has to be gone before
        // the second round, which expects a count of 1 again.
        mdi()->Document(0)->Modified = false;
        EXPECT_TRUE(mdi()->CloseActiveDocument());
    }
}

TEST_F(FileCommandsTest, RecentListKeepsTenAndMovesAReopenedEntryToTheTop)
{
    QStringList names;
    // Twelve names for a list of ten: r0 and r1 fall out. The newest stands first, so r11 is at
    // index 0 and r2 at index 9.
    for (int i = 0; i < 12; ++i)
        names << writeFile(u"r"_s + QString::number(i) + u".htm"_s);
    TFileCommands::SetOpenQuery([&](const QString &) { return TFileCommands::TOpenChoice{names, 0}; });
    action(u"mnuFileOpen"_s)->trigger();
    ASSERT_EQ(RecentFiles().Files().size(), TRecentFiles::MaxFiles);
    EXPECT_EQ(RecentFiles().Files().first(), names[11]);
    // Opening a listed file another way does not move it.
    window->OpenDocumentFile(names[5]);
    // With r11 at index 0, r5 is at 11 - 5 = 6. Menu items count from 1, which makes it
    // mnuFileMRU7 below.
    EXPECT_EQ(RecentFiles().Files().indexOf(names[5]), 6);
    // Reopening it from the menu does.
    action(u"mnuFileMRU7"_s)->trigger();
    EXPECT_EQ(RecentFiles().Files().first(), names[5]);
    EXPECT_EQ(action(u"mnuFileMRU1"_s)->text(), u"&1 "_s + names[5]);
    // A vanished file is reported once and leaves the list.
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { boxes << r.Text; return idOK; });
    ASSERT_TRUE(QFile::remove(names[9]));
    // Looked up anew because moving r5 to the top pushed r9 down from index 2 to 3. Its menu item
    // is therefore number 4.
    const int at = int(RecentFiles().Files().indexOf(names[9]));
    action(u"mnuFileMRU"_s + QString::number(at + 1))->trigger();
    EXPECT_EQ(boxes, QStringList{u"The file "_s + names[9] + u" could not be found."_s});
    EXPECT_FALSE(RecentFiles().Files().contains(names[9]));
}

TEST_F(FileCommandsTest, CloseAllStopsAtCancel)
{
    window->OpenDocumentFile(writeFile(u"a.htm"_s));
    mdi()->NewDocument(1, u"draft"_s);
    mdi()->ActiveDocument()->Modified = true;
    window->OpenDocumentFile(writeFile(u"c.htm"_s));
    // Closing runs from the first document on. The saved page closes without a question, the
    // modified draft asks, and Cancel stops the run there, so the draft and c.htm are left with
    // the draft at index 0.
    mdi()->SwitchToDocument(0);
    ScopedMessageBoxHook hook([](const MessageBoxRequest &) { return idCancel; });
    EXPECT_FALSE(files()->CloseAllDocuments());
    ASSERT_EQ(mdi()->DocumentCount(), 2);
    EXPECT_TRUE(mdi()->Document(0)->FileName.isEmpty());
    // The flag must be taken back on the cancelled path too, or the window would go on as if it
    // were still closing everything.
    EXPECT_FALSE(files()->ClosingAllDocuments());
}

TEST_F(FileCommandsTest, SaveAllSavesEveryModifiedDocument)
{
    const QString a = writeFile(u"a.htm"_s, "one"), b = writeFile(u"b.htm"_s, "two");
    window->OpenDocumentFile(a);
    window->OpenDocumentFile(b);
    mdi()->Document(0)->SetText(u"ONE"_s);
    mdi()->Document(1)->SetText(u"TWO"_s);
    action(u"mnuFileSaveAll"_s)->trigger();
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), "ONE");
    EXPECT_EQ(fb.readAll(), "TWO");
    EXPECT_FALSE(mdi()->Document(0)->Modified || mdi()->Document(1)->Modified);
    // The document opened last is still active, so saving the other one has not changed the user's
    // tab.
    EXPECT_EQ(mdi()->ActiveIndex(), 1);
}

TEST_F(FileCommandsTest, DroppedFilesOpenDocumentsAndRefuseOthersOncePerFile)
{
    const QString page = writeFile(u"page.htm"_s);
    const QString program = writeFile(u"setup.exe"_s, "MZ");
    const QString tool = writeFile(u"tool"_s, "#!/bin/sh\n");
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { boxes << r.Text; return idOK; });
    QMimeData data;
    // A refused file stands on either side of the page, so a refusal must not end the batch. The
    // script has no extension and is refused, although files given on the command line open as
    // text in that case. Two refusals make two boxes.
    data.setUrls({QUrl::fromLocalFile(program), QUrl::fromLocalFile(page), QUrl::fromLocalFile(tool)});
    files()->DropFiles(TFileCommands::LocalFilesOf(&data));
    EXPECT_EQ(boxes, QStringList(2, u"Korvex cannot open a file of this type."_s));
    ASSERT_EQ(mdi()->DocumentCount(), 1);
    EXPECT_EQ(mdi()->Document(0)->FileName, page);
}

TEST_F(FileCommandsTest, FilesDroppedOnTheEditorOpenInsteadOfInsertingTheirNames)
{
    window->show();
    window->OpenDocumentFile(writeFile(u"first.htm"_s, "keep"));
    const QString page = writeFile(u"second.htm"_s);
    auto *editor = window->findChild<TGenericTextEditor *>(u"txtDocument"_s);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(page)});
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The events go to the viewport, the widget under the pointer in a scrolling editor, so they
    // take the path a real drop would take.
    QApplication::sendEvent(editor->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Copy is the answer although Move is offered too. A source that is told of a move may delete
    // its files afterwards.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(mdi()->DocumentCount(), 2);
    EXPECT_EQ(mdi()->ActiveDocument()->FileName, page);
    // Had the editor handled the drop as text, the file's address would now stand in the first
    // document.
    EXPECT_EQ(mdi()->Document(0)->GetText(), u"keep"_s);
}

// --- new documents and import -------------------------------------------------------------------------

TEST_F(FileCommandsTest, NewNormalDocumentUsesTheNormalTemplateWrittenOnlyWhenMissing)
{
    const QString normal = ProgramFolder() + u"Template/Normal.tpl"_s;
    // Removing the file first forces the default to be written. The default's length is pinned at
    // 168 characters, so a change to that text has to change the number here as well.
    QFile::remove(normal);
    files()->NewNormalDocument();
    ASSERT_EQ(mdi()->DocumentCount(), 1);
    EXPECT_EQ(mdi()->ActiveDocument()->GetText(), DefaultNormalTemplate());
    EXPECT_EQ(DefaultNormalTemplate().size(), 168);
    EXPECT_TRUE(mdi()->ActiveDocument()->FileName.isEmpty());
    EXPECT_FALSE(mdi()->ActiveDocument()->Modified);
    // An existing Normal template is left as it is and used.
    ASSERT_TRUE(kvtest::writeFile(normal, "<p>mine</p>"));
    // False means that nothing was written because the file was there. The next document then
    // shows the user's own template and not the default.
    EXPECT_FALSE(EnsureNormalTemplate());
    files()->NewNormalDocument();
    EXPECT_EQ(mdi()->ActiveDocument()->GetText(), u"<p>mine</p>"_s);
}

TEST_F(FileCommandsTest, NewDialogTemplateModeOpensTheTemplateItself)
{
    const QString folder = home.path() + u"/tpl"_s;
    QDir().mkpath(folder);
    KorvexOptions->SetTemplateDirectory(folder);
    const QString tpl = folder + u"/Plain.tpl"_s;
    ASSERT_TRUE(kvtest::writeFile(tpl, "<p>plain</p>"));
    ASSERT_TRUE(kvtest::writeFile(folder + u"/Normal.tpl"_s, "<p>normal</p>"));
    // Runs in place of the modal loop: it makes the choices, clicks OK and hands back the dialog's
    // result. The templates are listed by name, so row 1 is "Plain".
    TFileCommands::SetDialogRunner([](QWidget *dialog) {
        auto *list = dialog->findChild<QListWidget *>(u"lvTemplates"_s);
        EXPECT_EQ(list->count(), 2);
        list->setCurrentRow(1); // "Normal", "Plain"
        // Setting the row from code is not a click, so the click's handler is called directly to
        // let the dialog take the template up.
        static_cast<TfrmNew *>(dialog)->lvTemplatesClick(); // the user's click on it
        dialog->findChild<QRadioButton *>(u"radTemplate"_s)->setChecked(true);
        dialog->findChild<QAbstractButton *>(u"butOK"_s)->click();
        return static_cast<QDialog *>(dialog)->result();
    });
    action(u"mnuFileNew"_s)->trigger();
    ASSERT_EQ(mdi()->DocumentCount(), 1);
    EXPECT_EQ(mdi()->ActiveDocument()->FileName, tpl);
    // "Document" starts an untitled document from it.
    TFileCommands::SetDialogRunner([](QWidget *dialog) {
        // The radio button is left alone this time, so the dialog must come up in the "Document"
        // mode even though the last use chose the other one.
        dialog->findChild<QListWidget *>(u"lvTemplates"_s)->setCurrentRow(1);
        static_cast<TfrmNew *>(dialog)->lvTemplatesClick();
        dialog->findChild<QAbstractButton *>(u"butOK"_s)->click();
        return static_cast<QDialog *>(dialog)->result();
    });
    action(u"mnuFileNew"_s)->trigger();
    ASSERT_EQ(mdi()->DocumentCount(), 2);
    EXPECT_TRUE(mdi()->ActiveDocument()->FileName.isEmpty());
    EXPECT_EQ(mdi()->ActiveDocument()->GetText(), u"<p>plain</p>"_s);
}

// One conversion: the lines of a text file, the options and the exact page text expected. The
// options are given by position, the first being Pre and the last NewDocument.
struct ImportCase {
    const char *name;
    QStringList lines;
    TImportTextOptions options;
    QString result;
};

class ImportConversion : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportConversion, LinesBecomeHTML)
{
    const ImportCase &c = GetParam();
    EXPECT_EQ(ConvertImportedLines(c.lines, u"/d/notes.txt"_s, c.options), c.result);
}

// The expected texts end each line with CR LF, whatever the source file used. With breaks and
// paragraphs on, "a", an empty line and "b" give "a<BR>", "<P>" and "b<BR>": the empty line
// becomes the paragraph mark and gets no break. With nothing on, the lines pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Options, ImportConversion,
    ::testing::Values(
        ImportCase{"PreTwoLinesGiveFour", {u"one"_s, u"two"_s}, {true, false, false, false},
                   u"<PRE>\r\none\r\ntwo\r\n</PRE>\r\n"_s},
        ImportCase{"BreaksAndParagraphs", {u"a"_s, QString(), u"b"_s}, {false, true, true, false},
                   u"a<BR>\r\n<P>\r\nb<BR>\r\n"_s},
        ImportCase{"HTMLWithoutBoxesKeepsLines", {u"a"_s, QString()}, {false, false, false, false}, u"a\r\n\r\n"_s},
        ImportCase{"NewDocumentTitledWithThePath", {u"x"_s}, {true, false, false, true},
                   u"<HTML>\r\n<HEAD>\r\n<TITLE>/d/notes.txt</TITLE>\r\n</HEAD>\r\n<BODY>\r\n<PRE>\r\nx\r\n</PRE>\r\n</BODY>\r\n</HTML>\r\n"_s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ImportLines, LineEndsOfEveryKind)
{
    // CR LF counts as one line end and not as two, and a lone CR counts as well. In the second
    // text the empty line in the middle is kept, while the line end after "b" adds no further
    // line.
    EXPECT_EQ(SplitTextLines(u"a\r\nb\nc\rd"_s), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    EXPECT_EQ(SplitTextLines(u"a\n\nb\n"_s), (QStringList{u"a"_s, QString(), u"b"_s}));
}

TEST_F(FileCommandsTest, ImportTextMakesANewDocumentWithoutOneAndReplacesTheSelectionWithOne)
{
    const QString text = writeFile(u"notes.txt"_s, "one\ntwo\n");
    TFileCommands::SetImportQuery([&](const QString &) { return text; });
    bool sawNewDocument = false;
    TFileCommands::SetDialogRunner([&](QWidget *dialog) {
        auto *import = static_cast<TfrmImportText *>(dialog);
        // Noted while the dialog is open, since it shows which way the command went: a whole new
        // page, or a piece for the document that is already there.
        sawNewDocument = import->NewDocument;
        import->findChild<QAbstractButton *>(u"btnConvert"_s)->click();
        return import->result();
    });
    action(u"mnuImportText"_s)->trigger();
    EXPECT_TRUE(sawNewDocument);
    ASSERT_EQ(mdi()->DocumentCount(), 1);
    EXPECT_EQ(mdi()->ActiveDocument()->GetText(),
              u"<HTML>\r\n<HEAD>\r\n<TITLE>"_s + text + u"</TITLE>\r\n</HEAD>\r\n<BODY>\r\n<PRE>\r\none\r\ntwo\r\n</PRE>\r\n</BODY>\r\n</HTML>\r\n"_s);
    // With a document open the conversion replaces the selection.
    mdi()->ActiveDocument()->SetText(u"[]"_s);
    // An empty range between the two brackets. The result has to land exactly there, without the
    // HTML, HEAD and BODY frame that a new document gets.
    window->findChild<TGenericTextEditor *>(u"txtDocument"_s)->SetRange(1, 1);
    action(u"mnuImportText"_s)->trigger();
    EXPECT_FALSE(sawNewDocument);
    EXPECT_EQ(mdi()->ActiveDocument()->GetText(), u"[<PRE>\r\none\r\ntwo\r\n</PRE>\r\n]"_s);
}

TEST_F(FileCommandsTest, ImportedPageShowsTheTextPreformattedInABrowser)
{
    KVTEST_REQUIRE_PROGRAM("chromium", "chromium");
    const QString text = writeFile(u"two.txt"_s, "first  line\n    second line\n");
    TImportTextOptions options;
    options.Pre = true;
    const QString inserted = ConvertImportedLines(SplitTextLines(u"first  line\n    second line\n"_s), text, options);
    // Two lines of text and the opening and closing tag on lines of their own make four.
    EXPECT_EQ(SplitTextLines(inserted).size(), 4);
    options.NewDocument = true;
    QString loaded;
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        loaded = QString::fromUtf8(f.readAll());
    }
    const QString page = writeFile(u"two.html"_s, ConvertImportedLines(SplitTextLines(loaded), text, options).toUtf8());
    // The browser's own reading of the page: the text stands in a PRE element, blanks kept.
    const QString profile = home.path() + u"/chromium-profile"_s;
    // Starts as a failure, so a run that does not set it can not pass for an exit code of 0.
    int rc = -1;
    const QByteArray dom = kvtest::runProgram(
        u"chromium"_s,
        {u"--headless"_s, u"--no-sandbox"_s, u"--disable-gpu"_s, u"--user-data-dir="_s + profile, u"--dump-dom"_s,
         QUrl::fromLocalFile(page).toString()},
        &rc);
    ASSERT_EQ(rc, 0) << dom.toStdString();
    // The browser prints the page as it parsed it: tag names in lower case, CR LF turned into LF,
    // and the line break right after the opening tag dropped, as the HTML rules ask. That is why
    // "first" follows the tag directly here although the written page has a line end between them.
    EXPECT_TRUE(dom.contains("<pre>first  line\n    second line\n</pre>")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("<title>" + text.toUtf8() + "</title>")) << dom.toStdString();
}

// --- tabs ----------------------------------------------------------------------------------------------

TEST_F(FileCommandsTest, TabsShowSavedStateHintsAndPopup)
{
    window->show();
    const QString a = writeFile(u"a.htm"_s);
    window->OpenDocumentFile(a);
    mdi()->NewDocument(1);
    auto *tabs = window->findChild<QTabBar *>(u"tabDocuments"_s);
    auto *docTabs = window->findChild<TDocumentTabs *>(u"DocumentTabs"_s);
    // The program's pictures for a saved and for a modified document.
    const auto shown = [&] { return tabs->tabIcon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
    const auto picture = [](const QString &name) {
        return kv::ui::resourcePicture(name).convertToFormat(QImage::Format_ARGB32);
    };
    // The same within the rounding of the pixmap's premultiplied pixels.
    const auto same = [](const QImage &a, const QImage &b) {
        // Alpha must agree exactly, colour within 4 steps a channel. Nearly transparent pixels are
        // compared by alpha alone, since premultiplied storage loses their colour: at alpha 64,
        // rounding by half a step already moves a channel by about 255 / 64 / 2, or 2.
        if (a.size() != b.size())
            return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (qAlpha(p) != qAlpha(q) || (qAlpha(p) > 64 && (std::abs(qRed(p) - qRed(q)) > 4 || std::abs(qGreen(p) - qGreen(q)) > 4
                                                                  || std::abs(qBlue(p) - qBlue(q)) > 4)))
                    return false;
            }
        return true;
    };
    ASSERT_FALSE(picture(u"bmpSmallSaved"_s).isNull());
    EXPECT_TRUE(same(shown(), picture(u"bmpSmallSaved"_s)));
    // The two pictures must differ by the same measure, or the checks before and after this line
    // would prove nothing.
    EXPECT_FALSE(same(picture(u"bmpSmallSaved"_s), picture(u"bmpSmallUnSaved"_s)));
    mdi()->Document(0)->SetText(u"changed"_s);
    mdi()->RefreshTabs();
    EXPECT_TRUE(same(shown(), picture(u"bmpSmallUnSaved"_s)));
    EXPECT_EQ(docTabs->TabHint(0), a);
    EXPECT_EQ(docTabs->TabHint(1), u"Untitled"_s);
    // A right click on a tab names its document; beyond the last tab there is no pop-up.
    std::unique_ptr<QMenu> popup(docTabs->MakeTabPopup(tabs->tabRect(0).center()));
    // The caller owns the menu, hence the unique_ptr. The captions carry the name of the tab under
    // the point, not of the active document, which is the untitled one here.
    ASSERT_TRUE(popup);
    QStringList captions;
    for (QAction *a2 : popup->actions())
        captions << (a2->isSeparator() ? u"-"_s : a2->text());
    EXPECT_EQ(captions, (QStringList{u"&Close a.htm"_s, u"C&lose All"_s, u"-"_s, u"&Save a.htm"_s, u"Sa&ve All"_s,
                                     u"-"_s, u"Print a.htm"_s}));
    // A point at the bar's far right end, which the two short tabs must leave free. The remembered
    // tab index goes back to -1, so a later command can not act on the tab of the previous pop-up.
    EXPECT_EQ(docTabs->MakeTabPopup(QPoint(tabs->width() - 1, tabs->height() / 2)), nullptr);
    EXPECT_EQ(docTabs->PopupTabIndex(), -1);
}

TEST_F(FileCommandsTest, TemplateMenuOffersSixKindsThenTheTemplates)
{
    const QString folder = home.path() + u"/tpl"_s;
    QDir().mkpath(folder);
    KorvexOptions->SetTemplateDirectory(folder);
    auto *docTabs = window->findChild<TDocumentTabs *>(u"DocumentTabs"_s);
    std::unique_ptr<QMenu> empty(docTabs->MakeTemplateMenu());
    // Six kinds and a separator make seven actions even when the folder has no template. The first
    // template therefore stands at index 7.
    ASSERT_EQ(empty->actions().size(), 7);
    EXPECT_EQ(empty->actions()[2]->text(), u"New JavaScript File"_s);
    EXPECT_TRUE(empty->actions()[6]->isSeparator());
    ASSERT_TRUE(kvtest::writeFile(folder + u"/Letter.tpl"_s, "<p>letter</p>"));
    // Made anew after the file was written, which shows that the folder is read when the menu is
    // built.
    std::unique_ptr<QMenu> menu(docTabs->MakeTemplateMenu());
    ASSERT_EQ(menu->actions().size(), 8);
    menu->actions()[7]->trigger();
    EXPECT_EQ(mdi()->ActiveDocument()->GetText(), u"<p>letter</p>"_s);
    menu->actions()[1]->trigger();
    EXPECT_NE(dynamic_cast<TKVCSSDocument *>(mdi()->ActiveDocument()), nullptr);
    // The caption decides the kind, so a changed caption needs a changed mapping. An unknown
    // caption gives 0, which is no kind.
    for (const auto &[caption, kind] : std::vector<std::pair<QString, int>>{
             {u"New HTML File"_s, 1}, {u"New JavaScript File"_s, 3}, {u"New VBScript File"_s, 4},
             {u"New ASP File"_s, 5}, {u"New Text File"_s, 6}, {u"other"_s, 0}})
        EXPECT_EQ(TDocumentTabs::KindOfCaption(caption), kind) << caption;
}

// --- navigation bar ---------------------------------------------------------------------------------

class NavigationTest : public FileCommandsTest {
protected:
    // Opens a page with the given text and looks up the bar. It must run before a test uses nav,
    // which is null until then and belongs to the window.
    void open(const QByteArray &text)
    {
        ASSERT_TRUE(window->OpenDocumentFile(writeFile(u"nav.htm"_s, text)));
        nav = window->findChild<TNavigationBar *>(u"NavigationBar"_s);
        ASSERT_NE(nav, nullptr);
    }
    qsizetype caret() const { return window->MDI()->Active()->GetSelStart(); }
    void caretTo(qsizetype offset) { window->MDI()->Active()->SetSelection(offset, 0); }
    TNavigationBar *nav = nullptr;
};

TEST_F(NavigationTest, LineBoxAndSpinSteps)
{
    // Every line is two characters and a line end, so the four lines start at 0, 3, 6 and 9. The
    // caret offsets below are these starts.
    open("l1\nl2\nl3\nl4");
    QLineEdit *box = nav->LineBox();
    // The box counts from 1: "3" is the start of the third line.
    box->setText(u"3"_s);
    nav->GoToLine();
    EXPECT_EQ(caret(), 6);
    // Not a line: the caret's line comes back into the box and nothing moves.
    for (const QString &bad : {u"x"_s, u"0"_s, u"99"_s}) {
        box->setText(bad);
        nav->GoToLine();
        EXPECT_EQ(caret(), 6) << bad;
        EXPECT_EQ(box->text(), u"2"_s) << bad;
    }
    // Up on line 1 and down on the last line change nothing.
    caretTo(0);
    box->setText(u"1"_s);
    nav->spinLineNoUpClick();
    EXPECT_EQ(caret(), 0);
    nav->spinLineNoDownClick();
    EXPECT_EQ(caret(), 3);
    EXPECT_EQ(box->text(), u"2"_s);
    caretTo(9);
    box->setText(u"4"_s);
    nav->spinLineNoDownClick();
    EXPECT_EQ(caret(), 9);
    // Up from the last line, with an empty box.
    box->clear();
    nav->spinLineNoUpClick();
    EXPECT_EQ(caret(), 6);
}

TEST_F(NavigationTest, TopBottomHeadAndBody)
{
    // "<html><head>" ends at offset 12. Title, its text and the closing tags bring the count to
    // 35, and the 14 characters of "<BODY class=x>" to 49. The attribute shows that the search
    // goes on to the end of the tag.
    open("<html><head><title>t</title></head><BODY class=x>text</BODY></html>");
    nav->btnEndofDocumentClick();
    EXPECT_EQ(caret(), window->MDI()->ActiveDocument()->GetLength());
    nav->btnTopofDocumentClick();
    EXPECT_EQ(caret(), 0);
    nav->btnHeadClick(); // found in lower case too, caret just behind it
    EXPECT_EQ(caret(), 12);
    nav->btnBodyClick();
    EXPECT_EQ(caret(), 49); // just behind "<BODY class=x>"
    window->MDI()->ActiveDocument()->SetText(u"<p>no head</p>"_s);
    // Offset 3 is neither the start nor the end, so a search that fails and still moves the caret
    // would be noticed.
    caretTo(3);
    nav->btnHeadClick();
    EXPECT_EQ(caret(), 3);
}

TEST_F(NavigationTest, TagStepsStopAtTheLastTag)
{
    // Start tags at 0 and 8; end tags are not what the tag buttons look for.
    open("<p>a</p><b>c</b> d");
    caretTo(0);
    // The end tag at offset 4 is passed over on the way from 0 to 8.
    nav->btnNextTagClick();
    EXPECT_EQ(caret(), 8);
    nav->btnNextTagClick();
    EXPECT_EQ(caret(), 8); // after the last start tag: nothing moves
    nav->btnPreviousTagClick();
    EXPECT_EQ(caret(), 0);
}

TEST_F(FileCommandsTest, NavigationDoesNothingWithoutADocument)
{
    auto *nav = window->findChild<TNavigationBar *>(u"NavigationBar"_s);
    // A valid line number is put in, so it is the missing document and not a bad entry that stops
    // the step. The handlers are called directly because the box itself is disabled.
    nav->LineBox()->setText(u"2"_s);
    nav->GoToLine();
    nav->btnNextTagClick();
    nav->btnHeadClick();
    EXPECT_FALSE(nav->LineBox()->isEnabled());
    EXPECT_EQ(mdi()->DocumentCount(), 0);
}

// --- drag and drop -------------------------------------------------------------------------------------

TEST(DropEffect, KeysAgainstAllowedEffects)
{
    // No key asks for a move, Ctrl for a copy, and Ctrl with Shift for a link. When the source
    // does not allow what the keys ask for, strict mode gives nothing, as in the fourth row, while
    // the loose mode falls back on an allowed effect: Move in the fifth row, Copy in the eighth.
    // Without keys a sole allowed effect is taken even in strict mode.
    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    struct Row {
        Qt::KeyboardModifiers keys;
        Qt::DropActions allowed;
        bool strict;
        Qt::DropAction effect;
    } rows[] = {
        {Qt::NoModifier, copyMove, true, Qt::MoveAction},
        {Qt::ControlModifier, copyMove, true, Qt::CopyAction},
        {Qt::ShiftModifier, copyMove, true, Qt::MoveAction},
        {Qt::ControlModifier | Qt::ShiftModifier, copyMove, true, Qt::IgnoreAction},
        {Qt::ControlModifier | Qt::ShiftModifier, copyMove, false, Qt::MoveAction},
        {Qt::NoModifier, Qt::LinkAction, true, Qt::LinkAction},
        {Qt::NoModifier, Qt::CopyAction, true, Qt::CopyAction},
        {Qt::ShiftModifier, Qt::CopyAction, false, Qt::CopyAction},
        {Qt::NoModifier, Qt::DropActions(), true, Qt::IgnoreAction},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TDropAppInterface::GetDropEffect(r.keys, r.allowed, r.strict), r.effect)
            << int(r.keys) << " " << int(r.allowed) << " " << r.strict;
    // Files dropped on the window prefer Copy where the text rules above would move. A source that
    // allows linking alone gets Link.
    EXPECT_EQ(TMainDropInterface::DropResult(copyMove), Qt::CopyAction);
    EXPECT_EQ(TMainDropInterface::DropResult(Qt::LinkAction), Qt::LinkAction);
}

TEST(DropTarget, KeepsNineteenFormatsAndPrefersPlainText)
{
    TMainDropInterface drop(nullptr);
    QMimeData many;
    for (int i = 0; i < 25; ++i)
        many.setData(u"application/x-korvex-"_s + QString::number(i), QByteArray::number(i));
    // The 25 formats are cut at the limit. None of them is a text format, so the first one's data,
    // "0", becomes the chosen text.
    drop.ReadFormats(&many);
    EXPECT_EQ(drop.Formats().size(), TMainDropInterface::MaxFormats);
    EXPECT_EQ(drop.ChosenText(), u"0"_s);
    QMimeData third;
    third.setData(u"application/x-a"_s, "a");
    third.setData(u"text/html"_s, "<b>b</b>");
    third.setData(u"text/plain"_s, "plain");
    // Plain text wins although it was added last. Reading a new set replaces the earlier formats,
    // and null leaves no text at all.
    drop.ReadFormats(&third);
    EXPECT_EQ(drop.ChosenText(), u"plain"_s);
    drop.ReadFormats(nullptr);
    EXPECT_EQ(drop.ChosenText(), QString());
}

TEST(DragSource, FormatsResultsAndClipboard)
{
    TDropTextSource source;
    for (int i = 0; i < 30; ++i)
        source.AddFormat(u"application/x-korvex-"_s + QString::number(i));
    // The limit counts the plain text format as well, which stands first although the test did not
    // add it.
    EXPECT_EQ(source.FormatList().size(), TDropTextSource::MaxFormats);
    EXPECT_EQ(source.FormatList().first(), u"text/plain"_s);
    source.Text = u"dragged"_s;
    std::unique_ptr<QMimeData> data(source.MakeMimeData());
    EXPECT_EQ(data->text(), u"dragged"_s);
    // A copy-only source whose target took a move is refused; a cancel is a cancel.
    EXPECT_EQ(TDropTextSource::MapResult(Qt::MoveAction, Qt::CopyAction), TDropTextSource::drCancelled);
    EXPECT_EQ(TDropTextSource::MapResult(Qt::IgnoreAction, Qt::CopyAction), TDropTextSource::drCancelled);
    EXPECT_EQ(TDropTextSource::MapResult(Qt::CopyAction, Qt::CopyAction | Qt::MoveAction), TDropTextSource::drCopied);
    EXPECT_EQ(TDropTextSource::MapResult(Qt::MoveAction, Qt::CopyAction | Qt::MoveAction), TDropTextSource::drMoved);
    EXPECT_EQ(TDropTextSource::MapResult(Qt::LinkAction, Qt::LinkAction), TDropTextSource::drLinked);
    TDropTextSource empty;
    // A source without text reports false. This runs before the real copy, so the clipboard check
    // at the end sees the text of the filled source.
    EXPECT_FALSE(empty.PutOnClipboard());
    EXPECT_TRUE(source.PutOnClipboard());
    EXPECT_EQ(QApplication::clipboard()->text(), u"dragged"_s);
}

} // namespace
