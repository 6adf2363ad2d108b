#include "ui/propertysheet/propertysheetarea.h"

#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "ui/common/areas.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/propertysheet/propertysheetform.h"
#include "ui/widgets/toolpanel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace kv::propertysheet {

namespace {

const QString kPanelName = u"tpnlPSheet"_s;

// What the area keeps for the run: the panel and its form once built.
class TPropertySheetPanel : public QObject {
public:
    TPropertySheetPanel(QMainWindow *window, kv::ui::IPanelSite *panels, const TPropertySheetParts &parts)
        : QObject(window), m_panels(panels), m_mdi(parts.MDI), m_doc(parts.DocWindow)
    {
        setObjectName(u"propertySheetPanel"_s);
    }

    void Fill(TToolPanel *panel)
    {
        m_panel = panel;
        auto *layout = new QVBoxLayout(panel->Content());
        layout->setContentsMargins(0, 0, 0, 0);
        m_form = new TfrmPropertySheet(panel->Content());
        layout->addWidget(m_form);
        m_form->AttachActiveDocument = [this] { Attach(); };
        m_form->SelectInDocument = [this](qsizetype start, qsizetype length) {
            if (!m_doc)
                return;
            // The selection made here does not come back as a caret move.
            m_doc->SetSelectionSyncLock(true);
            m_doc->SetSelection(start, length);
            m_doc->SetSelectionSyncLock(false);
        };
        m_form->ActiveDocumentFile = [this] {
            TKVDocument *doc = m_mdi && m_mdi->DocumentCount() > 0 ? m_mdi->ActiveDocument() : nullptr;
            return doc && !doc->Untitled ? doc->FileName : QString();
        };
        panel->OnDockVisible = [this](TToolPanel *) {
            if (m_form)
                m_form->RefreshForActiveDocument();
        };
        m_form->show();
        // The panel shows once it is filled: then the sheet takes the active document and the help
        // pane its place.
        QTimer::singleShot(0, m_form, [this] {
            m_form->RestoreSplitterPosition();
            Attach();
        });
    }

    bool Shown() const { return m_form && m_panel && m_panel->PanelVisible(); }

    void Attach()
    {
        if (!Shown())
            return;
        TKVDocument *doc = m_mdi && m_mdi->DocumentCount() > 0 ? m_mdi->ActiveDocument() : nullptr;
        std::unique_ptr<IPropertySource> source;
        if (doc && m_doc) {
            try {
                source = CreatePropertySource(doc, m_doc->GetSelStart(), kv::LanguageHost().GetRuzodirUvarodEzi());
            } catch (const std::exception &) {
                source.reset();
            }
        }
        if (source)
            m_form->SetSource(std::move(source), IsCssDocument(doc));
        else
            m_form->ClearSource();
    }

    // After the caret rested: only while a pane has the focus, so that the sheet's own edits and
    // selections do not rebuild it.
    void CaretRested()
    {
        TGenericTextEditor *pane = m_mdi ? m_mdi->ActiveEditor() : nullptr;
        QWidget *focus = QApplication::focusWidget();
        if (pane && focus && (focus == pane || pane->isAncestorOf(focus)))
            Attach();
    }

    // Documents opened, closed or switched: a sheet showing another document than the active one
    // follows it.
    void DocumentsChanged()
    {
        if (!Shown())
            return;
        TKVDocument *active = m_mdi->DocumentCount() > 0 ? m_mdi->ActiveDocument() : nullptr;
        IPropertySource *source = m_form->Source();
        if ((source && source->Document() != active) || (!source && active))
            Attach();
    }

    void DocumentClosing(TKVDocument *document)
    {
        if (m_form && m_form->Source() && m_form->Source()->Document() == document)
            m_form->ClearSource();
    }

    void Focus()
    {
        if (m_form)
            m_form->propSheet->setFocus(Qt::ShortcutFocusReason);
    }

    void ShowReference()
    {
        // Brought into sight: built or shown when it is not, its tab brought to the front (or its
        // dock shown) when it can not be seen; left as it is when it is in sight already.
        if (!Shown() || !m_form->isVisible())
            m_panels->TogglePanel(kPanelName);
        if (m_form)
            m_form->ShowTagHelp(u"Index"_s, QString());
    }

    TfrmPropertySheet *Form() const { return m_form; }

private:
    kv::ui::IPanelSite *m_panels;
    QPointer<TMDI> m_mdi;
    QPointer<TfrmDoc> m_doc;
    QPointer<TToolPanel> m_panel;
    QPointer<TfrmPropertySheet> m_form;
};

} // namespace

TPropertySheetArea SetupArea(const kv::ui::TAreaSetup &setup, const TPropertySheetParts &parts)
{
    TPropertySheetArea area;
    if (!setup.Window || !setup.Panels || !setup.Commands)
        return area;
    auto *panel = new TPropertySheetPanel(setup.Window, setup.Panels, parts);
    setup.Panels->RegisterPanel({kPanelName, u"HTML Property Sheet"_s, u"Pexor"_s, true, 4,
                                 u"rp_ps_HTML_Property_Sheet.htm"_s},
                                [panel](TToolPanel *p) { panel->Fill(p); });
    // Shown or hidden, the sheet takes the active document again (a hidden sheet lets it go only
    // when shown next); docked anew, it is the expanded panel of its dock.
    kv::ui::TPanelEvents events;
    events.VisibleChanged = [guarded = QPointer<TPropertySheetPanel>(panel)](TToolPanel *) {
        if (guarded)
            guarded->Attach();
    };
    events.DockChanged = [](TToolPanel *p) {
        if (p->Docked())
            p->ActivatePanel();
    };
    setup.Panels->SetPanelEvents(kPanelName, events);
    setup.Commands->Route(u"mnuHelpHTMLRef"_s, [panel] { panel->ShowReference(); }, false);
    if (parts.DocWindow) {
        QObject::connect(parts.DocWindow, &TfrmDoc::SelectionRested, panel, [panel] { panel->CaretRested(); });
        // Delete reaches the pane after the window has seen it: the sheet follows once it is done.
        QObject::connect(parts.DocWindow, &TfrmDoc::PropertySheetRefreshRequested, panel, [panel] { panel->Attach(); },
                         Qt::QueuedConnection);
        QObject::connect(parts.DocWindow, &TfrmDoc::PropertySheetFocusRequested, panel, [panel] { panel->Focus(); });
    }
    if (parts.MDI) {
        QObject::connect(parts.MDI, &TMDI::DocumentClosing, panel, [panel](TKVDocument *d) { panel->DocumentClosing(d); });
        QObject::connect(parts.MDI, &TMDI::DocumentsChanged, panel, [panel] { panel->DocumentsChanged(); });
        QObject::connect(parts.MDI, &TMDI::PanesChanged, panel, [panel] { panel->DocumentsChanged(); });
    }
    area.Form = [guarded = QPointer<TPropertySheetPanel>(panel)] { return guarded ? guarded->Form() : nullptr; };
    area.AttachPropertySheet = [guarded = QPointer<TPropertySheetPanel>(panel)] {
        if (guarded)
            guarded->Attach();
    };
    area.FocusPropertySheet = [guarded = QPointer<TPropertySheetPanel>(panel)] {
        if (guarded)
            guarded->Focus();
    };
    return area;
}

} // namespace kv::propertysheet
