#pragma once
// The camera handles of the exported layer: a table of 256 records found by camera id, the process-wide
// vision callbacks, and the adapters that turn the internal callbacks into the public ones.
#include "qlx_api.h"

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int32_t QLX_MAX_HANDLES = 256;

struct QLX_CameraItem {
    // Camera ids of up to 31 characters are kept whole (UIDs may be longer than 20).
    char cameraId[32];
    char macAddress[18];
    char newFirmwareVersion[32];
    char accessToken[257];
    char versionText[64];
    std::mutex callbackMutex;  // the callbacks below are read on the library's threads
    QLX_LiveDataCallback liveDataCallback;
    QLX_LiveInfoCallback liveInfoCallback;
    QLX_CameraChangeCallback changeCallback;
    void* liveUserData;
    void* changeUserData;
    uint32_t storageFormatQueueId;
    int32_t localFlag;
    char cameraName[64];
    QLX_FenroVisionCallback visionCallback;
    void* visionUserData;
    QLX_FenroVisionEventCallback visionEventCallback;
    void* visionEventUserData;
    std::atomic<bool> formatRunning;  // one storage format request at a time
    int32_t holds;                    // export calls and callbacks using the record; under the table lock
};

// Keeps a camera handle's record alive while an export call or a callback uses it: the free of a handle
// takes it out of the table at once and then waits until nobody holds it. Empty when the handle is not
// (or no longer) in the table.
class qlx_hold {
public:
    explicit qlx_hold(QLX_CameraHandle handle);
    ~qlx_hold();
    qlx_hold(const qlx_hold&) = delete;
    qlx_hold& operator=(const qlx_hold&) = delete;
    explicit operator bool() const { return item_ != nullptr; }
    QLX_CameraItem* operator->() const { return item_; }

private:
    QLX_CameraItem* item_;
};

// Table life cycle through the two uses.
void qlx_cmn_initialize();
void qlx_cmn_local_initialize();
void qlx_cmn_finalize();
void qlx_cmn_local_finalize();

// The camera's handle, made when it has none: a global one keeps the access token (NULL for a local one).
QLX_CameraHandle qlx_getCameraItem(const char* cameraId, const char* accessToken);
QLX_CameraHandle qlx_findCameraItem(const char* cameraId);
QLX_CameraHandle qlx_checkCameraItem(const char* cameraId);
// Takes the handle out of the table and frees it once no call holds it; the caller holds it no more.
void qlx_freeCameraItem(QLX_CameraHandle handle);
// Copies the stored access token of the camera's handle (257 bytes); false without a handle.
bool qlx_copy_access_token(const char* cameraId, char* out);

// Process-wide vision callbacks.
void qlx_set_vision_callback(QLX_FenroVisionCallback callback, void* userData);
void qlx_set_vision_event_callback(QLX_FenroVisionEventCallback callback, void* userData);

// Adapters handed to the internal layers.
int32_t qlx_startLiveData(int32_t type, void* handle, void* data, int32_t size, uint32_t timestamp);
int32_t qlx_startLiveInfo(int32_t event, void* handle, int32_t* info);
int32_t qlx_cameraChangesHandler(int32_t eventId, void* handle, void* value);
int32_t qlx_fenrovisionCallback(const char* cameraId, void* context, const uint8_t* data, int32_t length);
int32_t qlx_fenrovisionCallbackExt(const char* cameraId, void* context, const uint8_t* data, int32_t length);
int32_t qlx_fenrovisionEventCallback(const char* cameraId, void* context, const uint8_t* data, int32_t length);
int32_t qlx_fenrovisionEventCallbackExt(const char* cameraId, void* context, const uint8_t* data, int32_t length);
int32_t qlx_formatResult(int32_t result, void* handle);
