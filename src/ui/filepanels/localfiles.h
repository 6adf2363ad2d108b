#pragma once
// The Local Files panel: a folder tree above (or beside) the file list of its selected folder, the
// path combo that roots the tree, the favourite folders, a file-type filter and the view style.
// Documents open from it, image and link tags go into the active document, files go to the trash
// through the shell verbs, and files come down from the Internet Files panel by drag and drop with
// the replace questions.

#include "ui/filepanels/favourites.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QMenu;
class QSplitter;
class QToolButton;
class TDirFavourites;
class TInternetFiles;
class TPTCustomShellTree;
class TPTShellCombo;
class TPTShellList;


// Whether the file is a web image (its extension holds gif, png, jpg or jpeg).
bool IsWebImage(const QString &file);

// Yes, No, Cancel or All for one target that exists ("This folder already contains a file called
// "name"" CR LF "Do you want to replace it?"); the answers of TFtpTransfers (6, 7, 2, 8).
using TReplaceQuestion = std::function<int(const QString &question)>;
int AskReplaceOnScreen(QWidget *owner, const QString &question);
QString ReplaceQuestion(const QString &name);

class TLocalFilesPanel : public QWidget {
    Q_OBJECT
public:
    TLocalFilesPanel(const TDocumentAccess &document, QWidget *parent = nullptr);
    ~TLocalFilesPanel() override;

    TPTCustomShellTree *ptTree;
    TPTShellList *ptList;
    TPTShellCombo *cmbLocalDrives;
    QComboBox *cmbFilter;
    QToolButton *btnViewStyle, *btnViewDrop;
    QSplitter *ptSplitFiles;
    TDirFavourites *DirFavourites;

    // Where the Internet Files panel is (looked up at drop time); unset: none.
    std::function<TInternetFiles *()> InternetFiles;
    // The picture commands of the list's menu, as the window offers them.
    std::function<void(const QString &file)> PreviewImage;
    std::function<void(const QString &folder)> ShowThumbnails;
    std::function<void(const QString &folder)> ShowMultimediaManager;
    // The replace question; unset: a box on screen.
    TReplaceQuestion OnAskReplace;

    // After a move to another dock: the tree (hidden while the panel moved) refreshed and shown
    // again, a third of the panel, and the view-style button's picture.
    void RefreshLayout();
    // Reads "Config\Resource\Files" (nothing when it is missing).
    void RestoreLocalFilesState();
    // Shows the folder in the tree and the list.
    void ShowFolder(const QString &folder);
    QString Folder() const;
    void cmbFilterChange(int index);
    void cmbLocalDrivesChange();
    // 0 large icons, 1 small icons, 2 list, 3 details; written to "List State" at once.
    void SetViewStyle(int style);
    int ViewStyle() const;
    void ToggleAlignment();
    // The list's double-click on a file: opens a document, or inserts an image or a link to it.
    bool ptListDblClick(const QString &file);
    // "Insert as &Link" / "Insert Image" on the selected file.
    bool InsertSelected(bool asImage);
    // The drop of the Internet Files list's selection: each selected file comes down into the
    // folder, last first, with the replace questions; answers the number downloaded.
    int DownloadRemoteSelectionToLocalFolder(TInternetFiles *remote, const QString &folder);
    // A folder of the WebSites tree dropped here: copied as a whole tree into the folder (a folder
    // of that name there already: the replace question). Answers the folder copy's answer (0 when
    // nothing was done).
    int CopyWebSiteFolder(const QString &source, const QString &folder);
    // The selected entries of the WebSites documents list dropped here: copied into the folder,
    // the last first, each existing file replaced after the question (Yes, No, Cancel, All).
    // Answers the number copied.
    int CopySelectedWebSiteDocuments(const QStringList &files, const QString &folder);
    // The drag data of the dragged files (what the list hands to other controls).
    void MakeDragData(const QStringList &paths, class QMimeData *data) const;
    // The list's pop-up menu as it stands for the current selection (the caller owns it).
    QMenu *CreateListMenu();
    // The folder tree's pop-up menu (the caller owns it): alignment, "Add To Favourite
    // Directories", "New Folder" and the folder's cut, copy, paste, delete and rename.
    QMenu *CreateTreeMenu();
    // The panel is about to move: the folder tree hides until it has arrived.
    void BeginDockChange();
    // The panel arrived in its new place: the tree is read again and takes a third of the panel's
    // height (when it sits above the list), the view-style button shows the list's style, and the
    // tree shows again.
    void DockChanged();
    // The options' file-type filters changed: the filter combo takes the new captions, keeps the
    // one it showed (the first when it is gone) and the list follows it.
    void FileFiltersChanged();
    // Set when start-up has finished: filter changes are written from then on.
    bool StartupFinished = true;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void writeValue(const QString &name, int value);
    TDocumentAccess m_document;
    int m_style = 0;
    // While the panel is made the path combo is filled once, at the end, for the folder shown.
    bool m_building = true;
};
