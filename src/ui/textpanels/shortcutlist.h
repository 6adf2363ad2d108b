#pragma once
// The shortcut list that menu commands, HTML elements and macros share: name=value entries whose
// value is a shortcut code (key code plus Shift 0x2000, Ctrl 0x4000, Alt 0x8000) in decimal text.
// A name with "}}" is a command, "}{" + "{name}" a macro, any other name an HTML element. The
// commands' keys are the program's own (the command table): the list holds the user's entries, and
// the store keeps the commands' entries beside them only in the shape it always had. Kept under
// "HTMLTags\TagShortCuts"; the hidden elements of the HTML Tags panel under "HTMLTags\TagsHide".

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

namespace kv::ui {
struct TProgramKey;
}

namespace kv::textpanels {

struct TShortcutEntry {
    QString Name;
    QString Value;
    bool operator==(const TShortcutEntry &) const = default;
};

class TShortcutList {
public:
    // The user's entries: HTML elements and macros.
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

    // The program key with that code, or nullptr: a key a command, a menu or the window owns.
    static const kv::ui::TProgramKey *CommandOwner(quint16 code);
    // The commands' entries: each owner's first key, as caption + "}}" = code.
    static QList<TShortcutEntry> CommandEntries();

    // Reads the user's entries from the store. A command's entry is dropped (the program's keys are
    // the command table's), and so is an entry whose key a command or an earlier entry holds: the
    // command keeps its key and the later entry loses it. False, with the list saved again, when the
    // store was missing or an entry was dropped.
    bool Load();
    // Rewrites the store: the commands' entries, then the user's.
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
// Whether a key pressed on an element or macro node is the node's to take (a key with Ctrl or Alt,
// a function key, Delete, Shift+Enter) rather than the window's: the window's own function keys
// (F4, F11 and the rest of the command table) reach the window first, as everywhere else in it.
bool NodeTakesKey(int qtKey, Qt::KeyboardModifiers modifiers);
// The same for the editor below a tree: the boxes and the key's text ("B", "F5", "Enter").
TShortcutKey ShortcutForEditor(bool alt, bool ctrl, bool shift, const QString &keyText);
// The display text of a code as the menus write keys ("Ctrl+Alt+B"); of a code text, empty when it
// is not a number.
QString ShortcutText(quint16 code);
QString ShortcutText(const QString &codeText);
// The key of a code (Enter as the main Return key); empty for a code no key has.
QKeySequence ShortcutSequence(quint16 code);
// The code of a key; 0 when the key has none.
quint16 ShortcutCode(const QKeySequence &key);
// The display text of a key, written as ShortcutText writes codes.
QString KeyText(const QKeySequence &key);

} // namespace kv::textpanels
