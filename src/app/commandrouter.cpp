/*
 * Ties each command name to one handler and works out the state that enables the commands. Route
 * fills m_routes and connects the command's action to Run, which looks there first and then for a
 * "<name>Click" slot of the owner. CurrentState gathers the facts from the document manager, the
 * editor and the clipboard, and CommandStateFor turns them into a state without touching any of
 * these. The Window and Edit menus are brought up to date from the open documents just before they
 * show.
 */
#include "app/commandrouter.h"

#include "ui/docwindow/mdi.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {
// The property that marks a Window-menu item made from the open documents.
const char *const kWindowItem = "kvWindowItem";
// With twelve documents open, the menu lists 1 to 10 and then the "More Windows" item.
constexpr int kMaxWindowItems = 10;

// A remote document without a remote name falls through to its file name, and then to "Untitled".
QString windowItemName(const TKVDocument &doc)
{
    if (doc.IsRemote && !doc.RemoteName.isEmpty())
        return doc.RemoteName;
    if (!doc.FileName.isEmpty())
        return doc.FileName;
    return u"Untitled"_s;
}
} // namespace

TCommandState CommandStateFor(const TDocumentFacts *document, bool clipboardHasText, bool previewVariant,
                              bool webSiteOpen)
{
    TCommandState state;
    state.PreviewVariant = previewVariant;
    state.WebSiteOpen = webSiteOpen;
    // Without a document even ClipboardHasText stays off, whatever the clipboard holds.
    if (!document)
        return state;
    state.DocumentOpen = true;
    state.Modified = document->Modified;
    state.Untitled = document->Untitled;
    state.HasSelection = document->HasSelection;
    state.ClipboardHasText = clipboardHasText;
    state.CanUndo = document->CanUndo;
    state.CanRedo = document->CanRedo;
    state.HTMLDocument = document->HTML;
    return state;
}

TCommandRouter::TCommandRouter(QWidget *owner, TMDI *mdi, TGenericTextEditor *editor, QObject *parent)
    : QObject(parent), m_owner(owner), m_mdi(mdi), m_editor(editor)
{
    // The menus are looked up once, here, so they must already exist below the owner under these
    // names. A menu that is not found is passed over silently and is not rebuilt on opening.
    setObjectName(u"CommandRouter"_s);
    if (auto *window = m_owner->findChild<QMenu *>(u"mnuWindow"_s))
        connect(window, &QMenu::aboutToShow, this, [this, window] { BuildWindowMenu(window); });
    if (auto *edit = m_owner->findChild<QMenu *>(u"mnuEdit"_s))
        connect(edit, &QMenu::aboutToShow, this, &TCommandRouter::UpdateEditMenu);
}

namespace {
// For "mnuFileNew" this gives "mnuFileNewClick()", the normalized form indexOfSlot compares with;
// only slots without parameters can match.
QByteArray clickSlot(const QString &name)
{
    return QMetaObject::normalizedSignature((name + u"Click()"_s).toLatin1().constData());
}
} // namespace

bool TCommandRouter::IsHandled(const QString &name) const
{
    return m_routes.count(name) > 0 || m_owner->metaObject()->indexOfSlot(clickSlot(name).constData()) >= 0;
}

bool TCommandRouter::Route(const QString &name, std::function<void()> handler, bool needsDocument)
{
    // Two handlers for one command would both run: the second is a fault of the area that asks.
    if (IsHandled(name)) {
        qWarning("Command %s has a handler already; the second route is refused", qPrintable(name));
        m_refused << name;
        return false;
    }
    m_routes[name] = {std::move(handler), needsDocument};
    // The action must exist by now to be connected; a route made earlier can only be reached
    // through Run. The action goes through Run too, so the test for an open document is made at
    // the moment of the click.
    if (QAction *action = m_owner->findChild<QAction *>(name))
        connect(action, &QAction::triggered, this, [this, name] { Run(name); });
    return true;
}

bool TCommandRouter::Run(const QString &name)
{
    const auto it = m_routes.find(name);
    if (it == m_routes.end()) {
        const QByteArray slot = clickSlot(name);
        if (m_owner->metaObject()->indexOfSlot(slot.constData()) < 0)
            return false;
        // invokeMethod wants the bare name, so "mnuFileNewClick()" is cut at the bracket.
        return QMetaObject::invokeMethod(m_owner, slot.left(slot.indexOf('(')).constData());
    }
    if (it->second.NeedsDocument && m_mdi->DocumentCount() == 0)
        return false;
    // The handler may add routes of its own: inserting into a std::map leaves `it` valid.
    it->second.Handler();
    return true;
}

// The document must not be null; CurrentState handles the case without one before calling this.
TDocumentFacts TCommandRouter::FactsOf(const TKVDocument *doc) const
{
    TDocumentFacts facts;
    facts.Modified = doc->Modified;
    facts.Untitled = doc->FileName.isEmpty();
    // The active editor's selection belongs to the active document alone, so for other documents
    // this is false and the editor is not asked.
    facts.HasSelection = doc == m_mdi->ActiveDocument() && m_mdi->ActiveEditor()->GetLength() > 0;
    facts.CanUndo = doc->UndoCount() > 0;
    facts.CanRedo = doc->RedoCount() > 0;
    facts.HTML = dynamic_cast<const TKVHTMLDocument *>(doc) != nullptr;
    return facts;
}

TCommandState TCommandRouter::CurrentState(bool previewVariant, bool webSiteOpen) const
{
    const TKVDocument *doc = m_mdi->DocumentCount() > 0 ? m_mdi->ActiveDocument() : nullptr;
    // mimeData may answer null, hence the test before hasText.
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    const bool clipText = clip && clip->hasText();
    if (!doc)
        return CommandStateFor(nullptr, clipText, previewVariant, webSiteOpen);
    const TDocumentFacts facts = FactsOf(doc);
    return CommandStateFor(&facts, clipText, previewVariant, webSiteOpen);
}

void TCommandRouter::BuildWindowMenu(QMenu *menu)
{
    // actions() returns a copy of the list, so items can be removed while the loop runs. Removing
    // an item does not free it, because the menu stays its parent; deleteLater frees it once
    // control is back in the event loop.
    for (QAction *action : menu->actions()) {
        if (action->property(kWindowItem).toBool()) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    const int count = m_mdi->DocumentCount();
    const int active = m_mdi->ActiveIndex();
    for (int i = 0; i < count; ++i) {
        if (i == kMaxWindowItems) {
            auto *more = menu->addAction(u"&More Windows..."_s);
            more->setObjectName(u"mnuWindowMore"_s);
            more->setProperty(kWindowItem, true);
            connect(more, &QAction::triggered, this, &TCommandRouter::MoreWindowsRequested);
            break;
        }
        const TKVDocument *doc = m_mdi->Document(i);
        auto *item = menu->addAction(u"&"_s + QString::number(i + 1) + u' ' + windowItemName(*doc));
        // The new item is already in the list, so size minus one is its own position: after five
        // fixed entries the first document gets "pop5".
        item->setObjectName(u"pop"_s + QString::number(menu->actions().size() - 1));
        item->setProperty(kWindowItem, true);
        item->setCheckable(true);
        item->setChecked(i == active);
        // The number between "&" and the first blank is the tab to select.
        connect(item, &QAction::triggered, this, [this, item] {
            // For "&10 a.html" the first blank is at 3, so two characters are taken from position
            // 1: "10", the document with index 9. A blank inside the file name does no harm, as it
            // comes later.
            const QString caption = item->text();
            const int number = caption.mid(1, caption.indexOf(u' ') - 1).toInt();
            // Fewer documents may be open than when the menu was built; a number out of range, or
            // 0 from a text that is no number, is ignored.
            if (number >= 1 && number <= m_mdi->DocumentCount())
                m_mdi->SwitchToDocument(number - 1);
        });
    }
    const bool open = count > 0;
    // This reaches the menu's fixed items as well as the document items: with no document open all
    // of them are off.
    for (QAction *action : menu->actions())
        action->setEnabled(open);
}

void TCommandRouter::UpdateEditMenu()
{
    QAction *undo = m_owner->findChild<QAction *>(u"mnuEditUndo"_s);
    QAction *redo = m_owner->findChild<QAction *>(u"mnuEditRedo"_s);
    TKVDocument *doc = m_mdi->DocumentCount() > 0 ? m_mdi->ActiveDocument() : nullptr;
    if (undo) {
        // The bare caption is set first, so that the name of an earlier step does not stay when
        // there is nothing left to undo or the step has no description.
        undo->setText(u"&Undo"_s);
        if (doc && doc->UndoCount() > 0 && !doc->GetUndoDescription(0).isEmpty())
            undo->setText(u"&Undo "_s + doc->GetUndoDescription(0));
    }
    if (redo) {
        redo->setText(u"&Redo"_s);
        if (doc && doc->RedoCount() > 0 && !doc->GetRedoDescription(0).isEmpty())
            redo->setText(u"&Redo "_s + doc->GetRedoDescription(0));
    }
}
