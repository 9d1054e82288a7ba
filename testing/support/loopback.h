#pragma once
#include <string>

namespace suite {

// A loopback address (127.x.y.z) that no other running test process gets: it is derived from the
// process id, which is unique among processes alive at the same time. Servers of one test bind here,
// so tests that use fixed ports (the camera's 55555) run in parallel without clashing.
std::string LoopbackAddress();

}  // namespace suite
