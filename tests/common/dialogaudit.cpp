/*
 * Checks a window for keyboard and screen-reader problems and tries single keys on a dialog. The
 * finding functions walk the window's child widgets, drop those hidden within it, and turn each
 * problem into one line of text, so an empty list means nothing was found. They only read the
 * window, whereas pressKeyIn shows the dialog, moves the focus and overwrites its result. The list
 * from singleLineFields suits pressKeyIn, which takes one field at a time.
 */
#include "common/dialogaudit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

namespace kvtest {
namespace {

// Shown as a user sees it: every widget up to the window is shown.
bool shownIn(const QWidget *widget, const QWidget *window)
{
    // isVisibleTo asks whether the widget would show if the window did, so a window not yet shown
    // can be examined too.
    return widget->isVisibleTo(window);
}

QString describe(const QWidget *widget, const QString &text = QString())
{
    QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                  : widget->objectName();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text);
    return name;
}

// The text whose letter a control shows; empty for controls that show none.
QString mnemonicText(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        // Rich text is left out because its entities look like letters: "&amp;" would be read as
        // Alt+A.
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        return rich ? QString() : label->text();
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    return QString();
}

// A line edit that belongs to a combo or spin box is that box's, not a field of its own.
bool partOfAnotherControl(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    // Only the direct parent is looked at, which is where Qt puts the inner edit of these boxes.
    return parent && (qobject_cast<const QComboBox *>(parent) || qobject_cast<const QAbstractSpinBox *>(parent));
}

bool reachable(const QWidget *widget)
{
    if (partOfAnotherControl(widget))
        return false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QAbstractItemView *>(widget) || qobject_cast<const QAbstractSlider *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QTextEdit *>(widget);
}

} // namespace

QStringList labelFindings(const QWidget *window)
{
    QStringList findings;
    QMap<QString, QStringList> byLetter;
    const auto widgets = window->findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        if (!shownIn(widget, window))
            continue;
        const QString text = mnemonicText(widget);
        // The sequence is empty when the text marks no letter; "&&" stands for a plain ampersand
        // and marks none.
        const QKeySequence letter = QKeySequence::mnemonic(text);
        if (letter.isEmpty())
            continue;
        // Such a label is reported here and kept out of byLetter, so it can not cause a
        // shared-letter finding as well.
        if (const auto *label = qobject_cast<const QLabel *>(widget); label && !label->buddy()) {
            findings << QStringLiteral("%1 gives its letter to no field").arg(describe(widget, text));
            continue;
        }
        // The key is the whole sequence in capitals: "&Width:" and "S&wap" both land under
        // "ALT+W". The map is sorted, so the findings come in a steady order.
        byLetter[letter.toString(QKeySequence::PortableText).toUpper()] << describe(widget, text);
    }
    for (auto it = byLetter.cbegin(); it != byLetter.cend(); ++it) {
        if (it.value().size() > 1)
            findings << QStringLiteral("%1 share the letter %2").arg(it.value().join(QStringLiteral(", ")), it.key());
    }
    return findings;
}

QStringList accessibleNameFindings(const QWidget *window)
{
    QStringList findings;
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!shownIn(widget, window) || !reachable(widget))
            continue;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        // A widget without an interface counts as nameless, and so does a name of blanks only. Qt
        // owns the interface, so it is not deleted here.
        const QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty())
            findings << QStringLiteral("%1 has no accessible name").arg(describe(widget));
    }
    return findings;
}

QStringList keyboardFindings(const QWidget *window)
{
    return labelFindings(window) + accessibleNameFindings(window);
}

QList<QWidget *> singleLineFields(const QWidget *window)
{
    QList<QWidget *> fields;
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!shownIn(widget, window) || !widget->isEnabled())
            continue;
        const auto *combo = qobject_cast<QComboBox *>(widget);
        const auto *edit = qobject_cast<QLineEdit *>(widget);
        // A combo box counts only when it is editable. The edits inside boxes are dropped, so each
        // box is listed once.
        if ((edit && !partOfAnotherControl(widget) && !edit->isReadOnly()) || (combo && combo->isEditable())
            || qobject_cast<QAbstractSpinBox *>(widget))
            fields << widget;
    }
    return fields;
}

const char *toString(KeyOutcome outcome)
{
    switch (outcome) {
    case KeyOutcome::Accepted:
        return "accepted";
    case KeyOutcome::Rejected:
        return "rejected";
    case KeyOutcome::StillOpen:
        break;
    }
    return "still open";
}

KeyOutcome pressKeyIn(QDialog *dialog, QWidget *field, int key)
{
    // Clears the result of an earlier run: a leftover Accepted would otherwise be reported for a
    // dialog that was merely hidden.
    dialog->setResult(-1);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    dialog->activateWindow();
    if (field)
        field->setFocus(Qt::TabFocusReason);
    // Activation and focus may arrive as events, so they must run before the focus widget is asked
    // for.
    QApplication::processEvents();
    QWidget *target = QApplication::focusWidget();
    // Without focus in this dialog the key goes straight to the field, or to the dialog when there
    // is none, never to another window.
    if (!target || target->window() != dialog)
        target = field ? field : dialog;
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    QApplication::processEvents();
    if (dialog->isVisible())
        return KeyOutcome::StillOpen;
    // Every result other than Accepted counts as Rejected, including codes of the dialog's own.
    // The dialog must outlive the key press, since it is read here.
    return dialog->result() == QDialog::Accepted ? KeyOutcome::Accepted : KeyOutcome::Rejected;
}

} // namespace kvtest
