#pragma once
// Live views: the camera's live start and stop, the talk-back, and the media pipeline that libqlx hands in.
#include "qlx_api.h"
#include "tarn_session_table.h"

#include <cstdint>

using tarn_live_data_cb = int32_t (*)(int32_t type, void* context, void* data, int32_t size, uint32_t timestamp);
using tarn_live_info_cb = tarn_connection_info_cb;

// The live media pipeline (decoder, receive service, talk-back sender) as the core reaches it. libqlx sets
// it when it is loaded; the core linked alone, as its own tests do, has none, and live then runs the
// camera's requests without media.
struct tarn_media_ops {
    int32_t (*initialize_decoder)();
    int32_t (*finalize_decoder)();
    int32_t (*initialize_rtp)();
    int32_t (*finalize_rtp)();
    void (*set_live_buffering_time)(uint32_t videoMsec, uint32_t audioMsec);
    // Hands the camera's streams to its decoder and starts it.
    int32_t (*start_decode)(const char* cameraId, int32_t resolution, tarn_live_data_cb dataCallback,
                            tarn_live_info_cb infoCallback, void* context, uint8_t noResetWait, uint8_t videoOnly,
                            uint8_t audioCodec);
    int32_t (*stop_decode)(const char* cameraId, uint8_t skipResetWait, uint8_t keepAudio);
    int32_t (*set_limit_resolution)(const char* cameraId, int32_t limit);
    void (*stop_output)(const char* cameraId);
    int32_t (*get_live_resolution)(const char* cameraId, int32_t* resolution);
    uint32_t (*audio_play_time)(const char* cameraId);
    void (*set_exposure_time_for_decode)(const char* cameraId, double exposure);
    int32_t (*start_rtsp_service)(const char* cameraId, int32_t connectionType, int32_t sessionId, uint16_t videoPort,
                                  uint16_t audioPort, uint8_t magicNo, int32_t resolution, uint8_t audioCodec);
    int32_t (*stop_rtsp_service)(const char* cameraId, int32_t sessionId);
    bool (*received_av_data)(const char* cameraId);
    int32_t (*start_send_rtsp)(const char* cameraId, int32_t connectionType, int32_t sendType, int32_t sessionId,
                               uint16_t audioPort);
    int32_t (*stop_send_rtsp)(const char* cameraId, int32_t sessionId, int32_t sendType);
    int32_t (*rtsp_send_data)(const char* cameraId, int32_t sendType, const int16_t* pcm, uint32_t size);
    uint32_t (*base_timestamp)(const char* cameraId, int32_t sendType);
    uint32_t (*last_send_timestamp)(const char* cameraId);
    // Frees a decoded picture the pipeline delivered (its pictures may come from a pool of its own).
    void (*free_video_frame)(QLX_DecodedVideoFrame* frame);
};
void tarn_set_media_ops(const tarn_media_ops& ops);
// NULL when the core runs without the pipeline.
const tarn_media_ops* tarn_media();

// Live state.
int32_t TARN_StartLive(const char* cameraId, void* context, int32_t resolution, int32_t mode,
                       tarn_live_data_cb dataCallback, tarn_live_info_cb infoCallback, const char* accessToken);
int32_t TARN_StopLive(const char* cameraId);
// Stops the running live views of the global (P2P) cameras, of the local ones, or of both: before their
// sessions end, and whatever the library's state.
void tarn_stop_live_views(bool global, bool local);
bool tarn_isLive(const char* cameraId);
bool tarn_isLiveBySettionId(int32_t sessionId);
int32_t tarn_get_current_live_mode(const char* cameraId);
// The resolution of a running live; 3 when live does not run.
// The decoder's current live resolution (3 while no video side runs).
int32_t tarn_get_live_resolution(const char* cameraId, int32_t* resolution);
int32_t TARN_SendMicSound(const char* cameraId, const void* data, int32_t size);
int32_t TARN_SetTalkMode(const char* cameraId, uint8_t enable);
int32_t tarn_mediaframework_initialize();
int32_t tarn_mediaframework_finalize();
