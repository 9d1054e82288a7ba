#pragma once
// Writer of one link: frames leave at their due time in the order they were posted, shaped on the way
// (wrong sum, junk before, written in pieces, gathered with the following frames into one write).
#include "frame.h"
#include "link.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace camera_sim {

struct Shape {
    std::chrono::milliseconds delay{0};
    bool badSum = false;
    size_t splitChunk = 0;  // 0: one write
    std::chrono::milliseconds splitPause{0};
    Bytes junk;
    bool junkSeparate = false;
};

class Outbox {
public:
    // takeCoalesce answers how many frames, starting with the one about to leave, go out in one write
    // (0 or 1: no gathering); it is asked whenever no gathering is under way.
    Outbox(Link& link, std::function<int()> takeCoalesce);
    ~Outbox();
    void post(Bytes frame, const Shape& shape);
    // Runs after every frame posted before it has left.
    void postAction(std::chrono::milliseconds delay, std::function<void()> action);
    void stop();

private:
    struct Item {
        Bytes frame;
        Shape shape;
        std::function<void()> action;
    };
    void run();
    void send(const Item& item);
    void flushGathered();

    Link& link_;
    std::function<int()> takeCoalesce_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::pair<std::chrono::steady_clock::time_point, uint64_t>, Item> queue_;
    uint64_t seq_ = 0;
    bool stopping_ = false;
    Bytes gathered_;
    int gatherLeft_ = 0;
    std::thread thread_;
};

}  // namespace camera_sim
