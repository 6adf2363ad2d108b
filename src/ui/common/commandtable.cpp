/*
 * Turns the command table into menus and actions, decides when those actions are enabled, and
 * lists the keys the program takes. buildMenus walks the rows once and leaves dynamic properties
 * on the actions it creates. updateCommandActions and bindEditingKeys find the actions again
 * through the owner and work from those properties, so they have an effect only after buildMenus.
 * The table, the name index and the key lists are static, built on first use and not changed
 * afterwards, so pointers to their rows stay valid.
 */
#include "ui/common/commandtable.h"

#include "ui/common/glyphs.h"
#include "ui/common/areas.h"

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

const QList<TCommandDef> &commandTable()
{
    static const QList<TCommandDef> table = {
#include "ui/common/commands.inc"
    };
    return table;
}

const TCommandDef *findCommand(const QString &name)
{
    // Holds pointers into the static table instead of copies. If two rows shared a name, the later
    // one would be found, because insert replaces the earlier entry.
    static const QHash<QString, const TCommandDef *> index = [] {
        QHash<QString, const TCommandDef *> result;
        for (const TCommandDef &row : commandTable())
            result.insert(QString::fromLatin1(row.Name), &row);
        return result;
    }();
    return index.value(name, nullptr);
}

// Rules about text, undo or saving also ask for an open document, so a flag left set after the
// last document closes enables nothing. For Save, an untitled document counts even when
// unmodified.
bool commandEnabled(TCommandEnable rule, const TCommandState &s)
{
    switch (rule) {
    case TCommandEnable::Always:
        return true;
    case TCommandEnable::Document:
        return s.DocumentOpen;
    case TCommandEnable::Save:
        return s.DocumentOpen && (s.Modified || s.Untitled);
    case TCommandEnable::Selection:
        return s.DocumentOpen && s.HasSelection;
    case TCommandEnable::Clipboard:
        return s.DocumentOpen && s.ClipboardHasText;
    case TCommandEnable::CanUndo:
        return s.DocumentOpen && s.CanUndo;
    case TCommandEnable::CanRedo:
        return s.DocumentOpen && s.CanRedo;
    case TCommandEnable::HTMLDocument:
        return s.DocumentOpen && s.HTMLDocument;
    case TCommandEnable::PreviewVariant:
        return s.PreviewVariant;
    case TCommandEnable::WebSiteOpen:
        return s.WebSiteOpen;
    }
    // Reached only by a number outside the enum, which is possible because updateCommandActions
    // casts the rule back from an int property; such a command stays disabled.
    return false;
}

namespace {
constexpr char kEditingKeyProperty[] = "kvEditingKey";
} // namespace

bool isEditingKey(const QKeySequence &key)
{
    static const QList<QKeySequence> keys = [] {
        QList<QKeySequence> list;
        for (const QKeySequence::StandardKey standard :
             {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
              QKeySequence::SelectAll, QKeySequence::Delete})
            list << QKeySequence::keyBindings(standard);
        // The platform's own bindings may differ from these or lack some of them, so the fixed
        // keys are added to catch shortcuts the table writes in portable text.
        for (const char *text : {"Ctrl+Z", "Ctrl+Y", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A"})
            list << QKeySequence(QString::fromLatin1(text), QKeySequence::PortableText);
        return list;
    }();
    return !key.isEmpty() && keys.contains(key);
}

// An action with the widget-with-children context fires only while the focus is in a widget that
// holds it, or in a child of that widget. Each document widget therefore needs this call, after
// buildMenus has marked the actions. Repeating it for the same widget adds nothing twice.
void bindEditingKeys(QObject *owner, QWidget *document)
{
    for (QAction *action : owner->findChildren<QAction *>())
        if (action->property(kEditingKeyProperty).toBool() && !document->actions().contains(action))
            document->addAction(action);
}

void buildMenus(QMenuBar *menuBar, QObject *owner)
{
    QHash<QString, QMenu *> menus;
    // Parents are looked up among the menus made so far, so a menu's row must stand before the
    // rows that name it as parent.
    for (const TCommandDef &row : commandTable()) {
        const QString name = QString::fromLatin1(row.Name);
        const QString parentName = QString::fromLatin1(row.Parent);
        QMenu *parent = menus.value(parentName, nullptr);
        if (!parentName.isEmpty() && !parent) {
            qWarning("Command %s names the unknown menu %s", row.Name, row.Parent);
            continue;
        }
        switch (row.Kind) {
        case TCommandKind::Menu: {
            auto *menu = parent ? parent->addMenu(QString::fromUtf8(row.Caption))
                                : menuBar->addMenu(QString::fromUtf8(row.Caption));
            menu->setObjectName(name);
            menu->menuAction()->setObjectName(name + QStringLiteral("Item"));
            if (row.Glyph >= 0)
                menu->menuAction()->setIcon(glyphIcon(row.Glyph));
            menus.insert(name, menu);
            break;
        }
        case TCommandKind::Separator:
            parent->addSeparator()->setObjectName(name);
            break;
        case TCommandKind::Key:
            break; // the window or the document pane handles the key itself
        case TCommandKind::Command: {
            auto *action = new QAction(QString::fromUtf8(row.Caption), owner);
            action->setObjectName(name);
            if (*row.Shortcut) {
                action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut), QKeySequence::PortableText));
                // Not the window's but the document's: it reaches the command only from there.
                if (isEditingKey(action->shortcut())) {
                    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
                    action->setProperty(kEditingKeyProperty, true);
                }
            }
            action->setStatusTip(QString::fromUtf8(row.Hint));
            // A command whose window is not in the program yet says so, and stays disabled.
            if (findWaitingCommand(name)) {
                // Read back from the action, so the waiting text is added to the hint set just
                // above.
                action->setStatusTip(waitingHint(action->statusTip()));
                action->setProperty(kWaitingProperty, true);
                action->setEnabled(false);
            }
            action->setProperty("kvGlyph", row.Glyph);
            if (row.Glyph >= 0)
                action->setIcon(glyphIcon(row.Glyph));
            // Only recorded here: a command that is not waiting stays enabled until
            // updateCommandActions first applies the rule.
            action->setProperty("kvEnable", static_cast<int>(row.Enable));
            if (parent)
                parent->addAction(action);
            else
                menuBar->addAction(action);
            // A row named X is connected to the owner's slot "XClick()" if there is one. The "1"
            // is the prefix the SLOT() macro would add; looking the slot up first avoids Qt's
            // warning for commands without one.
            const QByteArray slot = QByteArray(row.Name) + "Click()";
            if (owner && owner->metaObject()->indexOfSlot(slot.constData()) >= 0)
                QObject::connect(action, SIGNAL(triggered()), owner, QByteArray("1" + slot).constData());
            break;
        }
        }
    }
}

void updateCommandActions(QObject *owner, const TCommandState &state)
{
    for (QAction *action : owner->findChildren<QAction *>()) {
        // Actions that buildMenus did not mark, such as those of the menus themselves, have no
        // valid rule and are left as they are.
        const QVariant rule = action->property("kvEnable");
        if (action->property(kWaitingProperty).toBool())
            action->setEnabled(false);
        else if (rule.isValid())
            action->setEnabled(commandEnabled(static_cast<TCommandEnable>(rule.toInt()), state));
        // The preview panel's items are the preview window's: a window without the panel hides them.
        if (rule.isValid() && static_cast<TCommandEnable>(rule.toInt()) == TCommandEnable::PreviewVariant)
            action->setVisible(state.PreviewVariant);
    }
}

// Gives the caption as plain text: "&Find && Replace..." first loses its dots, then its marks, and
// becomes "Find & Replace". A lone "&" at the very end is kept, since no character follows it.
QString plainCaption(const QString &caption)
{
    QString text = caption.trimmed();
    if (text.endsWith(u"..."))
        text.chop(3);
    // "&&" is a written "&"; a single "&" marks the access key.
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain.trimmed();
}

namespace {

// Return and Enter are one key to the program.
QKeySequence normalisedKey(const QKeySequence &key)
{
    if (key.isEmpty())
        return key;
    // Only the first chord counts, so "Ctrl+K, Ctrl+C" is compared as Ctrl+K. The keypad's Enter
    // carries a keypad modifier, which must go as well or it would not equal Return.
    const QKeyCombination combination = key[0];
    if (combination.key() == Qt::Key_Enter)
        return QKeySequence(QKeyCombination(combination.keyboardModifiers() & ~Qt::KeypadModifier, Qt::Key_Return));
    return QKeySequence(combination);
}

} // namespace

// Entries follow the table's order, and one key may appear more than once. Key rows are listed
// beside commands because their keys are taken too, although buildMenus makes no action for them.
const QList<TProgramKey> &programKeys()
{
    static const QList<TProgramKey> keys = [] {
        QList<TProgramKey> list;
        for (const TCommandDef &row : commandTable()) {
            const QString name = QString::fromLatin1(row.Name);
            const QString caption = QString::fromUtf8(row.Caption);
            if (row.Kind == TCommandKind::Menu && !*row.Parent) {
                // A menu of the menu bar opens with Alt and its letter.
                const QKeySequence key = QKeySequence::mnemonic(caption);
                if (!key.isEmpty())
                    list.append({key, name, plainCaption(caption) + u" Menu"_s});
                continue;
            }
            if ((row.Kind != TCommandKind::Command && row.Kind != TCommandKind::Key) || !*row.Shortcut)
                continue;
            const QString text = QString::fromLatin1(row.Shortcut);
            const QStringList digits = {u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s};
            // A "#" stands for each digit: "Ctrl+#" becomes ten entries, Ctrl+0 to Ctrl+9, with
            // the same name and caption. Without it the list holds one empty string, so the loop
            // runs once with the text unchanged.
            for (const QString &digit : text.contains(u'#') ? digits : QStringList{QString()}) {
                const QString one = digit.isEmpty() ? text : QString(text).replace(u'#', digit);
                list.append({normalisedKey(QKeySequence(one, QKeySequence::PortableText)), name, plainCaption(caption)});
            }
        }
        return list;
    }();
    return keys;
}

// The wanted key is normalised like the listed ones, so Ctrl+Enter finds a command listed under
// Ctrl+Return. When several rows share a key, the first in table order is returned.
const TProgramKey *programKeyOwner(const QKeySequence &key)
{
    const QKeySequence wanted = normalisedKey(key);
    for (const TProgramKey &k : programKeys())
        if (k.Key == wanted)
            return &k;
    return nullptr;
}

} // namespace kv::ui
