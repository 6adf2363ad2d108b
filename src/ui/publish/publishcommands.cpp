#include "ui/publish/publishcommands.h"

#include "platform/dialogs.h"
#include "ui/net/ftpprogress.h"
#include "ui/publish/sitecheck.h"
#include "ui/publish/websitedialogs.h"
#include "website/project.h"
#include "website/sitereplace.h"

#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

void InstallPublishingWindows(TKorvexProject *model, QWidget *mainWindow)
{
    if (!model)
        return;
    QPointer<QWidget> main(mainWindow);
    auto form = std::make_shared<QPointer<TfrmFTPProgress>>();
    TKorvexProject::THost &host = model->Host;
    host.ChoosePublishing = [main, model] {
        TfrmPublishTo dialog(main);
        dialog.PublishChoice = model->PublishChoice;
        return dialog.Execute() ? dialog.PublishChoice : -1;
    };
    host.BeginTransferRun = [main, model, form](TSiteFtpConnection &run, const QString &caption) {
        auto *f = new TfrmFTPProgress(main);
        *form = f;
        f->setWindowTitle(caption);
        f->OnCancel = [model] { model->CancelTransfer(); };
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
            const auto answer = QMessageBox::question(main, u"Confirm"_s, question,
                                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                                                          QMessageBox::YesToAll);
            return answer == QMessageBox::Yes ? 6 : answer == QMessageBox::YesToAll ? 8 : answer == QMessageBox::No ? 7 : 2;
        };
        f->show();
        if (main)
            main->setEnabled(false);
        f->setEnabled(true);
    };
    host.EndTransferRun = [main, form] {
        if (main)
            main->setEnabled(true);
        if (*form)
            delete form->data();
    };
    host.AskOverwrite = [main](const QString &question) {
        const auto answer = QMessageBox::question(main, u"Confirm"_s, question,
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll);
        return answer == QMessageBox::Yes ? 6 : answer == QMessageBox::YesToAll ? 8 : 7;
    };
}

void ShowSiteReplace(TKorvexProject *model, const TPublishingHost &host, const QString &folder, const QStringList &files)
{
    if (!model || !model->IsOpen())
        return;
    TfrmWSReplace dialog(host.MainWindow);
    if (files.isEmpty())
        dialog.ShowSelectedFolder(folder);
    else
        dialog.ShowFileList(files);
    if (!dialog.Execute() || dialog.Action != TfrmWSReplace::raText)
        return;
    if (MessageDlg(u"Are you sure you want to continue with this multi-file operation?"_s, mtConfirmation, mbYesNo) !=
        mrYes)
        return;
    TfrmGeneralProgress progress(host.MainWindow);
    progress.SetCaption(files.isEmpty() ? u"Searching Documents..."_s : u"Replacing Text in Documents..."_s);
    progress.show();
    TSiteReplaceHooks hooks;
    hooks.ShowItem = [&](const QString &item) { progress.SetText(item); };
    hooks.Cancelled = [&] { return progress.Cancelled(); };
    hooks.IsDocumentOpen = host.IsDocumentOpen;
    // The dialog keeps line breaks as a single CR; the documents' own breaks are CR LF or LF.
    hooks.ReplaceInOpenDocument = host.ReplaceInOpenDocument;
    if (host.MainWindow)
        host.MainWindow->setEnabled(false);
    TSiteReplace replace(model->HTMLDirectory(), model->GetExtensions(), hooks);
    const int count = files.isEmpty() ? replace.ReplaceInFolderTree(folder, dialog.FindText, dialog.WholeWord,
                                                                    dialog.MatchCase, dialog.ReplaceText)
                                      : replace.ReplaceInFiles(files, dialog.FindText, dialog.WholeWord,
                                                               dialog.MatchCase, dialog.ReplaceText);
    if (host.MainWindow)
        host.MainWindow->setEnabled(true);
    const bool cancelled = progress.Cancelled();
    progress.hide();
    if (!cancelled)
        MessageDlg(SiteReplaceResultText(count), mtInformation, mbOK);
}

void ConnectPublishingCommands(QObject *owner, const TPublishingHost &host)
{
    auto connectAction = [owner](const char *name, std::function<void()> run) {
        if (auto *action = owner->findChild<QAction *>(QString::fromLatin1(name)))
            QObject::connect(action, &QAction::triggered, owner, [run] { run(); });
    };
    auto model = [host]() -> TKorvexProject * {
        TKorvexProject *m = host.Model ? host.Model() : nullptr;
        return m && m->IsOpen() ? m : nullptr;
    };
    connectAction("mnuToolsUploadWebSite", [model, host] {
        if (TKorvexProject *m = model()) {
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
    connectAction("mnuToolsCheckWebSite", [model, host] {
        TKorvexProject *m = model();
        if (!m)
            return;
        TfrmWebSiteCheck check(m->GetCheckSettings(), host.MainWindow);
        check.IsDocumentOpen = host.IsDocumentOpen;
        check.ReplaceTagInOpenDocument = host.ReplaceTagInOpenDocument;
        check.OpenDocumentAtTag = host.OpenDocumentAtTag;
        check.show();
        check.RunCheck();
        check.exec();
    });
    connectAction("mnuToolsWebSiteReplace", [model, host] {
        if (TKorvexProject *m = model())
            ShowSiteReplace(m, host, m->HTMLDirectory());
    });
}

} // namespace kv::ui
