// Copying, moving and deleting trees: identical copies, asked clashes, verified cross-device moves,
// cancel.

#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "shell/fileoperations.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Drives TFileOperation on real files and checks the results on disk, through both the blocking
// Run() and the threaded Start() with Wait(). The helpers build a repeatable tree, read files back
// and compare trees with the external diff program. A test makes its folders, constructs an
// operation from a kind, sources and a target folder, attaches handlers before starting it, then
// looks at the outcome, the error list and the files. Handlers capture locals of the test by
// reference, so those locals must outlive the operation's run.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A fatal assertion leaves only this helper, not the calling test, which goes on without the
    // file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    // The marker text keeps a file that can't be opened apart from one that is empty, so a
    // comparison with expected bytes fails visibly.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A site-like tree: nested folders, empty and larger files, a link, an empty folder.
void makeTree(const QString &root, int files)
{
    // The fixed seed gives the same sizes and bytes on each call with the same count, so a failure
    // can be repeated.
    QRandomGenerator rng(42);
    for (int i = 0; i < files; ++i) {
        // Files 0, 50, 100 and so on may reach 299999 bytes, the others 2999; bounded() excludes
        // its limit and can return 0.
        QByteArray bytes(static_cast<int>(rng.bounded(i % 50 == 0 ? 300000 : 3000)), '\0');
        for (char &c : bytes)
            c = static_cast<char>(rng.bounded(256));
        // The two remainders spread the files over d0 to d6 and s0 to s2: file 1 lands in d1/s1,
        // file 8 in d1/s2. Other tests name "d0/s0/file 0.htm" and "d1/s1/file 1.htm" directly, so
        // changing this pattern breaks them.
        writeFile(QStringLiteral("%1/d%2/s%3/file %4.htm").arg(root).arg(i % 7).arg(i % 3).arg(i), bytes);
    }
    writeFile(root + QStringLiteral("/empty.txt"), QByteArray());
    QDir().mkpath(root + QStringLiteral("/empty folder"));
    // The link's target is relative, so a copied link points into the copied tree rather than back
    // to the original.
    QFile::link(QStringLiteral("d0/s0"), root + QStringLiteral("/link"));
}

int diffTrees(const QString &a, const QString &b, QByteArray *out)
{
    // diff exits with 0 for equal trees, 1 for differences and 2 for trouble; starting at -1 keeps
    // a program that never ran from looking like a match. Without --no-dereference the link would
    // be followed, and a folder copied in its place would pass as equal.
    int code = -1;
    *out = kvtest::runProgram(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("--no-dereference"), a, b}, &code);
    return code;
}

// A tmpfs on another device than the temporary folder, for moves across file systems.
QString otherDeviceFolder(const QString &from)
{
    struct stat a, b;
    // The || order matters: the device numbers are compared only once both stat calls have filled
    // their structures. Equal devices give an empty string too, because a move there could be a
    // plain rename and would not test copying.
    if (stat("/dev/shm", &b) != 0 || stat(QFile::encodeName(from).constData(), &a) != 0 || a.st_dev == b.st_dev)
        return QString();
    return QStringLiteral("/dev/shm");
}

} // namespace

TEST(FileOperations, CopyTreeIsIdentical)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/site");
    makeTree(src, 600);
    QDir().mkpath(dir.path() + QStringLiteral("/dest"));
    TFileOperation op(TFileOpKind::Copy, {src}, dir.path() + QStringLiteral("/dest"));
    int reports = 0;
    qint64 lastDone = 0, lastTotal = 0;
    QObject::connect(&op, &TFileOperation::progress, [&](qint64 done, qint64 total, int, int, const QString &) {
        ++reports;
        // Progress may stand still between reports but must not run backwards, and the last report
        // must reach the total.
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    });
    ASSERT_TRUE(op.Run()) << op.Errors().join(u'\n').toStdString();
    EXPECT_GT(reports, 1);
    EXPECT_EQ(lastDone, lastTotal);
    QByteArray out;
    EXPECT_EQ(diffTrees(src, dir.path() + QStringLiteral("/dest/site"), &out), 0) << out.toStdString();
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/dest/site/link")).isSymLink());
    // Pasting into the same folder makes a second copy beside it.
    TFileOperation again(TFileOpKind::Copy, {src + QStringLiteral("/empty.txt")}, src);
    // No clash handler is set, yet the copy is made: pasting a file into its own folder is not
    // treated as a clash, which would be skipped without a handler. The number goes before the
    // extension.
    ASSERT_TRUE(again.Run());
    EXPECT_TRUE(QFile::exists(src + QStringLiteral("/empty (2).txt")));
    // Never into itself.
    TFileOperation inside(TFileOpKind::Copy, {src}, src + QStringLiteral("/d1"));
    // The target lies below the source, so a copy would keep finding its own output; the operation
    // refuses with a single error.
    EXPECT_FALSE(inside.Run());
    EXPECT_EQ(inside.Errors().size(), 1);
}

// A copy is read by whoever reads its original and by no one else: a page whose ACL shuts its group
// out, copied alone and in a folder into a folder that gives new files the team's group, is not read
// by the group, and its owner (another account than the copier) still reads it.
TEST(FileOperations, ACopyIsNoMoreOpenThanItsOriginal)
{
    using namespace kvtest::team;
    KVTEST_REQUIRE(::geteuid() == 0, "the page's owner and the team are other accounts: only root can play them");
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString site = dir.path() + QStringLiteral("/site"), into = dir.path() + QStringLiteral("/into");
    ASSERT_TRUE(makeTeamFolder(site, kOwner, 0755));
    // The setgid bit in 02777 makes new files inherit the folder's group, so a careless copy would
    // land in the team's group.
    ASSERT_TRUE(makeTeamFolder(into, 0, 02777));
    const QString page = site + QStringLiteral("/page.htm");
    ASSERT_TRUE(makeTeamFile(page, "PAGE", kOwner, kTeam, 0640));
    // On a file with an ACL the group bits of the mode show the ACL's mask, not the owning group's
    // rights. A copy that carried over the mode alone would therefore let the team read the page.
    ASSERT_TRUE(setAcl(page, aclNaming(kWriter, 4, 6, 0, 0)));
    ASSERT_TRUE(TFileOperation(TFileOpKind::Copy, {page}, into).Run());
    ASSERT_TRUE(TFileOperation(TFileOpKind::Copy, {site}, into).Run());
    for (const QString &copy : {into + QStringLiteral("/page.htm"), into + QStringLiteral("/site/page.htm")}) {
        SCOPED_TRACE(copy.toStdString());
        EXPECT_EQ(readFile(copy), "PAGE");
        // readAs gives an empty result when the account could read the file, so a non-empty one
        // here means the group was refused.
        EXPECT_FALSE(readAs(kMemberAccount, copy).isEmpty()) << "the group the page shuts out";
        EXPECT_TRUE(readAs(kWriterAccount, copy).isEmpty()) << "the member the page names";
        EXPECT_TRUE(readAs(kOwnerAccount, copy).isEmpty()) << "the page's owner";
    }
}

TEST(FileOperations, ClashesAreAskedAndNeverSilentlyReplaced)
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/src/page.htm"), "new");
    writeFile(dir.path() + QStringLiteral("/src/folder/a.txt"), "new a");
    writeFile(dir.path() + QStringLiteral("/src/folder/b.txt"), "new b");
    // Each row holds an answer, the expected content of page.htm and the name of an extra file, if
    // any. Keeping both leaves "old" in page.htm and puts "new" in "page (2).htm".
    const struct {
        TClashAnswer answer;
        const char *page;
        const char *extra;
    } rows[] = {{caSkip, "old", nullptr}, {caKeepBoth, "old", "page (2).htm"}, {caReplace, "new", nullptr}};
    for (const auto &row : rows) {
        QTemporaryDir target;
        writeFile(target.path() + QStringLiteral("/page.htm"), "old");
        QStringList asked;
        TFileOperation op(TFileOpKind::Copy, {dir.path() + QStringLiteral("/src/page.htm")}, target.path());
        op.OnClash = [&](const QString &, const QString &t) {
            asked << QFileInfo(t).fileName();
            return row.answer;
        };
        op.Run();
        EXPECT_EQ(asked, QStringList{QStringLiteral("page.htm")});
        EXPECT_EQ(readFile(target.path() + QStringLiteral("/page.htm")), QByteArray(row.page)) << row.answer;
        if (row.extra) {
            EXPECT_EQ(readFile(target.path() + u'/' + QLatin1String(row.extra)), QByteArray("new"));
        }
        // Hidden files are counted as well, so a temporary dot file left behind would fail the
        // test.
        EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).size(), row.extra ? 2 : 1);
    }
    // Without a handler a clash is skipped; a folder clash answered Replace merges and asks per file.
    QTemporaryDir target;
    writeFile(target.path() + QStringLiteral("/folder/a.txt"), "old a");
    writeFile(target.path() + QStringLiteral("/folder/keep.txt"), "kept");
    TFileOperation quiet(TFileOpKind::Copy, {dir.path() + QStringLiteral("/src/folder")}, target.path());
    // The result is not checked here; what matters is that the existing file keeps its content.
    quiet.Run();
    EXPECT_EQ(readFile(target.path() + QStringLiteral("/folder/a.txt")), QByteArray("old a"));
    QStringList asked;
    TFileOperation merge(TFileOpKind::Copy, {dir.path() + QStringLiteral("/src/folder")}, target.path());
    merge.OnClash = [&](const QString &, const QString &t) {
        asked << QFileInfo(t).fileName();
        return QFileInfo(t).fileName() == QLatin1String("folder") ? caReplace : caSkip;
    };
    ASSERT_TRUE(merge.Run());
    // The folder is asked about before its contents. b.txt raises no question because the target
    // has no such file, and keep.txt survives because Replace on a folder merges instead of
    // clearing it.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("folder"), QStringLiteral("a.txt")}));
    EXPECT_EQ(readFile(target.path() + QStringLiteral("/folder/a.txt")), QByteArray("old a"));
    EXPECT_EQ(readFile(target.path() + QStringLiteral("/folder/b.txt")), QByteArray("new b"));
    EXPECT_EQ(readFile(target.path() + QStringLiteral("/folder/keep.txt")), QByteArray("kept"));
}

TEST(FileOperations, WorkerAsksOnTheOwnersThread)
{
    QTemporaryDir dir;
    makeTree(dir.path() + QStringLiteral("/site"), 50);
    // This file is placed in the target beforehand so that the move meets a clash inside the tree
    // as well as on the site folder.
    writeFile(dir.path() + QStringLiteral("/dest/site/d0/s0/file 0.htm"), "theirs");
    TFileOperation op(TFileOpKind::Move, {dir.path() + QStringLiteral("/site")}, dir.path() + QStringLiteral("/dest"));
    Qt::HANDLE askedOn = nullptr;
    op.OnClash = [&](const QString &, const QString &) {
        askedOn = QThread::currentThreadId();
        return caReplace;
    };
    bool finished = false;
    QObject::connect(&op, &TFileOperation::finished, [&](bool) { finished = true; });
    op.Start();
    // The handler has to run on this thread while this thread waits, so Wait must let the worker's
    // questions through; a plain blocking wait would leave both sides stuck.
    ASSERT_TRUE(op.Wait(60000));
    kvtest::drainEvents();
    EXPECT_TRUE(finished);
    // This also fails when no question was asked, since askedOn then stays null.
    EXPECT_EQ(askedOn, QThread::currentThreadId());
    EXPECT_TRUE(op.Succeeded()) << op.Errors().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/site")));
    EXPECT_NE(readFile(dir.path() + QStringLiteral("/dest/site/d0/s0/file 0.htm")), QByteArray("theirs"));
}

// A move from a tmpfs to the disk deletes the source only after the copy has been compared with it;
// a copy that differs keeps the source.
TEST(FileOperations, CrossDeviceMoveKeepsTheSourceUntilVerified)
{
    QTemporaryDir disk;
    const QString shm = otherDeviceFolder(disk.path());
    if (shm.isEmpty())
        GTEST_SKIP() << "no tmpfs on another device than " << disk.path().toStdString() << " (/dev/shm)";
    QTemporaryDir src(shm + QStringLiteral("/kvmove-XXXXXX"));
    ASSERT_TRUE(src.isValid());
    const QString tree = src.path() + QStringLiteral("/site");
    makeTree(tree, 120);
    QTemporaryDir reference;
    // The reference copy has to be taken before the move, which removes the tree it would be
    // compared with.
    ASSERT_TRUE(TFileOperation(TFileOpKind::Copy, {tree}, reference.path()).Run());

    TFileOperation op(TFileOpKind::Move, {tree}, disk.path());
    bool checkedWhileSourceExisted = false;
    // Without a context object the lambda runs directly inside the emit, so it sees the disk at
    // the moment of verification, before the source is deleted. If the signal never comes, the
    // flag stays false and the test fails.
    QObject::connect(&op, &TFileOperation::sourceVerified, [&](const QString &source, const QString &target) {
        QByteArray out;
        checkedWhileSourceExisted = QFile::exists(source + QStringLiteral("/d0")) && diffTrees(source, target, &out) == 0;
    });
    ASSERT_TRUE(op.Run()) << op.Errors().join(u'\n').toStdString();
    EXPECT_TRUE(checkedWhileSourceExisted);
    EXPECT_FALSE(QFile::exists(tree));
    QByteArray out;
    EXPECT_EQ(diffTrees(reference.path() + QStringLiteral("/site"), disk.path() + QStringLiteral("/site"), &out), 0)
        << out.toStdString();

    // A copy spoiled before the check: the source stays whole.
    makeTree(tree, 20);
    QTemporaryDir disk2;
    TFileOperation spoiled(TFileOpKind::Move, {tree}, disk2.path());
    // The hook runs after copying and before the comparison. ReadWrite does not truncate as
    // WriteOnly would, so just the first byte is overwritten, and the file is closed, and so
    // flushed, when the lambda returns.
    spoiled.BeforeVerify = [](const QString &, const QString &target) {
        QFile f(target + QStringLiteral("/d1/s1/file 1.htm"));
        f.open(QIODevice::ReadWrite);
        f.seek(0);
        f.write("X");
    };
    EXPECT_FALSE(spoiled.Run());
    EXPECT_EQ(spoiled.Errors().size(), 1);
    EXPECT_TRUE(QFile::exists(tree + QStringLiteral("/d1/s1/file 1.htm")));
    // Twenty files fill all seven d folders; with empty.txt, "empty folder" and the link that
    // makes 10 entries.
    EXPECT_EQ(QDir(tree).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 10);
}

TEST(FileOperations, SameDeviceMoveRenamesAndDeleteRemoves)
{
    QTemporaryDir dir;
    makeTree(dir.path() + QStringLiteral("/site"), 30);
    struct stat before;
    ASSERT_EQ(stat(QFile::encodeName(dir.path() + QStringLiteral("/site")).constData(), &before), 0);
    // A rename within one file system keeps the inode number, while a copy would get a new one.
    const ino_t inode = before.st_ino;
    QDir().mkpath(dir.path() + QStringLiteral("/dest"));
    ASSERT_TRUE(TFileOperation(TFileOpKind::Move, {dir.path() + QStringLiteral("/site")}, dir.path() + QStringLiteral("/dest")).Run());
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(dir.path() + QStringLiteral("/dest/site")).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, inode); // a rename, not a copy
    TFileOperation del(TFileOpKind::Delete, {dir.path() + QStringLiteral("/dest/site")});
    ASSERT_TRUE(del.Run());
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/dest/site")));
}

TEST(FileOperations, CancelLeavesNoPartialCopy)
{
    QTemporaryDir dir;
    QByteArray big(64 << 20, 'x');
    writeFile(dir.path() + QStringLiteral("/big.bin"), big);
    big.clear();
    QDir().mkpath(dir.path() + QStringLiteral("/dest"));
    TFileOperation op(TFileOpKind::Copy, {dir.path() + QStringLiteral("/big.bin")}, dir.path() + QStringLiteral("/dest"));
    // With op as context the handler runs on the thread op belongs to. It cancels again should any
    // bytes be copied despite the early cancel.
    QObject::connect(&op, &TFileOperation::progress, &op, [&](qint64 done, qint64, int, int, const QString &) {
        if (done > 0)
            op.Cancel();
    });
    op.Cancel(); // cancelled before it starts: nothing is made
    op.Start();
    // Waiting succeeds for a cancelled operation too: being finished and having succeeded are
    // separate states.
    ASSERT_TRUE(op.Wait(60000));
    EXPECT_TRUE(op.Cancelled());
    EXPECT_FALSE(op.Succeeded());
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/dest/big.bin")));
    EXPECT_EQ(QFileInfo(dir.path() + QStringLiteral("/big.bin")).size(), 64 << 20);
}
