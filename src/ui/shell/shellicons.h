#pragma once
// The shell's picture lists: every icon the controls show gets a stable index for the life of the
// process, small (16 px) and large (32 px) alike, from the icon theme with Qt's own pictures as the
// fallback. A link is shown with the link emblem drawn over its picture.

#include "shell/shellutils.h"

#include <QIcon>
#include <QPixmap>

enum TShellIconFlags { shilSmall = 0x0, shilLarge = 0x1, shilOpen = 0x2 };

// The index of an item's picture (0 when the item can not be read).
int GetPidlIconIndex(const Pidl &absolute, int flags = shilSmall);
// The index for a file name judged by its extension only.
int GetFileTypeIconIndex(const QString &fileName, int flags = shilSmall);
// The picture at an index; with the link overlay the link emblem is drawn in its lower left corner.
QPixmap ShellIconPixmap(int index, int flags = shilSmall, bool linkOverlay = false);
QIcon ShellIcon(int index);
// The index of a freedesktop icon name (added on first use).
int ShellIconIndexForName(const QString &name);
// The small picture with the link emblem, kept once made.
QIcon ShellLinkIcon(int index);
int ShellIconCount();
