/*
 * Runs an editable combo box whose list is a history that can be kept in a registry value as one
 * line of comma text. Loaded fills the list through DecodeCommaText; the Return key and loss of
 * focus can add the typed text and write the list back through EncodeCommaText, as the option
 * flags say. Position in the list matters: with m_moveSelectedToTop new and chosen entries go to
 * index 0, while TrimToMaxItems cuts from the end.
 */
#include "ui/widgets/historycombo.h"

#include "core/strutils.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "ui/common/interfacehelpers.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Finds the characters DecodeCommaText would take as a separator, a quote or the end of the text;
// an item holding one must be quoted to be read back whole.
bool NeedsQuotes(const QString &item)
{
    for (QChar c : item)
        if (c.unicode() <= u' ' || c == u'"' || c == u',')
            return true;
    return false;
}

// Leaves out the null character, which ends the text outside quotes in DecodeCommaText.
bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= u' '; }

} // namespace

QString EncodeCommaText(const QStringList &items)
{
    // An empty string decodes to no items at all, so a single empty item is written as a pair of
    // quotes.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out += u',';
        const QString &item = items[i];
        if (NeedsQuotes(item)) {
            QString quoted = item;
            // Inner quotes are doubled before the outer ones go on: say "hi" becomes "say ""hi""".
            quoted.replace(u'"', QStringLiteral("\"\""));
            out += u'"' + quoted + u'"';
        } else {
            out += item;
        }
    }
    return out;
}

// Blanks separate items as commas do, so a b,"c d" gives a, b and c d. An opening quote without a
// closing one takes the rest of the text as its item.
QStringList DecodeCommaText(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype p = 0;
    // Reads past the end yield a null character, which lets the test for a doubled quote look one
    // place ahead.
    auto at = [&](qsizetype i) { return i < n ? text[i] : QChar(0); };
    while (p < n && IsBlank(at(p)))
        ++p;
    while (p < n && at(p) != QChar(0)) {
        QString item;
        if (at(p) == u'"') {
            ++p;
            while (p < n) {
                if (at(p) == u'"') {
                    if (at(p + 1) == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < n && at(p).unicode() > u' ' && at(p) != u',')
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        while (p < n && IsBlank(at(p)))
            ++p;
        // Takes a single comma with the blanks after it, so a,,b yields an empty item in the
        // middle.
        if (at(p) == u',') {
            do
                ++p;
            while (p < n && IsBlank(at(p)));
        }
    }
    return items;
}

TTolvCombo::TTolvCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Must follow setEditable, which creates the line edit and gives it a default completer.
    setCompleter(nullptr);
    setObjectName(QStringLiteral("TolvCombo"));
    setAccessibleName(QStringLiteral("History"));
    // The activated signal comes from a user's choice only, so the setCurrentIndex in Click does
    // not call Click again.
    connect(this, qOverload<int>(&QComboBox::activated), this, &TTolvCombo::Click);
}

void TTolvCombo::SetRegPath(const QString &path)
{
    // An empty path stays empty, because WriteToRegistry tests for that.
    m_regPath = (path.isEmpty() || path.startsWith(u'\\')) ? path : u'\\' + path;
}

QStringList TTolvCombo::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

void TTolvCombo::SetItems(const QStringList &items)
{
    // Clearing and refilling the list changes the edit field, so the typed text is saved here and
    // put back at the end.
    const QString text = currentText();
    clear();
    addItems(items);
    setEditText(text);
}

void TTolvCombo::Loaded() { ReadFromRegistry(); }

void TTolvCombo::ReadFromRegistry()
{
    if (!m_regStore)
        return;
    QString stored;
    try {
        TRegistry reg;
        if (reg.OpenKey(m_regPath, true))
            stored = reg.ReadString(m_regValue);
    } catch (const Exception &) {
        stored.clear(); // a value of another kind reads as an empty history
    }
    // The list is replaced, not merged: entries not yet written are dropped, and a failed read
    // leaves it empty.
    clear();
    addItems(DecodeCommaText(stored));
    TrimToMaxItems();
    if (count() > 0)
        setCurrentIndex(0);
}

void TTolvCombo::WriteToRegistry()
{
    // This method does not look at m_regStore; the key and focus handlers test it before they
    // call. A registry exception goes on to the caller.
    if (m_regPath.isEmpty() || m_regValue.isEmpty()) {
        ShowMessage(QStringLiteral("Internal TolvCombo Error : You have called WriteToRegistry while the RegPath or "
                                   "RegValue properties are blank."));
        return;
    }
    TRegistry reg;
    if (reg.OpenKey(m_regPath, true))
        reg.WriteString(m_regValue, EncodeCommaText(Items()));
}

void TTolvCombo::WriteQuietly()
{
    // Called from key and focus handlers, where nobody could take a failure: the history is kept in
    // the list and written at the next chance.
    try {
        WriteToRegistry();
    } catch (const Exception &) {
    }
}

void TTolvCombo::AddHistoryItem(const QString &text)
{
    if (text.isEmpty())
        return;
    // The comparison ignores case, and a match changes nothing: with Abc in the list, adding abc
    // neither moves nor respells it.
    if (m_preventDuplicates) {
        for (int i = 0; i < count(); ++i)
            if (itemText(i).compare(text, Qt::CaseInsensitive) == 0)
                return;
    }
    const QString edit = currentText();
    if (m_moveSelectedToTop)
        insertItem(0, text);
    else
        addItem(text);
    setEditText(edit);
}

void TTolvCombo::TrimToMaxItems()
{
    // Removes the first entry past the limit until the count fits: with a limit of 3 and 5
    // entries, index 3 goes twice. A limit of 0 or less means no limit.
    while (m_maxItems > 0 && count() > m_maxItems)
        removeItem(m_maxItems);
}

bool TTolvCombo::CharPasses(QChar c, const QString &allowChars, const QString &blockChars)
{
    const QString s(c);
    // The full stop and backspace are exempt from the allow list but not from the block list. An
    // empty list restricts nothing.
    if (c != u'.' && c != u'\b' && !allowChars.isEmpty() && PosNoCase(s, allowChars) == 0)
        return false;
    if (!blockChars.isEmpty() && PosNoCase(s, blockChars) != 0)
        return false;
    return true;
}

void TTolvCombo::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Adding and trimming come before writing, so the stored history includes the new entry.
        if (m_options & scAddOnCR) {
            AddHistoryItem(currentText());
            TrimToMaxItems();
        }
        if (m_regStore && (m_options & scWriteOnCR))
            WriteQuietly();
        if (OnEnter)
            OnEnter(this);
        else if (ReturnBelongsToDialog(this, event))
            event->ignore(); // on to the dialog, which presses its default button
        return;
    }
    const QString text = event->text();
    // Only keys that yield one printable character or a backspace are filtered; others, such as
    // arrows and shortcuts, go to the base class.
    if (text.size() == 1 && (text[0].isPrint() || text[0] == u'\b')
        && !CharPasses(text[0], m_allowChars, m_blockChars)) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TTolvCombo::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        return; // the drop-down list took the focus; the box is not left
    if (m_options & scAddOnExit)
        AddHistoryItem(currentText());
    if (m_regStore && (m_options & scWriteOnExit))
        WriteQuietly();
}

void TTolvCombo::Click(int index)
{
    // Text and data are read before removeItem, which discards them. The move is done before
    // OnClick, so the handler finds the chosen entry at index 0.
    if (m_moveSelectedToTop && index > 0) {
        const QString text = itemText(index);
        const QVariant data = itemData(index);
        removeItem(index);
        insertItem(0, text, data);
        setCurrentIndex(0);
    }
    if (OnClick)
        OnClick(this);
}
