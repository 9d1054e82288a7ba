// Live state of each camera: the start and stop of live, the pairing of microphone blocks and talk mode.
// The media pipeline (decoder, receive service, talk-back sender) is reached through tarn_media_ops.
#include "tarn_live.h"

#include "tarn_api.h"
#include "tarn_keepalive.h"
#include "tarn_log.h"
#include "tarn_time.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

enum : int32_t { kIdle = 0, kStarting = 1, kStarted = 2, kStopping = 3, kStopReserved = 4 };
constexpr int32_t kMicBlock = 1024;

struct tarn_live_state {
    char cameraId[32] = {};
    tarn_live_data_cb dataCallback = nullptr;
    tarn_live_info_cb infoCallback = nullptr;
    void* context = nullptr;
    int32_t sessionId = -1;
    int32_t resolution = 0;
    int32_t mode = 0;
    int32_t status = kIdle;
    uint8_t* micBuffer = nullptr;
    uint8_t micHalf = 0;
    uint32_t lastMicInput = 0;
    uint8_t liveCounter = 0;
    uint8_t talkDataSent = 0;
};

tarn_live_state g_live[TARN_MAX_CAMERA];
// Guards the live table; statusChanged wakes a stop that waits for a start to finish.
std::mutex g_liveMutex;
std::condition_variable g_statusChanged;
// Set once when libqlx loads, before any thread of the library runs.
const tarn_media_ops* g_media = nullptr;

void set_status(int32_t index, int32_t status)
{
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live[index].status = status;
    }
    g_statusChanged.notify_all();
}

int32_t status_of(int32_t index)
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_live[index].status;
}

// The stop's lower steps: each result logged, none ends the stop.
void log_stop_step(int32_t result, const char* success, const char* failure)
{
    if (result == 1)
        tarn_log_print(2, "libtarn", success, "TARN_StopLiveInner");
    else
        tarn_log_print(3, "libtarn", "%s ret[%d]\n", failure, result);
}

// Undoes what a start has begun: the camera's live view when it was asked for, and the pipeline's parts
// (the stop of a part that never started answers "not running" and changes nothing).
void undo_media(const char* cameraId, int32_t sessionId, bool cameraStarted)
{
    if (cameraStarted)
        tarn_cmd_live_stop(cameraId);
    if (g_media) {
        g_media->stop_send_rtsp(cameraId, sessionId, 0);
        g_media->stop_rtsp_service(cameraId, sessionId);
        g_media->stop_decode(cameraId, 0, 0);
    }
}

// The start's failure after its status was taken: back to idle with the keepalive watch running again.
int32_t fail_start(int32_t index, const char* cameraId, int32_t result)
{
    tarn_pause_keepalive(cameraId, 0);
    set_status(index, kIdle);
    return result;
}

}  // namespace

void tarn_set_media_ops(const tarn_media_ops& ops)
{
    static tarn_media_ops kept;
    kept = ops;
    g_media = &kept;
}

const tarn_media_ops* tarn_media() { return g_media; }

int32_t tarn_mediaframework_initialize()
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    for (auto& live : g_live) {
        free(live.micBuffer);
        live = tarn_live_state{};
    }
    return QLX_Result_Success;
}

int32_t tarn_mediaframework_finalize()
{
    TARN_LOG(2, "%s \n");
    tarn_stop_live_views(true, true);
    return tarn_mediaframework_initialize();
}

int32_t TARN_StartLive(const char* cameraId, void* context, int32_t resolution, int32_t mode,
                       tarn_live_data_cb dataCallback, tarn_live_info_cb infoCallback, const char* accessToken)
{
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    TARN_LOG(2, "%s camera_id[%s] resolution[%d] mode[%d]\n", cameraId, resolution, mode);
    int32_t index = tarn_get_reserve_cameraIndex_byCamID(cameraId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        TARN_LOG(2, "%s camera_id[%s] tarn_getReserveCameraIndex[%d] status[%d]\n", cameraId, index,
                 g_live[index].status);
        if (g_live[index].status != kIdle) {
            TARN_LOG(3, "%s already started live status[%d] index[%d]\n", g_live[index].status, index);
            return QLX_Result_InvalidState;
        }
        g_live[index].status = kStarting;
    }
    int32_t sid = -1;
    int32_t r = tarn_connectCameraEx(cameraId, nullptr, &sid, 0, nullptr);
    if (r != 1) {
        tarn_log_print(4, "libtarn", "%s ret[%d]\n", "tarn_connectCamera failed", r);
        set_status(index, kIdle);
        return QLX_Result_NotFound;
    }
    if (tarn_find_cameraIndex_bySessionId(sid) < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        set_status(index, kIdle);
        return QLX_Result_Failure;
    }
    TARN_LOG(2, "%s tarn_connectCamera success. index[%d]\n", index);
    if (resolution >= 3 || mode >= 4) {
        TARN_LOG(4, "%s resolution[%d] mode[%d]\n", resolution, mode);
        set_status(index, kIdle);
        return QLX_Result_InvalidParameter;
    }
    if (!dataCallback) {
        TARN_LOG(4, "%s %s\n", "callback pointer is null");
        set_status(index, kIdle);
        return QLX_Result_InvalidParameter;
    }
    uint8_t counter;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        tarn_live_state& live = g_live[index];
        live.sessionId = sid;
        live.resolution = resolution;
        live.mode = mode;
        live.dataCallback = dataCallback;
        live.infoCallback = infoCallback;
        live.context = context;
        free(live.micBuffer);
        live.micBuffer = static_cast<uint8_t*>(malloc(2 * kMicBlock));
        if (!live.micBuffer)
            TARN_LOG(4, "%s can not create audio buffer.\n");
        live.micHalf = 0;
        live.lastMicInput = 0;
        live.liveCounter = live.liveCounter >= 255 ? 1 : static_cast<uint8_t>(live.liveCounter + 1);
        counter = live.liveCounter;
    }
    if (!infoCallback)
        TARN_LOG(3, "%s info_callback_p is NULL.\n");
    tarn_reset_keepalive_time(cameraId);
    tarn_pause_keepalive(cameraId, 1);

    bool local = tarn_isLocalConnection(sid);
    uint16_t videoPort = local ? static_cast<uint16_t>(50000 + 6 * index) : 0;
    uint16_t audioPort = local ? static_cast<uint16_t>(50002 + 6 * index) : 2;
    uint8_t codec = 2;
    if (tarn_get_camera_status_byCamID(cameraId, TARN_ITEM_AMR) != 1) {
        TARN_LOG(3, "%s connected camera not supported amr codec. change to ulaw.\n");
        codec = 1;
    }
    if (g_media) {
        r = g_media->start_decode(cameraId, resolution, dataCallback, infoCallback, context, 0, 0, codec);
        if (r != 1) {
            tarn_log_print(4, "libtarn", "%s ret[%d]\n", "tarn_start_decode failed", r);
            return fail_start(index, cameraId, 8);
        }
        TARN_LOG(2, "%s %s\n", "tarn_start_decode success.");
        if (g_media->set_limit_resolution(cameraId, resolution) != 1)
            TARN_LOG(3, "%s %s\n", "tarn_set_limit_resolution failed");
    }
    uint16_t cameraAudioPort = 0;
    r = tarn_cmd_live_start(cameraId, videoPort, audioPort, static_cast<uint8_t>(resolution),
                            static_cast<uint8_t>(mode), &cameraAudioPort, counter, codec, accessToken);
    if (r != 1) {
        tarn_log_print(3, "libtarn", "%s ret[%d]\n", "tarn_cmd_live_start failed", r);
        if (r == 6 && local && g_media && g_media->received_av_data(cameraId)) {
            TARN_LOG(3, "%s However already recived AV data. Use default audio port.\n");
            cameraAudioPort = 6004;
        } else if (r == 6 && local) {
            TARN_LOG(3, "%s dont recived av data...\n");
            undo_media(cameraId, sid, true);
            tarn_disconnectCameraEx(sid, 0);
            set_status(index, kIdle);
            return QLX_Result_Timeout;
        } else if (r == 6) {
            TARN_LOG(3, "%s No wait respose. (USE RCH)\n");
            cameraAudioPort = 4;
        } else {
            undo_media(cameraId, sid, r != 7);
            TARN_LOG(2, "%s fin ret[%d]\n", r);
            return fail_start(index, cameraId, r);
        }
    }
    TARN_LOG(2, "%s tarn_cmd_live_start success. camera_audio_port[%u]\n", cameraAudioPort);
    if (g_media) {
        const int32_t connectionType = local ? 0 : 1;
        if (g_media->start_rtsp_service(cameraId, connectionType, sid, videoPort, audioPort, counter, resolution,
                                        codec) != 1) {
            TARN_LOG(4, "%s %s\n", "tarn_start_rtsp_service failed");
            undo_media(cameraId, sid, true);
            return fail_start(index, cameraId, 8);
        }
        if (g_media->start_send_rtsp(cameraId, connectionType, 0, sid, cameraAudioPort) != 1) {
            TARN_LOG(4, "%s %s\n", "tarn_start_send_rtsp failed");
            undo_media(cameraId, sid, true);
            return fail_start(index, cameraId, 8);
        }
    }
    tarn_network_registCB(cameraId, infoCallback, context);
    bool stopReserved;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        strncpy(g_live[index].cameraId, cameraId, sizeof g_live[index].cameraId - 1);
        stopReserved = g_live[index].status == kStopReserved;
        g_live[index].status = kStarted;
    }
    g_statusChanged.notify_all();
    if (stopReserved) {
        TARN_LOG(2, "%s already called stop live.\n");
        TARN_LOG(2, "%s TARN_StopLive ret = %d\n", TARN_StopLive(cameraId));
    }
    TARN_LOG(2, "%s fin ret[%d]\n", 1);
    return QLX_Result_Success;
}

namespace {

// The stop of TARN_StopLive, which finalisation runs too, after the library stopped counting as
// initialised.
int32_t stop_live(const char* cameraId)
{
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(2, "%s not connection to camera.\n");
        return QLX_Result_Success;
    }
    int32_t sid;
    {
        std::unique_lock<std::mutex> lock(g_liveMutex);
        tarn_live_state& live = g_live[index];
        if (live.status == kStarting) {
            TARN_LOG(2, "%s wait started live.\n");
            if (!g_statusChanged.wait_for(lock, std::chrono::milliseconds(32 * 250),
                                          [&live] { return live.status != kStarting; })) {
                TARN_LOG(2, "%s timeout...\n");
                TARN_LOG(2, "%s already started live start. reserve stop live. status[%d] index[%d]\n", live.status,
                         index);
                live.status = kStopReserved;
                return QLX_Result_Success;
            }
            TARN_LOG(2, "%s Live status changed to TARN_LIVE_STATUS_STARTED\n");
        }
        if (live.status != kStarted) {
            TARN_LOG(3, "%s not start live yet. status[%d] index[%d]\n", live.status, index);
            return QLX_Result_InvalidState;
        }
        live.status = kStopping;
        sid = live.sessionId;
    }
    if (g_media) {
        g_media->stop_output(cameraId);
        log_stop_step(g_media->stop_rtsp_service(cameraId, sid), "%s tarn_stop_rtsp_service success.\n",
                      "tarn_stop_rtsp_service failed");
    }
    if (tarn_getConnectionType(cameraId) != 0)
        log_stop_step(tarn_cmd_live_stop(cameraId), "%s stop camera success.\n", "tarn_cmd_live_stop failed");
    else
        TARN_LOG(3, "%s already disconnected camera.\n");
    if (g_media) {
        log_stop_step(g_media->stop_decode(cameraId, 0, 0), "%s tarn_stop_decode success.\n",
                      "tarn_stop_decode failed");
        log_stop_step(g_media->stop_send_rtsp(cameraId, sid, 0), "%s tarn_stop_send_rtsp success.\n",
                      "tarn_stop_send_rtsp failed");
    }
    tarn_network_registCB(cameraId, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        tarn_live_state& live = g_live[index];
        free(live.micBuffer);
        uint8_t counter = live.liveCounter;
        live = tarn_live_state{};
        live.liveCounter = counter;
        live.status = kStopping;
    }
    if (tarn_network_isconnect(cameraId)) {
        tarn_reset_keepalive_time(cameraId);
        tarn_pause_keepalive(cameraId, 0);
    }
    set_status(index, kIdle);
    TARN_LOG(2, "%s fin. \n");
    return QLX_Result_Success;
}

}  // namespace

int32_t TARN_StopLive(const char* cameraId)
{
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    return stop_live(cameraId);
}

void tarn_stop_live_views(bool global, bool local)
{
    for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i) {
        char cameraId[32];
        {
            std::lock_guard<std::mutex> lock(g_liveMutex);
            if (g_live[i].status != kStarted)
                continue;
            memcpy(cameraId, g_live[i].cameraId, sizeof cameraId);
        }
        if (tarn_network_record(i).isLocal ? local : global)
            stop_live(cameraId);
    }
}

bool tarn_isLive(const char* cameraId)
{
    if (!tarn_isInitialized())
        return false;
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(2, "%s could not find camera_index.\n");
        return false;
    }
    return status_of(index) != kIdle;
}

bool tarn_isLiveBySettionId(int32_t sessionId)
{
    if (!tarn_isInitialized())
        return false;
    int32_t index = tarn_find_cameraIndex_bySessionId(sessionId);
    return index >= 0 && status_of(index) != kIdle;
}

int32_t tarn_get_current_live_mode(const char* cameraId)
{
    int32_t index = tarn_isInitialized() ? tarn_find_cameraIndex(cameraId) : -1;
    if (index < 0)
        return QLX_Result_InvalidState;
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return g_live[index].mode;
}

int32_t tarn_get_live_resolution(const char* cameraId, int32_t* resolution)
{
    // Without a decoder no video side has started.
    return g_media ? g_media->get_live_resolution(cameraId, resolution) : 3;
}

int32_t TARN_SendMicSound(const char* cameraId, const void* data, int32_t size)
{
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    if (size != kMicBlock) {
        TARN_LOG(4, "%s data size wrong. size[%d]\n", size);
        return QLX_Result_InvalidParameter;
    }
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    alignas(int16_t) uint8_t pair[2 * kMicBlock];
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        tarn_live_state& live = g_live[index];
        if (live.status != kStarted) {
            TARN_LOG(3, "%s not start live yet.\n");
            return QLX_Result_InvalidState;
        }
        uint32_t now = tarn_get_time_msec();
        if (live.micHalf && now - live.lastMicInput > 128) {
            TARN_LOG(3, "%s detected old input. ct[%u] last_input[%u]\n", now, live.lastMicInput);
            live.micHalf = 0;
            live.lastMicInput = 0;
        }
        if (!live.micBuffer) {
            TARN_LOG(4, "%s can not find audio buffer.\n");
            return QLX_Result_Failure;
        }
        if (!live.micHalf) {
            memcpy(live.micBuffer, data, kMicBlock);
            live.micHalf = 1;
            live.lastMicInput = now;
            return QLX_Result_Success;
        }
        memcpy(live.micBuffer + kMicBlock, data, kMicBlock);
        memcpy(pair, live.micBuffer, sizeof pair);
        live.micHalf = 0;
        live.lastMicInput = 0;
    }
    int32_t r = g_media ? g_media->rtsp_send_data(cameraId, 0, reinterpret_cast<const int16_t*>(pair), sizeof pair) : 8;
    if (r == 1) {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live[index].talkDataSent = 1;
    }
    return r;
}

int32_t TARN_SetTalkMode(const char* cameraId, uint8_t enable)
{
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    TARN_LOG(2, "%s camera_id[%s] enable[%d]\n", cameraId, enable);
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_NotFound;
    if (status_of(index) != kStarted) {
        TARN_LOG(3, "%s not start live yet.\n");
        return QLX_Result_InvalidState;
    }
    int32_t r;
    uint32_t blockTimestamp = 0;
    if (enable == 1) {
        uint32_t now = tarn_get_time_msec();
        uint32_t base = g_media ? g_media->base_timestamp(cameraId, 0) : 0;
        TARN_LOG(2, "%s camera_id[%s] time_stamp[%u] base_time_stamp[%u]\n", cameraId, now, base);
        {
            std::lock_guard<std::mutex> lock(g_liveMutex);
            g_live[index].talkDataSent = 0;
        }
        r = tarn_cmd_set_talk_mode_req(cameraId, 1, base ? now - base : 0, 0, nullptr);
        // The camera needs this long to switch its audio path.
        std::this_thread::sleep_for(std::chrono::milliseconds(384));
    } else {
        uint32_t last = g_media ? g_media->last_send_timestamp(cameraId) : 0;
        TARN_LOG(2, "%s last send time_stamp[%u]\n", last);
        uint8_t sent;
        {
            std::lock_guard<std::mutex> lock(g_liveMutex);
            sent = g_live[index].talkDataSent;
        }
        r = tarn_cmd_set_talk_mode_req(cameraId, enable, last, sent, &blockTimestamp);
        // Let the camera play out what was sent before the talk ends.
        for (int32_t poll = 0; r == 1 && blockTimestamp > 0 && g_media; ++poll) {
            uint32_t played = g_media->audio_play_time(cameraId);
            if (poll == 0)
                TARN_LOG(2, "%s a_stamp[%u] block_timestamp[%u] block_time[%d]\n", played, blockTimestamp,
                         static_cast<int32_t>(blockTimestamp - played));
            if (played == 0 || played > blockTimestamp)
                break;
            if (poll == 40) {
                TARN_LOG(2, "%s TIMEOUT\n");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(128));
        }
    }
    TARN_LOG(2, "%s camera_id[%s] enable[%d] ret[%d] block_timestamp[%u]\n", cameraId, enable, r, blockTimestamp);
    return r;
}
