// The time line's rules as a viewer meets them: a camera and a network scripted block by block into the packet
// manager on a test clock, and a decode thread that takes every group as it falls due. In each stream one rule
// decides whether a picture is lost, held past the buffering time, shown out of the order it was sent in, mixed
// with another frame, or whether a stray is shown.
#include "avt_pkt_manage.h"
#include "media_test_blocks.h"
#include "pkt_manage_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Named, so that the unity build keeps its names apart from the other packet manager tests'.
namespace line_rules {
namespace {

using mediatest::g_pkt_now;

constexpr uint32_t kStart = 1000000;  // the local clock when the camera's first block comes
constexpr uint32_t kBuffering = 1200, kBeforeAllow = 100;

struct Sent {
    uint32_t at;  // when it comes
    uint32_t stamp;
    uint16_t seq;
    bool stray;  // no frame of the camera's
};

// A camera's blocks in the order it sent them, each with the time it comes.
class Wire {
public:
    // Frames `interval` ms apart of `blocks` blocks each, the camera's clock `clock` ms from the local one.
    Wire(uint32_t interval, uint32_t blocks, int64_t clock) : interval_(interval), blocks_(blocks), clock_(clock) {}

    // The camera sends `n` frames; its blocks come `latency` ms after they were sent, a millisecond apart.
    Wire& Frames(int n)
    {
        for (int i = 0; i < n; ++i, sendAt_ += interval_)
            for (uint32_t b = 0; b < blocks_; ++b)
                sent.push_back({sendAt_ + latency_ + b, Stamp(0), seq_++, false});
        return *this;
    }
    Wire& Step(int64_t ms)
    {
        clock_ += ms;
        return *this;
    }
    Wire& Pause(uint32_t ms)
    {
        sendAt_ += ms;
        return *this;
    }
    // The camera's count of blocks jumps by `n`.
    Wire& Renumber(int32_t n)
    {
        seq_ = static_cast<uint16_t>(seq_ + n);
        return *this;
    }
    // From now on blocks come this much later than they were sent.
    Wire& Latency(uint32_t ms)
    {
        latency_ = ms;
        return *this;
    }
    // One block of no frame, stamped `off` ms from the camera's clock, numbered in the camera's count; it
    // comes with the next frame, just before it.
    Wire& Stray(int64_t off)
    {
        sent.push_back({sendAt_ + latency_, Stamp(off), seq_++, true});
        return *this;
    }
    // The network holds the last block sent back until `ms` after it was due to come.
    Wire& HoldUpLast(uint32_t ms)
    {
        sent.back().at += ms;
        return *this;
    }
    // Every block sent so far comes at once, when the next one sent does (a backlog at connect).
    Wire& AllAtOnce()
    {
        for (Sent& s : sent)
            s.at = sendAt_ + latency_;
        return *this;
    }

    std::vector<Sent> sent;

private:
    uint32_t Stamp(int64_t off) const { return static_cast<uint32_t>(int64_t{sendAt_} + clock_ + off); }

    uint32_t interval_, blocks_;
    int64_t clock_;
    uint32_t sendAt_ = kStart;
    uint32_t latency_ = 0;
    uint16_t seq_ = 0;
};

// What the viewer met: of the camera's frames, the blocks never released, released in another order than they
// were sent, or in a group with another camera stamp; the strays released; the longest a block was held.
struct Viewing {
    uint32_t lost = 0, outOfOrder = 0, mixed = 0, straysShown = 0;
    uint32_t longestHold = 0;
};

std::ostream& operator<<(std::ostream& os, const Viewing& v)
{
    return os << "lost " << v.lost << ", out of order " << v.outOfOrder << ", mixed " << v.mixed << ", strays shown "
              << v.straysShown << ", longest held " << v.longestHold << " ms";
}

// The wire into a video packet manager, the clock moving a millisecond at a time, every due group taken as it
// falls due, until every block had three buffering times to come out.
Viewing Play(const std::vector<Sent>& wire)
{
    std::vector<size_t> byArrival(wire.size());
    for (size_t i = 0; i < wire.size(); ++i)
        byArrival[i] = i;
    std::stable_sort(byArrival.begin(), byArrival.end(), [&](size_t a, size_t b) { return wire[a].at < wire[b].at; });
    std::map<std::pair<uint16_t, uint32_t>, size_t> order;
    for (size_t i = 0; i < wire.size(); ++i)
        order[{wire[i].seq, wire[i].stamp}] = i;

    avt_pkt_manage m{};
    g_pkt_now = wire[byArrival.front()].at;
    avt_pkt_clock.set_for_test(mediatest::PktClock);
    EXPECT_EQ(avt_init_pkt_manage(&m, kBuffering, kBeforeAllow, nullptr, 0, nullptr), 0);
    Viewing v;
    std::vector<bool> shown(wire.size());
    size_t next = 0, newestShown = 0;
    const uint32_t end = wire[byArrival.back()].at + 3 * kBuffering;
    for (; g_pkt_now != end; ++g_pkt_now) {
        for (; next < byArrival.size() && wire[byArrival[next]].at == g_pkt_now; ++next) {
            const Sent& s = wire[byArrival[next]];
            avt_ins_packet_item(
                &m, mediatest::Owned(AVT_FORM_OLD,
                                     mediatest::Block(mediatest::OldHeader(1, 48, s.seq, 7, 4, s.stamp), 48)));
        }
        while (avt_pkt_item* group = avt_get_packet_list(&m, nullptr, nullptr)) {
            for (avt_pkt_item* p = group; p != nullptr; p = p->next) {
                const size_t i = order.at({p->sequence, p->timestamp});
                const Sent& s = wire[i];
                shown[i] = true;
                v.straysShown += s.stray;
                v.mixed += p->timestamp != group->timestamp;
                v.outOfOrder += i < newestShown;
                if (!s.stray)
                    v.longestHold = std::max(v.longestHold, g_pkt_now - s.at);
                newestShown = std::max(newestShown, i);
            }
            avt_free_packet_list(group);
        }
    }
    for (size_t i = 0; i < wire.size(); ++i)
        v.lost += !wire[i].stray && !shown[i];
    avt_fin_pkt_manage(&m);
    avt_pkt_clock.set_for_test(nullptr);
    return v;
}

// A stream in which one rule of the time line decides what the viewer meets. With the rule, every frame is
// shown whole, in the order it was sent, held no longer than `longestHold`, and no stray is shown.
struct Row {
    const char* name;
    const char* what;
    std::function<Wire()> wire;
    uint32_t longestHold = kBuffering + kBeforeAllow;
};

void PrintTo(const Row& r, std::ostream* os) { *os << '"' << r.what << '"'; }

class TimeLineRules : public ::testing::TestWithParam<Row> {};

TEST_P(TimeLineRules, ShowEveryFrameInTurnAndNoStray)
{
    const Viewing v = Play(GetParam().wire().sent);
    SCOPED_TRACE(::testing::Message() << v);
    EXPECT_EQ(v.lost, 0u);
    EXPECT_EQ(v.outOfOrder, 0u);
    EXPECT_EQ(v.mixed, 0u);
    EXPECT_EQ(v.straysShown, 0u);
    EXPECT_LE(v.longestHold, GetParam().longestHold);
}

// A camera whose clock counts from its start: its stamps lie far behind the local clock.
constexpr int64_t kBoot = 1000 - int64_t{kStart};
constexpr int64_t kHour = 3600 * 1000;
// Two seconds of frames that come at once when the camera connects set the time base as late: every frame is
// held that much longer, until the clock-difference estimate closes its first minute.
constexpr uint32_t kAfterBacklog = 2000 + kBuffering + kBeforeAllow;

const Row kRows[] = {
    {"LatencyGrowsPastTheBuffering",
     "the path's latency grows past the buffering time: a frame due as its first block comes waits for the rest",
     [] { return Wire(100, 3, kBoot).Frames(20).Latency(1500).Frames(20); }},
    {"StepAfterBacklog",
     "a step after a backlog at connect: the step's frames go after the line's newest, which is held longer than "
     "the buffering time",
     [] { return Wire(100, 1, kBoot).Frames(20).AllAtOnce().Frames(10).Step(5000).Frames(20); }, kAfterBacklog},
    {"StepInsideBacklog",
     "a step at the sixth frame of a backlog at connect, joined before the first release: placed from the line's "
     "frames' offsets, not from a time base there is none of yet, and after the line's newest, though that lies "
     "further from its arrival than the line's frames did",
     [] { return Wire(100, 1, kBoot).Frames(5).Step(5000).Frames(15).AllAtOnce().Frames(20); }, kAfterBacklog},
    {"FrameHeldUpAtTheSecondStep",
     "two steps after a backlog, the frame before the second held up past its join: it takes the shift of the "
     "line before the last step",
     [] {
         return Wire(100, 1, kBoot)
             .Frames(20)
             .AllAtOnce()
             .Frames(10)
             .Step(10000)
             .Frames(20)
             .Frames(1)
             .HoldUpLast(1500)
             .Step(10000)
             .Frames(20);
     },
     kAfterBacklog},
    {"StrayJustAheadOfAStep",
     "a stray stamped just ahead of a step's first frame: the step's frames go on their own run, whose newest was "
     "sent last, not on the stray's",
     [] { return Wire(100, 1, kBoot).Frames(20).Step(5000).Stray(150).Frames(20); }},
    {"StepAtOneFrameASecond",
     "one frame a second, a step: a run of two frames joins once its first waited the buffering time",
     [] { return Wire(1000, 1, kBoot).Frames(10).Step(5000).Frames(5); }},
    {"TwoStraysAtOneFrameASecond",
     "one frame a second, two strays stamped 1.2 s apart come together: two frames are no step, though they span "
     "the buffering time",
     [] { return Wire(1000, 1, kBoot).Frames(10).Pause(500).Stray(kHour).Stray(kHour + 1200).Pause(500).Frames(5); }},
    {"ForwardAndBack",
     "the clock set forward for three frames and back past where it was: the three frames join before the stream "
     "goes on",
     [] { return Wire(100, 1, kBoot).Frames(20).Step(5000).Frames(3).Step(-5350).Frames(20); }},
    {"FrameHeldUpAfterAStepAtTheSecondFrame",
     "a step at the camera's second frame, a frame held up until just after the step joined: the line counts its "
     "blocks a frame from the step's newest frame",
     [] { return Wire(100, 1, kBoot).Frames(1).Step(5000).Frames(9).Frames(1).HoldUpLast(450).Frames(10); }},
    {"NumberingJumpsAheadWithAStep",
     "the camera's count jumps 4000 ahead as its clock steps 5 s forward: past the dropout the line believes, "
     "it is told as a step",
     [] { return Wire(100, 1, kBoot).Frames(20).Renumber(4000).Step(5000).Frames(20); }},
    {"NumberingJumpsAfterBacklog",
     "the camera's count jumps 40000 ahead after a backlog at connect: told as a step, the frames after it go after "
     "the line's newest, which is held longer than the buffering time",
     [] { return Wire(100, 1, kBoot).Frames(20).AllAtOnce().Frames(10).Renumber(40000).Frames(20); }, kAfterBacklog},
    {"NumberingJumpsInsideBacklog",
     "the camera's count jumps 40000 ahead at the sixth frame of a backlog at connect, joined before the first "
     "release",
     [] { return Wire(100, 1, kBoot).Frames(5).Renumber(40000).Frames(15).AllAtOnce().Frames(20); }, kAfterBacklog},
    {"NumberingGoesBackInsideBacklog",
     "the camera's count goes 4000 back at the second frame of a backlog at connect: past the misorder the line "
     "believes, it is told as a step",
     [] { return Wire(100, 1, kBoot).Frames(1).Renumber(-4000).Frames(19).AllAtOnce(); }, kAfterBacklog},
    {"StrayAfterTheFirstFrame",
     "a stray half a second ahead after the camera's first frame: the line takes a slow camera's frame interval "
     "while it has seen none",
     [] { return Wire(100, 1, kBoot).Frames(1).Stray(500).Frames(20); }},
    {"StrayAmongTheFirstFrames",
     "a pause after the first frame, then a stray just ahead: of two intervals the lower sets the line's pace",
     [] { return Wire(100, 1, kBoot).Frames(1).Pause(200).Frames(2).Stray(300).Frames(20); }},
};

INSTANTIATE_TEST_SUITE_P(Streams, TimeLineRules, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace line_rules
