/*
 * Writes and reads camera command frames with big-endian helpers. EncodeFrame builds a frame in
 * one pass. FrameReader keeps fed bytes in buffer_, and next() cuts complete frames off its front,
 * counting every discarded byte in skipped_, so feed and next may interleave in any way.
 */
#include "frame.h"

namespace camera_sim {

void PutBe16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutBe32(Bytes& out, uint32_t v)
{
    PutBe16(out, static_cast<uint16_t>(v >> 16));
    PutBe16(out, static_cast<uint16_t>(v));
}

uint16_t GetBe16(const Bytes& in, size_t at)
{
    auto byte = [&](size_t i) -> uint16_t { return i < in.size() ? in[i] : 0; };
    return static_cast<uint16_t>(byte(at) << 8 | byte(at + 1));
}

uint32_t GetBe32(const Bytes& in, size_t at)
{
    return static_cast<uint32_t>(GetBe16(in, at)) << 16 | GetBe16(in, at + 2);
}

Bytes EncodeFrame(uint32_t commandId, const Bytes& data)
{
    Bytes f{0xFF};
    // The inner length covers the four-byte command id, the two-byte data length and the data.
    // With no data it is 6, and the whole frame, adding the start byte, two length bytes and the
    // sum, is 10 bytes.
    PutBe16(f, static_cast<uint16_t>(6 + data.size()));
    PutBe32(f, commandId);
    PutBe16(f, static_cast<uint16_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : f)
        sum = static_cast<uint8_t>(sum + b);
    f.push_back(sum);
    return f;
}

void FrameReader::feed(const uint8_t* bytes, size_t count) { buffer_.insert(buffer_.end(), bytes, bytes + count); }

bool FrameReader::next(Frame& frame)
{
    for (;;) {
        size_t start = 0;
        while (start < buffer_.size() && buffer_[start] != 0xFF)
            ++start;
        skipped_ += start;
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
        if (buffer_.size() < 3)
            return false;
        size_t inner = GetBe16(buffer_, 1);
        size_t total = inner + 4;
        // A start byte whose length is under 6, or whose frame would exceed maxFrame, is taken as
        // noise. Only that one byte is dropped, and the scan restarts right after it.
        if (inner < 6 || total > maxFrame) {
            buffer_.erase(buffer_.begin());
            ++skipped_;
            continue;
        }
        if (buffer_.size() < total)
            return false;
        frame.bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < total; ++i)
            sum = static_cast<uint8_t>(sum + frame.bytes[i]);
        frame.sumOk = sum == frame.bytes.back();
        frame.commandId = GetBe32(frame.bytes, 3);
        frame.dataLength = GetBe16(frame.bytes, 7);
        // data is taken from the frame's own size, L - 6 bytes, whatever D says.
        frame.data.assign(frame.bytes.begin() + 9, frame.bytes.end() - 1);
        return true;
    }
}

}  // namespace camera_sim
