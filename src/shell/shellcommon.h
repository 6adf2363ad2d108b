#pragma once
// Services the shell controls share: their texts and keys, the detail texts of items, the command
// verbs of items (open, cut, copy, paste, delete, properties) and the Send To targets, the new-folder
// command, the file-name filter set, and the data that carries items through the clipboard and drag
// and drop.

#include "shell/shellutils.h"

#include <QSet>
#include <QString>
#include <QStringList>

class QMimeData;

QString ShellString(const QString &text);

// Shortcut codes: low byte the key code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
QString ShortCutToText(quint16 code);
quint16 TextToShortCut(const QString &text);
// The controls' shortcuts in table order: select all, delete, copy, cut, paste, refresh, rename.
enum TShellShortcut { sscSelectAll, sscDelete, sscCopy, sscCut, sscPaste, sscRefresh, sscRename };
quint16 ShellShortcut(TShellShortcut which);
// The shortcut code of a Qt key press (key and modifiers), for comparing with the table.
quint16 ShortCutFromKey(int qtKey, Qt::KeyboardModifiers modifiers);

QString FormatSizeKB(qint64 bytes);
void GetSizeAndDate(const Pidl &absolute, QString &size, QString &date);
void GetTypeName(const Pidl &absolute, quint32 attributes, QString &type);
void GetItemDetails(const Pidl &absolute, quint32 attributes, QString &size, QString &date, QString &type);

// Makes "New Folder", "New Folder (2)", ... (then "fldr", "fldr2", ...) in the parent folder; shows
// a warning and answers false when none can be made.
bool CreateNewFolderIn(const QString &parentPath, QString &newName);

// Masks separated by ";" (each trimmed); the upper-case names of the files that match.
QStringList SplitMasks(const QString &text);
using TNameSet = QSet<QString>;
bool AddMatches(TNameSet &set, const QString &pathWithMask);
bool NameSetContains(const TNameSet &set, const QString &fileName);

// ---- verbs

// The verbs the controls use; InvokeVerb answers false for a verb it does not know (nothing done).
// paste puts the clipboard's items into targetFolder; delete moves the items to the trash after a
// confirmation (permanently, after its own confirmation, when permanent is set).
bool InvokeVerb(const QStringList &paths, const QString &verb, const QString &targetFolder = QString(),
                bool permanent = false);
// Opens a file with the user's default application, a folder in the file manager, a .desktop
// program by its Exec line. False when nothing could be started.
bool OpenItem(const QString &path);
// Copies, moves or deletes on a worker while the interface keeps running; a target that exists is
// asked about; errors are shown. True when everything was done.
enum class TFileOpKind;
bool RunFileOperation(TFileOpKind kind, const QStringList &sources, const QString &targetFolder);
// The help text of a verb for the status line.
QString VerbHelpText(const QString &verb);

// ---- Send To: the .desktop entries of the per-user Send To folder

struct TSendToEntry {
    QString FileName; // e.g. "Editor.desktop"
    QString Caption;  // the name without its extension
    QString IconName;
};
QList<TSendToEntry> LoadSendToList();
// A typed character in the Send To menu: the entry to select (execute false) when more than one
// begins with it, the entry to run (execute true) when only one does; -1 when none.
int SendToMenuChar(const QList<TSendToEntry> &entries, int highlighted, QChar typed, bool &execute);
// Hands the items to a Send To entry (its Exec line with %f %F %u %U filled in).
bool SendToDrop(const QString &sendToFile, const QStringList &paths);

// ---- clipboard and drag data

inline constexpr quint32 DROPEFFECT_NONE = 0;
inline constexpr quint32 DROPEFFECT_COPY = 1;
inline constexpr quint32 DROPEFFECT_MOVE = 2;
inline constexpr quint32 DROPEFFECT_LINK = 4;
inline constexpr quint32 DROPEFFECT_SCROLL = 0x80000000;

extern const char *const KvIdListMime; // "application/x-korvex-idlist"

// The item list block: count, count + 1 offsets, the parent list, then the items' lists.
QByteArray PidlsToIdListArray(const Pidl &parent, const QList<Pidl> &items);
// Data for items of one folder: text/uri-list, text/plain (one path a line), the GNOME
// copied-files list (cut or copy) and the item list block.
QMimeData *CreateShellMimeData(const Pidl &parent, const QList<Pidl> &items, bool cut = false);
QMimeData *CreateShellMimeDataForPaths(const QStringList &paths, bool cut = false);
QStringList PathsFromMimeData(const QMimeData *data);
bool MimeDataIsCut(const QMimeData *data);
// Copy, move and link, narrowed by what the dragged local items allow.
quint32 AllowedDropEffects(const QMimeData *data);
