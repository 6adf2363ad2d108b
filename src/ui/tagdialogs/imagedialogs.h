#pragma once
// The image dialogs: Insert Image (TfrmImage) writes or edits one IMG tag with a thumbnail of the
// picture; its wizard (TfrmImageWiz) asks the same page by page, can make the picture a link and
// can write a low-resolution JPEG copy for LOWSRC; the notice (TfrmImageMsg) offers to save an
// untitled document first, so that the picture can be named relative to it.

#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/tagdialog.h"

#include <QImage>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class TPMultiImage;
class TTolvCombo;

namespace kv::tagdialogs {

// The thumbnail: 204 by 175 pixels of button face with the picture centred on it, scaled down
// (keeping its proportions) when it is wider than 204 or 176 or more high.
QImage ComposeThumbnail(const QImage &picture, const QColor &background);

class TfrmImageMsg : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmImageMsg(QWidget *parent = nullptr);
    // Its answers: Save, Ok (an absolute reference) or Cancel.
    static constexpr int kSave = 6;
    static constexpr int kOk = 1;
    static constexpr int kCancel = 0;
    QCheckBox *chkNoShow;
};

class TfrmImageWiz;
class TWizardPicture;

class TfrmImage : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmImage(QWidget *parent = nullptr);

    // Saves the untitled document when the notice's Save is chosen; its new file name, or empty.
    std::function<QString()> SaveDocument;

    QString CreateTag();
    void ShowPreview(const QString &path);
    // The browse button's work for a chosen file.
    void ChooseImage(const QString &path);
    void spdWizardClick();
    void CheckAccess();

    QTabWidget *pageImages;
    TTolvCombo *scmbImgFileName;
    QToolButton *spdImgFile, *spdWizard, *spdFiles;
    QLineEdit *txtImgHeight, *txtImgWidth, *txtImgDesc, *txtLongDesc;
    QLabel *img1, *img2;
    QSpinBox *txtHSpace, *txtVSpace, *txtBorder;
    QComboBox *cmbAlign;
    TPMultiImage *pmimgPreview;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    void fileTyped(const QString &text);
    bool m_fromWizard = false;
    bool m_cancelled = false;
    TSelectionParts m_parts;
    QString m_wizardResult;
};

class TfrmImageWiz : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmImageWiz(QWidget *parent = nullptr);

    QString sLongDesc;

    void butNextClick();
    void butBackClick();
    void butAdvancedClick();
    void LoadPreview(const QString &path);
    // Writes the low-resolution copy; false (with a message) when it may not be written.
    bool MakeLowSrc();
    QString MakeFull() const;
    // The low-resolution file the wizard would write now.
    QString LowSrcTarget() const;
    int PageIndex() const;
    void CheckAccess();

    QStackedWidget *PageControl1;
    TWizardPicture *imgSwirl;
    TTolvCombo *txtImgFileName, *cmbHref, *cmbLowSrc;
    QToolButton *btnImage, *btnClickLinks, *btnBrowseLowSrc, *spdFiles;
    QPushButton *butAdvanced;
    TPMultiImage *pmimgPreview;
    QLineEdit *txtAlt, *txtLongDesc, *txtWidth, *txtHeight;
    QLabel *img1, *img2;
    QSpinBox *txtBorder, *txtVert, *txtHoriz;
    QComboBox *cmbAlign;
    QCheckBox *chkLowSrc;
    QPushButton *butBack, *butNext, *butFinish, *butCancel;

protected:
    void FormShow() override;
    void BuildResult() override;
    bool ValidateValues() override;

private:
    void arrive();
    TWizardButtons m_buttons;
};

} // namespace kv::tagdialogs
