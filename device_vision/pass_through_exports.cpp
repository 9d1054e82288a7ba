// The general camera operations of the camera link library, offered here so that a program links one
// library: each checks the handle and its own arguments, calls the camera link export of the same name with
// the handle's camera and maps the result.
#include "pass_through.h"
#include "tavikw_api.h"
#include "vision_transport.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace tavikw;

namespace {

// Atomic, because SetFastDownloadTimeout may store a new value while a download on another thread
// reads it.
std::atomic<int32_t> fastDownloadTimeoutMs{60000};

// The common frame of the exports that take a handle: 20 for a bad handle, 2 when the arguments are
// refused, else the mapped result of the one camera link call.
template <typename Call>
TavikW_Result OnCamera(TavikW_Handle* handle, bool argumentsOk, Call call)
{
    // The handle is checked before the arguments, so a call with a bad handle and a bad argument
    // reports the bad handle. The camera link is never called unless both checks pass.
    if (!ValidHandle(handle))
        return TavikW_Result_BadHandle;
    if (!argumentsOk)
        return TavikW_Result_BadArgument;
    return tavikw_map_result(call(handle->camera));
}

// A getter of one value: the caller's variable is written only when the camera link succeeded.
template <typename T, typename Get>
TavikW_Result GetValue(TavikW_Handle* handle, T* out, Get get)
{
    return OnCamera(handle, out != nullptr, [&](QLX_CameraHandle camera) {
        // The value starts value-initialised and reaches the caller only on success, so on any
        // failure the caller's variable keeps its old contents.
        T value{};
        int32_t r = get(camera, &value);
        if (r == QLX_Result_Success)
            *out = value;
        return r;
    });
}

// A text of the camera link copied, terminated, into the caller's buffer of `size` bytes.
TavikW_Result CopyText(const char* text, char* out, size_t size)
{
    // The length is bounded by size - 1, which keeps room for the terminator. With size 32 and a
    // 40-character text, 31 characters are copied and out[31] is set to zero. The result is always
    // Success.
    size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return TavikW_Result_Success;
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

namespace tavikw {
void SetFastDownloadTimeout(int32_t milliseconds) { fastDownloadTimeoutMs = milliseconds; }
}  // namespace tavikw

extern "C" {

TavikW_Result TavikW_Initialize(void)
try {
    const int32_t r = QLX_Initialize();
    // This runs whatever the camera link reported, and the mapped result is still returned.
    ForgetRegistration();  // the camera link starts or ends without our vision callback
    return tavikw_map_result(r);
} catch (...) {
    return TavikW_Result_Failure;
}
TavikW_Result TavikW_Finalize(void)
try {
    const int32_t r = QLX_Finalize();
    ForgetRegistration();  // the camera link starts or ends without our vision callback
    return tavikw_map_result(r);
} catch (...) {
    return TavikW_Result_Failure;
}
TavikW_Result TavikW_LocalInitialize(void)
try {
    const int32_t r = QLX_LocalInitialize();
    ForgetRegistration();  // the camera link starts or ends without our vision callback
    return tavikw_map_result(r);
} catch (...) {
    return TavikW_Result_Failure;
}
TavikW_Result TavikW_LocalFinalize(void)
try {
    const int32_t r = QLX_LocalFinalize();
    ForgetRegistration();  // the camera link starts or ends without our vision callback
    return tavikw_map_result(r);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_Connect(TavikW_Handle* handle, const char* cameraId, const char* accessToken)
try {
    if (!ValidHandle(handle))
        return TavikW_Result_BadHandle;
    if (!cameraId || !accessToken)
        return TavikW_Result_BadArgument;
    // The camera link's result replaces the handle's camera outright, so a failed connect leaves
    // the handle with no camera, even one it had before.
    handle->camera = QLX_Connect(cameraId, accessToken);
    return handle->camera ? TavikW_Result_Success : TavikW_Result_Failure;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_LocalConnect(TavikW_Handle* handle, const char* address, const char* password)
try {
    if (!ValidHandle(handle))
        return TavikW_Result_BadHandle;
    if (!address || !password)
        return TavikW_Result_BadArgument;
    handle->camera = QLX_LocalConnect(address, password);
    return handle->camera ? TavikW_Result_Success : TavikW_Result_Failure;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_Disconnect(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, [&](QLX_CameraHandle camera) {
        // The camera is cleared only on success, so after a failed disconnect the handle still
        // names the camera and the call can be retried.
        int32_t r = QLX_Disconnect(camera);
        if (r == QLX_Result_Success)
            handle->camera = nullptr;
        return r;
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_LocalDisconnect(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, [&](QLX_CameraHandle camera) {
        // As in TavikW_Disconnect, the camera stays on the handle unless the camera link reports
        // success.
        int32_t r = QLX_LocalDisconnect(camera);
        if (r == QLX_Result_Success)
            handle->camera = nullptr;
        return r;
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetCameraVersion(TavikW_Handle* handle, char* text)
try {
    return OnCamera(handle, text != nullptr, [&](QLX_CameraHandle camera) -> TavikW_Result {
        const char* v = QLX_GetCameraVersion(camera);
        // The caller's buffer must hold 128 bytes. A null or empty version string is a Failure,
        // and then the buffer is left untouched.
        return v && *v ? CopyText(v, text, 128) : TavikW_Result_Failure;
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetCameraMacAddress(TavikW_Handle* handle, char* text)
try {
    return OnCamera(handle, text != nullptr, [&](QLX_CameraHandle camera) -> TavikW_Result {
        const char* mac = QLX_GetCameraMacAddress(camera);
        // The caller's buffer must hold 32 bytes; a longer address is cut to 31 characters and
        // terminated.
        return mac && *mac ? CopyText(mac, text, 32) : TavikW_Result_Failure;
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_CheckNewFirmware(TavikW_Handle* handle, char* text)
try {
    return OnCamera(handle, text != nullptr, [&](QLX_CameraHandle camera) -> TavikW_Result {
        const char* v = QLX_CheckNewFirmware(camera);
        if (!v) {
            std::memset(text, 0, 128);  // no newer firmware
            return TavikW_Result_Success;
        }
        // An empty string from the camera link is copied as an empty text and counts as Success,
        // the same as no firmware.
        return CopyText(v, text, 128);
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_UpdateFirmware(TavikW_Handle* handle)
try {
    // The camera link function is passed directly as the call, because it takes only the camera.
    return OnCamera(handle, true, QLX_UpdateFirmware);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_LocalUpdateFirmware(TavikW_Handle* handle, const char* fileName)
try {
    // The file name is only checked for null here and is passed to the camera link unchanged.
    return OnCamera(handle, fileName != nullptr,
                    [&](QLX_CameraHandle camera) { return QLX_LocalUpdateFirmware(camera, fileName); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetNightVisionMode(TavikW_Handle* handle, int32_t mode)
try {
    // InRange is inclusive, so 0, 1 and 2 pass. A mode of 3 returns BadArgument without reaching
    // the camera.
    return OnCamera(handle, InRange(mode, 0, 2),
                    [&](QLX_CameraHandle camera) { return QLX_SetNightVisionMode(camera, mode); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetNightVisionMode(TavikW_Handle* handle, int32_t* mode)
try {
    // The camera link getter is handed to GetValue as it is, so mode is written only when it
    // reports success.
    return GetValue(handle, mode, QLX_GetNightVisionMode);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetNightVisionStatus(TavikW_Handle* handle, int32_t status)
try {
    return OnCamera(handle, InRange(status, 0, 2),
                    [&](QLX_CameraHandle camera) { return QLX_SetNightVisionStatus(camera, status); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetNightVisionStatus(TavikW_Handle* handle, int32_t* status)
try {
    return GetValue(handle, status, QLX_GetNightVisionStatus);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_StartMaxNightVision(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, QLX_StartMaxNightVision);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_EnableEventMonitor(TavikW_Handle* handle, void* userData, QLX_CameraChangeCallback callback)
try {
    return OnCamera(handle, callback != nullptr,
                    [&](QLX_CameraHandle camera) { return QLX_EnableEventMonitor(camera, userData, callback); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_DisableEventMonitor(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, QLX_DisableEventMonitor);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetSpeakerVolume(TavikW_Handle* handle, int32_t volume)
try {
    // No range is checked here: any volume goes to the camera link, and the camera link's result
    // is what gets reported.
    return OnCamera(handle, true, [&](QLX_CameraHandle camera) { return QLX_SetSpeakerVolume(camera, volume); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetSpeakerVolume(TavikW_Handle* handle, int32_t* volume)
try {
    return GetValue(handle, volume, QLX_GetSpeakerVolume);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetMicSensitivity(TavikW_Handle* handle, int32_t value)
try {
    // Like the speaker volume, the sensitivity is not range-checked before it reaches the camera
    // link.
    return OnCamera(handle, true, [&](QLX_CameraHandle camera) { return QLX_SetMicSensitivity(camera, value); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetMicSensitivity(TavikW_Handle* handle, int32_t* value)
try {
    return GetValue(handle, value, QLX_GetMicSensitivity);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetWiFiRSSI(TavikW_Handle* handle, int32_t* rssi)
try {
    return GetValue(handle, rssi, QLX_GetWiFiRSSI);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_RequestStorageFormat(TavikW_Handle* handle, int32_t* detail)
try {
    return GetValue(handle, detail, QLX_RequestStorageFormat);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetConnectionType(TavikW_Handle* handle, int32_t* type)
try {
    return GetValue(handle, type, QLX_GetConnectionType);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_StartLive(TavikW_Handle* handle, void* userData, int32_t resolution,
                               QLX_LiveDataCallback dataCallback, QLX_LiveInfoCallback infoCallback)
try {
    // Both callbacks are required, and the resolution must be 0 to 2.
    return OnCamera(handle, InRange(resolution, 0, 2) && dataCallback && infoCallback, [&](QLX_CameraHandle camera) {
        return QLX_StartLive(camera, userData, resolution, dataCallback, infoCallback);
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_StopLive(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, QLX_StopLive);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_FreeDecodedVideoBuffer(TavikW_Handle* handle, QLX_DecodedVideoFrame* frame)
try {
    // The camera is not used, but the handle must still be valid before the frame is freed.
    return OnCamera(handle, frame != nullptr, [&](QLX_CameraHandle) { return QLX_FreeDecodedVideoBuffer(frame); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_FreeDecodedAudioBuffer(TavikW_Handle* handle, void* pcm)
try {
    return OnCamera(handle, pcm != nullptr, [&](QLX_CameraHandle) { return QLX_FreeDecodedAudioBuffer(pcm); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_EnterTalkMode(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, QLX_EnterTalkMode);
} catch (...) {
    return TavikW_Result_Failure;
}
TavikW_Result TavikW_ExitTalkMode(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, QLX_ExitTalkMode);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_TransferSoundData(TavikW_Handle* handle, const void* data, int32_t size)
try {
    // Only the data pointer is checked; size goes to the camera link unchecked.
    return OnCamera(handle, data != nullptr,
                    [&](QLX_CameraHandle camera) { return QLX_TransferSoundData(camera, data, size); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetVideoResolution(TavikW_Handle* handle, int32_t resolution)
try {
    return OnCamera(handle, InRange(resolution, 0, 2),
                    [&](QLX_CameraHandle camera) { return QLX_SetVideoResolution(camera, resolution); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetVideoResolution(TavikW_Handle* handle, int32_t* resolution)
try {
    return GetValue(handle, resolution, QLX_GetVideoResolution);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_EnableSoundDetection(TavikW_Handle* handle, int32_t sensitivity)
try {
    // The sensitivity is not range-checked here.
    return OnCamera(handle, true,
                    [&](QLX_CameraHandle camera) { return QLX_EnableSoundDetection(camera, sensitivity); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_DisableSoundDetection(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, QLX_DisableSoundDetection);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetSoundDetection(TavikW_Handle* handle, int32_t* enabled, int32_t* sensitivity)
try {
    // Both out pointers are passed straight to the camera link, which fills them itself.
    return OnCamera(handle, enabled && sensitivity,
                    [&](QLX_CameraHandle camera) { return QLX_GetSoundDetection(camera, enabled, sensitivity); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_EnableMotionDetection(TavikW_Handle* handle, int32_t count, const TavikW_MotionRegion* regions)
try {
    // More regions than the camera takes are refused rather than cut silently.
    return OnCamera(handle, regions && InRange(count, 0, TavikW_MaxMotionRegions), [&](QLX_CameraHandle camera) {
        // Slots past count stay zero, and only count entries are announced to the camera link. A
        // count of 0 with non-null regions passes the check and sends an empty list.
        QLX_MotionRegion repacked[TavikW_MaxMotionRegions] = {};
        for (int32_t i = 0; i < count; ++i)
            repacked[i] = {regions[i].x, regions[i].y, regions[i].width, regions[i].height, regions[i].sensitivity};
        return QLX_EnableMotionDetection(camera, repacked, count);
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_DisableMotionDetection(TavikW_Handle* handle)
try {
    return OnCamera(handle, true, QLX_DisableMotionDetection);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetMotionDetection(TavikW_Handle* handle, int32_t* enabled, int32_t* count,
                                        TavikW_MotionRegion* regions)
try {
    return OnCamera(handle, enabled && count && regions, [&](QLX_CameraHandle camera) {
        QLX_MotionRegion got[TavikW_MaxMotionRegions] = {};
        int32_t n = 0;
        // The fixed capacity is passed so that the camera link fills at most got's size.
        int32_t r = QLX_GetMotionDetection(camera, enabled, got, TavikW_MaxMotionRegions, &n);
        if (r == QLX_Result_Success) {
            // The reported count is clamped before it is used as a loop bound into got and the
            // caller's array. A reported -3 becomes 0, and anything above TavikW_MaxMotionRegions
            // becomes that maximum. regions and count are written only on success.
            n = std::clamp(n, 0, static_cast<int32_t>(TavikW_MaxMotionRegions));
            for (int32_t i = 0; i < n; ++i)
                regions[i] = {got[i].x, got[i].y, got[i].width, got[i].height,
                              static_cast<uint8_t>(got[i].sensitivity)};
            *count = n;
        }
        return r;
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetStorageInfo(TavikW_Handle* handle, TavikW_StorageInfo* info)
try {
    return OnCamera(handle, info != nullptr, [&](QLX_CameraHandle camera) {
        QLX_StorageInfo s{};
        int32_t r = QLX_GetStorageInfo(camera, &s);
        if (r == QLX_Result_Success) {
            // Each byte count is turned to whole KiB by a shift of 10, which drops any remainder,
            // and is then narrowed to 32 bits.
            auto kib = [](uint64_t bytes) { return static_cast<int32_t>(static_cast<uint32_t>(bytes >> 10)); };
            info->totalKiB = kib(s.totalBytes);
            info->freeKiB = kib(s.freeBytes);
            info->usedKiB = kib(s.usedBytes);
            // Rounding each value down on its own can make the three disagree, so used is
            // recomputed from total and free. With 2048 total, 1500 free and 548 used bytes, the
            // KiB values are 2, 1 and 0; since 2 is not 1 + 0, used becomes 1.
            if (info->totalKiB != info->usedKiB + info->freeKiB)
                info->usedKiB = info->totalKiB - info->freeKiB;
            info->state = s.status;
        }
        return r;
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_IsSupportDownloadFileFast(TavikW_Handle* handle, int32_t* supported)
try {
    if (!ValidHandle(handle))
        return TavikW_Result_BadHandle;
    if (!supported)
        return TavikW_Result_BadArgument;
    // Only the camera link's "yes" (1) is support; an error code is not.
    *supported = QLX_IsSupportDownloadFileFast(handle->camera) == 1 ? 1 : 0;
    return TavikW_Result_Success;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_DownloadFileFast(TavikW_Handle* handle, int32_t fileType, const char* fileName, int32_t nameLength,
                                      int32_t* size, void** buffer)
try {
    // Both ranges are inclusive: names of 5 to 60 characters and file types 1 to 8. nameLength is
    // only checked and is not passed to the camera link.
    bool ok = fileName && size && buffer && InRange(nameLength, 5, 60) && InRange(fileType, 1, 8);
    TavikW_Result r = OnCamera(handle, ok, [&](QLX_CameraHandle camera) {
        // A bounded wait: a part that never comes must not hold the camera's command lock for ever.
        return QLX_DownloadFileFast(camera, fileType, fileName, fastDownloadTimeoutMs.load(), size, buffer);
    });
    // Two results are renamed for this export, after the common mapping: InvalidState becomes
    // FileNotReady and NotFound becomes NoSuchFile. Every other result, including BadHandle and
    // BadArgument, passes through unchanged.
    return r == TavikW_Result_InvalidState ? TavikW_Result_FileNotReady
           : r == TavikW_Result_NotFound   ? TavikW_Result_NoSuchFile
                                           : r;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_FreeFileBuffer(TavikW_Handle* handle, void* buffer)
try {
    return OnCamera(handle, buffer != nullptr, [&](QLX_CameraHandle) { return QLX_FreeFileBuffer(buffer); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetCameraPassword(TavikW_Handle* handle, const char* current, const char* next)
try {
    return OnCamera(handle, current && next,
                    [&](QLX_CameraHandle camera) { return QLX_SetCameraPassword(camera, current, next); });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetTime(TavikW_Handle* handle, const TavikW_DateTime* time)
try {
    return OnCamera(handle, time != nullptr, [&](QLX_CameraHandle camera) {
        // The fields are copied one by one into the camera link's own time type.
        const QLX_Time t{time->year, time->month, time->day, time->hour, time->minute, time->second};
        return QLX_SetTime(camera, &t);
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetTime(TavikW_Handle* handle, TavikW_DateTime* time)
try {
    return OnCamera(handle, time != nullptr, [&](QLX_CameraHandle camera) {
        QLX_Time t{};
        int32_t r = QLX_GetTime(camera, &t);
        if (r == QLX_Result_Success)
            *time = {t.year, t.month, t.day, t.hour, t.minute, t.second};
        return r;
    });
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GenerateDataSoundFile(const char* fileName, const char* ssid, const char* password,
                                           const char* token)
try {
    // This export needs no handle, only the four strings.
    if (!fileName || !ssid || !password || !token)
        return TavikW_Result_BadArgument;
    return tavikw_map_result(QLX_GenerateDataSoundFile(fileName, ssid, password, token));
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GenerateSecuritySoundFile(const char* fileName, const char* ssid, const char* password,
                                               const char* cameraPassword)
try {
    if (!fileName || !ssid || !password || !cameraPassword)
        return TavikW_Result_BadArgument;
    return tavikw_map_result(QLX_GenerateSecuritySoundFile(fileName, ssid, password, cameraPassword));
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetAuthenticationServerDomain(const char* domain)
try {
    if (!domain)
        return TavikW_Result_BadArgument;
    // The camera link call returns nothing here, so a non-null domain always yields Success.
    QLX_SetAuthenticationServerDomain(domain);
    return TavikW_Result_Success;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_Discover(uint32_t timeoutMs, int32_t* count, QLX_LocalCameraInfo** list)
try {
    // Both bounds are inclusive: 500 and 60000 pass, while 499 returns BadArgument without
    // searching.
    if (timeoutMs < 500 || timeoutMs > 60000 || !count || !list)
        return TavikW_Result_BadArgument;
    return tavikw_map_result(QLX_Discover(timeoutMs, count, list));
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_FreeLocalCameraList(QLX_LocalCameraInfo* list)
try {
    if (!list)
        return TavikW_Result_BadArgument;
    return tavikw_map_result(QLX_FreeLocalCameraList(list));
} catch (...) {
    return TavikW_Result_Failure;
}

}  // extern "C"
