// Writes in place of team pages on the file systems teams share them on, killed and started again:
// the next start puts the old text back only while the page holds what the killed write may have
// left, its bytes compared (times of whole seconds tell nothing), at any moment of the kill; the
// copy of the old text stays the page's readers' without ACLs too. And the errors of a write name
// the system's reason and the folder or file: the journal's folder on a full disk, a page on a
// read-only mount.

#include "common/scratchfilesystem.h"
#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "platform/filewrites.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct stat entryOf(const QString &path)
{
    struct stat st {};
    ::lstat(encoded(path).constData(), &st);
    return st;
}

QStringList hiddenIn(const QString &folder)
{
    return QDir(folder).entryList({u".*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// A setgid folder of the team's on the file system, every member may write in it.
QString makeTeamFolderOn(const kvtest::ScratchFileSystem &fs)
{
    const QString folder = fs.Path() + u"/site"_s;
    QDir().mkpath(folder);
    ::chown(encoded(folder).constData(), kvtest::kTeamOwner, kvtest::kTeam);
    ::chmod(encoded(folder).constData(), 02775);
    return folder;
}

// The next start of the writer's program, as the writer with its per-user folder at home: what the
// recovery answered, one "page|copy|why" line each.
QString recoverAs(uid_t uid, std::vector<gid_t> groups, const QString &home)
{
    return kvtest::detail::runInChild(uid, gid_t(uid), std::move(groups), encoded(home), [](const auto &) {
        QString said;
        for (const kv::TKeptCopy &kept : kv::recoverInterruptedWrites())
            said += kept.Page + u'|' + kept.Copy + u'|' + kept.Why + u'\n';
        return said;
    }, {});
}

// Whether the account may read the file: "reads" or "shut out".
QString readsAs(uid_t uid, std::vector<gid_t> groups, const QString &path)
{
    const QByteArray name = encoded(path);
    return kvtest::detail::runInChild(uid, gid_t(uid), std::move(groups), QByteArray(), [&name](const auto &) {
        return ::access(name.constData(), R_OK) == 0 ? u"reads"_s : u"shut out"_s;
    }, {});
}

const QString kInterrupted = u"its save was interrupted, and the text it had before that save was put back"_s;

} // namespace

// Another member's page written in place by the writer, who is killed after the first piece; then
// the page's owner writes a text of their own of the same size at once, in place (on ext4 with
// one-second times: in the same second, so that size and time are as the killed write left them).
// The next start leaves the owner's text and keeps the copy of the old text, which the owner and
// the team read and others not, without ACLs too; untouched, the page gets its old text back and
// the start says that its save was interrupted.
TEST(TeamFileSystems, AKilledWriteIsUndoneOnlyWhileThePageHoldsWhatItLeft)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the writer and the owner are two other accounts: only root can play them");
    KVTEST_REQUIRE(kvtest::programAvailable(u"mkfs.ext4"_s), "mkfs.ext4 is missing: install the Debian package e2fsprogs");
    const QByteArray old = QByteArray(100000, 'o') + "END";
    const QByteArray theirs = QByteArray(100000, 't') + "END";
    for (const kvtest::TScratchKind kind : {kvtest::TScratchKind::OneSecond, kvtest::TScratchKind::NoAcl, kvtest::TScratchKind::Disk}) {
        SCOPED_TRACE(kvtest::ScratchKindName(kind));
        kvtest::ScratchFileSystem fs(kind, 64);
        KVTEST_REQUIRE(fs.Valid(), fs.Why().toStdString());
        const QString folder = makeTeamFolderOn(fs);
        for (const bool ownerWrites : {true, false}) {
            SCOPED_TRACE(ownerWrites ? "the owner wrote the page at once" : "nobody touched the page");
            QTemporaryDir writerHome;
            ASSERT_EQ(::chown(encoded(writerHome.path()).constData(), kvtest::kTeamWriter, kvtest::kWriterGroup), 0);
            const QString page = folder + u"/page.html"_s;
            // The owner's write may come in the next second; then it is tried again.
            bool sameSecond = false;
            for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
                QDir(writerHome.filePath(u"journal"_s)).removeRecursively();
                QFile::remove(page);
                for (const QString &hidden : hiddenIn(folder))
                    QFile::remove(folder + u'/' + hidden);
                QFile f(page);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(old);
                f.close();
                ASSERT_EQ(::chown(encoded(page).constData(), kvtest::kTeamOwner, kvtest::kTeam), 0);
                ASSERT_EQ(::chmod(encoded(page).constData(), 0660), 0);
                kvtest::RunAsMember(kvtest::kTeamWriter, kvtest::kWriterGroup, {kvtest::kTeam}, [&](const auto &) {
                    ::setenv("KORVEX_HOME", encoded(writerHome.path()).constData(), 1);
                    kv::writeFileAtomically(page, [](const kv::FileChunkSink &sink) {
                        sink(QByteArray(70000, 'n').constData(), 70000);
                        ::raise(SIGKILL);
                        return true;
                    });
                    return QString();
                });
                const struct stat left = entryOf(page);
                ASSERT_NE(contentOf(page), old) << "the kill came in the middle of the write";
                ASSERT_EQ(hiddenIn(folder).size(), 1);
                if (!ownerWrites)
                    break;
                QFile g(page);
                ASSERT_TRUE(g.open(QIODevice::ReadWrite));
                ASSERT_EQ(g.write(theirs), theirs.size());
                g.close();
                const struct stat written = entryOf(page);
                ASSERT_EQ(written.st_size, left.st_size);
                sameSecond = kind != kvtest::TScratchKind::OneSecond || written.st_mtim.tv_sec == left.st_mtim.tv_sec;
            }
            if (ownerWrites && !sameSecond)
                GTEST_SKIP() << "the owner's write came in another second five times";
            const QStringList copies = hiddenIn(folder);
            ASSERT_EQ(copies.size(), 1);
            const QString copy = folder + u'/' + copies.first();
            const QString said = recoverAs(kvtest::kTeamWriter, {kvtest::kTeam}, writerHome.path());
            if (ownerWrites) {
                EXPECT_EQ(said, page + u'|' + copy + u"|the page has been written since\n"_s);
                EXPECT_TRUE(contentOf(page) == theirs) << "the owner's text stays";
                EXPECT_TRUE(contentOf(copy) == old) << "the copy of the old text is kept";
                // The copy is as readable as the page: its owner and the team read it, others not.
                EXPECT_EQ(readsAs(kvtest::kTeamOwner, {kvtest::kTeam}, copy), u"reads"_s);
                EXPECT_EQ(readsAs(kvtest::kTeamReader, {kvtest::kTeam}, copy), u"reads"_s);
                EXPECT_EQ(readsAs(47004, {}, copy), u"shut out"_s);
                EXPECT_EQ(entryOf(copy).st_gid, kvtest::kTeam);
            } else {
                EXPECT_EQ(said, page + u"||"_s + kInterrupted + u'\n');
                EXPECT_TRUE(contentOf(page) == old) << "the old text is back";
                EXPECT_EQ(hiddenIn(folder), QStringList());
            }
            EXPECT_EQ(entryOf(page).st_uid, kvtest::kTeamOwner);
            EXPECT_EQ(entryOf(page).st_mode & 07777, 0660u);
            QFile::remove(copy);
        }
    }
}

// Writes in place of a page killed at random moments on a disk mounted sync, where each piece takes
// long enough for a kill to land inside it: after the next start the page is always its old text
// or its new one, never a mix, and the start says that its save was interrupted (not that someone
// wrote it since).
TEST(TeamFileSystems, KillsAtRandomMomentsOfAWriteInPlaceLeaveOldOrNew)
{
    KVTEST_REQUIRE(::geteuid() == 0, "only root mounts a file system sync");
    KVTEST_REQUIRE(kvtest::programAvailable(u"mkfs.ext4"_s), "mkfs.ext4 is missing: install the Debian package e2fsprogs");
    kvtest::ScratchFileSystem fs(kvtest::TScratchKind::Sync, 128);
    KVTEST_REQUIRE(fs.Valid(), fs.Why().toStdString());
    QTemporaryDir home;
    const QString page = fs.Path() + u"/page.html"_s, other = fs.Path() + u"/same.html"_s;
    constexpr qsizetype kPiece = 1 << 20;
    constexpr int kPieces = 20;
    const QByteArray old = QByteArray(kPieces * kPiece + 1234, 'o');
    const QByteArray fresh = QByteArray(kPieces * kPiece - 4321, 'n');

    // One write of the new text in a child, which says through the pipe when its copy of the old
    // text is made; killed when kill is given, that long after.
    auto write = [&](std::optional<std::chrono::microseconds> kill) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return std::chrono::microseconds(-1);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::setenv("KORVEX_HOME", encoded(home.path()).constData(), 1);
            kv::SetWriteStepHook([&](kv::TWriteStep step, qint64) {
                if (step == kv::TWriteStep::Copied)
                    [[maybe_unused]] const ssize_t n = ::write(ready[1], "c", 1);
            });
            const bool done = kv::writeFileAtomically(page, [&](const kv::FileChunkSink &sink) {
                for (qsizetype at = 0; at < fresh.size(); at += kPiece)
                    if (!sink(fresh.constData() + at, std::min(kPiece, fresh.size() - at)))
                        return false;
                return true;
            });
            ::_exit(done ? 0 : 1);
        }
        ::close(ready[1]);
        pollfd entry{ready[0], POLLIN, 0};
        char c = 0;
        const bool copied = ::poll(&entry, 1, 120000) == 1 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        const auto start = std::chrono::steady_clock::now();
        if (copied && kill) {
            std::this_thread::sleep_for(*kill);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };
    auto reset = [&] {
        QFile::remove(page);
        QFile::remove(other);
        QFile f(page);
        f.open(QIODevice::WriteOnly);
        f.write(old);
        f.close();
        ::link(encoded(page).constData(), encoded(other).constData());
    };
    // How long the writing takes here, undisturbed, for the moments of the kills.
    reset();
    const std::chrono::microseconds took = write(std::nullopt);
    ASSERT_TRUE(contentOf(page) == fresh && contentOf(other) == fresh);
    ASSERT_GT(took.count(), 0);

    int killedInTheMiddle = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        reset();
        const auto at = std::chrono::microseconds(QRandomGenerator::global()->bounded(qint64(took.count()) + 1));
        write(at);
        const QByteArray killed = contentOf(page);
        killedInTheMiddle += killed != old && killed != fresh;
        const QString said = recoverAs(0, {}, home.path());
        const QByteArray now = contentOf(page);
        EXPECT_TRUE(now == old || now == fresh) << "a mix of " << now.count('o') << " old and " << now.count('n')
                                                << " new bytes, killed " << at.count() << " µs into the write";
        EXPECT_TRUE(said.isEmpty() || said == page + u"||"_s + kInterrupted + u'\n') << qPrintable(said);
        EXPECT_EQ(contentOf(other), now);
        EXPECT_EQ(hiddenIn(fs.Path()), QStringList());
    }
    std::cout << "[          ] " << killedInTheMiddle << " of 20 kills left a mix before the next start\n";
}

// The errors of a write name the system's reason and the folder or file: the journal's folder on a
// full disk, which a write in place needs; a page on a file system mounted read-only, which is not
// "read-only" for the writer (who may write it elsewhere) but the system's.
TEST(TeamFileSystems, WriteErrorsNameTheSystemsReasonAndTheFolder)
{
    KVTEST_REQUIRE(::geteuid() == 0, "only root mounts a small or a read-only file system");
    QTemporaryDir site, mounts;
    const QString full = mounts.filePath(u"full"_s), locked = mounts.filePath(u"locked"_s);
    ASSERT_TRUE(QDir().mkpath(full) && QDir().mkpath(locked));
    ASSERT_EQ(::mount("kvtest-full", encoded(full).constData(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmountFull{encoded(full)};

    // The per-user folder on a full disk: the journal's folder is there, but takes no line.
    kvtest::ScopedEnv env;
    env.set("KORVEX_HOME", full);
    ASSERT_TRUE(QDir().mkpath(full + u"/journal"_s));
    {
        QFile filler(full + u"/filler"_s);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QString page = site.filePath(u"page.html"_s);
    ASSERT_TRUE(kvtest::writeFile(page, "<p>old</p>"));
    // A second name: the write goes in place, through the journal.
    ASSERT_EQ(::link(encoded(page).constData(), encoded(site.filePath(u"same.html"_s)).constData()), 0);
    QString error;
    EXPECT_FALSE(kv::writeFileAtomically(page, QByteArray("<p>new</p>"), &error));
    EXPECT_EQ(error, u"Cannot keep a journal of the write of %1 in %2: %3"_s.arg(page, full + u"/journal"_s,
                                                                                   QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_EQ(contentOf(page), "<p>old</p>");
    EXPECT_EQ(hiddenIn(site.path()), QStringList());

    // A page on a read-only mount.
    env.set("KORVEX_HOME", mounts.filePath(u"home"_s));
    ASSERT_EQ(::mount("kvtest-locked", encoded(locked).constData(), "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
    Unmount unmountLocked{encoded(locked)};
    const QString lockedPage = locked + u"/page.html"_s;
    ASSERT_TRUE(kvtest::writeFile(lockedPage, "<p>old</p>"));
    ASSERT_EQ(::mount(nullptr, encoded(locked).constData(), nullptr, MS_REMOUNT | MS_RDONLY, "mode=0755"), 0) << std::strerror(errno);
    const int folder = ::open(encoded(locked).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    bool readOnly = true;
    kv::TWriteEntry entry;
    entry.Folder = folder;
    entry.FolderName = encoded(locked);
    entry.Name = "page.html";
    entry.Shown = lockedPage;
    entry.ReadOnly = &readOnly;
    EXPECT_FALSE(kv::writeFileAtomicallyAt(entry, [](const kv::FileChunkSink &sink) { return sink("<p>new</p>", 10); }, &error));
    ::close(folder);
    EXPECT_EQ(error, u"Cannot write %1: %2"_s.arg(lockedPage, QString::fromLocal8Bit(std::strerror(EROFS))));
    EXPECT_FALSE(readOnly) << "not the page's own read-only mark";
    EXPECT_EQ(contentOf(lockedPage), "<p>old</p>");
}
