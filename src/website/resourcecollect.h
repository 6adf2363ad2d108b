#pragma once
// Collecting external resources: a local file outside the Documents folder that documents use is
// copied into the folder "Resources" of the Documents folder, and every using tag is rewritten to
// point to the copy, so that the WebSite holds everything it needs.
//
// What is copied is the file the check found (TResourceDocList::Found): at collection the resource
// is opened once, without following a link at its name (below the Documents folder when it lies
// there) and without blocking, and only when it is still that file (its device and inode) is it
// copied, from what was opened; one that became a link or another file since is refused, and the
// user told. The copy is a new file made below the Documents folder, opened once, without following a
// link on the way: no file is written over, and nothing is written where a link in the WebSite leads.
// It is no more readable than the original and carries no set-id bit. The using document is opened
// once below the Documents folder, read, and written back through what was opened.

#include "core/filekey.h"
#include "website/linkchecker.h"

#include <QString>

#include <functional>

// The same tag replacement in the buffer of the open document of a file written, called once it is
// written: read is the file that was read (its device and inode), by which the document is found
// whatever name it was opened by; with no such document it does nothing.
using TOpenDocumentTagReplace = std::function<void(const QString &file, const TFileKey &read, qint32 offset,
                                                   const QString &oldTag, const QString &newTag)>;

struct TCollectHooks {
    std::function<void(const QString &)> ShowCheckStatus; // "Error copying file.", "Resource Collected."
    std::function<bool()> Cancelled;                      // empty: never
    // The same tag replacement in the open document of the file written (see above).
    TOpenDocumentTagReplace ReplaceTagInOpenDocument;
    QList<QPair<QString, QString>> UploadTags; // to find the link's attribute in custom tags
    // The WebSite's Documents folder: a document that is a link out of it (or to nothing) is not
    // rewritten. Empty: any document is.
    QString DocumentsFolder;
};

// The folder "Resources" of the Documents folder, made when missing; empty when it can not be made
// or is a link (or a file), so that nothing is copied through it.
QString MakeResourcesFolder(const QString &documentsFolder);

// Copies the resource the check found into the folder "Resources" of the Documents folder (made when
// missing) under its own name, or the first free name made by putting "_1", "_2", ... before its
// extension (a link there, even one to nothing, takes its name); copy receives the new file's path.
// False, with *error saying why, when nothing was copied (the resource is no regular file, is no
// longer the file found, or the folder is a link).
bool CopyResourceIn(const QString &resource, const TFoundFile &found, const QString &documentsFolder, QString &copy,
                    QString *error = nullptr);

// Replaces the old tag at the offset (or, when the document changed since, its first occurrence)
// by the new tag and writes the document back in its own encoding (WriteDocumentText). True when
// replaced; a document that could not be opened, read or written back gives *error.
bool ReplaceTagInDocument(qint32 offset, const QString &documentFile, const QString &newTag, const QString &oldTag,
                          const TCollectHooks &hooks = {}, QString *error = nullptr);

// Every use of the resource, last to first, pointed at one copy of it (made once, for the first use
// that can take it, and removed again when no use could be pointed at it). True when any use was
// replaced. A resource that is no longer the file the check found is not copied: the status
// says so instead of "Resource Collected.".
bool CollectResource(const TResourceDocList &resource, const QString &documentsFolder, const TCollectHooks &hooks = {});
