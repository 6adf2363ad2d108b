#pragma once
// The font pages of the format dialog: the Font Tags page edits the selection's FONT tag (face, size,
// colour) and its B, I, U, SUP and SUB tags directly; the Font page edits the font properties of the
// style, which the page base writes into the SPAN, the paragraphs or the rule.

#include "ui/styles/pagebase.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace kv::styles {

class TfrmFont_Tag : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_Tag(QWidget *hostPanel);
    void ParseText() override;
    bool IsFontPage() const override { return true; }

    TEditComboBox *cmbFontName = nullptr;
    QPushButton *btnEditFont = nullptr;
    TEditComboBox *cmbFontSize = nullptr;
    TColourCombo *cmbFontColor = nullptr;
    QPushButton *btnAddColor2Font = nullptr;
    QPushButton *btnDeleteColorfrmFont = nullptr;
    QCheckBox *chkBold = nullptr;
    QCheckBox *chkItalic = nullptr;
    QCheckBox *chkUnderline = nullptr;
    QCheckBox *chkSuper = nullptr;
    QCheckBox *chkSub = nullptr;
    QCheckBox *chkBlink = nullptr;
    QPushButton *btnMacro = nullptr;
    QLabel *Label2 = nullptr, *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr;

    // The handlers, as the controls run them.
    void FontNameChanged();
    void FontSizeChanged();
    void FontColorChanged();
    void CheckChanged(QCheckBox *box);
    // The macro's texts: the work text up to its middle ">", and from the next "<" on.
    static void SplitForMacro(const QString &text, QString &before, QString &after);

private:
    void AttributeChanged(const QString &attribute, QString value);
    void CheckForEmptyFont();
    bool m_parsing = false;
};

class TfrmFont_Style : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_Style(QWidget *hostPanel);
    void ParseText() override { SetStyleAttributes(); }
    bool IsFontPage() const override { return true; }
    void SetStyleAttributes();

    TEditComboBox *cmbFontFamily = nullptr;
    QPushButton *btnSelectFontDegrade = nullptr;
    TEditComboBox *cmbSize = nullptr;
    TEditComboBox *cmbVerticalAlign = nullptr;
    TEditComboBox *cmbFontWeight = nullptr;
    TEditComboBox *cmbFontStyle = nullptr;
    QToolButton *btnFontUnderline = nullptr, *btnFontBlink = nullptr, *btnFontLineThrough = nullptr,
                *btnFontOverline = nullptr, *btnFontNone = nullptr;
    QToolButton *btnFontUpper = nullptr, *btnFontCaps = nullptr, *btnFontLower = nullptr, *btnFontSmlCaps = nullptr;
    TEditComboBox *cmbWordSpacing = nullptr;
    TEditComboBox *cmbLetterSpacing = nullptr;
    TColourCombo *cmbColor = nullptr;
    QPushButton *btnAddColor = nullptr;
    QPushButton *btnDelColor = nullptr;

    void FontFamilyChanged();
    void ColorChanged();
    // A decoration button was clicked.
    void DecorationClicked(QToolButton *button);
    // A capitalisation button was clicked.
    void CapitalisationClicked(QToolButton *button);
};

} // namespace kv::styles
