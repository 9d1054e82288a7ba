/*
 * Runs an HTTPS test server with one thread per connection. An acceptor thread polls the listening
 * socket, and each accepted connection gets its own thread, which does the TLS handshake, reads
 * one request, records it, runs the route's handler and writes the reply. mutex_ guards routes,
 * recorded requests, the hang generation and the stopping flag. changed_ wakes both waitRequests()
 * callers and connections held by a hanging reply. The acceptor joins finished connections before
 * starting each new one, and the destructor joins the rest after the acceptor stops.
 */
#include "portal_server.h"

#include "temp_dir.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace portal_sim {
namespace {

// A client that stops sending in the middle of a request is dropped after this long.
constexpr timeval clientTimeout{10, 0};

// The file name is a four-digit sequence number plus the last path segment, e.g. request 7 to
// /qlx/api/login.php goes to 0007-login.php. For a path without a slash, rfind's npos plus one
// wraps to 0, so the whole path is used.
void LogRequest(const std::string& dir, size_t number, const Request& request)
{
    std::string page = request.path.substr(request.path.rfind('/') + 1);
    char name[32];
    std::snprintf(name, sizeof name, "%04zu-", number);
    std::ofstream(dir + "/" + name + page, std::ios::binary) << request.raw;
}

}  // namespace

// The order matters: the PKI files must exist before the TLS context loads them, and the socket
// must be bound before the acceptor thread starts using it.
Server::Server(ServerOptions options) : options_(std::move(options))
{
    std::signal(SIGPIPE, SIG_IGN);
    std::string dir = options_.pkiDir;
    // Without a pkiDir, the server owns a temporary folder, held in ownDir_ for the server's
    // lifetime.
    if (dir.empty()) {
        ownDir_ = std::make_unique<suite::TempDir>();
        dir = ownDir_->path();
    }
    pki_ = MakeTestPki(dir, {options_.address, "localhost"});

    ctx_ = SSL_CTX_new(TLS_server_method());
    const std::string& cert = options_.wrongHostCertificate ? pki_.wrongHostCertFile : pki_.certFile;
    const std::string& key = options_.wrongHostCertificate ? pki_.wrongHostKeyFile : pki_.keyFile;
    if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx_);
        throw std::runtime_error("portal_sim: cannot load the server certificate");
    }

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // SO_REUSEADDR lets a fixed port be bound again while earlier connections on it linger in
    // TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    socklen_t len = sizeof addr;
    if (inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listenFd_);
        SSL_CTX_free(ctx_);
        throw std::runtime_error("portal_sim: cannot listen on " + options_.address);
    }
    port_ = ntohs(addr.sin_port);
    // Routed before the acceptor starts, so no request can arrive while the camera-id check is
    // still missing.
    route(cameraIdCheckPath, [this](const Request& r) { return cameraIds_.handle(r); });
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Setting the flag makes the acceptor leave its loop and wakes hung connections. Joining the
// acceptor before reaping ensures no connection is added while the rest are shut down and joined.
Server::~Server()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    acceptor_.join();
    // Shutting down each socket makes a connection blocked in a read return, so its thread can be
    // joined.
    reapConnections(true);
    close(listenFd_);
    SSL_CTX_free(ctx_);
}

std::string Server::host() const { return options_.address + ":" + std::to_string(port_); }

void Server::route(const std::string& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

std::vector<Request> Server::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<Request> Server::requests(const std::string& path)
{
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : requests_)
        if (r.path == path)
            out.push_back(r);
    return out;
}

void Server::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Returns false if fewer than count requests are recorded when the timeout runs out; serve()
// notifies after recording each request.
bool Server::waitRequests(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Bumping the generation wakes every connection hung so far. A connection that starts hanging
// later reads the new value and keeps waiting.
void Server::releaseHung()
{
    {
        std::lock_guard lock(mutex_);
        ++hangGeneration_;
    }
    changed_.notify_all();
}

void Server::acceptLoop()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms poll bounds how long the destructor waits for this loop to notice stopping_.
        if (poll(&p, 1, 100) <= 0)
            continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Reads then fail after clientTimeout, so a stalled client cannot hold its thread forever.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &clientTimeout, sizeof clientTimeout);
        reapConnections(false);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // The reference stays valid after the unique_ptr moves into the list, because the
        // Connection object itself never moves.
        Connection& ref = *c;
        c->thread = std::thread([this, &ref] { serve(ref); });
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(c));
    }
}

// Ended connections are moved out under the lock but joined and closed outside it, since a
// connection thread may still need mutex_ to finish.
void Server::reapConnections(bool all)
{
    std::list<std::unique_ptr<Connection>> ended;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            // done is set as the thread's last step, so joining such a connection returns
            // promptly.
            if (all || (*it)->done) {
                if (all)
                    shutdown((*it)->fd, SHUT_RDWR);
                ended.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : ended) {
        c->thread.join();
        close(c->fd);
    }
}

// A failed handshake skips straight to cleanup, so nothing is recorded. A request that cannot be
// parsed gets 400, and one with no route gets 404.
void Server::serve(Connection& connection)
{
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, connection.fd);
    if (SSL_accept(ssl) == 1) {
        auto request =
            ReadRequest([ssl](char* buf, size_t size) { return SSL_read(ssl, buf, static_cast<int>(size)); });
        Response response;
        if (request) {
            // The handler is copied under the lock and called outside it, so a handler can take
            // its own locks, and a slow one does not block other connections.
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
                if (!options_.requestLogDir.empty())
                    LogRequest(options_.requestLogDir, requests_.size(), *request);
                auto route = routes_.find(request->path);
                if (route != routes_.end())
                    handler = route->second;
            }
            changed_.notify_all();
            if (handler) {
                response = handler(*request);
            } else {
                response.status = 404;
            }
        } else {
            response.status = 400;
        }
        if (response.hang) {
            std::unique_lock lock(mutex_);
            uint64_t generation = hangGeneration_;
            // No reply is sent and the socket stays open until releaseHung() changes the
            // generation or the server stops.
            changed_.wait(lock, [&] { return stopping_ || hangGeneration_ != generation; });
        } else {
            // A failed write, e.g. to a client that has gone away, ends the reply early.
            for (const std::string& piece : SerializeResponsePieces(response))
                if (SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) <= 0)
                    break;
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
    // Leaves no OpenSSL errors queued on this thread.
    ERR_clear_error();
    shutdown(connection.fd, SHUT_RDWR);
    // Set last; the descriptor itself is closed by reapConnections after the join.
    connection.done = true;
}

}  // namespace portal_sim
