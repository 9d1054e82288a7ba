#pragma once
// The bytes of vision commands: little-endian fields, the request packet (0x7E, code, payload length,
// payload), the 14-byte reply header and the block reply. Pure functions over caller buffers; no I/O.
#include "tavikw_api.h"

#include <cstddef>
#include <cstdint>

namespace tavikw {

constexpr uint8_t packetStart = 0x7E;
constexpr uint8_t blockFetchCode = 0xFF;
constexpr uint8_t passThroughCode = 0x00;
constexpr uint8_t passThroughMark = 0xFE;
constexpr int32_t requestHeaderSize = 6;
constexpr int32_t replyHeaderSize = 14;
constexpr int32_t blockHeaderSize = 6;
constexpr int32_t blockSize = 1024;
constexpr int32_t passThroughHeaderSize = 6;  // of the reply data
constexpr int32_t anySize = -1;

// Appends little-endian fields to a fixed buffer; the request builders never write more than the
// largest request, so a writer past its end is a programming error caught by the assert of put().
class LeWriter {
public:
    LeWriter(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    LeWriter& u8(uint32_t v);
    LeWriter& u16(uint32_t v);
    LeWriter& i32(int32_t v);
    LeWriter& bytes(const void* data, size_t count);
    LeWriter& zeros(size_t count);
    size_t size() const { return size_; }
    const uint8_t* data() const { return buffer_; }

private:
    uint8_t* put(size_t count);
    uint8_t* buffer_;
    size_t capacity_;
    size_t size_ = 0;
};

// Reads little-endian fields; a read past the end sets failed() and yields 0, so a caller checks once.
class LeReader {
public:
    LeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8();
    int32_t s8();
    uint16_t u16();
    int32_t s16();
    int32_t i32();
    void bytes(void* out, size_t count);
    void skip(size_t count);
    bool failed() const { return failed_; }

private:
    const uint8_t* take(size_t count);
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Writes the 6-byte request header for a payload of payloadLength bytes.
void tavikw_put_header(uint8_t* packet, uint8_t code, int32_t payloadLength);

// Number of 1024-byte blocks that carry size bytes.
int32_t BlockCount(int32_t size);

struct ReplyHeader {
    uint8_t status = 0;
    int32_t total = 0;
    int32_t blocks = 0;
};

// Checks a reply header: 1 with the status written (a refusal is 1 with a nonzero status, whatever
// follows it), or 40 when the reply is too short to hold what is read, does not start with 0x7E, is not 14
// bytes, does not announce 8 following bytes, or does not announce expectedSize in its blocks
// (expectedSize anySize accepts any total and block count).
TavikW_Result ParseReplyHeader(const uint8_t* reply, int32_t length, int32_t expectedSize, ReplyHeader& out);

// Checks a block reply of blockLength data bytes: 1 with the status written, or 40.
TavikW_Result ParseBlockReply(const uint8_t* reply, int32_t length, int32_t blockLength, uint8_t& status);

}  // namespace tavikw
