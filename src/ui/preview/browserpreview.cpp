/*
 * Writes a document's text to a preview file and has a browser show that file, its server address
 * or any other target. The document previews meet in PreviewDocumentInBrowser, which writes first
 * and starts the browser after; ShowInConfiguredBrowser takes a ready target and tries one browser
 * after another. Programs are started through Launch, so a launcher set from outside sees them
 * all. That launcher and the page offer live for the whole run, while the browser list is read
 * afresh from KorvexReg at each call. The kv::preview functions decide where the text goes and how
 * its links resolve.
 */
#include "ui/preview/browserpreview.h"

#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/taghelpers.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace kv::browser {
namespace {

// Made at the first call, so it is ready whatever the order of static initialisation. It stays
// empty, meaning a real process start, until SetLauncher fills it.
Launcher &CurrentLauncher()
{
    static Launcher launcher;
    return launcher;
}

BrowserPageOffer &CurrentOffer()
{
    static BrowserPageOffer offer;
    return offer;
}

} // namespace

// The caller gets the launcher that was set before and can put it back later; an empty one
// restores real starts.
Launcher SetLauncher(Launcher launcher)
{
    Launcher previous = std::move(CurrentLauncher());
    CurrentLauncher() = std::move(launcher);
    return previous;
}

bool Launch(const QString &program, const QStringList &arguments)
{
    if (CurrentLauncher())
        return CurrentLauncher()(program, arguments);
    // True says only that the process started, not that it could show the page.
    return QProcess::startDetached(program, arguments);
}

QStringList ConfiguredBrowsers()
{
    QStringList browsers;
    if (!KorvexReg || !OpenProductKey(u"Options\\Browsers"_s, false))
        return browsers;
    // A failed read ends the list early: the paths gathered so far are still returned, and the key
    // is closed on this way too.
    try {
        QStringList names;
        KorvexReg->GetValueNames(names);
        for (const QString &name : std::as_const(names)) {
            const QString path = KorvexReg->ReadString(name).trimmed();
            if (!path.isEmpty())
                browsers << path;
        }
    } catch (const std::exception &) {
    }
    CloseProductKey(*KorvexReg);
    return browsers;
}

int StoreInstalledBrowsers()
{
    QStringList found;
    // Checked before anything is deleted, so a search without a result leaves the old list as it
    // was.
    if (!FindWebBrowsers(found) || !KorvexReg)
        return 0;
    int stored = 0;
    try {
        if (!OpenProductKey(QString(), false))
            return 0;
        // The whole key goes, not just its values one by one, so a browser that is no longer
        // installed does not linger in the list.
        if (KorvexReg->KeyExists(u"Options\\Browsers"_s))
            KorvexReg->DeleteKey(u"Options\\Browsers"_s);
        CloseProductKey(*KorvexReg);
        if (OpenProductKey(u"Options\\Browsers"_s, true)) {
            for (const QString &line : std::as_const(found)) {
                // Each line is a caption and a path split at the first bar: "Web|/usr/bin/web" has
                // bar = 3 and gives the value "Web" with the data "/usr/bin/web". Without a bar
                // (-1) both calls return the whole line, which is then name and path at once.
                const qsizetype bar = line.indexOf(u'|');
                try {
                    KorvexReg->WriteString(line.left(bar), line.mid(bar + 1));
                    ++stored;
                } catch (const std::exception &) {
                    // One browser that can not be written leaves the others in the list.
                }
            }
        }
    } catch (const std::exception &) {
    }
    CloseProductKey(*KorvexReg);
    return stored;
}

void SetBrowserPageOffer(BrowserPageOffer offer) { CurrentOffer() = std::move(offer); }

// Says what needs a browser and, on Yes, offers the page where browsers are chosen.
void OfferBrowserChoice(const QString &need)
{
    if (MessageDlg(need + u"\r\nWould you like to select one now?"_s, mtWarning, mbYesNo) == mrYes) {
        if (auto &offer = CurrentOffer(); offer)
            offer();
    }
}

void AskToSelectBrowser() { OfferBrowserChoice(u"You need to select a browser before you can do an external preview."_s); }

} // namespace kv::browser

namespace {

// Turns the "KeyNotExist" marker, in any case, into an empty string, so callers need to test only
// for empty.
QString LastBrowser()
{
    const QString last = KorvexOptions ? KorvexOptions->LastBrowserUsed().trimmed() : QString();
    return last.compare(u"KeyNotExist"_s, Qt::CaseInsensitive) == 0 ? QString() : last;
}

void RememberBrowser(const QString &browser)
{
    if (KorvexOptions)
        KorvexOptions->SetLastBrowserUsed(browser);
}

// Starts the browser with the target as its one argument; it becomes the one used last.
bool StartBrowser(const QString &browser, const QString &target)
{
    if (browser.isEmpty() || !kv::browser::Launch(browser, {NotAnOption(target)}))
        return false;
    // Recorded only after a successful start, so a browser that fails does not displace the one
    // that worked before.
    RememberBrowser(browser);
    return true;
}

bool WritePreviewFile(TKVDocument *document, const QString &previewFile)
{
    // The browser shows the current text, also when it was not saved yet.
    if (!document)
        return false;
    QString base;
    // base is filled only when a named document's text goes to the temporary file. Beside the
    // document the links resolve by themselves and the text is written unchanged.
    const QString file = kv::preview::SafePreviewFile(document->FileName, previewFile, &base);
    QString text = document->GetText();
    if (!base.isEmpty())
        text = kv::preview::WithBaseLine(text, base);
    return kv::preview::WritePreviewText(file, text);
}

} // namespace

namespace kv::preview {

namespace {

// The address is percent-encoded first and HTML-escaped second: an "&" in a folder name passes the
// encoding and must become "&amp;" to stand inside the attribute.
QString BaseLineFor(const QUrl &address)
{
    return u"<BASE HREF=\""_s + QString::fromUtf8(address.toEncoded()).toHtmlEscaped() + u"\">\n"_s;
}

// The closing slash makes the last part count as a folder: "a.png" resolved from /docs/site/ is
// /docs/site/a.png, but from /docs/site it would be /docs/a.png.
QUrl FolderAddress(const QString &folder) { return QUrl::fromLocalFile(folder + u'/'); }

// The tag's name, in upper case ("" for a comment, a declaration or an end tag).
QString TagName(QStringView tag)
{
    // Index 0 is the "<". For "<h1 id=x>" end stops at 3 and mid(1, 2) gives "H1"; "</p>" stops at
    // 1 and gives "".
    qsizetype end = 1;
    while (end < tag.size() && (tag[end].isLetterOrNumber()))
        ++end;
    return tag.mid(1, end - 1).toString().toUpper();
}

// The value of the page's first BASE tag with an address, as written; empty when there is none.
QString PagesOwnBase(const QString &text)
{
    QString base;
    ForEachTag(text, [&base](qsizetype, QStringView tag) {
        if (TagName(tag) != u"BASE"_s)
            return true;
        base = GetTagAttribute(tag.toString(), u"href"_s).trimmed();
        // True goes on to the next tag: a BASE that sets only a target has no address and does not
        // end the search.
        return base.isEmpty();
    });
    return base;
}

// Where the base line goes: after blanks, comments and processing instructions that lead to a
// document type declaration, right after that declaration; else at the start.
qsizetype BaseLinePlace(const QString &text)
{
    // at moves past one leading piece in each round. In "\n<!-- x --><!DOCTYPE html>" it goes from
    // 0 to 1 past the line break, to 11 past the comment, and the result is 26, just after the
    // declaration.
    qsizetype at = 0;
    while (true) {
        while (at < text.size() && (text[at].isSpace() || text[at] == QChar(0xFEFF)))
            ++at;
        const QStringView rest = QStringView(text).mid(at);
        qsizetype end = -1;
        if (rest.startsWith(u"<!--")) {
            end = text.indexOf(u"-->"_s, at + 4);
            end = end < 0 ? -1 : end + 3;
        } else if (rest.startsWith(u"<?")) {
            end = text.indexOf(u'>', at);
            end = end < 0 ? -1 : end + 1;
        } else if (rest.startsWith(u"<!DOCTYPE", Qt::CaseInsensitive)) {
            // A declaration that is never closed gives -1 + 1 = 0, the start of the text.
            return std::max<qsizetype>(text.indexOf(u'>', at) + 1, 0);
        }
        // Other content or an unclosed comment comes first: the line goes to the very start, not
        // to where the skipping had got to.
        if (end < 0)
            return 0;
        at = end;
    }
}

} // namespace

// Browsers heed the first BASE with an address, so the inserted line must come before the page's
// own and carry its meaning. With the folder /docs, an own base "img/" becomes /docs/img/, while a
// complete address stays as it is.
QString WithBaseLine(const QString &text, const QString &folder)
{
    QUrl base = FolderAddress(folder);
    if (const QString own = PagesOwnBase(text); !own.isEmpty())
        base = base.resolved(QUrl(own));
    QString written = text;
    written.insert(BaseLinePlace(text), BaseLineFor(base));
    return written;
}

TPreviewReach PreviewReach(const QString &documentFile, const QString &text, const QString &webSiteFolder)
{
    TPreviewReach reach;
    const QString folder = documentFile.isEmpty() ? QString() : QFileInfo(documentFile).absolutePath();
    if (!folder.isEmpty()) {
        reach.PageFolders << folder;
        // Canonical paths have symbolic links resolved, so both sides compare by their real place;
        // a folder that does not exist gives an empty path and adds nothing.
        const QString site = webSiteFolder.isEmpty() ? QString() : QFileInfo(webSiteFolder).canonicalFilePath();
        const QString real = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps /www/site2 from counting as part of /www/site.
        if (!site.isEmpty() && !real.isEmpty() && (real == site || real.startsWith(site + u'/')))
            reach.PageFolders << site;
    }
    // Links resolve as the page's first base says, itself resolved from the page's folder.
    QUrl base = folder.isEmpty() ? QUrl() : FolderAddress(folder);
    if (const QString own = PagesOwnBase(text); !own.isEmpty())
        base = base.resolved(QUrl(own));
    const auto add = [&reach, &base](const QString &link) {
        const QString trimmed = link.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            return;
        // For an untitled document without a base of its own, "pic.png" stays without a scheme and
        // is dropped below, while a full file address gets through.
        const QUrl url = base.resolved(QUrl(trimmed));
        if (!url.isLocalFile())
            return;
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (!path.startsWith(u'/'))
            return;
        // cleanPath has removed a closing slash, so the address itself is asked. From /docs,
        // "css/main.css" gives /docs/css and "parts/" gives /docs/parts.
        const QString linked = url.path().endsWith(u'/') ? path : QFileInfo(path).absolutePath();
        if (!reach.LinkedFolders.contains(linked))
            reach.LinkedFolders << linked;
    };
    static const QStringList kAttributes{u"href"_s, u"src"_s, u"background"_s, u"data"_s, u"poster"_s, u"lowsrc"_s};
    ForEachTag(text, [&add](qsizetype, QStringView view) {
        const QString name = TagName(view);
        // A link of A or AREA is a page to go to, not a part of this one.
        if (name.isEmpty() || name == u"A"_s || name == u"AREA"_s || name == u"BASE"_s)
            return true;
        // This and the attribute test below are cheap searches that spare most tags the copy and
        // the attribute lookup.
        if (!view.contains(u'='))
            return true;
        const QString tag = view.toString();
        for (const QString &attribute : kAttributes)
            if (view.contains(attribute, Qt::CaseInsensitive))
                add(GetTagAttribute(tag, attribute));
        return true;
    });
    // url() in style sheets and style attributes written in the page, and @import "...".
    static const QRegularExpression kReference(
        uR"((?:url\(\s*['"]?([^'")\s]+)|@import\s+['"]([^'"]+)))"_s, QRegularExpression::CaseInsensitiveOption);
    for (auto match = kReference.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        // Group 1 holds a url() reference and group 2 a quoted @import; a match fills just one of
        // them.
        add(m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    }
    return reach;
}

// An empty *baseFolder afterwards means that the text needs no base line. The choice is made once
// for writing and again for showing, so it must come out the same after the preview file has been
// written.
QString SafePreviewFile(const QString &documentFile, const QString &previewFile, QString *baseFolder)
{
    if (baseFolder)
        baseFolder->clear();
    if (documentFile.isEmpty())
        return previewFile;
    const QFileInfo info(previewFile);
    if (QFileInfo(info.absolutePath()).isWritable() && MayWritePreview(previewFile))
        return previewFile;
    if (baseFolder)
        *baseFolder = QFileInfo(documentFile).absolutePath();
    return GetPreviewTempFile();
}

} // namespace kv::preview

bool ShowInConfiguredBrowser(const QString &target)
{
    try {
        const QString last = LastBrowser();
        if (!last.isEmpty() && StartBrowser(last, target))
            return true;
        const QStringList browsers = kv::browser::ConfiguredBrowsers();
        // The last browser has already failed above and is not tried twice.
        for (const QString &browser : browsers)
            if (browser != last && StartBrowser(browser, target))
                return true;
        if (!browsers.isEmpty() || !last.isEmpty()) {
            // Every browser named failed to start: the desktop's own choice shows it.
            return kv::browser::Launch(u"xdg-open"_s, {NotAnOption(target)});
        }
        kv::browser::OfferBrowserChoice(u"You need to select a browser before you can view this site."_s);
    } catch (const std::exception &) {
        // Showing a page never raises.
    }
    return false;
}

bool PreviewDocumentInBrowser(TKVDocument *document, const QString &previewFile, const QString &browser,
                              const QString &target)
{
    WritePreviewFile(document, previewFile);
    QString base;
    const QString written = kv::preview::SafePreviewFile(document ? document->FileName : QString(), previewFile, &base);
    // The browser may be a path or a bare command name found on the search path.
    if (browser.isEmpty() || (!QFileInfo::exists(browser) && QStandardPaths::findExecutable(browser).isEmpty())) {
        kv::browser::AskToSelectBrowser();
        return false;
    }
    // target stands for previewFile. When the text went to the temporary file instead, that
    // address would show something else, so the written file is given.
    if (StartBrowser(browser, target.isEmpty() || written != previewFile ? written : target))
        return true;
    MessageDlg(u"The browser "_s + browser + u" could not be started."_s, mtError, mbOK);
    return false;
}

bool PreviewDocumentInFirstBrowser(TKVDocument *document, const QString &previewFile)
{
    const QStringList browsers = kv::browser::ConfiguredBrowsers();
    // With no browser configured value(0) is an empty string, which makes the call ask the user to
    // select one.
    return PreviewDocumentInBrowser(document, previewFile, browsers.value(0));
}

bool PreviewDocumentInLastBrowser(TKVDocument *document, const QString &previewFile)
{
    try {
        const QString last = LastBrowser();
        if (!last.isEmpty() && QFileInfo::exists(last))
            return PreviewDocumentInBrowser(document, previewFile, last);
        const QStringList browsers = kv::browser::ConfiguredBrowsers();
        // An empty list ends in false without a question to the user.
        if (!browsers.isEmpty())
            return PreviewDocumentInBrowser(document, previewFile, browsers.first());
    } catch (const std::exception &) {
    }
    return false;
}

// With the line "/www/site=server/s", the file /www/site/docs/page.html has the folder
// "/www/site/docs/"; cutting off "/www/site/" leaves "docs/", and the result is
// "server/s/docs/dareve.html". The first line that fits wins, so a narrower folder must be listed
// before a wider one.
QString MapPreviewFileToServer(const QString &fileName, bool useServers, const QStringList &serverPaths)
{
    if (!useServers)
        return fileName;
    const QFileInfo file(fileName);
    QString folder = file.absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString extension = file.suffix().isEmpty() ? QString() : u'.' + file.suffix();
    for (const QString &line : serverPaths) {
        // Only the first "=" divides the line, so the server address may hold more of them. A line
        // without one, or with nothing before it, is skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        QString local = QDir::cleanPath(line.left(eq).trimmed());
        if (!local.endsWith(u'/'))
            local += u'/';
        // The folder must start the file's folder on a folder boundary: "/www/a" is not in "/www/ab".
        if (!folder.startsWith(local, Qt::CaseInsensitive))
            continue;
        QString server = line.mid(eq + 1).trimmed();
        if (!server.endsWith(u'/'))
            server += u'/';
        QString relative = folder.mid(local.size());
        return server + relative + u"dareve"_s + extension;
    }
    return fileName;
}
