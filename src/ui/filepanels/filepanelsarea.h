#pragma once
// The file panels' area: the Local Files panel, the Trelkitz panel with the external tools' menu,
// and the Bookmarks / Favorites panel, registered with the resource docks; the Local Files panel and
// the Internet Files panel (brought by the panels' area) exchange files by drag and drop.

#include "ui/filepanels/favourites.h"
#include "ui/filepanels/trelkitz.h"

#include <functional>

class TMDI;
class TfrmDoc;
class TTrelkitz;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::filepanels {

// What the area needs of the main window.
struct TFilePanelsParts {
    TMDI *MDI = nullptr;
    std::function<bool(const QString &file)> OpenDocumentFile;
    // "View Page" of the bookmark lists: whether the window can show a page now, and showing one.
    std::function<bool()> CanViewPage;
    std::function<void(const QString &address)> ViewPage;
    // The document window the picture commands of the Local Files list work with.
    TfrmDoc *DocWindow = nullptr;
};

struct TFilePanelsArea {
    TTrelkitz *Trelkitz = nullptr;
};

// The panels' access to the active document of the document manager.
TDocumentAccess DocumentAccessOf(const TFilePanelsParts &parts);
// The external tools' access to the documents: the current one's file, saving it, closing the
// others, and reading again a file that a tool changed.
TToolDocuments ToolDocumentsOf(const TFilePanelsParts &parts);

TFilePanelsArea SetupArea(const kv::ui::TAreaSetup &setup, const TFilePanelsParts &parts);

} // namespace kv::filepanels
