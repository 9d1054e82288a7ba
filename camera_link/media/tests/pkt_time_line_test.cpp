// The packet manager's time line and clock-difference estimate, on an injected clock: a camera whose
// clock steps goes on from a new line, blocks stamped far off among a stream that stays on its line cost
// only themselves, and no refused or wild block moves the estimate.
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

// A line of blocks stamped 1000 to 1900, 100 ms apart, the first released; the test goes on from there
// with blocks 100 ms apart, on the line or off it.
class TimeLine : public PktManage {
protected:
    void SetUp() override
    {
        PktManage::SetUp();
        for (uint16_t i = 0; i < 10; ++i)
            Insert(1000 + 100u * i, i);
        g_pkt_now += 1200;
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

// Five strays after every frame of a step push its line's first frame out of the places for second
// lines: the line forms all the same, going on from that frame (whose blocks went as strays).
TEST_F(TimeLine, AStepsLineFormsThoughStraysPushItsFirstFrameOut)
{
    for (int64_t step : {int64_t{-5000}, int64_t{5000}, int64_t{kHour}}) {
        SCOPED_TRACE(step);
        TearDown();
        SetUp();
        seq = 10;
        uint32_t strays = 0;
        int frames = 0;
        while (m.time_lines == 0 && frames < 20) {
            ASSERT_EQ(Next(step), 0);
            ++frames;
            for (int i = 0; i < 5; ++i, ++strays)
                Insert(uint32_t(OnLine() + 2 * kHour + 1500 * int64_t{strays}), seq++);
        }
        EXPECT_EQ(m.time_lines, 1u);
        EXPECT_EQ(frames, 13);  // a buffering time after its first frame, as without strays
    }
}

// Blocks sent while the stream was off its line, refused or held aside, leave a gap in the sequence
// numbers that the line's timestamps do not show: the first block filed after the line heard nothing for
// longer than the buffering time, with blocks skipped, carries the mark; a pause or a short loss does not.
TEST_F(TimeLine, TheFirstBlockBackOnTheLineAfterAStretchOffItIsMarked)
{
    struct Case {
        const char* what;
        uint32_t silence;  // ms since the line's newest block
        uint16_t skipped;  // sequence numbers that never came
        bool marked;
    } cases[] = {
        {"a pause of 1.5 s", 1500, 0, false},
        {"five blocks lost", 100, 5, false},
        {"1.5 s off the line", 1500, 14, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        seq = 10;
        ASSERT_EQ(Next(0), 0) << c.what;
        g_pkt_now += c.silence;
        seq = uint16_t(seq + c.skipped);
        ASSERT_EQ(Insert(OnLine(), seq++), 0) << c.what;
        ASSERT_EQ(Next(0), 0) << c.what;
        EXPECT_EQ(c.marked, m.tail->prev->after_line_gap != 0) << c.what;
        EXPECT_EQ(0, m.tail->after_line_gap) << c.what << ", the block after it";
    }
}

// The camera's clock steps and the stream goes on from there: the new line wins with the block that comes
// a buffering time after its first, what the old line held goes, and the new line's blocks are due a
// buffering time after they came, as at a start.
TEST_F(TimeLine, AStreamThatGoesOnFromAStepBeginsANewLine)
{
    for (int64_t step : {int64_t{10000}, int64_t{-10000}, int64_t{kHour}, int64_t{-40} * 24 * kHour}) {
        SCOPED_TRACE(step);
        TearDown();
        events.clear();
        SetUp();
        seq = 10;
        const uint32_t first = uint32_t(OnLine() + 100 + step), firstAt = g_pkt_now + 100;
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(Next(step), 0);
            EXPECT_EQ(m.time_lines, 0u);
        }
        EXPECT_EQ(m.count, 9u);    // the old line's blocks, the new line's held aside
        EXPECT_EQ(Next(step), 0);  // 1200 ms after the first
        EXPECT_EQ(m.time_lines, 1u);
        EXPECT_EQ(m.count, 13u);
        EXPECT_EQ(Events(AVT_PKT_EVENT_LINE_LEFT), 9u);
        EXPECT_EQ(g_pkt_now - firstAt, 1200u);
        EXPECT_EQ(Release(), (Group{{first, 10}}));
        EXPECT_EQ(Release(), (Group{{first + 100, 11}}));  // within the before-allow time
        EXPECT_TRUE(Release().empty());
        EXPECT_EQ(wait, 0u + 100);
        // The line is the new one: its blocks are filed, the old line's are far off.
        EXPECT_EQ(Next(step), 0);
        EXPECT_EQ(m.count, 12u);
    }
}

TEST_F(TimeLine, AShortRunOnASecondLineOrOneFrameOnItIsDropped)
{
    // Blocks of one timestamp far off for the whole buffering time are one frame: no line.
    const uint32_t stamp = OnLine() + kHour;
    for (int i = 0; i < 14; ++i) {
        g_pkt_now += 100;
        EXPECT_EQ(Insert(stamp, seq++), 0);
    }
    EXPECT_EQ(m.time_lines, 0u);
    // Nothing more joins it for the buffering time: it goes.
    g_pkt_now += 1300;
    EXPECT_EQ(Insert(OnLine(), seq++), 0);
    EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 14u);
    // A run of 1 s on a second line, then the line goes on: the run goes when the line has as many frames.
    events.clear();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Next(-10000), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Next(0), 0);
    EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 0u);
    EXPECT_EQ(Next(0), 0);
    EXPECT_EQ(Events(AVT_PKT_EVENT_OFF_TIME_LINE), 10u);
    EXPECT_EQ(m.time_lines, 0u);
}

TEST_F(TimeLine, OfTwoLinesByTurnsTheOneMostlyFollowedIsKept)
{
    // Every other frame on a second line: a tie keeps the line.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Next(i % 2 ? kHour : 0), 0);
    EXPECT_EQ(m.time_lines, 0u);
    // Two frames in three on it: it wins within the buffering time and a few frames.
    for (int i = 0; i < 15; ++i)
        Next(i % 3 ? kHour : 0);
    EXPECT_EQ(m.time_lines, 1u);
    // Now the first line is the second: one frame in three on it is dropped.
    for (int i = 0; i < 30; ++i)
        Next(i % 3 ? kHour : 0);
    EXPECT_EQ(m.time_lines, 1u);
}

// The other stream began a new line first: adopting its time base files the blocks this one holds aside
// on it and drops what it holds of the old line.
TEST_F(TimeLine, AdoptingANewLineFilesTheBlocksHeldAsideOnIt)
{
    avt_pkt_manage video{};
    ASSERT_EQ(avt_init_pkt_manage(&video, 1200, 100, nullptr, 0, nullptr), 0);
    const uint32_t start = g_pkt_now;
    g_pkt_now = kStart;
    for (uint16_t i = 0; i < 10; ++i)
        InsertInto(&video, 1000 + 100u * i, uint16_t(50 + i));
    g_pkt_now = start;
    ASSERT_EQ(ReleaseFrom(&video), (Group{{1000, 50}}));
    for (uint16_t i = 0; i < 14; ++i) {
        g_pkt_now = start + 100 * (i + 1u);
        InsertInto(&video, OnLine() + kHour, uint16_t(100 + i));
        if (i < 5)
            Insert(OnLine() + kHour, seq++);
    }
    ASSERT_EQ(video.time_lines, 1u);
    EXPECT_EQ(m.time_lines, 0u);
    avt_adjustment_basetime(&m, video.timing);
    // The old line's blocks lie before the new time base, and so does the one of the group the video
    // released first.
    EXPECT_EQ(m.time_lines, 1u);
    EXPECT_EQ(m.count, 4u);
    EXPECT_EQ(Events(AVT_PKT_EVENT_BEFORE_BASE), 9u + 1u);
    EXPECT_EQ(ReleaseFrom(&m), (Group{{start + 200 - kStart + 1000 + kHour, 11}}));
    avt_fin_pkt_manage(&video);
}

// A camera whose clock steps now and then, by a little or a lot, either way, with jitter and strays, into
// a video and a sound manager; the sound adopts the video's time base as the decode threads make it. On
// each manager no group is released before one released on its line, and every block accepted is released,
// reported or held. Each run draws its seed and prints it; TIME_LINE_SEED repeats one.
TEST(TimeLineRandom, NoGroupIsReleasedBeforeOneOfItsLineAndNoBlockIsLostUntold)
{
    const char* fixed = std::getenv("TIME_LINE_SEED");
    const unsigned seed = fixed ? unsigned(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
    std::printf("seed %u (TIME_LINE_SEED=%u repeats this run)\n", seed, seed);
    SCOPED_TRACE("TIME_LINE_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    g_pkt_now = kStart;
    avt_pkt_clock.set_for_test(mediatest::PktClock);
    struct Stream {
        avt_pkt_manage m{};
        uint32_t accepted = 0, rejected = 0, released = 0, told = 0;
        bool any = false;
        uint32_t line = 0, last = 0;  // of the group released last
        uint16_t seq = 0;
        static int32_t OnEvent(void* context, int32_t, int32_t)
        {
            ++static_cast<Stream*>(context)->told;
            return 0;
        }
        void Insert(uint32_t ts)
        {
            using namespace mediatest;
            const int32_t rc =
                avt_ins_packet_item(&m, Owned(AVT_FORM_OLD, Block(OldHeader(1, 48, seq++, 7, 4, ts), 48)));
            (rc == 0 ? accepted : rejected) += 1;
        }
        void Release()
        {
            uint8_t more = 0;
            uint32_t wait = 0;
            while (avt_pkt_item* group = avt_get_packet_list(&m, &more, &wait)) {
                if (any && group->time_line == line) {
                    ASSERT_TRUE(avt_after(group->timestamp, last)) << group->timestamp << " after " << last;
                }
                any = true;
                line = group->time_line;
                last = group->timestamp;
                for (avt_pkt_item* p = group; p != nullptr; p = p->next)
                    ++released;
                avt_free_packet_list(group);
            }
        }
        uint32_t Held() const
        {
            uint32_t held = m.count + m.dropped_items;
            for (const avt_line_candidate& c : m.candidates)
                held += c.count;
            return held;
        }
    };
    Stream video, audio;
    ASSERT_EQ(avt_init_pkt_manage(&video.m, 1200, 100, Stream::OnEvent, 0, &video), 0);
    ASSERT_EQ(avt_init_pkt_manage(&audio.m, 1200, 0, Stream::OnEvent, 1, &audio), 0);
    int64_t clock = 100000;  // the camera's clock less the local one
    const int64_t steps[] = {-40000, -10000, -5000, -2000, -1000, -300, 300, 1000, 2000, 5000, 10000, 40000};
    uint32_t adoptedFor = UINT32_MAX;  // the video's line the sound took its time base from
    for (int i = 0; i < 20000 && !::testing::Test::HasFatalFailure(); ++i) {
        g_pkt_now += std::uniform_int_distribution<uint32_t>(1, 70)(rng);
        if (std::bernoulli_distribution(0.002)(rng))
            clock += steps[std::uniform_int_distribution<size_t>(0, std::size(steps) - 1)(rng)];
        const uint32_t stamp = uint32_t(g_pkt_now + clock + std::uniform_int_distribution<int>(-20, 20)(rng));
        for (int b = std::uniform_int_distribution<int>(1, 3)(rng); b > 0; --b)
            video.Insert(stamp);
        if (i % 4 == 0)
            audio.Insert(stamp);
        if (std::bernoulli_distribution(0.01)(rng))
            (i % 2 ? video : audio).Insert(uint32_t(rng()));
        video.Release();
        // The first group of the video, and the first of each new line, give the sound its time base.
        if (video.any && video.line != adoptedFor) {
            adoptedFor = video.line;
            avt_adjustment_basetime(&audio.m, video.m.timing);
        }
        audio.Release();
    }
    for (Stream* st : {&video, &audio}) {
        std::printf("type %d: %u blocks accepted, %u released, %u reported, %u time lines\n", st->m.stream_type,
                    st->accepted, st->released, st->told, st->m.time_lines);
        EXPECT_EQ(st->accepted, st->released + (st->told - st->rejected) + st->Held()) << st->m.stream_type;
        avt_fin_pkt_manage(&st->m);
    }
    avt_pkt_clock.set_for_test(nullptr);
}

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
                                           AverageCase{"a block 9 s ahead, taken", 1000, 9000, 40},
                                           AverageCase{"a block 9 s ahead among few", 5000, 9000, 40},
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
    for (int64_t ahead = 1000; ahead <= 10000; ahead += 1000) {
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
