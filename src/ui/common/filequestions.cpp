/*
 * Both questions set up a QFileDialog held by a TOwnedWindow and share one helper that runs it and
 * reads the answer.
 */
#include "ui/common/filequestions.h"

#include "ui/common/ownedwindow.h"

#include <QFileDialog>

namespace kv::ui {
namespace {

QString ask(TOwnedWindow<QFileDialog> &dialog)
{
    // While exec() waits, the owner can be freed and the dialog with it, so the holder is tested
    // again before selectedFiles() is called.
    if (dialog->exec() != QDialog::Accepted || !dialog)
        return QString();
    return dialog->selectedFiles().value(0);
}

} // namespace

QString AskFileToOpen(QWidget *owner, const QString &caption, const QString &folder, const QString &filter)
{
    TOwnedWindow<QFileDialog> dialog(owner, caption, folder, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return ask(dialog);
}

QString AskExistingFolder(QWidget *owner, const QString &caption, const QString &folder)
{
    TOwnedWindow<QFileDialog> dialog(owner, caption, folder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    return ask(dialog);
}

} // namespace kv::ui
