#pragma once
// The WebSites panel: the open WebSite's folders as a tree, the files of the chosen folder in a
// documents list, the WebSites used before in a history list, and the buttons that create, open,
// close, upload and check a WebSite; a second page lists the WebSite's tasks. The panel is a thin
// face over the WebSite model: every operation is a call into TKorvexProject or TWebSiteTree.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QMimeData;
class QLabel;
class QSplitter;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TKorvexProject;
class TPTShellList;
struct TTaskDetails;
struct TCheckResults;

namespace kv::website {

class TWebSiteTree;

// One item of a pop-up menu as it is adapted: shown or not, and its caption.
struct TMenuItemState {
    bool Visible = false;
    QString Caption;
};
// The fourteen items of the WebSite tree's pop-up menu for a node: the WebSite node or a folder,
// expanded or not, with documents open or not. A node without a record shows only the first items.
QList<TMenuItemState> WebSiteTreeMenuItems(bool hasRecord, bool webSiteNode, bool expanded, bool documentsOpen);

// The four view styles of the documents list, in the order the view-style button cycles them.
QString ViewStyleName(int style);
// The next style of the cycle: large icons, small icons, list, details, large icons.
int NextViewStyle(int style);
// Whether a new tree label is free of the characters no file name may hold; when not, *message is
// the warning for a folder or for the WebSite node.
bool ValidTreeLabel(const QString &label, bool webSiteNode, QString *message = nullptr);
// Whether the documents list shows the file: never the preview files.
bool ShowsInDocumentsList(const QString &fileName);

class TWebSitesPanel : public QWidget {
    Q_OBJECT
public:
    // What the panel's buttons ask of the main window.
    struct THost {
        std::function<bool()> RunWizard;          // the new-WebSite wizard
        std::function<void()> OpenWebSite;        // the Open WebSite dialog
        std::function<void()> CloseWebSite;
        std::function<void()> ShowProperties;
        std::function<void()> CheckWebSite;       // check the whole WebSite for errors
        std::function<void()> ReplaceInWebSite;   // the WebSite-wide find and replace
    };

    TWebSitesPanel(TKorvexProject *model, QWidget *parent = nullptr);
    ~TWebSitesPanel() override;

    THost Host;

    TKorvexProject *Model() const;
    TWebSiteTree *WebSiteTree() const { return m_webSiteTree; }
    QTabWidget *Pages() const { return m_pages; }
    QTreeWidget *Tree() const { return m_tree; }
    TPTShellList *Files() const { return m_files; }
    QTreeWidget *HistoryList() const { return m_history; }
    QTreeWidget *TaskList() const { return m_tasks; }
    QComboBox *FilterCombo() const { return m_filter; }
    QComboBox *TaskFilterCombo() const { return m_taskFilter; }
    // A button of the panel by its name ("spdWizard", "spdWebSiteClose", "spdTaskNew", ...).
    QToolButton *Button(const QString &name) const;

    // --- the documents list's view style ------------------------------------------------------
    int ViewStyle() const { return m_viewStyle; }
    // Sets the style, stores it as "List State" and shows its picture on the view-style button.
    void SetViewStyle(int style);
    void CycleViewStyle();

    // --- the panel's stored state -------------------------------------------------------------
    void RestoreState();
    void SaveState();
    // A choice in the filter combo: stored (once start-up has finished) and handed to the model.
    void ChooseFilter(int index);
    bool StartupFinished = true;
    // The options' file-type filters changed: the filter combo takes the new captions, keeps the
    // one it showed (the first when it is gone), and the documents list follows it.
    void FileFiltersChanged();

    // --- moving the panel ---------------------------------------------------------------------
    // Before a move the opened folders of the tree are noted (nothing while no WebSite is open);
    // after it they are opened again and the documents list is read again.
    void BeginDockChange();
    void DockChanged();

    // --- the buttons --------------------------------------------------------------------------
    void UploadWebSite();
    void BackupWebSite();
    void ShowHistory(bool show);

    // --- the tasks page -----------------------------------------------------------------------
    // The key of the selected task, or empty.
    QString SelectedTaskKey() const;
    void SelectTask(const QString &key);
    void ShowTaskRows(const QList<TTaskDetails> &tasks);
    void SortTasks(int column);
    void SetTaskStatus(int status);

    // --- the checks page ----------------------------------------------------------------------
    QTreeWidget *ChecksTree() const { return m_checks; }
    // Checks every document of the WebSite; the number of findings listed.
    int CheckWebSite();
    // The checks buttons follow the chosen node.
    void UpdateCheckButtons();

    // --- menus and drops ----------------------------------------------------------------------
    // The tree's pop-up menu for the node (built, adapted, shown; the chosen item is run). Tests
    // choose the item by its index through ChooseMenuItem.
    void ShowTreeMenu(QTreeWidgetItem *node, const QPoint &globalPos);
    void RunTreeMenuItem(QTreeWidgetItem *node, int index, const QString &caption);
    std::function<int(const QList<TMenuItemState> &)> ChooseMenuItem;
    // The documents list's pop-up menu.
    void ShowDocumentsMenu(const QPoint &globalPos);
    // Local files and folders dropped on a folder of the WebSite: files are copied into it, folders
    // as whole trees; the number of files and folders taken. Nothing while no WebSite is open.
    int DropPaths(const QString &folder, const QStringList &paths);
    // The answers of the replace questions of a drop (tests): Yes 6, No 7, Cancel 2, All 8.
    std::function<int(const QString &question, bool folder)> AskReplace;
    // The document window's active document, for the tree menu's "Add Current Document".
    std::function<QString()> ActiveDocumentFile;

    // A tree label edited by the user: renames the folder or the WebSite, or reverts the label.
    bool RenameNode(QTreeWidgetItem *node, const QString &label);

private:
    void buildWebSitesPage();
    void buildTasksPage();
    void buildChecksPage();
    void editCheckedLink(QTreeWidgetItem *node);
    void webSiteOpened();
    void webSiteClosed();
    void updateTaskButtons();
    void showTaskMenu(const QPoint &at);
    QToolButton *addButton(QWidget *parent, const QString &name, const QString &hint, bool enabled);
    void showViewStyleMenu();
    void uploadChecked(const std::function<void()> &upload);
    bool eventFilter(QObject *watched, QEvent *event) override;
    QStringList droppedPaths(const QMimeData *data) const;

    QPointer<TKorvexProject> m_model;
    // The WebSite file and the opened folders of the tree noted before a move.
    QString m_movingWebSite;
    QStringList m_movingExpanded;
    TWebSiteTree *m_webSiteTree = nullptr;
    QTabWidget *m_pages = nullptr;
    QSplitter *m_historySplitter = nullptr;
    QSplitter *m_treeSplitter = nullptr;
    QTreeWidget *m_tree = nullptr;
    TPTShellList *m_files = nullptr;
    QTreeWidget *m_history = nullptr;
    QTreeWidget *m_tasks = nullptr;
    QComboBox *m_filter = nullptr;
    QComboBox *m_taskFilter = nullptr;
    QWidget *m_tasksPage = nullptr;
    QTreeWidget *m_checks = nullptr;
    QLabel *m_checkStatus = nullptr;
    std::shared_ptr<TCheckResults> m_checkResults;
    int m_viewStyle = 0;
    std::function<void()> m_editTaskFile;
    QPoint m_dragStart{-1, -1};
    bool m_renaming = false;
};

} // namespace kv::website
