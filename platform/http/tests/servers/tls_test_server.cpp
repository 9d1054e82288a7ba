#include "tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <strings.h>

namespace httptest {

std::string HttpResponse(int status, const std::vector<std::string>& headers, const std::string& body)
{
    std::string r = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    for (const std::string& h : headers)
        r += h + "\r\n";
    return r + "\r\n" + body;
}

int ListenOnLoopback(const std::string& address, uint16_t* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    socklen_t len = sizeof(a);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot listen on " + address);
    *port = ntohs(a.sin_port);
    return fd;
}

TlsTestServer::TlsTestServer(const std::string& address, const Options& options) : options_(options)
{
    signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test
    if (options_.tls) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, options_.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot load the server certificate");
        SSL_CTX_set_min_proto_version(ctx_, options_.minVersion);
        SSL_CTX_set_max_proto_version(ctx_, options_.maxVersion);
    }
    listenFd_ = ListenOnLoopback(address, &port_);
    thread_ = std::thread([this] { Run(); });
}

TlsTestServer::~TlsTestServer()
{
    stop_ = true;
    thread_.join();
    close(listenFd_);
    if (ctx_)
        SSL_CTX_free(ctx_);
}

void TlsTestServer::AddResponse(std::vector<std::string> chunks)
{
    std::lock_guard<std::mutex> lock(mutex_);
    responses_.push_back(std::move(chunks));
}

std::vector<std::string> TlsTestServer::Requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ServeConnections(int listenFd, const std::atomic<bool>& stop, const std::function<void(int)>& serve)
{
    while (!stop) {
        pollfd p{listenFd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        serve(fd);
        close(fd);
    }
}

void TlsTestServer::Run()
{
    ServeConnections(listenFd_, stop_, [this](int fd) { Serve(fd); });
}

void TlsTestServer::Serve(int fd)
{
    SSL* ssl = nullptr;
    if (ctx_) {
        ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            ++handshakeFailures_;
            SSL_free(ssl);
            return;
        }
    }
    auto readSome = [&](char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : int(recv(fd, buf, size_t(n), 0)); };
    auto writeAll = [&](const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            int n = ssl ? SSL_write(ssl, s.data() + done, int(s.size() - done))
                        : int(send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL));
            if (n <= 0)
                return;
            done += size_t(n);
        }
    };
    std::string request;
    char buf[4096];
    size_t headerEnd = std::string::npos;
    while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos) {
        int n = readSome(buf, sizeof(buf));
        if (n <= 0)
            break;
        request.append(buf, size_t(n));
    }
    if (headerEnd == std::string::npos) {  // no request came (the client gave up after the handshake)
        if (ssl)
            SSL_free(ssl);
        return;
    }
    size_t length = 0;
    for (size_t at = 0; (at = request.find("\r\n", at)) != std::string::npos && at < headerEnd; at += 2)
        if (strncasecmp(request.c_str() + at + 2, "content-length:", 15) == 0)
            length = std::stoul(request.substr(at + 17));
    while (request.size() < headerEnd + 4 + length) {
        int n = readSome(buf, sizeof(buf));
        if (n <= 0)
            break;
        request.append(buf, size_t(n));
    }
    std::vector<std::string> response;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        if (!responses_.empty())
            response = responses_[std::min(nextResponse_++, responses_.size() - 1)];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.replyDelayMs));
    for (size_t i = 0; i < response.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.chunkPauseMs));
        writeAll(response[i]);
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

}  // namespace httptest
