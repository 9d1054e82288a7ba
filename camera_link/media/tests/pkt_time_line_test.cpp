// The packet manager's time line and clock-difference estimate, on an injected clock: the line follows a
// camera whose clock steps, judged in the order the camera sent its blocks; blocks stamped off the line
// among a stream that stays on it cost only themselves; what a network does to arrival is no step; and no
// refused or wild block moves the estimate.
#include "avt_clock_average.h"
#include "avt_pkt_list.h"
#include "pkt_manage_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace {

using mediatest::g_pkt_now;
using mediatest::PktManage;

constexpr uint32_t kStart = 1000000;  // the clock when the line's first block comes
constexpr int64_t kHour = 3600 * 1000;
constexpr int64_t kDay = 24 * kHour;

// A line of blocks stamped 1000 to 1900, 100 ms apart as they came, the first released; the test goes on from there
// with blocks 100 ms apart, on the line or off it.
class TimeLine : public PktManage {
protected:
    void SetUp() override
    {
        PktManage::SetUp();
        for (uint16_t i = 0; i < 10; ++i) {
            g_pkt_now = kStart + 100u * i;
            Insert(1000 + 100u * i, i);
        }
        g_pkt_now = kStart + 1200;
        ASSERT_EQ(Release(), (Group{{1000, 0}}));
    }
    // The line's timestamp at the clock's time.
    static uint32_t OnLine() { return 1000 + (g_pkt_now - kStart); }
    // The next block, at the clock's next 100 ms, `off` ms off the line.
    int32_t Next(int64_t off)
    {
        g_pkt_now += 100;
        return Insert(uint32_t(OnLine() + off), seq++);
    }
    // Every block after the first comes out in send order, each group as it falls due, of `blocks` blocks
    // when that is not 0.
    void ExpectReleasedInSendOrder(size_t blocks = 0)
    {
        uint16_t expected = 1;
        while (expected < seq) {
            Group g = Release();
            if (g.empty()) {
                ASSERT_GT(wait, 0u) << expected;
                g_pkt_now += wait;
                continue;
            }
            if (blocks != 0) {
                ASSERT_EQ(g.size(), blocks);
            }
            for (const auto& [stamp, sequence] : g)
                EXPECT_EQ(sequence, expected++);
        }
    }

    uint16_t seq = 10;
};

TEST_F(TimeLine, BlocksFarOffAmongAStreamOnItsLineCostOnlyThemselves)
{
    for (int64_t off : {int64_t{kHour}, int64_t{-20000}, int64_t{10000}}) {
        SCOPED_TRACE(off);
        events.clear();
        // An object of two blocks far off the line, then the line goes on: the object is held aside and
        // dropped, each block reported, and no new line begins.
        g_pkt_now += 100;
        const uint32_t stamp = uint32_t(OnLine() + off);
        EXPECT_EQ(Insert(stamp, seq++), 0);
        EXPECT_EQ(Insert(stamp, seq++), 0);
        EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 0u);
        EXPECT_EQ(Next(0), 0);
        EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 2u);
        EXPECT_EQ(m.time_lines, 0u);
    }
    // Every block of the line is there and released on time.
    g_pkt_now = kStart + 1200 + 100;
    EXPECT_EQ(Release(), (Group{{1100, 1}}));
}

TEST_F(TimeLine, AStaleBlockFarOffKeepsTheRulesOfLateBlocks)
{
    EXPECT_EQ(Next(0), 0);
    EXPECT_EQ(Insert(OnLine() - 20000, 5), AVT_PKT_LATE);           // sent before the newest on the line
    EXPECT_EQ(Insert(OnLine() + 20000, 6), AVT_PKT_OFF_TIME_LINE);  // nor does one far ahead start a line
    EXPECT_EQ(m.time_lines, 0u);
}

// A step of the camera's clock, either way and of any size past the line's jitter: the blocks after it are
// held until their stamps span the buffering time, then join the line where the stream left it. Nothing
// is dropped or reported, and every block is released in send order a buffering time after it came.
TEST_F(TimeLine, AStepJoinsTheLineWhereTheStreamLeftItAndCostsNoBlock)
{
    const int64_t steps[] = {10000, -10000, kHour, -40 * 24 * kHour, -1000, -250, 1100, 2000};
    for (int64_t step : steps) {
        SCOPED_TRACE(step);
        TearDown();
        events.clear();
        SetUp();
        seq = 10;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(Next(0), 0);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(Next(step), 0);
            EXPECT_EQ(m.time_lines, 0u);
        }
        EXPECT_EQ(m.count, 14u);   // the old line's blocks; the step's are held aside
        EXPECT_EQ(Next(step), 0);  // its stamps span the buffering time
        EXPECT_EQ(m.time_lines, 1u);
        EXPECT_EQ(m.count, 27u);
        EXPECT_TRUE(events.empty());
        // Released in turn at the pace they came, the first of the step 100 ms after the old line's last.
        for (uint16_t s = 1; s < 28; ++s) {
            Group g = Release();
            if (g.empty()) {
                g_pkt_now += wait;
                g = Release();
            }
            ASSERT_EQ(g.size(), 1u) << s;
            EXPECT_EQ(g[0].second, s);
        }
        // The last is held the buffering time, as the old line's last was, less the before-allow time.
        EXPECT_EQ(g_pkt_now - kStart, 3000u + 1200u - 100u);
    }
}

// Strays after every frame of a step, each stamped far off the line and off each other: the step's line
// forms as without them, and each stray costs only itself.
TEST_F(TimeLine, AStepsLineFormsWhateverTheStraysAmongIt)
{
    for (int64_t step : {int64_t{-5000}, int64_t{5000}, int64_t{kHour}}) {
        for (int perFrame : {5, 40}) {
            SCOPED_TRACE(std::to_string(step) + " ms, strays a frame " + std::to_string(perFrame));
            TearDown();
            events.clear();
            SetUp();
            seq = 10;
            uint32_t strays = 0;
            int frames = 0;
            while (m.time_lines == 0 && frames < 20) {
                ASSERT_EQ(Next(step), 0);
                ++frames;
                for (int i = 0; i < perFrame; ++i, ++strays)
                    Insert(uint32_t(OnLine() + 2 * kHour + 1500 * int64_t{strays}), seq++);
            }
            EXPECT_EQ(m.time_lines, 1u);
            EXPECT_EQ(frames, 13);  // a buffering time after its first frame, as without strays
            EXPECT_EQ(m.count, 9u + 13u);
            EXPECT_LE(Events(AVT_PKT_EVENT_OFF_TIME_LINE), strays);
        }
    }
}

// What a network does to blocks changes their arrival, not their stamps in send order: no step.
TEST_F(TimeLine, ANetworkThatDelaysBunchesOrRepeatsBlocksMakesNoStep)
{
    struct Case {
        const char* what;
        uint32_t stall;  // nothing comes for this long, then the blocks sent meanwhile come at once
        int64_t pause;   // the camera sends nothing for this long: its stamps jump with the arrival
        bool repeat;     // each block comes twice
    } cases[] = {
        {"a stall of 1.5 s", 1500, 0, false},
        {"a stall of 5 s", 5000, 0, false},
        {"a pause of 3 s", 0, 3000, false},
        {"every block twice", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        events.clear();
        SetUp();
        seq = 10;
        EXPECT_EQ(Next(0), 0);
        const uint32_t sent = OnLine();
        g_pkt_now += c.stall + uint32_t(c.pause);
        for (uint32_t i = 1; i <= c.stall / 100 + 5; ++i) {
            const uint32_t stamp = uint32_t(sent + c.pause + 100 * i);
            EXPECT_NE(Insert(stamp, seq), AVT_PKT_OFF_TIME_LINE);
            if (c.repeat) {
                EXPECT_EQ(Insert(stamp, seq), AVT_PKT_DUPLICATE);
            }
            ++seq;
        }
        EXPECT_EQ(m.time_lines, 0u);
        EXPECT_EQ(m.run_items, 0u);
        EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 0u);
    }
}

// Blocks reordered by the network: each is filed with the stretch of the stream it was sent in, also
// across a step.
TEST_F(TimeLine, AReorderedBlockGoesWithTheStretchItWasSentIn)
{
    // The line's next three blocks: the first two held up by the network, all come at once in the order
    // 2, 0, 1.
    g_pkt_now += 300;
    const uint32_t at = OnLine() - 200;
    EXPECT_EQ(Insert(at + 200, uint16_t(seq + 2)), 0);
    EXPECT_EQ(Insert(at, seq), 0);
    EXPECT_EQ(Insert(at + 100, uint16_t(seq + 1)), 0);
    seq = uint16_t(seq + 3);
    // A step back of 10 s after the next block, which comes only after the step's line joined.
    const uint16_t beforeStep = seq++;
    g_pkt_now += 100;
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(Next(-10000), 0);
    ASSERT_EQ(m.time_lines, 1u);
    EXPECT_EQ(Insert(at + 300, beforeStep), 0);
    EXPECT_TRUE(events.empty());
    // Stamped ahead of the newest block though sent before it, or far behind it: no clock the stream
    // follows.
    EXPECT_EQ(Insert(OnLine() - 10000 + 5000, uint16_t(seq - 3)), AVT_PKT_OFF_TIME_LINE);
    EXPECT_EQ(Insert(OnLine() - 10000 - 1000, uint16_t(seq - 3)), AVT_PKT_OFF_TIME_LINE);
    events.clear();
    ExpectReleasedInSendOrder(1);
    EXPECT_TRUE(events.empty());
}

// A block that overtook the frames sent before it, while a network held them up, breaks the line's pace and
// begins a run; the line takes those frames when they come, and the run is the line's own: no step, every
// block released in send order, the last a buffering time after it came.
TEST_F(TimeLine, ABlockThatOvertookTheFramesBeforeItMakesNoStep)
{
    const auto frame = [&](int blocks) {
        g_pkt_now += 100;
        for (int b = 0; b < blocks; ++b)
            ASSERT_EQ(Insert(OnLine(), seq++), 0);
    };
    for (int i = 0; i < 10; ++i)
        frame(3);
    // Four frames of one block held up 400 ms, coming in the order 2, 1, 4, 3; the first block of the frame
    // after them, stamped a little late, comes first.
    g_pkt_now += 100;
    const uint32_t held = OnLine();
    const uint16_t first = seq;
    seq = uint16_t(seq + 4);
    ASSERT_EQ(Insert(held + 450, seq++), 0);
    g_pkt_now += 400;
    for (uint16_t i : {1, 0, 3, 2})
        ASSERT_EQ(Insert(held + 100 * i, uint16_t(first + i)), 0);
    ASSERT_EQ(Insert(held + 450, seq++), 0);
    ASSERT_EQ(Insert(held + 450, seq++), 0);
    for (int i = 0; i < 15; ++i)
        frame(3);
    const uint32_t lastCame = g_pkt_now;
    EXPECT_EQ(m.time_lines, 0u);
    EXPECT_TRUE(events.empty());
    ExpectReleasedInSendOrder();
    // The before-allow time releases it that much sooner.
    EXPECT_EQ(g_pkt_now, lastCame + 1200u - 100u);
}

// A block held up past a step the line followed, sent a few blocks before the newest: under the shift before
// the step it would lie nearer the newest, but ahead of it by more than the jitter; under the step's shift it
// lies behind by the frames sent since, where such a block may.
TEST_F(TimeLine, ABlockSentBeforeTakesTheShiftUnderWhichItMayLieThere)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Next(0), 0);
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(Next(550), 0);
    ASSERT_EQ(m.time_lines, 1u);
    g_pkt_now += 100;
    const uint32_t stamp = OnLine() + 550;
    const uint16_t heldUp = seq++;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Next(550), 0);
    EXPECT_EQ(Insert(stamp, heldUp), 0);
    EXPECT_TRUE(events.empty());
}

// After a step back the line followed, a block sent since the step's first but stamped by the clock before
// it: a stray, though the shift before the step would place it at the newest.
TEST_F(TimeLine, ABlockSentSinceAStepTakesNoShiftFromBeforeIt)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Next(0), 0);
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(Next(-10000), 0);
    ASSERT_EQ(m.time_lines, 1u);
    EXPECT_EQ(Insert(OnLine(), uint16_t(seq - 2)), AVT_PKT_OFF_TIME_LINE);
}

// Frames 800 ms apart, as slow sound comes, whose clock is set back by two frames and a little: the frame
// before the step, held up by the network, comes with the step's first and stamped ahead of it by less than
// the jitter. It leaves no later than the newest, so the next frame, sent after both and stamped between
// them, is not late when it comes.
TEST_F(TimeLine, ABlockSentBeforeStampedAheadOfTheNewestLeavesNoLaterThanIt)
{
    const auto until = [&](uint32_t at) {
        for (; g_pkt_now < at; g_pkt_now += 10)
            while (!Release().empty()) {
            }
    };
    uint32_t t = g_pkt_now, s = OnLine();
    for (int i = 0; i < 10; ++i) {
        t += 800;
        s += 800;
        until(t);
        ASSERT_EQ(Insert(s, seq++), 0);
    }
    const uint16_t before = seq++;
    until(t + 1600);
    ASSERT_EQ(Insert(s + 50, seq++), 0);
    ASSERT_EQ(Insert(s + 900, before), 0);
    until(t + 2410);
    EXPECT_EQ(Insert(s + 750, seq++), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(TimeLine, ARunTheStreamLeavesCostsOnlyItself)
{
    // An object far off: one frame, which goes when the line has filed a frame sent after it.
    const uint32_t stamp = OnLine() + kHour;
    EXPECT_EQ(Insert(stamp, seq++), 0);
    EXPECT_EQ(Insert(stamp, seq++), 0);
    EXPECT_EQ(Next(0), 0);
    EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 2u);
    // A run of 1 s on another line, then the line goes on: the run goes at the third frame told elsewhere.
    events.clear();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Next(-10000), 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Next(0), 0);
    EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 0u);
    EXPECT_EQ(Next(0), 0);
    EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 10u);
    EXPECT_EQ(m.time_lines, 0u);
}

// A flood of blocks off the line: what the runs hold stays within half of what the line may, the oldest
// going first, each reported.
TEST_F(TimeLine, RunsHoldAtMostHalfOfWhatTheLineMay)
{
    m.max_items = 40;
    for (int i = 0; i < 200; ++i) {
        g_pkt_now += 1;
        ASSERT_EQ(Insert(uint32_t(OnLine() + kHour), seq++), 0);
        ASSERT_LE(m.run_items, m.max_items / 2);
    }
    EXPECT_EQ(m.run_items, m.max_items / 2);
    EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 200u - m.run_items);
}

// A run joins by the buffering time alone only while the line filed no frame since it began: two strays that
// keep each other's pace, then one frame of the line, and the camera stops.
TEST_F(TimeLine, ARunTheLineWentOnAfterNeverJoinsByTheBufferingTime)
{
    ASSERT_EQ(Next(0), 0);
    const uint32_t stray = uint32_t(OnLine() + kHour);
    ASSERT_EQ(Insert(stray, seq++), 0);
    g_pkt_now += 100;
    ASSERT_EQ(Insert(stray + 100, seq++), 0);
    ASSERT_EQ(Next(0), 0);
    for (int i = 0; i < 40; ++i) {
        g_pkt_now += 100;
        Release();
    }
    EXPECT_EQ(m.time_lines, 0u);
}

// Strays that came between the line's newest and a block are no frames of the camera's that never came: the
// block keeps the line's pace by one frame interval and the jitter, not by one more for each stray.
TEST_F(TimeLine, StraysThatCameBetweenAreNoFramesOfTheLine)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Next(0), 0);
    const uint32_t newest = OnLine();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Insert(uint32_t(newest + kHour + 1500 * i), seq++), 0);
    const uint32_t onLine = m.count;
    EXPECT_EQ(Insert(newest + 301, seq++), 0);
    EXPECT_EQ(m.count, onLine);  // held aside
    EXPECT_EQ(Insert(newest + 300, seq++), 0);
    EXPECT_EQ(m.count, onLine + 1);
}

// Strays count as seen only until the line's next block: blocks that never came after it were frames again.
TEST_F(TimeLine, StraysAreSeenOnlyUntilTheLinesNextBlock)
{
    ASSERT_EQ(Next(0), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Insert(uint32_t(OnLine() + kHour + 1500 * i), seq++), 0);
    ASSERT_EQ(Next(0), 0);
    // Four blocks of one frame each never came, and the fifth frame comes with no time gone by, its two blocks
    // vouching for each other.
    const uint32_t onLine = m.count;
    seq = uint16_t(seq + 4);
    EXPECT_EQ(Insert(OnLine() + 500, seq++), 0);
    EXPECT_EQ(Insert(OnLine() + 500, seq++), 0);
    EXPECT_EQ(m.count, onLine + 2);
}

// A block numbered past blocks never seen is believed only with a neighbour in the numbering, or once the stream
// went on from it: a stray numbered ahead (by no number the camera reaches here) and stamped as a loss of as
// many blocks would allow never leaves and costs the camera nothing, nor do strays numbered further ahead in
// its slot put out the camera's block after a loss; the camera's own block after a loss is vouched for by the
// next, in either order; and a camera whose every other number the service refused is followed.
TEST_F(TimeLine, ABlockNumberedPastALossIsBelievedWithANeighbour)
{
    struct Case {
        const char* what;
        uint16_t skipped;  // numbers no block came with
        bool stray;        // one block with the first number after them, then the camera numbers on
        bool swapped;      // the camera's two blocks after the loss come in reverse order
        uint16_t crowd;    // strays numbered 8, 16, ... past the camera's block after the loss come before its next
        uint16_t numbers;  // numbers each of the camera's blocks takes (2: the service refused one between)
    };
    const Case cases[] = {
        {"stray 40 ahead", 40, true, false, 0, 1},
        {"stray 100 ahead", 100, true, false, 0, 1},
        {"stray 2,900 ahead", 2900, true, false, 0, 1},
        {"loss of 30", 30, false, false, 0, 1},
        {"loss of 400", 400, false, false, 0, 1},
        {"loss of 30, reordered", 30, false, true, 0, 1},
        {"loss of 30, strays in its slot", 30, false, false, 3, 1},
        {"every other number refused", 1, false, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        events.clear();
        SetUp();
        Group expected;
        for (uint16_t i = 1; i < 10; ++i)
            expected.push_back({1000 + 100u * i, i});
        const auto camera = [&](uint16_t sequence) {
            const uint32_t stamp = OnLine();
            expected.push_back({stamp, sequence});
            return Insert(stamp, sequence);
        };
        g_pkt_now += 100;
        if (c.stray) {
            // Stamped within what the frames of the numbers between could take.
            ASSERT_EQ(Insert(uint32_t(OnLine() + std::min<int64_t>(50 * c.skipped, 1500)), uint16_t(seq + c.skipped)),
                      0);
            ASSERT_EQ(camera(seq++), 0);
        } else {
            seq = uint16_t(seq + c.skipped);
            if (c.swapped) {
                ASSERT_EQ(camera(uint16_t(seq + 1)), 0);
                ASSERT_EQ(camera(seq), 0);
                std::swap(expected[expected.size() - 1], expected[expected.size() - 2]);
                seq = uint16_t(seq + 2);
            } else if (c.crowd != 0) {
                ASSERT_EQ(camera(seq), 0);
                for (uint16_t k = 1; k <= c.crowd; ++k)
                    ASSERT_EQ(Insert(OnLine(), uint16_t(seq + 8 * k)), 0);
                ++seq;
            }
        }
        for (int i = 0; i < 20; ++i) {
            g_pkt_now += 100;
            ASSERT_EQ(camera(seq), 0);
            seq = uint16_t(seq + c.numbers);
        }
        g_pkt_now += 2000;
        Group released;
        for (Group group = Release(); !group.empty(); group = Release())
            released.insert(released.end(), group.begin(), group.end());
        std::sort(expected.begin(), expected.end());
        // The last block of a camera whose numbers the service thinned waits for a next that never comes.
        if (c.numbers > 1)
            expected.pop_back();
        EXPECT_EQ(released, expected);
        // Strays still wait, or went reported.
        EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE) + m.waiting_items - (c.numbers > 1 ? 1 : 0),
                  c.stray ? 1u : c.crowd);
        EXPECT_EQ(m.time_lines, 0u);
    }
}

// A block the network held up lies behind the line's newest by no more than the frames sent since could take
// and the jitter's two frame intervals; one further behind was stamped by no clock the stream follows.
TEST_F(TimeLine, ABlockSentBeforeLiesBehindByTheFramesSentSinceAndTheJitter)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Next(0), 0);
    // Frames of one block 100 ms apart: three numbers before the newest are three frames, and two more for
    // the jitter; ahead of it, the jitter alone.
    const uint32_t newest = OnLine();
    const auto before = [&](int n) { return uint16_t(seq - 1 - n); };
    EXPECT_EQ(Insert(newest - 500, before(3)), 0);
    EXPECT_EQ(Insert(newest - 501, before(3)), AVT_PKT_OFF_TIME_LINE);
    EXPECT_EQ(Insert(newest + 200, before(1)), 0);
    EXPECT_EQ(Insert(newest + 201, before(1)), AVT_PKT_OFF_TIME_LINE);
}

TEST_F(TimeLine, OfTwoLinesByTurnsTheOneMostlyFollowedIsKept)
{
    // Every other frame on a second line: a tie keeps the line.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Next(i % 2 ? kHour : 0), 0);
    EXPECT_EQ(m.time_lines, 0u);
    // Two frames in three on it: it joins within the buffering time and a few frames.
    for (int i = 0; i < 24; ++i)
        Next(i % 3 ? kHour : 0);
    EXPECT_EQ(m.time_lines, 1u);
    // Now the first line is the second: one frame in three on it is dropped.
    for (int i = 0; i < 30; ++i)
        Next(i % 3 ? kHour : 0);
    EXPECT_EQ(m.time_lines, 1u);
}

// The sound adopts the video's time base after the video followed a step that the sound began after: the
// base is taken through the camera's clock, so a block of either stream is due when the other's of the
// same stamp is.
TEST_F(TimeLine, AnAdoptedTimeBaseIsTakenThroughTheCamerasClock)
{
    avt_pkt_manage video{};
    ASSERT_EQ(avt_init_pkt_manage(&video, 1200, 100, nullptr, 0, nullptr), 0);
    for (uint16_t i = 0; i < 10; ++i) {
        g_pkt_now = kStart + 100u * i;
        InsertInto(&video, 1000 + 100u * i, uint16_t(50 + i));
    }
    g_pkt_now = kStart + 1200;
    ASSERT_EQ(ReleaseFrom(&video), (Group{{1000, 50}}));
    for (uint16_t i = 0; i < 13; ++i) {
        g_pkt_now += 100;
        InsertInto(&video, OnLine() + kHour, uint16_t(60 + i));
    }
    ASSERT_EQ(video.time_lines, 1u);
    // A sound manager that starts now, with the stepped clock.
    avt_fin_pkt_manage(&m);
    ASSERT_EQ(avt_init_pkt_manage(&m, 1200, 0, OnEvent, 1, this), 0);
    const uint32_t first = OnLine() + kHour;
    Insert(first, 7);
    avt_adjustment_basetime(&m, video.timing);
    // Both release the stamp when it is due: once a buffering time has passed since it came.
    g_pkt_now += 1200;
    EXPECT_TRUE(Release().empty());
    g_pkt_now += 1;
    EXPECT_EQ(Release(), (Group{{first, 7}}));
    avt_fin_pkt_manage(&video);
}

// A camera at a frame rate of its own whose clock steps now and then by any amount either way, with
// jitter, strays far off its line, and a network that stalls, reorders and repeats its blocks (never
// past the buffering time), into a
// video and a sound manager; the sound adopts the video's time base at the video's first release, as the
// decode threads make it. On each manager the groups leave in the order of the line, each of one camera
// frame, every block accepted
// is released, reported or held, no block of a frame is refused or dropped but for a few the network
// held up or let others overtake at a step (printed), and no stray leaves. Each run draws its seed and prints it;
// TIME_LINE_SEED repeats one.
class TimeLineRandom : public ::testing::TestWithParam<unsigned> {};

TEST_P(TimeLineRandom, TheLineFollowsEveryStepAndLosesNoFrame)
{
    // The seeds of runs that once failed are played again as they were.
    const char* fixed = std::getenv("TIME_LINE_SEED");
    const unsigned seed = GetParam() != 0 ? GetParam()
                          : fixed         ? unsigned(std::strtoul(fixed, nullptr, 10))
                                          : std::random_device{}();
    std::printf("seed %u (TIME_LINE_SEED=%u repeats this run)\n", seed, seed);
    SCOPED_TRACE("TIME_LINE_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    auto between = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    constexpr uint8_t kFrame = 7, kStray = 9;  // the blocks' magic numbers, for the test to tell them apart
    struct Sent {
        uint32_t at;  // arrival
        uint32_t stamp;
        uint16_t seq;
        uint8_t magic;
        bool again;  // a repeat by the network
        bool moved;  // the network let a block sent after it come first, or held it up in a stall
    };
    struct Stream {
        avt_pkt_manage m{};
        std::vector<Sent> wire;
        uint16_t seq = 0;
        uint32_t accepted = 0, duplicates = 0, rejected = 0, told = 0, released = 0;
        uint32_t framesLost = 0, movedLost = 0, straysOut = 0;
        uint32_t mixed = 0;  // blocks released in a group of another camera stamp
        bool any = false;
        uint32_t last = 0;  // line stamp of the group released last
        static int32_t OnEvent(void* context, int32_t, int32_t)
        {
            ++static_cast<Stream*>(context)->told;
            return 0;
        }
        void Insert(const Sent& s)
        {
            using namespace mediatest;
            const int32_t rc =
                avt_ins_packet_item(&m, Owned(AVT_FORM_OLD, Block(OldHeader(1, 48, s.seq, s.magic, 4, s.stamp), 48)));
            accepted += rc == 0;
            duplicates += rc == AVT_PKT_DUPLICATE;
            rejected += rc != 0 && rc != AVT_PKT_DUPLICATE;
            const bool lost = rc != 0 && rc != AVT_PKT_DUPLICATE && s.magic == kFrame && !s.again;
            framesLost += lost && !s.moved;
            movedLost += lost && s.moved;
        }
        void Release()
        {
            uint8_t more = 0;
            uint32_t wait = 0;
            while (avt_pkt_item* group = avt_get_packet_list(&m, &more, &wait)) {
                if (any) {
                    EXPECT_FALSE(avt_after(last, group->line_stamp)) << group->line_stamp << " after " << last;
                }
                any = true;
                last = group->line_stamp;
                for (avt_pkt_item* p = group; p != nullptr; p = p->next) {
                    ++released;
                    straysOut += p->magic_no == kStray;
                    mixed += p->timestamp != group->timestamp;
                }
                avt_free_packet_list(group);
            }
        }
    };
    Stream video, audio;
    g_pkt_now = kStart;
    avt_pkt_clock.set_for_test(mediatest::PktClock);
    ASSERT_EQ(avt_init_pkt_manage(&video.m, 1200, 100, Stream::OnEvent, 0, &video), 0);
    ASSERT_EQ(avt_init_pkt_manage(&audio.m, 1200, 0, Stream::OnEvent, 1, &audio), 0);
    // The camera: 5 to 30 frames a second of 1 to 8 blocks, stamps jittered by under a third of the
    // interval, a sound object every fourth frame; steps mostly small, now and then a day either way.
    const double interval = 1000.0 / double(between(5, 30));
    const int64_t jitter = int64_t(interval / 3);
    int64_t clock = int64_t(rng());  // the camera's clock less the local one
    for (int frame = 0; frame < 4000; ++frame) {
        if (frame > 100 && chance(0.004))
            clock += chance(0.1) ? (chance(0.5) ? 1 : -1) * kDay : between(-20000, 20000) >> between(0, 8);
        const uint32_t at = kStart + uint32_t(frame * interval);
        const uint32_t stamp = uint32_t(int64_t(at) + clock + between(-jitter, jitter));
        for (int64_t b = between(1, 8); b > 0; --b)
            video.wire.push_back({at, stamp, video.seq++, kFrame, false, false});
        if (frame % 4 == 0)
            audio.wire.push_back({at, stamp, audio.seq++, kFrame, false, false});
        if (frame > 100 && chance(interval / 1000)) {
            Stream& s = chance(0.5) ? video : audio;
            const int64_t off = between(5000, kDay);
            s.wire.push_back({at, uint32_t(stamp + (chance(0.5) ? off : -off)), s.seq++, kStray, false, false});
        }
    }
    // The network: stalls shorter than the buffering time that bunch what comes after, reordering by up to
    // five blocks, late repeats.
    for (Stream* s : {&video, &audio}) {
        uint32_t free = 0;
        for (Sent& w : s->wire) {
            if (chance(0.0005))
                free = w.at + uint32_t(between(100, 1000));
            w.moved = free > w.at;
            w.at = std::max(w.at, free);
            free = w.at;
        }
        for (size_t i = 0; i + 5 < s->wire.size(); ++i) {
            if (!chance(0.02))
                continue;
            const size_t j = i + size_t(between(1, 5));
            if (s->wire[j].at - s->wire[i].at >= 1000)
                continue;
            std::swap(s->wire[i], s->wire[j]);
            std::swap(s->wire[i].at, s->wire[j].at);
        }
        const size_t sent = s->wire.size();
        for (size_t i = 0; i < sent; ++i)
            if (chance(0.01))
                s->wire.push_back({s->wire[i].at + uint32_t(between(20, 500)), s->wire[i].stamp, s->wire[i].seq,
                                   s->wire[i].magic, true, false});
        std::stable_sort(s->wire.begin(), s->wire.end(), [](const Sent& a, const Sent& b) { return a.at < b.at; });
        // Overtaken: a block sent after it came first, whether or not the network moved that one too.
        uint16_t newest = s->wire.front().seq;
        for (Sent& w : s->wire) {
            const bool overtaken = static_cast<int16_t>(w.seq - newest) < 0;
            w.moved = w.moved || overtaken;
            if (!overtaken)
                newest = w.seq;
        }
    }
    size_t v = 0, a = 0;
    bool adopted = false;
    const uint32_t end = std::max(video.wire.back().at, audio.wire.back().at) + 3 * 1200;
    for (g_pkt_now = kStart; g_pkt_now < end && !::testing::Test::HasFatalFailure(); g_pkt_now += 5) {
        for (; v < video.wire.size() && video.wire[v].at <= g_pkt_now; ++v)
            video.Insert(video.wire[v]);
        for (; a < audio.wire.size() && audio.wire[a].at <= g_pkt_now; ++a)
            audio.Insert(audio.wire[a]);
        video.Release();
        if (video.any && !adopted) {
            adopted = true;
            avt_adjustment_basetime(&audio.m, video.m.timing);
        }
        audio.Release();
    }
    for (Stream* st : {&video, &audio}) {
        SCOPED_TRACE(st->m.stream_type);
        std::printf("type %d: %u blocks accepted, %u released, %u reported, %u time lines; of the blocks overtaken "
                    "or held up, %u lost\n",
                    st->m.stream_type, st->accepted, st->released, st->told, st->m.time_lines, st->movedLost);
        const uint32_t held = st->m.count + st->m.dropped_items + st->m.run_items + st->m.waiting_items;
        EXPECT_EQ(st->accepted, st->released + (st->told - st->rejected) + held);
        EXPECT_EQ(st->framesLost, 0u);
        EXPECT_EQ(st->straysOut, 0u);
        EXPECT_EQ(st->mixed, 0u);
        avt_fin_pkt_manage(&st->m);
    }
    avt_pkt_clock.set_for_test(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, TimeLineRandom, ::testing::Values(0u));
// A repeat the line took while the run that held the first copy joined later; a step in a network stall; the
// camera's clock set forward and back again before the run of the first step joined (in a stall, and not); a
// block that overtook the few sent before it in a stall, its run the line's own when it joined; a block sent
// before the newest that only the step's shift places where it may lie; slow sound set back by two frames, the
// frame before the step coming after it stamped ahead; blocks overtaken by blocks the network moved too; a
// stray sent since a step that the shift before the step would have placed at the newest.
INSTANTIATE_TEST_SUITE_P(Seeds, TimeLineRandom,
                         ::testing::Values(817792398u, 411111389u, 639u, 77u, 606u, 1933u, 2066u, 2311u, 10056u, 15818u,
                                           22887u, 16421u, 25312u, 26742u, 37137u, 18822u, 24212u, 54468u, 55609u,
                                           62895u));

// The clock-difference estimate over a minute of blocks on the line, the first released at kStart + 1200:
// the camera's clock lies `lateness(t)` ahead at each block, and one more block comes `extra` off it.
struct AverageCase {
    const char* what;
    uint32_t spacing;  // between blocks, ms
    int64_t extra;     // 0: none
    int32_t expected;
    bool alternate = false;  // lateness 0 and 100 by turns instead of 40 (the block closing the minute: 40)
};

void PrintTo(const AverageCase& c, std::ostream* os) { *os << '"' << c.what << '"'; }

class ClockAverage : public PktManage, public ::testing::WithParamInterface<AverageCase> {};

TEST_P(ClockAverage, TakesOrdinaryLatenessAndNoWildBlock)
{
    const AverageCase& c = GetParam();
    Insert(10000, 1);
    g_pkt_now += 1200;
    Release();
    const uint32_t base = g_pkt_now;
    uint16_t seq = 2;
    for (uint32_t t = 0, i = 0; t <= 60000; t += c.spacing, ++i) {
        g_pkt_now = base + t;
        const int64_t lateness = c.alternate ? (i % 2) * 100 : 40;
        ASSERT_EQ(Insert(uint32_t(10000 + 1200 + t + lateness), seq++), 0);
        if (t == 30000 && c.extra != 0)
            Insert(uint32_t(10000 + 1200 + t + c.extra), seq++);
    }
    g_pkt_now = base + 60001;
    Insert(10000 + 1200 + 60001 + 40, seq++);
    EXPECT_EQ(m.timing.clock_diff_average, c.expected);
    EXPECT_EQ(m.timing.num_of_diff_average, 0u);
}

INSTANTIATE_TEST_SUITE_P(Minute, ClockAverage,
                         ::testing::Values(AverageCase{"steady", 1000, 0, 40},
                                           AverageCase{"ordinary lateness", 1000, 0, 49, true},
                                           AverageCase{"a block an hour back, refused", 1000, -kHour, 40},
                                           AverageCase{"a block late, refused", 1000, -31300, 40},
                                           AverageCase{"a block 9 s ahead", 1000, 9000, 40},
                                           AverageCase{"a block 9 s ahead among few", 2500, 9000, 40},
                                           AverageCase{"a block 9 s ahead among many", 2, 9000, 40}),
                         [](const ::testing::TestParamInfo<AverageCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST_F(PktManage, AnAverageOf10SecondsOrMoreIsNotTaken)
{
    Insert(10000, 1);
    g_pkt_now += 1200;
    Release();
    const uint32_t base = g_pkt_now;
    uint16_t seq = 2;
    // A camera clock that gains a second a minute, each minute's blocks ordinary lateness against the
    // estimate of the minute before: each average is taken up to 9 s; the next, 10 s, is not.
    for (int64_t ahead = 0; ahead <= 10000; ahead += 1000) {
        const uint32_t from = g_pkt_now - base;
        for (uint32_t t = from; t <= from + 61000; t += 1000) {
            g_pkt_now = base + t;
            ASSERT_EQ(Insert(uint32_t(10000 + 1200 + t + ahead), seq++), 0);
        }
        g_pkt_now += 1000;
        EXPECT_EQ(m.timing.clock_diff_average, std::min<int64_t>(ahead, 9000));
    }
    EXPECT_EQ(m.time_lines, 0u);
}

// A minute of few accepted blocks: of two, no median tells the odd one, and the estimate moves by no more
// than ordinary lateness.
struct FewBlocksCase {
    std::vector<int32_t> diffs;  // of the minute's blocks, in turn; the last closes the minute
    int64_t expected;
};

void PrintTo(const FewBlocksCase& c, std::ostream* os)
{
    for (int32_t d : c.diffs)
        *os << d << ' ';
}

class ClockAverageOfFewBlocks : public PktManage, public ::testing::WithParamInterface<FewBlocksCase> {};

TEST_P(ClockAverageOfFewBlocks, MovesNoFurtherThanOrdinaryLateness)
{
    Insert(10000, 1);
    g_pkt_now += 1200;
    Release();
    const uint32_t base = g_pkt_now;
    const std::vector<int32_t>& diffs = GetParam().diffs;
    for (size_t i = 0; i < diffs.size(); ++i) {
        const uint32_t now = i + 1 == diffs.size() ? base + 60001 : base + uint32_t(i) * 1000;
        // The timestamp that lies diffs[i] later on the camera's clock than the line's first block did.
        avt_clock_average_add(&m, uint32_t(10000 + (now - kStart) + diffs[i]), now);
    }
    EXPECT_EQ(m.timing.clock_diff_average, GetParam().expected);
    EXPECT_EQ(m.timing.num_of_diff_average, 0u);
}

INSTANTIATE_TEST_SUITE_P(Minute, ClockAverageOfFewBlocks,
                         ::testing::Values(FewBlocksCase{{40, 9040}, 40}, FewBlocksCase{{9040, 40}, 40},
                                           FewBlocksCase{{9040, 9040}, 0}, FewBlocksCase{{40, 100}, 70},
                                           FewBlocksCase{{40, 9040, 9040}, 9040}, FewBlocksCase{{40, 9040, 40}, 40}));

}  // namespace
