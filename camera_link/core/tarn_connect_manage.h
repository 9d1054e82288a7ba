#pragma once
// The P2P connects in progress, by camera: a disconnect gives up a camera's pending connect, and the
// watchdog stops those pending too long.
#include <cstdint>

// False when the list is full.
bool tarn_connect_manage_add(const char* cameraId, int32_t sessionId);
void tarn_connect_manage_remove(const char* cameraId);
// Session id of a pending connect of the camera, or -1.
int32_t tarn_connect_manage_find(const char* cameraId);
// Stops pending connects until none is left or the attempts run out.
void tarn_connect_manage_stop_all(const char* cameraIdOrNull);
// Stops every pending connect once, without waiting for it to end.
void tarn_connect_manage_stop_each();
// Stops the connects pending longer than limitMs; the watchdog's pass.
void tarn_connect_manage_stop_expired(uint32_t limitMs);
