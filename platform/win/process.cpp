#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "code_page.h"
#include "native_path.h"

extern char** environ;

namespace win {

namespace {

constexpr const char* kIdleVariable = "SUITE_INPUT_IDLE_FD";

int PollOne(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do
        rc = poll(&p, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line)
{
    std::vector<std::wstring> args;
    std::wstring current;
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        wchar_t c = line[i];
        if ((c == L' ' || c == L'\t') && !quoted) {
            if (inArg)
                args.push_back(current);
            current.clear();
            inArg = false;
            continue;
        }
        inArg = true;
        if (c == L'\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == L'\\')
                ++n, ++i;
            if (i < line.size() && line[i] == L'"') {
                current.append(n / 2, L'\\');
                if (n % 2)
                    current += L'"';
                else
                    quoted = !quoted;
            } else {
                current.append(n, L'\\');
                --i;
            }
        } else if (c == L'"') {
            quoted = !quoted;
        } else {
            current += c;
        }
    }
    if (inArg)
        args.push_back(current);
    return args;
}

std::unique_ptr<StartedProcess> StartedProcess::Start(std::wstring_view commandLine)
{
    std::vector<std::wstring> wide = SplitCommandLine(commandLine);
    if (wide.empty())
        return nullptr;
    std::vector<std::string> args{NativePath(wide[0])};
    for (size_t i = 1; i < wide.size(); ++i)
        args.push_back(WideToNarrow(wide[i], "UTF-8"));

    int idle[2];
    if (pipe2(idle, O_CLOEXEC) != 0)
        return nullptr;
    // The child's end must survive exec: it is duplicated onto a descriptor without close-on-exec.
    const int childFd = idle[1] == 3 ? 4 : 3;
    std::string idleSetting = std::string(kIdleVariable) + "=" + std::to_string(childFd);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kIdleVariable, std::strlen(kIdleVariable)) != 0)
            env.push_back(*e);
    env.push_back(idleSetting.data());
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, idle[1], childFd);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(idle[1]);
    int exitFd = rc == 0 ? int(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (rc != 0 || exitFd < 0) {
        close(idle[0]);
        if (rc == 0)
            waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return std::unique_ptr<StartedProcess>(new StartedProcess(pid, idle[0], exitFd));
}

StartedProcess::~StartedProcess()
{
    close(idleFd_);
    close(exitFd_);
    // Reap an ended program; one still running is left to run on.
    if (!reaped_)
        waitpid(pid_, nullptr, WNOHANG);
}

StartedProcess::IdleResult StartedProcess::WaitForInputIdle(int timeoutMs)
{
    if (idle_)
        return kIdle;
    int rc = PollOne(idleFd_, timeoutMs);
    if (rc == 0)
        return kTimeout;
    char byte;
    if (rc < 0 || read(idleFd_, &byte, 1) != 1)
        return kFailed;
    idle_ = true;
    return kIdle;
}

bool StartedProcess::WaitForExit(int timeoutMs)
{
    if (reaped_)
        return true;
    if (PollOne(exitFd_, timeoutMs) <= 0)
        return false;
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
    return true;
}

bool StartedProcess::HasEnded(int timeoutMs) const { return PollOne(exitFd_, timeoutMs) > 0; }

void SignalInputIdle()
{
    const char* value = std::getenv(kIdleVariable);
    if (!value)
        return;
    int fd = std::atoi(value);
    unsetenv(kIdleVariable);
    if (fd <= 2)
        return;
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(fd, &byte, 1);  // a starter that went away waits for nothing
    close(fd);
}

}  // namespace win
