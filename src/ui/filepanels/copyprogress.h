#pragma once
// A folder tree copied into a folder (TFolderCopy) under the transfer progress window "Copying
// Files...": the owner's main window waits while the copy runs, the window names each folder and
// file as it goes, and its Cancel stops the copy before the next file or folder. The window is
// gone and the main window usable again when the copy ends, whatever the way it ends.

#include "website/foldercopy.h"

class QWidget;

namespace kv::filepanels {

// Returns the answer of the copied folder (TFolderAnswer). The hooks' questions are asked with the
// main window usable, so that their boxes take input. writeInside: the folder no write may leave
// (the WebSite's Documents folder); empty: the target parent. What the copy left out is named in a
// box at its end.
int CopyFolderTreeWithProgress(QWidget *owner, const QString &sourceFolder, const QString &targetParent,
                               TFolderCopyHooks hooks = {}, const QString &writeInside = {});

} // namespace kv::filepanels
