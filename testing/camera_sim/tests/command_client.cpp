#include "command_client.h"

#include "p2p_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace camera_sim {

struct ConnectionClosed : std::runtime_error {
    ConnectionClosed() : std::runtime_error("camera closed the connection") {}
};

CommandClient::CommandClient(const std::string& address, uint16_t port)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        throw std::runtime_error("cannot connect to " + address);
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

CommandClient::CommandClient(int32_t p2pSession, uint8_t channel) : rch_(RCH_Create(p2pSession, 10000, channel))
{
    if (rch_ < 0)
        throw std::runtime_error("cannot create channel " + std::to_string(channel));
}

CommandClient::~CommandClient()
{
    if (fd_ >= 0)
        close(fd_);
    if (rch_ >= 0)
        RCH_Destroy(rch_);
}

void CommandClient::send(const Bytes& bytes)
{
    bool sent = fd_ >= 0 ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())
                         : RCH_Write(rch_, reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<uint32_t>(bytes.size())) >= 0;
    if (!sent)
        throw std::runtime_error("send failed");
}

Bytes CommandClient::readOnce(std::chrono::milliseconds timeout)
{
    if (rch_ >= 0) {
        char buf[8192];
        int32_t n = RCH_Read(rch_, buf, sizeof buf, static_cast<uint32_t>(timeout.count()));
        if (n == RCH_ER_TIMEOUT)
            return {};
        if (n <= 0)
            throw ConnectionClosed();
        return Bytes(buf, buf + n);
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return {};
    uint8_t buf[8192];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0)
        throw ConnectionClosed();
    return Bytes(buf, buf + n);
}

std::optional<Frame> CommandClient::readFrame(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Frame f;
    while (!reader_.next(f)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        Bytes got = readOnce(left);
        reader_.feed(got.data(), got.size());
    }
    return f;
}

std::optional<Frame> CommandClient::readFrame(uint32_t commandId, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto f = readFrame(left.count() > 0 ? left : std::chrono::milliseconds(0));
        if (!f || f->commandId == commandId)
            return f;
    }
}

bool CommandClient::closedWithin(std::chrono::milliseconds timeout)
{
    try {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
            readOnce(std::chrono::milliseconds(50));
    } catch (const ConnectionClosed&) {
        return true;
    }
    return false;
}

}  // namespace camera_sim
