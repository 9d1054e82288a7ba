/*
 * Little-endian values are written by appending to Bytes and read back with LeIn, which never
 * reads out of range. A short read yields zeros and sets a flag, so a caller can parse a whole
 * packet and check isShort once.
 */
#include "le_bytes.h"

namespace camera_sim::vision {

void PutLe16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void PutLe32(Bytes& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

void PutText(Bytes& out, const std::string& text, size_t field)
{
    // Text longer than the field is cut; shorter text is padded with zeros.
    for (size_t i = 0; i < field; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

uint8_t LeIn::u8()
{
    if (at_ >= bytes_.size()) {
        short_ = true;
        return 0;
    }
    return bytes_[at_++];
}

uint16_t LeIn::u16()
{
    // The low byte is read in its own statement because the order of two u8() calls within one
    // expression is unspecified.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
}

uint32_t LeIn::u32()
{
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
}

Bytes LeIn::take(size_t count)
{
    // On a short take the cursor moves to the end, so every later read is short as well. The
    // caller still gets count zero bytes.
    if (left() < count) {
        short_ = true;
        at_ = bytes_.size();
        return Bytes(count, 0);
    }
    Bytes out(bytes_.begin() + static_cast<long>(at_), bytes_.begin() + static_cast<long>(at_ + count));
    at_ += count;
    return out;
}

}  // namespace camera_sim::vision
