#include "jpeg_scans.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kStuffedZero = 0x00;  // 0xFF 0x00: a data byte 0xFF in entropy-coded data
constexpr uint8_t kTem = 0x01;
constexpr uint8_t kRst0 = 0xD0, kRst7 = 0xD7;
constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA;

}  // namespace

int CountJpegScans(const uint8_t* bytes, size_t size, int stopAt)
{
    // Markers are found as the decoder finds them: the next 0xFF, any fill bytes 0xFF after it, then a
    // code. That also steps over each scan's entropy-coded data, which holds no other 0xFF than stuffed
    // bytes and restart markers. A segment is skipped by its length, as the decoder skips it; a length
    // below its own two bytes skips only those.
    int scans = 0;
    size_t at = 0;
    while (scans < stopAt) {
        // Most of the bytes are entropy-coded data, a picture's worth per scan: searched for with the C
        // library's memchr, which looks at many bytes at once.
        const void* marker = at < size ? std::memchr(bytes + at, 0xFF, size - at) : nullptr;
        at = marker ? size_t(static_cast<const uint8_t*>(marker) - bytes) : size;
        while (at < size && bytes[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const uint8_t code = bytes[at++];
        if (code == kEoi)
            break;
        if (code == kStuffedZero || code == kTem || code == kSoi || (code >= kRst0 && code <= kRst7))
            continue;  // no segment
        if (code == kSos)
            ++scans;
        if (size - at < 2)
            break;
        at += std::max<size_t>(size_t{bytes[at]} << 8 | bytes[at + 1], 2);
    }
    return scans;
}
