/*
 * Creates the text-panels hub for a main window and ties it to the docks, commands, drops and
 * document window. SetupArea first completes the callbacks, because the hub keeps its own copy,
 * then loads the shortcuts and registers four panels whose contents are built on demand. The
 * remaining hooks are lambdas that ask the hub when they are called, so they can be set before the
 * panels exist.
 */
#include "ui/textpanels/textpanelsarea.h"

#include "core/options.h"
#include "ui/common/areas.h"
#include "ui/common/owndrops.h"
#include "ui/docwindow/docwindow.h"
#include "ui/panels/resourcedocks.h"
#include "ui/styles/pagebase.h"
#include "ui/widgets/toolpanel.h"

#include <QMainWindow>
#include <QPointer>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

TTextPanelsArea SetupArea(const kv::ui::TAreaSetup &setup, TTextPanelsParts parts, TfrmDoc *docWindow)
{
    QMainWindow *window = setup.Window;
    if (!parts.BuildPanel) {
        // The docks are looked up at each call, so they need not exist yet here. Without show, a
        // panel already built keeps its visibility, while a new one is hidden before the tabs are
        // built again.
        parts.BuildPanel = [window](const QString &name, bool show) -> TToolPanel * {
            TResourceDocks *docks = TResourceDocks::of(window);
            if (!docks)
                return nullptr;
            if (show)
                return docks->ShowPanel(name);
            if (TToolPanel *built = docks->Panel(name))
                return built;
            TToolPanel *panel = docks->BuildPanel(name);
            if (panel && !show)
                panel->SetPanelVisible(false);
            docks->RebuildAllDockTabs();
            return panel;
        };
    }
    // Only the pointer is captured, so the command table must outlive the callback.
    if (!parts.RunCommand && setup.Commands)
        parts.RunCommand = [routes = setup.Commands](const QString &command) { routes->Run(command); };
    TTextPanelsArea area;
    // The window owns the hub. Later changes to parts do not reach it.
    auto *hub = new TTextPanels(window, parts);
    area.Panels = hub;
    // Comes before the registrations, as BuildMacroPanel takes its nodes' key texts from this
    // list.
    hub->LoadShortcuts();

    if (kv::ui::IPanelSite *site = setup.Panels) {
        site->RegisterPanel({u"tpnlMacros"_s, u"Macro Editor"_s, u"Macros"_s, false, 10, u"rp_m_Macro_Resource_Manager.htm"_s},
                            [hub](TToolPanel *panel) { hub->BuildMacroPanel(panel); });
        site->RegisterPanel({u"tpnlTags"_s, u"HTML Tags"_s, u"Tags"_s, false, 6, u"rp_tm_HTML_Tag_Manager.htm"_s},
                            [hub](TToolPanel *panel) { hub->BuildTagsPanel(panel); });
        site->RegisterPanel({u"tpnlClipboard"_s, u"MultiLine Clipboard"_s, u"Internet"_s, true, 11, u"rp_cb_Multiline_Clipboard.htm"_s},
                            [hub, site](TToolPanel *panel) {
                                hub->BuildClipboardPanel(panel);
                                // The grid is found by its object name, which works only after the
                                // builder above has made it.
                                if (auto *grid = panel->findChild<QTableWidget *>(u"strClipboard"_s))
                                    site->RegisterDropControl(grid, kv::ui::TDropControl::ClipboardGrid);
                            });
        site->RegisterPanel({u"tpnlExtChar"_s, u"Extended Characters"_s, u"ExtChars"_s, false, 9,
                             u"rp_ec_Extended_Character_Resource_Manager.htm"_s},
                            [hub](TToolPanel *panel) { hub->BuildExtCharPanel(panel); });
    }
    // A node of the HTML Tags tree dropped on a document: its tag around the selection there.
    if (parts.SetDocumentDrop)
        parts.SetDocumentDrop(QString::fromLatin1(kv::ui::kTagDragFormat), [hub](const QByteArray &, const QString &selection) {
            // Asked for at the drop, since the panel may be built long after this setup. The
            // markup comes from the tree, not from the payload, and is empty without a panel.
            THTMLTagsPanel *tags = hub->TagsPanel();
            return tags ? tags->BuildTagFromTagTree(selection) : QString();
        });
    // The format dialog's "Create Macro", while a document is open: the Macro Editor shown, then the
    // macro dialog prefilled.
    kv::styles::CreateMacroHook() = [hub = QPointer<TTextPanels>(hub)](const QString &name, const QString &before,
                                                                         const QString &after) {
        // The hook does not belong to the window, so it holds the hub by QPointer and does nothing
        // once the hub is gone.
        if (hub && hub->DocumentOpen())
            hub->CreateMacroInEditor(name, before, after);
    };
    if (setup.Commands)
        setup.Commands->Route(u"mnuViewShortCuts"_s, [hub] { hub->ShowShortcutList(); }, false);

    if (docWindow) {
        // These conditions sit in a callback because the clipboard panel is not built yet at this
        // point.
        docWindow->SetClipboardSlots([hub] { return hub->ClipboardPanelBuilt() && KorvexOptions && KorvexOptions->ClipboardShortcuts(); },
                                     [hub](int digit, bool store) {
                                         if (store)
                                             hub->StoreClipboardSlot(digit);
                                         else
                                             hub->PasteClipboardSlot(digit);
                                     });
    }
    return area;
}

} // namespace kv::textpanels
