/*
 * Shows the HTML elements as a tree, fills in attributes and values when a node is first expanded,
 * and puts the selected node's tag into the document. A node's label is also its data: "<B>", then
 * kNbsp and the shortcut text if it has one, and the name and shortcut are read back from it, so
 * code that sets a label must keep that form. Key presses pass from the event filter through
 * treeTagsKeyDown to the hub's ShortcutKey, whose outcome decides the new label; the editor's Ok
 * and Clear end in the same call. The hub holds the shortcuts and hidden tags, and its
 * HiddenTagsChanged signal refills the tree.
 */
#include "components/syntaxmanagers.h"
#include "platform/dialogs.h"
#include "ui/common/owndrops.h"
#include "ui/common/ownedwindow.h"
#include "ui/reference/tagproperty.h"
#include "ui/textpanels/macrodialogs.h"
#include "ui/textpanels/panels.h"
#include "ui/textpanels/textpanels.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

namespace {

// The text of a placeholder child, which makes an unfilled node expandable. treeTagsExpanding
// knows by this text that the real children are still to be made.
const QString kDummy = u"dummy"_s;

// The element name of a top-level node: between "<" and ">".
QString elementOf(const QTreeWidgetItem *node)
{
    // "<B>" followed by a shortcut gives "B": the brackets are at 0 and 2, so one character is
    // taken from 1. A label without brackets gives its text up to the separator.
    const QString text = node->text(0);
    const qsizetype open = text.indexOf(u'<'), close = text.indexOf(u'>');
    return open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : CutAtNbsp(text);
}

// The attributes of an element that its lists offer: known under the manager's filter and not
// marked as left out of lists.
QList<const TAttributeInfo *> listedAttributes(const IElementSyntaxManager &manager, const TElementInfo &element,
                                               const QList<const TAttributeInfo *> &attributes)
{
    // Comparing the pointers, not just the names, leaves out an attribute when the manager
    // resolves its name to a different one. The order of the input is kept.
    QList<const TAttributeInfo *> listed;
    for (const TAttributeInfo *attribute : attributes)
        if (!attribute->NotListed && manager.FindAttribute(element, attribute->Name) == attribute)
            listed.append(attribute);
    return listed;
}

QTreeWidgetItem *elementNode(QTreeWidgetItem *node)
{
    while (node && node->parent())
        node = node->parent();
    return node;
}

// The tag tree: a drag of a node carries its text in our format, which a document takes.
class TTagTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        // The base class's data stays in place and our format is added to it. The shortcut part of
        // the label is cut off, so a drag carries "<B>" alone.
        QMimeData *data = QTreeWidget::mimeData(items);
        if (data && !items.isEmpty())
            data->setData(QString::fromLatin1(kv::ui::kTagDragFormat), CutAtNbsp(items.constFirst()->text(0)).toUtf8());
        return data;
    }
};

} // namespace

THTMLTagsPanel::THTMLTagsPanel(TTextPanels *hub, QWidget *parent) : QWidget(parent), m_hub(hub)
{
    setObjectName(u"pnlTags"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QFrame(this);
    strip->setObjectName(u"pnlTagButtons"_s);
    strip->setFrameStyle(QFrame::Panel | QFrame::Raised);
    strip->setFixedHeight(23);
    btnHideTag = MakeStripButton(strip, u"btnHideTag"_s, u"Hide Tag"_s, u"list-remove"_s, 4);
    btnShowAllTags = MakeStripButton(strip, u"btnShowAllTags"_s, u"Show All Tags"_s, u"view-refresh"_s, 30);
    btnProperties = MakeStripButton(strip, u"btnProperties"_s, u"Properties"_s, u"document-properties"_s, 56);
    treeTags = new TTagTree(this);
    treeTags->setObjectName(u"treeTags"_s);
    treeTags->setHeaderHidden(true);
    treeTags->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // treeTagsDblClick toggles the node itself; the built-in toggle on top of that would undo it.
    treeTags->setExpandsOnDoubleClick(false);
    treeTags->setDragEnabled(true);
    treeTags->setContextMenuPolicy(Qt::CustomContextMenu);
    treeTags->installEventFilter(this);
    treeTags->viewport()->installEventFilter(this);
    pnlShortcut = new TShortcutEditor(this);
    column->addWidget(strip);
    column->addWidget(treeTags, 1);
    column->addWidget(pnlShortcut);

    popTags = new QMenu(this);
    popTags->setObjectName(u"popTags"_s);
    auto add = [this](const QString &name, const QString &caption, auto slot) {
        QAction *item = popTags->addAction(caption);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, slot);
        return item;
    };
    add(u"popHideTag"_s, u"Hide Tag"_s, [this] { popHideTagClick(); });
    add(u"popShowAllTags"_s, u"Show All Tags"_s, [this] { popShowAllTagsClick(); });
    add(u"popShortcuts"_s, u"Shortcuts"_s, [this] { m_hub->ShowShortcutList(); });
    add(u"popTagProperties"_s, u"Properties"_s, [this] { popTagPropertiesClick(); });
    connect(treeTags, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        // The point of the request is in viewport coordinates, as for other Qt scroll areas, so
        // the viewport does the mapping.
        popTags->popup(treeTags->viewport()->mapToGlobal(at));
    });

    connect(btnHideTag, &QToolButton::clicked, this, &THTMLTagsPanel::popHideTagClick);
    connect(btnShowAllTags, &QToolButton::clicked, this, &THTMLTagsPanel::popShowAllTagsClick);
    connect(btnProperties, &QToolButton::clicked, this, &THTMLTagsPanel::popTagPropertiesClick);
    connect(treeTags, &QTreeWidget::itemExpanded, this, &THTMLTagsPanel::treeTagsExpanding);
    connect(treeTags, &QTreeWidget::itemDoubleClicked, this, &THTMLTagsPanel::treeTagsDblClick);
    connect(treeTags, &QTreeWidget::currentItemChanged, this, [this] {
        updateButtons();
        LoadShortcutEditor();
    });
    connect(pnlShortcut->btnOk, &QToolButton::clicked, this, &THTMLTagsPanel::btnOkClick);
    connect(pnlShortcut->btnClear, &QToolButton::clicked, this, &THTMLTagsPanel::btnClearClick);
    connect(hub, &TTextPanels::HiddenTagsChanged, this, &THTMLTagsPanel::FillHTMLTagsTree);
    // Filling ends in updateButtons, so the tree and the buttons must exist by now.
    FillHTMLTagsTree();
    updateButtons();
}

bool THTMLTagsPanel::HasFocus() const { return treeTags->hasFocus(); }

void THTMLTagsPanel::updateButtons()
{
    const bool selected = treeTags->currentItem() != nullptr;
    btnHideTag->setEnabled(selected);
    btnProperties->setEnabled(selected);
}

void THTMLTagsPanel::FillHTMLTagsTree()
{
    IElementSyntaxManager *manager = TTextPanels::SyntaxManager();
    QStringList names;
    if (manager) {
        // An exception ends the walk, but the names gathered until then are still shown; without a
        // manager the tree is empty.
        try {
            for (const TElementInfo *element : manager->Elements()) {
                if (element->NotListed || m_hub->HiddenTags().contains(element->Name, Qt::CaseInsensitive))
                    continue;
                // The "^" marks an element that has attributes. It lasts through the sort and is
                // then replaced by a placeholder child.
                names << element->Name.toUpper() + (element->Attributes.isEmpty() ? QString() : u"^"_s);
            }
        } catch (...) {
        }
    }
    // Sorted with the attribute mark, case aside ("^" comes before the letters: "A^" before "ABBR").
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    treeTags->setUpdatesEnabled(false);
    // Deletes the nodes, and with them the expansion and the current item; a node pointer kept
    // across a refill is no longer valid.
    treeTags->clear();
    for (QString name : names) {
        const bool attributes = name.endsWith(u'^');
        if (attributes)
            name.chop(1);
        QString text = u"<"_s + name + u">"_s;
        const QString code = m_hub->Shortcuts().Value(name);
        if (!code.isEmpty())
            text += kNbsp + ShortcutText(code);
        auto *node = new QTreeWidgetItem(treeTags, {text});
        if (attributes)
            new QTreeWidgetItem(node, {kDummy});
    }
    treeTags->setUpdatesEnabled(true);
    updateButtons();
}

void THTMLTagsPanel::treeTagsExpanding(QTreeWidgetItem *item)
{
    // After the first expansion the placeholder is gone, so later ones return here and keep the
    // children already made.
    if (item->childCount() == 0 || item->child(0)->text(0) != kDummy)
        return;
    // Checked before the placeholder is removed: without a manager the node stays unfilled and can
    // be tried again.
    IElementSyntaxManager *manager = TTextPanels::SyntaxManager();
    if (!manager)
        return;
    qDeleteAll(item->takeChildren());
    if (!item->parent()) {
        const TElementInfo *element = manager->FindElement(elementOf(item));
        if (!element)
            return;
        QList<const TAttributeInfo *> attributes = listedAttributes(*manager, *element, element->Attributes);
        std::sort(attributes.begin(), attributes.end(), [](auto *a, auto *b) { return a->Name < b->Name; });
        for (const TAttributeInfo *attribute : attributes) {
            auto *node = new QTreeWidgetItem(item, {attribute->Name.toUpper()});
            // Counts decide whether the attribute can be expanded: with 4 values and 1 left out it
            // can, with all 4 left out there would be nothing to show.
            if (attribute->Type == TValueType::Enum && attribute->Values.size() > attribute->NotListedValues.size())
                new QTreeWidgetItem(node, {kDummy});
        }
    } else {
        const TElementInfo *element = manager->FindElement(elementOf(item->parent()));
        const TAttributeInfo *attribute = element ? manager->FindAttribute(*element, item->text(0)) : nullptr;
        if (!attribute)
            return;
        // A copy, so filtering and sorting do not touch the manager's own list.
        QStringList values = attribute->Values;
        values.removeIf([attribute](const QString &value) { return attribute->NotListedValues.contains(value); });
        std::sort(values.begin(), values.end());
        for (const QString &value : values)
            new QTreeWidgetItem(item, {value.toUpper()});
    }
}

QTreeWidgetItem *THTMLTagsPanel::FindElementNode(const QString &name) const
{
    for (int i = 0; i < treeTags->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = treeTags->topLevelItem(i);
        // The shortcut part is cut off before comparing, so the name is found with or without a
        // key assigned.
        if (CutAtNbsp(node->text(0)).compare(u"<"_s + name + u">"_s, Qt::CaseInsensitive) == 0)
            return node;
    }
    return nullptr;
}

QString THTMLTagsPanel::BuildTagFromTagTree(const QString &trailing, bool expandedAttributes) const
{
    QTreeWidgetItem *node = treeTags->currentItem();
    if (!node)
        return trailing;
    // An attribute or a value is its own text.
    const QString text = CutAtNbsp(node->text(0));
    // The trailing text is not part of this result, unlike that of an element node.
    if (!text.startsWith(u'<'))
        return text;
    const QString name = elementOf(node);
    IElementSyntaxManager *manager = TTextPanels::SyntaxManager();
    // May be null for an unknown name; the attributes are then left out, and WrapInElement is
    // still called with the null element.
    const TElementInfo *element = manager ? manager->FindElement(name) : nullptr;
    // An expanded element node names the element's own attributes, in the manager's order: not
    // the global and event ones every element shares, which would fill the tag with a hundred.
    QString attributes;
    if (element && expandedAttributes && node->isExpanded())
        for (const TAttributeInfo *attribute : listedAttributes(*manager, *element, element->OwnAttributes))
            attributes += u' ' + attribute->Name.toUpper();
    // The attributes are empty or begin with a space, as in " HREF TARGET".
    return TTextPanels::WrapInElement(element, name, trailing, attributes);
}

void THTMLTagsPanel::treeTagsDblClick()
{
    QTreeWidgetItem *node = treeTags->currentItem();
    if (!m_hub->DocumentOpen() || !node)
        return;
    try {
        // Toggled before the tag is built, because BuildTagFromTagTree looks at the expanded
        // state: a double click on a closed element opens it and inserts the tag with its own
        // attributes, the next one closes it and inserts the tag without them.
        if (node->childCount() > 0)
            node->setExpanded(!node->isExpanded());
        // The second argument is the element's name even when an attribute or value node is
        // selected.
        m_hub->ReplaceSelection(BuildTagFromTagTree(m_hub->SelectedText()), elementOf(elementNode(node)));
    } catch (...) {
    }
}

bool THTMLTagsPanel::treeTagsKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    QTreeWidgetItem *node = treeTags->currentItem();
    // Shortcuts belong to elements, so attribute and value nodes leave the key alone.
    if (!node || node->parent())
        return false;
    const QString name = elementOf(node);
    const TShortcutKey shortcut = ShortcutForKey(key, modifiers);
    // Delete removes the shortcut when pressed by itself; with a modifier it goes on as an
    // ordinary key for the hub to judge.
    const bool deleteKey = key == Qt::Key_Delete && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    QString text;
    const TKeyOutcome outcome = m_hub->ShortcutKey(name, shortcut.Code, shortcut.Accepted, deleteKey, &text);
    // The label is built anew from the name, so an earlier shortcut text is replaced, not added
    // to.
    if (outcome == TKeyOutcome::Assigned)
        node->setText(0, u"<"_s + name + u">"_s + kNbsp + text);
    else if (outcome == TKeyOutcome::Removed)
        node->setText(0, u"<"_s + name + u">"_s);
    treeTags->setCurrentItem(node);
    // Selecting the node that is already current sends no change signal, so the editor is loaded
    // by hand.
    LoadShortcutEditor();
    return outcome != TKeyOutcome::Ignored;
}

void THTMLTagsPanel::btnOkClick()
{
    TShortcutEditor *e = pnlShortcut;
    // With no box checked and no key text, Ok does what Clear does.
    if (!e->chkAlt->isChecked() && !e->chkCtrl->isChecked() && !e->chkShift->isChecked() && e->editKey->text().trimmed().isEmpty()) {
        treeTagsKeyDown(Qt::Key_Delete, Qt::NoModifier);
        return;
    }
    QTreeWidgetItem *node = treeTags->currentItem();
    if (!node || node->parent())
        return;
    const QString name = elementOf(node);
    const TShortcutKey shortcut = ShortcutForEditor(e->chkAlt->isChecked(), e->chkCtrl->isChecked(), e->chkShift->isChecked(), e->editKey->text());
    QString text;
    if (m_hub->ShortcutKey(name, shortcut.Code, shortcut.Accepted, false, &text) == TKeyOutcome::Assigned)
        node->setText(0, u"<"_s + name + u">"_s + kNbsp + text);
    // After a refused key the label is unchanged, so this puts the boxes back to the shortcut the
    // element still has.
    LoadShortcutEditor();
}

void THTMLTagsPanel::btnClearClick()
{
    treeTagsKeyDown(Qt::Key_Delete, Qt::NoModifier);
    // Needed for attribute and value nodes, where treeTagsKeyDown returns before it loads the
    // editor.
    LoadShortcutEditor();
}

void THTMLTagsPanel::LoadShortcutEditor()
{
    QTreeWidgetItem *node = treeTags->currentItem();
    if (!node) {
        pnlShortcut->Load(QString());
        return;
    }
    // The shortcut is taken from the label, not from the hub's list: everything after the
    // separator, such as "Ctrl+B". Attribute and value labels have no bracket and clear the
    // editor.
    const QString text = node->text(0);
    const qsizetype close = text.indexOf(u'>');
    pnlShortcut->Load(close >= 0 && text.contains(kNbsp) ? text.mid(text.indexOf(kNbsp) + 1) : QString());
}

void THTMLTagsPanel::popHideTagClick()
{
    // With an attribute or value selected, the element above it is hidden.
    if (QTreeWidgetItem *node = treeTags->currentItem())
        m_hub->HideTag(elementOf(elementNode(node)));
}

void THTMLTagsPanel::popShowAllTagsClick() { m_hub->ShowAllTags(); }

void THTMLTagsPanel::popTagPropertiesClick()
{
    QTreeWidgetItem *node = treeTags->currentItem();
    if (!node)
        return;
    QTreeWidgetItem *top = elementNode(node);
    QString attribute, value;
    // The depth of the node decides what is passed on: an element leaves both texts empty, an
    // attribute gives its own, and a value gives its parent's as the attribute and its own as the
    // value.
    if (node->parent() == top) {
        attribute = node->text(0);
    } else if (node != top) {
        attribute = node->parent()->text(0);
        value = node->text(0);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TOwnedWindow<TfrmTagProperty> form(TTextPanels::SyntaxManager(), window());
    form->FillTree(elementOf(top), attribute, value);
    // Restored before the dialog runs, or the wait cursor would stay for as long as it is open.
    QApplication::restoreOverrideCursor();
    RunModal(*form);
}

bool THTMLTagsPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes the
    // key arrive as a KeyPress here; otherwise a command with the same key would run and the node
    // would not see it.
    if (watched == treeTags && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QTreeWidgetItem *node = treeTags->currentItem();
        // Keys that are no candidate, such as plain letters and arrows, stay with the tree for its
        // search and navigation.
        const bool candidate = node && !node->parent() && NodeTakesKey(key->key(), mods);
        if (event->type() == QEvent::ShortcutOverride) {
            if (candidate)
                event->accept();
            return false;
        }
        // True ends the key press here; false, also for a key the hub ignored, lets the tree
        // handle it.
        return candidate && treeTagsKeyDown(key->key(), mods);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv::textpanels
