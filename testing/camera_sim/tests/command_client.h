#pragma once
// The peer side of a camera command connection for camera_sim's own tests, built on camera_sim's frame
// reader and writer: connect, send requests, read frames or raw reads.
#include "frame.h"

#include <chrono>
#include <optional>
#include <string>

namespace camera_sim {

class CommandClient {
public:
    // TCP to the camera's address.
    CommandClient(const std::string& address, uint16_t port);
    // A reliable channel of a P2P session this process already connected.
    CommandClient(int32_t p2pSession, uint8_t channel);
    ~CommandClient();
    void send(const Bytes& bytes);
    void request(uint32_t commandId, const Bytes& data) { send(EncodeFrame(commandId, data)); }
    // One read as it comes (empty on time-out); throws when the camera closed the connection.
    Bytes readOnce(std::chrono::milliseconds timeout);
    // The next frame, or nothing within the time-out.
    std::optional<Frame> readFrame(std::chrono::milliseconds timeout);
    // The next frame with this id; others are skipped.
    std::optional<Frame> readFrame(uint32_t commandId, std::chrono::milliseconds timeout);
    // True once the camera has closed the connection.
    bool closedWithin(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    int32_t rch_ = -1;
    FrameReader reader_;
};

}  // namespace camera_sim
