/*
 * Connects the publishing commands to the WebSite model and gives that model its windows. A routed
 * upload command first fills the model's Host with callbacks, then starts the upload, and the
 * model calls back to ask a question or to open, feed and close the progress window. The replace
 * command works the other way round: it runs its own dialog, then hands one pass over a folder or
 * a file list to TSiteReplace under a progress window. In both cases the main window is disabled
 * during the work, and guarded window pointers cover its being destroyed meanwhile.
 */
#include "ui/publish/publishcommands.h"

#include "platform/dialogs.h"
#include "ui/common/messagebox.h"
#include "ui/common/ownedwindow.h"
#include "ui/net/ftpprogress.h"
#include "ui/publish/websitedialogs.h"
#include "website/project.h"
#include "website/sitereplace.h"

#include <QAction>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

// Overwrites the callbacks in the model's Host, so calling it again for the same model is fine
// between transfers. It must not be called during one: the new EndTransferRun would hold a fresh,
// empty form pointer and leave the window of the current run open.
void InstallPublishingWindows(TKorvexProject *model, QWidget *mainWindow)
{
    if (!model)
        return;
    QPointer<QWidget> main(mainWindow);
    // Shared by BeginTransferRun, which stores the window, and EndTransferRun, which deletes it.
    // The inner QPointer becomes null if the main window takes its child down first.
    auto form = std::make_shared<QPointer<TfrmFTPProgress>>();
    TKorvexProject::THost &host = model->Host;
    host.ChoosePublishing = [main, model] {
        TOwnedWindow<TfrmPublishTo> dialog(main);
        dialog->PublishChoice = model->PublishChoice;
        // -1 means the question was cancelled.
        return dialog->Execute() ? dialog->PublishChoice : -1;
    };
    host.BeginTransferRun = [main, model, form](TSiteFtpConnection &run, const QString &caption) {
        auto *f = new TfrmFTPProgress(main);
        *form = f;
        f->setWindowTitle(caption);
        // Cancel only tells the model; the window stays until EndTransferRun deletes it.
        f->OnCancel = [model] { model->CancelTransfer(); };
        // The hooks hold this guarded pointer, so one that fires after the window is gone does
        // nothing.
        QPointer<TfrmFTPProgress> p(f);
        run.Hooks.ShowItem = [p](const QString &text) {
            if (p)
                p->SetCurrentItem(text);
        };
        run.Hooks.ShowStatus = [p](const QString &text) {
            if (p)
                p->SetStatusText(text);
        };
        run.Hooks.StartFile = [p](const QString &file, qint64 size, bool upload) {
            if (p)
                p->StartFile(file, size, upload);
        };
        run.Hooks.Progress = [p](qint64 bytes, qint64 ms) {
            if (p)
                p->UpdateProgress(bytes, ms);
        };
        run.Hooks.ShowCaption = [p](const QString &text) {
            if (p)
                p->SetStatusText(text);
        };
        run.Hooks.AskFolder = [main](const QString &question) {
            const auto answer = kv::ui::AskQuestion(main, u"Confirm"_s, question,
                                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                                                        QMessageBox::YesToAll);
            // The run expects numbers: Yes gives 6, No 7, Yes to All 8, and anything else, Cancel
            // included, 2.
            return answer == QMessageBox::Yes ? 6 : answer == QMessageBox::YesToAll ? 8 : answer == QMessageBox::No ? 7 : 2;
        };
        f->show();
        if (main)
            main->setEnabled(false);
        // Must come after the main window is disabled: Qt passes the disabling on to child
        // widgets, and without this line the progress window could not take a click on Cancel.
        f->setEnabled(true);
    };
    host.EndTransferRun = [main, form] {
        if (main)
            main->setEnabled(true);
        // Deleting the window also nulls the shared pointer, so a second call finds nothing to
        // delete.
        if (*form)
            delete form->data();
    };
    host.AskOverwrite = [main](const QString &question) {
        const auto answer = kv::ui::AskQuestion(main, u"Confirm"_s, question,
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll);
        // No Cancel here: every answer other than Yes or Yes to All counts as 7, the same as No.
        return answer == QMessageBox::Yes ? 6 : answer == QMessageBox::YesToAll ? 8 : 7;
    };
}

namespace {

// One multi-file pass under the progress window, with the main window disabled while it runs.
int runSitePass(const TPublishingHost &host, const QString &caption,
                const std::function<int(TfrmGeneralProgress &progress)> &pass, bool *cancelled)
{
    TOwnedWindow<TfrmGeneralProgress> progress(host.MainWindow);
    progress->SetCaption(caption);
    progress->show();
    if (host.MainWindow)
        host.MainWindow->setEnabled(false);
    const int count = pass(*progress);
    if (!progress) {
        // Gone with the main window: the pass ends there.
        *cancelled = true;
        return count;
    }
    // Enabled before the progress window hides, since a disabled window can not take the
    // activation back. The early return above keeps this from touching host.MainWindow, a plain
    // pointer, once that window is destroyed.
    if (host.MainWindow)
        host.MainWindow->setEnabled(true);
    *cancelled = progress->Cancelled();
    progress->hide();
    return count;
}

bool confirmMultiFileOperation()
{
    return MessageDlg(u"Are you sure you want to continue with this multi-file operation?"_s, mtConfirmation,
                      mbYesNo) == mrYes;
}

} // namespace

void ShowSiteReplace(TKorvexProject *model, const TPublishingHost &host, const QString &folder, const QStringList &files)
{
    if (!model || !model->IsOpen())
        return;
    TOwnedWindow<TfrmWSReplace> dialog(host.MainWindow);
    // An action whose chooser the host did not supply can not be picked.
    dialog->btnBody->setEnabled(bool(host.ChooseBodyTag));
    dialog->btnInformation->setEnabled(bool(host.ChooseHeadBuilder));
    if (files.isEmpty())
        dialog->ShowSelectedFolder(folder);
    else
        dialog->ShowFileList(files);
    // A folder that went away meanwhile ends the command before any progress is shown.
    if (!dialog->Execute() || (files.isEmpty() && !QFileInfo(folder).isDir()))
        return;
    TSiteReplaceHooks hooks;
    // The dialog keeps line breaks as a single CR; the documents' own breaks are CR LF or LF.
    hooks.ReplaceInOpenDocument = host.ReplaceInOpenDocument;
    hooks.UpdateHeadInOpenDocument = host.UpdateHeadInOpenDocument;
    // The hook has the type of the host's ReplaceFirstTagInOpenDocument; the host's own
    // ReplaceTagInOpenDocument has another type and is not used here.
    hooks.ReplaceTagInOpenDocument = host.ReplaceFirstTagInOpenDocument;
    // Works on a copy, so the shared hooks never refer to the progress window of one pass.
    auto progressHooks = [&hooks](TfrmGeneralProgress &progress) {
        TSiteReplaceHooks h = hooks;
        h.ShowItem = [&progress](const QString &item) { progress.SetText(item); };
        h.Cancelled = [&progress] { return progress.Cancelled(); };
        return h;
    };
    bool cancelled = false;
    // The files a pass left out (links out of the WebSite's folder), named when it ends, and the
    // documents it could not change (left as they were), each with its reason.
    QStringList leftOut;
    QStringList failures;
    auto tellLeftOut = [&leftOut, &failures] {
        if (!leftOut.isEmpty())
            MessageDlg(LeftOutSummaryText(leftOut), mtWarning, mbOK);
        if (!failures.isEmpty())
            MessageDlg(u"These documents were not changed:\r\n\r\n"_s + failures.join(u"\r\n"_s), mtWarning, mbOK);
    };
    // Body and Information finish inside their case; only the text replacement goes on below the
    // switch.
    switch (dialog->Action) {
    case TfrmWSReplace::raBody: {
        QString bodyTag;
        // The order matters: the tag is chosen first, a cancelled or empty choice ends the
        // command, and the confirmation is asked last.
        if (!host.ChooseBodyTag || !host.ChooseBodyTag(bodyTag) || bodyTag.isEmpty() || !confirmMultiFileOperation())
            return;
        runSitePass(host, u"Updating Documents..."_s, [&](TfrmGeneralProgress &progress) {
            TSiteReplace update(model->HTMLDirectory(), model->GetExtensions(), progressHooks(progress));
            const int changed = files.isEmpty() ? update.UpdateBodyInFolderTree(folder, bodyTag)
                                                : update.UpdateBodyInFiles(files, bodyTag);
            // Copied out here because the TSiteReplace object ends with the lambda.
            leftOut = update.LeftOut();
            failures = update.Failures();
            return changed;
        }, &cancelled);
        tellLeftOut();
        return;
    }
    case TfrmWSReplace::raInformation: {
        const THeadBuilder build = host.ChooseHeadBuilder ? host.ChooseHeadBuilder() : THeadBuilder();
        // An empty builder means the dialog was cancelled.
        if (!build || !confirmMultiFileOperation())
            return;
        runSitePass(host, u"Updating Documents..."_s, [&](TfrmGeneralProgress &progress) {
            TSiteReplace update(model->HTMLDirectory(), model->GetExtensions(), progressHooks(progress));
            const int changed =
                files.isEmpty() ? update.UpdateHeadInFolderTree(folder, build) : update.UpdateHeadInFiles(files, build);
            leftOut = update.LeftOut();
            failures = update.Failures();
            return changed;
        }, &cancelled);
        tellLeftOut();
        return;
    }
    case TfrmWSReplace::raText:
        break;
    default:
        return;
    }
    if (!confirmMultiFileOperation())
        return;
    const int count = runSitePass(
        host, files.isEmpty() ? u"Searching Documents..."_s : u"Replacing Text in Documents..."_s,
        [&](TfrmGeneralProgress &progress) {
            TSiteReplace replace(model->HTMLDirectory(), model->GetExtensions(), progressHooks(progress));
            const int made = files.isEmpty() ? replace.ReplaceInFolderTree(folder, dialog->FindText, dialog->WholeWord,
                                                                           dialog->MatchCase, dialog->ReplaceText)
                                             : replace.ReplaceInFiles(files, dialog->FindText, dialog->WholeWord,
                                                                      dialog->MatchCase, dialog->ReplaceText);
            leftOut = replace.LeftOut();
            failures = replace.Failures();
            return made;
        },
        &cancelled);
    // What was left out is part of the result: a pass that did not reach every page says so there.
    if (!cancelled) {
        MessageDlg(SiteReplaceResultText(count, leftOut), leftOut.isEmpty() ? mtInformation : mtWarning, mbOK);
        // Already named in the result, so tellLeftOut is left with the failures only. After a
        // cancelled pass no count is shown, and tellLeftOut reports both lists.
        leftOut.clear();
    }
    tellLeftOut();
}

void ConnectPublishingCommands(ICommandRoutes &routes, const TPublishingHost &host)
{
    auto connectAction = [&routes](const char *name, std::function<void()> run) {
        routes.Route(QString::fromLatin1(name), std::move(run), false);
    };
    // Asked again at each command, so a WebSite opened or closed after the routes were made is
    // noticed. The host is captured by value because the routes outlive this call.
    auto model = [host]() -> TKorvexProject * {
        TKorvexProject *m = host.Model ? host.Model() : nullptr;
        return m && m->IsOpen() ? m : nullptr;
    };
    connectAction("mnuToolsUploadWebSite", [model, host] {
        if (TKorvexProject *m = model()) {
            // Installed before each upload, since the host may by now return a different model.
            InstallPublishingWindows(m, host.MainWindow);
            m->UploadWebSite();
        }
    });
    connectAction("mnuToolsUploadDocument", [model, host] {
        TKorvexProject *m = model();
        const QString file = host.ActiveDocumentFile ? host.ActiveDocumentFile() : QString();
        if (m && !file.isEmpty()) {
            InstallPublishingWindows(m, host.MainWindow);
            m->UploadDocuments({file});
        }
    });
    connectAction("mnuToolsWebSiteReplace", [model, host] {
        // Without a file list the replacement covers the whole HTML folder tree.
        if (TKorvexProject *m = model())
            ShowSiteReplace(m, host, m->HTMLDirectory());
    });
}

} // namespace kv::ui
