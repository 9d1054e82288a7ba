#pragma once
// camera_sim's own little-endian reading and writing of vision packets (never the library's).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camera_sim::vision {

using Bytes = std::vector<uint8_t>;

void PutLe16(Bytes& out, uint32_t v);
void PutLe32(Bytes& out, uint32_t v);
void PutText(Bytes& out, const std::string& text, size_t field);  // zero-padded, cut to the field

// Reads at a position; reads past the end give 0 and set `short_`.
class LeIn {
public:
    LeIn(const Bytes& bytes, size_t at = 0) : bytes_(bytes), at_(at) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    Bytes take(size_t count);
    size_t left() const { return at_ < bytes_.size() ? bytes_.size() - at_ : 0; }
    bool isShort() const { return short_; }

private:
    const Bytes& bytes_;
    size_t at_;
    bool short_ = false;
};

}  // namespace camera_sim::vision
