#pragma once
// A team sharing a folder, played by a root test process: accounts and a group the kernel knows only
// by their numbers (no entry in /etc/passwd is needed), a child process that runs a piece of the test
// as one of them, the question whether one of them may read a file, and the access ACLs the team's
// files carry. Only root can play them: a test skips (KVTEST_REQUIRE) when it is not root.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kvtest::team {

constexpr uid_t kOwner = 47101;    // owns the pages
constexpr uid_t kWriter = 47102;   // a member who copies and backs them up
constexpr uid_t kMember = 47103;   // another member of the team
constexpr uid_t kStranger = 47104; // in no group of the team's
constexpr gid_t kTeam = 47110;     // the team's group: every member's supplementary group

// An account: its user, its own primary group (its number) and its supplementary groups.
struct TAccount {
    uid_t Uid;
    std::vector<gid_t> Groups;
};
inline const TAccount kOwnerAccount{kOwner, {kTeam}};
inline const TAccount kWriterAccount{kWriter, {kTeam}};
inline const TAccount kMemberAccount{kMember, {kTeam}};
inline const TAccount kStrangerAccount{kStranger, {}};

// Runs body in a child process as the account (and, when home is given, with KORVEX_HOME there) and
// answers what it answered; a child that does not end within a minute is killed and said so.
inline QString runAs(const TAccount &account, const std::function<QString()> &body, const QString &home = {})
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        QByteArray said = "could not become the other account";
        if (::setgroups(account.Groups.size(), account.Groups.data()) == 0 && ::setgid(gid_t(account.Uid)) == 0 &&
            ::setuid(account.Uid) == 0) {
            if (!home.isEmpty())
                ::setenv("KORVEX_HOME", QFile::encodeName(home).constData(), 1);
            said = body().toUtf8();
        }
        [[maybe_unused]] const ssize_t n = ::write(channel[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd entry{channel[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&entry, 1, int(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            said = "the other account's work did not end";
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, n);
    }
    ::close(channel[0]);
    ::waitpid(pid, nullptr, 0);
    return QString::fromUtf8(said);
}

// Whether the account may open the file to read it: "" when it may, else the system's reason.
inline QString readAs(const TAccount &account, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return runAs(account, [&name] {
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return QString();
    });
}

// An access ACL as the kernel keeps it (version 2, entries of tag, permission and id in tag order):
// the owner, one user by name, the owning group, the mask (what the named user and the group get)
// and others.
inline QByteArray aclNaming(uid_t named, unsigned namedPerm, unsigned ownerPerm, unsigned groupPerm, unsigned otherPerm)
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

inline bool setAcl(const QString &path, const QByteArray &acl, const char *which = "system.posix_acl_access")
{
    return ::setxattr(QFile::encodeName(path).constData(), which, acl.constData(), size_t(acl.size()), 0) == 0;
}

// Makes a file of the text, then gives it owner, group and mode (as root: any owner).
inline bool makeTeamFile(const QString &path, const QByteArray &text, uid_t owner, gid_t group, mode_t mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), owner, group) == 0 && ::chmod(name.constData(), mode) == 0;
}

// A folder for the team: owned by owner, of the team's group, with that mode.
inline bool makeTeamFolder(const QString &path, uid_t owner, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) && ::chown(name.constData(), owner, kTeam) == 0 &&
           ::chmod(name.constData(), mode) == 0;
}

} // namespace kvtest::team
