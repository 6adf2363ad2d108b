#pragma once
// The paragraph pages of the format dialog: the Paragraph page edits the alignment, indents, margins
// and line height of the style; the Paragraph Tag page rewrites the selection's paragraph tags (the
// element, ALIGN, CLEAR, and line breaks into paragraphs or paragraphs into line breaks).

#include "ui/styles/pagebase.h"

class QCheckBox;
class QComboBox;
class QToolButton;

namespace kv::styles {

class TfrmFont_Paragraph : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_Paragraph(QWidget *hostPanel);
    void ParseText() override { ParseParagraphs(); }
    void ParseParagraphs();

    QToolButton *btnTxtAlignLeft = nullptr, *btnTxtAlignCenter = nullptr, *btnTxtAlignJustify = nullptr,
                *btnTxtAlignRight = nullptr;
    TEditComboBox *cmbMarginLeft = nullptr, *cmbMarginRight = nullptr, *cmbTextIndent = nullptr,
                  *cmbMarginTop = nullptr, *cmbMarginBottom = nullptr, *cmbLineHeight = nullptr;

    void AlignmentClicked(QToolButton *button);
};

class TfrmFont_ParagraphTag : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_ParagraphTag(QWidget *hostPanel);
    void ParseText() override;

    QComboBox *cmbTagType = nullptr;
    QComboBox *cmbParagraphAlignment = nullptr;
    QCheckBox *cbxNewParagraph = nullptr;
    QCheckBox *cbxClearLeft = nullptr;
    QCheckBox *cbxClearRight = nullptr;
    bool Ready = false;

    // Rewrites the paragraphs of WorkText by the controls, then applies the style.
    void UpDateParagraphTags();

private:
    TParagraphChoices Choices() const;
};

} // namespace kv::styles
