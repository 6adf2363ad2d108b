#pragma once
// The publishing pass: turns a WebSite document's working text into the text that goes to the
// server, by the WebSite's publishing rules, either into a temporary copy or in place.
//
// Order of the rules: the Replace list (in list order, case-sensitive, inserted text never searched
// again), removal of CR LF pairs, "\" to "/", PUBLISH fields, then extended characters into HTML
// codes, tag case and PUBLISH fields once more. The document is read as lines joined with CR LF, so
// a file with LF line ends is published with CR LF (the published form always has CR LF).
//
// The target is always written atomically: a failed write (a read-only file, a full disk) is
// reported and leaves the old file as it was. The PUBLISH fields are expanded with the source
// document as base both times, so relative FILE fields resolve against the document's own folder
// even when the target is a temporary copy. The second expansion reaches field codes that the first
// one brought in without expanding them (a file's field codes whose moment word is not in capitals)
// and codes formed where a value met the text around it; the two share one budget (publishfields.h).
//
// Files from outside the WebSite's folder (a replacement's file, a FILE field's file) are read only
// as the settings' OutsideFiles rule allows (outsidefiles.h); a replacement or a field that is not
// made stays as it is in the text, and the pass reports it, with the page, through hooks.Report.
// Such a file is read by its resolved path, opened once at that path (publishfields.h,
// ReadIncludedFile): a pipe or a device is never read and a file swapped for a link is refused.
//
// A walk of a folder that others may change (the upload) publishes the document it opened
// (core/insidefolder.h): the pass reads through that file, never by its name again, and in place it
// writes back only while the name still names the file that was read.

#include "core/filekey.h"
#include "website/outsidefiles.h"
#include "website/websitefile.h"

#include <QList>
#include <QString>

#include <functional>

class TOpenedFile;

struct TPublishSettings {
    bool PublishCR = false;
    bool PublishSlash = false;
    bool PublishExtChar = false;
    qint32 PublishTagCase = 0; // 1 upper, 2 lower, other values leave the tags alone
    QList<TReplaceDetails> Replacements;
    // Which files outside the WebSite's folder may be read. Default: no folder and no owner, so every
    // file asks.
    TOutsideFileRule OutsideFiles;
};

// What the pass asks of the documents around it. Empty hooks use the built-in text versions.
struct TPublishingHooks {
    std::function<void(const QString &)> ShowStatus;  // "Publishing Document...", "AutoReplacing Text..."
    std::function<bool()> Cancelled;                  // empty: never cancelled
    std::function<QString(const QString &)> ConvertExtendedChars;
    std::function<QString(const QString &, bool upper)> ChangeTagCase;
    // An open document of that file: saves its unsaved edits before the pass (false: it could not,
    // and the pass does not start), and takes the published text afterwards: the open document of
    // the file that was read (read: its device and inode), whatever name it was opened by. Empty:
    // not open.
    std::function<bool(const QString &)> SaveOpenDocument;
    std::function<void(const QString &file, const TFileKey &read, const QString &text)> ReloadOpenDocument;
    // What the pass left out of a page and why, one sentence naming the page (a replacement or a
    // field not made, a limit of the fields' work reached). Empty: not told.
    std::function<void(const QString &)> Report;
};

// Replaces every find text by the replacement, searching on after each inserted text; an empty find
// text replaces nothing. Returns the number of replacements.
int ReplaceAllCounted(QString &text, const QString &findText, const QString &replacement);

// Every character above 127 as a numeric HTML character reference ("é" as "&#233;").
QString ConvertExtendedCharsToCodes(const QString &text);
// Every tag name and attribute name in upper or lower case; values, comments and text stay.
QString ChangeTagCaseOfText(const QString &text, bool upper);

// The pass from source to target. A missing source publishes an empty document. False, with
// *error, when the source is there but can not be read whole (too big for memory, no regular file)
// or the target could not be written; the target then is as it was before.
bool RunPublishingPass(const TPublishSettings &settings, const QString &source, const QString &target,
                       const TPublishingHooks &hooks = {}, QString *error = nullptr);
// A new temporary "~kv" file holding the published document; empty on failure (*error says why).
QString PublishToTempCopy(const TPublishSettings &settings, const QString &document,
                          const TPublishingHooks &hooks = {}, QString *error = nullptr);
// The document published onto itself.
bool PublishInPlace(const TPublishSettings &settings, const QString &document,
                    const TPublishingHooks &hooks = {}, QString *error = nullptr);

// The pass on a document that is open; source: its path as the walk names it (the base of its FILE
// fields, the name in messages). An open document of that file must be saved before it was opened:
// SaveOpenDocument is not called.
// Into a new temporary "~kv" file: its path, empty on failure (*error says why) or when cancelled;
// *published receives the copy, opened for reading.
QString PublishToTempCopy(const TPublishSettings &settings, const TOpenedFile &document, const QString &source,
                          const TPublishingHooks &hooks, QString *error, TOpenedFile *published = nullptr);
// In place: written back through the opened file (TOpenedFile::WriteBack), and refused, the file left
// as it is, when its name names another file now or it is read-only. *written receives the file
// written, opened for reading.
bool PublishInPlace(const TPublishSettings &settings, const TOpenedFile &document, const QString &source,
                    const TPublishingHooks &hooks, QString *error, TOpenedFile *written = nullptr);
