#pragma once
// The property that marks a widget handling the drops of local files itself (the Internet Files
// panel's file list); the main window's opening of dropped files leaves its drops alone. And the
// private formats of the drags the program's panels start, which the document window knows.

namespace kv::ui {
inline constexpr const char *kOwnDropsProperty = "kvOwnDrops";

// The Local Files list's dragged paths, one a line (a drop on a document inserts an image or link
// tag for the first).
inline constexpr const char *kLocalFilesDragFormat = "application/x-korvex-local-files";
// The Macro Editor's dragged macro: its name (a drop on a document runs it there).
inline constexpr const char *kMacroDragFormat = "application/x-korvex-macro";
// The HTML Tags tree's dragged node: its text (a drop on a document inserts the node's tag around
// the selection).
inline constexpr const char *kTagDragFormat = "application/x-korvex-tag";
// The WebSites panel's drags: a folder of its tree (the folder's path) and the selected entries of
// its documents list (their paths, one a line). The file panels copy them (Local Files) or upload
// them (Internet Files, which reads their local-files list).
inline constexpr const char *kWebSiteFolderDragFormat = "application/x-korvex-website-folder";
inline constexpr const char *kWebSiteFilesDragFormat = "application/x-korvex-website-files";
} // namespace kv::ui
