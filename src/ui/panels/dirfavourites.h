#pragma once
// The Local Files panel's favourite folders: a history combo whose list is kept under
// "Config\Recent", value "DirFaves". "Add To Favourite Directories" puts the folder selected in the
// panel's folder tree on the list; choosing a favourite goes to it in the tree and in the panel's
// folder combo, unless the folder no longer exists.

#include <QObject>
#include <QPointer>

#include <functional>

class QComboBox;
class QMenu;
class QWidget;
class TPTCustomShellTree;
class TTolvCombo;

class TDirFavourites : public QObject {
public:
    // The combo is made here, a child of `parent`, its history read from the store.
    TDirFavourites(TPTCustomShellTree *tree, QComboBox *cmbLocalDrives, QWidget *parent);
    ~TDirFavourites() override;

    TTolvCombo *cmbDirFaves() const { return m_combo; }
    // The folder combo's change handler of the panel, run after a favourite was chosen.
    std::function<void()> cmbLocalDrivesChange;

public:
    // "Add To Favourite Directories".
    void popDirFavesClick();
    // A favourite was chosen in the combo.
    void cmbDirFavesChange();
    // "&Remove Directory from Favourites": the entry equal to the combo's text leaves the list.
    void popRemoveDirFaveClick();
    // The combo's pop-up menu (the caller owns it).
    QMenu *CreateMenu(QWidget *parent);

private:
    QPointer<TPTCustomShellTree> m_tree;
    QPointer<QComboBox> m_drives;
    TTolvCombo *m_combo;
};
