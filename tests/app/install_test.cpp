// What `cmake --install` puts under a prefix: the program, its data, the menu entry, the icon and
// the file type of WebSite files, each in the place the desktop looks for it; and what
// scripts/uninstall.sh takes away again.

#include "buildpaths.h"
#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Installs this build under prefix; answers what cmake printed, *rc its exit code.
QByteArray installInto(const QString &prefix, int *rc)
{
    return kvtest::runProgram(u"cmake"_s, {u"--install"_s, QStringLiteral(KORVEX_BUILD_DIR), u"--prefix"_s, prefix}, rc);
}

// Runs scripts/uninstall.sh on the prefix from the folder, as the user whose home is home (no XDG
// folders of their own set); answers what it printed, both channels, *rc its exit code.
QByteArray runUninstall(const QString &prefix, const QString &folder, const QString &home, int *rc)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "KORVEX_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"HOME"_s, home);
    process.setProcessEnvironment(env);
    process.start(u"bash"_s, {QStringLiteral(KORVEX_SOURCE_DIR "/scripts/uninstall.sh"), prefix});
    *rc = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAll();
}

// Every file, link and folder below root, relative to it, sorted.
QStringList entriesBelow(const QString &root)
{
    return kvtest::pathsBelow(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST(Install, PutsTheProgramItsDataAndTheDesktopIntegrationUnderThePrefix)
{
    KVTEST_REQUIRE_PROGRAM(u"desktop-file-validate"_s, "desktop-file-utils");
    KVTEST_REQUIRE_PROGRAM(u"update-mime-database"_s, "shared-mime-info");
    QTemporaryDir prefix;
    int rc = -1;
    const QByteArray log = installInto(prefix.path(), &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    const QDir root(prefix.path());

    EXPECT_TRUE(QFileInfo(root.filePath(u"bin/korvex"_s)).isExecutable());
    for (const QString &data : {u"share/korvex6-data/pictures/glyphs.png"_s, u"share/korvex6-data/pictures/splashback.png"_s,
                                u"share/korvex6-data/pictures/README"_s, u"share/korvex6-data/Syntax/Syntax.bin"_s})
        EXPECT_TRUE(QFileInfo::exists(root.filePath(data))) << data;

    // The menu entry passes the desktop's own check and hands the file manager's files over.
    const QString desktop = root.filePath(u"share/applications/korvex.desktop"_s);
    ASSERT_TRUE(QFileInfo::exists(desktop));
    const QByteArray problems = kvtest::runProgram(u"desktop-file-validate"_s, {desktop}, &rc);
    EXPECT_EQ(rc, 0) << problems.toStdString();
    EXPECT_TRUE(problems.trimmed().isEmpty()) << problems.toStdString();
    QFile entry(desktop);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(u"\nExec=korvex %F\n"_s));
    EXPECT_TRUE(text.contains(u"\nIcon=korvex\n"_s));
    for (const QString &type : {u"text/html;"_s, u"text/css;"_s, u"application/x-korvex-website;"_s})
        EXPECT_TRUE(text.contains(type)) << type;

    // The icon in every hicolor size, each a picture of that size.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString icon = root.filePath(u"share/icons/hicolor/%1x%1/apps/korvex.png"_s.arg(size));
        EXPECT_EQ(QImage(icon).size(), QSize(size, size)) << icon;
    }

    // The file type of WebSite files compiles into a MIME database that knows the extension.
    ASSERT_TRUE(QFileInfo::exists(root.filePath(u"share/mime/packages/korvex-website.xml"_s)));
    const QByteArray mime = kvtest::runProgram(u"update-mime-database"_s, {root.filePath(u"share/mime"_s)}, &rc);
    EXPECT_EQ(rc, 0) << mime.toStdString();
    QFile globs(root.filePath(u"share/mime/globs2"_s));
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(globs.readAll().contains("application/x-korvex-website:*.kws"));
    EXPECT_TRUE(QFileInfo::exists(root.filePath(u"share/mime/application/x-korvex-website.xml"_s)));
}

// The desktop install of the README, into ~/.local, done twice (the second an update): the user's
// folder ~/.local/share/korvex6 sits in the same share folder as the program's data, and an install
// writes nothing in it, so a colour file the user saved there stays as saved.
TEST(Install, AgainIntoTheHomeLeavesTheUsersFolderAlone)
{
    QTemporaryDir home;
    const QString prefix = home.path() + u"/.local"_s;
    int rc = -1;
    QByteArray log = installInto(prefix, &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    ASSERT_TRUE(QFileInfo::exists(prefix + u"/share/korvex6-data/SyntaxColoring/aspsyntax.col"_s));
    const QString userFolder = prefix + u"/share/korvex6"_s;
    EXPECT_FALSE(QFileInfo::exists(userFolder)) << "an install makes nothing in the user's folder";

    const QByteArray saved = "[ASP]\nText=#123456\n";
    ASSERT_TRUE(kvtest::writeFile(userFolder + u"/SyntaxColoring/aspsyntax.col"_s, saved));
    log = installInto(prefix, &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    EXPECT_FALSE(log.contains("/share/korvex6/")) << log.toStdString();
    EXPECT_EQ(kvtest::pathsBelow(userFolder), QStringList{u"SyntaxColoring/aspsyntax.col"_s});
    QFile file(userFolder + u"/SyntaxColoring/aspsyntax.col"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
}

// The uninstall of the README after installs to two prefixes, the first like ~/.local (a home with
// the user's files folder and settings, and folders of the desktop that hold another program's
// files already), the second made by its install: scripts/uninstall.sh on the first, run from a
// folder holding files named like the words of the shipped help files' names with blanks, leaves the
// first prefix as it was before the install, every file of the second and of that folder as they
// were, and the user's files and settings as saved. The first install is updated once, over a record
// naming a file this version no longer ships, which the uninstall removes too.
TEST(Install, UninstallRemovesExactlyWhatTheInstallToThatPrefixWrote)
{
    KVTEST_REQUIRE_PROGRAM(u"update-mime-database"_s, "shared-mime-info");
    KVTEST_REQUIRE_PROGRAM(u"update-desktop-database"_s, "desktop-file-utils");
    QTemporaryDir home, other, folder;
    const QString a = home.path() + u"/.local"_s, b = other.path() + u"/prefix"_s;
    const QString userFile = a + u"/share/korvex6/SyntaxColoring/aspsyntax.col"_s;
    const QString settings = home.path() + u"/.config/korvex6/registry.db"_s;
    ASSERT_TRUE(kvtest::writeFile(userFile, "[ASP]\nText=#123456\n"));
    ASSERT_TRUE(kvtest::writeFile(settings, "settings"));
    ASSERT_TRUE(kvtest::writeFile(a + u"/bin/tool"_s, "#!/bin/sh\n", true));
    ASSERT_TRUE(kvtest::writeFile(a + u"/share/applications/other.desktop"_s,
                                  "[Desktop Entry]\nType=Application\nName=Other\nExec=tool\nMimeType=text/plain;\n"));
    const QStringList before = entriesBelow(a);

    int rc = -1;
    QByteArray log = installInto(a, &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    // A file an earlier version installed and this one does not: the update keeps it in the record.
    const QString retired = a + u"/share/korvex6-data/retired.htm"_s;
    const QString record = a + u"/share/korvex6-data/installed-files.txt"_s;
    ASSERT_TRUE(kvtest::writeFile(retired, "old"));
    QFile recordFile(record);
    ASSERT_TRUE(recordFile.open(QIODevice::Append));
    recordFile.write("share/korvex6-data/retired.htm\n");
    recordFile.close();
    log = installInto(a, &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    log = installInto(b, &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    // The desktop's caches, as the README's install makes them.
    ASSERT_EQ(kvtest::runProgram(u"update-mime-database"_s, {a + u"/share/mime"_s}, &rc), QByteArray());
    kvtest::runProgram(u"update-desktop-database"_s, {a + u"/share/applications"_s}, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(bytesOf(a + u"/share/mime/globs2"_s).contains("x-korvex-website"));
    ASSERT_TRUE(bytesOf(a + u"/share/applications/mimeinfo.cache"_s).contains("korvex.desktop"));
    const QStringList installedA = entriesBelow(a), installedB = entriesBelow(b);
    // Among them the help files whose names have blanks.
    ASSERT_TRUE(installedA.contains(u"share/korvex6-data/help/Welcome To Korvex6.htm"_s));
    const QStringList words{u"Filters.htm"_s, u"Korvex6.htm"_s, u"To"_s, u"Viewer.htm"_s};
    for (const QString &word : words)
        ASSERT_TRUE(kvtest::writeFile(folder.filePath(word), word.toUtf8()));

    log = runUninstall(a, folder.path(), home.path(), &rc);
    EXPECT_EQ(rc, 0) << log.toStdString();
    EXPECT_TRUE(log.contains("removed " + QFile::encodeName(a) + "/share/korvex6-data/help/Welcome To Korvex6.htm\n"))
        << log.toStdString();

    // What is left of the first prefix is what was there before, and the caches, which know
    // Korvex no more.
    QStringList left;
    for (const QString &path : entriesBelow(a))
        if (!((path == u"share/mime"_s || path.startsWith(u"share/mime/"_s)) && !path.startsWith(u"share/mime/packages"_s)) &&
            path != u"share/applications/mimeinfo.cache"_s)
            left << path;
    EXPECT_EQ(left, before);
    EXPECT_FALSE(QFileInfo::exists(retired));
    EXPECT_FALSE(bytesOf(a + u"/share/mime/globs2"_s).contains("korvex"));
    EXPECT_FALSE(bytesOf(a + u"/share/applications/mimeinfo.cache"_s).contains("korvex"));
    EXPECT_EQ(bytesOf(userFile), "[ASP]\nText=#123456\n");
    EXPECT_EQ(bytesOf(settings), "settings");
    // The second prefix and the folder it ran from are as they were.
    EXPECT_EQ(entriesBelow(b), installedB);
    EXPECT_EQ(entriesBelow(folder.path()), words);
    for (const QString &word : words)
        EXPECT_EQ(bytesOf(folder.filePath(word)), word.toUtf8());

    // Run again, it finds no record and removes nothing.
    log = runUninstall(a, folder.path(), home.path(), &rc);
    EXPECT_EQ(rc, 1) << log.toStdString();
    EXPECT_TRUE(log.contains("nothing of Korvex is installed")) << log.toStdString();
}

// A record whose lines lead out of the prefix (a "..", an absolute path, a folder that is a link to
// elsewhere) or into the user's files folder: those lines are refused and their files kept, the
// others removed, and the uninstall ends with 1. Names with blanks, a backslash, a star and a
// leading dash are taken as they are.
TEST(Install, UninstallRefusesRecordLinesOutsideThePrefix)
{
    QTemporaryDir home, outside;
    const QString prefix = home.path() + u"/.local"_s;
    const QString victim = outside.filePath(u"victim"_s);
    ASSERT_TRUE(kvtest::writeFile(victim, "keep"));
    ASSERT_TRUE(kvtest::writeFile(prefix + u"/share/korvex6/mine.col"_s, "keep"));
    const QStringList ours{u"bin/korvex"_s, u"share/korvex6-data/help/Welcome To Korvex6.htm"_s,
                           u"share/korvex6-data/help/-rf"_s, u"share/korvex6-data/help/a\\b *"_s};
    for (const QString &path : ours)
        ASSERT_TRUE(kvtest::writeFile(prefix + u'/' + path, "ours"));
    ASSERT_TRUE(QFile::link(outside.path(), prefix + u"/share/korvex6-data/out"_s));
    QByteArray record = "korvex-install-record 1\n";
    for (const QString &path : ours)
        record += path.toUtf8() + '\n';
    record += QFile::encodeName(QDir(prefix).relativeFilePath(victim)) + "\n" +
              QFile::encodeName(victim) + "\nshare/korvex6-data/out/victim\nshare/korvex6/mine.col\n"
              "share/korvex6-data/installed-files.txt\nbin/\nshare/korvex6-data/help/\n";
    ASSERT_TRUE(kvtest::writeFile(prefix + u"/share/korvex6-data/installed-files.txt"_s, record));

    int rc = -1;
    const QByteArray log = runUninstall(prefix, home.path(), home.path(), &rc);
    EXPECT_EQ(rc, 1) << log.toStdString();
    EXPECT_EQ(log.count("refused"), 4) << log.toStdString();
    EXPECT_EQ(bytesOf(victim), "keep");
    EXPECT_EQ(bytesOf(prefix + u"/share/korvex6/mine.col"_s), "keep");
    EXPECT_EQ(entriesBelow(prefix),
              (QStringList{u"share"_s, u"share/korvex6"_s, u"share/korvex6-data"_s, u"share/korvex6-data/out"_s,
                           u"share/korvex6/mine.col"_s}));
}

} // namespace
