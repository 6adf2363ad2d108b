#include "app/maintoolbars.h"

#include "ui/common/commandtable.h"
#include "ui/common/glyphs.h"
#include "ui/widgets/dock97.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QAction>
#include <QBoxLayout>
#include <QMainWindow>

using namespace Qt::Literals::StringLiterals;

namespace kv::app {

QString toolbarLayoutKey() { return u"Software\\Tolvane\\Korvex6\\Config\\Toolbars"_s; }

QWidget *buildMainDocks(QMainWindow *form, QWidget *area)
{
    auto *holder = new QWidget(form);
    holder->setObjectName(u"pnlDocks"_s);
    auto *top = new TDock97(form, dpTop);
    auto *bottom = new TDock97(form, dpBottom);
    auto *left = new TDock97(form, dpLeft);
    auto *right = new TDock97(form, dpRight);
    top->setObjectName(u"d97Top"_s);
    bottom->setObjectName(u"d97Bottom"_s);
    left->setObjectName(u"d97Left"_s);
    right->setObjectName(u"d97Right"_s);
    auto *v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *h = new QHBoxLayout;
    h->setSpacing(0);
    h->addWidget(left);
    h->addWidget(area, 1);
    h->addWidget(right);
    v->addWidget(top);
    v->addLayout(h, 1);
    v->addWidget(bottom);

    auto *toolbar = new TToolbar97(form);
    toolbar->setObjectName(u"Toolbar1"_s);
    toolbar->SetCaption(u"File"_s);
    toolbar->SetDefaultDock(top);
    const char *const names[] = {"mnuFileNew", "mnuFileOpen", "mnuFileSave", nullptr,
                                 "mnuEditCut", "mnuEditCopy", "mnuEditPaste", nullptr, "mnuEditUndo"};
    for (const char *name : names) {
        if (!name) {
            new TToolbarSep97(toolbar);
            continue;
        }
        const TCommandDef *def = kv::ui::findCommand(QString::fromLatin1(name));
        auto *action = form->findChild<QAction *>(QString::fromLatin1(name));
        auto *button = new TToolbarButton97(toolbar);
        button->setObjectName(QString::fromLatin1(name).replace(u"mnu"_s, u"btn"_s));
        if (def && def->Glyph >= 0)
            button->SetGlyph(kv::ui::glyph(def->Glyph));
        if (def)
            button->setToolTip(QString::fromUtf8(def->Caption).remove(u'&').remove(u"..."_s));
        if (action) {
            button->OnClick = [action](TToolbarButton97 *) { action->trigger(); };
            QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
            button->setEnabled(action->isEnabled());
        }
    }
    toolbar->SetDockRowPos(0, 0);
    toolbar->SetDockedTo(top);
    try {
        LoadToolWindowLayoutFromRegistry(form, toolbarLayoutKey());
    } catch (const Exception &) {
        // A damaged layout leaves the toolbars where they were built.
    }
    return holder;
}

void saveMainToolbars(QMainWindow *form) { SaveToolWindowLayoutToRegistry(form, toolbarLayoutKey()); }

} // namespace kv::app
