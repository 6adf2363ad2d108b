#pragma once
// The WebSite publishing commands of the main window (upload the WebSite, upload the active
// document, WebSite-wide replace) and the windows the WebSite model asks for while it publishes:
// the Publishing Options question, the FTP progress window and the overwrite question.

#include "ui/common/areas.h"
#include "website/resourcecollect.h"
#include "website/sitereplace.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TKorvexProject;

struct TPublishingHost {
    QWidget *MainWindow = nullptr;
    std::function<TKorvexProject *()> Model;        // the WebSite model; null when none was made
    std::function<QString()> ActiveDocumentFile;    // empty when no document is active
    // What a change made to a page on disk does to the open document of that page, found by the file
    // that was read (read) whatever name it was opened by; each does nothing without one.
    // The same replacement in the open document's buffer, undoable as one step, not saved.
    decltype(TSiteReplaceHooks::ReplaceInOpenDocument) ReplaceInOpenDocument;
    // The same tag replacement in an open document's buffer (at the offset when the tag is still
    // there, else at its first occurrence), undoable.
    TOpenDocumentTagReplace ReplaceTagInOpenDocument;
    // The Document Properties dialog in its multi-file mode: true on OK, with the BODY tag every
    // document gets. Empty: the Body action of WebSite-Wide Replace is not offered.
    std::function<bool(QString &bodyTag)> ChooseBodyTag;
    // The document information dialog in its multi-file mode: after OK the builder of each
    // document's HEAD, after Cancel an empty one. Empty: the Information action is not offered.
    std::function<THeadBuilder()> ChooseHeadBuilder;
    // The first tag that starts with tagStart (a BODY tag) replaced in an open document's buffer,
    // undoable, not saved.
    decltype(TSiteReplaceHooks::ReplaceTagInOpenDocument) ReplaceFirstTagInOpenDocument;
    // The same HEAD update in an open document's buffer, undoable, not saved.
    decltype(TSiteReplaceHooks::UpdateHeadInOpenDocument) UpdateHeadInOpenDocument;
    // Opens a document (for editing a finding of the check).
    std::function<void(const QString &document, qint32 offset, const QString &tag)> OpenDocumentAtTag;
};

namespace kv::ui {
// Gives the model the windows it asks for during an upload or a download.
void InstallPublishingWindows(TKorvexProject *model, QWidget *mainWindow);
// Routes the publishing commands ("mnuToolsUploadWebSite", "mnuToolsUploadDocument",
// "mnuToolsWebSiteReplace") to the model. Check WebSite lists what it finds on the WebSites
// panel's Checks page: the WebSites area routes it.
void ConnectPublishingCommands(ICommandRoutes &routes, const TPublishingHost &host);
// The WebSite-Wide Replace command over a folder of the WebSite, or over a list of its files.
void ShowSiteReplace(TKorvexProject *model, const TPublishingHost &host, const QString &folder,
                     const QStringList &files = {});
} // namespace kv::ui
