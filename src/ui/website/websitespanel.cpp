/*
 * Builds and runs a panel of tabs around one WebSite model: the folder tree with its documents and
 * history lists, the tasks, and the results of link checks. The pages are built first, then the
 * tree helper that works on their widgets, then the stored state is read, and last the panel is
 * put into its opened or closed state. User actions go to the model, to the tree helper or to
 * optional Host callbacks, and the model answers through its signals and through callbacks set in
 * its own Host. Checks, collections and copies can let events through while they run, so the busy
 * flag, the sniffer state and guarded pointers keep a second action, or the end of the panel, from
 * upsetting a run. The nodes of the checks tree point into a shared result object and have to go
 * before it does.
 */
#include "ui/website/websitespanel.h"

#include "core/korvexreg.h"
#include "core/options.h"
#include "core/previewfiles.h"
#include "platform/dialogs.h"
#include "ui/common/messagebox.h"
#include "ui/common/owndrops.h"
#include "ui/common/ownedwindow.h"
#include "ui/filepanels/copyprogress.h"
#include "ui/shell/shelllist.h"
#include "ui/website/websitepictures.h"
#include "ui/website/websitetree.h"
#include "editing/tagcommands.h"
#include "ui/net/ftpprogress.h"
#include "ui/net/internetfiles.h"
#include "ui/publish/websitedialogs.h"
#include "website/foldercopy.h"
#include "website/linkchecker.h"
#include "website/linkverify.h"
#include "website/resourcecollect.h"
#include "website/project.h"
#include "website/tasks.h"
#include "ui/common/buttonhint.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QUrl>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kv::website {

namespace {

// Column 0 of a task row carries the task's key under this role. Sorting and refilling change row
// positions, so SelectedTaskKey and SelectTask go by this key and never by row number.
constexpr int kTaskKeyRole = Qt::UserRole + 7;
// A finding of the checks tree: its entry in the check results, its image and its state.
constexpr int kCheckEntryRole = Qt::UserRole + 8;
// Holds a copy of the link's ImageIndex. UpdateCheckButtons reads it to decide whether a single
// link may be verified, so it has to be refreshed through showCheckEntry when the link changes.
constexpr int kCheckImageRole = Qt::UserRole + 4;
// The state shown on the node: 1 for not verified, 2 for verified, 3 with the critical icon, and
// 10 for the other phase of blinking. The 10 is set on the node alone and is not written to the
// link's Status.
constexpr int kCheckStateRole = Qt::UserRole + 9;
// Both the test and the message in ValidTreeLabel run over this string, so a character added here
// is refused and listed together.
const QString kInvalidChars = u"\\/:*?\"<>|"_s;
// The stored widths of the documents list's columns, in column order.
const QString kDocumentColumns[] = {u"Name"_s, u"Size"_s, u"Type"_s, u"Modified"_s};

// The numbers are also the order of the entries in the Change Status submenu, which passes its
// position on as the status. An unknown status gives an empty text and therefore an empty tooltip
// on the task row.
QString statusName(qint32 status)
{
    switch (status) {
    case 0: return u"Not Started"_s;
    case 1: return u"In Progress"_s;
    case 2: return u"Completed"_s;
    default: return QString();
    }
}

// Priority 1 and unknown numbers both read as Normal. Sorting turns this text back into a rank
// with priorityRank, so a caption changed here must be changed there too.
QString priorityName(qint32 priority)
{
    switch (priority) {
    case 0: return u"High"_s;
    case 2: return u"Low"_s;
    default: return u"Normal"_s;
    }
}

// Works from the text shown in the cell, since that is what a row item holds when it is compared.
// An unknown text gets 3 and so ranks after Low.
int priorityRank(const QString &text)
{
    if (text.compare(u"High"_s, Qt::CaseInsensitive) == 0)
        return 0;
    if (text.compare(u"Normal"_s, Qt::CaseInsensitive) == 0)
        return 1;
    if (text.compare(u"Low"_s, Qt::CaseInsensitive) == 0)
        return 2;
    return 3;
}

// Styles 1 and 2 share one picture, so on the button only the hint tells them apart. A number
// outside 0 to 3 gives a null icon; SetViewStyle and RestoreState test the range before they ask.
QIcon viewStyleIcon(int style)
{
    QStyle *s = QApplication::style();
    switch (style) {
    case 0: return s->standardIcon(QStyle::SP_FileDialogContentsView);
    case 1: return s->standardIcon(QStyle::SP_FileDialogListView);
    case 2: return s->standardIcon(QStyle::SP_FileDialogListView);
    case 3: return s->standardIcon(QStyle::SP_FileDialogDetailedView);
    default: return QIcon();
    }
}

// The task list's items compare by the column's kind: priorities by rank, dates as dates (a date
// that does not convert compares equal to any other), the rest as text.
class TTaskItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Called by the tree while it sorts. The column numbers tested here follow the header labels
    // set in buildTasksPage: 1 is Priority, 3 is Due Date and 4 is Begin Date.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        // An item that is in no tree has no sort column to ask for and is compared by its first
        // column.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QString a = text(column), b = other.text(column);
        // Compared as text, Low would come before Normal; by rank the order is High 0, Normal 1,
        // Low 2.
        if (column == 1)
            return priorityRank(a) < priorityRank(b);
        // The format has to be the one ShowTaskRows writes. As plain text 01/04/2024 would come
        // before 02/03/2024, although April follows March; converted to dates they compare the
        // right way round.
        if (column == 3 || column == 4) {
            const QDateTime da = QDateTime::fromString(a, u"dd/MM/yyyy hh:mm"_s);
            const QDateTime db = QDateTime::fromString(b, u"dd/MM/yyyy hh:mm"_s);
            if (!da.isValid() || !db.isValid())
                return false;
            return da < db;
        }
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }
};

} // namespace

// The index is the same number as the shell list's view style and the stored "List State". The
// text serves as the hint of the icon button and as the caption in the view style menu.
QString ViewStyleName(int style)
{
    switch (style) {
    case 0: return u"Large Icons"_s;
    case 1: return u"Small Icons"_s;
    case 2: return u"List"_s;
    case 3: return u"Details"_s;
    default: return QString();
    }
}

// Steps 0, 1, 2, 3 and back to 0. A number outside that range, such as a stored 9 or -1, also
// gives 0, so one click brings the list back to a known style.
int NextViewStyle(int style) { return style >= 0 && style < 3 ? style + 1 : 0; }

// Stops at the first forbidden character. The message is filled only on refusal and names the
// whole set rather than the character found; a caller that needs no text may pass null.
bool ValidTreeLabel(const QString &label, bool webSiteNode, QString *message)
{
    for (const QChar c : kInvalidChars) {
        if (label.contains(c)) {
            if (message) {
                QStringList chars;
                for (const QChar d : kInvalidChars)
                    chars << QString(d);
                *message = (webSiteNode ? u"WebSite Names cannot contain any of the following characters :"_s
                                        : u"Folder names cannot contain any of the following characters :"_s)
                           + u"\r\n"_s + chars.join(u' ');
            }
            return false;
        }
    }
    return true;
}

bool ShowsInDocumentsList(const QString &fileName)
{
    // The preview pages the program wrote (known by their mark) are the program's, not the
    // WebSite's; a file of the user's with such a name is listed like any other.
    return !kv::preview::IsOwnPreviewPage(fileName);
}

// The position of an entry is its meaning: RunTreeMenuItem switches on the same index, so entries
// are hidden and never left out, and a new one can't be put in the middle without renumbering
// there. Position 2 also depends on its caption.
QList<TMenuItemState> WebSiteTreeMenuItems(bool hasRecord, bool webSiteNode, bool expanded, bool documentsOpen)
{
    QList<TMenuItemState> items = {
        {true, u"Create New Folder"_s},
        {true, u"-"_s},
        {false, u"Open WebSite"_s},
        {false, u"Remove WebSite"_s},
        {false, u"Rename WebSite"_s},
        {false, u"Upload WebSite"_s},
        {false, u"Check WebSite For Errors"_s},
        {true, u"-"_s},
        {false, u"Open All Documents in WebSite"_s},
        {false, u"Add Documents to WebSite..."_s},
        {false, u"Add Current Document to WebSite"_s},
        {false, u"Add All Open Documents to WebSite"_s},
        {false, u"-"_s},
        {false, u"Properties"_s},
    };
    // A node without a record keeps the defaults, in which just Create New Folder and two
    // separators are visible.
    if (!hasRecord)
        return items;
    auto show = [&](std::initializer_list<int> indexes) {
        for (int i : indexes)
            items[i].Visible = true;
    };
    // Position 3, the removal, stays hidden for the WebSite's own node. Positions 0, 1 and 7 are
    // visible already from the table.
    if (webSiteNode) {
        items[4].Caption = u"Rename WebSite"_s;
        items[5].Caption = u"Upload WebSite"_s;
        items[6].Caption = u"Check WebSite Links"_s;
        items[2].Caption = u"Close WebSite"_s;
        show({12, 8, 9, 5, 6, 2, 4, 13});
    } else {
        // The caption does more than inform: RunTreeMenuItem compares it to tell opening from
        // closing, so the texts must match in both places.
        items[2].Caption = expanded ? u"Close Folder"_s : u"Open Folder"_s;
        items[3].Caption = u"Remove Folder"_s;
        items[4].Caption = u"Rename Folder"_s;
        items[5].Caption = u"Upload Folder"_s;
        items[6].Caption = u"Check Folder Links"_s;
        show({1, 7, 8, 9, 5, 6, 2, 3, 4});
    }
    items[8].Caption = u"Open All Documents in Folder"_s;
    items[9].Caption = u"Add Documents to Folder..."_s;
    // Without an open document the two entries that add open documents keep their default of
    // hidden.
    if (documentsOpen) {
        items[10] = {true, u"Add Current Document to Folder"_s};
        items[11] = {true, u"Add All Open Documents to Folder"_s};
    }
    return items;
}

// The order of the steps matters. The pages create the widgets, the tree helper is given those
// widgets, RestoreState uses the helper, and the opened or closed state is put on top of what was
// restored.
TWebSitesPanel::TWebSitesPanel(TKorvexProject *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(u"pageProjectsHost"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(u"pageProjects"_s);
    m_pages->setTabPosition(QTabWidget::South);
    layout->addWidget(m_pages);
    buildWebSitesPage();
    buildTasksPage();
    buildChecksPage();
    buildBrowsePage();
    m_pages->setCurrentIndex(0);

    // Takes the tree, the documents list and the history list by pointer, so it can't be made
    // before buildWebSitesPage has run. Handlers connected there that may fire earlier test
    // m_webSiteTree for null.
    m_webSiteTree = new TWebSiteTree(m_model, m_tree, m_files, m_history, this);
    m_webSiteTree->HistorySplitter = m_historySplitter;
    // These callbacks look up the model's Host at each call instead of copying its functions, so
    // one that is set or replaced later is still found. An unset one answers false or an empty
    // list.
    m_webSiteTree->Host.OpenDocumentFile = [this](const QString &file) {
        return m_model && m_model->Host.OpenDocumentFile && m_model->Host.OpenDocumentFile(file);
    };
    m_webSiteTree->Host.OpenDocumentFiles = [this] {
        return m_model && m_model->Host.OpenDocuments ? m_model->Host.OpenDocuments() : QStringList();
    };
    m_webSiteTree->Host.ActiveDocumentFile = [this] { return ActiveDocumentFile ? ActiveDocumentFile() : QString(); };
    // A document counts as untitled when the callback is set and returns an empty file name.
    m_webSiteTree->Host.ActiveDocumentUntitled = [this] { return ActiveDocumentFile && ActiveDocumentFile().isEmpty(); };
    if (m_model) {
        connect(m_model, &TKorvexProject::WebSiteOpened, this, &TWebSitesPanel::webSiteOpened);
        connect(m_model, &TKorvexProject::WebSiteClosed, this, &TWebSitesPanel::webSiteClosed);
        // The model stores these two functions and can call them independently of this panel,
        // hence the guarded pointer inside them. The destructor also clears both.
        QPointer<TWebSitesPanel> self(this);
        m_model->Host.ShowTaskRows = [self](const QList<TTaskDetails> &tasks) {
            if (self)
                self->ShowTaskRows(tasks);
        };
        // Changing the index from code does not emit the combo's activated signal, so the choice
        // is not sent back to the model as if the user had made it. An index outside the list is
        // ignored.
        m_model->Host.SelectTaskFilter = [self](int index) {
            if (self && index >= 0 && index < self->m_taskFilter->count())
                self->m_taskFilter->setCurrentIndex(index);
        };
    }
    RestoreState();
    // A WebSite opened before the panel existed has already sent its signal, so the matching
    // handler is called by hand. The closed case needs the call as well, because it hides the
    // other tabs and clears the checks page.
    if (m_model && m_model->IsOpen())
        webSiteOpened();
    else
        webSiteClosed();
}

TWebSitesPanel::~TWebSitesPanel()
{
    // The application's signals stop reaching this object as its own part goes: QWidget's destructor,
    // which runs after this one, frees the children, which moves the focus.
    disconnect(qApp, nullptr, this, nullptr);
    // A verification still running stops at its next link.
    StopChecking();
    // The functions in the model's Host belong to this panel and are taken back before it goes.
    if (m_model) {
        m_model->Host.ShowTaskRows = nullptr;
        m_model->Host.SelectTaskFilter = nullptr;
    }
}

// The object name is more than a label: Button finds the button by it, and the signal connections
// and the enabling code rely on that. Names therefore have to be unique within the panel.
QToolButton *TWebSitesPanel::addButton(QWidget *parent, const QString &name, const QString &hint, bool enabled)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    kv::ui::SetButtonHint(button, hint);
    button->setStatusTip(hint);
    button->setAutoRaise(true);
    button->setEnabled(enabled);
    return button;
}

TKorvexProject *TWebSitesPanel::Model() const { return m_model; }

// Searches the children by object name and gives null when there is none. The callers use the
// result without a test, so renaming a button in one of the tables means changing each use of the
// name as well.
QToolButton *TWebSitesPanel::Button(const QString &name) const { return findChild<QToolButton *>(name); }

// The lists and the strip come before the connect calls, because those look up the buttons and the
// list's views that must exist by then.
void TWebSitesPanel::buildWebSitesPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(u"tabWebsites"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildWebSiteLists(page, layout);
    buildWebSiteStrip(page, layout);
    m_pages->addTab(page, u"WebSites"_s);
    connectWebSiteButtons();
    connectWebSiteTree();
    connectDocumentsList();
    connectHistoryList();
}

// The history list above, the tree and the documents list below it.
void TWebSitesPanel::buildWebSiteLists(QWidget *page, QVBoxLayout *layout)
{
    // Two splitters are nested: the outer one holds the history above an inner one, and the inner
    // one holds the tree and the documents list. The position stored as "Split" is that of the
    // inner one.
    m_historySplitter = new QSplitter(Qt::Vertical, page);
    m_historySplitter->setChildrenCollapsible(true);
    m_history = new QTreeWidget(m_historySplitter);
    m_history->setObjectName(u"lvWebSiteHistory"_s);
    m_history->setFrameShape(QFrame::NoFrame);
    m_history->setSelectionMode(QAbstractItemView::SingleSelection);
    m_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Horizontal alignment means the tree lies above the documents, which Qt calls a vertical
    // splitter. DocumentsMenuState makes the same turn when it sets HorizontalSplit. Without
    // options the panes are stacked.
    const bool horizontal = KorvexOptions ? KorvexOptions->ProjectHorizontalAlignment() : true;
    m_treeSplitter = new QSplitter(horizontal ? Qt::Vertical : Qt::Horizontal, m_historySplitter);
    m_treeSplitter->setObjectName(u"splitWebSiteFiles"_s);
    // The filter waits for the splitter to be shown or resized, the moment at which a restored
    // position can be applied.
    m_treeSplitter->installEventFilter(this);
    m_tree = new QTreeWidget(m_treeSplitter);
    m_tree->setObjectName(u"tvProjects"_s);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_tree->setSortingEnabled(false);
    m_files = new TPTShellList(m_treeSplitter);
    m_files->setObjectName(u"lvWSFiles"_s);
    m_files->SetMultiSelect(true);
    m_files->SetViewStyle(TPTShellList::vsIcon);
    // While no WebSite is open each path is refused, so a list that still has a folder shows no
    // files of it.
    m_files->Model()->AcceptFile = [this](const QString &path) {
        return m_model && m_model->IsOpen() && QFileInfo::exists(path) && ShowsInDocumentsList(path);
    };
    m_files->Model()->StateIcon = [this](const QString &path) {
        return m_model && m_model->IsOpen() ? DocumentStatePicture(m_model->GetDocumentStateIcon(path)) : QIcon();
    };
    // A double-clicked document opens as a WebSite document (checked out to this user); a web
    // image goes into the open document.
    m_files->OnDblClickOpen = [this](const QString &path) {
        // A folder is answered with false and is not opened here. Without a model, or while it is
        // busy, the answer is true and nothing happens; a document is answered with true after it
        // has been handled.
        if (!m_model || m_model->Busy() || QFileInfo(path).isDir())
            return !m_model || m_model->Busy();
        DocumentsDoubleClick(path);
        return true;
    };
    // Entries dragged out: their paths for the file panels; the path, or a tag while a document is
    // open, as the text a document takes.
    m_files->Model()->OnDragData = [this](const QStringList &paths, QMimeData *data) {
        if (paths.isEmpty())
            return;
        // The paths are joined with line feeds in UTF-8, the form droppedPaths splits again. A
        // change of the separator has to be made on both sides.
        data->setData(QString::fromLatin1(kLocalFilesFormat), paths.join(u'\n').toUtf8());
        data->setData(QString::fromLatin1(kv::ui::kWebSiteFilesDragFormat), paths.join(u'\n').toUtf8());
        // With a document open the file addresses are taken out, so that the tag is what the
        // document receives and not a list of files. The text covers the first path, while the two
        // path formats above carry the whole selection.
        if (Host.DocumentOpen && Host.DocumentOpen()) {
            data->removeFormat(u"text/uri-list"_s);
            data->setText(DocumentsDragText(paths.constFirst()));
        } else {
            data->setText(paths.constFirst());
        }
    };
    // The states shown follow the other users' check-outs at idle time.
    auto *states = new QTimer(this);
    states->setInterval(250);
    connect(states, &QTimer::timeout, this, [this] {
        // The flag is reset before the repaint is requested. The list is not filled again, so its
        // selection and scroll position stay as they are.
        if (m_model && m_model->DocumentStatesStale()) {
            m_model->DocumentStatesShown();
            if (QAbstractItemView *view = m_files->CurrentView())
                view->viewport()->update();
        }
    });
    states->start();
    // Index 1 is the inner splitter: extra height goes to the tree and documents, and the history
    // keeps its own.
    m_historySplitter->setStretchFactor(1, 1);
    layout->addWidget(m_historySplitter, 1);

}

// The tool strip: two rows of buttons, the filter combo beside the view-style buttons.
void TWebSitesPanel::buildWebSiteStrip(QWidget *page, QVBoxLayout *layout)
{
    auto *strip = new QWidget(page);
    auto *rows = new QVBoxLayout(strip);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(1);
    auto *row1 = new QHBoxLayout;
    row1->setSpacing(0);
    auto *row2 = new QHBoxLayout;
    row2->setSpacing(0);
    rows->addLayout(row1);
    rows->addLayout(row2);
    layout->addWidget(strip);

    QStyle *s = style();
    // Enabled is the state before a WebSite opens; webSiteOpened and webSiteClosed switch buttons
    // by name afterwards. The backup button is not among those they switch, so BackupWebSite tests
    // for itself whether a WebSite is open.
    struct TButtonRow {
        const char *Name;
        const char *Hint;
        bool Enabled;
        QStyle::StandardPixmap Icon;
    };
    const TButtonRow buttons[] = {
        {"spdWizard", "Create a new WebSite", true, QStyle::SP_FileDialogNewFolder},
        {"btnWebOpen", "Open a WebSite", true, QStyle::SP_DialogOpenButton},
        {"spdWebSiteClose", "Close WebSite", false, QStyle::SP_DialogCloseButton},
        {"spdWebSiteProp", "WebSite Properties", false, QStyle::SP_FileDialogInfoView},
        {"spdWebSiteUpload", "Upload your WebSite", false, QStyle::SP_ArrowUp},
        {"spdWebSiteAddTask", "Add a New Task", false, QStyle::SP_FileIcon},
        {"spdWebSiteErrorCheck", "Check for Errors", false, QStyle::SP_MessageBoxWarning},
        {"spdWebSiteReplace", "Find and Replace", false, QStyle::SP_BrowserReload},
        {"spdWebSiteBackup", "Backup your WebSite", true, QStyle::SP_DriveHDIcon},
    };
    for (const TButtonRow &b : buttons) {
        QToolButton *button = addButton(strip, QString::fromLatin1(b.Name), QString::fromLatin1(b.Hint), b.Enabled);
        button->setIcon(s->standardIcon(b.Icon));
        row1->addWidget(button);
    }
    row1->addStretch(1);

    m_filter = new QComboBox(strip);
    m_filter->setObjectName(u"cmbProjectFilter"_s);
    // 147 pixels wide; its row stays narrower than the row of buttons above it, so the strip
    // needs no more room for it.
    m_filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_filter->setMinimumContentsLength(6);
    m_filter->setFixedWidth(147);
    // The user's file filters from the start: the documents list takes the masks of the filter with
    // the chosen index, so the combo lists those even while no stored state replaces its items. The
    // built-in list only when there are none.
    QStringList filterCaptions;
    std::unique_ptr<TKorvexOptions> ownOptions;
    CurrentOptions(ownOptions).GetFilterCaptions(filterCaptions);
    if (filterCaptions.isEmpty())
        filterCaptions = {u"HTML Files (*.htm, *.html)"_s, u"Graphics(*.gif, *.jpg)"_s,
                          u"All Graphics Files (*.jpg,*.gif,*.png,*.tif,*.tga,*.bmp,*.pcx;*.pcd)"_s,
                          u"ASP Files (*.asp)"_s, u"All Files (*.*)"_s};
    m_filter->addItems(filterCaptions);
    // Nothing chosen until a stored state or the user picks one: the documents list shows every file.
    m_filter->setCurrentIndex(-1);
    row2->addWidget(m_filter);
    QToolButton *icon = addButton(strip, u"spdWebSiteIcon"_s, ViewStyleName(0), true);
    icon->setIcon(viewStyleIcon(0));
    row2->addWidget(icon);
    QToolButton *drop = addButton(strip, u"spdWebSiteIconDrop"_s, QString(), true);
    // No hint of its own; it drops down the list of view styles.
    drop->setAccessibleName(u"View Styles"_s);
    drop->setArrowType(Qt::DownArrow);
    drop->setFixedWidth(12);
    row2->addWidget(drop);
    // The toggled signal of this button shows or hides the history list, so code that sets the
    // button without wanting that must block its signals, as RestoreState does.
    QToolButton *history = addButton(strip, u"spdWebSiteHistory"_s, u"Display the WebSite History list"_s, true);
    history->setCheckable(true);
    history->setIcon(s->standardIcon(QStyle::SP_FileDialogBack));
    row2->addWidget(history);
    row2->addStretch(1);

}

// Most handlers do nothing while their Host callback is unset. Closing falls back to the model and
// checking falls back to this panel's own check, so these two work without a host.
void TWebSitesPanel::connectWebSiteButtons()
{
    connect(Button(u"spdWizard"_s), &QToolButton::clicked, this, [this] {
        if (Host.RunWizard)
            Host.RunWizard();
    });
    connect(Button(u"btnWebOpen"_s), &QToolButton::clicked, this, [this] {
        if (Host.OpenWebSite)
            Host.OpenWebSite();
    });
    connect(Button(u"spdWebSiteClose"_s), &QToolButton::clicked, this, [this] {
        if (Host.CloseWebSite)
            Host.CloseWebSite();
        else if (m_model)
            m_model->CloseWebSite(true);
    });
    connect(Button(u"spdWebSiteProp"_s), &QToolButton::clicked, this, [this] {
        if (Host.ShowProperties)
            Host.ShowProperties();
    });
    connect(Button(u"spdWebSiteUpload"_s), &QToolButton::clicked, this, &TWebSitesPanel::UploadWebSite);
    connect(Button(u"spdWebSiteAddTask"_s), &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->NewTask(QString(), QString());
    });
    connect(Button(u"spdWebSiteErrorCheck"_s), &QToolButton::clicked, this, [this] {
        if (Host.CheckWebSite)
            Host.CheckWebSite();
        else
            CheckWebSite();
    });
    // The folder is that of the current tree node, or the Documents folder when no node with a
    // record is current. replaceSelection may still put the selected files in its place.
    connect(Button(u"spdWebSiteReplace"_s), &QToolButton::clicked, this, [this] {
        if (m_model && m_model->IsOpen() && Host.ReplaceInWebSite) {
            QTreeWidgetItem *node = m_tree->currentItem();
            replaceSelection(node && NodeData(node) ? m_webSiteTree->GetNodePath(node) : m_model->HTMLDirectory());
        }
    });
    connect(Button(u"spdWebSiteBackup"_s), &QToolButton::clicked, this, &TWebSitesPanel::BackupWebSite);
    connect(Button(u"spdWebSiteIcon"_s), &QToolButton::clicked, this, &TWebSitesPanel::CycleViewStyle);
    connect(Button(u"spdWebSiteIconDrop"_s), &QToolButton::clicked, this, &TWebSitesPanel::showViewStyleMenu);
    connect(Button(u"spdWebSiteHistory"_s), &QToolButton::toggled, this, &TWebSitesPanel::ShowHistory);
    // The activated signal comes from the user's choice alone. Filling the combo or setting its
    // index in RestoreState and FileFiltersChanged therefore does not run ChooseFilter through
    // this connection.
    connect(m_filter, &QComboBox::activated, this, &TWebSitesPanel::ChooseFilter);
}

// The tree: a chosen folder fills the documents list, edited labels rename, drops copy into the
// folder dropped on. (A WebSite open before the panel is built is shown while the tree helper is
// being made.)
void TWebSitesPanel::connectWebSiteTree()
{
    // Filling the tree also moves the current item. Such changes are passed over while the model
    // is busy, and webSiteOpened shows the files of the node that ended up current.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) {
        if (!node || !m_webSiteTree || !m_model || m_model->Busy() || !NodeData(node))
            return;
        m_webSiteTree->ShowFolderInList(node);
    });
    // This signal comes for changes made by code too, such as a label being put back. m_renaming
    // stops RenameNode from being entered again by its own setText calls.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *node, int) {
        if (m_renaming || !node || !NodeData(node))
            return;
        RenameNode(node, node->text(0));
    });
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (QTreeWidgetItem *node = m_tree->itemAt(at); node && m_model && !m_model->Busy())
            ShowTreeMenu(node, m_tree->viewport()->mapToGlobal(at));
    });
    // Files dropped here are copied into the WebSite, never opened as documents by the window.
    m_tree->setProperty(kv::ui::kOwnDropsProperty, true);
    m_tree->viewport()->setAcceptDrops(true);
    // Mouse and drop events of a scrolling view arrive at its viewport and not at the view, so the
    // filter has to sit there.
    m_tree->viewport()->installEventFilter(this);
}

// The documents list: this panel's menu, drops on each of its views, and the control worked last.
void TWebSitesPanel::connectDocumentsList()
{
    m_files->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_files, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { ShowDocumentsMenu(m_files->mapToGlobal(at)); });
    // The list's views show this panel's menu in place of the shell list's own.
    for (QAbstractItemView *view : m_files->findChildren<QAbstractItemView *>()) {
        // Without this the shell list's own handler would answer the same right-click as well, and
        // two menus would follow one another.
        disconnect(view, &QWidget::customContextMenuRequested, m_files, nullptr);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &at) { ShowDocumentsMenu(view->viewport()->mapToGlobal(at)); });
    }
    m_files->setProperty(kv::ui::kOwnDropsProperty, true);
    m_files->setAcceptDrops(true);
    m_files->installEventFilter(this);
    // Each of the list's views (one per view style) takes drops.
    for (QAbstractItemView *view : m_files->findChildren<QAbstractItemView *>()) {
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
    }
    // The control worked last decides what the WebSite-wide replace works on.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus that moves to anything else, such as a combo or another window, leaves
        // CurrentControl as it was. That is how the choice survives until the replace button is
        // used. A null widget means the application has lost the focus.
        if (!m_model || !now)
            return;
        if (now == m_tree || m_tree->isAncestorOf(now))
            m_model->CurrentControl = ccDirTree;
        else if (now == m_files || m_files->isAncestorOf(now))
            m_model->CurrentControl = ccFileList;
    });
}

// The history's operations act through the tree helper. The documents list is filled again only if
// a WebSite was really opened.
void TWebSitesPanel::connectHistoryList()
{
    connect(m_history, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (m_webSiteTree->OpenHistoryWebSite(item))
            m_files->FillList();
    });
    m_history->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_history, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QTreeWidgetItem *item = m_history->itemAt(at);
        if (!item)
            return;
        // The remove and move calls below are given no item, so the one under the pointer is made
        // current first; a right-click alone need not have done that.
        m_history->setCurrentItem(item);
        TOwnedWindow<QMenu> menu(this);
        menu->setObjectName(u"popWSHistory"_s);
        QAction *remove = menu->addAction(u"Remove WebSite From History"_s);
        remove->setObjectName(u"RemoveWebSiteFile1"_s);
        QAction *move = menu->addAction(u"Move WebSite File"_s);
        move->setObjectName(u"popHistoryMove"_s);
        QAction *chosen = menu->exec(m_history->viewport()->mapToGlobal(at));
        if (chosen == remove)
            m_webSiteTree->RemoveHistoryWebSite();
        else if (chosen == move) {
            m_webSiteTree->MoveHistoryWebSite();
            if (Host.HistoryMoved)
                Host.HistoryMoved();
        }
    });
}

// The model owns the tasks and this page is a view of them: each handler passes the key of the
// selected row to the model, and the rows come back through ShowTaskRows.
void TWebSitesPanel::buildTasksPage()
{
    m_tasksPage = new QWidget(m_pages);
    m_tasksPage->setObjectName(u"tabTasks"_s);
    auto *layout = new QVBoxLayout(m_tasksPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tasks = new QTreeWidget(m_tasksPage);
    m_tasks->setObjectName(u"lvTasks"_s);
    m_tasks->setFrameShape(QFrame::NoFrame);
    m_tasks->setRootIsDecorated(false);
    m_tasks->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The column order is relied on by number in TTaskItem, ShowTaskRows and SortTasks, so a
    // column can't be moved here alone.
    m_tasks->setHeaderLabels({u"Subject"_s, u"Priority"_s, u"Assigned To"_s, u"Due Date"_s, u"Begin Date"_s,
                              u"Description"_s, u"Category"_s});
    // The picture in the first column joins the status with the icon of the task's file, which is
    // why it is wider than one icon.
    m_tasks->setIconSize(QSize(kTaskRowPictureWidth, 16));
    const int widths[] = {48, 46, 48, 57, 64, 100, 57};
    for (int i = 0; i < 7; ++i)
        m_tasks->setColumnWidth(i, widths[i]);
    // The headers are clickable, but the tree's automatic sorting is not turned on. The click goes
    // to SortTasks, which takes the direction from the order the model keeps.
    m_tasks->header()->setSectionsClickable(true);
    layout->addWidget(m_tasks, 1);

    auto *strip = new QWidget(m_tasksPage);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    QStyle *s = style();
    struct TButtonRow {
        const char *Name;
        const char *Hint;
        QStyle::StandardPixmap Icon;
    };
    const TButtonRow buttons[] = {
        {"spdTaskNew", "Add a New Task", QStyle::SP_FileIcon},
        {"spdTaskEdit", "Edit the Task's associated file", QStyle::SP_DialogOpenButton},
        {"spdTaskDelete", "Delete the current Task", QStyle::SP_TrashIcon},
        {"spdTaskProperty", "Task Properties", QStyle::SP_FileDialogInfoView},
    };
    // The buttons start disabled. Opening a WebSite enables the one for a new task, and the other
    // three follow the selection through updateTaskButtons.
    for (const TButtonRow &b : buttons) {
        QToolButton *button = addButton(strip, QString::fromLatin1(b.Name), QString::fromLatin1(b.Hint), false);
        button->setIcon(s->standardIcon(b.Icon));
        row->addWidget(button);
    }
    m_taskFilter = new QComboBox(strip);
    m_taskFilter->setObjectName(u"cmbTaskFilter"_s);
    m_taskFilter->setMinimumWidth(145);
    // The position in this list is the filter number given to the model, and SelectTaskFilter
    // sends the same number back.
    m_taskFilter->addItems({u"Show All"_s, u"Active Tasks"_s, u"Due This Week"_s, u"Overdue Tasks"_s,
                            u"Future Tasks"_s, u"Completed Tasks"_s});
    row->addWidget(m_taskFilter);
    row->addStretch(1);
    layout->addWidget(strip);
    m_pages->addTab(m_tasksPage, u"Tasks"_s);

    // The key is asked for at the click and not when the function is made. The context menu runs
    // the same function through m_editTaskFile.
    auto editTaskFile = [this] {
        if (m_model && !SelectedTaskKey().isEmpty())
            m_model->EditTaskFile(SelectedTaskKey());
    };
    connect(Button(u"spdTaskNew"_s), &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->NewTask(QString(), QString());
    });
    connect(Button(u"spdTaskEdit"_s), &QToolButton::clicked, this, editTaskFile);
    connect(Button(u"spdTaskDelete"_s), &QToolButton::clicked, this, [this] {
        if (m_model && !SelectedTaskKey().isEmpty())
            m_model->DeleteTask(SelectedTaskKey());
    });
    connect(Button(u"spdTaskProperty"_s), &QToolButton::clicked, this, [this] {
        if (m_model && !SelectedTaskKey().isEmpty())
            m_model->ShowTaskProperties(SelectedTaskKey());
    });
    connect(m_taskFilter, &QComboBox::activated, this, [this](int index) {
        if (m_model)
            m_model->SetTaskFilterIndex(index);
    });
    connect(m_tasks, &QTreeWidget::itemSelectionChanged, this, &TWebSitesPanel::updateTaskButtons);
    connect(m_tasks, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (m_model && !SelectedTaskKey().isEmpty())
            m_model->ShowTaskProperties(SelectedTaskKey());
    });
    connect(m_tasks->header(), &QHeaderView::sectionClicked, this, &TWebSitesPanel::SortTasks);
    m_tasks->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tasks, &QTreeWidget::customContextMenuRequested, this, &TWebSitesPanel::showTaskMenu);
    m_editTaskFile = editTaskFile;
}

// The tree has two fixed roots told apart by position: 0 holds the links with errors and 1 the
// external resources. The rest of the checks code decides by a node's parent which kind of entry
// it holds.
void TWebSitesPanel::buildChecksPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(u"tabChecks"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setInterval(500);
    connect(m_blinkTimer, &QTimer::timeout, this, &TWebSitesPanel::blinkCheckNode);
    // Runs once, ten seconds after a verification has ended, so that the user can still see which
    // links were found good before they leave the list.
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setInterval(10000);
    m_cleanupTimer->setSingleShot(true);
    connect(m_cleanupTimer, &QTimer::timeout, this, &TWebSitesPanel::removeVerifiedNodes);
    m_checkStatus = new QLabel(page);
    m_checkStatus->setObjectName(u"lblCheckStatus"_s);
    m_checkStatus->setFrameShape(QFrame::Panel);
    m_checkStatus->setFrameShadow(QFrame::Sunken);
    m_checkStatus->setFixedHeight(18);
    layout->addWidget(m_checkStatus);
    m_checks = new QTreeWidget(page);
    m_checks->setObjectName(u"tvChecks"_s);
    m_checks->setHeaderHidden(true);
    m_checks->setFrameShape(QFrame::NoFrame);
    m_checks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, itemEntered would come only while a mouse button is held, and pointing at
    // a link would not show its message.
    m_checks->setMouseTracking(true);
    QStyle *s = style();
    // These two items are made once and stay. clearCheckNodes takes their children alone, so
    // topLevelItem(0) and topLevelItem(1) can be used without a test.
    for (const QString &root : {u"Errors"_s, u"Resources"_s}) {
        auto *node = new QTreeWidgetItem(m_checks, QStringList{root});
        node->setIcon(0, s->standardIcon(QStyle::SP_DirIcon));
    }
    layout->addWidget(m_checks, 1);

    auto *strip = new QWidget(page);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    struct TButtonRow {
        const char *Name;
        const char *Hint;
        bool Enabled;
        QStyle::StandardPixmap Icon;
    };
    const TButtonRow buttons[] = {
        {"spdSnifferEdit", "Edit this link", false, QStyle::SP_DialogOpenButton},
        {"spdSnifferVerify", "Verify External Link", false, QStyle::SP_DialogApplyButton},
        {"spdSnifferRefresh", "Refresh Link List", false, QStyle::SP_BrowserReload},
        {"spdProjStop", "Stop Checking Link", false, QStyle::SP_BrowserStop},
        {"spdResourceCollect", "Collect the external resource", false, QStyle::SP_ArrowDown},
        {"spdProxy", "Specify a proxy for checking external resources", true, QStyle::SP_DriveNetIcon},
    };
    for (const TButtonRow &b : buttons) {
        QToolButton *button = addButton(strip, QString::fromLatin1(b.Name), QString::fromLatin1(b.Hint), b.Enabled);
        button->setIcon(s->standardIcon(b.Icon));
        row->addWidget(button);
    }
    row->addStretch(1);
    layout->addWidget(strip);
    m_pages->addTab(page, u"Checks"_s);

    connect(m_checks, &QTreeWidget::currentItemChanged, this, &TWebSitesPanel::UpdateCheckButtons);
    connect(Button(u"spdSnifferEdit"_s), &QToolButton::clicked, this, [this] { EditCheckedLink(m_checks->currentItem()); });
    connect(Button(u"spdSnifferVerify"_s), &QToolButton::clicked, this, [this] { VerifyLinks(m_checks->currentItem()); });
    connect(Button(u"spdProjStop"_s), &QToolButton::clicked, this, &TWebSitesPanel::StopChecking);
    connect(Button(u"spdResourceCollect"_s), &QToolButton::clicked, this,
            [this] { CollectResources(m_checks->currentItem()); });
    connect(Button(u"spdProxy"_s), &QToolButton::clicked, this, [this] {
        if (Host.EditProxy)
            Host.EditProxy();
    });
    // A double-click on a resource collects it and one on a faulty link edits it. The roots have
    // no parent and match neither case.
    connect(m_checks, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *node) {
        if (!m_model || m_model->Busy() || !node)
            return;
        if (node->parent() == m_checks->topLevelItem(1) && CheckEntry(node))
            CollectResources(node);
        else if (node->parent() == m_checks->topLevelItem(0))
            EditCheckedLink(node);
    });
    // The label under this tree also shows the progress of checks and verifications, so pointing
    // at nodes writes to it only when none is running. Any node outside the errors clears the
    // message.
    connect(m_checks, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem *node) {
        if (!m_model || m_model->SnifferState() != ssIdle || Verifying())
            return;
        const bool error = node && node->parent() == m_checks->topLevelItem(0);
        if (error && !CheckEntry(node))
            return;
        // The cast holds because the nodes under the first root are made from TLinkDocList entries
        // in addCheckNodes.
        const QString message = error ? static_cast<TLinkDocList *>(CheckEntry(node))->Message : QString();
        m_checkStatus->setText(u"  "_s + message);
        if (m_model->Host.ShowStatus)
            m_model->Host.ShowStatus(u"  "_s + message);
    });
    m_checks->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_checks, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (QTreeWidgetItem *node = m_checks->itemAt(at))
            ShowChecksMenu(node, m_checks->viewport()->mapToGlobal(at));
    });
}

// Gives the finding behind a node directly below a root, and null for the roots, for deeper nodes
// and for null. The pointer is borrowed from the check results and the node does not own it.
TCustomDocList *TWebSitesPanel::CheckEntry(QTreeWidgetItem *node) const
{
    if (!node || !node->parent() || node->parent()->parent())
        return nullptr;
    // The address was stored as that of the base type TCustomDocList, so it is read back as the
    // same type; the callers then cast down according to the root the node lies under.
    return reinterpret_cast<TCustomDocList *>(node->data(0, kCheckEntryRole).value<quintptr>());
}

// First decides what the current node would allow, then takes it back while a verification runs,
// when Stop is the one enabled button of those set here. It has to be called after each change of
// the nodes or of m_verifier.
void TWebSitesPanel::UpdateCheckButtons()
{
    QTreeWidgetItem *node = m_checks->currentItem();
    QTreeWidgetItem *errors = m_checks->topLevelItem(0), *resources = m_checks->topLevelItem(1);
    bool edit = false, collect = false, verify = false;
    if (!node) {
    } else if (node == resources) {
        collect = resources->childCount() > 0;
    } else if (node->parent() == resources) {
        edit = collect = true;
    } else if (node == errors) {
        verify = errors->childCount() > 0;
    } else if (node->parent() == errors) {
        edit = true;
        // A single link can be verified only with image 7 or 8; for the Errors root it is enough
        // that there are children, and VerifyLinks then takes them all.
        const int image = node->data(0, kCheckImageRole).toInt();
        verify = image == 7 || image == 8;
    } else {
        verify = node->childCount() > 0;
    }
    const bool verifying = Verifying();
    Button(u"spdSnifferEdit"_s)->setEnabled(edit && !verifying);
    Button(u"spdResourceCollect"_s)->setEnabled(collect && !verifying);
    Button(u"spdSnifferVerify"_s)->setEnabled(verify && !verifying);
    Button(u"spdSnifferRefresh"_s)->setEnabled(false);
    Button(u"spdProjStop"_s)->setEnabled(verifying);
}

// The order counts: the blinking node is forgotten and the cleanup timer stopped before the nodes
// are deleted, and the nodes go before the results they point into are released. A run that holds
// its own share of the results keeps them alive beyond this call.
void TWebSitesPanel::clearCheckNodes()
{
    m_blinkNode = nullptr;
    m_cleanupTimer->stop();
    // Taking the children out first detaches them from the root, which itself remains for the next
    // check.
    for (int i = 0; i < m_checks->topLevelItemCount(); ++i)
        qDeleteAll(m_checks->topLevelItem(i)->takeChildren());
    m_checkResults.reset();
}

// Changes the node alone. The link's own Status is left as it is, so showCheckEntry can always
// bring back the real state after blinking.
void TWebSitesPanel::setCheckState(QTreeWidgetItem *node, int state)
{
    node->setData(0, kCheckStateRole, state);
    node->setIcon(0, style()->standardIcon(state == 2    ? QStyle::SP_DialogApplyButton
                                           : state == 3  ? QStyle::SP_MessageBoxCritical
                                           : state == 10 ? QStyle::SP_BrowserReload
                                                         : QStyle::SP_MessageBoxQuestion));
}

// A null node, or one that never had a state, such as a resource, gives 0.
int TWebSitesPanel::CheckNodeState(const QTreeWidgetItem *node)
{
    return node ? node->data(0, kCheckStateRole).toInt() : 0;
}

// Each half second swaps 10 and 1. VerifyLinks starts a link at 10, so the first tick shows 1, the
// next 10 again, until entryDone shows the result.
void TWebSitesPanel::blinkCheckNode()
{
    if (m_blinkNode)
        setCheckState(m_blinkNode, m_blinkNode->data(0, kCheckStateRole).toInt() == 10 ? 1 : 10);
}

void TWebSitesPanel::removeVerifiedNodes()
{
    // Verified links leave the list a while after the verification ended.
    m_cleanupTimer->stop();
    // Runs from the last child to the first, because deleting one moves the later ones up. With
    // states 2, 2, 3 a forward loop would delete the first and then step over the second. The
    // entries themselves remain in the results.
    QTreeWidgetItem *errors = m_checks->topLevelItem(0);
    for (int i = errors->childCount() - 1; i >= 0; --i)
        if (errors->child(i)->data(0, kCheckStateRole).toInt() == 2)
            delete errors->child(i);
    UpdateCheckButtons();
}

// Copies the entry into the node's text, tooltip and roles. Nothing links the two afterwards, so
// whoever changes an entry calls this again for its node.
void TWebSitesPanel::showCheckEntry(QTreeWidgetItem *node)
{
    TCustomDocList *entry = CheckEntry(node);
    if (!entry)
        return;
    if (node->parent() == m_checks->topLevelItem(0)) {
        auto *link = static_cast<TLinkDocList *>(entry);
        node->setText(0, link->Target);
        node->setToolTip(0, link->Message);
        node->setData(0, kCheckImageRole, link->ImageIndex);
        setCheckState(node, link->Status);
    } else {
        // The row shows the bare file name to stay short, and the tooltip holds the full target.
        node->setText(0, QFileInfo(entry->Target).fileName());
        node->setToolTip(0, entry->Target);
        node->setIcon(0, QFileIconProvider().icon(QFileInfo(entry->Target)));
    }
}

void TWebSitesPanel::addCheckNodes(const QList<const TLinkDocList *> &errors,
                                   const QList<const TResourceDocList *> &resources)
{
    // A batch of documents may find one entry more than once: it is listed once.
    auto add = [this](QTreeWidgetItem *root, const TCustomDocList *entry) {
        // Duplicates are recognised by the address of the entry and not by its text: two separate
        // entries with the same target both get a row. The address is that of the base type, as
        // CheckEntry expects.
        const auto key = QVariant::fromValue(reinterpret_cast<quintptr>(entry));
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->data(0, kCheckEntryRole) == key)
                return;
        auto *node = new QTreeWidgetItem(root);
        node->setData(0, kCheckEntryRole, key);
        showCheckEntry(node);
    };
    for (const TLinkDocList *link : errors)
        add(m_checks->topLevelItem(0), link);
    for (const TResourceDocList *resource : resources)
        add(m_checks->topLevelItem(1), resource);
}

// The label gets two spaces in front as a margin, while the main status bar gets the plain text.
void TWebSitesPanel::showCheckStatus(const QString &text)
{
    m_checkStatus->setText(u"  "_s + text);
    if (m_model && m_model->Host.ShowStatus)
        m_model->Host.ShowStatus(text);
}

// The common frame of a check: it sets the model's state, opens the run window, swaps the results
// and fills the tree, while the given function decides which documents are read. Ran is false when
// the run did not start or when the panel went during it, and callers then report nothing.
TWebSitesPanel::TCheckRun TWebSitesPanel::runCheck(
    const std::function<int(TLinkChecker &, TCheckResults &, QList<const TLinkDocList *> &,
                            QList<const TResourceDocList *> &)> &check,
    bool backup)
{
    TCheckRun result;
    // A run inside another one would delete nodes and results that the first still uses, hence the
    // tests for a busy model and for a verification.
    if (!m_model || !m_model->IsOpen() || m_model->Busy() || Verifying())
        return result;
    result.Ran = true;
    // The run window lets events through: should the panel go meanwhile (its window closed), the
    // check ends at its next document, on results that outlive the panel, and the model is left
    // as it was found.
    const QPointer<TWebSitesPanel> self(this);
    const QPointer<TKorvexProject> model(m_model);
    model->SetSnifferState(ssParsing);
    if (backup)
        model->BackupWebSite(false);
    // The earlier value is put back at the end instead of a plain false, so a caller's own busy
    // state would survive.
    const bool wasBusy = model->Busy();
    model->SetBusy(true);
    QStringList leftOut;
    // Shared between this call and the panel. Should the panel go during the run, this copy keeps
    // the entries alive until the checker has returned.
    const auto results = std::make_shared<TCheckResults>();
    QList<const TLinkDocList *> links;
    QList<const TResourceDocList *> found;
    {
        // The block ends the life of the run window before the findings are added and before the
        // message boxes below appear.
        kv::ui::TSiteRunWindow run(this, u"Checking WebSite..."_s);
        // Painting stays off while the old nodes go and until the new ones are in; it is turned on
        // again after addCheckNodes.
        m_checks->setUpdatesEnabled(false);
        // The old nodes are deleted before m_checkResults is replaced, since they hold addresses
        // inside the old results.
        clearCheckNodes();
        m_checkResults = results;
        TCheckHooks hooks = kv::ui::RunWindowCheckHooks(run);
        hooks.ShowStatus = [self](const QString &text) {
            if (self)
                self->showCheckStatus(text);
        };
        // Wraps the window's own question, so that a panel which has gone counts as a cancelled
        // run and the checker stops at its next document.
        hooks.Cancelled = [self, cancelled = hooks.Cancelled] { return !self || (cancelled && cancelled()); };
        TLinkChecker checker(model->GetCheckSettings(), hooks);
        result.Count = check(checker, *results, links, found);
        leftOut = checker.LeftOut();
        result.Cancelled = run.WasCancelled() || !self;
    }
    // The model's state is restored even when the panel has gone, through the guarded pointer and
    // not through a member.
    if (model) {
        model->SetBusy(wasBusy);
        model->SetSnifferState(ssIdle);
    }
    // From here on members are used, so a panel that has gone ends the call with Ran set back to
    // false.
    if (!self) {
        result.Ran = false;
        return result;
    }
    addCheckNodes(links, found);
    m_checks->topLevelItem(0)->setExpanded(true);
    m_checks->topLevelItem(1)->setExpanded(true);
    m_checks->setUpdatesEnabled(true);
    showCheckStatus(u"WebSite Check Completed."_s);
    UpdateCheckButtons();
    // Shown after the list has been filled, so the findings are already there while this box waits
    // for an answer.
    result.LeftOut = !leftOut.isEmpty();
    if (result.LeftOut)
        MessageDlg(LeftOutSummaryText(leftOut), mtWarning, mbOK);
    return result;
}

void TWebSitesPanel::reportCheckRun(const TCheckRun &run, bool lowerCaseLinks)
{
    // With nothing found but some files left out, the text that no problems were found would claim
    // too much, and the warning about the files has already been shown. A count of 3 with files
    // left out still leads to the question about viewing them.
    if (run.Cancelled || (run.Count == 0 && run.LeftOut))
        return;
    ReportCheckResults(run.Count, lowerCaseLinks);
}

// Checks one folder, with its subfolders when recurse is set, and asks runCheck for a backup
// first. CheckDocuments passes false and makes none.
int TWebSitesPanel::CheckFolder(const QString &folder, bool recurse)
{
    const TCheckRun run = runCheck(
        [&](TLinkChecker &checker, TCheckResults &results, QList<const TLinkDocList *> &links,
            QList<const TResourceDocList *> &found) { return checker.CheckFolder(folder, recurse, links, found, results); },
        true);
    if (run.Ran) // a run that did not start, or whose panel went, says nothing
        reportCheckRun(run, false);
    return run.Count;
}

int TWebSitesPanel::CheckWebSite() { return m_model ? CheckFolder(m_model->HTMLDirectory(), true) : 0; }

int TWebSitesPanel::CheckDocuments(const QStringList &files)
{
    const TCheckRun run = runCheck(
        [&](TLinkChecker &checker, TCheckResults &results, QList<const TLinkDocList *> &links,
            QList<const TResourceDocList *> &found) {
            int total = 0;
            // The selection may hold folders or files deleted in the meantime; these are passed
            // over and add nothing to the total.
            for (const QString &file : files)
                if (QFileInfo(file).isFile())
                    total += checker.CheckDocumentFile(file, links, found, results);
            return total;
        },
        false);
    if (run.Ran)
        reportCheckRun(run, true);
    return run.Count;
}

// A count of zero or less gives the plain message. Otherwise the question is asked only when the
// Checks page, index 2, is not already in front. The two questions differ in the case of one
// letter.
void TWebSitesPanel::ReportCheckResults(int count, bool lowerCaseLinks)
{
    if (count <= 0) {
        MessageDlg(u"Korvex did not find any problems."_s, mtInformation, mbOK);
        return;
    }
    const QString question = lowerCaseLinks
                                 ? u"Korvex has found External Resources or Unverified links. Would you like to view them now?"_s
                                 : u"Korvex has found External Resources or Unverified Links. Would you like to view them now?"_s;
    if (m_pages->currentIndex() != 2 && MessageDlg(question, mtConfirmation, mbYesNo) == idYes)
        m_pages->setCurrentIndex(2);
}

void TWebSitesPanel::EditCheckedLink(QTreeWidgetItem *node)
{
    TCustomDocList *entry = CheckEntry(node);
    if (!m_model || !entry || Verifying())
        return;
    const bool resource = node->parent() == m_checks->topLevelItem(1);
    // The dialog works on the entry itself, so the old target is kept to see afterwards whether it
    // has changed.
    const QString oldTarget = entry->Target;
    TOwnedWindow<TfrmEditError> dialog(*entry, TfrmEditError::emReplace, m_model->HTMLDirectory(), window());
    dialog->ReplaceTagInOpenDocument = Host.ReplaceTagInOpenDocument;
    dialog->OpenDocumentAtTag = Host.OpenDocumentAtTag;
    dialog->UploadTags = m_model->GetUploadTags();
    // A cancelled dialog, or one that reports EditedFiles, ends the call with the list and the
    // document states untouched.
    if (!dialog->Execute() || dialog->EditedFiles)
        return;
    m_model->MarkDocumentStatesStale();
    if (entry->Target == oldTarget)
        return;
    // The link now points elsewhere: a resource leaves the list, a link shows its new target
    // as not verified.
    if (resource) {
        delete node;
    } else {
        static_cast<TLinkDocList *>(entry)->Status = 1;
        showCheckEntry(node);
    }
    UpdateCheckButtons();
}

// Works on one resource through a dialog, or on the whole list when the node is the Resources
// root. Any other node returns before the document states are marked stale.
void TWebSitesPanel::CollectResources(QTreeWidgetItem *node)
{
    QTreeWidgetItem *resources = m_checks->topLevelItem(1);
    if (!m_model || !node || Verifying())
        return;
    const QString documents = m_model->HTMLDirectory();
    if (node->parent() == resources) {
        TCustomDocList *entry = CheckEntry(node);
        if (!entry)
            return;
        TOwnedWindow<TfrmEditError> dialog(*entry, TfrmEditError::emCollect, documents, window());
            dialog->ReplaceTagInOpenDocument = Host.ReplaceTagInOpenDocument;
        dialog->OpenDocumentAtTag = Host.OpenDocumentAtTag;
        dialog->UploadTags = m_model->GetUploadTags();
        // The row goes only when the dialog reports that the entry was handled completely;
        // otherwise it stays so that the rest can be collected later.
        if (dialog->Execute() && !dialog->EditedFiles && dialog->AllHandled)
            delete node;
    } else if (node == resources) {
        // The run window lets events through: should the panel go meanwhile, the collection stops
        // at its next use, and the entries it works on live until it has unwound.
        const QPointer<TWebSitesPanel> self(this);
        const std::shared_ptr<TCheckResults> keep = m_checkResults;
        kv::ui::TSiteRunWindow run(this, u"Collecting Resources..."_s);
        TCollectHooks hooks;
        hooks.ShowCheckStatus = [self](const QString &text) {
            if (self)
                self->showCheckStatus(text);
        };
        hooks.Cancelled = [&run, self] { return !self || run.Cancelled(); };
        hooks.ReplaceTagInOpenDocument = Host.ReplaceTagInOpenDocument;
        hooks.UploadTags = m_model->GetUploadTags();
        // Cancelled() lets events through: the panel (and the tree with it) may go inside it.
        for (int i = 0; !run.Cancelled() && self && i < resources->childCount();) {
            // The index moves on only when a row stays. With three resources and the first
            // collected, the second moves up to place 0 and is the next one read, so none is
            // stepped over.
            QTreeWidgetItem *child = resources->child(i);
            auto *entry = static_cast<TResourceDocList *>(CheckEntry(child));
            if (TfrmFTPProgress *form = run.Form())
                form->SetCurrentItem(child->text(0));
            const bool collected = entry && CollectResource(*entry, documents, hooks);
            // Collecting lets events through, so the child pointer may be used only after the
            // panel is known to be still there.
            if (!self)
                return;
            if (collected)
                delete child;
            else
                ++i;
        }
        if (!self)
            return;
        showCheckStatus(u"Resource Collection Completed."_s);
    } else {
        return;
    }
    m_model->MarkDocumentStatesStale();
    UpdateCheckButtons();
}

// Verifies one link or all below the Errors root. The verifier lives on this call's stack and the
// call returns when it has finished, while its signals update the tree in between.
void TWebSitesPanel::VerifyLinks(QTreeWidgetItem *node)
{
    QTreeWidgetItem *errors = m_checks->topLevelItem(0);
    if (!m_model || !node || Verifying())
        return;
    QList<QTreeWidgetItem *> nodes;
    if (node == errors)
        for (int i = 0; i < errors->childCount(); ++i)
            nodes << errors->child(i);
    else if (node->parent() == errors)
        nodes << node;
    QList<TLinkDocList *> entries;
    // The verifier reports entries and not nodes, and this table leads back to the row. Nodes
    // without an entry are left out of both lists.
    QHash<const TLinkDocList *, QTreeWidgetItem *> nodeOf;
    for (QTreeWidgetItem *n : nodes)
        if (auto *entry = static_cast<TLinkDocList *>(CheckEntry(n))) {
            entries << entry;
            nodeOf.insert(entry, n);
        }
    if (entries.isEmpty())
        return;
    // The verification waits on servers: should the panel go meanwhile (its window closed), it stops
    // at its next link, and the entries it writes live until it has unwound.
    const QPointer<TWebSitesPanel> self(this);
    const QPointer<TKorvexProject> model(m_model);
    const std::shared_ptr<TCheckResults> keep = m_checkResults;
    TLinkVerifier verifier;
    verifier.DocumentsFolder = m_model->HTMLDirectory();
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    if (options.ChecksUseProxy())
        verifier.ApplyCheckerProxy(options.ChecksProxyAddress(), options.ChecksProxyPort());
    // StopChecking reaches the running verifier through this pointer. It points to a local object
    // and is therefore set back to null below, before the call ends.
    m_verifier = &verifier;
    m_model->SetSnifferState(ssVerifying);
    // A cleanup still waiting from an earlier verification would delete rows that nodeOf now
    // refers to.
    m_cleanupTimer->stop();
    UpdateCheckButtons();
    m_checkStatus->setText(u"  Verifying Resource..."_s);
    // The label is given as the receiver, so the connection ends with it if the panel goes during
    // the verification.
    connect(&verifier, &TLinkVerifier::statusChanged, m_checkStatus, [this](const QString &text) {
        m_checkStatus->setText(u"  "_s + text);
    });
    // The link being verified blinks until its answer is in.
    connect(&verifier, &TLinkVerifier::entryStarted, this, [this, &nodeOf](const TLinkDocList *entry) {
        m_blinkNode = nodeOf.value(entry);
        if (!m_blinkNode)
            return;
        setCheckState(m_blinkNode, 10);
        m_blinkTimer->start();
    });
    connect(&verifier, &TLinkVerifier::entryDone, this, [this, &nodeOf](const TLinkDocList *entry) {
        m_blinkTimer->stop();
        m_blinkNode = nullptr;
        if (QTreeWidgetItem *n = nodeOf.value(entry))
            showCheckEntry(n);
    });
    verifier.VerifyLinks(entries);
    // Comes before the test of the panel, because the model may live on and must not stay in the
    // verifying state.
    if (model)
        model->SetSnifferState(ssIdle);
    if (!self)
        return;
    m_blinkTimer->stop();
    m_blinkNode = nullptr;
    m_verifier = nullptr;
    m_cleanupTimer->start();
    // Each row is drawn from its entry once more. A row left in a blinking phase when the run was
    // stopped thus returns to the link's real status.
    for (QTreeWidgetItem *n : std::as_const(nodeOf))
        showCheckEntry(n);
    m_checkStatus->setText(u"  Link Verification Completed."_s);
    if (m_model && m_model->Host.ShowStatus)
        m_model->Host.ShowStatus(u"Link Verification Completed."_s);
    UpdateCheckButtons();
}

// Does nothing when no verification runs, so the destructor and webSiteClosed can call it without
// asking.
void TWebSitesPanel::StopChecking()
{
    if (m_verifier)
        m_verifier->StopChecking();
}

// Removes a row only when it lies under Errors and is in state 2; a link that is still open to
// question can't be removed this way.
void TWebSitesPanel::RemoveVerifiedNode(QTreeWidgetItem *node)
{
    if (node && node->parent() == m_checks->topLevelItem(0) && node->data(0, kCheckStateRole).toInt() == 2) {
        delete node;
        UpdateCheckButtons();
    }
}

// The positions are fixed for RunChecksMenuItem: 0 edits, 1 collects or verifies, 2 is a separator
// and 3 removes. Resources get two entries and errors four, and ShowChecksMenu tells the two menus
// apart by that size.
QList<TMenuItemState> TWebSitesPanel::ChecksMenuItems(QTreeWidgetItem *node) const
{
    QTreeWidgetItem *errors = m_checks->topLevelItem(0), *resources = m_checks->topLevelItem(1);
    // An empty list means that no menu opens at all.
    if (!node || (m_model && m_model->Busy()))
        return {};
    if (node == resources || node->parent() == resources)
        return {{true, u"Edit Link"_s, node != resources},
                {true, node == resources ? u"Collect All External Resources"_s : u"Collect External Resource"_s}};
    if (node == errors || node->parent() == errors) {
        const bool verified = node != errors && node->data(0, kCheckStateRole).toInt() == 2;
        return {{true, u"Edit Link"_s, node != errors},
                {true, node == errors ? u"Verify All Links"_s : u"Verify Link"_s},
                {verified, u"-"_s},
                {verified, u"Remove Link"_s}};
    }
    return {};
}

void TWebSitesPanel::ShowChecksMenu(QTreeWidgetItem *node, const QPoint &globalPos)
{
    const QList<TMenuItemState> items = ChecksMenuItems(node);
    if (items.isEmpty())
        return;
    m_checks->setCurrentItem(node);
    // The list can be filled again while the menu is up (a check run meanwhile): the node is
    // followed by its place in the list, and a node gone is not acted on.
    const QPersistentModelIndex place(m_checks->indexFromItem(node));
    int chosen = -1;
    // When this function is set it takes the place of the popup and gives the index directly.
    if (ChooseMenuItem) {
        chosen = ChooseMenuItem(items);
    } else {
        TOwnedWindow<QMenu> menu(this);
        menu->setObjectName(items.size() == 2 ? u"popResources"_s : u"popSniffer"_s);
        QList<QAction *> actions;
        for (const TMenuItemState &item : items) {
            // Separators are added to the actions as well, so that a position in actions equals
            // the position in items.
            QAction *action = item.Caption == u"-"_s ? menu->addSeparator() : menu->addAction(item.Caption);
            action->setVisible(item.Visible);
            action->setEnabled(item.Enabled);
            actions << action;
        }
        // A menu closed without a choice returns null, which is not in the list; the index is then
        // -1 and fails the test below.
        chosen = int(actions.indexOf(menu->exec(globalPos)));
    }
    if (!place.isValid())
        return;
    node = m_checks->itemFromIndex(place);
    if (chosen >= 0 && chosen < items.size() && items[chosen].Visible && items[chosen].Enabled)
        RunChecksMenuItem(node, chosen);
}

void TWebSitesPanel::RunChecksMenuItem(QTreeWidgetItem *node, int index)
{
    // The resource root and its children give index 1 the meaning of collecting; for other nodes
    // the same index verifies.
    const bool resource = node == m_checks->topLevelItem(1) || node->parent() == m_checks->topLevelItem(1);
    if (index == 0)
        EditCheckedLink(node);
    else if (index == 1 && resource)
        CollectResources(node);
    else if (index == 1)
        VerifyLinks(node);
    else if (index == 3)
        RemoveVerifiedNode(node);
}

void TWebSitesPanel::showTaskMenu(const QPoint &at)
{
    // A click on empty space keeps the selection, so the menu then applies to the task selected
    // before.
    if (QTreeWidgetItem *item = m_tasks->itemAt(at))
        m_tasks->setCurrentItem(item);
    const QString key = SelectedTaskKey();
    // The file's existence is looked up again each time the menu opens, because the file may have
    // been deleted since the rows were filled.
    bool fileExists = false;
    if (m_model)
        for (const TTaskDetails &task : m_model->Tasks())
            if (task.Key == key)
                fileExists = !task.FileName.isEmpty() && QFileInfo::exists(task.FileName);
    TOwnedWindow<QMenu> menu(this);
    menu->setObjectName(u"popTasks"_s);
    QAction *add = menu->addAction(u"New Task..."_s);
    QAction *edit = menu->addAction(u"Edit Task File"_s);
    edit->setEnabled(!key.isEmpty() && fileExists);
    QMenu *status = menu->addMenu(u"Change Status"_s);
    status->setEnabled(!key.isEmpty());
    QAction *stat[3];
    for (int i = 0; i < 3; ++i)
        stat[i] = status->addAction(TaskStatusPicture(i), statusName(i));
    QAction *remove = menu->addAction(u"Delete"_s);
    remove->setEnabled(!key.isEmpty());
    menu->addSeparator();
    QAction *properties = menu->addAction(u"Properties"_s);
    properties->setEnabled(!key.isEmpty());
    QAction *chosen = menu->exec(m_tasks->viewport()->mapToGlobal(at));
    if (!chosen || !m_model)
        return;
    if (chosen == add)
        m_model->NewTask(QString(), QString());
    else if (chosen == edit)
        m_editTaskFile();
    else if (chosen == remove)
        m_model->DeleteTask(key);
    else if (chosen == properties)
        m_model->ShowTaskProperties(key);
    else
        for (int i = 0; i < 3; ++i)
            if (chosen == stat[i])
                SetTaskStatus(i);
}

// Enables what needs a WebSite, shows the other pages and fills them. The constructor also calls
// it when the model already has a WebSite open.
void TWebSitesPanel::webSiteOpened()
{
    for (const char *name : {"spdWebSiteClose", "spdWebSiteProp", "spdWebSiteUpload", "spdWebSiteAddTask",
                             "spdWebSiteErrorCheck", "spdWebSiteReplace", "spdTaskNew"})
        Button(QString::fromLatin1(name))->setEnabled(true);
    // Overrules the loop above: replacing has no fallback in this panel, so its button works only
    // if the host provides the function.
    Button(u"spdWebSiteReplace"_s)->setEnabled(bool(Host.ReplaceInWebSite));
    for (int page = 1; page <= 3; ++page)
        m_pages->setTabVisible(page, true);
    if (m_model) {
        // The filter is set before the folder is shown, so that the list is filled with the chosen
        // masks from the start.
        m_webSiteTree->SetFilterIndex(m_filter->currentIndex());
        m_model->ShowTasks();
        // The node chosen while the tree was filled shows its files now.
        if (QTreeWidgetItem *node = m_tree->currentItem(); node && NodeData(node))
            m_webSiteTree->ShowFolderInList(node);
    }
}

// Brings the panel back to its empty state. It also serves as the starting state when the panel is
// built without an open WebSite.
void TWebSitesPanel::webSiteClosed()
{
    for (const char *name : {"spdWebSiteClose", "spdWebSiteProp", "spdWebSiteUpload", "spdWebSiteAddTask",
                             "spdWebSiteErrorCheck", "spdWebSiteReplace", "spdTaskNew", "spdTaskEdit",
                             "spdTaskDelete", "spdTaskProperty"})
        Button(QString::fromLatin1(name))->setEnabled(false);
    m_tasks->clear();
    // The first page is brought to the front before the others are hidden, so that no hidden page
    // remains the current one.
    m_pages->setCurrentIndex(0);
    for (int page = 1; page <= 3; ++page)
        m_pages->setTabVisible(page, false);
    // The verifier is told to stop before its rows and entries are taken away.
    StopChecking();
    clearCheckNodes();
    // A finding of the closed WebSite does not stay in the main status bar either.
    if (!m_checkStatus->text().isEmpty() && m_model && m_model->Host.ShowStatus)
        m_model->Host.ShowStatus(QString());
    m_checkStatus->clear();
    UpdateCheckButtons();
    ClearBrowser();
}

void TWebSitesPanel::updateTaskButtons()
{
    const bool selected = !SelectedTaskKey().isEmpty();
    Button(u"spdTaskEdit"_s)->setEnabled(selected);
    Button(u"spdTaskDelete"_s)->setEnabled(selected);
    Button(u"spdTaskProperty"_s)->setEnabled(selected);
}

// An empty key stands for no selection, and the callers test for that before they turn to the
// model.
QString TWebSitesPanel::SelectedTaskKey() const
{
    const QList<QTreeWidgetItem *> selected = m_tasks->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(0, kTaskKeyRole).toString();
}

// Looks for the row by key. When the task is no longer in the list the selection is left as it is.
void TWebSitesPanel::SelectTask(const QString &key)
{
    for (int i = 0; i < m_tasks->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_tasks->topLevelItem(i);
        if (item->data(0, kTaskKeyRole).toString() == key) {
            m_tasks->setCurrentItem(item);
            item->setSelected(true);
            return;
        }
    }
}

// Replaces the rows by the given tasks in the given order. The selection is remembered by key and
// set again at the end, so it survives a refill as long as the task is still among the rows.
void TWebSitesPanel::ShowTaskRows(const QList<TTaskDetails> &tasks)
{
    const QString selected = SelectedTaskKey();
    m_tasks->clear();
    QFileIconProvider icons;
    for (const TTaskDetails &task : tasks) {
        auto *item = new TTaskItem(m_tasks);
        item->setText(0, task.Subject);
        item->setText(1, priorityName(task.Priority));
        item->setText(2, task.To);
        // An invalid date gives an empty cell, which TTaskItem treats as equal to any other date.
        // The format must stay the one that it converts back.
        item->setText(3, task.Due.isValid() ? task.Due.toString(u"dd/MM/yyyy hh:mm"_s) : QString());
        item->setText(4, task.Begin.isValid() ? task.Begin.toString(u"dd/MM/yyyy hh:mm"_s) : QString());
        // A stored summary is preferred; only when it is empty is one made from the description.
        item->setText(5, task.Summary.isEmpty() ? TaskSummary(task.Description) : task.Summary);
        item->setText(6, task.Category);
        item->setToolTip(0, statusName(task.Status));
        item->setData(0, kTaskKeyRole, task.Key);
        // The status picture, then the icon of the task's file when it exists.
        const bool file = !task.FileName.isEmpty() && QFileInfo::exists(task.FileName);
        item->setIcon(0, TaskRowPicture(task.Status, file ? icons.icon(QFileInfo(task.FileName)) : QIcon()));
    }
    if (!selected.isEmpty())
        SelectTask(selected);
    // Called even without a selection, so that the three buttons turn off when the task selected
    // before has left the list.
    updateTaskButtons();
}

void TWebSitesPanel::SortTasks(int column)
{
    if (!m_model || column < 0 || column >= TKorvexProject::kTaskColumns)
        return;
    // Each click turns the order kept for that column: "Normal" becomes "Reverse", and anything
    // else becomes "Normal".
    const QString order = m_model->GetTaskSortOrder(column) == u"Normal"_s ? u"Reverse"_s : u"Normal"_s;
    m_model->SetTaskSortOrder(column, order);
    // Dates sort the latest first and priorities High first on the first click.
    Qt::SortOrder qtOrder = order == u"Normal"_s ? Qt::AscendingOrder : Qt::DescendingOrder;
    // Priorities run the other way round, because High has the lowest rank. From a stored
    // "Normal", a click gives "Reverse", which sorts Priority ascending with High (0) ahead of Low
    // (2), while the same click on Due Date sorts descending with the latest first.
    if (column == 1)
        qtOrder = order == u"Normal"_s ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_tasks->sortItems(column, qtOrder);
}

void TWebSitesPanel::SetTaskStatus(int status)
{
    if (m_model && !SelectedTaskKey().isEmpty())
        m_model->SetTaskStatus(SelectedTaskKey(), status);
}

void TWebSitesPanel::SetViewStyle(int style)
{
    // The number is kept and stored even when it is outside 0 to 3, in which case the list and the
    // button stay unchanged.
    m_viewStyle = style;
    if (style >= 0 && style <= 3) {
        m_files->SetViewStyle(TPTShellList::TViewStyle(style));
        QToolButton *icon = Button(u"spdWebSiteIcon"_s);
        icon->setIcon(viewStyleIcon(style));
        kv::ui::SetButtonHint(icon, ViewStyleName(style));
    }
    TKorvexReg &reg = kv::CreateGateway();
    if (OpenProductKey(reg, u"Config\\Resource\\Projects"_s, true))
        reg.WriteInteger(u"List State"_s, style);
    // The key is closed whether or not it could be opened, as the other users of the gateway in
    // this code do.
    CloseProductKey(reg);
}

void TWebSitesPanel::CycleViewStyle() { SetViewStyle(NextViewStyle(m_viewStyle)); }

void TWebSitesPanel::showViewStyleMenu()
{
    TOwnedWindow<QMenu> menu(this);
    menu->setObjectName(u"popWebSiteDropDown"_s);
    const char *names[] = {"popWebSiteLargeIcons", "popWebSiteSmallIcons", "popWebSiteList", "popWebSiteDetails"};
    QAction *actions[4];
    // The four positions are the style numbers, so i serves for the caption, for the tick and for
    // SetViewStyle.
    for (int i = 0; i < 4; ++i) {
        actions[i] = menu->addAction(ViewStyleName(i));
        actions[i]->setObjectName(QString::fromLatin1(names[i]));
        actions[i]->setCheckable(true);
        actions[i]->setChecked(i == m_viewStyle);
    }
    QToolButton *icon = Button(u"spdWebSiteIcon"_s);
    QAction *chosen = menu->exec(icon->mapToGlobal(QPoint(0, icon->height())));
    for (int i = 0; i < 4; ++i)
        if (chosen == actions[i])
            SetViewStyle(i);
}

void TWebSitesPanel::ChooseFilter(int index)
{
    // During startup the choice is applied but not written, so a filter set while the program is
    // still loading does not replace the user's stored one.
    if (StartupFinished) {
        TKorvexReg &reg = kv::CreateGateway();
        if (OpenProductKey(reg, u"Config\\Resource\\Projects"_s, true))
            reg.WriteInteger(u"Filter"_s, index);
        CloseProductKey(reg);
    }
    // Setting the same index again is skipped here. FileFiltersChanged, which needs the refill
    // even for an equal index, gets round this by setting -1 first.
    if (m_webSiteTree->FilterIndex() != index)
        m_webSiteTree->SetFilterIndex(index);
}

// Follows a change of the user's filters. The chosen filter is found again by its caption, as its
// position may have moved, and the list is then filled with the new masks.
void TWebSitesPanel::FileFiltersChanged()
{
    const QString shown = m_filter->currentText();
    QStringList captions;
    std::unique_ptr<TKorvexOptions> own;
    CurrentOptions(own).GetFilterCaptions(captions);
    {
        const QSignalBlocker block(m_filter);
        m_filter->clear();
        m_filter->addItems(captions);
        // A caption that is gone gives -1 from the search, which becomes 0, the first filter. One
        // that moved from place 2 to place 3 stays chosen at 3.
        m_filter->setCurrentIndex(std::max(0, static_cast<int>(captions.indexOf(shown))));
    }
    const int index = m_filter->currentIndex();
    ChooseFilter(index);
    // The same index may stand for other masks now.
    m_webSiteTree->SetFilterIndex(-1);
    m_webSiteTree->SetFilterIndex(index);
}

// The first half of a pair with DockChanged: it notes the open WebSite and the paths of the
// expanded folders before the panel is moved. With no WebSite open the name stays empty, which
// makes DockChanged do nothing.
void TWebSitesPanel::BeginDockChange()
{
    m_movingExpanded.clear();
    m_movingWebSite = m_model && m_model->IsOpen() ? m_model->FileName() : QString();
    if (m_movingWebSite.isEmpty())
        return;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->isExpanded())
            m_movingExpanded << m_webSiteTree->GetNodePath(*it);
}

void TWebSitesPanel::DockChanged()
{
    if (m_movingWebSite.isEmpty() || !m_model || !m_model->IsOpen())
        return;
    m_files->FillList();
    // Folders are matched by path and not by node, so they are found even if the tree's items were
    // made anew in between.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (m_movingExpanded.contains(m_webSiteTree->GetNodePath(*it)))
            (*it)->setExpanded(true);
    // Emptied so that a second call without a new BeginDockChange has no effect.
    m_movingWebSite.clear();
    m_movingExpanded.clear();
}

// Reads back what SaveState and the other writers stored and applies it to the widgets. It needs
// the tree helper, so it can run only after that is made. The combo and the list are set directly,
// without going through ChooseFilter or SetViewStyle, which would write the values again.
void TWebSitesPanel::RestoreState()
{
    TKorvexReg &reg = kv::CreateGateway();
    // The history button first takes the state last shown.
    if (OpenProductKey(reg, u"Projects"_s, false) && reg.ValueExists(u"ShowHistory"_s)) {
        QSignalBlocker block(Button(u"spdWebSiteHistory"_s));
        Button(u"spdWebSiteHistory"_s)->setChecked(ReadSettingBool(reg, u"ShowHistory"_s, true));
    }
    CloseProductKey(reg);
    // Without stored settings the defaults of the widgets stay; just the history list is brought
    // in line with its button.
    if (!OpenProductKey(reg, u"Config\\Resource"_s, false) || !OpenProductKey(reg, u"Config\\Resource\\Projects"_s, false)) {
        CloseProductKey(reg);
        m_webSiteTree->ShowHistoryList(Button(u"spdWebSiteHistory"_s)->isChecked());
        return;
    }
    const int listState = ReadSettingInteger(reg, u"List State"_s, 0);
    QStringList captions;
    std::unique_ptr<TKorvexOptions> own;
    CurrentOptions(own).GetFilterCaptions(captions);
    if (!captions.isEmpty()) {
        m_filter->clear();
        m_filter->addItems(captions);
    }
    int filter = ReadSettingInteger(reg, u"Filter"_s, 0);
    // The number of filters may have shrunk since the index was stored: a 7 with five captions
    // falls back to 0, as does a -1.
    if (filter < 0 || filter >= m_filter->count())
        filter = 0;
    m_filter->setCurrentIndex(filter);
    m_webSiteTree->SetFilterIndex(filter);
    // An unknown style is remembered but not applied. The icon button still works from it, because
    // NextViewStyle turns such a number into 0.
    m_viewStyle = listState;
    if (listState >= 0 && listState <= 3) {
        m_files->SetViewStyle(TPTShellList::TViewStyle(listState));
        Button(u"spdWebSiteIcon"_s)->setIcon(viewStyleIcon(listState));
        kv::ui::SetButtonHint(Button(u"spdWebSiteIcon"_s), ViewStyleName(listState));
    }
    // The stored layout nests "TaskColumns" in "Columns" and reads "ShowHistory" from the key
    // current last.
    QString current = u"Config\\Resource\\Projects"_s;
    // The variable current follows the key that was opened successfully, so the task columns are
    // looked for below "Columns" when that exists and directly below "Projects" when it does not.
    // A missing width reads as 50.
    if (OpenProductKey(reg, current + u"\\Columns"_s, false)) {
        current += u"\\Columns"_s;
        for (int i = 0; i < 4; ++i)
            m_files->SetColumnWidth(i, ReadSettingInteger(reg, kDocumentColumns[i], 50));
    } else {
        // The failed attempt is followed by opening the parent again, since the reads after it
        // expect a current key.
        OpenProductKey(reg, current, false);
    }
    if (OpenProductKey(reg, current + u"\\TaskColumns"_s, false)) {
        current += u"\\TaskColumns"_s;
        const char *names[] = {"Task", "Description", "To", "Priority", "Created"};
        for (int i = 0; i < 5; ++i)
            m_tasks->setColumnWidth(i, ReadSettingInteger(reg, QString::fromLatin1(names[i]), 50));
    } else {
        OpenProductKey(reg, current, false);
    }
    const bool showHistory = ReadSettingBool(reg, u"ShowHistory"_s, true);
    CloseProductKey(reg);
    {
        // Setting the button would otherwise run ShowHistory through its toggled signal, and only
        // if its state differs. The list is instead set once, below, in both cases.
        QSignalBlocker block(Button(u"spdWebSiteHistory"_s));
        Button(u"spdWebSiteHistory"_s)->setChecked(showHistory);
    }
    m_webSiteTree->ShowHistoryList(showHistory);
    // The key is opened afresh because the column reads have left another one current. Without a
    // stored value the tree gets a third of the panel's height. The lower bound of 0 matters, as a
    // negative m_restoredSplit means that nothing is waiting to be restored.
    if (OpenProductKey(reg, u"Config\\Resource\\Projects"_s, false)) {
        // The position holds once the splitter has its size: a panel built hidden has none yet.
        m_restoredSplit = qMax(0, ReadSettingInteger(reg, u"Split"_s, qMax(1, height() / 3)));
        applyRestoredSplit();
    }
    CloseProductKey(reg);
}

// Three lines of text in the tree's font, so the limit grows with the font size.
int TWebSitesPanel::LeastPaneSize() const { return 3 * m_tree->fontMetrics().height(); }

// Called once from RestoreState and again from the event filter on each show or resize until the
// position has been applied to a visible splitter. A splitter without a size yet leaves the stored
// value waiting.
void TWebSitesPanel::applyRestoredSplit()
{
    const QList<int> sizes = m_treeSplitter->sizes();
    const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
    if (m_restoredSplit < 0 || total <= 0)
        return;
    // Neither pane comes back shut or too small to find: a stored position of 0 (a pane dragged
    // shut, or one written by an older program that ended before the panel was ever laid out) or
    // past the end gives that pane its least size.
    const int least = qMin(LeastPaneSize(), total / 2);
    // With a total of 300 and a least size of 48, a stored 0 becomes 48 and a stored 900 becomes
    // 252. In a total of 60 the least size is cut to 30, so the lower bound can't pass the upper
    // one and each pane gets half.
    const int first = qBound(least, m_restoredSplit, total - least);
    m_treeSplitter->setSizes({first, total - first});
    // Shown with its size, the splitter is the user's to move from now on.
    if (m_treeSplitter->isVisible())
        m_restoredSplit = -1;
}

// Writes the state under the same keys and names that RestoreState reads. The nesting of the keys
// and the column names have to be changed in both together.
void TWebSitesPanel::SaveState()
{
    TKorvexReg &reg = kv::CreateGateway();
    if (OpenProductKey(reg, u"Config\\Resource\\Projects"_s, true)) {
        reg.WriteInteger(u"List State"_s, m_viewStyle);
        reg.WriteInteger(u"Filter"_s, m_filter->currentIndex());
        // A splitter never laid out (the panel was not shown in this run) has no sizes of its own:
        // the position read at the start stays.
        const QList<int> sizes = m_treeSplitter->sizes();
        // A value of 0 or more was never handed over to the user, so it is written back as it was
        // read and not replaced by sizes that mean nothing yet.
        if (m_restoredSplit >= 0)
            reg.WriteInteger(u"Split"_s, m_restoredSplit);
        else if (sizes.size() == 2 && sizes[0] + sizes[1] > 0)
            reg.WriteInteger(u"Split"_s, sizes.first());
        // A hidden history list has no height; nothing is written then, and the height stored
        // earlier is kept.
        const QList<int> history = m_historySplitter->sizes();
        if (!history.isEmpty() && history.first() > 0)
            reg.WriteInteger(u"HistorySplit"_s, history.first());
        reg.WriteInteger(u"Height"_s, height());
    }
    if (OpenProductKey(reg, u"Config\\Resource\\Projects\\Columns"_s, true))
        for (int i = 0; i < 4; ++i)
            reg.WriteInteger(kDocumentColumns[i], m_files->ColumnWidth(i));
    if (OpenProductKey(reg, u"Config\\Resource\\Projects\\Columns\\TaskColumns"_s, true)) {
        const char *names[] = {"Task", "Description", "To", "Priority", "Created"};
        for (int i = 0; i < 5; ++i)
            reg.WriteInteger(QString::fromLatin1(names[i]), m_tasks->columnWidth(i));
        // Written into the innermost key, the one from which RestoreState takes its final value.
        reg.WriteBool(u"ShowHistory"_s, Button(u"spdWebSiteHistory"_s)->isChecked());
    }
    CloseProductKey(reg);
}

void TWebSitesPanel::replaceSelection(const QString &folder)
{
    // The selected documents when the list was worked last, else the folder chosen in the tree.
    QStringList files;
    if (m_model->CurrentControl == ccFileList)
        for (const QString &file : m_files->SelectedPaths())
            if (QFileInfo(file).isFile())
                files << file;
    // The host gets either a folder or a list of files, never both: files that are selected leave
    // the folder empty. The callback must be set, which the button's handler tests before it
    // calls.
    Host.ReplaceInWebSite(files.isEmpty() ? folder : QString(), files);
}

void TWebSitesPanel::UploadWebSite()
{
    if (!m_model || !m_model->IsOpen())
        return;
    uploadChecked([this] { m_model->UploadWebSite(); });
}

// One document gets a text of its own, several get a text about at least one of them, and any
// other number, 0 included, gets the third wording for uploads that are not counted.
QString UploadRefusedText(int selected)
{
    if (selected == 1)
        return u"The server refused Korvex write permission for your document. "
               "Your document was not successfully uploaded."_s;
    return (selected > 1 ? u"The server refused Korvex write permission to at least one of your documents.\r\n"_s
                         : u"The server refused Korvex write permission for at least one of your documents.\r\n"_s) +
           u"At least one document was not successfully uploaded."_s;
}

// Runs the given upload and reports failures afterwards. The model only raises the two flags, so
// they are cleared first; otherwise a refusal from an earlier upload would be reported again. Both
// messages can follow one upload. The model must exist, which the callers make sure of.
void TWebSitesPanel::uploadChecked(const std::function<void()> &upload, int selected)
{
    m_model->PermissionedDenied = false;
    m_model->LocalUploadError = false;
    upload();
    if (m_model->PermissionedDenied)
        MessageDlg(UploadRefusedText(selected), mtWarning, mbOK);
    if (m_model->LocalUploadError)
        MessageDlg(u"There was an unspecified error while Korvex attempted to publish to your local directory.\r\n"
                   "Check your website's preferences for your upload directory, make sure it exists and is not "
                   "write protected."_s,
                   mtError, mbOK);
}

// The button is enabled even without a WebSite, so the test is made here.
void TWebSitesPanel::BackupWebSite()
{
    if (m_model && m_model->IsOpen())
        m_model->BackupWebSite(true);
}

void TWebSitesPanel::ShowHistory(bool show) { m_webSiteTree->ShowHistoryList(show); }

// Builds the entries from the node's state, lets the user or ChooseMenuItem pick one, and passes
// its index and caption on to RunTreeMenuItem.
void TWebSitesPanel::ShowTreeMenu(QTreeWidgetItem *node, const QPoint &globalPos)
{
    if (!node || !m_model || m_model->Busy())
        return;
    // Making the clicked node current also shows its folder in the documents list, so both lists
    // agree with what the menu acts on.
    m_tree->setCurrentItem(node);
    const std::optional<TProjectNodeData> data = NodeData(node);
    const bool documentsOpen = m_model->Host.OpenDocuments && !m_model->Host.OpenDocuments().isEmpty();
    // Kind 0 marks the WebSite's own node and any other kind a folder.
    const QList<TMenuItemState> items =
        WebSiteTreeMenuItems(bool(data), data && data->Kind == 0, node->isExpanded(), documentsOpen);
    // The tree can be read again while the menu is up (another user's change to the WebSite): the
    // node is followed by its place in the tree, and a node gone is not acted on.
    const QPersistentModelIndex place(m_tree->indexFromItem(node));
    int chosen = -1;
    if (ChooseMenuItem) {
        chosen = ChooseMenuItem(items);
    } else {
        TOwnedWindow<QMenu> menu(this);
        menu->setObjectName(u"popProjects"_s);
        QList<QAction *> actions;
        for (const TMenuItemState &item : items) {
            QAction *action = item.Caption == u"-"_s ? menu->addSeparator() : menu->addAction(item.Caption);
            action->setVisible(item.Visible);
            actions << action;
        }
        chosen = int(actions.indexOf(menu->exec(globalPos)));
    }
    // An index whose row was removed while the menu was open has become invalid, and the choice is
    // then dropped.
    if (!place.isValid())
        return;
    node = m_tree->itemFromIndex(place);
    if (chosen >= 0 && chosen < items.size() && items[chosen].Visible)
        RunTreeMenuItem(node, chosen, items[chosen].Caption);
}

// The index is the position in WebSiteTreeMenuItems. Separators and unknown numbers fall through
// to the default and do nothing.
void TWebSitesPanel::RunTreeMenuItem(QTreeWidgetItem *node, int index, const QString &caption)
{
    const std::optional<TProjectNodeData> data = NodeData(node);
    if (!m_model || !data)
        return;
    const bool webSite = data->Kind == 0;
    switch (index) {
    case 0:
        m_webSiteTree->CreateFolder(node);
        break;
    case 2:
        if (webSite) {
            // The caption that was shown decides, and not the node's present state, so the user
            // gets what the menu offered.
            if (caption != u"Open WebSite"_s) {
                if (Host.CloseWebSite)
                    Host.CloseWebSite();
                else
                    m_model->CloseWebSite(true);
            } else {
                node->setExpanded(true);
            }
        } else if (caption != u"Open Folder"_s) {
            node->setExpanded(false);
        } else {
            m_webSiteTree->FillFolderNode(node);
        }
        break;
    case 3:
        if (!webSite)
            m_webSiteTree->RemoveFolder(node);
        break;
    case 4:
        // This only opens the editor. The rename itself happens when the label has been changed
        // and itemChanged calls RenameNode.
        m_tree->editItem(node, 0);
        break;
    case 5:
        if (webSite)
            UploadWebSite();
        else
            uploadChecked([this, node] { m_model->UploadFolder(m_webSiteTree->GetNodePath(node)); });
        break;
    case 6:
        // The WebSite with every folder; a folder with its own files only.
        CheckFolder(m_webSiteTree->GetNodePath(node), webSite);
        break;
    case 8:
        m_webSiteTree->OpenAllDocuments(node);
        break;
    case 9:
        m_webSiteTree->AddDocuments(node);
        break;
    case 10:
        m_webSiteTree->AddCurrentDocument(node);
        break;
    case 11:
        m_webSiteTree->AddAllOpenDocuments(node);
        break;
    case 13:
        if (webSite) {
            if (Host.ShowProperties)
                Host.ShowProperties();
            else
                m_model->ShowPropertiesDialog();
        }
        break;
    default:
        break;
    }
}

// Collects in one place what the menu depends on, so that DocumentsMenuItems can work from plain
// values. With several files selected, the file-dependent flags describe the first one only.
TDocumentsMenuInput TWebSitesPanel::DocumentsMenuState() const
{
    TDocumentsMenuInput input;
    const QStringList selected = m_files->SelectedPaths();
    input.Selected = int(selected.size());
    input.Path = selected.value(0);
    input.HorizontalSplit = m_treeSplitter->orientation() == Qt::Vertical;
    input.DocumentOpen = Host.DocumentOpen && Host.DocumentOpen();
    input.TextSelected = input.DocumentOpen && Host.SelectedText && !Host.SelectedText().isEmpty();
    if (!input.Path.isEmpty()) {
        std::unique_ptr<TKorvexOptions> own;
        const TKorvexOptions &options = CurrentOptions(own);
        const QString suffix = QFileInfo(input.Path).suffix();
        // The suffix comes without its dot and the option list is asked with one. A file without a
        // suffix is no document.
        input.DocumentExtension = !suffix.isEmpty() && options.IsDocumentExtension(u"."_s + suffix);
        input.WebImage = TKorvexOptions::IsWebImageFile(input.Path);
        input.Image = TKorvexOptions::IsImageFile(input.Path);
        input.UploadPrevented = m_model && m_model->IsUploadPrevented(input.Path);
        input.CanUpload = ShowsInDocumentsList(input.Path) && !input.UploadPrevented;
    }
    return input;
}

// The positions match the dm constants that RunDocumentsMenuItem switches on. The bare numbers 2,
// 9, 12, 15 and 21 used below are the separators. Entries are hidden and not removed, so the
// positions hold.
QList<TMenuItemState> DocumentsMenuItems(const TDocumentsMenuInput &input)
{
    QList<TMenuItemState> items = {
        {true, u"&Vertical Alignment"_s},
        {true, u"&View"_s},
        {true, u"-"_s},
        {true, u"Insert as &Link"_s},
        {true, u"Open Document"_s},
        {true, u"Preview &Image"_s},
        {false, u"Open in Paint &Shop Pro"_s},
        {true, u"&Create Thumbnails HTML &Page"_s},
        {true, u"&Multimedia Manager"_s},
        {true, u"-"_s},
        {true, u"Upload Document"_s},
        {true, u"Check Document For Errors"_s},
        {true, u"-"_s},
        {true, u"Add Task..."_s},
        {true, u"Prevent Upload"_s},
        {true, u"-"_s},
        {true, u"Cu&t"_s},
        {true, u"&Copy"_s},
        {true, u"&Paste"_s},
        {true, u"&Delete"_s},
        {true, u"&Rename"_s},
        {true, u"-"_s},
        {true, u"Properties"_s},
    };
    auto show = [&](std::initializer_list<int> indexes, bool visible) {
        for (int i : indexes)
            items[i].Visible = visible;
    };
    const bool many = input.Selected > 1;
    items[dmOpen].Caption = many ? u"Open Selected Documents"_s : u"Open Document"_s;
    items[dmCheck].Caption = many ? u"Check Selected Documents For Errors"_s : u"Check Document For Errors"_s;
    // Names the alignment that choosing the entry will bring and not the present one: panes lying
    // one above the other offer "Vertical".
    items[dmAlignment].Caption = input.HorizontalSplit ? u"&Vertical Alignment"_s : u"&Horizontal Alignment"_s;
    if (input.Selected > 0 && !input.Path.isEmpty()) {
        show({dmView, dmMultimedia}, false);
        // With files selected the entries for single files appear and the folder-wide ones go. The
        // lines after this one then refine it by document, image and upload state, so they have to
        // come later.
        show({dmInsert, dmOpen, dmPreviewImage, dmThumbnails, 9, 15, dmCut, dmCopy, dmDelete, dmRename, dmPaste, 21}, true);
        items[dmOpen].Enabled = input.DocumentExtension;
        if (input.DocumentOpen)
            items[dmInsert].Caption = input.WebImage && !input.TextSelected ? u"Insert Image"_s : u"Insert as &Link"_s;
        else
            items[dmInsert].Visible = false;
        items[dmPreviewImage].Visible = input.Image;
        show({2, dmUpload}, true);
        // One document reads "Upload Document", one file of another type "Upload File", and two or
        // more files "Upload Selected Files".
        items[dmUpload].Caption = input.DocumentExtension && input.Selected == 1 ? u"Upload Document"_s
                                  : input.Selected < 2                         ? u"Upload File"_s
                                                                               : u"Upload Selected Files"_s;
        items[dmUpload].Enabled = input.CanUpload;
        items[dmCheck].Visible = true;
        items[dmCheck].Enabled = input.DocumentExtension;
        show({21, dmProperties, 12, dmTask, dmPreventUpload}, true);
        items[dmPreventUpload].Caption = input.UploadPrevented ? u"Allow Upload"_s : u"Prevent Upload"_s;
    } else {
        // With nothing selected the menu is about the folder: view, multimedia, paste and
        // properties remain, and entries that need a file are hidden.
        show({dmView, dmMultimedia}, true);
        show({dmInsert, dmOpen, dmPreviewImage, dmPaintShop, dmThumbnails, 9, dmCut, dmCopy, dmDelete, dmRename}, false);
        show({dmPaste, 15, 21, dmProperties, 2}, true);
        show({dmUpload, dmCheck, 12, dmTask, dmPreventUpload}, false);
    }
    return items;
}

bool FollowsSiteLink(const QString &link, const QString &expanded, const QString &documentsFolder)
{
    if (link.contains(u"http://"_s) || link.contains(u"ftp://"_s))
        return false;
    // Whole path parts are compared: a sibling folder whose name starts with the Documents
    // folder's name ("docs2" beside "docs") lies outside it.
    const QString folder = QDir::cleanPath(documentsFolder);
    // Without a Documents folder no path can lie inside it; the test also keeps an empty prefix
    // from matching each path.
    if (folder.isEmpty())
        return false;
    const QString path = QDir::cleanPath(expanded);
    if (path.left(folder.size()).compare(folder, Qt::CaseInsensitive) != 0)
        return false;
    // The prefix fits, so what follows it decides: nothing, which is the folder itself, or a
    // slash. A root such as "C:/" keeps its own slash after cleaning and needs no second one.
    return path.size() == folder.size() || folder.endsWith(u'/') || path.at(folder.size()) == u'/';
}

void TWebSitesPanel::ShowDocumentsMenu(const QPoint &globalPos)
{
    if (!m_model || !m_model->IsOpen() || m_model->Busy())
        return;
    const QList<TMenuItemState> items = DocumentsMenuItems(DocumentsMenuState());
    int chosen = -1;
    if (ChooseMenuItem) {
        chosen = ChooseMenuItem(items);
    } else {
        TOwnedWindow<QMenu> menu(this);
        menu->setObjectName(u"popProjectDocs"_s);
        QList<QAction *> actions;
        QAction *styles[4] = {};
        for (int i = 0; i < items.size(); ++i) {
            const TMenuItemState &item = items[i];
            QAction *action = nullptr;
            // The view entry is a submenu whose four styles have no index of their own; they are
            // compared separately after the menu closes.
            if (i == dmView) {
                QMenu *view = menu->addMenu(item.Caption);
                view->setObjectName(u"popProjDocsView"_s);
                const QString captions[] = {u"&Large Icons"_s, u"&Small Icons"_s, u"Lis&t"_s, u"&Details"_s};
                for (int s = 0; s < 4; ++s) {
                    styles[s] = view->addAction(captions[s]);
                    styles[s]->setCheckable(true);
                    styles[s]->setChecked(s == m_viewStyle);
                }
                // The submenu's own action stands in the list at its place, which keeps the later
                // positions equal to those in items.
                action = view->menuAction();
            } else {
                action = item.Caption == u"-"_s ? menu->addSeparator() : menu->addAction(item.Caption);
            }
            action->setVisible(item.Visible);
            action->setEnabled(item.Enabled);
            actions << action;
        }
        QAction *picked = menu->exec(globalPos);
        // A chosen style is applied at once and ends the call. The test for a null choice keeps a
        // dismissed menu from matching an unused entry of the array.
        for (int s = 0; s < 4; ++s)
            if (picked && picked == styles[s]) {
                SetViewStyle(s);
                return;
            }
        chosen = int(actions.indexOf(picked));
    }
    if (chosen >= 0 && chosen < items.size() && items[chosen].Visible && items[chosen].Enabled)
        RunDocumentsMenuItem(chosen);
}

void TWebSitesPanel::RunDocumentsMenuItem(int index)
{
    if (!m_model || !m_model->IsOpen())
        return;
    // The selection is read when the command runs and not when the menu was built, so it is the
    // current one that is acted on.
    const QStringList selected = m_files->SelectedPaths();
    const QString first = selected.value(0);
    const QString folder = m_files->Folder();
    switch (index) {
    case dmAlignment:
        m_treeSplitter->setOrientation(m_treeSplitter->orientation() == Qt::Vertical ? Qt::Horizontal : Qt::Vertical);
        break;
    case dmInsert:
        if (!first.isEmpty() && Host.InsertText && Host.DocumentOpen && Host.DocumentOpen()) {
            const QString document = Host.DocumentFileName ? Host.DocumentFileName() : QString();
            const QString selection = Host.SelectedText ? Host.SelectedText() : QString();
            // Decides in the same way as the menu's caption: an image tag only when no text is
            // selected, else a link around the selected text.
            const bool image = TKorvexOptions::IsWebImageFile(first) && selection.isEmpty();
            Host.InsertText(image ? kv::editing::BuildImageTag(document, first, selection)
                                  : kv::editing::BuildLinkTag(document, first, selection));
        }
        break;
    case dmOpen:
        // Each document in the list's order; one that fails does not stop the others.
        for (const QString &file : selected)
            m_model->OpenListDocument(file, false);
        m_model->MarkDocumentStatesStale();
        break;
    case dmPreviewImage:
        if (Host.PreviewImage && !first.isEmpty())
            Host.PreviewImage(first);
        break;
    case dmThumbnails:
        if (Host.ShowThumbnails)
            Host.ShowThumbnails(folder);
        break;
    case dmMultimedia:
        if (Host.ShowMultimediaManager)
            Host.ShowMultimediaManager(folder);
        break;
    case dmUpload:
        // The count selects the wording if the server refuses, and it is never passed as less than
        // 1.
        uploadChecked([this, selected] { m_model->UploadDocuments(selected); }, std::max<int>(1, selected.size()));
        break;
    case dmCheck:
        CheckDocuments(selected);
        break;
    case dmTask:
        m_model->AddTaskForFile(first);
        break;
    case dmPreventUpload:
        m_model->ToggleUploadPrevention(first);
        m_model->MarkDocumentStatesStale();
        break;
    case dmCut:
        m_files->InvokeSelectionVerb(u"cut"_s);
        break;
    case dmCopy:
        m_files->InvokeSelectionVerb(u"copy"_s);
        break;
    case dmPaste:
        m_files->InvokeFolderVerb(u"paste"_s);
        break;
    case dmDelete:
        m_webSiteTree->DeleteSelectedFiles();
        break;
    case dmRename:
        m_files->EditFocusedLabel();
        break;
    case dmProperties:
        // Without a selection the properties are those of the folder that the list shows.
        if (first.isEmpty())
            m_files->InvokeFolderVerb(u"properties"_s);
        else
            m_files->InvokeSelectionVerb(u"properties"_s);
        break;
    default:
        break;
    }
}

// With no document open, the file is opened through the model. With one open, a web image is
// inserted into it, a document type is opened, and other files are left alone.
void TWebSitesPanel::DocumentsDoubleClick(const QString &path)
{
    if (!m_model || m_model->Busy() || path.isEmpty())
        return;
    const bool documentOpen = Host.DocumentOpen && Host.DocumentOpen();
    if (!documentOpen) {
        m_model->OpenListDocument(path, true);
        return;
    }
    if (!TKorvexOptions::IsWebImageFile(path)) {
        std::unique_ptr<TKorvexOptions> own;
        const TKorvexOptions &options = CurrentOptions(own);
        const QString suffix = QFileInfo(path).suffix();
        if (!suffix.isEmpty() && options.IsDocumentExtension(u"."_s + suffix))
            m_model->OpenListDocument(path, true);
        return;
    }
    if (!Host.InsertText)
        return;
    const QString document = Host.DocumentFileName ? Host.DocumentFileName() : QString();
    const QString selection = Host.SelectedText ? Host.SelectedText() : QString();
    // Selected text becomes a link to the image; without a selection the image itself goes in.
    Host.InsertText(selection.isEmpty() ? kv::editing::BuildImageTag(document, path, selection)
                                        : kv::editing::BuildLinkTag(document, path, selection));
}

// Unlike a double-click, a drag ignores the document's selection, so an image always gives an
// image tag here.
QString TWebSitesPanel::DocumentsDragText(const QString &path) const
{
    if (!Host.DocumentOpen || !Host.DocumentOpen())
        return path;
    const QString document = Host.DocumentFileName ? Host.DocumentFileName() : QString();
    return TKorvexOptions::IsWebImageFile(path) ? kv::editing::BuildImageTag(document, path, QString())
                                                : kv::editing::BuildLinkTag(document, path, QString());
}

// Hands the selected pages and the WebSite's style sheets to the host. The list of pages may be
// empty, and the host is called all the same.
void TWebSitesPanel::LinkStyleSheetsToSelection()
{
    if (!m_model || !m_model->IsOpen() || !Host.LinkStyleSheets)
        return;
    QStringList pages;
    for (const QString &file : m_files->SelectedPaths())
        if (QFileInfo(file).fileName().contains(u".htm"_s, Qt::CaseInsensitive))
            pages << file;
    // The model gives the sheets as one text separated by commas; empty parts are dropped.
    const QStringList sheets = m_model->GetStyleSheetList().split(u',', Qt::SkipEmptyParts);
    Host.LinkStyleSheets(pages, sheets, m_model->HTMLDirectory());
}

// The program's own format is preferred to file addresses, and when it is present the addresses
// are not looked at, even if no path is left. Paths that don't exist are passed over and the rest
// are made absolute.
QStringList TWebSitesPanel::droppedPaths(const QMimeData *data) const
{
    QStringList paths;
    if (data && data->hasFormat(QString::fromLatin1(kLocalFilesFormat))) {
        for (const QString &path :
             QString::fromUtf8(data->data(QString::fromLatin1(kLocalFilesFormat))).split(u'\n', Qt::SkipEmptyParts))
            if (QFileInfo::exists(path))
                paths << QFileInfo(path).absoluteFilePath();
        return paths;
    }
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            paths << QFileInfo(url.toLocalFile()).absoluteFilePath();
    return paths;
}

// Copies files and folder trees into one folder of the WebSite and returns how many were taken.
// The model is marked busy during the copy, so tree and menu actions that test this flag wait
// until it is over.
int TWebSitesPanel::DropPaths(const QString &folder, const QStringList &paths)
{
    if (!m_model || !m_model->IsOpen() || folder.isEmpty() || !QFileInfo(folder).isDir())
        return 0;
    TFolderCopyHooks hooks;
    QPointer<TWebSitesPanel> self(this);
    // A set AskReplace answers in place of the message box; its second argument is true for a
    // folder and false for a file.
    hooks.AskFolder = [self](const QString &question) {
        if (self && self->AskReplace)
            return self->AskReplace(question, true);
        const auto answer = kv::ui::AskQuestion(self, u"Confirm"_s, question,
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                                                    QMessageBox::YesToAll);
        // Any button other than Yes, Yes to All and No, and also a closed box, counts as
        // cancelled.
        return answer == QMessageBox::Yes ? int(faYes) : answer == QMessageBox::YesToAll ? int(faAll)
                                                      : answer == QMessageBox::No     ? int(faNo)
                                                                                      : int(faCancel);
    };
    hooks.AskFile = [self](const QString &question) {
        if (self && self->AskReplace)
            return self->AskReplace(question, false);
        return MessageDlg(question, mtConfirmation, mbYesNo);
    };
    hooks.ShowCaption = m_model->Host.ShowStatus;
    TFolderCopy copier(hooks);
    copier.WriteInside = m_model->HTMLDirectory();
    const bool wasBusy = m_model->Busy();
    m_model->SetBusy(true);
    int taken = 0;
    QStringList files;
    const QString target = QDir(folder).absolutePath();
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            const int answer = kv::filepanels::CopyFolderTreeWithProgress(this, path, target, hooks, copier.WriteInside);
            // A folder that was declined or cancelled does not count as taken.
            if (answer != faCancel && answer != faNo)
                ++taken;
        } else if (QFileInfo(path).absolutePath() != target) {
            // Files that already lie in the target folder are not listed, so dropping a file onto
            // its own folder copies nothing. The others are copied together after the loop.
            files << path;
        }
    }
    if (!files.isEmpty())
        taken += copier.CopyFilesToFolder(target, files);
    m_model->SetBusy(wasBusy);
    if (!copier.LeftOut().isEmpty())
        MessageDlg(FolderCopyLeftOutText(copier.LeftOut()), mtWarning, mbOK);
    showArrivals(target);
    return taken;
}

// Downloads the files selected in the remote list into the folder and returns the number the
// source reports. Existing files are asked about in the same way as for local drops.
int TWebSitesPanel::DropRemoteFiles(const QString &folder, TInternetFiles *source)
{
    if (!m_model || !m_model->IsOpen() || !source || !QFileInfo(folder).isDir() || !source->Connected())
        return 0;
    QPointer<TWebSitesPanel> self(this);
    const int count = source->DownloadSelectedFiles(QDir(folder).absolutePath(), [self](const QString &question) {
        if (self && self->AskReplace)
            return self->AskReplace(question, false);
        const auto answer = kv::ui::AskQuestion(self, u"Confirm"_s, question,
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                                                    QMessageBox::YesToAll);
        return answer == QMessageBox::Yes ? int(faYes) : answer == QMessageBox::YesToAll ? int(faAll)
                                                      : answer == QMessageBox::No     ? int(faNo)
                                                                                      : int(faCancel);
    });
    showArrivals(folder);
    return count;
}

bool TWebSitesPanel::DropRemoteFolder(const QString &folder, TInternetFiles *source, const QString &remotePath)
{
    if (!m_model || !m_model->IsOpen() || !source || !source->Connected() || remotePath.isEmpty()
        || !QFileInfo(folder).isDir())
        return false;
    const bool ok = source->DownloadDirTree(remotePath, QDir(folder).absolutePath());
    showArrivals(folder);
    return ok;
}

void TWebSitesPanel::showArrivals(const QString &folder)
{
    // The nodes of the folder gain its new subfolders (their own subfolders stay as they were,
    // opened or not); the documents list shows its new files.
    const QString target = QDir(folder).absolutePath();
    // The matching nodes are gathered first, because refreshing a node changes the tree that the
    // iterator walks through.
    QList<QTreeWidgetItem *> nodes;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (NodeData(*it) && QDir(m_webSiteTree->GetNodePath(*it)).absolutePath() == target)
            nodes << *it;
    for (QTreeWidgetItem *node : std::as_const(nodes))
        m_webSiteTree->RefreshFolderNode(node);
    if (!m_files->Folder().isEmpty() && QDir(m_files->Folder()).absolutePath() == target)
        m_files->FillList();
    if (m_model)
        m_model->MarkDocumentStatesStale();
}

// One filter serves three kinds of widget: the inner splitter for its restored position, the
// tree's viewport for dragging folders out, and the tree and list viewports for drops. Events that
// are none of these go on to QWidget.
bool TWebSitesPanel::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_treeSplitter) {
        // After the splitter has shared out its new size.
        if ((type == QEvent::Resize || type == QEvent::Show) && m_restoredSplit >= 0)
            QTimer::singleShot(0, this, &TWebSitesPanel::applyRestoredSplit);
        return QWidget::eventFilter(watched, event);
    }
    // A folder of the tree dragged out: its path as text (and as a file URL) for the other panels.
    if (watched == m_tree->viewport() && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress) {
            // A start of (-1, -1) means that no drag may begin, which is the case after a press
            // with any button but the left one.
            m_dragStart = mouse->button() == Qt::LeftButton ? mouse->position().toPoint() : QPoint(-1, -1);
        } else if ((mouse->buttons() & Qt::LeftButton) && m_dragStart.x() >= 0
                   && (mouse->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
            QTreeWidgetItem *node = m_tree->itemAt(m_dragStart);
            // Reset before the drag begins, so that the moves that follow do not start a second
            // one from the same press.
            m_dragStart = QPoint(-1, -1);
            if (node && NodeData(node) && m_model && !m_model->Busy()) {
                const QString path = m_webSiteTree->GetNodePath(node);
                auto *data = new QMimeData;
                data->setUrls({QUrl::fromLocalFile(path)});
                data->setData(QString::fromLatin1(kLocalFilesFormat), path.toUtf8());
                data->setData(QString::fromLatin1(kv::ui::kWebSiteFolderDragFormat), path.toUtf8());
                data->setText(path);
                auto *drag = new QDrag(m_tree);
                drag->setMimeData(data);
                drag->exec(Qt::CopyAction);
                // The move has been used up by the drag and is kept from the tree, which would
                // otherwise handle it as well.
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    // The enter and move events are derived from QDropEvent, so this one cast fits all three types
    // let through above.
    auto *drop = static_cast<QDropEvent *>(event);
    const bool onTree = watched == m_tree->viewport();
    const QStringList paths = droppedPaths(drop->mimeData());
    QString folder;
    QTreeWidgetItem *node = nullptr;
    if (onTree) {
        node = m_tree->itemAt(drop->position().toPoint());
        // Over empty space, or over a node without a record, the folder stays empty and the drop
        // is refused further down.
        if (node && NodeData(node))
            folder = m_webSiteTree->GetNodePath(node);
    } else {
        folder = m_files->Folder();
    }
    // Drops of this panel's own items are the other panels' business.
    const bool own = drop->source() == m_tree || drop->source() == m_files
                     || (drop->source() && m_files->isAncestorOf(qobject_cast<QWidget *>(drop->source())));
    // Remote files come from the Internet Files list of a connected site, remote folders from its
    // tree.
    TInternetFiles *remote = nullptr;
    const QString folderFormat = QString::fromLatin1(kRemoteFolderFormat);
    const bool remoteFolder = drop->mimeData()->hasFormat(folderFormat);
    // The source is usually a view inside the remote panel, so its parents are followed upwards
    // until the panel is found. A format without such a parent leaves remote at null.
    if (remoteFolder || drop->mimeData()->hasFormat(QString::fromLatin1(kRemoteFilesFormat)))
        for (QObject *o = drop->source(); o && !remote; o = o->parent())
            remote = qobject_cast<TInternetFiles *>(o);
    const bool remoteOk = remote && remote->Connected() && !remote->Busy();
    if (!m_model || !m_model->IsOpen() || (paths.isEmpty() && !remoteOk) || folder.isEmpty() || own) {
        // Refused and still answered with true, so the widget's own drop handling does not get to
        // see the event.
        drop->ignore();
        return true;
    }
    // The action is set to copying even if the source offers a move, so the source has no reason
    // to delete its files.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        if (node)
            m_tree->setCurrentItem(node);
        if (remoteOk && remoteFolder) {
            // After the drop has ended: the transfer pumps events.
            const QString remotePath = QString::fromUtf8(drop->mimeData()->data(folderFormat));
            const QPointer<TInternetFiles> guarded(remote);
            // The lambda holds its own copies of the folder and the remote path, since the drop
            // event is gone by then. The guarded pointer covers a remote panel closed in between,
            // and naming this as receiver covers the end of the panel itself.
            QTimer::singleShot(0, this, [this, guarded, folder, remotePath] {
                if (guarded)
                    DropRemoteFolder(folder, guarded, remotePath);
            });
        } else if (remoteOk) {
            DropRemoteFiles(folder, remote);
        } else {
            DropPaths(folder, paths);
        }
    }
    return true;
}

// Called after the label in the tree has already changed. It gives the new name to the model or
// the tree helper, and puts the old text back when the name is not allowed or the rename fails.
bool TWebSitesPanel::RenameNode(QTreeWidgetItem *node, const QString &label)
{
    const std::optional<TProjectNodeData> data = NodeData(node);
    if (!data || !m_model)
        return false;
    const bool webSite = data->Kind == 0;
    // The old name comes from the node's record, because the text of the node is already the new
    // one. For the WebSite it is the file name without its extension.
    const QString old = webSite ? QFileInfo(data->Path).completeBaseName() : data->Name;
    // Also catches changes of a node that left its text as it was; nothing is renamed, and the
    // answer is true.
    if (label == old)
        return true;
    QString message;
    bool ok = ValidTreeLabel(label, webSite, &message);
    // Set before any text is written, since each setText below would otherwise come back here
    // through itemChanged. Both ways out after this point clear it again.
    m_renaming = true;
    if (!ok)
        MessageDlg(message, mtWarning, mbOK);
    else if (webSite) {
        ok = m_model->RenameWebSite(label);
        // The model may have shown the WebSite afresh: the node is looked up again.
        if (ok) {
            if (QTreeWidgetItem *root = m_tree->topLevelItem(0)) {
                // The record takes the model's new file name, from which the next rename will work
                // out the old label.
                SetNodeData(root, {m_model->FileName(), data->Name, 0});
                root->setText(0, label);
            }
            m_renaming = false;
            return true;
        }
    } else
        ok = m_webSiteTree->RenameFolder(node, label);
    if (!ok)
        node->setText(0, old);
    m_renaming = false;
    return ok;
}

} // namespace kv::website
