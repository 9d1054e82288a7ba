#pragma once
// The media receive service of each camera: the two receive handles of a live session (video and audio,
// over P2P channels or local UDP), the check of every received block against the live session, the
// stream sources that hold the received blocks for the camera's live decoder, the restart of the decoder
// when the camera changes its resolution or its audio codec, and the watch that reports a session whose
// streams fell silent as lost.
#include "avt_transport.h"
#include "rtsp_stream_source.h"
#include "tarn_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>

enum : int32_t {
    TARN_RTSP_MAX = 256,
    TARN_RTSP_LOCAL = 0,
    TARN_RTSP_GLOBAL = 1,
    TARN_RTSP_RECV_BUFFER = 524288,
    TARN_RTSP_NO_RECEIVE_LIMIT = 20,  // silent checks after which the session counts as lost
};

struct tarn_rtsp_service {
    char camera_id[32];
    std::atomic<uint8_t> running;
    std::atomic<int32_t> session_id;
    std::atomic<int32_t> expected_resolution;  // resolution code 1, 2 or 4; -1 until known
    std::atomic<uint8_t> audio_codec;          // 1 u-law, 2 AMR
    avt_recv_handle* video_handle;
    avt_recv_handle* audio_handle;
    std::atomic<uint8_t> change_in_progress;
    std::atomic<uint8_t> audio_change_in_progress;
    std::atomic<uint8_t> magic_no;
    // The change threads, each joined by stop or before the next one of its kind starts.
    tarn_thread resolution_thread;
    tarn_thread audio_format_thread;
    tarn_thread watch_thread;
    std::atomic<uint8_t> watch_running;
    std::mutex watch_mutex;  // with watch_wake, ends the watch's waits at once
    std::condition_variable watch_wake;
    std::atomic<int32_t> new_resolution_index;
    std::atomic<uint8_t> first_video_inserted, first_audio_inserted, video_received, audio_received;
    std::atomic<uint32_t> no_receive_count;
    double video_rate, audio_rate;  // kbit/s of the last check
    rtsp_stream video_stream;
    rtsp_stream audio_stream;
};

int32_t tarn_initialize_rtp();
int32_t tarn_finalize_rtp();
int32_t tarn_start_rtsp_service(const char* cameraId, int32_t connectionType, int32_t sessionId, uint16_t videoPort,
                                uint16_t audioPort, uint8_t magic_no, int32_t requestedResolution, uint8_t audioCodec);
int32_t tarn_stop_rtsp_service(const char* cameraId, int32_t sessionId);
bool tarn_isRecivedAVData(const char* cameraId);

// Hands the camera's two stream sources to its live decoder: 1, or 8 for an unknown camera.
int32_t tarn_rtsp_attach_decoder(const char* cameraId);

// Packet callbacks of the receive handles (context: the record).
void rtp_video_event_handler(avt_recv_handle* handle, void* record, avt_blk block);
void rtp_audio_event_handler(avt_recv_handle* handle, void* record, avt_blk block);

// Threads (the record as argument).
void* thread_change_resolution(void* record);
void* thread_change_audio_format(void* record);
void* thread_check_connection(void* record);

// The record of a camera, NULL when unknown; for tests.
tarn_rtsp_service* tarn_rtsp_find(const char* cameraId);

// Internal settings that tests shorten.
struct tarn_rtsp_settings {
    uint32_t watch_period_msec = 100;  // the watch wakes this often ...
    uint32_t watch_checks_every = 10;  // ... and checks the rates every this many wakes
};
tarn_rtsp_settings& tarn_rtsp_settings_for_test();
