// The stream-timing table: a live view's video through the stream's packet manager and source into the
// real decode thread (stream_timing_fixture.h), for clean, lossy and clock-stepping cameras and for
// cameras whose timestamps are now and then wild.
#include "picture_accounting.h"
#include "stream_timing_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>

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

// Strays of no picture from the step on: `per` every frame (scattered, so that no two agree), or one
// wild block three frames after it.
stream_case with_strays(stream_case c, uint32_t per)
{
    c.wild.offset = kHour;
    c.wild.extra_first = kMiddle + (per == 0 ? 3 : 0);
    c.wild.extra_every = per == 0 ? kFrames : 1;
    c.wild.extra_per = per == 0 ? 1 : per;
    c.wild.extra_blocks = per == 0 ? 1 : 0;
    c.wild.scattered = per != 0;
    return c;
}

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
    // The camera's clock set back by about a group of pictures or less: the frames after the step are
    // stamped among those before it, and the frame numbers of a group later line up.
    const std::pair<const char*, int64_t> backs[] = {
        {"clock back 0.5 s, jitter +-20 ms", 500},  {"clock back 0.95 s, jitter +-20 ms", 950},
        {"clock back 1 s, jitter +-20 ms", 1000},   {"clock back 1.05 s, jitter +-20 ms", 1050},
        {"clock back 1.1 s, jitter +-20 ms", 1100},
    };
    for (const auto& [name, back] : backs)
        cases.push_back({name, 15, 0, 20, 0, 0, -back});
    cases.push_back({"clock back 1 s, jitter +-5 ms", 15, 0, 5, 0, 0, -1000});
    cases.push_back({"clock back 1 s, exact", 15, 0, 0, 0, 0, -1000});
    // Many strays in each frame interval after a step, each far off the line and off each other: the
    // step's line forms as without them.
    const std::tuple<const char*, int64_t, uint32_t> crowded[] = {
        {"clock back 2 s, twelve strays every frame from the step", -2000, 12},
        {"clock back 5 s, four strays every frame from the step", -5000, 4},
        {"clock back 5 s, five strays every frame from the step", -5000, 5},
        {"clock back 5 s, twelve strays every frame from the step", -5000, 12},
        {"clock back 10 s, five strays every frame from the step", -10000, 5},
        {"clock forward 5 s, four strays every frame from the step", 5000, 4},
        {"clock forward 5 s, five strays every frame from the step", 5000, 5},
        {"clock forward 5 s, twelve strays every frame from the step", 5000, 12},
    };
    for (const auto& [name, step, per] : crowded)
        cases.push_back(with_strays({name, 15, 0, 0, 0, 0, step}, per));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, LossyStream, ::testing::ValuesIn(lossy_streams()), case_name);

// The camera's clock steps and the stream goes on from there: the video shows again a buffering time
// after the first frame of the new line, as at a start (the first picture when the frame after it is
// taken: a frame interval more), and loses no picture.
class ClockStep : public StreamTiming {};

TEST_P(ClockStep, TheVideoShowsAgainWithinTheBufferingTimeAndLosesNoPicture)
{
    const stream_case& c = GetParam();
    const outcome out = run(c);
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    EXPECT_GE(out.recovery, 0) << describe(m->counts);
    EXPECT_LE(out.recovery, kBufferingMsec + std::llround(1000 / c.fps)) << describe(m->counts);
    EXPECT_EQ(kFrames - 1, out.decoded) << describe(m->counts);  // the last stays in the demultiplexer
}

std::vector<stream_case> clock_steps()
{
    std::vector<stream_case> cases = {
        {"back 10 s", 15, 0, 0, 0, 0, -10000},
        {"reset from 40 days to 1 s", 15, 0, 0, 0, 0, 1000 - 40 * kDay - int64_t{kMiddle} * 200 / 3,
         uint32_t(40 * kDay)},
        {"forward 1 hour", 15, 0, 0, 0, 0, 3600 * 1000},
        {"forward 10 s", 15, 0, 0, 0, 0, 10000},
        {"back 10 s, jitter +-20 ms", 15, 0, 20, 0, 0, -10000, 100000, Loss::none, 3},
        // Steps longer than the buffering time and shorter than 10 s, as a time service corrects a clock.
        {"back 2 s", 15, 0, 0, 0, 0, -2000},
        {"back 3 s", 15, 0, 0, 0, 0, -3000},
        {"back 5 s", 15, 0, 0, 0, 0, -5000},
        {"back 7 s", 15, 0, 0, 0, 0, -7000},
        {"back 9.9 s", 15, 0, 0, 0, 0, -9900},
        {"forward 2 s", 15, 0, 0, 0, 0, 2000},
        {"forward 5 s", 15, 0, 0, 0, 0, 5000},
        {"forward 9.9 s", 15, 0, 0, 0, 0, 9900},
        {"back 2 s, jitter +-20 ms", 15, 0, 20, 0, 0, -2000, 100000, Loss::none, 5},
        {"back 5 s, jitter +-20 ms", 15, 0, 20, 0, 0, -5000, 100000, Loss::none, 6},
        {"back 9.9 s, jitter +-20 ms", 15, 0, 20, 0, 0, -9900, 100000, Loss::none, 7},
        {"forward 2 s, jitter +-20 ms", 15, 0, 20, 0, 0, 2000, 100000, Loss::none, 8},
        {"forward 9.9 s, jitter +-20 ms", 15, 0, 20, 0, 0, 9900, 100000, Loss::none, 9},
    };
    stream_case block{"back 10 s, a wild block three frames after", 15, 0, 0, 0, 0, -10000};
    stream_case two{"back 10 s, two strays every frame from the step", 15, 0, 0, 0, 0, -10000};
    stream_case three{"forward 5 s, three strays every frame from the step", 15, 0, 0, 0, 0, 5000};
    cases.push_back(with_strays(block, 0));
    cases.push_back(with_strays(two, 2));
    cases.push_back(with_strays(three, 3));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, ClockStep, ::testing::ValuesIn(clock_steps()), case_name);

// The camera's clock steps, a little or a lot, strays come among its frames, or the network delays,
// bunches, reorders or repeats its blocks; at 15, 25 and 30 frames a second. The time line tells the two
// apart by the camera's send order: every picture is shown but the last, none broken, and two pictures
// shown one after the other are never further apart than the buffering time and a frame (a latency that
// grows holds the picture for its own length).
class SendOrder : public StreamTiming {};

TEST_P(SendOrder, ShowsEveryPictureWithoutALongGap)
{
    const stream_case& c = GetParam();
    const outcome out = run(c);
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    EXPECT_EQ(c.frames - 1, out.decoded) << describe(m->counts);
    const int64_t grows = std::max<int64_t>(0, c.network.latency_step);
    EXPECT_LE(out.max_gap, 1300 + grows) << describe(m->counts);
}

stream_case stepping(const char* name, int64_t step, int64_t second = 0, int32_t jitter = 0, unsigned seed = 1)
{
    stream_case c{name, 15, 0, jitter, 0, 0, step};
    c.seed = seed;
    c.second_step = second;
    return c;
}

stream_case over(const char* name, network_path net, size_t frames = kFrames)
{
    stream_case c{name};
    c.network = net;
    c.frames = frames;
    return c;
}

std::vector<stream_case> send_order_rows()
{
    stream_case firstZero = stepping("the first frame stamped 0", 0);
    firstZero.first_stamp = 0;
    stream_case strays{"five one-block strays a frame, 1.2 to 20 s off the line"};
    strays.wild.offset = 1200;
    strays.wild.offset_max = 20000;
    strays.wild.extra_every = 1;
    strays.wild.extra_first = kGroup;  // once the stream has shown its pace
    strays.wild.extra_per = 5;
    strays.wild.extra_blocks = 1;
    network_path congested, backlog, reordered, repeated, grows, drops;
    congested.slow_until = 1000;
    congested.slow_by = 1250;
    backlog.backlog = 3000;
    reordered.reorder = 5;
    repeated.repeats = 0.05;
    grows.latency_step = 1500;
    drops.latency_step = -1500;
    // A camera that stops half a second after its clock stepped: what it sent since is shown.
    stream_case stops = stepping("clock back 2 s, the camera stops half a second later", -2000);
    stops.frames = kMiddle + 8;
    const std::vector<stream_case> rows = {
        stepping("clock forward 1.1 s, back again 2 s later", 1100, -1100),
        stepping("clock forward 1 s, back again 2 s later", 1000, -1000),
        stepping("clock back 2 s", -2000),
        stepping("clock back 30 ms", -30),
        stepping("clock back 70 ms", -70),
        stepping("clock forward 1.2 s, jitter +-20 ms", 1200, 0, 20, 1),
        stepping("clock forward 1.2 s, jitter +-20 ms", 1200, 0, 20, 2),
        firstZero,
        strays,
        stops,
    };
    std::vector<stream_case> cases;
    // A camera's stamps jitter by less than half a frame interval.
    for (double fps : {15.0, 25.0, 30.0})
        for (stream_case c : rows) {
            c.jitter = std::min<int32_t>(c.jitter, int32_t(1000 / fps / 3));
            cases.push_back(at_fps(c, fps));
        }
    for (const stream_case& c :
         {over("a congested start: the first second 1.25 s late", congested),
          over("a backlog of 3 s at connect", backlog), over("blocks reordered by up to five", reordered),
          over("late repeats of 5 % of the blocks", repeated), over("the latency grows by 1.5 s", grows),
          over("the latency drops by 1.5 s", drops)})
        cases.push_back(at_fps(c, 25));
    for (unsigned seed = 3; seed <= 6; ++seed)
        cases.push_back(stepping("clock forward 1.2 s, jitter +-20 ms", 1200, 0, 20, seed));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, SendOrder, ::testing::ValuesIn(send_order_rows()), fps_case_name);

// The camera's numbering taken only as far as it holds: sequence numbers that jump or begin again, alone or
// with a step of its clock, are told as a step is; another sender's blocks on the wire among the camera's, and
// floods of one-block strays, cost only themselves.
stream_case jumping(const char* name, uint16_t jump, int64_t step)
{
    stream_case c{name, 15, 0, 0, 0, 0, step};
    c.sequence.jump = jump;
    return c;
}

// Numbers at 30,000 when they begin again at 0, so that 0 is no old sequence.
stream_case from_zero(const char* name, int64_t step, uint32_t firstStamp = 100000)
{
    stream_case c{name, 15, 0, 0, 0, 0, step, firstStamp};
    c.sequence.first = 16000;
    c.sequence.from_zero = true;
    return c;
}

std::vector<stream_case> numbering_rows()
{
    std::vector<stream_case> cases;
    for (double fps : {15.0, 25.0, 30.0}) {
        const int64_t toOneSecond = 1000 - 100000 - std::llround(kMiddle * 1000 / fps);
        const stream_case rows[] = {
            jumping("numbering jumps by 40,000", 40000, 0),
            jumping("numbering jumps by 32,767", 32767, 0),
            jumping("numbering jumps by 20,000", 20000, 0),
            jumping("numbering jumps by 1,000", 1000, 0),
            jumping("numbering jumps by 20,000, clock back 2 s", 20000, -2000),
            jumping("numbering jumps by 20,000, clock forward 5 s", 20000, 5000),
            jumping("numbering jumps by 40,000, clock back 2 s", 40000, -2000),
            jumping("numbering jumps by 1,000, clock back 2 s", 1000, -2000),
            jumping("numbering jumps by 1,000, clock forward 5 s", 1000, 5000),
            // The camera starts again: its numbers from 0, its clock from 1 s, or set back.
            from_zero("numbering from 0 again, clock to 1 s", toOneSecond),
            from_zero("numbering from 0 again, clock back 3 s", -3000, 10000),
        };
        for (const stream_case& c : rows)
            cases.push_back(at_fps(c, fps));
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Numbering, SendOrder, ::testing::ValuesIn(numbering_rows()), fps_case_name);

stream_case sender(const char* name, int64_t offset, uint16_t ahead)
{
    stream_case c{name};
    c.other = {offset, ahead};
    return c;
}

// One-block strays after every frame from the first second on, each `near` to `far` ms off the line either way.
stream_case one_block_strays(const char* name, uint32_t per, int64_t near, int64_t far, size_t frames)
{
    stream_case c{name};
    c.frames = frames;
    c.wild.offset = near;
    c.wild.offset_max = far;
    c.wild.extra_every = 1;
    c.wild.extra_first = kGroup;
    c.wild.extra_per = per;
    c.wild.extra_blocks = 1;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Mixed, SendOrder,
    ::testing::Values(sender("a second camera 2 s ahead, numbered 50 ahead", 2000, 50),
                      sender("a replay 60 s old, numbered 100 ahead", -60000, 100),
                      one_block_strays("ten one-block strays a frame, 1.2 to 20 s off", 10, 1200, 20000, kFrames),
                      one_block_strays("ten one-block strays a frame, 0.25 to 2 s off", 10, 250, 2000, kFrames),
                      one_block_strays("300 one-block strays a frame", 300, 1200, kDay, 150),
                      one_block_strays("1,000 one-block strays a frame", 1000, 1200, kDay, 150)),
    fps_case_name);

// A clock set forward by less than 10 s at 20 s into a stream of 130 s: no frame after it waits longer
// than those before it, while the minute's clock-difference average would still be catching up.
TEST_F(VideoTiming, AClockSetForward2SecondsHoldsNoFrameLonger)
{
    stream_case c{"clock forward 2 s at 20 s, 130 s", 15, 0, 0, 0, 0, 2000};
    c.frames = 1950;
    const outcome out = run(c);
    EXPECT_LE(out.max_hold, kBufferingMsec + std::llround(1000 / c.fps)) << describe(m->counts);
    EXPECT_EQ(c.frames - 1, out.decoded) << describe(m->counts);
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
}

// Wild timestamps among a stream that goes on on its line: extra objects of no picture and frames stamped
// far off cost only themselves. Every frame on the line is shown but the last, which stays in the
// demultiplexer; the wild frames are the last of their groups, so that no other frame refers to them.
class WildStamps : public StreamTiming {};

TEST_P(WildStamps, CostOnlyThemselves)
{
    const outcome out = run(GetParam());
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    EXPECT_EQ(0u, out.second_line) << describe(m->counts);
    EXPECT_EQ(decodable_pictures(on_line()), out.decoded) << describe(m->counts);
}

stream_case wild_case(const char* name, wild_stamps w, size_t frames = kFrames)
{
    stream_case c{name};
    c.wild = w;
    c.frames = frames;
    return c;
}

// An extra object after every `every` frames, the first after the frame in the middle of the first group.
wild_stamps extra_objects(uint32_t every, int64_t offset, uint32_t blocks = 0)
{
    wild_stamps w;
    w.offset = offset;
    w.extra_every = every;
    w.extra_first = 7;
    w.extra_blocks = blocks;
    return w;
}

// `on` frames on the line, then `off` on a second line `offset` ms off it, and so on.
wild_stamps second_line(uint32_t on, uint32_t off, int64_t offset)
{
    wild_stamps w;
    w.offset = offset;
    w.line_on = on;
    w.line_off = off;
    return w;
}

// Two extra objects with each of 20 frames from frame 100, stamped by turns at two fixed stamps.
wild_stamps alternating(int64_t offset)
{
    wild_stamps w = extra_objects(1, offset);
    w.extra_first = 100;
    w.extra_count = 20;
    w.extra_per = 2;
    w.alternate = true;
    return w;
}

std::vector<stream_case> wild_streams()
{
    wild_stamps nextFrame = extra_objects(15, 0, 1);
    nextFrame.extra_as_next_frame = true;
    return {
        wild_case("an extra object an hour ahead every second", extra_objects(15, kHour)),
        wild_case("an extra object 10 s ahead every second", extra_objects(15, 10000)),
        wild_case("an extra object 10 s back every second", extra_objects(15, -10000)),
        wild_case("an extra object a day back every second", extra_objects(15, -kDay)),
        wild_case("an extra object an hour ahead every 2 s", extra_objects(30, kHour)),
        wild_case("an extra object an hour ahead every 3 s", extra_objects(45, kHour)),
        wild_case("an extra object an hour ahead every 5 s", extra_objects(75, kHour)),
        wild_case("an extra object an hour ahead every 10 s", extra_objects(150, kHour)),
        wild_case("an extra block an hour ahead every second", extra_objects(15, kHour, 1)),
        wild_case("an extra block stamped as the next frame every second", nextFrame),
        wild_case("the frame before each IDR picture an hour ahead", second_line(14, 1, kHour)),
        wild_case("the frame before each IDR picture 10 s ahead", second_line(14, 1, 10000)),
        wild_case("the frame before each other IDR picture 10 s back", second_line(29, 1, -10000)),
        wild_case("20 extra objects an hour ahead at two stamps by turns", alternating(kHour)),
        wild_case("20 extra objects 3 s back at two stamps by turns", alternating(-3000)),
    };
}

INSTANTIATE_TEST_SUITE_P(Streams, WildStamps, ::testing::ValuesIn(wild_streams()), case_name);

// Frames on two time lines by turns, as garbage from a camera: the line the stream mostly follows is
// shown. The first line keeps it on a tie; frames missing from a line leave only the pictures its own
// frames make whole.
class InterleavedLines : public StreamTiming {};

TEST_P(InterleavedLines, ShowTheLineTheStreamMostlyFollows)
{
    const stream_case& c = GetParam();
    const outcome out = run(c);
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    if (c.wild.line_off <= c.wild.line_on) {
        EXPECT_EQ(0u, out.second_line) << describe(m->counts);
        EXPECT_EQ(decodable_pictures(on_line()), out.decoded) << describe(m->counts);
    } else {
        EXPECT_GT(out.second_line_after, 0u) << describe(m->counts);
        EXPECT_EQ(out.second_line_after, out.decoded_after) << describe(m->counts);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InterleavedLines,
    ::testing::Values(wild_case("every other frame on a second line 10 s back", second_line(1, 1, -10000)),
                      wild_case("every other frame on a second line 10 s ahead", second_line(1, 1, 10000)),
                      wild_case("every other frame on a second line an hour ahead", second_line(1, 1, kHour)),
                      wild_case("one frame in three on a second line an hour ahead", second_line(4, 2, kHour)),
                      // Ending on the line: a stream that ends on a run shows it.
                      wild_case("runs of 45 frames on the line, 15 on a second 10 s back", second_line(45, 15, -10000),
                                kFrames - 15),
                      wild_case("two frames in three on a second line an hour ahead", second_line(2, 4, kHour))),
    case_name);

// Runs of frames longer than the buffering time on each of two lines by turns are the camera's clock
// stepping back and forth: each run is followed, and every frame is shown but the last.
TEST_F(VideoTiming, RunsOfThreeSecondsOnTwoLinesByTurnsAreFollowed)
{
    const size_t frames = 14 * 45;
    const outcome out = run(wild_case("runs of 45 frames on two lines 10 s apart", second_line(45, 45, 10000), frames));
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    EXPECT_EQ(frames - 1, out.decoded) << describe(m->counts);
}

// One wild block, refused or taken, moves the clock-difference estimate by no more than ordinary lateness:
// over two minutes no frame is held past the buffering time and a frame interval, nor released before the
// buffering time less the before-allow time and a frame interval, in the minute the block came or the next.
class OneWildBlock : public StreamTiming {};

TEST_P(OneWildBlock, HoldsNoFramePastTheBufferingTimeAndAFrameInterval)
{
    const stream_case& c = GetParam();
    const outcome out = run(c);
    const int64_t interval = std::llround(1000 / c.fps);
    EXPECT_LE(out.max_hold, kBufferingMsec + interval) << describe(m->counts);
    EXPECT_GE(out.min_hold, int64_t{kBufferingMsec} - kBeforeAllowMsec - interval) << describe(m->counts);
    EXPECT_EQ(decodable_pictures(on_line()), out.decoded) << describe(m->counts);
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
}

stream_case one_block(const char* name, int64_t offset)
{
    wild_stamps w;
    w.offset = offset;
    w.extra_every = 1;
    w.extra_first = 150;  // 10 s in, inside the first averaging minute
    w.extra_count = 1;
    w.extra_blocks = 1;
    return wild_case(name, w, 1950);  // 130 s: the minute after it closes too
}

INSTANTIATE_TEST_SUITE_P(Streams, OneWildBlock,
                         ::testing::Values(one_block("one block an hour back", -kHour),
                                           one_block("one block a day back", -kDay),
                                           one_block("one block an hour ahead", kHour),
                                           one_block("one block 9 s ahead", 9000),
                                           one_block("one block 9 s back", -9000)),
                         case_name);

// Wild blocks mixed into a clean stream at random: in most seconds, with a random frame, one block or one
// whole extra object stamped near the line (up to 20 s either way), far off it (10 s to a day) or anywhere.
// They cost only themselves. Each run draws its seed afresh and prints it; STREAM_TIMING_SEED repeats one.
class RandomWildBlocks : public VideoTiming, public ::testing::WithParamInterface<int64_t> {};

unsigned draw_seed()
{
    if (const char* seed = std::getenv("STREAM_TIMING_SEED"))
        return unsigned(std::strtoul(seed, nullptr, 10));
    return std::random_device{}();
}

TEST_P(RandomWildBlocks, CostOnlyThemselves)
{
    // The seeds of runs that once failed are played again as they were.
    const unsigned seed = GetParam() > 100 ? unsigned(GetParam()) : draw_seed();
    std::printf("seed %u (STREAM_TIMING_SEED=%u repeats this run)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("STREAM_TIMING_SEED=" + std::to_string(seed));
    stream_case c{"random wild blocks"};
    c.seed = seed;
    std::mt19937 rng(seed);
    std::vector<sent_frame> frames = plan(c, rng);  // in frame order: nothing is flushed
    std::set<uint32_t> stamps;
    for (const sent_frame& f : frames)
        stamps.insert(f.stamp);
    std::uniform_int_distribution<int64_t> near(-20000, 20000), far(10000, kDay);
    for (size_t second = 0; second * kGroup < frames.size(); ++second) {
        if (!std::bernoulli_distribution(0.8)(rng))
            continue;
        // Not after the last frame, which with nothing after it stays in the demultiplexer.
        const size_t last = std::min(kGroup - 1, frames.size() - 2 - second * kGroup);
        sent_frame& f = frames[second * kGroup + std::uniform_int_distribution<size_t>(0, last)(rng)];
        const bool whole = std::bernoulli_distribution(0.5)(rng);
        uint32_t stamp = 0;
        do {
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
            case 0:
                stamp = uint32_t(f.stamp + near(rng));
                break;
            case 1:
                stamp = uint32_t(f.stamp + (std::bernoulli_distribution(0.5)(rng) ? far(rng) : -far(rng)));
                break;
            default:
                stamp = uint32_t(rng());
                break;
            }
            // A whole object stamped exactly as a frame makes one group of two objects, of which the
            // source hands over one: a collision, not a wild stamp.
        } while (whole && stamps.count(stamp) != 0);
        // Nor after the frame before it: a stray stamped past the last frame holds that frame aside as the
        // start of a step the stream ends in, and the one before it stays in the demultiplexer.
        if (f.index + 2 < frames.size())
            f.extras.push_back({stamp, whole ? 0u : 1u});
    }
    const outcome out = run(c, frames);
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    EXPECT_EQ(kFrames - 1, out.decoded) << describe(m->counts);
}

INSTANTIATE_TEST_SUITE_P(Runs, RandomWildBlocks, ::testing::Range(int64_t{1}, int64_t{9}));
// A stray just ahead of the line's pace, then frames held aside till the stream ends; a stray released
// just before a step's first frames; a stray just ahead, frames measured across it; a whole object
// stamped a frame behind the line, sent after its newest, and one stamped less than a frame behind; a stray
// ahead in the stream's first frames.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomWildBlocks,
                         ::testing::Values(int64_t{1097838134}, int64_t{4018529264}, int64_t{2553009311},
                                           int64_t{1339062018}, int64_t{3075141813}, int64_t{1630454621}));

}  // namespace
