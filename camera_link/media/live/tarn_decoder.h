#pragma once
// The live decoder of each camera: a record per camera index with the decode threads of both streams,
// the two output lists and their threads, the frame counter and the frame-rate monitor; start, stop,
// restart with a new resolution or audio format, and the live information events.
#include "live_source.h"
#include "live_stream_map.h"
#include "tarn_list.h"
#include "tarn_output_list.h"
#include "tarn_thread.h"
#include "tarn_time.h"

#include <atomic>
#include <mutex>
#include <cstdint>
#include <pthread.h>

enum : int32_t {
    TARN_DECODER_MAX = 256,
    TARN_DECODE_THREAD_STACK = 4 * 1024 * 1024,
    TARN_DEFAULT_BUFFERING_MSEC = 1200,
    TARN_VIDEO_LIST_MAX = 30,
    TARN_AUDIO_LIST_MAX = 100,
    TARN_AUDIO_PLAY_OFFSET = 150,  // each audio buffer plays this long after its place on the time line
    TARN_NO_LIMIT_RESOLUTION = 3,
};

// Live information events.
enum : int32_t {
    TARN_LIVE_EVENT_STARTED = 0,
    TARN_LIVE_EVENT_STOPED = 1,
    TARN_LIVE_EVENT_DISCONNECTED = 2,
    TARN_LIVE_EVENT_FPS = 4,
    TARN_LIVE_EVENT_RESOLUTION_CHANGED = 5,
};

enum : uint8_t { TARN_AUDIO_ULAW = 1, TARN_AUDIO_AMR = 2 };
enum : int32_t { TARN_DATA_VIDEO = 0, TARN_DATA_AUDIO = 1 };

// Type 0: data is a tarn_video_frame; type 1: 16-bit PCM. The receiver owns what it gets.
using tarn_decoder_data_cb = int32_t (*)(int32_t type, void* userData, void* data, int32_t size, uint32_t timeStamp);
using tarn_decoder_info_cb = int32_t (*)(int32_t event, void* userData, int32_t* info);

// A decoded picture, planar YUV 4:2:0 with tightly packed planes. Same layout as the public
// QLX_DecodedVideoFrame (chroma planes of QLX_ChromaExtent samples a side); freed with tarn_free_decoded_frame.
struct tarn_video_frame {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int32_t strideY, strideU, strideV;
    int32_t width, height;
};

struct tarn_video_list_item {
    uint32_t time_stamp;
    int32_t color_space;  // always 1: planar YUV 4:2:0
    uint32_t size;
    tarn_video_frame* frame;
};

struct tarn_audio_list_item {
    uint32_t time_stamp;  // decode timestamp + 150
    int32_t unused;
    uint32_t size;
    uint8_t* data;  // 16-bit PCM, malloc'd
};

struct tarn_picture_pool;

// The session layer as the decoder sees it; the library's initialisation fills these in, tests put their
// own. A NULL entry answers "unknown" (-1, 255) or "not connected".
struct tarn_decoder_hooks {
    int32_t (*find_camera_index)(const char* cameraId);           // 0..255, -1 unknown
    int32_t (*status_item)(const char* cameraId, int32_t item);   // item of the camera's status table
    int32_t (*exposure_time)(const char* cameraId, double* out);  // 1 when the camera answered
    bool (*is_connected)(const char* cameraId);
    int32_t (*change_resolution)(const char* cameraId, uint8_t down);  // the camera's answer
};

// What became of the media of a live view since it started. Every video object the decode thread takes
// ends in exactly one of the picture counts from `unrepaired` on, except the last one delivered, which
// the demultiplexer holds until the next begins; a picture that never arrived whole left its trace in
// the stream's losses (or was lost before the socket).
struct tarn_live_counts {
    live_stream_losses video_losses, audio_losses;
    std::atomic<uint32_t> pictures_taken{0};
    std::atomic<uint32_t> last_taken_stamp{0};
    std::atomic<uint32_t> pictures_unrepaired{0};  // FEC could not rebuild the object
    std::atomic<uint32_t> pictures_damaged{0};     // an object or frame that is not what the stream carries
    std::atomic<uint32_t> pictures_skipped{0};     // after a gap, up to the next frame numbered 0
    std::atomic<uint32_t> pictures_undecoded{0};   // the decoder made no picture of it
    std::atomic<uint32_t> pictures_list_full{0};
    std::atomic<uint32_t> pictures_late{0};  // too late to be shown in step with the sound
    std::atomic<uint32_t> pictures_shown{0};
    std::atomic<uint32_t> sound_concealed{0};  // u-law objects played with their missing symbols filled in

    // The pictures taken that have met their end (all but the one the demultiplexer holds, once the
    // pipeline has drained).
    uint32_t pictures_ended() const
    {
        return pictures_unrepaired + pictures_damaged + pictures_skipped + pictures_undecoded + pictures_list_full +
               pictures_late + pictures_shown;
    }
    void reset();
};

struct tarn_decoder_manage {
    char camera_id[32];
    live_stream_source video_source;
    live_stream_source audio_source;

    // Video reassembly (video read callback).
    live_object v_object;  // the object being delivered; data NULL when none
    uint32_t v_pos;
    uint16_t v_data_num;
    uint32_t v_frame_size;
    uint32_t v_frame_left;
    live_stream_map v_map;  // demuxer bytes -> frame timestamps
    // What the stream lost or changed since the last frame handed on (its next frame is marked in v_map),
    // and the video source's count of losses when last looked at.
    uint8_t v_marks;
    uint32_t v_losses_seen;
    tarn_picture_pool* pictures;  // of the stream's current size; the video decode thread's own

    std::atomic<uint32_t> fps;
    std::atomic<uint32_t> frame_count;
    // When the picture now handed to the data callback was due on the stream clock. The output thread
    // waits until then; how much later the callback runs is the system's lateness in waking it.
    std::atomic<uint32_t> picture_due;
    int32_t low_fps_count, high_fps_count;
    uint8_t down_refused, up_refused;
    uint32_t frame_time_stamp;
    // The video list thread's free-run base; the decode thread clears it when the camera's clock steps.
    std::atomic<uint32_t> video_base_time_stamp;
    uint32_t base_disp_time;
    uint8_t first_video_packet;

    // Audio reassembly (audio read callbacks).
    uint8_t* a_chunk;  // bytes being delivered to the demuxer
    uint32_t a_chunk_size, a_chunk_pos;
    uint8_t a_magic_sent;  // AMR: the storage magic went first
    live_stream_map a_map;

    // Audio play state (audio list thread).
    std::atomic<uint32_t> audio_play_point;
    std::atomic<uint32_t> base_time_stamp, base_sys_time_stamp;
    std::atomic<uint32_t> play_sys_time_stamp;
    // Both values of the buffer played last, written together so that a reader never pairs the play
    // time of one buffer with the timestamp of another: play_sys_time_stamp << 32 | audio_play_point.
    std::atomic<uint64_t> audio_clock;
    uint8_t first_audio_packet;
    uint8_t first_decoded_audio;

    tarn_output_list video_list;
    tarn_output_list audio_list;

    tarn_thread video_thread, check_thread, calc_thread, audio_thread, vlist_thread, alist_thread;
    std::atomic<uint8_t> g_videodec_thread_running, videocheck_thread_running, videocalc_thread_running;
    std::atomic<uint8_t> audiodec_thread_running, vlist_thread_running, alist_thread_running;
    std::atomic<uint8_t> video_started, audio_started;

    tarn_decoder_data_cb data_cb;
    tarn_decoder_info_cb info_cb;
    void* user_data;

    std::atomic<int32_t> current_resolution;
    std::atomic<int32_t> limit_resolution;
    std::atomic<uint8_t> timebase_aligned;
    std::atomic<uint8_t> decoder_active;
    std::atomic<uint8_t> reset_decoder_flag;
    std::atomic<uint8_t> reset_pending;
    std::timed_mutex control;  // start, stop and restart one at a time
    uint8_t audio_codec;
    std::atomic<uint8_t> first_frame_notified;
    uint8_t device_type;
    std::atomic<uint8_t> stop_output;
    std::atomic<uint8_t> long_exposure;
    tarn_live_counts counts;
};

// Library life cycle.
int32_t tarn_initialize_decoder();
int32_t tarn_finalize_decoder();
void tarn_decoder_set_hooks(const tarn_decoder_hooks& hooks);
const tarn_decoder_hooks& tarn_decoder_get_hooks();

// The receive side of a camera: where its decoder takes the objects of each stream from. Kept across
// starts and stops until set again; NULL leaves that stream without input.
int32_t tarn_decoder_set_sources(const char* cameraId, const live_stream_source* video,
                                 const live_stream_source* audio);

void tarn_set_live_buffering_time(uint32_t videoMsec, uint32_t audioMsec);
int32_t tarn_start_decode(const char* cameraId, int32_t resolution, tarn_decoder_data_cb dataCb,
                          tarn_decoder_info_cb infoCb, void* userData, uint8_t noResetWait, uint8_t videoOnly,
                          uint8_t audioCodec);
int32_t tarn_stop_decode(const char* cameraId, uint8_t skipResetWait, uint8_t keepAudio);
int32_t tarn_reset_decode(const char* cameraId, int32_t resolution);
int32_t tarn_reset_decode_with_audio(const char* cameraId, int32_t resolution, uint8_t audioCodec);
void tarn_stop_output(const char* cameraId);
int32_t tarn_get_live_resolution_in_live(const char* cameraId, int32_t* out);
int32_t tarn_set_limit_resolution(const char* cameraId, int32_t limit);
void tarn_set_exposure_time_for_decode(const char* cameraId, double exposure);
uint32_t tarn_get_current_audio_play_time(const char* cameraId);

// The record of a camera, NULL when unknown; for the threads and tests.
tarn_decoder_manage* tarn_decoder_find(const char* cameraId);

// Sends a live information event when an info callback is set.
void tarn_decoder_notify(tarn_decoder_manage* manage, int32_t event, int32_t* info);
// Event 0, once per live session, from whichever decode thread produces first.
void tarn_decoder_notify_started(tarn_decoder_manage* manage);

void tarn_free_video_item(void* item);  // the item and its frame
void tarn_free_audio_item(void* item);  // the item and its samples
void tarn_free_decoded_frame(tarn_video_frame* frame);
// Sleeps ms in short steps while *running stays set; false when it was cleared.
bool tarn_sleep_while(const std::atomic<uint8_t>& running, uint32_t ms);

// The clock of the list threads and the frame counter: milliseconds in 32 bits. Tests put a clock of
// their own in its place.
extern tarn_clock tarn_decoder_clock;

// Internal settings that tests shorten.
struct tarn_decoder_settings {
    uint32_t audio_wait_steps = 300;  // 10 ms waits of the video list thread for the first audio
    uint32_t fps_second_msec = 1000;  // the frame counter's second
    uint32_t fps_check_msec = 1000;   // period of the frame-rate monitor's checks
};
tarn_decoder_settings& tarn_decoder_settings_for_test();

// Threads (one pointer to the record each).
void* thread_dec_video_openh264(void* manage_p);
void* thread_dec_audio(void* manage_p);
void* thread_video_list(void* manage_p);
void* thread_audio_list(void* manage_p);
void* thread_calc_video_fps(void* manage_p);
void* thread_check_video_fps(void* manage_p);
