#include "tarn_decoder.h"

#include "live_log.h"
#include "tarn_picture_pool.h"
#include "tarn_thread.h"
#include "tarn_time.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

tarn_decoder_manage g_decoders[TARN_DECODER_MAX];
std::atomic<uint8_t> g_initialized{0};
std::atomic<uint32_t> g_video_buffering_msec{0};
std::atomic<uint32_t> g_audio_buffering_msec{0};
tarn_decoder_hooks g_hooks{};
tarn_decoder_settings g_settings;

constexpr uint32_t kVideoBeforeAllowMsec = 100;
constexpr int kResetWaitTries = 30;
constexpr uint32_t kResetPollMsec = 100;

int32_t find_index(const char* cameraId)
{
    if (cameraId == nullptr || g_hooks.find_camera_index == nullptr)
        return -1;
    int32_t index = g_hooks.find_camera_index(cameraId);
    return index >= 0 && index < TARN_DECODER_MAX ? index : -1;
}

tarn_decoder_manage* find_logged(const char* cameraId)
{
    tarn_decoder_manage* manage = tarn_decoder_find(cameraId);
    if (manage == nullptr)
        LIVE_LOG(3, "%s could not find camera_index.");
    return manage;
}

int32_t status_item(const char* cameraId, int32_t item)
{
    return g_hooks.status_item ? g_hooks.status_item(cameraId, item) : 255;
}

// Start, stop and restart of a record run one at a time: a restart holds the record's control lock from
// its stop to the end of its start, so a stop or start that comes meanwhile waits for it, for three
// seconds at most. False after that time.
bool lock_control(tarn_decoder_manage* manage)
{
    for (int i = 0; i < kResetWaitTries; ++i) {
        if (manage->control.try_lock_for(std::chrono::milliseconds(kResetPollMsec)))
            return true;
        LIVE_LOG(2, "%s Waiting [%d]", i);
    }
    LIVE_LOG(3, "%s TIMEOUT ( wait decoder reset )");
    return false;
}

}  // namespace

namespace {

// Creates a thread whose running flag is set before it exists, so a stop that comes at once is never
// missed. A thread that cannot be created is logged and left out of the stop's joins.
void create_thread(tarn_thread& thread, void* (*fn)(void*), tarn_decoder_manage* manage, size_t stackSize,
                   std::atomic<uint8_t>& running, const char* name)
{
    running = 1;
    int rc = tarn_thread_start(thread, fn, manage, name, stackSize);
    if (rc != 0) {
        running = 0;
        LIVE_LOG(4, "%s can not create %s thread. errno[%d]", name, rc);
    }
}

int32_t open_source(live_stream_source& source, uint32_t buffering, uint32_t beforeAllow, uint8_t keepTimeBase,
                    live_stream_losses& losses)
{
    return source.open ? source.open(source.ctx, buffering, beforeAllow, keepTimeBase, &losses) : 0;
}

void close_source(live_stream_source& source)
{
    if (source.close)
        source.close(source.ctx);
}

// Clears the video side; a restart keeps the time base of both streams and the video's free-run base,
// so that the stream goes on where it was (before the new threads run, not after).
void clear_video_state(tarn_decoder_manage* m, bool keepTimeBase = false)
{
    live_object_free(&m->v_object);
    tarn_picture_pool_close(m->pictures);
    m->pictures = nullptr;
    m->v_pos = 0;
    m->v_data_num = 0;
    m->v_frame_size = 0;
    m->v_frame_left = 0;
    m->v_map.clear();
    m->v_marks = 0;
    m->v_losses_seen = m->counts.video_losses.total();
    m->fps = 0;
    m->frame_count = 0;
    m->low_fps_count = m->high_fps_count = 0;
    m->down_refused = m->up_refused = 0;
    m->frame_time_stamp = 0;
    if (keepTimeBase)
        return;
    m->video_base_time_stamp = 0;
    m->base_disp_time = 0;
    m->timebase_aligned = 0;
}

void clear_audio_state(tarn_decoder_manage* m)
{
    free(m->a_chunk);
    m->a_chunk = nullptr;
    m->a_chunk_size = m->a_chunk_pos = 0;
    m->a_magic_sent = 0;
    m->a_map.clear();
}

}  // namespace

void tarn_live_counts::reset()
{
    video_losses.reset();
    audio_losses.reset();
    for (auto* count : {&pictures_taken, &last_taken_stamp, &pictures_unrepaired, &pictures_damaged, &pictures_skipped,
                        &pictures_undecoded, &pictures_list_full, &pictures_late, &pictures_shown, &sound_concealed})
        *count = 0;
}

tarn_decoder_manage* tarn_decoder_find(const char* cameraId)
{
    int32_t index = find_index(cameraId);
    return index < 0 ? nullptr : &g_decoders[index];
}

void tarn_decoder_set_hooks(const tarn_decoder_hooks& hooks) { g_hooks = hooks; }

const tarn_decoder_hooks& tarn_decoder_get_hooks() { return g_hooks; }

tarn_decoder_settings& tarn_decoder_settings_for_test() { return g_settings; }

tarn_clock tarn_decoder_clock{tarn_get_time_msec};

int32_t tarn_initialize_decoder()
{
    if (g_initialized) {
        LIVE_LOG(2, "%s already initialized");
        return 1;
    }
    av_log_set_level(AV_LOG_QUIET);
    for (auto& m : g_decoders) {
        clear_video_state(&m);
        clear_audio_state(&m);
        m.limit_resolution = TARN_NO_LIMIT_RESOLUTION;
    }
    g_initialized = 1;
    return 1;
}

int32_t tarn_decoder_set_sources(const char* cameraId, const live_stream_source* video, const live_stream_source* audio)
{
    tarn_decoder_manage* m = find_logged(cameraId);
    if (m == nullptr)
        return 8;
    m->video_source = video ? *video : live_stream_source{};
    m->audio_source = audio ? *audio : live_stream_source{};
    return 1;
}

void tarn_set_live_buffering_time(uint32_t videoMsec, uint32_t audioMsec)
{
    if (videoMsec != 0)
        g_video_buffering_msec = videoMsec;
    if (audioMsec != 0)
        g_audio_buffering_msec = audioMsec;
}

namespace {

int32_t start_locked(tarn_decoder_manage* m, const char* cameraId, int32_t resolution, tarn_decoder_data_cb dataCb,
                     tarn_decoder_info_cb infoCb, void* userData, uint8_t videoOnly, uint8_t audioCodec)
{
    if (dataCb == nullptr) {
        LIVE_LOG(3, "%s callback_p is NULL");
        return 2;
    }
    if (m->decoder_active && !m->reset_pending) {
        LIVE_LOG(3, "%s already decoding.");
        return 3;
    }
    m->data_cb = dataCb;
    m->info_cb = infoCb;
    m->user_data = userData;
    m->audio_codec = audioCodec;
    if (!m->reset_pending) {
        m->first_frame_notified = 0;
        // The stop of the previous live view silenced the output; this one is heard again.
        m->stop_output = 0;
        m->counts.reset();
    }
    if (!videoOnly) {
        memset(m->camera_id, 0, sizeof m->camera_id);
        strncpy(m->camera_id, cameraId, sizeof m->camera_id - 1);
    }

    int32_t deviceType = status_item(cameraId, 18);
    m->device_type = static_cast<uint8_t>(deviceType);
    m->long_exposure = 0;
    double exposure = 0;
    if (status_item(cameraId, 40) == 1 && g_hooks.exposure_time && g_hooks.exposure_time(cameraId, &exposure) == 1 &&
        exposure > 33.0) {
        m->long_exposure = 1;
        LIVE_LOG(2, "%s change fps threshold by exposure time.");
    }

    uint32_t videoBuffering =
        g_video_buffering_msec ? g_video_buffering_msec.load() : uint32_t{TARN_DEFAULT_BUFFERING_MSEC};
    uint32_t audioBuffering =
        g_audio_buffering_msec ? g_audio_buffering_msec.load() : uint32_t{TARN_DEFAULT_BUFFERING_MSEC};
    const bool restarting = m->reset_pending;
    clear_video_state(m, restarting);
    if (open_source(m->video_source, videoBuffering, kVideoBeforeAllowMsec, m->reset_pending, m->counts.video_losses) !=
        0)
        LIVE_LOG(4, "%s video packet manager refused buffering[%u]", videoBuffering);

    tarn_output_list_init(&m->video_list);
    create_thread(m->video_thread, thread_dec_video_openh264, m, TARN_DECODE_THREAD_STACK, m->g_videodec_thread_running,
                  "video dec");
    create_thread(m->check_thread, thread_check_video_fps, m, 0, m->videocheck_thread_running, "fps check");
    create_thread(m->calc_thread, thread_calc_video_fps, m, 0, m->videocalc_thread_running, "fps count");
    create_thread(m->vlist_thread, thread_video_list, m, 0, m->vlist_thread_running, "video list");
    m->video_started = 1;
    m->first_video_packet = 1;

    if (!videoOnly) {
        clear_audio_state(m);
        if (open_source(m->audio_source, audioBuffering, 0, restarting, m->counts.audio_losses) != 0)
            LIVE_LOG(4, "%s audio packet manager refused buffering[%u]", audioBuffering);
        tarn_output_list_init(&m->audio_list);
        m->first_audio_packet = 1;
        if (!restarting) {
            m->audio_play_point = 0;
            m->base_time_stamp = 0;
            m->base_sys_time_stamp = 0;
            m->play_sys_time_stamp = 0;
            m->audio_clock = 0;
        }
        create_thread(m->audio_thread, thread_dec_audio, m, TARN_DECODE_THREAD_STACK, m->audiodec_thread_running,
                      "audio dec");
        create_thread(m->alist_thread, thread_audio_list, m, 0, m->alist_thread_running, "audio list");
        m->audio_started = 1;
    }
    m->decoder_active = 1;
    m->current_resolution = resolution;
    return 1;
}

int32_t stop_locked(tarn_decoder_manage* m, uint8_t keepAudio)
{
    if (!m->video_started && !m->audio_started && !m->decoder_active)
        return 1;

    // A stop outside a restart always ends with event 1, even when the restart before it never decoded.
    if (!m->reset_pending)
        m->reset_decoder_flag = 0;
    if (m->video_started) {
        m->videocheck_thread_running = 0;
        m->videocalc_thread_running = 0;
        m->g_videodec_thread_running = 0;
        tarn_output_list_stop(&m->video_list, m->vlist_thread_running);
        tarn_thread_join(m->check_thread);
        tarn_thread_join(m->calc_thread);
        tarn_thread_join(m->video_thread);
        tarn_thread_join(m->vlist_thread);
        m->video_started = 0;
        live_object_free(&m->v_object);
        close_source(m->video_source);
        tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
    }

    if (!keepAudio) {
        if (m->audio_started) {
            m->audiodec_thread_running = 0;
            tarn_thread_join(m->audio_thread);
            tarn_output_list_stop(&m->audio_list, m->alist_thread_running);
            tarn_thread_join(m->alist_thread);
            close_source(m->audio_source);
            clear_audio_state(m);
            tarn_output_list_destroy(&m->audio_list, tarn_free_audio_item);
            m->audio_started = 0;
        }
        // The caller may free what its callbacks use as soon as the stop returns: nothing calls them after.
        m->data_cb = nullptr;
        m->info_cb = nullptr;
        m->user_data = nullptr;
        memset(m->camera_id, 0, sizeof m->camera_id);
        m->decoder_active = 0;
    }
    return 1;
}

}  // namespace

namespace {

// The record of a camera with its control lock taken; NULL when the camera is unknown or a restart did
// not end in time. noWait: wait for the lock as long as it takes.
tarn_decoder_manage* lock_record(const char* cameraId, uint8_t noWait)
{
    tarn_decoder_manage* m = find_logged(cameraId);
    if (m == nullptr)
        return nullptr;
    if (noWait)
        m->control.lock();
    else if (!lock_control(m))
        return nullptr;
    return m;
}

}  // namespace

int32_t tarn_finalize_decoder()
{
    if (!g_initialized) {
        LIVE_LOG(2, "%s not initialize yet.");
        return 1;
    }
    for (auto& m : g_decoders) {
        // Under the control lock: a restart running on its own thread ends first, and no decode thread
        // runs over the state while it is cleared.
        std::lock_guard<std::timed_mutex> lock(m.control);
        if (m.decoder_active)
            stop_locked(&m, 0);
        clear_video_state(&m);
        clear_audio_state(&m);
        m.limit_resolution = TARN_NO_LIMIT_RESOLUTION;
    }
    g_initialized = 0;
    return 1;
}

int32_t tarn_start_decode(const char* cameraId, int32_t resolution, tarn_decoder_data_cb dataCb,
                          tarn_decoder_info_cb infoCb, void* userData, uint8_t noResetWait, uint8_t videoOnly,
                          uint8_t audioCodec)
{
    tarn_decoder_manage* m = lock_record(cameraId, noResetWait);
    if (m == nullptr)
        return 8;
    int32_t rc = start_locked(m, cameraId, resolution, dataCb, infoCb, userData, videoOnly, audioCodec);
    m->control.unlock();
    return rc;
}

int32_t tarn_stop_decode(const char* cameraId, uint8_t skipResetWait, uint8_t keepAudio)
{
    tarn_decoder_manage* m = lock_record(cameraId, skipResetWait);
    if (m == nullptr)
        return 8;
    int32_t rc = stop_locked(m, keepAudio);
    m->control.unlock();
    return rc;
}

namespace {

// Restart of the video side (keepAudio) or of both sides with a new audio codec.
int32_t restart(const char* cameraId, int32_t resolution, bool keepAudio, uint8_t audioCodec)
{
    tarn_decoder_manage* m = lock_record(cameraId, 0);
    if (m == nullptr)
        return 8;
    char id[sizeof m->camera_id];
    memcpy(id, m->camera_id, sizeof id);
    if (id[0] == '\0')
        strncpy(id, cameraId, sizeof id - 1);
    // The callbacks of the running live session; stop clears them.
    tarn_decoder_data_cb dataCb = m->data_cb;
    tarn_decoder_info_cb infoCb = m->info_cb;
    void* userData = m->user_data;
    uint8_t codec = keepAudio ? m->audio_codec : audioCodec;
    m->reset_decoder_flag = 1;
    m->reset_pending = 1;

    int32_t rc = stop_locked(m, keepAudio);
    if (rc != 1)
        LIVE_LOG(3, "%s tarn_stop_decode failed [%d]", rc);
    rc = start_locked(m, id, resolution, dataCb, infoCb, userData, keepAudio, codec);
    m->reset_pending = 0;
    m->control.unlock();
    if (rc != 1) {
        LIVE_LOG(3, "%s tarn_start_decode failed [%d]", rc);
        return rc;
    }
    if (keepAudio) {
        int32_t reported = resolution;
        tarn_decoder_notify(m, TARN_LIVE_EVENT_RESOLUTION_CHANGED, &reported);
    }
    return rc;
}

}  // namespace

int32_t tarn_reset_decode(const char* cameraId, int32_t resolution) { return restart(cameraId, resolution, true, 0); }

int32_t tarn_reset_decode_with_audio(const char* cameraId, int32_t resolution, uint8_t audioCodec)
{
    return restart(cameraId, resolution, false, audioCodec);
}

void tarn_stop_output(const char* cameraId)
{
    tarn_decoder_manage* m = find_logged(cameraId);
    if (m != nullptr)
        m->stop_output = 1;
}

int32_t tarn_get_live_resolution_in_live(const char* cameraId, int32_t* out)
{
    tarn_decoder_manage* m = find_logged(cameraId);
    if (m == nullptr)
        return 8;
    if (out == nullptr)
        return 2;
    if (!m->video_started)
        return 3;
    *out = m->current_resolution;
    return 1;
}

int32_t tarn_set_limit_resolution(const char* cameraId, int32_t limit)
{
    tarn_decoder_manage* m = find_logged(cameraId);
    if (m == nullptr)
        return 8;
    m->limit_resolution = limit;
    return 1;
}

void tarn_set_exposure_time_for_decode(const char* cameraId, double exposure)
{
    tarn_decoder_manage* m = find_logged(cameraId);
    if (m == nullptr)
        return;
    m->long_exposure = exposure > 33.0;
    LIVE_LOG(2, "%s exposure time [%f]", exposure);
}

uint32_t tarn_get_current_audio_play_time(const char* cameraId)
{
    tarn_decoder_manage* m = tarn_decoder_find(cameraId);
    if (m == nullptr)
        return 0;
    uint32_t lead = m->device_type == 2 || m->device_type == 3 || m->device_type == 4 ? 64 : 128;
    return m->audio_play_point - lead;
}

void tarn_decoder_notify(tarn_decoder_manage* manage, int32_t event, int32_t* info)
{
    if (manage->info_cb)
        manage->info_cb(event, manage->user_data, info);
}

void tarn_decoder_notify_started(tarn_decoder_manage* manage)
{
    if (manage->info_cb && manage->first_frame_notified.exchange(1) == 0)
        manage->info_cb(TARN_LIVE_EVENT_STARTED, manage->user_data, nullptr);
}

bool tarn_sleep_while(const std::atomic<uint8_t>& running, uint32_t ms)
{
    while (running && ms > 0) {
        uint32_t step = ms < 10 ? ms : 10;
        timespec ts{0, static_cast<long>(step) * 1000000L};
        nanosleep(&ts, nullptr);
        ms -= step;
    }
    return running != 0;
}
