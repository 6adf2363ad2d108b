/*
 * Gives icons integer indexes and turns those indexes back into pictures. Items and file names are
 * first reduced to an icon name, which indexForName looks up in one registry shared by the whole
 * process and appends on first use. Entries are not removed or moved, so an index stays valid once
 * given. ShellIcon reads the registry by index, and ShellIconPixmap and ShellLinkIcon build on it.
 */
#include "ui/shell/shellicons.h"

#include "shell/shellnamespace.h"

#include <QFileIconProvider>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>

namespace {

struct Registry {
    QList<QIcon> icons;
    QHash<QString, int> byName;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QIcon fallbackFor(const QString &name)
{
    static QFileIconProvider provider;
    if (name == QLatin1String("computer"))
        return provider.icon(QFileIconProvider::Computer);
    if (name.startsWith(QLatin1String("drive")))
        return provider.icon(QFileIconProvider::Drive);
    if (name.startsWith(QLatin1String("folder")) || name.startsWith(QLatin1String("user-")))
        return provider.icon(QFileIconProvider::Folder);
    return provider.icon(QFileIconProvider::File);
}

int indexForName(const QString &name)
{
    Registry &r = registry();
    if (r.icons.isEmpty()) {
        // This entry has to go in before any named one, because GetPidlIconIndex answers 0 for an
        // item whose attributes can not be read.
        r.icons.append(fallbackFor(QString())); // index 0: the plain document
        r.byName.insert(QString(), 0);
    }
    auto it = r.byName.constFind(name);
    if (it != r.byName.cend())
        return *it;
    const int index = static_cast<int>(r.icons.size());
    r.icons.append(QIcon::fromTheme(name, fallbackFor(name)));
    r.byName.insert(name, index);
    return index;
}

} // namespace

int GetPidlIconIndex(const Pidl &absolute, int flags)
{
    quint32 attributes = 0;
    if (!ShellNamespace::GetAttributesOf(absolute, sfgao::FOLDER | sfgao::FILESYSTEM | sfgao::LINK, attributes))
        return 0;
    return indexForName(ShellNamespace::IconName(absolute, attributes, flags & shilOpen));
}

int GetFileTypeIconIndex(const QString &fileName, int flags)
{
    static QMimeDatabase db;
    return indexForName(db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).iconName());
}

QIcon ShellIcon(int index)
{
    const Registry &r = registry();
    return index >= 0 && index < r.icons.size() ? r.icons.at(index) : QIcon();
}

int ShellIconIndexForName(const QString &name) { return indexForName(name); }

QIcon ShellLinkIcon(int index)
{
    // Keyed by index alone, which works because the registry never gives an index to another name.
    // The overlay is thus drawn once per index.
    static QHash<int, QIcon> linked;
    auto it = linked.find(index);
    if (it == linked.end())
        it = linked.insert(index, QIcon(ShellIconPixmap(index, shilSmall, true)));
    return *it;
}

int ShellIconCount() { return static_cast<int>(registry().icons.size()); }

QPixmap ShellIconPixmap(int index, int flags, bool linkOverlay)
{
    const int size = (flags & shilLarge) ? 32 : 16;
    QPixmap pixmap = ShellIcon(index).pixmap(size, size);
    // An index out of range gives a null icon and so a null pixmap. The transparent one keeps the
    // expected size and gives the painter something to draw on.
    if (pixmap.isNull()) {
        pixmap = QPixmap(size, size);
        pixmap.fill(Qt::transparent);
    }
    if (linkOverlay) {
        QPainter p(&pixmap);
        const int e = size / 2;
        const QIcon emblem = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
        if (!emblem.isNull()) {
            p.drawPixmap(0, size - e, emblem.pixmap(e, e));
        } else {
            // Our own small arrow on a white square, as shortcuts are marked.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(0, size - e, e, e, Qt::white);
            p.setPen(QPen(Qt::black, 1));
            // A one pixel pen makes drawRect cover one pixel more than the width given: at size
            // 16, e is 8, and a width of 7 frames the 8 pixel square.
            p.drawRect(0, size - e, e - 1, e - 1);
            p.drawLine(2, size - 2, e - 3, size - e + 2);
            p.drawLine(e - 3, size - e + 2, e - 3, size - e + 4);
            p.drawLine(e - 3, size - e + 2, e - 5, size - e + 2);
        }
    }
    return pixmap;
}
