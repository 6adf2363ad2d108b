/*
 * Asks the user for file names through a QFileDialog or the program's preview dialogs, behind one
 * set of fields. Callers fill in a TFileDialog and call Execute, or use AskOpenFileName and
 * AskSaveFileName, which do that for them. Filters travel as description|masks text and are put
 * into Qt's form only for the desktop dialog. The last filter is remembered in the program options
 * as a 1-based position. A dialog can be destroyed along with its owner while it runs, so both
 * execute methods test for that before reading results.
 */
#include "ui/filedialogs/filedialog.h"

#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/previewdialog.h"
#include "ui/widgets/filteringedit.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolTip>

using namespace Qt::Literals::StringLiterals;

namespace {

// A function-local static, so the hook is constructed by its first use, whatever order static
// objects start in. While it is empty, dialogs are really shown.
TFileDialog::TDialogHook &dialogHook()
{
    static TFileDialog::TDialogHook hook;
    return hook;
}

const QString previewFailure = u"An error occured while using File Dialogs with Preview Windows enabled. If this problem "
                               "continues, you can turn this option off in [Edit][Preferences][General] - File Dialogs with "
                               "a File Preview Window."_s;

} // namespace

namespace kv {

// The order matters: the options remember a filter by position, so 3 stands for the CSS entry
// while this list is in use.
QString DocumentFileFilter()
{
    return u"HTML Files (*.htm, *.html, *.shtml)|*.html;*.htm;*.shtml|Korvex Template (*.tpl)|*.tpl|CSS Files (*.css)|*.css|"
           "JavaScript Files (*.jss, *.js)|*.jss;*.js|VBScript Files (*.vbs)|*.vbs|ASP Files (*.asp)|*.asp|"
           "Cold Fusion Markup Files (*.cfm)|*.cfm|Text Files (*.txt)|*.txt|All Files (*.*)|*.*"_s;
}

QString GraphicsFileFilter()
{
    return u"Graphics Files (*.jpg, *.gif, *.png)|*.jpg;*.gif; *.png|All Files (*.*)|*.*"_s;
}

// TTypeOpenDialog::done casts the position of a name to TDocumentType, so the order must follow
// that enum.
QStringList DocumentTypeNames()
{
    return {u"Default"_s, u"HTML File"_s, u"CSS File"_s, u"JavaScript File"_s, u"VBScript File"_s, u"ASP File"_s, u"Text File"_s};
}

QList<TFilterEntry> ParseFilter(const QString &filter)
{
    QList<TFilterEntry> entries;
    const QStringList parts = filter.split(u'|');
    // Splitting an empty text still gives one empty part, which would become a nameless entry.
    if (filter.isEmpty())
        return entries;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QStringList masks;
        // value() gives an empty text past the end, so a last description without masks still
        // yields an entry. Trimming turns "*.jpg;*.gif; *.png" into "*.jpg;*.gif;*.png".
        for (const QString &mask : parts.value(i + 1).split(u';', Qt::SkipEmptyParts))
            if (!mask.trimmed().isEmpty())
                masks << mask.trimmed();
        entries.append({parts[i], masks.join(u';')});
    }
    return entries;
}

// For example, "Text Files (*.txt)|*.txt" becomes "Text Files [*.txt] (*.txt)". The entries keep
// their order, which lets executeDesktop turn a position into a filter and back.
QStringList QtNameFilters(const QString &filter)
{
    QStringList filters;
    for (const TFilterEntry &entry : ParseFilter(filter)) {
        QStringList masks = entry.Masks.split(u';', Qt::SkipEmptyParts);
        for (QString &mask : masks)
            if (mask == u"*.*"_s)
                mask = u"*"_s;
        // Qt reads the masks from the last parentheses, so a description that already lists them
        // in parentheses gets its own pair removed.
        QString description = entry.Description;
        description.replace(u'(', u'[').replace(u')', u']');
        filters << u"%1 (%2)"_s.arg(description, masks.isEmpty() ? u"*"_s : masks.join(u' '));
    }
    if (filters.isEmpty())
        filters << u"All Files (*)"_s;
    return filters;
}

// For example, "Images (*.gif *.png);;All Files (*)" becomes "Images (*.gif *.png)|*.gif;*.png|All
// Files (*)|*". An entry without parentheses serves as both description and mask.
QString PipeFilter(const QString &filter)
{
    if (filter.isEmpty() || (filter.contains(u'|') && !filter.contains(u";;"_s)))
        return filter;
    QStringList parts;
    for (const QString &entry : filter.split(u";;"_s, Qt::SkipEmptyParts)) {
        const qsizetype open = entry.lastIndexOf(u'('), close = entry.lastIndexOf(u')');
        const QString masks = open >= 0 && close > open ? entry.mid(open + 1, close - open - 1).simplified() : entry.simplified();
        parts << entry.trimmed() << QString(masks).replace(u' ', u';');
    }
    return parts.join(u'|');
}

namespace {

QString ask(QWidget *owner, const TFileQuestion &question, bool open)
{
    TOwnedWindow<TFileDialog> dialog(owner);
    dialog->OpenFile = open;
    dialog->Title = question.Title;
    dialog->InitialDir = question.InitialDir;
    dialog->Filter = PipeFilter(question.Filter);
    dialog->Filename = question.FileName;
    dialog->DefaultExt = question.DefaultExt;
    dialog->Preview = open && KorvexOptions && KorvexOptions->DlgPreview();
    // Both sets of options are filled in because the TFileDialog constructor picks the kind of
    // dialog from the program options. Opening requires an existing file; saving asks before
    // overwriting one.
    if (open) {
        dialog->WinOptions = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
        dialog->CustomOptions = ptofHideReadOnly | ptofPathMustExist | ptofFileMustExist;
    } else {
        dialog->WinOptions = ofHideReadOnly | ofPathMustExist | ofOverwritePrompt;
        dialog->CustomOptions = ptofHideReadOnly | ptofPathMustExist | ptofOverwritePrompt;
    }
    // On false the dialog object isn't touched, as it may have been destroyed with its owner.
    return dialog->Execute() ? dialog->Filename : QString();
}

} // namespace

QString AskOpenFileName(QWidget *owner, const TFileQuestion &question)
{
    return ask(owner, question, true);
}

QString AskSaveFileName(QWidget *owner, const TFileQuestion &question)
{
    return ask(owner, question, false);
}

void InstallBrowseDialog()
{
    SetBrowseDialog([](QWidget *parent, const TBrowseRequest &r) {
        // The values follow the field order of TFileQuestion. The title is left empty, so the
        // desktop dialog falls back to "Open" or "Save As".
        const TFileQuestion question{QString(), r.InitialDir, r.Filter, r.FileName, r.DefaultExt};
        return r.Save ? AskSaveFileName(parent, question) : AskOpenFileName(parent, question);
    });
}

} // namespace kv

// --- the typed Open dialog ----------------------------------------------------------------------------

TTypeOpenDialog::TTypeOpenDialog(QWidget *parent) : QFileDialog(parent)
{
    setObjectName(u"dlgTypeOpen"_s);
    // A native dialog has no Qt layout to add the strip to, so Qt's own dialog is forced before
    // layout() is used below.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    m_clientPanel = new QWidget(this);
    m_clientPanel->setObjectName(u"clientPanel"_s);
    m_clientPanel->setFixedHeight(23);
    m_ftype = new QLabel(u"Open As: "_s, m_clientPanel);
    m_ftype->setObjectName(u"ftype"_s);
    m_favcombo = new QComboBox(m_clientPanel);
    m_favcombo->setObjectName(u"favcombo"_s);
    m_favcombo->setFixedWidth(235);
    m_ftype->setBuddy(m_favcombo);
    auto *row = new QHBoxLayout(m_clientPanel);
    row->setContentsMargins(8, 0, 0, 0);
    m_ftype->setFixedWidth(72);
    row->addWidget(m_ftype);
    row->addWidget(m_favcombo);
    row->addStretch();
    m_favcombo->addItems(kv::DocumentTypeNames());
    m_favcombo->setCurrentIndex(0);
    // The strip lies below the standard controls.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(m_clientPanel, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(m_clientPanel);
}

// A list with nothing selected has index -1, which is raised to 0, the first type.
void TTypeOpenDialog::done(int result)
{
    // On confirm and on cancel alike.
    m_documentType = TDocumentType(std::max(0, m_favcombo->currentIndex()));
    QToolTip::hideText();
    QFileDialog::done(result);
}

// --- the front end ----------------------------------------------------------------------------------

TFileDialog::TFileDialog(QWidget *owner) : QObject(owner), m_owner(owner)
{
    // Without options the desktop dialog is used. The field is public, so a caller can still
    // override the choice before Execute.
    UseWinDialog = !(KorvexOptions && KorvexOptions->UseCustomFileDialog());
}

TFileDialog::~TFileDialog() = default;

TFileDialog::TDialogHook TFileDialog::SetDialogHook(TDialogHook hook)
{
    return std::exchange(dialogHook(), std::move(hook));
}

bool TFileDialog::Execute()
{
    // Filename is not cleared, because it carries the proposed name into the dialog.
    Files.clear();
    return UseWinDialog ? executeDesktop() : executePreview();
}

bool TFileDialog::executeDesktop()
{
    const bool typed = FileTypeCheck;
    const auto dialog = TOwnedWindow<QFileDialog>::Adopt(typed ? new TTypeOpenDialog(m_owner) : new QFileDialog(m_owner));
    if (!typed) {
        dialog->setObjectName(OpenFile ? u"dlgOpen"_s : u"dlgSave"_s);
        dialog->setAcceptMode(OpenFile ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    }
    // The typed dialog is always an Open dialog, whatever OpenFile says.
    const bool open = typed || OpenFile;
    const QStringList filters = kv::QtNameFilters(Filter);
    dialog->setNameFilters(filters);
    // A position of 2 selects filters[1]. One left by a longer list can be out of range here and
    // is then ignored.
    const int start = KorvexOptions ? KorvexOptions->FileFilterIndex() : 1;
    if (start >= 1 && start <= filters.size())
        dialog->selectNameFilter(filters[start - 1]);
    if (!InitialDir.isEmpty())
        dialog->setDirectory(InitialDir);
    if (!Title.isEmpty())
        dialog->setWindowTitle(Title);
    else
        dialog->setWindowTitle(open ? u"Open"_s : u"Save As"_s);
    dialog->setDefaultSuffix(DefaultExt);
    if (open)
        dialog->setFileMode((WinOptions & ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !(WinOptions & ofOverwritePrompt));
    if (!Filename.isEmpty())
        dialog->selectFile(Filename);

    const int answer = dialogHook() ? dialogHook()(dialog.get()) : dialog->exec();
    if (!dialog)
        return false; // gone with the owner, and this object with it
    const bool result = answer == QDialog::Accepted;
    if (result) {
        Files = dialog->selectedFiles();
        if (!Files.isEmpty())
            Filename = Files.first();
    }
    // The type is taken on cancel too. It is set in done(), so a hook that returns without ending
    // the dialog leaves it at dtDefault.
    if (typed)
        m_fileType = static_cast<TTypeOpenDialog *>(dialog.get())->DocumentType();
    // The desktop dialog changes its filter only when the user confirms.
    if (KorvexOptions && result) {
        const int chosen = filters.indexOf(dialog->selectedNameFilter());
        if (chosen >= 0)
            KorvexOptions->SetFileFilterIndex(chosen + 1);
    }
    return result;
}

bool TFileDialog::executePreview()
{
    bool result = false;
    try {
        const auto dialog = TOwnedWindow<TMyFileDlg>::Adopt(OpenFile ? static_cast<TMyFileDlg *>(new TMyOpenDlg(m_owner))
                                                                     : static_cast<TMyFileDlg *>(new TMySaveDlg(m_owner)));
        if (OpenFile)
            dialog->Preview = Preview;
        dialog->Filter = Filter;
        // The preview dialogs get a position counted from 0, while the options count from 1.
        dialog->FilterIndex = (KorvexOptions ? KorvexOptions->FileFilterIndex() : 1) - 1;
        dialog->InitialDir = InitialDir;
        dialog->Title = Title;
        dialog->Options = CustomOptions;
        dialog->DefaultExt = DefaultExt;
        dialog->FileName = Filename;
        if (OpenFile)
            dialog->ShowTypeDialog = FileTypeCheck;
        result = dialog->Execute();
        if (!dialog)
            return false; // gone with the owner, and this object with it
        // Copied whatever the answer was, so callers have to check the return value before using
        // the names.
        Files << dialog->Files;
        Filename = dialog->GetFileName();
        if (OpenFile && FileTypeCheck)
            m_fileType = dialog->DocumentType;
    } catch (const std::exception &) {
        // When Execute throws, result is still false, so after the message the caller sees the
        // same answer as for a cancelled dialog.
        MessageDlg(previewFailure, mtError, mbOK);
    }
    return result;
}
