/*
 * Shows one folder's contents in a list or a report view and runs file commands on the selection.
 * The model reads the folder from disk, filters and sorts it, and both views sit on that one model
 * and one selection model, so switching the style keeps the selection. SetFolder resets the rows,
 * while RefreshList, started by a directory watcher through a short timer or directly after a
 * command, merges changes into the existing rows. Keys, double clicks and the context menu end in
 * the same few methods: openRow, InvokeSelectionVerb, InvokeFolderVerb and EditFocusedLabel. While
 * HoldReads is on, the model only notes that a read is due and does it on release.
 */
#include "ui/shell/shelllist.h"

#include "core/fileutils.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "shell/shellcommon.h"
#include "shell/shellnamespace.h"
#include "ui/common/glyphs.h"
#include "ui/common/ownedwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <unordered_map>

using namespace Qt::Literals::StringLiterals;

namespace {

// Column widths shared by every list of the process: the first list's widths reappear in the next.
QList<int> &rememberedWidths()
{
    // In the order of the model's columns. A list reads these only in its constructor, so a change
    // shows up in lists made later, not in those already open.
    static QList<int> widths{200, 60, 100, 120};
    return widths;
}

QFileIconProvider &iconProvider()
{
    static QFileIconProvider provider;
    return provider;
}

QString sizeText(qint64 size)
{
    // Whole kilobytes, rounded up, as file managers show them in a details view.
    return QLocale().toString((size + 1023) / 1024) + u" KB"_s;
}

} // namespace

// --- model ------------------------------------------------------------------------------------------

TPTShellListModel::TPTShellListModel(QObject *parent) : QAbstractTableModel(parent) {}

namespace {

// A mask list made ready once for every name of a folder.
struct TCompiledMasks {
    bool All = false;
    std::vector<QRegularExpression> Masks;

    explicit TCompiledMasks(const QString &masks)
    {
        bool any = false;
        for (QString mask : masks.split(u';', Qt::SkipEmptyParts)) {
            mask = mask.trimmed();
            if (mask.isEmpty())
                continue;
            any = true;
            // "*.*" is taken as everything, so a name without a dot, such as "Makefile", passes
            // too. One such mask decides the whole list, hence the early end of the loop.
            if (mask == u"*"_s || mask == u"*.*"_s) {
                All = true;
                break;
            }
            Masks.emplace_back(QRegularExpression::wildcardToRegularExpression(
                                   mask, QRegularExpression::UnanchoredWildcardConversion),
                               QRegularExpression::CaseInsensitiveOption);
        }
        if (!any)
            All = true;
    }

    bool Matches(const QString &name) const
    {
        if (All)
            return true;
        for (const QRegularExpression &re : Masks) {
            const QRegularExpressionMatch match = re.match(name);
            // The expressions are unanchored, so a hit may cover just part of the name: "*.c"
            // finds "a.c" in "a.cpp", 3 characters of 5, and the length check turns it down.
            if (match.hasMatch() && match.capturedLength() == name.size())
                return true;
        }
        return false;
    }
};

} // namespace

// Compiles the masks anew on each call. For many names build one TCompiledMasks and reuse it, as
// read does.
bool TPTShellListModel::MatchesFilter(const QString &name, const QString &masks)
{
    return TCompiledMasks(masks).Matches(name);
}

// Returns the folder's entries unsorted. An empty or missing folder gives an empty list with ok
// false, whereas an existing folder without entries gives an empty list with ok true. The model's
// members are left alone, so callers decide how to merge the result.
std::vector<TPTShListData> TPTShellListModel::read(bool *ok) const
{
    std::vector<TPTShListData> items;
    *ok = false;
    if (m_folder.isEmpty())
        return items;
    QDir dir(m_folder);
    if (!dir.exists())
        return items;
    *ok = true;
    const TCompiledMasks filter(m_filter);
    const QFileInfoList infos = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    items.reserve(size_t(infos.size()));
    for (const QFileInfo &info : infos) {
        // What is left out is left out before its size and time are asked for.
        const bool folder = info.isDir();
        const QString name = info.fileName();
        // The masks apply to files only. Folders are governed by m_hideFolders alone, so a filter
        // of "*.txt" still leaves the subfolders to walk through.
        if (folder ? m_hideFolders : !filter.Matches(name))
            continue;
        if (!folder && AcceptFile && !AcceptFile(info.absoluteFilePath()))
            continue;
        TPTShListData item;
        item.Name = name;
        item.IsFolder = folder;
        item.IsLink = info.isSymLink();
        item.Size = folder ? 0 : info.size();
        item.Modified = info.lastModified();
        items.push_back(std::move(item));
    }
    return items;
}

void TPTShellListModel::sortItems(std::vector<TPTShListData> &items) const
{
    // Folders always come first; ties fall back to the name so the order is total.
    const int column = std::abs(m_sortKey) - 1;
    const bool descending = m_sortKey < 0;
    auto byName = [](const TPTShListData &a, const TPTShListData &b) {
        const int c = QString::compare(a.Name, b.Name, Qt::CaseInsensitive);
        // Names that differ only in case are told apart by an exact comparison, so "A.txt" comes
        // before "a.txt" on every sort.
        return c != 0 ? c < 0 : a.Name < b.Name;
    };
    std::stable_sort(items.begin(), items.end(), [&](const TPTShListData &a, const TPTShListData &b) {
        // Decided before the direction is looked at, so a descending sort does not move the
        // folders to the end.
        if (a.IsFolder != b.IsFolder)
            return a.IsFolder;
        bool less, greater;
        switch (column) {
        case colSize:
            less = a.Size < b.Size, greater = a.Size > b.Size;
            break;
        case colModified:
            less = a.Modified < b.Modified, greater = a.Modified > b.Modified;
            break;
        case colType: {
            const int c = QString::compare(typeName(a), typeName(b), Qt::CaseInsensitive);
            less = c < 0, greater = c > 0;
            break;
        }
        default:
            less = byName(a, b), greater = byName(b, a);
        }
        // Ties run by ascending name in both directions. Sorted by size, for instance, the folders
        // all have size 0 and keep the same order whichever way the files run.
        if (!less && !greater)
            return byName(a, b);
        return descending ? greater : less;
    });
}

QString TPTShellListModel::typeName(const TPTShListData &item) const
{
    if (item.IsFolder)
        return u"File Folder"_s;
    static QMimeDatabase db;
    static std::unordered_map<QString, QString> cache;
    // Only the last suffix in lower case is the key, so "A.TXT" and "b.txt" share one entry. The
    // cache spares the MIME lookup, which sorting by type would otherwise repeat for each
    // comparison.
    const QString suffix = QFileInfo(item.Name).suffix().toLower();
    auto found = cache.find(suffix);
    if (found != cache.end())
        return found->second;
    const QString text = db.mimeTypeForFile(item.Name, QMimeDatabase::MatchExtension).comment();
    cache.emplace(suffix, text);
    return text;
}

// Makes the path absolute and clean, then replaces all rows in a model reset, which also drops the
// views' selection. It does not return early for an unchanged folder, because the filter setters
// call it with the current one to force a new read.
void TPTShellListModel::SetFolder(const QString &folder)
{
    if (m_held) {
        // The new path is stored even while reads are held, so Folder() is already right and the
        // read after the release goes to the last folder set.
        m_folder = folder.isEmpty() ? folder : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        m_stale = true;
        return;
    }
    beginResetModel();
    m_folder = folder.isEmpty() ? folder : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    bool ok;
    m_items = read(&ok);
    sortItems(m_items);
    endResetModel();
}

void TPTShellListModel::SetFileFilter(const QString &masks)
{
    if (masks == m_filter)
        return;
    m_filter = masks;
    SetFolder(m_folder);
}

void TPTShellListModel::SetHideFolders(bool hide)
{
    m_hideFolders = hide;
    SetFolder(m_folder);
}

// Sorts the rows already in memory without touching the disk. A key of 0 or beyond the last column
// falls back to 1, ascending by name. The reset clears the selection.
void TPTShellListModel::SetSortKey(int key)
{
    if (key == 0 || std::abs(key) > colCount)
        key = 1;
    m_sortKey = key;
    beginResetModel();
    sortItems(m_items);
    endResetModel();
}

void TPTShellListModel::HoldReads(bool hold)
{
    m_held = hold;
    if (!hold && m_stale) {
        // m_held is already off at this point, so SetFolder does the real read. However many
        // changes came in during the hold, they cost one read.
        m_stale = false;
        SetFolder(m_folder);
    }
}

// Brings the rows in line with the disk without a reset, so selection, current row and scroll
// position survive for the items that stay. Kept rows are not sorted again and new ones go to the
// end. With rows a, b, c and a, c, d on disk, b is removed, a and c are updated, and d is added as
// the last row.
void TPTShellListModel::RefreshList()
{
    if (m_held) {
        m_stale = true;
        return;
    }
    bool ok;
    std::vector<TPTShListData> now = read(&ok);
    std::unordered_map<QString, size_t> byName;
    for (size_t i = 0; i < now.size(); ++i)
        byName.emplace(now[i].Name, i);
    // Marks the entries of the new reading that already have a row; what is still unmarked after
    // the loop is new.
    std::vector<bool> seen(now.size(), false);
    // Vanished items go, from the end so the rows of the others stay valid.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        auto found = byName.find(m_items[size_t(row)].Name);
        if (found == byName.end()) {
            beginRemoveRows({}, row, row);
            m_items.erase(m_items.begin() + row);
            endRemoveRows();
        } else {
            seen[found->second] = true;
            // The whole record is replaced, since size or time may have changed under the same
            // name, and the signal covers all columns of the row.
            m_items[size_t(row)] = now[found->second];
            Q_EMIT dataChanged(index(row, 0), index(row, colCount - 1));
        }
    }
    std::vector<TPTShListData> added;
    for (size_t i = 0; i < now.size(); ++i)
        if (!seen[i])
            added.push_back(now[i]);
    if (added.empty())
        return;
    sortItems(added);
    const int first = int(m_items.size());
    // The last row is inclusive: with 5 rows and 2 new ones the range is 5 to 6. An empty range is
    // not allowed here, hence the return above.
    beginInsertRows({}, first, first + int(added.size()) - 1);
    m_items.insert(m_items.end(), added.begin(), added.end());
    endInsertRows();
}

// Does not check the row, so callers must pass one that exists.
QString TPTShellListModel::PathOf(int row) const
{
    // Joined as text: QDir::filePath takes a name that begins with ":" for a path of its own.
    return JoinPath(m_folder, m_items[size_t(row)].Name);
}

// Compares exactly, case included, and gives -1 for a name that has no row, for example one that
// the filter left out.
int TPTShellListModel::RowOf(const QString &name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].Name == name)
            return int(i);
    return -1;
}

int TPTShellListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and cells have no children; without this the tree view would
    // see rows below rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

int TPTShellListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant TPTShellListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    const TPTShListData &item = m_items[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case colName:
            return item.Name;
        case colSize:
            return item.IsFolder ? QString() : sizeText(item.Size);
        case colType:
            return typeName(item);
        case colModified:
            return QLocale().toString(item.Modified, QLocale::ShortFormat);
        }
    } else if (role == Qt::DecorationRole && index.column() == colName) {
        // StateIcon is asked for files only, each time a view wants the picture, so it should
        // answer quickly. A null icon from it means no special state, and the picture of the file
        // type is used.
        if (!item.IsFolder && StateIcon) {
            const QIcon state = StateIcon(PathOf(index.row()));
            if (!state.isNull())
                return state;
        }
        return item.IsFolder ? iconProvider().icon(QFileIconProvider::Folder) : kv::ui::FileTypeIcon(item.Name);
    } else if (role == Qt::TextAlignmentRole && index.column() == colSize) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    } else if (role == Qt::ToolTipRole && index.column() == colName) {
        return PathOf(index.row());
    }
    return {};
}

QVariant TPTShellListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const names[] = {"Name", "Size", "Type", "Modified"};
    return section >= 0 && section < colCount ? QString::fromLatin1(names[section]) : QVariant();
}

Qt::ItemFlags TPTShellListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Just the name cell can be edited, which is why the code that starts a rename always builds
    // an index for column 0.
    if (index.column() == colName)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Editing a name renames the file on disk first and changes the row only when that worked. False
// leaves the old name in place; an empty or unchanged name gets it without a message, an error
// after a message box.
bool TPTShellListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != colName || index.row() >= int(m_items.size()))
        return false;
    TPTShListData &item = m_items[size_t(index.row())];
    const QString name = value.toString();
    if (name.isEmpty() || name == item.Name)
        return false;
    try {
        if (name.size() > 255 || name.contains(u'/') || name == u"."_s || name == u".."_s)
            throw EShellError(u"The name \"%1\" is not a valid file name."_s.arg(name));
        // The old path is built from the row's current name, so this has to run before item.Name
        // is changed.
        RenameNoReplace(PathOf(index.row()), JoinPath(m_folder, name));
    } catch (const Exception &e) {
        MessageDlg(e.Message(), mtError, mbOK);
        return false;
    }
    // With the new name already in the row, the refresh that the watcher sets off finds it and
    // keeps the row where it is. Otherwise the row would be removed and added again at the end,
    // losing its selection.
    item.Name = name;
    Q_EMIT dataChanged(index, this->index(index.row(), colCount - 1));
    return true;
}

QStringList TPTShellListModel::mimeTypes() const
{
    return {u"text/uri-list"_s, u"text/plain"_s};
}

QMimeData *TPTShellListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    QStringList paths;
    for (const QModelIndex &index : indexes) {
        // A selected row arrives as one index for each column; taking the name column alone puts
        // every path in once.
        if (index.column() != colName)
            continue;
        urls << QUrl::fromLocalFile(PathOf(index.row()));
        paths << PathOf(index.row());
    }
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    data->setText(paths.join(u'\n'));
    // Runs last, so the callback can add formats of its own or replace the ones set here.
    if (OnDragData)
        OnDragData(paths, data);
    return data;
}

// --- the list control ---------------------------------------------------------------------------------

TPTShellList::TPTShellList(QWidget *parent) : QWidget(parent), m_model(new TPTShellListModel(this))
{
    setObjectName(u"PTShellList"_s);
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_listView = new QListView(m_stack);
    m_listView->setModel(m_model);
    m_listView->setObjectName(u"lvList"_s);
    m_listView->setUniformItemSizes(true);
    m_listView->setLayoutMode(QListView::Batched);
    m_listView->setBatchSize(500);
    m_reportView = new QTreeView(m_stack);
    m_reportView->setObjectName(u"lvReport"_s);
    m_reportView->setModel(m_model);
    // Must come after both setModel calls, because setModel gives a view a new selection model of
    // its own and would undo the sharing.
    m_reportView->setSelectionModel(m_listView->selectionModel());
    m_reportView->setRootIsDecorated(false);
    m_reportView->setItemsExpandable(false);
    m_reportView->setUniformRowHeights(true);
    // Sorting is done by the click handler below through SetSortKey, not by the view. This call
    // also switches off clicks and the sort arrow in the header, so the lines that switch them on
    // have to follow it.
    m_reportView->setSortingEnabled(false);
    m_reportView->header()->setSectionsClickable(true);
    m_reportView->header()->setSortIndicatorShown(true);
    m_reportView->header()->setSortIndicator(0, Qt::AscendingOrder);
    // Done before sectionResized is connected. Otherwise setting the first column would already
    // store the default widths of the others over the remembered ones.
    for (int c = 0; c < TPTShellListModel::colCount; ++c)
        m_reportView->setColumnWidth(c, rememberedWidths().value(c, 100));
    connect(m_reportView->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        // A click on the sorted column turns the order round.
        const int key = section + 1;
        // From key 1, a click on the second header gives 2, the next click -2 and a third one 2
        // again, so a newly chosen column starts ascending.
        m_model->SetSortKey(m_model->SortKey() == key ? -key : key);
        m_reportView->header()->setSortIndicator(section, m_model->SortKey() > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    connect(m_reportView->header(), &QHeaderView::sectionResized, this, [this] { rememberWidths(); });

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_listView), static_cast<QAbstractItemView *>(m_reportView)}) {
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        // SelectedRows counts a row only if all its columns are selected, so the list view, which
        // shows just the names, has to select whole rows as well.
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setDragEnabled(true);
        view->setDragDropMode(QAbstractItemView::DragOnly);
        // No click or key opens the editor by itself; a rename starts only from an explicit edit()
        // call in EditFocusedLabel or CreateNewFolder.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) { openRow(index.row()); });
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](QPoint pos) {
            const QPoint at = view->viewport()->mapToGlobal(pos);
            // An owner that sets OnPopup takes over the menu completely, and the built-in one is
            // not created.
            if (OnPopup) {
                OnPopup(at);
                return;
            }
            const auto menu = TOwnedWindow<QMenu>::Adopt(CreateItemMenu());
            menu->exec(at);
        });
        m_stack->addWidget(view);
    }
    // One connection serves both views because they share the selection model.
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TPTShellList::SelectionChanged);
    SetViewStyle(vsList);

    // Changes on disk arrive through inotify; a burst is read once.
    m_watcher = new QFileSystemWatcher(this);
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(100);
    // Each change starts the 100 ms anew: changes at 0, 40 and 90 ms lead to a single refresh at
    // 190 ms.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_refresh, qOverload<>(&QTimer::start));
    connect(m_refresh, &QTimer::timeout, m_model, &TPTShellListModel::RefreshList);
}

TPTShellList::~TPTShellList() = default;

int TPTShellList::ColumnWidth(int column) const { return m_reportView->columnWidth(column); }
void TPTShellList::SetColumnWidth(int column, int width) { m_reportView->setColumnWidth(column, width); }

void TPTShellList::rememberWidths()
{
    QList<int> widths;
    for (int c = 0; c < TPTShellListModel::colCount; ++c)
        widths << m_reportView->columnWidth(c);
    rememberedWidths() = widths;
}

void TPTShellList::SetFolder(const QString &folder)
{
    // The old folder is dropped first, so one folder at most is watched. The checks here and below
    // keep empty lists and paths away from the watcher, which complains about them.
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_model->SetFolder(folder);
    if (!m_model->Folder().isEmpty() && QFileInfo(m_model->Folder()).isDir())
        m_watcher->addPath(m_model->Folder());
    // Sent for every call, also when the folder is the same or does not exist, and with the
    // cleaned path instead of the one passed in.
    Q_EMIT FolderChanged(m_model->Folder());
}

void TPTShellList::SetViewStyle(TViewStyle style)
{
    m_style = style;
    if (style == vsReport) {
        m_stack->setCurrentWidget(m_reportView);
        return;
    }
    m_stack->setCurrentWidget(m_listView);
    // A property set for one style stays on the list view for the next, so each case sets icon
    // size, grid and flow again. The empty grid size takes away the fixed 80 by 64 cells of the
    // icon style.
    switch (style) {
    case vsIcon:
        m_listView->setViewMode(QListView::IconMode);
        m_listView->setIconSize(QSize(32, 32));
        m_listView->setGridSize(QSize(80, 64));
        m_listView->setFlow(QListView::LeftToRight);
        break;
    case vsSmallIcon:
        m_listView->setViewMode(QListView::ListMode);
        m_listView->setIconSize(QSize(16, 16));
        m_listView->setGridSize(QSize());
        m_listView->setFlow(QListView::LeftToRight);
        m_listView->setWrapping(true);
        break;
    default:
        m_listView->setViewMode(QListView::ListMode);
        m_listView->setIconSize(QSize(16, 16));
        m_listView->setGridSize(QSize());
        m_listView->setFlow(QListView::TopToBottom);
        m_listView->setWrapping(true);
        break;
    }
    m_listView->setResizeMode(QListView::Adjust);
}

void TPTShellList::SetMultiSelect(bool on)
{
    const auto mode = on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    m_listView->setSelectionMode(mode);
    m_reportView->setSelectionMode(mode);
}

QAbstractItemView *TPTShellList::CurrentView() const
{
    return m_style == vsReport ? static_cast<QAbstractItemView *>(m_reportView) : m_listView;
}

QList<int> TPTShellList::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_listView->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model lists rows in the order they were selected; sorting makes the commands
    // work from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList TPTShellList::SelectedPaths() const
{
    QStringList paths;
    for (int row : SelectedRows())
        paths << m_model->PathOf(row);
    return paths;
}

void TPTShellList::SelectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    m_listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CurrentView()->scrollTo(index);
}

void TPTShellList::CopyToClipboard()
{
    InvokeSelectionVerb(u"copy"_s);
}

// Creates the folder, shows it at once and, if asked, opens its name for editing. The path
// returned holds the name it was created with, before that edit. It is empty when no folder is
// open or the creation failed.
QString TPTShellList::CreateNewFolder(bool editNow)
{
    QString name;
    if (Folder().isEmpty() || !CreateNewFolderIn(Folder(), name))
        return {};
    // Called directly, since the row must exist before it can be selected and the watcher's timer
    // would come too late. There may still be no row, for instance when folders are hidden; the
    // path is returned all the same.
    m_model->RefreshList();
    const int row = m_model->RowOf(name);
    if (row >= 0) {
        SelectRow(row);
        if (editNow) {
            CurrentView()->setFocus();
            CurrentView()->edit(m_model->index(row, 0));
        }
    }
    return JoinPath(Folder(), name);
}

void TPTShellList::SelectAll()
{
    if (m_listView->selectionMode() == QAbstractItemView::SingleSelection)
        return;
    m_listView->selectAll();
}

void TPTShellList::EditFocusedLabel()
{
    const QModelIndex current = CurrentView()->currentIndex();
    if (current.isValid())
        CurrentView()->edit(m_model->index(current.row(), 0));
}

// Runs a verb on all selected paths. Errors are shown here and turned into false, so callers need
// no handling of their own.
bool TPTShellList::InvokeSelectionVerb(const QString &verb)
{
    const QStringList paths = SelectedPaths();
    if (paths.isEmpty())
        return false;
    bool done = false;
    try {
        // This verb is known only inside this class. It is passed on as "delete" with the last
        // argument true.
        if (verb == u"delete-permanently"_s)
            done = InvokeVerb(paths, u"delete"_s, QString(), true);
        else
            done = InvokeVerb(paths, verb);
    } catch (const Exception &e) {
        MessageDlg(e.Message(), mtError, mbOK);
    }
    // The prefix covers both kinds of delete. The refresh also runs after an error, so the rows
    // show what is really left on disk.
    if (verb.startsWith(u"delete"_s))
        m_model->RefreshList();
    return done;
}

bool TPTShellList::InvokeFolderVerb(const QString &verb)
{
    if (Folder().isEmpty())
        return false;
    bool done = false;
    try {
        // Paste alone gets the folder as its target as well; the other verbs get an empty string
        // there.
        done = InvokeVerb({Folder()}, verb, verb == u"paste"_s ? Folder() : QString());
    } catch (const Exception &e) {
        MessageDlg(e.Message(), mtError, mbOK);
    }
    m_model->RefreshList();
    return done;
}

// Builds a new menu for the present selection and clipboard, so the enabled states hold only for
// the moment it is made. The menu is a child of the list and stays until the list goes unless the
// caller deletes it, as the context menu handler does through TOwnedWindow.
QMenu *TPTShellList::CreateItemMenu()
{
    auto *menu = new QMenu(this);
    const bool any = !SelectedRows().isEmpty();
    auto add = [&](const QString &caption, const QString &verb, bool enabled, auto run) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(verb);
        action->setStatusTip(VerbHelpText(verb));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, run);
    };
    add(u"&Open"_s, u"open"_s, any, [this] { OpenSelection(); });
    menu->addSeparator();
    QMenu *sendTo = menu->addMenu(u"Se&nd To"_s);
    sendTo->setObjectName(u"SendTo"_s);
    const QList<TSendToEntry> targets = LoadSendToList();
    for (qsizetype k = 0; k < targets.size(); ++k) {
        QAction *action = sendTo->addAction(QIcon::fromTheme(targets[k].IconName), targets[k].Caption);
        // k is captured by value because the action fires after the loop is over. SendSelectionTo
        // loads the targets again and checks k against the new list, which may be shorter by then.
        connect(action, &QAction::triggered, this, [this, k] { SendSelectionTo(int(k)); });
    }
    sendTo->setEnabled(any && !sendTo->isEmpty());
    menu->addSeparator();
    add(u"Cu&t"_s, u"cut"_s, any, [this] { InvokeSelectionVerb(u"cut"_s); });
    add(u"&Copy"_s, u"copy"_s, any, [this] { InvokeSelectionVerb(u"copy"_s); });
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    add(u"&Paste"_s, u"paste"_s, clip && !PathsFromMimeData(clip).isEmpty(), [this] { InvokeFolderVerb(u"paste"_s); });
    menu->addSeparator();
    add(u"&Delete"_s, u"delete"_s, any, [this] { InvokeSelectionVerb(u"delete"_s); });
    add(u"Rena&me"_s, u"rename"_s, SelectedRows().size() == 1, [this] { EditFocusedLabel(); });
    menu->addSeparator();
    add(u"New &Folder"_s, u"newfolder"_s, !Folder().isEmpty(), [this] { CreateNewFolder(true); });
    add(u"P&roperties"_s, u"properties"_s, any, [this] { InvokeSelectionVerb(u"properties"_s); });
    connect(menu, &QMenu::hovered, this, [this](QAction *action) {
        if (OnPopupHint)
            OnPopupHint(this, action->statusTip());
    });
    return menu;
}

bool TPTShellList::SendSelectionTo(int k)
{
    const QStringList paths = SelectedPaths();
    const QList<TSendToEntry> targets = LoadSendToList();
    if (paths.isEmpty() || k < 0 || k >= targets.size())
        return false;
    return SendToDrop(targets[k].FileName, paths);
}

void TPTShellList::OpenSelection()
{
    const QList<int> rows = SelectedRows();
    if (rows.size() == 1) {
        openRow(rows.first());
        return;
    }
    // With several rows selected the folders are passed over, as the list can enter only one. A
    // file is announced through ItemActivated unless OnDblClickOpen returns true for it.
    for (int row : rows)
        if (!m_model->Item(row).IsFolder && !(OnDblClickOpen && OnDblClickOpen(m_model->PathOf(row))))
            Q_EMIT ItemActivated(m_model->PathOf(row));
}

bool TPTShellList::runShortcut(QKeyEvent *key)
{
    // The table's order: select all, refresh, copy, cut, paste, rename, delete (also with Shift).
    const quint16 code = ShortCutFromKey(key->key(), key->modifiers());
    if (code == ShellShortcut(sscSelectAll))
        SelectAll();
    else if (code == ShellShortcut(sscRefresh))
        FillList();
    else if (code == ShellShortcut(sscCopy))
        InvokeSelectionVerb(u"copy"_s);
    else if (code == ShellShortcut(sscCut))
        InvokeSelectionVerb(u"cut"_s);
    else if (code == ShellShortcut(sscPaste))
        InvokeFolderVerb(u"paste"_s);
    else if (code == ShellShortcut(sscRename))
        EditFocusedLabel();
    else if ((code & ~0x2000) == ShellShortcut(sscDelete))
        InvokeSelectionVerb((code & 0x2000) ? u"delete-permanently"_s : u"delete"_s);
    else
        return false;
    // True means the key was one of the commands, even if the command found nothing to do, and the
    // event filter then keeps it from the view.
    return true;
}

bool TPTShellList::GoUp()
{
    QDir dir(Folder());
    if (dir.isRoot() || !dir.cdUp())
        return false;
    // Taken before SetFolder changes Folder(). From /srv/data/docs the list goes to /srv/data and
    // selects the row "docs", so the user sees where they came from.
    const QString child = QFileInfo(Folder()).fileName();
    SetFolder(dir.path());
    const int row = m_model->RowOf(child);
    if (row >= 0)
        SelectRow(row);
    return true;
}

void TPTShellList::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The path is built before SetFolder, which replaces the rows and makes the row number
    // meaningless.
    const QString path = m_model->PathOf(row);
    if (m_model->Item(row).IsFolder) {
        SetFolder(path);
        return;
    }
    if (OnDblClickOpen && OnDblClickOpen(path))
        return;
    Q_EMIT ItemActivated(path);
}

// Sees the keys of both views before they do. The shortcut table goes first, then plain Backspace
// for the parent folder and plain Enter for the current folder; any other key is left to the view.
bool TPTShellList::eventFilter(QObject *watched, QEvent *event)
{
    auto *view = qobject_cast<QAbstractItemView *>(watched);
    // Keys reach the commands only from the view itself, never from a name being edited.
    if (event->type() == QEvent::KeyPress && view && view->hasFocus()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (runShortcut(key))
            return true;
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
            GoUp();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = CurrentView()->currentIndex();
            // Enter is taken only on a folder. On a file the key passes on to the view's own
            // handling.
            if (current.isValid() && m_model->Item(current.row()).IsFolder) {
                openRow(current.row());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
