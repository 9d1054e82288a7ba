#include "live_stream_map.h"

namespace {
// Chunks kept at most: far more than a demultiplexer reads ahead; a stream that outruns it loses
// only the precision of its oldest stamps.
constexpr size_t kMaxChunks = 256;
}

void live_stream_map::clear()
{
    chunks_.clear();
    delivered_ = 0;
    demuxed_ = 0;
}

void live_stream_map::skip_header(uint32_t size)
{
    delivered_ += size;
    demuxed_ += size;
}

void live_stream_map::add_chunk(uint32_t size, uint32_t timeStamp, uint32_t num, uint32_t den, uint8_t marks,
                                uint32_t lineStamp)
{
    if (size == 0)
        return;
    if (chunks_.size() >= kMaxChunks)
        chunks_.pop_front();
    chunks_.push_back({delivered_, size, timeStamp, num, den == 0 ? 1 : den, marks, lineStamp});
    delivered_ += size;
}

uint32_t live_stream_map::stamp_packet(uint32_t size, uint8_t* marks, uint32_t* lineStamp)
{
    while (!chunks_.empty() && chunks_.front().start + chunks_.front().size <= demuxed_)
        chunks_.pop_front();
    uint32_t stamp = 0, line = 0;
    if (!chunks_.empty()) {
        const chunk& c = chunks_.front();
        uint64_t into = demuxed_ > c.start ? demuxed_ - c.start : 0;
        stamp = c.time_stamp + static_cast<uint32_t>(into * c.num / c.den);
        line = c.line_stamp;
    }
    if (lineStamp != nullptr)
        *lineStamp = line;
    if (marks != nullptr) {
        *marks = 0;
        for (chunk& c : chunks_) {
            if (c.start >= demuxed_ + size)
                break;
            *marks |= c.marks;
            c.marks = 0;
        }
    }
    demuxed_ += size;
    return stamp;
}
