/*
 * Starts a test's program with posix_spawn. Its environment is the test's own with overrides,
 * every signal is at its default and unblocked, and standard input can be fed through a pipe.
 * running() polls waitpid without blocking and caches the exit status in status_ once the child is
 * reaped; after that, running, kill and wait use the cache and no longer call waitpid or kill on
 * that pid. wait polls running through WaitFor. WaitSignalTaken polls the kernel's per-process
 * pending set.
 */
#include "child_process.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace suite {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extraEnv, const std::string& input)
{
    // Inherited entries whose name is in extraEnv are dropped, so an override replaces the value
    // instead of appearing twice: PATH in extraEnv leaves only its new PATH=... entry.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string key = entry.substr(0, entry.find('='));
        if (!extraEnv.count(key))
            envStore.push_back(entry);
    }
    for (const auto& [k, v] : extraEnv)
        envStore.push_back(k + "=" + v);

    // argv[0] is the program path itself; these pointers stay valid because program, args and
    // envStore outlive the spawn call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without input the child inherits the test's standard input.
    if (!input.empty()) {
        // O_CLOEXEC keeps both ends out of the child except the read end duplicated onto
        // descriptor 0, since dup2 clears the flag on the copy.
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe for " + program);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Resetting the full set undoes any ignored disposition of the test, such as SIGINT in a
    // background job.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!input.empty()) {
        // The parent's read end is closed so that the child sees end of file once the write end is
        // closed below.
        close(pipeFds[0]);
        // Small inputs fit the pipe's buffer, so this does not wait for the program.
        if (rc == 0) [[maybe_unused]]
            ssize_t written = write(pipeFds[1], input.data(), input.size());
        close(pipeFds[1]);
    }
    // The throw comes after the descriptors are closed and the attribute objects destroyed, so a
    // failed start leaks none of them.
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess()
{
    // The wait reaps the killed child, so no zombie is left behind.
    if (running()) {
        kill(SIGKILL);
        wait(std::chrono::seconds(10));
    }
}

bool ChildProcess::running()
{
    if (status_ >= 0)
        return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // Example: exit(3) gives 3, and death by SIGKILL (9) gives 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    // A waitpid error gives -1 and also counts as not running, with status_ left at -1.
    return r == 0;
}

void ChildProcess::kill(int signal)
{
    if (running())
        ::kill(pid_, signal);
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    WaitFor([this] { return !running(); }, timeout);
    // status_ is still -1 when the time-out passed with the child running.
    return status_;
}

void DefaultSignalsInChild()
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    // SIGKILL, SIGSTOP and the C library's own signals refuse, and need nothing.
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

SignalsOfABackgroundJob::SignalsOfABackgroundJob()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The previous SIGINT action and thread mask are saved so that the destructor restores both.
    sigaction(SIGINT, &ignore, &interrupt_);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, &mask_);
}

SignalsOfABackgroundJob::~SignalsOfABackgroundJob()
{
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    sigaction(SIGINT, &interrupt_, nullptr);
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        // The condition is checked once more at the deadline, so a state reached during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitSignalTaken(pid_t pid, int signal)
{
    return WaitFor([&] {
        // ShdPnd is the process-wide pending set in hex, with bit signal-1 for each signal;
        // SIGTERM (15) is bit 14. An unreadable file means the process is gone, which counts as
        // taken.
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("ShdPnd:", 0) == 0)
                return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) == 0;
        return true;  // gone
    });
}

}  // namespace suite
