/*
 * Runs the main window, the crash dialog and the start-up notices against settings kept in a
 * temporary home, so that no test sees another's options. Most tests make a window, call
 * timConfigTimer by hand to finish the start-up, act on it and then read KorvexOptions, which is
 * where one run leaves word for the next. That call has to come before a close, since the window
 * refuses to close until the start-up has ended. Message boxes are answered by scoped hooks and
 * the modal crash dialog by a queued timer, as nobody sits at the screen.
 */
#include "app/crashdialog.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "components/languagecomponents.h"
#include "documents/languagedocuments.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "platform/registrystore.h"
#include "ui/common/areas.h"
#include "ui/common/commandtable.h"
#include "syntax/elementsyntax.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The settings for one window's life: a fresh store, the options object, "/nf" only when asked.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first: KorvexOptions is used on the next line and by the tests.
        InitialiseApplication({});
        // Only the documents each test opens: no new Normal document at the start.
        KorvexOptions->SetStartWithNewDoc(false);
    }
    void TearDown() override
    {
        FinaliseApplication();
        kv::FreeGateway();
    }
    // Returns the absolute path, the form the tests compare with a document's FileName and with
    // the reopen list. The file is closed when f goes out of scope, so its text is on disk before
    // the caller opens it. The check is an EXPECT because a gtest ASSERT needs a function that
    // returns void.
    QString writeFile(const QString &name, const QByteArray &text = "<p>x</p>\n")
    {
        QFile f(home.path() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return QFileInfo(f).absoluteFilePath();
    }
    // As a member it is built before SetUp runs and destroyed after TearDown, so the home outlasts
    // the application's settings at both ends.
    kvtest::ScopedKorvexHome home;
};

// Goes down the menus depth first and adds the object name of each command item to seen; submenus
// are checked against the table but not added. A failed ASSERT leaves just the current level, and
// the caller's loop goes on with the next item.
void walkMenu(const QList<QAction *> &actions, QSet<QString> &seen)
{
    for (QAction *action : actions) {
        // Separators, and the items made from the user's data (recent files, links, browsers).
        if (action->isSeparator() || action->property("kvDynamicItem").toBool())
            continue;
        if (QMenu *sub = action->menu()) {
            const TCommandDef *row = kv::ui::findCommand(sub->objectName());
            ASSERT_NE(row, nullptr) << "menu not in the table: " << sub->objectName();
            EXPECT_EQ(row->Kind, TCommandKind::Menu);
            walkMenu(sub->actions(), seen);
            continue;
        }
        const TCommandDef *row = kv::ui::findCommand(action->objectName());
        ASSERT_NE(row, nullptr) << "menu item not in the table: " << action->objectName();
        EXPECT_FALSE(seen.contains(action->objectName())) << "listed twice: " << action->objectName();
        seen.insert(action->objectName());
        // The table holds shortcuts as portable text, so the comparison does not depend on how the
        // platform spells its keys.
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(row->Shortcut), QKeySequence::PortableText))
            << row->Name;
        EXPECT_EQ(action->text(), QString::fromUtf8(row->Caption));
        const QString hint = QString::fromUtf8(row->Hint);
        // A command listed as waiting shows its hint wrapped by waitingHint; the others show the
        // table's hint unchanged.
        EXPECT_EQ(action->statusTip(), kv::ui::findWaitingCommand(action->objectName()) ? kv::ui::waitingHint(hint) : hint);
    }
}

// The script-syntax managers made, each as the program makes it.
int g_scriptManagersMade = 0;
std::unique_ptr<IScriptSyntaxManager> makeCountedScriptSyntaxManager()
{
    ++g_scriptManagersMade;
    auto manager = std::make_unique<TScriptSyntaxManager>();
    manager->Load(kv::programFile(u"Syntax/Syntax.bin"_s));
    return manager;
}

// The editor panes are made before the window's syntax managers: they leave the filters to the
// window, which hands them over once it has its managers, rather than make and load a
// script-syntax manager of their own that nobody uses.
TEST_F(MainWindowTest, TheWindowMakesOneScriptSyntaxManagerAndItTakesTheFilters)
{
    // Set before the window exists, so the value found in the manager below must have been handed
    // over while the window was being created.
    KorvexOptions->SetASPSyntaxFilter(u"ASP3"_s);
    kv::RegisterLanguageComponents();
    TSyntaxManagerCreators creators;
    creators.ElementSyntax = [] { return std::unique_ptr<IElementSyntaxManager>(std::make_unique<TElementSyntaxManager>()); };
    creators.ScriptSyntax = &makeCountedScriptSyntaxManager;
    creators.TagColour = [] { return std::unique_ptr<ITagColourManager>(std::make_unique<TTagColourManager>()); };
    SetSyntaxManagerCreators(creators);
    // The counter is global and would otherwise carry over from an earlier run of this test in the
    // same process.
    g_scriptManagersMade = 0;
    {
        TfrmMain window;
        EXPECT_EQ(g_scriptManagersMade, 1);
        auto *scripts = dynamic_cast<TScriptSyntaxManager *>(kv::LanguageHost().GetScriptSyntaxManager());
        ASSERT_NE(scripts, nullptr);
        EXPECT_EQ(scripts->GetAspFilter(), u"ASP3"_s);
    }
    // The creators were set outside the window and outlast it, so the components are registered
    // again once the window is gone.
    kv::RegisterLanguageComponents();
}

TEST_F(MainWindowTest, TheMenusAreTheCommandTable)
{
    TfrmMain window;
    QSet<QString> seen;
    walkMenu(window.menuBar()->actions(), seen);
    int commands = 0;
    for (const TCommandDef &row : kv::ui::commandTable()) {
        if (row.Kind == TCommandKind::Command) {
            ++commands;
            EXPECT_TRUE(seen.contains(QString::fromLatin1(row.Name))) << "no menu item for " << row.Name;
        }
    }
    // The loop above proves that no command lacks an item; equal counts prove the reverse, that no
    // item stands for a row of another kind.
    EXPECT_EQ(seen.size(), commands);
    // Without documents the document commands are off; Exit stays on.
    EXPECT_FALSE(window.findChild<QAction *>(u"mnuFileSave"_s)->isEnabled());
    EXPECT_FALSE(window.findChild<QAction *>(u"mnuInsertFormCheck"_s)->isEnabled());
    EXPECT_TRUE(window.findChild<QAction *>(u"mnuFileExit"_s)->isEnabled());
    // Every Format item waits for a document, the quick colour among them.
    EXPECT_FALSE(window.findChild<QAction *>(u"mnuFormatColor"_s)->isEnabled());
}

TEST_F(MainWindowTest, ACleanCloseClearsTheCrashFlagAndRecordsTheOpenDocuments)
{
    // The blank in the second name shows that the reopen list is split at commas and not at
    // blanks.
    const QString a = writeFile(u"a.htm"_s), b = writeFile(u"b b.css"_s);
    TfrmMain window;
    EXPECT_EQ(window.windowTitle(), u" Korvex Professional 6"_s);
    // The file is only handed over here; it is open after timConfigTimer, where the count becomes
    // 1.
    window.SetStartup({a}, false);
    window.show();
    EXPECT_FALSE(window.close()) << "no close before the start-up has finished";
    EXPECT_TRUE(window.isVisible());
    window.timConfigTimer();
    EXPECT_TRUE(window.Started());
    EXPECT_TRUE(KorvexOptions->KorvexCrashed()) << "a run counts as crashed until it closes";
    ASSERT_EQ(window.MDI()->DocumentCount(), 1);
    EXPECT_TRUE(window.findChild<QAction *>(u"mnuFileClose"_s)->isEnabled());
    window.OpenDocumentFile(b);
    window.OpenDocumentFile(a); // already open: switches to it
    EXPECT_EQ(window.MDI()->DocumentCount(), 2);
    // a was opened first and has index 0, b has index 1; asking for a again moves back to 0
    // without adding a third document.
    EXPECT_EQ(window.MDI()->ActiveIndex(), 0);

    EXPECT_TRUE(window.close());
    EXPECT_FALSE(KorvexOptions->KorvexCrashed());
    EXPECT_TRUE(KorvexOptions->KorvexLoaded());
    // Paths stand in document order, with a comma after the last one too.
    EXPECT_EQ(KorvexOptions->FilestoReopen(), a + u',' + b + u',');
}

TEST_F(MainWindowTest, CancellingASaveQuestionKeepsTheWindowAndTheDocumentsFromThereOn)
{
    const QString a = writeFile(u"a.htm"_s), b = writeFile(u"b.htm"_s), c = writeFile(u"c.htm"_s);
    TfrmMain window;
    window.show();
    window.timConfigTimer();
    for (const QString &f : {a, b, c})
        ASSERT_TRUE(window.OpenDocumentFile(f));
    // The middle document is the changed one: a close that shut documents as it went along would
    // already have lost a.htm when the question for b.htm came.
    window.MDI()->Document(1)->AppendText(u"changed"_s);
    QStringList asked;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
        asked << box.Text;
        return idCancel;
    });
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, QStringList{u"Save changes to b.htm?"_s});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.Closing());
    // Every question comes before anything closes: a Cancel leaves every document open.
    ASSERT_EQ(window.MDI()->DocumentCount(), 3);
    EXPECT_EQ(window.MDI()->Document(0)->FileName, a);
    EXPECT_EQ(window.MDI()->Document(1)->FileName, b);
    EXPECT_EQ(window.MDI()->Document(2)->FileName, c);
    EXPECT_TRUE(window.MDI()->Document(1)->Modified);
    EXPECT_EQ(KorvexOptions->FilestoReopen(), QString()) << "nothing closed, so nothing is noted to reopen";
    EXPECT_TRUE(window.findChild<QAction *>(u"mnuFileClose"_s)->isEnabled()) << "command states update again";
    EXPECT_TRUE(KorvexOptions->KorvexCrashed());

    // Answering No closes without saving.
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    EXPECT_TRUE(window.close());
    QFile saved(b);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "<p>x</p>\n");
}

TEST_F(MainWindowTest, TheCrashCheckFollowsHowThePreviousRunEnded)
{
    // The first four fields are what the previous run and the command line left behind; the last
    // two are what the start must then show.
    struct Case {
        bool loaded, crashed, show, secondCopy;
        bool dialog, question;
    };
    const Case cases[] = {
        {true, false, true, false, false, false},  // a clean end
        {true, true, true, false, true, false},    // killed while running
        {true, true, false, false, false, false},  // the user turned the dialog off
        {true, true, true, true, false, false},    // a second copy never shows it
        {false, true, true, false, false, true},   // the start-up never finished
        {false, false, true, true, false, true},
    };
    for (const Case &c : cases) {
        KorvexOptions->SetKorvexLoaded(c.loaded);
        KorvexOptions->SetKorvexCrashed(c.crashed);
        KorvexOptions->SetShowKorvexCrashed(c.show);
        KorvexOptions->SetReopenFiles(true);
        bool dialog = false;
        // The crash dialog blocks inside timConfigTimer, so it can be reached only from its own
        // event loop. The queued timer fires there, notes the dialog and rejects it, which lets
        // timConfigTimer return.
        QTimer::singleShot(0, [&] {
            if (auto *crash = qobject_cast<TfrmCrash *>(QApplication::activeModalWidget())) {
                dialog = true;
                EXPECT_EQ(crash->windowTitle(), u"Error Closing Korvex"_s);
                crash->reject();
            }
        });
        int questions = 0;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
            ++questions;
            EXPECT_TRUE(box.Text.startsWith(u"Korvex did not complete it's start up procedure"_s));
            return idYes;
        });
        TfrmMain window;
        window.SetStartup({}, c.secondCopy);
        window.timConfigTimer();
        EXPECT_EQ(dialog, c.dialog) << c.loaded << c.crashed << c.show << c.secondCopy;
        EXPECT_EQ(questions, c.question ? 1 : 0);
        EXPECT_EQ(window.SafeStart(), c.question);
        EXPECT_EQ(KorvexOptions->ReopenFiles(), !c.question) << "Yes to the safe start turns reopening off";
        EXPECT_TRUE(KorvexOptions->KorvexLoaded());
        // Loaded and crashed together are the state of the second case: a run killed from here on
        // brings up the crash dialog at the next start.
        EXPECT_TRUE(KorvexOptions->KorvexCrashed());
        // The timer's lambda refers to this pass's local variables, so it must fire before they go
        // out of scope.
        QCoreApplication::processEvents(); // the dialog watcher of a case without a dialog
    }
}

TEST_F(MainWindowTest, ACrashDialogChoiceCountsOnlyWithOk)
{
    KorvexOptions->SetLowMemDoc(false);
    for (bool ok : {false, true}) {
        TfrmCrash dialog;
        EXPECT_FALSE(dialog.chkLowMem->isHidden());
        // The box works in reverse: left unticked and confirmed with OK, it turns LowMemDoc on,
        // while a rejected dialog leaves it off.
        dialog.chkLowMem->setChecked(false);
        dialog.chkShow->setChecked(true);
        ok ? dialog.accept() : dialog.reject();
        EXPECT_FALSE(KorvexOptions->ShowKorvexCrashed()) << "the check box counts either way";
        EXPECT_EQ(KorvexOptions->LowMemDoc(), ok);
        // With LowMemDoc on, the next dialog would hide the check box that the loop expects to
        // see.
        KorvexOptions->SetLowMemDoc(false);
    }
    KorvexOptions->SetLowMemDoc(true);
    {
        // Return where the dialog opens (the help button has the first focus) answers OK.
        TfrmCrash dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Return goes to the help button itself, so an empty memVideo shows that the key did not
        // press it, and the Accepted result that it reached OK.
        dialog.btnShowVideo->setFocus();
        QTest::keyClick(dialog.btnShowVideo, Qt::Key_Return);
        EXPECT_EQ(dialog.memVideo, nullptr);
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    }
    TfrmCrash video;
    EXPECT_TRUE(video.chkLowMem->isHidden());
    video.btnShowVideoClick();
    ASSERT_NE(video.memVideo, nullptr);
    EXPECT_TRUE(video.memVideo->isReadOnly());
    // With the low-memory box hidden, OK must leave the setting on as it was.
    video.accept();
    EXPECT_TRUE(KorvexOptions->LowMemDoc());
}

TEST_F(MainWindowTest, TheWindowBoundsComeBack)
{
    const QRect bounds(40, 50, 700, 500);
    {
        TfrmMain window;
        EXPECT_TRUE(window.windowState() & Qt::WindowMaximized) << "nothing stored: maximised";
        // The window starts maximised, so that state is dropped first; otherwise the close would
        // not record a normal window of 700 by 500.
        window.setWindowState(Qt::WindowNoState);
        window.setGeometry(bounds);
        window.show();
        window.timConfigTimer();
        EXPECT_TRUE(window.close());
    }
    TfrmMain again;
    EXPECT_FALSE(again.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(again.geometry().size(), bounds.size());
}

// A settings file that can not be used as it is: the start-up says so in a box, once, naming it.
TEST(MainWindow, ADamagedSettingsFileIsToldOnce)
{
    // Not a fixture test: the damaged file has to be in place before InitialiseApplication, which
    // the fixture's SetUp would already have called.
    kvtest::ScopedKorvexHome home;
    {
        QFile out(home.storeFile());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The explicit length of 16 keeps the zero byte that ends the SQLite header. The file thus
        // begins like a database, but the 8192 filler bytes after it are no valid content.
        out.write(QByteArray("SQLite format 3\0", 16) + QByteArray(8192, '\x5A'));
    }
    // Drops a store instance left by an earlier test, so that the start-up meets the file just
    // written.
    kv::RegistryStore::resetInstance();
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown.append(r.Text);
        return idOK;
    });
    InitialiseApplication({});
    ShowStartupNotices();
    // The second call must add nothing, which the count of 1 below checks.
    ShowStartupNotices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(home.storeFile())) << shown.first();
    FinaliseApplication();
    kv::FreeGateway();
    // The store is dropped while home still exists, so later tests do not inherit one tied to the
    // damaged file.
    kv::RegistryStore::resetInstance();
}

} // namespace
