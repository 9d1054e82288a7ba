/*
 * Runs a packet manager on a clock the test sets through g_pkt_now, and records every event the
 * manager reports to its owner in events. Start injects the clock first and then initialises the
 * manager, so the manager reads the fake time from its first moment. Insert builds one old-form
 * block with a chosen timestamp and sequence and hands its malloc'd bytes to the manager. Release
 * takes the next due group as (timestamp, sequence) pairs and frees it, leaving more and wait in
 * members. TearDown finishes the manager before removing the clock.
 */
#pragma once
// A packet manager on an injected clock, with what it reported to its owner, for the packet manager's
// tests.
#include "avt_pkt_manage.h"
#include "media_test_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace mediatest {

// Inline, so every file that includes this header shares one clock value; Start sets it to
// 1000000.
inline uint32_t g_pkt_now = 0;
inline uint32_t PktClock() { return g_pkt_now; }

struct Event {
    int32_t event, value;
};

class PktManage : public ::testing::Test {
protected:
    using Group = std::vector<std::pair<uint32_t, uint16_t>>;

    void SetUp() override { Start(1200, 100); }
    void TearDown() override
    {
        avt_fin_pkt_manage(&m);
        avt_pkt_clock.set_for_test(nullptr);
    }
    void Start(uint32_t buffering, uint32_t beforeAllow)
    {
        g_pkt_now = 1000000;
        avt_pkt_clock.set_for_test(PktClock);
        ASSERT_EQ(avt_init_pkt_manage(&m, buffering, beforeAllow, OnEvent, 0, this), 0);
    }
    static int32_t OnEvent(void* context, int32_t event, int32_t value)
    {
        // context is the fixture passed as the last argument of avt_init_pkt_manage, so events
        // collect per test.
        static_cast<PktManage*>(context)->events.push_back({event, value});
        return 0;
    }
    size_t Events(int32_t event) const
    {
        return size_t(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.event == event; }));
    }

    // The header's blk_len is the same length the block is filled to, so the declared and actual
    // sizes agree.
    int32_t Insert(uint32_t ts, uint16_t seq, uint32_t length = 48) { return InsertInto(&m, ts, seq, length); }
    static int32_t InsertInto(avt_pkt_manage* manage, uint32_t ts, uint16_t seq, uint32_t length = 48)
    {
        return avt_ins_packet_item(manage,
                                   Owned(AVT_FORM_OLD, Block(OldHeader(1, uint16_t(length), seq, 7, 4, ts), length)));
    }
    // The released group as (timestamp, sequence) pairs.
    Group Release() { return ReleaseFrom(&m); }
    Group ReleaseFrom(avt_pkt_manage* manage)
    {
        Group out;
        // more and wait are overwritten on each release, so a test reads them right after the call
        // it cares about.
        avt_pkt_item* group = avt_get_packet_list(manage, &more, &wait);
        for (avt_pkt_item* p = group; p != nullptr; p = p->next)
            out.emplace_back(p->timestamp, p->sequence);
        avt_free_packet_list(group);
        return out;
    }

    avt_pkt_manage m{};
    std::vector<Event> events;
    uint8_t more = 0;
    uint32_t wait = 0;
};

}  // namespace mediatest
