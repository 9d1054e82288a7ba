#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <csignal>
#include <sys/types.h>

namespace suite {

// A program started without a shell, with every signal at its default and none blocked, whatever the
// test's own process has (a shell's background job ignores SIGINT); a test that wants a signal ignored
// starts the program through a shell that says so. The destructor kills and reaps it, so a failing test
// leaves no process behind.
class ChildProcess {
public:
    // input, when not empty, is the program's whole standard input.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extraEnv = {}, const std::string& input = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void kill(int signal);
    // Exit status (or 128 + signal); -1 when it did not end within the time-out.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The same start for a program forked by other means: every signal at its default, none blocked. Only
// async-signal-safe calls, for a child between fork and exec (QProcess::setChildProcessModifier).
void DefaultSignalsInChild();

// Until its end, the test's process has its signals as a shell's background job has them (SIGINT
// ignored), and SIGTERM blocked in the calling thread besides: neither may reach the programs it starts.
class SignalsOfABackgroundJob {
public:
    SignalsOfABackgroundJob();
    ~SignalsOfABackgroundJob();
    SignalsOfABackgroundJob(const SignalsOfABackgroundJob&) = delete;
    SignalsOfABackgroundJob& operator=(const SignalsOfABackgroundJob&) = delete;

private:
    struct sigaction interrupt_ {};
    sigset_t mask_{};
};

// How long a test waits for what it waits for before it gives up: a safety net against a hang, which a
// busy machine never comes near.
inline constexpr std::chrono::seconds kPatience{60};

// Waits until the process has taken the signal sent to it (no longer pending for the process as a whole):
// a second signal of the same number sent before that would merge with the first.
bool WaitSignalTaken(pid_t pid, int signal);

// Polls cond every millisecond until it holds or the time-out passes; returns its last value.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kPatience);

}  // namespace suite
