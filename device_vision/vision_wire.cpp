/*
 * Writes and reads little-endian fields in caller buffers, builds the 6-byte request header, and
 * checks reply headers and block replies. LeWriter appends at a running size and returns itself,
 * so calls chain. LeReader consumes from a position and, once a read runs short, stays failed and
 * yields zeros. Both parsers pass out the camera's status byte, and they treat any nonzero status
 * as a refusal before checking lengths.
 */
#include "vision_wire.h"

#include <cassert>
#include <cstring>

namespace tavikw {

uint8_t* LeWriter::put(size_t count)
{
    assert(size_ + count <= capacity_);
    uint8_t* at = buffer_ + size_;
    size_ += count;
    return at;
}

LeWriter& LeWriter::u8(uint32_t v)
{
    put(1)[0] = static_cast<uint8_t>(v);
    return *this;
}

LeWriter& LeWriter::u16(uint32_t v)
{
    uint8_t* p = put(2);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return *this;
}

LeWriter& LeWriter::i32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    uint8_t* p = put(4);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
    return *this;
}

LeWriter& LeWriter::bytes(const void* data, size_t count)
{
    if (count)
        std::memcpy(put(count), data, count);
    return *this;
}

LeWriter& LeWriter::zeros(size_t count)
{
    if (count)
        std::memset(put(count), 0, count);
    return *this;
}

const uint8_t* LeReader::take(size_t count)
{
    // Four zero bytes, enough for the widest read, so a failed read returns 0 instead of touching
    // memory past the data.
    static const uint8_t none[4] = {};
    // Comparing against the bytes left avoids overflow in pos_ + count. Once failed_ is set, every
    // later read fails as well.
    if (failed_ || size_ - pos_ < count) {
        failed_ = true;
        return none;
    }
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
}

uint8_t LeReader::u8() { return take(1)[0]; }
int32_t LeReader::s8() { return static_cast<int8_t>(take(1)[0]); }

uint16_t LeReader::u16()
{
    const uint8_t* p = take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t LeReader::s16() { return static_cast<int16_t>(u16()); }

int32_t LeReader::i32()
{
    const uint8_t* p = take(4);
    uint32_t v = 0;
    // Built from the last byte down, so FE FF FF FF gives 0xFFFFFFFE, which casts to -2.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<int32_t>(v);
}

void LeReader::bytes(void* out, size_t count)
{
    // Checked here because take's fallback holds only four bytes, too few to copy a longer count
    // from.
    if (failed_ || size_ - pos_ < count) {
        failed_ = true;
        return;
    }
    std::memcpy(out, take(count), count);
}

void LeReader::skip(size_t count)
{
    if (failed_ || size_ - pos_ < count)
        failed_ = true;
    else
        pos_ += count;
}

void tavikw_put_header(uint8_t* packet, uint8_t code, int32_t payloadLength)
{
    LeWriter(packet, requestHeaderSize).u8(packetStart).u8(code).i32(payloadLength);
}

// Ceiling division with 1024-byte blocks: 1025 gives 1024 / 1024 + 1 = 2, and 1024 gives 1.
int32_t BlockCount(int32_t size) { return size <= 0 ? 0 : (size - 1) / blockSize + 1; }

TavikW_Result ParseReplyHeader(const uint8_t* reply, int32_t length, int32_t expectedSize, ReplyHeader& out)
{
    out = ReplyHeader{};
    if (length < 2 || reply[0] != packetStart)
        return TavikW_Result_MalformedReply;
    out.status = reply[1];
    // A refusal needs only the start byte and the status, so its length is not checked.
    if (out.status != 0)
        return TavikW_Result_Success;
    if (length != replyHeaderSize)
        return TavikW_Result_MalformedReply;
    LeReader r(reply + 2, replyHeaderSize - 2);
    if (r.i32() != replyHeaderSize - requestHeaderSize)
        return TavikW_Result_MalformedReply;
    out.total = r.i32();
    out.blocks = r.i32();
    // With anySize, the total and block count are left for the caller to check.
    if (expectedSize == anySize)
        return TavikW_Result_Success;
    if (out.total != expectedSize || out.blocks != BlockCount(expectedSize))
        return TavikW_Result_MalformedReply;
    return TavikW_Result_Success;
}

TavikW_Result ParseBlockReply(const uint8_t* reply, int32_t length, int32_t blockLength, uint8_t& status)
{
    status = 0;
    if (length < 2 || reply[0] != packetStart)
        return TavikW_Result_MalformedReply;
    status = reply[1];
    if (status != 0)
        return TavikW_Result_Success;
    // The data after the block header must be exactly the asked length; the length field is
    // checked against it next.
    if (length < blockHeaderSize || length - blockHeaderSize != blockLength)
        return TavikW_Result_MalformedReply;
    if (LeReader(reply + 2, 4).i32() != blockLength)
        return TavikW_Result_MalformedReply;
    return TavikW_Result_Success;
}

}  // namespace tavikw
