#pragma once
// The camera's answer to local discovery: a UDP socket on the camera's address and port that answers
// every discovery request with the configured replies (normally one), sent to the port the request names.
#include "discovery_reply.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace camera_sim {

Bytes EncodeDiscoveryReply(const DiscoveryReply& r, const std::string& ownAddress, uint16_t port);

class DiscoveryResponder {
public:
    // Throws std::runtime_error when the address cannot be bound.
    DiscoveryResponder(const std::string& address, uint16_t port);
    ~DiscoveryResponder();

    void clear();
    void add(const DiscoveryReply& reply);
    // The requests received so far, as they came.
    std::vector<Bytes> requests();

private:
    void run();

    std::string address_;
    uint16_t port_;
    int fd_;
    std::atomic<bool> stopping_{false};
    std::mutex m_;
    std::vector<DiscoveryReply> replies_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

}  // namespace camera_sim
