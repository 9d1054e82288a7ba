#pragma once
// The fate of every picture a live view was sent, from the decoder's counts: for tests that run the
// whole receive path, where a loaded machine may make pictures late or lose them, but never without a
// counted reason.
#include "tarn_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace live_test {

// Whether the pipeline has drained once the picture stamped `lastStamp` was sent last: the decoder took
// its object and every picture taken before it has met its end.
bool pictures_drained(const tarn_live_counts& counts, uint32_t lastStamp);

// Checks, with test expectations, that each of the `sent` pictures is accounted for: shown (`shown` of
// them reached the data callback), too late for the sound, or lost with a cause. The FEC repairs what
// the camera drops, so a picture is lost only where blocks came too late for the packet manager, fell
// before the time base (the sound's, once the video takes it over), or the link dropped datagrams (`socketDrops`: a UDP socket's full receive buffer or a port not yet open, or the
// P2P session's datagrams for a channel not yet on or a full queue); pictures skipped up to the next IDR
// picture or not decoded follow such a loss.
void expect_pictures_accounted(const tarn_live_counts& counts, size_t sent, size_t shown, uint64_t socketDrops);

// The counts in one line, for failure messages.
std::string describe(const tarn_live_counts& counts);

// Datagrams the system dropped at the UDP socket bound to address:port because its receive buffer was
// full (the drops column of /proc/net/udp); 0 when no such socket is open.
uint64_t udp_socket_drops(const std::string& address, uint16_t port);

}  // namespace live_test
