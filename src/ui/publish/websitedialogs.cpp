/*
 * Holds the windows behind publishing and site-wide work: a progress window that locks the main
 * window during a long run, and dialogs for the publishing choice, general progress, replacing
 * across the site and repairing one finding. Long runs stay on the user interface's thread, so
 * they call back into the windows to let events through, and a Cancel click only sets a flag that
 * the run asks for. The value dialogs fill their widgets in LoadValues and hand results back in
 * members the caller reads. TfrmEditError goes further and changes the documents themselves during
 * validation, keeping the caller's entry in step with them.
 */
#include "ui/publish/websitedialogs.h"

#include "ui/common/ownedwindow.h"
#include "ui/net/ftpprogress.h"

#include "core/fileutils.h"
#include "core/options.h"
#include "core/taghelpers.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "ui/filedialogs/filedialog.h"
#include "website/resourcecollect.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

// Locks the owner's top-level window for as long as this object lives; the destructor unlocks it.
// Without an owner only the progress form is shown.
TSiteRunWindow::TSiteRunWindow(QWidget *owner, const QString &caption) : m_main(owner ? owner->window() : nullptr)
{
    m_form = new TfrmFTPProgress(m_main);
    // The click just leaves a mark; the run has to ask for it and stop by itself.
    m_form->OnCancel = [this] { m_cancelled = true; };
    m_form->show(); // disables the main window, keeps itself usable
    m_form->setWindowTitle(caption);
    if (m_main)
        m_main->setEnabled(false);
    // Disabling a widget in Qt disables its children too, and the form was created with the main
    // window. It is enabled last, or its Cancel button could not be clicked.
    m_form->setEnabled(true);
}

// A form that has already been destroyed gives a null pointer here, and deleting null does
// nothing. The main window is tested too, as there may be none.
TSiteRunWindow::~TSiteRunWindow()
{
    delete m_form.data();
    if (m_main)
        m_main->setEnabled(true);
}

// Lets waiting events through first, so a click made just before the call already counts in its
// answer. Those events can run other code and free windows, so callers must check what they hold
// after each call.
bool TSiteRunWindow::Cancelled()
{
    QCoreApplication::processEvents();
    return m_cancelled;
}

// The hooks refer to run and do not keep it alive, so they must not be called once it has been
// destroyed. They fetch the form anew each time because it may be gone between two calls.
TCheckHooks RunWindowCheckHooks(TSiteRunWindow &run)
{
    TCheckHooks hooks;
    hooks.ShowItem = [&run](const QString &item) {
        if (TfrmFTPProgress *form = run.Form())
            form->SetCurrentItem(item);
    };
    // Each document's status comes right after its name: the window's events get their turn.
    hooks.ShowItemStatus = [&run](const QString &text) {
        if (TfrmFTPProgress *form = run.Form())
            form->SetStatusText(text);
        // Called only to let events through. The answer is ignored, because the check asks for it
        // separately through the Cancelled hook.
        run.Cancelled();
    };
    // The bar runs over the document; the window's events get their turn at each hundredth.
    hooks.ShowProgress = [&run](qint32 at, qint32 length) {
        TfrmFTPProgress *form = run.Form();
        if (!form)
            return;
        QProgressBar *bar = form->ProgressBar;
        // The range is set again only when a document of another length begins.
        if (bar->maximum() != length)
            bar->setRange(0, length);
        // Both positions are compared in hundredths of the length, which keeps redraws and event
        // handling rare. For a length of 5000 the step is 50: with the bar at 100, position 149 is
        // still in step 2 and does nothing, while 150 reaches step 3 and moves the bar. Below 100
        // the division gives 0, so the step is held at 1 or the next line would divide by zero.
        const qint32 step = std::max(1, length / 100);
        if (at / step != bar->value() / step) {
            bar->setValue(at);
            // Comes after the last use of the bar, since the events it lets through could destroy
            // the form.
            run.Cancelled();
        }
    };
    hooks.Cancelled = [&run] { return run.WasCancelled(); };
    return hooks;
}

} // namespace kv::ui

namespace {

// Shortens a path inside the Documents folder to the part below it: with the folder C:/Site,
// C:/Site/a/b.htm becomes a/b.htm. The slash added to the root keeps C:/Site2/x.htm from being
// taken as inside C:/Site. A path elsewhere, or an empty folder, leaves the name whole. The
// comparison respects case.
QString shownPath(const QString &file, const QString &documents)
{
    QString root = QDir::cleanPath(documents);
    if (!root.isEmpty() && !root.endsWith(u'/'))
        root += u'/';
    return !root.isEmpty() && file.startsWith(root) ? file.mid(root.size()) : file;
}

} // namespace

// --- Publishing Options --------------------------------------------------------------------------------

TfrmPublishTo::TfrmPublishTo(QWidget *parent) : TKvDialog(u"frmPublishTo"_s, parent)
{
    setWindowTitle(u"Publishing Options"_s);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(u" When you upload your project files you have the option to Publish these files according to "
                            u"your Project Publishing rules. You may publish them directly to your server without making "
                            u"changes to the document or you can Publish the documents themselves."_s);
    text->setWordWrap(true);
    layout->addWidget(text);
    rbServer = new QRadioButton(u"Publish to &Server"_s);
    rbServer->setObjectName(u"rbServer"_s);
    rbDocument = new QRadioButton(u"Publish to &Document"_s);
    rbDocument->setObjectName(u"rbDocument"_s);
    layout->addWidget(rbServer);
    layout->addWidget(rbDocument);
    auto *buttons = new QDialogButtonBox;
    auto *ok = buttons->addButton(u"C&ontinue"_s, QDialogButtonBox::AcceptRole);
    ok->setObjectName(u"btnContinue"_s);
    ok->setDefault(true);
    buttons->addButton(u"&Cancel"_s, QDialogButtonBox::RejectRole)->setObjectName(u"btnCancel"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 180);
}

// Only 1 selects the document; any other value falls back to the server, so one button is always
// checked.
void TfrmPublishTo::LoadValues() { (PublishChoice == 1 ? rbDocument : rbServer)->setChecked(true); }

void TfrmPublishTo::SaveValues() { PublishChoice = rbDocument->isChecked() ? 1 : 0; }

// --- general progress ---------------------------------------------------------------------------------------

TfrmGeneralProgress::TfrmGeneralProgress(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The window flags ask for a title bar without a close button, which leaves Cancel as the
    // visible way to stop.
    setObjectName(u"frmGeneralProgress"_s);
    auto *layout = new QVBoxLayout(this);
    lblText = new QLabel;
    lblText->setObjectName(u"lblText"_s);
    ProgressBar = new QProgressBar;
    ProgressBar->setObjectName(u"ProgressBar"_s);
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar, used until SetMax gives a
    // real count.
    ProgressBar->setRange(0, 0);
    ProgressBar->setTextVisible(false);
    btnCancel = new QPushButton(u"&Cancel"_s);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnCancel->setDefault(true);
    // The dialog stays open after the click; the work in progress is expected to look at the flag
    // and end.
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    layout->addWidget(lblText);
    layout->addWidget(ProgressBar);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnCancel);
    layout->addLayout(row);
    resize(380, 110);
    // Relies on the size set just before. In an available area of 1920 by 1040 at the origin, the
    // centre (959, 519) less the window's own (189, 54) puts the corner at (770, 465).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// A count of 0 brings the busy bar back, and StepIt then has no effect.
void TfrmGeneralProgress::SetMax(int n) { ProgressBar->setRange(0, n); }

void TfrmGeneralProgress::SetText(const QString &text)
{
    lblText->setText(text);
    // Draws the label at once; a plain update would wait until control returns to the event loop,
    // which a long piece of work may not do for some time.
    lblText->repaint();
    ProcessMessages();
}

void TfrmGeneralProgress::SetCaption(const QString &text)
{
    setWindowTitle(text);
    ProcessMessages();
}

// Does nothing while the bar only shows that work is going on. Otherwise the value stops at the
// maximum, so more steps than announced leave a full bar.
void TfrmGeneralProgress::StepIt()
{
    if (ProgressBar->maximum() > 0)
        ProgressBar->setValue(qMin(ProgressBar->value() + 1, ProgressBar->maximum()));
}

// --- WebSite-Wide Replace ---------------------------------------------------------------------------------

TfrmWSReplace::TfrmWSReplace(QWidget *parent) : TKvDialog(u"frmWSReplace"_s, parent)
{
    setWindowTitle(u"WebSite-Wide Replace"_s);
    SetHelpTopic(u"frmRC_WebSites_FindAndReplace.htm"_s);
    auto *layout = new QVBoxLayout(this);
    Pages = new QStackedWidget;
    layout->addWidget(Pages);

    auto *choose = new QWidget;
    auto *c = new QVBoxLayout(choose);
    auto *intro = new QLabel(u"You have currently selected the following directory or file for replacement. You can "
                             u"select your editing method from the buttons below."_s);
    intro->setWordWrap(true);
    c->addWidget(intro);
    tvFolder = new QTreeWidget;
    tvFolder->setObjectName(u"tvFolder"_s);
    tvFolder->setAccessibleName(u"Selected Directory"_s);
    tvFolder->setHeaderHidden(true);
    lvFiles = new QListWidget;
    lvFiles->setObjectName(u"lvFiles"_s);
    lvFiles->setAccessibleName(u"Selected Files"_s);
    c->addWidget(tvFolder);
    c->addWidget(lvFiles);
    // The folder tree and the file list take turns in the same place; ShowSelectedFolder and
    // ShowFileList each show one and hide the other.
    lvFiles->hide();
    auto *row = new QHBoxLayout;
    btnBody = new QPushButton(u"Body"_s);
    btnInformation = new QPushButton(u"Information"_s);
    btnText = new QPushButton(u"Text"_s);
    btnPublishing = new QPushButton(u"Publishing"_s);
    btnBody->setObjectName(u"btnBody"_s);
    btnInformation->setObjectName(u"btnInformation"_s);
    btnText->setObjectName(u"btnText"_s);
    btnPublishing->setObjectName(u"btnPublishing"_s);
    btnPublishing->hide();
    auto *cancel = new QPushButton(u"&Cancel"_s);
    auto *help = new QPushButton(u"&Help"_s);
    for (QPushButton *b : {btnBody, btnInformation, btnText, btnPublishing, cancel, help})
        row->addWidget(b);
    c->addLayout(row);
    // Body and Information close the dialog straight away with their action, while Text first
    // leads to the second page for its search and replace texts.
    connect(btnBody, &QPushButton::clicked, this, [this] { chooseAction(raBody); });
    connect(btnInformation, &QPushButton::clicked, this, [this] { chooseAction(raInformation); });
    connect(btnText, &QPushButton::clicked, this, [this] { chooseAction(raText); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TKvDialog::ShowHelp);
    Pages->addWidget(choose);

    auto *textPage = new QWidget;
    auto *t = new QVBoxLayout(textPage);
    // Each box is named by its label (for a screen reader); Cancel keeps its letter.
    memFind = new QPlainTextEdit;
    memFind->setObjectName(u"memFind"_s);
    memReplace = new QPlainTextEdit;
    memReplace->setObjectName(u"memReplace"_s);
    for (const auto &[caption, box] : {std::pair{u"Text To Find :"_s, memFind}, {u"Text To Replace :"_s, memReplace}}) {
        auto *label = new QLabel(caption);
        // The buddy link ties the caption to its box, which accessibility tools use as the box's
        // name.
        label->setBuddy(box);
        t->addWidget(label);
        t->addWidget(box);
    }
    chkCase = new QCheckBox(u"Case &Sensitive"_s);
    chkCase->setObjectName(u"chkCase"_s);
    chkWholeWord = new QCheckBox(u"&Whole Word Only"_s);
    chkWholeWord->setObjectName(u"chkWholeWord"_s);
    auto *options = new QHBoxLayout;
    options->addWidget(chkCase);
    options->addWidget(chkWholeWord);
    t->addLayout(options);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(u"&OK"_s, QDialogButtonBox::AcceptRole)->setObjectName(u"btnOK"_s);
    buttons->addButton(u"&Cancel"_s, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    t->addWidget(buttons);
    Pages->addWidget(textPage);
    resize(460, 288);
}

void TfrmWSReplace::ShowSelectedFolder(const QString &folder)
{
    // Emptied first, so that a second call shows one folder and not two.
    tvFolder->clear();
    auto *node = new QTreeWidgetItem(tvFolder, {folder});
    node->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
    tvFolder->show();
    lvFiles->hide();
}

// Shows the bare file names with their system icons; the folders are dropped, so the caller must
// keep the full paths itself. The order of the rows is the order of the list.
void TfrmWSReplace::ShowFileList(const QStringList &files)
{
    lvFiles->clear();
    const QFileIconProvider icons;
    for (const QString &file : files)
        new QListWidgetItem(icons.icon(QFileInfo(file)), QFileInfo(file).fileName(), lvFiles);
    lvFiles->show();
    tvFolder->hide();
}

void TfrmWSReplace::chooseAction(int action)
{
    // Set before the dialog is accepted, because ValidateValues and SaveValues both decide by it
    // whether the text boxes matter.
    Action = action;
    if (action == raText) {
        Pages->setCurrentIndex(1);
        // Keeps the width the user may have chosen and changes only the height for the text page.
        resize(width(), 276);
        memFind->setFocus();
        return;
    }
    accept();
}

// Only the text action has input to check. An empty replacement passes, which amounts to deleting
// the text found. The two texts are compared exactly, so changing "foo" to "Foo" is allowed.
bool TfrmWSReplace::ValidateValues()
{
    if (Action != raText)
        return true;
    const QString find = memFind->toPlainText();
    if (find.isEmpty()) {
        MessageDlg(u"The search string cannot be blank."_s, mtError, mbOK);
        return false;
    }
    if (find == memReplace->toPlainText()) {
        MessageDlg(u"Find and Replace text should be different."_s, mtError, mbOK);
        return false;
    }
    return true;
}

// For the other actions the text members keep their former values, so callers should look at
// Action before reading them. A search for two lines, a and b, is stored as a, one CR, b.
void TfrmWSReplace::SaveValues()
{
    if (Action != raText)
        return;
    // The boxes hold LF line breaks; the texts are kept with a single CR between lines.
    FindText = memFind->toPlainText().replace(u'\n', u'\r');
    ReplaceText = memReplace->toPlainText().replace(u'\n', u'\r');
    MatchCase = chkCase->isChecked();
    WholeWord = chkWholeWord->isChecked();
}

// --- Edit WebSite Resource -----------------------------------------------------------------------------------

TfrmEditError::TfrmEditError(TCustomDocList &entry, int mode, const QString &documentsFolder, QWidget *parent)
    : TKvDialog(u"frmEditError"_s, parent), m_entry(entry), m_mode(mode), m_documents(documentsFolder)
{
    // The entry is held by reference: what the dialog changes or deletes shows up in the caller's
    // entry at once, and the entry has to outlive the dialog.
    setWindowTitle(u"Edit WebSite Resource"_s);
    SetHelpTopic(u"dlg_Replacing_Resources.htm"_s);
    auto *layout = new QVBoxLayout(this);
    lblCaption = new QLabel(u"Replace Resource :"_s);
    layout->addWidget(lblCaption);
    auto *row = new QHBoxLayout;
    edtTarget = new QLineEdit;
    edtTarget->setObjectName(u"edtTarget"_s);
    lblTarget = new QLabel;
    lblTarget->setObjectName(u"lblTarget"_s);
    btnBrowse = new QPushButton(u"..."_s);
    btnBrowse->setObjectName(u"btnBrowse"_s);
    lblCaption->setBuddy(edtTarget);
    row->addWidget(edtTarget);
    row->addWidget(lblTarget);
    row->addWidget(btnBrowse);
    layout->addLayout(row);
    lvDocuments = new QListWidget;
    lvDocuments->setObjectName(u"lvDocuments"_s);
    lvDocuments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvDocuments->setAccessibleName(u"Document"_s);
    layout->addWidget(new QLabel(u"Document"_s));
    layout->addWidget(lvDocuments);
    rbAll = new QRadioButton(u"Update in All Pages"_s);
    rbAll->setObjectName(u"rbAll"_s);
    rbSelected = new QRadioButton(u"Update in Selected Pages"_s);
    rbSelected->setObjectName(u"rbSelected"_s);
    layout->addWidget(rbAll);
    layout->addWidget(rbSelected);
    auto *buttons = new QDialogButtonBox;
    auto *update = buttons->addButton(u"&Update"_s, QDialogButtonBox::AcceptRole);
    update->setObjectName(u"btnUpdate"_s);
    // A button with the action role neither accepts nor rejects the box, so it needs the
    // connection of its own made below.
    btnEditFiles = buttons->addButton(u"&Edit Files"_s, QDialogButtonBox::ActionRole);
    btnEditFiles->setObjectName(u"btnEditFiles"_s);
    buttons->addButton(u"&Cancel"_s, QDialogButtonBox::RejectRole);
    buttons->addButton(u"&Help"_s, QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &TKvDialog::ShowHelp);
    connect(btnEditFiles, &QPushButton::clicked, this, &TfrmEditError::editFiles);
    connect(lvDocuments, &QListWidget::itemDoubleClicked, this, &TfrmEditError::editFiles);
    // Picking a row implies the wish to update only the picked pages, so the radio button follows
    // the selection.
    connect(lvDocuments, &QListWidget::itemSelectionChanged, this, [this] { rbSelected->setChecked(true); });
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmEditError::browse);
    layout->addWidget(buttons);
    // Made the default once it is in the dialog: Return in the target field updates.
    update->setDefault(true);
    resize(460, 340);
}

void TfrmEditError::browse()
{
    // The last folder pictures came from when the options keep it, else the Documents folder;
    // of several files chosen the first is taken.
    std::unique_ptr<TKorvexOptions> own;
    // The holder is declared before this reference, so an options object placed in it lives until
    // the dialog is done.
    const TKorvexOptions &options = CurrentOptions(own);
    TOwnedWindow<TFileDialog> dialog(this);
    dialog->OpenFile = true;
    dialog->Title = u"Replace Resource File"_s;
    dialog->Filter = kv::GraphicsFileFilter();
    dialog->InitialDir = options.DlgCurrentDir() ? options.LastGraphicsDir() : m_documents;
    dialog->WinOptions = ofHideReadOnly | ofAllowMultiSelect | ofPathMustExist | ofFileMustExist;
    dialog->CustomOptions = ptofHideReadOnly | ptofAllowMultiselect | ptofPathMustExist | ptofFileMustExist;
    // Cancelling or an empty name leaves the target field untouched.
    if (dialog->Execute() && !dialog->Filename.isEmpty())
        edtTarget->setText(dialog->Filename);
}

void TfrmEditError::LoadValues()
{
    // Remembered so that apply can tell whether the user changed the target at all.
    m_oldTarget = m_entry.Target;
    edtTarget->setText(m_oldTarget);
    lblTarget->setText(m_oldTarget);
    lvDocuments->clear();
    const QFileIconProvider icons;
    // Row i stands for item i of the entry. apply and editFiles depend on this, so the list must
    // not be sorted or filtered.
    for (int i = 0; i < m_entry.GetCount(); ++i) {
        const QString document = m_entry.GetItem(i)->Document;
        new QListWidgetItem(icons.icon(QFileInfo(document)), shownPath(document, m_documents), lvDocuments);
    }
    // Collecting takes the resource as it is, so its target appears as a plain label; replacing
    // offers an edit field and the browse button.
    const bool collect = m_mode == emCollect;
    lblCaption->setText(collect ? u"Collect Resource :"_s : u"Replace Resource :"_s);
    edtTarget->setVisible(!collect);
    lblTarget->setVisible(collect);
    btnBrowse->setVisible(!collect);
    rbAll->setText(collect ? u"Collect for All Pages"_s : u"Update in All Pages"_s);
    rbSelected->setText(collect ? u"Collect for Selected Pages"_s : u"Update in Selected Pages"_s);
    // Checked after the list has been refilled, because a selection change along the way would
    // have switched to the selected pages.
    rbAll->setChecked(true);
}

// The work is done here and the answer is always true, so the dialog closes even when some
// documents could not be changed. The caller learns that from AllHandled.
bool TfrmEditError::ValidateValues()
{
    apply();
    return true;
}

// Sorts the uses into those to change and those left out, rewrites the tag of each use to change,
// and then brings the entry in line. A use that was left out or failed counts as unhandled, and
// AllHandled is true only when there is none and no copy failed.
void TfrmEditError::apply()
{
    const bool all = rbAll->isChecked();
    QList<int> concerned, unhandled;
    // Runs from the last use to the first, so the work is done in that order too. Where a
    // document's uses are listed by offset, this keeps the earlier offsets valid: changing a tag
    // at 300 to a longer one does not move the tag at 100.
    for (int i = m_entry.GetCount() - 1; i >= 0; --i) {
        if (all || lvDocuments->item(i)->isSelected())
            concerned << i;
        else
            unhandled << i;
    }
    TCollectHooks hooks;
    hooks.ReplaceTagInOpenDocument = ReplaceTagInOpenDocument;
    hooks.UploadTags = UploadTags;
    hooks.DocumentsFolder = m_documents;
    const QString typed = edtTarget->text();
    bool copyFailed = false;
    // Documents that could not be written back without a loss, each with its reason.
    QStringList leftAsTheyWere;
    // Returns whether the document was changed. A reason for a failure is gathered and shown after
    // the loop in one message, so the user is not stopped at every page.
    auto replaceTag = [&](const TResourceDetails *use, const QString &tag) {
        QString error;
        if (ReplaceTagInDocument(use->Offset, use->Document, tag, use->Tag, hooks, &error))
            return true;
        if (!error.isEmpty())
            leftAsTheyWere << error;
        return false;
    };
    if (m_mode == emReplace) {
        // An unchanged target means there is nothing to write. AllHandled is false, so the caller
        // keeps the finding, and the early return leaves the entry's records alone.
        if (typed == m_oldTarget) {
            AllHandled = false;
            return;
        }
        for (int i : std::as_const(concerned)) {
            TResourceDetails *use = m_entry.Item(i);
            // A target that exists as a file is linked relative to the document that uses it, so
            // the same file can give a different link on each page. Anything else, such as a web
            // address, goes in as typed.
            const QString newLink = QFileInfo::exists(typed) ? MakeRelativePath(use->Document, typed) : typed;
            QString tag = use->Tag;
            const qsizetype oldLength = use->Link.size();
            // Replaces the old link wherever it occurs in the tag, ignoring case, and searches on
            // behind the inserted text. In <img src="a.gif">, changing a.gif to img/a.gif replaces
            // at 10 and continues at 19; starting again at 10 would find a.gif inside the new link
            // without end. An empty old link matches everywhere, so the length test keeps it out.
            for (qsizetype at = tag.indexOf(use->Link, 0, Qt::CaseInsensitive); at >= 0 && oldLength > 0;
                 at = tag.indexOf(use->Link, at + newLink.size(), Qt::CaseInsensitive))
                tag.replace(at, oldLength, newLink);
            // The record changes only after the document has, so its tag still describes what the
            // document contains if the write fails.
            if (replaceTag(use, tag)) {
                use->Tag = tag;
                use->Target = typed;
                use->Link = newLink;
            } else {
                unhandled << i;
            }
        }
    } else {
        QString copy;
        for (int i : std::as_const(concerned)) {
            TResourceDetails *use = m_entry.Item(i);
            // The file is copied once, when the first use needs it, and the later uses link to the
            // same copy. With no use to change, nothing is copied.
            if (copy.isEmpty()) {
                // The file the check found, and no other that took its place since.
                const auto *resource = dynamic_cast<const TResourceDocList *>(&m_entry);
                QString why;
                if (!CopyResourceIn(m_entry.Target, resource ? resource->Found : TFoundFile{}, m_documents, copy, &why)) {
                    MessageDlg(u"Korvex was unable to collect the External Resource."_s + (why.isEmpty() ? QString() : u"\n"_s + why),
                               mtError, mbOK);
                    // Recorded separately because the uses not reached are not in the unhandled
                    // list, which could be empty here. Leaving the loop at this point means no tag
                    // has been changed yet.
                    copyFailed = true;
                    break;
                }
            }
            // The classification of the tag names the attribute that holds the link; when it gives
            // none, src is assumed.
            QString attribute = ClassifyTag(use->Tag, UploadTags).Attribute;
            if (attribute.isEmpty())
                attribute = u"src"_s;
            QString tag = use->Tag;
            SetTagAttribute(tag, attribute, MakeRelativePath(use->Document, copy));
            // A document that no longer exists counts as unhandled without an attempt to write it.
            if (!QFileInfo::exists(use->Document) || !replaceTag(use, tag))
                unhandled << i;
        }
    }
    if (!leftAsTheyWere.isEmpty())
        MessageDlg(leftAsTheyWere.join(u'\n'), mtWarning, mbOK);
    AllHandled = unhandled.isEmpty() && !copyFailed;
    // Records are removed from the last to the first, because a deletion moves the later ones
    // down. With rows 1 and 3 selected, deleting 3 first leaves record 1 still in line with row 1.
    if (!AllHandled) {
        // The selected lines' records go; the others stay for a later try.
        for (int i = m_entry.GetCount() - 1; i >= 0; --i)
            if (lvDocuments->item(i) && lvDocuments->item(i)->isSelected())
                m_entry.Delete(i);
    } else if (m_mode == emReplace) {
        m_entry.Target = typed;
    }
}

// Opens the documents at their tags and closes the dialog without replacing anything. It follows
// the same choice of all or selected pages as apply.
void TfrmEditError::editFiles()
{
    setWindowTitle(u"Opening Files for Editing..."_s);
    const bool all = rbAll->isChecked();
    for (int i = m_entry.GetCount() - 1; i >= 0; --i) {
        if (!all && !lvDocuments->item(i)->isSelected())
            continue;
        const TResourceDetails *use = m_entry.GetItem(i);
        // A document that has disappeared, or a dialog without the callback, is passed over in
        // silence.
        if (OpenDocumentAtTag && QFileInfo::exists(use->Document))
            OpenDocumentAtTag(use->Document, use->Offset, use->Tag);
    }
    // Tells the caller that the user took over the editing, so the finding is neither removed nor
    // refreshed.
    EditedFiles = true;
    // Naming QDialog's version closes the window directly and bypasses any override of accept, so
    // opening files does not start the replacement.
    QDialog::accept();
}
