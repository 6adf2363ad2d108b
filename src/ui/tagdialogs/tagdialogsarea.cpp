#include "ui/tagdialogs/tagdialogsarea.h"

#include "core/documentweight.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/common/areas.h"
#include "ui/docwindow/mdi.h"
#include "ui/tagdialogs/linkdialogs.h"
#include "ui/tagdialogs/smalldialogs.h"

#include <QApplication>
#include <QMainWindow>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

namespace kv::tagdialogs {

namespace {

// The active document and the selection of its active pane.
class TActiveTarget : public IEditTarget {
public:
    explicit TActiveTarget(TMDI *mdi) : m_mdi(mdi) {}
    TKVDocument *Document() const override { return m_mdi->ActiveDocument(); }
    qsizetype SelStart() const override { return editor() ? editor()->GetStart() : 0; }
    qsizetype SelLength() const override { return editor() ? editor()->GetLength() : 0; }
    void SetSelection(qsizetype start, qsizetype length) override
    {
        if (TGenericTextEditor *e = editor()) {
            e->SetRange(start, start + length);
            e->EnsureCaretVisible();
        }
    }

private:
    TGenericTextEditor *editor() const { return Document() ? m_mdi->ActiveEditor() : nullptr; }
    TMDI *m_mdi;
};

} // namespace

void BeginBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void EndBusy() { QApplication::restoreOverrideCursor(); }

TTagDialogRunner::TTagDialogRunner(QWidget *owner) : QObject(owner), m_owner(owner)
{
    setObjectName(u"TagDialogs"_s);
    SetTagDialogs(this);
}

TTagDialogRunner::~TTagDialogRunner()
{
    if (TagDialogs() == this)
        SetTagDialogs(nullptr);
}

void TTagDialogRunner::Register(const QString &dialogClass, TRun run) { m_runs.insert(dialogClass, std::move(run)); }

void TTagDialogRunner::Run(TTagDialogRun &run)
{
    run.Ok = false;
    run.Result.clear();
    const auto it = m_runs.constFind(run.DialogClass);
    if (it != m_runs.constEnd())
        (*it)(run, m_owner);
}

void TTagDialogRunner::RunStandard(TTagDialog *dialog, TTagDialogRun &run)
{
    std::unique_ptr<TTagDialog> owned(dialog);
    dialog->sTagText = run.Input;
    dialog->sFileName = run.FileName;
    run.Ok = dialog->ShowModal();
    run.Result = run.Ok ? dialog->sResult : QString();
}

TTagDialogsArea SetupArea(const kv::ui::TAreaSetup &setup, TMDI *mdi)
{
    TTagDialogsArea area;
    auto *runner = new TTagDialogRunner(setup.Window);
    area.Dialogs = runner;
    runner->Register(u"TfrmLink"_s, [](TTagDialogRun &run, QWidget *owner) {
        BeginBusy();
        auto dialog = std::make_unique<TfrmLink>(owner);
        dialog->ParseForInternalLinks(run.DocumentText);
        EndBusy();
        dialog->sTagText = run.LinkTag;
        dialog->sDescription = run.Input;
        dialog->iLinkKind = run.LinkKind;
        dialog->sFileName = run.FileName;
        run.Ok = dialog->ShowModal();
        run.Result = run.Ok ? dialog->sResult : QString();
    });
    runner->RegisterDialog<TfrmDocList>(u"TfrmDocList"_s);
    runner->RegisterDialog<TfrmDefList>(u"TfrmDefList"_s, false);
    runner->RegisterDialog<TfrmInsRule>(u"TfrmInsRule"_s);
    runner->RegisterDialog<TfrmComment>(u"TfrmComment"_s, false);
    runner->RegisterDialog<TfrmInternalLink>(u"TfrmInternalLink"_s);
    runner->RegisterDialog<TfrmEmbed>(u"TfrmEmbed"_s);

    // The Insert menu's commands of these dialogs, on the active document.
    auto target = std::make_shared<TActiveTarget>(mdi);
    kv::ui::ICommandRoutes &routes = *setup.Commands;
    routes.Route(u"mnuInsertLink"_s, [target] { InsertObjectOfKind(*target, 1); });
    routes.Route(u"mnuInsertILink"_s, [target] { RunInsertCommand(*target, u"InsertTargetAnchor"_s); });
    routes.Route(u"mnuInsertComment"_s, [target] { InsertComment(*target); });
    routes.Route(u"mnuInsertLine"_s, [target] { RunInsertCommand(*target, u"InsertHorizontalRule"_s); });
    routes.Route(u"mnuInsertList"_s, [target] {
        TTagContext context;
        ShowListDialog(*target, context);
    });
    routes.Route(u"mnuInsertDefList"_s, [target] { InsertDefinitionList(*target); });
    routes.Route(u"mnuInsertEmbeded"_s, [target] { RunInsertCommand(*target, u"InsertEmbed"_s); });
    return area;
}

qint64 GetDocumentSize(TMDI *mdi)
{
    TKVDocument *document = mdi ? mdi->ActiveDocument() : nullptr;
    if (!document || mdi->DocumentCount() == 0)
        return 0;
    return ::GetDocumentSize(document->GetText(), document->FileName);
}

} // namespace kv::tagdialogs
