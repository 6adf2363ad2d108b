#pragma once
// The folder-browse dialog: a resizable form with a shell folder tree from which the user picks a
// folder, or types its path in the field below the tree, with optional buttons that create and
// delete folders. OK takes only a folder that is there: one that is not is named in a box and the
// form stays open. The component keeps the chosen folder and the form's last size between runs, so
// the next run starts where the last one ended.

#include "shell/shellutils.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSizeGrip;
class QToolButton;
class QWidget;
class TPTCustomShellTree;
class TPTFrame;
class TPTFrmFolderBrowseDlg;

enum TPTFolderBrowseDlgOption : quint16 {
    ptfbCreateDeleteButtons = 1u << 0,
    ptfbContextMenus = 1u << 1,
    ptfbReadOnly = 1u << 2,
    ptfbIncludeNonFolders = 1u << 3,
    ptfbOleDrag = 1u << 4,
    ptfbOleDrop = 1u << 5,
    ptfbCreateFolderIcon = 1u << 6,
    ptfbDeleteFolderIcon = 1u << 7,
    ptfbVirtualFolders = 1u << 8,
    ptfbShowHidden = 1u << 9,
};
using TPTFolderBrowseDlgOptions = quint16;
inline constexpr TPTFolderBrowseDlgOptions DefaultFolderBrowseOptions =
    ptfbContextMenus | ptfbCreateFolderIcon | ptfbDeleteFolderIcon | ptfbShowHidden;

// The form of one run.
class TPTFrmFolderBrowseDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPTFrmFolderBrowseDlg(QWidget *parent = nullptr);
    ~TPTFrmFolderBrowseDlg() override;

    // The designed frame: a window is this much larger than its client area.
    static constexpr int FrameWidth = 8;
    static constexpr int FrameHeight = 27;

    void ApplyOptions(TPTFolderBrowseDlgOptions options);
    TPTFolderBrowseDlgOptions Options() const { return m_options; }

    TPTFrame *StatusTxt;
    QToolButton *CreateNewFolderBtn;
    QToolButton *DeleteFolderBtn;
    TPTCustomShellTree *PTShellTree1;
    // The path of the folder selected in the tree, or one the user typed ("~" is the home folder; a
    // relative path is taken from the folder selected in the tree).
    QLabel *FolderLbl;
    QLineEdit *FolderEdit;
    QWidget *ButtonPanel;
    QPushButton *OkBtn;
    QPushButton *CancelBtn;
    QPushButton *CreateBtn;
    QPushButton *DeleteBtn;
    QSizeGrip *SizeGrip;

    // The folder selected when the tree has been filled.
    Pidl StartFolder;
    std::function<void(TPTFrmFolderBrowseDlg *, const Pidl &)> OnSelChange;
    std::function<void(TPTFrmFolderBrowseDlg *)> OnFormShow, OnFormClose;

    // Places the controls for the current size.
    void Relayout();
    // The folder OK took (the typed path's, else the tree's); empty before OK.
    Pidl ChosenFolder() const { return m_chosen; }
    // The folder the field names, as an absolute path (empty when it names none).
    QString TypedFolderPath() const;
    // Takes the folder the field names when it is there; else names it in a box and stays open.
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void selectionChanged();
    void createFolder();
    void deleteFolder();

    bool m_autoFill = false; // the tree fills itself once the form is shown
    bool m_filled = false;
    Pidl m_chosen;
    TPTFolderBrowseDlgOptions m_options = DefaultFolderBrowseOptions;
};

class TPTFolderBrowseDlg : public QObject {
    Q_OBJECT
public:
    explicit TPTFolderBrowseDlg(QObject *parent = nullptr);
    ~TPTFolderBrowseDlg() override;

    int FormWidth = -1;
    int FormHeight = -1;
    Qt::WindowState FormWindowState = Qt::WindowNoState;
    QString Title;
    QString StatusText;
    Pidl BaseFolder; // the root of the tree (the desktop when empty)
    TPTFolderBrowseDlgOptions Options = DefaultFolderBrowseOptions;

    std::function<void(TPTFolderBrowseDlg *)> OnInitialized;
    std::function<void(TPTFrmFolderBrowseDlg *, const Pidl &)> OnSelChange;
    std::function<void(TPTFrmFolderBrowseDlg *)> OnFormShow, OnFormClose;

    // Shows the form modally; true when the user confirmed. Raises EAlreadyExecuting on re-entry.
    bool Execute();
    // The chosen folder; the desktop until a run is confirmed.
    Pidl Folder() const { return m_folder; }
    void SetFolder(const Pidl &folder) { m_folder = folder; }
    // The file-system path of the chosen folder (empty for a folder outside the file system).
    QString GetFolderPath() const;
    // A path in place of a folder list (ignored when the path does not exist).
    void SetFolderPath(const QString &path);
    TPTFrmFolderBrowseDlg *Form() const { return m_form; }

    // Tests answer the form through this hook: it gets the set-up form in place of being shown
    // modally and returns the form's result.
    using TFormHook = std::function<int(TPTFrmFolderBrowseDlg *)>;
    static TFormHook SetFormHook(TFormHook hook);

private:
    bool run();

    bool m_running = false;
    QPointer<TPTFrmFolderBrowseDlg> m_form;
    Pidl m_folder;
};

namespace kv {
// Asks for a folder with the folder-browse dialog, starting at start (when it exists); the chosen
// path, or empty when cancelled.
QString BrowseForFolder(QWidget *owner, const QString &title, const QString &start = QString());
} // namespace kv
