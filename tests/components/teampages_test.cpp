// A page of a folder a team shares, saved by one member while another puts something at its name:
// Yes at the question writes the page as a new file with what it was when it was read (mode, group,
// ACL, attributes), never through the link, into the moved file or into the other page of a hard
// link; and a teammate's page the member may only read is never taken over. Played by accounts the
// test makes up, so only as root.

#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "components/textbuffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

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

// An access ACL as the kernel keeps it: the owner, one account by name, the owning group, the mask
// and others.
QByteArray aclFor(uid_t named, unsigned namedPerm, unsigned ownerPerm, unsigned groupPerm, unsigned otherPerm)
{
    QByteArray acl;
    auto u32 = [&acl](quint32 v) {
        for (int i = 0; i < 4; ++i)
            acl.append(char((v >> (8 * i)) & 0xff));
    };
    auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl.append(char(tag & 0xff)).append(char(tag >> 8)).append(char(perm & 0xff)).append(char(perm >> 8));
        u32(id);
    };
    u32(2);
    entry(0x01, quint16(ownerPerm), 0xffffffffu);
    entry(0x02, quint16(namedPerm), named);
    entry(0x04, quint16(groupPerm), 0xffffffffu);
    entry(0x10, quint16(groupPerm | namedPerm), 0xffffffffu);
    entry(0x20, quint16(otherPerm), 0xffffffffu);
    return acl;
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
    const QByteArray acl = aclFor(kvtest::kTeamReader, 4, 6, 0, 0);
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
