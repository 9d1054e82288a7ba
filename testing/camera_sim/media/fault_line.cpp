/*
 * Shapes one stream's packets before they reach the network. push() decides for each packet
 * whether it is lost, duplicated or held back, and gives the rest a due time. flush() moves held
 * packets whose deadline has passed into the queue, then sends every due packet through the
 * callback. nextDue() tells the caller when to flush next.
 */
#include "fault_line.h"

#include <algorithm>

namespace camera_sim::media {

bool FaultLine::chance(double percent)
{
    return percent > 0 && std::uniform_real_distribution<double>(0, 100)(rng_) < percent;
}

void FaultLine::enqueue(Bytes packet, Clock::time_point due)
{
    // Clamping to the last due time and to the stall end keeps queue_ sorted, so jitter delays
    // packets but never reorders them. A packet due at 2 ms behind one due at 5 ms leaves at 5 ms.
    due = std::max({due, lastDue_, stallUntil_});
    lastDue_ = due;
    queue_.push_back({due, std::move(packet)});
}

void FaultLine::push(Bytes packet, const StreamFaults& f, Clock::time_point now, StreamCounters& c)
{
    const uint64_t n = count_++;
    // count_ rises for every packet, lost or not. With burstEvery 10 and burstLength 2, packets 0,
    // 1, 10, 11 and so on are lost.
    if ((f.burstEvery > 0 && n % f.burstEvery < f.burstLength) || chance(f.lossPercent)) {
        ++c.lost;
        return;
    }
    auto due = now;
    if (f.jitterMs > 0)
        due += std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, f.jitterMs * 1000)(rng_));
    // Packets held back leave once enough later ones have gone ahead of them.
    std::vector<Bytes> released;
    // Lost packets have already returned above, so only surviving packets count toward releasing
    // held ones. Released packets are enqueued after the current packet, behind it.
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->behind > 0 && --it->behind == 0) {
            released.push_back(std::move(it->packet));
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    const bool twice = chance(f.duplicatePercent);
    if (twice)
        ++c.duplicated;
    if (chance(f.reorderPercent) && f.reorderDepth > 0) {
        ++c.reordered;
        if (twice)
            enqueue(packet, due);
        held_.push_back({f.reorderDepth, std::move(packet), due + std::chrono::milliseconds(100)});
    } else {
        if (twice)
            enqueue(packet, due);
        enqueue(std::move(packet), due);
    }
    for (auto& p : released)
        enqueue(std::move(p), due);
}

Clock::time_point FaultLine::nextDue() const
{
    Clock::time_point due = queue_.empty() ? Clock::time_point::max() : queue_.front().due;
    for (const Held& h : held_)
        due = std::min(due, h.deadline);
    return due;
}

void FaultLine::flush(Clock::time_point now, const Send& send, StreamCounters& c)
{
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->deadline <= now) {
            enqueue(std::move(it->packet), now);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    while (!queue_.empty() && queue_.front().due <= now) {
        if (send(queue_.front().packet)) {
            ++c.packets;
            c.bytes += queue_.front().packet.size();
        } else
            ++c.sendFailures;
        queue_.pop_front();
    }
}

}  // namespace camera_sim::media
