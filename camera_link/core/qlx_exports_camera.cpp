// Exports on a camera handle. Each runs the common frame (qlx_export_frame.h) with its own rule.
#include "qlx_export_frame.h"
#include "tarn_cmd_transfer.h"
#include "tarn_notify.h"
#include "qlx_auth.h"
#include "sysmsgq.h"
#include "tarn_settings.h"
#include "tarn_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* id_of(QLX_CameraHandle h) { return h->cameraId; }

// A qlx_check with a null line means the arguments hold; when bad is true it carries the given
// line, by default the plain parameter line.
qlx_check bad_if(bool bad, const char* line = QLX_BAD_PARAMETER) { return bad ? line : nullptr; }

// A text export: the frame's result decides between the text and NULL.
const char* text_or_null(QLX_Result r, const char* text) { return r == QLX_Result_Success ? text : nullptr; }

// Camera ids and passwords of the connect exports must fit the handle's and the camera's fields.
QLX_CameraHandle connect_common(const char* name, const char* cameraId, bool local, const char* secret,
                                int32_t (*connect)(const char*, const char*))
{
    // An already registered camera id returns its existing handle without connecting again.
    QLX_CameraHandle handle = qlx_checkCameraItem(cameraId);
    if (handle)
        return handle;
    int32_t r = connect(cameraId, secret);
    // Only 1 counts as connected; the log shows the library's last connect error, not r.
    if (r != 1) {
        tarn_log_print(4, "libqlx", "%s Failed Connect Camera. [%d]\n", name, tarn_get_last_connect_error());
        return nullptr;
    }
    // A local handle keeps no secret, while a global one keeps the access token.
    handle = qlx_getCameraItem(cameraId, local ? nullptr : secret);
    if (!handle)
        TARN_DisconnectCamera(cameraId);
    return handle;
}

QLX_Result disconnect_common(const char* name, QLX_CameraHandle handle, bool local)
{
    tarn_log_print(1, "libqlx", "%s cameraHandle[%p]\n", name, static_cast<void*>(handle));
    if (local ? !tarn_isLocalInitialized() : !tarn_isInitialized()) {
        tarn_log_print(4, "libqlx", "%s SDK Not Initialize yet.\n", name);
        return QLX_Result_NotInitialized;
    }
    {
        // The hold ends at the closing brace, before qlx_freeCameraItem runs below.
        qlx_hold held(handle);
        if (!held) {
            tarn_log_print(4, "libqlx", "%s Failed Check Paramater. (Invalid Camera Handle)\n", name);
            return QLX_Result_InvalidParameter;
        }
        // A global disconnect refuses a local handle and a local disconnect refuses a global one,
        // both without touching the connection.
        if (handle->localFlag != (local ? 1 : 0)) {
            tarn_log_print(4, "libqlx",
                           local ? "%s Connected camera is global camera.\n" : "%s Connected camera is local camera.\n",
                           name);
            return QLX_Result_NotSupported;
        }
        // The monitor and both vision callbacks are cleared through their own exports before the
        // connection closes. Their results are ignored, and their rules skip the connection check.
        QLX_DisableEventMonitor(handle);
        QLX_SetFenroVisionCallbackWithCamera(handle, nullptr, nullptr);
        QLX_SetFenroVisionEventCallbackWithCamera(handle, nullptr, nullptr);
        int32_t r = TARN_DisconnectCamera(handle->cameraId);
        // A failed disconnect leaves the handle registered and usable.
        if (r != 1) {
            tarn_log_print(4, "libqlx", "%s Failed Disconnect Camera. [%d]\n", name, r);
            return QLX_Result_Failure;
        }
    }
    // Calls still holding the handle end first; a second disconnect finds it gone.
    qlx_freeCameraItem(handle);
    return QLX_Result_Success;
}

// A year divisible by 100 but not by 400 is not a leap year; a year divisible by 400 is.
bool is_leap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool qlx_check_date(const QLX_Time* t)
{
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t->year < 1970 || t->month < 1 || t->month > 12)
        return false;
    // Month 2 of a leap year gives 28 + 1 = 29 days, so day 29 passes and day 30 fails; month 4
    // gives 30.
    int32_t days = kDays[t->month - 1] + (t->month == 2 && is_leap(t->year) ? 1 : 0);
    return t->day >= 1 && t->day <= days;
}

qlx_check time_failure(const QLX_Time* t)
{
    if (!t)
        return QLX_BAD_PARAMETER;
    if (!qlx_check_date(t))
        return "%s Failed Check Paramater. ymd\n";
    // The unsigned cast folds negatives into the same upper check: hour -1 becomes 4294967295,
    // which is at least 24.
    if (static_cast<uint32_t>(t->hour) >= 24)
        return "%s Failed Check Paramater. hour\n";
    if (static_cast<uint32_t>(t->minute) >= 60)
        return "%s Failed Check Paramater. minute\n";
    if (static_cast<uint32_t>(t->second) >= 60)
        return "%s Failed Check Paramater. second\n";
    return nullptr;
}

// The local-only operations refuse handles of a global connect after the connection check.
int32_t local_only(QLX_CameraHandle h, const char* name)
{
    // The rule's local flag only checks that local mode is initialized; this checks that the
    // handle itself came from a local connect.
    if (h->localFlag == 0) {
        tarn_log_print(4, "libqlx", "%s Connected camera is global camera.\n", name);
        return QLX_Result_NotSupported;
    }
    return QLX_Result_Success;
}

qlx_check password_failure(const char* current, const char* next)
{
    if (!current || !next)
        return QLX_BAD_PARAMETER;
    // The current password may have at most 20 characters.
    if (strlen(current) >= 21)
        return "%s Failed Check Paramater. current pass len.\n";
    size_t length = strlen(next);
    // The new password needs 8 to 20 characters, and a failing length is shown in the log line.
    if (length < 8 || length > 20)
        return {"%s Failed Check Paramater. password length[%d]\n", static_cast<int32_t>(length)};
    for (size_t i = 0; i < length; ++i) {
        char c = next[i];
        // Only ASCII letters and digits are allowed: "abc12345" passes, "abc-1234" fails here.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return "%s Failed Check Paramater. password char\n";
    }
    return nullptr;
}

// Storage-format queue: one of four ids per running format.
bool create_format_queue(QLX_CameraHandle h)
{
    // An id that opens belongs to another running format and is skipped, and the first id that
    // does not open is created, so at most four formats hold a queue at once. A failing create
    // ends the search rather than trying the next id.
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t id = SYSMSGQ_STORAGE_FORMAT_BASE + i, opened = 0;
        if (SYSMSGQ_OPEN(id, &opened) == SYSMSGQ_OK)
            continue;
        uint32_t created = 0;
        uint32_t r = SYSMSGQ_CREATE(id, 4, SYSMSGQ_MAX_MESSAGE, &created);
        if (r != SYSMSGQ_OK) {
            QLX_LOG(4, "%s SYSMSGQ_CREATE [%d]\n", static_cast<int32_t>(r));
            return false;
        }
        std::lock_guard<std::mutex> lock(h->callbackMutex);  // the format result reads it
        h->storageFormatQueueId = created;
        return true;
    }
    QLX_LOG(4, "%s no space... [msgq]\n");
    return false;
}

void delete_format_queue(QLX_CameraHandle h)
{
    std::lock_guard<std::mutex> lock(h->callbackMutex);
    // The id is reset to 0 only when the deletion succeeds.
    if (SYSMSGQ_DELETE(h->storageFormatQueueId) == SYSMSGQ_OK)
        h->storageFormatQueueId = 0;
}

// Sends the format request and waits for the camera's result; the caller cleans up.
QLX_Result wait_for_format(QLX_CameraHandle handle, int32_t* detail)
{
    constexpr const char* kName = "QLX_RequestStorageFormat";
    if (!create_format_queue(handle)) {
        tarn_log_print(4, "libqlx", "%s failed create lib resource\n", kName);
        return QLX_Result_Failure;
    }
    int32_t formatDetail = 0;
    // qlx_formatResult is called with the handle; QLX_RequestStorageFormat removes this handler
    // once the request ends.
    int32_t internal = TARN_FormatStorage(id_of(handle), qlx_formatResult, handle, &formatDetail);
    tarn_log_print(1, "libqlx", "%s TARN_FormatStorage result[%d] result_detail[%d]\n", kName, internal, formatDetail);
    if (internal != 1) {
        *detail = internal == 4 ? 4 : internal == 5 ? 2 : internal == 3 ? 5 : internal == 10 ? 1 : 6;
        return QLX_Result_Failure;
    }
    // Waits of at most a second, so a lost connection ends the wait soon.
    const uint32_t start = tarn_get_time_msec();
    for (;;) {
        uint32_t waited = tarn_get_time_msec() - start;
        // The limit is read on every pass, so a changed setting applies on the next one; a limit
        // of 0 times out before any receive.
        uint32_t limit = tarn_timing_settings().storageFormatWaitMs;
        if (waited >= limit)
            return QLX_Result_Timeout;
        int32_t message[SYSMSGQ_MAX_MESSAGE / 4] = {};
        uint32_t length = 0;
        // With a limit of 2500 ms and 2000 ms already waited, the last receive waits 500 ms.
        if (SYSMSGQ_RECEIVE(handle->storageFormatQueueId, message, sizeof message, std::min(1000u, limit - waited),
                            &length) == SYSMSGQ_OK) {
            *detail = message[3];
            tarn_log_print(2, "libqlx", "%s GET FORMAT RESPONSE result[%d]\n", kName, *detail);
            return *detail == 0 ? QLX_Result_Success : QLX_Result_Failure;
        }
        if (!tarn_network_isconnect(id_of(handle))) {
            tarn_log_print(4, "libqlx", "%s Camera Connection Lost\n", kName);
            return QLX_Result_ConnectionLost;
        }
    }
}

}  // namespace

extern "C" {

QLX_CameraHandle QLX_Connect(const char* cameraId, const char* accessToken)
try {
    QLX_LOG(1, "%s cameraId[%s]\n", cameraId ? cameraId : "(null)");
    // Initialization is checked before the arguments, and each early failure returns NULL with its
    // own log line.
    if (!tarn_isInitialized()) {
        QLX_LOG(4, "%s SDK Not Initialize yet.\n");
        return nullptr;
    }
    if (!cameraId || !accessToken) {
        QLX_LOG(4, "%s Failed Check Paramater.\n");
        return nullptr;
    }
    // Access tokens may have up to 256 characters.
    if (strlen(accessToken) >= 257) {
        QLX_LOG(4, "%s accessToken length over flow.\n");
        return nullptr;
    }
    // The id must leave room for its terminator in the handle's field.
    if (strlen(cameraId) >= sizeof(QLX_CameraItem::cameraId)) {
        QLX_LOG(4, "%s Failed Check Paramater. cameraId len.\n");
        return nullptr;
    }
    // An already connected id returns its handle before the id and token are validated together.
    if (QLX_CameraHandle handle = qlx_checkCameraItem(cameraId))
        return handle;
    if (!qlx_check_valid_cameraId(cameraId, accessToken)) {
        QLX_LOG(4, "%s invalid cameraId, or accessToken\n");
        return nullptr;
    }
    return connect_common(__func__, cameraId, false, accessToken, TARN_ConnectCameraWithAuth);
} catch (...) {
    return qlx_caught(__func__, nullptr);
}

QLX_CameraHandle QLX_LocalConnect(const char* ipAddress, const char* cameraPassword)
try {
    QLX_LOG(1, "%s ipAddress[%s]\n", ipAddress ? ipAddress : "(null)");
    if (!tarn_isLocalInitialized()) {
        QLX_LOG(4, "%s SDK Not Initialize yet.\n");
        return nullptr;
    }
    // Null arguments return NULL without writing a log line.
    if (!ipAddress || !cameraPassword)
        return nullptr;
    // Addresses may have up to 20 characters and passwords up to 64.
    if (strlen(ipAddress) > 20) {
        QLX_LOG(4, "%s Failed Check Paramater. ipaddress len.\n");
        return nullptr;
    }
    if (strlen(cameraPassword) > 64) {
        QLX_LOG(4, "%s Failed Check Paramater. camera password len.\n");
        return nullptr;
    }
    return connect_common(__func__, ipAddress, true, cameraPassword, TARN_LocalConnectCamera);
} catch (...) {
    return qlx_caught(__func__, nullptr);
}

QLX_Result QLX_Disconnect(QLX_CameraHandle handle)
try {
    return disconnect_common(__func__, handle, false);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_LocalDisconnect(QLX_CameraHandle handle)
try {
    return disconnect_common(__func__, handle, true);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

const char* QLX_GetCameraVersion(QLX_CameraHandle handle)
try {
    // With no passes, only 1 succeeds: 7 becomes ConnectionLost, every other code Failure, and the
    // text returned is NULL.
    static const qlx_rule rule{__func__, "TARN_GetCameraVersion", 0};
    QLX_Result r = qlx_frame(rule, handle, nullptr,
                             [](QLX_CameraHandle h) { return TARN_GetCameraVersion(id_of(h), h->versionText); });
    // The text lives in the handle's own field and is rewritten by the next successful call.
    return text_or_null(r, handle ? handle->versionText : nullptr);
} catch (...) {
    return qlx_caught(__func__, nullptr);
}

const char* QLX_CheckNewFirmware(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "TARN_CheckCameraFwUpdate", 0};
    QLX_Result r = qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) {
        return TARN_CheckCameraFwUpdate(id_of(h), h->newFirmwareVersion, sizeof h->newFirmwareVersion);
    });
    return text_or_null(r, handle ? handle->newFirmwareVersion : nullptr);
} catch (...) {
    return qlx_caught(__func__, nullptr);
}

QLX_Result QLX_UpdateFirmware(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "TARN_UpdateCameraFw", qlx_passes({2, 6})};
    int32_t detail = 0;
    int32_t internal = 0;
    QLX_Result r = qlx_frame(rule, handle, nullptr, [&](QLX_CameraHandle h) {
        internal = TARN_UpdateCameraFw(id_of(h), &detail);
        return internal;
    });
    // internal stays 0 when the frame stops before the call, so only a real internal 8 with detail
    // 1 becomes InvalidState.
    return internal == 8 && detail == 1 ? QLX_Result_InvalidState : r;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_LocalUpdateFirmware(QLX_CameraHandle handle, const char* fileName)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_upload_local_firmware_req",
                               qlx_passes({2, 3, 4, 5, 6, 7, 8, 12, 13})};
    tarn_log_print(1, "libqlx", "%s cameraHandle[%p]\n", rule.name, static_cast<void*>(handle));
    // Either initialized mode is accepted here, but the frame below, whose rule is not local,
    // still checks the global one.
    if (!tarn_isInitialized() && !tarn_isLocalInitialized())
        return QLX_Result_NotInitialized;
    if (!fileName)
        return QLX_Result_InvalidParameter;
    struct stat info {};
    // The file is checked before the handle, so a missing file returns NotFound even for an
    // invalid handle.
    if (stat(fileName, &info) != 0) {
        QLX_LOG(4, "%s Not found file.\n");
        return QLX_Result_NotFound;
    }
    return qlx_frame(rule, handle, nullptr, [fileName](QLX_CameraHandle h) -> int32_t {
        FILE* file = fopen(fileName, "rb");
        if (!file) {
            QLX_LOG(4, "%s can not open file.\n");
            return QLX_Result_Failure;
        }
        // The size comes from seeking to the end; a failed ftell returns -1, and size 0 is then
        // sent.
        fseek(file, 0, SEEK_END);
        long size = ftell(file);
        fclose(file);
        return tarn_cmd_upload_local_firmware_req(id_of(h), fileName, static_cast<uint32_t>(size < 0 ? 0 : size));
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetNightVisionMode(QLX_CameraHandle handle, int32_t mode)
try {
    static const qlx_rule rule{__func__, "TARN_SetNightVisionMode", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [mode](QLX_CameraHandle h) {
        int32_t sent = mode;
        // Mode 2 without the low-energy capability is sent as 0.
        if (mode == 2 && tarn_get_camera_status_byCamID(id_of(h), TARN_ITEM_LOW_ENERGY_NIGHT_VISION) != 1) {
            QLX_LOG(1, "%s Not supported low energy night vision. Convert to QLX_NightVisionMode_Auto\n");
            sent = 0;
        }
        return TARN_SetNightVisionMode(id_of(h), sent);
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetNightVisionMode(QLX_CameraHandle handle, int32_t* mode)
try {
    static const qlx_rule rule{__func__, "TARN_GetNightVisionMode", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!mode),
                     [mode](QLX_CameraHandle h) { return TARN_GetNightVisionMode(id_of(h), mode); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetNightVisionStatus(QLX_CameraHandle handle, int32_t status)
try {
    static const qlx_rule rule{__func__, "TARN_SetNightVisionStatus", qlx_passes({2, 5, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [status](QLX_CameraHandle h) {
        int32_t sent = status;
        // Status 2 without the low-energy capability is sent as 1.
        if (status == 2 && tarn_get_camera_status_byCamID(id_of(h), TARN_ITEM_LOW_ENERGY_NIGHT_VISION) != 1) {
            QLX_LOG(1, "%s Not supported low energy night vision. Convert to QLX_NightVisionStatus_On\n");
            sent = 1;
        }
        int32_t r = TARN_SetNightVisionStatus(id_of(h), sent);
        // Internal 4 is reported as 5, which this rule passes to the caller.
        return r == 4 ? 5 : r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetNightVisionStatus(QLX_CameraHandle handle, int32_t* status)
try {
    static const qlx_rule rule{__func__, "TARN_GetNightVisionStatus", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!status),
                     [status](QLX_CameraHandle h) { return TARN_GetNightVisionStatus(id_of(h), status); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_StartMaxNightVision(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_night_vision_max", qlx_passes({2, 3, 4, 5, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) -> int32_t {
        // Without the capability the call answers success and sends no command.
        if (tarn_get_camera_status_byCamID(id_of(h), TARN_ITEM_LOW_ENERGY_NIGHT_VISION) != 1) {
            QLX_LOG(1, "%s Not supported low energy night vision. Already max ir led.\n");
            return QLX_Result_Success;
        }
        return tarn_cmd_night_vision_max(id_of(h), 0);
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetSpeakerVolume(QLX_CameraHandle handle, int32_t volume)
try {
    static const qlx_rule rule{__func__, "TARN_SetSpeakerVolume", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [volume](QLX_CameraHandle h) {
        // Only the low 8 bits are sent, so a volume of 300 arrives as 44.
        return TARN_SetSpeakerVolume(id_of(h), static_cast<uint8_t>(volume & 0xFF));
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetSpeakerVolume(QLX_CameraHandle handle, int32_t* volume)
try {
    static const qlx_rule rule{__func__, "TARN_GetSpeakerVolume", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!volume), [volume](QLX_CameraHandle h) {
        uint8_t value = 0;
        int32_t r = TARN_GetSpeakerVolume(id_of(h), &value);
        // The caller's value changes only when the read succeeds.
        if (r == 1)
            *volume = value;
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetMicSensitivity(QLX_CameraHandle handle, int32_t sensitivity)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_set_mic_sensitivity", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [sensitivity](QLX_CameraHandle h) {
        // The cast also keeps only the low 8 bits of the sensitivity.
        return tarn_cmd_set_mic_sensitivity(id_of(h), static_cast<uint8_t>(sensitivity));
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetMicSensitivity(QLX_CameraHandle handle, int32_t* sensitivity)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_get_mic_sensitivity", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!sensitivity), [sensitivity](QLX_CameraHandle h) {
        uint8_t value = 0;
        int32_t r = tarn_cmd_get_mic_sensitivity(id_of(h), &value);
        if (r == 1)
            *sensitivity = value;
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetWiFiRSSI(QLX_CameraHandle handle, int32_t* rssi)
try {
    static const qlx_rule rule{__func__, "TARN_GetConnectedRSSI", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!rssi),
                     [rssi](QLX_CameraHandle h) { return TARN_GetConnectedRSSI(id_of(h), rssi); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetConnectionType(QLX_CameraHandle handle, int32_t* type)
try {
    static const qlx_rule rule{__func__, "TARN_GetConnectionMode", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!type),
                     [type](QLX_CameraHandle h) { return TARN_GetConnectionMode(id_of(h), type); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_EnableSoundDetection(QLX_CameraHandle handle, int32_t sensitivity)
try {
    static const qlx_rule rule{__func__, "TARN_EnableSoundDetection", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [sensitivity](QLX_CameraHandle h) {
        // The value sent is one more than the caller's sensitivity; QLX_GetSoundDetection reads 0
        // back as disabled.
        return TARN_EnableSoundDetection(id_of(h), sensitivity + 1);
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_DisableSoundDetection(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "TARN_DisableSoundDetection", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) { return TARN_DisableSoundDetection(id_of(h)); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetSoundDetection(QLX_CameraHandle handle, int32_t* enabled, int32_t* sensitivity)
try {
    static const qlx_rule rule{__func__, "TARN_GetSoundDetection", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!enabled || !sensitivity), [=](QLX_CameraHandle h) {
        int32_t value = 0;
        int32_t r = TARN_GetSoundDetection(id_of(h), &value);
        // A value of 3 gives enabled 1 and sensitivity 2; a value of 0 gives enabled 0 and
        // sensitivity 0.
        if (r == 1) {
            *enabled = value > 0 ? 1 : 0;
            *sensitivity = value > 0 ? value - 1 : 0;
        }
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_EnableMotionDetection(QLX_CameraHandle handle, const QLX_MotionRegion* regions, int32_t count)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_set_korvit_md_setting_req", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!regions),
                     [=](QLX_CameraHandle h) { return tarn_cmd_set_korvit_md_setting_req(id_of(h), regions, count); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_DisableMotionDetection(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_set_korvit_md_setting_req", qlx_passes({2, 6, 8})};
    // Disabling sends no regions and a count of 0.
    return qlx_frame(rule, handle, nullptr,
                     [](QLX_CameraHandle h) { return tarn_cmd_set_korvit_md_setting_req(id_of(h), nullptr, 0); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetMotionDetection(QLX_CameraHandle handle, int32_t* enabled, QLX_MotionRegion* regions,
                                  int32_t capacity, int32_t* count)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_get_korvit_md_setting_req", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!enabled || !regions || !count), [=](QLX_CameraHandle h) {
        int32_t r = tarn_cmd_get_korvit_md_setting_req(id_of(h), regions, capacity, count);
        // Detection counts as enabled when at least one region came back.
        if (r == 1)
            *enabled = *count != 0 ? 1 : 0;
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

const char* QLX_GetCameraMacAddress(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_get_mac_addres_req", 0};
    // Once an address is cached it is returned without contacting the camera; this hold ends with
    // the if statement, before the frame takes its own.
    if (qlx_hold held(handle); tarn_isInitialized() && held && handle->macAddress[0])
        return handle->macAddress;
    QLX_Result r = qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) {
        uint8_t mac[6] = {};
        int32_t result = tarn_cmd_get_mac_addres_req(id_of(h), mac);
        // Six lowercase hex pairs joined by colons: 17 characters plus the terminator.
        if (result == 1)
            snprintf(h->macAddress, sizeof h->macAddress, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                     mac[3], mac[4], mac[5]);
        return result;
    });
    return text_or_null(r, handle ? handle->macAddress : nullptr);
} catch (...) {
    return qlx_caught(__func__, nullptr);
}

QLX_Result QLX_GetStorageInfo(QLX_CameraHandle handle, QLX_StorageInfo* info)
try {
    static const qlx_rule rule{__func__, "TARN_GetVideoRecordingInfo", qlx_passes({2, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!info), [info](QLX_CameraHandle h) {
        tarn_recording_info recording{};
        int32_t r = TARN_GetVideoRecordingInfo(id_of(h), 2, 0, &recording);
        if (r == 1) {
            *info = {recording.totalBytes, recording.usedBytes, recording.freeBytes,
                     static_cast<int32_t>(recording.storageStatus)};
            QLX_LOG(1, "%s total[%llu] used[%llu] free[%llu] status[%d]\n",
                    static_cast<unsigned long long>(info->totalBytes), static_cast<unsigned long long>(info->usedBytes),
                    static_cast<unsigned long long>(info->freeBytes), info->status);
        }
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_RequestStorageFormat(QLX_CameraHandle handle, int32_t* detail)
try {
    static const qlx_rule rule{__func__, "TARN_FormatStorage", 0};
    // One hold spans the checks, the wait and the cleanup.
    qlx_hold held(handle);
    QLX_Result r = qlx_frame_checks(rule, handle, held, bad_if(!detail));
    if (r != QLX_Result_Success)
        return r;
    // exchange sets the flag and returns the old value, so a second call on the same handle while
    // one runs gets detail 4 without touching the running request's queue.
    if (handle->formatRunning.exchange(true)) {
        QLX_LOG(4, "%s Already running.\n");
        *detail = 4;
        return QLX_Result_Failure;
    }
    r = wait_for_format(handle, detail);
    // However the request ended, a late result finds no handler of it.
    tarn_set_format_handler(id_of(handle), nullptr, nullptr);
    delete_format_queue(handle);
    // The flag is cleared last, after the handler and queue are gone, so the next request starts
    // clean.
    handle->formatRunning = false;
    return r;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

int32_t QLX_IsSupportDownloadFileFast(QLX_CameraHandle handle)
try {
    QLX_LOG(1, "%s cameraHandle[%p]\n", static_cast<void*>(handle));
    // The NotInitialized code is returned through an int32_t; every other answer is 0 or 1.
    if (!tarn_isInitialized())
        return QLX_Result_NotInitialized;
    qlx_hold held(handle);
    // An invalid handle or a lost connection answers 0, not an error code.
    if (!held || !tarn_network_isconnect(id_of(handle)))
        return 0;
    return tarn_get_camera_status_byCamID(id_of(handle), TARN_ITEM_FAST_DOWNLOAD) == 1 ? 1 : 0;
} catch (...) {
    return qlx_caught(__func__, 0);
}

QLX_Result QLX_DownloadFileFast(QLX_CameraHandle handle, int32_t fileExt, const char* fileName, int32_t timeoutMSec,
                                int32_t* size, void** buffer)
try {
    static const qlx_rule rule{
        __func__, "tarn_cmd_get_fenro_file_req", qlx_passes({2, 3, 4, 5, 6, 7, 8, 12, 13}), false,
        true,     TARN_ITEM_FAST_DOWNLOAD,       "%s Not support QLX_DownloadFileFast.\n"};
    // A null handle is treated as a bad argument, so the plain parameter line is logged instead of
    // the invalid-handle line.
    qlx_check failure = bad_if(!handle || !fileName || !size || !buffer);
    // strlen runs only when fileName is non-null; names may have up to 64 characters.
    if (!failure.line && strlen(fileName) > 64)
        failure = "%s Failed Check Paramater. filename len.\n";
    QLX_Result r = qlx_frame(rule, handle, failure, [=](QLX_CameraHandle h) {
        return tarn_cmd_get_fenro_file_req(id_of(h), static_cast<uint32_t>(fileExt), fileName, timeoutMSec, buffer,
                                           size);
    });
    // On any failure the caller's size is set to 0 when a pointer was given.
    if (r != QLX_Result_Success && size)
        *size = 0;
    return r;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetExposureTime(QLX_CameraHandle handle, double exposure)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_set_exposure_time_req", qlx_passes({2, 3, 4, 5, 6, 8}),  false,
                               true,     TARN_ITEM_EXPOSURE_TIME,          "%s Not support EXPOSURE TIME\n"};
    qlx_check failure = bad_if(!handle);
    // The accepted range includes both ends, 1.6 and 66.0.
    if (!failure.line && (exposure < 1.6 || exposure > 66.0))
        failure = "%s Failed Check Paramater. (out of range)\n";
    return qlx_frame(rule, handle, failure, [exposure](QLX_CameraHandle h) {
        int32_t r = tarn_cmd_set_exposure_time_req(id_of(h), exposure);
        // The frame-rate thresholds of a running live view follow the exposure.
        if (r == 1 && tarn_media())
            tarn_media()->set_exposure_time_for_decode(id_of(h), exposure);
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetExposureTime(QLX_CameraHandle handle, double* exposure)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_get_exposure_time_req", qlx_passes({2, 3, 4, 5, 6, 8}),  false,
                               true,     TARN_ITEM_EXPOSURE_TIME,          "%s Not support EXPOSURE TIME\n"};
    return qlx_frame(rule, handle, bad_if(!exposure),
                     [exposure](QLX_CameraHandle h) { return tarn_cmd_get_exposure_time_req(id_of(h), exposure); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetCameraName(QLX_CameraHandle handle, const char* name)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_set_camera_name_req", qlx_passes({2, 3, 4, 5, 6, 8}), false,
                               true,     TARN_ITEM_CAMERA_NAME,          "%s Not support Camera Name\n"};
    if (!handle || !name)
        return qlx_frame_checks(rule, handle, qlx_hold(handle), QLX_BAD_PARAMETER);
    // The length limit applies to UTF-8 bytes, so characters needing several bytes reach the
    // 63-byte limit sooner.
    char* utf8 = tarn_acp_to_utf8(name);
    int32_t length = utf8 ? static_cast<int32_t>(strlen(utf8)) : 0;
    qlx_check failure = !utf8          ? qlx_check(QLX_BAD_PARAMETER)
                        : length >= 64 ? qlx_check("%s Failed Check Paramater. (Camera name length [%d])\n", length)
                                       : qlx_check();
    QLX_Result r = qlx_frame(rule, handle, failure, [utf8, length](QLX_CameraHandle h) {
        return tarn_cmd_set_camera_name_req(id_of(h), utf8, length);
    });
    // The UTF-8 copy is freed whatever the frame returned; freeing a null pointer does nothing.
    free(utf8);
    return r;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

const char* QLX_GetCameraName(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__,
                               "tarn_cmd_get_camera_name_req",
                               0,
                               false,
                               true,
                               TARN_ITEM_CAMERA_NAME,
                               "%s Not support Camera Name\n"};
    QLX_Result r = qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) {
        char utf8[64] = {};
        int32_t result = tarn_cmd_get_camera_name_req(id_of(h), utf8, sizeof utf8);
        if (result != 1)
            return result;
        char* converted = tarn_utf8_to_acp(utf8);
        // snprintf cuts the converted name at the handle's field size, always terminated.
        snprintf(h->cameraName, sizeof h->cameraName, "%s", converted ? converted : utf8);
        free(converted);
        return 1;
    });
    return text_or_null(r, handle ? handle->cameraName : nullptr);
} catch (...) {
    return qlx_caught(__func__, nullptr);
}

QLX_Result QLX_RebootCamera(QLX_CameraHandle handle)
try {
    // The local rule requires local mode to be initialized, and the camera must report the reboot
    // capability.
    static const qlx_rule rule{__func__,        "tarn_cmd_run_commnad_req", qlx_passes({2, 3, 4, 5, 6, 8}), true, true,
                               TARN_ITEM_REBOOT};
    return qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) {
        return tarn_cmd_run_commnad_req(id_of(h), "/usr/drelu/scripts/camera_reboot.sh");
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_FactoryResetCamera(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_run_commnad_req", qlx_passes({2, 3, 4, 5, 6, 8}), true,
                               true,     TARN_ITEM_FACTORY_RESET};
    return qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) {
        return tarn_cmd_run_commnad_req(id_of(h), "/usr/drelu/scripts/camera_initialize.sh");
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetCameraPassword(QLX_CameraHandle handle, const char* currentPassword, const char* newPassword)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_set_pairing_password_req", qlx_passes({2, 3, 4, 5, 6, 8, 14}), true};
    return qlx_frame(rule, handle, password_failure(currentPassword, newPassword), [=](QLX_CameraHandle h) {
        // local_only runs only after the frame's checks pass, so a global handle is refused inside
        // the call.
        int32_t r = local_only(h, rule.name);
        return r != 1 ? r : tarn_cmd_set_pairing_password_req(id_of(h), currentPassword, newPassword);
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetTime(QLX_CameraHandle handle, const QLX_Time* time)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_set_time_req", qlx_passes({2, 3, 4, 5, 6, 8}), true};
    return qlx_frame(rule, handle, time_failure(time), [=](QLX_CameraHandle h) {
        int32_t r = local_only(h, rule.name);
        return r != 1 ? r : tarn_cmd_set_time_req(id_of(h), time);
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetTime(QLX_CameraHandle handle, QLX_Time* time)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_get_time_req", qlx_passes({2, 3, 4, 5, 6, 8}), true};
    return qlx_frame(rule, handle, bad_if(!time), [=](QLX_CameraHandle h) {
        int32_t r = local_only(h, rule.name);
        if (r == 1)
            r = tarn_cmd_get_time_req(id_of(h), time);
        // A successful read whose year is before 1970 is reported as 8, which this rule passes.
        return r == 1 && time->year < 1970 ? 8 : r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_EnterTalkMode(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "TARN_SetTalkMode", qlx_passes({2, 3, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) { return TARN_SetTalkMode(id_of(h), 1); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_ExitTalkMode(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{__func__, "TARN_SetTalkMode", qlx_passes({2, 3, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) { return TARN_SetTalkMode(id_of(h), 0); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_TransferSoundData(QLX_CameraHandle handle, const void* data, int32_t size)
try {
    static const qlx_rule rule{__func__, "TARN_SendMicSound", qlx_passes({2, 3, 6, 8})};
    // Sound data must be exactly 1024 bytes.
    return qlx_frame(rule, handle, bad_if(!data || size != 1024),
                     [=](QLX_CameraHandle h) { return TARN_SendMicSound(id_of(h), data, 1024); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetVideoResolution(QLX_CameraHandle handle, int32_t resolution)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_change_live_resolution", qlx_passes({2, 3, 5, 6, 8})};
    return qlx_frame(rule, handle, nullptr, [resolution](QLX_CameraHandle h) {
        return tarn_cmd_change_live_resolution(id_of(h), resolution);
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GetVideoResolution(QLX_CameraHandle handle, int32_t* resolution)
try {
    static const qlx_rule rule{__func__, "tarn_get_live_resolution_in_live", qlx_passes({2, 3, 5, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!resolution),
                     [resolution](QLX_CameraHandle h) { return tarn_get_live_resolution(id_of(h), resolution); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_StartLive(QLX_CameraHandle handle, void* userData, int32_t resolution, QLX_LiveDataCallback dataCallback,
                         QLX_LiveInfoCallback infoCallback)
try {
    static const qlx_rule rule{__func__, "TARN_StartLive", qlx_passes({2, 4, 6, 8})};
    return qlx_frame(rule, handle, bad_if(!handle || !dataCallback), [=](QLX_CameraHandle h) {
        // Stored first, so the first frames find their receiver.
        {
            std::lock_guard<std::mutex> lock(h->callbackMutex);
            h->liveDataCallback = dataCallback;
            h->liveInfoCallback = infoCallback;
            h->liveUserData = userData;
        }
        // The handle is the context given to qlx_startLiveData and qlx_startLiveInfo.
        int32_t r = TARN_StartLive(id_of(h), h, resolution, 0, qlx_startLiveData, qlx_startLiveInfo, h->accessToken);
        // When starting fails, the callbacks stored above are cleared again.
        if (r != 1) {
            std::lock_guard<std::mutex> lock(h->callbackMutex);
            h->liveDataCallback = nullptr;
            h->liveInfoCallback = nullptr;
            h->liveUserData = nullptr;
        }
        // Internal 3 is reported as 4, which this rule passes.
        return r == 3 ? 4 : r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_StopLive(QLX_CameraHandle handle)
try {
    // With the connection check off, live view can still be stopped after the connection is lost.
    static const qlx_rule rule{__func__, "TARN_StopLive", qlx_passes({2, 3, 6, 8}), false, false};
    return qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) {
        int32_t r = TARN_StopLive(id_of(h));
        if (r == 1) {
            std::lock_guard<std::mutex> lock(h->callbackMutex);
            h->liveDataCallback = nullptr;
            h->liveInfoCallback = nullptr;
            h->liveUserData = nullptr;
        }
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_TransferFenroVisionCommand(QLX_CameraHandle handle, const void* data, int32_t length)
try {
    static const qlx_rule rule{__func__, "tarn_cmd_transfer_fenro_command", qlx_passes({2, 3, 4, 5, 6, 8})};
    qlx_check failure = bad_if(!data);
    // Lengths above TARN_MAX_FENRO_PACKET are refused before any handle check.
    if (!failure.line && length > TARN_MAX_FENRO_PACKET)
        failure = "%s Failed Check Paramater. (SizeOver)\n";
    return qlx_frame(rule, handle, failure,
                     [=](QLX_CameraHandle h) { return tarn_cmd_transfer_fenro_command(id_of(h), data, length); });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_EnableEventMonitor(QLX_CameraHandle handle, void* userData, QLX_CameraChangeCallback callback)
try {
    static const qlx_rule rule{
        __func__, "TARN_EnableNotificationCameraChanges", qlx_passes({2, 8}), false, false, -1, nullptr, false};
    return qlx_frame(rule, handle, bad_if(!callback), [=](QLX_CameraHandle h) {
        int32_t r = TARN_EnableNotificationCameraChanges(id_of(h), h, qlx_cameraChangesHandler);
        // The callback is stored only after registration succeeds.
        if (r == 1) {
            std::lock_guard<std::mutex> lock(h->callbackMutex);
            h->changeCallback = callback;
            h->changeUserData = userData;
        }
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_DisableEventMonitor(QLX_CameraHandle handle)
try {
    static const qlx_rule rule{
        __func__, "TARN_DisableNotificationCameraChanges", qlx_passes({2, 8}), false, false, -1, nullptr, false};
    return qlx_frame(rule, handle, nullptr, [](QLX_CameraHandle h) {
        int32_t r = TARN_DisableNotificationCameraChanges(id_of(h));
        if (r == 1) {
            std::lock_guard<std::mutex> lock(h->callbackMutex);
            h->changeCallback = nullptr;
            h->changeUserData = nullptr;
        }
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetFenroVisionCallbackWithCamera(QLX_CameraHandle handle, QLX_FenroVisionCallback callback,
                                                void* userData)
try {
    static const qlx_rule rule{__func__, "tarn_set_fenro_command_handler_ext", qlx_passes({2, 6, 8}), false, false};
    return qlx_frame(rule, handle, nullptr, [=](QLX_CameraHandle h) {
        int32_t r =
            tarn_set_fenro_command_handler_ext(id_of(h), callback ? qlx_fenrovisionCallbackExt : nullptr, nullptr);
        if (r == 1) {
            std::lock_guard<std::mutex> lock(h->callbackMutex);
            h->visionCallback = callback;
            h->visionUserData = userData;
        }
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetFenroVisionEventCallbackWithCamera(QLX_CameraHandle handle, QLX_FenroVisionEventCallback callback,
                                                     void* userData)
try {
    static const qlx_rule rule{__func__, "tarn_set_fenro_event_handler_ext", qlx_passes({2, 6, 8}), false, false};
    return qlx_frame(rule, handle, nullptr, [=](QLX_CameraHandle h) {
        int32_t r =
            tarn_set_fenro_event_handler_ext(id_of(h), callback ? qlx_fenrovisionEventCallbackExt : nullptr, nullptr);
        if (r == 1) {
            std::lock_guard<std::mutex> lock(h->callbackMutex);
            h->visionEventCallback = callback;
            h->visionEventUserData = userData;
        }
        return r;
    });
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

}  // extern "C"
