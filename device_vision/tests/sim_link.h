#pragma once
// The library's camera link bound to simulated cameras in this process: each packet goes to the vision
// engine of its camera, and the reply comes back through the registered vision callback on a delivery
// thread of its own, as the camera link's receive thread would bring it.
#include "vision_unit.h"
#include "vision_transport.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace tavikw_test {

using camera_sim::vision::Bytes;

// The reply time-out is short while this lives (for the one call that is to time out).
class ShortReplyTimeout {
public:
    explicit ShortReplyTimeout(std::chrono::milliseconds timeout = std::chrono::milliseconds(300))
    {
        tavikw::SetReplyTimeout(timeout);
    }
    ~ShortReplyTimeout() { tavikw::SetReplyTimeout(std::chrono::seconds(10)); }
};

struct SentPacket {
    QLX_CameraHandle camera;
    Bytes bytes;
};

class SimLink {
public:
    // Binds the library to this link (one at a time). The reply time-out stays long enough for a busy
    // machine; tests that wait for a time-out shorten it with ShortReplyTimeout.
    explicit SimLink(std::chrono::milliseconds replyTimeout = std::chrono::seconds(10));
    ~SimLink();

    // A simulated camera: its handle value for TavikW_AttachCamera and its engine.
    QLX_CameraHandle addCamera();
    camera_sim::vision::Engine& engine(QLX_CameraHandle camera);

    // The next replies, as they are, in place of the engine's (a test's hand-made bad replies).
    void queueReply(Bytes reply);
    // The camera link's own result for the next transfers; the packet reaches the camera all the same
    // (as when its acceptance came too late).
    void setTransferResult(int32_t result) { transferResult_ = result; }
    // The next reply comes back as if from this camera.
    void setReplyCamera(QLX_CameraHandle camera);

    // How often the library set or cleared its vision callback, and whether one is set now.
    int registrations() const { return registrations_; }
    bool callbackSet();

    std::vector<SentPacket> sent();
    void clearSent();
    // Waits until every reply handed to the delivery thread has been delivered or dropped.
    void drain();

private:
    static int32_t Transfer(QLX_CameraHandle camera, const void* packet, int32_t length);
    static int32_t SetCallback(tavikw::ReplyCallback callback, void* userData);
    void deliverLoop();

    struct Pending {
        std::chrono::steady_clock::time_point due;
        QLX_CameraHandle camera;
        Bytes data;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<QLX_CameraHandle, std::unique_ptr<camera_sim::vision::Engine>> cameras_;
    std::deque<Bytes> scripted_;
    std::vector<SentPacket> sent_;
    std::deque<Pending> pending_;
    bool delivering_ = false;
    tavikw::ReplyCallback callback_ = nullptr;
    void* userData_ = nullptr;
    std::atomic<int32_t> transferResult_{1};
    std::atomic<int> registrations_{0};
    QLX_CameraHandle replyCamera_ = nullptr;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tavikw_test
