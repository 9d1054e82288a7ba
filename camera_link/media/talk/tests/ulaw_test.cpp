// u-law encoding of the microphone samples against the G.711 table, and its refusals.
#include "tarn_talk_sender.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct UlawCase {
    int16_t sample;
    uint8_t code;
};

const UlawCase kTable[] = {
    {0, 0xFF},   // silence: positive zero
    {1, 0xFF},   // below one 14-bit step
    {-1, 0x7E},  // the arithmetic shift rounds towards minus: magnitude 1
    {4, 0xFE},   // first step of segment 0
    {-4, 0x7E},     {100, 0xF2},    {-100, 0x72},   {1000, 0xCE},  // segment 3
    {-1000, 0x4E},  {4000, 0xAF},                                  // segment 5
    {8158, 0x9F},                                                  // segment 6, top step
    {-8159, 0x1F},  {16000, 0x90},                                 // segment 7
    {-16376, 0x0F},                                                // 14-bit 4094 + bias 33 crosses into segment 7
    {32000, 0x80},                                                 // clipped at 8159
    {32767, 0x80},  {-32000, 0x00}, {-32768, 0x00},
};

TEST(Ulaw, EncodesTheG711Table)
{
    std::vector<int16_t> pcm;
    for (const UlawCase& c : kTable)
        pcm.push_back(c.sample);
    std::vector<uint8_t> out(pcm.size(), 0x55);
    ASSERT_EQ(Ulaw_ConvertBufLinear2Ulaw(pcm.data(), static_cast<uint32_t>(pcm.size() * 2), out.data()), 0);
    for (size_t i = 0; i < pcm.size(); ++i)
        EXPECT_EQ(out[i], kTable[i].code) << "sample " << kTable[i].sample;
}

TEST(Ulaw, RefusesBadArguments)
{
    int16_t pcm[2] = {0, 0};
    uint8_t out[2] = {0x55, 0x55};
    EXPECT_EQ(Ulaw_ConvertBufLinear2Ulaw(pcm, 3, out), -1);  // odd byte count
    EXPECT_EQ(Ulaw_ConvertBufLinear2Ulaw(pcm, 0, out), -1);
    EXPECT_EQ(Ulaw_ConvertBufLinear2Ulaw(nullptr, 4, out), -1);
    EXPECT_EQ(Ulaw_ConvertBufLinear2Ulaw(pcm, 4, nullptr), -1);
    EXPECT_EQ(out[0], 0x55);  // nothing written on a refusal
}

}  // namespace
