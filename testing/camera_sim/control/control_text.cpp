/*
 * Converts between bytes and lowercase hex text for the control protocol, throwing ControlError on
 * text that does not decode.
 */
#include "control_text.h"

namespace camera_sim {

std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // Upper nibble first, so 0xa5 becomes "a5".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Bytes FromHex(const std::string& text)
{
    Bytes bytes;
    // high holds a pending first nibble, -1 when none; separators are skipped without resetting
    // it, so "0a-1B" and "0 a1b" both give {0x0a, 0x1b}.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == '-')
            continue;
        else
            throw ControlError(std::string("bad hex digit '") + c + "'");
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0)
        throw ControlError("odd number of hex digits");
    return bytes;
}

}  // namespace camera_sim
