// Exports without a camera handle: life cycle, library settings, buffers handed out, local set-up.
#include "qlx_api.h"
#include "qlx_auth.h"
#include "qlx_handle.h"
#include "qlx_discover.h"
#include "qlx_export_frame.h"
#include "qr_text.h"
#include "sound_file.h"
#include "tarn_api.h"
#include "tarn_live.h"
#include "tarn_notify.h"
#include "tarn_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// True after either QLX_Initialize or QLX_LocalInitialize has succeeded; the security sound file
// and the QR text accept both modes, while the token sound file, the version and the vision
// callbacks require the full initialize.
bool initialized_or_local() { return tarn_isInitialized() || tarn_isLocalInitialized(); }

// The length checks of the set-up texts; the failing line, or nullptr.
const char* text_too_long(const char* ssid, const char* password, const char* last, size_t lastLimit,
                          const char* lastLine)
{
    // Each limit allows at most one less than the number, so a 64-character ssid passes and a
    // 65-character one is rejected.
    if (strlen(ssid) >= 65)
        return "%s Failed Check Paramater. ssid len.\n";
    if (strlen(password) >= 65)
        return "%s Failed Check Paramater. password len.\n";
    // The third text has its own limit and failure line, supplied by the caller: 257 for a token
    // and 65 for a camera password.
    if (strlen(last) >= lastLimit)
        return lastLine;
    return nullptr;
}

QLX_Result generate_sound(const char* name, const char* fileName, const char* format, const char* ssid,
                          const char* password, const char* last, size_t lastLimit, const char* lastLine)
{
    // The null checks run before any strlen in text_too_long, so a null pointer is reported as a
    // parameter error rather than dereferenced.
    if (!fileName || !ssid || !password || !last) {
        tarn_log_print(4, "libqlx", "%s Failed Check Paramater.\n", name);
        return QLX_Result_InvalidParameter;
    }
    if (const char* line = text_too_long(ssid, password, last, lastLimit, lastLine)) {
        tarn_log_print(4, "libqlx", line, name);
        return QLX_Result_InvalidParameter;
    }
    char text[512];
    // The limits bound the text. The fixed characters of either format total 27, so the largest
    // token text is 27+64+64+256=411 characters, which stays under 512.
    int length = snprintf(text, sizeof text, format, ssid, password, last);
    // A file that cannot be written is the caller's path at fault.
    static constexpr qlx_rule rule{.name = "generate_sound",
                                   .operation = "TARN_GenerateTransferSoundData",
                                   .passes = 0,
                                   .connection = false,
                                   .notFoundBecomes = QLX_Result_InvalidParameter};
    // Length is the number of characters written, excluding the terminator, and is passed on
    // together with the target file name.
    return qlx_map_result(rule, TARN_GenerateTransferSoundData(text, static_cast<uint32_t>(length), fileName));
}

// The life cycle's results: initializing twice is busy; finalizing without initializing is an invalid
// state for QLX_Finalize and "not initialized" for QLX_LocalFinalize.
constexpr qlx_rule kInitializeRule{.name = "initialize",
                                   .operation = "tarn_initialize_inner",
                                   .passes = qlx_passes({QLX_Result_Busy}),
                                   .connection = false};
// Shared by no other export; the local variant below carries its own rule because its expected
// failure differs.
constexpr qlx_rule kFinalizeRule{.name = "QLX_Finalize",
                                 .operation = "tarn_finalize_inner",
                                 .passes = qlx_passes({QLX_Result_InvalidState}),
                                 .connection = false};
// QLX_LocalFinalize converts InvalidState to NotInitialized before mapping, so this is the result
// the rule is set to expect.
constexpr qlx_rule kLocalFinalizeRule{.name = "QLX_LocalFinalize",
                                      .operation = "tarn_finalize_inner",
                                      .passes = qlx_passes({QLX_Result_NotInitialized}),
                                      .local = true,
                                      .connection = false,
                                      .notFoundBecomes = QLX_Result_Failure};
// The vision callbacks: a camera not found is a lost connection, as for the exports with a handle.
constexpr qlx_rule kVisionCallbackRule{
    .name = "vision callback",
    .operation = "tarn_set_fenro_handler",
    .passes = qlx_passes({QLX_Result_InvalidParameter, QLX_Result_Timeout, QLX_Result_Failure}),
    .connection = false};

// Shared by the security sound file and the security QR text, so both encode the same fields in
// the same order.
constexpr const char* kSecurityText = "IF=1\nIT=1\nDT=1\nWI=%s\nWP=%s\nPP=%s\n";

}  // namespace

extern "C" {

// Every export uses a function try block, so no exception crosses the C boundary; the catch hands
// back the given fallback through qlx_caught.
QLX_Result QLX_Initialize(void)
try {
    QLX_LOG(1, "%s\n");
    // Argument 1 selects the full mode, and QLX_LocalInitialize passes 0. The common set-up and
    // the colour-space call run only on success, so a second call that fails as busy leaves the
    // existing state untouched.
    int32_t r = tarn_initialize_inner(1);
    if (r == QLX_Result_Success) {
        qlx_cmn_initialize();
        TARN_SetVideoFrameColorSpace(1);
    }
    return qlx_map_result(kInitializeRule, r);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_LocalInitialize(void)
try {
    QLX_LOG(1, "%s\n");
    int32_t r = tarn_initialize_inner(0);
    if (r == QLX_Result_Success) {
        qlx_cmn_local_initialize();
        TARN_SetVideoFrameColorSpace(1);
    }
    return qlx_map_result(kInitializeRule, r);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_Finalize(void)
try {
    QLX_LOG(1, "%s\n");
    // The common state is torn down only when the inner finalize succeeds. Finalizing without
    // initializing therefore leaves the common state as it was.
    int32_t r = tarn_finalize_inner(1);
    if (r == QLX_Result_Success)
        qlx_cmn_finalize();
    return qlx_map_result(kFinalizeRule, r);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_LocalFinalize(void)
try {
    QLX_LOG(1, "%s\n");
    int32_t r = tarn_finalize_inner(0);
    if (r == QLX_Result_Success)
        qlx_cmn_local_finalize();
    return qlx_map_result(kLocalFinalizeRule, r == QLX_Result_InvalidState ? QLX_Result_NotInitialized : r);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

const char* QLX_GetVersion(void)
try {
    QLX_LOG(1, "%s\n");
    // A library set up only locally yields nullptr here, the same as one not set up at all.
    if (!tarn_isInitialized()) {
        QLX_LOG(4, "%s SDK Not Initialize yet...\n");
        return nullptr;
    }
    return TARN_GetVersion();
} catch (...) {
    return qlx_caught(__func__, nullptr);
}

void QLX_SetLogLevel(int32_t level)
try {
    // The level is passed on without any range check.
    QLX_LOG(2, "%s change log level [%d]\n", level);
    tarn_log_set_level(level);
} catch (...) {
    qlx_caught(__func__);
}

void QLX_SetAuthenticationServerDomain(const char* domain)
try {
    // Being void, this export signals bad input only through the log. A domain of 256 characters
    // is accepted and 257 is rejected.
    if (!domain) {
        QLX_LOG(4, "%s Failed Check Paramater.\n");
        return;
    }
    if (strlen(domain) >= 257) {
        QLX_LOG(4, "%s Failed Check Paramater. domain len.\n");
        return;
    }
    qlx_set_auth_server_domain(domain);
} catch (...) {
    qlx_caught(__func__);
}

void QLX_SetLiveBufferingTime(uint32_t videoMsec, uint32_t audioMsec)
try {
    QLX_LOG(1, "%s video[%u] audio[%u]\n", videoMsec, audioMsec);
    // When tarn_media() returns null, the buffering times are silently ignored.
    if (const tarn_media_ops* media = tarn_media())
        media->set_live_buffering_time(videoMsec, audioMsec);
} catch (...) {
    qlx_caught(__func__);
}

void QLX_SetLiveDecodeMode(int32_t mode)
try {
    QLX_LOG(1, "%s mode[%d]\n", mode);
} catch (...) {
    qlx_caught(__func__);
}

int32_t QLX_SetFenroCommandTimeout(int32_t msec)
try {
    tarn_set_fenro_command_timeout(msec);
    // The timeout is echoed back unchanged to the caller, not read back from the library.
    return msec;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_FreeDecodedVideoBuffer(QLX_DecodedVideoFrame* frame)
try {
    if (!frame)
        return QLX_Result_InvalidParameter;
    // When the media layer provides its own release function, it owns the whole frame. Otherwise
    // the three planes and the frame struct are each released with free.
    if (const tarn_media_ops* media = tarn_media(); media && media->free_video_frame) {
        media->free_video_frame(frame);
        return QLX_Result_Success;
    }
    free(frame->y);
    free(frame->u);
    free(frame->v);
    free(frame);
    return QLX_Result_Success;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_FreeDecodedAudioBuffer(void* pcm)
try {
    // No null check is made because free ignores a null pointer, so a null pcm buffer still
    // returns Success.
    free(pcm);
    return QLX_Result_Success;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_FreeFileBuffer(void* buffer)
try {
    // Unlike the audio buffer, a null buffer here is reported as InvalidParameter.
    if (!buffer)
        return QLX_Result_InvalidParameter;
    free(buffer);
    return QLX_Result_Success;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_FreeLocalCameraList(QLX_LocalCameraInfo* list)
try {
    // The initialization check comes first, so a null list is reported as NotInitialized when the
    // library is not locally set up.
    if (!tarn_isLocalInitialized())
        return QLX_Result_NotInitialized;
    if (!list)
        return QLX_Result_InvalidParameter;
    free(list);
    return QLX_Result_Success;
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_Discover(uint32_t searchTimeMSec, int32_t* count, QLX_LocalCameraInfo** list)
try {
    QLX_LOG(1, "%s searchTimeMSec = %d\n", static_cast<int32_t>(searchTimeMSec));
    // The upper bound is checked before initialization, so 60001 returns InvalidParameter even
    // before QLX_LocalInitialize has been called.
    if (searchTimeMSec > 60000) {
        QLX_LOG(4, "%s Failed Check Paramater. max time over.\n");
        return QLX_Result_InvalidParameter;
    }
    if (!tarn_isLocalInitialized()) {
        QLX_LOG(4, "%s SDK Not Initialize yet.\n");
        return QLX_Result_NotInitialized;
    }
    if (!count || !list) {
        QLX_LOG(4, "%s Failed Check Paramater.\n");
        return QLX_Result_InvalidParameter;
    }
    // Short searches are raised to a floor. For example, 100 ms searches for 500 ms, while 500 to
    // 60000 ms pass through unchanged.
    return qlx_discover_local_camera(searchTimeMSec < 500 ? 500 : searchTimeMSec, count, list);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GenerateDataSoundFile(const char* fileName, const char* ssid, const char* password, const char* token)
try {
    QLX_LOG(1, "%s\n");
    if (!tarn_isInitialized()) {
        QLX_LOG(4, "%s SDK Not Initialize yet.\n");
        return QLX_Result_NotInitialized;
    }
    // A token may have up to 256 characters, far more than the 64 allowed for the ssid and
    // password.
    return generate_sound(__func__, fileName, "IF=1\nIT=1\nDT=1\nWI=%s\nWP=%s\nPI=%s\n", ssid, password, token, 257,
                          "%s Failed Check Paramater. token len.\n");
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_GenerateSecuritySoundFile(const char* fileName, const char* ssid, const char* password,
                                         const char* cameraPassword)
try {
    QLX_LOG(1, "%s\n");
    if (!initialized_or_local()) {
        QLX_LOG(4, "%s SDK Not Initialize yet.\n");
        return QLX_Result_NotInitialized;
    }
    // Here the camera password is held to the same 64-character limit as the ssid and password.
    return generate_sound(__func__, fileName, kSecurityText, ssid, password, cameraPassword, 65,
                          "%s Failed Check Paramater. camera pass len.\n");
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

const char* QLX_GenerateSecurityConnectionString(const char* ssid, const char* password, const char* cameraPassword)
try {
    QLX_LOG(1, "%s\n");
    // Failures of any kind are reported only as nullptr, with no result code.
    if (!initialized_or_local() || !ssid || !password || !cameraPassword)
        return nullptr;
    // Any non-null return marks a text as too long, so the failure line passed in is never printed
    // here.
    if (text_too_long(ssid, password, cameraPassword, 65, ""))
        return nullptr;
    char text[256];
    // The largest text is 27+64+64+64=219 characters, which fits the 256-byte buffer.
    snprintf(text, sizeof text, kSecurityText, ssid, password, cameraPassword);
    return qlx_create_qrcode_strings(text, static_cast<uint32_t>(strlen(text)));
} catch (...) {
    return qlx_caught(__func__, nullptr);
}

QLX_Result QLX_SetFenroVisionCallback(QLX_FenroVisionCallback callback, void* userData)
try {
    QLX_LOG(1, "%s\n");
    if (!tarn_isInitialized())
        return QLX_Result_NotInitialized;
    // A non-null callback installs the internal trampoline, and a null one clears the handler. The
    // user callback and userData are then stored whatever the result code, so a failed call still
    // replaces them.
    int32_t r = tarn_set_fenro_command_handler(nullptr, callback ? qlx_fenrovisionCallback : nullptr, nullptr);
    qlx_set_vision_callback(callback, userData);
    return qlx_map_result(kVisionCallbackRule, r);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

QLX_Result QLX_SetFenroVisionEventCallback(QLX_FenroVisionEventCallback callback, void* userData)
try {
    QLX_LOG(1, "%s\n");
    if (!tarn_isInitialized())
        return QLX_Result_NotInitialized;
    // The event callback follows the same pattern as QLX_SetFenroVisionCallback: it installs the
    // internal handler or clears it, stores the callback regardless of the result, and maps the
    // result through the shared vision rule.
    int32_t r = tarn_set_fenro_event_handler(nullptr, callback ? qlx_fenrovisionEventCallback : nullptr, nullptr);
    qlx_set_vision_event_callback(callback, userData);
    return qlx_map_result(kVisionCallbackRule, r);
} catch (...) {
    return qlx_caught(__func__, QLX_Result_Failure);
}

}  // extern "C"
