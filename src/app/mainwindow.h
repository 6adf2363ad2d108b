#pragma once
// The main window: the menus of the command table, the status bar and the document area, and its
// life cycle: creation in guarded steps, the second start-up stage run shortly after the first
// showing (crash check, the command-line file or WebSite, the documents of the last session), the
// application hooks (hints, idle work, the program's own messages, Esc during a connection) and the
// close routine that records the open documents and the window's place for the next start, for a
// close request and for the end of the desktop session alike. Toolbars, docks and panels arrive
// with their subsystems; their saving has its hooks here.

#include "core/appservices.h"
#include "core/partners.h"
#include "documents/languagedocuments.h"
#include "ui/common/areas.h"
#include "ui/common/commandtable.h"
#include "ui/common/wheelaccumulator.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IAutomationHost;
class QFrame;
class QHelpEvent;
class QLabel;
class QMenu;
class QTabBar;
class QTimer;
class TCoolEyes;
class TGenericTextEditor;
class TKorvexProject;
class TDocPanes;
class TMDI;
class TfrmDoc;
class TfrmTooltip;
class TFileCommands;
class TCommandRouter;
class TProofing;
namespace kv::website {
class TWebSiteCommands;
}
namespace kv::textpanels {
class TTextPanels;
}
class TTrelkitz;

// The program's own messages to the main window.
inline constexpr unsigned WM_KORVEX_CLOSE = 0x0400 + 123;  // asks the main window to close
inline constexpr unsigned WM_KORVEX_CLOSED = 0x0400 + 124; // posted to every top-level window at close

class TfrmMain : public QMainWindow, public ILanguageHost, public IApplicationHost, public IPartnerHost {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Called by each creation step before it runs, with the step's name; a test makes a step fail
    // by throwing from it. Empty: no hook.
    static void SetCreationFaultHook(std::function<void(const QString &step)> hook);
    // The names of the creation steps, in order.
    static QStringList CreationSteps();
    // True when the element-syntax manager could not be made: the user has been told, and the
    // program must end without showing the window.
    bool CreationFailed() const { return m_creationFailed; }

    // Start-up facts the window needs: the command-line arguments (as ParseCommandLine reads them)
    // and whether another copy runs.
    void SetStartup(const QStringList &arguments, bool secondCopy);

    TMDI *MDI() const { return m_mdi; }
    TfrmDoc *DocWindow() const { return m_docWindow; }
    TFileCommands *FileCommands() const { return m_files; }
    TCommandRouter *Router() const { return m_router; }
    // What each window area's set-up is given: this window, the command routes and the panel docks.
    const kv::ui::TAreaSetup &AreaSetup() const { return m_areaSetup; }
    // The host that add-on libraries run by the external tools work through (none: they can not run).
    void SetAddOnHost(IAutomationHost *host);
    TProofing *Proofing() const { return m_proofing; }
    bool Created() const { return m_created; }
    bool Started() const { return m_started; }
    bool Closing() const { return m_closing; }
    bool SafeStart() const { return m_safeStart; }
    // The WebSite model, made when a WebSite is first opened; null until then.
    TKorvexProject *WebSites() const { return m_webSites; }
    TKorvexProject *CreateWebSitesModel();
    // The WebSite publishing commands (upload, WebSite-wide replace) hooked to the model.
    void ConnectPublishing();

    // Another copy of the program started: come to the front (a minimised window becomes normal)
    // and open the files it was given (once the start-up has finished, when it has not yet).
    void InstanceMessage(const QStringList &arguments);
    // Opens a file as a document and puts it on the recent-files list; false when it could not be
    // opened.
    bool OpenDocumentFile(const QString &fileName);
    // Opens a document of a WebSite check and selects the tag the check listed.
    void OpenDocumentAtTag(const QString &document, qint32 offset, const QString &tag);
    void UpdateCommandStates();

    void RestoreWindowPosition();
    void SaveWindowPosition();

    // The document area's background from the options: the chosen picture (else the program's own)
    // tiled when the picture option is on, else the chosen colour, else the workspace colour. Run at
    // creation and after the preferences change.
    void LoadMDIBackground();

    // Help > Links from the text of "links.txt".
    void LoadHelpLinks(const QString &text);
    // File > Preview and the external-browser pop-up from "Options\Browsers".
    void BuildBrowserMenus();
    // File > Preview is a submenu while it lists browsers, else the plain item that asks for one.
    void ShowPreviewSubmenu();
    QMenu *ExternalBrowserMenu() const { return m_popBrowsers; }
    // Shows the file in the browser program; the file is mapped to its server address first.
    void PreviewInBrowser(const QString &browser, const QString &fileName);

    // The File menu's recent-files items follow the list.
    void RefreshRecentFilesMenu();
    // The recent-files item at the position (0-based) was chosen.
    void OpenRecentFile(int index);

    // The idle hook: keeps Paste in step with the clipboard and runs the idle work registered.
    void AppIdle();
    void AddIdleHandler(std::function<void()> handler);
    // While `isConnecting` answers true, Esc pressed or released calls `stop` (the Internet Files
    // panel registers its connection here).
    void SetConnectionCancelHook(std::function<bool()> isConnecting, std::function<void()> stop);
    // The desktop session ends: the same close routine as a close request. True when the window
    // closed; false when the user kept it (a Cancel in a save question).
    bool EndSession();
    // A request from outside to end the program (a termination signal): the close routine, then the
    // end of the event loop. Before the start-up has finished the request waits for its end, rather
    // than being refused. True when the program is ending now.
    bool RequestEnd();
    // A termination signal (SIGTERM, SIGINT, SIGHUP): RequestEnd, after the boxes and dialogs that are
    // up, and those the rest of the start-up brings, are closed as the user would close them (their
    // Cancel, No or OK), so that none holds the end up. With unsaved changes the close routine asks,
    // once, as File > Exit does. While the close routine is under way already, nothing more.
    void EndOnSignal();
    // Asked first when the window is to close; false keeps the window open.
    void SetCloseQuery(std::function<bool()> query) { m_closeQuery = std::move(query); }
    QLabel *StatusPanel() const { return m_pnlStatus; }
    // The colour swatch shown over the editor for a selected "#RRGGBB" colour.
    QFrame *ColourSwatch() const { return m_swatch; }
    // The picture preview shown over the editor for the image tag under the pointer, while it shows.
    TfrmTooltip *PicturePreview() const;

    // The shared language managers (the element-syntax manager only once its syntax file is loaded).
    IElementSyntaxManager *GetRuzodirUvarodEzi() override;
    void SetRuzodirUvarodEzi(std::unique_ptr<IElementSyntaxManager> manager) override;
    ITagColourManager *GetTagColourManager() override { return m_tagColours.get(); }
    // Tag highlighting on: the tag colours of "SyntaxColoring/tags.col" (when it exists); off: none.
    void SetTagHighlighting(bool on);
    IScriptSyntaxManager *GetScriptSyntaxManager() override { return m_scriptSyntax.get(); }

    // The status panel and the caret display of the status bar (column and line, 0-based); the
    // application services show them here.
    void SetStatusPanelText(const QString &text) override;
    void ShowCaretPosition(int column, int line) override;

    // The active document as the partner programs and the choose-file link see it.
    int DocumentCount() const override;
    QString ActiveText() const override;
    int SelStart() const override;
    int SelLength() const override;
    void Select(int start, int length) override;
    QString ActiveFileName() const override;
    void OpenDownloadPage(const QString &suffix) override;

public Q_SLOTS:
    void timConfigTimer();
    void mnuFileCloseClick();
    void mnuFileOpenRemoteClick();
    void ShowWindowList();
    void mnuFileCloseAllClick();
    void mnuFileSaveClick();
    void mnuFileSaveAsClick();
    void mnuFilePrintClick();
    void mnuFilePrintSetupClick();
    void mnuFileOpenClick();
    void mnuFileSaveRemoteClick();
    void mnuFileExitClick();
    // File > Preview while no browser is listed under it: the question whether to choose one now.
    void mnuFilePreviewClick();
    void mnuHelpAboutClick();
    void mnuHelpContentsClick();
    void mnuHelpSearchClick();
    void mnuHelpOverviewClick();
    void mnuHelpStyleSheetsClick();
    void mnuHelpForumClick();
    // The help page on the keyboard; File > Update Korvex... opens the download page.
    void mnuKeyboardClick();
    void mnuFileUpdateKorvexClick();
    // Toolbar buttons of the main window's own.
    void buttPreviewClick();
    void buttKVXOpenClick();
    // The partner's button: the partner's linked picture in place of the selection.
    void buttPartnerClick();

protected:
    // Tells the property sheet's help pane that a splitter drag or a loss of activation is under
    // way (it paints late meanwhile); nothing while the sheet's panel is not built.
    void SetHelpSplitting(bool on);
    // The variant with the preview panel answers true.
    virtual bool PreviewVariant() const { return false; }
    // "View Page" of the bookmark lists: only the preview variants show pages.
    virtual bool CanViewBookmarkPage() const { return false; }
    virtual void ViewBookmarkPage(const QString &) {}
    // Runs at the end of the second start-up stage; the variants add their own steps.
    virtual void SecondStageDone() {}
    // Layout saving of the toolbars and the resource docks, called at shut-down; they save what
    // their owners keep once those exist.
    virtual void SaveToolbarLayout();
    virtual void SaveResourceLayout(); // mainremote.cpp

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // A wheel event that no child took scrolls the focused scrollable window by whole notches.
    void wheelEvent(QWheelEvent *event) override;

private:
    void FormCreate();
    // Runs one creation step; a failure is swallowed (false) unless the step is fatal.
    template <typename F>
    bool CreationStep(const char *name, F &&body);
    void HookApplicationEvents();
    // The hint over the editor: true when it showed the colour swatch instead of the ordinary hint.
    bool AppShowHint(QHelpEvent *event);
    void HideColourSwatch();
    bool CreateSyntaxManager(bool elementSyntax, bool retried);
    void CreateTrelkitManager();
    void LoadSyntaxFile();
    void LoadScriptSyntaxFile();
    // The crash dialog or the safe-start question, from how the last run ended.
    void CrashCheck(bool lastLoaded, bool lastCrashed);
    // Opens the files of the command line; the last document among them is brought to the front
    // once the last session is back.
    void OpenCommandLine();
    // Opens files named on a command line (TFileCommands::OpenGivenFiles), a WebSite among them
    // with its panel in view; answers the last document among them that is open.
    QString OpenGivenFiles(const QStringList &files);
    void OpenInstallerReadMe();
    void ReopenLastSession();
    void ShutDown();
    void PostClosedMessage();

    QTabBar *m_tabs = nullptr;
    QWidget *m_documentArea = nullptr;
    TGenericTextEditor *m_editor = nullptr;   // the first pane
    TDocPanes *m_panes = nullptr;
    TMDI *m_mdi = nullptr;
    TfrmDoc *m_docWindow = nullptr;
    TFileCommands *m_files = nullptr;
    TCommandRouter *m_router = nullptr;
    kv::ui::TAreaSetup m_areaSetup;
    QPointer<TTrelkitz> m_trelkitz;
    kv::ui::TOptionPageList m_optionPages;
    TProofing *m_proofing = nullptr;
    kv::textpanels::TTextPanels *m_textPanels = nullptr;
    QTimer *m_timConfig = nullptr;
    QLabel *m_pnlStatus = nullptr;
    TCoolEyes *m_pnlCooleyes = nullptr;
    QMenu *m_popBrowsers = nullptr;
    // File > Preview as a plain item, shown in place of the submenu while it lists no browser.
    QAction *m_previewItem = nullptr;
    QAction *m_mruSeparator = nullptr;
    QAction *m_paste = nullptr;
    QFrame *m_swatch = nullptr;
    QPointer<TfrmTooltip> m_picturePreview;
    QList<QAction *> m_mruItems;
    TKorvexProject *m_webSites = nullptr;
    kv::website::TWebSiteCommands *m_webSiteCommands = nullptr;
    // The page dialogs in their WebSite-wide modes, for WebSite-Wide Replace.
    std::function<bool(QString &bodyTag)> m_chooseSiteBodyTag;
    std::function<std::function<QString(const QString &head)>()> m_chooseSiteHeadBuilder;
    std::unique_ptr<IElementSyntaxManager> m_elementSyntax;
    std::unique_ptr<ITagColourManager> m_tagColours;
    std::unique_ptr<IScriptSyntaxManager> m_scriptSyntax;
    std::vector<std::function<void()>> m_idleHandlers;
    std::function<bool()> m_isConnecting;
    std::function<void()> m_stopConnection;
    std::function<bool()> m_closeQuery;
    TWheelAccumulator m_wheel;
    QStringList m_arguments;
    QString m_givenDocument;     // the last document the command line opened
    QStringList m_handedFiles;   // files another copy handed over before the start-up finished
    unsigned m_isRunningMessage = 0;
    bool m_clipboardHasText = false;
    bool m_secondCopy = false;
    bool m_created = false;
    bool m_creationFailed = false;
    bool m_started = false;
    std::function<void(bool)> m_helpSplitting;
    bool m_endRequested = false;
    bool m_dismissDialogs = false; // a signal asked for the end: boxes and dialogs close as they open
    QObject *m_dialogDismisser = nullptr;
    bool m_closing = false;
    bool m_safeStart = false;
    bool m_shown = false;
    bool m_partnerButtonLoaded = false;
};
