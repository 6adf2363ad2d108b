#include "common/testsupport.h"
#include "ui/shell/shellcombo.h"
#include "ui/shell/shelllist.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList lsFiles(const QString &folder, const QString &sortFlag)
{
    QProcess ls;
    ls.start(u"ls"_s, {u"-A"_s, u"-p"_s, sortFlag, folder});
    ls.waitForFinished();
    QStringList names;
    for (const QString &line : QString::fromUtf8(ls.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        if (!line.endsWith(u'/'))
            names << line;
    return names;
}

QStringList listedFiles(const TPTShellListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        if (!model.Item(row).IsFolder)
            names << model.Item(row).Name;
    return names;
}

class ShellList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Distinct sizes and times, so that `ls` gives the one right order.
        const QDateTime base = QDateTime::currentDateTime().addDays(-10);
        for (int i = 0; i < 60; ++i) {
            const QString stem = u"f%1"_s.arg((i * 37) % 60, 2, 10, QChar(u'0'));
            const QString path = dir.filePath(stem + (i % 3 ? u".htm"_s : u".TXT"_s));
            ASSERT_TRUE(kvtest::writeFile(path, QByteArray(i * 3 + 1, 'x')));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(base.addSecs((i * 7919) % 600 * 60), QFileDevice::FileModificationTime));
        }
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(QDir(dir.path()).mkdir(u"dir%1"_s.arg(i)));
        ASSERT_TRUE(kvtest::writeFile(dir.filePath(u".hidden"_s), QByteArray(1000, 'h')));
    }
    QTemporaryDir dir;
};

TEST_F(ShellList, ListsSortsAndFilters)
{
    TPTShellListModel model;
    model.SetFolder(dir.path());
    EXPECT_EQ(model.rowCount(), QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size());
    for (int row = 0; row < 6; ++row)
        EXPECT_TRUE(model.Item(row).IsFolder) << "folders come first";

    model.SetSortKey(-2); // size, largest first
    EXPECT_EQ(listedFiles(model), lsFiles(dir.path(), u"-S"_s));
    model.SetSortKey(-4); // modified, newest first
    EXPECT_EQ(listedFiles(model), lsFiles(dir.path(), u"-t"_s));
    model.SetSortKey(9); // beyond the columns: by name
    EXPECT_EQ(model.SortKey(), 1);

    // Masks ignore case; folders stay.
    model.SetFileFilter(u"*.txt; *.none"_s);
    EXPECT_EQ(model.rowCount(), 6 + 20);
    EXPECT_TRUE(TPTShellListModel::MatchesFilter(u"A.HTM"_s, u"*.htm"_s));
    EXPECT_FALSE(TPTShellListModel::MatchesFilter(u"a.html"_s, u"*.htm"_s));
    EXPECT_TRUE(TPTShellListModel::MatchesFilter(u"a"_s, u"*.*"_s));
}

TEST_F(ShellList, OutsideChangesKeepOrderAndSelection)
{
    TPTShellList list;
    list.SetFolder(dir.path());
    list.Model()->SetSortKey(2);
    const int before = list.Model()->rowCount();
    QStringList order;
    for (int row = 0; row < before; ++row)
        order << list.Model()->Item(row).Name;
    list.SelectRow(10);

    QSignalSpy inserted(list.Model(), &QAbstractItemModel::rowsInserted);
    QProcess touch;
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << dir.filePath(u"new%1.htm"_s.arg(i));
    touch.start(u"touch"_s, names);
    ASSERT_TRUE(touch.waitForFinished());
    // The watcher reports the change; a generous wait, not a measurement.
    while (list.Model()->rowCount() < before + 10 && inserted.wait(20000)) {
    }
    ASSERT_EQ(list.Model()->rowCount(), before + 10);
    for (int row = 0; row < before; ++row)
        ASSERT_EQ(list.Model()->Item(row).Name, order[row]);
    EXPECT_EQ(list.SelectedRows(), QList<int>{10});

    QSignalSpy removed(list.Model(), &QAbstractItemModel::rowsRemoved);
    QProcess::execute(u"rm"_s, {dir.filePath(order[8])}); // a file: the six folders come first
    ASSERT_TRUE(removed.wait(20000));
    EXPECT_EQ(list.Model()->rowCount(), before + 9);
    EXPECT_EQ(list.Model()->RowOf(order[8]), -1);
    EXPECT_EQ(list.Model()->Item(8).Name, order[9]);
    EXPECT_EQ(list.SelectedPaths(), QStringList{dir.filePath(order[10])});
}

TEST_F(ShellList, DragDataNamesTheSelection)
{
    TPTShellListModel model;
    model.SetFolder(dir.path());
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(7, 0), model.index(8, 0), model.index(8, 1)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile(model.PathOf(7)), QUrl::fromLocalFile(model.PathOf(8))}));
    EXPECT_EQ(data->text(), model.PathOf(7) + u'\n' + model.PathOf(8));
    EXPECT_EQ(model.mimeData({}), nullptr);
}

TEST(ShellCombo, ChainBelowHome)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const QList<TPTShellCombo::TItem> items = TPTShellCombo::ItemsFor(home + u"/a/b"_s);
    QStringList texts;
    QList<int> indents;
    for (const auto &item : items)
        texts << item.Text, indents << item.Indent;
    EXPECT_EQ(texts, QStringList({u"Desktop"_s, u"Home"_s, u"a"_s, u"b"_s, u"File System"_s}));
    EXPECT_EQ(indents, QList<int>({0, 1, 2, 3, 1}));
    const QList<TPTShellCombo::TItem> outside = TPTShellCombo::ItemsFor(u"/usr/share"_s);
    EXPECT_EQ(outside.value(3).Path, u"/usr"_s);
    EXPECT_EQ(outside.value(4).Path, u"/usr/share"_s);
}

} // namespace
