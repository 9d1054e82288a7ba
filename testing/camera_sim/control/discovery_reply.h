#pragma once
// A reply of the simulated camera to local discovery, shared by camera_sim and its control client.
#include "control_text.h"

#include <cstdint>
#include <string>

namespace camera_sim {

// One reply; the fields a test may bend to make it one the client must refuse.
struct DiscoveryReply {
    uint32_t size = 356;  // 100 or 356 for a well-formed reply; any other size is cut or padded
    uint32_t commandId = 2;
    uint8_t protocol = 2;
    uint8_t commType = 1;
    bool sumOk = true;
    std::string identifier;  // up to 16 bytes
    std::string address;     // empty: the camera's own address
    Bytes name;              // 356-byte replies: up to 63 bytes, UTF-8
    uint8_t version[4] = {4, 4, 4, 7};
};

}  // namespace camera_sim
