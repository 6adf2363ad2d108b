/*
 * Joins the local files, external tools and bookmarks panels to the main window. DocumentAccessOf
 * and ToolDocumentsOf turn the document manager into sets of callbacks, so the panels work on the
 * active document without knowing the window classes; the document is looked up again at each
 * call, since another may be active by then. SetupArea creates the tools' menu first and then
 * registers a factory for each panel with the dock site; a panel's widgets come into being when
 * the site runs its factory. What the factories need is therefore captured by value.
 */
#include "ui/filepanels/filepanelsarea.h"

#include "editing/edittarget.h"
#include "editing/tagcommands.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/filepanels/localfiles.h"
#include "ui/filepanels/trelkitz.h"
#include "ui/imaging/imagingarea.h"
#include "ui/shell/shelltree.h"
#include "ui/net/internetfiles.h"
#include "ui/shell/shelllist.h"
#include "ui/shell/shelltree.h"
#include "ui/widgets/toolpanel.h"

#include <QBoxLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace kv::filepanels {

namespace {
// The menu-bar position of the external tools' menu.
constexpr int kTrelkitzMenuIndex = 8;

// The content becomes a child of the panel's content widget through the layout, so Qt deletes the
// two together. The content widget must not have a layout yet, because Qt refuses a second one.
void fillPanel(TToolPanel *panel, QWidget *content)
{
    auto *layout = new QVBoxLayout(panel->Content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}
} // namespace

TDocumentAccess DocumentAccessOf(const TFilePanelsParts &parts)
{
    // The callbacks may outlive the manager. The guarded pointer turns null when it is destroyed,
    // and they then answer as if no document were open.
    const QPointer<TMDI> mdi(parts.MDI);
    TDocumentAccess access;
    // Copied by value into the callbacks below, which stay in use after this function has
    // returned. Null stands for no manager, no document or no active one.
    auto document = [mdi]() -> TKVDocument * {
        return mdi && mdi->DocumentCount() > 0 ? mdi->ActiveDocument() : nullptr;
    };
    access.DocumentOpen = [document] { return document() != nullptr; };
    access.DocumentFileName = [document] {
        TKVDocument *doc = document();
        return doc ? doc->FileName : QString();
    };
    // The selection's position is the editor's, the text is the document's, so a temporary target
    // over the document takes the editor's range and reads the text from there. Without an active
    // editor the answer is empty, the same as for an empty selection.
    access.SelectedText = [mdi, document] {
        TKVDocument *doc = document();
        if (!doc || !mdi->ActiveEditor())
            return QString();
        TDocumentTarget target(doc);
        target.SetSelection(mdi->ActiveEditor()->GetStart(), mdi->ActiveEditor()->GetLength());
        return target.SelText();
    };
    access.InsertText = [mdi, document](const QString &text) {
        TKVDocument *doc = document();
        TGenericTextEditor *editor = mdi ? mdi->ActiveEditor() : nullptr;
        if (!doc || !editor)
            return;
        TDocumentTarget target(doc);
        target.SetSelection(editor->GetStart(), editor->GetLength());
        kv::editing::InsertTag(target, text, QString(), true);
        // Both ends get the offset just behind the target's selection: a start of 10 and a length
        // of 5 give 15 and 15. Nothing stays selected, and with the focus back in the editor
        // typing goes on from there.
        editor->SetRange(target.SelStart() + target.SelLength(), target.SelStart() + target.SelLength());
        editor->setFocus();
    };
    access.OpenDocumentFile = parts.OpenDocumentFile;
    return access;
}

TToolDocuments ToolDocumentsOf(const TFilePanelsParts &parts)
{
    const QPointer<TMDI> mdi(parts.MDI);
    const QPointer<TfrmDoc> window(parts.DocWindow);
    auto document = [mdi]() -> TKVDocument * {
        return mdi && mdi->DocumentCount() > 0 ? mdi->ActiveDocument() : nullptr;
    };
    TToolDocuments tools;
    tools.CurrentFile = [document] {
        const TKVDocument *doc = document();
        // An untitled document answers an empty name even when FileName holds something, because
        // no file of that name need exist for a tool to read.
        return doc && !doc->Untitled ? doc->FileName : QString();
    };
    tools.SaveCurrent = [document, window] {
        const TKVDocument *doc = document();
        // Having nothing to save counts as success. An untitled or nameless document goes to Save
        // even when unmodified, since a tool needs a file on disk; if there is no window to save
        // it, the answer is false.
        if (!doc || (!doc->Modified && !doc->Untitled && !doc->FileName.isEmpty()))
            return true;
        return window && window->Save();
    };
    // Without a manager there are no other documents, so this counts as closed.
    tools.CloseOthers = [mdi] { return !mdi || mdi->CloseOtherDocuments(); };
    // The document shows what the tool made of its file; changes made to it here meanwhile go only
    // when the user says so.
    tools.FileChanged = [mdi](const QString &file, const QString &tool) {
        TKVDocument *doc = mdi ? mdi->Document(mdi->FindDocument(file)) : nullptr;
        if (!doc)
            return;
        // An unmodified document is read again without a question. For a modified one any answer
        // but Yes keeps the text in the editor, which then differs from the file on disk.
        if (doc->Modified
            && MessageDlg(u"The Trelkit \"%1\" has changed the file %2.\n\nRead it again and lose the changes made "
                          "to it here?"_s.arg(tool, file),
                          mtConfirmation, mbYesNo) != mrYes)
            return;
        if (mdi)
            mdi->ReadDocumentAgain(doc);
    };
    return tools;
}

TFilePanelsArea SetupArea(const kv::ui::TAreaSetup &setup, const TFilePanelsParts &parts)
{
    TFilePanelsArea area;
    QMainWindow *window = setup.Window;
    const TDocumentAccess access = DocumentAccessOf(parts);
    area.Trelkitz = new TTrelkitz(window ? window->menuBar() : nullptr, ProgramFolder() + u"tkits"_s,
                                  kTrelkitzMenuIndex, window);
    area.Trelkitz->Documents = ToolDocumentsOf(parts);
    // Without a dock site the tools' menu is still there and is handed back; only the panels are
    // left out.
    if (!setup.Panels)
        return area;
    const QPointer<QMainWindow> guardedWindow(window);
    setup.Panels->RegisterPanel({u"tpnlFiles"_s, u"Local Files"_s, u"Files"_s, true, 2,
                                 u"rp_lf_Local_Files_Resource_Manager.htm"_s},
                                [access, guardedWindow, site = setup.Panels, mdi = parts.MDI,
                                 doc = parts.DocWindow](TToolPanel *panel) {
                                    auto *files = new TLocalFilesPanel(access, panel->Content());
                                    files->PreviewImage = [guardedWindow, doc](const QString &file) {
                                        kv::imaging::PreviewImage(guardedWindow, doc, file);
                                    };
                                    files->ShowThumbnails = [guardedWindow, mdi, doc](const QString &folder) {
                                        kv::imaging::ShowThumbnailWizard(guardedWindow, mdi, doc, folder);
                                    };
                                    files->ShowMultimediaManager = [guardedWindow, mdi, doc](const QString &folder) {
                                        kv::imaging::ShowMultimediaManager(guardedWindow, mdi, doc, folder);
                                    };
                                    // Looked up among the window's children at each call, because
                                    // the Internet Files panel is created elsewhere and may not
                                    // exist when this panel is made. Null means there is none.
                                    files->InternetFiles = [guardedWindow]() -> TInternetFiles * {
                                        return guardedWindow ? guardedWindow->findChild<TInternetFiles *>() : nullptr;
                                    };
                                    // The folder tree is hidden while the panel moves to another
                                    // dock and comes back laid out anew once it has moved.
                                    panel->OnBeginDockChange = [files = QPointer<TLocalFilesPanel>(files)](TToolPanel *) {
                                        if (!files)
                                            return;
                                        files->ptTree->hide();
                                        // The zero delay lets the current dock move return to the
                                        // event loop before the layout is measured and rebuilt.
                                        // With the panel as the timer's context, the call is
                                        // dropped if the panel is destroyed first.
                                        QTimer::singleShot(0, files, [files] {
                                            if (files)
                                                files->RefreshLayout();
                                        });
                                    };
                                    fillPanel(panel, files);
                                    site->RegisterDropControl(files->ptList, kv::ui::TDropControl::LocalFilesList);
                                    site->RegisterDropControl(files->ptTree, kv::ui::TDropControl::LocalFilesTree);
                                });
    kv::ui::TPanelEvents localEvents;
    // Finds the panel when an event arrives instead of keeping a pointer: these events are set
    // before the factory need have run, and without a panel they do nothing.
    auto localFiles = [](TToolPanel *panel) { return panel->findChild<TLocalFilesPanel *>(); };
    localEvents.BeginDockChange = [localFiles](TToolPanel *panel) {
        if (TLocalFilesPanel *files = localFiles(panel))
            files->BeginDockChange();
    };
    localEvents.DockChanged = [localFiles](TToolPanel *panel) {
        if (TLocalFilesPanel *files = localFiles(panel))
            files->DockChanged();
    };
    localEvents.FileFiltersChanged = [localFiles](TToolPanel *panel) {
        if (TLocalFilesPanel *files = localFiles(panel))
            files->FileFiltersChanged();
    };
    setup.Panels->SetPanelEvents(u"tpnlFiles"_s, localEvents);
    // The factory below may run long after this function, so it holds the tools through a guarded
    // pointer as well.
    const QPointer<TTrelkitz> tools(area.Trelkitz);
    // Its help button opens the page of its list (the tools and how to make one).
    setup.Panels->RegisterPanel({u"tpnlTrelkits"_s, u"Trelkitz"_s, u"Trelkits"_s, true, 5,
                                 u"dlg_Creating_a_New_Trelkit.htm"_s},
                                [tools](TToolPanel *panel) { fillPanel(panel, new TTrelkitzPanel(tools, panel->Content())); });
    setup.Panels->RegisterPanel({u"tpnlFaves"_s, u"Bookmarks / Favorites"_s, u"Netscape"_s, true, 7,
                                 u"rp_bf_Bookmarks_Favorites_Resource_Manager.htm"_s},
                                [access, canView = parts.CanViewPage, view = parts.ViewPage,
                                 splash = setup.SplashStatus, guardedWindow](TToolPanel *panel) {
                                    // The bookmark export is converted once, when the store has no marker.
                                    if (!QFileInfo::exists(ShortcutStoreRoot() + u"/Files.id"_s)) {
                                        if (splash)
                                            splash(u"Converting Netscape Bookmarks..."_s);
                                        // Bookmark files and folders without a marker count as an
                                        // unfinished store and are cleared away before the
                                        // conversion, so that old entries do not mix with new
                                        // ones.
                                        ClearShortcutFolder(ShortcutStoreRoot());
                                        ImportNetscapeBookmarks();
                                    }
                                    auto *faves = new TFavouritesPanel(access, panel->Content());
                                    faves->CanViewPage = canView;
                                    faves->ViewPage = view;
                                    faves->ShowStatus = [guardedWindow](const QString &text) {
                                        if (!guardedWindow)
                                            return;
                                        QStatusBar *bar = guardedWindow->statusBar();
                                        // A message shown without a time limit stays until it is
                                        // cleared or replaced, hence the empty text as the sign to
                                        // clear it.
                                        text.isEmpty() ? bar->clearMessage() : bar->showMessage(text);
                                        // Paints at once; otherwise the text would wait for the
                                        // event loop and stay unseen while the caller is busy.
                                        bar->repaint();
                                    };
                                    fillPanel(panel, faves);
                                });
    return area;
}

} // namespace kv::filepanels
