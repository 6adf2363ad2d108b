// The main window as a user meets it: the browser search of a first run, the Window menu, the
// heading pop-up, the tab pop-up's Print, the conversion counts, the caret display, the help
// contents, the crash dialog's browser choice, the client background, the splash texts and the
// preview panel's first size.

#include "app/commandrouter.h"
#include "app/crashdialog.h"
#include "app/initialise.h"
#include "app/mainservices.h"
#include "app/mainvariants.h"
#include "app/mainwindow.h"
#include "app/migration.h"
#include "app/splash.h"
#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/sounds.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "platform/registry.h"
#include "syntax/syntaxdata.h"
#include "ui/docwindow/doctabs.h"
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/windowlist.h"
#include "ui/preview/browsercontrol.h"
#include "ui/preview/browserpreview.h"
#include "ui/preview/previewpanel.h"
#include "ui/widgets/statusgadget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QMenu>
#include <QPrinterInfo>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class MainWindowUser : public ::testing::Test {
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
    QString writeFile(const QString &name, const QByteArray &text)
    {
        const QString path = home.path() + u'/' + name;
        EXPECT_TRUE(kvtest::writeFile(path, text));
        return path;
    }
    // Runs `body` once the next modal loop (a dialog or a pop-up menu) has started.
    static void whenModal(std::function<void()> body)
    {
        QTimer::singleShot(0, qApp, [body = std::move(body)] {
            QTimer::singleShot(50, qApp, body);
        });
    }
    kvtest::ScopedKorvexHome home;
};

// A fresh installation lists the browsers the desktop knows; the toolbar's External Preview shows the
// page in the one found, with the document's preview file as its one argument.
TEST_F(MainWindowUser, AFirstRunFindsTheBrowsersAndExternalPreviewUsesThem)
{
    kvtest::ScopedEnv env;
    const QString apps = home.path() + u"/xdg"_s;
    const QString program = home.path() + u"/bin/fakebrowser"_s;
    ASSERT_TRUE(kvtest::writeFile(program, "#!/bin/sh\nexit 0\n", true));
    ASSERT_TRUE(kvtest::writeFile(apps + u"/applications/fakebrowser.desktop"_s,
                                  "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + program.toUtf8()
                                      + " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n"));
    env.set("XDG_DATA_HOME", apps);
    env.set("XDG_DATA_DIRS", apps);
    env.set("PATH", home.path() + u"/bin"_s);
    ASSERT_TRUE(StartupFlags.FirstInstall) << "a fresh settings folder is a first installation";

    QList<QStringList> runs;
    const kv::browser::Launcher previous =
        kv::browser::SetLauncher([&](const QString &prog, const QStringList &arguments) {
            runs << (QStringList{prog} + arguments);
            return true;
        });
    {
        TfrmMain window;
        window.show();
        // Found in the first showing, before the second start-up stage.
        EXPECT_FALSE(window.Started());
        EXPECT_EQ(kv::browser::ConfiguredBrowsers(), QStringList{program});
        QMenu *preview = window.findChild<QMenu *>(u"mnuFilePreview"_s);
        ASSERT_NE(preview, nullptr);
        QStringList items;
        for (QAction *item : preview->actions())
            items << item->text();
        EXPECT_EQ(items, QStringList{u"Fake Browser"_s});
        // The search's status text does not outlive the start-up.
        auto *status = window.findChild<QLabel *>(u"pnlStatus"_s);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text().trimmed(), u"Searching for WWW Browsers..."_s);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.Started(); }, 20000));
        EXPECT_EQ(status->text(), QString());

        const QString page = writeFile(u"page.htm"_s, "<p>x</p>\n");
        ASSERT_TRUE(window.OpenDocumentFile(page));
        ASSERT_TRUE(window.Router()->Run(u"buttPreview"_s));
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs[0].value(0), program);
        EXPECT_EQ(runs[0].size(), 2);
        EXPECT_TRUE(QFileInfo::exists(runs[0].value(1))) << runs[0].value(1).toStdString();
        EXPECT_NE(runs[0].value(1), page) << "the preview file, not the document";
        // F9 where the pane does not have the focus (a panel, a toolbar) previews the same way.
        auto *f9 = window.findChild<QShortcut *>(u"scPreviewInLastBrowser"_s);
        ASSERT_NE(f9, nullptr);
        Q_EMIT f9->activated();
        ASSERT_EQ(runs.size(), 2);
        EXPECT_EQ(runs[1], runs[0]);
        window.FileCommands()->CloseAllDocuments();
    }
    kv::browser::SetLauncher(previous);
}

// The script syntax file of the program folder is what the main window's script-syntax manager knows.
TEST_F(MainWindowUser, TheScriptSyntaxManagerTakesTheProgramFoldersScriptSyntaxFile)
{
    kv::syntax::SyntaxData own;
    own.Scripts[0].Keywords = QStringList{u"korvexonly"_s};
    ASSERT_TRUE(kvtest::writeFile(ProgramFolder() + u"Syntax/Script.bin"_s, kv::syntax::EncodeSyntaxFile(own)));
    TfrmMain window;
    IScriptSyntaxManager *scripts = window.GetScriptSyntaxManager();
    ASSERT_NE(scripts, nullptr);
    EXPECT_TRUE(scripts->IsKeyword(TScriptLanguage::JavaScript, u"korvexonly"));
    EXPECT_FALSE(scripts->IsKeyword(TScriptLanguage::JavaScript, u"function"));
}

TEST_F(MainWindowUser, TheBrowserControlVersionFollowsThePlugIn)
{
    EXPECT_EQ(GetIEVersion(), kv::preview::SystemBrowserAvailable() ? 4 : -1);
}

// Eleven documents: ten in the Window menu, once each, and More Windows opens the window list.
TEST_F(MainWindowUser, TheWindowMenuListsTenDocumentsOnceAndMoreWindowsOpensTheList)
{
    TfrmMain window;
    for (int i = 0; i < 11; ++i)
        window.FileCommands()->NewNormalDocument();
    ASSERT_EQ(window.MDI()->DocumentCount(), 11);
    QMenu *menu = window.findChild<QMenu *>(u"mnuWindow"_s);
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    int documents = 0, more = 0;
    for (QAction *item : menu->actions()) {
        if (item->objectName() == u"mnuWindowMore"_s)
            ++more;
        else if (item->text().startsWith(u'&') && item->isCheckable())
            ++documents;
    }
    EXPECT_EQ(documents, 10);
    ASSERT_EQ(more, 1);

    QString shown;
    whenModal([&] {
        if (auto *list = qobject_cast<TfrmWindowList *>(QApplication::activeModalWidget())) {
            shown = list->windowTitle();
            list->reject();
        }
    });
    window.findChild<QAction *>(u"mnuWindowMore"_s)->trigger();
    EXPECT_EQ(shown, u"Select Window"_s);
    window.FileCommands()->CloseAllDocuments();
}

// The Heading button offers Heading 1 to 6 and None; the level chosen wraps the selection.
TEST_F(MainWindowUser, TheHeadingButtonOffersTheLevelsAndWrapsTheSelection)
{
    TfrmMain window;
    window.FileCommands()->NewNormalDocument();
    TGenericTextEditor *editor = window.MDI()->ActiveEditor();
    TKVDocument *doc = window.MDI()->ActiveDocument();
    doc->SetText(u"Title"_s);
    editor->SetRange(0, 5);
    QStringList items;
    whenModal([&] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        EXPECT_EQ(popup->objectName(), u"mnuHHeading"_s);
        for (QAction *item : popup->actions())
            items << (item->isSeparator() ? u"-"_s : item->objectName() + u'=' + item->text());
        for (QAction *item : popup->actions())
            if (item->objectName() == u"Heading2"_s)
                popup->setActiveAction(item);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    ASSERT_TRUE(window.Router()->Run(u"buttHeading"_s));
    EXPECT_EQ(items, (QStringList{u"Heading1=Heading 1"_s, u"Heading2=Heading 2"_s, u"Heading3=Heading 3"_s,
                                  u"Heading4=Heading 4"_s, u"Heading5=Heading 5"_s, u"Heading6=Heading 6"_s, u"-"_s,
                                  u"HeadingNone=None"_s}));
    EXPECT_EQ(doc->GetText().toLower(), u"<h2>title</h2>"_s);
    doc->Modified = false;
    window.FileCommands()->CloseAllDocuments();
}

// "Print <name>" of the tab pop-up prints that tab's document (here: no printer, so the user hears so).
TEST_F(MainWindowUser, TheTabPopupPrintsItsDocument)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed: printing would open the print dialog";
    TfrmMain window;
    window.FileCommands()->NewNormalDocument();
    window.FileCommands()->NewNormalDocument();
    auto *tabs = window.findChild<QTabBar *>(u"tabDocuments"_s);
    auto *docTabs = window.findChild<TDocumentTabs *>();
    ASSERT_TRUE(tabs && docTabs);
    window.resize(800, 600);
    tabs->resize(600, 30);
    std::unique_ptr<QMenu> popup(docTabs->MakeTabPopup(tabs->tabRect(0).center()));
    ASSERT_NE(popup, nullptr);
    QAction *print = popup->findChild<QAction *>(u"popTabPrintFile"_s);
    ASSERT_NE(print, nullptr);
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return mrOk;
    });
    print->trigger();
    EXPECT_EQ(window.MDI()->ActiveIndex(), 0);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(u"There are currently no installed printers."_s)) << boxes[0].toStdString();
    window.FileCommands()->CloseAllDocuments();
}

// Convert Extended Characters and Replace Backslash tell how many changes they made.
TEST_F(MainWindowUser, TheConversionsTellTheirCount)
{
    TfrmMain window;
    window.FileCommands()->NewNormalDocument();
    TKVDocument *doc = window.MDI()->ActiveDocument();
    struct Case {
        const char *command;
        QString text;
        QString message;
    };
    const Case cases[] = {
        {"mnuFormatExt", u"caf\u00e9 \u00fc x"_s, u"Document Formatted: 2 changes were made."_s},
        {"mnuFormatSlash", u"<a href=\"a\\b\\c.htm\">"_s, u"Document Formatted: 2 changes were made."_s},
        {"mnuFormatSlash", u"plain"_s, u"No changes were made to the current document."_s},
    };
    for (const Case &c : cases) {
        doc->SetText(c.text);
        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            boxes << r.Text;
            return mrOk;
        });
        window.findChild<QAction *>(QString::fromLatin1(c.command))->trigger();
        EXPECT_EQ(boxes, QStringList{c.message}) << c.command << " " << c.text.toStdString();
    }
    doc->Modified = false;
    window.FileCommands()->CloseAllDocuments();
}

// The caret display shows the column, then the line.
TEST_F(MainWindowUser, TheCaretDisplayShowsColumnThenLine)
{
    TfrmMain window;
    window.FileCommands()->NewNormalDocument();
    TKVDocument *doc = window.MDI()->ActiveDocument();
    doc->SetText(u"ab\ncdefgh\n"_s);
    window.MDI()->ActiveEditor()->SetRange(8, 8); // line 2, after "cdefg"
    auto *display = window.findChild<TCoolEyes *>(u"pnlCooleyes"_s);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->ShownText(), u"6 : 2"_s);
    doc->Modified = false;
    window.FileCommands()->CloseAllDocuments();
}

// Help > Contents shows the welcome topic.
TEST_F(MainWindowUser, HelpContentsShowsTheWelcomeTopic)
{
    struct Viewer : IHelpViewer {
        void ShowContents() override { shown << u"(contents)"_s; }
        void ShowTopic(const QString &topic) override { shown << topic; }
        QStringList shown;
    } viewer;
    TfrmMain window;
    IHelpViewer *previous = HelpViewer();
    SetHelpViewer(&viewer);
    window.findChild<QAction *>(u"mnuHelpContents"_s)->trigger();
    SetHelpViewer(previous);
    EXPECT_EQ(viewer.shown, QStringList{u"Welcome To Korvex6.htm"_s});
}

// The crash dialog starts from the preview's browser choice and stores the one taken with OK.
TEST_F(MainWindowUser, TheCrashDialogShowsAndStoresTheBrowserChoice)
{
    KorvexOptions->SetLowMemDoc(false);
    SetPexorUseIE(true);
    {
        TfrmCrash dialog;
        auto *combo = dialog.findChild<QComboBox *>(u"cmbPEXOR"_s);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_TRUE(dialog.findChild<QLabel *>(u"lblCaption"_s)->text().contains(u"Qt WebEngine being used as PEXOR"_s));
        combo->setCurrentIndex(0);
        dialog.accept();
    }
    EXPECT_FALSE(PexorUseIE());
    {
        TfrmCrash dialog;
        dialog.findChild<QComboBox *>(u"cmbPEXOR"_s)->setCurrentIndex(1);
        dialog.reject();
    }
    EXPECT_FALSE(PexorUseIE()) << "Cancel keeps the choice";
}

// The document area's background follows the colour options; a text that is no colour gives the
// workspace colour.
TEST_F(MainWindowUser, TheClientBackgroundFollowsTheOptions)
{
    struct Case {
        bool useColour;
        QString colour;
        QColor expected;
    };
    const QColor workspace = QApplication::palette().color(QPalette::Dark);
    const Case cases[] = {
        {true, u"FF0000"_s, QColor(255, 0, 0)},
        {true, u"00ff80"_s, QColor(0, 255, 128)},
        {true, u"red"_s, workspace},
        {false, u"FF0000"_s, workspace},
    };
    for (const Case &c : cases) {
        KorvexOptions->SetUseBackgroundImage(false);
        KorvexOptions->SetUseBackgroundColor(c.useColour);
        KorvexOptions->SetBackgroundColor(c.colour);
        TfrmMain window;
        QWidget *area = window.findChild<QWidget *>(u"pnlDocuments"_s);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->palette().brush(QPalette::Window).color(), c.expected) << c.colour.toStdString();
        EXPECT_EQ(area->palette().brush(QPalette::Window).style(), Qt::SolidPattern);
    }
    // The picture option tiles the program's picture when the chosen file is missing.
    KorvexOptions->SetUseBackgroundImage(true);
    KorvexOptions->SetBackgroundImage(home.path() + u"/missing.png"_s);
    TfrmMain window;
    EXPECT_EQ(window.findChild<QWidget *>(u"pnlDocuments"_s)->palette().brush(QPalette::Window).style(),
              Qt::TexturePattern);
}

// The splash window tells each stage of the window's creation.
TEST_F(MainWindowUser, TheSplashTellsEachStageOfTheCreation)
{
    TfrmSplash *splash = SplashWindow();
    ASSERT_NE(splash, nullptr);
    QStringList seen;
    struct Recorder : QObject {
        QStringList *seen;
        QLabel *label;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == label && event->type() == QEvent::Paint && seen->value(seen->size() - 1) != label->text())
                *seen << label->text();
            return false;
        }
    } recorder;
    recorder.seen = &seen;
    recorder.label = splash->lblStatus;
    splash->lblStatus->installEventFilter(&recorder);
    // A later run: the toolbars are loaded with the window.
    TfrmMain window;
    splash->lblStatus->removeEventFilter(&recorder);
    for (const QString &text :
         {u"Loading Images..."_s, u"Assigning Menu Icons..."_s, u"Loading Toolbar Buttons..."_s,
          u"Loading Toolbar Menus..."_s, u"Loading Toolbars..."_s, u"Loading Element Syntax Manager..."_s,
          u"Loading HTML Navigation Control..."_s, u"Checking Directory Structure..."_s,
          u"Loading Script Syntax Manager..."_s, u"Creating Trelkit Manager..."_s, u"Assigning HelpFile..."_s,
          u"Reading Internet Link Menu Items..."_s, u"Restoring Window Position..."_s,
          u"Creating HTML Tag Color Manager..."_s, u"Loading Syntax Files..."_s})
        EXPECT_TRUE(seen.contains(text)) << text.toStdString() << " in " << seen.join(u" | ").toStdString();
}

// The Express edition, when installed, gets its shortcut among the external tools.
TEST_F(MainWindowUser, AnInstalledExpressEditionGetsItsShortcut)
{
    ASSERT_TRUE(KorvexReg->OpenKey(u"\\Software\\Tolvane\\Korvex Express\\General"_s, true));
    KorvexReg->WriteString(u"Path"_s, u"/usr/bin/true"_s);
    KorvexReg->CloseKey();
    TfrmMain window;
    EXPECT_TRUE(QFileInfo(ProgramFolder() + u"tkits/Korvex Express.desktop"_s).isFile());
}

// The preview panel comes at a third of the documents' room the first time it is shown, and back at
// the height it had when it was hidden; the main window keeps its window.
TEST_F(MainWindowUser, ThePreviewPanelShowsAtAUsefulSizeInTheSameWindow)
{
    KorvexOptions->SetLowMemDoc(false);
    TfrmMainPexor window;
    window.resize(1000, 800);
    window.show();
    // The start-up's second stage restores the panels as they were: the checks begin after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Started(); }, 10000));
    const WId id = window.winId();
    auto *dock = window.findChild<QDockWidget *>(u"dockPexor"_s);
    ASSERT_NE(dock, nullptr);
    if (dock->isVisible())
        window.Router()->Run(u"mnuViewPexor"_s);
    ASSERT_FALSE(dock->isVisible());
    const int room = window.centralWidget()->height();
    window.Router()->Run(u"mnuViewPexor"_s);
    QApplication::processEvents();
    ASSERT_TRUE(dock->isVisible());
    EXPECT_GE(dock->height(), room / 3 - 20) << "room " << room;
    EXPECT_LE(dock->height(), room / 3 + 20) << "room " << room;
    window.resizeDocks({dock}, {300}, Qt::Vertical);
    QApplication::processEvents();
    const int chosen = dock->height();
    window.Router()->Run(u"mnuViewPexor"_s);
    window.Router()->Run(u"mnuViewPexor"_s);
    QApplication::processEvents();
    EXPECT_EQ(dock->height(), chosen);
    EXPECT_EQ(window.winId(), id);
    // Its buttons show pictures, with or without an icon theme, never letters.
    auto *strip = window.findChild<QWidget *>(u"panPexorToolbar"_s);
    ASSERT_NE(strip, nullptr);
    const QList<QToolButton *> buttons = strip->findChildren<QToolButton *>();
    ASSERT_GE(buttons.size(), 9);
    for (QToolButton *button : buttons) {
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
        EXPECT_TRUE(button->text().isEmpty()) << button->objectName().toStdString();
    }
}

} // namespace

namespace {

// The partner's button sits on the Insert toolbar while a document is open and puts the partner's
// linked picture in place of the selection; without its name there is no button.
TEST_F(MainWindowUser, ThePartnerButtonInsertsThePartnersLink)
{
    const QString pool = home.path() + u"/pool"_s;
    QImage glyph(16, 16, QImage::Format_RGB32);
    glyph.fill(Qt::green);
    ASSERT_TRUE(QDir().mkpath(pool));
    ASSERT_TRUE(glyph.save(pool + u"/pButton.bmp"_s, "BMP"));
    ASSERT_TRUE(OpenProductKey(u"AutoDownloader"_s, true));
    KorvexReg->WriteString(u"pool"_s, pool);
    CloseProductKey(*KorvexReg);
    struct Case {
        QByteArray ini;
        bool button;
    };
    const Case cases[] = {
        {"[Partner]\nName=Acme\n[Details]\nURL=https://acme.example/\nImage URL=https://acme.example/b.gif\n", true},
        {"[Partner]\nName=\n", false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(kvtest::writeFile(pool + u"/Partner.ini"_s, c.ini));
        // A first run: the default toolbars are made in the second start-up stage.
        KorvexOptions->SetWelcomeMessageShown(false);
        KorvexOptions->SetShowKorvexCrashed(false);
        ScopedMessageBoxHook hook([](const MessageBoxRequest &r) {
            ADD_FAILURE() << "unexpected box: " << r.Text.toStdString();
            return mrNo;
        });
        TfrmMain window;
        window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Started(); }, 20000));
        auto *button = window.findChild<QWidget *>(u"buttPartner"_s);
        ASSERT_EQ(button != nullptr, c.button) << c.ini.constData();
        if (!button)
            continue;
        EXPECT_FALSE(button->isVisible()) << "no document";
        EXPECT_EQ(button->toolTip(), u"Insert a Link to Acme"_s);
        window.FileCommands()->NewNormalDocument();
        TKVDocument *doc = window.MDI()->ActiveDocument();
        doc->SetText(u"Visit"_s);
        window.MDI()->ActiveEditor()->SetRange(0, 5);
        window.UpdateCommandStates();
        EXPECT_TRUE(button->isVisible());
        window.buttPartnerClick();
        EXPECT_EQ(doc->GetText(),
                  u"<A HREF=\"https://acme.example/\"><IMG SRC=\"https://acme.example/b.gif\" BORDER=0></A>"_s);
        doc->Modified = false;
        window.FileCommands()->CloseAllDocuments();
    }
}

} // namespace

namespace {

// A short silent wave file: 16-bit mono at 8 kHz.
QByteArray silentWave(int frames)
{
    QByteArray data(frames * 2, '\0');
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    return "RIFF" + le32(36 + quint32(data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000)
           + le32(16000) + le16(2) + le16(16) + "data" + le32(quint32(data.size())) + data;
}

// A sink that notes the length of each sound it plays.
class LengthSink : public kv::SoundSink {
public:
    explicit LengthSink(std::shared_ptr<QList<qint64>> played) : m_played(std::move(played)) {}
    void play(const kv::SoundClip &clip, const std::atomic<bool> &) override { m_played->append(clip.frames); }

private:
    std::shared_ptr<QList<qint64>> m_played;
};

// A tab added once the window has finished starting plays "KorvexOpen" (a new and an opened
// document alike; not the tabs of the start), closing a document plays "KorvexClose".
TEST_F(MainWindowUser, OpeningAndClosingADocumentPlayTheirSounds)
{
    auto played = std::make_shared<QList<qint64>>();
    kv::setSoundSinkFactory([played] { return std::make_unique<LengthSink>(played); });
    KorvexOptions->SetSoundFX(true);
    const struct {
        const char *event;
        int frames;
    } sounds[] = {{"KorvexOpen", 80}, {"KorvexClose", 160}};
    for (const auto &s : sounds) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(u"\\"_s + SoundEventsKey() + u"\\"_s + QLatin1String(s.event) + u"\\.current"_s, true));
        reg.WriteString(QString(), writeFile(QLatin1String(s.event) + u".wav"_s, silentWave(s.frames)));
    }
    const QString page = writeFile(u"page.htm"_s, "<p>x</p>\n");
    {
        TfrmMain window;
        window.FileCommands()->NewNormalDocument();
        kv::waitForSounds();
        EXPECT_TRUE(played->isEmpty()) << "still starting";
        window.timConfigTimer();
        kv::waitForSounds();
        const qsizetype before = played->size();
        window.FileCommands()->NewNormalDocument();
        kv::waitForSounds();
        ASSERT_TRUE(window.OpenDocumentFile(page));
        kv::waitForSounds();
        window.FileCommands()->CloseAllDocuments();
        kv::waitForSounds();
        EXPECT_EQ(played->mid(before), (QList<qint64>{80, 80, 160, 160, 160}));
    }
    kv::setSoundSinkFactory({});
}

} // namespace
