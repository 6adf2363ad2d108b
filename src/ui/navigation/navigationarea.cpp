#include "ui/navigation/navigationarea.h"

#include "core/appservices.h"
#include "core/options.h"
#include "documents/languagedocuments.h"
#include "documents/tagtext.h"
#include "experts/tokenkinds.h"
#include "editor/generictexteditor.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/editingcommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/navigation/navigationpanel.h"
#include "ui/navigation/navview.h"
#include "ui/navigation/scriptpanel.h"
#include "ui/widgets/toolpanel.h"

#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::navigation {

namespace {

TKVHTMLDocument *activeHtml(TMDI *mdi)
{
    return mdi->DocumentCount() > 0 ? dynamic_cast<TKVHTMLDocument *>(mdi->ActiveDocument()) : nullptr;
}

} // namespace

TNavigationArea SetupArea(const kv::ui::TAreaSetup &setup, const TNavigationParts &parts)
{
    QMainWindow *window = setup.Window;
    TMDI *mdi = parts.MDI;
    TfrmDoc *doc = parts.DocWindow;
    TNavigationArea area;
    auto *view = new TKVNavView(window);
    view->hide();
    area.View = view;

    // The control follows the active HTML document; any other document, or none, detaches it.
    auto attach = [mdi, view] {
        TKVHTMLDocument *html = activeHtml(mdi);
        view->SetTextBuffer(html ? html->GetTextBuffer() : nullptr);
    };
    QObject::connect(mdi, &TMDI::DocumentsChanged, view, attach);
    QObject::connect(mdi, &TMDI::PanesChanged, view, attach);
    QObject::connect(mdi, &TMDI::DocumentClosing, view, [view](TKVDocument *closing) {
        if (closing && view->TextBuffer() == closing->GetTextBuffer())
            view->SetTextBuffer(nullptr);
    });
    // The manager releases the documents it still holds with itself.
    QObject::connect(mdi, &QObject::destroyed, view, [view] { view->ForgetTextBuffer(); });
    // The caret's element is selected in the tree once the caret rests; with a selection, the
    // element where the selection starts (a selected element stays the one shown).
    QObject::connect(doc, &TfrmDoc::SelectionRested, view, [doc, view, attach](qint64) {
        attach();
        // A position above the start, while the control holds a document; a hidden tree reads
        // the page only when it is shown (or when a command asks it for a range).
        if (const qsizetype position = doc->GetSelStart(); position > 0 && view->TextBuffer())
            view->FollowCaret(position);
    });
    // Ctrl+double-click in a pane: the tree selects the element at the caret and hands back its range.
    doc->SetNavigationSync([mdi, view, attach](qsizetype position, qsizetype &start, qsizetype &length) {
        if (!activeHtml(mdi))
            return false;
        attach();
        view->SelectAtPosition(position);
        return view->GetSelectedRange(start, length);
    });
    // An element chosen in the tree selects its text; the lock keeps that selection from travelling
    // back to the tree.
    QObject::connect(view, &TKVNavView::OnSelectionChanged, view, [mdi = QPointer<TMDI>(mdi), doc = QPointer<TfrmDoc>(doc)](
                                                                      qsizetype offset, qsizetype length, bool selectTag) {
        if (!selectTag || !mdi || !doc || !activeHtml(mdi))
            return;
        doc->SetSelectionSyncLock(true);
        try {
            doc->SetSelection(offset, length);
        } catch (...) {
        }
        doc->SetSelectionSyncLock(false);
    });

    auto elementAtCaret = [mdi, doc, view](qsizetype &start, qsizetype &end) {
        if (!activeHtml(mdi))
            return false;
        return view->GetElementRange(doc->GetSelStart(), start, end);
    };
    auto selectElement = [doc, elementAtCaret] {
        qsizetype start = 0, end = 0;
        if (elementAtCaret(start, end))
            doc->SetSelection(start, end - start);
    };
    auto collapseElement = [doc, elementAtCaret] {
        qsizetype start = 0, end = 0;
        if (!elementAtCaret(start, end))
            return;
        doc->SetSelection(start, end - start);
        doc->CollapseSelectedText();
    };
    if (parts.Editing)
        parts.Editing->SetElementItems(selectElement, collapseElement);

    // The matching-tag button selects the tag that matches the one at the caret.
    setup.Commands->Route(u"btnMatching"_s, [mdi, doc, view] {
        if (!activeHtml(mdi))
            return;
        qsizetype start = 0, end = 0;
        if (view->GetMatchingTagRange(doc->GetSelStart(), start, end))
            doc->SetSelection(start, end - start);
        else
            ShowStatusText(u"There is no tag with a match at the caret."_s);
    });

    // A double click on an element opens the tag dialog that fits its start tag.
    QObject::connect(view, &TKVNavView::OnDblClick, view,
                     [mdi, view, editing = QPointer<TEditingCommands>(parts.Editing)](int, int, qsizetype offset, qsizetype) {
                         if (!editing || !activeHtml(mdi))
                             return;
                         const auto &structure = view->Structure();
                         const int index = structure.ElementAt(offset);
                         if (index < 0)
                             return;
                         const auto &element = structure.Elements()[size_t(index)];
                         if (element.Kind != kv::navigation::TNavElement::Element)
                             return;
                         const qsizetype length = element.TagEnd - element.Start;
                         const QString tag = activeHtml(mdi)->GetTextRange(element.Start, length);
                         editing->EditTag(element.Start, length, ClassifyTagText(tag), kv::tokens::tkTagOpen);
                     });

    kv::ui::TResourcePanelInfo info{u"tpnlNavigation"_s, u"HTML Navigation View"_s, u"Navigation"_s, true, 13,
                                    u"rp_nv_Navigation Viewer.htm"_s};
    setup.Panels->RegisterPanel(info, [view, attach, mdi, doc](TToolPanel *panel) {
        try {
            auto *content = new TNavigationPanel(view, panel->Content());
            auto *layout = new QVBoxLayout(panel->Content());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(content);
            attach();
            // The tree's context menu works on the element chosen in it.
            QObject::connect(view, &TKVNavView::OnRightClick, content, [view, mdi, doc, content](int x, int y, qsizetype, qsizetype) {
                content->ShowElementMenu(QPoint(x, y), [view, mdi, doc](bool collapse) {
                    qsizetype selStart = 0, length = 0, start = 0, end = 0;
                    if (mdi->DocumentCount() == 0 || !view->GetSelectedRange(selStart, length) ||
                        !view->GetElementRange(selStart, start, end))
                        return;
                    doc->SetSelection(start, end - start);
                    if (collapse)
                        doc->CollapseSelectedText();
                });
            });
        } catch (...) {
        }
    });
    // The Scripts panel follows the start tag at the caret once the caret rests.
    kv::ui::TResourcePanelInfo scripts{u"tpnlScripts"_s, u"Scripts"_s, u"Scripts"_s, true, 14,
                                       u"rp_s_Scripts_Resource_Panel.htm"_s};
    setup.Panels->RegisterPanel(scripts, [mdi, doc, view, attach](TToolPanel *panel) {
        try {
            const QString shipped = kv::defaultsFolder();
            const QString shippedLibrary = shipped.isEmpty() ? QString() : shipped + u"HTMLFiles/kvscrlib.js"_s;
            auto *content = new kv::scripts::TfrmScriptPanel([mdi]() -> TKVDocument * { return activeHtml(mdi); },
                                                             ProgramFolder() + u"HTMLFiles/kvscrlib.js"_s, panel->Content(),
                                                             shippedLibrary);
            auto *layout = new QVBoxLayout(panel->Content());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(content);
            auto follow = [mdi, doc, view, attach, content] {
                attach();
                if (!activeHtml(mdi) || !view->TextBuffer()) {
                    content->ShowTagAtCursor(QString(), 0);
                    return;
                }
                const qsizetype caret = doc->GetSelStart();
                const auto &structure = view->Structure();
                const int index = structure.ElementAt(caret);
                if (index < 0) {
                    content->ShowTagAtCursor(QString(), 0);
                    return;
                }
                const auto &element = structure.Elements()[size_t(index)];
                if (element.Kind != kv::navigation::TNavElement::Element || caret >= element.TagEnd) {
                    content->ShowTagAtCursor(QString(), 0);
                    return;
                }
                content->ShowTagAtCursor(activeHtml(mdi)->GetTextRange(element.Start, element.TagEnd - element.Start),
                                         element.Start);
            };
            QObject::connect(doc, &TfrmDoc::SelectionRested, content, follow);
            // The caret stays in the element the panel shows, whatever the edit moved before it.
            QObject::connect(content, &kv::scripts::TfrmScriptPanel::DocumentEdited, doc, [doc, content] {
                if (content->Tag().Start >= 0)
                    doc->SetSelection(content->Tag().Start + 1, 0);
                doc->RepaintEditor();
            });
            follow();
        } catch (...) {
        }
    });
    return area;
}

} // namespace kv::navigation
