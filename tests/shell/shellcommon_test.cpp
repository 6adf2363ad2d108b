// Keys, detail texts, new folders, masks, verbs, Send To and the clipboard and drag data.

#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "shell/shellcommon.h"
#include "shell/shellnamespace.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

// Exercises the shell helpers from key codes to drag data, mostly against real files in temporary
// folders. Tests that start a program let a small script write the arguments it receives to a log;
// the program runs on its own, so they poll for the log before reading it. Some tests change state
// of the whole process (default locale, PATH, current folder) and put it back, since later tests
// run in the same process.
TEST(ShellKeys, TextAndCodes)
{
    // The Ctrl bit is added to the code of the upper-case letter: 0x4000 + 88 = 16472. Lower case
    // and the caret form must give the same number.
    EXPECT_EQ(TextToShortCut(QStringLiteral("Ctrl+X")), 0x4000 + 'X');
    EXPECT_EQ(TextToShortCut(QStringLiteral("ctrl+x")), 0x4000 + 'X');
    EXPECT_EQ(TextToShortCut(QStringLiteral("^X")), 0x4000 + 'X');
    // Shift adds 0x2000 to Delete's virtual key code: 8192 + 46 = 8238.
    EXPECT_EQ(TextToShortCut(QStringLiteral("Shift+Del")), 0x2000 + 46);
    EXPECT_EQ(TextToShortCut(QStringLiteral("F2")), 113);
    // An unknown key name makes the whole text 0; the Ctrl bit is not returned alone.
    EXPECT_EQ(TextToShortCut(QStringLiteral("Ctrl+Nothing")), 0);
    EXPECT_EQ(ShortCutToText(0x4000 + 'V'), QStringLiteral("Ctrl+V"));
    // A code whose key has no name is shown as its full decimal value, modifier included: 16384 +
    // 200 = 16584.
    EXPECT_EQ(ShortCutToText(0x4000 + 200), QStringLiteral("#16584"));
    EXPECT_EQ(ShortCutFromKey(Qt::Key_Delete, Qt::ShiftModifier), 0x2000 + 46);
    EXPECT_EQ(ShellShortcut(sscRename), ShortCutFromKey(Qt::Key_F2, Qt::NoModifier));
}

TEST(ShellDetails, SizeTexts)
{
    // A default-constructed QLocale holds the current default, which is put back below. The rows
    // need US English because the thousands separator in "1,024KB" follows the locale.
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Sizes round up to whole kilobytes: 1 byte gives 1KB and 1025 bytes give 2KB, while 0 stays
    // 0KB.
    const struct {
        qint64 bytes;
        const char *text;
    } rows[] = {{0, "0KB"}, {1, "1KB"}, {1024, "1KB"}, {1025, "2KB"}, {1048576, "1,024KB"}};
    for (const auto &row : rows)
        EXPECT_EQ(FormatSizeKB(row.bytes), QString::fromLatin1(row.text)) << row.bytes;
    QLocale::setDefault(old);
    QString size, date;
    GetSizeAndDate(ShellNamespace::PathToPidl(QStringLiteral("/")), size, date);
    EXPECT_TRUE(size.isEmpty());
    EXPECT_TRUE(date.isEmpty());
}

TEST(ShellNewFolder, NumbersNamesThenFallsBack)
{
    QTemporaryDir dir;
    QString name;
    ASSERT_TRUE(CreateNewFolderIn(dir.path(), name));
    EXPECT_EQ(name, QStringLiteral("New Folder"));
    ASSERT_TRUE(CreateNewFolderIn(dir.path(), name));
    EXPECT_EQ(name, QStringLiteral("New Folder (2)"));
    // The two calls above took the plain name and number 2. Filling 3 to 50 uses up the numbered
    // names, so the next call must turn to the short name "fldr", and the one after it to "fldr2".
    for (int n = 3; n <= 50; ++n)
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("New Folder (%1)").arg(n)));
    ASSERT_TRUE(CreateNewFolderIn(dir.path(), name));
    EXPECT_EQ(name, QStringLiteral("fldr"));
    ASSERT_TRUE(CreateNewFolderIn(dir.path(), name));
    EXPECT_EQ(name, QStringLiteral("fldr2"));

    QStringList shown;
    // The hook answers the message box in place of a user and keeps its text for the checks below.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return idOK;
    });
    // The parent folder does not exist, so no candidate name can succeed, and the message names
    // the first one tried.
    EXPECT_FALSE(CreateNewFolderIn(dir.path() + QStringLiteral("/missing"), name));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Unable to create the folder 'New Folder'"))) << shown.first();
}

TEST(ShellMasks, SplitTrimmedAndMatched)
{
    EXPECT_EQ(SplitMasks(QStringLiteral("*.jpg;*.gif; *.png")),
              (QStringList{QStringLiteral("*.jpg"), QStringLiteral("*.gif"), QStringLiteral("*.png")}));
    // Empty pieces between separators are dropped, so separators alone give an empty list and not
    // a list of empty masks.
    EXPECT_TRUE(SplitMasks(QStringLiteral(";;")).isEmpty());
    QTemporaryDir dir;
    for (const char *n : {"a.png", "B.PNG", "c.gif"}) {
        QFile f(dir.path() + u'/' + QLatin1String(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TNameSet set;
    // Folder and mask go in as one path, but the set holds bare file names.
    EXPECT_TRUE(AddMatches(set, dir.path() + QStringLiteral("/*.png")));
    EXPECT_TRUE(NameSetContains(set, QStringLiteral("a.png")));
    EXPECT_FALSE(NameSetContains(set, QStringLiteral("c.gif")));
}

TEST(ShellVerbs, UnknownVerbDoesNothingAndOpenPassesOneArgument)
{
    EXPECT_FALSE(InvokeVerb({QStringLiteral("/tmp")}, QStringLiteral("frobnicate")));
    // A stand-in xdg-open on PATH records what it is given.
    QTemporaryDir bin;
    const QString log = bin.path() + QStringLiteral("/log");
    QFile script(bin.path() + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Each argument gets its own line in angle brackets, so a name split at its blanks would show
    // up as several lines.
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\" >> '" + QFile::encodeName(log) + "'; done\n");
    // Closing writes the text out, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes in front, so this script is found before an installed xdg-open.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    // Quotes, blanks and a semicolon would all change the command if the name passed through a
    // shell.
    const QString odd = QStringLiteral("/tmp/it's a \"page\"; rm -rf x.htm");
    EXPECT_TRUE(InvokeVerb({odd}, QStringLiteral("open")));
    qputenv("PATH", oldPath);
    QFile out(log);
    // Waits at most 200 x 20 ms = 4 s for the log to appear. The shell creates the file before it
    // writes to it, hence the further pause below.
    for (int i = 0; i < 200 && !out.exists(); ++i)
        QThread::msleep(20);
    QThread::msleep(50);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), u'<' + odd + QStringLiteral(">\n"));
}

TEST(ShellSendTo, MenuCharactersAndDrop)
{
    kvtest::ScopedKorvexHome home;
    const QString folder = ShellNamespace::SendToDirectory();
    const QString log = home.path() + QStringLiteral("/sent");
    // The file closes when the lambda returns, so each entry is on disk before the list is loaded.
    // All entries carry Name=x, yet M and Z find them below, so the letter is matched against the
    // file name.
    auto write = [&](const char *name, const QByteArray &exec) {
        QFile f(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\n");
    };
    write("Mail.desktop", "true");
    QFile script(home.path() + QStringLiteral("/mirror.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(log) + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write("mirror.desktop", QFile::encodeName(script.fileName()) + " %F");
    write("Zip.desktop", "true");
    const QList<TSendToEntry> list = LoadSendToList();
    ASSERT_EQ(list.size(), 3);
    bool execute = true;
    // The search starts after the selected index: from -1 it finds Mail at 0, from 0 it goes on to
    // mirror at 1. Zip comes last, so the order ignores case; by byte value "Z" would come before
    // "m".
    EXPECT_EQ(SendToMenuChar(list, -1, u'm', execute), 0);
    EXPECT_FALSE(execute); // two entries begin with M: select only
    EXPECT_EQ(SendToMenuChar(list, 0, u'm', execute), 1);
    EXPECT_EQ(SendToMenuChar(list, -1, u'z', execute), 2);
    EXPECT_TRUE(execute);
    EXPECT_EQ(SendToMenuChar(list, -1, u'q', execute), -1);

    ASSERT_TRUE(SendToDrop(QStringLiteral("mirror.desktop"), {QStringLiteral("/a b"), QStringLiteral("/c")}));
    QFile out(log);
    // Waits for content, not mere existence, because the redirection creates an empty log before
    // printf fills it.
    for (int i = 0; i < 200 && out.size() == 0; ++i)
        QThread::msleep(20);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("/a b|/c|"));
}

// A Send To entry gets the dropped files as whole arguments, by the rule of the program's own
// desktop entries: one that would put a name into quoted text or a shell's commands starts nothing,
// and a name that starts with "-" comes as an absolute path.
TEST(ShellSendTo, ADroppedNameNeverRunsAndIsNeverAnOption)
{
    kvtest::ScopedKorvexHome home;
    kvtest::ScopedEnv env;
    // A bare "cd" goes to HOME. If a command inside the hostile name ran, its M_ file would land
    // in the folder that is searched at the end.
    env.set("HOME", home.path());
    const QString folder = ShellNamespace::SendToDirectory();
    const QString log = home.path() + QStringLiteral("/sent");
    const QString mirror = home.path() + QStringLiteral("/mirror.sh");
    ASSERT_TRUE(kvtest::writeFile(mirror, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(log) + "'\n", true));
    // Here %F stands inside the quoted commands of sh -c, so a file name put there would be read
    // as shell code.
    ASSERT_TRUE(kvtest::writeFile(folder + QStringLiteral("/line.desktop"), "[Desktop Entry]\nType=Application\nName=l\nExec=sh -c \"echo %F >> log\"\n"));
    // With no field code the file would follow "sh -c" and itself become the command text.
    ASSERT_TRUE(kvtest::writeFile(folder + QStringLiteral("/bare.desktop"), "[Desktop Entry]\nType=Application\nName=b\nExec=sh -c\n"));
    ASSERT_TRUE(kvtest::writeFile(folder + QStringLiteral("/mirror.desktop"), "[Desktop Entry]\nType=Application\nName=m\nExec=" + QFile::encodeName(mirror) + "\n"));
    // Tries three ways into a shell: $( ), backticks and a plain semicolon. The final # would turn
    // the rest into a shell comment.
    const QString hostile = home.path() + QStringLiteral("/page $(cd;touch M_dollar) `cd;touch M_tick`;cd;touch M_semi;#.htm");
    EXPECT_FALSE(SendToDrop(QStringLiteral("line.desktop"), {hostile}));
    EXPECT_FALSE(SendToDrop(QStringLiteral("bare.desktop"), {hostile}));
    const QString before = QDir::currentPath();
    // The relative name "-rf --help.htm" is made absolute against the current folder, so that must
    // be known. It is put back before the assertion, which could leave the test early.
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    const bool sent = SendToDrop(QStringLiteral("mirror.desktop"), {QStringLiteral("-rf --help.htm"), hostile});
    QDir::setCurrent(before);
    ASSERT_TRUE(sent);
    QFile out(log);
    for (int i = 0; i < 200 && out.size() == 0; ++i)
        QThread::msleep(20);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), home.path() + QStringLiteral("/-rf --help.htm|") + hostile + u'|');
    // Gives a wrongly started command time to make its file before the absence of such files is
    // checked.
    QThread::msleep(200);
    EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral("M_*")}).isEmpty());
}

TEST(ShellData, ItemListBlockAndClipboardFormats)
{
    const Pidl item = MakeItemPidl('V', "home");
    const QByteArray block = PidlsToIdListArray(Pidl(), {item});
    // The header is a count and two offsets of 4 bytes each, 12 in all. The parent's empty list
    // takes 2 more, so the item's list starts at 14 = 0x0e.
    ASSERT_EQ(block.size(), 12 + 2 + PidlSize(item));
    // The length is passed because the literal holds zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(block.left(4), QByteArray("\x01\x00\x00\x00", 4));
    EXPECT_EQ(block.mid(4, 4), QByteArray("\x0c\x00\x00\x00", 4)); // offset 0 = 4 x 1 + 8
    EXPECT_EQ(block.mid(8, 4), QByteArray("\x0e\x00\x00\x00", 4));
    EXPECT_EQ(block.mid(12, 2), QByteArray("\x00\x00", 2)); // the Desktop's empty list

    const QStringList paths{QStringLiteral("/tmp/a b.htm"), QStringLiteral("/tmp/ü.htm")};
    std::unique_ptr<QMimeData> data(CreateShellMimeDataForPaths(paths, true));
    // The blank becomes %20 and ü its two UTF-8 bytes, %C3%BC. Every line ends in CR LF, the last
    // one too.
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), QByteArray("file:///tmp/a%20b.htm\r\nfile:///tmp/%C3%BC.htm\r\n"));
    EXPECT_EQ(data->text(), QStringLiteral("/tmp/a b.htm\n/tmp/ü.htm")); // LF, not CR LF
    EXPECT_TRUE(MimeDataIsCut(data.get()));
    EXPECT_EQ(PathsFromMimeData(data.get()), paths);
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    // Data that names no files has no source folder to restrict it, so all three effects remain.
    EXPECT_EQ(AllowedDropEffects(&text), DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
}

TEST(ShellData, ReadOnlyFolderAllowsCopyAndLinkOnly)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ro")));
    QFile f(dir.path() + QStringLiteral("/ro/x"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Moving a file away needs write permission on its folder, while copying and linking leave the
    // folder as it is. The file had to be made before this.
    QFile::setPermissions(dir.path() + QStringLiteral("/ro"), QFile::ReadOwner | QFile::ExeOwner);
    std::unique_ptr<QMimeData> data(CreateShellMimeDataForPaths({dir.path() + QStringLiteral("/ro/x")}));
    EXPECT_EQ(AllowedDropEffects(data.get()), DROPEFFECT_COPY | DROPEFFECT_LINK);
    // Write permission comes back so that the temporary folder can be removed with its content.
    QFile::setPermissions(dir.path() + QStringLiteral("/ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
