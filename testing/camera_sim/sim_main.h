#pragma once
// Start-up and end of the simulator processes (camera_sim, portal_sim): stop signals and the ready line.
#include <string>

namespace sim_main {

// Blocks SIGTERM and SIGINT in this thread and the threads it starts afterwards, for WaitForStop.
void BlockStopSignals();
// Prints "<name> ready <where>" and, when readyFile is given, writes <where> into it (under another name
// first, then renamed, so a reader never sees it half written).
void AnnounceReady(const std::string& name, const std::string& where, const std::string& readyFile);
// Returns when SIGTERM or SIGINT arrives.
void WaitForStop();

}  // namespace sim_main
