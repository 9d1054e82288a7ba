#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace win {
namespace {

using Cleanup = void (*)();
// Read by the handler, which may run on any thread at any moment: lock-free atomics only.
std::atomic<int> gRequestFd{-1};
std::atomic<bool> gRequested{false};
std::atomic<Cleanup> gCleanups[4];
std::atomic<bool> gInstalled{false};

void OnStopSignal(int signal)
{
    const int saved = errno;
    const int fd = gRequestFd.load();
    if ((signal == SIGINT || signal == SIGTERM) && fd >= 0 && !gRequested.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
        errno = saved;
        return;
    }
    for (std::atomic<Cleanup>& cleanup : gCleanups)
        if (const Cleanup c = cleanup.load())
            c();
    // Blocked while its handler runs: the default action ends the process as the handler returns.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void InstallHandlers()
{
    if (gInstalled.exchange(true))
        return;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int WatchStopSignals()
{
    int fds[2];
    if (gRequestFd.load() >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    gRequestFd = fds[1];
    InstallHandlers();
    return fds[0];
}

void AtStopSignalEnd(Cleanup cleanup)
{
    for (std::atomic<Cleanup>& slot : gCleanups) {
        Cleanup empty = nullptr;
        if (slot.compare_exchange_strong(empty, cleanup))
            break;
    }
    InstallHandlers();
}

void ForgetAtStopSignalEnd(Cleanup cleanup)
{
    for (std::atomic<Cleanup>& slot : gCleanups) {
        Cleanup same = cleanup;
        slot.compare_exchange_strong(same, nullptr);
    }
}

}  // namespace win
