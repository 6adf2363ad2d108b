#pragma once
// The Insert Hyperlink dialog (TfrmLink) and its wizard (TfrmLinkWiz): one A HREF element, new or
// edited, with its description, frame target, named target, access key and tab index.

#include "ui/tagdialogs/tagdialog.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QWidget;
class TTolvCombo;

namespace kv::tagdialogs {

class TfrmLink : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmLink(QWidget *parent = nullptr);

    QString sDescription;
    int iLinkKind = 0; // 1 hypertext, 2 e-mail, 3 FTP, 4 news
    QString sJump;
    QChar cAccessKey;  // null: none
    int iTabIndex = 0;
    bool bNeedsEndTag = true;
    bool bFromWizard = false;

    // The document's text, for the named targets.
    void ParseForInternalLinks(const QString &documentText);
    void ParseForLink();
    void CheckAccess();
    void ExpandForm(bool shown);
    QString BuildLink() const;

    TTolvCombo *txtURL;
    QToolButton *spdFiles;
    QToolButton *spdWizard;
    QLineEdit *txtDesc;
    QComboBox *cmbTarget;
    QComboBox *cmbJump;
    QToolButton *btnAccess;
    QWidget *pnlAccess;
    QComboBox *cmbAccessKey;
    QSpinBox *spnTabIndex;
    QLabel *img1;
    QLabel *img2;

    // The wizard's dialog while it is open (tests drive it through the modal hook).
    void spdWizardClick();

protected:
    void FormShow() override;
    void BuildResult() override;
};

class TfrmLinkWiz : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmLinkWiz(QWidget *parent = nullptr);

    QString sDescription;
    QString sJump;
    QChar cAccessKey;
    int iTabIndex = 0;
    int iLinkKind = 0; // 0 Web ... 6 Gopher
    QStringList Targets; // the link dialog's named targets

    void ParseForLink();
    QString MakeURL() const;
    void BuildLink();
    // The pages: Next, Back, Advanced.
    void butNextClick();
    void butBackClick();
    void butAdvancedClick();
    void SetUpKindPage();
    void CheckAccess();

    QStackedWidget *pageLink;
    QWidget *tab1, *tab2, *tab3, *tab4, *tabAdvanced;
    QComboBox *cmbType;
    QLabel *lblDesc;
    QLabel *lblA, *lblB, *lblC;
    QLineEdit *txtA, *txtB, *txtC;
    QToolButton *spdFiles;
    QLineEdit *txtDescription;
    QComboBox *txtFrame;
    QComboBox *cmbAccessKey;
    QSpinBox *spnTabIndex;
    QLabel *img1, *img2;
    QPushButton *butAdvanced;
    QLineEdit *txtPort;
    QLabel *lblTarget;
    QComboBox *cmbTarget;
    QPushButton *butBack, *butNext, *butFinish, *butCancel;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    TWizardButtons m_buttons;
};

} // namespace kv::tagdialogs
