/*
 * Finds, writes and lists page templates, converts plain text to HTML, and runs the two dialogs
 * built on these helpers. The New dialog fills its list from the template folder, keeps the
 * current choice in SelectedTemplate and previews it; closing the dialog leaves that field, or
 * TemplateToEdit, for the caller. The import dialog expects FileName, and NewDocument if a page is
 * wanted, to be set before it is shown; Convert then passes the file through SplitTextLines and
 * ConvertImportedLines into ResultText. Folder and normal template choices are written to the
 * shared options, which may be absent, so each use tests for null.
 */
#include "ui/docwindow/newdialogs.h"

#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/helpservice.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/programfolder.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/filedialogs/folderbrowse.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// List items show just a base name, so the full path travels with each item under this role, and
// the slots read it back from there.
constexpr int kPathRole = Qt::UserRole + 1;

// A failed look-up is turned into an empty string, which FillTemplateList takes as having no such
// entry to offer.
QString expressPath()
{
    try {
        return GetExpressEditionPath();
    } catch (const std::exception &) {
        return QString();
    }
}
} // namespace

// The empty string in the list becomes an empty line between the opening and closing BODY tags.
QString DefaultNormalTemplate()
{
    return QStringList{u"<HTML>"_s,
                       u"<HEAD>"_s,
                       u"<TITLE> Type_Document_Title_Here </TITLE>"_s,
                       u"<META NAME=\"generator\" CONTENT=\"Tolvane Software Korvex Professional 6\">"_s,
                       u"</HEAD>"_s,
                       u"<BODY>"_s,
                       QString(),
                       u"</BODY>"_s,
                       u"</HTML>"_s}
        .join(u"\r\n"_s);
}

// False has two meanings here: a template was found and nothing was written, or the result of
// saving was false.
bool EnsureNormalTemplate()
{
    if (QFileInfo(kv::programFile(u"Template/Normal.tpl"_s)).isFile())
        return false;
    const QString target = ProgramFolder() + u"Template/Normal.tpl"_s;
    // The target's directory may not exist yet on a first run, so it is made before the file is
    // saved into it.
    QDir().mkpath(QFileInfo(target).absolutePath());
    return SaveTextFile(target, DefaultNormalTemplate());
}

QString TemplateFolder()
{
    QString folder = KorvexOptions ? KorvexOptions->TemplateDirectory() : QString();
    // An option naming a folder that has since gone is treated like an unset one. The option
    // itself is not changed by this fallback.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = ProgramFolder() + u"template"_s;
        QDir().mkpath(folder);
    }
    return folder;
}

// Hidden and system files are listed too, and QDir matches the pattern without regard to case, so
// "A.TPL" is found. A folder that does not exist gives an empty list.
QStringList TemplateFiles(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QFileInfo &info : dir.entryInfoList({u"*.tpl"_s}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        files << info.absoluteFilePath();
    return files;
}

// Scans once, with start marking where the current line begins. For "a", CR LF, LF, "b" the CR at
// 1 closes "a" and the LF at 2 is skipped; the LF at 3 closes an empty line, and "b" is added
// after the loop. An empty text gives no lines at all.
QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            // The LF of a CR LF pair is stepped over here; otherwise it would end a second, empty
            // line.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// Pre takes precedence: with it set, LineBreaks and Paragraphs have no effect.
QString ConvertImportedLines(const QStringList &input, const QString &fileName, const TImportTextOptions &options)
{
    QStringList lines = input;
    if (options.Pre) {
        lines.prepend(u"<PRE>"_s);
        lines.append(u"</PRE>"_s);
    } else {
        for (QString &line : lines) {
            // Emptiness is tested before anything is appended. With both options on, "a", "", "b"
            // become "a" plus BR, a lone P tag and "b" plus BR. A line holding just spaces is not
            // empty, so it counts as text.
            if (!line.isEmpty()) {
                if (options.LineBreaks)
                    line += u"<BR>"_s;
            } else if (options.Paragraphs) {
                line = u"<P>"_s;
            }
        }
    }
    // The page frame goes on after the conversion, so its own tags neither receive a BR nor end up
    // inside the PRE block.
    if (options.NewDocument) {
        lines = QStringList{u"<HTML>"_s, u"<HEAD>"_s, u"<TITLE>"_s + fileName + u"</TITLE>"_s, u"</HEAD>"_s,
                            u"<BODY>"_s}
                + lines + QStringList{u"</BODY>"_s, u"</HTML>"_s};
    }
    // The last line gets its CR LF as well, unlike the text of DefaultNormalTemplate, which ends
    // without one.
    QString result;
    for (const QString &line : lines)
        result += line + u"\r\n"_s;
    return result;
}

// --- New dialog -------------------------------------------------------------------------------------

TfrmNew::TfrmNew(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmNew"_s);
    setWindowTitle(u"Open a New Document"_s);
    auto *layout = new QVBoxLayout(this);
    m_lblHeading = new QLabel(this);
    m_lblHeading->setObjectName(u"lblHeading"_s);
    m_lblHeading->setWordWrap(true);
    m_lblHeading->setText(u"Below are the templates in the current directory. The Normal template is used when the "
                          "\"New\" Toolbar button is pressed. If you do not select a template from the list, then "
                          "the Current Normal Template will be used."_s);
    layout->addWidget(m_lblHeading);

    auto *paths = new QGridLayout;
    // Builds one row of caption, path and browse button. The path box is read-only, so a path can
    // change just through the button's slot, which also stores it in the options.
    auto addPath = [&](int row, const QString &caption, const QString &edit, const QString &button) {
        paths->addWidget(new QLabel(caption, this), row, 0);
        auto *line = new QLineEdit(this);
        line->setObjectName(edit);
        line->setReadOnly(true);
        paths->addWidget(line, row, 1);
        auto *browse = new QToolButton(this);
        browse->setObjectName(button);
        browse->setIcon(QIcon::fromTheme(u"document-open"_s));
        browse->setText(u"..."_s);
        paths->addWidget(browse, row, 2);
        return std::pair{line, browse};
    };
    auto [templates, spdTemplate] = addPath(0, u"Current Template Directory :"_s, u"txtTemplates"_s, u"spdTemplate"_s);
    auto [normal, spdNormal] = addPath(1, u"Current Normal Template :"_s, u"txtNormal"_s, u"spdNormalFile"_s);
    m_txtTemplates = templates;
    m_txtNormal = normal;
    connect(spdTemplate, &QToolButton::clicked, this, &TfrmNew::spdTemplateClick);
    connect(spdNormal, &QToolButton::clicked, this, &TfrmNew::spdNormalFileClick);
    layout->addLayout(paths);

    auto *middle = new QHBoxLayout;
    auto *available = new QGroupBox(u"Available Templates"_s, this);
    auto *availableLayout = new QVBoxLayout(available);
    m_lvTemplates = new QListWidget(available);
    m_lvTemplates->setObjectName(u"lvTemplates"_s);
    m_lvTemplates->setViewMode(QListView::ListMode);
    m_lvTemplates->setIconSize(QSize(32, 32));
    availableLayout->addWidget(m_lvTemplates);
    middle->addWidget(available, 1);
    auto *preview = new QGroupBox(u"Preview"_s, this);
    auto *previewLayout = new QVBoxLayout(preview);
    m_ctlhtml = new QTextBrowser(preview);
    m_ctlhtml->setObjectName(u"ctlhtml"_s);
    // Links in the preview are followed nowhere.
    m_ctlhtml->setOpenLinks(false);
    m_ctlhtml->setOpenExternalLinks(false);
    previewLayout->addWidget(m_ctlhtml);
    middle->addWidget(preview, 1);
    layout->addLayout(middle, 1);
    // A click on the item that is already current raises itemClicked alone, and moving with the
    // keys raises currentItemChanged alone, so both are connected. A click on another item runs
    // the slot twice, with the same result.
    connect(m_lvTemplates, &QListWidget::itemClicked, this, &TfrmNew::lvTemplatesClick);
    connect(m_lvTemplates, &QListWidget::currentItemChanged, this, &TfrmNew::lvTemplatesClick);
    connect(m_lvTemplates, &QListWidget::itemDoubleClicked, this, &TfrmNew::lvTemplatesDblClick);

    auto *openAs = new QGroupBox(u"Open As"_s, this);
    auto *openAsLayout = new QHBoxLayout(openAs);
    // The two radio buttons exclude each other because they share the group box as parent.
    m_radDocument = new QRadioButton(u"Document"_s, openAs);
    m_radDocument->setObjectName(u"radDocument"_s);
    m_radDocument->setChecked(true);
    m_radTemplate = new QRadioButton(u"Template"_s, openAs);
    m_radTemplate->setObjectName(u"radTemplate"_s);
    openAsLayout->addWidget(m_radDocument);
    openAsLayout->addWidget(m_radTemplate);
    layout->addWidget(openAs);

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(u"&OK"_s, QDialogButtonBox::AcceptRole);
    ok->setObjectName(u"butOK"_s);
    ok->setDefault(true);
    auto *cancel = buttons->addButton(u"&Cancel"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"butCancel"_s);
    auto *help = buttons->addButton(u"&Help"_s, QDialogButtonBox::HelpRole);
    help->setObjectName(u"btnHelp"_s);
    // The button box's accepted signal is not used. OK goes through butOKClick, which decides
    // between accepting and rejecting.
    connect(ok, &QPushButton::clicked, this, &TfrmNew::butOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpStringForTopic(u"dlg_Open_New_Document.htm"_s)); });
    layout->addWidget(buttons);
    resize(560, 420);

    m_txtTemplates->setText(KorvexOptions ? KorvexOptions->TemplateDirectory() : QString());
    EnsureNormalTemplate();
    m_txtNormal->setText(KorvexOptions ? KorvexOptions->NormalTemplate() : QString());
    SelectedTemplate.clear();
    FillTemplateList();
    // Set after the list is filled, so that pressing OK without picking an item returns the normal
    // template.
    SelectedTemplate = m_txtNormal->text();
}

void TfrmNew::FillTemplateList()
{
    m_lvTemplates->clear();
    const QIcon templateIcon = QIcon::fromTheme(u"text-html"_s);
    for (const QString &file : TemplateFiles(TemplateFolder())) {
        // Passing the list to the constructor appends the item at once. completeBaseName drops
        // just the last suffix, so "a.b.tpl" is shown as "a.b".
        auto *item = new QListWidgetItem(templateIcon, QFileInfo(file).completeBaseName(), m_lvTemplates);
        item->setData(kPathRole, file);
    }
    const QString express = expressPath();
    if (!express.isEmpty()) {
        // Built without a parent because a parented item would be appended at the end; insertItem
        // below puts it in front of the templates and hands it to the list.
        auto *item = new QListWidgetItem(QIcon::fromTheme(u"applications-internet"_s), u"Korvex Express File"_s);
        item->setData(kPathRole, express);
        m_lvTemplates->insertItem(0, item);
    }
    if (m_lvTemplates->count() > 0)
        m_lvTemplates->scrollToItem(m_lvTemplates->item(0));
}

void TfrmNew::lvTemplatesClick()
{
    QListWidgetItem *item = m_lvTemplates->currentItem();
    // Clearing the list for a refill also changes the current item, which brings this slot here
    // with none.
    if (!item)
        return;
    SelectedTemplate = item->data(kPathRole).toString();
    // This entry is chosen but not loaded as text, so the preview keeps what it showed before. The
    // same happens when a template cannot be read.
    if (SelectedTemplate == expressPath())
        return;
    QString text;
    if (LoadTextFile(SelectedTemplate, text))
        m_ctlhtml->setHtml(text);
}

void TfrmNew::lvTemplatesDblClick()
{
    // Accepts directly, without butOKClick, so the Open As choice is not consulted and the file is
    // returned in SelectedTemplate.
    if (QListWidgetItem *item = m_lvTemplates->currentItem()) {
        SelectedTemplate = item->data(kPathRole).toString();
        accept();
    }
}

void TfrmNew::butOKClick()
{
    if (m_radTemplate->isChecked()) {
        // Editing a template ends the dialog as rejected. The caller must therefore look at
        // TemplateToEdit after a rejection: it is filled here and stays empty on Cancel.
        TemplateToEdit = SelectedTemplate;
        reject();
        return;
    }
    accept();
}

void TfrmNew::spdTemplateClick()
{
    const QString folder = kv::BrowseForFolder(this, u"Choose Directory"_s, m_txtTemplates->text());
    if (folder.isEmpty())
        return;
    m_txtTemplates->setText(folder);
    // The option has to be stored before the refill, because FillTemplateList takes its folder
    // from TemplateFolder, which reads the option and not the text box.
    if (KorvexOptions)
        KorvexOptions->SetTemplateDirectory(folder);
    FillTemplateList();
}

void TfrmNew::spdNormalFileClick()
{
    const QString file = kv::AskOpenFileName(this, {QString(), QFileInfo(m_txtNormal->text()).absolutePath(), u"*.tpl|*.tpl"_s,
                                                    QString(), QString()});
    if (file.isEmpty())
        return;
    m_txtNormal->setText(file);
    if (KorvexOptions)
        KorvexOptions->SetNormalTemplate(file);
    // The new normal template also becomes the current choice, replacing an item picked in the
    // list earlier.
    SelectedTemplate = file;
}

// --- Import Text dialog -----------------------------------------------------------------------------

TfrmImportText::TfrmImportText(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmImportText"_s);
    setWindowTitle(u"Import Text File"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Use the options below to configure the conversion of your text document to HTML."_s, this));
    // The four radio buttons of this dialog have the same parent and would exclude one another. A
    // button group for each pair keeps the conversion choice and the target choice independent.
    auto *conversion = new QButtonGroup(this);
    m_optPre = new QRadioButton(u"Insert with <PRE> tags"_s, this);
    m_optPre->setObjectName(u"optPre"_s);
    m_optPre->setChecked(true);
    m_optHTML = new QRadioButton(u"Convert to HTML"_s, this);
    m_optHTML->setObjectName(u"optHTML"_s);
    conversion->addButton(m_optPre);
    conversion->addButton(m_optHTML);
    m_chkBR = new QCheckBox(u"End each line with <BR>"_s, this);
    m_chkBR->setObjectName(u"chkBR"_s);
    m_chkP = new QCheckBox(u"Convert blank lines to <P>"_s, this);
    m_chkP->setObjectName(u"chkP"_s);
    // Matches the PRE choice checked above; optHTMLClick enables both boxes.
    m_chkBR->setEnabled(false);
    m_chkP->setEnabled(false);
    layout->addWidget(m_optPre);
    layout->addWidget(m_optHTML);
    layout->addWidget(m_chkBR);
    layout->addWidget(m_chkP);
    connect(m_optPre, &QRadioButton::clicked, this, &TfrmImportText::optPreClick);
    connect(m_optHTML, &QRadioButton::clicked, this, &TfrmImportText::optHTMLClick);

    auto *target = new QButtonGroup(this);
    m_chkNewDoc = new QRadioButton(u"Create New Document"_s, this);
    m_chkNewDoc->setObjectName(u"chkNewDoc"_s);
    m_chkInsert = new QRadioButton(u"Insert into current HTML document"_s, this);
    m_chkInsert->setObjectName(u"chkInsert"_s);
    m_chkInsert->setChecked(true);
    target->addButton(m_chkNewDoc);
    target->addButton(m_chkInsert);
    layout->addWidget(m_chkNewDoc);
    layout->addWidget(m_chkInsert);
    // clicked is raised by the user's click and not by setChecked, so these handlers leave a
    // NewDocument value set by the caller alone.
    connect(m_chkNewDoc, &QRadioButton::clicked, this, [this] { NewDocument = true; });
    connect(m_chkInsert, &QRadioButton::clicked, this, [this] { NewDocument = false; });

    auto *buttons = new QDialogButtonBox(this);
    auto *convert = buttons->addButton(u"&Convert"_s, QDialogButtonBox::AcceptRole);
    convert->setObjectName(u"btnConvert"_s);
    convert->setDefault(true);
    auto *cancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"btnCancel"_s);
    auto *help = buttons->addButton(u"&Help"_s, QDialogButtonBox::HelpRole);
    help->setObjectName(u"btnHelp"_s);
    connect(convert, &QPushButton::clicked, this, &TfrmImportText::btnConvertClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpStringForTopic(u"dlg_Import_Text.htm"_s)); });
    layout->addWidget(buttons);
}

void TfrmImportText::showEvent(QShowEvent *event)
{
    // A caller that sets NewDocument before showing the dialog has no document to insert into or
    // wants none, so that choice is shut off and the other one checked to match the flag.
    if (NewDocument) {
        m_chkInsert->setEnabled(false);
        m_chkNewDoc->setChecked(true);
    }
    QDialog::showEvent(event);
}

void TfrmImportText::optPreClick()
{
    // Disabling keeps the check marks, so they return with optHTMLClick. Options still reports
    // them meanwhile, and ConvertImportedLines ignores them in PRE mode.
    m_chkBR->setEnabled(false);
    m_chkP->setEnabled(false);
}

void TfrmImportText::optHTMLClick()
{
    m_chkBR->setEnabled(true);
    m_chkP->setEnabled(true);
}

TImportTextOptions TfrmImportText::Options() const
{
    TImportTextOptions options;
    options.Pre = m_optPre->isChecked();
    options.LineBreaks = m_chkBR->isChecked();
    options.Paragraphs = m_chkP->isChecked();
    // Taken from the field and not from the radio button, as the field is what both the caller and
    // the click handlers set.
    options.NewDocument = NewDocument;
    return options;
}

void TfrmImportText::btnConvertClick()
{
    // When the file cannot be loaded, the throw comes before ResultText is set and before the
    // dialog is accepted. The loader's own message is preferred, with a general one if it gave
    // none.
    QString text, error;
    if (!LoadTextFile(FileName, text, &error))
        throw EFileError(error.isEmpty() ? u"Cannot open file "_s + FileName : error);
    ResultText = ConvertImportedLines(SplitTextLines(text), FileName, Options());
    accept();
}
