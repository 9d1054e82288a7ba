#include "tarn_api.h"

#include "tarn_keepalive.h"

#include "code_page.h"
#include "p2p_channel.h"
#include "tarn_log.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace {

std::atomic<uint8_t> g_initialized{0}, g_finalizing{0};
std::atomic<uint8_t> g_useGlobal{0}, g_useLocal{0};
std::mutex g_versionMutex;
char g_version[64] = {};

// A request for a camera whose session the layer makes sure of first.
bool session_of(const char* cameraId, int32_t* result)
{
    int32_t sid = -1;
    *result = tarn_connectCameraEx(cameraId, nullptr, &sid, 0, nullptr);
    if (*result != 1)
        TARN_LOG(2, "%s can not connect camera. ret[%d]\n", *result);
    return *result == 1;
}

char* convert(const char* text, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    size_t inLeft = strlen(text);
    size_t capacity = inLeft * 4 + 1;
    char* out = static_cast<char*>(calloc(capacity, 1));
    char* in = const_cast<char*>(text);
    char* outPtr = out;
    size_t outLeft = capacity - 1;
    if (out && iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        free(out);
        out = nullptr;
    }
    iconv_close(cd);
    return out;
}

// A program may return from main with a use still on. Its sessions and live views then end here, before
// the tables their threads work on are destroyed: made at the first full initialisation, after every
// table of the library, this object is destroyed before any of them.
struct exit_finalizer {
    ~exit_finalizer()
    {
        if (g_useGlobal && g_useLocal)
            tarn_finalize_inner(1);
        if (g_useGlobal || g_useLocal)
            tarn_finalize_inner(g_useGlobal ? 1 : 0);
    }
};

}  // namespace

bool tarn_isInitialized() { return g_initialized == 1 && g_finalizing != 1; }

bool tarn_isLocalInitialized() { return g_useLocal; }

int32_t tarn_initialize_inner(uint8_t global)
{
    tarn_set_live_check(tarn_isLiveBySettionId);
    TARN_LOG(2, "%s g_use_local_initialize=%d g_use_global_initialize=%d\n", g_useLocal.load(), g_useGlobal.load());
    if (global && g_useLocal) {
        if (g_useGlobal)
            return QLX_Result_Busy;
        tarn_networkInitializeP2POnly();
        g_useGlobal = 1;
        return QLX_Result_Success;
    }
    if (!global && g_useGlobal) {
        if (g_useLocal)
            return QLX_Result_Busy;
        g_useLocal = 1;
        return QLX_Result_Success;
    }
    if (tarn_isInitialized())
        return QLX_Result_Busy;
    static exit_finalizer atExit;
    {
        std::lock_guard<std::mutex> lock(g_versionMutex);
        memset(g_version, 0, sizeof g_version);
        strcpy(g_version, TARN_VERSION_TEXT);
    }
    struct step {
        int32_t (*run)(uint8_t);
        const char* text;
    };
    static const step kSteps[] = {
        {[](uint8_t) { return tarn_mediaframework_initialize(); }, "tarn_mediaframework_initialize failed"},
        {[](uint8_t useP2P) { return tarn_networkInitialize(useP2P); }, "TARN_Initialize failed"},
        {[](uint8_t) { return tarn_start_local_camera_scan(); }, "tarn_start_local_camera_scan failed"},
        {[](uint8_t) { return tarn_media() ? tarn_media()->initialize_decoder() : 1; },
         "tarn_initialize_decoder failed"},
        {[](uint8_t) { return tarn_media() ? tarn_media()->initialize_rtp() : 1; }, "tarn_initialize_rtp failed"},
    };
    for (const step& s : kSteps) {
        int32_t r = s.run(global);
        if (r != 1) {
            tarn_log_print(4, "libtarn", "%s ret=%d\n", s.text, r);
            return QLX_Result_Failure;
        }
    }
    if (global) {
        uint32_t p2pVersion = 0;
        P2PS_Get_Version(&p2pVersion);
        tarn_log_print(2, "libtarn", "P2PS[0x%lx] RCH[0x%lx]\n", static_cast<unsigned long>(p2pVersion),
                       static_cast<unsigned long>(RCH_GetRCHApiVer()));
        g_useGlobal = 1;
    } else {
        g_useLocal = 1;
    }
    g_initialized = 1;
    g_finalizing = 0;
    tarn_log_print(2, "libtarn", "SDK VERSION[%s]\n", TARN_VERSION_TEXT);
    TARN_SetVideoFrameColorSpace(1);
    return QLX_Result_Success;
}

int32_t tarn_finalize_inner(uint8_t global)
{
    TARN_LOG(2, "%s\n");
    // One use ends while the other goes on: that use's live views stop before its cameras disconnect.
    if (global && g_useLocal) {
        tarn_stop_live_views(true, false);
        g_useGlobal = 0;
        tarn_disconnect_all_camera(1);
        return QLX_Result_Success;
    }
    if (!global && g_useGlobal) {
        if (!g_useLocal)
            return QLX_Result_InvalidState;
        tarn_stop_live_views(false, true);
        g_useLocal = 0;
        tarn_disconnect_all_camera(0);
        return QLX_Result_Success;
    }
    if (global ? (g_finalizing || !g_initialized) : !g_useLocal)
        return QLX_Result_InvalidState;
    g_finalizing = 1;
    if (tarn_stop_local_camera_scan() != 1)
        tarn_log_print(4, "libtarn", "%s ret=%d\n", "tarn_stop_local_camera_scan failed", 8);
    if (tarn_mediaframework_finalize() != 1)
        tarn_log_print(4, "libtarn", "%s ret=%d\n", "tarn_mediaframework_finalize failed", 8);
    if (const tarn_media_ops* media = tarn_media()) {
        if (int32_t d = media->finalize_decoder(); d != 1)
            tarn_log_print(4, "libtarn", "%s ret=%d\n", "tarn_finalize_decoder failed", d);
        if (int32_t f = media->finalize_rtp(); f != 1)
            tarn_log_print(4, "libtarn", "%s ret=%d\n", "tarn_finalize_rtp failed", f);
    }
    int32_t r = tarn_networkFinalize();
    if (r != 1)
        tarn_log_print(4, "libtarn", "%s ret=%d\n", "tarn_networkFinalize failed", r);
    (global ? g_useGlobal : g_useLocal) = 0;
    g_initialized = 0;
    return r;
}

const char* TARN_GetVersion()
{
    TARN_LOG(2, "%s\n");
    return tarn_isInitialized() ? TARN_VERSION_TEXT : nullptr;
}

int32_t TARN_SetVideoFrameColorSpace(int32_t colourSpace)
{
    TARN_LOG(2, "%s color_space[%d]\n", colourSpace);
    if (colourSpace >= 2) {
        TARN_LOG(4, "%s param_invalid color_space[%d]\n", colourSpace);
        return QLX_Result_InvalidParameter;
    }
    // The decoder delivers YUV 4:2:0 only.
    return colourSpace == 1 ? 1 : 5;
}

int32_t TARN_GetCameraVersion(const char* cameraId, char* text)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    int32_t index = tarn_find_cameraIndex(cameraId);
    if (index < 0)
        return QLX_Result_NotFound;
    uint8_t v[4];
    bool known = true;
    for (int32_t i = 0; i < 4; ++i) {
        v[i] = tarn_get_camera_status(index, TARN_ITEM_VERSION1 + i);
        known = known && v[i] != 255;
    }
    char fresh[64] = {};
    if (known) {
        snprintf(fresh, sizeof fresh, "V.%02d.%02d.%02d.%02d", v[0], v[1], v[2], v[3]);
        tarn_set_camera_version_text(cameraId, fresh);
    } else {
        int32_t r = tarn_cmd_get_camera_version(cameraId, fresh);
        if (r == 1)
            tarn_set_camera_version_text(cameraId, fresh);
        else
            TARN_LOG(3, "%s ret[%d]\n", r);
    }
    return tarn_get_camera_version_text(cameraId, text) ? 1 : 7;
}

int32_t TARN_CheckCameraFwUpdate(const char* cameraId, char* text, uint32_t length)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    if (!text)
        return QLX_Result_InvalidParameter;
    if (length < 18) {
        TARN_LOG(4, "%s len[%d] need over 18 bytes\n", length);
        return QLX_Result_InvalidParameter;
    }
    return tarn_cmd_check_fw_update_req(cameraId, text);
}

int32_t TARN_UpdateCameraFw(const char* cameraId, int32_t* detail)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!tarn_isInitialized())
        return QLX_Result_Busy;
    if (tarn_isLive(cameraId))
        TARN_StopLive(cameraId);
    return tarn_cmd_fw_update_req(cameraId, detail);
}

int32_t TARN_SetNightVisionMode(const char* cameraId, int32_t mode)
{
    TARN_LOG(2, "%s camera_id[%s] mode[%d]\n", cameraId, mode);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    return tarn_cmd_set_night_vision_mode_req(cameraId, static_cast<uint8_t>(mode));
}

// A setting the camera's status table may already know; else the camera is asked.
static int32_t known_or_asked(const char* cameraId, int32_t item, int32_t* out, int32_t (*ask)(const char*, uint8_t*))
{
    if (!out)
        return QLX_Result_InvalidParameter;
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    uint8_t value = tarn_get_camera_status_byCamID(cameraId, item);
    if (value != 255) {
        *out = value;
        return QLX_Result_Success;
    }
    int32_t r = ask(cameraId, &value);
    if (r == 1)
        *out = value;
    return r;
}

int32_t TARN_GetNightVisionMode(const char* cameraId, int32_t* mode)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    return known_or_asked(cameraId, TARN_ITEM_NIGHT_VISION_MODE, mode, tarn_cmd_get_night_vision_mode_req);
}

int32_t TARN_SetNightVisionStatus(const char* cameraId, int32_t status)
{
    TARN_LOG(2, "%s camera_id[%s] status[%d]\n", cameraId, status);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    return tarn_cmd_set_night_vision_status_req(cameraId, static_cast<uint8_t>(status));
}

int32_t TARN_GetNightVisionStatus(const char* cameraId, int32_t* status)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    return known_or_asked(cameraId, TARN_ITEM_NIGHT_VISION_STATUS, status, tarn_cmd_get_night_vision_status_req);
}

int32_t TARN_SetSpeakerVolume(const char* cameraId, uint8_t volume)
{
    TARN_LOG(2, "%s camera_id[%s] volume[%d]\n", cameraId, volume);
    if (volume > 100)
        return QLX_Result_InvalidParameter;
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    return tarn_cmd_set_camera_volume_req(cameraId, volume);
}

int32_t TARN_GetSpeakerVolume(const char* cameraId, uint8_t* volume)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!volume)
        return QLX_Result_InvalidParameter;
    int32_t value = 0;
    int32_t r = known_or_asked(cameraId, TARN_ITEM_CAMERA_VOLUME, &value, tarn_cmd_get_camera_volume_req);
    *volume = r == 1 ? static_cast<uint8_t>(value) : 0;
    return r;
}

int32_t TARN_GetConnectedRSSI(const char* cameraId, int32_t* rssi)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!rssi)
        return QLX_Result_InvalidParameter;
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    int8_t value = 0;
    int32_t r = tarn_cmd_get_rssi_req(cameraId, &value);
    *rssi = r == 1 ? value : 0;
    return r;
}

int32_t TARN_GetConnectionMode(const char* cameraId, int32_t* type)
{
    TARN_LOG(2, "%s camera_id[%s] \n", cameraId);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    int32_t t = tarn_getConnectionType(cameraId);
    *type = t >= 1 && t <= 4 ? t : 0;
    return QLX_Result_Success;
}

int32_t TARN_EnableNotificationCameraChanges(const char* cameraId, void* context, tarn_change_handler handler)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    if (!handler)
        return QLX_Result_InvalidParameter;
    int32_t r;
    if (!session_of(cameraId, &r))
        return r;
    r = tarn_set_changes_handler(cameraId, handler, context);
    if (r != 1) {
        TARN_LOG(4, "%s camera_id[%s] tarn_set_changes_handler failed ret[%d]\n", cameraId, r);
        return r;
    }
    r = tarn_set_network_changes_handler(cameraId, handler, context);
    if (r != 1)
        TARN_LOG(4, "%s camera_id[%s] tarn_set_network_changes_handler failed ret[%d]\n", cameraId, r);
    return r;
}

int32_t TARN_DisableNotificationCameraChanges(const char* cameraId)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    int32_t r = tarn_set_changes_handler(cameraId, nullptr, nullptr);
    if (r != 1) {
        TARN_LOG(4, "%s camera_id[%s] tarn_set_changes_handler failed ret[%d]\n", cameraId, r);
        return r;
    }
    r = tarn_set_network_changes_handler(cameraId, nullptr, nullptr);
    if (r != 1)
        TARN_LOG(4, "%s camera_id[%s] tarn_set_network_changes_handler failed ret[%d]\n", cameraId, r);
    return r;
}

// The session of a sound-detection request and the camera's capability for it.
static int32_t sound_detection_ready(const char* cameraId)
{
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    int32_t r;
    if (!session_of(cameraId, &r))
        return r;
    return tarn_get_camera_status_byCamID(cameraId, TARN_ITEM_MOTION_SOUND_DETECTION) == 1 ? 1 : 5;
}

int32_t TARN_EnableSoundDetection(const char* cameraId, int32_t value)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    int32_t r = sound_detection_ready(cameraId);
    return r != 1 ? r : tarn_cmd_set_sd_setting_req(cameraId, static_cast<uint8_t>(value));
}

int32_t TARN_DisableSoundDetection(const char* cameraId) { return TARN_EnableSoundDetection(cameraId, 0); }

int32_t TARN_GetSoundDetection(const char* cameraId, int32_t* value)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!value)
        return QLX_Result_InvalidParameter;
    int32_t r = sound_detection_ready(cameraId);
    return r != 1 ? r : tarn_cmd_get_sd_setting_req(cameraId, value);
}

int32_t TARN_GetVideoRecordingInfo(const char* cameraId, int32_t protocolVersion, int32_t value,
                                   tarn_recording_info* info)
{
    TARN_LOG(2, "%s camera_id[%s] protocol_ver[%d]\n", cameraId, protocolVersion);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    if (!info) {
        TARN_LOG(4, "%s params is null...\n");
        return QLX_Result_InvalidParameter;
    }
    return tarn_cmd_get_recording_info_req(cameraId, protocolVersion, static_cast<uint16_t>(value), info);
}

int32_t TARN_ConnectCameraWithAuth(const char* cameraId, const char* accessToken)
{
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    int32_t sid = -1;
    int32_t r = tarn_connectCameraEx(cameraId, accessToken, &sid, 0, nullptr);
    TARN_LOG(2, "%s camera_id[%s] ret[%d] session_id[%d]\n", cameraId, r, sid);
    return r;
}

int32_t TARN_LocalConnectCamera(const char* ipAddress, const char* cameraPassword)
{
    if (!ipAddress)
        return QLX_Result_InvalidParameter;
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    int32_t sid = -1;
    int32_t r = tarn_connectCameraEx(ipAddress, nullptr, &sid, 0, cameraPassword);
    TARN_LOG(2, "%s camera_id[%s] ret[%d] session_id[%d]\n", ipAddress, r, sid);
    return r;
}

int32_t TARN_DisconnectCamera(const char* cameraId)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    if (tarn_isLive(cameraId)) {
        int32_t r = TARN_StopLive(cameraId);
        if (r != 1)
            TARN_LOG(3, "%s camera_id[%s] TARN_StopLiveInner failed. ret[%d]\n", cameraId, r);
    }
    return tarn_disconnectCameraByCameraId(cameraId);
}

int32_t TARN_FormatStorage(const char* cameraId, tarn_format_handler handler, void* context, int32_t* detail)
{
    TARN_LOG(2, "%s camera_id[%s]\n", cameraId);
    if (!tarn_isInitialized())
        return QLX_Result_InvalidState;
    if (!handler || !detail) {
        TARN_LOG(4, "%s params is null...\n");
        return QLX_Result_InvalidParameter;
    }
    int32_t r;
    if (!session_of(cameraId, &r)) {
        TARN_LOG(4, "%s tarn_connectCamera failed ret[%d]\n", r);
        return QLX_Result_NotFound;
    }
    if (tarn_set_format_handler(cameraId, handler, context) != 1)
        return QLX_Result_Failure;
    r = tarn_cmd_format_storage_req(cameraId, detail);
    if (r != 1)
        tarn_set_format_handler(cameraId, nullptr, nullptr);
    return r;
}

// Camera names travel in UTF-8; the callers' narrow text is in the suite's one narrow code page.
char* tarn_acp_to_utf8(const char* text) { return convert(text, "UTF-8", win::NarrowCodePage().c_str()); }

char* tarn_utf8_to_acp(const char* text)
{
    if (static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
        static_cast<uint8_t>(text[2]) == 0xBF)
        text += 3;
    return convert(text, win::NarrowCodePage().c_str(), "UTF-8");
}
