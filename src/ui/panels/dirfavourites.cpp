/*
 * Keeps a list of favourite folders in a combo and takes the panel to the one chosen. Choosing an
 * entry and pressing Enter both run cmbDirFavesChange, which selects the folder in the tree, shows
 * the tree's resulting path in the drives combo and then calls the panel's handler. Adding runs
 * the other way, from the tree's selection into the list and the store. The tree and the drives
 * combo are guarded pointers, so each is tested before use.
 */
#include "ui/panels/dirfavourites.h"

#include "core/korvexreg.h"
#include "ui/shell/shelltree.h"
#include "ui/widgets/historycombo.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>

using namespace Qt::Literals::StringLiterals;

TDirFavourites::TDirFavourites(TPTCustomShellTree *tree, QComboBox *cmbLocalDrives, QWidget *parent)
    : QObject(parent), m_tree(tree), m_drives(cmbLocalDrives), m_combo(new TTolvCombo(parent))
{
    m_combo->setObjectName(u"cmbDirFaves"_s);
    m_combo->SetRegPath(ProductKeyPath() + u"\\Config\\Recent"_s);
    m_combo->SetRegValue(u"DirFaves"_s);
    m_combo->SetRegStore(true);
    // No duplicates, compared as local folder names are: exactly (see popDirFavesClick).
    m_combo->SetPreventDuplicates(false);
    m_combo->SetMaxItems(20);
    m_combo->setMaxVisibleItems(8);
    m_combo->setEditable(true);
    m_combo->setToolTip(u"Favourite Directories"_s);
    m_combo->Loaded();
    m_combo->OnClick = [this](TTolvCombo *) { cmbDirFavesChange(); };
    // A folder typed into the box is gone to when Enter confirms it (the box has the focus and
    // keeps the key; its line edit never sees it).
    m_combo->OnEnter = [this](TTolvCombo *) { cmbDirFavesChange(); };
    // Both widgets need the policy, since a right click on the text lands on the line edit, which
    // would otherwise show its own edit menu. lineEdit() is null until setEditable(true) has run.
    for (QWidget *w : {static_cast<QWidget *>(m_combo), static_cast<QWidget *>(m_combo->lineEdit())}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &at) {
            QMenu *menu = CreateMenu(m_combo);
            // The combo is the menu's parent, so without this every right click would leave one
            // more menu alive until the combo goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(w->mapToGlobal(at));
        });
    }
}

TDirFavourites::~TDirFavourites() = default;

void TDirFavourites::popDirFavesClick()
{
    if (!m_tree)
        return;
    const QString path = m_tree->GetSelectedPath();
    if (path.isEmpty())
        return;
    // Case counts here: "/work/Docs" and "/work/docs" are two favourites.
    if (m_combo->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        m_combo->AddHistoryItem(path);
    m_combo->TrimToMaxItems();
    m_combo->setEditText(path);
    m_combo->WriteToRegistry();
}

void TDirFavourites::cmbDirFavesChange()
{
    const QString path = m_combo->currentText();
    // A favourite whose folder has gone is passed over.
    if (path.isEmpty() || !QFileInfo(path).isDir() || !m_tree)
        return;
    m_tree->SelectPath(path);
    if (m_drives) {
        // Read back from the tree, so the drives combo shows what the tree really selected.
        const QString current = m_tree->GetSelectedPath();
        if (m_drives->isEditable())
            m_drives->setEditText(current);
        else {
            int i = m_drives->findText(current);
            if (i < 0) {
                m_drives->addItem(current);
                // addItem appends, so the new entry is the last: with 4 entries before, its index
                // is 4.
                i = m_drives->count() - 1;
            }
            m_drives->setCurrentIndex(i);
        }
    }
    if (cmbLocalDrivesChange)
        cmbLocalDrivesChange();
}

void TDirFavourites::popRemoveDirFaveClick()
{
    // Text that was typed but is not on the list gives -1, and nothing is removed.
    const int i = m_combo->findText(m_combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        m_combo->removeItem(i);
}

QMenu *TDirFavourites::CreateMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"popDirFaves"_s);
    menu->addAction(u"&Remove Directory from Favourites"_s, this, &TDirFavourites::popRemoveDirFaveClick);
    return menu;
}
