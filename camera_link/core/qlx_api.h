/*
 * Declares the library's C interface: result codes, the plain structs and callback types exchanged
 * with callers, the export table and every exported function. A caller initializes the library,
 * connects to obtain an opaque camera handle, runs commands on that handle, then disconnects and
 * finalizes. The vision benchmark follows this order with the Local variants. Results come back as
 * a status code, with data written through out-pointers. Data that arrives later comes through
 * registered callbacks.
 */
#pragma once
// Public interface of libqlx: connect to a camera by its camera id, run its commands, receive its
// notifications and live media. Every export returns a QLX_Result (or a text or handle, NULL on failure).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Success is 1 rather than 0, and zero is none of these codes. Test for QLX_Result_Success
// explicitly, as the vision benchmark does with != 1.
typedef int32_t QLX_Result;
enum {
    QLX_Result_Success = 1,
    QLX_Result_InvalidParameter = 2,
    QLX_Result_InvalidState = 3,
    QLX_Result_Busy = 4,
    QLX_Result_NotSupported = 5,
    QLX_Result_Timeout = 6,
    QLX_Result_NotFound = 7,
    QLX_Result_Failure = 8,
    // The numbering jumps from 8 to 11, so compare against the names rather than against ranges.
    QLX_Result_NotInitialized = 11,
    QLX_Result_ConnectionLost = 12,
    QLX_Result_InvalidData = 13,
    QLX_Result_PasswordRejected = 14,
};

// Connection types of QLX_GetConnectionType.
enum {
    // These are written through QLX_GetConnectionType's int32_t out-pointer, so the caller
    // compares a plain int against them.
    QLX_Connection_Unknown = 0,
    QLX_Connection_P2P = 1,
    QLX_Connection_Relay = 2,
    QLX_Connection_Lan = 3,
    QLX_Connection_LocalTcp = 4
};

// Camera change events of QLX_CameraChangeCallback beyond the camera's own status changes 0 to 12, 15 to 18.
enum { QLX_ChangeEvent_Disconnected = 13, QLX_ChangeEvent_Reconnected = 14 };

// Opaque: struct QLX_CameraItem is not defined here, so callers can only hold the pointer and pass
// it back. The connect functions return NULL on failure.
typedef struct QLX_CameraItem* QLX_CameraHandle;

// Six separate int32 fields with no zone or sub-second part. QLX_SetTime reads it through a const
// pointer and QLX_GetTime fills it.
typedef struct QLX_Time {
    int32_t year, month, day, hour, minute, second;
} QLX_Time;

typedef struct QLX_StorageInfo {
    // The byte counts are 64-bit, so sizes above 4 GiB fit. status is a plain int32 whose values
    // are not named here.
    uint64_t totalBytes, usedBytes, freeBytes;
    int32_t status;
} QLX_StorageInfo;

typedef struct QLX_MotionRegion {
    // Regions travel as arrays. QLX_EnableMotionDetection takes count of them, and
    // QLX_GetMotionDetection fills a caller array of capacity entries.
    int32_t x, y, width, height;
    int32_t sensitivity;
} QLX_MotionRegion;

typedef struct QLX_LocalCameraInfo {
    // The character buffers live inside the struct at fixed sizes; address holds a dotted IPv4
    // text of up to 15 characters plus its terminator. Changing any size or the field order
    // changes the layout shared by the library and its callers.
    char address[16];
    uint16_t port;
    char identifier[16];
    uint8_t data[40];
    char version[16];
    char cameraName[64];
} QLX_LocalCameraInfo;

/* I420: the U and V planes hold QLX_ChromaExtent(width) x QLX_ChromaExtent(height) samples, one for each
   2 x 2 block of luma samples, a half block at an odd edge included. */
typedef struct QLX_DecodedVideoFrame {
    // Each plane has its own stride. Row r of the Y plane starts at y + r * strideY, so step
    // between rows by the stride, not by the width.
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int32_t strideY, strideU, strideV;
    int32_t width, height;
} QLX_DecodedVideoFrame;

// Rounds up. A 5 x 3 frame has 3 x 2 chroma samples per plane, with the last column and row
// covering half blocks; an even extent such as 4 gives 2.
static inline int32_t QLX_ChromaExtent(int32_t lumaExtent) { return (lumaExtent + 1) / 2; }

// One callback receives both kinds of data, told apart by isVideo. The timestamp is an unsigned
// 32-bit value, so it wraps instead of going negative.
typedef int32_t (*QLX_LiveDataCallback)(int32_t isVideo, void* userData, void* data, int32_t size, uint32_t timestamp);
typedef int32_t (*QLX_LiveInfoCallback)(int32_t event, void* userData, int32_t* info);
typedef int32_t (*QLX_CameraChangeCallback)(int32_t eventId, void* userData, void* value);
// Each vision callback receives the handle of its camera, so a callback shared by several cameras
// can still tell them apart.
typedef int32_t (*QLX_FenroVisionCallback)(QLX_CameraHandle handle, void* userData, const void* data, int32_t length);
typedef int32_t (*QLX_FenroVisionEventCallback)(QLX_CameraHandle handle, void* userData, const void* data,
                                                int32_t length);

// The export table, one entry per exported function with its ordinal; the linker script is made from it.
// clang-format off
#define QLX_EXPORT_LIST(X) \
    X(1, QLX_Initialize) X(2, QLX_LocalInitialize) X(3, QLX_Finalize) X(4, QLX_LocalFinalize) \
    X(5, QLX_GetVersion) X(6, QLX_SetLogLevel) X(7, QLX_SetAuthenticationServerDomain) \
    X(8, QLX_SetLiveBufferingTime) X(9, QLX_SetLiveDecodeMode) X(10, QLX_SetFenroCommandTimeout) \
    X(11, QLX_FreeDecodedVideoBuffer) X(12, QLX_FreeDecodedAudioBuffer) X(13, QLX_FreeFileBuffer) \
    X(14, QLX_FreeLocalCameraList) X(15, QLX_Discover) X(16, QLX_GenerateDataSoundFile) \
    X(17, QLX_GenerateSecuritySoundFile) X(18, QLX_GenerateSecurityConnectionString) \
    X(19, QLX_Connect) X(20, QLX_LocalConnect) X(21, QLX_Disconnect) X(22, QLX_LocalDisconnect) \
    X(23, QLX_GetCameraVersion) X(24, QLX_CheckNewFirmware) X(25, QLX_UpdateFirmware) \
    X(26, QLX_LocalUpdateFirmware) X(27, QLX_SetNightVisionMode) X(28, QLX_GetNightVisionMode) \
    X(29, QLX_SetNightVisionStatus) X(30, QLX_GetNightVisionStatus) X(31, QLX_StartMaxNightVision) \
    X(32, QLX_SetSpeakerVolume) X(33, QLX_GetSpeakerVolume) X(34, QLX_SetMicSensitivity) \
    X(35, QLX_GetMicSensitivity) X(36, QLX_GetWiFiRSSI) X(37, QLX_GetConnectionType) \
    X(38, QLX_EnableSoundDetection) X(39, QLX_DisableSoundDetection) X(40, QLX_GetSoundDetection) \
    X(41, QLX_EnableMotionDetection) X(42, QLX_DisableMotionDetection) X(43, QLX_GetMotionDetection) \
    X(44, QLX_GetCameraMacAddress) X(45, QLX_GetStorageInfo) X(46, QLX_RequestStorageFormat) \
    X(47, QLX_IsSupportDownloadFileFast) X(48, QLX_DownloadFileFast) X(49, QLX_SetExposureTime) \
    X(50, QLX_GetExposureTime) X(51, QLX_SetCameraName) X(52, QLX_GetCameraName) X(53, QLX_RebootCamera) \
    X(54, QLX_FactoryResetCamera) X(55, QLX_SetCameraPassword) X(56, QLX_SetTime) X(57, QLX_GetTime) \
    X(58, QLX_EnterTalkMode) X(59, QLX_ExitTalkMode) X(60, QLX_TransferSoundData) \
    X(61, QLX_SetVideoResolution) X(62, QLX_GetVideoResolution) X(63, QLX_StartLive) X(64, QLX_StopLive) \
    X(65, QLX_TransferFenroVisionCommand) X(66, QLX_EnableEventMonitor) X(67, QLX_DisableEventMonitor) \
    X(68, QLX_SetFenroVisionCallbackWithCamera) X(69, QLX_SetFenroVisionEventCallbackWithCamera) \
    X(70, QLX_SetFenroVisionCallback) X(71, QLX_SetFenroVisionEventCallback)
// clang-format on

#define QLX_API __attribute__((visibility("default")))

// Life cycle and library settings.
QLX_API QLX_Result QLX_Initialize(void);
// The Local variants go together. The vision benchmark calls QLX_LocalInitialize before
// QLX_LocalConnect, and QLX_LocalDisconnect before QLX_LocalFinalize.
QLX_API QLX_Result QLX_LocalInitialize(void);
QLX_API QLX_Result QLX_Finalize(void);
QLX_API QLX_Result QLX_LocalFinalize(void);
QLX_API const char* QLX_GetVersion(void);
QLX_API void QLX_SetLogLevel(int32_t level);
QLX_API void QLX_SetAuthenticationServerDomain(const char* domain);
QLX_API void QLX_SetLiveBufferingTime(uint32_t videoMsec, uint32_t audioMsec);
QLX_API void QLX_SetLiveDecodeMode(int32_t mode);
// Returns a plain int32_t, not one declared as a QLX_Result.
QLX_API int32_t QLX_SetFenroCommandTimeout(int32_t msec);

// Buffers handed out by the library.
QLX_API QLX_Result QLX_FreeDecodedVideoBuffer(QLX_DecodedVideoFrame* frame);
QLX_API QLX_Result QLX_FreeDecodedAudioBuffer(void* pcm);
QLX_API QLX_Result QLX_FreeFileBuffer(void* buffer);
// Takes the array that QLX_Discover returns through its QLX_LocalCameraInfo** out-pointer.
QLX_API QLX_Result QLX_FreeLocalCameraList(QLX_LocalCameraInfo* list);

// Local network set-up.
QLX_API QLX_Result QLX_Discover(uint32_t searchTimeMSec, int32_t* count, QLX_LocalCameraInfo** list);
// Both sound-file generators write their output to the file named by fileName and take every input
// as a C string.
QLX_API QLX_Result QLX_GenerateDataSoundFile(const char* fileName, const char* ssid, const char* password,
                                             const char* token);
QLX_API QLX_Result QLX_GenerateSecuritySoundFile(const char* fileName, const char* ssid, const char* password,
                                                 const char* cameraPassword);
// Returns its result as text instead of writing a file, with NULL on failure.
QLX_API const char* QLX_GenerateSecurityConnectionString(const char* ssid, const char* password,
                                                         const char* cameraPassword);

// Connecting.
QLX_API QLX_CameraHandle QLX_Connect(const char* cameraId, const char* accessToken);
QLX_API QLX_CameraHandle QLX_LocalConnect(const char* ipAddress, const char* cameraPassword);
QLX_API QLX_Result QLX_Disconnect(QLX_CameraHandle handle);
// A handle from QLX_LocalConnect is returned through QLX_LocalDisconnect, as in the vision
// benchmark.
QLX_API QLX_Result QLX_LocalDisconnect(QLX_CameraHandle handle);

// Camera operations.
QLX_API const char* QLX_GetCameraVersion(QLX_CameraHandle handle);
QLX_API const char* QLX_CheckNewFirmware(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_UpdateFirmware(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_LocalUpdateFirmware(QLX_CameraHandle handle, const char* fileName);
QLX_API QLX_Result QLX_SetNightVisionMode(QLX_CameraHandle handle, int32_t mode);
// The getters write through a pointer, while the matching setters take the plain value.
QLX_API QLX_Result QLX_GetNightVisionMode(QLX_CameraHandle handle, int32_t* mode);
QLX_API QLX_Result QLX_SetNightVisionStatus(QLX_CameraHandle handle, int32_t status);
QLX_API QLX_Result QLX_GetNightVisionStatus(QLX_CameraHandle handle, int32_t* status);
QLX_API QLX_Result QLX_StartMaxNightVision(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_SetSpeakerVolume(QLX_CameraHandle handle, int32_t volume);
QLX_API QLX_Result QLX_GetSpeakerVolume(QLX_CameraHandle handle, int32_t* volume);
QLX_API QLX_Result QLX_SetMicSensitivity(QLX_CameraHandle handle, int32_t sensitivity);
QLX_API QLX_Result QLX_GetMicSensitivity(QLX_CameraHandle handle, int32_t* sensitivity);
QLX_API QLX_Result QLX_GetWiFiRSSI(QLX_CameraHandle handle, int32_t* rssi);
QLX_API QLX_Result QLX_GetConnectionType(QLX_CameraHandle handle, int32_t* type);
QLX_API QLX_Result QLX_EnableSoundDetection(QLX_CameraHandle handle, int32_t sensitivity);
QLX_API QLX_Result QLX_DisableSoundDetection(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_GetSoundDetection(QLX_CameraHandle handle, int32_t* enabled, int32_t* sensitivity);
// The regions pointer is const, so the call reads the array without changing it.
QLX_API QLX_Result QLX_EnableMotionDetection(QLX_CameraHandle handle, const QLX_MotionRegion* regions, int32_t count);
QLX_API QLX_Result QLX_DisableMotionDetection(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_GetMotionDetection(QLX_CameraHandle handle, int32_t* enabled, QLX_MotionRegion* regions,
                                          int32_t capacity, int32_t* count);
QLX_API const char* QLX_GetCameraMacAddress(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_GetStorageInfo(QLX_CameraHandle handle, QLX_StorageInfo* info);
QLX_API QLX_Result QLX_RequestStorageFormat(QLX_CameraHandle handle, int32_t* detail);
QLX_API int32_t QLX_IsSupportDownloadFileFast(QLX_CameraHandle handle);
// size and buffer are both out-pointers; the call hands back a buffer and its size together.
QLX_API QLX_Result QLX_DownloadFileFast(QLX_CameraHandle handle, int32_t fileExt, const char* fileName,
                                        int32_t timeoutMSec, int32_t* size, void** buffer);
// Exposure travels as a double, unlike the int32 settings around it.
QLX_API QLX_Result QLX_SetExposureTime(QLX_CameraHandle handle, double exposure);
QLX_API QLX_Result QLX_GetExposureTime(QLX_CameraHandle handle, double* exposure);
QLX_API QLX_Result QLX_SetCameraName(QLX_CameraHandle handle, const char* name);
QLX_API const char* QLX_GetCameraName(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_RebootCamera(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_FactoryResetCamera(QLX_CameraHandle handle);
// The current password is required along with the new one.
QLX_API QLX_Result QLX_SetCameraPassword(QLX_CameraHandle handle, const char* currentPassword, const char* newPassword);
QLX_API QLX_Result QLX_SetTime(QLX_CameraHandle handle, const QLX_Time* time);
QLX_API QLX_Result QLX_GetTime(QLX_CameraHandle handle, QLX_Time* time);

// Live media, talk-back and resolution.
QLX_API QLX_Result QLX_EnterTalkMode(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_ExitTalkMode(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_TransferSoundData(QLX_CameraHandle handle, const void* data, int32_t size);
QLX_API QLX_Result QLX_SetVideoResolution(QLX_CameraHandle handle, int32_t resolution);
QLX_API QLX_Result QLX_GetVideoResolution(QLX_CameraHandle handle, int32_t* resolution);
// The two callbacks take a userData argument of the same type as the one passed here. resolution
// is a parameter of each start.
QLX_API QLX_Result QLX_StartLive(QLX_CameraHandle handle, void* userData, int32_t resolution,
                                 QLX_LiveDataCallback dataCallback, QLX_LiveInfoCallback infoCallback);
QLX_API QLX_Result QLX_StopLive(QLX_CameraHandle handle);

// Vision commands and events, camera changes.
QLX_API QLX_Result QLX_TransferFenroVisionCommand(QLX_CameraHandle handle, const void* data, int32_t length);
// The callback registered here also receives QLX_ChangeEvent_Disconnected and
// QLX_ChangeEvent_Reconnected, besides the camera's own status changes.
QLX_API QLX_Result QLX_EnableEventMonitor(QLX_CameraHandle handle, void* userData, QLX_CameraChangeCallback callback);
QLX_API QLX_Result QLX_DisableEventMonitor(QLX_CameraHandle handle);
QLX_API QLX_Result QLX_SetFenroVisionCallbackWithCamera(QLX_CameraHandle handle, QLX_FenroVisionCallback callback,
                                                        void* userData);
QLX_API QLX_Result QLX_SetFenroVisionEventCallbackWithCamera(QLX_CameraHandle handle,
                                                             QLX_FenroVisionEventCallback callback, void* userData);
// These registrations take no handle, unlike the WithCamera forms above.
QLX_API QLX_Result QLX_SetFenroVisionCallback(QLX_FenroVisionCallback callback, void* userData);
QLX_API QLX_Result QLX_SetFenroVisionEventCallback(QLX_FenroVisionEventCallback callback, void* userData);

#ifdef __cplusplus
}
#endif
