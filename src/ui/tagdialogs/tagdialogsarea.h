#pragma once
// The tag dialogs' area: the dialogs the document window's insert and tag-editing commands open
// (registered by class name, so that further dialogs join the same way), and the Insert-menu
// commands of those dialogs routed to the document window's openers.

#include "editing/tagdialogs.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QPoint;
class QWidget;
class TfrmDoc;
class TMDI;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::tagdialogs {

class TTagDialog;

// Opens the dialog a run names, hands it the run's input and takes back its answer.
class TTagDialogRunner : public QObject, public ITagDialogs {
    Q_OBJECT
public:
    // owner: the window the dialogs belong to. Registers itself with the openers until destroyed.
    explicit TTagDialogRunner(QWidget *owner);
    ~TTagDialogRunner() override;

    // How one dialog class is run: made, given the run's input, shown, answered.
    using TRun = std::function<void(TTagDialogRun &run, QWidget *owner)>;
    void Register(const QString &dialogClass, TRun run);
    bool Knows(const QString &dialogClass) const { return m_runs.contains(dialogClass); }

    // The usual run: sTagText := the input, sFileName := the file; shown; the result after OK
    // (empty after Cancel). `busy`: the hourglass while the dialog is made.
    template <class Dialog>
    void RegisterDialog(const QString &dialogClass, bool busy = true)
    {
        Register(dialogClass, [busy](TTagDialogRun &run, QWidget *owner) {
            auto make = [owner] { return new Dialog(owner); };
            RunStandard(busy ? Busy<Dialog>(make) : make(), run);
        });
    }

    void Run(TTagDialogRun &run) override;

    // Called after a dialog whose result is inserted as a tag (every dialog but the table and frame
    // wizards, which write their text themselves) ended with OK, before the insertion: the main
    // window refreshes the preview afterwards when its tag-refresh setting asks for it.
    std::function<void()> AfterTagDialog;

    // Shows the dialog (which the call frees) and fills the run's answer.
    static void RunStandard(TTagDialog *dialog, TTagDialogRun &run);

    template <class Dialog>
    static Dialog *Busy(const std::function<Dialog *()> &make);

private:
    QPointer<QWidget> m_owner;
    QHash<QString, TRun> m_runs;
};

// The hourglass while a dialog is made.
void BeginBusy();
void EndBusy();

template <class Dialog>
Dialog *TTagDialogRunner::Busy(const std::function<Dialog *()> &make)
{
    BeginBusy();
    Dialog *dialog = make();
    EndBusy();
    return dialog;
}

// What the set-up made, owned by the main window.
struct TTagDialogsArea {
    TTagDialogRunner *Dialogs = nullptr;
    // The page dialogs in their WebSite-wide modes (WebSite-Wide Replace's Body and Information):
    // the BODY tag for every document (false after Cancel), and the builder of every document's head
    // content (empty after Cancel).
    std::function<bool(QString &bodyTag)> ChooseSiteBodyTag;
    std::function<std::function<QString(const QString &head)>()> ChooseSiteHeadBuilder;
};

// docWindow: saves an untitled document when the image dialog's notice asks to (may be null).
TTagDialogsArea SetupArea(const kv::ui::TAreaSetup &setup, TMDI *mdi, TfrmDoc *docWindow = nullptr);

// The table and frame commands on a document (nothing without one). What the picker and the wizards
// build follows the selected text, which stays.
// The selection between the two texts, in place of the selection.
void WrapSelection(IEditTarget &target, const QString &open, const QString &close);
// The quick-table picker at the screen point; its table after the selected text.
bool InsertQuickTable(IEditTarget &target, const QPoint &screenPoint, QWidget *owner);
// The Tables Wizard, whose table goes after the selected text.
bool ShowTableWizard(IEditTarget &target);
// How the runner runs the Tables Wizard: the wizard writes its table itself, after the selected text
// of the target the call gives (the active document's).
TTagDialogRunner::TRun TableWizardRun(std::function<IEditTarget *()> target);
// The Frames Wizard: its FRAMESET after the selected text, then the document's first BODY start
// tag and first BODY end tag are deleted.
bool ShowFrameWizard(IEditTarget &target);

// The weight of the active document: its text length plus the sizes of the distinct local files
// it names as backgrounds, image sources and low-resolution sources; 0 without a document.
qint64 GetDocumentSize(TMDI *mdi);

} // namespace kv::tagdialogs
