// The stream-timing table: a live view's video through the stream's packet manager and source into the
// real decode thread (stream_timing_fixture.h), for clean, lossy and clock-stepping cameras.
#include "picture_accounting.h"
#include "stream_timing_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace stream_timing;

// Nothing lost: every frame is decoded (the last one stays in the demultiplexer until another begins).
class CleanStream : public StreamTiming {};

TEST_P(CleanStream, SkipsNoPicture)
{
    const outcome out = run(GetParam());
    EXPECT_EQ(0u, out.skipped) << describe(m->counts);
    EXPECT_EQ(0u, out.broken);
    EXPECT_EQ(kFrames - 1, out.decoded) << describe(m->counts);
}

std::vector<stream_case> clean_streams()
{
    std::vector<stream_case> cases = {
        {"15 fps, exact"},
        {"30 fps, exact", 30},
        {"frame rate 15 -> 5 fps", 15, 5},
        {"frame rate 30 -> 10 fps", 30, 10},
        {"pause of 300 ms", 15, 0, 0, 0, 300},
        {"pause of 1 s", 15, 0, 0, 0, 1000},
        {"pause of 3 s", 15, 0, 0, 0, 3000},
    };
    for (unsigned seed = 1; seed <= 3; ++seed) {
        cases.push_back({"15 fps, jitter +-25 ms", 15, 0, 25, 0, 0, 0, 100000, Loss::none, seed});
        cases.push_back({"30 fps, jitter +-10 ms", 30, 0, 10, 0, 0, 0, 100000, Loss::none, seed});
        cases.push_back({"buffer flush in 5 % of frames", 15, 0, 0, 0.05, 0, 0, 100000, Loss::none, seed});
    }
    cases.push_back({"flush 1 %, jitter +-20 ms", 15, 0, 20, 0.01, 0, 0, 100000, Loss::none, 4});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, CleanStream, ::testing::ValuesIn(clean_streams()), case_name);

// Losses: pictures may be skipped up to the next IDR picture, but none is shown broken.
class LossyStream : public StreamTiming {};

TEST_P(LossyStream, ShowsNoBrokenPicture)
{
    const outcome out = run(GetParam());
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    EXPECT_GT(out.decoded_after, 0u) << describe(m->counts);
}

std::vector<stream_case> lossy_streams()
{
    std::vector<stream_case> cases = {
        {"a group lost, the numbers lining up", 15, 0, 0, 0, 0, 0, 100000, Loss::group_lost},
        {"a group refused as late", 15, 0, 0, 0, 0, 0, 100000, Loss::group_late},
        {"a group without start codes", 15, 0, 0, 0, 0, 0, 100000, Loss::group_cut},
        {"a group lost, jitter +-25 ms", 15, 0, 25, 0, 0, 0, 100000, Loss::group_lost, 2},
        {"stray objects", 15, 0, 0, 0, 0, 0, 100000, Loss::strays},
        {"stray objects, pause of 1 s", 15, 0, 0, 0, 1000, 0, 100000, Loss::strays},
    };
    for (unsigned seed = 1; seed <= 6; ++seed)
        cases.push_back({"random losses, jitter +-20 ms", 15, 0, 20, 0.01, 0, 0, 100000, Loss::random, seed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, LossyStream, ::testing::ValuesIn(lossy_streams()), case_name);

// The camera's clock steps: the video shows again within the buffering time and one group of pictures,
// and goes on to the end, with no broken picture.
class ClockStep : public StreamTiming {};

TEST_P(ClockStep, TheVideoGoesOnWithinTheBufferingTimeAndAGroup)
{
    const stream_case& c = GetParam();
    const outcome out = run(c);
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    const int64_t group = std::llround(kGroup * 1000 / c.fps);
    EXPECT_GE(out.recovery, 0) << describe(m->counts);
    // The first picture shows when the frame after it is taken: two frame intervals for the test's steps.
    EXPECT_LE(out.recovery, kBufferingMsec + group + std::llround(2 * 1000 / c.fps)) << describe(m->counts);
    EXPECT_EQ(99u, out.decoded_after) << describe(m->counts);  // the last stays in the demultiplexer
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClockStep,
    ::testing::Values(stream_case{"back 10 s", 15, 0, 0, 0, 0, -10000},
                      stream_case{"reset from 40 days to 1 s", 15, 0, 0, 0, 0,
                                  1000 - 40 * kDay - int64_t{kMiddle} * 200 / 3, uint32_t(40 * kDay)},
                      stream_case{"forward 1 hour", 15, 0, 0, 0, 0, 3600 * 1000},
                      stream_case{"forward 10 s", 15, 0, 0, 0, 0, 10000},
                      stream_case{"back 10 s, jitter +-20 ms", 15, 0, 20, 0, 0, -10000, 100000, Loss::none, 3}),
    case_name);

}  // namespace
