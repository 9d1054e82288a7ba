// The transport over a P2P session's datagram channel; this test process is both the client and the
// simulated camera's device side.
#include "avt_transport.h"
#include "media_test_blocks.h"
#include "p2p_pair.h"
#include "transport_fixture.h"

#include "child_process.h"

#include <gtest/gtest.h>

namespace {

using mediatest::Block;
using mediatest::Collector;
using mediatest::NewHeader;
using mediatest::OldHeader;

constexpr uint8_t kChannel = 7;

class GlobalTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        p2p.Open("MEDIATEST0000000000001");
        deviceSid = p2p.deviceSid;
        clientSid = p2p.clientSid;
        ASSERT_EQ(P2PS_Session_Channel_ON(deviceSid, kChannel), 0);
    }

    avt_recv_handle* CreateReceiver()
    {
        avt_recv_param p{};
        p.conn_type = AVT_CONN_GLOBAL;
        p.channel_num = 1;
        p.global = {clientSid, kChannel};
        p.context = &collector;
        p.pkt_cb = Collector::OnBlock;
        avt_recv_handle* handle = nullptr;
        EXPECT_EQ(avt_recv_create(&p, &handle), 0);
        return handle;
    }
    void DeviceWrite(const std::vector<uint8_t>& d)
    {
        P2PS_Session_Write(deviceSid, reinterpret_cast<const char*>(d.data()), int32_t(d.size()), kChannel);
    }
    // Datagrams before the receiver's channel was on are lost: repeat a first block until it arrives.
    // Blocks equal to hello may still arrive afterwards: tests leave them out.
    void AwaitChannel()
    {
        ASSERT_TRUE(suite::WaitFor([&] {
            DeviceWrite(hello);
            return !collector.WaitFor(1, std::chrono::milliseconds(20)).empty();
        }));
    }

    const std::vector<uint8_t> hello = Block(NewHeader(40, 0, 1, 4, 1), 40, 0x99);
    mediatest::P2PPair p2p;
    int32_t deviceSid = -1, clientSid = -1;
    Collector collector;
};

TEST_F(GlobalTransport, DeliversBlocksOfBothFormsAndSkipsShortReads)
{
    avt_recv_handle* handle = CreateReceiver();
    ASSERT_NE(handle, nullptr);
    AwaitChannel();
    auto oldBlock = Block(OldHeader(1, 200, 5, 1, 4, 1000), 200, 0x10);
    auto newBlock = Block(NewHeader(17, 6, 1000, 4, 1), 17, 0x20);
    DeviceWrite(std::vector<uint8_t>(16, 0x01));  // too short for a block: dropped, the task goes on
    DeviceWrite(oldBlock);
    DeviceWrite(newBlock);
    auto got = collector.WaitFor(2, hello);
    EXPECT_EQ(avt_recv_destroy(handle), 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].form, AVT_FORM_OLD);
    EXPECT_EQ(got[0].bytes, oldBlock);
    EXPECT_EQ(got[1].form, AVT_FORM_NEW);
    EXPECT_EQ(got[1].bytes, newBlock);
}

TEST_F(GlobalTransport, SendsPacketsToTheDevice)
{
    avt_send_param p{};
    p.conn_type = AVT_CONN_GLOBAL;
    p.global = {clientSid, kChannel};
    avt_send_handle* handle = nullptr;
    ASSERT_EQ(avt_send_create(&p, &handle), 0);
    std::vector<uint8_t> packet(3 * 100, 0x42);
    // The device's channel is on; repeat until the first packet is through.
    std::vector<uint8_t> got(1400);
    ASSERT_TRUE(suite::WaitFor([&] {
        EXPECT_EQ(avt_send_old_blk_packet(handle, 3, packet.data(), 300, 2, 4, 1234, true, true), 0);
        return P2PS_Session_Read(deviceSid, reinterpret_cast<char*>(got.data()), 1400, 20, kChannel) == 300;
    }));
    while (P2PS_Session_Read(deviceSid, reinterpret_cast<char*>(got.data()), 1400, 50, kChannel) > 0) {
    }
    // Now through: one more packet arrives exactly as the handle filled it in.
    std::vector<uint8_t> fresh(3 * 100, 0x43);
    ASSERT_EQ(avt_send_old_blk_packet(handle, 3, fresh.data(), 300, 2, 4, 1234, true, true), 0);
    ASSERT_EQ(P2PS_Session_Read(deviceSid, reinterpret_cast<char*>(got.data()), 1400, 2000, kChannel), 300);
    got.resize(300);
    EXPECT_EQ(got, fresh);
    EXPECT_EQ(avt_get_u16(got.data() + 200 + 2), 100);
    EXPECT_EQ(avt_get_u16(got.data() + 200 + 4), avt_get_u16(got.data() + 4) + 2);
    EXPECT_EQ(avt_send_destroy(handle), 0);
}

TEST_F(GlobalTransport, ReadTaskEndsWhenTheSessionCloses)
{
    avt_recv_handle* handle = CreateReceiver();
    ASSERT_NE(handle, nullptr);
    AwaitChannel();
    P2PS_Session_Close(deviceSid);
    // The task ended on its own; destroy still joins it and frees the handle.
    EXPECT_EQ(avt_recv_destroy(handle), 0);
}

TEST_F(GlobalTransport, RefusesBadSessionOrChannel)
{
    avt_recv_param p{};
    p.conn_type = AVT_CONN_GLOBAL;
    p.global = {-1, kChannel};
    p.pkt_cb = Collector::OnBlock;
    avt_recv_handle* handle = nullptr;
    EXPECT_EQ(avt_recv_create(&p, &handle), -1);
    p.global = {clientSid, -1};
    EXPECT_EQ(avt_recv_create(&p, &handle), -1);
    p.global = {200, kChannel};  // no such session
    EXPECT_EQ(avt_recv_create(&p, &handle), -1);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
