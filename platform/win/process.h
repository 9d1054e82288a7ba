#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Splits a command line the way the programs' platform does: blanks separate arguments, double quotes
// group, a backslash escapes a quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);

// A program started from a command line without a shell: the first argument is the program's path
// (backslashes become slashes; relative to the current directory, no search path), the others are
// passed as they are. The started program runs on when this object goes.
class StartedProcess {
public:
    static std::unique_ptr<StartedProcess> Start(std::wstring_view commandLine);
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Stand-in for the wait until a started program's user interface is idle: the program reports it
    // with SignalInputIdle. kIdle; kTimeout; kFailed when the program ended or closed its end of the
    // report without reporting (a program that never reports ends in kTimeout).
    enum IdleResult { kIdle = 0, kTimeout = 1, kFailed = -1 };
    IdleResult WaitForInputIdle(int timeoutMs);

    // True when the program has ended within the time-out (-1: no time-out); reaps it.
    bool WaitForExit(int timeoutMs);
    // The same without reaping, for a second watcher beside the one that reaps; safe beside WaitForExit
    // on another thread.
    bool HasEnded(int timeoutMs) const;

private:
    StartedProcess(pid_t pid, int idleFd, int exitFd) : pid_(pid), idleFd_(idleFd), exitFd_(exitFd) {}

    pid_t pid_;
    int idleFd_;
    int exitFd_;
    bool idle_ = false;
    bool reaped_ = false;
};

// Called by a started program once its user interface waits for input; does nothing in a program that
// was not started by StartedProcess, and nothing the second time.
void SignalInputIdle();

}  // namespace win
