// The main window's Internet Files panel: the Internet files browser in a resource panel of the
// left dock; a file edited from it opens as a remote document.

#include "ui/docwindow/docwindow.h"
#include "app/mainwindow.h"
#include "app/resourcedocks.h"
#include "ui/net/internetfiles.h"
#include "ui/widgets/toolpanel.h"

#include <QBoxLayout>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kInternetPanel = u"tpnlInternet"_s;

} // namespace

void TfrmMain::RegisterResourcePanels()
{
    TResourceDocks *docks = TResourceDocks::of(this);
    if (!docks)
        return;
    docks->RegisterPanel({kInternetPanel, u"Internet Files"_s, u"Internet"_s, true, 1}, [this](TToolPanel *panel) {
        auto *browser = new TInternetFiles(panel->Content());
        auto *layout = new QVBoxLayout(panel->Content());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        browser->OnEditFile = [this](const QString &local, const QString &remote, const FTP_SITE_INFO &site) {
            m_docWindow->OpenRemoteFile(local, remote, site);
        };
        // Esc in the main window stops a connection attempt or a transfer of the browser.
        const QPointer<TInternetFiles> guarded(browser);
        SetConnectionCancelHook([guarded] { return guarded && (guarded->Connecting() || guarded->Busy()); },
                                [guarded] {
                                    if (guarded)
                                        guarded->Stop();
                                });
    });
}

void TfrmMain::mnuViewRMInternetClick()
{
    if (TResourceDocks *docks = TResourceDocks::of(this))
        docks->TogglePanel(kInternetPanel);
}

void TfrmMain::SaveResourceLayout()
{
    if (TResourceDocks *docks = TResourceDocks::of(this))
        docks->SaveResourceLayout();
}
