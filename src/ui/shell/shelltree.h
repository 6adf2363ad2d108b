#pragma once
// The folder tree of the namespace: one root node (the base folder, the Desktop by default) with the
// folders below it, filled when a branch is expanded, kept in step with the disk by the folder
// watcher, with in-place rename, new folder, the items' command menu, keyboard commands and drag and
// drop of items (text/uri-list) to and from other programs.

#include "shell/folderwatcher.h"
#include "shell/shellnamespace.h"
#include "ui/shell/treelistviews.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

class TPTCustomShellTree;
class QMimeData;

// The record each shell node carries.
class TPTShTreeData {
public:
    TPTShTreeData(TPTCustomShellTree *tree, TPTShTreeData *parent, const Pidl &relative, quint32 attributes);
    TPTCustomShellTree *Tree() const { return m_tree; }
    TPTShTreeData *Parent() const { return m_parent; }
    Pidl RelativePidl() const { return m_relative; }
    quint32 Attributes() const { return m_attributes; }
    Pidl AbsolutePidl();
    QString GetPath();
    bool CanRename();
    void SetRelativePidl(const Pidl &relative);
    void DropCache() { m_absolute.clear(); }
    bool Populated = false;

private:
    TPTCustomShellTree *m_tree;
    TPTShTreeData *m_parent;
    Pidl m_relative;
    Pidl m_absolute;
    quint32 m_attributes;
};

enum TPTShellTreeOption {
    ptstoAutoFill = 0x1,
    ptstoVirtualFolders = 0x2,
    ptstoDesignInteractive = 0x4,
    ptstoDefaultKeyHandling = 0x8,
    ptstoContextMenus = 0x10,
    ptstoDynamicRefresh = 0x20,
    ptstoIncludeNonFolders = 0x40,
    ptstoOleDrag = 0x80,
    ptstoOleDrop = 0x100,
    ptstoShowHidden = 0x200,
};
inline constexpr quint16 DefaultShellTreeOptions = 955;

class TPTCustomShellTree : public TPTCustomTreeView {
    Q_OBJECT
public:
    explicit TPTCustomShellTree(QWidget *parent = nullptr);
    ~TPTCustomShellTree() override;

    using TAddItemEvent = std::function<void(TPTCustomShellTree *sender, const Pidl &parentAbsolute, const Pidl &item,
                                             quint32 attributes, bool &allowAdd)>;
    TAddItemEvent OnAddItem;
    std::function<void(TPTCustomShellTree *, QTreeWidgetItem *, TPTShTreeData *)> OnDeleteItem;
    std::function<void(TPTCustomShellTree *, QTreeWidgetItem *)> OnInsertItem;
    std::function<void(TPTCustomShellTree *, const QString &)> OnPopupHint;
    std::function<void(TPTCustomShellTree *)> OnFillStart, OnFillComplete;
    // Chooses what a right-button drop does among the offered actions (IgnoreAction: nothing); the
    // tree's own menu (Copy Here, Move Here, Create Link Here, Cancel) when not set.
    std::function<Qt::DropAction(Qt::DropActions offered, Qt::DropAction preferred)> OnDropMenu;

    // Folder names are not editable (no rename, a new folder keeps its given name).
    bool ReadOnly = false;

    Pidl BaseFolder() const { return m_baseFolder; }
    void SetBaseFolder(const Pidl &folder);
    quint16 Options() const { return m_options; }
    void SetOptions(quint16 options);

    void FillTree();
    void RefreshTree();
    void SelectPidl(const Pidl &target);
    void SelectPath(const QString &path);
    Pidl CurrentFolder() const { return m_currentFolder; }
    TPTShTreeData *GetSelectedData() const;
    QString GetSelectedPath() const;
    TPTShTreeData *GetNodeData(QTreeWidgetItem *node) const;
    bool IsShellNode(QTreeWidgetItem *node) const { return GetNodeData(node) != nullptr; }
    QTreeWidgetItem *FirstShellRoot() const;
    QTreeWidgetItem *FindChild(QTreeWidgetItem *node, const Pidl &relative) const;
    QTreeWidgetItem *FindPath(const QString &path) const; // a loaded node of that folder, or nullptr
    void StartWatching();
    void AddDriveWatch(const QString &path);
    void GoUp(int levels);
    bool CreateNewFolder();
    bool InvokeNodeVerb(QTreeWidgetItem *node, const QString &verb);
    void PopulateNode(QTreeWidgetItem *node);
    quint32 GetDropEffects(QTreeWidgetItem *node) const;
    void FlushPendingRefresh();
    // Ends a label edit with a new text (the rename); false when the name was refused.
    bool EditNode(QTreeWidgetItem *node, const QString &text);
    // Drops data on a node: copies, moves or links the items into its folder.
    bool DropOnNode(QTreeWidgetItem *node, const QMimeData *data, Qt::DropAction action);
    // The command menu of a node (the caller owns it).
    QMenu *CreateNodeMenu(QTreeWidgetItem *node);
    bool Dragging() const { return m_dragging; }
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    TRefreshCoalescer &Refresher() { return m_refresher; }
    int RefreshCount() const { return m_refreshCount; }
    TChangeHandlerThread *Watcher() const { return m_watcher.get(); }

Q_SIGNALS:
    // The selected folder, immediately for a click, 500 ms after the last key otherwise.
    void currentFolderChanged(const Pidl &folder);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;
    void DoNodeContextMenu(QTreeWidgetItem *node, QPoint pos, QMenu *&menu) override;
    void NodeDeleting(QTreeWidgetItem *node) override;

private:
    friend class TShellTreeNode;
    void FillChildren(QTreeWidgetItem *node);
    QTreeWidgetItem *AddItem(QTreeWidgetItem *parentNode, const TShellEntry &entry);
    void SortChildren(QTreeWidgetItem *node);
    void SyncNode(QTreeWidgetItem *node, QTreeWidgetItem *&remembered);
    void DeleteNode(QTreeWidgetItem *node);
    void ClearNodes();
    void onCurrentItemChanged(QTreeWidgetItem *current);
    void onTimer();
    void notifyCurrentFolder();
    QIcon NodeIcon(const TPTShTreeData *data, bool open) const;
    void setDropHighlight(QTreeWidgetItem *node);
    Qt::DropAction ShowDropMenu(Qt::DropActions offered, Qt::DropAction preferred, QPoint pos);

    Pidl m_baseFolder;
    Pidl m_currentFolder;
    Pidl m_notifiedFolder; // the folder listeners were last told of
    quint16 m_options = DefaultShellTreeOptions;
    QTimer m_timer; // deferred selection change (500 ms)
    TRefreshCoalescer m_refresher;
    std::unique_ptr<TChangeHandlerThread> m_watcher;
    int m_internalChange = 0;
    bool m_immediateChange = false;
    bool m_dragging = false;
    bool m_pendingRefresh = false;
    bool m_editing = false;
    int m_refreshCount = 0;
    QTreeWidgetItem *m_dropHighlight = nullptr;
    QElapsedTimer m_lastScrollCheck;
    Qt::MouseButtons m_dragButtons;
};
