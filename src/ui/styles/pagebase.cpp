/*
 * Gives the pages of the format dialog their common workings: tag building from a page's options,
 * the preview file, and lists of fonts and colours backed by stored settings. A control's value
 * goes through StoreValue into the shared style; ApplyStyle then rewrites WorkText where the mode
 * has one, and RefreshPreview writes the page and hands its name to the pane. The font and colour
 * helpers change the stored list first and then select the matching entry, so callers read the new
 * value from the combo. Questions to the user pass through replaceable hooks, and an empty hook
 * means the real dialog.
 */
#include "ui/styles/pagebase.h"

#include "core/reghelpers.h"
#include "platform/dialogs.h"
#include "styles/csscolours.h"
#include "styles/cssrules.h"
#include "ui/common/ownedwindow.h"
#include "ui/styles/fontgroups.h"
#include "ui/styles/previewpanes.h"
#include "ui/styles/valuecombo.h"
#include "ui/widgets/colourpicker.h"

#include <QApplication>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

#include <fontconfig/fontconfig.h>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

// The reference leads to one function object for the whole run, so assigning to the result
// replaces the input box for later calls, and assigning an empty function brings it back.
TInputQuery &InputQueryHook()
{
    static TInputQuery hook;
    return hook;
}

bool InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    // The hook gets the caller's value by reference and does the writing itself. In the dialog
    // branch below, the value stays untouched on Cancel.
    if (const TInputQuery &hook = InputQueryHook())
        return hook(caption, prompt, value);
    bool ok = false;
    const QString answer = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}

TColourQuery &ColourQueryHook()
{
    static TColourQuery hook;
    return hook;
}

TCreateMacro &CreateMacroHook()
{
    static TCreateMacro hook;
    return hook;
}

const QStringList &ScreenFonts()
{
    // Each installed font once by its first family name, as fontconfig lists them (fontconfig's
    // aliases such as "Sans Serif" are no fonts).
    static const QStringList fonts = [] {
        QStringList list;
        // An empty pattern matches every font; the object set limits the answer to the family
        // property.
        FcPattern *pattern = FcPatternCreate();
        FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet *set = FcFontList(nullptr, pattern, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8 *family = nullptr;
                // The string belongs to the font set, so it is copied into a QString before the
                // set is destroyed. Several faces of one family, such as regular and bold, give
                // the same name, hence the duplicate test.
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
                    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(family)).trimmed();
                    if (!name.isEmpty() && !list.contains(name))
                        list << name;
                }
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        // Case is ignored first and breaks ties second, so names that differ just in case still
        // have a fixed order: "Arial", "arial", "Courier".
        std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        return list;
    }();
    return fonts;
}

// The flag is the presence of the subkey; no value in it is read.
bool AutoGenerateFont() { return RegSubkeyExists(MarkersKeyPath(), u"Auto-Generate_Font"_s); }

void SetAutoGenerateFont(bool on)
{
    if (on)
        CreateRegSubkey(MarkersKeyPath(), u"Auto-Generate_Font"_s);
    else
        DeleteRegSubkey(MarkersKeyPath(), u"Auto-Generate_Font"_s);
}

// --- TfrmPageHolder --------------------------------------------------------------------------------

TfrmPageHolder::TfrmPageHolder(const QString &formName, QWidget *hostPanel)
    : QWidget(hostPanel), Embedded(hostPanel != nullptr), HostPanel(hostPanel), SampleText(kv::styles::SampleText())
{
    // The name also steers the code: RefreshPreview compares it with "frmFont_Style" to choose the
    // form of the style preview.
    setObjectName(formName);
    if (hostPanel) {
        // A host that already has a layout keeps it, margins included, and the page is added to
        // it.
        if (!hostPanel->layout()) {
            auto *layout = new QVBoxLayout(hostPanel);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        hostPanel->layout()->addWidget(this);
    }
}

TfrmPageHolder::~TfrmPageHolder() = default;

// Built anew on each call, so a change to UpperCaseTags or FontTagOuter takes effect with the next
// tag.
TTagBuilder TfrmPageHolder::Builder() const
{
    TTagBuilder builder;
    builder.UpperCaseTags = UpperCaseTags;
    builder.FontTagOuter = FontTagOuter;
    return builder;
}

QString TfrmPageHolder::GenerateFontTags(const QString &text) const
{
    // Stands in for the style while the page has none, so the builder still gets a valid
    // reference.
    static const TStyle empty;
    return Builder().GenerateFontTags(text, Style ? *Style : empty);
}

void TfrmPageHolder::ApplyStyle()
{
    // In the other modes WorkText stays as it is and just the preview is renewed. The last
    // argument can be true in font mode alone, and the stored flag is read again each time, so
    // switching it needs no reload of the page.
    if (Style && (Mode == fmFormatFont || Mode == fmFormatParagraph))
        WorkText = Builder().ApplyStyle(Mode, WorkText, *Style, Mode == fmFormatFont && AutoGenerateFont());
    RefreshPreview();
}

void TfrmPageHolder::WritePreview(const QStringList &lines) const
{
    if (PreviewFileName.isEmpty())
        return;
    // QSaveFile puts the new page in place at commit, so the pane does not load a half-written
    // one; if opening fails, the earlier preview file remains.
    QSaveFile file(PreviewFileName);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The page lives in the private temporary folder: links relative to the edited file are read
    // from that file's folder.
    QStringList page = lines;
    if (!BaseFileName.isEmpty() && page.size() > 1 && page[1] == u"<HEAD>"_s)
        page.insert(2, u"<BASE HREF=\""_s + EscapeAttributeValue(QUrl::fromLocalFile(QFileInfo(BaseFileName).absolutePath() + u'/').toString()) + u"\">"_s);
    file.write(page.join(u"\r\n"_s).append(u"\r\n"_s).toUtf8());
    file.commit();
}

void TfrmPageHolder::RefreshPreview()
{
    static const TStyle empty;
    const TStyle &style = Style ? *Style : empty;
    // Font mode previews the work text, the others preview the style. A page that changes WorkText
    // must therefore do so before calling this.
    if (Mode == fmFormatFont)
        WritePreview(FontPreviewLines(WorkText, NoText));
    else if (Mode == fmFormatParagraph)
        WritePreview(ParagraphPreviewLines(style, IsFontPage()));
    else
        WritePreview(StylePreviewLines(style, Mode, objectName() == u"frmFont_Style"_s));
    if (PreviewPane)
        PreviewPane->ShowFile(PreviewFileName);
}

void TfrmPageHolder::LoadFontNameItems(TEditComboBox *combo)
{
    // The order is relied on elsewhere: "Not Specified" is at index 0 and the groups follow from
    // index 1, in the order LoadFontListNames gives them. SelectFontName computes a group's index
    // from this.
    QStringList items = {NotSpecifiedText()};
    QStringList groups;
    LoadFontListNames(groups);
    // The last entry of the block is stored with a leading underscore, as is the last font below:
    // groups A and B become "A", "_B".
    for (qsizetype i = 0; i < groups.size(); ++i)
        items << (i == groups.size() - 1 ? u'_' + groups[i] : groups[i]);
    const QStringList &fonts = ScreenFonts();
    for (qsizetype i = 0; i < fonts.size(); ++i)
        items << (i == fonts.size() - 1 ? u'_' + fonts[i] : fonts[i]);
    items << u"Enter Font Name..."_s;
    combo->SetStoredItems(items);
    combo->SetItemImages(true);
    combo->setCurrentIndex(0);
}

void TfrmPageHolder::SelectFontName(TEditComboBox *combo, const QString &fontText)
{
    QString text = fontText;
    if (text.isEmpty()) {
        combo->setCurrentIndex(0);
        return;
    }
    // Quotes go and each comma is followed by a space, so a list is compared in one spelling:
    // "Arial,'Times New Roman'" becomes "Arial, Times New Roman". The loop bound is read again on
    // each pass because the text grows.
    text.remove(u'"');
    text.remove(u'\'');
    for (qsizetype i = 0; i < text.size() - 1; ++i)
        if (text[i] == u',' && text[i + 1] != u' ')
            text.insert(i + 1, u' ');
    // Only a list of several fonts that the combo does not know gets this far; a single unknown
    // name goes straight to SetValue.
    if (combo->FindComboItem(text) < 0 && text.contains(u',')) {
        QStringList groups;
        LoadFontListNames(groups);
        const int group = FindFontListIndex(groups, text);
        if (group >= 0) {
            // One is added for "Not Specified" at index 0: the group at position 2 is combo index
            // 3.
            combo->setCurrentIndex(group + 1);
            return;
        }
        QString name;
        if (InputQuery(u"Create New Degradable Font"_s, u"Enter a degradable font name"_s, name) && !name.trimmed().isEmpty()) {
            SaveFontList(name.trimmed(), text);
            LoadFontNameItems(combo);
            // Runs again on the refilled list, where the saved group can be found by its fonts.
            // Cancel or a blank name skips this and shows the list itself as the value.
            SelectFontName(combo, text);
            return;
        }
    }
    combo->SetValue(text);
}

QString TfrmPageHolder::FontValueOf(const TEditComboBox *combo, bool quoteFamilies)
{
    const QString value = combo->GetValue();
    QStringList groups;
    LoadFontListNames(groups);
    // A value that is no group's name, "Not Specified" included, is returned as it stands;
    // quoteFamilies affects just the fonts of a group.
    if (!value.isEmpty() && value != NotSpecifiedText() && groups.contains(value)) {
        const QString list = LoadFontList(value);
        return quoteFamilies ? QuoteFontFamilyList(list) : list;
    }
    return value;
}

void TfrmPageHolder::AddColour(TColourCombo *combo, const std::function<void()> &apply)
{
    TColor colour = 0;
    const TColourQuery &hook = ColourQueryHook();
    if (!(hook ? hook(this, &colour) : PickColour(this, &colour, false)))
        return;
    const QString text = u'#' + ColorToCssHex(colour);
    if (combo->FindComboItem(text) >= 0) {
        MessageDlg(u"This color already exists"_s, mtError, mbOK);
        return;
    }
    combo->AddStoredItem(text);
    QPixmap swatch(16, 12);
    // The red part is in the lowest byte: 0xCC8040 gives red 0x40, green 0x80 and blue 0xCC.
    swatch.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    combo->setItemIcon(combo->count() - 1, QIcon(swatch));
    combo->setCurrentIndex(combo->count() - 1);
    // The whole list is stored again, and the new colour is already selected, so apply reads it
    // from the combo.
    SaveCssColours(JoinColourItems(combo->StoredItems()));
    if (apply)
        apply();
}

void TfrmPageHolder::DeleteColour(TColourCombo *combo, const std::function<void()> &apply)
{
    const QString chosen = combo->ColourText();
    // The default colours are matched as words of the default list.
    const QStringList defaults = DefaultCssColours().split(u',');
    // A word of the default list may carry a leading underscore that the chosen text lacks, so
    // both spellings are compared.
    const bool isDefault = std::any_of(defaults.cbegin(), defaults.cend(), [&](const QString &d) {
        return d.compare(chosen, Qt::CaseInsensitive) == 0 || d.compare(u'_' + chosen, Qt::CaseInsensitive) == 0;
    });
    // Index -1 is no selection and 0 is the first entry; neither can be deleted.
    if (combo->currentIndex() <= 0 || isDefault) {
        MessageDlg(u"Only user defined colors may be deleted."_s, mtInformation, mbOK);
        return;
    }
    combo->removeItem(combo->currentIndex());
    SaveCssColours(JoinColourItems(combo->StoredItems()));
    combo->setCurrentIndex(0);
    if (apply)
        apply();
}

void TfrmPageHolder::EditFontGroups(TEditComboBox *combo, const std::function<void()> &changed)
{
    // Read before the dialog opens, since refilling the list later sets the combo back to index 0.
    const QString before = combo->GetValue();
    // The dialog belongs to the window: the page (and its combo) can go without it, when the page
    // is rebuilt while the dialog waits.
    const QPointer<TfrmPageHolder> self(this);
    const QPointer<TEditComboBox> field(combo);
    TOwnedWindow<TfrmFontDegrade> dialog(window());
    dialog->SelectGroup(before);
    const bool ok = dialog->exec() == QDialog::Accepted;
    // Tested before any member or the combo is touched: each of the three may have been destroyed
    // while exec ran its own event loop.
    if (!dialog || !self || !field)
        return;
    // After Cancel the groups are as they were and the page keeps its font: a group chosen or
    // made in the dialog is not taken. OK without a group chosen keeps it too.
    const QString chosen = dialog->cmbFontGroup->currentText();
    const QString group = ok && !chosen.isEmpty() ? chosen : before;
    // Refilled after Cancel too; the callback below runs after OK alone, even when the group is
    // the same.
    LoadFontNameItems(combo);
    combo->SetValue(group);
    if (ok && changed)
        changed();
}

TEditComboBox *TfrmPageHolder::MakeValueCombo(const QString &name, const QStringList &items, const QString &trigger,
                                              bool abs, bool rel, bool percent)
{
    auto *combo = new TEditComboBox(this);
    combo->setObjectName(name);
    // "Not Specified" comes first, so index 0 selected below means no value.
    QStringList all = {NotSpecifiedText()};
    all += items;
    combo->SetStoredItems(all);
    combo->pbTriggerText = trigger;
    // Without a trigger text the list takes no typed value.
    combo->pbAllowTextBox = !trigger.isEmpty();
    combo->pbzAbsUnits = abs;
    combo->pbzRelUnits = rel;
    combo->pbzPCUnits = percent;
    if (abs || rel || percent)
        combo->SetCreateUnitCombo(true);
    combo->SetItemImages(true);
    combo->setCurrentIndex(0);
    return combo;
}

void TfrmPageHolder::AddValueRow(QGridLayout *grid, int row, const QString &caption, TEditComboBox *combo)
{
    auto *label = new QLabel(caption, this);
    label->setBuddy(combo);
    grid->addWidget(label, row, 0);
    grid->addWidget(combo, row, 1);
    // A combo without units has no second list, and its row leaves column 2 empty. The caption's
    // "&" marks the shortcut key and is taken out of the spoken name.
    if (QComboBox *units = combo->UnitCombo()) {
        // Named after its value: "Thickness: unit".
        units->setAccessibleName(QString(caption).remove(u'&') + u" unit"_s);
        grid->addWidget(units, row, 2);
    }
}

TColourCombo *TfrmPageHolder::MakeColourCombo(const QString &name)
{
    auto *combo = new TColourCombo(this);
    combo->setObjectName(name);
    combo->FillColours();
    return combo;
}

// Changes the style alone; the caller follows with ApplyStyle to bring the work text and preview
// up to date. Without a style the value is dropped.
void TfrmPageHolder::StoreValue(TCssProperty property, const TEditComboBox *combo)
{
    if (!Style)
        return;
    const QString value = combo->GetValue();
    Style->Value(property) = value == NotSpecifiedText() ? ResetValue() : value;
}

} // namespace kv::styles
