#pragma once
// camera_sim's own reading and writing of camera command frames: 0xFF, inner length L (2 bytes),
// command id (4), data length D (2), data, sum of all preceding bytes; big-endian throughout.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace camera_sim {

using Bytes = std::vector<uint8_t>;

constexpr size_t maxFrame = 1400;

struct Frame {
    uint32_t commandId = 0;
    uint16_t dataLength = 0;  // D as sent
    bool sumOk = true;
    Bytes data;   // the L - 6 bytes behind D
    Bytes bytes;  // the whole frame
};

// A frame with D equal to the data size.
Bytes EncodeFrame(uint32_t commandId, const Bytes& data);

void PutBe16(Bytes& out, uint16_t v);
void PutBe32(Bytes& out, uint32_t v);
uint16_t GetBe16(const Bytes& in, size_t at);  // 0 for bytes past the end
uint32_t GetBe32(const Bytes& in, size_t at);

// Cuts a byte stream into frames whatever the reads: bytes before a start byte are skipped, a start byte
// whose length cannot be a frame is skipped, a frame with a wrong sum comes out with sumOk false.
class FrameReader {
public:
    void feed(const uint8_t* bytes, size_t count);
    // The next complete frame, or false when more bytes are needed.
    bool next(Frame& frame);
    size_t skippedBytes() const { return skipped_; }

private:
    Bytes buffer_;
    size_t skipped_ = 0;
};

}  // namespace camera_sim
