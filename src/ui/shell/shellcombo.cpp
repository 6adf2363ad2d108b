/*
 * Offers the current folder, the folders leading to it and a few fixed places in a drop-down. A
 * picked row, GoUp and the linked list's FolderChanged all end in SetPath, which normalizes the
 * path, rebuilds the rows through ItemsFor and fill, passes the folder to the list and emits
 * PathChanged. Comparisons with m_path keep combo and list from calling each other endlessly.
 */
#include "ui/shell/shellcombo.h"

#include "ui/shell/shelllist.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStyledItemDelegate>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int IndentRole = Qt::UserRole + 1;
// addItem stores its user data under Qt::UserRole, so this role has to keep that value for the
// paths to be read back.
constexpr int PathRole = Qt::UserRole;

// Indents each row of the drop-down by its level.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem shifted = option;
        // Only the left edge moves, by 10 pixels a level: indent 3 starts 30 pixels in and the
        // right edge stays put.
        shifted.rect.adjust(10 * index.data(IndentRole).toInt(), 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }
};

QString displayName(const QString &path)
{
    // The root has no file name, so it would otherwise get an empty text.
    if (path == u"/"_s)
        return u"File System"_s;
    return QFileInfo(path).fileName();
}

} // namespace

TPTShellCombo::TPTShellCombo(QWidget *parent) : QComboBox(parent)
{
    setObjectName(u"PTShellCombo"_s);
    setItemDelegate(new IndentDelegate(this));
    setMaxVisibleItems(16);
    // Qt sends activated only for a user's choice, so setCurrentIndex in fill does not come back
    // here. The path is copied first because SetPath clears the rows.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        const QString path = itemData(row, PathRole).toString();
        if (!path.isEmpty())
            SetPath(path);
    });
}

QList<TPTShellCombo::TItem> TPTShellCombo::ItemsFor(const QString &folder)
{
    // The chain follows Home when the folder lies under it, else the file system's root.
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString desktop = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QList<TItem> items;
    items.append({u"Desktop"_s, QFileInfo(desktop).isDir() ? desktop : home, 0});
    // The added slash keeps a sibling such as /home/u2 from counting as lying under /home/u.
    const bool underHome = path == home || path.startsWith(home + u'/');
    items.append({u"Home"_s, home, 1});
    QString base = home;
    int baseIndent = 1;
    if (underHome) {
        items.append({u"File System"_s, u"/"_s, 1});
    } else {
        items.append({u"File System"_s, u"/"_s, 1});
        base = u"/"_s;
    }
    // With home /home/u, the folder /home/u/docs/web puts docs (indent 2) and web (indent 3) at
    // row 2, right after Home. For /usr/share, usr and share go to row 3, after File System.
    const int insertAt = underHome ? 2 : 3;
    QList<TItem> chain;
    QString rest = path.mid(base.size());
    QString walk = base;
    int indent = baseIndent + 1;
    for (const QString &part : rest.split(u'/', Qt::SkipEmptyParts)) {
        walk = walk == u"/"_s ? walk + part : walk + u'/' + part;
        chain.append({part, walk, indent++});
    }
    for (int i = 0; i < chain.size(); ++i)
        items.insert(insertAt + i, chain[i]);
    return items;
}

void TPTShellCombo::fill()
{
    m_filling = true;
    clear();
    QFileIconProvider icons;
    int current = -1;
    const QList<TItem> items = ItemsFor(m_path);
    for (int i = 0; i < items.size(); ++i) {
        const TItem &item = items[i];
        addItem(icons.icon(QFileIconProvider::Folder), item.Text, item.Path);
        setItemData(i, item.Indent, IndentRole);
        setItemData(i, item.Path, Qt::ToolTipRole);
        // A path can occur twice, as the desktop folder does at the top and again in the chain
        // under Home; the deeper row wins.
        if (item.Path == m_path && (current < 0 || item.Indent > items[current].Indent))
            current = i;
    }
    if (current < 0) {
        addItem(icons.icon(QFileIconProvider::Folder), displayName(m_path), m_path);
        current = count() - 1;
    }
    setCurrentIndex(current);
    m_filling = false;
}

void TPTShellCombo::SetPath(const QString &folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The count check lets the first call fill an empty combo even when the path is unchanged.
    if (path == m_path && count() > 0)
        return;
    // Set before the list is told, so a FolderChanged it sends back finds the same path and stops.
    m_path = path;
    fill();
    if (m_list && m_list->Folder() != m_path)
        m_list->SetFolder(m_path);
    Q_EMIT PathChanged(m_path);
}

void TPTShellCombo::GoUp(int levels)
{
    QDir dir(m_path);
    // Stops at the root, so GoUp(5) from /usr/share ends at "/".
    for (int i = 0; i < levels && !dir.isRoot(); ++i)
        dir.cdUp();
    SetPath(dir.path());
}

// Links both directions, but moves neither side until the next folder change.
void TPTShellCombo::SetShellList(TPTShellList *list)
{
    m_list = list;
    if (!list)
        return;
    connect(list, &TPTShellList::FolderChanged, this, [this](const QString &folder) {
        if (folder != m_path)
            SetPath(folder);
    });
}
