#include "ui/panels/panelsarea.h"

#include "core/helpservice.h"
#include "editing/tagcommands.h"
#include "core/options.h"
#include "ui/common/areas.h"
#include "ui/net/internetfiles.h"
#include "ui/panels/ddeserver.h"
#include "ui/panels/paneltable.h"
#include "ui/panels/resourcedocks.h"
#include "ui/widgets/toolpanel.h"

#include <QAction>
#include <QBoxLayout>
#include <QListView>
#include <QPointer>
#include <QMainWindow>
#include <QMenu>
#include <QTreeWidget>
#include <QShortcut>

using namespace Qt::Literals::StringLiterals;

namespace kv::panels {

namespace {

void registerInternetFiles(TResourceDocks *docks, const TPanelsParts &parts)
{
    TResourcePanelInfo info{u"tpnlInternet"_s, u"Internet Files"_s, u"Internet"_s, true, 1,
                            u"rp_if_Internet_Files_Resource_Manager.htm"_s};
    docks->RegisterPanel(info, [docks, open = parts.OpenRemoteFile, cancelHook = parts.SetConnectionCancelHook,
                                documentOpen = parts.DocumentOpen, documentFile = parts.DocumentFileName](TToolPanel *panel) {
        auto *browser = new TInternetFiles(panel->Content());
        auto *layout = new QVBoxLayout(panel->Content());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        // The splitters and columns come back as they were left.
        browser->KeepPanelState = true;
        browser->RestorePanelState();
        docks->RegisterDropControl(browser->tvInternet, kv::ui::TDropControl::InternetSiteTree);
        docks->RegisterDropControl(browser->lvInternetFiles, kv::ui::TDropControl::InternetFilesList);
        docks->RegisterDropControl(browser->lvInternetIcons, kv::ui::TDropControl::InternetFilesList);
        browser->OnEditFile = [open](const QString &local, const QString &remote, const FTP_SITE_INFO &site) {
            if (open)
                open(local, remote, site);
        };
        // A remote file dragged out is its name, or its link while a document is open.
        browser->OnDragText = [documentOpen, documentFile](const QString &name) {
            if (!documentOpen || !documentOpen())
                return name;
            return kv::editing::BuildLinkTag(documentFile ? documentFile() : QString(), name, QString());
        };
        // Esc in the main window stops a connection attempt or a transfer of the browser.
        if (cancelHook) {
            const QPointer<TInternetFiles> guarded(browser);
            cancelHook([guarded] { return guarded && (guarded->Connecting() || guarded->Busy()); },
                       [guarded] {
                           if (guarded)
                               guarded->Stop();
                       });
        }
    });
    // In its new place the site tree shows its first node opened.
    kv::ui::TPanelEvents events;
    events.DockChanged = [](TToolPanel *panel) {
        auto *browser = panel->findChild<TInternetFiles *>();
        if (browser && browser->tvInternet->topLevelItemCount() > 0)
            browser->tvInternet->topLevelItem(0)->setExpanded(true);
    };
    docks->SetPanelEvents(info.Name, events);
}

} // namespace

TPanelsArea SetupArea(const kv::ui::TAreaSetup &setup, const TPanelsParts &parts)
{
    QMainWindow *window = setup.Window;
    kv::ui::ICommandRoutes &routes = *setup.Commands;
    TPanelsArea area;
    area.Docks = TResourceDocks::of(window);
    TResourceDocks *docks = area.Docks;
    if (!docks)
        return area;
    docks->ShowHelp = [](const QString &topic) { ShowHelpTopic(HelpStringForTopic(topic)); };
    registerInternetFiles(docks, parts);
    // Changed file-type filters reach every panel that lists files.
    if (KorvexOptions)
        KorvexOptions->OnFiltersChanged = [guarded = QPointer<TResourceDocks>(docks)](QObject *) {
            if (guarded)
                guarded->FileFiltersChanged();
        };

    // Every panel's View command: built on first use, toggled afterwards. A panel whose window is
    // not in the program yet keeps its command waiting.
    for (const TPanelRow &row : panelTable()) {
        const QString command = QString::fromLatin1(row.Command);
        if (kv::ui::findWaitingCommand(command))
            continue;
        routes.Route(command, [docks, name = QString::fromLatin1(row.Name)] { docks->TogglePanel(name); }, false);
    }
    routes.Route(u"mnuViewRMLeftResourceManagerVisible"_s, [docks] { docks->ToggleDock(true); }, false);
    routes.Route(u"mnuViewRMRightResourceManagerVisible"_s, [docks] { docks->ToggleDock(false); }, false);
    for (const TConfiguration &c : configurations())
        routes.Route(QString::fromLatin1(c.Name), [docks, name = QString::fromLatin1(c.Name)] {
            docks->ApplyConfiguration(name);
        }, false);
    routes.Route(u"mnuViewRMHide"_s, [docks] { docks->ToggleResourceManager(); }, false);
    routes.Route(u"mnuViewRMHelp"_s, [] {
        ShowHelpTopic(HelpStringForTopic(TResourceDocks::ResourceManagerHelpTopic()));
    }, false);

    // The sub-menu's check marks follow the panels and the docks each time it opens.
    if (auto *menu = window->findChild<QMenu *>(u"mnuViewResMan"_s)) {
        auto check = [window](const QString &name, bool on) {
            if (auto *item = window->findChild<QAction *>(name)) {
                item->setCheckable(true);
                item->setChecked(on);
            }
        };
        QObject::connect(menu, &QMenu::aboutToShow, docks, [docks, check] {
            for (const TPanelRow &row : panelTable())
                check(QString::fromLatin1(row.Command), docks->IsPanelShown(QString::fromLatin1(row.Name)));
            for (const bool left : {true, false}) {
                const QString name = left ? u"mnuViewRMLeftResourceManagerVisible"_s
                                          : u"mnuViewRMRightResourceManagerVisible"_s;
                // A dock without a panel stays offered: choosing it says how to fill it.
                check(name, docks->DockShown(left));
            }
        });
    }

    // F11 gives the document window the focus while a document is open.
    auto *f11 = new QShortcut(QKeySequence(Qt::Key_F11), window, nullptr, nullptr, Qt::WindowShortcut);
    f11->setObjectName(u"scFocusDocument"_s);
    QObject::connect(f11, &QShortcut::activated, window, [parts] {
        if (parts.DocumentOpen && parts.DocumentOpen() && parts.FocusDocument)
            parts.FocusDocument();
    });

    area.Dde = new TDdeServer(window);
    area.Dde->OpenDocumentFile = [open = parts.OpenDocumentFile](const QString &file) {
        if (open)
            open(file);
    };
    return area;
}

} // namespace kv::panels
