/*
 * Keeps a combo box of web addresses in step with a registry key and completes an address while it
 * is typed. A key release is translated to a virtual-key code, which decides whether the line
 * edit's text is looked up among the box's items; a match is written back with the untyped part
 * selected. AddURL puts an address at the top of the list and rewrites the stored copy. The
 * registry key has to be set before loading or saving, since both do nothing while it is empty.
 */
#include "ui/widgets/urlhistory.h"

#include "platform/exception.h"
#include "platform/registry.h"
#include "ui/common/interfacehelpers.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

const QString kSchemeSep = QStringLiteral("://");
const QString kMailto = QStringLiteral("mailto:");

bool HasScheme(const QString &text) { return text.contains(kSchemeSep) || text.contains(kMailto); }

} // namespace

QString URLScheme(const QString &address, QString *rest)
{
    qsizetype end = -1;
    const qsizetype sep = address.indexOf(kSchemeSep);
    if (sep >= 0) {
        end = sep + kSchemeSep.size();
    } else {
        const qsizetype mail = address.indexOf(kMailto);
        if (mail >= 0)
            end = mail + kMailto.size();
    }
    if (end < 0) {
        if (rest)
            *rest = address;
        return QString();
    }
    if (rest)
        *rest = address.mid(end);
    return address.left(end);
}

QString FindURLCompletion(const QStringList &items, const QString &typed)
{
    QString typedRest;
    QString typedScheme = URLScheme(typed, &typedRest);
    if (typedScheme.isEmpty())
        typedScheme = QStringLiteral("http://");
    QString completion;
    bool sameScheme = true;
    // Runs from oldest to newest with later matches overwriting earlier ones, so the newest match
    // wins without an early exit.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const QString &item = items[i];
        QString itemRest = item;
        if (HasScheme(item))
            sameScheme = URLScheme(item, &itemRest) == typedScheme;
        if (sameScheme && !typedRest.isEmpty() && itemRest.startsWith(typedRest))
            completion = itemRest;
    }
    return completion;
}

int VirtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers & Qt::KeypadModifier;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey; // Qt numbers letters as the registry does, 65-90
    // Keypad 5 gives 96 + 5 = 101, top-row 5 gives 53.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? 96 + (qtKey - Qt::Key_0) : qtKey;
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Comma: return 108;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F11)
        return 112 + (qtKey - Qt::Key_F1);
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
        return 13;
    if (qtKey == Qt::Key_Delete)
        return 46;
    return -1;
}

TURLHistory::TURLHistory(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    // Enter must not insert the raw text; AddURL adds the scheme, removes a duplicate and saves.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr); // the completion is our own, from the history
    setMaxVisibleItems(8);
    setObjectName(QStringLiteral("URLHistory"));
    setAccessibleName(QStringLiteral("Address"));
    LetReturnReachTheDialog(this);
}

QStringList TURLHistory::Items() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

QString TURLHistory::FindCompletion(const QString &typed) const { return FindURLCompletion(Items(), typed); }

void TURLHistory::LoadHistory()
{
    if (m_registryKey.isEmpty())
        return;
    clear();
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(m_registryKey))
        return;
    QStringList names;
    reg.GetValueNames(names);
    for (const QString &name : names) {
        QString value;
        try {
            value = reg.ReadString(name);
        } catch (const Exception &) {
            continue; // a value of another kind is no address
        }
        if (!value.isEmpty())
            addItem(value);
    }
}

void TURLHistory::SaveHistory()
{
    if (m_registryKey.isEmpty())
        return;
    TRegistry reg;
    // Deleting the key first drops leftovers: after saving five items and then three, URL3 and
    // URL4 would otherwise remain. Nothing else should be stored under this key.
    reg.DeleteKey(m_registryKey);
    if (!reg.OpenKey(m_registryKey, true))
        return;
    for (int i = 0; i < count(); ++i)
        reg.WriteString(QStringLiteral("URL") + QString::number(i), itemText(i));
}

void TURLHistory::AddURL(const QString &address)
{
    // The scheme test looks at the address being added (a text typed into the box while another
    // address is added must not decide it).
    const QString url = HasScheme(address) ? address : QStringLiteral("http://") + address;
    // Removing or inserting items can change the current item and with it the edit text, so the
    // text is kept here and put back afterwards.
    const QString edit = currentText();
    const int found = findText(url, Qt::MatchFixedString); // ignores case, as the box compares
    if (found >= 0)
        removeItem(found);
    insertItem(0, url);
    setEditText(edit);
    SaveHistory();
}

void TURLHistory::keyReleaseEvent(QKeyEvent *event)
{
    QLineEdit *edit = lineEdit();
    const int vk = VirtualKeyCode(event->key(), event->modifiers());
    if (edit && vk == 13) {
        edit->deselect();
        // Dropping the selection accepts the completion.
        edit->setCursorPosition(int(edit->text().size()));
    } else if (edit && vk != 46 && vk >= 65 && vk <= 122) {
        const QString typed = edit->text();
        const QString completion = FindCompletion(typed);
        if (!completion.isEmpty()) {
            // Read before setText, which moves the caret to the end.
            const int caret = edit->cursorPosition();
            const QString text = URLScheme(typed) + completion;
            edit->setText(text);
            const int length = std::min<int>(int(completion.size()), int(text.size()) - caret);
            edit->setSelection(caret, std::max(0, length));
        }
    }
    QComboBox::keyReleaseEvent(event);
}
