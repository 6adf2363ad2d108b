/*
 * Shows FTP sites as a tree of folders next to a file list and a log, and turns clicks, keys,
 * menus and drops into FTP commands. One site is open at a time: OpenSite connects and ends in
 * ShowFolder, which moves the server to a folder, keeps its listing in m_cache, adds the tree
 * nodes through FolderNode and fills the list through FillList. Waiting for the server lets other
 * events run, so commands set m_busy meanwhile and refuse to start while it is set; it has to be
 * cleared again before ShowFolder is called. A lost connection is noted in HandleFtpInfo or
 * ReportFtpError and dealt with later by SiteLost.
 */
#include "ui/net/internetfiles.h"

#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/sounds.h"
#include "net/ftplist.h"
#include "net/tolvftp.h"
#include "net/transfers.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "ui/common/glyphs.h"
#include "ui/common/owndrops.h"
#include "ui/common/ownedwindow.h"
#include "ui/net/ftpprogress.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/net/remotedlg.h"
#include "ui/net/remotesave.h"
#include "ui/net/sitedialogs.h"
#include "ui/common/buttonhint.h"

#include <QApplication>
#include <QDrag>
#include <QStyle>
#include <QToolButton>

#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QMenu>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The name an entry or folder node had before its label was edited.
enum { roleSite = TInternetFiles::FolderRole, rolePath, roleName };
// The three roles count up from FolderRole, and this stops the build if their order drifts from
// the public NameRole. roleSite has two uses: on a site node it holds the index into m_sites, on
// an entry of the file list it tells whether the entry is a folder.
static_assert(int(roleName) == int(TInternetFiles::NameRole));

// The name of a listed entry or a folder node as the server has it (its bytes kept, see
// DecodeServerText); its label shows it for people to read ("\xFF" for a byte that is not UTF-8).
QString EntryName(const QTreeWidgetItem *item) { return item->data(0, roleName).toString(); }
// Counted in characters of the log's document, line breaks included.
constexpr int logLimit = 32768;
// RemoveTree still enters a folder at depth 64 and refuses one at depth 65.
constexpr int removeDepthLimit = 64;

// The browser's message for an FTP error code; empty for codes that show nothing. The file texts
// name the files of the transfer that failed.
QString BrowserErrorText(int code, const QString &server, const QString &localFile, const QString &remoteFile)
{
    // The codes listed here have texts of the browser's own; the rest share the texts of the
    // upload. When the result is empty, ReportFtpError logs the client's last error instead and
    // shows no box.
    switch (code) {
    case 4: case 5: case 15:
        return u"Korvex has encountered an unexpected error. This connection will be closed."_s;
    case 13:
        return u"Korvex received an invalid response from the Internet Site."_s;
    case 33:
        return u"The Internet Site has been disconnected. This connection has been closed."_s;
    default:
        return UploadErrorText(code, server, localFile, remoteFile);
    }
}

// A line of the file list: the Size column sorts by bytes and the Modified column by time; the
// others by their text, character by character.
class TFileItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        // An item that is in no tree has no sort column and is compared by its name.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        // The shown sizes would sort as text, with "10KB" before "9KB", so the byte count that
        // FillList stored is compared.
        if (column == 1)
            return data(1, Qt::UserRole).toLongLong() < other.data(1, Qt::UserRole).toLongLong();
        if (column == 3)
            return data(3, Qt::UserRole).toDateTime() < other.data(3, Qt::UserRole).toDateTime();
        return text(column) < other.text(column);
    }
};

// The one child of a site node that is not open.
const QString kDummy = u"Dummy"_s;

// The pictures of the tree's nodes: the root, a site, a folder not listed yet and one whose files
// were listed.
enum TNodePicture { npRoot, npSite, npFolder, npListedFolder };
QIcon NodeIcon(const QWidget *widget, TNodePicture picture)
{
    switch (picture) {
    case npRoot: return widget->style()->standardIcon(QStyle::SP_DriveNetIcon);
    case npSite: return widget->style()->standardIcon(QStyle::SP_ComputerIcon);
    case npFolder: return widget->style()->standardIcon(QStyle::SP_DirClosedIcon);
    case npListedFolder: return widget->style()->standardIcon(QStyle::SP_DirOpenIcon);
    }
    return {};
}

bool HasDummyChild(const QTreeWidgetItem *site)
{
    // The null path tells the "Dummy" child from a real folder node, since FolderNode gives its
    // nodes a path, whatever their names are.
    return site && site->childCount() > 0 && site->child(0)->text(0) == kDummy && site->child(0)->data(0, rolePath).isNull();
}

const QString kDisconnected = u"The Internet Site has been disconnected. This connection has been closed."_s;

// The file to upload: documents of any kind the program opens, from the documents folder.
QString AskUploadFile(QWidget *owner)
{
    // Without an options object the dialog gets an empty folder and an empty extension.
    const QString folder = KorvexOptions ? KorvexOptions->DocumentDirectory() : QString();
    const QString extension = KorvexOptions ? KorvexOptions->DefaultDocExtension() : QString();
    return kv::AskOpenFileName(owner, {u"Upload"_s, folder, kv::DocumentFileFilter(), QString(), extension});
}

// Yes, No, Cancel or All, answered in a box on screen. While a progress window is up (it stays on
// top) the box belongs to it and stays on top too, so that it is never hidden behind it.
int AskYesNoCancelAll(QWidget *parent, const QString &question)
{
    TfrmFTPProgress *progress = FTPProgressForm();
    const bool onTop = progress && progress->isVisible();
    TOwnedWindow<QMessageBox> box(QMessageBox::Question, kv::messageBoxCaption(mtConfirmation), question,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll,
                    onTop ? static_cast<QWidget *>(progress) : parent);
    if (onTop)
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    switch (box->exec()) {
    case QMessageBox::Yes:
        return TFtpTransfers::faYes;
    case QMessageBox::No:
        return TFtpTransfers::faNo;
    case QMessageBox::YesToAll:
        return TFtpTransfers::faAll;
    // Cancel and a box closed without an answer both land here, so closing the box stops the
    // command instead of agreeing to it.
    default:
        return TFtpTransfers::faCancel;
    }
}
} // namespace

// Gives the text of the Modified column. A date without a clock time is shown at noon and a date
// that can not be read as 1 January 1981, 12:00, so the column is never blank. For an NT server
// the 5th of March 2020 without a time gives "05/03/2020 12:00"; for the others the locale's short
// formats are used.
QString FormatListingDate(const QString &date, bool ntServer, const QDateTime &now, const QLocale &locale)
{
    QDateTime when = ListingDateToDateTime(date, now);
    // The colon is the sign of a clock time in the listing's text; without one the time of day is
    // replaced by 12:00.
    if (when.isValid() && !date.contains(u':'))
        when.setTime(QTime(12, 0));
    if (!when.isValid())
        when = QDateTime(QDate(1981, 1, 1), QTime(12, 0));
    if (ntServer)
        return when.toString(u"dd/MM/yyyy hh:mm"_s);
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' + locale.toString(when.time(), QLocale::ShortFormat);
}

// Rounds up to whole kilobytes: 0 gives "0KB", 1 and 1024 give "1KB", and 1025 gives "2KB", as
// (1025 + 1023) / 1024 is 2. A text that is no number, or a negative one, gives an empty text.
QString ListingSizeText(const QString &size, const QLocale &locale)
{
    bool numeric = false;
    const qint64 n = size.toLongLong(&numeric);
    if (!numeric || n < 0)
        return {};
    return locale.toString((n + 1023) / 1024) + u"KB"_s;
}

// Builds the views first, then connects their signals and the FTP client's callbacks, and reads
// the site profiles at the end. The client, the views and the timer are children of this widget
// and go with it.
TInternetFiles::TInternetFiles(QWidget *parent) : QWidget(parent), m_ftp(new TTolvaneFTP(this))
{
    setObjectName(u"InternetFiles"_s);
    setWindowTitle(u"Internet Files"_s);
    auto *layout = new QVBoxLayout(this);
    auto *split = new QSplitter(Qt::Vertical, this);
    // m_outer divides the views from the log and m_inner the tree from the list; RestorePanelState
    // and SavePanelState work on these two.
    m_outer = split;
    // The tree above the list ("horizontal", as the option says) or beside it.
    const bool horizontal = !KorvexOptions || KorvexOptions->InternetHorizontalAlignment();
    // A vertical splitter stacks its panes, so the "horizontal" setting means Qt::Vertical here.
    // ToggleAlignment and both menus use the same reversed reading, and the three have to stay in
    // step.
    auto *top = new QSplitter(horizontal ? Qt::Vertical : Qt::Horizontal, split);
    top->setObjectName(u"splitInternetFiles"_s);
    m_inner = top;
    tvInternet = new QTreeWidget(top);
    tvInternet->setObjectName(u"tvInternet"_s);
    tvInternet->setHeaderHidden(true);
    // A double click opens a site or folder (which expands it); it does not fold it again.
    tvInternet->setExpandsOnDoubleClick(false);
    m_listStack = new QStackedWidget(top);
    lvInternetFiles = new QTreeWidget(m_listStack);
    lvInternetFiles->setObjectName(u"lvInternetFiles"_s);
    lvInternetFiles->setRootIsDecorated(false);
    lvInternetFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvInternetFiles->setHeaderLabels(
        {u"Name"_s, u"Size"_s, u"Type"_s, u"Modified"_s, u"Permissions"_s, u"Owner"_s, u"Group"_s});
    for (const int column : {0, 1, 3})
        lvInternetFiles->setColumnWidth(column, 100);
    // Every column keeps the width it is given (the last one too, also in a wide panel).
    lvInternetFiles->header()->setStretchLastSection(false);
    // A click on a column's header flips that column's direction and sorts by it; each column
    // keeps its own direction, "Normal" at first.
    lvInternetFiles->header()->setSectionsClickable(true);
    lvInternetFiles->header()->setSortIndicatorShown(true);
    lvInternetFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
    connect(lvInternetFiles->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        SetSortDirection(column, GetSortDirection(column) == u"Normal"_s ? u"Reverse"_s : u"Normal"_s);
    });
    lvInternetIcons = new QListView(m_listStack);
    lvInternetIcons->setObjectName(u"lvInternetIcons"_s);
    // The icon view has no items of its own: it shares the model and the selection with the
    // details list. Therefore currentItem() and selectedItems() of lvInternetFiles answer for
    // whichever view is on screen, and the commands ask that list alone.
    lvInternetIcons->setModel(lvInternetFiles->model());
    lvInternetIcons->setSelectionModel(lvInternetFiles->selectionModel());
    lvInternetIcons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvInternetIcons->setMovement(QListView::Static);
    lvInternetIcons->setResizeMode(QListView::Adjust);
    lvInternetIcons->setWrapping(true);
    m_listStack->addWidget(lvInternetFiles);
    m_listStack->addWidget(lvInternetIcons);
    m_listStack->setCurrentWidget(lvInternetFiles);
    top->setStretchFactor(1, 2);
    memLog = new QPlainTextEdit(split);
    memLog->setObjectName(u"memLog"_s);
    memLog->setReadOnly(true);
    split->setStretchFactor(0, 3);
    layout->addWidget(split, 1);
    // The site buttons under the views.
    auto *siteBar = new QHBoxLayout;
    siteBar->setSpacing(1);
    auto siteButton = [this, siteBar](const char *name, const QString &hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        kv::ui::SetButtonHint(b, hint);
        b->setIcon(style()->standardIcon(icon));
        b->setFixedSize(25, 21);
        siteBar->addWidget(b);
        return b;
    };
    btnAddSite = siteButton("btnAddSite", u"Add New Connection"_s, QStyle::SP_FileDialogNewFolder);
    btnConnect = siteButton("btnConnect", u"Connect to Site"_s, QStyle::SP_DialogYesButton);
    btnDisconnect = siteButton("btnDisconnect", u"Disconnect from Site"_s, QStyle::SP_DialogNoButton);
    btnDeleteSite = siteButton("btnDeleteSite", u"Delete Site"_s, QStyle::SP_TrashIcon);
    btnSiteProperties = siteButton("btnSiteProperties", u"Properties"_s, QStyle::SP_FileDialogInfoView);
    btnStop = siteButton("btnStop", u"Stop"_s, QStyle::SP_BrowserStop);
    siteBar->addStretch(1);
    layout->addLayout(siteBar);
    connect(btnAddSite, &QToolButton::clicked, this, &TInternetFiles::AddNewConnection);
    connect(btnConnect, &QToolButton::clicked, this, [this] {
        const int site = SiteOfNode(tvInternet->currentItem());
        QTreeWidgetItem *node = tvInternet->currentItem();
        // After a successful OpenSite the site node holds "/" instead of the "Dummy" child, so
        // NodeExpanded takes it for an open site and does not open it again.
        if (site >= 0 && OpenSite(site) && node)
            node->setExpanded(true);
    });
    connect(btnDisconnect, &QToolButton::clicked, this, [this] {
        QTreeWidgetItem *node = tvInternet->currentItem();
        if (SiteOfNode(node) < 0 || SiteOfNode(node) != m_open)
            return;
        // The question is for a live connection. When the connection has already dropped but the
        // site still counts as open, it is closed without asking.
        if (Connected() && MessageDlg(u"You are currently connected to this Internet Site. Are you sure you want to close it?"_s,
                                      mtConfirmation, mbYesNo) != mrYes)
            return;
        CloseSite();
    });
    connect(btnDeleteSite, &QToolButton::clicked, this, [this] {
        if (const int site = SiteOfNode(tvInternet->currentItem()); site >= 0)
            RemoveSite(site);
    });
    connect(btnSiteProperties, &QToolButton::clicked, this, &TInternetFiles::EditSiteProperties);
    connect(btnStop, &QToolButton::clicked, this, &TInternetFiles::Stop);
    connect(tvInternet, &QTreeWidget::currentItemChanged, this, &TInternetFiles::UpdateSiteButtons);
    connect(tvInternet, &QTreeWidget::itemCollapsed, this, &TInternetFiles::NodeCollapsed);
    connect(tvInternet, &QTreeWidget::itemExpanded, this, &TInternetFiles::NodeExpanded);
    // The pop-up menus of the tree and of the list.
    tvInternet->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvInternet, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        QTreeWidgetItem *node = tvInternet->itemAt(at);
        if (!node)
            return;
        // The menu's commands work on the current node, so the node under the mouse is made
        // current first.
        tvInternet->setCurrentItem(node);
        const auto menu = TOwnedWindow<QMenu>::Adopt(CreateTreeMenu(node));
        menu->exec(tvInternet->viewport()->mapToGlobal(at));
    });
    lvInternetFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lvInternetIcons->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(lvInternetFiles), static_cast<QAbstractItemView *>(lvInternetIcons)})
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](QPoint at) {
            QTreeWidgetItem *item = ListItemAt(at);
            // A click on an entry that is not part of the selection gives the menu of the blank
            // area.
            const auto menu = TOwnedWindow<QMenu>::Adopt(CreateListMenu(item && item->isSelected()));
            menu->exec(view->viewport()->mapToGlobal(at));
        });
    resize(760, 480);

    m_ftp->OnFtpInfo = [this](QObject *, tFtpInfo info, const QString &text) { HandleFtpInfo(info, text); };
    m_ftp->OnFtpError = [this](QObject *, tFtpError error, const QString &) { ReportFtpError(error); };
    connect(&SiteProfilesNotifier(), &TSiteProfilesNotifier::Changed, this, &TInternetFiles::SyncSiteNodes);
    connect(tvInternet, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) { NodeSelected(item); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &TInternetFiles::Stop);
    // Esc works while the focus is in this panel or one of its children, and leaves the key to the
    // rest of the program otherwise.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Delete in the tree removes a site, or a folder below "/" with its tree; F5 lists the selected
    // folder again.
    auto *removeNode = new QShortcut(QKeySequence::Delete, tvInternet, [this] { RemoveNode(tvInternet->currentItem()); });
    // The tree and both lists each have a Delete and an F5 of their own. Limiting a shortcut to
    // its widget keeps them from clashing and decides what the key acts on.
    removeNode->setContext(Qt::WidgetShortcut);
    auto *refreshNode = new QShortcut(QKeySequence(Qt::Key_F5), tvInternet, [this] {
        QTreeWidgetItem *item = tvInternet->currentItem();
        const QString path = item ? item->data(0, rolePath).toString() : QString();
        // The root and the site nodes have no path, so F5 does nothing on them.
        if (!path.isEmpty() && !m_busy)
            ShowFolder(path, true);
    });
    refreshNode->setContext(Qt::WidgetShortcut);
    // Delete in the list deletes the selection (never while a name is being edited: the editor has
    // the keys then); F5 lists the files again.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(lvInternetFiles), static_cast<QAbstractItemView *>(lvInternetIcons)}) {
        auto *remove = new QShortcut(QKeySequence::Delete, view, [this] { DeleteSelection(); });
        remove->setContext(Qt::WidgetShortcut);
        auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), view, [this] {
            if (Connected() && !m_busy)
                ShowFolder(m_path, true);
        });
        refresh->setContext(Qt::WidgetShortcut);
    }
    connect(tvInternet, &QTreeWidget::itemActivated, this, &TInternetFiles::NodeActivated);
    // Entries and folders are renamed by editing their labels (F2, or "Rename").
    lvInternetFiles->setEditTriggers(QAbstractItemView::EditKeyPressed);
    lvInternetIcons->setEditTriggers(QAbstractItemView::EditKeyPressed);
    tvInternet->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // This signal also comes while FillList sets roles, flags and icons on column 0. LabelEdited
    // leaves those alone, as the stored name is then still empty or the label still matches it.
    connect(lvInternetFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (column == 0)
            LabelEdited(item, false);
    });
    connect(tvInternet, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (column == 0)
            LabelEdited(item, true);
    });
    // A folder entry opens the folder; a file is edited.
    auto activateEntry = [this](QTreeWidgetItem *item) {
        if (!item)
            return;
        // On a list entry this is the folder flag. A link counts as a folder here, so activating
        // one tries to change into it.
        if (item->data(0, roleSite).toBool())
            ShowFolder(RemoteJoin(m_path, EntryName(item)));
        else
            EditSelected();
    };
    connect(lvInternetFiles, &QTreeWidget::itemActivated, this, activateEntry);
    connect(lvInternetIcons, &QListView::activated, this,
            [this, activateEntry](const QModelIndex &index) { activateEntry(lvInternetFiles->itemFromIndex(index)); });
    // Local files dropped on the file list go up into the folder shown.
    lvInternetFiles->setAcceptDrops(true);
    lvInternetFiles->viewport()->setAcceptDrops(true);
    tvInternet->setAcceptDrops(true);
    tvInternet->viewport()->setAcceptDrops(true);
    lvInternetFiles->setProperty(kv::ui::kOwnDropsProperty, true);
    tvInternet->setProperty(kv::ui::kOwnDropsProperty, true);
    // Item views get their mouse and drop events on the viewport, so the filter has to sit there
    // and not on the view itself.
    lvInternetFiles->viewport()->installEventFilter(this);
    lvInternetIcons->setAcceptDrops(true);
    lvInternetIcons->viewport()->setAcceptDrops(true);
    lvInternetIcons->setProperty(kv::ui::kOwnDropsProperty, true);
    lvInternetIcons->viewport()->installEventFilter(this);
    tvInternet->viewport()->installEventFilter(this);
    lvInternetFiles->setMouseTracking(false);
    // Runs only while a site whose profile asks for it is open.
    m_keepAlive = new QTimer(this);
    m_keepAlive->setObjectName(u"tmrKeepAlive"_s);
    m_keepAlive->setInterval(60000);
    connect(m_keepAlive, &QTimer::timeout, this, &TInternetFiles::KeepAlive);
    // Has to come after the buttons, the views and the keep-alive timer exist, because
    // ReadSiteNodes starts with CloseSite, which stops the timer and touches the views.
    ReadSiteNodes();
    // The root selected: none of the site buttons yet.
    tvInternet->setCurrentItem(tvInternet->topLevelItem(0));
    SetSiteButtons(tvInternet->currentItem());
}

namespace {
const QString kPanelKey = u"Config\\Resource\\Internet"_s;
// The stored names of the seven columns ("UID" is the permissions column's).
const char *const kColumnNames[] = {"Name", "Size", "Type", "Modified", "UID", "Owner", "Group"};
} // namespace

// Puts back the splitter positions, the list style and the column widths that SavePanelState
// wrote. When the key can not be opened, the layout stays as the constructor made it.
void TInternetFiles::RestorePanelState()
{
    TKorvexReg reg;
    if (!OpenProductKey(reg, kPanelKey, false))
        return;
    // A third of the panel's height, and at least 1, is the first pane's size where nothing is
    // stored.
    const int third = std::max(1, height() / 3);
    const int logSplit = ReadSettingInteger(reg, u"LogSplit"_s, third);
    const int ftpSplit = ReadSettingInteger(reg, u"FTPSplit"_s, third);
    // Without a stored value the list comes up as state 0, large icons.
    SetListState(ReadSettingInteger(reg, u"List State"_s, 0));
    // Gives the first pane its stored size and the second the rest, but at least 20. With panes of
    // 200 and 300, a stored 450 gives 450 and 50, and a stored 490 gives 490 and 20. A stored size
    // of zero or less leaves the splitter alone.
    auto place = [](QSplitter *splitter, int first) {
        if (first <= 0)
            return;
        const QList<int> sizes = splitter->sizes();
        int total = 0;
        for (int size : sizes)
            total += size;
        splitter->setSizes({first, std::max(20, total - first)});
    };
    place(m_outer, logSplit);
    place(m_inner, ftpSplit);
    if (OpenProductKey(reg, kPanelKey + u"\\Columns"_s, false)) {
        // A width that is not stored becomes 50, and a negative one becomes 0.
        for (int i = 0; i < 7; ++i)
            lvInternetFiles->setColumnWidth(i, std::max(0, ReadSettingInteger(reg, QString::fromLatin1(kColumnNames[i]), 50)));
    }
    CloseProductKey(reg);
}

// The states are 0 for large icons, 1 for small icons, 2 for the list and 3 for details, in the
// order of the View menu. Other numbers, such as a damaged stored value, are ignored. Details is
// the tree widget; the other three are one icon view set up in different ways.
void TInternetFiles::SetListState(int state)
{
    if (state < 0 || state > 3)
        return;
    m_listState = state;
    if (state == 3) {
        m_listStack->setCurrentWidget(lvInternetFiles);
        return;
    }
    // Large icons in rows under their names; small icons in rows; the list in columns.
    const int side = state == 0 ? 32 : 16;
    lvInternetIcons->setViewMode(state == 0 ? QListView::IconMode : QListView::ListMode);
    // State 2 fills a column from top to bottom before it starts the next one; the two icon styles
    // fill rows.
    lvInternetIcons->setFlow(state == 2 ? QListView::TopToBottom : QListView::LeftToRight);
    lvInternetIcons->setIconSize(QSize(side, side));
    lvInternetIcons->setGridSize(state == 0 ? QSize(80, 64) : QSize());
    lvInternetIcons->setWordWrap(state == 0);
    lvInternetIcons->setMovement(QListView::Static);
    lvInternetIcons->setWrapping(true);
    // A change of mode or movement sets the view's own drag and drop again; drops are ours.
    lvInternetIcons->setDragEnabled(false);
    lvInternetIcons->viewport()->setAcceptDrops(true);
    // Read before the switch, since the list that had the focus is hidden by it. The icon view
    // takes the focus over only if the details list had it.
    const bool focused = lvInternetFiles->hasFocus();
    m_listStack->setCurrentWidget(lvInternetIcons);
    if (focused)
        lvInternetIcons->setFocus();
}

QAbstractItemView *TInternetFiles::ShownList() const
{
    return m_listState == 3 ? static_cast<QAbstractItemView *>(lvInternetFiles) : lvInternetIcons;
}

// The point is in the coordinates of the shown view's viewport. An index of the icon view can be
// turned into an item because both views share one model; a point beside the entries gives
// nullptr.
QTreeWidgetItem *TInternetFiles::ListItemAt(QPoint at) const
{
    return lvInternetFiles->itemFromIndex(ShownList()->indexAt(at));
}

// Writes what RestorePanelState reads. For a splitter the size of its first pane is enough, as the
// second one is worked out from the total.
void TInternetFiles::SavePanelState() const
{
    TKorvexReg reg;
    if (!OpenProductKey(reg, kPanelKey, true))
        return;
    if (!m_outer->sizes().isEmpty())
        reg.WriteInteger(u"LogSplit"_s, m_outer->sizes().constFirst());
    if (!m_inner->sizes().isEmpty())
        reg.WriteInteger(u"FTPSplit"_s, m_inner->sizes().constFirst());
    reg.WriteInteger(u"List State"_s, m_listState);
    if (OpenProductKey(reg, kPanelKey + u"\\Columns"_s, true))
        for (int i = 0; i < 7; ++i)
            reg.WriteInteger(QString::fromLatin1(kColumnNames[i]), lvInternetFiles->columnWidth(i));
    CloseProductKey(reg);
}

TInternetFiles::~TInternetFiles()
{
    if (KeepPanelState)
        SavePanelState();
    // If this disconnect is reported as a lost connection, the SiteLost call it queues is dropped
    // together with this object.
    if (m_ftp->IsConnected())
        m_ftp->Disconnect();
}

// Both parts are needed. While OpenSite is still connecting m_open is -1, and after a loss m_open
// stays set until SiteLost has closed the site.
bool TInternetFiles::Connected() const
{
    return m_open >= 0 && m_ftp->IsConnected();
}

void TInternetFiles::Log(const QString &text)
{
    // A name of the server's that is not UTF-8 shows its bytes ("\xFF").
    QString line = kv::ShownLocalName(text.trimmed());
    if (line.isEmpty())
        return;
    // Passwords never reach the log.
    if (line.startsWith(u"PASS"_s, Qt::CaseInsensitive))
        line = u"PASS *"_s;
    // A log grown past its limit loses its oldest line with each new one.
    QTextDocument *doc = memLog->document();
    while (doc->characterCount() > logLimit && doc->blockCount() > 1) {
        QTextCursor first(doc->firstBlock());
        first.select(QTextCursor::BlockUnderCursor);
        // Selecting the first block takes its text without the line break after it. One more
        // character has to be added, or an empty line would stay at the top.
        first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        first.removeSelectedText();
    }
    memLog->appendPlainText(line);
}

void TInternetFiles::Status(const QString &text)
{
    ShowStatusText(text);
}

// Receives the client's notices while one of its calls may still be running, so a lost connection
// is just noted here and handled from the event loop.
void TInternetFiles::HandleFtpInfo(int info, const QString &text)
{
    switch (info) {
    case 4: // a reply of the server
        Log(text);
        break;
    case 5: // a command sent; the password never reaches the log
        Log(text.contains(u"PASS"_s) ? u"PASS *"_s : text);
        break;
    case 1: // the connection ended
        // The end of the connection is no loss when CloseSite caused it, or when no site counts as
        // open yet.
        if (m_open < 0 || m_closing)
            break;
        // The flag makes several reports of one loss end in a single closing and a single box, as
        // SiteLost clears it on its first full pass.
        m_lostPending = true;
        QTimer::singleShot(0, this, &TInternetFiles::SiteLost);
        break;
    case 6:
    case 13:
    case 19: {
        // One box per connection, none while a tree moves.
        const QString message = info == 6    ? u"Korvex is already busy with this Internet Site."_s
                                : info == 13 ? u"Korvex has been denied permission by the Internet Site."_s
                                             : u"The Internet Site does not understand this command."_s;
        if (m_treeTransfer)
            break; // as the failures of a tree walk
        if (!m_errorShown)
            MessageDlg(message, mtInformation, mbOK);
        m_errorShown = true;
        break;
    }
    default:
        break;
    }
}

// Turns an error of the client into a line in the log and at most one box. What comes of it
// depends on the state: a closed session goes on to SiteLost, a tree walk just logs, and an
// operation the user cancelled stays quiet.
void TInternetFiles::ReportFtpError(int code)
{
    // m_errorShown stays set until OpenSite clears it, so after the first box the follow-up errors
    // of the same connection are neither logged nor shown.
    if (m_errorShown || m_closing)
        return;
    // A name the client would not send (it holds a line break) is told as such, naming it.
    const bool refused = code == errFileNotFound && !m_ftp->Engine()->RefusedName().isEmpty();
    const QString text = refused ? m_ftp->LastErrorString()
                                 : BrowserErrorText(code, m_ftp->Server(), kv::ShownLocalName(m_ftp->LocalFile()),
                                                    kv::ShownLocalName(m_ftp->RemoteFile()));
    Log(text.isEmpty() ? m_ftp->LastErrorString() : text);
    if (code == 33) {
        // The server closed the session: so does the browser.
        m_errorShown = true;
        // The loss goes the same way as in HandleFtpInfo. If both report it, the flag is already
        // cleared when the second queued call runs.
        m_lostPending = true;
        QTimer::singleShot(0, this, &TInternetFiles::SiteLost);
        return;
    }
    // A tree walk's failures are its own (it asks for each folder by changing into it): logged, not
    // shown, and they do not silence the failures that come after the walk.
    if (m_treeTransfer)
        return;
    // Set even when no box follows, since OpenSite reads it to learn that something failed while
    // the site opened.
    m_errorShown = true;
    if (text.isEmpty() || m_cancelled)
        return;
    MessageDlg(text, code == 34 || code == 35 ? mtInformation : mtError, mbOK, FtpErrorHelpContext(code));
}

// Finishes a lost connection: closes the site, selects its node and tells the user. It is called
// from a timer so that it does not run inside a call of the client.
void TInternetFiles::SiteLost()
{
    // CloseSite and OpenSite clear the flag, which makes a call still waiting in the queue do
    // nothing.
    if (!m_lostPending)
        return;
    if (m_busy || m_ftp->InCall()) {
        // The running operation ends first; it fails, as the connection is gone.
        QTimer::singleShot(50, this, &TInternetFiles::SiteLost);
        return;
    }
    m_lostPending = false;
    if (m_open < 0)
        return;
    // Kept here because CloseSite sets m_open to -1.
    const int site = m_open;
    CloseSite();
    if (QTreeWidgetItem *root = tvInternet->topLevelItem(0); root && site < root->childCount())
        tvInternet->setCurrentItem(root->child(site));
    Log(kDisconnected);
    MessageDlg(kDisconnected, mtInformation, mbOK);
}

// Ends whatever is waiting for the server. A transfer is stopped through its TFtpTransfers object,
// anything else by aborting the client's call. With nothing running it does nothing, so Esc is
// harmless then.
void TInternetFiles::Stop()
{
    if (!m_busy && !m_ftp->InCall())
        return;
    // The abort is no failure to report; while a site opens it cancels the opening.
    m_errorShown = true;
    // OpenSite reads m_cancelled to leave out the message about the start folder, and finds
    // m_errorShown set, which makes it close the site again.
    if (m_opening)
        m_cancelled = true;
    // Set by TransferProgress for as long as a command's progress window is up.
    if (m_transfers) {
        // A transfer ends as a whole, as with Cancel in its progress window: the file on its way
        // and every file after it in a tree or a list.
        m_cancelled = true;
        m_transfers->Cancel();
        return;
    }
    m_ftp->Abort();
}

// Builds the tree anew from the stored profiles. The open site is closed first because m_open is
// an index into the list that is replaced here.
void TInternetFiles::ReadSiteNodes()
{
    CloseSite();
    m_sites = ReadSites();
    tvInternet->clear();
    auto *root = new QTreeWidgetItem(tvInternet, {u"Internet"_s});
    root->setIcon(0, NodeIcon(this, npRoot));
    for (int i = 0; i < m_sites.size(); ++i) {
        auto *site = new QTreeWidgetItem(root, {SiteDisplayName(m_sites[i].FileName)});
        site->setIcon(0, NodeIcon(this, npSite));
        // A site's index in m_sites, the number in this role and the node's place under the root
        // are the same. FolderNode, SiteLost and CloseSite rely on that when they use one for the
        // other, so the sites must not be sorted or moved in the tree alone.
        site->setData(0, roleSite, i);
        new QTreeWidgetItem(site, {kDummy});
    }
    root->setExpanded(true);
}

// Brings changed profiles into the tree without closing the open site. With no site open it simply
// builds the tree again, unless a command is running: OpenSite holds an index into m_sites while
// it waits for the server.
void TInternetFiles::SyncSiteNodes()
{
    QTreeWidgetItem *root = tvInternet->topLevelItem(0);
    if (!root || m_open < 0 || m_open >= m_sites.size()) {
        if (!m_busy)
            ReadSiteNodes();
        return;
    }
    // The open site keeps its node (and the folders below it); the others follow the profiles.
    const QString openFile = m_sites[m_open].FileName;
    QList<FTP_SITE_INFO> sites = ReadSites();
    if (std::none_of(sites.cbegin(), sites.cend(), [&](const FTP_SITE_INFO &s) { return s.FileName == openFile; }))
        sites.append(m_sites[m_open]); // removed elsewhere while open: it stays until it is closed
    // Taken out of the tree before the others are deleted, so that the node and its folders live
    // on. It is looked up with the old m_open, which is why m_sites is replaced only afterwards.
    QTreeWidgetItem *openNode = root->child(m_open);
    root->removeChild(openNode);
    qDeleteAll(root->takeChildren());
    m_sites = sites;
    for (int i = 0; i < m_sites.size(); ++i) {
        QTreeWidgetItem *node = nullptr;
        if (m_sites[i].FileName == openFile) {
            node = openNode;
            root->addChild(node);
            // The open site can move: if it was at index 2 and a new profile now comes before it,
            // m_open becomes 3, in step with its place under the root.
            m_open = i;
            m_sites[i].Open = true;
        } else {
            node = new QTreeWidgetItem(root, {SiteDisplayName(m_sites[i].FileName)});
            node->setIcon(0, NodeIcon(this, npSite));
            new QTreeWidgetItem(node, {kDummy});
        }
        node->setData(0, roleSite, i);
    }
    root->setExpanded(true);
}

// Asks, closes the site if it is the open one, deletes its profile and brings the tree up to date.
// CloseSite leaves m_sites as it is, so the index still names the same profile afterwards.
bool TInternetFiles::RemoveSite(int index)
{
    if (m_busy || index < 0 || index >= m_sites.size())
        return false;
    const QString name = SiteDisplayName(m_sites[index].FileName);
    if (MessageDlg(u"Are you sure you want to remove the Internet Site "_s + name + u'?', mtConfirmation, mbYesNo) != mrYes)
        return false;
    if (index == m_open)
        CloseSite();
    if (!RemoveSiteProfile(m_sites[index].FileName))
        return false;
    SyncSiteNodes();
    return true;
}

// Sends the server a command that does nothing. A tick that meets a running command is skipped,
// not made up for; the next one comes a minute later.
void TInternetFiles::KeepAlive()
{
    if (Connected() && !m_busy && !m_ftp->InCall())
        m_ftp->Noop();
}

// Connects to a site, changes to its start folder and lists it. The result tells whether a folder
// is shown, which is not the same as being connected: when the last listing fails, the result is
// false and the site stays open.
bool TInternetFiles::OpenSite(int index)
{
    if (m_busy || index < 0 || index >= m_sites.size())
        return false;
    Status(u"Opening Internet Site..."_s);
    // Asked for the site that is open already as well, since it would be closed and connected to
    // anew.
    if (m_open >= 0) {
        if (MessageDlg(u"You are already viewing an Internet Site. Do you want to close it and open this site?"_s,
                       mtConfirmation, mbYesNo) != mrYes) {
            Status(QString());
            return false;
        }
    }
    CloseSite();
    // A copy: the list follows the profiles, which can change while the server is waited for.
    const FTP_SITE_INFO site = m_sites[index];
    // Holds off other commands during Connect(), which lets events through so that Esc can reach
    // Stop().
    m_busy = true;
    m_errorShown = false;
    m_cancelled = false;
    m_opening = true;
    // Cleared on every way out of this method. While it is set, Stop() counts as cancelling the
    // opening.
    const auto opened = qScopeGuard([this] { m_opening = false; });
    m_ftp->SetServer(site.Server);
    m_ftp->SetUserName(site.Login);
    m_ftp->SetUserPassword(site.Password);
    m_ftp->SetPort(site.Port);
    m_ftp->SetTimeOut(site.TimeOut);
    // A loss still noted from the connection before must not close the new one.
    m_lostPending = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_connecting = true;
    Status(u"Connecting to Internet Site... (ESC to Cancel)"_s);
    const bool ok = m_ftp->Connect();
    m_connecting = false;
    QGuiApplication::restoreOverrideCursor();
    m_busy = false;
    if (!ok || !m_ftp->IsConnected()) {
        Status(u"Error Connecting to Internet Site"_s);
        return false;
    }
    // Set only once the connection stands, since Connected(), FolderNode and the loss handling
    // take m_open as the sign of an open site.
    m_open = index;
    m_sites[index].Open = true;
    UpdateSiteButtons();
    if (ReadSiteProfile(site.FileName).KeepAlive)
        m_keepAlive->start();
    // A site without a start folder stays where the server put the login. After a cancel the
    // message is left out.
    if (!site.Directory.isEmpty() && !m_ftp->ChangeDir(site.Directory) && !m_cancelled)
        MessageDlg(u"Couldn't change to initial directory"_s, mtError, mbOK);
    if (m_errorShown) {
        // A failure was reported while the site opened: it does not stay open.
        MessageDlg(u"The Internet Site has been disconnected. This connection will be closed."_s, mtInformation, mbOK);
        CloseSite();
        if (QTreeWidgetItem *root = tvInternet->topLevelItem(0); root && index < root->childCount())
            tvInternet->setCurrentItem(root->child(index));
        Status(QString());
        return false;
    }
    // The folder is asked of the client and not taken from the profile, because the profile's
    // folder may be empty or may not have been reached.
    const bool shown = ShowFolder(m_ftp->PWD());
    Status(QString());
    if (shown)
        PlayEventSound(u"KorvexFTPConnect"_s);
    return shown;
}

// Ends the connection and forgets what belongs to it: the path, the cached listings, the file list
// and the folder nodes. It may be called with no site open; the sound is played only when one was.
void TInternetFiles::CloseSite()
{
    const bool wasOpen = m_open >= 0;
    // Tells HandleFtpInfo and ReportFtpError that this disconnect is wanted.
    m_closing = true;
    if (m_ftp->IsConnected())
        m_ftp->Disconnect();
    m_closing = false;
    m_lostPending = false;
    m_keepAlive->stop();
    if (m_open >= 0 && m_open < m_sites.size())
        m_sites[m_open].Open = false;
    m_open = -1;
    m_path.clear();
    // The cache is keyed by remote path without the site, so listings kept here would turn up as
    // those of the next site.
    m_cache.clear();
    lvInternetFiles->clear();
    if (QTreeWidgetItem *root = tvInternet->topLevelItem(0))
        for (int i = 0; i < root->childCount(); ++i) {
            // A closed site shows that it can be opened: one "Dummy" child, never seen expanded.
            QTreeWidgetItem *site = root->child(i);
            if (!HasDummyChild(site)) {
                // Without the block, folding the node would reach NodeCollapsed, which takes it
                // for the user closing the site.
                const QSignalBlocker block(tvInternet);
                site->setExpanded(false);
                qDeleteAll(site->takeChildren());
                new QTreeWidgetItem(site, {kDummy});
            }
        }
    UpdateSiteButtons();
    if (wasOpen)
        PlayEventSound(u"KorvexFTPDisconnect"_s);
}

// Finds the node of a remote folder below the open site and makes the nodes that are not there
// yet, without asking the server. Returns nullptr when no site is open.
QTreeWidgetItem *TInternetFiles::FolderNode(const QString &path)
{
    QTreeWidgetItem *root = tvInternet->topLevelItem(0);
    if (!root || m_open < 0 || m_open >= root->childCount())
        return nullptr;
    QTreeWidgetItem *node = root->child(m_open);
    // The "Dummy" child goes as soon as real folders come in, and "/" takes its place as the
    // site's one child.
    if (HasDummyChild(node))
        qDeleteAll(node->takeChildren());
    if (node->childCount() == 0) {
        auto *slash = new QTreeWidgetItem(node, {u"/"_s});
        slash->setData(0, rolePath, u"/"_s);
        slash->setIcon(0, NodeIcon(this, npFolder));
    }
    node = node->child(0);
    QString at = u"/"_s;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        // The stored paths end in a slash: "/pub/docs" passes through "/pub/" and ends at
        // "/pub/docs/". Code that needs the plain form, such as RenameRemoteDir, cuts the slash
        // off.
        at += part + u'/';
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (EntryName(node->child(i)) == part)
                next = node->child(i);
        if (!next) {
            next = new QTreeWidgetItem(node, {kv::ShownLocalName(part)});
            next->setData(0, rolePath, at);
            next->setIcon(0, NodeIcon(this, npFolder));
            // A folder gets a new name by editing its label.
            next->setData(0, roleName, part);
            next->setFlags(next->flags() | Qt::ItemIsEditable);
        }
        node = next;
    }
    return node;
}

// Makes a folder the current one on the server, in the tree and in the list. The listing comes
// from the cache unless the folder is new or refresh is set. On failure the list and m_path stay
// as they were.
bool TInternetFiles::ShowFolder(const QString &path, bool refresh)
{
    if (!Connected() || m_busy)
        return false;
    m_busy = true;
    // Needed for a cached folder too: transfers, deletions and renames send bare names, which the
    // server takes relative to its current folder.
    bool ok = m_ftp->ChangeDir(path);
    bool fresh = false;
    // Each folder is listed once; Refresh lists it again.
    const QString key = ok ? RemotePathEntries(m_ftp->PWD()).constLast() : QString();
    if (ok && (refresh || !m_cache.contains(key))) {
        QList<TEntry> listed;
        Status(u"Retrieving File Listing..."_s);
        ok = ListCurrentFolder(listed);
        if (ok)
            Status(u"Displaying File Listing..."_s);
        // A failed listing is not kept, so the next visit asks the server again.
        if (ok)
            m_cache.insert(key, listed);
        fresh = ok;
    }
    const QList<TEntry> entries = m_cache.value(key);
    // From here on the cached copy is enough, and the server is not needed any more.
    m_busy = false;
    if (!ok) {
        Status(QString());
        return false;
    }
    if (!fresh)
        Status(u"Displaying Files..."_s);
    m_path = m_ftp->PWD();
    QTreeWidgetItem *node = FolderNode(m_path);
    if (node)
        node->setIcon(0, NodeIcon(this, npListedFolder));
    if (node && fresh) {
        // Folders that are gone from a fresh listing lose their nodes and what was cached below them.
        QStringList folders;
        for (const TEntry &e : entries)
            if (e.Folder)
                folders << e.Name;
        // Goes backwards because taking a child out moves the later ones down by one.
        for (int i = node->childCount() - 1; i >= 0; --i)
            if (!folders.contains(EntryName(node->child(i)))) {
                ForgetBelow(node->child(i)->data(0, rolePath).toString());
                delete node->takeChild(i);
            }
    }
    QStringList folders;
    for (const TEntry &e : entries)
        if (e.Folder && e.Name != u"."_s && e.Name != u".."_s)
            folders << e.Name;
    if (node && fresh)
        Status(u"Displaying Folders..."_s);
    for (qsizetype i = 0; node && i < folders.size(); ++i) {
        // The count starts at 0: for three folders the texts run from "0 of 2" to "2 of 2".
        if (fresh)
            Status(u"Displaying Folders... (%1 of %2)"_s.arg(i).arg(folders.size() - 1));
        FolderNode(RemoteJoin(m_path, folders[i]));
    }
    // This and the new m_path have to be set before setCurrentItem below. That call reaches
    // NodeSelected, which would otherwise call ShowFolder again for the same folder.
    m_listCleared = false;
    if (node) {
        for (QTreeWidgetItem *up = node; up; up = up->parent())
            up->setExpanded(true);
        tvInternet->setCurrentItem(node);
    }
    if (!fresh)
        Status(u"Sorting Files..."_s);
    FillList(entries);
    Status(QString());
    return true;
}

// Lists the server's current folder and turns its lines into entries; lines the client can not
// read are left out. It does not set m_busy itself, so the caller has to hold it.
bool TInternetFiles::ListCurrentFolder(QList<TEntry> &entries)
{
    entries.clear();
    if (!m_ftp->List())
        return false;
    const tFTPServerType type = m_ftp->ServerType();
    for (const QString &line : m_ftp->GetRawListing()) {
        TEntry e;
        int kind = 0;
        if (!m_ftp->ParseListingLine(type, line, kind, e.Group, e.Owner, e.Permissions, e.Date, e.Size, e.Name))
            continue;
        // Hostile names ("..", "a/b") never become entries.
        if (!IsSafeListingName(e.Name) || kind == ftpkNone)
            continue;
        // A link counts as a folder because it may lead to one. Code that must not follow it has
        // to look at IsLink as well, as RemoveTree does.
        e.Folder = kind == ftpkDirectory || kind == ftpkLink;
        e.IsLink = kind == ftpkLink;
        entries << e;
    }
    return true;
}

// A column outside the range counts as "Normal".
QString TInternetFiles::GetSortDirection(int column) const
{
    return column >= 0 && column < m_reverse.size() && m_reverse[column] ? u"Reverse"_s : u"Normal"_s;
}

// Any text other than "Normal" means reversed. The directions of the other columns are kept and
// used again when one of them is sorted.
void TInternetFiles::SetSortDirection(int column, const QString &direction)
{
    if (column < 0 || column >= m_reverse.size())
        return;
    m_reverse[column] = direction != u"Normal"_s;
    m_sortColumn = column;
    SortList();
}

// Sorts the details list; the icon view follows, as it shows the same model.
void TInternetFiles::SortList()
{
    const Qt::SortOrder order = m_reverse[m_sortColumn] ? Qt::DescendingOrder : Qt::AscendingOrder;
    lvInternetFiles->sortItems(m_sortColumn, order);
    lvInternetFiles->header()->setSortIndicator(m_sortColumn, order);
}

// Fills the list from entries that are already here, without asking the server. Each item keeps
// the raw name, the folder flag, the byte count and the time next to its shown texts, and the
// commands and the sorting work with these.
void TInternetFiles::FillList(const QList<TEntry> &entries)
{
    m_listCleared = false;
    lvInternetFiles->clear();
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // Decides between the fixed date format and the locale's one in FormatListingDate.
    const bool nt = m_ftp->ServerType() == stNT;
    for (const TEntry &e : entries) {
        const QString type = e.IsLink ? u"Symbolic Link"_s
                             : e.Folder ? u"File Folder"_s
                                        : QMimeDatabase().mimeTypeForFile(e.Name, QMimeDatabase::MatchExtension).comment();
        const QString size = e.Folder ? QString() : ListingSizeText(e.Size, locale);
        auto *item = new TFileItem(lvInternetFiles, {kv::ShownLocalName(e.Name), size, type,
                                                     FormatListingDate(e.Date, nt, now, locale), e.Permissions,
                                                     e.Owner, e.Group});
        item->setData(0, roleSite, e.Folder);
        item->setData(0, roleName, e.Name);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setIcon(0, e.Folder || e.IsLink
                             ? style()->standardIcon(e.Folder ? (e.IsLink ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon)
                                                              : QStyle::SP_FileLinkIcon)
                             : kv::ui::FileTypeIcon(e.Name));
        // A folder shows no size and sorts as one of none.
        item->setData(1, Qt::UserRole, e.Folder ? 0 : e.Size.toLongLong());
        // The parsed time is kept for sorting. As text, "02/01/2024" would come before
        // "03/05/2020".
        item->setData(3, Qt::UserRole, ListingDateToDateTime(e.Date, now));
    }
    SortList();
}

// Runs on each change of the current node, whether the user or this class made it. That is why a
// running command and a folder that is already shown are left alone here.
void TInternetFiles::NodeSelected(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The root or a site shows no files.
    if (!item->parent() || !item->parent()->parent()) {
        lvInternetFiles->clear();
        // The list is now empty although m_path still names a folder. The flag makes a return to
        // that same folder fill the list again.
        m_listCleared = true;
        return;
    }
    // A folder node of the open site shows its files as soon as it is selected.
    if (m_busy || !Connected() || item->data(0, rolePath).toString().isEmpty())
        return;
    const QString path = item->data(0, rolePath).toString();
    // Both paths are brought to one form by RemotePathEntries before they are compared, since the
    // nodes' paths end in a slash.
    if (m_listCleared || RemotePathEntries(path).constLast() != RemotePathEntries(m_path).constLast())
        ShowFolder(path);
}

// The depth in the tree decides: the root does nothing, a node right below it is a site to open,
// and anything deeper is a folder to show.
void TInternetFiles::NodeActivated(QTreeWidgetItem *item)
{
    if (!item)
        return;
    if (!item->parent())
        return;
    if (!item->parent()->parent()) {
        OpenSite(item->data(0, roleSite).toInt());
        return;
    }
    ShowFolder(item->data(0, rolePath).toString());
}

namespace {

// The progress window of one command: each file as it starts and after each block; Cancel stops the
// transfer at its next check and sets the browser's cancelled flag, which showing the window clears.
// While it is up, `running` is the command's transfers, so that Stop ends the command as Cancel does.
// Gone when the command ends.
class TransferProgress {
public:
    // Create it after the TFtpTransfers object it is given: locals are destroyed in reverse order,
    // so the window, whose Cancel handler refers to the transfers, goes first. sizeOf gives a
    // file's full size by name, or 0 where it is not known.
    TransferProgress(QWidget *owner, TFtpTransfers &transfers, bool &cancelled, TFtpTransfers *&running,
                     std::function<qint64(const QString &)> sizeOf)
        : m_window(new TfrmFTPProgress(owner)), m_running(running)
    {
        cancelled = false;
        // Put back by the destructor, so one command's progress inside another's leaves the outer
        // one reachable for Stop().
        m_previous = running;
        running = &transfers;
        m_window->OnCancel = [&transfers, &cancelled] {
            cancelled = true;
            transfers.Cancel();
        };
        transfers.OnProgress = [this, sizeOf](TFtpTransfers::TTransferDirection direction, const QString &name,
                                              qint64 bytes) {
            // A count of 0 marks the start of a file. It ends the file before it and restarts the
            // clock, so the elapsed time passed on belongs to the current file alone.
            if (bytes == 0) {
                if (m_started)
                    m_window->EndFile();
                m_started = true;
                m_clock.restart();
                m_window->StartFile(name, sizeOf(name), direction == TFtpTransfers::tdUpload);
            } else {
                m_window->UpdateProgress(bytes, m_clock.elapsed());
            }
        };
        m_window->show();
    }
    ~TransferProgress()
    {
        m_running = m_previous;
        delete m_window;
    }
    TransferProgress(const TransferProgress &) = delete;
    TransferProgress &operator=(const TransferProgress &) = delete;

private:
    TfrmFTPProgress *m_window;
    // Refers to the browser's own m_transfers, not to a copy, so that the destructor can set it
    // back.
    TFtpTransfers *&m_running;
    TFtpTransfers *m_previous = nullptr;
    QElapsedTimer m_clock;
    bool m_started = false;
};

} // namespace

// Downloads the current entry, a file or a whole folder, into localFolder. The result for a folder
// is that of ReceiveTree, which is false as soon as a part of it was skipped.
bool TInternetFiles::DownloadSelected(const QString &localFolder)
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || !Connected() || m_busy)
        return false;
    m_busy = true;
    TFtpTransfers transfers(*m_ftp);
    transfers.OnCaption = [this](const QString &text) { TransferCaption(text); };
    bool ok;
    const QString name = EntryName(item);
    // The listed size of a file; the files of a tree show without one.
    const qint64 size = item->data(0, roleSite).toBool() ? 0 : item->data(1, Qt::UserRole).toLongLong();
    TransferProgress progress(this, transfers, m_cancelled, m_transfers, [size](const QString &) { return size; });
    if (item->data(0, roleSite).toBool()) {
        ok = ReceiveTree(transfers, RemoteJoin(m_path, name), localFolder);
    } else {
        // The name becomes part of a local path here, so it is checked before JoinPath is reached.
        ok = TFtpTransfers::IsSafeRemoteName(name) && ReceiveRemoteFile(transfers, name, JoinPath(localFolder, name));
    }
    m_busy = false;
    return ok;
}

bool TInternetFiles::ReceiveRemoteFile(TFtpTransfers &transfers, const QString &name, const QString &target)
{
    Status(u"Downloading Remote File..."_s);
    // The mode stays set in the client, so it is chosen again for each file from its extension.
    m_ftp->SetTransferMode(RemoteAsciiExtension(name) ? ttAsciiTransfer : ttBinaryTransfer);
    const bool ok = transfers.ReceiveFile(target, name);
    if (ok) {
        Status(u"Successfully Downloaded Remote File"_s);
        PlayEventSound(u"KorvexDownloaded"_s);
    }
    Status(QString());
    return ok;
}

// Downloads one file of the shown folder to a place the user picks. Folders and names that are not
// in the list are refused.
bool TInternetFiles::DownloadFileAs(const QString &name)
{
    if (!Connected() || m_busy || !TFtpTransfers::IsSafeRemoteName(name))
        return false;
    // The search goes by the shown label, and two names that differ in their raw bytes could share
    // one. The stored name then picks the right entry.
    const auto found = lvInternetFiles->findItems(kv::ShownLocalName(name), Qt::MatchExactly);
    const auto entry = std::find_if(found.cbegin(), found.cend(), [&](const QTreeWidgetItem *i) { return EntryName(i) == name; });
    if (entry == found.cend() || (*entry)->data(0, roleSite).toBool())
        return false;
    const qint64 size = (*entry)->data(1, Qt::UserRole).toLongLong();
    const QString folder = KorvexOptions ? KorvexOptions->DocumentDirectory() : QString();
    // The dialog offers the name as it is shown: the file is written where the dialog says.
    const QString target = kv::AskSaveFileName(this, {QString(), folder, u"All Files (*.*)|*.*"_s,
                                                      kv::ShownLocalName(name), QString()});
    // Checked again because the connection may have dropped, or another command started, while the
    // dialog was open.
    if (target.isEmpty() || !Connected() || m_busy)
        return false;
    m_busy = true;
    TFtpTransfers transfers(*m_ftp);
    transfers.OnCaption = [this](const QString &text) { TransferCaption(text); };
    bool ok;
    {
        // The block makes the progress window go before m_busy is cleared.
        TransferProgress progress(this, transfers, m_cancelled, m_transfers, [size](const QString &) { return size; });
        ok = ReceiveRemoteFile(transfers, name, target);
    }
    m_busy = false;
    return ok;
}

// The local folder has to exist already. The sizes of the files in the tree are not known
// beforehand, so the progress window is given 0.
bool TInternetFiles::DownloadDirTree(const QString &remotePath, const QString &localFolder)
{
    if (!Connected() || m_busy || remotePath.isEmpty() || !QFileInfo(localFolder).isDir())
        return false;
    m_busy = true;
    TFtpTransfers transfers(*m_ftp);
    transfers.OnCaption = [this](const QString &text) { TransferCaption(text); };
    TransferProgress progress(this, transfers, m_cancelled, m_transfers, [](const QString &) { return qint64(0); });
    const bool ok = ReceiveTree(transfers, remotePath, localFolder);
    m_busy = false;
    return ok;
}

void TInternetFiles::TransferCaption(const QString &text)
{
    Log(text);
    if (TfrmFTPProgress *progress = FTPProgressForm())
        progress->setWindowTitle(text);
    Status(text);
}

int TInternetFiles::AskFolder(const QString &question)
{
    // A handler set from outside answers instead of the box, with the same TFtpTransfers answers.
    return OnAskFolder ? OnAskFolder(question) : AskYesNoCancelAll(this, question);
}

// Shared by the two commands that download a tree; the caller holds m_busy and has the progress
// window up. The sound follows any walk that was not cancelled, but the result is true only when
// nothing failed and nothing was skipped.
bool TInternetFiles::ReceiveTree(TFtpTransfers &transfers, const QString &remotePath, const QString &localFolder)
{
    transfers.OnAskFolder = [this](const QString &question) { return AskFolder(question); };
    // While this is set, ReportFtpError logs errors without a box, so a folder that can not be
    // read does not halt the walk with a question.
    m_treeTransfer = true;
    const int answer = transfers.DownloadDirTree(remotePath, localFolder);
    m_treeTransfer = false;
    Status(QString());
    if (answer != TFtpTransfers::faCancel)
        PlayEventSound(u"KorvexDownloaded"_s);
    TellSkipped(transfers.Skipped(), transfers.LeftOut());
    return answer != TFtpTransfers::faCancel && transfers.Failures().isEmpty() && transfers.Skipped().isEmpty();
}

// Logs each item on a line of its own and puts both groups into one box, with an empty line
// between them when both have items.
void TInternetFiles::TellSkipped(const QStringList &skipped, const QStringList &stopped)
{
    if (skipped.isEmpty() && stopped.isEmpty())
        return;
    QString text;
    if (!skipped.isEmpty()) {
        QStringList shown;
        for (const QString &name : skipped) {
            shown << QuotedListingName(name);
            Log(u"Not downloaded: "_s + shown.last());
        }
        text = u"Korvex did not download these items: their names are no plain file names (such as \"../x\" or "
               u"\"a/b\"), or a link or a file of that name is in the way in the local folder.\r\n\r\n"_s
               + shown.join(u"\r\n"_s);
    }
    if (!stopped.isEmpty()) {
        for (const QString &line : stopped)
            Log(u"Not downloaded: "_s + line);
        if (!text.isEmpty())
            text += u"\r\n\r\n"_s;
        text += u"Korvex stopped the download at these items, so that it ends:\r\n\r\n"_s + stopped.join(u"\r\n"_s);
    }
    MessageDlg(text, mtWarning, mbOK);
}

void TInternetFiles::TellLeftOut(const QStringList &leftOut)
{
    if (leftOut.isEmpty())
        return;
    for (const QString &text : leftOut)
        Log(u"Not uploaded: "_s + text);
    MessageDlg(u"Korvex did not upload these items: links that lead out of the folder or to nothing, items that are "
               u"no files (a pipe, a device) and items that changed while they were being read are never sent.\r\n\r\n"_s
                   + leftOut.join(u"\r\n"_s),
               mtWarning, mbOK);
}

// Sends one file or a whole folder into the server's current folder, which is the folder shown.
// Names that exist already are not asked about for a single file; UploadFileList does that.
bool TInternetFiles::Upload(const QString &localPath)
{
    if (!Connected() || m_busy)
        return false;
    m_busy = true;
    TFtpTransfers transfers(*m_ftp);
    transfers.OnCaption = [this](const QString &text) { TransferCaption(text); };
    const QFileInfo info(localPath);
    // The size of a single file; the files of a tree show without one.
    const qint64 size = info.isDir() ? 0 : info.size();
    TransferProgress progress(this, transfers, m_cancelled, m_transfers, [size](const QString &) { return size; });
    bool ok;
    if (info.isDir()) {
        transfers.OnAskFolder = [this](const QString &question) { return AskFolder(question); };
        m_treeTransfer = true;
        const int answer = transfers.UploadDirTree(localPath);
        m_treeTransfer = false;
        Status(QString());
        if (answer != TFtpTransfers::faCancel)
            PlayEventSound(u"KorvexUploaded"_s);
        TellLeftOut(transfers.LeftOut());
        ok = answer != TFtpTransfers::faCancel && transfers.Failures().isEmpty();
    } else {
        Status(u"Uploading Local File..."_s);
        m_ftp->SetTransferMode(RemoteAsciiExtension(localPath) ? ttAsciiTransfer : ttBinaryTransfer);
        ok = transfers.SendFile(localPath, info.fileName());
    }
    // Cleared before ShowFolder, which refuses to run while a command is busy.
    m_busy = false;
    // The folder shows what a tree walk made there, however it ended.
    if ((ok || info.isDir()) && Connected())
        ShowFolder(m_path, true);
    // Comes after ShowFolder, because that call ends by emptying the status line and would wipe
    // this text.
    if (!info.isDir()) {
        Status(ok ? u"File Successfully Uploaded"_s : QString());
        if (ok)
            PlayEventSound(u"KorvexUploaded"_s);
    }
    return ok;
}

// Sends several files into the folder shown and returns how many went up. Folders and names that
// can not be used are passed over in silence; UploadIntoFolder and the drop handler send folders
// through Upload instead.
int TInternetFiles::UploadFileList(const QStringList &paths)
{
    if (!Connected() || m_busy || paths.isEmpty())
        return 0;
    // The folder is listed anew instead of using the cache, so the question about replacing goes
    // by what the server holds now.
    QList<TEntry> listed;
    m_busy = true;
    const bool ok = ListCurrentFolder(listed);
    m_busy = false;
    if (!ok)
        return 0;
    QStringList remoteFiles, remoteDirs;
    for (const TEntry &e : std::as_const(listed))
        (e.Folder ? remoteDirs : remoteFiles) << e.Name;
    m_busy = true;
    TFtpTransfers transfers(*m_ftp);
    TransferProgress progress(this, transfers, m_cancelled, m_transfers, [](const QString &name) { return QFileInfo(name).size(); });
    int uploaded = 0;
    bool all = false;
    for (qsizetype i = paths.size() - 1; i >= 0 && !transfers.Cancelled(); --i) {
        const QFileInfo info(paths[i]);
        const QString name = info.fileName();
        if (!info.isFile() || !TFtpTransfers::IsSafeRemoteName(name))
            continue;
        // A file can not take the place of a folder, so this is refused even after "All". Links
        // count as folders here, as in ListCurrentFolder.
        if (remoteDirs.contains(name)) {
            MessageDlg(u"Cannot upload "_s + name + u" because a folder of this name already exists."_s, mtError, mbOK);
            continue;
        }
        if (!all && remoteFiles.contains(name)) {
            const QString question = u"This folder already contains a file called \""_s + name + u"\"\r\nDo you want to replace it?"_s;
            const int answer = OnAskReplace ? OnAskReplace(question) : AskYesNoCancelAll(this, question);
            if (answer == TFtpTransfers::faCancel)
                break;
            if (answer == TFtpTransfers::faNo)
                continue;
            // "All" sends this file and silences the question for the rest; a plain Yes holds for
            // this file alone.
            all = answer == TFtpTransfers::faAll;
        }
        m_ftp->SetTransferMode(RemoteAsciiExtension(name) ? ttAsciiTransfer : ttBinaryTransfer);
        if (transfers.SendFile(info.absoluteFilePath(), name))
            ++uploaded;
    }
    m_busy = false;
    if (uploaded > 0 && !transfers.Cancelled())
        PlayEventSound(u"KorvexUploaded"_s);
    // Listed again however the loop ended, since files sent before a cancel are on the server
    // already.
    if (Connected())
        ShowFolder(m_path, true);
    return uploaded;
}

namespace {
// The local paths a drag carries: our own panels' list, else the file URLs.
QStringList droppedLocalPaths(const QMimeData *data)
{
    // The program's own format, a list of UTF-8 paths with one on each line, wins over the URLs.
    // URLs that are not local files are passed over, so a dragged web link gives an empty list.
    QStringList paths;
    if (data->hasFormat(QString::fromLatin1(kLocalFilesFormat))) {
        paths = QString::fromUtf8(data->data(QString::fromLatin1(kLocalFilesFormat))).split(u'\n', Qt::SkipEmptyParts);
    } else {
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    }
    return paths;
}
} // namespace

// Shows the remote folder first, because uploads go into the server's current folder. Folders are
// then sent one at a time and the files together at the end. A folder counts as one: two folders
// and three files give at most 5.
int TInternetFiles::UploadIntoFolder(const QString &remoteFolder, const QStringList &paths)
{
    if (!Connected() || m_busy || paths.isEmpty() || !ShowFolder(remoteFolder))
        return 0;
    if (QTreeWidgetItem *node = FolderNode(m_path))
        tvInternet->setCurrentItem(node);
    QStringList files;
    int sent = 0;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir())
            sent += Upload(QDir::cleanPath(path)) ? 1 : 0;
        else
            files << path;
    }
    if (!files.isEmpty())
        sent += UploadFileList(files);
    return sent;
}

// Describes the selected entries for a drag, or returns nullptr when the current entry is not
// selected. The names are bare, without the folder. The caller takes over the object.
QMimeData *TInternetFiles::ListDragData() const
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || !item->isSelected())
        return nullptr;
    QStringList names;
    for (QTreeWidgetItem *selected : lvInternetFiles->selectedItems())
        names << EntryName(selected);
    auto *data = new QMimeData;
    // The names' own bytes (UTF-8 for every name that is UTF-8).
    data->setData(QString::fromLatin1(kRemoteFilesFormat), kv::EncodeLocalName(names.join(u'\n')));
    // The plain text speaks for the current entry alone, even when several are selected.
    data->setText(OnDragText ? OnDragText(EntryName(item)) : item->text(0));
    return data;
}

// A folder node gives its full remote path. The root and the sites have none and can not be
// dragged.
QMimeData *TInternetFiles::TreeDragData(QTreeWidgetItem *node) const
{
    const QString path = node ? node->data(0, rolePath).toString() : QString();
    if (path.isEmpty() || m_busy)
        return nullptr;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kRemoteFolderFormat), kv::EncodeLocalName(path));
    return data;
}

void TInternetFiles::StartListDrag()
{
    if (m_busy)
        return;
    QMimeData *data = ListDragData();
    if (!data)
        return;
    auto *drag = new QDrag(lvInternetFiles);
    // The drag takes over the data, and exec() returns when the drop or its cancelling is over.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

// Handles dragging and dropping for the tree and for both list views. Returning true keeps an
// event from the view; a press or release is noted and passed on, so selecting and opening entries
// work as usual.
bool TInternetFiles::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tvInternet->viewport()) {
        // A folder node dragged with the left button carries its remote path.
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_treePressed = mouse->button() == Qt::LeftButton;
            m_treePressAt = mouse->position().toPoint();
            if (QTreeWidgetItem *node = tvInternet->itemAt(m_treePressAt)) {
                THourGlass wait;
                // Sets the buttons for the pressed node at once, before the view has made it the
                // current one.
                SetSiteButtons(node);
            }
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) {
            m_treePressed = false;
        } else if (event->type() == QEvent::MouseMove) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (m_treePressed && (mouse->buttons() & Qt::LeftButton) &&
                (mouse->position().toPoint() - m_treePressAt).manhattanLength() >= QApplication::startDragDistance()) {
                // Cleared so that one press starts at most one drag. The node is looked up where
                // the button went down, not where the mouse is by now.
                m_treePressed = false;
                if (QMimeData *data = TreeDragData(tvInternet->itemAt(m_treePressAt))) {
                    auto *drag = new QDrag(tvInternet);
                    drag->setMimeData(data);
                    drag->exec(Qt::CopyAction);
                    return true;
                }
            }
        } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                   event->type() == QEvent::Drop) {
            // Local files and folders (the Local Files panel's, the WebSites panel's) dropped on a
            // remote folder go up into it; the site and root nodes take nothing.
            auto *drop = static_cast<QDropEvent *>(event);
            QTreeWidgetItem *node = tvInternet->itemAt(drop->position().toPoint());
            const QString remote = node ? node->data(0, rolePath).toString() : QString();
            const QStringList paths = droppedLocalPaths(drop->mimeData());
            // Refusals are answered here as well, with true, so the tree's own drop handling does
            // not take over. Drags that start in this tree or in the details list are refused.
            if (remote.isEmpty() || !Connected() || m_busy || drop->source() == tvInternet ||
                drop->source() == lvInternetFiles || paths.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (event->type() == QEvent::Drop) {
                // Queued because the upload handles events and must not run inside the drop. The
                // path is passed as text, since the node may be gone when the call runs.
                QTimer::singleShot(0, this, [this, remote, paths] { UploadIntoFolder(remote, paths); });
            }
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != lvInternetFiles->viewport() && watched != lvInternetIcons->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_pressed = mouse->button() == Qt::LeftButton;
        m_pressAt = mouse->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) {
        m_pressed = false;
    } else if (event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_pressed && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_pressed = false;
            QTreeWidgetItem *under = ListItemAt(m_pressAt);
            // Only a drag that starts on a selected entry is taken over. Other movements stay with
            // the view.
            if (under && under->isSelected()) {
                StartListDrag();
                return true;
            }
        }
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Enter and move events derive from QDropEvent, so one cast serves both.
        auto *drag = static_cast<QDropEvent *>(event);
        // Local files only, and only while connected; the list's own drags go elsewhere.
        if (Connected() && !m_busy && drag->source() != lvInternetFiles && !droppedLocalPaths(drag->mimeData()).isEmpty()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        drag->ignore();
        return true;
    } else if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!Connected() || m_busy || drop->source() == lvInternetFiles) {
            drop->ignore();
            return true;
        }
        QStringList files, folders;
        // Split because folders go through Upload one by one, while the files go together, so that
        // "All" holds for the whole set.
        for (const QString &path : droppedLocalPaths(drop->mimeData()))
            (QFileInfo(path).isDir() ? folders : files) << path;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // After the drop has ended: the transfers pump events.
        QTimer::singleShot(0, this, [this, files, folders] {
            for (const QString &folder : folders)
                Upload(folder);
            if (!files.isEmpty())
                UploadFileList(files);
        });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Downloads the current file into a temporary folder and opens it with OnOpenViewer, or with the
// system's program for it when no handler is set.
bool TInternetFiles::ViewSelected()
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || item->data(0, roleSite).toBool() || !Connected() || m_busy)
        return false;
    const QString name = EntryName(item);
    if (!TFtpTransfers::IsSafeRemoteName(name))
        return false;
    // A private copy of its own; the private temporary folder goes when the program closes (a
    // viewer may read the file well after it has started). The copy is named as the entry is shown,
    // a name that every program opens as it reads it.
    QTemporaryDir folder(GetTempFolder() + u"~kvvXXXXXX"_s);
    if (!folder.isValid())
        return false;
    folder.setAutoRemove(false);
    const QString local = JoinPath(folder.path(), kv::ShownLocalName(name));
    Status(u"Viewing Remote File..."_s);
    m_busy = true;
    m_ftp->SetTransferMode(RemoteAsciiExtension(name) ? ttAsciiTransfer : ttBinaryTransfer);
    TFtpTransfers transfers(*m_ftp);
    bool ok;
    {
        TransferProgress progress(this, transfers, m_cancelled, m_transfers, [item](const QString &) { return item->data(1, Qt::UserRole).toLongLong(); });
        ok = transfers.ReceiveFile(local, name);
    }
    m_busy = false;
    if (!ok) {
        // Automatic removal is switched off above, so the folder has to be removed by hand when
        // the download fails.
        QDir(folder.path()).removeRecursively();
        Status(QString());
        return false;
    }
    const bool shown = OnOpenViewer ? OnOpenViewer(local) : QDesktopServices::openUrl(QUrl::fromLocalFile(local));
    Status(QString());
    if (!shown) {
        QDir(folder.path()).removeRecursively();
        MessageDlg(u"Couldn't find the default viewer."_s, mtError, mbOK);
    }
    return shown;
}

// Works like ViewSelected but hands the copy to OnEditFile together with the file's remote path
// and its site. Without a handler the file is just downloaded, and the result is still true.
bool TInternetFiles::EditSelected()
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || item->data(0, roleSite).toBool() || !Connected() || m_busy)
        return false;
    const QString name = EntryName(item);
    if (!TFtpTransfers::IsSafeRemoteName(name))
        return false;
    // The private copy is named as the entry is shown (the editor opens it by that name); the
    // remote name keeps the server's bytes.
    QTemporaryDir folder(GetTempFolder() + u"~kvrXXXXXX"_s);
    if (!folder.isValid())
        return false;
    folder.setAutoRemove(false);
    const QString local = JoinPath(folder.path(), kv::ShownLocalName(name));
    m_busy = true;
    m_ftp->SetTransferMode(RemoteAsciiExtension(name) ? ttAsciiTransfer : ttBinaryTransfer);
    TFtpTransfers transfers(*m_ftp);
    bool ok;
    {
        TransferProgress progress(this, transfers, m_cancelled, m_transfers,
                                  [size = item->data(1, Qt::UserRole).toLongLong()](const QString &) { return size; });
        ok = transfers.ReceiveFile(local, name);
    }
    m_busy = false;
    if (!ok) {
        QDir(folder.path()).removeRecursively();
        return false;
    }
    if (OnEditFile)
        OnEditFile(local, RemoteJoin(m_path, name), m_sites[m_open]);
    return true;
}

// Takes exactly three octal digits: "755" is sent, while "0755" and "789" are refused. The folder
// is listed again afterwards so that the Permissions column shows what the server made of it.
bool TInternetFiles::ChangePermissions(const QString &mode)
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    static const QRegularExpression octal(u"^[0-7]{3}$"_s);
    if (!item || !Connected() || m_busy || !octal.match(mode).hasMatch() || !IsSafeListingName(EntryName(item)))
        return false;
    m_busy = true;
    const bool ok = m_ftp->Chmod(EntryName(item), mode);
    m_busy = false;
    if (ok)
        ShowFolder(m_path, true);
    return ok;
}

// The details are the texts of the list's columns, so nothing is asked of the server to show them.
void TInternetFiles::ShowProperties()
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || !Connected())
        return;
    TOwnedWindow<TfrmFTPProperties> dialog(this);
    dialog->FileName = item->text(0);
    dialog->Icon = item->icon(0);
    dialog->Size = item->text(1);
    dialog->FileType = item->text(2);
    dialog->Date = item->text(3);
    dialog->Permissions = item->text(4);
    dialog->Owner = item->text(5);
    dialog->Group = item->text(6);
    dialog->Location = kv::ShownLocalName(m_path);
    // NewMode() stays empty when the boxes were not changed, so a plain OK sends nothing.
    if (dialog->Execute() && !dialog->NewMode().isEmpty())
        ChangePermissions(dialog->NewMode());
}

// Drops the cached listing of the folder itself along with those below it, by comparing the start
// of their keys. Used after a folder was renamed, removed or found gone.
void TInternetFiles::ForgetBelow(const QString &path)
{
    const QString key = RemotePathEntries(path).constLast();
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = it.key().startsWith(key) ? m_cache.erase(it) : std::next(it);
}

// Returns the reason why a name can not be used, or an empty text. An empty name passes, so the
// callers test for that themselves.
QString RemoteNameError(const QString &name, const QString &kind)
{
    static const QString forbidden = u"\\/:*?\"<>|"_s;
    // Control characters are refused with the same message. A line break among them would end the
    // FTP command in the middle of the name.
    for (QChar c : name)
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return kind + u" names cannot contain any of the following characters :\n\\ / : * ? \" < > or |"_s;
    if (name == u"."_s || name == u".."_s)
        return kind + u" names cannot be \".\" or \"..\"."_s;
    return {};
}

// Stricter than RemoteNameError in that it refuses spaces too, but it lets control characters, "."
// and ".." through. Those are caught by CheckName when LabelEdited goes on to rename.
QString LabelNameError(const QString &name, const QString &kind)
{
    static const QString forbidden = u"\\/:*?\"<>| "_s;
    for (QChar c : name)
        if (forbidden.contains(c))
            return kind + u" names cannot contain any of the following characters :\r\n\\ / : * ? \" < > | or spaces"_s;
    return {};
}

bool TInternetFiles::CheckName(const QString &name, const QString &kind)
{
    const QString error = RemoteNameError(name, kind);
    if (error.isEmpty())
        return true;
    MessageDlg(error, mtWarning, mbOK);
    return false;
}

// Creates a folder in the folder shown. The bare name is enough, as the server's current folder is
// that one.
bool TInternetFiles::NewRemoteFolder(const QString &name)
{
    if (!Connected() || m_busy || name.isEmpty() || !CheckName(name, u"Folder"_s))
        return false;
    m_busy = true;
    Status(u"Creating Remote Directory..."_s);
    const bool ok = m_ftp->MakeDir(name);
    m_busy = false;
    if (ok) {
        ShowFolder(m_path, true);
        // Set after ShowFolder, which empties the status line at its end.
        Status(u"Remote Directory Created"_s);
    } else {
        Status(QString());
    }
    return ok;
}

// Creates a folder below any folder of the tree. It sends the full path, so the server need not be
// in the parent, and the list is refreshed only when the parent is the folder shown.
bool TInternetFiles::CreateRemoteDir(const QString &path, const QString &name)
{
    if (!Connected() || m_busy || path.isEmpty() || name.isEmpty() || !CheckName(name, u"Directory"_s))
        return false;
    m_busy = true;
    Status(u"Creating Remote Directory..."_s);
    const QString made = RemoteJoin(path, name);
    const bool ok = m_ftp->MakeDir(made);
    m_busy = false;
    if (!ok) {
        Status(QString());
        return false;
    }
    // The parent's kept listing no longer holds everything; the folder shown gets the new entry.
    const QString key = RemotePathEntries(path).constLast();
    m_cache.remove(key);
    // The new node appears in the tree at once, although its parent has not been listed again.
    FolderNode(made);
    if (RemotePathEntries(m_path).constLast() == key)
        ShowFolder(m_path, true);
    Status(u"Remote Directory Created"_s);
    return true;
}

// The old name comes from a listing and just has to be a plain name; the new one has to pass the
// stricter check that also shows a message.
bool TInternetFiles::RenameRemoteFile(const QString &oldName, const QString &newName)
{
    if (!Connected() || m_busy || newName.isEmpty() || newName == oldName || !IsSafeListingName(oldName) ||
        !CheckName(newName, u"File"_s))
        return false;
    m_busy = true;
    const bool ok = m_ftp->Rename(oldName, newName);
    m_busy = false;
    if (ok)
        ShowFolder(m_path, true);
    return ok;
}

// Renames a folder given by its full path; the new name is a bare one and the folder stays in its
// parent. "/pub/docs/" renamed to "new" sends "/pub/docs" and "/pub/new".
bool TInternetFiles::RenameRemoteDir(const QString &path, const QString &newName)
{
    QString from = path;
    while (from.size() > 1 && from.endsWith(u'/'))
        from.chop(1);
    if (!Connected() || m_busy || from == u"/"_s || newName.isEmpty() || !CheckName(newName, u"Directory"_s))
        return false;
    // For a folder right below the root, such as "/docs", this is empty, and "/" is put in its
    // place below.
    const QString parent = from.left(from.lastIndexOf(u'/'));
    const QString to = RemoteJoin(parent.isEmpty() ? u"/"_s : parent, newName);
    if (to == from)
        return false;
    m_busy = true;
    Status(u"Renaming Remote Directory"_s);
    const bool ok = m_ftp->Rename(from, to);
    m_busy = false;
    if (!ok)
        return false;
    ForgetBelow(from);
    // The folder shown may have been the renamed one or one below it: show it under its new name.
    QString shown = m_path;
    // With "/a/b" renamed to "/a/c", a shown "/a/b/x" becomes "/a/c/x". The slash in the test
    // keeps "/a/bc" out of it.
    if (shown == from || shown.startsWith(from + u'/'))
        shown = to + shown.mid(from.size());
    // The fresh listing of the parent removes the old node and makes the new one. It also changes
    // m_path, so the folder that was shown is opened again if it was another one.
    ShowFolder(parent.isEmpty() ? u"/"_s : parent, true);
    if (shown != m_path)
        ShowFolder(shown);
    return true;
}

// Deletes a file of the folder shown. ask is false when the caller has put the question already.
bool TInternetFiles::DeleteRemoteFile(const QString &name, bool ask)
{
    if (!Connected() || m_busy || !IsSafeListingName(name))
        return false;
    if (ask && MessageDlg(u"Are you sure you want to remove the file "_s + kv::ShownLocalName(name) + u'?', mtConfirmation,
                          mbYesNo) != mrYes)
        return false;
    m_busy = true;
    Status(u"Deleting Remote File..."_s);
    const bool ok = m_ftp->DeleteFile(name);
    m_busy = false;
    Status(QString());
    if (ok) {
        // The listing is dropped and the entry taken out of the view by hand, which saves a new
        // listing after each file. The next visit to the folder fetches one.
        m_cache.remove(RemotePathEntries(m_path).constLast());
        for (QTreeWidgetItem *item : lvInternetFiles->findItems(kv::ShownLocalName(name), Qt::MatchExactly))
            if (EntryName(item) == name)
                delete item;
    }
    return ok;
}

// Deletes the selected files and returns how many went; selected folders and links are left alone.
// Cancel stops the loop, and what was deleted before stays deleted.
int TInternetFiles::DeleteSelectedFiles()
{
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < lvInternetFiles->topLevelItemCount(); ++i)
        if (lvInternetFiles->topLevelItem(i)->isSelected() && !lvInternetFiles->topLevelItem(i)->data(0, roleSite).toBool())
            items << lvInternetFiles->topLevelItem(i);
    // The names are copied first because DeleteRemoteFile deletes the items as it goes.
    QStringList names;
    for (QTreeWidgetItem *item : items)
        names << EntryName(item);
    int deleted = 0;
    bool all = false;
    // From the last to the first.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        int answer = TFtpTransfers::faYes;
        if (!all) {
            const QString question = u"Are you sure you want to remove the file "_s + kv::ShownLocalName(names[i]) + u'?';
            answer = OnAskDelete ? OnAskDelete(question) : AskYesNoCancelAll(this, question);
        }
        if (answer == TFtpTransfers::faCancel)
            break;
        // "All" goes on to delete this file as well and then asks no more.
        if (answer == TFtpTransfers::faAll)
            all = true;
        if (answer == TFtpTransfers::faNo)
            continue;
        if (DeleteRemoteFile(names[i], false))
            ++deleted;
    }
    return deleted;
}

// Empties a folder and removes it: real folders first, each through a call of its own, then the
// files, then the folder itself. The first failure ends the whole removal and leaves the rest in
// place. A bare name is changed into from the current folder, so the server has to be in the
// parent then; without a name the full path is used.
bool TInternetFiles::RemoveTree(const QString &path, const QString &name, int depth)
{
    // A server whose folders never end (a link to itself) can not keep the removal going.
    if (depth > removeDepthLimit || !m_ftp->ChangeDir(name.isEmpty() ? path : name))
        return false;
    QList<TEntry> entries;
    if (!ListCurrentFolder(entries))
        return false;
    Status(u"Removing Directory: "_s + kv::ShownLocalName(path));
    bool ok = true;
    for (const TEntry &e : std::as_const(entries))
        if (ok && e.Folder && !e.IsLink) {
            ok = RemoveTree(RemoteJoin(path, e.Name), e.Name, depth + 1);
            // Back into this folder for the next one.
            ok = ok && m_ftp->ChangeDir(path);
        }
    // Links are deleted as files and not entered, so what they point to stays.
    for (const TEntry &e : std::as_const(entries))
        if (ok && (!e.Folder || e.IsLink)) {
            Status(u"Removing File: "_s + kv::ShownLocalName(e.Name));
            ok = m_ftp->DeleteFile(e.Name);
        }
    // The server has to leave the folder before it is removed, since a server may refuse to remove
    // its current one. For "/a" the text is empty and "/" is used.
    const QString parent = path.left(path.lastIndexOf(u'/'));
    if (ok)
        ok = m_ftp->ChangeDir(parent.isEmpty() ? u"/"_s : parent);
    return ok && m_ftp->RemoveDir(path);
}

// Removes a folder with everything below it after asking once. The root and relative paths are
// refused.
bool TInternetFiles::RemoveDirTree(const QString &path)
{
    QString target = path;
    while (target.size() > 1 && target.endsWith(u'/'))
        target.chop(1);
    if (!Connected() || m_busy || target == u"/"_s || !target.startsWith(u'/'))
        return false;
    // Each part of the path is checked, so that a ".." in it can not lead the removal to another
    // folder.
    for (const QString &part : target.split(u'/', Qt::SkipEmptyParts))
        if (!IsSafeListingName(part))
            return false;
    if (MessageDlg(u"Are you sure you want to remove this directory tree?"_s, mtConfirmation, mbYesNo) != mrYes)
        return false;
    m_busy = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Status(u"Removing Remote Directory..."_s);
    const bool ok = RemoveTree(target);
    QGuiApplication::restoreOverrideCursor();
    m_busy = false;
    // Whatever was removed is listed afresh; the folder shown moves up out of a removed tree.
    const QString parent = target.left(target.lastIndexOf(u'/'));
    // Done after a failure too, because part of the tree may be gone by then.
    ForgetBelow(target);
    QString shown = m_path;
    // With "/a/b" removed, a shown "/a/b/x" moves up to "/a", while "/a/bc" stays as it is.
    if (shown == target || shown.startsWith(target + u'/'))
        shown = parent.isEmpty() ? u"/"_s : parent;
    ShowFolder(parent.isEmpty() ? u"/"_s : parent, true);
    if (shown != m_path)
        ShowFolder(shown);
    Status(ok ? u"Remote Directory Removed"_s : QString());
    return ok;
}

// Downloads the selected files and folders into localFolder and returns how many came down. A
// folder counts as one, and only when nothing in it failed or was skipped. ask answers the
// question about replacing; without it a box does.
int TInternetFiles::DownloadSelectedFiles(const QString &localFolder, const std::function<int(const QString &)> &ask)
{
    if (!Connected() || m_busy)
        return 0;
    if (!QFileInfo(localFolder).isDir()) {
        // Nothing comes down into a folder that is not there: the user is told, not left guessing.
        MessageDlg(u"The folder \""_s + kv::ShownLocalName(localFolder) + u"\" does not exist: nothing was downloaded."_s,
                   mtError, mbOK);
        return 0;
    }
    const QList<QTreeWidgetItem *> selected = lvInternetFiles->selectedItems();
    if (selected.isEmpty())
        return 0;
    // Copies of the entries, because the list's items may be remade while the transfers handle
    // events.
    struct TItem {
        QString Name;
        bool Folder;
        qint64 Size;
    };
    QList<QTreeWidgetItem *> ordered = selected;
    // In the list's order, whatever order they were selected in.
    std::sort(ordered.begin(), ordered.end(), [this](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return lvInternetFiles->indexOfTopLevelItem(a) < lvInternetFiles->indexOfTopLevelItem(b);
    });
    QList<TItem> items;
    for (QTreeWidgetItem *item : std::as_const(ordered))
        items << TItem{EntryName(item), item->data(0, roleSite).toBool(), item->data(1, Qt::UserRole).toLongLong()};
    m_busy = true;
    TFtpTransfers transfers(*m_ftp);
    transfers.OnCaption = [this](const QString &text) { TransferCaption(text); };
    // Sizes by name for the progress window. A name that is not in the selection, such as that of
    // a file inside a folder, gives 0.
    QHash<QString, qint64> sizes;
    for (const TItem &i : std::as_const(items))
        sizes.insert(i.Name, i.Size);
    TransferProgress progress(this, transfers, m_cancelled, m_transfers, [sizes](const QString &name) { return sizes.value(name); });
    const QDir folder(localFolder);
    int count = 0;
    bool all = false;
    // Cancel at a question ends the walk as the progress window's Cancel does: no sound then.
    bool cancelled = false;
    // What the folders' walks left out, told once at the end.
    QStringList skipped, stopped;
    // Goes from the last entry to the first, and a cancel in the progress window ends it before
    // the next one.
    for (qsizetype i = items.size() - 1; i >= 0 && !transfers.Cancelled(); --i) {
        const TItem &item = items[i];
        // A name that is no plain name ("../x", "a/b") never becomes a local path.
        if (!TFtpTransfers::IsSafeRemoteName(item.Name))
            continue;
        const QString target = JoinPath(folder.path(), item.Name);
        if (item.Folder) {
            transfers.OnAskFolder = [this](const QString &question) { return AskFolder(question); };
            m_treeTransfer = true;
            const int answer = transfers.DownloadDirTree(RemoteJoin(m_path, item.Name), localFolder);
            m_treeTransfer = false;
            skipped += transfers.Skipped();
            stopped += transfers.LeftOut();
            if (answer == TFtpTransfers::faCancel) {
                cancelled = true;
                break;
            }
            if (transfers.Failures().isEmpty() && transfers.Skipped().isEmpty())
                ++count;
            continue;
        }
        // The entry of that name's own bytes, of any kind (Qt would look for another name).
        if (!all && EntryExists(target)) {
            const QString question = u"This folder already contains a file called \""_s + kv::ShownLocalName(item.Name) +
                                     u"\"\r\nDo you want to replace it?"_s;
            const int answer = ask ? ask(question) : AskYesNoCancelAll(this, question);
            if (answer == TFtpTransfers::faCancel) {
                cancelled = true;
                break;
            }
            if (answer == TFtpTransfers::faNo)
                continue;
            all = answer == TFtpTransfers::faAll;
        }
        m_ftp->SetTransferMode(RemoteAsciiExtension(item.Name) ? ttAsciiTransfer : ttBinaryTransfer);
        if (transfers.ReceiveFile(target, item.Name))
            ++count;
    }
    m_busy = false;
    Status(QString()); // the last folder's "Creating Local Directory: x" goes
    if (count > 0 && !cancelled && !transfers.Cancelled())
        PlayEventSound(u"KorvexDownloaded"_s);
    TellSkipped(skipped, stopped);
    return count;
}

// A site is a node whose parent is the root. The root, the folders and nullptr give -1.
int TInternetFiles::SiteOfNode(QTreeWidgetItem *node) const
{
    if (!node || !node->parent() || node->parent()->parent())
        return -1;
    return node->data(0, roleSite).toInt();
}

void TInternetFiles::UpdateSiteButtons()
{
    SetSiteButtons(tvInternet->currentItem());
}

// Takes the node as a parameter because a mouse press sets the buttons before that node becomes
// the current one. Connect is offered for a closed site, Disconnect for the open one.
void TInternetFiles::SetSiteButtons(QTreeWidgetItem *node)
{
    if (!btnConnect)
        return;
    const int site = SiteOfNode(node);
    const bool isSite = site >= 0;
    const bool open = isSite && site == m_open;
    btnConnect->setEnabled(isSite && !open);
    btnDisconnect->setEnabled(open);
    btnDeleteSite->setEnabled(isSite);
    btnSiteProperties->setEnabled(isSite);
}

// Folding the open site's node means closing the site. Other sites and folders fold freely, and
// m_expanding marks folding done by the code itself.
void TInternetFiles::NodeCollapsed(QTreeWidgetItem *item)
{
    if (!item || m_expanding)
        return;
    // The root never collapses; the open site asks first, and never while a transfer runs.
    if (!item->parent()) {
        QTimer::singleShot(0, this, [item] { item->setExpanded(true); });
        return;
    }
    const int site = SiteOfNode(item);
    if (site < 0 || site != m_open)
        return;
    // While a command runs the node unfolds again without a question, as the site can not be
    // closed then.
    if (m_busy || m_connecting ||
        (Connected() && MessageDlg(u"You are currently connected to this Internet Site. Are you sure you want to close it?"_s,
                                   mtConfirmation, mbYesNo) != mrYes)) {
        // Unfolds the node after the folding has ended. The index is kept instead of the node,
        // which may have been replaced by then.
        QTimer::singleShot(0, this, [this, site] {
            if (QTreeWidgetItem *root = tvInternet->topLevelItem(0); root && site < root->childCount())
                root->child(site)->setExpanded(true);
        });
        return;
    }
    CloseSite();
    SetSiteButtons(item);
}

// Unfolding a site that is not open starts the opening; for other nodes just the buttons are set.
void TInternetFiles::NodeExpanded(QTreeWidgetItem *item)
{
    if (!item || m_expanding || !item->parent())
        return;
    // A folder, or a site that is open already.
    const int site = SiteOfNode(item);
    if (site < 0 || !HasDummyChild(item)) {
        SetSiteButtons(item);
        return;
    }
    // Not open yet: the node stays folded until the site is open, and stays so when it can not be.
    // The site opens once the event that unfolded it is over (the opening waits for the server).
    {
        // Folding the node back reaches NodeCollapsed, which returns at once while this is set.
        const QScopedValueRollback guard(m_expanding, true);
        item->setExpanded(false);
    }
    SetSiteButtons(item);
    QTimer::singleShot(0, this, [this, site] { OpenSiteNode(site); });
}

// Opens the site behind a node that was unfolded. The checks are made here again because this runs
// later, from the event loop, when the tree may have changed.
void TInternetFiles::OpenSiteNode(int site)
{
    QTreeWidgetItem *root = tvInternet->topLevelItem(0);
    if (!root || site < 0 || site >= root->childCount() || !HasDummyChild(root->child(site)))
        return;
    // OpenSite also answers false when the site is connected but its folder could not be listed;
    // m_open tells that case apart.
    const bool opened = OpenSite(site) || m_open == site;
    if (!opened) {
        // Still the site's buttons: it can be connected to again.
        if (QTreeWidgetItem *top = tvInternet->topLevelItem(0); top && site < top->childCount())
            SetSiteButtons(top->child(site));
        return;
    }
    // Open (its files listed or not): "/" and the folders down to the start folder replace the
    // "Dummy" child.
    FolderNode(m_path.isEmpty() ? u"/"_s : m_path);
    {
        const QScopedValueRollback guard(m_expanding, true);
        // The root is fetched anew because the tree may have been built again since the start of
        // this method.
        if (QTreeWidgetItem *top = tvInternet->topLevelItem(0); top && site < top->childCount())
            top->child(site)->setExpanded(true);
    }
    SetSiteButtons(tvInternet->currentItem());
}

void TInternetFiles::AddNewConnection()
{
    TOwnedWindow<TfrmServerWizard> wizard(this);
    if (wizard->exec() == QDialog::Accepted)
        SyncSiteNodes();
}

// Works on a copy of the site's data. After OK, SyncSiteNodes reads the changed profiles and keeps
// the open site open.
void TInternetFiles::EditSiteProperties()
{
    const int site = SiteOfNode(tvInternet->currentItem());
    if (site < 0 || site >= m_sites.size())
        return;
    TOwnedWindow<TfrmFTPServer> properties(this);
    properties->SiteGiven = true;
    properties->Site = m_sites[site];
    properties->LoadSite();
    if (properties->exec() == QDialog::Accepted)
        SyncSiteNodes();
}

// Just opens the editor in the view that is on screen. The renaming itself follows in LabelEdited
// when the text changes.
void TInternetFiles::RenameSelected()
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || !Connected() || !(item->flags() & Qt::ItemIsEditable))
        return;
    if (m_listState == 3)
        lvInternetFiles->editItem(item, 0);
    else
        lvInternetIcons->edit(lvInternetFiles->indexFromItem(item, 0));
}

// Called for each change to column 0 of the tree or the list, so it first sorts out the changes
// that are no renaming.
void TInternetFiles::LabelEdited(QTreeWidgetItem *item, bool folderNode)
{
    const QString old = EntryName(item);
    const QString name = item->text(0);
    // An empty stored name belongs to a site, the root, "/" or an item still being made. A label
    // equal to the shown form of the old name was not edited, even if the raw name looks
    // different.
    if (old.isEmpty() || name == old || name == kv::ShownLocalName(old))
        return;
    // The label shows the old name until the server has renamed it (the listing then shows the new).
    {
        // Without the block, putting the old text back would send this signal again.
        const QSignalBlocker block(item->treeWidget());
        item->setText(0, kv::ShownLocalName(old));
    }
    if (const QString error = LabelNameError(name, folderNode ? u"Folder"_s : u"File"_s); !error.isEmpty()) {
        MessageDlg(error, mtWarning, mbOK);
        return;
    }
    const bool folder = folderNode || item->data(0, roleSite).toBool();
    // A tree node knows its full path; a list entry is looked for in the folder shown.
    const QString path = folderNode ? item->data(0, rolePath).toString() : RemoteJoin(m_path, old);
    // After the edit has ended: the rename lists the folder again, which remakes the items.
    QTimer::singleShot(0, this, [this, folder, path, old, name] {
        const bool ok = folder ? RenameRemoteDir(path, name) : RenameRemoteFile(old, name);
        if (!ok)
            MessageDlg(folder ? u"Couldn't rename folder"_s : u"Couldn't rename file"_s, mtError, mbOK);
    });
}

void TInternetFiles::ToggleAlignment()
{
    if (!m_inner)
        return;
    // The option is true for the stacked layout, which is Qt::Vertical here, as in the
    // constructor.
    m_inner->setOrientation(m_inner->orientation() == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal);
    // Kept for the next start.
    if (KorvexOptions)
        KorvexOptions->SetInternetHorizontalAlignment(m_inner->orientation() == Qt::Vertical);
}

// A single file or folder goes through the method that asks for it by itself. With several entries
// the folders among them stay, as DeleteSelectedFiles takes files only.
void TInternetFiles::DeleteSelection()
{
    const QList<QTreeWidgetItem *> items = lvInternetFiles->selectedItems();
    if (items.isEmpty() || !Connected() || m_busy)
        return;
    if (items.size() == 1 && !items[0]->data(0, roleSite).toBool())
        DeleteRemoteFile(EntryName(items[0]));
    else if (items.size() == 1)
        RemoveDirTree(RemoteJoin(m_path, EntryName(items[0])));
    else
        DeleteSelectedFiles();
}

void TInternetFiles::RemoveNode(QTreeWidgetItem *node)
{
    if (!node || m_busy)
        return;
    if (const int site = SiteOfNode(node); site >= 0) {
        RemoveSite(site);
        return;
    }
    // Below "/" only: the server's root is never removed.
    const QString path = node->data(0, rolePath).toString();
    if (!path.isEmpty() && path != u"/"_s && Connected())
        RemoveDirTree(path);
}

// Builds the menu for an entry or for the blank area of the list. The caller has to take it over,
// or it lives as long as this panel.
QMenu *TInternetFiles::CreateListMenu(bool overEntry)
{
    auto *menu = new QMenu(this);
    // The item offers the layout that is not in use, so its text is the opposite of the current
    // one.
    const bool horizontal = m_inner && m_inner->orientation() == Qt::Vertical;
    menu->addAction(horizontal ? u"&Vertical Alignment"_s : u"&Horizontal Alignment"_s, this, &TInternetFiles::ToggleAlignment);
    menu->addSeparator();
    if (overEntry) {
        menu->setObjectName(u"popInternetFiles"_s);
        const QList<QTreeWidgetItem *> selected = lvInternetFiles->selectedItems();
        QTreeWidgetItem *focused = lvInternetFiles->currentItem();
        const bool one = selected.size() == 1;
        // A link is recognized by the text that FillList writes into the Type column, so the two
        // texts have to stay the same.
        const bool focusedIsLink = focused && focused->text(2) == u"Symbolic Link"_s;
        menu->addAction(u"View"_s, this, &TInternetFiles::ViewSelected)->setEnabled(one && !focusedIsLink);
        menu->addAction(u"Edit"_s, this, &TInternetFiles::EditSelected)->setEnabled(one);
        menu->addAction(u"Download..."_s, this, [this] {
            QList<QTreeWidgetItem *> items = lvInternetFiles->selectedItems();
            std::sort(items.begin(), items.end(), [this](QTreeWidgetItem *a, QTreeWidgetItem *b) {
                return lvInternetFiles->indexOfTopLevelItem(a) < lvInternetFiles->indexOfTopLevelItem(b);
            });
            // Folders come down as trees into one folder asked for; files each under a name of their own.
            if (std::any_of(items.begin(), items.end(), [](QTreeWidgetItem *i) { return i->data(0, roleSite).toBool(); })) {
                const QString folder = kv::BrowseForFolder(this, u"Download to"_s);
                if (!folder.isEmpty())
                    DownloadSelectedFiles(folder, OnAskReplace);
                return;
            }
            // The names are collected first because DownloadFileAs shows dialogs and handles
            // events, and the items may be replaced meanwhile.
            QStringList names;
            for (QTreeWidgetItem *item : std::as_const(items))
                names << EntryName(item);
            for (const QString &name : std::as_const(names))
                DownloadFileAs(name);
        })->setEnabled(!focusedIsLink);
        menu->addSeparator();
        menu->addAction(u"Rename"_s, this, &TInternetFiles::RenameSelected)->setEnabled(one && !focusedIsLink);
        menu->addAction(u"Delete"_s, this, &TInternetFiles::DeleteSelection);
        menu->addSeparator();
        menu->addAction(u"Properties"_s, this, &TInternetFiles::ShowProperties);
    } else {
        menu->setObjectName(u"popBlankFiles"_s);
        menu->addAction(u"Upload..."_s, this, [this] {
            const QString file = AskUploadFile(this);
            if (!file.isEmpty())
                Upload(file);
        })->setEnabled(Connected());
        menu->addSeparator();
        QMenu *view = menu->addMenu(u"View"_s);
        const QStringList styles{u"&Large Icons"_s, u"&Small Icons"_s, u"Lis&t"_s, u"&Details"_s};
        // The position in the menu is the number that SetListState takes.
        for (int style = 0; style < 4; ++style) {
            QAction *action = view->addAction(styles[style], this, [this, style] { SetListState(style); });
            action->setCheckable(true);
            action->setChecked(style == m_listState);
        }
        menu->addSeparator();
        menu->addAction(u"New Folder"_s, this, [this] {
            const QString name = QInputDialog::getText(this, u"New Folder"_s, u"Enter the folder name:"_s).trimmed();
            if (!name.isEmpty())
                NewRemoteFolder(name);
        })->setEnabled(Connected());
        menu->addSeparator();
        menu->addAction(u"Refresh"_s, this, [this] {
            if (Connected())
                ShowFolder(m_path, true);
        })->setEnabled(Connected());
    }
    return menu;
}

// The menu depends on the node: a site can be connected and removed, a folder can get a subfolder
// or be deleted, and the root offers a new site. As with the list's menu, the caller takes it
// over.
QMenu *TInternetFiles::CreateTreeMenu(QTreeWidgetItem *node)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(u"popInternetTree"_s);
    const bool horizontal = m_inner && m_inner->orientation() == Qt::Vertical;
    menu->addAction(horizontal ? u"&Vertical Alignment"_s : u"&Horizontal Alignment"_s, this, &TInternetFiles::ToggleAlignment);
    menu->addSeparator();
    const int site = SiteOfNode(node);
    const QString path = node ? node->data(0, rolePath).toString() : QString();
    if (site >= 0) {
        const bool open = site == m_open;
        // Clicks the button below the views, so its question and checks apply here too. The button
        // acts on the current node, which the menu's caller has set to this one.
        menu->addAction(open ? u"Disconnect"_s : u"Connect"_s, this, [this, open] { (open ? btnDisconnect : btnConnect)->click(); });
        menu->addSeparator();
    } else if (!path.isEmpty()) {
        menu->addAction(u"Create Folder"_s, this, [this, path] {
            const QString name = QInputDialog::getText(this, u"Create Directory"_s, u"Enter the directory name:"_s).trimmed();
            if (!name.isEmpty())
                CreateRemoteDir(path, name);
        });
        menu->addAction(u"Delete Folder"_s, this, [this, path] { RemoveDirTree(path); })->setEnabled(path != u"/"_s);
        menu->addSeparator();
    }
    if (site >= 0 || !node || !node->parent()) {
        menu->addAction(u"Create Site"_s, this, &TInternetFiles::AddNewConnection);
        if (site >= 0)
            menu->addAction(u"Remove Site"_s, this, [this, site] { RemoveSite(site); })->setEnabled(site != m_open);
        menu->addSeparator();
    }
    if (site < 0)
        menu->addAction(u"Refresh"_s, this, [this, path] {
            // The root has no path, so refreshing it reads the site profiles again; a folder is
            // listed again by the server.
            if (path.isEmpty())
                SyncSiteNodes();
            else
                ShowFolder(path, true);
        });
    if (site >= 0)
        menu->addAction(u"Properties"_s, this, &TInternetFiles::EditSiteProperties);
    return menu;
}
