// The exports around the handle: version, creation, deletion, version text and attaching a camera.
#include "tavikw_api.h"
#include "vision_transport.h"

#include <cstring>
#include <new>

using namespace tavikw;

namespace {

constexpr char versionText[] = "[module]=Tavik-QLX SDK\n"
                               "[ver]=1. 4. 0. 8994\n"
                               "[platform]=Windows(32bit)\n"
                               "[rom]=\n"
                               "[img_order]=\n"
                               "[custom_no]=0";
constexpr size_t versionBlockSize = 256;
// TavikW_GetVersionText clears exactly versionBlockSize bytes of the caller's block, so the text
// and its terminator must fit in that many bytes.
static_assert(sizeof versionText <= versionBlockSize);

}  // namespace

extern "C" {

TavikW_Result TavikW_GetVersion(uint8_t* major, uint8_t* minor, uint8_t* release)
try {
    if (!major || !minor || !release)
        return TavikW_Result_BadArgument;
    *major = 1;
    *minor = 4;
    *release = 0;
    return TavikW_Result_Success;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Handle* TavikW_CreateHandle(void)
try {
    auto* handle = new (std::nothrow) TavikW_Handle{};
    if (!handle)
        return nullptr;
    // The signature is written only after both buffers exist. Any allocation failure frees what
    // was already made and returns null.
    handle->sendBuffer = new (std::nothrow) uint8_t[bufferSize];
    // receiveBuffer is tried only when sendBuffer succeeded, so the single null test below covers
    // both failures; delete[] on a null sendBuffer does nothing.
    handle->receiveBuffer = handle->sendBuffer ? new (std::nothrow) uint8_t[bufferSize] : nullptr;
    if (!handle->receiveBuffer) {
        delete[] handle->sendBuffer;
        delete handle;
        return nullptr;
    }
    handle->signature = handleSignature;
    return handle;
} catch (...) {
    return nullptr;
}

TavikW_Result TavikW_DeleteHandle(TavikW_Handle* handle)
try {
    // Under the lock no exchange of this handle is under way, and once disarmed no late reply can reach it.
    std::lock_guard<std::mutex> lock(visionLock);
    if (!ValidHandle(handle))
        return TavikW_Result_BadHandle;
    DisarmFor(handle);
    handle->camera = nullptr;
    // Camera and signature are cleared while visionLock is still held, before the memory itself is
    // released.
    handle->signature = 0;
    delete[] handle->sendBuffer;
    delete[] handle->receiveBuffer;
    delete handle;
    return TavikW_Result_Success;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetVersionText(char* block)
try {
    if (!block)
        return TavikW_Result_BadArgument;
    // The caller's block must hold at least versionBlockSize bytes. All of them are zeroed first;
    // then the text is copied without its terminator, so a zero byte follows it.
    std::memset(block, 0, versionBlockSize);
    std::memcpy(block, versionText, sizeof versionText - 1);
    return TavikW_Result_Success;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_AttachCamera(TavikW_Handle* handle, QLX_CameraHandle camera)
try {
    if (!ValidHandle(handle))
        return TavikW_Result_BadHandle;
    // Replaces any earlier camera without disconnecting it, and does so without taking visionLock.
    handle->camera = camera;
    return TavikW_Result_Success;
} catch (...) {
    return TavikW_Result_Failure;
}

}  // extern "C"
