// What `cmake --install` puts under a prefix: the program, its data, the menu entry, the icon and
// the file type of WebSite files, each in the place the desktop looks for it.

#include "buildpaths.h"
#include "common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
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

} // namespace
