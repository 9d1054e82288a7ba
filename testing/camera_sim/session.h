#pragma once
// One connection of the camera: a command session (requests in, replies and notifications out) or an
// upload data channel (firmware parts in, nothing out). Its reader thread records every frame.
#include "frame.h"
#include "link.h"
#include "outbox.h"

#include <atomic>
#include <memory>
#include <thread>

namespace camera_sim {

class Camera;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Camera& camera, std::unique_ptr<Link> link, int number, bool dataChannel);
    ~Session();
    void start();
    // Ends the connection and waits for the reader.
    void stop();
    bool finished() const { return finished_; }
    bool dataChannel() const { return dataChannel_; }
    int number() const { return number_; }
    Link& link() { return *link_; }

    // An unasked frame (notification, progress, upload results).
    void send(uint32_t commandId, const Bytes& data);
    void sendRaw(const Bytes& bytes);
    void close() { link_->shutdown(); }

private:
    void run();
    void handleRequest(const Frame& frame);

    Camera& camera_;
    std::unique_ptr<Link> link_;
    int number_;
    bool dataChannel_;
    Outbox outbox_;
    std::thread reader_;
    std::atomic<bool> finished_{false};
};

}  // namespace camera_sim
