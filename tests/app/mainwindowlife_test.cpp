// The main window's creation steps, its menus made from the user's data (Help links, browsers,
// recent files), its application hooks (hints, idle work, the program's own messages, Esc during a
// connection), the end of the session and the variant with the preview panel.

#include "core/previewfiles.h"
#include "../website/websitefixture.h"
#include "app/initialise.h"
#include "app/migration.h"
#include "app/mainvariants.h"
#include "app/mainwindow.h"
#include "ui/panels/resourcedocks.h"
#include "ui/preview/previewpanel.h"
#include "ui/widgets/ruler.h"
#include "ui/docwindow/mdi.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "ui/common/notices.h"
#include "ui/widgets/displaycontrols.h"
#include "ui/widgets/multiimage.h"
#include "website/project.h"
#include "ui/website/websitespanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QDockWidget>
#include <QSplitter>
#include <QToolButton>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class MainWindowLife : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        // Only the documents each test opens: no new Normal document at the start.
        KorvexOptions->SetStartWithNewDoc(false);
    }
    void TearDown() override
    {
        TfrmMain::SetCreationFaultHook(nullptr);
        kv::ui::SetBrowserLauncher(nullptr);
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    QString writeFile(const QString &name, const QByteArray &text = "<p>x</p>\n")
    {
        QFile f(home.path() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return QFileInfo(f).absoluteFilePath();
    }
    static void started(TfrmMain &window)
    {
        window.show();
        window.timConfigTimer();
    }
    static QStringList itemNames(QMenu *menu)
    {
        QStringList names;
        for (QAction *a : menu->actions())
            names << a->objectName();
        return names;
    }
    kvtest::ScopedKorvexHome home;
};

TEST_F(MainWindowLife, EachCreationStepFailsAloneAndOnlyTheElementSyntaxManagerIsFatal)
{
    const unsigned running = RegisterWindowMessage(u"WM_ISKORVEXRUNNING"_s);
    for (const QString &failing : TfrmMain::CreationSteps()) {
        int calls = 0;
        TfrmMain::SetCreationFaultHook([&](const QString &step) {
            if (step == failing) {
                ++calls;
                throw Exception(u"fault in "_s + step);
            }
        });
        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
            boxes << box.Text;
            return idOK;
        });
        TfrmMain window;
        EXPECT_TRUE(window.Created()) << failing;
        EXPECT_GE(calls, 1) << "the step ran: " << failing;
        const bool fatal = failing == u"CreateElementSyntaxManager"_s;
        EXPECT_EQ(window.CreationFailed(), fatal) << failing;
        if (fatal) {
            // Made again once after the components were registered again, then the two boxes.
            EXPECT_EQ(calls, 2);
            EXPECT_EQ(boxes, (QStringList{u"fault in CreateElementSyntaxManager"_s,
                                          u"There was a serious Application Error on startup.\r\nKorvex cannot be run at this time."_s}));
            continue;
        }
        if (failing == u"CreateScriptSyntaxManager"_s) {
            EXPECT_EQ(calls, 2);
            EXPECT_EQ(boxes, QStringList{u"fault in CreateScriptSyntaxManager"_s}) << "told, and the start goes on";
            EXPECT_EQ(window.GetScriptSyntaxManager(), nullptr);
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << failing << ": " << boxes.join(u" / "_s);
            EXPECT_NE(window.GetScriptSyntaxManager(), nullptr) << failing;
        }
        // The steps after a failed one still ran.
        const bool links = failing != u"LoadHelpLinks"_s;
        EXPECT_EQ(!window.findChild<QMenu *>(u"mnuHelpLinks"_s)->actions().isEmpty(), links) << failing;
        EXPECT_EQ(window.GetRuzodirUvarodEzi() != nullptr, failing != u"LoadSyntaxFile"_s) << failing;
        const bool answers = failing != u"HookApplicationEvents"_s && failing != u"CreateTrelkitManager"_s;
        EXPECT_EQ(SendMessage(&window, running), answers ? 1 : 0) << failing;
    }

    // A manager that fails once is made on the second try, without a box.
    int calls = 0;
    TfrmMain::SetCreationFaultHook([&](const QString &step) {
        if (step == u"CreateElementSyntaxManager"_s && calls++ == 0)
            throw Exception(u"No creator is registered for the element-syntax manager."_s);
    });
    int boxes = 0;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &) { return ++boxes, idOK; });
    TfrmMain window;
    EXPECT_FALSE(window.CreationFailed());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(boxes, 0);
}

TEST_F(MainWindowLife, TheElementSyntaxFailureNamesItsLibraryWhenItIsNotRegistered)
{
    TfrmMain::SetCreationFaultHook([&](const QString &step) {
        if (step == u"CreateElementSyntaxManager"_s)
            throw Exception(u"No creator is registered for the element-syntax manager."_s);
    });
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idOK; });
    TfrmMain window;
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith(u"Class not registered : The file \"VavazidOdivuvEzu.vov\" has not been registered correctly."_s));
    EXPECT_TRUE(window.CreationFailed());
}

TEST_F(MainWindowLife, HelpLinksAndBrowsersComeFromTheUsersFiles)
{
    // The user's own links file is read before the default one.
    QFile links(home.path() + u"/links.txt"_s);
    ASSERT_TRUE(links.open(QIODevice::WriteOnly));
    links.write("Standards\thttps://standards.example/\n-\nno tab here\n");
    links.close();
    // A "browser" that writes down what it was asked to show.
    const QString out = home.path() + u"/shown.txt"_s;
    // It writes beside the file and renames, so that the file appears whole.
    const QString browser = writeFile(u"browser.sh"_s, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + out.toUtf8()
                                                           + ".part\" && mv \"" + out.toUtf8() + ".part\" \""
                                                           + out.toUtf8() + "\"\n");
    QFile::setPermissions(browser, QFile::permissions(browser) | QFileDevice::ExeOwner);
    ASSERT_TRUE(OpenProductKey(u"Options\\Browsers"_s, true));
    KorvexReg->WriteString(u"Test Browser"_s, browser);
    CloseProductKey(*KorvexReg);

    // A later run: the browsers listed are the user's own, not those a first run finds.
    StartupFlags.FirstInstall = false;
    TfrmMain window;
    QMenu *linkMenu = window.findChild<QMenu *>(u"mnuHelpLinks"_s);
    EXPECT_EQ(itemNames(linkMenu), (QStringList{u"mnuLink0"_s, u"mnuLink1"_s, u"mnuLink2"_s}));
    QAction *first = linkMenu->actions()[0];
    EXPECT_EQ(first->text(), u"Standards"_s);
    EXPECT_EQ(first->statusTip(), u"https://standards.example/"_s);
    EXPECT_TRUE(linkMenu->actions()[1]->isSeparator());
    EXPECT_EQ(linkMenu->actions()[2]->text(), QString());
    QStringList opened;
    kv::ui::SetBrowserLauncher([&](const QString &address) { opened << address; });
    first->trigger();
    linkMenu->actions()[2]->trigger();
    EXPECT_EQ(opened, (QStringList{u"https://standards.example/"_s, u"no tab here"_s}));

    QMenu *preview = window.findChild<QMenu *>(u"mnuFilePreview"_s);
    ASSERT_EQ(preview->actions().size(), 1);
    EXPECT_EQ(preview->actions()[0]->text(), u"Test Browser"_s);
    EXPECT_EQ(window.ExternalBrowserMenu()->actions().size(), 1);
    started(window);
    const QString page = writeFile(u"page one.htm"_s);
    ASSERT_TRUE(window.OpenDocumentFile(page));
    preview->actions()[0]->trigger();
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(out) && timer.elapsed() < 10000)
        QThread::msleep(50);
    QFile shown(out);
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly)) << "the browser was not started";
    // The browser is given the preview file beside the document, written with the document's text.
    const QString previewFile = QFileInfo(page).absolutePath() + u"/dareve.htm"_s;
    EXPECT_EQ(QString::fromUtf8(shown.readAll()), previewFile) << "one argument";
    QFile written(previewFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QFile original(page);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray(kv::preview::kPreviewMark) + '\n' + original.readAll());
    window.close();
}

TEST_F(MainWindowLife, TheRecentFilesMenuFollowsTheListAndIsStoredAtClose)
{
    const QString a = writeFile(u"a.htm"_s), b = writeFile(u"b.htm"_s), c = writeFile(u"c.htm"_s);
    {
        TfrmMain window;
        started(window);
        EXPECT_FALSE(window.findChild<QAction *>(u"mnuFileMRU1"_s)->isVisible());
        for (const QString &f : {a, b, c})
            ASSERT_TRUE(window.OpenDocumentFile(f));
        EXPECT_EQ(RecentFiles().Files(), (QStringList{c, b, a}));
        EXPECT_EQ(window.findChild<QAction *>(u"mnuFileMRU1"_s)->text(), u"&1 "_s + c);
        EXPECT_EQ(window.findChild<QAction *>(u"mnuFileMRU3"_s)->text(), u"&3 "_s + a);
        EXPECT_FALSE(window.findChild<QAction *>(u"mnuFileMRU4"_s)->isVisible());
        EXPECT_TRUE(window.findChild<QAction *>(u"mnuFileMRUSep"_s)->isVisible());

        // An entry chosen from the menu moves to the front.
        window.findChild<QAction *>(u"mnuFileMRU3"_s)->trigger();
        EXPECT_EQ(RecentFiles().Files(), (QStringList{a, c, b}));
        // A file that has gone is told once and dropped.
        QFile::remove(c);
        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idOK; });
        window.findChild<QAction *>(u"mnuFileMRU2"_s)->trigger();
        EXPECT_EQ(boxes, QStringList{u"The file "_s + c + u" could not be found."_s});
        EXPECT_EQ(RecentFiles().Files(), (QStringList{a, b}));
        EXPECT_FALSE(window.findChild<QAction *>(u"mnuFileMRU3"_s)->isVisible());
        EXPECT_TRUE(window.close());
    }
    RecentFiles().Clear();
    TfrmMain again;
    EXPECT_EQ(RecentFiles().Files(), (QStringList{a, b})) << "read back at creation";
    EXPECT_EQ(again.findChild<QAction *>(u"mnuFileMRU2"_s)->text(), u"&2 "_s + b);
}

TEST_F(MainWindowLife, HintsGoToTheStatusPanelAndIdleWorkKeepsPasteInStep)
{
    TfrmMain window;
    started(window);
    QAction *open = window.findChild<QAction *>(u"mnuFileOpen"_s);
    open->showStatusText(&window);
    EXPECT_EQ(window.StatusPanel()->text(), u"Open an existing document"_s);

    ASSERT_TRUE(window.OpenDocumentFile(writeFile(u"a.htm"_s)));
    int idleRuns = 0;
    window.AddIdleHandler([&] { ++idleRuns; });
    QAction *paste = window.findChild<QAction *>(u"mnuEditPaste"_s);
    QApplication::clipboard()->setText(u"some text"_s);
    kvtest::drainEvents();
    window.AppIdle();
    EXPECT_TRUE(paste->isEnabled());
    QApplication::clipboard()->clear();
    kvtest::drainEvents();
    window.AppIdle();
    EXPECT_FALSE(paste->isEnabled()) << "the clipboard holds no text";
    EXPECT_GE(idleRuns, 2);
    const int before = idleRuns;
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GT(idleRuns, before) << "the event loop runs the idle work when it waits";
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    window.close();
}

TEST_F(MainWindowLife, EscapeStopsAPendingConnectionOnceAStroke)
{
    TfrmMain window;
    started(window);
    bool connecting = false;
    int stops = 0;
    window.SetConnectionCancelHook([&] { return connecting; }, [&] { ++stops; });
    // Where the window system delivers a key: the focus widget, else the window.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(&window);
    auto send = [&](QEvent::Type type, int key, bool repeat = false) {
        QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(target, &e);
    };
    // Nothing to stop when it went down: the release stops what began meanwhile.
    send(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(stops, 0);
    connecting = true;
    send(QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(stops, 1) << "released";
    send(QEvent::KeyPress, Qt::Key_A);
    send(QEvent::KeyRelease, Qt::Key_A);
    EXPECT_EQ(stops, 1) << "another key";
    // A press that stopped: its release, and the repeats of a held key, stop nothing more (they
    // would abort the next step of the same work).
    send(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(stops, 2) << "pressed";
    send(QEvent::KeyPress, Qt::Key_Escape, true);
    send(QEvent::KeyRelease, Qt::Key_Escape, true);
    send(QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(stops, 2) << "one stroke";
    // A shortcut took the press (the override came, the press did not): that stroke is done too.
    send(QEvent::ShortcutOverride, Qt::Key_Escape);
    send(QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(stops, 2);
    window.close();
}

TEST_F(MainWindowLife, TheRunningQueryIsAnsweredAndACloseRequestClosesAndTellsTheOtherWindows)
{
    const QString a = writeFile(u"a.htm"_s);
    QWidget other;
    other.show();
    QList<unsigned> received;
    InstallMessageHandler(&other, [&](unsigned msg, quintptr, qintptr, qintptr &) {
        received << msg;
        return true;
    });
    TfrmMain window;
    EXPECT_EQ(SendMessage(&window, RegisterWindowMessage(u"wm_iskorvexrunning"_s)), 1);
    started(window);
    ASSERT_TRUE(window.OpenDocumentFile(a));
    PostMessage(&window, WM_USER + 123);
    kvtest::drainEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(KorvexOptions->KorvexCrashed());
    EXPECT_EQ(KorvexOptions->FilestoReopen(), a + u',');
    EXPECT_EQ(received, QList<unsigned>{WM_USER + 124});
}

TEST_F(MainWindowLife, TheEndOfTheSessionRunsTheCloseRoutine)
{
    const QString a = writeFile(u"a.htm"_s), b = writeFile(u"b.htm"_s);
    TfrmMain window;
    EXPECT_FALSE(window.EndSession()) << "not before the start-up has finished";
    started(window);
    ASSERT_TRUE(window.OpenDocumentFile(a));
    ASSERT_TRUE(window.OpenDocumentFile(b));
    window.MDI()->Document(1)->AppendText(u"changed"_s);
    {
        ScopedMessageBoxHook cancel([](const MessageBoxRequest &) { return idCancel; });
        EXPECT_FALSE(window.EndSession()) << "the user keeps the session";
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.MDI()->DocumentCount(), 2);
    }
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    EXPECT_TRUE(window.EndSession());
    EXPECT_EQ(KorvexOptions->FilestoReopen(), a + u',' + b + u',');
    EXPECT_FALSE(KorvexOptions->KorvexCrashed());
    EXPECT_EQ(RecentFiles().Files(), (QStringList{b, a}));
}

// Every save question of the close comes before anything closes, each once: a Cancel at any of them
// keeps the window, the WebSite and every document as they were, and a No given before that Cancel
// is asked again at the next close. The same with a WebSite open (which closes the documents) and
// without one.
class CloseQuestions : public MainWindowLife, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseQuestions, ACancelAtAnyOfThemClosesNothing)
{
    const bool withWebSite = GetParam();
    const QString docs = home.path() + u"/docs"_s;
    QDir().mkpath(docs);
    const QString site = home.path() + u"/site.kws"_s;
    kvtest::writeSmallWebSite(site, docs);
    const QString a = writeFile(u"docs/a.htm"_s), b = writeFile(u"docs/b.htm"_s), c = writeFile(u"c.htm"_s);
    KorvexOptions->SetReopenFiles(true);
    TfrmMain window;
    if (withWebSite)
        window.SetStartup({site}, false);
    started(window);
    const auto webSiteOpen = [&] { return window.WebSites() && !window.WebSites()->FileName().isEmpty(); };
    ASSERT_EQ(webSiteOpen(), withWebSite);
    for (const QString &file : {a, b, c})
        ASSERT_TRUE(window.OpenDocumentFile(file));
    TMDI *mdi = window.MDI();
    mdi->Document(1)->AppendText(u"b"_s);
    mdi->Document(2)->AppendText(u"c"_s);
    mdi->SwitchToDocument(0);
    const QString askB = u"Save changes to b.htm?"_s, askC = u"Save changes to c.htm?"_s;

    QStringList asked;
    std::function<int(const QString &)> answer;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return answer(r.Text);
    });
    const auto nothingClosed = [&] {
        EXPECT_TRUE(window.isVisible());
        ASSERT_EQ(mdi->DocumentCount(), 3);
        EXPECT_TRUE(mdi->Document(1)->Modified);
        EXPECT_TRUE(mdi->Document(2)->Modified);
        EXPECT_EQ(webSiteOpen(), withWebSite);
    };
    const struct {
        const char *Case;
        std::function<int(const QString &)> Answer;
        QStringList Asked;
    } cancelled[] = {
        {"Cancel at the first", [](const QString &) { return int(idCancel); }, {askB}},
        {"No, then Cancel", [&](const QString &text) { return text == askB ? int(idNo) : int(idCancel); }, {askB, askC}},
        // The No of the run before counts no more.
        {"Cancel after a No before", [&](const QString &text) { return text == askB ? int(idCancel) : int(idNo); }, {askB}},
    };
    for (const auto &run : cancelled) {
        SCOPED_TRACE(run.Case);
        asked.clear();
        answer = run.Answer;
        EXPECT_FALSE(window.close());
        EXPECT_EQ(asked, run.Asked);
        nothingClosed();
    }

    asked.clear();
    answer = [](const QString &) { return int(idNo); };
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked, (QStringList{askB, askC})) << "each asked once";
    EXPECT_EQ(mdi->DocumentCount(), 0);
    EXPECT_FALSE(webSiteOpen());
    EXPECT_EQ(KorvexOptions->FilestoReopen(), a + u',' + b + u',' + c + u',');
    QFile unchanged(b);
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), "<p>x</p>\n");
}

INSTANTIATE_TEST_SUITE_P(MainWindowLife, CloseQuestions, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("WithAWebSite") : std::string("WithoutAWebSite");
                         });

// The close keeps how the panels' inner splitters stand (the tree above the list is "horizontal") and
// the height of the Local Files folder tree, for the panels that exist.
TEST_F(MainWindowLife, TheCloseKeepsThePanelSplittersAndTheFolderTreeHeight)
{
    TfrmMain window;
    window.resize(900, 700);
    started(window);
    // Each panel built by its View command unless the start built it already.
    for (const auto &[command, splitter] : {std::pair{u"mnuViewRMLocal"_s, u"ptSplitFiles"_s},
                                            std::pair{u"mnuViewRMProjects"_s, u"splitWebSiteFiles"_s}})
        if (!window.findChild<QSplitter *>(splitter))
            window.findChild<QAction *>(command)->trigger();
    auto *files = window.findChild<QSplitter *>(u"ptSplitFiles"_s);
    auto *site = window.findChild<QSplitter *>(u"splitWebSiteFiles"_s);
    ASSERT_TRUE(files && site);
    ASSERT_TRUE(KorvexOptions->ProjectHorizontalAlignment());
    // The WebSites panel's alignment command turns its splitter: the tree beside the list.
    site->setOrientation(Qt::Horizontal);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(KorvexOptions->ProjectHorizontalAlignment());
    EXPECT_TRUE(KorvexOptions->LocalHorizontalAlignment());
    TKorvexReg reg;
    ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource"_s, false));
    ASSERT_TRUE(reg.ValueExists(u"FileSplit"_s));
    EXPECT_EQ(reg.ReadInteger(u"FileSplit"_s), files->widget(0)->height());
}

// The second stage marks the run unfinished before it builds the resource panels: a start that dies
// while a panel loads is offered the safe start next time. The question still reads how the run
// before ended.
TEST_F(MainWindowLife, TheRunIsMarkedUnfinishedWhileTheResourcePanelsAreBuilt)
{
    KorvexOptions->SetKorvexLoaded(false); // the start-up before never finished
    TfrmMain window;
    bool built = false, loadedWhileBuilt = true;
    TResourceDocks *docks = TResourceDocks::of(&window);
    ASSERT_NE(docks, nullptr);
    docks->RegisterPanel({u"tpnlProbe"_s, u"Probe"_s, u"Probe"_s, true, 3, {}}, [&](TToolPanel *) {
        built = true;
        loadedWhileBuilt = KorvexOptions->KorvexLoaded();
    });
    {
        TKorvexReg reg;
        ASSERT_TRUE(OpenProductKey(reg, u"Config\\Resource\\Probe\\tpnlProbe"_s, true));
        reg.WriteString(u"Visible"_s, u"1"_s);
    }
    bool asked = false;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &request) {
        asked = asked || request.Text.startsWith(u"Korvex did not complete"_s);
        return idNo;
    });
    started(window);
    EXPECT_TRUE(built);
    EXPECT_FALSE(loadedWhileBuilt) << "the run was not marked unfinished while the panels were built";
    EXPECT_TRUE(asked) << "the safe-start question reads how the run before ended";
    EXPECT_TRUE(KorvexOptions->KorvexLoaded());
}

// A termination request during the start-up is not lost: it is carried out once the start-up ends.
TEST_F(MainWindowLife, AnEndRequestedDuringTheStartUpIsCarriedOutWhenItEnds)
{
    TfrmMain window;
    window.show();
    EXPECT_FALSE(window.RequestEnd()) << "the start-up has not finished";
    EXPECT_TRUE(window.isVisible());
    window.timConfigTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000)) << "closed once the start-up ended";
    EXPECT_FALSE(KorvexOptions->KorvexCrashed()) << "the close routine ran";
}

// A WebSite file on the command line opens as the WebSite, before the documents given with it (so
// that it closes none of them), its extension in any case as File > Open takes it; one WebSite is
// open at a time, so a second one given is reported and not opened.
TEST_F(MainWindowLife, AWebSiteFileOnTheCommandLineOpensAsTheWebSite)
{
    const QString docs = home.path() + u"/docs"_s;
    QDir().mkpath(docs);
    const QString site = home.path() + u"/SITE.KWS"_s;
    kvtest::writeSmallWebSite(site, docs);
    const QString other = home.path() + u"/other.kws"_s;
    ASSERT_TRUE(QFile::copy(site, other));
    const QString page = writeFile(u"page.htm"_s);
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return mrOk;
    });
    TfrmMain window;
    window.SetStartup({page, site, other}, false);
    started(window);
    ASSERT_NE(window.WebSites(), nullptr);
    EXPECT_EQ(window.WebSites()->FileName(), site);
    EXPECT_TRUE(window.findChild<QAction *>(u"mnuToolsUploadWebSite"_s)->isEnabled());
    auto *panel = window.findChild<kv::website::TWebSitesPanel *>();
    ASSERT_NE(panel, nullptr) << "the WebSites panel was built";
    EXPECT_TRUE(panel->isVisible());
    ASSERT_EQ(window.MDI()->DocumentCount(), 1);
    EXPECT_EQ(window.MDI()->ActiveDocument()->FileName, page);
    EXPECT_EQ(shown, QStringList{u"Only one WebSite is open at a time: "_s + other + u" was not opened."_s});
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.WebSites()->FileName().isEmpty()) << "closed at shut-down";
}

// The last session comes back after the files named on the command line are open; the last of
// those is in front all the same, as the user asked for it.
TEST_F(MainWindowLife, TheFileNamedOnTheCommandLineIsInFrontOfTheReopenedSession)
{
    const QString earlier = writeFile(u"earlier.htm"_s), named = writeFile(u"named.htm"_s);
    KorvexOptions->SetReopenFiles(true);
    KorvexOptions->SetFilestoReopen(earlier + u","_s);
    TfrmMain window;
    window.SetStartup({named}, false);
    started(window);
    ASSERT_EQ(window.MDI()->DocumentCount(), 2);
    EXPECT_EQ(window.MDI()->Document(1)->FileName, earlier);
    EXPECT_EQ(window.MDI()->ActiveDocument()->FileName, named);
    EXPECT_TRUE(window.close());
}

// The documents a WebSite closes at shut-down are recorded like the others: the next start reopens
// them together with the WebSite.
TEST_F(MainWindowLife, TheDocumentsTheWebSiteClosesAtTheCloseAreReopenedNextTime)
{
    const QString docs = home.path() + u"/docs"_s;
    QDir().mkpath(docs);
    const QString site = home.path() + u"/site.kws"_s;
    kvtest::writeSmallWebSite(site, docs);
    QFile page(docs + u"/page.htm"_s);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<p>page</p>\n");
    page.close();
    const QString other = writeFile(u"other.htm"_s);
    TfrmMain window;
    window.SetStartup({site}, false);
    started(window);
    ASSERT_NE(window.WebSites(), nullptr);
    ASSERT_TRUE(window.OpenDocumentFile(page.fileName()));
    ASSERT_TRUE(window.OpenDocumentFile(other));
    EXPECT_TRUE(window.close());
    EXPECT_EQ(KorvexOptions->FilestoReopen(), page.fileName() + u',' + other + u',');
}

TEST_F(MainWindowLife, ThePreviewVariantHasItsPanelAndItsCommands)
{
    TfrmMain plain;
    EXPECT_FALSE(plain.findChild<QAction *>(u"mnuViewPexor"_s)->isEnabled());
    TfrmMainPexor window;
    ASSERT_NE(window.pnlPexor, nullptr);
    EXPECT_TRUE(window.findChild<QAction *>(u"mnuViewPexor"_s)->isEnabled());
}

} // namespace

namespace {

// Restore Split View brings the panel back to the height the user gave it, after the preview or the
// editor was maximised.
TEST_F(MainWindowLife, RestoreBringsThePreviewBackToTheUsersSplit)
{
    TfrmMainPexor window;
    window.resize(1000, 800);
    started(window);
    TPreviewPanel *panel = window.Preview();
    panel->SetPexorPanelVisible(true);
    auto *dock = window.findChild<QDockWidget *>(u"dockPexor"_s);
    ASSERT_NE(dock, nullptr);
    kvtest::drainEvents();
    window.resizeDocks({dock}, {150}, Qt::Vertical); // the user drags the split bar
    kvtest::drainEvents();
    const int split = dock->height();
    ASSERT_LT(split, 200);
    for (const QString &maximise : {u"btnPexorMax"_s, u"btnPexorMin"_s}) {
        panel->findChild<QToolButton *>(maximise)->click();
        kvtest::drainEvents();
        EXPECT_NE(dock->height(), split) << maximise.toStdString();
        panel->findChild<QToolButton *>(u"btnPexorRestore"_s)->click();
        kvtest::drainEvents();
        EXPECT_EQ(dock->height(), split) << maximise.toStdString();
        EXPECT_EQ(panel->ViewMode(), 2);
    }
}

// The preview's rulers: the one above the page counts along it, the one at its left counts down.
TEST_F(MainWindowLife, ThePreviewRulersRunAlongTheirEdges)
{
    TfrmMainPexor window;
    auto *across = window.findChild<TTolvRuler *>(u"rulerPexorH"_s);
    auto *down = window.findChild<TTolvRuler *>(u"rulerPexorV"_s);
    ASSERT_TRUE(across && down);
    EXPECT_EQ(across->Orientation(), orHorizontal);
    EXPECT_EQ(down->Orientation(), orVertical);
    EXPECT_EQ(down->width(), 20);
}

TEST_F(MainWindowLife, ASelectedColourShowsItsSwatchUntilTheNextKeyOrClick)
{
    TfrmMain window;
    started(window);
    ASSERT_TRUE(window.OpenDocumentFile(writeFile(u"c.htm"_s, "<p style=\"color: #FF8000\">x #zzzzzz</p>\n")));
    auto *editor = window.findChild<TGenericTextEditor *>(u"txtDocument"_s);
    ASSERT_NE(editor, nullptr);
    QFrame *swatch = window.ColourSwatch();
    auto hint = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(120, 30), editor->viewport()->mapToGlobal(QPoint(120, 30)));
        QApplication::sendEvent(editor->viewport(), &help);
    };
    struct Case {
        const char *name;
        qsizetype start, length;
        bool tips, shown;
    };
    const Case cases[] = {
        {"a colour", 17, 7, true, true},
        {"colour tips off", 17, 7, false, false},
        {"not hexadecimal", 28, 7, true, false},
        {"not seven characters", 17, 6, true, false},
        {"no selection", 17, 0, true, false},
    };
    for (const Case &c : cases) {
        KorvexOptions->SetHTMLColorTips(c.tips);
        editor->SetRange(c.start, c.start + c.length);
        hint();
        EXPECT_EQ(swatch->isVisible(), c.shown) << c.name;
        if (!c.shown)
            continue;
        EXPECT_EQ(swatch->parentWidget(), editor->viewport());
        EXPECT_EQ(editor->viewport()->grab().toImage().pixelColor(110, 40), QColor(0xFF, 0x80, 0x00))
            << "painted inside its frame";
        EXPECT_EQ(swatch->geometry().right() + 1, 120) << "its right edge at the hint";
        EXPECT_EQ(swatch->y(), 30);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &key);
        EXPECT_FALSE(swatch->isVisible()) << "any key takes it away";
        EXPECT_EQ(swatch->parentWidget(), &window);
    }
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    window.close();
}

TEST_F(MainWindowLife, AnImageTagUnderThePointerShowsItsPictureUntilTheNextKey)
{
    TfrmMain window;
    started(window);
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(home.path() + u"/red.png"_s));
    writeFile(u"junk.png"_s, "not a picture at all");
    // Every point of the page lies inside an image tag.
    QByteArray page, junkPage;
    for (int i = 0; i < 40; ++i) {
        const QByteArray alt = " ALT=\"" + QByteArray(300, 'x') + "\">\n";
        page += "<IMG SRC=\"red.png\"" + alt;
        junkPage += "<IMG SRC=\"junk.png\"" + alt;
    }
    ASSERT_TRUE(window.OpenDocumentFile(writeFile(u"pictures.htm"_s, page)));
    auto *editor = window.findChild<TGenericTextEditor *>(u"txtDocument"_s);
    ASSERT_NE(editor, nullptr);
    auto hint = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(120, 30), editor->viewport()->mapToGlobal(QPoint(120, 30)));
        QApplication::sendEvent(editor->viewport(), &help);
    };
    int boxes = 0;
    ScopedMessageBoxHook count([&](const MessageBoxRequest &) { ++boxes; return idNo; });

    KorvexOptions->SetHTMLImageTips(false);
    hint();
    EXPECT_EQ(window.PicturePreview(), nullptr) << "image tips off";

    KorvexOptions->SetHTMLImageTips(true);
    hint();
    TfrmTooltip *preview = window.PicturePreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    TPMultiImage *control = preview->pmimgPreview;
    EXPECT_EQ(control->Picture().size(), QSize(65, 65));
    EXPECT_EQ(control->Picture().pixelColor(32, 32), QColor(255, 0, 0)) << "drawn through the image control";
    EXPECT_EQ(preview->size(), control->size());
    hint();
    EXPECT_EQ(window.PicturePreview(), preview) << "one preview while it shows";
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &key);
    EXPECT_EQ(window.PicturePreview(), nullptr) << "any key takes it away";

    ASSERT_TRUE(window.OpenDocumentFile(writeFile(u"junk.htm"_s, junkPage)));
    editor = window.MDI()->ActiveEditor();
    hint();
    EXPECT_EQ(window.PicturePreview(), nullptr) << "a file that is no picture shows nothing";
    EXPECT_EQ(boxes, 0) << "and no box";
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    window.close();
}

} // namespace
