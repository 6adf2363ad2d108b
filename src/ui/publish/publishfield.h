#pragma once
// The Add Publish Field wizard: three pages (when the field applies, how it is filled in, and the
// field's own information) that build a field code such as {{PUBLISH INPUT[[Your name]][[Guest]]}},
// which the caller inserts at the caret.

#include "ui/common/kvdialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class QWidget;

class TfrmPublishField : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmPublishField(QWidget *parent = nullptr);

    // The field code built after OK (Finish).
    QString Result() const { return m_result; }
    // The field code the wizard's choices make now.
    QString FieldCode() const;

    void Next();
    void Back();
    // Puts the file's name into the file box and its text into the view (nothing for a missing file).
    void ChooseFile(const QString &fileName);

    QStackedWidget *pcPages;
    QRadioButton *rbCreate, *rbPublish;
    QRadioButton *rbUser, *rbAuto, *rbFile;
    QWidget *grpUser, *grpAuto, *grpFile;
    QPlainTextEdit *memMessage;
    QLineEdit *edtDefault;
    QComboBox *cbValues;
    QLineEdit *edtFileName, *edtField;
    QToolButton *btnBrowse;
    QPlainTextEdit *memFile;
    QPushButton *btnBack, *btnNext, *btnFinish, *btnCancel, *btnHelp;

    void accept() override;

private:
    void showPage(int page);
    QString m_result;
};

// Gives the publish fields the program's services: the input box "Please Enter Information" over
// owner's window for INPUT fields, and the version and revision texts of the options for AUTO
// fields.
void InstallPublishFieldServices(QWidget *owner);
