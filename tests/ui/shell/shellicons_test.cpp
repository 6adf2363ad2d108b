// Stable picture indexes for items and file types.

#include "common/testsupport.h"
#include "shell/shellnamespace.h"
#include "ui/shell/shellicons.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ShellIcons, IndexesAreStableAndShared)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/folder"));
    QFile f(dir.path() + QStringLiteral("/page.html"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Each call builds a new pidl from the path, so equal indexes below show that the index
    // depends on the item and not on the pidl object.
    const int folder = GetPidlIconIndex(ShellNamespace::PathToPidl(dir.path() + QStringLiteral("/folder")));
    const int page = GetPidlIconIndex(ShellNamespace::PathToPidl(dir.path() + QStringLiteral("/page.html")));
    // Index 0 is what a missing item gets further down, so a real folder must lie above it.
    EXPECT_GT(folder, 0);
    EXPECT_NE(folder, page);
    // No file of this name is created here; the name's ending is enough to find the index.
    EXPECT_EQ(GetFileTypeIconIndex(QStringLiteral("other.html")), page); // one picture for one type
    EXPECT_EQ(GetPidlIconIndex(ShellNamespace::PathToPidl(dir.path() + QStringLiteral("/folder"))), folder);
    EXPECT_NE(GetPidlIconIndex(ShellNamespace::PathToPidl(dir.path() + QStringLiteral("/folder")), shilOpen), folder);
    EXPECT_EQ(GetPidlIconIndex(MakeItemPidl('F', "missing-item")), 0);
    // The html picture is already known by now, so asking for another html name must not add one.
    const int count = ShellIconCount();
    GetFileTypeIconIndex(QStringLiteral("again.html"));
    EXPECT_EQ(ShellIconCount(), count);
    EXPECT_EQ(ShellIconPixmap(page, shilLarge).width(), 32);
    // The link overlay changes the lower left corner only.
    const QImage plain = ShellIconPixmap(folder).toImage();
    const QImage linked = ShellIconPixmap(folder, shilSmall, true).toImage();
    // Rows count downwards, so (3,12) lies at the lower left and (13,3) at the upper right.
    EXPECT_NE(plain.pixel(3, 12), linked.pixel(3, 12));
    EXPECT_EQ(plain.pixel(13, 3), linked.pixel(13, 3));
}
