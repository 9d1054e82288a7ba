#pragma once
// One byte-stream connection of the camera: a TCP socket or a P2P reliable channel.
#include <cstddef>
#include <cstdint>
#include <string>

namespace camera_sim {

class Link {
public:
    virtual ~Link() = default;
    // Bytes read (more than 0), 0 when nothing came within timeoutMs, -1 once the link is gone.
    virtual int read(uint8_t* buffer, size_t size, int timeoutMs) = 0;
    // All bytes or false.
    virtual bool write(const uint8_t* data, size_t size) = 0;
    // Ends the connection; a pending or later read returns -1.
    virtual void shutdown() = 0;
    // "tcp", "p2p", "tcp-data" or "p2p-data".
    virtual std::string transport() const = 0;
    // The P2P session carrying the link, -1 for TCP.
    virtual int32_t p2pSession() const { return -1; }
    // The peer's IPv4 address for TCP, empty otherwise.
    virtual std::string peerAddress() const { return {}; }
};

}  // namespace camera_sim
