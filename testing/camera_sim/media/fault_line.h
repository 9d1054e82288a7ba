#pragma once
// The network between the camera and the client, as the tests shape it per stream: packets lost at
// random or in bursts, duplicated, held back behind later ones, delayed by jitter or a stall. Packets
// leave in the order of their due times.
#include "frame.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <random>

namespace camera_sim::media {

using Clock = std::chrono::steady_clock;

struct StreamFaults {
    double lossPercent = 0;
    uint32_t burstEvery = 0;  // of every burstEvery packets the first burstLength are lost
    uint32_t burstLength = 0;
    double duplicatePercent = 0;
    double reorderPercent = 0;  // a packet held back behind reorderDepth later ones
    uint32_t reorderDepth = 1;  // (or for at most 100 ms)
    uint32_t jitterMs = 0;      // each packet delayed by 0 to jitterMs
};

// Counts of the streams since the last live start.
struct StreamCounters {
    std::atomic<uint64_t> packets{0};  // handed to the network
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> duplicated{0};
    std::atomic<uint64_t> reordered{0};
    std::atomic<uint64_t> malformed{0};
    std::atomic<uint64_t> sendFailures{0};
    std::atomic<uint64_t> objects{0};
    std::atomic<uint64_t> bytes{0};    // of the packets handed to the network
    std::atomic<uint64_t> pending{0};  // packets still held in the fault line

    void reset()
    {
        for (auto* n :
             {&packets, &lost, &duplicated, &reordered, &malformed, &sendFailures, &objects, &bytes, &pending})
            *n = 0;
    }
};

class FaultLine {
public:
    using Send = std::function<bool(const Bytes&)>;

    explicit FaultLine(uint32_t seed) : rng_(seed) {}
    void push(Bytes packet, const StreamFaults& f, Clock::time_point now, StreamCounters& c);
    // Packets pushed until now + duration leave together when it ends.
    void stall(Clock::time_point now, std::chrono::milliseconds duration) { stallUntil_ = now + duration; }
    // The packet leaves at `due`, behind the packets pushed until then.
    void hold(Bytes packet, Clock::time_point due) { held_.push_back({0, std::move(packet), due}); }
    Clock::time_point nextDue() const;
    size_t pending() const { return queue_.size() + held_.size(); }
    void flush(Clock::time_point now, const Send& send, StreamCounters& c);

private:
    bool chance(double percent);
    void enqueue(Bytes packet, Clock::time_point due);

    struct Timed {
        Clock::time_point due;
        Bytes packet;
    };
    struct Held {
        uint32_t behind;  // 0: leaves at its deadline only
        Bytes packet;
        Clock::time_point deadline;  // leaves by then even when no later packet comes
    };
    std::mt19937 rng_;
    uint64_t count_ = 0;
    std::deque<Timed> queue_;
    std::vector<Held> held_;
    Clock::time_point lastDue_{};
    Clock::time_point stallUntil_{};
};

}  // namespace camera_sim::media
