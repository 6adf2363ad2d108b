#pragma once
// Members of a team sharing a folder, played by a root test process: a child process becomes one
// member (a user id, a primary group and the team's group besides) and runs the test's body as it,
// while the parent stays root and acts as the other members between the body's steps. The accounts
// need no entry in /etc/passwd: the kernel knows numbers only.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

inline constexpr uid_t kTeamOwner = 47001;   // a teammate whose pages the others edit
inline constexpr uid_t kTeamWriter = 47002;  // the member the body runs as
inline constexpr gid_t kWriterGroup = 47002; // the writer's own group
inline constexpr uid_t kTeamReader = 47003;  // a third account, named in ACLs
inline constexpr gid_t kTeam = 47010;        // the team's group, the writer's supplementary group

// Runs body in a child process as the account (uid, primary group gid, supplementary groups), with
// KORVEX_HOME at a fresh folder of the account's own, and answers what it answered (or why it could
// not run). body gets a function that hands over to the parent: the parent runs between (as root)
// and the body goes on when it has. Waits at most a minute for the child. Only root can play other
// accounts.
inline QString RunAsMember(uid_t uid, gid_t gid, std::vector<gid_t> groups,
                           const std::function<QString(const std::function<void()> &handOver)> &body,
                           const std::function<void()> &between = {})
{
    QTemporaryDir home;
    if (!home.isValid() || ::chown(QFile::encodeName(home.path()).constData(), uid, gid) != 0)
        return QStringLiteral("no folder for the other account");
    const QByteArray homeName = QFile::encodeName(home.path());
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
            ::setenv("KORVEX_HOME", homeName.constData(), 1);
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

} // namespace kvtest
