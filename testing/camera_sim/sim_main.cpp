#include "sim_main.h"

#include <csignal>
#include <cstdio>
#include <fstream>

namespace sim_main {
namespace {

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void BlockStopSignals()
{
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void AnnounceReady(const std::string& name, const std::string& where, const std::string& readyFile)
{
    // On the standard error with the other reports: the standard output of whoever started the simulator
    // (a benchmark printing JSON) stays its own.
    std::fprintf(stderr, "%s ready %s\n", name.c_str(), where.c_str());
    if (readyFile.empty())
        return;
    std::string temp = readyFile + ".tmp";
    std::ofstream(temp) << where << "\n";
    std::rename(temp.c_str(), readyFile.c_str());
}

void WaitForStop()
{
    sigset_t set = StopSignals();
    int signal = 0;
    sigwait(&set, &signal);
}

}  // namespace sim_main
