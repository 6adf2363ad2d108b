#include "ui/common/commandtable.h"

#include "ui/common/glyphs.h"
#include "ui/common/areas.h"

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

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
    static const QHash<QString, const TCommandDef *> index = [] {
        QHash<QString, const TCommandDef *> result;
        for (const TCommandDef &row : commandTable())
            result.insert(QString::fromLatin1(row.Name), &row);
        return result;
    }();
    return index.value(name, nullptr);
}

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
    return false;
}

void buildMenus(QMenuBar *menuBar, QObject *owner)
{
    QHash<QString, QMenu *> menus;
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
        case TCommandKind::Command: {
            auto *action = new QAction(QString::fromUtf8(row.Caption), owner);
            action->setObjectName(name);
            if (*row.Shortcut)
                action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut), QKeySequence::PortableText));
            action->setStatusTip(QString::fromUtf8(row.Hint));
            // A command whose window is not in the program yet says so, and stays disabled.
            if (findWaitingCommand(name)) {
                action->setStatusTip(waitingHint(action->statusTip()));
                action->setProperty(kWaitingProperty, true);
                action->setEnabled(false);
            }
            action->setProperty("kvGlyph", row.Glyph);
            if (row.Glyph >= 0)
                action->setIcon(glyphIcon(row.Glyph));
            action->setProperty("kvEnable", static_cast<int>(row.Enable));
            if (parent)
                parent->addAction(action);
            else
                menuBar->addAction(action);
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
        const QVariant rule = action->property("kvEnable");
        if (action->property(kWaitingProperty).toBool())
            action->setEnabled(false);
        else if (rule.isValid())
            action->setEnabled(commandEnabled(static_cast<TCommandEnable>(rule.toInt()), state));
    }
}

} // namespace kv::ui
