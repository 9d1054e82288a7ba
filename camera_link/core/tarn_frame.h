#pragma once
// The camera command frame: 0xFF, inner length L (2), command id (4), data length D (2), data, sum.
// Multi-byte fields are big-endian; the sum is the low byte of the sum of every byte before it.
#include <cstddef>
#include <cstdint>

constexpr int32_t TARN_FRAME_BUFFER = 1400;  // largest frame, and the size of every frame buffer
constexpr int32_t TARN_FRAME_OVERHEAD = 10;  // start, L, id, D and sum
constexpr int32_t TARN_FRAME_MAX_DATA = TARN_FRAME_BUFFER - TARN_FRAME_OVERHEAD;

inline uint16_t tarn_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t tarn_be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
inline void tarn_put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void tarn_put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Copies text into a zero-filled field of width bytes: false when it does not fit.
bool tarn_put_text(uint8_t* field, size_t width, const char* text);

// Writes a whole frame into out (at least innerLength + 4 bytes) around an inner part of command id,
// data length and data; returns the frame length.
int32_t tarn_build_packet(uint8_t* out, const uint8_t* inner, int32_t innerLength);
// Builds a frame of command id and data (D = dataLength unless lengthField >= 0 overrides the field).
int32_t tarn_make_frame(uint8_t* out, uint32_t commandId, const uint8_t* data, int32_t dataLength,
                        int32_t lengthField = -1);

// Checks one whole frame and copies its data out (data holds TARN_FRAME_BUFFER bytes). expectedId 0 takes
// any id. 1 valid; 2 broken (start byte, sum, or a data length beyond the frame); 5 the not-supported
// reply 0x200FF instead of the expected id; 7 another id.
int32_t tarn_check_packet(const uint8_t* frame, int32_t frameLength, uint32_t expectedId, uint8_t* data,
                          int32_t* dataLength);

inline uint32_t tarn_frame_command_id(const uint8_t* frame) { return tarn_be32(frame + 3); }

// Cuts a byte stream into frames by their inner length, whatever the reads: a frame split over reads is
// kept until it is whole, and several frames of one read are all taken. Only whole frames whose sum holds
// are handed out; bytes that cannot start one are skipped up to the next start byte. An incomplete
// frame is waited for unless a whole frame starts after it in what was read: then it was junk.
class tarn_frame_reader {
public:
    uint8_t* space() { return buffer_ + used_; }
    int32_t room() const { return TARN_FRAME_BUFFER - used_; }
    int32_t pending() const { return used_; }

    // Takes n more bytes written at space() and calls onFrame(frame, length) for each whole frame.
    template <class OnFrame>
    void cut(int32_t n, OnFrame&& onFrame)
    {
        used_ += n;
        int32_t pos = 0;
        while (pos < used_) {
            int32_t length = frame_length_at(pos);
            if (length < 0) {
                ++pos;
            } else if (length == 0 || length > used_ - pos) {
                int32_t next = next_whole_frame(pos + 1);
                if (next < 0)
                    break;  // wait for the rest
                pos = next;
            } else if (!sum_holds(pos, length)) {
                ++pos;
            } else {
                onFrame(buffer_ + pos, length);
                pos += length;
            }
        }
        keep_tail(pos);
    }

private:
    // Length of the frame starting at pos, 0 when its header is not complete yet, -1 when no frame can
    // start there.
    int32_t frame_length_at(int32_t pos) const;
    bool sum_holds(int32_t pos, int32_t length) const;
    // Start of the first whole frame at or after from, or -1.
    int32_t next_whole_frame(int32_t from) const;
    void keep_tail(int32_t pos);

    uint8_t buffer_[TARN_FRAME_BUFFER];
    int32_t used_ = 0;
};
