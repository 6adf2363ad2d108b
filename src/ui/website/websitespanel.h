#pragma once
// The WebSites panel: the open WebSite's folders as a tree, the files of the chosen folder in a
// documents list, the WebSites used before in a history list, and the buttons that create, open,
// close, upload and check a WebSite; further pages list the WebSite's tasks, what the link check
// found, and browse the WebSite's own pages. The panel is a thin face over the WebSite model: every
// operation is a call into TKorvexProject or TWebSiteTree.

#include "website/resourcecollect.h"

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
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TFramePexor;
class TKorvexProject;
class TLinkVerifier;
class TPTShellList;
struct TTaskDetails;
struct TCheckResults;
class TCustomDocList;
class TLinkDocList;
class TResourceDocList;
class TLinkChecker;
class TInternetFiles;

namespace kv::website {

class TWebSiteTree;

// One item of a pop-up menu as it is adapted: shown or not, and its caption.
struct TMenuItemState {
    bool Visible = false;
    QString Caption;
    bool Enabled = true;
};
// The fourteen items of the WebSite tree's pop-up menu for a node: the WebSite node or a folder,
// expanded or not, with documents open or not. A node without a record shows only the first items.
QList<TMenuItemState> WebSiteTreeMenuItems(bool hasRecord, bool webSiteNode, bool expanded, bool documentsOpen);

// What the documents list's pop-up menu is adapted to: the selected entries (the first one's path),
// the kind of that file, the active document, the splitter and the file's upload state.
struct TDocumentsMenuInput {
    int Selected = 0;
    QString Path;
    bool DocumentExtension = false;
    bool WebImage = false;
    bool Image = false;
    bool DocumentOpen = false;
    bool TextSelected = false;   // in the active document
    bool HorizontalSplit = true; // tree above the list
    bool CanUpload = false;
    bool UploadPrevented = false;
};
// The twenty-three items of the documents list's pop-up menu.
QList<TMenuItemState> DocumentsMenuItems(const TDocumentsMenuInput &input);
// The indexes of that menu's items that act.
enum TDocumentsMenuItem {
    dmAlignment = 0, dmView = 1, dmInsert = 3, dmOpen = 4, dmPreviewImage = 5, dmPaintShop = 6, dmThumbnails = 7,
    dmMultimedia = 8, dmUpload = 10, dmCheck = 11, dmTask = 13, dmPreventUpload = 14, dmCut = 16, dmCopy = 17,
    dmPaste = 18, dmDelete = 19, dmRename = 20, dmProperties = 22
};

// Whether the site browser follows a link: never to another server ("http://", "ftp://"), and only
// when the link, expanded against the page shown, lies in the Documents folder.
bool FollowsSiteLink(const QString &link, const QString &expanded, const QString &documentsFolder);

// The four view styles of the documents list, in the order the view-style button cycles them.
QString ViewStyleName(int style);
// The next style of the cycle: large icons, small icons, list, details, large icons.
int NextViewStyle(int style);
// Whether a new tree label is free of the characters no file name may hold; when not, *message is
// the warning for a folder or for the WebSite node.
bool ValidTreeLabel(const QString &label, bool webSiteNode, QString *message = nullptr);
// Whether the documents list shows the file: never the preview files.
bool ShowsInDocumentsList(const QString &fileName);
// The warning when the server refused to write an upload: for the WebSite or a folder (selected = 0),
// or for the selected documents of the list (one document is named as such).
QString UploadRefusedText(int selected);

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
        // The WebSite-wide find and replace over a folder, or over the files when there are any.
        std::function<void(const QString &folder, const QStringList &files)> ReplaceInWebSite;
        // The active document: a link or an image tag goes in place of its selection.
        std::function<bool()> DocumentOpen;
        std::function<QString()> DocumentFileName;
        std::function<QString()> SelectedText;
        std::function<void(const QString &text)> InsertText;
        // The image and media tools at a file or a folder of the WebSite.
        std::function<void(const QString &file)> PreviewImage;
        std::function<void(const QString &folder)> ShowThumbnails;
        std::function<void(const QString &folder)> ShowMultimediaManager;
        // Links style sheets (names as the WebSite lists them) into the pages.
        std::function<void(const QStringList &pages, const QStringList &sheets, const QString &documentsFolder)>
            LinkStyleSheets;
        // What a finding of the check is edited with: the open documents take the same change.
        TOpenDocumentTagReplace ReplaceTagInOpenDocument;
        std::function<void(const QString &document, qint32 offset, const QString &tag)> OpenDocumentAtTag;
        // The proxy dialog of the link verification; true on OK.
        std::function<bool()> EditProxy;
        // A WebSite of the history was moved to another folder.
        std::function<void()> HistoryMoved;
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
    // Checks the documents of a folder (and its subfolders with recurse), or the files given, under
    // a progress window with Cancel; the findings replace the listed ones. The number found.
    int CheckFolder(const QString &folder, bool recurse);
    int CheckDocuments(const QStringList &files);
    // The checks buttons follow the chosen node.
    void UpdateCheckButtons();
    // The finding a node of the checks tree carries (null for the roots and deeper nodes).
    TCustomDocList *CheckEntry(QTreeWidgetItem *node) const;
    // The Edit WebSite Resource dialog on a finding: its target replaced in the using pages.
    void EditCheckedLink(QTreeWidgetItem *node);
    // A resource collected into the WebSite (the dialog in collect mode), or every resource listed
    // when given the "Resources" root.
    void CollectResources(QTreeWidgetItem *node);
    // Verifies one listed link, or every link when given the "Errors" root; Stop ends it.
    void VerifyLinks(QTreeWidgetItem *node);
    void StopChecking();
    bool Verifying() const { return m_verifier != nullptr; }
    // The link being verified blinks (its state icon alternates every half second); ten seconds
    // after a verification the verified links leave the list.
    QTimer *BlinkTimer() const { return m_blinkTimer; }
    QTimer *CleanupTimer() const { return m_cleanupTimer; }
    // A link node's state icon: 1 unverified, 2 verified, 3 failed, 10 being verified.
    static int CheckNodeState(const QTreeWidgetItem *node);
    // A verified link taken off the list.
    void RemoveVerifiedNode(QTreeWidgetItem *node);
    // The checks tree's pop-up menu for a node: its items, empty when none is shown.
    QList<TMenuItemState> ChecksMenuItems(QTreeWidgetItem *node) const;
    void ShowChecksMenu(QTreeWidgetItem *node, const QPoint &globalPos);
    void RunChecksMenuItem(QTreeWidgetItem *node, int index);
    // The question after a check: to show the findings, or that there are none.
    void ReportCheckResults(int count, bool lowerCaseLinks = false);

    // --- the browse page ----------------------------------------------------------------------
    TFramePexor *Browser() const { return m_browser; }
    QLabel *BrowseTitle() const { return m_browseTitle; }
    QLabel *BrowseStatus() const { return m_browseStatus; }
    // Loads the WebSite's home page (asking for one when none is set).
    bool LoadHomePage();
    void ClearBrowser();
    // A document was saved, or saved under another name: the browser shows it afresh.
    void DocumentSaved(const QString &file);
    void DocumentRenamed(const QString &oldFile, const QString &newFile);

    // --- menus and drops ----------------------------------------------------------------------
    // The tree's pop-up menu for the node (built, adapted, shown; the chosen item is run). Tests
    // choose the item by its index through ChooseMenuItem.
    void ShowTreeMenu(QTreeWidgetItem *node, const QPoint &globalPos);
    void RunTreeMenuItem(QTreeWidgetItem *node, int index, const QString &caption);
    std::function<int(const QList<TMenuItemState> &)> ChooseMenuItem;
    // The documents list's pop-up menu.
    void ShowDocumentsMenu(const QPoint &globalPos);
    TDocumentsMenuInput DocumentsMenuState() const;
    void RunDocumentsMenuItem(int index);
    // A double-click in the documents list: opens the entry, or puts a web image (a link around
    // the selection) into the open document.
    void DocumentsDoubleClick(const QString &path);
    // The text a drag out of the documents list carries.
    QString DocumentsDragText(const QString &path) const;
    // Links the WebSite's style sheets into the selected pages.
    void LinkStyleSheetsToSelection();
    // Local files and folders dropped on a folder of the WebSite: files are copied into it, folders
    // as whole trees; the number of files and folders taken. Nothing while no WebSite is open.
    int DropPaths(const QString &folder, const QStringList &paths);
    // Remote files selected in the Internet Files list dropped on a folder: downloaded into it. The
    // number of files that came down.
    int DropRemoteFiles(const QString &folder, TInternetFiles *source);
    // A remote folder dragged from the Internet Files tree onto a folder: its whole tree comes down
    // into it and the folder's node shows it. False when nothing or not everything came down.
    bool DropRemoteFolder(const QString &folder, TInternetFiles *source, const QString &remotePath);
    // The answers of the replace questions of a drop (tests): Yes 6, No 7, Cancel 2, All 8.
    std::function<int(const QString &question, bool folder)> AskReplace;
    // The document window's active document, for the tree menu's "Add Current Document".
    std::function<QString()> ActiveDocumentFile;

    // A tree label edited by the user: renames the folder or the WebSite, or reverts the label.
    bool RenameNode(QTreeWidgetItem *node, const QString &label);

private:
    void buildWebSitesPage();
    void buildWebSiteLists(QWidget *page, QVBoxLayout *layout);
    void buildWebSiteStrip(QWidget *page, QVBoxLayout *layout);
    void connectWebSiteButtons();
    void connectWebSiteTree();
    void connectDocumentsList();
    void connectHistoryList();
    void buildTasksPage();
    void buildChecksPage();
    void buildBrowsePage();
    void browserProcessing(bool busy);
    void browserHistoryChanged();
    void reloadBrowser();
    void clearCheckNodes();
    // Two blanks and the text in the checks page's status line; the text in the main status bar.
    void showCheckStatus(const QString &text);
    void addCheckNodes(const QList<const TLinkDocList *> &errors, const QList<const TResourceDocList *> &resources);
    void showCheckEntry(QTreeWidgetItem *node);
    void setCheckState(QTreeWidgetItem *node, int state);
    void blinkCheckNode();
    void removeVerifiedNodes();
    // What a check run came to: whether it ran at all (not while another run holds the WebSite),
    // the findings listed, whether it was cancelled and whether it left files out.
    struct TCheckRun {
        bool Ran = false;
        int Count = 0;
        bool Cancelled = false;
        bool LeftOut = false;
    };
    TCheckRun runCheck(const std::function<int(TLinkChecker &, TCheckResults &, QList<const TLinkDocList *> &,
                                                QList<const TResourceDocList *> &)> &check,
                       bool backup);
    // The question after a run that ran and ended (none after Cancel); a run that left files out and
    // found nothing in what it read has said so already.
    void reportCheckRun(const TCheckRun &run, bool lowerCaseLinks);
    void replaceSelection(const QString &folder);
    void webSiteOpened();
    void webSiteClosed();
    void updateTaskButtons();
    void showTaskMenu(const QPoint &at);
    QToolButton *addButton(QWidget *parent, const QString &name, const QString &hint, bool enabled);
    void showViewStyleMenu();
    void uploadChecked(const std::function<void()> &upload, int selected = 0);
    bool eventFilter(QObject *watched, QEvent *event) override;
    QStringList droppedPaths(const QMimeData *data) const;
    void showArrivals(const QString &folder);
    void applyRestoredSplit();
    // The least height (width, side by side) the tree or the documents list comes back with.
    int LeastPaneSize() const;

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
    TLinkVerifier *m_verifier = nullptr;
    QTimer *m_blinkTimer = nullptr;
    QTimer *m_cleanupTimer = nullptr;
    QTreeWidgetItem *m_blinkNode = nullptr;
    TFramePexor *m_browser = nullptr;
    QLabel *m_browseTitle = nullptr;
    QLabel *m_browseStatus = nullptr;
    int m_viewStyle = 0;
    // The stored position of the tree/list splitter until the splitter has its size; -1 then.
    int m_restoredSplit = -1;
    std::function<void()> m_editTaskFile;
    QPoint m_dragStart{-1, -1};
    bool m_renaming = false;
};

} // namespace kv::website
