#pragma once
// The dialogs of the twelve form controls: each builds one INPUT of a TYPE, a SELECT with its
// OPTIONs, or a TEXTAREA, and fills its fields first from such an element in the selection, so
// that the same dialog inserts and edits. An edited element keeps the attributes the dialog has no
// field for (CLASS, event handlers, ...).

#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/tagdialog.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QToolButton;
class TPMultiImage;

namespace kv::tagdialogs {

enum class TFormKind { CheckBox, Text, File, Hidden, Password, Radio, Push, Reset, Submit, TextArea, List, Image };

// One OPTION of a select list.
struct TListOptions {
    QString Value;
    QString Text;
    bool Selected = false;
    bool operator==(const TListOptions &) const = default;
};

// The values of one form control: what the parse finds and what the build writes.
struct TFormFields {
    QString Name, Value, Size, MaxLength, Rows, Cols, Src;
    bool Checked = false;   // CHECKED (check box, radio button)
    bool Multiple = false;  // MULTIPLE (select list)
    QString Alt;
    QChar AccessKey;        // null: none
    int TabIndex = 0;       // 0: none
    QList<TListOptions> Options;
    bool operator==(const TFormFields &) const = default;
};

// The element of the kind, written from the fields (values in double quotes, encoded).
QString BuildFormElement(TFormKind kind, const TFormFields &fields);
// The fields of the element of the kind in the text; empty fields when the text holds none.
TFormFields ParseFormElement(TFormKind kind, const QString &text);
// The built element with the attributes of the original's start tag that the kind has no field
// for added at the end of its start tag.
QString KeepOtherAttributes(TFormKind kind, const QString &original, const QString &built);

class TFormElementDialog : public TTagDialog, public TFormAccessFields {
    Q_OBJECT
public:
    TFormElementDialog(TFormKind kind, QWidget *parent);
    TFormKind Kind() const { return m_kind; }

    // The fields as the controls show them now, and the reverse.
    TFormFields Fields() const;
    void ShowFields(const TFormFields &fields);
    void CheckAccess();
    void ExpandForm(bool shown);
    // The select list's grid: one row more, the last row less (never the last option row).
    void spdAddRowClick();
    void spdRemoveRowClick();
    // The image control's browse: the picture in the preview and its reference in the file field.
    void ChooseImage(const QString &path);

    // Controls by their names; those the kind does not have are null.
    QLineEdit *editName = nullptr, *editValue = nullptr, *editSize = nullptr, *editlength = nullptr;
    QLineEdit *editRows = nullptr, *editCols = nullptr, *editImageName = nullptr;
    QCheckBox *chkChecked = nullptr;  // "C&hecked" (check box), "&Selected" (radio button)
    QCheckBox *chkMultiple = nullptr;
    QPlainTextEdit *memValue = nullptr;
    QTableWidget *strOptions = nullptr;
    QToolButton *spdAddRow = nullptr, *spdRemoveRow = nullptr, *spdImgFile = nullptr;
    TPMultiImage *pmiPreview = nullptr;
    QToolButton *btnAccess;
    QWidget *pnlAccess;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    void showPreview(const QString &source);
    TFormKind m_kind;
    TSelectionParts m_parts;
};

#define KV_FORM_DIALOG(Class, Kind)                                                                        \
    class Class : public TFormElementDialog {                                                              \
    public:                                                                                                \
        explicit Class(QWidget *parent = nullptr) : TFormElementDialog(TFormKind::Kind, parent) {}         \
    };

KV_FORM_DIALOG(TfrmCheckbox, CheckBox)
KV_FORM_DIALOG(TfrmFText, Text)
KV_FORM_DIALOG(TfrmFFile, File)
KV_FORM_DIALOG(TfrmHidden, Hidden)
KV_FORM_DIALOG(TfrmPassword, Password)
KV_FORM_DIALOG(TfrmRadio, Radio)
KV_FORM_DIALOG(TfrmPush, Push)
KV_FORM_DIALOG(TfrmReset, Reset)
KV_FORM_DIALOG(TfrmSubmit, Submit)
KV_FORM_DIALOG(TfrmTextArea, TextArea)
KV_FORM_DIALOG(TfrmList, List)
KV_FORM_DIALOG(TfrmFImage, Image)

#undef KV_FORM_DIALOG

} // namespace kv::tagdialogs
