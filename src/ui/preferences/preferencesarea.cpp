/*
 * Opens the Preferences dialog and carries an accepted change into the running program. SetupArea
 * is the wiring: it gives the PEXOR settings their provider, registers the syntax and editor-look
 * pages, and leads both the menu command and the browser offer to ShowPreferences. That function
 * runs the dialog, then refreshes the open documents, the resource tabs and finally the main
 * window through the Closed callback. Panels and panes are looked up from the main window at the
 * moment of use.
 */
#include "ui/preferences/preferencesarea.h"

#include "platform/dialogs.h"
#include "ui/common/areas.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/docpanes.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/panels/resourcedocks.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/preferences/editorlookpages.h"
#include "ui/preferences/preferencestore.h"
#include "ui/preferences/syntaxcolourpage.h"
#include "ui/preferences/syntaxfilterpage.h"
#include "ui/preview/browserpreview.h"
#include "ui/preview/previewpanel.h"

#include <QMainWindow>
#include <QPointer>
#include <QToolButton>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace kv::preferences {

namespace {

TPreferencesHook &Hook()
{
    static TPreferencesHook hook;
    return hook;
}

// The open documents take the display options just written.
void ApplyDisplay(const kv::ui::TAreaSetup &setup, const TPreferencesParts &parts)
{
    if (!parts.MDI || parts.MDI->DocumentCount() == 0)
        return;
    // A standard exception ends the refresh here, so the tab strips and the Closed callback still
    // get their turn; the dialog has written the settings by then.
    try {
        if (parts.DocWindow)
            parts.DocWindow->SetDisplay();
        if (TDocPanes *panes = setup.Window ? setup.Window->findChild<TDocPanes *>() : nullptr) {
            panes->SetDisplay();
            panes->ApplyHTMLSyntaxOption();
        }
    } catch (const std::exception &) {
    }
}

} // namespace

TPreferencesHook SetPreferencesHook(TPreferencesHook hook)
{
    TPreferencesHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

bool ShowPreferences(const kv::ui::TAreaSetup &setup, const TPreferencesParts &parts, const QString &page)
{
    bool ok;
    {
        // Held in an optional so that the hourglass covers the dialog's construction, which loads
        // the settings, and can be ended by reset() before the dialog waits for the user.
        std::optional<THourGlass> busy(std::in_place);
        TOwnedWindow<TfrmPreferences> dialog(setup.OptionPages, setup.Window);
        busy.reset();
        if (!page.isEmpty())
            dialog->SelectPage(page);
        ok = (Hook() ? Hook()(dialog.get()) : dialog->exec()) == QDialog::Accepted;
        // Gone with the main window: there is nothing left to apply the settings to.
        if (!dialog)
            return false;
    }
    if (ok) {
        ApplyDisplay(setup, parts);
        if (TResourceDocks *docks = TResourceDocks::of(setup.Window))
            docks->PlaceTabStrips();
    }
    // Runs after a cancel as well, with false, but not when the main window went away during the
    // dialog.
    if (parts.Closed)
        parts.Closed(ok);
    return ok;
}

TPreferencesArea SetupArea(const kv::ui::TAreaSetup &setup, const TPreferencesParts &parts)
{
    // The PEXOR page's settings go through the running preview, so that its refresh timer follows.
    QPointer<QMainWindow> window = setup.Window;
    // The provider outlives this call, so it holds a guarded pointer and searches for the panel
    // each time; without a window or panel it answers null.
    SetPexorProvider([window]() -> TPexor * {
        TPreviewPanel *panel = window ? window->findChild<TPreviewPanel *>() : nullptr;
        return panel ? panel->Settings() : nullptr;
    });
    RegisterSyntaxColourPages(setup.OptionPages, parts.MDI);
    RegisterSyntaxFilterPage(setup.OptionPages);
    // The appearance file keeps the "Overwrite Text" state of the document window when one is open.
    TMDI *mdi = parts.MDI;
    // Three answers are possible: no value when the window, its panes or an open document is
    // lacking, else true or false from the button's checked state.
    RegisterEditorLookPages(setup.OptionPages, {[window, mdi]() -> std::optional<bool> {
                                TDocPanes *panes = window ? window->findChild<TDocPanes *>() : nullptr;
                                if (!panes || !mdi || mdi->DocumentCount() == 0)
                                    return std::nullopt;
                                return panes->spdInsert->isChecked();
                            }});
    // Both callbacks keep their own copies of setup and parts, so the caller's structures may go;
    // the objects that these point to have to live as long as the callbacks.
    setup.Commands->Route(u"mnuEditPreferences"_s, [setup, parts] { ShowPreferences(setup, parts); }, false);
    kv::browser::SetBrowserPageOffer([setup, parts] { ShowPreferences(setup, parts, u"Browsers"_s); });
    return {};
}

} // namespace kv::preferences
