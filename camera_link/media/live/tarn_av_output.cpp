// The two list threads: audio plays out at its due time and so defines the stream clock; video is held
// to that clock, dropped when late, and runs on its own clock while no audio plays.
#include "live_log.h"
#include "tarn_decoder.h"

#include <cstdlib>

namespace {

// No list thread waits longer than this for an item's due time; an item due later than that means the
// stream jumped, and the clock takes a new base from it.
constexpr int32_t kMaxDueWaitMsec = 3000;
constexpr uint32_t kAudioWaitStepMsec = 10;
// In free run the clock starts at a picture that is already in hand, so every later picture arrives just
// about on time; one that is late by less than this is shown at once instead of dropped.
constexpr int32_t kFreeRunLateMsec = 200;

// The stream clock: the local clock moved by the packet managers' mean clock-difference estimate.
uint32_t stream_now(const tarn_decoder_manage* m)
{
    int64_t diff = 0;
    if (m->video_source.clock_diff)
        diff += m->video_source.clock_diff(m->video_source.ctx);
    if (m->audio_source.clock_diff)
        diff += m->audio_source.clock_diff(m->audio_source.ctx);
    return tarn_decoder_clock.now() + static_cast<uint32_t>(static_cast<int32_t>(diff / 2));
}

// The head item of a list, waiting while it is empty; NULL when the thread is told to end.
void* take_item(tarn_output_list* l, const std::atomic<uint8_t>& running, bool wait)
{
    pthread_mutex_lock(&l->mutex);
    while (wait && running && tarn_list_get_count(&l->list) == 0)
        pthread_cond_wait(&l->cond, &l->mutex);
    void* data = nullptr;
    if (running) {
        if (tarn_list_node* node = tarn_list_remove_head(&l->list)) {
            data = node->data;
            delete node;
        }
    }
    pthread_mutex_unlock(&l->mutex);
    return data;
}

int32_t list_count(tarn_output_list* l)
{
    pthread_mutex_lock(&l->mutex);
    int32_t n = tarn_list_get_count(&l->list);
    pthread_mutex_unlock(&l->mutex);
    return n;
}

void deliver_audio(tarn_decoder_manage* m, tarn_audio_list_item* item)
{
    if (m->data_cb) {
        m->data_cb(TARN_DATA_AUDIO, m->user_data, item->data, static_cast<int32_t>(item->size), item->time_stamp);
        item->data = nullptr;
    }
    tarn_free_audio_item(item);
}

// A picture that came too late to be shown in step with the sound.
void drop_late(tarn_decoder_manage* m, tarn_video_list_item* item)
{
    ++m->counts.pictures_late;
    tarn_free_video_item(item);
}

void deliver_video(tarn_decoder_manage* m, tarn_video_list_item* item, uint32_t due)
{
    if (m->data_cb) {
        ++m->frame_count;
        m->picture_due = due;
        m->data_cb(TARN_DATA_VIDEO, m->user_data, item->frame, static_cast<int32_t>(item->size), item->time_stamp);
        item->frame = nullptr;
        // Counted once the caller has it: whoever waits for the count finds the picture delivered.
        ++m->counts.pictures_shown;
    }
    tarn_free_video_item(item);
}

// State of one life of the video list thread.
struct video_sync {
    tarn_decoder_manage* m;
    uint32_t audio_waits = 0;
    bool audio_wait_over = false;
    bool free_run = false;
    bool first_sync = true;

    bool running() const { return m->vlist_thread_running != 0; }
    bool audio_played() const { return m->play_sys_time_stamp != 0; }

    // Where the audio plays now on the stream's time line.
    uint32_t audio_position(uint32_t current) const
    {
        uint64_t clock = m->audio_clock;
        auto playSys = static_cast<uint32_t>(clock >> 32), playPoint = static_cast<uint32_t>(clock);
        return playSys == 0 ? playPoint : playPoint + (current - playSys);
    }

    // Holds the first pictures until audio plays, for a bounded time; then cuts the queue to its newest
    // picture and runs free. Returns the picture to go on with.
    tarn_video_list_item* wait_for_audio(tarn_video_list_item* item)
    {
        if (audio_wait_over || audio_played())
            return item;
        LIVE_LOG(2, "%s audio not started yet.");
        uint32_t steps = tarn_decoder_settings_for_test().audio_wait_steps;
        while (!audio_played() && running() && audio_waits <= steps) {
            tarn_sleep_while(m->vlist_thread_running, kAudioWaitStepMsec);
            ++audio_waits;
        }
        if (audio_played() || !running()) {
            LIVE_LOG(2, "%s break audio play wait.");
            return item;
        }
        LIVE_LOG(3, "%s timeout wait play audio.");
        audio_wait_over = free_run = true;
        LIVE_LOG(2, "%s-%d list_count[%d]", __LINE__, list_count(&m->video_list));
        while (list_count(&m->video_list) > 0) {
            drop_late(m, item);
            item = static_cast<tarn_video_list_item*>(take_item(&m->video_list, m->vlist_thread_running, false));
            if (item == nullptr)
                return nullptr;
        }
        LIVE_LOG(2, "%s-%d get last video success.", __LINE__);
        return item;
    }

    // Plays a picture on the video's own clock. Returns it instead when audio began to play while it
    // waited: from then on it follows the audio.
    tarn_video_list_item* play_free(tarn_video_list_item* item)
    {
        uint32_t current = stream_now(m);
        if (m->video_base_time_stamp == 0) {
            m->video_base_time_stamp = item->time_stamp;
            m->base_disp_time = current;
        }
        int32_t diff = static_cast<int32_t>(m->base_disp_time - m->video_base_time_stamp + item->time_stamp - current);
        if (diff > kMaxDueWaitMsec) {
            m->video_base_time_stamp = item->time_stamp;
            m->base_disp_time = current;
            diff = 0;
        }
        if (diff < -kFreeRunLateMsec) {
            LIVE_LOG(3,
                     "%s DROP VIDEO_2 time_stamp[%u] base_time_stamp[%u] base_disp_time[%u] current[%u] "
                     "disp_diff[%d]",
                     item->time_stamp, m->video_base_time_stamp.load(), m->base_disp_time, current, diff);
            drop_late(m, item);
            return nullptr;
        }
        if (diff > 0 && !tarn_output_list_wait(&m->video_list, m->vlist_thread_running, uint32_t(diff))) {
            tarn_free_video_item(item);
            return nullptr;
        }
        if (audio_played())
            return item;
        deliver_video(m, item, current + static_cast<uint32_t>(diff));
        return nullptr;
    }

    int32_t audio_diff(const tarn_video_list_item* item, uint32_t current) const
    {
        return static_cast<int32_t>(item->time_stamp - audio_position(current));
    }

    // The first time audio plays: drops the pictures that are already late. NULL when none is left.
    tarn_video_list_item* first_audio_sync(tarn_video_list_item* item)
    {
        first_sync = false;
        LIVE_LOG(2, "%s first video sync process....");
        uint32_t current = stream_now(m);
        LIVE_LOG(2, "%s audio play point [%u]", audio_position(current));
        while (audio_diff(item, current) < 0) {
            LIVE_LOG(2, "%s drop... timestamp[%u] disp_diff[%d]", item->time_stamp, audio_diff(item, current));
            drop_late(m, item);
            item = static_cast<tarn_video_list_item*>(take_item(&m->video_list, m->vlist_thread_running, false));
            if (item == nullptr) {
                LIVE_LOG(2, "%s no data. list_count[%d]", 0);
                return nullptr;
            }
        }
        LIVE_LOG(2, "%s finish...");
        return item;
    }

    void play_synced(tarn_video_list_item* item)
    {
        uint32_t current = stream_now(m);
        int32_t diff = audio_diff(item, current);
        if (static_cast<uint32_t>(m->audio_clock) == 0 || diff <= 0) {
            LIVE_LOG(3, "%s DROP VIDEO_2 time_stamp[%u] audio[%u] current[%u] diff[%d]", item->time_stamp,
                     m->audio_play_point.load(), current, diff);
            drop_late(m, item);
            return;
        }
        uint32_t due = current + static_cast<uint32_t>(diff);
        if (diff > kMaxDueWaitMsec) {
            LIVE_LOG(3, "%s Detected Large diff. TIME STAMP VIDEO[%u] AUDIO[%u] diff[%d]", item->time_stamp,
                     m->audio_play_point.load(), diff);
            due = current;
        } else if (!tarn_output_list_wait(&m->video_list, m->vlist_thread_running, uint32_t(diff))) {
            tarn_free_video_item(item);
            return;
        }
        deliver_video(m, item, due);
    }

    void play(tarn_video_list_item* item)
    {
        item = wait_for_audio(item);
        if (item == nullptr)
            return;
        if (free_run && audio_played()) {
            LIVE_LOG(2, "%s audio play started. need video sync.");
            free_run = false;
        }
        if (free_run) {
            item = play_free(item);
            if (item == nullptr)
                return;
            LIVE_LOG(2, "%s audio play started. need video sync.");
            free_run = false;
        }
        if (first_sync && audio_played()) {
            item = first_audio_sync(item);
            if (item == nullptr)
                return;
        }
        play_synced(item);
    }
};

}  // namespace

void* thread_audio_list(void* manage_p)
{
    auto* m = static_cast<tarn_decoder_manage*>(manage_p);
    while (auto* item = static_cast<tarn_audio_list_item*>(take_item(&m->audio_list, m->alist_thread_running, true))) {
        if (m->stop_output) {
            tarn_free_audio_item(item);
            continue;
        }
        uint32_t current = stream_now(m);
        if (m->base_time_stamp == 0 || static_cast<int32_t>(m->base_sys_time_stamp - m->base_time_stamp +
                                                            item->time_stamp - current) > kMaxDueWaitMsec) {
            m->base_time_stamp = item->time_stamp - TARN_AUDIO_PLAY_OFFSET;
            m->base_sys_time_stamp = current;
        }
        uint32_t play = m->base_sys_time_stamp - m->base_time_stamp + item->time_stamp;
        int32_t diff = static_cast<int32_t>(play - current);
        if (diff < 0) {
            LIVE_LOG(3,
                     "%s DROP AUDIO time_stamp[%u] base_time_stamp[%u] base_sys_time_stamp[%u] "
                     "play_sys_time_stamp[%u] current[%u] diff[%d] list_count[%d]",
                     item->time_stamp, m->base_time_stamp.load(), m->base_sys_time_stamp.load(),
                     m->play_sys_time_stamp.load(), current, diff, list_count(&m->audio_list));
            tarn_free_audio_item(item);
            continue;
        }
        if (diff > 0 && !tarn_output_list_wait(&m->audio_list, m->alist_thread_running, uint32_t(diff))) {
            tarn_free_audio_item(item);
            break;
        }
        uint32_t point = item->time_stamp - TARN_AUDIO_PLAY_OFFSET;
        // To the clock's readers a play time of 0 means that no audio has played yet; a buffer that plays
        // at the very wrap of the millisecond clock is taken as playing 1 ms later.
        play = play != 0 ? play : 1;
        m->audio_clock = uint64_t{play} << 32 | point;
        m->play_sys_time_stamp = play;
        m->audio_play_point = point;
        deliver_audio(m, item);
    }
    tarn_output_list_drain(&m->audio_list, tarn_free_audio_item);
    m->alist_thread_running = 0;
    return nullptr;
}

void* thread_video_list(void* manage_p)
{
    auto* m = static_cast<tarn_decoder_manage*>(manage_p);
    video_sync sync{m};
    while (auto* item = static_cast<tarn_video_list_item*>(take_item(&m->video_list, m->vlist_thread_running, true))) {
        if (m->stop_output)
            tarn_free_video_item(item);
        else
            sync.play(item);
    }
    tarn_output_list_drain(&m->video_list, tarn_free_video_item);
    m->vlist_thread_running = 0;
    return nullptr;
}
