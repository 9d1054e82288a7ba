// Objects cut into FEC-coded blocks go through a send handle, the network, a receive handle and the
// packet manager, lose blocks on the way, and come out of the FEC decoder byte-exact.
#include "avt_pkt_manage.h"
#include "avt_transport.h"
#include "fec_wrap.h"
#include "p2p_pair.h"

#include "child_process.h"
#include "loopback.h"

#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace {

// The packet manager reads this through avt_pkt_clock, so the test reaches release deadlines by
// moving it forward by hand instead of waiting.
uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }

constexpr uint16_t kPort = 47300;
constexpr uint8_t kChannel = 3;

// What SendObject produced: the original bytes to compare with the decoded output, and how many
// blocks actually went out, which the test sums to know how many insertions to wait for.
struct Sent {
    std::vector<uint8_t> object;
    uint32_t timestamp;
    size_t blocksSent;
};

// Runs once over the loopback address and once over an in-process P2P session pair.
class MediaPath : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override
    {
        g_now = 5000;
        // The clock is injected before avt_init_pkt_manage, so the manager sees the fake time from
        // the start.
        avt_pkt_clock.set_for_test(FakeClock);
        // The 1200 here is the span the test later advances g_now by before the first release; no
        // event callback is given, so only insertion return codes are observed.
        ASSERT_EQ(avt_init_pkt_manage(&manage, 1200, 100, nullptr, 0, nullptr), 0);
        avt_recv_param r{};
        avt_send_param s{};
        r.conn_type = s.conn_type = GetParam();
        r.channel_num = s.channel_num = 1;
        // Locally both handles use the same loopback address and port; over P2P the receiver takes
        // the client session and the sender the device session, on one channel.
        if (GetParam() == AVT_CONN_LOCAL) {
            const std::string address = suite::LoopbackAddress();
            avt_set_local_bind_addr_for_test(address.c_str());
            std::snprintf(r.local.ip_addr, sizeof r.local.ip_addr, "%s", address.c_str());
            std::snprintf(s.local.ip_addr, sizeof s.local.ip_addr, "%s", address.c_str());
            r.local.port_no = s.local.port_no = kPort;
        } else {
            p2p.Open("MEDIAPATH000000000001");
            r.global = {p2p.clientSid, kChannel};
            s.global = {p2p.deviceSid, kChannel};
        }
        r.context = this;
        // Each arriving block is moved into the manager and its result code appended in arrival
        // order; codesLock is needed because the test thread polls codes through Codes() while
        // this runs.
        r.pkt_cb = [](avt_recv_handle*, void* context, avt_blk block) {
            auto* self = static_cast<MediaPath*>(context);
            const int32_t rc = avt_ins_packet_item(&self->manage, std::move(block));
            std::lock_guard<std::mutex> lock(self->codesLock);
            self->codes.push_back(rc);
        };
        ASSERT_EQ(avt_recv_create(&r, &receiver), 0);
        ASSERT_EQ(avt_send_create(&s, &camera), 0);
    }
    void TearDown() override
    {
        // The receiver is destroyed before avt_fin_pkt_manage, so its callback cannot insert into
        // a finished manager; the clock is reset last.
        EXPECT_EQ(avt_send_destroy(camera), 0);
        EXPECT_EQ(avt_recv_destroy(receiver), 0);
        avt_fin_pkt_manage(&manage);
        avt_pkt_clock.set_for_test(nullptr);
    }
    // Encodes and sends an object, blocksPerPacket blocks a packet, leaving out the ids in `lost`; the
    // new header form carries the extension.
    Sent SendObject(uint32_t size, uint32_t timestamp, bool newForm, uint16_t blocksPerPacket, std::set<uint32_t> lost)
    {
        // Bytes follow i*13+timestamp modulo 256, so objects with different timestamps differ:
        // byte 1 is 245 for timestamp 1000 and 29 for 1040.
        Sent sent{std::vector<uint8_t>(size), timestamp, 0};
        for (uint32_t i = 0; i < size; ++i)
            sent.object[i] = uint8_t(i * 13 + timestamp);
        // The prefix reserves room in every symbol slot for the block header, and for the
        // extension too in the new form.
        const uint32_t prefix = newForm ? AVT_BLK_HEADER_LEN + AVT_BLK_EXT_LEN : AVT_BLK_HEADER_LEN;
        fec_enc* enc = fec_enc_init(prefix, nullptr, 0, sent.object.data(), size);
        EXPECT_NE(enc, nullptr);
        fec_enc_create(enc);
        uint32_t slotSize = 0, n = 0;
        uint8_t** slots = nullptr;
        fec_enc_get_symbs(enc, &slotSize, &slots, &n);
        std::vector<uint8_t> packet;
        uint16_t inPacket = 0;
        // Sends what has been gathered as one packet and keeps a copy in lastPacket for
        // ResendLastPacket; with nothing gathered it sends nothing.
        auto flush = [&] {
            if (inPacket == 0)
                return;
            const uint32_t ext[3] = {1, 2, 3};
            int32_t rc = newForm ? avt_send_pb_blk_packet(camera, inPacket, packet.data(), uint32_t(packet.size()), 0,
                                                          64, timestamp, true, true, 0, 0, 0, 4, 0x2, 9, ext)
                                 : avt_send_old_blk_packet(camera, inPacket, packet.data(), uint32_t(packet.size()), 9,
                                                           4, timestamp, true, true);
            EXPECT_EQ(rc, 0);
            lastPacket = packet;
            lastPacketBlocks = inPacket;
            packet.clear();
            inPacket = 0;
        };
        // Ids in lost never reach the network and are not counted; with two blocks a packet and
        // {2, 3} lost, blocks 0 and 1 form one packet and 4 and 5 the next.
        for (uint32_t i = 0; i < n; ++i) {
            if (lost.count(i))
                continue;
            packet.insert(packet.end(), slots[i], slots[i] + slotSize);
            ++sent.blocksSent;
            if (++inPacket == blocksPerPacket)
                flush();
        }
        // Sends the last partial packet when the blocks left over don't fill blocksPerPacket.
        flush();
        fec_enc_destroy(enc);
        return sent;
    }

    uint32_t Held()
    {
        // Read under the manager's own mutex because the receive callback inserts concurrently.
        pthread_mutex_lock(&manage.mutex);
        uint32_t count = manage.count;
        pthread_mutex_unlock(&manage.mutex);
        return count;
    }

    // Releases the next group and decodes it.
    std::vector<uint8_t> ReleaseAndDecode(uint32_t expectedTimestamp)
    {
        uint8_t more = 0;
        uint32_t wait = 0;
        avt_pkt_item* group = avt_get_packet_list(&manage, &more, &wait);
        EXPECT_NE(group, nullptr);
        fec_dec* dec = nullptr;
        int complete = 0;
        for (avt_pkt_item* p = group; p != nullptr; p = p->next) {
            EXPECT_EQ(p->timestamp, expectedTimestamp);
            // The decoder is built from the first block whose FEC header parses; complete holds
            // the result of the last symbol set, which must be 1 once the whole group is in.
            if (dec == nullptr) {
                fec_header h{};
                if (fec_read_header(AVT_BLK_HEADER_LEN, p->block, p->length, &h) != 0)
                    continue;
                dec = fec_dec_init(AVT_BLK_HEADER_LEN, h.object_size, h.symbol_size, h.k, h.repair, h.seed,
                                   h.left_degree);
            }
            complete = fec_dec_set_symb(dec, p->block, p->length);
        }
        std::vector<uint8_t> out;
        uint8_t** symbols = nullptr;
        uint32_t k = 0;
        EXPECT_EQ(complete, 1);
        // Symbols are joined in order and cut to object_size, dropping the padding in the last
        // symbol.
        if (fec_dec_get_symbs(dec, &symbols, &k) == 0) {
            for (uint32_t i = 0; i < k; ++i)
                out.insert(out.end(), symbols[i], symbols[i] + dec->symbol_size);
            out.resize(dec->object_size);
        }
        fec_dec_destroy(dec);
        avt_free_packet_list(group);  // the decoder read the symbols where they arrived
        return out;
    }

    // Resends the last packet exactly as it went out (sequence and timestamp kept).
    void ResendLastPacket()
    {
        // Always uses the old form, so it only replays packets sent by the old-form path.
        EXPECT_EQ(avt_send_old_blk_packet(camera, lastPacketBlocks, lastPacket.data(), uint32_t(lastPacket.size()), 9,
                                          4, 0, false, false),
                  0);
    }

    // The insertion results in arrival order.
    std::vector<int32_t> Codes()
    {
        // Returns a copy so the caller can inspect codes without holding the lock.
        std::lock_guard<std::mutex> lock(codesLock);
        return codes;
    }

    mediatest::P2PPair p2p;
    avt_pkt_manage manage{};
    std::mutex codesLock;
    std::vector<int32_t> codes;
    std::vector<uint8_t> lastPacket;  // the last packet sent, headers filled in
    uint16_t lastPacketBlocks = 0;
    avt_recv_handle* receiver = nullptr;
    avt_send_handle* camera = nullptr;
};

TEST_P(MediaPath, LostBlocksAreRebuiltByteExact)
{
    // A video object in old-form blocks, one a packet, lost source and repair symbols included; then an
    // audio-sized object in new-form blocks with the extension, two a packet; then the video's last packet
    // once more.
    Sent video = SendObject(20000, 1000, false, 1, {0, 5, 11, 17});
    // Saved before the audio send overwrites lastPacket, then restored so the resend replays the
    // video's last packet.
    const std::vector<uint8_t> videoLast = lastPacket;
    const uint16_t videoLastBlocks = lastPacketBlocks;
    Sent audio = SendObject(3000, 1040, true, 2, {2, 3});
    lastPacket = videoLast;
    lastPacketBlocks = videoLastBlocks;
    ResendLastPacket();
    // The video went one block a packet, so the resend adds exactly one arrival.
    const size_t arrivals = audio.blocksSent + video.blocksSent + 1;
    ASSERT_TRUE(suite::WaitFor([&] { return Codes().size() == arrivals; })) << Codes().size() << " of " << arrivals;
    EXPECT_EQ(Codes().back(), AVT_PKT_DUPLICATE);
    // The duplicate is not held, so the count equals the blocks sent once.
    EXPECT_EQ(Held(), audio.blocksSent + video.blocksSent);
    // After 1200 the video group at timestamp 1000 is released first; the audio at 1040 waits
    // until the later 40 are added.
    g_now += 1200;
    EXPECT_EQ(ReleaseAndDecode(1000), video.object);
    // A video block now comes too late.
    ResendLastPacket();
    ASSERT_TRUE(suite::WaitFor([&] { return Codes().size() == arrivals + 1; }));
    // Its group has already been released, so the same block is now reported late instead of
    // duplicate.
    EXPECT_EQ(Codes().back(), AVT_PKT_LATE);
    g_now += 40;
    EXPECT_EQ(ReleaseAndDecode(1040), audio.object);
}

// Names the two instances Local and Global instead of by number.
INSTANTIATE_TEST_SUITE_P(Connections, MediaPath, ::testing::Values(AVT_CONN_LOCAL, AVT_CONN_GLOBAL),
                         [](const auto& info) { return info.param == AVT_CONN_LOCAL ? "Local" : "Global"; });

}  // namespace
