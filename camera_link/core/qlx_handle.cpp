#include "qlx_handle.h"

#include "qlx_auth.h"
#include "sysmsgq.h"
#include "tarn_log.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

QLX_CameraItem* g_items[QLX_MAX_HANDLES] = {};
std::mutex g_tableMutex;
std::condition_variable g_released;  // a hold ended
bool g_tableGlobal = false, g_tableLocal = false;

struct vision_slot {
    QLX_FenroVisionCallback callback = nullptr;
    void* userData = nullptr;
};
std::mutex g_visionMutex;
vision_slot g_vision, g_visionEvent;

QLX_CameraItem* find_locked(const char* cameraId)
{
    for (QLX_CameraItem* item : g_items)
        if (item && strcmp(item->cameraId, cameraId) == 0)
            return item;
    return nullptr;
}

bool in_table(const QLX_CameraItem* handle)
{
    for (QLX_CameraItem* item : g_items)
        if (item == handle)
            return true;
    return false;
}

// Under the table lock: the slot is emptied first, so no new call can hold the record while its
// current holders finish.
void free_slot(std::unique_lock<std::mutex>& lock, QLX_CameraItem*& slot)
{
    QLX_CameraItem* item = slot;
    slot = nullptr;
    g_released.wait(lock, [item] { return item->holds == 0; });
    delete item;
}

void free_items(bool onlyLocal, const char* line)
{
    std::unique_lock<std::mutex> lock(g_tableMutex);
    for (QLX_CameraItem*& item : g_items) {
        if (!item || (onlyLocal && item->localFlag != 1))
            continue;
        tarn_log_print(2, "libqlx", line, "qlx_freeAllCameraItem", item->cameraId, static_cast<void*>(item));
        free_slot(lock, item);
    }
}

void reset_table(bool& flag)
{
    QLX_LOG(2, "%s local_init[%d] global_init[%d]\n", g_tableLocal, g_tableGlobal);
    if (g_tableLocal || g_tableGlobal) {
        flag = true;
        return;
    }
    QLX_LOG(2, "%s init exec.\n");
    free_items(false, "%s Delete Camera Handle [%s][%p]\n");
    qlx_set_vision_callback(nullptr, nullptr);
    qlx_set_vision_event_callback(nullptr, nullptr);
    qlx_set_auth_server_domain(qlx_default_auth_host());
    flag = true;
}

// Copies, under the record's callback lock, what a callback needs from a handle's record; false when the
// handle is gone. The record is held only for the copy: the caller's callback runs with no hold, so it
// may disconnect the handle itself.
template <class Copy>
bool read_record(QLX_CameraHandle handle, Copy copy)
{
    qlx_hold held(handle);
    if (!held)
        return false;
    std::lock_guard<std::mutex> lock(held->callbackMutex);
    copy(*held.operator->());
    return true;
}

int32_t vision_to_handle(const char* cameraId, const uint8_t* data, int32_t length, bool event, bool perHandle)
{
    QLX_CameraItem* item = qlx_findCameraItem(cameraId);
    QLX_LOG(2, "%s Recived From [%s]\n", cameraId);
    QLX_FenroVisionCallback callback = nullptr;
    void* userData = nullptr;
    bool managed = read_record(item, [&](const QLX_CameraItem& record) {
        if (perHandle) {
            callback = event ? record.visionEventCallback : record.visionCallback;
            userData = event ? record.visionEventUserData : record.visionUserData;
        }
    });
    if (!managed) {
        QLX_LOG(2, "%s Not manageed camera. [%s]\n", cameraId);
        return QLX_Result_Success;
    }
    if (!perHandle) {
        std::lock_guard<std::mutex> lock(g_visionMutex);
        callback = event ? g_visionEvent.callback : g_vision.callback;
        userData = event ? g_visionEvent.userData : g_vision.userData;
    }
    if (!callback) {
        QLX_LOG(2, "%s Not set callback\n");
        return QLX_Result_Success;
    }
    callback(item, userData, data, length);
    return QLX_Result_Success;
}

}  // namespace

qlx_hold::qlx_hold(QLX_CameraHandle handle) : item_(nullptr)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (in_table(handle)) {
        item_ = handle;
        ++item_->holds;
    }
}

qlx_hold::~qlx_hold()
{
    if (!item_)
        return;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (--item_->holds == 0)
        g_released.notify_all();
}

void qlx_cmn_initialize() { reset_table(g_tableGlobal); }

void qlx_cmn_local_initialize() { reset_table(g_tableLocal); }

void qlx_cmn_finalize()
{
    QLX_LOG(2, "%s local_init[%d] global_init[%d]\n", g_tableLocal, g_tableGlobal);
    if (!g_tableLocal) {
        QLX_LOG(2, "%s finalize exec.\n");
        free_items(false, "%s Delete Camera Handle [%s][%p]\n");
    }
    g_tableGlobal = false;
}

void qlx_cmn_local_finalize()
{
    QLX_LOG(2, "%s local_init[%d] global_init[%d]\n", g_tableLocal, g_tableGlobal);
    free_items(g_tableGlobal, "%s Delete Local Camera Handle [%s][%p]\n");
    g_tableLocal = false;
}

QLX_CameraHandle qlx_getCameraItem(const char* cameraId, const char* accessToken)
{
    if (!cameraId)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (QLX_CameraItem* item = find_locked(cameraId)) {
        QLX_LOG(2, "%s Already exitst. [%s][%p]\n", cameraId, static_cast<void*>(item));
        return item;
    }
    QLX_CameraItem* created = nullptr;
    for (QLX_CameraItem*& slot : g_items) {
        if (slot)
            continue;
        created = new (std::nothrow) QLX_CameraItem{};
        if (!created) {
            QLX_LOG(4, "%s memory alloc failed.\n");
            return nullptr;
        }
        strncpy(created->cameraId, cameraId, sizeof created->cameraId - 1);
        if (accessToken)
            strncpy(created->accessToken, accessToken, sizeof created->accessToken - 1);
        created->localFlag = accessToken ? 0 : 1;
        slot = created;
        break;
    }
    QLX_LOG(2, "%s Create Camera Handle [%s][%p]\n", cameraId, static_cast<void*>(created));
    return created;
}

QLX_CameraHandle qlx_findCameraItem(const char* cameraId)
{
    if (!cameraId)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return find_locked(cameraId);
}

QLX_CameraHandle qlx_checkCameraItem(const char* cameraId)
{
    QLX_CameraItem* item = qlx_findCameraItem(cameraId);
    if (item)
        QLX_LOG(2, "%s Already Exist Camera Handle [%s][%p]\n", cameraId, static_cast<void*>(item));
    return item;
}

void qlx_freeCameraItem(QLX_CameraHandle handle)
{
    std::unique_lock<std::mutex> lock(g_tableMutex);
    for (QLX_CameraItem*& item : g_items) {
        if (item && item == handle) {
            QLX_LOG(2, "%s Delete Camera Handle [%s][%p]\n", item->cameraId, static_cast<void*>(item));
            free_slot(lock, item);
            return;
        }
    }
}

bool qlx_copy_access_token(const char* cameraId, char* out)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    QLX_CameraItem* item = cameraId ? find_locked(cameraId) : nullptr;
    if (!item)
        return false;
    memcpy(out, item->accessToken, sizeof item->accessToken);
    return true;
}

void qlx_set_vision_callback(QLX_FenroVisionCallback callback, void* userData)
{
    std::lock_guard<std::mutex> lock(g_visionMutex);
    g_vision = {callback, callback ? userData : nullptr};
}

void qlx_set_vision_event_callback(QLX_FenroVisionEventCallback callback, void* userData)
{
    std::lock_guard<std::mutex> lock(g_visionMutex);
    g_visionEvent = {callback, callback ? userData : nullptr};
}

int32_t qlx_startLiveData(int32_t type, void* handle, void* data, int32_t size, uint32_t timestamp)
{
    QLX_LiveDataCallback callback = nullptr;
    void* userData = nullptr;
    read_record(static_cast<QLX_CameraItem*>(handle), [&](const QLX_CameraItem& record) {
        callback = record.liveDataCallback;
        userData = record.liveUserData;
    });
    if (!callback) {
        QLX_LOG(3, "%s callback is not set.\n");
        // Nobody takes the frame: it is freed here, as its receiver would.
        if (type == 0)
            QLX_FreeDecodedVideoBuffer(static_cast<QLX_DecodedVideoFrame*>(data));
        else
            QLX_FreeDecodedAudioBuffer(data);
        return 0;
    }
    return callback(type == 0 ? 1 : 0, userData, data, size, timestamp);
}

int32_t qlx_startLiveInfo(int32_t event, void* handle, int32_t* info)
{
    QLX_LiveInfoCallback callback = nullptr;
    void* userData = nullptr;
    read_record(static_cast<QLX_CameraItem*>(handle), [&](const QLX_CameraItem& record) {
        callback = record.liveInfoCallback;
        userData = record.liveUserData;
    });
    if (!callback) {
        QLX_LOG(3, "%s callback is not set.\n");
        return 0;
    }
    return callback(event, userData, info);
}

int32_t qlx_cameraChangesHandler(int32_t eventId, void* handle, void* value)
{
    QLX_CameraChangeCallback callback = nullptr;
    void* userData = nullptr;
    read_record(static_cast<QLX_CameraItem*>(handle), [&](const QLX_CameraItem& record) {
        callback = record.changeCallback;
        userData = record.changeUserData;
    });
    if (!callback) {
        QLX_LOG(3, "%s not set callback function.\n");
        return 0;
    }
    QLX_LOG(2, "%s event_id = %d\n", eventId);
    return callback(eventId, userData, value);
}

int32_t qlx_fenrovisionCallback(const char* cameraId, void*, const uint8_t* data, int32_t length)
{
    return vision_to_handle(cameraId, data, length, false, false);
}

int32_t qlx_fenrovisionCallbackExt(const char* cameraId, void*, const uint8_t* data, int32_t length)
{
    return vision_to_handle(cameraId, data, length, false, true);
}

int32_t qlx_fenrovisionEventCallback(const char* cameraId, void*, const uint8_t* data, int32_t length)
{
    return vision_to_handle(cameraId, data, length, true, false);
}

int32_t qlx_fenrovisionEventCallbackExt(const char* cameraId, void*, const uint8_t* data, int32_t length)
{
    return vision_to_handle(cameraId, data, length, true, true);
}

int32_t qlx_formatResult(int32_t result, void* handle)
{
    // A result after its request ended finds the handle gone, or its queue deleted: nothing is sent.
    uint32_t queueId = 0;
    char cameraId[sizeof(QLX_CameraItem::cameraId)] = {};
    if (!read_record(static_cast<QLX_CameraItem*>(handle), [&](const QLX_CameraItem& record) {
            queueId = record.storageFormatQueueId;
            memcpy(cameraId, record.cameraId, sizeof cameraId);
        })) {
        QLX_LOG(4, "%s param error.\n");
        return 0;
    }
    QLX_LOG(2, "%s Get Format Result [%d] From [%s]\n", result, cameraId);
    uint32_t message[4] = {0x1e210000, 0, 4, static_cast<uint32_t>(result)};
    uint32_t r = SYSMSGQ_SEND(queueId, message, sizeof message, 0);
    if (r != SYSMSGQ_OK)
        QLX_LOG(4, "%s SYSMSGQ_SEND ret=[%d]\n", static_cast<int32_t>(r));
    return 1;
}
