#include "text_test.h"

#include <cstdint>

namespace win {

namespace {

bool IsControl(uint32_t c) { return c == 0x000D || c == 0x000A || c == 0x0009 || c == 0x0020 || c == 0x3000; }

}  // namespace

bool IsTextUnicode(const void* buffer, int size, int* tests)
{
    if (!tests)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const int asked = *tests;
    int held = 0;
    if (bytes && size >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE)
            held |= IS_TEXT_UNICODE_SIGNATURE;
        if (bytes[0] == 0xFE && bytes[1] == 0xFF)
            held |= IS_TEXT_UNICODE_REVERSE_SIGNATURE;
        for (int i = 0; i + 1 < size; i += 2) {
            if (IsControl(bytes[i] | (bytes[i + 1] << 8)))
                held |= IS_TEXT_UNICODE_CONTROLS;
            if (IsControl((bytes[i] << 8) | bytes[i + 1]))
                held |= IS_TEXT_UNICODE_REVERSE_CONTROLS;
        }
    }
    *tests = asked & held;
    return *tests != 0;
}

}  // namespace win
