#pragma once
// The portal simulator: HTTPS on a loopback address with a certificate from a test CA made when it
// starts. Routes map paths to handlers; every request is recorded (form and headers included) before it
// is answered. The camera-id check is routed from the start.
#include "camera_id_check.h"
#include "http_message.h"
#include "test_pki.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace suite {
class TempDir;
}

namespace portal_sim {

using Handler = std::function<Response(const Request&)>;

struct ServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 0;                  // 0: a free port
    bool wrongHostCertificate = false;  // serve the certificate made for wrongHostName
    std::string pkiDir;                 // empty: a temporary folder of the server's own
    std::string requestLogDir;          // not empty: each request's bytes go to "<n>-<page>" there
};

class Server {
public:
    // Listening when constructed; throws std::runtime_error when it cannot. Ignores SIGPIPE in the
    // process, since a client may go away while it is answered.
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& address() const { return options_.address; }
    uint16_t port() const { return port_; }
    // "address:port": the host part of the server's addresses.
    std::string host() const;
    std::string url(const std::string& path) const { return "https://" + host() + path; }
    const TestPki& pki() const { return pki_; }
    const std::string& caFile() const { return pki_.caFile; }

    CameraIdCheck& cameraIds() { return cameraIds_; }
    void route(const std::string& path, Handler handler);

    std::vector<Request> requests();
    std::vector<Request> requests(const std::string& path);
    void clearRequests();
    bool waitRequests(size_t count, std::chrono::milliseconds timeout);
    // Closes the connections held by hanging answers.
    void releaseHung();

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void acceptLoop();
    void serve(Connection& connection);
    void reapConnections(bool all);

    ServerOptions options_;
    std::unique_ptr<suite::TempDir> ownDir_;
    TestPki pki_;
    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    CameraIdCheck cameraIds_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Handler> routes_;
    std::vector<Request> requests_;
    uint64_t hangGeneration_ = 0;
    bool stopping_ = false;

    std::list<std::unique_ptr<Connection>> connections_;
    std::thread acceptor_;
};

}  // namespace portal_sim
