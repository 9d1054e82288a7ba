/*
 * Runs the receiving side of each camera's live session from one record per camera index, which
 * holds two receive handles, the two streams the decoder reads and the threads started for the
 * session. Starting fills the record and opens a video handle, an audio handle and a watch thread.
 * The handles' callbacks drop blocks of another session or blocks that come during a decoder
 * reset. They also detect a change of video resolution or audio codec, hand it to a one-off thread
 * that resets the decoder, and insert the rest into the streams. The watch samples both receive
 * rates and reports the session closed after enough silent checks. tarn_initialize_rtp must run
 * before any start; stop, restart and finalise all tear a record down through stop_record.
 */
#include "tarn_rtsp_service.h"

#include "avt_block.h"
#include "tarn_decoder.h"
#include "tarn_keepalive.h"
#include "tarn_log.h"
#include "tarn_network.h"
#include "tarn_thread.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Indexed by the core's camera index; tarn_rtsp_find maps a camera id to its slot.
tarn_rtsp_service g_services[TARN_RTSP_MAX];
std::atomic<uint8_t> g_initialized{0};
tarn_rtsp_settings g_settings;

// Newer-form video blocks with any other payload type are dropped by the video callback.
constexpr uint8_t kVideoPayloadType = 64;

// Resolution code of a video block <-> resolution index of the decoder.
int32_t code_of_index(int32_t index)
{
    // Example: index 1 gives code 2, and code 4 gives index 2; any other value maps to -1, which
    // callers take as unknown.
    switch (index) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return -1;
    }
}

int32_t index_of_code(int32_t code)
{
    switch (code) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return -1;
    }
}

tarn_rtsp_service* find_logged(const char* cameraId)
{
    tarn_rtsp_service* rec = tarn_rtsp_find(cameraId);
    if (rec == nullptr)
        TARN_LOG(4, "%s could not find camera_index.\n");
    return rec;
}

// The record still belongs to a known camera (the session may have gone meanwhile).
bool camera_known(const tarn_rtsp_service* rec)
{
    // Looked up again on each call because the session can end while a callback or thread still
    // holds the record.
    if (tarn_find_cameraIndex(rec->camera_id) >= 0)
        return true;
    TARN_LOG(4, "%s could not find camera_index.\n");
    return false;
}

void clear_received_flags(tarn_rtsp_service* rec)
{
    // These flags drive the first-block logs and tarn_isRecivedAVData; a decoder reset clears them
    // so the next blocks are logged again.
    rec->first_video_inserted = 0;
    rec->first_audio_inserted = 0;
    rec->video_received = 0;
    rec->audio_received = 0;
}

// A thread of the record. The callbacks start a change thread only once the previous one of its kind has
// cleared its flag, so joining that one first costs at most its last log line.
bool start_thread(tarn_thread& t, void* (*fn)(void*), tarn_rtsp_service* rec, const char* name)
{
    tarn_thread_join(t);
    // On failure the callers clear the change flags themselves, so blocks are not dropped for a
    // reset that never runs.
    int rc = tarn_thread_start(t, fn, rec, name);
    if (rc != 0)
        TARN_LOG(4, "%s can not create thread. errno[%d]\n", rc);
    return rc == 0;
}

void destroy_handle(avt_recv_handle*& handle)
{
    if (handle)
        avt_recv_destroy(handle);
    handle = nullptr;
}

avt_recv_handle* create_handle(tarn_rtsp_service* rec, int32_t connectionType, int32_t sessionId, const char* ip,
                               uint16_t port, avt_pkt_callback callback)
{
    // A global connection addresses the stream by session and channel, with the port used as the
    // channel id; a local one uses IP and port with a fixed receive buffer.
    avt_recv_param p{};
    p.conn_type = connectionType;
    p.channel_num = 1;
    if (connectionType == TARN_RTSP_GLOBAL) {
        p.global.session_id = sessionId;
        p.global.channel_id = port;
    } else {
        snprintf(p.local.ip_addr, sizeof p.local.ip_addr, "%s", ip);
        p.local.port_no = port;
        p.local.buff_size = TARN_RTSP_RECV_BUFFER;
    }
    p.context = rec;
    p.pkt_cb = callback;
    avt_recv_handle* handle = nullptr;
    return avt_recv_create(&p, &handle) == 0 ? handle : nullptr;
}

// Ends what a running record holds: the watch, both receive handles (so no callback runs any more) and
// the change threads those callbacks started.
void stop_record(tarn_rtsp_service* rec)
{
    {
        // watch_running is cleared under the watch mutex so the watch's wait predicate cannot miss
        // it between its check and its sleep.
        std::lock_guard<std::mutex> lock(rec->watch_mutex);
        rec->watch_running = 0;
    }
    rec->watch_wake.notify_all();
    tarn_thread_join(rec->watch_thread);
    // Handles go after the watch, which reads their rates, and before the change threads are
    // joined, so no callback can start a new thread after the join.
    destroy_handle(rec->video_handle);
    destroy_handle(rec->audio_handle);
    tarn_thread_join(rec->resolution_thread);
    tarn_thread_join(rec->audio_format_thread);
    rec->change_in_progress = 0;
    rec->audio_change_in_progress = 0;
    // session_id of -1 and running of 0 mark the record stopped for tarn_stop_rtsp_service and for
    // the next start.
    rec->session_id = -1;
    rec->running = 0;
}

// One watch check: both rates are read and restarted; true when neither stream delivered a byte.
bool both_silent(tarn_rtsp_service* rec)
{
    avt_recv_get_rate(rec->video_handle, &rec->video_rate);
    avt_recv_get_rate(rec->audio_handle, &rec->audio_rate);
    // Resetting after each read makes each check measure only the interval since the previous one.
    avt_recv_reset_rate(rec->video_handle);
    avt_recv_reset_rate(rec->audio_handle);
    return rec->video_rate == 0.0 && rec->audio_rate == 0.0;
}

}  // namespace

tarn_rtsp_settings& tarn_rtsp_settings_for_test() { return g_settings; }

tarn_rtsp_service* tarn_rtsp_find(const char* cameraId)
{
    // Null for a null id, an unknown camera or an index past the table.
    int32_t index = cameraId ? tarn_find_cameraIndex(cameraId) : -1;
    return index < 0 || index >= TARN_RTSP_MAX ? nullptr : &g_services[index];
}

int32_t tarn_initialize_rtp()
{
    // A second call does nothing, and the streams are not touched here.
    if (g_initialized)
        return 1;
    for (auto& rec : g_services) {
        memset(rec.camera_id, 0, sizeof rec.camera_id);
        rec.running = 0;
        rec.session_id = -1;
        rec.expected_resolution = -1;
        rec.audio_codec = 0;
        rec.video_handle = rec.audio_handle = nullptr;
        rec.change_in_progress = rec.audio_change_in_progress = 0;
        rec.magic_no = 0;
        rec.watch_running = 0;
        rec.new_resolution_index = 0;
        clear_received_flags(&rec);
        rec.no_receive_count = 0;
        rec.video_rate = rec.audio_rate = 0.0;
    }
    g_initialized = 1;
    return 1;
}

int32_t tarn_finalize_rtp()
{
    // exchange lets only the first call after an initialise do the work.
    if (!g_initialized.exchange(0))
        return 1;
    TARN_LOG(2, "%s \n");
    // A service left running would go on calling into the library after it is gone.
    for (auto& rec : g_services) {
        if (rec.running)
            stop_record(&rec);
        // Resetting the streams also drops their saved time base.
        rtsp_stream_reset(&rec.video_stream);
        rtsp_stream_reset(&rec.audio_stream);
    }
    return 1;
}

int32_t tarn_start_rtsp_service(const char* cameraId, int32_t connectionType, int32_t sessionId, uint16_t videoPort,
                                uint16_t audioPort, uint8_t magic_no, int32_t requestedResolution, uint8_t audioCodec)
{
    TARN_LOG(2, "%s type[%d] session_id[%d] video_port[%d] audio_port[%d] request_reso[%d]\n", connectionType,
             sessionId, videoPort, audioPort, requestedResolution);
    tarn_rtsp_service* rec = find_logged(cameraId);
    // Failures return 8 and success returns 1.
    if (rec == nullptr)
        return 8;
    // A second start must not leave the first one's handles and threads behind.
    if (rec->running)
        stop_record(rec);
    rec->session_id = sessionId;
    memset(rec->camera_id, 0, sizeof rec->camera_id);
    // At most one byte less than the buffer is copied, so the id stays terminated even when
    // truncated.
    strncpy(rec->camera_id, cameraId, sizeof rec->camera_id - 1);
    // An unknown requested index leaves -1, and the first valid video block then sets the expected
    // code.
    rec->expected_resolution = code_of_index(requestedResolution);
    rec->magic_no = magic_no;
    rec->audio_codec = audioCodec;
    rec->change_in_progress = 0;
    rec->audio_change_in_progress = 0;
    clear_received_flags(rec);
    rec->no_receive_count = 0;
    rec->video_rate = rec->audio_rate = 0.0;

    // Stays empty for a global connection, which does not use it.
    char ip[16] = {};
    if (connectionType == TARN_RTSP_LOCAL) {
        if (!tarn_getLocalIpAddressbySessionId(sessionId, ip)) {
            tarn_log_print(4, "libtarn", "%s\n", "tarn_getLocalIpAddressbySessionId failed");
            rec->session_id = -1;
            return 8;
        }
    } else if (connectionType != TARN_RTSP_GLOBAL) {
        TARN_LOG(4, "%s unknown type\n");
        rec->session_id = -1;
        return 8;
    }
    rec->video_handle = create_handle(rec, connectionType, sessionId, ip, videoPort, rtp_video_event_handler);
    rec->audio_handle = create_handle(rec, connectionType, sessionId, ip, audioPort, rtp_audio_event_handler);
    // Set before the watch thread starts so that its loop runs; stop_record clears it again if
    // anything fails.
    rec->watch_running = 1;
    if (rec->video_handle == nullptr || rec->audio_handle == nullptr ||
        !start_thread(rec->watch_thread, thread_check_connection, rec, "rtsp watch")) {
        tarn_log_print(4, "libtarn", "%s\n", "rtp_init_p2p failed");
        // destroy_handle skips a handle that was never created, so a partly built record is torn
        // down the same way.
        stop_record(rec);
        return 8;
    }
    rec->running = 1;
    return 1;
}

int32_t tarn_stop_rtsp_service(const char* cameraId, int32_t sessionId)
{
    tarn_rtsp_service* rec = find_logged(cameraId);
    if (rec == nullptr)
        return 8;
    // Returns 3 when nothing is running and 2 when another session id owns the record; the record
    // is left as it is.
    if (!rec->running) {
        tarn_log_print(3, "libtarn", "%s\n", "rtsp_service not running.");
        return 3;
    }
    if (rec->session_id != sessionId) {
        tarn_log_print(3, "libtarn", "%s\n", "session_id is wrong.");
        return 2;
    }
    stop_record(rec);
    return 1;
}

bool tarn_isRecivedAVData(const char* cameraId)
{
    tarn_rtsp_service* rec = find_logged(cameraId);
    // True once any block of either stream arrived since the flags were last cleared, even one
    // later dropped for its session or during a change.
    return rec != nullptr && (rec->video_received || rec->audio_received);
}

int32_t tarn_rtsp_attach_decoder(const char* cameraId)
{
    tarn_rtsp_service* rec = find_logged(cameraId);
    if (rec == nullptr)
        return 8;
    // The stream types decide in rtsp_group_to_object whether an AMR audio group is taken as a
    // plain payload.
    rec->video_stream.stream_type = RTSP_STREAM_VIDEO;
    rec->audio_stream.stream_type = RTSP_STREAM_AUDIO;
    live_stream_source video = rtsp_stream_source(&rec->video_stream);
    live_stream_source audio = rtsp_stream_source(&rec->audio_stream);
    return tarn_decoder_set_sources(cameraId, &video, &audio);
}

void rtp_video_event_handler(avt_recv_handle*, void* record, avt_blk block)
{
    auto* rec = static_cast<tarn_rtsp_service*>(record);
    const avt_blk_view& v = block.view;
    // Old-form blocks carry the resolution code in bits 2 to 4 of pkt_type, newer ones in the bits
    // above bit 0. Example: pkt_type 0x08 in the old form and 0x04 in the newer form both give
    // code 2.
    const int32_t code = v.form == AVT_FORM_OLD ? (v.pkt_type >> 2) & 7 : v.pkt_type >> 1;
    if (v.form != AVT_FORM_OLD && v.payload_type != kVideoPayloadType) {
        TARN_LOG(3, "%s not support payload type [%d]\n", static_cast<int32_t>(v.payload_type));
        return;
    }
    if (!camera_known(rec))
        return;
    // exchange makes this log appear once until the flags are cleared.
    if (!rec->video_received.exchange(1))
        TARN_LOG(2, "%s isFirstVideoPacket is ON\n");
    // A block of an earlier live session, or one that comes while the decoder restarts.
    if (v.magic_no != rec->magic_no || rec->change_in_progress)
        return;
    if (index_of_code(code) < 0) {
        TARN_LOG(2, "%s Invalid packet. reso[%d] pkt_type[0x%x]\n", code, v.pkt_type);
        return;
    }
    // -1 means no expected code yet, so the first valid block defines it.
    if (rec->expected_resolution < 0) {
        rec->expected_resolution = code;
        TARN_LOG(3, "%s Get First video packet. reso[%d] pkt_type[0x%x]\n", code, v.pkt_type);
    }
    // The block that shows the change is dropped, and change_in_progress drops every later video
    // block until the reset thread clears it. If the thread cannot start, the flag is cleared at
    // once and the decoder is not reset.
    if (code != rec->expected_resolution) {
        TARN_LOG(2, "%s Detected Resolution Change! [%d]->[%d] pkt_type[0x%x]\n", rec->expected_resolution.load(), code,
                 v.pkt_type);
        rec->change_in_progress = 1;
        rec->new_resolution_index = index_of_code(code);
        rec->expected_resolution = code;
        if (!start_thread(rec->resolution_thread, thread_change_resolution, rec, "reso change"))
            rec->change_in_progress = 0;
        return;
    }
    // The timestamp is read before the block is moved into the stream.
    const uint32_t timestamp = v.timestamp;
    if (rtsp_stream_insert(&rec->video_stream, std::move(block)) == -1)
        TARN_LOG(3, "%s v_option_p is null\n");
    else if (!rec->first_video_inserted.exchange(1))
        TARN_LOG(2, "%s First Insert Video Packet. timestamp[%u]\n", timestamp);
}

void rtp_audio_event_handler(avt_recv_handle*, void* record, avt_blk block)
{
    auto* rec = static_cast<tarn_rtsp_service*>(record);
    const avt_blk_view& v = block.view;
    if (!camera_known(rec))
        return;
    // Marked before the session check, so a block of another session still counts as received.
    rec->audio_received = 1;
    if (v.magic_no != rec->magic_no)
        return;
    if (rec->audio_change_in_progress) {
        TARN_LOG(2, "%s delete packet. \n");
        return;
    }
    // Only codec values 1 and 2 can start a change; other values go straight to the stream. Both
    // flags are set, so video blocks are also dropped while the decoder restarts with the new
    // audio codec.
    if ((v.audio_codec == 1 || v.audio_codec == 2) && v.audio_codec != rec->audio_codec) {
        TARN_LOG(2, "%s Detected Audio Format Change! [%d]->[%d]\n", rec->audio_codec.load(), v.audio_codec);
        rec->change_in_progress = 1;
        rec->audio_change_in_progress = 1;
        rec->audio_codec = v.audio_codec;
        if (!start_thread(rec->audio_format_thread, thread_change_audio_format, rec, "audio change"))
            rec->change_in_progress = rec->audio_change_in_progress = 0;
        return;
    }
    const uint32_t timestamp = v.timestamp;
    if (rtsp_stream_insert(&rec->audio_stream, std::move(block)) == -1)
        TARN_LOG(3, "%s a_option_p is null\n");
    else if (!rec->first_audio_inserted.exchange(1))
        TARN_LOG(2, "%s First Insert Audio Packet. timestamp[%u]\n", timestamp);
}

void* thread_change_resolution(void* record)
{
    auto* rec = static_cast<tarn_rtsp_service*>(record);
    TARN_LOG(2, "%s thread start.\n");
    char cameraId[32];
    memcpy(cameraId, rec->camera_id, sizeof cameraId);
    // Even when the camera is gone the flag is cleared, or every later block would be dropped.
    if (camera_known(rec)) {
        int32_t r = tarn_reset_decode(cameraId, rec->new_resolution_index);
        if (r != 1)
            TARN_LOG(3, "%s tarn_reset_decode [%d]\n", r);
    }
    // Clearing the received flags makes the first blocks after the reset log again.
    clear_received_flags(rec);
    rec->change_in_progress = 0;
    TARN_LOG(2, "%s thread exit.\n");
    return nullptr;
}

void* thread_change_audio_format(void* record)
{
    auto* rec = static_cast<tarn_rtsp_service*>(record);
    TARN_LOG(2, "%s thread start.\n");
    char cameraId[32];
    memcpy(cameraId, rec->camera_id, sizeof cameraId);
    // The decoder restarts at the current resolution. If the code is unknown the reset is skipped,
    // but the flags are still cleared below.
    const int32_t index = index_of_code(rec->expected_resolution);
    if (index < 0) {
        TARN_LOG(3, "%s current live resolution is wrong [%d]\n", rec->expected_resolution.load());
    } else if (camera_known(rec)) {
        int32_t r = tarn_reset_decode_with_audio(cameraId, index, rec->audio_codec);
        if (r != 1)
            TARN_LOG(3, "%s tarn_reset_decode [%d]\n", r);
    }
    clear_received_flags(rec);
    rec->change_in_progress = 0;
    rec->audio_change_in_progress = 0;
    TARN_LOG(2, "%s thread exit.\n");
    return nullptr;
}

void* thread_check_connection(void* record)
{
    auto* rec = static_cast<tarn_rtsp_service*>(record);
    // When the camera is unknown from the start, the watch ends at once.
    if (camera_known(rec)) {
        // The watch stands for the session the streams were started on. Once that session is gone (found
        // lost another way, or given up for a new one, which may carry the same id), the silence of its
        // streams says nothing of the camera, and the watch ends: after a reconnection it would report the
        // new session lost.
        const uint32_t session = tarn_get_session_serial(rec->camera_id);
        rec->no_receive_count = 0;
        avt_recv_reset_rate(rec->video_handle);
        avt_recv_reset_rate(rec->audio_handle);
        const auto period = std::chrono::milliseconds(g_settings.watch_period_msec);
        // A zero setting counts as 1. Example: a 500 ms period with checks every 4 wakes samples
        // the rates once every 2 s.
        const uint32_t every = g_settings.watch_checks_every ? g_settings.watch_checks_every : 1;
        uint32_t wakes = 0;
        std::unique_lock<std::mutex> lock(rec->watch_mutex);
        while (rec->watch_running) {
            // The predicate is true when stop_record cleared watch_running, which ends the loop
            // without a check.
            if (rec->watch_wake.wait_for(lock, period, [rec] { return !rec->watch_running; }))
                break;
            if (++wakes % every != 0)
                continue;
            // A serial of 0 means there is no session to watch.
            if (session == 0 || tarn_get_session_serial(rec->camera_id) != session)
                break;
            if (!both_silent(rec)) {
                rec->no_receive_count = 0;
                continue;
            }
            TARN_LOG(2, "%s no_recive_count[%u]\n", ++rec->no_receive_count);
            // The session is reported only after more than TARN_RTSP_NO_RECEIVE_LIMIT silent
            // checks in a row; any check with data starts the count over.
            if (rec->no_receive_count <= uint32_t{TARN_RTSP_NO_RECEIVE_LIMIT})
                continue;
            TARN_LOG(4, "%s Detected network disconnect by packet count.\n");
            // The watch mutex is released before the notification so stop_record, which takes it,
            // is not held up behind the call.
            lock.unlock();
            tarn_notify_session_close(rec->session_id, 1);
            rec->no_receive_count = 0;
            break;
        }
    }
    // Cleared on every exit path, so the record shows that the watch has ended.
    rec->watch_running = 0;
    TARN_LOG(2, "%s thread exit.\n");
    return nullptr;
}
