/*
 * Answers camera discovery datagrams from a background thread on a bound UDP socket. The
 * constructor binds, puts one standard reply in the list and starts run(), which polls in 100 ms
 * slices so that the destructor's stopping_ flag is seen promptly. Every datagram received is
 * logged under m_, but only well-formed requests get an answer: each configured reply, encoded by
 * EncodeDiscoveryReply. clear() and add() take effect from the next request, because run() copies
 * the list under the lock.
 */
#include "discovery_responder.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace camera_sim {

namespace {

uint8_t sum8(const Bytes& b, size_t n)
{
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s = static_cast<uint8_t>(s + b[i]);
    return s;
}

void putText(Bytes& b, size_t offset, size_t field, const std::string& text)
{
    for (size_t i = 0; i < field && i < text.size() && offset + i < b.size(); ++i)
        b[offset + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace

Bytes EncodeDiscoveryReply(const DiscoveryReply& r, const std::string& ownAddress, uint16_t port)
{
    // The buffer is at least 356 bytes, so every fixed offset below, up to 99 + 63, lands inside
    // it even for a short reply. It is then cut to r.size.
    Bytes b(std::max<size_t>(r.size, 356), 0);
    b[0] = 0xFF;
    // The two-byte length leaves out the start byte, itself and the trailing sum. For 356 bytes it
    // holds 352.
    b[1] = static_cast<uint8_t>((r.size - 4) >> 8);
    b[2] = static_cast<uint8_t>(r.size - 4);
    for (int i = 0; i < 4; ++i)
        b[3 + i] = static_cast<uint8_t>(r.commandId >> (24 - 8 * i));
    putText(b, 9, 16, r.identifier);
    putText(b, 27, 16, r.address.empty() ? ownAddress : r.address);
    b[43] = static_cast<uint8_t>(port >> 8);
    b[44] = static_cast<uint8_t>(port);
    std::memcpy(&b[45], r.version, 4);
    b[49] = r.commType;
    for (int i = 0; i < 40; ++i)
        b[54 + i] = static_cast<uint8_t>(0xA0 + i);
    b[98] = r.protocol;
    if (r.size == 356)
        for (size_t i = 0; i < 63 && i < r.name.size(); ++i)
            b[99 + i] = r.name[i];
    b.resize(r.size);
    if (!b.empty())
        b.back() = static_cast<uint8_t>(sum8(b, b.size() - 1) + (r.sumOk ? 0 : 1));
    return b;
}

DiscoveryResponder::DiscoveryResponder(const std::string& address, uint16_t port)
    : address_(address), port_(port), fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // A failed socket, an address that is not dotted IPv4 or a failed bind all end here. The
    // socket is closed before throwing, because the destructor will not run.
    if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot bind discovery socket on " + address);
    }
    DiscoveryReply standard;
    standard.identifier = "SIMCAM0001";
    standard.name = Bytes{'c', 'a', 'm', 'e', 'r', 'a', '_', 's', 'i', 'm'};
    replies_.push_back(standard);
    thread_ = std::thread([this] { run(); });
}

DiscoveryResponder::~DiscoveryResponder()
{
    // run() sees the flag within one 100 ms poll, so the join waits about that long plus any reply
    // in progress.
    stopping_ = true;
    thread_.join();
    ::close(fd_);
}

void DiscoveryResponder::clear()
{
    std::lock_guard lock(m_);
    replies_.clear();
}

void DiscoveryResponder::add(const DiscoveryReply& reply)
{
    std::lock_guard lock(m_);
    replies_.push_back(reply);
}

std::vector<Bytes> DiscoveryResponder::requests()
{
    std::lock_guard lock(m_);
    return requests_;
}

void DiscoveryResponder::run()
{
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1)
            continue;
        uint8_t buf[512];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            continue;
        Bytes request(buf, buf + n);
        std::vector<DiscoveryReply> replies;
        {
            std::lock_guard lock(m_);
            requests_.push_back(request);
            replies = replies_;
        }
        // Only a well-formed request (0xFF, command id 1, right sum) is answered, at the port it names.
        if (n != 20 || buf[0] != 0xFF || buf[6] != 1 || sum8(request, 19) != buf[19])
            continue;
        // Replies go to the port in request bytes 9 and 10, big-endian, not to the port the
        // request came from.
        from.sin_port = htons(static_cast<uint16_t>(buf[9] << 8 | buf[10]));
        // A real camera takes a moment to answer; the pause also lets the client's short-lived sending
        // socket, bound to the same port, close before the reply arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& r : replies) {
            Bytes reply = EncodeDiscoveryReply(r, address_, port_);
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    }
}

}  // namespace camera_sim
