#include "ui/preview/browserpreview.h"

#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace kv::browser {
namespace {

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
    return QProcess::startDetached(program, arguments);
}

QStringList ConfiguredBrowsers()
{
    QStringList browsers;
    if (!KorvexReg || !OpenProductKey(u"Options\\Browsers"_s, false))
        return browsers;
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
    if (!FindWebBrowsers(found) || !KorvexReg)
        return 0;
    int stored = 0;
    try {
        if (!OpenProductKey(QString(), false))
            return 0;
        if (KorvexReg->KeyExists(u"Options\\Browsers"_s))
            KorvexReg->DeleteKey(u"Options\\Browsers"_s);
        CloseProductKey(*KorvexReg);
        if (OpenProductKey(u"Options\\Browsers"_s, true)) {
            for (const QString &line : std::as_const(found)) {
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
    RememberBrowser(browser);
    return true;
}

bool WritePreviewFile(TKVDocument *document, const QString &previewFile)
{
    // The browser shows the current text, also when it was not saved yet.
    if (!document)
        return false;
    QString base;
    const QString file = kv::preview::SafePreviewFile(document->FileName, previewFile, &base);
    QString text = document->GetText();
    if (!base.isEmpty())
        text.prepend(kv::preview::BaseLine(base));
    return kv::preview::WritePreviewText(file, text);
}

} // namespace

namespace kv::preview {

QString BaseLine(const QString &folder)
{
    const QString address = QString::fromUtf8(QUrl::fromLocalFile(folder + u'/').toEncoded());
    return u"<BASE HREF=\""_s + address.toHtmlEscaped() + u"\">\n"_s;
}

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
    if (browser.isEmpty() || (!QFileInfo::exists(browser) && QStandardPaths::findExecutable(browser).isEmpty())) {
        kv::browser::AskToSelectBrowser();
        return false;
    }
    if (StartBrowser(browser, target.isEmpty() || written != previewFile ? written : target))
        return true;
    MessageDlg(u"The browser "_s + browser + u" could not be started."_s, mtError, mbOK);
    return false;
}

bool PreviewDocumentInFirstBrowser(TKVDocument *document, const QString &previewFile)
{
    const QStringList browsers = kv::browser::ConfiguredBrowsers();
    return PreviewDocumentInBrowser(document, previewFile, browsers.value(0));
}

bool PreviewDocumentInLastBrowser(TKVDocument *document, const QString &previewFile)
{
    try {
        const QString last = LastBrowser();
        if (!last.isEmpty() && QFileInfo::exists(last))
            return PreviewDocumentInBrowser(document, previewFile, last);
        const QStringList browsers = kv::browser::ConfiguredBrowsers();
        if (!browsers.isEmpty())
            return PreviewDocumentInBrowser(document, previewFile, browsers.first());
    } catch (const std::exception &) {
    }
    return false;
}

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
