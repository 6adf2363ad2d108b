#pragma once
// What the style-sheet windows and the WebSites windows give each other. The WebSites area fills
// TStyleWebSiteHooks when it is set up (the export wizard opens and closes WebSites through them,
// the linking run asks them for check-outs and the backup); the style area fills ShowStylesTab. The
// other way, RefreshStylesPanel reloads the Cascading Style Sheets panel after the sheets or the
// recently used WebSites changed.

#include <QString>

#include <functional>

namespace kv::styles {

struct TStyleWebSiteHooks {
    // Whether the WebSites panel is built.
    std::function<bool()> PanelExists;
    // The open WebSite's file; empty when none is open.
    std::function<QString()> OpenFile;
    // Opens a WebSite file (the open one is closed first); false when it did not open.
    std::function<bool(const QString &)> Open;
    // Closes the open WebSite; false when it stayed open.
    std::function<bool()> Close;
    // The open WebSite's answers: a file checked out by a user, a file of its document types, its
    // documents folder.
    std::function<bool(const QString &)> IsCheckedOut;
    std::function<bool(const QString &)> IsFileType;
    std::function<QString()> HTMLDirectory;
    // Backs the open WebSite up before a change, as its backup settings say (asks or backs up).
    std::function<void()> Backup;
    // Builds and shows the WebSites panel and brings the style-sheet panel's tab to the front.
    std::function<void()> ShowStylesTab;

    // A WebSite is open while the WebSites panel exists.
    bool WebSiteOpen() const { return PanelExists && PanelExists() && OpenFile && !OpenFile().isEmpty(); }
};

// The hooks in use: each area sets its own members.
TStyleWebSiteHooks &StyleWebSiteHooks();

// The folder whose sheets a document is offered (document properties): the open WebSite's location
// when the document lies in the WebSite's documents folder, else the program's own location.
QString StyleSheetFolderFor(const QString &documentFile);

// Clears and reloads (with a rebuilt css.loc) every style-sheet panel that is visible.
void RefreshStylesPanel();

} // namespace kv::styles
