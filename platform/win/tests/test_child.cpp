// A program for the process tests: "idle" reports its user interface ready and waits to be killed,
// "quiet" only waits, "exit" ends at once with status 3, "args FILE ..." writes its arguments to FILE,
// "ini FILE NAME N" sets the keys NAME0 .. NAME<N-1> of section S in the profile FILE, "block NAME"
// creates the shared block NAME (cleared on stop signals), fills it, reports ready and waits.
#include <unistd.h>

#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>

#include "native_path.h"
#include "process.h"
#include "profile.h"
#include "shared_memory.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    if (std::strcmp(argv[1], "exit") == 0)
        return 3;
    if (std::strcmp(argv[1], "args") == 0 && argc >= 3) {
        std::ofstream out(argv[2]);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << "\n";
        return 0;
    }
    if (std::strcmp(argv[1], "ini") == 0 && argc == 5) {
        std::wstring file = win::WidePath(argv[2]), name = win::WidePath(argv[3]);
        for (int i = 0; i < std::atoi(argv[4]); ++i)
            if (!win::WritePrivateProfileString(L"S", (name + std::to_wstring(i)).c_str(), L"v", file.c_str()))
                return 2;
        return 0;
    }
    if (std::strcmp(argv[1], "block") == 0 && argc == 3) {
        auto block = win::SharedMemory::Create(argv[2], 280);
        if (!block)
            return 2;
        block->ClearOnStopSignals();
        std::memset(block->data(), 'T', block->size());
        win::SignalInputIdle();
        for (;;)
            pause();
    }
    if (std::strcmp(argv[1], "idle") == 0)
        win::SignalInputIdle();
    for (;;)
        pause();
}
