/*
 * Shows the shell namespace below one base folder as a tree that is read level by level. FillTree
 * builds the root and its children, PopulateNode reads deeper folders on expansion, and
 * RefreshTree compares the loaded nodes with the disk and changes only what differs. Each node
 * owns a record whose id is relative to its parent's record, so absolute ids are put together
 * along the chain of parents. Selection changes pass through onCurrentItemChanged, which
 * m_internalChange mutes while nodes are being rebuilt and m_immediateChange frees from its usual
 * delay. Commands, new folders and finished drops end in RefreshTree, and a drag or a label edit
 * only makes it note m_pendingRefresh.
 */
#include "ui/shell/shelltree.h"

#include "platform/dialogs.h"
#include "platform/messages.h"
#include "shell/fileoperations.h"
#include "shell/shellcommon.h"
#include "ui/common/ownedwindow.h"
#include "ui/shell/shellicons.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hourglass while a fill or refresh runs.
class TWaitCursor {
public:
    // Qt stacks override cursors, so nested instances (FillTree, SelectPidl, PopulateNode) each
    // take back just their own one.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Distance in pixels from the viewport's edge within which dragMoveEvent scrolls; the next
// constant is its vertical counterpart.
constexpr int kDragScrollMarginX = 26;
constexpr int kDragScrollMarginY = 20;
// Least time in milliseconds between two scroll steps of a drag.
constexpr int kDragScrollInterval = 100;
// Milliseconds a selection has to rest before currentFolderChanged is emitted, unless
// m_immediateChange is set.
constexpr int kDeferredSelection = 500;

} // namespace

// A node of the tree with its record; its picture is looked up when the node is first painted.
class TShellTreeNode : public QTreeWidgetItem {
public:
    // The item type UserType is the mark GetNodeData relies on for its static_cast, so no other
    // item class may enter this tree with that type.
    TShellTreeNode(std::unique_ptr<TPTShTreeData> data) : QTreeWidgetItem(UserType), Data(std::move(data)) {}
    QVariant data(int column, int role) const override
    {
        // The icon is computed on request and not stored in the item, so it follows the expanded
        // state without further work; the other roles come from the stored item data.
        if (role == Qt::DecorationRole && column == 0 && Data)
            return Data->Tree()->NodeIcon(Data.get(), isExpanded());
        return QTreeWidgetItem::data(column, role);
    }
    // The node owns its record, while the records of its children hold a plain pointer to it.
    // Children therefore have to go before their parent, which is the order DeleteNode keeps.
    std::unique_ptr<TPTShTreeData> Data;
};

// Label editing ends in the tree's rename instead of a plain change of the text.
class TShellTreeDelegate : public TPTCustomDrawDelegate {
public:
    TShellTreeDelegate(TPTCustomShellTree *tree) : TPTCustomDrawDelegate(tree), m_tree(tree) {}
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (!line)
            return;
        // The model is not written here: EditNode sets the new text itself once the rename has
        // succeeded, so a refused name leaves the old label standing.
        m_tree->EditNode(m_tree->itemFromIndex(index), line->text());
    }

private:
    TPTCustomShellTree *m_tree;
};

// ---- TPTShTreeData

TPTShTreeData::TPTShTreeData(TPTCustomShellTree *tree, TPTShTreeData *parent, const Pidl &relative, quint32 attributes)
    : m_tree(tree), m_parent(parent), m_relative(CopyPidl(relative)), m_attributes(attributes)
{
}

// Builds the id by recursion up to the root record and caches it in each record on the way. An
// empty m_absolute means not yet built, so a changed relative id makes the caches of the whole
// subtree out of date.
Pidl TPTShTreeData::AbsolutePidl()
{
    if (m_absolute.isEmpty())
        m_absolute = m_parent ? ConcatPidls(m_parent->AbsolutePidl(), m_relative) : CopyPidl(m_relative);
    return m_absolute;
}

QString TPTShTreeData::GetPath() { return ShellNamespace::PidlToPath(AbsolutePidl()); }

// The root record and an empty id are refused before the namespace is asked. The attribute is
// queried afresh instead of taken from the stored ones, and a failed query counts as not
// renamable.
bool TPTShTreeData::CanRename()
{
    if (!m_parent || PidlItemCount(AbsolutePidl()) == 0)
        return false;
    quint32 a = 0;
    return ShellNamespace::GetAttributesOf(AbsolutePidl(), sfgao::CANRENAME, a) && (a & sfgao::CANRENAME);
}

// Renews only this record's cached absolute id. Records below it still hold ids built from the old
// name, so the caller has to drop those, as EditNode does.
void TPTShTreeData::SetRelativePidl(const Pidl &relative)
{
    m_relative = CopyPidl(relative);
    m_absolute.clear();
    AbsolutePidl();
}

// ---- TPTCustomShellTree

TPTCustomShellTree::TPTCustomShellTree(QWidget *parent) : TPTCustomTreeView(parent), m_baseFolder(EmptyPidl())
{
    setItemDelegate(new TShellTreeDelegate(this));
    setRootIsDecorated(false);
    // Neither a click nor a key starts an edit by itself; editing begins with the explicit
    // editItem calls in the rename command, the node menu and CreateNewFolder.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoScroll(false); // the drag scrolls by its own margins and pace
    setDragDropMode(QAbstractItemView::DragDrop);
    // Being single shot and restarted by each start, the timer yields one notification after a
    // quick run through several folders.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // the delays are promised to the user, not approximate
    connect(&m_timer, &QTimer::timeout, this, &TPTCustomShellTree::onTimer);
    connect(&m_refresher, &TRefreshCoalescer::refresh, this, &TPTCustomShellTree::RefreshTree);
    // The children are read first and the watch is added afterwards, for the folder just opened
    // only. Folders that were already populated get their watches from StartWatching.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *node) {
        PopulateNode(node);
        if ((m_options & ptstoDynamicRefresh) && GetNodeData(node))
            AddDriveWatch(GetNodeData(node)->GetPath());
    });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { onCurrentItemChanged(current); });
    // Passing the present value makes the old and new options equal, so this only applies the drag
    // and drop settings. Watching begins later, at the end of FillTree.
    SetOptions(m_options);
    // Filled once the event loop runs, unless the owner filled it already.
    QMetaObject::invokeMethod(this, [this] {
        if ((m_options & ptstoAutoFill) && topLevelItemCount() == 0)
            FillTree();
    }, Qt::QueuedConnection);
}

TPTCustomShellTree::~TPTCustomShellTree()
{
    // The watcher goes first, so that it reports no changes while the nodes are taken down. The
    // counter is raised and not lowered again, which keeps the dying selection from being
    // announced. Clearing here lets OnDeleteItem still see each record.
    m_watcher.reset();
    ++m_internalChange;
    ClearNodes();
}

// Gives null for a null node and for items of another type, so callers can pass the result of
// itemAt or currentItem unchecked and test only the record.
TPTShTreeData *TPTCustomShellTree::GetNodeData(QTreeWidgetItem *node) const
{
    if (!node || node->type() != QTreeWidgetItem::UserType)
        return nullptr;
    return static_cast<TShellTreeNode *>(node)->Data.get();
}

QIcon TPTCustomShellTree::NodeIcon(const TPTShTreeData *data, bool open) const
{
    // The cast is needed because AbsolutePidl fills its cache. A folder whose id has three or more
    // items gets the general folder picture; with one or two items, or for a non-folder, IconName
    // chooses the picture.
    auto *d = const_cast<TPTShTreeData *>(data);
    const quint32 a = d->Attributes();
    // Plain folders deep in the tree need no look-up of their own.
    const QString name = (a & sfgao::FOLDER) && PidlItemCount(d->AbsolutePidl()) > 2
        ? (open ? QStringLiteral("folder-open") : QStringLiteral("folder"))
        : ShellNamespace::IconName(d->AbsolutePidl(), a, open);
    const int index = ShellIconIndexForName(name);
    return (a & sfgao::LINK) ? ShellLinkIcon(index) : ShellIcon(index);
}

void TPTCustomShellTree::SetBaseFolder(const Pidl &folder)
{
    m_baseFolder = folder.isEmpty() ? EmptyPidl() : CopyPidl(folder);
    // Forgetting the remembered folder makes the following FillTree select the new root instead of
    // searching for a place that belonged to the old base.
    m_currentFolder = EmptyPidl();
    // Without ptstoAutoFill the owner has to call FillTree itself; until then the nodes shown
    // still stem from the former base folder.
    if (m_options & ptstoAutoFill) {
        m_immediateChange = true;
        FillTree();
    }
}

void TPTCustomShellTree::SetOptions(quint16 options)
{
    const quint16 old = m_options;
    // Options such as ptstoShowHidden and ptstoIncludeNonFolders are read when a folder is filled,
    // so changing them here leaves the nodes already loaded as they are.
    m_options = options;
    setAcceptDrops(options & ptstoOleDrop);
    viewport()->setAcceptDrops(options & ptstoOleDrop);
    setDragEnabled(options & ptstoOleDrag);
    // The exclusive or is nonzero only when the refresh bit really changed, so setting other
    // options neither restarts nor stops the watching.
    if ((old ^ options) & ptstoDynamicRefresh) {
        if (options & ptstoDynamicRefresh)
            StartWatching();
        else if (m_watcher)
            m_watcher->RemoveAllWatches();
    }
}

// Top-level items that IsShellNode does not accept are passed over, so the root need not be the
// first item.
QTreeWidgetItem *TPTCustomShellTree::FirstShellRoot() const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (IsShellNode(topLevelItem(i)))
            return topLevelItem(i);
    return nullptr;
}

TPTShTreeData *TPTCustomShellTree::GetSelectedData() const { return GetNodeData(currentItem()); }

QString TPTCustomShellTree::GetSelectedPath() const
{
    TPTShTreeData *data = GetSelectedData();
    return data ? data->GetPath() : QString();
}

// A null node yields the root whatever the id is. Only loaded children are searched, so a null
// result does not prove that the folder is missing; SelectPidl populates the node and searches
// once more for that reason.
QTreeWidgetItem *TPTCustomShellTree::FindChild(QTreeWidgetItem *node, const Pidl &relative) const
{
    if (!node)
        return FirstShellRoot();
    const Pidl wanted = CopyPidl(relative);
    for (int i = 0; i < node->childCount(); ++i)
        if (TPTShTreeData *d = GetNodeData(node->child(i)); d && d->RelativePidl() == wanted)
            return node->child(i);
    return nullptr;
}

// Walks the loaded nodes only and neither reads nor expands anything. With a base of one item and
// a target of three, the loop takes items 1 and 2 and so goes down two levels; a target equal to
// the base returns the root.
QTreeWidgetItem *TPTCustomShellTree::FindPath(const QString &path) const
{
    const Pidl target = ShellNamespace::PathToPidl(path);
    QTreeWidgetItem *node = FirstShellRoot();
    if (target.isEmpty() || !node)
        return nullptr;
    const QList<QByteArray> items = PidlItems(target);
    const int base = PidlItemCount(m_baseFolder);
    // A target shorter than the base fails this test too, as mid then returns fewer items than the
    // base has.
    if (items.mid(0, base) != PidlItems(m_baseFolder))
        return nullptr;
    for (qsizetype i = base; i < items.size() && node; ++i)
        node = FindChild(node, PidlFromItems({items.at(i)}));
    return node;
}

void TPTCustomShellTree::ClearNodes()
{
    while (topLevelItemCount() > 0)
        DeleteNode(topLevelItem(0));
}

void TPTCustomShellTree::NodeDeleting(QTreeWidgetItem *node)
{
    // The highlight is a plain pointer to a node, and setDropHighlight would touch the deleted
    // item if it were not cleared here.
    if (node == m_dropHighlight)
        m_dropHighlight = nullptr;
    // The hook runs before the node is deleted, so the listener can still read the record.
    if (TPTShTreeData *data = GetNodeData(node); data && OnDeleteItem)
        OnDeleteItem(this, node, data);
}

void TPTCustomShellTree::DeleteNode(QTreeWidgetItem *node)
{
    // Each deletion takes the child out of its parent, so counting down keeps the remaining
    // indexes valid: with three children the order is 2, 1, 0. It also lets OnDeleteItem see
    // children before their parent.
    for (int i = node->childCount() - 1; i >= 0; --i)
        DeleteNode(node->child(i));
    NodeDeleting(node);
    // The destructor of QTreeWidgetItem detaches the item from its tree or parent, which is what
    // brings the loop in ClearNodes to its end.
    delete node;
}

void TPTCustomShellTree::FillTree()
{
    // Rebuilding would delete the node being dragged or edited. The wish is noted, and startDrag
    // or EditNode makes up for it later.
    if (m_dragging || m_editing) {
        m_pendingRefresh = true;
        return;
    }
    TWaitCursor wait;
    // While the counter is above zero, losing the current item leaves m_currentFolder untouched,
    // because onCurrentItemChanged records only nodes that have a record. That is how the
    // selection can be restored below.
    ++m_internalChange;
    setCurrentItem(nullptr);
    ClearNodes();
    FillChildren(nullptr);
    // Has to come before SelectPidl, which returns without doing anything while the counter is
    // above zero.
    --m_internalChange;
    if (PidlItemCount(m_currentFolder) > 0)
        SelectPidl(m_currentFolder);
    else if (QTreeWidgetItem *root = FirstShellRoot()) {
        // With no remembered folder the root is selected, and listeners hear of it at once instead
        // of after the delay.
        m_immediateChange = true;
        setCurrentItem(root);
        m_immediateChange = false;
    }
    FlushPendingRefresh();
    // The nodes are new, so the set of watched folders is built again from those now populated.
    if (m_options & ptstoDynamicRefresh)
        StartWatching();
}

void TPTCustomShellTree::FillChildren(QTreeWidgetItem *node)
{
    // The call for the root runs a second fill inside itself, so OnFillStart and OnFillComplete
    // come in nested pairs there. Each way out of this method has to call OnFillComplete to keep
    // them paired.
    if (OnFillStart)
        OnFillStart(this);
    if (!node) {
        quint32 a = 0;
        ShellNamespace::GetAttributesOf(m_baseFolder, 0xFFFFFFFF, a);
        // The root record is the one without a parent; verbs, renaming, dragging and the context
        // menu use that to refuse the top node.
        auto data = std::make_unique<TPTShTreeData>(this, nullptr, m_baseFolder, a);
        auto *root = new TShellTreeNode(std::move(data));
        root->setText(0, ShellNamespace::GetDisplayName(m_baseFolder, SHGDN_INFOLDER));
        // The root can take drops but is neither draggable nor editable.
        root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
        addTopLevelItem(root);
        if (OnInsertItem)
            OnInsertItem(this, root);
        // The children are read before the root is expanded, so the itemExpanded handler finds the
        // folder already populated if the reading succeeded.
        FillChildren(root);
        root->setExpanded(true);
        if (OnFillComplete)
            OnFillComplete(this);
        return;
    }
    // The node has to carry a record here; PopulateNode checks that before it calls.
    TPTShTreeData *data = GetNodeData(node);
    int flags = SHCONTF_FOLDERS;
    if (m_options & ptstoShowHidden)
        flags |= SHCONTF_INCLUDEHIDDEN;
    if (m_options & ptstoIncludeNonFolders)
        flags |= SHCONTF_NONFOLDERS;
    QList<TShellEntry> entries;
    // On failure Populated stays false, and with the button kept the next expansion tries the
    // reading again.
    if (!ShellNamespace::EnumObjects(data->AbsolutePidl(), flags, entries)) {
        // A folder that can not be read keeps its button and says nothing.
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        if (OnFillComplete)
            OnFillComplete(this);
        return;
    }
    // Set even when the folder turns out to be empty, so that it is not read again at each
    // expansion and takes part in refreshes.
    data->Populated = true;
    // Sorted before the nodes are made, so that a large folder is added in one step.
    std::sort(entries.begin(), entries.end(), [](const TShellEntry &a, const TShellEntry &b) {
        // Only when both ids have 'F' at index 2 does this function decide by itself: folders
        // first, then names in natural order. All other pairs go to CompareEntries, and an id of
        // two bytes or fewer counts as 0. Both orders have to agree, since std::sort needs one
        // consistent ordering and SortChildren later sorts with CompareEntries alone.
        const char ka = a.Relative.size() > 2 ? a.Relative.at(2) : 0, kb = b.Relative.size() > 2 ? b.Relative.at(2) : 0;
        if (ka != kb || ka != 'F')
            return ShellNamespace::CompareEntries(a, b) < 0;
        const bool fa = a.Attributes & sfgao::FOLDER, fb = b.Attributes & sfgao::FOLDER;
        if (fa != fb)
            return fa;
        return CompareNamesNatural(a.Name, b.Name) < 0;
    });
    QList<QTreeWidgetItem *> nodes;
    nodes.reserve(entries.size());
    const bool wasSorting = isSortingEnabled();
    for (const TShellEntry &entry : entries) {
        const quint32 a = entry.Attributes;
        // Without ptstoVirtualFolders an entry needs one of the two file system bits. An entry
        // with only the ancestor bit stays, as file system folders can lie below it.
        if (!(m_options & ptstoVirtualFolders) && !(a & (sfgao::FILESYSTEM | sfgao::FILESYSANCESTOR)))
            continue;
        bool allow = true;
        // The hook can refuse an entry before its node exists, so OnInsertItem and OnDeleteItem
        // never hear of a refused one.
        if (OnAddItem)
            OnAddItem(this, data->AbsolutePidl(), entry.Relative, a, allow);
        if (!allow)
            continue;
        auto *child = new TShellTreeNode(std::make_unique<TPTShTreeData>(this, data, entry.Relative, a));
        child->setText(0, entry.Name);
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        if (a & sfgao::FOLDER)
            f |= Qt::ItemIsDropEnabled;
        if (a & sfgao::CANRENAME)
            f |= Qt::ItemIsEditable;
        child->setFlags(f);
        // With files shown, a folder gets a button even without HASSUBFOLDER, since it may hold
        // files. With folders only, it needs both bits, so a folder that has no subfolders shows
        // no button.
        const bool button = (m_options & ptstoIncludeNonFolders) ? (a & (sfgao::FOLDER | sfgao::HASSUBFOLDER)) != 0
                                                                : (a & sfgao::FOLDER) && (a & sfgao::HASSUBFOLDER);
        child->setChildIndicatorPolicy(button ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
        if (a & sfgao::GHOSTED)
            child->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        nodes.append(child);
    }
    node->addChildren(nodes);
    setSortingEnabled(wasSorting);
    // Called only after all the children are attached, so a listener finds each node in its place
    // among its siblings.
    if (OnInsertItem)
        for (QTreeWidgetItem *child : nodes)
            OnInsertItem(this, child);
    // The button was a promise made from the attributes; if all entries were filtered out or there
    // were none, it is taken back.
    if (nodes.isEmpty())
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    if (OnFillComplete)
        OnFillComplete(this);
}

// The single-entry counterpart of the loop in FillChildren, with the same filter and the same
// hook. It returns null when the entry is not wanted, and appends at the end, so callers sort
// afterwards.
QTreeWidgetItem *TPTCustomShellTree::AddItem(QTreeWidgetItem *parentNode, const TShellEntry &entry)
{
    TPTShTreeData *parent = GetNodeData(parentNode);
    if (!parent)
        return nullptr;
    const quint32 a = entry.Attributes;
    if (!(m_options & ptstoVirtualFolders) && !(a & (sfgao::FILESYSTEM | sfgao::FILESYSANCESTOR)))
        return nullptr;
    bool allow = true;
    if (OnAddItem)
        OnAddItem(this, parent->AbsolutePidl(), entry.Relative, a, allow);
    if (!allow)
        return nullptr;
    auto *child = new TShellTreeNode(std::make_unique<TPTShTreeData>(this, parent, entry.Relative, a));
    // An entry without a name gets its label from the namespace, which needs the absolute id and
    // hence the parent record set just above.
    child->setText(0, entry.Name.isEmpty() ? ShellNamespace::GetDisplayName(child->Data->AbsolutePidl(), SHGDN_INFOLDER)
                                           : entry.Name);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (a & sfgao::FOLDER)
        f |= Qt::ItemIsDropEnabled;
    if (a & sfgao::CANRENAME)
        f |= Qt::ItemIsEditable;
    child->setFlags(f);
    const bool button = (m_options & ptstoIncludeNonFolders) ? (a & (sfgao::FOLDER | sfgao::HASSUBFOLDER)) != 0
                                                            : (a & sfgao::FOLDER) && (a & sfgao::HASSUBFOLDER);
    child->setChildIndicatorPolicy(button ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
    parentNode->addChild(child);
    // The parent may have been marked as having nothing below it, and without the button the new
    // child could not be reached.
    parentNode->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if (OnInsertItem)
        OnInsertItem(this, child);
    return child;
}

void TPTCustomShellTree::SortChildren(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // Detaching the children takes their rows out of the model, which can move the current item.
    // RefreshTree therefore sorts with notifications muted and puts the selection back afterwards.
    QList<QTreeWidgetItem *> children = node->takeChildren();
    std::stable_sort(children.begin(), children.end(), [this](QTreeWidgetItem *x, QTreeWidgetItem *y) {
        TPTShTreeData *a = GetNodeData(x), *b = GetNodeData(y);
        // Nodes without a record count as equal to everything, and the stable sort keeps the order
        // of equal nodes.
        if (!a || !b)
            return false;
        return ShellNamespace::CompareEntries({a->RelativePidl(), x->text(0), a->Attributes()},
                                              {b->RelativePidl(), y->text(0), b->Attributes()}) < 0;
    });
    node->addChildren(children);
}

void TPTCustomShellTree::PopulateNode(QTreeWidgetItem *node)
{
    TPTShTreeData *data = GetNodeData(node);
    // Children already present count as loaded, so repeated calls cost nothing and make no
    // duplicates.
    if (!data || data->Populated || node->childCount() > 0)
        return;
    // No button means the attributes promised nothing to show below, so the folder is not read at
    // all.
    if (node->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator)
        return;
    TWaitCursor wait;
    FillChildren(node);
}

void TPTCustomShellTree::RefreshTree()
{
    // The nodes must not change under a running drag or label editor, so the refresh is only
    // noted.
    if (m_dragging || m_editing) {
        m_pendingRefresh = true;
        return;
    }
    QTreeWidgetItem *root = FirstShellRoot();
    if (!root) {
        FillTree();
        return;
    }
    ++m_refreshCount;
    TWaitCursor wait;
    // Painting is held back until all nodes are in place, so the intermediate states are not
    // shown.
    setUpdatesEnabled(false);
    if (OnFillStart)
        OnFillStart(this);
    // Handed to SyncNode by reference: when the selected node or a folder above it disappears,
    // SyncNode replaces the pointer with the nearest node that remains.
    QTreeWidgetItem *remembered = currentItem();
    ++m_internalChange;
    SyncNode(root, remembered);
    --m_internalChange;
    // If the selection has to be put back, listeners are told at once. The flag is cleared
    // afterwards by hand, because setCurrentItem need not have been called.
    m_immediateChange = true;
    if (remembered != currentItem())
        setCurrentItem(remembered);
    m_immediateChange = false;
    // The selection moved while the nodes changed (its folder went away): tell the listeners.
    if (TPTShTreeData *data = GetNodeData(currentItem()); data && data->AbsolutePidl() != m_notifiedFolder) {
        // Stopping the timer keeps the same folder from being announced a second time. A selection
        // still waiting for its delay also ends up here, since m_notifiedFolder does not match it
        // yet.
        m_timer.stop();
        notifyCurrentFolder();
    }
    setUpdatesEnabled(true);
    if (OnFillComplete)
        OnFillComplete(this);
}

void TPTCustomShellTree::SyncNode(QTreeWidgetItem *node, QTreeWidgetItem *&remembered)
{
    TPTShTreeData *data = GetNodeData(node);
    // Nodes that were never read have nothing to compare, so a refresh costs only as much as the
    // user has opened.
    if (!data || (node->childCount() == 0 && !data->Populated && node != remembered))
        return;
    QSet<QByteArray> known;
    // Counts down because DeleteNode removes rows during the loop.
    for (int i = node->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *child = node->child(i);
        TPTShTreeData *cd = GetNodeData(child);
        if (!cd)
            continue;
        quint32 a = 0;
        // A failed query is what marks an item as gone; the items that answer go into the known
        // set, so that the reading below does not add them twice.
        if (ShellNamespace::GetAttributesOf(cd->AbsolutePidl(), sfgao::FOLDER | sfgao::HASSUBFOLDER | sfgao::VALIDATE, a)) {
            known.insert(cd->RelativePidl());
            // A folder not read so far that has meanwhile gained a subfolder gets its button, and
            // expanding it will read it.
            if (child->childCount() == 0 && !cd->Populated && (a & sfgao::FOLDER) && (a & sfgao::HASSUBFOLDER))
                child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            continue;
        }
        // Gone: the selection moves up to the folder that still exists.
        for (QTreeWidgetItem *p = remembered; p; p = p->parent())
            if (p == child) {
                // The deleted child can be the selected node or any folder above it. With a/b/c
                // selected and b gone, the walk up from c meets b and the selection moves to a.
                // This has to happen before DeleteNode, or the pointer would refer to a deleted
                // node.
                remembered = node;
                break;
            }
        DeleteNode(child);
        if (node->childCount() == 0)
            node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    }
    QList<TShellEntry> entries;
    // Only folders read before are enumerated again; a refresh does not load new levels of the
    // tree.
    if (data->Populated && ShellNamespace::EnumObjects(data->AbsolutePidl(), SHCONTF_FOLDERS, entries)) {
        bool added = false;
        for (const TShellEntry &entry : entries) {
            if (known.contains(entry.Relative))
                continue;
            if (AddItem(node, entry)) {
                known.insert(entry.Relative);
                added = true;
            }
        }
        // Sorted once after all additions, and not at all when nothing was added, which leaves the
        // rows undisturbed.
        if (added)
            SortChildren(node);
    }
    // Nodes just added are visited as well but return at the top of the method, as they have not
    // been read.
    for (int i = 0; i < node->childCount(); ++i)
        SyncNode(node->child(i), remembered);
}

// Goes down from the base one id item at a time, reading and expanding folders on the way, and
// selects the deepest node it reaches. It does nothing while the tree is being rebuilt or before
// it has a root.
void TPTCustomShellTree::SelectPidl(const Pidl &target)
{
    if (m_internalChange > 0)
        return;
    QTreeWidgetItem *root = FirstShellRoot();
    if (!root)
        return;
    m_immediateChange = true;
    const QList<QByteArray> base = PidlItems(m_baseFolder), items = PidlItems(target);
    QTreeWidgetItem *node = root;
    // Holds only for a target truly below the base. With a base of two items and a target of four,
    // the loop runs for items 2 and 3.
    if (items.size() > base.size() && items.mid(0, base.size()) == base) {
        PopulateNode(root);
        root->setExpanded(true);
        for (qsizetype i = base.size(); i < items.size(); ++i) {
            const Pidl rel = PidlFromItems({items.at(i)});
            QTreeWidgetItem *child = FindChild(node, rel);
            if (!child) {
                // The child may be missing just because its parent has not been read, so the
                // search is repeated after reading.
                PopulateNode(node);
                child = FindChild(node, rel);
            }
            if (!child) {
                // The folder may exist although the fill left it out, for instance a hidden one
                // without ptstoShowHidden. An entry is then made from the id itself, and AddItem
                // still applies its filter and OnAddItem.
                TShellEntry entry{rel, QString(), 0};
                const Pidl abs = PidlFromItems(items.mid(0, i + 1));
                if (ShellNamespace::GetAttributesOf(abs, 0xFFFFFFFF & ~sfgao::VALIDATE, entry.Attributes)) {
                    entry.Name = ShellNamespace::GetDisplayName(abs, SHGDN_INFOLDER);
                    child = AddItem(node, entry);
                    if (child)
                        SortChildren(node);
                }
            }
            if (!child) {
                // The walk stops here, and the last folder found is selected in place of the
                // target.
                QApplication::beep();
                break;
            }
            node = child;
            // The target itself is selected but not expanded; only the folders leading to it are
            // opened.
            if (i < items.size() - 1) {
                PopulateNode(node);
                node->setExpanded(true);
            }
        }
    } else if (!items.isEmpty() && items != base) {
        // A target outside the base beeps and leaves the root selected. An empty target or the
        // base itself selects the root without a sound.
        QApplication::beep();
    }
    setCurrentItem(node);
    scrollToItem(node);
    // Selecting the node that is already current emits no signal, so the flag has to be cleared
    // here or it would speed up some later change.
    m_immediateChange = false;
}

void TPTCustomShellTree::SelectPath(const QString &path)
{
    if (m_internalChange > 0)
        return;
    const Pidl pidl = ShellNamespace::PathToPidl(path);
    if (!pidl.isEmpty()) {
        // Remembered before the selection is tried: if the tree has no root yet, SelectPidl
        // returns at once and the next FillTree picks the folder up from here.
        m_currentFolder = pidl;
        SelectPidl(pidl);
    }
}

void TPTCustomShellTree::onCurrentItemChanged(QTreeWidgetItem *current)
{
    TPTShTreeData *data = GetNodeData(current);
    // During a rebuild the folder is recorded but not announced; RefreshTree compares it with
    // m_notifiedFolder afterwards and tells the listeners if needed.
    if (m_internalChange > 0) {
        if (data)
            m_currentFolder = data->AbsolutePidl();
        return;
    }
    if (!data)
        return;
    // With nobody connected there is no costly reaction to put off, so m_currentFolder is brought
    // up to date at once.
    const bool linked = isSignalConnected(QMetaMethod::fromSignal(&TPTCustomShellTree::currentFolderChanged));
    if (m_immediateChange || !linked) {
        m_timer.stop();
        notifyCurrentFolder();
        m_immediateChange = false;
    } else {
        // Starting a running timer begins the wait anew: arrow keys pressed 100 ms apart over ten
        // folders give one notification, 500 ms after the last.
        m_timer.start(kDeferredSelection);
    }
}

void TPTCustomShellTree::notifyCurrentFolder()
{
    TPTShTreeData *data = GetSelectedData();
    if (!data)
        return;
    // Reads the node that is current now, not the one that started the timer. Both fields are set
    // before the signal, so a listener that calls back into the tree finds them up to date.
    m_currentFolder = data->AbsolutePidl();
    m_notifiedFolder = m_currentFolder;
    Q_EMIT currentFolderChanged(m_currentFolder);
}

void TPTCustomShellTree::onTimer() { notifyCurrentFolder(); }

void TPTCustomShellTree::FlushPendingRefresh()
{
    // A waiting selection is announced now instead of after its delay, and before the refresher is
    // flushed.
    if (m_timer.isActive()) {
        m_timer.stop();
        onTimer();
    }
    m_refresher.Flush();
}

void TPTCustomShellTree::StartWatching()
{
    if (!m_watcher)
        m_watcher = std::make_unique<TChangeHandlerThread>(this, KV_SHELLCHANGE);
    // Starts from nothing, so folders that have left the tree are no longer watched.
    m_watcher->RemoveAllWatches();
    // inotify watches single folders: every folder whose children the tree shows is watched.
    QList<QTreeWidgetItem *> stack;
    if (QTreeWidgetItem *root = FirstShellRoot())
        stack.append(root);
    while (!stack.isEmpty()) {
        QTreeWidgetItem *node = stack.takeLast();
        TPTShTreeData *data = GetNodeData(node);
        // An unread folder shows no children to keep current, so the walk does not go below it; it
        // gets its watch when it is expanded.
        if (!data || !data->Populated)
            continue;
        AddDriveWatch(data->GetPath());
        for (int i = 0; i < node->childCount(); ++i)
            stack.append(node->child(i));
    }
}

void TPTCustomShellTree::AddDriveWatch(const QString &path)
{
    if (!m_watcher)
        m_watcher = std::make_unique<TChangeHandlerThread>(this, KV_SHELLCHANGE);
    // An empty path adds nothing and drops all the watches instead.
    if (path.isEmpty()) {
        m_watcher->RemoveAllWatches();
        return;
    }
    int slot = -1;
    // Changes of file names matter only when the tree shows files; otherwise just the folder names
    // are watched.
    const unsigned filter = FILE_NOTIFY_CHANGE_DIR_NAME | ((m_options & ptstoIncludeNonFolders) ? FILE_NOTIFY_CHANGE_FILE_NAME : 0);
    m_watcher->AddWatch(path, filter, slot, false);
}

bool TPTCustomShellTree::event(QEvent *event)
{
    if (MessageEvent *m = MessageEvent::From(event)) {
        if (m->Msg == KV_SHELLCHANGE) {
            // The refresh is not run from here: the refresher is told about focus and drag and
            // later emits the signal connected to RefreshTree.
            m_refresher.Notify(hasFocus(), m_dragging);
            m->Handled = true;
            return true;
        }
    }
    return TPTCustomTreeView::event(event);
}

void TPTCustomShellTree::GoUp(int levels)
{
    QTreeWidgetItem *node = currentItem();
    if (!node || !node->parent())
        return;
    // Stops at the top however many levels are asked for: five levels up from a node at depth two
    // ends at its root.
    while (levels-- > 0 && node->parent())
        node = node->parent();
    m_immediateChange = true;
    setCurrentItem(node);
    m_immediateChange = false;
}

void TPTCustomShellTree::mousePressEvent(QMouseEvent *event)
{
    // A click announces its folder at once, while moving by keyboard waits for the delay. The flag
    // is cleared after the press, since a click on empty space or on the current node changes
    // nothing.
    m_immediateChange = true;
    TPTCustomTreeView::mousePressEvent(event);
    m_immediateChange = false;
}

void TPTCustomShellTree::keyPressEvent(QKeyEvent *event)
{
    const bool menuKey = (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    // Menu keys, keys typed during a label edit and all keys without ptstoDefaultKeyHandling go to
    // the base class untouched.
    if (menuKey || state() == QAbstractItemView::EditingState || !(m_options & ptstoDefaultKeyHandling)) {
        TPTCustomTreeView::keyPressEvent(event);
        return;
    }
    const quint16 code = ShortCutFromKey(event->key(), event->modifiers());
    QTreeWidgetItem *node = currentItem();
    bool handled = true;
    if (code == ShellShortcut(sscRename)) {
        // The key counts as handled even when the node can not be renamed, so it does not reach
        // the base class with another meaning.
        if (TPTShTreeData *d = GetNodeData(node); d && d->CanRename() && !ReadOnly)
            editItem(node, 0);
    } else if (code == ShellShortcut(sscRefresh)) {
        RefreshTree();
    } else if (code == ShellShortcut(sscCut)) {
        InvokeNodeVerb(node, QStringLiteral("cut"));
    } else if (code == ShellShortcut(sscCopy)) {
        InvokeNodeVerb(node, QStringLiteral("copy"));
    } else if (code == ShellShortcut(sscPaste)) {
        InvokeNodeVerb(node, QStringLiteral("paste"));
    } else if ((code & ~0x2000) == ShellShortcut(sscDelete)) {
        // The bit 0x2000 is masked out for the comparison and then tested by itself: with it the
        // delete is permanent, without it the plain verb runs.
        InvokeNodeVerb(node, (code & 0x2000) ? QStringLiteral("delete-permanently") : QStringLiteral("delete"));
    } else {
        handled = false;
    }
    if (handled)
        event->accept();
    else
        TPTCustomTreeView::keyPressEvent(event);
}

// Runs a verb on one node and refreshes the tree, whatever the outcome. The refresh can delete the
// node, so callers must not use the pointer afterwards. The root is refused.
bool TPTCustomShellTree::InvokeNodeVerb(QTreeWidgetItem *node, const QString &verb)
{
    TPTShTreeData *data = GetNodeData(node);
    if (!data || !data->Parent())
        return false;
    const QString path = data->GetPath();
    bool done = false;
    try {
        // The permanent delete is no verb of its own but "delete" with the last argument set. A
        // paste passes the node's path as the target as well.
        if (verb == QLatin1String("delete-permanently"))
            done = InvokeVerb({path}, QStringLiteral("delete"), QString(), true);
        else
            done = InvokeVerb({path}, verb, verb == QLatin1String("paste") ? path : QString());
    } catch (const Exception &e) {
        // The failure is shown here and reported by the result, which is still false because the
        // assignment never took place.
        MessageDlg(e.Message(), mtError, mbOK);
    }
    RefreshTree();
    return done;
}

bool TPTCustomShellTree::EditNode(QTreeWidgetItem *node, const QString &text)
{
    TPTShTreeData *data = GetNodeData(node);
    // Leaving the editor with the name unchanged touches neither the disk nor the refresher.
    if (!data || !data->Parent() || text == node->text(0))
        return false;
    // Set before the rename, so that the notification caused by the tree's own change is absorbed
    // instead of starting a refresh.
    m_refresher.SkipNext = true;
    ++m_internalChange;
    bool ok = true;
    try {
        const Pidl relative = ShellNamespace::SetNameOf(data->Parent()->AbsolutePidl(), data->RelativePidl(), text);
        data->SetRelativePidl(relative);
        QList<QTreeWidgetItem *> stack;
        for (int i = 0; i < node->childCount(); ++i)
            stack.append(node->child(i));
        // Each descendant may have cached an absolute id containing the old name. Renaming a in
        // a/b/c makes those of b and c wrong, so the walk covers all levels and not just the
        // children.
        while (!stack.isEmpty()) {
            QTreeWidgetItem *n = stack.takeLast();
            if (TPTShTreeData *d = GetNodeData(n))
                d->DropCache();
            for (int i = 0; i < n->childCount(); ++i)
                stack.append(n->child(i));
        }
        node->setText(0, text);
        // The id of the selected folder has just changed, and a later FillTree would look for the
        // old one.
        if (node == currentItem())
            m_currentFolder = data->AbsolutePidl();
    } catch (const Exception &e) {
        // Nothing changed on disk, so no notification will come to absorb.
        m_refresher.SkipNext = false;
        ok = false;
        MessageDlg(e.Message(), mtError, mbOK);
    }
    --m_internalChange;
    // A refresh put off during the edit is tried now. If a drag is still running it stays noted,
    // and startDrag deals with it.
    if (m_pendingRefresh && !m_dragging) {
        m_pendingRefresh = false;
        RefreshTree();
    }
    return ok;
}

// Creates the folder below the selected one and opens its label for editing. Without a selection,
// or when the selected node has no path, it returns false.
bool TPTCustomShellTree::CreateNewFolder()
{
    const QString parentPath = GetSelectedPath();
    if (parentPath.isEmpty())
        return false;
    // The RefreshTree below shows the new folder, so the notification it causes is to be absorbed;
    // when nothing was created the mark is taken back.
    m_refresher.SkipNext = true;
    QString name;
    if (!CreateNewFolderIn(parentPath, name)) {
        m_refresher.SkipNext = false;
        return false;
    }
    RefreshTree();
    QTreeWidgetItem *node = currentItem();
    // If the parent was already read, the refresh has added the new child. If not, the refresh at
    // most gave it a button, and the folder is read here.
    PopulateNode(node);
    node->setExpanded(true);
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == name) {
            scrollToItem(node->child(i));
            if (!ReadOnly)
                editItem(node->child(i), 0);
            break;
        }
    return true;
}

// Builds the menu as a child of the tree and leaves deleting it to the caller. The actions hold
// the node pointer, so the menu must not be used after the node is gone.
QMenu *TPTCustomShellTree::CreateNodeMenu(QTreeWidgetItem *node)
{
    TPTShTreeData *data = GetNodeData(node);
    auto *menu = new QMenu(this);
    if (!data)
        return menu;
    const QString path = data->GetPath();
    auto add = [&](const QString &caption, const QString &verb, std::function<void()> run) {
        QAction *action = menu->addAction(caption);
        // The object name identifies the action by its verb; the status tip carries the help text
        // that the hovered handler passes to OnPopupHint.
        action->setObjectName(QStringLiteral("verb:") + verb);
        action->setStatusTip(VerbHelpText(verb));
        QObject::connect(action, &QAction::triggered, this, std::move(run));
        return action;
    };
    add(QStringLiteral("&Open"), QStringLiteral("open"), [this, node] { InvokeNodeVerb(node, QStringLiteral("open")); });
    menu->addSeparator();
    QMenu *sendTo = menu->addMenu(QStringLiteral("Se&nd To"));
    sendTo->setObjectName(QStringLiteral("SendTo"));
    for (const TSendToEntry &entry : LoadSendToList()) {
        QAction *action = sendTo->addAction(QIcon::fromTheme(entry.IconName), entry.Caption);
        // File and path are captured by value, so this action does not depend on the node.
        connect(action, &QAction::triggered, this, [file = entry.FileName, path] { SendToDrop(file, {path}); });
    }
    sendTo->setEnabled(!sendTo->isEmpty() && !path.isEmpty());
    menu->addSeparator();
    add(QStringLiteral("Cu&t"), QStringLiteral("cut"), [this, node] { InvokeNodeVerb(node, QStringLiteral("cut")); });
    add(QStringLiteral("&Copy"), QStringLiteral("copy"), [this, node] { InvokeNodeVerb(node, QStringLiteral("copy")); });
    add(QStringLiteral("&Paste"), QStringLiteral("paste"), [this, node] { InvokeNodeVerb(node, QStringLiteral("paste")); });
    menu->addSeparator();
    add(QStringLiteral("&Delete"), QStringLiteral("delete"), [this, node] { InvokeNodeVerb(node, QStringLiteral("delete")); });
    QAction *rename = add(QStringLiteral("Rena&me"), QStringLiteral("rename"), [this, node] { editItem(node, 0); });
    rename->setEnabled(data->CanRename() && !ReadOnly);
    menu->addSeparator();
    add(QStringLiteral("New &Folder"), QStringLiteral("newfolder"), [this, node] {
        // CreateNewFolder works on the selected node, which need not be the one the menu was
        // opened for.
        setCurrentItem(node);
        CreateNewFolder();
    });
    add(QStringLiteral("P&roperties"), QStringLiteral("properties"), [this, node] { InvokeNodeVerb(node, QStringLiteral("properties")); });
    connect(menu, &QMenu::hovered, this, [this](QAction *action) {
        if (OnPopupHint)
            OnPopupHint(this, action->statusTip());
    });
    return menu;
}

void TPTCustomShellTree::DoNodeContextMenu(QTreeWidgetItem *node, QPoint pos, QMenu *&menu)
{
    TPTShTreeData *data = GetNodeData(node);
    if (!(m_options & ptstoContextMenus) || !data) {
        TPTCustomTreeView::DoNodeContextMenu(node, pos, menu);
        return;
    }
    menu = nullptr; // the item's own menu replaces the control's
    // The top node gets no menu at all, neither its own nor the control's.
    if (!data->Parent() || PidlItemCount(data->AbsolutePidl()) == 0)
        return;
    QMenu *own = CreateNodeMenu(node);
    PopupAt(own, pos);
    own->deleteLater();
}

// ---- drag and drop

quint32 TPTCustomShellTree::GetDropEffects(QTreeWidgetItem *node) const
{
    constexpr quint32 all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    TPTShTreeData *data = GetNodeData(node);
    if (!data)
        return all;
    quint32 a = 0;
    // When the attributes can not be found out, all three effects are offered.
    if (!ShellNamespace::GetAttributesOf(data->AbsolutePidl(), sfgao::CANCOPY | sfgao::CANMOVE | sfgao::CANLINK, a))
        return all;
    // The CANCOPY, CANMOVE and CANLINK bits have the same values as the copy, move and link
    // effects, so masking is all the conversion needed.
    return a & all;
}

QStringList TPTCustomShellTree::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData *TPTCustomShellTree::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    // Only the first node that has a parent is put into the data; a list holding just the root
    // gives null.
    for (QTreeWidgetItem *node : items)
        if (TPTShTreeData *data = GetNodeData(node); data && data->Parent())
            return CreateShellMimeData(data->Parent()->AbsolutePidl(), {data->RelativePidl()});
    return nullptr;
}

void TPTCustomShellTree::startDrag(Qt::DropActions)
{
    QTreeWidgetItem *node = currentItem();
    TPTShTreeData *data = GetNodeData(node);
    if (!(m_options & ptstoOleDrag) || !data || !data->Parent())
        return; // the top node is not dragged
    // The drag runs its own event loop inside exec, so change messages can arrive meanwhile. The
    // flag makes RefreshTree put them off, which keeps the node and its record alive.
    m_dragging = true;
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeData({node}));
    drag->setPixmap(NodeIcon(data, false).pixmap(16, 16));
    const quint32 effects = GetDropEffects(node);
    Qt::DropActions actions;
    if (effects & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (effects & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    if (effects & DROPEFFECT_LINK)
        actions |= Qt::LinkAction;
    const Qt::DropAction result = drag->exec(actions, (effects & DROPEFFECT_MOVE) ? Qt::MoveAction : Qt::CopyAction);
    // Refreshes after a completed drop, which may have moved the item away, and also when a
    // refresh was put off during the drag.
    const bool refresh = result != Qt::IgnoreAction || m_pendingRefresh;
    // Has to be cleared before RefreshTree, which would otherwise only note the refresh again.
    m_dragging = false;
    m_pendingRefresh = false;
    if (refresh)
        RefreshTree();
}

void TPTCustomShellTree::setDropHighlight(QTreeWidgetItem *node)
{
    // Drag events keep coming while the mouse stays over one node; this avoids a repaint for each.
    if (node == m_dropHighlight)
        return;
    if (m_dropHighlight) {
        m_dropHighlight->setData(0, Qt::BackgroundRole, QVariant());
        if (!(GetNodeData(m_dropHighlight) && (GetNodeData(m_dropHighlight)->Attributes() & sfgao::GHOSTED)))
            m_dropHighlight->setData(0, Qt::ForegroundRole, QVariant());
    }
    m_dropHighlight = node;
    if (node) {
        node->setBackground(0, palette().highlight());
        node->setForeground(0, palette().highlightedText());
    }
    viewport()->repaint();
}

namespace {

// What a drop on a folder does: Ctrl copies, Shift moves, Ctrl+Shift or Alt links; without a key, a
// move within one file system and a copy to another, as file managers do. Narrowed to what the
// dragged items allow.
Qt::DropAction chooseAction(const QMimeData *data, const QString &target, Qt::KeyboardModifiers keys,
                            Qt::DropActions possible)
{
    const quint32 allowed = AllowedDropEffects(data);
    // An action needs the consent of both sides: the effects the dragged items allow and the
    // actions the drag offers.
    auto ok = [&](Qt::DropAction a) {
        const quint32 bit = a == Qt::CopyAction ? DROPEFFECT_COPY : a == Qt::MoveAction ? DROPEFFECT_MOVE
                          : a == Qt::LinkAction ? DROPEFFECT_LINK : 0;
        return (allowed & bit) && (possible & a);
    };
    Qt::DropAction wanted;
    if (((keys & Qt::ControlModifier) && (keys & Qt::ShiftModifier)) || (keys & Qt::AltModifier)) {
        wanted = Qt::LinkAction;
    } else if (keys & Qt::ControlModifier) {
        wanted = Qt::CopyAction;
    } else if (keys & Qt::ShiftModifier) {
        wanted = Qt::MoveAction;
    } else {
        wanted = Qt::MoveAction;
        struct stat t, s;
        // The target is followed through links, while lstat looks at a source link itself. A
        // single source that lies on another device or can not be examined turns the whole drop
        // into a copy. If the target can not be examined, the move stands.
        if (stat(QFile::encodeName(target).constData(), &t) == 0)
            for (const QString &source : PathsFromMimeData(data))
                if (lstat(QFile::encodeName(source).constData(), &s) != 0 || s.st_dev != t.st_dev)
                    wanted = Qt::CopyAction;
    }
    if (ok(wanted))
        return wanted;
    // When the wanted action is not allowed, the first allowed one in the order copy, move, link
    // is taken: a wanted move with only copy and link allowed becomes a copy.
    for (Qt::DropAction a : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (ok(a))
            return a;
    return Qt::IgnoreAction;
}

} // namespace

void TPTCustomShellTree::dragEnterEvent(QDragEnterEvent *event)
{
    if (!(m_options & ptstoOleDrop) || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Starts the clock here, so the first scroll step comes after the interval and not as soon as
    // the drag crosses the margin.
    m_lastScrollCheck.start();
    // Kept for dropEvent, which uses it to tell a right-button drag that should end in a menu.
    m_dragButtons = event->buttons();
    event->accept();
    QTreeWidgetItem *node = itemAt(event->position().toPoint());
    if (!GetNodeData(node) || node == FirstShellRoot()) {
        // In a drag that began in this tree the highlight falls back to the dragged node; a drag
        // from elsewhere shows none.
        setDropHighlight(m_dragging ? currentItem() : nullptr);
        event->setDropAction(Qt::IgnoreAction);
    }
}

void TPTCustomShellTree::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem *node = itemAt(pos);
    TPTShTreeData *data = GetNodeData(node);
    bool accept = false;
    // Only folders with a real path can take a drop, as the file operations need one.
    if (data && (data->Attributes() & sfgao::FOLDER) && !data->GetPath().isEmpty()) {
        const QString target = data->GetPath();
        accept = true;
        // The added slash compares whole path parts: dragging /data/a refuses /data/a and
        // /data/a/b but admits /data/ab. One such source is enough to refuse the drop.
        for (const QString &source : PathsFromMimeData(event->mimeData()))
            if (target == source || target.startsWith(source + u'/'))
                accept = false; // never into itself
    }
    if (accept) {
        const Qt::DropAction action = chooseAction(event->mimeData(), data->GetPath(), event->modifiers(), event->possibleActions());
        accept = action != Qt::IgnoreAction;
        if (accept) {
            event->setDropAction(action);
            event->accept(visualItemRect(node));
            setDropHighlight(node);
        }
    }
    if (!accept) {
        event->ignore();
        setDropHighlight(m_dragging ? currentItem() : nullptr);
    }
    // At most one step per axis in each interval, however many move events arrive. In a viewport
    // 300 pixels high, y below 20 scrolls up and y above 280 scrolls down.
    if (!m_lastScrollCheck.isValid() || m_lastScrollCheck.elapsed() > kDragScrollInterval) {
        const QRect r = viewport()->rect();
        if (pos.x() < kDragScrollMarginX)
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (pos.x() > r.width() - kDragScrollMarginX)
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        if (pos.y() < kDragScrollMarginY)
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (pos.y() > r.height() - kDragScrollMarginY)
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        m_lastScrollCheck.restart();
    }
}

void TPTCustomShellTree::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropHighlight(nullptr);
    event->accept();
}

void TPTCustomShellTree::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *node = itemAt(event->position().toPoint());
    setDropHighlight(nullptr);
    TPTShTreeData *data = GetNodeData(node);
    if (!data || !(data->Attributes() & sfgao::FOLDER)) {
        event->ignore();
        return;
    }
    // Chosen again from the keys held at the moment of the drop, which may differ from those of
    // the last move.
    Qt::DropAction action = chooseAction(event->mimeData(), data->GetPath(), event->modifiers(), event->possibleActions());
    if (action != Qt::IgnoreAction && (m_dragButtons & Qt::RightButton)) {
        // A drag with the right button ends in a menu of what to do.
        const quint32 allowed = AllowedDropEffects(event->mimeData());
        Qt::DropActions offered;
        if ((allowed & DROPEFFECT_COPY) && (event->possibleActions() & Qt::CopyAction))
            offered |= Qt::CopyAction;
        if ((allowed & DROPEFFECT_MOVE) && (event->possibleActions() & Qt::MoveAction))
            offered |= Qt::MoveAction;
        if ((allowed & DROPEFFECT_LINK) && (event->possibleActions() & Qt::LinkAction))
            offered |= Qt::LinkAction;
        // The owner's menu replaces the built-in one when it is set; either one cancels the drop
        // by returning IgnoreAction.
        action = OnDropMenu ? OnDropMenu(offered, action) : ShowDropMenu(offered, action, event->position().toPoint());
    }
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Handled after the drag has ended, so that the source's drag loop is not kept waiting.
    const QStringList sources = PathsFromMimeData(event->mimeData());
    // Paths are kept instead of the event's data and the node, because neither is sure to exist
    // when the queued call runs.
    const QString target = data->GetPath();
    event->setDropAction(action);
    event->accept();
    auto *copy = new QMimeData;
    QList<QUrl> urls;
    for (const QString &s : sources)
        urls.append(QUrl::fromLocalFile(s));
    copy->setUrls(urls);
    QMetaObject::invokeMethod(this, [this, copy, target, action] {
        // The node is looked up anew by its path; if the folder has left the tree meanwhile,
        // nothing is dropped.
        if (QTreeWidgetItem *n = FindPath(target))
            DropOnNode(n, copy, action);
        delete copy;
    }, Qt::QueuedConnection);
}

Qt::DropAction TPTCustomShellTree::ShowDropMenu(Qt::DropActions offered, Qt::DropAction preferred, QPoint pos)
{
    TOwnedWindow<QMenu> menu(this);
    menu->setObjectName(QStringLiteral("DropMenu"));
    QAction *chosen = nullptr;
    QHash<QAction *, Qt::DropAction> actions;
    const struct {
        Qt::DropAction action;
        const char *caption;
    } items[] = {{Qt::CopyAction, "&Copy Here"}, {Qt::MoveAction, "&Move Here"}, {Qt::LinkAction, "Create &Link Here"}};
    for (const auto &item : items) {
        if (!(offered & item.action))
            continue;
        QAction *a = menu->addAction(QString::fromLatin1(item.caption));
        actions.insert(a, item.action);
        if (item.action == preferred)
            menu->setDefaultAction(a);
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Cancel"));
    chosen = menu->exec(viewport()->mapToGlobal(pos));
    // Cancel is not in the table, and closing the menu gives a null action; both yield
    // IgnoreAction.
    return actions.value(chosen, Qt::IgnoreAction);
}

bool TPTCustomShellTree::DropOnNode(QTreeWidgetItem *node, const QMimeData *data, Qt::DropAction action)
{
    TPTShTreeData *nd = GetNodeData(node);
    const QStringList sources = PathsFromMimeData(data);
    if (!nd || sources.isEmpty())
        return false;
    const QString target = nd->GetPath();
    bool ok = false;
    if (action == Qt::LinkAction) {
        ok = true;
        for (const QString &source : sources) {
            QString name = QFileInfo(source).fileName();
            // The test exists() follows links and so misses a link whose target is gone; isSymLink
            // catches that case, in which symlink would fail because the name is taken.
            if (QFileInfo::exists(target + u'/' + name) || QFileInfo(target + u'/' + name).isSymLink())
                name = UniqueTargetName(target, name);
            if (::symlink(QFile::encodeName(source).constData(), QFile::encodeName(target + u'/' + name).constData()) != 0) {
                // A failed link is reported and the remaining sources are still tried; one failure
                // makes the whole result false.
                MessageDlg(QStringLiteral("Cannot create a link to %1: %2").arg(source, SysErrorMessage(errno)), mtError, mbOK);
                ok = false;
            }
        }
    } else {
        // Any action other than a move or a link is carried out as a copy.
        ok = RunFileOperation(action == Qt::MoveAction ? TFileOpKind::Move : TFileOpKind::Copy, sources, target);
    }
    // Runs after a failure as well, since some of the sources may have been dealt with already.
    RefreshTree();
    return ok;
}
