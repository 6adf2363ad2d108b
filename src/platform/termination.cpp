#include "platform/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {
namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signalled = 0;
std::atomic<void (*)() noexcept> g_cleanup{nullptr};

void onSignal(int sig)
{
    if (g_signalled) {
        if (const auto cleanup = g_cleanup.load())
            cleanup();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    g_signalled = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void installTerminationHandler(std::function<void()> onTerminate)
{
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onTerminate = std::move(onTerminate)] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[0], &byte, 1);
        // The request stands while the program ends (a save question may be up): a second signal
        // ends it at once.
        onTerminate();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void setImmediateEndCleanup(void (*cleanup)() noexcept)
{
    g_cleanup.store(cleanup);
}

void clearTerminationRequest()
{
    g_signalled = 0;
}

} // namespace kv
