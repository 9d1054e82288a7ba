// Camera notifications: status changes into the status table and to the change handlers, vision replies
// and events to the vision handlers, the storage-format result and the firmware upload progress. All of
// it runs on the session's receive thread.
#include "tarn_notify.h"

#include "qlx_api.h"
#include "tarn_command.h"
#include "tarn_log.h"
#include "tarn_network.h"

#include <cstring>

namespace {

struct status_notification {
    uint32_t id;
    int32_t item;
    int32_t eventId;
};

const status_notification kStatusNotifications[] = {
    {0x40002, 6, 0},   {0x40003, 7, 1},   {0x40004, 1, 2},   {0x40005, 2, 3},   {0x40006, 3, 4},   {0x40007, 4, 5},
    {0x40008, 12, 6},  {0x40009, 13, 7},  {0x4000A, 5, 8},   {0x4000B, 15, 10}, {0x4000C, 16, 9},  {0x4000D, 21, 11},
    {0x4000E, 22, 12}, {0x40010, 26, 15}, {0x40011, 25, 18}, {0x40012, 28, 17}, {0x40013, 27, 16},
};

const status_notification* find_status(uint32_t id)
{
    for (const auto& n : kStatusNotifications)
        if (n.id == id)
            return &n;
    return nullptr;
}

void call_change_handlers(int32_t index, int32_t eventId, int32_t value)
{
    tarn_command_state& st = tarn_command_record(index);
    tarn_change_handler handlers[TARN_CHANGE_SLOTS];
    void* contexts[TARN_CHANGE_SLOTS];
    {
        std::lock_guard<std::mutex> lock(st.m);
        memcpy(handlers, st.changeHandlers, sizeof handlers);
        memcpy(contexts, st.changeContexts, sizeof contexts);
    }
    for (int32_t i = 0; i < TARN_CHANGE_SLOTS; ++i) {
        if (handlers[i]) {
            int32_t copy = value;
            handlers[i](eventId, contexts[i], &copy);
        }
    }
}

void handle_status(int32_t index, const status_notification& n, uint8_t value)
{
    int32_t eventValue = value;
    if (n.id == 0x40002 && tarn_get_camera_status(index, TARN_ITEM_DEVICE_TYPE) == 1)
        eventValue = tarn_get_camera_status(index, TARN_ITEM_STREAMING_NUM);
    uint8_t old = tarn_get_camera_status(index, n.item);
    if (tarn_set_camera_status(index, n.item, value) != 1)
        TARN_LOG(4, "%s tarn_set_camera_status failed.\n");
    if (n.id == 0x40002 && eventValue == 255)
        return;
    if (n.id == 0x40011 && old == value)
        return;
    call_change_handlers(index, n.eventId, eventValue);
}

void handle_upload_progress(int32_t index, const uint8_t* data, int32_t length)
{
    tarn_command_state& st = tarn_command_record(index);
    if (!st.uploadActive || length < 8)
        return;
    uint32_t handle = tarn_be32(data);
    uint32_t part = tarn_be32(data + 4);
    if (handle != st.uploadHandle)
        return;
    TARN_LOG(2, "%s upload progress. handle[%d] data_no[%d]\n", handle, part);
    std::lock_guard<std::mutex> lock(st.m);
    st.uploadProgress = part;
    st.cv.notify_all();
}

void deliver(int32_t index, tarn_fenro_slot tarn_command_state::*plain, tarn_fenro_slot tarn_command_state::*ext,
             const uint8_t* data, int32_t length)
{
    tarn_command_state& st = tarn_command_record(index);
    tarn_fenro_slot first, second;
    {
        std::lock_guard<std::mutex> lock(st.m);
        first = st.*plain;
        second = st.*ext;
    }
    char cameraId[32];
    tarn_get_cameraId_byIndex(index, cameraId);
    if (first.handler)
        first.handler(cameraId, first.context, data, length);
    if (second.handler)
        second.handler(cameraId, second.context, data, length);
}

int32_t set_fenro(const char* cameraId, tarn_fenro_slot tarn_command_state::*slot, bool allWhenNull,
                  tarn_fenro_handler handler, void* context)
{
    if (!cameraId) {
        if (!allWhenNull)
            return QLX_Result_InvalidParameter;
        for (int32_t i = 0; i < TARN_MAX_CAMERA; ++i) {
            tarn_command_state& st = tarn_command_record(i);
            std::lock_guard<std::mutex> lock(st.m);
            st.*slot = {handler, context};
        }
        return QLX_Result_Success;
    }
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0) {
        TARN_LOG(4, "%s could not find camera_index.\n");
        return QLX_Result_Failure;
    }
    tarn_command_state& st = tarn_command_record(index);
    std::lock_guard<std::mutex> lock(st.m);
    st.*slot = {handler, context};
    return QLX_Result_Success;
}

}  // namespace

int32_t tarn_checkCameraStatusNotification(int32_t index, const uint8_t* frame, int32_t frameLength)
{
    uint8_t data[TARN_FRAME_BUFFER] = {};
    int32_t length = 0;
    int32_t r = tarn_check_packet(frame, frameLength, 0, data, &length);
    if (r != 1)
        return r;
    uint32_t id = tarn_frame_command_id(frame);
    TARN_LOG(2, "%s RECIVE CAMERA NOTIFICATION cmd_id[0x%x] value[%d]\n", id, data[0]);
    if (const status_notification* n = find_status(id)) {
        handle_status(index, *n, data[0]);
        return r;
    }
    switch (id) {
    case 0x40015:
        tarn_log_print(2, "libtarn", "TARN_CMDID_LOCAL_REC_EVENT_NTF status[%d]\n", data[0]);
        break;
    case 0x40016:
        tarn_log_print(2, "libtarn", "TARN_CMDID_TIMELAPSE_REC_EVENT_NTF status[%d]\n", data[0]);
        break;
    case 0x40017:
        tarn_log_print(2, "libtarn", "TARN_CMDID_FENRO_COMMAND_NTF length[%d]\n", length);
        tarn_notify_fenro_command(index, data, length);
        break;
    case 0x4001E:
        tarn_log_print(2, "libtarn", "TARN_CMDID_FENRO_EVENT_NTF length[%d]\n", length);
        tarn_notify_fenro_event(index, data, length);
        break;
    case 0x4001B:
        tarn_log_print(2, "libtarn", "TARN_CMDID_UPLOAD_FIRMWARE_FILE_RESULT_NTF\n");
        break;
    case 0x4001C:
        tarn_log_print(2, "libtarn", "TARN_CMDID_UPDATE_LOCAL_FIRMEARE_RESULT_NTF\n");
        break;
    case 0x4001D:
        tarn_log_print(2, "libtarn", "TARN_CMDID_UPDATE_LOCAL_FIRMEARE_PROGRESS_NTF\n");
        handle_upload_progress(index, data, length);
        break;
    default:
        break;
    }
    return r;
}

void tarn_handle_inline_notification(int32_t index, uint32_t commandId, const uint8_t* data, int32_t length)
{
    uint8_t value = length > 0 ? data[0] : 0;
    if (commandId == 0x40001) {
        TARN_LOG(2, "%s TARN_CMDID_CAMERA_INFO_NTF event_id[%d]\n", value);
        return;
    }
    if (value == 0) {
        TARN_LOG(2, "%s TARN_CMDID_FORMAT_STORAGE_NTF ( Start Format )\n");
        return;
    }
    TARN_LOG(2, "%s TARN_CMDID_FORMAT_STORAGE_NTF result[%d]\n", value);
    static const int32_t kFormatResult[] = {99, 0, 1, 2, 3};
    int32_t result = value <= 4 ? kFormatResult[value] : 99;
    tarn_command_state& st = tarn_command_record(index);
    tarn_format_handler handler;
    void* context;
    {
        std::lock_guard<std::mutex> lock(st.m);
        handler = st.formatHandler;
        context = st.formatContext;
        st.formatHandler = nullptr;
        st.formatContext = nullptr;
    }
    if (!handler) {
        TARN_LOG(3, "%s format callback is null\n");
        return;
    }
    TARN_LOG(2, "%s format callback call\n");
    handler(result, context);
    TARN_LOG(2, "%s format callback break\n");
}

int32_t tarn_notify_fenro_command(int32_t index, const uint8_t* data, int32_t length)
{
    deliver(index, &tarn_command_state::fenroCommand, &tarn_command_state::fenroCommandExt, data, length);
    return QLX_Result_Success;
}

int32_t tarn_notify_fenro_event(int32_t index, const uint8_t* data, int32_t length)
{
    deliver(index, &tarn_command_state::fenroEvent, &tarn_command_state::fenroEventExt, data, length);
    return QLX_Result_Success;
}

int32_t tarn_set_fenro_command_handler(const char* cameraId, tarn_fenro_handler handler, void* context)
{
    return set_fenro(cameraId, &tarn_command_state::fenroCommand, true, handler, context);
}

int32_t tarn_set_fenro_command_handler_ext(const char* cameraId, tarn_fenro_handler handler, void* context)
{
    return set_fenro(cameraId, &tarn_command_state::fenroCommandExt, false, handler, context);
}

int32_t tarn_set_fenro_event_handler(const char* cameraId, tarn_fenro_handler handler, void* context)
{
    return set_fenro(cameraId, &tarn_command_state::fenroEvent, true, handler, context);
}

int32_t tarn_set_fenro_event_handler_ext(const char* cameraId, tarn_fenro_handler handler, void* context)
{
    return set_fenro(cameraId, &tarn_command_state::fenroEventExt, false, handler, context);
}
