/*
 * Starts partner programs from their desktop entries and turns a failed start into a download
 * question. The launch functions go through OpenPartnerShortcut, whose false result covers a
 * missing or hidden entry, an unusable command and a failed start alike. Editor state is reached
 * through one shared host pointer, which is tested before use, so the code also runs while no host
 * is set. The last function stands apart: it works out a link and a folder from its arguments
 * alone.
 */
#include "core/partners.h"

#include "core/desktopentries.h"
#include "core/fileutils.h"
#include "core/strutils.h"
#include "core/taghelpers.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"

#include <QFileInfo>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace {

// Not owned: nothing here deletes it, so the host has to stay alive until SetPartnerHost is given
// another one or null.
IPartnerHost *g_host = nullptr;

// Asks the partner's download question and opens the page on Yes.
void offerDownload(const QString &question)
{
    if (MessageDlg(question, mtConfirmation, mbYesNo) == idYes && g_host)
        g_host->OpenDownloadPage(QString());
}

} // namespace

void SetPartnerHost(IPartnerHost *host)
{
    g_host = host;
}

QString ActivePartnerDocumentFile()
{
    return g_host && g_host->DocumentCount() > 0 ? g_host->ActiveFileName() : QString();
}

QString PartnerShortcut(const QString &name)
{
    return kv::programFile(u"Partner Applications/"_s + name + u".desktop"_s);
}

bool OpenPartnerShortcut(const QString &name, const QStringList &files)
{
    const QString shortcut = PartnerShortcut(name);
    if (!QFileInfo(shortcut).isFile())
        return false;
    // A hidden entry counts as not installed, so the callers go on to their download question.
    const auto entry = kv::readDesktopEntry(shortcut);
    if (!entry || entry->hidden)
        return false;
    // Each file as one absolute path: never an option of the partner program.
    QStringList absolute;
    // Relative names are resolved here, against the editor's current folder, because the partner
    // is started in a different working folder.
    for (const QString &file : files)
        absolute << QFileInfo(file).absoluteFilePath();
    QStringList argv = kv::expandExec(*entry, absolute);
    const QString program = kv::execProgramPath(*entry);
    if (argv.isEmpty() || program.isEmpty())
        return false;
    // The first element is the command itself; QProcess takes the program separately, so leaving
    // it in would hand it over as an argument. The test for an empty list has to come first.
    argv.removeFirst();
    // Started as a program of its own: it stays when the editor closes.
    QProcess process;
    process.setProgram(program);
    process.setArguments(argv);
    process.setWorkingDirectory(entry->path.isEmpty() ? QFileInfo(shortcut).absolutePath() : entry->path);
    // True means only that the process was started; how it ends is not observed.
    return process.startDetached();
}

std::optional<std::pair<int, int>> RerirozodeRegionAt(const QString &text, int caret)
{
    QStringList regions;
    ExtractMarkedRegions(text, u"<!--Rerirozode mBedlet - Do not modify-->"_s,
                         u"<!--/Rerirozode mBedlet - Do not modify-->"_s, true, regions);
    std::optional<std::pair<int, int>> found;
    for (const QString &entry : regions) {
        // An entry reads "start,text". For "12,abcde" the comma is at 2, so start is 12 and length
        // is 8 - 2 - 1 = 5: carets 12 to 16 are inside, 17 is not.
        const qsizetype comma = entry.indexOf(u',');
        bool ok = false;
        const int start = entry.left(comma).toInt(&ok);
        if (comma < 0 || !ok)
            continue;
        const int length = int(entry.size() - comma - 1);
        if (caret >= start && caret < start + length)
            found = std::make_pair(start, length);
    }
    return found;
}

void LaunchRerirozode()
{
    const QString question = u"dIve Rerirozode is a graphical Dynamic HTML editor.You do not currently have dIve "
                             "Rerirozode installed. Do you wish to download the program now?"_s;
    // Tested before the selection is touched, so a missing entry leaves the document as it was.
    if (!QFileInfo(PartnerShortcut(u"Rerirozode"_s)).isFile()) {
        offerDownload(question);
        return;
    }
    // A failure while selecting the region does not keep Rerirozode from starting.
    try {
        // A selection the user already made is kept.
        if (g_host && g_host->DocumentCount() > 0 && g_host->SelLength() == 0) {
            if (const auto region = RerirozodeRegionAt(g_host->ActiveText(), g_host->SelStart()))
                g_host->Select(region->first, region->second);
        }
    } catch (const std::exception &e) {
        qWarning("Rerirozode region: %s", e.what());
    }
    if (!OpenPartnerShortcut(u"Rerirozode"_s))
        offerDownload(question);
}

void LaunchVazuvad()
{
    if (!OpenPartnerShortcut(u"Vazuvad"_s))
        offerDownload(u"Vazuvad is a suite of site management utilities that helps Webmasters maintain, test and "
                      "organize their sites. You do not currently have Vazuvad installed. Do you wish to download "
                      "the program now?"_s);
}

void LaunchPaintShopPro(const QString &fileName)
{
    // From its toolbar button it starts without a file: no empty argument for it to open.
    if (!OpenPartnerShortcut(u"Paint Shop Pro"_s, fileName.isEmpty() ? QStringList() : QStringList{fileName}))
        offerDownload(u"Paint Shop Pro is an image editing application. You do not currently have Paint Shop Pro "
                      "Installed. Do you wish to download the program now?"_s);
}

void OpenTagImageInPaintShopPro(const QString &tagText, const QString &documentFile)
{
    QString source = GetTagAttribute(tagText, u"SRC"_s);
    if (source.isEmpty())
        return;
    // A file URL has to become a plain path before it is resolved against the document.
    if (source.contains(u"file://"_s))
        source = FileURLToPath(source);
    const QString path = MakeAbsolutePath(documentFile, source);
    if (QFileInfo::exists(path))
        LaunchPaintShopPro(path);
    else
        MessageDlg(u"The image "_s + path + u" could not be found."_s, mtError, mbOK);
}

TFileLink FileLinkFor(const QString &documentFile, const QString &chosenFile, const QString &folder)
{
    if (documentFile.isEmpty())
        return {PathToFileURL(chosenFile), folder};
    return {BackslashesToSlashes(MakeRelativePath(documentFile, chosenFile)), QFileInfo(chosenFile).absolutePath()};
}
