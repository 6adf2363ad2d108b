// The shared write in a folder several accounts share: what a rewritten file keeps (owner, group,
// mode without another's set-id bits, attributes, ACL), where it is written in place, names at the
// system's limit, and the end of a batch that never opens a name again.

#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {
namespace sharedwrite {

// Accounts that need no entry in /etc/passwd: the kernel only knows numbers.
constexpr uid_t kOwner = 47001;    // a teammate who owns the pages
constexpr uid_t kWriter = 47002;   // the member who writes them
constexpr gid_t kWriterGroup = 47002;
constexpr gid_t kTeam = 47010;     // the team's group, the writer's supplementary group

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct stat entryOf(const QString &path)
{
    struct stat st {};
    ::lstat(encoded(path).constData(), &st);
    return st;
}

void makeFile(const QString &path, const QByteArray &text, mode_t mode, uid_t uid = uid_t(-1), gid_t gid = gid_t(-1))
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    f.write(text);
    f.close();
    ASSERT_EQ(::chown(encoded(path).constData(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(encoded(path).constData(), mode), 0) << path;
}

QByteArray attributeOf(const QString &path, const char *name)
{
    QByteArray value(4096, '\0');
    const ssize_t n = ::lgetxattr(encoded(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

// Runs body in a child process as another account (uid, primary group, supplementary groups) with
// its own per-user folder, and answers what body answered ("" for a write that succeeded).
QString runAs(uid_t uid, gid_t gid, std::vector<gid_t> groups, const QString &home, const std::function<QString()> &body)
{
    return kvtest::detail::runInChild(uid, gid, std::move(groups), encoded(home),
                                      [&body](const std::function<void()> &) { return body(); }, {});
}

QString writeAs(uid_t uid, gid_t gid, std::vector<gid_t> groups, const QString &home, const QString &path,
                const QByteArray &text)
{
    return runAs(uid, gid, std::move(groups), home, [&] {
        QString error;
        return kv::writeFileAtomically(path, text, &error) ? QString() : u"failed: "_s + error;
    });
}

QStringList hiddenIn(const QString &folder)
{
    return QDir(folder).entryList({u".*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// A folder every account may enter, for the pages of the accounts the tests play.
struct TSharedFolder {
    QTemporaryDir dir;
    TSharedFolder() { ::chmod(encoded(dir.path()).constData(), 0755); }
    QString path(const QString &name) const { return dir.filePath(name); }
};

// A set-user-ID or set-group-ID bit stays only on the writer's own file: written over another
// account's set-id program, the new file would run the new text as that account for whoever may
// run it. The explicit mode of a copy never carries one either.
TEST(SharedWrite, SetIdBitsStayOnlyOnTheWritersOwnFile)
{
    kvtest::ScopedKorvexHome home;
    const bool root = ::geteuid() == 0;
    const struct {
        const char *name;
        bool othersFile;
        bool hardLinked;
        mode_t before, after;
    } cases[] = {
        {"another's 4755", true, false, 04755, 0755},
        {"another's 6777", true, false, 06777, 0777},
        {"another's 4755 with a second name (in place)", true, true, 04755, 0755},
        {"the writer's 4755", false, false, 04755, 04755},
        {"the writer's 2750", false, false, 02750, 02750},
        {"the writer's 4755 with a second name (in place)", false, true, 04755, 04755},
        {"a sticky bit", false, false, 01644, 0644},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.othersFile && !root) {
            std::cout << "[ skipped  ] " << c.name << ": giving a file to another account needs root\n";
            continue;
        }
        const QString page = home.path() + u"/page.cgi"_s;
        QFile::remove(page);
        QFile::remove(page + u".other"_s);
        makeFile(page, "#!/bin/sh\nMARK\n", c.before, c.othersFile ? kOwner : uid_t(-1), c.othersFile ? kTeam : gid_t(-1));
        if (c.hardLinked) {
            ASSERT_EQ(::link(encoded(page).constData(), encoded(page + u".other"_s).constData()), 0);
        }
        QString error;
        ASSERT_TRUE(kv::writeFileAtomically(page, "#!/bin/sh\nDONE\n", &error)) << error;
        const struct stat after = entryOf(page);
        EXPECT_EQ(after.st_mode & 07777, c.after);
        EXPECT_EQ(contentOf(page), "#!/bin/sh\nDONE\n");
        if (c.othersFile) {
            EXPECT_EQ(after.st_uid, kOwner);
            EXPECT_EQ(after.st_gid, kTeam);
        }
    }

    // A copy given its original's mode.
    const QString copy = home.path() + u"/copy.cgi"_s;
    ASSERT_TRUE(kv::writeFileAtomically(copy, [](const kv::FileChunkSink &sink) { return sink("x", 1); }, nullptr, 06755));
    EXPECT_EQ(entryOf(copy).st_mode & 07777, 0755u);
}

// A page rewritten keeps its group, its attributes and its ACL, and takes no ACL its folder would
// give a new file: the old file's readers are the new file's readers.
TEST(SharedWrite, GroupAttributesAndAclAreKept)
{
    kvtest::ScopedKorvexHome home;
    const bool root = ::geteuid() == 0;
    gid_t group = gid_t(-1);
    if (root) {
        group = kTeam;
    } else {
        std::vector<gid_t> groups(size_t(::getgroups(0, nullptr)));
        ::getgroups(int(groups.size()), groups.data());
        for (const gid_t g : groups)
            if (g != ::getegid())
                group = g;
        if (group == gid_t(-1))
            std::cout << "[ skipped  ] the group: this user is in no group besides its own\n";
    }
    const QByteArray acl = kvtest::team::aclNaming(kWriter, 6, 6, 4, 0);
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "in place" : "new file");
        const QString page = home.path() + u"/grp.html"_s;
        QFile::remove(page);
        QFile::remove(page + u".2"_s);
        makeFile(page, "MARK", 0640, root ? kOwner : uid_t(-1), group);
        ASSERT_EQ(::setxattr(encoded(page).constData(), "user.x", "kept", 4, 0), 0) << std::strerror(errno);
        ASSERT_EQ(::setxattr(encoded(page).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0), 0)
            << std::strerror(errno);
        const QByteArray aclBefore = attributeOf(page, "system.posix_acl_access");
        const struct stat before = entryOf(page);
        if (hardLinked) {
            ASSERT_EQ(::link(encoded(page).constData(), encoded(page + u".2"_s).constData()), 0);
        }

        QString error;
        ASSERT_TRUE(kv::writeFileAtomically(page, "DONE", &error)) << error;
        const struct stat after = entryOf(page);
        EXPECT_EQ(contentOf(page), "DONE");
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(attributeOf(page, "user.x"), "kept");
        EXPECT_EQ(attributeOf(page, "system.posix_acl_access"), aclBefore);
    }

    // A folder whose default ACL lets the writer in: a page without an ACL stays without one.
    const QString folder = home.path() + u"/shared"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray byDefault = kvtest::team::aclNaming(kWriter, 6, 7, 5, 5);
    ASSERT_EQ(::setxattr(encoded(folder).constData(), "system.posix_acl_default", byDefault.constData(), size_t(byDefault.size()), 0), 0)
        << std::strerror(errno);
    const QString plain = folder + u"/plain.html"_s;
    makeFile(plain, "MARK", 0644);
    ::removexattr(encoded(plain).constData(), "system.posix_acl_access");
    ASSERT_TRUE(attributeOf(plain, "system.posix_acl_access").isEmpty());
    ASSERT_TRUE(kv::writeFileAtomically(plain, "DONE"));
    EXPECT_TRUE(attributeOf(plain, "system.posix_acl_access").isEmpty()) << "no ACL the old page did not have";
    EXPECT_EQ(entryOf(plain).st_mode & 07777, 0644u);
}

// A member of the team writing the pages of the others: what a new file can not be given (another
// owner), or a folder that takes no new file, makes the write go in place, where the page stays
// what it was. A page the member may not write is not written at all (never replaced by a file of
// the member's). Played by accounts the test makes up, so only as root.
TEST(SharedWrite, AnotherMembersPageIsWrittenInPlace)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the writer and the owner are two other accounts: only root can play them");
    TSharedFolder site;
    QTemporaryDir writerHome;
    ASSERT_EQ(::chown(encoded(writerHome.path()).constData(), kWriter, kWriterGroup), 0);
    const QString team = site.path(u"team"_s), locked = site.path(u"locked"_s);
    ASSERT_TRUE(QDir().mkpath(team) && QDir().mkpath(locked));
    ASSERT_EQ(::chown(encoded(team).constData(), kOwner, kTeam), 0);
    ASSERT_EQ(::chmod(encoded(team).constData(), 0775), 0);
    ASSERT_EQ(::chown(encoded(locked).constData(), kOwner, kTeam), 0);
    ASSERT_EQ(::chmod(encoded(locked).constData(), 0755), 0);

    const struct {
        const char *name;
        const char *folder;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool written;        // the write succeeds
        bool sameFile;       // the same inode: written in place
        uid_t ownerAfter;
        mode_t modeAfter;
    } cases[] = {
        {"another member's page", "team", kOwner, kTeam, 0664, true, true, kOwner, 0664},
        {"the writer's page of the team's group", "team", kWriter, kTeam, 0640, true, false, kWriter, 0640},
        {"another member's page in their folder", "locked", kOwner, kTeam, 0664, true, true, kOwner, 0664},
        {"another member's set-id page", "team", kOwner, kTeam, 06775, true, true, kOwner, 0775},
        {"another member's page the writer may only read", "team", kOwner, kTeam, 0644, false, true, kOwner, 0644},
        {"a page the writer may only read in a folder it may not write", "locked", kOwner, kTeam, 0644, false, true, kOwner, 0644},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = site.path(QString::fromLatin1(c.folder) + u"/page.html"_s);
        QFile::remove(page);
        makeFile(page, "MARK", c.mode, c.owner, c.group);
        const struct stat before = entryOf(page);
        const QString said = writeAs(kWriter, kWriterGroup, {kTeam}, writerHome.path(), page, "DONE");
        const struct stat after = entryOf(page);
        if (c.written) {
            EXPECT_EQ(said, QString());
            EXPECT_EQ(contentOf(page), "DONE");
        } else {
            EXPECT_TRUE(said.contains(page)) << "the error names the file: " << said;
            EXPECT_EQ(contentOf(page), "MARK");
        }
        EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
        EXPECT_EQ(after.st_uid, c.ownerAfter);
        EXPECT_EQ(after.st_gid, kTeam);
        EXPECT_EQ(after.st_mode & 07777, c.modeAfter);
        EXPECT_EQ(hiddenIn(team) + hiddenIn(locked), QStringList());
        EXPECT_EQ(QDir(writerHome.filePath(u"journal/copies"_s)).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// Names at the system's limit are written (the hidden new file's name is cut to fit), twice so that
// the second write replaces the first, and in place; an error names the file, not only its folder.
TEST(SharedWrite, NamesAtTheLimitAreWrittenAndErrorsNameTheFile)
{
    kvtest::ScopedKorvexHome home;
    const QString e = QString(QChar(0xE9));   // two bytes in UTF-8
    const struct {
        const char *name;
        QString leaf;
        qsizetype bytes;
        bool hardLinked;
    } cases[] = {
        {"250 bytes", QString(245, u'p') + u".html"_s, 250, false},
        {"255 bytes", QString(250, u'p') + u".html"_s, 255, false},
        {"255 bytes of two-byte characters", u"a"_s + e.repeated(127), 255, false},
        {"255 bytes written in place", QString(250, u'q') + u".html"_s, 255, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kv::EncodeLocalName(c.leaf).size(), c.bytes);
        const QString page = home.path() + u'/' + c.leaf;
        QString error;
        ASSERT_TRUE(kv::writeFileAtomically(page, "one", &error)) << error;
        if (c.hardLinked) {
            ASSERT_EQ(::link(encoded(page).constData(), encoded(home.path() + u"/second"_s).constData()), 0);
        }
        ASSERT_TRUE(kv::writeFileAtomically(page, "two", &error)) << error;
        EXPECT_EQ(contentOf(page), "two");
        EXPECT_EQ(hiddenIn(home.path()), QStringList());
        QFile::remove(page);
        QFile::remove(home.path() + u"/second"_s);
    }

    // The folder is gone: the message names the file.
    const QString folder = home.path() + u"/gone"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const int dirFd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    ASSERT_TRUE(QDir().rmdir(folder));
    kv::TWriteEntry entry;
    entry.Folder = dirFd;
    entry.FolderName = encoded(folder);
    entry.Name = "index.html";
    entry.Shown = folder + u"/index.html"_s;
    QString error;
    EXPECT_FALSE(kv::writeFileAtomicallyAt(entry, [](const kv::FileChunkSink &sink) { return sink("x", 1); }, &error));
    EXPECT_TRUE(error.contains(u"index.html"_s)) << error;
    ::close(dirFd);
    EXPECT_FALSE(kv::writeFileAtomically(home.path() + u"/no/such/folder/page.html"_s, "x", &error));
    EXPECT_TRUE(error.contains(u"page.html"_s)) << error;
}

// The end of a batch opens no name again: a pipe put where a page was written is not waited on,
// a link put there is not followed (the file it leads to is never opened), and both are told. A
// few pages are flushed one by one, many by their device: both ways.
TEST(SharedWrite, TheEndOfABatchOpensNoNameAgain)
{
    kvtest::ScopedKorvexHome home;
    for (const int pages : {3, 100}) {
        SCOPED_TRACE(pages);
        QTemporaryDir site, elsewhere;
        const QString secret = elsewhere.filePath(u"secret"_s);
        makeFile(secret, "private", 0600);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, encoded(secret).constData(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);

        std::promise<std::pair<bool, QString>> finished;
        auto result = finished.get_future();
        std::thread worker([&] {
            kv::TBatchedWrites batch;
            bool written = true;
            for (int i = 0; i < pages; ++i)
                written = kv::writeFileAtomically(site.filePath(u"p%1.html"_s.arg(i)), "DONE") && written;
            // Others change the folder before the batch ends.
            const QByteArray pipe = encoded(site.filePath(u"p0.html"_s)), link = encoded(site.filePath(u"p1.html"_s));
            written = ::unlink(pipe.constData()) == 0 && ::mkfifo(pipe.constData(), 0666) == 0 && written;
            written = ::unlink(link.constData()) == 0 && ::symlink(encoded(secret).constData(), link.constData()) == 0 && written;
            QString error;
            const bool flushed = batch.Finish(&error);
            finished.set_value({written && !flushed, error});
        });
        const bool ended = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!ended) {
            // Lets a reader blocked on the pipe go on.
            const int writer = ::open(encoded(site.filePath(u"p0.html"_s)).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        worker.join();
        EXPECT_TRUE(ended) << "the end of the batch waited on a pipe";
        const auto [told, error] = result.get();
        EXPECT_TRUE(told) << "the batch ends with a failure: " << error;
        EXPECT_TRUE(error.contains(u"p0.html"_s) || error.contains(u"p1.html"_s)) << error;
        char events[4096];
        EXPECT_LE(::read(watch, events, sizeof events), 0) << "the file a link leads to was opened";
        ::close(watch);
        EXPECT_EQ(contentOf(secret), "private");
        EXPECT_EQ(contentOf(site.filePath(u"p%1.html"_s.arg(pages - 1))), "DONE");
    }
}

// The mask a new file is made with is read without being set: a file another thread makes while
// new files are written gets the mode the mask gives it, never a wider one.
TEST(SharedWrite, NewFilesLeaveTheMaskAsItIsForOtherThreads)
{
    kvtest::ScopedKorvexHome home;
    const mode_t before = ::umask(022);
    for (const mode_t mask : {mode_t(027), mode_t(0), mode_t(022)}) {
        ::umask(mask);
        EXPECT_EQ(kv::processUmask(), mask);
        EXPECT_EQ(::umask(mask), mask) << "reading it set it";
    }

    QTemporaryDir dir;
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::atomic<mode_t> widest{0};
    std::thread other([&] {
        const QByteArray name = encoded(dir.filePath(u"other"_s));
        while (!stop) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0)
                widest |= st.st_mode & 07777;
            ::close(fd);
            ::unlink(name.constData());
            ++made;
        }
    });
    bool written = true;
    {
        kv::TBatchedWrites batch;
        for (int i = 0; i < 3000 && written; ++i)
            written = kv::writeFileAtomically(dir.filePath(u"new%1.html"_s.arg(i)), "x");
        written = batch.Finish() && written;
    }
    stop = true;
    other.join();
    ::umask(before);
    EXPECT_TRUE(written);
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(widest.load(), mode_t(0644));
    EXPECT_EQ(entryOf(dir.filePath(u"new0.html"_s)).st_mode & 07777, mode_t(0644));
}

// A write in place killed half way, and what the next start does with it while the page's owner
// has gone on working: the old text goes back only into the very file the write was writing, and
// only while it holds what the write left, and the start says so. Otherwise the page stays as it
// is, the copy of the old text stays (readable by the page's owner and group, as the page was) and is named, once. Played
// by accounts the test makes up, so only as root.
TEST(SharedWrite, AKilledWriteInPlaceGoesBackOnlyIntoTheFileItLeft)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the writer and the owner are two other accounts: only root can play them");
    enum Then { Untouched, WrittenAnew, ChangedInPlace, PipeAtTheName, LinkAtTheName, Deleted };
    const struct {
        const char *name;
        Then then;
    } cases[] = {
        {"nobody touched the page", Untouched},
        {"its owner wrote it anew, then added to it", WrittenAnew},
        {"its owner changed it in place", ChangedInPlace},
        {"a pipe stands at its name", PipeAtTheName},
        {"a link stands at its name", LinkAtTheName},
        {"the page was deleted", Deleted},
    };
    const QByteArray old = QByteArray(100000, 'o') + "END";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSharedFolder site;
        QTemporaryDir writerHome;
        ASSERT_EQ(::chown(encoded(writerHome.path()).constData(), kWriter, kWriterGroup), 0);
        const QString team = site.path(u"team"_s);
        ASSERT_TRUE(QDir().mkpath(team));
        ASSERT_EQ(::chown(encoded(team).constData(), kOwner, kTeam), 0);
        ASSERT_EQ(::chmod(encoded(team).constData(), 0775), 0);
        // The owner's page, which the team may write and others may not read: the writer's write
        // goes in place, as no new file can be the owner's.
        const QString page = team + u"/page.html"_s, elsewhere = team + u"/other.html"_s;
        makeFile(page, old, 0660, kOwner, kTeam);
        makeFile(elsewhere, "OTHER", 0660, kOwner, kTeam);
        const ino_t inode = entryOf(page).st_ino;

        // The writer is killed after the first piece of the new text went in.
        runAs(kWriter, kWriterGroup, {kTeam}, writerHome.path(), [&] {
            kv::writeFileAtomically(page, [](const kv::FileChunkSink &sink) {
                sink(QByteArray(70000, 'n').constData(), 70000);
                ::raise(SIGKILL);
                return true;
            });
            return QString();
        });
        ASSERT_EQ(entryOf(page).st_ino, inode);
        ASSERT_NE(contentOf(page), old) << "the kill came in the middle of the write";
        const QStringList copies = hiddenIn(team);
        ASSERT_EQ(copies.size(), 1);
        const QString copy = team + u'/' + copies.first();

        QByteArray pageAfter;
        switch (c.then) {
        case Untouched:
            pageAfter = old;
            break;
        case WrittenAnew:
            // Another file now, which may have the old one's inode number: it has neither its size
            // nor its time.
            ASSERT_EQ(::unlink(encoded(page).constData()), 0);
            makeFile(page, "day 1\n", 0660, kOwner, kTeam);
            {
                QFile f(page);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("day 2\n");
            }
            pageAfter = "day 1\nday 2\n";
            break;
        case ChangedInPlace: {
            QFile f(page);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("the owner's text\n");
            pageAfter = "the owner's text\n";
            break;
        }
        case PipeAtTheName:
            ASSERT_EQ(::unlink(encoded(page).constData()), 0);
            // One every account may open: opened to be written, it would wait for a reader.
            ASSERT_EQ(::mkfifo(encoded(page).constData(), 0666), 0);
            ASSERT_EQ(::chmod(encoded(page).constData(), 0666), 0);
            break;
        case LinkAtTheName:
            ASSERT_EQ(::unlink(encoded(page).constData()), 0);
            ASSERT_EQ(::symlink("other.html", encoded(page).constData()), 0);
            break;
        case Deleted:
            ASSERT_EQ(::unlink(encoded(page).constData()), 0);
            break;
        }

        // The next start of the writer's program, twice.
        auto recover = [&] {
            return runAs(kWriter, kWriterGroup, {kTeam}, writerHome.path(), [] {
                QString said;
                for (const kv::TKeptCopy &kept : kv::recoverInterruptedWrites())
                    said += kept.Page + u'|' + kept.Copy + u'|' + kept.Why + u'\n';
                return said;
            });
        };
        const QString said = recover();
        if (c.then == Untouched) {
            EXPECT_EQ(said, page + u"||its save was interrupted, and the text it had before that save was put back\n"_s);
            EXPECT_TRUE(contentOf(page) == old) << "the old text is back";
            EXPECT_EQ(hiddenIn(team), QStringList());
        } else {
            EXPECT_TRUE(said.startsWith(page + u'|' + copy + u'|')) << qPrintable(said);
            EXPECT_TRUE(contentOf(copy) == old) << "the copy of the old text is kept";
            if (c.then == PipeAtTheName)
                EXPECT_TRUE(S_ISFIFO(entryOf(page).st_mode));
            else if (c.then == LinkAtTheName)
                EXPECT_TRUE(S_ISLNK(entryOf(page).st_mode));
            else if (c.then == Deleted)
                EXPECT_FALSE(QFileInfo::exists(page));
            else
                EXPECT_TRUE(contentOf(page) == pageAfter) << "the page is as its owner left it";
            // The copy is as readable as the page was: its owner and its group read it, others not.
            const auto reads = [&](uid_t uid, gid_t gid, std::vector<gid_t> groups) {
                return runAs(uid, gid, std::move(groups), writerHome.path(), [&] {
                    return ::access(encoded(copy).constData(), R_OK) == 0 ? u"reads"_s : u"shut out"_s;
                });
            };
            EXPECT_EQ(reads(kOwner, kOwner, {}), u"reads"_s);
            EXPECT_EQ(reads(47003, 47003, {kTeam}), u"reads"_s);
            EXPECT_EQ(reads(47004, 47004, {}), u"shut out"_s);
        }
        EXPECT_EQ(contentOf(elsewhere), "OTHER");
        EXPECT_EQ(QDir(writerHome.filePath(u"journal"_s)).entryList(QDir::Files | QDir::Hidden), QStringList());
        // A start after that leaves everything as it is (a pipe is not opened to look).
        const auto pageNow = [&] { return S_ISREG(entryOf(page).st_mode) ? contentOf(page) : QByteArray("(not a file)"); };
        const QByteArray before = pageNow();
        EXPECT_EQ(recover(), QString());
        EXPECT_EQ(pageNow(), before);
        EXPECT_EQ(hiddenIn(team).size(), c.then == Untouched ? 0 : 1);
    }
}

} // namespace sharedwrite
} // namespace
