#include "ui/help/filelink.h"

#include "core/options.h"
#include "core/partners.h"
#include "core/strutils.h"

#include <QFileDialog>

#include <memory>

using namespace Qt::Literals::StringLiterals;

QString ChooseFileLink(QWidget *owner, const QString &filter, const QString &currentLink, QString &initialFolder)
{
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    QFileDialog dialog(owner, u"Choose File"_s, initialFolder, filter);
    dialog.setObjectName(u"dlgChooseFile"_s);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(options.DefaultDocExtension());
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.selectFile(TextAfter(StripQuotes(currentLink), u"/"_s));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const TFileLink link = FileLinkFor(ActivePartnerDocumentFile(), dialog.selectedFiles().first(), initialFolder);
    initialFolder = link.folder;
    return link.link;
}
