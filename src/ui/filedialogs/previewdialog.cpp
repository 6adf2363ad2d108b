/*
 * Runs an Open or Save dialog with a folder list, a name box, file types and a preview at the
 * side. Execute builds one form per run and copies its names back. Selecting files writes them
 * into the name box, and confirming reads that box: TryConfirm turns a wildcard into a list
 * filter, or has collectNames split, complete and check the names. m_listSelection records whether
 * the text came from the program or from typing, which decides if a default extension may be
 * added. The form closes through done, which also stores the remembered settings.
 */
#include "ui/filedialogs/previewdialog.h"

#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/programfolder.h"
#include "ui/common/ownedwindow.h"
#include "ui/shell/shellcombo.h"
#include "ui/shell/shelllist.h"
#include "ui/widgets/multiimage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by Open and Save dialogs alike. While it is empty, Execute shows the form modally.
TMyFileDlg::TFormHook &formHook()
{
    static TMyFileDlg::TFormHook hook;
    return hook;
}

QToolButton *speedButton(QWidget *parent, const char *name, const QString &hint, QStyle::StandardPixmap icon, int left)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 4, 23, 22);
    button->setIcon(parent->style()->standardIcon(icon));
    // One string carries both texts: "List|Displays items in a list." gives the tooltip "List" and
    // the status tip after the bar.
    button->setToolTip(hint.section(u'|', 0, 0));
    button->setStatusTip(hint.section(u'|', 1));
    button->setAutoRaise(true);
    return button;
}

// The extension is known to the system when the MIME database has a type for it.
bool registeredExtension(const QString &suffix)
{
    if (suffix.isEmpty())
        return false;
    // Kept static so the database object is made once. The lookup goes by name alone: "png" is
    // asked as "x.png", and no such file has to exist.
    static QMimeDatabase db;
    return !db.mimeTypesForFileName(u"x."_s + suffix).isEmpty();
}

bool hasWildcard(const QString &text)
{
    return text.contains(u'*') || text.contains(u'?');
}

} // namespace

// --- the form -----------------------------------------------------------------------------------------

TMyFrmOpenDlg::TMyFrmOpenDlg(TMyFileDlg *dialog, bool saveMode, bool preview, QWidget *parent)
    : QDialog(parent), m_dialog(dialog), m_saveMode(saveMode), m_options(dialog->Options)
{
    setObjectName(u"MyFrmOpenDlg"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(610, 258);
    // The pixel layout below is drawn for an 8-point face.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    auto *lookIn = new QLabel(saveMode ? u"Save &in:"_s : u"Look &in:"_s, this);
    lookIn->setObjectName(u"LookInTxt"_s);
    lookIn->move(8, 8);
    PTShellCombo1 = new TPTShellCombo(this);
    PTShellCombo1->setGeometry(72, 4, 206, 22);
    lookIn->setBuddy(PTShellCombo1);
    UpOneLevelBtn = speedButton(this, "UpOneLevelBtn", u"Up One Level|Go to the folder one level up."_s, QStyle::SP_FileDialogToParent, 284);
    CreateNewFolderBtn = speedButton(this, "CreateNewFolderBtn", u"Create New Folder|Create a new folder here"_s, QStyle::SP_FileDialogNewFolder, 314);
    ListBtn = speedButton(this, "ListBtn", u"List|Displays items in a list."_s, QStyle::SP_FileDialogListView, 344);
    DetailsBtn = speedButton(this, "DetailsBtn", u"Details|Displays information about each item in the window."_s, QStyle::SP_FileDialogDetailedView, 367);
    spdPreview = speedButton(this, "spdPreview", u"Preview|Show the file preview window."_s, QStyle::SP_FileDialogContentsView, 390);
    for (QToolButton *b : {ListBtn, DetailsBtn, spdPreview})
        b->setCheckable(true);
    // List and Details switch each other off. The preview button next to them is checkable too but
    // stays out of this, so it toggles on its own.
    ListBtn->setAutoExclusive(true);
    DetailsBtn->setAutoExclusive(true);
    ListBtn->setChecked(true);

    PTShellList1 = new TPTShellList(this);
    PTShellList1->setGeometry(0, 30, 413, 137);
    // From here on the form changes folder through the combo's SetPath and reads the current one
    // from the list's Folder.
    PTShellCombo1->SetShellList(PTShellList1);

    auto *pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(u"pnlBottom"_s);
    pnlBottom->setGeometry(0, 170, 411, 88);
    auto *label2 = new QLabel(u"File &name:"_s, pnlBottom);
    label2->setObjectName(u"Label2"_s);
    label2->move(12, 10);
    FileNameEdt = new QLineEdit(pnlBottom);
    FileNameEdt->setObjectName(u"FileNameEdt"_s);
    FileNameEdt->setGeometry(88, 6, 224, 21);
    label2->setBuddy(FileNameEdt);
    auto *typesTxt = new QLabel(saveMode ? u"Save as &type:"_s : u"Files of &type:"_s, pnlBottom);
    typesTxt->setObjectName(u"FilesOfTypeTxt"_s);
    typesTxt->move(12, 38);
    FileTypesCbx = new QComboBox(pnlBottom);
    FileTypesCbx->setObjectName(u"FileTypesCbx"_s);
    FileTypesCbx->setGeometry(88, 34, 224, 21);
    typesTxt->setBuddy(FileTypesCbx);
    lblOpenAs = new QLabel(u"Open &As : "_s, pnlBottom);
    lblOpenAs->setObjectName(u"lblOpenAs"_s);
    lblOpenAs->move(12, 65);
    lblOpenAs->hide();
    cmbFileTypes = new QComboBox(pnlBottom);
    cmbFileTypes->setObjectName(u"cmbFileTypes"_s);
    cmbFileTypes->setGeometry(203, 63, 109, 21);
    cmbFileTypes->hide();
    lblOpenAs->setBuddy(cmbFileTypes);
    ReadOnlyChk = new QCheckBox(u"Open as &read-only"_s, pnlBottom);
    ReadOnlyChk->setObjectName(u"ReadOnlyChk"_s);
    ReadOnlyChk->setGeometry(88, 60, 233, 17);
    OpenBtn = new QPushButton(saveMode ? u"&Save"_s : u"&Open"_s, pnlBottom);
    OpenBtn->setObjectName(u"OpenBtn"_s);
    OpenBtn->setGeometry(330, 4, 75, 23);
    OpenBtn->setDefault(true);
    CancelBtn = new QPushButton(u"Cancel"_s, pnlBottom);
    CancelBtn->setObjectName(u"CancelBtn"_s);
    CancelBtn->setGeometry(330, 32, 75, 23);

    ctlHTML = new QTextBrowser(this);
    ctlHTML->setObjectName(u"ctlHTML"_s);
    ctlHTML->setGeometry(422, 4, 183, 251);
    // A click on a link in a previewed page must not replace the page or open a browser.
    ctlHTML->setOpenLinks(false);
    ctlHTML->setOpenExternalLinks(false);
    pmImgPreview = new TPMultiImage(this);
    pmImgPreview->setObjectName(u"pmImgPreview"_s);
    pmImgPreview->setGeometry(424, 5, 183, 250);
    pmImgPreview->SetStretchRatio(true);
    pmImgPreview->SetCenter(true);
    pmImgPreview->SetJPegSaveQuality(25);
    pmImgPreview->SetJPegSaveSmooth(5);
    pmImgPreview->setFocusPolicy(Qt::NoFocus);
    // A file the codecs can not read shows nothing; browsing shows no error boxes.
    pmImgPreview->OnImageError = [](TPMultiImage *, int, const QString &) {};
    pmImgPreview->hide();
    // The preview follows the name box after a short rest, so typing never waits for a big file.
    m_previewTimer = new QTimer(this);
    // Each start begins the wait anew, so only the last change counts: changes at 0 and 100 ms
    // give one preview at 250 ms.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(150);
    connect(m_previewTimer, &QTimer::timeout, this, &TMyFrmOpenDlg::updatePreview);

    // Wiring.
    PTShellList1->OnDblClickOpen = [this](const QString &) {
        selectionToNameBox();
        if (TryConfirm())
            done(QDialog::Accepted);
        return true;
    };
    connect(PTShellList1, &TPTShellList::SelectionChanged, this, &TMyFrmOpenDlg::selectionToNameBox);
    // textEdited comes from the user's typing only, not from setText, so names written by
    // selectionToNameBox keep m_listSelection. textChanged below comes for both, and the preview
    // follows either.
    connect(FileNameEdt, &QLineEdit::textEdited, this, [this] { m_listSelection = false; });
    connect(FileNameEdt, &QLineEdit::textChanged, this, [this] {
        if (m_previewShown)
            m_previewTimer->start();
    });
    // activated is sent for a user's choice, not for setCurrentIndex. The constructor therefore
    // sets the list's first filter itself further down.
    connect(FileTypesCbx, qOverload<int>(&QComboBox::activated), this, &TMyFrmOpenDlg::fileTypeChosen);
    connect(UpOneLevelBtn, &QToolButton::clicked, this, [this] { PTShellCombo1->GoUp(1); });
    connect(CreateNewFolderBtn, &QToolButton::clicked, this, [this] { PTShellList1->CreateNewFolder(); });
    connect(ListBtn, &QToolButton::clicked, this, [this] { PTShellList1->SetViewStyle(TPTShellList::vsList); });
    connect(DetailsBtn, &QToolButton::clicked, this, [this] { PTShellList1->SetViewStyle(TPTShellList::vsReport); });
    connect(spdPreview, &QToolButton::toggled, this, &TMyFrmOpenDlg::setPreviewShown);
    connect(OpenBtn, &QPushButton::clicked, this, [this] {
        if (TryConfirm())
            done(QDialog::Accepted);
    });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // Values from the dialog.
    if (!(m_options & ptofShowHints))
        for (QWidget *w : findChildren<QWidget *>())
            w->setToolTip(QString());
    setWindowTitle(!dialog->Title.isEmpty() ? dialog->Title : saveMode ? u"Save As"_s : u"Open"_s);
    // An empty filter lists everything.
    QList<kv::TFilterEntry> entries = kv::ParseFilter(dialog->Filter);
    if (entries.isEmpty())
        entries.append({u"All Files (*.*)"_s, u"*.*"_s});
    for (const kv::TFilterEntry &entry : entries)
        FileTypesCbx->addItem(entry.Description, entry.Masks);
    // FilterIndex counts from 0 here, and one outside the list falls back to the first entry.
    FileTypesCbx->setCurrentIndex(dialog->FilterIndex >= 0 && dialog->FilterIndex < entries.size() ? dialog->FilterIndex : 0);
    PTShellList1->SetFileFilter(FileTypesCbx->currentData().toString());
    if (m_options & ptofAllowMultiselect)
        PTShellList1->SetMultiSelect(true);

    // Without the read-only box the form is 265 - 19 = 246 high and the previews shrink to fit.
    // The type choice of an Open dialog takes the row back, so the height returns to 258.
    int formHeight = 258;
    if (m_options & ptofHideReadOnly) {
        formHeight = 265 - 19;
        ctlHTML->resize(183, 231);
        pmImgPreview->resize(183, 229);
        pnlBottom->resize(411, 68);
        ReadOnlyChk->hide();
    }
    if (!saveMode && dialog->ShowTypeDialog) {
        lblOpenAs->show();
        cmbFileTypes->setGeometry(88, 63, 224, 21);
        cmbFileTypes->show();
        pnlBottom->resize(411, 88);
        formHeight = 258;
        cmbFileTypes->addItems(kv::DocumentTypeNames());
        cmbFileTypes->setCurrentIndex(0);
    }
    // Checking the button sends toggled and so runs setPreviewShown at once. The name box is still
    // empty, so that loads nothing, and setFixedSize below settles the final size.
    m_previewShown = !saveMode && preview;
    spdPreview->setChecked(m_previewShown);
    spdPreview->setVisible(!saveMode);
    // With the preview the width is 422 + 183 + 13 - 6 = 612. Without it the form ends at x 422,
    // where the preview panes begin, and so cuts them off.
    setFixedSize(m_previewShown ? ctlHTML->x() + ctlHTML->width() + 13 - 6 : ctlHTML->x(), formHeight);
    if (dialog->FormWidth > 0 || dialog->FormHeight > 0)
        resize(dialog->FormWidth > 0 ? dialog->FormWidth : width(), dialog->FormHeight > 0 ? dialog->FormHeight : height());

    // Start folder.
    QString start = dialog->InitialDir;
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QFileInfo(dialog->GetFileName()).path();
    if (start.isEmpty() || start == u"."_s || !QFileInfo(start).isDir())
        start = QDir::currentPath();
    PTShellCombo1->SetPath(start);
    // With the preview on, this starts the timer, so a preset file is shown shortly after the form
    // opens.
    FileNameEdt->setText(dialog->GetFileName().isEmpty() ? QString() : QFileInfo(dialog->GetFileName()).fileName());
    // A preset name counts as chosen from the list. While no row is selected, collectNames still
    // treats it like a typed one.
    m_listSelection = true;
    FileNameEdt->setFocus();
}

TMyFrmOpenDlg::~TMyFrmOpenDlg() = default;

// Text without a double quote is one name, spaces included. Otherwise quotes separate the names:
// "a.txt" "b c.txt", each in its quotes, gives a.txt and b c.txt. Words outside quotes count as
// names too, and an unclosed quote runs to the end of the text.
QStringList TMyFrmOpenDlg::SplitNames(const QString &text)
{
    QStringList names;
    auto push = [&names](QString name) {
        // Trims spaces and control characters at the end only; leading ones belong to the name. A
        // name with nothing left is dropped, which also swallows the empty piece before an opening
        // quote.
        while (!name.isEmpty() && (name.back().isSpace() || name.back().category() == QChar::Other_Control))
            name.chop(1);
        if (!name.isEmpty())
            names << name;
    };
    if (!text.contains(u'"')) {
        push(text);
        return names;
    }
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            push(current);
            current.clear();
            quoted = !quoted;
            // After a closing quote the spaces up to the next name are skipped, so they do not end
            // up at the front of an unquoted one.
            if (!quoted)
                while (i + 1 < text.size() && text[i + 1] == u' ')
                    ++i;
            continue;
        }
        current += c;
    }
    push(current);
    return names;
}

// Gives an absolute path for a non-empty name, without asking the disk. From "/home/u", "../x"
// becomes "/home/x", and ".." at the root stays at the root. A lone "~" is taken as a file name
// here, since only "~/" stands for the home folder.
QString TMyFrmOpenDlg::CombinePath(const QString &base, const QString &name)
{
    if (name.isEmpty())
        return {};
    if (name.startsWith(u'/'))
        return QDir::cleanPath(name);
    if (name.startsWith(u"~/"_s))
        return QDir::cleanPath(QDir::homePath() + name.mid(1));
    QStringList parts = base.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s)
            continue;
        if (part == u".."_s) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        // Any other name, "..." included, is a real file name on this system.
        parts << part;
    }
    QString result = u"/"_s + parts.join(u'/');
    // Splitting dropped the final slash, so "sub/" gets it back. The root already ends in one and
    // must not get a second.
    if (name.endsWith(u'/') && !result.endsWith(u'/'))
        result += u'/';
    return result;
}

// Completes a typed name and leaves it alone when the filter is "*.*" or no default is set. With
// the default "html", "report" becomes "report.html". A suffix the MIME database knows stays as
// typed; an unknown one is taken as part of the name, so "plan.v2final" would become
// "plan.v2final.html".
QString TMyFrmOpenDlg::applyDefaultExt(const QString &path)
{
    const QString filter = PTShellList1->FileFilter();
    if (filter == u"*.*"_s || m_dialog->DefaultExt.isEmpty())
        return path;
    const QFileInfo info(path);
    // Looks at the last path part alone, so a dot in a folder's name does not pass for a suffix.
    const QString suffix = info.fileName().contains(u'.') ? info.fileName().section(u'.', -1) : QString();
    // m_options is the form's own copy, so changing this bit leaves the component's Options as the
    // caller set them.
    m_options &= ~ptofExtensionDifferent;
    if (suffix.isEmpty()) {
        QString ext = m_dialog->DefaultExt;
        // For a file type other than the first, its first mask beats the default: "*.htm;*.html"
        // turns "report" into "report.htm". A mask whose extension has a wildcard, such as "*.h*",
        // names no single extension, and the default is used.
        if (FileTypesCbx->currentIndex() > 0) {
            const QString mask = filter.section(u';', 0, 0);
            if (mask.contains(u'.') && !hasWildcard(mask.section(u'.', -1)))
                ext = mask.section(u'.', -1);
        }
        return path + u'.' + ext;
    }
    if (registeredExtension(suffix)) {
        m_options |= ptofExtensionDifferent;
        return path;
    }
    return path + u'.' + m_dialog->DefaultExt;
}

// Tells whether the path may be returned, asking or warning the user by the options given. For an
// existing file the read-only refusal comes before the overwrite question. For a missing one,
// ptofFileMustExist refuses outright and so wins over ptofCreatePrompt. The options are an
// argument because collectNames tightens them for several names.
bool TMyFrmOpenDlg::validate(const QString &path, quint32 options)
{
    const QFileInfo info(path);
    if (info.exists()) {
        // Read-only: the owner's write bit is off (root may write anyway), or we may not write it.
        const bool readOnly = !(info.permissions() & QFileDevice::WriteOwner) || !info.isWritable();
        if (readOnly && (options & ptofNoReadOnlyReturn)) {
            MessageBoxWithCaption(u"%1\rThis file exists and is read-only.\rTo save your changes, use a different name."_s.arg(path),
                                  caption(), mtWarning, mbOK);
            return false;
        }
        if (options & ptofOverwritePrompt)
            return MessageBoxWithCaption(u"%1\rThis file already exists.\r\rReplace existing file?"_s.arg(path), caption(), mtWarning,
                                         mbYesNo) == mrYes;
        return true;
    }
    if (options & ptofFileMustExist) {
        MessageBoxWithCaption(u"%1\rThis file cannot be found.\rMake sure the correct path and filename are given."_s.arg(path),
                              caption(), mtWarning, mbOK);
        return false;
    }
    if (options & ptofCreatePrompt)
        return MessageBoxWithCaption(u"%1\rThis file does not exist.\rDo you wish to create it?"_s.arg(info.fileName()), caption(),
                                     mtWarning, mbYesNo) == mrYes;
    return true;
}

// Works on all names or none: the first refusal empties m_result and leaves the form open, even if
// earlier names had passed.
bool TMyFrmOpenDlg::collectNames()
{
    m_result.clear();
    const QStringList names = SplitNames(FileNameEdt->text());
    if (names.isEmpty())
        return false;
    QString base = PTShellList1->Folder();
    auto fail = [this] {
        m_result.clear();
        return false;
    };
    for (const QString &name : names) {
        QString path = CombinePath(base, name);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // Confirming a folder means going into it, not returning it. The name box is cleared for
        // the next choice.
        if (info.isDir()) {
            PTShellCombo1->SetPath(path);
            FileNameEdt->clear();
            return fail();
        }
        if (names.size() == 1) {
            const QList<int> rows = PTShellList1->SelectedRows();
            // A file picked from the list is returned exactly as listed. Were it treated as typed,
            // an existing "README" could get the default extension and point to another file.
            if (m_listSelection && rows.size() == 1 && !PTShellList1->Model()->Item(rows.first()).IsFolder) {
                path = PTShellList1->Model()->PathOf(rows.first());
            } else {
                path = applyDefaultExt(path);
                const QString folder = QFileInfo(path).path();
                // The list has to show the typed file's folder before RowOf can find the name in
                // it. A name that is not listed keeps the path as typed.
                if (folder != base && QFileInfo(folder).isDir()) {
                    PTShellCombo1->SetPath(folder);
                    base = PTShellList1->Folder();
                }
                // Names on this system differ by case, so only an exact match counts.
                const int row = PTShellList1->Model()->RowOf(QFileInfo(path).fileName());
                if (row >= 0)
                    path = PTShellList1->Model()->PathOf(row);
            }
            if (!validate(path, m_options))
                return fail();
        } else if (!validate(path, m_options | ptofFileMustExist)) {
            // Several names have to be existing files, whatever the caller's options say, so a
            // missing one fails the whole choice.
            return fail();
        }
        m_result << path;
    }
    return !m_result.isEmpty() || fail();
}

bool TMyFrmOpenDlg::TryConfirm()
{
    const QString text = FileNameEdt->text().trimmed();
    const QString namePart = text.section(u'/', -1);
    if (hasWildcard(namePart)) {
        const QString folderPart = text.left(text.size() - namePart.size());
        if (!folderPart.isEmpty()) {
            const QString folder = CombinePath(PTShellList1->Folder(), folderPart);
            if (QFileInfo(folder).isDir())
                PTShellCombo1->SetPath(folder);
        }
        // Remembered so that fileTypeChosen knows a typed mask was in force.
        m_mask = namePart;
        PTShellList1->SetFileFilter(m_mask);
        FileNameEdt->setText(m_mask);
        FileNameEdt->selectAll();
        return false;
    }
    return collectNames();
}

// Folders in the selection are passed over, and a selection without files leaves the box as it
// was. Several names are quoted and joined with a space, the form SplitNames takes apart; a single
// one goes in bare, and SplitNames keeps its spaces.
void TMyFrmOpenDlg::selectionToNameBox()
{
    QStringList names;
    for (int row : PTShellList1->SelectedRows())
        if (!PTShellList1->Model()->Item(row).IsFolder)
            names << PTShellList1->Model()->Item(row).Name;
    if (names.size() > 1) {
        for (QString &n : names)
            n = u'"' + n + u'"';
        FileNameEdt->setText(names.join(u' '));
    } else if (names.size() == 1) {
        FileNameEdt->setText(names.first());
    } else {
        return;
    }
    m_listSelection = true;
}

void TMyFrmOpenDlg::fileTypeChosen(int index)
{
    // After a typed mask the box is emptied, since a leftover mask would override the chosen type
    // at the next confirm. Without one, a typed name survives the change of type.
    if (!m_mask.isEmpty())
        FileNameEdt->clear();
    m_mask.clear();
    PTShellList1->SetFileFilter(FileTypesCbx->itemData(index).toString());
}

void TMyFrmOpenDlg::setPreviewShown(bool shown)
{
    m_previewShown = shown;
    setFixedWidth(shown ? ctlHTML->x() + ctlHTML->width() + 13 - 6 : ctlHTML->x());
    // Loads at once instead of waiting for the timer: while the preview is off, changes in the
    // name box do not start it.
    if (shown)
        updatePreview();
}

void TMyFrmOpenDlg::updatePreview()
{
    const QString text = FileNameEdt->text();
    // Quotes mean several names, for which there is no single file to show. An early return keeps
    // what the panes showed before.
    if (!m_previewShown || text.isEmpty() || hasWildcard(text) || text.contains(u'"'))
        return;
    const QString path = CombinePath(PTShellList1->Folder(), text);
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    const QString ext = info.suffix().toLower();
    // The two panes lie almost on top of each other, so showing one means hiding the image or
    // raising it above the page. The type is judged by the extension, in either case of letters.
    if (ext == u"html"_s || ext == u"htm"_s || ext == u"txt"_s) {
        pmImgPreview->hide();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // A preview needs the start of a page only.
            const QString body = QString::fromUtf8(file.read(512 * 1024));
            if (ext == u"txt"_s)
                ctlHTML->setPlainText(body);
            else
                ctlHTML->setHtml(body);
        }
        ctlHTML->show();
        ctlHTML->raise();
    } else if (ext == u"gif"_s || ext == u"jpg"_s || ext == u"jpeg"_s || ext == u"png"_s) {
        // Unreadable images pass silently, because the constructor gave the pane an error handler
        // that does nothing.
        pmImgPreview->SetImageName(path);
        pmImgPreview->show();
        pmImgPreview->raise();
    } else {
        pmImgPreview->hide();
    }
}

// Qt's reject ends in done too, so Escape and the close button store the settings just like Open
// and Cancel.
void TMyFrmOpenDlg::done(int result)
{
    // On confirm and on cancel alike: remember the folder, the preview state and the filter.
    if (KorvexOptions) {
        // The folder is filed by the visible description of the file type, not by its masks.
        // Graphics are tested first, and a description that matches neither leaves both folders as
        // they were.
        const QString types = FileTypesCbx->currentText();
        if (types.contains(u"gif"_s) || types.contains(u"jpg"_s))
            KorvexOptions->SetLastGraphicsDir(PTShellList1->Folder());
        else if (types.contains(u"htm"_s))
            KorvexOptions->SetLastHTMLDir(PTShellList1->Folder());
        // The Save dialog has no preview: it leaves the Open dialog's choice alone.
        if (!m_saveMode)
            KorvexOptions->SetDlgPreview(spdPreview->isChecked());
        // Stored counting from 1, so the first file type is kept as 1 although its index in the
        // box is 0.
        KorvexOptions->SetFileFilterIndex(FileTypesCbx->currentIndex() + 1);
    }
    if (result != QDialog::Accepted)
        m_result.clear();
    QDialog::done(result);
}

// --- the dialog components ----------------------------------------------------------------------------

TMyFileDlg::TMyFileDlg(QWidget *owner, bool saveMode) : QObject(owner), m_owner(owner), m_saveMode(saveMode) {}

TMyFileDlg::~TMyFileDlg() = default;

// Returns the earlier hook so the caller can put it back.
TMyFileDlg::TFormHook TMyFileDlg::SetFormHook(TFormHook hook)
{
    return std::exchange(formHook(), std::move(hook));
}

bool TMyFileDlg::Execute()
{
    if (m_running)
        throw EAlreadyExecuting(QString::fromLatin1(metaObject()->className()) + u" already executing"_s);
    m_running = true;
    // The form and this object both belong to the owner: should the owner go while the form waits,
    // they go with it, and nothing of them is touched again.
    const QPointer<TMyFileDlg> self(this);
    // Clears m_running on each way out, by exception too, unless this object is gone. It is
    // declared before the form and so runs after the form has been destroyed.
    struct Reset {
        const QPointer<TMyFileDlg> &self;
        ~Reset()
        {
            if (self)
                self->m_running = false;
        }
    } reset{self};

    TOwnedWindow<TMyFrmOpenDlg> form(this, m_saveMode, Preview, m_owner);
    bool result = false;
    // An Open dialog that fails with an exception counts as cancelled, and the remembered folder
    // for its filter is set to the program's folder. A Save dialog passes the exception on.
    // Building the form happens before the try, so errors there reach the caller in both modes.
    try {
        const int answer = formHook() ? formHook()(form.get()) : form->exec();
        result = answer == QDialog::Accepted;
    } catch (const std::exception &) {
        if (m_saveMode)
            throw;
        if (Filter == kv::DocumentFileFilter() && KorvexOptions)
            KorvexOptions->SetLastHTMLDir(ProgramFolder());
        else if (Filter == kv::GraphicsFileFilter() && KorvexOptions)
            KorvexOptions->SetLastGraphicsDir(ProgramFolder());
        return false;
    }
    // The owner's end took the form or this object along, so there is nothing to copy from or to.
    if (!form || !self)
        return false;
    // Copied after a cancel as well: done has emptied the result by then, so Files does not keep
    // the names of an earlier run.
    Files = form->Result();
    FormWidth = form->width();
    FormHeight = form->height();
    if (!m_saveMode && ShowTypeDialog)
        DocumentType = TDocumentType(std::max(0, form->cmbFileTypes->currentIndex()));
    return result;
}
