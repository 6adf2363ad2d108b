/*
 * Turns menu commands and tag-editing requests into dialog runs and puts what the dialogs build
 * into the document. The runner keeps a table from dialog class name to a function that makes,
 * fills and shows that dialog; `Run` clears the answer, looks the name up and calls the function.
 * `SetupArea` creates the runner, fills the table and routes the menu commands. The commands share
 * one target object that looks up the active document at each call. Most results are inserted by
 * the code that asked for the run, but the Tables Wizard's result is inserted inside its
 * registered function.
 */
#include "ui/tagdialogs/tagdialogsarea.h"

#include "core/documentweight.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/common/areas.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/docwindow.h"
#include "ui/tagdialogs/animation.h"
#include "ui/tagdialogs/docproperties.h"
#include "ui/publish/publishfield.h"
#include "ui/tagdialogs/formdialogs.h"
#include "ui/tagdialogs/formwizard.h"
#include "ui/tagdialogs/framewizard.h"
#include "ui/tagdialogs/imagedialogs.h"
#include "ui/tagdialogs/insertcommands.h"
#include "ui/tagdialogs/linkdialogs.h"
#include "ui/tagdialogs/metadialog.h"
#include "ui/tagdialogs/smalldialogs.h"
#include "ui/tagdialogs/tabledialogs.h"
#include "ui/preview/previewpanel.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

namespace kv::tagdialogs {

namespace {

// The active document and the selection of its active pane.
class TActiveTarget : public IEditTarget {
public:
    // Keeps only the MDI pointer and asks it again on every call, so a single object follows the
    // user from document to document. The MDI must not be null and must outlive this object.
    explicit TActiveTarget(TMDI *mdi) : m_mdi(mdi) {}
    TKVDocument *Document() const override { return m_mdi->ActiveDocument(); }
    qsizetype SelStart() const override { return editor() ? editor()->GetStart() : 0; }
    qsizetype SelLength() const override { return editor() ? editor()->GetLength() : 0; }
    // `SetRange` takes an end position, not a length: start 10 with length 5 becomes the range 10
    // to 15. Without an editor the call does nothing.
    void SetSelection(qsizetype start, qsizetype length) override
    {
        if (TGenericTextEditor *e = editor()) {
            e->SetRange(start, start + length);
            e->EnsureCaretVisible();
        }
    }

private:
    // The document is tested first, so with no document open the methods above see no editor and
    // report 0.
    TGenericTextEditor *editor() const { return Document() ? m_mdi->ActiveEditor() : nullptr; }
    TMDI *m_mdi;
};

} // namespace

// Qt keeps override cursors on a stack, so each call needs exactly one `EndBusy`; a missing one
// leaves the hourglass on for the whole application.
void BeginBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void EndBusy() { QApplication::restoreOverrideCursor(); }

TTagDialogRunner::TTagDialogRunner(QWidget *owner) : QObject(owner), m_owner(owner)
{
    setObjectName(u"TagDialogs"_s);
    // From here on `TagDialogs()` gives this runner, which is how the openers below find it.
    SetTagDialogs(this);
}

TTagDialogRunner::~TTagDialogRunner()
{
    // Clears the global pointer only while it still names this runner; another one registered
    // since then stays in place.
    if (TagDialogs() == this)
        SetTagDialogs(nullptr);
}

// Registering a class name a second time replaces its earlier function.
void TTagDialogRunner::Register(const QString &dialogClass, TRun run) { m_runs.insert(dialogClass, std::move(run)); }

void TTagDialogRunner::Run(TTagDialogRun &run)
{
    // The answer is reset before the lookup, so a class nobody registered comes back as not OK
    // with an empty result, just like Cancel.
    run.Ok = false;
    run.Result.clear();
    const auto it = m_runs.constFind(run.DialogClass);
    if (it == m_runs.constEnd())
        return;
    (*it)(run, m_owner);
    // The Tables Wizard's text is already in the document by this point, and the Frames Wizard's
    // is inserted by `ShowFrameWizard` after `Run` returns.
    static const QStringList writeThemselves = {u"TfrmTableWizard"_s, u"TfrmFrameWizard"_s};
    if (run.Ok && AfterTagDialog && !writeThemselves.contains(run.DialogClass))
        AfterTagDialog();
}

void TTagDialogRunner::RunStandard(TTagDialog *dialog, TTagDialogRun &run)
{
    // Takes ownership, so the dialog is freed on every way out of this function. Callers must not
    // use their pointer afterwards.
    const auto owned = TOwnedWindow<TTagDialog>::Adopt(dialog);
    // Both inputs must be set before `ShowModal`, because the dialog fills its fields from them as
    // it opens.
    dialog->sTagText = run.Input;
    dialog->sFileName = run.FileName;
    run.Ok = dialog->ShowModal();
    // The result is copied out here, while the dialog still exists.
    run.Result = run.Ok ? dialog->sResult : QString();
}

void WrapSelection(IEditTarget &target, const QString &open, const QString &close)
{
    if (!target.Document())
        return;
    // With "abc" selected and the TD pair, the document gets <TD>abc</TD>; with nothing selected
    // it gets the empty pair.
    target.SetSelText(open + target.SelText() + close);
}

bool InsertQuickTable(IEditTarget &target, const QPoint &screenPoint, QWidget *owner)
{
    if (!target.Document())
        return false;
    // The hourglass covers only the making of the picker. It must be gone before the picker is
    // shown and waits for the user.
    BeginBusy();
    TOwnedWindow<TfrmQuickTable> picker(owner);
    EndBusy();
    if (picker->ShowAt(screenPoint) != QDialog::Accepted)
        return false;
    // `SetSelText` replaces the selection, so the selected text is put back in front of the table;
    // otherwise it would be lost.
    target.SetSelText(target.SelText() + picker->sResult);
    return true;
}

TTagDialogRunner::TRun TableWizardRun(std::function<IEditTarget *()> target)
{
    return [target = std::move(target)](TTagDialogRun &run, QWidget *owner) {
        auto *wizard = TTagDialogRunner::Busy<TfrmTableWizard>([owner] { return new TfrmTableWizard(owner); });
        TTagDialogRunner::RunStandard(wizard, run);
        // The target is asked for only after the wizard has closed, so the table goes where the
        // target points then. Without a target or a document nothing is inserted.
        IEditTarget *into = target();
        if (run.Ok && into && into->Document())
            into->SetSelText(into->SelText() + run.Result);
    };
}

bool ShowTableWizard(IEditTarget &target)
{
    if (!target.Document())
        return false;
    TTagDialogRun run;
    run.DialogClass = u"TfrmTableWizard"_s;
    // Nothing is inserted here: the function registered through `TableWizardRun` has already done
    // it, and writing `run.Result` again would double the table.
    if (ITagDialogs *dialogs = TagDialogs())
        dialogs->Run(run);
    return run.Ok;
}

// Deletes the first tag that starts with the text (ASCII case ignored) through its ">".
static void deleteFirstTag(IEditTarget &target, const QString &start)
{
    const QString text = target.Document()->GetText();
    const qsizetype at = text.indexOf(start, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    // The search starts at the tag itself, so a ">" earlier in the text is not taken for its end.
    // A tag with no ">" after it is left alone.
    const qsizetype end = text.indexOf(u'>', at);
    if (end < 0)
        return;
    // The 1 takes in the ">". For "<body>" at 10 the ">" is at 15, which gives a length of 6.
    target.SetSelection(at, end + 1 - at);
    target.SetSelText(QString());
}

bool ShowFrameWizard(IEditTarget &target)
{
    if (!target.Document())
        return false;
    TTagDialogRun run;
    run.DialogClass = u"TfrmFrameWizard"_s;
    run.FileName = target.FileName();
    ITagDialogs *dialogs = TagDialogs();
    if (!dialogs)
        return false;
    dialogs->Run(run);
    if (!run.Ok)
        return false;
    // Unlike the table command, this one inserts the result itself, since the wizard's registered
    // function only shows the dialog.
    target.SetSelText(target.SelText() + run.Result);
    // A frameset page has no body.
    const qsizetype caret = target.SelStart();
    // Each call reads the text afresh, so the second deletion works with positions that already
    // allow for the first.
    deleteFirstTag(target, u"<body"_s);
    deleteFirstTag(target, u"</body"_s);
    // The deletions shorten the text, so the remembered caret may lie past its end: with the caret
    // at 120 and 100 characters left it goes to 100.
    target.SetSelection(std::min(caret, target.Document()->GetLength()), 0);
    return true;
}

TTagDialogsArea SetupArea(const kv::ui::TAreaSetup &setup, TMDI *mdi, TfrmDoc *docWindow)
{
    TTagDialogsArea area;
    // The window is the runner's QObject parent and deletes it, so the area's pointer is valid
    // only as long as the window.
    auto *runner = new TTagDialogRunner(setup.Window);
    area.Dialogs = runner;
    // A tag inserted by a dialog shows in the preview panel when its tag-refresh setting is on; the
    // refresh waits until the tag is in the document.
    QPointer<QMainWindow> mainWindow(setup.Window);
    // The guarded pointer turns null when the window is destroyed. The panel is looked up on each
    // call, so one created later is found too.
    runner->AfterTagDialog = [mainWindow] {
        TPreviewPanel *panel = mainWindow ? mainWindow->findChild<TPreviewPanel *>() : nullptr;
        if (!panel || !panel->Settings()->TagRefresh() || !panel->IsPexorVisible())
            return;
        // A zero timer fires once control is back in the event loop. With the panel as its context
        // object, the refresh is dropped if the panel is destroyed first.
        QTimer::singleShot(0, panel, [panel] { panel->RefreshActiveDocument(); });
    };
    // Every handler below that captures this pointer shares ownership, so the target lives as long
    // as the last of them.
    auto target = std::make_shared<TActiveTarget>(mdi);
    // Needs its own function because it fills more than `RunStandard` does: the tag comes from
    // `LinkTag`, while `Input` becomes the description.
    runner->Register(u"TfrmLink"_s, [](TTagDialogRun &run, QWidget *owner) {
        BeginBusy();
        TOwnedWindow<TfrmLink> dialog(owner);
        // Runs before the dialog is shown, and under the hourglass because it works through the
        // document's text.
        dialog->ParseForInternalLinks(run.DocumentText);
        EndBusy();
        dialog->sTagText = run.LinkTag;
        dialog->sDescription = run.Input;
        dialog->iLinkKind = run.LinkKind;
        dialog->sFileName = run.FileName;
        run.Ok = dialog->ShowModal();
        run.Result = run.Ok ? dialog->sResult : QString();
    });
    // The name must match the opener's `DialogClass` exactly; with any other spelling `Run` finds
    // no entry and the command does nothing.
    runner->RegisterDialog<TfrmDocList>(u"TfrmDocList"_s);
    runner->RegisterDialog<TfrmDefList>(u"TfrmDefList"_s, false);
    runner->RegisterDialog<TfrmInsRule>(u"TfrmInsRule"_s);
    runner->RegisterDialog<TfrmComment>(u"TfrmComment"_s, false);
    runner->RegisterDialog<TfrmInternalLink>(u"TfrmInternalLink"_s);
    runner->RegisterDialog<TfrmEmbed>(u"TfrmEmbed"_s);

    // Images, tables and frames.
    QPointer<TfrmDoc> doc(docWindow);
    runner->Register(u"TfrmImage"_s, [doc](TTagDialogRun &run, QWidget *owner) {
        BeginBusy();
        auto *dialog = new TfrmImage(owner);
        EndBusy();
        // Must be set before the dialog is shown. It returns an empty name when there is no
        // document window, when the window has been destroyed, or when `SaveAs` reports false.
        dialog->SaveDocument = [doc]() -> QString {
            if (!doc || !doc->SaveAs())
                return {};
            return doc->FileName();
        };
        // Frees the dialog made with `new` above.
        TTagDialogRunner::RunStandard(dialog, run);
    });
    // The inner function holds the shared pointer, which keeps the raw pointer it hands out valid.
    runner->Register(u"TfrmTableWizard"_s, TableWizardRun([target] { return target.get(); }));
    runner->RegisterDialog<TfrmFrameWizard>(u"TfrmFrameWizard"_s, false);

    // The form controls (the password and reset dialogs are made under the hourglass) and the
    // form wizard.
    runner->RegisterDialog<TfrmCheckbox>(u"TfrmCheckbox"_s, false);
    runner->RegisterDialog<TfrmFText>(u"TfrmFText"_s, false);
    runner->RegisterDialog<TfrmFFile>(u"TfrmFFile"_s, false);
    runner->RegisterDialog<TfrmHidden>(u"TfrmHidden"_s, false);
    runner->RegisterDialog<TfrmPassword>(u"TfrmPassword"_s, true);
    runner->RegisterDialog<TfrmRadio>(u"TfrmRadio"_s, false);
    runner->RegisterDialog<TfrmPush>(u"TfrmPush"_s, false);
    runner->RegisterDialog<TfrmReset>(u"TfrmReset"_s, true);
    runner->RegisterDialog<TfrmSubmit>(u"TfrmSubmit"_s, false);
    runner->RegisterDialog<TfrmTextArea>(u"TfrmTextArea"_s, false);
    runner->RegisterDialog<TfrmList>(u"TfrmList"_s, false);
    runner->RegisterDialog<TfrmFImage>(u"TfrmFImage"_s, false);
    runner->RegisterDialog<TfrmFormWiz>(u"TfrmFormWiz"_s, false);

    // The Add Publish Field wizard: its field code goes in at the caret.
    runner->Register(u"TfrmPublishField"_s, [](TTagDialogRun &run, QWidget *owner) {
        TOwnedWindow<TfrmPublishField> wizard(owner);
        // Takes no input from the run; only the answer is filled in, and the result is read before
        // the wizard goes out of scope.
        run.Ok = wizard->exec() == QDialog::Accepted;
        run.Result = run.Ok ? wizard->Result() : QString();
    });

    // The Insert menu's commands of these dialogs, on the active document.
    kv::ui::ICommandRoutes &routes = *setup.Commands;
    // The handlers run long after this function has returned, so they capture the target by value
    // and act on the document active at that moment.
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
    routes.Route(u"mnuInsertImage"_s, [target] { RunInsertCommand(*target, u"InsertImage"_s); });

    // The Table menu.
    routes.Route(u"mnuInsertTable"_s, [target] { ShowTableWizard(*target); });
    QWidget *window = setup.Window;
    // The pointer's position is read when the command runs, so the picker opens where the mouse is
    // then.
    routes.Route(u"mnuQuickTable"_s, [target, window] { InsertQuickTable(*target, QCursor::pos(), window); });
    // Wraps the selection in bare tags without a dialog, whereas `mnuInsertTable` above opens the
    // wizard.
    routes.Route(u"mnuTableInsertTable"_s, [target] { WrapSelection(*target, u"<TABLE>"_s, u"</TABLE>"_s); });
    routes.Route(u"mnuTableRow"_s, [target] { WrapSelection(*target, u"<TR>"_s, u"</TR>"_s); });
    routes.Route(u"mnuTableData"_s, [target] { WrapSelection(*target, u"<TD>"_s, u"</TD>"_s); });

    // The page dialogs of the Format menu.
    routes.Route(u"mnuDocInfo"_s, [target, window] { ShowMetaTagsDialog(target->Document(), window); });
    routes.Route(u"mnuFormatDoc"_s, [target, window, mdi] {
        if (target->Document())
            ShowDocumentProperties(target->Document(), GetDocumentSize(mdi), window);
    });
    routes.Route(u"mnuAnimate"_s, [target, window] {
        // Filled by the dialog through the pointer, and used only when the dialog returns true.
        // The document is tested first, so the dialog never gets a null one.
        qsizetype caret = 0;
        if (target->Document() &&
            ShowAnimationDialog(target->Document(), target->SelStart(), target->SelLength(), window, &caret))
            target->SetSelection(caret, 0);
    });

    // The small insert and format commands of the main window.
    RouteInsertAndFormatCommands(routes, setup.Window, target, docWindow);

    // WebSite-Wide Replace's Body and Information.
    area.ChooseSiteBodyTag = [window](QString &bodyTag) { return ChooseSiteBodyTag(window, bodyTag); };
    area.ChooseSiteHeadBuilder = [window] { return ChooseSiteHeadBuilder(window); };

    // The Frame menu's wizard.
    routes.Route(u"mnuFrameFrameWizard"_s, [target] { ShowFrameWizard(*target); });

    // The Form menu.
    const QList<QPair<QString, QString>> formCommands = {
        {u"mnuInsertFormWiz"_s, u"ShowFormWizard"_s},        {u"mnuInsertFormCheck"_s, u"InsertCheckBoxField"_s},
        {u"mnuInsertFormText"_s, u"InsertTextField"_s},      {u"mnuInsertFile"_s, u"InsertFileField"_s},
        {u"mnuInsertFormHidden"_s, u"InsertHiddenField"_s},  {u"mnuInsertFormPass"_s, u"InsertPasswordField"_s},
        {u"mnuInsertFormRadio"_s, u"InsertRadioField"_s},    {u"mnuInsertPush"_s, u"InsertPushButton"_s},
        {u"mnuInsertFormReset"_s, u"InsertResetButton"_s},   {u"mnuInsertFormSubmit"_s, u"InsertSubmitButton"_s},
        {u"mnuInsertFormTextArea"_s, u"InsertTextAreaField"_s}, {u"mnuInsertFormList"_s, u"InsertSelectField"_s},
        {u"mnuInsertFormImage"_s, u"InsertImageField"_s},
    };
    for (const auto &entry : formCommands) {
        // A copy for the handler to keep, since the list is gone when this function returns. A
        // further form command needs only a new pair in the list.
        const QString opener = entry.second;
        routes.Route(entry.first, [target, opener] { RunInsertCommand(*target, opener); });
    }
    routes.Route(u"mnuPublishField"_s, [target] { RunInsertCommand(*target, u"InsertPublishField"_s); });
    return area;
}

qint64 GetDocumentSize(TMDI *mdi)
{
    TKVDocument *document = mdi ? mdi->ActiveDocument() : nullptr;
    if (!document || mdi->DocumentCount() == 0)
        return 0;
    // The leading :: picks the global function, which takes the text and the file name, not the
    // one being defined here.
    return ::GetDocumentSize(document->GetText(), document->FileName);
}

} // namespace kv::tagdialogs
