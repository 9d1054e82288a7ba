// A live view's video as cameras send it, through the stream's packet manager and source into the real
// decode thread (FFmpeg's demultiplexer, OpenH264): the committed 640x360 clip (an IDR picture every 15
// frames) repeated, each frame FEC coded into blocks by camera_sim's encoder. The camera's timestamps
// jitter, its buffer flushes, its frame rate drops, it pauses, it loses groups of pictures and its clock
// steps. The packet manager runs on the test's clock, moved on as the frames arrive. Every picture decoded
// is compared with ffmpeg's decode of its frame: one that differs is a broken picture.
#include "child_process.h"
#include "live_media.h"
#include "media/object_encoder.h"
#include "picture_accounting.h"
#include "rtsp_stream_source.h"
#include "tarn_video_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <random>

namespace {

using namespace live_test;
namespace sim = camera_sim::media;

constexpr uint32_t kBufferingMsec = 1200, kBeforeAllowMsec = 100;
constexpr uint32_t kLocalStart = 5000000;  // the local clock when the first frame arrives
constexpr size_t kFrames = 600;
constexpr size_t kMiddle = 307;  // where a stream changes: inside a group of pictures
constexpr size_t kGroup = 15;    // the clip's frames from one IDR picture to the next
constexpr uint32_t kDay = 24 * 3600 * 1000;

std::atomic<uint32_t> g_now{0};
uint32_t test_clock() { return g_now; }

enum class Loss {
    none,
    group_lost,  // a group's worth of frames never arrives; the frame numbers line up again after it
    group_late,  // the same frames arrive two seconds late, refused by the packet manager
    group_cut,   // the same frames come without the first byte of their start code
    strays,      // an object of no picture, whose repair fails, 20 ms after every seventh frame
    random,      // blocks lost at random, and now and then a run of whole frames
};

struct stream_case {
    const char* name;
    double fps = 15;
    double fps_after = 0;           // from the middle frame on, when not 0
    int32_t jitter = 0;             // of the camera's timestamps, ms either way
    double flush = 0;               // share of frames the camera sends 1 to 5 ms before the next
    uint32_t pause = 0;             // the camera sends nothing for this long, ms, before the middle frame
    int64_t clock_step = 0;         // the camera's clock is set this far at the middle frame, ms
    uint32_t first_stamp = 100000;  // the camera's clock at the first frame
    Loss loss = Loss::none;
    unsigned seed = 1;
};

// A frame as the camera sends it.
struct sent_frame {
    size_t index;
    uint32_t stamp;    // the camera's clock
    uint32_t arrival;  // the local clock, ms after kLocalStart
    bool lost = false, cut = false, stray = false;
    bool late = false;  // arrives after frames stamped later were due
};

std::vector<sent_frame> plan(const stream_case& c, std::mt19937& rng)
{
    std::vector<sent_frame> frames(kFrames);
    double at = 0;
    for (size_t i = 0; i < kFrames; ++i) {
        if (i == kMiddle)
            at += c.pause;
        const double fps = i >= kMiddle && c.fps_after != 0 ? c.fps_after : c.fps;
        const int32_t jitter = c.jitter ? std::uniform_int_distribution<int32_t>(-c.jitter, c.jitter)(rng) : 0;
        const int64_t step = i >= kMiddle ? c.clock_step : 0;
        frames[i] = {i, uint32_t(int64_t(c.first_stamp) + std::llround(at) + jitter + step),
                     uint32_t(std::llround(at))};
        at += 1000 / fps;
    }
    // A flushed frame goes with the next one, stamped just before it.
    std::uniform_real_distribution<double> share(0, 1);
    for (size_t i = 0; i + 1 < kFrames; ++i) {
        if (share(rng) >= c.flush)
            continue;
        frames[i].stamp = frames[i + 1].stamp - std::uniform_int_distribution<uint32_t>(1, 5)(rng);
        frames[i].arrival = frames[i + 1].arrival;
    }
    // The lost group: frames 12 to 26 of the clip's twelfth pass, so that frame 27 carries the number that
    // follows frame 11's.
    const size_t lostFrom = 11 * 2 * kGroup + 12;
    for (size_t i = lostFrom; i < lostFrom + kGroup; ++i) {
        frames[i].lost = c.loss == Loss::group_lost;
        frames[i].cut = c.loss == Loss::group_cut;
        if (c.loss == Loss::group_late) {
            frames[i].arrival += 2000;
            frames[i].late = true;
        }
    }
    for (size_t i = 0; i < kFrames; ++i) {
        frames[i].stray = c.loss == Loss::strays && i % 7 == 3;
        if (c.loss == Loss::random && share(rng) < 0.01) {
            const size_t run = std::uniform_int_distribution<size_t>(1, 40)(rng);
            for (size_t j = i; j < std::min(kFrames, i + run); ++j)
                frames[j].lost = true;
        }
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const sent_frame& a, const sent_frame& b) { return a.arrival < b.arrival; });
    return frames;
}

void insert_block(rtsp_stream& stream, const bytes& block)
{
    avt_blk_ptr data(static_cast<uint8_t*>(malloc(block.size())));
    memcpy(data.get(), block.data(), block.size());
    rtsp_stream_insert(&stream, avt_blk_make(AVT_FORM_OLD, std::move(data), uint32_t(block.size())));
}

// The stream's source as the decoder takes from it, telling the test when the decoder has taken every
// group due at the test's clock: a take that began after the clock last moved and found nothing.
struct paced_source {
    live_stream_source real;
    std::atomic<uint64_t> moves{0}, idle_at{0};

    static int32_t open(void* ctx, uint32_t buffering, uint32_t beforeAllow, uint8_t keep, live_stream_losses* l)
    {
        auto* p = static_cast<paced_source*>(ctx);
        return p->real.open(p->real.ctx, buffering, beforeAllow, keep, l);
    }
    static int32_t take(void* ctx, live_object* out, uint32_t waitMsec)
    {
        auto* p = static_cast<paced_source*>(ctx);
        const uint64_t at = p->moves;
        const int32_t taken = p->real.take(p->real.ctx, out, waitMsec);
        if (taken == 0)
            p->idle_at = at;
        return taken;
    }
    static int32_t clock_diff(void* ctx)
    {
        auto* p = static_cast<paced_source*>(ctx);
        return p->real.clock_diff(p->real.ctx);
    }
    static void close(void* ctx)
    {
        auto* p = static_cast<paced_source*>(ctx);
        p->real.close(p->real.ctx);
    }
    live_stream_source source() { return {this, open, take, nullptr, clock_diff, close}; }
};

struct outcome {
    size_t decoded = 0, broken = 0;
    uint32_t skipped = 0;
    int64_t recovery = -1;     // from the first frame after the clock step to its first picture, ms
    size_t decoded_after = 0;  // pictures of the last 100 frames
};

class StreamTiming : public ::testing::TestWithParam<stream_case> {
protected:
    void SetUp() override
    {
        g_now = kLocalStart;
        avt_pkt_clock.set_for_test(test_clock);
        m = env.manage;
        stream.stream_type = RTSP_STREAM_VIDEO;
        paced.real = rtsp_stream_source(&stream);
        live_stream_source video = paced.source();
        tarn_decoder_set_sources("cam0", &video, nullptr);
        ASSERT_EQ(0, video.open(video.ctx, kBufferingMsec, kBeforeAllowMsec, 0, &m->counts.video_losses));
        ASSERT_TRUE(start_lone_video_decode(m, &thread));
        running = true;
    }
    void TearDown() override
    {
        if (running) {
            m->g_videodec_thread_running = 0;
            pthread_join(thread, nullptr);
        }
        paced.source().close(&paced);
        live_object_free(&m->v_object);
        m->v_map.clear();
        tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
        avt_pkt_clock.set_for_test(nullptr);
    }

    // Moves the clock to `local` ms after the start; with `settle`, waits until the decoder has taken
    // every group then due, taking the pictures meanwhile.
    void move_clock(uint32_t local, bool settle)
    {
        g_now = kLocalStart + local;
        const uint64_t move = ++paced.moves;
        if (settle) {
            ASSERT_TRUE(suite::WaitFor([&] {
                take_pictures();
                return paced.idle_at >= move;
            }));
        }
        take_pictures();
    }

    // The pictures queued so far: each matched to the next frame of its timestamp and checked against
    // ffmpeg's decode of it.
    void take_pictures()
    {
        take_queued(&m->video_list, [&](void* data) {
            auto* item = static_cast<tarn_video_list_item*>(data);
            while (next < byIndex.size() && byIndex[next].stamp != item->time_stamp)
                ++next;
            if (next == byIndex.size() || clip.md5[next % clip.units.size()] != frame_md5(*item->frame)) {
                ++out.broken;
                ADD_FAILURE() << "broken picture stamped " << item->time_stamp;
            } else {
                ++out.decoded;
                out.decoded_after += next + 100 >= kFrames;
                if (out.recovery < 0 && next >= kMiddle)
                    out.recovery = int64_t(g_now - kLocalStart) - byIndex[kMiddle].arrival;
                ++next;
            }
            tarn_free_video_item(item);
        });
    }

    outcome run(const stream_case& c)
    {
        std::mt19937 rng(c.seed);
        const std::vector<sent_frame> frames = plan(c, rng);
        byIndex = frames;
        std::sort(byIndex.begin(), byIndex.end(), [](auto& a, auto& b) { return a.index < b.index; });
        sim::ObjectEncoder encoder(1);
        sim::StreamTag tag;
        tag.magic = 7;
        tag.pktType = 2 << 2;
        std::bernoulli_distribution blockLost(c.loss == Loss::random ? 0.03 : 0);
        for (const sent_frame& f : frames) {
            // The decoder keeps up where it matters: until the first release has fixed the time base, before
            // a frame that comes late, and around the middle.
            const bool nearMiddle = f.index + 5 >= kMiddle && f.index < kMiddle + 3 * kGroup;
            const bool starting = f.index < 2 * kGroup;
            move_clock(f.arrival, starting || f.late || nearMiddle || f.index % kGroup == 0);
            const bytes& unit = clip.units[f.index % clip.units.size()];
            const bytes data = f.cut ? bytes(unit.begin() + 1, unit.end()) : unit;
            const sim::EncodedObject object = encoder.encode(video_object_bytes({{f.stamp, data}}), tag, f.stamp, 1);
            for (const bytes& block : object.packets) {
                if (!f.lost && !blockLost(rng))
                    insert_block(stream, block);
            }
            if (f.stray) {
                const sim::EncodedObject stray = encoder.encode(bytes(2000, 0x5A), tag, f.stamp + 20, 1);
                insert_block(stream, stray.packets[0]);
            }
            take_pictures();
        }
        move_clock(frames.back().arrival + 3 * kBufferingMsec, true);
        out.skipped = m->counts.pictures_skipped;
        std::printf("%-40s pictures %3zu of %zu, skipped %3u, broken %zu", c.name, out.decoded, kFrames, out.skipped,
                    out.broken);
        if (c.clock_step != 0)
            std::printf(", shown again after %lld ms", static_cast<long long>(out.recovery));
        std::printf(" (%s)\n", describe(m->counts).c_str());
        return out;
    }

    rtsp_stream stream;
    paced_source paced;
    decoder_env env;  // finalised first, while the stream still exists
    tarn_decoder_manage* m = nullptr;
    pthread_t thread{};
    bool running = false;
    const h264_clip clip = load_clip(640, 360);
    std::vector<sent_frame> byIndex;  // what was sent, in frame order
    size_t next = 0;                  // the frame the next picture may be of
    outcome out;
};

// Nothing lost: every frame is decoded (the last one stays in the demultiplexer until another begins).
class CleanStream : public StreamTiming {};

TEST_P(CleanStream, SkipsNoPicture)
{
    const outcome out = run(GetParam());
    EXPECT_EQ(0u, out.skipped) << describe(m->counts);
    EXPECT_EQ(0u, out.broken);
    EXPECT_EQ(kFrames - 1, out.decoded) << describe(m->counts);
}

std::vector<stream_case> clean_streams()
{
    std::vector<stream_case> cases = {
        {"15 fps, exact"},
        {"30 fps, exact", 30},
        {"frame rate 15 -> 5 fps", 15, 5},
        {"frame rate 30 -> 10 fps", 30, 10},
        {"pause of 300 ms", 15, 0, 0, 0, 300},
        {"pause of 1 s", 15, 0, 0, 0, 1000},
        {"pause of 3 s", 15, 0, 0, 0, 3000},
    };
    for (unsigned seed = 1; seed <= 3; ++seed) {
        cases.push_back({"15 fps, jitter +-25 ms", 15, 0, 25, 0, 0, 0, 100000, Loss::none, seed});
        cases.push_back({"30 fps, jitter +-10 ms", 30, 0, 10, 0, 0, 0, 100000, Loss::none, seed});
        cases.push_back({"buffer flush in 5 % of frames", 15, 0, 0, 0.05, 0, 0, 100000, Loss::none, seed});
    }
    cases.push_back({"flush 1 %, jitter +-20 ms", 15, 0, 20, 0.01, 0, 0, 100000, Loss::none, 4});
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<stream_case>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name + "_seed" + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Streams, CleanStream, ::testing::ValuesIn(clean_streams()), case_name);

// Losses: pictures may be skipped up to the next IDR picture, but none is shown broken.
class LossyStream : public StreamTiming {};

TEST_P(LossyStream, ShowsNoBrokenPicture)
{
    const outcome out = run(GetParam());
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    EXPECT_GT(out.decoded_after, 0u) << describe(m->counts);
}

std::vector<stream_case> lossy_streams()
{
    std::vector<stream_case> cases = {
        {"a group lost, the numbers lining up", 15, 0, 0, 0, 0, 0, 100000, Loss::group_lost},
        {"a group refused as late", 15, 0, 0, 0, 0, 0, 100000, Loss::group_late},
        {"a group without start codes", 15, 0, 0, 0, 0, 0, 100000, Loss::group_cut},
        {"a group lost, jitter +-25 ms", 15, 0, 25, 0, 0, 0, 100000, Loss::group_lost, 2},
        {"stray objects", 15, 0, 0, 0, 0, 0, 100000, Loss::strays},
        {"stray objects, pause of 1 s", 15, 0, 0, 0, 1000, 0, 100000, Loss::strays},
    };
    for (unsigned seed = 1; seed <= 6; ++seed)
        cases.push_back({"random losses, jitter +-20 ms", 15, 0, 20, 0.01, 0, 0, 100000, Loss::random, seed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, LossyStream, ::testing::ValuesIn(lossy_streams()), case_name);

// The camera's clock steps: the video shows again within the buffering time and one group of pictures,
// and goes on to the end, with no broken picture.
class ClockStep : public StreamTiming {};

TEST_P(ClockStep, TheVideoGoesOnWithinTheBufferingTimeAndAGroup)
{
    const stream_case& c = GetParam();
    const outcome out = run(c);
    EXPECT_EQ(0u, out.broken) << describe(m->counts);
    const int64_t group = std::llround(kGroup * 1000 / c.fps);
    EXPECT_GE(out.recovery, 0) << describe(m->counts);
    // The first picture shows when the frame after it is taken: two frame intervals for the test's steps.
    EXPECT_LE(out.recovery, kBufferingMsec + group + std::llround(2 * 1000 / c.fps)) << describe(m->counts);
    EXPECT_EQ(99u, out.decoded_after) << describe(m->counts);  // the last stays in the demultiplexer
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClockStep,
    ::testing::Values(stream_case{"back 10 s", 15, 0, 0, 0, 0, -10000},
                      stream_case{"reset from 40 days to 1 s", 15, 0, 0, 0, 0,
                                  1000 - int64_t{40} * kDay - int64_t{kMiddle} * 200 / 3, 40 * kDay},
                      stream_case{"forward 1 hour", 15, 0, 0, 0, 0, 3600 * 1000},
                      stream_case{"forward 10 s", 15, 0, 0, 0, 0, 10000},
                      stream_case{"back 10 s, jitter +-20 ms", 15, 0, 20, 0, 0, -10000, 100000, Loss::none, 3}),
    case_name);

}  // namespace
