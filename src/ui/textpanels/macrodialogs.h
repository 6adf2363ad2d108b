#pragma once
// The small windows of the text-insertion panels: the "Edit Macro" dialog, the "Shortcuts" list,
// and the one place through which they (and the panels' input boxes and entry dialogs) are shown,
// so that tests answer them without a person.

#include "ui/textpanels/shortcutlist.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kv::textpanels {

// Shows a dialog modally; true after OK. With a hook installed the hook answers instead: it gets the
// dialog (filled) and returns whether it was confirmed, after setting its fields as a user would.
// The dialog, and `caller` (the panel that asks), can go while the dialog waits (a panel rebuilt, the
// main window closed): then the answer is false, as after Cancel, and the caller reads nothing of
// itself or of the dialog again.
using TModalHook = std::function<bool(QDialog &)>;
void SetModalHook(TModalHook hook);
bool RunModal(QDialog &dialog, const QObject *caller = nullptr);

// An input box (caption, prompt, text): the answer, or nothing after Cancel. Its dialog is a
// QInputDialog named "InputBox" when a hook answers it.
std::optional<QString> InputBox(QWidget *parent, const QString &caption, const QString &prompt, const QString &text);

class TfrmEditMacro : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditMacro(QWidget *parent = nullptr);
    QLineEdit *txtMacroName;
    QPlainTextEdit *txtBefore;
    QPlainTextEdit *txtAfter;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

    void btnOkClick() { done(1); }
    void btnCancelClick() { done(2); }
    void btnHelpClick();
    // The texts with line breaks as CR LF.
    QString BeforeText() const;
    QString AfterText() const;
    void SetTexts(const QString &name, const QString &before, const QString &after);
};

class TfrmListShortcuts : public QDialog {
    Q_OBJECT
public:
    explicit TfrmListShortcuts(QWidget *parent = nullptr);
    QTableWidget *grdSC;
    QTableWidget *grdUserSC;
    QPushButton *btnOk;
    // Fills the two grids from the list: commands in the first, elements and macros in the second.
    void Fill(const TShortcutList &list);
};

} // namespace kv::textpanels
