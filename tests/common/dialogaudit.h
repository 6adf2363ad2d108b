#pragma once
// What a keyboard user and a screen reader meet in a window, for the table-driven tests of the
// program's dialogs: labels whose letter leads nowhere, two controls on one letter, controls without
// a name, and what Return and Esc do from a field.

#include <QList>
#include <QStringList>

class QDialog;
class QWidget;

namespace kvtest {

// Findings, one line each (empty when there is none), over the controls of the window a user sees
// now (the pages of a tab widget that are not shown are not looked at):
// - a label whose text has a letter ("&Width:") but no field to give it to: Qt shows its "&" as it
//   stands and the letter does nothing;
// - two labels, buttons, check boxes or group boxes on one letter.
QStringList labelFindings(const QWidget *window);

// Findings, one line each, for every control a user can reach (buttons, fields, lists, spin boxes,
// sliders, tables and trees) whose accessible name is empty: a screen reader reads nothing, and a
// test through the accessibility tree cannot find it.
QStringList accessibleNameFindings(const QWidget *window);

// Both of the above.
QStringList keyboardFindings(const QWidget *window);

// The single-line fields of the window a user can type in and press Return in: enabled, shown line
// edits, editable combo boxes and spin boxes (a line edit inside a combo or spin box is that box).
QList<QWidget *> singleLineFields(const QWidget *window);

// What a key did to a dialog.
enum class KeyOutcome { Accepted, Rejected, StillOpen };
const char *toString(KeyOutcome outcome);

// Shows the dialog (not modally), gives the field the focus (the focus stays where the dialog puts
// it when the field is null), presses the key there and lets the events run: how the dialog ended,
// or that it is still open.
KeyOutcome pressKeyIn(QDialog *dialog, QWidget *field, int key);

} // namespace kvtest
