// The pacing schedule of one chunk on a fake clock: bursts between the pacing points, the chunk's span at
// 71400 bytes per second, and packets dropped one interval of lag each once the sender is too far behind.
#include "tarn_talk_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Time moves only when the pacing sleeps (in whole milliseconds, like the library's sleep).
struct FakeClock : tarn_talk_clock {
    uint64_t now = 1000000000;
    uint64_t nowUsec() override { return now; }
    void sleepUsec(uint32_t usec) override { now += usec / 1000 * 1000; }
};

struct Sent {
    uint32_t packet;
    uint64_t at;
};

std::vector<Sent> PaceChunk(tarn_talk_pacing& pacing, uint32_t packetSize, FakeClock& clock)
{
    std::vector<Sent> sent;
    EXPECT_EQ(tarn_talk_pace_chunk(pacing, 16, packetSize, clock,
                                   [&](uint32_t i) {
                                       sent.push_back({i, clock.now});
                                       return 0;
                                   }),
              0);
    return sent;
}

struct ScheduleCase {
    uint32_t packetSize;
    uint32_t interval;
    std::vector<size_t> bursts;  // packets sent back to back between two sleeps
};

class PaceSchedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(PaceSchedule, SpreadsAChunkAtTheByteRate)
{
    const ScheduleCase& c = GetParam();
    EXPECT_EQ(tarn_talk_interval_usec(c.packetSize), c.interval);
    FakeClock clock;
    const uint64_t start = clock.now;
    tarn_talk_pacing pacing{};
    std::vector<Sent> sent = PaceChunk(pacing, c.packetSize, clock);
    ASSERT_EQ(sent.size(), 16u);
    std::vector<size_t> bursts{1};
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_LE(sent[i].at, start + i * c.interval) << "packet " << i << " late";
        if (sent[i].at == sent[i - 1].at)
            ++bursts.back();
        else
            bursts.push_back(1);
    }
    EXPECT_EQ(bursts, c.bursts);
    // The chunk ends half an interval (and the sleep's rounding) before 16 intervals have passed.
    EXPECT_LE(clock.now - start, 16u * c.interval);
    EXPECT_GE(clock.now - start, 16u * c.interval - c.interval / 2 - 1000);
    EXPECT_EQ(pacing.audio_send_delay_usec, 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, PaceSchedule,
                         testing::Values(ScheduleCase{208, 2915, {12, 4}},      // u-law: 2 slots of 104 bytes
                                         ScheduleCase{336, 4716, {6, 6, 4}}));  // PCM: 2 slots of 168 bytes

struct LagCase {
    uint32_t lagUsec;
    int chunks;
    size_t sent;  // packets sent over all chunks
    uint32_t lagAfter;
};

class PaceLag : public testing::TestWithParam<LagCase> {};

TEST_P(PaceLag, DropsOneIntervalOfLagPerPacketOnlyAboveHalfASecond)
{
    const LagCase& c = GetParam();
    FakeClock clock;
    tarn_talk_pacing pacing{0, c.lagUsec};
    std::vector<Sent> sent;
    for (int chunk = 0; chunk < c.chunks; ++chunk) {
        for (const Sent& s : PaceChunk(pacing, 208, clock))
            sent.push_back({chunk * 16 + s.packet, s.at});
    }
    EXPECT_EQ(sent.size(), c.sent);
    EXPECT_EQ(pacing.audio_send_delay_usec, c.lagAfter);
    if (!sent.empty()) {
        EXPECT_EQ(sent.front().packet, 16u * c.chunks - c.sent);  // dropped first, sent from there on
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lags, PaceLag,
    testing::Values(
        // 600 ms: 206 packets dropped (205 intervals and the rest), then the sender is on time again.
        LagCase{600000, 13, 2, 0},
        // One microsecond over the limit: the whole chunk is dropped, one interval each.
        LagCase{500001, 1, 0, 500001 - 16 * 2915},
        // At or below the limit every packet goes out and the lag shrinks by the chunk's schedule.
        LagCase{500000, 1, 16, 500000 - 16 * 2915}, LagCase{400000, 1, 16, 400000 - 16 * 2915}));

TEST(Pace, SendFailureEndsTheChunk)
{
    FakeClock clock;
    tarn_talk_pacing pacing{};
    uint32_t calls = 0;
    EXPECT_EQ(tarn_talk_pace_chunk(pacing, 16, 208, clock,
                                   [&](uint32_t i) {
                                       ++calls;
                                       return i == 3 ? -1 : 0;
                                   }),
              -1);
    EXPECT_EQ(calls, 4u);
}

}  // namespace
