/*
 * Runs two modal pickers: one puts a folder chosen in a tree into a line edit, the other collects
 * a program path and a description. The folder picker works in one call, ExecuteForEdit, which
 * selects the edit's folder, waits for the answer and writes the choice back. The browser dialog
 * is prefilled through its setters and started with Run; its results are copied from the fields
 * only when accept passes its checks. A run hook, held in a static per dialog class, takes the
 * place of exec() while it is set.
 */
#include "ui/preferences/pickerdialogs.h"

#include "core/helpservice.h"
#include "platform/dialogs.h"
#include "ui/common/filequestions.h"
#include "ui/preferences/pagekit.h"
#include "ui/shell/shelltree.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QPointer>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace kv::preferences;

namespace {
// The static is built on first use, so a hook can be set at any point of the program's start. An
// empty hook tests false, which selects exec().
TfrmDirList::TRunHook &DirListHook()
{
    static TfrmDirList::TRunHook hook;
    return hook;
}
TfrmFindBrowser::TRunHook &FindBrowserHook()
{
    static TfrmFindBrowser::TRunHook hook;
    return hook;
}
} // namespace

// --- the directory picker ----------------------------------------------------------------------------

TfrmDirList::TfrmDirList(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmDirList"_s);
    setWindowTitle(u"Choose Directory"_s);
    resize(299, 227);
    auto *v = new QVBoxLayout(this);
    ptDirTree = Named(new TPTCustomShellTree(this), u"ptDirTree"_s);
    ptDirTree->setAccessibleName(u"Folders"_s);
    ptDirTree->setRootIsDecorated(false);
    SetHelpContext(ptDirTree, 38);
    v->addWidget(ptDirTree, 1);
    butOK = MakeButton(this, u"butOK"_s, u"&OK"_s);
    butOK->setDefault(true);
    butCancel = MakeButton(this, u"butCancel"_s, u"&Cancel"_s);
    butCreate = MakeButton(this, u"butCreate"_s, u"C&reate"_s);
    auto *row = new QHBoxLayout;
    row->addWidget(butCreate);
    row->addStretch(1);
    row->addWidget(butOK);
    row->addWidget(butCancel);
    v->addLayout(row);
    connect(butOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(butCreate, &QPushButton::clicked, this, [this] { ptDirTree->CreateNewFolder(); });
    ptDirTree->FillTree();
}

QString TfrmDirList::SelectedPath() const { return ptDirTree->GetSelectedPath(); }

void TfrmDirList::ExecuteForEdit(QLineEdit *edit)
{
    const QString start = edit->text();
    // Text that is empty or names no existing folder leaves the tree's selection alone. Otherwise
    // the path is made absolute and tidied before the lookup: "/a/../b" is looked up as "/b".
    if (!start.isEmpty() && QFileInfo(start).isDir())
        ptDirTree->SelectPath(QDir::cleanPath(QFileInfo(start).absoluteFilePath()));
    // The field's page can go while the dialog waits (a page rebuilt), and this dialog with its owner.
    const QPointer<TfrmDirList> self(this);
    const QPointer<QLineEdit> field(edit);
    const int result = DirListHook() ? DirListHook()(this) : exec();
    // Any result but Rejected counts as a choice. Both pointers are tested before SelectedPath()
    // reads the tree, because the dialog and the field can be destroyed during the wait.
    if (result == QDialog::Rejected || !self || !field)
        return;
    field->setText(SelectedPath());
}

// Hands back the hook that was set before, so that a caller can put it back afterwards.
TfrmDirList::TRunHook TfrmDirList::SetRunHook(TRunHook hook)
{
    TRunHook previous = std::move(DirListHook());
    DirListHook() = std::move(hook);
    return previous;
}

// --- the browser entry dialog ------------------------------------------------------------------------

TfrmFindBrowser::TfrmFindBrowser(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmFindBrowser"_s);
    setWindowTitle(u"Find Browser Location"_s);
    resize(372, 143);
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    txtDescription = Named(new QLineEdit(this), u"txtDescription"_s);
    txtFileName = Named(new QLineEdit(this), u"txtFileName"_s);
    spdFile = MakeOpenButton(this, u"spdFile"_s);
    auto *where = new QHBoxLayout;
    where->addWidget(txtFileName, 1);
    where->addWidget(spdFile);
    form->addRow(u"&Description:"_s, txtDescription);
    // The row's field is a layout, which gives the form no widget to tie the label to; the
    // explicit buddy makes the label's shortcut reach the path box.
    auto *whereLabel = new QLabel(u"&Location:"_s, this);
    whereLabel->setBuddy(txtFileName);
    form->addRow(whereLabel, where);
    v->addLayout(form);
    btnHelp = MakeButton(this, u"btnHelp"_s, u"&Help"_s);
    butOK = MakeButton(this, u"butOK"_s, u"&OK"_s);
    butOK->setDefault(true);
    butCancel = MakeButton(this, u"butCancel"_s, u"&Cancel"_s);
    auto *row = new QHBoxLayout;
    row->addWidget(btnHelp);
    row->addStretch(1);
    row->addWidget(butOK);
    row->addWidget(butCancel);
    v->addLayout(row);
    connect(butOK, &QPushButton::clicked, this, &TfrmFindBrowser::accept);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] {
        ShowHelpTopic(u"SREG>Software\\Tolvane\\Korvex6\\HTMLHelp*SNC>0*URL>dlg_Finding_a_Browser.htm*"_s);
    });
    connect(spdFile, &QToolButton::clicked, this, [this] {
        const QString file = kv::ui::AskFileToOpen(this, u"Browser Filename"_s, QString(), u"Program Files (*)"_s);
        // An empty answer means no file was chosen, and the path already typed stays.
        if (!file.isEmpty())
            txtFileName->setText(file);
    });
    // Deferred until the event loop runs, when the dialog has been set up; with the field as
    // context object the call is dropped if the field is gone by then.
    QTimer::singleShot(0, txtDescription, qOverload<>(&QWidget::setFocus));
}

void TfrmFindBrowser::SetLocation(const QString &location)
{
    if (!location.isEmpty())
        txtFileName->setText(location);
}

void TfrmFindBrowser::SetDescription(const QString &description)
{
    if (!description.isEmpty())
        txtDescription->setText(description);
}

// The location is checked first, so with both fields empty only the location message appears. A
// failed check returns without closing the dialog or touching the stored results, so after a
// cancel they are still what they were before.
void TfrmFindBrowser::accept()
{
    if (txtFileName->text().isEmpty()) {
        MessageDlg(u"Please enter the location for your browser."_s, mtError, mbOK);
        return;
    }
    if (txtDescription->text().isEmpty()) {
        MessageDlg(u"Please enter a description for your browser."_s, mtError, mbOK);
        return;
    }
    m_location = txtFileName->text();
    m_description = txtDescription->text();
    QDialog::accept();
}

// A hook has to call accept() itself if Location() and Description() are to be filled; returning
// Accepted alone does not copy the fields.
int TfrmFindBrowser::Run() { return FindBrowserHook() ? FindBrowserHook()(this) : exec(); }

TfrmFindBrowser::TRunHook TfrmFindBrowser::SetRunHook(TRunHook hook)
{
    TRunHook previous = std::move(FindBrowserHook());
    FindBrowserHook() = std::move(hook);
    return previous;
}
