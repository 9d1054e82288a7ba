#pragma once
// The control socket: one text line per command, one answer per command ("ok ..." or "err ..."; list
// answers "ok <n>" followed by n lines). The commands are listed in README.md.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace camera_sim {

class Camera;

class ControlServer {
public:
    // endpoint: a UNIX-domain socket path, or "host:port" for TCP. Throws std::runtime_error.
    ControlServer(Camera& camera, const std::string& endpoint);
    ~ControlServer();

    // The answer to one command line, without the final line feed.
    std::string handle(const std::string& line);

private:
    void acceptLoop();
    void serve(int fd);

    Camera& camera_;
    std::string unixPath_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex clientsMutex_;
    std::vector<int> clientFds_;
    std::vector<std::thread> clients_;
};

}  // namespace camera_sim
