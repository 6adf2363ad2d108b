// The main window's Internet files browser: a tool window of its own until the Internet Files
// panel takes it over; a file edited from it opens as a remote document.

#include "app/docwindow.h"
#include "app/mainwindow.h"
#include "ui/net/internetfiles.h"

void TfrmMain::mnuViewRMInternetClick()
{
    auto *browser = findChild<TInternetFiles *>();
    if (!browser) {
        browser = new TInternetFiles(this);
        browser->setWindowFlag(Qt::Tool);
        browser->OnEditFile = [this](const QString &local, const QString &remote, const FTP_SITE_INFO &site) {
            m_docWindow->OpenRemoteFile(local, remote, site);
        };
    }
    browser->show();
    browser->raise();
}
