/*
 * Turns item identifier lists into paths, names, icons and attributes and back, and changes the
 * file system by renaming and trashing. An item is one kind letter followed by its name bytes: V
 * for Home and Computer, M for a volume's root path, F for a directory entry. PathToPidl and
 * PidlToPath are the bridge between lists and disk, and the naming, attribute and rename methods
 * go through them. Enumeration and single-item queries share one attribute routine, so both report
 * the same bits for the same entry. The mounted volumes are held in a short-lived cache that path
 * conversion, naming and enumeration all read. Renames and trash moves report failure by throwing
 * EShellError.
 */
#include "shell/shellnamespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kHome("home");
const QByteArray kComputer("computer");

QByteArray enc(const QString &s) { return QFile::encodeName(s); }
QString dec(const QByteArray &b) { return QFile::decodeName(b); }

QString joinPath(const QString &dir, const QString &name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// An empty item gives '\0', which matches none of the kind letters, so callers can test the kind
// without checking the length first.
char kindOf(const QByteArray &item) { return item.isEmpty() ? '\0' : item.at(0); }

// Attributes of a file-system item from its lstat record, given whether its folder is writable.
quint32 fileAttributes(int dirFd, const char *name, const struct stat &lst, bool parentWritable)
{
    // Every entry on disk starts with these bits; the rest depend on its type, its name and the
    // permissions found below.
    quint32 a = sfgao::FILESYSTEM | sfgao::CANCOPY | sfgao::CANLINK | sfgao::HASPROPSHEET;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        // The link bit comes from the lstat record, while the target's record decides whether it
        // is a folder. A link to a folder therefore carries both LINK and FOLDER.
        a |= sfgao::LINK;
        if (fstatat(dirFd, name, &st, 0) != 0)
            st = lst; // a dangling link is a plain item
    }
    if (S_ISDIR(st.st_mode)) {
        a |= sfgao::FOLDER | sfgao::FILESYSANCESTOR | sfgao::DROPTARGET;
        // A folder's link count is 2 plus its subfolders on the file systems that count them; 1
        // means the file system does not, so subfolders are assumed.
        if (st.st_nlink != 2)
            a |= sfgao::HASSUBFOLDER;
    } else if (QByteArray(name).endsWith(".desktop")) {
        // A .desktop file points at a program or place, so it is shown as a link although it is a
        // regular file on disk.
        a |= sfgao::LINK;
    }
    if (name[0] == '.')
        a |= sfgao::HIDDEN | sfgao::GHOSTED;
    // Moving, renaming and deleting change the containing folder rather than the item, so the
    // folder's write permission decides these bits.
    if (parentWritable)
        a |= sfgao::CANMOVE | sfgao::CANRENAME | sfgao::CANDELETE;
    // AT_EACCESS tests with the effective user and group, which are the ones a later write would
    // use.
    if (faccessat(dirFd, name, W_OK, AT_EACCESS) != 0)
        a |= sfgao::READONLY;
    return a;
}

// Attributes of V and M items, found without touching the disk. None of them gets the move, rename
// or delete bits. Computer also lacks FILESYSTEM, since it has no path of its own, and that is
// what makes TypeName call it a system folder.
quint32 virtualAttributes(const QByteArray &item)
{
    const char k = kindOf(item);
    quint32 a = sfgao::FOLDER | sfgao::HASSUBFOLDER | sfgao::FILESYSANCESTOR;
    if (k == 'M' || (k == 'V' && item.mid(1) == kHome))
        a |= sfgao::FILESYSTEM | sfgao::DROPTARGET | sfgao::CANCOPY | sfgao::CANLINK;
    return a;
}

// The last volume list and the time in milliseconds when it was read; a stamp of 0 means it was
// never filled.
struct MountCache {
    QList<TShellVolume> volumes;
    qint64 stamp = 0;
};

} // namespace

QString ShellNamespace::HomePath() { return QDir::cleanPath(QDir::homePath()); }

QString ShellNamespace::DesktopDirectory()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

// KORVEX_HOME, when set, replaces the per-user data folder as the base. The folder is created on
// each call if it is missing, so asking for the path can write to disk.
QString ShellNamespace::SendToDirectory()
{
    QString base = qEnvironmentVariable("KORVEX_HOME");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/korvex6");
    const QString dir = base + QStringLiteral("/SendTo");
    QDir().mkpath(dir);
    return dir;
}

// Lists the root file system first, then the other volumes on real devices, ordered by path. The
// result is reused for two seconds because path conversion and naming call this for item after
// item; a new mount can take that long to appear.
QList<TShellVolume> ShellNamespace::MountedVolumes()
{
    static MountCache cache;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (cache.stamp && now - cache.stamp < 2000)
        return cache.volumes;
    QList<TShellVolume> volumes;
    // The root entry is added unconditionally and the loop skips the real root, so the list is
    // never empty and "/" appears once.
    volumes.append({QStringLiteral("/"), QStringLiteral("File System"), false});
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid() || !info.isReady() || info.isRoot())
            continue;
        const QByteArray device = info.device();
        const QByteArray type = info.fileSystemType();
        // Only mounts backed by a /dev/ node are kept, which drops tmpfs and similar mounts; loop
        // devices and squashfs images are left out as well.
        if (!device.startsWith("/dev/") || type == "squashfs" || device.startsWith("/dev/loop"))
            continue;
        const QString root = info.rootPath();
        if (root.startsWith(QLatin1String("/boot")) || root.startsWith(QLatin1String("/proc"))
            || root.startsWith(QLatin1String("/sys")) || root.startsWith(QLatin1String("/etc")))
            continue;
        QString label = info.displayName();
        // A volume without a name of its own is shown by the last part of its mount point:
        // /media/u/usb becomes "usb".
        if (label.isEmpty() || label == root)
            label = QFileInfo(root).fileName();
        const bool removable = root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"));
        volumes.append({root, label, removable});
    }
    // Sorting starts at the second element to keep "/" in front; this relies on the root entry
    // having been added above.
    std::sort(volumes.begin() + 1, volumes.end(),
              [](const TShellVolume &a, const TShellVolume &b) { return a.RootPath < b.RootPath; });
    cache.volumes = volumes;
    cache.stamp = now;
    return volumes;
}

QString ShellNamespace::ItemName(const QByteArray &item) { return dec(item.mid(1)); }

// Builds the list from the cleaned path, anchored at Home when the path lies in it and otherwise
// at the volume with the longest matching root. With home /home/u, /home/u/docs/a.txt gives Vhome,
// Fdocs, Fa.txt. With a volume at /media/u/usb, /media/u/usb/x gives Vcomputer, M/media/u/usb, Fx.
// lstat is used for the existence check, so a dangling link still gets a list.
Pidl ShellNamespace::PathToPidl(const QString &path)
{
    if (!path.startsWith(u'/'))
        return Pidl();
    const QString clean = QDir::cleanPath(path);
    struct stat st;
    if (lstat(enc(clean).constData(), &st) != 0)
        return Pidl();
    QList<QByteArray> items;
    auto appendComponents = [&items](const QString &rest) {
        for (const QString &part : rest.split(u'/', Qt::SkipEmptyParts))
            items.append('F' + enc(part));
    };
    const QString home = HomePath();
    // The added slash keeps /home/u2 from matching home /home/u. A home of "/" is excluded, as it
    // would otherwise claim paths that belong under Computer.
    if (home != QLatin1String("/") && (clean == home || clean.startsWith(home + u'/'))) {
        items.append('V' + kHome);
        appendComponents(clean.mid(home.size()));
        return PidlFromItems(items);
    }
    QString best = QStringLiteral("/");
    // The longest root wins so that nested mounts resolve to the inner one; "/" is the fallback
    // and matches every absolute path.
    for (const TShellVolume &v : MountedVolumes())
        if (v.RootPath.size() > best.size() && (clean == v.RootPath || clean.startsWith(v.RootPath + u'/')))
            best = v.RootPath;
    items.append('V' + kComputer);
    items.append('M' + enc(best));
    appendComponents(clean.mid(best.size()));
    return PidlFromItems(items);
}

// The first item picks the starting folder and the F items after it are appended. It works on the
// list alone, so the resulting path need not exist.
QString ShellNamespace::PidlToPath(const Pidl &absolute)
{
    const QList<QByteArray> items = PidlItems(absolute);
    if (items.isEmpty())
        return DesktopDirectory();
    QString path;
    qsizetype i = 0;
    const QByteArray &first = items.at(0);
    if (kindOf(first) == 'V' && first.mid(1) == kHome) {
        path = HomePath();
        i = 1;
    } else if (kindOf(first) == 'V' && first.mid(1) == kComputer) {
        // Computer by itself is not a place on disk; only a volume item directly after it supplies
        // a path.
        if (items.size() < 2 || kindOf(items.at(1)) != 'M')
            return QString();
        path = dec(items.at(1).mid(1));
        i = 2;
    } else if (kindOf(first) == 'F') {
        // A list that begins with an F item names an entry of the desktop folder, as EnumObjects
        // produces for the Desktop.
        path = DesktopDirectory();
    } else {
        return QString();
    }
    for (; i < items.size(); ++i) {
        if (kindOf(items.at(i)) != 'F')
            return QString();
        path = joinPath(path, dec(items.at(i).mid(1)));
    }
    return path;
}

// Goes to a list and back, so the result is a cleaned absolute path, or empty when the item does
// not exist or the path is relative.
QString ShellNamespace::CanonicalShellPath(const QString &path)
{
    const Pidl pidl = PathToPidl(path);
    return pidl.isEmpty() ? QString() : PidlToPath(pidl);
}

// CSIDL_DESKTOP is the top of the namespace, while CSIDL_DESKTOPDIRECTORY falls to the default
// case and gives the list of the folder on disk. Home and Computer are built directly, without a
// lookup.
Pidl ShellNamespace::GetSpecialFolderPidl(int csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOP: return EmptyPidl();
    case CSIDL_DRIVES: return MakeItemPidl('V', kComputer);
    case CSIDL_PROFILE: return MakeItemPidl('V', kHome);
    default: {
        const QString path = GetSpecialFolderPath(csidl);
        return path.isEmpty() ? Pidl() : PathToPidl(path);
    }
    }
}

QString ShellNamespace::GetSpecialFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return DesktopDirectory();
    case CSIDL_PERSONAL: return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case CSIDL_SENDTO: return SendToDirectory();
    case CSIDL_PROFILE: return HomePath();
    default: return QString();
    }
}

QString ShellNamespace::GetDisplayName(const Pidl &absolute, int kind)
{
    const QList<QByteArray> items = PidlItems(absolute);
    if (items.isEmpty())
        return kind == SHGDN_FORPARSING ? DesktopDirectory() : QStringLiteral("Desktop");
    const QByteArray &last = items.last();
    if (kind == SHGDN_FORPARSING) {
        const QString path = PidlToPath(absolute);
        if (!path.isEmpty())
            return path;
        // Items without a path still need a parsing name; Computer gives "::computer".
        return QStringLiteral("::") + dec(last.mid(1));
    }
    switch (kindOf(last)) {
    case 'V': return last.mid(1) == kHome ? QStringLiteral("Home") : QStringLiteral("Computer");
    case 'M': {
        const QString root = dec(last.mid(1));
        for (const TShellVolume &v : MountedVolumes())
            if (v.RootPath == root)
                return v.Label;
        // Reached when the volume is no longer in the mounted list, for example after it was
        // unmounted while still shown.
        return root == QLatin1String("/") ? QStringLiteral("File System") : QFileInfo(root).fileName();
    }
    default: return dec(last.mid(1));
    }
}

QString ShellNamespace::TypeName(const Pidl &absolute, quint32 attributes)
{
    if (!(attributes & sfgao::FILESYSTEM))
        return QStringLiteral("System Folder");
    static QMimeDatabase db;
    const QString path = PidlToPath(absolute);
    if (attributes & sfgao::FOLDER)
        return db.mimeTypeForName(QStringLiteral("inode/directory")).comment();
    // Matching by extension avoids opening the file and reading its contents, which matters when a
    // long listing asks for every row.
    return db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).comment();
}

QString ShellNamespace::IconName(const Pidl &absolute, quint32 attributes, bool open)
{
    const QList<QByteArray> items = PidlItems(absolute);
    if (items.isEmpty())
        return QStringLiteral("user-desktop");
    const QByteArray &last = items.last();
    if (kindOf(last) == 'V')
        return last.mid(1) == kHome ? QStringLiteral("user-home") : QStringLiteral("computer");
    if (kindOf(last) == 'M')
        return QStringLiteral("drive-harddisk");
    if (attributes & sfgao::FOLDER) {
        // The desktop folder keeps its own icon wherever it is reached, for instance when browsing
        // through Home.
        const QString path = PidlToPath(absolute);
        if (path == DesktopDirectory())
            return QStringLiteral("user-desktop");
        return open ? QStringLiteral("folder-open") : QStringLiteral("folder");
    }
    static QMimeDatabase db;
    return db.mimeTypeForFile(PidlToPath(absolute), QMimeDatabase::MatchExtension).iconName();
}

// Three cases: the Desktop yields Home and Computer and then the desktop folder's entries,
// Computer yields the volumes, and any other list is read from disk. The entries are cleared
// first, so the caller's old content is lost even on failure.
bool ShellNamespace::EnumObjects(const Pidl &folder, int flags, QList<TShellEntry> &entries)
{
    entries.clear();
    const QList<QByteArray> items = PidlItems(folder);
    const bool wantFolders = flags & SHCONTF_FOLDERS;
    const bool wantFiles = flags & SHCONTF_NONFOLDERS;
    const bool wantHidden = flags & SHCONTF_INCLUDEHIDDEN;
    if (items.isEmpty() && wantFolders) {
        entries.append({MakeItemPidl('V', kHome), QStringLiteral("Home"), virtualAttributes('V' + kHome)});
        entries.append({MakeItemPidl('V', kComputer), QStringLiteral("Computer"), virtualAttributes('V' + kComputer)});
    }
    if (items.size() == 1 && kindOf(items.at(0)) == 'V' && items.at(0).mid(1) == kComputer) {
        if (wantFolders)
            for (const TShellVolume &v : MountedVolumes()) {
                const QByteArray item = 'M' + enc(v.RootPath);
                quint32 a = virtualAttributes(item) | (v.Removable ? sfgao::REMOVABLE : 0);
                entries.append({PidlFromItems({item}), v.Label, a});
            }
        return true;
    }
    const QString path = PidlToPath(folder);
    if (path.isEmpty())
        return false;
    if (items.isEmpty() && path == HomePath())
        return true; // the desktop folder is the home folder itself: Home lists it already
    const int dirFd = open(enc(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return items.isEmpty(); // the Desktop still lists Home and Computer
    // On success the DIR owns the descriptor and closedir releases it; it is closed by hand only
    // when fdopendir fails.
    DIR *dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return false;
    }
    // Asked once for the folder, since the answer is the same for all its entries.
    const bool writable = faccessat(dirFd, ".", W_OK, AT_EACCESS) == 0;
    while (struct dirent *d = readdir(dir)) {
        const char *name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (name[0] == '.' && !wantHidden)
            continue;
        // Plain files are decided without a stat when only folders are asked for.
        if (d->d_type == DT_REG && !wantFiles)
            continue;
        struct stat st;
        // An entry can vanish between readdir and this call; it is skipped rather than failing the
        // whole listing.
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const quint32 a = fileAttributes(dirFd, name, st, writable);
        const bool isFolder = a & sfgao::FOLDER;
        // Links, and entries whose type the file system does not report, pass the quick test
        // above, so the final choice is made here from the resolved attributes.
        if ((isFolder && !wantFolders) || (!isFolder && !wantFiles))
            continue;
        // The name is copied because the next readdir may overwrite the buffer it points to.
        const QByteArray bytes(name);
        entries.append({PidlFromItems({'F' + bytes}), dec(bytes), a});
    }
    closedir(dir);
    return true;
}

// Returns only the bits asked for in request. For an F item the parent folder is opened and the
// entry examined relative to it, the same way EnumObjects does.
bool ShellNamespace::GetAttributesOf(const Pidl &absolute, quint32 request, quint32 &attributes)
{
    const QList<QByteArray> items = PidlItems(absolute);
    // Cleared up front so that a failed query leaves 0; CompareIDs ignores the return value and
    // relies on this.
    attributes = 0;
    if (items.isEmpty()) {
        attributes = (sfgao::FOLDER | sfgao::HASSUBFOLDER | sfgao::FILESYSANCESTOR) & request;
        return true;
    }
    const QByteArray &last = items.last();
    if (kindOf(last) == 'V' || kindOf(last) == 'M') {
        if (kindOf(last) == 'M' && !QFileInfo::exists(dec(last.mid(1))))
            return false;
        attributes = virtualAttributes(last) & request;
        return true;
    }
    const QString path = PidlToPath(absolute);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QByteArray parent = enc(info.absolutePath());
    const int dirFd = open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    struct stat st;
    const QByteArray name = last.mid(1);
    bool ok = fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok) {
        const bool writable = faccessat(dirFd, ".", W_OK, AT_EACCESS) == 0;
        attributes = fileAttributes(dirFd, name.constData(), st, writable) & request;
    }
    close(dirFd);
    return ok;
}

int ShellNamespace::CompareItems(const QByteArray &a, const QByteArray &b)
{
    static const QByteArray order("VMF");
    // The position in this string is the rank: V is 0, M is 1, F is 2, so Home and Computer come
    // before volumes and volumes before entries.
    const qsizetype ka = order.indexOf(kindOf(a)), kb = order.indexOf(kindOf(b));
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (kindOf(a) == 'V') {
        const int ra = a.mid(1) == kHome ? 0 : 1, rb = b.mid(1) == kHome ? 0 : 1;
        return ra - rb;
    }
    if (kindOf(a) == 'M') {
        // The root file system sorts ahead of the other volumes whatever their names, matching
        // MountedVolumes.
        if (a.mid(1) == "/" || b.mid(1) == "/")
            return a == b ? 0 : (a.mid(1) == "/" ? -1 : 1);
    }
    return CompareNamesNatural(dec(a.mid(1)), dec(b.mid(1)));
}

int ShellNamespace::CompareEntries(const TShellEntry &a, const TShellEntry &b)
{
    const QList<QByteArray> ia = PidlItems(a.Relative), ib = PidlItems(b.Relative);
    const QByteArray xa = ia.value(0), xb = ib.value(0);
    // The folder bit matters only between two F items; for other pairs the kind already settles
    // the order. An empty list yields an empty item through value(0).
    if (kindOf(xa) == 'F' && kindOf(xb) == 'F') {
        const bool fa = a.Attributes & sfgao::FOLDER, fb = b.Attributes & sfgao::FOLDER;
        if (fa != fb)
            return fa ? -1 : 1;
    }
    return CompareItems(xa, xb);
}

// Looks up both items on disk to learn which are folders, so each call costs file access. Where
// the entries already hold their attributes, CompareEntries gives the order without it. An item
// that is gone compares as a plain file.
int ShellNamespace::CompareIDs(const Pidl &folder, const Pidl &a, const Pidl &b)
{
    if (a == b)
        return 0;
    TShellEntry ea{a, QString(), 0}, eb{b, QString(), 0};
    GetAttributesOf(ConcatPidls(folder, a), sfgao::FOLDER, ea.Attributes);
    GetAttributesOf(ConcatPidls(folder, b), sfgao::FOLDER, eb.Attributes);
    return CompareEntries(ea, eb);
}

// Accepts a single F item relative to folder; Home, Computer and volumes are refused. The new name
// must be one path component, so a slash, "." or ".." can not turn the rename into a move.
Pidl ShellNamespace::SetNameOf(const Pidl &folder, const Pidl &relative, const QString &newName)
{
    const QList<QByteArray> items = PidlItems(relative);
    if (items.size() != 1 || kindOf(items.at(0)) != 'F')
        throw EShellError(QStringLiteral("This item can not be renamed."));
    if (newName.isEmpty() || newName.contains(u'/') || newName == QLatin1String(".") || newName == QLatin1String("..")
        || newName.contains(QChar(0)))
        throw EShellError(QStringLiteral("The name '%1' is not a valid file name.").arg(newName));
    const QString from = PidlToPath(ConcatPidls(folder, relative));
    if (from.isEmpty())
        throw EShellError(QStringLiteral("This item can not be renamed."));
    const QString to = joinPath(QFileInfo(from).absolutePath(), newName);
    // An unchanged name touches nothing on disk and still returns a valid list.
    if (from != to)
        RenameNoReplace(from, to);
    return MakeItemPidl('F', enc(newName));
}

// Tries up to three ways in turn: a step through a temporary name for a change of case, the
// kernel's rename with RENAME_NOREPLACE, and a link or checked rename where the file system lacks
// that flag. It returns on the first success and throws otherwise.
void RenameNoReplace(const QString &from, const QString &to)
{
    const QByteArray f = enc(from), t = enc(to);
    auto exists = [&to]() {
        return EShellError(QStringLiteral("Cannot rename %1: an item with the name you specified already exists. "
                                          "Specify a different name.")
                               .arg(QFileInfo(to).fileName()));
    };
    struct stat sf, stt;
    // A change of case only, on a file system that ignores case: the target "exists" as the same
    // item; go through a temporary name.
    if (lstat(f.constData(), &sf) == 0 && lstat(t.constData(), &stt) == 0 && sf.st_ino == stt.st_ino
        && sf.st_dev == stt.st_dev && from.compare(to, Qt::CaseInsensitive) == 0) {
        const QByteArray tmp = f + ".kvrename~";
        if (renameat2(AT_FDCWD, f.constData(), AT_FDCWD, tmp.constData(), RENAME_NOREPLACE) == 0) {
            if (renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
                return;
            // The error is saved before the name is put back, because that second rename could
            // overwrite errno.
            const int error = errno;
            ::rename(tmp.constData(), f.constData());
            throw EShellError(SysErrorMessage(error));
        }
    }
    if (renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    if (error == EEXIST || error == ENOTEMPTY)
        throw exists();
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        // The file system can not rename without replacing: a hard link refuses an existing
        // target; folders, which can not be linked, are checked just before.
        if (::link(f.constData(), t.constData()) == 0) {
            ::unlink(f.constData());
            return;
        }
        error = errno;
        if (error == EEXIST)
            throw exists();
        // lstat rather than stat, so that a dangling link at the target also counts as an existing
        // item.
        if (lstat(t.constData(), &stt) == 0)
            throw exists();
        if (::rename(f.constData(), t.constData()) == 0)
            return;
        error = errno;
    }
    throw EShellError(QStringLiteral("Cannot rename %1: %2").arg(QFileInfo(from).fileName(), SysErrorMessage(error)));
}

// ---- the freedesktop trash (version 1.0 of its format)

namespace {

QString homeTrash()
{
    // A relative XDG_DATA_HOME is ignored in favour of the default, since it would depend on the
    // current directory.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith(u'/'))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

bool makeTrashDirs(const QString &trash)
{
    // The empty entry makes the trash folder itself and must come first, because mkdir creates one
    // level only. Folders that already exist are accepted, so repeated calls are harmless.
    for (const QString &sub : {QString(), QStringLiteral("/files"), QStringLiteral("/info")}) {
        const QByteArray p = enc(trash + sub);
        if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The top folder of the mount that holds path: the highest ancestor on the same device.
QString mountTop(const QString &path, dev_t dev)
{
    QString top = QFileInfo(path).absolutePath();
    // Climbs while the parent is on the same device. For /media/u/usb/a/b it starts at
    // /media/u/usb/a, moves to /media/u/usb, and stops there because /media/u is on another
    // device.
    while (top != QLatin1String("/")) {
        const QString up = QFileInfo(top).absolutePath();
        struct stat st;
        if (stat(enc(up).constData(), &st) != 0 || st.st_dev != dev)
            break;
        top = up;
    }
    return top;
}

} // namespace

QString TrashDirectoryFor(const QString &path)
{
    struct stat st;
    if (lstat(enc(path).constData(), &st) != 0)
        return QString();
    const QString home = homeTrash();
    // Only the parent is made here; makeTrashDirs then creates the trash itself with mode 0700.
    QDir().mkpath(QFileInfo(home).absolutePath());
    struct stat hs;
    // Items are trashed by renaming, which can not cross file systems, so the home trash serves
    // only items on its own device.
    if (stat(enc(QFileInfo(home).absolutePath()).constData(), &hs) == 0 && hs.st_dev == st.st_dev)
        return makeTrashDirs(home) ? home : QString();
    const QString top = mountTop(path, st.st_dev);
    const QString uid = QString::number(getuid());
    // $topdir/.Trash/$uid when the administrator made a sticky, non-link .Trash; else .Trash-$uid.
    const QString shared = joinPath(top, QStringLiteral(".Trash"));
    struct stat ts;
    if (lstat(enc(shared).constData(), &ts) == 0 && S_ISDIR(ts.st_mode) && (ts.st_mode & S_ISVTX)) {
        const QString mine = shared + u'/' + uid;
        if (makeTrashDirs(mine))
            return mine;
    }
    const QString own = joinPath(top, QStringLiteral(".Trash-") + uid);
    // An existing .Trash-$uid is used only if it is a real folder owned by this user; lstat makes
    // a link fail that test. When it is missing, lstat fails and the folder is created below.
    if (lstat(enc(own).constData(), &ts) == 0 && (!S_ISDIR(ts.st_mode) || ts.st_uid != getuid()))
        return QString();
    return makeTrashDirs(own) ? own : QString();
}

// Reserves a name by creating the record, then renames the item into files/. Either both steps
// hold or the record is removed again. A link is trashed itself, not its target.
QString MoveToTrash(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st;
    if (lstat(enc(clean).constData(), &st) != 0)
        throw EShellError(QStringLiteral("Cannot delete %1: %2").arg(QFileInfo(clean).fileName(), SysErrorMessage(errno)));
    const QString trash = TrashDirectoryFor(clean);
    if (trash.isEmpty())
        throw EShellError(QStringLiteral("Cannot move %1 to the Trash: this location has no trash.").arg(clean));
    const bool isHome = trash == homeTrash();
    QString original = clean;
    if (!isHome) {
        // The mount's top is one level above .Trash-1000 but two above .Trash/1000. An item
        // /media/u/usb/docs/a.txt is then recorded as docs/a.txt, which stays right if the volume
        // is mounted elsewhere.
        const QString top = QFileInfo(trash).fileName().startsWith(QLatin1String(".Trash-"))
            ? QFileInfo(trash).absolutePath() : QFileInfo(QFileInfo(trash).absolutePath()).absolutePath();
        if (clean.startsWith(top + u'/'))
            original = clean.mid(top.size() + 1);
    }
    const QString base = QFileInfo(clean).fileName();
    // Percent-encoding keeps line breaks and other special characters from upsetting the record's
    // line format; slashes are left readable, so "my docs/a" becomes "my%20docs/a".
    const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";
    for (int n = 1; n < 10000; ++n) {
        // Repeated names get a number at the end: a.txt, a.txt.2, a.txt.3, up to 9999.
        const QString name = n == 1 ? base : QStringLiteral("%1.%2").arg(base).arg(n);
        const QByteArray info = enc(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        // The record is made first and exclusively: it reserves the name (as the trash format asks).
        const int fd = open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw EShellError(QStringLiteral("Cannot move %1 to the Trash: %2").arg(base, SysErrorMessage(errno)));
        }
        // The record is forced to disk before the item moves, so a trashed item is not left
        // without its original path.
        const bool written = ::write(fd, record.constData(), record.size()) == record.size() && fsync(fd) == 0;
        ::close(fd);
        const QString target = trash + QStringLiteral("/files/") + name;
        if (written && renameat2(AT_FDCWD, enc(clean).constData(), AT_FDCWD, enc(target).constData(), RENAME_NOREPLACE) == 0)
            return target;
        // A short write need not set errno, so EIO stands in for it. The value is taken before
        // unlink can change it.
        const int error = written ? errno : EIO;
        ::unlink(info.constData());
        // files/ can hold an item that has no record; its name is then taken although the record
        // could be made, and the next number is tried.
        if (error == EEXIST)
            continue;
        throw EShellError(QStringLiteral("Cannot move %1 to the Trash: %2").arg(base, SysErrorMessage(error)));
    }
    throw EShellError(QStringLiteral("Cannot move %1 to the Trash: too many items of that name.").arg(base));
}
