#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tls_test_server.h"

namespace httptest {

ConnectProxy::ConnectProxy(const std::string& address)
{
    listenFd_ = ListenOnLoopback(address, &port_);
    thread_ = std::thread([this] { Run(); });
}

ConnectProxy::~ConnectProxy()
{
    stop_ = true;
    thread_.join();
    close(listenFd_);
}

std::vector<std::string> ConnectProxy::RequestLines()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

void ConnectProxy::Run()
{
    ServeConnections(listenFd_, stop_, [this](int fd) { Serve(fd); });
}

void ConnectProxy::Serve(int client)
{
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return;
        ssize_t n = recv(client, buf, sizeof(buf), 0);
        if (n <= 0)
            return;
        head.append(buf, size_t(n));
    }
    std::string line = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    // "CONNECT 127.1.2.3:4567 HTTP/1.1"
    size_t space = line.find(' '), colon = line.rfind(':'), end = line.rfind(' ');
    int upstream = -1;
    if (line.rfind("CONNECT ", 0) == 0 && colon != std::string::npos && colon > space && end > colon) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(std::stoi(line.substr(colon + 1, end - colon - 1))));
        if (inet_pton(AF_INET, line.substr(space + 1, colon - space - 1).c_str(), &a.sin_addr) == 1) {
            upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
                close(upstream);
                upstream = -1;
            }
        }
    }
    const std::string answer = upstream >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                             : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (upstream < 0)
        return;
    // Bytes after the request head belong to the tunnel.
    std::string early = head.substr(head.find("\r\n\r\n") + 4);
    if (!early.empty())
        send(upstream, early.data(), early.size(), MSG_NOSIGNAL);
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!stop_) {
        if (poll(fds, 2, 20) < 0)
            break;
        bool closed = false;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = recv(fds[i].fd, buf, sizeof(buf), 0);
            if (n <= 0 || send(fds[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n)
                closed = true;
        }
        if (closed)
            break;
    }
    close(upstream);
}

}  // namespace httptest
