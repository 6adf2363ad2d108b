#include "app/initialise.h"

#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "platform/registrystore.h"
#include "ui/common/messagebox.h"
#include "ui/preview/formwidgets.h"

using namespace Qt::Literals::StringLiterals;

void InitialiseApplication(const QStringList &arguments)
{
    kv::ui::InstallMessageBoxWindow();
    kv::ui::InstallFormControlWidgets();
    kv::ensureUserFolders();
    kv::sweepStaleTempFolders();
    try {
        kv::CreateGateway();
        if (!KorvexOptions)
            KorvexOptions = new TKorvexOptions(nullptr);
        KorvexOptions->Version = u"6"_s;
        KorvexOptions->Revision = u"0"_s;
        KorvexOptions->AppTitle = u"Korvex Professional"_s;
    } catch (const std::exception &e) {
        qWarning("Start-up: %s", e.what());
    }
    if (!KorvexOptions)
        return;
    for (const QString &arg : arguments) {
        if (arg.toLower() == u"/nf"_s)
            KorvexOptions->SetAllowReopen(false);
    }
}

void ShowStartupNotices()
{
    const QString notice = kv::RegistryStore::takeNotice();
    if (!notice.isEmpty())
        MessageDlg(notice, mtWarning, mbOK);
}

void FinaliseApplication()
{
    if (KorvexReg)
        CloseProductKey(*KorvexReg);
    delete KorvexOptions;
    KorvexOptions = nullptr;
    kv::removePrivateTempFolder();
}
