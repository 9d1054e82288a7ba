#pragma once
// The camera's default answer to each request: the reply of the right shape, the frames that follow it
// (vision reply, format progress, vision file parts) and the upload a firmware request opens.
#include "camera_state.h"
#include "vision_unit.h"

#include <chrono>
#include <optional>
#include <vector>

namespace camera_sim {

constexpr uint32_t notSupportedReply = 0x200FF;
constexpr uint16_t p2pUploadChannel = 11;

struct Outgoing {
    uint32_t commandId;
    Bytes data;
    std::chrono::milliseconds delay{0};  // on top of the reply's own
};

struct UploadStart {
    uint32_t handle = 0;
    Bytes header;  // the 128-byte image header
    uint32_t bodySize = 0;
    uint32_t parts = 0;
};

struct Answer {
    bool reply = true;  // false for frames that are not requests
    uint32_t replyId = 0;
    Bytes data;
    std::vector<Outgoing> followUps;  // sent only when the reply goes out with result 1
    std::optional<UploadStart> upload;
};

struct SessionKind {
    bool p2p = false;
    uint16_t uploadPort = 0;  // TCP port for upload data on a local session
};

Answer Respond(const Frame& request, CameraState& state, vision::Engine& vision, const SessionKind& kind);

}  // namespace camera_sim
