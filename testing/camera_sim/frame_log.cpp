/*
 * Keeps received frames in arrival order behind one mutex. Each record() signals a condition
 * variable so that waiting calls check again. Readers get copies; only take() and clear() remove
 * frames, and seq_ keeps counting across clear().
 */
#include "frame_log.h"

#include <algorithm>

namespace camera_sim {

void FrameLog::record(int connection, const std::string& transport, const Frame& frame)
{
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(LoggedFrame{++seq_, connection, transport, frame});
    }
    // The notify comes after the lock is released, so a woken waiter can take the lock at once.
    changed_.notify_all();
}

std::vector<LoggedFrame> FrameLog::list(uint32_t commandId)
{
    std::lock_guard lock(mutex_);
    std::vector<LoggedFrame> out;
    for (const auto& f : frames_)
        if (commandId == 0 || f.frame.commandId == commandId)
            out.push_back(f);
    return out;
}

void FrameLog::clear()
{
    std::lock_guard lock(mutex_);
    frames_.clear();
}

std::optional<LoggedFrame> FrameLog::waitFor(uint32_t commandId, std::chrono::milliseconds timeout)
{
    auto found = waitForCount(commandId, 1, timeout);
    return found.empty() ? std::nullopt : std::optional(found.front());
}

std::optional<LoggedFrame> FrameLog::take(uint32_t commandId, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    auto found = frames_.end();
    // The predicate runs before any wait, so a matching frame already logged is taken at once.
    // Each wake searches again from the front, so the oldest match is taken.
    changed_.wait_for(lock, timeout, [&] {
        found = std::find_if(frames_.begin(), frames_.end(),
                             [&](const LoggedFrame& f) { return f.frame.commandId == commandId; });
        return found != frames_.end();
    });
    if (found == frames_.end())
        return std::nullopt;
    LoggedFrame taken = *found;
    frames_.erase(found);
    return taken;
}

std::vector<LoggedFrame> FrameLog::waitForCount(uint32_t commandId, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    std::vector<LoggedFrame> found;
    // found is rebuilt at every check, so after a time-out it holds the matches from the last
    // check, possibly fewer than count.
    changed_.wait_for(lock, timeout, [&] {
        found.clear();
        for (const auto& f : frames_)
            if (f.frame.commandId == commandId)
                found.push_back(f);
        return found.size() >= count;
    });
    return found;
}

}  // namespace camera_sim
