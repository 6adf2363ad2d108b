// The document window's Korvex Express documents: a ".kve" file is converted to an HTML page in the
// "HTMLFiles" folder of the Express edition, and that page is opened in its place.

#include "ui/docwindow/docwindow.h"

#include "ui/docwindow/kvxreader.h"
#include "ui/docwindow/mdi.h"
#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

bool TfrmDoc::IsExpressFile(const QString &fileName)
{
    // The extension is compared exactly: "page.KVE" opens as an ordinary document.
    return QFileInfo(fileName).suffix() == u"kve"_s;
}

QString TfrmDoc::ConvertedFileName(const QString &fileName)
{
    const QString express = GetExpressEditionPath();
    // Without the Express edition the folder sits in the program folder, never in whatever folder
    // the program was started from.
    const QString base = express.isEmpty() ? ProgramFolder() : QFileInfo(express).absolutePath();
    return JoinPath(JoinPath(base, u"HTMLFiles"_s), QFileInfo(fileName).completeBaseName() + u".html"_s);
}

bool TfrmDoc::OpenConvertedFile(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    const QString target = ConvertedFileName(fileName);
    // A page open in the program already is switched to: converting again would write its file
    // under its unsaved changes.
    if (const int open = m_mdi->FindDocument(target); open >= 0) {
        m_mdi->SwitchToDocument(open);
        return true;
    }
    ShowStatusText(u"Converting Korvex Express file..."_s);
    QString page, noMemory;
    try {
        page = ConvertKVXFileToHTML(fileName);
    } catch (const EKVXNoMemory &e) {
        page.clear();
        noMemory = e.Message(); // said below, with the file's name and size
    } catch (const Exception &) {
        page.clear(); // a damaged file is reported below like any other failed conversion
    }
    // A file that gives no page (not an Express file, a damaged one, a folder that can not be made
    // or written) is a failed conversion: an earlier page of that name is neither emptied nor
    // opened in its place.
    const bool written = !page.isEmpty() && QDir().mkpath(QFileInfo(target).absolutePath())
                         && SaveTextFile(target, page);
    if (!written || !QFileInfo(target).isFile()) {
        MessageDlg(u"An error has occurred while converting your Korvex Express file."_s
                       + (noMemory.isEmpty() ? QString() : u"\n\n"_s + noMemory),
                   mtError, mbOK);
        ShowStatusText(QString());
        return false;
    }
    if (!m_mdi->OpenDocument(target, 1)) {
        ShowStatusText(QString());
        return false;
    }
    if (TKVDocument *doc = m_mdi->ActiveDocument()) {
        NewBackupFor(doc, KorvexOptions && KorvexOptions->BackupFiles());
        doc->Modified = false;
    }
    m_mdi->RefreshTabs();
    // The recent list keeps the Express file, so that opening it from there converts it again.
    Q_EMIT FileNamed(QFileInfo(fileName).absoluteFilePath());
    ShowStatusText(QString());
    return true;
}
