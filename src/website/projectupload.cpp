// The model's upload and download runs: the questions before a run, the progress window around it,
// and the settings the run reads from the open WebSite.

#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "website/project.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

// The members are gathered here at the moment of the call. PublishChoice holds the answer
// PrepareUpload stored last, so the settings have to be taken after the questions; RunUpload does
// that when it constructs the uploader.
TUploadSettings TKorvexProject::GetUploadSettings() const
{
    TUploadSettings s;
    s.DocumentsFolder = HTMLDirectory();
    s.Extensions = GetExtensions();
    s.UploadTags = GetUploadTags();
    s.UploadFileOption = UploadFileOption();
    s.Publish = Publish();
    s.PublishChoice = PublishChoice;
    s.PublishSettings = GetPublishSettings();
    s.Server = ServerDetails();
    s.LocalUploadDir = LocalUploadDir();
    return s;
}

void TKorvexProject::CancelTransfer()
{
    // m_transfer points at a local object of RunUpload or DownloadWebSite and is null outside a
    // run, when a cancel does nothing.
    if (m_transfer)
        m_transfer->CancelTransfer();
}

TWebSiteScope TKorvexProject::Scope() const
{
    return TWebSiteScope::Of(FileName(), HTMLDirectory(), ServerDetails(), UploadToLocalDir(), LocalUploadDir());
}

// Agreement comes from any of three sources, tried in this order: the scope's DocumentsBeside, the
// keys agreed to on this object, and IsWebSiteAgreed. The scope is built afresh from the current
// settings, so an agreement counts for the scope's key and not for the project as a whole.
bool TKorvexProject::IsAgreedTo() const
{
    const TWebSiteScope scope = Scope();
    return scope.DocumentsBeside || m_agreedScopes.contains(scope.Key()) || IsWebSiteAgreed(scope);
}

bool TKorvexProject::AgreeToRun()
{
    if (!IsOpen())
        return false;
    if (IsAgreedTo())
        return true;
    const TWebSiteScope scope = Scope();
    // A refusal is not recorded, so the next run asks again.
    if (MessageDlg(WebSiteAgreementQuestion(scope), mtConfirmation, mbYesNo) != mrYes)
        return false;
    m_agreedScopes.insert(scope.Key());
    AgreeToWebSite(scope);
    return true;
}

// Records the current scope as agreed to without asking, in the same two places as AgreeToRun.
void TKorvexProject::KeepAgreement()
{
    if (!m_root)
        return;
    const TWebSiteScope scope = Scope();
    m_agreedScopes.insert(scope.Key());
    AgreeToWebSite(scope);
}

// Gives true only when nothing is missing and every question was answered in favour. Even after
// the user adds the missing details the result is false, so the command has to be started again
// and then reads the new settings.
bool TKorvexProject::PrepareUpload(const QString &notUploaded, bool localCounterpart)
{
    // A copy to a local directory needs no server details, so this question is left out for it.
    if (!localCounterpart && !TWebSiteUploader::HasServerDetails(ServerDetails())) {
        if (MessageDlg(u"You don't currently have a Web Server configured for this WebSite. Would you like to add "
                       u"those details now?"_s,
                       mtConfirmation, mbYesNo) == mrYes) {
            if (Host.RunPropertiesPage && Host.RunPropertiesPage(u"Web Server"_s)) {
                TouchSharedFile();
                SignalReload();
            }
        } else {
            MessageDlg(notUploaded, mtInformation, mbOK);
        }
        return false;
    }
    if (HTMLDirectory().isEmpty()) {
        if (MessageDlg(u"You don't currently have an HTML directory configured for this WebSite. Without a local base "
                       u"HTML directory Korvex cannot create your remote directory structure. \r\nWould you like to "
                       u"add those details now?"_s,
                       mtConfirmation, mbYesNo) == mrYes) {
            if (Host.RunPropertiesPage && Host.RunPropertiesPage(u"Directories"_s)) {
                TouchSharedFile();
                SignalReload();
            }
        }
        return false;
    }
    if (!AgreeToRun())
        return false;
    if (Publish()) {
        // Without the hook the choice is 0; a negative answer stops the upload. When Publish() is
        // false, PublishChoice keeps its earlier value, so it means something only together with
        // Publish(), as UploadDocuments tests it.
        const int choice = Host.ChoosePublishing ? Host.ChoosePublishing() : 0;
        if (choice < 0)
            return false;
        PublishChoice = choice;
    }
    return true;
}

// localCounterpart is the kind of target the command read before its questions. If the setting has
// changed since, the run is dropped without a message, as the command would otherwise take the
// wrong branch. AgreeToRun asks again only when the scope is no longer agreed to.
bool TKorvexProject::ReadyToRun(bool localCounterpart)
{
    // Once more just before the run: the WebSite may have been read again (a shared WebSite another
    // user changed) while the questions were open, and the run takes its settings as they are now.
    return AgreeToRun() && UploadToLocalDir() == localCounterpart;
}

void TKorvexProject::RunUpload(const std::function<void(TWebSiteUploader &)> &work)
{
    TUploadHooks hooks;
    // A file whose upload is prevented may still go when it is checked out and its owner equals
    // PID().
    hooks.UploadAllowed = [this](const QString &file) {
        if (!IsUploadPrevented(file))
            return true;
        return IsDocumentCheckedOut(file) && GetCheckOutOwner(file) == PID();
    };
    hooks.AskOverwrite = Host.AskOverwrite;
    hooks.Publishing.SaveOpenDocument = Host.SaveOpenDocument;
    hooks.Publishing.ReloadOpenDocument = Host.ReloadOpenDocument;
    TWebSiteUploader run(GetUploadSettings(), hooks);
    run.LogFile = ProgramFolder() + u"WebSite.log"_s;
    // What publishing left out of a page goes into the log as it happens, and is shown at the end.
    QStringList publishNotes;
    // Set on the run's own hooks because the lambda refers to the run, which exists only after its
    // construction.
    run.UploadHooks.Publishing.Report = [&run, &publishNotes](const QString &note) {
        run.AddTranscriptLine(u"Publishing: "_s + note);
        publishNotes << note;
    };
    // Cleared first, so that results of the previous run are not seen during this one.
    PermissionedDenied = false;
    LocalUploadError = false;
    LeftOut.clear();
    {
        m_transfer = &run;
        const bool wasBusy = m_busy;
        m_busy = true;
        // The destructor ends the run on every way out of the block, an exception from
        // BeginTransferRun included. It clears m_transfer before calling EndTransferRun, so a
        // cancel from that hook reaches no transfer. m_busy goes back to its earlier value, not to
        // false, so a caller that was already busy stays so.
        struct End {
            TKorvexProject *self;
            bool wasBusy;
            ~End()
            {
                self->m_transfer = nullptr;
                self->m_busy = wasBusy;
                if (self->Host.EndTransferRun)
                    self->Host.EndTransferRun();
            }
        } end{this, wasBusy};
        if (Host.BeginTransferRun)
            Host.BeginTransferRun(run, u"WebSite Uploader"_s);
        try {
            work(run);
        } catch (...) {
            // The run's resources are released by their owners; the model stays usable.
        }
    }
    // The run is declared outside the block, so it can still be read here. This is also reached
    // after an exception, and then gives what the run had recorded by that point.
    PermissionedDenied = run.PermissionedDenied;
    LocalUploadError = run.LocalUploadError;
    LeftOut = run.LeftOut();
    // After the progress window has gone: what the run left out, whichever command started it.
    if (!LeftOut.isEmpty())
        MessageDlg(LeftOutSummaryText(LeftOut) + u"\r\n\r\nThe WebSite's log names them too: "_s + run.LogFile,
                   mtWarning, mbOK);
    if (!publishNotes.isEmpty())
        MessageDlg(u"Publishing left these out of the pages it uploaded:\n\n"_s + publishNotes.join(u'\n'), mtWarning,
                   mbOK);
}

void TKorvexProject::UploadDocuments(const QStringList &files)
{
    if (!IsOpen())
        return;
    const bool local = UploadToLocalDir();
    if (!PrepareUpload(u"Document not uploaded."_s, local))
        return;
    // The backup comes before ReadyToRun, so that the last check still stands directly before the
    // run.
    if (!local && Publish() && PublishChoice == 1)
        BackupWebSite(false);
    if (!ReadyToRun(local))
        return;
    RunUpload([&](TWebSiteUploader &run) {
        if (local)
            run.CopyDocumentsToLocalDir(files);
        else
            run.UploadDocuments(files);
    });
}

void TKorvexProject::UploadFolder(const QString &folder)
{
    if (!IsOpen())
        return;
    const bool local = UploadToLocalDir();
    if (!PrepareUpload(u"Folder not uploaded."_s, local) || !ReadyToRun(local))
        return;
    RunUpload([&](TWebSiteUploader &run) {
        if (local)
            run.CopyFolderToLocalDir(folder);
        else
            run.UploadFolder(folder);
    });
}

void TKorvexProject::UploadWebSite()
{
    if (!IsOpen())
        return;
    if (MessageDlg(u"Uploading an entire WebSite may take some time. Are you sure you want to continue?"_s,
                   mtConfirmation, mbYesNo) != mrYes)
        return;
    const bool local = UploadToLocalDir();
    if (!PrepareUpload(u"WebSite not uploaded."_s, local) || !ReadyToRun(local))
        return;
    // Read after ReadyToRun, so it is the folder as the settings are now, not as they were before
    // the questions.
    const QString documents = HTMLDirectory();
    RunUpload([&](TWebSiteUploader &run) {
        if (local)
            run.CopyFolderToLocalDir(documents);
        else
            run.UploadFolder(documents);
    });
}

void TKorvexProject::DownloadWebSite(const TSiteRecord &site, const QString &remoteFolder,
                                     const QString &localFolder)
{
    TSiteFtpConnection run;
    run.LogFile = ProgramFolder() + u"WebSite.log"_s;
    m_transfer = &run;
    // Declared after run and therefore destroyed before it: m_transfer is null again before the
    // connection it pointed at goes away.
    struct End {
        TKorvexProject *self;
        ~End()
        {
            self->m_transfer = nullptr;
            if (self->Host.EndTransferRun)
                self->Host.EndTransferRun();
        }
    } end{this};
    if (Host.BeginTransferRun)
        Host.BeginTransferRun(run, u"WebSite Downloader"_s);
    try {
        run.DownloadWebSite(site, remoteFolder, localFolder);
    } catch (...) {
    }
}
