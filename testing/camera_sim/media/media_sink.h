#pragma once
// Where a stream's packets go: UDP from the camera's address to the client's port, or a datagram
// channel of the client's P2P session.
#include "frame.h"

#include <cstdint>
#include <string>

namespace camera_sim::media {

class PacketSink {
public:
    virtual ~PacketSink() = default;
    virtual bool send(const Bytes& packet) = 0;
};

class UdpSink : public PacketSink {
public:
    // Throws std::runtime_error when the socket cannot be made.
    UdpSink(const std::string& from, const std::string& to, uint16_t port);
    ~UdpSink() override;
    bool send(const Bytes& packet) override;

private:
    int fd_ = -1;
};

class P2PSink : public PacketSink {
public:
    P2PSink(int32_t session, uint8_t channel);
    ~P2PSink() override;
    bool send(const Bytes& packet) override;

private:
    int32_t session_;
    uint8_t channel_;
};

// A UDP socket bound to address:port that reads datagrams (the talk-back port).
class UdpReceiver {
public:
    UdpReceiver(const std::string& address, uint16_t port);
    ~UdpReceiver();
    // Bytes of one datagram, 0 when none came within timeoutMs, -1 on failure.
    int read(uint8_t* buffer, size_t size, int timeoutMs);

private:
    int fd_ = -1;
};

}  // namespace camera_sim::media
