#pragma once
// Showing files and addresses in the web browsers installed on the machine: the browser used last,
// else the browsers configured under "Options\Browsers" in their listed order, else the desktop's
// default handler. Browsers are started directly, the target being their one argument: no shell
// sees either.

#include "core/previewfiles.h"

#include <QString>
#include <QStringList>

#include <functional>

class TKVDocument;

namespace kv::browser {

// Starts a program with its arguments, detached; false when it could not be started. Tests replace
// it to see what would be started.
using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;
Launcher SetLauncher(Launcher launcher);
bool Launch(const QString &program, const QStringList &arguments);

// The configured browsers' program paths, in the order the settings store lists them.
QStringList ConfiguredBrowsers();

// The Browsers page's silent search: the browsers installed on the machine (core's FindWebBrowsers)
// replace the list under "Options\Browsers", one value per browser, named by its caption and holding
// its program path. Nothing changes when none is found. Answers the number stored.
int StoreInstalledBrowsers();

// Offers the Browsers page of the preferences (registered by the preferences window when it
// exists); false when there is none to show.
using BrowserPageOffer = std::function<void()>;
void SetBrowserPageOffer(BrowserPageOffer offer);
// Tells the user that an external preview needs a browser and, on Yes, offers the Browsers page.
void AskToSelectBrowser();

} // namespace kv::browser

namespace kv::preview {
// The preview file of a document: "dareve" with the document's extension beside it, unless a file of
// that name exists that is not the program's own (the user's; one that a killed run left is removed
// now, core/previewfiles.h) or the folder can not be written;
// then the temporary "~dareve.htm", and *baseFolder gets the document's folder so that the page's
// links still resolve there. An untitled document (empty name) always uses the temporary file.
QString SafePreviewFile(const QString &documentFile, const QString &previewFile, QString *baseFolder);
// A preview text written away from its document, with a line that has its links resolve in the
// document's folder: a BASE tag holding the folder as an encoded file: address, whatever its name
// holds, or when the page names a base of its own, that base as the folder resolves it. The line
// goes after a leading document type declaration (before it the page would lose its standards
// mode), else first. Nothing else of the text changes.
QString WithBaseLine(const QString &text, const QString &folder);

// What a document's preview page may read in the system browser besides the page itself: the
// document's folder, and its WebSite's folder when the document is in it (PageFolders, whose files
// the page and its scripts may read); and the folders of the local files the page's links name
// (style sheets, pictures, scripts, frames, objects and url() references, resolved as the page's own
// base or its folder says) in LinkedFolders, from which the page may load such parts but its scripts
// read nothing. An untitled document has no folder: only what its links name absolutely.
struct TPreviewReach {
    QStringList PageFolders;
    QStringList LinkedFolders;
};
TPreviewReach PreviewReach(const QString &documentFile, const QString &text, const QString &webSiteFolder);
} // namespace kv::preview

// Shows the file or address in the browser used last, else in the first configured browser that
// starts (which becomes the one used last). Without any configured browser the user is asked to
// choose one; when every configured browser fails to start, the desktop's default handler shows it.
// Never raises; true when a browser was started. The main window installs it as the program's
// external-browser opener (core/helpservice.h), so help pages and links take the same road.
bool ShowInConfiguredBrowser(const QString &target);

// The document window's browser preview: the document's text is written to its preview file first
// (the temporary "~dareve.htm" for an untitled one), then the file is shown.
// The browser is recorded as the one used last when it started; false when it did not.
// target is what the browser is given (the preview file, or its server address); empty: the file.
bool PreviewDocumentInBrowser(TKVDocument *document, const QString &previewFile, const QString &browser,
                              const QString &target = QString());
bool PreviewDocumentInFirstBrowser(TKVDocument *document, const QString &previewFile);
// The browser used last when its program still exists, else the first configured one.
bool PreviewDocumentInLastBrowser(TKVDocument *document, const QString &previewFile);

// The address a preview file is shown under: with `useServers` and a server line
// "<local folder>=<server address>" whose folder holds the file, the server address, the file's
// folder below the local folder with "/" separators, "dareve" and the file's extension. Otherwise the
// file unchanged. The local folder must start the file's folder, on a folder boundary.
QString MapPreviewFileToServer(const QString &fileName, bool useServers, const QStringList &serverPaths);
