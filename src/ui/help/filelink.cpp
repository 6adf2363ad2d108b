/*
 * Shows the file dialog and turns the chosen file into a link from the active partner document,
 * handing the folder for the next call back through initialFolder.
 */
#include "ui/help/filelink.h"

#include "core/options.h"
#include "core/partners.h"
#include "core/strutils.h"

#include "ui/filedialogs/filedialog.h"

#include <memory>

using namespace Qt::Literals::StringLiterals;

QString ChooseFileLink(QWidget *owner, const QString &filter, const QString &currentLink, QString &initialFolder)
{
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    const QString chosen = kv::AskOpenFileName(owner, {u"Choose File"_s, initialFolder, filter,
                                                       TextAfter(StripQuotes(currentLink), u"/"_s), options.DefaultDocExtension()});
    // Cancelling returns before initialFolder is written, so the caller's folder stays as it was.
    if (chosen.isEmpty())
        return QString();
    const TFileLink link = FileLinkFor(ActivePartnerDocumentFile(), chosen, initialFolder);
    initialFolder = link.folder;
    return link.link;
}
