// The talk-back sender against a real camera_sim process: what the camera's speaker side captured, packet
// by packet (pairing, sequence numbers, headers, pace) and chunk by chunk (reassembled byte-exact), over
// local UDP and once over a P2P channel; the refusals of start, stop and queueing.
#include "avt_transport.h"
#include "camera_sim_process.h"
#include "child_process.h"
#include "portal_server.h"
#include "qlx_api.h"
#include "qlx_auth.h"
#include "tarn_network.h"
#include "tarn_settings.h"
#include "tarn_talk_sender.h"
#include "tarn_talk_test_seams.h"
#include "temp_dir.h"
#include "thread_names.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using camera_sim::Bytes;
using Pcm = std::array<int16_t, 1024>;

constexpr uint16_t kTalkPort = 6004;
constexpr uint16_t kTalkChannel = 4;

// A chunk that uses the whole sample range, different for every seed.
Pcm Chunk(uint32_t seed)
{
    Pcm pcm;
    for (uint32_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>((i * 2654435761u + seed * 40503u) >> 16);
    return pcm;
}

Bytes UlawOf(const Pcm& pcm)
{
    Bytes out(pcm.size());
    EXPECT_EQ(Ulaw_ConvertBufLinear2Ulaw(pcm.data(), 2048, out.data()), 0);
    return out;
}

Bytes BytesOf(const Pcm& pcm)
{
    const auto* p = reinterpret_cast<const uint8_t*>(pcm.data());
    return Bytes(p, p + 2048);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | uint32_t{Le16(p + 2)} << 16; }

// One of the two blocks of a captured talk-back packet.
struct TalkBlock {
    bool oldForm;
    uint16_t sequence;
    uint32_t timestamp;
    uint16_t symbolId;  // FEC header byte 20
    Bytes slot;         // block header, FEC header and symbol as sent
};

std::array<TalkBlock, 2> Blocks(const Bytes& packet)
{
    std::array<TalkBlock, 2> blocks;
    const size_t half = packet.size() / 2;
    for (size_t b = 0; b < 2; ++b) {
        const uint8_t* p = packet.data() + b * half;
        const bool oldForm = p[12] == 0xEC && p[13] == 0x0F && p[14] == 0;
        blocks[b] = {oldForm, Le16(p + (oldForm ? 4 : 2)), Le32(p + (oldForm ? 8 : 4)), Le16(p + 16 + 20),
                     Bytes(p, p + half)};
    }
    return blocks;
}

// Threads of this process now.
size_t SenderThreadCount() { return suite::ThreadsNamed("qlx talk send"); }

uint32_t g_frozenMsec = 0;
uint32_t FrozenClock() { return g_frozenMsec; }
// A pacing clock that stands still: the sender is never behind its schedule but for a lag put on it.
uint64_t FrozenPaceClock() { return 3'600'000'000; }

class TalkTest : public testing::Test {
protected:
    virtual camera_sim::Options CameraOptions() { return {}; }

    void SetUp() override
    {
        tarn_timing_reset();
        const camera_sim::Options options = CameraOptions();
        cam_ = std::make_unique<camera_sim::Process>(options);
        id_ = cam_->options().address;
        avt_set_local_bind_addr_for_test(id_.c_str());
        ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
        handle_ = QLX_LocalConnect(id_.c_str(), options.password.c_str());
        ASSERT_NE(handle_, nullptr);
        ASSERT_EQ(tarn_connectCameraEx(id_.c_str(), nullptr, &sid_, 0, nullptr), 1);
    }

    void TearDown() override
    {
        tarn_finalize_send_rtsp();
        tarn_talk_chunk_clock.set_for_test(nullptr);
        tarn_talk_pace_clock_for_test(nullptr);
        if (handle_)
            QLX_LocalDisconnect(handle_);
        QLX_LocalFinalize();
        tarn_timing_reset();
    }

    camera_sim::Control& control() { return cam_->control(); }
    const char* id() const { return id_.c_str(); }
    int32_t Start() { return tarn_start_send_rtsp(id(), AVT_CONN_LOCAL, 0, sid_, kTalkPort); }
    int32_t Queue(const Pcm& pcm) { return tarn_rtsp_send_data(id(), 0, pcm.data(), 2048); }

    std::vector<camera_sim::TalkPacket> WaitPackets(size_t count)
    {
        suite::WaitFor([&] { return control().talkPackets().size() >= count; });
        return control().talkPackets();
    }

    std::unique_ptr<camera_sim::Process> cam_;
    std::string id_;
    QLX_CameraHandle handle_ = nullptr;
    int32_t sid_ = -1;
};

TEST_F(TalkTest, EachPacketPairsASymbolWithTheSameSymbolOfTheChunkBefore)
{
    ASSERT_EQ(Start(), 1);
    const Pcm chunks[3] = {Chunk(1), Chunk(2), Chunk(3)};
    ASSERT_EQ(Queue(chunks[0]), 1);
    // The first chunk waits for its partner.
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(control().talkPackets().empty());
    ASSERT_EQ(Queue(chunks[1]), 1);
    ASSERT_EQ(Queue(chunks[2]), 1);
    auto packets = WaitPackets(32);
    ASSERT_EQ(packets.size(), 32u);

    std::vector<std::array<TalkBlock, 2>> sent;
    for (const auto& p : packets) {
        EXPECT_EQ(p.transport, "udp");
        ASSERT_EQ(p.bytes.size(), 208u);  // two slots of 16 + 24 + 64 bytes
        sent.push_back(Blocks(p.bytes));
    }
    const uint16_t first = sent[0][0].sequence;
    for (uint16_t i = 0; i < 16; ++i) {
        const auto& one = sent[i];       // chunk 1 with chunk 2
        const auto& two = sent[16 + i];  // chunk 2 with chunk 3
        EXPECT_EQ(one[0].symbolId, i);
        EXPECT_EQ(one[1].symbolId, i);
        EXPECT_EQ(two[1].symbolId, i);
        EXPECT_EQ(one[0].sequence, uint16_t(first + i));
        EXPECT_EQ(one[1].sequence, uint16_t(first + 16 + i));
        EXPECT_EQ(two[1].sequence, uint16_t(first + 32 + i));
        // Chunk 2's symbol goes out twice, identical: header, FEC header and symbol.
        EXPECT_EQ(two[0].slot, one[1].slot) << "symbol " << i;
    }
    EXPECT_LT(sent[0][0].timestamp, sent[0][1].timestamp);
    EXPECT_LT(sent[16][0].timestamp, sent[16][1].timestamp);

    auto talk = control().waitTalkChunks(3, suite::kPatience);
    ASSERT_EQ(talk.size(), 3u);
    const uint32_t duplicates[3] = {0, 16, 0};  // chunk 1 and 3 went out once so far, chunk 2 twice
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_TRUE(talk[c].complete);
        EXPECT_EQ(talk[c].object, UlawOf(chunks[c])) << "chunk " << c;
        EXPECT_EQ(talk[c].duplicates, duplicates[c]);
    }
    EXPECT_EQ(tarn_rtsp_get_last_send_timestamp(id()), talk[2].timestamp);
}

struct FormCase {
    const char* name;
    uint16_t product;
    std::array<uint8_t, 4> version;
    int form;             // 0 old, 1 new
    uint8_t payloadType;  // new form: payload type; old form: pkt_type
    uint16_t symbolSize;
    bool ulaw;
};

class TalkForms : public TalkTest, public testing::WithParamInterface<FormCase> {
protected:
    camera_sim::Options CameraOptions() override
    {
        camera_sim::Options options;
        options.product = GetParam().product;
        options.version = GetParam().version;
        return options;
    }
};

TEST_P(TalkForms, HeaderFormAndPayloadFollowTheCamerasUlawItem)
{
    const FormCase& c = GetParam();
    ASSERT_EQ(Start(), 1);
    const Pcm chunks[2] = {Chunk(7), Chunk(8)};
    ASSERT_EQ(Queue(chunks[0]), 1);
    ASSERT_EQ(Queue(chunks[1]), 1);
    auto talk = control().waitTalkChunks(2, suite::kPatience);
    ASSERT_EQ(talk.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(talk[i].form, c.form);
        EXPECT_EQ(talk[i].payloadType, c.payloadType);
        EXPECT_EQ(talk[i].k, 16);
        EXPECT_EQ(talk[i].symbolSize, c.symbolSize);
        EXPECT_EQ(talk[i].object, c.ulaw ? UlawOf(chunks[i]) : BytesOf(chunks[i]));
    }
    const Bytes packet = control().talkPackets().at(0).bytes;
    ASSERT_EQ(packet.size(), 2u * (16 + 24 + c.symbolSize));
    const uint8_t* h = packet.data();
    if (c.form == 1) {
        EXPECT_EQ(h[0], 0);          // sender fields
        EXPECT_EQ(h[1], 2);          // payload type 1 (u-law), marker 0
        EXPECT_EQ(Le32(h + 8), 0u);  // sender word
        EXPECT_EQ(h[12], 0);         // pkt_type, no extension
        EXPECT_EQ(h[13], 0);         // magic_no
        EXPECT_EQ(Le16(h + 14), packet.size() / 2);
    } else {
        EXPECT_EQ(Le16(h + 0), 2);  // blk_num
        EXPECT_EQ(Le16(h + 2), packet.size() / 2);
        EXPECT_EQ(h[6], 0);  // magic_no
        EXPECT_EQ(h[7], 0);  // pkt_type: linear PCM
    }
}

INSTANTIATE_TEST_SUITE_P(Item23, TalkForms,
                         testing::Values(FormCase{"Ulaw", 4, {4, 4, 4, 7}, 1, 1, 64, true},            // item 23 = 1
                                         FormCase{"OldFirmware", 4, {0, 16, 0, 0}, 0, 0, 128, false},  // item 23 = 0
                                         FormCase{
                                             "NoRules", 5, {4, 4, 4, 7}, 0, 0, 128, false}),  // item 23 unknown (-1)
                         [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST_F(TalkTest, ACodecChangeStartsThePairingAnew)
{
    ASSERT_EQ(Start(), 1);
    const Pcm chunks[3] = {Chunk(50), Chunk(51), Chunk(52)};
    ASSERT_EQ(Queue(chunks[0]), 1);  // u-law
    // The status is read again after a reconnection; now the camera has no u-law.
    ASSERT_EQ(tarn_set_camera_status(tarn_find_cameraIndex(id()), TARN_TALK_ITEM_ULAW, 0), 1);
    ASSERT_EQ(Queue(chunks[1]), 1);
    ASSERT_EQ(Queue(chunks[2]), 1);
    auto talk = control().waitTalkChunks(2, suite::kPatience);
    ASSERT_EQ(talk.size(), 2u);  // the u-law chunk had no partner of its kind
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(talk[c].form, 0);
        EXPECT_EQ(talk[c].object, BytesOf(chunks[c + 1]));
    }
}

TEST_F(TalkTest, PacketsOfAChunkAreSpreadAtTheByteRate)
{
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(Queue(Chunk(0)), 1);
    // The first pair leaves once its second chunk is queued: the pacing schedule starts after this.
    const auto scheduleStart = std::chrono::steady_clock::now();
    for (uint32_t i = 1; i < 6; ++i)
        ASSERT_EQ(Queue(Chunk(i)), 1);
    auto packets = WaitPackets(80);
    ASSERT_EQ(packets.size(), 80u);
    // A sender held up by the machine catches up on its schedule, so no packet interval has a lower
    // bound; the schedule itself has. Each chunk's last 4 packets leave 12 intervals into it, and each
    // chunk starts 16 intervals after the one before, both less the half interval (and the whole
    // milliseconds of the sleep) by which a pacing point wakes early. camera_sim's arrival times share
    // the monotonic clock and can only come later than the send.
    constexpr int64_t kInterval = 2915, kEarly = kInterval / 2 + 1000;
    const int64_t startUs =
        std::chrono::duration_cast<std::chrono::microseconds>(scheduleStart.time_since_epoch()).count();
    for (int64_t chunk = 0; chunk < 5; ++chunk) {
        const int64_t earliest = (16 * chunk + 12) * kInterval - (chunk + 1) * kEarly;
        EXPECT_GE(packets[size_t(16 * chunk + 15)].arrivalUs - startUs, earliest) << "chunk " << chunk;
    }
}

TEST_F(TalkTest, ASenderFarBehindDropsPacketsUntilItsLagIsUsedUp)
{
    // On the steady clock a sender that the machine holds up more than half a second falls behind and
    // drops packets of its own; on a clock that stands still only the lag put on it counts.
    tarn_talk_pace_clock_for_test(FrozenPaceClock);
    ASSERT_EQ(Start(), 1);
    tarn_talk_add_lag_for_test(id(), 600000);
    // 600 ms drop 206 packets of 2915 us: the 12 pairs of chunks 1 to 13 and 14 packets of the pair of
    // chunks 13 and 14; its last 2 packets and the 16 of chunks 14 and 15 go out.
    for (uint32_t i = 0; i < 15; ++i)
        ASSERT_EQ(Queue(Chunk(i)), 1);
    auto packets = WaitPackets(18);
    ASSERT_EQ(packets.size(), 18u);
    auto first = Blocks(packets[0].bytes);
    EXPECT_EQ(first[0].symbolId, 14);
    auto talk = control().talkChunks();
    ASSERT_EQ(talk.size(), 3u);  // chunks 13 (two symbols), 14 (all) and 15 (all)
    EXPECT_EQ(talk[0].received, 2u);
    EXPECT_EQ(talk[1].received, 16u);
    EXPECT_TRUE(talk[2].complete);
}

TEST_F(TalkTest, ChunksOfOneMillisecondGetTimestampsOneApart)
{
    g_frozenMsec = 5000;
    tarn_talk_chunk_clock.set_for_test(FrozenClock);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(tarn_rtsp_get_base_timestamp(id(), 0), 0u);
    const Pcm chunks[4] = {Chunk(20), Chunk(21), Chunk(22), Chunk(23)};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Queue(chunks[i]), 1);
        EXPECT_EQ(tarn_rtsp_get_last_send_timestamp(id()), i + 1);
    }
    EXPECT_EQ(tarn_rtsp_get_base_timestamp(id(), 0), 5000u);
    g_frozenMsec = 5128;
    ASSERT_EQ(Queue(chunks[3]), 1);
    EXPECT_EQ(tarn_rtsp_get_last_send_timestamp(id()), 128u);
    auto talk = control().waitTalkChunks(4, suite::kPatience);
    ASSERT_EQ(talk.size(), 4u);
    const uint32_t stamps[4] = {1, 2, 3, 128};
    for (size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(talk[c].timestamp, stamps[c]);
        EXPECT_EQ(talk[c].object, UlawOf(chunks[c]));
    }
}

TEST_F(TalkTest, RefusalsAnswerTheirCodes)
{
    const Pcm pcm = Chunk(30);
    EXPECT_EQ(Queue(pcm), 3);  // not started
    EXPECT_EQ(tarn_stop_send_rtsp(id(), sid_, 0), 3);
    EXPECT_EQ(tarn_start_send_rtsp("10.9.9.9", AVT_CONN_LOCAL, 0, sid_, kTalkPort), 8);   // unknown camera
    EXPECT_EQ(tarn_start_send_rtsp(id(), 7, 0, sid_, kTalkPort), 8);                      // connection type
    EXPECT_EQ(tarn_start_send_rtsp(id(), AVT_CONN_LOCAL, 0, sid_ + 1000, kTalkPort), 8);  // no such session
    EXPECT_EQ(tarn_start_send_rtsp(id(), AVT_CONN_LOCAL, 1, sid_, kTalkPort), 2);         // send type
    EXPECT_EQ(Queue(pcm), 3);  // the refused start left nothing running

    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(Start(), 8);                                         // already running
    EXPECT_EQ(tarn_rtsp_send_data(id(), 0, pcm.data(), 2047), 2);  // shorter than a chunk
    EXPECT_EQ(tarn_rtsp_send_data(id(), 0, pcm.data(), 0), 2);
    EXPECT_EQ(tarn_rtsp_send_data(id(), 0, nullptr, 2048), 2);
    EXPECT_EQ(tarn_rtsp_send_data(id(), 2, pcm.data(), 2048), 2);
    EXPECT_EQ(tarn_rtsp_send_data("10.9.9.9", 0, pcm.data(), 2048), 8);
    EXPECT_EQ(tarn_rtsp_get_base_timestamp("10.9.9.9", 0), 0u);
    EXPECT_EQ(tarn_rtsp_get_last_send_timestamp("10.9.9.9"), 0u);
    EXPECT_EQ(tarn_stop_send_rtsp("10.9.9.9", sid_, 0), 8);
    EXPECT_EQ(tarn_stop_send_rtsp(id(), sid_, 1), 3);
    EXPECT_EQ(tarn_stop_send_rtsp(id(), sid_ + 1, 0), 2);
    EXPECT_EQ(Queue(pcm), 1);
    EXPECT_EQ(tarn_stop_send_rtsp(id(), sid_, 0), 1);
    EXPECT_EQ(Queue(pcm), 3);
}

TEST_F(TalkTest, StopAndFinalisationLeaveNoSenderThread)
{
    ASSERT_EQ(SenderThreadCount(), 0u);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(SenderThreadCount(), 1u);
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_EQ(Queue(Chunk(i)), 1);  // some still queued when the stop comes
    EXPECT_EQ(tarn_stop_send_rtsp(id(), sid_, 0), 1);
    EXPECT_EQ(SenderThreadCount(), 0u);

    ASSERT_EQ(Start(), 1);  // a stopped sender starts again
    ASSERT_EQ(Queue(Chunk(9)), 1);
    EXPECT_EQ(tarn_finalize_send_rtsp(), 1);
    EXPECT_EQ(SenderThreadCount(), 0u);
    EXPECT_EQ(Queue(Chunk(10)), 3);
}

// Once over a P2P session: the camera listens on datagram channel 4 while its live view runs.
TEST(TalkP2P, ChunksArriveOnChannelFourAndALostSessionEndsTheSender)
{
    constexpr const char* kUid = "SIMCAMERA00000000000000004";
    constexpr const char* kToken = "token-of-the-user";
    tarn_timing_reset();
    tarn_timing_settings().retryScanMs = 60000;  // stays lost
    suite::TempDir registry;
    setenv("P2P_REGISTRY_DIR", registry.path().c_str(), 1);
    camera_sim::Options options;
    options.uid = kUid;
    options.registryDir = registry.path();
    camera_sim::Process cam(options);
    cam.control().limitMediaObjects(camera_sim::MediaStream::All, 1);
    portal_sim::Server portal;
    portal.cameraIds().answer(kUid, kToken, 200);
    ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
    QLX_SetAuthenticationServerDomain(portal.host().c_str());
    qlx_set_auth_ca_file(portal.caFile().c_str());
    QLX_CameraHandle handle = QLX_Connect(kUid, kToken);
    ASSERT_NE(handle, nullptr);
    auto data = [](int32_t, void*, void*, int32_t, uint32_t) -> int32_t { return 0; };
    ASSERT_EQ(QLX_StartLive(handle, nullptr, 1, data, nullptr), QLX_Result_Success);
    // camera_sim opens its talk channel as it starts the view, just after its reply has gone out.
    ASSERT_TRUE(suite::WaitFor([&] { return cam.control().mediaStatus() != "0"; }));
    int32_t sid = -1;
    ASSERT_EQ(tarn_connectCameraEx(kUid, nullptr, &sid, 0, nullptr), 1);

    ASSERT_EQ(tarn_start_send_rtsp(kUid, AVT_CONN_GLOBAL, 0, sid, kTalkChannel), 1);
    const Pcm chunks[2] = {Chunk(40), Chunk(41)};
    ASSERT_EQ(tarn_rtsp_send_data(kUid, 0, chunks[0].data(), 2048), 1);
    ASSERT_EQ(tarn_rtsp_send_data(kUid, 0, chunks[1].data(), 2048), 1);
    auto talk = cam.control().waitTalkChunks(2, suite::kPatience);
    ASSERT_EQ(talk.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ(talk[c].object, UlawOf(chunks[c]));
    EXPECT_EQ(cam.control().talkPackets().at(0).transport, "p2p");

    // A write on the lost session fails: the sender ends and queueing answers 3 until a new start.
    cam.control().closeConnections();
    EXPECT_TRUE(suite::WaitFor([&] { return tarn_rtsp_send_data(kUid, 0, chunks[0].data(), 2048) == 3; }));
    EXPECT_EQ(tarn_stop_send_rtsp(kUid, sid, 0), 1);

    QLX_StopLive(handle);
    QLX_Disconnect(handle);
    QLX_Finalize();
    qlx_set_auth_ca_file("");
    tarn_timing_reset();
}

}  // namespace
