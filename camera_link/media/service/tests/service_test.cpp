// The receive service between camera_sim's live streams and the real live decoder: a session through the
// core, the live start request, the service's receive handles over local UDP or a P2P session, and the
// decoded pictures at the data callback compared with ffmpeg's own decode of the clips.
#include "camera_sim_process.h"
#include "live_media.h"
#include "p2p_session.h"
#include "picture_accounting.h"
#include "portal_server.h"
#include "qlx_api.h"
#include "qlx_auth.h"
#include "tarn_cmd.h"
#include "tarn_decoder.h"
#include "tarn_network.h"
#include "tarn_rtsp_service.h"
#include "tarn_settings.h"

#include "child_process.h"
#include "loopback.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using camera_sim::MediaStream;

constexpr const char* kUid = "SIMCAMERASERVICE0000000001";
constexpr const char* kToken = "token-of-the-user";
constexpr uint16_t kVideoPort = 50000, kAudioPort = 50002;  // UDP ports, or the P2P channels 0 and 2
constexpr uint8_t kMagic = 7;
constexpr uint8_t kUlaw = 1, kAmr = 2;

enum class Link { Udp, P2P };

struct Picture {
    uint32_t stamp;
    std::string md5;
    int32_t width;
};

// What reached the decoder's callbacks and the session layer's connection callback.
struct Received {
    std::mutex mutex;
    std::vector<Picture> pictures;
    size_t audio_bytes = 0;
    std::vector<std::pair<int32_t, int32_t>> events;  // live events: id, info (-1 for none)
    std::atomic<int> lost{0};

    static int32_t Data(int32_t type, void* self, void* data, int32_t size, uint32_t stamp)
    {
        auto* r = static_cast<Received*>(self);
        std::lock_guard<std::mutex> lock(r->mutex);
        if (type == TARN_DATA_VIDEO) {
            auto* frame = static_cast<tarn_video_frame*>(data);
            r->pictures.push_back({stamp, live_test::frame_md5(*frame), frame->width});
            tarn_free_decoded_frame(frame);
        } else {
            r->audio_bytes += size_t(size);
            free(data);
        }
        return 0;
    }
    static int32_t Info(int32_t event, void* self, int32_t* info)
    {
        auto* r = static_cast<Received*>(self);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->events.emplace_back(event, info ? *info : -1);
        return 0;
    }
    static int32_t Connection(int32_t event, void* self, int32_t*)
    {
        if (event == TARN_LIVE_EVENT_DISCONNECTED)
            ++static_cast<Received*>(self)->lost;
        return 0;
    }
    size_t Pictures(int32_t width = 0)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (auto& p : pictures)
            n += width == 0 || p.width == width;
        return n;
    }
    size_t AudioBytes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return audio_bytes;
    }
    std::vector<std::pair<int32_t, int32_t>> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

class ReceiveService : public testing::Test {
protected:
    // A camera_sim process and a session to it through the core; the decoder and the service initialised.
    void Connect(Link link)
    {
        link_ = link;
        tarn_timing_reset();
        tarn_timing_settings().retryScanMs = 60000;  // a lost session stays lost during the test
        camera_sim::Options options;
        if (link == Link::P2P) {
            setenv("P2P_REGISTRY_DIR", registry_.path().c_str(), 1);
            options.uid = kUid;
            options.registryDir = registry_.path();
        }
        cam_ = std::make_unique<camera_sim::Process>(options);
        control().setMediaStartDelay(0ms);
        control().setMediaSeed(5);
        if (link == Link::P2P) {
            portal_ = std::make_unique<portal_sim::Server>();
            portal_->cameraIds().answer(kUid, kToken, 200);
            ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
            QLX_SetAuthenticationServerDomain(portal_->host().c_str());
            qlx_set_auth_ca_file(portal_->caFile().c_str());
            handle_ = QLX_Connect(kUid, kToken);
            cameraId_ = kUid;
        } else {
            avt_set_local_bind_addr_for_test(suite::LoopbackAddress().c_str());
            control().setMediaAddress(suite::LoopbackAddress());
            ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
            handle_ = QLX_LocalConnect(cam_->options().address.c_str(), cam_->options().password.c_str());
            cameraId_ = cam_->options().address;
        }
        ASSERT_NE(handle_, nullptr);
        ASSERT_EQ(tarn_connectCameraEx(cameraId_.c_str(), nullptr, &sid_, 0, nullptr), 1);
        tarn_network_registCB(cameraId_.c_str(), Received::Connection, &got_);

        tarn_decoder_hooks hooks{};
        hooks.find_camera_index = tarn_find_cameraIndex;
        hooks.status_item = [](const char* id, int32_t item) -> int32_t {
            return tarn_get_camera_status_byCamID(id, item);
        };
        hooks.is_connected = tarn_network_isconnect;
        tarn_decoder_set_hooks(hooks);
        tarn_initialize_decoder();
        tarn_set_live_buffering_time(300, 300);
        tarn_initialize_rtp();
        ASSERT_EQ(tarn_rtsp_attach_decoder(cameraId_.c_str()), 1);
        service_ = tarn_rtsp_find(cameraId_.c_str());
        ASSERT_NE(service_, nullptr);
    }

    // The decoder, the receive service and the camera's streams, in the order the library starts them.
    void StartLive(int32_t resolution, uint8_t codec)
    {
        ASSERT_EQ(tarn_start_decode(cameraId_.c_str(), resolution, Received::Data, Received::Info, &got_, 0, 0, codec),
                  1);
        const bool p2p = link_ == Link::P2P;
        const uint16_t video = p2p ? 0 : kVideoPort, audio = p2p ? 2 : kAudioPort;
        ASSERT_EQ(tarn_start_rtsp_service(cameraId_.c_str(), p2p ? TARN_RTSP_GLOBAL : TARN_RTSP_LOCAL, sid_, video,
                                          audio, kMagic, resolution, codec),
                  1);
        uint16_t talkPort = 0;
        ASSERT_EQ(tarn_cmd_live_start(cameraId_.c_str(), video, audio, uint8_t(resolution), 0, &talkPort, kMagic, codec,
                                      nullptr),
                  1);
    }

    void TearDown() override
    {
        if (service_ != nullptr && service_->running.load()) {
            tarn_cmd_live_stop(cameraId_.c_str());
            EXPECT_EQ(tarn_stop_rtsp_service(cameraId_.c_str(), sid_), 1);
        }
        tarn_finalize_decoder();
        tarn_finalize_rtp();
        if (!cameraId_.empty())
            tarn_decoder_set_sources(cameraId_.c_str(), nullptr, nullptr);
        if (link_ == Link::P2P) {
            if (handle_)
                QLX_Disconnect(handle_);
            QLX_Finalize();
            qlx_set_auth_ca_file("");
        } else {
            if (handle_)
                QLX_LocalDisconnect(handle_);
            QLX_LocalFinalize();
        }
        tarn_rtsp_settings_for_test() = tarn_rtsp_settings{};
        tarn_timing_reset();
    }

    camera_sim::Control& control() { return cam_->control(); }

    // With camera_sim sending `count` pictures: waits until each has met its end; every one shown came out
    // once, in order, equal to ffmpeg's decode of its clip, and the others were too late for the sound (the
    // output's first sync with the sound drops the pictures the sound has already played past, a loaded
    // machine more) or lost with a counted cause.
    void ExpectPicturesExact(size_t count)
    {
        ASSERT_TRUE(suite::WaitFor([&] { return control().sentMedia(MediaStream::Video).size() == count; }));
        auto sent = control().sentMedia(MediaStream::Video);
        const tarn_live_counts& counts = tarn_decoder_find(cameraId_.c_str())->counts;
        EXPECT_TRUE(suite::WaitFor([&] { return live_test::pictures_drained(counts, sent.back().timestamp); }))
            << live_test::describe(counts);
        std::map<std::string, live_test::h264_clip> clips;
        std::lock_guard<std::mutex> lock(got_.mutex);
        size_t place = 0;
        for (const auto& picture : got_.pictures) {
            while (place < sent.size() && sent[place].timestamp != picture.stamp)
                ++place;
            ASSERT_LT(place, sent.size()) << "a picture out of order or never sent: " << picture.stamp;
            const camera_sim::SentMediaObject& in = sent[place++];
            if (!clips.count(in.source)) {
                int w = 0, h = 0;
                ASSERT_EQ(sscanf(in.source.c_str(), "clip_%dx%d", &w, &h), 2);
                clips[in.source] = live_test::load_clip(w, h);
            }
            SCOPED_TRACE(in.source + " picture " + std::to_string(in.index));
            EXPECT_EQ(picture.md5, clips[in.source].md5.at(in.index));
        }
        EXPECT_GT(got_.pictures.size(), 0u);
        uint64_t socketDrops = 0;
        if (link_ == Link::Udp)
            socketDrops = live_test::udp_socket_drops(suite::LoopbackAddress(), kVideoPort);
        else
            EXPECT_EQ(P2PS_Get_Dropped_Datagrams(sid_, &socketDrops), 0);
        live_test::expect_pictures_accounted(counts, count, got_.pictures.size(), socketDrops);
    }

    Link link_ = Link::Udp;
    suite::TempDir registry_;
    std::unique_ptr<camera_sim::Process> cam_;
    std::unique_ptr<portal_sim::Server> portal_;
    QLX_CameraHandle handle_ = nullptr;
    std::string cameraId_;
    int32_t sid_ = -1;
    tarn_rtsp_service* service_ = nullptr;
    Received got_;
};

struct DeliveryCase {
    const char* name;
    Link link;
    double lossPercent;
    bool malformed;  // one malformed packet of each kind ahead of the first objects of both streams
};

void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class ReceiveServiceDelivery : public ReceiveService, public testing::WithParamInterface<DeliveryCase> {};

// More than a whole clip at 640x360 with u-law sound; 5 % random loss on both streams is repaired on the way
// and malformed packets are dropped without harm.
TEST_P(ReceiveServiceDelivery, FramesOutEqualFramesInBitExact)
{
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam().link));
    control().setMediaLoss(MediaStream::All, GetParam().lossPercent);
    if (GetParam().malformed) {
        for (const char* name : {"blk_len_zero", "blk_len_long", "bad_sum", "header_only", "ext_short", "bad_magic",
                                 "bad_resolution", "bad_payload_type", "fec_seed", "fec_left_degree", "fec_symbol_size",
                                 "fec_k", "fec_symbol_id", "fec_object_size", "fec_repair"})
            control().injectMalformed(MediaStream::All, name);
    }
    control().limitMediaObjects(MediaStream::Video, 41);
    ASSERT_NO_FATAL_FAILURE(StartLive(1, kUlaw));
    ExpectPicturesExact(41);
    EXPECT_TRUE(tarn_isRecivedAVData(cameraId_.c_str()));
    EXPECT_GT(got_.AudioBytes(), 0u);
    if (GetParam().malformed) {
        EXPECT_GT(control().mediaCounts(MediaStream::Video).lost, 0u);
        EXPECT_EQ(control().mediaCounts(MediaStream::Video).malformed, 15u);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, ReceiveServiceDelivery,
                         testing::Values(DeliveryCase{"Udp", Link::Udp, 0, false},
                                         DeliveryCase{"UdpLossAndMalformed", Link::Udp, 5, true},
                                         DeliveryCase{"P2P", Link::P2P, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A video block as a camera writes it: one block a packet, 24 bytes of FEC header and an 8-byte symbol.
std::vector<uint8_t> VideoBlock(bool newForm, uint8_t magic, uint8_t code, uint8_t payloadType, uint16_t sequence)
{
    const uint32_t stamp = 1000u + sequence;
    std::vector<uint8_t> b;
    if (newForm) {
        b = {0x00,                       // flags
             uint8_t(payloadType << 1),  // marker 0, payload type
             uint8_t(sequence),
             uint8_t(sequence >> 8),  // sequence
             uint8_t(stamp),
             uint8_t(stamp >> 8),
             0,
             0,  // timestamp
             0,
             0,
             0,
             0,                   // sender word
             uint8_t(code << 1),  // pkt_type: resolution code, no extension
             magic,               // magic_no
             48,
             0};  // blk_len
    } else {
        b = {1,
             0,  // blk_num
             48,
             0,  // blk_len
             uint8_t(sequence),
             uint8_t(sequence >> 8),  // sequence
             magic,                   // magic_no
             uint8_t(code << 2),      // pkt_type: resolution code in bits 2-4
             uint8_t(stamp),
             uint8_t(stamp >> 8),
             0,
             0,  // timestamp
             0xEC,
             0x0F,  // check value
             0,     // zero
             0};    // header sum, below
        for (int i = 0; i < 15; ++i)
            b[15] = uint8_t(b[15] + b[i]);
    }
    b.resize(48, 0);
    return b;
}

uint32_t HeldBlocks(rtsp_stream& stream)
{
    std::lock_guard<std::mutex> lock(stream.lock);
    pthread_mutex_lock(&stream.manage.mutex);
    // On the line, waiting for a neighbour in the numbering, or held aside in a run: the manager has it.
    uint32_t n = stream.manage.count + stream.manage.waiting_items + stream.manage.run_items;
    pthread_mutex_unlock(&stream.manage.mutex);
    return n;
}

// Sends video blocks to the service's port from the camera's address: the transport takes no datagram
// from anyone else.
class VideoSender {
public:
    explicit VideoSender(const std::string& cameraAddress) : sock_(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, cameraAddress.c_str(), &from.sin_addr);
        EXPECT_EQ(bind(sock_, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(kVideoPort);
        inet_pton(AF_INET, suite::LoopbackAddress().c_str(), &to_.sin_addr);  // where the service binds
    }
    ~VideoSender() { close(sock_); }
    void Send(bool newForm, uint8_t magic, uint8_t code, uint8_t payloadType = 64)
    {
        std::vector<uint8_t> b = VideoBlock(newForm, magic, code, payloadType, ++sequence_);
        sendto(sock_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }

private:
    int sock_;
    sockaddr_in to_{};
    uint16_t sequence_ = 0;
};

// Blocks sent on the real socket to a running service whose video stream is open (held for a minute):
// only blocks of the current live session with the expected resolution reach the packet manager, the
// first of them fixing the expected resolution. A good block behind each case shows that the case has
// been handled.
TEST_F(ReceiveService, OnlyBlocksOfTheLiveSessionReachTheDecoder)
{
    ASSERT_NO_FATAL_FAILURE(Connect(Link::Udp));
    // No resolution asked for: the first block of the session tells it.
    ASSERT_EQ(
        tarn_start_rtsp_service(cameraId_.c_str(), TARN_RTSP_LOCAL, sid_, kVideoPort, kAudioPort, kMagic, 5, kUlaw), 1);
    EXPECT_EQ(service_->expected_resolution.load(), -1);
    live_stream_source video = rtsp_stream_source(&service_->video_stream);
    ASSERT_EQ(video.open(video.ctx, 60000, 100, 0, nullptr), 0);
    VideoSender camera(cam_->options().address);
    const struct {
        const char* name;
        bool newForm;
        uint8_t magic, code, payloadType;
        uint32_t held;
    } cases[] = {
        {"old form of this session", false, kMagic, 2, 64, 1},
        {"new form of this session", true, kMagic, 2, 64, 1},
        {"old form of the session before", false, kMagic - 1, 2, 64, 0},
        {"new form of the session before", true, kMagic - 1, 2, 64, 0},
        {"resolution code 3", false, kMagic, 3, 64, 0},
        {"payload type other than video", true, kMagic, 2, 65, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = HeldBlocks(service_->video_stream);
        camera.Send(c.newForm, c.magic, c.code, c.payloadType);
        camera.Send(false, kMagic, 2);
        EXPECT_TRUE(suite::WaitFor([&] { return HeldBlocks(service_->video_stream) >= before + 1 + c.held; }));
        EXPECT_EQ(HeldBlocks(service_->video_stream), before + 1 + c.held);
        EXPECT_EQ(service_->expected_resolution.load(), 2);
        EXPECT_EQ(service_->change_in_progress.load(), 0);
    }
    video.close(video.ctx);
}

// A stop that comes while a resolution change is restarting the decoder returns only once that restart
// has ended: nothing of the service runs after it. The decoder's control lock, held here, keeps the
// restart waiting.
TEST_F(ReceiveService, StopWaitsForARunningRestart)
{
    ASSERT_NO_FATAL_FAILURE(Connect(Link::Udp));
    ASSERT_EQ(
        tarn_start_rtsp_service(cameraId_.c_str(), TARN_RTSP_LOCAL, sid_, kVideoPort, kAudioPort, kMagic, 1, kUlaw), 1);
    tarn_decoder_manage* decoder = tarn_decoder_find(cameraId_.c_str());
    decoder->control.lock();
    VideoSender camera(cam_->options().address);
    camera.Send(false, kMagic, 4);
    ASSERT_TRUE(suite::WaitFor([&] { return service_->change_in_progress.load() == 1; }));
    auto stopped = std::async(std::launch::async, [&] { return tarn_stop_rtsp_service(cameraId_.c_str(), sid_); });
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);
    decoder->control.unlock();
    EXPECT_EQ(stopped.get(), 1);
    EXPECT_EQ(service_->change_in_progress.load(), 0);
    EXPECT_EQ(service_->expected_resolution.load(), 4);
}

// A resolution change restarts the decoder once and reports the new resolution; pictures of the new size
// follow.
TEST_F(ReceiveService, ResolutionChangeRestartsTheDecoderOnce)
{
    ASSERT_NO_FATAL_FAILURE(Connect(Link::Udp));
    ASSERT_NO_FATAL_FAILURE(StartLive(1, kUlaw));
    ASSERT_TRUE(suite::WaitFor([&] { return got_.Pictures() >= 5; }));
    control().changeResolution(2);
    ASSERT_TRUE(suite::WaitFor([&] { return got_.Pictures(176) >= 10; }));
    EXPECT_EQ(service_->expected_resolution.load(), 4);
    std::vector<std::pair<int32_t, int32_t>> restarts;
    for (auto& e : got_.Events())
        if (e.first == TARN_LIVE_EVENT_RESOLUTION_CHANGED || e.first == TARN_LIVE_EVENT_STOPED)
            restarts.push_back(e);
    EXPECT_EQ(restarts, (std::vector<std::pair<int32_t, int32_t>>{{TARN_LIVE_EVENT_RESOLUTION_CHANGED, 2}}));
    EXPECT_EQ(tarn_decoder_find(cameraId_.c_str())->current_resolution.load(), 2);
}

// The camera switches its sound from u-law to AMR: the decoder restarts with the new codec, sound goes on
// and no restart event reaches the application.
TEST_F(ReceiveService, AudioFormatChangeRestartsWithTheNewCodec)
{
    ASSERT_NO_FATAL_FAILURE(Connect(Link::Udp));
    ASSERT_NO_FATAL_FAILURE(StartLive(1, kUlaw));
    ASSERT_TRUE(suite::WaitFor([&] { return got_.AudioBytes() > 0; }));
    control().setAudioFormat(camera_sim::AudioFormat::Amr);
    tarn_decoder_manage* decoder = tarn_decoder_find(cameraId_.c_str());
    ASSERT_TRUE(
        suite::WaitFor([&] { return decoder->audio_codec == kAmr && service_->change_in_progress.load() == 0; }));
    EXPECT_EQ(service_->audio_codec.load(), kAmr);
    const size_t before = got_.AudioBytes();
    EXPECT_TRUE(suite::WaitFor([&] { return got_.AudioBytes() > before + 3200; }));  // 200 ms of AMR
    for (auto& e : got_.Events())
        EXPECT_NE(e.first, TARN_LIVE_EVENT_RESOLUTION_CHANGED);
}

// With the watch's second shortened to 200 ms: silence on both streams raises the silent count, the
// first packet back clears it; once the camera stops sending, the 21st silent check reports the session
// lost. The camera goes silent by losing every packet and speaks again once the fifth silent check is
// seen, so a held-up watch only counts later; the camera has the 16 checks left (3.2 s) to be heard again.
TEST_F(ReceiveService, SilentStreamsReportTheSessionLost)
{
    tarn_rtsp_settings_for_test().watch_period_msec = 20;
    ASSERT_NO_FATAL_FAILURE(Connect(Link::Udp));
    ASSERT_NO_FATAL_FAILURE(StartLive(1, kUlaw));
    ASSERT_TRUE(suite::WaitFor([&] { return tarn_isRecivedAVData(cameraId_.c_str()); }));
    control().setMediaLoss(MediaStream::All, 100);
    ASSERT_TRUE(suite::WaitFor([&] { return service_->no_receive_count.load() >= 5; }));
    control().setMediaLoss(MediaStream::All, 0);
    ASSERT_TRUE(suite::WaitFor([&] { return service_->no_receive_count.load() == 0; }));
    EXPECT_EQ(got_.lost, 0);

    ASSERT_EQ(tarn_cmd_live_stop(cameraId_.c_str()), 1);
    ASSERT_TRUE(suite::WaitFor([&] { return got_.lost == 1; }));
    EXPECT_TRUE(suite::WaitFor([&] { return service_->watch_running.load() == 0; }));
    EXPECT_EQ(service_->running.load(), 1);  // until stopped
    EXPECT_EQ(got_.lost, 1);
}

// The camera goes away during the live view and comes back; the library makes the session again, on the
// same P2P session id, and nothing starts the streams again. Their silence is no news of the new session:
// the watch ends with the session it was started on. With the watch's second shortened to 200 ms, it
// would report the new session lost 4.2 s after the streams fell silent; the reconnection is let go at
// once after the loss, and comes well before that.
TEST_F(ReceiveService, TheWatchEndsWithItsSessionAndSparesTheNextOne)
{
    tarn_rtsp_settings_for_test().watch_period_msec = 20;
    ASSERT_NO_FATAL_FAILURE(Connect(Link::P2P));
    ASSERT_NO_FATAL_FAILURE(StartLive(1, kUlaw));
    ASSERT_TRUE(suite::WaitFor([&] { return tarn_isRecivedAVData(cameraId_.c_str()); }));

    control().closeConnections();
    ASSERT_TRUE(suite::WaitFor([&] { return got_.lost == 1; }));
    tarn_timing_settings().reconnectNoticeMs = 20;
    tarn_timing_settings().retryScanMs = 0;
    ASSERT_TRUE(suite::WaitFor([&] { return tarn_network_isconnect(cameraId_.c_str()); })) << "no reconnection";
    tarn_timing_settings().retryScanMs = 60000;
    ASSERT_TRUE(suite::WaitFor([&] { return service_->watch_running.load() == 0; }));
    EXPECT_TRUE(tarn_network_isconnect(cameraId_.c_str()));
    EXPECT_EQ(got_.lost, 1);
    uint8_t sensitivity = 0;
    EXPECT_EQ(tarn_cmd_get_mic_sensitivity(cameraId_.c_str(), &sensitivity), 1);
}

// Stop answers for the right session only and does not wait out the watch's period (an hour here); a
// start that cannot open both handles leaves none behind.
TEST_F(ReceiveService, StopAndFailedStartResults)
{
    tarn_rtsp_settings_for_test().watch_period_msec = 3600 * 1000;
    ASSERT_NO_FATAL_FAILURE(Connect(Link::Udp));
    EXPECT_EQ(tarn_stop_rtsp_service(cameraId_.c_str(), sid_), 3);
    EXPECT_EQ(tarn_stop_rtsp_service("10.255.255.1", sid_), 8);
    EXPECT_EQ(tarn_rtsp_attach_decoder("10.255.255.1"), 8);
    EXPECT_FALSE(tarn_isRecivedAVData("10.255.255.1"));
    EXPECT_EQ(tarn_start_rtsp_service(cameraId_.c_str(), 2, sid_, kVideoPort, kAudioPort, kMagic, 1, kUlaw), 8);

    ASSERT_EQ(
        tarn_start_rtsp_service(cameraId_.c_str(), TARN_RTSP_LOCAL, sid_, kVideoPort, kAudioPort, kMagic, 1, kUlaw), 1);
    EXPECT_EQ(tarn_stop_rtsp_service(cameraId_.c_str(), sid_ + 1), 2);
    EXPECT_EQ(service_->running.load(), 1);
    auto stopped = std::async(std::launch::async, [&] { return tarn_stop_rtsp_service(cameraId_.c_str(), sid_); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(stopped.get(), 1);
    EXPECT_EQ(tarn_stop_rtsp_service(cameraId_.c_str(), sid_), 3);

    // The audio port is taken by a socket that shares it with no one.
    auto bindExclusive = [](uint16_t port) {
        int sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, suite::LoopbackAddress().c_str(), &at.sin_addr);
        if (bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            close(sock);
            return -1;
        }
        return sock;
    };
    int taken = bindExclusive(kAudioPort);
    ASSERT_GE(taken, 0);
    EXPECT_EQ(
        tarn_start_rtsp_service(cameraId_.c_str(), TARN_RTSP_LOCAL, sid_, kVideoPort, kAudioPort, kMagic, 1, kUlaw), 8);
    EXPECT_EQ(service_->video_handle, nullptr);
    EXPECT_EQ(service_->running.load(), 0);
    int video = bindExclusive(kVideoPort);  // free again: the video handle's socket was closed
    EXPECT_GE(video, 0);
    close(video);
    close(taken);
}

}  // namespace
