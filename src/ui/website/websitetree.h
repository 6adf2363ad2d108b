#pragma once
// The open WebSite as the windows show it: its folders as a tree (the WebSite node at the root,
// its folders below, each listed when it is first expanded), the files of the chosen folder in a
// documents list, and the recently used WebSites in a history list. TWebSiteTree binds these
// widgets (any of them may be left out) to the WebSite model and does the work of their buttons
// and menus: folders are made, renamed and removed to the trash, documents are added and opened,
// and WebSites are opened from, removed from and moved with the history.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TKorvexProject;
class TPTShellList;

namespace kv::website {

// The record on every node of the WebSite tree.
struct TProjectNodeData {
    QString Path;  // the WebSite file (the root node only)
    QString Name;  // the documents folder on the root node, the folder's own name on a folder node
    int Kind = 0;  // 0 the WebSite, 1 a folder
};

// The node's record, or nothing for a node without one (the "Dummy" placeholder).
std::optional<TProjectNodeData> NodeData(const QTreeWidgetItem *node);
// Gives the node its record (and makes its label editable).
void SetNodeData(QTreeWidgetItem *node, const TProjectNodeData &data);

// Moves a WebSite file and its ".chk" and ".dsk" companions into a folder, keeping their names:
// all of them or, when one can not be moved (across file systems the files are copied and the
// sources removed only when every copy is whole), none. With replace, files of the same names
// in the folder are replaced. False with *error when nothing was moved.
bool MoveWebSiteFiles(const QString &webSiteFile, const QString &folder, bool replace, QString *error = nullptr);

class TWebSiteTree : public QObject {
    Q_OBJECT
public:
    // The documents, as the main window has them.
    struct THost {
        std::function<QString()> ActiveDocumentFile; // empty: none, or an untitled document
        std::function<bool()> ActiveDocumentUntitled;
        std::function<QStringList()> OpenDocumentFiles; // with a file name, in document order
        std::function<bool(const QString &)> OpenDocumentFile;
        // The folder chooser ("Choose Directory"): the folder, or empty when cancelled.
        std::function<QString()> ChooseDirectory;
    };

    TWebSiteTree(TKorvexProject *model, QTreeWidget *tvProjects, TPTShellList *lvWSFiles,
                 QTreeWidget *lvWebSiteHistory, QObject *parent = nullptr);
    ~TWebSiteTree() override;

    THost Host;
    // The history pane's splitter (its first pane is the history list); none: ShowHistoryList only
    // stores the choice.
    QSplitter *HistorySplitter = nullptr;

    QTreeWidget *Tree() const;
    TPTShellList *Files() const;
    QTreeWidget *History() const;

    // --- the folder tree and the documents list --------------------------------------------------
    QTreeWidgetItem *AddWebSiteNode(const QString &file);
    // The root node of the open WebSite, or null.
    QTreeWidgetItem *WebSiteNode() const;
    // Lists the node's subfolders (when its folder exists), shows its files and expands it. Always
    // false: the node has been expanded by the call.
    bool FillFolderNode(QTreeWidgetItem *node);
    // The node's folder, ending in "/".
    QString GetNodePath(const QTreeWidgetItem *node) const;
    void ShowFolderInList(QTreeWidgetItem *node);
    // After files arrived in the node's folder, and when a node listed before is opened again: an
    // expanded node (or one without children) gains the subfolders it does not list yet, each ready
    // to be expanded; the folders it lists keep their own state, opened or not.
    void RefreshFolderNode(QTreeWidgetItem *node);
    // Asks for a name and makes the folder under the node's folder; a node not listed yet is
    // listed with it.
    void CreateFolder(QTreeWidgetItem *node);
    void RemoveFolder(QTreeWidgetItem *node);
    bool RenameFolder(QTreeWidgetItem *node, const QString &newName);
    bool OpenAllDocuments(QTreeWidgetItem *node);
    bool OpenDocumentsInFolder(const QString &folder);
    void AddDocuments(QTreeWidgetItem *node);
    void AddCurrentDocument(QTreeWidgetItem *node);
    void AddAllOpenDocuments(QTreeWidgetItem *node);
    void DeleteSelectedFiles();
    int FilterIndex() const { return m_filterIndex; }
    void SetFilterIndex(int index);
    QString FilterText() const { return m_filterText; }
    // The file's icon in its open or closed form; a null icon when the file does not exist.
    static QIcon GetFileIcon(const QString &file, bool open);
    void SaveTreeExpansion();
    void RestoreTreeExpansion();

    // --- the history list ----------------------------------------------------------------------
    void FillHistoryList();
    // The full path of a history item.
    static QString HistoryItemFile(const QTreeWidgetItem *item);
    bool OpenHistoryWebSite(QTreeWidgetItem *item);
    void RemoveHistoryWebSite();
    void MoveHistoryWebSite();
    void ShowHistoryList(bool show);

private:
    void webSiteOpened(const QString &file);
    void webSiteClosed(const QString &file);
    void itemExpanded(QTreeWidgetItem *item);
    bool copyIntoFolder(const QString &source, const QString &folder, const QString &question,
                        bool askYesNoCancel, bool *cancelled);
    QTreeWidgetItem *addFolderNode(QTreeWidgetItem *parent, const QString &name);

    QPointer<TKorvexProject> m_model;
    QPointer<QTreeWidget> m_tree;
    QPointer<TPTShellList> m_files;
    QPointer<QTreeWidget> m_history;
    QStringList m_filters{QStringLiteral("*.*")};
    QString m_filterText = QStringLiteral("*.*");
    int m_filterIndex = -1;
    QList<int> m_expanded;
    bool m_filling = false;
};

} // namespace kv::website
