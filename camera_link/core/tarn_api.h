#pragma once
// Internal API layer: the library's life cycle and the TARN_ operations the exports call, by camera id.
// Results are QLX_Result values.
#include "tarn_cmd.h"
#include "tarn_command.h"
#include "tarn_live.h"
#include "tarn_network.h"

#include <cstdint>

constexpr const char* TARN_VERSION_TEXT = "V.01.20.01.00";

// Life cycle.
int32_t tarn_initialize_inner(uint8_t global);
int32_t tarn_finalize_inner(uint8_t global);
bool tarn_isInitialized();
bool tarn_isLocalInitialized();
const char* TARN_GetVersion();
int32_t TARN_SetVideoFrameColorSpace(int32_t colourSpace);

// Camera operations.
int32_t TARN_GetCameraVersion(const char* cameraId, char* text /* 64 bytes */);
int32_t TARN_CheckCameraFwUpdate(const char* cameraId, char* text, uint32_t length);
int32_t TARN_UpdateCameraFw(const char* cameraId, int32_t* detail);
int32_t TARN_SetNightVisionMode(const char* cameraId, int32_t mode);
int32_t TARN_GetNightVisionMode(const char* cameraId, int32_t* mode);
int32_t TARN_SetNightVisionStatus(const char* cameraId, int32_t status);
int32_t TARN_GetNightVisionStatus(const char* cameraId, int32_t* status);
int32_t TARN_SetSpeakerVolume(const char* cameraId, uint8_t volume);
int32_t TARN_GetSpeakerVolume(const char* cameraId, uint8_t* volume);
int32_t TARN_GetConnectedRSSI(const char* cameraId, int32_t* rssi);
int32_t TARN_GetConnectionMode(const char* cameraId, int32_t* type);
int32_t TARN_EnableNotificationCameraChanges(const char* cameraId, void* context, tarn_change_handler handler);
int32_t TARN_DisableNotificationCameraChanges(const char* cameraId);
int32_t TARN_EnableSoundDetection(const char* cameraId, int32_t value);
int32_t TARN_DisableSoundDetection(const char* cameraId);
int32_t TARN_GetSoundDetection(const char* cameraId, int32_t* value);
int32_t TARN_GetVideoRecordingInfo(const char* cameraId, int32_t protocolVersion, int32_t value,
                                   tarn_recording_info* info);
int32_t TARN_ConnectCameraWithAuth(const char* cameraId, const char* accessToken);
int32_t TARN_LocalConnectCamera(const char* ipAddress, const char* cameraPassword);
int32_t TARN_DisconnectCamera(const char* cameraId);
int32_t TARN_FormatStorage(const char* cameraId, tarn_format_handler handler, void* context, int32_t* detail);

// Code-page conversions between the process's code page and UTF-8; the caller frees the result.
char* tarn_acp_to_utf8(const char* text);
char* tarn_utf8_to_acp(const char* text);
