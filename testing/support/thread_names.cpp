#include "thread_names.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace suite {

namespace {

// The kernel's "exiting" task flag. A joined thread can still be listed for a moment: the join returns
// when the thread has let go of its memory, before the kernel takes it out of the process's task list, and
// on a busy machine that moment is long enough for a count to see it.
constexpr unsigned long kTaskExiting = 0x4;

bool Exiting(const std::filesystem::path& task)
{
    std::ifstream stat(task / "stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;  // gone meanwhile
    // After the name in parentheses (which may hold anything): state, ppid, pgrp, session, tty, tpgid, flags.
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    std::string skipped;
    for (int i = 0; i < 6; ++i)
        fields >> skipped;
    unsigned long flags = 0;
    fields >> flags;
    return (flags & kTaskExiting) != 0;
}

}  // namespace

size_t ThreadsNamed(const std::string& prefix)
{
    size_t n = 0;
    std::error_code error;
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");  // gone when the thread ended meanwhile
        std::string name;
        if (std::getline(comm, name) && name.starts_with(prefix) && !Exiting(task.path()))
            ++n;
    }
    return n;
}

}  // namespace suite
