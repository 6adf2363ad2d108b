#include "app/maintoolbars.h"
#include "app/mainwindow.h"

#include "app/commandline.h"
#include "app/commandrouter.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/docwindowarea.h"
#include "ui/filepanels/filepanelsarea.h"
#include "ui/filepanels/trelkitz.h"
#include "ui/imaging/imagingarea.h"
#include "ui/navigation/navigationarea.h"
#include "ui/panels/panelsarea.h"
#include "ui/styles/formatfont.h"
#include "ui/styles/stylesarea.h"
#include "ui/propertysheet/propertysheetarea.h"
#include "ui/propertysheet/propertysheetform.h"
#include "ui/preferences/preferencesarea.h"
#include "ui/tagdialogs/tagdialogsarea.h"
#include "ui/website/websitearea.h"
#include "ui/textpanels/textpanelsarea.h"
#include "app/toolbarmanager.h"
#include "app/crashdialog.h"
#include "ui/docwindow/editingcommands.h"
#include "ui/docwindow/filecommands.h"
#include "app/initialise.h"
#include "app/mainservices.h"
#include "ui/panels/resourcedocks.h"
#include "ui/docwindow/docpanes.h"
#include "ui/preview/browsercontrol.h"
#include "ui/preview/browserpreview.h"
#include "core/fileutils.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/documentprint.h"
#include "ui/docwindow/mdi.h"
#include "spelling/proofingengines.h"
#include "ui/docwindow/proofing.h"
#include "app/migration.h"
#include "app/splash.h"
#include "ui/docwindow/windowlist.h"
#include "components/languagecomponents.h"
#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "core/sounds.h"
#include "documents/kvdocument.h"
#include "editing/edittarget.h"
#include "editing/tagcommands.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/programfolder.h"
#include "platform/registrystore.h"
#include "platform/termination.h"
#include "shell/shellutils.h"
#include "ui/common/interfacehelpers.h"
#include "ui/common/notices.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/widgets/displaycontrols.h"
#include "ui/widgets/statusgadget.h"
#include "website/project.h"

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QHelpEvent>
#include <QFile>
#include <QShortcut>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// How long after the start-up's second stage the work that loads the OpenGL driver waits: the
// windows the start-up showed are drawn first.
constexpr int kBrowserProbeDelayMs = 250;

// Runs a start-up or shut-down step whose failure must not stop the ones after it.
template <typename F>
void guarded(const char *step, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        qWarning("%s: %s", step, e.what());
    }
}

std::function<void(const QString &)> &creationFaultHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

const QString kSafeStartQuestion =
    u"Korvex did not complete it's start up procedure last time it was run.  This may be because of the "
    "document(s) it was trying to load. If you would like, Korvex can change the following program options "
    "to help start the program normally : \r\n\r\n\t - Turn \"[Edit][Preferences][Open new document on "
    "startup]\" OFF \r\n\t - Turn \"[Edit][Preferences][Restore last session on startup]\" OFF \r\n\t - Close "
    "any Website that may be opened. \r\n\r\nDo you want these changes to be made?"_s;

const QString kSeriousError = u"There was a serious Application Error on startup.\r\nKorvex cannot be run at this time."_s;

const QString kReinstall = u" Please reinstall Korvex. If the problem remains, the support page "
                           "https://korvex.example/support has the latest advice."_s;

// The property that marks a menu item made from the user's data (recent files, links, browsers)
// rather than from the command table.
const char *const kDynamicItem = "kvDynamicItem";

} // namespace

void TfrmMain::SetCreationFaultHook(std::function<void(const QString &)> hook)
{
    creationFaultHook() = std::move(hook);
}

QStringList TfrmMain::CreationSteps()
{
    return {u"HookApplicationEvents"_s, u"WriteVersionInfo"_s,      u"CreateElementSyntaxManager"_s,
            u"CheckDirectoryStructure"_s, u"CreateScriptSyntaxManager"_s, u"CreateTrelkitManager"_s,
            u"LoadHelpLinks"_s,          u"RestoreWindowPosition"_s, u"LoadRecentFiles"_s,
            u"LoadSyntaxFile"_s};
}

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(u"frmMain"_s);
    setWindowTitle(u" Korvex Professional 6"_s);
    // Help pages and links open in the browser used last or the configured ones.
    SetExternalBrowserOpener(&ShowInConfiguredBrowser);
    menuBar()->setObjectName(u"mnuMain"_s);
    ShowSplashStatus(u"Loading Images..."_s);
    ShowSplashStatus(u"Assigning Menu Icons..."_s);
    kv::ui::buildMenus(menuBar(), this);
    setStatusBar(new TFriendlyStatusBar(this));
    statusBar()->setObjectName(u"stbMain"_s);
    m_pnlStatus = new QLabel(statusBar());
    m_pnlStatus->setObjectName(u"pnlStatus"_s);
    statusBar()->addWidget(m_pnlStatus, 1);
    // The status-bar gadget: the caret position, or the display the user chose from its menu.
    m_pnlCooleyes = new TCoolEyes(statusBar());
    m_pnlCooleyes->setObjectName(u"pnlCooleyes"_s);
    m_pnlCooleyes->setMinimumWidth(80);
    statusBar()->addPermanentWidget(m_pnlCooleyes);

    auto *area = new QWidget(this);
    area->setObjectName(u"pnlDocuments"_s);
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(area);
    m_tabs->setObjectName(u"tabDocuments"_s);
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    m_panes = new TDocPanes(area);
    m_editor = m_panes->txtDocument;
    layout->addWidget(m_tabs);
    layout->addWidget(m_panes, 1);
    // Behind the documents, and alone while there are none: the client background of the options.
    area->setAutoFillBackground(true);
    m_documentArea = area;
    // Undo, Cut, Copy, Paste and Select All by key are the document's while the keyboard is in it;
    // in a panel's list or field they are that widget's own.
    kv::ui::bindEditingKeys(this, area);
    LoadMDIBackground();
    // The tile is the area's own: the tabs keep the ordinary look.
    QPalette tabPalette = m_tabs->palette();
    const QPalette plain = QApplication::palette();
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        tabPalette.setColor(role, plain.color(role));
    m_tabs->setPalette(tabPalette);
    m_tabs->setAutoFillBackground(true);
    setCentralWidget(kv::app::buildMainDocks(this, TResourceDocks::Build(this, area)));
    m_mdi = new TMDI(m_tabs, m_editor, this);
    m_mdi->SetSecondPane(m_panes->txtDocument2);
    connect(m_mdi, &TMDI::DocumentsChanged, this, &TfrmMain::UpdateCommandStates);
    m_docWindow = new TfrmDoc(m_mdi, this, this);
    m_panes->Attach(m_mdi);
    m_panes->SetCloseCommand([this] { mnuFileCloseClick(); });
    m_docWindow->SetGutterMenu([panes = m_panes](const QPoint &at) { panes->ShowGutterMenu(at); });
    m_panes->SetTagHighlightingCommand([this](bool on) { SetTagHighlighting(on); });
    // Every command has one handler: a "<name>Click" slot of this window or the route an area gives.
    m_router = new TCommandRouter(this, m_mdi, m_editor, this);
    connect(m_router, &TCommandRouter::MoreWindowsRequested, this, &TfrmMain::ShowWindowList);
    m_areaSetup.Window = this;
    m_areaSetup.Commands = m_router;
    m_areaSetup.Panels = TResourceDocks::of(this);
    m_areaSetup.OptionPages = &m_optionPages;
    m_areaSetup.SplashStatus = [](const QString &text) { ShowSplashStatus(text); };
    {
        const kv::docwindow::TDocWindowArea docArea =
            kv::docwindow::SetupArea(m_areaSetup, {m_mdi, m_docWindow, m_editor, m_tabs});
        m_files = docArea.Files;
        m_proofing = docArea.Proofing;
        connect(docArea.Editing, &TEditingCommands::CommandDone, this, &TfrmMain::UpdateCommandStates);
        kv::imaging::SetupArea(m_areaSetup, {m_mdi, m_docWindow, docArea.Editing});
        kv::navigation::SetupArea(m_areaSetup, {m_mdi, m_docWindow, docArea.Editing});
    }
    kv::preferences::SetupArea(m_areaSetup, {m_mdi, m_docWindow, [this](bool ok) {
                                                 LoadMDIBackground();
                                                 if (ok)
                                                     BuildBrowserMenus();
                                             }});
    {
        const kv::tagdialogs::TTagDialogsArea tagArea = kv::tagdialogs::SetupArea(m_areaSetup, m_mdi, m_docWindow);
        m_chooseSiteBodyTag = tagArea.ChooseSiteBodyTag;
        m_chooseSiteHeadBuilder = tagArea.ChooseSiteHeadBuilder;
    }
    kv::styles::SetupArea(m_areaSetup, m_mdi);
    m_webSiteCommands = kv::website::SetupArea(m_areaSetup, {[this] { return CreateWebSitesModel(); }, m_files, m_mdi, m_docWindow}).Commands;
    ConnectPublishing();
    for (TGenericTextEditor *pane : {m_panes->txtDocument, m_panes->txtDocument2}) {
        m_docWindow->AddEditorPane(pane);
        pane->OnSelectionChange = [this, pane](qsizetype, qsizetype caret) {
            if (pane == m_mdi->ActiveEditor())
                m_docWindow->DocumentSelectionChange(caret);
            if (pane == m_mdi->ActiveEditor())
                m_proofing->SelectionChanged();
        };
    }
    connect(m_docWindow, &TfrmDoc::SelectionRested, this, &TfrmMain::UpdateCommandStates);
    // F9 in a pane, and a save with "Refresh external Browser Preview on save", preview in the
    // browser used last (else the first configured one). Without any browser they do nothing: no
    // question after every save.
    const auto previewInLastBrowser = [this] {
        TKVDocument *doc = m_mdi->ActiveDocument();
        if (!doc)
            return;
        QString browser = KorvexOptions ? KorvexOptions->LastBrowserUsed().trimmed() : QString();
        if (browser.isEmpty() || !QFileInfo::exists(browser))
            browser = kv::browser::ConfiguredBrowsers().value(0);
        if (!browser.isEmpty())
            PreviewInBrowser(browser, doc->FileName);
    };
    m_docWindow->SetPreviewCommand([previewInLastBrowser](Qt::KeyboardModifiers) { previewInLastBrowser(); });
    // The same anywhere else in the plain main window (a panel, a toolbar); the pane keeps its own
    // F9, and the preview variants give F9 to their preview panel.
    auto *f9 = new QShortcut(QKeySequence(Qt::Key_F9), this, nullptr, nullptr, Qt::WindowShortcut);
    f9->setObjectName(u"scPreviewInLastBrowser"_s);
    connect(f9, &QShortcut::activated, this, [this, previewInLastBrowser] {
        if (!PreviewVariant())
            previewInLastBrowser();
    });
    kv::panels::SetupArea(m_areaSetup, {[this](const QString &file) { return OpenDocumentFile(file); },
                                        [this](const QString &local, const QString &remote, const FTP_SITE_INFO &site) {
                                            m_docWindow->OpenRemoteFile(local, remote, site);
                                        },
                                        [this] { return m_mdi->DocumentCount() > 0; },
                                        [this] { m_mdi->ActiveEditor()->setFocus(); },
                                        [this](std::function<bool()> busy, std::function<void()> stop) {
                                            SetConnectionCancelHook(std::move(busy), std::move(stop));
                                        },
                                        [this] { return m_mdi->ActiveDocument() ? m_mdi->ActiveDocument()->FileName : QString(); }});
    {
        kv::textpanels::TTextPanelsParts text;
        text.Mdi = m_mdi;
        text.Panes = m_panes;
        text.RunMacro = [this](const QString &name) { m_proofing->RunMacro(name); };
        text.SetDocumentDrop = [this](const QString &format, kv::textpanels::TTextPanelsParts::TDocumentDrop drop) {
            m_proofing->SetPanelDrop(format, std::move(drop));
        };
        text.FocusDocument = [this] {
            if (m_mdi->ActiveDocument())
                m_mdi->ActiveEditor()->setFocus();
        };
        text.RebuildToolbars = [this] {
            if (auto *manager = kv::app::TToolbarManager::of(this)) {
                manager->SaveToolbarLayout();
                manager->DestroyToolbars();
                manager->LoadToolbarLayout();
                UpdateCommandStates();
            }
        };
        m_textPanels = kv::textpanels::SetupArea(m_areaSetup, text, m_docWindow).Panels;
        if (auto *manager = kv::app::TToolbarManager::of(this)) {
            manager->OnTagButton = [panels = m_textPanels](const QString &tag) { panels->RunToolbarTag(tag); };
            manager->OnMacroButton = [panels = m_textPanels](const QString &macro) { panels->RunToolbarMacro(macro); };
        }
    }
    m_trelkitz = kv::filepanels::SetupArea(m_areaSetup, {m_mdi, [this](const QString &file) { return OpenDocumentFile(file); },
                                                         [this] { return CanViewBookmarkPage(); },
                                                         [this](const QString &address) { ViewBookmarkPage(address); }, m_docWindow})
                     .Trelkitz;
    {
        const kv::propertysheet::TPropertySheetArea sheet = kv::propertysheet::SetupArea(m_areaSetup, {m_mdi, m_docWindow});
        m_helpSplitting = [form = sheet.Form](bool on) {
            if (TfrmPropertySheet *sheetForm = form ? form() : nullptr)
                sheetForm->SetHelpSplitting(on);
        };
    }
    // Ctrl+Tab and Ctrl+Shift+Tab step through the document tabs, wrapping around.
    for (const bool forward : {true, false}) {
        auto *cycle = new QShortcut(area);
        cycle->setContext(Qt::WidgetWithChildrenShortcut);
        // Shift+Tab reaches the shortcuts as Tab with Shift on some platforms and as Backtab on others.
        if (forward)
            cycle->setKey(QKeySequence(Qt::CTRL | Qt::Key_Tab));
        else
            cycle->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
        cycle->setObjectName(forward ? u"scNextDocument"_s : u"scPreviousDocument"_s);
        connect(cycle, &QShortcut::activated, this, [this, forward] { m_mdi->CycleDocumentTab(forward); });
    }
    connect(m_docWindow, &TfrmDoc::FileNamed, this, [this](const QString &name) {
        AddRecentFile(name);
        RefreshRecentFilesMenu();
    });

    // The stored toolbars take the controls the areas made (the first run builds its toolbars later).
    kv::app::loadMainToolbars(this);

    m_timConfig = new QTimer(this);
    m_timConfig->setObjectName(u"timConfig"_s);
    m_timConfig->setSingleShot(true);
    // The second stage follows the first showing as soon as the event loop runs: the window is on
    // the screen, and what it does not need to appear comes after it.
    m_timConfig->setInterval(0);
    connect(m_timConfig, &QTimer::timeout, this, &TfrmMain::timConfigTimer);

    // The recent files sit above Exit, after a line of their own.
    if (QAction *exit = findChild<QAction *>(u"mnuFileExit"_s)) {
        QMenu *file = findChild<QMenu *>(u"mnuFile"_s);
        for (int i = 0; file && i < TRecentFiles::MaxFiles; ++i) {
            auto *item = new QAction(this);
            item->setObjectName(u"mnuFileMRU"_s + QString::number(i + 1));
            item->setProperty(kDynamicItem, true);
            item->setData(i);
            item->setVisible(false);
            connect(item, &QAction::triggered, this, [this, i] { OpenRecentFile(i); });
            file->insertAction(exit, item);
            m_mruItems.append(item);
        }
        if (file) {
            m_mruSeparator = file->insertSeparator(exit);
            m_mruSeparator->setObjectName(u"mnuFileMRUSep"_s);
            m_mruSeparator->setProperty(kDynamicItem, true);
            m_mruSeparator->setVisible(false);
        }
    }
    m_paste = findChild<QAction *>(u"mnuEditPaste"_s);
    m_swatch = new QFrame(this);
    m_swatch->setObjectName(u"pnlColourSwatch"_s);
    m_swatch->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    m_swatch->setAutoFillBackground(true);
    m_swatch->resize(20, 20);
    m_swatch->hide();
    m_popBrowsers = new QMenu(this);
    m_popBrowsers->setObjectName(u"popBrowsers"_s);
    // While no browser is listed, File > Preview is an item of its own that asks for one.
    if (QMenu *preview = findChild<QMenu *>(u"mnuFilePreview"_s); preview && findChild<QMenu *>(u"mnuFile"_s)) {
        m_previewItem = new QAction(preview->title(), this);
        m_previewItem->setObjectName(u"mnuFilePreviewNone"_s);
        m_previewItem->setIcon(preview->menuAction()->icon());
        m_previewItem->setStatusTip(u"Preview the active document in an external browser"_s);
        m_previewItem->setProperty("kvEnable", static_cast<int>(TCommandEnable::Document));
        m_previewItem->setProperty(kDynamicItem, true); // the submenu's stand-in, as its browsers are
        findChild<QMenu *>(u"mnuFile"_s)->insertAction(preview->menuAction(), m_previewItem);
        connect(m_previewItem, &QAction::triggered, this, &TfrmMain::mnuFilePreviewClick);
        ShowPreviewSubmenu();
    }

    resize(1024, 700);
    FormCreate();
    SetApplicationHost(this);
    SetPartnerHost(this);
    kv::InstallBrowseDialog();
    LoadHtmlHelp();
    PlayEventSound(u"KorvexStartup"_s);
}

void TfrmMain::SaveToolbarLayout() { kv::app::saveMainToolbars(this); }

void TfrmMain::SetHelpSplitting(bool on)
{
    if (m_helpSplitting)
        m_helpSplitting(on);
}

void TfrmMain::LoadMDIBackground()
{
    QPalette palette = m_documentArea->palette();
    const QBrush workspace = QApplication::palette().brush(QPalette::Dark);
    QBrush brush = workspace;
    if (KorvexOptions && KorvexOptions->UseBackgroundImage()) {
        // The picture the user chose, else the program's own; tiled from the top left corner.
        QPixmap tile;
        if (const QString file = KorvexOptions->BackgroundImage(); !file.isEmpty() && QFileInfo(file).isFile())
            tile.load(file);
        if (tile.isNull())
            tile.load(kv::programFile(u"pictures/mainbackground.png"_s));
        if (!tile.isNull())
            brush = QBrush(tile);
    } else if (KorvexOptions && KorvexOptions->UseBackgroundColor()) {
        // Six hexadecimal digits, red first; a text that is no colour leaves the workspace colour.
        const QString text = KorvexOptions->BackgroundColor().trimmed();
        bool ok = false;
        const uint rgb = text.toUInt(&ok, 16);
        if (ok && text.size() == 6)
            brush = QBrush(QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)));
    }
    palette.setBrush(QPalette::Window, brush);
    m_documentArea->setPalette(palette);
    m_documentArea->update();
}

TfrmMain::~TfrmMain()
{
    SetApplicationHost(nullptr);
    SetPartnerHost(nullptr);
    UnloadHtmlHelp();
    PlayEventSound(u"KorvexShutdown"_s); // played to its end
    kv::stopSounds();
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        disconnect(dispatcher, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    // The WebSite model asks the document manager for its documents: it goes first.
    delete m_webSites;
    m_webSites = nullptr;
    // The documents go before the editor pane that shows them, and before the managers they use.
    m_panes->txtDocument->OnSelectionChange = nullptr;
    m_panes->txtDocument2->OnSelectionChange = nullptr;
    delete m_docWindow;
    m_docWindow = nullptr;
    // The spelling and completion helper watches the editor panes and asks the document manager for
    // the active one: it goes before the manager, taking its watch off the panes that are still there.
    delete m_proofing;
    m_proofing = nullptr;
    delete m_mdi;
    m_mdi = nullptr;
    if (&kv::LanguageHost() == this)
        kv::SetLanguageHost(nullptr);
}

// --- creation -------------------------------------------------------------------------------------

template <typename F>
bool TfrmMain::CreationStep(const char *name, F &&body)
{
    try {
        if (const auto &hook = creationFaultHook())
            hook(QString::fromLatin1(name));
        body();
        return true;
    } catch (const std::exception &e) {
        qWarning("%s: %s", name, e.what());
        return false;
    }
}

void TfrmMain::FormCreate()
{
    CreationStep("HookApplicationEvents", [&] { HookApplicationEvents(); });
    THourGlass hourGlass;
    CreationStep("WriteVersionInfo", [&] {
        if (KorvexReg && KorvexOptions)
            StartupFlags.InstallerFirstRun =
                WriteVersionInfo(*KorvexReg, ProgramFolder(), KorvexOptions->Version, KorvexOptions->Revision);
    });
    // Without the element-syntax manager the program can not run.
    if (!CreateSyntaxManager(true, false)) {
        m_created = true;
        m_creationFailed = true;
        hide();
        MessageDlg(kSeriousError, mtError, mbOK);
        return;
    }
    kv::SetLanguageHost(this);
    SetTagHighlighting(KorvexOptions && KorvexOptions->HTMLTagColor());
    // The navigation view takes the element-syntax manager when its panel is built.
    ShowSplashStatus(u"Loading HTML Navigation Control..."_s);
    ShowSplashStatus(u"Checking Directory Structure..."_s);
    CreationStep("CheckDirectoryStructure", [&] {
        for (const QString &folder : {u"SyntaxColoring"_s, u"Partner Applications"_s})
            QDir().mkpath(ProgramFolder() + folder);
    });
    // Told to the user and passed over when it fails.
    CreateSyntaxManager(false, false);
    CreationStep("CreateTrelkitManager", [&] { CreateTrelkitManager(); });
    ShowSplashStatus(u"Assigning HelpFile..."_s);
    ShowSplashStatus(u"Reading Internet Link Menu Items..."_s);
    CreationStep("LoadHelpLinks", [&] {
        QFile links(kv::programFile(u"links.txt"_s));
        LoadHelpLinks(links.open(QIODevice::ReadOnly) ? QString::fromUtf8(links.readAll()) : QString());
    });
    ShowSplashStatus(u"Restoring Window Position..."_s);
    CreationStep("RestoreWindowPosition", [&] {
        BuildBrowserMenus();
        RestoreWindowPosition();
    });
    // The sibling Express edition, when installed, is one of the external tools.
    guarded("Express shortcut", [&] {
        if (const QString express = GetExpressEditionPath(); !express.isEmpty())
            CreateShortcutFile(ProgramFolder() + u"tkits/Korvex Express.desktop"_s, express);
    });
    CreationStep("LoadRecentFiles", [&] {
        if (KorvexReg)
            RecentFiles().Load(*KorvexReg);
        RefreshRecentFilesMenu();
    });
    CreationStep("LoadSyntaxFile", [&] { LoadSyntaxFile(); });
    // The syntax managers exist now: they take the filters of the options.
    guarded("Syntax filters", [&] {
        if (m_panes)
            m_panes->ApplySyntaxFilters();
    });
    // The gadget keeps the display the user chose beside the general options.
    guarded("Status-bar gadget", [&] {
        m_pnlCooleyes->SetRegistryKey(u"\\SOFTWARE\\Tolvane\\"_s + ProductKeyName() + u"\\Options\\General"_s);
        m_pnlCooleyes->Loaded();
    });
    UpdateCommandStates();
    m_created = true;
}

void TfrmMain::HookApplicationEvents()
{
    qApp->installEventFilter(this);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TfrmMain::AppIdle);
    auto clipboardChanged = [this] {
        const QMimeData *clip = QApplication::clipboard()->mimeData();
        m_clipboardHasText = clip && clip->hasText();
    };
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, clipboardChanged);
    clipboardChanged();
    InstallMessageHandler(this, [this](unsigned msg, quintptr, qintptr, qintptr &result) {
        if (msg == WM_KORVEX_CLOSE) {
            // After the sender has its answer.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            result = 0;
            return true;
        }
        if (m_isRunningMessage && msg == m_isRunningMessage) {
            result = 1;
            return true;
        }
        return false;
    });
}

// Makes the element-syntax manager with the tag-colour manager, or the script-syntax manager. A
// manager that can not be made is registered again and made once more; when that fails too the user
// is told. False when the manager does not exist afterwards.
bool TfrmMain::CreateSyntaxManager(bool elementSyntax, bool retried)
{
    const char *step = elementSyntax ? "CreateElementSyntaxManager" : "CreateScriptSyntaxManager";
    const QString library = elementSyntax ? u"VavazidOdivuvEzu.vov"_s : u"RuriroDezodoZur.avu"_s;
    const QString loading = elementSyntax ? u"Loading Element Syntax Manager..."_s : u"Loading Script Syntax Manager..."_s;
    ShowSplashStatus(loading);
    statusBar()->showMessage(loading);
    try {
        if (const auto &hook = creationFaultHook())
            hook(QString::fromLatin1(step));
        if (elementSyntax) {
            m_elementSyntax = CoElementSyntaxManager();
            m_tagColours = CoTagColourManager();
        } else {
            m_scriptSyntax = CoScriptSyntaxManager();
            LoadScriptSyntaxFile();
        }
        statusBar()->clearMessage();
        return true;
    } catch (const std::exception &e) {
        if (!retried) {
            kv::RegisterLanguageComponents();
            const bool made = CreateSyntaxManager(elementSyntax, true);
            ProcessMessages();
            return made;
        }
        statusBar()->clearMessage();
        const QString message = QString::fromUtf8(e.what());
        MessageDlg(message.startsWith(u"No creator is registered"_s)
                       ? u"Class not registered : The file \""_s + library + u"\" has not been registered correctly."_s
                             + kReinstall
                       : message,
                   mtError, mbOK);
        return false;
    }
}

// The script syntax file, when the program folder has one, replaces the script knowledge the
// manager was made with. A file that can not be read leaves the manager as it was.
void TfrmMain::LoadScriptSyntaxFile()
{
    const QString file = kv::programFile(u"Syntax/Script.bin"_s);
    if (!m_scriptSyntax || !QFileInfo::exists(file))
        return;
    try {
        m_scriptSyntax->Load(file);
    } catch (const std::exception &) {
    }
}

void TfrmMain::SetTagHighlighting(bool on)
{
    if (!m_tagColours)
        return;
    try {
        if (!on)
            m_tagColours->Clear();
        else if (const QString file = kv::programFile(u"SyntaxColoring/tags.col"_s); QFileInfo::exists(file))
            m_tagColours->Load(file);
    } catch (const std::exception &) {
        // A tag-colour file that can not be read leaves the colours as they were.
    }
}

void TfrmMain::SetAddOnHost(IAutomationHost *host)
{
    if (m_trelkitz)
        m_trelkitz->AutomationHost = host;
}

void TfrmMain::CreateTrelkitManager()
{
    guarded("Tools folder", [&] { QDir().mkpath(ProgramFolder() + u"tkits"_s); });
    guarded("Running message", [&] { m_isRunningMessage = RegisterWindowMessage(u"WM_ISKORVEXRUNNING"_s); });
    ShowSplashStatus(u"Creating Trelkit Manager..."_s);
    // The external-tools manager was made with the file panels and took the ninth menu.
    if (KorvexReg && OpenProductKey(u"Options\\Directories"_s, true)) {
        KorvexReg->WriteString(u"HelpDir"_s, ProgramFolder());
        CloseProductKey(*KorvexReg);
    }
}

void TfrmMain::LoadSyntaxFile()
{
    ShowSplashStatus(u"Creating HTML Tag Color Manager..."_s);
    statusBar()->showMessage(u"Creating HTML Tag Color Manager..."_s);
    ShowSplashStatus(u"Loading Syntax Files..."_s);
    if (m_elementSyntax && !m_elementSyntax->IsLoaded())
        m_elementSyntax->Load(kv::programFile(u"Syntax/Syntax.bin"_s));
    statusBar()->clearMessage();
}

IElementSyntaxManager *TfrmMain::GetRuzodirUvarodEzi()
{
    // A manager whose syntax file did not load is no use to a document: it loads the file itself.
    return m_elementSyntax && m_elementSyntax->IsLoaded() ? m_elementSyntax.get() : nullptr;
}

void TfrmMain::SetRuzodirUvarodEzi(std::unique_ptr<IElementSyntaxManager> manager)
{
    m_elementSyntax = std::move(manager);
}

void TfrmMain::LoadHelpLinks(const QString &text)
{
    QMenu *links = findChild<QMenu *>(u"mnuHelpLinks"_s);
    if (!links)
        return;
    links->clear();
    const QList<THelpLink> items = ParseHelpLinks(text);
    for (int i = 0; i < items.size(); ++i) {
        const THelpLink &link = items[i];
        QAction *item = link.Separator ? links->addSeparator() : links->addAction(link.Caption);
        item->setObjectName(u"mnuLink"_s + QString::number(i));
        item->setProperty(kDynamicItem, true);
        if (link.Separator)
            continue;
        item->setStatusTip(link.Hint);
        item->setToolTip(link.Hint);
        const QString address = link.Hint;
        connect(item, &QAction::triggered, this, [address] { kv::ui::OpenInBrowser(address); });
    }
}

void TfrmMain::BuildBrowserMenus()
{
    QMenu *preview = findChild<QMenu *>(u"mnuFilePreview"_s);
    const auto showSubmenu = qScopeGuard([this] { ShowPreviewSubmenu(); });
    if (!KorvexReg || !OpenProductKey(u"Options\\Browsers"_s, false))
        return;
    QStringList names;
    KorvexReg->GetValueNames(names);
    CloseProductKey(*KorvexReg);
    m_popBrowsers->clear();
    if (preview)
        preview->clear();
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names[i];
        auto run = [this, name] {
            QString browser;
            if (KorvexReg && OpenProductKey(u"Options\\Browsers"_s, false)) {
                browser = ReadSettingString(name);
                CloseProductKey(*KorvexReg);
            }
            if (TKVDocument *doc = m_mdi->ActiveDocument(); doc && browser != KeyNotExist())
                PreviewInBrowser(browser, doc->FileName);
        };
        for (QMenu *menu : {m_popBrowsers, preview}) {
            if (!menu)
                continue;
            QAction *item = menu->addAction(name, this, run);
            item->setObjectName((menu == preview ? u"mnuPreviewBrowser"_s : u"popBrowser"_s) + QString::number(i));
            item->setProperty(kDynamicItem, true);
        }
    }
}

void TfrmMain::ShowPreviewSubmenu()
{
    QMenu *preview = findChild<QMenu *>(u"mnuFilePreview"_s);
    if (!preview || !m_previewItem)
        return;
    const bool listed = !preview->actions().isEmpty();
    preview->menuAction()->setVisible(listed);
    m_previewItem->setVisible(!listed);
}

void TfrmMain::mnuFilePreviewClick()
{
    QMenu *preview = findChild<QMenu *>(u"mnuFilePreview"_s);
    if (m_mdi->DocumentCount() == 0 || (preview && !preview->actions().isEmpty()))
        return;
    kv::browser::AskToSelectBrowser();
}

void TfrmMain::PreviewInBrowser(const QString &browser, const QString &fileName)
{
    // The document's current text goes to its preview file first; the browser gets that file (or
    // its server address) as its one argument.
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return;
    const QString previewFile = fileName.isEmpty() ? GetPreviewTempFile() : m_docWindow->PreviewFileName();
    QString target = previewFile;
    if (!fileName.isEmpty() && KorvexOptions) {
        QStringList servers;
        KorvexOptions->GetServerPaths(servers);
        target = MapPreviewFileToServer(previewFile, KorvexOptions->UseServers(), servers);
    }
    PreviewDocumentInBrowser(doc, previewFile, browser, target);
}

void TfrmMain::RefreshRecentFilesMenu()
{
    const QStringList &files = RecentFiles().Files();
    for (int i = 0; i < m_mruItems.size(); ++i) {
        QAction *item = m_mruItems[i];
        const bool used = i < files.size();
        item->setVisible(used);
        if (used) {
            // "&1 name" ... "1&0 name": the file name is the caption's text after its first blank.
            const QString number = i < 9 ? u"&"_s + QString::number(i + 1) : u"1&0"_s;
            item->setText(number + u' ' + files[i]);
            item->setStatusTip(u"Open "_s + files[i]);
        }
    }
    if (m_mruSeparator)
        m_mruSeparator->setVisible(!files.isEmpty());
}

void TfrmMain::OpenRecentFile(int index)
{
    TRecentFiles &recent = RecentFiles();
    if (index < 0 || index >= recent.Files().size())
        return;
    const QString name = recent.Files()[index];
    if (QFileInfo(name).isFile()) {
        if (OpenDocumentFile(name))
            recent.MoveToFront(index);
    } else {
        MessageDlg(u"The file "_s + name + u" could not be found."_s, mtError, mbOK);
        recent.RemoveAt(index);
    }
    RefreshRecentFilesMenu();
}

void TfrmMain::SetStartup(const QStringList &arguments, bool secondCopy)
{
    m_arguments = arguments;
    m_secondCopy = secondCopy;
}

void TfrmMain::UpdateCommandStates()
{
    if (m_closing)
        return;
    // As a multiple-document frame does with its maximised child, the caption names the document.
    const int active = m_mdi->ActiveIndex();
    setWindowTitle(active < 0 ? u" Korvex Professional 6"_s
                              : u" Korvex Professional 6 - ["_s + m_tabs->tabText(active) + u"]"_s);
    const TCommandState state = m_router->CurrentState(PreviewVariant(), m_webSites && !m_webSites->FileName().isEmpty());
    kv::ui::updateCommandActions(this, state);
    // The line before the preview panel's items goes with them.
    if (QAction *line = findChild<QAction *>(u"mnuViewSep2"_s))
        line->setVisible(state.PreviewVariant);
    // The Window menu lists the open documents: without one it has nothing to offer.
    if (QMenu *windows = findChild<QMenu *>(u"mnuWindow"_s))
        windows->menuAction()->setEnabled(state.DocumentOpen);
    m_tabs->setVisible(state.DocumentOpen);
    if (QWidget *button = findChild<QWidget *>(u"buttNewTemplate"_s))
        button->setVisible(state.DocumentOpen);
    if (QWidget *partner = findChild<QWidget *>(u"buttPartner"_s)) {
        partner->setVisible(state.DocumentOpen && m_partnerButtonLoaded);
        partner->setEnabled(state.DocumentOpen && m_partnerButtonLoaded);
    }
    m_panes->setVisible(state.DocumentOpen);
    if (!state.DocumentOpen)
        ShowCaretPosition(-1, -1);
}

void TfrmMain::ShowCaretPosition(int column, int line)
{
    m_pnlCooleyes->SetCustomText(m_mdi->DocumentCount() == 0 ? QString() : CaretPositionText(column, line));
}

// --- application hooks ----------------------------------------------------------------------------

void TfrmMain::AppIdle()
{
    if (m_closing || !m_created || m_creationFailed)
        return;
    if (m_mdi->DocumentCount() > 0 && m_paste && m_paste->isEnabled() != m_clipboardHasText)
        m_paste->setEnabled(m_clipboardHasText);
    for (const auto &handler : m_idleHandlers)
        guarded("Idle work", handler);
}

void TfrmMain::AddIdleHandler(std::function<void()> handler)
{
    m_idleHandlers.push_back(std::move(handler));
}

void TfrmMain::SetConnectionCancelHook(std::function<bool()> isConnecting, std::function<void()> stop)
{
    m_isConnecting = std::move(isConnecting);
    m_stopConnection = std::move(stop);
}

bool TfrmMain::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        // The hint of what is under the pointer goes to the status panel.
        m_pnlStatus->setText(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ToolTip && m_mdi && watched == m_mdi->ActiveEditor()->viewport()) {
        bool shown = false;
        guarded("Hint", [&] { shown = AppShowHint(static_cast<QHelpEvent *>(event)); });
        if (shown)
            return true; // the swatch instead of the ordinary hint
    }
    // A press of a mouse button anywhere but on the code-completion list closes the list.
    if ((type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress) && m_proofing && m_mdi
        && m_mdi->DocumentCount() > 0) {
        guarded("Code completion", [&] {
            if (!m_proofing->IsPointInCodeCompletion(static_cast<QMouseEvent *>(event)->globalPosition().toPoint()))
                m_proofing->HideCodeCompletion();
        });
    }
    // Any key, a mouse button or the wheel, the pointer over a frame, or the program coming to the
    // front or going to the back takes the picture preview away; the same but going to the back
    // takes the swatch away.
    const bool input = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::MouseButtonPress
                       || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick
                       || type == QEvent::Wheel || type == QEvent::NonClientAreaMouseMove
                       || type == QEvent::ApplicationActivate;
    if (m_picturePreview && (input || type == QEvent::ApplicationDeactivate)) {
        m_picturePreview->close();
        m_picturePreview->deleteLater();
        m_picturePreview = nullptr;
    } else if (m_swatch && m_swatch->isVisible() && input) {
        HideColourSwatch();
    }
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !static_cast<QKeyEvent *>(event)->isAutoRepeat()
        && m_isConnecting && m_stopConnection && watched->isWidgetType()) {
        // A key event reaches the filter again for each parent it passes on to; it counts once, at
        // the widget it was given to: the focus widget, else a window.
        QWidget *first = QApplication::focusWidget();
        auto *widget = static_cast<QWidget *>(watched);
        if (first ? widget == first : widget->isWindow()) {
            // Esc stops when it goes down or comes up, once a stroke: when the press stopped the
            // work (here, or through a shortcut that took the press: the override comes first), the
            // release would stop the next step of the same work (the walk of a folder tree goes on
            // after an aborted file). A held key's repeats stop nothing more.
            // One keyboard: one stroke at a time, whichever window it reaches.
            static bool escapeFoundWork = false;
            guarded("Stop connection", [&] {
                const bool working = m_isConnecting();
                if (type == QEvent::ShortcutOverride) {
                    escapeFoundWork = working;
                } else if (type == QEvent::KeyPress) {
                    escapeFoundWork = working;
                    if (working)
                        m_stopConnection();
                } else {
                    const bool stopped = escapeFoundWork;
                    escapeFoundWork = false;
                    if (working && !stopped)
                        m_stopConnection();
                }
            });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::AppShowHint(QHelpEvent *event)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc || m_swatch->isVisible() || m_picturePreview || !KorvexOptions)
        return false;
    TGenericTextEditor *editor = m_mdi->ActiveEditor();
    if (editor->GetLength() == 0 && KorvexOptions->HTMLImageTips()) {
        // The picture of the image tag under the pointer.
        const QString picture = m_docWindow->ImageFileAtPoint(event->globalPos());
        if (!picture.isEmpty()) {
            m_picturePreview = new TfrmTooltip(this);
            m_picturePreview->ShowImagePreview(picture, event->globalPos());
            HideColourSwatch();
            if (!m_picturePreview->isVisible()) {
                // Not a picture it can read: nothing to show. The pointer is cleared before the window
                // goes: its children, freed after its own part, send events through this window's
                // filter, which would otherwise take the half-freed window for a tooltip.
                TfrmTooltip *unshown = m_picturePreview;
                m_picturePreview = nullptr;
                delete unshown;
                return false;
            }
            return true;
        }
    }
    if (!KorvexOptions->HTMLColorTips() || editor->GetLength() != 7)
        return false;
    const QString text = doc->GetTextRange(editor->GetStart(), 7);
    bool ok = false;
    const uint rgb = text.mid(1).toUInt(&ok, 16);
    if (!text.startsWith(u'#') || !ok)
        return false;
    // Its right edge at the hint position, its top at that height.
    m_swatch->setParent(editor->viewport());
    QPalette palette = m_swatch->palette();
    palette.setColor(QPalette::Window, QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)));
    m_swatch->setPalette(palette);
    m_swatch->setBackgroundRole(QPalette::Window);
    m_swatch->move(event->pos().x() - m_swatch->width(), event->pos().y());
    m_swatch->show();
    m_swatch->raise();
    return true;
}

TfrmTooltip *TfrmMain::PicturePreview() const { return m_picturePreview.data(); }

void TfrmMain::HideColourSwatch()
{
    m_swatch->hide();
    if (m_swatch->parentWidget() != this)
        m_swatch->setParent(this);
}

// --- window position ------------------------------------------------------------------------------

void TfrmMain::RestoreWindowPosition()
{
    statusBar()->showMessage(u"Restoring Window Position..."_s);
    if (!KorvexReg || !OpenProductKey(u"Config\\Main"_s, false) || ReadSettingBool(u"Maximized"_s, true)) {
        setWindowState(windowState() | Qt::WindowMaximized);
        statusBar()->clearMessage();
        return;
    }
    const int left = ReadSettingInteger(u"Left"_s, x());
    const int top = ReadSettingInteger(u"Top"_s, y());
    const int height = ReadSettingInteger(u"Height"_s, this->height());
    const int width = ReadSettingInteger(u"Width"_s, this->width());
    setGeometry(left, top, width, height);
    statusBar()->clearMessage();
}

void TfrmMain::SaveWindowPosition()
{
    if (!m_started || !KorvexReg || !OpenProductKey(u"Config\\Main"_s, true))
        return;
    const bool maximized = isMaximized();
    if (!maximized) {
        const QRect bounds = geometry();
        KorvexReg->WriteInteger(u"Left"_s, bounds.x());
        KorvexReg->WriteInteger(u"Top"_s, bounds.y());
        KorvexReg->WriteInteger(u"Height"_s, bounds.height());
        KorvexReg->WriteInteger(u"Width"_s, bounds.width());
    }
    KorvexReg->WriteBool(u"Maximized"_s, maximized);
    // The splitters inside the Local Files, Internet Files and WebSites panels, each only when its
    // panel exists: "horizontal" is the tree above the list.
    if (!KorvexOptions)
        return;
    const auto horizontal = [this](const QString &name, void (TKorvexOptions::*store)(bool)) {
        if (auto *split = findChild<QSplitter *>(name))
            (KorvexOptions->*store)(split->orientation() == Qt::Vertical);
    };
    horizontal(u"ptSplitFiles"_s, &TKorvexOptions::SetLocalHorizontalAlignment);
    horizontal(u"splitInternetFiles"_s, &TKorvexOptions::SetInternetHorizontalAlignment);
    horizontal(u"splitWebSiteFiles"_s, &TKorvexOptions::SetProjectHorizontalAlignment);
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Every resize after the start-up keeps the bounds.
    if (m_created && isVisible())
        guarded("SaveWindowPosition", [&] { SaveWindowPosition(); });
}

// --- start-up -------------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // The docks are laid out with the window.
        ShowSplashStatus(u"Configuring Resource Panels..."_s);
        ShowSplashStatus(u"Loading Main Form"_s);
        ShowSplashStatus(QString());
        guarded("Partner button", [&] {
            m_partnerButtonLoaded = KorvexOptions
                                    && kv::app::loadPartnerButton(this, KorvexOptions->AutoDownloaderDir(),
                                                                  [this] { buttPartnerClick(); });
            UpdateCommandStates();
        });
        // The first run of an installation lists the installed browsers without asking; the second
        // stage's status text replaces the search's.
        if (StartupFlags.FirstInstall) {
            guarded("Browser search", [&] {
                if (kv::browser::StoreInstalledBrowsers() > 0)
                    BuildBrowserMenus();
            });
        }
        m_timConfig->start();
    }
}

void TfrmMain::CrashCheck(bool lastLoaded, bool lastCrashed)
{
    if (!KorvexOptions)
        return;
    if (lastLoaded) {
        if (lastCrashed && KorvexOptions->ShowKorvexCrashed() && !m_secondCopy) {
            TOwnedWindow<TfrmCrash> dialog(this);
            dialog->Execute();
        }
        return;
    }
    if (MessageDlg(kSafeStartQuestion, mtConfirmation, mbYesNo) == idYes) {
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetReopenFiles(false);
        m_safeStart = true;
    }
}

void TfrmMain::timConfigTimer()
{
    // The stage runs once: a caller that runs it itself may have let the timer fire first. The
    // timer stays with the window, done with.
    if (!m_timConfig)
        return;
    m_timConfig->stop();
    m_timConfig = nullptr;
    guarded("Splash", [] { FreeSplash(); });
    m_mdi->SetEventSounds(true);
    // The splash had the focus: the main window takes it back.
    if (isVisible())
        activateWindow();
    m_safeStart = false;
    // The first run builds the default toolbars; every run restores the tab toolbar.
    guarded("First run", [&] {
        const bool firstRun = KorvexOptions && !KorvexOptions->WelcomeMessageShown();
        kv::app::secondStageToolbars(this, firstRun);
        if (firstRun) {
            KorvexOptions->SetWelcomeMessageShown(true);
            // The default toolbars are new: the partner's button goes on their Insert toolbar.
            if (!findChild<QWidget *>(u"buttPartner"_s))
                m_partnerButtonLoaded = kv::app::loadPartnerButton(this, KorvexOptions->AutoDownloaderDir(),
                                                                   [this] { buttPartnerClick(); });
        }
    });
    // How the last run ended is read first; then this run is marked unfinished, before the panels
    // are built, so that a start that dies while a panel loads is offered the safe start next
    // time. The crash dialog or the safe-start question comes once the window has its panels.
    // Settings that can not be written keep the flags of the last run that could write them: they
    // say nothing of the runs since, and would bring the crash dialog at every start.
    bool lastLoaded = true, lastCrashed = false;
    guarded("Start-up flags", [&] {
        if (KorvexOptions && !kv::RegistryStore::instance()->isReadOnly()) {
            lastLoaded = KorvexOptions->KorvexLoaded();
            lastCrashed = KorvexOptions->KorvexCrashed();
            KorvexOptions->SetKorvexLoaded(false);
            KorvexOptions->SetKorvexCrashed(true);
        }
    });
    ShowStatusText(u"Loading Resources..."_s);
    guarded("Resource panels", [&] {
        if (TResourceDocks *docks = TResourceDocks::of(this))
            docks->LoadResourcePanels();
    });
    SetStatusPanelText(QString());
    guarded("Crash check", [&] { CrashCheck(lastLoaded, lastCrashed); });
    // A test widens the window in which the start-up can be interrupted.
    if (const int delay = qEnvironmentVariableIntValue("KORVEX_SECOND_STAGE_DELAY"); delay > 0)
        QThread::msleep(ulong(qMin(delay, 60000)));

    guarded("Command line", [&] { OpenCommandLine(); });
    guarded("Read-me", [&] { OpenInstallerReadMe(); });
    guarded("Reopen", [&] {
        // A new Normal document, unless the last session's documents come back instead, or the
        // command line has opened the document the user asked for.
        const bool reopen = KorvexOptions && KorvexOptions->ReopenFiles() && !KorvexOptions->FilestoReopen().isEmpty();
        if (!StartupFlags.InstallerFirstRun && KorvexOptions && KorvexOptions->StartWithNewDoc() && !reopen) {
            if (m_mdi->DocumentCount() == 0)
                m_files->NewNormalDocument();
        }
        else
            ReopenLastSession();
    });
    guarded("Reopen WebSite", [&] {
        if (m_webSites && m_webSites->FileName().isEmpty() && KorvexOptions && KorvexOptions->ReopenFiles()
            && !m_safeStart)
            m_webSites->ReopenLastWebSite();
    });
    guarded("Command-line document", [&] {
        // The document the user named is in front, not the last one of the session.
        if (const int given = m_givenDocument.isEmpty() ? -1 : m_mdi->FindDocument(m_givenDocument); given >= 0)
            m_mdi->SwitchToDocument(given);
    });
    UpdateCommandStates();
    m_started = true;
    guarded("Start-up flags", [&] {
        if (KorvexOptions)
            KorvexOptions->SetKorvexLoaded(true);
    });
    guarded("Handed-over files", [&] {
        if (!m_handedFiles.isEmpty())
            OpenGivenFiles(std::exchange(m_handedFiles, {}));
    });
    guarded("SaveWindowPosition", [&] { SaveWindowPosition(); });
    guarded("Variant second stage", [&] { SecondStageDone(); });
    // What Spelling and the thesaurus read (some megabytes of dictionaries) opens meanwhile.
    guarded("Proofing engines", [&] {
        if (m_proofing)
            m_proofing->Engines()->Load();
    });
    // So does what the first Format Font or Format Paragraph would do on the user's keys to start
    // the web engine's preview.
    guarded("Browser warm-up", [&] {
        if (kv::styles::FormatPreviewUsesBrowserControl())
            kv::preview::PrepareSystemBrowserWhileIdle(this);
    });
    guarded("Browser control", [&] {
        // Whether the platform can draw the browser control is found out off the GUI thread, a
        // moment after the start-up, once its windows have been drawn: finding out loads the
        // OpenGL driver.
        if (KorvexOptions && KorvexOptions->IEPexor() && kv::preview::SystemBrowserInstalled())
            QTimer::singleShot(kBrowserProbeDelayMs, this, [this] {
                kv::preview::WhenSystemBrowserKnown(this, [](bool registered) {
                    if (registered && KorvexOptions && KorvexOptions->IEPexor())
                        SetPexorUseIE(true);
                });
            });
    });
    if (m_mdi->DocumentCount() > 0)
        m_mdi->ActiveEditor()->setFocus();
    if (m_endRequested)
        QTimer::singleShot(0, this, [this] { RequestEnd(); });
}

bool TfrmMain::RequestEnd()
{
    if (!m_started) {
        // The start-up is not finished: the request is carried out as soon as it is.
        m_endRequested = true;
        return false;
    }
    m_endRequested = false;
    // The close routine is under way already: its questions stand.
    if (m_closing)
        return false;
    // What the close routine asks (a save question) is put to the user.
    m_dismissDialogs = false;
    if (!EndSession())
        return false;
    QApplication::quit();
    return true;
}

namespace {

// While a termination signal's request waits for the end of the start-up, every modal box or
// dialog that comes up is closed as the user would close it.
class TDialogDismisser : public QObject {
public:
    TDialogDismisser(QObject *parent, const bool *active) : QObject(parent), m_active(active) {}

    static void Dismiss(QDialog *dialog)
    {
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (*m_active && event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow() && dialog->isModal())
                Dismiss(dialog);
        return false;
    }

private:
    const bool *m_active;
};

} // namespace

void TfrmMain::EndOnSignal()
{
    // The close routine is under way (File > Exit, its save question up): the question stands, and
    // what the user typed with it; the user answers it.
    if (m_closing)
        return;
    m_dismissDialogs = true;
    if (!m_dialogDismisser) {
        m_dialogDismisser = new TDialogDismisser(this, &m_dismissDialogs);
        qApp->installEventFilter(m_dialogDismisser);
    }
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible() && dialog->isModal())
            TDialogDismisser::Dismiss(dialog);
    // Once the boxes have returned: the program's own code after them runs first, then the close.
    QTimer::singleShot(0, this, [this] { RequestEnd(); });
}

void TfrmMain::OpenCommandLine()
{
    m_givenDocument = OpenGivenFiles(kv::app::ParseCommandLine(m_arguments).files);
}

QString TfrmMain::OpenGivenFiles(const QStringList &files)
{
    if (files.isEmpty())
        return QString();
    // A WebSite opens into view: its panel is built (or shown) first, as Open WebSite does.
    const bool webSite = std::any_of(files.begin(), files.end(), [](const QString &file) {
        return TFileCommands::IsWebSiteFile(file) && QFileInfo(file).isFile();
    });
    if (TResourceDocks *docks = TResourceDocks::of(this); webSite && docks)
        docks->ShowPanel(u"tpnlProjects"_s);
    return m_files->OpenGivenFiles(files);
}

TKorvexProject *TfrmMain::CreateWebSitesModel()
{
    if (m_webSites)
        return m_webSites;
    m_webSites = new TKorvexProject(this);
    m_webSites->setObjectName(u"WebSites"_s);
    TKorvexProject::THost &host = m_webSites->Host;
    host.CloseAllDocuments = [this] { return m_mdi->CloseAllDocuments(); };
    host.IsDocumentOpen = [this](const QString &file) { return m_mdi->FindDocument(file) >= 0; };
    host.OpenDocumentFile = [this](const QString &file) { return OpenDocumentFile(file); };
    // Publishing a page in place: its open document is brought to the front and saved first, and
    // then holds what was published, whatever name it was opened by.
    host.SaveOpenDocument = [this](const QString &file) {
        const int index = m_mdi->FindDocument(file);
        if (index < 0)
            return true;
        m_mdi->SwitchToDocument(index);
        const TKVDocument *doc = m_mdi->Document(index);
        return !doc->Modified || (m_docWindow && m_docWindow->Save());
    };
    host.ReloadOpenDocument = [this](const QString &file, const TFileKey &read, const QString &text) {
        for (TKVDocument *doc : m_mdi->DocumentsOfChangedFile(file, read)) {
            doc->FileRewritten(read);
            doc->SetText(text);
            doc->Modified = false;
        }
        m_mdi->RefreshTabs();
    };
    host.OpenDocuments = [this] {
        QStringList files;
        for (int i = 0; i < m_mdi->DocumentCount(); ++i)
            files << m_mdi->Document(i)->FileName;
        return files;
    };
    host.ShowStatus = [this](const QString &text) {
        text.isEmpty() ? statusBar()->clearMessage() : statusBar()->showMessage(text);
    };
    connect(m_webSites, &TKorvexProject::WebSiteOpened, this, &TfrmMain::UpdateCommandStates);
    connect(m_webSites, &TKorvexProject::WebSiteClosed, this, &TfrmMain::UpdateCommandStates);
    if (m_webSiteCommands)
        m_webSiteCommands->AttachModel(m_webSites);
    return m_webSites;
}

void TfrmMain::OpenInstallerReadMe()
{
    if (!StartupFlags.InstallerFirstRun)
        return;
    const QString readMe = kv::programFile(u"HTMLHelp/ReadMe.htm"_s);
    if (QFileInfo(readMe).isFile())
        OpenDocumentFile(readMe);
}

void TfrmMain::ReopenLastSession()
{
    if (!KorvexOptions || !KorvexOptions->ReopenFiles())
        return;
    const QString list = KorvexOptions->FilestoReopen();
    if (list.isEmpty() || list.compare(u"default"_s, Qt::CaseInsensitive) == 0
        || list.compare(u"keynotexist"_s, Qt::CaseInsensitive) == 0)
        return;
    statusBar()->showMessage(u"Restoring Open Files..."_s);
    for (const QString &name : list.split(u',', Qt::SkipEmptyParts)) {
        // A file of the last session that has gone since is skipped without a box.
        if (QFileInfo(name).isFile())
            OpenDocumentFile(name);
    }
    statusBar()->clearMessage();
}

bool TfrmMain::OpenDocumentFile(const QString &fileName)
{
    return m_files->OpenDocumentFile(fileName);
}

void TfrmMain::InstanceMessage(const QStringList &arguments)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    const QStringList files = kv::app::ParseCommandLine(arguments).files;
    if (!m_started)
        m_handedFiles << files;
    else
        OpenGivenFiles(files);
}

// --- commands -------------------------------------------------------------------------------------

void TfrmMain::mnuFilePrintClick() { PrintDocument(m_mdi->ActiveEditor(), false); }

void TfrmMain::mnuFilePrintSetupClick() { PrintDocument(m_mdi->ActiveEditor(), true); }

void TfrmMain::mnuFileSaveClick()
{
    m_docWindow->Save();
}

void TfrmMain::mnuFileSaveAsClick()
{
    m_docWindow->SaveAs();
}

void TfrmMain::mnuFileOpenClick()
{
    m_files->OpenDocumentDialog();
}

void TfrmMain::mnuFileOpenRemoteClick()
{
    m_docWindow->OpenRemote();
}

void TfrmMain::ShowWindowList()
{
    ::ShowWindowList(m_mdi, this);
}

void TfrmMain::mnuFileSaveRemoteClick()
{
    m_docWindow->SaveRemoteAs();
}

void TfrmMain::mnuFileCloseClick()
{
    m_mdi->CloseActiveDocument();
}

void TfrmMain::mnuFileCloseAllClick()
{
    if (m_mdi->DocumentCount() > 0)
        m_files->CloseAllDocuments();
    UpdateCommandStates();
}

void TfrmMain::mnuHelpAboutClick()
{
    TOwnedWindow<TfrmAbout> about(this);
    about->exec();
}

void TfrmMain::mnuFileExitClick()
{
    close();
}

void TfrmMain::wheelEvent(QWheelEvent *event)
{
    const int notches = m_wheel.Add(event->angleDelta().y());
    QWidget *target = QApplication::focusWidget();
    while (target && !qobject_cast<QAbstractScrollArea *>(target))
        target = target->parentWidget();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(target)) {
        const int lines = std::abs(notches) * WheelLinesPerNotch(QApplication::wheelScrollLines());
        for (int i = 0; i < lines; ++i)
            area->verticalScrollBar()->triggerAction(notches > 0 ? QAbstractSlider::SliderSingleStepSub
                                                                 : QAbstractSlider::SliderSingleStepAdd);
    }
    event->accept();
}

// --- closing --------------------------------------------------------------------------------------

bool TfrmMain::EndSession()
{
    return close();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A close asked for while the close routine waits on one of its questions: that question stands.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    // The program kept (a No from a client's question, a Cancel in a save question): the window and
    // every document stay as they were.
    const auto keep = [&] {
        m_mdi->ForgetSaveAnswers();
        m_closing = false;
        UpdateCommandStates();
        event->ignore();
    };
    if (m_closeQuery && !m_closeQuery()) {
        keep();
        return;
    }
    // Every save question first, one document after another as the close goes: a Cancel at any of
    // them ends the close before anything has closed, the WebSite and its documents too.
    bool answered = false;
    guarded("Save questions", [&] { answered = m_mdi->AskToSaveAll(); });
    if (!answered) {
        keep();
        return;
    }
    const bool recording = KorvexOptions && KorvexOptions->ReopenFiles();
    // The local documents open now, in tab order: those that close below, whether the WebSite
    // closes them or the close of all documents, are the ones the next start reopens.
    QStringList open;
    for (int i = 0; i < m_mdi->DocumentCount(); ++i)
        if (TKVDocument *doc = m_mdi->Document(i); !doc->IsRemote && !doc->FileName.isEmpty())
            open << doc->FileName;
    bool webSiteClosed = true;
    guarded("Close documents", [&] {
        if (m_webSites && !m_webSites->FileName().isEmpty()) {
            // The WebSite is remembered as the current one and closed with its documents.
            m_webSites->CloseAtShutdown();
            webSiteClosed = m_webSites->FileName().isEmpty();
        } else {
            m_mdi->CloseAllDocuments();
        }
    });
    m_mdi->ForgetSaveAnswers();
    QStringList closed;
    for (const QString &name : std::as_const(open))
        if (m_mdi->FindDocument(name) < 0)
            closed << name;
    if (recording) {
        // The documents open at the close, in tab order; those before one that stayed are closed.
        guarded("FilestoReopen", [&] {
            QString list;
            for (const QString &name : closed)
                list += name + u',';
            KorvexOptions->SetFilestoReopen(list);
        });
    }
    if (m_mdi->DocumentCount() > 0 || !webSiteClosed || !m_started) {
        // A document stayed (a save that failed, a question a document asked anew), or the start-up
        // has not finished: the window stays.
        m_closing = false;
        UpdateCommandStates();
        event->ignore();
        return;
    }
    THourGlass hourGlass;
    guarded("ShutDown", [&] {
        hide();
        ShutDown();
    });
    m_started = false;
    guarded("Crash flag", [&] {
        if (KorvexOptions)
            KorvexOptions->SetKorvexCrashed(false);
    });
    PostClosedMessage();
    event->accept();
}

void TfrmMain::ShutDown()
{
    guarded("SaveWindowPosition", [&] { SaveWindowPosition(); });
    guarded("SaveToolbarLayout", [&] { SaveToolbarLayout(); });
    guarded("SaveResourceLayout", [&] { SaveResourceLayout(); });
    guarded("CloseClipboardRing", [&] {
        if (m_textPanels)
            m_textPanels->CloseClipboardRing();
    });
    guarded("SaveRecentFiles", [&] {
        if (KorvexReg)
            RecentFiles().Save(*KorvexReg);
    });
    m_idleHandlers.clear();
    m_isConnecting = nullptr;
    m_stopConnection = nullptr;
}

void TfrmMain::PostClosedMessage()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this)
            PostMessage(window, WM_KORVEX_CLOSED);
    }
}

void TfrmMain::SetStatusPanelText(const QString &text)
{
    m_pnlStatus->setText(text);
    m_pnlStatus->repaint();
}

void TfrmMain::mnuHelpContentsClick()
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>1*URL>Welcome To Korvex6.htm*"_s);
}

void TfrmMain::mnuHelpSearchClick()
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNI>1*URL>Welcome To Korvex6.htm*"_s);
}

void TfrmMain::mnuHelpOverviewClick()
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>1*URL>readme.htm*"_s);
}

void TfrmMain::mnuHelpStyleSheetsClick()
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>1*URL>ss_Step_by_Step_Style_Sheet_Tutorial.htm*"_s);
}

void TfrmMain::mnuKeyboardClick()
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>1*URL>cf_Keyboard_Shortcuts.htm*"_s);
}

void TfrmMain::mnuFileUpdateKorvexClick() { OpenDownloadPage(QString()); }

void TfrmMain::mnuHelpForumClick()
{
    ShowInExternalBrowser(u"https://www.tolvane.com/forums/"_s);
}

int TfrmMain::DocumentCount() const
{
    return m_mdi ? m_mdi->DocumentCount() : 0;
}

QString TfrmMain::ActiveText() const
{
    const TKVDocument *doc = m_mdi ? m_mdi->ActiveDocument() : nullptr;
    return doc ? doc->GetText() : QString();
}

int TfrmMain::SelStart() const
{
    return int(m_mdi->ActiveEditor()->GetStart());
}

int TfrmMain::SelLength() const
{
    return int(m_mdi->ActiveEditor()->GetLength());
}

void TfrmMain::Select(int start, int length)
{
    m_mdi->ActiveEditor()->SetRange(start, qsizetype(start) + length);
}

QString TfrmMain::ActiveFileName() const
{
    const TKVDocument *doc = m_mdi ? m_mdi->ActiveDocument() : nullptr;
    return doc && !doc->Untitled ? doc->FileName : QString();
}

void TfrmMain::OpenDownloadPage(const QString &suffix) { TTrelkitz::OpenDownloadPage(suffix); }

void TfrmMain::buttPreviewClick()
{
    BuildBrowserMenus();
    TKVDocument *doc = m_mdi->DocumentCount() > 0 ? m_mdi->ActiveDocument() : nullptr;
    if (!doc)
        return;
    if (m_popBrowsers->actions().size() < 2) {
        PreviewInBrowser(kv::browser::ConfiguredBrowsers().value(0), doc->FileName);
        return;
    }
    // The browser pop-up at the Preview button's top right corner.
    constexpr int kPreviewSlot = 17;
    m_popBrowsers->popup(SlotButtonPopupPoint(this, kPreviewSlot));
}

void TfrmMain::buttPartnerClick()
{
    TKVDocument *doc = m_mdi->DocumentCount() > 0 ? m_mdi->ActiveDocument() : nullptr;
    if (!doc || !KorvexOptions)
        return;
    // The link and picture addresses of "Partner.ini" in the partner's folder.
    QString folder = KorvexOptions->AutoDownloaderDir();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString ini = folder + u"Partner.ini"_s;
    const QString link = kv::app::iniValue(ini, u"Details"_s, u"URL"_s);
    const QString image = kv::app::iniValue(ini, u"Details"_s, u"Image URL"_s);
    TGenericTextEditor *editor = m_mdi->ActiveEditor();
    TDocumentTarget target(doc);
    target.SetSelection(editor->GetStart(), editor->GetLength());
    kv::editing::InsertTag(target, u"<A HREF=\""_s + link + u"\"><IMG SRC=\""_s + image + u"\" BORDER=0>"_s,
                           u"</A>"_s, true);
    editor->SetRange(target.SelStart(), target.SelStart() + target.SelLength());
    UpdateCommandStates();
}

void TfrmMain::buttKVXOpenClick()
{
    if (!GetExpressEditionPath().isEmpty()) {
        if (!LaunchExpressEdition())
            MessageDlg(u"Error communicating with Korvex Express."_s, mtError, mbOK);
        return;
    }
    if (MessageDlg(u"Korvex Express is the ideal program for creating your very first Web page, without knowing any "
                   u"HTML. You do not currently have Korvex Express installed, but you can download the program "
                   u"through the AutoDownloader. Do you wish to start the AutoDownloader now?"_s,
                   mtConfirmation, mbYesNo) == mrYes)
        OpenDownloadPage(QString());
}
