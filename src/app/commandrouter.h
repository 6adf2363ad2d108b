#pragma once
// Command routing: the command table's items reach the active document through one pattern (with
// a document open, call the document operation; without one, do nothing), the enabled state of
// every item follows one computed state, and the menus that change as they open (Edit's Undo and
// Redo captions, the Window menu's document list) are rebuilt when they open. Each command has one
// handler: a main-window slot "<name>Click" when there is one, else the route registered here.

#include "ui/common/areas.h"
#include "ui/common/commandtable.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QAction;
class QMenu;
class QWidget;
class TGenericTextEditor;
class TKVDocument;
class TMDI;

// The facts about the active document that the enabled rules need.
struct TDocumentFacts {
    bool Modified = false;
    bool Untitled = false;
    bool HasSelection = false;
    bool CanUndo = false;
    bool CanRedo = false;
    bool HTML = false;
};

// The state for the facts: DocumentOpen only with a document; every document rule off without one.
TCommandState CommandStateFor(const TDocumentFacts *document, bool clipboardHasText, bool previewVariant,
                              bool webSiteOpen);

class TCommandRouter : public QObject, public kv::ui::ICommandRoutes {
    Q_OBJECT
public:
    TCommandRouter(QWidget *owner, TMDI *mdi, TGenericTextEditor *editor, QObject *parent = nullptr);

    // Routes the command to the handler; with `needsDocument` the handler runs only while a document
    // is open. A command that already has a handler (a "<name>Click" slot of the owner or an earlier
    // route) keeps it: false, with a warning, and the name is kept in RefusedRoutes().
    bool Route(const QString &name, std::function<void()> handler, bool needsDocument = true) override;
    bool IsRouted(const QString &name) const { return m_routes.count(name) > 0; }
    // A route or a "<name>Click" slot of the owner.
    bool IsHandled(const QString &name) const override;
    // Runs the command's handler as its action would (the route, else the owner's slot); false when
    // there is none or it did not run.
    bool Run(const QString &name) override;
    // The routes that were refused because the command had a handler already.
    const QStringList &RefusedRoutes() const { return m_refused; }

    TDocumentFacts FactsOf(const TKVDocument *document) const;
    // The state now, from the document manager and the clipboard.
    TCommandState CurrentState(bool previewVariant, bool webSiteOpen) const;

    // The Window menu: one item per document ("&1 name"), checked for the active one, at most ten
    // and then "&More Windows...".
    void BuildWindowMenu(QMenu *menu);
    // The Edit menu's Undo and Redo items name the step they take.
    void UpdateEditMenu();

Q_SIGNALS:
    // "&More Windows..." was chosen.
    void MoreWindowsRequested();

private:
    QWidget *m_owner;
    TMDI *m_mdi;
    TGenericTextEditor *m_editor;
    struct TRoute {
        std::function<void()> Handler;
        bool NeedsDocument;
    };
    std::map<QString, TRoute> m_routes;
    QStringList m_refused;
};
