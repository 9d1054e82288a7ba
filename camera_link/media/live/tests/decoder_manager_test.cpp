// Start, stop and restart of a camera's decoder, its events and its settings.
#include "child_process.h"
#include "live_media.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace live_test;

namespace {

int32_t status_item(const char*, int32_t item) { return item == 18 ? 2 : 255; }

constexpr uint32_t kFpsSecondMsec = 20;
std::atomic<uint32_t> g_clock_reads{0};
// Each reading is one frame counter's second after the one before, so every look of the counter at the
// clock closes one of its seconds: it counts from reading to reading without waiting for the time.
uint32_t second_per_reading_clock() { return ++g_clock_reads * kFpsSecondMsec; }

class DecoderManager : public ::testing::Test {
protected:
    int32_t start(uint8_t codec = TARN_AUDIO_ULAW)
    {
        return tarn_start_decode("cam0", 1, recorder::data, recorder::info, &rec, 0, 0, codec);
    }
    decoder_env env;
    recorder rec;
};

}  // namespace

TEST_F(DecoderManager, RefusesUnknownCamerasAndMissingCallbacks)
{
    EXPECT_EQ(8, tarn_start_decode("cam999", 0, recorder::data, nullptr, nullptr, 0, 0, 1));
    EXPECT_EQ(8, tarn_start_decode("other", 0, recorder::data, nullptr, nullptr, 0, 0, 1));
    EXPECT_EQ(2, tarn_start_decode("cam0", 0, nullptr, nullptr, nullptr, 0, 0, 1));
    EXPECT_EQ(8, tarn_stop_decode("cam999", 0, 0));
    EXPECT_EQ(1, tarn_stop_decode("cam0", 0, 0));  // never started: nothing to join
    int32_t resolution = 0;
    EXPECT_EQ(3, tarn_get_live_resolution_in_live("cam0", &resolution));
    EXPECT_EQ(2, tarn_get_live_resolution_in_live("cam0", nullptr));
    EXPECT_EQ(8, tarn_set_limit_resolution("cam999", 1));
}

TEST_F(DecoderManager, BufferingTimesDefaultTo1200AndZeroKeepsTheLastValue)
{
    ASSERT_EQ(1, start());
    EXPECT_EQ(1200u, env.video.last_buffering);
    EXPECT_EQ(100u, env.video.last_before_allow);
    EXPECT_EQ(1200u, env.audio.last_buffering);
    EXPECT_EQ(0u, env.audio.last_before_allow);
    ASSERT_EQ(1, tarn_stop_decode("cam0", 0, 0));
    tarn_set_live_buffering_time(500, 0);
    tarn_set_live_buffering_time(0, 700);
    ASSERT_EQ(1, start());
    EXPECT_EQ(500u, env.video.last_buffering);
    EXPECT_EQ(700u, env.audio.last_buffering);
    ASSERT_EQ(1, tarn_stop_decode("cam0", 0, 0));
    EXPECT_EQ(2, env.video.closes);
    EXPECT_EQ(2, env.audio.closes);
    tarn_set_live_buffering_time(1200, 1200);
}

TEST_F(DecoderManager, HundredStartsAndStopsLeaveNoThreadBehind)
{
    int before = thread_count();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(1, start(i % 2 ? TARN_AUDIO_AMR : TARN_AUDIO_ULAW));
        EXPECT_EQ(before + 6, thread_count());
        ASSERT_EQ(1, tarn_stop_decode("cam0", 0, 0));
        EXPECT_EQ(before, thread_count());
    }
    // Each stop ends the video decode thread with event 1.
    EXPECT_EQ(100u, rec.event_count(TARN_LIVE_EVENT_STOPED));
}

TEST_F(DecoderManager, ARestartWithANewResolutionSendsEvent5AndKeepsTheAudioSide)
{
    ASSERT_EQ(1, start());
    pthread_t audioThread = env.manage->audio_thread.id;
    // The stream's time base, as the first due objects and the audio list set it.
    env.manage->timebase_aligned = 1;
    env.manage->base_time_stamp = 4000;
    env.manage->base_sys_time_stamp = 777;
    ASSERT_EQ(1, tarn_reset_decode("cam0", 2));
    EXPECT_EQ(1, env.manage->timebase_aligned);
    EXPECT_EQ(4000u, env.manage->base_time_stamp);
    EXPECT_EQ(777u, env.manage->base_sys_time_stamp);
    int32_t resolution = -1;
    EXPECT_EQ(1, tarn_get_live_resolution_in_live("cam0", &resolution));
    EXPECT_EQ(2, resolution);
    EXPECT_TRUE(pthread_equal(audioThread, env.manage->audio_thread.id));
    EXPECT_EQ(1, env.audio.opens);
    EXPECT_EQ(2, env.video.opens);
    EXPECT_EQ(1, env.video.last_keep_time_base);
    ASSERT_EQ(1, tarn_reset_decode_with_audio("cam0", 2, TARN_AUDIO_AMR));
    EXPECT_EQ(2, env.audio.opens);
    EXPECT_EQ(1, env.audio.last_keep_time_base);
    EXPECT_EQ(1, env.manage->timebase_aligned);
    EXPECT_EQ(TARN_AUDIO_AMR, env.manage->audio_codec);
    ASSERT_EQ(1, tarn_stop_decode("cam0", 0, 0));
    std::lock_guard<std::mutex> lock(rec.mutex);
    // Event 5 once with the new resolution; the restarts send no event 1, the final stop does.
    std::vector<std::pair<int32_t, int32_t>> expected = {{TARN_LIVE_EVENT_RESOLUTION_CHANGED, 2},
                                                         {TARN_LIVE_EVENT_STOPED, -1}};
    EXPECT_EQ(expected, rec.events);
}

TEST_F(DecoderManager, AStopDuringARestartWaitsForItThenStopsTheNewDecoder)
{
    int before = thread_count();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(1, start());
        std::thread restarter([] { tarn_reset_decode("cam0", 2); });
        EXPECT_EQ(1, tarn_stop_decode("cam0", 0, 0));
        restarter.join();
        // A stop that came before the restart leaves it nothing to restart.
        tarn_stop_decode("cam0", 0, 0);
        EXPECT_EQ(0, env.manage->decoder_active);
        EXPECT_EQ(before, thread_count());
    }
}

TEST_F(DecoderManager, TheAudioPlayTimeLeadsByDeviceType)
{
    tarn_decoder_hooks hooks = tarn_decoder_get_hooks();
    hooks.status_item = status_item;
    tarn_decoder_set_hooks(hooks);
    ASSERT_EQ(1, start());
    EXPECT_EQ(uint32_t(0) - 64, tarn_get_current_audio_play_time("cam0"));
    ASSERT_EQ(1, tarn_stop_decode("cam0", 0, 0));
    env.manage->device_type = 1;
    EXPECT_EQ(uint32_t(0) - 128, tarn_get_current_audio_play_time("cam0"));
    EXPECT_EQ(0u, tarn_get_current_audio_play_time("cam999"));
}

TEST_F(DecoderManager, NoFpsEventComesBeforeTheFirstPicture)
{
    tarn_decoder_settings_for_test().fps_second_msec = kFpsSecondMsec;
    g_clock_reads = 0;
    tarn_decoder_clock.set_for_test(second_per_reading_clock);
    ASSERT_EQ(1, start());
    // Until a picture comes only the frame counter reads the clock: twice for each second it closes
    // (its check and its new start), and it would send the event between the two readings.
    ASSERT_TRUE(suite::WaitFor([] { return g_clock_reads >= 12; }));  // five seconds closed
    tarn_decoder_clock.set_for_test(nullptr);
    EXPECT_EQ(0u, rec.event_count(TARN_LIVE_EVENT_FPS));
    h264_clip clip = load_clip(176, 144);
    for (size_t i = 0; i < 3; ++i)
        env.video.push(video_object(1000 + uint32_t(i) * 66, {{1000 + uint32_t(i) * 66, clip.units[i]}}));
    EXPECT_TRUE(suite::WaitFor([&] { return rec.event_count(TARN_LIVE_EVENT_FPS) > 0; }));
    ASSERT_EQ(1, tarn_stop_decode("cam0", 0, 0));
    std::lock_guard<std::mutex> lock(rec.mutex);
    EXPECT_EQ(TARN_LIVE_EVENT_STARTED, rec.events.front().first);
}
