#pragma once
// Where each demultiplexed packet came from. A read callback records every chunk it begins to hand to
// the demultiplexer (a video frame, an audio object) with its timestamp; the decode loop then finds the
// timestamp of each packet from the packet's place in the byte stream, however far the demultiplexer
// reads ahead. Within a chunk, time advances by num / den milliseconds a byte (0 for video frames). A chunk
// may carry marks (what the stream lost or changed before it), which the first packet that takes bytes of
// it reports, and its stamp on the packet manager's time line.
#include <cstdint>
#include <cstddef>
#include <deque>

class live_stream_map {
public:
    void clear();
    // Bytes the demultiplexer reads before the first chunk (a file magic).
    void skip_header(uint32_t size);
    void add_chunk(uint32_t size, uint32_t timeStamp, uint32_t num, uint32_t den, uint8_t marks = 0,
                   uint32_t lineStamp = 0);
    // The timestamp of the next demultiplexed packet of `size` bytes; moves past it. marks, when given,
    // receives the marks of the chunks the packet holds bytes of, not reported before; lineStamp the
    // line stamp of the chunk it begins in.
    uint32_t stamp_packet(uint32_t size, uint8_t* marks = nullptr, uint32_t* lineStamp = nullptr);

private:
    struct chunk {
        uint64_t start;
        uint32_t size;
        uint32_t time_stamp;
        uint32_t num, den;
        uint8_t marks;
        uint32_t line_stamp;
    };
    std::deque<chunk> chunks_;
    uint64_t delivered_ = 0;
    uint64_t demuxed_ = 0;
};
