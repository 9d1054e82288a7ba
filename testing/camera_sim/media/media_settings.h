#pragma once
// How the camera streams, as the control socket sets it: destination, header form, audio format, the
// network faults of each stream and the one-shot events waiting for the next object.
#include "fault_line.h"

#include <array>
#include <deque>
#include <string>

namespace camera_sim::media {

enum Stream { videoStream = 0, audioStream = 1 };

struct StreamSettings {
    StreamFaults faults;
    uint32_t blocksPerPacket = 1;
    uint32_t limit = 0;      // objects per live start; 0: no end
    uint32_t stallMs = 0;    // one-shot: the next packets are held that long
    uint32_t holdFirst = 0;  // objects holdFirst to holdFirst + holdCount - 1 of each start
    uint32_t holdCount = 0;  // leave holdMs late, behind the objects that follow them
    uint32_t holdMs = 0;
    std::deque<std::string> malformed;  // one-shot: put in before the next object
};

struct MediaSettings {
    std::string address;               // UDP destination; empty: the client's address
    int header = -1;                   // -1 by device type and version, 0 old, 1 new form
    bool extension = false;            // new form with the 12-byte extension
    int audioFormat = 0;               // 0 as the request and the camera allow, 1 u-law, 2 AMR
    uint32_t originTimestamp = 10000;  // timestamp and sequence of the first objects of a start
    uint16_t originSequence = 0;
    uint32_t startDelayMs = 200;
    double driftPpm = 0;  // the camera's clock runs that much fast (negative: slow)
    uint32_t seed = 1;
    std::array<StreamSettings, 2> streams;
};

}  // namespace camera_sim::media
