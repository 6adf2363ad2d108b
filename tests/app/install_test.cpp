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

TEST(Install, PutsTheProgramItsDataAndTheDesktopIntegrationUnderThePrefix)
{
    KVTEST_REQUIRE_PROGRAM(u"desktop-file-validate"_s, "desktop-file-utils");
    KVTEST_REQUIRE_PROGRAM(u"update-mime-database"_s, "shared-mime-info");
    QTemporaryDir prefix;
    int rc = -1;
    const QByteArray log = kvtest::runProgram(u"cmake"_s, {u"--install"_s, QStringLiteral(KORVEX_BUILD_DIR), u"--prefix"_s, prefix.path()}, &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    const QDir root(prefix.path());

    EXPECT_TRUE(QFileInfo(root.filePath(u"bin/korvex"_s)).isExecutable());
    for (const QString &data : {u"share/korvex6/pictures/glyphs.png"_s, u"share/korvex6/pictures/splashback.png"_s,
                                u"share/korvex6/pictures/README"_s})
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

} // namespace
