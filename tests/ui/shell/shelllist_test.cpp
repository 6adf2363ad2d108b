/*
 * Runs the folder list, its model and the folder combo against real temporary folders and compares
 * what they show with the disk, with `ls` and with what other processes receive. One fixture fills
 * a folder with files of known sizes and times for the model's sorting, filtering and watching.
 * The other shows a live list, sends it keys and records the message boxes, which are answered
 * with Yes. The tests that hand files to another program need the xcb platform and are skipped
 * elsewhere.
 */
#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "shell/shellnamespace.h"
#include "ui/common/glyphs.h"
#include "ui/common/ownedwindow.h"
#include "ui/shell/shellcombo.h"
#include "ui/shell/shelllist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

// Waits for a condition while the event loop runs.
#define KV_WAIT(condition, ms) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, ms)) << #condition

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives the file names of a folder in the order `ls` puts them, as the reference for the model's
// own sorting. The flag chooses the order, for example -S for size.
QStringList lsFiles(const QString &folder, const QString &sortFlag)
{
    QProcess ls;
    // -A lists hidden names but not "." and "..", and -p ends folder names with a slash, by which
    // the loop below leaves them out.
    ls.start(u"ls"_s, {u"-A"_s, u"-p"_s, sortFlag, folder});
    ls.waitForFinished();
    QStringList names;
    for (const QString &line : QString::fromUtf8(ls.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        if (!line.endsWith(u'/'))
            names << line;
    return names;
}

// The counterpart of lsFiles: the names in row order without the folders, so that the two lists
// can be compared directly.
QStringList listedFiles(const TPTShellListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        if (!model.Item(row).IsFolder)
            names << model.Item(row).Name;
    return names;
}

// A folder with 60 files, six folders and one hidden file, 67 entries in all. The tests rely on
// these counts.
class ShellList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Distinct sizes and times, so that `ls` gives the one right order.
        const QDateTime base = QDateTime::currentDateTime().addDays(-10);
        for (int i = 0; i < 60; ++i) {
            // 37 and 60 have no common factor, so each number from 0 to 59 appears once, in mixed
            // order: i = 1 gives f37 and i = 2 gives f14. The order of creation is therefore not
            // the order of the names.
            const QString stem = u"f%1"_s.arg((i * 37) % 60, 2, 10, QChar(u'0'));
            // Every third file is a .TXT, which makes 20 of them and 40 .htm files. The upper case
            // lets the filter tests show that masks ignore case.
            const QString path = dir.filePath(stem + (i % 3 ? u".htm"_s : u".TXT"_s));
            // The sizes run from 1 to 178 bytes in steps of three, so no two files tie when sorted
            // by size.
            ASSERT_TRUE(kvtest::writeFile(path, QByteArray(i * 3 + 1, 'x')));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // The product is reduced to 0..599 first and then taken as minutes: i = 1 gives 119
            // minutes and i = 2 gives 238. No value repeats for these 60 files, so sorting by time
            // has no ties either.
            ASSERT_TRUE(file.setFileTime(base.addSecs((i * 7919) % 600 * 60), QFileDevice::FileModificationTime));
        }
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(QDir(dir.path()).mkdir(u"dir%1"_s.arg(i)));
        // With 1000 bytes and the current time, this file is both the largest and the newest. A
        // list that left out hidden files would fail both comparisons with `ls`.
        ASSERT_TRUE(kvtest::writeFile(dir.filePath(u".hidden"_s), QByteArray(1000, 'h')));
    }
    QTemporaryDir dir;
};

// A file whose name begins with ":" (which QDir takes for a path of its own, not one of its folder)
// is a file of the listed folder: its path is there, and renaming it renames it there.
TEST(ShellListNames, ANameThatBeginsWithAColonIsAFileOfTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(kvtest::writeFile(dir.path() + u"/:page.htm"_s, "page"));
    TPTShellListModel model;
    model.SetFolder(dir.path());
    const int row = model.RowOf(u":page.htm"_s);
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.PathOf(row), dir.path() + u"/:page.htm"_s);
    EXPECT_TRUE(model.setData(model.index(row, 0), u":renamed.htm"_s));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u":renamed.htm"_s});
}

TEST_F(ShellList, ListsSortsAndFilters)
{
    TPTShellListModel model;
    model.SetFolder(dir.path());
    // The model lists hidden entries too, so the flag is needed here. The "." and ".." entries are
    // not rows.
    EXPECT_EQ(model.rowCount(), QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size());
    for (int row = 0; row < 6; ++row)
        EXPECT_TRUE(model.Item(row).IsFolder) << "folders come first";
    // Each file shows the desktop's picture of its type, the one every view of the list draws.
    for (const int row : {6, 7, 8, 9}) {
        const QIcon shown = model.data(model.index(row, 0), Qt::DecorationRole).value<QIcon>();
        // Equal cache keys mean that both icons share the same data, which is stricter than
        // looking alike.
        EXPECT_EQ(shown.cacheKey(), kv::ui::FileTypeIcon(model.Item(row).Name).cacheKey()) << model.Item(row).Name.toStdString();
    }

    // The number names the column and the sign the direction; a negative key puts the largest or
    // newest first, as `ls` does by default.
    model.SetSortKey(-2); // size, largest first
    EXPECT_EQ(listedFiles(model), lsFiles(dir.path(), u"-S"_s));
    model.SetSortKey(-4); // modified, newest first
    EXPECT_EQ(listedFiles(model), lsFiles(dir.path(), u"-t"_s));
    model.SetSortKey(9); // beyond the columns: by name
    EXPECT_EQ(model.SortKey(), 1);

    // Masks ignore case; folders stay.
    model.SetFileFilter(u"*.txt; *.none"_s);
    // The six folders remain, and of the files only the 20 .TXT ones. The blank after the
    // semicolon is not part of the second mask, and .hidden matches neither.
    EXPECT_EQ(model.rowCount(), 6 + 20);
    EXPECT_TRUE(TPTShellListModel::MatchesFilter(u"A.HTM"_s, u"*.htm"_s));
    // A mask must cover the whole name, so "*.htm" does not take "a.html".
    EXPECT_FALSE(TPTShellListModel::MatchesFilter(u"a.html"_s, u"*.htm"_s));
    // "*.*" stands for every name, even one without a dot.
    EXPECT_TRUE(TPTShellListModel::MatchesFilter(u"a"_s, u"*.*"_s));
}

// A list held while its owner sets it up reads once, at the end, with the last folder and filter;
// the folder asked for is known at once. Also the masks of a filter hold for every name of a read.
TEST_F(ShellList, AHeldListReadsOnceWithTheLastFolderAndFilter)
{
    TPTShellListModel model;
    // A read shows itself as a model reset, so the number of resets is the number of reads.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.HoldReads(true);
    model.SetFolder(QDir::tempPath());
    model.SetFolder(dir.path());
    model.SetHideFolders(true);
    model.SetFileFilter(u"*.txt;*.none"_s);
    // Even an explicit refresh has to wait while the list is held.
    model.RefreshList();
    EXPECT_EQ(model.Folder(), QDir::cleanPath(dir.path()));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets.count(), 0);
    model.HoldReads(false);
    EXPECT_EQ(resets.count(), 1);
    // The numbers in the names all have two digits, so the version order of `ls -v` is also the
    // order by name.
    EXPECT_EQ(listedFiles(model), lsFiles(dir.path(), u"-v"_s).filter(u".TXT"_s));
    // Released without a change in between: nothing is read again.
    model.HoldReads(true);
    model.HoldReads(false);
    EXPECT_EQ(resets.count(), 1);
}

TEST_F(ShellList, OutsideChangesKeepOrderAndSelection)
{
    TPTShellList list;
    list.SetFolder(dir.path());
    // Sorted by size with the smallest first, the empty files made below would belong before the
    // other files. The test expects the old rows to stay where they are, so new files must be
    // added at the end and not sorted in.
    list.Model()->SetSortKey(2);
    const int before = list.Model()->rowCount();
    QStringList order;
    for (int row = 0; row < before; ++row)
        order << list.Model()->Item(row).Name;
    list.SelectRow(10);

    // The spy is set up before the files are made, so that no signal is missed. The rows may
    // arrive in several batches, so the loop waits again until all ten are there.
    QSignalSpy inserted(list.Model(), &QAbstractItemModel::rowsInserted);
    // Ten touch commands, one after the other, from another process.
    QProcess touch;
    touch.setWorkingDirectory(dir.path());
    touch.start(u"sh"_s, {u"-c"_s, u"for i in 0 1 2 3 4 5 6 7 8 9; do touch new$i.htm; done"_s});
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
    // Row 8 is gone, so the rows after it move up by one: the old row 9 is now row 8.
    EXPECT_EQ(list.Model()->Item(8).Name, order[9]);
    // The selection follows the file and not the row number. The file selected at row 10 now
    // stands at row 9 and is still selected.
    EXPECT_EQ(list.SelectedPaths(), QStringList{dir.filePath(order[10])});
}

TEST_F(ShellList, DragDataNamesTheSelection)
{
    TPTShellListModel model;
    model.SetFolder(dir.path());
    // Row 8 is passed with two of its columns but must appear only once in the data. The caller
    // owns the returned object.
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(7, 0), model.index(8, 0), model.index(8, 1)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile(model.PathOf(7)), QUrl::fromLocalFile(model.PathOf(8))}));
    EXPECT_EQ(data->text(), model.PathOf(7) + u'\n' + model.PathOf(8));
    // With nothing to drag there is no data object, and a Qt view starts no drag without one.
    EXPECT_EQ(model.mimeData({}), nullptr);
}

// The commands of the list on a small tree: the keys of the command table, the clipboard, the
// trash, new folders and renaming in place.
class ShellListCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = tmp.path();
        env.set("XDG_DATA_HOME", root + u"/data"_s); // the trash of this tree
        for (const char *file : {"src/a.htm", "src/b.txt", "dst/keep.htm"})
            ASSERT_TRUE(kvtest::writeFile(root + u'/' + QLatin1String(file), "x"));
        // The hook answers Yes in place of the user, so no box stops a test. The texts are kept so
        // that tests can check which questions were asked.
        previousBox = kv::setMessageBoxHook([this](const MessageBoxRequest &r) {
            boxes << r.Text;
            return idYes;
        });
        list.SetMultiSelect(true);
        list.SetFolder(root + u"/src"_s);
        list.resize(400, 300);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        list.CurrentView()->setFocus();
    }
    // The hook refers to this fixture, so it must be taken out before the fixture is destroyed.
    void TearDown() override { kv::setMessageBoxHook(previousBox); }

    // Replaces the selection with the named rows. A failed assertion here ends only this helper,
    // and the calling test goes on.
    void select(const QStringList &names)
    {
        list.CurrentView()->clearSelection();
        for (const QString &name : names) {
            const int row = list.Model()->RowOf(name);
            ASSERT_GE(row, 0) << name.toStdString();
            list.CurrentView()->selectionModel()->select(list.Model()->index(row, 0),
                                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // The current index is set apart from the selection because in-place editing starts
            // from it. NoUpdate keeps the rows chosen so far.
            list.CurrentView()->selectionModel()->setCurrentIndex(list.Model()->index(row, 0), QItemSelectionModel::NoUpdate);
        }
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(list.CurrentView(), Qt::Key(k), modifiers); }
    // The names are sorted, so comparisons do not depend on the order the list shows.
    QStringList names() const
    {
        QStringList all;
        for (int row = 0; row < list.Model()->rowCount(); ++row)
            all << list.Model()->Item(row).Name;
        all.sort();
        return all;
    }

    // Declared first and so destroyed last: the folder stays until the list that shows it is gone.
    QTemporaryDir tmp;
    kvtest::ScopedEnv env;
    QString root;
    QStringList boxes;
    MessageBoxHook previousBox;
    TPTShellList list;
};

TEST_F(ShellListCommands, ClipboardKeysCopyAndMoveFiles)
{
    select({u"a.htm"_s, u"b.txt"_s});
    key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->urls(), QList<QUrl>({QUrl::fromLocalFile(root + u"/src/a.htm"_s), QUrl::fromLocalFile(root + u"/src/b.txt"_s)}));
    EXPECT_EQ(clip->text().split(u'\n', Qt::SkipEmptyParts), QStringList({root + u"/src/a.htm"_s, root + u"/src/b.txt"_s}));

    // Paste copies into the list's folder and the list shows them at once.
    list.SetFolder(root + u"/dst"_s);
    key(Qt::Key_V, Qt::ControlModifier);
    // The names are read straight after the key, without waiting, so the paste has to finish and
    // update the list before the key event returns.
    EXPECT_EQ(names(), QStringList({u"a.htm"_s, u"b.txt"_s, u"keep.htm"_s}));
    EXPECT_TRUE(QFileInfo::exists(root + u"/src/a.htm"_s));

    // Cut and paste moves; a paste into a new folder.
    list.SetFolder(root + u"/src"_s);
    select({u"a.htm"_s});
    key(Qt::Key_X, Qt::ControlModifier);
    list.SetFolder(root + u"/dst"_s);
    // The cut must survive the change of folder and the making of a new one before it is pasted.
    // Passing false makes the folder without opening an editor.
    const QString folder = list.CreateNewFolder(false);
    EXPECT_EQ(folder, root + u"/dst/New Folder"_s);
    list.SetFolder(folder);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(names(), QStringList{u"a.htm"_s});
    // The copy pasted earlier is still in dst, but the original has moved from src into the new
    // folder.
    EXPECT_FALSE(QFileInfo::exists(root + u"/src/a.htm"_s));

    // Ctrl+A selects every item.
    list.SetFolder(root + u"/dst"_s);
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.SelectedRows().size(), list.Model()->rowCount());
    // No step of the test may have asked a question, as no name collides in the folders pasted
    // into.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
}

TEST_F(ShellListCommands, DeleteGoesToTheTrashShiftDeleteDoesNot)
{
    select({u"b.txt"_s});
    key(Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(u"Trash"_s)) << boxes.first().toStdString();
    // The trash lies below XDG_DATA_HOME, which SetUp points into the temporary tree, so the
    // user's own trash is not touched.
    EXPECT_TRUE(QFileInfo::exists(root + u"/data/Trash/files/b.txt"_s));
    EXPECT_EQ(names(), QStringList{u"a.htm"_s});

    boxes.clear();
    select({u"a.htm"_s});
    key(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(u"permanently"_s)) << boxes.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + u"/src/a.htm"_s));
    // The trash is checked as well, because a file moved there would also be missing from its
    // folder.
    EXPECT_FALSE(QFileInfo::exists(root + u"/data/Trash/files/a.htm"_s));
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(ShellListCommands, RenameInPlace)
{
    // renamed says whether the new name must appear on disk and in the list, message whether
    // exactly one box must be shown.
    struct Row {
        const char *typed;
        bool renamed;
        bool message;
    } const rows[] = {
        {"renamed.htm", true, false},
        {"b.txt", false, true}, // never over an existing file
        {"x/y.htm", false, true},
        {"", false, false},     // an empty name changes nothing
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        boxes.clear();
        // Each row has to start from a.htm. The first row leaves renamed.htm behind, so the second
        // one turns it back. When a.htm is already there, the rename onto itself fails and changes
        // nothing.
        const QString before = list.Model()->RowOf(u"a.htm"_s) >= 0 ? u"a.htm"_s : u"renamed.htm"_s;
        QFile::rename(root + u"/src/"_s + before, root + u"/src/a.htm"_s);
        // The file was renamed behind the list's back, so the folder is read again now instead of
        // waiting for the watcher.
        list.FillList();
        select({u"a.htm"_s});
        key(Qt::Key_F2);
        // The editor opened by F2 takes the keyboard focus, which is how it is found. The QPointer
        // becomes null when the view deletes the editor, and the wait below relies on that.
        QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), u"a.htm"_s);
        editor->selectAll();
        // Typing an empty string would leave the old name in the editor, so for that row the
        // selected text is deleted instead.
        if (*row.typed)
            QTest::keyClicks(editor, QString::fromLatin1(row.typed));
        else
            QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClick(editor, Qt::Key_Return);
        KV_WAIT(!editor, 20000); // the view ends the edit from its event loop
        EXPECT_EQ(QFileInfo::exists(root + u"/src/renamed.htm"_s), row.renamed);
        EXPECT_EQ(QFileInfo::exists(root + u"/src/a.htm"_s), !row.renamed);
        EXPECT_EQ(list.Model()->RowOf(u"renamed.htm"_s) >= 0, row.renamed);
        EXPECT_EQ(boxes.size(), row.message ? 1 : 0);
        EXPECT_TRUE(QFileInfo::exists(root + u"/src/b.txt"_s));
    }
}

TEST_F(ShellListCommands, NewFoldersAreNumberedAndEditedInPlace)
{
    EXPECT_EQ(list.CreateNewFolder(false), root + u"/src/New Folder"_s);
    // The first name is taken by now, so the number starts at 2. Passing true also opens the
    // editor on the new folder.
    EXPECT_EQ(list.CreateNewFolder(true), root + u"/src/New Folder (2)"_s);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), u"New Folder (2)"_s);
    // Escape ends only the renaming: the folder keeps the suggested name and stays selected.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(list.SelectedPaths(), QStringList{root + u"/src/New Folder (2)"_s});
    // A folder that has gone gets the message and no folder.
    ASSERT_TRUE(QDir().mkdir(root + u"/gone"_s));
    // The list has to be on the folder before it is removed, so that creating a folder fails
    // inside the list's own command.
    list.SetFolder(root + u"/gone"_s);
    ASSERT_TRUE(QDir().rmdir(root + u"/gone"_s));
    EXPECT_EQ(list.CreateNewFolder(false), QString());
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.first().startsWith(u"Unable to create the folder"_s)) << boxes.first().toStdString();
}

// The command menu's Send To lists the entries of the Send To folder and hands them the selection.
TEST_F(ShellListCommands, SendToHandsTheSelectionToTheChosenEntry)
{
    // This must be set before the Send To folder is asked for, so that the entries are written
    // below the temporary tree.
    env.set("KORVEX_HOME", root + u"/home"_s);
    const QString log = root + u"/sent"_s;
    const QString folder = ShellNamespace::SendToDirectory();
    // printf repeats its format for each argument, so the log holds every path followed by a bar.
    // That also shows that all the files came in a single call.
    ASSERT_TRUE(kvtest::writeFile(root + u"/mirror.sh"_s, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + QFile::encodeName(log) + "'\n", true));
    // Cutting the eight characters of ".desktop" leaves the caption, so Mirror.desktop gets the
    // name Mirror. %F in a desktop entry stands for all the files as separate arguments.
    for (const auto &[file, exec] : {std::pair{"Archive.desktop", QByteArray("true")},
                                     std::pair{"Mirror.desktop", QFile::encodeName(root) + "/mirror.sh %F"}})
        ASSERT_TRUE(kvtest::writeFile(folder + u'/' + QLatin1String(file), "[Desktop Entry]\nType=Application\nName=" +
                                                                              QByteArray(file).chopped(8) + "\nExec=" + exec + "\n"));

    auto sendToOf = [](QMenu *menu) { return menu->findChild<QMenu *>(u"SendTo"_s); };
    list.CurrentView()->clearSelection();
    // The caller owns the menu that CreateItemMenu returns, and the adopting holder deletes it.
    const auto none = TOwnedWindow<QMenu>::Adopt(list.CreateItemMenu());
    ASSERT_NE(sendToOf(none.get()), nullptr);
    EXPECT_FALSE(sendToOf(none.get())->isEnabled()); // nothing selected

    select({u"a.htm"_s, u"b.txt"_s});
    // A new menu is made after the selection, because the Send To entry is checked for the
    // selection present when its menu is made.
    const auto menu = TOwnedWindow<QMenu>::Adopt(list.CreateItemMenu());
    QMenu *sendTo = sendToOf(menu.get());
    ASSERT_TRUE(sendTo->isEnabled());
    QStringList captions;
    for (QAction *action : sendTo->actions())
        captions << action->text();
    EXPECT_EQ(captions, QStringList({u"Archive"_s, u"Mirror"_s}));
    sendTo->actions().at(1)->trigger();
    QFile out(log);
    // The script runs in another process. The wait is for content, not for the file to exist,
    // because the shell creates the log empty before printf fills it.
    KV_WAIT(out.size() > 0, 5000);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), root + u"/src/a.htm|"_s + root + u"/src/b.txt|"_s);
    // The two entries have the indexes 0 and 1, so 2 is just past the end and must be refused.
    EXPECT_FALSE(list.SendSelectionTo(2)); // no such entry
}

// On a real X server: another program reads the copied files from the clipboard.
TEST(ShellListX11, CopiedFilesReachOtherPrograms)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    KVTEST_REQUIRE_PROGRAM(u"xclip"_s, "xclip");
    QTemporaryDir tmp;
    for (const char *file : {"one.htm", "two words.txt"})
        ASSERT_TRUE(kvtest::writeFile(tmp.filePath(QLatin1String(file)), "x"));
    TPTShellList list;
    list.SetMultiSelect(true);
    list.SetFolder(tmp.path());
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    list.CurrentView()->setFocus();
    list.CurrentView()->selectAll();
    QTest::keyClick(list.CurrentView(), Qt::Key_C, Qt::ControlModifier);
    // The clipboard is checked within this process first, so a failure below points to the
    // transfer and not to the copy command.
    ASSERT_EQ(QApplication::clipboard()->mimeData()->urls().size(), 2);

    // The clipboard is served from this process's event loop while xclip asks for it.
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, u"text/uri-list"_s});
    // KV_WAIT keeps the event loop running. Blocking in waitForFinished would leave the request of
    // xclip unanswered.
    KV_WAIT(xclip.state() == QProcess::NotRunning, 30000);
    // Lines of a URI list end with a carriage return and a line feed; the pattern takes either
    // ending, and the empty part after the last one is dropped.
    const QStringList uris = QString::fromUtf8(xclip.readAllStandardOutput()).split(QRegularExpression(u"\\r?\\n"_s), Qt::SkipEmptyParts);
    // The blank in the second name has to arrive encoded as %20, so the expected addresses are
    // fully encoded too.
    EXPECT_EQ(uris, QStringList({QUrl::fromLocalFile(tmp.filePath(u"one.htm"_s)).toString(QUrl::FullyEncoded),
                                 QUrl::fromLocalFile(tmp.filePath(u"two words.txt"_s)).toString(QUrl::FullyEncoded)}))
        << xclip.readAllStandardError().toStdString() << " exit " << xclip.exitCode();
}

// On a real X server: two files dragged by the pointer onto another program's window.
TEST(ShellListX11, DragReachesAnotherProgram)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
    QTemporaryDir tmp;
    for (const char *file : {"one.htm", "two.txt"})
        ASSERT_TRUE(kvtest::writeFile(tmp.filePath(QLatin1String(file)), "x"));
    TPTShellList list;
    list.SetMultiSelect(true);
    list.SetViewStyle(TPTShellList::vsReport);
    list.SetFolder(tmp.path());
    // The list ends at x = 440, left of the sink window placed at x = 600, so the two do not
    // overlap.
    list.setGeometry(40, 40, 400, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.CurrentView()->selectAll();

    QProcess sink;
    sink.start(QStringLiteral(KV_DROPSINK), {u"600"_s, u"100"_s});
    // The wait also ends when the sink stops early; the check after it then fails with the sink's
    // error output instead of a bare timeout.
    KV_WAIT(sink.canReadLine() || sink.state() == QProcess::NotRunning, 30000);
    ASSERT_EQ(sink.readLine().trimmed(), "ready") << sink.readAllStandardError().toStdString();

    auto *view = list.CurrentView();
    // The press must land on a selected row for the whole selection to be dragged. xdotool works
    // in screen coordinates, so the point is mapped from the viewport.
    const QPoint from = view->viewport()->mapToGlobal(view->visualRect(list.Model()->index(0, 0)).center());
    // The sink is 200 pixels wide and high and placed at (600,100), so this point lies near its
    // middle.
    const QPoint to(700, 200);
    auto n = [](int v) { return QString::number(v); };
    QProcess xdo;
    // The first short move of 10 pixels each way makes the press a drag. The pointer then reaches
    // the target in two steps, so the sink sees a move inside its window before the button is
    // released.
    xdo.start(u"sh"_s, {u"-c"_s, u"xdotool mousemove %1 %2 sleep 0.3 mousedown 1 sleep 0.2 mousemove %3 %4 sleep 0.2 "
                                  "mousemove %5 %6 sleep 0.3 mousemove %7 %8 sleep 0.5 mouseup 1"_s
                                     .arg(n(from.x()), n(from.y()), n(from.x() + 10), n(from.y() + 10), n(to.x() - 5), n(to.y() - 5),
                                          n(to.x()), n(to.y()))});
    // The event loop has to run here, since this process carries out the drag while xdotool moves
    // the pointer. The sink ends by itself after the drop.
    KV_WAIT(sink.state() == QProcess::NotRunning, 30000);
    KV_WAIT(xdo.state() == QProcess::NotRunning, 30000);
    // The sink prints "formats: ...", "text: ..." (line breaks written as \n) and "uris: a | b".
    QMap<QString, QString> got;
    for (const QString &line : QString::fromUtf8(sink.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        got.insert(line.section(u": "_s, 0, 0), line.section(u": "_s, 1));
    const QString one = tmp.filePath(u"one.htm"_s), two = tmp.filePath(u"two.txt"_s);
    EXPECT_TRUE(got.value(u"formats"_s).split(u' ').contains(u"text/uri-list"_s)) << got.value(u"formats"_s).toStdString();
    EXPECT_EQ(got.value(u"uris"_s).split(u" | "_s), QStringList({one, two}));
    EXPECT_EQ(got.value(u"text"_s).split(QRegularExpression(u"\r?\\\\n"_s), Qt::SkipEmptyParts), QStringList({one, two}));
    EXPECT_TRUE(QFileInfo::exists(one) && QFileInfo::exists(two)) << "a copy leaves the files";
}

TEST(ShellCombo, ChainBelowHome)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    // The test does not create these folders, so the chain has to come from the path itself.
    const QList<TPTShellCombo::TItem> items = TPTShellCombo::ItemsFor(home + u"/a/b"_s);
    QStringList texts;
    QList<int> indents;
    for (const auto &item : items)
        texts << item.Text, indents << item.Indent;
    EXPECT_EQ(texts, QStringList({u"Desktop"_s, u"Home"_s, u"a"_s, u"b"_s, u"File System"_s}));
    // Each folder below Home is one step deeper than its parent, and File System returns to the
    // level of Home.
    EXPECT_EQ(indents, QList<int>({0, 1, 2, 3, 1}));
    const QList<TPTShellCombo::TItem> outside = TPTShellCombo::ItemsFor(u"/usr/share"_s);
    // Outside Home the chain hangs at the end of the list, after three other items. value() gives
    // an empty item when the list is too short, so the check fails without reading past the end.
    EXPECT_EQ(outside.value(3).Path, u"/usr"_s);
    EXPECT_EQ(outside.value(4).Path, u"/usr/share"_s);
}

} // namespace
