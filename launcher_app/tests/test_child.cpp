// A program the launcher starts in tests, reading the hand-off block as the recognition program does:
//   test_child MODE OUT
// copies the block (280 bytes, or nothing when there is none) to OUT and its process id to OUT.pid, then
//   ready: reports its user interface ready; SIGUSR1 clears the running byte, SIGUSR2 ends it;
//   crash: reports ready; SIGUSR1 makes it crash without clearing the byte;
//   never: never reports ready; SIGUSR2 ends it.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "handoff_block.h"
#include "process.h"
#include "shared_memory.h"

namespace {

int WaitForSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    int signal = 0;
    sigwait(&set, &signal);
    return signal;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1], out = argv[2];
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigprocmask(SIG_BLOCK, &set, nullptr);

    auto block = win::SharedMemory::Open(handoff::BlockName(), handoff::kSize);
    {
        std::ofstream copy(out + ".tmp", std::ios::binary);
        if (block)
            copy.write(reinterpret_cast<const char*>(block->data()), std::streamsize(block->size()));
        std::ofstream(out + ".pid") << getpid();
    }
    std::rename((out + ".tmp").c_str(), out.c_str());
    if (mode != "never")
        win::SignalInputIdle();
    for (;;) {
        int signal = WaitForSignal();
        if (signal == SIGUSR2)
            return 0;
        if (mode == "crash")
            kill(getpid(), SIGKILL);
        if (block)
            block->data()[handoff::kRunning] = 0;
    }
}
