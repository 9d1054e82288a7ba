/*
 * Records talk-back packets and rebuilds the objects they carry, under one mutex so that add on
 * the receiving thread and queries from readers can interleave. add stores every raw packet,
 * parses it into blocks, and files each block's symbol under the chunk whose timestamp, object
 * size and k match. When all k source symbols are present, the chunk's object is assembled and the
 * complete count rises. waitComplete sleeps on the condition variable that add signals after each
 * packet.
 */
#include "talk_log.h"

#include "media_wire.h"

#include <algorithm>
#include <ctime>

namespace camera_sim::media {
namespace {
// Past 20000 packets the oldest raw packet is dropped; once 2000 chunks exist, blocks that would
// start a new chunk are ignored.
constexpr size_t maxPackets = 20000;
constexpr size_t maxChunks = 2000;
}

int64_t MonotonicUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Seconds and nanoseconds are combined into microseconds, dropping any fraction of a
    // microsecond.
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

void TalkLog::add(const uint8_t* data, size_t length, const std::string& transport)
{
    // The time is read before locking, so waiting for the mutex does not delay the recorded
    // arrival time.
    const int64_t now = MonotonicUs();
    std::lock_guard lock(mutex_);
    if (packets_.size() == maxPackets)
        packets_.pop_front();
    packets_.push_back({now, transport, Bytes(data, data + length)});
    // A packet that fails to parse is still kept raw and counts as one bad packet; a block with an
    // unreadable FEC header counts once per block.
    auto blocks = ParsePacket(data, length);
    if (!blocks) {
        ++bad_;
        changed_.notify_all();
        return;
    }
    for (const ParsedBlock& b : *blocks) {
        auto fec = ReadFecHeader(b);
        if (!fec) {
            ++bad_;
            continue;
        }
        auto chunk = std::find_if(chunks_.begin(), chunks_.end(), [&](const TalkChunk& c) {
            return c.timestamp == b.header.timestamp && c.objectSize == fec->objectSize && c.k == fec->k;
        });
        if (chunk == chunks_.end()) {
            if (chunks_.size() == maxChunks)
                continue;
            TalkChunk c;
            c.timestamp = b.header.timestamp;
            c.form = static_cast<int>(b.header.form);
            // The old form has no payload-type field, so its pkt_type is stored in that place.
            c.payloadType = b.header.form == Form::New ? b.header.payloadType : b.header.pktType;
            c.k = fec->k;
            c.symbolSize = fec->symbolSize;
            c.objectSize = fec->objectSize;
            c.firstUs = now;
            chunks_.push_back(std::move(c));
            chunk = chunks_.end() - 1;
        }
        chunk->lastUs = now;
        // A repeated symbol id, or a symbol size that differs from the chunk's first, counts as a
        // duplicate and is not stored.
        if (chunk->symbols.count(fec->symbolId) || fec->symbolSize != chunk->symbolSize) {
            ++chunk->duplicates;
            continue;
        }
        const auto* symbol = b.bytes.data() + b.headerLength + fecHeaderLength;
        chunk->symbols[fec->symbolId] = Bytes(symbol, symbol + fec->symbolSize);
        ++chunk->received;
        // Talk-back carries source symbols only; the chunk is whole once all k have come.
        bool whole = !chunk->complete;
        // A chunk that is already complete is not assembled again, so complete_ counts each chunk
        // once; ids at or above k are stored but never used.
        for (uint16_t i = 0; whole && i < chunk->k; ++i)
            whole = chunk->symbols.count(i) != 0;
        if (whole) {
            for (uint16_t i = 0; i < chunk->k; ++i)
                chunk->object.insert(chunk->object.end(), chunk->symbols[i].begin(), chunk->symbols[i].end());
            // Trimming to objectSize removes the zero padding of the last source symbol.
            chunk->object.resize(chunk->objectSize);
            chunk->complete = true;
            ++complete_;
        }
    }
    changed_.notify_all();
}

std::vector<TalkPacket> TalkLog::packets()
{
    std::lock_guard lock(mutex_);
    return {packets_.begin(), packets_.end()};
}

std::vector<TalkChunk> TalkLog::chunks()
{
    std::lock_guard lock(mutex_);
    return chunks_;
}

std::vector<TalkChunk> TalkLog::waitComplete(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups; after the time-out the current chunks are
    // returned whether or not count was reached.
    changed_.wait_for(lock, timeout, [&] { return complete_ >= count; });
    return chunks_;
}

uint64_t TalkLog::badPackets()
{
    std::lock_guard lock(mutex_);
    return bad_;
}

void TalkLog::clear()
{
    std::lock_guard lock(mutex_);
    packets_.clear();
    chunks_.clear();
    complete_ = 0;
    bad_ = 0;
}

}  // namespace camera_sim::media
