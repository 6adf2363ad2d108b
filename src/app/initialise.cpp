/*
 * Brings the program up and down around the main window. Start-up registers the window hooks,
 * prepares folders and settings, recovers interrupted saves, makes the gateway and then the
 * options, and only then decides whether this copy runs or hands its files to the first one. What
 * the recovery found waits in a file-level list until the notices are shown, so
 * InitialiseApplication has to run before ShowStartupNotices. Shutdown releases the splash, key,
 * options and temporary folder.
 */
#include "app/initialise.h"


#include "app/commandline.h"
#include "app/migration.h"
#include "app/oneinstance.h"
#include "app/splash.h"
#include "core/appservices.h"
#include "core/options.h"
#include "net/siteprofiles.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "platform/privatefiles.h"
#include "platform/programfolder.h"
#include "platform/registrystore.h"
#include "ui/common/messagebox.h"
#include "ui/common/scriptedanswers.h"
#include "ui/common/windowkeyboard.h"
#include "ui/help/helpwindow.h"
#include "ui/preview/browsercontrol.h"
#include "ui/preview/formwidgets.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

TStartupFlags StartupFlags;

namespace {

// The copies of old text that the start-up recovery kept, until they are named to the user.
QList<kv::TKeptCopy> g_keptCopies;

} // namespace

// One page with a kept copy is enough to switch the heading to the "has not put back" wording,
// even when the other pages were restored. Entries with an empty Copy then still get the short
// form, without a place to look.
QString KeptCopiesNotice(const QList<kv::TKeptCopy> &copies)
{
    const bool anyKept = std::any_of(copies.begin(), copies.end(), [](const kv::TKeptCopy &c) { return !c.Copy.isEmpty(); });
    QString text;
    if (!anyKept)
        text = copies.size() == 1 ? u"Korvex was stopped while it was saving a page:\n"_s
                                  : u"Korvex was stopped while it was saving these pages:\n"_s;
    else
        text = copies.size() == 1
                   ? u"Korvex was stopped while it was writing a page, and has not put that page's old text back:\n"_s
                   : u"Korvex was stopped while it was writing these pages, and has not put the old text of all of them back:\n"_s;
    for (const kv::TKeptCopy &copy : copies) {
        // Why must not be empty, because at(0) reads its first character. It is capitalised to
        // start a sentence: "the disk is full" becomes "The disk is full".
        const QString why = copy.Why.at(0).toUpper() + copy.Why.mid(1);
        // Both values go into one arg() call, so a "%2" inside a page name is left as text and not
        // taken for a placeholder.
        if (copy.Copy.isEmpty())
            text += u"\n%1\n%2.\n"_s.arg(kv::ShownLocalName(copy.Page), why);
        else
            text += u"\n%1\n%2. The text it had before that write is kept in %3\n"_s.arg(kv::ShownLocalName(copy.Page), why,
                                                                                          kv::ShownLocalName(copy.Copy));
    }
    if (anyKept)
        text += u"\nCompare the copy with the page and keep what you need; Korvex leaves both as they are."_s;
    return text;
}

bool InitialiseApplication(const QStringList &arguments, TOneInstance *guard)
{
    kv::ui::InstallMessageBoxWindow();
    kv::ui::InstallWindowKeyboard();
    kv::ui::InstallHelpWindow();
    kv::ui::InstallScriptedAnswers();
    kv::ui::InstallFormControlWidgets();
    kv::ensureUserFolders();
    // The files that hold passwords are the user's alone, those written before too.
    kv::makeSettingsStorePrivate();
    MakeSiteProfilesPrivate();
    kv::sweepStaleTempFolders();
    g_keptCopies = kv::recoverInterruptedWrites();
    // A failure here may leave KorvexOptions or KorvexReg null, which is why the code below tests
    // each before using it.
    try {
        kv::CreateGateway();
        if (!KorvexOptions)
            KorvexOptions = new TKorvexOptions(nullptr);
        KorvexOptions->Version = QStringView(kv::app::ProductVersion).toString();
        KorvexOptions->Revision = QStringView(kv::app::ProductRevision).toString();
        KorvexOptions->AppTitle = u"Korvex Professional"_s;
    } catch (const std::exception &e) {
        qWarning("Start-up: %s", e.what());
    }
    // The arguments as the command line gave them, or as main() passed them on ("/m", "--", files).
    const kv::app::CommandLine line = kv::app::ParseCommandLine(arguments);
    // This needs the options, which hold the multiple-copies setting, and comes before the splash
    // so that a copy that hands over its files ends without showing one. Without an options
    // object, mayRun is true.
    if (guard && guard->SecondCopy()) {
        const bool mayRun = !(KorvexOptions && KorvexOptions->NoMultiVex()) || line.multiple;
        // The first copy is notified in both cases, but the answer matters only when this copy may
        // not run.
        const bool handedOver = guard->NotifyFirstCopy(arguments, !mayRun);
        if (!mayRun) {
            if (handedOver)
                return false;
            // The running copy did not take the files (it does not answer): they are not dropped,
            // this copy opens them itself.
            qWarning("The running copy of Korvex did not take the files; this copy opens them");
        }
    }
    SetBrowserControlProbe(&kv::preview::SystemBrowserAvailable);
    CreateSplash();
    // Without options the program still starts, but "/nf" and the syntax settings migration are
    // skipped.
    if (!KorvexOptions)
        return true;
    if (line.noReopen)
        KorvexOptions->SetAllowReopen(false);
    ShowSplashStatus(u"Initializing Korvex..."_s);
    if (KorvexReg)
        MigrateSyntaxFileSettings(*KorvexReg, StartupFlags);
    return true;
}

void ShowStartupNotices()
{
    // The list is emptied before the box opens, so a second call finds nothing to repeat.
    if (!g_keptCopies.isEmpty()) {
        const QList<kv::TKeptCopy> copies = std::exchange(g_keptCopies, {});
        MessageDlg(KeptCopiesNotice(copies), mtWarning, mbOK);
    }
    const QString notice = kv::RegistryStore::takeNotice();
    if (!notice.isEmpty())
        MessageDlg(notice, mtWarning, mbOK);
    // Once per run: the program's own data (syntax, colours, help, pictures) was not found.
    if (const QString missing = kv::missingDataNotice(); !missing.isEmpty()) {
        qWarning("%s", qUtf8Printable(missing));
        MessageDlg(missing, mtError, mbOK);
    }
}

// The key is closed while KorvexReg is still tested for null, and KorvexOptions is reset after the
// delete so that later null tests hold and a repeated call deletes nothing.
void FinaliseApplication()
{
    FreeSplash();
    if (KorvexReg)
        CloseProductKey(*KorvexReg);
    delete KorvexOptions;
    KorvexOptions = nullptr;
    kv::removePrivateTempFolder();
}
