#pragma once
// The base of every tag dialog: the document window hands it the selection (`sTagText`) and the
// document's file (`sFileName`); the dialog fills its fields from the selected tag when it shows,
// and when it ends with OK builds the HTML it hands back (`sResult`), keeping the attributes it
// has no field for. What all the dialogs share lives here: the history fields kept in the
// settings, the browse button and its file question, the accessibility pane with its indicators,
// and the help topic.

#include "ui/common/kvdialog.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <functional>

class QComboBox;
class QFormLayout;
class QLayout;
class QLineEdit;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class TTolvCombo;

namespace kv::tagdialogs {

// The settings keys of the history fields.
inline constexpr auto kRecentKey = u"\\Software\\Tolvane\\Korvex6\\Config\\Recent";
inline constexpr auto kOldRecentKey = u"\\Software\\Tolvane\\Korvex\\Config\\Recent";

// The pictures of the accessibility indicators.
inline constexpr auto kAccessOk = u"ACCESSOK";
inline constexpr auto kAccessBad = u"ACCESSBAD";

// The wizards' buttons: Help (when the wizard has a help topic), Back, Next, Finish in Next's place,
// and Cancel. Return presses the one of Next and Finish that shows; Finish accepts, Cancel and Esc
// cancel.
struct TWizardButtons {
    QPushButton *Help = nullptr;
    QPushButton *Back = nullptr;
    QPushButton *Next = nullptr;
    QPushButton *Finish = nullptr;
    QPushButton *Cancel = nullptr;
    // Finish in front (a page the wizard may end on) or Next; the one in front is the default button.
    void ShowFinish(bool finish) const;
};

// The form controls' accessibility fields: the alternative text, the access key (36 keys, no empty
// entry) and the tab index, each labelled and with its indicator. The windows that have them derive
// from it.
struct TFormAccessFields {
    QLineEdit *txtAlt = nullptr;
    QComboBox *cmbAccessKey = nullptr;
    QSpinBox *spnTabIndex = nullptr;
    QLabel *imgAlt = nullptr, *imgKey = nullptr, *imgTab = nullptr;
};

// The object names of a wizard's Back, Next, Finish and Cancel buttons.
struct TWizardButtonNames {
    const char16_t *Back, *Next, *Finish, *Cancel;
};

class TTagDialog : public TKvDialog {
    Q_OBJECT
public:
    // formName: the class ("TfrmLink"); helpTopic without ".htm" (empty: no Help button).
    TTagDialog(const QString &formName, const QString &caption, const QString &helpTopic, QWidget *parent = nullptr);

    QString sTagText;
    QString sFileName;
    QString sResult;

    // Shows the dialog modally: its fields are filled (FormShow), then, when it ends, its history
    // fields are written and, after OK, the result is built. True after OK.
    bool ShowModal();

    // Tests answer the dialogs through this hook instead of a person: it gets the dialog with its
    // fields filled, changes them, and calls accept() or reject(). nullptr: the dialog is shown.
    using TModalHook = std::function<void(TTagDialog &)>;
    static void SetModalHook(TModalHook hook);

    // Sets a drop-down list to the entry equal to the text (exact case); none when no entry is.
    static void SelectEntry(QComboBox *list, const QString &text);
    // Shows an indicator's picture ("ACCESSOK" or "ACCESSBAD"); the label's "kvPicture" says which.
    static void SetIndicator(QLabel *indicator, bool filled);
    // The picture "ACCESSOK" (filled) or "ACCESSBAD": the icon theme's, else our own drawing.
    static QIcon AccessPicture(bool filled);
    // Our own drawing of the picture, 16 by 16: a green tick, or a red cross.
    static QPixmap DrawnAccessPicture(bool filled);

    // The help-context number of a control ("helpContext"), or of the nearest of its parents inside
    // the dialog that has one; 0 for none. F1 shows that number's topic, else the dialog's own.
    static void SetHelpContext(QWidget *control, int context);
    int HelpContextOf(const QWidget *control) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Clears and fills the fields (the parse runs when `sTagText` is not empty).
    virtual void FormShow() {}
    // Builds `sResult` after OK.
    virtual void BuildResult() {}

    QVBoxLayout *Column() const { return m_column; }
    // Adds the OK / Cancel / Help row; call last.
    void FinishLayout();
    // Adds a wizard's button row instead (Next in front, Back disabled); call last, once the pages
    // are made.
    TWizardButtons AddWizardButtons(const TWizardButtonNames &names);

    // A history field whose list is kept under the key and value of the settings.
    TTolvCombo *HistoryCombo(const QString &name, const QString &regPath, const QString &regValue, int maxItems,
                             bool preventDuplicates, bool moveSelectedToTop);
    // A browse button (picture "bmpOpen").
    QToolButton *BrowseButton(const QString &name);
    // Asks for an existing file ("Choose File"); the chosen file as a reference in the document
    // (FileReference), empty when cancelled. graphics: the image folder and filter.
    QString ChooseFile(const QString &filter, bool graphics = false);
    // An access-key list: "A" to "Z", "1" to "9", "0", and an empty 37th entry when asked.
    QComboBox *AccessKeyList(bool withEmptyEntry);
    // The tab-index field, 0 to 500 (0: none).
    QSpinBox *TabIndexField();
    // The form controls' accessibility fields, made in the pane.
    void AddFormAccessFields(QWidget *pane, TFormAccessFields &fields);
    // Runs `step` (a wizard of the dialog's own) with the dialog hidden, then shows the dialog again;
    // the dialog's modal run goes on.
    void RunHidden(const std::function<void()> &step);

    // A 16 by 16 indicator, "ACCESSBAD" at first.
    QLabel *Indicator(const QString &name);
    // The flat toggle `btnAccess` that shows and hides the accessibility pane (glyph "ACCESSOK").
    QToolButton *AccessButton(QWidget *parent);

    // A number field's text when OK is pressed: true when it is a whole number, else says so and
    // gives the field the focus (the dialog stays open).
    bool CheckNumber(QWidget *field, const QString &text, const QString &caption);

    bool ValidateValues() override;

private:
    // OK, Cancel, Help and Finish give their letter up when a field or another button has it:
    // Return, Esc and F1 reach them anyway, and a letter leads to one control only. A dialog's
    // buttons give way to the controls of all its tabs; a wizard's to those of the page shown.
    void yieldButtonLetters();

    QVBoxLayout *m_column;
    QList<TTolvCombo *> m_histories;
    QList<QPushButton *> m_yielding;
    bool m_lettersYielded = false;
    bool m_wizard = false;
};

// A small button showing a sign or a picture: its hint is its tooltip and the name a screen reader
// says.
QToolButton *HintButton(QWidget *parent, const QString &name, const QString &text, const QString &hint);

// A form row whose field is a layout: the label still underlines its key and moves to `buddy`.
void AddBuddyRow(QFormLayout *form, const QString &label, QWidget *buddy, QLayout *row);

} // namespace kv::tagdialogs
