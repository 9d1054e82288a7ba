// The program folder of a fuzz target: the program's database and settings files lie in a folder of the
// run's own, removed at exit. The program works in it only while an input runs (an Enter lives), so that
// libFuzzer writes a failing input where it was started.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_program_folder {

// Both live until after the removal at exit: they are never destroyed.
inline std::string& Started()
{
    static std::string* path = new std::string;
    return *path;
}

inline const std::string& Path()
{
    static const std::string* path = [] {
        Started() = std::filesystem::current_path().string();
        // In memory where the system offers it: the program syncs every file it replaces, and on a disk
        // that costs more system time than all the rest of an input.
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        pattern += "/seelar_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::atexit([] { std::filesystem::remove_all(Path()); });
        return new std::string(pattern);
    }();
    return *path;
}

inline void Leave()
{
    if (!Started().empty() && chdir(Started().c_str()) != 0)
        std::abort();
}

struct Enter {
    Enter()
    {
        if (chdir(Path().c_str()) != 0)
            std::abort();
    }
    ~Enter() { Leave(); }
};

// Aborts like a crash when the program's state is not sound, from where the run was started.
inline void Check(bool sound)
{
    if (!sound) {
        Leave();
        std::abort();
    }
}

}  // namespace fuzz_program_folder
