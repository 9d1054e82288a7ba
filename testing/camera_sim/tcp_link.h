#pragma once
// TCP side of the camera: the listening socket and one accepted connection.
#include "link.h"

#include <atomic>
#include <memory>
#include <string>

namespace camera_sim {

class TcpLink : public Link {
public:
    TcpLink(int fd, std::string transport);
    ~TcpLink() override;
    int read(uint8_t* buffer, size_t size, int timeoutMs) override;
    bool write(const uint8_t* data, size_t size) override;
    void shutdown() override;
    std::string transport() const override { return transport_; }
    std::string peerAddress() const override;

private:
    int fd_;
    std::string transport_;
    std::atomic<bool> down_{false};
};

class TcpListener {
public:
    // Throws std::runtime_error when the address cannot be bound.
    TcpListener(const std::string& address, uint16_t port);
    ~TcpListener();
    // The next connection, or nullptr after timeoutMs.
    std::unique_ptr<TcpLink> accept(int timeoutMs, const std::string& transport);

private:
    int fd_;
};

}  // namespace camera_sim
