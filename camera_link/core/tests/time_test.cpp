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
    // Read between two system clock readings, so that the test holds however long the thread is held up.
    auto systemSeconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    tarn_timeval tv{};
    tarn_timezone tz{-1, -1};
    const auto before = systemSeconds();
    EXPECT_EQ(tarn_gettimeofday(&tv, &tz), 0);
    const auto after = systemSeconds();
    EXPECT_GE(tv.tv_sec, before);
    EXPECT_LE(tv.tv_sec, after);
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
    // Put the clock 5 ms before the 32-bit wrap, then read across it. A thread held up past the wrap before
    // its first reading puts the clock back again, so that the reading comes before the wrap on any machine.
    static uint32_t offset;
    uint32_t start = 0, before = 0;
    for (int tries = 0; tries < 100 && before < 0xFFFFFF00u; ++tries) {
        start = tarn_steady_msec();
        offset = 0xFFFFFFFFu - start - 4;
        tarn_library_clock.set_for_test([] { return tarn_steady_msec() + offset; });
        before = tarn_get_time_msec();
    }
    ASSERT_GE(before, 0xFFFFFF00u) << "the clock never read just before the wrap";
    tarn_usleep(20000);
    uint32_t after = tarn_get_time_msec();
    const uint32_t end = tarn_steady_msec();
    tarn_library_clock.set_for_test(nullptr);

    EXPECT_LT(after, before);  // wrapped to a small value
    uint32_t diff = after - before;
    EXPECT_GE(diff, 20u);
    EXPECT_LE(diff, end - start);  // no more than passed, however long the sleep took
}

}  // namespace
