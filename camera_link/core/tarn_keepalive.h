#pragma once
// Keepalive, loss and reconnection: the keepalive sender of each session, the report of a lost session,
// the thread that reconnects lost cameras and the watchdog of pending P2P connects.
#include "tarn_command.h"
#include "tarn_session_table.h"

#include <cstdint>

// Starts the record's keepalive sender for the camera (one whose sender ended on its own is joined
// first) / ends it and waits for it, unless the caller is the sender itself.
void tarn_start_keepalive_sender(tarn_network_manage& rec, const char* cameraId);
void tarn_stop_keepalive_sender(tarn_network_manage& rec);

// Reports the session lost to the change handlers and the live layer, once, and marks it for reconnection.
int32_t tarn_notify_session_close(int32_t sessionId, uint8_t autoReconnect);
int32_t tarn_reConnectCamera(const char* cameraId, int32_t* sessionIdOut);
int32_t tarn_start_retry_thread();
void tarn_stop_retry_thread();
int32_t tarn_start_local_camera_scan();
int32_t tarn_stop_local_camera_scan();

// The receive thread's keepalive watch, once a read: a session without a keepalive reply for the watch
// period, and without a live view, is reported lost.
void tarn_watch_keepalive(int32_t sessionId, tarn_command_state& st);
// Starts the watch period again / pauses the watch (a connect in progress).
int32_t tarn_reset_keepalive_time(const char* cameraId);
int32_t tarn_pause_keepalive(const char* cameraId, uint8_t pause);
// The live layer's answer to "does this session carry a live view?". Set when the library initializes;
// until then no session counts as live.
void tarn_set_live_check(bool (*sessionIsLive)(int32_t sessionId));
