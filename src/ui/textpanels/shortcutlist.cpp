/*
 * Turns keys into 16-bit codes and back, and keeps the list that gives those codes to HTML
 * elements and macros. Items holds each code as decimal text: Load fills it from the registry
 * store, dropping entries whose key is already taken, and Save writes it back beside entries made
 * afresh from the command table. ShortcutForKey, for a key press, and ShortcutForEditor, for the
 * boxes, share one rule for what is accepted.
 */
#include "ui/textpanels/shortcutlist.h"

#include "core/korvexreg.h"
#include "shell/shellcommon.h"
#include "ui/common/commandtable.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

// With two entries of one name the first is found, and Value, SetValue and Remove act on that one.
int TShortcutList::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Items.size(); ++i)
        if (Items[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TShortcutList::Value(const QString &name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : Items[i].Value;
}

void TShortcutList::SetValue(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    if (i < 0)
        Items.append({name, value});
    else
        Items[i].Value = value;
}

void TShortcutList::Remove(const QString &name)
{
    const int i = IndexOfName(name);
    if (i >= 0)
        Items.removeAt(i);
}

// Compares text, not numbers: "16450" does not find an entry stored as "016450", so the text must
// be written as QString::number writes it.
int TShortcutList::FindOwner(const QString &codeText) const
{
    for (int i = 0; i < Items.size(); ++i)
        if (Items[i].Value == codeText)
            return i;
    return -1;
}

QString TShortcutList::OwnerName(const QString &entryName)
{
    // "Bold}}" becomes "Bold", and below "}{{sig}" becomes "{sig}".
    if (IsCommandEntry(entryName))
        return entryName.left(entryName.indexOf(u"}}"_s));
    if (IsMacroEntry(entryName))
        return entryName.mid(2);
    return entryName;
}

const kv::ui::TProgramKey *TShortcutList::CommandOwner(quint16 code)
{
    // Zero stands for a key without a code; without this test it would match the first program key
    // that has none.
    if (code == 0)
        return nullptr;
    for (const kv::ui::TProgramKey &key : kv::ui::programKeys())
        if (ShortcutCode(key.Key) == code)
            return &key;
    return nullptr;
}

QList<TShortcutEntry> TShortcutList::CommandEntries()
{
    QList<TShortcutEntry> list;
    QSet<QString> owners;
    for (const kv::ui::TProgramKey &key : kv::ui::programKeys()) {
        const quint16 code = ShortcutCode(key.Key);
        if (code == 0 || owners.contains(key.Owner.toLower()))
            continue;
        owners.insert(key.Owner.toLower());
        list.append({key.Owner + u"}}"_s, QString::number(code)});
    }
    return list;
}

bool TShortcutList::Load()
{
    Items.clear();
    bool found = false, dropped = false;
    {
        TKorvexReg reg;
        if (OpenProductKey(reg, u"HTMLTags\\TagShortCuts"_s, false)) {
            found = true;
            QStringList names;
            reg.GetValueNames(names);
            QSet<uint> taken;
            for (const QString &name : names) {
                // The commands' entries are the command table's, whatever the store says.
                if (name.isEmpty() || IsCommandEntry(name))
                    continue;
                const auto value = reg.ReadValue(name);
                const QString code = value ? RegValueAsText(*value) : QString();
                bool number = false;
                // Text that is no number gives 0, and such an entry is kept and takes no key. The
                // range is tested before the narrowing to 16 bits, as 65602 would otherwise be
                // taken for 66.
                const uint n = code.trimmed().toUInt(&number);
                // A key the program owns, or that an earlier entry holds, would leave both dead.
                if (number && n > 0 && (n > 0xFFFF || CommandOwner(quint16(n)) || taken.contains(n))) {
                    dropped = true;
                    continue;
                }
                if (number)
                    taken.insert(n);
                Items.append({name, code});
            }
        }
        CloseProductKey(reg);
    }
    if (found && !dropped)
        return true;
    Save();
    return false;
}

void TShortcutList::Save() const
{
    TKorvexReg reg;
    // The list is deleted and written again: one transaction, never seen half-written.
    const kv::RegistryStore::Transaction transaction(reg.Store());
    if (OpenProductKey(reg, QString(), false) && reg.KeyExists(u"TagShortCuts"_s))
        reg.DeleteKey(u"TagShortCuts"_s);
    if (OpenProductKey(reg, u"HTMLTags"_s, true)) {
        // Writing over the old list would leave names since removed from Items, and the next Load
        // would bring them back.
        reg.DeleteKey(u"TagShortCuts"_s);
        if (OpenProductKey(reg, u"HTMLTags\\TagShortCuts"_s, true))
            for (const QList<TShortcutEntry> &entries : {CommandEntries(), Items})
                for (const TShortcutEntry &e : entries)
                    reg.WriteString(e.Name, e.Value);
    }
    CloseProductKey(reg);
}

QStringList LoadHiddenTags()
{
    QStringList names;
    TKorvexReg reg;
    if (OpenProductKey(reg, u"HTMLTags\\TagsHide"_s, false)) {
        // A gap in the numbering ends the list: with "0", "1" and "3" stored, two names come back.
        for (int i = 0; reg.ValueExists(QString::number(i)); ++i)
            names << reg.ReadString(QString::number(i));
    }
    CloseProductKey(reg);
    return names;
}

void SaveHiddenTags(const QStringList &names)
{
    TKorvexReg reg;
    if (OpenProductKey(reg, u"HTMLTags"_s, true)) {
        // Deleted first so that a shorter list leaves no tail: after three names become two, an
        // old "2" would still be read by LoadHiddenTags.
        reg.DeleteKey(u"TagsHide"_s);
        if (OpenProductKey(reg, u"HTMLTags\\TagsHide"_s, true))
            for (int i = 0; i < names.size(); ++i)
                reg.WriteString(QString::number(i), names[i]);
    }
    CloseProductKey(reg);
}

namespace {

// The key is the low byte of the code. Shift+F5 (0x2074) passes, Shift+B (0x2042) does not,
// Ctrl+Shift+B (0x6042) does; F5 with nothing held is refused.
bool acceptable(int key, quint16 code)
{
    const bool letterOrDigit = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    const bool functionKey = key >= 112 && key <= 122; // F1 to F11
    const bool enter = key == 13;
    if (!letterOrDigit && !functionKey && !enter)
        return false;
    // Shift counts only with Enter and the function keys; Ctrl and Alt always.
    const bool shiftCounts = (code & 0x2000) && (functionKey || enter);
    return shiftCounts || (code & 0x4000) || (code & 0x8000);
}

} // namespace

TShortcutKey ShortcutForKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    TShortcutKey result;
    result.Code = ShortCutFromKey(qtKey, modifiers);
    // A refused key keeps its code, so the caller can tell it from a key that has none.
    result.Accepted = result.Code != 0 && acceptable(result.Code & 0xFF, result.Code);
    return result;
}

bool NodeTakesKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const bool functionKey = qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35;
    // Of the program's keys, just the function keys are left to the window here; Ctrl with a
    // letter is taken even when a command owns it.
    if (functionKey && kv::ui::programKeyOwner(QKeySequence(QKeyCombination(mods, Qt::Key(qtKey)))))
        return false;
    const bool enter = qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
    return (mods & (Qt::ControlModifier | Qt::AltModifier)) || functionKey || qtKey == Qt::Key_Delete
        || ((mods & Qt::ShiftModifier) && enter);
}

TShortcutKey ShortcutForEditor(bool alt, bool ctrl, bool shift, const QString &keyText)
{
    TShortcutKey result;
    const quint16 key = TextToShortCut(keyText.trimmed());
    // Modifiers come from the boxes alone, so key text that brings its own is refused like text
    // without a key, with Code left at 0.
    if (key == 0 || (key & 0xE000))
        return result;
    // B with Ctrl and Alt gives 66 + 0x4000 + 0x8000 = 49218.
    result.Code = quint16(key | (shift ? 0x2000 : 0) | (ctrl ? 0x4000 : 0) | (alt ? 0x8000 : 0));
    result.Accepted = acceptable(key, result.Code);
    return result;
}

QKeySequence ShortcutSequence(quint16 code)
{
    const int key = code & 0xFF;
    int qtKey = 0;
    // Letters and digits have the same number in both systems; function keys are moved, 116
    // becoming F1 + 4, which is F5.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        qtKey = key;
    else if (key >= 112 && key <= 135)
        qtKey = Qt::Key_F1 + (key - 112);
    else if (key == 13)
        qtKey = Qt::Key_Return;
    else if (key == 9)
        qtKey = Qt::Key_Tab;
    else if (key == 32)
        qtKey = Qt::Key_Space;
    else if (key == 46)
        qtKey = Qt::Key_Delete;
    else if (key == 45)
        qtKey = Qt::Key_Insert;
    else
        return {};
    int mods = 0;
    if (code & 0x2000)
        mods |= Qt::SHIFT;
    if (code & 0x4000)
        mods |= Qt::CTRL;
    if (code & 0x8000)
        mods |= Qt::ALT;
    return QKeySequence(qtKey | mods);
}

quint16 ShortcutCode(const QKeySequence &key)
{
    if (key.isEmpty())
        return 0;
    // A sequence of several chords counts by its first.
    const QKeyCombination combination = key[0];
    return ShortCutFromKey(combination.key(), combination.keyboardModifiers());
}

QString ShortcutText(quint16 code)
{
    QKeySequence key = ShortcutSequence(code);
    if (key.isEmpty())
        return ShortCutToText(code);
    // The main Return key is written "Enter", as the keyboard names it.
    if (key[0].key() == Qt::Key_Return)
        key = QKeySequence(QKeyCombination(key[0].keyboardModifiers(), Qt::Key_Enter));
    return key.toString(QKeySequence::NativeText);
}

QString KeyText(const QKeySequence &key)
{
    const quint16 code = ShortcutCode(key);
    return code ? ShortcutText(code) : key.toString(QKeySequence::NativeText);
}

QString ShortcutText(const QString &codeText)
{
    bool ok = false;
    const uint code = codeText.trimmed().toUInt(&ok);
    // Empty text fails the number test, and the upper limit keeps a larger number from being cut
    // down to another key's code.
    return ok && code > 0 && code <= 0xFFFF ? ShortCutToText(quint16(code)) : QString();
}

} // namespace kv::textpanels
