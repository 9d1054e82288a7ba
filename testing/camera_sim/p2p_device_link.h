#pragma once
// P2P side of the camera: the device registered under its UID, and a reliable channel of an accepted
// session as a link.
#include "link.h"

#include <atomic>
#include <string>

namespace camera_sim {

// The reliable channel that carries the commands of a P2P session.
constexpr uint8_t p2pCommandChannel = 10;

class RchLink : public Link {
public:
    // ownsSession: shutting the link down closes the whole session (a command channel does).
    RchLink(int32_t session, int32_t rchId, std::string transport, bool ownsSession);
    ~RchLink() override;
    int read(uint8_t* buffer, size_t size, int timeoutMs) override;
    bool write(const uint8_t* data, size_t size) override;
    void shutdown() override;
    std::string transport() const override { return transport_; }
    int32_t p2pSession() const override { return session_; }

private:
    int32_t session_;
    int32_t rchId_;
    std::string transport_;
    bool ownsSession_;
    std::atomic<bool> down_{false};
};

class P2PDevice {
public:
    // Registers under uid; throws std::runtime_error when it cannot.
    explicit P2PDevice(const std::string& uid);
    ~P2PDevice();
    // The next session's id, or -1 after timeoutMs.
    int32_t accept(int timeoutMs);
    void setBusy(int connects);
    void setMode(int mode);
    void setHold(bool hold);

private:
    int32_t listener_;
};

}  // namespace camera_sim
