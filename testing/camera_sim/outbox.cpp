/*
 * Runs one worker thread that writes queued frames and runs queued actions in order of due time,
 * with a rising sequence number keeping post order among equal times. The thread holds the mutex
 * while choosing the next item and releases it for the write or action, so posting never waits on
 * a slow link. Before each frame that does not join a gathering already under way, takeCoalesce
 * decides whether that frame starts one. A gathering collects its frames into one buffer and
 * writes them together once the count is reached or gatherLimit passes.
 */
#include "outbox.h"

namespace camera_sim {
namespace {

// A gathering that waits this long for its remaining frames leaves with what it has.
constexpr auto gatherLimit = std::chrono::milliseconds(2000);
// Pause that makes a separate junk write arrive in a read of its own.
constexpr auto junkPause = std::chrono::milliseconds(100);

}  // namespace

Outbox::Outbox(Link& link, std::function<int()> takeCoalesce)
    : link_(link), takeCoalesce_(std::move(takeCoalesce)), thread_([this] { run(); })
{
}

Outbox::~Outbox() { stop(); }

// stopping_ is set under the lock so the worker sees it at its next check; items still queued are
// never sent.
void Outbox::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Outbox::post(Bytes frame, const Shape& shape)
{
    {
        std::lock_guard lock(mutex_);
        auto due = std::chrono::steady_clock::now() + shape.delay;
        // Keying on (due, seq) keeps post order among equal due times, because seq_ only rises.
        queue_.emplace(std::make_pair(due, ++seq_), Item{std::move(frame), shape, {}});
    }
    wake_.notify_all();
}

void Outbox::postAction(std::chrono::milliseconds delay, std::function<void()> action)
{
    {
        std::lock_guard lock(mutex_);
        auto due = std::chrono::steady_clock::now() + delay;
        queue_.emplace(std::make_pair(due, ++seq_), Item{{}, {}, std::move(action)});
    }
    wake_.notify_all();
}

void Outbox::run()
{
    std::unique_lock lock(mutex_);
    auto gatherDeadline = std::chrono::steady_clock::time_point::max();
    while (!stopping_) {
        auto now = std::chrono::steady_clock::now();
        // A gathering that has waited past its deadline is written out with the frames it has.
        if (gatherLeft_ > 0 && now >= gatherDeadline) {
            flushGathered();
            continue;
        }
        if (queue_.empty() || queue_.begin()->first.first > now) {
            // Sleeps until the next item is due or the gathering deadline arrives, whichever is
            // earlier, or with no time limit when there is neither; post, postAction and stop wake
            // it.
            auto until = queue_.empty() ? gatherDeadline : std::min(gatherDeadline, queue_.begin()->first.first);
            if (until == std::chrono::steady_clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, until);
            continue;
        }
        Item item = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        // The lock is released during the write or action so posts can continue; gatherLeft_ and
        // gathered_ are used only on this thread.
        lock.unlock();
        if (item.action) {
            item.action();
        } else {
            if (gatherLeft_ == 0) {
                // A return of 3 makes this frame and the next two go out in one write, or as many
                // as have left within 2 seconds.
                int n = takeCoalesce_();
                if (n > 1) {
                    gatherLeft_ = n;
                    gatherDeadline = std::chrono::steady_clock::now() + gatherLimit;
                }
            }
            send(item);
            // Once the gathering is flushed, its deadline is cleared so the wait no longer wakes
            // for it.
            if (gatherLeft_ == 0)
                gatherDeadline = std::chrono::steady_clock::time_point::max();
        }
        lock.lock();
    }
}

void Outbox::flushGathered()
{
    if (!gathered_.empty())
        link_.write(gathered_.data(), gathered_.size());
    gathered_.clear();
    gatherLeft_ = 0;
}

void Outbox::send(const Item& item)
{
    Bytes frame = item.frame;
    // Adding one to the last byte gives the frame a wrong sum; an empty frame is left unchanged.
    if (item.shape.badSum && !frame.empty())
        frame.back() = static_cast<uint8_t>(frame.back() + 1);
    const Shape& s = item.shape;
    if (!s.junk.empty() && s.junkSeparate) {
        link_.write(s.junk.data(), s.junk.size());
        // Sleeps for the longer of splitPause and junkPause.
        std::this_thread::sleep_for(std::max(s.splitPause, junkPause));
    } else if (!s.junk.empty()) {
        frame.insert(frame.begin(), s.junk.begin(), s.junk.end());
    }
    // Inside a gathering, the split settings are ignored and the frame, with any junk in front,
    // joins the buffer.
    if (gatherLeft_ > 0) {
        gathered_.insert(gathered_.end(), frame.begin(), frame.end());
        if (--gatherLeft_ == 0)
            flushGathered();
        return;
    }
    if (s.splitChunk == 0) {
        link_.write(frame.data(), frame.size());
        return;
    }
    // A 100-byte frame with splitChunk 40 goes out as writes of 40, 40 and 20 bytes, with
    // splitPause between them.
    for (size_t at = 0; at < frame.size(); at += s.splitChunk) {
        if (at > 0)
            std::this_thread::sleep_for(s.splitPause);
        link_.write(frame.data() + at, std::min(s.splitChunk, frame.size() - at));
    }
}

}  // namespace camera_sim
