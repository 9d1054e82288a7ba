// camera_sim's live streams through the library's real receive path: the transport's receive handles,
// the packet managers and the FEC decoder, over UDP and over P2P datagram channels. Every object that
// comes out is compared byte for byte with the fixture files themselves.
#include "command_client.h"
#include "sim_fixture.h"

#include "avt_pkt_manage.h"
#include "avt_transport.h"
#include "fec_wrap.h"

#include "loopback.h"
#include "temp_dir.h"
#include "child_process.h"

#include "p2p_channel.h"
#include "p2p_session.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

namespace camera_sim {
namespace {

const std::string uid = "SIMCAMERAMEDIA000001";
constexpr uint16_t videoPort = 50000, audioPort = 50002;

Bytes ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(MEDIA_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The access units of a clip, cut by its .au file.
std::vector<Bytes> ClipUnits(const std::string& clip)
{
    Bytes all = ReadFixture(clip + ".h264");
    std::ifstream sizes(std::string(MEDIA_FIXTURE_DIR) + "/" + clip + ".au");
    std::vector<Bytes> units;
    size_t at = 0, n = 0;
    while (sizes >> n) {
        units.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                           all.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return units;
}

// The managers see blocks arrive by the real clock, at the pace the camera sends them (blocks that seem
// to come seconds ahead of their stamps would lie off the camera's time line); a release then moves the
// clock far on, so that every group held is due.
std::atomic<uint32_t> releasedAhead{0};
uint32_t TestClock()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return 1 + uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count()) + releasedAhead;
}

// One stream on the client side: a receive handle feeding a packet manager, and what arrived.
struct ClientStream {
    avt_pkt_manage manage{};
    avt_recv_handle* handle = nullptr;
    std::mutex lock;
    std::vector<uint8_t> forms;
    std::vector<int32_t> codes;
    std::vector<uint16_t> sequences;

    size_t arrived()
    {
        std::lock_guard l(lock);
        return codes.size();
    }
};

struct Decoded {
    uint32_t timestamp = 0;
    bool complete = false;
    bool repaired = false;  // a source symbol was missing and rebuilt
    Bytes object;
    std::vector<Bytes> blocks;  // as released (AMR: the one block)
};

class LiveMedia : public ::testing::TestWithParam<int32_t> {
protected:
    LiveMedia()
    {
        avt_pkt_clock.set_for_test(TestClock);
        Options o;
        if (GetParam() == AVT_CONN_GLOBAL) {
            setenv("P2P_REGISTRY_DIR", registry.path().c_str(), 1);
            o.uid = uid;
            o.registryDir = registry.path();
        }
        cam = std::make_unique<Process>(o);
        control().setMediaAddress(cam->options().address);
    }

    ~LiveMedia() override
    {
        for (ClientStream* s : {&video, &audio}) {
            if (s->handle)
                avt_recv_destroy(s->handle);
            avt_fin_pkt_manage(&s->manage);
        }
        CloseP2P();
        avt_pkt_clock.set_for_test(nullptr);
    }

    Control& control() { return cam->control(); }

    void CloseP2P()
    {
        client.reset();
        if (sid >= 0)
            P2PS_Session_Close(sid);
        sid = -1;
        if (p2pOpen) {
            RCH_DeInitialize();
            P2PS_DeInitialize();
        }
        p2pOpen = false;
    }

    // Opens the command connection and the two receive handles, then asks for live.
    void StartLive(uint8_t resolution, uint8_t magic, uint8_t audioFormat)
    {
        const std::string address = cam->options().address;
        if (GetParam() == AVT_CONN_GLOBAL) {
            ASSERT_EQ(P2PS_Initialize2(0), 0);
            RCH_Initialize();
            p2pOpen = true;
            int32_t s = P2PS_Get_SessionID();
            sid = P2PS_Connect_ByUID_Parallel(uid.c_str(), s);
            ASSERT_GE(sid, 0);
            client = std::make_unique<CommandClient>(sid, 10);
        } else {
            avt_set_local_bind_addr_for_test(address.c_str());
            client = std::make_unique<CommandClient>(address, cam->options().commandPort);
        }
        const uint16_t ports[2] = {GetParam() == AVT_CONN_GLOBAL ? uint16_t{0} : videoPort,
                                   GetParam() == AVT_CONN_GLOBAL ? uint16_t{2} : audioPort};
        ClientStream* streams[2] = {&video, &audio};
        for (int i = 0; i < 2; ++i) {
            ClientStream* s = streams[i];
            ASSERT_EQ(avt_init_pkt_manage(&s->manage, 100, 0, nullptr, i, nullptr), 0);
            avt_recv_param p{};
            p.conn_type = GetParam();
            p.channel_num = 1;
            p.global = {sid, ports[i]};
            std::snprintf(p.local.ip_addr, sizeof p.local.ip_addr, "%s", address.c_str());
            p.local.port_no = ports[i];
            p.local.buff_size = 4 << 20;
            p.context = s;
            p.pkt_cb = [](avt_recv_handle*, void* context, avt_blk block) {
                auto* st = static_cast<ClientStream*>(context);
                const uint8_t form = block.view.form;
                const uint16_t seq = block.view.sequence;
                const int32_t rc = avt_ins_packet_item(&st->manage, std::move(block));
                std::lock_guard l(st->lock);
                st->forms.push_back(form);
                st->codes.push_back(rc);
                st->sequences.push_back(seq);
            };
            ASSERT_EQ(avt_recv_create(&p, &s->handle), 0);
        }
        Bytes req;
        PutBe16(req, ports[0]);
        PutBe16(req, ports[1]);
        req.insert(req.end(), {resolution, 0, magic, audioFormat});
        PutBe16(req, 0);
        req.resize(266, 0);
        client->request(0x10005, req);
        auto reply = client->readFrame(0x20005, replyWait);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->data.size(), 3u);
        EXPECT_EQ(reply->data[0], 1);
        EXPECT_EQ(GetBe16(reply->data, 1), GetParam() == AVT_CONN_GLOBAL ? 4 : 6004);
    }

    void Request(uint32_t id, const Bytes& data, uint8_t expectedResult = 1)
    {
        client->request(id, data);
        auto reply = client->readFrame(id + 0x10000, replyWait);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->data.at(0), expectedResult);
    }

    // Waits until camera_sim has sent `objects` objects of the stream and every byte it sent has been read
    // (but `unread` bytes of packets too short for the transport to count).
    void AwaitObjects(MediaStream stream, uint32_t objects, uint64_t unread = 0)
    {
        ClientStream& s = stream == MediaStream::Video ? video : audio;
        uint64_t sent = 0, read = 0;
        ASSERT_TRUE(suite::WaitFor([&] {
            MediaCounts c = control().mediaCounts(stream);
            sent = c.bytes;
            std::lock_guard l(s.handle->rate.lock);
            read = s.handle->rate.bytes;
            return c.objects >= objects && c.pending == 0 && read + unread >= c.bytes;
        })) << read
            << " bytes read of " << sent;
    }

    // Releases every group held and decodes each as the decode paths do.
    std::vector<Decoded> Release(ClientStream& s, bool fec = true)
    {
        std::vector<Decoded> out;
        for (;;) {
            releasedAhead += 100000;
            uint8_t more = 0;
            uint32_t wait = 0;
            avt_pkt_item* group = avt_get_packet_list(&s.manage, &more, &wait);
            if (!group)
                break;
            Decoded d;
            d.timestamp = group->timestamp;
            fec_dec* dec = nullptr;
            int complete = 0;
            uint32_t sources = 0;
            fec_header first{};
            for (avt_pkt_item* p = group; p; p = p->next) {
                d.blocks.emplace_back(p->block, p->block + p->length);
                fec_header h{};
                if (!fec || fec_read_header(AVT_BLK_HEADER_LEN, p->block, p->length, &h) != 0)
                    continue;
                if (!dec) {
                    first = h;
                    dec = fec_dec_init(AVT_BLK_HEADER_LEN, h.object_size, h.symbol_size, h.k, h.repair, h.seed,
                                       h.left_degree);
                }
                if (h.symbol_size != first.symbol_size || h.k != first.k || h.repair != first.repair)
                    continue;
                sources += h.symbol_id < h.k ? 1 : 0;
                if (complete != 1)
                    complete = fec_dec_set_symb(dec, p->block, p->length);
            }
            uint8_t** symbols = nullptr;
            uint32_t k = 0;
            if (dec && complete == 1 && fec_dec_get_symbs(dec, &symbols, &k) == 0) {
                for (uint32_t i = 0; i < k; ++i)
                    d.object.insert(d.object.end(), symbols[i], symbols[i] + dec->symbol_size);
                d.object.resize(dec->object_size);
                d.complete = true;
                d.repaired = sources < k;
            }
            fec_dec_destroy(dec);
            avt_free_packet_list(group);  // the decoder read the symbols where they arrived
            out.push_back(std::move(d));
        }
        return out;
    }

    // Every sent picture came out whole and equals its access unit in the clip file.
    void ExpectPicturesExact(const std::vector<Decoded>& got, const std::vector<SentMediaObject>& sent)
    {
        std::map<uint32_t, const Decoded*> byTime;
        for (const Decoded& d : got)
            byTime[d.timestamp] = &d;
        std::map<std::string, std::vector<Bytes>> clips;
        for (const SentMediaObject& o : sent) {
            SCOPED_TRACE(o.source + " picture " + std::to_string(o.index));
            ASSERT_TRUE(byTime.count(o.timestamp));
            const Decoded& d = *byTime[o.timestamp];
            ASSERT_TRUE(d.complete);
            if (!clips.count(o.source))
                clips[o.source] = ClipUnits(o.source);
            const Bytes& unit = clips[o.source].at(o.index);
            ASSERT_EQ(d.object.size(), 11 + unit.size());
            EXPECT_EQ(GetBe16(d.object, 0), 1);  // one frame
            EXPECT_EQ(GetBe32(d.object, 3), o.timestamp);
            EXPECT_EQ(GetBe32(d.object, 7), unit.size());
            EXPECT_TRUE(std::equal(unit.begin(), unit.end(), d.object.begin() + 11));
            // The resolution code travels in every block header.
            const avt_blk_view f =
                avt_blk_read_view(avt_blk_form(d.blocks[0].data()), d.blocks[0].data(), uint32_t(d.blocks[0].size()));
            EXPECT_EQ(o.form == 0 ? (f.pkt_type >> 2) & 7 : f.pkt_type >> 1, o.code);
        }
    }

    suite::TempDir registry;
    std::unique_ptr<Process> cam;
    std::unique_ptr<CommandClient> client;
    int32_t sid = -1;
    bool p2pOpen = false;
    ClientStream video, audio;
};

INSTANTIATE_TEST_SUITE_P(Transports, LiveMedia, ::testing::Values(AVT_CONN_LOCAL, AVT_CONN_GLOBAL),
                         [](const auto& info) { return info.param == AVT_CONN_LOCAL ? "Udp" : "P2P"; });

// Both header forms (the new one with its extension), u-law audio in several blocks a packet, a
// resolution change at an IDR picture, and live stop ending the streams.
TEST_P(LiveMedia, PicturesAndSoundArriveByteExact)
{
    for (MediaHeader form : {MediaHeader::Old, MediaHeader::New}) {
        SCOPED_TRACE(form == MediaHeader::Old ? "old form" : "new form");
        control().setMediaHeader(form);
        control().setMediaExtension(form == MediaHeader::New);
        control().setMediaStartDelay(std::chrono::milliseconds(0));
        control().setBlocksPerPacket(MediaStream::Audio, 4);
        control().limitMediaObjects(MediaStream::Video, 20);
        control().limitMediaObjects(MediaStream::Audio, 3);
        control().clearSentMedia();
        StartLive(1, 42, 1);
        // Counted by this round's own record: the start takes effect once its reply is on its way, so the
        // stream counters may still hold the last round's figures when the reply arrives.
        ASSERT_TRUE(suite::WaitFor([&] { return control().sentMedia(MediaStream::Video).size() >= 5; }));
        Request(0x10054, {2});  // to 176x144
        AwaitObjects(MediaStream::Video, 20);
        AwaitObjects(MediaStream::Audio, 3);
        Request(0x10006, {});

        auto sent = control().sentMedia(MediaStream::Video);
        ASSERT_EQ(sent.size(), 20u);
        EXPECT_EQ(sent.front().source, "clip_640x360");
        EXPECT_EQ(sent.back().source, "clip_176x144");
        auto got = Release(video);
        ExpectPicturesExact(got, sent);
        {
            std::lock_guard l(video.lock);
            for (uint8_t f : video.forms)
                EXPECT_EQ(f, form == MediaHeader::New ? AVT_FORM_NEW : AVT_FORM_OLD);
            for (int32_t rc : video.codes)
                EXPECT_EQ(rc, 0);
        }
        // The first picture of the new clip starts a group of pictures.
        auto firstSmall = std::find_if(sent.begin(), sent.end(), [](auto& o) { return o.source == "clip_176x144"; });
        EXPECT_EQ(ClipUnits("clip_176x144").at(firstSmall->index)[4] & 0x1F, 7);  // SPS ahead of the IDR slice

        const Bytes tone = ReadFixture("tone.ulaw");
        auto sound = control().sentMedia(MediaStream::Audio);
        auto chunks = Release(audio);
        ASSERT_EQ(chunks.size(), sound.size());
        for (size_t i = 0; i < chunks.size(); ++i) {
            ASSERT_TRUE(chunks[i].complete);
            EXPECT_EQ(chunks[i].timestamp, sound[i].timestamp);
            EXPECT_EQ(sound[i].code, 1);
            EXPECT_EQ(chunks[i].object, Bytes(tone.begin() + sound[i].index, tone.begin() + sound[i].index + 2048));
        }
        EXPECT_TRUE(suite::WaitFor([&] { return control().mediaStatus() == "0"; }))
            << control().mediaStatus();  // the stop takes effect once its reply is on its way

        for (ClientStream* s : {&video, &audio}) {
            avt_recv_destroy(s->handle);
            s->handle = nullptr;
            avt_fin_pkt_manage(&s->manage);
            s->forms.clear();
            s->codes.clear();
            s->sequences.clear();
        }
        CloseP2P();
    }
}

// Random and burst loss, duplicates and reordering: FEC rebuilds every lost source symbol, the packet
// manager drops the copies, and the pictures come out byte-exact; malformed packets from the table
// are dropped on the way without harm to the stream.
TEST_P(LiveMedia, LossRepairedReorderAndDuplicatesAbsorbed)
{
    control().setMediaSeed(7);
    control().setMediaLoss(MediaStream::Video, 8);
    control().setMediaBurstLoss(MediaStream::Video, 40, 2);
    control().setMediaDuplicates(MediaStream::Video, 10);
    control().setMediaReorder(MediaStream::Video, 10, 3);
    control().setMediaJitter(MediaStream::Video, std::chrono::milliseconds(5));
    control().limitMediaObjects(MediaStream::Video, 15);
    control().limitMediaObjects(MediaStream::Audio, 1);
    const char* malformed[] = {"blk_len_zero",    "blk_len_long", "bad_sum",       "header_only",     "ext_short",
                               "fec_symbol_size", "fec_k",        "fec_symbol_id", "fec_object_size", "fec_repair"};
    for (const char* name : malformed)
        control().injectMalformed(MediaStream::Video, name);
    control().setMediaOrigin(0xFFFFFF00, 65500);  // timestamps and sequences wrap on the way
    StartLive(0, 9, 1);
    AwaitObjects(MediaStream::Video, 15, 16);  // header_only

    MediaCounts c = control().mediaCounts(MediaStream::Video);
    EXPECT_GT(c.lost, 0u);
    EXPECT_GT(c.duplicated, 0u);
    EXPECT_GT(c.reordered, 0u);
    EXPECT_EQ(c.malformed, std::size(malformed));
    auto sent = control().sentMedia(MediaStream::Video);
    ASSERT_EQ(sent.size(), 15u);
    EXPECT_LT(sent.back().timestamp, sent.front().timestamp);  // wrapped
    auto got = Release(video);
    ExpectPicturesExact(got, sent);
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const Decoded& d) { return d.repaired; }));
    std::lock_guard l(video.lock);
    EXPECT_NE(std::find(video.codes.begin(), video.codes.end(), AVT_PKT_DUPLICATE), video.codes.end());
    bool outOfOrder = false;
    for (size_t i = 1; i < video.sequences.size(); ++i)
        outOfOrder |= int16_t(video.sequences[i] - video.sequences[i - 1]) < 0;
    EXPECT_TRUE(outOfOrder);
}

// A stall holds the packets back and lets them go together; none is lost on the way.
TEST_P(LiveMedia, StalledPacketsLeaveTogether)
{
    control().limitMediaObjects(MediaStream::Video, 6);
    control().limitMediaObjects(MediaStream::Audio, 1);
    control().setMediaJitter(MediaStream::Video, std::chrono::milliseconds(3));
    StartLive(2, 11, 1);
    ASSERT_TRUE(suite::WaitFor([&] { return control().mediaCounts(MediaStream::Video).objects >= 2; }));
    control().stallMedia(MediaStream::Video, std::chrono::milliseconds(600));
    EXPECT_TRUE(suite::WaitFor([&] { return control().mediaCounts(MediaStream::Video).pending > 0; }));
    AwaitObjects(MediaStream::Video, 6);
    EXPECT_EQ(control().mediaCounts(MediaStream::Video).lost, 0u);
    ExpectPicturesExact(Release(video), control().sentMedia(MediaStream::Video));
}

// A camera of device type 1 with firmware 12 has AMR and the new header form and sends AMR when asked
// for it: frames behind the 4-byte audio header. Resolution steps past the lowest are refused with 5.
TEST_P(LiveMedia, AmrFramesFromTheFixture)
{
    control().setDeviceType(1);
    control().setVersion(12, 0, 0, 0);
    control().limitMediaObjects(MediaStream::Audio, 4);
    control().limitMediaObjects(MediaStream::Video, 1);
    StartLive(2, 5, 2);
    Request(0x1000B, {1}, 5);  // already the lowest resolution
    Request(0x1000B, {0});     // one step higher
    // The step takes effect once the reply is on its way.
    const std::string status = "1 2 1 5 " + std::string(GetParam() == AVT_CONN_GLOBAL ? "1" : "0");
    EXPECT_TRUE(suite::WaitFor([&] { return control().mediaStatus() == status; })) << control().mediaStatus();
    AwaitObjects(MediaStream::Audio, 4);
    const Bytes amr = ReadFixture("tone.amr");
    auto sent = control().sentMedia(MediaStream::Audio);
    auto got = Release(audio, false);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) {
        const Bytes& b = got[i].blocks.at(0);
        EXPECT_EQ(sent[i].source, "amr");
        EXPECT_EQ(avt_blk_form(b.data()), AVT_FORM_NEW);
        EXPECT_EQ(b[1] >> 1, 2);  // payload type: AMR
        ASSERT_EQ(b.size(), 20u + 5 * 32);
        EXPECT_EQ(b[16], 5);            // frames
        EXPECT_EQ(GetBe16(b, 18), 32);  // bytes a frame
        EXPECT_TRUE(std::equal(b.begin() + 20, b.end(), amr.begin() + sent[i].index));
    }
}

// Talk-back as the library sends it (pairs of u-law symbols of neighbouring chunks, new header form)
// reaches camera_sim's speaker side, which reassembles each chunk and drops the second copies.
TEST_P(LiveMedia, TalkBackReassembled)
{
    control().limitMediaObjects(MediaStream::All, 1);
    StartLive(1, 3, 1);
    ASSERT_TRUE(suite::WaitFor([&] { return control().mediaStatus() != "0"; }));
    avt_send_param p{};
    p.conn_type = GetParam();
    p.channel_num = 1;
    p.global = {sid, 4};
    std::snprintf(p.local.ip_addr, sizeof p.local.ip_addr, "%s", cam->options().address.c_str());
    p.local.port_no = 6004;
    avt_send_handle* sender = nullptr;
    ASSERT_EQ(avt_send_create(&p, &sender), 0);
    std::vector<Bytes> chunks;
    std::vector<fec_enc*> encoders;
    for (int c = 0; c < 3; ++c) {
        Bytes chunk(1024);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<uint8_t>(i * 3 + c * 50);
        chunks.push_back(chunk);
        fec_enc* enc = fec_enc_init(16, nullptr, 0, chunk.data(), 1024);
        ASSERT_NE(enc, nullptr);
        fec_enc_create(enc);
        encoders.push_back(enc);
    }
    uint16_t sequence = 100;
    std::vector<uint8_t**> slots(3);
    uint32_t slotSize = 0, n = 0;
    for (int c = 0; c < 3; ++c) {
        fec_enc_get_symbs(encoders[size_t(c)], &slotSize, &slots[size_t(c)], &n);
        for (uint32_t i = 0; i < 16; ++i) {
            avt_put_u16(slots[size_t(c)][i] + 2, sequence++);
            avt_put_u32(slots[size_t(c)][i] + 4, 1000 + 128 * uint32_t(c));
        }
    }
    for (int c = 1; c < 3; ++c)
        for (uint32_t i = 0; i < 16; ++i) {
            Bytes packet(slots[size_t(c - 1)][i], slots[size_t(c - 1)][i] + slotSize);
            packet.insert(packet.end(), slots[size_t(c)][i], slots[size_t(c)][i] + slotSize);
            ASSERT_EQ(avt_send_pb_blk_packet(sender, 2, packet.data(), uint32_t(packet.size()), 0, 1, 0, false, false,
                                             0, 0, 0, 0, 0, 0, nullptr),
                      0);
        }
    for (fec_enc* e : encoders)
        fec_enc_destroy(e);
    avt_send_destroy(sender);

    auto got = control().waitTalkChunks(3, suite::kPatience);
    ASSERT_EQ(got.size(), 3u);
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(got[c].complete);
        EXPECT_EQ(got[c].timestamp, 1000 + 128 * c);
        EXPECT_EQ(got[c].form, 1);
        EXPECT_EQ(got[c].payloadType, 1);
        EXPECT_EQ(got[c].k, 16);
        EXPECT_EQ(got[c].symbolSize, 64);
        EXPECT_EQ(got[c].object, chunks[c]);
        EXPECT_EQ(got[c].duplicates, c == 1 ? 16u : 0u);  // the middle chunk went out twice
    }
    auto packets = control().talkPackets();
    ASSERT_EQ(packets.size(), 32u);
    EXPECT_EQ(packets[0].transport, GetParam() == AVT_CONN_GLOBAL ? "p2p" : "udp");
    EXPECT_EQ(packets[0].bytes.size(), 208u);
    for (size_t i = 1; i < packets.size(); ++i)
        EXPECT_GE(packets[i].arrivalUs, packets[i - 1].arrivalUs);
}

}  // namespace
}  // namespace camera_sim
