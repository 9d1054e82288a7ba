#include "tarn_time.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

long long elapsedUs(void (*fn)())
{
    auto t0 = Clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
}

TEST(TarnTime, SleepLandsOnWholeMilliseconds)
{
    // Below one millisecond nothing is slept; the fastest of several runs shows it on a busy machine.
    long long fastest = 1000000;
    for (int i = 0; i < 20; ++i)
        fastest = std::min(fastest, elapsedUs([] { tarn_usleep(999); }));
    EXPECT_LT(fastest, 500);
    EXPECT_GE(elapsedUs([] { tarn_usleep(1999); }), 1000);
    EXPECT_GE(elapsedUs([] { tarn_usleep(20000); }), 20000);
}

TEST(TarnTime, GettimeofdayMatchesSystemClock)
{
    tarn_timeval tv{};
    tarn_timezone tz{-1, -1};
    EXPECT_EQ(tarn_gettimeofday(&tv, &tz), 0);
    auto sys =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(tv.tv_sec, sys, 1);
    EXPECT_GE(tv.tv_usec, 0);
    EXPECT_LE(tv.tv_usec, 999999);
    EXPECT_TRUE(tz.tz_dsttime == 0 || tz.tz_dsttime == 1);
    EXPECT_EQ(tarn_gettimeofday(nullptr, nullptr), 0);
}

TEST(TarnTime, MillisecondClockIsTheSteadyClockNotTheWallClock)
{
    // Read between two steady readings, so that the test holds however long the thread is held up.
    auto steadyMs = [] {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    };
    const uint32_t before = steadyMs();
    const uint32_t clock = tarn_get_time_msec();
    const uint32_t after = steadyMs();
    EXPECT_LE(clock - before, after - before);
}

TEST(TarnTime, MillisecondDifferenceSurvivesTheWrap)
{
    // Put the clock 5 ms before the 32-bit wrap, then read across it.
    static uint32_t offset;
    offset = 0xFFFFFFFFu - tarn_steady_msec() - 4;
    tarn_library_clock.set_for_test([] { return tarn_steady_msec() + offset; });
    uint32_t before = tarn_get_time_msec();
    tarn_usleep(20000);
    uint32_t after = tarn_get_time_msec();
    tarn_library_clock.set_for_test(nullptr);

    EXPECT_GT(before, 0xFFFFFF00u);
    EXPECT_LT(after, 1000u);  // wrapped to a small value
    uint32_t diff = after - before;
    EXPECT_GE(diff, 20u);
    EXPECT_LT(diff, 1000u);
}

}  // namespace
