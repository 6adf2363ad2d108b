#pragma once
// The shell file list: the items of one folder in four view styles (icons, small icons, list,
// details), filtered by a mask list, sorted by the four fixed columns (folders first), with the
// column widths remembered process-wide, and refreshed in place when the folder changes on disk.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QFileSystemWatcher;
class QAbstractItemView;
class QKeyEvent;
class QListView;
class QMenu;
class QMimeData;
class QStackedWidget;
class QTimer;
class QTreeView;

// One item of the list: what the folder held when it was read.
struct TPTShListData {
    QString Name;
    qint64 Size = 0;
    QDateTime Modified;
    bool IsFolder = false;
    bool IsLink = false;
};

class TPTShellListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName = 0, colSize = 1, colType = 2, colModified = 3, colCount = 4 };
    explicit TPTShellListModel(QObject *parent = nullptr);

    // Reads the folder afresh (the order becomes the sort order).
    void SetFolder(const QString &folder);
    QString Folder() const { return m_folder; }
    // Masks separated by ";" ("*.html;*.htm"), matched ignoring case; folders are never filtered.
    void SetFileFilter(const QString &masks);
    QString FileFilter() const { return m_filter; }
    void SetHideFolders(bool hide);
    // Sort key: 1-based column, negative for descending.
    void SetSortKey(int key);
    int SortKey() const { return m_sortKey; }
    // Reads the folder again: items still there keep their row, new ones are appended, vanished
    // ones are removed.
    void RefreshList();
    // While held, a new folder, filter or refresh is only noted; the folder is read once when the
    // hold ends (a panel setting itself up reads its list once, not at every step).
    void HoldReads(bool hold);

    const TPTShListData &Item(int row) const { return m_items[size_t(row)]; }
    QString PathOf(int row) const;
    int RowOf(const QString &name) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A new name for an item: renames it on disk (never over an existing item); a refused name
    // leaves the item as it was and shows why.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // Called with the dragged paths and the data made for them: a panel may add or take formats.
    std::function<void(const QStringList &paths, QMimeData *data)> OnDragData;

    // True when the name is admitted by the mask list ("" or "*.*" or "*" admits all).
    static bool MatchesFilter(const QString &name, const QString &masks);

    // When set, a file (never a folder) enters the list only when this admits its full path.
    std::function<bool(const QString &path)> AcceptFile;
    // When set, a file's icon is this one unless it is null (a lock or similar state).
    std::function<QIcon(const QString &path)> StateIcon;

private:
    std::vector<TPTShListData> read(bool *ok) const;
    void sortItems(std::vector<TPTShListData> &items) const;
    QString typeName(const TPTShListData &item) const;

    QString m_folder;
    QString m_filter;
    bool m_hideFolders = false;
    bool m_held = false;
    bool m_stale = false;
    int m_sortKey = 1;
    std::vector<TPTShListData> m_items;
};

class TPTShellList : public QWidget {
    Q_OBJECT
public:
    enum TViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };
    explicit TPTShellList(QWidget *parent = nullptr);
    ~TPTShellList() override;

    void SetFolder(const QString &folder);
    QString Folder() const { return m_model->Folder(); }
    void SetFileFilter(const QString &masks) { m_model->SetFileFilter(masks); }
    QString FileFilter() const { return m_model->FileFilter(); }
    void SetViewStyle(TViewStyle style);
    TViewStyle ViewStyle() const { return m_style; }
    void SetMultiSelect(bool on);
    void FillList() { m_model->RefreshList(); }
    void HoldReads(bool hold) { m_model->HoldReads(hold); }
    // Makes a folder "New Folder" (numbered when taken), selects it and, with editNow, starts
    // editing its name; returns its path, empty when it could not be made (a message says why).
    QString CreateNewFolder(bool editNow = true);
    // Goes to the parent folder; false at the root.
    bool GoUp();

    TPTShellListModel *Model() const { return m_model; }
    QAbstractItemView *CurrentView() const;
    // The width of a column of the details view (TPTShellListModel::TColumn).
    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    QStringList SelectedPaths() const;
    QList<int> SelectedRows() const;
    void SelectRow(int row);
    // Puts the selected items on the clipboard as text/uri-list and text/plain.
    void CopyToClipboard();
    void SelectAll();
    // Starts editing the name of the focused item.
    void EditFocusedLabel();
    // The commands of the selected items ("cut", "copy", "delete", "delete-permanently", "open",
    // "properties") and of the folder itself ("paste"); the list shows the result at once.
    bool InvokeSelectionVerb(const QString &verb);
    bool InvokeFolderVerb(const QString &verb);
    // The command menu of the selection (the caller owns it).
    QMenu *CreateItemMenu();
    // Opens the selected item (a folder is entered); several selected files are opened each.
    void OpenSelection();
    // Hands the selected items to the k-th entry of the Send To folder; false when there is no
    // selection, no such entry or it could not be started.
    bool SendSelectionTo(int k);

    // Handled (returns true): the list does nothing more with the double-clicked item.
    std::function<bool(const QString &path)> OnDblClickOpen;
    // A right click on either view: when set, this pop-up (at the screen point) is shown instead of
    // the command menu of the selection.
    std::function<void(const QPoint &screenPos)> OnPopup;
    // The help text of the command menu's highlighted item.
    std::function<void(TPTShellList *, const QString &)> OnPopupHint;

Q_SIGNALS:
    void FolderChanged(const QString &folder);
    void SelectionChanged();
    void ItemActivated(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openRow(int row);
    bool runShortcut(QKeyEvent *key);
    void rememberWidths();

    TPTShellListModel *m_model;
    QStackedWidget *m_stack;
    QListView *m_listView;
    QTreeView *m_reportView;
    TViewStyle m_style = vsList;
    QFileSystemWatcher *m_watcher;
    QTimer *m_refresh;
};
