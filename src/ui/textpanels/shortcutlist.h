#pragma once
// The shortcut list that menu commands, HTML elements and macros share: name=value entries whose
// value is a shortcut code (key code plus Shift 0x2000, Ctrl 0x4000, Alt 0x8000) in decimal text.
// A name with "}}" is a menu command (shown and checked for clashes only), "}{" + "{name}" a macro,
// any other name an HTML element. Kept in the store under "HTMLTags\TagShortCuts"; the hidden
// elements of the HTML Tags panel under "HTMLTags\TagsHide".

#include <QList>
#include <QString>
#include <QStringList>

namespace kv::textpanels {

struct TShortcutEntry {
    QString Name;
    QString Value;
    bool operator==(const TShortcutEntry &) const = default;
};

class TShortcutList {
public:
    QList<TShortcutEntry> Items;

    // The index of the entry of that name (ignoring case); -1 when none.
    int IndexOfName(const QString &name) const;
    QString Value(const QString &name) const;
    // Sets the entry's value, adding the entry when there is none.
    void SetValue(const QString &name, const QString &value);
    void Remove(const QString &name);
    // The first entry whose value is the code text; -1 when none.
    int FindOwner(const QString &codeText) const;
    // What the user is told owns an entry: a command's caption, a macro's "{name}", an element.
    static QString OwnerName(const QString &entryName);
    static bool IsCommandEntry(const QString &name) { return name.contains(u"}}"); }
    static bool IsMacroEntry(const QString &name) { return name.startsWith(u"}{"); }

    // The 48 menu-command entries a new user starts with.
    static QList<TShortcutEntry> Defaults();
    void LoadDefaults() { Items = Defaults(); }

    // Reads the store; answers false (the defaults taken and saved) when the key is missing or it
    // lacks "Save As}}=24659".
    bool Load();
    // Rewrites the store's entries.
    void Save() const;
};

// The hidden elements, in order.
QStringList LoadHiddenTags();
void SaveHiddenTags(const QStringList &names);

// A key given to an element or a macro: the code of the key with the modifiers held (0 for a key
// without one). `Accepted`: A-Z, 0-9, F1-F11 or Enter with Ctrl or Alt held, or Shift with Enter or a
// function key.
struct TShortcutKey {
    quint16 Code = 0;
    bool Accepted = false;
};
TShortcutKey ShortcutForKey(int qtKey, Qt::KeyboardModifiers modifiers);
// The same for the editor below a tree: the boxes and the key's text ("B", "F5", "Enter").
TShortcutKey ShortcutForEditor(bool alt, bool ctrl, bool shift, const QString &keyText);
// The display text of a code ("Ctrl+Alt+B"); of a code text, empty when it is not a number.
QString ShortcutText(quint16 code);
QString ShortcutText(const QString &codeText);

} // namespace kv::textpanels
