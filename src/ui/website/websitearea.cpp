/*
 * Joins the WebSite model to the main window. SetupArea makes one TWebSiteCommands, routes the
 * menu commands to it, registers the WebSites panel and connects document events and the
 * style-sheet hooks. The model is fetched through model(), which attaches it to the dialogs on
 * first sight, whereas OpenModel only looks at a model already attached. The panel's contents are
 * made later by CreatePanel, which copies the document pointers into its callbacks, so
 * SetDocuments has to come before it.
 */
#include "ui/website/websitearea.h"

#include "core/options.h"
#include "ui/common/areas.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/filecommands.h"
#include "documents/kvdocument.h"
#include "ui/docwindow/mdi.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/styles/stylewebsites.h"
#include "ui/common/notices.h"
#include "ui/filepanels/favourites.h"
#include "ui/filepanels/filepanelsarea.h"
#include "ui/imaging/imagingarea.h"
#include "ui/styles/linkstyles.h"
#include "ui/styles/stylesarea.h"
#include "ui/shell/shelllist.h"
#include "ui/website/taskdialog.h"
#include "ui/website/websiteproperties.h"
#include "ui/website/websitespanel.h"
#include "ui/widgets/toolpanel.h"
#include "ui/website/websitewizard.h"
#include "platform/dialogs.h"
#include "website/project.h"

#include <QFileInfo>
#include <QApplication>
#include <QBoxLayout>
#include <QMainWindow>
#include <QTreeWidget>

#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace kv::website {

namespace {
TWebSiteCommands::TOpenQuery &openQuery()
{
    // Made on first use; while it is empty, ShowOpenWebSiteDialog shows the real file dialog.
    static TWebSiteCommands::TOpenQuery query;
    return query;
}
} // namespace

QString OpenWebSiteFilter() { return u"Korvex WebSites (*.kws)|*.kws|All Files (*.*)|*.*"_s; }

TWebSiteCommands::TOpenQuery TWebSiteCommands::SetOpenQuery(TOpenQuery query)
{
    // The query replaced is returned, so that a caller can restore it.
    return std::exchange(openQuery(), std::move(query));
}

// The function is only stored here; the model is not asked for until a command needs it.
TWebSiteCommands::TWebSiteCommands(QWidget *window, std::function<TKorvexProject *()> model, QObject *parent)
    : QObject(parent), m_window(window), m_model(std::move(model))
{
}

TKorvexProject *TWebSiteCommands::model()
{
    TKorvexProject *m = m_model ? m_model() : nullptr;
    // Attaching happens once for each model. m_attached is a QPointer and turns null when its
    // model is destroyed, so a model made after that is attached in its turn.
    if (m && m != m_attached)
        AttachModel(m);
    return m;
}

void TWebSiteCommands::AttachModel(TKorvexProject *model)
{
    if (!model)
        return;
    // Set first, as it is what model() compares with. Calling this again for the same model would
    // connect HistoryChanged a second time, because connections to lambdas are not checked for
    // duplicates.
    m_attached = model;
    // The style sheets of the recently used WebSites are style-sheet locations.
    // (The wizard refreshes the panel once when it is done, after opening the new WebSite.)
    QObject::connect(model, &TKorvexProject::HistoryChanged, this, [this] {
        if (!m_inWizard)
            kv::styles::RefreshStylesPanel();
    });
    // The callbacks kept in the model hold the window through a QPointer, so they see null rather
    // than a dangling pointer once the window is gone.
    QPointer<QWidget> window = m_window;
    model->Host.ChooseDirectory = [window]() -> std::optional<QString> {
        const QString folder = kv::BrowseForFolder(window, u"Choose Directory"_s);
        // An empty folder means that nothing was chosen, which the model receives as "no value"
        // instead of an empty path.
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    };
    // Both hold `this`, so the commands object has to live as long as the model may ask for these
    // dialogs.
    model->Host.RunPropertiesDialog = [this] { return RunPropertiesDialog(); };
    model->Host.RunPropertiesPage = [this](const QString &page) { return RunPropertiesDialog(page); };
    // Uploads started from the panel show the same windows as those of the menus.
    kv::ui::InstallPublishingWindows(model, window);
    QPointer<TKorvexProject> guarded(model);
    model->Host.EditTask = [window, guarded](TTaskDetails &task, bool isNew) {
        TOwnedWindow<TfrmProjTasks> dialog(window);
        // Read anew for each task, so the dialog gets the folder of the WebSite open at that
        // moment. It must be set before Execute, which shows the file name relative to it.
        dialog->Documents = guarded ? guarded->HTMLDirectory() : QString();
        return dialog->Execute(task, isNew);
    };
}

TWebSitesPanel *TWebSiteCommands::Panel() const { return m_panel; }

TKorvexProject *TWebSiteCommands::OpenModel() const
{
    // Asks m_attached and not model(), so that a mere question about the open WebSite does not
    // bring the model into being.
    return m_attached && m_attached->IsOpen() ? m_attached.data() : nullptr;
}

TWebSitesPanel *TWebSiteCommands::CreatePanel(QWidget *parent)
{
    // Without a model there is no panel: the caller gets null and m_panel stays unset.
    TKorvexProject *m = model();
    if (!m)
        return nullptr;
    auto *panel = new TWebSitesPanel(m, parent);
    panel->Host.RunWizard = [this] { return RunWebSiteWizard(); };
    panel->Host.OpenWebSite = [this] { ShowOpenWebSiteDialog(); };
    panel->Host.CloseWebSite = [this] { CloseWebSite(); };
    // Through the model: after OK the other users of a shared WebSite are asked to read it again.
    panel->Host.ShowProperties = [this] {
        if (TKorvexProject *m = model())
            m->ShowPropertiesDialog();
    };
    // The active document, as the file panels reach it.
    const TDocumentAccess document = kv::filepanels::DocumentAccessOf({m_mdi, nullptr, nullptr, nullptr});
    panel->Host.DocumentOpen = document.DocumentOpen;
    panel->Host.DocumentFileName = document.DocumentFileName;
    panel->Host.SelectedText = document.SelectedText;
    panel->Host.InsertText = document.InsertText;
    QPointer<QWidget> window = m_window;
    panel->Host.PreviewImage = [window, doc = m_docWindow](const QString &file) {
        kv::imaging::PreviewImage(window, doc, file);
    };
    panel->Host.ShowThumbnails = [window, mdi = m_mdi, doc = m_docWindow](const QString &folder) {
        kv::imaging::ShowThumbnailWizard(window, mdi, doc, folder);
    };
    panel->Host.ShowMultimediaManager = [window, mdi = m_mdi, doc = m_docWindow](const QString &folder) {
        kv::imaging::ShowMultimediaManager(window, mdi, doc, folder);
    };
    panel->Host.LinkStyleSheets = [window, mdi = m_mdi](const QStringList &pages, const QStringList &sheets,
                                                        const QString &documents) {
        TOwnedWindow<kv::styles::TfrmLinkStyles> link(window);
        link->TitleText = u"Linking Externl Style Sheets to HTML Documents..."_s;
        // The documents folder serves twice: as the folder of the pages and as the folder of the
        // sheets to add.
        link->Folder = documents;
        link->Files = pages;
        link->Job.SheetsToAdd = sheets;
        link->Job.SheetFolder = documents;
        // Lets the job find the open documents of a file it changes; without a document area the
        // answer is an empty list.
        link->Job.OpenDocuments = [mdi](const QString &file, const TFileKey &read) {
            return mdi ? mdi->DocumentsOfChangedFile(file, read) : QList<TKVDocument *>();
        };
        // Comes after the files and the job are filled in and before the window runs.
        link->SetUpProgress();
        link->exec();
    };
    panel->Host.ReplaceInWebSite = [this](const QString &folder, const QStringList &files) {
        // Publishing is read through `this` when the command runs, not copied now, because the
        // main window may fill it in after the panel is made.
        if (TKorvexProject *open = OpenModel())
            kv::ui::ShowSiteReplace(open, Publishing, folder, files);
    };
    panel->Host.ReplaceTagInOpenDocument = [this](const QString &file, const TFileKey &read, qint32 offset,
                                                  const QString &oldTag, const QString &newTag) {
        // Calling an empty std::function throws, so until the service is given the request is
        // simply dropped.
        if (Publishing.ReplaceTagInOpenDocument)
            Publishing.ReplaceTagInOpenDocument(file, read, offset, oldTag, newTag);
    };
    panel->Host.OpenDocumentAtTag = [this](const QString &document, qint32 offset, const QString &tag) {
        if (Publishing.OpenDocumentAtTag)
            Publishing.OpenDocumentAtTag(document, offset, tag);
    };
    panel->Host.HistoryMoved = [] { kv::styles::RefreshStylesPanel(); };
    panel->Host.EditProxy = [window] {
        TOwnedWindow<TfrmProxy> dialog(window);
        return dialog->Execute();
    };
    // Remote and untitled documents count as no file, and so does having no active document: the
    // panel gets an empty name for each.
    panel->ActiveDocumentFile = [mdi = m_mdi]() -> QString {
        TKVDocument *document = mdi ? mdi->ActiveDocument() : nullptr;
        return document && !document->IsRemote && !document->Untitled ? document->FileName : QString();
    };
    // Held as a QPointer, so Panel() returns null again once the panel is deleted.
    m_panel = panel;
    // The panel's layout is kept for the next start.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &TWebSitesPanel::SaveState);
    return panel;
}

QString TWebSiteCommands::ShowOpenWebSiteDialog()
{
    TKorvexProject *m = model();
    if (!m)
        return QString();
    QString file;
    // An installed query answers in place of the dialog; the steps after the choice are the same
    // for both.
    if (openQuery()) {
        file = openQuery()();
    } else {
        std::unique_ptr<TKorvexOptions> own;
        const TKorvexOptions &options = CurrentOptions(own);
        TOwnedWindow<TFileDialog> dialog(m_window);
        dialog->OpenFile = true;
        dialog->Title = u"Open WebSite"_s;
        dialog->Filter = OpenWebSiteFilter();
        dialog->DefaultExt = u"kws"_s;
        dialog->InitialDir = options.DocumentDirectory();
        dialog->WinOptions = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
        dialog->CustomOptions = ptofHideReadOnly | ptofPathMustExist | ptofFileMustExist;
        // A cancelled dialog leaves `file` empty, which ends the command below.
        if (dialog->Execute())
            file = dialog->Files.isEmpty() ? dialog->Filename : dialog->Files.first();
    }
    // Cancelling and a failed opening both end here, before the last folder and the history are
    // touched.
    if (file.isEmpty() || !m->OpenWebSite(file))
        return QString();
    // The program's options may not exist. For "/w/site.kws" the folder remembered is "/w".
    if (KorvexOptions)
        KorvexOptions->SetLastHTMLDir(QFileInfo(file).absolutePath());
    m->AddToHistory(file);
    return file;
}

bool TWebSiteCommands::OpenWebSiteFile(const QString &file)
{
    TKorvexProject *m = model();
    // The model answers with text that is empty on failure. The name is made absolute first, so a
    // relative one is resolved against the current folder here and not wherever it is used later.
    return m && !m->OpenAndRememberWebSite(QFileInfo(file).absoluteFilePath()).isEmpty();
}

bool TWebSiteCommands::CloseWebSite()
{
    TKorvexProject *m = model();
    // Returns false both when nothing is open and when the model reports that the WebSite was not
    // closed.
    if (!m || !m->IsOpen())
        return false;
    return m->CloseWebSite(true);
}

bool TWebSiteCommands::RunWebSiteWizard()
{
    TKorvexProject *m = model();
    // While this is set, the HistoryChanged handler of AttachModel does nothing. It has to be
    // cleared before returning, or later history changes would no longer refresh the styles panel.
    m_inWizard = true;
    const bool made = m && kv::website::RunWebSiteWizard(m, m_window);
    m_inWizard = false;
    // Done whether or not a WebSite was made, since history changes during the wizard were passed
    // over.
    kv::styles::RefreshStylesPanel();
    return made;
}

bool TWebSiteCommands::RunPropertiesDialog(const QString &page)
{
    TKorvexProject *m = model();
    // The dialog works on the storage of an open WebSite, so a closed one, or one without a root,
    // ends here with false.
    if (!m || !m->IsOpen() || !m->Root())
        return false;
    // The hourglass while the dialog is made and loaded; not while the user works in it.
    std::optional<THourGlass> busy(std::in_place);
    TOwnedWindow<TfrmProject> dialog(m_window);
    const QString file = m->FileName();
    // Only the last suffix is dropped: "/w/my.site.kws" gives "my.site".
    dialog->WebSiteNodeText = QFileInfo(file).completeBaseName();
    dialog->WebSiteNode = TProjectNodeData{file, m->HTMLDirectory(), 0};
    dialog->WebSiteStorage = m->Root();
    dialog->PID = m->PID();
    dialog->ShowStatus = m->Host.ShowStatus;
    QPointer<TKorvexProject> guarded(m);
    // The model is guarded because the callback is kept in the dialog: if the model is destroyed
    // while the dialog is open, reopening does nothing.
    dialog->ReopenWebSite = [guarded] {
        if (guarded)
            guarded->ReopenWebSite();
    };
    // Reads from the storage and names given above, so those assignments have to come first; the
    // page is chosen after it.
    dialog->LoadSettings();
    // The Directories page has a method of its own, other pages are found by name, and an empty
    // name leaves the page as it is.
    if (page == u"Directories"_s)
        dialog->ShowDirectoriesPage();
    else if (!page.isEmpty())
        dialog->ShowPage(page);
    // Ends the hourglass ahead of the end of the scope, since Execute returns only when the user
    // is done.
    busy.reset();
    return dialog->Execute();
}

namespace {

// What the style-sheet windows ask of the open WebSite: while the WebSites panel exists, its
// check-outs, document types, documents folder and backup; and opening and closing WebSites.
void connectStyleSheets(TWebSiteCommands *commands)
{
    kv::styles::TStyleWebSiteHooks &hooks = kv::styles::StyleWebSiteHooks();
    // The hooks are shared and may outlive the commands, so each one goes through this guard;
    // afterwards they answer false or empty, or do nothing.
    const QPointer<TWebSiteCommands> guarded(commands);
    const auto open = [guarded]() -> TKorvexProject * { return guarded ? guarded->OpenModel() : nullptr; };
    hooks.PanelExists = [guarded] { return guarded && guarded->Panel(); };
    hooks.OpenFile = [open] {
        TKorvexProject *m = open();
        return m ? m->FileName() : QString();
    };
    // Opening goes through the commands and may make the model. The questions around it use
    // `open`, which never does, and so get "no" or an empty name while no WebSite is open.
    hooks.Open = [guarded](const QString &file) { return guarded && guarded->OpenWebSiteFile(file); };
    hooks.Close = [guarded] { return guarded && guarded->CloseWebSite(); };
    hooks.IsCheckedOut = [open](const QString &file) {
        // Checked out by another user: this program's own check-outs are its open documents.
        TKorvexProject *m = open();
        // For a document checked out with this program's PID the answer is false; with a different
        // owner it is true.
        return m && m->IsDocumentCheckedOut(file) && m->GetCheckOutOwner(file) != m->PID();
    };
    hooks.IsFileType = [open](const QString &file) {
        TKorvexProject *m = open();
        return m && m->IsWebSiteDocument(file);
    };
    hooks.HTMLDirectory = [open] {
        TKorvexProject *m = open();
        return m ? m->HTMLDirectory() : QString();
    };
    hooks.Backup = [open] {
        if (TKorvexProject *m = open())
            m->BackupWebSite(false);
    };
}

const QString kPanelName = u"tpnlProjects"_s;

// Builds the WebSites panel or brings it into view: the View command's toggle, used only when the
// panel is not built or can not be seen (hidden, its tab behind another, its dock hidden).
void ShowWebSitesPanel(kv::ui::IPanelSite &site, TWebSiteCommands *commands)
{
    TWebSitesPanel *panel = commands->Panel();
    // The test matters because the command is a toggle: used on a panel already in view, it would
    // hide it.
    if (!panel || !panel->isVisible())
        site.TogglePanel(kPanelName);
}

} // namespace

TWebSiteArea SetupArea(const kv::ui::TAreaSetup &setup, const TWebSiteParts &parts)
{
    TWebSiteArea area;
    // The window is also the QObject parent, so it owns the commands and deletes them with itself;
    // the raw pointer in the area is not to be deleted.
    area.Commands = new TWebSiteCommands(setup.Window, parts.Model, setup.Window);
    TWebSiteCommands *commands = area.Commands;
    // The routes are required and used without a test, while the panel site may be null and is
    // tested wherever it is used.
    kv::ui::ICommandRoutes &routes = *setup.Commands;
    // The panel shows first (built when needed), then the open dialog: what was opened is in view.
    routes.Route(u"mnuFileOpenWebsite"_s, [commands, site = setup.Panels] {
        if (site)
            ShowWebSitesPanel(*site, commands);
        commands->ShowOpenWebSiteDialog();
    }, false);
    routes.Route(u"mnuFileCloseWebsite"_s, [commands] { commands->CloseWebSite(); }, false);
    // Tools > Check WebSite lists what it finds on the panel's Checks page, as the panel's own
    // check does: the panel shows first (built when needed), so that the findings are in view.
    routes.Route(u"mnuToolsCheckWebSite"_s, [commands, site = setup.Panels] {
        if (site)
            ShowWebSitesPanel(*site, commands);
        // Asked again after the panel is shown, because the panel may only just have been built;
        // without a model there is still none, and nothing is checked.
        if (TWebSitesPanel *panel = commands->Panel())
            panel->CheckWebSite();
    }, false);
    // Linking the WebSite's style sheets into the pages selected in the documents list: a command
    // run by name, with no menu item of its own.
    routes.Route(u"popProjDocsStyles"_s, [commands] {
        // Does not bring the panel up: the command works on a selection, and an unbuilt panel has
        // none.
        if (TWebSitesPanel *panel = commands->Panel())
            panel->LinkStyleSheetsToSelection();
    }, false);
    if (setup.Panels) {
        kv::ui::TResourcePanelInfo info{kPanelName, u"WebSites"_s, u"Projects"_s, true, 0,
                                        u"frmRM_Websites_Main.htm"_s};
        kv::ui::IPanelSite *site = setup.Panels;
        // Only the recipe is registered here; the contents are made when the site calls it. If
        // CreatePanel returns null, the tool panel keeps an empty layout and no drop targets are
        // registered.
        site->RegisterPanel(info, [commands, site](TToolPanel *panel) {
            auto *layout = new QVBoxLayout(panel->Content());
            layout->setContentsMargins(0, 0, 0, 0);
            if (TWebSitesPanel *webSites = commands->CreatePanel(panel->Content())) {
                layout->addWidget(webSites);
                site->RegisterDropControl(webSites->Tree(), kv::ui::TDropControl::WebSitesTree);
                site->RegisterDropControl(webSites->Files(), kv::ui::TDropControl::WebSiteDocumentsList);
            }
        });
        // The contents are looked up among the children at each event, so an event reaching a
        // panel without contents does nothing.
        auto webSitesOf = [](TToolPanel *panel) { return panel->findChild<TWebSitesPanel *>(); };
        kv::ui::TPanelEvents events;
        events.BeginDockChange = [webSitesOf](TToolPanel *panel) {
            if (TWebSitesPanel *webSites = webSitesOf(panel))
                webSites->BeginDockChange();
        };
        events.DockChanged = [webSitesOf](TToolPanel *panel) {
            if (TWebSitesPanel *webSites = webSitesOf(panel))
                webSites->DockChanged();
        };
        events.FileFiltersChanged = [webSitesOf](TToolPanel *panel) {
            if (TWebSitesPanel *webSites = webSitesOf(panel))
                webSites->FileFiltersChanged();
        };
        // Uses the name the panel was registered under, which ties the events to that panel.
        site->SetPanelEvents(info.Name, events);
    }
    // Has to be done before the panel is built, as CreatePanel copies both pointers.
    commands->SetDocuments(parts.Mdi, parts.DocWindow);
    if (parts.Mdi) {
        QObject::connect(parts.Mdi, &TMDI::DocumentClosing, commands, [commands](TKVDocument *document) {
            // Remote documents are skipped, and so are documents closed while no WebSite is open.
            // With `commands` as the context object, the connection ends when the commands are
            // deleted.
            if (TKorvexProject *m = commands->OpenModel(); m && document && !document->IsRemote)
                m->DocumentClosed(document->FileName);
        });
    }
    if (parts.DocWindow) {
        QObject::connect(parts.DocWindow, &TfrmDoc::DocumentRenamed, commands,
                         [commands](const QString &oldName, const QString &newName) {
                             // The two are told independently: the model only while a WebSite is
                             // open, the panel whenever it exists.
                             if (TKorvexProject *m = commands->OpenModel())
                                 m->DocumentRenamed(oldName, newName);
                             if (TWebSitesPanel *panel = commands->Panel())
                                 panel->DocumentRenamed(oldName, newName);
                         });
        // A page the site browser shows is shown afresh once saved.
        QObject::connect(parts.DocWindow, &TfrmDoc::DocumentSaved, commands, [commands, mdi = parts.Mdi] {
            // The handler takes no arguments from the signal; the file name comes from the active
            // document.
            TKVDocument *document = mdi ? mdi->ActiveDocument() : nullptr;
            if (TWebSitesPanel *panel = commands->Panel(); panel && document && !document->IsRemote)
                panel->DocumentSaved(document->FileName);
        });
    }
    // From here on a WebSite file given to the file commands is opened through the model; the
    // result tells them whether it opened.
    if (parts.Files)
        parts.Files->OpenWebSiteFile = [commands](const QString &file) { return commands->OpenWebSiteFile(file); };
    connectStyleSheets(commands);
    return area;
}

} // namespace kv::website
