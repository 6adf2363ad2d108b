// Item identifier lists, paths, links, the no-replace rename and the trash.

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "shell/shellcommon.h"
#include "shell/shellnamespace.h"
#include "shell/shellutils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Checks item identifier lists, the namespace that maps them to paths, link files and the trash,
// mostly on real files in a temporary folder. The helpers build one-item lists, write files and
// hash them; comparing hashes from before and after an operation shows whether content survived,
// and a file that can't be opened hashes to an empty value. The trash tests point XDG_DATA_HOME
// into their own folder before any delete and put it back at the end. Questions from the delete
// verb are answered by a message box hook, which must be in place before the verb runs.
QByteArray sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// A failed ASSERT leaves only this helper, so the calling test goes on. The file is flushed and
// closed when f goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
    f.write(bytes);
}

// A list of one item: a type byte "F" and the name, which for a one-letter name makes 4 bytes with
// the count and 6 with the terminator.
Pidl one(const char *name) { return MakeItemPidl('F', name); }

} // namespace

TEST(IdList, SizesCopiesAndComparisons)
{
    // A null list and the empty list are different values: null has no bytes, the empty list has
    // its 2-byte terminator. Copying null gives the empty list.
    EXPECT_EQ(PidlSize(Pidl()), 0);
    EXPECT_EQ(PidlSize(EmptyPidl()), 2);
    EXPECT_EQ(CopyPidl(Pidl()), EmptyPidl());
    const Pidl ab = ConcatPidls(one("a"), one("b"));
    // Joining keeps a single terminator: two items of 4 bytes and 2 bytes of zero make 10, not 12.
    EXPECT_EQ(PidlSize(ab), 2 + 4 + 4);
    EXPECT_EQ(PidlItemCount(ab), 2);
    EXPECT_EQ(ConcatPidls(Pidl(), ab), ab);
    // Layout: 16-bit little-endian count including itself, then the bytes, then a 16-bit zero.
    EXPECT_EQ(one("a"), QByteArray("\x04\x00" "Fa" "\x00\x00", 6));

    // Null and empty do not compare as equal, though a copy of null is the empty list.
    EXPECT_EQ(ComparePidls(EmptyPidl(), Pidl()), -1);
    EXPECT_EQ(ComparePidls(Pidl(), Pidl()), 0);
    EXPECT_EQ(ComparePidls(EmptyPidl(), EmptyPidl()), 0);
    EXPECT_EQ(ComparePidls(ab, CopyPidl(ab)), 0);
    EXPECT_LT(ComparePidls(one("file9"), one("file10")), 0); // natural order
    // A list sorts before a longer one that begins with it, so a folder comes before what it
    // contains.
    EXPECT_LT(ComparePidls(one("a"), ab), 0);
}

TEST(IdList, ArrayViewParentsAndItems)
{
    const Pidl ab = ConcatPidls(one("a"), one("b"));
    TPTIdListArray view(ab);
    EXPECT_EQ(view.Count(), 2);
    // The argument counts levels upwards: 1 drops the last item, 2 reaches the empty list, and
    // going beyond that gives null. Callers can so tell the Desktop from "no such parent".
    EXPECT_EQ(view.GetParent(1), one("a"));
    EXPECT_EQ(view.GetParent(2), EmptyPidl());
    EXPECT_TRUE(view.GetParent(3).isNull());
    EXPECT_EQ(view.GetItem(1), one("b"));
    // Caught by hand and not with EXPECT_THROW because the message text is checked too.
    try {
        view.GetItem(2);
        FAIL() << "no exception";
    } catch (const EShellError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TPTIdListArray - index 2 out of range"));
    }
    TPTIdListArray single(one("a"));
    EXPECT_EQ(single.GetParent(1), EmptyPidl());
    TPTIdListArray empty(EmptyPidl());
    // The empty list is a special case: item 0 is the empty list itself and raises no exception,
    // while it has no parent at all.
    EXPECT_EQ(empty.GetItem(0), EmptyPidl());
    EXPECT_TRUE(empty.GetParent(1).isNull());
}

TEST(IdList, SortedListDuplicatePolicies)
{
    TPTPidlList list;
    list.SetSorted(true);
    // Add returns the position where the item went. "b" goes to 0, then "a" sorts before it and
    // also gets 0, which moves "b" to 1.
    EXPECT_EQ(list.Add(one("b")), 0);
    EXPECT_EQ(list.Add(one("a")), 0);
    // Without a policy being set, a duplicate is an error.
    EXPECT_THROW(list.Add(one("a")), EShellError);
    list.Duplicates = TPTPidlList::dupIgnore;
    // An ignored duplicate returns the position of the item already there, and the count stays at
    // 2.
    EXPECT_EQ(list.Add(one("b")), 1);
    EXPECT_EQ(list.Count(), 2);
    list.Duplicates = TPTPidlList::dupAccept;
    list.Add(one("b"));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(one("a")), 0);
    EXPECT_EQ(list.IndexOf(one("zz")), -1);
}

TEST(ShellText, FormatStrPosAndTrailingChar)
{
    QStringList fifty;
    for (int i = 1; i <= 50; ++i)
        fifty << QString::number(i);
    // The number after % is read with both digits: %50 is the fiftieth text, not the fifth
    // followed by a 0. %n gives a line feed and %% a single percent sign.
    EXPECT_EQ(FormatStrPos(QStringLiteral("%50-%1%n%%"), fifty), QStringLiteral("50-1\n%"));
    // Fifty texts are the limit. The fifty-first throws even though the format uses only the
    // first.
    EXPECT_THROW(FormatStrPos(QStringLiteral("%1"), fifty + QStringList{QStringLiteral("x")}), EShellError);
    EXPECT_EQ(FormatStrPos(QString(), {}), QString());
    // An empty text stays empty; adding the slash would turn "no path" into the root folder.
    EXPECT_EQ(IncludeTrailingChar(QString(), u'/'), QString());
    EXPECT_EQ(IncludeTrailingChar(QStringLiteral("/x"), u'/'), QStringLiteral("/x/"));
    EXPECT_EQ(IncludeTrailingChar(QStringLiteral("/x/"), u'/'), QStringLiteral("/x/"));
}

TEST(Namespace, PathsRoundTripThroughItemLists)
{
    QTemporaryDir dir;
    // Non-ASCII names and a path far beyond 259 bytes.
    QString deep = dir.path() + QStringLiteral("/Ünïcødé φάκελος");
    // Eight parts of 40 letters and a slash add 8 x 41 = 328 bytes, so the path passes 300
    // wherever the temporary folder lies. Each part stays below the usual 255-byte limit for one
    // name.
    for (int i = 0; i < 8; ++i)
        deep += QStringLiteral("/%1").arg(QString(40, QChar(u'a' + i)));
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_GT(QFile::encodeName(deep).size(), 300);
    const Pidl pidl = ShellNamespace::PathToPidl(deep);
    ASSERT_FALSE(pidl.isEmpty());
    EXPECT_EQ(ShellNamespace::PidlToPath(pidl), deep);
    // A path that does not exist gives null, not a list for an item that might be made later.
    EXPECT_TRUE(ShellNamespace::PathToPidl(dir.path() + QStringLiteral("/missing")).isNull());

    // The Desktop lists Home and Computer first; Computer lists the file system's root.
    QList<TShellEntry> top;
    ASSERT_TRUE(ShellNamespace::EnumObjects(EmptyPidl(), SHCONTF_FOLDERS, top));
    ASSERT_GE(top.size(), 2);
    EXPECT_EQ(top.at(0).Name, QStringLiteral("Home"));
    // The Desktop's own list is empty, so an item relative to it is already a full list and can be
    // turned into a path directly.
    EXPECT_EQ(ShellNamespace::PidlToPath(top.at(0).Relative), ShellNamespace::HomePath());
    QList<TShellEntry> volumes;
    ASSERT_TRUE(ShellNamespace::EnumObjects(top.at(1).Relative, SHCONTF_FOLDERS, volumes));
    ASSERT_FALSE(volumes.isEmpty());
    // A volume's list is relative to Computer and must be joined to Computer's list before it
    // names anything.
    EXPECT_EQ(ShellNamespace::PidlToPath(ConcatPidls(top.at(1).Relative, volumes.at(0).Relative)), QStringLiteral("/"));
    quint32 a = 0;
    // The mask asks for every attribute. Computer has no folder on disk, so the file system flag
    // must be missing, and the type text is then the general one for system folders.
    ASSERT_TRUE(ShellNamespace::GetAttributesOf(top.at(1).Relative, 0xFFFFFFFF, a));
    EXPECT_FALSE(a & sfgao::FILESYSTEM);
    QString type;
    GetTypeName(top.at(1).Relative, a, type);
    EXPECT_EQ(type, QStringLiteral("System Folder"));
}

TEST(Namespace, AttributesAndTypeNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder/sub")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("leaf")));
    writeFile(dir.path() + QStringLiteral("/.hidden.htm"), "x");
    writeFile(dir.path() + QStringLiteral("/page.html"), "<p>");
    // QFile::link takes the existing target first and the new link's name second.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/folder"), dir.path() + QStringLiteral("/link")));

    QList<TShellEntry> all;
    ASSERT_TRUE(ShellNamespace::EnumObjects(ShellNamespace::PathToPidl(dir.path()),
                                            SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, all));
    QHash<QString, quint32> attrs;
    for (const TShellEntry &e : all)
        attrs.insert(e.Name, e.Attributes);
    // Five names are expected: folder, leaf, link, page.html and the hidden file. The count also
    // catches extra entries such as "." and "..".
    ASSERT_EQ(attrs.size(), 5);
    // The flag follows the real content: "folder" holds "sub", while "leaf" is empty.
    EXPECT_TRUE(attrs[QStringLiteral("folder")] & sfgao::HASSUBFOLDER);
    EXPECT_FALSE(attrs[QStringLiteral("leaf")] & sfgao::HASSUBFOLDER);
    EXPECT_TRUE(attrs[QStringLiteral(".hidden.htm")] & sfgao::HIDDEN);
    // A symbolic link to a folder carries both flags, so code that tests only for FOLDER also
    // meets links.
    EXPECT_TRUE(attrs[QStringLiteral("link")] & sfgao::LINK);
    EXPECT_TRUE(attrs[QStringLiteral("link")] & sfgao::FOLDER);
    EXPECT_TRUE(attrs[QStringLiteral("page.html")] & sfgao::CANRENAME);
    EXPECT_FALSE(attrs[QStringLiteral("page.html")] & sfgao::FOLDER);

    QList<TShellEntry> visible;
    ASSERT_TRUE(ShellNamespace::EnumObjects(ShellNamespace::PathToPidl(dir.path()), SHCONTF_FOLDERS, visible));
    EXPECT_EQ(visible.size(), 3); // folders (and the link to one), no files, no hidden items

    const Pidl page = ShellNamespace::PathToPidl(dir.path() + QStringLiteral("/page.html"));
    QString size, date, type;
    GetItemDetails(page, attrs[QStringLiteral("page.html")], size, date, type);
    // The page holds 3 bytes, which round up to 1KB.
    EXPECT_EQ(size, QStringLiteral("1KB"));
    EXPECT_FALSE(date.isEmpty());
    EXPECT_EQ(type, QStringLiteral("HTML document"));
    GetItemDetails(ShellNamespace::PathToPidl(dir.path() + QStringLiteral("/leaf")), attrs[QStringLiteral("leaf")], size, date, type);
    // The variable still held "1KB" from the page, so this also shows that the call clears the
    // size for a folder and does not leave the old text.
    EXPECT_TRUE(size.isEmpty());
    EXPECT_FALSE(date.isEmpty());
    // The icon name is the MIME type text/html with the slash replaced by a dash.
    EXPECT_EQ(ShellNamespace::IconName(page, attrs[QStringLiteral("page.html")], false), QStringLiteral("text-html"));
}

TEST(Namespace, RenameNeverReplacesAnExistingSibling)
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/a.htm"), "first");
    writeFile(dir.path() + QStringLiteral("/b.htm"), "second, which must survive");
    // The hash is taken before the attempt, so a replaced or truncated b.htm would show even if a
    // file of that name remained.
    const QByteArray before = sha256(dir.path() + QStringLiteral("/b.htm"));
    const Pidl folder = ShellNamespace::PathToPidl(dir.path());
    try {
        // The item is given relative to its folder, so a one-item list is enough.
        ShellNamespace::SetNameOf(folder, one("a.htm"), QStringLiteral("b.htm"));
        FAIL() << "the rename replaced b.htm";
    } catch (const EShellError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("already exists"))) << e.Message();
    }
    EXPECT_EQ(sha256(dir.path() + QStringLiteral("/b.htm")), before);
    // A refused rename must leave the source in place as well.
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/a.htm")));
    // Folders too, and bad names.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("x/inner")));
    // The target folder gets content, so that its survival can be checked after the refused
    // rename.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("y/kept")));
    EXPECT_THROW(ShellNamespace::SetNameOf(folder, one("x"), QStringLiteral("y")), EShellError);
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/y/kept")));
    // A slash would make the new name a path into another folder, and an empty name would name
    // nothing. Both are refused before x changes its name.
    EXPECT_THROW(ShellNamespace::SetNameOf(folder, one("x"), QStringLiteral("a/b")), EShellError);
    EXPECT_THROW(ShellNamespace::SetNameOf(folder, one("x"), QString()), EShellError);
    // A plain rename works and gives the new item.
    EXPECT_EQ(ShellNamespace::SetNameOf(folder, one("a.htm"), QStringLiteral("c.htm")), one("c.htm"));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/c.htm")));
}

TEST(Links, ShortcutRoundTrip)
{
    QTemporaryDir dir;
    // The blanks in the folder and the file name make the round trip depend on correct quoting.
    const QString target = dir.path() + QStringLiteral("/site folder/index page.htm");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    writeFile(target, "<html>");
    const QString link = dir.path() + QStringLiteral("/index.desktop");
    ASSERT_EQ(CreateShortcutFile(link, target), 0);
    TLinkData data;
    ASSERT_EQ(ResolveShellLink(link, data, true), 0);
    EXPECT_EQ(data.PathName, target);
    // Only the target was given, so the description is filled with the target's path and the
    // working directory with its folder.
    EXPECT_EQ(data.Description, target);
    EXPECT_EQ(data.WorkingDirectory, QFileInfo(target).absolutePath());
    EXPECT_EQ(data.Options, 0x3F);
    EXPECT_EQ(ShellNamespace::PidlToPath(data.IdList), target);
    EXPECT_TRUE(IsLinkFile(link));
    // The outside validator runs only where it is installed; the other checks hold without it.
    if (kvtest::programAvailable(QStringLiteral("desktop-file-validate"))) {
        int code = -1;
        const QByteArray out = kvtest::runProgram(QStringLiteral("desktop-file-validate"), {link}, &code);
        EXPECT_EQ(code, 0) << out.toStdString();
    }
    // A symbolic link resolves to its target.
    ASSERT_TRUE(QFile::link(target, dir.path() + QStringLiteral("/sym")));
    TLinkData sym;
    ASSERT_EQ(ResolveShellLink(dir.path() + QStringLiteral("/sym"), sym, false), 0);
    EXPECT_EQ(sym.PathName, target);
    // Failures come back as errno values and not as exceptions, with 0 for success.
    EXPECT_EQ(ResolveShellLink(dir.path() + QStringLiteral("/missing.desktop"), sym, false), ENOENT);
}

// A link file found in a folder comes from outside: a pipe in its place is refused without waiting on
// it, and one of 100 GB (it takes no disk space) is no link, found so without reading it (in a child
// with little memory to spare and an alarm, so that a reader that waited or read it fails the test).
TEST(Links, APipeOrAHugeFileIsNoLinkAndIsNotRead)
{
    QTemporaryDir dir;
    const QString pipe = dir.path() + QStringLiteral("/pipe.desktop");
    // Opening a pipe for reading normally blocks until a writer comes, and none ever does here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = dir.path() + QStringLiteral("/huge.desktop");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 100 << 30 is 107,374,182,400, too large for a
        // 32-bit int.
        ASSERT_TRUE(f.resize(qint64(100) << 30));
    }
    // The two refusals differ: the pipe is reported as if no file were there, the huge file as one
    // with invalid content.
    for (const auto &[link, answer] : {std::pair{pipe, ENOENT}, std::pair{huge, EINVAL}}) {
        // The capture names the binding explicitly, since structured bindings can't be captured by
        // a plain reference in every C++ version. The code travels back from the child as text.
        const QString result = kvtest::runInSmallChild([&link = link] {
            TLinkData data;
            return QString::number(ResolveShellLink(link, data, false));
        });
        EXPECT_EQ(result, QString::number(answer)) << link;
    }
}

// A program whose path holds the characters the command-line quoting reserves is written so that
// desktop-file-validate accepts it and read back as it was; the arguments stay as written.
TEST(Links, AProgramsPathSurvivesTheCommandLineQuoting)
{
    QTemporaryDir dir;
    // Holds a dollar sign, double quotes, a backslash, backticks and blanks, each of which needs
    // care inside a quoted Exec argument.
    const QString program = dir.path() + QStringLiteral("/my $tools \"new\"/back\\slash `x`");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath()));
    writeFile(program, "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    TLinkData data;
    data.PathName = program;
    // The arguments already are command-line text, so their quotes and %f must come through
    // without a second round of quoting.
    data.Arguments = QStringLiteral("-m \"%f\"");
    data.Options = 0x02;
    const QString link = dir.path() + QStringLiteral("/tool.desktop");
    ASSERT_EQ(CreateShellLink(link, data), 0);
    TLinkData read;
    ASSERT_EQ(ResolveShellLink(link, read, false), 0);
    EXPECT_EQ(read.PathName, program);
    EXPECT_EQ(read.Arguments, QStringLiteral("-m \"%f\""));
    if (kvtest::programAvailable(QStringLiteral("desktop-file-validate"))) {
        int code = -1;
        const QByteArray out = kvtest::runProgram(QStringLiteral("desktop-file-validate"), {link}, &code);
        EXPECT_EQ(code, 0) << out.toStdString();
    }
}

// Every value of a shortcut reads back as it was written, the blanks and other white space around
// it too (a reader trims the blanks around a value; no-break spaces are text).
TEST(Links, ValuesKeepTheBlanksAroundThem)
{
    QTemporaryDir dir;
    TLinkData data;
    // The blanks sit at the very ends of the values, where a reader that trims would lose them
    // without any error.
    data.PathName = dir.path() + QStringLiteral("/ page .htm ");
    data.Description = QStringLiteral("  two blanks before, one after ");
    // QString::trimmed counts both the no-break space and the ideographic space as white space, so
    // a reader relying on it would drop them.
    data.IconLocation = QStringLiteral("\u00A0icon\u3000");
    data.WorkingDirectory = dir.path() + QStringLiteral("/folder ");
    data.Arguments = QStringLiteral(" --flag ");
    data.Options = 0x0F;
    const QString link = dir.path() + QStringLiteral("/page.desktop");
    ASSERT_EQ(CreateShellLink(link, data), 0);
    TLinkData read;
    ASSERT_EQ(ResolveShellLink(link, read, false), 0);
    EXPECT_EQ(read.PathName, data.PathName);
    EXPECT_EQ(read.Description, data.Description);
    EXPECT_EQ(read.IconLocation, data.IconLocation);
    EXPECT_EQ(read.WorkingDirectory, data.WorkingDirectory);
    EXPECT_EQ(read.Arguments, data.Arguments);
}

// The delete verb moves the item to the freedesktop trash; another implementation of the trash,
// trash-cli's, sees it there with its original path and restores it unchanged.
TEST(Trash, DeleteVerbGoesToTheTrashAndTrashCliRestoresIt)
{
    KVTEST_REQUIRE_PROGRAM("trash-list", "trash-cli");
    KVTEST_REQUIRE_PROGRAM("trash-restore", "trash-cli");
    QTemporaryDir dir;
    // Kept for the end of the test. A null array means the variable was not set, which differs
    // from being set to an empty value.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // The trash then lies in the test's own folder and the user's real trash is left alone.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    const QString file = dir.path() + QStringLiteral("/work/page one.htm");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QByteArray content;
    // The 5000 lines all differ, so a lost, repeated or reordered part changes the hash. The
    // largest number, 4999 x 7919 = 39,587,081, fits an int.
    for (int i = 0; i < 5000; ++i)
        content += QByteArray::number(i * 7919) + '\n';
    writeFile(file, content);
    const QByteArray before = sha256(file);

    QStringList asked;
    {
        // The hook lives only in this block and agrees to every question, keeping each text.
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            asked << r.Text;
            return idYes;
        });
        ASSERT_TRUE(InvokeVerb({file}, QStringLiteral("delete")));
    }
    // Exactly one question: with a working trash there must be no second one about deleting for
    // good.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains(QStringLiteral("Trash")));
    EXPECT_FALSE(QFile::exists(file));
    // The record is named after the trashed file with .trashinfo added, and lies in the info
    // folder of the trash.
    const QString info = dir.path() + QStringLiteral("/data/Trash/info/page one.htm.trashinfo");
    ASSERT_TRUE(QFile::exists(info));

    // trash-cli reads the trash of XDG_DATA_HOME, as set above, in a UTF-8 locale: its list has a
    // line "date time original-path"; its restore offers the trashed items of the path given and
    // restores the one chosen by its number.
    int code = -1;
    const QString list = QString::fromUtf8(
        kvtest::runProgram(QStringLiteral("env"), {QStringLiteral("LC_ALL=C.UTF-8"), QStringLiteral("trash-list")}, &code));
    EXPECT_EQ(code, 0);
    // The blank before and the line feed after pin the whole path, so a longer path that merely
    // contains it does not match.
    EXPECT_TRUE(list.contains(u' ' + file + u'\n')) << list.toStdString();
    // The "0" fed to the program picks the first item offered, the only one trashed under this
    // path.
    const QByteArray restore = kvtest::runProgram(
        QStringLiteral("env"), {QStringLiteral("LC_ALL=C.UTF-8"), QStringLiteral("trash-restore"), file}, &code, 60000, "0\n");
    EXPECT_EQ(code, 0) << restore.toStdString();
    EXPECT_EQ(sha256(file), before);
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

TEST(Trash, TwoItemsOfOneNameKeepTheirOwnRecords)
{
    QTemporaryDir dir;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/a")));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/b")));
    writeFile(dir.path() + QStringLiteral("/a/x.txt"), "one");
    writeFile(dir.path() + QStringLiteral("/b/x.txt"), "two");
    const QString first = MoveToTrash(dir.path() + QStringLiteral("/a/x.txt"));
    const QString second = MoveToTrash(dir.path() + QStringLiteral("/b/x.txt"));
    // Both files are called x.txt, so the second must get another name in the trash or it would
    // overwrite the first.
    EXPECT_NE(first, second);
    // The record is looked up under the name the second file got in the trash, not under its
    // original name.
    QFile info(dir.path() + QStringLiteral("/data/Trash/info/") + QFileInfo(second).fileName() + QStringLiteral(".trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    // The record keeps the original path percent-encoded, with the slashes left as they are.
    EXPECT_TRUE(info.readAll().contains("Path=" + QUrl::toPercentEncoding(dir.path() + QStringLiteral("/b/x.txt"), "/")));
    EXPECT_THROW(MoveToTrash(dir.path() + QStringLiteral("/a/x.txt")), EShellError); // already gone
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

// Where no trash can be made, the item is deleted only after a second, explicit answer.
TEST(Trash, NoTrashAsksBeforeDeletingForGood)
{
    QTemporaryDir dir;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    writeFile(dir.path() + QStringLiteral("/not-a-folder"), "x"); // the trash can not be made below a file
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/not-a-folder")));
    writeFile(dir.path() + QStringLiteral("/keep.htm"), "kept");
    writeFile(dir.path() + QStringLiteral("/lose.htm"), "lost");
    QStringList asked;
    // The hook reads this by reference, so changing it later changes the answer to the second
    // question without a new hook.
    int answer = idNo;
    {
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            asked << r.Text;
            // The text is added before the count is read, so the first question sees 1 and gets
            // yes; later ones get the chosen answer.
            return asked.size() == 1 ? idYes : answer;
        });
        // The file on disk is what counts here: yes to the trash followed by no must leave it in
        // place.
        InvokeVerb({dir.path() + QStringLiteral("/keep.htm")}, QStringLiteral("delete"));
        EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/keep.htm")));
        ASSERT_EQ(asked.size(), 2);
        EXPECT_TRUE(asked.at(1).contains(QStringLiteral("permanently"))) << asked.at(1);
        // Without clearing, the next question would be counted as the third and the first-question
        // rule would not apply to the second file.
        asked.clear();
        answer = idYes;
        InvokeVerb({dir.path() + QStringLiteral("/lose.htm")}, QStringLiteral("delete"));
        EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/lose.htm")));
    }
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}
