/*
 * Builds the dialog that edits a WebSite's settings and moves them between its fields and the
 * WebSite's storage. The constructor makes eight pages picked through a tree; LoadSettings fills
 * them once, from Execute or the first show, and accept hands them to SaveSettings. WebSiteStorage
 * and WebSiteNode must therefore be set before the dialog is run. Replace rules live in m_replace,
 * row for row with lstReplace, while tags and extensions live in their list items. m_filling marks
 * changes made by code, so that the handlers do not take them for edits.
 */
#include "ui/website/websiteproperties.h"

#include "core/fileutils.h"
#include "core/strutils.h"
#include "core/helpservice.h"
#include "core/options.h"
#include "core/scrambler.h"
#include "net/siteprofiles.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/programfolder.h"
#include "ui/common/ownedwindow.h"
#include "ui/common/steppingaside.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/net/sitedialogs.h"
#include "ui/website/websitehooks.h"
#include "ui/website/websitewizard.h"
#include "website/checkfile.h"
#include "website/outsidefiles.h"
#include "website/project.h"
#include "website/structuredfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::website {

namespace {

// FillSites selects this entry when the dialog is built, and choosing it makes cmbServersChange
// empty the server fields.
const QString kNone = u"[None]"_s;
// This text is also a signal: spdTimeClick puts it in lblTime, and SaveSettings resets the stored
// time when it finds exactly this text there.
const QString kZeroTime = u"0 hours 0 minutes"_s;
// A caption's place is its page number, used alike by the stack, the tree items and the tests for
// 6 (Publishing) and 7 (AutoReplace). Moving a caption means changing the order of the build calls
// and those tests as well.
const QStringList kPageCaptions{u"General"_s,        u"Directories / Backups"_s, u"File Types"_s, u"Web Server"_s,
                                u"Upload Options"_s, u"Upload Tags"_s,           u"Publishing"_s, u"AutoReplace"_s};
// Each row of lvUploadTags shows only the tag name and carries the tag's attribute under this
// role.
constexpr int kAttributeRole = Qt::UserRole + 1;

QToolButton *folderButton(const QString &name, const QString &hint, QWidget *owner)
{
    auto *b = new QToolButton(owner);
    b->setObjectName(name);
    b->setIcon(owner->style()->standardIcon(QStyle::SP_DirOpenIcon));
    b->setToolTip(hint);
    // The button shows an icon and no text, so the hint also has to serve as its name for a screen
    // reader.
    b->setAccessibleName(hint);
    return b;
}

// Made without a parent, like the widgets from edit, check and note; Qt gives it one once its
// layout belongs to a page.
QPushButton *button(const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

// A label that gives its letter (and its text, to a screen reader) to the field.
QLabel *labelFor(const QString &text, QWidget *field, bool wrap = false)
{
    auto *l = new QLabel(text);
    l->setBuddy(field);
    l->setWordWrap(wrap);
    return l;
}

// A list with its buttons in a column at its right.
QHBoxLayout *listWithButtons(QWidget *list, std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addWidget(list, 1);
    auto *column = new QVBoxLayout;
    for (QPushButton *b : buttons)
        column->addWidget(b);
    column->addStretch();
    row->addLayout(column);
    return row;
}

QLineEdit *edit(const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

QCheckBox *check(const QString &name, const QString &caption)
{
    auto *c = new QCheckBox(caption);
    c->setObjectName(name);
    return c;
}

QLabel *note(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// Division gives the hours and the remainder the minutes: 135 becomes 2 hours and 15 minutes. The
// space between the two parts is the one that ends both hour texts.
QString timeText(qint32 minutes)
{
    return CountText(minutes / 60, u"%1 hour "_s, u"%1 hours "_s) + CountText(minutes % 60, u"%1 minute"_s, u"%1 minutes"_s);
}

} // namespace

TfrmProject::TfrmProject(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmProject"_s);
    setWindowTitle(u"WebSite Properties"_s);
    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    outer->addLayout(body, 1);
    // The tree comes first because it also creates the stack that addPage fills. The pages then
    // follow in the order of kPageCaptions, since the stack numbers them as they are added.
    buildPageTree(body);
    buildGeneralPage();
    buildDirectoriesPage();
    buildFileTypesPage();
    buildWebServerPage();
    buildUploadPage();
    buildUploadTagsPage();
    buildPublishingPage();
    buildReplacePage();
    buildButtons(outer);

    FillSites(kNone);
    // The dialog opens on the folders with no page chosen in the tree; the first field, not the
    // tree, takes the focus, so that the tree does not choose its first page by itself.
    pages->setCurrentIndex(1);
    txtDocuments->setFocus();
    // chkNoPublish is checked before its signal is connected and chkBackup starts unchecked, so
    // neither handler has run yet. These calls give the dependent fields their first enabled
    // state.
    UpdateBackup();
    UpdatePublishing();
    replaceSelected();
    resize(640, 460);
}

QVBoxLayout *TfrmProject::addPage(const QString &name)
{
    auto *w = new QWidget(pages);
    w->setObjectName(name);
    auto *l = new QVBoxLayout(w);
    pages->addWidget(w);
    return l;
}

void TfrmProject::buildPageTree(QHBoxLayout *body)
{
    tvProject = new QTreeWidget(this);
    tvProject->setObjectName(u"tvProject"_s);
    tvProject->setAccessibleName(u"Pages"_s);
    tvProject->setHeaderHidden(true);
    tvProject->setMaximumWidth(180);
    pages = new QStackedWidget(this);
    pages->setObjectName(u"pageProject"_s);
    body->addWidget(tvProject);
    body->addWidget(pages, 1);
    QTreeWidgetItem *items[8];
    for (int i = 0; i < 8; ++i) {
        items[i] = new QTreeWidgetItem(QStringList{kPageCaptions[i]});
        items[i]->setData(0, Qt::UserRole, i);
    }
    // Upload Tags (5) and AutoReplace (7) are missing here because they hang below Upload Options
    // (4) and Publishing (6). pageSelected relies on this: it takes the parent of AutoReplace to
    // be Publishing.
    for (int i : {0, 1, 2, 3, 4, 6})
        tvProject->addTopLevelItem(items[i]);
    items[4]->addChild(items[5]);
    items[6]->addChild(items[7]);
    tvProject->expandAll();
    // Both signals are needed: currentItemChanged covers the keyboard and calls from code, while a
    // click on the item that is already current sends only itemClicked. One click can thus run
    // pageSelected twice.
    connect(tvProject, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { pageSelected(item); });
    connect(tvProject, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) { pageSelected(item); });
    // A click selects the page after the tree made it current: AutoReplace, refused while nothing
    // is published, gives its place to Publishing once the click is done.
    connect(tvProject, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = tvProject->selectedItems();
        if (selected.size() == 1 && selected.first()->data(0, Qt::UserRole).toInt() == 7 && chkNoPublish->isChecked())
            pageSelected(selected.first());
    });
}

void TfrmProject::buildGeneralPage()
{
    QVBoxLayout *l = addPage(u"tabGeneral"_s);
    lblName = new QLabel;
    lblName->setObjectName(u"lblName"_s);
    QFont f = lblName->font();
    f.setBold(true);
    lblName->setFont(f);
    l->addWidget(lblName);
    auto *grid = new QGridLayout;
    lblCreated = new QLabel;
    lblCreated->setObjectName(u"lblCreated"_s);
    lblLast = new QLabel;
    lblLast->setObjectName(u"lblLast"_s);
    lblTime = new QLabel(kZeroTime);
    lblTime->setObjectName(u"lblTime"_s);
    spdTime = new QToolButton;
    spdTime->setObjectName(u"spdTime"_s);
    spdTime->setText(u"0"_s);
    spdTime->setToolTip(u"Reset Time Open to Zero"_s);
    spdTime->setAccessibleName(spdTime->toolTip());
    grid->addWidget(new QLabel(u"Project Created :"_s), 0, 0);
    grid->addWidget(lblCreated, 0, 1);
    grid->addWidget(new QLabel(u"Last Accessed :"_s), 1, 0);
    grid->addWidget(lblLast, 1, 1);
    grid->addWidget(new QLabel(u"Time Open :"_s), 2, 0);
    grid->addWidget(lblTime, 2, 1);
    grid->addWidget(spdTime, 2, 2);
    l->addLayout(grid);
    l->addStretch();
    connect(spdTime, &QToolButton::clicked, this, &TfrmProject::spdTimeClick);
}

void TfrmProject::buildDirectoriesPage()
{
    QVBoxLayout *l = addPage(u"tabDirectories"_s);
    auto *grid = new QGridLayout;
    txtDocuments = edit(u"txtDocuments"_s);
    spdDoc = folderButton(u"spdDoc"_s, u"Choose Directory"_s, this);
    txtUpload = edit(u"txtUpload"_s);
    spdPublished = folderButton(u"spdPublished"_s, u"Choose Directory"_s, this);
    grid->addWidget(labelFor(u"&Documents :"_s, txtDocuments), 0, 0);
    grid->addWidget(txtDocuments, 0, 1);
    grid->addWidget(spdDoc, 0, 2);
    grid->addWidget(labelFor(u"&Local Upload :"_s, txtUpload), 1, 0);
    grid->addWidget(txtUpload, 1, 1);
    grid->addWidget(spdPublished, 1, 2);
    l->addLayout(grid);
    auto *home = new QGroupBox(u" WebSite Home Page "_s);
    auto *hl = new QHBoxLayout(home);
    txtHomePage = edit(u"txtHomePage"_s);
    spdHomePage = folderButton(u"spdHomePage"_s, u"Choose HomePage"_s, this);
    hl->addWidget(labelFor(u"&Home Page : "_s, txtHomePage));
    hl->addWidget(txtHomePage, 1);
    hl->addWidget(spdHomePage);
    l->addWidget(home);
    auto *backup = new QGroupBox(u"WebSite Backups"_s);
    auto *bl = new QGridLayout(backup);
    // The box stands before the directory row without a caption, so it needs a name for screen
    // readers.
    chkBackup = check(u"chkBackup"_s, QString());
    chkBackup->setAccessibleName(u"Make WebSite Backups"_s);
    txtBackup = edit(u"txtBackup"_s);
    spdBackup = folderButton(u"spdBackup"_s, u"Choose Directory"_s, this);
    lblBackupDir = labelFor(u"Directory :"_s, txtBackup);
    chkBackupPrompt = check(u"chkBackupPrompt"_s, u"Prompt for confirmation before backing files up."_s);
    bl->addWidget(chkBackup, 0, 0);
    bl->addWidget(lblBackupDir, 0, 1);
    bl->addWidget(txtBackup, 0, 2);
    bl->addWidget(spdBackup, 0, 3);
    bl->addWidget(chkBackupPrompt, 1, 1, 1, 3);
    l->addWidget(backup);
    l->addStretch();
    connect(spdDoc, &QToolButton::clicked, this, [this] { chooseFolder(txtDocuments); });
    connect(spdPublished, &QToolButton::clicked, this, [this] { chooseFolder(txtUpload); });
    connect(spdBackup, &QToolButton::clicked, this, [this] { chooseFolder(txtBackup); });
    connect(spdHomePage, &QToolButton::clicked, this, [this] {
        const QString file = chooseFile(u"Choose HomePage"_s, txtHomePage->text());
        if (!file.isEmpty())
            txtHomePage->setText(file);
    });
    connect(chkBackup, &QCheckBox::toggled, this, &TfrmProject::UpdateBackup);
}

void TfrmProject::buildFileTypesPage()
{
    QVBoxLayout *l = addPage(u"tabFileTypes"_s);
    l->addWidget(note(u"These options set which files types within this WebSite Korvex should treat as HTML documents."_s));
    lstExtensions = new QListWidget;
    lstExtensions->setObjectName(u"lstExtensions"_s);
    lstExtensions->setAccessibleName(u"File Extensions"_s);
    l->addWidget(labelFor(u"Korvex will treat files with these extensions as HTML Documents."_s, lstExtensions, true));
    butAddExt = button(u"butAddExt"_s, u"&Add"_s);
    butRemoveExt = button(u"butRemoveExt"_s, u"&Remove"_s);
    l->addLayout(listWithButtons(lstExtensions, {butAddExt, butRemoveExt}));
    connect(butAddExt, &QPushButton::clicked, this, &TfrmProject::butAddExtClick);
    connect(butRemoveExt, &QPushButton::clicked, this, &TfrmProject::butRemoveExtClick);
}

void TfrmProject::buildWebServerPage()
{
    QVBoxLayout *l = addPage(u"tabWebServer"_s);
    auto *row = new QHBoxLayout;
    cmbServers = new QComboBox;
    cmbServers->setObjectName(u"cmbServers"_s);
    cmbServers->setAccessibleName(u"Internet Site"_s);
    butServers = button(u"butServers"_s, u"&Add Site"_s);
    row->addWidget(cmbServers, 1);
    row->addWidget(butServers);
    l->addLayout(row);
    auto *grid = new QGridLayout;
    txtWebServer = edit(u"txtWebServer"_s);
    txtWebDir = edit(u"txtWebDir"_s);
    txtUser = edit(u"txtUser"_s);
    txtPassword = edit(u"txtPassword"_s);
    txtPassword->setEchoMode(QLineEdit::Password);
    spinPort = new QSpinBox;
    spinPort->setObjectName(u"spinPort"_s);
    spinPort->setRange(1, 999999999);
    spinPort->setValue(21);
    spinTimeOut = new QSpinBox;
    spinTimeOut->setObjectName(u"spinTimeOut"_s);
    // A spin box pulls values into its range, so a stored time-out of 90 is shown as 60 and
    // written back as 60 on OK. The port is held to its own range in the same way.
    spinTimeOut->setRange(1, 60);
    spinTimeOut->setValue(10);
    spinTimeOut->setSuffix(u" Seconds"_s);
    const QList<QPair<QString, QWidget *>> rows{{u" &Web Server :"_s, txtWebServer}, {u"&Directory :"_s, txtWebDir},
                                                {u"&User Name :"_s, txtUser},         {u"&Password :"_s, txtPassword},
                                                {u"Port:"_s, spinPort},               {u"Timeout:"_s, spinTimeOut}};
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(labelFor(rows[i].first, rows[i].second), i, 0);
        grid->addWidget(rows[i].second, i, 1);
    }
    l->addLayout(grid);
    l->addStretch();
    // activated is sent for the user's choice and not for setCurrentIndex. FillSites and
    // LoadSettings can therefore select a site without cmbServersChange replacing the server
    // fields.
    connect(cmbServers, &QComboBox::activated, this, &TfrmProject::cmbServersChange);
    connect(butServers, &QPushButton::clicked, this, &TfrmProject::butServersClick);
}

void TfrmProject::buildUploadPage()
{
    QVBoxLayout *l = addPage(u"tabUpload"_s);
    auto *group = new QGroupBox(u"File Management"_s);
    group->setObjectName(u"rgUploadOptions"_s);
    auto *gl = new QVBoxLayout(group);
    const QStringList captions{u"Always o&verwrite existing files"_s, u"&Ask to overwrite existing files"_s,
                               u"Only upload files &newer than those on server"_s};
    // A button's place is the number stored for the upload option, from 0 to 2. Reordering the
    // captions would change the meaning of settings already saved.
    for (int i = 0; i < 3; ++i) {
        rgUpload[i] = new QRadioButton(captions[i]);
        gl->addWidget(rgUpload[i]);
    }
    rgUpload[0]->setChecked(true);
    l->addWidget(group);
    auto *location = new QGroupBox(u"Upload Location"_s);
    auto *ll = new QVBoxLayout(location);
    chkLocal = check(u"chkLocal"_s, u"Upload To Local &Directory"_s);
    ll->addWidget(chkLocal);
    l->addWidget(location);
    l->addStretch();
}

void TfrmProject::buildUploadTagsPage()
{
    QVBoxLayout *l = addPage(u"tabUploadTypes"_s);
    lvUploadTags = new QTreeWidget;
    lvUploadTags->setObjectName(u"lvUploadTags"_s);
    lvUploadTags->setAccessibleName(u"Upload Tags"_s);
    lvUploadTags->setHeaderLabels({u"Tag Name :"_s});
    lvUploadTags->header()->setAccessibleName(u"Tag Name"_s);
    lvUploadTags->setRootIsDecorated(false);
    txtUpAtt = edit(u"txtUpAtt"_s);
    butAddTag = button(u"butAddTag"_s, u"&Add"_s);
    butRemoveTag = button(u"butRemoveTag"_s, u"&Remove"_s);
    l->addLayout(listWithButtons(lvUploadTags, {butAddTag, butRemoveTag}));
    auto *attr = new QHBoxLayout;
    attr->addWidget(labelFor(u"Attribute :"_s, txtUpAtt));
    attr->addWidget(txtUpAtt, 1);
    l->addLayout(attr);
    connect(butAddTag, &QPushButton::clicked, this, &TfrmProject::butAddTagClick);
    connect(butRemoveTag, &QPushButton::clicked, this, &TfrmProject::butRemoveTagClick);
    // Selecting a tag brings its attribute into the field below. With no tag left the item is null
    // and the field is emptied.
    connect(lvUploadTags, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        m_filling = true;
        txtUpAtt->setText(item ? item->data(0, kAttributeRole).toString().toUpper() : QString());
        m_filling = false;
    });
    // textEdited is sent for typing but not for setText, so showing another tag's attribute does
    // not write to its row. The row keeps the text in capitals, whatever case is typed.
    connect(txtUpAtt, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (QTreeWidgetItem *item = lvUploadTags->currentItem())
            item->setData(0, kAttributeRole, text.toUpper());
    });
}

void TfrmProject::buildPublishingPage()
{
    QVBoxLayout *l = addPage(u"tabPublishing"_s);
    chkNoPublish = check(u"chkNoPublish"_s, u"&Don't Publish on Upload"_s);
    chkRemoveCR = check(u"chkRemoveCR"_s, u"Remove all carriage &returns"_s);
    chkConvertExt = check(u"chkConvertExt"_s, u"Convert e&xtended characters to HTML codes"_s);
    chkReplaceSlash = check(u"chkReplaceSlash"_s, u"Con&vert '\\' to '/' in file names"_s);
    for (QCheckBox *c : {chkNoPublish, chkRemoveCR, chkConvertExt, chkReplaceSlash})
        l->addWidget(c);
    // Makes one group of three choices and fills the caller's array, which must have room for
    // three. As with the upload options, a button's place is the number stored. The group is
    // returned so that UpdatePublishing can enable or disable its buttons together.
    auto radios = [l](const QString &name, const QString &caption, const QStringList &items, QRadioButton **buttons) {
        auto *g = new QGroupBox(caption);
        g->setObjectName(name);
        auto *gl = new QHBoxLayout(g);
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new QRadioButton(items[i]);
            gl->addWidget(buttons[i]);
        }
        buttons[0]->setChecked(true);
        l->addWidget(g);
        return g;
    };
    radTagCase = radios(u"radTagCase"_s, u"Tag Case"_s, {u"&Ignore"_s, u"&Upper Case"_s, u"&Lower Case"_s}, rbTagCase);
    radFileFormat = radios(u"radFileFormat"_s, u"File Format"_s, {u"&Win (CRLF)"_s, u"U&nix (LF)"_s, u"&Mac/Amiga (CR)"_s},
                           rbFileFormat);
    l->addStretch();
    chkNoPublish->setChecked(true);
    connect(chkNoPublish, &QCheckBox::toggled, this, &TfrmProject::UpdatePublishing);
}

void TfrmProject::buildReplacePage()
{
    QVBoxLayout *l = addPage(u"tabReplace"_s);
    lstReplace = new QListWidget;
    lstReplace->setObjectName(u"lstReplace"_s);
    lstReplace->setAccessibleName(u"Replace"_s);
    butAddReplace = button(u"butAddReplace"_s, u"&Add"_s);
    butDeleteReplace = button(u"butDeleteReplace"_s, u"&Delete"_s);
    auto *left = new QVBoxLayout;
    left->addWidget(labelFor(u"&Replace"_s, lstReplace));
    left->addLayout(listWithButtons(lstReplace, {butAddReplace, butDeleteReplace}), 1);
    l->addLayout(left, 1);
    memWith = new QPlainTextEdit;
    memWith->setObjectName(u"memWith"_s);
    l->addWidget(labelFor(u" &With"_s, memWith));
    l->addWidget(memWith, 1);
    chkReplaceFile = check(u"chkReplaceFile"_s, u"Replace with &File"_s);
    txtReplaceFile = edit(u"txtReplaceFile"_s);
    txtReplaceFile->setAccessibleName(u"Replacement File"_s);
    spdReplaceFile = folderButton(u"spdReplaceFile"_s, u"Choose Replacement File"_s, this);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(chkReplaceFile);
    fileRow->addWidget(txtReplaceFile, 1);
    fileRow->addWidget(spdReplaceFile);
    l->addLayout(fileRow);
    connect(butAddReplace, &QPushButton::clicked, this, &TfrmProject::butAddReplaceClick);
    connect(butDeleteReplace, &QPushButton::clicked, this, &TfrmProject::butDeleteReplaceClick);
    connect(lstReplace, &QListWidget::currentRowChanged, this, &TfrmProject::replaceSelected);
    // Edits go straight into the rule of the current row, so there is no separate step to apply
    // them. textChanged is also sent when code sets the text, which is why m_filling is tested;
    // the range test covers having no row selected.
    connect(memWith, &QPlainTextEdit::textChanged, this, [this] {
        const int row = lstReplace->currentRow();
        if (!m_filling && row >= 0 && row < m_replace.size())
            m_replace[row].ReplaceText = memWith->toPlainText();
    });
    connect(txtReplaceFile, &QLineEdit::textChanged, this, [this](const QString &text) {
        const int row = lstReplace->currentRow();
        if (!m_filling && row >= 0 && row < m_replace.size())
            m_replace[row].FileName = text;
    });
    // Using a file makes the text read-only but does not erase it: the rule keeps its ReplaceText,
    // which can be edited again once the box is cleared.
    connect(chkReplaceFile, &QCheckBox::toggled, this, [this](bool on) {
        const int row = lstReplace->currentRow();
        if (m_filling || row < 0 || row >= m_replace.size())
            return;
        m_replace[row].UseFile = on;
        txtReplaceFile->setEnabled(on);
        spdReplaceFile->setEnabled(on);
        memWith->setReadOnly(on);
    });
    connect(spdReplaceFile, &QToolButton::clicked, this, &TfrmProject::chooseReplacementFile);
}

// Stores nothing in the rule directly. m_filling is off here, so setting the two fields runs their
// textChanged handlers, and these write the file name and the text into m_replace.
void TfrmProject::chooseReplacementFile()
{
    const int row = lstReplace->currentRow();
    if (row < 0 || row >= m_replace.size())
        return;
    const QString file = chooseFile(u"Choose Replacement File"_s, txtReplaceFile->text());
    if (file.isEmpty())
        return;
    txtReplaceFile->setText(file);
    // The text as publishing reads it.
    QString text;
    // When the file cannot be read, the rule still gets its name and keeps the text it had.
    if (LoadFileToString(file, text))
        memWith->setPlainText(text);
    memWith->setReadOnly(true);
}

void TfrmProject::buildButtons(QVBoxLayout *outer)
{
    auto *buttons = new QHBoxLayout;
    btnHelp = button(u"btnHelp"_s, u"Help"_s);
    btnOK = button(u"btnOK"_s, u"&OK"_s);
    btnOK->setDefault(true);
    btnCancel = button(u"btnCancel"_s, u"&Cancel"_s);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmProject::btnHelpClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmProject::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmProject::reject);
}

TfrmProject::~TfrmProject() = default;

// ShowStatus is optional; without it the progress texts are dropped and saving goes on as usual.
void TfrmProject::Status(const QString &text)
{
    if (ShowStatus)
        ShowStatus(text);
}

// Rebuilds the list and selects the given name, or the first entry when the name is not there. The
// server fields are left alone, so a caller that wants the site's details must call
// cmbServersChange itself.
void TfrmProject::FillSites(const QString &select)
{
    cmbServers->clear();
    cmbServers->addItems(SiteBoxNames());
    const int at = cmbServers->findText(select);
    cmbServers->setCurrentIndex(at >= 0 ? at : 0);
}

// The tree passes a null item when nothing is current, and the page shown then stays.
void TfrmProject::pageSelected(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const int index = item->data(0, Qt::UserRole).toInt();
    if (index == 7 && chkNoPublish->isChecked() && item->parent()) {
        // AutoReplace while nothing is published: Publishing is chosen instead, in the tree too.
        QTreeWidgetItem *publishing = item->parent();
        pages->setCurrentIndex(6);
        // Making Publishing current comes back into this method through currentItemChanged, this
        // time with page 6, and so ends there. The second test is for a click that leaves
        // Publishing current but AutoReplace selected: without it the highlight would stay on the
        // refused page.
        if (tvProject->currentItem() != publishing || item->isSelected())
            tvProject->setCurrentItem(publishing);
        return;
    }
    pages->setCurrentIndex(index);
}

// Shows the page with this caption and ignores a caption that is not in the list.
void TfrmProject::ShowPage(const QString &caption)
{
    const int index = kPageCaptions.indexOf(caption);
    if (index < 0)
        return;
    for (QTreeWidgetItemIterator it(tvProject); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == index)
            tvProject->setCurrentItem(*it);
    // Needed when the item was already current, since no signal comes then. It asks for the
    // current item rather than the one found because AutoReplace may just have been exchanged for
    // Publishing.
    pageSelected(tvProject->currentItem());
}

void TfrmProject::ShowDirectoriesPage() { ShowPage(u"Directories / Backups"_s); }

// Fields are disabled, not cleared, so their choices come back when publishing is switched on
// again, and SaveSettings writes them in either state. The AutoReplace page is not in the list
// because pageSelected keeps the user off it.
void TfrmProject::UpdatePublishing()
{
    const bool on = !chkNoPublish->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{chkRemoveCR, radFileFormat, chkConvertExt, chkReplaceSlash, radTagCase})
        w->setEnabled(on);
}

void TfrmProject::UpdateBackup()
{
    const bool on = chkBackup->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{spdBackup, txtBackup, lblBackupDir, chkBackupPrompt})
        w->setEnabled(on);
}

// Brings the fields in line with the current row: the rule's values, or empty and disabled fields
// when no row is chosen. Callers also run it after changing m_replace, as the row number can stay
// the same while the rule behind it changes.
void TfrmProject::replaceSelected()
{
    const int row = lstReplace->currentRow();
    // Held until the last field is set. Otherwise the handlers of the text, the file name and the
    // check box would write half-filled fields back into the rule being shown.
    m_filling = true;
    if (row < 0 || row >= m_replace.size()) {
        butDeleteReplace->setEnabled(false);
        memWith->clear();
        memWith->setEnabled(false);
        chkReplaceFile->setChecked(false);
        chkReplaceFile->setEnabled(false);
        txtReplaceFile->clear();
        txtReplaceFile->setEnabled(false);
        spdReplaceFile->setEnabled(false);
    } else {
        const TReplaceDetails &r = m_replace[row];
        butDeleteReplace->setEnabled(true);
        chkReplaceFile->setEnabled(true);
        memWith->setEnabled(true);
        memWith->setPlainText(r.ReplaceText);
        txtReplaceFile->setText(r.FileName);
        chkReplaceFile->setChecked(r.UseFile);
        // The check box handler returns early while m_filling is set, so the states it would
        // normally set are set here.
        txtReplaceFile->setEnabled(r.UseFile);
        spdReplaceFile->setEnabled(r.UseFile);
        memWith->setReadOnly(r.UseFile);
        if (r.UseFile)
            txtReplaceFile->setFocus();
        else
            memWith->setFocus();
    }
    m_filling = false;
}

void TfrmProject::chooseFolder(QLineEdit *field)
{
    const QString folder = kv::BrowseForFolder(this, u"Choose Directory"_s, field->text());
    if (!folder.isEmpty())
        field->setText(folder);
}

// Returns an empty string when the user cancels, which the callers take as leaving their field
// alone. The dialog opens in the folder now typed in txtDocuments, even if that has not been saved
// yet.
QString TfrmProject::chooseFile(const QString &title, const QString &current)
{
    // The options may refer to an object held by own, so own has to live as long as options is in
    // use.
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    TOwnedWindow<TFileDialog> dialog(this);
    dialog->OpenFile = true;
    dialog->Title = title;
    dialog->Filter = kv::DocumentFileFilter();
    dialog->DefaultExt = options.DefaultDocExtension();
    dialog->Preview = options.DlgPreview();
    dialog->InitialDir = txtDocuments->text();
    dialog->Filename = current;
    dialog->WinOptions = ofHideReadOnly | ofPathMustExist | ofFileMustExist;
    dialog->CustomOptions = ptofHideReadOnly | ptofPathMustExist | ptofFileMustExist;
    if (!dialog->Execute())
        return QString();
    // The list of chosen files comes first, and the single name serves only when that list is
    // empty.
    return dialog->Files.isEmpty() ? dialog->Filename : dialog->Files.first();
}

// Changes only the label. The stored time is reset by SaveSettings, so Cancel still keeps the old
// value.
void TfrmProject::spdTimeClick()
{
    if (MessageDlg(u"Are you sure you want to reset the Work Timer to zero?"_s, mtConfirmation, mbYesNo) == mrYes)
        lblTime->setText(kZeroTime);
}

// Copies the chosen site's details into the fields, replacing what was typed there. The profile
// itself is not written, so later edits in the fields belong to this WebSite alone. Choosing no
// site empties the fields and puts back port 21 and 10 seconds.
void TfrmProject::cmbServersChange()
{
    const QString name = cmbServers->currentText();
    if (name == kNone || name.isEmpty()) {
        txtWebServer->clear();
        txtWebDir->clear();
        txtUser->clear();
        txtPassword->clear();
        spinPort->setValue(21);
        spinTimeOut->setValue(10);
        return;
    }
    const TSiteProfile profile = ReadSiteProfile(SiteProfileFile(name));
    txtWebServer->setText(profile.Server);
    txtWebDir->setText(profile.Directory);
    txtUser->setText(profile.Login);
    txtPassword->setText(profile.Password);
    spinPort->setValue(profile.Port);
    spinTimeOut->setValue(profile.TimeOut);
}

void TfrmProject::butServersClick()
{
    if (MessageDlg(u"You are about to add a new Internet Site using the Internet Site Wizard. When you have added a new "
                   u"Internet Site, you will return to the Project Properties."_s,
                   mtInformation, mbOKCancel) != mrOk)
        return;
    // This dialog steps aside while the wizard runs and comes back, still in its own modal run: with
    // the new site chosen, as if the user had chosen it (its server details in the fields, so that
    // the site named and the server used are one), or as it was when the wizard was cancelled.
    QString site;
    const bool here = kv::ui::RunSteppingAside(this, [this, &site] {
        TOwnedWindow<TfrmServerWizard> wizard(parentWidget());
        // A modal run handles events, and a parent destroyed meanwhile takes its child windows
        // with it, so the wizard is tested again before its SiteName is read.
        if (RunDialog(wizard.get()) == QDialog::Accepted && wizard)
            site = wizard->SiteName;
    });
    if (!here || site.isEmpty())
        return;
    FillSites(site);
    // FillSites falls back to the first entry when the new site is not listed; the test keeps that
    // entry's details out of the fields. The call is made by hand because selecting from code
    // sends no activated signal.
    if (cmbServers->currentText() == site)
        cmbServersChange();
}

void TfrmProject::butAddReplaceClick()
{
    const std::optional<QString> text = AskText(this, u"Add a New Field"_s, u"Please enter new Replace string : "_s);
    // An empty search text is refused here, and LoadSettings skips stored rules without one.
    if (!text || text->isEmpty())
        return;
    for (const TReplaceDetails &r : std::as_const(m_replace)) {
        // The comparison is exact, so strings that differ only in case, such as IMG and img, make
        // two rules.
        if (r.From == *text) {
            MessageDlg(u"There is already a Replace item for this string."_s, mtError, mbOK);
            return;
        }
    }
    TReplaceDetails r;
    r.From = *text;
    // The rule is added before its row, so that the row change sent by setCurrentRow finds it in
    // m_replace.
    m_replace.append(r);
    lstReplace->addItem(*text);
    lstReplace->setCurrentRow(lstReplace->count() - 1);
    replaceSelected();
}

void TfrmProject::butDeleteReplaceClick()
{
    const int row = lstReplace->currentRow();
    if (row < 0 || row >= m_replace.size())
        return;
    if (MessageDlg(u"Are you sure you want to remove this Replace Field?"_s, mtConfirmation, mbYesNo) != mrYes)
        return;
    m_filling = true;
    // The rule and its row must go together, since the row number is the only link between the
    // list and m_replace.
    m_replace.removeAt(row);
    delete lstReplace->takeItem(row);
    m_filling = false;
    // The rule that moved up is selected, or the new last one: of rows 0 to 2, deleting 0 selects
    // 0 and deleting 2 selects 1. An empty list gives -1. As the number can stay the same,
    // replaceSelected is called explicitly below.
    lstReplace->setCurrentRow(lstReplace->count() == 0 ? -1 : qMin(row, lstReplace->count() - 1));
    replaceSelected();
}

void TfrmProject::butAddExtClick()
{
    if (const std::optional<QString> ext = AskText(this, u"Add File Extension"_s, u"Enter new File Extension"_s))
        lstExtensions->addItem(*ext);
}

void TfrmProject::butRemoveExtClick()
{
    if (MessageDlg(u"Do you want to remove this File Extension?"_s, mtConfirmation, mbYesNo) != mrYes)
        return;
    // Deleting a list item also takes it out of its list.
    if (QListWidgetItem *item = lstExtensions->currentItem())
        delete item;
}

void TfrmProject::butAddTagClick()
{
    const std::optional<QString> tag = AskText(this, u"Add a Tag"_s, u"Please enter a new Tag : (e.g. IMG)"_s);
    if (!tag || tag->isEmpty())
        return;
    // A new tag is switched on and has no attribute yet. Making it current empties the attribute
    // field, so that the user can type one for it.
    auto *item = new QTreeWidgetItem(QStringList{tag->toUpper()});
    item->setCheckState(0, Qt::Checked);
    item->setData(0, kAttributeRole, QString());
    lvUploadTags->addTopLevelItem(item);
    lvUploadTags->setCurrentItem(item);
}

void TfrmProject::butRemoveTagClick()
{
    // Deleting the item removes it from the tree, and with nothing selected the pointer is null
    // and nothing happens.
    delete lvUploadTags->currentItem();
}

void TfrmProject::btnHelpClick()
{
    ShowHelpTopic(HelpStringForTopic(u"frmRC_WebSites_Edit_WebSites_Properties.htm"_s));
}

// Loads the settings when the dialog is shown without Execute. The flag keeps a later show, as
// after stepping aside for the wizard, from overwriting what the user has typed.
void TfrmProject::showEvent(QShowEvent *event)
{
    if (!m_loaded)
        LoadSettings();
    QDialog::showEvent(event);
}

void TfrmProject::LoadSettings()
{
    // Set before the checks, so that a load that fails from Execute is not tried again, with a
    // second message, when the dialog is shown.
    m_loaded = true;
    lblName->setText(WebSiteNodeText);
    TPTStgStorage *r = WebSiteStorage.get();
    if (!WebSiteNode || !QFileInfo::exists(WebSiteNode->Path) || !r) {
        ShowMessage(u"Project data file is corrupt."_s);
        return;
    }
    // Keeps the handlers from taking the loaded values for edits while m_replace and its list are
    // being rebuilt.
    m_filling = true;
    lblCreated->setText(ReadStgString(r, u"History"_s, u"Created"_s));
    lblLast->setText(ReadStgString(r, u"History"_s, u"Last Open"_s));
    lblTime->setText(timeText(ReadStgInteger(r, u"History"_s, u"Time Open"_s, 0)));

    // Kept for SaveSettings, which compares it with the field to see whether the folder changed
    // and puts it back when the change is refused.
    m_storedDocuments = ReadStgString(r, u"Directories"_s, u"Documents"_s);
    txtDocuments->setText(m_storedDocuments);
    txtUpload->setText(ReadStgString(r, u"Directories"_s, u"Upload"_s));
    txtHomePage->setText(ReadStgString(r, u"Directories"_s, u"HomePage"_s));
    txtBackup->setText(ReadStgString(r, u"Directories"_s, u"Backup"_s));
    chkBackup->setChecked(ReadStgByte(r, u"Directories"_s, u"MakeBackup"_s, 0) != 0);
    chkBackupPrompt->setChecked(ReadStgByte(r, u"Directories"_s, u"BackupPrompt"_s, 0) != 0);
    UpdateBackup();
    // Without a stored folder a default is proposed from the WebSite's name: one called Shop gets
    // a folder named Shop Backup. It becomes a stored setting once the dialog is saved.
    if (txtBackup->text().isEmpty())
        txtBackup->setText(ProgramFolder() + WebSiteNodeText + u" Backup"_s);

    txtWebServer->setText(ReadStgString(r, u"Internet"_s, u"Server"_s));
    txtWebDir->setText(ReadStgString(r, u"Internet"_s, u"Directory"_s));
    txtUser->setText(ReadStgString(r, u"Internet"_s, u"User"_s));
    // DEC here and ENC in SaveSettings belong together; changing one side alone would make stored
    // passwords unreadable.
    txtPassword->setText(ScramblePassword(ReadStgString(r, u"Internet"_s, u"Password"_s), u"DEC"_s));
    // The server fields above come from the WebSite's own storage, not from the site profile. A
    // stored name no longer in the list leaves the selection where it was and those fields
    // untouched.
    const int site = cmbServers->findText(ReadStgString(r, u"Internet"_s, u"Name"_s));
    if (site >= 0)
        cmbServers->setCurrentIndex(site);
    spinPort->setValue(ReadStgInteger(r, u"Internet"_s, u"Port"_s, 21));
    spinTimeOut->setValue(ReadStgInteger(r, u"Internet"_s, u"TimeOut"_s, 10));
    chkLocal->setChecked(ReadStgByte(r, u"Uploading"_s, u"UploadLocal"_s, 0) != 0);
    // The stored number is used as an array index, so it is forced into 0 to 2 first: 7 selects
    // the last button and -1 the first. The tag case and file format below are treated alike.
    rgUpload[qBound(0, ReadStgInteger(r, u"Internet"_s, u"Upload"_s, 0), 2)]->setChecked(true);

    // The default is 1, unlike the other boxes: a WebSite that has no such value is not published
    // on upload.
    chkNoPublish->setChecked(ReadStgByte(r, u"Publishing"_s, u"NoPublish"_s, 1) != 0);
    chkRemoveCR->setChecked(ReadStgByte(r, u"Publishing"_s, u"RemoveCR"_s, 0) != 0);
    chkConvertExt->setChecked(ReadStgByte(r, u"Publishing"_s, u"ExtChar"_s, 0) != 0);
    chkReplaceSlash->setChecked(ReadStgByte(r, u"Publishing"_s, u"ReplaceSlash"_s, 0) != 0);
    rbTagCase[qBound(0, ReadStgInteger(r, u"Publishing"_s, u"TagCase"_s, 0), 2)]->setChecked(true);
    rbFileFormat[qBound(0, ReadStgInteger(r, u"Publishing"_s, u"FileFormat"_s, 0), 2)]->setChecked(true);

    lstExtensions->clear();
    QStringList names;
    ListStgStreams(r, u"Extensions"_s, names);
    for (const QString &name : names) {
        const QString ext = ReadStgString(r, u"Extensions"_s, name);
        if (!ext.isEmpty())
            lstExtensions->addItem(ext);
    }

    m_replace.clear();
    lstReplace->clear();
    QStringList rules;
    ListStgStorages(r, u"Replace"_s, rules);
    for (const QString &rule : rules) {
        const QString path = u"Replace\\"_s + rule;
        TReplaceDetails d;
        d.From = ReadStgString(r, path, u"From"_s);
        // A rule without a search text is left out of both m_replace and the list, so that their
        // rows still match.
        if (d.From.isEmpty())
            continue;
        d.ReplaceText = ReadStgString(r, path, u"ReplaceText"_s);
        d.UseFile = ReadStgByte(r, path, u"UseFile"_s, 0) != 0;
        if (d.UseFile)
            d.FileName = ReadStgString(r, path, u"FileName"_s);
        m_replace.append(d);
        lstReplace->addItem(d.From);
    }

    lvUploadTags->clear();
    QStringList tags;
    ListStgStreams(r, u"UploadTags"_s, tags);
    for (const QString &tag : tags) {
        if (tag.isEmpty())
            continue;
        // A value holds the attribute and a flag separated by a comma. For "SRC,True" the text is
        // raised to "SRC,TRUE", the part before the comma gives SRC and the rest, lowered to
        // "true", ticks the row. Without a comma the whole value is the attribute and the row is
        // not ticked.
        const QString value = ReadStgString(r, u"UploadTags"_s, tag).toUpper();
        const qsizetype comma = value.indexOf(u',');
        const QString attribute = comma >= 0 ? value.left(comma) : value;
        const QString flag = comma >= 0 ? value.mid(comma + 1).toLower() : QString();
        auto *item = new QTreeWidgetItem(QStringList{tag});
        item->setData(0, kAttributeRole, attribute);
        item->setCheckState(0, flag == u"true"_s ? Qt::Checked : Qt::Unchecked);
        lvUploadTags->addTopLevelItem(item);
    }
    m_filling = false;
    // Taken from the filled fields and not from the storage, so that a port pulled into range by
    // its spin box does not look like a change made by the user.
    m_storedDestination = destination();
    UpdatePublishing();
    replaceSelected();
}

// Describes where uploads go as a list that can be compared. The first word keeps a local folder
// apart from a server, and only the fields of the active kind are included: while uploading
// locally, editing the port changes nothing here. The password and time-out are not part of it.
QStringList TfrmProject::destination() const
{
    if (chkLocal->isChecked())
        return {u"local"_s, txtUpload->text()};
    return {u"ftp"_s, txtUser->text(), txtWebServer->text(), QString::number(spinPort->value()), txtWebDir->text()};
}

// Returns false only when a changed documents folder is refused, either because others have the
// WebSite open or because the user says no; nothing has been written by then. Without a storage
// there is nothing to save and the result is true.
bool TfrmProject::SaveSettings()
{
    TPTStgStorage *r = WebSiteStorage.get();
    if (!r)
        return true;
    THourGlass hourGlass;
    // The destructor empties the status text on every way out, including the early returns and an
    // exception.
    struct ClearStatus {
        TfrmProject *self;
        ~ClearStatus() { self->Status(QString()); }
    } clearStatus{this};
    Status(u"Updating WebSite Options."_s);
    const bool documentsChanged = txtDocuments->text() != m_storedDocuments;
    // Before a load m_storedDestination is empty and any destination would seem changed, hence the
    // test of m_loaded.
    const bool destinationChanged = m_loaded && destination() != m_storedDestination;
    if (documentsChanged) {
        bool other = false;
        if (WebSiteNode) {
            // The check file lists the processes that have the WebSite open. An entry other than
            // this program's own PID means somebody else would have the folder changed under them.
            const TCheckFile check(TKorvexProject::CheckFileName(WebSiteNode->Path));
            for (const auto &[pid, state] : check.ReadSectionValues(u"Processes"_s))
                if (pid != PID)
                    other = true;
        }
        if (other) {
            MessageDlg(u"Sorry. This WebSite is currently in use by another user. You cannot change it's base directory at the moment."_s,
                       mtError, mbOK);
            // The old folder is put back, so a second OK can save the other settings. When the
            // user merely answers no below, the typed folder stays for correction.
            txtDocuments->setText(m_storedDocuments);
            return false;
        }
        if (MessageDlg(u"Changing the WebSite directory will remap the WebSite to the new Directory. Are you sure you want to do this?\r\n"
                       u"Warning: if this is a multi-user WebSite then this change may cause problems for other users."_s,
                       mtConfirmation, mbYesNo) != mrYes)
            return false;
    }
    // The time is written only for a reset; otherwise the stored count is left as it is, since the
    // label is no source for it.
    if (lblTime->text() == kZeroTime)
        UpdateStgInteger(r, u"History"_s, u"Time Open"_s, 0);

    Status(u"Updating WebSite Options.."_s);
    UpdateStgString(r, u"Directories"_s, u"Documents"_s, txtDocuments->text());
    UpdateStgString(r, u"Directories"_s, u"Upload"_s, txtUpload->text());
    UpdateStgString(r, u"Directories"_s, u"HomePage"_s, txtHomePage->text());
    UpdateStgString(r, u"Directories"_s, u"Backup"_s, txtBackup->text());
    UpdateStgByte(r, u"Directories"_s, u"MakeBackup"_s, chkBackup->isChecked() ? 1 : 0);
    UpdateStgByte(r, u"Directories"_s, u"BackupPrompt"_s, chkBackupPrompt->isChecked() ? 1 : 0);
    Status(u"Updating WebSite Options..."_s);
    UpdateStgString(r, u"Internet"_s, u"Server"_s, txtWebServer->text());
    UpdateStgString(r, u"Internet"_s, u"Directory"_s, txtWebDir->text());
    UpdateStgString(r, u"Internet"_s, u"User"_s, txtUser->text());
    UpdateStgString(r, u"Internet"_s, u"Password"_s, ScramblePassword(txtPassword->text(), u"ENC"_s));
    UpdateStgString(r, u"Internet"_s, u"Name"_s, cmbServers->currentText());
    UpdateStgInteger(r, u"Internet"_s, u"Port"_s, spinPort->value());
    UpdateStgInteger(r, u"Internet"_s, u"TimeOut"_s, spinTimeOut->value());
    UpdateStgByte(r, u"Uploading"_s, u"UploadLocal"_s, chkLocal->isChecked() ? 1 : 0);
    UpdateStgInteger(r, u"Internet"_s, u"Upload"_s, rgUpload[2]->isChecked() ? 2 : rgUpload[1]->isChecked() ? 1 : 0);
    Status(u"Updating WebSite Options...."_s);
    UpdateStgByte(r, u"Publishing"_s, u"NoPublish"_s, chkNoPublish->isChecked() ? 1 : 0);
    UpdateStgByte(r, u"Publishing"_s, u"RemoveCR"_s, chkRemoveCR->isChecked() ? 1 : 0);
    UpdateStgByte(r, u"Publishing"_s, u"ExtChar"_s, chkConvertExt->isChecked() ? 1 : 0);
    UpdateStgByte(r, u"Publishing"_s, u"ReplaceSlash"_s, chkReplaceSlash->isChecked() ? 1 : 0);
    UpdateStgInteger(r, u"Publishing"_s, u"TagCase"_s, rbTagCase[2]->isChecked() ? 2 : rbTagCase[1]->isChecked() ? 1 : 0);
    UpdateStgInteger(r, u"Publishing"_s, u"FileFormat"_s,
                     rbFileFormat[2]->isChecked() ? 2 : rbFileFormat[1]->isChecked() ? 1 : 0);
    Status(u"Updating WebSite Options."_s);

    // The old rules are removed as a whole because entries are numbered from 0: going from five
    // rules to three would otherwise leave 3 and 4 behind, to be loaded next time. Tags and
    // extensions below are cleared for the same reason.
    DeleteStgElement(r, u"Replace"_s);
    if (std::unique_ptr<TPTStgStorage> replace = OpenValueStorage(r, u"Replace"_s, true)) {
        for (int k = 0; k < m_replace.size(); ++k) {
            const TReplaceDetails &d = m_replace[k];
            const QString entry = QString::number(k);
            UpdateStgString(replace.get(), entry, u"From"_s, d.From);
            UpdateStgByte(replace.get(), entry, u"UseFile"_s, d.UseFile ? 1 : 0);
            // The file name is kept only for a rule that uses it, matching what LoadSettings
            // reads. The text is written in both cases.
            if (d.UseFile)
                UpdateStgString(replace.get(), entry, u"FileName"_s, d.FileName);
            UpdateStgString(replace.get(), entry, u"ReplaceText"_s, d.ReplaceText);
        }
        // The inner storage is committed before the outer one, so that its entries are part of
        // what r commits below.
        replace->Commit();
    }
    DeleteStgElement(r, u"UploadTags"_s);
    for (int i = 0; i < lvUploadTags->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lvUploadTags->topLevelItem(i);
        // Writes the form LoadSettings splits again, such as "SRC,True" for a ticked row.
        const QString value = item->data(0, kAttributeRole).toString().toUpper()
            + (item->checkState(0) == Qt::Checked ? u",True"_s : u",False"_s);
        UpdateStgString(r, u"UploadTags"_s, item->text(0).toUpper(), value);
    }
    DeleteStgElement(r, u"Extensions"_s);
    // The list position is the entry's name, and empty rows are passed over: html, an empty row
    // and php are stored as 0 and 2. The gap does no harm, because LoadSettings reads whatever
    // names it finds.
    for (int i = 0; i < lstExtensions->count(); ++i)
        if (!lstExtensions->item(i)->text().isEmpty())
            UpdateStgString(r, u"Extensions"_s, QString::number(i), lstExtensions->item(i)->text());
    r->Commit();
    // What was just saved becomes the new basis for comparison, so saving again does not ask about
    // the same change twice.
    m_storedDocuments = txtDocuments->text();
    m_storedDestination = destination();
    // The user chose the documents folder or the server here: the WebSite is agreed to as it is now.
    if ((documentsChanged || destinationChanged) && WebSiteNode) {
        tWWWServerType server;
        server.Server = txtWebServer->text();
        server.User = txtUser->text();
        server.Directory = txtWebDir->text();
        server.Port = spinPort->value();
        AgreeToWebSite(TWebSiteScope::Of(WebSiteNode->Path, txtDocuments->text(), server, chkLocal->isChecked(),
                                         txtUpload->text()));
    }
    // Comes last, so that the reopened WebSite finds the new folder already committed and agreed
    // to.
    if (documentsChanged && ReopenWebSite)
        ReopenWebSite();
    return true;
}

void TfrmProject::accept()
{
    try {
        // A refused folder change keeps the dialog open with the user's other edits.
        if (!SaveSettings())
            return;
    } catch (const Exception &e) {
        MessageDlg(e.Message(), mtError, mbOK);
    }
    QDialog::accept();
}

bool TfrmProject::Execute()
{
    // The fields are filled before the dialog runs, because a runner set with SetDialogRunner may
    // work on it without showing it, and showEvent would then not load them.
    if (!m_loaded)
        LoadSettings();
    return RunDialog(this) == QDialog::Accepted;
}

} // namespace kv::website
