/*
 * Builds the Preferences pages for general settings, file filters, environment, editing, HTML,
 * file types and code completion. A page's constructor makes its controls and wires their signals;
 * LoadFromPreferences then copies one part of the preferences record into the controls, and
 * SaveToPreferences copies them back, so edits stay on the page until the save. The filter page
 * works on its own copy of the stored filter lines and rewrites a line as the user edits. Two
 * things bypass the record and go straight to the options: the document kind chosen for an
 * extension, and the last folder used for a background image. Flags such as m_loading and
 * m_showing, and blocked signals, keep values set by the code from being taken for choices of the
 * user.
 */
#include "ui/preferences/generalpages.h"

#include "core/appservices.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/common/interfacehelpers.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/preferences/pagekit.h"
#include "ui/preferences/preferences.h"
#include "ui/preferences/preferencestore.h"
#include "ui/widgets/colourgrid.h"

#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QStandardPaths>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

using namespace Qt::Literals::StringLiterals;
using namespace kv::preferences;

namespace {

// An extension as files are matched by it: without the leading dot it may be typed with.
QString bareExtension(const QString &extension) { return extension.startsWith(u'.') ? extension.mid(1) : extension; }
// A colour text of six hexadecimal digits, red first; an invalid colour for any other text.
QColor ColourOfText(const QString &text)
{
    // The size test comes first, so "FF8000" gives red 255, green 128, blue 0, while "#FF8000" has
    // seven characters and gives an invalid colour. Six characters that are not hexadecimal digits
    // pass the size test, but QColor can't parse them and stays invalid too.
    const QString digits = text.trimmed();
    return digits.size() == 6 ? QColor(u'#' + digits) : QColor();
}
// The reverse of ColourOfText: name() gives "#ff8000", mid(1) drops the "#" and the result is
// "FF8000". ColourOfText would refuse the text if the "#" were left on.
QString TextOfColour(const QColor &colour) { return colour.name().mid(1).toUpper(); }
} // namespace

// --- General ---------------------------------------------------------------------------------------

TfrmPrefGeneral::TfrmPrefGeneral(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefGeneral"_s);
    QGroupBox *group = AddPageHead(
        u"General"_s, u"These options set the overall preferences for Korvex.  Click on the items in the tree on the left "
                      u"to acess options for more specific aspects of the program."_s);
    auto *v = new QVBoxLayout(group);
    chkMultiVex = AddCheck(group, v, u"chkMultiVex"_s, u"Only allow one &instance of Korvex to be run at one time (/m to override) "_s);
    chkNewDoc = AddCheck(group, v, u"chkNewDoc"_s, u"Open &New Document on Startup"_s);
    chkRestoreSession = AddCheck(group, v, u"chkRestoreSession"_s, u"&Restore last Session on Startup"_s);
    chkAutoSave = Named(new QCheckBox(u"Auto&Save every"_s, group), u"chkAutoSave"_s);
    txtSaveRate = MakeSpin(group, u"txtSaveRate"_s, 1, 30);
    auto *minutes = new QLabel(u"&minutes"_s, group);
    minutes->setBuddy(txtSaveRate);
    Row(v, {chkAutoSave, txtSaveRate, minutes});
    txtUndoLevel = MakeSpin(group, u"txtUndoLevel"_s, 0, 300);
    auto *undoLabel = new QLabel(u"&Undo / Redo to "_s, group);
    undoLabel->setBuddy(txtUndoLevel);
    Row(v, {undoLabel, txtUndoLevel, new QLabel(u"level(s) deep"_s, group)});
    chkBrowserRefresh = AddCheck(group, v, u"chkBrowserRefresh"_s, u"Refresh external &Browser Preview on save"_s);
    chkBackup = AddCheck(group, v, u"chkBackup"_s, u"Create Backup &Files"_s);
    chkCurrDir = AddCheck(group, v, u"chkCurrDir"_s, u"File Dialogs Use Current &Directory"_s);
    chkDialog = AddCheck(group, v, u"chkDialog"_s, u"File Dialogs with a File Preview &Window"_s);
    chkAccessibility = AddCheck(group, v, u"chkAccessibility"_s, u"Dialogs display &Accessibility Options on loading"_s);
    chkClipboard = AddCheck(group, v, u"chkClipboard"_s, u"MutliLine Clipboard uses shortcut keys"_s);
    chkClipboard->setToolTip(u"Uses Alt + 0-9 to Paste, Alt + Shift + 0 - 9 to Copy"_s);
    v->addStretch(1);
    connect(chkAutoSave, &QCheckBox::toggled, txtSaveRate, &QWidget::setEnabled);
    // An empty or zero depth becomes 1 as it is typed.
    connect(txtUndoLevel, &QSpinBox::textChanged, this, [this](const QString &text) {
        // setValue(1) raises textChanged again from inside this handler. In that nested call the
        // text is "1" and the value is 1, so neither test holds and the recursion ends there.
        if (text.trimmed().isEmpty() || txtUndoLevel->value() == 0)
            txtUndoLevel->setValue(1);
    });
}

// Pairs one control with one field, and SaveToPreferences must hold the same pairs. A setting
// added here but not there would be shown and then lost on saving; one added there but not here
// would be overwritten with the control's initial state.
void TfrmPrefGeneral::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefGeneral &r = prefs.General;
    chkMultiVex->setChecked(r.NoMultiVex);
    chkNewDoc->setChecked(r.StartWithNewDoc);
    chkRestoreSession->setChecked(r.ReopenFiles);
    chkAutoSave->setChecked(r.AutoSave);
    // A spin box clamps what it is given to its range, here 1 to 30. A stored 45 shows as 30, and
    // SaveToPreferences then writes 30 back.
    txtSaveRate->setValue(r.AutoSaveTime);
    // Set directly because toggled is emitted on a change alone: loading "off" into a box that is
    // already unchecked emits nothing, and the spin box would stay enabled.
    txtSaveRate->setEnabled(r.AutoSave);
    txtUndoLevel->setValue(r.UndoLevel);
    chkBrowserRefresh->setChecked(r.SaveBrowserRefresh);
    chkBackup->setChecked(r.BackupFiles);
    chkCurrDir->setChecked(r.DlgCurrentDir);
    chkDialog->setChecked(r.UseCustomFileDialog);
    chkAccessibility->setChecked(r.ShowAccessibility);
    chkClipboard->setChecked(r.ClipboardShortcuts);
}

void TfrmPrefGeneral::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefGeneral &r = prefs.General;
    r.NoMultiVex = chkMultiVex->isChecked();
    r.StartWithNewDoc = chkNewDoc->isChecked();
    r.ReopenFiles = chkRestoreSession->isChecked();
    r.AutoSave = chkAutoSave->isChecked();
    r.AutoSaveTime = txtSaveRate->value();
    r.UndoLevel = txtUndoLevel->value();
    r.SaveBrowserRefresh = chkBrowserRefresh->isChecked();
    r.BackupFiles = chkBackup->isChecked();
    r.DlgCurrentDir = chkCurrDir->isChecked();
    r.UseCustomFileDialog = chkDialog->isChecked();
    r.ShowAccessibility = chkAccessibility->isChecked();
    r.ClipboardShortcuts = chkClipboard->isChecked();
}

// --- File Filters ----------------------------------------------------------------------------------

TfrmPrefFileFilter::TfrmPrefFileFilter(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefFileFilter"_s);
    QGroupBox *group = AddPageHead(
        u"General - File Filters"_s,
        u"Korvex allows you to customize your File Filters. These filters can be applied to Local Files, Internet Files "
        u"and WebSite file lists."_s);
    auto *v = new QVBoxLayout(group);
    auto *note = new QLabel(u"Each File Filter can contain many File Types. Use the File Types box to Add or Remove File "
                            u"Types to the currently selected File Filter."_s,
                            group);
    note->setWordWrap(true);
    v->addWidget(note);
    auto *h = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *filtersLabel = new QLabel(u"Current Filters :"_s, group);
    left->addWidget(filtersLabel);
    lbFilters = Named(new QListWidget(group), u"lbFilters"_s);
    filtersLabel->setBuddy(lbFilters);
    left->addWidget(lbFilters, 1);
    butAddFilter = MakeButton(group, u"butAddFilter"_s, u"&Add"_s);
    butRemoveFilter = MakeButton(group, u"butRemoveFilter"_s, u"&Remove"_s);
    Row(left, {butAddFilter, butRemoveFilter});
    h->addLayout(left, 1);
    auto *types = Named(new QGroupBox(u"File Types in Current Filter"_s, group), u"grpFileTypes"_s);
    auto *right = new QVBoxLayout(types);
    auto *descriptionLabel = new QLabel(u"Filter Description :"_s, types);
    right->addWidget(descriptionLabel);
    txtFilterDesc = Named(new QLineEdit(types), u"txtFilterDesc"_s);
    descriptionLabel->setBuddy(txtFilterDesc);
    right->addWidget(txtFilterDesc);
    auto *extensionsLabel = new QLabel(u"Filter Extensions :"_s, types);
    right->addWidget(extensionsLabel);
    lbFilterExt = Named(new QListWidget(types), u"lbFilterExt"_s);
    extensionsLabel->setBuddy(lbFilterExt);
    right->addWidget(lbFilterExt, 1);
    spdExtAdd = MakeButton(types, u"spdExtAdd"_s, u"A&dd"_s);
    spdExtRemove = MakeButton(types, u"spdExtRemove"_s, u"Re&move"_s);
    Row(right, {spdExtAdd, spdExtRemove});
    h->addWidget(types, 1);
    v->addLayout(h, 1);

    // Clicking the row that is already current does not raise currentRowChanged, so the click is
    // handled as well; the second signal covers the keyboard and selections made in code.
    connect(lbFilters, &QListWidget::itemClicked, this, [this] { ShowFilter(lbFilters->currentRow()); });
    connect(lbFilters, &QListWidget::currentRowChanged, this, [this](int row) {
        // While m_loading is set, the list and m_filters are being changed one after the other and
        // a row may not yet match its line. The methods that set the flag call ShowFilter
        // themselves once both agree.
        if (!m_loading)
            ShowFilter(row);
    });
    connect(butAddFilter, &QPushButton::clicked, this, [this] {
        if (const auto answer = AskText(this, u"Add a Filter"_s, u"Please enter a new Filter Description"_s))
            AddFilter(*answer);
    });
    connect(butRemoveFilter, &QPushButton::clicked, this, &TfrmPrefFileFilter::RemoveFilter);
    connect(spdExtAdd, &QPushButton::clicked, this, [this] {
        if (const auto answer = AskText(this, u"Add an Extension"_s, u"Please enter a new extension. (eg *.exe)"_s))
            AddExtension(*answer);
    });
    connect(spdExtRemove, &QPushButton::clicked, this, &TfrmPrefFileFilter::RemoveExtension);
    // It has to be textEdited, which setText and clear do not emit. With textChanged, ShowFilter's
    // setText would run UpdateFilter while lbFilterExt still lists the previous filter's
    // extensions, and these would be written into the newly selected filter.
    connect(txtFilterDesc, &QLineEdit::textEdited, this, &TfrmPrefFileFilter::UpdateFilter);
}

// Splits a mask list at commas and white space, except inside double quotes. The text is read one
// character at a time, with item holding what has been gathered so far. For example, *.htm,"a b"
// *.x gives the three items *.htm, a b and *.x. A quote may also open in the middle of an item,
// and one that is never closed runs to the end of the text.
QStringList TfrmPrefFileFilter::SplitCommaText(const QString &text)
{
    QStringList items;
    QString item;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // Two quotes in a row inside a quoted part stand for one literal quote. The extra
                // step over the second one keeps it from being read as the closing quote: "a""b"
                // gives a"b.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    item += c;
                    ++i;
                } else
                    quoted = false;
            } else
                item += c;
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',' || c.isSpace()) {
            // Empty items are dropped, so "a,,b" gives a and b, and the space in "a, b" does not
            // add an empty item after the comma.
            if (!item.isEmpty())
                items << item;
            item.clear();
            any = false;
        } else {
            item += c;
            any = true;
        }
    }
    // The last item has no separator after it, so the loop leaves it in item and it is added here.
    if (any && !item.isEmpty())
        items << item;
    return items;
}

// Writes a list in the form SplitCommaText reads. An item with a space, a comma or a quote is put
// in quotes and its own quotes are doubled, since it would otherwise be split or lose them on
// reading: the items a b and c"d become "a b","c""d".
QString TfrmPrefFileFilter::JoinCommaText(const QStringList &items)
{
    QStringList parts;
    for (const QString &item : items) {
        if (item.contains(u' ') || item.contains(u',') || item.contains(u'"'))
            parts << u'"' + QString(item).replace(u"\""_s, u"\"\""_s) + u'"';
        else
            parts << item;
    }
    return parts.join(u',');
}

// Turns a stored line of the form description=masks into the caption of its list row. The first
// "=" divides the two, so a later one belongs to the masks. A line without "=" is taken as a
// description with no masks.
QString TfrmPrefFileFilter::EntryOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    const QString description = eq < 0 ? line : line.left(eq);
    const QString masks = eq < 0 ? QString() : line.mid(eq + 1);
    return FormatFilterCaption(description, masks);
}

void TfrmPrefFileFilter::LoadFromPreferences(TKVPreferences &prefs)
{
    // Setting the current row below would otherwise show the first filter through the signal and
    // then again through the direct call.
    m_loading = true;
    // The page edits this copy, and prefs is left alone until SaveToPreferences hands the whole
    // list over. Row i of lbFilters stands for m_filters[i], so code that inserts, removes or
    // moves an entry must do the same in both.
    m_filters = prefs.FileFilter.Filters;
    lbFilters->clear();
    for (const QString &line : std::as_const(m_filters))
        lbFilters->addItem(EntryOf(line));
    if (!m_filters.isEmpty()) {
        lbFilters->setCurrentRow(0);
        ShowFilter(0);
    }
    m_loading = false;
}

void TfrmPrefFileFilter::SaveToPreferences(TKVPreferences &prefs) { prefs.FileFilter.Filters = m_filters; }

void TfrmPrefFileFilter::ShowFilter(int index)
{
    // Row -1, which an empty list reports, ends here and leaves the controls as they are.
    // RemoveFilter therefore clears them itself once the last filter is gone.
    if (index < 0 || index >= m_filters.size())
        return;
    const QString line = m_filters[index];
    const qsizetype eq = line.indexOf(u'=');
    txtFilterDesc->setText(eq < 0 ? line : line.left(eq));
    lbFilterExt->clear();
    lbFilterExt->addItems(SplitCommaText(eq < 0 ? QString() : line.mid(eq + 1)));
}

// Rebuilds the current filter's stored line from both controls, whichever of them changed. The
// description "Web" with the items *.htm and *.html becomes "Web=*.htm,*.html". The controls must
// therefore already show the current row's filter, or another filter's values would be written
// into it.
void TfrmPrefFileFilter::UpdateFilter()
{
    const int index = lbFilters->currentRow();
    if (index < 0 || index >= m_filters.size())
        return;
    QStringList masks;
    for (int i = 0; i < lbFilterExt->count(); ++i)
        masks << lbFilterExt->item(i)->text();
    // A "=" would end the description early in the stored line: it is left out.
    const QString description = txtFilterDesc->text().remove(u'=');
    m_filters[index] = description + u'=' + JoinCommaText(masks);
    lbFilters->item(index)->setText(EntryOf(m_filters[index]));
}

void TfrmPrefFileFilter::AddFilter(const QString &description)
{
    if (description.isEmpty())
        return;
    // The first "=" ends the description in a stored line, so a description containing one would
    // be cut short when read back.
    if (description.contains(u'=')) {
        MessageDlg(u"A Filter Description can not contain \"=\"."_s, mtError, mbOK);
        return;
    }
    // Compares the part before the first "=" without regard to case: "web" is a duplicate of
    // "Web=*.htm", and nothing is added or selected.
    for (const QString &line : std::as_const(m_filters))
        if (line.section(u'=', 0, 0).compare(description, Qt::CaseInsensitive) == 0)
            return;
    // The line and its row both go in at position 0, which keeps the two lists aligned. ShowFilter
    // runs after that, and since the new line has no masks it empties the extension list, ready
    // for AddExtension.
    m_loading = true;
    m_filters.prepend(description + u'=');
    lbFilters->insertItem(0, description + u" ()"_s);
    lbFilters->setCurrentRow(0);
    m_loading = false;
    ShowFilter(0);
}

// Removes the current filter and selects a neighbour. With three filters, removing row 1 leaves
// two and row 1 is now the one that followed; removing row 2 falls back to row 1, the new last
// one. When no filter is left, the two controls are cleared.
void TfrmPrefFileFilter::RemoveFilter()
{
    const int index = lbFilters->currentRow();
    if (index < 0 || index >= m_filters.size())
        return;
    m_loading = true;
    m_filters.removeAt(index);
    // takeItem passes ownership to the caller, so the item must be deleted here. It can also move
    // the current row and raise currentRowChanged in the middle of the removal, which is why
    // m_loading is still set.
    delete lbFilters->takeItem(index);
    m_loading = false;
    if (index < m_filters.size()) {
        lbFilters->setCurrentRow(index);
        // Called directly because taking the item out may already have made this row current;
        // setCurrentRow then changes nothing and emits no signal.
        ShowFilter(index);
    } else if (!m_filters.isEmpty()) {
        lbFilters->setCurrentRow(int(m_filters.size()) - 1);
        ShowFilter(int(m_filters.size()) - 1);
    } else {
        txtFilterDesc->clear();
        lbFilterExt->clear();
    }
}

// Puts a mask at the top of the current filter's extensions and rewrites the stored line. Without
// a selected filter there is no line to hold it, so nothing happens. Masks are compared without
// regard to case, so "*.EXE" is not added beside "*.exe", but a new one is kept as typed.
void TfrmPrefFileFilter::AddExtension(const QString &mask)
{
    if (mask.isEmpty() || lbFilters->currentRow() < 0)
        return;
    for (int i = 0; i < lbFilterExt->count(); ++i)
        if (lbFilterExt->item(i)->text().compare(mask, Qt::CaseInsensitive) == 0)
            return;
    lbFilterExt->insertItem(0, mask);
    UpdateFilter();
}

void TfrmPrefFileFilter::RemoveExtension()
{
    const int row = lbFilterExt->currentRow();
    if (row < 0)
        return;
    // The row has to leave the list before UpdateFilter runs, because UpdateFilter builds the
    // masks from the rows that are still there.
    delete lbFilterExt->takeItem(row);
    UpdateFilter();
}

// --- Environment Settings ----------------------------------------------------------------------------

QStringList SoundSettingsCommand(const QString &desktop, const std::function<bool(const QString &program)> &installed)
{
    // Pairs a desktop name with the command that opens its sound settings: the first word is the
    // program, the rest are its arguments. A desktop may appear more than once, and the order is
    // then the order of preference: for KDE, systemsettings5 is tried when systemsettings is not
    // installed.
    static const struct {
        const char *Desktop;
        QStringList Command;
    } own[] = {
        {"GNOME", {u"gnome-control-center"_s, u"sound"_s}},
        {"Unity", {u"gnome-control-center"_s, u"sound"_s}},
        {"Budgie", {u"gnome-control-center"_s, u"sound"_s}},
        {"KDE", {u"systemsettings"_s, u"kcm_pulseaudio"_s}},
        {"KDE", {u"systemsettings5"_s, u"kcm_pulseaudio"_s}},
        {"X-Cinnamon", {u"cinnamon-settings"_s, u"sound"_s}},
        {"MATE", {u"mate-volume-control"_s}},
        {"LXQt", {u"pavucontrol-qt"_s}},
    };
    // XDG_CURRENT_DESKTOP can hold several names divided by colons, and earlier ones are tried
    // first. For "ubuntu:GNOME", "ubuntu" matches no entry, then "GNOME" gives
    // gnome-control-center with the argument sound, provided that program is installed.
    const QStringList names = desktop.split(u':', Qt::SkipEmptyParts);
    for (const QString &name : names)
        for (const auto &entry : own)
            if (name.compare(QLatin1StringView(entry.Desktop), Qt::CaseInsensitive) == 0 && installed(entry.Command.first()))
                return entry.Command;
    // Tried when no entry for the desktop can be run, so an unknown or unset desktop name still
    // gets a mixer if one is installed.
    for (const QString &mixer : {u"pavucontrol"_s, u"pavucontrol-qt"_s})
        if (installed(mixer))
            return {mixer};
    // An empty list means that nothing was found. Callers must test for it before taking the first
    // word, as the Environment page does when it disables its button.
    return {};
}

TfrmPrefEnvironment::TfrmPrefEnvironment(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefEnvironment"_s);
    QGroupBox *group = AddPageHead(u"General - Environment Settings"_s,
                                   u"These options set the environment settings for Korvex. If you choose to use a background "
                                   u"image but do not specify one, a default image  will be used. "_s);
    auto *v = new QVBoxLayout(group);
    chkSoundEffects = Named(new QCheckBox(u"Korvex Sound F&X"_s, group), u"chkSoundEffects"_s);
    // Beside it, the desktop's sound settings, where the system's event sounds are chosen.
    btnSpeed = Named(new QToolButton(group), u"btnSpeed"_s);
    btnSpeed->setIcon(QIcon::fromTheme(u"audio-volume-high"_s, QIcon::fromTheme(u"multimedia-volume-control"_s)));
    // An icon theme may have neither of the two icons, and the button would then be blank, so it
    // gets a text instead.
    if (btnSpeed->icon().isNull())
        btnSpeed->setText(u"Sounds..."_s);
    // The search runs once, when the page is built, and the click handler keeps its own copy of
    // the result. A program installed while the page exists is not noticed until the page is built
    // again.
    const QStringList soundSettings = SoundSettingsCommand(
        QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")),
        [](const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); });
    btnSpeed->setEnabled(!soundSettings.isEmpty());
    btnSpeed->setToolTip(soundSettings.isEmpty() ? u"No sound settings program was found on this desktop"_s
                                                 : u"Sound Settings"_s);
    connect(btnSpeed, &QToolButton::clicked, this, [soundSettings] {
        if (!soundSettings.isEmpty())
            QProcess::startDetached(soundSettings.first(), soundSettings.mid(1));
    });
    Row(v, {chkSoundEffects, btnSpeed});
    chkCursor = AddCheck(group, v, u"chkCursor"_s, u"Animated Waiting Cursor"_s);
    chkBackgroundColor = AddCheck(group, v, u"chkBackgroundColor"_s, u"Use Background Color"_s);
    colorBackground = Named(new TBKColorGrid(group), u"colorBackground"_s);
    colorBackground->SetGridOrdering(go16x1);
    colorBackground->SetBackgroundEnabled(false);
    colorBackground->SetForegroundText(u"BG"_s);
    colorBackground->SetBackgroundText(u"BG"_s);
    colorBackground->SetForegroundIndex(8);
    colorBackground->setMinimumSize(320, 24);
    v->addWidget(colorBackground);
    chkBackgroundImage = AddCheck(group, v, u"chkBackgroundImage"_s, u"Use Background  Image"_s);
    editBackgroundImage = Named(new QLineEdit(group), u"editBackgroundImage"_s);
    editBackgroundImage->setAccessibleName(u"Background Image"_s);
    spdBackgroundImage = MakeOpenButton(group, u"spdBackgroundImage"_s);
    auto *imageRow = Row(v, {editBackgroundImage, spdBackgroundImage}, false);
    imageRow->setStretch(0, 1);
    chkResourcePanels = AddCheck(group, v, u"chkResourcePanels"_s, u"Resource Panel Tabs at the top of the Panels"_s);
    chkResourcePanels->setToolTip(u"Resource Panel Tabs will appear at the top of the panels, instead of at the bottom"_s);
    v->addStretch(1);
    // Either background, or neither.
    connect(chkBackgroundColor, &QCheckBox::toggled, this, [this](bool on) {
        // Unchecking the other box raises its toggled signal with false, which its handler
        // ignores, so the two handlers don't call each other endlessly.
        if (on)
            chkBackgroundImage->setChecked(false);
    });
    connect(chkBackgroundImage, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            chkBackgroundColor->setChecked(false);
    });
    connect(spdBackgroundImage, &QToolButton::clicked, this, &TfrmPrefEnvironment::BrowseImage);
}

void TfrmPrefEnvironment::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefEnvironment &r = prefs.Environment;
    chkSoundEffects->setChecked(r.SoundFX);
    chkCursor->setChecked(r.AnimCursor);
    // Shown as stored: the boxes exclude each other only when the user checks one.
    const QSignalBlocker colourBlock(chkBackgroundColor);
    const QSignalBlocker imageBlock(chkBackgroundImage);
    chkBackgroundColor->setChecked(r.UseBackgroundColor);
    // If both settings are stored as on, an unblocked toggled signal here would uncheck the colour
    // box again, and the next save would change a setting the user never touched.
    chkBackgroundImage->setChecked(r.UseBackgroundImage);
    editBackgroundImage->setText(r.BackgroundImage);
    chkResourcePanels->setChecked(r.TopResourcePanelTabs);
    // The text is kept as stored because the grid can't show every colour, and SaveToPreferences
    // needs to know what was there before.
    m_storedColour = r.BackgroundColor;
    const int cell = colorBackground->ColorToIndex(ColourOfText(r.BackgroundColor));
    // A colour that no cell has, or a text that is no colour, selects cell 8, the same cell the
    // constructor starts with.
    colorBackground->SetForegroundIndex(cell >= 0 ? cell : 8);
    // Read back from the grid, so that SaveToPreferences compares like with like when it checks
    // whether another cell has been chosen.
    m_loadedCell = colorBackground->ForegroundIndex();
}

// The background colour is written in two cases: another cell than the loaded one is selected, or
// the stored colour is itself one of the cells. Take a stored "123456" that no cell shows: the
// grid stands on cell 8, m_loadedCell is 8, both tests fail and "123456" stays in the record. If
// cell 3 is then chosen, the first test holds and the colour of cell 3 replaces it.
void TfrmPrefEnvironment::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefEnvironment &r = prefs.Environment;
    r.SoundFX = chkSoundEffects->isChecked();
    r.AnimCursor = chkCursor->isChecked();
    r.UseBackgroundColor = chkBackgroundColor->isChecked();
    r.UseBackgroundImage = chkBackgroundImage->isChecked();
    r.BackgroundImage = editBackgroundImage->text();
    r.TopResourcePanelTabs = chkResourcePanels->isChecked();
    // A stored colour that none of the sixteen cells shows is kept unless another cell was chosen.
    if (colorBackground->ForegroundIndex() != m_loadedCell
        || colorBackground->ColorToIndex(ColourOfText(m_storedColour)) >= 0)
        r.BackgroundColor = TextOfColour(colorBackground->ForegroundColor());
}

void TfrmPrefEnvironment::BrowseImage()
{
    TKorvexOptions &o = Options();
    TOwnedWindow<TFileDialog> dialog(this);
    dialog->OpenFile = true;
    dialog->Preview = o.DlgPreview();
    dialog->Filter = u"All Graphics Files (*.jpg,*.gif,*.png,*.tif,*.tga,*.bmp,*.pcx;*.pcd)|*.jpg;*.gif;*.png;*.tif;*.tga;*.bmp;*.pcx;*.pcd"_s;
    dialog->FilterIndex = 0;
    // The start folder depends on the options in force, not on the record being edited: either the
    // folder of the last picked image or the graphics folder.
    dialog->InitialDir = o.DlgCurrentDir() ? o.LastGraphicsDir() : o.GraphicsDirectory();
    if (!dialog->Execute())
        return;
    editBackgroundImage->setText(dialog->Filename);
    // Goes straight to the options rather than through SaveToPreferences, so the folder is
    // remembered even if the chosen image is not saved.
    o.SetLastGraphicsDir(QFileInfo(dialog->Filename).absolutePath());
}

// --- Editing Window ----------------------------------------------------------------------------------

TfrmPrefEditing::TfrmPrefEditing(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefEditing"_s);
    QGroupBox *group = AddPageHead(u"Editing Window"_s,
                                   u"These options set default preferences for the document editing window. Any options you "
                                   u"toggle on the document window itself will affect these settings."_s);
    auto *v = new QVBoxLayout(group);
    chkDragEdit = AddCheck(group, v, u"chkDragEdit"_s, u"&Drag 'n' Drop Text Editing"_s);
    chkPContainer = AddCheck(group, v, u"chkPContainer"_s, u"Insert <&P> as container"_s);
    chkFields = AddCheck(group, v, u"chkFields"_s, u"Show Hidden &Fields"_s);
    chkDimWhiteSpace = AddCheck(group, v, u"chkDimWhiteSpace"_s, u"Dim Hidden Fields"_s);
    chkIndent = AddCheck(group, v, u"chkIndent"_s, u"Auto &Indent"_s);
    chkTabsAsSpaces = AddCheck(group, v, u"chkTabsAsSpaces"_s, u"Tabs as Spaces"_s);
    chkWordWrap = AddCheck(group, v, u"chkWordWrap"_s, u"&Word Wrap"_s);
    spinTabSize = MakeSpin(group, u"spinTabSize"_s, 1, 100);
    auto *tabLabel = new QLabel(u"&Tab Size"_s, group);
    tabLabel->setBuddy(spinTabSize);
    Row(v, {tabLabel, spinTabSize});
    chkRightM = AddCheck(group, v, u"chkRightM"_s, u"Show P&rint Margin"_s);
    // A stored margin outside 20 to 4096 is clamped when it is loaded: 5 shows as 20, and 20 is
    // then saved.
    spinRightM = MakeSpin(group, u"spinRightM"_s, 20, 4096);
    auto *marginLabel = new QLabel(u"Print &Margin"_s, group);
    marginLabel->setBuddy(spinRightM);
    Row(v, {marginLabel, spinRightM});
    chkGutter = AddCheck(group, v, u"chkGutter"_s, u"Show &Gutter"_s);
    chkLineGutter = AddCheck(group, v, u"chkLineGutter"_s, u"Show Line Numbers"_s);
    // Never shown; its two controls still carry their values through.
    auto *hidden = Named(new QGroupBox(u"Line Numbers"_s, group), u"grpLineNumbers"_s);
    auto *hv = new QVBoxLayout(hidden);
    chkImageGutter = AddCheck(hidden, hv, u"chkImageGutter"_s, u"Show Image Gutter"_s);
    cmbLineNumbers = Named(new QComboBox(hidden), u"cmbLineNumbers"_s);
    // The items must stay in this order, because loading and saving turn the position into the
    // number: item 0 is 1 and item 3 is 4.
    cmbLineNumbers->addItems({u"1"_s, u"2"_s, u"3"_s, u"4"_s});
    hv->addWidget(cmbLineNumbers);
    hidden->hide();
    v->addWidget(hidden);
    v->addStretch(1);
}

void TfrmPrefEditing::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefEditor &r = prefs.Editor;
    chkDragEdit->setChecked(r.EditDrag);
    chkPContainer->setChecked(r.ParaContainer);
    chkFields->setChecked(r.EditPara);
    chkIndent->setChecked(r.EditAutoIndent);
    chkTabsAsSpaces->setChecked(r.EditTabsAsSpaces);
    chkWordWrap->setChecked(r.EditWordWrap);
    spinTabSize->setValue(r.EditTabSize);
    spinRightM->setValue(r.EditRightMSize);
    chkRightM->setChecked(r.EditRightM);
    chkDimWhiteSpace->setChecked(r.EditDimWhiteSpace);
    chkGutter->setChecked(r.ShowGutter);
    chkImageGutter->setChecked(r.ImageGutter);
    chkLineGutter->setChecked(r.LineGutter);
    // The setting counts from 1 and the combo box from 0: a stored 3 selects index 2, and
    // SaveToPreferences adds the 1 again. A stored 0 gives index -1, which selects nothing and is
    // saved as 0.
    cmbLineNumbers->setCurrentIndex(r.LineGutterNumber - 1);
}

void TfrmPrefEditing::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefEditor &r = prefs.Editor;
    r.EditDrag = chkDragEdit->isChecked();
    r.ParaContainer = chkPContainer->isChecked();
    r.EditPara = chkFields->isChecked();
    r.EditAutoIndent = chkIndent->isChecked();
    r.EditTabsAsSpaces = chkTabsAsSpaces->isChecked();
    r.EditWordWrap = chkWordWrap->isChecked();
    r.EditTabSize = spinTabSize->value();
    r.EditRightMSize = spinRightM->value();
    r.EditRightM = chkRightM->isChecked();
    r.EditDimWhiteSpace = chkDimWhiteSpace->isChecked();
    r.ShowGutter = chkGutter->isChecked();
    r.ImageGutter = chkImageGutter->isChecked();
    r.LineGutter = chkLineGutter->isChecked();
    r.LineGutterNumber = cmbLineNumbers->currentIndex() + 1;
}

// --- HTML Specific -----------------------------------------------------------------------------------

TfrmPrefHTML::TfrmPrefHTML(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefHTML"_s);
    QGroupBox *group = AddPageHead(u"Editing Window - HTML Specific"_s,
                                   u"These options set HTML related preferences for the document editing window."_s);
    auto *v = new QVBoxLayout(group);
    chkHighLight = AddCheck(group, v, u"chkHighLight"_s, u"&Syntax Highlighting"_s);
    chkTagColour = AddCheck(group, v, u"chkTagColour"_s, u"&Tag Coloring"_s);
    chkDocumentTips = AddCheck(group, v, u"chkDocumentTips"_s, u"&Document Tooltips"_s);
    chkImageTips = AddCheck(group, v, u"chkImageTips"_s, u"Ima&ges as Tooltips"_s);
    chkColorTips = AddCheck(group, v, u"chkColorTips"_s, u"Co&lors as Tooltips"_s);
    chkEM = AddCheck(group, v, u"chkEM"_s, u"Use Emphasis Tag instead of &Italic Tag"_s);
    chkStrong = AddCheck(group, v, u"chkStrong"_s, u"Use Strong Tag instead of &Bold Tag"_s);
    v->addStretch(1);
}

// The names of controls and fields differ here (chkHighLight goes with HTMLSyntax, chkEM with
// HTMLEMTag), so compare the pairs with those in SaveToPreferences when changing either method.
void TfrmPrefHTML::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefHTML &r = prefs.HTML;
    chkHighLight->setChecked(r.HTMLSyntax);
    chkTagColour->setChecked(r.HTMLTagColor);
    chkDocumentTips->setChecked(r.DocumentToolTips);
    chkImageTips->setChecked(r.HTMLImageTips);
    chkColorTips->setChecked(r.HTMLColorTips);
    chkEM->setChecked(r.HTMLEMTag);
    chkStrong->setChecked(r.HTMLStrongTag);
}

void TfrmPrefHTML::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefHTML &r = prefs.HTML;
    r.HTMLSyntax = chkHighLight->isChecked();
    r.HTMLTagColor = chkTagColour->isChecked();
    r.DocumentToolTips = chkDocumentTips->isChecked();
    r.HTMLImageTips = chkImageTips->isChecked();
    r.HTMLColorTips = chkColorTips->isChecked();
    r.HTMLEMTag = chkEM->isChecked();
    r.HTMLStrongTag = chkStrong->isChecked();
}

// --- File Types --------------------------------------------------------------------------------------

TfrmPrefFileTypes::TfrmPrefFileTypes(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefFileTypes"_s);
    QGroupBox *group = AddPageHead(u"Editing Window - File Types"_s,
                                   u"These options set which files you are able to edit in Korvex and which type of files to "
                                   u"save to."_s);
    auto *v = new QVBoxLayout(group);
    auto *form = new QFormLayout;
    txtDocExt = Named(new QLineEdit(group), u"txtDocExt"_s);
    txtBackExt = Named(new QLineEdit(group), u"txtBackExt"_s);
    form->addRow(u"Default &Document Extension :"_s, txtDocExt);
    form->addRow(QString(), new QLabel(u"(Applied when \"HTML Files\" extension is Selected and using Preview Dialog)"_s, group));
    form->addRow(u"Default &Backup Extension:"_s, txtBackExt);
    v->addLayout(form);
    auto *extensionsLabel = new QLabel(u"You will be able to edit any files with these extensions in Korvex."_s, group);
    v->addWidget(extensionsLabel);
    auto *h = new QHBoxLayout;
    lstExtensions = Named(new QListWidget(group), u"lstExtensions"_s);
    lstExtensions->setAccessibleName(u"File Extensions"_s);
    extensionsLabel->setBuddy(lstExtensions);
    h->addWidget(lstExtensions, 1);
    auto *side = new QVBoxLayout;
    butAddExt = MakeButton(group, u"butAddExt"_s, u"&Add"_s);
    butRemoveExt = MakeButton(group, u"butRemoveExt"_s, u"&Remove"_s);
    side->addWidget(butAddExt);
    side->addWidget(butRemoveExt);
    side->addWidget(new QLabel(u"File Type To Open As :"_s, group));
    cmbFileTypes = Named(new QComboBox(group), u"cmbFileTypes"_s);
    side->addWidget(cmbFileTypes);
    side->addStretch(1);
    h->addLayout(side);
    v->addLayout(h, 1);
    // Item i stands for document kind i + 1.
    for (const QString &name : DocumentTypeNames())
        if (name.toLower() != u"default"_s)
            cmbFileTypes->addItem(name);
    cmbFileTypes->setCurrentIndex(0);

    connect(lstExtensions, &QListWidget::currentRowChanged, this, &TfrmPrefFileTypes::ShowFileType);
    // An assignment is stored at once: it is not part of the record, and Cancel keeps it.
    connect(cmbFileTypes, &QComboBox::activated, this, [this](int index) {
        // The combo box position plus 1 is the document kind, so item 2 is stored as kind 3;
        // ShowFileType subtracts the 1 again. The extension is passed without its dot, in the same
        // form ShowFileType uses to look it up.
        if (QListWidgetItem *item = lstExtensions->currentItem(); item && !m_showing)
            Options().SetFileType(bareExtension(item->text()), index + 1);
    });
    connect(butAddExt, &QPushButton::clicked, this, [this] {
        if (const auto answer = AskText(this, u"Add File Extension"_s, u"Enter new File Extension"_s))
            AddExtension(*answer);
    });
    connect(butRemoveExt, &QPushButton::clicked, this, &TfrmPrefFileTypes::RemoveExtension);
}

void TfrmPrefFileTypes::LoadFromPreferences(TKVPreferences &prefs)
{
    txtDocExt->setText(prefs.FileTypes.DefaultDocExtension);
    txtBackExt->setText(prefs.FileTypes.BackupExt);
    lstExtensions->clear();
    lstExtensions->addItems(prefs.FileTypes.Extensions);
    if (lstExtensions->count() > 0)
        lstExtensions->setCurrentRow(0);
    ShowFileType();
}

void TfrmPrefFileTypes::SaveToPreferences(TKVPreferences &prefs)
{
    prefs.FileTypes.DefaultDocExtension = txtDocExt->text();
    prefs.FileTypes.BackupExt = txtBackExt->text();
    QStringList extensions;
    for (int i = 0; i < lstExtensions->count(); ++i)
        extensions << lstExtensions->item(i)->text();
    prefs.FileTypes.Extensions = extensions;
}

// Selects the document kind of the current extension in the combo box. The kind comes from the
// options, not from the record, since assignments are stored there at once. With no current row
// the combo box keeps its last choice; a kind of 0 would give index -1 and select nothing.
void TfrmPrefFileTypes::ShowFileType()
{
    QListWidgetItem *item = lstExtensions->currentItem();
    if (!item)
        return;
    // Marks the selection as made by the page, so that the handler of cmbFileTypes does not store
    // it as an assignment.
    m_showing = true;
    cmbFileTypes->setCurrentIndex(Options().GetFileType(bareExtension(item->text())) - 1);
    m_showing = false;
}

void TfrmPrefFileTypes::AddExtension(const QString &extension)
{
    // Stored as typed (".zz" stays ".zz"); looked up, here and when files are matched, without
    // its dot.
    if (Options().IsDocumentExtension(extension))
        return;
    // The list may hold extensions added since the page was loaded, which the options don't know
    // yet, so it is searched as well. Dot and case don't count: ".HTM" is a duplicate of "htm".
    for (int i = 0; i < lstExtensions->count(); ++i)
        if (bareExtension(lstExtensions->item(i)->text()).compare(bareExtension(extension), Qt::CaseInsensitive) == 0)
            return;
    lstExtensions->addItem(extension);
}

void TfrmPrefFileTypes::RemoveExtension()
{
    const int row = lstExtensions->currentRow();
    if (row < 0)
        return;
    // Answers other than Yes keep the entry. What goes is the list row, which SaveToPreferences
    // will then no longer collect; the document kind assigned to the extension in the options is
    // not changed here.
    if (MessageDlg(u"Do you want to remove this File Extension?"_s, mtConfirmation, mbYesNo) == mrYes)
        delete lstExtensions->takeItem(row);
}

// --- Code Completion ---------------------------------------------------------------------------------

TfrmPrefCodeCompletion::TfrmPrefCodeCompletion(QWidget *owner) : TfrmChild(owner)
{
    setObjectName(u"frmPrefCodeCompletion"_s);
    QGroupBox *group = AddPageHead(u"Editing Window - Code Completion"_s,
                                   u"These options allow you to set how you wish Code Completion to be activated."_s);
    auto *v = new QVBoxLayout(group);
    chkCloseTag = AddCheck(group, v, u"chkCloseTag"_s, u"&Automatically Close Tags"_s);
    chkCodeCompletion = AddCheck(group, v, u"chkCodeCompletion"_s, u"Enable Code Completion"_s);
    groupCodeCompletion = Named(new QGroupBox(u"Type of Code Completion : "_s, group), u"groupCodeCompletion"_s);
    auto *g = new QVBoxLayout(groupCodeCompletion);
    // The three radio buttons share groupCodeCompletion as their parent, and Qt makes such buttons
    // exclusive. Checking one clears the others, so LoadFromPreferences needs to set just one; a
    // button with another parent would drop out of this.
    radPassiveCode = Named(new QRadioButton(u"Passive - Only Activate when Ctrl + Space is pressed."_s, groupCodeCompletion),
                           u"radPassiveCode"_s);
    radTagCode = Named(new QRadioButton(u"Tag Active"_s, groupCodeCompletion), u"radTagCode"_s);
    radActiveCode = Named(new QRadioButton(u"Active"_s, groupCodeCompletion), u"radActiveCode"_s);
    g->addWidget(radPassiveCode);
    Row(g, {radTagCode, new QLabel(u"- Also activate when an open tag  '< ' is entered."_s, groupCodeCompletion)});
    Row(g, {radActiveCode, new QLabel(u"- Automatically activated after a set delay, if  the cursor is inside a Tag"_s,
                                      groupCodeCompletion)});
    trackCode = Named(new QSlider(Qt::Horizontal, groupCodeCompletion), u"trackCode"_s);
    // The steps of 500 apply to keys and page clicks; dragging can stop in between, for instance
    // at 1230. A stored delay outside the range is clamped on loading, so 200 shows and is saved
    // as 500.
    trackCode->setRange(500, 5000);
    trackCode->setPageStep(500);
    trackCode->setSingleStep(500);
    trackCode->setTickInterval(500);
    trackCode->setTickPosition(QSlider::TicksBelow);
    auto *delay = Row(g, {new QLabel(u"Active Delay Time : "_s, groupCodeCompletion), new QLabel(u"500"_s, groupCodeCompletion),
                          trackCode, new QLabel(u"5000"_s, groupCodeCompletion),
                          new QLabel(u"Milliseconds"_s, groupCodeCompletion)},
                      false);
    // Position 2 in the row is the slider, after the caption and the "500" label. If a widget is
    // put in front of it, this index has to move too.
    delay->setStretch(2, 1);
    cmbCodeStyle = Named(new QComboBox(groupCodeCompletion), u"cmbCodeStyle"_s);
    // The position carries the meaning: loading and saving map item 0 to text style 1 and item 1
    // to style 2. The colour list below works the same way, with item 0 standing for hexadecimal
    // colours.
    cmbCodeStyle->addItems({u"Uppercase"_s, u"Lowercase"_s});
    Row(g, {new QLabel(u"Style of Text :"_s, groupCodeCompletion), cmbCodeStyle});
    cmbCodeColor = Named(new QComboBox(groupCodeCompletion), u"cmbCodeColor"_s);
    cmbCodeColor->addItems({u"Hexadecimal"_s, u"Color Names"_s});
    Row(g, {new QLabel(u"Style of Colors : "_s, groupCodeCompletion), cmbCodeColor});
    chkMatchCase = Named(new QCheckBox(u"Match the Case of Attributes and Values to the Existing Tag"_s, groupCodeCompletion),
                         u"chkMatchCase"_s);
    g->addWidget(chkMatchCase);
    v->addWidget(groupCodeCompletion);
    v->addStretch(1);
    connect(chkCodeCompletion, &QCheckBox::toggled, this, &TfrmPrefCodeCompletion::EnableCompletion);
}

void TfrmPrefCodeCompletion::EnableCompletion()
{
    EnableChildControls(groupCodeCompletion, chkCodeCompletion->isChecked());
}

void TfrmPrefCodeCompletion::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefCodeCompletion &r = prefs.CodeCompletion;
    chkCloseTag->setChecked(r.HTMLCloseTag);
    chkCodeCompletion->setChecked(r.CodeCompletionOn);
    // Mode 1 is Active and 2 is Tag Active; other values show as Passive. SaveToPreferences writes
    // 0 for Passive, so an unknown mode such as 7 becomes 0 on saving.
    if (r.CodeCompletionMode == 1)
        radActiveCode->setChecked(true);
    else if (r.CodeCompletionMode == 2)
        radTagCode->setChecked(true);
    else
        radPassiveCode->setChecked(true);
    trackCode->setValue(r.CodeCompletionDelay);
    // Any stored style other than 1 shows as Lowercase and is saved as 2.
    cmbCodeStyle->setCurrentIndex(r.CodeCompletionTextStyle == 1 ? 0 : 1);
    cmbCodeColor->setCurrentIndex(r.CodeCompletionHexColors ? 0 : 1);
    chkMatchCase->setChecked(r.CodeCompletionMatchCase);
    // Needed even though toggled is connected to it: if the loaded value equals the state of the
    // box, no signal comes and the controls in the group would not follow the setting.
    EnableCompletion();
}

void TfrmPrefCodeCompletion::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefCodeCompletion &r = prefs.CodeCompletion;
    r.HTMLCloseTag = chkCloseTag->isChecked();
    r.CodeCompletionOn = chkCodeCompletion->isChecked();
    // Tests the two active buttons and takes Passive as the remaining case, the reverse of the
    // choice made in LoadFromPreferences.
    r.CodeCompletionMode = radActiveCode->isChecked() ? 1 : radTagCode->isChecked() ? 2 : 0;
    r.CodeCompletionDelay = trackCode->value();
    r.CodeCompletionTextStyle = cmbCodeStyle->currentIndex() == 0 ? 1 : 2;
    r.CodeCompletionHexColors = cmbCodeColor->currentIndex() == 0;
    r.CodeCompletionMatchCase = chkMatchCase->isChecked();
}
