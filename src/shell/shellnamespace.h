#pragma once
// The namespace the shell controls show: the Desktop at the top, with Home, Computer (the file
// system's root and the mounted volumes) and the entries of the user's desktop folder below it, and
// below those the file system. Items are named by identifier lists (shellutils.h).

#include "shell/shellutils.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Attribute bits of an item, valued as the controls' callers compare them.
namespace sfgao {
inline constexpr quint32 CANCOPY = 0x1;
inline constexpr quint32 CANMOVE = 0x2;
inline constexpr quint32 CANLINK = 0x4;
inline constexpr quint32 CANRENAME = 0x10;
inline constexpr quint32 CANDELETE = 0x20;
inline constexpr quint32 HASPROPSHEET = 0x40;
inline constexpr quint32 DROPTARGET = 0x100;
inline constexpr quint32 GHOSTED = 0x8000;
inline constexpr quint32 LINK = 0x10000;
inline constexpr quint32 SHARE = 0x20000;
inline constexpr quint32 READONLY = 0x40000;
inline constexpr quint32 HIDDEN = 0x80000;
inline constexpr quint32 VALIDATE = 0x1000000;
inline constexpr quint32 REMOVABLE = 0x2000000;
inline constexpr quint32 FILESYSANCESTOR = 0x10000000;
inline constexpr quint32 FOLDER = 0x20000000;
inline constexpr quint32 FILESYSTEM = 0x40000000;
inline constexpr quint32 HASSUBFOLDER = 0x80000000;
} // namespace sfgao

// Enumeration filters and display-name kinds.
inline constexpr int SHCONTF_FOLDERS = 0x20;
inline constexpr int SHCONTF_NONFOLDERS = 0x40;
inline constexpr int SHCONTF_INCLUDEHIDDEN = 0x80;
inline constexpr int SHGDN_NORMAL = 0;
inline constexpr int SHGDN_INFOLDER = 1;
inline constexpr int SHGDN_FORPARSING = 2;

// Special folders.
inline constexpr int CSIDL_DESKTOP = 0x00;
inline constexpr int CSIDL_PERSONAL = 0x05;
inline constexpr int CSIDL_SENDTO = 0x09;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
inline constexpr int CSIDL_DRIVES = 0x11;
inline constexpr int CSIDL_PROFILE = 0x28;

// One child found by an enumeration: its list relative to the folder, its name and its attributes.
struct TShellEntry {
    Pidl Relative;
    QString Name;
    quint32 Attributes = 0;
};

struct TShellVolume {
    QString RootPath;
    QString Label;
    bool Removable = false;
};

class ShellNamespace {
public:
    static QString HomePath();
    static QString DesktopDirectory();
    static QString SendToDirectory(); // the per-user Send To folder (made on first need)

    // Null when the path does not exist or is not absolute.
    static Pidl PathToPidl(const QString &path);
    // Empty when the item has no file-system path; the Desktop gives the desktop folder.
    static QString PidlToPath(const Pidl &absolute);
    static QString CanonicalShellPath(const QString &path);
    static Pidl GetSpecialFolderPidl(int csidl);
    static QString GetSpecialFolderPath(int csidl);

    static QString GetDisplayName(const Pidl &absolute, int kind);
    static QString TypeName(const Pidl &absolute, quint32 attributes);
    // A freedesktop icon name for the item (the window layer turns it into an icon).
    static QString IconName(const Pidl &absolute, quint32 attributes, bool open);

    // The children of a folder, unsorted. False when the folder can not be read.
    static bool EnumObjects(const Pidl &folder, int flags, QList<TShellEntry> &entries);
    // The attributes of an item; false when it is gone (the existence check of VALIDATE).
    static bool GetAttributesOf(const Pidl &absolute, quint32 request, quint32 &attributes);
    // Order of two children of one folder: folders first, then names in natural order.
    static int CompareIDs(const Pidl &folder, const Pidl &a, const Pidl &b);
    static int CompareEntries(const TShellEntry &a, const TShellEntry &b);
    // Order of two item byte strings of one folder, by kind and name only.
    static int CompareItems(const QByteArray &a, const QByteArray &b);
    // Renames a child; never replaces an existing item. Returns the child's new relative list.
    static Pidl SetNameOf(const Pidl &folder, const Pidl &relative, const QString &newName);

    static QList<TShellVolume> MountedVolumes();
    static QString ItemName(const QByteArray &item); // the name part of one item's bytes
};

// Renames without ever replacing what exists at the target (EShellError with the reason).
void RenameNoReplace(const QString &from, const QString &to);

// Moves a file or folder to the freedesktop trash, writing its .trashinfo record first. Returns the
// path of the item in the trash. Raises EShellError when the item can not be trashed.
QString MoveToTrash(const QString &path);
// The folder of the trash that holds items of the path's file system ("…/Trash"), made on need.
QString TrashDirectoryFor(const QString &path);
