#pragma once
// Collecting external resources: a local file outside the Documents folder that documents use is
// copied into the folder "Resources" of the Documents folder, and every using tag is rewritten to
// point to the copy, so that the WebSite holds everything it needs.

#include "website/linkchecker.h"

#include <QString>

#include <functional>

struct TCollectHooks {
    std::function<void(const QString &)> ShowCheckStatus; // "Error copying file.", "Resource Collected."
    std::function<bool()> Cancelled;                      // empty: never
    std::function<bool(const QString &)> IsDocumentOpen;
    // The same tag replacement in the open document's buffer.
    std::function<void(const QString &file, qint32 offset, const QString &oldTag, const QString &newTag)>
        ReplaceTagInOpenDocument;
    QList<QPair<QString, QString>> UploadTags; // to find the link's attribute in custom tags
    // The WebSite's Documents folder: a document that is a link out of it (or to nothing) is not
    // rewritten. Empty: any document is.
    QString DocumentsFolder;
};

// The folder "Resources" of the Documents folder, made when missing; empty when it can not be made
// or is a link out of the Documents folder, so that nothing is copied through it.
QString MakeResourcesFolder(const QString &documentsFolder);

// Copies the source to the target, or to the first free name made by putting "_1", "_2", ... before
// the target's extension; target receives the name used (a link, even one to nothing, takes its
// name). False when nothing was copied.
bool CopyToFreeName(const QString &source, QString &target);

// Replaces the old tag at the offset (or, when the document changed since, its first occurrence)
// by the new tag and writes the document back in its own encoding (WriteDocumentText). True when
// replaced; a document that could not be read or written back gives *error.
bool ReplaceTagInDocument(qint32 offset, const QString &documentFile, const QString &newTag, const QString &oldTag,
                          const TCollectHooks &hooks = {}, QString *error = nullptr);

// Every use of the resource, last to first: one copy per use, the tag pointed at it. True when any
// use was replaced.
bool CollectResource(const TResourceDocList &resource, const QString &documentsFolder, const TCollectHooks &hooks = {});
