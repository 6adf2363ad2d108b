// What a copy may be read by: a copy made through the write engine (TWriteEntry::CopyOf) is read by
// whoever read its original and by no one else, whoever makes it and whatever stood at its name or
// its folder would give; the protection is read from the open file; what can not be given leaves the
// copy its owner's bits alone.

#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "platform/filewrites.h"
#include "platform/localname.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace kvtest::team;

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat entryOf(const QString &path)
{
    struct stat st {};
    ::lstat(encoded(path).constData(), &st);
    return st;
}

QByteArray attributeOf(const QString &path, const char *name)
{
    QByteArray value(4096, '\0');
    const ssize_t n = ::lgetxattr(encoded(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

// Copies original to copy as the write engine's callers do: the original opened once, its protection
// read from what was opened, the copy written beside its name and renamed over it.
QString copyThroughTheEngine(const QString &original, const QString &copy)
{
    const int source = ::open(encoded(original).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return u"cannot open the original: "_s + QString::fromLocal8Bit(std::strerror(errno));
    const std::optional<kv::TFileProtection> protection = kv::TFileProtection::Of(source);
    const QFileInfo info(copy);
    const QByteArray folderName = encoded(info.absolutePath());
    const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    kv::TWriteEntry entry;
    entry.Folder = folder;
    entry.FolderName = folderName;
    entry.Name = encoded(info.fileName());
    entry.Shown = copy;
    entry.CopyOf = protection ? &*protection : nullptr;
    QString error;
    const bool written = kv::writeFileAtomicallyAt(entry, [source](const kv::FileChunkSink &sink) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(source, buffer, sizeof buffer)) > 0;)
            if (!sink(buffer, n))
                return false;
        return true;
    }, &error);
    ::close(folder);
    ::close(source);
    return written ? QString() : u"failed: "_s + error;
}

// The team's pages and the copies of them, each made by one member: whoever may read a page may read
// its copy and no one else may, whatever the page's ACL says of its group, whoever owns the page and
// whatever the folder of the copies or the file that stood at the copy's name would let in.
TEST(CopyProtection, ACopyIsReadByWhoeverReadsItsOriginalAndNoOneElse)
{
    KVTEST_REQUIRE(::geteuid() == 0, "the team's accounts and group are played by root");
    QTemporaryDir dir;
    ::chmod(encoded(dir.path()).constData(), 0755);
    const QString pages = dir.filePath(u"pages"_s), copies = dir.filePath(u"copies"_s);
    ASSERT_TRUE(makeTeamFolder(pages, kOwner, 0755));
    ASSERT_TRUE(makeTeamFolder(copies, 0, 0777));
    // The folder of the copies would give a new file to the other member.
    ASSERT_TRUE(setAcl(copies, aclNaming(kMember, 7, 7, 7, 7), "system.posix_acl_default")) << std::strerror(errno);

    const struct {
        const char *name;
        mode_t mode;
        QByteArray acl;         // the page's access ACL, or none
        TAccount copier;
        bool owner, writer, member, stranger; // who reads the copy
    } rows[] = {
        // The ACL lets the writer in by name and shuts the group out: the mode's group bits are its mask.
        {"the ACL shuts the group out", 0640, aclNaming(kWriter, 4, 6, 0, 0), kWriterAccount, true, true, false, false},
        {"the group reads", 0640, {}, kWriterAccount, true, true, true, false},
        {"the owner's alone, copied by the owner", 0600, {}, kOwnerAccount, true, false, false, false},
        {"everyone reads, copied from outside the group", 0644, {}, kStrangerAccount, true, true, true, true},
        {"a set-id page", 04750, {}, kWriterAccount, true, true, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString page = pages + u"/page.html"_s, copy = copies + u"/page.html"_s;
        QFile::remove(page);
        ASSERT_TRUE(makeTeamFile(page, "PAGE", kOwner, kTeam, row.mode));
        if (!row.acl.isEmpty()) {
            ASSERT_TRUE(setAcl(page, row.acl)) << std::strerror(errno);
        }
        // What stood at the copy's name let the other member in.
        QFile::remove(copy);
        ASSERT_TRUE(makeTeamFile(copy, "OLD", row.copier.Uid, gid_t(row.copier.Uid), 0644));
        ASSERT_TRUE(setAcl(copy, aclNaming(kMember, 4, 6, 4, 4)));

        ASSERT_EQ(runAs(row.copier, [&] { return copyThroughTheEngine(page, copy); }), QString());
        const struct stat made = entryOf(copy);
        EXPECT_EQ(made.st_uid, row.copier.Uid);
        EXPECT_EQ(made.st_mode & (S_ISUID | S_ISGID), 0u) << "no set-id bit on a copy";
        EXPECT_EQ(readAs(kOwnerAccount, copy).isEmpty(), row.owner) << "the page's owner";
        EXPECT_EQ(readAs(kWriterAccount, copy).isEmpty(), row.writer) << "the writer";
        EXPECT_EQ(readAs(kMemberAccount, copy).isEmpty(), row.member) << "another member of the group";
        EXPECT_EQ(readAs(kStrangerAccount, copy).isEmpty(), row.stranger) << "someone outside the group";
        // The copy is whole.
        EXPECT_EQ(runAs(row.copier, [&] {
                      QFile f(copy);
                      return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : u"unreadable"_s;
                  }),
                  u"PAGE"_s);
    }
}

// The protection is read from the open file, even one opened only to be looked at (O_PATH): owner,
// group, mode with its set-id bits, and the attributes a copy is to carry, its ACL among them but
// never a capability. What can not be given (an ACL this code does not know, attributes that could
// not all be read) leaves the copy its owner's bits alone, without an ACL.
TEST(CopyProtection, TheProtectionIsReadFromTheOpenFileAndWhatCanNotBeGivenLeavesTheOwnersBits)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(u"page.cgi"_s);
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_EQ(::chmod(encoded(page).constData(), 02754), 0);
    ASSERT_EQ(::setxattr(encoded(page).constData(), "user.kept", "yes", 3, 0), 0) << std::strerror(errno);
    const QByteArray acl = aclNaming(12345, 4, 7, 5, 4);
    ASSERT_TRUE(setAcl(page, acl)) << std::strerror(errno);
    // A capability gives privileges as a set-id bit does: never handed on (only root may set one).
    const char capability[] = "\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00";
    const bool capable =
        ::setxattr(encoded(page).constData(), "security.capability", capability, sizeof capability - 1, 0) == 0;
    if (!capable)
        std::cout << "[ skipped  ] the capability: " << std::strerror(errno) << "\n";
    const int looked = ::open(encoded(page).constData(), O_PATH | O_CLOEXEC);
    ASSERT_GE(looked, 0);
    const std::optional<kv::TFileProtection> protection = kv::TFileProtection::Of(looked);
    ::close(looked);
    ASSERT_TRUE(protection);
    EXPECT_EQ(protection->Owner, ::geteuid());
    EXPECT_EQ(protection->Mode, entryOf(page).st_mode & 07777);
    EXPECT_TRUE(protection->Mode & S_ISGID);
    EXPECT_TRUE(protection->AttributesRead);
    EXPECT_TRUE(protection->HasAccessAcl());
    QStringList names;
    for (const auto &attribute : protection->Attributes)
        names << QString::fromLatin1(attribute.Name);
    EXPECT_TRUE(names.contains(u"user.kept"_s)) << names.join(u' ');
    EXPECT_FALSE(names.contains(u"security.capability"_s)) << names.join(u' ');

    // Given to a new file: the page's mode without its set-id bit, and its ACL.
    const QString copy = dir.filePath(u"copy"_s);
    const int made = ::open(encoded(copy).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0);
    EXPECT_TRUE(kv::GiveCopyProtection(made, *protection));
    EXPECT_EQ(entryOf(copy).st_mode & 07777, entryOf(page).st_mode & 0777);
    EXPECT_EQ(attributeOf(copy, "system.posix_acl_access"), attributeOf(page, "system.posix_acl_access"));

    // An ACL of another version, and attributes not all read: the owner's bits alone.
    for (const bool unknownAcl : {true, false}) {
        SCOPED_TRACE(unknownAcl ? "an ACL this code does not know" : "attributes not all read");
        kv::TFileProtection odd = *protection;
        if (unknownAcl) {
            for (auto &attribute : odd.Attributes)
                if (attribute.Name == "system.posix_acl_access")
                    attribute.Value[0] = 3;
        } else {
            odd.AttributesRead = false;
        }
        EXPECT_FALSE(kv::GiveCopyProtection(made, odd));
        EXPECT_EQ(entryOf(copy).st_mode & 07777, mode_t(0700));
        EXPECT_TRUE(attributeOf(copy, "system.posix_acl_access").isEmpty());
    }
    ::close(made);
}

} // namespace
