#include "ui/styles/stylesarea.h"

#include "editing/edittarget.h"
#include "editor/generictexteditor.h"
#include "ui/common/areas.h"
#include "ui/docwindow/mdi.h"
#include "ui/styles/formatfont.h"

#include <QMainWindow>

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
        if (TGenericTextEditor *e = editor()) {
            e->SetRange(start, start + length);
            e->EnsureCaretVisible();
        }
    }

private:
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
    if (result && *result != target.SelText())
        target.ReplaceAndSelect(*result);
}

} // namespace

TStylesArea SetupArea(const kv::ui::TAreaSetup &setup, TMDI *mdi)
{
    auto target = std::make_shared<TActiveTarget>(mdi);
    QWidget *owner = setup.Window;
    setup.Commands->Route(u"mnuFormatFont"_s, [owner, target] { formatSelection(owner, *target, fmFormatFont); });
    setup.Commands->Route(u"mnuFormatParagraph"_s,
                          [owner, target] { formatSelection(owner, *target, fmFormatParagraph); });
    return {};
}

} // namespace kv::styles
