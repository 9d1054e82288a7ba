/*
 * Collects blocks handed over by a receive handle so that a test thread can wait for them, and
 * supplies a UDP socket that plays the camera. The receive handle's read task calls
 * Collector::OnBlock with the Collector as its context. OnBlock copies each block into a
 * mutex-guarded list and wakes any WaitFor, which returns once enough blocks are there or the time
 * runs out. LocalRecvParam fills a local-connection receive parameter that points at a Collector,
 * and UdpPeer sends datagrams to the address that handle uses.
 */
#pragma once
// A receive handle's callback that collects blocks, and a UDP socket standing in for the camera.
#include "avt_transport.h"
#include "child_process.h"

#include "loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace mediatest {

struct ReceivedBlock {
    uint8_t form;
    std::vector<uint8_t> bytes;
};

class Collector {
public:
    // Copies block.view.length bytes out of block.data into an owned vector, so a ReceivedBlock
    // stays readable after the callback returns; waiters are notified only after the lock is
    // released.
    static void OnBlock(avt_recv_handle*, void* context, avt_blk block)
    {
        auto* self = static_cast<Collector*>(context);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            const uint8_t* bytes = block.data.get();
            self->blocks_.push_back({block.view.form, std::vector<uint8_t>(bytes, bytes + block.view.length)});
        }
        self->cv_.notify_all();
    }
    // Waits until count blocks arrived; returns them all.
    std::vector<ReceivedBlock> WaitFor(size_t count, std::chrono::milliseconds timeout = suite::kPatience)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Also returns when the time-out passes, so the result can hold fewer than count blocks;
        // the list is copied, not drained.
        cv_.wait_for(lock, timeout, [&] { return blocks_.size() >= count; });
        return blocks_;
    }
    // The same, leaving out blocks equal to `ignore` (repeats of a probe that may still be on the way).
    std::vector<ReceivedBlock> WaitFor(size_t count, const std::vector<uint8_t>& ignore,
                                       std::chrono::milliseconds timeout = suite::kPatience)
    {
        std::vector<ReceivedBlock> others;
        // The predicate may run several times; clearing others on each pass keeps blocks from
        // being added twice, and on time-out others holds what the last pass found.
        auto collect = [&] {
            others.clear();
            for (const auto& b : blocks_)
                if (b.bytes != ignore)
                    others.push_back(b);
            return others.size() >= count;
        };
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, timeout, collect);
        return others;
    }
    std::vector<ReceivedBlock> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Leaves the list empty, so the next WaitFor counts only blocks that arrive afterwards.
        return std::exchange(blocks_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<ReceivedBlock> blocks_;
};

// A UDP socket bound to an address of this test process.
class UdpPeer {
public:
    explicit UdpPeer(const std::string& address, uint16_t port = 0)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Address(address, port);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~UdpPeer() { close(fd_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    static sockaddr_in Address(const std::string& address, uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        return a;
    }
    void SendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& data)
    {
        sockaddr_in a = Address(address, port);
        sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // One datagram, or empty after the time-out.
    std::vector<uint8_t> Receive(int timeoutMs = 5000)
    {
        // Splits milliseconds into seconds and microseconds, e.g. 1500 gives {1, 500000}; the
        // time-out is set again on every call.
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::vector<uint8_t> buf(2048);
        ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
        // recv returns -1 once the time-out passes, which becomes an empty vector; a datagram
        // longer than 2048 bytes is cut to that size.
        buf.resize(n > 0 ? size_t(n) : 0);
        return buf;
    }

private:
    int fd_ = -1;
};

inline avt_recv_param LocalRecvParam(const std::string& cameraAddress, uint16_t port, Collector* collector,
                                     uint8_t channels = 1)
{
    avt_recv_param p{};
    p.conn_type = AVT_CONN_LOCAL;
    p.channel_num = channels;
    std::snprintf(p.local.ip_addr, sizeof p.local.ip_addr, "%s", cameraAddress.c_str());
    p.local.port_no = port;
    p.context = collector;
    p.pkt_cb = Collector::OnBlock;
    return p;
}

}  // namespace mediatest
