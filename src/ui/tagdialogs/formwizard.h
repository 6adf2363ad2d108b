#pragma once
// The Form Wizard (TfrmFormWiz): the user collects form controls of twelve kinds in an ordered
// list, sets each one's attributes on its own page, chooses where the submitted data goes (an
// e-mail address or a URL), and gets one FORM element with every control in list order.

#include "ui/tagdialogs/formdialogs.h"

#include <QHash>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMimeData;
class QPlainTextEdit;
class QHBoxLayout;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace kv::tagdialogs {

// One control of the wizard's list: its kind and its values.
struct TFormControl {
    explicit TFormControl(TFormKind kind) : Kind(kind) {}
    virtual ~TFormControl() = default;
    TFormKind Kind;
    TFormFields Fields;
};

#define KV_FORM_CONTROL(Class, Kind)                                                                       \
    struct Class : TFormControl {                                                                          \
        Class() : TFormControl(TFormKind::Kind) {}                                                         \
    };
KV_FORM_CONTROL(TCTextBox, Text)
KV_FORM_CONTROL(TCFile, File)
KV_FORM_CONTROL(TCListBox, List)
KV_FORM_CONTROL(TCRadioButton, Radio)
KV_FORM_CONTROL(TCCheckBox, CheckBox)
KV_FORM_CONTROL(TCTextArea, TextArea)
KV_FORM_CONTROL(TCPushButton, Push)
KV_FORM_CONTROL(TCResetButton, Reset)
KV_FORM_CONTROL(TCSubmitButton, Submit)
KV_FORM_CONTROL(TCPassword, Password)
KV_FORM_CONTROL(TCHidden, Hidden)
KV_FORM_CONTROL(TCImage, Image)
#undef KV_FORM_CONTROL

std::unique_ptr<TFormControl> MakeFormControl(TFormKind kind);
// The list entry text of the kind ("TextBox", "Radio Button", ...).
QString FormControlEntry(TFormKind kind);
// One control as the wizard writes it (without the CR LF and tab before it).
QString CompileFormControl(const TFormControl &control);

// Where the form's data goes.
struct TFormTarget {
    bool Email = true;
    QString Title;
    QString EmailAddress;
    QString Action, Method = QStringLiteral("GET"), Enctype;
};
QString CreateFormProperties(const TFormTarget &target);
// The whole FORM element.
QString CompileForm(const TFormTarget &target, const QList<const TFormControl *> &controls);

class TfrmFormWiz : public TTagDialog, public TFormAccessFields {
    Q_OBJECT
public:
    explicit TfrmFormWiz(QWidget *parent = nullptr);
    ~TfrmFormWiz() override;

    // Adds a control of the kind (as its button does) and makes it the current element.
    void AddElement(TFormKind kind);
    // Selects the entry as a click in the list does.
    void SelectElement(int index);
    // Moves the current element to the entry's place (a drop on that entry).
    void MoveCurrentTo(int index);
    void DeleteFormElement1Click();
    TFormControl *Current() const;
    QList<const TFormControl *> Controls() const;
    TFormTarget Target() const;
    QString CompileHTML() const;

    void NextButtClick();
    void BackButtClick();
    void ExpandForm(bool shown);
    void CheckAccess();
    void spdAddRowClick();
    void spdRemoveRowClick();

    QStackedWidget *pages;
    QWidget *panIntro, *panMain, *panEmailintro, *panEmailMail, *panEmailForm;
    QListWidget *listMain;
    QStackedWidget *pageMain;
    QWidget *tabIntro;
    QToolButton *btnAccess;
    QWidget *pnlAccess;
    QLabel *imgTitle;
    QLineEdit *txtTitle;
    QRadioButton *opt_Emailme, *opt_SendElseWhere;
    QLineEdit *txtEmailAddress;
    QComboBox *cmbMethod;
    QLineEdit *txtAction, *txtEnctype;
    QTableWidget *strOptions;
    QPushButton *BackButt, *NextButt, *btnOk, *btnCancel;

    // A key released in the option grid (or in the cell being typed in): the current list box's
    // options are read again from the grid.
    void strOptionsKeyUp();
    // A drop on the element list at the point of its viewport; false when it was refused (not a
    // list box's entries, or below the last entry).
    bool DropOnList(const QMimeData *data, const QPoint &at);

protected:
    void BuildResult() override;
    void FormShow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TBinding;
    void buildIntroPanel();
    QHBoxLayout *buildElementList();
    void buildElementPages(QHBoxLayout *mainRow);
    void buildTargetPanel();
    void buildMailPanel();
    void buildUrlPanel();
    void connectFields();
    QWidget *makePage(TFormKind kind);
    void loadPage();
    void rebuildOptions();
    std::vector<std::unique_ptr<TFormControl>> m_models;
    std::vector<std::unique_ptr<TBinding>> m_bindings;
    QHash<int, QWidget *> m_pageOf;
    TWizardButtons m_buttons;
    bool m_collapsed = false;
    bool m_loading = false;
};

} // namespace kv::tagdialogs
