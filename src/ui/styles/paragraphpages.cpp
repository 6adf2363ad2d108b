/*
 * Builds two pages that edit paragraphs in different ways. The first works on the shared style: a
 * changed list or a clicked alignment button stores one property, and ApplyStyle carries it into
 * the work text and preview. The second works on the tags in WorkText: ParseText reads them into
 * the controls, and each change by the user rebuilds them from the state of all the controls
 * together. Both must keep loading apart from editing, the first by blocking signals and the
 * second with the Ready flag.
 */
#include "ui/styles/paragraphpages.h"

#include "ui/styles/valuecombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

// --- the Paragraph page ----------------------------------------------------------------------------

TfrmFont_Paragraph::TfrmFont_Paragraph(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_Paragraph"_s, hostPanel)
{
    auto *layout = new QVBoxLayout(this);
    auto *alignGroup = new QGroupBox(u"Text Alignment..."_s, this);
    auto *alignRow = new QHBoxLayout(alignGroup);
    // The buttons are checkable but in no exclusive group, so a second click can switch an
    // alignment off; AlignmentClicked keeps at most one of them down.
    const auto toggle = [&](const QString &name, const QString &caption, const QString &hint) {
        auto *button = new QToolButton(alignGroup);
        button->setObjectName(name);
        button->setText(caption);
        button->setToolTip(hint);
        button->setCheckable(true);
        alignRow->addWidget(button);
        return button;
    };
    btnTxtAlignLeft = toggle(u"btnTxtAlignLeft"_s, u"Left"_s, u"Align Text Left"_s);
    btnTxtAlignCenter = toggle(u"btnTxtAlignCenter"_s, u"Center"_s, u"Center Text"_s);
    btnTxtAlignJustify = toggle(u"btnTxtAlignJustify"_s, u"Justify"_s, u"Justify Text"_s);
    btnTxtAlignRight = toggle(u"btnTxtAlignRight"_s, u"Right"_s, u"Align Text Right"_s);
    alignRow->addStretch(1);
    layout->addWidget(alignGroup);

    // Shared by the four margin lists. The entry that allows typing must be spelled as the trigger
    // text passed beside it.
    const QStringList number = {u"_auto"_s, u"Enter Number..."_s};
    auto *indentGroup = new QGroupBox(u"Indent..."_s, this);
    auto *indentGrid = new QGridLayout(indentGroup);
    // The three flags offer absolute units, relative units and percent, in that order.
    cmbMarginLeft = MakeValueCombo(u"cmbMarginLeft"_s, number, u"Enter Number..."_s, true, true, true);
    AddValueRow(indentGrid, 0, u"Left:"_s, cmbMarginLeft);
    cmbMarginRight = MakeValueCombo(u"cmbMarginRight"_s, number, u"Enter Number..."_s, true, true, true);
    AddValueRow(indentGrid, 1, u"Right:"_s, cmbMarginRight);
    // This list has its own wording, so its trigger differs from that of the margins and must
    // match its own entry.
    cmbTextIndent = MakeValueCombo(u"cmbTextIndent"_s, {u"Enter Length..."_s}, u"Enter Length..."_s, true, true, true);
    AddValueRow(indentGrid, 2, u"First Line:"_s, cmbTextIndent);
    indentGrid->setColumnStretch(1, 1);
    layout->addWidget(indentGroup);

    auto *spacingGroup = new QGroupBox(u"Spacing..."_s, this);
    auto *spacingGrid = new QGridLayout(spacingGroup);
    cmbMarginTop = MakeValueCombo(u"cmbMarginTop"_s, number, u"Enter Number..."_s, true, true, true);
    AddValueRow(spacingGrid, 0, u"Above:"_s, cmbMarginTop);
    cmbMarginBottom = MakeValueCombo(u"cmbMarginBottom"_s, number, u"Enter Number..."_s, true, true, true);
    AddValueRow(spacingGrid, 1, u"Below:"_s, cmbMarginBottom);
    cmbLineHeight = MakeValueCombo(u"cmbLineHeight"_s, {u"_normal"_s, u"Enter Number..."_s}, u"Enter Number..."_s, true,
                                   true, true);
    AddValueRow(spacingGrid, 2, u"Height:"_s, cmbLineHeight);
    spacingGrid->setColumnStretch(1, 1);
    layout->addWidget(spacingGroup);
    layout->addStretch(1);

    using P = TCssProperty;
    // The inner function captures combo and property by value, because these parameters are gone
    // by the time a signal arrives. The page is the connection's context, so the connection ends
    // with the page.
    const auto store = [this](TEditComboBox *combo, P property) {
        connect(combo, &TEditComboBox::Changed, this, [this, combo, property] {
            StoreValue(property, combo);
            ApplyStyle();
        });
    };
    // Connected after the lists are filled and set to their first entry, so building the page
    // stores nothing into the style.
    store(cmbMarginLeft, P::MarginLeft);
    store(cmbMarginRight, P::MarginRight);
    store(cmbTextIndent, P::TextIndent);
    store(cmbMarginTop, P::MarginTop);
    store(cmbMarginBottom, P::MarginBottom);
    store(cmbLineHeight, P::LineHeight);
    // Uses clicked, which setChecked does not emit. Loading a style or releasing the other buttons
    // therefore does not come back into AlignmentClicked.
    for (QToolButton *b : {btnTxtAlignLeft, btnTxtAlignCenter, btnTxtAlignJustify, btnTxtAlignRight})
        connect(b, &QToolButton::clicked, this, [this, b] { AlignmentClicked(b); });
}

// Loads the style into the controls without changing it. Without a style the controls keep what
// they show.
void TfrmFont_Paragraph::ParseParagraphs()
{
    if (!Style)
        return;
    using P = TCssProperty;
    // Spaces and case are ignored, so " Center " presses the Center button. An empty or other
    // value leaves all four buttons up.
    const QString align = Style->Value(P::TextAlign).trimmed().toLower();
    btnTxtAlignLeft->setChecked(align == u"left"_s);
    btnTxtAlignRight->setChecked(align == u"right"_s);
    btnTxtAlignCenter->setChecked(align == u"center"_s);
    btnTxtAlignJustify->setChecked(align == u"justify"_s);
    // The blockers last until the method returns. Without them, a Changed signal during loading
    // would run StoreValue and ApplyStyle and write to the style while the other lists still show
    // old values. The buttons need no blocker, as they are connected to clicked.
    const QSignalBlocker blocks[] = {QSignalBlocker(cmbTextIndent), QSignalBlocker(cmbMarginLeft),
                                     QSignalBlocker(cmbMarginRight), QSignalBlocker(cmbMarginTop),
                                     QSignalBlocker(cmbMarginBottom), QSignalBlocker(cmbLineHeight)};
    cmbTextIndent->SetValue(Style->Value(P::TextIndent));
    cmbMarginLeft->SetValue(Style->Value(P::MarginLeft));
    cmbMarginRight->SetValue(Style->Value(P::MarginRight));
    cmbMarginTop->SetValue(Style->Value(P::MarginTop));
    cmbMarginBottom->SetValue(Style->Value(P::MarginBottom));
    cmbLineHeight->SetValue(Style->Value(P::LineHeight));
}

void TfrmFont_Paragraph::AlignmentClicked(QToolButton *button)
{
    if (!Style)
        return;
    // Releases the other three, so at most one alignment is pressed.
    for (QToolButton *b : {btnTxtAlignLeft, btnTxtAlignCenter, btnTxtAlignJustify, btnTxtAlignRight})
        if (b != button)
            b->setChecked(false);
    // The button has already changed state when clicked arrives. Clicking Center while Left is
    // down stores "center"; clicking Center again finds it up and stores the reset marker, which
    // takes the alignment back.
    QString value = ResetValue();
    if (button->isChecked()) {
        if (button == btnTxtAlignLeft)
            value = u"left"_s;
        else if (button == btnTxtAlignCenter)
            value = u"center"_s;
        else if (button == btnTxtAlignJustify)
            value = u"justify"_s;
        else
            value = u"right"_s;
    }
    Style->Value(TCssProperty::TextAlign) = value;
    ApplyStyle();
}

// --- the Paragraph Tag page ------------------------------------------------------------------------

TfrmFont_ParagraphTag::TfrmFont_ParagraphTag(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_ParagraphTag"_s, hostPanel)
{
    auto *layout = new QVBoxLayout(this);
    auto *typeGroup = new QGroupBox(u"Paragraph Style...."_s, this);
    auto *typeRow = new QVBoxLayout(typeGroup);
    cmbTagType = new QComboBox(typeGroup);
    cmbTagType->setObjectName(u"cmbTagType"_s);
    // The position of an entry is its meaning: the index goes to ReturnHTMLTag and into the
    // choices, so the order of these items must agree with the code that reads them.
    cmbTagType->addItems(ParagraphTagTypeItems());
    typeRow->addWidget(cmbTagType);
    layout->addWidget(typeGroup);

    auto *alignGroup = new QGroupBox(u"Paragraph Alignment...."_s, this);
    auto *alignRow = new QVBoxLayout(alignGroup);
    cmbParagraphAlignment = new QComboBox(alignGroup);
    cmbParagraphAlignment->setObjectName(u"cmbParagraphAlignment"_s);
    // Here too the index is passed on as the choice, while the style receives the entry's text.
    cmbParagraphAlignment->addItems(ParagraphAlignmentItems());
    alignRow->addWidget(cmbParagraphAlignment);
    layout->addWidget(alignGroup);

    auto *breakGroup = new QGroupBox(u"Paragraph Breaks...."_s, this);
    auto *breakRow = new QVBoxLayout(breakGroup);
    const auto box = [&](const QString &name, const QString &caption) {
        auto *check = new QCheckBox(caption, breakGroup);
        check->setObjectName(name);
        // The third state lets ParseText show a mixed result from the parser.
        check->setTristate(true);
        breakRow->addWidget(check);
        return check;
    };
    cbxNewParagraph = box(u"cbxNewParagraph"_s, u"New Paragraph"_s);
    cbxClearLeft = box(u"cbxClearLeft"_s, u"Clear Left Side"_s);
    cbxClearRight = box(u"cbxClearRight"_s, u"Clear Right Side"_s);
    layout->addWidget(breakGroup);
    layout->addStretch(1);

    // The activated signal comes from the user's choice and not from setCurrentIndex, so loading
    // does not start an update. It also comes when the same entry is chosen again.
    connect(cmbTagType, &QComboBox::activated, this, [this](int index) {
        if (!Ready)
            return;
        // Entry 10 is stored as the word "Default"; the others are stored as the tag the builder's
        // settings give. The style is set before the tags are rebuilt, because the rebuild ends in
        // ApplyStyle, which reads it.
        if (Style)
            Style->Selector = index == 10 ? u"Default"_s : ReturnHTMLTag(Builder(), index);
        UpDateParagraphTags();
    });
    connect(cmbParagraphAlignment, &QComboBox::activated, this, [this](int index) {
        if (!Ready)
            return;
        // Stores the text shown in the list, not its index.
        if (Style)
            Style->TagAlign = cmbParagraphAlignment->itemText(index);
        UpDateParagraphTags();
    });
    // Qt moves a three-state box from unticked to mixed to ticked. A click on an unticked box thus
    // arrives here as mixed and is raised to ticked at once; a mixed box becomes ticked and a
    // ticked one unticked by themselves. Setting the state here does not emit clicked again.
    for (QCheckBox *check : {cbxNewParagraph, cbxClearLeft, cbxClearRight})
        connect(check, &QCheckBox::clicked, this, [this, check] {
            // A click moves between ticked and unticked; the mixed state is set only by the page.
            if (check->checkState() == Qt::PartiallyChecked)
                check->setCheckState(Qt::Checked);
            if (Ready)
                UpDateParagraphTags();
        });
}

void TfrmFont_ParagraphTag::ParseText()
{
    // Holds off the handlers while the controls are being set, so WorkText is not rebuilt from a
    // half-loaded page.
    Ready = false;
    TParagraphChoices choices;
    // Gives the parser a style to work with when the page has none; it is discarded on return.
    TStyle scratch;
    ParseParagraphTags(WorkText, Style ? *Style : scratch, choices);
    cmbTagType->setCurrentIndex(choices.TagType);
    cmbParagraphAlignment->setCurrentIndex(choices.Alignment);
    cbxNewParagraph->setCheckState(choices.NewParagraph);
    cbxClearLeft->setCheckState(choices.ClearLeft);
    cbxClearRight->setCheckState(choices.ClearRight);
    Ready = true;
    // Loading ends with a full apply, so in the font and paragraph modes a page with a style may
    // change WorkText here, and the preview is renewed in every mode.
    ApplyStyle();
}

// The counterpart of ParseText: it collects the same five values from the controls, mixed check
// states included.
TParagraphChoices TfrmFont_ParagraphTag::Choices() const
{
    TParagraphChoices choices;
    choices.TagType = cmbTagType->currentIndex();
    choices.Alignment = cmbParagraphAlignment->currentIndex();
    choices.NewParagraph = cbxNewParagraph->checkState();
    choices.ClearLeft = cbxClearLeft->checkState();
    choices.ClearRight = cbxClearRight->checkState();
    return choices;
}

void TfrmFont_ParagraphTag::UpDateParagraphTags()
{
    // The whole set of choices is passed, not just the one that changed, so the controls must be
    // loaded from the current WorkText first. The tags are replaced before ApplyStyle, which works
    // on the new text and then shows it.
    WorkText = UpdateParagraphTags(WorkText, Choices(), Builder());
    ApplyStyle();
}

} // namespace kv::styles
