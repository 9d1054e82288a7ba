#pragma once
// Fixtures of the live decoding tests: the committed media clips, objects shaped as the receive side
// hands them over, a queue that stands in for a stream's packet manager, and helpers around the decoder.
#include "live_source.h"
#include "tarn_decoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace live_test {

using bytes = std::vector<uint8_t>;

bytes read_media(const std::string& name);

struct h264_clip {
    int width = 0, height = 0;
    std::vector<bytes> units;      // access units, each beginning with 00 00 00 01
    std::vector<std::string> md5;  // of ffmpeg's decode of each picture, tightly packed I420
};
h264_clip load_clip(int width, int height);

std::string md5_hex(const uint8_t* data, size_t size);
std::string frame_md5(const tarn_video_frame& frame);

struct video_frame_in {
    uint32_t time_stamp;
    bytes data;
    uint8_t pkt_type = 0;
};
// The bytes of a video object: data_num, then per frame its 9-byte header (type, timestamp, size) and data.
bytes video_object_bytes(const std::vector<video_frame_in>& frames);
// Those bytes as a repaired object.
live_object video_object(uint32_t groupStamp, const std::vector<video_frame_in>& frames, uint16_t symbolSize = 1024);
// An object of raw bytes in k symbols; `received` marks (empty: all arrived, complete).
live_object fec_object(uint32_t stamp, const bytes& payload, uint16_t symbolSize,
                       const std::vector<uint8_t>& received = {});
// An AMR packet payload: frame count, a spare byte, frame size (big-endian), frames.
live_object amr_object(uint32_t stamp, const uint8_t* frames, int count, uint16_t frameSize);

// A stream's due objects, pushed by the test.
class queue_source {
public:
    queue_source();
    ~queue_source();
    void push(live_object object);
    size_t pending();
    live_stream_source source();

    int opens = 0, closes = 0;
    uint32_t last_buffering = 0, last_before_allow = 0;
    uint8_t last_keep_time_base = 0;

private:
    static int32_t open(void* ctx, uint32_t buffering, uint32_t beforeAllow, uint8_t keep, live_stream_losses*);
    static int32_t take(void* ctx, live_object* out, uint32_t waitMsec);
    static int32_t clock_diff(void*) { return 0; }
    static void close(void* ctx);
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<live_object> queue_;
};

// Camera ids "cam0" to "cam255" are the camera indexes; set as the decoder's hooks by decoder_env.
int32_t find_camera_index(const char* cameraId);

// Initialises the decoder with test hooks and wires two queue sources to camera "cam0".
struct decoder_env {
    decoder_env();
    ~decoder_env();
    queue_source video, audio;
    tarn_decoder_manage* manage;
};

// Starts the video decode thread of camera "cam0" alone, with its counts cleared (the decoder records
// outlive a test) and an empty picture list; the caller clears g_videodec_thread_running and joins it.
bool start_lone_video_decode(tarn_decoder_manage* manage, pthread_t* thread);

// Starts the audio decode thread of camera "cam0" alone for `codec`, with an empty sound list; the
// thread is ended, and what it held freed, by stop_lone_audio_decode.
bool start_lone_audio_decode(tarn_decoder_manage* manage, uint8_t codec, pthread_t* thread);
void stop_lone_audio_decode(tarn_decoder_manage* manage, pthread_t thread);

// What the data and info callbacks received.
struct delivered_frame {
    uint32_t time_stamp;
    std::string md5;
    int32_t skew;  // the frame's timestamp minus where the audio clock stood when the picture was due
    bool synced;   // audio was playing
    uint32_t clock;
    int32_t late;  // how long after its due time the callback ran: the system's lateness in waking
    // How long the thread stood ready to run without a processor since the previous picture, in ms:
    // the part of its lateness that the machine's other work caused.
    int32_t run_queued;
};
struct recorder {
    std::mutex mutex;
    std::vector<delivered_frame> frames;
    bytes audio;
    std::vector<uint32_t> audio_stamps;
    std::vector<std::pair<int32_t, int32_t>> events;  // event, info (-1 for none)
    tarn_decoder_manage* manage = nullptr;
    pid_t video_thread = 0;            // the thread that handed over the previous picture
    uint64_t video_run_queued_ns = 0;  // its time in the run queue then

    static int32_t data(int32_t type, void* user, void* data, int32_t size, uint32_t stamp);
    static int32_t info(int32_t event, void* user, int32_t* info);
    size_t frame_count();
    size_t event_count(int32_t event);
};

// Takes every item queued on an output list, in order, handing each to `each` (which frees it).
void take_queued(tarn_output_list* list, const std::function<void(void*)>& each);

// The library's own threads now running.
int thread_count();

}  // namespace live_test
