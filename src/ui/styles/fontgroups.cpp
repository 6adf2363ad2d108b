/*
 * Edits named lists of fallback fonts kept in the registry, and sets whether a FONT tag or a SPAN
 * style is the inner one around a piece of text. The dialog copies the groups into m_groups when
 * it opens; the list widget shows one group, edits are saved back into that copy, and done()
 * writes the differences to the registry only on OK. The order page works on WorkText: ParseText()
 * reads the nesting into the labels, SwapOrder() rebuilds the text the other way round, and the
 * check box can have the font tag generated. WorkText and FontTagOuter must be set before
 * ParseText() runs.
 */
#include "ui/styles/fontgroups.h"

#include "core/korvexreg.h"
#include "platform/programfolder.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "core/reghelpers.h"
#include "core/helpservice.h"
#include "styles/tagfunctions.h"
#include "ui/common/glyphs.h"
#include "ui/preview/webviewer.h"
#include "ui/widgets/historycombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

// --- the font group dialog -------------------------------------------------------------------------

namespace {
// A picture button: the hint says what it does and is its name for a screen reader.
QToolButton *toolButton(QWidget *parent, const QString &name, const QIcon &picture, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(picture);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    return button;
}

} // namespace

// Builds the widgets first, then fills them from the registry, and connects the signals last, so
// filling the lists runs none of the handlers. The widgets for editing a group start disabled,
// because there is nothing to edit until LoadSelectedGroup() finds a group.
TfrmFontDegrade::TfrmFontDegrade(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmFontDegrade"_s);
    setWindowTitle(u"Edit Degradable Font List"_s);
    resize(420, 500);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(u"Degradable Fonts List allows you to specify a number of alternative fonts that a browser "
                             "can use when rendering the text if the primary font isn't available on the end user's "
                             "system. Click the Add Font Group (+) button to add a new font group."_s,
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto *groupRow = new QHBoxLayout;
    cmbFontGroup = new QComboBox(this);
    cmbFontGroup->setObjectName(u"cmbFontGroup"_s);
    spdAddGroup = toolButton(this, u"spdAddGroup"_s, kv::ui::StripGlyph(u"list-add"_s, this), u"Add a Font Group"_s);
    spdRemoveGroup = toolButton(this, u"spdRemoveGroup"_s, kv::ui::StripGlyph(u"list-remove"_s, this), u"Remove Selected Font Group"_s);
    groupRow->addWidget(cmbFontGroup, 1);
    groupRow->addWidget(spdAddGroup);
    groupRow->addWidget(spdRemoveGroup);
    layout->addLayout(groupRow);

    auto *lists = new QGridLayout;
    auto *selectedLabel = new QLabel(u"Fonts in selected Font Group:"_s, this);
    auto *availableLabel = new QLabel(u"Available fonts:"_s, this);
    lists->addWidget(selectedLabel, 0, 0);
    lists->addWidget(availableLabel, 0, 2);
    lstSelectedFonts = new QListWidget(this);
    lstSelectedFonts->setObjectName(u"lstSelectedFonts"_s);
    lstSelectedFonts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstSelectedFonts->setEnabled(false);
    lstSelectedFonts->setAccessibleName(selectedLabel->text());
    // Spans rows 1 to 4, so the four buttons in the middle column stand beside the list; the font
    // box on the right takes row 1 and the available fonts rows 2 to 4.
    lists->addWidget(lstSelectedFonts, 1, 0, 4, 1);
    spdAddFont = toolButton(this, u"spdAddFont"_s, kv::ui::ThemeOrStyleIcon(u"go-previous"_s, QStyle::SP_ArrowLeft, this), u"Add Font(s) to selected Font Group"_s);
    spdRemoveFont = toolButton(this, u"spdRemoveFont"_s, kv::ui::ThemeOrStyleIcon(u"go-next"_s, QStyle::SP_ArrowRight, this), u"Remove Font(s) from selected Font Group"_s);
    spdUp = toolButton(this, u"spdUp"_s, kv::ui::ThemeOrStyleIcon(u"go-up"_s, QStyle::SP_ArrowUp, this), u"Move Selected Font up in List"_s);
    spdDown = toolButton(this, u"spdDown"_s, kv::ui::ThemeOrStyleIcon(u"go-down"_s, QStyle::SP_ArrowDown, this), u"Move Selected Font down in List"_s);
    for (QToolButton *b : {spdAddFont, spdRemoveFont, spdUp, spdDown})
        b->setEnabled(false);
    lists->addWidget(spdAddFont, 1, 1);
    lists->addWidget(spdRemoveFont, 2, 1);
    lists->addWidget(spdUp, 3, 1);
    lists->addWidget(spdDown, 4, 1);
    cmbFonts = new TTolvCombo(this);
    cmbFonts->setObjectName(u"cmbFonts"_s);
    cmbFonts->setAccessibleName(u"Font to add"_s);
    cmbFonts->setEditable(true);
    cmbFonts->SetRegPath(u"\\Software\\Tolvane\\Korvex5\\Config\\Recent"_s);
    cmbFonts->SetRegValue(u"Fonts"_s);
    cmbFonts->SetMaxItems(20);
    cmbFonts->SetPreventDuplicates(true);
    cmbFonts->SetMoveSelectedToTop(true);
    cmbFonts->SetOptions(scAddOnCR | scWriteOnCR);
    cmbFonts->setEnabled(false);
    lists->addWidget(cmbFonts, 1, 2);
    lstFonts = new QListWidget(this);
    lstFonts->setObjectName(u"lstFonts"_s);
    lstFonts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstFonts->setSortingEnabled(true);
    lstFonts->setEnabled(false);
    lstFonts->setAccessibleName(availableLabel->text());
    lists->addWidget(lstFonts, 2, 2, 3, 1);
    layout->addLayout(lists, 1);
    auto *typed = new QLabel(u"To add Fonts that are not on your system, type them in the Available Fonts drop down "
                             "listbox, and press Return."_s,
                             this);
    typed->setWordWrap(true);
    layout->addWidget(typed);
    layout->addWidget(new QLabel(u"Preview of fonts in selected Font Group:"_s, this));
    webPreview = new TWebPexor(this);
    webPreview->setObjectName(u"webPreview"_s);
    webPreview->SetViewImages(false);
    webPreview->setMinimumHeight(100);
    layout->addWidget(webPreview);
    auto *buttons = new QHBoxLayout;
    btnHelp = new QPushButton(u"&Help"_s, this);
    btnOk = new QPushButton(u"&OK"_s, this);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    btnHelp->setObjectName(u"btnHelp"_s);
    btnOk->setObjectName(u"btnOk"_s);
    btnCancel->setObjectName(u"btnCancel"_s);
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // The history of typed fonts (cleared text), the groups and the screen fonts.
    // The history is read without making its key; the box writes it when it changes.
    try {
        TRegistry reg;
        if (reg.OpenKey(cmbFonts->RegPath(), false))
            cmbFonts->SetItems(DecodeCommaText(reg.ReadString(cmbFonts->RegValue())));
    } catch (const Exception &) {
        // a value of another kind: no history
    }
    cmbFonts->SetRegStore(true);
    cmbFonts->setCurrentText(QString());
    // The groups as they were, in the registry text format, for as long as the dialog is open.
    try {
        TRegistry reg;
        // An Exception here is swallowed, so the dialog still opens when the copy can't be made.
        // done() removes the file again.
        ExportRegistryText(reg, u"\\"_s + ProductKeyPath() + u"\\Config\\Fonts"_s, FontGroupsBackupFile());
    } catch (const Exception &) {
    }
    // Each entry pairs a group name with its fonts in one string, such as "Arial, Helvetica".
    // Editing touches only these entries until done().
    QStringList names;
    LoadFontListNames(names);
    for (const QString &name : names)
        m_groups.append({name, LoadFontList(name)});
    // The state to compare with on OK: done() finds removed, new and changed groups by the
    // difference between this copy and m_groups.
    m_stored = m_groups;
    for (const auto &group : std::as_const(m_groups))
        cmbFontGroup->addItem(group.first);
    // Adding the first item to an empty combo box makes it current, so the choice is cleared after
    // the loop. The dialog then opens with no group chosen.
    cmbFontGroup->setCurrentIndex(-1);
    lstFonts->addItems(ScreenFonts());

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this,
            [] { ShowHelpTopic(HelpRegistryPrefix() + u"SNC>0*URL>cf_Using_Font_Sets.htm*"_s); });
    connect(spdAddGroup, &QToolButton::clicked, this, &TfrmFontDegrade::AddGroup);
    connect(spdRemoveGroup, &QToolButton::clicked, this, &TfrmFontDegrade::RemoveGroup);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex(). Code
    // that changes the group itself therefore has to call LoadSelectedGroup() afterwards.
    connect(cmbFontGroup, &QComboBox::activated, this, &TfrmFontDegrade::LoadSelectedGroup);
    connect(spdAddFont, &QToolButton::clicked, this, &TfrmFontDegrade::AddFonts);
    connect(spdRemoveFont, &QToolButton::clicked, this, &TfrmFontDegrade::RemoveFonts);
    connect(spdUp, &QToolButton::clicked, this, [this] { MoveFont(-1); });
    connect(spdDown, &QToolButton::clicked, this, [this] { MoveFont(1); });
    connect(lstSelectedFonts, &QListWidget::itemSelectionChanged, this, &TfrmFontDegrade::UpdateButtons);
    connect(lstFonts, &QListWidget::itemSelectionChanged, this, &TfrmFontDegrade::UpdateButtons);
    // Return in the box adds the typed font to the group (after the box files it in its history);
    // it does not close the dialog.
    cmbFonts->OnEnter = [this](TTolvCombo *) {
        // Makes done() write the history, also when the dialog is cancelled: typed fonts are
        // remembered apart from the changes to the groups.
        m_historyChanged = true;
        AddTypedFont(cmbFonts->currentText());
    };
    cmbFonts->OnClick = [this](TTolvCombo *) {
        m_historyChanged = true;
        AddTypedFont(cmbFonts->currentText());
    };
}

QString TfrmFontDegrade::FontGroupsBackupFile() { return ProgramFolder() + u"fonts.reg"_s; }

// Looks the name up without regard to case and returns its place in m_groups, or -1. "Sans" and
// "sans" are thus one group here, and an empty combo box text finds nothing unless a group has an
// empty name.
int TfrmFontDegrade::GroupIndex(const QString &name) const
{
    for (qsizetype i = 0; i < m_groups.size(); ++i)
        if (m_groups[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TfrmFontDegrade::SelectGroup(const QString &name)
{
    // A name that is not in the box gives index -1, which clears the choice; the load that follows
    // then leaves the font list empty.
    cmbFontGroup->setCurrentIndex(cmbFontGroup->findText(name));
    LoadSelectedGroup();
}

// Refills the font list from m_groups, so whatever the list held before is lost unless
// SaveSelectedGroup() ran after the last change.
void TfrmFontDegrade::LoadSelectedGroup()
{
    lstSelectedFonts->clear();
    const QString name = cmbFontGroup->currentText().trimmed();
    const int index = GroupIndex(name);
    if (!name.isEmpty() && index >= 0) {
        const QString list = m_groups[index].second;
        // Splitting an empty string yields one empty part, which would show as a blank row, so a
        // group without fonts is left out here. The separator has to stay the same as the one
        // SaveSelectedGroup() joins with: "Arial, Helvetica" becomes two rows.
        if (!list.isEmpty())
            lstSelectedFonts->addItems(list.split(u", "_s));
        for (QWidget *w : {static_cast<QWidget *>(lstSelectedFonts), static_cast<QWidget *>(lstFonts),
                           static_cast<QWidget *>(cmbFonts)})
            w->setEnabled(true);
    }
    UpdateButtons();
    RefreshPreview();
}

// Joins the rows, in the order shown, into the string of the current group in m_groups. The
// registry is not touched. Each method that changes the rows calls this, as the next load reads
// m_groups and not the list.
void TfrmFontDegrade::SaveSelectedGroup()
{
    const int index = GroupIndex(cmbFontGroup->currentText());
    if (index < 0)
        return;
    QStringList fonts;
    for (int i = 0; i < lstSelectedFonts->count(); ++i)
        fonts << lstSelectedFonts->item(i)->text();
    m_groups[index].second = fonts.join(u", "_s);
}

// Builds a small page with one line for each font of the list, its name written in the font
// itself. It reads the rows, not m_groups, so it shows the list as it stands.
void TfrmFontDegrade::RefreshPreview()
{
    QString html = u"<HTML><HEAD></HEAD><BODY><CENTER>"_s;
    for (int i = 0; i < lstSelectedFonts->count(); ++i) {
        const QString font = EscapeAttributeValue(lstSelectedFonts->item(i)->text());
        html += u"<FONT FACE=\""_s + font + u"\">"_s + font + u"</FONT><BR>"_s;
    }
    html += u"</CENTER></BODY></HTML>"_s;
    webPreview->LoadStrings({html});
}

void TfrmFontDegrade::AddGroup()
{
    QString name;
    if (!InputQuery(u"Add a Font Group"_s, u"Please enter a name for the new font group"_s, name))
        return;
    // A blank name or one already in use, in any case of letters, changes nothing. Groups are
    // found by name alone, so a second one of the same name could not be reached by GroupIndex().
    if (name.trimmed().isEmpty() || GroupIndex(name) >= 0)
        return;
    // The new group goes to the front both here and in the box, without fonts at first.
    m_groups.prepend({name, QString()});
    cmbFontGroup->insertItem(0, name);
    cmbFontGroup->setCurrentIndex(0);
    LoadSelectedGroup();
}

// Takes the group out of m_groups and the box, then shows the first remaining group, or none when
// that was the last. Its registry value stays until done() runs with OK.
void TfrmFontDegrade::RemoveGroup()
{
    // Found before the box is changed, because removing the item changes the current text that the
    // lookup uses.
    const int index = GroupIndex(cmbFontGroup->currentText());
    if (cmbFontGroup->currentIndex() < 0 || index < 0)
        return;
    m_groups.removeAt(index);
    cmbFontGroup->removeItem(cmbFontGroup->currentIndex());
    lstSelectedFonts->clear();
    cmbFontGroup->setCurrentIndex(cmbFontGroup->count() > 0 ? 0 : -1);
    LoadSelectedGroup();
}

void TfrmFontDegrade::AddFonts()
{
    for (int i = 0; i < lstFonts->count(); ++i) {
        QListWidgetItem *item = lstFonts->item(i);
        // The match is exact, so a font already in the group is skipped, while a name that differs
        // in case counts as another font.
        if (item->isSelected() && lstSelectedFonts->findItems(item->text(), Qt::MatchExactly).isEmpty())
            lstSelectedFonts->addItem(item->text());
    }
    SaveSelectedGroup();
    RefreshPreview();
}

// Adds a font that need not be installed. Blank text is ignored, and so is any text while no group
// is chosen, since there would be no entry to save it in.
void TfrmFontDegrade::AddTypedFont(const QString &font)
{
    const QString name = font.trimmed();
    if (name.isEmpty() || GroupIndex(cmbFontGroup->currentText()) < 0)
        return;
    if (lstSelectedFonts->findItems(name, Qt::MatchExactly).isEmpty())
        lstSelectedFonts->addItem(name);
    SaveSelectedGroup();
    RefreshPreview();
}

void TfrmFontDegrade::RemoveFonts()
{
    // Runs from the last row up, because taking a row out moves the later ones down by one. With
    // rows 1 and 2 selected, a loop going forward would remove row 1, find the old row 2 at 1 and
    // step past it.
    for (int i = lstSelectedFonts->count() - 1; i >= 0; --i)
        if (lstSelectedFonts->item(i)->isSelected())
            delete lstSelectedFonts->takeItem(i);
    SaveSelectedGroup();
    RefreshPreview();
    UpdateButtons();
}

// Moves the selected font by one row, up for -1 and down for 1. With several fonts or none
// selected, or at the end of the list, the order stays as it is.
void TfrmFontDegrade::MoveFont(int step)
{
    const QList<QListWidgetItem *> selected = lstSelectedFonts->selectedItems();
    if (selected.size() == 1) {
        const int row = lstSelectedFonts->row(selected.first());
        const int target = row + step;
        if (target >= 0 && target < lstSelectedFonts->count()) {
            QListWidgetItem *item = lstSelectedFonts->takeItem(row);
            // The target row holds also after the item is taken out: in A, B, C, moving B down
            // takes it from row 1 and inserts it at row 2 of the remaining A, C, which gives A, C,
            // B.
            lstSelectedFonts->insertItem(target, item);
            lstSelectedFonts->clearSelection();
            // The moved font is selected again, so that a further click moves the same one.
            item->setSelected(true);
            lstSelectedFonts->setCurrentItem(item);
        }
    }
    SaveSelectedGroup();
    RefreshPreview();
}

// Removing needs a selection, moving needs at least two rows, and adding needs a selection among
// the available fonts while that list is enabled.
void TfrmFontDegrade::UpdateButtons()
{
    const bool any = !lstSelectedFonts->selectedItems().isEmpty();
    spdRemoveFont->setEnabled(any);
    spdUp->setEnabled(lstSelectedFonts->count() >= 2);
    spdDown->setEnabled(lstSelectedFonts->count() >= 2);
    spdAddFont->setEnabled(!lstFonts->selectedItems().isEmpty() && lstFonts->isEnabled());
}

// Both accept() and reject() end here, so OK and Cancel share the clean-up; only the writing of
// the groups depends on the result.
void TfrmFontDegrade::done(int result)
{
    if (result == QDialog::Accepted) {
        // Only what changed is written: removed groups deleted, new and changed ones stored.
        TKorvexReg reg;
        if (OpenProductKey(reg, u"Config\\Fonts"_s, true)) {
            // A group that was removed and then added again under its old name is found here and
            // not deleted; the next loop rewrites it if its entry differs.
            for (const auto &old : std::as_const(m_stored))
                if (GroupIndex(old.first) < 0)
                    reg.DeleteValue(old.first);
            // The whole pair is compared. A stored "Sans" with "Arial" that now holds "Arial,
            // Helvetica" is not found in m_stored and is written, while an untouched group is
            // skipped.
            for (const auto &group : std::as_const(m_groups))
                if (!m_stored.contains(group))
                    reg.WriteString(group.first, group.second);
        }
    }
    if (m_historyChanged)
        cmbFonts->WriteToRegistry();
    // Comes after the registry writes, so the copy of the old groups is there for as long as they
    // are being changed.
    QFile::remove(FontGroupsBackupFile());
    QDialog::done(result);
}

// --- the order page --------------------------------------------------------------------------------

TfrmFont_DegradeStyle::TfrmFont_DegradeStyle(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_DegradeStyle"_s, hostPanel)
{
    auto *layout = new QVBoxLayout(this);
    // Appends a wrapped label to the layout, so the order of the calls is the order on the page.
    const auto text = [&](const QString &s) {
        auto *label = new QLabel(s, this);
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    text(u"The order of influence determines what tag attribute is rendered if the font tag and in-line style "
         "definition contain contradicting information."_s);
    text(u"For example: if the font tag sets the color to red and the in-line style sets it to blue, the element "
         "with the higher order of influence decides the color."_s);
    QLabel *heading = text(u"Order of Influence:"_s);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    // Both order labels start empty; ParseText() fills them from WorkText.
    lblOrder1 = text(QString());
    lblOrder1->setObjectName(u"lblOrder1"_s);
    lblOrder2 = text(QString());
    lblOrder2->setObjectName(u"lblOrder2"_s);
    btnSwapOrder = new QPushButton(u"Swap Order..."_s, this);
    btnSwapOrder->setObjectName(u"btnSwapOrder"_s);
    auto *row = new QHBoxLayout;
    row->addWidget(btnSwapOrder);
    row->addStretch(1);
    layout->addLayout(row);
    text(u"Generally in-line styles should be set to have the highest order of influence."_s);
    text(u"The font tag is outdated, but it is still worth setting for older browsers. The program can generate a "
         "font tag that approximates the in-line style; in-line styles should then have the higher order of "
         "influence."_s);
    cbxAutoGenerateFont = new QCheckBox(u"Auto-Generate Font Tag."_s, this);
    cbxAutoGenerateFont->setObjectName(u"cbxAutoGenerateFont"_s);
    layout->addWidget(cbxAutoGenerateFont);
    layout->addStretch(1);

    connect(btnSwapOrder, &QPushButton::clicked, this, &TfrmFont_DegradeStyle::SwapOrder);
    connect(cbxAutoGenerateFont, &QCheckBox::toggled, this, &TfrmFont_DegradeStyle::AutoGenerateFontClicked);
}

// Brings the check box and the order labels in line with WorkText. The check box comes first, as
// its handler may rewrite WorkText with generated font tags, and the search below has to see the
// result.
void TfrmFont_DegradeStyle::ParseText()
{
    // Ticking the box from the stored flag runs its handler, as a click does.
    const bool autoFont = AutoGenerateFont();
    cbxAutoGenerateFont->setEnabled(FontTagOuter);
    // setChecked() emits toggled only when the state changes. If the box is already ticked, the
    // handler is called directly, so that the font tags are generated for the new text too.
    if (cbxAutoGenerateFont->isChecked() != autoFont)
        cbxAutoGenerateFont->setChecked(autoFont);
    else if (autoFont)
        AutoGenerateFontClicked();
    // Lowered so that the tags are found in any case; the copy serves only to compare positions.
    const QString lowered = WorkText.toLower();
    const qsizetype font = lowered.indexOf(u"<font"_s);
    const qsizetype span = lowered.indexOf(u"<span"_s);
    // An order exists only when both tags are there. Otherwise the first label says what is
    // missing, and there is nothing to swap.
    if (font < 0 || span < 0) {
        lblOrder2->hide();
        btnSwapOrder->setEnabled(false);
        lblOrder1->setText(font >= 0   ? u"No in-line styles set."_s
                           : span >= 0 ? u"No font tags set."_s
                                       : u"No font tags or styles set."_s);
        return;
    }
    btnSwapOrder->setEnabled(true);
    lblOrder2->show();
    // The tag that opens later is the inner one, closer to the text, and decides a contradiction.
    // In "<SPAN><FONT>text" the span is at 0 and the font at 6, so the font tag is listed first.
    if (span < font) {
        lblOrder1->setText(u"1. Font Tag."_s);
        lblOrder2->setText(u"2. In-Line Styles."_s);
    } else {
        lblOrder1->setText(u"1. In-Line Styles."_s);
        lblOrder2->setText(u"2. Font Tag."_s);
    }
}

// Takes both tags out of the text and puts them back nested the other way round. Without both of
// them nothing changes.
void TfrmFont_DegradeStyle::SwapOrder()
{
    const QString font = FindTagInText(WorkText, u"FONT"_s);
    const QString span = FindTagInText(WorkText, u"SPAN"_s);
    if (font.isEmpty() || span.isEmpty())
        return;
    // The tags are fetched before this copy is stripped of them, and WorkText keeps its old value
    // until the new text is complete.
    QString text = WorkText;
    RemoveTagPair(text, u"FONT"_s);
    RemoveTagPair(text, u"SPAN"_s);
    // The label tells the present nesting, so its wording must match what ParseText() sets.
    // In-line styles first means the span is inside now; it becomes the outer tag, and the closing
    // tags follow in reverse order.
    if (lblOrder1->text() == u"1. In-Line Styles."_s)
        text = span + font + text + CaseTag(u"</FONT>"_s) + CaseTag(u"</SPAN>"_s);
    else
        text = font + span + text + CaseTag(u"</SPAN>"_s) + CaseTag(u"</FONT>"_s);
    // Changed before ParseText() is called, which enables the check box by this flag.
    FontTagOuter = !FontTagOuter;
    WorkText = text;
    ParseText();
    RefreshPreview();
}

// Stores the flag and, when ticked, generates the font tags in WorkText; unticking leaves the tags
// already in the text. It must not call ParseText(), which calls this method whenever the box is
// already ticked and the flag is set, so the two would call each other without end.
void TfrmFont_DegradeStyle::AutoGenerateFontClicked()
{
    if (cbxAutoGenerateFont->isChecked()) {
        SetAutoGenerateFont(true);
        WorkText = GenerateFontTags(WorkText);
    } else {
        SetAutoGenerateFont(false);
    }
    RefreshPreview();
}

} // namespace kv::styles
