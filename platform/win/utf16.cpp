#include "utf16.h"

namespace win {

std::string EncodeUtf16Le(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&out](uint32_t unit) {
        out += char(unit & 0xFF);
        out += char(unit >> 8);
    };
    for (wchar_t ch : text) {
        uint32_t c = uint32_t(ch);
        if (c > 0x10FFFF)
            c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 | (c >> 10));
            put(0xDC00 | (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::wstring DecodeUtf16(const uint8_t* bytes, size_t size, bool bigEndian)
{
    std::wstring out;
    size_t count = size / 2;
    out.reserve(count);
    auto unit = [&](size_t i) -> uint32_t {
        uint32_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out += wchar_t(c);
    }
    return out;
}

}  // namespace win
