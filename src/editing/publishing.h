#pragma once
// The single-document publisher: the publish replacements, tag case, extended characters, carriage
// returns, backslashes, line-end type and PUBLISH fields applied to the document in place, or to a
// copy of it written into the publish folder. A FILE field reads a file outside the document's own
// folder only after the user has agreed to it for that document (website/outsidefiles.h); the
// finishing message names what was left out.

#include "editing/edittarget.h"

#include <QString>
#include <QStringList>

#include <functional>

struct TPublishSettings {
    QStringList Replacements; // "name=value" lines; the first line of a name wins
    bool ToDirectory = false;
    QString Directory;
    bool ShowMessage = true;
    int TagCase = 0;          // 0 unchanged, 1 upper, 2 lower
    bool ExtendedChars = false;
    bool RemoveCR = false;
    bool Slashes = false;
    int FileFormat = -1;      // 0 Windows, 1 UNIX, 2 Mac line ends; other values leave them
    // The settings of the program's options.
    static TPublishSettings FromOptions();
};

namespace kv::editing {

// Publishes the document in place (one undo step) and answers the number of changes; the status
// bar says "Publishing document..." until the finishing message is closed.
int PublishInPlace(IEditTarget &target, const TPublishSettings &settings);
// Writes the published copy to the publish folder under the document's file name; -1 when the
// document has no file name (save answers whether it was saved). A publish folder that is the
// document's own folder is refused (the source file would be overwritten): -1 with a message.
// What the PUBLISH fields left out is added to *notes.
int PublishToDirectory(IEditTarget &target, const TPublishSettings &settings, const std::function<bool()> &save,
                       QStringList *notes = nullptr);
// The Publish command: to the folder or in place, with the finishing message. Before publishing in
// place, while `ShowMessage` is on, confirmInPlace (the publish notice) answers whether to go on.
void PublishDocument(IEditTarget &target, const TPublishSettings &settings, const std::function<bool()> &save,
                     const std::function<bool()> &confirmInPlace = {});

} // namespace kv::editing
