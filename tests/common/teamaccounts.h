#pragma once
// A team sharing a folder, played by a root test process: accounts and a group the kernel knows only
// by their numbers (no entry in /etc/passwd is needed), a child process that runs a piece of the test
// as one of them (handing over to the parent, which stays root and acts as the other members, between
// its steps), the question whether one of them may read a file, and the access ACLs the team's files
// carry. Only root can play them: a test skips (KVTEST_REQUIRE) when it is not root.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kvtest {

inline constexpr uid_t kTeamOwner = 47001;   // a teammate whose pages the others edit
inline constexpr uid_t kTeamWriter = 47002;  // the member the body runs as
inline constexpr gid_t kWriterGroup = 47002; // the writer's own group
inline constexpr uid_t kTeamReader = 47003;  // a third account, named in ACLs
inline constexpr gid_t kTeam = 47010;        // the team's group, the writer's supplementary group

namespace detail {

// Runs body in a child process as the account (uid, primary group gid, supplementary groups), with
// KORVEX_HOME at home when it is given, and answers what it answered (or why it could not run).
// body gets a function that hands over to the parent: the parent runs between (as root) and the
// body goes on when it has. Waits at most a minute for the child.
inline QString runInChild(uid_t uid, gid_t gid, std::vector<gid_t> groups, const QByteArray &home,
                          const std::function<QString(const std::function<void()> &handOver)> &body,
                          const std::function<void()> &between)
{
    int up[2], down[2];
    if (::pipe2(up, O_CLOEXEC) != 0)
        return QStringLiteral("no pipe");
    if (::pipe2(down, O_CLOEXEC) != 0) {
        ::close(up[0]);
        ::close(up[1]);
        return QStringLiteral("no pipe");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        QByteArray said = "could not become the other account";
        if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            if (!home.isEmpty())
                ::setenv("KORVEX_HOME", home.constData(), 1);
            const auto handOver = [&] {
                const char step = '\x01';
                char back = 0;
                [[maybe_unused]] ssize_t n = ::write(up[1], &step, 1);
                n = ::read(down[0], &back, 1);
            };
            said = body(handOver).toUtf8();
        }
        [[maybe_unused]] const ssize_t n = ::write(up[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    QByteArray said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd entry{up[0], POLLIN, 0};
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || ::poll(&entry, 1, left) <= 0) {
            ::kill(pid, SIGKILL);
            said = "the other account's body did not end";
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(up[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        QByteArray got(buffer, n);
        // The hand-over byte comes alone, before anything the body answers.
        if (got.startsWith('\x01') && said.isEmpty()) {
            if (between)
                between();
            const char back = '\x01';
            [[maybe_unused]] const ssize_t w = ::write(down[1], &back, 1);
            got.remove(0, 1);
        }
        said.append(got);
    }
    ::close(up[0]);
    ::close(down[1]);
    ::waitpid(pid, nullptr, 0);
    return QString::fromUtf8(said);
}

} // namespace detail

// Runs body as the account (uid, primary group gid, supplementary groups), with KORVEX_HOME at a
// fresh folder of the account's own, as detail::runInChild does.
inline QString RunAsMember(uid_t uid, gid_t gid, std::vector<gid_t> groups,
                           const std::function<QString(const std::function<void()> &handOver)> &body,
                           const std::function<void()> &between = {})
{
    QTemporaryDir home;
    if (!home.isValid() || ::chown(QFile::encodeName(home.path()).constData(), uid, gid) != 0)
        return QStringLiteral("no folder for the other account");
    return detail::runInChild(uid, gid, std::move(groups), QFile::encodeName(home.path()), body, between);
}

} // namespace kvtest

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
    return detail::runInChild(account.Uid, gid_t(account.Uid), account.Groups, QFile::encodeName(home),
                              [&body](const std::function<void()> &) { return body(); }, {});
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
