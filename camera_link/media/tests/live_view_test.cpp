// Live through libqlx's exports against a camera_sim process: the camera's requests, the decoded pictures
// and sound at the caller's callbacks, compared with ffmpeg's own decode of the clips camera_sim sends,
// resolution changes, talk-back and the start and stop cycle.
#include "camera_fixture.h"
#include "live_media.h"
#include "picture_accounting.h"

#include "avt_transport.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include "tarn_decoder.h"
#include "tarn_talk_sender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <map>
#include <numeric>
#include <thread>

namespace {

// The bound of every wait here: a safety net only, far above what a loaded machine takes.
constexpr auto kPatience = 60s;

// What the live callbacks received.
struct LiveLog {
    struct Picture {
        uint32_t timestamp;
        int32_t width, height;
        std::string md5;
    };
    std::mutex m;
    std::vector<Picture> pictures;
    std::vector<std::pair<uint32_t, std::vector<int16_t>>> sound;  // timestamp, samples
    std::vector<std::pair<int32_t, int32_t>> events;               // event, first info value (-1: none)

    static int32_t Data(int32_t isVideo, void* self, void* data, int32_t size, uint32_t timestamp)
    {
        auto* log = static_cast<LiveLog*>(self);
        std::lock_guard<std::mutex> lock(log->m);
        if (isVideo) {
            auto* frame = static_cast<QLX_DecodedVideoFrame*>(data);
            tarn_video_frame same{frame->y,       frame->u,       frame->v,     frame->strideY,
                                  frame->strideU, frame->strideV, frame->width, frame->height};
            log->pictures.push_back({timestamp, frame->width, frame->height, live_test::frame_md5(same)});
            QLX_FreeDecodedVideoBuffer(frame);
        } else {
            const auto* samples = static_cast<const int16_t*>(data);
            log->sound.emplace_back(timestamp, std::vector<int16_t>(samples, samples + size / 2));
            QLX_FreeDecodedAudioBuffer(data);
        }
        return 0;
    }
    static int32_t Info(int32_t event, void* self, int32_t* info)
    {
        auto* log = static_cast<LiveLog*>(self);
        std::lock_guard<std::mutex> lock(log->m);
        log->events.emplace_back(event, info ? *info : -1);
        return 0;
    }
    size_t pictureCount()
    {
        std::lock_guard<std::mutex> lock(m);
        return pictures.size();
    }
    size_t soundSamples()
    {
        std::lock_guard<std::mutex> lock(m);
        size_t n = 0;
        for (auto& s : sound)
            n += s.second.size();
        return n;
    }
    int eventCount(int32_t event)
    {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (auto& e : events)
            n += e.first == event;
        return n;
    }
};

// The clip a sent picture came from, by its source name ("clip_640x360").
const live_test::h264_clip& Clip(const std::string& source)
{
    static std::map<std::string, live_test::h264_clip> clips;
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    auto found = clips.find(source);
    if (found == clips.end()) {
        int width = 0, height = 0;
        sscanf(source.c_str(), "clip_%dx%d", &width, &height);
        found = clips.emplace(source, live_test::load_clip(width, height)).first;
    }
    return found->second;
}

class LiveViewTest : public CameraTest {
protected:
    void SetUp() override
    {
        // The media ports are fixed (50000 + 6 x index): each test process receives on its own address.
        avt_set_local_bind_addr_for_test(suite::LoopbackAddress().c_str());
        QLX_SetLiveBufferingTime(300, 300);
        StartCamera();
        control().setMediaAddress(suite::LoopbackAddress());
        control().setMediaStartDelay(0ms);
    }

    QLX_Result Start(int32_t resolution)
    {
        return QLX_StartLive(handle_, &log_, resolution, LiveLog::Data, LiveLog::Info);
    }

    // Checks each picture delivered so far against ffmpeg's decode of the picture camera_sim sent with its
    // timestamp, and returns the places of the delivered pictures in the order camera_sim sent them.
    std::vector<size_t> CheckPictures()
    {
        std::vector<size_t> places;
        std::map<uint32_t, size_t> placeOf;
        const auto sent = control().sentMedia(camera_sim::MediaStream::Video);
        for (size_t i = 0; i < sent.size(); ++i)
            placeOf[sent[i].timestamp] = i;
        std::lock_guard<std::mutex> lock(log_.m);
        for (auto& picture : log_.pictures) {
            auto place = placeOf.find(picture.timestamp);
            if (place == placeOf.end()) {
                ADD_FAILURE() << "no picture was sent with timestamp " << picture.timestamp;
                continue;
            }
            const auto& object = sent[place->second];
            const auto& clip = Clip(object.source);
            EXPECT_EQ(picture.width, clip.width);
            EXPECT_EQ(picture.height, clip.height);
            EXPECT_EQ(picture.md5, clip.md5.at(object.index)) << "picture " << object.index;
            places.push_back(place->second);
        }
        return places;
    }

    // Waits for `count` pictures, then checks them.
    std::vector<size_t> PicturesBitExact(size_t count)
    {
        EXPECT_TRUE(suite::WaitFor([&] { return log_.pictureCount() >= count; }, kPatience)) << log_.pictureCount();
        return CheckPictures();
    }

    const tarn_live_counts& Counts() { return tarn_decoder_find(cam_->options().address.c_str())->counts; }

    // With camera_sim sending `n` pictures: waits until each has met its end, then checks that every
    // picture shown is bit-exact and in order, and that the others were too late for the sound (the A/V
    // sync starts by dropping the pictures the sound has already played past; a loaded machine may make
    // more late) or lost with a counted cause.
    void ExpectEveryPictureAccounted(size_t n)
    {
        ASSERT_TRUE(
            suite::WaitFor([&] { return control().sentMedia(camera_sim::MediaStream::Video).size() == n; }, kPatience));
        const uint32_t last = control().sentMedia(camera_sim::MediaStream::Video).back().timestamp;
        EXPECT_TRUE(suite::WaitFor([&] { return live_test::pictures_drained(Counts(), last); }, kPatience))
            << live_test::describe(Counts());
        const auto places = CheckPictures();
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
        EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end());
        EXPECT_GT(places.size(), 0u) << live_test::describe(Counts());
        // The media ports are 50000 (video) and 50002 (audio) on the test's own address. The library opens
        // them once the camera has taken the start, and camera_sim streams at once: on a loaded machine its
        // first datagrams may find no socket yet, and the refusal comes back to camera_sim's next send.
        live_test::expect_pictures_accounted(Counts(), n, places.size(), SocketDrops());
    }

    uint64_t SocketDrops()
    {
        return live_test::udp_socket_drops(suite::LoopbackAddress(), 50000) +
               control().mediaCounts(camera_sim::MediaStream::Video).sendFailures;
    }

    // Video blocks and datagrams lost on the way so far: a loaded machine may lose pictures.
    uint64_t VideoLosses()
    {
        const live_stream_losses& l = Counts().video_losses;
        return l.late_blocks + l.old_sequence_blocks + l.before_base_blocks + l.time_line_blocks + SocketDrops();
    }

    LiveLog log_;
};

TEST_F(LiveViewTest, StartAndStopReachTheCamera)
{
    ASSERT_EQ(Start(1), QLX_Result_Success);
    Bytes start = received(0x10005);
    ASSERT_EQ(start.size(), 266u);
    EXPECT_EQ(Bytes(start.begin(), start.begin() + 10), Bytes({0xC3, 0x50,     // video port 50000 + 6 x index 0
                                                               0xC3, 0x52,     // audio port 50002
                                                               0x01,           // resolution
                                                               0x00,           // live mode
                                                               0x01,           // first live of the camera
                                                               0x01,           // u-law: this camera version has no AMR
                                                               0x00, 0x00}));  // no token on a local session
    EXPECT_EQ(Start(1), QLX_Result_Busy);
    int32_t resolution = -1;
    EXPECT_EQ(QLX_GetVideoResolution(handle_, &resolution), QLX_Result_Success);
    EXPECT_EQ(resolution, 1);
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
    EXPECT_TRUE(control().waitFrame(0x10006, kPatience).has_value());
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_InvalidState);
    EXPECT_EQ(QLX_GetVideoResolution(handle_, &resolution), QLX_Result_InvalidState);
}

TEST_F(LiveViewTest, WrongResolutionIsRefused)
{
    EXPECT_EQ(QLX_StartLive(handle_, &log_, 3, LiveLog::Data, nullptr), QLX_Result_InvalidParameter);
    EXPECT_EQ(QLX_StartLive(handle_, &log_, 0, nullptr, nullptr), QLX_Result_InvalidParameter);
}

TEST_F(LiveViewTest, LostSessionIsReportedOnceAndStopStillWorks)
{
    tarn_timing_settings().retryScanMs = 60000;  // stays lost during the test
    ASSERT_EQ(Start(0), QLX_Result_Success);
    control().closeConnections();
    ASSERT_TRUE(suite::WaitFor([&] { return log_.eventCount(2) == 1; }, kPatience));
    int32_t volume = 0;
    EXPECT_EQ(QLX_GetMicSensitivity(handle_, &volume), QLX_Result_ConnectionLost);
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
    EXPECT_EQ(log_.eventCount(2), 1);
}

// Finalising the local use, alone or while the global use goes on, stops its live view before the
// session ends: the camera is told to stop streaming.
TEST_F(LiveViewTest, FinalisationStopsTheLiveViewFirst)
{
    for (bool globalUseOn : {false, true}) {
        if (!handle_) {
            ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
            handle_ = QLX_LocalConnect(cam_->options().address.c_str(), options_.password.c_str());
            ASSERT_NE(handle_, nullptr);
        }
        if (globalUseOn) {
            ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
        }
        const size_t stops = control().frames(0x10006).size();
        ASSERT_EQ(Start(1), QLX_Result_Success) << globalUseOn;
        EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_Success);
        handle_ = nullptr;
        EXPECT_EQ(control().waitFrames(0x10006, stops + 1, 5s).size(), stops + 1) << globalUseOn;
        if (globalUseOn) {
            EXPECT_EQ(QLX_Finalize(), QLX_Result_Success);
        }
    }
}

TEST_F(LiveViewTest, PicturesAreBitExactWithFfmpegsDecode)
{
    control().limitMediaObjects(camera_sim::MediaStream::Video, 40);
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ExpectEveryPictureAccounted(40);
    EXPECT_EQ(log_.eventCount(0), 1);  // started, once
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
}

TEST_F(LiveViewTest, FivePercentLossIsRepairedUnseen)
{
    control().setMediaSeed(7);
    control().setMediaLoss(camera_sim::MediaStream::Video, 5);
    control().limitMediaObjects(camera_sim::MediaStream::Video, 60);
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ExpectEveryPictureAccounted(60);
    EXPECT_GT(control().mediaCounts(camera_sim::MediaStream::Video).lost, 0u);
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
}

// Blocks held back longer than the buffering time come after later pictures have left the packet
// manager: they are counted as late, and the pictures they belonged to are accounted for.
TEST_F(LiveViewTest, BlocksLaterThanTheBufferingAreCountedAsLate)
{
    control().setMediaSeed(5);
    control().limitMediaObjects(camera_sim::MediaStream::Video, 90);  // six seconds
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() >= 3; }, kPatience));
    control().setMediaJitter(camera_sim::MediaStream::Video, 400ms);
    ExpectEveryPictureAccounted(90);
    EXPECT_GT(Counts().video_losses.late_blocks, 0u);
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
}

// Eight stray objects among the pictures, each one FEC block stamped 20 ms after a picture and claiming k
// 32767 with 32768 repair symbols: the receive side makes no object of them, but no picture is missing,
// so none is skipped and every one shown is bit-exact.
TEST_F(LiveViewTest, StrayObjectsAmongThePicturesSkipNoPicture)
{
    control().limitMediaObjects(camera_sim::MediaStream::Video, 45);
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() >= 3; }, kPatience));
    const uint64_t lossesBefore = VideoLosses();
    const uint32_t skippedBefore = Counts().pictures_skipped;
    // One before each of eight pictures in a row, each an object of its own.
    for (uint64_t stray = 1; stray <= 8; ++stray) {
        control().injectMalformed(camera_sim::MediaStream::Video, "stray_object");
        ASSERT_TRUE(suite::WaitFor(
            [&] { return control().mediaCounts(camera_sim::MediaStream::Video).malformed == stray; }, kPatience));
    }
    ASSERT_TRUE(
        suite::WaitFor([&] { return control().sentMedia(camera_sim::MediaStream::Video).size() == 45; }, kPatience));
    const uint32_t last = control().sentMedia(camera_sim::MediaStream::Video).back().timestamp;
    ASSERT_TRUE(suite::WaitFor([&] { return live_test::pictures_drained(Counts(), last); }, kPatience))
        << live_test::describe(Counts());
    SCOPED_TRACE(live_test::describe(Counts()));
    EXPECT_EQ(Counts().video_losses.unusable_groups, 8u);
    // Pictures lost on the way on a loaded machine may be skipped after; the strays alone never make one.
    if (VideoLosses() == lossesBefore) {
        EXPECT_EQ(Counts().pictures_skipped, skippedBefore);
    }
    const auto places = CheckPictures();
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
}

// The packets of fifteen pictures in a row, an IDR picture among them, come long after the buffering
// time, and the packet manager refuses them as late; the decoder is never told. The next picture's number
// follows the last one shown, yet it refers to pictures the decoder never had: pictures are skipped up
// to the next IDR picture, and none shown is broken.
TEST_F(LiveViewTest, AGroupRefusedAsLateShowsNoBrokenPicture)
{
    control().limitMediaObjects(camera_sim::MediaStream::Video, 60);
    control().holdMedia(camera_sim::MediaStream::Video, 20, 15, 4s);
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor(
        [&] {
            const auto c = control().mediaCounts(camera_sim::MediaStream::Video);
            return c.objects == 60 && c.pending == 0;
        },
        kPatience));
    ExpectEveryPictureAccounted(60);
    EXPECT_GT(Counts().video_losses.late_blocks + Counts().video_losses.old_sequence_blocks, 0u);
    EXPECT_GT(Counts().pictures_skipped, 0u);
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
}

TEST_F(LiveViewTest, HeavyLossSkipsToTheNextIdrPictureAndNeverShowsABrokenOne)
{
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() >= 5; }, kPatience));
    control().setMediaSeed(3);
    control().setMediaLoss(camera_sim::MediaStream::Video, 60);
    ASSERT_TRUE(
        suite::WaitFor([&] { return control().mediaCounts(camera_sim::MediaStream::Video).lost > 300; }, kPatience));
    control().clearMediaFaults();
    const size_t before = log_.pictureCount();
    // The clip has an IDR picture every 30: the pictures come back from the next one on.
    ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() >= before + 20; }, kPatience));
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
    PicturesBitExact(before + 20);
}

TEST_F(LiveViewTest, ResolutionChangeIsReportedWithTheNewResolution)
{
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() >= 5; }, kPatience));
    control().changeResolution(2);
    ASSERT_TRUE(suite::WaitFor([&] { return log_.eventCount(5) == 1; }, kPatience));
    {
        std::lock_guard<std::mutex> lock(log_.m);
        EXPECT_EQ(log_.events.back(), std::make_pair(5, 2));
    }
    int32_t resolution = -1;
    EXPECT_EQ(QLX_GetVideoResolution(handle_, &resolution), QLX_Result_Success);
    EXPECT_EQ(resolution, 2);
    const size_t before = log_.pictureCount();
    ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() >= before + 5; }, kPatience));
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
    PicturesBitExact(before + 5);
    std::lock_guard<std::mutex> lock(log_.m);
    EXPECT_EQ(log_.pictures.back().width, 176);
}

// G.711 u-law expansion, written from the standard's table construction.
int16_t UlawToLinear(uint8_t code)
{
    code = static_cast<uint8_t>(~code);
    int magnitude = ((code & 0x0F) << 3) + 0x84;
    magnitude <<= (code & 0x70) >> 4;
    return static_cast<int16_t>(code & 0x80 ? 0x84 - magnitude : magnitude - 0x84);
}

// How the delivered sound lines up with the reference: each buffer is found in it from a position on, the
// positions in increasing order, so that a buffer the output dropped as late leaves a gap. A buffer found nowhere past the last one found is counted apart.
struct SoundMatch {
    size_t inOrder = 0, notFound = 0;  // samples
    size_t largestBuffer = 0;
};

SoundMatch SamplesInOrder(const std::vector<std::pair<uint32_t, std::vector<int16_t>>>& sound,
                          const std::vector<int16_t>& reference)
{
    SoundMatch match;
    size_t at = 0;
    for (const auto& buffer : sound) {
        const auto& samples = buffer.second;
        match.largestBuffer = std::max(match.largestBuffer, samples.size());
        size_t from = at;
        while (from + samples.size() <= reference.size() &&
               !std::equal(samples.begin(), samples.end(), reference.begin() + std::ptrdiff_t(from)))
            ++from;
        if (from + samples.size() > reference.size()) {
            match.notFound += samples.size();
            continue;
        }
        at = from + samples.size();
        match.inOrder += samples.size();
    }
    return match;
}

TEST_F(LiveViewTest, UlawSoundEqualsTheG711Table)
{
    control().setAudioFormat(camera_sim::AudioFormat::Ulaw);
    ASSERT_EQ(Start(1), QLX_Result_Success);
    // A u-law object that lost symbols on the way is played with them filled in (a loaded machine may
    // hold blocks past the buffering time): its loss must have a counted cause, which comes with the
    // late blocks or is already in the socket's drops.
    const auto losses = [&] {
        const auto& audio = Counts().audio_losses;
        return audio.late_blocks + audio.old_sequence_blocks +
               live_test::udp_socket_drops(suite::LoopbackAddress(), 50002);
    };
    EXPECT_TRUE(suite::WaitFor(
        [&] { return log_.soundSamples() >= 8000 && (Counts().sound_concealed == 0 || losses() > 0); }, kPatience))
        << log_.soundSamples() << " samples, " << Counts().sound_concealed << " objects concealed, " << losses()
        << " blocks lost";
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);

    // camera_sim sends the fixture round and round, 2048 bytes an object.
    const live_test::bytes ulaw = live_test::read_media("tone.ulaw");
    constexpr size_t kObjectSamples = 2048;
    const size_t sent = control().sentMedia(camera_sim::MediaStream::Audio).size() * kObjectSamples;
    std::vector<int16_t> reference;
    while (reference.size() < sent + ulaw.size())
        for (uint8_t code : ulaw)
            reference.push_back(UlawToLinear(code));
    std::lock_guard<std::mutex> lock(log_.m);
    const SoundMatch match = SamplesInOrder(log_.sound, reference);
    EXPECT_GT(match.inOrder, 0u);
    // What differs from the table are the concealed objects' samples and the buffers each shares with
    // its neighbours, nothing else.
    const size_t concealed = Counts().sound_concealed;
    EXPECT_LE(match.notFound, concealed * (kObjectSamples + 2 * match.largestBuffer)) << concealed << " concealed";
}

// A camera whose firmware takes AMR: item 19 of its status table is 1.
class AmrLiveViewTest : public LiveViewTest {
protected:
    void SetUp() override
    {
        options_.version = {0, 42, 0, 0};
        LiveViewTest::SetUp();
    }
};

// FFmpeg's decode of AMR-NB frames (32 bytes each, table-of-contents byte first) with a fresh decoder,
// as 16-bit samples.
std::vector<int16_t> FfmpegAmrDecode(const uint8_t* frames, size_t count)
{
    std::vector<int16_t> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AMR_NB);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    av_channel_layout_default(&context->ch_layout, 1);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(context, codec, nullptr) == 0)
        for (size_t i = 0; i < count; ++i) {
            av_new_packet(packet, 32);
            std::memcpy(packet->data, frames + 32 * i, 32);
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(context, frame) == 0) {
                const auto* samples = reinterpret_cast<const float*>(frame->data[0]);
                for (int n = 0; n < frame->nb_samples; ++n)
                    out.push_back(int16_t(std::clamp(std::lrintf(samples[n] * 32768.0f), -32768L, 32767L)));
                av_frame_unref(frame);
            }
        }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

TEST_F(AmrLiveViewTest, AmrSoundEqualsFfmpegsDecodeOfTheSameFrames)
{
    // A packet that came too late for the buffering would never be decoded and would change the decoder's
    // state: on a loaded machine the default buffering keeps every one.
    QLX_SetLiveBufferingTime(1200, 1200);
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor([&] { return log_.soundSamples() >= 8000; }, kPatience));
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
    for (auto& object : control().sentMedia(camera_sim::MediaStream::Audio))
        ASSERT_EQ(object.code, 2);  // AMR packets

    // The decoder starts with the first packet that is due after the two streams took one time base, so
    // the reference is a fresh decode from that frame on, found among the packet starts (5 frames a
    // packet). A buffer's place follows from its timestamp (20 ms frames), so buffers the output dropped
    // as late leave gaps. The fixture is one second; past it the stream wraps and is not compared.
    const live_test::bytes amr = live_test::read_media("tone.amr");
    const size_t frames = amr.size() / 32;
    std::lock_guard<std::mutex> lock(log_.m);
    ASSERT_FALSE(log_.sound.empty());
    const uint32_t firstStamp = log_.sound.front().first;
    size_t matchedFrames = 0;
    for (size_t start = 0; start < frames && matchedFrames == 0; start += 5) {
        const auto reference = FfmpegAmrDecode(amr.data() + 32 * start, frames - start);
        // The first buffers may have been dropped too: the first one delivered sits at frame `first`.
        const auto& head = log_.sound.front().second;
        size_t first = 0;
        while (160 * (first + 1) <= reference.size() &&
               !std::equal(head.begin(), head.end(), reference.begin() + std::ptrdiff_t(160 * first)))
            ++first;
        size_t matched = 0;
        for (auto& [stamp, samples] : log_.sound) {
            const size_t at = (first + size_t(stamp - firstStamp) / 20) * 160;
            if (samples.size() != 160 || at + 160 > reference.size())
                break;
            if (!std::equal(samples.begin(), samples.end(), reference.begin() + std::ptrdiff_t(at))) {
                matched = 0;
                break;
            }
            ++matched;
        }
        matchedFrames = matched;
    }
    EXPECT_GE(matchedFrames, 10u);
}

TEST_F(LiveViewTest, TalkBackReachesTheCameraByteExact)
{
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_EQ(QLX_EnterTalkMode(handle_), QLX_Result_Success);
    constexpr int kChunks = 4;
    std::vector<std::vector<int16_t>> chunks;
    for (int c = 0; c < kChunks; ++c) {
        std::vector<int16_t> pcm(1024);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t((c * 1024 + int(i)) * 37 % 65536 - 32768);
        ASSERT_EQ(QLX_TransferSoundData(handle_, pcm.data(), 1024), QLX_Result_Success);
        ASSERT_EQ(QLX_TransferSoundData(handle_, pcm.data() + 512, 1024), QLX_Result_Success);
        chunks.push_back(pcm);
    }
    // Each chunk leaves paired with the next one; the last one with the one before it.
    auto received = control().waitTalkChunks(kChunks, kPatience);
    ASSERT_EQ(received.size(), size_t(kChunks));
    for (int c = 0; c < kChunks; ++c) {
        ASSERT_TRUE(received[c].complete) << c;
        if (received[c].form == 1) {  // a u-law camera: new header form, u-law bytes
            Bytes ulaw(1024);
            ASSERT_EQ(Ulaw_ConvertBufLinear2Ulaw(chunks[c].data(), 2048, ulaw.data()), 0);
            EXPECT_EQ(received[c].object, ulaw) << c;
        } else {
            const auto* raw = reinterpret_cast<const uint8_t*>(chunks[c].data());
            EXPECT_EQ(received[c].object, Bytes(raw, raw + 2048)) << c;
        }
    }
    EXPECT_EQ(QLX_ExitTalkMode(handle_), QLX_Result_Success);
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
}

TEST_F(LiveViewTest, NothingArrivesAfterStopOrFinalize)
{
    auto quietAfter = [&](const char* what) {
        const size_t pictures = log_.pictureCount(), samples = log_.soundSamples();
        std::this_thread::sleep_for(300ms);  // several pictures' and sound buffers' worth
        EXPECT_EQ(log_.pictureCount(), pictures) << what;
        EXPECT_EQ(log_.soundSamples(), samples) << what;
    };
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() > 0 && log_.soundSamples() > 0; }, kPatience));
    ASSERT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
    quietAfter("stop");

    const size_t pictures = log_.pictureCount();
    ASSERT_EQ(Start(1), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() > pictures; }, kPatience));
    EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_Success);  // live still running
    handle_ = nullptr;
    quietAfter("finalize");
}

TEST_F(LiveViewTest, RefusedStartLeavesNothingRunning)
{
    const int threads = live_test::thread_count();
    control().notSupported(0x10005, 1);
    EXPECT_NE(Start(1), QLX_Result_Success);
    // The decoder that was started for the view is stopped again.
    EXPECT_EQ(live_test::thread_count(), threads);
    ASSERT_EQ(Start(1), QLX_Result_Success);
    EXPECT_TRUE(suite::WaitFor([&] { return log_.pictureCount() > 0; }, kPatience));
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
}

TEST_F(LiveViewTest, StartThatCannotReceiveEndsTheCamerasView)
{
    // Another socket holds the audio port, so the receive service cannot start.
    int taken = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(50002);
    inet_pton(AF_INET, suite::LoopbackAddress().c_str(), &at.sin_addr);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const int threads = live_test::thread_count();
    EXPECT_NE(Start(1), QLX_Result_Success);
    // The camera, already streaming, is told to stop rather than left sending to nobody.
    EXPECT_TRUE(control().waitFrame(0x10006, kPatience).has_value());
    EXPECT_EQ(live_test::thread_count(), threads);
    close(taken);
    ASSERT_EQ(Start(1), QLX_Result_Success);
    EXPECT_TRUE(suite::WaitFor([&] { return log_.pictureCount() > 0; }, kPatience));
    EXPECT_EQ(QLX_StopLive(handle_), QLX_Result_Success);
}

TEST_F(LiveViewTest, StartStopCyclesLeaveNoThreadBehind)
{
    const int before = live_test::thread_count();
    for (int cycle = 0; cycle < 100; ++cycle) {
        const size_t pictures = log_.pictureCount();
        ASSERT_EQ(Start(cycle % 3), QLX_Result_Success) << cycle;
        // Every tenth view is watched until it shows: a stopped view must not keep the next one silent.
        if (cycle % 10 == 0) {
            ASSERT_TRUE(suite::WaitFor([&] { return log_.pictureCount() > pictures; }, kPatience)) << cycle;
        }
        ASSERT_EQ(QLX_StopLive(handle_), QLX_Result_Success) << cycle;
    }
    EXPECT_EQ(live_test::thread_count(), before);
}

}  // namespace
