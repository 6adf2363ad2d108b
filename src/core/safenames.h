#pragma once
// Names and paths that others chose (a page's file name, a server's name, a link in a page) as the
// arguments of another program and as places to write or read: never an option, never a place
// outside the folder they belong in, compared with their symbolic links resolved.

#include <QString>

// A path or address as one argument of another program: one that begins with "-" gets "./" in
// front, so that no program reads it as an option. Any other text comes back as it is.
QString NotAnOption(const QString &pathOrAddress);
// The absolute path with its symbolic links resolved as the system resolves them when the path is
// opened: a ".." after a link climbs from where the link leads, and a link that leads nowhere yet
// (a file that opening would create) is followed too. A path that does not exist yet has its
// longest existing part resolved and the rest appended. Empty when the links go round in a loop.
QString ResolvedPath(const QString &path);
// True when the path, its links resolved, is the folder or lies below it (its links resolved too):
// what is written or read there stays in the folder.
bool PathResolvesInside(const QString &path, const QString &folder);
