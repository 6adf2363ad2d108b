#pragma once
// Staying inside a folder: the walks of a WebSite's folder, of a page's links and of a folder tree
// that is copied take only what lies inside the folder they belong to, and never write through a
// link out of the folder they write into.
//
// "Inside" is decided on resolved paths: the path with every symbolic link along it resolved
// (realpath) must be the folder, itself resolved, or lie below it. A cleaned path that only looks
// inside ("site/img/key.png" where "site/img" links to "../private") is outside; a link that
// resolves inside is inside, under the name it has in the folder. A path that resolves to nothing
// (missing, or a link to nothing) is inside nothing.

#include <QString>
#include <QStringList>

#include <functional>

// The path with every link along it resolved and made absolute; empty when it does not resolve
// (a missing file, a link to nothing, a loop).
QString ResolvedPath(const QString &path);

// Whether the path, with every link resolved, is the folder or lies below it (the folder resolved
// too). False when either does not resolve.
bool IsPathInsideFolder(const QString &path, const QString &folder);

// Whether a file may be written (or folders made) at path without going through a link out of the
// folder: the deepest part of the path that exists, with its links resolved, lies inside the folder.
// A link to nothing on the way is not followed (false): writing through it would make its target.
bool IsWriteInsideFolder(const QString &path, const QString &folder);

// Whether the path names a symbolic link that resolves to nothing.
bool IsDanglingLink(const QString &path);

// One level of a walk that must stay inside root. The folder's entries are sorted by name ("." and
// ".." left out); hidden entries are taken. Files: regular files, also through a link that resolves
// to a file inside root; Folders: real subfolders (a link to a folder is never walked into, so that a
// link back up the tree does not loop). Outside and Dangling: the links that resolve outside root or
// to nothing, each named by its path relative to root ("img", "docs/about.html"). Links to folders
// inside root, and entries that are neither files nor folders (sockets, pipes, devices), are left out
// without a word.
struct TFolderInside {
    QStringList Files;    // full paths
    QStringList Folders;  // full paths
    QStringList Outside;  // relative to root
    QStringList Dangling; // relative to root
};
TFolderInside ListFolderInside(const QString &folder, const QString &root);

// The path's name relative to root as a walk names it: below root when its cleaned path lies there
// ("img/key.png"), else the cleaned absolute path.
QString NameBelowFolder(const QString &path, const QString &root);
