#include "thread_names.h"

#include <filesystem>
#include <fstream>

namespace suite {

size_t ThreadsNamed(const std::string& prefix)
{
    size_t n = 0;
    std::error_code error;
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");  // gone when the thread ended meanwhile
        std::string name;
        if (std::getline(comm, name) && name.starts_with(prefix))
            ++n;
    }
    return n;
}

}  // namespace suite
