// The packet manager on an injected clock: buffering, release, order, refusals, the time base.
#include "pkt_manage_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using mediatest::Block;
using mediatest::NewHeader;
using mediatest::OldHeader;
using mediatest::Owned;
using mediatest::PktManage;
using Group = std::vector<std::pair<uint32_t, uint16_t>>;
using mediatest::g_pkt_now;

TEST(PktManageInit, RefusesBadSettings)
{
    avt_pkt_manage m{};
    EXPECT_EQ(avt_init_pkt_manage(nullptr, 1200, 100, nullptr, 0, nullptr), -1);
    EXPECT_EQ(avt_init_pkt_manage(&m, 99, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(avt_init_pkt_manage(&m, 0xFFFFFFFF, 2147483647u, nullptr, 0, nullptr), -1);
    EXPECT_EQ(avt_init_pkt_manage(&m, 1200, 1200, nullptr, 0, nullptr), -1);
    ASSERT_EQ(avt_init_pkt_manage(&m, 100, 99, nullptr, 1, nullptr), 0);
    avt_fin_pkt_manage(&m);
}

TEST_F(PktManage, RefusesBlocksTooShortOrTooLong)
{
    EXPECT_EQ(avt_ins_packet_item(&m, avt_blk_make(AVT_FORM_OLD, nullptr, 48)), AVT_PKT_INVALID);
    EXPECT_EQ(Insert(100, 1, 40), AVT_PKT_INVALID);  // header + FEC header, no symbol byte
    EXPECT_EQ(Insert(100, 2, 41), 0);
    EXPECT_EQ(Insert(100, 3, 1401), AVT_PKT_INVALID);
    // With the extension the block needs 12 bytes more.
    EXPECT_EQ(avt_ins_packet_item(&m, Owned(AVT_FORM_NEW, Block(NewHeader(52, 4, 100, 4, 7, true), 52))),
              AVT_PKT_INVALID);
    EXPECT_EQ(avt_ins_packet_item(&m, Owned(AVT_FORM_NEW, Block(NewHeader(53, 5, 100, 4, 7, true), 53))), 0);
    EXPECT_EQ(m.count + m.waiting_items, 2u);
}

TEST_F(PktManage, HoldsForTheBufferingWaitThenReleasesTheLowestTimestampGroup)
{
    ASSERT_EQ(Insert(5000, 3), 0);
    ASSERT_EQ(Insert(4960, 2), 0);
    ASSERT_EQ(Insert(4960, 1), 0);
    ASSERT_EQ(Insert(5040, 4), 0);
    g_pkt_now += 1199;
    EXPECT_TRUE(Release().empty());
    EXPECT_EQ(wait, 1u);
    EXPECT_EQ(more, 1);
    g_pkt_now += 1;
    EXPECT_EQ(Release(), (Group{{4960, 1}, {4960, 2}}));
    EXPECT_EQ(m.count, 2u);
    // A block of the released timestamp comes too late now, and so does an older one (both sent before
    // the newest block held: a block sent since and stamped that far back is of a clock set back).
    EXPECT_EQ(Insert(4960, 0), AVT_PKT_LATE);
    EXPECT_EQ(Insert(4000, 0), AVT_PKT_LATE);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, AVT_PKT_EVENT_LATE);
    EXPECT_EQ(events[0].value, 0);
    EXPECT_EQ(events[1].value, 960);
}

TEST_F(PktManage, ReleasesAGroupDueWithinTheBeforeAllowTime)
{
    Insert(4960, 1);
    Insert(5040, 2);  // 80 ms after the first
    Insert(5110, 3);  // 150 ms after the first
    g_pkt_now += 1200;
    ASSERT_EQ(Release(), (Group{{4960, 1}}));
    EXPECT_EQ(Release(), (Group{{5040, 2}}));  // 80 ms early, within 100
    EXPECT_TRUE(Release().empty());            // 150 ms early
    EXPECT_EQ(wait, 50u);
    g_pkt_now += 50;
    EXPECT_EQ(Release(), (Group{{5110, 3}}));
    EXPECT_EQ(more, 0);
}

TEST_F(PktManage, OrdersBlocksOfOneTimestampBySequenceAcrossTheWrap)
{
    Insert(100, 7);
    Insert(100, 5);
    Insert(200, 65535);
    Insert(200, 0);
    Insert(300, 0);
    Insert(300, 65535);
    EXPECT_EQ(Insert(300, 0), AVT_PKT_DUPLICATE);
    g_pkt_now += 1200;
    EXPECT_EQ(Release(), (Group{{100, 5}, {100, 7}}));
    g_pkt_now += 200;
    EXPECT_EQ(Release(), (Group{{200, 65535}, {200, 0}}));
    EXPECT_EQ(Release(), (Group{{300, 65535}, {300, 0}}));
}

TEST_F(PktManage, RefusesOldSequencesButNotOnesAWrapAway)
{
    Insert(100, 100);
    g_pkt_now += 1200;
    Release();
    EXPECT_EQ(Insert(200, 90), AVT_PKT_OLD_SEQUENCE);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, AVT_PKT_EVENT_OLD_SEQUENCE);
    EXPECT_EQ(Insert(200, uint16_t(100 - 16383)), 0);  // far enough below to be a wrap
    EXPECT_EQ(Insert(210, 101), 0);
}

TEST_F(PktManage, TimestampsWrapWithoutMakingBlocksLate)
{
    const uint32_t top = 0xFFFFFFC0;
    Insert(top, 1);
    Insert(top + 0x20, 2);
    Insert(0x10, 3);  // wrapped: 0x50 after the first
    g_pkt_now += 1200;
    EXPECT_EQ(Release(), (Group{{top, 1}}));
    g_pkt_now += 0x20;
    EXPECT_EQ(Release(), (Group{{top + 0x20, 2}}));
    EXPECT_EQ(Insert(0x40, 4), 0);
    g_pkt_now += 0x30;
    EXPECT_EQ(Release(), (Group{{0x10, 3}}));
    EXPECT_EQ(Insert(0x10, 3), AVT_PKT_LATE);  // the released block again
}

TEST_F(PktManage, ATimeBaseAtTimestampZeroStillPaces)
{
    Insert(0, 1);
    g_pkt_now += 500;
    Insert(500, 2);
    g_pkt_now += 700;
    EXPECT_EQ(Release(), (Group{{0, 1}}));
    EXPECT_EQ(Insert(0, 1), AVT_PKT_LATE);  // the released block again
    EXPECT_TRUE(Release().empty());
    EXPECT_EQ(wait, 400u);
}

TEST_F(PktManage, AdoptsAnotherManagersTimeBase)
{
    avt_pkt_manage video{};
    ASSERT_EQ(avt_init_pkt_manage(&video, 1200, 100, nullptr, 0, nullptr), 0);
    avt_ins_packet_item(&video, Owned(AVT_FORM_OLD, Block(OldHeader(1, 48, 1, 0, 4, 3000), 48)));
    g_pkt_now += 1200;
    avt_free_packet_list(avt_get_packet_list(&video, &more, &wait));

    Insert(2900, 1);
    Insert(3000, 2);
    Insert(3100, 3);
    avt_adjustment_basetime(&m, video.timing);
    EXPECT_EQ(m.count, 1u);                           // blocks not after the new time base are gone
    EXPECT_EQ(Insert(2950, 0), AVT_PKT_BEFORE_BASE);  // sent before the blocks held
    // Each block dropped for the time base is reported.
    ASSERT_EQ(events.size(), 3u);
    for (const auto& event : events)
        EXPECT_EQ(event.event, AVT_PKT_EVENT_BEFORE_BASE);
    g_pkt_now += 100;
    EXPECT_EQ(Release(), (Group{{3100, 3}}));
    avt_fin_pkt_manage(&video);
}

TEST_F(PktManage, AGroupStampedBeforeTheFirstBlockSetsTheTimeBaseAsFarBack)
{
    // The first block fixes the line; a block sent before it and stamped 100 ms before it comes during
    // the buffering time and is released first, but the blocks of the line stay due on it.
    Insert(10000, 2);
    g_pkt_now += 10;
    Insert(9900, 1);
    g_pkt_now += 90;
    Insert(10100, 3);
    Insert(10300, 4);
    g_pkt_now = 1000000 + 1200;
    EXPECT_EQ(Release(), (Group{{9900, 1}}));
    EXPECT_EQ(Release(), (Group{{10000, 2}}));
    EXPECT_EQ(Release(), (Group{{10100, 3}}));  // within the before-allow time
    EXPECT_TRUE(Release().empty());
    EXPECT_EQ(wait, 200u);
}

TEST_F(PktManage, AFloodDropsTheOldestItems)
{
    m.max_items = 10;
    for (uint16_t i = 0; i < 25; ++i)
        ASSERT_EQ(Insert(1000 + i, i), 0);
    EXPECT_EQ(m.count, 10u);
    EXPECT_EQ(m.dropped_items, 15u);
    m.max_bytes = 5 * 48;
    g_pkt_now += 1000;
    Insert(2000, 25);
    EXPECT_EQ(m.count, 5u);
    EXPECT_EQ(m.bytes, 5u * 48);
    g_pkt_now += 200;
    EXPECT_EQ(Release(), (Group{{1021, 21}}));
}

}  // namespace
