// The frame counter turns the video list thread's deliveries into frames per second (event 4); the
// frame-rate monitor asks the camera for a lower resolution when the rate stays low and for a higher one,
// up to the resolution the live view started with, when it stays high.
#include "live_log.h"
#include "tarn_decoder.h"
#include "tarn_fps_monitor.h"

namespace {

constexpr uint32_t kHighFps = 12;
constexpr int32_t kHighCountLimit = 60;

bool connected(const tarn_decoder_manage* m)
{
    const tarn_decoder_hooks& hooks = tarn_decoder_get_hooks();
    return hooks.is_connected && hooks.is_connected(m->camera_id);
}

// Asks for the next lower (down 1) or higher resolution unless that direction was refused. The camera's
// 5 refuses the direction; its 1 opens the other direction again.
void request_change(tarn_decoder_manage* m, uint8_t down)
{
    uint8_t& refused = down ? m->down_refused : m->up_refused;
    uint8_t& other = down ? m->up_refused : m->down_refused;
    if (refused || !connected(m))
        return;
    const tarn_decoder_hooks& hooks = tarn_decoder_get_hooks();
    int32_t answer = hooks.change_resolution ? hooks.change_resolution(m->camera_id, down) : 8;
    if (answer == 5)
        refused = 1;
    else if (answer == 1)
        other = 0;
}

}  // namespace

tarn_fps_threshold tarn_fps_low_threshold(int32_t resolution, uint8_t deviceType, bool longExposure)
{
    uint32_t fps = deviceType == 2 ? 3 : deviceType == 4 && longExposure ? 5 : 10;
    return {fps, resolution == 1 ? 30 : 15};
}

void tarn_fps_check(tarn_decoder_manage* m)
{
    const uint32_t fps = m->fps;
    const tarn_fps_threshold low = tarn_fps_low_threshold(m->current_resolution, m->device_type, m->long_exposure);
    if (fps < low.fps) {
        if (++m->low_fps_count > low.count) {
            tarn_log_print(3, "libtarn", "DETECTED LOW FPS latest_fps[%d] down_reso_thresh[%d] down_reso_count[%d]\n",
                           int(fps), int(low.fps), int(low.count));
            request_change(m, 1);
            m->low_fps_count = 0;
        }
    } else {
        m->low_fps_count = 0;
    }
    if (fps <= kHighFps) {
        m->high_fps_count = 0;
        return;
    }
    if (m->limit_resolution != TARN_NO_LIMIT_RESOLUTION && !m->up_refused &&
        m->current_resolution <= m->limit_resolution) {
        LIVE_LOG(2, "%s already reached limit resolution. current[%d] limit[%d]", m->current_resolution.load(),
                 m->limit_resolution.load());
        m->up_refused = 1;
    }
    if (++m->high_fps_count > kHighCountLimit) {
        tarn_log_print(3, "libtarn", "DETECTED HIGH FPS latest_fps[%d]\n", int(fps));
        request_change(m, 0);
        m->high_fps_count = 0;
    }
}

void* thread_calc_video_fps(void* manage_p)
{
    auto* m = static_cast<tarn_decoder_manage*>(manage_p);
    uint32_t start = tarn_decoder_clock.now();
    while (m->videocalc_thread_running) {
        if (tarn_decoder_clock.now() - start < tarn_decoder_settings_for_test().fps_second_msec) {
            tarn_sleep_while(m->videocalc_thread_running, 10);
            continue;
        }
        m->fps = m->frame_count.exchange(0);
        start = tarn_decoder_clock.now();
        if (m->first_frame_notified) {
            int32_t fps = static_cast<int32_t>(m->fps.load());
            tarn_decoder_notify(m, TARN_LIVE_EVENT_FPS, &fps);
        }
    }
    return nullptr;
}

void* thread_check_video_fps(void* manage_p)
{
    auto* m = static_cast<tarn_decoder_manage*>(manage_p);
    while (tarn_sleep_while(m->videocheck_thread_running, tarn_decoder_settings_for_test().fps_check_msec))
        tarn_fps_check(m);
    return nullptr;
}
