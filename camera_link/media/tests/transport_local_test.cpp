// The transport over real UDP sockets on this test's loopback address.
#include "avt_pkt_manage.h"
#include "avt_transport.h"
#include "media_test_blocks.h"
#include "transport_fixture.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>

namespace {

using mediatest::Block;
using mediatest::Collector;
using mediatest::NewHeader;
using mediatest::OldHeader;
using mediatest::UdpPeer;

// Other tests here use kPort + 10, + 20 and + 30, so their sockets never share this fixture's
// port.
constexpr uint16_t kPort = 47100;

class LocalTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bind address is set before avt_recv_create. The camera then binds the same address
        // with port 0, so the system chooses its port and its datagrams come from the address the
        // handle was given.
        address = suite::LoopbackAddress();
        avt_set_local_bind_addr_for_test(address.c_str());
        auto param = mediatest::LocalRecvParam(address, kPort, &collector);
        ASSERT_EQ(avt_recv_create(&param, &handle), 0);
        camera = std::make_unique<UdpPeer>(address);
    }
    void TearDown() override
    {
        if (handle != nullptr) {
            EXPECT_EQ(avt_recv_destroy(handle), 0);
        }
    }
    void Send(const std::vector<uint8_t>& datagram) { camera->SendTo(address, kPort, datagram); }
    // The sentinel proves the read task still runs after whatever came before it.
    std::vector<mediatest::ReceivedBlock> SendThenSentinel(const std::vector<std::vector<uint8_t>>& datagrams,
                                                           size_t expectedBefore)
    {
        for (const auto& d : datagrams)
            Send(d);
        // The sentinel is sent last over the same socket. When the expectation holds, waiting for
        // expectedBefore + 1 blocks ends as soon as it arrives, instead of running into the
        // time-out to show that nothing else came.
        Send(Sentinel());
        auto got = collector.WaitFor(expectedBefore + 1);
        EXPECT_EQ(got.size(), expectedBefore + 1);
        if (!got.empty()) {
            EXPECT_EQ(got.back().bytes, Sentinel());
            got.pop_back();
        }
        collector.Take();
        return got;
    }
    static std::vector<uint8_t> Sentinel() { return Block(NewHeader(60, 999, 1, 4, 1), 60, 0xEE); }

    std::string address;
    Collector collector;
    avt_recv_handle* handle = nullptr;
    std::unique_ptr<UdpPeer> camera;
};

TEST_F(LocalTransport, PacketSizeTable)
{
    struct Case {
        size_t size;
        bool delivered;
    } cases[] = {{0, false}, {1, false}, {16, false}, {17, true}, {1400, true}, {1401, false}, {1500, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> datagram;
        // From 16 bytes up, the datagram gets a new-form header whose blk_len is the whole size,
        // making one block; smaller ones are plain bytes.
        if (c.size >= 16)
            datagram = Block(NewHeader(uint16_t(c.size), 1, 100, 4, 1), uint32_t(c.size));
        else
            datagram.assign(c.size, 0x01);
        auto got = SendThenSentinel({datagram}, c.delivered ? 1 : 0);
        if (c.delivered && got.size() == 1) {
            EXPECT_EQ(got[0].form, AVT_FORM_NEW) << c.size;
            EXPECT_EQ(got[0].bytes, datagram) << c.size;
        }
    }
}

TEST_F(LocalTransport, CutsBothHeaderFormsIntoBlocks)
{
    // 1400 bytes of old form: two blocks of 700, each with its own header.
    auto first = Block(OldHeader(2, 700, 10, 3, 4, 5000), 700, 0x11);
    // Same blk_num 2 and blk_len 700 with the next sequence; together the two blocks make 1400
    // bytes, the largest size delivered in PacketSizeTable.
    auto second = Block(OldHeader(2, 700, 11, 3, 4, 5000), 700, 0x22);
    std::vector<uint8_t> oldPacket = first;
    oldPacket.insert(oldPacket.end(), second.begin(), second.end());
    // New form: three blocks of 60.
    std::vector<uint8_t> newPacket;
    for (uint16_t i = 0; i < 3; ++i) {
        auto b = Block(NewHeader(60, uint16_t(20 + i), 6000, 4, 3), 60, uint8_t(0x30 + i));
        newPacket.insert(newPacket.end(), b.begin(), b.end());
    }
    // Bytes 12 and 13 hold the check value but byte 14 is not 0: the new form, blk_len 0x0102 = 258.
    auto lookalike = Block(NewHeader(258, 1, 7000, 4, 3), 258);
    // Only these two bytes are overwritten, so the block is expected back unchanged, as one
    // new-form block of 258 bytes.
    lookalike[12] = 0xEC;
    lookalike[13] = 0x0F;

    // Two old blocks, three new blocks and the lookalike make six, expected in datagram order and,
    // within a datagram, in position order.
    auto got = SendThenSentinel({oldPacket, newPacket, lookalike}, 6);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].form, AVT_FORM_OLD);
    EXPECT_EQ(got[0].bytes, first);
    EXPECT_EQ(got[1].bytes, second);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[2 + i].form, AVT_FORM_NEW);
        EXPECT_EQ(got[2 + i].bytes, std::vector<uint8_t>(newPacket.begin() + i * 60, newPacket.begin() + (i + 1) * 60));
    }
    EXPECT_EQ(got[5].form, AVT_FORM_NEW);
    EXPECT_EQ(got[5].bytes, lookalike);
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& blocks)
{
    std::vector<uint8_t> out;
    for (const auto& b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST_F(LocalTransport, DropsBadBlocksAndKeepsReading)
{
    // Three 100-byte old-form blocks announce blk_num 3, with sequences 1 to 3 and distinct
    // fillers, so each can be recognised on arrival.
    auto b1 = Block(OldHeader(3, 100, 1, 0, 4, 100), 100, 1);
    auto b2 = Block(OldHeader(3, 100, 2, 0, 4, 100), 100, 2);
    auto b3 = Block(OldHeader(3, 100, 3, 0, 4, 100), 100, 3);

    auto badCheck = b2;
    // A wrong check value drops only the middle block: b1 before it and b3 after it are both
    // delivered.
    badCheck[12] = 0xED;
    auto got = SendThenSentinel({Join({b1, badCheck, b3})}, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, b1);
    EXPECT_EQ(got[1].bytes, b3);

    auto badSum = b2;
    // Byte 15 holds the header sum, as the header table in WritesOldFormHeadersInEveryBlock lays
    // out. With it broken only b1 is expected, so b3 after the bad block is lost too.
    badSum[15] ^= 1;
    got = SendThenSentinel({Join({b1, badSum, b3})}, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, b1);

    auto single = Block(OldHeader(1, 50, 4, 0, 4, 100), 50);
    auto singleBadSum = single;
    singleBadSum[15] ^= 1;
    auto zeroBlocks = Block(OldHeader(0, 50, 5, 0, 4, 100), 50);
    auto lengthMismatch = Block(OldHeader(2, 50, 6, 0, 4, 100), 50);
    // 17 blocks of one byte: a block shorter than its own header.
    auto tinyBlocks = Block(OldHeader(17, 1, 7, 0, 4, 100), 17);
    auto newZeroLen = Block(NewHeader(0, 8, 100, 4, 1), 50);
    auto newNotDividing = Block(NewHeader(48, 9, 100, 4, 1), 50);
    auto newShortBlocks = Block(NewHeader(10, 10, 100, 4, 1), 50);
    // The header announces the extension, the block is too short to hold it.
    auto newExtCut = Block(NewHeader(20, 11, 100, 4, 1, true), 20);
    // Each datagram before single breaks one rule: a bad sum, zero blocks, two blocks of 50 in 50
    // bytes, blocks shorter than a header, blk_len 0, 48 not dividing 50, 10-byte blocks, or a cut
    // extension. Only single, sent last, is expected.
    got = SendThenSentinel({singleBadSum, zeroBlocks, lengthMismatch, tinyBlocks, newZeroLen, newNotDividing,
                            newShortBlocks, newExtCut, single},
                           1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, single);
}

// The packet manager reads time through avt_pkt_clock; pointing it at this captureless function
// lets the test advance time by changing g_sharedBlocksClock.
uint32_t g_sharedBlocksClock = 0;
uint32_t SharedBlocksClock() { return g_sharedBlocksClock; }

// A packet manager filled by a receive handle, as the receive service fills one.
struct ManagedBlocks {
    avt_pkt_manage manage{};
    std::mutex mutex;
    std::condition_variable offered;
    std::map<int32_t, size_t> results;  // of the insertions, by result
    size_t count = 0;

    // The block is moved into the packet manager, which keeps it after the callback; the mutex
    // guards only results and count, not the insertion.
    static void OnBlock(avt_recv_handle*, void* context, avt_blk block)
    {
        auto* self = static_cast<ManagedBlocks*>(context);
        const int32_t result = avt_ins_packet_item(&self->manage, std::move(block));
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->results[result];
        ++self->count;
        self->offered.notify_all();
    }
    void WaitFor(size_t blocks)
    {
        std::unique_lock<std::mutex> lock(mutex);
        offered.wait(lock, [&] { return count >= blocks; });
    }
};

// The blocks cut from one packet share its buffer: kept in a packet manager they outlive the read, the
// packet and each other, freed in any order (a group of one timestamp released, a duplicate refused, the
// rest at the end), and each keeps its own bytes meanwhile.
TEST(LocalTransportBlocks, OutliveTheirPacketInAnyOrder)
{
    const std::string address = suite::LoopbackAddress();
    avt_set_local_bind_addr_for_test(address.c_str());
    // The clock is set before the handle exists, so every insertion sees the starting time
    // 1000000.
    g_sharedBlocksClock = 1000000;
    avt_pkt_clock.set_for_test(SharedBlocksClock);
    ManagedBlocks blocks;
    ASSERT_EQ(avt_init_pkt_manage(&blocks.manage, 100, 0, nullptr, 0, nullptr), 0);
    auto param = mediatest::LocalRecvParam(address, kPort + 30, nullptr);
    param.context = &blocks;
    param.pkt_cb = ManagedBlocks::OnBlock;
    avt_recv_handle* handle = nullptr;
    ASSERT_EQ(avt_recv_create(&param, &handle), 0);

    // Three timestamps in each of the first two packets, whose blocks the camera sent by turns; the third
    // packet repeats the first, the fourth has a bad middle block.
    std::map<uint16_t, std::vector<uint8_t>> sent;  // by sequence
    std::vector<std::vector<uint8_t>> packets(4);
    for (uint16_t i = 0; i < 3; ++i) {
        // For i = 0, 1, 2 the sequences are 1, 4, 7 in packet 0, then 2, 5, 8 in packet 1, then
        // 10, 11, 12 in packet 3. Timestamps are 100, 200, 300, and 400 throughout packet 3.
        const auto first = uint16_t(1 + 3 * i), second = uint16_t(2 + 3 * i), fourth = uint16_t(10 + i);
        sent[first] = Block(OldHeader(3, 100, first, 0, 4, 100u * (i + 1)), 100, uint8_t(0x10 + i));
        sent[second] = Block(NewHeader(60, second, 100u * (i + 1), 4, 1), 60, uint8_t(0x20 + i));
        sent[fourth] = Block(OldHeader(3, 100, fourth, 0, 4, 400), 100, uint8_t(0x30 + i));
        packets[0].insert(packets[0].end(), sent[first].begin(), sent[first].end());
        packets[1].insert(packets[1].end(), sent[second].begin(), sent[second].end());
        auto third = sent[fourth];
        // Breaking the check value of sequence 11 drops that block alone, which is why it is
        // erased from sent below.
        if (i == 1)
            third[12] = 0xED;
        packets[3].insert(packets[3].end(), third.begin(), third.end());
    }
    sent.erase(11);
    packets[2] = packets[0];
    UdpPeer camera(address);
    for (const auto& p : packets)
        camera.SendTo(address, kPort + 30, p);
    // Eleven blocks are offered: 3 + 3 + 3 repeated + 2. Of these, 8 are accepted with result 0
    // and the 3 repeats are refused.
    blocks.WaitFor(11);
    EXPECT_EQ(blocks.results[0], 8u);
    EXPECT_EQ(blocks.results[AVT_PKT_DUPLICATE], 3u);

    // Group by group, each released block as it was sent; later packets' blocks are still held.
    for (uint32_t stamp : {100u, 200u, 300u, 400u}) {
        // Before each call the clock moves on by 1000; each call is expected to release one
        // timestamp's group in the order 100, 200, 300, 400, e.g. sequences 1 and 2 for 100.
        g_sharedBlocksClock += 1000;
        uint8_t more = 0;
        uint32_t wait = 0;
        avt_pkt_item* group = avt_get_packet_list(&blocks.manage, &more, &wait);
        ASSERT_NE(group, nullptr) << stamp;
        for (avt_pkt_item* p = group; p != nullptr; p = p->next) {
            EXPECT_EQ(p->timestamp, stamp);
            ASSERT_EQ(sent.count(p->sequence), 1u) << p->sequence;
            // Blocks from the same packet with other timestamps were freed in earlier rounds;
            // matching bytes show that each block's memory still holds its own data.
            EXPECT_EQ(std::vector<uint8_t>(p->block, p->block + p->length), sent[p->sequence]) << p->sequence;
            sent.erase(p->sequence);
        }
        avt_free_packet_list(group);
        if (stamp == 200u) {
            // A packet read after some blocks were freed does not disturb the others.
            camera.SendTo(
                address, kPort + 30,
                Join({Block(NewHeader(60, 13, 900, 4, 1), 60, 0x40), Block(NewHeader(60, 14, 900, 4, 1), 60, 0x41)}));
            // 11 earlier blocks plus the two at timestamp 900; the loop never releases these two.
            blocks.WaitFor(13);
        }
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(avt_recv_destroy(handle), 0);
    avt_fin_pkt_manage(&blocks.manage);  // frees the two blocks still held
    avt_pkt_clock.set_for_test(nullptr);
}

TEST_F(LocalTransport, AcceptsDatagramsOnlyFromTheCamera)
{
    // Another address of this machine's loopback network.
    std::string other = address.substr(0, address.rfind('.') + 1) + (address.back() == '9' ? "8" : "9");
    UdpPeer stranger(other);
    stranger.SendTo(address, kPort, Block(NewHeader(60, 1, 100, 4, 1), 60, 0x77));
    // The stranger's block was sent first, so when only the sentinel arrives, that block was
    // refused, not merely late.
    auto got = SendThenSentinel({}, 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(LocalTransport, CountsTheReceiveRate)
{
    double kbps = -1;
    avt_recv_get_rate(handle, &kbps);
    EXPECT_EQ(kbps, 0.0);
    avt_recv_reset_rate(handle);
    // One 1000-byte block between a reset and the next reading is expected to raise the rate above
    // zero; a second reset brings it back to 0.
    SendThenSentinel({Block(NewHeader(1000, 1, 100, 4, 1), 1000)}, 1);
    usleep(20000);
    avt_recv_get_rate(handle, &kbps);
    EXPECT_GT(kbps, 0.0);
    avt_recv_reset_rate(handle);
    avt_recv_get_rate(handle, &kbps);
    EXPECT_EQ(kbps, 0.0);
}

TEST(LocalTransportHandles, RefuseBadParametersAndStaleHandles)
{
    const std::string address = suite::LoopbackAddress();
    avt_set_local_bind_addr_for_test(address.c_str());
    Collector collector;
    // Preset to a non-null value, so the check below shows that a failed create writes nullptr.
    avt_recv_handle* handle = reinterpret_cast<avt_recv_handle*>(1);
    auto param = mediatest::LocalRecvParam(address, kPort + 10, &collector, 9);
    EXPECT_EQ(avt_recv_create(nullptr, &handle), -1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(avt_recv_create(&param, nullptr), -1);
    auto noCallback = param;
    noCallback.pkt_cb = nullptr;
    EXPECT_EQ(avt_recv_create(&noCallback, &handle), -1);
    auto badType = param;
    badType.conn_type = 2;
    EXPECT_EQ(avt_recv_create(&badType, &handle), -1);
    auto badHost = param;
    std::snprintf(badHost.local.ip_addr, sizeof badHost.local.ip_addr, "no.such.host.");
    EXPECT_EQ(avt_recv_create(&badHost, &handle), -1);
    EXPECT_EQ(handle, nullptr);

    // More than four channels are taken as four: four sockets on consecutive ports.
    ASSERT_EQ(avt_recv_create(&param, &handle), 0);
    // Nine requested channels are stored as 4; the last socket is on kPort + 13, where the camera
    // sends.
    EXPECT_EQ(handle->param.channel_num, 4);
    UdpPeer camera(address);
    auto block = Block(NewHeader(60, 1, 100, 4, 1), 60);
    camera.SendTo(address, kPort + 13, block);
    EXPECT_EQ(collector.WaitFor(1).size(), 1u);

    avt_recv_handle* self = handle->self;
    // With self cleared, destroy refuses the handle as stale; restoring it lets the last destroy
    // succeed and free the handle.
    handle->self = nullptr;
    EXPECT_EQ(avt_recv_destroy(handle), -1);
    EXPECT_EQ(avt_recv_destroy(nullptr), -1);
    handle->self = self;
    EXPECT_EQ(avt_recv_destroy(handle), 0);
}

class LocalSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        address = suite::LoopbackAddress();
        avt_set_local_bind_addr_for_test(address.c_str());
        // Binds the fixed port kPort + 20 that the send handle is created for, so Receive reads
        // what the handle sends.
        camera = std::make_unique<UdpPeer>(address, kPort + 20);
        avt_send_param p{};
        p.conn_type = AVT_CONN_LOCAL;
        p.channel_num = 1;
        std::snprintf(p.local.ip_addr, sizeof p.local.ip_addr, "%s", address.c_str());
        p.local.port_no = kPort + 20;
        ASSERT_EQ(avt_send_create(&p, &handle), 0);
    }
    void TearDown() override { EXPECT_EQ(avt_send_destroy(handle), 0); }

    std::string address;
    std::unique_ptr<UdpPeer> camera;
    avt_send_handle* handle = nullptr;
};

TEST_F(LocalSend, WritesOldFormHeadersInEveryBlock)
{
    std::vector<uint8_t> packet(2 * 40, 0xAB);
    // The 80 bytes are cut into two 40-byte blocks, each with a 16-byte header; the table below is
    // the second block's header at bytes 40 to 55.
    ASSERT_EQ(avt_send_old_blk_packet(handle, 2, packet.data(), 80, 0x21, 0x08, 0x01020304, true, true), 0);
    auto got = camera->Receive();
    ASSERT_EQ(got.size(), 80u);
    const uint8_t second[16] = {
        0x02, 0x00,              // blk_num 2
        0x28, 0x00,              // blk_len 40
        0x01, 0x00,              // sequence 1 (the first block took 0)
        0x21,                    // magic_no
        0x08,                    // pkt_type
        0x04, 0x03, 0x02, 0x01,  // timestamp
        0xEC, 0x0F,              // check value
        0x00,                    // zero
        0x59,                    // header sum
    };
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 40, got.begin() + 56), std::vector<uint8_t>(second, second + 16));
    // Byte 4 is the first block's sequence, 0, and byte 16 is the first payload byte, left as the
    // caller wrote it.
    EXPECT_EQ(got[4], 0x00);
    EXPECT_EQ(got[16], 0xAB);
    // Without writeSequence and writeTimestamp the caller's bytes stay.
    packet[4] = 0x77;
    packet[8] = 0x66;
    ASSERT_EQ(avt_send_old_blk_packet(handle, 1, packet.data(), 40, 0, 0, 7, false, false), 0);
    got = camera->Receive();
    EXPECT_EQ(got[4], 0x77);
    EXPECT_EQ(got[8], 0x66);
    // The first call numbered two blocks; the third block, sent without writeSequence, took no
    // number.
    EXPECT_EQ(handle->sequence, 2);
}

TEST_F(LocalSend, WritesNewFormHeadersWithTheExtension)
{
    std::vector<uint8_t> packet(60, 0);
    packet[0] = 0xFF;  // bits 0 to 2 are the caller's
    const uint32_t ext[3] = {0x11111111, 0x22222222, 0x33333333};
    ASSERT_EQ(avt_send_pb_blk_packet(handle, 1, packet.data(), 60, 1, 2, 0xA0B0C0D0, true, true, 1, 0x5, 0xDEADBEEF, 4,
                                     0x2, 0x33, ext),
              0);
    auto got = camera->Receive();
    const uint8_t header[28] = {
        0x5F,                    // flags: caller's bits 0-2, flag3, nibble4 5
        0x05,                    // payload type 2, marker 1
        0x00, 0x00,              // sequence 0
        0xD0, 0xC0, 0xB0, 0xA0,  // timestamp
        0xEF, 0xBE, 0xAD, 0xDE,  // sender word
        0x24,                    // pkt_type 4, high nibble 2 (the extension flag)
        0x33,                    // magic_no
        0x3C, 0x00,              // blk_len 60
        0x11, 0x11, 0x11, 0x11,  // extension
        0x22, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33,
    };
    // One block of 60 bytes; the 28 compared bytes are the 16-byte header and the 12-byte
    // extension.
    ASSERT_EQ(got.size(), 60u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 28), std::vector<uint8_t>(header, header + 28));
}

TEST_F(LocalSend, RefusesPacketsThatDoNotCutIntoBlocks)
{
    std::vector<uint8_t> packet(1500, 0);
    const uint32_t ext[3] = {};
    // Each call breaks one rule: zero blocks, 50 bytes in three blocks, 1401 bytes, 41 bytes in
    // two blocks, or two 20-byte blocks too short for 28 bytes of header and extension; the last
    // passes a null handle.
    EXPECT_EQ(avt_send_old_blk_packet(handle, 0, packet.data(), 40, 0, 0, 0, true, true), -1);
    EXPECT_EQ(avt_send_old_blk_packet(handle, 3, packet.data(), 50, 0, 0, 0, true, true), -1);  // under 17 each
    EXPECT_EQ(avt_send_old_blk_packet(handle, 1, packet.data(), 1401, 0, 0, 0, true, true), -1);
    EXPECT_EQ(avt_send_old_blk_packet(handle, 2, packet.data(), 41, 0, 0, 0, true, true), -1);
    EXPECT_EQ(avt_send_pb_blk_packet(handle, 2, packet.data(), 40, 0, 0, 0, true, true, 0, 0, 0, 0, 2, 0, ext), -1);
    EXPECT_EQ(avt_send_old_blk_packet(nullptr, 1, packet.data(), 40, 0, 0, 0, true, true), -1);
    // Refused calls take no sequence numbers.
    EXPECT_EQ(handle->sequence, 0);
}

}  // namespace
