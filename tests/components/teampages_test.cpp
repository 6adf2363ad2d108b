// A page of a folder a team shares, saved by one member while another puts something at its name:
// Yes at the question writes the page as a new file with what it was when it was read (mode, group,
// ACL, attributes), never through the link, into another account's file moved there or into the
// other page of a hard link; a teammate's page the member may only read is never taken over. The
// page itself written since, or written again by its owner, stays what it is on every file system a
// team shares pages on (its owner, group, mode and hard links), and a change made while a save runs
// is asked about. Played by accounts the test makes up, so only as root.

#include "common/scratchfilesystem.h"
#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "platform/filewrites.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

void makeFile(const QString &path, const QByteArray &text, mode_t mode, uid_t uid, gid_t gid)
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

// The team's folder: setgid, the team's group, every member may write in it.
struct TTeamFolder {
    QTemporaryDir dir;
    QString folder;
    TTeamFolder()
    {
        ::chmod(encoded(dir.path()).constData(), 0755);
        folder = dir.filePath(u"site"_s);
        QDir().mkpath(folder);
        ::chown(encoded(folder).constData(), kvtest::kTeamOwner, kvtest::kTeam);
        ::chmod(encoded(folder).constData(), 02775);
    }
    QString path(const QString &name) const { return folder + u'/' + name; }
};

// The writer loads the page, hands over (the parent puts something at its name), saves; on a
// question it says which and agrees. Answers "<swap>|<error>".
QString saveAfterSwapAsWriter(const QString &page, const std::function<void()> &swap)
{
    return kvtest::RunAsMember(
        kvtest::kTeamWriter, kvtest::kWriterGroup, {kvtest::kTeam},
        [&](const std::function<void()> &handOver) {
            try {
                TTextBuffer buffer;
                buffer.Load(page);
                buffer.InsertText(0, u"NEW "_s);
                handOver();
                QString asked = u"none"_s;
                try {
                    buffer.Save(page);
                } catch (const ETextFileSwapped &e) {
                    asked = QString::number(int(e.Swap));
                    buffer.SaveOver(page, e.Now);
                }
                return asked + u"|"_s;
            } catch (const Exception &e) {
                return u"thrown|"_s + e.Message();
            }
        },
        swap);
}

} // namespace

// What the teammate puts at the writer's page before the writer's Save: a link to a private file of
// theirs, their own 0666 file moved over it, a hard link to another page of theirs. Yes writes the
// writer's page in its place as it was read (the writer's, the team's group, 0640, the ACL that shuts
// the group out and lets one reader in, its attribute), and the teammate's files keep their text.
TEST(TeamPages, YesPutsThePageAsItWasReadAndLeavesWhatWasPutThere)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the writer and the teammate are two other accounts: only root can play them");
    const QByteArray acl = kvtest::team::aclNaming(kvtest::kTeamReader, 4, 6, 0, 0);
    const struct {
        const char *name;
        TFileSwap asked;
        std::function<void(const TTeamFolder &)> swap;
    } cases[] = {
        {"a link to the teammate's private file", TFileSwap::NowLink,
         [](const TTeamFolder &t) {
             ASSERT_TRUE(QFile::remove(t.path(u"page.html"_s)));
             ASSERT_EQ(::symlink(encoded(t.path(u"secret.txt"_s)).constData(), encoded(t.path(u"page.html"_s)).constData()), 0);
             ASSERT_EQ(::lchown(encoded(t.path(u"page.html"_s)).constData(), kvtest::kTeamOwner, kvtest::kTeam), 0);
         }},
        {"the teammate's 0666 file moved over it", TFileSwap::OtherFile,
         [](const TTeamFolder &t) {
             ASSERT_EQ(::rename(encoded(t.path(u"mine.html"_s)).constData(), encoded(t.path(u"page.html"_s)).constData()), 0);
         }},
        {"a hard link to the teammate's other page", TFileSwap::OtherFile,
         [](const TTeamFolder &t) {
             ASSERT_TRUE(QFile::remove(t.path(u"page.html"_s)));
             ASSERT_EQ(::link(encoded(t.path(u"other.html"_s)).constData(), encoded(t.path(u"page.html"_s)).constData()), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTeamFolder t;
        const QString page = t.path(u"page.html"_s);
        makeFile(page, "<p>page</p>", 0640, kvtest::kTeamWriter, kvtest::kTeam);
        ASSERT_EQ(::setxattr(encoded(page).constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0), 0)
            << std::strerror(errno);
        ASSERT_EQ(::setxattr(encoded(page).constData(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
        const QByteArray aclRead = attributeOf(page, "system.posix_acl_access");
        const mode_t modeRead = entryOf(page).st_mode & 07777;
        // The teammate's files, each with a second name that shows its text afterwards.
        makeFile(t.path(u"secret.txt"_s), "SECRET", 0600, kvtest::kTeamOwner, kvtest::kTeam);
        makeFile(t.path(u"mine.html"_s), "<p>mine</p>", 0666, kvtest::kTeamOwner, kvtest::kTeam);
        makeFile(t.path(u"other.html"_s), "<p>other</p>", 0664, kvtest::kTeamOwner, kvtest::kTeam);
        ASSERT_EQ(::link(encoded(t.path(u"mine.html"_s)).constData(), encoded(t.path(u".mine-kept"_s)).constData()), 0);

        const QString said = saveAfterSwapAsWriter(page, [&] { c.swap(t); });
        EXPECT_EQ(said, QString::number(int(c.asked)) + u"|"_s) << "asked, then written";

        const struct stat after = entryOf(page);
        EXPECT_TRUE(S_ISREG(after.st_mode)) << "no link at the name";
        EXPECT_EQ(contentOf(page), "NEW <p>page</p>");
        EXPECT_EQ(after.st_uid, kvtest::kTeamWriter);
        EXPECT_EQ(after.st_gid, kvtest::kTeam);
        EXPECT_EQ(after.st_mode & 07777, modeRead);
        EXPECT_EQ(after.st_nlink, 1u) << "a file of its own";
        EXPECT_EQ(attributeOf(page, "system.posix_acl_access"), aclRead) << "the ACL as read";
        EXPECT_EQ(attributeOf(page, "user.note"), "kept");
        // The teammate's files: their text, owner and mode as they were.
        EXPECT_EQ(contentOf(t.path(u"secret.txt"_s)), "SECRET");
        EXPECT_EQ(entryOf(t.path(u"secret.txt"_s)).st_mode & 07777, 0600u);
        EXPECT_EQ(contentOf(t.path(u".mine-kept"_s)), "<p>mine</p>");
        EXPECT_EQ(entryOf(t.path(u".mine-kept"_s)).st_mode & 07777, 0666u);
        EXPECT_EQ(contentOf(t.path(u"other.html"_s)), "<p>other</p>");
        EXPECT_EQ(entryOf(t.path(u"other.html"_s)).st_uid, kvtest::kTeamOwner);
    }
}

// The teammate's 0644 page in the shared folder: the writer may read it, not write it. Save refuses
// it as read-only and the page stays the teammate's, with its text; so does the writer's own page
// marked read-only (0444), even for root.
TEST(TeamPages, APageTheWriterMayNotWriteIsReadOnly)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the writer and the teammate are two other accounts: only root can play them");
    TTeamFolder t;
    const QString page = t.path(u"theirs.html"_s);
    makeFile(page, "<p>theirs</p>", 0644, kvtest::kTeamOwner, kvtest::kTeam);
    const struct stat before = entryOf(page);
    const QString said = kvtest::RunAsMember(kvtest::kTeamWriter, kvtest::kWriterGroup, {kvtest::kTeam}, [&](const auto &) {
        try {
            TTextBuffer buffer;
            buffer.Load(page);
            buffer.InsertText(0, u"NEW "_s);
            buffer.Save(page);
            return u"written"_s;
        } catch (const ETextFileReadOnly &e) {
            return u"read-only: "_s + e.Message();
        } catch (const Exception &e) {
            return u"failed: "_s + e.Message();
        }
    });
    EXPECT_EQ(said, u"read-only: %1 was left as it was: it is read-only"_s.arg(page));
    const struct stat after = entryOf(page);
    EXPECT_EQ(contentOf(page), "<p>theirs</p>");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kvtest::kTeamOwner);
    EXPECT_EQ(QDir(t.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({u"theirs.html"_s}));

    // Root's own page marked read-only.
    const QString own = t.path(u"own.html"_s);
    makeFile(own, "<p>own</p>", 0444, 0, 0);
    TTextBuffer buffer;
    buffer.Load(own);
    buffer.InsertText(0, u"NEW "_s);
    EXPECT_THROW(buffer.Save(own), ETextFileReadOnly);
    EXPECT_EQ(contentOf(own), "<p>own</p>");
}

namespace {

// Whether the account may open the file to read and to write it: "" when it may, else the
// system's reason.
QString readsAndWritesAs(uid_t uid, std::vector<gid_t> groups, const QString &path)
{
    const QByteArray name = encoded(path);
    return kvtest::detail::runInChild(uid, gid_t(uid), std::move(groups), QByteArray(), [&name](const auto &) {
        const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return QString();
    }, {});
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

constexpr kvtest::TScratchKind kEveryKind[] = {kvtest::TScratchKind::Disk, kvtest::TScratchKind::NoAcl,
                                               kvtest::TScratchKind::OneSecond, kvtest::TScratchKind::Sync};

// A setgid folder of the team's on the file system, every member may write in it.
QString makeTeamFolderOn(const kvtest::ScratchFileSystem &fs)
{
    const QString folder = fs.Path() + u"/site"_s;
    QDir().mkpath(folder);
    ::chown(encoded(folder).constData(), kvtest::kTeamOwner, kvtest::kTeam);
    ::chmod(encoded(folder).constData(), 02775);
    return folder;
}

} // namespace

// Another member's 0664 page in the team's setgid folder, written by the writer after the member
// wrote it too: Yes at the question after a change in place, a plain Save after the member put the
// same bytes back with a copy moved over it (nothing is asked), and Yes after the member deleted it
// and wrote it again. On every file system, with ACLs or without, the page stays the member's: its
// owner, group and mode, and the member reads and writes it afterwards; nothing hidden is left.
TEST(TeamPages, AnotherMembersPageStaysTheirsOnEveryFileSystem)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the writer and the teammate are two other accounts: only root can play them");
    KVTEST_REQUIRE(kvtest::programAvailable(u"mkfs.ext4"_s), "mkfs.ext4 is missing: install the Debian package e2fsprogs");
    enum Then { ChangedInPlace, CopyMovedOver, DeletedAndWritten, Deleted };
    const struct {
        const char *name;
        Then then;
        QString asked;   // the question the writer answers Yes to ("none" when none is asked), or either of two
    } cases[] = {
        {"the member added a line in place", ChangedInPlace, QString::number(int(TFileSwap::Changed))},
        {"the member put the same bytes back with cp and mv", CopyMovedOver, u"none"_s},
        // Another file, which may have the old one's inode number: then the same file, written since.
        {"the member deleted the page and wrote it again", DeletedAndWritten,
         QString::number(int(TFileSwap::OtherFile)) + u"|"_s + QString::number(int(TFileSwap::Changed))},
        // Nothing of the member's is there to write into: the page is the writer's new file, with
        // the page's group and mode (never its owner's bits alone), so that the team still reads and
        // writes it.
        {"the member deleted the page", Deleted, u"none"_s},
    };
    for (const kvtest::TScratchKind kind : kEveryKind) {
        SCOPED_TRACE(kvtest::ScratchKindName(kind));
        kvtest::ScratchFileSystem fs(kind);
        KVTEST_REQUIRE(fs.Valid(), fs.Why().toStdString());
        const QString folder = makeTeamFolderOn(fs);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const QString page = folder + u"/page.html"_s, spare = folder + u"/spare"_s;
            QFile::remove(page);
            makeFile(page, "<p>page</p>\n", 0664, kvtest::kTeamOwner, kvtest::kTeam);
            const QString said = saveAfterSwapAsWriter(page, [&] {
                switch (c.then) {
                case ChangedInPlace: {
                    QFile f(page);
                    ASSERT_TRUE(f.open(QIODevice::Append));
                    f.write("<p>theirs</p>\n");
                    break;
                }
                case CopyMovedOver:
                    ASSERT_TRUE(QFile::copy(page, spare));
                    ASSERT_EQ(::chown(encoded(spare).constData(), kvtest::kTeamOwner, kvtest::kTeam), 0);
                    ASSERT_EQ(::chmod(encoded(spare).constData(), 0664), 0);
                    ASSERT_EQ(::rename(encoded(spare).constData(), encoded(page).constData()), 0);
                    break;
                case DeletedAndWritten:
                    ASSERT_TRUE(QFile::remove(page));
                    makeFile(page, "<p>written again</p>\n", 0664, kvtest::kTeamOwner, kvtest::kTeam);
                    break;
                case Deleted:
                    ASSERT_TRUE(QFile::remove(page));
                    break;
                }
            });
            EXPECT_TRUE(said.endsWith(u'|') && c.asked.split(u'|').contains(said.chopped(1))) << qPrintable(said);
            const struct stat after = entryOf(page);
            EXPECT_EQ(contentOf(page), "NEW <p>page</p>\n");
            EXPECT_EQ(after.st_uid, c.then == Deleted ? kvtest::kTeamWriter : kvtest::kTeamOwner) << "the member's page stays the member's";
            EXPECT_EQ(after.st_gid, kvtest::kTeam);
            EXPECT_EQ(after.st_mode & 07777, 0664u);
            EXPECT_EQ(readsAndWritesAs(kvtest::kTeamOwner, {kvtest::kTeam}, page), QString());
            EXPECT_EQ(entriesOf(folder), QStringList({u"page.html"_s}));
        }
    }
}

// The writer's own page with a second name, changed through that name by another program: Yes
// writes the page in place, so that both names hold the saved text; the same through the writer's
// own link to it. With ACLs and without.
TEST(TeamPages, YesOverAHardLinkedPageWritesEveryName)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the writer and the teammate are two other accounts: only root can play them");
    for (const kvtest::TScratchKind kind : {kvtest::TScratchKind::Disk, kvtest::TScratchKind::NoAcl}) {
        SCOPED_TRACE(kvtest::ScratchKindName(kind));
        kvtest::ScratchFileSystem fs(kind);
        KVTEST_REQUIRE(fs.Valid(), fs.Why().toStdString());
        const QString folder = makeTeamFolderOn(fs);
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(throughLink ? "through a link to the page" : "the page's own name");
            const QString page = folder + u"/page.html"_s, other = folder + u"/other.html"_s, link = folder + u"/link.html"_s;
            QFile::remove(page);
            QFile::remove(other);
            QFile::remove(link);
            makeFile(page, "<p>page</p>\n", 0644, kvtest::kTeamWriter, kvtest::kTeam);
            ASSERT_EQ(::link(encoded(page).constData(), encoded(other).constData()), 0);
            ASSERT_EQ(::symlink("page.html", encoded(link).constData()), 0);
            ASSERT_EQ(::lchown(encoded(link).constData(), kvtest::kTeamWriter, kvtest::kTeam), 0);
            const ino_t inode = entryOf(page).st_ino;
            const QString said = saveAfterSwapAsWriter(throughLink ? link : page, [&] {
                QFile f(other);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("<p>through the other name</p>\n");
            });
            EXPECT_EQ(said, QString::number(int(TFileSwap::Changed)) + u"|"_s);
            EXPECT_EQ(contentOf(page), "NEW <p>page</p>\n");
            EXPECT_EQ(contentOf(other), "NEW <p>page</p>\n") << "both names hold the saved text";
            EXPECT_EQ(entryOf(page).st_ino, inode);
            EXPECT_EQ(entryOf(page).st_nlink, 2u);
            EXPECT_TRUE(S_ISLNK(entryOf(link).st_mode));
            EXPECT_EQ(entryOf(page).st_mode & 07777, 0644u);
        }
    }
}

// A line another member adds to the page while the writer's save of a large page runs (at the
// moment its new text is whole, before the rename; or once the copy of the old text is made, before
// the first write in place) is not lost: the save asks, the page holds the line, and Yes then
// writes the writer's text. The writer's own page goes by a new file, the member's in place.
TEST(TeamPages, ALineAddedWhileALargePageIsSavedIsAskedAbout)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the writer and the teammate are two other accounts: only root can play them");
    const QByteArray old = QByteArray(24 << 20, 'o') + "\n";
    for (const uid_t owner : {kvtest::kTeamWriter, kvtest::kTeamOwner}) {
        SCOPED_TRACE(owner == kvtest::kTeamWriter ? "the writer's own page, by a new file" : "the member's page, in place");
        TTeamFolder t;
        const QString page = t.path(u"big.html"_s);
        makeFile(page, old, 0664, owner, kvtest::kTeam);
        const QString said = kvtest::RunAsMember(kvtest::kTeamWriter, kvtest::kWriterGroup, {kvtest::kTeam}, [&](const auto &) {
            QString steps;
            bool added = false;
            kv::SetWriteStepHook([&](kv::TWriteStep step, qint64) {
                if (added || (step != kv::TWriteStep::Renaming && step != kv::TWriteStep::Copied))
                    return;
                added = true;
                steps += step == kv::TWriteStep::Renaming ? u"renaming "_s : u"copied "_s;
                QFile f(page);
                if (f.open(QIODevice::Append))
                    f.write("<p>a line of theirs</p>\n");
            });
            try {
                TTextBuffer buffer;
                buffer.Load(page);
                buffer.InsertText(0, u"NEW "_s);
                try {
                    buffer.Save(page);
                    steps += u"saved without a word"_s;
                } catch (const ETextFileSwapped &e) {
                    steps += u"asked "_s + QString::number(int(e.Swap)) + u' ';
                    if (contentOf(page) != old + "<p>a line of theirs</p>\n")
                        steps += u"(the line is lost) "_s;
                    buffer.SaveOver(page, e.Now);
                    steps += u"saved"_s;
                }
            } catch (const Exception &e) {
                steps += u"failed: "_s + e.Message();
            }
            kv::SetWriteStepHook({});
            return steps;
        });
        EXPECT_EQ(said, (owner == kvtest::kTeamWriter ? u"renaming "_s : u"copied "_s) + u"asked "_s +
                            QString::number(int(TFileSwap::Changed)) + u" saved"_s);
        EXPECT_TRUE(contentOf(page) == "NEW " + old) << "Yes writes the writer's text";
        EXPECT_EQ(entryOf(page).st_uid, owner);
        EXPECT_EQ(entriesOf(t.folder), QStringList({u"big.html"_s}));
    }
}
