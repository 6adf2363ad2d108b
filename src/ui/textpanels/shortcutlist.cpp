#include "ui/textpanels/shortcutlist.h"

#include "core/korvexreg.h"
#include "shell/shellcommon.h"

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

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

int TShortcutList::FindOwner(const QString &codeText) const
{
    for (int i = 0; i < Items.size(); ++i)
        if (Items[i].Value == codeText)
            return i;
    return -1;
}

QString TShortcutList::OwnerName(const QString &entryName)
{
    if (IsCommandEntry(entryName))
        return entryName.left(entryName.indexOf(u"}}"_s));
    if (IsMacroEntry(entryName))
        return entryName.mid(2);
    return entryName;
}

QList<TShortcutEntry> TShortcutList::Defaults()
{
    static const struct {
        const char *Name;
        int Code;
    } table[] = {
        {"File Menu}}", 32838}, {"Edit Menu}}", 32837}, {"View Menu}}", 32854}, {"Insert Menu}}", 32841},
        {"Format Menu}}", 32847}, {"Tools Menu}}", 32852}, {"Trelkitz Menu}}", 32851}, {"Window Menu}}", 32855},
        {"Help Menu}}", 32840}, {"New File}}", 16462}, {"Open File}}", 16463}, {"Save File}}", 16467},
        {"Save As}}", 24659}, {"File Close}}", 16471}, {"Preview Document}}", 24120}, {"Print}}", 16464},
        {"Print Setup}}", 24656}, {"Undo}}", 16474}, {"Redo}}", 16473}, {"Cut}}", 16472}, {"Copy}}", 16451},
        {"Paste}}", 16470}, {"Find}}", 16454}, {"Replace}}", 16466}, {"Select All}}", 16449},
        {"Check Spelling}}", 118}, {"Resource Manager}}", 115}, {"Image}}", 24649},
        {"Convert Extended Characters}}", 24664}, {"Hyperlink}}", 24648}, {"Target ID}}", 24641},
        {"Comment}}", 24643}, {"Line}}", 24654}, {"Embedded Item}}", 24645}, {"List}}", 24652},
        {"Frames}}", 24646}, {"Table}}", 24660}, {"Publish Field}}", 24661}, {"Form Wizard}}", 24655},
        {"Document Properties}}", 24644}, {"Dynamic HTML Animate}}", 24653}, {"Font}}", 24113},
        {"B}}", 16450}, {"U}}", 16469}, {"I}}", 16457}, {"Publish Document}}", 24642}, {"BR}}", 8205},
        {"P}}", 32781},
    };
    QList<TShortcutEntry> list;
    for (const auto &row : table)
        list.append({QString::fromLatin1(row.Name), QString::number(row.Code)});
    return list;
}

bool TShortcutList::Load()
{
    Items.clear();
    bool found = false;
    {
        TKorvexReg reg;
        if (OpenProductKey(reg, u"HTMLTags\\TagShortCuts"_s, false)) {
            found = true;
            QStringList names;
            reg.GetValueNames(names);
            for (const QString &name : names) {
                if (name.isEmpty())
                    continue;
                const auto value = reg.ReadValue(name);
                Items.append({name, value ? RegValueAsText(*value) : QString()});
            }
        }
        CloseProductKey(reg);
    }
    bool valid = false;
    for (const TShortcutEntry &e : Items)
        if (e.Name.compare(u"save as}}"_s, Qt::CaseInsensitive) == 0 && e.Value == u"24659"_s)
            valid = true;
    if (found && valid)
        return true;
    LoadDefaults();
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
        reg.DeleteKey(u"TagShortCuts"_s);
        if (OpenProductKey(reg, u"HTMLTags\\TagShortCuts"_s, true))
            for (const TShortcutEntry &e : Items)
                reg.WriteString(e.Name, e.Value);
    }
    CloseProductKey(reg);
}

QStringList LoadHiddenTags()
{
    QStringList names;
    TKorvexReg reg;
    if (OpenProductKey(reg, u"HTMLTags\\TagsHide"_s, false)) {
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
        reg.DeleteKey(u"TagsHide"_s);
        if (OpenProductKey(reg, u"HTMLTags\\TagsHide"_s, true))
            for (int i = 0; i < names.size(); ++i)
                reg.WriteString(QString::number(i), names[i]);
    }
    CloseProductKey(reg);
}

namespace {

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
    result.Accepted = result.Code != 0 && acceptable(result.Code & 0xFF, result.Code);
    return result;
}

TShortcutKey ShortcutForEditor(bool alt, bool ctrl, bool shift, const QString &keyText)
{
    TShortcutKey result;
    const quint16 key = TextToShortCut(keyText.trimmed());
    if (key == 0 || (key & 0xE000))
        return result;
    result.Code = quint16(key | (shift ? 0x2000 : 0) | (ctrl ? 0x4000 : 0) | (alt ? 0x8000 : 0));
    result.Accepted = acceptable(key, result.Code);
    return result;
}

QString ShortcutText(quint16 code) { return ShortCutToText(code); }

QString ShortcutText(const QString &codeText)
{
    bool ok = false;
    const uint code = codeText.trimmed().toUInt(&ok);
    return ok && code > 0 && code <= 0xFFFF ? ShortCutToText(quint16(code)) : QString();
}

} // namespace kv::textpanels
