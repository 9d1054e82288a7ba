/*
 * Stands in for the camera library's C functions in tests. Each function appends its name and
 * camera handle to one shared call log and returns one configurable result. Tests set that result,
 * the texts, the storage info and the motion regions through the fake_qlx setters. They then call
 * the code under test and read Calls() and RegionsSent(). Reset returns every setting to its start
 * value and empties both logs, because this state is shared by all tests in the process.
 */
#include "fake_qlx.h"

#include <cstring>

namespace fake_qlx {
namespace {

// Returned by every recorded call, and for the connect functions it decides between a handle and
// null.
int32_t answer = QLX_Result_Success;
const char* versionText = "V.04.04.04.07";
const char* macText = "00:11:22:33:44:55";
// Null by default, so QLX_CheckNewFirmware returns null unless a test sets a text.
const char* firmwareText = nullptr;
QLX_StorageInfo storage{};
std::vector<QLX_MotionRegion> regions;
std::vector<QLX_MotionRegion> regionsSent;
std::vector<Call> calls;
// A fixed non-null value handed out as the connected camera; this file never dereferences it.
QLX_CameraItem* const connected = reinterpret_cast<QLX_CameraItem*>(0x1234);

// Logs before returning the answer, so a call is recorded even when it is made to fail.
int32_t Record(const char* name, QLX_CameraHandle camera)
{
    calls.push_back({name, camera});
    return answer;
}

}  // namespace

// Returned by reference, so tests can clear or inspect the log directly.
std::vector<Call>& Calls() { return calls; }
void Answer(int32_t result) { answer = result; }
// Stores the pointers only, so the strings must outlive every call that returns them.
void Texts(const char* version, const char* mac, const char* firmware)
{
    versionText = version;
    macText = mac;
    firmwareText = firmware;
}
void Storage(const QLX_StorageInfo& info) { storage = info; }
void Regions(const std::vector<QLX_MotionRegion>& r) { regions = r; }
const std::vector<QLX_MotionRegion>& RegionsSent() { return regionsSent; }
void Reset()
{
    calls.clear();
    answer = QLX_Result_Success;
    Texts("V.04.04.04.07", "00:11:22:33:44:55", nullptr);
    storage = {};
    regions.clear();
    regionsSent.clear();
}

}  // namespace fake_qlx

using fake_qlx::Record;

extern "C" {

// Each macro defines an extern "C" function with the library's name and parameters that only
// records the call; every parameter but the handle is ignored.
#define FAKE_CAMERA_CALL(name)                                                                                         \
    QLX_Result name(QLX_CameraHandle camera) { return fake_qlx::Record(#name, camera); }
FAKE_CAMERA_CALL(QLX_Disconnect)
FAKE_CAMERA_CALL(QLX_LocalDisconnect)
FAKE_CAMERA_CALL(QLX_UpdateFirmware)
FAKE_CAMERA_CALL(QLX_StartMaxNightVision)
FAKE_CAMERA_CALL(QLX_DisableEventMonitor)
FAKE_CAMERA_CALL(QLX_StopLive)
FAKE_CAMERA_CALL(QLX_EnterTalkMode)
FAKE_CAMERA_CALL(QLX_ExitTalkMode)
FAKE_CAMERA_CALL(QLX_DisableSoundDetection)
FAKE_CAMERA_CALL(QLX_DisableMotionDetection)
#undef FAKE_CAMERA_CALL

#define FAKE_SET(name, type)                                                                                           \
    QLX_Result name(QLX_CameraHandle camera, type) { return fake_qlx::Record(#name, camera); }
FAKE_SET(QLX_SetNightVisionMode, int32_t)
FAKE_SET(QLX_SetNightVisionStatus, int32_t)
FAKE_SET(QLX_SetSpeakerVolume, int32_t)
FAKE_SET(QLX_SetMicSensitivity, int32_t)
FAKE_SET(QLX_SetVideoResolution, int32_t)
FAKE_SET(QLX_EnableSoundDetection, int32_t)
FAKE_SET(QLX_LocalUpdateFirmware, const char*)
FAKE_SET(QLX_SetTime, const QLX_Time*)
#undef FAKE_SET

// Getters write 7 whatever they answer, so a test sees whether the value reached the caller.
#define FAKE_GET(name)                                                                                                 \
    QLX_Result name(QLX_CameraHandle camera, int32_t* v)                                                               \
    {                                                                                                                  \
        *v = 7;                                                                                                        \
        return fake_qlx::Record(#name, camera);                                                                        \
    }
FAKE_GET(QLX_GetNightVisionMode)
FAKE_GET(QLX_GetNightVisionStatus)
FAKE_GET(QLX_GetSpeakerVolume)
FAKE_GET(QLX_GetMicSensitivity)
FAKE_GET(QLX_GetWiFiRSSI)
FAKE_GET(QLX_RequestStorageFormat)
FAKE_GET(QLX_GetConnectionType)
FAKE_GET(QLX_GetVideoResolution)
#undef FAKE_GET

QLX_Result QLX_Initialize(void) { return Record("QLX_Initialize", nullptr); }
// Library-wide calls have no camera, so they are logged with a null handle.
QLX_Result QLX_Finalize(void) { return Record("QLX_Finalize", nullptr); }
QLX_Result QLX_LocalInitialize(void) { return Record("QLX_LocalInitialize", nullptr); }
QLX_Result QLX_LocalFinalize(void) { return Record("QLX_LocalFinalize", nullptr); }

QLX_CameraHandle QLX_Connect(const char*, const char*)
{
    // Any answer other than success makes connect return null instead of the fixed handle.
    return Record("QLX_Connect", nullptr) == QLX_Result_Success ? fake_qlx::connected : nullptr;
}
QLX_CameraHandle QLX_LocalConnect(const char*, const char*)
{
    return Record("QLX_LocalConnect", nullptr) == QLX_Result_Success ? fake_qlx::connected : nullptr;
}

// Text getters return the configured pointer whatever the answer is.
const char* QLX_GetCameraVersion(QLX_CameraHandle camera)
{
    Record("QLX_GetCameraVersion", camera);
    return fake_qlx::versionText;
}
const char* QLX_GetCameraMacAddress(QLX_CameraHandle camera)
{
    Record("QLX_GetCameraMacAddress", camera);
    return fake_qlx::macText;
}
const char* QLX_CheckNewFirmware(QLX_CameraHandle camera)
{
    Record("QLX_CheckNewFirmware", camera);
    return fake_qlx::firmwareText;
}

QLX_Result QLX_EnableEventMonitor(QLX_CameraHandle camera, void*, QLX_CameraChangeCallback)
{
    return Record("QLX_EnableEventMonitor", camera);
}
QLX_Result QLX_StartLive(QLX_CameraHandle camera, void*, int32_t, QLX_LiveDataCallback, QLX_LiveInfoCallback)
{
    return Record("QLX_StartLive", camera);
}
QLX_Result QLX_FreeDecodedVideoBuffer(QLX_DecodedVideoFrame*) { return Record("QLX_FreeDecodedVideoBuffer", nullptr); }
QLX_Result QLX_FreeDecodedAudioBuffer(void*) { return Record("QLX_FreeDecodedAudioBuffer", nullptr); }
QLX_Result QLX_FreeFileBuffer(void*) { return Record("QLX_FreeFileBuffer", nullptr); }
QLX_Result QLX_TransferSoundData(QLX_CameraHandle camera, const void*, int32_t)
{
    return Record("QLX_TransferSoundData", camera);
}
QLX_Result QLX_GetSoundDetection(QLX_CameraHandle camera, int32_t*, int32_t*)
{
    return Record("QLX_GetSoundDetection", camera);
}
QLX_Result QLX_EnableMotionDetection(QLX_CameraHandle camera, const QLX_MotionRegion* regions, int32_t count)
{
    // Keeps a copy of the count regions passed, read back through RegionsSent.
    fake_qlx::regionsSent.assign(regions, regions + count);
    return Record("QLX_EnableMotionDetection", camera);
}
QLX_Result QLX_GetMotionDetection(QLX_CameraHandle camera, int32_t* enabled, QLX_MotionRegion* regions,
                                  int32_t capacity, int32_t* count)
{
    *enabled = 1;
    *count = static_cast<int32_t>(fake_qlx::regions.size());
    // count reports every stored region even when capacity is smaller, but at most capacity are
    // copied; for example 5 stored with capacity 3 gives count 5 and three copies. enabled is
    // always 1.
    for (int32_t i = 0; i < *count && i < capacity; ++i)
        regions[i] = fake_qlx::regions[i];
    return Record("QLX_GetMotionDetection", camera);
}
// The storage info is copied before logging, so the caller's struct is filled even when the answer
// is a failure.
QLX_Result QLX_GetStorageInfo(QLX_CameraHandle camera, QLX_StorageInfo* info)
{
    *info = fake_qlx::storage;
    return Record("QLX_GetStorageInfo", camera);
}
// The configured answer doubles as this function's int32_t result.
int32_t QLX_IsSupportDownloadFileFast(QLX_CameraHandle camera)
{
    return Record("QLX_IsSupportDownloadFileFast", camera);
}
QLX_Result QLX_DownloadFileFast(QLX_CameraHandle camera, int32_t, const char*, int32_t, int32_t*, void**)
{
    return Record("QLX_DownloadFileFast", camera);
}
QLX_Result QLX_SetCameraPassword(QLX_CameraHandle camera, const char*, const char*)
{
    return Record("QLX_SetCameraPassword", camera);
}
// Writes a fixed time whatever the answer is.
QLX_Result QLX_GetTime(QLX_CameraHandle camera, QLX_Time* time)
{
    *time = {2026, 12, 14, 8, 30, 59};
    return Record("QLX_GetTime", camera);
}
QLX_Result QLX_GenerateDataSoundFile(const char*, const char*, const char*, const char*)
{
    return Record("QLX_GenerateDataSoundFile", nullptr);
}
QLX_Result QLX_GenerateSecuritySoundFile(const char*, const char*, const char*, const char*)
{
    return Record("QLX_GenerateSecuritySoundFile", nullptr);
}
// Returns nothing, so only the log shows the call.
void QLX_SetAuthenticationServerDomain(const char*) { Record("QLX_SetAuthenticationServerDomain", nullptr); }
QLX_Result QLX_Discover(uint32_t, int32_t*, QLX_LocalCameraInfo**) { return Record("QLX_Discover", nullptr); }
QLX_Result QLX_FreeLocalCameraList(QLX_LocalCameraInfo*) { return Record("QLX_FreeLocalCameraList", nullptr); }

}  // extern "C"
