/*
 * Binds the library's camera link to simulated cameras in this process. The constructor installs
 * the static Transfer and SetCallback entry points and starts a delivery thread. Transfer records
 * every packet, then takes its answer from the scripted queue if one is waiting, or else from that
 * camera's engine, and queues the reply with a due time. deliverLoop hands each reply to the
 * registered callback once it is due, outside the lock. One mutex guards the cameras, scripted
 * replies, sent packets, pending replies and callback. The static entry points reach the instance
 * through a file-level pointer, so only one SimLink can be bound at a time.
 */
#include "sim_link.h"

#include <algorithm>
#include <utility>

namespace tavikw_test {
namespace {

// The static entry points take no instance, so they reach the link through this pointer, which the
// constructor sets and the destructor clears.
SimLink* current = nullptr;

}  // namespace

SimLink::SimLink(std::chrono::milliseconds replyTimeout)
{
    current = this;
    tavikw::CameraLink link;
    link.transfer = &SimLink::Transfer;
    link.setReplyCallback = &SimLink::SetCallback;
    tavikw::SetCameraLink(link);
    tavikw::SetReplyTimeout(replyTimeout);
    // The delivery thread starts only after the link is bound.
    thread_ = std::thread([this] { deliverLoop(); });
}

SimLink::~SimLink()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The delivery thread is joined before the library is unbound; replies still pending are never
    // delivered.
    tavikw::SetCameraLink({});
    current = nullptr;
}

QLX_CameraHandle SimLink::addCamera()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Each handle is an address made from a counter (0x1000, 0x1010, ...) and is only compared,
    // never dereferenced.
    auto* camera = reinterpret_cast<QLX_CameraHandle>(0x1000 + 0x10 * cameras_.size());
    cameras_[camera] = std::make_unique<camera_sim::vision::Engine>();
    return camera;
}

camera_sim::vision::Engine& SimLink::engine(QLX_CameraHandle camera)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return *cameras_.at(camera);
}

void SimLink::queueReply(Bytes reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_.push_back(std::move(reply));
}

std::vector<SentPacket> SimLink::sent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

bool SimLink::callbackSet()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_ != nullptr;
}

void SimLink::clearSent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
}

void SimLink::drain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return pending_.empty() && !delivering_; });
}

int32_t SimLink::Transfer(QLX_CameraHandle camera, const void* packet, int32_t length)
{
    SimLink& self = *current;
    // An atomic, read without the mutex.
    const int32_t result = self.transferResult_;
    const auto* p = static_cast<const uint8_t*>(packet);
    Bytes bytes(p, p + length);
    std::unique_lock<std::mutex> lock(self.mutex_);
    self.sent_.push_back({camera, bytes});
    const auto it = self.cameras_.find(camera);
    // An unknown handle still leaves its packet in sent_ but gets no reply.
    if (it == self.cameras_.end())
        return 2;  // as the camera link answers a handle it does not know
    camera_sim::vision::Answer answer;
    if (!self.scripted_.empty()) {
        answer.data = std::move(self.scripted_.front());
        self.scripted_.pop_front();
    } else {
        // The engine runs with the mutex released, so drain, sent and the delivery thread are not
        // held up while it builds its answer.
        lock.unlock();
        answer = it->second->handle(bytes);
        lock.lock();
    }
    if (answer.send) {
        QLX_CameraHandle from = camera;
        // std::exchange makes setReplyCamera apply to one reply only.
        if (self.replyCamera_)
            from = std::exchange(self.replyCamera_, nullptr);
        self.pending_.push_back({std::chrono::steady_clock::now() + answer.delay, from, std::move(answer.data)});
        // Sorting by due time keeps the next reply to deliver at the front, even when a late reply
        // was queued earlier.
        std::sort(self.pending_.begin(), self.pending_.end(),
                  [](const Pending& a, const Pending& b) { return a.due < b.due; });
        self.wake_.notify_all();
    }
    // The configured result is returned whether or not a reply was queued.
    return result;
}

void SimLink::setReplyCamera(QLX_CameraHandle camera)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replyCamera_ = camera;
}

int32_t SimLink::SetCallback(tavikw::ReplyCallback callback, void* userData)
{
    SimLink& self = *current;
    std::lock_guard<std::mutex> lock(self.mutex_);
    ++self.registrations_;
    self.callback_ = callback;
    // User data is dropped along with a cleared callback.
    self.userData_ = callback ? userData : nullptr;
    return 1;
}

void SimLink::deliverLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_)
            return;
        if (pending_.empty()) {
            wake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < pending_.front().due) {
            // A new reply or a stop wakes the wait as well; the loop then checks everything again.
            wake_.wait_until(lock, pending_.front().due);
            continue;
        }
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        // Like the camera link: the callback and its user data are read when the reply comes.
        const tavikw::ReplyCallback callback = callback_;
        void* const userData = userData_;
        // Lets drain wait for a callback that is still running, not just for an empty queue.
        delivering_ = true;
        lock.unlock();
        static const uint8_t nothing = 0;  // the camera link hands over a buffer even for no bytes
        if (callback)
            callback(p.camera, userData, p.data.empty() ? &nothing : p.data.data(),
                     static_cast<int32_t>(p.data.size()));
        lock.lock();
        delivering_ = false;
        wake_.notify_all();
    }
}

}  // namespace tavikw_test
