#pragma once
// A process of another account ("nobody") beside the test, for the tests of what the program's
// private channels refuse: only root can run it. The body runs in a child of the test process and
// reports through a pipe; it must make only calls that are safe after fork() (plain system calls).

#include <QByteArray>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

inline constexpr uid_t kNobody = 65534;

// In the child: drops root for nobody. False when the system refused.
inline bool becomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

class OtherAccount {
public:
    // Runs `body(out)` in a child process; what it writes to `out` comes back through received().
    // The body drops to nobody itself (becomeNobody) at the moment it needs to.
    template <class Body>
    explicit OtherAccount(Body body)
    {
        if (::pipe2(m_pipe, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_pipe[0]);
            body(m_pipe[1]);
            ::_exit(0);
        }
        ::close(m_pipe[1]);
    }
    ~OtherAccount()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_pipe[0] >= 0)
            ::close(m_pipe[0]);
    }
    OtherAccount(const OtherAccount &) = delete;
    OtherAccount &operator=(const OtherAccount &) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // What the child writes next, waiting at most this long; empty when it wrote nothing.
    QByteArray received(int waitMs)
    {
        pollfd entry{m_pipe[0], POLLIN, 0};
        if (::poll(&entry, 1, waitMs) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::read(m_pipe[0], buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }

private:
    int m_pipe[2] = {-1, -1};
    pid_t m_pid = -1;
};

} // namespace kvtest
