/*
 * Sends the camera's outgoing packets over a connected UDP socket or a P2P session channel, and
 * reads talk-back datagrams from a bound UDP socket. Both UDP classes share BoundSocket, which
 * opens a close-on-exec datagram socket with 1 MiB buffers and binds it. UdpSink binds to port 0
 * on the sending address and then connects to the client, so send needs no destination. P2PSink
 * opens its channel in the constructor and closes it in the destructor, so the object's lifetime
 * brackets the channel's use.
 */
#include "media_sink.h"

#include "p2p_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace camera_sim::media {
namespace {

// Throws unless ip is an IPv4 address that inet_pton accepts; the port is stored in network byte
// order.
sockaddr_in Address(const std::string& ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("bad address " + ip);
    return a;
}

int BoundSocket(const std::string& ip, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Address(ip, port);
    // 1 << 20 asks for 1 MiB each way; the results of the setsockopt calls are not checked.
    int buffer = 1 << 20;
    if (fd >= 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    // When bind fails, the descriptor is closed before throwing, so a failed constructor leaves no
    // open fd.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot bind UDP " + ip + ":" + std::to_string(port));
    }
    return fd;
}

}  // namespace

// Port 0 lets the system choose the source port; connect fixes the peer, so send can go without an
// address.
UdpSink::UdpSink(const std::string& from, const std::string& to, uint16_t port) : fd_(BoundSocket(from, 0))
{
    sockaddr_in a = Address(to, port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        throw std::runtime_error("cannot address UDP " + to);
    }
}

UdpSink::~UdpSink() { close(fd_); }

bool UdpSink::send(const Bytes& packet)
{
    for (;;) {
        ssize_t n = ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
        // A send interrupted by a signal is tried again; any other error or a short write returns
        // false.
        if (n < 0 && errno == EINTR)
            continue;
        // A port nobody listens on yet refuses; the packet is gone, as on a network.
        return n == static_cast<ssize_t>(packet.size());
    }
}

P2PSink::P2PSink(int32_t session, uint8_t channel) : session_(session), channel_(channel)
{
    P2PS_Session_Channel_ON(session_, channel_);
}

P2PSink::~P2PSink() { P2PS_Session_Channel_OFF(session_, channel_); }

bool P2PSink::send(const Bytes& packet)
{
    // Only a positive written count counts as sent.
    return P2PS_Session_Write(session_, reinterpret_cast<const char*>(packet.data()),
                              static_cast<int32_t>(packet.size()), channel_) > 0;
}

UdpReceiver::UdpReceiver(const std::string& address, uint16_t port) : fd_(BoundSocket(address, port)) {}

UdpReceiver::~UdpReceiver() { close(fd_); }

int UdpReceiver::read(uint8_t* buffer, size_t size, int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    // A poll time-out and an interrupted poll both return 0, the same as an empty wait; an
    // interrupted or would-block recv also returns 0, so callers loop on 0 and stop on -1.
    int ready = poll(&p, 1, timeoutMs);
    if (ready <= 0)
        return ready < 0 && errno != EINTR ? -1 : 0;
    ssize_t n = recv(fd_, buffer, size, 0);
    return n < 0 ? (errno == EINTR || errno == EAGAIN ? 0 : -1) : static_cast<int>(n);
}

}  // namespace camera_sim::media
