/*
 * Joins the format dialog, the style wizards and the Style Sheets panel to the main window.
 * SetupArea makes one TActiveTarget and shares it between the two format commands and the panel's
 * hooks. The target stores no document; it asks the TMDI on every call, so each action works on
 * whatever is active at that moment. The store reaches dialogs and documents through callbacks set
 * here, and a cancelled dialog comes back as nullopt. The callbacks outlive SetupArea, so they
 * capture by value.
 */
#include "ui/styles/stylesarea.h"

#include "editing/edittarget.h"
#include "editor/generictexteditor.h"
#include "ui/common/areas.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/styles/exportstyle.h"
#include "ui/styles/formatfont.h"
#include "ui/panels/resourcedocks.h"
#include "ui/tagdialogs/docproperties.h"
#include "ui/styles/stylespanel.h"
#include "ui/styles/stylewebsites.h"
#include "ui/styles/stylewizards.h"
#include "ui/widgets/toolpanel.h"

#include <QBoxLayout>
#include <QMainWindow>
#include <QPointer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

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
        // SetRange is given the end of the selection, not its length: start 10 and length 5 select
        // 10 to 15. Without an editor the call does nothing.
        if (TGenericTextEditor *e = editor()) {
            e->SetRange(start, start + length);
            e->EnsureCaretVisible();
        }
    }

private:
    // Null whenever there is no active document, which is why SelStart and SelLength fall back to
    // 0.
    TGenericTextEditor *editor() const { return Document() ? m_mdi->ActiveEditor() : nullptr; }
    TMDI *m_mdi;
};

// Formats the selection in the dialog's mode; the selection is replaced only after OK, so Cancel
// leaves the document (and its undo list) untouched.
void formatSelection(QWidget *owner, IEditTarget &target, int mode)
{
    if (!target.Document())
        return;
    const std::optional<QString> result = RunFormatTextDialog(owner, mode, target.SelText(), target.FileName());
    // An OK that leaves the text as it was is skipped too, so the document is not replaced by an
    // identical copy.
    if (result && *result != target.SelText())
        target.ReplaceAndSelect(*result);
}

// Fills the Style Sheets panel and ties its store to the program's windows.
void fillStylesPanel(TToolPanel *panel, TMDI *mdi, std::shared_ptr<TActiveTarget> target, QWidget *owner)
{
    auto *styles = new TStylesPanel(panel->Content());
    auto *layout = new QVBoxLayout(panel->Content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(styles);
    // A reference into the panel's own store: the assignments below take effect there directly,
    // and the Export hook later reads them back from it.
    TStyleStoreHooks &hooks = styles->Store.Hooks;
    hooks.EditStyle = [owner](TStyle &style, int mode, const QString &baseFile) {
        return EditStyleRule(owner, style, mode, baseFile);
    };
    hooks.NewStyleSelector = [owner]() -> std::optional<QString> {
        TOwnedWindow<TfrmNewStyle> wizard(owner);
        if (wizard->exec() != QDialog::Accepted)
            return std::nullopt;
        return wizard->SelectorText;
    };
    hooks.NewSheetName = [owner](const QStringList &locations) -> std::optional<QString> {
        TOwnedWindow<TfrmNewCSS> dialog(locations, owner);
        if (dialog->exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog->NameText;
    };
    hooks.ImportSource = [owner]() -> std::optional<QString> {
        TOwnedWindow<TfrmImportStyle> dialog(owner);
        if (dialog->exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog->SourceFile;
    };
    // The result tells the caller whether the text went in. StylesPasteText moves the focus to the
    // document only on true, so with no document open the focus stays in the tree.
    hooks.ReplaceSelection = [target](const QString &text) {
        if (!target->Document())
            return false;
        target->SetSelText(text);
        return true;
    };
    styles->SelectionText = [target] { return target->Document() ? target->SelText() : QString(); };
    styles->FocusDocument = [mdi] {
        if (mdi->ActiveDocument())
            mdi->ActiveEditor()->setFocus();
    };
    // The Export hook looks the panel up again when it runs. The QPointer becomes null once the
    // panel is destroyed, and the hook then returns at once.
    const QPointer<TStylesPanel> guarded(styles);
    hooks.Export = [guarded, mdi, target, owner](QTreeWidgetItem *node) {
        if (!guarded)
            return;
        TExportDocuments documents;
        // The list is built when the wizard asks for it, so it holds the documents open then, not
        // those open when the panel was filled.
        documents.Open = [mdi] {
            QList<TKVDocument *> list;
            for (int i = 0; i < mdi->DocumentCount(); ++i)
                list << mdi->Document(i);
            return list;
        };
        documents.Active = [mdi] { return mdi->ActiveDocument(); };
        // The wizard gets copies of the panel's own callbacks, so it reads and replaces the
        // selection just as a double click in the tree does.
        documents.ReplaceSelection = guarded->Store.Hooks.ReplaceSelection;
        documents.SelectionText = guarded->SelectionText;
        TOwnedWindow<TfrmExportStyle> wizard(node, guarded->Store.GetStyleSheetFileOfNode(node), documents, owner);
        wizard->exec();
    };
}

} // namespace

TStylesArea SetupArea(const kv::ui::TAreaSetup &setup, TMDI *mdi)
{
    auto target = std::make_shared<TActiveTarget>(mdi);
    QWidget *owner = setup.Window;
    setup.Commands->Route(u"mnuFormatFont"_s, [owner, target] { formatSelection(owner, *target, fmFormatFont); });
    setup.Commands->Route(u"mnuFormatParagraph"_s,
                          [owner, target] { formatSelection(owner, *target, fmFormatParagraph); });
    // The document properties offer the sheets of the store's locations, several chosen in our dialog.
    kv::tagdialogs::SetStyleSheetFolderQuery([](const QString &document) { return StyleSheetFolderFor(document); });
    kv::tagdialogs::SetMultipleStyleChooser(
        [](QWidget *owner, const QStringList &items, const QStringList &linked) -> std::optional<QStringList> {
            // The dialog works on this copy, which starts with the sheets already linked.
            // Returning nullopt on Cancel keeps that case apart from an OK with nothing chosen,
            // which gives an empty list.
            QStringList chosen = linked;
            TOwnedWindow<TfrmStylesMulti> dialog(items, &chosen, owner);
            if (dialog->exec() != QDialog::Accepted)
                return std::nullopt;
            return chosen;
        });
    // The WebSites panel shown, and this panel's tab brought to the front.
    StyleWebSiteHooks().ShowStylesTab = [window = QPointer<QMainWindow>(setup.Window)] {
        TResourceDocks *docks = window ? TResourceDocks::of(window) : nullptr;
        if (!docks)
            return;
        // Toggled only while hidden, since toggling a shown panel would close it.
        if (!docks->IsPanelShown(u"tpnlProjects"_s))
            docks->TogglePanel(u"tpnlProjects"_s);
        docks->PanelListClosed(u"Cascading Style Sheets"_s);
    };
    if (setup.Panels) {
        kv::ui::TResourcePanelInfo info{u"tpnlCSS"_s, u"Cascading Style Sheets"_s, u"CSS"_s, true, 12,
                                        u"rp_ss_CSS_Resource_Manager.htm"_s};
        // The callback owns a share of the target, so the target is still there when the panel's
        // content is made after SetupArea has returned.
        setup.Panels->RegisterPanel(info, [mdi, target, owner](TToolPanel *panel) {
            fillStylesPanel(panel, mdi, target, owner);
        });
    }
    return {};
}

} // namespace kv::styles
