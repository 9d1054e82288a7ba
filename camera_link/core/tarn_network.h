#pragma once
// Connecting and disconnecting cameras, and the life cycle of the session layer. A camera id shorter than
// 16 characters is an address reached over TCP, a UID of 20 or more a camera reached through the P2P
// SDK; the command link (tarn_command_link.h) carries the bytes of both.
#include "tarn_command_link.h"
#include "tarn_session_table.h"

#include <cstdint>

int32_t tarn_connectCameraEx(const char* cameraId, const char* accessToken, int32_t* sessionIdOut, uint8_t reconnect,
                             const char* cameraPassword);
int32_t tarn_disconnectCameraEx(int32_t sessionId, uint8_t keepForReconnect);
int32_t tarn_disconnectCameraByCameraId(const char* cameraId);
int32_t tarn_disconnect_all_camera(uint8_t global);

// Layer life cycle.
int32_t tarn_networkInitialize(uint8_t useP2P);
int32_t tarn_networkInitializeP2POnly();
int32_t tarn_networkFinalize();
bool tarn_network_initialized();
