// G.711 u-law encoding of 16-bit linear samples, taken as 14-bit values.
#include "tarn_talk_sender.h"

namespace {

constexpr int32_t kClip = 8159;
constexpr int32_t kBias = 33;  // the 14-bit form of the usual bias of 132
constexpr int32_t kSegmentEnds[8] = {63, 127, 255, 511, 1023, 2047, 4095, 8191};

uint8_t encode(int16_t sample)
{
    int32_t value = sample >> 2;
    uint8_t mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    if (value > kClip)
        value = kClip;
    value += kBias;
    int32_t segment = 0;
    while (segment < 8 && value > kSegmentEnds[segment])
        ++segment;
    if (segment == 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    return static_cast<uint8_t>(((segment << 4) | ((value >> (segment + 1)) & 0x0F)) ^ mask);
}

}  // namespace

int32_t Ulaw_ConvertBufLinear2Ulaw(const int16_t* pcm, uint32_t byteCount, uint8_t* out)
{
    if (pcm == nullptr || out == nullptr || byteCount == 0 || byteCount % 2 != 0)
        return -1;
    for (uint32_t i = 0; i < byteCount / 2; ++i)
        out[i] = encode(pcm[i]);
    return 0;
}
