/*
 * Shows one WebSite as a tree of folders beside a file list and a history list, and carries out
 * the folder, document and move commands of those views. The model's signals drive it: opening a
 * WebSite puts in a top node with a placeholder child, and expanding a node lists its folder on
 * disk. Nodes hold names instead of full paths, so GetNodePath joins them from the top whenever a
 * command needs a place on disk. The model's busy flag and m_filling keep the widgets' own signals
 * from starting a second listing, and code that sets them puts the former value back.
 */
#include "ui/website/websitetree.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "shell/shellnamespace.h"
#include "shell/shellutils.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/shell/shelllist.h"
#include "ui/website/websitehooks.h"
#include "website/checkfile.h"
#include "website/project.h"
#include "website/structuredfile.h"
#include "website/websitefile.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QSet>
#include <QSplitter>
#include <QTreeWidget>

#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace kv::website {

namespace {

// Holds a string list of exactly three parts: path, name and kind as a decimal number. Other code
// reads it through NodeData.
constexpr int kDataRole = Qt::UserRole + 1;
// The text alone does not mark a placeholder, as a real folder may have this name; the lack of
// node data does.
const QString kDummy = u"Dummy"_s;

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// Copies source over target: a copy beside the target renamed over it, so that a failed copy
// leaves the target as it was (and a link at the target is replaced, not followed). The source is
// opened once without blocking, a regular file only; the copy is no more readable than it, its ACL
// included, and carries no set-id bit.
bool copyOver(const QString &source, const QString &target)
{
    const TOpenedFile opened = OpenRegularFile(source);
    if (!opened.IsOpen())
        return false;
    // May be empty; the entry then gets a null CopyOf further down.
    const std::optional<kv::TFileProtection> protection = kv::TFileProtection::Of(opened.Descriptor());
    const QFileInfo info(target);
    const QByteArray folderName = kv::EncodeLocalName(info.absolutePath());
    // The write goes through this descriptor, so the folder must stay open until the writer has
    // returned.
    const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    kv::TWriteEntry entry;
    entry.Folder = folder;
    entry.FolderName = folderName;
    entry.Name = kv::EncodeLocalName(info.fileName());
    entry.Shown = kv::ShownLocalName(target);
    // Only the owner's bits pass: a source of mode 0644 gives 0600, one of 0755 gives 0700. Set-id
    // bits and the rights of group and others are masked off here.
    entry.Mode = int(opened.Info().st_mode & 0700);
    entry.CopyOf = protection ? &*protection : nullptr;
    // The result of CopyTo goes back to the writer through the lambda, so a source that stops
    // being readable halfway counts as a failed write.
    const bool written =
        kv::writeFileAtomicallyAt(entry, [&opened](const kv::FileChunkSink &sink) { return opened.CopyTo(sink); });
    ::close(folder);
    return written;
}

// The root "/" stays as it is, while "/a//" becomes "/a". Paths from GetNodePath end in a slash
// and pass through here where a bare folder name is wanted.
QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString documentsOf(const QString &webSiteFile, TKorvexProject *model)
{
    // The open WebSite is asked through the model, so its file is not opened a second time.
    if (model && model->IsOpen() && model->FileName() == webSiteFile)
        return model->HTMLDirectory();
    // A file that cannot be read as a storage gives an empty name instead of an exception, so the
    // node can still be made.
    try {
        auto root = OpenStorageFile(webSiteFile, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED);
        return ReadStgString(root.get(), u"Directories"_s, u"Documents"_s);
    } catch (const Exception &) {
        return QString();
    }
}

} // namespace

// Gives nothing for a null node, for a placeholder and for data that does not have three parts.
// Callers use that to tell real nodes from placeholders. Kind 0 is the WebSite node, whose Name is
// the whole documents directory; kind 1 is a folder, whose Name is one path component.
std::optional<TProjectNodeData> NodeData(const QTreeWidgetItem *node)
{
    if (!node)
        return std::nullopt;
    const QVariant v = node->data(0, kDataRole);
    if (!v.isValid())
        return std::nullopt;
    const QStringList parts = v.toStringList();
    if (parts.size() != 3)
        return std::nullopt;
    return TProjectNodeData{parts[0], parts[1], parts[2].toInt()};
}

namespace {
void setNodeData(QTreeWidgetItem *node, const TProjectNodeData &data)
{
    // Kept as strings so that one QVariant type holds all three; NodeData turns the kind back with
    // toInt.
    node->setData(0, kDataRole, QStringList{data.Path, data.Name, QString::number(data.Kind)});
    node->setFlags(node->flags() | Qt::ItemIsEditable);
}
void addDummy(QTreeWidgetItem *node) { node->addChild(new QTreeWidgetItem(QStringList{kDummy})); }
// A node whose subfolders have not been listed yet holds the "Dummy" placeholder.
bool notListedYet(const QTreeWidgetItem *node)
{
    // A child called "Dummy" that has node data is a real folder and does not count. A node
    // without children counts as listed, which is the state of an empty folder after
    // FillFolderNode.
    for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) == kDummy && !NodeData(node->child(i)))
            return true;
    return false;
}
} // namespace

void SetNodeData(QTreeWidgetItem *node, const TProjectNodeData &data)
{
    if (node)
        setNodeData(node, data);
}

// Moves the WebSite file and its companions as one unit, in four steps: stage a copy of each
// beside its target, set existing targets aside, rename the stages into place, then delete the old
// files. The lists share one index, so sources[i], targets[i], staged[i] and aside[i] belong to
// the same file. On failure it returns false and puts the reason in error, if given.
bool MoveWebSiteFiles(const QString &webSiteFile, const QString &folder, bool replace, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // The WebSite file always comes first; a companion joins only if it exists, so there are one
    // to three entries.
    QStringList sources{webSiteFile};
    for (const QString &companion : {TKorvexProject::CheckFileName(webSiteFile), TKorvexProject::SharedFileName(webSiteFile)})
        if (QFileInfo::exists(companion))
            sources << companion;
    QStringList targets;
    for (const QString &source : sources)
        targets << JoinPath(folder, QFileInfo(source).fileName());
    // All targets are checked before the disk is touched, so a refusal here needs no undoing.
    // Without replace, an existing companion in the folder refuses the move just as the WebSite
    // file does.
    for (int i = 0; i < sources.size(); ++i) {
        if (QFileInfo(sources[i]).absoluteFilePath() == QFileInfo(targets[i]).absoluteFilePath())
            return fail(u"The WebSite is already in this folder."_s);
        if (!replace && QFileInfo::exists(targets[i]))
            return fail(targets[i] + u" already exists."_s);
    }
    // Every file is copied first; the sources go only when every copy is whole. Within one file
    // system the copies are renames of hard links, so nothing is copied twice.
    QStringList staged;
    auto rollBack = [&] {
        for (const QString &s : staged)
            QFile::remove(s);
    };
    for (int i = 0; i < sources.size(); ++i) {
        // The stage lies in the target folder, so the later rename stays within one directory and
        // needs no copying.
        const QString stage = targets[i] + u".kvmove"_s;
        // A stage left by an interrupted move would make both the hard link and QFile::copy fail,
        // as neither overwrites.
        QFile::remove(stage);
        std::error_code ec;
        std::filesystem::create_hard_link(fsPath(sources[i]), fsPath(stage), ec);
        // A hard link cannot cross file systems, and some do not support it at all; a real copy is
        // made then.
        if (ec && !QFile::copy(sources[i], stage)) {
            rollBack();
            return fail(u"Korvex could not copy "_s + sources[i] + u"."_s);
        }
        // Added before the size is compared, so that rollBack also removes a stage that turns out
        // too short.
        staged << stage;
        if (QFileInfo(stage).size() != QFileInfo(sources[i]).size()) {
            rollBack();
            return fail(u"Korvex could not copy "_s + sources[i] + u"."_s);
        }
    }
    // Files of the same names in the folder step aside until the move is done, and come back when
    // it fails.
    QStringList aside(targets.size());
    // Undoes the first "renamed" targets, then brings back the files set aside. With three files
    // and a failure at index 1, restore(1) removes targets[0] and then returns every file that had
    // stepped aside, including those at 1 and 2 whose targets were never filled.
    auto restore = [&](int renamed) {
        for (int j = 0; j < renamed; ++j)
            QFile::remove(targets[j]);
        for (int j = 0; j < targets.size(); ++j) {
            if (!aside[j].isEmpty()) {
                std::error_code ignored;
                std::filesystem::rename(fsPath(aside[j]), fsPath(targets[j]), ignored);
            }
        }
    };
    for (int i = 0; i < targets.size(); ++i) {
        // A directory bearing the target's name is left in place. Renaming a file onto it fails
        // below, and the whole move is undone.
        if (!QFileInfo::exists(targets[i]) || QFileInfo(targets[i]).isDir())
            continue;
        aside[i] = targets[i] + u".kvold"_s;
        QFile::remove(aside[i]);
        std::error_code ec;
        std::filesystem::rename(fsPath(targets[i]), fsPath(aside[i]), ec);
        if (ec) {
            // This file never left its place, so its entry is cleared before restore looks for
            // files to bring back. No stage has been renamed yet, hence the 0.
            aside[i].clear();
            restore(0);
            rollBack();
            return fail(u"Korvex could not replace "_s + targets[i] + u"."_s);
        }
    }
    for (int i = 0; i < staged.size(); ++i) {
        std::error_code ec;
        std::filesystem::rename(fsPath(staged[i]), fsPath(targets[i]), ec);
        if (ec) {
            // The sources are still whole; what was put in the folder goes again.
            restore(i);
            // The first i stages already bear their target names and were removed by restore, so
            // only the rest are left to delete. rollBack holds the list by reference and sees the
            // shortened one.
            staged = staged.mid(i);
            rollBack();
            return fail(u"Korvex could not move "_s + sources[i] + u"."_s);
        }
    }
    // From here on nothing is undone: every target is in place, so the files set aside and then
    // the sources can go.
    for (const QString &old : aside)
        if (!old.isEmpty())
            QFile::remove(old);
    for (const QString &source : sources)
        QFile::remove(source);
    return true;
}

// The model and the three widgets may each be null, and the methods test for that before they use
// them. This object is only a controller and takes the widgets as they were built elsewhere.
TWebSiteTree::TWebSiteTree(TKorvexProject *model, QTreeWidget *tvProjects, TPTShellList *lvWSFiles,
                           QTreeWidget *lvWebSiteHistory, QObject *parent)
    : QObject(parent), m_model(model), m_tree(tvProjects), m_files(lvWSFiles), m_history(lvWebSiteHistory)
{
    if (m_model) {
        connect(m_model, &TKorvexProject::WebSiteOpened, this, &TWebSiteTree::webSiteOpened);
        connect(m_model, &TKorvexProject::WebSiteClosed, this, &TWebSiteTree::webSiteClosed);
        connect(m_model, &TKorvexProject::HistoryChanged, this, &TWebSiteTree::FillHistoryList);
    }
    if (m_tree) {
        m_tree->setHeaderHidden(true);
        connect(m_tree, &QTreeWidget::itemExpanded, this, &TWebSiteTree::itemExpanded);
    }
    if (m_history) {
        m_history->setColumnCount(2);
        m_history->setHeaderLabels({u"WebSite"_s, u"Path"_s});
        m_history->setRootIsDecorated(false);
    }
    // A WebSite opened before this object existed sent its signal to nobody here, so it is taken
    // up by hand.
    if (m_model && m_model->IsOpen())
        webSiteOpened(m_model->FileName());
    FillHistoryList();
}

TWebSiteTree::~TWebSiteTree() = default;

QTreeWidget *TWebSiteTree::Tree() const { return m_tree; }
TPTShellList *TWebSiteTree::Files() const { return m_files; }
QTreeWidget *TWebSiteTree::History() const { return m_history; }

void TWebSiteTree::webSiteOpened(const QString &file)
{
    if (!m_tree)
        return;
    // One WebSite is open at a time: its node replaces any other.
    m_tree->clear();
    QTreeWidgetItem *node = AddWebSiteNode(file);
    if (node)
        m_tree->setCurrentItem(node);
}

// Empties the tree and detaches the file list from the closed WebSite's folder.
void TWebSiteTree::webSiteClosed(const QString &)
{
    if (m_tree)
        m_tree->clear();
    if (m_files) {
        // The former value is put back afterwards, not plain false, because the close may run
        // inside a caller that is itself busy.
        const bool busy = m_model ? m_model->Busy() : false;
        if (m_model)
            m_model->SetBusy(true);
        m_files->SetFolder(QString());
        if (m_model)
            m_model->SetBusy(busy);
    }
}

// Returns null if there is no tree or the file does not exist, and the tree then stays as it was.
// The folder is not read here: the placeholder makes the node expandable, and the listing waits
// for the first expansion.
QTreeWidgetItem *TWebSiteTree::AddWebSiteNode(const QString &file)
{
    if (!m_tree || !QFileInfo::exists(file))
        return nullptr;
    auto *node = new QTreeWidgetItem(QStringList{QFileInfo(file).completeBaseName()});
    setNodeData(node, {file, documentsOf(file, m_model), 0});
    node->setIcon(0, GetFileIcon(file, false));
    addDummy(node);
    m_tree->addTopLevelItem(node);
    m_tree->sortItems(0, Qt::AscendingOrder);
    return node;
}

// Prefers the node whose path is the model's file and otherwise falls back on the first top node,
// so null means an empty or absent tree.
QTreeWidgetItem *TWebSiteTree::WebSiteNode() const
{
    if (!m_tree)
        return nullptr;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = m_tree->topLevelItem(i);
        const auto data = NodeData(node);
        if (data && data->Kind == 0 && m_model && data->Path == m_model->FileName())
            return node;
    }
    return m_tree->topLevelItemCount() > 0 ? m_tree->topLevelItem(0) : nullptr;
}

// Lists a folder on its first expansion and only adds to it on later ones. The guards matter
// because FillFolderNode expands the node itself, which sends this signal again from inside the
// listing.
void TWebSiteTree::itemExpanded(QTreeWidgetItem *item)
{
    if (m_filling || !item)
        return;
    if (m_model && m_model->Busy())
        return;
    // A node listed before gains what arrived in its folder while it was closed.
    if (notListedYet(item))
        FillFolderNode(item);
    else if (NodeData(item))
        RefreshFolderNode(item);
}

QTreeWidgetItem *TWebSiteTree::addFolderNode(QTreeWidgetItem *parent, const QString &name)
{
    auto *node = new QTreeWidgetItem(QStringList{name});
    // The path stays empty for a folder; its place follows from the names of its parents.
    setNodeData(node, {QString(), name, 1});
    node->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
    // Every folder starts out expandable, even one without subfolders; the arrow goes once a
    // listing finds none.
    addDummy(node);
    parent->addChild(node);
    return node;
}

// Lists the subfolders of a node afresh, makes it current and shows its files. Where the path is
// not a directory the children stay untouched, placeholder included, so a later expansion tries
// again.
bool TWebSiteTree::FillFolderNode(QTreeWidgetItem *node)
{
    if (!node || !m_tree)
        return false;
    THourGlass hourGlass;
    const bool wasBusy = m_model ? m_model->Busy() : false;
    if (m_model)
        m_model->SetBusy(true);
    // Sets the guard and keeps its former value in one step, so a nested call does not lift the
    // guard of the outer one.
    const bool wasFilling = std::exchange(m_filling, true);
    const QString path = GetNodePath(node);
    if (QFileInfo(path).isDir()) {
        // Made current before the children are deleted, so that the current item is not one of
        // those about to go.
        m_tree->setCurrentItem(node);
        // Pointers to former children are dead after this; callers must look a child up again by
        // name, as CreateFolder does.
        qDeleteAll(node->takeChildren());
        QStringList folders = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QString &name : folders)
            addFolderNode(node, name);
        ShowFolderInList(node);
        node->setExpanded(true);
        m_tree->sortItems(0, Qt::AscendingOrder);
    }
    m_filling = wasFilling;
    if (m_model)
        m_model->SetBusy(wasBusy);
    return false;
}

// Walks from the node to the top and puts each name in front of what it has. A top name "/s" with
// a child "img" gives "img/", then "/s/img/". The result for a node ends in exactly one slash, so
// a name can be appended directly: a top name "/s/" first gives "/s//", which the loop cuts back
// to "/s/".
QString TWebSiteTree::GetNodePath(const QTreeWidgetItem *node) const
{
    QString path;
    for (const QTreeWidgetItem *n = node; n; n = n->parent()) {
        const auto data = NodeData(n);
        const QString name = data ? data->Name : n->text(0);
        path = name + u'/' + path;
    }
    while (path.endsWith(u"//"_s))
        path.chop(1);
    return path;
}

// Makes the node's folder the model's current directory and fills the file list with it. The
// tree's own current item is not changed, so callers set that themselves.
void TWebSiteTree::ShowFolderInList(QTreeWidgetItem *node)
{
    const bool wasBusy = m_model ? m_model->Busy() : false;
    if (m_model)
        m_model->SetBusy(true);
    THourGlass hourGlass;
    const QString folder = GetNodePath(node);
    if (m_model)
        m_model->SetCurrentDir(folder);
    if (m_files) {
        // Taken as a plain wildcard, "*.*" would miss names without a dot, such as "README", so it
        // is passed on as "*".
        m_files->SetFileFilter(m_filterText == u"*.*"_s ? u"*"_s : m_filterText);
        // The list gets the folder without its trailing slash, while the model above gets it with
        // one.
        m_files->SetFolder(withoutTrailingSlash(folder));
        m_files->FillList();
    }
    if (m_model)
        m_model->SetBusy(wasBusy);
}

void TWebSiteTree::CreateFolder(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // No value means the dialog was cancelled; that and an empty name both end the command
    // quietly.
    const std::optional<QString> answer = AskText(m_tree, u"New Folder"_s, u"Enter new Folder Name"_s);
    if (!answer || answer->isEmpty())
        return;
    if (HasBadNameCharacter(*answer)) {
        MessageDlg(u"WebSite Folders cannot contain any of the following characters :\r\n"_s + BadNameCharacterList(),
                   mtWarning, mbOK);
        return;
    }
    QDir().mkpath(GetNodePath(node) + *answer);
    // A node not listed yet is listed now, the new folder among the others; a listed one only
    // gains the new folder.
    QTreeWidgetItem *folder = nullptr;
    // Adding to an unlisted node would leave the placeholder beside the new folder, and the next
    // expansion would list everything again. Filling it reads the new folder from disk, so its
    // node only has to be found.
    if (notListedYet(node)) {
        FillFolderNode(node);
        for (int i = 0; i < node->childCount() && !folder; ++i)
            if (const auto data = NodeData(node->child(i)); data && data->Name == *answer)
                folder = node->child(i);
    }
    // Reached for a node that was already listed, and also when the listing did not yield the new
    // name.
    if (!folder)
        folder = addFolderNode(node, *answer);
    if (m_tree) {
        m_tree->setCurrentItem(folder);
        m_tree->sortItems(0, Qt::AscendingOrder);
    }
}

// Adds nodes for new subfolders and leaves the existing ones alone, so their children and
// expansion survive. Nodes whose folder has vanished are not removed. A closed node with children
// is skipped, as itemExpanded brings it up to date when it opens.
void TWebSiteTree::RefreshFolderNode(QTreeWidgetItem *node)
{
    if (!node || !m_tree || (!node->isExpanded() && node->childCount() > 0))
        return;
    THourGlass hourGlass;
    const bool wasBusy = m_model ? m_model->Busy() : false;
    if (m_model)
        m_model->SetBusy(true);
    const QString path = GetNodePath(node);
    if (QFileInfo(path).isDir()) {
        m_tree->setUpdatesEnabled(false);
        // With "a" and "b" listed and "a", "b" and "c" on disk, only "c" gets a node.
        QSet<QString> listed;
        for (int i = 0; i < node->childCount(); ++i)
            if (const auto data = NodeData(node->child(i)))
                listed.insert(data->Name);
        for (const QString &name : QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
            if (!listed.contains(name))
                addFolderNode(node, name);
        node->sortChildren(0, Qt::AscendingOrder);
        m_tree->setUpdatesEnabled(true);
    }
    if (m_model)
        m_model->SetBusy(wasBusy);
}

void TWebSiteTree::RemoveFolder(QTreeWidgetItem *node)
{
    // A node without a parent is the WebSite itself, which this command does not remove.
    if (!node || !node->parent())
        return;
    if (MessageDlg(u"Are you sure you want to remove the Folder "_s + node->text(0) + u" and all its contents?."_s,
                   mtConfirmation, mbYesNo) != mrYes)
        return;
    // The tree and the file list move to the parent first, so neither still shows the folder when
    // it goes.
    QTreeWidgetItem *parent = node->parent();
    if (m_tree)
        m_tree->setCurrentItem(parent);
    ShowFolderInList(parent);
    const QString folder = withoutTrailingSlash(GetNodePath(node));
    // The folder goes to the desktop's trash, from where the user can take it back: the trash of its
    // own file system, as the file panels choose it.
    if (QFileInfo(folder).isDir()) {
        bool trashed = true;
        try {
            MoveToTrash(folder);
        } catch (const EShellError &) {
            trashed = false;
        }
        if (!trashed) {
            MessageDlg(u"Korvex could not remove the Folder "_s + node->text(0) + u"."_s, mtError, mbOK);
            // The node stays, since the folder is still there.
            return;
        }
    }
    // Deleting the item takes it out of the tree along with its children; the caller's pointer is
    // dead afterwards.
    delete node;
}

// Renames on disk first and changes the node only once that has worked, so the tree and the disk
// agree after a failure.
bool TWebSiteTree::RenameFolder(QTreeWidgetItem *node, const QString &newName)
{
    const auto data = NodeData(node);
    if (!data || data->Kind != 1)
        return false;
    // With the slash left on, absolutePath of "/s/img/" would be "/s/img" itself; without it the
    // parent "/s" comes out.
    const QString path = withoutTrailingSlash(GetNodePath(node));
    const QString newPath = QFileInfo(path).absolutePath() + u'/' + newName;
    if (newName.isEmpty() || QFileInfo::exists(newPath) || !QDir().rename(path, newPath)) {
        MessageDlg(u"Error renaming Folder"_s, mtError, mbOK);
        return false;
    }
    // Nodes below need no change, because their paths are joined from this name when asked for.
    setNodeData(node, {QString(), newName, 1});
    node->setText(0, newName);
    return true;
}

bool TWebSiteTree::OpenAllDocuments(QTreeWidgetItem *node) { return OpenDocumentsInFolder(GetNodePath(node)); }

// True means that the folder could be opened, not that a document was found in it. The files of a
// level are handed to the host before its subfolders are entered.
bool TWebSiteTree::OpenDocumentsInFolder(const QString &folder)
{
    // Walked as every walk of a WebSite goes (core/insidefolder.h): each page once, at its real
    // place, no preview page, and no loop of links.
    const TFolderBeneath root(folder);
    if (!root.IsOpen())
        return false;
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(const QString &)> walk = [&](const QString &level) {
        const TFolderInside entries = root.List(level);
        for (const QString &file : entries.Files)
            if (m_model && m_model->IsWebSiteDocument(file.mid(file.lastIndexOf(u'/') + 1)) && Host.OpenDocumentFile)
                Host.OpenDocumentFile(file);
        for (const QString &sub : entries.Folders)
            walk(sub);
    };
    walk(folder);
    return true;
}

// Returns true only if the file was really copied; a refusal and a failed copy both give false.
// The cancelled flag is set on Cancel and never cleared, so the caller must start it at false.
bool TWebSiteTree::copyIntoFolder(const QString &source, const QString &folder, const QString &question,
                                  bool askYesNoCancel, bool *cancelled)
{
    const QString target = JoinPath(folder, QFileInfo(source).fileName());
    if (QFileInfo::exists(target)) {
        const int answer = MessageDlg(question, mtConfirmation, askYesNoCancel ? mbYesNoCancel : mbYesNo);
        if (answer == mrCancel && cancelled)
            *cancelled = true;
        if (answer != mrYes)
            return false;
    }
    return copyOver(source, target);
}

void TWebSiteTree::AddDocuments(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const bool wasBusy = m_model ? m_model->Busy() : false;
    if (m_model)
        m_model->SetBusy(true);
    // Declared before the reference, so that an options object placed in it lives as long as the
    // reference is used.
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    TOwnedWindow<TFileDialog> dialog(m_tree);
    dialog->OpenFile = true;
    dialog->Preview = options.DlgPreview();
    dialog->DefaultExt = options.DefaultDocExtension();
    dialog->Filter = kv::DocumentFileFilter();
    dialog->InitialDir = options.DocumentDirectory();
    dialog->Title = u"Add Documents To WebSite"_s;
    dialog->WinOptions = ofHideReadOnly | ofAllowMultiSelect | ofPathMustExist | ofFileMustExist;
    dialog->CustomOptions = ptofAllowMultiselect | ptofHideReadOnly | ptofPathMustExist | ptofFileMustExist;
    if (dialog->Execute()) {
        const QString folder = GetNodePath(node);
        // A single choice may arrive in Filename alone, so an empty Files list falls back on it.
        const QStringList files = dialog->Files.isEmpty() ? QStringList{dialog->Filename} : dialog->Files;
        for (const QString &file : files) {
            const QString name = QFileInfo(file).fileName();
            copyIntoFolder(file, folder,
                           u"The file "_s + name + u" already exists in this folder. Do you want to replace the existing file?"_s,
                           false, nullptr);
        }
        ShowFolderInList(node);
    }
    if (m_model)
        m_model->SetBusy(wasBusy);
}

void TWebSiteTree::AddCurrentDocument(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const QString file = Host.ActiveDocumentFile ? Host.ActiveDocumentFile() : QString();
    // The host's hooks are optional. If it cannot say whether the document is untitled, an empty
    // file name decides.
    const bool untitled = Host.ActiveDocumentUntitled ? Host.ActiveDocumentUntitled() : file.isEmpty();
    if (untitled || file.isEmpty()) {
        MessageDlg(u"You need to save this document before you can add it to a WebSite."_s, mtInformation, mbOK);
        return;
    }
    if (copyIntoFolder(file, GetNodePath(node),
                       u"This file already exists in this folder. Do you want to replace the existing file?"_s, false,
                       nullptr))
        ShowFolderInList(node);
}

// Copies each open document that exists as a file and asks before every replacement. Cancel stops
// the run but keeps the copies made so far: they are shown in the list, and the closing message is
// left out.
void TWebSiteTree::AddAllOpenDocuments(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const QStringList files = Host.OpenDocumentFiles ? Host.OpenDocumentFiles() : QStringList();
    const QString folder = GetNodePath(node);
    int copied = 0;
    bool cancelled = false;
    for (const QString &file : files) {
        // A document never saved has no file to copy and is passed over without a question.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            continue;
        const QString name = QFileInfo(file).fileName();
        if (copyIntoFolder(file, folder,
                           u"The f\\ile "_s + name + u" already exists in this folder. Do you want to replace the existing file?"_s,
                           true, &cancelled))
            ++copied;
        if (cancelled)
            break;
    }
    if (copied > 0)
        ShowFolderInList(node);
    if (cancelled)
        return;
    MessageDlg(copied == 0 ? u"No saved documents to add to the current Folder."_s
                           : u"The currently open documents were successfully added to the current Folder."_s,
               mtInformation, mbOK);
}

// The list is filled again after the verb, so that deleted files drop out of it.
void TWebSiteTree::DeleteSelectedFiles()
{
    if (!m_files)
        return;
    m_files->InvokeSelectionVerb(u"delete"_s);
    m_files->FillList();
}

// Choosing the same index again does nothing. The mask is kept in m_filterText, which
// ShowFolderInList applies again for each folder it shows.
void TWebSiteTree::SetFilterIndex(int index)
{
    if (index == m_filterIndex)
        return;
    m_filterIndex = index;
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    m_filterText = options.GetFilterMask(index);
    // An index without a mask shows all files.
    if (m_filterText.isEmpty())
        m_filterText = u"*.*"_s;
    if (m_files) {
        m_files->SetFileFilter(m_filterText == u"*.*"_s ? u"*"_s : m_filterText);
        m_files->FillList();
    }
}

// A missing file gets an empty icon. An open folder gets the generic folder icon, and anything
// else the one the provider picks for that very file.
QIcon TWebSiteTree::GetFileIcon(const QString &file, bool open)
{
    const QFileInfo info(file);
    if (!info.exists())
        return QIcon();
    QFileIconProvider provider;
    if (info.isDir() && open)
        return provider.icon(QFileIconProvider::Folder);
    return provider.icon(info);
}

// Remembers expanded nodes by their position in a walk of the whole tree, closed branches and
// placeholders included. For a top node with an unlisted folder "a" and an expanded "b", the
// positions are 0, 1, 2 for the placeholder in "a", and 3, so 0 and 3 are kept.
void TWebSiteTree::SaveTreeExpansion()
{
    m_expanded.clear();
    if (!m_tree)
        return;
    int index = 0;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it, ++index)
        if ((*it)->isExpanded())
            m_expanded << index;
}

void TWebSiteTree::RestoreTreeExpansion()
{
    if (!m_tree)
        return;
    // The positions rise, so a parent is expanded before its children are looked for. Expanding
    // can list a folder and change the tree, so each position is counted from the top again, and
    // the break drops the iterator at once.
    for (const int wanted : m_expanded) {
        int index = 0;
        for (QTreeWidgetItemIterator it(m_tree); *it; ++it, ++index) {
            if (index == wanted) {
                (*it)->setExpanded(true);
                break;
            }
        }
    }
}

// --- the history list -------------------------------------------------------------------------------

QString TWebSiteTree::HistoryItemFile(const QTreeWidgetItem *item) { return item ? item->text(1) : QString(); }

// Rebuilds the list from the model's history. Files that no longer exist are left out of view but
// stay in the history, so they reappear when, say, a drive is mounted again.
void TWebSiteTree::FillHistoryList()
{
    if (!m_history || !m_model)
        return;
    m_history->clear();
    for (const QString &file : m_model->History) {
        if (!QFileInfo::exists(file))
            continue;
        auto *item = new QTreeWidgetItem(QStringList{QFileInfo(file).fileName(), file});
        item->setIcon(0, GetFileIcon(file, false));
        m_history->addTopLevelItem(item);
    }
    m_history->sortItems(0, Qt::AscendingOrder);
}

bool TWebSiteTree::OpenHistoryWebSite(QTreeWidgetItem *item)
{
    if (!m_model || !item)
        return false;
    return m_model->OpenHistoryWebSite(HistoryItemFile(item));
}

// The model changes the history; the list here is refilled when HistoryChanged arrives.
void TWebSiteTree::RemoveHistoryWebSite()
{
    if (!m_model || !m_history || !m_history->currentItem())
        return;
    m_model->RemoveHistoryWebSite(HistoryItemFile(m_history->currentItem()));
}

// Moves the WebSite of the current row to a folder the user picks. It must be in use by no other
// process and not open here; nothing is changed on disk until all questions are answered.
void TWebSiteTree::MoveHistoryWebSite()
{
    if (!m_model || !m_history || !m_history->currentItem())
        return;
    // Copied out first, because FillHistoryList deletes the row it comes from.
    const QString file = HistoryItemFile(m_history->currentItem());
    // The list holds only files that existed when it was filled, so this one has vanished since.
    if (!QFileInfo::exists(file)) {
        if (MessageDlg(u"Korvex couldn't find this WebSite file. Do you want to remove it from the list?"_s,
                       mtConfirmation, mbYesNo) == mrYes) {
            m_model->History.removeAll(file);
            FillHistoryList();
        }
        return;
    }
    // Each key of the section is a process id. With only this program's own id there, mine is set
    // and other is not; one foreign id is enough to refuse.
    bool other = false, mine = false;
    const TCheckFile check(TKorvexProject::CheckFileName(file));
    for (const auto &[pid, state] : check.ReadSectionValues(u"Processes"_s)) {
        if (pid == m_model->PID())
            mine = true;
        else
            other = true;
    }
    if (other) {
        MessageDlg(u"Sorry. This WebSite is currently in use by another user. It cannot be moved at this time."_s,
                   mtInformation, mbOK);
        return;
    }
    if (mine && m_model->IsOpen()) {
        MessageDlg(u"Sorry. You need to close this WebSite before you can move it. It cannot be moved at this time."_s,
                   mtInformation, mbOK);
        return;
    }
    // A host hook, if set, takes the place of the folder dialog.
    const QString folder = Host.ChooseDirectory ? Host.ChooseDirectory()
                                                : kv::BrowseForFolder(m_history, u"Choose Directory"_s);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QString target = JoinPath(folder, QFileInfo(file).fileName());
    bool replace = false;
    // Only the WebSite file is asked about, but a yes also lets the companions be replaced. If
    // just a companion is in the way, replace stays false and MoveWebSiteFiles refuses with its
    // own message.
    if (QFileInfo::exists(target)) {
        if (MessageDlg(u"There is already a WebSite with this name in the directory you chose. Do you want to replace it?"_s,
                       mtConfirmation, mbYesNo) != mrYes)
            return;
        replace = true;
    }
    QString error;
    if (!MoveWebSiteFiles(file, folder, replace, &error)) {
        MessageDlg(error, mtError, mbOK);
        return;
    }
    // The history follows the WebSite to its new place.
    const qsizetype at = m_model->History.indexOf(file);
    const QString moved = QFileInfo(target).absoluteFilePath();
    if (at >= 0) {
        m_model->History[at] = moved;
        // The WebSite that was replaced may have been in the history under this same path, which
        // would now be there twice.
        m_model->History.removeDuplicates();
    }
    m_model->SaveHistory();
    FillHistoryList();
}

// Shows or hides the history list, gives it its share of the splitter and stores the choice for
// later.
void TWebSiteTree::ShowHistoryList(bool show)
{
    if (m_history) {
        m_history->setVisible(show);
        m_history->setMinimumHeight(show ? 40 : 0);
    }
    TKorvexReg &reg = kv::CreateGateway();
    // Used when the key cannot be opened or holds no value.
    int split = 60;
    if (OpenProductKey(reg, u"Config\\Resource"_s, false) && OpenProductKey(reg, u"Config\\Resource\\Projects"_s, true)) {
        split = reg.ValueExists(u"HistorySplit"_s) ? ReadSettingInteger(reg, u"HistorySplit"_s, 60) : 60;
    }
    CloseProductKey(reg);
    if (HistorySplitter) {
        HistorySplitter->setHandleWidth(show ? 3 : 0);
        QList<int> sizes = HistorySplitter->sizes();
        if (sizes.size() >= 2) {
            // A splitter not laid out yet has no height to share: the tree and the list get the
            // larger part once it has.
            const int total = qMax(sizes[0] + sizes[1], split * 10);
            // Shown at 60 in a total of 800, the parts are 60 and 740; hidden, they are 0 and 800.
            // Two sizes of 0 count as a total of 600, giving 60 and 540.
            sizes[0] = show ? split : 0;
            sizes[1] = qMax(0, total - sizes[0]);
            HistorySplitter->setSizes(sizes);
        }
    }
    if (OpenProductKey(reg, u"Projects"_s, true))
        reg.WriteBool(u"ShowHistory"_s, show);
    CloseProductKey(reg);
}

} // namespace kv::website
