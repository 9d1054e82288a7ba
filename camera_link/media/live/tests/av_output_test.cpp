// Audio and video output in step, through the real decoders, on an injected clock that crosses the
// 32-bit wrap. The streams are fed at their own pace, as a camera sends them.
#include "child_process.h"
#include "live_media.h"
#include "picture_accounting.h"
#include "tarn_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

using namespace live_test;

namespace {

constexpr uint32_t kT0 = 50000;    // media time of the first picture
constexpr int32_t kOneFrame = 67;  // at 15 frames a second
constexpr uint32_t kAudioObjectMsec = 256;

uint32_t g_clock_start = 0;
uint32_t wrapping_clock() { return tarn_get_time_msec() - g_clock_start + 0xFFFFF800u; }

// The library holds most pictures until they are due within one frame of the audio clock (the first may
// be decided on the free-run clock just as the sound begins) and never hands one over before it is due,
// nor much after. The time its thread stood ready to run without a processor is the machine's share of
// the lateness and is taken off, so only a lateness of the library's own (a wait too long, slow work
// before the hand-over) that holds for most pictures fails the test. The live view benchmark measures
// the skew as delivered.
void expect_held_to_audio(const std::vector<delivered_frame>& frames)
{
    size_t synced = 0, within = 0;
    std::string off, early;
    std::vector<int32_t> lateness;
    for (const auto& f : frames) {
        if (f.late < 0)
            early += " " + std::to_string(f.time_stamp) + ":" + std::to_string(f.late);
        if (!f.synced)
            continue;
        ++synced;
        lateness.push_back(f.late - f.run_queued);
        if (std::abs(f.skew) <= kOneFrame)
            ++within;
        else
            off += " " + std::to_string(f.time_stamp) + ":" + std::to_string(f.skew);
    }
    EXPECT_GE(within * 10, synced * 9) << within << " of " << synced << " pictures due within one frame; off:" << off;
    EXPECT_EQ("", early) << "pictures handed over before they were due (stamp:ms)";
    ASSERT_FALSE(lateness.empty());
    std::nth_element(lateness.begin(), lateness.begin() + lateness.size() / 2, lateness.end());
    EXPECT_LE(lateness[lateness.size() / 2], kOneFrame)
        << "median lateness of the callback after the due time, less the time the thread waited for a processor";
}

uint32_t frame_stamp(size_t i) { return kT0 + uint32_t(i * 200 / 3); }

class AvOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_clock_start = tarn_get_time_msec();
        tarn_decoder_clock.set_for_test(wrapping_clock);
        clip = load_clip(176, 144);
        ulaw = read_media("tone.ulaw");
        rec.manage = env.manage;
        ASSERT_EQ(1, tarn_start_decode("cam0", 0, recorder::data, recorder::info, &rec, 0, 0, TARN_AUDIO_ULAW));
        start = std::chrono::steady_clock::now();
    }
    void TearDown() override { EXPECT_EQ(1, tarn_stop_decode("cam0", 0, 0)); }

    // Waits until media time t is due on the feeding side.
    void wait_media(uint32_t t) { std::this_thread::sleep_until(start + std::chrono::milliseconds(t - kT0)); }
    void push_frame(size_t i)
    {
        env.video.push(video_object(frame_stamp(i), {{frame_stamp(i), clip.units[i]}}));
        pushed_at.push_back(tarn_decoder_clock.now());
        ++pushed;
    }
    void push_audio(uint32_t t)
    {
        size_t at = (t - kT0) / kAudioObjectMsec * 2048 % (ulaw.size() - 2048 + 1);
        env.audio.push(fec_object(t, bytes(ulaw.begin() + at, ulaw.begin() + at + 2048), 128));
    }
    // Feeds frames [from, to) and the audio objects that fall due meanwhile (from audioFrom on).
    void feed(size_t from, size_t to, uint32_t audioFrom, bool audio = true)
    {
        for (size_t i = from; i < to; ++i) {
            wait_media(frame_stamp(i));
            while (audio && next_audio <= frame_stamp(i) + kAudioObjectMsec) {
                if (next_audio >= audioFrom)
                    push_audio(next_audio);
                next_audio += kAudioObjectMsec;
            }
            push_frame(i);
        }
    }
    // Lets the last frames play out: one more frame makes the demultiplexer give out the last one fed,
    // then every frame but the one it holds meets its end (shown or dropped late).
    void drain()
    {
        push_frame(0);
        const tarn_live_counts& counts = env.manage->counts;
        ASSERT_TRUE(suite::WaitFor([&] {
            return counts.pictures_taken == pushed && counts.pictures_ended() + 1 >= pushed;
        })) << describe(counts);
    }

    decoder_env env;
    recorder rec;
    h264_clip clip;
    bytes ulaw;
    std::chrono::steady_clock::time_point start;
    uint32_t next_audio = kT0;
    uint32_t pushed = 0;
    std::vector<uint32_t> pushed_at;  // on the decoder's clock, in the order of the pushes
};

}  // namespace

TEST_F(AvOutput, VideoIsHeldToTheAudioClockWithinOneFrame)
{
    feed(0, clip.units.size(), kT0);
    ASSERT_NO_FATAL_FAILURE(drain());
    std::lock_guard<std::mutex> lock(rec.mutex);
    // A busy machine may make a frame late, and a late frame is dropped and counted.
    EXPECT_EQ(rec.frames.size() + env.manage->counts.pictures_late, clip.units.size());
    ASSERT_FALSE(rec.frames.empty());
    uint32_t previous = 0;
    for (const delivered_frame& f : rec.frames) {
        size_t index = ((f.time_stamp - kT0) * 3 + 100) / 200;
        ASSERT_LT(index, clip.units.size());
        EXPECT_EQ(frame_stamp(index), f.time_stamp);
        EXPECT_EQ(clip.md5[index], f.md5) << "frame " << index;
        EXPECT_TRUE(f.synced);
        EXPECT_GT(f.time_stamp, previous);
        previous = f.time_stamp;
    }
    expect_held_to_audio(rec.frames);
    EXPECT_GT(rec.audio.size(), 2u * 8000);
}

TEST_F(AvOutput, AudioPlayingAtTheWrapOfTheClockCountsAsPlaying)
{
    // The clock stands where the first buffer's play time comes out as 0.
    tarn_decoder_clock.set_for_test([] { return 0u - TARN_AUDIO_PLAY_OFFSET; });
    push_audio(kT0);
    ASSERT_TRUE(suite::WaitFor([&] {
        std::lock_guard<std::mutex> lock(rec.mutex);
        return !rec.audio.empty();
    }));
    EXPECT_NE(env.manage->audio_clock.load() >> 32, 0u) << "audio played, but the clock says none did";
}

TEST_F(AvOutput, AVideoStallDropsTheFramesThatComeTooLate)
{
    feed(0, 15, kT0);
    // The video stalls for a second and a half while audio goes on; then everything held comes at once.
    for (uint32_t t = frame_stamp(15); t < frame_stamp(15) + 1500; t += kAudioObjectMsec) {
        wait_media(t);
        push_audio(next_audio);
        next_audio += kAudioObjectMsec;
    }
    feed(15, clip.units.size(), kT0);
    ASSERT_NO_FATAL_FAILURE(drain());
    std::lock_guard<std::mutex> lock(rec.mutex);
    std::set<uint32_t> shown;
    for (const auto& f : rec.frames)
        shown.insert(f.time_stamp);
    expect_held_to_audio(rec.frames);
    // A frame that came after its due time on the audio clock as it ran is dropped. The stall makes the
    // frames it held a second and more late, unless a loaded machine started the sound as late.
    const uint64_t clock = env.manage->audio_clock;
    const uint32_t playMinusPoint = uint32_t(clock >> 32) - uint32_t(clock);
    std::string lateShown;
    for (size_t i = 15; i < 30; ++i)
        if (int32_t(pushed_at[i] - (frame_stamp(i) + playMinusPoint)) > 0 && shown.count(frame_stamp(i)))
            lateShown += " " + std::to_string(frame_stamp(i));
    EXPECT_EQ("", lateShown) << "frames shown although they came after their due time";
    size_t after = 0;
    for (size_t i = 36; i < clip.units.size(); ++i)
        after += shown.count(frame_stamp(i));
    EXPECT_GE(after, 3u);
    // Every frame not shown was counted as dropped late.
    EXPECT_EQ(rec.frames.size() + env.manage->counts.pictures_late, clip.units.size());
}

TEST_F(AvOutput, WithoutAudioVideoWaitsThenRunsFreeThenFollowsTheAudioOnceItPlays)
{
    tarn_decoder_settings_for_test().audio_wait_steps = 30;  // 300 ms in place of 3 s
    feed(0, 21, kT0, false);
    next_audio = frame_stamp(21);
    feed(21, clip.units.size(), frame_stamp(21));
    ASSERT_NO_FATAL_FAILURE(drain());
    std::lock_guard<std::mutex> lock(rec.mutex);
    size_t freeRun = 0, synced = 0;
    uint32_t lastFree = 0, firstSynced = 0;
    for (const auto& f : rec.frames) {
        if (!f.synced) {
            ++freeRun;
            lastFree = f.clock;
            continue;
        }
        if (synced++ == 0)
            firstSynced = f.clock;
    }
    expect_held_to_audio(rec.frames);
    EXPECT_GE(freeRun, 3u);
    EXPECT_GE(synced, 5u);
    EXPECT_LT(int32_t(lastFree - firstSynced), 0);  // free run ends once audio plays
    // The first picture waited for audio about 300 ms after decoding.
    EXPECT_GE(int32_t(rec.frames.front().clock - (0xFFFFF800u)), 300);
}
