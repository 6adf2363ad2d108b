/*
 * Runs two pages of a format dialog, one editing tags inside WorkText, the other editing
 * properties of Style. Loading goes from the text or the style into the controls, through
 * ParseText and SetStyleAttributes. An edit goes the other way: a control's signal reaches a
 * handler, which writes the value and then ends in RefreshPreview or ApplyStyle. Both directions
 * move the same controls, so a load must not pass for an edit: the tag page raises m_parsing while
 * it loads, and the style page blocks the signals of its value combos. The constructors connect
 * the handlers last, after the controls are built and the font list is filled.
 */
#include "ui/styles/fontpages.h"

#include "core/taghelpers.h"
#include "styles/tagfunctions.h"
#include "ui/styles/valuecombo.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {

// Strips spaces, double quotes and angle brackets from both ends of an attribute value, so that
// what is left can be matched against combo entries. For example "+2"> comes out as +2. Such
// characters inside the value stay.
QString trimTagValue(const QString &value)
{
    static const QString junk = u" \"<>"_s;
    qsizetype from = 0, to = value.size();
    // Both loops stop where from meets to, so an empty value, or one made of these characters
    // alone, gives an empty string and never an index outside the text.
    while (from < to && junk.contains(value[from]))
        ++from;
    while (to > from && junk.contains(value[to - 1]))
        --to;
    return value.mid(from, to - from);
}

// Some combo entries carry a leading underscore that must not reach the tag or the style. One
// underscore is dropped, so _blue becomes blue and __x becomes _x; a lone underscore is kept
// because the size must be above 1.
QString withoutUnderscore(const QString &value) { return value.startsWith(u'_') && value.size() > 1 ? value.mid(1) : value; }

// The object name is set apart from the caption, so a lookup by name keeps working when the
// caption changes. The parent owns the button.
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

QLabel *note(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // The notes are long sentences; without wrapping, each would ask for its full length on one
    // line and widen the page.
    label->setWordWrap(true);
    return label;
}

} // namespace

// --- the Font Tags page ----------------------------------------------------------------------------

TfrmFont_Tag::TfrmFont_Tag(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_Tag"_s, hostPanel)
{
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);

    cmbFontName = new TEditComboBox(this);
    cmbFontName->setObjectName(u"cmbFontName"_s);
    cmbFontName->pbTriggerText = u"Enter Font Name..."_s;
    cmbFontName->pbAllowTextBox = true;
    grid->addWidget(new QLabel(u"Font:"_s, this), 0, 0);
    grid->addWidget(cmbFontName, 0, 1);
    btnEditFont = makeButton(this, u"btnEditFont"_s, u"..."_s);
    btnEditFont->setToolTip(u"Edit Degradable Fonts"_s);
    grid->addWidget(btnEditFont, 0, 2);

    // Builds 21 entries in three runs: 1 to 7, then +1 to +7, then -1 to -7. The signed ones are
    // FONT sizes relative to the base size, so the sign is part of the value and must survive into
    // the attribute.
    QStringList sizes;
    for (int i = 1; i <= 7; ++i)
        sizes << QString::number(i);
    for (int i = 1; i <= 7; ++i)
        sizes << u'+' + QString::number(i);
    for (int i = 1; i <= 7; ++i)
        sizes << u'-' + QString::number(i);
    cmbFontSize = MakeValueCombo(u"cmbFontSize"_s, sizes);
    grid->addWidget(new QLabel(u"Size:"_s, this), 1, 0);
    grid->addWidget(cmbFontSize, 1, 1);

    cmbFontColor = MakeColourCombo(u"cmbFontColor"_s);
    grid->addWidget(new QLabel(u"Color:"_s, this), 2, 0);
    grid->addWidget(cmbFontColor, 2, 1);
    auto *colourButtons = new QHBoxLayout;
    btnAddColor2Font = makeButton(this, u"btnAddColor2Font"_s, u"Add Color"_s);
    btnDeleteColorfrmFont = makeButton(this, u"btnDeleteColorfrmFont"_s, u"Delete Color"_s);
    colourButtons->addWidget(btnAddColor2Font);
    colourButtons->addWidget(btnDeleteColorfrmFont);
    colourButtons->addStretch(1);
    grid->addLayout(colourButtons, 3, 1);
    grid->setColumnStretch(1, 1);

    auto *options = new QGroupBox(u"Options..."_s, this);
    auto *optionGrid = new QGridLayout(options);
    // The lambda captures by reference, which is fine because it is called only while this
    // constructor runs. The check boxes belong to the options group, not to the page itself.
    const auto box = [&](const QString &name, const QString &caption, int row, int column) {
        auto *check = new QCheckBox(caption, options);
        check->setObjectName(name);
        optionGrid->addWidget(check, row, column);
        return check;
    };
    chkBold = box(u"chkBold"_s, u"&Bold"_s, 0, 0);
    chkItalic = box(u"chkItalic"_s, u"&Italic"_s, 1, 0);
    chkUnderline = box(u"chkUnderline"_s, u"&Underline"_s, 2, 0);
    chkSuper = box(u"chkSuper"_s, u"Su&perscript"_s, 0, 1);
    chkSub = box(u"chkSub"_s, u"&Subscript"_s, 1, 1);
    chkBlink = box(u"chkBlink"_s, u"B&linking"_s, 2, 1);
    // Hidden and left out of the toggled connections below: ParseText still sets this box from the
    // text, but toggling it changes no tag.
    chkBlink->hide();
    layout->addWidget(options);

    auto *macroGroup = new QGroupBox(u"Create a macro from these settings..."_s, this);
    auto *macroRow = new QHBoxLayout(macroGroup);
    btnMacro = makeButton(macroGroup, u"btnMacro"_s, u"Create Macro"_s);
    macroRow->addWidget(btnMacro);
    macroRow->addStretch(1);
    layout->addWidget(macroGroup);
    // The hook is tested once, while the page is built. One installed later does not enable the
    // button of a page that already exists.
    if (!CreateMacroHook()) {
        btnMacro->setEnabled(false);
        btnMacro->setToolTip(u"Create a macro from these settings (not available yet)"_s);
    }

    Label2 = note(this, u"Label2"_s, u"Note: Any set in-line styles will overwrite the font attributes this dialog."_s);
    Label5 = note(this, u"Label5"_s,
                  u"For example: If, in the in-line font window you have set the font color to 'blue', then, changing "
                  "the font color in this window will have no effect because the in-line style definition "
                  "'overwrites' the font definition."_s);
    Label6 = note(this, u"Label6"_s, u"Note: Any set font attributes in this dialog will overwrite the in-line styles attributes."_s);
    Label7 = note(this, u"Label7"_s,
                  u"For example: If, in this window you set the font color to 'blue', then changing the color of the "
                  "font in the in-line styles window will have no effect because the font attributes 'overwrites' "
                  "the in-line style definition."_s);
    for (QLabel *label : {Label2, Label5, Label6, Label7})
        layout->addWidget(label);
    layout->addStretch(1);

    // Filled before the connections are made, so adding the items cannot run FontNameChanged and
    // write a FACE into the text.
    LoadFontNameItems(cmbFontName);

    connect(cmbFontName, &TEditComboBox::Changed, this, &TfrmFont_Tag::FontNameChanged);
    connect(cmbFontSize, &TEditComboBox::Changed, this, &TfrmFont_Tag::FontSizeChanged);
    connect(cmbFontColor, &TColourCombo::Changed, this, &TfrmFont_Tag::FontColorChanged);
    // The dialog helpers receive the page's own change handler as a callback, so a colour added, a
    // colour deleted or an edited font group takes the same path into WorkText as a choice made in
    // the combo.
    connect(btnAddColor2Font, &QPushButton::clicked, this, [this] { AddColour(cmbFontColor, [this] { FontColorChanged(); }); });
    connect(btnDeleteColorfrmFont, &QPushButton::clicked, this,
            [this] { DeleteColour(cmbFontColor, [this] { FontColorChanged(); }); });
    connect(btnEditFont, &QPushButton::clicked, this, [this] { EditFontGroups(cmbFontName, [this] { FontNameChanged(); }); });
    // toggled also fires for setChecked, so ParseText sets these signals off as well; CheckChanged
    // relies on m_parsing to ignore them. The pointer is captured by value because the loop
    // variable is gone by the time a box is toggled.
    for (QCheckBox *check : {chkBold, chkItalic, chkUnderline, chkSuper, chkSub})
        connect(check, &QCheckBox::toggled, this, [this, check] { CheckChanged(check); });
    connect(btnMacro, &QPushButton::clicked, this, [this] {
        QString before, after;
        SplitForMacro(WorkText, before, after);
        // The hook is fetched again at the click and skipped when empty, so the call does not
        // depend on the test made while the page was built.
        if (const TCreateMacro &hook = CreateMacroHook())
            hook(u"Font"_s, before, after);
    });
}

void TfrmFont_Tag::SplitForMacro(const QString &text, QString &before, QString &after)
{
    // Cuts the text into an opening and a closing half and drops what stands between them. For
    // <B>word</B> with a middle of 3, before is <B>, the next < is found at 7, and after is </B>.
    // When no < follows the middle, after is empty.
    const qsizetype middle = FindMiddleTagEnd(text);
    before = text.left(middle);
    const qsizetype next = text.indexOf(u'<', middle);
    after = next < 0 ? QString() : text.mid(next);
}

void TfrmFont_Tag::ParseText()
{
    // Must be raised before the first control is touched and lowered after the last. Otherwise
    // setting a box or a combo would run its handler and edit WorkText while it is still being
    // read.
    m_parsing = true;
    // One pair of notes shows at a time. With the FONT tag outside, the in-line style is the inner
    // one and wins, so the first pair applies; with FONT inside, the second pair does.
    for (QLabel *label : {Label2, Label5})
        label->setVisible(FontTagOuter);
    for (QLabel *label : {Label6, Label7})
        label->setVisible(!FontTagOuter);
    // Has to come before the searches below: the result replaces WorkText, and the controls must
    // show the tags of the new text.
    if (AutoGenerateFont())
        WorkText = GenerateFontTags(WorkText);
    // FindTagInText gives an empty string when the tag is absent, so each box shows whether its
    // tag occurs in WorkText at all, not how much of the text it covers.
    chkBold->setChecked(!FindTagInText(WorkText, u"B"_s).isEmpty());
    chkItalic->setChecked(!FindTagInText(WorkText, u"I"_s).isEmpty());
    chkUnderline->setChecked(!FindTagInText(WorkText, u"U"_s).isEmpty());
    chkSub->setChecked(!FindTagInText(WorkText, u"SUB"_s).isEmpty());
    chkSuper->setChecked(!FindTagInText(WorkText, u"SUP"_s).isEmpty());
    chkBlink->setChecked(!FindTagInText(WorkText, u"BLINK"_s).isEmpty());
    const QString font = FindTagInText(WorkText, u"FONT"_s);
    if (!font.isEmpty()) {
        // The value read from the tag is trimmed before it is matched, since it may still carry
        // quotes or a bracket. FACE, further down, goes to SelectFontName as it was read.
        cmbFontSize->SetValue(trimTagValue(ReadTagAttribute(font, u"SIZE"_s)));
        const QString colour = trimTagValue(ReadTagAttribute(font, u"COLOR"_s));
        if (colour.isEmpty())
            cmbFontColor->setCurrentIndex(0);
        else
            cmbFontColor->SelectColour(colour);
        SelectFontName(cmbFontName, ReadTagAttribute(font, u"FACE"_s));
    }
    m_parsing = false;
}

// Shared path of the three FONT attributes. The value is taken by copy because it is normalised
// here before it is written.
void TfrmFont_Tag::AttributeChanged(const QString &attribute, QString value)
{
    if (m_parsing)
        return;
    // The underscore goes first, so that an entry for "not specified" that carries one still
    // matches the comparison. That choice is then passed on as an empty value, and its caption
    // never ends up in the tag.
    value = withoutUnderscore(value);
    if (value == NotSpecifiedText())
        value.clear();
    Builder().SetFontAttribute(WorkText, attribute, value);
    // Comes after the attribute has been written, as it may take out the whole tag. It also
    // refreshes the preview, which is why there is no refresh here.
    CheckForEmptyFont();
}

void TfrmFont_Tag::CheckForEmptyFont()
{
    // Judges by the three combos, not by the attributes in the tag: once face, colour and size are
    // all unspecified, the FONT pair is removed. The face also counts as unspecified when its
    // value is empty. The search comes last in the condition, so RemoveTagPair runs only when
    // there is a FONT tag.
    const QString font = cmbFontName->GetValue();
    const bool noFont = font.isEmpty() || font == NotSpecifiedText();
    if (noFont && cmbFontColor->ColourText() == NotSpecifiedText() && cmbFontSize->GetValue() == NotSpecifiedText() &&
        !FindTagInText(WorkText, u"FONT"_s).isEmpty())
        RemoveTagPair(WorkText, u"FONT"_s);
    RefreshPreview();
}

void TfrmFont_Tag::FontNameChanged() { AttributeChanged(u"FACE"_s, FontValueOf(cmbFontName, false)); }

void TfrmFont_Tag::FontSizeChanged() { AttributeChanged(u"SIZE"_s, cmbFontSize->currentText()); }

void TfrmFont_Tag::FontColorChanged() { AttributeChanged(u"COLOR"_s, cmbFontColor->ColourText()); }

void TfrmFont_Tag::CheckChanged(QCheckBox *box)
{
    if (m_parsing)
        return;
    // Maps the box to its tag name. The bare name serves the search and the removal, while the
    // insertion needs it in brackets, as in <SUP>. A box without a mapping, such as chkBlink,
    // changes nothing.
    QString name;
    if (box == chkBold)
        name = u"B"_s;
    else if (box == chkItalic)
        name = u"I"_s;
    else if (box == chkUnderline)
        name = u"U"_s;
    else if (box == chkSuper)
        name = u"SUP"_s;
    else if (box == chkSub)
        name = u"SUB"_s;
    else
        return;
    // The text decides, not the previous state of the box: a tag that is already there is not
    // inserted twice, and one that is missing is not removed. The preview is refreshed in either
    // case.
    const bool present = !FindTagInText(WorkText, name).isEmpty();
    if (box->isChecked() && !present)
        InsertInnerTag(WorkText, u'<' + name + u'>');
    else if (!box->isChecked() && present)
        RemoveTagPair(WorkText, name);
    RefreshPreview();
}

// --- the Font page ---------------------------------------------------------------------------------

TfrmFont_Style::TfrmFont_Style(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_Style"_s, hostPanel)
{
    auto *layout = new QGridLayout(this);

    auto *fontGroup = new QGroupBox(u"Font..."_s, this);
    auto *fontGrid = new QGridLayout(fontGroup);
    cmbFontFamily = new TEditComboBox(fontGroup);
    cmbFontFamily->setObjectName(u"cmbFontFamily"_s);
    cmbFontFamily->pbTriggerText = u"Enter Font Name..."_s;
    cmbFontFamily->pbAllowTextBox = true;
    fontGrid->addWidget(new QLabel(u"Face:"_s, fontGroup), 0, 0);
    fontGrid->addWidget(cmbFontFamily, 0, 1);
    btnSelectFontDegrade = makeButton(fontGroup, u"btnSelectFontDegrade"_s, u"..."_s);
    btnSelectFontDegrade->setToolTip(u"Edit Degradable Fonts"_s);
    fontGrid->addWidget(btnSelectFontDegrade, 0, 2);
    cmbSize = MakeValueCombo(u"cmbSize"_s,
                             {u"xx-small"_s, u"x-small"_s, u"small"_s, u"medium"_s, u"large"_s, u"x-large"_s,
                              u"_xx-large"_s, u"smaller"_s, u"_larger"_s, u"Enter Number..."_s},
                             u"Enter Number..."_s, true, true, true);
    // Limits typed input to digits, signs and the decimal point, which is enough for values such
    // as 12, +1.5 or -2.
    cmbSize->pbLimitChar = true;
    cmbSize->pbAllowedChar = u"1234567890-+."_s;
    AddValueRow(fontGrid, 1, u"Size:"_s, cmbSize);
    cmbVerticalAlign = MakeValueCombo(u"cmbVerticalAlign"_s,
                                      {u"baseline"_s, u"sub"_s, u"super"_s, u"top"_s, u"text-top"_s, u"middle"_s,
                                       u"bottom"_s, u"_text-bottom"_s, u"Enter Number..."_s},
                                      u"Enter Number..."_s, false, false, true);
    AddValueRow(fontGrid, 2, u"Vert Align:"_s, cmbVerticalAlign);
    fontGrid->setColumnStretch(1, 1);
    layout->addWidget(fontGroup, 0, 0, 1, 2);

    // The doubled ampersand shows as a single one; on its own it would mark a shortcut letter in
    // the title.
    auto *boldGroup = new QGroupBox(u"Bold  && Italics..."_s, this);
    auto *boldGrid = new QGridLayout(boldGroup);
    // Thirteen entries: the four keywords, then 100 to 900 in steps of 100, the numeric weights of
    // CSS.
    QStringList weights = {u"normal"_s, u"bold"_s, u"bolder"_s, u"lighter"_s};
    for (int w = 100; w <= 900; w += 100)
        weights << QString::number(w);
    cmbFontWeight = MakeValueCombo(u"cmbFontWeight"_s, weights);
    AddValueRow(boldGrid, 0, u"Weight:"_s, cmbFontWeight);
    cmbFontStyle = MakeValueCombo(u"cmbFontStyle"_s, {u"normal"_s, u"italic"_s, u"oblique"_s});
    AddValueRow(boldGrid, 1, u"Style:"_s, cmbFontStyle);
    layout->addWidget(boldGroup, 1, 0);

    auto *spacingGroup = new QGroupBox(u"Spacing..."_s, this);
    auto *spacingGrid = new QGridLayout(spacingGroup);
    cmbWordSpacing = MakeValueCombo(u"cmbWordSpacing"_s, {u"_normal"_s, u"Enter Number..."_s}, u"Enter Number..."_s, true, true);
    AddValueRow(spacingGrid, 0, u"Word Spacing:"_s, cmbWordSpacing);
    cmbLetterSpacing = MakeValueCombo(u"cmbLetterSpacing"_s, {u"_normal"_s, u"Enter Number..."_s}, u"Enter Number..."_s, true, true);
    AddValueRow(spacingGrid, 1, u"Letter Spacing:"_s, cmbLetterSpacing);
    layout->addWidget(spacingGroup, 1, 1);

    const auto toggle = [](QWidget *parent, QLayout *row, const QString &name, const QString &caption, const QString &hint) {
        auto *button = new QToolButton(parent);
        button->setObjectName(name);
        button->setText(caption);
        button->setToolTip(hint);
        button->setCheckable(true);
        row->addWidget(button);
        return button;
    };
    auto *stylesGroup = new QGroupBox(u"Styles..."_s, this);
    auto *stylesRow = new QHBoxLayout(stylesGroup);
    btnFontUnderline = toggle(stylesGroup, stylesRow, u"btnFontUnderline"_s, u"U"_s, u"Underline"_s);
    btnFontBlink = toggle(stylesGroup, stylesRow, u"btnFontBlink"_s, u"Bl"_s, u"Blink"_s);
    btnFontLineThrough = toggle(stylesGroup, stylesRow, u"btnFontLineThrough"_s, u"S"_s, u"Strikeout"_s);
    btnFontOverline = toggle(stylesGroup, stylesRow, u"btnFontOverline"_s, u"O"_s, u"Overline"_s);
    btnFontNone = toggle(stylesGroup, stylesRow, u"btnFontNone"_s, u"None"_s, u"None"_s);
    layout->addWidget(stylesGroup, 2, 0);
    auto *capsGroup = new QGroupBox(u"Capitalization..."_s, this);
    auto *capsRow = new QHBoxLayout(capsGroup);
    btnFontUpper = toggle(capsGroup, capsRow, u"btnFontUpper"_s, u"AB"_s, u"Uppercase"_s);
    btnFontCaps = toggle(capsGroup, capsRow, u"btnFontCaps"_s, u"Ab"_s, u"Capitalize"_s);
    btnFontLower = toggle(capsGroup, capsRow, u"btnFontLower"_s, u"ab"_s, u"Lowercase"_s);
    btnFontSmlCaps = toggle(capsGroup, capsRow, u"btnFontSmlCaps"_s, u"Sc"_s, u"Smallcaps"_s);
    layout->addWidget(capsGroup, 2, 1);

    auto *colourGroup = new QGroupBox(u"Text Color..."_s, this);
    auto *colourRow = new QHBoxLayout(colourGroup);
    cmbColor = MakeColourCombo(u"cmbColor"_s);
    btnAddColor = makeButton(colourGroup, u"btnAddColor"_s, u"Add Color"_s);
    btnDelColor = makeButton(colourGroup, u"btnDelColor"_s, u"Delete Color"_s);
    colourRow->addWidget(cmbColor, 1);
    colourRow->addWidget(btnAddColor);
    colourRow->addWidget(btnDelColor);
    layout->addWidget(colourGroup, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);

    LoadFontNameItems(cmbFontFamily);

    using P = TCssProperty;
    connect(cmbFontFamily, &TEditComboBox::Changed, this, &TfrmFont_Style::FontFamilyChanged);
    // Wires a combo to one property. The inner lambda copies the combo and the property, since the
    // parameters of store no longer exist when the signal arrives. The value is stored first,
    // because ApplyStyle works from what Style then holds.
    const auto store = [this](TEditComboBox *combo, P property) {
        connect(combo, &TEditComboBox::Changed, this, [this, combo, property] {
            StoreValue(property, combo);
            ApplyStyle();
        });
    };
    store(cmbSize, P::FontSize);
    store(cmbVerticalAlign, P::VerticalAlign);
    store(cmbFontWeight, P::FontWeight);
    store(cmbFontStyle, P::FontStyle);
    store(cmbWordSpacing, P::WordSpacing);
    store(cmbLetterSpacing, P::LetterSpacing);
    connect(cmbColor, &TColourCombo::Changed, this, &TfrmFont_Style::ColorChanged);
    connect(btnAddColor, &QPushButton::clicked, this, [this] { AddColour(cmbColor, [this] { ColorChanged(); }); });
    connect(btnDelColor, &QPushButton::clicked, this, [this] { DeleteColour(cmbColor, [this] { ColorChanged(); }); });
    connect(btnSelectFontDegrade, &QPushButton::clicked, this,
            [this] { EditFontGroups(cmbFontFamily, [this] { FontFamilyChanged(); }); });
    // clicked is used rather than toggled: it fires for the user's click and not for setChecked.
    // Loading the style, or releasing other buttons inside a handler, therefore does not call the
    // handlers again. By the time it fires, the button already has its new state.
    for (QToolButton *b : {btnFontUnderline, btnFontBlink, btnFontLineThrough, btnFontOverline, btnFontNone})
        connect(b, &QToolButton::clicked, this, [this, b] { DecorationClicked(b); });
    for (QToolButton *b : {btnFontUpper, btnFontCaps, btnFontLower, btnFontSmlCaps})
        connect(b, &QToolButton::clicked, this, [this, b] { CapitalisationClicked(b); });
}

void TfrmFont_Style::SetStyleAttributes()
{
    if (!Style)
        return;
    using P = TCssProperty;
    // The blockers last until the function returns. Without them, setting the first combo would
    // run its handler and store and apply a value while the other controls still show the previous
    // style.
    const QSignalBlocker blocks[] = {QSignalBlocker(cmbFontFamily), QSignalBlocker(cmbSize), QSignalBlocker(cmbVerticalAlign),
                                     QSignalBlocker(cmbFontWeight), QSignalBlocker(cmbFontStyle),
                                     QSignalBlocker(cmbLetterSpacing), QSignalBlocker(cmbWordSpacing)};
    SelectFontName(cmbFontFamily, Style->Value(P::FontFamily));
    cmbSize->SetValue(Style->Value(P::FontSize));
    cmbVerticalAlign->SetValue(Style->Value(P::VerticalAlign));
    cmbFontWeight->SetValue(Style->Value(P::FontWeight));
    cmbFontStyle->SetValue(Style->Value(P::FontStyle));
    cmbLetterSpacing->SetValue(Style->Value(P::LetterSpacing));
    cmbWordSpacing->SetValue(Style->Value(P::WordSpacing));
    const QString colour = Style->Value(P::Color);
    // An empty colour and the reset value both mean that there is no colour to show, so both
    // select the first entry.
    if (!colour.isEmpty() && colour != ResetValue())
        cmbColor->SelectColour(colour);
    else
        cmbColor->setCurrentIndex(0);
    // text-decoration can hold several keywords in any order, so the buttons are set by substring.
    // For example "overline underline" puts both down.
    const QString decoration = Style->Value(P::TextDecoration).toLower();
    btnFontUnderline->setChecked(decoration.contains(u"underline"_s));
    btnFontOverline->setChecked(decoration.contains(u"overline"_s));
    btnFontLineThrough->setChecked(decoration.contains(u"line-through"_s));
    btnFontBlink->setChecked(decoration.contains(u"blink"_s));
    // none outranks the other keywords: for "underline none" the Underline button, set just above,
    // is released again.
    if (decoration.contains(u"none"_s)) {
        btnFontNone->setChecked(true);
        for (QToolButton *b : {btnFontUnderline, btnFontBlink, btnFontLineThrough, btnFontOverline})
            b->setChecked(false);
    }
    // Compared as a whole, unlike the decoration, so at most one of these three buttons is set.
    // Small caps comes from font-variant, a property of its own, and can be down together with one
    // of them.
    const QString transform = Style->Value(P::TextTransform).trimmed().toLower();
    btnFontCaps->setChecked(transform == u"capitalize"_s);
    btnFontUpper->setChecked(transform == u"uppercase"_s);
    btnFontLower->setChecked(transform == u"lowercase"_s);
    btnFontSmlCaps->setChecked(Style->Value(P::FontVariant).trimmed().toLower() == u"small-caps"_s);
}

void TfrmFont_Style::FontFamilyChanged()
{
    if (!Style)
        return;
    const QString value = FontValueOf(cmbFontFamily, true);
    // The condition covers both tests: an empty value or the "not specified" text is stored as the
    // reset value, and anything else as it stands.
    Style->Value(TCssProperty::FontFamily) = value.isEmpty() || value == NotSpecifiedText() ? ResetValue() : value;
    ApplyStyle();
}

void TfrmFont_Style::ColorChanged()
{
    if (!Style)
        return;
    const QString colour = cmbColor->ColourText();
    // "Not Specified" leaves the colour empty: each paragraph keeps its own.
    Style->Value(TCssProperty::Color) = colour == NotSpecifiedText() ? QString() : withoutUnderscore(colour);
    ApplyStyle();
}

void TfrmFont_Style::DecorationClicked(QToolButton *)
{
    if (!Style)
        return;
    // The value is rebuilt from the state of the buttons, so it does not matter which one was
    // clicked.
    QString value;
    if (btnFontNone->isChecked()) {
        for (QToolButton *b : {btnFontUnderline, btnFontBlink, btnFontLineThrough, btnFontOverline})
            b->setChecked(false);
        value = u"none"_s;
    } else {
        // Each keyword after the first brings its own leading space, and the trim below removes a
        // stray one. With Strikeout and Overline down, " line-through overline" becomes
        // "line-through overline".
        if (btnFontUnderline->isChecked())
            value += u"underline"_s;
        if (btnFontLineThrough->isChecked())
            value += u" line-through"_s;
        if (btnFontOverline->isChecked())
            value += u" overline"_s;
        if (btnFontBlink->isChecked())
            value += u" blink"_s;
        value = value.trimmed();
    }
    // With no button down there is no keyword to write, so the property gets the reset value
    // instead of an empty string.
    Style->Value(TCssProperty::TextDecoration) = value.isEmpty() ? ResetValue() : value;
    ApplyStyle();
}

void TfrmFont_Style::CapitalisationClicked(QToolButton *button)
{
    if (!Style)
        return;
    // Upper, Caps and Lower: at most one down.
    if (button != btnFontSmlCaps && button->isChecked())
        for (QToolButton *b : {btnFontUpper, btnFontCaps, btnFontLower})
            if (b != button)
                b->setChecked(false);
    // Worked example: Caps is down and Upper is clicked. The loop above releases Caps, so
    // uppercase is chosen here. Clicking Upper once more releases it, none of the three is down,
    // and the reset value is stored.
    QString transform;
    if (btnFontCaps->isChecked())
        transform = u"capitalize"_s;
    else if (btnFontUpper->isChecked())
        transform = u"uppercase"_s;
    else if (btnFontLower->isChecked())
        transform = u"lowercase"_s;
    Style->Value(TCssProperty::TextTransform) = transform.isEmpty() ? ResetValue() : transform;
    // Both properties are written at every click, whichever button it was, so Style always matches
    // the whole row of buttons. Small caps may therefore be stored next to a text-transform value.
    Style->Value(TCssProperty::FontVariant) = btnFontSmlCaps->isChecked() ? u"small-caps"_s : ResetValue();
    ApplyStyle();
}

} // namespace kv::styles
