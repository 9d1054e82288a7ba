#pragma once
// Every frame camera_sim received, in order of arrival, for the control socket's assertions.
#include "frame.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace camera_sim {

struct LoggedFrame {
    uint64_t seq = 0;
    int connection = 0;
    std::string transport;
    Frame frame;
};

class FrameLog {
public:
    void record(int connection, const std::string& transport, const Frame& frame);
    // All frames, or those with this command id (0: all).
    std::vector<LoggedFrame> list(uint32_t commandId);
    void clear();
    std::optional<LoggedFrame> waitFor(uint32_t commandId, std::chrono::milliseconds timeout);
    // The same, and the frame leaves the log: one who answers each frame takes each once, and misses none
    // that comes while it answers the one before.
    std::optional<LoggedFrame> take(uint32_t commandId, std::chrono::milliseconds timeout);
    // The frames with this id once there are `count`, or those there are after the time-out.
    std::vector<LoggedFrame> waitForCount(uint32_t commandId, size_t count, std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LoggedFrame> frames_;
    uint64_t seq_ = 0;
};

}  // namespace camera_sim
