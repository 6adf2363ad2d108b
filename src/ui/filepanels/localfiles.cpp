/*
 * Builds the local files panel, in which a folder tree, a file list, a filter and a path combo
 * follow one another. A folder chosen in the tree goes to the list and from there to the path
 * combo; one chosen in the combo becomes the tree's root and so reaches the list again. Files
 * leave the panel as tags or opened documents through the callbacks in m_document, which may be
 * unset. Drops from the remote and web site panels are caught in eventFilter and carried out after
 * the drop has ended. The constructor restores the stored state under m_building and
 * StartupFinished, and the destructor writes it back.
 */
#include "ui/filepanels/localfiles.h"

#include "core/fileutils.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/partners.h"
#include "core/sounds.h"
#include "core/wholefile.h"
#include "editing/tagcommands.h"
#include "net/transfers.h"
#include "platform/dialogs.h"
#include "shell/shellnamespace.h"
#include "ui/common/ownedwindow.h"
#include "ui/filepanels/copyprogress.h"
#include "ui/net/internetfiles.h"
#include "ui/panels/dirfavourites.h"
#include "ui/shell/shellcombo.h"
#include "ui/shell/shelllist.h"
#include "ui/shell/shelltree.h"
#include "ui/widgets/historycombo.h"
#include "website/foldercopy.h"
#include "ui/common/buttonhint.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QString kFilesKey = u"Config\\Resource\\Files"_s;
// Shares its index with kStyles and with the icons in SetViewStyle. That index is also what "List
// State" stores, so a change of order would give stored settings another meaning.
const char *const kStyleNames[] = {"Large Icons", "Small Icons", "List", "Details"};
const TPTShellList::TViewStyle kStyles[] = {TPTShellList::vsIcon, TPTShellList::vsSmallIcon, TPTShellList::vsList,
                                            TPTShellList::vsReport};

// The suffix comes without its dot, which is put back for the lookup: "page.old.htm" asks about
// ".htm". A file without a suffix is no document, and without options no file is.
bool isDocumentFile(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix();
    return !suffix.isEmpty() && KorvexOptions && KorvexOptions->IsDocumentExtension(u"."_s + suffix);
}
} // namespace

// Looks for the names anywhere in the extension, ignoring case, so "PNG" and "apng" both pass.
// "jpeg" has a test of its own because it does not contain "jpg".
bool IsWebImage(const QString &file)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    return ext.contains(u"gif"_s) || ext.contains(u"png"_s) || ext.contains(u"jpg"_s) || ext.contains(u"jpeg"_s);
}

QString ReplaceQuestion(const QString &name)
{
    return u"This folder already contains a file called \""_s + name + u"\"\r\nDo you want to replace it?"_s;
}

// Answers in the codes of TFtpTransfers, so that one question serves downloads and local copies
// alike. Closing the box without a choice falls to the default and counts as Cancel.
int AskReplaceOnScreen(QWidget *owner, const QString &question)
{
    TOwnedWindow<QMessageBox> box(QMessageBox::Question, kv::messageBoxCaption(mtConfirmation), question,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll, owner);
    switch (box->exec()) {
    case QMessageBox::Yes:
        return TFtpTransfers::faYes;
    case QMessageBox::No:
        return TFtpTransfers::faNo;
    case QMessageBox::YesToAll:
        return TFtpTransfers::faAll;
    default:
        return TFtpTransfers::faCancel;
    }
}

// Creates and connects the widgets first and loads folder, filter and style last, since the
// loading steps already run through the connected handlers.
TLocalFilesPanel::TLocalFilesPanel(const TDocumentAccess &document, QWidget *parent)
    : QWidget(parent), m_document(document)
{
    setObjectName(u"pnlLocalFiles"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    // Header: the favourite folders, then the filter and the view style.
    ptTree = new TPTCustomShellTree(this);
    ptTree->setObjectName(u"ptTree"_s);
    ptList = new TPTShellList(this);
    ptList->setObjectName(u"ptList"_s);
    cmbLocalDrives = new TPTShellCombo(this);
    cmbLocalDrives->setObjectName(u"cmbLocalDrives"_s);
    // Takes the tree and the path combo, so both must exist by now. A favourite folder runs the
    // same handler as a choice in the path combo.
    DirFavourites = new TDirFavourites(ptTree, cmbLocalDrives, this);
    DirFavourites->cmbLocalDrivesChange = [this] { cmbLocalDrivesChange(); };
    layout->addWidget(DirFavourites->cmbDirFaves());
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(5, 0, 7, 0);
    cmbFilter = new QComboBox(this);
    cmbFilter->setObjectName(u"cmbFilter"_s);
    cmbFilter->setMaxVisibleItems(8);
    QStringList captions;
    if (KorvexOptions)
        KorvexOptions->GetFilterCaptions(captions);
    cmbFilter->addItems(captions);
    btnViewStyle = new QToolButton(this);
    btnViewStyle->setObjectName(u"btnViewStyle"_s);
    btnViewStyle->setAutoRaise(true);
    btnViewStyle->setFixedSize(25, 22);
    btnViewDrop = new QToolButton(this);
    btnViewDrop->setObjectName(u"btnViewDrop"_s);
    btnViewDrop->setAutoRaise(true);
    btnViewDrop->setFixedSize(16, 22);
    btnViewDrop->setArrowType(Qt::DownArrow);
    // No hint of its own; it drops down the list of view styles.
    btnViewDrop->setAccessibleName(u"View Styles"_s);
    filterRow->addWidget(cmbFilter, 1);
    filterRow->addSpacing(15);
    filterRow->addWidget(btnViewStyle);
    filterRow->addWidget(btnViewDrop);
    layout->addLayout(filterRow);

    // The option names the dividing line, Qt the direction in which the parts are stacked, so
    // horizontal alignment means a Qt::Vertical splitter. Without options this is also the
    // default.
    const bool horizontal = !KorvexOptions || KorvexOptions->LocalHorizontalAlignment();
    ptSplitFiles = new QSplitter(horizontal ? Qt::Vertical : Qt::Horizontal, this);
    ptSplitFiles->setObjectName(u"ptSplitFiles"_s);
    // Neither part can be dragged down to nothing, so the tree and the list both stay reachable.
    ptSplitFiles->setChildrenCollapsible(false);
    ptSplitFiles->addWidget(ptTree);
    ptSplitFiles->addWidget(ptList);
    layout->addWidget(ptSplitFiles, 1);
    auto *bottom = new QFrame(this);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(5, 2, 5, 2);
    bottomLayout->addWidget(cmbLocalDrives);
    layout->addWidget(bottom);

    // The tree shows folders only; the list shows the files of the tree's folder, never folders.
    ptTree->SetOptions(ptTree->Options() & ~(ptstoIncludeNonFolders));
    ptList->Model()->SetHideFolders(true);
    ptList->SetMultiSelect(true);
    cmbLocalDrives->SetShellList(nullptr);
    connect(ptTree, &TPTCustomShellTree::currentFolderChanged, this, [this](const Pidl &folder) {
        const QString path = ShellNamespace::PidlToPath(folder);
        ptTree->setToolTip(path);
        // A shell folder without a path in the file system leaves the list where it is. The
        // comparison saves a second reading when the list already shows the folder.
        if (!path.isEmpty() && path != ptList->Folder())
            ptList->SetFolder(path);
    });
    // A folder chosen in the path combo roots the tree; the combo follows the list's folder.
    connect(cmbLocalDrives, qOverload<int>(&QComboBox::activated), this, [this](int) { cmbLocalDrivesChange(); });
    // QComboBox sends activated for a user's choice and not for an index set by code, so SetPath
    // here does not come back as a new choice through that signal.
    connect(ptList, &TPTShellList::FolderChanged, this, [this](const QString &folder) {
        if (!m_building)
            cmbLocalDrives->SetPath(folder);
    });
    connect(cmbFilter, &QComboBox::currentIndexChanged, this, &TLocalFilesPanel::cmbFilterChange);
    // Steps through the four styles and starts over: from 3 the next is (3 + 1) % 4 = 0.
    connect(btnViewStyle, &QToolButton::clicked, this, [this] { SetViewStyle((m_style + 1) % 4); });
    connect(btnViewDrop, &QToolButton::clicked, this, [this] {
        QMenu menu;
        for (int i = 0; i < 4; ++i) {
            QAction *a = menu.addAction(QString::fromLatin1(kStyleNames[i]), this, [this, i] { SetViewStyle(i); });
            a->setCheckable(true);
            a->setChecked(i == m_style);
        }
        menu.exec(btnViewStyle->mapToGlobal(QPoint(0, btnViewStyle->height())));
    });
    ptList->OnDblClickOpen = [this](const QString &path) {
        ptListDblClick(path);
        return true;
    };
    ptList->Model()->OnDragData = [this](const QStringList &paths, QMimeData *data) { MakeDragData(paths, data); };
    // Files from the Internet Files panel are dropped on the list.
    for (QAbstractItemView *view : ptList->findChildren<QAbstractItemView *>()) {
        // Qt delivers drag events of an item view to its viewport, so both the permission and the
        // filter belong there. The loop reaches the views that exist now; one created later would
        // need the same two calls.
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
    }
    // The list's pop-up is the panel's own, in place of the shell's.
    ptList->OnPopup = [this](const QPoint &at) {
        const auto menu = TOwnedWindow<QMenu>::Adopt(CreateListMenu());
        menu->exec(at);
    };

    // F5 reads the list or the tree again; Delete in the list sends the selected files to the trash.
    for (QAbstractItemView *view : ptList->findChildren<QAbstractItemView *>()) {
        // Bound to the one view that has the focus. With a wider context F5 of the list and F5 of
        // the tree would be ambiguous and neither would run, and Delete could fire while a file
        // name is being edited.
        auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), view, [this] { ptList->FillList(); });
        refresh->setContext(Qt::WidgetShortcut);
        auto *remove = new QShortcut(QKeySequence::Delete, view, [this] {
            if (!ptList->SelectedPaths().isEmpty())
                ptList->InvokeSelectionVerb(u"delete"_s);
        });
        remove->setContext(Qt::WidgetShortcut);
    }
    auto *rebuild = new QShortcut(QKeySequence(Qt::Key_F5), ptTree, [this] { ptTree->RefreshTree(); });
    rebuild->setContext(Qt::WidgetShortcut);

    // Files and folders of the Internet Files panel come down when dropped on a folder of the tree.
    ptTree->viewport()->installEventFilter(this);
    // The tree's pop-up is the panel's own, not the shell's.
    ptTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ptTree, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        // The menu's folder commands work on the tree's current item, so the node under the mouse
        // becomes current first. A click on empty space keeps the previous one.
        if (QTreeWidgetItem *node = ptTree->itemAt(at))
            ptTree->setCurrentItem(node);
        const auto menu = TOwnedWindow<QMenu>::Adopt(CreateTreeMenu());
        menu->exec(QCursor::pos());
    });

    // The list follows the tree, the filter and the stored state step by step below; it reads its
    // folder once, when all of them are set.
    ptList->HoldReads(true);
    ptTree->FillTree();
    ptTree->SelectPath(QDir::homePath());
    // The list shows what the filter combo shows, also when nothing was stored (not written then).
    StartupFinished = false;
    cmbFilterChange(cmbFilter->currentIndex());
    StartupFinished = true;
    RestoreLocalFilesState();
    // Reached without a folder when nothing was stored or the stored folder is gone; the tree's
    // selection stands in, or else the home folder.
    if (ptList->Folder().isEmpty())
        ShowFolder(ptTree->GetSelectedPath().isEmpty() ? QDir::homePath() : ptTree->GetSelectedPath());
    ptList->HoldReads(false);
    // RestoreLocalFilesState merely sets m_style; the list and the button get the style here. The
    // call also stores it, so it has to come after the restoring or it would overwrite the stored
    // style with the initial one.
    SetViewStyle(m_style);
    m_building = false;
    // While m_building was set, the folder changes did not reach the path combo, so it is brought
    // up to date once by hand.
    cmbLocalDrives->SetPath(ptList->Folder());
}

// The child widgets are deleted by the base class after this body, so the list, the splitter and
// the combo can still be asked for their state.
TLocalFilesPanel::~TLocalFilesPanel()
{
    // The folder, the splitter and the filter are kept for the next start.
    if (KorvexReg && OpenProductKey(*KorvexReg, kFilesKey, true)) {
        if (!Folder().isEmpty())
            KorvexReg->WriteString(u"Folder"_s, Folder());
        // The first size is the tree's share along the splitter's direction;
        // RestoreLocalFilesState gives the list what remains.
        if (!ptSplitFiles->sizes().isEmpty())
            KorvexReg->WriteInteger(u"Split"_s, ptSplitFiles->sizes().constFirst());
        KorvexReg->WriteInteger(u"Height"_s, height());
        // The filter shown, also when it was never chosen (a first start shows the first one).
        KorvexReg->WriteInteger(u"Filter"_s, cmbFilter->currentIndex());
        // The widths of the details view's columns (not read back).
        if (OpenProductKey(*KorvexReg, kFilesKey + u"\\Columns"_s, true)) {
            const char *const names[] = {"Name", "Size", "Type", "Modified"};
            for (int i = 0; i < 4; ++i)
                KorvexReg->WriteInteger(QString::fromLatin1(names[i]), ptList->ColumnWidth(i));
        }
        CloseProductKey(*KorvexReg);
    }
}

// Gives the tree a third and the list the rest, in either direction. The list takes the rounding
// remainder so that the sum stays the same: 500 becomes 166 and 334. A total of zero means that
// nothing is laid out yet, and the sizes are left alone. Showing the tree at the end undoes the
// hiding done before the move.
void TLocalFilesPanel::RefreshLayout()
{
    ptTree->RefreshTree();
    const QList<int> sizes = ptSplitFiles->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    if (total > 0)
        ptSplitFiles->setSizes({total / 3, total - total / 3});
    SetViewStyle(m_style);
    ptTree->show();
}

// Opens and closes the key for each value, so no key stays open between calls. Without a settings
// store the value is dropped silently.
void TLocalFilesPanel::writeValue(const QString &name, int value)
{
    if (KorvexReg && OpenProductKey(*KorvexReg, kFilesKey, true)) {
        KorvexReg->WriteInteger(name, value);
        CloseProductKey(*KorvexReg);
    }
}

// Called by the constructor while the list's reading is held back, so the folder and the filter
// can be set one after the other at the cost of a single reading. When the key does not open,
// everything stays as the constructor left it.
void TLocalFilesPanel::RestoreLocalFilesState()
{
    if (!KorvexReg || !OpenProductKey(*KorvexReg, kFilesKey, false))
        return;
    QString folder = ReadSettingString(*KorvexReg, u"Folder"_s).trimmed();
    const int split = ReadSettingInteger(*KorvexReg, u"Split"_s, height() / 3);
    const int style = ReadSettingInteger(*KorvexReg, u"List State"_s, 0);
    const int filter = ReadSettingInteger(*KorvexReg, u"Filter"_s, 1);
    CloseProductKey(*KorvexReg);
    if (folder.isEmpty() || folder == KeyNotExist())
        folder = u"/"_s;
    // A stored folder that no longer exists is passed over here; the constructor then picks
    // another.
    if (QFileInfo(folder).isDir())
        ShowFolder(folder);
    // The stored value is the tree's part. With a height of 400 a split of 120 leaves 280 for the
    // list; a split of 390 would leave 10, so the list gets the minimum of 20 and Qt fits the sum
    // to the space.
    if (split > 0)
        ptSplitFiles->setSizes({split, std::max(20, ptSplitFiles->height() - split)});
    // Used as an index into the style tables, so a stored value outside 0 to 3 must not get
    // through.
    m_style = std::clamp(style, 0, 3);
    const bool wasFinished = StartupFinished;
    StartupFinished = false;
    // The filter list may have become shorter since the value was stored: with five entries a
    // stored 9 becomes 4. With no entries the combo's index stays -1, which cmbFilterChange
    // ignores.
    cmbFilter->setCurrentIndex(std::clamp(filter, 0, std::max(0, cmbFilter->count() - 1)));
    // Called directly because the combo sends no signal when the index is already the wanted one.
    // StartupFinished is off meanwhile, so the value just read is not written back.
    cmbFilterChange(cmbFilter->currentIndex());
    StartupFinished = wasFinished;
}

// Sets the list itself too, and does not rely on the tree: a selection that does not change there
// sends no folder on.
void TLocalFilesPanel::ShowFolder(const QString &folder)
{
    ptTree->SelectPath(folder);
    ptList->SetFolder(folder);
    if (!m_building)
        cmbLocalDrives->SetPath(folder);
}

QString TLocalFilesPanel::Folder() const
{
    return ptList->Folder();
}

void TLocalFilesPanel::cmbFilterChange(int index)
{
    // The combo reports -1 when it has no entries; there is then no filter to store or apply.
    if (index < 0)
        return;
    if (StartupFinished)
        writeValue(u"Filter"_s, index);
    // The index of the combo is also the index of the mask in the options, so the captions must
    // stay in the order in which the options give them. A missing mask shows all files with "*.*".
    QString mask = KorvexOptions ? KorvexOptions->GetFilterMask(index) : QString();
    if (mask.isEmpty())
        mask = u"*.*"_s;
    ptList->SetFileFilter(mask);
    ptList->FillList();
    cmbFilter->setToolTip(cmbFilter->currentText());
}

// Must be followed by DockChanged or RefreshLayout, which show the tree again.
void TLocalFilesPanel::BeginDockChange() { ptTree->hide(); }

void TLocalFilesPanel::DockChanged()
{
    // The sizes are worth setting just for a visible panel. The tree is shown again outside this
    // condition, because it was hidden explicitly and would otherwise still be missing when the
    // panel appears later.
    if (isVisible()) {
        ptTree->RefreshTree();
        // Only the stacked arrangement is divided anew, one third to two: a height of 300 gives
        // 100 and 200. Side by side, the widths stay as they are.
        if (ptSplitFiles->orientation() == Qt::Vertical) {
            const int height = ptSplitFiles->height();
            ptSplitFiles->setSizes({height / 3, height - height / 3});
        }
        SetViewStyle(m_style);
    }
    ptTree->show();
}

// Keeps the chosen filter by its caption, since its position may have changed in the new list. A
// caption that is gone gives -1, which becomes 0, the first filter.
void TLocalFilesPanel::FileFiltersChanged()
{
    const QString shown = cmbFilter->currentText();
    QStringList captions;
    if (KorvexOptions)
        KorvexOptions->GetFilterCaptions(captions);
    {
        // Clearing and refilling change the index several times. Unblocked, each change would
        // store a filter and read the folder again; the single call after the block does both
        // once.
        const QSignalBlocker block(cmbFilter);
        cmbFilter->clear();
        cmbFilter->addItems(captions);
        cmbFilter->setCurrentIndex(std::max(0, static_cast<int>(captions.indexOf(shown))));
    }
    cmbFilterChange(cmbFilter->currentIndex());
}

void TLocalFilesPanel::cmbLocalDrivesChange()
{
    const QString folder = cmbLocalDrives->Path();
    // An empty path or one that is no folder leaves the tree and the list untouched.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    ptTree->SetBaseFolder(ShellNamespace::PathToPidl(folder));
    ptTree->FillTree();
    ptTree->SelectPath(folder);
    // Selecting the path in the tree may have brought the list here already through
    // currentFolderChanged, so the folder is set only if it still differs.
    if (ptList->Folder() != folder)
        ptList->SetFolder(folder);
}

// Takes any number and limits it to 0 to 3, then brings the list, the button and the stored value
// in line with m_style. Dock changes call it with the current style to apply that style again.
void TLocalFilesPanel::SetViewStyle(int viewStyle)
{
    m_style = std::clamp(viewStyle, 0, 3);
    ptList->SetViewStyle(kStyles[m_style]);
    const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogContentsView, QStyle::SP_FileDialogListView,
                                            QStyle::SP_FileDialogListView, QStyle::SP_FileDialogDetailedView};
    btnViewStyle->setIcon(style()->standardIcon(icons[m_style]));
    kv::ui::SetButtonHint(btnViewStyle, QString::fromLatin1(kStyleNames[m_style]));
    writeValue(u"List State"_s, m_style);
}

int TLocalFilesPanel::ViewStyle() const
{
    return m_style;
}

void TLocalFilesPanel::ToggleAlignment()
{
    ptSplitFiles->setOrientation(ptSplitFiles->orientation() == Qt::Vertical ? Qt::Horizontal : Qt::Vertical);
    // Kept for the next start: "horizontal" is the tree above the list.
    if (KorvexOptions)
        KorvexOptions->SetLocalHorizontalAlignment(ptSplitFiles->orientation() == Qt::Vertical);
}

// With a document open, a web image is inserted into it. Any other file, or an image with no
// document open, is opened if its extension is a document's. False means that neither happened.
bool TLocalFilesPanel::ptListDblClick(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return false;
    const bool open = m_document.DocumentOpen && m_document.DocumentOpen();
    if (!open || !IsWebImage(file)) {
        if (isDocumentFile(file) && m_document.OpenDocumentFile)
            return m_document.OpenDocumentFile(file);
        return false;
    }
    const QString selection = m_document.SelectedText ? m_document.SelectedText() : QString();
    const QString docFile = m_document.DocumentFileName ? m_document.DocumentFileName() : QString();
    if (!m_document.InsertText)
        return false;
    // The selection decides the kind of tag: a double-click on "photo.png" with nothing selected
    // inserts an image, while selected words become a link to the file with those words as its
    // text.
    m_document.InsertText(selection.isEmpty() ? kv::editing::BuildImageTag(docFile, file, QString())
                                              : kv::editing::BuildLinkTag(docFile, file, selection));
    return true;
}

// Uses the first selected file and leaves the others. Unlike the double-click, the caller decides
// between image and link, and the selection is passed to either tag.
bool TLocalFilesPanel::InsertSelected(bool asImage)
{
    const QStringList paths = ptList->SelectedPaths();
    if (paths.isEmpty() || !m_document.DocumentOpen || !m_document.DocumentOpen() || !m_document.InsertText)
        return false;
    const QString file = paths.constFirst();
    const QString selection = m_document.SelectedText ? m_document.SelectedText() : QString();
    const QString docFile = m_document.DocumentFileName ? m_document.DocumentFileName() : QString();
    m_document.InsertText(asImage ? kv::editing::BuildImageTag(docFile, file, selection)
                                  : kv::editing::BuildLinkTag(docFile, file, selection));
    return true;
}

void TLocalFilesPanel::MakeDragData(const QStringList &paths, QMimeData *data) const
{
    // Dropped on a document the first file becomes an image or link tag there (the document window
    // builds it for the drop point); other programs take the file URLs.
    data->setData(QString::fromLatin1(kLocalFilesFormat), paths.join(u'\n').toUtf8());
}

// Built anew for each pop-up, because its entries depend on the selection, the document and the
// alignment of the moment. The first selected file decides which entries appear.
QMenu *TLocalFilesPanel::CreateListMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(u"popLocalFiles"_s);
    const QStringList selected = ptList->SelectedPaths();
    // Gives an empty string when nothing is selected; the entries that need a file are left out on
    // that sign.
    const QString file = selected.value(0);
    const bool open = m_document.DocumentOpen && m_document.DocumentOpen();
    // The caption offers the other alignment, the one that the click will switch to.
    const bool horizontal = ptSplitFiles->orientation() == Qt::Vertical;
    menu->addAction(horizontal ? u"&Vertical Alignment"_s : u"&Horizontal Alignment"_s, this,
                    &TLocalFilesPanel::ToggleAlignment);
    menu->addSeparator();
    if (!file.isEmpty()) {
        // Decided once and captured by the action, so that the click does what the caption says.
        // Selected text turns the entry into a link, as with the double-click.
        const bool asImage = open && IsWebImage(file) && (!m_document.SelectedText || m_document.SelectedText().isEmpty());
        QAction *insert = menu->addAction(asImage ? u"Insert Image"_s : u"Insert as &Link"_s, this,
                                          [this, asImage] { InsertSelected(asImage); });
        insert->setObjectName(u"popInsertLink"_s);
        insert->setEnabled(open);
        if (isDocumentFile(file)) {
            menu->addAction(u"&Open for Editing"_s, this, [this] {
                THourGlass wait;
                // Reads the selection again at the click and opens its document files; other files
                // selected along with them are skipped.
                for (const QString &path : ptList->SelectedPaths())
                    if (isDocumentFile(path) && m_document.OpenDocumentFile)
                        m_document.OpenDocumentFile(path);
            });
        }
    }
    if (!file.isEmpty() && TKorvexOptions::IsImageFile(file))
        menu->addAction(u"&Preview &Image"_s, this, [this, file] {
            if (PreviewImage)
                PreviewImage(file);
        })->setObjectName(u"popPreviewImage"_s);
    if (!file.isEmpty())
        menu->addAction(u"&Open in Paint &Shop Pro"_s, this, [file] { LaunchPaintShopPro(file); })
            ->setObjectName(u"popPSP"_s);
    QAction *thumbnails = menu->addAction(u"&Create Thumbnails HTML &Page"_s, this, [this] {
        // The hook is set by the panel's owner after construction and may be missing, so it is
        // tested at the click.
        if (ShowThumbnails)
            ShowThumbnails(ptList->Folder());
    });
    thumbnails->setObjectName(u"popThumbnails"_s);
    thumbnails->setEnabled(open);
    menu->addAction(u"&Multimedia Manager"_s, this, [this] {
        if (ShowMultimediaManager)
            ShowMultimediaManager(ptList->Folder());
    })->setObjectName(u"popMultimedia"_s);
    if (!file.isEmpty())
        menu->addSeparator();
    QMenu *view = menu->addMenu(u"&View"_s);
    const char *const viewCaptions[] = {"&Large Icons", "&Small Icons", "Lis&t", "&Details"};
    for (int i = 0; i < 4; ++i) {
        QAction *a = view->addAction(QString::fromLatin1(viewCaptions[i]), this, [this, i] { SetViewStyle(i); });
        a->setCheckable(true);
        a->setChecked(i == m_style);
    }
    menu->addSeparator();
    // A folder verb such as paste acts on the folder shown and needs no selection; the others act
    // on the selected files. The action keeps its own copies of the name and the flag, because it
    // runs after this method has returned.
    auto verb = [this, menu](const QString &caption, const QString &name, bool folderVerb) {
        menu->addAction(caption, this, [this, name, folderVerb] {
            if (folderVerb)
                ptList->InvokeFolderVerb(name);
            else
                ptList->InvokeSelectionVerb(name);
        });
    };
    if (!file.isEmpty()) {
        verb(u"Cu&t"_s, u"cut"_s, false);
        verb(u"&Copy"_s, u"copy"_s, false);
    }
    verb(u"&Paste"_s, u"paste"_s, true);
    if (!file.isEmpty()) {
        verb(u"&Delete"_s, u"delete"_s, false);
        menu->addAction(u"&Rename"_s, this, [this] { ptList->EditFocusedLabel(); });
    }
    return menu;
}

QMenu *TLocalFilesPanel::CreateTreeMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(u"popLocalTree"_s);
    const bool horizontal = ptSplitFiles->orientation() == Qt::Vertical;
    menu->addAction(horizontal ? u"&Vertical Alignment"_s : u"&Horizontal Alignment"_s, this,
                    &TLocalFilesPanel::ToggleAlignment);
    menu->addAction(u"Add To Favourite Directories"_s, this, [this] { DirFavourites->popDirFavesClick(); });
    menu->addSeparator();
    menu->addAction(u"New Folder"_s, this, [this] { ptTree->CreateNewFolder(); });
    // Asks for the current node at the click, not when the menu is built, and does nothing without
    // one. Each action keeps a copy of this helper.
    auto verb = [this](const QString &name) {
        QTreeWidgetItem *node = ptTree->currentItem();
        if (!node)
            return;
        THourGlass wait;
        ptTree->InvokeNodeVerb(node, name);
    };
    menu->addAction(u"Cut Folder"_s, this, [verb] { verb(u"cut"_s); });
    menu->addAction(u"Copy Folder"_s, this, [verb] { verb(u"copy"_s); });
    menu->addAction(u"Paste Folder"_s, this, [verb] { verb(u"paste"_s); });
    menu->addAction(u"Delete Folder"_s, this, [this, verb] {
        verb(u"delete"_s);
        // Reads the tree again after the verb, so that a deleted folder does not stay behind as a
        // node.
        ptTree->RefreshTree();
    });
    menu->addAction(u"Rename Folder"_s, this, [this] {
        if (QTreeWidgetItem *node = ptTree->currentItem())
            ptTree->editItem(node);
    });
    return menu;
}

// Answers 0 without touching anything when there is no connection or the target is no folder;
// otherwise the answer is that of DownloadSelectedFiles. An OnAskReplace that is set takes the
// place of the message box, here and in the copy methods.
int TLocalFilesPanel::DownloadRemoteSelectionToLocalFolder(TInternetFiles *remote, const QString &folder)
{
    if (!remote || !remote->Connected() || !QFileInfo(folder).isDir())
        return 0;
    const int count = remote->DownloadSelectedFiles(folder, [this](const QString &question) {
        return OnAskReplace ? OnAskReplace(question) : AskReplaceOnScreen(this, question);
    });
    ptList->FillList();
    return count;
}

int TLocalFilesPanel::CopyWebSiteFolder(const QString &source, const QString &folder)
{
    if (!QFileInfo(source).isDir() || !QFileInfo(folder).isDir())
        return 0;
    TFolderCopyHooks hooks;
    hooks.AskFolder = [this](const QString &question) {
        return OnAskReplace ? OnAskReplace(question) : AskReplaceOnScreen(this, question);
    };
    // The source path is cleaned, so that "/www/site/" and "/www/site" mean the same folder to the
    // copying.
    const int answer = kv::filepanels::CopyFolderTreeWithProgress(this, QDir::cleanPath(source),
                                                                  QDir(folder).absolutePath(), hooks);
    // The list is read again only if it shows the target folder; both sides are made absolute so
    // that a relative spelling compares equal.
    if (QDir(Folder()).absolutePath() == QDir(folder).absolutePath())
        ptList->FillList();
    return answer;
}

// Copies the files one by one from the last to the first and answers how many were copied. Skipped
// files are not counted, and a target that is no folder gives 0.
int TLocalFilesPanel::CopySelectedWebSiteDocuments(const QStringList &files, const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return 0;
    const QDir target(folder);
    int copied = 0;
    bool all = false;
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        const QFileInfo source(files[i]);
        // Folders and files that have disappeared since the drag began are passed over.
        if (!source.isFile())
            continue;
        const QString to = JoinPath(target.path(), source.fileName());
        // A file dropped on its own folder must be skipped before the question: a Yes would remove
        // the target, which here is the source itself.
        if (QFileInfo(to).absoluteFilePath() == source.absoluteFilePath())
            continue;
        if (QFileInfo::exists(to)) {
            if (!all) {
                const QString question = ReplaceQuestion(source.fileName());
                const int answer = OnAskReplace ? OnAskReplace(question) : AskReplaceOnScreen(this, question);
                // Cancel ends the whole run, but the files copied so far stay and are counted.
                if (answer == TFtpTransfers::faCancel)
                    break;
                if (answer == TFtpTransfers::faNo)
                    continue;
                // A plain Yes leaves this false, so the next existing file is asked about again;
                // after Yes to All the question is not put any more in this run.
                all = answer == TFtpTransfers::faAll;
            }
            // A folder that bears the file's name is not removed, even after a Yes; the file is
            // skipped, as it is when the old one can not be removed.
            if (QFileInfo(to).isDir() || !QFile::remove(to))
                continue;
        }
        // Opened without blocking and copied a piece at a time: a pipe put in the file's place is not
        // waited on, and a file of any size is copied.
        if (kv::CopyWholeFile(source.absoluteFilePath(), to))
            ++copied;
    }
    if (QDir(Folder()).absolutePath() == target.absolutePath())
        ptList->FillList();
    return copied;
}

// Sees the drag events of the list's and the tree's viewports before the views do. True ends the
// handling here, and that includes refused drops, so that the view does not carry out a second
// action of its own; other events go on as usual.
bool TLocalFilesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove && event->type() != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    // Valid for all three event types, as Qt derives the enter and move events from QDropEvent.
    auto *drop = static_cast<QDropEvent *>(event);
    // A folder or documents of the WebSites panel are copied in (with the replace questions), never
    // moved as the shell controls would.
    const QString webSiteFolderFormat = QString::fromLatin1(kv::ui::kWebSiteFolderDragFormat);
    const QString webSiteFilesFormat = QString::fromLatin1(kv::ui::kWebSiteFilesDragFormat);
    const bool webSiteFolder = drop->mimeData()->hasFormat(webSiteFolderFormat);
    if (webSiteFolder || drop->mimeData()->hasFormat(webSiteFilesFormat)) {
        QString folder;
        if (watched == ptTree->viewport()) {
            // The event belongs to the viewport, whose coordinates itemAt expects, so the position
            // needs no mapping. Space below the last node has no item and gives an empty folder,
            // which is refused.
            QTreeWidgetItem *node = ptTree->itemAt(drop->position().toPoint());
            TPTShTreeData *data = node ? ptTree->GetNodeData(node) : nullptr;
            folder = data ? data->GetPath() : QString();
        } else {
            folder = Folder();
        }
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            drop->ignore();
            return true;
        }
        // Reports a copy to the source of the drag, which would otherwise be free to take the drop
        // as a move.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (event->type() == QEvent::Drop) {
            // The drag's data is not to be relied on after the event, so the paths are read now
            // and the timer gets copies.
            const QString carried = QString::fromUtf8(drop->mimeData()->data(webSiteFolder ? webSiteFolderFormat : webSiteFilesFormat));
            // After the drop has ended: the questions are modal.
            QTimer::singleShot(0, this, [this, webSiteFolder, carried, folder] {
                if (webSiteFolder)
                    CopyWebSiteFolder(carried, folder);
                else
                    CopySelectedWebSiteDocuments(carried.split(u'\n', Qt::SkipEmptyParts), folder);
            });
        }
        return true;
    }
    TInternetFiles *remote = InternetFiles ? InternetFiles() : nullptr;
    const QString folderFormat = QString::fromLatin1(kRemoteFolderFormat);
    // A drag from the remote list is known by its source widget, one from the remote tree by its
    // data format. Both are false without a remote panel, so the condition below does not reach
    // Connected() through a null pointer.
    const bool fromRemoteList = remote && drop->source() == remote->lvInternetFiles;
    const bool fromRemoteTree = remote && drop->mimeData()->hasFormat(folderFormat);
    if ((!fromRemoteList && !fromRemoteTree) || !remote->Connected()) {
        // Everything else is the list's and the tree's own business.
        return QWidget::eventFilter(watched, event);
    }
    // The target folder: the list's, or the folder of the tree node under the mouse.
    QString folder;
    if (watched == ptTree->viewport()) {
        QTreeWidgetItem *node = ptTree->itemAt(drop->position().toPoint());
        TPTShTreeData *data = node ? ptTree->GetNodeData(node) : nullptr;
        folder = data ? data->GetPath() : QString();
    } else {
        folder = Folder();
    }
    if (folder.isEmpty() || (fromRemoteTree && !QFileInfo(folder).isDir())) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (event->type() == QEvent::Drop) {
        // An empty path stands for a drag from the remote list, where the remote panel's own
        // selection tells what to fetch.
        const QString remotePath = fromRemoteTree ? QString::fromUtf8(drop->mimeData()->data(folderFormat)) : QString();
        const bool onList = watched != ptTree->viewport();
        // The remote panel may be destroyed before the timer runs, so the pointer is guarded and
        // tested again there.
        const QPointer<TInternetFiles> guarded(remote);
        // After the drop has ended: the transfers pump events.
        QTimer::singleShot(0, this, [this, guarded, folder, remotePath, onList] {
            if (!guarded)
                return;
            if (!remotePath.isEmpty()) {
                guarded->DownloadDirTree(remotePath, folder);
                if (onList)
                    ptList->FillList();
            } else if (onList) {
                // Tests the connection and the folder itself and reads the list again afterwards;
                // the tree's branch below makes the same tests, since either may have changed
                // since the drop.
                DownloadRemoteSelectionToLocalFolder(guarded, folder);
            } else if (guarded->Connected() && QFileInfo(folder).isDir()) {
                // Into a folder of the tree: the list stays as it is.
                guarded->DownloadSelectedFiles(folder, [this](const QString &question) {
                    return OnAskReplace ? OnAskReplace(question) : AskReplaceOnScreen(this, question);
                });
            }
        });
    }
    return true;
}
