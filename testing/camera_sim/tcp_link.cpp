#include "tcp_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace camera_sim {

TcpLink::TcpLink(int fd, std::string transport) : fd_(fd), transport_(std::move(transport))
{
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpLink::~TcpLink() { close(fd_); }

std::string TcpLink::peerAddress() const
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char text[INET_ADDRSTRLEN] = "";
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return {};
    return text;
}

int TcpLink::read(uint8_t* buffer, size_t size, int timeoutMs)
{
    if (down_)
        return -1;
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r == 0 || (r < 0 && errno == EINTR))
        return 0;
    if (r < 0)
        return -1;
    ssize_t n = recv(fd_, buffer, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    return n > 0 && !down_ ? static_cast<int>(n) : -1;
}

bool TcpLink::write(const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void TcpLink::shutdown()
{
    down_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

TcpListener::TcpListener(const std::string& address, uint16_t port)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0) {
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    }
}

TcpListener::~TcpListener() { close(fd_); }

std::unique_ptr<TcpLink> TcpListener::accept(int timeoutMs, const std::string& transport)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return nullptr;
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<TcpLink>(fd, transport);
}

}  // namespace camera_sim
