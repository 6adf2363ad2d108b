/*
 * Gives the shell controls their shared helpers: shortcut codes, item details, new folders, name
 * filters, verbs, the Send To list and clipboard data. InvokeVerb is the hub: cut and copy put the
 * paths on the clipboard, and paste reads them back with the cut mark and hands them to
 * RunFileOperation, which waits for the end and reports errors in a message box. OpenItem and
 * SendToDrop instead start detached processes and do not wait for them. Nothing is kept between
 * calls except constant tables; what passes from one call to the next lives on the clipboard or
 * the disk. The parts that use the clipboard or show dialogs belong on the GUI thread.
 */
#include "shell/shellcommon.h"

#include "core/desktopentries.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "shell/fileoperations.h"
#include "shell/shellnamespace.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

QString ShellString(const QString &text) { return text; }

// ---- keys

QString ShortCutToText(quint16 code)
{
    // The low byte is the key and the bits 0x2000, 0x4000 and 0x8000 are Shift, Ctrl and Alt.
    // 0x4041 splits into key 65 and the Ctrl bit and gives "Ctrl+A".
    const int key = code & 0xFF;
    QString name;
    static const char *const named[] = {"Space", "PgUp", "PgDn", "End", "Home", "Left", "Up", "Right", "Down"};
    switch (key) {
    case 8: name = QStringLiteral("BkSp"); break;
    case 9: name = QStringLiteral("Tab"); break;
    case 13: name = QStringLiteral("Enter"); break;
    case 27: name = QStringLiteral("Esc"); break;
    case 45: name = QStringLiteral("Ins"); break;
    case 46: name = QStringLiteral("Del"); break;
    default:
        // The array starts at code 32, so its order must follow the codes: 37 picks named[5],
        // "Left". Codes 96 to 105 get the same digits as 48 to 57, and 112 to 135 become F1 to
        // F24.
        if (key >= 32 && key <= 40)
            name = QLatin1String(named[key - 32]);
        else if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
            name = QChar(key);
        else if (key >= 96 && key <= 105)
            name = QString::number(key - 96);
        else if (key >= 112 && key <= 135)
            name = QStringLiteral("F%1").arg(key - 111);
    }
    // A key without a name shows the whole code, modifier bits included, so no prefix is added:
    // 0x4001 gives "#16385".
    if (name.isEmpty())
        return QStringLiteral("#%1").arg(code);
    QString prefix;
    if (code & 0x2000)
        prefix += QStringLiteral("Shift+");
    if (code & 0x4000)
        prefix += QStringLiteral("Ctrl+");
    if (code & 0x8000)
        prefix += QStringLiteral("Alt+");
    return prefix + name;
}

quint16 TextToShortCut(const QString &text)
{
    // Prefixes are stripped one by one until none is left, so their order and case do not matter
    // and a repeated one changes nothing. "Shift+^a" leaves "a" with the bits 0x6000 and ends as
    // 0x6041.
    QString rest = text;
    quint16 mods = 0;
    for (bool again = true; again;) {
        again = false;
        if (rest.startsWith(QLatin1String("Shift+"), Qt::CaseInsensitive)) {
            mods |= 0x2000;
            rest = rest.mid(6);
            again = true;
        } else if (rest.startsWith(u'^')) {
            mods |= 0x4000;
            rest = rest.mid(1);
            again = true;
        } else if (rest.startsWith(QLatin1String("Ctrl+"), Qt::CaseInsensitive)) {
            mods |= 0x4000;
            rest = rest.mid(5);
            again = true;
        } else if (rest.startsWith(QLatin1String("Alt+"), Qt::CaseInsensitive)) {
            mods |= 0x8000;
            rest = rest.mid(4);
            again = true;
        }
    }
    // Text that holds nothing but modifiers, such as "Ctrl+", is no shortcut and gives 0, the same
    // answer as an unknown name.
    if (rest.isEmpty())
        return 0;
    // The reverse lookup asks ShortCutToText for the name of one code after another, so the two
    // functions can't drift apart. The range stays below 0x2000, hence no candidate carries a
    // prefix. The lowest match wins: "5" gives 53, not 101, which has the same name.
    for (int code = 8; code <= 597; ++code)
        if (ShortCutToText(static_cast<quint16>(code)).compare(rest, Qt::CaseInsensitive) == 0)
            return static_cast<quint16>(code | mods);
    return 0;
}

quint16 ShellShortcut(TShellShortcut which)
{
    // Filled on the first call and indexed by the enum's value, so the entries must stay in the
    // order of TShellShortcut, and a new enum value needs an entry here.
    static const quint16 table[] = {
        TextToShortCut(QStringLiteral("Ctrl+A")), TextToShortCut(QStringLiteral("Del")),
        TextToShortCut(QStringLiteral("Ctrl+C")), TextToShortCut(QStringLiteral("Ctrl+X")),
        TextToShortCut(QStringLiteral("Ctrl+V")), TextToShortCut(QStringLiteral("F5")),
        TextToShortCut(QStringLiteral("F2"))};
    return table[which];
}

quint16 ShortCutFromKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Builds codes in the same layout as TextToShortCut, so a key press can be compared directly
    // with ShellShortcut: Ctrl and C give 67 | 0x4000 = 0x4043. The keypad modifier is ignored, so
    // digits typed there get 48 to 57.
    int code = 0;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        code = 'A' + (qtKey - Qt::Key_A);
    else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        code = '0' + (qtKey - Qt::Key_0);
    else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        code = 112 + (qtKey - Qt::Key_F1);
    else {
        switch (qtKey) {
        case Qt::Key_Backspace: code = 8; break;
        case Qt::Key_Tab: code = 9; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: code = 13; break;
        case Qt::Key_Escape: code = 27; break;
        case Qt::Key_Space: code = 32; break;
        case Qt::Key_PageUp: code = 33; break;
        case Qt::Key_PageDown: code = 34; break;
        case Qt::Key_End: code = 35; break;
        case Qt::Key_Home: code = 36; break;
        case Qt::Key_Left: code = 37; break;
        case Qt::Key_Up: code = 38; break;
        case Qt::Key_Right: code = 39; break;
        case Qt::Key_Down: code = 40; break;
        case Qt::Key_Insert: code = 45; break;
        case Qt::Key_Delete: code = 46; break;
        // Returns before the modifiers are added, so an unsupported key gives a plain 0 even with
        // Ctrl or Shift held.
        default: return 0;
        }
    }
    if (modifiers & Qt::ShiftModifier)
        code |= 0x2000;
    if (modifiers & Qt::ControlModifier)
        code |= 0x4000;
    if (modifiers & Qt::AltModifier)
        code |= 0x8000;
    return static_cast<quint16>(code);
}

// ---- details

QString FormatSizeKB(qint64 bytes)
{
    // Rounds up, so a file with any content shows at least 1KB: 1 and 1024 bytes give 1, 1025
    // gives 2, 0 stays 0. Testing the remainder avoids adding 1023 first, which could overflow for
    // a huge size.
    const qint64 k = bytes / 1024 + (bytes % 1024 ? 1 : 0);
    return QStringLiteral("%1KB").arg(QLocale().toString(k));
}

void GetSizeAndDate(const Pidl &absolute, QString &size, QString &date)
{
    // Cleared first, because the early returns below must leave both texts empty rather than keep
    // those of an earlier item.
    size.clear();
    date.clear();
    const QString path = ShellNamespace::PidlToPath(absolute);
    if (path.isEmpty() || path == QLatin1String("/"))
        return;
    // The root folder and the roots of mounted volumes get neither size nor date; they are sorted
    // out before stat is called on them.
    for (const TShellVolume &v : ShellNamespace::MountedVolumes())
        if (v.RootPath == path)
            return;
    struct stat st;
    // stat follows symbolic links, so a link shows the size and date of its target, and a link
    // whose target is gone shows nothing.
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode))
        size = FormatSizeKB(st.st_size);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    const QLocale locale;
    date = locale.toString(when.date(), QLocale::ShortFormat) + u' ' + locale.toString(when.time(), QLocale::ShortFormat);
}

void GetTypeName(const Pidl &absolute, quint32 attributes, QString &type)
{
    // Items without the FILESYSTEM bit all share one fixed name; the caller's attributes decide
    // this, the disk is not asked here.
    type = (attributes & sfgao::FILESYSTEM) ? ShellNamespace::TypeName(absolute, attributes)
                                            : ShellString(QStringLiteral("System Folder"));
}

void GetItemDetails(const Pidl &absolute, quint32 attributes, QString &size, QString &date, QString &type)
{
    GetSizeAndDate(absolute, size, date);
    GetTypeName(absolute, attributes, type);
}

// ---- new folder

bool CreateNewFolderIn(const QString &parentPath, QString &newName)
{
    // An empty parent means the current directory. The closing slash lets the new name simply be
    // appended.
    const QString parent = IncludeTrailingChar(parentPath.isEmpty() ? QDir::currentPath() : parentPath, u'/');
    // The first pass tries "New Folder", "New Folder (2)" and so on up to 50, the second "fldr",
    // "fldr2" and so on. newName is set only when a folder was really made.
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 1; n <= 50; ++n) {
            QString name;
            if (pass == 0)
                name = n == 1 ? ShellString(QStringLiteral("New Folder")) : QStringLiteral("New Folder (%1)").arg(n);
            else
                name = n == 1 ? QStringLiteral("fldr") : QStringLiteral("fldr%1").arg(n);
            // mkdir is itself the test for a taken name, so nobody can take the name between a
            // check and the creation. If "New Folder" and "New Folder (2)" exist, the third try
            // makes "New Folder (3)".
            if (::mkdir(QFile::encodeName(parent + name).constData(), 0777) == 0) {
                newName = name;
                return true;
            }
            if (errno == EEXIST)
                continue;
            MessageDlg(FormatStrPos(ShellString(QStringLiteral("Unable to create the folder '%2'\n\n%1")),
                                    {SysErrorMessage(errno), name}),
                       mtWarning, mbOK);
            break;
        }
    }
    MessageDlg(FormatStrPos(ShellString(QStringLiteral("Unable to create the folder '%2'\n\n%1")),
                            {SysErrorMessage(EEXIST), QStringLiteral("New Folder")}),
               mtWarning, mbOK);
    return false;
}

// ---- filters

QStringList SplitMasks(const QString &text)
{
    QStringList masks;
    // Empty parts are dropped, so "*.png; *.jpg;" gives two masks and an empty text gives an empty
    // list.
    for (const QString &part : text.split(u';')) {
        const QString mask = part.trimmed(); // " *.png" would otherwise never match
        if (!mask.isEmpty())
            masks.append(mask);
    }
    return masks;
}

bool AddMatches(TNameSet &set, const QString &pathWithMask)
{
    // The last path component is the mask and the rest the folder. The result tells whether the
    // folder exists, not whether a file matched: a mask without matches returns true and leaves
    // the set as it was.
    const QFileInfo info(pathWithMask);
    QDir dir(info.absolutePath());
    if (!dir.exists())
        return false;
    dir.setNameFilters({info.fileName()});
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    // Names are stored in upper case and without their folder, the form NameSetContains looks up.
    // Names that differ only in case become one entry, and calls for several folders add up in one
    // set.
    for (const QString &name : dir.entryList())
        set.insert(name.toUpper());
    return true;
}

bool NameSetContains(const TNameSet &set, const QString &fileName) { return set.contains(fileName.toUpper()); }

// ---- verbs

namespace {

// Returns the keys of the [Desktop Entry] group, or an empty hash when the file can't be read or
// is too big, so callers see empty values and need no error check.
QHash<QString, QString> desktopEntry(const QString &file)
{
    QHash<QString, QString> entry;
    // A file found in a folder comes from outside: opened without blocking, a regular file only, and
    // read only when it is no bigger than a .desktop file can be.
    constexpr qint64 mostBytes = 1 << 20;
    const TOpenedFile f = OpenRegularFile(file);
    QByteArray bytes;
    if (!f.IsOpen() || f.Size() > mostBytes || !f.ReadAll(bytes))
        return entry;
    bool inGroup = false;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Each group header switches the flag, so keys of later groups, such as actions, are not
        // mixed in. A line is split at its first '=' only: "URL=a=b" gives the key "URL" and the
        // value "a=b". A repeated key keeps its last value.
        if (line.startsWith(u'['))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.indexOf(u'=') > 0)
            entry.insert(line.left(line.indexOf(u'=')).trimmed(), line.mid(line.indexOf(u'=') + 1).trimmed());
    }
    return entry;
}

// Any answer but Yes or No, including a dialog that is just closed, counts as cancel, so nothing
// is replaced without a clear Yes.
TClashAnswer askReplace(const QString &, const QString &target)
{
    switch (MessageDlg(QStringLiteral("The folder already contains an item named '%1'.\n\nDo you want to replace it?")
                           .arg(QFileInfo(target).fileName()),
                       mtConfirmation, mbYesNoCancel)) {
    case idYes: return caReplace;
    case idNo: return caSkip;
    default: return caCancel;
    }
}

} // namespace

// Blocks until the operation has ended. The clash handler is set before Start, as a clash may turn
// up as soon as the work begins. Errors are collected and shown together in one box.
bool RunFileOperation(TFileOpKind kind, const QStringList &sources, const QString &target)
{
    TFileOperation op(kind, sources, target);
    op.OnClash = askReplace;
    op.Start();
    op.Wait();
    if (!op.Errors().isEmpty())
        MessageDlg(op.Errors().join(u'\n'), mtError, mbOK);
    return op.Succeeded();
}

bool OpenItem(const QString &path)
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        // A readable entry that is not hidden is started as a program without files, and the
        // answer is final even if its command line gives no arguments. Other .desktop files are
        // read again as a possible link, and failing that opened like any file.
        if (const auto app = kv::readDesktopEntry(path); app && !app->hidden) {
            const QStringList args = kv::expandExec(*app, {});
            return !args.isEmpty() && QProcess::startDetached(args.first(), args.mid(1), app->path);
        }
        const QHash<QString, QString> entry = desktopEntry(path);
        if (entry.value(QStringLiteral("Type")) == QLatin1String("Link"))
            return QProcess::startDetached(QStringLiteral("xdg-open"), {NotAnOption(entry.value(QStringLiteral("URL")))});
    }
    // An argument list, never a command line: names with blanks or quotes stay one argument, and
    // none reads as an option. A name that may stand for another file is not handed on.
    if (kv::NameMayBeAnotherFile(path))
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {NotAnOption(path)});
}

QString VerbHelpText(const QString &verb)
{
    static const QHash<QString, QString> help = {
        {QStringLiteral("open"), QStringLiteral("Opens the selected item.")},
        {QStringLiteral("cut"), QStringLiteral("Removes the selected items and copies them onto the Clipboard.")},
        {QStringLiteral("copy"), QStringLiteral("Copies the selected items to the Clipboard.")},
        {QStringLiteral("paste"), QStringLiteral("Inserts the items you have copied or cut into the selected location.")},
        {QStringLiteral("delete"), QStringLiteral("Deletes the selected items.")},
        {QStringLiteral("rename"), QStringLiteral("Renames the selected item.")},
        {QStringLiteral("properties"), QStringLiteral("Displays the properties of the selected items.")},
    };
    return help.value(verb.toLower());
}

// Apart from "open", true means that the verb was known and had something to act on, not that it
// succeeded: a refused question or a failed paste also returns true, since the user has already
// been told. An unknown verb returns false.
bool InvokeVerb(const QStringList &paths, const QString &verb, const QString &targetFolder, bool permanent)
{
    const QString v = verb.toLower();
    if (v == QLatin1String("open")) {
        bool ok = !paths.isEmpty();
        for (const QString &p : paths)
            ok = OpenItem(p) && ok;
        return ok;
    }
    if (v == QLatin1String("cut") || v == QLatin1String("copy")) {
        if (paths.isEmpty())
            return false;
        // The clipboard takes ownership of the data. Cutting only marks the paths; the files stay
        // in place until a paste moves them.
        QGuiApplication::clipboard()->setMimeData(CreateShellMimeDataForPaths(paths, v == QLatin1String("cut")));
        return true;
    }
    if (v == QLatin1String("paste")) {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        // Without a target folder the first selected path is the target, so paste goes into the
        // selected item.
        const QString target = targetFolder.isEmpty() ? paths.value(0) : targetFolder;
        const QStringList sources = PathsFromMimeData(data);
        if (sources.isEmpty() || target.isEmpty())
            return false;
        // Read before the operation runs, because the data belongs to the clipboard and may vanish
        // when its contents change.
        const bool cut = MimeDataIsCut(data);
        const bool ok = RunFileOperation(cut ? TFileOpKind::Move : TFileOpKind::Copy, sources, target);
        // After a complete move the paths on the clipboard are stale, so it is emptied. After a
        // failure it is kept, and the user can paste again.
        if (ok && cut)
            QGuiApplication::clipboard()->clear();
        return true;
    }
    if (v == QLatin1String("delete")) {
        if (paths.isEmpty())
            return false;
        const QString what = paths.size() == 1 ? QStringLiteral("'%1'").arg(QFileInfo(paths.first()).fileName())
                                               : QStringLiteral("these %1 items").arg(paths.size());
        const QString question = permanent ? QStringLiteral("Are you sure you want to permanently delete %1?").arg(what)
                                           : QStringLiteral("Are you sure you want to move %1 to the Trash?").arg(what);
        if (MessageDlg(question, mtConfirmation, mbYesNo) != idYes)
            return true;
        if (permanent) {
            RunFileOperation(TFileOpKind::Delete, paths, QString());
            return true;
        }
        // Items that can not go to the trash (no trash on their file system) are deleted only when
        // the user agrees to lose them.
        TFileOperation trash(TFileOpKind::Trash, paths);
        trash.Start();
        trash.Wait();
        QStringList left;
        // What remains is read from the disk, not from the error texts. exists() follows links and
        // is false for a dangling one, hence the isSymLink test. If one of three items is left,
        // the question names it and the permanent delete gets that item alone.
        for (const QString &p : paths)
            if (QFileInfo::exists(p) || QFileInfo(p).isSymLink())
                left << p;
        if (left.isEmpty())
            return true;
        const QString which = left.size() == 1 ? QStringLiteral("'%1'").arg(QFileInfo(left.first()).fileName())
                                               : QStringLiteral("%1 items").arg(left.size());
        if (MessageDlg(QStringLiteral("%1\n\n%2 can not be moved to the Trash. Do you want to delete %3 permanently?")
                           .arg(trash.Errors().join(u'\n'), which, left.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")),
                       mtWarning, mbYesNo) == idYes)
            RunFileOperation(TFileOpKind::Delete, left, QString());
        return true;
    }
    if (v == QLatin1String("properties")) {
        if (paths.isEmpty())
            return false;
        QString size, date;
        // Only the first of the selected paths is described. For a folder the size stays empty.
        GetSizeAndDate(ShellNamespace::PathToPidl(paths.first()), size, date);
        ShowMessage(QStringLiteral("%1\n\nLocation: %2\nSize: %3\nModified: %4")
                        .arg(QFileInfo(paths.first()).fileName(), QFileInfo(paths.first()).absolutePath(), size, date));
        return true;
    }
    return false;
}

// ---- Send To

QList<TSendToEntry> LoadSendToList()
{
    QList<TSendToEntry> list;
    QDir dir(ShellNamespace::SendToDirectory());
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (info.isHidden())
            continue;
        const QHash<QString, QString> entry = desktopEntry(info.absoluteFilePath());
        // The first value is the bare file name, which SendToDrop resolves against the same
        // directory. completeBaseName cuts just the last suffix: "Mail.v2.desktop" gives
        // "Mail.v2". A file without an Icon key gets an empty one.
        list.append({info.fileName(), info.completeBaseName(), entry.value(QStringLiteral("Icon"))});
    }
    return list;
}

// Finds the next entry whose caption starts with the typed letter, ignoring case, and asks for
// execution only if it is the sole match. With Mail, Disk, Music and Mail highlighted, "m" gives 2
// and a further "m" wraps round to 0, both without executing; "d" gives 1 and executes.
int SendToMenuChar(const QList<TSendToEntry> &entries, int highlighted, QChar typed, bool &execute)
{
    const QChar wanted = typed.toUpper();
    const int n = static_cast<int>(entries.size());
    int count = 0;
    for (const TSendToEntry &e : entries)
        if (!e.Caption.isEmpty() && e.Caption.at(0).toUpper() == wanted)
            ++count;
    const int start = highlighted < 0 ? 0 : highlighted + 1;
    // The n steps end on the highlighted entry itself, so a sole match is found even when already
    // highlighted. With an empty list the loop never runs and i is never computed modulo zero.
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        const QString &c = entries.at(i).Caption;
        if (!c.isEmpty() && c.at(0).toUpper() == wanted) {
            execute = count == 1;
            return i;
        }
    }
    execute = false;
    return -1;
}

bool SendToDrop(const QString &sendToFile, const QStringList &paths)
{
    const QString file = QFileInfo(sendToFile).isAbsolute() ? sendToFile
                                                             : ShellNamespace::SendToDirectory() + u'/' + sendToFile;
    // The paths go where the entry's command line places them (after it when it has no file code),
    // each one argument: never into quoted text or a shell's commands (kv::expandExec).
    const auto entry = kv::readDesktopEntry(file);
    if (!entry || entry->hidden)
        return false;
    QStringList absolute;
    // Made absolute because the program may be started in another working directory, the entry's
    // own path, where relative names would point elsewhere.
    for (const QString &p : paths)
        absolute << QFileInfo(p).absoluteFilePath();
    const QStringList args = kv::expandExec(*entry, absolute);
    return !args.isEmpty() && QProcess::startDetached(args.first(), args.mid(1), entry->path);
}

// ---- clipboard and drag data

const char *const KvIdListMime = "application/x-korvex-idlist";

// Packs the lists into one block: the count, n + 1 offsets from the start of the block, then the
// parent and the items in the same order. An empty parent is replaced by an empty list, so the
// first offset still points at one.
QByteArray PidlsToIdListArray(const Pidl &parent, const QList<Pidl> &items)
{
    const Pidl p = parent.isEmpty() ? EmptyPidl() : parent;
    const quint32 n = static_cast<quint32>(items.size());
    QByteArray block;
    // Writes the lowest byte first whatever the machine's byte order, so the block reads the same
    // everywhere.
    auto put32 = [&block](quint32 v) {
        for (int i = 0; i < 4; ++i)
            block.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put32(n);
    // The header takes 4 bytes for the count and 4 for each of the n + 1 offsets, 4n + 8 in all.
    // With two items, a parent of 10 bytes and items of 20 and 30, the offsets are 16, 26 and 46
    // and the block is 76 bytes long.
    quint32 offset = 4 * n + 8;
    put32(offset);
    offset += PidlSize(p);
    for (const Pidl &item : items) {
        put32(offset);
        offset += PidlSize(item);
    }
    block.append(p.left(PidlSize(p)));
    for (const Pidl &item : items)
        block.append(item.left(PidlSize(item)));
    return block;
}

QMimeData *CreateShellMimeData(const Pidl &parent, const QList<Pidl> &items, bool cut)
{
    QStringList paths;
    for (const Pidl &item : items) {
        const QString path = ShellNamespace::PidlToPath(ConcatPidls(parent, item));
        // Items without a path are missing from the URLs and the text but remain in the id list
        // block, which carries all of them.
        if (!path.isEmpty())
            paths.append(path);
    }
    QMimeData *data = CreateShellMimeDataForPaths(paths, cut);
    data->setData(QString::fromLatin1(KvIdListMime), PidlsToIdListArray(parent, items));
    return data;
}

QMimeData *CreateShellMimeDataForPaths(const QStringList &paths, bool cut)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    // The first line tells cut from copy, and each URL follows after a line feed; MimeDataIsCut
    // looks for "cut" with that line feed. URLs are percent-encoded, so a line feed inside a file
    // name can't start a new line.
    QByteArray gnome = cut ? "cut" : "copy";
    for (const QString &p : paths) {
        urls.append(QUrl::fromLocalFile(p));
        gnome += '\n' + QUrl::fromLocalFile(p).toEncoded();
    }
    data->setUrls(urls); // text/uri-list, CR LF as its RFC wants
    data->setText(paths.join(u'\n'));
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    return data;
}

QStringList PathsFromMimeData(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    // URLs that are not local files are skipped, so a drop of web links alone gives an empty list,
    // as null data does.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

bool MimeDataIsCut(const QMimeData *data)
{
    // Data without this format yields an empty array and so counts as a copy.
    return data && data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("cut\n");
}

quint32 AllowedDropEffects(const QMimeData *data)
{
    // Starts with all three effects and keeps those that every item allows: one item with copy,
    // move and link and another with copy and link leave copy and link. The mask works because the
    // CAN bits are used as effect bits directly. Items whose attributes can't be had restrict
    // nothing, and without local paths all three remain.
    quint32 effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    for (const QString &path : PathsFromMimeData(data)) {
        quint32 a = 0;
        if (!ShellNamespace::GetAttributesOf(ShellNamespace::PathToPidl(path),
                                             sfgao::CANCOPY | sfgao::CANMOVE | sfgao::CANLINK, a))
            continue;
        effects &= a;
    }
    return effects;
}
