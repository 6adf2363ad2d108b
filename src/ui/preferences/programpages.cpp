/*
 * Builds seven pages of the Preferences dialog and moves their values between the widgets and the
 * transfer object. A constructor makes the widgets and connects their signals, LoadFromPreferences
 * then fills them, and SaveToPreferences copies them back; a page saved without having been loaded
 * would put its initial widget state into the record. The pages share no widgets or fields with
 * one another. Two of them also touch the stores: the dictionaries page reads the stored lexicon
 * list to set its ticks, and a silent browser search writes the browser list at once, without
 * waiting for OK.
 */
#include "ui/preferences/programpages.h"

#include "core/strutils.h"
#include "core/appservices.h"
#include "core/desktopentries.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/registrystore.h"
#include "spelling/lexicons.h"
#include "ui/common/interfacehelpers.h"
#include "ui/common/ownedwindow.h"
#include "ui/preferences/pagekit.h"
#include "ui/preferences/pickerdialogs.h"
#include "ui/preferences/preferences.h"
#include "ui/preferences/preferencestore.h"
#include "ui/widgets/sortgrid.h"

#include <QButtonGroup>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRadioButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using namespace kv::preferences;

namespace {

// The picture of a browser: the icon its desktop entry names (from the icon theme), else the file's
// own; none when the program is missing.
QIcon BrowserIcon(const QString &path)
{
    // From the check below on, the file is known to exist, so its canonical path is not empty.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QIcon();
    // Links are resolved on both sides, so that a browser stored by the path of a link still finds
    // the entry that names its target.
    const QString canonical = info.canonicalFilePath();
    for (const kv::DesktopEntry &entry : kv::allDesktopEntries()) {
        if (entry.icon.isEmpty())
            continue;
        const QString program = kv::execProgramPath(entry);
        // The plain comparison comes first and saves a file lookup when the paths are equal. A
        // program that does not exist has an empty canonical path and can not match, since
        // canonical is not empty here.
        if (program.isEmpty() || (program != path && QFileInfo(program).canonicalFilePath() != canonical))
            continue;
        // An absolute path is loaded as a file, any other value is taken as the name of a theme
        // icon. When the theme has no such icon the result is null, and the next entry for the
        // same program gets its turn.
        const QIcon icon = QFileInfo(entry.icon).isAbsolute() ? QIcon(entry.icon) : QIcon::fromTheme(entry.icon);
        if (!icon.isNull())
            return icon;
    }
    return QFileIconProvider().icon(info);
}

// The hourglass is on the heap so that it can end before the picker is shown: it covers only the
// making of the window. As a local object it would last until the user had closed the dialog.
void RunDirectoryPicker(QWidget *parent, QLineEdit *edit)
{
    THourGlass *busy = new THourGlass;
    TOwnedWindow<TfrmDirList> picker(parent);
    delete busy;
    picker->ExecuteForEdit(edit);
}

// Adds one row of label, edit box and open button to the grid. The edit box is returned for the
// page to use, but its owner is the parent widget.
QLineEdit *FolderRow(QWidget *parent, QGridLayout *grid, int row, const QString &name, const QString &caption)
{
    auto *edit = Named(new QLineEdit(parent), name);
    auto *label = new QLabel(caption, parent);
    label->setBuddy(edit);
    // The button is named after the edit box, with the first three letters exchanged: txtDocuments
    // gives spdDocuments. A name passed in therefore needs a prefix of exactly three letters.
    QToolButton *open = MakeOpenButton(parent, u"spd"_s + name.mid(3));
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(open, row, 2);
    // With parent as the context object the connection ends together with it. The edit box is its
    // child, so the lambda does not outlive the widgets it captures.
    QObject::connect(open, &QToolButton::clicked, parent, [parent, edit] { RunDirectoryPicker(parent, edit); });
    return edit;
}

// The grids of both pair pages start with six rows, filled or not. PlacePair, DeleteCurrent and
// the servers page's LoadFromPreferences repeat this number and rely on it, so a change has to be
// made in all of them.
void SetUpPairGrid(TSortGrid *grid)
{
    grid->SetColCount(2);
    // No column or row is fixed: row 0 is data, and the pages count grid rows from 0.
    grid->SetFixedCols(0);
    grid->SetFixedRows(0);
    grid->SetRowCount(6);
    grid->SetColWidths(0, 166);
    grid->SetColWidths(1, 166);
    for (int row = 0; row < 6; ++row)
        grid->SetRowHeights(row, 22);
    // The pages save their rows in the order in which they stand, and a sort by clicking would
    // change that order.
    grid->SetClickSorting(false);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

} // namespace

// --- PEXOR -------------------------------------------------------------------------------------------

TfrmPrefPEXOR::TfrmPrefPEXOR(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefPEXOR"_s);
    QGroupBox *group = AddPageHead(u"PEXOR"_s, u"These options configure Korvex's internal HTML preview window."_s);
    auto *v = new QVBoxLayout(group);
    chkLowMem = AddCheck(group, v, u"chkLowMem"_s, u"PEXOR is &enabled"_s);
    cmbIE = Named(new QComboBox(group), u"cmbIE"_s);
    // The order is a contract with the load and save methods: index 1 stands for the browser
    // control and index 0 for the built-in viewer.
    cmbIE->addItems({u"Korvex Viewer"_s, BrowserControlName()});
    Row(v, {new QLabel(u"Use"_s, group), cmbIE, new QLabel(u"as PEXOR"_s, group)});
    auto *note = new QLabel(u"Please Note: Certain system configurations experience instability when "_s + BrowserControlName()
                                + u" is embedded within another application such as Korvex."_s,
                            group);
    note->setWordWrap(true);
    v->addWidget(note);
    grpPexor = Named(new QGroupBox(u"Changes to the above options will not take effect until Korvex is restarted"_s, group),
                     u"grpPexor"_s);
    auto *g = new QVBoxLayout(grpPexor);
    chkPexor = AddCheck(grpPexor, g, u"chkPexor"_s, u"PEXOR &Activated on Startup"_s);
    chkPexorRuler = AddCheck(grpPexor, g, u"chkPexorRuler"_s, u"Display &Ruler by default"_s);
    chkInsert = AddCheck(grpPexor, g, u"chkInsert"_s, u"Refresh PEXOR after inserting &tags"_s);
    chkPexorSave = AddCheck(grpPexor, g, u"chkPexorSave"_s, u"Refresh PEXOR when &saving document"_s);
    chkPexorRefresh = Named(new QCheckBox(u"Refresh PEXOR a&fter"_s, grpPexor), u"chkPexorRefresh"_s);
    // With 3 and 60 as its limits the box clamps what is set: a stored interval of 90 shows as 60
    // and one of 1 as 3, and saving puts the clamped number into the record.
    numPexorRefresh = MakeSpin(grpPexor, u"numPexorRefresh"_s, 3, 60);
    Row(g, {chkPexorRefresh, numPexorRefresh, new QLabel(u"seconds (maximum 60)"_s, grpPexor)});
    chkSize = Named(new QCheckBox(u"&Disable automatic PEXOR refresh for documents over "_s, grpPexor), u"chkSize"_s);
    spinSize = MakeSpin(grpPexor, u"spinSize"_s, 1, 1000000);
    lblKB = Named(new QLabel(u"KB"_s, grpPexor), u"lblKB"_s);
    Row(g, {chkSize, spinSize, lblKB});
    v->addWidget(grpPexor);
    v->addStretch(1);
    // clicked is sent for a user's click but not for setChecked, so LoadFromPreferences has to
    // call EnableControls itself once the boxes are set.
    connect(chkLowMem, &QCheckBox::clicked, this, &TfrmPrefPEXOR::EnableControls);
    connect(chkPexorRefresh, &QCheckBox::clicked, numPexorRefresh, &QWidget::setEnabled);
    connect(chkSize, &QCheckBox::clicked, this, [this](bool on) {
        spinSize->setEnabled(on);
        lblKB->setEnabled(on);
    });
}

// Works in two steps, since EnableChildControls gets one state for the whole group. With PEXOR on
// and chkSize unticked, the first step enables spinSize and the second disables it again. With
// PEXOR off the first step is enough. The ticks themselves are not changed.
void TfrmPrefPEXOR::EnableControls()
{
    const bool on = chkLowMem->isChecked();
    EnableChildControls(grpPexor, on);
    if (on) {
        numPexorRefresh->setEnabled(chkPexorRefresh->isChecked());
        spinSize->setEnabled(chkSize->isChecked());
        lblKB->setEnabled(chkSize->isChecked());
    }
}

void TfrmPrefPEXOR::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefPexor &r = prefs.Pexor;
    // The box shows the opposite of the field: LowMemDoc true means that PEXOR is not enabled.
    // SaveToPreferences turns the value round again.
    chkLowMem->setChecked(!r.LowMemDoc);
    // Without the browser control the choice is greyed out and the first entry is shown, whatever
    // UseIE holds.
    const bool browserControl = GetIEVersion() > 0;
    cmbIE->setEnabled(browserControl);
    cmbIE->setCurrentIndex(browserControl && r.UseIE ? 1 : 0);
    chkPexor->setChecked(r.ShowPexor);
    chkPexorRuler->setChecked(r.PexorRuler);
    chkInsert->setChecked(r.TagRefresh);
    chkPexorSave->setChecked(r.SaveRefresh);
    chkPexorRefresh->setChecked(r.Enabled);
    numPexorRefresh->setValue(r.Interval);
    chkSize->setChecked(r.DisableSize);
    spinSize->setValue(r.FileSizeLimit);
    // Comes last because it reads the check states set above.
    EnableControls();
}

void TfrmPrefPEXOR::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefPexor &r = prefs.Pexor;
    r.LowMemDoc = !chkLowMem->isChecked();
    r.UseIE = cmbIE->currentIndex() == 1;
    r.ShowPexor = chkPexor->isChecked();
    r.PexorRuler = chkPexorRuler->isChecked();
    r.TagRefresh = chkInsert->isChecked();
    r.SaveRefresh = chkPexorSave->isChecked();
    r.Enabled = chkPexorRefresh->isChecked();
    // The number is saved even while its box is disabled, so that it is still there when the
    // option is switched on again.
    r.Interval = numPexorRefresh->value();
    r.DisableSize = chkSize->isChecked();
    r.FileSizeLimit = spinSize->value();
}

// --- Directories -------------------------------------------------------------------------------------

TfrmPrefDirectories::TfrmPrefDirectories(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefDirectories"_s);
    setWindowTitle(u"Directories"_s);
    QGroupBox *group = AddPageHead(u"Directories"_s, u"These options configure the directories Korvex defaults to when "
                                                     u"performing file related operations."_s);
    auto *v = new QVBoxLayout(group);
    auto *grid = new QGridLayout;
    txtDocuments = FolderRow(group, grid, 0, u"txtDocuments"_s, u"&Documents :"_s);
    txtTemplates = FolderRow(group, grid, 1, u"txtTemplates"_s, u"&Templates :"_s);
    txtGraphics = FolderRow(group, grid, 2, u"txtGraphics"_s, u"&Graphic Images :"_s);
    txtPublished = FolderRow(group, grid, 3, u"txtPublished"_s, u"&Published Files :"_s);
    txtBackupDir = FolderRow(group, grid, 4, u"txtBackupDir"_s, u"&Backup Directory :"_s);
    chkBackCurrent = Named(new QCheckBox(u"Same Directory as Document"_s, group), u"chkBackCurrent"_s);
    grid->addWidget(chkBackCurrent, 5, 1);
    v->addLayout(grid);
    v->addStretch(1);
    connect(chkBackCurrent, &QCheckBox::toggled, this, [this](bool on) { txtBackupDir->setEnabled(!on); });
}

void TfrmPrefDirectories::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefDirectories &r = prefs.Directories;
    txtDocuments->setText(r.DocumentDirectory);
    txtTemplates->setText(r.TemplateDirectory);
    txtGraphics->setText(r.GraphicsDirectory);
    txtPublished->setText(r.PublishDirectory);
    // The Backup Directory box shows the AutoSaveDirectory field, and SaveToPreferences stores it
    // there again.
    txtBackupDir->setText(r.AutoSaveDirectory);
    chkBackCurrent->setChecked(r.BackupToCurrentDir);
    // Set directly as well, because toggled is sent only when the state changes: a box that
    // already has the loaded state sends nothing.
    txtBackupDir->setEnabled(!r.BackupToCurrentDir);
}

void TfrmPrefDirectories::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefDirectories &r = prefs.Directories;
    r.DocumentDirectory = txtDocuments->text();
    r.TemplateDirectory = txtTemplates->text();
    r.GraphicsDirectory = txtGraphics->text();
    r.PublishDirectory = txtPublished->text();
    // Taken even when the edit box is disabled, so that the folder is still known when the check
    // box is cleared later.
    r.AutoSaveDirectory = txtBackupDir->text();
    r.BackupToCurrentDir = chkBackCurrent->isChecked();
}

// --- Browsers ----------------------------------------------------------------------------------------

TfrmPrefBrowsers::TfrmPrefBrowsers(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefBrowsers"_s);
    QGroupBox *group = AddPageHead(u"Browsers"_s, u"Select the browsers to choose from when externally previewing a "
                                                  u"document with Korvex. If you only choose one it will be used "
                                                  u"automatically."_s);
    auto *v = new QVBoxLayout(group);
    butSearch = Named(new QToolButton(group), u"butSearch"_s);
    // Tries two icon names of the theme. When neither exists the button gets a text, as it would
    // otherwise be blank.
    butSearch->setIcon(QIcon::fromTheme(u"system-search"_s, QIcon::fromTheme(u"edit-find"_s)));
    if (butSearch->icon().isNull())
        butSearch->setText(u"Search"_s);
    auto *searchText = new QLabel(u"Korvex can search your computer for any browsers you have installed and automatically "
                                  u"insert them for you."_s,
                                  group);
    searchText->setWordWrap(true);
    auto *searchRow = Row(v, {butSearch, searchText}, false);
    searchRow->setStretch(1, 1);
    lvBrowsers = Named(new QTreeWidget(group), u"lvBrowsers"_s);
    lvBrowsers->setAccessibleName(u"Browsers"_s);
    lvBrowsers->header()->setAccessibleName(u"Browser columns"_s);
    lvBrowsers->setColumnCount(2);
    lvBrowsers->setHeaderLabels({u"Web Browser"_s, u"Location"_s});
    // The hidden column carries the program path. EditBrowser and SaveToPreferences read it with
    // text(1), so it must stay although it is not seen.
    lvBrowsers->setColumnHidden(1, true);
    lvBrowsers->setColumnWidth(0, 274);
    lvBrowsers->setRootIsDecorated(false);
    // Editing in place is off, so that the user changes a caption or path through the dialog in
    // EditBrowser.
    lvBrowsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvBrowsers->header()->setSectionsClickable(false);
    auto *h = new QHBoxLayout;
    h->addWidget(lvBrowsers, 1);
    auto *side = new QVBoxLayout;
    butAdd = MakeButton(group, u"butAdd"_s, u"&Add"_s);
    butEdit = MakeButton(group, u"butEdit"_s, u"&Edit"_s);
    butDelete = MakeButton(group, u"butDelete"_s, u"&Remove"_s);
    side->addWidget(butAdd);
    side->addWidget(butEdit);
    side->addWidget(butDelete);
    side->addStretch(1);
    h->addLayout(side);
    v->addLayout(h, 1);
    connect(butAdd, &QPushButton::clicked, this, [this] { EditBrowser(true); });
    connect(butEdit, &QPushButton::clicked, this, [this] { EditBrowser(false); });
    // Deleting a QTreeWidgetItem takes it out of its tree. Without a current item this deletes a
    // null pointer, which does nothing.
    connect(butDelete, &QPushButton::clicked, this, [this] { delete lvBrowsers->currentItem(); });
    connect(butSearch, &QToolButton::clicked, this, [this] { FindInstalledBrowsers(false); });
}

// Naming the tree as parent appends the item as the last row and makes the tree its owner, so the
// returned pointer must not be deleted by a caller that wants to keep the row.
QTreeWidgetItem *TfrmPrefBrowsers::AddBrowser(const QString &caption, const QString &path)
{
    auto *item = new QTreeWidgetItem(lvBrowsers, {caption, path});
    item->setIcon(0, BrowserIcon(path));
    item->setToolTip(0, path);
    return item;
}

// Rows follow the order of the record. When Paths is shorter than Names, value(i) gives an empty
// path, and BrowserIcon then gives no icon.
void TfrmPrefBrowsers::LoadFromPreferences(TKVPreferences &prefs)
{
    lvBrowsers->clear();
    for (qsizetype i = 0; i < prefs.Browsers.Names.size(); ++i)
        AddBrowser(prefs.Browsers.Names[i], prefs.Browsers.Paths.value(i));
}

// Both lists are rebuilt in one pass over the rows, so that they stay parallel as SaveBrowsers
// needs them.
void TfrmPrefBrowsers::SaveToPreferences(TKVPreferences &prefs)
{
    prefs.Browsers.Names.clear();
    prefs.Browsers.Paths.clear();
    for (int i = 0; i < lvBrowsers->topLevelItemCount(); ++i) {
        prefs.Browsers.Names << lvBrowsers->topLevelItem(i)->text(0);
        prefs.Browsers.Paths << lvBrowsers->topLevelItem(i)->text(1);
    }
}

// Serves two buttons. For adding, item may be null and is not used; for editing, the guard makes
// sure that there is a row before its texts are read.
void TfrmPrefBrowsers::EditBrowser(bool add)
{
    QTreeWidgetItem *item = lvBrowsers->currentItem();
    if (!add && !item)
        return;
    THourGlass *busy = new THourGlass;
    // Made under the hourglass, which is deleted before Run so that it does not stay while the
    // user works in the dialog.
    TOwnedWindow<TfrmFindBrowser> dialog(this);
    delete busy;
    if (!add) {
        dialog->SetDescription(item->text(0));
        dialog->SetLocation(item->text(1));
    }
    // Cancelling leaves the list as it was, since nothing is written to it before this point.
    if (dialog->Run() != QDialog::Accepted)
        return;
    if (add) {
        AddBrowser(dialog->Description(), dialog->Location());
        return;
    }
    item->setText(1, dialog->Location());
    item->setText(0, dialog->Description());
    // The icon depends on the path, so it is looked up again for the new location.
    item->setIcon(0, BrowserIcon(dialog->Location()));
}

// Searches for browsers and appends what it finds. The result is the number found, not the number
// of rows in the list. With silent it asks and reports nothing and stores the list at once;
// otherwise only the page changes, and the list reaches the record through SaveToPreferences.
int TfrmPrefBrowsers::FindInstalledBrowsers(bool silent)
{
    const THourGlass busy;
    // Asked only when there is something to clear. On No the old rows stay and the browsers found
    // are added below them.
    if (!silent && lvBrowsers->topLevelItemCount() > 0
        && MessageDlg(u"Clear current Browser list?"_s, mtConfirmation, mbYesNo) == mrYes)
        lvBrowsers->clear();
    QStringList found;
    const bool any = FindWebBrowsers(found);
    // The search has ended: the status panel stops saying it is searching.
    ShowStatusText(QString());
    if (!any) {
        if (!silent)
            MessageDlg(u"Sorry. Korvex could not find any Web Browsers installed on your system."_s, mtInformation, mbOK);
        return 0;
    }
    // A line has the form "caption|path". The second call names no end and so takes the rest of
    // the line: "Name|/opt/a|b" gives the caption "Name" and the path "/opt/a|b".
    for (const QString &line : std::as_const(found))
        AddBrowser(line.section(u'|', 0, 0), line.section(u'|', 1));
    if (silent) {
        // A fresh transfer object is enough, because SaveBrowsers uses just its Browsers record,
        // which SaveToPreferences fills from the list.
        TKVPreferences prefs;
        SaveToPreferences(prefs);
        // Lives to the end of the block, so that the delete and the rewriting of the key in
        // SaveBrowsers fall within one transaction.
        const kv::RegistryStore::Transaction transaction(Options().Reg().Store());
        SaveBrowsers(prefs);
    } else {
        MessageDlg(CountText(found.size(), u"Korvex has found and installed %1 Web Browser on your system"_s,
                             u"Korvex has found and installed %1 Web Browsers on your system"_s),
                   mtInformation, mbOK);
    }
    return int(found.size());
}

// --- Dictionaries ------------------------------------------------------------------------------------

TfrmPrefDictionaries::TfrmPrefDictionaries(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefDictionaries"_s);
    QGroupBox *group = AddPageHead(u"Dictionaries"_s, u"Here you can set which Dictionaries you want the Spell Checker to "
                                                      u"use. Any changes you make will take effect next time Korvex loads."_s);
    auto *v = new QVBoxLayout(group);
    chkDictionary = Named(new QListWidget(group), u"chkDictionary"_s);
    chkDictionary->setAccessibleName(u"Dictionaries"_s);
    v->addWidget(chkDictionary, 1);
}

// Shows one row per language. The record names the lexicons that are installed, not the ones in
// use, so the ticks are taken from the stored lexicon list.
void TfrmPrefDictionaries::LoadFromPreferences(TKVPreferences &prefs)
{
    chkDictionary->clear();
    const QString stored = kv::spell::ReadLexiconList();
    QStringList listed;
    for (const QString &entry : std::as_const(prefs.Dictionaries.Lexicons)) {
        const kv::spell::TLexiconLanguage *language = kv::spell::LanguageByLexicon(entry);
        if (!language || listed.contains(language->Name))
            continue; // a lexicon of no language, or a language listed already
        listed << language->Name;
        auto *item = new QListWidgetItem(language->Name, chkDictionary);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so the state is set for
        // unticked languages too.
        item->setCheckState(stored.contains(entry) ? Qt::Checked : Qt::Unchecked);
    }
    // SaveToPreferences goes through the rows from the top, so the names reach the record in this
    // sorted order.
    chkDictionary->sortItems();
}

// A ticked language goes into the record by the text of its row, the language name, because
// SaveDictionaries finds its languages with LanguageByName.
void TfrmPrefDictionaries::SaveToPreferences(TKVPreferences &prefs)
{
    for (int i = 0; i < chkDictionary->count(); ++i)
        if (chkDictionary->item(i)->checkState() == Qt::Checked)
            prefs.Dictionaries.Lexicons << chkDictionary->item(i)->text();
}

// --- Publishing --------------------------------------------------------------------------------------

TfrmPrefPublishing::TfrmPrefPublishing(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefPublishing"_s);
    QGroupBox *group = AddPageHead(u"Publishing"_s, u"These options set how Korvex will alter your documents when you choose "
                                                    u"the general publish option."_s);
    auto *v = new QVBoxLayout(group);
    chkPubDir = AddCheck(group, v, u"chkPubDir"_s, u"Publish to &Directory"_s);
    chkReplaceSlash = AddCheck(group, v, u"chkReplaceSlash"_s, u"Replace '\\' with '/' in &file names"_s);
    chkConvertExt = AddCheck(group, v, u"chkConvertExt"_s, u"Convert e&xtended characters to HTML codes"_s);
    chkRemoveCR = AddCheck(group, v, u"chkRemoveCR"_s, u"&Remove all &carriage returns"_s);
    // Makes a titled box of radio buttons and returns it with its button group. The id of a button
    // is its place in items, and that id is the number the record holds. Buttons are named after
    // the group and the id, such as radTagCase0.
    auto radios = [&](const QString &name, const QString &caption, const QStringList &items) {
        auto *box = Named(new QGroupBox(caption, group), name);
        auto *bl = new QVBoxLayout(box);
        auto *buttons = new QButtonGroup(box);
        buttons->setObjectName(name);
        for (int i = 0; i < items.size(); ++i) {
            auto *radio = Named(new QRadioButton(items[i], box), name + QString::number(i));
            buttons->addButton(radio, i);
            bl->addWidget(radio);
        }
        return std::pair{box, buttons};
    };
    // The order of the captions fixes the meaning of the stored numbers: for the tag case 0 is
    // ignore, 1 upper and 2 lower. Another order would change what existing settings mean, so a
    // new choice belongs at the end.
    auto [tagBox, tagButtons] = radios(u"radTagCase"_s, u"Tag Case"_s, {u"&Ignore"_s, u"U&pper Case"_s, u"&Lower Case"_s});
    auto [formatBox, formatButtons] =
        radios(u"radFileFormat"_s, u"File Format"_s, {u"&Win (CRLF)"_s, u"&Unix (LF)"_s, u"&Mac/Amiga (CR)"_s});
    radTagCase = tagButtons;
    radFileFormat = formatButtons;
    auto *row = new QHBoxLayout;
    row->addWidget(tagBox);
    row->addWidget(formatBox);
    v->addLayout(row);
    v->addStretch(1);
}

void TfrmPrefPublishing::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefPublishing &r = prefs.Publishing;
    chkPubDir->setChecked(r.PublishToDir);
    chkReplaceSlash->setChecked(r.PublishSlash);
    chkConvertExt->setChecked(r.PublishExtChar);
    chkRemoveCR->setChecked(r.PublishCR);
    // Treats both groups alike. An index that has a button checks it, and the exclusive group
    // clears the one checked before.
    for (auto [buttons, index] : {std::pair{radTagCase, r.PublishTagCase}, std::pair{radFileFormat, r.PublishFileFormat}}) {
        if (QAbstractButton *b = buttons->button(index))
            b->setChecked(true);
        else if (QAbstractButton *checked = buttons->checkedButton()) {
            // The index has no button, for example 3 in a group with the ids 0 to 2, so none may
            // stay checked. An exclusive group does not let its checked button be cleared, hence
            // the short switch to non-exclusive.
            buttons->setExclusive(false);
            checked->setChecked(false);
            buttons->setExclusive(true);
        }
    }
}

void TfrmPrefPublishing::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefPublishing &r = prefs.Publishing;
    r.PublishToDir = chkPubDir->isChecked();
    r.PublishSlash = chkReplaceSlash->isChecked();
    r.PublishExtChar = chkConvertExt->isChecked();
    r.PublishCR = chkRemoveCR->isChecked();
    // checkedId is -1 when no button of the group is checked.
    r.PublishTagCase = radTagCase->checkedId();
    r.PublishFileFormat = radFileFormat->checkedId();
}

// --- AutoReplace -------------------------------------------------------------------------------------

TfrmPrefAutoReplace::TfrmPrefAutoReplace(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefAutoReplace"_s);
    QGroupBox *group = AddPageHead(
        u"Publishing - AutoReplace"_s,
        u"Enter text to be replaced when documents are published. This option is useful for exchanging local file "
        u"references for remote references. You can then view files locally with correct links, and upload to your "
        u"server with correct links."_s);
    auto *v = new QVBoxLayout(group);
    auto *form = new QGridLayout;
    txtReplace = Named(new QLineEdit(group), u"txtReplace"_s);
    txtWith = Named(new QLineEdit(group), u"txtWith"_s);
    auto *replaceLabel = new QLabel(u"&Replace:"_s, group);
    replaceLabel->setBuddy(txtReplace);
    auto *withLabel = new QLabel(u" &With:"_s, group);
    withLabel->setBuddy(txtWith);
    form->addWidget(replaceLabel, 0, 0);
    form->addWidget(withLabel, 0, 1);
    form->addWidget(txtReplace, 1, 0);
    form->addWidget(txtWith, 1, 1);
    v->addLayout(form);
    stgPublish = Named(new TSortGrid(group), u"stgPublish"_s);
    SetUpPairGrid(stgPublish);
    v->addWidget(stgPublish, 1);
    butPubAdd = MakeButton(group, u"butPubAdd"_s, u"&Add"_s);
    butPubDel = MakeButton(group, u"butPubDel"_s, u"Re&move"_s);
    // Both edit boxes are empty at first and no pair is chosen, so there is nothing to add or
    // remove yet.
    butPubAdd->setEnabled(false);
    butPubDel->setEnabled(false);
    Row(v, {butPubAdd, butPubDel});
    // Follows the current cell, whether it moves by mouse or by keyboard. The index is invalid
    // when there is no current cell any more.
    connect(stgPublish->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    ShowCell(stgPublish->GridRowOf(current));
            });
    connect(txtReplace, &QLineEdit::textChanged, this, &TfrmPrefAutoReplace::ReplaceChanged);
    connect(txtWith, &QLineEdit::textChanged, this,
            [this] { butPubAdd->setEnabled(!txtReplace->text().isEmpty() && !txtWith->text().isEmpty()); });
    connect(butPubAdd, &QPushButton::clicked, this, &TfrmPrefAutoReplace::AddOrReplace);
    connect(butPubDel, &QPushButton::clicked, this, &TfrmPrefAutoReplace::DeleteCurrent);
}

// Finds the first row whose left cell equals the text, ignoring case, and returns -1 when there is
// none. An empty text never matches; it would otherwise hit the first blank filler row.
int TfrmPrefAutoReplace::RowOfReplace(const QString &text) const
{
    for (int row = 0; row < stgPublish->RowCount(); ++row)
        if (!text.isEmpty() && stgPublish->Cells(0, row).compare(text, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

// Uses the first blank row while the grid has its six rows, and appends a row otherwise. With two
// pairs present the next one goes to row 2; with six the grid grows and the pair goes to row 6.
void TfrmPrefAutoReplace::PlacePair(const QString &replace, const QString &with)
{
    int target = -1;
    if (stgPublish->RowCount() == 6)
        for (int row = 0; row < 6 && target < 0; ++row)
            if (stgPublish->Cells(0, row).isEmpty())
                target = row;
    if (target < 0) {
        stgPublish->InsertRow(stgPublish->RowCount());
        stgPublish->SetRowHeights(stgPublish->RowCount() - 1, 22);
        target = stgPublish->RowCount() - 1;
    }
    stgPublish->SetCells(0, target, replace);
    stgPublish->SetCells(1, target, with);
}

// Copies a row into the two edit boxes. A blank row empties them, and the Add button is then
// disabled through the textChanged handlers.
void TfrmPrefAutoReplace::ShowCell(int row)
{
    if (row < 0 || row >= stgPublish->RowCount())
        return;
    const QString first = stgPublish->Cells(0, row);
    txtReplace->setText(first);
    txtWith->setText(stgPublish->Cells(1, row));
    if (!first.isEmpty()) {
        // Set here because ReplaceChanged sets the caption only when both boxes are filled, and
        // the right side of a pair may be empty.
        butPubAdd->setText(u"&Replace"_s);
        butPubDel->setEnabled(true);
    }
    txtReplace->setFocus();
}

// The caption comes from the same search that AddOrReplace uses: with Foo in the grid, typing foo
// while the other box is filled shows Replace.
void TfrmPrefAutoReplace::ReplaceChanged()
{
    const bool both = !txtReplace->text().isEmpty() && !txtWith->text().isEmpty();
    butPubAdd->setEnabled(both);
    if (both)
        butPubAdd->setText(RowOfReplace(txtReplace->text()) >= 0 ? u"&Replace"_s : u"&Add"_s);
}

void TfrmPrefAutoReplace::AddOrReplace()
{
    const int row = RowOfReplace(txtReplace->text());
    if (row >= 0) {
        // The left cell is written as well, because the search ignores case: entering foo for a
        // stored Foo changes the spelling to foo.
        stgPublish->SetCells(0, row, txtReplace->text());
        stgPublish->SetCells(1, row, txtWith->text());
    } else
        PlacePair(txtReplace->text(), txtWith->text());
}

// Removes the current row and fills the grid up to six rows again: six become five and then six,
// eight become seven and stay so. PlacePair depends on that minimum, because it looks for blank
// rows only in a grid of exactly six.
void TfrmPrefAutoReplace::DeleteCurrent()
{
    const int row = stgPublish->Row();
    if (row >= 0 && row < stgPublish->RowCount())
        stgPublish->DeleteRow(row);
    while (stgPublish->RowCount() < 6) {
        stgPublish->InsertRow(stgPublish->RowCount());
        stgPublish->SetRowHeights(stgPublish->RowCount() - 1, 22);
    }
    stgPublish->FocusCell(0, 0);
}

void TfrmPrefAutoReplace::LoadFromPreferences(TKVPreferences &prefs)
{
    // Pairs are added to what the grid holds, so this expects a newly made page. The first "="
    // divides a line: "a=b=c" becomes "a" and "b=c", and a line without one gets an empty right
    // cell.
    for (const QString &line : std::as_const(prefs.AutoReplace.Replacements)) {
        const qsizetype eq = line.indexOf(u'=');
        PlacePair(eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1));
    }
    stgPublish->FocusCell(0, 0);
    // Called directly, because currentChanged is not sent when the first cell is the current one
    // already.
    ShowCell(0);
}

void TfrmPrefAutoReplace::SaveToPreferences(TKVPreferences &prefs)
{
    prefs.AutoReplace.Replacements.clear();
    // Rows with an empty left cell are fillers of the grid and stay out of the record.
    for (int row = 0; row < stgPublish->RowCount(); ++row)
        if (!stgPublish->Cells(0, row).isEmpty())
            prefs.AutoReplace.Replacements << stgPublish->Cells(0, row) + u'=' + stgPublish->Cells(1, row);
}

// --- Servers -----------------------------------------------------------------------------------------

TfrmPrefServers::TfrmPrefServers(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefServers"_s);
    setWindowTitle(u"Servers"_s);
    QGroupBox *group = AddPageHead(u"Servers"_s, u"You can specify directories whose contents needs to be previewed "
                                                 u"through a local server. These settings will only apply to PEXOR if you "
                                                 u"are using Qt WebEngine."_s);
    auto *v = new QVBoxLayout(group);
    Row(v, {new QLabel(u"Local Directories"_s, group), new QLabel(u"Servers"_s, group)});
    stgServer = Named(new TSortGrid(group), u"stgServer"_s);
    SetUpPairGrid(stgServer);
    v->addWidget(stgServer, 1);
    chkPreviewing = AddCheck(group, v, u"chkPreviewing"_s, u"Use these settings when previewing"_s);
    chkPreviewing->setToolTip(u"Trun this option off when you do not want local servers to be used when previewing."_s);
    auto *grid = new QGridLayout;
    editLocal = Named(new QLineEdit(group), u"editLocal"_s);
    spdLocalDir = MakeOpenButton(group, u"spdLocalDir"_s);
    editServer = Named(new QLineEdit(group), u"editServer"_s);
    auto *localLabel = new QLabel(u"&Local Directory :"_s, group);
    localLabel->setBuddy(editLocal);
    auto *serverLabel = new QLabel(u" &Server Path :"_s, group);
    serverLabel->setBuddy(editServer);
    grid->addWidget(localLabel, 0, 0);
    grid->addWidget(editLocal, 0, 1);
    grid->addWidget(spdLocalDir, 0, 2);
    grid->addWidget(serverLabel, 1, 0);
    grid->addWidget(editServer, 1, 1);
    v->addLayout(grid);
    butAdd = MakeButton(group, u"butAdd"_s, u"&Add"_s);
    butDelete = MakeButton(group, u"butDelete"_s, u"&Remove"_s);
    btnReplace = MakeButton(group, u"btnReplace"_s, u"Re&place"_s);
    Row(v, {butAdd, butDelete, btnReplace});
    // Choosing a row copies it into the edit boxes, where it can be changed and put back with
    // ReplaceMapping.
    connect(stgServer->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    ShowRow(stgServer->GridRowOf(current));
            });
    connect(spdLocalDir, &QToolButton::clicked, this, [this] { RunDirectoryPicker(this, editLocal); });
    connect(butAdd, &QPushButton::clicked, this, &TfrmPrefServers::AddMapping);
    connect(btnReplace, &QPushButton::clicked, this, &TfrmPrefServers::ReplaceMapping);
    connect(butDelete, &QPushButton::clicked, this, &TfrmPrefServers::DeleteMapping);
}

// A row outside the grid is ignored and leaves the edit boxes as they are.
void TfrmPrefServers::ShowRow(int row)
{
    if (row < 0 || row >= stgServer->RowCount())
        return;
    editLocal->setText(stgServer->Cells(0, row));
    editServer->setText(stgServer->Cells(1, row));
}

// Tests the two edit boxes, not check boxes, and tells the user when one is empty; spaces alone
// count as empty. AddMapping and ReplaceMapping call it first, so they do not put half a mapping
// into the grid.
bool TfrmPrefServers::CheckBoxes()
{
    if (editLocal->text().trimmed().isEmpty() || editServer->text().trimmed().isEmpty()) {
        MessageDlg(u"Both the Local Directory and the Server Path must be specified."_s, mtError, mbOK);
        return false;
    }
    return true;
}

void TfrmPrefServers::AddMapping()
{
    if (!CheckBoxes())
        return;
    // Takes the first blank row in a grid of any size, unlike PlacePair, which looks only in a
    // grid of six. The loop ends at the first hit because target is then no longer negative.
    int target = -1;
    for (int row = 0; row < stgServer->RowCount() && target < 0; ++row)
        if (stgServer->Cells(0, row).trimmed().isEmpty())
            target = row;
    if (target < 0) {
        stgServer->InsertRow(stgServer->RowCount());
        stgServer->SetRowHeights(stgServer->RowCount() - 1, 22);
        target = stgServer->RowCount() - 1;
    }
    // Written as typed: the trimming in CheckBoxes is for the test alone.
    stgServer->SetCells(0, target, editLocal->text());
    stgServer->SetCells(1, target, editServer->text());
}

void TfrmPrefServers::ReplaceMapping()
{
    if (!CheckBoxes())
        return;
    // Works on the current row and does not search for the same folder. Without a current row
    // nothing happens.
    const int row = stgServer->Row();
    if (row < 0 || row >= stgServer->RowCount())
        return;
    stgServer->SetCells(0, row, editLocal->text());
    stgServer->SetCells(1, row, editServer->text());
}

// Moves the rows below up by one and blanks the last, so the number of rows does not shrink.
// Deleting row 1 of A, B, C and three blanks gives A, C and four blanks. For the last row the loop
// does not run and only the blanking is done.
void TfrmPrefServers::DeleteMapping()
{
    const int top = stgServer->Row();
    if (top < 0 || top >= stgServer->RowCount())
        return;
    const int last = stgServer->RowCount() - 1;
    // Goes from top downwards, so that each row is read before it is overwritten.
    for (int row = top; row < last; ++row) {
        stgServer->SetCells(0, row, stgServer->Cells(0, row + 1));
        stgServer->SetCells(1, row, stgServer->Cells(1, row + 1));
    }
    stgServer->SetCells(0, last, QString());
    stgServer->SetCells(1, last, QString());
}

void TfrmPrefServers::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefServers &r = prefs.Servers;
    chkPreviewing->setChecked(r.UseServers);
    // At least six rows, and more when the record has more: two mappings give six rows, nine give
    // nine. value(row) returns an empty string past the end of a list, which blanks the filler
    // rows.
    const int rows = std::max<int>(6, int(r.LocalDirs.size()));
    stgServer->SetRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        stgServer->SetRowHeights(row, 22);
        stgServer->SetCells(0, row, r.LocalDirs.value(row));
        stgServer->SetCells(1, row, r.ServerPaths.value(row));
    }
    // Fills the edit boxes with the first mapping without waiting for a row to be chosen.
    ShowRow(0);
}

// Copies blank rows too, so that both lists keep one entry per grid row. SaveServers leaves out
// the ones that have no local folder.
void TfrmPrefServers::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefServers &r = prefs.Servers;
    r.UseServers = chkPreviewing->isChecked();
    r.LocalDirs.clear();
    r.ServerPaths.clear();
    for (int row = 0; row < stgServer->RowCount(); ++row) {
        r.LocalDirs << stgServer->Cells(0, row);
        r.ServerPaths << stgServer->Cells(1, row);
    }
}
